// progbld's template conversion: copies and assembles the program lines of a
// template of GPROG.DIR (gprgdir.h) into the VM program being written, whole or
// from a labelled section on, and replays repeat blocks for as long as their
// data fields deliver coding data.
//
// Template lines by their first character: 'A' and 'V' instructions (vmasm.h,
// one V line each), "A B" and "A E" open and close a repeat block of at most 9
// 'A' lines, 'B' the address range of the coding data, 'E' an ECU constant,
// 'D', 'K', 'S', 'T' program lines copied unchanged, 'L' section labels ("L
// BEGIN name", "L END name"); other lines are ignored. Error messages go to
// standard output as "message name". Process-wide state, one thread.
#pragma once

#include <string>

#include "tools/progbld/gprgdir.h"

// The label that converts a whole member.
extern const char kGprgNoLabel[];

// Converts the template name into output: the whole member for the label
// "NO_LAB", else the section that "L BEGIN label" opens and "L END label" closes.
// Prepares the symbol table first. 0, or a negative code (-1, or the code of the
// assembler or the data fields); the output is left open for the caller.
int gprgConvertTemplate(GprgFile* output, const char* name, const char* label);

// Sets the section label (its first 6 characters; empty for "NO_LAB").
void gprgSetLabel(const char* label);

// Reads input up to the line that opens the current label's section. 0 when
// found; -1 at the end of the member or at an 'L' line whose first token is not
// "L" or that lacks its second or third token.
int gprgFindLabel(GprgFile* input);

// Converts the open member input from its read position into output: the range
// of the coding data covers all addresses and the field state starts afresh. 0
// at the end of the member or at the "L END" line of the section; -1 on any
// error (also a line over 249 characters and a repeat block that cannot end),
// or the code of the assembler or the data fields.
int gprgConvertOpenMember(GprgFile* input, GprgFile* output);

// Writes text up to and including its '\n'. 0, or -1 when more than limit - 1
// characters come before the '\n' (nothing is written then: the program never
// holds a cut line) or a write fails.
int gprgWriteLine(GprgFile* output, const std::string& text, int limit);
