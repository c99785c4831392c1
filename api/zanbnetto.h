// Reading what the coding of a vehicle or an ECU consists of, and coding from
// it, for programs outside the system: the vehicle's ASWs, an ECU's net data
// as chunks and back into an ECU, an ECU coded with exactly a given FSW/PSW
// list, the FSW/PSW list of an ECU or of the vehicle's identity, and one PSW
// of an ECU. The exported functions are declared in api/zanb.h (zanbReadAsw,
// zanbReadNettoDataFromSg, zanbCodeSgByNettoData, zanbCodeSgByFswPswList,
// zanbGetFswPswList, zanbReadECUDataByPSW); this header adds the net-data file
// writer the other coding functions use and the piece conversion beneath
// zanbReadNettoDataFromSg.
//
// Net-data list file: a text file, one CR LF line per chunk of 1- or 2-byte
// items, "B aaaaaaaa,nnnn" (address and item count in upper-case hexadecimal,
// 8 and 4 digits) followed by ",vv" or ",vvvv" per item; the coding library
// reads it back with coapiReadNettoData, taking the width from the digits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/zanb.h"

class ZanbFrame;

// The work file zanbCodeSgByNettoData writes into the coding library's search
// path and has the coding library read back.
extern const char kZanbNettoWorkFile[];

// Writes chunks 0 to NettodataCount - 1 of Nettodata as a net-data list file
// fqFileName (a Windows-style or host path), replacing an existing file as a
// whole: a reader sees the old or the new content, never a part. Chunks whose
// ItemLen is not 1 or 2 give no line; a count of 0 writes an empty file. Runs
// as an exported call (the last-error record is cleared first). 0; 10002 for
// a NULL Nettodata; 10003 (no error text) without a name or when the file
// cannot be written or closed, the old file then left as it was.
int zanbTraceNettoDataToFile(const char* fqFileName, const NettoDataChunk* Nettodata, int NettodataCount);

// One piece of net data as the coding library hands it out: start address,
// the data bytes, the number of words, the mode word (bits 0-2 the width in
// bytes, bit 3 most significant byte first, bit 4 the address-mode flag, bit 5
// a masked piece).
struct ZanbNettoPiece {
    uint32_t address = 0;
    std::vector<uint8_t> data;
    int count = 0;
    int mode = 0;
};
// Converts a piece into a chunk whose items (C heap, freed with the chunk) are
// its words: a byte each for width 1, a 16-bit value for width 2 with the
// first byte low (or, most significant first, high). 0; 10005 for another
// width or a masked piece, *chunk then untouched. Data shorter than count
// words gives 10005 too.
int zanbNettoChunkFromPiece(const ZanbNettoPiece& piece, NettoDataChunk* chunk);

// Every piece of the coding library's net data from the start of its table
// (rewound first), each as a chunk appended to *chunks; every piece is taken,
// however many there are. Runs within the caller's frame. 0; 10005 for a piece
// of another width or kind; the library's code. The chunks taken so far stay
// in *chunks for the caller to free.
int zanbCollectNettoChunks(ZanbFrame& frame, std::vector<NettoDataChunk>* chunks);
// Hands the chunks out as the caller's arrays (C heap), each exactly one
// element per chunk: *Nettodata, *DataCount (the items of each chunk) and
// *NumNettoData; nothing is written for no chunks. 0, or 10000 when memory
// runs out (the chunks then stay in *chunks).
int zanbHandOutNettoChunks(ZanbFrame& frame, std::vector<NettoDataChunk>& chunks, NettoDataChunk** Nettodata,
                           int32_t** DataCount, int32_t* NumNettoData);
// The ASW names the coding library holds, in its order, as a list for the
// caller (zanbFreeAswList; NULL for none) and its count, read within the
// caller's frame. 0, or the failing read's code (then *list is untouched,
// *count 0 and nothing is handed out).
int zanbCollectAsws(ZanbFrame& frame, AswList** list, int* count);
