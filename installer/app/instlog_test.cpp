// Tests of the installer's log writer: levels, pending text and session
// header, error buffer, script output and concurrent writers.
#include "installer/app/instlog.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <sstream>
#include <thread>
#include <vector>

#include "common/test_util.h"
#include "platform/clock.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Drives the log writer through its public functions in a temporary folder and compares what the
// files and the error buffer hold. The fixture pins the time zone and the clock, so the stamps
// equal kTime and whole lines can be compared. The log state is process-wide and is therefore
// reset before and after each test, which also closes the files. Opening the logs is left to the
// tests, because several of them log messages or lay out files first.
class InstLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the new TZ; localtime_r, which the log writer uses, need not
        // look at it again by itself.
        tzset();
        VLogResetState();
    }
    void TearDown() override { VLogResetState(); }
    void Open() {
        VOpenInstallLog(dir_.path().c_str(), "install.log");
        VOpenPrintLog(dir_.path().c_str(), "print.prn");
    }
    std::string InstallLog() { return ReadFile(dir_ / "install.log"); }
    std::string PrintLog() { return ReadFile(dir_ / "print.prn"); }

    TempDir dir_;
    platform::TestClock clock_{1709294521};  // Fri Mar  1 12:02:01 2024 UTC
    // Declared after clock_, whose address it holds: members are built in this order and destroyed
    // in reverse, so the clock outlives its user.
    platform::ScopedClock scoped_{&clock_};
};

const std::string kTime = "Fri Mar  1 12:02:01 2024";

TEST_F(InstLogTest, LevelsReachTheFilesAndTheErrorBufferApart) {
    // At CRITICAL (4) the three messages part ways: WARNING (5) reaches only the error buffer,
    // SYSTEM (1) only the files, INFO (7) neither.
    VLogSetThreshold(kLogCritical);
    Open();
    WLogMessage("disk almost full", kLogWarning);
    WLogMessage("run starts", kLogSystem);
    WLogMessage("details", kLogInfo);
    EXPECT_EQ(InstallLog(), kTime + " SYSTEM run starts\n");
    EXPECT_EQ(PrintLog(), InstallLog());
    EXPECT_EQ(LogErrorBufferText(), "(WARNING ) disk almost full\n");
    EXPECT_TRUE(WLogIsLevelOn(kLogWarning));  // PANIC to WARNING are always on
    EXPECT_FALSE(WLogIsLevelOn(kLogNotice));
    VLogFreeErrorBuffer();
    EXPECT_EQ(LogErrorBufferText(), "");
}

TEST_F(InstLogTest, MessagesBeforeTheOpeningFollowTheSessionHeader) {
    WLogMessage("early", kLogSystem);
    Open();
    EXPECT_EQ(InstallLog(), "");  // written at the next message, not at the opening
    WLogMessage("after opening", kLogWarning);
    // The level name padded to eight characters, the separating blank and the blank that starts
    // the header text make the six blanks after VOID.
    const std::string expected = kTime + " VOID      ---=== start of session ===---\n" + kTime +
                                 " VOID     [program version: " + kInstallerBuild + "\n" + kTime +
                                 " SYSTEM early\n" + kTime + " WARNING  after opening\n";
    EXPECT_EQ(InstallLog(), expected);
    EXPECT_EQ(PrintLog(), expected);
}

TEST_F(InstLogTest, NoHeaderWithoutEarlyMessagesAndInstallLogAppends) {
    WriteFile(dir_ / "install.log", "old run\n");
    WriteFile(dir_ / "print.prn", "old run\n");
    Open();
    WLogMessage("m", kLogPanic);
    // install.log is opened with "a" and keeps the old text, print.prn with "w" and loses it. No
    // header appears, because nothing was held back.
    EXPECT_EQ(InstallLog(), "old run\n" + kTime + " PANIC    m\n");
    EXPECT_EQ(PrintLog(), kTime + " PANIC    m\n");
}

TEST_F(InstLogTest, AFolderThatCannotBeCreatedKeepsTheLinesPending) {
    WriteFile(dir_ / "file", "");
    VOpenInstallLog((dir_ / "file").c_str(), "install.log");  // a file stands in the way
    WLogMessage("kept", kLogSystem);
    // The failed opening left the log closed, so this second one is not turned away as already
    // open.
    Open();
    WLogMessage("next", kLogSystem);
    EXPECT_NE(InstallLog().find(" SYSTEM kept\n"), std::string::npos);
}

TEST_F(InstLogTest, FormattingFormsLogWholeMessagesOnlyWhenOn) {
    Open();
    // Longer than the usual fixed buffers, so a cut message would show in the last comparison.
    const std::string big(5000, 'x');
    EXPECT_EQ(WLogFmtS("long: %s", big.c_str(), kLogInfo), 0);  // INFO is off at WARNING
    VLogFmtSSD("%s-%s-%d", "a", "b", 7, kLogAlert);
    VLogFmtDDDWide("%d.%d.%d", 3, 2, 0, kLogSystem);
    VLogFmtSF("%s %.1f", "f", 2.5f, kLogSystem);
    WLogFmtS(nullptr, "x", kLogSystem);
    VLogSetThreshold(kLogDebug);
    WLogFmtS("long: %s", big.c_str(), kLogInfo);
    std::istringstream lines(InstallLog());
    std::string line;
    std::vector<std::string> got;
    while (std::getline(lines, line))
        got.push_back(line.substr(kTime.size() + 1));
    // Of the six form calls, the INFO one made before the threshold was raised and the one with a
    // null format leave no line.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "ALERT    a-b-7");
    EXPECT_EQ(got[1], "SYSTEM 3.2.0");
    EXPECT_EQ(got[2], "SYSTEM f 2.5");
    EXPECT_EQ(got[3], "INFO     long: " + big);
}

TEST_F(InstLogTest, ScriptOutputIsCopiedLineByLineAndDeleted) {
    Open();
    const std::string long_line(1500, 'y');
    WriteFile(dir_ / "script.out", "first\r\n" + long_line + "\nlast without end");
    VLogScriptOutput(dir_.path().c_str(), "script.out", kLogWarning);
    // The carriage return is copied as it stands. The 1500 characters are split into 1023 and 477,
    // and both parts get the prefix.
    EXPECT_EQ(InstallLog(), "[ - script logout - ]\nscript ==> first\r\nscript ==> " + long_line.substr(0, 1023) +
                                "\nscript ==> " + long_line.substr(1023) + "\nscript ==> last without end\n");
    EXPECT_EQ(PrintLog(), InstallLog());
    EXPECT_FALSE(std::ifstream(dir_ / "script.out").good());
}

TEST_F(InstLogTest, ScriptOutputAboveTheThresholdStaysInPlace) {
    VLogSetThreshold(kLogCritical);
    Open();
    WriteFile(dir_ / "script.out", "ok\n");
    // DEBUG (8) lies above CRITICAL (4), so the call returns before it reads or deletes anything.
    VLogScriptOutput(dir_.path().c_str(), "script.out", kLogDebug);
    EXPECT_EQ(InstallLog(), "");
    EXPECT_EQ(ReadFile(dir_ / "script.out"), "ok\n");
    VLogScriptOutput(dir_.path().c_str(), "missing.out", kLogPanic);  // still the header line
    EXPECT_EQ(InstallLog(), "[ - script logout - ]\n");
}

TEST_F(InstLogTest, ScriptOutputThatCannotBeReadIsNamedAndKept) {
    Open();
    // A folder opens and then fails its read (EISDIR): a read error, not an empty output.
    ASSERT_EQ(mkdir((dir_ / "script.out").c_str(), 0755), 0);
    VLogScriptOutput(dir_.path().c_str(), "script.out", kLogWarning);
    // The message joins folder and name with a slash, although the file is opened under a path
    // joined with a backslash.
    EXPECT_EQ(InstallLog(), "[ - script logout - ]\nscript ==> (" + dir_.path() +
                                "/script.out could not be read: " + std::strerror(EISDIR) + ")\n");
    // The entry must still exist: the error branch returns before the removal.
    struct stat st;
    EXPECT_EQ(stat((dir_ / "script.out").c_str(), &st), 0);
}

TEST_F(InstLogTest, ConcurrentWritersNeverMixInsideALine) {
    Open();
    const int kPerThread = 400;
    // kPerThread needs no capture, being a const int with a constant initializer whose value alone
    // is used.
    auto writer = [](char c) {
        const std::string text(300, c);
        for (int i = 0; i < kPerThread; ++i)
            WLogMessage(text.c_str(), kLogWarning);
    };
    std::thread a(writer, 'a'), b(writer, 'b');
    a.join();
    b.join();
    std::istringstream lines(InstallLog());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        // The message is the last 300 characters of the line. Each thread writes a single letter,
        // so any second letter would reveal a mixed line.
        const std::string text = line.substr(line.size() - 300);
        EXPECT_EQ(text.find_first_not_of(text[0]), std::string::npos);
    }
    EXPECT_EQ(count, 2 * kPerThread);
    // Each entry is "(WARNING ) " with 11 characters, the 300 of the text and a line end: 312
    // times 800 messages.
    EXPECT_EQ(LogErrorBufferText().size(), size_t(2 * kPerThread) * (11 + 300 + 1));
}

}  // namespace
