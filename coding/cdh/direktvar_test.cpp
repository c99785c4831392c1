/*
 * Exercises storing variable values and reading them back against a small keyword table: through
 * the list file, by keyword and by FSW index. The fixture sets the table before each test; values
 * go in through ReadVariableListFile or the two setters and come back through GetVariableFswValue
 * or the getters by index. Many failures are checked by return code and by the reported entry,
 * whose code is 4400 higher. The arrays are process-wide, so what a test reads back depends on the
 * calls made before it.
 */
#include "coding/cdh/direktvar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "faultinject/readfault.h"
#include "coding/cdh/cdh_test_util.h"

namespace {

class DirektVarTest : public cdhtest::CdhTest {
  protected:
    void SetUp() override {
        // The gaps in the table matter: CODE has four numbered keywords and no fifth, NAME has
        // only its first, and neither bare name is a keyword. FGNR takes text values, and the last
        // entry is exactly 25 characters, the longest name accepted.
        cdhtest::SetKeywords(DEF_FSW, {{7, "FGNR"},
                                       {11, "CODE[1]"},
                                       {12, "CODE[2]"},
                                       {13, "CODE[3]"},
                                       {14, "CODE[4]"},
                                       {21, "NAME[1]"},
                                       {30, "ABCDEFGHIJKLMNOPQRSTUVWXY"}});
    }
    static std::string Value(const char* keyword, int expect_rc = 0) {
        // The preset text shows whether a failing call empties the output: the tests that expect a
        // failure also expect an empty string here.
        std::string value = "junk";
        EXPECT_EQ(GetVariableFswValue(keyword, &value), expect_rc) << keyword;
        return value;
    }
};

// The parameter is handed to WriteList, so each test runs on both forms of line end.
class VariableListTest : public DirektVarTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VariableListTest, ValuesGoToTheFswOrItsNumberedKeywords) {
    const std::vector<std::string> lines = {"// comment", "", "  INDENTED skipped", "CODE  AB12",
                                            "FGNR = WBA 12345"};
    ASSERT_EQ(ReadVariableListFile(WriteList("variable.asc", lines, GetParam()).c_str()), 0);
    EXPECT_EQ(Value("CODE"), "AB12");  // CODE[5] is not defined
    EXPECT_EQ(Value("FGNR"), "WBA 12345");
    std::string single;
    // FSW 13 is CODE[3], which holds the third character of AB12.
    EXPECT_EQ(GetSingleVarValue(13, &single), 0);
    EXPECT_EQ(single, "1");
    EXPECT_EQ(GetTextVarValue(7, &single), 0);
    EXPECT_EQ(single, "WBA 12345");
    EXPECT_EQ(GetTextVarValue(8, &single), 62);
    EXPECT_EQ(single, "");
}

TEST_P(VariableListTest, BadLinesEndTheRead) {
    struct Case {
        // Each bad line follows a good FGNR line, which shows that values stored before the
        // failure remain.
        std::string line;
        int rc, code, step;
    } cases[] = {
        {"CODE A-B", 105, 4505, 17},
        {std::string(26, 'K') + " A", 63, 4463, 14},
        {"Code AB", 39, 4439, 15},
        {"CODE ===", 63, 4463, 16},
        {"UNKNOWN AB", 61, 4461, 4},  // UNKNOWN[1] is not defined
        {"CODE ABCDE", 61, 4461, 4},  // CODE[5] is not defined
        {"FGNR " + std::string(221, 'A'), 63, 4463, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ReadVariableListFile(WriteList("variable.asc", {"FGNR X1", c.line}, GetParam()).c_str()),
                  c.rc);
        // Codes 61 and step 7 come up from the setter that the read calls for each value line; the
        // other cases are found by the reader itself.
        EXPECT_TRUE(Reported(c.code, "DIREKT",
                             c.rc == 61 || c.step == 7 ? "SetVariableFswValue" : "ReadVariableListFile",
                             c.step));
        EXPECT_EQ(Value("FGNR"), "X1");  // stored before the failure
    }
    EXPECT_EQ(ReadVariableListFile((env_ / "work/none.asc").c_str()), 32);
    EXPECT_TRUE(Reported(4432, "DIREKT", "ReadVariableListFile", 12));
}

INSTANTIATE_TEST_SUITE_P(LineEnds, VariableListTest, ::testing::Values(true, false));

// A list whose read fails is reported, never taken as a shorter list: every
// read, open and lookup of the read failed in turn.
TEST_F(DirektVarTest, AListWhoseReadFailsIsReported) {
    // FGNR stands on the last line, so a list cut short anywhere would lack it.
    const std::string list = WriteList("variable.asc", {"CODE  AB12", "FGNR = WBA 12345"}, true);
    readfault::EachReadFailed(
        env_ / "faults", [] {},
        [&] {
            const int rc = ReadVariableListFile(list.c_str());
            std::string fgnr;
            // An outcome passes when the read gives an error or when the last value arrived whole;
            // a result of 0 with FGNR missing is the failure sought.
            return rc != 0 || (GetVariableFswValue("FGNR", &fgnr) == 0 && fgnr == "WBA 12345") ? 0 : 1;
        },
        readfault::Answers0);
}

TEST_F(DirektVarTest, ReadingBackNeedsTheFirstTwoNumberedKeywords) {
    // Storing one character needs only NAME[1], so this succeeds although reading the name back
    // does not.
    ASSERT_EQ(SetVariableFswValue("NAME", "X"), 0);
    EXPECT_EQ(Value("NAME", 61), "");  // NAME[2] is not defined
    EXPECT_TRUE(Reported(4461, "DIREKT", "GetVariableFswValue", 3));
    EXPECT_EQ(Value("FGNR", 39), "");
    EXPECT_TRUE(Reported(4439, "DIREKT", "GetVariableFswValue", 1));
    EXPECT_EQ(Value("CODE", 39), "");  // nothing stored for CODE[1]
    EXPECT_TRUE(Reported(4439, "DIREKT", "GetVariableFswValue", 4));
}

// A name of 26 characters whose first 25 are an FSW keyword is refused, not
// stored under that keyword.
TEST_F(DirektVarTest, AnOverLongNameIsRefused) {
    EXPECT_EQ(SetVariableFswValue("ABCDEFGHIJKLMNOPQRSTUVWXYZ", "V"), 63);
    EXPECT_TRUE(Reported(4463, "DIREKT", "SetVariableFswValue", 3));
    // Index 30 must still be empty, which rules out a name shortened to 25 characters before the
    // lookup.
    std::string value;
    EXPECT_EQ(GetTextVarValue(30, &value), 62);
    EXPECT_EQ(SetVariableFswValue("ABCDEFGHIJKLMNOPQRSTUVWXY", "V"), 0);
    EXPECT_EQ(Value("ABCDEFGHIJKLMNOPQRSTUVWXY"), "V");
}

TEST_F(DirektVarTest, TheNumberedBranchesEmptyTheErrorList) {
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    ASSERT_EQ(SetVariableFswValue("FGNR", "A"), 0);
    // A text value leaves the earlier error entry in place, unlike the numbered keywords below.
    EXPECT_EQ(CEMGetErrorCount(), 1);
    // Without the cut at the blank, a fifth character would need CODE[5] and the call would give
    // 61.
    ASSERT_EQ(SetVariableFswValue("CODE", "AB12 cut at the blank"), 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    EXPECT_EQ(Value("CODE"), "AB12");
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(DirektVarTest, ArraysFillUpAndComeBackFromTheSaveArea) {
    std::vector<DefKeyEntry> fsws;
    for (int i = 1; i <= 21; ++i)
        fsws.push_back({uint16_t(100 + i), "T" + std::to_string(i)});
    cdhtest::SetKeywords(DEF_FSW, fsws);
    for (int i = 1; i <= 20; ++i)
        ASSERT_EQ(SetVariableFswValue(("T" + std::to_string(i)).c_str(), "v"), 0);
    // The array is full here, yet T1 can still be set because its entry exists already.
    EXPECT_EQ(SetVariableFswValue("T1", "new"), 0);  // replaces
    EXPECT_EQ(SetVariableFswValue("T21", "v"), 43);
    EXPECT_TRUE(Reported(4443, "DIREKT", "SetVariableFswValue", 1));
    SaveVariableArrays();
    // Emptying the arrays leaves the save area alone, so the restore below can bring T1 back.
    InitVariableArrays();
    EXPECT_EQ(Value("T1", 39), "");
    RestoreVariableArrays();
    EXPECT_EQ(Value("T1"), "new");
}

TEST_F(DirektVarTest, ValuesStoredByIndexGoByTheirLength) {
    EXPECT_EQ(SetVariableFswIndexValue(14, "7"), 0);
    EXPECT_EQ(SetVariableFswIndexValue(11, "AB"), 0);
    std::string value;
    EXPECT_EQ(GetSingleVarValue(14, &value), 0);
    EXPECT_EQ(value, "7");
    EXPECT_EQ(GetTextVarValue(11, &value), 0);
    EXPECT_EQ(value, "AB");
    EXPECT_EQ(GetSingleVarValue(11, &value), 62);
    EXPECT_EQ(SetVariableFswIndexValue(12, std::string(221, 'A').c_str()), 63);
    // AB at index 11 is the first text value and these 19 make 20. The single character at index
    // 14 sits in the other array, and the refused 221 characters took no entry.
    for (int i = 1; i < 20; ++i)
        ASSERT_EQ(SetVariableFswIndexValue(uint16_t(100 + i), "text"), 0);
    EXPECT_EQ(SetVariableFswIndexValue(200, "text"), 43);
    EXPECT_TRUE(Reported(4443, "DIREKT", "SetVariableFswIndexValue", 1, "200"));
}

}  // namespace
