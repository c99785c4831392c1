// The coding library's path configuration (module SYS_CONF): the location of
// "coapi.ini", its section "Pfadangaben" with the search-path rule, the path
// slots of the current series from which the data readers build their file
// names, the absolute paths of the library's work files below the directories
// of that section, the names of "br_ref.dat" and of the error-text file, and
// the return value of the last coding script.
//
// Every read goes to the profile file afresh. Process-wide state without a
// lock; one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// The path slots of the current series.
enum SysConfSlot {
    SYS_CONF_DATA_DIR = 0,   // data directory, ending in '\'
    SYS_CONF_TAB_DIR = 1,    // table directory, ending in '\'
    SYS_CONF_DAT_INDEX = 2,  // container index of the data files, "-" for plain files
    SYS_CONF_VM_INDEX = 3,   // container index of the VM files, "-" for plain files
};

// The profile file becomes "coapi.ini" in the directory (resolved as a
// CFilePath directory); empty or null means "..\cfgdat".
void coapiSetIniFileName(const char* dir);
// The profile file's full name ("..\cfgdat\coapi.ini" below the program's
// directory until set).
std::string coapiGetIniFileName();

// The key's value in the profile file (def when missing) in *value. In
// section "Pfadangaben" with a search path set, the value (one leading "..\"
// removed) is placed below the search path; "-" stays "-". False (*value
// empty) when the file is there and cannot be read: its value is unknown.
bool coapiGetEnvString(const char* key, const char* def, const char* section, std::string* value);
// A value of section "Pfadangaben" as coapiGetEnvString places it.
std::string sysConfBelowSearchPath(const std::string& value);
// The profile file's whole text, "" when it is missing; false when it is there
// but cannot be read (a folder on the way or the file itself).
bool sysConfReadIniText(std::string* content);
// coapiGetEnvString for a key of section "Pfadangaben" ("" when missing),
// told apart from a profile file that is there but cannot be read: false
// then, and its keys are unknown (taken as missing, a directory would become
// the search path's root).
bool sysConfReadPathKey(const char* key, std::string* value);

// The body of coapiGetAbsPathInfo (coding/coapi/coapipfd.h), here so that the
// lower layers of the coding library place their files the same way; it
// reports its failures as that function (module "COAPIPFD"). The absolute,
// upper-case path of file_name in the directory that key names in section
// "Pfadangaben" ('/' counts as '\'):
// - a name with a drive ("c:\a.txt") or a leading backslash is kept as given;
// - else the key's value (below the search path when one is set), one trailing
//   backslash dropped and, for "WORKING_DIR" above process 1, the two-digit
//   process id appended, is joined with the name: ".\x" goes into it, each
//   leading "..\" climbs one directory, any other name is appended; a result
//   that is still relative is joined the same way with the caller's current
//   directory (taken on entry).
// 0 and *abs_path set, or 1000 with *abs_path empty: step 1 empty file name,
// step 2 empty key (no argument), a key without value while no search path is
// set or a profile file that is there but cannot be read (argument the key:
// its directory is unknown, never the search path's root), step 8 the current directory cannot be read, step 9
// a result longer than 259 characters (both with the file name).
int sysConfGetAbsPathInfo(const char* key, const char* file_name, std::string* abs_path);

// Fills the four slots for the series; flag 0 takes the data directory from
// "<series>_PFAD_DATEN", else from "<series>_PFAD_VTDATEN". 0, or 1003 (reported)
// when a directory value cannot be used, or 1022 (reported, the profile file's
// name) when the profile file is there and cannot be read; the other slots are
// filled all the same.
int sysConfInit(const char* series, int flag);
// Empties the slots and fills them for the series "E<nn>" ("R50" for 50).
int sysConfInitBrNr(int number, int flag);

// One vehicle series of the system: its three-character name as
// sysConfInitBrNr forms it, and its number (the name's two digits).
struct SysConfSeries {
    const char* name;
    int number;
};
// The system's ten series; every table of series names and numbers (progbld's,
// the conversion library's) takes them from here.
constexpr int kSysConfSeriesCount = 10;
extern const SysConfSeries kSysConfSeries[kSysConfSeriesCount];
// One series the workshop actions serve: the vehicle maker's four-digit series
// code and the series' name (one of kSysConfSeries).
struct SysConfActionSeries {
    int32_t code;
    const char* name;
};
// The seven series of the workshop actions, in the action library's row order
// (row 1 keeps its ZCS in the instrument cluster, row 4 may be order-based, row
// 7 has the on-board computer module); the action library's series table and the
// conversion library's take their codes from here.
constexpr int kSysConfActionSeriesCount = 7;
extern const SysConfActionSeries kSysConfActionSeries[kSysConfActionSeriesCount];
// The number of the series with exactly this name (case counts), or -1.
int sysConfSeriesNumber(const char* name);
// The name of the series with this number, or null.
const char* sysConfSeriesName(int number);
// Empties the four slots.
void sysConfClear();
// Copies slot 0 to 3. 0, or 30 (reported as 4430, level 0) for another slot.
int sysConfGetInfo(int slot, std::string* out);
// The slot followed by the file name. 0, or 30 (reported as 4430, level 0).
int sysConfAddPath(int slot, const char* file, std::string* out);
// Reads a directory slot value: absolute values ('\', '/' or a drive) whole,
// ".\x" and "..\x" against the current directory, plain names below it; a '\'
// is appended. 0, -1 for another value beginning with '.', or
// kSysConfUnreadable when the profile file is there and cannot be read.
int sysConfReadPath(const char* key, std::string* out);
// Reads an index slot value; a missing or empty value gives "-". 0, or
// kSysConfUnreadable (*out empty).
int sysConfReadValue(const char* key, std::string* out);
// The answer of the two readers above for a profile file that is there and
// cannot be read.
inline constexpr int kSysConfUnreadable = -2;

// The full name of the series reference file "br_ref.dat"; "" when the
// profile file is there and cannot be read (the name is unknown).
std::string coapiGetBrRefDatFileName();
// The full name of the error-text file "coapierr." + language. For "ger", when
// that file cannot be read but "coapierr.txt" can, the latter; "" when the
// profile file is there and cannot be read.
std::string coapiGetErrorTextFileName();

// The return value of the coding script that ran last.
void CDHSetReturnVal(int value);
void CDHGetReturnVal(int* value);
