// The switch-word arrays (module SW_ARRAY) and the two list files that set them
// from keywords:
//   - the ASW bit array: 4080 bits in 255 16-bit words, bit n is bit n % 16 of
//     word n / 16; the equipment of the vehicle;
//   - the FSW/PSW array: 11700 entries indexed by FSW: 0 no PSW, 0xFFFE several
//     PSWs (kept in the multi-value array), 0xFFFF a value from the variable
//     lists, else the chosen PSW;
//   - the multi-value array: 23400 (FSW, PSW) pairs and the count of used ones;
//     a removed pair leaves a hole (0, 0) and the count stays. An index kept in
//     step with it finds the pairs of an FSW without scanning.
//
// Codes: 0, or the reported code minus 4400. Reports go to the error manager
// at level 0 with module "SW_ARRAY". Process-wide state without a lock; one
// thread at a time.
#pragma once

#include <cstdint>

constexpr int kSwAswBits = 4080;
constexpr int kSwAswWords = 255;
constexpr int kSwFswCount = 11700;
constexpr int kSwMultiPairs = 23400;
constexpr uint16_t kSwSeveralPsw = 0xFFFE;
constexpr uint16_t kSwVariablePsw = 0xFFFF;

// One pair of the multi-value array.
struct SwPair {
    uint16_t fsw = 0;
    uint16_t psw = 0;
};

// ASW bit array. An index of 4080 or more, or a word index above 254, is
// 69 (4469 step 1) and touches nothing.
void InitAswArray();
int PutAswToArray(uint16_t asw);
int CheckAswInArray(uint16_t asw, int* set);
int PutAswWordToArray(uint16_t word, uint16_t value);
int GetAswWordFromArray(uint16_t word, uint16_t* value);

// FSW/PSW array: all entries 0. The multi-value array is left alone.
void InitFktParaSwArray();
// Multi-value array: every pair (0, 0), count 0.
void InitFktParaSwMultiArray();
// Set and read an FSW's entry. An FSW of 11700 or more is 43 (4443 step 1).
int PutFktParaSwToArray(uint16_t fsw, uint16_t psw);
int GetParaSwFromArray(uint16_t fsw, uint16_t* psw);

// Adds a PSW to an FSW: an entry of 0 takes it; a single PSW moves into the
// multi-value array first and the entry becomes 0xFFFE; a pair already there is
// not added twice. 43 (4443) for a bad FSW (step 1) or a full array (step 2
// when moving the single PSW, step 3 for the new pair).
int PutFktParaSwToMultiArray(uint16_t fsw, uint16_t psw);
// Removes every pair (FSW, PSW); when exactly one pair of the FSW is left, its
// PSW goes back into the FSW/PSW array. 43 (4443 step 1) for a bad FSW; 30
// (4430 step 2) when the FSW's entry is not 0xFFFE.
int RemoveFktParaSwFromMultiArray(uint16_t fsw, uint16_t psw);
// Walks the PSWs kept for an FSW: start with *psw 0, call again while *more is 1.
// The given PSW's successor, or the given PSW kept with *more 0 at the end.
// 43 (4443 step 1) for a bad FSW.
int GetNextParaSwFromMultiArray(uint16_t fsw, uint16_t* psw, int* more);
// The number of used pairs and one pair (position below 23400; else (0, 0)).
uint16_t SwMultiArrayCount();
SwPair SwMultiArrayPair(int position);

// Clears the ASW bit array and sets the bit of each keyword of the file (one per
// line). 32 (no file, step 1), 63 (17 characters or more, step 2), 38 (bad
// keyword, step 3), 43 (a 256th line, step 4), 54 (unknown keyword, step 5), 52
// (step 6), 34 (a read that failed, step 7). The first failure ends the read;
// what was set before stays.
int ReadAswListFile(const char* file);
// Clears both FSW/PSW arrays and stores the pairs of the file: FSW lines begin
// in the first column, PSW lines below them with white space. Lines are read in
// pieces of 50 characters. With several 0 a second PSW line of an FSW fails as
// an FSW line. 32, 34 (read errors, steps 12 and 13), 39 (bad FSW keyword, step
// 3), 40 (bad PSW keyword, step 6), 54 (unknown keyword, steps 7 and 9), 43 (an
// 11701st pair, step 8), 52 (step 10).
int ReadFswPswListFile(const char* file, int several);
