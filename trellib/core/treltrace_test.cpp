// Tests of the action library's call trace and the debug console.
#include "trellib/core/treltrace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/test_util.h"
#include "platform/clock.h"
#include "trellib/core/trelconf.h"

namespace {

using testutil::ReadFile;
using testutil::ScopedWorkingDir;
using testutil::TempDir;
using testutil::WriteFile;

class TrelTraceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        platform::SetClock(&clock_);
        dbgReset();                        // the console settings are read once per process
        dbgSetConsoleDevice("/dev/null");  // never the real console
    }
    void TearDown() override {
        dbgSetConsoleDevice(nullptr);
        platform::SetClock(nullptr);
    }
    // 2023-11-14 22:13:20 UTC
    platform::TestClock clock_{1700000000};
};

TEST_F(TrelTraceTest, ConfigurationBlockCallBlocksAndOffAfterEnd) {
    TempDir top;
    const std::string bin = top / "bin";  // ..\work lies inside the temporary directory
    mkdir(bin.c_str(), 0755);
    ScopedWorkingDir cwd(bin);
    WriteFile("trelconf.ini", "[Configuration]\nTraceLevel=3\nTracePath=trc\n");
    trelReadConfig("trelconf.ini", "Configuration");
    EXPECT_EQ(trelTraceGetLevel(), 7);
    trelTraceEnter("trelGetActionIDs");
    trelTraceString("pszBr", false, "E1");
    trelTraceLong("pulActionIDCount", true, 2);
    trelTraceIdArray("pulActionIDs", true, {7, 300});
    EXPECT_EQ(trelTraceResult(0), 0);
    trelTraceEnter("trelGetContext");
    trelTraceString("pszFA", false, "");
    trelTraceString("pszVN", false, nullptr);
    EXPECT_EQ(trelTraceResult(8000), 8000);
    EXPECT_EQ(trelTraceSetLevel(0), 7);
    trelTraceEnter("trelEndLib");  // off: nothing written
    const std::string line70(70, '-');
    std::string expected =
        line70 + "\nTRELLIB TRACE - 14.11.2023\n" + line70 +
        "\nConfiguration:\n"
        "\tTraceLevel = 1\n\tTraceHistory = 0\n\tTracePath = trc\n\tSearchPathEnabled = 1\n"
        "\tEcuPathExclude = 0\n\tCodPathsExclude = 0\n\tBasePath = ..\\\n"
        "\tCodReadPath = .\\;.\\tab\\;.\\vm\\\n\tCodWritePath = .\\\n"
        "\tServiceMeasuresSearchPath = \n\tEcuReplacementTmpPath = ..\\work\n" +
        std::string(61, '-') + " 22:13:20\ntrelGetActionIDs():\n" +
        "\tIN\tpszBr = \"E1\"\n\tOUT\tpulActionIDCount = 2\n"
        "\tOUT\tpulActionIDs = 007 \n\tOUT\tpulActionIDs = 300 \n\t= 0\n" +
        std::string(61, '-') + " 22:13:20\ntrelGetContext():\n" +
        "\tIN\tpszFA = \"\"\n\tIN\tpszVN = \"(NULL)\"\n\t= ERROR 8000\n";
    EXPECT_EQ(ReadFile((bin + "/trc/treltrc.txt")), expected);
}

TEST_F(TrelTraceTest, HistoryNumbersEachTraceElseReplaces) {
    TempDir top;
    const std::string bin = top / "bin";  // ..\work lies inside the temporary directory
    mkdir(bin.c_str(), 0755);
    ScopedWorkingDir cwd(bin);
    struct Case {
        const char* ini;
        const char* file;  // the file the third trace goes to
        const char* untouched;
    } cases[] = {
        {"[Configuration]\nTraceLevel=1\nTracePath=t1\n", "t1/treltrc.txt", nullptr},
        {"[Configuration]\nTraceLevel=1\nTracePath=t2\\\nTraceHistory=1\n", "t2/treltrc.txt.2",
         "t2/treltrc.txt"},
    };
    for (const Case& c : cases) {
        WriteFile("trelconf.ini", c.ini);
        for (int round = 0; round < 3; ++round) {
            trelReadConfig("trelconf.ini", "Configuration");
            trelTracePrintf("round %d\n", round);
            trelTraceSetLevel(0);
        }
        std::string text = ReadFile(bin + "/" + c.file);
        EXPECT_NE(text.find("round 2\n"), std::string::npos) << c.file;
        EXPECT_EQ(text.find("round 1\n"), std::string::npos) << c.file;
        if (c.untouched) {
            EXPECT_NE(ReadFile(bin + "/" + c.untouched).find("round 0\n"), std::string::npos);
        }
    }
}

TEST_F(TrelTraceTest, DebugConsoleEchoesTraceAtLevelFive) {
    TempDir top;
    const std::string bin = top / "bin";  // ..\work lies inside the temporary directory
    mkdir(bin.c_str(), 0755);
    ScopedWorkingDir cwd(bin);
    WriteFile("trelconf.ini", "[Configuration]\nTraceLevel=1\n[debug]\nlevel=5\noutput=dbg.txt\n");
    trelReadConfig("trelconf.ini", "Configuration");
    trelTraceEnter("trelEndLib");
    std::string console = ReadFile((bin + "/dbg.txt"));
    EXPECT_EQ(console.rfind("\n\n>>>  DEBUG ENABLED  >>>\n", 0), 0u);
    EXPECT_NE(console.find("trelEndLib():\n"), std::string::npos);
    EXPECT_EQ(console.find("DBG>>>"), std::string::npos);
}

// The assertion prompt asks and reports the answer; it never ends the process.
TEST_F(TrelTraceTest, AssertAsksButNeverEndsTheProcess) {
    TempDir top;
    const std::string bin = top / "bin";  // ..\work lies inside the temporary directory
    mkdir(bin.c_str(), 0755);
    ScopedWorkingDir cwd(bin);
    struct Case {
        const char* input;  // answers file content; null: a device as input
        int abort;
    } cases[] = {{"y\n", 1}, {"n\n", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases) {
        std::string input = c.input ? (bin + "/answers.txt") : "/dev/zero";
        if (c.input) WriteFile(input, c.input);
        WriteFile("dbg.ini", "[debug]\nlevel=1\ninput=" + input + "\noutput=out.txt\n");
        iniSetFile("dbg.ini");
        dbgReset();
        EXPECT_EQ(dbgAssert("/src/trellib/treltrace.cpp", 42), c.abort) << (c.input ? c.input : "device");
    }
    std::string out = ReadFile((bin + "/out.txt"));
    EXPECT_NE(out.find("\n\nDBG>>>\t\nAssertion failed: File treltrace.cpp, Line 42"), std::string::npos);
    EXPECT_NE(out.find("Are you sure (y/N) ? "), std::string::npos);
}

// Without input and output settings the console is its device, opened as named
// even though it is no regular file; answers are not read from it, so the
// assertion continues. (The device here is a pipe the test reads.)
TEST_F(TrelTraceTest, ConsoleDeviceIsTheDefaultOutputButNoAnswerSource) {
    TempDir top;
    ScopedWorkingDir cwd(top.path());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    dbgSetConsoleDevice(("/dev/fd/" + std::to_string(fds[1])).c_str());
    WriteFile("dbg.ini", "[debug]\nlevel=1\n");
    iniSetFile("dbg.ini");
    dbgReset();
    EXPECT_EQ(dbgAssert("/src/trellib/x.cpp", 7), 0);
    close(fds[1]);
    std::string console;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        console.append(buffer, size_t(n));
    close(fds[0]);
    EXPECT_EQ(console.rfind("\n\nDBG>>>\t\nAssertion failed: File x.cpp, Line 7", 0), 0u) << console;
    EXPECT_NE(console.find("\nAbort program (Y/n) ? "), std::string::npos);
}

}  // namespace
