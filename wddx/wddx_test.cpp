// Tests of the WDDX value model: constructors and getters by kind, struct members
// by exact name in insertion order, array items, ownership and freeing.
#include "wddx/wddx.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// Each getter accepts exactly the kinds it names; the table lists which getters
// succeed for a value of each constructor.
struct KindCase {
    const char* name;
    // A captureless lambda converts to this plain function pointer, so the table holds no heap
    // values and each test run makes, and then owns, a fresh one.
    WddxValue* (*make)();
    int type;
    // as_int stands for both WddxGetInt and WddxGetLong, which accept the same kind.
    bool as_int, as_ulong, as_double, as_boolean, as_string;
};

// The payloads are tied to the checks in the test below: -7, 2.5, 2 and "x" are expected there
// literally. The ulong row uses 4000000000 because it lies above 2147483647 and so cannot be a
// signed number.
const KindCase kKinds[] = {
    {"null", [] { return WddxNewNull(); }, 0, false, false, false, false, false},
    {"string", [] { return WddxNewString("x"); }, 1, false, false, false, false, true},
    {"int", [] { return WddxNewInt(-7); }, 2, true, true, false, false, false},
    {"long", [] { return WddxNewLong(-7L); }, 2, true, true, false, false, false},
    {"double", [] { return WddxNewDouble(2.5); }, 3, false, false, true, false, false},
    {"boolean", [] { return WddxNewBoolean(2); }, 4, false, false, false, true, false},
    {"array", [] { return WddxNewEmptyArray(); }, 5, false, false, false, false, false},
    {"struct", [] { return WddxNewStruct(); }, 6, false, false, false, false, false},
    {"ulong", [] { return WddxNewULong(4000000000UL); }, 8, false, true, false, false, false},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages;
// without it the struct would be shown as raw bytes.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.name;
}

class KindTest : public ::testing::TestWithParam<KindCase> {};

// Runs every getter against one value, so a row checks the refusals as well as the match. The int
// and long rows set two flags because WddxGetULong also takes kind 2.
TEST_P(KindTest, GettersAcceptOnlyTheirKinds) {
    const KindCase& c = GetParam();
    WddxValuePtr v(c.make());
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(c.type, WddxGetType(v.get()));
    // 99 differs from every payload in the table, so an output still holding 99 proves that the
    // getter did not write to it.
    int i = 99;
    long l = 99;
    unsigned long ul = 99;
    double d = 99;
    unsigned char b = 99;
    const char* s = nullptr;
    EXPECT_EQ(c.as_int, WddxGetInt(&i, v.get()));
    EXPECT_EQ(c.as_int, WddxGetLong(&l, v.get()));
    EXPECT_EQ(c.as_ulong, WddxGetULong(&ul, v.get()));
    EXPECT_EQ(c.as_double, WddxGetDouble(&d, v.get()));
    EXPECT_EQ(c.as_boolean, WddxGetBoolean(&b, v.get()));
    EXPECT_EQ(c.as_string, WddxGetString(&s, v.get()));
    // A refused getter stores nothing; an accepted one stores the payload.
    EXPECT_EQ(c.as_int ? -7 : 99, i);
    EXPECT_EQ(c.as_int ? -7L : 99L, l);
    // Only the refusal is checked here, since the accepted results differ by row: -7 reads as
    // 4294967289, the ulong row as 4000000000.
    if (!c.as_ulong) {
        EXPECT_EQ(99UL, ul);
    }
    EXPECT_EQ(c.as_double ? 2.5 : 99.0, d);
    // The byte comes back as 2, not as 1: the value keeps what it was given, although anything but
    // 0 means true.
    EXPECT_EQ(c.as_boolean ? 2 : 99, b);
    if (c.as_string) {
        EXPECT_STREQ("x", s);
    } else {
        EXPECT_EQ(nullptr, s);
    }
    // Every getter refuses a NULL value.
    EXPECT_FALSE(WddxGetInt(&i, nullptr));
    EXPECT_FALSE(WddxGetString(&s, nullptr));
}

// The generator puts the row's name into the test name. GoogleTest needs these to be unique and
// made of letters, digits or underscores, so a new row must keep to that.
INSTANTIATE_TEST_SUITE_P(Kinds, KindTest, ::testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WddxValueTest, UnsignedNumbersTakeSignedOnesBitForBit) {
    WddxValuePtr minus_one(WddxNewInt(-1));
    unsigned long ul = 0;
    ASSERT_TRUE(WddxGetULong(&ul, minus_one.get()));
    EXPECT_EQ(4294967295UL, ul);

    WddxValuePtr big(WddxNewULong(4294967295UL));
    ASSERT_TRUE(WddxGetULong(&ul, big.get()));
    EXPECT_EQ(4294967295UL, ul);
    long l = 0;
    // The kind decides, not the range: 4294967295 would fit a 64-bit long, yet kind 8 is refused.
    EXPECT_FALSE(WddxGetLong(&l, big.get()));
}

// Each refused literal lies one step outside its range, and -2147483648 is the lowest that still
// fits. The literals need a 64-bit long.
TEST(WddxValueTest, NumbersWiderThan32BitsAreRefused) {
    EXPECT_EQ(nullptr, WddxNewLong(2147483648L));
    EXPECT_EQ(nullptr, WddxNewLong(-2147483649L));
    EXPECT_EQ(nullptr, WddxNewULong(4294967296UL));
    WddxValuePtr lowest(WddxNewLong(-2147483648L));
    EXPECT_EQ(WDDX_TYPE_NUMBER, WddxGetType(lowest.get()));
}

TEST(WddxValueTest, StringsCopyTheirTextAndNullIsEmpty) {
    char buf[] = "abc";
    WddxValuePtr v(WddxNewString(buf));
    // Changing the source buffer after construction would show through if the value pointed into
    // it.
    buf[0] = 'X';
    const char* s = nullptr;
    ASSERT_TRUE(WddxGetString(&s, v.get()));
    EXPECT_STREQ("abc", s);

    WddxValuePtr empty(WddxNewString(nullptr));
    ASSERT_TRUE(WddxGetString(&s, empty.get()));
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("", s);
}

TEST(WddxValueTest, ArraysOfCountItems) {
    EXPECT_EQ(nullptr, WddxNewArray(0));
    EXPECT_EQ(nullptr, WddxNewArray(-1));
    WddxValuePtr empty(WddxNewEmptyArray());
    EXPECT_EQ(0, WddxGetArrayLength(empty.get()));
    EXPECT_EQ(nullptr, WddxGetArrayItem(empty.get(), 0));

    WddxValuePtr a(WddxNewArray(3));
    ASSERT_EQ(3, WddxGetArrayLength(a.get()));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(WDDX_TYPE_NULL, WddxGetType(WddxGetArrayItem(a.get(), i)));
    EXPECT_EQ(nullptr, WddxGetArrayItem(a.get(), 3));
    EXPECT_EQ(nullptr, WddxGetArrayItem(a.get(), -1));

    WddxSetArrayItem(a.get(), 1, WddxNewInt(5));  // frees the null it replaces
    int n = 0;
    EXPECT_TRUE(WddxGetInt(&n, WddxGetArrayItem(a.get(), 1)));
    EXPECT_EQ(5, n);
    WddxSetArrayItem(a.get(), 1, nullptr);
    EXPECT_EQ(WDDX_TYPE_NULL, WddxGetType(WddxGetArrayItem(a.get(), 1)));

    // Storing the value a slot already holds changes nothing (and frees nothing).
    WddxValue* item = WddxGetArrayItem(a.get(), 2);
    // If the store freed the old item first, the slot would keep a dangling pointer and the
    // array's own release would free it again.
    WddxSetArrayItem(a.get(), 2, item);
    EXPECT_EQ(item, WddxGetArrayItem(a.get(), 2));
}

// Passes n.get() rather than n.release(), because ownership never moves in a refused call. A store
// that succeeded by mistake would give the value two owners and end in a double free.
TEST(WddxValueTest, RefusedStoresLeaveTheValueToTheCaller) {
    WddxValuePtr a(WddxNewArray(2));
    WddxValuePtr st(WddxNewStruct());
    WddxValuePtr n(WddxNewInt(1));
    // Each refused call leaves `n` owned here; the leak checker and the final
    // free prove that nothing took it.
    WddxSetArrayItem(a.get(), 2, n.get());
    WddxSetArrayItem(a.get(), -1, n.get());
    WddxSetArrayItem(st.get(), 0, n.get());
    WddxSetArrayItem(nullptr, 0, n.get());
    WddxSetStructVar(a.get(), "x", n.get());
    WddxSetStructVar(st.get(), nullptr, n.get());
    WddxSetStructVar(nullptr, "x", n.get());
    EXPECT_EQ(nullptr, WddxGetStructVar(st.get(), "x"));
    EXPECT_EQ(WDDX_TYPE_NULL, WddxGetType(WddxGetArrayItem(a.get(), 0)));
}

TEST(WddxValueTest, StructMembersKeepOrderAndAreFoundByExactName) {
    WddxValuePtr st(WddxNewStruct());
    WddxSetStructVar(st.get(), "Return", WddxNewInt(1));
    WddxSetStructVar(st.get(), "return", WddxNewInt(2));
    // A NULL value still creates the member, holding a new null value, which is why "Text" appears
    // in the names below.
    WddxSetStructVar(st.get(), "Text", nullptr);
    WddxSetStructVar(st.get(), "Return", WddxNewInt(3));  // replaces in place

    std::vector<std::string> names;
    for (WddxStructVar* var = st->data.vars; var; var = var->next)
        names.push_back(var->name);
    // Four stores leave three names: the second "Return" kept the first position, while "return"
    // counts as a different name.
    EXPECT_EQ((std::vector<std::string>{"Return", "return", "Text"}), names);

    int n = 0;
    ASSERT_TRUE(WddxGetInt(&n, WddxGetStructVar(st.get(), "Return")));
    EXPECT_EQ(3, n);
    ASSERT_TRUE(WddxGetInt(&n, WddxGetStructVar(st.get(), "return")));
    EXPECT_EQ(2, n);
    EXPECT_EQ(WDDX_TYPE_NULL, WddxGetType(WddxGetStructVar(st.get(), "Text")));
    EXPECT_EQ(nullptr, WddxGetStructVar(st.get(), "RETURN"));
    EXPECT_EQ(nullptr, WddxGetStructVar(st.get(), nullptr));
    EXPECT_EQ(nullptr, WddxGetStructVar(nullptr, "Return"));

    // The name is copied; storing a member's own value again keeps it alive.
    char name[] = "Own";
    WddxSetStructVar(st.get(), name, WddxNewString("v"));
    name[0] = 'X';
    WddxValue* own = WddxGetStructVar(st.get(), "Own");
    ASSERT_NE(nullptr, own);
    // Passes the member's own pointer back in. Freeing the old value before comparing the two
    // would leave the member with freed memory, which the read below would touch.
    WddxSetStructVar(st.get(), "Own", own);
    const char* s = nullptr;
    ASSERT_TRUE(WddxGetString(&s, WddxGetStructVar(st.get(), "Own")));
    EXPECT_STREQ("v", s);
}

TEST(WddxValueTest, TypeAndLengthOfMisusedValues) {
    EXPECT_EQ(-1, WddxGetType(nullptr));
    WddxValuePtr st(WddxNewStruct());
    EXPECT_EQ(-1, WddxGetArrayLength(st.get()));
    EXPECT_EQ(-1, WddxGetArrayLength(nullptr));
}

TEST(WddxValueTest, FreeingClearsThePointerAndWholeTrees) {
    WddxValue* none = nullptr;
    WddxFreeValue(&none);
    WddxFreeValue(nullptr);

    // A wide and nested tree; the leak checker proves everything below is freed.
    WddxValue* root = WddxNewStruct();
    WddxValue* a = WddxNewArray(2);
    WddxSetArrayItem(a, 0, WddxNewString("item"));
    // From here the root owns the array, so only the root is freed at the end.
    WddxSetStructVar(root, "nested", a);
    // Very many members are freed without recursing over the member list.
    WddxValue* wide = WddxNewStruct();
    WddxStructVar** link = &wide->data.vars;
    // WddxSetStructVar would not do here: all the members are named "a", so each store would
    // replace the one before and leave a single member.
    for (int i = 0; i < 200000; i++) {  // appended directly, as the reader does
        *link = new WddxStructVar{new char[2]{'a', '\0'}, WddxNewNull(), nullptr};
        // link points at the last next field, so each append takes one step however long the list
        // is.
        link = &(*link)->next;
    }
    WddxSetStructVar(root, "wide", wide);
    WddxFreeValue(&root);
    EXPECT_EQ(nullptr, root);

    WddxValue* s = WddxNewString("x");
    // The cleared payload lets the WddxFreeValue that follows release the record without freeing
    // the text a second time.
    WddxFreeValueData(s);
    EXPECT_EQ(nullptr, s->data.string);
    WddxFreeValue(&s);
}

TEST(WddxValueTest, AppendedMembersKeepDuplicatesInOrder) {
    WddxValuePtr st(WddxNewStruct());
    WddxStructVar* tail = WddxAppendStructVar(st.get(), nullptr, "Return", WddxNewInt(1));
    ASSERT_NE(nullptr, tail);
    tail = WddxAppendStructVar(st.get(), tail, "Return", WddxNewInt(2));
    // The view is four bytes long, so the name is taken by length, and the check of tail->name
    // shows that the copy is terminated after "Text".
    tail = WddxAppendStructVar(st.get(), tail, std::string_view("Text\0x", 4), WddxNewString("t"));
    ASSERT_NE(nullptr, tail);
    int first = 0;
    // Lookup stops at the first match, so the second "Return" can only be reached by walking the
    // list.
    EXPECT_TRUE(WddxGetInt(&first, WddxGetStructVar(st.get(), "Return")));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, st->data.vars->next->value->data.number);
    EXPECT_STREQ("Text", tail->name);
    // A replaced member value and the members made with their names are freed alike.
    WddxSetStructVar(st.get(), "Text", WddxNewString("longer than before"));
    const char* text = nullptr;
    EXPECT_TRUE(WddxGetString(&text, WddxGetStructVar(st.get(), "Text")));
    EXPECT_STREQ("longer than before", text);

    // Refused: the value stays with the caller.
    WddxValuePtr value(WddxNewNull());
    // The value is both target and content here; being no struct, it is refused and stays with its
    // WddxValuePtr.
    EXPECT_EQ(nullptr, WddxAppendStructVar(value.get(), nullptr, "x", value.get()));
    // Unlike WddxSetStructVar, appending does not turn NULL into a null value.
    EXPECT_EQ(nullptr, WddxAppendStructVar(st.get(), tail, "x", nullptr));
}

TEST(WddxValueTest, StringOfLengthIsWrittenInPlace) {
    WddxValuePtr v(WddxNewStringOfLength(5));
    const char* text = nullptr;
    ASSERT_TRUE(WddxGetString(&text, v.get()));
    EXPECT_STREQ("", text);
    // Six bytes: the five letters and the terminating NUL, for which WddxNewStringOfLength(5)
    // leaves room beyond its five characters.
    std::memcpy(v->data.string, "abcde", 6);
    ASSERT_TRUE(WddxGetString(&text, v.get()));
    EXPECT_STREQ("abcde", text);
}

}  // namespace
