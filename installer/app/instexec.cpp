// Starting other programs from the installer (see instexec.h).
#include "installer/app/instexec.h"

#include <cerrno>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "platform/launch.h"
#include "platform/path.h"

namespace {

// ExecuteWinCommandWithLog uses this name twice, for the child's output and for the log that reads
// it back, so both must agree.
const char kScriptOutput[] = "script.out";

// The command as one line for the log.
std::string CommandText(const std::vector<std::string>& argv) {
    // For reading only: nothing is quoted, so {"a b", "c"} becomes a b c and cannot be split back
    // into the same arguments.
    std::string text;
    for (const std::string& a : argv)
        text += (text.empty() ? "" : " ") + a;
    return text;
}

// The launch of argv with the process's environment; false (and *error set)
// when the program is not found.
bool Prepare(const std::vector<std::string>& argv, platform::LaunchRequest* request, int* error) {
    // An empty argv takes the same way out as an unknown program. The callers recognise both by
    // the empty request->program.
    request->program = argv.empty() ? "" : platform::LaunchFindProgram(argv[0]);
    if (request->program.empty()) {
        *error = ENOENT;
        return false;
    }
    request->argv = argv;
    request->env = platform::LaunchCurrentEnvironment();
    return true;
}

// Puts each "NAME=value" item in place of the environment's item of that name.
void OverrideEnvironment(std::vector<std::string>* env, const std::vector<std::string>& items) {
    for (const std::string& item : items) {
        // The '=' belongs to the prefix, so PATH=x replaces PATH=... but not PATHEXT=... . Each
        // item must contain one, since an empty prefix matches every entry. Of two items with the
        // same name the later one stays.
        const std::string prefix = item.substr(0, item.find('=') + 1);
        std::erase_if(*env, [&](const std::string& e) { return e.compare(0, prefix.size(), prefix) == 0; });
        env->push_back(item);
    }
}

// The exit code of a finished run: 128 + signal for a child a signal ended.
int ExitCodeOf(const platform::LaunchResult& r) {
    // A child ended by signal 9 gives 137, as in a shell.
    return r.outcome == platform::LaunchOutcome::kKilled ? 128 + r.signal : r.code;
}

// Both formats must take the command first and the code second; fmt_ok is used for code 0 only.
void LogExitCode(const char* fmt_ok, const char* fmt, const std::string& command, int code) {
    WLogFmtSD(code == 0 ? fmt_ok : fmt, command.c_str(), code, kLogDebug);
}

}  // namespace

std::vector<std::string> InstSplitCommand(const std::string& command) {
    std::vector<std::string> args;
    std::string current;
    // in_item is kept apart from current so that "" yields an empty argument, while a run of
    // blanks yields none.
    bool in_item = false, quoted = false;
    for (char c : command) {
        if (c == '"') {
            // Quotes only switch the meaning of blanks and are dropped, even inside an item: a"b
            // c"d becomes the single argument ab cd.
            quoted = !quoted;
            in_item = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (in_item) args.push_back(current);
            current.clear();
            in_item = false;
        } else {
            current += c;
            in_item = true;
        }
    }
    // The last item has no blank behind it. An unclosed quote also ends here, with its blanks
    // kept.
    if (in_item) args.push_back(current);
    return args;
}

// Returns -5 when nothing was started, kInstStillActive when the caller does not wait, and
// otherwise the code from ExitCodeOf.
int ExecuteWinCommand(const std::vector<std::string>& argv, bool wait) {
    const std::string command = CommandText(argv);
    platform::LaunchRequest request;
    int error = 0;
    platform::LaunchResult r;
    if (Prepare(argv, &request, &error)) {
        r = wait ? platform::LaunchRun(request) : platform::LaunchStart(request);
        error = r.sys_error;
    }
    if (request.program.empty() || r.outcome == platform::LaunchOutcome::kNotStarted) {
        WLogFmtSD("ExecuteWinCommand(): Could not create Process %s. GetLastError() returned %8d",
                  command.c_str(), error, kLogCritical);
        return -5;
    }
    if (!wait) return kInstStillActive;
    const int code = ExitCodeOf(r);
    LogExitCode("ExecuteWinCommand(): Exit Code from process %s is %d (success)",
                "ExecuteWinCommand(): Exit Code from process %s is %d", command, code);
    return code;
}

int ExecuteWinCommandWithLog(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                             bool* signalled) {
    // Set first, so the early return with -5 leaves it defined too.
    if (signalled) *signalled = false;
    const std::string command = CommandText(argv);
    const char* sysconf = PchGetSysConfDir();
    std::string output;
    SpliceFileName(sysconf, kScriptOutput, &output);
    platform::LaunchRequest request;
    int error = 0;
    platform::LaunchResult r;
    platform::PathDirEntry before;
    bool launched = false;
    // The order counts: the lookup needs the resolved path and has to come before the launch,
    // because only then does it show whether the output file was there already.
    if (Prepare(argv, &request, &error) &&
        platform::PathResolve(output, &request.stdout_file) == platform::kPathOk &&
        platform::PathLookup(request.stdout_file, &before) == 0) {
        OverrideEnvironment(&request.env, extra_env);
        r = platform::LaunchRun(request);
        error = r.sys_error;
        launched = true;
    }
    if (request.program.empty() || request.stdout_file.empty() ||
        r.outcome == platform::LaunchOutcome::kNotStarted) {
        // The output file a launch that did not start made is no output.
        if (launched && before.kind == platform::kEntryNone) platform::PathRemove(request.stdout_file);
        // A step before the launch can fail without setting an error; EINVAL keeps the log from
        // reporting 0.
        if (error == 0) error = EINVAL;
        WLogFmtSD("ExecuteWinCommandWithLog(): Could not create Process %s. GetLastError() returned %8d",
                  command.c_str(), error, kLogCritical);
        return -5;
    }
    const int code = ExitCodeOf(r);
    // Lets the caller tell a child killed by signal 9 from a program that itself returned 137.
    if (signalled) *signalled = r.outcome == platform::LaunchOutcome::kKilled;
    // A negative code raises the printed output to a warning; the exit code line below stays at
    // debug level.
    const int level = code < 0 ? kLogWarning : kLogDebug;
    WLogFmtS("Process %s has printed out", command.c_str(), level);
    VLogScriptOutput(sysconf, kScriptOutput, level);
    LogExitCode("ExecuteWinCommandWithLog(): Exit Code from process %s is %d (success)",
                "ExecuteWinCommandWithLog(): Exit Code from process %s is %d", command, code);
    return code;
}
