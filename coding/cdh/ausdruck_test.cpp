/*
 * Exercises the conversion and evaluation of order expressions on three levels: binary fields in
 * compiled record files, text expressions matched against a vehicle order, and digit texts handed
 * straight to the evaluator. The binary cases go through CheckRecords, which writes a new file,
 * reads its first record and leaves the reading of continuation records to the code under test.
 * What an operand yields depends on process-wide state, so the ASW bits or the vehicle order must
 * be set before an expression is checked. Failures are judged by the return code and by the
 * reports left behind.
 */
#include "coding/cdh/ausdruck.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/reccomp_test_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/at_proc.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/sw_array.h"

namespace {

class AusdruckTest : public cdhtest::CdhTest {
  protected:
    struct Outcome {
        int rc;
        int32_t result;
        uint16_t continuations;
    };
    // Writes the records (each the AUFTRAGSAUSDRUCK value in reccomp form) into a
    // file and checks the expression of the first.
    Outcome CheckRecords(const std::vector<std::string>& values, int widened, bool convert_only = false) {
        // Every value becomes one REC record in the order given, because an expression continues
        // in whatever record comes next in the file.
        std::string text = "short\ntype 0 REC {A} AUFTRAGSAUSDRUCK\n";
        for (const std::string& v : values)
            text += "record REC " + v + "\n";
        const std::string path = rectest::Compile(dir_, "expr.dat", text);
        EXPECT_NE(path, "");
        // No successful case expects these start values, so a file that does not open or read
        // shows up as rc -1.
        Outcome out{-1, -1, 99};
        FILE* f = recOpen(path.c_str(), 0);
        // The first record is read here because the code under test starts from the record already
        // read and fetches only the continuations itself.
        if (!f || recReadRecord(f, "REC") != 0) return out;
        std::string converted;
        out.rc = convert_only ? GetAndConvertAadToBool(f, &converted, &out.continuations, widened)
                              : ausdruckCheckAuftrag(f, &out.result, &out.continuations, widened);
        recClose(f);
        return out;
    }
    testutil::TempDir dir_;
};

TEST_F(AusdruckTest, BinaryExpressions) {
    // Operand 5 therefore converts to 1, while 7, which this test does not put into the array,
    // converts to 0.
    PutAswToArray(5);
    const std::string operand = "S\\x05\\x00";  // ASW 5: set
    // Ten operands, each followed by ",": the last byte asks for the next record. Two such records
    // and a single operand make 21 operands, while the text has grown to only 40 characters, so
    // the operand limit is met before the length limit.
    std::string many = "{\"";
    for (int i = 0; i < 10; ++i)
        many += operand + ",";
    many += "\"}";
    std::string brackets;
    for (int i = 0; i < 9; ++i)
        brackets += "{\"((((((((((\\\\\"} ";
    // Example of a widened row: "!5+7" converts to "1,0" and holds, whereas unwidened it is "!1+0"
    // and gives 0. In the three-record row the "," ends the first record and the "\" the second,
    // which gives "0,(1)" and two continuations. The bytes F0 0F are the low and high half of
    // 0x0FF0, which is 4080.
    struct Case {
        std::vector<std::string> records;
        int widened;
        Outcome expected;
    } cases[] = {
        {{"{\"S\\x05\\x00+!S\\x07\\x00\"}"}, 0, {0, 1, 0}},  // 1+!0
        {{"{\"S\\x05\\x00+!S\\x07\\x00\"}"}, 1, {0, 1, 0}},  // 1,0
        {{"{\"!S\\x05\\x00+S\\x07\\x00\"}"}, 1, {0, 1, 0}},  // 1,0: the "!" dropped
        {{"{\"!S\\x05\\x00+S\\x07\\x00\"}"}, 0, {0, 0, 0}},
        {{"{\"S\\x05\\x00+\"}", "{\"S\\x07\\x00\"}"}, 0, {0, 0, 1}},  // a trailing "+" continues
        {{"{\"S\\x07\\x00,\"}", "{\"(S\\x05\\x00\\\\\"}", "{\")\"}"}, 0, {0, 1, 2}},
        {{many, many, "{\"" + operand + "\"}"}, 0, {49, -1, 2}},  // 21 operands: 42 first
        {{"{}"}, 0, {49, -1, 0}},                                 // absent
        {{"{\"\"}"}, 0, {48, -1, 0}},                             // empty
        {{"{\"S\\x05\\x00+X\"}"}, 0, {49, -1, 0}},                // a refused byte
        {{"{\"S\\x05\"}"}, 0, {49, -1, 0}},                       // a cut operand
        {{"{\"S\\x05\\x00+\"}"}, 0, {49, -1, 0}},                 // no record to continue in
        {{"{\"S\\xF0\\x0F\"}"}, 0, {49, -1, 0}},                  // ASW 4080
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records[0]);
        const Outcome o = CheckRecords(c.records, c.widened);
        EXPECT_EQ(o.rc, c.expected.rc);
        EXPECT_EQ(o.result, c.expected.result);
        // The third number of a failing row is not compared.
        if (c.expected.rc == 0) {
            EXPECT_EQ(o.continuations, c.expected.continuations);
        }
    }
    // These reports stem from the cases of the loop above, so the checks have to come after it.
    EXPECT_TRUE(Reported(4442, "AUSDRUCK", "GetAndConvertAadToBool", 2));
    // Converting alone shows the converter's own code 42, which ausdruckCheckAuftrag turns into
    // 49.
    EXPECT_EQ(CheckRecords({many, many, "{\"" + operand + "\"}"}, 0, true).rc, 42);
    EXPECT_EQ(CheckRecords({"{}"}, 0, true).rc, 47);
    EXPECT_TRUE(Reported(4447, "AUSDRUCK", "GetAndConvertAadToBool", 1));
    EXPECT_TRUE(Reported(4447, "AUSDRUCK", "GetAndConvertAadToBool", 4));
    EXPECT_TRUE(Reported(4449, "AUSDRUCK", "ausdruckCheckAuftrag", 1));
    EXPECT_TRUE(Reported(4448, "AUSDRUCK", "ausdruckCheckAuftrag", 3, ""));
    EXPECT_TRUE(Reported(4457, "AUSDRUCK", "GetAndConvertAadToBool", 7));
    EXPECT_TRUE(Reported(4457, "AUSDRUCK", "GetAndConvertAadToBool", 3));
}

// Brackets over many continuation records stop the conversion at 80 characters.
TEST_F(AusdruckTest, ALongConversionIsRefusedWithoutOverrun) {
    // Twelve records of ten brackets would give 120 characters. The text stops at 80, and the
    // report carries exactly those 80 brackets.
    std::vector<std::string> records(12, "{\"((((((((((\\\\\"}");
    records.push_back("{\"S\\x05\\x00\"}");
    const Outcome o = CheckRecords(records, 0);
    EXPECT_EQ(o.rc, 63);
    EXPECT_TRUE(Reported(4463, "AUSDRUCK", "ausdruckCheckAuftrag", 2, std::string(80, '(').c_str()));
}

TEST(AusdruckEvaluate, FoldsNegationsAndBindsAndStrongerThanOr) {
    // "1,0+0" gives 1 because "0+0" is taken first; with the opposite binding it would be 0. "11"
    // and "01" show that the first digit of an operand decides. The limit of 500 counts
    // characters, not depth: 250 brackets on each side of a digit make 501 and are refused, 200
    // make 401 and pass. Rows that fail expect -1, so the evaluator must leave the result
    // untouched.
    struct Case {
        std::string text;
        int rc;
        int32_t result;
    } cases[] = {
        {"1,0+0", 0, 1},
        {"!(1,0)", 0, 0},
        {"!!1", -50, -1},
        {"1+!0", 0, 1},
        {"11", 0, 1},
        {"01", 0, 0},
        {"(1,0)+(0,1)", 0, 1},
        {"1\r\n", 0, 1},
        {"", -50, -1},
        {"(1", -50, -1},
        {"1)", -50, -1},
        {"1+", -50, -1},
        {"!x", -50, -1},
        {"1 x", 0, 1},  // the operand runs to the next operator
        {std::string(501, '1'), -53, -1},
        {std::string(250, '(') + "1" + std::string(250, ')'), -53, -1},
        {std::string(200, '(') + "1" + std::string(200, ')'), 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 20));
        int32_t result = -1;
        EXPECT_EQ(ausdruckEvaluate(c.text.c_str(), &result), c.rc);
        EXPECT_EQ(result, c.result);
    }
}

TEST_F(AusdruckTest, TextExpressionsOverTheOrdersOptions) {
    // Operands are matched against this order, so it has to be converted before the first
    // expression is checked.
    ASSERT_EQ(convertFzgAuftragString("X10_#0399$A12+430"), 0);
    // An empty temporary file is enough, since the text form only asks for a handle.
    FILE* handle = tmpfile();
    ASSERT_NE(handle, nullptr);
    // "&" adds nothing to the text, so "430&A1" becomes "10" and counts as 1, while "A1&430"
    // becomes "01" and counts as 0.
    struct Case {
        std::string text;
        int widened, rc;
        int32_t result;
    } cases[] = {
        {"A1?", 0, 0, 1},     {"A1", 0, 0, 0},   {"A?", 0, 0, 0},
        {"430&A1", 0, 0, 1},  // two digits: the first
        {"A1&430", 0, 0, 0},  {"!430", 0, 0, 0}, {"!430,A1?", 0, 0, 1},
        {"999+430", 1, 0, 1}, {"!430", 1, 0, 1}, {"(430+A12)", 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t result = -1;
        EXPECT_EQ(ausdruckCheckAMerkmal(handle, c.text.c_str(), &result, c.widened), c.rc);
        EXPECT_EQ(result, c.result);
    }
    int32_t result = -1;
    ASSERT_EQ(convertFzgAuftragString("X10_#0399$A1"), 0);
    EXPECT_EQ(ausdruckCheckAMerkmal(handle, "A1?", &result, 0), 0);
    EXPECT_EQ(result, 0);  // "?" stands for exactly one character
    EXPECT_EQ(ausdruckCheckAMerkmal(nullptr, "430", &result, 0), 49);
    EXPECT_EQ(ausdruckCheckAMerkmal(handle, "", &result, 0), 49);
    EXPECT_TRUE(Reported(4457, "AUSDRUCK", "GetAndConvertAadToBoolFromAT", 1));
    // A 99-character expression converts without overrun; 80 characters or more are refused.
    std::string expression = "430";
    // Each step adds four characters to the first three, and 3 + 24 * 4 is exactly 99, which ends
    // the loop. The 25 operands convert to 25 digits and 24 commas, 49 characters; the limit of 20
    // operands belongs to the binary form.
    while (expression.size() < 99)
        expression += expression.size() + 4 <= 99 ? ",430" : "";
    expression.resize(std::min<size_t>(expression.size(), 99));
    EXPECT_EQ(ausdruckCheckAMerkmal(handle, expression.c_str(), &result, 0), 0);
    // The operand shrinks to one digit, so 40 + 1 + 40 gives 81 characters, just past the limit.
    EXPECT_EQ(
        ausdruckCheckAMerkmal(handle, std::string(40, '(').append("430").append(40, ')').c_str(), &result, 0),
        63);
    fclose(handle);
}

}  // namespace
