// The address and length symbols of progbld's templates ('%' names): 97 names
// whose values an instruction requests as operands. The values come from the
// order encodings (gprgord.h), the ECU's layout data (GprgSrc.layout), the
// current data chunk (gprgdat.h), the instruction's byte count and the block's
// round counter.
//
// Per instruction the assembler clears the marks, requests the symbols it finds
// among the operands, has them evaluated and writes their value texts: bytes as
// two upper-case hex digits separated by blanks. Process-wide state, one thread.
#pragma once

#include <string>

#include "tools/progbld/gprgdat.h"

constexpr int kGprgSymbols = 97;
constexpr int kGprgSymLpb = 29;  // %LPB: the check byte the assembler writes itself

// The index of the symbol of exactly this name, or -1.
int gprgSymIndex(const char* name);
const char* gprgSymName(int sym);

// Empties every value and mark (before each template conversion).
void gprgSymPrepare();
// Clears the requested and computed marks (before each instruction).
void gprgSymClearMarks();
// Marks the symbol requested by the current instruction.
void gprgSymRequest(int sym);
bool gprgSymRequested(int sym);

// Works out every requested symbol of the instruction, in the fixed order of the
// table (data symbols add their length minus one to count, so that symbols
// evaluated later see the full length), and marks it computed. 0, or -1 when a
// needed layout value or chunk is missing, the chunk address does not suit
// %WORDADH/%WORDADL or %BLKADR, or a WK block's last address lies below its first.
int gprgSymEvaluate(int count, const DataChunk& chunk);

// The value text of a computed symbol, or null when it was not computed.
const std::string* gprgSymValue(int sym);

// Bytes as the value text of a symbol: two upper-case hex digits each, separated by blanks.
std::string gprgSymHexText(const std::vector<uint8_t>& bytes);
