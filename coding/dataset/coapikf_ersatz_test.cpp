// Tests of the replacement list of the replacement flow on the fixture series
// with its data-set part (data mode 2): DME (0112, two candidates without
// alternatives) and GETRIEBE (0670, a candidate with three alternatives); the
// list computed, walked, matched against a new ECU and a vehicle, removed; the
// printouts compared with the golden files of testdata/print; a missing history
// table in data mode 1 on the data-set fixture installation (testdata/kftree).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <memory>

#include "coding/base/cem.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/kfseries_test_util.h"
#include "common/test_util.h"
#include "faultinject/readfault.h"
#include "platform/clock.h"
#include "platform/filelock.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const char kFgNr[] = "WVLD0000000000089";

// The entries of module COAPIKF as "code module function step" lines.
Lines Ours() {
    Lines out;
    for (const std::string& line : dstest::ErrorLines()) {
        if (line.find(" COAPIKF ") != std::string::npos) out.push_back(line);
    }
    return out;
}

// One answer of the list walk: "status zb hw exchange count".
std::string Step(int first, int16_t mode) {
    std::string zb = "x", hw = "x", exchange = "x";
    uint16_t count = 99;
    const int r = coapiKfGetNewSgListD2(first, mode, "", &zb, &hw, &exchange, &count);
    return std::to_string(r) + " " + zb + " " + hw + " " + exchange + " " + std::to_string(count);
}

class KfErsatzTest : public kfseries::KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        clock_ = std::make_unique<platform::ScopedClock>(&test_clock_);
    }
    void TearDown() override {
        clock_.reset();
        KfSeriesTest::TearDown();
    }
    std::string ListFile() const { return env_ / "work/KFLISTE.DAT"; }
    std::string PrintFile() const { return env_ / "work/~~~print.~~~"; }
    // A golden file of testdata/print with the test clock's local date.
    std::string Golden(const std::string& name) {
        std::string text = testutil::ReadFile(std::string(TREL_TESTDATA) + "/print/" + name);
        const std::time_t now = test_clock_.WallTime();
        std::tm tm{};
        localtime_r(&now, &tm);
        char date[40];
        std::snprintf(date, sizeof date, "%02d.%02d.%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year % 100);
        for (size_t at = text.find("DD.MM.YY"); at != std::string::npos; at = text.find("DD.MM.YY"))
            text.replace(at, 8, date);
        return text;
    }

    platform::TestClock test_clock_{1765700000};
    std::unique_ptr<platform::ScopedClock> clock_;
};

TEST_F(KfErsatzTest, TwoCandidatesAreWalkedAndPrinted) {
    ASSERT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, ""), 0) << testing::PrintToString(Errors());
    ASSERT_TRUE(fs::exists(ListFile()));
    // Newest candidate first; after the last one the walk is exhausted.
    EXPECT_EQ(Step(1, 0), "0 1000002 1234567 7654321 2");
    EXPECT_EQ(Step(0, 0), "0 1000001 1234567 7654321 2");
    EXPECT_EQ(Step(0, 0), "1000    0");
    EXPECT_EQ(Ours(), Lines{"1000 COAPIKF coapiKfGetNewSgListD2 1"});
    EXPECT_EQ(Step(1, 0), "0 1000002 1234567 7654321 2");

    std::string member, fgnr;
    EXPECT_EQ(coapiKfGetSgMemberTempFile(&member, ""), 0);
    EXPECT_EQ(member, "0112");
    EXPECT_EQ(coapiKfGetFgNrTempFile(&fgnr, ""), 0);
    EXPECT_EQ(fgnr, kFgNr);

    CEMResetErrorList(0);
    ASSERT_EQ(coapiKfPrintNewSgList("", "Ersatz", 'A', "7654321"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(testutil::ReadFile(PrintFile()), Golden("newsglist_dme.txt"));
    int exists = 0;
    EXPECT_EQ(coapiKfTestDelPrintFile(1, &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_FALSE(fs::exists(PrintFile()));
    EXPECT_EQ(coapiKfTestDelPrintFile(1, &exists), 0);
    EXPECT_EQ(exists, 0);
}

TEST_F(KfErsatzTest, AlternativesAreWalkedMatchedAndPrinted) {
    ASSERT_EQ(coapiKfGetNewSgD2("8100001", "9000001", "", kFgNr, ""), 0) << testing::PrintToString(Errors());
    // The first candidate's hardware number, then its three alternatives; the
    // walk stays on the candidate.
    EXPECT_EQ(Step(1, 1), "0 9000002 8100002 0000000 4");
    EXPECT_EQ(Step(0, 1), "0 9000002 4100002 4100012 4");
    EXPECT_EQ(Step(0, 1), "0 9000002 7100002 7100012 4");
    EXPECT_EQ(Step(0, 1), "0 9000002 7100003 7100013 4");
    EXPECT_EQ(Step(0, 1), "1000    0");
    EXPECT_EQ(Ours(), Lines{"1000 COAPIKF coapiKfGetNewSgListD2 8"});
    EXPECT_EQ(Step(0, 0), "0 9000002 8100002 0000000 2");
    EXPECT_EQ(Step(0, 1), "0 9000001 8100001 8100011 1");

    // A new ECU's hardware number: a candidate's own, an alternative, none.
    struct Case {
        const char* hw;
        int result;
        const char* zb;
        const char* hw_out;
        int alternative;
    };
    const Case cases[] = {
        {"8100001", 0, "9000001", "8100001", 0},
        {"7100003", 0, "9000002", "8100002", 1},
        {"5555555", 3000, "", "", 0},
    };
    for (const Case& c : cases) {
        std::string zb = "x", hw = "x", member = "x";
        int alternative = -1;
        EXPECT_EQ(coapiKfCheckHwNrTempFileD2(c.hw, "", &zb, &hw, &alternative, &member), c.result) << c.hw;
        EXPECT_EQ(zb, c.zb) << c.hw;
        EXPECT_EQ(hw, c.hw_out) << c.hw;
        EXPECT_EQ(alternative, c.alternative) << c.hw;
        EXPECT_EQ(member, "0670") << c.hw;
    }
    EXPECT_EQ(Ours().back(), "3000 COAPIKF coapiKfCheckHwNrTempFileD2 3");

    CEMResetErrorList(0);
    ASSERT_EQ(coapiKfPrintNewSgList("", "Tausch", 'B', "8100011"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(testutil::ReadFile(PrintFile()), Golden("newsglist_gt.txt"));
    ASSERT_EQ(coapiKfPrintProgramLabel(0, "8100002", "9000002", "Getriebe neu", "Label", 'C'), 0)
        << testing::PrintToString(Errors());
    EXPECT_EQ(testutil::ReadFile(PrintFile()), Golden("label_gt.txt"));
    // The label of a number the tables do not hold.
    EXPECT_EQ(coapiKfPrintProgramLabel(0, "8100002", "9999999", "x", "y", 'C'), 3000);
    EXPECT_EQ(Ours().back(), "3000 COAPIKF coapiKfPrintProgramLabel 2");
}

// A list that cannot be read up to the number (cut inside its last record,
// the candidate 8100001) is no list without the number: 1022, never 3000.
TEST_F(KfErsatzTest, AListCutShortIsNoListWithoutTheNumber) {
    ASSERT_EQ(coapiKfGetNewSgD2("8100001", "9000001", "", kFgNr, ""), 0) << testing::PrintToString(Errors());
    fs::resize_file(ListFile(), fs::file_size(ListFile()) - 3);
    std::string zb, hw, member;
    int alternative = 0;
    EXPECT_EQ(coapiKfCheckHwNrTempFileD2("8100001", "", &zb, &hw, &alternative, &member), 1022);
    EXPECT_EQ(Ours().back(), "1022 COAPIKF coapiKfCheckHwNrTempFileD2 2");
}

TEST_F(KfErsatzTest, TheVehicleOfTheList) {
    struct Case {
        const char* stored;
        const char* given;
        int result;
        const char* kept;
    };
    const Case cases[] = {
        {kFgNr, kFgNr, 0, kFgNr},
        {"0000089", kFgNr, 0, "0000089"},
        {kFgNr, "0000089", 0, kFgNr},
        {kFgNr, "XXXX0000000000088", 1000, kFgNr},
        // Fewer than seven characters on either side never match.
        {kFgNr, "000089", 1000, kFgNr},
        {"89", "89", 1000, "89"},
        // The stored number is cut to its 17 characters: its last seven match.
        {"WVLD0000000000089EXTRA", kFgNr, 0, kFgNr},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", c.stored, ""), 0) << c.stored;
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfCheckFgNrTempFile(c.given, ""), c.result) << c.stored << " " << c.given;
        std::string fgnr;
        EXPECT_EQ(coapiKfGetFgNrTempFile(&fgnr, ""), 0);
        EXPECT_EQ(fgnr, c.kept);
        EXPECT_EQ(Errors(), Lines{});
    }
}

TEST_F(KfErsatzTest, AListWithoutCandidates) {
    // 1000009 is neither in DME's history nor in its assembly table: records 1
    // and 2 are written all the same.
    EXPECT_EQ(coapiKfGetNewSgD2("1234567", "1000009", "", kFgNr, ""), 1000);
    EXPECT_EQ(Ours(), Lines{"1000 COAPIKF coapiKfGetNewSgD2 7"});
    EXPECT_EQ(dstest::Records(ListFile()).size(), 2u);
    std::string fgnr;
    EXPECT_EQ(coapiKfGetFgNrTempFile(&fgnr, ""), 0);
    EXPECT_EQ(fgnr, kFgNr);
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfPrintNewSgList("", "Ersatz", 'A', "7654321"), 1000);
    EXPECT_EQ(Ours(),
              (Lines{"1000 COAPIKF coapiKfGetNewSgListD2 9", "1000 COAPIKF coapiKfPrintNewSgList 5"}));
    EXPECT_TRUE(fs::exists(PrintFile()));
    // Without a list file.
    fs::remove(ListFile());
    CEMResetErrorList(0);
    EXPECT_EQ(Step(1, 0), "1020    0");
    EXPECT_EQ(coapiKfCheckFgNrTempFile(kFgNr, ""), 1020);
    EXPECT_EQ(coapiKfPrintNewSgList("", "Ersatz", 'A', "7654321"), 1020);
    EXPECT_EQ(Ours(),
              (Lines{"1020 COAPIKF coapiKfGetNewSgListD2 2", "1020 COAPIKF coapiKfCheckFgNrTempFile 1",
                     "1020 COAPIKF coapiKfPrintNewSgList 4"}));
    // A hardware number the hardware-number table does not hold.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfGetNewSgD2("9999999", "1000001", "", kFgNr, ""), 1000);
    EXPECT_EQ(Ours(), Lines{"1000 COAPIKF coapiKfReadHwNrTabD2 1"});
}

TEST_F(KfErsatzTest, TheListFileIsTestedAndRemoved) {
    ASSERT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, ""), 0);
    struct Case {
        const char* name;
        int remove;
        int result;
        int exists;
        bool kept;
    };
    const Case cases[] = {
        {"", 2, 0, 1, true},
        {"KFLISTE.DAT", 0, 0, 1, true},
        {"../x", 1, 1003, 0, true},
        {"..\\KFLISTE.DAT", 1, 1003, 0, true},
        {"work/KFLISTE.DAT", 1, 1003, 0, true},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456", 1, 1003, 0, true},
        {"", 1, 0, 1, false},
        {"", 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        int exists = -1;
        EXPECT_EQ(coapiKfTestDelTempFile(c.name, c.remove, &exists), c.result) << c.name;
        EXPECT_EQ(exists, c.exists) << c.name;
        EXPECT_EQ(fs::exists(ListFile()), c.kept) << c.name;
        if (c.result == 1003) {
            EXPECT_EQ(Ours(), Lines{"1003 COAPIKF coapiKfTestDelTempFile 2"}) << c.name;
        }
    }
}

// Two runs of one process id computing the replacement lists of two ECUs at
// once, the first held as it reads its list back: the second is refused while
// the first holds the list, naming it, and writes nothing; the first walks its
// own list. (Before, the second wrote its list over the first's in that moment
// and the first walked the other ECU's candidates.)
TEST_F(KfErsatzTest, TwoRunsOfOneProcessIdNeverWalkTheOthersList) {
    auto first = [] {
        if (coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, "") != 0) return 1;
        return Step(1, 0) == "0 1000002 1234567 7654321 2" ? 0 : 1;
    };
    auto second = [] {
        const int r = coapiKfGetNewSgD2("8100001", "9000001", "", kFgNr, "");
        if (r == 1024) {
            const bool named = dstest::ErrorLines() == Lines{"1024 COAPIKF getTempFile 3"} &&
                               dstest::FirstErrorText(0).ends_with("KFLISTE.DAT");
            return named ? 2 : 3;
        }
        if (r != 0) return 1;
        return Step(1, 1) == "0 9000002 8100002 0000000 4" ? 0 : 1;
    };
    testutil::TempDir scratch;
    const faultsweep::HeldPair pair =
        readfault::RaceAtCallOf(scratch.path(), env_.root(), "openr", "KFLISTE.DAT$", false, first, second);
    ASSERT_TRUE(pair.reached && pair.met);
    EXPECT_EQ(pair.first, 0);
    EXPECT_EQ(pair.second, 2);
    std::string member;
    EXPECT_EQ(coapiKfGetSgMemberTempFile(&member, ""), 0);
    EXPECT_EQ(member, "0112");
}

// While another run of the process id holds the list files, a call that
// would write them (a new list, the removal) is refused and the list stays as
// it was; a test of it alone is answered. Once let go, the list is computed.
TEST_F(KfErsatzTest, ListFilesHeldByAnotherRunAreLeftAsTheyAre) {
    testutil::WriteFile(ListFile(), "other run");
    platform::FileLock other;
    ASSERT_EQ(platform::FileLockTry(ListFile() + ".lock", &other), platform::FileLockResult::kHeld);
    EXPECT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, ""), 1024);
    EXPECT_EQ(Ours(), Lines{"1024 COAPIKF getTempFile 3"});
    int exists = -1;
    EXPECT_EQ(coapiKfTestDelTempFile("", 1, &exists), 1024);
    EXPECT_EQ(coapiKfTestDelTempFile("", 0, &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(testutil::ReadFile(ListFile()), "other run");
    // The print file is the id's too: neither printout nor removal touches it.
    testutil::WriteFile(PrintFile(), "other printout");
    EXPECT_EQ(coapiKfPrintNewSgList("", "Ersatz", 'A', "7654321"), 1024);
    EXPECT_EQ(coapiKfPrintProgramLabel(0, "8100002", "9000002", "x", "y", 'C'), 1024);
    EXPECT_EQ(coapiKfTestDelPrintFile(1, &exists), 1024);
    EXPECT_EQ(testutil::ReadFile(PrintFile()), "other printout");
    platform::FileLockRelease(&other);
    EXPECT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, ""), 0);
    EXPECT_EQ(Step(1, 0), "0 1000002 1234567 7654321 2");
}

// ---------------------------------------------------------------- data mode 1

// The data-set fixture installation converted in data mode 1: DME's history
// table his01.dat has no source.
class KfErsatzModeOneTest : public dstest::KfTreeModeOneFixture {};

TEST_F(KfErsatzModeOneTest, AMissingHistoryTableEndsAtItsConversion) {
    EXPECT_EQ(coapiKfGetNewSgD2("1234567", "1000001", "", kFgNr, ""), 1020);
    EXPECT_EQ(Ours(), Lines{"1020 COAPIKF coapiKfGetNewSgD2 1"});
    EXPECT_FALSE(fs::exists(tmp_ / "work/KFLISTE.DAT"));
}

}  // namespace
