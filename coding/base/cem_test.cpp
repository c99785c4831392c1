/*
 * Checks the error manager by reporting through its public functions and comparing the error list
 * and the content of the log file with exact texts. Each fixture test works in a CodingEnv, which
 * gives it a directory tree, a clock and access to the log; SetUp adds the German error-text file
 * and the application name shown in the prefixes. Several tests change process-wide settings such
 * as the logging switch, the language or the log name and then read the effect, so the order of
 * their steps matters.
 */
#include "coding/base/cem.h"

#include <gtest/gtest.h>

#include "coding/base/coding_settings.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"

namespace {

using testutil::CodingEnv;
using testutil::ReadFile;
using testutil::WriteFile;

class CemTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(env_ / "cfgdat/coapierr.ger", ReadFile(TREL_TESTDATA "/coapierr.ger"));
        CodingSetApplicationName("TESTAPP");
    }
    CodingEnv env_;
};

TEST_F(CemTest, ReportIsKeptAndWrittenAsTwoPrefixedLines) {
    env_.clock().Advance(123000);  // 12:02:01.123
    EXPECT_EQ(CEMSetError1(1234, CEM_ERROR, "CDHBUF.CPP", "CDHBinBufWrite", 2, "x.dat"), 1234);
    const std::string prefix = "[12:02:01.123] [2024-03-01] [TESTAPP] ";
    // The record pads its fields to 6, 11, 13, 15 and 5 characters with a blank between them, so
    // the ten characters of "CDHBUF.CPP" follow three blanks of padding and the separating one.
    // Both lines carry the prefix, the closing empty line does not.
    EXPECT_EQ(env_.ErrorLog(), prefix + "  1234       Error    CDHBUF.CPP  CDHBinBufWrite     2\r\n" +
                                   prefix + "     Datei x.dat nicht gefunden\r\n\r\n");
    ASSERT_EQ(CEMGetErrorCount(), 1);
    int code, level, step;
    std::string module, function, t1, t2, t3;
    CEMGetError(0, &code, &level, &module, &function, &step, &t1, &t2, &t3);
    EXPECT_EQ(code, 1234);
    EXPECT_EQ(level, CEM_ERROR);
    EXPECT_EQ(module, "CDHBUF.CPP");
    EXPECT_EQ(function, "CDHBinBufWrite");
    EXPECT_EQ(step, 2);
    EXPECT_EQ(t1, "x.dat");
    EXPECT_EQ(CEMGetErrorText(0), "Datei x.dat nicht gefunden");
}

TEST_F(CemTest, LevelsDecideWhatIsLoggedAndKept) {
    struct Case {
        int level;
        const char* level_text;  // null: not logged
        int kept;
    } cases[] = {{CEM_SILENT, nullptr, 0}, {CEM_TRACE, "Trace", 0},      {CEM_WARNING, "Warning", 1},
                 {CEM_ERROR, "Error", 1},  {CEM_SCRIPT, "PABD/CABD", 1}, {7, "?Level?", 1}};
    for (const Case& c : cases) {
        // The reset comes first because it may append a separator for the entry of the case
        // before; deleting the file afterwards gives each case an empty log.
        CEMResetErrorList(0);
        CEMDeleteErrorFile();
        EXPECT_EQ(CEMSetError(1000, c.level, "M", "F", 1), 1000);
        EXPECT_EQ(CEMGetErrorCount(), c.kept) << c.level;
        std::string log = env_.ErrorLog();
        if (c.level_text) {
            EXPECT_NE(log.find(std::string(" ") + c.level_text + " "), std::string::npos) << c.level;
        } else {
            EXPECT_EQ(log, "") << c.level;
        }
    }
}

TEST_F(CemTest, FullListDropsTheEntryAtIndex150) {
    CEMSetLogging(0);
    // Codes 1 to 300 land at the indexes 0 to 299, so a code shows where its entry stood: index
    // 150 holds 151.
    for (int i = 0; i < kCEMMaxErrors; ++i)
        CEMSetError(1 + i, CEM_ERROR, "M", "F", i);
    EXPECT_EQ(CEMGetErrorCount(), 300);
    CEMSetError(5000, CEM_ERROR, "M", "F", 0);
    EXPECT_EQ(CEMGetErrorCount(), 300);
    EXPECT_EQ(CEMGetErrorCode(0), 1);
    EXPECT_EQ(CEMGetErrorCode(149), 150);
    EXPECT_EQ(CEMGetErrorCode(150), 152);  // the entry 151 was dropped
    EXPECT_EQ(CEMGetErrorCode(299), 5000);
    EXPECT_EQ(env_.ErrorLog(), "");  // logging off
}

TEST_F(CemTest, OutOfRangeIndexesGiveMinusOneAndNoText) {
    CEMSetError1(1000, CEM_ERROR, "M", "F", 3, "a");
    // With one entry in the list, -1 lies just below the valid range and 1 just above it.
    for (int i : {-1, 1}) {
        EXPECT_EQ(CEMGetErrorCode(i), -1);
        EXPECT_FALSE(CEMGetErrorText(i).has_value());
        int code = 0, level = 0, step = 0;
        std::string module = "x", t1 = "x";
        CEMGetError(i, &code, &level, &module, nullptr, &step, &t1, nullptr, nullptr);
        EXPECT_EQ(code, -1);
        EXPECT_EQ(level, -1);
        EXPECT_EQ(step, -1);
        EXPECT_EQ(module, "");
        EXPECT_EQ(t1, "");
    }
}

TEST_F(CemTest, ResetWritesTheSeparatorOnlyForAFilledList) {
    CEMResetErrorList(0);
    EXPECT_EQ(env_.ErrorLog(), "");
    EXPECT_EQ(CEMGetNewHistory(), 1);
    CEMClearNewHistory();
    CEMResetErrorList(0);  // still empty: nothing written, the mark set again
    EXPECT_EQ(CEMGetNewHistory(), 1);

    CEMSetLogging(0);
    // Kept although nothing is logged, so the reset after switching logging on again finds a
    // filled list.
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    CEMSetLogging(1);
    CEMResetErrorList(0);
    CEMSetError(1000, CEM_WARNING, "M", "F", 1);
    // Removes the separator and the record written so far, leaving only the line of the next reset
    // to compare.
    CEMDeleteErrorFile();
    CEMResetErrorList(9);
    EXPECT_EQ(env_.ErrorLog(), std::string(80, '=') + "(9)\r\n");
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(CemTest, ResetSeparatorWithCodeZeroHasNoNumber) {
    CEMSetLogging(0);
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    CEMSetLogging(1);
    CEMResetErrorList(0);
    EXPECT_EQ(env_.ErrorLog(), std::string(80, '=') + "\r\n");
}

TEST(CemFillText, SlotsAndSurplusArguments) {
    // Arguments not listed in a case are null and so count as absent. In "%%s %d" the second
    // percent sign and the "s" form the slot, while "%d" stays as text. The sixth slot of the
    // third case has no argument to take, since five is the limit.
    struct Case {
        const char* tmpl;
        const char* args[5];
        const char* expected;
    } cases[] = {
        {"A %s B", {"1", "2"}, "A 1 B  2"},
        {"%s and %s", {"1"}, "1 and <missing>"},
        {"%s%s%s%s%s%s", {"1", "2", "3", "4", "5"}, "12345<missing>"},
        {"no slot", {"1"}, "no slot"},
        {"%%s %d", {"x"}, "%x %d"},
        {"%s|%s|%s", {nullptr, "b", nullptr}, "<missing>|b|<missing>"},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CEMFillText(c.tmpl, c.args[0], c.args[1], c.args[2], c.args[3], c.args[4]), c.expected)
            << c.tmpl;
    }
}

TEST_F(CemTest, ArgumentsLoseTrailingControlCharactersUnlessNothingElseIsLeft) {
    // Three kinds of argument: one that loses its line end, one of control characters only that
    // stays whole, and an empty one that still counts as present.
    CEMSetError3(1000, CEM_ERROR, nullptr, nullptr, 1, "line\r\n", "\r\n", "");
    const CEMError* e = CEMGetErrorEntry(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->module, "Unbekannt");
    EXPECT_EQ(e->function, "Unbekannt");
    EXPECT_EQ(e->text[0], "line");
    EXPECT_EQ(e->text[1], "\r\n");
    EXPECT_EQ(e->text[2], "");
    EXPECT_TRUE(e->text_present[2]);
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    EXPECT_FALSE(CEMGetErrorEntry(1)->text_present[0]);
    EXPECT_NE(env_.ErrorLog().find("   Unbekannt"), std::string::npos);
}

TEST_F(CemTest, MessageWithLineBreaksGivesOnePrefixedLinePerLine) {
    CEMWriteLogText("one\ntwo\r\nthree\rfour\n");
    const std::string p = "[12:02:01.000] [2024-03-01] [TESTAPP] ";
    // Four words give five prefixed lines, because the final line break opens an empty fifth one.
    // The last CR LF is the closing empty line, which has no prefix.
    EXPECT_EQ(env_.ErrorLog(),
              p + "one\r\n" + p + "two\r\n" + p + "three\r\n" + p + "four\r\n" + p + "\r\n" + "\r\n");
}

TEST_F(CemTest, LogLinesWithoutTimePrefixWhenSwitchedOff) {
    CEMSetLogTimePrefix(0);
    CEMSetError1(1234, CEM_ERROR, "NOLTJOB", "GetNetto", 2, "x.dat");
    // The separator goes straight to the file and carries no prefix in either setting.
    CEMResetErrorList(0);
    EXPECT_EQ(env_.ErrorLog(),
              "  1234       Error       NOLTJOB        GetNetto     2\r\n"
              "     Datei x.dat nicht gefunden\r\n\r\n" +
                  std::string(80, '=') + "\r\n");
    CEMSetLogTimePrefix(1);
    CEMWriteLogText("one");
    EXPECT_NE(env_.ErrorLog().find("[12:02:01.000] [2024-03-01] [TESTAPP] one\r\n"), std::string::npos);
}

TEST_F(CemTest, CodeTextsComeFromTheTextFileOrTheDebugRange) {
    EXPECT_EQ(CEMGetCodeText(1000), "Allgemeiner Fehler");
    EXPECT_EQ(CEMGetCodeText(9500), "Debug-Meldung %s");
    // 8999 has neither a text of its own nor a place in the debug range.
    EXPECT_EQ(CEMGetCodeText(8999), "<Unbekannte Fehlernummer>");
    EXPECT_EQ(CEMGetSymbolText("ProzessID_ausser_Bereich", "x"), "Prozess-ID ausserhalb");
    EXPECT_EQ(CEMGetSymbolText("Fehlt", "Standard"), "Standard");
    EXPECT_EQ(CEMGetSymbolText("Fehlt", nullptr), "<Unbekanntes Symbol: Fehlt>");
}

TEST_F(CemTest, EnglishFallbackTextsWithoutEnglishTexts) {
    WriteFile(env_ / "cfgdat/coapierr.eng", "[VERSION]\nVERSION=3.11.00\n");
    CodingSetLanguage("eng");
    // The English file exists but holds only a version, so the lookup ends at the built-in text.
    EXPECT_EQ(CEMGetCodeText(1234), "<Unknown error number>");
    remove((env_ / "cfgdat/coapierr.eng").c_str());  // and with no text file at all
    EXPECT_EQ(CEMGetSymbolText("Fehlt", nullptr), "<Unknown symbol:Fehlt>");
    CEMSetError1(1234, CEM_ERROR, "M", "F", 1, "arg");
    // The fallback text has no "%s", so the argument does not appear.
    EXPECT_EQ(CEMGetErrorText(0), "<Unknown error number>");
}

TEST_F(CemTest, LogFileNameAndDirectory) {
    EXPECT_EQ(CEMGetErrorFileName(), env_.root() + "/work/error.log");
    CEMSetErrorFileName("error3.log");
    EXPECT_EQ(CEMGetErrorFileName(), env_.root() + "/work/error3.log");
    CEMSetErrorFilePath((env_.root() + "\\data\\").c_str());
    EXPECT_EQ(CEMGetErrorFileName(), env_.root() + "/work/error3.log");  // applied at the next name
    // The empty name keeps "error3.log" and now applies the directory stored above. The two are
    // joined as given, hence the backslashes in the expected path.
    CEMSetErrorFileName("");
    EXPECT_EQ(CEMGetErrorFileName(), env_.root() + "\\data\\error3.log");
    CEMSetErrorFileName(nullptr);
    EXPECT_EQ(CEMGetErrorFileName(), "error.log");
}

TEST_F(CemTest, ErrorTextFileVersionCheck) {
    const std::string ger = env_ / "cfgdat/coapierr.ger";
    EXPECT_EQ(CEMCheck_COAPIERR_TXT_Version(), 0);

    WriteFile(ger, "[VERSION]\r\nVERSION=3.10.00\r\n");
    EXPECT_EQ(CEMCheck_COAPIERR_TXT_Version(), 1007);
    std::string t1, t2, t3;
    int step;
    // Index 0 is the failure just reported, since the successful check before it added no entry.
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, &step, &t1, &t2, &t3);
    EXPECT_EQ(step, 4);
    EXPECT_EQ(t2, "3.10.00");
    EXPECT_EQ(t3, "3.11.00");

    WriteFile(ger, "[COAPIFEHLER]\r\n1000=x\r\n");
    EXPECT_EQ(CEMCheck_COAPIERR_TXT_Version(), 1006);

    remove(ger.c_str());
    // Clears the two failures above, so that index 0 is the 1005 entry.
    CEMResetErrorList(0);
    EXPECT_EQ(CEMCheck_COAPIERR_TXT_Version(), 1005);
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, &step, &t1, nullptr, nullptr);
    EXPECT_EQ(step, 2);
    EXPECT_EQ(t1, "COAPI Fehlertextdatei " + coapiGetErrorTextFileName() + " nicht gefunden");

    // The "ger" file is gone and only one with the old ending exists. Its version matches, so the
    // check warns with 1009 but still returns 0.
    WriteFile(env_ / "cfgdat/coapierr.txt", "[VERSION]\r\nVERSION=3.11.00\r\n");
    CEMResetErrorList(0);
    EXPECT_EQ(CEMCheck_COAPIERR_TXT_Version(), 0);
    ASSERT_EQ(CEMGetErrorCount(), 1);
    EXPECT_EQ(CEMGetErrorCode(0), 1009);
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &t1, nullptr, nullptr);
    EXPECT_EQ(t1.rfind("Nur veraltete Datei ", 0), 0u);
}

TEST_F(CemTest, InsertErrorAtTheFront) {
    CEMSetError(1, CEM_ERROR, "M", "F", 1);
    CEMInsertError1(1, 2, CEM_ERROR, "M", "F", 1, "a");
    CEMInsertError1(0, 3, CEM_ERROR, "M", "F", 1, "b");
    // The front entry pushed code 1 to index 1, and code 3, given with front 0, went to the end.
    EXPECT_EQ(CEMGetErrorCode(0), 2);
    EXPECT_EQ(CEMGetErrorCode(1), 1);
    EXPECT_EQ(CEMGetErrorCode(2), 3);
}

}  // namespace
