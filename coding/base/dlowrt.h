// Record library, writer side: builds one record at a time in a process-wide
// record under construction and writes records with header and check byte.
//
// Record forms and error conventions are those of the reader (dloread.h); the
// writer reports with module "DLOWRT" and module number 1 in dlError. Headered
// records of 0..255 data bytes are written in the short form, longer ones in the
// long form. A typical repeat-group writer remembers the position with
// dlSetSavRecordPosition, appends a zero word as the count, appends the
// repetitions and then fills in the count with dlWrtSavRecordPosition(2, &count, 0).
//
// All state is process-wide and unguarded: one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>

#include "coding/base/dloread.h"

// Kinds of value for the saved-position writers.
enum { DL_KIND_BYTE = 1, DL_KIND_WORD = 2, DL_KIND_LONG = 3, DL_KIND_STR = 4, DL_KIND_BUF = 5 };

// Open a file for writing ("wb") or appending ("ab"); each resets dlError first.
FILE* dlOpenWrtFile(const char* name);
FILE* dlOpenWrtFileAppend(const char* name);
// Closes the stream (a null stream is ignored); 0, or -1 when the close failed
// (buffered data was lost).
int dlCloseWrtFile(FILE* stream);

// Writes one record of length data bytes. Mode 2 writes a header (short form up
// to 255 bytes, long form above); mode 1 writes no header and at most 255 bytes.
// Resets dlError first.
int dlWrtRecord(FILE* stream, uint16_t mode, uint16_t type, const uint8_t* data, uint16_t length);

// Empties the record under construction and sets its maximum length; the saved
// position goes to the record start.
void dlNewWrtRecord(uint16_t maxLength);

// Appenders: each fails (4309) without writing when the new length would exceed
// the maximum. Words and longs are written little-endian; a text with its zero byte.
int dlAddByteToRecord(uint8_t value);
int dlAddWordToRecord(uint16_t value);
int dlAddLongToRecord(uint32_t value);
int dlAddBufToRecord(const uint8_t* bytes, uint16_t n);
int dlAddStrToRecord(const char* text);

uint16_t dlGetWrtRecordLen();
uint16_t dlGetWrtRecordMaxLen();
uint8_t* dlGetWrtRecordBuf();

// Remembers the current length as the saved position.
void dlSetSavRecordPosition();
// Writes a value of the given kind at the saved position (data points at one byte,
// a u16, a u32, a zero-terminated text, or n bytes), with the appenders' bounds
// check, then restores the current length. Another kind fails with 4308.
int dlWrtSavRecordPosition(int kind, const void* data, uint16_t n);

// The same for the position of an optional part's presence byte.
void dlSetSavOptRecordPosition();
int dlWrtSavOptRecordPosition(int kind, const void* data, uint16_t n);
// Cuts the record to one byte after the optional-part position (drops what
// followed the presence byte).
void dlResetToSavOptRecordPosition();

// Overwrites byte index of the record under construction; index must be below
// the maximum length.
int dlWrtPatchByte(uint8_t index, uint8_t value);

// Writes the record under construction; with pad 1 it is first filled with zero
// bytes up to its maximum length.
int dlFlushWrtRecord(FILE* stream, uint16_t mode, uint16_t type, int pad);
