// The check pass: a dry run of an installation. It walks the package list
// like an installation would, but every file and folder goes into a
// temporary check tree instead of its target, and the packages' `check`
// scripts decide whether a package installed in the same version needs to
// be installed again. The run's error count tells whether the packages could
// be installed. No operation mode starts it; option -e only chooses the
// folder in which the check tree is built.
//
// The check tree has two roots: the relative root, for targets given
// relative to the installation target, and the absolute root below it
// ("_tmpAbsolutePath"), for absolute targets; a drive letter becomes a
// folder (C:\app\x lands at <absolute root>C\app\x). Without -e the
// relative root is update<N> in the program's private temporary folder,
// N the smallest number not in use. Called by the run thread.
#pragma once

#include <libxml/tree.h>

#include <string>

struct InstPkg;

// Chooses the two roots (each ending with a backslash) and makes the
// relative root the run's check tree; the folders are created only when
// something is written into them. False (DEBUG line) when the temporary
// folder cannot be had, a root would reach 260 characters, or an update<N>
// folder cannot be examined.
bool CreateTempDirs(std::string* relative_root, std::string* absolute_root);
const char* PchGetCheckRelativeRoot();
const char* PchGetCheckAbsoluteRoot();

// Maps a target into the check tree: a path with a drive to the absolute
// root + drive letter + the rest, a rooted path to the absolute root + the
// path, any other to the relative root + the path. False (DEBUG) for a NULL
// argument or a result of 260 characters or more.
bool GetTemporaryCheckPath(const char* path, std::string* out);

// The check pass over the list. False when it could not run to its end
// (*error set); true otherwise: the run's error count holds the verdict.
bool WChecklAllPkgs(InstPkg* list, xmlDoc* sysdesc, int* error);

// One package: the version decision, the `check` sections of an installed
// package, then the files of every section and component placed into the
// check tree. False when the package stopped (*error set when it failed).
bool PxndCheckPkg(xmlNode* root, const char* package_path, double version, xmlNode* system_root, int modes,
                  int* error);

// Places the section's files into the check tree when run is set. 0, or 1
// (*error = 1) for a section without children or a file that failed.
int CheckPkgExtractSection(const char* package_path, bool run, xmlNode* section, int* error);
// Runs a `check` section from the check tree when run is set: exit code 0
// sets *stop (the package needs nothing more) and gives 0; another sets
// *reinstall and gives the section's result; a section that could not run
// sets *stop and gives 1.
int CheckPkgExecCheck(const char* package_path, xmlNode* section, bool run, int* reinstall, int* stop);
// A `directory` node: its folder created in the check tree. 0 or 1.
int CheckPkgExecDirectory(xmlNode* node, int* error);
// A `file` node: placed into the check tree. 0 or 1.
int CheckPkgExecFile(const char* package_path, xmlNode* node, int* error);

// Moves target_folder "\" name from the check tree into target_folder
// (inside the installation target, created). 0; 1 an argument NULL or
// false; 2 mapping or normalisation failed; 3 the folder could not be
// created; 4 a path too long; or WMoveFile's result.
int WExtractFileFromTemporaryDir(bool flag, const char* name, bool flag2, const char* target_folder);

// Removes both roots with their trees. 1.
int WRemoveCheckDirs();
