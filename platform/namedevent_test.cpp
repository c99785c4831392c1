// Tests of named events between real processes (the waiters are forked).
#include "platform/namedevent.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <string>

#include "faultinject/faultsweep.h"

namespace platform {
namespace {

const char kName[] = "Zan-Installer break event";

class NamedEventTest : public ::testing::Test {
  protected:
    NamedEventTest() {
        char tmpl[] = "/tmp/trel-event-XXXXXX";
        dir_ = mkdtemp(tmpl);
        setenv("TREL_SETTINGS_DIR", dir_.c_str(), 1);
    }
    ~NamedEventTest() override {
        unsetenv("TREL_SETTINGS_DIR");
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    // Forks a process that opens the event, starts listening, reports that on
    // a pipe, waits and ends with EventWait's result. Returns its pid once it
    // listens.
    pid_t StartWaiter() {
        int ready[2];
        EXPECT_EQ(pipe(ready), 0);
        pid_t pid = fork();
        if (pid == 0) {
            NamedEvent ev;
            if (EventOpen(kName, &ev) != 0 || EventListen(&ev) != 0) _exit(20);
            char c = 'r';
            if (write(ready[1], &c, 1) != 1) _exit(21);
            _exit(EventWait(&ev, -1) == 0 ? 0 : 22);
        }
        close(ready[1]);
        char c;
        EXPECT_EQ(read(ready[0], &c, 1), 1);
        close(ready[0]);
        return pid;
    }
    // Runs fn in a forked process and returns its exit status's code.
    template <typename Fn>
    int InChild(Fn fn) {
        pid_t pid = fork();
        if (pid == 0) _exit(fn());
        return ExitOf(pid);
    }
    static int ExitOf(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::string dir_;
};

TEST_F(NamedEventTest, SettingWakesEveryWaiterOfOtherProcesses) {
    pid_t first = StartWaiter();
    pid_t second = StartWaiter();
    NamedEvent ev;
    ASSERT_EQ(EventOpen(kName, &ev), 0);
    ASSERT_EQ(EventSet(&ev), 0);
    EXPECT_EQ(ExitOf(first), 0);
    EXPECT_EQ(ExitOf(second), 0);
    EventClose(&ev);
}

TEST_F(NamedEventTest, ProcessStartingWhileHeldSetSeesItUntilTheHandleCloses) {
    auto waits_at_once = [] {
        NamedEvent ev;
        if (EventOpen(kName, &ev) != 0) return 20;
        bool set = EventIsSet(ev);
        int r = set ? EventWait(&ev, -1) : 1;  // returns at once only when set
        EventClose(&ev);
        return r;
    };
    NamedEvent ev;
    ASSERT_EQ(EventOpen(kName, &ev), 0);
    EXPECT_FALSE(EventIsSet(ev));
    ASSERT_EQ(EventSet(&ev), 0);
    EXPECT_EQ(InChild(waits_at_once), 0);
    EventClose(&ev);
    EXPECT_EQ(InChild(waits_at_once), 1);
}

TEST_F(NamedEventTest, SetOfAKilledProcessIsIgnoredAndRemoved) {
    pid_t pid = fork();
    if (pid == 0) {
        NamedEvent ev;
        if (EventOpen(kName, &ev) == 0) EventSet(&ev);
        raise(SIGKILL);  // leaves its set socket behind
    }
    ASSERT_EQ(ExitOf(pid), 100 + SIGKILL);
    NamedEvent ev;
    ASSERT_EQ(EventOpen(kName, &ev), 0);
    EXPECT_FALSE(EventIsSet(ev));
    int sockets = 0;
    DIR* d = opendir(ev.dir.c_str());
    while (dirent* e = readdir(d))
        sockets += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(sockets, 0);
    EventClose(&ev);
}

TEST_F(NamedEventTest, StopDescriptorEndsTheWait) {
    int stop[2];
    ASSERT_EQ(pipe(stop), 0);
    ASSERT_EQ(write(stop[1], "x", 1), 1);
    NamedEvent ev;
    ASSERT_EQ(EventOpen(kName, &ev), 0);
    EXPECT_EQ(EventWait(&ev, stop[0]), 1);
    EventClose(&ev);
    close(stop[0]);
    close(stop[1]);
}

// A folder listing that fails is never an event without waiters or sets: the
// set reports it (a waiter left out would wait for ever) and a wait ends with
// -1 (a held set left out would never be seen; the stopper, fired before,
// ends a wait that took the failure for no set).
TEST_F(NamedEventTest, AListingThatFailsIsReported) {
    for (const char* step : {"set", "wait"}) {
        faultsweep::Injector injector(dir_ + "/counters");
        const int rc = faultsweep::RunForked(injector.Env("list:1", "EIO"), [&] {
            NamedEvent ev;
            EventStopper stop;
            if (EventOpen(kName, &ev) != 0 || EventStopperOpen(&stop) != 0) return 20;
            EventStopperFire(&stop);
            const int r = std::string(step) == "set" ? EventSet(&ev) : EventWait(&ev, stop.read_fd);
            EventStopperClose(&stop);
            EventClose(&ev);
            return r == -1 ? 0 : 21;
        });
        EXPECT_EQ(1u, injector.Read().fired) << step;
        EXPECT_EQ(0, rc) << step;
    }
}

TEST_F(NamedEventTest, FoldersArePrivate) {
    NamedEvent ev;
    ASSERT_EQ(EventOpen(kName, &ev), 0);
    EXPECT_EQ(ev.dir, dir_ + "/events/Zan-Installer_break_event");
    struct stat st;
    ASSERT_EQ(stat((dir_ + "/events").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(stat(ev.dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EventClose(&ev);
    // A folder path too long for a socket address is refused.
    setenv("TREL_SETTINGS_DIR", (dir_ + "/" + std::string(90, 'x')).c_str(), 1);
    EXPECT_EQ(EventOpen(kName, &ev), -1);
}

}  // namespace
}  // namespace platform
