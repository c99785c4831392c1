// The local ECU directory of the diagnostic runtime: taken from the key "EcuPath"
// of section "Configuration" in the local ini file "morvane.ini" of the working
// directory, passed to the runtime, and filled with the interface-specific ECU
// descriptions "tmode.prg" and "tamsel.prg" copied from the runtime's own ECU
// directory.
//
// Failures are written to the coding library's trace (codTrace); the functions
// answer 1 for success and 0 for failure. Single-threaded use.
#pragma once

#include <string>

// Reads the value of the first line holding `key` and "=" after the first line
// holding `section` (both as substrings) in "morvane.ini". Everything from ';'
// on is a comment; the value is the text after the first '=' without blanks and
// control characters at either end. 1 when found, 0 when the file, the section
// or the key is missing, -1 (errno set) when the file could not be read.
int ReadLocalMorvaneIni(const char* key, const char* section, std::string* value);

// Passes the local "EcuPath" to the runtime. 1 when there is none or the runtime
// took it; 0 when "morvane.ini" could not be read, or (with a trace line) when
// the runtime refused the path.
int setLocalMorvaneConfig();

// With a local "EcuPath": starts the runtime, reads its configuration "EcuPath",
// ends it, and copies "tmode.prg" and "tamsel.prg" from there into the local
// directory (a failed copy is ignored). 1 also without a local "EcuPath"; 0 (and
// a trace line) when the runtime does not start or does not tell its ECU path,
// and 0 when "morvane.ini" could not be read.
int CopyClsSpecEcuFiles();

// Copies a regular file byte for byte, with its modification time and
// permission bits. The copy is written beside the destination and renamed over
// it only when complete, so a failed copy never replaces a good file; what a
// killed copy to the same destination left beside it is removed first. 1 on
// success, 0 otherwise.
int CopyBinaryFile(const char* source, const char* destination);
