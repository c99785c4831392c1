// Record library, reader side, and the library's shared error state.
//
// Every binary coding data file is a sequence of small records, each closed by
// an XOR check byte over everything before it in the record:
//   short form   length (u8) · type (u16) · data · check      data of 0..255 bytes
//   long form    FF AA AA · type (u16) · length (u16) · 00 00 · data · check
//   headerless   data (a length the caller knows, 0..255) · check
// All numbers are little-endian. The reader takes one record at a time into one
// process-wide current record and hands out its fields through a cursor.
//
// Functions return 0 for success and -1 for failure unless said otherwise. A
// failure is reported to the error manager (module "DLOREAD") and entered in
// dlError, whose first entry after a reset wins. The end of a file is reported at
// level 100 (never recorded) and shows only as return code -1 in dlError; it is
// only ever a file that ends where a record would start. A record cut short
// (4304) and a read that fails (1022) are errors (return code -4), never the
// end of the data.
//
// All state is process-wide and unguarded: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

// Module numbers in dlError.
enum { DL_MOD_WRITER = 1, DL_MOD_READER = 2, DL_MOD_RECFILE = 12 };

// Read and write modes.
enum { DL_MODE_HEADERLESS = 1, DL_MODE_HEADERED = 2 };

// The library's error state: where the first failure after a reset happened.
struct dlError {
    int16_t module = 0;
    int16_t function = 0;
    int16_t place = 0;
    int16_t rc = 0;  // 0: no error
};

// The current read record. The cursor is the offset of the next field.
struct dlRecordBuffer {
    uint16_t length = 0;  // data length of the current record
    uint8_t data[65536];
    uint16_t offset = 0;  // field cursor
};

// XOR of count bytes.
uint8_t dlCalcChecksum(const uint8_t* bytes, uint16_t count);

// Stores the four values when no error is stored yet; always returns rc.
int dlSetError(int16_t module, int16_t function, int16_t place, int16_t rc);
// Copies the stored values out; any pointer may be null.
void dlGetError(int16_t* module, int16_t* function, int16_t* place, int16_t* rc);
void dlResetError();
int16_t dlGetErrorRc();

// Open a file for reading ("rb") through the data-file layer (recio.h), or a
// member of a container file through its index; each resets dlError first. Null
// on failure.
FILE* dlOpenRead(const char* name);
FILE* dlOpenReadMember(const char* indexName, const char* memberName);
// Closes a stream opened by this library; a null stream is ignored.
void dlClose(FILE* stream);

// Reads one record into buffer (of at least size bytes). Mode 2 reads a headered
// record of at most size data bytes and sets *type; mode 1 reads a headerless
// record of exactly size (at most 255) bytes and leaves *type alone. Resets
// dlError first. *length (may be null) receives the data length on success.
int dlReadRecord(FILE* stream, uint16_t mode, uint16_t* type, uint8_t* buffer, uint16_t size,
                 uint16_t* length = nullptr);

// Reads one record into the current record and rewinds the cursor. Pass size
// 0xFFFF for headered records. On failure the current record is empty.
int dlReadCurrentRecord(FILE* stream, uint16_t mode, uint16_t* type, uint16_t size);

// Field getters: each takes its value at the cursor and advances it. A value that
// would reach past the record length fails (4309): nothing is copied and the
// cursor stays. Words and longs are little-endian.
int dlGetByteFromRecord(uint8_t* value);
int dlGetWordFromRecord(uint16_t* value);
int dlGetLongFromRecord(uint32_t* value);
int dlGetBufFromRecord(uint8_t* buffer, uint16_t n);
// Copies the text at the cursor with its zero byte into buffer (size bytes). Fails
// (at level 100, not recorded) when the text has no zero byte inside the record or
// does not fit size.
int dlGetStrFromRecord(char* buffer, uint16_t size);
// The buffer size dlGetStrFromRecord needs: the length of the text at the cursor
// (up to its first zero byte, or to the record end) plus one. Up to 65536.
uint32_t dlGetStrLenFromRecord();

uint16_t dlGetRecordLength();
uint16_t dlGetRecordPos();
void dlRewindRecord();
// The current record (read-only view for callers that take the data whole).
const dlRecordBuffer* dlGetCurrentRecord();

// Overwrites data byte index of the current record; index must be below its length.
int dlReadPatchByte(uint8_t index, uint8_t value);
