// A vehicle's identity in the exported API: reading ZCS, VIN and series from the
// ECUs that hold them, making a ZCS or a vehicle order current in the coding
// library (completing and checking the ZCS check characters), writing them into
// an ECU, and the ECUs of a series that hold them. The exported functions are in
// api/zanb.h (zanbGetCarData, zanbSetCarData, zanbGetCarDataSgList); the base
// functions below keep the last-error record they find and record a failure.
#pragma once

#include "api/zanb.h"

// The series the reading functions use when none is given (not made current).
extern const char kZanbDefaultBr[];
// The ECU that holds ZCS and VIN unless the caller names another.
extern const char kZanbDefaultSg[];
// A fictional 17-character VIN that lets the coding library read a vehicle
// order before the vehicle's own VIN is known.
extern const char kZanbDummyFgNr[];

// Reads the ZCS of ECU Sg (NULL or empty: "EWS"; at most 21 characters, else
// 10100) for series Br (NULL or empty: the default; over 3 characters: 10002)
// into Gm, Sa, Vn (12, 20, 14 bytes) after restarting the coding library.
// 0; 10002 for a missing output; 11030; a coding-library code; 10001 for a
// part longer than its buffer (then no output is written).
int zanbGetZcs(const char* Br, const char* Sg, char* Gm, char* Sa, char* Vn);
// Reads the VIN of ECU Sg for series Br into FgNr (21 bytes); as zanbGetZcs
// without the restart.
int zanbGetFgNr(const char* Br, const char* Sg, char* FgNr);
// The series derived from the ZCS of "EWS" into Br (4 bytes), made current.
// The ZCS is read with the default series current (the restart leaves none).
// 0; 10002 for a NULL Br; 11030; the code of a failing read or derivation.
int zanbGetBr(char* Br);
// Makes the ZCS current: parts longer than 8, 16, 10 characters carry their
// check characters; with VerifyChecksum those are compared with the completed
// form (10030, 10031, 10032). The completed parts go to the given outputs
// (12, 20, 14 bytes). 0; 10002 for a NULL part or one over 11, 19, 13
// characters; a coding-library code.
int zanbSetZcs(const char* GmPar, const char* SaPar, const char* VnPar, int VerifyChecksum, char* Gm,
               char* Sa, char* Vn);
// Makes the vehicle order current; a refused order's not-valid mark becomes the
// context text of the last-error record. 0; 10002; a coding-library code.
int zanbSetFa(const char* FaStream);
// Writes ZCS and VIN into ECU Sg with its coding script job "ZCS_SCHREIBEN".
int zanbWriteZcs(const char* GmPar, const char* SaPar, const char* VnPar, const char* Br, const char* FgNr,
                 const char* Sg);
// Writes the vehicle order and VIN into ECU Sg.
int zanbWriteFa(const char* FaStream, const char* Br, const char* FgNr, const char* Sg);

// Copies every entry of the source directory into the target: subdirectories
// are created when missing and copied the same way; a file is copied only when
// the target has none of that name. 0; 10014 when a directory cannot be
// created; 10013 when a file cannot be copied (also for a missing source).
int CopyDir(const char* source, const char* target);
