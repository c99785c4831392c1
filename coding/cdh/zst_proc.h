// The ZST file of a series (module ZST_PROC): which equipment keywords (ASW
// indexes) a ZCS stands for. Each entry carries a pattern on GM, SA and VN and
// a list of ASW indexes; zstGetAswFromZcs sets the ASW bits of every entry
// whose pattern the current key (zcs_proc) matches and records which SA and VN
// bits those entries covered, so zstZcsFound can tell whether the key is known
// to the file as a whole.
//
// Codes: 0, or the reported code minus 4400. File and key-field failures are
// reported at level 0; a record whose fields cannot be read is reported at
// level 100 under its handler's name (ZSTGrundvercodung, ...). Process-wide
// state without a lock; one thread at a time.
#pragma once

#include <string>

// Empties the covered SA and VN and runs GetZstFile on the series' ZST file
// (kind 0 of the series configuration). The failure of the file-name lookup is
// returned as it came.
int zstGetAswFromZcs();
// 1 when the covered SA and VN equal the current key's SA and VN, else 0.
int zstZcsFound();
// Clears the ASW bit array and sets the bits of every matching entry of the
// file (a plain file when the container is "-" or empty, else its member).
// 32 (4432 step 1) not opened, 50 (4450: step 1 record types, step 3 a record
// id out of range), 46 (4446 step 2) wrong DATEINAME, 52 (4452 step 4) an ASW
// index the bit array refuses, 51/64 key fields, 43/70 ASW list, 72 to 85 a
// record whose fields cannot be read, 34 (4434 step 5) a damaged record. The
// bits set before a failure stay set.
int GetZstFile(const std::string& path, const std::string& container);
