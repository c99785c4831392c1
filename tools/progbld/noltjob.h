// The bridge between progbld's commands and the coding library it carries
// (module NOLTJOB): ECU determination, ZCS re-keying and the coding data of one
// ECU. Each function starts with an empty error list and a deleted error log,
// records its first failure there (level 0, module "NOLTJOB") and returns a
// code that gprg_main turns into progbld's exit code. The series' files are
// read as plain files along the read path.
#pragma once

#include <string>

struct GprgDataRecord;

// The files of the coding-data build: read, read, written (write directory).
extern const char kNoltVariableFile[];
extern const char kNoltSelectFile[];
extern const char kNoltNettoFile[];

// Converts the ZCS into the library's key and reads the configuration of the
// series number. 0; -50 (1080 step 1) for a key the library refuses; -52 (1045
// step 3) when the configuration cannot be read.
int noltConfigInit(int series, const char* gm, const char* sa, const char* vn);
// Selects the ECUs the ZCS (GM, SA, VN) selects for the series and gives their
// names, each followed by ',', in *list (empty when none). 0, a code of
// noltConfigInit, -53 (1041 step 2, equipment keywords) or -54 (1044 step 3,
// ECU table).
int noltSgErmittlung(int series, const char* gm, const char* sa, const char* vn, std::string* list);
// Re-keys the ZCS of the record for its ECU TabSgBez from IdStr1/IdStr2 and
// IdNr1/IdNr2; ZcsGeaendert 1 and the new GM, SA, VN (with check characters)
// when the conversion changed it. 0, a code of noltConfigInit, -35 (1046 step
// 2) for an unknown identification, or the conversion's own code (107 among
// them), the record's key then unchanged.
int noltZcsUmschluesseln(GprgDataRecord* record);
// Builds the coding data of the record's ECU TabSgBez: the ECU table with that
// one ECU selected, the generation's sources (gprgdat.h) and NETTO.OUT. 0, a
// code of noltConfigInit, -53, -70 (ChkCompl set and the ZCS not known to the
// series' ZST file), -54 (unknown ECU), -40 (no single entry), -55 (CVT),
// -56 (VARIABLE.DAT, SELECT.DAT or the CBD build).
int noltCodierdatenBilden(GprgDataRecord* record);
