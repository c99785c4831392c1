// The medium's package list: install.xml's header and package names, the
// package descriptions found in the package folder (zip archives or unpacked
// folders), and what the run control checks on the list (completeness, disk
// space, allowed modes).
//
// The list is a singly linked list of InstPkg entries in install.xml order,
// owned by whoever holds its head and freed with VFreeInstPkgList; the sorts
// (pkgorder.h) re-link the same entries. All functions run on the run thread.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>

// One requirement of a package.
struct InstPkgDep {
    std::string name;
    double version = 0;
    std::string relation;  // "ge" when the attribute is missing
    int visited = 0;       // set once the dependency sort handled it
    InstPkgDep* next = nullptr;
};

// One package of the medium.
struct InstPkg {
    std::string name;
    double version = 0;             // of the linked description, 0 until linked
    std::string package_path;       // package folder "\" name, without ".zip"
    std::string entry_name;         // the zip file or folder name that was found
    long size = 0;                  // uncompressed size in whole MB
    int units = 0;                  // progress weight of the whole package
    int units_per_file = 0;         // progress weight of one file
    int modes = 0;                  // allowed operations (InstOpMode bits)
    int appcomp = 0;                // install.xml's appcomp was "true"
    xmlDoc* description = nullptr;  // parsed package.xml, owned
    InstPkgDep* deps = nullptr;     // the requires list, owned
    InstPkg* next = nullptr;
};

// The medium's header values (read by WReadMediumHeader).
struct InstMedium {
    std::string application = "missing";
    std::string version_text;
    int version[4] = {0, 0, 0, 0};
    std::string date;  // "" when absent
    bool has_date = false;
    std::string repairable = "false";
    std::string build_text = "0";
    int build_major = 0;
    int build_minor = 0;
    bool header_read = false;
    std::string ac_path;                     // install.xml's ac path, "" when none
    xmlNode* ac = nullptr;                   // copy of the ac element, owned
    bool multi_medium_descriptions = false;  // descriptions came from a set's folder
    int script_weight = 120;
};

// The process's medium record.
InstMedium& InstMediumState();
// Frees the ac copy and resets the record.
void VResetMedium();

// Sets the run's unset locations: package folder ".", system-description
// folder and state file from the default-path table.
void VSetDefaultPaths();

// Splits a dotted version into four numbers (see the .cpp for the warnings);
// more than three dots gives 0.0.0.0.
void ConvertStringToNumbers(const char* text, int out[4]);
// 1 when b is newer than a, -1 older, 0 equal.
int WCompareVersions(int a1, int a2, int a3, int a4, int b1, int b2, int b3, int b4);

// Reads install.xml's header into the medium record. 0; -1 missing, unreadable
// or invalid (version 0.0.0.0, build 0.0).
int WReadMediumHeader();
const int* PGetMediumVersion();

// The package list from install.xml, or NULL (see the .cpp for the cases).
InstPkg* PScanForInstFile();
// 0 runas "admin"; 3 another value; 2 not set; 1 no root; 4 not readable.
int WCheckRunas();

// Finds the package descriptions in the package folder and links them, then
// those of packages on other media of a set (instmulti.h).
void VSearchArchives(InstPkg* list);
// Links a parsed description (taking it) to the entry of its name; the entry
// or NULL (the document is then freed).
InstPkg* PAddDocToList(xmlDoc* doc, InstPkg* list);

int WSetPkgModes(xmlDoc* doc);
int WGetListModes(const InstPkg* list);
// 0 complete, 1 not (the user message names the package).
int WIsInstPkgListComplete(const InstPkg* list);
int WAllPkgsHaveDesc(const InstPkg* list);
unsigned long UlGetRequiredDiskSpaceInMB(const InstPkg* list);
// Free MB on the folder's file system minus required MB times the space factor.
int64_t LIsFreeDiskSpaceAvailableInMB(const char* folder, unsigned long required_mb);
// Fills the entry's units; the entry, or NULL without entry or description.
InstPkg* PDetUnits(InstPkg* pkg);

// List operations.
InstPkg* PNewInstPkg(const char* name, double version, int appcomp);
InstPkg* PAppendInstPkg(InstPkg* list, InstPkg* pkg);  // the head
InstPkg* PFindInstPkg(InstPkg* list, const char* name);
const char* PchGetPkgPath(const char* name, InstPkg* list);
int WCountPkgs(const InstPkg* list);
InstPkgDep* PNewInstPkgDep(const char* name, double version, const char* relation);
InstPkgDep* PAppendInstPkgDep(InstPkgDep* list, InstPkgDep* dep);
InstPkgDep* PFindInstPkgDep(InstPkgDep* list, const char* name);
void VFreeInstPkgList(InstPkg* list);
void VFreeInstPkgDepList(InstPkgDep* list);
// In verbose mode prints the list to standard output.
void VPrintInstPkgList(const InstPkg* list, bool verbose);
