// The system description system.xml: the installer's record of what is
// installed. This module opens or creates it, saves it, reads the installed
// version and build, renews its header after an operation, and adds,
// replaces or merges (from a delta package) package descriptions. It also
// writes the versions report of option -v.
//
// The open document is owned by the run; every edit happens in memory and
// WWriteSysDesc writes it through the whole-file writer. All functions run on
// the run thread.
#pragma once

#include <libxml/tree.h>

#include <string>

// Installed values read by WValidateSysDesc.
struct InstInstalled {
    int version[4] = {0, 0, 0, 0};
    std::string date;  // "" when missing
    bool has_date = false;
    int build_major = 0;
    int build_minor = 0;
    bool same_application = true;
    bool build_not_older = true;
};
InstInstalled& InstInstalledState();

// system.xml read and validated, or NULL; *exists tells whether it was there.
// One that is there but cannot be read is noted (VNoteUnreadable: the run
// stops) and sets *unreadable (*exists is false then too): it is never taken
// for a missing or invalid one.
xmlDoc* PReadValidSysDesc(bool* exists, bool* unreadable);

// system.xml of the system-description folder, read and validated, or a new
// document (not yet written); a missing or invalid one also clears the
// deinstall bit from the run's operation modes. NULL when it is there but
// cannot be read (noted: the run stops; it is never taken for a new system).
xmlDoc* PInitSysDesc();
// Writes the document without indentation as system.xml: 0, or -1 when it
// could not be written (logged, counted as an error and noted for the end of
// the run).
int WWriteSysDesc(xmlDoc* doc);
// WWriteSysDesc for callers that go on whatever happened.
void VWriteSysDesc(xmlDoc* doc);
// 0 read; 1 no valid system description (version 0.0.0.0); -1 system.xml is
// there but cannot be read (noted: the run stops).
int WValidateSysDesc();
const int* PGetInstalledVersion();
void VSetInstalledVersion(const char* text);
// Renews the root's header after an operation: 0, or 1 without document or
// `system` root.
int WUpdateSysDesc(xmlDoc* doc);

// Appends a copy of the package element to the root: 0; -1 an argument
// missing; -2 the append failed; -6 no root.
int WAddPkgDescToSysDesc(xmlNode* pkg, xmlDoc* doc);
// Replaces the installed package of the element's name (delta: merges into
// it): 0 or the add's result; -6 no root; -3 the element has no name; -2 not
// installed (nothing added).
int WReplacePkgDescInSysDesc(xmlNode* pkg, xmlDoc* doc, bool delta);
// Merges the delta element into the installed one and frees the delta. 0.
int WModPkgDescOfSysDesc(xmlNode* delta, xmlNode* installed);
// Records what an activation placed for a package it did not renew whole (it
// stopped partway, or only scripts ran): every file and folder of the
// element's components replaces the installed package's entry of the same
// file or folder, or joins the installed component of its name; the files of
// its check, pre and post sections join the installed sections. The installed
// version and header stay, so the package still counts as not updated. A
// package that is not installed is added whole. 0 or the add's result; -6 no
// root; -3 the element has no name.
int WMergePkgDescIntoSysDesc(xmlNode* placed, xmlDoc* doc);
// Adds the section element (check, pre or post; taken over in every case) to
// the package element: its files join the package's section of that name,
// those already there left out; without one it goes in before the elements
// that follow it (check, pre, post, then the components). 0, or -1 when it
// cannot be added.
int PxndAddSection(xmlNode* pkg, xmlNode* section);

// 0 found (*version set); 1 not installed; 2 an argument missing.
int WGetSysPkgVersion(const char* name, xmlNode* root, double* version);
// 1 version is greater than the installed one; 0 equal or smaller; 3 not
// installed; 2 an argument missing.
int WComparePkgVerWithSysVer(double version, const char* name, xmlNode* root);
xmlNode* PxndFindSysPkg(const char* name, xmlNode* root);
xmlNode* WFindPackageNode(const char* name, xmlDoc* doc);
// Writes the four version attributes: 1, or 0 when the package is missing.
int WSetPackageVersion(const char* name, xmlDoc* doc, int major, int minor, int submajor, int subminor);
// A deep copy without the check, pre, component, post, directory and file
// children (and a text node that directly follows a removed child).
xmlNode* PxndCopyPkgHeader(xmlNode* pkg);
// 0, or -1 when the child cannot be added.
int PxndAddChildNode(xmlNode* parent, xmlNode* child);
// Inserts the post element before the package's first component: 0 or -1.
int PxndAddChildNode_Post(xmlNode* pkg, xmlNode* post);
// Appends copies of all file children of source to target.
void PxndAddFiles(xmlNode* target, xmlNode* source);
// A copy of the root without children, holding copies of its packages only.
xmlNode* PxndCopySysPackages(xmlNode* root);

// Writes the versions report (medium and installed version and date) to path.
void VWriteVersionsFile(const char* path);
