/*
 * Fills the ident table with PutSgIdInfo, runs the SGVT pass over it and reads the outcome back
 * from the ASW array, the disabled marks and the error log. The first three tests use the
 * fixture's vehicle data, and the table test ends with a pass over a full table. The failure test
 * replaces the SGVT file with small compiled ones, each broken in one way. Table and array are
 * process-wide, so the order of calls within a test matters.
 */
#include "coding/cdh/sgv_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/sw_array.h"

namespace {

class SgvProcTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::SetUpVehicle(env_));
        // These two bits are not among those SetBits looks at, so they never show in the expected
        // lists.
        PutAswToArray(100);
        PutAswToArray(200);
    }
    // Probes just these five ASWs and returns those set, in this order; a bit set elsewhere goes
    // unnoticed.
    static std::vector<int> SetBits() {
        std::vector<int> set;
        for (int asw : {600, 601, 602, 603, 610}) {
            int on = 0;
            CheckAswInArray(uint16_t(asw), &on);
            if (on) set.push_back(asw);
        }
        return set;
    }
    // The results of GetNextDisabledSgIdInfo until -1, with the names given.
    static std::vector<std::string> DisabledWalk() {
        std::vector<std::string> out;
        std::string ecu, index;
        // The size limit ends the loop should the walk never give -1; a full table needs only 101
        // results.
        for (int first = 1, rc = 0; rc != -1 && out.size() < 200; first = 0) {
            // Reset in every round, so "0:-" also proves that an entry not disabled leaves the
            // name untouched.
            ecu = "-";
            rc = GetNextDisabledSgIdInfo(first, &ecu, &index);
            out.push_back(std::to_string(rc) + ":" + ecu);
        }
        return out;
    }
};

TEST_F(SgvProcTest, EveryEcuOfTheTableAddsTheAswsOfItsGroup) {
    ASSERT_EQ(PutSgIdInfo("KMB", "05"), 0);
    ASSERT_EQ(PutSgIdInfo("LM", "10"), 0);
    EXPECT_EQ(GetAswFromSgvtAll(""), 0);
    // KMB 05 brings 600 and 601, LM 10 brings 610.
    EXPECT_EQ(SetBits(), (std::vector<int>{600, 601, 610}));
    EXPECT_EQ(DisabledWalk(), (std::vector<std::string>{"0:-", "0:-", "-1:-"}));
}

TEST_F(SgvProcTest, AFalseExpressionOfTheWantedEcuDisablesItAndEndsThePass) {
    // LM goes first, so the walk below shows that the mark lands on the second entry and not
    // simply on the first.
    ASSERT_EQ(PutSgIdInfo("LM", "10"), 0);
    ASSERT_EQ(PutSgIdInfo("KMB", "06"), 0);
    // A false expression is no failure, so the walk over the table still gives 0.
    EXPECT_EQ(GetAswFromSgvtAll(""), 0);
    // KMB 06: its first group fails, so 602 and the later group's 603 stay clear.
    EXPECT_EQ(SetBits(), std::vector<int>{610});
    EXPECT_TRUE(Reported(4512, "SGV_PROC", "RecFncAuftrag", 2));
    EXPECT_EQ(DisabledWalk(), (std::vector<std::string>{"0:-", "1:KMB", "-1:-"}));
}

TEST_F(SgvProcTest, ANamedEcu) {
    ASSERT_EQ(PutSgIdInfo("LM", "10"), 0);
    ASSERT_EQ(PutSgIdInfo("KMB", "05"), 0);
    EXPECT_EQ(GetAswFromSgvtAll("KMB"), 0);
    // LM is in the table too, but its 610 stays clear because only the named ECU gets a pass.
    EXPECT_EQ(SetBits(), (std::vector<int>{600, 601}));
    EXPECT_EQ(GetAswFromSgvtAll("ABS"), 0);  // not in the table: nothing
    EXPECT_EQ(SetBits(), (std::vector<int>{600, 601}));
    ClearCILesenErfolgt();
    EXPECT_EQ(GetAswFromSgvtAll(""), 0);  // empty table: nothing
}

TEST_F(SgvProcTest, TheIdentTable) {
    std::string index = "x";
    EXPECT_EQ(CheckSgIdInfo("KMB", &index), 0);  // empty table: no report
    EXPECT_EQ(env_.ErrorLog().find("4513"), std::string::npos);
    ASSERT_EQ(PutSgIdInfo("KMB", "05"), 0);
    ASSERT_EQ(PutSgIdInfo("KMB", "07"), 0);
    EXPECT_EQ(CheckSgIdInfo("KMB", &index), 1);
    EXPECT_EQ(index, "05");  // the first of the name
    // Names are compared with their case.
    EXPECT_EQ(CheckSgIdInfo("kmb", &index), 0);
    // The table has entries now, so the empty name is reported, unlike in the empty table above.
    EXPECT_EQ(CheckSgIdInfo("", &index), 0);
    EXPECT_TRUE(Reported(4513, "SGV_PROC", "CheckSgIdInfo", 1));
    index = "x";
    EXPECT_EQ(SearchSgIdInfo("LM", &index), 0);
    EXPECT_EQ(index, "x");

    // Texts that do not fit their fields are refused whole.
    const std::string name22(22, 'N'), name23(23, 'N');
    EXPECT_EQ(PutSgIdInfo(name23.c_str(), "01"), 113);
    EXPECT_EQ(PutSgIdInfo("LM", "12345"), 113);
    EXPECT_EQ(PutSgIdInfo("LM", ""), 113);
    EXPECT_EQ(PutSgIdInfo("", "01"), 113);
    EXPECT_TRUE(Reported(4513, "SGV_PROC", "PutSgIdInfo", 1));
    EXPECT_EQ(PutSgIdInfo(name22.c_str(), "1234"), 0);
    std::string ecu;
    std::vector<std::string> walk;
    for (int first = 1; GetNextSgIdInfo(first, &ecu, &index) == 1; first = 0)
        walk.push_back(ecu + "/" + index);
    // None of the four refused calls left an entry behind.
    EXPECT_EQ(walk, (std::vector<std::string>{"KMB/05", "KMB/07", name22 + "/1234"}));

    // Three entries exist already, so E3 to E99 bring the table to exactly 100.
    for (int i = 3; i < kSgIdMaxEntries; ++i)
        ASSERT_EQ(PutSgIdInfo(("E" + std::to_string(i)).c_str(), "01"), 0);
    EXPECT_EQ(PutSgIdInfo("LM", "10"), 113);  // the 101st
    EXPECT_TRUE(Reported(4513, "SGV_PROC", "PutSgIdInfo", 2));
    EXPECT_EQ(CheckSgIdInfo("E99", &index), 1);
    // The added names match no group, which is no error; KMB 05 still supplies its two bits.
    EXPECT_EQ(GetAswFromSgvtAll(""), 0);  // the full table still works
    EXPECT_EQ(SetBits(), (std::vector<int>{600, 601}));

    SetCILesenErfolgt();
    EXPECT_EQ(GetCILesenErfolgt(), 1);
    ClearCILesenErfolgt();
    EXPECT_EQ(GetCILesenErfolgt(), 0);
    EXPECT_EQ(GetNextSgIdInfo(1, &ecu, &index), 0);
}

TEST_F(SgvProcTest, FileFailures) {
    // Declares the record types the pass looks up by name, plus X, which the file knows but the
    // pass does not accept.
    const std::string header =
        "short\ntype 0 DATEINAME S NAME\ntype 1 AUFTRAGSAUSDRUCK SSA SG_FAM,CBD,AUFTRAGSAUSDRUCK\n"
        "type 2 AUFTRAGSAUSDRUCK2 A AUFTRAGSAUSDRUCK\ntype 3 VERSIONS_ASW (W) VERSIONS_ASW\ntype 4 X B X\n"
        "record DATEINAME \"X10SGVT.DAT\"\n";
    struct Case {
        const char* what;
        std::string records;
        int code, step;
        const char* function;
    } cases[] = {
        {"a continuation alone", "record AUFTRAGSAUSDRUCK2 \"S\\x64\\x00\"\n", 4512, 4, "GetSgvtFile"},
        {"a bad expression", "record AUFTRAGSAUSDRUCK \"LM\" \"A10\" \"X\"\n", 4512, 1, "RecFncAuftrag"},
        {"an ASW beyond the array",
         "record AUFTRAGSAUSDRUCK \"KMB\" \"C05\" \"S\\x64\\x00\"\nrecord VERSIONS_ASW (4080)\n", 4511, 5,
         "RecFncAsw"},
        {"another record type", "record X 1\n", 4455, 6, "GetSgvtFile"},
        {"a damaged record", "bytes 03 01 00 41 42 43 00\n", 4434, 7, "GetSgvtFile"},
    };
    // The wanted ECU is KMB 05, so the bad expression of the LM group shows that foreign groups
    // can fail the pass too.
    ASSERT_EQ(PutSgIdInfo("KMB", "05"), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sgvt.dat", header + c.records));
        // The caller sees 113 in every case; the cause is found only in the report of the inner
        // function.
        EXPECT_EQ(GetAswFromSgvtAll(""), 113);
        EXPECT_TRUE(Reported(c.code, "SGV_PROC", c.function, c.step));
        EXPECT_TRUE(Reported(4513, "SGV_PROC", "GetAswFromSgvtAll", 1));
    }
    // An ASW list before any group sets nothing.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sgvt.dat", header + "record VERSIONS_ASW (602)\n"));
    // Also shows that a file without any group is a success.
    EXPECT_EQ(GetAswFromSgvtAll("KMB"), 0);
    EXPECT_TRUE(SetBits().empty());
    std::remove((env_ / "data/x10sgvt.dat").c_str());
    // A missing file now fails the pass of a named ECU, hence step 2 below instead of the walk's
    // step 1.
    EXPECT_EQ(GetAswFromSgvtAll("KMB"), 113);
    EXPECT_TRUE(Reported(4432, "SGV_PROC", "GetSgvtFile", 1));
    EXPECT_TRUE(Reported(4513, "SGV_PROC", "GetAswFromSgvtAll", 2));
}

}  // namespace
