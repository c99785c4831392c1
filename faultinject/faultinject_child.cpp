// The fault injector's test child: file-changing steps of every kind, in the
// ways the programs make them (system calls, stdio, std::ofstream), each
// printing "<step> ok" or "<step> <error>", and reading steps over in.txt,
// dir/ and link.txt (which the test lays out), each printing "<step> ok
// <what it read>" or "<step> <error>". Arguments: a folder, then steps.
// "spawn" starts this program again through the launcher for the step
// "grandchild", "spawn:<step>" for that step; "naive", "whole", "silent" and
// "copy" write result.txt four ways for the sweep harness's test, "locked" and
// "trylocked" under a lock that waits or refuses; "lock-flock", "lock-fcntl",
// "lock-lockf" and "lock-poll" (repeated tries) wait for a lock of lock.txt,
// then write locked.txt. Exit code 0
// when every step succeeded, else 1.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/launch.h"

namespace {

std::string g_dir;
std::string g_self;
std::string g_got;  // what a reading step read

std::string At(const char* name) { return g_dir + "/" + name; }

bool WriteAll(int fd, const char* text) { return write(fd, text, std::strlen(text)) == ssize_t(std::strlen(text)); }

bool Posix(const char* name, const std::vector<const char*>& pieces, bool sync) {
    int fd = open(At(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = true;
    for (const char* piece : pieces)
        ok = ok && WriteAll(fd, piece);
    ok = ok && (!sync || fsync(fd) == 0);
    return close(fd) == 0 && ok;
}

bool Stdio() {
    FILE* f = std::fopen(At("stdio.txt").c_str(), "w");
    if (!f) return false;
    std::fputs("hello\n", f);
    return std::fclose(f) == 0;
}

bool Ofstream() {
    std::ofstream out(At("ofstream.txt"), std::ios::binary);
    if (!out) return false;
    out << "stream\n";
    out.close();
    return bool(out);
}

bool Truncate() {
    // Opened for reading and writing, so only the truncation counts besides the open.
    int fd = open(At("posix.txt").c_str(), O_RDONLY);
    if (fd < 0) return false;
    close(fd);
    return truncate(At("posix.txt").c_str(), 1) == 0;
}

bool Reads() {
    FILE* f = std::fopen(At("posix.txt").c_str(), "r");
    int fd = open(At("posix.txt").c_str(), O_RDONLY);
    std::ifstream in(At("posix.txt"));
    bool ok = f && fd >= 0 && in;
    if (f) std::fclose(f);
    if (fd >= 0) close(fd);
    return ok;
}

// One read() of at most 64 bytes: no loop, so a short read shows.
bool RawRead() {
    int fd = open(At("in.txt").c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[64];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) g_got.assign(buf, size_t(n));
    const int saved = errno;
    close(fd);
    errno = saved;
    return n >= 0;
}

// read() in 64-byte pieces up to the end.
bool ReadLoop() {
    int fd = open(At("in.txt").c_str(), O_RDONLY);
    if (fd < 0) return false;
    char buf[64];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        g_got.append(buf, size_t(std::max<ssize_t>(n, 0)));
    const int saved = errno;
    close(fd);
    errno = saved;
    return n == 0;
}

bool Fgets() {
    FILE* f = std::fopen(At("in.txt").c_str(), "r");
    if (!f) return false;
    char line[256];
    while (std::fgets(line, sizeof line, f))
        g_got += line;
    const bool ok = !std::ferror(f);
    const int saved = errno;
    std::fclose(f);
    errno = saved;
    return ok;
}

bool Ifstream() {
    std::ifstream in(At("in.txt"), std::ios::binary);
    if (!in) return false;
    char buf[64];
    in.read(buf, sizeof buf);
    g_got.assign(buf, size_t(in.gcount()));
    return !in.bad();
}

// big.txt read whole through an unbuffered stream in 16 KB blocks; prints
// its size.
bool UnbufferedRead() {
    FILE* f = std::fopen(At("big.txt").c_str(), "rb");
    if (!f) return false;
    std::setvbuf(f, nullptr, _IONBF, 0);
    char block[16384];
    size_t size = 0;
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;)
        size += n;
    const bool ok = !std::ferror(f);
    const int saved = errno;
    std::fclose(f);
    errno = saved;
    if (ok) g_got = std::to_string(size);
    return ok;
}

// A stat of in.txt from one place, then from another as many times as in.txt
// has tens of bytes (a count the compiler cannot see): two call sites.
bool Sites() {
    struct stat st;
    if (stat(At("in.txt").c_str(), &st) != 0) return false;
    for (off_t i = 0; i < st.st_size / 10; ++i) {
        struct stat again;
        if (stat(At("in.txt").c_str(), &again) != 0) return false;
    }
    return true;
}

// The names of dir/ in order, through readdir.
bool List() {
    DIR* d = opendir(At("dir").c_str());
    if (!d) return false;
    std::vector<std::string> names;
    errno = 0;
    for (dirent* e; (e = readdir(d)) != nullptr; errno = 0) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    const int saved = errno;
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        g_got += name;
    errno = saved;
    return saved == 0;
}

// The names of dir/ in order, through std::filesystem.
bool FsList() {
    std::error_code ec;
    std::vector<std::string> names;
    for (auto it = std::filesystem::directory_iterator(At("dir"), ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        names.push_back(it->path().filename());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        g_got += name;
    errno = ec.value();
    return !ec;
}

// stat, lstat, readlink, access and statfs: one call of each.
bool Stat() {
    struct stat st;
    struct statfs fs;
    char target[64];
    ssize_t n;
    bool ok = stat(At("in.txt").c_str(), &st) == 0 && lstat(At("link.txt").c_str(), &st) == 0 &&
              (n = readlink(At("link.txt").c_str(), target, sizeof target)) > 0 &&
              access(At("in.txt").c_str(), R_OK) == 0 && statfs(At("dir").c_str(), &fs) == 0;
    if (ok) g_got.assign(target, size_t(n));
    return ok;
}

bool FsStat() {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(At("in.txt"), ec);
    errno = ec.value();
    if (!ec) g_got = std::to_string(size);
    return !ec;
}

// A shared lock taken and let go by flock, then by fcntl.
bool Lock() {
    int fd = open(At("in.txt").c_str(), O_RDONLY);
    if (fd < 0) return false;
    struct flock lock = {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    bool ok = flock(fd, LOCK_SH) == 0 && flock(fd, LOCK_UN) == 0 && fcntl(fd, F_SETLK, &lock) == 0;
    lock.l_type = F_UNLCK;
    ok = ok && fcntl(fd, F_SETLK, &lock) == 0;
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// loop.txt written by write() in a loop that takes short writes.
bool WriteLoop() {
    int fd = open(At("loop.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string text = "0123456789";
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == text.size();
}

bool Spawn(const std::string& step) {
    platform::LaunchRequest request;
    request.program = g_self;
    request.argv = {g_self, g_dir, step};
    request.env = platform::LaunchCurrentEnvironment();
    std::fflush(stdout);
    platform::LaunchResult r = platform::LaunchRun(request);
    if (r.outcome == platform::LaunchOutcome::kKilled) std::printf("spawn killed %d\n", r.signal);
    return r.outcome == platform::LaunchOutcome::kExited && r.code == 0;
}

// result.txt replaced in place: the old one is gone before the new one is whole.
bool Naive() {
    unlink(At("result.txt").c_str());
    return Posix("result.txt", {"new-", "result\n"}, false);
}

// result.txt written whole beside and renamed over the old one.
bool Whole() {
    if (Posix("result.tmp", {"new-", "result\n"}, true) && rename(At("result.tmp").c_str(), At("result.txt").c_str()) == 0)
        return true;
    unlink(At("result.tmp").c_str());
    return false;
}

// result.txt written whole from in.txt by a loop that takes a failed read for
// the end of the data.
bool Copy() {
    int fd = open(At("in.txt").c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::string text;
    char buf[64];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(fd);
    return Posix("result.tmp", {text.c_str()}, true) && rename(At("result.tmp").c_str(), At("result.txt").c_str()) == 0;
}

// Whole under the lock of result.lock: waiting for it (flock), or refused
// while another run holds it (`wait` false).
bool Locked(bool wait) {
    int fd = open(At("result.lock").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return false;
    bool ok = flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0 && Whole();
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// Takes the lock by tries without waiting, a pause between (a wait with a
// bound, without the bound). True once it is had.
bool PollLock(int fd) {
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return false;
        usleep(1000);
    }
}

// Waits for a lock of the file taken in one of four ways, then writes
// locked.txt: the lock a process holding it and one waiting for it meet on.
bool LockAndWrite(const char* how) {
    int fd = open(At("lock.txt").c_str(), O_RDWR | O_CREAT, 0644);
    if (fd < 0) return false;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    bool ok = std::strcmp(how, "flock") == 0   ? flock(fd, LOCK_EX) == 0
              : std::strcmp(how, "fcntl") == 0 ? fcntl(fd, F_SETLKW, &whole) == 0
              : std::strcmp(how, "poll") == 0  ? PollLock(fd)
                                               : lockf(fd, F_LOCK, 0) == 0;
    ok = ok && Posix("locked.txt", {how}, false);
    const int saved = errno;
    close(fd);
    errno = saved;
    return ok;
}

// result.txt written with its errors ignored.
bool Silent() {
    Posix("result.txt", {"new-", "result\n"}, false);
    return true;
}

const std::map<std::string, bool (*)()> kSteps = {
    {"posix", [] { return Posix("posix.txt", {"ab", "cd"}, true); }},
    {"stdio", Stdio},
    {"ofstream", Ofstream},
    {"mkdir", [] { return mkdir(At("sub").c_str(), 0755) == 0; }},
    {"rename", [] { return rename(At("stdio.txt").c_str(), At("sub/stdio.txt").c_str()) == 0; }},
    {"link", [] { return link(At("posix.txt").c_str(), At("hard.txt").c_str()) == 0; }},
    {"symlink", [] { return symlink("posix.txt", At("soft.txt").c_str()) == 0; }},
    {"unlink", [] { return unlink(At("hard.txt").c_str()) == 0; }},
    {"truncate", Truncate},
    {"rmdir", [] { return rmdir(At("empty").c_str()) == 0; }},
    {"reads", Reads},
    {"spawn", [] { return Spawn("grandchild"); }},
    {"grandchild", [] { return Posix("grandchild.txt", {"gc"}, false); }},
    {"naive", Naive},
    {"whole", Whole},
    {"silent", Silent},
    {"copy", Copy},
    {"locked", [] { return Locked(true); }},
    {"trylocked", [] { return Locked(false); }},
    {"lock-flock", [] { return LockAndWrite("flock"); }},
    {"lock-fcntl", [] { return LockAndWrite("fcntl"); }},
    {"lock-lockf", [] { return LockAndWrite("lockf"); }},
    {"lock-poll", [] { return LockAndWrite("poll"); }},
    {"rawread", RawRead},
    {"readloop", ReadLoop},
    {"fgets", Fgets},
    {"ifstream", Ifstream},
    {"unbuffered", UnbufferedRead},
    {"sites", Sites},
    {"list", List},
    {"fslist", FsList},
    {"stat", Stat},
    {"fsstat", FsStat},
    {"lock", Lock},
    {"writeloop", WriteLoop},
};

// A step of the table, or "spawn:<step>" for that step in a child.
bool RunStep(const std::string& name) {
    if (name.starts_with("spawn:")) return Spawn(name.substr(6));
    auto step = kSteps.find(name);
    if (step == kSteps.end()) platform::LaunchChildExit(2);
    return step->second();
}

const char* ErrorName(int e) {
    switch (e) {
    case ENOSPC: return "ENOSPC";
    case EIO: return "EIO";
    case EACCES: return "EACCES";
    default: return std::strerror(e);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) platform::LaunchChildExit(2);
    g_self = argv[0];
    g_dir = argv[1];
    int code = 0;
    for (int i = 2; i < argc; ++i) {
        errno = 0;
        g_got.clear();
        bool ok = RunStep(argv[i]);
        std::printf("%s %s%s%s\n", argv[i], ok ? "ok" : ErrorName(errno), ok && !g_got.empty() ? " " : "",
                    ok ? g_got.c_str() : "");
        if (!ok) code = 1;
    }
    platform::LaunchChildExit(code);
}
