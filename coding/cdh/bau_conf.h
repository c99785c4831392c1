// The series configuration (module BAU_CONF): the configuration file
// "<coding series>_CONF.BAP" of the current series names the series' coding
// data files by kind and lists its ECU lines. It is read when the series is set
// (bauConfReadConfig from CDHSetBaureihe) and answers the other readers.
//
// File kinds: 0 ZST, 1 CVT, 2 SGET, 3 ZCS conversion table, 4 SGVT, 5 AT, 6 the
// container of the data files, 7 that of the VM files ("-": plain files), 8
// "<series>AUSBL.000".
//
// Codes: 0, or the reported code minus 4400; reports at level 0 with module
// "BAU_CONF". Process-wide state without a lock; one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

constexpr int kBauConfKinds = 9;
constexpr int kBauConfMaxLines = 100;

// Reads the configuration of the series (its first 4 characters, upper-cased),
// from the file of its coding series in the data directory. 30 (4430 step 1)
// for an empty name, 5 or more characters or a character that is no letter or
// digit; the mapping's code when the coding series cannot be found; 32 (4432
// step 1) when the file does not open; 55 (4455 step 2) when a name of kinds 0
// to 8 is missing or is not a plain file name; 34 (4434) for a bad ECU line
// count (step 3) or line (step 4; the lines from there on are not valid).
int bauConfReadConfig(const char* series);
// Empties the configuration.
void bauConfReset();
// Sets the container names of the data files (kind 6) and of the VM files
// (kind 7) to "-": the files are then read as plain files. 0.
int bauConfResetNames();
// The name of a kind 0 to 8 and the container name (kind 6). 30 (4430 step 1)
// for another kind.
int bauConfGetDateiName(int kind, std::string* name, std::string* container);
// The full name of the file of a kind 0 to 8 (in the data directory) and of
// its container: "-" or empty for plain files, else the container index in the
// data directory. The failure of bauConfGetDateiName, the outputs then empty.
int bauConfGetDataFile(int kind, std::string* file, std::string* container);
// Opens a record file of the series: plain when the container is empty or
// begins with "-", else as a member of that container. Null when it does not open.
FILE* bauConfOpenDataFile(const std::string& file, const std::string& container);
// The name of kind 7. 0.
int bauConfGetVmDirName(std::string* name);
// The first ECU line (valid or not) whose BEZTAB begins the ECU name: 0, or -1
// when none does.
int bauConfGetSgIndex(const char* ecu, int* line);
// BEZTAB (kind 1), BEZVM (2) or BEZPRT (3) of a valid line. 30: a bad line
// (4430 step 1), another kind (step 2).
int bauConfGetSgBezeichner(int line, int kind, std::string* name);
// DCSNR of a valid line. 30 (4430 step 1) for a bad line.
int bauConfGetDcsNr(int line, uint16_t* number);
// The number of ECU lines.
int bauConfGetSgCount();
// The keyword-table index; when not empty it is first rewritten in place to its
// number in at least two digits ("5" becomes "05").
const std::string& bauConfGetSwtIndex();
// The current series and its coding series. 0, or 30 (not reported) when no
// series is current.
int bauConfGetBaureihe(std::string* series, std::string* coding_series);
// The current series ("" when none).
const std::string& bauConfGetCurrentBaureihe();

// True for a series name of 1 to 4 letters or digits: the name becomes part of
// file names and profile keys, so nothing else may pass.
bool bauConfIsSeriesName(const std::string& series);
