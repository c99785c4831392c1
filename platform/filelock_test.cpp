// Tests of the file lock with real processes: a second holder is refused
// while the first lives, a killed holder leaves the lock free, and a program
// the holder starts does not keep it.
#include "platform/filelock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace platform {
namespace {

// A bound no test reaches: the wait ends by the holder letting go.
constexpr int64_t kNoBound = int64_t(600) * 1000000;

class FileLockTest : public ::testing::Test {
  protected:
    FileLockTest() {
        char tmpl[] = "/tmp/trel-filelock-XXXXXX";
        dir_ = mkdtemp(tmpl);
        path_ = dir_ + "/run.lock";
    }
    ~FileLockTest() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    // A child process that takes the lock (the file's, or as `take` does),
    // writes one byte into the pipe and then waits to be killed. Its pid; the
    // byte has arrived when it returns.
    pid_t StartHolder(const std::function<FileLockResult(FileLock*)>& take = nullptr) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            FileLock lock;
            const FileLockResult got = take ? take(&lock) : FileLockTry(path_, &lock);
            const char held = got == FileLockResult::kHeld ? 'y' : 'n';
            if (write(fds[1], &held, 1) != 1) _exit(2);
            for (;;)
                pause();
        }
        close(fds[1]);
        char held = 0;
        EXPECT_EQ(read(fds[0], &held, 1), 1);
        close(fds[0]);
        EXPECT_EQ(held, 'y');
        return pid;
    }

    std::string dir_, path_;
};

TEST_F(FileLockTest, SecondHolderIsRefusedWhileTheFirstLivesAndAKillFreesIt) {
    const pid_t holder = StartHolder();
    FileLock lock;
    EXPECT_EQ(FileLockTry(path_, &lock), FileLockResult::kBusy);
    EXPECT_EQ(lock.fd, -1);
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(FileLockTry(path_, &lock), FileLockResult::kHeld);
    // Another handle of the same process is another holder.
    FileLock other;
    EXPECT_EQ(FileLockTry(path_, &other), FileLockResult::kBusy);
    FileLockRelease(&lock);
    EXPECT_EQ(FileLockTry(path_, &other), FileLockResult::kHeld);
    FileLockRelease(&other);
    FileLockRelease(&other);  // nothing held: nothing happens
}

TEST_F(FileLockTest, AProgramTheHolderStartsDoesNotKeepTheLock) {
    FileLock lock;
    ASSERT_EQ(FileLockTry(path_, &lock), FileLockResult::kHeld);
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const pid_t child = fork();
    if (child == 0) {
        // Tells that it runs, then waits until the test closes its input.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[1]);
        close(out[0]);
        execl("/bin/sh", "sh", "-c", "echo up; read x", nullptr);
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    char up[3] = {};
    ASSERT_EQ(read(out[0], up, 3), 3);  // the program runs: exec has closed the lock's file
    FileLockRelease(&lock);
    FileLock again;
    EXPECT_EQ(FileLockTry(path_, &again), FileLockResult::kHeld);
    FileLockRelease(&again);
    close(in[1]);
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
}

// A lock file another account made and this one may only read still locks:
// the lock is taken through a read-only descriptor, so an account that may
// not write the file can neither take the lock from a live holder nor go on
// without it. Run as root, the other account is "nobody" in a child.
TEST_F(FileLockTest, AnAccountThatMayOnlyReadTheFileLocksAsWell) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to take on a second account";
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    FileLock root_lock;
    ASSERT_EQ(FileLockTry(path_, &root_lock), FileLockResult::kHeld);
    ASSERT_EQ(chmod(path_.c_str(), 0644), 0);
    // What the other account's attempt gives: 'h' held, 'b' busy, 'f' failed.
    auto as_nobody = [&] {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            FileLock lock;
            const FileLockResult r = FileLockTry(path_, &lock);
            const char c = r == FileLockResult::kHeld ? 'h' : r == FileLockResult::kBusy ? 'b' : 'f';
            _exit(write(fds[1], &c, 1) == 1 ? 0 : 3);
        }
        close(fds[1]);
        char c = 0;
        EXPECT_EQ(read(fds[0], &c, 1), 1);
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return c;
    };
    EXPECT_EQ(as_nobody(), 'b');
    FileLockRelease(&root_lock);
    EXPECT_EQ(as_nobody(), 'h');
    // A file the account can neither write nor create is still refused.
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
    EXPECT_EQ(as_nobody(), 'f');
}

TEST_F(FileLockTest, AFolderThatDoesNotExistFails) {
    FileLock lock;
    EXPECT_EQ(FileLockTry(dir_ + "/missing/run.lock", &lock), FileLockResult::kFailed);
    EXPECT_EQ(lock.fd, -1);
}

// A file lock refuses a folder at its name (a caller that locks a target by
// a lock file must not take a folder for it); a folder lock takes only a
// folder, holds others off and creates nothing.
TEST_F(FileLockTest, FileAndFolderLocksTakeOnlyTheirOwnKind) {
    const std::string folder = dir_ + "/stage";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    FileLock file_lock, folder_lock, second;
    EXPECT_EQ(FileLockTry(folder, &file_lock), FileLockResult::kFailed);
    EXPECT_EQ(FileLockTryFolder(folder, &folder_lock), FileLockResult::kHeld);
    EXPECT_EQ(FileLockTryFolder(folder, &second), FileLockResult::kBusy);
    FileLockRelease(&folder_lock);
    EXPECT_EQ(FileLockTryFolder(folder, &second), FileLockResult::kHeld);
    FileLockRelease(&second);
    EXPECT_EQ(FileLockTryFolder(path_, &second), FileLockResult::kFailed);  // missing: not created
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
    ASSERT_EQ(FileLockTry(path_, &file_lock), FileLockResult::kHeld);
    EXPECT_EQ(FileLockTryFolder(path_, &second), FileLockResult::kFailed);  // a file
    FileLockRelease(&file_lock);
}

// A waiting folder lock takes the folder once its holder (a process, here
// killed) lets it go, and holds others off; a missing folder or a file fails
// at once and creates nothing.
TEST_F(FileLockTest, AWaitingFolderLockTakesTheFolderOnceItsHolderHasGone) {
    const std::string folder = dir_ + "/work";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const pid_t holder = StartHolder([&](FileLock* lock) { return FileLockTryFolder(folder, lock); });
    FileLock waiter, other;
    FileLockResult got = FileLockResult::kFailed;
    std::thread wait([&] { got = FileLockWaitFolder(folder, &waiter); });
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    wait.join();
    EXPECT_EQ(got, FileLockResult::kHeld);
    EXPECT_EQ(FileLockTryFolder(folder, &other), FileLockResult::kBusy);
    FileLockRelease(&waiter);
    EXPECT_EQ(FileLockWaitFolder(dir_ + "/missing", &other), FileLockResult::kFailed);
    EXPECT_NE(access((dir_ + "/missing").c_str(), F_OK), 0);
    EXPECT_EQ(FileLockTry(path_, &other), FileLockResult::kHeld);
    FileLockRelease(&other);
    EXPECT_EQ(FileLockWaitFolder(path_, &other), FileLockResult::kFailed);  // a file
    EXPECT_EQ(other.fd, -1);
}

// A bounded wait for a folder whose holder never lets go ends busy once the
// bound has passed on the clock in use (a test clock: no time passes in
// truth), holding nothing; a wait for a free folder takes it at once.
TEST_F(FileLockTest, ABoundedWaitForAFolderEndsBusyAtItsBound) {
    const std::string folder = dir_ + "/work";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const pid_t holder = StartHolder([&](FileLock* lock) { return FileLockTryFolder(folder, lock); });
    const int64_t bound = 30 * 1000000;
    struct Case {
        const char* name;
        std::function<FileLockResult(FileLock*)> wait;
    };
    const Case cases[] = {
        {"folder", [&](FileLock* lock) { return FileLockWaitFolder(folder, lock, bound); }},
        {"named folder", [&](FileLock* lock) { return FileLockWaitNamedFolder(folder, lock, bound); }},
    };
    // Each wait on a test clock: its answer and the time that passed.
    auto each_wait = [&](FileLockResult answer, int64_t waited) {
        for (const Case& c : cases) {
            TestClock clock;
            ScopedClock use(&clock);
            const int64_t start = clock.NowMicros();
            FileLock waiter;
            EXPECT_EQ(c.wait(&waiter), answer) << c.name;
            EXPECT_EQ(waiter.fd >= 0, answer == FileLockResult::kHeld) << c.name;
            EXPECT_EQ(clock.NowMicros() - start, waited) << c.name;
            FileLockRelease(&waiter);
        }
    };
    each_wait(FileLockResult::kBusy, bound);
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    each_wait(FileLockResult::kHeld, 0);
    FileLock other;
    EXPECT_EQ(FileLockWaitFolder(dir_ + "/missing", &other, bound), FileLockResult::kFailed);
    EXPECT_EQ(FileLockWaitNamedFolder(path_, &other, bound), FileLockResult::kFailed);  // missing too
}

// A holder that puts another folder at the name before it goes: the waiter
// ends holding the folder the name names then, not the one moved away.
TEST_F(FileLockTest, AWaitingNamedFolderLockFollowsTheName) {
    const std::string folder = dir_ + "/export", moved = dir_ + "/moved";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const pid_t holder = StartHolder([&](FileLock* lock) { return FileLockTryFolder(folder, lock); });
    FileLock waiter, other;
    FileLockResult got = FileLockResult::kFailed;
    std::thread wait([&] { got = FileLockWaitNamedFolder(folder, &waiter, kNoBound); });
    // The new folder takes the name in one step (the two swap names): the
    // name never stands empty for the waiter to find missing.
    ASSERT_EQ(mkdir(moved.c_str(), 0755), 0);
    ASSERT_EQ(renameat2(AT_FDCWD, moved.c_str(), AT_FDCWD, folder.c_str(), RENAME_EXCHANGE), 0);
    kill(holder, SIGKILL);
    int status = 0;
    waitpid(holder, &status, 0);
    wait.join();
    EXPECT_EQ(got, FileLockResult::kHeld);
    EXPECT_EQ(FileLockTryFolder(folder, &other), FileLockResult::kBusy);
    EXPECT_EQ(FileLockTryFolder(moved, &other), FileLockResult::kHeld);
    FileLockRelease(&other);
    FileLockRelease(&waiter);
}

}  // namespace
}  // namespace platform
