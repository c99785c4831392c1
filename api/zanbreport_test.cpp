// Tests of the coding report, the progress file and the shared text helpers.
#include "api/zanbreport.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "api/zanbconfig.h"
#include "api/zanbrec.h"
#include "api/zanbutil.h"
#include "common/test_util.h"
#include "platform/clock.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;

// Checks the report by comparing the whole text of the file it wrote, and the text and file
// helpers by their return values and the buffers they change. The fixture moves into a temporary
// folder, so that the relative names used here land there, turns the report on with known settings
// and installs a fixed clock in UTC. TakeReport reads and deletes the report, which keeps earlier
// lines out of the next expected text. The ZanbUtil tests run without the fixture.
class ZanbReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Report times are formatted as local time, so the zone is pinned here; tzset makes the C
        // library take up the changed variable.
        setenv("TZ", "UTC", 1);
        tzset();
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        zanbFreeConfiguration(zanbZanSettings());
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "TRUE");
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReportFilename", "report.trc");
    }
    void TearDown() override {
        zanbFreeConfiguration(zanbZanSettings());
        (void)!chdir("/");
    }
    // The report's lines since the last call.
    std::string TakeReport() {
        std::string text = ReadFile(dir_ / "report.trc");
        unlink((dir_ / "report.trc").c_str());
        return text;
    }
    TempDir dir_;
    // Declared before scoped_, which takes its address: members are built in this order and
    // destroyed in reverse, so the clock outlives its user.
    platform::TestClock clock_{1709294521};  // 2024-03-01 12:02:01 UTC
    platform::ScopedClock scoped_{&clock_};
};

TEST_F(ZanbReportTest, KindsAndLetters) {
    ZANBCARDATA car{};
    std::strcpy(car.Br, "E46");
    std::strcpy(car.FgNr, "WBA12345678901234");
    car.Type = ZANB_CARDATA_ZCS;
    std::strcpy(car.Ident.Zcs.Gm, "GM1");
    std::strcpy(car.Ident.Zcs.Sa, "SA2");
    std::strcpy(car.Ident.Zcs.Vn, "VN3");
    EXPECT_EQ(zanbTraceReport(1, "@s", &car, "zanbCodeSg"), 0);
    EXPECT_EQ(TakeReport(), "BR: E46\nFG-Nr.: WBA12345678901234\nZCS:\nGM: GM1\nSA: SA2\nVN: VN3\nFKT: zanbCodeSg\n\n");

    car.Type = ZANB_CARDATA_FA;
    std::strcpy(car.Ident.Fa.FaStream, "#0301*E46/#C#2008&");
    zanbTraceReport(1, "@", &car);
    EXPECT_EQ(TakeReport(), "BR: E46\nFG-Nr.: WBA12345678901234\nFA:\n#0301*E46/#C#2008&\n");

    zanbTraceReport(3, "r", 0);
    EXPECT_EQ(TakeReport(), "STATUS: OK\n\n");
    zanbTraceReport(3, "r", 1043);
    EXPECT_EQ(TakeReport(), "STATUS: FEHLER\nCOAPI-1043:\n");
    // 'e' takes two values, 2000 and "Job failed"; "more" belongs to the 's'.
    zanbTraceReport(3, "es", 2000, "Job failed", "more");
    EXPECT_EQ(TakeReport(), "STATUS: FEHLER\nCOAPI-2000: Job failed\nmore\n");

    const std::time_t start = 1709294521, end = start + 75;
    // The values follow the letters: d &end, s the text, t &start, t &end, r 1, l 0. 75 seconds
    // turn 12:02:01 into 12:03:16, and the nonzero 1 makes the overall status FEHLER.
    zanbTraceReport(2, "dsttrl", &end, "Codierung", &start, &end, 1, 0);
    EXPECT_EQ(TakeReport(), "01.03.2024\nNAEL: Codierung\nSTART: 12:02:01\nENDE: 12:03:16\nGESAMTSTATUS: FEHLER\n" +
                                std::string(60, '-') + "\n");
    zanbTraceReport(4, "is?", 7, "DME");  // 'i' takes a value and writes nothing, '?' takes none
    zanbTraceReport(5, "s", "0A");
    zanbTraceReport(6, "s", "0B");
    EXPECT_EQ(TakeReport(), "DME\nSOLL CI: 0A\nIST CI: 0B\n");
    EXPECT_EQ(zanbTraceReport(2, "", 0), 0);
    EXPECT_EQ(zanbTraceReport(7, "s", "x"), 10600);
}

TEST_F(ZanbReportTest, SwitchedOffOrUnwritable) {
    zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "FALSE");
    EXPECT_EQ(zanbTraceReport(3, "r", 0), 10600);
    EXPECT_EQ(access((dir_ / "report.trc").c_str(), F_OK), -1);
    zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "TRUE");
    zanbSetStringConfiguration(zanbZanSettings(), "TraceReportFilename", "missing/report.trc");
    EXPECT_EQ(zanbTraceReport(3, "r", 0), 0);  // the line is lost
}

TEST_F(ZanbReportTest, ProgressFile) {
    char name[5];
    // Needs the initial name, which is process-wide and not reset by the fixture: a test that sets
    // another name must not run before this one. Five bytes hold "prog" and the terminator.
    EXPECT_EQ(zanbGetProgressFilename(name, sizeof name), 10001);
    EXPECT_STREQ(name, "prog");
    EXPECT_EQ(zanbWriteProgressFile(42, 12.345, 0.5), 0);
    EXPECT_EQ(ReadFile(dir_ / "progress.txt"),
              "Progress=42\nBattery=12.35\nIgnition=0.50\nTime=Fri Mar  1 12:02:01 2024\n");
    EXPECT_EQ(zanbRemoveProgressFile(), 0);
    EXPECT_EQ(zanbRemoveProgressFile(), 10008);
    zanbSetProgressFilename("sub/p.txt");
    mkdir((dir_ / "sub").c_str(), 0755);
    EXPECT_EQ(zanbWriteProgressFile(1, 0, 0), 0);
    char full[64];
    EXPECT_EQ(zanbGetProgressFilename(full, sizeof full), 0);
    EXPECT_STREQ(full, "sub/p.txt");
    zanbSetProgressFilename("nowhere/p.txt");
    EXPECT_EQ(zanbWriteProgressFile(1, 0, 0), 0);  // cannot be written: nothing, 0
}

TEST(ZanbUtil, TextHelpers) {
    // The helpers work in place, so each call starts from the text the call before left, and a
    // string literal could not be passed.
    char text[] = " \t abc def \r\n";
    EXPECT_STREQ(trimLine(text), "abc def");
    EXPECT_STREQ(strToUpper(text), "ABC DEF");
    EXPECT_STREQ(strToLower(text), "abc def");
    EXPECT_STREQ(strToUpperN(text, 2), "ABc def");
    char high[] = "\xA0x\xA0";  // bytes above 127 are never white space
    EXPECT_STREQ(trimLine(high), "\xA0x\xA0");

    // Each single delimiter ends a token, so ";;" yields an empty one. After the last token the
    // cursor gives nullptr, also with no delimiters.
    char list[] = "DME,EGS;;KOMBI";
    char* cursor = list;
    EXPECT_STREQ(nextToken(&cursor, ",;"), "DME");
    EXPECT_STREQ(nextToken(&cursor, ",;"), "EGS");
    EXPECT_STREQ(nextToken(&cursor, ",;"), "");
    EXPECT_STREQ(nextToken(&cursor, ",;"), "KOMBI");
    EXPECT_EQ(nextToken(&cursor, ",;"), nullptr);
    EXPECT_EQ(nextToken(&cursor, ""), nullptr);

    EXPECT_EQ(isAllDigits("0123"), 1);
    EXPECT_EQ(isAllDigits("12a"), 0);
    EXPECT_EQ(isAllDigits(""), 0);
    EXPECT_EQ(isAllDigits(nullptr), 0);
    // 3725 = 1 * 3600 + 2 * 60 + 5; one-digit hours get a leading blank.
    EXPECT_STREQ(formatHours(3725), " 1:02:05 h");

    char* heap = nullptr;
    replaceString(&heap, "one");
    replaceString(&heap, "two");
    EXPECT_STREQ(heap, "two");
    replaceString(&heap, nullptr);
    EXPECT_EQ(heap, nullptr);
}

TEST(ZanbUtil, FilesAndWaiting) {
    TempDir dir;
    testutil::WriteFile(dir / "lines.txt", "first\nsecond line\nlast");
    FILE* f = fopen((dir / "lines.txt").c_str(), "r");
    char buf[8];
    ASSERT_EQ(readTextLine(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "first");
    ASSERT_EQ(readTextLine(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "second ");  // at most size - 1 characters
    // Takes the rest of the cut line, "line", so that the next read starts at "last".
    readTextLine(f, buf, sizeof buf);
    ASSERT_EQ(readTextLine(f, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(readTextLine(f, buf, sizeof buf), 0);
    fclose(f);
    EXPECT_EQ(canAccess((dir / "lines.txt").c_str(), "f"), 1);
    EXPECT_EQ(canAccess((dir / "none").c_str(), "f"), 0);
    // A read or a lookup that fails is neither the end nor a missing file.
    FILE* folder = fopen(dir.path().c_str(), "r");  // its reads fail (EISDIR)
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(readTextLine(folder, buf, sizeof buf), -1);
    fclose(folder);
    // Opens the temporary folder to the unprivileged run, so that the refusal comes from "closed"
    // alone: the lookup then fails for lack of access, not because x is missing.
    chmod(dir.path().c_str(), 0755);
    mkdir((dir / "closed").c_str(), 0700);
    EXPECT_EQ(
        testutil::RunUnprivileged([&] { return std::to_string(canAccess((dir / "closed/x").c_str(), "f")); }),
        "-1");

    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    const int64_t before = clock.NowMicros();
    // The wait goes through the installed clock, which moves by exactly 2.5 * 1000000
    // microseconds.
    waitSeconds(2.5);
    EXPECT_EQ(clock.NowMicros() - before, 2500000);
}

}  // namespace
