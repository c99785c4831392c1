/*
 * Exercises script values and their areas directly, without running a script: ownership of texts,
 * frame marks and pops, the entry limits, references and argument access. The area functions take
 * an area as a parameter, whereas slots, references and accessors work through the current area of
 * the process-wide context, so the tests of those select area 5 before using it. Numbers are
 * pushed in a known sequence, which makes a wrong index show up as a wrong value.
 */
#include "coding/script/ultvalue.h"

#include <gtest/gtest.h>

#include "coding/script/ult_test_util.h"

namespace {

using namespace ult_test;

class UltValueTest : public ::testing::Test {
  protected:
    // g_ult_values outlives each fixture. The tests expect area 5 to start without values or
    // marks, so leftovers from one test would shift the indexes another relies on.
    void SetUp() override { ResetInterpreter(); }
    UltValueArea& Area(int n) { return g_ult_values.areas[n]; }
};

TEST_F(UltValueTest, AssigningAStringGivesTheTargetItsOwnCopy) {
    UltValue target = UltMakeInt(5);
    {
        UltValue source = UltMakeText("abc");
        target = source;
        source.text->assign("changed");
    }
    EXPECT_EQ(target.type, ULT_STRING);
    EXPECT_EQ(*target.text, "abc");
    // The source has no text but the target still does; operator= tests both sides, so the old
    // text is dropped rather than left on an INT.
    UltValue n = UltMakeInt(7);
    target = n;
    EXPECT_EQ(target.type, ULT_INT);
    EXPECT_EQ(target.text, nullptr);
    EXPECT_EQ(UltInt(target), 7);
    // Both names denote one object, so the assignment takes the early return for this == &o and
    // leaves the value as it was.
    const UltValue& alias = target;
    target = alias;
    EXPECT_EQ(UltInt(target), 7);
}

TEST_F(UltValueTest, ChangingTypeFreesOrCreatesTheText) {
    UltValue v = UltMakeText("x");
    // The high half is filled as well, so that clearing only the low 32 bits can be told apart
    // from clearing the whole payload.
    v.payload = 0x1234567800000009ull;
    UltValueChangeType(&v, ULT_BOOL);
    EXPECT_EQ(v.text, nullptr);
    EXPECT_EQ(v.payload, 0x1234567800000000ull);  // the low 32 bits zeroed
    UltValueChangeType(&v, ULT_STRING);
    ASSERT_NE(v.text, nullptr);
    EXPECT_EQ(*v.text, "");
    UltValueSet(&v, ULT_INT, 3);
    EXPECT_EQ(v.text, nullptr);
    EXPECT_EQ(v.kind, ULT_PLAIN);
    UltValueMakeRef(&v, LOCAL, 4);
    EXPECT_EQ(v.type, ULT_NONE);
    EXPECT_EQ(v.kind, ULT_REFERENCE);
}

TEST_F(UltValueTest, TypeCodesNamesAndLiteralKinds) {
    EXPECT_EQ(UltTypeCodeOf(ULT_BOOL), 80u);
    EXPECT_EQ(UltTypeCodeOf(ULT_STRING), 83u);
    // ULONG shares 84 with NONE, while the way back from a code uses 85 for ULONG. The two
    // mappings are therefore not inverses, and a type can't be sent through its code and recovered
    // in general.
    EXPECT_EQ(UltTypeCodeOf(ULT_ULONG), 84u);
    EXPECT_EQ(UltTypeCodeOf(ULT_NONE), 84u);
    EXPECT_EQ(UltTypeOfCode(85), ULT_ULONG);
    EXPECT_EQ(UltTypeOfCode(86), ULT_NONE);
    EXPECT_STREQ(UltTypeName(ULT_OBJECT), "OBJECT");
    EXPECT_STREQ(UltTypeName(9), "UNDEFINED");
    EXPECT_EQ(UltTypeOfLiteralKind(5), ULT_INT);
    EXPECT_EQ(UltTypeOfLiteralKind(7), ULT_NONE);
    UltValue s = UltMakeOfTypeCode(ULT_TC_STRING);
    ASSERT_NE(s.text, nullptr);
    EXPECT_EQ(UltMakeOfTypeCode(ULT_TC_REAL).type, ULT_REAL);
    EXPECT_EQ(UltMakeOfTypeCode(3).type, ULT_NONE);
}

TEST_F(UltValueTest, FramesAndPopsStopAtTheMark) {
    UltValueArea& a = Area(5);
    UltAreaCloseFrame(&a);  // no mark: nothing destroyed
    EXPECT_EQ(a.current_mark, 0);
    for (int i = 0; i < 3; ++i)
        UltAreaPushMove(&a, UltMakeInt(i));
    // Three values lie in the area, so the mark becomes 3 and protects indexes 0 to 2.
    ASSERT_TRUE(UltAreaOpenFrame(&a));
    EXPECT_EQ(a.current_mark, 3);
    UltAreaPushMove(&a, UltMakeInt(10));
    UltAreaPushMove(&a, UltMakeInt(11));
    // The size is 5 and the mark 3: two rounds remove 11 and 10, then the size equals the mark and
    // the loop ends with one pop unused.
    UltAreaPop(&a, 3);  // only the two above the mark go
    EXPECT_EQ(a.values.size(), 3u);
    UltAreaPushMove(&a, UltMakeInt(12));
    UltAreaCloseFrame(&a);
    EXPECT_EQ(a.values.size(), 3u);
    EXPECT_EQ(a.current_mark, 0);
    // The only mark went with the previous close, so this call takes the path without marks and
    // the three lower values survive.
    UltAreaCloseFrame(&a);
    EXPECT_EQ(a.values.size(), 3u);
}

TEST_F(UltValueTest, AreasAndListsStopAt65535Entries) {
    UltValueArea& a = Area(5);
    for (int i = 0; i < kUltAreaLimit; ++i) {
        ASSERT_EQ(UltAreaPushMove(&a, UltMakeInt(i)), i);
        // The room the area grows to stays within the limit: the executor's
        // short push takes room below the capacity as room within the limit.
        ASSERT_LE(a.values.capacity(), size_t(kUltAreaLimit));
    }
    EXPECT_EQ(UltAreaPush(&a, UltMakeInt(0)), -1);
    EXPECT_EQ(a.values.size(), size_t(kUltAreaLimit));
    // A frame adds a mark but no value, so it can still be opened on a full area.
    ASSERT_TRUE(UltAreaOpenFrame(&a));
    EXPECT_EQ(a.current_mark, 65535);  // still fits the 16-bit mark
    // Also removes the mark just opened; with it left in place, the last of the 65535 opens below
    // would fail.
    UltAreaClear(&a);
    for (int i = 0; i < kUltAreaLimit; ++i)
        ASSERT_TRUE(UltAreaOpenFrame(&a));
    EXPECT_FALSE(UltAreaOpenFrame(&a));
    for (int i = 0; i < kUltAreaLimit; ++i)
        ASSERT_TRUE(UltAreaPushReturn(&a, UltReturnRecord{}));
    EXPECT_FALSE(UltAreaPushReturn(&a, UltReturnRecord{}));
    // A copy of a value of the same area, pushed while the area grows.
    UltValueArea growing;
    ASSERT_EQ(UltAreaPushMove(&growing, UltMakeText("first")), 0);
    // The argument refers into the very vector that may reallocate during the push, so its text
    // must be copied before the old storage is released.
    for (int i = 1; i < 200; ++i)
        ASSERT_EQ(UltAreaPush(&growing, growing.values[0]), i);
    ASSERT_NE(growing.values[199].text, nullptr);
    EXPECT_EQ(*growing.values[199].text, "first");
}

TEST_F(UltValueTest, ALocalReferenceKeepsItsAbsoluteIndex) {
    UltSelectArea(ULT_AREA_PROCEDURE);
    UltValueArea& a = Area(5);
    for (int i = 0; i < 12; ++i)
        UltAreaPushMove(&a, UltMakeInt(100 + i));
    // Set by hand instead of through a mark: LOCAL 1 then means index 10 + 1 = 11, which holds 100
    // + 11 = 111.
    g_ult_values.frame_base = 10;
    EXPECT_EQ(UltInt(*UltSlot(LOCAL, 1)), 111);
    UltValue ref = UltMakeRef(LOCAL, 10 + 1);
    // Moving the base changes what LOCAL indexes mean but not the reference, which still names
    // index 11.
    g_ult_values.frame_base = 2;
    EXPECT_EQ(UltInt(*UltRefTarget(ref)), 111);
    EXPECT_EQ(UltSlot(LOCAL, 10), nullptr);  // 12 is beyond the top
    EXPECT_EQ(UltSlot(3, 0), nullptr);
    EXPECT_EQ(UltRefTarget(UltMakeRef(LOCAL, 12)), nullptr);
    EXPECT_EQ(UltRefTarget(UltMakeRef(7, 0)), nullptr);
    EXPECT_EQ(UltSelectArea(0), ULT_AREA_PROCEDURE);
    EXPECT_EQ(UltAreaClass(0), 0);
    EXPECT_EQ(UltAreaClass(1), 1);
    EXPECT_EQ(UltAreaClass(4), 2);
}

TEST_F(UltValueTest, AccessorsFollowReferencesAndStayInsideTheFrame) {
    int g = AddGlobal(UltMakeReal(1.5));
    UltSelectArea(ULT_AREA_PROCEDURE);
    UltValueArea& a = Area(5);
    UltAreaPushMove(&a, UltMakeInt(99));  // below the frame
    // The mark is 1, so argument 0 is the value at index 1. Accessors count from the current mark,
    // not from frame_base, so no refresh is needed here.
    UltAreaOpenFrame(&a);
    UltAreaPushMove(&a, UltMakeRef(GLOBAL, g));
    UltAreaPushMove(&a, UltMakeText("t"));
    UltAreaPushMove(&a, UltMakeRef(GLOBAL, 5));  // names no slot
    EXPECT_EQ(UltArgCount(), 3);

    // Setting the integer of a REAL leaves it REAL and changes the low half.
    ASSERT_TRUE(UltArgSetInt(0, 7));
    EXPECT_EQ(Global(g).type, ULT_REAL);
    EXPECT_EQ(UltLow(Global(g)), 7u);
    // Replaces all 64 bits, including the low half just set to 7, so the number reads back
    // exactly.
    ASSERT_TRUE(UltArgSetReal(0, 2.25));
    double r;
    ASSERT_TRUE(UltArgGetReal(0, &r));
    EXPECT_EQ(r, 2.25);

    ASSERT_NE(UltArgText(1), nullptr);
    EXPECT_EQ(UltArgText(0), nullptr);  // not a STRING
    EXPECT_EQ(UltArg(2), nullptr);      // dangling reference
    EXPECT_EQ(UltArg(3), nullptr);      // beyond the frame
    // Index 1 - 1 = 0 does exist and holds 99, but it belongs below the frame and must not be
    // reachable as an argument.
    EXPECT_EQ(UltArg(-1), nullptr);
    int32_t n = 5;
    EXPECT_FALSE(UltArgGetInt(3, &n));
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(UltArgSetInt(2, 1));
    uint32_t lo, hi;
    ASSERT_TRUE(UltArgSetPair(1, 1, 2));
    ASSERT_TRUE(UltArgGetPair(1, &lo, &hi));
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 2u);
}

}  // namespace
