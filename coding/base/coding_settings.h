// The coding library's process-wide settings that every layer reads: the
// search path (root of its directory tree), the language of its error texts,
// the calling application's name, the library's version record and the process
// id of the cooperating process.
//
// The state lives here, at the bottom of the coding library, so that the error
// manager and the file layers can read it without calling up into the coding
// API. The coding API's functions (coapiSetSearchPath, coapiSetLanguage,
// coapiSetApplicationName, coapiSetProcessId, coapiGetVersion, ...) check their arguments and
// store through the setters below; the setters themselves check nothing.
//
// The coding library is entered by one thread at a time.
#pragma once

#include <string>

#include "coding/base/libvers.h"

// The coding API core's version record ("COAPI-LIB", "3.11.00").
extern const LibVersRecord kCoapiVersion;

// The version number text of the coding library, "3.11.00".
const char* CodingVersion();

// The search path as it was set; empty until set. Readers treat "" and "..\"
// alike: the program's own directory is then the base.
const std::string& CodingSearchPath();
void CodingSetSearchPath(const std::string& path);
// True when the search path is set and is not "..\".
bool CodingSearchPathIsSet();

// The general data directory: "..\\data" until the search path is set, then
// the directory "data" below the search path (a separator put between them
// when the search path does not end in one).
std::string getGeneralDataPath();

// The language of the error texts, "ger" until set.
const std::string& CodingLanguage();
void CodingSetLanguage(const std::string& language);

// The calling application's name, "--" until set.
const std::string& CodingApplicationName();
void CodingSetApplicationName(const std::string& name);

// The process id among up to 99 cooperating processes on one installation, 0
// until set. Above 1 it selects the process's own work directory: the value of
// "WORKING_DIR" followed by the id in two digits ("%-2.2d": 7 gives "07").
int CodingProcessId();
void CodingSetProcessId(int id);

// The direct-file mode of the data-set layer: on (1) the data-set files are
// opened by their own names, off (any other value) below the data-set work
// directory. Off at start; progbld and progrun switch it on at start, the
// flashing steps switch it off while they program. Returns the mode set.
int datSetDirectFileMode(int mode);
// 1 when the direct-file mode is on, else 0.
int datGetDirectFileMode();
