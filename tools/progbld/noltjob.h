// The bridge between progbld's commands and the coding library it carries
// (module NOLTJOB): ECU determination, ZCS re-keying and the coding data of one
// ECU. Each function records its failures in the coding library's error list
// and returns a code that gprg_main turns into progbld's exit code.
#pragma once

#include <string>

struct GprgDataRecord;

// Selects the ECUs the ZCS (GM, SA, VN) selects for the series and gives their
// names, each followed by ',', in *list. 0 or a negative code.
int noltSgErmittlung(int series, const char* gm, const char* sa, const char* vn, std::string* list);
// Re-keys the ZCS of the record for its ECU from its identification values; sets
// ZcsGeaendert and the new GM, SA, VN. 0, a negative code, or the conversion's
// own error code (107 among them).
int noltZcsUmschluesseln(GprgDataRecord* record);
// Builds the coding data of the record's ECU for the generation. 0 or a negative
// code.
int noltCodierdatenBilden(GprgDataRecord* record);
