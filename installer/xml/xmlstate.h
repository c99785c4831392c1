// Updates of the state file (State.xml) that report the progress of the
// current run package by package, for the repair, deinstallation and
// procedural install loops. The file's path and enabled flag are run settings
// (instrun.h): every operation does nothing while the flag is cleared, and any
// failure to read or write the file clears it for the rest of the run.
// Called by the run thread only.
#pragma once

#include <libxml/tree.h>

// Writes a new state file: root `ZanInstaller` with state "running", pkgCount
// and pkgFinished 0. 0 written, -1 not (disabled, or the save failed).
int WInitXmlState(int package_count);

// Marks the named package "running" with the progress (0 counts as 1) and
// every other package "finished" with process 100; a new name is appended,
// and pkgFinished grows by one when another package was thereby finished.
void VUpdatePkgXmlState(const char* package_name, int progress);

// Sets the first package of that name's exitcode and adds an `error` child
// with the message.
void VAddErrorXmlState(const char* package_name, int code, const char* message);

// Finishes the record: the root and every package "finished" (process 100
// unless the run has errors and has failed), pkgFinished = pkgCount for code
// 0, and a `FinishedInstallation` element with code, time, date and UTC.
void VFinishXmlState(int code);

// VFinishXmlState(-1) when the run has errors and has failed or rolls back,
// else VFinishXmlState(0).
void VFinishRunState();

// Appends a `FinishedInstallation` element to root with the code and the
// current local time, date and UTC seconds (the record both state writers end
// a phase or a run with).
void VAppendFinishedInstallation(xmlNode* root, int code);
