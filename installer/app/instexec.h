// Starting other programs from the installer: package scripts, the reboot
// command, the restart command of automatic mode. Programs start through the
// launcher (platform/launch.h) from an argument vector; no shell ever splits
// or interprets a command. A bare program name is looked up in PATH.
// Called by the run thread or the main thread.
#pragma once

#include <string>
#include <vector>

// The exit code reported for a program started without waiting that runs on.
const int kInstStillActive = 259;

// Splits a command text of the settings store into its arguments at blanks
// and tabs; a double-quoted part keeps its blanks (the quotes are dropped).
std::vector<std::string> InstSplitCommand(const std::string& command);

// Starts the program argv[0] with the arguments; with wait, waits for its end
// and returns its exit code (128 plus the signal number when a signal ended
// it); without wait returns kInstStillActive once it runs (it is reaped in the
// background). When it cannot be started: CRITICAL "ExecuteWinCommand(): Could
// not create Process %s. GetLastError() returned %8d" and -5.
int ExecuteWinCommand(const std::vector<std::string>& argv, bool wait);

// Starts the program with its standard output in script.out of the
// system-description folder and waits for its end; logs "Process %s has
// printed out" and the output's lines at WARNING for a negative exit code,
// else at DEBUG, then the exit code at DEBUG. Returns the exit code, or -5
// (logged at CRITICAL) when the program cannot be started. The child gets the
// process's environment with the "NAME=value" items of extra_env in place of
// (or beside) the variables of those names, so nothing changes the process's
// own environment while other threads run. *signalled (when given) tells
// whether a signal ended the program.
int ExecuteWinCommandWithLog(const std::vector<std::string>& argv,
                             const std::vector<std::string>& extra_env = {}, bool* signalled = nullptr);
