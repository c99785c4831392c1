// The flow of an installation or update over the two-phase engine: all
// packages of one medium in one run, or a set of several media (DVDs) loaded
// by load-only runs, one per medium, and put into effect by one
// activate-only run. The state document (statexml.h) tells an outside
// controller where the run stands and lets the next run continue.
//
// Phase selection: -l selects the load phase, -m the activate phase; without
// either both run in one program run. A single-phase run must fit the state
// file it finds. Packages on other media are known from the description
// folder that every medium of a set carries: package folder + "\pkg_descr",
// one subfolder per medium named application kind + "_%d.%d.%d.%d_DVD_%d"
// (medium version and medium number), each with a folder per package holding
// its package.xml.
//
// Everything runs on the run thread; the next-medium prompt blocks it.
#pragma once

#include <libxml/tree.h>

struct InstPkg;

// Phase selection (the run record's phase switches) and the multi-medium
// mode that LMReadPkgDescFromAdditionalDir decides.
bool WLoadPhaseSelected();
bool WActivatePhaseSelected();
bool WMultiMediumMode();
void VSelectLoadPhase();
void VSelectActivatePhase();
bool WAnyPhaseSelected();
// Exactly one of the two phases is selected.
bool WSinglePhase();

// Whether the run fits the state file: a single-phase run asks the state
// document's validation (with the list, or none); otherwise, when State.xml
// is on, the old state file is deleted and the result is true; else true.
// *unreadable (when given) is set when the state file could not be read.
bool WCheckStateFile(const InstPkg* list, bool* unreadable = nullptr);

// Reads the descriptions of the packages that are on other media from the
// description folder of the package folder (called at the end of every
// package search). Decides the multi-medium mode; a package described in
// no medium folder is reported (ALERT "description not found") and loses its
// description and source path, so it is not processed.
void LMReadPkgDescFromAdditionalDir(InstPkg* list, const char* package_folder);

// Results of LMInstallAllPackages.
enum InstFlowResult {
    kFlowOk = 0,
    kFlowCancelled = 8,  // a break, or Cancel at the next-medium prompt
    kFlowError = 9,      // a phase failed
    kFlowNoArgs = -1,    // list or system description missing
};

// Whether the run fits the state file (WCheckStateFile, *unreadable as
// there): always for a run of both phases and for one that finishes a killed
// activation. Asked before the run records or touches anything, so that a
// refused run leaves no trace.
bool WRunFitsStateFile(const InstPkg* list, bool* unreadable = nullptr);

// Runs the selected phases over the list with the system description (a run
// that fits the state file: WRunFitsStateFile): the load phase medium by
// medium (a load-only run ends with a next-medium request in the state file,
// a run with both phases asks on the console), then the activate phase.
// *failed (the run-failed flag, when given) is set to 1 for -1, 9 and a
// break; not for Cancel at the prompt.
int LMInstallAllPackages(InstPkg* list, xmlDoc* sysdesc, int* failed);

// Asks for the next medium. With the dialog: a box "Please, insert the next
// disk" with OK and Cancel, false for Cancel. Otherwise the console prompt
// "Please, insert the next disk and press any key, C for cancel:" and one key
// from standard input: false for "C" or "c", and at end of input or on a read
// error (a run without a user); true for any other key.
bool WAskForNextDisc();
