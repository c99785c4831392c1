// The coding-data handler's core: the series operations (the current series
// and its coding series through the series reference file "br_ref.dat"), the
// library-wide reset of the coding-data state and the freeing at library end.
// The layers above the handler (the script interpreter, ...) hook their own
// resets in.
//
// The operations give their status through *err: 0, or the code they recorded
// in the error manager at level 2 with module "CDH". Process-wide state without
// a lock; one thread at a time.
#pragma once

#include <string>

// A reset of an upper layer, run by CDHResetAllData.
using CDHResetHook = void (*)();

// Installs the upper layers' reset (null removes it). The layer calls it at its
// initialisation; one hook is kept.
void CDHSetResetHook(CDHResetHook hook);

// Resets the coding-data state, in this order: the script return value, the
// current CBD name and the ident lists, the error list (separator code 3), the
// upper layers' hook, the series configuration, the ECU table, the variable
// arrays, the selection, the net-data table, the CBD work area, the binary
// buffers and the script parameters except "APPLIKATION". *error (may be null)
// becomes 0.
void CDHResetAllData(int* error);
// Frees the binary buffers and the script parameters at library end.
void CDHFreeAllData();

// Makes a series (1 to 4 letters or digits) current: maps it to its coding
// series, sets the data paths of the coding series and reads the series
// configuration. 1000: a bad series (step 1), the mapping failed (2), the paths
// (3), the configuration (4).
void CDHSetBaureihe(const char* series, int* err);
// Finds the series of a GM key: the first BR_ZEILE record of br_ref.dat whose
// GMZEICHEN equals GM's first character read as a hexadecimal digit. SA and VN
// are not used. 1081/1 empty GM; 1020/2 the file does not open; 1022/3 record
// types missing; 1081/3 no match.
void CDHGetBaureiheFromZcs(const char* gm, const char* sa, const char* vn, std::string* series, int* err);
// The current series (at most 4 characters). 1000/1 when there is none.
void CDHGetBaureihe(std::string* series, int* err);
// Maps a series to its coding series: BR2 of the first BR_ERSATZ record whose BR1
// equals the series and whose BR2 is not empty, else the series itself. 1000/1
// empty series; 1020/2; 1022/3; 1000/4 a BR2 that is no series name.
void CDHGetCodierBaureihe(const char* series, std::string* coding_series, int* err);

// --- The current CBD and its ident lists ----------------------------------------

// The CBD the net-data operations read: at most 32 characters of the name.
void CDHSetCbdName(const char* name);
// The current CBD name ("" when none is set).
const std::string& CDHCbdName();

// Stores an ident list of the current CBD: for "CODIERINDEX", "HARDWARE_NUMMER"
// or "SOFTWARE_NUMMER" the first count x 3 + 1 characters of the comma-separated
// text and the count; another name changes nothing. The CBD readers call it.
void CDHSetIdentList(const char* name, const char* text, int count);
// An ident list ("CODIERINDEX", "HARDWARE_NUMMER" or "SOFTWARE_NUMMER", any
// letter case) or one of its elements: *count is the list's count; index 0
// gives the whole list, index i its i-th element. 1000 with the name: another
// name (step 1, count 0), an index above the count or below 0 (step 2), an
// element that is not in the text (step 3). The text is empty on failure.
void CDHGetInfo(const char* name, int index, std::string* text, int* count, int* err);

// Empties the net-data table and builds it from the current CBD with the
// current function values (normal mode), or with the masks of the items as
// their data, manufacturer blocks included (mask mode). 1043/1 with the CBD
// name when the build fails; the table is then empty.
void CDHGetNettoDataFromCbd(int* err);
void CDHGetNettoMaskFromCbd(int* err);
