// FSW/PSW lists derived without a vehicle, for programs outside the system:
// from a set of ASWs (plain, with the order expressions widened, or the
// individually coded pairs), the individual pairs of a vehicle order, a list
// changed by a manual change list, and net data computed from a list through
// a CBD and decoded back. The exported functions are declared in api/zanb.h
// (zanbGetFswPswFromAsw, zanbGetFswPswModifiedByAsw,
// zanbGetIndividFswPswFromAsw, zanbGetIndividFswPswFromFa, zanbChangeFswPsw,
// zanbGetNettoDataFromCbd, zanbGetFswPswFromNettoData); this header adds the
// reader of the FSW/PSW trace file they share.
//
// FSW/PSW trace file: the list as the coding library writes it with every PSW
// of each FSW, a text file of CR LF (or LF) lines: an FSW alone at the start of
// its line, then each of its PSWs on a line that begins with one TAB.
#pragma once

#include <cstdint>
#include <string>

#include "api/zanb.h"

// The name of the FSW/PSW trace file the coding library writes into its
// working directory for the derivations.
extern const char kZanbFswPswTraceFile[];
// The manual change file the coding library reads from its working directory.
extern const char kZanbManualChangeFile[];

// Reads an FSW/PSW trace file (a Windows-style or host path) into a list for
// the caller (zanbFreeFswPswList; NULL for none) with one entry per PSW line,
// in file order, and its count. Each line counts with its first 128
// characters (the rest of a longer line is dropped); a word of 26 characters
// is cut to 25. 0; 10003 when the file cannot be opened or read; 10001 for a
// word of 27 or more characters; 10000 when memory runs out. On failure *list
// is NULL and *count untouched.
int zanbReadFswPswTraceFile(const std::string& path, FswPswList** list, int32_t* count);
