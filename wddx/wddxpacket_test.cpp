// Tests of the WDDX packet reader and writer: accepted and refused packets with
// the value tree expected, the exact written text, round trips checked by
// xmllint, and packets indented by python's minidom.
#include "wddx/wddxpacket.h"

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "common/wddxutil.h"

namespace {

// Matches, byte for byte, what the writer puts before the data element when it gets no comment:
// UnwritableTreesFail compares the writer's output with this text plus "<data>". A change to the
// writer's prologue has to be made here too.
const char kHead[] =
    "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'>"
    "<wddxPacket version='1.0'><header/>";

// The data goes in as it is, without entity coding, so a case can pass broken markup or raw
// ampersands to the reader.
std::string Packet(const std::string& data) {
    return kHead + std::string("<data>") + data + "</data></wddxPacket>";
}

// A compact text of a value tree: null, s"text", n-5, u7, d1.5, b1,
// [item,item], {name:value,name:value}; "FAIL" for no value.
std::string Describe(const WddxValue* v) {
    // Recursive, so a member whose value pointer is null shows as FAIL inside the braces, while a
    // refused packet gives the bare word FAIL. String text is not escaped: a quote in the value
    // appears as a plain quote between the outer ones.
    if (!v) return "FAIL";
    char buf[64];
    switch (v->type) {
        case WDDX_TYPE_NULL:
            return "null";
        case WDDX_TYPE_STRING:
            return "s\"" + std::string(v->data.string) + "\"";
        case WDDX_TYPE_NUMBER:
            return "n" + std::to_string(v->data.number);
        case WDDX_TYPE_ULONG:
            return "u" + std::to_string(v->data.unumber);
        case WDDX_TYPE_DOUBLE:
            // Seventeen significant digits tell any two different doubles apart, so a value that
            // was rounded on the way shows up. 1.5 still prints as d1.5, but the double nearest to
            // 0.1 prints as d0.10000000000000001.
            std::snprintf(buf, sizeof buf, "d%.17g", v->data.dbl);
            return buf;
        case WDDX_TYPE_BOOLEAN:
            return v->data.boolean ? "b1" : "b0";
        case WDDX_TYPE_ARRAY: {
            std::string s = "[";
            for (int i = 0; i < WddxGetArrayLength(v); i++)
                s += (i ? "," : "") + Describe(WddxGetArrayItem(v, i));
            return s + "]";
        }
        case WDDX_TYPE_STRUCT: {
            std::string s = "{";
            // Walks the member list itself instead of looking names up, so that document order and
            // duplicate names both show: two members called a give {a:n1,a:n2}.
            for (const WddxStructVar* var = v->data.vars; var; var = var->next)
                s += (var == v->data.vars ? "" : ",") + std::string(var->name) + ":" + Describe(var->value);
            return s + "}";
        }
        // An unknown type is printed with its number instead of being taken for a known kind, so a
        // mismatch names the type that was found.
        default:
            return "kind" + std::to_string(v->type);
    }
}

// Goes through the overload for C strings, so the text would end at its first NUL; tests with a
// NUL inside the text call the string_view overload themselves. The smart pointer frees the tree
// once the description is built.
std::string ParseAndDescribe(const std::string& text) {
    WddxValuePtr v(WddxParsePacket(text.c_str()));
    return Describe(v.get());
}

struct ReadCase {
    // Becomes the last part of the test's name, so it must be unique within its table and consist
    // of letters, digits and underscores only, as GoogleTest demands.
    const char* name;
    std::string data;  // the content of <data>, wrapped into a packet
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. A failing case is then reported by its name and not as a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.name;
}

// The number cases show how the text picks the type. 2147483647 still fits a signed number,
// 2147483648 becomes unsigned, and 99999999999 fits neither and is refused. A decimal point or an
// exponent gives a double: 1e3 reads as 1000, and 0x1.8p1 as 1.5 times 2, which is 3. Entities are
// decoded in one pass, so "&amp;lt;" ends as "&lt;" and not as "<". An array may hold more
// children than its length says, which are dropped, but not fewer.
const ReadCase kReadCases[] = {
    // Strings and entities: exactly five are decoded, any other "&" stays.
    {"string_entity", "<string>a&amp;b</string>", "s\"a&b\""},
    {"string_five_entities", "<string>&lt;&gt;&quot;&apos;&amp;</string>", "s\"<>\"'&\""},
    {"string_other_ampersands", "<string>&nbsp;&#65;&amp;lt;&</string>", "s\"&nbsp;&#65;&lt;&\""},
    {"string_blanks_kept", "<string> a\tb \n</string>", "s\" a\tb \n\""},
    {"string_open_close_empty", "<string></string>", "s\"\""},
    {"string_empty_tag", "<string/>", "s\"\""},
    {"string_raw_quotes", "<string>it's \"x\"</string>", "s\"it's \"x\"\""},
    {"string_with_child", "<string>a<null/></string>", "FAIL"},
    // Numbers in each form.
    {"number_negative", "<number>-5</number>", "n-5"},
    {"number_int_max", "<number>2147483647</number>", "n2147483647"},
    {"number_int_min", "<number>-2147483648</number>", "n-2147483648"},
    {"number_unsigned", "<number>2147483648</number>", "u2147483648"},
    {"number_unsigned_max", "<number>4294967295</number>", "u4294967295"},
    {"number_too_big", "<number>99999999999</number>", "FAIL"},
    {"number_negative_too_small", "<number>-3000000000</number>", "FAIL"},
    {"number_exponent", "<number>1e3</number>", "d1000"},
    {"number_exponent_upper", "<number>2.5E-1</number>", "d0.25"},
    {"number_decimal", "<number>-0.5</number>", "d-0.5"},
    {"number_decimal_trailing_text", "<number>1.5abc</number>", "d1.5"},
    {"number_decimal_leading_blank", "<number> 2.5</number>", "d2.5"},
    {"number_hexadecimal_float", "<number>0x1.8p1</number>", "d3"},
    {"number_long_decimal", "<number>0.1000000000000000055511151231257827</number>", "d0.10000000000000001"},
    {"number_leading_blank_trailing_text", "<number> 42abc</number>", "n42"},
    {"number_without_digits", "<number>abc</number>", "n0"},
    {"number_empty", "<number></number>", "FAIL"},
    {"number_empty_tag", "<number/>", "FAIL"},
    // Null and boolean come only as empty tags.
    {"null", "<null/>", "null"},
    {"null_blank_before_slash", "<null />", "null"},
    {"null_open_close", "<null></null>", "FAIL"},
    {"boolean_true", "<boolean value='true'/>", "b1"},
    {"boolean_double_quotes", "<boolean value=\"true\"/>", "b1"},
    {"boolean_false", "<boolean value='false'/>", "b0"},
    {"boolean_upper_case_is_false", "<boolean value='TRUE'/>", "b0"},
    {"boolean_open_close", "<boolean value='true'></boolean>", "FAIL"},
    {"boolean_without_value", "<boolean/>", "FAIL"},
    {"boolean_other_attribute", "<boolean val='true'/>", "FAIL"},
    // Arrays: the length attribute against the children.
    {"array_two", "<array length='2'><number>1</number><string>x</string></array>", "[n1,s\"x\"]"},
    {"array_length_longer", "<array length='2'><null/></array>", "FAIL"},
    {"array_length_shorter", "<array length='1'><null/><null/></array>", "[null]"},
    {"array_empty", "<array length='0'></array>", "[]"},
    {"array_empty_tag", "<array length='0'/>", "[]"},
    {"array_empty_tag_with_length", "<array length='1'/>", "FAIL"},
    {"array_negative_length", "<array length='-1'></array>", "FAIL"},
    {"array_huge_length", "<array length='2000000000'><null/></array>", "FAIL"},
    {"array_without_length", "<array><null/></array>", "FAIL"},
    {"array_text_before_item", "<array length='1'> <null/></array>", "FAIL"},
    {"array_ignored_recordset",
     "<array length='1'><null/><recordset rowCount='1'><field name='a'><null/></field></recordset></array>",
     "[null]"},
    {"array_nested", "<array length='1'><array length='1'><boolean value='true'/></array></array>", "[[b1]]"},
    // Structs: members in document order, duplicates kept, names decoded.
    {"struct_members",
     "<struct><var name='CmdName'><string>trelGetVersion</string></var>"
     "<var name=\"CmdParam\"><struct><var name='a'><null/></var></struct></var></struct>",
     "{CmdName:s\"trelGetVersion\",CmdParam:{a:null}}"},
    {"struct_duplicate_names",
     "<struct><var name='a'><number>1</number></var><var name='a'><number>2</number></var></struct>",
     "{a:n1,a:n2}"},
    {"struct_coded_name", "<struct><var name='a&amp;b&apos;'><null/></var></struct>", "{a&b':null}"},
    {"struct_empty", "<struct></struct>", "FAIL"},
    {"struct_empty_tag", "<struct/>", "FAIL"},
    {"struct_blank_before_first_var", "<struct> <var name='a'><null/></var></struct>", "FAIL"},
    {"struct_blank_between_vars_skipped",
     "<struct><var name='a'><null/></var>\n <var name='b'><null/></var>\n</struct>", "{a:null,b:null}"},
    {"struct_value_without_var", "<struct><null/></struct>", "FAIL"},
    {"var_two_values", "<struct><var name='a'><null/><null/></var></struct>", "FAIL"},
    {"var_no_value", "<struct><var name='a'></var></struct>", "FAIL"},
    {"var_without_name", "<struct><var><null/></var></struct>", "FAIL"},
    {"var_name_99", "<struct><var name='" + std::string(99, 'n') + "'><null/></var></struct>",
     "{" + std::string(99, 'n') + ":null}"},
    {"var_name_100", "<struct><var name='" + std::string(100, 'n') + "'><null/></var></struct>", "FAIL"},
    // Elements that cannot be read.
    {"recordset_wanted", "<recordset rowCount='0'><field name='a'><null/></field></recordset>", "FAIL"},
    {"unknown_element", "<dateTime>2024-01-01</dateTime>", "FAIL"},
    {"unknown_closing_tag", "<string>x</strin>", "FAIL"},
    {"mismatched_closing_tag", "<string>x</number>", "FAIL"},
    {"two_values_in_data", "<null/><null/>", "FAIL"},
    {"line_break_after_data", "\n<string>x</string>", "FAIL"},
    {"blank_after_value_skipped", "<string>x</string> \n", "s\"x\""},
    {"unterminated", "<string>x", "FAIL"},
};

// Holds no state of its own; it only ties the test body to the case type, so each row of the table
// runs and fails as a separate test.
class ReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadTest, ValueTreeOrFailure) {
    EXPECT_EQ(GetParam().expected, ParseAndDescribe(Packet(GetParam().data)));
}

// The last argument replaces GoogleTest's running index with the row's name, which gives names
// such as Packets/ReadTest.ValueTreeOrFailure/null and lets a single case be chosen with a filter.
INSTANTIATE_TEST_SUITE_P(Packets, ReadTest, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Whole packets: the envelope around the data.
struct EnvelopeCase {
    const char* name;
    // The whole packet text, passed to the reader without Packet() around it, since the envelope
    // is what these cases vary.
    std::string text;
    const char* expected;
};

void PrintTo(const EnvelopeCase& c, std::ostream* os) {
    *os << c.name;
}

// The reader is lenient before and after the packet and strict inside it. A comment ahead of the
// packet and junk behind its closing tag are ignored, yet a single blank between the packet tag
// and data is refused. One header may come before data, two may not, and of two data elements the
// first supplies the value.
const EnvelopeCase kEnvelopeCases[] = {
    {"minimal", "<wddxPacket version='1.0'><data><null/></data></wddxPacket>", "null"},
    {"header_with_comment",
     "<wddxPacket version='1.0'><header><comment>hi &amp; "
     "bye</comment></header><data><null/></data></wddxPacket>",
     "null"},
    {"header_empty_pair", "<wddxPacket version='1.0'><header></header><data><null/></data></wddxPacket>",
     "null"},
    {"any_version_value", "<wddxPacket version='0.9'><data><null/></data></wddxPacket>", "null"},
    {"without_version", "<wddxPacket><header/><data><null/></data></wddxPacket>", "FAIL"},
    {"other_attribute", "<wddxPacket Version='1.0'><data><null/></data></wddxPacket>", "FAIL"},
    {"xml_comment_before", "<!-- a comment --><wddxPacket version='1.0'><data><null/></data></wddxPacket>",
     "null"},
    {"second_attribute_ignored",
     "<wddxPacket version='1.0' xmlns='http://www.example.com/x'><data><null/></data></wddxPacket>", "null"},
    {"text_after_closing_tag_ignored",
     "<wddxPacket version='1.0'><data><null/></data></wddxPacket>trailing <junk", "null"},
    {"data_after_two_headers",
     "<wddxPacket version='1.0'><header/><header/><data><null/></data></wddxPacket>", "FAIL"},
    {"first_of_two_data",
     "<wddxPacket version='1.0'><data><null/></data><data><number>1</number></data></wddxPacket>", "null"},
    {"without_data", "<wddxPacket version='1.0'><header/></wddxPacket>", "FAIL"},
    {"empty_data_tag", "<wddxPacket version='1.0'><header/><data/></wddxPacket>", "FAIL"},
    {"empty_packet", "<wddxPacket version='1.0'></wddxPacket>", "FAIL"},
    {"packet_empty_tag", "<wddxPacket version='1.0'/>", "FAIL"},
    {"known_element_first", "<header/><wddxPacket version='1.0'><data><null/></data></wddxPacket>", "FAIL"},
    {"no_packet", "<?xml version='1.0'?>", "FAIL"},
    {"empty_text", "", "FAIL"},
    {"unclosed_packet", "<wddxPacket version='1.0'><data><null/></data>", "FAIL"},
    {"text_in_packet", "<wddxPacket version='1.0'> <data><null/></data></wddxPacket>", "FAIL"},
    {"unterminated_tag", "<wddxPacket version='1.0'><data><null", "FAIL"},
};

class EnvelopeTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(EnvelopeTest, ValueTreeOrFailure) {
    EXPECT_EQ(GetParam().expected, ParseAndDescribe(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Packets, EnvelopeTest, ::testing::ValuesIn(kEnvelopeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WddxReadTest, NullTextAndNulBytesAreRefused) {
    // The cast selects the overload for C strings, the one through which a caller can hand over a
    // null pointer.
    EXPECT_EQ(nullptr, WddxParsePacket(static_cast<const char*>(nullptr)));
    std::string text = Packet("<string>a</string>");
    // The search finds the ">" before the a, so adding 2 gives the position of the "<" after it,
    // and the NUL lands inside the string's text, right behind the a.
    text.insert(text.find(">a<") + 2, 1, '\0');
    // The view carries its length, so the NUL is seen as part of the text. As a C string the
    // packet would simply end there and be refused as unterminated, which would prove nothing
    // about NUL bytes.
    EXPECT_EQ(nullptr, WddxParsePacket(std::string_view(text)));
    // The same packet without the NUL is read, so the refusal above is due to that byte alone.
    EXPECT_EQ("s\"a\"", Describe(WddxValuePtr(WddxParsePacket(Packet("<string>a</string>"))).get()));
}

// ---- Ownership of read trees -------------------------------------------------
//
// A read tree lies in storage blocks shared by its values; each value must still
// be usable, detachable and freeable on its own. Under AddressSanitizer a value
// used after its block was freed, a block freed twice or a block never freed
// fails the test.

// A packet of n structs, each with a string, a number, a boolean and an array;
// large enough for n = 2000 to span several storage blocks.
std::string Records(int n) {
    std::string items;
    for (int i = 0; i < n; i++) {
        std::string k = std::to_string(i);
        // The member order is relied on by the ownership tests: Sg must come first because they
        // reach it through the head of the list. Record 7 is described as {Sg:s"ECU
        // 7",Nr:n7,On:b1,L:[null,d1.5]}.
        items += "<struct><var name='Sg'><string>ECU " + k + "</string></var><var name='Nr'><number>" + k +
                 "</number></var><var name='On'><boolean value='true'/></var><var name='L'>"
                 "<array length='2'><null/><number>1.5</number></array></var></struct>";
    }
    return Packet("<array length='" + std::to_string(n) + "'>" + items + "</array>");
}

TEST(WddxReadOwnershipTest, DetachedValuesOutliveTheirPacket) {
    for (int n : {2, 2000}) {
        SCOPED_TRACE(n);
        // The packet text is a temporary that is gone after this statement, so the later reads
        // also show that the tree keeps no pointers into the text it was read from.
        WddxValue* root = WddxParsePacket(Records(n));
        ASSERT_NE(nullptr, root);
        // Detached by the caller: the last record whole, and a member value of
        // the first one, each replaced in the tree by a value of the caller's.
        WddxArray* items = root->data.array;
        WddxValue* last = items->items[n - 1];
        // The slot must get another value before the root is freed; otherwise the free would take
        // the detached record with it, and last would dangle.
        items->items[n - 1] = WddxNewNull();
        WddxStructVar* sg = items->items[0]->data.vars;
        WddxValue* name = sg->value;
        // Puts a value made on its own into a tree that was read, so freeing the root has to cope
        // with both kinds side by side.
        sg->value = WddxNewString("replaced");
        WddxFreeValue(&root);

        // Read after the root is gone: the text is intact only if the storage block lives on for
        // as long as one of its records is in use.
        EXPECT_EQ("s\"ECU 0\"", Describe(name));
        std::string k = std::to_string(n - 1);
        EXPECT_EQ("{Sg:s\"ECU " + k + "\",Nr:n" + k + ",On:b1,L:[null,d1.5]}", Describe(last));
        // Stored into a tree of the caller's, then freed with it.
        WddxValuePtr mine(WddxNewStruct());
        // The new struct takes over both values, so they must not be freed separately; they go
        // when mine leaves the scope.
        WddxSetStructVar(mine.get(), "name", name);
        WddxSetStructVar(mine.get(), "last", last);
        std::string answer;
        ASSERT_TRUE(WddxSerializePacket(mine.get(), nullptr, &answer));
        EXPECT_NE(std::string::npos, answer.find("<var name='name'><string>ECU 0</string></var>"));
    }
}

TEST(WddxReadOwnershipTest, ValuesAndMembersAreFreedOneByOneInAnyOrder) {
    WddxValuePtr root(WddxParsePacket(Records(2000)));
    ASSERT_NE(nullptr, root);
    WddxArray* items = root->data.array;
    // Records freed from the end, every third one first; members replaced by the
    // caller's values (the read ones freed), a read struct emptied in place and
    // filled with members of the caller's.
    for (int i = items->count - 1; i >= 0; i -= 3)
        WddxFreeValue(&items->items[i]);
    // The loop above began at 1999 and went down in steps of 3, so it freed the records whose
    // index leaves remainder 1 when divided by 3. This pass edits those with remainder 0 and
    // empties those with remainder 2.
    for (int i = 0; i < items->count; i++) {
        WddxValue* record = items->items[i];
        // Relies on WddxFreeValue having set the freed slots to null.
        if (!record) continue;
        if (i % 3 == 0) {
            // Sg exists already, so its value is exchanged and the member keeps its place at the
            // front. Extra is a new name and is appended, which is why it comes last in the
            // expected text.
            WddxSetStructVar(record, "Sg", WddxNewString("new"));
            WddxSetStructVar(record, "Extra", WddxNewInt(i));
            // WddxGetStructVar gives the value inside the tree and not a copy, so the change shows
            // in the record: item 1 goes from 1.5 to false.
            WddxSetArrayItem(WddxGetStructVar(record, "L"), 1, WddxNewBoolean(0));
            EXPECT_EQ("{Sg:s\"new\",Nr:n" + std::to_string(i) + ",On:b1,L:[null,b0],Extra:n" +
                          std::to_string(i) + "}",
                      Describe(record));
        } else {
            // Frees the members but leaves the record itself in place and still a struct, so it
            // can be filled again without touching the array slot.
            WddxFreeValueData(record);
            EXPECT_EQ(nullptr, record->data.vars);
            WddxSetStructVar(record, "Only", WddxNewString("member"));
            EXPECT_EQ("{Only:s\"member\"}", Describe(record));
        }
    }
    // The array's own item table and record go last, with the root.
}

// Packets that fail after values were made: at the first value, deep in a
// struct, after thousands of values over several blocks, at the very end.
TEST(WddxReadOwnershipTest, RefusedPacketsLeaveNothingBehind) {
    // Cut or altered near its end below, so that the refusal comes when thousands of values have
    // already been made and must all be given back.
    std::string many = Records(2000);
    const std::string cases[] = {
        Packet("<struct><var name='a'><string>x</string></var><var name='b'><bad/></var></struct>"),
        Packet("<array length='3'><string>a</string><number>1</number></array>"),
        many.substr(0, many.size() - 30) + "<recordset rowCount='1'/></array></data></wddxPacket>",
        many.substr(0, many.size() - std::string("</wddxPacket>").size()),
        Packet("<struct><var name='a'><array length='1'><struct></struct></array></var></struct>"),
    };
    for (const std::string& text : cases) {
        // The big packets are far too long for a failure message, so only the last 200 characters
        // are shown, which is where they go wrong.
        SCOPED_TRACE(text.substr(text.size() > 200 ? text.size() - 200 : 0));
        EXPECT_EQ(nullptr, WddxParsePacket(text));
    }
#if defined(__SANITIZE_ADDRESS__)
    // Reports leaks at this point without ending the process, so a leak fails this test and not
    // just the exit of the program. The check covers the whole process, so a leak from a test that
    // ran earlier counts here as well.
    EXPECT_EQ(0, __lsan_do_recoverable_leak_check());
#endif
}

// Nested arrays: the packet element and data take two levels, so n arrays
// nest n + 2 deep.
std::string NestedArrays(int n) {
    std::string open, close;
    for (int i = 0; i < n; i++) {
        open += "<array length='1'>";
        close += "</array>";
    }
    // The innermost null adds one more level, so the deepest element lies at n + 3.
    return Packet(open + "<null/>" + close);
}

TEST(WddxReadTest, NestingIsBounded) {
    // The innermost <null/> sits one level below the innermost array.
    EXPECT_NE("FAIL", ParseAndDescribe(NestedArrays(kWddxMaxDepth - 3)));
    // With kWddxMaxDepth - 3 arrays the null sits exactly at the limit and is read; one array more
    // puts it at kWddxMaxDepth + 1, and the packet is refused.
    EXPECT_EQ("FAIL", ParseAndDescribe(NestedArrays(kWddxMaxDepth - 2)));
    // Far deeper than any stack would allow a recursive reader to go.
    EXPECT_EQ("FAIL", ParseAndDescribe(NestedArrays(100000)));
}

TEST(WddxTagTest, TokenizerReadsOneTagAtATime) {
    // Covers the loose forms the tokenizer takes: text ahead of a tag, blanks around the equals
    // sign, either kind of quote, a blank before the closing bracket, and a second attribute, of
    // which nothing is kept.
    std::string_view rest = "text<var name = \"a b\" other='x'>tail</var ><null/>";
    WddxTagToken t;
    ASSERT_TRUE(WddxNextTag(&rest, &t));
    EXPECT_EQ("var", t.name);
    EXPECT_EQ("name", t.attr_name);
    EXPECT_EQ("a b", t.attr_value);
    EXPECT_FALSE(t.closing);
    // The view is moved to just behind the tag's closing bracket, so a caller can still pick up
    // the text that follows. The next call skips that text on its way to the next tag.
    EXPECT_EQ("tail</var ><null/>", rest);
    ASSERT_TRUE(WddxNextTag(&rest, &t));
    EXPECT_EQ("var", t.name);
    EXPECT_TRUE(t.closing);
    EXPECT_FALSE(t.empty);
    ASSERT_TRUE(WddxNextTag(&rest, &t));
    EXPECT_EQ("null", t.name);
    // An empty tag is flagged both closing and empty. Code that must tell it from a real closing
    // tag has to look at empty too, since closing alone is true for both.
    EXPECT_TRUE(t.closing && t.empty);
    EXPECT_EQ("", rest);
    EXPECT_FALSE(WddxNextTag(&rest, &t));

    std::string_view open = "<string";
    // A tag that the text ends in the middle of is a failure, the same result as finding no
    // further tag.
    EXPECT_FALSE(WddxNextTag(&open, &t));
    std::string long_name = "<" + std::string(100, 'x') + ">";
    std::string_view too_long = long_name;
    EXPECT_FALSE(WddxNextTag(&too_long, &t));
}

TEST(WddxTagTest, ElementTable) {
    // Names and bits run in parallel, and the index is the row number both lookups must return.
    // The bits do not rise with the rows: struct is row 5 with 0x1000, var is row 6 with 0x20.
    // Moving a row in the element table therefore breaks this test even if name and bit still
    // belong together.
    const char* names[] = {"",      "wddxPacket", "header", "comment", "data",   "struct", "var",
                           "array", "recordset",  "field",  "null",    "number", "string", "boolean"};
    const unsigned bits[] = {0x1,   0x2,    0x4,     0x8,  0x10,  0x1000, 0x20,
                             0x800, 0x2000, 0x10000, 0x40, 0x100, 0x400,  0x80};
    for (int row = 0; row < 14; row++) {
        EXPECT_EQ(row, WddxFindElement(names[row]));
        EXPECT_EQ(row, WddxFindElementByBit(bits[row]));
    }
    EXPECT_EQ(-1, WddxFindElement("dateTime"));
    // Element names are compared with regard to case.
    EXPECT_EQ(-1, WddxFindElement("Struct"));
    EXPECT_EQ(-1, WddxFindElementByBit(0x200));
}

// ---- Writer ------------------------------------------------------------------

TEST(WddxWriteTest, EveryKindInItsForm) {
    WddxValuePtr st(WddxNewStruct());
    WddxSetStructVar(st.get(), "Return", WddxNewInt(-5));
    WddxSetStructVar(st.get(), "Big", WddxNewULong(4294967295UL));
    // Doubles are written with six significant digits and a capital E: a third becomes 0.333333
    // and a million 1E+06. Such a value need not read back as the same double.
    WddxSetStructVar(st.get(), "Third", WddxNewDouble(1.0 / 3.0));
    WddxSetStructVar(st.get(), "Million", WddxNewDouble(1e6));
    // Any nonzero number counts as true and is written as plain true, so the 7 is not kept.
    WddxSetStructVar(st.get(), "On", WddxNewBoolean(7));
    WddxSetStructVar(st.get(), "Off", WddxNewBoolean(0));
    // A null pointer is accepted as a value, and the member is written as a null element instead
    // of being left out.
    WddxSetStructVar(st.get(), "None", nullptr);
    WddxSetStructVar(st.get(), "Text", WddxNewString("a<b>&\"c'"));
    // Only item 0 is set below. Item 1 keeps the null value a new array starts with and is written
    // as a null element.
    WddxValue* list = WddxNewArray(2);
    WddxSetArrayItem(list, 0, WddxNewString(""));
    WddxSetStructVar(st.get(), "List", list);
    WddxSetStructVar(st.get(), "Empty", WddxNewEmptyArray());

    // The old text must be gone afterwards: the writer replaces the output and does not append to
    // it.
    std::string out = "old content";
    ASSERT_TRUE(WddxSerializePacket(st.get(), "result from Brasko", &out));
    EXPECT_EQ(
        "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
        "<header><comment>result from Brasko</comment></header><data><struct>"
        "<var name='Return'><number>-5</number></var>"
        "<var name='Big'><number>4294967295</number></var>"
        "<var name='Third'><number>0.333333</number></var>"
        "<var name='Million'><number>1E+06</number></var>"
        "<var name='On'><boolean value='true'/></var>"
        "<var name='Off'><boolean value='false'/></var>"
        "<var name='None'><null/></var>"
        "<var name='Text'><string>a&lt;b&gt;&amp;&quot;c&apos;</string></var>"
        "<var name='List'><array length='2'><string></string><null/></array></var>"
        "<var name='Empty'><array length='0'></array></var>"
        "</struct></data></wddxPacket>",
        out);

    ASSERT_TRUE(WddxSerializePacket(st.get(), nullptr, &out));
    EXPECT_NE(std::string::npos, out.find("<wddxPacket version='1.0'><header/><data><struct>"));
}

TEST(WddxWriteTest, MemberNamesAreCodedAndReadBack) {
    WddxValuePtr st(WddxNewStruct());
    WddxSetStructVar(st.get(), "it's <a&b>", WddxNewInt(1));
    std::string out;
    ASSERT_TRUE(WddxSerializePacket(st.get(), nullptr, &out));
    EXPECT_NE(std::string::npos, out.find("<var name='it&apos;s &lt;a&amp;b&gt;'>"));
    EXPECT_EQ("{it's <a&b>:n1}", ParseAndDescribe(out));
}

// Trees the writer refuses; the text up to the failure stays in the output.
TEST(WddxWriteTest, UnwritableTreesFail) {
    std::string out;
    EXPECT_FALSE(WddxSerializePacket(nullptr, nullptr, &out));
    // The root is looked at only after the prologue is written, so this much stands in the output.
    // A caller must go by the return value and not by whether the output is empty.
    EXPECT_EQ(std::string(kHead) + "<data>", out);

    WddxValuePtr st(WddxNewStruct());
    WddxSetStructVar(st.get(), "a", WddxNewInt(1));
    // An empty struct cannot be written, just as the reader refuses one. It comes second, so the
    // member before it is already in the output when the writer fails.
    WddxSetStructVar(st.get(), "inner", WddxNewStruct());
    EXPECT_FALSE(WddxSerializePacket(st.get(), "result from Brasko", &out));
    EXPECT_NE(std::string::npos, out.find("<var name='a'><number>1</number></var><var name='inner'>"));

    WddxValuePtr odd(WddxNewNull());
    // Only the type is changed, while the payload stays that of a null value. This builds trees
    // that the normal constructors do not give.
    odd->type = 7;
    EXPECT_FALSE(WddxSerializePacket(odd.get(), nullptr, &out));
    odd->type = WDDX_TYPE_STRING;  // a string without text
    EXPECT_FALSE(WddxSerializePacket(odd.get(), nullptr, &out));
    odd->type = WDDX_TYPE_ARRAY;  // an array without payload
    EXPECT_FALSE(WddxSerializePacket(odd.get(), nullptr, &out));
    // Set back before odd is destroyed, so that the value is freed as the null it was made as and
    // not as an array without a payload.
    odd->type = WDDX_TYPE_NULL;

    WddxValuePtr a(WddxNewArray(1));
    WddxFreeValue(&a->data.array->items[0]);  // an item that is missing
    EXPECT_FALSE(WddxSerializePacket(a.get(), nullptr, &out));

    // Deeper than the reader accepts: written, it could not be read back.
    WddxValue* deep = WddxNewNull();
    for (int i = 0; i < kWddxMaxDepth; i++) {
        WddxValue* a1 = WddxNewArray(1);
        // Each new array takes over the tree built so far, so the outermost one owns everything
        // and a single free at the end is enough.
        WddxSetArrayItem(a1, 0, deep);
        deep = a1;
    }
    EXPECT_FALSE(WddxSerializePacket(deep, nullptr, &out));
    // This tree is held by a plain pointer. The check before it is an EXPECT, which does not leave
    // the test on failure, so the free is reached either way.
    WddxFreeValue(&deep);
}

TEST(WddxWriteTest, EntityCoding) {
    // Only the five markup characters are coded; the two bytes of a UTF-8 letter pass through
    // unchanged.
    EXPECT_EQ("&amp;&lt;&gt;&quot;&apos;x\xC3\xA4", WddxEncodeEntities("&<>\"'x\xC3\xA4"));
    std::string out = "pre:";
    // Decoded text is appended to what is there. "&amp;amp;" loses one layer and becomes "&amp;",
    // "&lt" has no semicolon and stays as it is, and "&gt;" turns into ">".
    EXPECT_TRUE(WddxDecodeEntities(&out, "&amp;amp;&lt&gt;"));
    EXPECT_EQ("pre:&amp;&lt>", out);
    EXPECT_FALSE(WddxDecodeEntities(&out, std::string_view("a\0b", 3)));
    // A refused text leaves the output as it was, with not even the a before the NUL added.
    EXPECT_EQ("pre:&amp;&lt>", out);
}

// ---- Round trips through the writer, xmllint and minidom ----------------------

std::vector<WddxValuePtr> SampleTrees() {
    std::vector<WddxValuePtr> trees;
    trees.emplace_back(WddxNewString(" leading, inner  and trailing blanks \t"));
    // Written as a difference because 2147483648 does not fit an int, so its negation would not be
    // an int constant.
    trees.emplace_back(WddxNewInt(-2147483647 - 1));
    trees.emplace_back(WddxNewULong(4294967295UL));
    // Short enough to survive the writer's six digits. A third would come back as 0.333333 and
    // fail the comparison.
    trees.emplace_back(WddxNewDouble(-0.125));
    trees.emplace_back(WddxNewEmptyArray());

    WddxValuePtr call(WddxNewStruct());
    WddxSetStructVar(call.get(), "CmdName", WddxNewString("trelRunAction"));
    WddxValue* param = WddxNewStruct();
    // Must lie above 2147483647: the packet has one number element for signed and unsigned, so a
    // smaller value would read back as a signed number and be described with n instead of u.
    WddxSetStructVar(param, "ulActionID", WddxNewULong(3000000000UL));
    WddxValue* car = WddxNewStruct();
    WddxSetStructVar(car, "Br", WddxNewString("E46"));
    WddxSetStructVar(car, "Fa", WddxNewString("#0304*E46&<>\"'$S15A"));
    WddxSetStructVar(param, "CarData", car);
    WddxValue* kw = WddxNewArray(3);
    WddxSetArrayItem(kw, 0, WddxNewString("KW1"));
    WddxSetArrayItem(kw, 1, WddxNewBoolean(1));
    WddxSetArrayItem(kw, 2, WddxNewEmptyArray());
    WddxSetStructVar(param, "ppszCKWList", kw);
    WddxSetStructVar(param, "Nothing", nullptr);
    WddxSetStructVar(call.get(), "CmdParam", param);
    trees.push_back(std::move(call));
    return trees;
}

TEST(WddxRoundTripTest, WrittenPacketsReadBackAndAreWellFormedXml) {
    testutil::TempDir dir;
    std::string files;
    auto trees = SampleTrees();
    for (size_t i = 0; i < trees.size(); i++) {
        std::string text;
        ASSERT_TRUE(WddxSerializePacket(trees[i].get(), "round trip", &text));
        // Compares descriptions of the trees, so types, member order and values must all survive,
        // not just the text.
        EXPECT_EQ(Describe(trees[i].get()), ParseAndDescribe(text)) << text;
        std::string path = dir / ("packet" + std::to_string(i) + ".xml");
        testutil::WriteFile(path, text);
        // Quoted for the shell, since the whole list goes into one command line.
        files += " '" + path + "'";
    }
    // xmllint reads every packet as well-formed XML, without the network.
    EXPECT_EQ(0, std::system(("xmllint --noout --nonet" + files + " 2>&1").c_str()));
}

TEST(WddxRoundTripTest, PacketIndentedByMinidomReadsAfterTrimming) {
    testutil::TempDir dir;
    auto trees = SampleTrees();
    std::string files;
    for (size_t i = 0; i < trees.size(); i++) {
        std::string text;
        ASSERT_TRUE(WddxSerializePacket(trees[i].get(), "indent me", &text));
        std::string path = dir / ("packet" + std::to_string(i) + ".xml");
        testutil::WriteFile(path, text);
        files += " '" + path + "'";
    }
    // One python run indents every file in place.
    std::string cmd =
        "python3 -c \"import sys; from xml.dom import minidom\n"
        "for f in sys.argv[1:]: t = minidom.parse(f).toprettyxml(indent='    '); open(f, 'w').write(t)\"" +
        files;
    // Stops the test here on failure, as the files would still be unindented and each check below
    // would mislead.
    ASSERT_EQ(0, std::system(cmd.c_str()));
    for (size_t i = 0; i < trees.size(); i++) {
        std::string indented = testutil::ReadFile(dir / ("packet" + std::to_string(i) + ".xml"));
        // Makes sure the indenting took place; without it, the refusal expected next would not be
        // down to the white space.
        ASSERT_NE(std::string::npos, indented.find("\n    <header>")) << indented;
        EXPECT_EQ("FAIL", ParseAndDescribe(indented));  // white space after a container tag
        // Works in place and returns 0 on success. It must drop the blanks between tags but keep
        // those inside strings, which the first sample tests with its leading and trailing ones.
        ASSERT_EQ(0, TrimWddxStr(&indented));
        EXPECT_EQ(Describe(trees[i].get()), ParseAndDescribe(indented)) << indented;
    }
}

}  // namespace
