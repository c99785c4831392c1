// The small state of the programming-table readers that the data-set
// initialisation sets up: the data directory put in front of their tables, the
// KF configuration file in use, the preferred ECU name, and the names of the
// replacement-list work files (the list file and the two trim-value files).
//
// The data directory itself is kept in coding/base kfdirs.h, so that the move
// of the coding library's search path can set it; datSetDataPath forwards there.
//
// Process-wide state without a lock: one thread at a time.
#pragma once

#include <cstdint>
#include <string>

// The replacement-list file's name while none is set.
constexpr const char* kDatTmpFileDefault = "KFLISTE.DAT";

// Sets the data directory put in front of "hwnr.da2" and of the tables named by
// a configuration line. 0, or -1 for a text of 0 or more than 244 characters
// (the old one stays).
int16_t datSetDataPath(const char* path);
const std::string& datGetDataPath();

// The KF configuration file in use (the name the data-set initialisation found;
// null sets empty).
void datSetConfFileName(const char* name);
const std::string& datGetConfFileName();

// The preferred ECU name (SGBEZ) among several hardware-number matches; cut to
// 27 characters, null sets empty. datGetPrefSgName copies it into *name.
void datSetPrefSgName(const char* name);
void datGetPrefSgName(std::string* name);

// The replacement-list file name (null: "KFLISTE.DAT").
void datSetTmpFileName(const char* name);
const char* datGetTmpFileName();

// Places the work files in directory: the list file directory + name, the
// trim-value files directory + "KFCOABGL.DAT" and directory + "KFCOABG2.DAT".
// 0, or -1 when directory and name together are empty or longer than 256
// characters (nothing changes).
int16_t datSetTmpFileNames(const char* directory, const char* name);
// The paths datSetTmpFileNames set (until then the plain names).
const std::string& datGetTmpListPath();
// The trim-value file of selector 2 ("KFCOABG2.DAT"), else "KFCOABGL.DAT".
const std::string& datGetCoWertePath(int selector);
