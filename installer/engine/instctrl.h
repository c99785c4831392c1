// Run control of one installer operation: which operations the medium allows
// against what is installed (QueryOperationModes), the run of the chosen one
// (ExecuteCLInstallation) and the run around it with its end-of-run texts and
// the rollback of a failed first installation (ExecuteInstallation), the
// collected end-of-run messages, and the installed version of option -O.
//
// QueryOperationModes leaves the medium's package list and the system
// description in the run's globals (InstCtrlState); ExecuteCLInstallation
// works on them and may run twice in one ExecuteInstallation (work, then
// rollback). Everything runs on the run thread: the main thread of a console
// run, or the dialog's run thread.
#pragma once

#include <libxml/tree.h>

#include <string>

struct InstPkg;

// What the dialog offers the run: its operation name, the collected messages
// shown at once, the end of the run (the shutdown mode) and the width of a
// text in the window's font. Null in a console run.
struct InstRunWindow {
    virtual ~InstRunWindow() = default;
    virtual void SetOperationName(const std::string& name) = 0;
    // The pixel width of the text in the window's font; any thread.
    virtual int TextWidth(const std::string& text) = 0;
    virtual void ShowMessages(const std::string& text) = 0;
    virtual void RunEnded(int shutdown_mode) = 0;
};

// The run's globals: the medium's package list (owned) and the open system
// description (owned; null once a deinstallation has deleted it).
struct InstCtrl {
    InstPkg* list = nullptr;
    xmlDoc* sysdesc = nullptr;
    std::string messages;  // the collected end-of-run messages
};
InstCtrl& InstCtrlState();
// Frees the list and the system description.
void VReleaseCtrl();

// The allowed modes from the comparison of the medium with the installed
// version alone (steps without the package list): -1 refused (the user
// message set when the user can act on it), else the mode bits. valid_sysdesc
// tells whether system.xml was valid.
int WCompareMediumWithInstalled(bool valid_sysdesc);

// Allowed mode bits for the requested mode (0: none requested); -1 refused;
// -2 install.xml invalid. Sets the operation mode to the result and loads the
// package list and the system description; opens install.log and print.prn.
// A requested mode taken out by a check that ends State.xml with a failure
// code (the package list incomplete, as when a package's archive cannot be
// read, dependencies missing, the command line not fitting State.xml, no
// disk space for an installation) sets the exit code 9: the run failed.
int QueryOperationModes(int requested);

// Exit codes of a run that brought an interrupted installation to its end.
constexpr int kExitResumeCompleted = 110;   // the interrupted update is complete
constexpr int kExitResumeRolledBack = 111;  // the interrupted first installation is removed
// Exit code of a run refused because it cannot hold the target's lock:
// another installer works on the target, or the lock cannot be had at all.
constexpr int kExitRunBusy = 112;
// What a run refused that way tells the user, for each of the two causes.
inline constexpr const char* kRunBusyMessage =
    "Another installer is running on this target. Please start again when it has ended.";
inline constexpr const char* kRunUnlockableMessage =
    "The installer cannot lock this target and changes nothing. Please start it with access to the "
    "system description folder.";

// Brings an interrupted installation of this target to its end before
// anything else happens: an interrupted first installation, of this medium or
// another, is removed as after a failed one (what system.xml records, every
// name the run record holds in the target or the system-description folder,
// the folders the run made); an interrupted update of this medium activates
// every package not yet recorded at its new version: from the files already
// loaded when the killed run was activating (no medium of a set needed), else
// by both phases again over the medium. A load-only run of another medium or
// target waiting for its activation counts as interrupted: this run's work
// would drop it. An update of another medium, or a run of another target, is
// left as it is, and this run is refused.
// State.xml, when it exists and has not ended (or this run keeps one and its
// start removed the killed run's), ends "finished" with the code 0 or -1;
// every package element the killed run left open ends too, also when the
// finishing run has ended the document.
// A record without its whole head names no change and is removed with a log
// line; a killed repair's record has the folders it made for the next start
// removed (those the next-start list does not name) and is removed: either
// way the run goes on (false). A rollback that leaves something keeps the
// record open, so that the next run tries again once the cause is gone.
// False when there was nothing to bring to an end (no record of an
// interrupted run, or no medium to end it with). Otherwise true and
// *exit_code is what the run ends with: kExitResumeCompleted,
// kExitResumeRolledBack, the failed run's result, or 9 when refused;
// *message (when given) is the sentence that tells the user how it ended.
// Called after QueryOperationModes, which loads the package list and the
// system description, by a run that holds the target's lock (instresume.h).
bool WResumeInterruptedRun(int* exit_code, std::string* message = nullptr);

// Runs the current operation mode: the engine's result, 0 when there is
// nothing to do, -100 when a repair targets another folder than system.xml's,
// -101 when a deinstallation is refused because system.xml's target folder is
// longer than the system's path limit (nothing is removed), 9 when a
// deinstallation left a file it could not remove, or when an installation or
// update could not write its run record and changed nothing (noted for the
// end).
int ExecuteCLInstallation();

// Runs one operation with its end-of-run handling (messages, the rollback of
// a failed first installation, whose run record stays open when it left
// something, the exit code). What the run could not do
// (InstRun::unfinished: a file left, system.xml not saved) is told at the
// end, each sentence on a line of the console or as an "Error" message. 0.
int ExecuteInstallation(InstRunWindow* window);

// Appends a message under its title to the collected messages: 0, or -1 when
// they would grow beyond 9999 characters. With a window the messages line up
// behind titles of different widths: 2 alignment tabs less one per full 63
// pixels of the title's width (none below 0), then one tab; without a window
// one alignment tab.
int WAddMessage(InstRunWindow* window, const char* message, const char* title);
// Hands the collected messages to the window (when there are any) and empties
// them. The run thread may add messages while the dialog thread shows them.
void VShowMessages(InstRunWindow* window);

// Prints the installed version (system.xml's `version`) to standard output
// without a line end; nothing when system.xml is not valid. One that is there
// but cannot be read is noted (VNoteUnreadable: the run stops naming it).
void DropMedVersion();
