// Package scripts: the runner of a package's `check`, `pre` and `post`
// sections, the command of one script, the classes of script exit codes and
// the bookkeeping of the script exit code EC and the shutdown mode.
//
// A section's files are placed first (all of them, not only the scripts);
// then every file of type "exec" runs as a process of its own, started by its
// path with one option that names the operation (no shell reads a command
// line). The script finds the run's target folder in INSTALLER_TARGET_PATH of
// its environment, its standard output goes to the installer's logs, and its
// exit code is read as a signed 8-bit value (exit 224 is -32); a script that
// a signal ended gives a code outside that range, an unknown code.
//
// Exit codes: 0 success; 10 success, a reboot is needed; 16 success (in `pre`
// the package counts as updated); 1 success in `check` (install again), not
// counted in a deinstallation, else an error; -8 component failure; -16
// restart, taken as 10; -32 fatal, stops the section except in a
// deinstallation; -5 the script could not be started; any other an error.
//
// Scripts run one at a time on the calling thread (the run thread).
#pragma once

#include <libxml/tree.h>

// The function that places one file of a package: (package path, file name,
// origin folder, target folder, type, md5) -> 0 on success.
using InstExtractHook = int (*)(const char* package, const char* name, const char* origin, const char* target,
                                const char* type, const char* md5);

// The extraction hook (initially WExtractFileCallback); PSetExtractHook
// returns the previous one.
InstExtractHook PGetExtractHook();
InstExtractHook PSetExtractHook(InstExtractHook hook);

// Runs the section in one of three forms: extracting (extract true: each file
// placed through the extraction hook, with its md5), prepared (suffix given:
// each file name + suffix in its target folder is renamed to the name) or
// installed (neither: each file must be in its target folder). Files excluded
// by `include` or `os` are removed from the section. Returns the number of
// scripts that failed (>= 0); -1 the section has no children; -2 a file could
// not be placed or is missing; -5 a script could not be started; -11 the wait
// for the extracting thread failed. EC holds the section's worst code (0 when
// no script ran). With record given and at least one file placed (or found),
// also when the section failed afterwards, *record gets a copy of the section
// without its files plus a copy of each file placed, scripts and data alike,
// so that what the section put into the target is recorded and removed with
// the package (owned by the caller); otherwise it stays untouched. md5_flag is accepted
// for the callers' sake: every placed file is checked against its md5.
int ScriptExtractAndExecute(xmlNode* section, const char* package, xmlNode** record, bool md5_flag,
                            bool extract, const char* suffix);
// The extracting form.
int WExtractAndRunSection(xmlNode* section, const char* package, xmlNode** record, bool md5_flag);
// The prepared form.
int WRunPreparedSection(xmlNode* section, const char* package, xmlNode** record, const char* suffix);

// Runs folder "\" name with the operation's option and returns its exit code
// (signed 8 bits), or -5 when it cannot be started (also when the folder lies
// outside the target folder or the name is no plain name). The option is, in
// install or update mode, "-u" when the package-installed or the delta flag
// is set, else "-i"; in other modes PchModeOption of the mode.
int WExecuteFile(const char* name, const char* folder);
// "-i" for 1, "-u" for 2, "-r" for 4, "-d" for 8, "-i" otherwise.
const char* PchModeOption(int mode);

// Records a script code: unless the shutdown mode is 10 or the code is 1, the
// shutdown mode becomes the code when the code's magnitude is larger, and 10
// when it was 16, -16 or -32 and the code is 10; EC becomes the code.
void VRecordScriptExitCode(int code);
int WGetScriptExitCode();
