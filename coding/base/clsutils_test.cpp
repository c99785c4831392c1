// Tests of the local ECU directory functions against the simulated runtime.
#include "coding/base/clsutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "common/test_util.h"
#include "runtime/simtest.h"

namespace {

// These tests drive the local ECU directory functions through real files: each writes its own
// "morvane.ini" into the simulated vehicle's bin directory and lets the simulated runtime answer.
// The first test covers only the ini parser, the next three the whole copy from runtime directory
// to local directory, and the last CopyBinaryFile alone. Besides return values they check file
// contents and the runtime's call log, which shows whether the runtime was started, asked and
// ended.
class ClsUtilsTest : public ::testing::Test {
  protected:
    void WriteIni(const std::string& text) { car_.Write(car_.bin() + "/morvane.ini", text); }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(ClsUtilsTest, ReadsTheKeyOfTheSection) {
    struct Case {
        const char* ini;
        int found;
        const char* value;
    } cases[] = {
        {"[Configuration]\nEcuPath=C:\\ecu\n", 1, "C:\\ecu"},
        {"[Configuration]\r\n  EcuPath =  \t..\\ecu local \t ; comment = x\r\n", 1, "..\\ecu local"},
        {"EcuPath=before\n[Configuration]\nEcuPath=after\n", 1, "after"},    // a key before the section line
        {"[Configuration]\n;EcuPath=commented\nEcuPath=real\n", 1, "real"},  // a commented-out line
        {"[Configuration]\nEcuPath\nEcuPath=second\n", 1, "second"},         // a key line without '='
        {"[Configuration]\n[Other]\nEcuPath=other\n", 1, "other"},           // a section is not ended
        {"[Configuration]\nEcuPath=\n", 1, ""},
        {"[Other]\nEcuPath=x\n", 0, ""},
        {"[Configuration]\nIfhPath=x\n", 0, ""},
        {"", 0, ""},
    };
    // In the second row the cut at ';' comes first, so the "= x" behind it is lost, and trimming
    // leaves the inner blank of "..\ecu local" in place.
    for (const auto& c : cases) {
        WriteIni(c.ini);
        std::string value;
        EXPECT_EQ(ReadLocalMorvaneIni("EcuPath", "Configuration", &value), c.found) << c.ini;
        if (c.found) {
            EXPECT_EQ(value, c.value) << c.ini;
        }
    }
    // A missing file has to answer 0, not the -1 of a read error.
    unlink((car_.bin() + "/morvane.ini").c_str());
    std::string value;
    EXPECT_EQ(ReadLocalMorvaneIni("EcuPath", "Configuration", &value), 0);
}

TEST_F(ClsUtilsTest, CopiesTheInterfaceDescriptionsIntoTheLocalDirectory) {
    car_.Describe("tmode.prg", "job SENDE_TELEGRAMM\n  busy 1\n");
    // The explicit length is 8 characters of "# bytes " plus 0x01, 0xFF and the newline, 11 in
    // all; the two odd bytes would expose a copy that alters non-text data.
    car_.Describe("tamsel.prg", std::string("# bytes \x01\xFF\n", 11));
    car_.Describe("other.prg", "job J\n");
    mkdir((car_.bin() + "/localecu").c_str(), 0777);
    WriteIni("[Configuration]\nEcuPath=.\\LocalEcu\n");  // Windows-style, another case

    EXPECT_EQ(CopyClsSpecEcuFiles(), 1);
    EXPECT_EQ(testutil::ReadFile(car_.bin() + "/localecu/tmode.prg"), "job SENDE_TELEGRAMM\n  busy 1\n");
    EXPECT_EQ(testutil::ReadFile(car_.bin() + "/localecu/tamsel.prg"), std::string("# bytes \x01\xFF\n", 11));
    // Only the two named descriptions may arrive, although other.prg lies in the same source
    // directory.
    EXPECT_FALSE(testutil::ReadFile(car_.bin() + "/localecu/other.prg").size());
    std::string log = car_.CallLog();
    EXPECT_NE(log.find("__apiGetConfig(\"EcuPath\") -> 1"), std::string::npos) << log;
    EXPECT_NE(log.find("__apiEnd()"), std::string::npos) << log;
}

TEST_F(ClsUtilsTest, CopyIsSkippedWithoutALocalEcuPathAndToleratesMissingFiles) {
    EXPECT_EQ(CopyClsSpecEcuFiles(), 1);
    EXPECT_EQ(car_.CallLog(), "");  // the runtime was not even started

    WriteIni("[Configuration]\nEcuPath=" + car_.bin() + "\n");
    EXPECT_EQ(CopyClsSpecEcuFiles(), 1);  // neither file exists in the runtime's directory
}

TEST_F(ClsUtilsTest, CopyFailsWhenTheRuntimeDoesNotStart) {
    car_.Write(car_.root() + "/api32.ini", "[Configuration]\nEcuPath=/no/such/dir\n");
    // Without this local path the function would answer 1 before it ever tried the runtime.
    WriteIni("[Configuration]\nEcuPath=" + car_.bin() + "\n");
    EXPECT_EQ(CopyClsSpecEcuFiles(), 0);
}

TEST_F(ClsUtilsTest, FailedCopyLeavesTheDestinationAlone) {
    std::string dest = car_.bin() + "/dest.prg";
    car_.Write(dest, "good");
    EXPECT_EQ(CopyBinaryFile((car_.bin() + "/missing.prg").c_str(), dest.c_str()), 0);
    EXPECT_EQ(testutil::ReadFile(dest), "good");
    EXPECT_EQ(CopyBinaryFile(dest.c_str(), (car_.bin() + "/no/such/dir/x").c_str()), 0);

    // Replacing the same destination shows that the failure above, not an unwritable file, kept
    // "good" in place.
    car_.Write(car_.bin() + "/src.prg", "new content");
    EXPECT_EQ(CopyBinaryFile((car_.bin() + "/src.prg").c_str(), dest.c_str()), 1);
    EXPECT_EQ(testutil::ReadFile(dest), "new content");
}

}  // namespace
