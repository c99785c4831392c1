// Tests of starting programs from the installer, with the test child.
#include "installer/app/instexec.h"

#include <gtest/gtest.h>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"
#include "platform/launch.h"
#include "platform/path.h"

namespace {

class InstExecTest : public InstTestDir {
  protected:
    InstExecTest() { StartLoggedRun(); }
    ~InstExecTest() override { VLogResetState(); }
    std::vector<std::string> Child(std::vector<std::string> args) {
        args.insert(args.begin(), INSTALLER_TESTCHILD);
        return args;
    }
    // The install.log lines that contain the text.
    std::string LineWith(const std::string& text) {
        // Only the first match counts. The line starts behind the preceding line end, or at 0 on
        // the first line. An empty result means that the text was not found, which is why tests
        // compare against "".
        std::string log = Read(Path("install.log"));
        size_t at = log.find(text);
        if (at == std::string::npos) return "";
        size_t begin = log.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        return log.substr(begin, log.find('\n', at) - begin);
    }
};

TEST_F(InstExecTest, OutputOfTheChildIsCopiedIntoTheLog) {
    const auto argv = Child({"print", "0", "hello", "world"});
    const std::string command = std::string(INSTALLER_TESTCHILD) + " print 0 hello world";
    EXPECT_EQ(ExecuteWinCommandWithLog(argv), 0);
    const std::string log = Read(Path("install.log"));
    EXPECT_NE(LineWith("Process " + command + " has printed out").find("DEBUG"), std::string::npos) << log;
    EXPECT_NE(log.find("[ - script logout - ]\nscript ==> hello\nscript ==> world\n"), std::string::npos)
        << log;
    EXPECT_NE(LineWith("ExecuteWinCommandWithLog(): Exit Code from process " + command + " is 0 (success)"),
              "");
    // VLogScriptOutput deletes the file once its lines are in the log.
    EXPECT_FALSE(platform::PathExists(Path("script.out")));
}

TEST_F(InstExecTest, NegativeExitCodeLogsTheOutputAsWarning) {
    // A child's exit status carries only eight bits, so -3 arrives as 253 and has to become
    // negative again before the log level is chosen.
    EXPECT_EQ(ExecuteWinCommandWithLog(Child({"print", "-3", "bad"})), -3);
    EXPECT_NE(LineWith("has printed out").find("WARNING"), std::string::npos);
    EXPECT_NE(Read(Path("install.log")).find("script ==> bad\n"), std::string::npos);
    EXPECT_NE(LineWith(" print -3 bad is -3"), "");
}

TEST_F(InstExecTest, MissingProgramGivesMinusFive) {
    EXPECT_EQ(ExecuteWinCommandWithLog({"/nonexistent/program", "x"}), -5);
    // The format's %8d pads the error number to eight columns: seven blanks and the 2, which is
    // ENOENT on Linux.
    EXPECT_NE(LineWith("ExecuteWinCommandWithLog(): Could not create Process /nonexistent/program x. "
                       "GetLastError() returned        2")
                  .find("CRITICAL"),
              std::string::npos)
        << Read(Path("install.log"));
    EXPECT_EQ(ExecuteWinCommand({"no-such-program-anywhere"}, true), -5);
    EXPECT_EQ(ExecuteWinCommand({}, false), -5);
}

TEST_F(InstExecTest, WaitGivesTheExitCodeAndNoWaitStillActive) {
    EXPECT_EQ(ExecuteWinCommand(Child({"print", "7"}), true), 7);
    // The shell runs here only because it is named as the program; $$ is its own process id, so it
    // ends itself by signal 9.
    EXPECT_EQ(ExecuteWinCommand({"sh", "-c", "kill -9 $$"}, true), 128 + 9);
    const std::string record = Path("started.txt");
    EXPECT_EQ(ExecuteWinCommand(Child({"record", record, "a b"}), false), kInstStillActive);
    // The child runs on by itself, so its record is complete only after this wait.
    platform::LaunchWaitStartedChildren();
    EXPECT_EQ(Read(record), "a b\n");
}

TEST_F(InstExecTest, StoreCommandsSplitAtBlanksOutsideQuotes) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    // The third case shows that an empty pair of quotes still yields an argument, an empty one.
    const Case cases[] = {
        {"/sbin/shutdown -r now", {"/sbin/shutdown", "-r", "now"}},
        {"  \"/opt/my app/restart\"\t--now  ", {"/opt/my app/restart", "--now"}},
        {"a \"\" b", {"a", "", "b"}},
        {"x;rm -rf /", {"x;rm", "-rf", "/"}},  // no shell: a semicolon is a character
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstSplitCommand(c.text), c.args) << c.text;
}

}  // namespace
