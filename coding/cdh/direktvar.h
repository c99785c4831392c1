// The variable lists (error reports as module "DIREKT"): values given to FSW
// keywords by name, read from the variable list file (VARIABLE.ASC) or set as
// system data by the coding-data handler. A value is kept for the FSW itself
// when the name is an FSW keyword (text values); otherwise its text is spread
// one character per FSW over the numbered keywords NAME[1], NAME[2], ... of the
// name (single-character values), which the FSW keyword table must define.
//
// Arrays: 200 single-character values and 20 text values of at most 220
// characters, each with the FSW index and a count, and a save area of the same
// shape. Codes: 0, or the reported code minus 4400; reports at level 0.
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

constexpr int kVarSingleEntries = 200;
constexpr int kVarTextEntries = 20;
constexpr size_t kVarMaxValue = 220;

// Both arrays empty (index 0, empty value), both counts 0.
void InitVariableArrays();
// Copy both arrays and counts into the save area, and back.
void SaveVariableArrays();
void RestoreVariableArrays();

// Empties the arrays and stores every value line of the file ("KEYWORD  value";
// "//" lines, empty lines and lines beginning with white space are skipped)
// with SetVariableFswValue. 32 (no file, step 12), 63 (keyword of 26 characters
// or more, step 14; no value, step 16), 39 (bad keyword, step 15), 105 (a value
// character other than letter, digit or blank, step 17), 34 (a read that
// failed, step 18), or the first non-zero result of SetVariableFswValue,
// which ends the read.
int ReadVariableListFile(const char* file);

// Stores a value. For an FSW keyword the value becomes its text value (43, 4443
// step 1, when a 21st is needed). Otherwise the error list is emptied, the value
// is cut at its first white space and character p goes to the FSW of NAME[p]:
// 63 (4463 step 3) for a numbered keyword of more than 25 characters, 61 (4461
// step 4) for one that is no FSW keyword, 43 (4443 step 5) for a 201st value.
// A name of more than 25 characters is 63 (step 3); a value of more than 220
// characters is 63 (step 7). Characters stored before a failure stay.
int SetVariableFswValue(const char* keyword, const char* value);
// Stores a value under an FSW index: one character as its single-character
// value, a longer text as its text value. 63 (4463 step 7) for a value of more
// than 220 characters, 43 (4443 step 1 text, step 5 single) when the array is
// full.
int SetVariableFswIndexValue(uint16_t fsw, const char* value);
// Reads a value back: the text value of an FSW keyword (39, 4439 step 1, when
// none); else, after emptying the error list, the characters of NAME[1], NAME[2],
// ... until the first undefined position above 2: 63 (step 2), 61 (NAME[1] or
// NAME[2] undefined, step 3), 39 (no value stored for a position, step 4).
int GetVariableFswValue(const char* keyword, std::string* value);

// The value stored for an FSW index, searched over all entries. 0; or 62 with
// the output empty, not reported.
int GetSingleVarValue(uint16_t fsw, std::string* value);
int GetTextVarValue(uint16_t fsw, std::string* value);
