// Tests of the assembly-number update and the BSU questions on the fixture
// series' families ZBA to ZBE (their history, assembly-number and
// hardware-history tables and historie.bsu; see the series README).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coding/dataset/kfseries_test_util.h"

namespace {

using kfseries::KfSeriesTest;

class KfZbUpdateTest : public KfSeriesTest {
  protected:
    void SetUp() override {
        KfSeriesTest::SetUp();
        setBsuActive(1);
    }
    void RemoveBsuTable() const { std::filesystem::remove(env_ / "data/konv/historie.bsu"); }
    // The hardware-history path of member's family.
    static std::string HwhPath(const char* member) {
        std::vector<uint32_t> olds, news;
        std::string path;
        EXPECT_EQ(PrepeareSGFam(member, &olds, &news, &path), 0) << member;
        return path;
    }
};

TEST_F(KfZbUpdateTest, TheNewestNumberTheFittedEcuCanTakeIsFound) {
    struct Case {
        const char* member;
        const char* zb;
        const char* hw;
        const char* zb_out;
        const char* member_out;
    };
    const Case cases[] = {
        // 100 -> 200 -> 300: only 200 runs on hardware of the fitted group.
        {"0C80", "100", "5000001", "200", "0C80"},
        // No candidate fits: the number stays.
        {"0C80", "100", "5000007", "100", "0C80"},
        // 110 -> 310 does not fit; ZBB (at the given member's address 80, not
        // its first member 0D90) goes on 310 -> 400, reached by a BSU.
        {"0C80", "110", "5000001", "400", "0D80"},
        // 500 -> 600 -> 500: the chain stops where it began.
        {"0C80", "500", "5000001", "600", "0C80"},
        // ZBC 700 -> 800 (a BSU, its hardware-history table missing), ZBD 800
        // -> 700, back into ZBC at 700: the family walk stops there.
        {"0E80", "700", "7000001", "800", "0F80"},
    };
    for (const Case& c : cases) {
        std::string zb = "x", member = "x";
        EXPECT_EQ(coapiKfGetZusBauUpdateD2(c.member, c.zb, c.hw, &zb, &member), 0) << c.zb;
        EXPECT_EQ(zb, c.zb_out) << c.member << " " << c.zb << " " << c.hw;
        EXPECT_EQ(member, c.member_out) << c.member << " " << c.zb << " " << c.hw;
    }
    std::string zb = "x", member = "x";
    EXPECT_EQ(coapiKfGetZusBauUpdateD2("0799", "100", "5000001", &zb, &member), 1000);
    EXPECT_EQ(Errors().back(), "1000 COAPIKF coapiKfReadKfConfTabD2 2");
    EXPECT_EQ(zb, "");
    EXPECT_EQ(member, "");
}

TEST_F(KfZbUpdateTest, TheFamilyHistoryIsReadInFileOrder) {
    std::vector<uint32_t> olds{1}, news{1};
    std::string path;
    ASSERT_EQ(PrepeareSGFam("0C80", &olds, &news, &path), 0);
    EXPECT_EQ(olds, (std::vector<uint32_t>{100, 200, 110, 500, 600}));
    EXPECT_EQ(news, (std::vector<uint32_t>{200, 300, 310, 600, 500}));
    EXPECT_TRUE(path.ends_with("hwhza.dat")) << path;
    // EGS has no history table ("-"): 1020 without an entry.
    CEMResetErrorList(0);
    EXPECT_EQ(PrepeareSGFam("0240", &olds, &news, &path), 1020);
    EXPECT_TRUE(olds.empty());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KfZbUpdateTest, ACandidateFitsThroughItsHardwareOrABsu) {
    struct Case {
        const char* fitted;
        uint32_t hw;
        const char* family;
        uint32_t candidate;
        int fits;
    };
    const Case cases[] = {
        {"0C80", 5000001, "0C80", 110, 1},  // the same hardware
        {"0C80", 5000001, "0C80", 200, 1},  // one hardware-history record
        {"0C80", 5000001, "0C80", 310, 0},  // only the fitted hardware in the record, no BSU
        {"0C80", 5000001, "0C80", 999, 0},  // not in the assembly-number table
        {"0C80", 5000001, "0D80", 400, 1},  // another family through a BSU
        {"0C80", 5000004, "0D80", 400, 0},  // no BSU from that hardware
        // ZBC's hardware-history table is missing: it holds neither number, and
        // the BSU table decides.
        {"0E80", 7000001, "0E80", 800, 1},
        {"0E80", 7000003, "0E80", 800, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckZbCandidate(c.fitted, c.hw, c.family, c.candidate, HwhPath(c.family)), c.fits)
            << c.fitted << " " << c.hw << " " << c.family << " " << c.candidate;
    }
}

TEST_F(KfZbUpdateTest, ASuccessorFamilyIsTheFirstWhoseHistoryHoldsTheNumber) {
    struct Case {
        const char* member;
        uint32_t number;
        const char* successor;
    };
    const Case cases[] = {
        // ZBX has no member and ZBE none at address 80: both are passed over
        // (ZBE's history would hold 310, ZBA's own 110).
        {"0C80", 310, "0D80"}, {"0C80", 110, ""},
        {"0C80", 300, ""},     {"0D80", 400, ""},  // ZBB leads nowhere
        {"0E80", 800, "0F80"}, {"0f80", 700, "0E80"},
    };
    for (const Case& c : cases) {
        std::string successor = "x";
        EXPECT_EQ(DoesSuccessorSgFamExist(c.member, c.number, &successor), 0) << c.member << c.number;
        EXPECT_EQ(successor, c.successor) << c.member << " " << c.number;
    }
    RemoveBsuTable();
    std::string successor = "x";
    EXPECT_EQ(DoesSuccessorSgFamExist("0C80", 310, &successor), 0);
    EXPECT_EQ(successor, "");
}

TEST_F(KfZbUpdateTest, ABsuIsFoundThroughTheCodesOfEitherState) {
    struct Case {
        const char *zzz, *ppp, *member, *hw;
        int code;
        const char *sgbez_ist, *naab;
        int wdp;
    };
    const Case cases[] = {
        // Blanks around the table's texts do not count.
        {"A01", "P01", "0D80", "6000004", 0, "ZBA", "NA1", 1},
        {"B01", "P02", "0D80", "6000004", 1191, "ZBA", "NA1", 1},
        {"C01", "P01", "0D80", "6000004", 1190, "", "", 7},
        {"a01", "P01", "0D80", "6000004", 1190, "", "", 7},     // codes compare with case
        {"A01", "P01", "0D80", "6000005", 1190, "", "", 7},     // not the target hardware
        {"D01", "P01", "0E80", "7000001", 0, "ZBD", "NA3", 0},  // "n"
        {"C01", "P01", "0F80", "8000009", 0, "ZBC", "NA2", 0},  // "N"
        {"C01", "P01", "0E80", "7000002", 0, "ZBC", "NA4", 1},  // "j"
    };
    for (const Case& c : cases) {
        std::string sgbez = "x", naab = "x";
        int wdp = 7;
        EXPECT_EQ(coapiKfCheckBsuPossibleD2(c.zzz, c.ppp, c.member, c.hw, &sgbez, &naab, &wdp), c.code)
            << c.zzz << c.ppp << " " << c.member;
        EXPECT_EQ(sgbez, c.sgbez_ist) << c.zzz << c.ppp << " " << c.member;
        EXPECT_EQ(naab, c.naab) << c.zzz << c.ppp << " " << c.member;
        EXPECT_EQ(wdp, c.wdp) << c.zzz << c.ppp << " " << c.member;
    }
    // With BSU switched off ([Setup] BsuActive) a BSU through the actual codes is refused.
    const std::string ini = testutil::ReadFile(env_ / "cfgdat/coapi.ini");
    testutil::WriteFile(env_ / "cfgdat/coapi.ini", ini + "\r\n[Setup]\r\nBsuActive=OFF\r\n");
    coapiKfEnd();
    ASSERT_EQ(coapiKfInit(2), 0);
    CEMResetErrorList(0);
    std::string sgbez, naab;
    int wdp = 7;
    EXPECT_EQ(coapiKfCheckBsuPossibleD2("A01", "P01", "0D80", "6000004", &sgbez, &naab, &wdp), 1192);
    EXPECT_EQ(naab, "NA1");
    EXPECT_EQ(coapiKfCheckBsuPossibleD2("B01", "P02", "0D80", "6000004", &sgbez, &naab, &wdp), 1191);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(KfZbUpdateTest, ABsuLeadsFromTheFittedGroupToTheTargetGroup) {
    struct Case {
        const char *fitted, *fitted_hw, *target, *target_hw;
        int code;
    };
    const Case cases[] = {
        {"0C80", "5000001", "0D80", "6000004", 0},  // 5000002 through ZBA's group
        {"0C80", "5000002", "0D80", "6000004", 0},
        {"0C80", "5000004", "0D80", "6000004", 1190},  // alone in its record
        {"0D80", "6000004", "0C80", "5000002", 1190},  // no way back
        // ZBC has no hardware-history table: exactly HWNR_IST counts.
        {"0E80", "7000001", "0E80", "7000002", 0},
        {"0E80", "7000002", "0E80", "7000002", 1190},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coapiKfCheckBsuPossibleForZbUpdateD2(c.fitted, c.fitted_hw, c.target, c.target_hw), c.code)
            << c.fitted << " " << c.fitted_hw << " " << c.target << " " << c.target_hw;
    }
    EXPECT_TRUE(Errors().empty());
}

// Each table a call reads to its end (or to its last record), filled past two
// of stdio's blocks: a read that fails part way gives 1022, never the records
// read so far, no successor, a hardware group of the number alone or no fit.
// A failed first read is the table not opening.
TEST_F(KfZbUpdateTest, ATableWhoseReadFailsPartWayGives1022) {
    std::string his = "short\ntype 1 HIS LLBS ZBALT,ZBNEU,FREI,SGNR\n";
    std::string hisza = his + "record HIS 100 200 1 \"0C\"\nrecord HIS 200 300 1 \"0C\"\n";
    std::string hiszb = his + "record HIS 310 400 1 \"0D\"\n";
    // The hardware-history records the questions look for stay last.
    std::string hwhza = "short\ntype 1 HWH LBB(LBB) HWHNR1,IX1,FG1,HWHNR2,IX2,FG2\n";
    for (int i = 0; i < 1500; ++i) {
        const std::string filler = std::to_string(9000000 + i) + " " + std::to_string(9500000 + i);
        hisza += "record HIS " + filler + " 1 \"0C\"\n";
        hiszb += "record HIS " + filler + " 1 \"0D\"\n";
        hwhza += "record HWH " + std::to_string(5800000 + i) + " 1 0 ()\n";
    }
    hwhza += "record HWH 5000004 1 0 ()\nrecord HWH 5000001 1 0 (5000002 1 0)\n";
    ASSERT_TRUE(Konv("hisza.dat", hisza));
    ASSERT_TRUE(Konv("hiszb.dat", hiszb));
    ASSERT_TRUE(Konv("hwhza.dat", hwhza));
    const std::string hwh = HwhPath("0C80");
    struct Case {
        const char* table;
        std::function<int()> call;
        int clean, opened;
    };
    const Case cases[] = {
        {"hisza.dat",
         [] {
             std::vector<uint32_t> olds, news;
             std::string path;
             return PrepeareSGFam("0C80", &olds, &news, &path);
         },
         0, 1020},
        // ZBB's history is read for a number it lacks.
        {"hiszb.dat",
         [] {
             std::string successor;
             return DoesSuccessorSgFamExist("0C80", 300, &successor);
         },
         0, 1020},
        // The hardware groups: a number in no record, then one in the last.
        {"hwhza.dat",
         [] {
             std::string sgbez, naab;
             int wdp = 0;
             return coapiKfCheckBsuPossibleD2("A01", "P01", "0C80", "5999999", &sgbez, &naab, &wdp);
         },
         1190, 1190},
        {"hwhza.dat", [] { return coapiKfCheckBsuPossibleForZbUpdateD2("0C80", "5000001", "0D80", "6000004"); },
         0, 1190},
        // Both numbers in the last record: a fit; without the table the BSU
        // table decides (none from ZBA to ZBA).
        {"hwhza.dat", [&hwh] { return CheckZbCandidate("0C80", 5000001, "0C80", 200, hwh); }, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testutil::TempDir scratch;
        const auto answers = dstest::AnswersWithEachReadOf(scratch.path(), "data/konv/" + std::string(c.table), c.call);
        dstest::ExpectEachReadFaultReported(answers, c.clean, c.opened, 1022);
    }
}

TEST_F(KfZbUpdateTest, AMissingOrBrokenBsuTableIsToldByItsCodeAlone) {
    ASSERT_TRUE(Konv("historie.bsu",
                     "short\n"
                     "type 1 BSU SSLSSLSS "
                     "SGBEZ_IST,ZZZPPP_IST,HWNR_IST,SGBEZ_SOLL,ZZZPPP_SOLL,HWNR_SOLL,NAAB,WDP_JA_NEIN\n"
                     "type 2 KURZ SS SGBEZ_IST,ZZZPPP_IST\n"
                     "record BSU \"ZBC\" \"C01P01\" 7000001 \"ZBD\" \"D01P01\" 8000009 \"NA2\" \"N\"\n"
                     "record KURZ \"ZBA\" \"A01P01\"\n"));
    std::string sgbez, naab, successor;
    int wdp = 0;
    EXPECT_EQ(coapiKfCheckBsuPossibleD2("A01", "P01", "0D80", "6000004", &sgbez, &naab, &wdp), 1022);
    EXPECT_EQ(coapiKfCheckBsuPossibleForZbUpdateD2("0C80", "5000001", "0D80", "6000004"), 1022);
    EXPECT_EQ(DoesSuccessorSgFamExist("0C80", 310, &successor), 1022);
    RemoveBsuTable();
    EXPECT_EQ(coapiKfCheckBsuPossibleD2("A01", "P01", "0D80", "6000004", &sgbez, &naab, &wdp), 1020);
    EXPECT_EQ(coapiKfCheckBsuPossibleForZbUpdateD2("0C80", "5000001", "0D80", "6000004"), 1020);
    for (const std::string& line : Errors())
        EXPECT_EQ(line.find("COAPIKF"), std::string::npos) << line;
}

}  // namespace
