/*
 * Checks the text store, the mapping from error numbers to text numbers and the report layout by
 * comparing exact strings and numbers. The language, the slots and the source position are
 * process-wide, so a fixture sets them before each test and unselects the language afterwards. The
 * last test goes through the compile-error reports instead, to show that loading and freeing a
 * language reaches them as well.
 */
#include "coding/script/ulttext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/script/compreport.h"

namespace {

class UltTextTest : public ::testing::Test {
  protected:
    // The expected reports start with "a.ips(7)" because of the position set here. Loading also
    // rewinds the slot ring.
    void SetUp() override {
        UltLoadLanguageTexts(ULT_LANGUAGE_ENGLISH);
        UltSetSourcePosition("a.ips", 7);
    }
    void TearDown() override { UltFreeLanguageTexts(); }
};

TEST_F(UltTextTest, ErrorNumbersMapToTextNumbers) {
    // The pairs take both ends of the longer ranges, such as 20 to 113 + 19 = 132, and the numbers
    // 0, 21 and 999 that lie in no range and map to themselves.
    struct {
        int error;
        unsigned text;
    } cases[] = {{1, 113},   {20, 132},  {201, 133},  {205, 137}, {228, 160}, {229, 401},
                 {230, 438}, {300, 161}, {311, 172},  {312, 398}, {313, 436}, {400, 173},
                 {403, 176}, {404, 403}, {1000, 177}, {999, 999}, {21, 21},   {0, 0}};
    for (auto& c : cases)
        EXPECT_EQ(UltErrorTextNumber(c.error), c.text) << c.error;
}

TEST_F(UltTextTest, EveryMappedErrorHasItsOwnTextInBothLanguages) {
    for (int language : {ULT_LANGUAGE_ENGLISH, ULT_LANGUAGE_GERMAN}) {
        UltLoadLanguageTexts(language);
        // Errors 405 and 406 have no range and must be found under their own numbers.
        for (int e : {1,   2,   20,  201, 202, 226, 227, 228, 229, 230, 300,
                      310, 311, 312, 313, 400, 401, 402, 403, 404, 405, 406, 1000}) {
            std::string text = UltFetchText(UltErrorTextNumber(e));
            EXPECT_EQ(text.find("LocalString"), std::string::npos) << e;
        }
    }
}

TEST_F(UltTextTest, AMissingTextOrNoLanguageGivesLocalString) {
    EXPECT_STREQ(UltFetchText(9999), "LocalString #9999");
    EXPECT_STREQ(UltFetchText(173), "division by zero");
    UltFreeLanguageTexts();
    EXPECT_FALSE(UltLanguageTextsLoaded());
    EXPECT_STREQ(UltFetchText(173), "LocalString #173");
    // Without texts a report is just the format's placeholder text.
    EXPECT_EQ(UltFormatReport(ULT_TEXT_RUNTIME_ERROR, 400, "x"), "LocalString #389");
    UltLoadLanguageTexts(ULT_LANGUAGE_GERMAN);
    EXPECT_STREQ(UltFetchText(173), "Division durch Null");
    UltLoadLanguageTexts(7);  // anything but English is German
    EXPECT_STREQ(UltFetchText(173), "Division durch Null");
}

TEST_F(UltTextTest, TheEleventhFetchReusesTheFirstSlot) {
    const char* first = UltFetchText(173);
    std::string kept = first;
    // The first fetch and these nine fill all ten slots; the next one wraps round to the slot that
    // first points to.
    for (int i = 0; i < 9; ++i)
        UltFetchText(113 + unsigned(i));
    EXPECT_EQ(std::string(first), kept);  // nine further fetches leave it
    UltFetchText(9999);
    EXPECT_STREQ(first, "LocalString #9999");
}

TEST_F(UltTextTest, ReportsNameSourceLineErrorAndTextAndAreCutTo255) {
    EXPECT_EQ(UltFormatReport(ULT_TEXT_COMPILE_ERROR, 3, "undefined identifier"),
              "a.ips(7): error 3: undefined identifier");
    EXPECT_EQ(UltFormatReport(ULT_TEXT_COMPILE_ERROR_NAME, 3, "undefined identifier", "xy"),
              "a.ips(7): error 3: undefined identifier: xy");
    EXPECT_EQ(UltFormatReport(ULT_TEXT_FATAL_ERROR, 1, "t"), "a.ips(7): fatal error 1: t");
    EXPECT_EQ(UltFormatReport(ULT_TEXT_RUNTIME_ERROR, 400, "division by zero"),
              "a.ips(7): run-time error 400: division by zero");
    // Longer than both a text slot and a report line, so the result must be cut exactly at the
    // line limit.
    std::string long_text(400, 'x');
    EXPECT_EQ(UltFormatReport(ULT_TEXT_RUNTIME_ERROR, 400, long_text).size(), kCompileReportLineMax);
    EXPECT_EQ(UltSourceFile(), "a.ips");
    EXPECT_EQ(UltSourceLine(), 7);
}

TEST_F(UltTextTest, CompileReportsTakeTheLoadedLanguageTexts) {
    std::vector<std::string> lines;
    std::string file = "b.ips";
    int line = 4;
    ScriptCompileErrors errors;
    errors.output = [&](const std::string& l) { lines.push_back(l); };
    // The reports read name and line through these pointers, so both variables must outlive
    // errors.
    errors.fileName = &file;
    errors.line = &line;
    UltLoadLanguageTexts(ULT_LANGUAGE_GERMAN);
    ReportCompileError(&errors, 204);
    ReportCompileErrorName(&errors, 3, "x");
    UltFreeLanguageTexts();
    ReportCompileError(&errors, 204);  // built-in wording again
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "b.ips(4): Fehler 204: ';' erwartet");
    EXPECT_EQ(lines[1], "b.ips(4): Fehler 3: Bezeichner nicht definiert: x");
    EXPECT_EQ(lines[2], "b.ips(4): error 204: ';' expected");
}

}  // namespace
