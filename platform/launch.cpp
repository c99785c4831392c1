// Child program launch on Linux: posix_spawn, a status pipe on descriptor 3,
// every other descriptor closed in the child, waitpid (see launch.h).
#include "platform/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process.h"

extern char** environ;

namespace platform {

const char kLaunchStatusFdVariable[] = "TREL_STATUS_FD";

namespace {

// The child's descriptor of the status pipe: the first after stdin, stdout, stderr.
const int kChildStatusFd = 3;

// Closes both pipe ends and the file actions when the run ends, whatever path it takes.
struct SpawnResources {
    int pipe_fds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    bool actions_ready = false;
    posix_spawnattr_t attr;
    bool attr_ready = false;
    ~SpawnResources() {
        for (int fd : pipe_fds) {
            if (fd >= 0) close(fd);
        }
        if (actions_ready) posix_spawn_file_actions_destroy(&actions);
        if (attr_ready) posix_spawnattr_destroy(&attr);
    }
};

LaunchResult NotStarted(const std::string& why, int sys_error = 0) {
    LaunchResult r;
    r.outcome = LaunchOutcome::kNotStarted;
    r.sys_error = sys_error;
    r.error = why;
    return r;
}

std::string SysText(const std::string& what, int code) {
    return what + ": " + SystemErrorText(code);
}

// The child's descriptors: the pipe's write end on 3, the redirections, and
// nothing else above 2 (no listening socket or open file of the parent leaks).
int PrepareActions(const LaunchRequest& request, SpawnResources* res) {
    int rc = posix_spawn_file_actions_init(&res->actions);
    if (rc != 0) return rc;
    res->actions_ready = true;
    // dup2 onto the same number clears close-on-exec, so a pipe end that is
    // already 3 stays open too.
    rc = posix_spawn_file_actions_adddup2(&res->actions, res->pipe_fds[1], kChildStatusFd);
    const int flags = O_WRONLY | O_CREAT | O_TRUNC;
    if (rc == 0 && !request.stdout_file.empty())
        rc = posix_spawn_file_actions_addopen(&res->actions, 1, request.stdout_file.c_str(), flags, 0666);
    if (rc == 0 && !request.stderr_file.empty())
        rc = posix_spawn_file_actions_addopen(&res->actions, 2, request.stderr_file.c_str(), flags, 0666);
    if (rc == 0 && !request.working_dir.empty())
        rc = posix_spawn_file_actions_addchdir_np(&res->actions, request.working_dir.c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&res->actions, kChildStatusFd + 1);
    return rc;
}

// The given environment without a stale status variable, plus the child's own.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& env) {
    const std::string prefix = std::string(kLaunchStatusFdVariable) + "=";
    std::vector<std::string> out;
    for (const auto& item : env) {
        if (item.compare(0, prefix.size(), prefix) != 0) out.push_back(item);
    }
    out.push_back(prefix + std::to_string(kChildStatusFd));
    return out;
}

std::vector<char*> Pointers(std::vector<std::string>& items) {
    std::vector<char*> p;
    for (auto& s : items)
        p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Waits for the child's end; EINTR does not end the wait.
int WaitFor(pid_t pid, int* status) {
    while (waitpid(pid, status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return 0;
}

// The exit code from the pipe (two bytes, low byte first) or from the exit status.
int16_t ExitCode(int read_fd, int status) {
    unsigned char bytes[2];
    ssize_t n;
    do {
        n = read(read_fd, bytes, sizeof bytes);
    } while (n < 0 && errno == EINTR);
    if (n == 2) return int16_t(uint16_t(bytes[0] | bytes[1] << 8));
    return int16_t(int8_t(uint8_t(WEXITSTATUS(status))));
}

// The child starts with the default action of SIGPIPE even when this
// process ignores it (an ignored signal would stay ignored across exec), so
// a child in a pipeline ends the usual way when its reader goes.
int PrepareSignals(SpawnResources* res) {
    int rc = posix_spawnattr_init(&res->attr);
    if (rc != 0) return rc;
    res->attr_ready = true;
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    rc = posix_spawnattr_setsigdefault(&res->attr, &defaults);
    if (rc == 0) rc = posix_spawnattr_setflags(&res->attr, POSIX_SPAWN_SETSIGDEF);
    return rc;
}

// Starts the child; on success *pid is set and the pipe's write end is closed
// in the parent, so the read end sees the child's code once it has ended.
LaunchResult Spawn(const LaunchRequest& request, SpawnResources* res, pid_t* pid) {
    if (request.program.empty() || request.program[0] != '/')
        return NotStarted("program path is not absolute: " + request.program, ENOENT);
    if (pipe2(res->pipe_fds, O_CLOEXEC) != 0)
        return NotStarted(SysText("cannot create the status pipe", errno), errno);
    // The child has ended when the pipe is read, but a grandchild may hold its
    // write end: never block on it.
    fcntl(res->pipe_fds[0], F_SETFL, O_NONBLOCK);
    int rc = PrepareActions(request, res);
    if (rc != 0) return NotStarted(SysText("cannot prepare the child's descriptors", rc), rc);

    std::vector<std::string> args =
        request.argv.empty() ? std::vector<std::string>{request.program} : request.argv;
    std::vector<std::string> env = ChildEnvironment(request.env);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(env);
    rc = PrepareSignals(res);
    if (rc != 0) return NotStarted(SysText("cannot prepare the child's signals", rc), rc);
    rc = posix_spawn(pid, request.program.c_str(), &res->actions, &res->attr, argv.data(), envp.data());
    if (rc != 0) return NotStarted(SysText("cannot start " + request.program, rc), rc);
    close(res->pipe_fds[1]);
    res->pipe_fds[1] = -1;
    LaunchResult r;
    r.outcome = LaunchOutcome::kExited;
    return r;
}

// 1 when the path names a regular file this process may run, 0 when nothing
// runnable has the name, -1 (errno set) when the lookup itself failed.
int ExecutableFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? 0 : -1;
    if (!S_ISREG(st.st_mode)) return 0;
    if (access(path.c_str(), X_OK) == 0) return 1;
    return errno == EACCES ? 0 : -1;
}

// The children started without waiting that have not been reaped yet.
struct StartedChildren {
    std::mutex lock;
    std::condition_variable ended;
    int running = 0;
};

StartedChildren& Started() {
    static StartedChildren* children = new StartedChildren;  // reaper threads may outlive exit
    return *children;
}

// Waits for the child's end; then closes the status pipe's read end, which
// stayed open so that the child's report never meets a closed pipe.
void Reap(pid_t pid, int status_fd) {
    int status = 0;
    WaitFor(pid, &status);
    close(status_fd);
    StartedChildren& c = Started();
    std::lock_guard<std::mutex> hold(c.lock);
    --c.running;
    c.ended.notify_all();
}

}  // namespace

LaunchResult LaunchRun(const LaunchRequest& request) {
    SpawnResources res;
    pid_t pid = 0;
    LaunchResult r = Spawn(request, &res, &pid);
    if (r.outcome != LaunchOutcome::kExited) return r;

    int status = 0;
    if (WaitFor(pid, &status) != 0)
        return NotStarted(SysText("cannot wait for " + request.program, errno), errno);
    if (WIFSIGNALED(status)) {
        r.outcome = LaunchOutcome::kKilled;
        r.signal = WTERMSIG(status);
        r.error = request.program + " was ended by signal " + std::to_string(r.signal);
        return r;
    }
    r.code = ExitCode(res.pipe_fds[0], status);
    return r;
}

LaunchResult LaunchStart(const LaunchRequest& request) {
    SpawnResources res;
    pid_t pid = 0;
    LaunchResult r = Spawn(request, &res, &pid);
    if (r.outcome != LaunchOutcome::kExited) return r;
    StartedChildren& c = Started();
    {
        std::lock_guard<std::mutex> hold(c.lock);
        ++c.running;
    }
    const int status_fd = res.pipe_fds[0];
    res.pipe_fds[0] = -1;
    try {
        std::thread(Reap, pid, status_fd).detach();
    } catch (...) {
        Reap(pid, status_fd);  // no thread to spare: wait here rather than leave a zombie
    }
    return r;
}

void LaunchWaitStartedChildren() {
    StartedChildren& c = Started();
    std::unique_lock<std::mutex> hold(c.lock);
    c.ended.wait(hold, [&] { return c.running == 0; });
}

std::string LaunchFindProgram(const std::string& name) {
    if (name.empty()) return "";
    if (name.find('/') != std::string::npos) {
        std::string path = name;
        if (path[0] != '/') {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd)) return "";
            path = std::string(cwd) + "/" + name;
        }
        return ExecutableFile(path) == 1 ? path : "";
    }
    const char* env_path = std::getenv("PATH");
    std::string dirs = env_path && *env_path ? env_path : "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
    size_t pos = 0;
    while (pos <= dirs.size()) {
        size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        std::string dir = dirs.substr(pos, end - pos);
        pos = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // relative PATH entries are not searched
        std::string path = dir + "/" + name;
        // A lookup that fails ends the search: a program of the same name in a
        // later folder is not the one asked for.
        const int found = ExecutableFile(path);
        if (found == 1) return path;
        if (found < 0) return "";
    }
    errno = ENOENT;
    return "";
}

std::vector<std::string> LaunchCurrentEnvironment() {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e)
        env.emplace_back(*e);
    return env;
}

void LaunchChildExit(int code) {
    const char* fd_text = std::getenv(kLaunchStatusFdVariable);
    if (fd_text && *fd_text) {
        char* end = nullptr;
        long fd = std::strtol(fd_text, &end, 10);
        if (*end == '\0' && fd > 2 && fd < 1024) {
            unsigned char bytes[2] = {uint8_t(code & 0xFF), uint8_t(code >> 8 & 0xFF)};
            ssize_t n;
            do {
                n = write(int(fd), bytes, sizeof bytes);
            } while (n < 0 && errno == EINTR);
            close(int(fd));
        }
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(code & 0xFF);
}

}  // namespace platform
