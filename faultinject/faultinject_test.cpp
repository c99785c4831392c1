// Tests of the fault injector (a call counted, failed with each error, cut
// short, the process killed at the chosen point, in a child and a grandchild
// started through the launcher, in a forked child; the read side apart from
// the write side; a run held at a call, and one waiting for its lock) and of
// the sweep harness over four ways of replacing a file, and two runs at once.
#include "faultinject/faultinject.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/launch.h"

namespace {

struct ChildRun {
    platform::LaunchResult result;
    std::string out;
};

class FaultInjectTest : public ::testing::Test {
  protected:
    FaultInjectTest() : injector_(dir_ / "counters") { mkdir((dir_ / "files").c_str(), 0755); }

    std::string Files(const std::string& name = "") const { return dir_ / ("files/" + name); }

    // Runs the child over the folder files/ with the injector's environment.
    ChildRun Run(const std::vector<std::string>& steps, const std::string& at = "", const std::string& action = "") {
        platform::LaunchRequest request;
        request.program = TREL_FAULTINJECT_CHILD;
        request.argv = {request.program, Files()};
        request.argv.insert(request.argv.end(), steps.begin(), steps.end());
        request.env = platform::LaunchCurrentEnvironment();
        for (const std::string& item : injector_.Env(at, action))
            request.env.push_back(item);
        request.stdout_file = dir_ / "out.txt";
        ChildRun run{platform::LaunchRun(request), ""};
        run.out = testutil::ReadFile(dir_ / "out.txt");
        return run;
    }

    uint64_t Count(int kind) const { return injector_.Read().count[kind]; }

    // Runs the child's steps with the environment items, its output into `out`
    // (two runs at once each have their own).
    platform::LaunchResult RunWith(const std::vector<std::string>& steps, const std::vector<std::string>& items,
                                   const std::string& out) {
        platform::LaunchRequest request;
        request.program = TREL_FAULTINJECT_CHILD;
        request.argv = {request.program, Files()};
        request.argv.insert(request.argv.end(), steps.begin(), steps.end());
        request.env = platform::LaunchCurrentEnvironment();
        request.env.insert(request.env.end(), items.begin(), items.end());
        request.stdout_file = out;
        return platform::LaunchRun(request);
    }

    // What the reading steps read: in.txt, dir/ with a and b, link.txt.
    void LayOutReads() {
        testutil::WriteFile(Files("in.txt"), kInText);
        mkdir(Files("dir").c_str(), 0755);
        testutil::WriteFile(Files("dir/a"), "");
        testutil::WriteFile(Files("dir/b"), "");
        symlink("in.txt", Files("link.txt").c_str());
    }

    static inline const std::string kInText = [] {
        std::string text;
        for (int i = 0; i < 10; ++i)
            text += "0123456789";
        return text;
    }();

    testutil::TempDir dir_;
    faultsweep::Injector injector_;
};

const std::vector<std::string> kEveryKind = {"posix", "stdio",    "ofstream", "mkdir", "rename", "link",
                                             "symlink", "unlink", "truncate", "rmdir", "reads"};

TEST_F(FaultInjectTest, CountsEachKindOfCallAndNoReads) {
    mkdir(Files("empty").c_str(), 0755);
    ChildRun run = Run(kEveryKind);
    ASSERT_EQ(run.result.outcome, platform::LaunchOutcome::kExited) << run.result.error;
    EXPECT_EQ(run.result.code, 0) << run.out;
    FaultShared counts = injector_.Read();
    EXPECT_EQ(counts.count[kFaultOpen], 3u);   // posix, stdio, ofstream
    EXPECT_EQ(counts.count[kFaultWrite], 4u);  // two by write(), stdio's flush, ofstream's
    EXPECT_EQ(counts.count[kFaultFsync], 1u);
    EXPECT_EQ(counts.count[kFaultMkdir], 1u);
    EXPECT_EQ(counts.count[kFaultRename], 1u);
    EXPECT_EQ(counts.count[kFaultLink], 2u);
    EXPECT_EQ(counts.count[kFaultUnlink], 1u);
    EXPECT_EQ(counts.count[kFaultTruncate], 1u);
    EXPECT_EQ(counts.count[kFaultRmdir], 1u);
    EXPECT_EQ(counts.total, 15u);
    EXPECT_EQ(counts.fired, 0u);
    EXPECT_EQ(testutil::ReadFile(Files("ofstream.txt")), "stream\n");
    EXPECT_EQ(testutil::ReadFile(Files("sub/stdio.txt")), "hello\n");
}

struct FaultCase {
    std::string at;
    std::string action;
    std::string failed_step;  // the one step that fails
    std::string file;         // the file the fault met
};

TEST_F(FaultInjectTest, FailsTheChosenCallWithEachError) {
    const FaultCase cases[] = {
        {"write:2", "ENOSPC", "posix ENOSPC", "posix.txt"},
        {"fsync:1", "EIO", "posix EIO", "posix.txt"},
        {"open:3", "EACCES", "ofstream", "ofstream.txt"},
        {"write:3", "EIO", "stdio EIO", "stdio.txt"},  // stdio's buffer: fclose reports it
        {"write:4", "ENOSPC", "ofstream", "ofstream.txt"},
        {"rename:1", "EACCES", "rename EACCES", "stdio.txt"},
        {"any:12", "ENOSPC", "symlink ENOSPC", "soft.txt"},
        {"rmdir:1", "EIO", "rmdir EIO", "empty"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.at + " " + c.action);
        std::system(("rm -rf '" + Files() + "' && mkdir -p '" + Files("empty") + "'").c_str());
        injector_.Reset();
        ChildRun run = Run(kEveryKind, c.at, c.action);
        EXPECT_EQ(run.result.code, 1);
        // That step failed; every other step went on as usual.
        std::istringstream lines(run.out);
        std::vector<std::string> failed;
        size_t steps = 0;
        for (std::string line; std::getline(lines, line); ++steps) {
            if (!line.ends_with(" ok")) failed.push_back(line);
        }
        EXPECT_EQ(steps, kEveryKind.size());
        ASSERT_EQ(failed.size(), 1u) << run.out;
        EXPECT_TRUE(failed[0].starts_with(c.failed_step)) << run.out;
        FaultShared shared = injector_.Read();
        EXPECT_EQ(shared.fired, 1u);
        EXPECT_TRUE(std::string(shared.fired_what).find(c.file) != std::string::npos) << shared.fired_what;
    }
    EXPECT_EQ(testutil::ReadFile(Files("posix.txt")), "a");  // the last case: untouched by the fault
}

const std::vector<std::string> kEveryRead = {"rawread", "readloop", "fgets", "ifstream", "list",
                                             "fslist",  "stat",     "fsstat", "lock"};

bool HasLine(const std::string& out, const std::string& start) {
    return ("\n" + out).find("\n" + start) != std::string::npos;
}

// The read side counts apart: the write side's points keep their numbers.
TEST_F(FaultInjectTest, CountsTheReadSideApartFromTheWriteSide) {
    mkdir(Files("empty").c_str(), 0755);
    LayOutReads();
    std::vector<std::string> steps = kEveryKind;
    steps.insert(steps.end(), kEveryRead.begin(), kEveryRead.end());
    ChildRun run = Run(steps);
    ASSERT_EQ(run.result.code, 0) << run.out;
    EXPECT_TRUE(HasLine(run.out, "rawread ok " + kInText.substr(0, 64))) << run.out;
    EXPECT_TRUE(HasLine(run.out, "readloop ok " + kInText + "\n")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "list ok ab\nfslist ok ab\nstat ok in.txt\nfsstat ok 100\n")) << run.out;
    FaultShared counts = injector_.Read();
    EXPECT_EQ(counts.total, 15u);  // as CountsEachKindOfCallAndNoReads
    EXPECT_EQ(counts.count[kFaultOpen], 3u);
    EXPECT_EQ(counts.count[kFaultWrite], 4u);
    const struct {
        int kind;
        uint64_t calls;
    } expected[] = {
        // stdio, open, ifstream (reads), open (truncate); rawread, readloop,
        // fgets, ifstream, lock; list and fslist opening dir/
        {kFaultOpenRead, 11},
        // rawread one, readloop 64 + 36 + the end, fgets the buffer and the
        // end, ifstream one
        {kFaultRead, 7},
        // each readdir of list and fslist (., .., a, b, the end), and
        // fslist's fdopendir
        {kFaultList, 11},
        {kFaultStat, 3},  // stat, lstat, file_size
        {kFaultReadlink, 1},
        {kFaultAccess, 1},
        {kFaultStatfs, 1},
        {kFaultLock, 2},  // flock and fcntl take it; neither unlock counts
    };
    for (const auto& e : expected)
        EXPECT_EQ(counts.count[e.kind], e.calls) << faultinject_kind_name(e.kind);
}

struct ReadFaultCase {
    std::string step;
    std::string at;
    std::string action;
    std::string line;  // the step's line
    std::string file;  // the file the fault met
};

// Each kind of the read side fails at the chosen call, through system calls,
// stdio, std::ifstream and std::filesystem, also in a child started through the
// launcher; ENOSPC fails a read as EIO, SHORT fails a kind that cannot be cut.
TEST_F(FaultInjectTest, FailsTheChosenReadSideCall) {
    const ReadFaultCase cases[] = {
        {"rawread", "read:1", "ENOSPC", "rawread EIO", "in.txt"},
        {"readloop", "read:2", "EIO", "readloop EIO", "in.txt"},
        {"fgets", "read:1", "EIO", "fgets EIO", "in.txt"},
        {"fgets", "openr:1", "EACCES", "fgets EACCES", "in.txt"},
        {"ifstream", "read:1", "EIO", "ifstream ", "in.txt"},
        {"ifstream", "openr:1", "EACCES", "ifstream EACCES", "in.txt"},
        {"list", "openr:1", "EACCES", "list EACCES", "dir"},
        {"list", "list:3", "EIO", "list EIO", "dir"},
        {"fslist", "list:2", "EIO", "fslist EIO", "dir"},
        {"stat", "stat:2", "EACCES", "stat EACCES", "link.txt"},
        {"stat", "readlink:1", "EIO", "stat EIO", "link.txt"},
        {"stat", "access:1", "EACCES", "stat EACCES", "in.txt"},
        {"stat", "statfs:1", "SHORT", "stat EIO", "dir"},
        {"fsstat", "stat:1", "EIO", "fsstat EIO", "in.txt"},
        {"lock", "lock:2", "ENOSPC", "lock EIO", "in.txt"},
        {"spawn:rawread", "read:1", "EIO", "rawread EIO", "in.txt"},
        {"spawn:list", "list:1", "EACCES", "list EACCES", "dir"},
    };
    LayOutReads();
    for (const ReadFaultCase& c : cases) {
        SCOPED_TRACE(c.step + " " + c.at + " " + c.action);
        injector_.Reset();
        ChildRun run = Run({c.step}, c.at, c.action);
        EXPECT_EQ(run.result.code, 1) << run.out;
        EXPECT_TRUE(HasLine(run.out, c.line)) << run.out;
        EXPECT_FALSE(HasLine(run.out, c.step + " ok")) << run.out;
        FaultShared shared = injector_.Read();
        EXPECT_EQ(shared.fired, 1u);
        EXPECT_EQ(shared.total, 0u);  // no write-side call
        EXPECT_TRUE(std::string(shared.fired_what).ends_with("/" + c.file)) << shared.fired_what;
    }
}

// SHORT: every read and write does about half of what it asks; a loop still
// reads or writes it all, a single call gets less.
TEST_F(FaultInjectTest, ShortReadsAndWritesDoLessThanAsked) {
    LayOutReads();
    ChildRun run = Run({"rawread", "readloop", "fgets", "ifstream"}, "read:1+", "SHORT");
    EXPECT_EQ(run.out, "rawread ok " + kInText.substr(0, 32) + "\nreadloop ok " + kInText + "\nfgets ok " + kInText +
                           "\nifstream ok " + kInText.substr(0, 64) + "\n");
    EXPECT_EQ(run.result.code, 0);
    EXPECT_GT(injector_.Read().fired, 4u);

    injector_.Reset();
    run = Run({"writeloop", "posix", "stdio"}, "write:1+", "SHORT");
    EXPECT_TRUE(run.out.starts_with("writeloop ok\nposix ")) << run.out;
    EXPECT_FALSE(HasLine(run.out, "posix ok")) << run.out;
    EXPECT_TRUE(HasLine(run.out, "stdio ok")) << run.out;  // the stream's write loops
    EXPECT_EQ(testutil::ReadFile(Files("loop.txt")), "0123456789");
    EXPECT_EQ(testutil::ReadFile(Files("posix.txt")), "a");
    EXPECT_EQ(testutil::ReadFile(Files("stdio.txt")), "hello\n");
}

// A stream the program makes unbuffered reads in blocks under the injector as
// without it, not a byte per read(): its reads are few, and the one chosen
// still fails the stream.
TEST_F(FaultInjectTest, AnUnbufferedStreamReadsInBlocksAndFailsAtTheChosenRead) {
    testutil::WriteFile(Files("big.txt"), std::string(40000, 'x'));
    ChildRun run = Run({"unbuffered"});
    EXPECT_EQ(run.out, "unbuffered ok 40000\n");
    EXPECT_GE(Count(kFaultRead), 3u);
    EXPECT_LE(Count(kFaultRead), 8u);

    injector_.Reset();
    run = Run({"unbuffered"}, "read:3", "EIO");
    EXPECT_EQ(run.out, "unbuffered EIO\n");
    EXPECT_EQ(injector_.Read().fired, 1u);
}

TEST_F(FaultInjectTest, LeavesTheFileAsTheFailedWriteFoundIt) {
    ChildRun run = Run({"posix"}, "write:2", "ENOSPC");
    EXPECT_EQ(run.out, "posix ENOSPC\n");
    EXPECT_EQ(testutil::ReadFile(Files("posix.txt")), "ab");
    EXPECT_EQ(Count(kFaultFsync), 0u);  // the step stopped at the failed write
}

TEST_F(FaultInjectTest, KillsTheProcessAtTheChosenCall) {
    ChildRun run = Run({"posix", "stdio"}, "write:2", "KILL");
    EXPECT_EQ(run.result.outcome, platform::LaunchOutcome::kKilled);
    EXPECT_EQ(run.result.signal, SIGKILL);
    EXPECT_EQ(testutil::ReadFile(Files("posix.txt")), "ab");
    EXPECT_FALSE(std::ifstream(Files("stdio.txt")).good());
    EXPECT_EQ(injector_.Read().fired, 1u);
}

TEST_F(FaultInjectTest, CountsAndFaultsReachAChildStartedThroughTheLauncher) {
    ChildRun run = Run({"posix", "spawn"});
    EXPECT_EQ(run.result.code, 0) << run.out;
    EXPECT_EQ(Count(kFaultOpen), 2u);
    EXPECT_EQ(Count(kFaultWrite), 3u);  // two in the child, one in the grandchild
    EXPECT_EQ(testutil::ReadFile(Files("grandchild.txt")), "gc");

    injector_.Reset();
    run = Run({"posix", "spawn"}, "write:3", "ENOSPC");
    EXPECT_NE(run.out.find("grandchild ENOSPC\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("spawn "), std::string::npos);
    EXPECT_EQ(run.result.code, 1);
    FaultShared shared = injector_.Read();
    EXPECT_EQ(shared.fired, 1u);
    EXPECT_NE(std::string(shared.fired_what).find("grandchild.txt"), std::string::npos);

    injector_.Reset();
    run = Run({"posix", "spawn"}, "open:2", "KILL");
    EXPECT_NE(run.out.find("spawn killed 9\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.result.code, 1);
}

TEST_F(FaultInjectTest, AStickyFaultFailsEveryLaterCallOfTheKind) {
    ChildRun run = Run({"posix", "stdio", "ofstream"}, "write:2+", "ENOSPC");
    EXPECT_TRUE(run.out.starts_with("posix ENOSPC\nstdio ENOSPC\nofstream ")) << run.out;
    EXPECT_FALSE(run.out.ends_with("ofstream ok\n")) << run.out;
    EXPECT_EQ(injector_.Read().fired, 3u);
}

TEST_F(FaultInjectTest, OnlyTheArmedForkedChildCountsNotTheTest) {
    EXPECT_STREQ(faultinject_kind_name(kFaultRename), "rename");  // the test links the library
    testutil::WriteFile(Files("parent.txt"), "the test's own write");
    std::rename(Files("parent.txt").c_str(), Files("parent2.txt").c_str());
    int code = faultsweep::RunForked(injector_.Env(), [&] {
        std::ofstream(Files("forked.txt")) << "in-process";
        return 7;
    });
    EXPECT_EQ(code, 7);
    EXPECT_EQ(Count(kFaultOpen), 1u);
    EXPECT_EQ(Count(kFaultWrite), 1u);
    EXPECT_EQ(Count(kFaultRename), 0u);
    EXPECT_EQ(getenv("TREL_FAULT_FILE"), nullptr);

    injector_.Reset();
    code = faultsweep::RunForked(injector_.Env("open:1", "EACCES"), [&] {
        std::ofstream out(Files("forked.txt"));
        return out ? 0 : 3;
    });
    EXPECT_EQ(code, 3);
}

TEST_F(FaultInjectTest, TheTestProcessArmedAroundAnOperationAndDisarmedAfter) {
    setenv("TREL_FAULT_FILE", injector_.file().c_str(), 1);
    setenv("TREL_FAULT_AT", "write:2", 1);
    ASSERT_EQ(faultinject_arm(), 0);
    std::ofstream(Files("one.txt")) << "counted";
    std::ofstream second(Files("two.txt"));
    second << "fails" << std::flush;
    const bool failed = !second;
    faultinject_disarm();
    unsetenv("TREL_FAULT_FILE");
    unsetenv("TREL_FAULT_AT");
    std::ofstream(Files("three.txt")) << "not counted";
    EXPECT_TRUE(failed);
    EXPECT_EQ(Count(kFaultOpen), 2u);
    EXPECT_EQ(Count(kFaultWrite), 2u);
    EXPECT_EQ(injector_.Read().fired, 1u);
    EXPECT_EQ(testutil::ReadFile(Files("three.txt")), "not counted");
}

// A process armed once per run (the test process around each run) traces
// each run into the file that run names, or nowhere: a later run's calls
// never go into an earlier run's trace.
TEST_F(FaultInjectTest, EachArmingTracesIntoItsOwnFileOnly) {
    const std::string first = dir_ / "first.trace", second = dir_ / "second.trace";
    const struct {
        const char* trace;
        const char* file;
    } runs[] = {{first.c_str(), "one.txt"}, {nullptr, "two.txt"}, {second.c_str(), "three.txt"}};
    for (const auto& run : runs) {
        setenv("TREL_FAULT_FILE", injector_.file().c_str(), 1);
        if (run.trace) setenv("TREL_FAULT_TRACE", run.trace, 1);
        ASSERT_EQ(faultinject_arm(), 0);
        std::ofstream(Files(run.file)) << "counted";
        faultinject_disarm();
        unsetenv("TREL_FAULT_FILE");
        unsetenv("TREL_FAULT_TRACE");
    }
    const std::string first_lines = testutil::ReadFile(first), second_lines = testutil::ReadFile(second);
    auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(lines(first_lines), 2) << first_lines;  // its open and its write
    EXPECT_NE(first_lines.find("one.txt"), std::string::npos) << first_lines;
    EXPECT_EQ(lines(second_lines), 2) << second_lines;
    EXPECT_NE(second_lines.find("three.txt"), std::string::npos) << second_lines;
}

// A run held at the chosen call (HOLD) waits there until released, and a
// second run that waits for the lock the held one has is told apart from one
// still working (lock_waits), whichever way the lock is taken (also by tries
// again and again, as a wait with a bound does); once the first
// goes on, both end whole.
TEST_F(FaultInjectTest, HoldsTheChosenCallAndTellsARunWaitingForItsLock) {
    const faultsweep::Injector other(dir_ / "counters2");
    for (const std::string how : {"flock", "fcntl", "lockf", "poll"}) {
        SCOPED_TRACE(how);
        std::filesystem::remove(Files("locked.txt"));
        injector_.Reset();
        other.Reset();
        const faultsweep::RunWatch held(injector_.file()), second(other.file());
        platform::LaunchResult a, b;
        // The first run's calls: open lock.txt, the lock, open locked.txt, then write:1.
        std::thread first([&] {
            a = RunWith({"lock-" + how}, injector_.Env("write:1", "HOLD"), dir_ / "a.txt");
            held.MarkEnded();
        });
        ASSERT_TRUE(held.WaitUntil([&] { return held.Held() || held.Ended(); }, 60));
        ASSERT_TRUE(held.Held());
        EXPECT_EQ(injector_.Read().hold_pid != 0, true);
        EXPECT_EQ(testutil::ReadFile(Files("locked.txt")), "");  // held before its write
        std::thread then([&] {
            b = RunWith({"lock-" + how}, other.Env(), dir_ / "b.txt");
            second.MarkEnded();
        });
        ASSERT_TRUE(second.WaitUntil([&] { return second.Ended() || second.WaitsForALock(); }, 60));
        EXPECT_TRUE(second.WaitsForALock());
        EXPECT_FALSE(second.Ended());
        held.Release();
        first.join();
        then.join();
        EXPECT_EQ(a.code, 0) << testutil::ReadFile(dir_ / "a.txt");
        EXPECT_EQ(b.code, 0) << testutil::ReadFile(dir_ / "b.txt");
        EXPECT_FALSE(second.WaitsForALock());
        if (how != "poll") {
            EXPECT_EQ(other.Read().count[kFaultLock], 1u);  // the try and the wait are one call
        }
        EXPECT_EQ(testutil::ReadFile(Files("locked.txt")), how);
    }
}

// The tree is put back with its files' modification times, so an operation
// that replaces only newer files finds what its clean run found.
TEST_F(FaultInjectTest, TheTreeComesBackWithItsModificationTimes) {
    testutil::WriteFile(Files("changed.txt"), "before");
    testutil::WriteFile(Files("touched.txt"), "same");
    const struct timespec old_time[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* name : {"changed.txt", "touched.txt"})
        ASSERT_EQ(utimensat(AT_FDCWD, Files(name).c_str(), old_time, 0), 0);
    const std::string orig = dir_ / "orig";
    faultsweep::CopyTree(Files(), orig);
    testutil::WriteFile(Files("changed.txt"), "after");
    ASSERT_EQ(utimensat(AT_FDCWD, Files("touched.txt").c_str(), nullptr, 0), 0);
    faultsweep::Restore(orig, Files());
    EXPECT_EQ(testutil::ReadFile(Files("changed.txt")), "before");
    for (const std::string& path : {Files("changed.txt"), Files("touched.txt"), orig + "/changed.txt"}) {
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1000000000) << path;
    }
}

// The sweep harness over four ways of replacing result.txt: it finds the
// three unsound ones and passes the sound one.
class SweepHarnessTest : public FaultInjectTest {
  protected:
    // Sweeps the step over files/; `row` changes the row first.
    faultsweep::Report Sweep(const std::string& step,
                             const std::function<void(faultsweep::Operation&)>& row = nullptr) {
        testutil::WriteFile(Files("result.txt"), "old-result\n");
        faultsweep::Operation op;
        op.name = step;
        op.run = [this, step](const std::vector<std::string>& env) {
            platform::LaunchRequest request;
            request.program = TREL_FAULTINJECT_CHILD;
            request.argv = {request.program, Files(), step};
            request.env = platform::LaunchCurrentEnvironment();
            request.env.insert(request.env.end(), env.begin(), env.end());
            request.stdout_file = dir_ / "out.txt";
            platform::LaunchResult r = platform::LaunchRun(request);
            return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 0,
                                       testutil::ReadFile(dir_ / "out.txt")};
        };
        op.actions = {"ENOSPC", "KILL"};  // each error's own path: FailsTheChosenCallWithEachError
        if (row) row(op);
        setenv("TREL_SWEEP_FULL", "1", 1);
        faultsweep::Report report = faultsweep::Run(op, Files());
        unsetenv("TREL_SWEEP_FULL");
        return report;
    }
};

TEST_F(SweepHarnessTest, PassesAFileWrittenWholeAndRenamed) {
    faultsweep::Report report = Sweep("whole");
    EXPECT_EQ(report.points, 5u);  // open, two writes, fsync, rename
    EXPECT_EQ(report.runs, 10u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
    EXPECT_EQ(testutil::ReadFile(Files("result.txt")), "old-result\n");  // the tree is put back
}

// A full sweep split into shares (TREL_SWEEP_SHARD=<k>/<n>): the shares run
// every point once between them, and each share only its own.
TEST_F(SweepHarnessTest, SharesOfAFullSweepRunEachPointOnce) {
    size_t runs = 0;
    for (const char* share : {"0/3", "1/3", "2/3"}) {
        setenv("TREL_SWEEP_SHARD", share, 1);
        faultsweep::Report report = Sweep("whole");
        unsetenv("TREL_SWEEP_SHARD");
        EXPECT_EQ(report.points, 5u) << share;
        EXPECT_TRUE(report.faults.empty()) << report.Text();
        runs += report.runs;
    }
    EXPECT_EQ(runs, 10u);
    EXPECT_EQ(faultsweep::detail::Shard(std::vector<int>{0, 1, 2, 3, 4, 5, 6}), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
    setenv("TREL_SWEEP_SHARD", "1/3", 1);
    EXPECT_EQ(faultsweep::detail::Shard(std::vector<int>{0, 1, 2, 3, 4, 5, 6}), (std::vector<int>{1, 4}));
    setenv("TREL_SWEEP_SHARD", "0/0", 1);  // no share: every point
    EXPECT_EQ(faultsweep::detail::Shard(std::vector<int>{0, 1, 2}).size(), 3u);
    unsetenv("TREL_SWEEP_SHARD");
}

TEST_F(SweepHarnessTest, FindsAnEarlierFileLostAndAResultLeftHalfWritten) {
    faultsweep::Report report = Sweep("naive");
    std::string text = report.Text();
    EXPECT_NE(text.find("naive at open:1:ENOSPC"), std::string::npos) << text;
    EXPECT_NE(text.find("(b) earlier entry lost or changed: result.txt"), std::string::npos) << text;
    EXPECT_NE(text.find("naive at write:2:KILL"), std::string::npos) << text;
    EXPECT_NE(text.find("repeat: TREL_SWEEP_POINT="), std::string::npos) << text;
}

TEST_F(SweepHarnessTest, FindsAFailureReportedAsSuccess) {
    faultsweep::Report report = Sweep("silent");
    EXPECT_NE(report.Text().find("silent at write:1:ENOSPC (" + Files("result.txt") +
                                 "): (a) reported success but ends unlike a clean run"),
              std::string::npos)
        << report.Text();
    // Every point's faults name how to repeat it, a success's too.
    EXPECT_NE(report.Text().find("(repeat: TREL_SWEEP_POINT=write:1:ENOSPC)"), std::string::npos) << report.Text();
}

}  // namespace

namespace {

// The read side is swept on a row that asks for it, or on every row with
// TREL_SWEEP_KINDS=all: there the sweep finds a copy that takes a failed read
// for the end of its data, which the write side alone passes.
TEST_F(SweepHarnessTest, SweepsTheReadSideWhereTheRowOrTheKnobAsks) {
    LayOutReads();
    auto errors = [](faultsweep::Operation& op) { op.actions = {"ENOSPC", "EIO"}; };
    const faultsweep::Report writes = Sweep("copy", errors);
    EXPECT_EQ(writes.points, 4u);  // open, write, fsync, rename
    EXPECT_TRUE(writes.faults.empty()) << writes.Text();

    const faultsweep::Report row = Sweep("copy", [&](faultsweep::Operation& op) {
        errors(op);
        op.reads = true;
    });
    setenv("TREL_SWEEP_KINDS", "all", 1);
    const faultsweep::Report knob = Sweep("copy", errors);
    unsetenv("TREL_SWEEP_KINDS");
    for (const faultsweep::Report& report : {row, knob}) {
        EXPECT_EQ(report.points, 4u + 4u);  // openr, three reads
        // ENOSPC runs as EIO on the read side: one action there.
        EXPECT_EQ(report.runs, 4u * 2 + 4u) << report.Text();
        EXPECT_NE(report.Text().find("copy at read:1:EIO (" + Files("in.txt") +
                                     "): (a) reported success but ends unlike a clean run"),
                  std::string::npos)
            << report.Text();
    }
}

// What the harness takes as reported: the status the caller sees, not a row's
// stricter success; with steady_volatile, a volatile path that two clean
// runs leave alike is compared where a run reports success; and what a run
// leaves in memory is compared as its files are.
TEST_F(SweepHarnessTest, ChecksTheStatusTheCallerSeesAndSteadyVolatilePaths) {
    // An error entry beside the exit code 0 in every faulted run.
    auto entry_beside_zero = [](faultsweep::Operation& op) {
        op.run = [run = op.run](const std::vector<std::string>& env) {
            faultsweep::Outcome out = run(env);
            out.status = out.success;
            out.success = out.success && (env.empty() || env[3] == "TREL_FAULT_AT=");
            return out;
        };
    };
    const struct {
        const char* name;
        std::function<void(faultsweep::Operation&)> row;
        bool found;
    } cases[] = {
        {"error entry beside 0", entry_beside_zero, true},
        {"volatile result", [](faultsweep::Operation& op) { op.volatile_paths = {"result.txt"}; }, false},
        {"steady volatile result",
         [](faultsweep::Operation& op) {
             op.volatile_paths = {"result.txt"};
             op.steady_volatile = true;
         },
         true},
        // Files alike, but the faulted run keeps other settings in memory.
        {"memory unlike a clean run's",
         [](faultsweep::Operation& op) {
             op.volatile_paths = {"result.txt"};
             op.run = [run = op.run](const std::vector<std::string>& env) {
                 faultsweep::Outcome out = run(env);
                 out.memory = env.empty() || env[3] == "TREL_FAULT_AT=" ? "BsuActive=0" : "BsuActive=1";
                 return out;
             };
         },
         true},
    };
    for (const auto& c : cases) {
        const faultsweep::Report report = Sweep("silent", c.row);
        EXPECT_EQ(report.Text().find("(a) reported success") != std::string::npos, c.found)
            << c.name << ": " << report.Text();
    }
}

}  // namespace

namespace {

// Each counted call names its site by the program's own return addresses,
// alike in every process of the program: two processes record the same lines.
TEST_F(FaultInjectTest, RecordsEachCallsSiteAlikeInEveryProcess) {
    LayOutReads();
    std::string recorded[2];
    for (std::string& sites : recorded) {
        injector_.RecordSites(dir_ / "sites");
        ChildRun run = Run({"sites"});
        ASSERT_EQ(run.out, "sites ok\n");
        sites = testutil::ReadFile(dir_ / "sites");
    }
    EXPECT_EQ(recorded[0], recorded[1]);
    EXPECT_EQ(std::count(recorded[0].begin(), recorded[0].end(), '\n'), 11) << recorded[0];
    EXPECT_TRUE(recorded[0].starts_with("stat 1 faultinject_child+")) << recorded[0];

    size_t sites = 0;
    faultsweep::Operation op;
    op.actions = {"ENOSPC", "KILL"};
    auto points = faultsweep::detail::DistinctPoints(injector_.Read(), dir_ / "sites", op, kFaultKindCount,
                                                     {true, false, SIZE_MAX}, &sites);
    ASSERT_TRUE(points.has_value());
    std::vector<std::string> names;
    for (const auto& p : *points)
        names.push_back(p.Name());
    EXPECT_EQ(names, (std::vector<std::string>{"stat:1:EIO", "stat:1:KILL", "stat:2:EIO", "stat:2:KILL"}));
    EXPECT_EQ(sites, 2u);
}

// A site that meets two files is one site, or two by path; sites told apart
// only by later frames are one at fewer frames; a sites file that lacks a
// counted call is refused.
TEST_F(FaultInjectTest, DistinctSitesByPathByFramesAndARecordThatLacksACall) {
    testutil::WriteFile(dir_ / "sites", "read 1 prog+10 prog+20\t/a\nread 2 prog+10 prog+20\t/b\n"
                                        "read 3 prog+10 prog+30\t/a\nopen 1 prog+30\t/c\n");
    FaultShared counts = {};
    counts.count[kFaultRead] = 3;
    counts.count[kFaultOpen] = 1;
    faultsweep::Operation op;
    op.actions = {"EIO"};
    const struct {
        const char* mode;
        int kinds;
        std::vector<std::string> points;
    } cases[] = {
        {"site", kFaultKindCount, {"open:1:EIO", "read:1:EIO", "read:3:EIO"}},
        {"path", kFaultKindCount, {"open:1:EIO", "read:1:EIO", "read:2:EIO", "read:3:EIO"}},
        {"site:1", kFaultKindCount, {"open:1:EIO", "read:1:EIO"}},
        {"path:1", kFaultKindCount, {"open:1:EIO", "read:1:EIO", "read:2:EIO"}},
        {"1", kFaultWriteKinds, {"open:1:EIO"}},
    };
    for (const auto& c : cases) {
        setenv("TREL_SWEEP_DISTINCT", c.mode, 1);
        size_t sites = 0;
        auto points = faultsweep::detail::DistinctPoints(counts, dir_ / "sites", op, c.kinds,
                                                         faultsweep::detail::DistinctMode(), &sites);
        ASSERT_TRUE(points.has_value());
        std::vector<std::string> names;
        for (const auto& p : *points)
            names.push_back(p.Name());
        EXPECT_EQ(names, c.points) << c.mode;
        EXPECT_EQ(sites, c.points.size());
    }
    unsetenv("TREL_SWEEP_DISTINCT");
    counts.count[kFaultRead] = 4;
    size_t sites = 0;
    EXPECT_FALSE(faultsweep::detail::DistinctPoints(counts, dir_ / "sites", op, kFaultKindCount, {true, false, SIZE_MAX},
                                                    &sites));
}

// TREL_SWEEP_DISTINCT: the sweep runs the first, a middle and the last call
// of each site (the one-call site once, the ten-call site at its calls 2, 7
// and 11), once with each action, and its shares split them.
TEST_F(SweepHarnessTest, TheDistinctModeRunsTheFirstAMiddleAndTheLastCallOfEachSite) {
    LayOutReads();
    auto row = [](faultsweep::Operation& op) {
        op.actions = {"EIO"};
        op.reads = true;
    };
    setenv("TREL_SWEEP_DISTINCT", "site", 1);
    const faultsweep::Report whole = Sweep("sites", row);
    setenv("TREL_SWEEP_SHARD", "1/2", 1);
    const faultsweep::Report share = Sweep("sites", row);
    unsetenv("TREL_SWEEP_SHARD");
    unsetenv("TREL_SWEEP_DISTINCT");
    EXPECT_EQ(whole.points, 11u);
    EXPECT_EQ(whole.sites, 2u);
    EXPECT_EQ(whole.runs, 4u);
    EXPECT_EQ(whole.unreached, 0u);
    EXPECT_TRUE(whole.faults.empty()) << whole.Text();
    EXPECT_EQ(share.runs, 2u);
}

// Two runs at once: the harness passes a file replaced under a lock that waits
// (at every point, and at the first call of each site) and one under a lock
// that refuses the second run with its own answer; it
// finds two runs that share a temporary name without a lock, and a refusal
// that is not the operation's own.
TEST_F(SweepHarnessTest, TwoRunsAtOnceFindASharedWorkFileWithoutALock) {
    std::atomic<int> calls{0};
    // Every point, or the one named.
    auto pair = [&](const std::string& step, const std::string& busy, const char* point = "") {
        testutil::WriteFile(Files("result.txt"), "old-result\n");
        faultsweep::Operation op;
        op.name = step;
        op.busy = busy;
        op.run = [&, step](const std::vector<std::string>& env) {
            const std::string out = dir_ / ("out" + std::to_string(++calls) + ".txt");
            platform::LaunchResult r = RunWith({step}, env, out);
            return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 0,
                                       testutil::ReadFile(out)};
        };
        setenv("TREL_SWEEP_FULL", "1", 1);
        setenv("TREL_SWEEP_POINT", point, 1);
        faultsweep::Report report = faultsweep::RunPair(op, Files());
        unsetenv("TREL_SWEEP_FULL");
        unsetenv("TREL_SWEEP_POINT");
        return report;
    };
    const faultsweep::Report waits = pair("locked", "");
    EXPECT_EQ(waits.points, 6u);  // open of the lock, open, two writes, fsync, rename
    EXPECT_EQ(waits.runs, 6u);
    EXPECT_TRUE(waits.faults.empty()) << waits.Text();
    // By site: the first call of each distinct site held once.
    setenv("TREL_SWEEP_DISTINCT", "site", 1);
    const faultsweep::Report by_site = pair("locked", "");
    unsetenv("TREL_SWEEP_DISTINCT");
    EXPECT_GE(by_site.sites, 5u);
    EXPECT_EQ(by_site.runs, by_site.sites);
    EXPECT_TRUE(by_site.faults.empty()) << by_site.Text();
    const faultsweep::Report refuses = pair("trylocked", "trylocked Resource temporarily unavailable");
    EXPECT_EQ(refuses.runs, 6u);
    EXPECT_TRUE(refuses.faults.empty()) << refuses.Text();
    const faultsweep::Report unnamed = pair("trylocked", "", "open:2:HOLD");
    EXPECT_NE(unnamed.Text().find("(p) the second run fails beside the other"), std::string::npos) << unnamed.Text();
    const faultsweep::Report shared = pair("whole", "", "write:2:HOLD");
    EXPECT_NE(shared.Text().find("whole two at once, the first held at write:2:HOLD"), std::string::npos)
        << shared.Text();
    EXPECT_NE(shared.Text().find("(p) the held run fails beside the other"), std::string::npos) << shared.Text();
    EXPECT_EQ(testutil::ReadFile(Files("result.txt")), "old-result\n");  // the tree is put back
}

}  // namespace
