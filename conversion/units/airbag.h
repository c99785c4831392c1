// The airbag unit's equipment block (the A-block): a few bytes recording which
// airbag components the vehicle has. It lives in three stores: the airbag unit
// ("ABG", its coding memory), the immobiliser's customer data record 8
// ("D_0044") and the per-vehicle block file "abgblock_<VIN>.dat" that bridges
// the physical exchange of the unit. The unit's coding index decides the block
// length (8, 10 or 16 characters) and whether a 5-second wait and
// "SECURITY_CHANGE" or "C_LOGIN" come before its coding jobs.
//
// Also here: the airbag addressing step that reads the coding index, the lock
// state, the airbag action flag, the airbag trace "airbag.trc" (abgTrace, which
// the other airbag, body, video and radio modules use too) and the runtime
// error events (apiStatusEreignis).
//
// Steps return a RetEvent for the action library to branch on. The module
// state lives as long as the process (abgBlock stays across action calls);
// one thread at a time, nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// The module state (zero at start).
struct AbgState {
    uint8_t abgCodIndex = 0;  // read by sg_anspr_2; 0: none or no index
    std::string abgSgbd;      // the unit's description name (getBlockLengthOfABlock)
    std::string abgBlock;     // the block, upper-case hex; empty: none held
    bool abgAktionOk = false;
};

// Width of the airbag trace's name without the terminator.
constexpr size_t kAbgTraceNameMax = 259;

AbgState& abgState();

// --- Addressing and block length ----------------------------------------------

// Reads the unit's coding index through the coding API into abgCodIndex and
// hands it to the generator interface (setIdentCi): 2000 read, or the series
// has no airbag index (index 0); 2001 the read failed or the index text is not
// one or two hexadecimal digits; 3043 no or an unknown series.
RetEvent sg_anspr_2();
uint8_t getAbgCodIndex();
// 3207 a new-type index (above 6, or 5 and 6 in an abgIndexNeuAb5 series);
// else 3400 for an order-based vehicle, 3206 otherwise.
RetEvent tstAbgCodIndex();
void setAbgAktionOk();
void clrAbgAktionOk();
// 3207 when the airbag action may run, else 3206.
RetEvent tstAbgAktionOk();
// The block length of the unit: 8, 10 or 16; 0 for index 0 or when the
// unit's description name cannot be found; -1 for an index of unknown kind.
// Sets abgSgbd; *ci receives abgCodIndex.
int getBlockLengthOfABlock(uint8_t* ci);
// Starts a new airbag trace (deletes the file), then 2175 when the block
// length is known (also 0), 2173 for -1.
RetEvent CheckCiAbg();
// 3042 when abgBlock has the unit's block length, else 3043.
RetEvent tstAbgBlockLaenge();

// --- The unit -------------------------------------------------------------------

// Reads the block from the unit into abgBlock (emptied first): 3042; 3202
// empty, invalid or halves that differ; 2173 block length not 8, 10 or 16;
// 2001 (2008, 2058) a job failed or the answer does not have the buffer's
// length.
RetEvent ReadAusstattungFromAbg();
// Writes abgBlock into the unit: 3042; 3204 no block held; 3202 its length is
// not the unit's or it is not hexadecimal; 2173 block length not 8, 10 or 16,
// or no description name; 2001 (2008, 2058) a job failed.
RetEvent WriteAusstattungToAbg();
// 3043 the unit is not locked (three FF lock bytes); 3042 locked, or the state
// could not be read (also before any block-length step: "ERROR!" traced).
RetEvent readAbgVerriegelung();
// Rewrites the header and end byte of the three coding buffers (their data
// bytes keep what they held).
void initAbgCodierPuffer();

// --- The immobiliser --------------------------------------------------------------

// Reads the immobiliser's copy into abgBlock (emptied first); with block
// length 0 the one length whose test the text passes: 3042; 3202 no,
// invalid or ambiguous copy; 2173 block length -1; 2001 (2008, 2058) the job
// failed.
RetEvent ReadAbgAusstattungFromEws();
// Writes "8;" + the block twice, filled with "F" to 32 characters: 3042; 3202
// no block held; 2173 block not 8, 10 or 16 characters; 2001 (2008, 2058).
RetEvent WriteAbgAusstattungToEws();

// --- The block file ------------------------------------------------------------------

// Writes "<short VIN> <block>" anew: 3042, or 3043 (no block, no VIN, no file).
RetEvent WriteABlockInFile();
// Takes the block of the file into abgBlock: 3042; 3204 no file or content
// that is not a VIN of at most 7 characters, one blank and an upper-case hex
// block of at most 16 characters; 3043 a file of another vehicle (abgBlock
// left as it was).
RetEvent ReadABlockOfFile();
// Deletes the block file: 3042 when it is gone (or there was none); 3043
// when it stays, its path in *bleibt.
RetEvent RemoveAbgStrFile(std::string* bleibt);

// --- Helpers shared with the other modules ------------------------------------------

// The first l characters of text into *out and 0, when the first and the
// next l characters are equal, upper-case hexadecimal and, for l = 8, 10 or
// 16, not all "0" or all "F"; else 5 (out untouched).
int checkABlockString(const std::string& text, int l, std::string* out);
// The event of a failed airbag job (code -2 unit silent, -3 unit read, -4 unit
// write, -5 immobiliser read, -6 immobiliser write), traced with its message:
// apiStatusEreignis(2001).
RetEvent abgFehlerEreignis(int code);
// The runtime's last error number 12, 13, 17, 18, 20, 25 or 26 gives 2008,
// 92 to 97 gives 2058; any other leaves event as it is.
RetEvent apiStatusEreignis(RetEvent event);
// The same rule for an error number the caller read itself (the radio steps
// read the binding's apiErrorCode).
RetEvent apiStatusEreignisVon(int fehler, RetEvent event);
// Appends label, value (when not empty) and tail (when not empty) to the
// airbag trace (line feeds as CR LF), then the same as one conversion-trace
// entry. When the airbag trace cannot be opened nothing is written to either.
// Callers pass "\n" as tail.
void abgTrace(const char* label, const char* value, const char* tail);
// The airbag trace becomes dir + "airbag.trc": 0, or -1 when that name would
// exceed 259 characters (the previous name is kept).
int setAirbagTracePath(const char* dir);
const std::string& airbagTraceName();

// The 2-byte login value sent with "C_LOGIN" (tests set their own; an empty
// value restores the built-in one). It is job data only, never traced.
void abgSetLoginWert(const std::string& login);
