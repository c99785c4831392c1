// The central coding key (ZCS): its text form with check characters, the
// modulo-36 check, character/value conversion and the current key the coding
// library holds while it codes a vehicle.
//
// Text form (characters 0-9 and A-Z only): GM 8 characters + check, SA 16 + check,
// VN 10 + check. A check character is computed over the part's name ("C1", "C2",
// "C3") followed by its characters; values at even indexes count three times, the
// total modulo 36 is encoded as a character.
//
// Failures are reported at level 0 (trace) with module "ZCS_PROC"; the results are
// the error numbers callers pass on (41, 64, 65, 66). The current key is
// process-wide and unguarded.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ZCS_GM_LEN = 8;
constexpr int ZCS_SA_LEN = 16;
constexpr int ZCS_VN_LEN = 10;

// Check character of the first length characters of text: 0, or 65 (a character
// outside 0-9, A-Z, or text shorter than length).
int CalcMod36CheckSum(const char* text, uint16_t length, char* check);

// The same computation over the first length bytes of text, reporting nothing
// (for the child programs' silent checks): true and *check set, or false when a
// character has no value (anything but 0-9, A-Z).
bool Mod36CheckChar(const char* text, size_t length, char* check);
// The value of a key character ('0'-'9' 0..9, 'A'-'Z' 10..35), or -1; silent.
int Mod36Value(char c);

// "0".."9" -> 0..9, "A".."Z" -> 10..35: 0, or 65 for any other character.
int DecodeCharToBin(char c, uint8_t* value);
// 0..35 -> "0".."9", "A".."Z": 0, or 66 for 36 and above.
int EncodeBinToChar(uint8_t value, char* c);

// Checks a key part with its name and check character ("C1" + 9 characters, 11 in
// all; "C2" + 17, 19; "C3" + 11, 13): 0; 64 when its length is not expected; 65 for
// an invalid character; 66 when the last character is not the check character.
int ValidateZcsKey(const char* text, uint16_t expected);

// Stores the values of the first 8, 16 and 10 characters of GM, SA and VN into the
// current key. Decoding goes on after an invalid (or missing) character, which is
// left as it was; then 41.
int ConvertZcs(const char* gm, const char* sa, const char* vn);

// Writes the characters of length values, the check character over name and those
// characters, and a zero byte into buffer (length + 2 bytes): 0, 41 (a value above
// 35), 65 or 66.
int ConvertZcsToStr(const char* name, const uint8_t* values, char* buffer, uint16_t length);
// The same for the current key's GM (buffer of 10), SA (18) and VN (12).
int ConvertZcsC1ToStr(char* buffer);
int ConvertZcsC2ToStr(char* buffer);
int ConvertZcsC3ToStr(char* buffer);

// Copy 8, 16 or 10 values out of / into the current key.
void GetZcsGm(uint8_t* values);
void GetZcsSa(uint8_t* values);
void GetZcsVn(uint8_t* values);
void SetZcsGm(const uint8_t* values);
void SetZcsSa(const uint8_t* values);
void SetZcsVn(const uint8_t* values);
// 0 when the values equal the current key's part, else non-zero.
int CompareZcsGm(const uint8_t* values);
int CompareZcsSa(const uint8_t* values);
int CompareZcsVn(const uint8_t* values);
