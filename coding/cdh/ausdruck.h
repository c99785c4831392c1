// Order expressions (module AUSDRUCK): the AUFTRAGSAUSDRUCK field that tells
// whether a record of a coding data file applies to the current vehicle. The
// field is converted into a text of the digits 0 and 1 joined by "," (or), "+"
// (and), "!" (not) and brackets, which is then evaluated.
//   - Binary form (CVT, SGVT, SGET, DST files): a counted byte field; "S" and a
//     16-bit little-endian ASW index is an operand tested against the ASW bit
//     array; "\" at any place, or "+" or "," as the field's last byte, continues
//     the expression in the next record. At most 20 ASW operands.
//   - Text form (AT file): operands are option codes ("?" any one character)
//     tested against the option elements of the vehicle order; "&" joins nothing.
// Widened mode drops every "!" and turns every "+" into ",": the expression then
// holds when any operand holds.
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "AUSDRUCK". Process-wide buffers; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// The converted text is refused from this length on.
constexpr size_t kAusdruckMaxText = 80;

// Converts the AUFTRAGSAUSDRUCK field of the record just read from f (and of its
// continuation records) and evaluates it: *result 1 (applies) or 0;
// *continuations the records the expression took beyond the first (f stands
// behind the last). 49 (4449 step 1) when the conversion failed, 63 (4463 step
// 2) for a converted text of 80 characters or more, 48 (4448 step 3) when it
// does not evaluate.
int ausdruckCheckAuftrag(FILE* f, int32_t* result, uint16_t* continuations, int widened);
// The same for a text expression of the AT file (f only has to be present).
int ausdruckCheckAMerkmal(FILE* f, const char* expression, int32_t* result, int widened);

// The converters. The text stops growing at 80 characters. Binary: 47 (4447,
// step 1 for the record's field, 4/5/6 for a continuation after "+", "," or
// "\"), 42 (4442 step 2: a 21st operand), 57 (4457: step 3 the ASW test, step 7
// a refused byte). Text: 57 (4457 step 1) without handle or text.
int GetAndConvertAadToBool(FILE* f, std::string* text, uint16_t* continuations, int widened);
int GetAndConvertAadToBoolFromAT(FILE* f, const char* expression, std::string* text, int widened);

// Evaluates a converted text ("," binds weaker than "+"; "!" before a digit or a
// bracket): 0 with *result 0 or 1; -50 syntax error (also an empty text); -53
// more than 500 characters after folding the negations.
int ausdruckEvaluate(const char* text, int32_t* result);

// Sets the five line counters of the CBD layout-data reader (KENNUNG_ALL
// records, cbd_read.h) to 0; the net-data build and the layout walk call it
// before they read a CBD. It lives beside the counters in cbd_read.cpp.
void ResetLayoutDataCounts();

// Sets the switch of das_fopen that opens names in their own directory.
void ausdruckSetFopenSwitch(long value);
