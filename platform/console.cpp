// One key press from a terminal in raw mode, or one byte of other input.
#include "platform/console.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int ReadByte(int fd) {
    unsigned char byte = 0;
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1) return byte;
        if (n < 0 && errno == EINTR) continue;
        return -1;
    }
}

}  // namespace

int ConsoleReadKey(int fd) {
    termios saved{};
    if (!isatty(fd) || tcgetattr(fd, &saved) != 0) return ReadByte(fd);
    // No line buffering and no echo; signals stay on so that Ctrl-C still
    // stops the program.
    termios raw = saved;
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return ReadByte(fd);
    const int key = ReadByte(fd);
    tcsetattr(fd, TCSANOW, &saved);
    return key;
}

int ConsoleIgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return sigaction(SIGPIPE, &ignore, nullptr) == 0 ? 0 : -1;
}

}  // namespace platform
