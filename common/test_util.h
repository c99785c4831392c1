// Small helpers shared by the tests of the call server's modules.
#pragma once

#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testutil {

// A fresh temporary directory, removed with its content at the end of the scope.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/trel-test-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Files this process writes may not grow beyond `bytes` for the lifetime of a
// scope: a write past the limit fails (EFBIG; the signal it would raise is
// ignored meanwhile), as on a full disk that only this process sees.
class ScopedFileSizeLimit {
  public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        previous_handler_ = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &previous_);
        struct rlimit limit = previous_;
        limit.rlim_cur = bytes;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &previous_);
        signal(SIGXFSZ, previous_handler_);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    struct rlimit previous_ = {};
    sighandler_t previous_handler_ = SIG_DFL;
};

// Makes a directory the working directory for the lifetime of a scope.
class ScopedWorkingDir {
  public:
    explicit ScopedWorkingDir(const std::string& dir) : previous_(getcwd(nullptr, 0)) {
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~ScopedWorkingDir() {
        if (previous_ && chdir(previous_) != 0) std::abort();
        free(previous_);
    }
    ScopedWorkingDir(const ScopedWorkingDir&) = delete;
    ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

  private:
    char* previous_;
};

// Runs fn in a forked child without privilege over files it is refused by
// their mode: as root the child takes the uid and gid of "nobody" (65534);
// any other user keeps its own, and a mode of 0 refuses the owner as well. So
// a folder of mode 0 (or 0311: searchable, not listable) fails the child's
// listing or lookup with EACCES whoever runs the test. The text fn returns
// comes back through a pipe; "<child failed>" when the child died. The
// folders on the way must be searchable by others (TempDir's is 0700).
inline std::string RunUnprivileged(const std::function<std::string()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return "<child failed>";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(1);
        const std::string out = fn();
        const bool written = write(fds[1], out.data(), out.size()) == ssize_t(out.size());
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "<child failed>";
    return out;
}

// Ends the program (and so fails the test) on a read that failed part way:
// going on with the part read would test against other data. For the helpers
// of tests and benchmarks alike.
[[noreturn]] inline void ReadFailed(const std::string& what) {
    std::fprintf(stderr, "test helper: cannot read %s\n", what.c_str());
    std::abort();
}

// The file's bytes; "" when it cannot be opened (a missing file). A read that
// fails part way ends the program (ReadFailed).
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0)
        text.append(buf, size_t(in.gcount()));
    if (in.bad()) ReadFailed(path);
    return text;
}

inline void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// The programs this test process starts from now on run without
// LeakSanitizer's scan at exit, for tests whose child programs are helpers of
// the code under test rather than the code under test: the scan stops the
// program for its tracer thread and costs some 50 ms a start on an idle
// machine and over a second on a busy one, and such tests start hundreds of
// them. The test process keeps its own leak check (it read its options when
// it started), and each program's own suite keeps its.
inline void SkipLeakScansOfStartedPrograms() {
    const char* set = std::getenv("ASAN_OPTIONS");
    std::string options = set ? set : "";
    if (options.ends_with("detect_leaks=0")) return;
    options += options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
}

// Runs the program (looked up on PATH) with the arguments and waits for it; its
// exit status, or -1 when it could not be started or did not exit.
inline int RunProgram(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (argv.size() < 2 || posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The system's python3 when there is one (it starts faster than wrappers on PATH).
inline const char* Python3() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

}  // namespace testutil
