// The coding-data handler's core: the state one coding run works on and the
// operations the coding scripts and the coding API fill and query it with:
//   - the series (the current series and its coding series through the series
//     reference file "br_ref.dat") and the chain from a ZCS key to the FSW/PSW
//     array with its keyword tables;
//   - the current ECU with the names of its CBD, SGBD and CABD from the SGET
//     table, its VM file names, its coding index and disabled mark of the SGVT
//     evaluation;
//   - the current CBD with its ident lists, the identities read from the ECU
//     checked against them, and the net data built from it;
//   - the selection of FSWs and groups, the PSW of one FSW changed by name and
//     the FSW/PSW array saved and restored; the system data;
//   - the library-wide reset of the coding-data state and the freeing at
//     library end; the layers above the handler (the script interpreter, ...)
//     hook their own resets in.
//
// The operations give their status through *err: 0, or the code they recorded
// in the error manager at level 2 with module "CDH". Where a failure of an
// inner operation is "re-recorded", its code is recorded once more under the
// outer operation's name and step. A failed operation keeps what it changed
// before the failure. Text results are not cut. Process-wide state without a
// lock; one thread at a time.
#pragma once

#include <string>

// A reset of an upper layer, run by CDHResetAllData.
using CDHResetHook = void (*)();

// Installs the upper layers' reset (null removes it). The layer calls it at its
// initialisation; one hook is kept.
void CDHSetResetHook(CDHResetHook hook);

// Resets the coding-data state, in this order: the script return value, the
// handler's state (current ECU and its names, CBD name and ident lists, the
// last checked ident, the saved FSW/PSW lists), the error list (separator code 3), the
// upper layers' hook, the series configuration, the ECU table, the variable
// arrays, the selection, the net-data table, the CBD work area, the binary
// buffers, the script parameters except "APPLIKATION" and the layout's
// variable table. *error (may be null) becomes 0.
void CDHResetAllData(int* error);
// Frees the binary buffers, the script parameters and the layout's variable
// table at library end.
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
// Derives the FSW/PSW array from the net-data table (the coding data read
// from the ECU) through the current CBD and, when a file name is given (not
// null or empty), writes the FSW/PSW listing there (layout.h). The job-data
// read position is rewound first; the layout's variable table is freed in
// every case. 1043/1 with the CBD name when the walk fails, 1043/2 with the
// file name when the listing cannot be written.
void CDHGetFswPswFromNettoData(const char* file, int* err);
// The same with every PSW counted as selected and matching (the option flags
// with bit 1 added; bit 0 evaluates manufacturer groups too): every PSW the
// CBD offers for each FSW.
void CDHGetAllFswPswFromCbd(const char* file, int flags, int* err);

// --- The chain from the ZCS key -------------------------------------------------

// Resets the state (CDHResetAllData), checks the key parts (GM, SA, VN with
// their check characters), makes the series of the GM current, stores the
// key, sets the ASW bits from the ZST file, fills the FSW/PSW array from the
// CVT file and loads the keyword tables "SWTFSW.DAT" and "SWTPSW.DAT" of the
// table directory. 1081/1, 1082/2, 1083/3 a bad part (the part); the series
// lookup's code re-recorded at 9, the series' at 10; 1080/4 the key (the
// parts as "%s %s %s"); 1041/5 ZST; 1042/6 CVT; 1045/7 and 1045/8 the
// keyword tables. Stops at the first failure.
void CDHGetFswPswFromZcs(const char* gm, const char* sa, const char* vn, int* err);
// Fills the FSW/PSW array from the series' CVT file with the current ASW bits.
// 1042/1.
void CDHGetFswPswFromCvt(int* err);

// --- System data ------------------------------------------------------------------

// Stores a value of the variable lists by name. On failure the error list is
// emptied (mark 4), then 1000/1 with "name, value".
void CDHSetSystemData(const char* name, const char* value, int* err);
// Reads a value back (emptied first). On failure the error list is emptied
// (mark 5), then 1000/1 with "name, value" (what was read).
void CDHGetSystemData(const char* name, std::string* value, int* err);

// --- The current ECU ---------------------------------------------------------------

// Reads the SGET table of the current series afresh; *names becomes the names
// of its valid entries, each followed by "," (empty when none). 1044/1.
void CDHReadSget(std::string* names, int* err);
// Makes the ECU current: its name, its line in the series configuration
// (through the SGET table, else the first line whose table name begins the
// name), and the CBD ("SGNAME.CBD"), SGBD and CABD names of the line's valid
// SGET entry. 1000/1 a name of more than 23 characters (nothing changed) or
// no line; 1100/2 no valid entry; 1044/3 "CBD", 1044/4 "SGBD", 1044/5 "CABD"
// a name that cannot be had. The name stays current after a later failure.
void CDHSetSgName(const char* name, int* err);
// The current ECU's name as given to CDHSetSgName ("" when none).
const std::string& CDHSgName();
// The current ECU description name as set ("" when none), nothing recorded.
const std::string& CDHSgbdName();
// The names of the current ECU, 1000/1 when empty (the output then empty).
void CDHGetSgbdName(std::string* name, int* err);
void CDHGetCabdName(std::string* name, int* err);
void CDHGetCbdName(std::string* name, int* err);
// Set the CABD or SGBD name: at most 32 characters, cut at the first ".".
void CDHSetCabdName(const char* name);
void CDHSetSgbdName(const char* name);
// The VM file name of an ECU looked up as CDHSetSgName does (its line becomes
// the current line; the current ECU stays). 1000/1 no line, 1100/2 no valid
// entry (with the name); 1044/5 "VMG".
void CDHGetVmGerName(const char* ecu, std::string* vm_name, int* err);
// The VM program name of the ECU: its VM file name with the first character
// "I" and everything behind the first "." (found in the first 12 characters)
// replaced by "000". 1000/1 with the ECU when the lookup fails; 1000/2 with
// the name built so far when there is no ".".
void CDHGetVmZcsProgName(const char* ecu, std::string* prog_name, int* err);
// 1 when the ECU ident table holds a coding index for the current ECU and it
// was stored as the script parameter "CODIERINDEX"; else 0. A found index
// that is empty or cannot be stored: 1000/1 with the symbol text of
// "CODIERINDEX", result 0.
int CDHIdReady();
// 1 when the current ECU is among the ident-table entries that the SGVT
// evaluation marked disabled; 0 otherwise and without a current ECU.
int CDHCheckSgDisabled();

// --- Selection, PSW changes and the saved FSW/PSW array ----------------------------

// Sets the selection switch of an FSW keyword (or of its numbered keywords) or
// of a coding-data group to 1 / 0. 1000/1 with the name.
void CDHActivateFsw(const char* fsw, int* err);
void CDHInactivateFsw(const char* fsw, int* err);
void CDHActivateGrp(const char* group, int* err);
void CDHInactivateGrp(const char* group, int* err);
// Empties the selection and sets the switch of all keywords to 1 / 0.
void CDHActivateAllFsw();
void CDHInactivateAllFsw();
// Sets the PSW of an FSW by their keywords. The keyword tables "SWTFSW.DAT"
// and "SWTPSW.DAT" are read again only when their files changed. 1045/1 and
// 1045/3 a table, 1000/2 an unknown FSW, 1000/4 an unknown PSW, 1000/5 an FSW
// without PSW (its slot stays 0), 1000/6 the slot did not take it; all with
// "FSW PSW".
void CDHChangePsw(const char* fsw, const char* psw, int* err);
// Copies all 11700 slots of the FSW/PSW array into the saved list, and puts
// them back into the cleared array. 1000/1 when a slot cannot be read or set.
void CDHSaveFswPswList(int* err);
void CDHRestoreFswPswList(int* err);
// The same with the temporary list of CDHGetFswPswDataFromCbd.
void CDHSaveTmpFswPswList(int* err);
void CDHRestoreTmpFswPswList(int* err);

// --- Identity checks -------------------------------------------------------------------

// Checks identity values read from the ECU against the current CBD's lists.
// Values of 1 or 2 characters, a single one padded with a leading "0",
// compared without regard to case. "CODIERINDEX" (any case): value 1 must be
// one of the coding indexes; "HARDWARE_SOFTWARE_NUMMER" (any case): value 1
// and value 2 must be the hardware and software numbers of one position. The
// name and the padded values are kept for CDHGetActIdent, also after a
// failure. 1000 with the name: value 1 (step 1) or value 2 (4) not 1 or 2
// characters, a list element that cannot be read (2, 5; an empty list too),
// another name (7); 2041/3 no coding index matched ("cabd: name = valueh",
// "cbd: CODIERINDEX = list"); 2041/6 no pair matched ("cabd: name = value1h
// value2h", "cbd: HARDWARE_NUMMER = list", "cbd: SOFTWARE_NUMMER = list").
void CDHCheckIdent(const char* name, const char* value1, const char* value2, int* err);
// CDHCheckIdent of "CODIERINDEX" with the value in two hexadecimal digits.
// 1000/7 another name, 1000/2 an empty coding-index list (with the name).
void CDHCheckIdent2(const char* name, int value, int* err);
// CDHCheckIdent recorded as "CDHSetIdValue", its messages without the CABD and
// CBD names ("name = valueh", "CODIERINDEX = list", ...).
void CDHSetIdValue(const char* name, const char* value1, const char* value2, int* err);
// The ident name and values last given to CDHCheckIdent (value2 may be null).
// 1000/1 when there is none (the outputs are copied first).
void CDHGetActIdent(std::string* name, std::string* value1, std::string* value2, int* err);

// --- Net data of one FSW or group ---------------------------------------------------

// Selects only the FSW and builds the net data from the current CBD. The
// failing step's code re-recorded with the FSW: 1 selection, 2 net data.
void CDHGetFswDataFromCbd(const char* fsw, int* err);
// Saves the FSW/PSW array, selects only the FSW, gives it the PSW
// (CDHChangePsw), builds the net data and restores the array. The failing
// step's code re-recorded: 1 save, 2 selection, 3 PSW change or net data, 4
// restore. After a failure the array stays as changed so far; the selection
// stays reduced to the FSW in every case.
void CDHGetFswPswDataFromCbd(const char* fsw, const char* psw, int* err);
// Selects only the group and builds its net data. Re-recorded at 1 (selection)
// or 2 (net data).
void CDHGetGrpDataFromCbd(const char* group, int* err);

// --- Vehicle order -------------------------------------------------------------------

// The vehicle-order format version from the current ECU's CBD (emptied first;
// empty without a current ECU or a VERSION item). 1000/1.
void CDHGetFaVersion(std::string* version, int* err);
// The number of elements of the current vehicle order, 0 when not positive.
int CDHGetAnzahlFaElemente();
// The next element of the kind (first 1: from the first element), emptied
// first; empty at the end. An empty kind matches every element.
void CDHGetFaElement(const char* kind, int first, std::string* element);

// --- Library --------------------------------------------------------------------------

// The version number of the handler's library ("3.2.0").
const char* CDHGetLibVersion();
// The verification mode 0..3 of the coding runs (another value is ignored),
// from the configuration; 0 at start. Not part of the reset.
void CDHSetVerificationMode(int mode);
int CDHGetVerificationMode();
