// The settings and outcome of the installer's current run: what the command
// line and the settings store chose at start-up (operation mode, folders,
// switches) and what the run records on its way (shutdown mode, exit code,
// error count, user message, trouble flags). The start-up fills the record;
// every other installer module reads and changes it through the accessors
// below (one operation per process; the run thread and the main thread use it
// one after the other, never at once).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Operation-mode bits.
enum InstOpMode {
    kOpInstall = 1,
    kOpUpdate = 2,
    kOpRepair = 4,
    kOpDeinstall = 8,
};

struct InstRun {
    // Outcome of the run, read by the record writers.
    std::string state_file;        // the effective state file (store value `statusfile` or state_file_path)
    bool state_enabled = false;    // State.xml on (-x, single phase); cleared by a state-file failure
    bool has_errors = false;       // the run has counted an error
    bool failed = false;           // the run-failed flag: a phase of the installation failed
    bool rollback = false;         // the run rolls back what it did
    std::string application_kind;  // of the medium; "" until install.xml is read

    // Settings of the run.
    int op_mode = 0;              // bits of InstOpMode; -1 after a refusal
    bool mode_requested = false;  // -i, -u, -r, -d or -A was given
    int shutdown_mode = 0;
    int script_exit_code = 0;    // EC: the worst code of the last script section
    bool pkg_installed = false;  // an equal or older version of the current package is installed
    bool delta = false;          // the installed version is older and the package allows update only
    bool fatal = false;          // a script answered -32: the run stops after the package
    int exit_code = 0;
    int error_count = 0;
    std::string sysconf_dir;  // the system-description folder
    std::string package_dir;  // folder of install.xml and the packages; "" until set
    std::string target_dir;   // the target folder; "" until set
    bool target_from_cmdline = false;
    std::string state_file_path;  // the state file path install.xml may name
    bool automatic = false;       // -A
    bool compare_builds = false;  // -b
    bool no_reboot = false;       // -n
    std::string restart_command;  // automatic mode: restarts the sibling application
    std::string reboot_command;   // what a reboot starts
    std::string check_dir;        // -e: the check pass's folder
    std::string check_root;       // the check pass's tree; package paths may lie in it
    std::string current_package;
    std::string user_message;     // at most 299 characters
    float space_factor = 2.0f;    // install.xml's instspacefactor
    bool load_phase = false;      // -l, or both phases when neither -l nor -m
    bool activate_phase = false;  // -m
    // The run finishes the activation a killed run began: its files are all
    // loaded, and one already moved to its own name counts as activated.
    bool finishing_activation = false;
    bool locked_file = false;     // trouble flags, applied to the exit code at the end
    bool access_denied = false;
    bool disk_full = false;
    // What the run could not do (a file left, a record not saved), one
    // sentence each, told at the end of the operation.
    std::vector<std::string> unfinished;
    // A file that decides what the run does (its run record, system.xml, a
    // State.xml) could not be read: the run stops and changes nothing.
    bool read_failed = false;
    // A single-phase run could not save State.xml at its end (or a load's
    // failure): it fails; a load-only run's record stays open as one's that
    // ended normally.
    bool state_unsaved = false;
    // A single-phase run could not read State.xml when its phase began: it
    // stopped there, and its run record stays as it found it.
    bool state_unread = false;
    // A failed activation could not record its failure in State.xml, whose
    // last good save still counts the loaded set: when the set is taken back,
    // the file goes with it.
    bool activation_failure_unsaved = false;
};

// The process's run record.
InstRun& InstRunState();

// Operation mode.
int WGetOpMode();
void VSetOpMode(int mode);
// Clears the bits from the operation mode.
void VClearOpModes(int bits);
// 1 when no operation was requested on the command line, else 0.
int WModeNotRequested();
// True when the bit is not set in the operation mode.
bool WModeNotRequested(int bit);

// No-reboot switch (-n): VSetNoReboot returns the previous value.
bool VSetNoReboot(bool on);
bool WGetNoReboot();

// Shutdown mode (set by script results; 10 asks for a reboot).
int WGetShutDownMode();
void VSetShutDownMode(int mode);

// Exit code of the process. WSetExitCode returns the previous value.
int WSetExitCode(int code);
int WGetExitCode();

// Error count: WCountError adds 1 and returns the new count; WAddErrorCount
// adds n and returns the count. A count above 0 sets has_errors.
int WCountError();
int WAddErrorCount(int n);

// Notes that the run could not do something: the text, a space and the path
// in the host's form (backslashes as slashes). A note made before is not
// repeated.
void VNoteUnfinished(const char* text, const std::string& path);

// Notes that a file that decides what the run does could not be read: the
// note "Could not read" what and the path, an ALERT in the log, and the run's
// read_failed flag, which stops it before it changes anything.
void VNoteUnreadable(const char* what, const std::string& path);

// System-description folder (NULL sets an empty text).
void VSetSysConfDir(const char* dir);
const char* PchGetSysConfDir();

// Target folder, kept whole. 0; -1 for NULL.
int WSetTargetPath(const char* path);

// State file path (NULL sets an empty text).
void VSetStateFilePath(const char* path);
const char* PchGetStateFilePath();

void VSetStateXmlOn(int on);
void VSetAutomatic(int on);

// Current package (NULL sets an empty text). 0.
int WSetCurrentPackage(const char* name);
const char* PchGetCurrentPackage();

// User message: copies at most 299 characters; NULL counts as an empty text.
// PchGetUserMessage is NULL while the message is empty.
void VSetUserMessage(const char* text);
const char* PchGetUserMessage();

// Space factor; values not above 0 are ignored.
void VSetInstSpaceFactor(float factor);
double DGetInstSpaceFactor();

void VSetRollbackFlag(int on);
int WGetRollbackFlag();

// The medium's application kind, or an empty text.
const char* PchGetApplicationKind();

// Writes dir, a backslash unless dir ends with one, and name into out and
// returns out->c_str(); with any argument NULL: PANIC "SpliceFileName(): a
// param is NULL" and NULL.
const char* SpliceFileName(const char* dir, const char* name, std::string* out);

// 1 when the path exists and is a folder, else 0; -1 when the lookup failed
// (the path may name a folder: a step that depends on it must not guess).
int WIsDirectory(const char* path);

// 1 when the path, links followed, names a regular file, else 0; -1 when a
// lookup failed.
int WIsPlainFile(const char* path);

// 1 the path exists, 0 it does not, -1 any other error.
int WFileStatus(const char* path);

// The byte count rounded up to whole MiB.
uint64_t UlBytesToMB(uint64_t bytes);
