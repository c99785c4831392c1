// The installer program's start and end: the command line, the run settings
// read from the settings store, the console flavours that end at once (-V,
// -k, -q), the reboot and the process exit code. The program's main() calls
// InitInstance and returns ExitInstance's result; both run on the main
// thread, once per process.
#pragma once

#include <string>
#include <vector>

// The start-up's choices from the command line (the run's own settings go
// straight into the run record, instrun.h).
struct InstCmdLine {
    bool console = false;    // -c, -v, -k, -V, -O or -A given: no dialog
    bool versions = false;   // -v: write the versions report
    bool dtds = false;       // -k: write the DTD files
    bool banner = false;     // -V: print the version banner
    bool installed = false;  // -O: print the installed version
    bool automatic = false;  // -A
    bool load = false;       // -l
    bool activate = false;   // -m
    bool quit = false;       // -q: the rest of the command line was not examined
};

// Reads the arguments (without the program name) into *cl and the run
// record; -s writes `sysconf` and -e creates the check folder as they are
// met. Each argument is tested against every option; a value option takes the
// next argument as its value only when it exists and is longer than 2
// characters, and that argument is examined as an option too. The first -t
// counts; for other settings the later option wins. Stops after -q.
void VParseCommandLine(const std::vector<std::string>& args, InstCmdLine* cl);

// The start-up: crash report, `working` = 1, a fresh run record, the command
// line, the settings store, then the dialog or the console flavour. Returns
// the run's error count.
int InitInstance(const std::vector<std::string>& args);

// The shut-down: the restart command of automatic mode, `working` = 0, the
// run released, the trouble flags applied. Returns the process exit code.
int ExitInstance();

// Reads `sysconf`, `statusfile`, `packagedir` (unless -p was given),
// `reboot_command` and, in automatic mode, `restart_uxo` into the run record,
// with the defaults for values that are not set. 0; -1 when a settings file
// cannot be read: the rest is not read, a line names the file and the exit
// code is 9 (the run then does nothing).
int VReadRegistrySettings();

// Sets the exit code from the trouble flags (locked file, access denied,
// disk full); the last flag that applies wins.
void VApplyTroubleFlags();

// With -n sets the exit code to 100; otherwise starts the reboot command
// without waiting. Returns 0.
int WReboot();

// Binds standard output to the parent's console: here it already is. 0.
int WAttachParentConsole();

// Shows or hides console windows: there are none here; does nothing.
void ShowConsoleWindows(int show_command, int budget_ms);

// The one line -V prints (with its line end).
std::string InstBannerText();
