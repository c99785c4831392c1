// Starting a child program and waiting for its end: the replacement of
// CreateProcess plus the exit-code poll that the conversion library used to start
// progbld, progrun and immotool.
//
// The child starts with posix_spawn from its absolute path, with an argv vector
// (every item arrives unchanged: no command line is joined, no shell splits it)
// and exactly the environment the caller gives. It gets only descriptors 0-2
// (stdin inherited, stdout and stderr inherited or redirected into files) and the
// write end of a status pipe, whose descriptor number the launcher adds to the
// environment as kLaunchStatusFdVariable. A child that ends through
// LaunchChildExit writes its whole 16-bit exit code into that pipe; the parent
// blocks in waitpid until the child has ended. SIGPIPE has its default action
// in the child even when the parent ignores it.
//
//     platform::LaunchRequest request;
//     request.program = "/opt/trel/bin/immotool";
//     request.argv = {"immotool.exe", "EINTRAGEN_ZCS", "ews.sg", "0", "0", gm, sa, vn};
//     request.env = platform::LaunchCurrentEnvironment();
//     platform::LaunchResult r = platform::LaunchRun(request);
//     if (r.outcome != platform::LaunchOutcome::kExited) ... failed start ...
//
// Any thread may call these functions; each run is independent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Name of the environment variable that tells the child its status pipe's descriptor.
extern const char kLaunchStatusFdVariable[];

struct LaunchRequest {
    std::string program;            // absolute path of the executable
    std::vector<std::string> argv;  // argv[0] and the arguments; empty: argv[0] is program
    std::vector<std::string> env;   // the child's whole environment, "NAME=value" items
    std::string stdout_file;        // empty: the parent's stdout; else created or truncated
    std::string stderr_file;        // empty: the parent's stderr; else created or truncated
    std::string working_dir;        // empty: the parent's working directory
};

enum class LaunchOutcome {
    kNotStarted,  // the program could not be started (error says why)
    kExited,      // the child ended; code holds its exit code
    kKilled,      // the child was ended by a signal (signal holds it)
};

struct LaunchResult {
    LaunchOutcome outcome = LaunchOutcome::kNotStarted;
    int16_t code = 0;  // the two bytes of the status pipe, else the exit status's low byte sign-extended
    int signal = 0;
    int sys_error = 0;  // kNotStarted: the system error number behind it (0 when none)
    std::string error;
};

// Starts the program and waits until it has ended. Never throws. A relative
// program path, a missing or non-executable program and a failing pipe or
// redirection give kNotStarted with the reason in error.
LaunchResult LaunchRun(const LaunchRequest& request);

// Starts the program like LaunchRun but does not wait: returns kExited with
// code 0 once the child runs, or kNotStarted. A background thread reaps the
// child when it ends, so no zombie is left behind.
LaunchResult LaunchStart(const LaunchRequest& request);

// Blocks until every child started by LaunchStart in this process has ended
// and been reaped (tests, and callers that must not leave children behind).
void LaunchWaitStartedChildren();

// The absolute path of a program: a name holding a slash is taken as given
// (relative to the working directory); a bare name is looked up in the
// directories of PATH. Empty when no executable file is found (errno ENOENT),
// or when looking a path up fails (errno set): the search then ends there, so
// a program of a later folder is never taken for one that cannot be looked up.
std::string LaunchFindProgram(const std::string& name);

// The calling process's own environment as "NAME=value" items (a start for a
// child's environment).
std::vector<std::string> LaunchCurrentEnvironment();

// The child side: writes code's low 16 bits into the status pipe when the
// launcher passed one (least significant byte first), flushes stdout and
// stderr and ends the process with code's low byte. Does not return.
[[noreturn]] void LaunchChildExit(int code);

}  // namespace platform
