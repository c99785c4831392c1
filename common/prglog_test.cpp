// Tests of the server log: entry layout, thresholds, numbered files, threads.
#include "common/prglog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/clock.h"

// Heap allocations of the calling thread while counting is on: the test of dropped
// entries uses them to see whether an entry's text was formatted.
thread_local bool t_counting = false;
thread_local long t_allocations = 0;

// Replaces the global allocator for the whole test program. Zero bytes become one because
// malloc(0) may return null, which would be taken here for lack of memory.
void* operator new(std::size_t n) {
    if (t_counting) t_allocations++;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Memory from the replaced operator new comes from malloc, so both forms of delete must hand it to
// free.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// The LOG_NUM and LOG_STR macros pick up this name where they are used.
const char kLogModule[] = "common/prglog_test";

// Gives each test its own log file, a fixed clock and threshold LOG_ERROR. Members are destroyed
// in reverse order, so scoped_ goes before the clock it points to, and dir_ goes last.
class LogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Entries carry local time, so the zone is fixed to make "[12:02:01]" hold on any machine;
        // tzset makes the C library read the new value.
        setenv("TZ", "UTC", 1);
        tzset();
        clock_.SetWallTime(1709294521);  // Fri Mar  1 12:02:01 2024 UTC
        path_ = dir_ / "server.log";
        ASSERT_EQ(0, OpenLogfile(path_, false));
        SetLogThreshold(LOG_ERROR);
        // Entries are flushed as they are written, so the file can be read while the log is open.
        // The length of this text is what Written cuts off.
        opening_ = testutil::ReadFile(path_);
    }
    // Closes the log before dir_ is destroyed. Harmless after a test that has closed it already,
    // as a second close does nothing.
    void TearDown() override { CloseLogfile(); }
    // The text written after the opening entries.
    std::string Written() { return testutil::ReadFile(path_).substr(opening_.size()); }

    testutil::TempDir dir_;
    platform::TestClock clock_;
    platform::ScopedClock scoped_{&clock_};
    std::string path_;
    std::string opening_;
};

TEST_F(LogTest, OpeningEntriesNameTheProgramAndTheDate) {
    // The module is the log's own, since the opening entries are written by macros inside
    // prglog.cpp.
    EXPECT_NE(std::string::npos, opening_.find("\n\n[12:02:01] common/prglog - <PROG>\n"));
    EXPECT_NE(std::string::npos,
              opening_.find("This is Orvel program logging facility, build number = (1)."));
    EXPECT_NE(std::string::npos, opening_.find("The current date is: - [2024/03/01]."));
    // "logfile opened" is level 1, below the start-up threshold 3.
    EXPECT_EQ(std::string::npos, opening_.find("logfile opened"));
}

// One call and the exact text it should add to the log. str selects DoLogStr with second;
// otherwise DoLogNum is called with number, and the other field is ignored.
struct EntryCase {
    const char* name;
    int level;
    bool str;
    const char* text;
    const char* second;
    long number;
    const char* expected;  // "" when nothing is written
};

// Judged against the threshold LOG_ERROR from SetUp: LOG_WARN is dropped, while LOG_PROG is
// written although its value is lower. The function is passed as "main()" and the layout adds its
// own "()", hence "main()()".
const EntryCase kEntries[] = {
    {"num", LOG_ERROR, false, "failed", nullptr, -4,
     "\n\n[12:02:01] server/main - <ERROR>\n           on line 7, main()():\n           failed (-4)."},
    {"str", LOG_FATAL, true, "bad file", "x.ini", 0,
     "\n\n[12:02:01] server/main - <FATAL>\n           on line 7, main()():\n           bad file - [x.ini]."},
    {"trailing_crlf_dropped", LOG_ERROR, true, "text", "value\r\n", 0,
     "\n\n[12:02:01] server/main - <ERROR>\n           on line 7, main()():\n           text - [value]."},
    {"two_lines", LOG_ERROR, false, "first\nsecond", nullptr, 1,
     "\n\n[12:02:01] server/main - <ERROR>\n           on line 7, main()():\n"
     "           first\n           second (1)."},
    {"below_threshold", LOG_WARN, false, "dropped", nullptr, 1, ""},
    {"program_level_always", LOG_PROG, false, "prog", nullptr, 2,
     "\n\n[12:02:01] server/main - <PROG>\n           on line 7, main()():\n           prog (2)."},
};

// GoogleTest finds this by argument lookup and shows the case's name in failures instead of the
// raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

class LogEntryTest : public LogTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(LogEntryTest, WritesExactLayout) {
    const EntryCase& c = GetParam();
    int rc = c.str ? DoLogStr(c.level, "server/main", 7, "main()", c.text, c.second)
                   : DoLogNum(c.level, "server/main", 7, "main()", c.text, c.number);
    // Holds for the dropped case too: filtering counts as success.
    EXPECT_EQ(0, rc);
    EXPECT_EQ(c.expected, Written());
}

// The names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Entries, LogEntryTest, ::testing::ValuesIn(kEntries),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LogTest, TooLongMessageIsReplacedByItsLength) {
    // The smallest refused size: an empty text, 12283 characters and 5 for the brackets and
    // separator make 12288, which is 0x3000. One character less would be written in full.
    std::string second(0x3000 - 5, 'x');
    DoLogStr(LOG_ERROR, "m", 1, "f", "", second);
    EXPECT_NE(std::string::npos, Written().find("message to long for logging (12288 bytes)."));
}

TEST_F(LogTest, ThreadIdFollowsTheEntry) {
    DoLogNumTid(LOG_ERROR, "m", 1, "f", "t", 3, 4711);
    // The id comes after the period that ends the text.
    EXPECT_NE(std::string::npos, Written().find("t (3). [tid=4711]"));
}

TEST_F(LogTest, BadLevelsAreRefused) {
    // Level 6 is above LOG_NONE, so LogWanted lets it through to be refused by WriteEntry instead
    // of silently dropping it.
    EXPECT_EQ(-6, DoLogNum(6, "m", 1, "f", "t", 0));
    EXPECT_EQ(-6, SetLogThreshold(9));
    // The refused value 9 must leave the earlier threshold in place.
    EXPECT_EQ(LOG_ERROR, GetLogThreshold());
    EXPECT_EQ("LOG_ERROR", GetLogThresholdStr());
}

TEST_F(LogTest, EntryBelowTheThresholdFormatsNothing) {
    // Both texts are built before counting starts and are too long for a string's internal buffer,
    // so formatting either of them would show up as an allocation.
    const std::string second(10000, 'x');
    const char text[] = "a text longer than any short-string buffer";
    int evaluated = 0;
    // Counts its own calls, which shows whether the macro evaluated its argument.
    auto number = [&] { return long(++evaluated); };
    t_allocations = 0;
    t_counting = true;
    // The functions are called directly here, so this tests their own level check and not the one
    // in the macros.
    DoLogStr(LOG_WARN, "m", 1, "f", text, second);
    DoLogNum(LOG_INFO, "m", 1, "f", text, 5);
    DoLogStrTid(LOG_ALL, "m", 1, "f", text, second, 4711);
    LOG_NUM(LOG_WARN, text, number());
    // The concatenation would allocate if the macro evaluated it for a dropped entry.
    LOG_STR(LOG_INFO, text, std::string(second) + "y");
    // Switched off before the checks, as the test library and reading the file may allocate too.
    t_counting = false;
    EXPECT_EQ(0, t_allocations);
    EXPECT_EQ(0, evaluated);
    EXPECT_EQ("", Written());

    // The same entry at the threshold is formatted and written.
    t_counting = true;
    // Proves that the counter does notice formatting. The total of 42 + 10000 + 5 = 10047 stays
    // below 12288, so the text itself is written and not the length note.
    LOG_STR(LOG_ERROR, text, second);
    t_counting = false;
    EXPECT_GT(t_allocations, 0);
    EXPECT_NE(std::string::npos, Written().find(text));
}

TEST_F(LogTest, CloseWritesTheEntryCount) {
    DoLogNum(LOG_ERROR, "m", 1, "f", "one", 1);
    DoLogNum(LOG_WARN, "m", 1, "f", "filtered", 1);
    ASSERT_EQ(0, CloseLogfile());
    std::string all = testutil::ReadFile(path_);
    // Two written opening entries and one written entry; filtered ones are not counted.
    EXPECT_NE(std::string::npos, all.find("total number of entries logged = (3)."));
    EXPECT_NE(std::string::npos, all.find("closing logfile - [" + path_ + "]."));
}

TEST_F(LogTest, NumberingNeverOverwritesAnExistingLog) {
    std::string name = dir_ / "codesrv.log";
    testutil::WriteFile(name, "old");
    testutil::WriteFile(name + ".1", "older");
    // Opening this log also closes the fixture's server.log, so later entries go to the numbered
    // file.
    ASSERT_EQ(0, OpenLogfile(name, true));
    EXPECT_EQ(name + ".2", GetLogName());
    DoLogNum(LOG_PROG, "m", 1, "f", "new", 1);
    CloseLogfile();
    EXPECT_EQ("old", testutil::ReadFile(name));
    EXPECT_EQ("older", testutil::ReadFile(name + ".1"));
    EXPECT_NE(std::string::npos, testutil::ReadFile(name + ".2").find("new (1)."));
}

// A numbered log whose name cannot be looked up may be an earlier log: the
// open fails with -32 and every earlier log keeps its text.
TEST_F(LogTest, NumberingWhoseLookupFailsOverwritesNothing) {
    const std::string name = dir_ / "codesrv.log";
    testutil::WriteFile(name, "old");
    testutil::WriteFile(name + ".1", "older");
    // The first lookup is for the name itself, the second for "codesrv.log.1"; a failure at either
    // must stop the search.
    for (const char* at : {"stat:1", "stat:2"}) {
        faultsweep::Injector injector(dir_ / "counters");
        // The result is negated because an exit status holds only 0..255: -32 comes back as 32.
        const int exit = faultsweep::RunForked(injector.Env(at, "EIO"), [&] { return -OpenLogfile(name, true); });
        EXPECT_EQ(1u, injector.Read().fired) << at;
        EXPECT_EQ(32, exit) << at;
        EXPECT_EQ("old", testutil::ReadFile(name)) << at;
        EXPECT_EQ("older", testutil::ReadFile(name + ".1")) << at;
    }
}

TEST_F(LogTest, UnwritableFileFailsWithMinus32) {
    // The parent directory does not exist, so fopen fails. The fixture's log stays current and
    // receives the error entry, which is why Written can find it.
    EXPECT_EQ(-32, OpenLogfile(dir_ / "missing/dir/x.log", false));
    EXPECT_NE(std::string::npos, Written().find("failed opening file for logging"));
}

// With the clock fixed and the same arguments, the 1600 entries differ only in the thread's digit.
// Any mixing of two entries would break a head, a tail or the total size.
TEST_F(LogTest, EntriesFromManyThreadsComeOutWhole) {
    const int kThreads = 8, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; i++)
                DoLogStr(LOG_ERROR, "m", 1, "f", "thread", std::to_string(t));
        });
    }
    for (auto& th : threads)
        th.join();
    std::string all = Written();
    std::string entry_head = "\n\n[12:02:01] m - <ERROR>\n           on line 1, f():\n           thread - [";
    size_t pos = 0;
    int count = 0;
    while ((pos = all.find(entry_head, pos)) != std::string::npos) {
        pos += entry_head.size();
        // Eight threads give the single digits 0 to 7, so one character is enough to check.
        ASSERT_TRUE(all[pos] >= '0' && all[pos] <= '7');
        ASSERT_EQ("].", all.substr(pos + 1, 2));
        count++;
    }
    EXPECT_EQ(kThreads * kEach, count);
    // Each entry is its head plus three characters, the digit and "].". An equal size means there
    // are no stray bytes between entries.
    EXPECT_EQ(size_t(count) * (entry_head.size() + 3), all.size());
}

}  // namespace
