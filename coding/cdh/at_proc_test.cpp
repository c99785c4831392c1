/*
 * Exercises the order text and the AT table passes through their public functions. An order is
 * parsed, rebuilt as text and walked element by element; failures are checked by both the returned
 * code and the report, which is the returned code plus 4400. The table tests first install a
 * series, make an order current with setAuftrag, then run a pass and read its outcome from the ASW
 * bit array or the not-valid mark. Order and bit array are process-wide, so each step works on
 * what the preceding call left.
 */
#include "coding/cdh/at_proc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/cdh/cdh.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/sw_array.h"

namespace {

class AtProcTest : public cdhtest::CdhTest {
  protected:
    static std::string Order() {
        std::string text;
        EXPECT_EQ(getAuftrag(&text), 0);
        return text;
    }
    // Collects the elements until the empty one that marks the end. The cap of 500 stops a walk
    // that never ends; a full order has at most 457 elements: series, time criterion, "&", "%", 3
    // "|" and 450 options.
    static std::vector<std::string> Walk(const char* selector) {
        std::vector<std::string> out;
        std::string element;
        for (int first = 1; out.size() < 500; first = 0) {
            EXPECT_EQ(getFaElement(selector, first, &element), 0);
            if (element.empty()) break;
            out.push_back(element);
        }
        return out;
    }
};

TEST_F(AtProcTest, ParsesAndRebuildsTheOrder) {
    // Lower case is folded to upper case, and the elements come in another order than getAuftrag
    // writes them. The options alone keep their input order: *S1A, $205, -430, +XY.
    ASSERT_EQ(convertFzgAuftragString("ab1_*S1A$205#0399%P1&A2|BAR1-430+XY"), 0);
    EXPECT_EQ(Order(), "AB1_#0399&A2%P1|BAR1*S1A$205-430+XY");
    // Series token, time criterion, "&", "%" and "|" give 5, the four options make 9.
    EXPECT_EQ(getFaElementCount(), 9);
    ASSERT_EQ(convertFzgAuftragString(Order().c_str()), 0);  // parses back to the same order
    EXPECT_EQ(Order(), "AB1_#0399&A2%P1|BAR1*S1A$205-430+XY");
    EXPECT_EQ(Walk(""), (std::vector<std::string>{"AB1_", "#0399", "&A2", "%P1", "|BAR1", "*S1A", "$205",
                                                  "-430", "+XY"}));
    EXPECT_EQ(Walk("$"), std::vector<std::string>{"$205"});
    EXPECT_EQ(Walk("+"), std::vector<std::string>{"+XY"});
}

TEST_F(AtProcTest, ParseFailures) {
    // The text is 1703 characters long (9 + 10*2 + 90*3 + 351*4), below the limit of 2049, so it
    // gets past the length check and fails at the option table.
    const std::string options = [] {
        std::string s = "X10_#0399";
        for (int i = 0; i < 451; ++i)
            s += "$" + std::to_string(i);
        return s;
    }();
    struct Case {
        std::string text;
        int rc, code, step;
    } cases[] = {
        {"", 115, 4515, 1},
        {"X10_ #0399", 115, 4515, 2},
        {"X10_#0399\t", 115, 4515, 2},
        {"X10_#0399$" + std::string(2050, 'A'), 115, 4515, 3},
        {"X10#0399", 115, 4515, 4},
        {"X1.#0399", 115, 4515, 4},  // "." is no separator: a token of 8
        {"X1?_#0399", 115, 4515, 5},
        {"X10_#0399$123456789", 115, 4515, 6},
        {"X10_#0099", 115, 4515, 10},
        {"X10_#1399", 115, 4515, 10},
        {"X10_#03AB", 115, 4515, 9},
        {"X10_#0399$20?", 115, 4515, 18},
        {"X10_#0399$205678", 115, 4515, 16},
        {"X10_#0399|A|B|C|D", 120, 4520, 13},
        {options, 120, 4520, 15},
        {"X10_$205", 117, 4517, 19},
    };
    // The steps tell apart cases that share a code: month 00 and 13 fail at step 10, the
    // non-digits "AB" already at step 9, and an option is refused at step 16 for 6 characters but
    // at step 6 for 9.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        EXPECT_EQ(convertFzgAuftragString(c.text.c_str()), c.rc);
        EXPECT_TRUE(Reported(c.code, "AT_PROC", "convertFzgAuftragString", c.step));
    }
    // The 451st option: 450 stay.
    EXPECT_EQ(convertFzgAuftragString(options.c_str()), 120);
    // Series token and time criterion count along with the 450 stored options.
    EXPECT_EQ(getFaElementCount(), 452);
    EXPECT_EQ(Walk("$").size(), 450u);
    ASSERT_EQ(convertFzgAuftragString("X10_#1"), 0);  // month 1
    EXPECT_EQ(Order(), "X10_#1");
    EXPECT_EQ(convertFzgAuftragString("X10_ #0399"), 115);  // refused before parsing: the order stays
    EXPECT_EQ(Order(), "X10_#1");
}

TEST_F(AtProcTest, ChangingElements) {
    // $205 stands twice so that the removal below shows that every equal element goes, not just
    // the first.
    ASSERT_EQ(convertFzgAuftragString("X10_#0399$205$205+430"), 0);
    EXPECT_EQ(changeAuftragElement("+XY", "", 1), 0);
    EXPECT_EQ(Order(), "X10_#0399$205$205+430+XY");
    EXPECT_EQ(changeAuftragElement("$205", "", 2), 0);
    EXPECT_EQ(Order(), "X10_#0399+430+XY");
    // The replacement takes the slot of the old element and may change its prefix: -431 stands
    // before +XY, where +430 stood.
    EXPECT_EQ(changeAuftragElement("+430", "-431", 3), 0);
    EXPECT_EQ(changeAuftragElement("#0399", "#9999", 3), 0);  // no digit or month check
    EXPECT_EQ(Order(), "X10_#9999-431+XY");
    // These run against X10_#9999-431+XY, as left above. "#9999" is therefore the current
    // criterion and fails only because its replacement is an option (step 8), while "#0499" is not
    // the current one (step 9).
    struct Case {
        const char* element;
        const char* new_element;
        int kind, rc, step;
    } cases[] = {
        {"+", "", 1, 115, 1},     {"+123456", "", 1, 115, 1},  {"%AB", "", 1, 115, 2},
        {"#0399", "", 1, 115, 3}, {"#0399", "", 2, 115, 5},    {"+XY", "+", 3, 115, 6},
        {"+XY", "%A", 3, 115, 7}, {"#9999", "+XY", 3, 115, 8}, {"#0499", "#0599", 3, 115, 9},
        {"+XY", "", 4, 37, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        EXPECT_EQ(changeAuftragElement(c.element, c.new_element, c.kind), c.rc);
        EXPECT_TRUE(Reported(c.rc == 37 ? 4437 : 4515, "AT_PROC", "changeAuftragElement", c.step));
    }
}

class AtFileTest : public AtProcTest {
  protected:
    void SetUp() override { ASSERT_TRUE(cdhtest::InstallSeries(env_)); }
    // Reads the whole array in ascending order, so the expected lists must be sorted.
    static std::vector<uint16_t> Bits() {
        std::vector<uint16_t> out;
        for (uint16_t asw = 0; asw < kSwAswBits; ++asw) {
            int set = 0;
            CheckAswInArray(asw, &set);
            if (set) out.push_back(asw);
        }
        return out;
    }
};

TEST_F(AtFileTest, TheAssignmentTableGivesTheAswBits) {
    // Bit 7 is in none of the expected lists, so it would show up if the pass added to the old
    // array.
    PutAswToArray(7);  // cleared by the pass
    ASSERT_EQ(setAuftrag("X10_#0399$205+430*S1A"), 0);
    ASSERT_EQ(getAswFromAuftrag(), 0);
    // N0198 and N0199 lie before 03/99: the last of them applies in the replay.
    EXPECT_EQ(Bits(), (std::vector<uint16_t>{100, 200, 201, 301, 400, 500}));
    ASSERT_EQ(setAuftrag("X10_#0199$205+430*S1A"), 0);
    ASSERT_EQ(getAswFromAuftrag(), 0);
    EXPECT_EQ(Bits(), (std::vector<uint16_t>{101, 200, 201, 301, 400, 500}));  // N0199 at once
    // Without 430 and S1A the bits 301, 400 and 500 go, and 501 appears, which the fuller order
    // did not bring.
    ASSERT_EQ(setAuftrag("X10_#0399$205"), 0);
    ASSERT_EQ(getAswFromAuftrag(), 0);
    EXPECT_EQ(Bits(), (std::vector<uint16_t>{100, 200, 201, 501}));
    // The one dated record of S1A does not hold for 06/99 and none is left to
    // replay: no valid time condition when the next word begins.
    ASSERT_EQ(setAuftrag("X10_#0699*S1A"), 0);
    EXPECT_EQ(getAswFromAuftrag(), 119);
    // One failure leaves two reports: the inner function gives the cause, and GetAtFile adds the
    // step whose code, 4519, becomes the returned 119.
    EXPECT_TRUE(Reported(4437, "AT_PROC", "checkIfTimeConditionIsValid", 1));
    EXPECT_TRUE(Reported(4519, "AT_PROC", "GetAtFile", 8));
}

TEST_F(AtFileTest, TheCheckMarksTheFirstElementNoRecordNames) {
    ASSERT_EQ(setAuftrag("X10_#0399$205+430*S1A"), 0);
    std::string mark;
    EXPECT_EQ(isAuftragValid(), 0);  // S1A only by its later V date
    EXPECT_EQ(getNotValidMark(&mark), 0);
    EXPECT_EQ(mark, "");
    // Neither 777 nor 888 is named by a record; the mark is $777 because it comes first in the
    // table.
    ASSERT_EQ(setAuftrag("X10_#0399$205$777+888"), 0);
    EXPECT_EQ(isAuftragValid(), 114);
    EXPECT_TRUE(Reported(4514, "AT_PROC", "isAuftragValid", 1, "Mark Not Valid: $777"));
    EXPECT_EQ(getNotValidMark(&mark), 1);
    EXPECT_EQ(mark, "$777");
    // 205 is a known option, so the time criterion alone causes the refusal.
    ASSERT_EQ(setAuftrag("X10_#0599$205"), 0);
    EXPECT_EQ(isAuftragValid(), 114);  // no ZEIT record for 0599
    getNotValidMark(&mark);
    EXPECT_EQ(mark, "#0599");
    ASSERT_EQ(setAuftrag("X10_#0699*S1A"), 0);
    EXPECT_EQ(isAuftragValid(), 114);
}

TEST_F(AtFileTest, BadTablesAndOrders) {
    // "#1" passes the parser as month 1, so the fault shows only when a record's date has to be
    // compared with it.
    ASSERT_EQ(setAuftrag("X10_#1$205+430"), 0);
    EXPECT_EQ(getAswFromAuftrag(), 117);  // the date of 430 against #1: no year
    EXPECT_TRUE(Reported(4515, "AT_PROC", "checkDateWithZeitkriterium", 5));
    EXPECT_TRUE(Reported(4517, "AT_PROC", "GetAtFile", 7));
    EXPECT_EQ(setAuftrag("X13_#0399"), 30);
    EXPECT_TRUE(Reported(4430, "AT_PROC", "setAuftrag", 2, "X13"));

    // Makes X10 and an order with 205 current for all the cases below. The broken records name
    // 205, and each case only overwrites the series' table file.
    ASSERT_EQ(setAuftrag("X10_#0399$205"), 0);
    const std::string head =
        "short\ntype 0 DATEINAME S NAME\ntype 1 ZEITALT S{S}(W) ZEIT,AUFTRAGSAUSDRUCK,ASW\n"
        "type 2 ZEIT S{S}(W) ZEIT,AUFTRAGSAUSDRUCK,ASW\ntype 3 ERGAENZUNG S{S}{S}(W) "
        "WORT,DATUM,AUFTRAGSAUSDRUCK,ASW\n"
        "type 4 HISTORIE S{S}{S}(W) WORT,DATUM,AUFTRAGSAUSDRUCK,ASW\n"
        "type 5 KUNDENDIENST S{S}{S}(W) WORT,DATUM,AUFTRAGSAUSDRUCK,ASW\n"
        "type 6 BESTELLUNG S{S}{S}(W) SALA,DATUM,AUFTRAGSAUSDRUCK,ASW\ntype 7 CHECKSUMME S CHECKSUMME\n";
    // Most cases add one fault to the full set of record types in head. The third leaves head out,
    // so that the missing types are reported (step 1) although its DATEINAME is right; the second
    // has the types but names another file (step 2). "2(" is an expression with an unclosed
    // parenthesis.
    struct Case {
        std::string text;
        int rc, code;
        const char* function;
        int step;
    } cases[] = {
        {head + "type 8 ANDERS S X\nrecord DATEINAME \"X10AT.DAT\"\nrecord ANDERS \"x\"\n", 55, 4455,
         "GetAtFile", 12},
        {head + "record DATEINAME \"Y10AT.DAT\"\n", 46, 4446, "GetAtFile", 2},
        {"short\ntype 0 DATEINAME S NAME\nrecord DATEINAME \"X10AT.DAT\"\n", 50, 4450, "GetAtFile", 1},
        {head + "record DATEINAME \"X10AT.DAT\"\nrecord ERGAENZUNG \"205\" {} {\"\"} (1)\n", 117, 4517,
         "GetAtFile", 7},
        {head + "record DATEINAME \"X10AT.DAT\"\nrecord HISTORIE \"205\" {\"X0199\"} {} (1)\n", 119, 4519,
         "GetAtFile", 8},
        {head + "record DATEINAME \"X10AT.DAT\"\nrecord BESTELLUNG \"205\" {} {\"2(\"} (1)\n", 119, 4519,
         "GetAtFile", 10},
        {head + "record DATEINAME \"X10AT.DAT\"\nrecord ERGAENZUNG \"205\" {} {} (4080)\n", 117, 4517,
         "GetAtFile", 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10at.dat", c.text));
        EXPECT_EQ(getAswFromAuftrag(), c.rc);
        EXPECT_TRUE(Reported(c.code, "AT_PROC", c.function, c.step));
    }
    // A record with a bad check byte is not the end of the table.
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10at.dat",
                                     head + "record DATEINAME \"X10AT.DAT\"\nrecord ZEIT \"0399\" {} (1)\n"
                                            "bytes 03 07 00 41 00 FF\n"));
    EXPECT_EQ(getAswFromAuftrag(), 55);
    EXPECT_TRUE(Reported(4455, "AT_PROC", "GetAtFile", 13));
    // The same table fails in both passes, but each has its own steps: an unreadable record is 13
    // in GetAtFile and 11 in CheckFzgAuftrag, an unknown one 12 and 10.
    EXPECT_EQ(isAuftragValid(), 55);
    EXPECT_TRUE(Reported(4455, "AT_PROC", "CheckFzgAuftrag", 11));
    ASSERT_TRUE(cdhtest::CompileInto(
        env_, "data/x10at.dat",
        head + "type 8 ANDERS S X\nrecord DATEINAME \"X10AT.DAT\"\nrecord ANDERS \"x\"\n"));
    EXPECT_EQ(isAuftragValid(), 55);
    EXPECT_TRUE(Reported(4455, "AT_PROC", "CheckFzgAuftrag", 10));
    // The series stays current while its file is gone, so the pass itself has to report the failed
    // opening.
    unlink((env_ / "data/x10at.dat").c_str());
    EXPECT_EQ(getAswFromAuftrag(), 32);
}

}  // namespace
