// Named events over Unix sockets in a private folder (see namedevent.h).
#include "platform/namedevent.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/path.h"
#include "platform/regstore.h"

namespace platform {
namespace {

// Socket names: 'w' waiters, 's' held sets; then the owner's pid, '-' and a serial.
const char kWaiterPrefix = 'w';
const char kSetPrefix = 's';

std::atomic<unsigned> serial{0};

std::string BaseDir() {
    std::string settings = RegSettingsDir();
    if (!settings.empty()) return settings + "/events";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/') return std::string(runtime) + "/trel-events";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.cache/trel/events";
}

// Creates the folder with mode 0700 unless it exists; true when it is then a
// real folder of this user that no one else may enter.
bool MakePrivateDir(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if ((st.st_mode & 077) != 0 && chmod(dir.c_str(), 0700) != 0) return false;
    return true;
}

// The event name as a folder name: letters, digits, '-', '.' kept, others '_'.
std::string FolderName(std::string_view name) {
    std::string out;
    for (char c : name) {
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.';
        out += keep ? c : '_';
    }
    return out.empty() || out[0] == '.' ? "_" + out : out;
}

bool FillAddress(const std::string& path, sockaddr_un* addr) {
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.size() >= sizeof addr->sun_path) return false;
    std::memcpy(addr->sun_path, path.data(), path.size());
    return true;
}

// A new listening socket at dir/<prefix><pid>-<serial>; -1 on failure.
int Listen(const std::string& dir, char prefix, std::string* path) {
    *path = dir + "/" + prefix + std::to_string(getpid()) + "-" + std::to_string(serial++);
    sockaddr_un addr;
    if (!FillAddress(*path, &addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    unlink(path->c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        unlink(path->c_str());
        return -1;
    }
    return fd;
}

// Connects to the socket: true when a live process listens there. A socket
// whose owner process is gone is removed.
bool Reach(const std::string& dir, const std::string& name) {
    sockaddr_un addr;
    const std::string path = dir + "/" + name;
    if (!FillAddress(path, &addr)) return false;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    int err = rc == 0 ? 0 : errno;
    bool live = rc == 0 || err == EAGAIN || err == EINPROGRESS;
    close(fd);
    if (!live && err == ECONNREFUSED) {
        pid_t pid = pid_t(std::atol(name.c_str() + 1));
        if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) unlink(path.c_str());
    }
    return live;
}

// The socket names of the event's folder that begin with prefix. 0, or -1
// (errno set) when the folder cannot be listed whole: a waiter or a set left
// out would never be reached or seen.
int Sockets(const std::string& dir, char prefix, std::vector<std::string>* names) {
    std::vector<std::string> all;
    if (PathListHostNames(dir, &all) != 0) return -1;
    for (const std::string& name : all) {
        if (name[0] == prefix) names->push_back(name);
    }
    return 0;
}

// 1 when some live process holds the event set, 0 when none does, -1 when the
// folder cannot be listed.
int SetHeld(const NamedEvent& ev) {
    std::vector<std::string> sets;
    if (ev.dir.empty() || Sockets(ev.dir, kSetPrefix, &sets) != 0) return -1;
    for (const std::string& set : sets) {
        if (Reach(ev.dir, set)) return 1;
    }
    return 0;
}

void CloseSocket(int* fd, std::string* path) {
    if (*fd >= 0) {
        close(*fd);
        unlink(path->c_str());
    }
    *fd = -1;
    path->clear();
}

}  // namespace

int EventOpen(std::string_view name, NamedEvent* ev) {
    *ev = NamedEvent{};
    const std::string base = BaseDir();
    size_t slash = base.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && PathCreateDirs(base.substr(0, slash)) != 0) return -1;
    if (!MakePrivateDir(base)) return -1;
    const std::string dir = base + "/" + FolderName(name);
    if (!MakePrivateDir(dir)) return -1;
    // Room for the longest socket name: a prefix, a pid, '-' and a serial.
    if (dir.size() + 24 >= sizeof(sockaddr_un{}.sun_path)) return -1;
    ev->dir = dir;
    return 0;
}

int EventSet(NamedEvent* ev) {
    if (ev->dir.empty()) return -1;
    if (ev->set_fd < 0) {
        ev->set_fd = Listen(ev->dir, kSetPrefix, &ev->set_path);
        if (ev->set_fd < 0) return -1;
    }
    std::vector<std::string> waiters;
    if (Sockets(ev->dir, kWaiterPrefix, &waiters) != 0) return -1;
    for (const std::string& waiter : waiters)
        Reach(ev->dir, waiter);
    return 0;
}

bool EventIsSet(const NamedEvent& ev) {
    return SetHeld(ev) == 1;
}

int EventListen(NamedEvent* ev) {
    if (ev->dir.empty()) return -1;
    if (ev->listen_fd < 0) ev->listen_fd = Listen(ev->dir, kWaiterPrefix, &ev->listen_path);
    return ev->listen_fd < 0 ? -1 : 0;
}

int EventWait(NamedEvent* ev, int stop_fd) {
    if (EventListen(ev) != 0) return -1;
    // Listening first, then looking: a set that comes in between either finds
    // the waiter socket or is seen here.
    const int held = SetHeld(*ev);
    if (held != 0) return held > 0 ? 0 : -1;
    pollfd fds[2] = {{ev->listen_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    for (;;) {
        int n = poll(fds, stop_fd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno != EINTR) return -1;
        if (n <= 0) continue;
        if (fds[0].revents & POLLIN) {
            int c = accept4(ev->listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) close(c);
            return 0;
        }
        if (stop_fd >= 0 && fds[1].revents) return 1;
    }
}

void EventClose(NamedEvent* ev) {
    CloseSocket(&ev->listen_fd, &ev->listen_path);
    CloseSocket(&ev->set_fd, &ev->set_path);
    ev->dir.clear();
}

int EventStopperOpen(EventStopper* s) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    s->read_fd = fds[0];
    s->write_fd = fds[1];
    return 0;
}

void EventStopperFire(EventStopper* s) {
    if (s->write_fd >= 0) {
        const char one = 1;
        while (write(s->write_fd, &one, 1) < 0 && errno == EINTR) {
        }
    }
}

void EventStopperClose(EventStopper* s) {
    if (s->read_fd >= 0) close(s->read_fd);
    if (s->write_fd >= 0) close(s->write_fd);
    s->read_fd = s->write_fd = -1;
}

}  // namespace platform
