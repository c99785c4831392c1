// Tests of the console key: a terminal gives a key without a line end, other
// input its next byte, and end of input or a read error -1; a broken pipe is
// a write error, not the end of the process.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace {

TEST(ConsoleTest, PipeGivesBytesThenEndOfInput) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "cX", 2), 2);
    close(fds[1]);
    EXPECT_EQ(platform::ConsoleReadKey(fds[0]), 'c');
    EXPECT_EQ(platform::ConsoleReadKey(fds[0]), 'X');
    EXPECT_EQ(platform::ConsoleReadKey(fds[0]), -1);
    close(fds[0]);
    EXPECT_EQ(platform::ConsoleReadKey(fds[0]), -1);  // closed: a read error
}

// A key typed on a terminal counts without Enter (in line mode the read would
// wait for one), and the terminal's line mode is back afterwards.
TEST(ConsoleTest, TerminalKeyWithoutLineEnd) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(write(master, "k", 1), 1);
    EXPECT_EQ(platform::ConsoleReadKey(slave), 'k');
    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_NE(after.c_lflag & ICANON, 0u);
    close(slave);
    close(master);
}

// A write to a pipe whose reader has gone fails with EPIPE; the process
// lives on (the test program would otherwise end here). The disposition of
// the tests before is restored.
TEST(ConsoleTest, BrokenPipeIsAnErrorNotTheEnd) {
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGPIPE, nullptr, &saved), 0);
    ASSERT_EQ(platform::ConsoleIgnoreBrokenPipe(), 0);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    errno = 0;
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    sigaction(SIGPIPE, &saved, nullptr);
}

}  // namespace
