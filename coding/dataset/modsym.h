// The data-set symbols: the twelve values that fill the placeholder letters of
// a data set's macro records when it is expanded (moddat2.h), and the encoders
// that turn a programming order's plain texts into the hexadecimal forms the
// symbols take.
//
// Symbols, by number: 0 Y (10 characters), 1 Z (2), 2 S (4), 3 N (4 or 5),
// 4 P (10), 5 L (2), 6 T (4), 7 G (26), 8 U (6), 9 V (6), 10 M (10),
// 11 R (12 or 6). A symbol is known once set; a macro run of its letter takes
// its characters one after the other. The expansion finds a letter
// (datSymFind), takes each next character (datSymNextChar) and at the end asks
// whether every symbol it began was taken to its last character
// (datSymCheckUsed).
//
// Texts, by number 0 and 2 to 10 (there is no text 1): datSymSetText checks a
// text's length and characters and computes its encoded form; encoded form k
// is what a caller passes to symbol k (form 1 comes from text 0).
//
// Module "MODSYM"; module number 102 in the record layer's error state.
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// Number of symbols and of text slots.
constexpr int kDatSymCount = 12;
constexpr int kDatSymTexts = 11;

// Forgets every symbol: no letter, flags cleared, value empty, length 0.
void datSymReset();
// Sets symbol `number` (0..11) to value, whose length must be the symbol's;
// clears its used flags. 0, or -103 with 4103 step 1 (unknown number) or
// step 2 (wrong length: the symbol is known with an empty value), also in the
// record layer's error state (102, 2, step, -103).
int16_t datSymSet(int number, const char* value);
// Finds the symbol of this letter, marks it used and gives its length and
// number. 0, or -1 when no symbol bears the letter.
int datSymFind(char letter, uint16_t* length, int* number);
// The value's character at position (0-based), 0 for an unknown symbol or a
// position past the value. Taking the last character marks the symbol used up.
char datSymNextChar(int number, int position);
// -1 when a symbol was used but not taken to its last character, else 0.
int datSymCheckUsed();
// The value of symbol number; empty for an unknown symbol or another number.
std::string datSymGetValue(int number);
// 1 when the symbol's last character was taken, else 0.
int datSymIsUsedUp(int number);

// Stores text `number` and computes its encoded forms. 0, or -1 (nothing
// stored) for a number without a text, a wrong length, or a character that
// the encoding needs as a digit or base-36 character and that is not one.
int datSymSetText(int number, const char* text);
// The stored text / encoded form of number; empty for other numbers.
std::string datSymGetText(int number);
std::string datSymGetCoded(int number);
// Empties every text and encoded form.
void datSymClearTexts();
