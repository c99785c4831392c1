/*
 * Checks which PSW each FSW gets from the coding index, on the fixture's data and on small files
 * the tests compile. SetUp fills the ASW array first, since the order expressions are judged
 * against it. A test may then replace x10cvt.dat through WriteCvt, run a cvt call and read the
 * shared FSW/PSW array through Psws. A failing call returns the reported code minus 4400, so 4459
 * comes back as 59.
 */
#include "coding/cdh/cvt_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/ind_per.h"
#include "coding/cdh/sw_array.h"
#include "coding/cdh/zst_proc.h"

namespace {

// Type numbers matter to raw records: "raw 4 07 00" is an FSW_PSW holding the word 7 and no second
// one. DATEINAME comes last, so a test's own records start right after the file name.
const char kHeader[] =
    "short\n"
    "type 0 DATEINAME S NAME\ntype 1 GRUPPE S NAME\ntype 2 INDIVID S NAME\n"
    "type 3 AUFTRAGSAUSDRUCK A AUFTRAGSAUSDRUCK\ntype 4 FSW_PSW WW FSWINDEX,PSWINDEX\ntype 5 FSW W FSWINDEX\n"
    "record DATEINAME \"X10CVT.DAT\"\n";

// Order expressions over the fixture's ASW bits: 100 set, 101 not.
const char kHolds[] = "record AUFTRAGSAUSDRUCK \"S\\x64\\x00\"\n";
// The doubled backslash leaves the escape to the record compiler; 65 00 is a word with the low
// byte first, thus 101.
const char kFails[] = "record AUFTRAGSAUSDRUCK \"S\\x65\\x00\"\n";

class CvtProcTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::SetUpVehicle(env_));
        ASSERT_EQ(zstGetAswFromZcs(), 0);  // ASW 100, 200, 301, 302
    }
    // The PSW of each FSW in the FSW/PSW array.
    static std::vector<int> Psws(std::vector<int> fsws) {
        std::vector<int> out;
        for (int fsw : fsws) {
            // Reset for each FSW, and the call's result is ignored, so an FSW the call leaves
            // alone shows up as 0.
            uint16_t psw = 0;
            GetParaSwFromArray(uint16_t(fsw), &psw);
            out.push_back(psw);
        }
        return out;
    }
    void WriteCvt(const std::string& records) {
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10cvt.dat", kHeader + records));
    }
};

TEST_F(CvtProcTest, TheFixtureKeyGivesOnePswPerGroup) {
    EXPECT_EQ(cvtGetFswPswFromAsw(0), 0);
    // LICHT 7:5, SPRACHE 8:6 and 11 from the variable lists; individual
    // groups store nothing here.
    EXPECT_EQ(Psws({7, 8, 11, 12, 13}), (std::vector<int>{5, 6, 0xFFFF, 0, 0}));
}

// Against the run with argument 0, FSW 7 goes from 5 to 3 and FSW 8 from 6 to 2.
TEST_F(CvtProcTest, WidenedEveryBlockHoldsAndTheLaterPairWins) {
    EXPECT_EQ(cvtGetFswPswFromAsw(1), 0);
    EXPECT_EQ(Psws({7, 8, 11}), (std::vector<int>{3, 2, 0xFFFF}));
}

TEST_F(CvtProcTest, ANormalGroupNeedsExactlyOneHoldingBlock) {
    WriteCvt(std::string("record GRUPPE \"G\"\n") + kHolds + "record FSW_PSW 7 5\n" + kHolds +
             "record FSW_PSW 7 3\nrecord FSW_PSW 9 1\n");
    EXPECT_EQ(cvtGetFswPswFromAsw(0), 106);
    EXPECT_TRUE(Reported(4506, "CVT_PROC", "GetCvtFile", 10));
    EXPECT_EQ(Psws({7, 9}), (std::vector<int>{3, 1}));  // stored before the failure
    EXPECT_EQ(cvtGetFswPswFromAsw(1), 0);
    EXPECT_EQ(Psws({7, 9}), (std::vector<int>{3, 1}));

    // OK has a holding block and NIX has none, so the failure must name NIX.
    WriteCvt(std::string("record GRUPPE \"OK\"\n") + kHolds + "record FSW_PSW 7 5\nrecord GRUPPE \"NIX\"\n" +
             kFails + "record FSW_PSW 8 1\n");
    EXPECT_EQ(cvtGetFswPswFromAsw(0), 59);
    EXPECT_TRUE(Reported(4459, "CVT_PROC", "GetCvtFile", 11, "NIX"));
    EXPECT_EQ(cvtGetFswPswFromAsw(1), 0);  // widened, a group may have none
    EXPECT_EQ(Psws({7, 8}), (std::vector<int>{5, 0}));
}

TEST_F(CvtProcTest, FileFailures) {
    // The step tells apart places that share a code: 4456 is step 6 after the group name and step
    // 8 after the block head.
    struct Case {
        const char* what;
        std::string records;
        int rc, code, step;
        const char* text;
    } cases[] = {
        {"no first record", "", 46, 4446, 3, nullptr},
        {"a block head first", kHolds, 55, 4455, 4, nullptr},
        {"no block head", "record GRUPPE \"G\"\nrecord FSW_PSW 7 5\n", 59, 4459, 7, "G"},
        {"nothing after the name", "record GRUPPE \"G\"\n", 56, 4456, 6, nullptr},
        {"nothing after the head", std::string("record GRUPPE \"G\"\n") + kHolds, 56, 4456, 8, nullptr},
        {"a pair without PSW", std::string("record GRUPPE \"G\"\n") + kHolds + "raw 4 07 00\n", 47, 4447, 9,
         nullptr},
        {"a bad expression", "record GRUPPE \"G\"\nrecord AUFTRAGSAUSDRUCK \"S\\x64\"\nrecord FSW 1\n", 49,
         4449, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteCvt(c.records);
        EXPECT_EQ(cvtGetFswPswFromAsw(0), c.rc);
        // The expression case is checked by its return code alone; its step is not compared.
        if (c.code != 4449) {
            EXPECT_TRUE(Reported(c.code, "CVT_PROC", "GetCvtFile", c.step, c.text));
        }
    }
}

TEST_F(CvtProcTest, AnIndividualFswTakesEveryPswOfTheNormalGroups) {
    // Starts at a value neither outcome uses, so the 1 proves that the call wrote it.
    int found = -1;
    EXPECT_EQ(cvtGetIndividFswPsw(0, &found), 0);
    EXPECT_EQ(found, 1);
    uint16_t ref = 0, fsw = 0, kind = 0, psw = 0, value = 0;
    char ref_index = 'x', fsw_index = 'x';
    int count = 0;
    ASSERT_EQ(GetRefFromIndividCvt(&ref, &ref_index, &count, 1), 0);
    EXPECT_EQ(ref, 8);    // the group's first FSW
    EXPECT_EQ(count, 1);  // the group AUS does not hold
    std::vector<std::vector<int>> fsws;
    // The flag 1 starts a walk and 0 continues it; a count of 0 or a nonzero code ends it. The
    // inner walk has its own flag and counter, so its end does not stop the outer one.
    for (int first = 1; GetFswFromIndividCvt(8, 0, &fsw, &kind, &fsw_index, &count, first) == 0 && count > 0;
         first = 0) {
        std::vector<int> node = {fsw, kind};
        int n = 0;
        for (int f2 = 1; GetPswFromIndividCvt(8, 0, fsw, fsw_index, &psw, &value, &n, f2) == 0 && n > 0;
             f2 = 0)
            node.push_back(psw);
        fsws.push_back(node);
    }
    // FSW 8 of kind 4 with the three PSWs SPRACHE gives it; FSW 12 with its own.
    EXPECT_EQ(fsws, (std::vector<std::vector<int>>{{8, 4, 6, 1, 2}, {12, 0, 9}}));
    EXPECT_EQ(Psws({8, 12}), (std::vector<int>{0, 0}));  // the arrays are cleared again
    EXPECT_EQ(SwMultiArrayCount(), 0);
}

TEST_F(CvtProcTest, WithoutHoldingIndividualBlocksNothingIsFound) {
    // The normal group is complete, so nothing but the individual block's failing expression can
    // keep found at 0.
    WriteCvt(std::string("record GRUPPE \"G\"\n") + kHolds + "record FSW_PSW 7 5\nrecord INDIVID \"I\"\n" +
             kFails + "record FSW 7\n");
    int found = -1;
    EXPECT_EQ(cvtGetIndividFswPsw(0, &found), 0);
    EXPECT_EQ(found, 0);
}

}  // namespace
