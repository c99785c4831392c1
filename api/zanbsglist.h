// The ECUs of a vehicle: lists built in the coding library from a ZCS, from a
// series or from a vehicle order (the Create functions), walked one name per
// call (GetFirst, GetNext), optionally identified with the runtime's job
// "IDENT", and handed out as SgList and DiagSgList records (api/zanb.h:
// zanbGetSgList, zanbGetDiagSgList, and zanbGetSgDiagInfo, the identification
// of one diagnosis group).
//
// The lists and their cursors live in the coding library: a Create replaces
// its list; for the ZCS, scan and SGET lists it leaves the cursor on the first
// entry, so that a GetNext straight after it hands out the second entry; the
// series' mode 1 list starts at its first. An empty
// name ends a walk. Names and coding indices are handed out whole.
//
// Modes (refused ones answer 10002 "Mode is invalid" without a "VALIDATE"
// line): ZCS family 1 (the ECUs the ZCS selects) and 2 (the ECUs scanned with
// their coding index, dropped by the walk); series family 1 (the ECU family
// file), 2 (those that answer their coding-index job; the walk appends "." and
// the index) and 3 (the SGET list; the walk appends "." and the CBD);
// vehicle-order family 1 (the SGET list of the order) and 4 (the same list
// after the coding indices of the vehicle's ECUs were read and the SGVT file
// applied). The functions below keep the last-error record they find and
// record a failure; a Count may be NULL and is set only on success.
#pragma once

#include <string>

#include "api/zanb.h"
#include "api/zanbframe.h"

int zanbCreateSgListFromZcs(const char* GmPar, const char* SaPar, const char* VnPar, int Mode, int* Count);
int zanbGetFirstSgFromZcs(int Mode, std::string* Sg);
int zanbGetNextSgFromZcs(int Mode, std::string* Sg);

int zanbCreateSgListFromBr(const char* Br, int Mode, int* Count);
int zanbGetFirstSgFromBr(int Mode, std::string* Sg);
int zanbGetNextSgFromBr(int Mode, std::string* Sg);

// FaStream at most 2048 characters; Br is not checked.
int zanbCreateSgListFromFa(const char* FaStream, const char* Br, int Mode, int* Count);
int zanbGetFirstSgFromFa(int Mode, std::string* Sg);
int zanbGetNextSgFromFa(int Mode, std::string* Sg);

// The coding index of ECU Sg of series Br, read with the coding-index job the
// series' ECU family file names. 0; 10002; the coding library's code.
int zanbGetCodierIndexFromSg(const char* Br, const char* Sg, std::string* CodierIndex);

// The ZCS list of mode 1 (Mode 1 and 4) or 2 as records: Mode 2 and 4 identify
// each ECU through the ECU description of its SGET entry (one runtime
// connection per ECU); a failing identification gives "??", "???????" and
// IdentState 2 and the walk goes on. With SgList NULL only the count is
// answered. A failing step of the walk frees what was built: *SgList NULL,
// *Count -1. 0; 10002; the code of the failing step.
int zanbGetSgListFromZcs(const char* Gm, const char* Sa, const char* Vn, const char* Br, int Mode,
                         SgList** SgList, int* Count);
// The same over the vehicle order's list (Mode 1, or 4 identified); a failing
// identification is traced with the runtime's error and followed by a pause
// of kZanbIdentFailurePauseMicros on the platform clock. FaStream at most 2048,
// Br at most 3 characters.
int zanbGetSgListFromFa(const char* FaStream, const char* Br, int Mode, SgList** SgList, int* Count);
// The diagnosis groups of the vehicle order in series Br as records: Mode 4
// identifies each group (zanbGetSgDiagInfo); only its answer 2022 fails the
// list (nothing handed out, *Count -1); other modes list the names with
// address -1. Empty groups between commas are skipped. With SgList NULL the
// list is built and freed. 0; 2022; the code of the order or group list.
int zanbGetDiagSgListFromFa(const char* FaStream, const char* Br, int Mode, DiagSgList** SgList, int* Count);

// Makes FaStream the coding library's current vehicle order (zanbSetFa) and
// lists the names of its diagnosis groups in series Br into *groups, joined
// by ",", both calls traced in frame. 0, or the failing call's code (kept by
// the frame).
int zanbGetOrderGroups(ZanbFrame& frame, const char* FaStream, const char* Br, std::string* groups);

// The pause after a failed identification in the vehicle-order walk.
constexpr long long kZanbIdentFailurePauseMicros = 2000000;
