// Small checks shared by every reader of the coding data files: the file-name
// check of a record file, the check of a field read's return code, and the
// character class of keywords. Reports go to the error manager at level 0 with
// module "NCK_UTIL"; the results are error numbers the callers pass on.
#pragma once

#include <cstdint>
#include <cstdio>

// Checks that the record file open on stream names itself as path does: reads the
// record "DATEINAME" and its text field "NAME" and compares it with the base name
// of path (after the last "\" or "/", at most 13 characters). The texts are
// compared without regard to case up to and including their last ".", then their
// extensions from the second character on. 0, or 55 (no DATEINAME record), 56 (no
// NAME), 30 (a name without "."), 46 (the names differ).
int CheckFileName(const char* path, FILE* stream);

// 0 for 0; 67 for the absent-field code 0xFF81 (-127); 68 for -1 or anything else.
int CheckRc(int16_t rc);

// Reads the counted-bytes field of a ZCS pattern: bytes packed nibbles, high
// nibble first, into 2 * bytes values. 0; 51 when the field cannot be read, 64
// when it holds another number of bytes (values untouched). Reports nothing.
int ReadNibbleField(const char* field, uint8_t* values, uint8_t bytes);

// True when every value ANDed with its mask equals the expected value (count values).
bool MaskedValuesEqual(const uint8_t* values, const uint8_t* mask, const uint8_t* expected, int count);

// 1 for the punctuation allowed in keywords besides letters and digits: codes 34
// to 42, 45 to 47, 58 to 64, 92, 94 to 96 and 123 to 127; else 0.
int IsKeywordSpecialChar(int16_t c);
