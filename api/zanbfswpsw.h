// FSW/PSW lists of the base layer: the coding library's one FSW/PSW list
// derived from a ZCS, from a vehicle order, or read from an ECU's coding
// memory, and walked one pair "FSW@PSW" per call. The list and its cursor are
// the coding library's (one per process, shared by every walk); the functions
// keep no state. Calling order: a Create, GetFirst of the same kind, GetNext
// until the pair comes back empty. They keep the last-error record they find
// and record a failure.
#pragma once

#include <string>

#include "api/zanb.h"

// Restarts the coding library (zanbRestartCoapi), makes the ZCS current with
// its check characters verified, and derives the FSW/PSW list of series Br
// from the key and from the coding indices of the vehicle's ECUs (read from the
// vehicle, as the restart cleared them). 0; 10002 for a NULL or empty
// argument; 11030; the code of the failing step.
int zanbCreateFswPswListFromZcs(const char* Br, const char* GmPar, const char* SaPar, const char* VnPar);
// The same from a vehicle order.
int zanbCreateFswPswListFromFa(const char* Br, const char* FaStream);
// Reads the FSW/PSW list that ECU Sg is coded with, for the vehicle of
// CarData (series, VIN, ZCS or order made current; the ECU's coding index
// read; with a ZCS the key adapted to the ECU). No restart. A failure may leave
// the coding library's state half changed. 0; 10002 (Sg, car data); the code
// of the failing step.
int zanbCreateFswPswListFromSg(const char* Sg, const ZANBCARDATA* CarData);

// The first or next pair of the list into *FswPsw: "FSW@PSW"; empty at the
// end. The ZCS and order kinds end at an FSW without PSW; the ECU kind passes
// over FSWs with several PSWs and hands out an FSW without PSW as "FSW@".
// 0; 10002 for a NULL FswPsw; the iterator's code.
int zanbGetFirstFswPswFromZcs(std::string* FswPsw);
int zanbGetNextFswPswFromZcs(std::string* FswPsw);
int zanbGetFirstFswPswFromFa(std::string* FswPsw);
int zanbGetNextFswPswFromFa(std::string* FswPsw);
int zanbGetFirstFswPswFromSg(std::string* FswPsw);
int zanbGetNextFswPswFromSg(std::string* FswPsw);
