// The net-data table: the coding data of one ECU as address, data byte and mask
// per byte, in the order the bytes were added (never sorted, never merged).
//
// A coding script cuts the table into request blocks for the ECU's write and
// read jobs (CDHResetApiJobData, then CDHGetApiJobData until the length is 0),
// takes each answer back into the table (CDHBinBufToNettoData) and asks which
// bytes were never sent (CDHCheckDataUsed). A request block is a 21-byte header,
// the data bytes and the end byte 0x03, at most 1024 bytes in all:
//
//   offset  size  content (multi-byte fields least significant byte first)
//   0       1     kind: 1 data block, 2 masked unit
//   1       1     unit: 1, 2 or 4 bytes per addressable unit
//   2       1     MSB-first flag
//   3       1     block flag
//   4       5     zero
//   9       4     masks: kind 1 one 0xFF per unit byte, kind 2 the unit's masks
//   13      2     number of data bytes
//   15      2     number of units
//   17      4     address in units (the first byte's address / unit)
//   21      n     data (kind 2: always unit bytes)
//   21+n    1     0x03
//
// The same layout carries programming data that a registered callback supplies
// (CDHGetApiJobByteData). The module also keeps the references of the last
// expanded data set, which data-set programming stores.
//
// Every operation gives its status through *err (0 success). Failures are
// reported to the error manager at level 2, module "CDHDATA"; where an inner
// step fails, its code is reported again under the outer function and step.
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "coding/base/cdhbuf.h"

// Capacity of the table and size limits of a block.
constexpr int kCDHNettoEntries = 1024;
constexpr int kCDHJobHeaderSize = 21;
constexpr int kCDHJobBlockMax = 1024;
constexpr int kCDHJobDataMax = kCDHJobBlockMax - kCDHJobHeaderSize - 1;  // 1002

// Supplies the next piece of programming data: copies at most max_count bytes
// into data, sets *address (the piece's start) and *count; a piece of 0 bytes
// marks the end. Returns 0 on success.
using CDHApiJobDataCallback = int (*)(uint32_t* address, uint8_t* data, uint16_t max_count, uint16_t* count);

// --- The table ----------------------------------------------------------------

// Empties the table (count, read position, job start, every entry's flags) and
// forgets the data organisation. The callback and the references stay.
void CDHResetNettoData();
// Append one entry (mask 0xFF for CDHSetNettoData). A full table: 1002 (step 1),
// the entries already appended stay.
void CDHSetNettoData(uint32_t address, uint8_t data, int* err);
void CDHSetNettoMaskData(uint32_t address, uint8_t data, uint8_t mask, int* err);
// Finds the set entry with the address. The search starts at the read position:
// an address below the entry there restarts it at 0, an entry there below the
// address moves it one on (a read position past the table restarts at 0); the
// entries before the start are searched last. Not found: data and mask 0, 1000
// (step 1). The entry is not marked as sent.
void CDHGetNettoData(uint32_t address, uint8_t* data, uint8_t* mask, int* err);
// Number of entries in use.
int CDHGetNettoCount();
// The entry at a position of the table (0 to the count - 1). False outside.
bool CDHGetNettoEntry(int index, uint32_t* address, uint8_t* data, uint8_t* mask);

// --- Job data -----------------------------------------------------------------

// Sets the data organisation: unit 1, 2 or 4, both flags 0 or 1; else 1000 (step 1).
void CDHSetDataOrg(int unit, int msb_first, int block, int* err);
// Read position and job start back to the first entry.
void CDHResetApiJobData();
// Writes the next request block into the buffer. A whole unit at the read
// position starts a data block (kind 1) of as many following whole units as
// fit max_units and 1002 data bytes; otherwise one masked unit (kind 2) carries
// the entries of the unit at the read position. The entries sent are marked and
// the read position moves past them. No more entries: success with *length 0
// and the buffer untouched. Errors: 1000 (step 1) without organisation, inner
// failures re-reported at step 1 (header) or 2 (masked unit), the buffer's own
// error; on failure the read position stays.
void CDHGetApiJobData(int max_units, CDHBinBufHandle buffer, int* length, int* units, int* kind, int* err);
// Sets the organisation to unit 1, LSB first, no block addressing, and writes a
// data block of the callback's next piece (at most max_bytes, at most 1002) into
// the buffer; a piece of 0 bytes gives a block without data (length 22).
// Errors: 1000 step 3 without callback, step 4 when the callback fails or gives
// more bytes than it was allowed, the buffer's own error.
void CDHGetApiJobByteData(int max_bytes, CDHBinBufHandle buffer, int* length, int* count, int* err);
// Registers the programming-data callback (null removes it). It survives every reset.
void CDHSetApiJobDataCallback(CDHApiJobDataCallback callback);
// Takes the ECU's answer to the last request block back into the table, from
// the entries the request was cut from on. Errors (1000): step 1 size outside
// 21..1024 or no organisation, step 2 buffer not read, step 3 header differs
// from the request's (nothing stored), step 4 a masked unit's entry absent,
// step 5 a data block's entry absent or at another address, step 6 answer too
// short for its data (nothing stored) or no end byte 0x03 after it. Bytes
// stored before a failure stay.
void CDHBinBufToNettoData(CDHBinBufHandle buffer, int* err);
// Reports 1120 (step 2) for every set entry that was never sent, with its
// address, data and mask; *err is 1120 when any was, else 0. 1000 (step 1)
// without organisation.
void CDHCheckDataUsed(int* err);

// --- References of the last expanded data set ---------------------------------

// Store a reference (null or empty forgets it). Data-set programming stores a
// program reference of at most 12 characters and a data reference of 13 to 17.
void CDHStoreReferenzProgramm(const char* reference);
void CDHStoreReferenzDaten(const char* reference);
// The program reference's characters 1 to 8 and 9 to 10; both empty when no
// reference of at most 12 characters is stored.
void CDHGetReferenzProgramm(std::string* program, std::string* index);
// The data reference's parts: second = characters 9 and 10; first and third =
// characters 1 to 8 and 13 to 17 for a 17-character reference, else 1 to 6 and
// 13 to 16; all empty when none is stored.
void CDHGetReferenzDaten(std::string* first, std::string* second, std::string* third);
