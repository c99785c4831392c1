// Tests of the batch expansion of an assembly-number list into the version
// directory on the data-set fixture installation (testdata/kftree): data mode
// 1 with the list and the assembly tables converted by "zusbau.sho" and the
// data sets in the subdirectory named after the ECU's history table; data mode
// 2 with converted tables, data sets read through their container index and a
// list given as a file or as a member of a group.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/record_test_util.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/moddat2.h"
#include "common/test_util.h"
#include "platform/clock.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The configuration: DME (member 0112) keeps its data sets below "his01\";
// EGS (0240) has no history table; KOMBI (031F) names its data sets by
// hardware number and index (its table carries INDEX).
const char kConf[] =
    "$VER;KFCONF0A.DA2\r\n"
    "ME;01;12;01;DME;dme.cab;dme.prg;RB32D2;his01.dat;zb01.dat;D;dme;-\r\n"
    "ME;02;40;01;EGS;egs.cab;egs.prg;RB16K2;-;zb02.dat;P;egs;-\r\n"
    "ME;03;1F;01;KOMBI;kombi.cab;kombi.prg;1;hiskombi.dat;zb03.dat;K;kombi;-\r\n";

// DME's assembly numbers: a program set, a data set in reference form, a
// number whose data set is missing.
const char kZb01[] =
    "$VER;KFCONF0A.DA2\r\n"
    "1000001;2000001;1234567;1234567PA;AM01;1;1\r\n"
    "1000002;2000002;1234567;1111111DA;AM02;1;1\r\n"
    "1000003;2000003;1234567;9999999PA;AM03;1;1\r\n";
const char kZb02[] = "$VER;KFCONF0A.DA2\r\n3000001;4000001;2345678;3333333PA;AM04;1;1\r\n";

// A data set in reference form whose AIF position lies at 0x10200, in text
// form without its check values.
const Lines kAifDataSet = {
    "$REFERENZ A1B2C3x4y5z6QR ",
    ":020000040001",
    ":020000020000",
    ":0401000011223344",
    ":00010410",
    ":020000040001",
    ":020000020000",
    ":00020010",
    ":00000001",
};

// An assembly-number list in the text form of "zusbau.sho".
std::string List(const Lines& numbers) {
    std::string text = "$VER;KFCONF0A.DA2\r\n";
    for (const std::string& n : numbers)
        text += n + ";0000000;0000000;XXXXXXXXX;-;0;0\r\n";
    return text;
}

// The wall time of the tests and the start line it gives.
const std::time_t kNow = 1765700000;
std::string StartLine() {
    std::tm t{};
    const std::time_t now = kNow;
    localtime_r(&now, &t);
    char line[64];
    std::snprintf(line, sizeof line, "\n\n\n### START %02d.%02d.%02d at %02d:%02d ###\n", t.tm_mday,
                  t.tm_mon + 1, t.tm_year % 100, t.tm_hour, t.tm_min);
    return line;
}

// The fixture installation with the configuration and tables above, in a
// temporary root set as the search path; bin/ is the working directory, the
// version directory work/ver exists, data mode 1.
class BatchTest : public ::testing::Test {
  protected:
    BatchTest() {
        const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
        EXPECT_EQ(std::system(("cp -r '" + from + "' '" + tmp_.path() + "'").c_str()), 0);
        for (const char* d :
             {"work", "work/ver", "bin", "data/konv.tmp", "data/konv", "data/his01", "data/zbliste"})
            mkdir((tmp_ / d).c_str(), 0755);
        fs::copy_file(std::string(TREL_TESTDATA) + "/format/zusbau.sho", tmp_ / "format/zusbau.sho");
        testutil::WriteFile(tmp_ / "data/gdaten/KFCONF0A.DA2", kConf);
        testutil::WriteFile(tmp_ / "data/gdaten/zb01.dat", kZb01);
        testutil::WriteFile(tmp_ / "data/gdaten/zb02.dat", kZb02);
        const std::string develop = tmp_ / "data/develop/";
        fs::copy_file(develop + "X1234567.0PA", tmp_ / "data/his01/D1234567.0PA");
        testutil::WriteFile(tmp_ / "data/his01/D1111111.0DA", dstest::WithLineChecks(kAifDataSet));
    }
    void SetUp() override {
        CEMSetLogging(0);
        null_ = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null_, null_);
        ASSERT_EQ(coapiSetSearchPath(tmp_.path().c_str(), 1, 0), 0);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(tmp_ / "bin");
        datSetDirectFileMode(0);
        ASSERT_EQ(coapiKfInit(1), 0) << testing::PrintToString(dstest::ErrorLines());
        CEMResetErrorList(0);
    }
    void TearDown() override {
        coapiKfEnd();
        datSetDirectFileMode(1);
        atbSetConsoleStreams(nullptr, nullptr);
        if (null_) std::fclose(null_);
    }

    std::string operator/(const std::string& name) const { return tmp_ / name; }
    // The history-table path of DME as the configuration row gives it.
    std::string DmeHistory(const char* konv = "konv.tmp") const {
        return tmp_.path() + "\\data\\" + konv + "\\his01.dat";
    }
    std::string Log() const { return testutil::ReadFile(tmp_ / "work/ver/ver.log"); }
    std::vector<std::string> VerDir() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_ / "work/ver"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The expansion of one data set as the batch makes it: converted alone,
    // expanded in batch mode at the batch's AIF address.
    std::string ExpandAlone(const char* subdir, const std::string& name, std::string group = "-") {
        std::string file = name;
        EXPECT_EQ(MakeBinFromDsFile(subdir, &group, &file), 0);
        datSetAifAddress(0x00FF, 0xFFFF);
        datSetBatchMode(1);
        int16_t rc = datDekompOpen(file.c_str(), group.c_str());
        if (rc == 0) rc = datDekompDS(1);
        datDekompClose();
        datSetBatchMode(0);
        EXPECT_EQ(rc, 0) << testing::PrintToString(dstest::ErrorLines());
        return testutil::ReadFile(tmp_ / "bin/KFSGLAY.DAT");
    }

    platform::TestClock clock_{kNow};
    platform::ScopedClock scoped_clock_{&clock_};
    testutil::TempDir tmp_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
    FILE* null_ = nullptr;
};

TEST_F(BatchTest, EveryNumberOfTheListIsExpandedIntoTheVersionDirectory) {
    testutil::WriteFile(*this / "data/zbliste/zbliste.dat", List({"1000001", "1000002"}));
    ASSERT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(VerDir(), (Lines{"D1111111.0DA", "D1234567.0PA", "ver.log"}));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    const std::string line = "zbliste.dat\t-\t" + DmeHistory() + "\n";
    EXPECT_EQ(Log(), StartLine() + line + line + "### DONE ###\n");
    // The list was converted from the subdirectory named like it; the
    // expansion file was moved, and the batch mode is off again.
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp/zbliste.dat"));
    EXPECT_FALSE(fs::exists(*this / "bin/KFSGLAY.DAT"));
    EXPECT_NE(datGetBatchModeName(), "VERPLATZMODE");

    // Each file holds what converting and expanding its data set alone gives.
    const std::string program = testutil::ReadFile(*this / "work/ver/D1234567.0PA");
    const std::string reference = testutil::ReadFile(*this / "work/ver/D1111111.0DA");
    EXPECT_FALSE(program.empty());
    EXPECT_NE(program, reference);
    EXPECT_EQ(program, ExpandAlone("his01\\", "D1234567.0PA"));
    EXPECT_EQ(reference, ExpandAlone("his01\\", "D1111111.0DA"));
    // The AIF lies right behind the data, at the running address 0x0200.
    const std::vector<dstest::Record> records = dstest::Records(*this / "work/ver/D1111111.0DA");
    EXPECT_NE(std::find(records.begin(), records.end(), dstest::Record{0x501, "00000210"}), records.end())
        << testing::PrintToString(records);
    // Without the batch mode the AIF position does not fit the batch's AIF address.
    datSetAifAddress(0x00FF, 0xFFFF);
    std::string group = "-", file = "D1111111.0DA";
    ASSERT_EQ(MakeBinFromDsFile("his01\\", &group, &file), 0);
    int16_t rc = datDekompOpen(file.c_str(), group.c_str());
    if (rc == 0) rc = datDekompDS(1);
    datDekompClose();
    EXPECT_NE(rc, 0);

    // A second run appends to the log and replaces the files.
    CEMResetErrorList(0);
    testutil::WriteFile(*this / "work/ver/D1234567.0PA", "old");
    ASSERT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), 0);
    EXPECT_EQ(testutil::ReadFile(*this / "work/ver/D1234567.0PA"), program);
    EXPECT_EQ(Log(),
              StartLine() + line + line + "### DONE ###\n" + StartLine() + line + line + "### DONE ###\n");
}

// A list whose number fails ends the run there: its code and step, the
// numbers before it expanded, the log closed with the code and the history
// path known at that point.
TEST_F(BatchTest, TheFirstFailingNumberEndsTheList) {
    struct Case {
        const char* number;
        int code;
        const char* entry;    // the batch's own error entry
        const char* history;  // the history path's name in konv.tmp, or "" for none
    } cases[] = {
        {"1000003", 1040, "1040 COAPIKF coapiKfMakeAllBinFiles 13", "his01.dat"},  // no data set
        {"9999999", 3000, "3000 COAPIKF coapiKfMakeAllBinFiles 6", ""},            // in no table
        {"3000001", 1000, "1000 COAPIKF coapiKfMakeAllBinFiles 8", "-"},           // no history table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        fs::remove(*this / "work/ver/ver.log");
        fs::remove(*this / "work/ver/D1234567.0PA");
        fs::remove(*this / "data/konv.tmp/zbliste.dat");
        CEMResetErrorList(0);
        testutil::WriteFile(*this / "data/zbliste/zbliste.dat", List({"1000001", c.number, "1000002"}));
        EXPECT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), c.code);
        const Lines errors = dstest::ErrorLines();
        EXPECT_NE(std::find(errors.begin(), errors.end(), c.entry), errors.end())
            << testing::PrintToString(errors);
        EXPECT_EQ(VerDir(), (Lines{"D1234567.0PA", "ver.log"}));
        const std::string history = *c.history ? tmp_.path() + "\\data\\konv.tmp\\" + c.history : "";
        EXPECT_EQ(Log(), StartLine() + "zbliste.dat\t-\t" + DmeHistory() + "\n### ABORTED: Error <" +
                             std::to_string(c.code) + "> in <" + history + ">###\n");
        EXPECT_NE(datGetBatchModeName(), "VERPLATZMODE");
    }
}

TEST_F(BatchTest, AFailedExpansionKeepsTheFileOfTheRunBefore) {
    testutil::WriteFile(*this / "data/zbliste/zbliste.dat", List({"1000001"}));
    ASSERT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), 0);
    const std::string good = testutil::ReadFile(*this / "work/ver/D1234567.0PA");
    // The data set now converts but does not expand (its block count is wrong).
    fs::copy_file(*this / "data/develop/ZWEI.0PA", *this / "data/his01/D1234567.0PA",
                  fs::copy_options::overwrite_existing);
    EXPECT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), 1000);
    EXPECT_NE(std::find(dstest::ErrorLines().begin(), dstest::ErrorLines().end(),
                        "1000 COAPIKF coapiKfMakeAllBinFiles 15"),
              dstest::ErrorLines().end())
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(testutil::ReadFile(*this / "work/ver/D1234567.0PA"), good);
    EXPECT_FALSE(fs::exists(*this / "bin/KFSGLAY.DAT"));
    // The binary copy stays for a look at it.
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp/D1234567.0PA"));
    EXPECT_NE(Log().find("### ABORTED: Error <1000> in <" + DmeHistory() + ">###\n"), std::string::npos);
}

TEST_F(BatchTest, AListOrLogThatCannotBeHadEndsBeforeAnyExpansion) {
    // No source of the list.
    EXPECT_EQ(coapiKfMakeAllBinFiles("fehlt.dat", "-", 1), 1020);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1020 COAPIKF coapiKfMakeAllBinFiles 1"});
    // Another data mode.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 3), 1003);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1003 COAPIKF coapiKfMakeAllBinFiles 1"});
    // A list that is no record file.
    CEMResetErrorList(0);
    testutil::WriteFile(*this / "data/konv.tmp/kaputt.dat", "no records");
    EXPECT_EQ(coapiKfMakeAllBinFiles("kaputt.dat", "-", 1), 1040);
    EXPECT_EQ(dstest::ErrorLines().back(), "1040 COAPIKF coapiKfMakeAllBinFiles 2");
    EXPECT_EQ(VerDir(), Lines{});
    // No version directory for the log: 1040 without an entry, nothing expanded.
    CEMResetErrorList(0);
    fs::remove_all(*this / "work/ver");
    testutil::WriteFile(*this / "data/zbliste/zbliste.dat", List({"1000001"}));
    EXPECT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 1), 1040);
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_FALSE(fs::exists(*this / "bin/KFSGLAY.DAT"));
    EXPECT_NE(datGetBatchModeName(), "VERPLATZMODE");
}

// Data mode 2: the tables converted in mode 1 lie ready in data/konv; KOMBI's
// data sets are members of the container index "KOMBIP.DIR" there, named by
// hardware number and index.
class BatchModeTwoTest : public BatchTest {
  protected:
    void SetUp() override {
        BatchTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(checkAndKonvertFile("zusbau.sho", "zb01.dat"), 0);
        for (const auto& e : fs::directory_iterator(*this / "data/konv.tmp"))
            fs::copy_file(e.path(), *this / ("data/konv/" + e.path().filename().string()));
        // KOMBI's table with INDEX; the list as a file and, shorter, as a member of GRP.
        Compile("data/konv/zb03.dat",
                "short\ntype 1 VER S KFNAME\ntype 2 ZB LLLBSSBB ZBNR,TYPNR,HWNR,INDEX,SWNR,AM,PIN,ANZSG\n"
                "record VER \"KFCONF0A.DA2\"\n"
                "record ZB 5000001 6000001 7654321 0x41 \"XXXXXXXXX\" \"AM05\" 1 1\n"
                "record ZB 5000002 6000002 7654321 0x42 \"XXXXXXXXX\" \"AM06\" 1 1\n");
        const std::string list_head =
            "short\ntype 1 VER S KFNAME\ntype 2 ZB L ZBNR\nrecord VER \"KFCONF0A.DA2\"\n";
        Compile("data/konv/zbliste.dat", list_head + "record ZB 5000001\nrecord ZB 5000002\n");
        Member("grp", "ZBLISTE.DAT", Compile("bin/liste.bin", list_head + "record ZB 5000002\n"));
        // The data sets: a header record (the group files' base name; they
        // hold nothing these sets include), then the record form.
        const std::string header = testutil::ReadFile(Compile("bin/head.bin", "raw 0x100 \"kombig\" 00\n"));
        const std::string bin = *this / "bin/set.bin";
        std::string content, index;
        uint32_t at = 4;
        for (const auto& [name, source] :
             {std::pair<const char*, const char*>{"7654321A.0PA", "X1234567.0PA"},
              std::pair<const char*, const char*>{"7654321B.0PA", "REF.0DA"}}) {
            ASSERT_EQ(DsFileToBin((*this / ("data/develop/" + std::string(source))).c_str(), bin.c_str()), 0);
            const std::string set = header + testutil::ReadFile(bin);
            content += "\x02" + set;
            index += rectest::DirEntry(name, "kombip.con", uint16_t(at), uint16_t(set.size()));
            at += uint32_t(set.size()) + 1;
        }
        testutil::WriteFile(*this / "bin/kombip.con", "HEAD" + content);
        testutil::WriteFile(*this / "data/konv/kombip.dir", index);
        coapiKfEnd();
        ASSERT_EQ(coapiKfInit(2), 0) << testing::PrintToString(dstest::ErrorLines());
        CEMResetErrorList(0);
    }
    std::string Compile(const std::string& name, const std::string& text) {
        return rectest::Compile(tmp_, name, text);
    }
    // Puts the file's content as member name into the container bin/<index>.con,
    // listed in data/konv/<index>.dir.
    void Member(const std::string& index, const std::string& name, const std::string& file) {
        const std::string content = testutil::ReadFile(file);
        testutil::WriteFile(*this / ("bin/" + index + ".con"), "HEAD\x02" + content);
        testutil::WriteFile(*this / ("data/konv/" + index + ".dir"),
                            rectest::DirEntry(name, index + ".con", 4, uint16_t(content.size())));
    }
};

TEST_F(BatchModeTwoTest, DataSetsComeFromTheirContainerAndTheListFromAFileOrAGroup) {
    ASSERT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "-", 2), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(VerDir(), (Lines{"7654321A.0PA", "7654321B.0PA", "ver.log"}));
    const std::string konv = tmp_.path() + "\\data\\konv\\";
    const std::string line = "zbliste.dat\t-\t" + konv + "hiskombi.dat\n";
    EXPECT_EQ(Log(), StartLine() + line + line + "### DONE ###\n");
    const std::string a = testutil::ReadFile(*this / "work/ver/7654321A.0PA");
    EXPECT_EQ(a, ExpandAlone("hiskombi\\", "7654321A.0PA", "KOMBIP.DIR"));
    EXPECT_EQ(testutil::ReadFile(*this / "work/ver/7654321B.0PA"),
              ExpandAlone("hiskombi\\", "7654321B.0PA", "KOMBIP.DIR"));
    EXPECT_FALSE(a.empty());

    // The list as a member of the group holds only the second number.
    fs::remove(*this / "work/ver/7654321A.0PA");
    fs::remove(*this / "work/ver/7654321B.0PA");
    ASSERT_EQ(coapiKfMakeAllBinFiles("zbliste.dat", "GRP", 2), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(VerDir(), (Lines{"7654321B.0PA", "ver.log"}));
    EXPECT_NE(Log().find("zbliste.dat\tGRP\t" + konv + "hiskombi.dat\n### DONE ###\n"), std::string::npos);
    // A group without that member.
    EXPECT_EQ(coapiKfMakeAllBinFiles("andere.dat", "GRP", 2), 1040);
    EXPECT_EQ(dstest::ErrorLines().back(), "1040 COAPIKF coapiKfMakeAllBinFiles 2");
}

}  // namespace
