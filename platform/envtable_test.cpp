// Tests of the process's environment table: what readers and a launched child
// see, what it refuses, and set and get from many threads at once.
#include "platform/envtable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/launch.h"

namespace platform {
namespace {

// Exercises the table through its public functions: lookup order, refused names, a launched
// child's view and concurrent use. The table is shared by the whole process, so the fixture
// empties it before and after each test. It does not touch the process environment; tests that
// call setenv undo that themselves with unsetenv.
class EnvTableTest : public ::testing::Test {
  protected:
    void SetUp() override { EnvTableClear(); }
    void TearDown() override { EnvTableClear(); }
};

TEST_F(EnvTableTest, ReadersSeeTheTableBeforeTheProcessEnvironment) {
    setenv("TREL_ENV_BOTH", "process", 1);
    setenv("TREL_ENV_PROCESS", "only here", 1);
    ASSERT_TRUE(EnvTableSet("TREL_ENV_BOTH", "table"));
    ASSERT_TRUE(EnvTableSet("TREL_ENV_TABLE", ""));
    EXPECT_EQ(EnvValue("TREL_ENV_BOTH"), "table");
    EXPECT_STREQ(std::getenv("TREL_ENV_BOTH"), "process") << "the process environment is never written";
    EXPECT_EQ(EnvValue("TREL_ENV_PROCESS"), "only here");
    // Starts non-empty so that the check for "" proves the lookup wrote to it.
    std::string value = "x";
    EXPECT_TRUE(EnvLookup("TREL_ENV_TABLE", &value)) << "an empty value is set";
    EXPECT_EQ(value, "");
    EXPECT_FALSE(EnvLookup("TREL_ENV_NOWHERE", &value));
    EXPECT_FALSE(EnvLookup(nullptr, &value));

    // Removing the entry uncovers the process value again, which the table had only hidden.
    EnvTableUnset("TREL_ENV_BOTH");
    EXPECT_EQ(EnvValue("TREL_ENV_BOTH"), "process");
    EXPECT_EQ(EnvTableSnapshot(), (std::vector<std::pair<std::string, std::string>>{{"TREL_ENV_TABLE", ""}}));
    unsetenv("TREL_ENV_BOTH");
    unsetenv("TREL_ENV_PROCESS");
}

TEST_F(EnvTableTest, RefusesNamesAChildCouldNotSee) {
    // The explicit length 3 keeps the zero byte and what follows it. Built from the bare literal,
    // the name would end at "A" and be accepted.
    const std::string refused[][2] = {
        {"", "x"}, {"A=B", "x"}, {std::string("A\0B", 3), "x"}, {"A", std::string("x\0y", 3)}};
    for (const auto& [name, value] : refused)
        EXPECT_FALSE(EnvTableSet(name, value)) << name;
    EXPECT_TRUE(EnvTableSnapshot().empty());
}

// A real child started with the table's environment prints what it got.
TEST_F(EnvTableTest, ALaunchedChildSeesTheTableOverTheProcessEnvironment) {
    setenv("TREL_ENV_REPLACED", "old", 1);
    ASSERT_TRUE(EnvTableSet("TREL_ENV_REPLACED", "new"));
    ASSERT_TRUE(EnvTableSet("COD_READ_PATH", ".\\;C:\\SERIES\\daten\\"));
    char tmpl[] = "/tmp/trel-envtable-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    LaunchRequest request;
    request.program = TREL_LAUNCH_TESTCHILD;
    request.argv = {"launch_testchild", "env"};
    request.env = EnvChildEnvironment();
    request.stdout_file = dir + "/out";
    ASSERT_EQ(LaunchRun(request).outcome, LaunchOutcome::kExited);
    std::ifstream in(dir + "/out", std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    std::vector<std::string> items;
    // Items are split at zero bytes, not line ends, so a value that holds a line break stays in
    // one piece.
    for (std::string item; std::getline(out, item, '\0');)
        items.push_back(item);
    // Counts instead of searching, so a variable handed over twice fails the test too: the new
    // value must replace the old item, not join it.
    auto has = [&](const std::string& item) { return std::count(items.begin(), items.end(), item); };
    EXPECT_EQ(has("TREL_ENV_REPLACED=new"), 1);
    EXPECT_EQ(has("TREL_ENV_REPLACED=old"), 0);
    EXPECT_EQ(has("COD_READ_PATH=.\\;C:\\SERIES\\daten\\"), 1);
    EXPECT_EQ(has("PATH=" + std::string(std::getenv("PATH"))), 1) << "the process environment goes on";
    std::system(("rm -rf '" + dir + "'").c_str());
    unsetenv("TREL_ENV_REPLACED");
}

// Writers and readers at once (run under the sanitizers): every value read is
// one that was written whole, and the last writes stay.
TEST_F(EnvTableTest, ThreadsSetAndGetAtOnce) {
    const int kThreads = 8, kRounds = 2000;
    std::vector<std::thread> threads;
    std::atomic<int> torn{0};
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it while the
        // threads run; the counter is shared by reference and is atomic.
        threads.emplace_back([t, &torn] {
            std::string own = "TREL_ENV_T" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                // Each thread writes 64 copies of its own letter, 'a' to 'h', so a value mixed
                // from two writes would show a second letter or another length. Writing before
                // reading also means the variable is never unset when it is read.
                EnvTableSet("TREL_ENV_SHARED", std::string(64, char('a' + t)));
                EnvTableSet(own, std::to_string(i));
                std::string shared = EnvValue("TREL_ENV_SHARED");
                if (shared.size() != 64 || shared.find_first_not_of(shared[0]) != std::string::npos) ++torn;
                // Every hundredth round, 20 times per thread, a whole child environment is built
                // while other threads may be changing the table.
                if (i % 100 == 0) EnvChildEnvironment();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(torn.load(), 0);
    // Each of these names has a single writer, so its final value is certain: the last round,
    // 1999. The shared name has no such certain winner and is not checked here.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(EnvValue(("TREL_ENV_T" + std::to_string(t)).c_str()), std::to_string(kRounds - 1));
}

}  // namespace
}  // namespace platform
