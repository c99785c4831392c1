// Tests of the format-string scanner and printer: items scanned into the record
// under construction (bytes or the failure code), groups, leftovers, the
// group-count items, and how numbers print.
#include "coding/dataset/atbsscan.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/dataset/atbalgo.h"
#include "coding/dataset/atbutil.h"
#include "common/test_util.h"

namespace {

// The fixture resets what would otherwise pass from test to test: the error list, the console
// streams, the saved group counts and keyword table 2. Write turns one scan into a single string,
// so a test compares record bytes and failure codes in the same way. The current unit is not reset
// here.
class AtbSScanTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        FILE* null = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null, null);
        // A count saved by %ZS in one test would otherwise be demanded by %ZL in the next.
        atbResetScanCounters();
        // Table 2: K1 = 1, K2 = 2.
        std::string file = dir_ / "keys.txt";
        // K3 and K9 are not defined here; the cases that expect 4219 depend on that.
        testutil::WriteFile(file, "/ keywords\nB A\nA_1             K1\nA_2             K2\n");
        ASSERT_EQ(atbalgo::LeseDefinitionsdatei(file.c_str(), 2), 0);
    }
    // Scans line in write mode; the bytes written, or "fail" with the code of the
    // last recorded error (0 when nothing was recorded).
    std::string Write(const char* format, const char* line) {
        // The list starts empty, so "fail 0" means that this very scan failed without recording an
        // error.
        CEMResetErrorList(0);
        // A new record for each scan keeps the bytes of earlier lines out of the result.
        dlNewWrtRecord(0xFFFF);
        if (atbSScan(line, format, ATB_WRITE) < 0) {
            int n = CEMGetErrorCount();
            return "fail " + std::to_string(n ? CEMGetErrorCode(n - 1) : 0);
        }
        std::string hex;
        char buf[4];
        for (uint16_t i = 0; i < dlGetWrtRecordLen(); ++i) {
            std::snprintf(buf, sizeof buf, "%02x", dlGetWrtRecordBuf()[i]);
            hex += buf;
        }
        return hex;
    }
    testutil::TempDir dir_;
};

struct ScanCase {
    const char* format;
    const char* line;
    const char* expected;  // hex bytes, or "fail <code>"
};

TEST_F(AtbSScanTest, ItemsScanIntoTheRecord) {
    // Values are stored low byte first. K1+K2 gives 07 53 0100 2b 53 0200: seven bytes follow, 'S'
    // with keyword 1, '+', 'S' with keyword 2. A repeated group puts its count as a word where the
    // group begins, so 1,2,3 gives 01 0200 02 03, while a brace group puts one byte, 00 or 01. A
    // byte takes -128 to 255, hence 4203 for -129 and 256.
    const ScanCase cases[] = {
        {"%hB,", "FF,", "ff"},
        {"%hB,", "1FF,", "fail 0"},  // after two digits the ',' is missing (not recorded)
        {"%xB", "AB", "fail 4211"},
        {"%XB", "ab", "fail 4211"},
        {"%hB", "ab", "ab"},
        {"%hB", "AB", "ab"},
        {"%B", "-128", "80"},
        {"%B", "-129", "fail 4203"},
        {"%B", "256", "fail 4203"},
        {"%W", "65535", "ffff"},
        {"%L", "-1", "ffffffff"},
        {"%bB", "101", "05"},
        {"%bB", "2", "fail 4211"},
        {"%2B", "12", "0c"},
        {"%2B", "1", "fail 4211"},
        {"%3S;", "abc;", "61626300"},
        {"%3S;", "ab;", "fail 0"},
        {"%<4S;", "abc;", "61626300"},
        {"%<4S;", "abcd;", "fail 0"},
        {"%SK", "abc", "61626300"},
        {"%SK", "aBc", "fail 4202"},
        {"%SG", "ABC", "41424300"},
        {"%SG", "AbC", "fail 4202"},
        {"%C%C", "x;", "783b"},
        {"%A", "123", "020123"},
        {"%A", "1g", "fail 0"},
        {"%OPERATION", ">>3", "053e03000000"},
        {"%OPERATION", "!", "052100000000"},
        {"%OPERATION", "=3", "fail 0"},
        {"%AUSDRUCK[2]", "K1+K2",
         "07530100"
         "2b530200"},
        {"%AUSDRUCK[2]", "K1+K3", "fail 4219"},
        {"%DEF[2];", "K2;", "0200"},
        {"%DEF[2];", "K9;", "fail 4219"},
        {"{,%B}", "", "00"},
        {"{,%B}", ",5", "0105"},
        {"%B;{,%B}", "1;", "0100"},
        {"%B;{,%B}", "1;,x", "fail 4202"},  // the absent group leaves ",x" over
        {"%B(,%B)", "1,2,3",
         "01020002"
         "03"},
        {"%B(,%B)", "1", "010000"},
        {"%B(,%B", "1,2", "fail 4202"},
        {"%B,*%B", "1,,,2", "0102"},
        {"%B,*%B", "1,2", "0102"},
        {"%B,+%B", "1,,2", "0102"},
        {"%B", "1x", "fail 4202"},  // input left over
        {"%*B,%B", "1,2", "02"},
        {"%ADRESSE", "1", "fail 4202"},
        {"%=B", "1", "fail 4202"},
        {"%0B", "1", "fail 4202"},
        {"%Q", "1", "fail 4202"},
        {"%DEF[x]", "1", "fail 4202"},
        {"%B*", "1", "fail 4202"},
        {"%B{,%B", "1", "fail 4202"},
        {"}%B", "1", "fail 4202"},
        {"\\(%B\\)", "(1)", "01"},
        {"%B\\t%B", "1\t2", "0102"},
        // The unit cases last: the current unit stays from line to line.
        {"%EINHEIT%?A", "h1F20", "68021f20"},
        {"%EINHEIT%?A", "aAB", "61024142"},
        {"%EINHEIT", "x", "fail 4202"},  // no unit taken, 'x' left over
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " on " + c.line);
        EXPECT_EQ(Write(c.format, c.line), c.expected);
    }
}

TEST_F(AtbSScanTest, MatchModeLeavesInputOverAndWritesNothing) {
    // One record serves all the scans below, so its length of 0 at the end covers every one of
    // them.
    dlNewWrtRecord(0xFFFF);
    EXPECT_GE(atbSScan("1x", "%B", ATB_MATCH), 0);
    EXPECT_GE(atbSScan("K1+K3", "%AUSDRUCK[2]", ATB_MATCH), 0);  // keywords are looked up only when written
    // Leftover input is accepted in match mode, but the item itself must still fit: "1x" begins
    // with a number, "x1" does not.
    EXPECT_LT(atbSScan("x1", "%B", ATB_MATCH), 0);
    EXPECT_EQ(dlGetWrtRecordLen(), 0);
}

// The expression is stored behind a length of one byte. A keyword takes 3 bytes and an operator 1,
// so 84 keywords need 84 x 3 + 83 = 335 bytes, which would wrap to 79.
TEST_F(AtbSScanTest, LongExpressionFailsInsteadOfWrappingItsLength) {
    std::string line = "K1";
    for (int i = 0; i < 83; ++i)
        line += "+K1";  // 84 keywords: 335 bytes
    // The line has only 2 + 83 x 3 = 251 characters; it is the encoded form that grows too large.
    ASSERT_LE(line.size(), 254u);
    EXPECT_EQ(Write("%AUSDRUCK[2]", line.c_str()), "fail 0");
    std::string fits = "K1";
    for (int i = 0; i < 63; ++i)
        fits += "+K1";  // 64 keywords: 255 bytes
    // The first two hex digits are the length byte: 64 x 3 + 63 = 255, the largest value it can
    // hold.
    EXPECT_EQ(Write("%AUSDRUCK[2]", fits.c_str()).substr(0, 2), "ff");
}

TEST_F(AtbSScanTest, SavedGroupCountIsDemandedByTheNextGroup) {
    // %ZS saves the count 2. Write does not reset the counters, so the next three scans are
    // measured against it, and their order matters.
    EXPECT_EQ(Write("%B(,%B)%ZS", "1,2,3"), "0102000203");
    EXPECT_EQ(Write("%ZL%B(,%B)", "1,2"), "fail 4211");
    EXPECT_EQ(Write("%ZL%B(,%B)", "1,2,3"), "0102000203");
    EXPECT_EQ(Write("%ZL%B(,%B)", "1,2,3,4"), "fail 4202");  // at most the count is taken: ",4" is left over
    // With the saved count gone, %ZL demands nothing and a single repetition passes.
    atbResetScanCounters();
    EXPECT_EQ(Write("%ZL%B(,%B)", "1,2"), "01010002");
}

TEST_F(AtbSScanTest, FormatItemsParse) {
    const char* f = "%*<=12hDEF[3]x";
    atbFormatItem item;
    ASSERT_EQ(SScanFormatType(&f, &item), 0);
    // The parser moves f behind the item it has read, so a caller can go on with the rest of the
    // format.
    EXPECT_STREQ(f, "x");
    EXPECT_EQ(item.suppress, 1);
    EXPECT_EQ(item.widthMode, ATB_WIDTH_LE);
    EXPECT_EQ(item.width, 12);
    EXPECT_EQ(item.base, ATB_BASE_HEX);
    EXPECT_EQ(item.kind, ATB_KIND_DEF);
    EXPECT_EQ(item.tableIndex, 3);
    f = "%W";
    // The item is reused, so the width 12 of the first parse must be replaced even though this
    // format names none.
    ASSERT_EQ(SScanFormatType(&f, &item), 0);
    EXPECT_EQ(item.widthMode, ATB_WIDTH_LE);
    EXPECT_EQ(item.width, 5);  // the decimal digit limit of a word
    f = "%1234B";              // three digits are the width, the fourth is the kind's place
    EXPECT_EQ(SScanFormatType(&f, &item), -1);
}

struct PrintCase {
    const char* format;
    uint32_t value;
    const char* expected;
};

TEST_F(AtbSScanTest, NumbersPrintByWidthAndBase) {
    // The value is cut to the size of the item before it prints: 0x1AB as a byte is ab, 0x180 is
    // 128. A width pads with zeros on the left or keeps the low digits, so 5 in binary is 0101
    // with width 4 and 01 with width 2.
    const PrintCase cases[] = {
        {"%W", 0xFFFF, "65535"}, {"%L", 0xFFFFFFFF, "-1"}, {"%5W", 12, "00012"}, {"%hB", 0x1AB, "ab"},
        {"%XW", 0xABCD, "ABCD"}, {"%xW", 0xABCD, "abcd"},  {"%4bB", 5, "0101"},  {"%2bB", 5, "01"},
        {"%bW", 5, "101"},       {"%B", 0x180, "128"},     {"%?W", 0x1F, "1f"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.format);
        const char* f = c.format;
        atbFormatItem item;
        ASSERT_EQ(SScanFormatType(&f, &item), 0);
        std::string text;
        SPrintNumber(c.value, &text, item);
        EXPECT_EQ(text, c.expected);
    }
    std::string text;
    // Read from the low end, the bytes are 41, 00, 42, 00.
    SPrintAsciiBytes(0x00420041, &text, false);  // zero bytes after the first are skipped
    EXPECT_EQ(text, "AB");
    text.clear();
    // With true, the value 35 prints as the base-36 digit Z.
    SPrintAsciiBytes(35, &text, true);
    EXPECT_EQ(text, "Z");
}

TEST_F(AtbSScanTest, WidthRules) {
    // "Less than 3" is used up at two characters, since a third would break the rule; "greater
    // than" sets no upper limit.
    EXPECT_TRUE(WidthLimitReached(2, ATB_WIDTH_LT, 3));
    EXPECT_FALSE(WidthLimitReached(1, ATB_WIDTH_LT, 3));
    EXPECT_TRUE(WidthLimitReached(3, ATB_WIDTH_EXACT, 3));
    EXPECT_FALSE(WidthLimitReached(100, ATB_WIDTH_GT, 3));
    EXPECT_TRUE(WidthMatches(4, ATB_WIDTH_GE, 4, 10));
    EXPECT_FALSE(WidthMatches(4, ATB_WIDTH_GT, 4, 10));
    // Without a width the count must still be at least 1 and no more than the last argument, so 0
    // and 11 both fail.
    EXPECT_FALSE(WidthMatches(0, ATB_WIDTH_NONE, 0, 10));
    EXPECT_FALSE(WidthMatches(11, ATB_WIDTH_NONE, 0, 10));
}

}  // namespace
