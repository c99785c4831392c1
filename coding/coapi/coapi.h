// The coding API core: its start, re-initialisation and end (alone or as one of
// up to 99 cooperating processes), the core's state record with its reset rules,
// coapi.ini's trace, setup and system-data settings, the traces, the vehicle's
// identity (ZCS key, vehicle identification number, series), the coding switches
// (ASW) with the keyword checks, the version texts, the application name, the
// process id and the access to the error list of the error manager
// (coding/base/cem.h); the function and parameter values (FSW/PSW) derived,
// set, walked, traced, read, changed and filtered, and the net coding data
// built, read from an ECU or a list file, traced and cleared; an ECU coded
// from them, the ZCS converted for an ECU's identification, and two files of
// coding data compared into a difference file.
//
// The start, state, settings, traces, system data and the section on versions
// and the error list are built in coapi.cpp; each other section below in the
// file of its topic: coapi_identity.cpp, coapi_asw.cpp, coapi_scan.cpp,
// coapi_fswpsw.cpp, coapi_netto.cpp, coapi_coding.cpp, coapi_compare.cpp.
//
// State is process-wide; the coding library is entered by one thread at a time.
// Out texts are cleared on entry; a null input text counts as empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "coding/base/coding_settings.h"  // kCoapiVersion

// One trace kind: its switch (any value but 0 is on) and its file name.
struct CoapiTrace {
    int on = 0;
    std::string file;
};

// Trace kinds 0 to 8.
enum CoapiTraceKind {
    COAPI_TRACE_ASW = 0,
    COAPI_TRACE_FSWPSW = 1,
    COAPI_TRACE_NETTO = 2,
    COAPI_TRACE_SYSDATA = 3,
    COAPI_TRACE_ALL = 4,
    COAPI_TRACE_INDIVID = 5,
    COAPI_TRACE_ASW1 = 6,
    COAPI_TRACE_ASW2 = 7,
    COAPI_TRACE_ABLAUF = 8,
    COAPI_TRACE_KINDS = 9
};

// A list with its read position, for the list getters of the core.
struct CoapiList {
    std::vector<std::string> items;
    size_t index = 0;
};

// The state record of the coding API core. Groups by lifetime: "every" is
// emptied by every coapiInit, "first" only by a first initialisation; the rest
// is kept (coapiEnd resets work_dir_id only).
struct CoapiState {
    // -- every coapiInit
    std::string err_text;                     // scratch text of error arguments
    std::string fg_nr;                        // vehicle identification number
    std::string zcs_gm, zcs_sa, zcs_vn;       // the current ZCS key
    std::string coding_kind;                  // coding kind letter of the series
    CoapiList sget_sg;                        // ECU names of the SGET list
    CoapiList br_sg, br_sg_field;             // SGET entries of a series, parallel
    CoapiList zcs_sg_map, fa_sg_map;          // ECUs taking the ZCS / the order
    CoapiList sg_from_zcs;                    // ECUs selected for a ZCS key
    CoapiList filter_in, filter_out;          // ECU filter lists
    CoapiList scan_sg, scan_ci;               // last scan: ECUs and coding indices
    std::vector<std::string> sys_data_names;  // system data set so far, each once
    std::string asw_filter, fsw_filter;       // section Filter
    int swt_read = 0;                         // keyword files of the series read
    std::string switch_device1, switch_device2;
    int asw_cursor = 0;  // where the next ASW walk starts
    // function values and net data
    int fsw_cursor = 0;        // where the next FSW/PSW walk starts
    CoapiList sg_pro_fsw_cbd;  // CBD names of coapiSetSgProFsw
    CoapiList sg_pro_fsw;      // those the list touches (coapiReadSgProFsw)
    // -- first coapiInit
    CoapiList series;                                 // section Baureihe
    std::array<CoapiTrace, COAPI_TRACE_KINDS> trace;  // trace table
    std::array<std::string, 3> diff_file;             // ASW, FSW/PSW, net data
    // -- not reset
    CoapiList all_sg_map;  // all ECUs of the series' family file
    std::string cabd_format;
    int variable_list_mode = 0;
    int work_dir_id = 0;  // process whose work directory was made; coapiEnd: 0
    std::string error_log_name = "error.log", scan_log_name = "scanid.log";
    int ci_read = 0;
    std::vector<uint16_t> fsw_psw_save = std::vector<uint16_t>(11700);  // coapiSaveFswPswList
};

// The core's one state record.
CoapiState& coapiState();

// Starts (first_init 1 or 2) or re-initialises (0) the coding library: the error
// log deleted, the coding data reset, the per-vehicle state emptied; with
// first_init set also coapi.ini placed in cfg_path (while no search path is
// set; empty: "..\cfgdat"), the script host started, application name, series
// list, traces and difference files emptied and sections Trace and DiffDateien
// read; the path configuration set for "QXX". first_init exactly 1 then
// creates the flow trace with "Exit:coapiInit". 0, or 1000 (reported, module
// COAPI): step 1 the reset failed, step 3 the script host did not start, step
// 4 coapi.ini is there but cannot be read (argument its name; a missing file
// has every key missing).
int coapiInit(int first_init, const char* cfg_path);

// coapiInit for one of up to 99 cooperating processes: the diagnostic runtime
// is owned by the application from now on, the process id stored, the error
// log, scan log and script error files named after it ("error7.log",
// "scanid7.log", "vire7.err", "startup7.err"); above 1 the work directory
// "WORKING_DIR" + two-digit id is made when missing (once until coapiEnd; none
// when WORKING_DIR is not configured). 0, or 1000 (reported): step 1 id
// outside 1..99 (argument the symbol text ProzessID_ausser_Bereich), step 2
// coapiInit failed.
int coapiInitMultipleProcess(int first_init, const char* cfg_path, int process_id);

// Ends the library: script host stopped, the coding data's buffers freed, the
// error list emptied (separator code 9), the work-directory mark cleared.
// Process id, per-process names, traces and search path stay. Always 0.
int coapiEnd();

// The scan log's name ("scanid.log", or "scanid<id>.log" for a process).
std::string coapiGetScanLogName();

// Reads sections Setup (CabdFormat -> script mode: "ipo" 3, "com" 2, another
// value leaves the mode unchanged; VerificationMode "0" to "3"; Timer "HP" or
// other while unset), Filter and Systemdaten (each non-empty key set as system
// datum, name cut to 25, value to 80 characters) of coapi.ini. 0, or 1000
// (reported, step 2, argument the key) for the first key that cannot be stored.
int coapiReadIniFile2();

// Sets a trace kind's switch and, for kinds but 4, a non-empty file name. 0; 1000
// (reported): step 1 kind outside 0..8, step 2 a name over 260 characters.
int coapiSetTrace(int kind, int on, const char* file);
// The kind's switch and, for kinds but 4, its file resolved against WORKING_DIR
// (kind 4: file empty). 0; 1000 (reported): step 1 bad kind, step 2 resolution.
int coapiGetTrace(int kind, int* on, std::string* file);
// 1 when kind 4 and the kind are on, else 0 (1000 step 1 reported for a bad kind).
int coapiTestTrace(int kind);
// The difference file of kind 0 (ASW), 1 (FSW/PSW) or 2 (net data) resolved
// against WORKING_DIR. 0; 1000 (reported): step 1 bad kind, step 3 resolution.
int coapiGetDiffFileInfo(int kind, std::string* path);
// Writes t1, t2, t3 (each followed by "\n" when newlines is set) to the flow
// trace file (empty: the kind-8 name) below WORKING_DIR: created anew with
// create set, else appended to an existing file. 0; 1000 step 1/2 (default /
// given name not resolved), 1021 step 3 (cannot open, argument the path).
int coapiTraceAblauf(const char* t1, const char* t2, const char* t3, int newlines, int create,
                     const char* file);
// Writes the keyword of each set ASW (ascending, one a line) to file (empty: the
// kind-0 name) below WORKING_DIR, created anew or appended as coapiTraceAblauf.
// 0; 1000 step 1/2, 1021 step 3, 1023 step 4 (a keyword missing; lines so far stay).
int coapiTraceAsw(const char* file, int new_file);

// Stores a system datum in the variable store and lists its name once. 0, or
// 1000 (step 3, argument "name, value"; the error list emptied with separator 12
// first); the name is listed all the same.
int coapiSetSystemData(const char* name, const char* value);
// Reads a system datum. 0, or 1000 (step 2; the error list emptied with 14 first).
int coapiGetSystemData(const char* name, std::string* value);
// Writes "name\n\tvalue\n" for each listed system datum to file (empty: the
// kind-3 name) below WORKING_DIR, created or appended. 0; 1000 step 1/2, 1021
// step 3, 1000 step 4 (a datum unreadable, argument the name).
int coapiTraceSystemData(const char* file, int create);

// --- Vehicle identity: ZCS key, vehicle identification number, series -----------

// Takes the ZCS key: the parts cut to 9, 17 and 11 characters are stored, then
// checked and completed in place by the coding data (padded on the left with
// "0", upper-cased; with complete set the parts come without their check
// characters, at most 8, 16 and 10, and get them computed, so a longer part is
// refused). The series of the GM part is made current, the coding keyword files
// read (once per initialisation) and the parts set as system data
// GM_SCHLUESSEL, SA_SCHLUESSEL, VN_SCHLUESSEL. 0, or (reported, module COAPI):
// 1080 step 1 a part empty, 1080 step 2 a part refused (argument the three
// texts as passed, "%s %s %s"), 1081 step 6 no series for the GM (argument GM
// as passed), 1181 step 2 keyword files not read, 1081/1082/1083 steps 3/4/5 a
// system datum not stored. What was stored before a failure stays.
int coapiSetZcs(const char* gm, const char* sa, const char* vn, int complete);
// The stored parts, padded and completed ("" until a key is set).
const std::string& coapiGetZcsGm();
const std::string& coapiGetZcsSa();
const std::string& coapiGetZcsVn();
// True when the key is the unprogrammed one: all three parts all "F" (8, 16
// and 10 of them) followed by the byte 0xFF, or all three followed by the
// check character of the all-"F" text ("FFFFFFFFP", "FFFFFFFFFFFFFFFFE",
// "FFFFFFFFFFF"); compared without regard to case. Any other key is programmed.
bool coapiZcsIsEmpty(const std::string& gm, const std::string& sa, const std::string& vn);

// Finds the series of a GM part (its first character read as a hexadecimal
// digit, looked up in br_ref.dat) and makes it current. 0, or (reported):
// 1081 step 1 empty GM, step 2 lookup failed or no match, step 3 the match
// names no series (argument GM); 1000 step 4 the series cannot be made current
// (argument the series). *br is the series found (empty when none was).
int coapiGetBrFromZcs(const char* gm, std::string* br);

// Takes the vehicle identification number: 17 characters (complete set: its
// check character is appended), 18 (the 18th must be the check character;
// complete set: it is replaced by it) or 7 (the short form: the dummy prefix
// kCoapiFgNrDummyPrefix goes in front, the check character behind; complete
// is not consulted), any letter case. Stored upper-case with 18 characters
// and set as system data FAHRGESTELL_NR and FAHRGESTELL_NR_KOMPL (characters
// 11 to 17). 0, or 1085 (reported, the stored number then empty): step 1
// empty or over 20 characters, 2 and 5 a character outside 0-9, A-Z, 3 wrong
// check character, 4 17 characters without complete, 6 another length, 7 and
// 8 a system datum not stored.
int coapiSetFgNr(const char* fg_nr, int complete);
// The stored number ("" when none).
const std::string& coapiGetFgNr();
// The fixed 10-character prefix that makes a 7-character number a long one.
extern const char kCoapiFgNrDummyPrefix[];

// The modulo-36 check character of the whole text. 0, or 1000 (reported,
// *check 0): step 1 empty text, step 2 a character outside 0-9, A-Z
// (argument the text).
int coapiCalcM36CheckSum(const char* text, char* check);

// Makes a series current (appending "Entry:coapiSetBaureihe" to the flow trace
// first, whatever comes of it) and reads the coding keyword files once per
// initialisation. 0, or (reported): 1000 step 1 empty, 1000 step 2 the series
// cannot be made current (argument it), 1181 step 3 keyword files not read.
int coapiSetBaureihe(const char* br);
// The current series and its coding series (both emptied first). 0, or 30 when
// no series is current (not reported).
int coapiGetBaureihe(std::string* br, std::string* coding_br);

// --- Coding switches (ASW) and keywords ------------------------------------------

// Makes the parts (cut to 9, 17 and 11 characters, with their check
// characters) the current ZCS (coapiSetZcs) and sets the ASW bits from the
// series' ZST file; with the ASW trace on, writes it anew (coapiTraceAsw) and
// returns its result. 0, or (reported): 1080 step 1 the key not taken, 1000
// step 2 the ZST evaluation failed.
int coapiGetAswFromZcs(const char* gm, const char* sa, const char* vn);
// Walks the set ASW bits upwards from a cursor shared by both walks (first
// non-zero: from identifier 0). Ascii: the keyword of the next one (empty at the
// end, 0); 1140 step 1 (reported) when it has no keyword, the cursor then
// unmoved. Binary: its identifier, 0 at the end; never reports.
int coapiGetAswAscii(int first, std::string* asw);
int coapiGetAswBinary(int first, uint16_t* asw_id);
// Sets the ASW bit of a keyword (first non-zero: all bits cleared first). 0, or
// (reported): 1000 step 1 empty, 1140 step 2 the keyword check failed, step 3
// unknown, step 4 the bit not set (argument the keyword).
int coapiSetAswAscii(int first, const char* asw);
// The same by identifier: 1140 step 1 no keyword (nothing cleared when first
// is 0), step 2 the bit not set (argument the identifier).
int coapiSetAswBinary(int first, int asw_id);
// Checks a keyword of kind 0 ASW (at most 15 characters, upper case), 1 FSW
// (25, upper case), 2 PSW (25, lower case or digits; leading white space
// removed) or 3 ECU name (20, upper case, not looked up) and cuts the text in
// place at its first white space. Kinds 0 to 2 must be in their keyword table.
// 0, or (reported): 1000 step 1 empty, step 2 kind above 3; the kind's code
// (1140, 1141, 1142, 1143) step 3 too long or a wrong character; 1140 step 4,
// 1141 step 5, 1142 step 6 not in the table (argument the cut text).
int coapiValidateSwStr(std::string* keyword, int kind);
// Checks that an identifier of kind 0 to 2 has a keyword. 0, or (reported):
// 1000 step 4 another kind, 1140 step 1, 1141 step 2, 1142 step 3 no keyword
// (argument the identifier in decimal).
int coapiValidateSwBin(int id, int kind);
// 1 when the keyword-file read also reads the variable list (see
// coapiSetVariableListMode), else 0.
int coapiGetVariableFlag();
// Empties the names of the system data set so far. 0.
int coapiClearSystemDataKeys();
// Loads the ASW bits from a list file (one keyword a line) below WORKING_DIR.
// 0, or 1000 (reported): step 1 empty name, step 2 not resolved (argument the
// name), step 3 not read (argument the path).
int coapiReadAsw(const char* file);

// --- Versions, application name, process id, error list ----------------------------

// The joined version text: "COAPI-Lib Version V3.11.00" and, each after a ",",
// the versions of CDH, CDHKF, REC, LIPABASE, CDHLMAIN, CODBS and VERPLATZ.
void coapiGetAllLibVers(std::string* text);

// The version number text of the coding API core, "3.11.00".
const char* coapiGetVersion();

// Sets the application name (its first 12 characters) and the script parameter
// "APPLIKATION" to it. 0; 1000 (reported, step 1) for a null or empty name.
int coapiSetApplicationName(const char* name);

// The application name; "--" until it is set.
std::string coapiGetApplicationName();

// The process id given by the multi-process initialisation (1 to 99), 0 until
// set. It is kept across the library's end.
int coapiProcessId();
// Stores the process id; the caller has checked the range 1 to 99. Above 1,
// paths under "WORKING_DIR" carry it in two digits (coapiGetAbsPathInfo).
void coapiSetProcessId(int id);

// Empties the error list with separator code 0. 0.
int coapiCEMResetErrorList();
// The number of entries of the error list.
int coapiCEMGetErrorCount();
// Copies the entry's fields (texts cut to 199 characters); every out-parameter
// may be null. The entry's code, or -1 (texts empty) when i is out of range.
int coapiCEMGetError(int i, int* code, int* level, std::string* module, std::string* function, int* step,
                     std::string* text1, std::string* text2, std::string* text3);
// The entry's formatted message; empty when i is out of range.
std::string coapiCEMGetErrorText(int i);
// The first matching interpretation of the error list (see cemfci.h). 0.
int coapiCEMInterpretErrorHistory(int* code, std::string* text, std::string* module, std::string* function,
                                  int* new_history, int* found);
// Puts the error log into the directory (trailing backslashes trimmed, one
// appended), keeping its name. 0.
int coapiCEMSetErrorFilePath(const char* dir);
// Deletes the error log file. 0.
int coapiCEMDelErrorFile();

// --- Coding indices read from the ECUs, the vehicle number read from the vehicle --

// Reads the coding index of ECU sg with the job "CODIERINDEX_LESEN" of its
// coding script: mode 1 takes the script (and description) of its SGET entry
// (the SGET list must be read), any other mode those of the series' ECU family
// file. The script parameters are deleted and CODIERINDEX, HARDWARE_NR,
// SOFTWARE_NR, VERSIONS_NR set to "" before the run and read into the four
// outputs (cleared first; each may be null) after it. 0; 2020 when the ECU does
// not answer (only the runner's report); else reported: 1000 step 1 sg empty,
// 2 series (argument br), 3 no SGET entry (argument sg), 4 not in the family
// file ("series: sg"); the handler's code when the SGET entry names no script
// (its own report); the job's code r at step 5 ("CODIERINDEX_LESEN: cabd");
// 1000 step 6 (argument sg) when neither a coding index, nor both hardware
// and software number, nor a version number came back.
int coapiReadCodierIndexFromSg(const char* br, const char* sg, std::string* codier_index,
                               std::string* hardware_nr, std::string* software_nr, std::string* versions_nr,
                               int mode);
// The VM-mode variant: the ECU's VM identification program (its SGET VM file
// name with "I" first and extension "000", in QXX_PFAD_TAB) is copied to
// "ITMP.VM" in the current directory ("ITMP<id>.VM" for a cooperating
// process, so that processes sharing the directory keep their own copy) and
// the ECU's VM name is taken from the series configuration. There is no VM
// identification read here, so the outputs stay empty and the call ends with
// 1000 step 6, whose argument says so. Before that (reported): 1000 step 1 sg
// empty, step 2 series, step 3 no VM program name (argument
// "CDHGetVmZcsProgName"), step 4 the program not placed or not copied
// (argument its name or path); the VM name's code at step 5.
int coapiReadCodierIndexFromSgVm(const char* br, const char* sg, std::string* codier_index,
                                 std::string* hardware_nr, std::string* software_nr,
                                 std::string* versions_nr);
// Scans every ECU of the series' family file (mode 0) into the scan lists
// (emptied first); an ECU that does not answer (2020) is passed over and the
// error list emptied with separator 16, so it leaves no entry. *count the ECUs
// kept. 0, or (reported): 1000 step 1 series (argument br), step 2 family file
// not read; another failure r of an ECU at step 4 (argument the ECU).
int coapiScanAllSgFromBr(const char* br, int* count);
// Sets the ZCS key with its ASWs and scans every ECU of the SGET list (mode 1)
// into the scan lists (emptied first). *count the ECUs kept. 0, or (reported):
// 1080 step 1 the key; 1000 step 2 no current series, step 3 SGET list not
// read; the failure r of an ECU (2020 too) at step 4 (argument the ECU).
int coapiScanAllSgFromZcs(const char* gm, const char* sa, const char* vn, int* count);
// The next ECU and coding index of the scan lists (first 1 restarts); empty at
// the end. 0.
int coapiGetAllSgFromScan(int first, std::string* sg, std::string* codier_index);

// Reads the vehicle identification number from ECU sg with the job
// "FGNR_LESEN" and makes it current (coapiSetFgNr: 18 characters checked, 7
// or 17 completed). The ECU's script and description come from its SGET entry
// once the vehicle's coding switches are known: from the first programmed ZCS
// that an ECU taking the ZCS answers (all-"F" keys and failing reads pass),
// else from the first order an order-holding ECU answers and that is valid;
// the SGVT file extends them for sg (the CI-read mark cleared before and
// after). Without switches, or when sg is not in the SGET list, the family
// file gives them (warning 1000 step 9, argument sg). *fg_nr (cleared first)
// is the stored number. 0, or (reported): 1000 step 1 sg empty, 2 series, 3
// family file (argument the coding series), 4/5 a walk of the ZCS / order
// ECUs, 6 ASWs of the ZCS, 7 the order not set again, 8 ASWs of the order, 10
// not in the family file ("series: sg"); the job's code at step 12
// ("FGNR_LESEN: cabd"); 1000 step 13 FAHRGESTELL_NR missing; 1085 step 14
// another length (argument the number); coapiSetFgNr's code.
int coapiReadFgNr(std::string* fg_nr, const char* br, const char* sg);

// --- Function and parameter values (FSW/PSW) ------------------------------------------
//
// The FSW/PSW list of the coding data (coding/cdh/sw_array.h): per FSW 0 (not
// in the list), 0xFFFF (in the list without a PSW), 0xFFFE (several PSWs, in
// the multi-value list) or the PSW. The list text form (traces, list files,
// FSW_PSW.MAN): an FSW keyword at the first character of its line, each of
// its PSWs on a line of its own that begins with white space (the traces
// write a tab); ";" and "/" begin comments. Failures are reported (module
// COAPI, level 2) and returned.

// Fills the list from the series' CVT file for the current ASW bits (the
// evaluation widened for coapiFswPswModifiedByAsw); with the FSW/PSW trace on
// the list is traced anew and that result returned. 1000: step 1 the series
// check (argument br), step 2 the CVT evaluation.
int coapiGetFswPswFromAsw(const char* br);
int coapiFswPswModifiedByAsw(const char* br);
// Makes the CBD current and fills the list with every PSW it offers for each
// FSW (option flags: bit 0 manufacturer groups too); traced with all PSWs when
// the trace is on. 1000 step 1 empty name; 1043 step 2 (argument the name).
int coapiGetFswMultiplePswFromCbd(const char* cbd_file, int flags);

// Sets an FSW to a PSW by keywords (first non-zero: the list and its
// multi-value pairs cleared before any check). 1000 step 1 empty FSW, step 2
// empty PSW; 1141 step 3 / 1142 step 4 a keyword of the wrong form, 1141 step
// 5 / 1142 step 6 unknown (argument the keyword); 1000 step 7 not stored
// ("fsw, psw").
int coapiSetFswPswAscii(int first, const char* fsw, const char* psw);
// The same by identifiers; PSW 0 removes the FSW. 1141 step 1 FSW without
// keyword, 1142 step 2 PSW without keyword, 1000 step 3 not stored ("%d, %d").
int coapiSetFswPswBinary(int first, int fsw, int psw);
// Walk the list from a cursor the three share (first non-zero: from FSW 0);
// the outputs are emptied first and stay empty at the end (result 0). Ascii:
// the keywords, the PSW empty for an FSW without PSW; 1141 step 2 no FSW
// keyword, 1142 step 3 no PSW keyword or several PSWs (the cursor then stays,
// so every further call fails alike). Single: FSWs with several PSWs are
// passed over (reported as coapiGetFswPswAscii). Binary: the identifiers, PSW
// 0 for an FSW without PSW, 0xFFFE for several.
int coapiGetFswPswAscii(int first, std::string* fsw, std::string* psw);
int coapiGetFswSinglePswAscii(int first, std::string* fsw, std::string* psw);
int coapiGetFswPswBinary(int first, int* fsw, int* psw);

// Writes the list in its text form to file (empty: the FswPswTraceFile
// setting) below WORKING_DIR, created anew or appended to an existing file;
// FSWs without PSW are left out. The single form fails on an FSW with several
// PSWs after its FSW line; the multiple form writes all of them in their
// stored order. 1000 step 1/2 (default / given name not resolved), 1021 step
// 3 (not opened), 1142 step 4, 1141 step 5, 1142 step 6 (single form; multiple
// form: 6 for one of several PSWs, 7 for a single one) a keyword missing; the
// lines written so far stay. The argument is the path.
int coapiTraceFswPsw(const char* file, int new_file);
int coapiTraceFswMultiplePsw(const char* file, int new_file);

// How coapiWriteFswPswFile writes the list: the reporting module and function,
// all PSWs of an FSW with several (else such an FSW fails after its line), and
// a PSW keyword beginning with "xxxxx" (a placeholder of the keyword table)
// written as "unknown".
struct CoapiFswPswForm {
    const char* module;
    const char* function;
    bool several;
    bool unknown;
};
// Opens path (anew with create, else appended to an existing file) and writes
// the list; the errors from step 3 on of coapiTraceFswPsw, reported as form
// says.
int coapiWriteFswPswFile(const std::string& path, int create, const CoapiFswPswForm& form);

// Replaces the list with a list file below WORKING_DIR: the first PSW of each
// FSW, or all of them. 1000: step 1 empty name, step 2 not resolved (argument
// the name), step 3 not read (argument the path).
int coapiReadFswPsw(const char* file);
int coapiReadFswMultiplePsw(const char* file);

// Applies the manual change file FSW_PSW.MAN of WORKING_DIR to the list: each
// FSW line's PSW lines set its PSW (the last one decides); comment and empty
// lines inside a block are passed over; a line of more than 79 characters is
// read from its head, its tail dropped. The list is never cleared; a pair
// that cannot be stored is reported by coapiSetFswPswAscii and the reading
// goes on. 1000 step 1 not resolved, 1020 step 2 not opened (argument the
// path), 1141 step 3 a bad FSW line, 1142 step 4 a bad PSW line (argument the
// line); the pairs set before stay.
int coapiChangeFswPsw();
// Removes the FSWs named by the filter file of setting FswFilter: "NONE"
// nothing, "ASCII" FSWASC.FIL (FSW keywords), "BINARY" FSWBIN.FIL (decimal
// identifiers 0 to 11699); the first word of each line (upper-cased; lines of
// at most 79 characters, ";", "/" and white space begin lines passed over). A
// missing file filters nothing. 1000 step 1 another setting, step 2 not
// resolved; 1141 step 3 a word that names no FSW (argument the word); the
// first failing removal's code.
int coapiFilterFswPsw();

// Appends a CBD name (with extension) to the CBD list (first 1: emptied
// first). 1000 step 1 empty, step 2 no "." in the first 32 characters.
int coapiSetSgProFsw(int first, const char* cbd_file);
// Finds the CBDs of the CBD list for which the list yields net data, with only
// the list's FSWs selected; the list is saved before and restored after.
// *count the CBDs found. 1043 step 1 empty CBD list, 1000 step 2 the list not
// walked, 1043 step 3 a mask not built, 1000 step 4 no piece taken (argument
// the CBD name); the handler's code when the save, selection or restore fails.
int coapiReadSgProFsw(int* count);
// The next CBD found (first 1 restarts); empty at the end. 0.
int coapiGetSgProFsw(int first, std::string* cbd_file);
// The series' kind of coding from the "A" line of its ECU family file (the
// last one read): "ZST" (also for none) or "AT". 1000 step 1 (argument the
// word) for another word; *kind is then not written.
int coapiGetKindOfCoding(std::string* kind);
// Not available: -1 (1000 step 1 empty part number, step 2 flag 0).
int coapiGetFswPswListBySachnummer(const char* part_number, int flag);
// Not available: -1 (1000 step 1 a series of more than 4 characters).
int coapiGetPswSchnittmenge(const char* br);

// --- Net coding data ----------------------------------------------------------------------
//
// The net-data table of the coding data (coding/cdh/cdhdata.h). Its list file
// (text, CR LF, upper-case hexadecimal, at most 16 data bytes a line): a block
// line "B aaaaaaaa,nnnn" followed by ",bytes" per unit, a masked line "M
// aaaaaaaa,0001,mask,bytes" with the mask in 2, 4 or 8 digits; addresses in
// units.

// Makes the CBD current and builds the net data of the list from it; with the
// net-data trace on it is traced anew and that result returned. 1000 step 1
// empty name, 1043 step 2.
int coapiGetNettoDataFromCbd(const char* cbd_file);
// Replaces the net data with a list file in the directory that key names in
// section Pfadangaben. 1000: step 1 empty name, step 2 not resolved (argument
// the name), step 3 not read (argument the path).
int coapiReadNettoData(const char* file, const char* key);
// Reads the net data out of the ECU whose SGET entry uses the CBD
// ("SGNAME.CBD") in br, or in every series of the series list when br is
// empty: the CBD's mask built, the error list emptied (code 15), the job
// CODIERDATEN_LESEN of the ECU's coding script run; traced with the trace on.
// 1000: step 1 empty name, step 3 no "." in its first 32 characters (argument
// the cut name), step 4 not found, step 6 no coding script, step 8 no mask;
// the script's code at step 9 (argument the script name).
int coapiReadNettoDataFromSg(const char* cbd_file, const char* br);
// Reads a list file (empty: the NettoDatenTraceFile setting) below
// WORKING_DIR and derives the list from it through the CBD. 1000: step 1
// empty CBD name, step 2/3 default/given name not resolved, step 4 not read
// (argument the name), step 5 not derived.
int coapiGetFswPswFromNettoData(const char* cbd_file, const char* file);
// Reads the net data out of the ECU of the CBD (coapiReadNettoDataFromSg in
// the current series) and derives the list; traced with all PSWs with the
// trace on. 1003 step 1 empty name, step 2 no "." in its first 32 characters
// (nothing addressed); 1000 step 3 series check, step 4 not read, step 5 not
// derived.
int coapiReadSgGetFswPsw(const char* cbd_file, const char* br);
// Writes the net data as a list file (empty: the NettoDatenTraceFile setting)
// below WORKING_DIR, created anew or appended. 1000 step 1 no piece taken,
// step 2 no net data (nothing written; also after coapiDeleteNettoData), step
// 3/4 default/given name not resolved; 1021 step 5 not opened; 1000 step 6 a
// piece not taken, step 7 a masked piece of more than one unit (the lines so
// far stay).
int coapiTraceNettoData(const char* file, int new_file);
// Empties the net data. 0.
int coapiDeleteNettoData();

// --- ECU coding and ZCS change -----------------------------------------------------------
//
// An ECU is coded by a job of its coding script (the job runner of coapi2.h):
// "SG_CODIEREN" builds the net data from the current CBD and FSW/PSW list and
// writes them, "NETTODATEN_CODIEREN" writes the net data as they stand. The
// entry points climb the derivation chain: FSW/PSW list, ASW set, ZCS, and net
// data built or read before. Failures are reported (module COAPI, level 2) and
// returned; what a step changed before a failure stays changed.

// Codes ECU sg of the current series' SGET list (read before) with the current
// FSW/PSW list: sg made the current ECU, its coding script run with the job
// SG_CODIEREN (script parameters deleted first), refused for an ECU the SGVT
// file marks disabled. 1000: step 1 sg empty, step 2 series check, step 3 sg
// not in the SGET list, step 4 sg not made current (argument sg); the
// handler's code, without an entry of its own, when the ECU has no coding
// script; the job's code (1170 for a disabled ECU, 2020 for a silent one) at
// step 5 ("SG_CODIEREN: <script>").
int coapiCodeSgByFswPswList(const char* sg);
// Derives the FSW/PSW list from the ASW set (coapiGetFswPswFromAsw), then
// codes sg (coapiCodeSgByFswPswList). 1000: step 1 sg empty, step 2 series
// check (argument br), step 3 the list not derived, step 4 not coded
// (argument sg).
int coapiCodeSgByAswList(const char* sg, const char* br);
// Sets the ZCS key with its ASWs (coapiGetAswFromZcs), adds the ASWs the SGVT
// file selects for sg (coapiGetAswFromSgvt), reads the SGET list of the
// current series and codes sg from the ASW set (coapiCodeSgByAswList). 1000
// step 1 sg empty; 1080 step 2 the key; 1171 step 22 the SGVT step; 1000 step
// 3 series check, step 4 SGET list not read; 1080 step 5 not coded.
int coapiCodeSgByZcs(const char* gm, const char* sa, const char* vn, const char* sg);
// Writes the current net data (built or read before) into the ECU whose SGET
// entry uses the CBD ("SGNAME.CBD") in br, or in every series of the series
// list when br is empty: its description made current, its coding script run
// with the job NETTODATEN_CODIEREN (script parameters deleted first). 1000:
// step 1 empty name, step 3 ECU not found, step 4 no script or description
// (argument the name); the job's code at step 6 ("NETTODATEN_CODIEREN:
// <script>"), except 2020 (the ECU does not answer), returned without an
// entry of its own.
int coapiCodeSgByNettoData(const char* cbd_file, const char* br);
// The same job with the script and description named: 1000 step 1 (argument
// the script name) when one is empty; the job's report at step 2.
int coapiCodeSgByNettoDataDirect(const char* cabd_file, const char* sgbd_file);

// Converts the ZCS key through the series' ZUT file for the identification
// that ECU sg reports: *changed 0; the key (GM, SA, VN with check
// characters) made current (coapiSetZcs); the ECU's coding index, hardware,
// software and version number read (coapiReadCodierIndexFromSg through its
// SGET entry, so the SGET list must be read); the identification chosen:
// hardware and software number (kind 2), else the version number (kind 3),
// else the coding index (kind 1), each a text of 1 to 4 hexadecimal digits.
// When the conversion changed the key, *changed is 1 and gm, sa, vn receive
// the converted parts with their check characters; otherwise they stay as
// given. 0, or (reported): 1080 step 1 a part empty (or null), 1143 step 2 sg
// empty, 1080 step 3 the key refused, 1000 step 4 series check; the read's
// code (2020 too) at step 5 (argument sg); 1000 step 6 no identification
// (argument sg) or a number that is not 1 to 4 hexadecimal digits (argument
// the text); 2040 step 7 no ZUT entry applies, 1000 step 7 the ZUT file failed
// (argument sg).
int coapiChangeZcs(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed);
// The same with the identification read in its VM form
// (coapiReadCodierIndexFromSgVm), whose refusal ends it at step 5.
int coapiChangeZcsVm(std::string* gm, std::string* sa, std::string* vn, const char* sg, int* changed);

// The CabdFormat setting of section Setup as coapiReadIniFile2 read it ("" before).
const std::string& coapiGetCabdFormat();

// --- Comparison files ------------------------------------------------------------------------
//
// Two files of coding data of one kind compared into a difference file (CR LF
// text, created anew): the first file's side at column 1, the second's at
// column 21 (ASW) or 41. It starts with a header: the first file's path
// (upper case, at most 259 characters), a line with the second file's path at
// the right column (the line at most 258 characters), an empty line. Input
// lines are read with at most 79 characters; a line beginning with ";", "/"
// or white space (an empty line too) is passed over. All names are resolved
// below WORKING_DIR; an empty difference file name stands for its setting of
// section DiffDateien (ASW.DIF, FSWMPSW.DIF, NETTODAT.DIF). Common failures
// (reported, module COAPI): 1000 step 1 a file name empty, step 2 / step 3
// the first / second name not resolved (argument the name), step 4 / step 5
// the default / given difference file name not resolved. Every failure closes
// the files opened.

// ASW list files (one keyword a line, checked as coapiValidateSwStr kind 0):
// a keyword only in the first file is written at column 1 when it is met (so
// a keyword the first file holds twice is written for its second
// occurrence), those only in the second file at column 21, in file order.
// 1020 step 6 second file not opened, 1140 step 7 a bad line of it, 1020 step
// 8 first file not opened, 1021 step 9 difference file not created (argument
// the path), 1140 step 10 a bad line of the first file (the lines written so
// far stay).
int coapiCompareAsw(const char* first, const char* second, const char* diff);
// FSW/PSW list files with several PSWs per FSW (the grammar of FSW_PSW.MAN):
// an FSW counts as equal when both files share one of its PSWs; for every
// other FSW of both files: a line with the FSW at columns 1 and 41, then per
// couple of PSWs a line of both (tab, PSW, blanks to column 41, tab, PSW),
// then the PSWs left of one side (tab and PSW on the left; 40 blanks, tab and
// PSW on the right). An FSW of one file only is not written. 1020 step 6 /
// step 9 first / second file not opened (argument the path); 1141 step 7 /
// step 10 a bad FSW line, 1142 step 8 / step 11 a bad PSW line (argument the
// line); 1021 step 14 difference file not created.
int coapiCompareFswMultiPsw(const char* first, const char* second, const char* diff);
// Net-data list files ("B" and "M" lines as coapiTraceNettoData writes them,
// any letter case): every unit an entry with key address x unit size, mask
// and value, as "%08lX,mask,value" with 2, 4 or 8 digits for the unit size
// of the first file's last line; entries that differ written side by side,
// those of one file in its column, both files in ascending key order. 1020
// step 6 / step 7 first / second file not opened, 1021 step 8 difference file
// not created (argument the path); a bad line ends the reading, the
// difference file then holds the header (argument the line): 1040 step 9 /
// step 12 not an "M" or "B" line; 1000 step 10 a unit size of the first file
// (the characters behind the last comma / 2) not 1, 2 or 4, step 13 a unit
// size of the second file other than the first file's; 1000 step 11 / step
// 14 an address, count or value that is not hexadecimal, an "M" line whose
// count is not 1 or without mask or value, a "B" line with fewer values than
// its count.
int coapiCompareNettoData(const char* first, const char* second, const char* diff);
