/*
 * Tests the compile-error reports through their public functions, checking the written lines, the
 * count and the stop flag. The fixture collects the output lines in a vector and supplies a fixed
 * source name and line, which the reports read through pointers. Language texts are global, so the
 * fixture removes them after each test. The cases cover the built-in wording, installed texts with
 * unusual conversions, the length cut, and the 50-error stop followed by reset and abort.
 */
#include "coding/script/compreport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class CompReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        errors_.output = [this](const std::string& line) { lines_.push_back(line); };
        errors_.fileName = &file_;
        errors_.line = &line_;
    }
    void TearDown() override { CompileReportSetTexts(nullptr, nullptr); }

    std::string file_ = "C:\\sgdat\\a.ips";
    int line_ = 7;
    std::vector<std::string> lines_;
    ScriptCompileErrors errors_;
};

TEST_F(CompReportTest, BuiltinWordingNamesFileLineCodeAndText) {
    EXPECT_EQ(ReportCompileError(&errors_, 203), 203);
    ReportCompileErrorName(&errors_, 14, "ScriptExit");
    // 313 is missing from the built-in table, so the expected line ends in the generic "error
    // 313".
    ReportCompileFatal(&errors_, 313);
    ASSERT_EQ(lines_.size(), 3u);
    EXPECT_EQ(lines_[0], "C:\\sgdat\\a.ips(7): error 203: syntax error after a type");
    EXPECT_EQ(lines_[1], "C:\\sgdat\\a.ips(7): error 14: procedure never defined: ScriptExit");
    EXPECT_EQ(lines_[2], "C:\\sgdat\\a.ips(7): fatal error 313: error 313");
    EXPECT_EQ(errors_.errorCount, 3);
}

// A language table as the language-text module would hand it in.
std::string Text(unsigned number) {
    switch (number) {
        case 386:
            return "%s, Zeile %d: Fehler %d: %s";
        case 387:
            // Seven conversions meet five arguments: width and alignment are ignored, "%x" prints
            // a plain decimal 6, and the last two leave only their separator.
            return "%-20s|%5d|%x|%s|%s|%s|%n";  // odd conversions and one argument too many
        default:
            return "Text " + std::to_string(number);
    }
}
// Shifts one range of error numbers so that the mapping shows in the result: 205 becomes text 137,
// while 6 stays 6.
unsigned TextNumber(int error) {
    return error >= 201 && error <= 228 ? error - 68 : error;
}

TEST_F(CompReportTest, LanguageTextsGiveFormatAndErrorText) {
    CompileReportSetTexts(Text, TextNumber);
    ReportCompileError(&errors_, 205);
    ReportCompileErrorName(&errors_, 6, "Nr. 2");
    ASSERT_EQ(lines_.size(), 2u);
    EXPECT_EQ(lines_[0], "C:\\sgdat\\a.ips, Zeile 7: Fehler 205: Text 137");
    // Every conversion takes the next argument in its own form; surplus ones print nothing.
    EXPECT_EQ(lines_[1], "C:\\sgdat\\a.ips|7|6|Text 6|Nr. 2||");
}

TEST_F(CompReportTest, LongLinesAreCut) {
    // The fixture's pointer still refers to file_, so the new name takes effect. Its 300
    // characters alone exceed the 254 allowed, and nothing after the name survives.
    file_ = std::string(300, 'f');
    ReportCompileError(&errors_, 3);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], std::string(kCompileReportLineMax, 'f'));
}

TEST_F(CompReportTest, FiftiethErrorStopsWith311) {
    for (int i = 0; i < 49; ++i)
        ReportCompileError(&errors_, 8);
    EXPECT_FALSE(errors_.stop);
    ReportCompileError(&errors_, 8);
    EXPECT_TRUE(errors_.stop);
    // 50 reported errors plus the 311 line.
    ASSERT_EQ(lines_.size(), 51u);
    EXPECT_EQ(lines_[49], "C:\\sgdat\\a.ips(7): error 8: operand type mismatch");
    EXPECT_EQ(lines_[50], "C:\\sgdat\\a.ips(7): error 311: too many errors");
    // The compiler's closing report still goes out; 311 is not repeated.
    ReportCompileError(&errors_, 312);
    EXPECT_EQ(lines_.back(), "C:\\sgdat\\a.ips(7): error 312: compilation aborted");
    // 50 errors, the 311 and the closing 312 all count.
    EXPECT_EQ(errors_.errorCount, 52);

    CompileReportReset(&errors_);
    EXPECT_EQ(errors_.errorCount, 0);
    EXPECT_FALSE(errors_.stop);
    AbortCompilation(&errors_);
    EXPECT_TRUE(errors_.stop);
    EXPECT_EQ(errors_.errorCount, 0);
    // Neither reset nor abort writes a line, so the total stays at the 52 from before.
    EXPECT_EQ(lines_.size(), 52u);
}

}  // namespace
