// The one text file a coding script may have open: fileopen, fileclose,
// filewrite and fileread.
//
// fileopen takes a name relative to the current directory (the installation's
// bin/ folder); a name that is absolute, has a drive, or climbs above the
// installation root (the parent of the host's base directory, links followed)
// is refused like a file that cannot be opened, so a script cannot reach files
// outside the installation. Failures show the interpreter's error boxes, which here go to
// the error log (ulttext.h, UltLogErrorBox); none of them stops the script.
// A read that fails is no error box: it would look like the end of the file,
// so it stops the run with run-time error 406 (ULT_ERR_FILE_READ).
//
// The file belongs to one run: the host closes it when the run ends. Process-
// wide state, used by the interpreter's thread. No function throws.
#pragma once

#include <string>

#include "coding/script/ultprog.h"

// The installation root that fileopen keeps names inside (the host sets it at
// each UltInit); empty: names may not climb above the current directory.
void UltFileSetRoot(const std::string& root);
// True when fileopen accepts the name (see above).
bool UltFileNameAllowed(const std::string& name);

// fileopen(text name, text mode): mode exactly "w", "a" or "r" (else box 235,
// nothing changes); the open file is closed, then the name opened in text mode
// (failure or a refused name: box 234, no file open).
void LfFileOpen(void* window, UltCallRecord* call);
// fileclose(): closes the open file, if any.
void LfFileClose(void* window, UltCallRecord* call);
// filewrite(text line): the line and a new-line. No file: box 236; a file open
// for reading: box 446.
void LfFileWrite(void* window, UltCallRecord* call);
// fileread(out text line, out int end): the next line without its new-line,
// carriage returns dropped; at the end of the file the file is closed and end
// is 1, else 0. No file (box 447) or one not open for reading (box 448): end 1,
// the line unchanged. A read that fails: the file closed, end 1, the line
// empty, and run-time error 406, which stops the run.
void LfFileRead(void* window, UltCallRecord* call);

// Closes the script's file, if one is open (end of a run).
void UltFileCloseAll();
