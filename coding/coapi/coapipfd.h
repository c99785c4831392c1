// The coding library's search path (the root of its directory tree), the
// placing of its work files below the configured directories, and the language
// of its error texts.
//
// Files of the coding library are named in the Windows form of its
// configuration. Every trace, log, list and difference file gets its name from
// coapiGetAbsPathInfo: an absolute, upper-case path such as
// "<ROOT>\X\WORK03\ASW.TRC". Whatever the coding library opens, creates,
// copies or deletes through such a path goes through platform/path.h
// (PathFopen, PathRemove, PathRename, ...), never through the host's calls
// directly: its case-blind match of existing components finds that file in
// <root>/x/work03, and a new file gets the upper-case name.
//
// State is process-wide and survives the coding API's initialisation and end;
// the coding library is entered by one thread at a time.
#pragma once

#include <cstddef>
#include <string>

// Moves the coding library's directory tree under search_path: the directory and
// its subdirectories data, cfgdat, sgdat and work must exist; the data-set
// directories are placed below it (coding/base/kfdirs.h: the KF data directory
// with data_mode and, for refresh_gdat 1, the refresh of the converted tables;
// work, sgdat, cfgdat, kmmdat) and coapi.ini is then read from its cfgdat. 0,
// or (reported, module COAPIPFD): 1003 step 1 for null, 3051 step 2 when the
// directory is missing, 3051 step 3 when a subdirectory is missing, step 4 with
// the code of fitGeneralDataPath2SearchPath (a data mode other than 1 or 2, a
// failed refresh) -- the previous search path and directories stay -- or step 5
// with the script host's code when the host cannot start below the new general
// data directory (its configuration cfgdat/ulte.ini missing): the search path,
// the data-set directories, coapi.ini's place and the host's paths are then set
// back to the previous tree.
int coapiSetSearchPath(const char* search_path, int data_mode, int refresh_gdat);

// The current search path; empty until set. Readers treat "" and "..\" alike:
// the program's own directory is then the base.
std::string coapiGetSearchPath();

// True when the search path is set and is not "..\".
bool coapiSearchPathIsSet();

// The absolute, upper-case path of file_name in the directory that key names
// in section "Pfadangaben" of coapi.ini (see sysConfGetAbsPathInfo in
// coding/base/sys_conf.h for the rules). Names with a drive or a leading
// backslash are kept as given, whatever the key; "..\" climbs out of the key's
// directory. For "WORKING_DIR" above process 1 (coapiProcessId) the directory
// carries the two-digit process id ("WORK03"). The path is not checked for
// existence. 0, or 1000 (reported, module COAPIPFD, *abs_path empty): step 1
// empty file name, step 2 empty key or a key without value while no search
// path is set, step 8 unreadable current directory, step 9 a path longer than
// 259 characters.
int coapiGetAbsPathInfo(const char* key, const char* file_name, std::string* abs_path);

// Sets the language of the error texts: exactly three lower-case letters, else
// 1008 (step 1 wrong length, step 2 another character). The error-text file of
// the new language is checked; when it is missing (or only an old "txt" file is
// configured) the previous language is restored and that result returned; 1006
// and 1007 keep the new language and are returned.
int coapiSetLanguage(const char* language);

// Copies the language ("ger" by default) into buf, cut to size - 1 characters. 0.
int coapiGetLanguage(char* buf, size_t size);
// The language as a text.
std::string coapiGetLanguage();
