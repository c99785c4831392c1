// The single-phase install and update loop: beside the two-phase engine
// (load into a repository, then activate) it works straight from the package
// archives of one medium. For each package it decides between install,
// update and check only, runs the `check` and `pre` sections, creates the
// folders and places the files of the components (alternative names copied,
// archives expanded), removes the files the new version no longer lists, runs
// the `post` sections and records in the system description what was really
// done, with the same decisions and the same record as the activate phase.
// No operation mode starts it. Called by the run thread.
#pragma once

#include <libxml/tree.h>

#include <string>

struct InstPkg;

// Installs or updates every package of the list in list order, writing the
// system description after each; an update renews the installation's version
// in it only after the last package. 0; -4 no list; -5 no system description;
// -3 a package without description; -8 a script answered -32; -7 a package
// failed (a system description that cannot be saved fails it too); or the
// failing result of recording a package. *failed is set when a package
// failed.
int WInstallAllPkgs(InstPkg* list, xmlDoc* sysdesc, bool* failed);

// Installs one package. The description to record (header, the sections
// that ran, the components with the entries that were placed; owned by the
// caller), or NULL when no component received an entry (a passing check, a
// `pre` answering 16) or the package was refused. *failed is set
// when the package failed.
xmlNode* PxndInstallPkg(xmlNode* pkg, const char* package_path, double version, xmlNode* system_root,
                        int modes, bool* failed);

// What the steps of one package share.
struct InstallPkgContext {
    std::string name;
    const char* package_path = "";
    xmlNode* record = nullptr;   // the description being recorded
    bool recorded = false;       // a component or the undeletable files went into record
    bool components_run = true;  // the components (and `post`) are to run
    bool done = false;           // the package needs nothing more
    bool failed = false;
};

// The steps, each returning 0 or a non-zero result (the entry is then not
// recorded). A `check` section runs only when the components do not (the
// same or a newer version is installed): exit code 0 ends the package, any
// other makes the components run. A `pre` section answering 16 skips the
// components and the `post` sections.
int InstallPkgExecCheck(xmlNode* section, InstallPkgContext* ctx);
int InstallPkgExecPre(xmlNode* section, InstallPkgContext* ctx);
int InstallPkgExecDirectory(xmlNode* dir, xmlNode* component_record, InstallPkgContext* ctx);
// dupefiles collects the copies under alternative names (created on need).
int InstallPkgExecFile(xmlNode* file, xmlNode* component_record, xmlNode** dupefiles, InstallPkgContext* ctx);
// Runs every `post` section of the package element; the sum of the
// sections' results.
int InstallPkgExecPost(xmlNode* pkg, InstallPkgContext* ctx);

// Removes the section's `file` children excluded by `include` or `os`. 0, or
// 1 (PANIC) when the section has no child.
int DeleteNotCompatibleInfo(xmlNode* section);
