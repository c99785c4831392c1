// The fault injector's test child: file-changing steps of every kind, in the
// ways the programs make them (system calls, stdio, std::ofstream), each
// printing "<step> ok" or "<step> <error>". Arguments: a folder, then steps.
// "spawn" starts this program again through the launcher for the step
// "grandchild"; "naive", "whole" and "silent" write result.txt three ways for
// the sweep harness's test. Exit code 0 when every step succeeded, else 1.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool Spawn() {
    platform::LaunchRequest request;
    request.program = g_self;
    request.argv = {g_self, g_dir, "grandchild"};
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
    {"spawn", Spawn},
    {"grandchild", [] { return Posix("grandchild.txt", {"gc"}, false); }},
    {"naive", Naive},
    {"whole", Whole},
    {"silent", Silent},
};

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
        auto step = kSteps.find(argv[i]);
        if (step == kSteps.end()) platform::LaunchChildExit(2);
        errno = 0;
        bool ok = step->second();
        std::printf("%s %s\n", argv[i], ok ? "ok" : ErrorName(errno));
        if (!ok) code = 1;
    }
    platform::LaunchChildExit(code);
}
