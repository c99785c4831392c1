// A child program for the launcher's tests (built only for tests). The first
// argument says what it does:
//   exit N    ends through LaunchChildExit(N)
//   plain N   ends with exit(N), without the status pipe
//   signal    ends itself with SIGKILL
//   args      writes every argument after "args", each followed by a zero byte
//   env       writes every environment item, each followed by a zero byte
//   fds       writes its open descriptor numbers, each followed by a blank
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/launch.h"

extern char** environ;

namespace {

void WriteItem(const char* text, char end) {
    std::fwrite(text, 1, std::strlen(text), stdout);
    std::fputc(end, stdout);
}

void WriteDescriptors() {
    DIR* d = opendir("/proc/self/fd");
    if (!d) return;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
        WriteItem(e->d_name, ' ');
    }
    closedir(d);
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    int number = argc > 2 ? std::atoi(argv[2]) : 0;
    if (mode == "exit") platform::LaunchChildExit(number);
    if (mode == "plain") std::exit(number);
    if (mode == "signal") raise(SIGKILL);
    if (mode == "args") {
        for (int i = 2; i < argc; ++i)
            WriteItem(argv[i], '\0');
    } else if (mode == "env") {
        for (char** e = environ; *e; ++e)
            WriteItem(*e, '\0');
    } else if (mode == "fds") {
        WriteDescriptors();
    }
    platform::LaunchChildExit(0);
}
