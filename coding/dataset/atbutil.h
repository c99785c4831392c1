// Small utilities shared by the data-set converter and the table conversion:
// file copy, console output in the console's code page, the two line checks of
// data-set and table lines (MOD36 and Intel HEX), hex and base-36 digit helpers,
// and output files that replace their target only once they are complete. The
// string pool (atbPool*) lives in coding/base/strpool.h and is included here.
//
// Line checks: kind 1 "MOD36" - the last letter or digit of a line is a check
// character over the letters and digits before it; kind 2 "INTELHEX" - the last
// hex pair of a ":" line is the two's complement of the byte sum of count,
// address, type and data. Every check stores the value it expected, which
// atbGetExpectedCheck returns until the next check.
//
// Module "ATBUTIL". Process-wide state (the expected value) without a lock: one
// thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/strpool.h"

// Module numbers of this library's modules in the record layer's error state
// (dloread.h dlSetError), beside the expansion (101), the symbol table (102) and
// the programming-data reader (104).
enum : int16_t { ATB_DL_KFCOMP = 110, ATB_DL_KFSPLIT = 111, ATB_DL_ATBUTIL = 112 };

// Reports a failure of a data-set module: one error entry at level 2 (texts may
// be null) and the record layer's error state (moduleNo, functionNo, the step as
// error number, rc; the first error after a reset wins). Returns rc.
int16_t atbFail(int16_t rc, int code, const char* module, int16_t moduleNo, const char* function,
                int16_t functionNo, int step, const char* text1 = nullptr, const char* text2 = nullptr);

// True when name, taken from a data file, names a file beside that file: no
// path separator ('\\' or '/'), no drive colon and no "..".
bool atbIsPlainName(const char* name);

// Check kinds.
enum { ATB_CHECK_MOD36 = 1, ATB_CHECK_INTELHEX = 2 };

// Copies source to target byte by byte; with pad non-zero the target is filled
// with zero bytes up to 256 bytes in all. *count (may be null) receives the bytes
// written. The target is replaced only when the copy is complete. 0, or -4
// (source unreadable, 4204 step 1), -5 (target not writable, 4205 step 2), -6
// (read error, 4206 step 3), -7 (write error, 4207 step 4).
int CopyDatei(const char* source, const char* target, long* count, int pad);

// The text with the German letters of this UTF-8 source (a, o, u with umlaut in
// both cases, sharp s) turned into code page 850, the console's code page; every
// other byte stays as it is.
std::string atbConsoleText(const char* utf8);

// printf to standard output / standard error; the format's own text is turned
// into code page 850 (atbConsoleText), the arguments are printed as they are.
void atbPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));
void atbPrintErr(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The running line or record counter of the converters, "%4ld\r" on the
// stream of atbPrintErr. A console write per line would cost more than the
// conversion itself, so atbCounterShow writes only every kAtbCounterStep-th
// value; a pending value is written before any atbPrint or atbPrintErr message
// (a message follows the number of the line it concerns) and by atbCounterEnd,
// which a converter calls when it stops, so the console ends on the last value
// given, as when every value was written.
constexpr long kAtbCounterStep = 1000;
void atbCounterShow(long value);
void atbCounterEnd();
// printf into a text of any length (message texts of the error reports).
std::string atbFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Sends what atbPrint and atbPrintErr write to other streams (null: standard
// output / standard error again); for programs that drive the converters in bulk.
void atbSetConsoleStreams(FILE* out, FILE* err);

// 1 for "MOD36", 2 for "INTELHEX" (either case), else 0.
int atbGetCheckKind(const char* name);
// "MOD36", "INTELHEX" or "???".
const char* atbCheckName(int kind);
// 0 when the line's check value is right, -1 otherwise (also for an unknown kind).
int atbCheckLine(int kind, const char* line);
// out = line + its check value of the kind; 0, or -1 for a line of 299 or more
// characters (console message), an unknown kind, or a line whose check cannot be
// computed.
int atbBerechneZeilenChecksummen(int kind, const char* line, std::string* out);
// The value the last check expected: a check character, two hex digits, or empty
// when the last check could not compute one.
const char* atbGetExpectedCheck();

// The MOD36 check of a line (at most 300 characters): 0 right, -1 wrong, too
// long (console message) or without any letter or digit (expected value empty).
int CalcModulo36(const char* line);
// The Intel HEX check of a ":" line: 0 right, -1 wrong or shorter than its count
// promises (expected value empty then).
int atbCheckIntelHexLine(const char* line);

// The value of each byte as a hex digit (either case), -1 for another character;
// a table, since the converters read every data byte of a data set through it.
inline constexpr std::array<int8_t, 256> kAtbHexValues = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = c >= '0' && c <= '9'   ? int8_t(c - '0')
                       : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                       : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                                              : int8_t(-1);
    return t;
}();

// The value of a hex digit (either case), -1 for another character.
inline int atbHexValue(char c) {
    return kAtbHexValues[uint8_t(c)];
}

// value = first hex digit x 16 + second hex digit; a character that is not a hex
// digit counts 0. Reads exactly two characters.
inline void atbHexPair(const char* two, uint8_t* value) {
    const int high = atbHexValue(two[0]), low = atbHexValue(two[1]);
    *value = uint8_t((high < 0 ? 0 : high) * 16 + (low < 0 ? 0 : low));
}
// Digits 0-9 give 0-9, letters A-Z and a-z give 10-35; 0, or -1 for another character.
int atbDigit36(char c, int* value);
// 0-9 as digits, 10-35 as capital letters; 0, or -1 for another value.
int atbChar36(int value, char* c);

// An output file written under a temporary name beside its target and moved
// over the target by atbOutputCommit, so a failed run never leaves a partly
// written file in place of a good one.
struct atbOutput {
    std::string target;
    std::string temp;
    FILE* stream = nullptr;
};
// Opens a new temporary file beside the target (platform's PathOpenTempBeside)
// with the given fopen mode; the stream, or null when it cannot be created.
FILE* atbOutputOpen(atbOutput* out, const char* target, const char* mode);
// Closes the stream and renames the temporary file over the target; 0, or -1
// (the temporary file is removed, the target untouched).
int atbOutputCommit(atbOutput* out);
// Closes the stream and removes the temporary file; the target stays untouched.
void atbOutputDiscard(atbOutput* out);
