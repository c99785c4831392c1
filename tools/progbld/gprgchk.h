// progbld's syntax checks of the vehicle identification number (VIN) and of the
// four order strings GM, SA, VN and AM, their modulo-36 check characters and
// the small hex conversions every progbld module shares.
//
// The checks are silent: they report nothing to the error manager and print
// nothing; the caller turns a failed check into progbld's exit code.
#pragma once

#include <cstddef>
#include <cstdint>

// The four order strings: GM, SA, VN (the three parts of the ZCS) and AM.
enum GprgOrderKind { GPRG_ORDER_GM = 0, GPRG_ORDER_SA, GPRG_ORDER_VN, GPRG_ORDER_AM };

// Length of the padded string (check character included) and its prefix.
int gprgOrderLength(GprgOrderKind kind);
const char* gprgOrderPrefix(GprgOrderKind kind);

// True when vin has exactly 17 characters, characters 4 to 12 are letters or
// digits and characters 13 to 17 digits (1 to 3 are not checked).
bool gprgCheckVin(const char* vin);

// Checks the order string in field (NUL-terminated, room for the kind's length
// plus the NUL): at most that many characters, every character but the last a
// hex digit; pads it on the left with '0' to the full length in place, then
// compares its last character with the check character over the prefix and
// the padded text. True when valid. An invalid text may be left padded.
bool gprgCheckOrder(char* field, GprgOrderKind kind);

// The check character of text's first n characters taken as a whole text: computed
// over its first n - 1 characters (the last one is the check character's place).
// False when n is 0 or one of those characters has no value.
bool gprgCheckChar(const char* text, size_t n, char* check);

// The value of a hex digit (0-9, A-F, a-f), or -1.
int gprgHexDigit(char c);
// Two hex digits as a byte, four as a 16-bit value; false on any other character.
bool gprgHexToByte(const char* two, uint8_t* value);
bool gprgHexToWord(const char* four, uint16_t* value);
// A byte as two upper-case hex digits, a 16-bit value as four (with the NUL).
void gprgByteToHex(uint8_t value, char out[3]);
void gprgWordToHex(uint16_t value, char out[5]);
