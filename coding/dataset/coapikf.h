// Data-set ("Kennfeld") programming: its start and end, alone or as one of up
// to 99 cooperating processes, its one module state (data mode, data
// directories, defaults of the programming orders, the KF configuration file,
// the programming-data feed) and the conversion of the programming tables.
//
// The programming tables come as ASCII files in the ECU data subdirectory
// "gdaten\" of the KF data directory; in data mode 1 coapiKfInit converts each,
// by its rule file in the "format" directory beside the data directory
// (KF data directory + "..\format\"), into a self-describing record file in the
// conversion directory (konv dir: KF data directory + "konv.tmp\"), which it
// empties first. In data mode 2 the converted tables lie ready in KF data
// directory + "konv\" and nothing is converted. The directories themselves are
// kept in coding/base kfdirs.h, where the coding API's search-path move reaches
// them.
//
// Use: coapiInit, then coapiKfInit (or coapiKfInitMultiProcess), the data-set
// functions, coapiKfEnd, coapiEnd.
//
// Every failure is reported to the error manager (module "COAPIKF", level 2
// unless stated, the function's name, the step of the failing check) and its
// code returned. Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "coding/dataset/impexpkf.h"

// Bit of the data mode that makes coapiKfInit tolerant: a missing KF
// configuration file, failed table conversions and an unopenable converted
// configuration file are passed over.
constexpr int16_t kKfTolerant = 0x40;

// --- Life cycle ----------------------------------------------------------------

// Starts data-set programming in data mode 1 or 2 (optionally | kKfTolerant):
// the error log deleted, the coding data reset (1000 step 29) and the script
// host started (1000 step 30); section "Pfadangaben" of coapi.ini gives the KF
// work and data directories while they are empty, section "Kennfeldprog" the
// defaults of the programming orders (a value breaking its length rule: 1003
// with the key's step 1 to 12 and the value). Another data mode: 1003 without
// a report. The konv dir is handed to the table readers (1003 step 13); in mode
// 1 it is emptied (DeleteAllTempKonvFiles's code) and the newest
// "kfconf??.da2" of gdaten found (none: 1040 step 14 and 14 returned, tolerant:
// "KFCONF00.DA2"), converted, and its record "VER" checked: unreadable 1040
// step 18, KFNAME without version 1022 step 16 (15 returned), of another
// version 1040 step 17 (16 returned), not openable 1040 step 19. Then the
// tables HWNR.DA2 (1020 step 20 / 1040 step 21), NPV.DAT (22 / 23), SgIdA.as2
// to SgIdE.as2 (missing ones skipped; 1040 step 24), "info." + language (1020
// step 25 for German; another language missing: 1020 step 31 recorded and
// info.ger taken with the info-language flag cleared, 32 / 33; other failure
// 1040 step 26) and historie.bsu (missing: warning 1020 step 27; 1040 step 28)
// are converted. Last the preferred ECU name is emptied, the programming-data
// callback registered and section "Setup" read (CabdFormat, BsuActive, Timer).
// In mode 1 the emptying and the conversions run under the installation's
// lock (WdpInstallationLock, as the refresh; another run holds it to the
// bound: 1024 step 0; not taken otherwise: 1022 step 0): every
// run of one process id converts into the same konv dir through the same
// scratch file, and two starts at once run their conversions one after the
// other. They hold the expansion file as well (KonvDirHold): while another run
// of the process id programs from a data set copied into the konv dir, the
// start is refused with 1024 step 0 naming the expansion file. 0 on success.
int coapiKfInit(int16_t data_mode);

// coapiKfInit for one of up to 99 cooperating processes: the application owns
// the diagnostic runtime from now on; process id outside 1..99: 1000 step 1.
// The error log, script error and start-up error files are named after the id;
// from id 2 on (once until coapiKfEnd) the expansion file, the replacement-list
// file, the work directory ("..\work02") and the conversion temp directory
// ("konv.tmp02\") carry the id in two digits, the directories made when
// missing. A failed coapiKfInit gives 3017 step 2. Then the runtime library is
// loaded by name and its "_enableServer@4" export called with 0 (library not
// loadable: 3016 step 3), and with do_api_init the runtime started (refused:
// 3018 step 4). 0 on success.
//
// A process id names a set of work files, no more: runs with different ids
// share none of them; runs with one id (two programs started as process 1)
// share them all, and each file is held for the whole of its use (the
// conversions by the installation's lock, the expansion by kfHoldExpansion).
int coapiKfInitMultiProcess(int16_t data_mode, int16_t process_id, int do_api_init);

// Ends data-set programming: the KF-initialised flag and the KF process id
// cleared, the expansion, replacement-list and temp data file names, the work
// directory and the conversion temp directory name back to their defaults, the
// coding data's buffers freed and the error list emptied (separator 19). The
// data mode, the directories placed below the search path, the KF data and
// work directories and the configuration file name stay. 0.
int coapiKfEnd();

// --- Files and directories ----------------------------------------------------

// *path = konv dir + KF configuration file name / + "historie.bsu". 0, or 1003
// step 2 for a data mode other than 1 or 2 (*path empty).
int getConfFile(std::string* path);
int getBsuFile(std::string* path);

// Places a work file: *name empty takes the configured temp data file name
// (empty too: 1003 step 1); a name longer than 32 characters gives 1003
// without a report. The result replaces *name (it points into a module buffer
// valid until the next call): the name itself in direct-file mode or in the
// record layer's search-path mode, else KF work directory + name; outside
// direct-file mode the replacement-list files are placed in the work directory
// (datSetTmpFileNames; failure 1003 step 2) and held for the run
// (kfHoldListFiles, step 3). A null name pointer: 1003 step 1; a null *name
// counts as empty.
int getTempFile(const char** name);

// The replacement list and the trim values beside it in the KF work directory
// are the process id's work files, written by one call and read by later ones:
// the run that first places them holds them (the lock of KF work directory +
// the id's list name datGetTmpFileName() + ".lock") until coapiKfEnd. A second
// run of the same process id meanwhile is refused before it writes anything:
// 1024 step under function, the list's name (the lock file cannot be made:
// 1021). Holding them again while held: 0.
int kfHoldListFiles(const char* function, int step);

// *path = the converted info file of language: konv dir + "info." + language.
// A language other than "ger" (without regard to case) gives the German file
// when the data-set start found no info file of the coding library's language
// (kfGetInfoLanguage 0); a null language counts as "ger". 0, or 1003 step 1
// "Falscher Modus" for a data mode other than 1 or 2 (*path empty).
int getInfoFile(const char* language, std::string* path);

// The konv dir in a module buffer, or null after reporting 1003 step 1 for a
// data mode other than 1 or 2.
const char* localKfGetKonvDir();

// Normalises an ECU member: an empty text takes the current member (none: 1003
// step 2); a member longer than 32 characters is refused with 1003 step 3; the
// member is upper-cased into a module buffer and *member points to it (valid
// until the next call). A null member pointer: 0, nothing done.
int checkAndReplaceSgMember(const char** member);

// Sets the current ECU member: the member normalised by checkAndReplaceSgMember
// (empty or null: the current one; none: 1003 step 2; over 32 characters: 1003
// step 3, nothing changed). Its status.
int coapiKfSetSgMember(const char* member);

// The KF data directory.
void getKfDataDir(std::string* dir);

// The single-directory flag: data mode 2 keeps its converted tables directly in
// the KF data directory.
void coapiKfSetSingleDirMode(int flag);
int coapiKfGetSingleDirMode();

// The preferred ECU name among several hardware-number matches (moddat1.h).
void kfSetPrefSgName(const char* name);
void kfGetPrefSgName(std::string* name);

// The BSU-active flag ([Setup] BsuActive).
void setBsuActive(int flag);
int getBsuActive();

// Replaces the coding library's application name unless name is empty;
// kfGetApplicationName gives it, or "UNKNOWN" while it is empty.
void kfSetApplicationName(const char* name);
void kfGetApplicationName(std::string* name);

// Sets the record layer's search-path mode: 1 for mode 1, else 0.
void kfSetCodPathMode(int mode);

// The coding scripts' text parameters (coding/base cdhpar.h). Set: 0, or 1002
// step 1 when not stored; get: 0, or 1000 step 1 for a name not set (*value
// empty); both reported as module "COAPIPAR". Delete all keeps "APPLIKATION"; 0.
int coapiKfSetCabdPar(const char* name, const char* value);
int coapiKfGetCabdPar(const char* name, std::string* value);
int coapiKfDeleteAllCabdPar();

// The state the other data-set functions read.
const std::string& kfGetConfFileName();  // KF configuration file name
void kfSetConfFileName(const std::string& name);
const std::string& kfGetConfVersion();      // its version, two characters
const std::string& kfGetSgFamTabName();     // [Kennfeldprog] SG_FAM_TAB_NAME
const std::string& kfGetTempDatFileName();  // [Kennfeldprog] TEMP_DAT_FILE_DEFAULT_NAME
int kfGetInfoLanguage();                    // 0 after the fallback to info.ger
int16_t kfGetProcessId();                   // 0 = single process
// The defaults of the programming orders, by key of section "Kennfeldprog":
// "SERIENNUMMER", "KUNDENNUMMER", "KM", "ZBNUMMER", "SWNUMMER", "TYPNUMMER",
// "AEINDEX"; empty for another key.
std::string kfGetOrderDefault(const char* key);

// --- Programming-data feed ----------------------------------------------------

// The application's progress callback: the percentage of the expansion file
// handed out so far. Null: none.
using KfProgressCallback = void (*)(int16_t percent);
void coapiKfSetProgressCallback(KfProgressCallback callback);

// Hands the programming script the next portion (at most max bytes) of the
// expansion file: opens it on the first call (1022 step 1), *length the bytes
// given (0 at the end, when the file is closed again: 1022 step 3 when that
// fails), *address the portion's load address (offset + segment x 16 + linear
// x 65536). A reader failure closes the file: 1000 step 2. The percentage
// handed out goes to the progress callback whenever it changes.
int coapiKfGetProgData(uint32_t* address, uint8_t* data, uint16_t max, uint16_t* length);
// The callback coapiKfInit registers with the coding-data handler.
int kfGetProgDataCallback(uint32_t* address, uint8_t* data, uint16_t max, uint16_t* length);

// --- Programming an ECU from a data-set file ------------------------------------
//
// The flashing order of a caller: coapiKfInit (data mode 65), datSetDirectFileMode
// (0), coapiKfSetProgressCallback, coapiFlashProgSg, coapiKfEnd, and at the end
// datSetDirectFileMode (1).

// Programs an ECU from the data-set file `file` of KF data directory +
// "develop\": the CABD text parameter "AIF_NUMMER" set to "0", the ECU AIF
// address for the expansion set to 0x0000:BE1E, the file converted
// (MakeBinFromDsFile; its code returned unchanged) and expanded into the
// expansion file (1000 step 2, the binary file's path; in data mode 1 the
// binary copy is deleted either way); the word parameters "PROG_WITH_AIF" (0)
// and "BSUTIME" (the data set's BSU time) and the SGBD name set, and the job
// "SG_PROGRAMMIEREN" of the coding script `script` run (coapiRunCabd, the
// parameters kept). The script pulls the data through coapiKfGetProgData. A
// failure of the parameters or the script is reported with its own code, step 3,
// and returned. The programming-data feed is closed whatever the outcome, so the
// next run starts at the beginning of its own expansion. 0 on success.
int coapiFlashProgSg(const char* file, const char* script, const char* sgbd);
//
// Before the script runs, the expansion is read through once as the script
// will pull it (kfCheckExpansion), so that no programming starts on data it
// could not pull whole; a refusal there is 1000 step 2 as for the expansion.
// A caller that must change the ECU before it is programmed (a boot mode, an
// erase) splits the call in two: kfFlashPrepare converts, expands and checks
// the data set (steps up to the expansion; its codes as above) without a job
// on the ECU, then, after the caller's own jobs, kfFlashProgramPrepared sets
// the parameters and runs the script on that expansion (step 3 failures as
// above) and closes the feed. After a failing kfFlashPrepare the ECU has not
// been addressed.
int kfFlashPrepare(const char* file);
int kfFlashProgramPrepared(const char* file, const char* script, const char* sgbd);

// Reads the expansion file through the programming-data reader from its
// beginning to its end without handing data out or reporting progress, and
// closes the reader: 0, or the reader's negative status (reported by the
// reader). Programming runs it before the first job on the ECU.
int16_t kfCheckExpansion();

// Converts a data set for programming. Data mode 1: KF data directory +
// subdir + *file is converted (DsFileToBin) into konv dir + *file, which becomes
// *file, and *group becomes "-" (failure: 1040 step 1, the source path). Data
// mode 2: *file becomes konv dir + *file and a group other than "-" konv dir +
// group (the binary file is a member of that group). Another data mode: 1003
// step 2.
// The expansion is held for the run first (kfHoldExpansion; its code).
int MakeBinFromDsFile(const char* subdir, std::string* group, std::string* file);

// The expansion file of the process id, and the data sets' copies in its konv
// dir, are one run's at a time: a run holds them (the lock of the expansion
// file's name + ".lock") from the data set's conversion until the feed is
// closed after the programming (kfCloseProgDataFeed), the end of a call that
// only expands, or coapiKfEnd. A second run of the same process id meanwhile
// is refused: 1024 step 0 under function, the expansion file's name (the lock
// file cannot be made: 1021 step 0). Holding it again while held: 0.
int kfHoldExpansion(const char* function);
void kfReleaseExpansion();

// The expansion file held for a step that empties and fills the konv dir again
// (a start in data mode 1, the refresh), since a programming run of the
// process id keeps its data set's copy there under that hold: Take holds it
// unless the run does already (kfHoldExpansion's code: 1024 while another run
// programs), and the end of the step lets go of what Take took.
class KonvDirHold {
  public:
    KonvDirHold() = default;
    KonvDirHold(const KonvDirHold&) = delete;
    KonvDirHold& operator=(const KonvDirHold&) = delete;
    ~KonvDirHold();
    int Take(const char* function);

  private:
    bool taken_ = false;
};

// Reads a data set's references without programming: the SGBD name set,
// "AIF_NUMMER" = "0", the job "SG_AIF_LESEN" of the script run and its word
// parameters "AIF_ADRESSE_LOW" and "AIF_ADRESSE_HIGH" read (any failure: its
// own code, step 1); then the data set is converted and expanded at that AIF
// address as coapiFlashProgSg does. The references are then given by
// datGetReferenzProgramm and datGetReferenzDaten. 0 on success.
int coapiKfKonvertGetRef(const char* file, const char* script, const char* sgbd);

// Sets the programming mode of a data-set file for the programming script: no
// "." in the name: 1000 (step 1, the name), nothing set. Extension (after the
// last ".", any case) "0PA", "PAF", "0BA" or "BAF": word parameter "PROG_MODE" =
// 2 and text parameter "PROG_HWNR" = hwnr, or, without hwnr (null or empty) and
// extension "0PA", the up to 7 characters that begin 8 before the "." (only
// those inside the name). Another extension: "PROG_MODE" = 1. The status of the
// parameter calls.
int setProgModeFromFile(const char* file, const char* hwnr);

// Reads the identification of the transmission ECU: SGBD name "C_AGS", job
// "SG_IDENT_LESEN" of the script "A_AGS". The job's status.
int readAgsIdent();

// --- Conversion of the programming tables --------------------------------------

// Converts a table unless already converted: data mode 2 gives 0 at once; an
// existing konv dir + file name gives 0; otherwise the source (getSourceFile) is
// converted with the rule file (ascii2Konv). 0, 1020 (source missing; reported
// at level 100, not kept), 1024 (another run held the installation's lock
// to its bound; reported by ascii2Konv) or 1040 (step 1, the source path).
int checkAndKonvertFile(const char* rule_file, const char* input_file);
// The same as checkAndKonvertFile.
int konvertFile(const char* rule_file, const char* input_file);
// Converts the ASCII table at source into konv dir by the rule file of the
// format directory, under the installation's lock. 0, 1020 (source missing, no
// report), the lock's code (LockWdpInstallation: 1024 or 1022, step 0) or 1040
// step 1.
int ascii2Konv(const char* rule_file, const char* source);
// Converts a converted table back into an ASCII table in the konv dir, under
// the installation's lock. 0, the lock's code (as ascii2Konv), or 1040 step 1.
int coapiKfKonv2Ascii(const char* rule_file, const char* path);
// The source of a table: KF data directory + "gdaten\" + name; a name with a
// directory part lies in the subdirectory named like the file (its name without
// extension + "\"; a name without extension is put in front as it is).
void getSourceFile(const char* input_file, std::string* path);
// The ASCII form of a table: data mode 1 the source; data mode 2 konv dir +
// file name, converted back there from KF data directory + "konv\" + the
// source's subdirectory + file name. 0, 1003 step 1 (data mode) or the
// conversion's code.
int getAsciiFile(const char* rule_file, const char* input_file, std::string* path);
// Removes every entry of KF data directory + conversion temp directory. 0 (also
// when there is none), or 1040 step 2 with the first entry that cannot be
// removed (a subdirectory cannot).
int DeleteAllTempKonvFiles();
// Finds the KF configuration file of the highest version among
// "kfconf??.da2" of gdaten (in direct-file mode the ECU data subdirectory):
// *name, the kept version and the table readers' configuration file. 0, or 1020
// step 4 (no match), 1022 step 6/7 (a version unreadable), 1025 step 8 (no
// version of letters or digits).
int searchConfFileAa(std::string* name);
// The version of a configuration file name: the two characters before its
// first ".", lower-cased. 0, or 1040 step 1 (empty), step 2 (no "." or fewer
// than two characters before it).
int getVersionNumberAa(const char* name, std::string* version);

// --- ECU members, configuration rows and the ECU jobs of the replacement flow ----
//
// (coapikf_ecu.cpp) A member is the four-character text of moddat1.h (SGNR +
// SGADDR). The functions below report under module "COAPIKF" and their own
// names. The global PABD (coding script), SGBD (ECU description) and ECU
// address are kept until the next coapiKfSetGlobalPabdSgbdEcuAddr, also across
// coapiKfEnd; the job functions that name no script run through them.

// The member whose assembly-number table holds the number: the leading decimal
// value of number (0, none or above 4294967295: 1003 step 1). The ME lines of
// the KF configuration file are taken in file order (not openable: 1020 step 5
// "keine Konfig-Datei"; a line unreadable: 1022 step 3); each member's table
// (konv dir + ZUSBNAME; data mode 1 converts it first with "zusbau.sho") is
// read after its first VER record (a table without one: 3010 step 7, even when
// a later member would match; an unopenable table is passed over) for a ZBNR,
// or an HWNR in a record without ZBNR. The first match gives *member, *is_hwnr
// (1 for an HWNR record) and makes the member's SGBEZ the preferred ECU name.
// No match: 3000 step 8; a table record unreadable: 1022 without a report;
// another data mode: 1003 step 6. Outputs cleared first; either may be null.
int coapiKfGetSgMember(const char* number, std::string* member, int* is_hwnr);

// The configuration row of member (empty: the current member; normalised by
// checkAndReplaceSgMember, whose failure is returned): SGBEZ, CABD and CSGBD
// (each cut at its first '.'), HISNAME, ZUSBNAME (these with the konv dir in
// front), DATKENN, DATDIR and HWHNAME. Any output may be null. A member text
// that is no member: datScanSgMember's status; another data mode: getConfFile's
// 1003; the row not read: 1000 step 2.
int coapiKfReadKfConfTabD2(const char* member, std::string* sgbez, std::string* cabd, std::string* csgbd,
                           std::string* hisname, std::string* zusbname, char* datkenn, std::string* datdir,
                           std::string* hwhname);

// Stores the global PABD and SGBD (at most 32 characters each) and ECU address
// (at most 20); a null or over-long one is refused with 1003, step 1 (PABD), 2
// (SGBD) or 3 (address), and nothing is stored. An empty address ends the call
// with 0. Otherwise the SGBD name is set, the script parameter ECU_ADDRESS set
// (failure: 1000 step 4), the job SET_ECU_ADDRESS of the PABD run and the
// parameter deleted again whatever the outcome. The job's 1063 (address
// refused) returns 3023 without a report; another failure is reported with its
// code, step 5. The names stay stored when the job fails.
int coapiKfSetGlobalPabdSgbdEcuAddr(const char* pabd, const char* sgbd, const char* ecu_address);
// Copies the stored names: 0, 3022 (not reported) when either is empty, 1003
// step 1 for a null output.
int coapiKfGetGlobalPabdSgbd(std::string* pabd, std::string* sgbd);
// The global ECU address last stored.
const std::string& kfGetGlobalEcuAddr();

// The two address characters of a member text ("AB1F" gives "1F"): 2000 step 1
// null output, step 2 null member, step 3 a member text datScanSgMember refuses.
int coapiKfGetEcuAddrFromSgMember(const char* member, std::string* address);

// One-question forwards to the KF configuration table (kfconf.h) and the info
// texts in the coding library's language (kfinfo.h): their results.
int coapiKfGetNrOfPriosFromSgMember(const char* member, uint16_t* count);
int coapiKfConvertSgMemberWithAddress(const char* member, const char* address, std::string* out);
int coapiKfConvertSgMemberWithNumber(const char* member, int16_t number, std::string* out);
int coapiKfGetSgMemberFromLongName(const char* long_name, std::string* out);
int coapiKfGetTextFromInfoFile2(const char* member, std::string* text);

// The configured default assembly number ([Kennfeldprog] ZBNUMMER). 0.
int coapiKfGetDefaultZbNr(std::string* zb_number);

// The INITSTRING of the first INIT record of an assembly-number table (konv dir
// + file; data mode 1 converts it first with "zusbau.sho"), at most size - 1
// characters. Another data mode 1003 step 1; a failed conversion its code, step
// 2; not openable 1040 step 3; no INIT record 3009 step 4; INITSTRING
// unreadable or longer 1022 step 5. *text cleared first.
int coapiKfGetPS10Init(const char* file, std::string* text, size_t size);

// Converts the general data again after the data directory changed: the
// conversion temp directory emptied (its code, step 1 "Delete"), the newest KF
// configuration file found (its code, step 2) and made current, converted with
// "kfconfa2.sho" (its code, step 3), its converted VER record checked in the
// konv dir of the data mode, where the tables are read (not openable 1040
// step 7, unreadable 1022 step 6, KFNAME without version: its code, step 4,
// another version than the file name's: 1040 step 5; each "VERSION"), then
// HWNR.DA2 (its code, step 8) and NPV.DAT (step 9) converted, SgIdA.as2 to
// SgIdE.as2 as far as the data holds them (one there that fails to convert:
// its code, step 12), and "info." + language (1040 step 10) and historie.bsu
// (1040 step 11), a missing one recorded without ending the call.
// Data mode 2 converts nothing and checks the delivered configuration. 0 on
// success. Holds the installation's lock (WdpInstallationLock; held by
// another run to the bound: 1024 step 0; not taken otherwise: 1022 step 0),
// then the expansion file (KonvDirHold; another run of the process id
// programs: 1024 step 0 naming the expansion file).
// coapiKfInit installs it as the search-path move's refresh.
int coapiKfRefreshGdaten();

// Looks the error log (CEMGetErrorFileName) through for number: *first = the
// "ErrorNr:" of the first line of the last report group that the module
// COAPIKF closed with that number. Number 0: 0 without opening the log. Lines
// are read up to 255 characters (a longer line's tail dropped). 1000 without a
// report when the log does not open or holds no such group. *first is 0 then.
int coapiKfTestLastErrorNr(uint16_t number, uint16_t* first);

// Marks the diagnostic runtime's connection as owned by the application (1) or
// by the coding scripts (0). 0.
int coapiKfSetExternalApiInit(int flag);

// --- ECU jobs and number tables of the replacement flow ---------------------------

// Looks a hardware or exchange part number up in "hwnr.da2": the first match's
// member (text), exchange part number ATNR and production part number EPNR,
// or those of the first later match whose SGBEZ equals the preferred ECU name
// (without regard to case) when the first one's does not; *count the matches. A
// match on ATNR rewrites *number as that ATNR in seven digits. getConfFile's
// failure is returned; a failed lookup: 1000 step 1. Outputs (each may be null
// but number) cleared first.
int coapiKfReadHwNrTabD2(std::string* number, int16_t unused, std::string* atnr, std::string* epnr,
                         std::string* member, int16_t* count);

// The assembly-number row zb_number of member's table (member empty: the
// current member): hardware number, TYPNR, INDEX, SWNR, AM, PIN, ANZSG, each
// may be null. Normalisation, member, configuration path, row and conversion
// failures are returned as they come; the number not in the table: 3000 step 2;
// another failure: 1000 step 3. Outside direct-file mode the outputs are filled
// before the table's version (its KFNAME) is checked: unreadable 1022 step 4;
// a configuration version empty or lower than the table's: 1000 step 5
// "VERSION".
int coapiKfReadZbNrTabD2(const char* member, const char* zb_number, std::string* hwnr, std::string* typnr,
                         char* index, std::string* swnr, std::string* am, uint16_t* pin, uint16_t* anzsg);

// Reads the ECU's identification through the global PABD/SGBD (their failure:
// its code, step 1) with the job SG_IDENT_LESEN (ID_VALDRA_NR, ID_HW_NR,
// ID_DIAG_IND or else ID_DIAG_INDEX, ID_PROD_NR; failure: its code, step 3).
// A seven-digit part number that hwnr.da2 holds gives its member in *hwnr;
// otherwise the backup identification (ZIF_BACKUP, ZIF_BACKUP_VALDRA_HW;
// failure: its code, step 4) gives the part number: not seven digits 1062 step
// 5, not in the table 1062 step 6, else its member in *hwnr. Outputs (none
// null, as for the job functions below) cleared first.
int coapiKfGetHwNrFromSgD2(std::string* part_number, std::string* hwnr, std::string* diag_index,
                           std::string* prod_number);

// The ECU's hardware reference (job HW_REFERENZ through the global PABD/SGBD):
// *code the first 3 characters of HW_REF_SG_KENNUNG, *project the first 3 of
// HW_REF_PROJEKT, *version its 4th. Global names: their code, step 1; the job:
// its code, step 2; a parameter missing: its code without a report.
int coapiKfGetHwReferenzFromSgD2(std::string* code, std::string* project, std::string* version);

// The ECU's AIF (job SG_AIF_LESEN with AIF_NUMMER "0" through the global
// PABD/SGBD): vehicle number AIF_FG_NR, assembly number AIF_ZB_NR, the free
// entries AIF_ANZ_FREI and the address AIF_ADRESSE_HIGH x 65536 +
// AIF_ADRESSE_LOW. Global names: their code, step 1; any later failure: its
// code, step 2.
int coapiKfGetAifFromSgD2(int16_t unused, std::string* fg_number, std::string* zb_number,
                          uint16_t* free_count, uint32_t* address);

// U_PROG of the ECU: job U_PROG_LESEN of the given PABD in the given SGBD;
// failure: its code, step 1. *u_prog cleared first.
int coapiKfGetUProg(const char* pabd, const char* sgbd, std::string* u_prog);

// The programming status of the ECU of a hardware number: the number looked up
// (coapiKfReadHwNrTabD2; its failure returned), then job SG_STATUS_LESEN with
// the word parameter HWNR_IS_NEW = 0 through the global PABD/SGBD (their
// failure: its code, step 1) gives the word SG_STATUS (failure: its code, step
// 2). *status 0 first.
int coapiKfGetSgStatusD2(const char* number, int16_t unused, uint16_t* status);

// --- Replacement list and printouts (coapikf_ersatz.cpp) --------------------------
//
// The replacement flow's list of ECUs that may take a faulty one's place. Each
// function takes the list file's name and places it with getTempFile (empty:
// the configured name); the caller's text is not changed. Numbers read from the
// file are printed in seven digits.

// Computes the list for the ECU of hw_number (its member from coapiKfReadHwNrTabD2),
// first converting its history, assembly-number and hardware-history tables
// ("his.fix", "zusbau.sho", "hwhis.sho": a missing source 1020 step 1 / 3 / 5,
// another failure 1040 step 2 / 4 / 6, the table path), then writes it
// (datGetErsatzListeD2 with flag byte 1; failure 1000 step 7). new_zb may be
// empty. The name, member and row lookups' failures are returned as they come.
int coapiKfGetNewSgD2(const char* hw_number, const char* old_zb, const char* new_zb,
                      const char* vehicle_number, const char* list_file);

// Walks the list. first 1 reads the file again (unreadable: 1020 step 2; an
// entry unreadable 1022 step 5); first 0 in the exhausted state: 1000 step 1.
// mode 0: the next candidate (none: 1000 step 9): its assembly and hardware
// number, *count the number of candidates; after the last one the walk is
// exhausted. Another mode: index 0, 1, ... of the current candidate's
// alternatives (index 0 the candidate's own hardware number), *count n + 1,
// without moving on (empty list: 1000 step 7; past n: 1000 step 8). Each answer
// gets the exchange part number of its hardware number (not found: 1000 step
// 10). Text outputs and *count are cleared first.
int coapiKfGetNewSgListD2(int first, int16_t mode, const char* list_file, std::string* zb_number,
                          std::string* hw_number, std::string* exchange, uint16_t* count);

// 0 when the last seven characters of vehicle_number equal those of the list's
// vehicle number, 1000 (no report) when not or when either has fewer than seven.
// The file not openable: 1020 step 1; record 1 unreadable: 1022 step 2.
int coapiKfCheckFgNrTempFile(const char* vehicle_number, const char* list_file);

// The new ECU's hardware number (at most 32 characters taken) against the list:
// *zb_number the candidate's assembly number, *hw_out the candidate's hardware
// number (another when hw_number is one of its alternatives: *alternative 1),
// *member the list's member. 1020 step 1 / 1022 step 2 as above (1022 step 2
// also when the list cannot be read up to the number), 3000 step 3 when the
// list lacks the number. Outputs cleared first.
int coapiKfCheckHwNrTempFileD2(const char* hw_number, const char* list_file, std::string* zb_number,
                               std::string* hw_out, int* alternative, std::string* member);

// The list's member text / vehicle number (record 1). 1020 step 1, 1022 step 2.
int coapiKfGetSgMemberTempFile(std::string* member, const char* list_file);
int coapiKfGetFgNrTempFile(std::string* vehicle_number, const char* list_file);

// *exists 1 when the list file exists; with remove 1 an existing file is
// removed (failing: 1000 without a report; a lookup that fails: 1022 without
// a report). Empty name: the configured one
// (empty too: 1003 step 1); a name over 32 characters, or outside direct-file
// and search-path mode one that is not a plain name ("/", "\", ":", ".."):
// 1003 step 2, nothing tested. The file lies in the KF work directory, or is
// the name itself in direct-file and search-path mode. A removal in the work
// directory holds the list files for the run first (kfHoldListFiles, step 3).
int coapiKfTestDelTempFile(const char* list_file, int remove, int* exists);

// The print file: KF work directory + "~~~print.~~~", written anew in text mode
// (CR LF) by each printout. Its header line carries [Kennfeldprog] KUNDENNUMMER
// and SERIENNUMMER, the caller's character and text and today's date.

// Prints the replacement list: vehicle number, header, the faulty ECU's basic
// and programmed part numbers, each candidate's hardware and exchange part
// number ("0000000" as "-------"), and an "(old program version)" block of the
// alternatives that do not begin with "4". The print file is held with the
// list files first (kfHoldListFiles, 1024 step 1). Failures: 1040 step 1 (print file),
// getTempFile's code step 2, 1020 step 4 / 1022 step 3 (list file), the walk's
// code step 5 (candidates) or 6 (alternatives); the file keeps what was written.
int coapiKfPrintNewSgList(const char* list_file, const char* text, char character, const char* basic_part);

// Prints the label of a programmed ECU twice: first line, header, TYPNR of the
// assembly number, hardware and assembly number. The member lookup's code step
// 1, the assembly row's step 2, the list files' hold (1024) or 1040 step 3
// (print file).
int coapiKfPrintProgramLabel(int16_t unused, const char* hw_number, const char* zb_number,
                             const char* first_line, const char* text, char character);

// *exists 1 when the print file exists; with remove 1 it is removed, the list
// files held first (1024 step 1; failing removal: 1000 without a report). A
// lookup that fails: 1022 without a report. 0.
int coapiKfTestDelPrintFile(int remove, int* exists);
// --- Batch expansion into the version directory ---------------------------------
//
// (coapikf_batch.cpp)

// Expands the data set of every assembly number of a list into KF work
// directory + "ver\" + the data set's name, for checking data sets without an
// ECU. The list is an assembly-number table (the ZBNR of each record that has
// one, in file order): data mode 1 converts konv dir + file with "zusbau.sho"
// first (its source in the subdirectory named like the file; failure: its code,
// step 1), data mode 2 takes it ready; group "-" opens it as a file, another
// group as a member of the index konv dir + group (not openable: 1040 step 2;
// a record unreadable: 1022 step 3). Another mode: 1003 step 1. The AIF
// address is set to 0x00FF:FFFF and the expansion's batch mode is on while the
// list is worked through (off again at every end). KF work directory +
// "ver\ver.log" is opened for appending (not openable: 1040 without a report)
// with a start line of date and time. For each number: its member
// (coapiKfGetSgMember; its code, step 6), the member's history-table path
// (coapiKfReadKfConfTabD2; step 7) whose name without extension is the data
// sets' subdirectory (no "\": 1000 step 9; no "." in the name: step 8), the
// assembly-number row (coapiKfReadZbNrTabD2; step 10), the data-set name
// (datGetDsFileName with SWNR in mode 1, datGetPrgDsFileName with the hardware
// number and index in mode 2; failure 1000 step 12), MakeBinFromDsFile (step
// 13), the expansion (1000 step 15, the binary file) and the expansion file
// renamed over ver\ + name (1040 step 14), which replaces an earlier file only
// once the new one is whole; then the line "file\tgroup\thistory path". The
// first failure ends the list with "### ABORTED: Error <code> in <history
// path>###" and is returned; else "### DONE ###" and 0. The binary copies stay
// in the konv dir.
int coapiKfMakeAllBinFiles(const char* file, const char* group, int16_t mode);

// --- Installed factory data packages ---------------------------------------------
//
// (coapikf_worklist.cpp) Reported under module "COAPIKF".

// The work list of list_identifier 0: the installed factory data packages of the
// general data directory (impexpkf.h GetInstalledWdpList) as a malloc'ed array
// of malloc'ed upper-case names ended by a null entry, in *work_list; the caller
// gives it back to coapiKfFreeWorkList. Null work_list: 1003 step 1 (whatever
// the identifier); identifier 1 to 6: 1003 step 2 "ListIdentifier NOT
// IMPLEMENTED"; any other: 1003 step 3 "ListIdentifier UNDEFINED"; no memory:
// 1000 step 4. The third argument has no effect.
int coapiKfGetWorkList(int16_t list_identifier, char*** work_list, int16_t unused);

// Frees every name up to the null entry, then the array. 0, or 1003 step 1 for
// a null list.
int coapiKfFreeWorkList(char** work_list);

// ---------------------------------------------------------------- ECU jobs around a replacement

// The immobiliser's jobs: each runs one job of the coding script "A_EWSSYN"
// (script parameters kept; the SGBD name set last) and reports failures with
// level 2 under its own name.
// Gearbox present (TEST_EGS_VORHANDEN_DS2, else _K2): job
// EWS_HANDSCHALTER_HANDEINGABE_MODE, its failure step 1. Both presence tests
// failing: 0 without a third job.
int coapiKfCheckHandSchalterAutomatic();
// Job EWS_HANDSCHALTER_HANDEINGABE_MODE; a failure step 1.
int coapiKfCheckHandSchalterHandeingabe();
// Job EWS_SCHNITTSTELLE_ERMITTELN; *out = EWS_SCHNITTSTELLE (cleared first). A
// failure step 1.
int coapiKfGetEwsSchnittstelle(std::string* out);
// SGBD_NAME = sgbd, job EWS2SS_ABGLEICH. 1003 step 1 (sgbd null or empty),
// the parameter's code step 2, the job's step 3.
int coapiKfGetEws2SSAbgleich(const char* sgbd);
// SG_LONG_NAME, SGBD_NAME_1 and SGBD_NAME_2 (sgbd2 null: empty), job
// EWS3SS_ABGLEICH. 1003 step 1 (long name) or 3 (sgbd1), parameters steps 2, 4,
// 5; the job's code step 6 with "EWS3SS_ABGLEICH: " and EWS_RESULT_TEXT.
int coapiKfGetEws3SSAbgleich(const char* long_name, const char* sgbd1, const char* sgbd2);
// Job EWS_READ_FGNR; *coded 1 unless the first 28 characters of EWS_FGNR are
// all "F" (a shorter value counts as coded). A failure step 1 (*coded 0).
int coapiKfGetEwsFgCheckCoded(int* coded);
// Job ADAPTIONSWERTE_LOESCHEN of the global PABD in the global SGBD. 1003 step
// 1 "CABD" (no PABD), 2 "SGBD" (no SGBD); the job's code step 3.
int coapiKfAdaptionswerteLoeschenD2();

// The interface, interface hardware and protocol the ECU ecu is programmed over
// and the programming station's identity, from the interface-selection table
// "prgifsel.dat" (each output, when given, cleared first and read with at most
// its size - 1 characters). ecu null: only the station id. 0; 3020 without a
// report when the ECU is not in the table; 1020 without a report when the
// source table is missing (data mode 1); 1040 step 1 (conversion) or 3
// (table); 1003 step 2 (other data mode); the read's code step 4 (station id);
// 1022 step 5 (the table's path) when the table's read fails before its end.
int coapiKfGetInterface(const char* ecu, std::string* iface, size_t iface_size, std::string* hardware,
                        size_t hardware_size, std::string* protocol, size_t protocol_size,
                        std::string* station, size_t station_size);

// Switches the ECU's diagnosis protocol: job SET_DIAG_PROT of pabd in sgbd with
// the script parameter DIAG_PROT. 0; 1063 without a report; other failures
// reported with their code, step 1.
int coapiKfSetDiagProt(const char* pabd, const char* sgbd, const char* protocol);

// Tells an interface of type "Tamsel" or "Tamselc" (job LESE_INTERFACE_TYP of
// "tmode") to stop its tester-present messages (job REICHE_AN_INTERFACE_DURCH).
// Starts and ends the runtime unless the application owns it. Each job's wait
// is bounded (then broken off). 0, or 2000 with the runtime's error text: step 1
// (type job failed), 2 (type unreadable), 3 (pass-through failed).
int coapiKfStopTesterPresent();

// Calibration values of the ECU of member (4 characters), kept in the file
// "KFCO<member>.dat" of the current directory: a header record (version
// "00.01.00", length, chunk size 64) and the value text in chunks, all records
// of type 1. Failures are 2000 unless passed through: step 1 (member null), 2
// (not 4 characters, or holding "/", "\", ":" or ".").
// Reads: job ABGLEICHWERTE_LESEN of the global PABD, its parameter
// ABGLEICHWERTE_LESEN_WERT into the file, which replaces an earlier one only
// once complete (written under a name private to the call, then renamed over
// it: two reads at once each put a whole file in place). The PABD lookup's code step 5; the job's step 7, the
// parameter's step 8; over 1023 characters step 4; the file unwritable step 8.
int coapikfDDeAbgleichwerteLesen(const char* member);
// Writes back: the file's text as ABGLEICHWERTE_SCHREIBEN_WERT, job
// ABGLEICHWERTE_SCHREIBEN; the file is deleted only once the job succeeded.
// The file missing step 5, unreadable (a record of another type, chunk size 0,
// data ending early) step 6, over 1023 characters step 7; the PABD lookup's
// code step 5, the parameter's step 7, the job's step 8.
int coapikfDDeAbgleichwerteSchreiben(const char* member);

// --- Deleting factory data packages --------------------------------------------
//
// (coapikf_delwdp.cpp)

// Deletes the packages named by names (texts up to a null entry) or, for null,
// every installed package (GetInstalledWdpList; its code returned). Each name
// is checked before anything changes: an empty name, ".", "..", a name holding
// '\' or '/', or a reserved name of the data directory ("DEVELOP", "KONV",
// "GDATEN", names beginning with "KONV.TMP", any case) gives 1003 step 2 with
// the name. What temporary files of killed common-file rewrites left in
// gdaten goes. Then per package, in order: what removeOneWdp needs is looked
// up first (the runtime's ECU path; the member, priorities, script and ECU
// description names and the permissions from the KF configuration), its lines
// leave HWNR.DA2 (DownsizeCommonFile), its files and directory go (the
// package data file last) and its lines leave the KF configuration file last,
// since they make it a family: a call that ends part-way, failed or killed, is
// finished by the next. A file of it that is there and cannot be removed
// ends the call with 1000 (removeOneWdp step 4, its path) before its KF lines go.
// A lookup that fails ends the call before anything of the package changes:
// without the runtime's ECU path (2001, removeOneWdp step 1) the first package
// keeps its lines and files. A package whose emptied directory cannot be
// removed gets its package data file back (1000 step 4). For null the empty
// directories of known families (a killed deletion's remains) are removed
// and both common files are then emptied
// of every package line (EmptyCommonFile). The first failure ends the call
// with its code: there is no undo, packages handled before stay deleted. Last
// the general data are converted again (coapiKfRefreshGdaten; failure: its
// code, step 1 "Refresh gdaten"). A name that is no family long name loses its
// common-file lines, leaves an error entry and the call goes on; a family
// lookup that fails (the KF configuration, a package directory or package
// data file that cannot be read or listed) is no unknown name: its code ends
// the call before anything of the package changes, and for null a data
// directory or package data file that cannot be read ends it before anything
// changes at all. Holds the installation's lock (WdpInstallationLock; held
// by another run to the bound: 1024 step 0; not taken otherwise: 1022 step
// 0), so two package operations on one installation run one
// after the other. 0 on success.
int coapiKfDeleteWdp(const char* const* names);

// --- Importing factory data packages ------------------------------------------------
//
// (coapikf_impwdp.cpp) The packages are found by AnalyseImportDir (impexpkf.h)
// and copied by ImportOneWerksdatenpaket. Selection values: 0 nothing is
// copied and the call returns 0 at once (no rebuild); 1 every package is
// copied, each file replacing the installed one; 2 every package is copied, a
// file replacing an installed one only when it is newer, the package data file
// merged; other values copy no package but still rebuild. There is no undo:
// what was copied before a failure stays. Each import holds the
// installation's lock (WdpInstallationLock; held by another run to the
// bound: 1024 step 0; not taken otherwise: 1022 step 0).

// Imports the packages of import_dir (the directory itself and its immediate
// subdirectories). The selection is select's answer when it is given and some
// installed package has the name of an imported one, else default_selection.
// Steps: 1003 step 0 (import_dir null); 3056 step 1 (the analysis failed,
// unless the selection is 0); 2001 step 2 (the runtime has no "ECUPATH");
// 3060 step 3 (a package failed; later packages are not copied). Then the
// general data are converted again (coapiKfRefreshGdaten; failure: its code,
// step 4 "Refresh gdaten"), also after a failed package. Returns the package
// failure's code, else the refresh's, else 0.
int coapiKfImportWdp(const char* import_dir, int16_t default_selection, PackageSelect select,
                     PackageProgress progress);

// Imports again what backup_dir (a backup export index directory holding
// "Backupexport.log", else 1020 from CheckExportLogFile first) holds: its
// packages in backup_dir\DATEN go into the fixed "..\data" (not the configured
// general data directory). select, when given, is always asked (also with only
// the null entry); else default_selection. Bits 0 and 1 of the selection give
// the copy mode (1 or 2; else no package is copied), bit 2 also restores the
// tool-release data first (AnalyseToolreldaten failing: 3055 step 2; its
// categories 0 to 2 failing: 3059 step 3 to 5, returned at once). "ECUPATH"
// missing: 2001 step 6; a package failing: 3060 step 7; the rebuild: step 8.
// backup_dir\DATEN present but not readable whole (a listing or lookup that
// fails): 3056 step 1 before anything is copied, unless the selection is 0.
// 1003 step 0 when backup_dir is null. Result as coapiKfImportWdp.
int coapiKfReImportWdpData(const char* backup_dir, int16_t default_selection, PackageSelect select,
                           PackageProgress progress);

// Shared by the imports: the installed packages in *installed, the packages of
// import directory dir in *list (AnalyseImportDir, its result in *analysis;
// with may_be_missing a directory that does not exist holds none), the
// progress counters reset and the packages' sizes as their total. 0, or the
// error of the installed list (GetInstalledWdpList), which ends the import.
int coapiKfStartImport(const std::string& dir, bool may_be_missing, std::vector<std::string>* installed,
                       WdpList* list, int* analysis);
// Shared by the re-imports of export directory dir, whose log of log_kind
// (CheckExportLogFile) it holds: an earlier export that a killed one moved
// aside returns first (RecoverExportStagesBeside), then the log is checked
// (its code), the packages of dir\DATEN found (coapiKfStartImport; no DATEN
// holds none) and the selection chosen into *selection (ChooseWdpSelection,
// select always asked; 0: nothing to do). 0, or the log's or the installed
// list's error, or 3056 step 1 for function when the packages could not be
// analysed and the selection is not 0.
int coapiKfStartReImport(const std::string& dir, int log_kind, int16_t default_selection, PackageSelect select,
                         const char* function, WdpList* list, int* selection);
// Shared by the imports: copies each package of list (ImportOneWerksdatenpaket)
// into data_dir + "\" + "gdaten\", data_dir + "\", the runtime's "ECUPATH" and
// getSgdatPath in copy mode mode. No "ECUPATH": 2001 at ecu_step ("ECUPATH not
// found"); the first package failing: 3060 at import_step, later ones not
// copied. Reported under module "COAPIKF" and function. 0 on success.
int coapiKfImportFoundWdps(WdpList* list, const std::string& data_dir, int mode, PackageProgress progress,
                           const char* function, int ecu_step, int import_step);
// Rebuilds the converted general data (coapiKfRefreshGdaten; failure: its
// code reported at step with "Refresh gdaten"). import_result when it is not
// 0, else the refresh's code or 0.
int coapiKfRefreshAfterImport(int import_result, const char* function, int step);

// --- Development data export and re-import ------------------------------------------
//
// (coapikf_develop.cpp) Reported under module "COAPIKF" with the function's
// name; there is no undo. The re-import holds the installation's lock
// (WdpInstallationLock; held by another run to the bound: 1024 step 0; not
// taken otherwise: 1022 step 0); the export takes none, but the lock of its
// folder (ExportFolderLock; held by another export to the bound: 1024 step 1
// with the folder).

// Exports into root\name (both made as needed; MakeExportDir's code at step 1):
// with with_develop 1 the development data (AnalyseDevelopdaten failing: 3054
// step 2; copies: 3058 steps 5 to 8), with with_toolrel 1 the tool-release
// data (3055 step 3; copies: 3059 steps 9 to 11), and each package of packages
// (texts up to a null entry) into DATEN\<name> (AnalyseExportWdp failing: 3056
// step 4; copies: 3060 steps 12 to 15); a package whose export set has no
// byte is not copied. Then an entry in root\name\"configexport.log" naming
// every package as passed, with first_text (when given) and second_text
// (3053 step 16). Everything, the log entry last, is written into a stage
// beside root\name that holds the earlier export and takes its place in one
// step (ExportStage; not made: 3052 at step 1): an export that fails or is
// killed leaves the earlier one as it was, and one killed leaves a stage that
// the next export into root removes. Refused with 1003 step 0 before anything is made: root null, packages
// null, name or a package name not a plain directory name (IsPlainWdpDirName).
// 0 on success.
int coapiKfExportDevelopData(const char* root, const char* name, const char* const* packages,
                             int with_develop, const char* first_text, int with_toolrel,
                             const char* second_text, PackageProgress progress);

// Brings an export of coapiKfExportDevelopData in export_dir back (its
// "configexport.log" missing: CheckExportLogFile's 1020 first). The selection
// is select's answer for the installed packages the export would replace
// (always asked, maybe with only the null entry), or default_selection
// without select: 0 nothing; bit 0x8 the development data sets, ECU
// descriptions and coding scripts (not the common ECU data; 3054 step 2,
// copies 3058 steps 4 to 6); bit 0x4 the tool-release data (3055 step 3,
// copies 3059 steps 7 to 9); bits 0x3 equal to 1 or 2 the export's packages
// in that copy mode into the general data directory ("ECUPATH" missing: 2001
// step 10; a package failing: 3060 step 11). A copy failure returns at once;
// otherwise the general data are converted again (step 12 "Refresh gdaten"),
// also after a failed package. export_dir\DATEN present but not readable
// whole: 3056 step 1 before anything is copied, unless the selection is 0.
// 1003 step 0 for a null export_dir. Result as
// coapiKfImportWdp.
int coapiKfReImportDevelopData(const char* export_dir, int16_t default_selection, PackageSelect select,
                               PackageProgress progress);

// The full path of the coding library's error log (CEMGetErrorFileName).
std::string coapiKfGetErrorFileName();

// An export set with the package name it was analysed for.
struct KfExportSet {
    std::string name;
    std::unique_ptr<CExportWdp> set;
};

// Shared by the exports: 0 when packages is given and it and every text of
// dir_names are plain directory names (IsPlainWdpDirName), else 1003 at step
// 0 of function with the offending name (or "PackageNames == NULL").
int coapiKfCheckExportNames(const char* function, const char* const* packages,
                            std::initializer_list<const char*> dir_names);
// Shared by the exports: analyses each package of packages in order
// (AnalyseExportWdp), adds its name to *logged and its size to the progress
// total, and keeps in *retained the sets holding a byte. A failing analysis:
// 3056 at step of function, its code returned.
int coapiKfAnalyseExportSets(const char* const* packages, std::vector<std::string>* logged,
                             std::vector<KfExportSet>* retained, const char* function, int step);

// --- Backup export of factory data packages ------------------------------------------
//
// (coapikf_backup.cpp)

// Backs up the installed packages of packages (texts up to a null entry), the
// kmm data of name and, with with_toolrel 1, the tool-release data below the
// backup base root\name\subdir (made as needed; MakeExportDir's code at step
// 1) into its newest numbered index directory (not enterable: step 2), or
// into the next number (MakeNewIndexDir's code at step 5 with the base, not
// enterable: step 6) when there is none or when writing there would replace a
// file whose content differs (IsDatenChanged; the cut-down HWNR.DA2 and
// KFCONF* of an export set never count) or lose a file that a directory the
// copies empty holds but the backup does not write. A package whose export
// set holds no byte is neither compared nor copied. Analyses: 3055 step 3
// (tool-release), 3056 step 4 (a package); copies: 3061 step 7 (kmm), 3059
// step 9 (tool-release), 3060 step 10 (a package); then an entry naming every
// package as passed, with log_text, in the index directory's
// "Backupexport.log" (3053 step 8). Everything, the log entry last, is
// written into a stage beside the index directory that holds its earlier
// backups and takes its place in one step (ExportStage; not made: 3052 at
// step 2, or 6 for a new index directory): a backup that fails or is killed
// leaves the index directory as it was, and one killed leaves a stage that
// the next backup into the base removes. Refused with 1003 step 0 before anything is
// made: root null, packages null, name, subdir or a package name not a plain
// directory name (IsPlainWdpDirName). Reported under "COAPIKF"; not locked
// against another package operation, but from before the index directory is
// chosen to the commit holds the lock of root\name (ExportFolderLock; held by
// another export to the bound: 1024 step 1 with that folder). 0 on success.
int coapiKfExportWdpData(const char* root, const char* name, const char* subdir, const char* const* packages,
                         int with_toolrel, const char* log_text, PackageProgress progress);

// ---------------------------------------------------------------- programming a replacement ECU
//
// (coapikf_prog.cpp) The programming order of an ECU, the programming of a
// replacement ECU from its assembly number's data set with its AIF, the
// development programming of a named data-set file, and the check of a data
// set's reference against the ECU. Jobs run through the coding script with its
// parameters kept; the parameters each call sets stay for the next job.

// Closes the programming-data reader and clears the feed's open flag, so that
// the next request starts at the beginning of the next expansion; the run's
// hold of the expansion ends (kfReleaseExpansion).
void kfCloseProgDataFeed();

// Sets a word parameter of the coding scripts. The parameter layer's status.
int coapiKfSetCabdWordPar(const char* name, uint16_t value);

// The programming type and order of the ECU of a hardware number: the number
// looked up (coapiKfReadHwNrTabD2; its failure returned), HWNR_IS_NEW = 1 when
// new_hw is not 0 (else 0), job SG_STATUS_LESEN of the global PABD/SGBD (their
// failure: its code, step 1), the words PROG_TYP and PROG_ORDER. A job or
// parameter failure, or a type or order of 0 (1060): its code, step 2. Both
// outputs 0 first.
int coapiKfGetProgOrderD2(const char* hw_number, int16_t unused, int new_hw, uint16_t* prog_type,
                          uint16_t* prog_order);

// The programming steps in order (1 data set, 2 program set, 4 BSU) ended by
// 0 in order[0..size): size below 5 gives 1004 without a report and without a
// job. HWNR_IS_NEW = 1 when flags are not 0; the status job as above (global
// names: step 1; job, parameters, type or order 0 (1060): step 2). Bit value 2
// of flags puts the BSU step in. A type other than 1 to 3 gives an empty order
// and 0.
int coapiKfGetProgOrderBsuD2(uint16_t flags, uint16_t* order, uint16_t size);

// Programs the replacement ECU of hw_number with the data set of zb_number:
// mode 1 the data set (named by the row's SWNR), mode 2 the program set (named
// by hw_number and the row's index; end-record flag 1), another mode 1003 step
// 5. The data directory comes from the member's HISNAME (no "." in its file
// name: 1000 step 1; no "\" or "/": 1000 step 2). The ECU's AIF is read (its
// code, step 3; no free entry: 1060 step 4 "No free AIF") and its address handed
// to the expansion. With write_aif 1 and no "AIF_AUS.DAT" in the working
// directory (looked up before each AIF stage; a lookup that fails: 1022 step
// 21), the AIF symbols are set (a refused one: 1003 with its step 7..15
// and the text naming symbol and value), the AIF parameters set before
// SG_PROGRAMMIEREN (a failure: its code, step 19, nothing programmed) and again
// with a new date for SG_AIF_SCHREIBEN (a failure: its code, step 20; the ECU
// stays programmed). A vehicle number of 7 characters is taken behind a fixed
// 10-character head, another up to 17 characters; an empty km takes the
// default KM. Expansion failure: 1040 step 16; global names: step 17;
// programming mode of the file: step 18; SCHNELLE_BAUDRATE set to "OFF" when
// missing; SG_PROGRAMMIEREN: its code, step 19. The programming-data reader is
// closed after the job whatever its result. Lookup failures are returned as
// they come.
int coapiKfProgSgD2(const char* hw_number, const char* zb_number, int unused, const char* vehicle_number,
                    const char* km, int16_t mode, int write_aif);

// Development programming of the data-set file `file` (at most 287 characters,
// else 1003 step 1) of KF data directory + subdir with the script pabd in the
// ECU description sgbd, without AIF: SG_AIF_LESEN gives the AIF address (a
// failure is reported with its code, step 1, and 1060 returned),
// MakeBinFromDsFile (its code returned), the expansion with end-record flag 1
// (1000 step 2, the file), the programming mode of the file (its code, step 3),
// SG_PROGRAMMIEREN (its code, step 4). The reader is closed after the job.
int coapiKfProgSgDevelop(const char* subdir, const char* file, const char* pabd, const char* sgbd);
// coapiKfProgSgDevelop with the subdirectory "develop\".
int coapiKfProgSgDevelopDefault(const char* file, const char* pabd, const char* sgbd);
// coapiKfProgSgDevelop with the member's data directory: its HISNAME's file
// name without extension + "\", or none when that cannot be formed. The
// configuration row's failure is returned.
int coapiKfProgSgDevelopForSgMember(const char* member, const char* file, const char* pabd, const char* sgbd);

// Development programming with the AIF: empty zb_number, type_number, km and
// change_index take ZBNUMMER, TYPNUMMER, KM and AEINDEX. file at most 287
// characters (else 1003 step 1), read from "develop\". SG_AIF_LESEN (a failure
// is reported with its code, step 2, and 1060 returned; no free entry: 1060
// step 1, nothing expanded); MakeBinFromDsFile (its code); the expansion with
// end-record flag 1 for the extensions "0PA" and "PAF" (any case), else 0 (1000
// step 3); the programming mode (its code, step 4); the AIF parameters and
// SG_PROGRAMMIEREN (its code, step 5); the AIF parameters again (new date,
// AIF_SW_NR the characters 2 to 8 of the file name) and SG_AIF_SCHREIBEN (its
// code, step 6).
int coapiKfProgSgDevelopWithAif(const char* zb_number, const char* type_number, const char* vehicle_number,
                                const char* km, const char* change_index, const char* file, const char* pabd,
                                const char* sgbd);

// Checks the data set of hw_number and zb_number (mode 1 data set, 2 program
// set, another 1003 step 2) against the ECU's reference. No data directory
// from HISNAME: 1000 step 1; the name not formed: 1000 step 3; the binary form
// not openable: 1000 without a report; no "$REFERENZ": 3015 step 4; global
// names: step 5. Mode 2 with type 3 and order 1 reads DATEN_REFERENZ (step 6),
// otherwise HW_REFERENZ (step 7), ZIF (step 8) and, when ZIF's code is not the
// hardware reference's, ZIF_BACKUP (step 9). Then, the first mismatch ending
// the call: ECU code "***" 3019 step 10; code 3011 step 11; first 3 project
// characters 3012 step 12; with a reference of 17 or more characters the 5th
// project character (exact) 3014 step 13; the program state (type 1; type 3
// order 2 mode 1; type 3 order 1 mode 2) 3013 step 14. Comparisons ignore case
// except the 5th project character; a shorter text differs from a longer one.
int coapiKfCheckReferenzD2(const char* hw_number, const char* zb_number, int unused, int16_t mode,
                           int16_t prog_type, int16_t prog_order);

// Checks that a data set fits the connected ECU's hardware reference (ECU code
// and project, first 3 characters each, any case). By numbers (hw_number and
// zb_number): the set hw_number's first 7 characters + index + ".0PA" of the
// member's data directory; by name (both numbers null): file of the member's
// data directory, or of "develop\" with group "-" without a member; pabd and
// sgbd required. Failures: 1003 step 1 (by name: a missing or over-long
// argument; member and PABD at most 35 characters, SGBD 67, file 299), 1003
// step 3 (one number only, or a number over 35 characters), 1000 step 2 / 6
// (no data directory), 1000 step 4 (name), global names step 5,
// MakeBinFromDsFile's code step 7, 1020 step 8 (not openable), the reference
// read's code step 9, 3019 step 10 (ECU code "***"), 3011 step 10 (codes
// differ), 3012 step 11 (projects differ). A data set without reference has
// an empty code. A failing text read of the data set is returned last.
int coapiKfCheckReferenzFromBRIF(const char* hw_number, const char* zb_number, const char* member,
                                 const char* file, const char* pabd, const char* sgbd);
// ---------------------------------------------------------------- ECU variants and checksum status
//
// (coapikf_variant.cpp) Reported under module "COAPIKF" and the function's name.

// One entry of a variant table: the first 4 characters of a variant (padded
// with zero bytes) and a zero byte, the first 2 characters of its check value
// and a zero byte.
struct KfVariantEntry {
    char variante[5];
    char cs[3];
};
static_assert(sizeof(KfVariantEntry) == 8);
// Entries of a hardware number a table holds at most; the caller's table has
// room for one more, the end entry (variant "0", empty check value).
constexpr int kKfMaxVariants = 99;

// The variants of hw_number in the assembly-number table file (konv dir +
// file; data mode 1 converts it first with "zusbau.sho"): each record VARIANTE
// whose HWNR, printed in seven digits, equals hw_number without regard to case
// gives the next entry of table (at most kKfMaxVariants), then the end entry.
// 0 also when none matches. Another data mode 1003 step 1; a failed conversion
// its code, step 2; not openable 1040 step 3; a field unreadable (VARIANTE or
// CS over 99 characters too) 1022, step 4 (HWNR), 5 (VARIANTE) or 6 (CS), and
// a record read failing before the table's end 1022 step 7 (the table's path),
// the table then without end entry.
int coapiKfReadVariantenFromDatFile(const char* file, const char* hw_number, KfVariantEntry* table);

// Programs a variant: script parameters VARIANTE and CS, job SG_PROG_VAR of the
// global PABD in the global SGBD. Their lookup's code step 1; a parameter's or
// the job's code step 2.
int coapiKfProgVar(const char* variante, const char* cs);

// Reads the ECU's variant: job SG_READ_VAR of the global PABD gives the word
// parameters VARIANTE, CS and FREE_VARIANTEN, written to the given outputs as
// "%04X", "%02X" and "%02X" (variante, cs and free_count may be null); job
// SG_IDENT_LESEN gives ID_VARIANTEN_NR in *number. The global names' code step
// 1, SG_READ_VAR's or a word's step 2, SG_IDENT_LESEN's or its text's step 3.
// The given outputs are cleared first.
int coapiKfReadVar(std::string* variante, std::string* cs, std::string* number, std::string* free_count);

// Job STATUS_CODIER_CHECKSUMME of the global PABD in the global SGBD: the
// names' code step 1, the job's step 2.
int coapiKfStatusCodierChecksumme();

// ---------------------------------------------------------------- assembly-number update and BSU
//
// (coapikf_zbupdate.cpp) Follows an ECU's assembly number (ZB) through its
// family's history table and on into successor families (BSU history table
// "historie.bsu" of the konv dir) and keeps the newest number the fitted ECU can
// take. Texts of the BSU table are compared case-sensitively after removing
// leading and trailing blanks; a ZZZPPP code is split into ZZZ (its first 3
// characters) and PPP (the rest). The hardware group of a number is every
// number of the first hardware-history record that holds it, else the number
// alone (also when the table cannot be opened). Returned without a report:
// 1020 (a table not openable), 1022 (a table read failing before its end), and
// the BSU answers 1190 (no BSU), 1191 (only through the target codes), 1192
// (found, but BSU switched off, getBsuActive).

// The newest assembly number the ECU of member with zb_number and hw_number
// (decimal texts) can take: the family's history chain is followed from the
// number (each new number that CheckZbCandidate accepts becomes the best), then
// into the successor family (DoesSuccessorSgFamExist) and its chain, until
// there is none. A chain stops at a number it already reached in that family,
// the family walk at a family and starting number already walked. *zb_out the
// best number, *member_out the family member the walk ended in. The failures
// of PrepeareSGFam and DoesSuccessorSgFamExist, and CheckZbCandidate's 1022,
// are returned (outputs then empty).
int coapiKfGetZusBauUpdateD2(const char* member, const char* zb_number, const char* hw_number,
                             std::string* zb_out, std::string* member_out);

// The history of member's family: its HISNAME, ZUSBNAME and HWHNAME
// (coapiKfReadKfConfTabD2; its failure returned; *hwh_path the last) converted
// ("his.fix", "zusbau.sho", "hwhis.sho"; failure 1040 step 1 / 2 / 3, the
// table's path), then the ZBALT and ZBNEU of every history record in file
// order (not openable: 1020; a read failing before the table's end: 1022).
// Arrays cleared first.
int PrepeareSGFam(const char* member, std::vector<uint32_t>* olds, std::vector<uint32_t>* news,
                  std::string* hwh_path);

// 1 when the ECU of fitted_member with hardware hw can take candidate of
// family_member's assembly table, else 0 (also when the table lacks it): the
// same hardware, or (same member text) both in one record of the hardware
// history at hwh_path, or a BSU from the one to the other
// (coapiKfCheckBsuPossibleForZbUpdateD2). 1022 when the hardware history's or
// the BSU check's read fails before its table's end.
int CheckZbCandidate(const char* fitted_member, uint32_t hw, const char* family_member, uint32_t candidate,
                     const std::string& hwh_path);

// The successor family of member at number: the first ECU of member's
// successor list (BSU records from its SGBEZ, in order), taken at member's
// address, whose history table has ZBALT = number; *successor that member, or
// empty. A successor without a member at that address is skipped. Member and
// row failures and a history table's conversion (1040 step 1) returned; a
// history table not openable 1020; a BSU or history read failing 1022; a
// missing BSU table means no successor.
int DoesSuccessorSgFamExist(const char* member, uint32_t number, std::string* successor);

// Whether a BSU leads the ECU of member with hw_number (its hardware group) to
// the codes zzz / ppp: the first BSU record whose SGBEZ_SOLL is member's SGBEZ,
// whose IST or SOLL codes are the given ones and whose HWNR_SOLL is in the
// group gives *sgbez_ist, *naab and *wdp (0 for WDP_JA_NEIN "n" in any case,
// else 1). 0 through the IST codes with BSU on, 1192 with BSU off, 1191
// through the SOLL codes, 1190 when none; 1020 / 1022 for the table; member
// and row failures returned. Outputs cleared first.
int coapiKfCheckBsuPossibleD2(const char* zzz, const char* ppp, const char* member, const char* hw_number,
                              std::string* sgbez_ist, std::string* naab, int* wdp);

// 0 when a BSU record leads from the fitted ECU (SGBEZ of fitted_member,
// HWNR_IST in the group of fitted_hw) to the target (SGBEZ of target_member,
// HWNR_SOLL in the group of target_hw), else 1190; 1020 / 1022 for the table;
// member and row failures returned.
int coapiKfCheckBsuPossibleForZbUpdateD2(const char* fitted_member, const char* fitted_hw,
                                         const char* target_member, const char* target_hw);
