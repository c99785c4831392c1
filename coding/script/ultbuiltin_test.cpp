/*
 * Calls the builtins directly as host functions, without a script. Call places the arguments as a
 * frame on the procedure area, runs the function with the shared call record and returns the
 * frame, in which out arguments show their new values. SetUp gives each test a reset interpreter
 * in the running state and a simulation counter of 0. Besides the results, the tests check the two
 * ways in which a call changes no argument: refused arguments, which also report an error, and a
 * mask that fails, which leaves no trace.
 */
#include "coding/script/ultbuiltin.h"

#include <gtest/gtest.h>

#include "coding/script/ult_test_util.h"

namespace {

using namespace ult_test;

class UltBuiltinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetInterpreter();
        // The count of 51 calls in SimulationFunctions holds only from 0, and an earlier test may
        // have moved the counter.
        UltBuiltinResetSimulation();
        // ResetInterpreter leaves the state idle; from running, a change to EXIT or ERROR can be
        // told from no change.
        UltSetRunState(ULT_STATE_RUNNING);
    }
    // Calls f with args as its frame on area 5; returns the frame afterwards.
    std::vector<UltValue> Call(UltHostFunction f, std::vector<UltValue> args) {
        UltSelectArea(ULT_AREA_PROCEDURE);
        // Drops the frame of the previous call, so that element 0 of the returned values is
        // argument 0 of this one.
        UltClearArea(ULT_AREA_PROCEDURE);
        UltAreaOpenFrame(g_ult_values.current);
        for (UltValue& v : args)
            UltAreaPushMove(g_ult_values.current, std::move(v));
        // The builtins ignore their first parameter, so null will do for the window.
        f(nullptr, UltCall());
        return g_ult_values.current->values;
    }
};

TEST_F(UltBuiltinTest, HexconvertSplitsTheNumberIntoBytes) {
    struct {
        const char* text;
        int b3, b2, b1, b0;
    } cases[] = {
        {"A1B2C3", 0, 0xA1, 0xB2, 0xC3},
        {"  0x12345678", 0x12, 0x34, 0x56, 0x78},
        {"ff zz", 0, 0, 0, 0xFF},
        {"123456789", 0xFF, 0xFF, 0xFF, 0xFF},
        {"", 0, 0, 0, 0},
        {"0X0a", 0, 0, 0, 0x0A},
        {"fFfFfFfF", 0xFF, 0xFF, 0xFF, 0xFF},
        {"-1", 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The outs start at -1, so one that was never written cannot pass for an expected 0.
        auto r = Call(UltBuiltinHexConvert,
                      {UltMakeText(c.text), UltMakeInt(-1), UltMakeInt(-1), UltMakeInt(-1), UltMakeInt(-1)});
        // The frame holds b2, b1, b0 and then b3, unlike the case table, which lists the bytes
        // from the highest down.
        EXPECT_EQ(UltInt(r[1]), c.b2);
        EXPECT_EQ(UltInt(r[2]), c.b1);
        EXPECT_EQ(UltInt(r[3]), c.b0);
        EXPECT_EQ(UltInt(r[4]), c.b3);
    }
}

TEST_F(UltBuiltinTest, MidstrCases) {
    // Start 6 equals the length of "abcdef" and already gives an empty text; start -3 counts as 0
    // and leaves the count of 2 as it is.
    struct {
        int start, count;
        const char* expected;
    } cases[] = {{2, 3, "cde"}, {5, 10, "f"}, {7, 1, ""},      {6, 1, ""},
                 {-3, 2, "ab"}, {1, -4, ""},  {0, 6, "abcdef"}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << "," << c.count);
        auto r = Call(UltBuiltinMidStr,
                      {UltMakeText("old"), UltMakeText("abcdef"), UltMakeInt(c.start), UltMakeInt(c.count)});
        // The result held "old" before the call, so the empty cases also show that it was
        // overwritten.
        EXPECT_EQ(*r[0].text, c.expected);
    }
}

TEST_F(UltBuiltinTest, TextAndNumberConversions) {
    auto r = Call(UltBuiltinStrCat, {UltMakeText("x"), UltMakeText("ab"), UltMakeText("cd")});
    EXPECT_EQ(*r[0].text, "abcd");
    r = Call(UltBuiltinStrLen, {UltMakeInt(0), UltMakeText("hello")});
    EXPECT_EQ(UltInt(r[0]), 5);
    // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would be
    // applied only afterwards.
    r = Call(UltBuiltinIntToString, {UltMakeInt(-2147483647 - 1), UltMakeText("")});
    EXPECT_EQ(*r[1].text, "-2147483648");
    r = Call(UltBuiltinRealToString, {UltMakeReal(3.14159), UltMakeText("8.3"), UltMakeText("")});
    EXPECT_EQ(*r[2].text, "   3.142");
    // 2.5 lies exactly halfway, so the expected 2 rests on the library rounding such halves to the
    // even digit.
    r = Call(UltBuiltinRealToString, {UltMakeReal(2.5), UltMakeText("1"), UltMakeText("")});
    EXPECT_EQ(*r[2].text, "2");  // no point: precision 0
    // The width of -6 pads on the right up to six characters.
    r = Call(UltBuiltinRealToString, {UltMakeReal(2.5), UltMakeText("-6.1"), UltMakeText("")});
    EXPECT_EQ(*r[2].text, "2.5   ");
}

TEST_F(UltBuiltinTest, StrcatIntoOneOfItsOwnArguments) {
    // The result slot also passed as the first text: strcat(s, s, "!").
    UltSelectArea(ULT_AREA_PROCEDURE);
    int s = AddGlobal(UltMakeText("hi"));
    Call(UltBuiltinStrCat, {UltMakeRef(GLOBAL, s), UltMakeRef(GLOBAL, s), UltMakeText("!")});
    // The frame holds only references, so the result is looked up in the global slot they lead to.
    EXPECT_EQ(*Global(s).text, "hi!");
}

TEST_F(UltBuiltinTest, RealtostringCountsHugeWidthAndPrecisionAs1023AndCutsTo1023) {
    auto r = Call(UltBuiltinRealToString, {UltMakeReal(1.0), UltMakeText("99999999999.5"), UltMakeText("")});
    EXPECT_EQ(r[2].text->size(), 1023u);
    // 1.00000 takes seven characters, so the other 1016 of the width are leading blanks.
    EXPECT_EQ(r[2].text->front(), ' ');
    r = Call(UltBuiltinRealToString, {UltMakeReal(1e300), UltMakeText("0.99999"), UltMakeText("")});
    EXPECT_EQ(r[2].text->size(), 1023u);  // 301 digits, the point and 1023 decimals, cut
    // The cut takes decimals from the end, so the leading digits of the number remain.
    EXPECT_EQ(r[2].text->substr(0, 2), "10");
    // Huge numbers in the format are capped, not refused.
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(UltBuiltinTest, SimulationFunctions) {
    std::vector<UltValue> r;
    UltValue value = UltMakeInt(0);
    // The value is fed back from call to call, as an inout variable of a script would be, while
    // the count is kept by the builtin.
    for (int call = 1; call <= 51; ++call) {
        r = Call(UltBuiltinSimDigital, {value});
        value = r[0];
        EXPECT_EQ(UltInt(value), call < 51 ? 0 : 1) << call;
    }
    for (int call = 1; call <= 51; ++call)
        value = Call(UltBuiltinSimDigital, {value})[0];
    EXPECT_EQ(UltInt(value), 0);  // the 102nd call toggles it back

    r = Call(UltBuiltinSimNum,
             {UltMakeReal(10.0), UltMakeInt(0), UltMakeInt(0), UltMakeReal(10.0), UltMakeReal(20.0)});
    EXPECT_DOUBLE_EQ(UltReal(r[0]), 10.1);
    r = Call(UltBuiltinSimNum,
             {UltMakeReal(19.95), UltMakeInt(0), UltMakeInt(0), UltMakeReal(10.0), UltMakeReal(20.0)});
    EXPECT_DOUBLE_EQ(UltReal(r[0]), 10.0);
}

TEST_F(UltBuiltinTest, ExitRequestsTheEnd) {
    Call(UltBuiltinExit, {});
    EXPECT_EQ(UltGetRunState(), ULT_STATE_EXIT);
}

// A missing argument or a text argument of another type: 401, nothing written.
TEST_F(UltBuiltinTest, BadArgumentsAreRefusedWith401) {
    struct Case {
        const char* name;
        UltHostFunction f;
        std::vector<UltValue> args;
    };
    std::vector<Case> cases;
    cases.push_back({"inttostring into an int", UltBuiltinIntToString, {}});
    cases.back().args.push_back(UltMakeInt(5));
    cases.back().args.push_back(UltMakeInt(9));
    cases.push_back({"strlen without text", UltBuiltinStrLen, {}});
    cases.back().args.push_back(UltMakeInt(9));
    // One argument short: the function has to notice the missing fifth before it writes the three
    // outs that exist, or the comparison below fails.
    cases.push_back({"hexconvert with three outs", UltBuiltinHexConvert, {}});
    for (int i = 0; i < 4; ++i)
        cases.back().args.push_back(i == 0 ? UltMakeText("12") : UltMakeInt(9));
    cases.push_back({"midstr of a real", UltBuiltinMidStr, {}});
    for (int i = 0; i < 4; ++i)
        cases.back().args.push_back(i == 1 ? UltMakeReal(1) : UltMakeInt(9));
    // Four arguments reach only to low at position 3; high would be at position 4.
    cases.push_back({"simnum without high", UltBuiltinSimNum, {}});
    for (int i = 0; i < 4; ++i)
        cases.back().args.push_back(UltMakeReal(9));
    cases.push_back({"realtostring into a dangling reference", UltBuiltinRealToString, {}});
    cases.back().args.push_back(UltMakeReal(1));
    cases.back().args.push_back(UltMakeText("1.1"));
    // No global is added after the reset, so slot 40 leads to no value.
    cases.back().args.push_back(UltMakeRef(GLOBAL, 40));
    cases.push_back({"simdigital without argument", UltBuiltinSimDigital, {}});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so each case needs its own reset; otherwise the
        // error entry and the ERROR state of the case before would satisfy the checks.
        ResetInterpreter();
        UltSetRunState(ULT_STATE_RUNNING);
        std::vector<UltValue> before = c.args;
        auto after = Call(c.f, c.args);
        // 401 is found in the step field of the entry, under error code 1060.
        EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 401));
        EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].payload, before[i].payload) << i;
    }
}

TEST_F(UltBuiltinTest, NothingHappensWhenTheMaskFails) {
    *UltCall()->event_flags = 0x70;  // neither 0x02 nor 0x04
    auto r = Call(UltBuiltinStrLen, {UltMakeInt(-1), UltMakeText("abc")});
    // 0x70 and the mask 0x06 share no bit, so the out argument keeps its -1.
    EXPECT_EQ(UltInt(r[0]), -1);
    Call(UltBuiltinExit, {});
    EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
    Call(UltBuiltinStrLen, {});  // not even the missing arguments are looked at
    // Had the arguments been checked before the mask, the empty frame would have left a 401 here.
    EXPECT_EQ(CEMGetErrorCount(), 0);
    *UltCall()->event_flags = 0x04;
    // Bit 0x04 alone lets the call through, since one of the two mask bits is enough.
    r = Call(UltBuiltinStrLen, {UltMakeInt(-1), UltMakeText("abc")});
    EXPECT_EQ(UltInt(r[0]), 3);
}

}  // namespace
