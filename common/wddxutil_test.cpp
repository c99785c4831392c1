// Tests of the WDDX text helpers: trimming, pretty printing, comment stripping
// and the log's WDDX entry.
#include "common/wddxutil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/prglog.h"
#include "common/test_util.h"

namespace {

// Every helper logs its failures; the fixture sends the log to a file so the
// tests can read what was written.
class WddxUtilTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_ / "server.log";
        ASSERT_EQ(0, OpenLogfile(path_, false));
        SetLogThreshold(LOG_ERROR);
        opening_ = testutil::ReadFile(path_).size();
    }
    void TearDown() override { CloseLogfile(); }
    std::string Logged() { return testutil::ReadFile(path_).substr(opening_); }

    testutil::TempDir dir_;
    std::string path_;
    size_t opening_ = 0;
};

struct TrimCase {
    const char* name;
    const char* in;
    const char* out;
};

const TrimCase kTrimCases[] = {
    {"between_tags", "<a> <b>\r\n\t</b>  </a>\n", "<a><b></b></a>"},
    {"inside_tags_kept", "<var  name='a b'>\n<x\ty>", "<var  name='a b'><x\ty>"},
    {"string_content_kept", "<data>\n <string> a\tb \r\n</string>\n</data>",
     "<data><string> a\tb \r\n</string></data>"},
    {"after_closing_string", "<string>x</string> \n<null/>", "<string>x</string><null/>"},
    {"after_empty_string", "<string/> x ", "<string/>x"},
    {"beginning_of_string", "<str> a </str>", "<str> a </str>"},
    {"tag_with_attribute", "<string a='1'> x", "<string a='1'>x"},
    {"last_of_adjacent_tags_decides", "<string><null/> x <null/><string> y ",
     "<string><null/>x<null/><string> y "},
    {"empty_tag_text_is_a_beginning", "<> a", "<> a"},
    {"no_tags", "  a b\t", "ab"},
    {"empty", "", ""},
};

void PrintTo(const TrimCase& c, std::ostream* os) {
    *os << c.name;
}

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, RemovesWhitespaceOutsideTagsAndStrings) {
    std::string text = GetParam().in;
    ASSERT_EQ(0, TrimWddxStr(&text));
    EXPECT_EQ(GetParam().out, text);

    std::string buf = GetParam().in;
    ASSERT_EQ(0, TrimWddxStr(buf.data()));
    EXPECT_STREQ(GetParam().out, buf.c_str());

    // The read-only check agrees with the trimming, before and after it.
    EXPECT_EQ(std::string(GetParam().in) != GetParam().out, WddxNeedsTrim(GetParam().in));
    EXPECT_FALSE(WddxNeedsTrim(GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Texts, TrimTest, ::testing::ValuesIn(kTrimCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WddxUtilTest, TrimRefusesAnUnterminatedTagAndKeepsTheText) {
    for (const char* in : {"<a> <b", "x > y <", "<", "<a><b"}) {
        EXPECT_TRUE(WddxNeedsTrim(in));
        std::string text = in;
        EXPECT_EQ(-1, TrimWddxStr(&text));
        EXPECT_EQ(in, text);
    }
    EXPECT_NE(std::string::npos, Logged().find("failed seeking for end of tag character (-1)."));
}

const char kPacket[] =
    "<?xml version='1.0'?><!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'><wddxPacket version='1.0'>"
    "<header/><data><struct><var name='a'><number>5</number></var>"
    "<var name='b'><array length='1'><null/></array></var></struct></data></wddxPacket>";

// A closing tag gets its own line only after another closing tag, so the
// array's closing tag follows its last item, an empty tag, on the same line.
const char kPretty[] =
    "<?xml version='1.0'?>\n"
    "<!DOCTYPE wddxPacket SYSTEM 'wddx_dtd_10.txt'>\n"
    "<wddxPacket version='1.0'>\n"
    "    <header/>\n"
    "    <data>\n"
    "        <struct>\n"
    "            <var name='a'>\n"
    "                <number>5</number>\n"
    "            </var>\n"
    "            <var name='b'>\n"
    "                <array length='1'>\n"
    "                    <null/></array>\n"
    "            </var>\n"
    "        </struct>\n"
    "    </data>\n"
    "</wddxPacket>";

TEST_F(WddxUtilTest, PrettyPrinterIndentsByElement) {
    std::string out;
    ASSERT_EQ(0, FormatWddxString(kPacket, &out, 4096));
    EXPECT_EQ(kPretty, out);

    // Without a declaration the listing starts with a line feed; input line
    // feeds are dropped.
    ASSERT_EQ(0, FormatWddxString("<data>\n<string>a b</string>\n</data>", &out, 4096));
    EXPECT_EQ("\n<data>\n    <string>a b</string>\n</data>", out);
}

TEST_F(WddxUtilTest, PrettyPrinterRefusesATooSmallBuffer) {
    std::string out;
    // Each character inside <a> needs more than 3 + 4 bytes of room; the "<" of
    // "</a>" comes after five bytes of output, so 13 bytes are just enough.
    std::string text = "<a>x</a>";
    ASSERT_EQ(0, FormatWddxString(text, &out, 13));
    EXPECT_EQ("\n<a>x</a>", out);
    EXPECT_EQ(-80, FormatWddxString(text, &out, 12));
    EXPECT_EQ("\n<a>x", out);
    EXPECT_NE(std::string::npos,
              Logged().find("buffer too small for storing formated result, missing bytes = (1)."));
}

struct StripCase {
    const char* name;
    const char* in;
    size_t size;
    int rc;
    const char* out;
};

const StripCase kStripCases[] = {
    {"comment_removed", "a<!-- x <y> -->b<c/>", 100, 0, "ab<c/>"},
    {"two_comments", "<!--1-->a<!---->b<!-- - -->", 100, 0, "ab"},
    {"not_a_comment", "a<!x<!-x<b>", 100, 0, "a<!x<!-x<b>"},
    {"exact_fit", "abc", 4, 0, "abc"},
    {"buffer_full", "abcd", 4, -80, "abc"},
    {"ends_after_lt", "a<", 100, -412, "a"},
    {"ends_after_bang", "a<!", 100, -412, "a"},
    {"ends_after_dash", "a<!-", 100, -412, "a"},
    {"ends_inside_comment", "a<!-- b --", 100, -412, "a"},
};

void PrintTo(const StripCase& c, std::ostream* os) {
    *os << c.name;
}

class StripTest : public ::testing::TestWithParam<StripCase> {};

TEST_P(StripTest, CopiesWithoutComments) {
    std::string out;
    EXPECT_EQ(GetParam().rc, StripXmlComments(GetParam().in, &out, GetParam().size));
    EXPECT_EQ(GetParam().out, out);
}

INSTANTIATE_TEST_SUITE_P(Texts, StripTest, ::testing::ValuesIn(kStripCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WddxUtilTest, StripLogsItsFailures) {
    std::string out;
    StripXmlComments("<!-- open", &out, 100);
    StripXmlComments("abcdef", &out, 3);
    std::string log = Logged();
    EXPECT_NE(std::string::npos, log.find("input XML data is not wellformed (-412)."));
    EXPECT_NE(std::string::npos, log.find("destination buffer too small, size = (3)."));
}

TEST_F(WddxUtilTest, LogShowsPacketsPrettyPrinted) {
    EXPECT_EQ(0, DoLogWddxStr(LOG_WARN, kPacket));  // below the threshold
    EXPECT_EQ("", Logged());

    EXPECT_EQ(0, DoLogWddxStr(LOG_ERROR, kPacket));
    EXPECT_EQ(std::string("\n\n") + kPretty, Logged());

    size_t before = Logged().size();
    EXPECT_EQ(0, DoLogWddxStr(LOG_PROG, ""));
    EXPECT_NE(std::string::npos, Logged().find("<empty WDDX stream>", before));
}

TEST_F(WddxUtilTest, LogFallsBackToTheRawTextWhenTheListingIsTooLong) {
    // Deep nesting grows the listing faster than four times the text.
    std::string deep;
    for (int i = 0; i < 20; i++)
        deep += "<a>";
    EXPECT_EQ(0, DoLogWddxStr(LOG_FATAL, deep));
    std::string log = Logged();
    EXPECT_NE(std::string::npos, log.find("failed pretty printing WDDX result string - [ERROR_MEMSIZE]."));
    EXPECT_EQ(log.size() - deep.size() - 2, log.rfind("\n\n" + deep));
}

}  // namespace
