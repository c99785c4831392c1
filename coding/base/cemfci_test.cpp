#include "coding/base/cemfci.h"

#include <gtest/gtest.h>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"

namespace {

using testutil::CodingEnv;
using testutil::ReadFile;
using testutil::WriteFile;

class CemFciTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteFile(env_ / "cfgdat/coapierr.ger", ReadFile(TREL_TESTDATA "/coapierr.ger"));
        CEMSetLogging(0);  // reports of the chains below stay out of the log
    }
    void Rules(const std::string& csv) { WriteFile(env_ / "cfgdat/FciConfig.csv", csv); }
    struct Result {
        int code = -1, found = -1, history = -1;
        std::string text, module, function;
    };
    Result Interpret() {
        Result r;
        EXPECT_EQ(CEMInterpretErrorHistory(&r.code, &r.text, &r.module, &r.function, &r.history, &r.found),
                  0);
        return r;
    }
    // Reports a chain of codes, oldest first, each with argument "a<code>".
    void Chain(std::initializer_list<int> codes, const char* function = "fn", int step = 1) {
        for (int c : codes)
            CEMSetError1(c, CEM_ERROR, "MOD.CPP", function, step, ("a" + std::to_string(c)).c_str());
    }
    std::string Log() {
        CEMSetLogging(1);
        return env_.ErrorLog();
    }
    CodingEnv env_;
};

TEST_F(CemFciTest, FixtureCondensesAChainIntoOneMessage) {
    WriteFile(env_ / "cfgdat/FciConfig.csv", ReadFile(TREL_TESTDATA "/FciConfig.csv"));
    CEMSetError1(1000, CEM_ERROR, "SYS_CONF", "sysConfInit", 2, "quelle");
    CEMSetError(999, CEM_WARNING, "X", "y", 1);
    CEMSetError1(1234, CEM_ERROR, "COAPI", "coapiInit", 3, "x.dat");
    CEMSetLogging(1);
    Result r = Interpret();
    EXPECT_EQ(r.found, 1);
    EXPECT_EQ(r.history, 1);
    EXPECT_EQ(r.code, 5001);
    EXPECT_EQ(r.text, "Kette x.dat / quelle");
    EXPECT_EQ(r.module, "SYS_CONF");
    EXPECT_EQ(r.function, "sysConfInit");
    const std::string log = env_.ErrorLog();
    EXPECT_NE(log.find("  5001 Interpreted      SYS_CONF     sysConfInit     0\r\n"), std::string::npos)
        << log;

    Result again = Interpret();  // the same history: same answer, no second record
    EXPECT_EQ(again.code, 5001);
    EXPECT_EQ(again.history, 0);
    EXPECT_EQ(env_.ErrorLog(), log);

    CEMResetErrorList(0);
    Chain({1234});
    r = Interpret();
    EXPECT_EQ(r.code, 5000);
    EXPECT_EQ(r.text, "Datei a1234 fehlt; bitte pruefen");

    CEMResetErrorList(0);
    Chain({1234, 1300});
    r = Interpret();
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.text, "");
    EXPECT_EQ(r.module, "");
}

TEST_F(CemFciTest, ConditionsMatchConsecutiveEntriesNewestFirst) {
    const std::string head = "$FCI_HEAD;FCI;Version;3;11;0\n";
    struct Case {
        const char* rule;
        std::vector<int> chain;
        const char* function;
        int found;
        const char* text;
    } cases[] = {
        {"$FCI_PREC;1;T %s;1234;1->1", {1000, 1234}, "fn", 1, "T a1234"},
        {"$FCI_PREC;1;T %s;1234;1->1", {1234, 1000}, "fn", 0, ""},
        {"$FCI_PREC;1;T %s;1234;;*;;1000;1->1", {1000, 5, 6, 1234}, "fn", 1, "T a1000"},
        {"$FCI_PREC;1;T %s;1234;;*;;1000;1->1", {1000, 1234}, "fn", 1, "T a1000"},
        {"$FCI_PREC;1;T %s;1234;;*;;1000;1->1", {1234, 1000}, "fn", 0, ""},
        {"$FCI_PREC;1;T %s;1234;;1000;1->1", {1000, 7, 1234}, "fn", 0, ""},
        {"$FCI_PREC;1;T;*", {}, "fn", 1, "T"},
        {"$FCI_PREC;1;T %s;?,cdhread;1->1", {4711}, "CDHREADdata", 1, "T a4711"},
        {"$FCI_PREC;1;T %s;?,cdhread;1->1", {4711}, "cdhWrite", 0, ""},
        {"$FCI_PREC;1;T;?,,2", {4711}, "fn", 0, ""},
        {"$FCI_PREC;1;T;?,,1", {4711}, "fn", 1, "T"},
        {"$FCI_PREC;1;T %s;1234;1->1;1000;1->1", {1000, 1234}, "fn", 1, "T a1234"},
        {"$FCI_PREC;1;T %s %s;1234;2->1", {1234}, "fn", 1, "T <missing> <missing>"},
    };
    for (const Case& c : cases) {
        Rules(head + c.rule + "\n");
        CEMResetErrorList(0);
        for (int code : c.chain)
            Chain({code}, c.function);
        Result r = Interpret();
        EXPECT_EQ(r.found, c.found) << c.rule;
        EXPECT_EQ(r.text, c.text) << c.rule;
        if (c.found && c.chain.empty()) {
            EXPECT_EQ(r.module, "");
            EXPECT_EQ(r.function, "");
        }
    }
}

TEST_F(CemFciTest, FormatErrorsStopTheReadingAndAreLogged) {
    struct Case {
        const char* csv;
        size_t rules;
        const char* logged;  // the end of the record's message
    } cases[] = {
        {"$FCI_HEAD;FCI;Version;4;0;0\n$FCI_PREC;1;T;*\n", 0, " (Version too high) "},
        {"$FCI_HEAD;FCI;Version;3;12;0\n", 0, " (Version too high) "},
        {"$FCI_PREC;1;T;*\n$FCI_HEAD;FCI;Version;3;11;9\n$FCI_PREC;2;T;*\n", 2, nullptr},
        {"$FCI_HEAD;FCI;Version;3;11\n", 0, " (Line 1 must have 6 columns)"},
        {"$FCI_HEAD;FCX;Version;3;11;0\n", 0, " (Line 1, second column must be \"FCI\")"},
        {"$FCI_HEAD;FCI;Vers;3;11;0\n", 0, " (Line 1, third column must be \"Version\")"},
        {"$FCI_PREC;1;T;*\n\n$FCI_PREC;2;T\n", 1, " (Line 3 must have at least 4 columns)"},
        {"$FCI_PREC;abc;T;*\n", 0, " (ErrorCode \"abc\" in line 1 is invalid)"},
        {"$FCI_PREC;1;T;0\n", 0, " (Matching ErrorCode \"0\" in line 1 is invalid)"},
        {"$FCI_PREC;1;T;1;1->6\n", 0, " (Replacerule \"1->6\" in line 1 is invalid)"},
        {"$FCI_PREC;1;T;1;4->1\n", 0, " (Replacerule \"4->1\" in line 1 is invalid)"},
        {"$FCI_PREC;1;T;1;1=>1\n", 0, " (Replacerule \"1=>1\" in line 1 is invalid)"},
        {"$FCI_PREC;1;T;*\nRULE;1\n$FCI_PREC;2;T;*\n", 1, " (Unknown type in line 2)"},
        {"$FCI_HEAD;FCI;Version;3;11;0\n$FCI_HEAD;FCI;Version;3;11;0\n", 0, " (Unknown type in line 2)"},
    };
    for (const Case& c : cases) {
        Rules(c.csv);
        CEMDeleteErrorFile();
        std::vector<CEMRule> rules;
        CEMSetLogging(1);
        CEMLoadInterpretRules(&rules);
        EXPECT_EQ(rules.size(), c.rules) << c.csv;
        std::string log = env_.ErrorLog();
        if (c.logged) {
            const std::string tail = std::string(c.logged) + "\r\n\r\n";
            ASSERT_GE(log.size(), tail.size()) << c.csv;
            EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << c.csv;
            EXPECT_NE(log.find("  1022       Error       CEM.CPP"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "") << c.csv;
        }
    }
}

TEST_F(CemFciTest, ZeroByteEndsTheFile) {
    Rules(std::string("$FCI_PREC;1;T;*\n$FCI_PREC;2;T\0;*\n", 33));
    std::vector<CEMRule> rules;
    CEMSetLogging(1);
    CEMLoadInterpretRules(&rules);
    EXPECT_EQ(rules.size(), 1u);  // the second line ends before its fourth field
    EXPECT_NE(Log().find(" (Line 2 must have at least 4 columns)"), std::string::npos);
}

TEST_F(CemFciTest, MissingFileIsLoggedAndMatchesNothing) {
    Chain({1234});
    CEMSetLogging(1);
    Result r = Interpret();
    EXPECT_EQ(r.found, 0);
    EXPECT_NE(env_.ErrorLog().find("FciConfig.csv\r\n"), std::string::npos);
    EXPECT_NE(env_.ErrorLog().find("  1020       Error       CEM.CPP CEMLoadInterpretRules     1"),
              std::string::npos);
}

TEST(CemSplitCsvLine, QuotesAndTrimming) {
    EXPECT_EQ(CEMSplitCsvLine(" a ; \"b;c\" ;\"say \"\"hi\"\"\";", ';'),
              (std::vector<std::string>{"a", "b;c", "say \"hi\"", ""}));
}

}  // namespace
