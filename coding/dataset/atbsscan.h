// The format-string language of the table conversion: a conversion-rule file
// (atbalgo.h) describes each record type by a match string and a format string.
// This module matches an ASCII table line against a format (match mode), scans a
// line into the record under construction of the record layer (write mode,
// dlowrt.h), and prints the current record of a record file back as a line
// (recread.h).
//
// An item is '%', optionally '*' (suppress), a width ('<', '>', '<=', '>=' or
// none before 1 to 3 digits), a base letter (b d h x X ?) and a kind: B W L C S A,
// SK SG (texts without capital / small letters), ZS ZL (save / demand a group
// count), EINHEIT (unit character), DEF[n] (keyword of table n), OPERATION,
// AUSDRUCK[n] (expression of keywords of table n); ADRESSE is refused. The
// character after an item is its delimiter; "*" or "+" after a delimiter lets it
// repeat. "{...}" is an optional group (presence byte), "(...)" a repeated group
// (16-bit count); groups do not nest. '\' escapes the next character ('\n', '\t').
//
// Module "ATBSSCAN"; errors at level 2 unless said otherwise. Process-wide state
// (the consumed counts, the current unit, the group counts) without a lock: one
// conversion at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Item kinds.
enum : uint16_t {
    ATB_KIND_B = 1,
    ATB_KIND_W = 2,
    ATB_KIND_L = 3,
    ATB_KIND_C = 4,
    ATB_KIND_S = 5,
    ATB_KIND_SK = 6,
    ATB_KIND_SG = 7,
    ATB_KIND_A = 8,
    ATB_KIND_ZL = 9,
    ATB_KIND_ZS = 10,
    ATB_KIND_ADRESSE = 11,
    ATB_KIND_EINHEIT = 12,
    ATB_KIND_DEF = 13,
    ATB_KIND_OPERATION = 14,
    ATB_KIND_AUSDRUCK = 15,
};

// Width modes and bases.
enum : uint16_t {
    ATB_WIDTH_NONE = 0,
    ATB_WIDTH_LT,
    ATB_WIDTH_GT,
    ATB_WIDTH_EXACT,
    ATB_WIDTH_LE,
    ATB_WIDTH_GE
};
enum : uint16_t {
    ATB_BASE_BIN = 1,
    ATB_BASE_DEC,
    ATB_BASE_HEX,
    ATB_BASE_HEX_LOWER,
    ATB_BASE_HEX_UPPER,
    ATB_BASE_UNIT
};

// Scan modes.
enum { ATB_MATCH = 1, ATB_WRITE = 2 };

// One format item.
struct atbFormatItem {
    int suppress = 0;  // '*', ZS and ZL: read, but no field written or printed
    uint16_t widthMode = ATB_WIDTH_NONE;
    uint16_t width = 0;
    uint16_t base = ATB_BASE_DEC;
    uint16_t kind = 0;
    uint16_t tableIndex = 0;  // n of DEF[n] and AUSDRUCK[n]
    uint16_t hexLimit = 0, decLimit = 0, binLimit = 0;
    uint32_t maximum = 0;
    bool widthGiven = false;  // the item names a width (the rule-file compiler needs it)
};

// Sets the last group count to 0, the saved group count to 65535 (none) and
// clears the optional-group flag; called before each conversion.
void atbResetScanCounters();

// Reads the item at *cursor (which must stand on '%') into *item and moves the
// cursor past it. 0, or -1 (4202 step 1-8). ZS copies the last group count into
// the saved one, ZL the saved one into the expected count of the next group.
int SScanFormatType(const char** cursor, atbFormatItem* item);

// The delimiter after an item: '%', '{', '}' or the end gives 0 (cursor stays); '\' takes
// the next character ('\n' line feed, '\t' tab). 0, or -1 for '*' or '+' there
// (4202 step 1).
int GetNextFormatChar(const char** cursor, char* delimiter);

// Consumes the delimiter c from *input; next is the format character after it:
// '*' skips any number of c (also none), '+' one or more. No delimiter (0): 0.
// -1 when c is missing (4202 level 100, not recorded).
int SkipChar(char c, char next, const char** input);

// Width tests: the reader stops when WidthLimitReached; the length read is taken
// when WidthMatches (at least 1, at most limit, and as the mode asks).
bool WidthLimitReached(uint32_t count, uint16_t mode, uint16_t width);
bool WidthMatches(uint32_t count, uint16_t mode, uint16_t width, uint32_t limit);

// Number readers: read the item's value at *input and advance. 0 or -1
// (4203 range, 4211 digit, length, unit or base). delimiter ends the token of
// the '?' base.
int SScanNum(const char** input, const atbFormatItem& item, uint32_t* value, char delimiter);
int SScanHex(const char** input, const atbFormatItem& item, uint32_t* value);
int SScanDez(const char** input, const atbFormatItem& item, uint32_t* value);
int SScanBin(const char** input, const atbFormatItem& item, uint32_t* value);
int SScanAscii(const char** input, const atbFormatItem& item, uint32_t* value, bool base36);
// Reads a text of at most size characters up to the end, a line feed, the
// delimiter or the width stop. 0, or -1 when the length is refused (4211 level 100).
int SScanStr(const char** input, const atbFormatItem& item, std::string* text, uint32_t size, char delimiter);

// Scans line with a group-free format piece. Write mode appends the fields to the
// record under construction. Negative on failure; else the fields written
// (write mode) or 0 (match mode).
int SScan(const char* line, const char* piece, int mode);
// Characters of the line and of the piece consumed by the last SScan or SPrint.
uint32_t GetScannedInputLen();
uint32_t GetScannedFormatLen();

// Scans a line with a whole format (repeated groups included). In write mode the
// line must be used up. Negative on failure, else 0 or more.
int atbSScan(const char* line, const char* format, int mode);

// Prints the record that the record reader holds as current with a group-free
// piece / a whole format, appending to *out. Negative on failure, else the fields
// printed.
int SPrint(std::string* out, const char* piece);
int atbSPrint(FILE* file, const char* format);

// Prints a value as the item asks (width, base, current unit) into *text.
void SPrintNumber(uint32_t value, std::string* text, const atbFormatItem& item);
// The value's bytes from the lowest, each as a character (base 36: 0-35 as
// '0'-'9', 'A'-'Z'); zero bytes after the first are skipped.
void SPrintAsciiBytes(uint32_t value, std::string* text, bool base36);

// The current unit character (0, 'a', 'A', 'b', 'd' or 'h').
char atbGetCurrentUnit();
