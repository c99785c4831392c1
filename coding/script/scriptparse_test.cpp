/*
 * Feeds script texts to the parser and checks the errors with their lines, the order of the
 * parser's callbacks, and the result. Parse is the shared path: it turns bytes into a source,
 * resets a scanner on it, runs ParseScript and gathers every message in a ParseRun. Tests
 * interested in structure pass a ScriptParseActions subclass that writes its callbacks into a log
 * string, compared with a literal. Others use the plain base class and look at the errors alone. A
 * scanner supplied by the test can be inspected afterwards or redirected during the parse.
 */
#include "coding/script/scriptparse.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// One reported error as the test sees it.
struct Reported {
    int line;
    int code;
};

// Parses source with the given actions, collecting the reported errors.
struct ParseRun {
    // ParseScript gives 0 or 1 in these tests, so -1 cannot be mistaken for a result.
    int result = -1;
    // Holds just the messages from which a line and a code could be read; lines keeps the full
    // text of all of them.
    std::vector<Reported> errors;
    std::vector<std::string> lines;
    ScriptCompileErrors state;
};

ParseRun Parse(const std::string& bytes, ScriptParseActions* actions = nullptr,
               ScriptScanner* scanner = nullptr) {
    ParseRun run;
    ScriptSource source;
    ScriptSourceFromBytes(bytes, &source);
    ScriptScanner own;
    // A test passes its own scanner when it needs to read the scanner's state after the parse or
    // has to call it from an action.
    if (!scanner) scanner = &own;
    scanner->Reset(&source, "t.ips");
    ScriptParseActions syntaxOnly;
    run.state.output = [&run](const std::string& line) {
        run.lines.push_back(line);
        Reported r{};
        if (sscanf(line.c_str(), "%*[^(](%d): error %d", &r.line, &r.code) == 2) run.errors.push_back(r);
    };
    run.result = ParseScript(scanner, actions ? actions : &syntaxOnly, &run.state);
    return run;
}

std::string Codes(const ParseRun& run) {
    std::string s;
    for (const Reported& r : run.errors)
        s += std::to_string(r.code) + "@" + std::to_string(r.line) + " ";
    return s;
}

// The base actions look nothing up, so undeclared names, a return statement and an include of a
// file that does not exist all pass here. This is purely a matter of grammar.
TEST(ScriptParseTest, AcceptedSources) {
    const char* sources[] = {
        "",
        "p() { f(1); }",
        "p() { return; }",
        "p() { if (a) { } else if (b) { } else { } }",
        "int x = 1, y;\nbool b = TRUE;\n",
        "p() { int x = 1, y; bool b = TRUE; string s; x = 2; }",
        "LOGTABLE t(out: bool o1 o2, in: bool i1 i2) { 0y10 : 0y1x ; 0y00 : OTHER ; }",
        "LOGTABLE t(out: bool o, in: bool i) { }",
        "#include \"a.ips\"\n#pragma dosedit\n#pragma winedit\n",
        "extern f(in: int a, out: string s, inout: STATE st, in: MENU m);\nextern g();",
        "p(in: real r, out: bool b) { while (r < 1.5) r = r + 0.5; while (b) { b = !b; } }",
        "p() { x = -a * (b + c) / 2 - - d; y = !e && f || g ^^ h == i != j <= k >= l; ; }",
        "p() { if (a) x(); else y(); if (a) { } if (b) x(); }",
        "STATEMACHINE sm() { int k; INIT { k = 0; } s1 { k = 1; next(s2); } s2 { } }",
        "MENU m() { string t; INIT { t = \"a\"; } ITEM(1, \"one\") { go(); } ITEM(2, \"two\") { } }",
        "SCREEN s() { int a; a = 1; LINE(\"a\", \"b\") { f(); CONTROL { g(); } } LINE(\"c\", \"d\") { } }",
    };
    for (const char* source : sources) {
        ParseRun run = Parse(source);
        EXPECT_EQ(run.result, 0) << source;
        EXPECT_EQ(Codes(run), "") << source;
    }
}

TEST(ScriptParseTest, RefusedSourcesReportTheirPlace) {
    struct Case {
        const char* source;
        const char* codes;  // every reported error, code@line
    } cases[] = {
        {"p() { x = f(1); }", "210@1 "},
        {"p() { for (;;) x(); }", "221@1 210@1 209@1 "},
        {"p() { return 1; }", "210@1 "},
        {"p() { if (a) { int i; } }", "225@1 "},
        {"LOGTABLE t(out: bool o1, in: bool i1, i2) { }", "208@1 "},
        {"LOGTABLE t(out: bool o1 o2 in: bool i) { }", "215@1 "},
        {"#pragma foo\n#pragma dosedit", "229@1 "},
        {"x = 1;\nint a;\nint ;\n", "202@1 203@3 "},
        {"int a\np() { }", "219@2 "},
        {"p() {\n int a = 1 2;\n}", "204@2 "},
        // After a complete statement the next error is reported at once.
        {"p() {\n x = (;\n (;\n}", "222@2 222@3 "},
        // Within three tokens of an error a new one is not reported: the
        // error at "," goes unreported; the body ended at the first error.
        {"p() { f(1 2) g(,); }", "215@1 209@1 "},
    };
    for (const Case& c : cases) {
        ParseRun run = Parse(c.source);
        EXPECT_EQ(Codes(run), c.codes) << c.source;
        // The result tells whether the parse was carried through to the end, not whether the
        // source was correct, so it is 0 here in spite of the errors.
        EXPECT_EQ(run.result, 0) << c.source;
    }
}

TEST(ScriptParseTest, UnknownPragmaNamesTheWord) {
    ParseRun run = Parse("#pragma foo");
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "t.ips(1): error 229: unknown pragma: foo");
}

// Records the expression actions in evaluation order (reverse Polish), and the
// if/else structure with the marks the parser hands back.
class Recorder : public ScriptParseActions {
  public:
    std::string log;
    std::vector<std::string> literals;
    // One counter numbers both if and else marks, so a mark handed back to the wrong callback
    // shows up in the log.
    int nextMark = 0;

    void Add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
    void Constant(const ScriptTokenValue& v) override {
        if (v.kind == LIT_STRING)
            literals.push_back(*v.text);
        else
            Add(std::to_string(v.word));
    }
    void PushIdentifier(const std::string& name) override { Add(name); }
    void Binary(int op) override {
        static const std::map<int, const char*> names = {
            {'+', "+"},
            {'-', "-"},
            {'*', "*"},
            {'/', "/"},
            {'<', "<"},
            {'>', ">"},
            {ScriptTok::GE, ">="},
            {ScriptTok::LE, "<="},
            {ScriptTok::EQ, "=="},
            {ScriptTok::NE, "!="},
            {ScriptTok::LOR, "||"},
            {ScriptTok::LAND, "&&"},
            {ScriptTok::LXOR, "^^"},
            {ScriptTok::BOR, "|"},
            {ScriptTok::BAND, "&"},
            {ScriptTok::BXOR, "^"},
        };
        // Single-character operators arrive as their character and the longer ones as token
        // numbers. An operator outside the table makes at() throw, so it cannot slip into the log
        // unnoticed.
        Add(names.at(op));
    }
    void Unary(int op) override { Add(op == '-' ? "neg" : "not"); }
    void CallStart(const std::string& name) override { Add("call:" + name); }
    int IfCondition() override {
        Add("if#" + std::to_string(++nextMark));
        return nextMark;
    }
    int Else(int ifMark) override {
        Add("else(" + std::to_string(ifMark) + ")#" + std::to_string(++nextMark));
        return nextMark;
    }
    void IfEnd(int ifMark) override { Add("endif(" + std::to_string(ifMark) + ")"); }
    void ElseEnd(int elseMark) override { Add("endelse(" + std::to_string(elseMark) + ")"); }
    // The comma operator logs first and then returns the mark. The fixed marks 7 and 8 are enough
    // to show that WhileEnd gets both back in the right order, as "loop(7,8)".
    int WhileStart() override { return Add("while"), 7; }
    int WhileCondition() override { return Add("do"), 8; }
    void WhileEnd(int start, int cond) override {
        Add("loop(" + std::to_string(start) + "," + std::to_string(cond) + ")");
    }
};

// The operator reduced first binds tightest. For "a || b ^^ c && d" the log ends in "&& ^^ ||", so
// && binds before ^^ and ^^ before ||. For "a - b - c" the first minus is logged before c, which
// shows grouping from the left.
TEST(ScriptParseTest, PrecedenceShowsInTheOrderOfReductions) {
    struct Case {
        const char* expression;
        const char* order;
    } cases[] = {
        {"a == b | c", "a b == c |"},
        {"a || b ^^ c && d", "a b c d && ^^ ||"},
        {"a && b || c ^^ d", "a b && c d ^^ ||"},
        {"a | b ^ c & d", "a b c d & ^ |"},
        {"a & b == c", "a b c == &"},
        {"a < b < c", "a b < c <"},
        {"a != b == c", "a b != c =="},
        {"a + b < c * d", "a b + c d * <"},
        {"a - b - c", "a b - c -"},
        {"a / b * c", "a b / c *"},
        {"a - - b", "a b neg -"},
        {"!a && b", "a not b &&"},
        {"-(a + 1) * 2", "a 1 + neg 2 *"},
        {"a >= b <= c", "a b >= c <="},
    };
    for (const Case& c : cases) {
        Recorder r;
        ParseRun run = Parse(std::string("p() { ") + c.expression + "; }", &r);
        EXPECT_EQ(Codes(run), "") << c.expression;
        EXPECT_EQ(r.log, c.order) << c.expression;
    }
}

// The else hands back mark 2, that of the inner if, and gets mark 3 for its own end. The outer if
// is then closed by endif(1), without an else.
TEST(ScriptParseTest, ElseBelongsToTheNearestIf) {
    Recorder r;
    Parse("p() { if (a) if (b) x(); else y(); }", &r);
    EXPECT_EQ(r.log, "a if#1 b if#2 call:x else(2)#3 call:y endelse(3) endif(1)");
    Recorder w;
    Parse("p() { while (a) { if (b) { } else { c(); } } }", &w);
    EXPECT_EQ(w.log, "while a do b if#1 else(1)#2 call:c endelse(2) loop(7,8)");
}

TEST(ScriptParseTest, PragmasSwitchTheOemConversion) {
    Recorder r;
    ScriptScanner scanner;
    Parse("#pragma dosedit\nint s = \"\x84\x94\x81\";\n#pragma winedit\nint t = \"\x84\";", &r, &scanner);
    ASSERT_EQ(r.literals.size(), 2u);
    EXPECT_EQ(r.literals[0], "\xE4\xF6\xFC");
    EXPECT_EQ(r.literals[1], "\x84");
    EXPECT_EQ(scanner.ConvertOemStrings, 0);
}

// Logs the declaration-level actions with their arguments.
class EventLog : public ScriptParseActions {
  public:
    std::string log;
    void Add(const std::string& s) { log += (log.empty() ? "" : " ") + s; }
    // Numbers are shown as value and mask. In the events expected below, 0y10 appears as 2/0 and
    // 0y1x as 2/2, so the mask bit set there belongs to the digit that is given and not to the x.
    static std::string Lit(const ScriptTokenValue& v) {
        return v.kind == LIT_STRING ? *v.text : std::to_string(v.word) + "/" + std::to_string(v.mask);
    }
    void TopItemEnd() override { Add("|"); }
    void ProgramEnd() override { Add("end"); }
    void Type(int t) override { Add("T" + std::to_string(t)); }
    void Declarator(const std::string& n) override { Add("decl:" + n); }
    // An initialised variable is announced before its expression and again after it, so "init:g
    // =g" brackets whatever the expression calls; a variable without initialiser gives a single
    // "decl".
    void DeclaratorInitStart(const std::string& n) override { Add("init:" + n); }
    void DeclaratorInit(const std::string& n) override { Add("=" + n); }
    void DeclarationEnd() override { Add(";"); }
    void ExternStart() override { Add("extern"); }
    void ProcedureName(const std::string& n) override { Add("proc:" + n); }
    // The expected events show the directions in, out and inout arriving as 1, 2 and 3. The third
    // number is 0 for int and string parameters and 8 for a STATE, so "out: STATE s" is logged as
    // par:2,6,8,s.
    void Parameter(int d, int t, int c, const std::string& n) override {
        Add("par:" + std::to_string(d) + "," + std::to_string(t) + "," + std::to_string(c) + "," + n);
    }
    void ProcedureHeadEnd() override { Add(")"); }
    void ExternEnd() override { Add("extern;"); }
    void ProcedureEnd() override { Add("endproc"); }
    void Return() override { Add("return"); }
    void Assignment(const std::string& n) override { Add("assign:" + n); }
    void ArgumentEnd() override { Add("arg"); }
    void CallEnd() override { Add("callend"); }
    void LogTableName(const std::string& n) override { Add("lt:" + n); }
    void LogTableOutput(const std::string& n) override { Add("out:" + n); }
    void LogTableInput(const std::string& n) override { Add("in:" + n); }
    void LogTableHeadEnd() override { Add(")"); }
    void LogTableRow(const ScriptTokenValue& o, const ScriptTokenValue& i) override {
        Add("row:" + Lit(o) + ":" + Lit(i));
    }
    void LogTableOther(const ScriptTokenValue& o) override { Add("other:" + Lit(o)); }
    void LogTableEnd() override { Add("endlt"); }
    void StatemachineHead(const std::string& n) override { Add("sm:" + n); }
    void InitEnd() override { Add("endinit"); }
    void StateStart(const std::string& n) override { Add("state:" + n); }
    void StateEnd() override { Add("endstate"); }
    void StatemachineEnd() override { Add("endsm"); }
    void MenuHead(const std::string& n) override { Add("menu:" + n); }
    void ItemHead(const ScriptTokenValue& a, const ScriptTokenValue& b) override {
        Add("item:" + Lit(a) + "," + Lit(b));
    }
    void ItemEnd() override { Add("enditem"); }
    void MenuEnd() override { Add("endmenu"); }
    void ScreenHead(const std::string& n) override { Add("screen:" + n); }
    void ScreenDeclarationsEnd() override { Add("cycle"); }
    void LineHead(const ScriptTokenValue& a, const ScriptTokenValue& b) override {
        Add("line:" + Lit(a) + "," + Lit(b));
    }
    void ControlStart() override { Add("control"); }
    void LineEnd() override { Add("endline"); }
    void ScreenEnd() override { Add("endscreen"); }
};

// Callbacks that EventLog does not override leave no trace: the call f(1, r) appears only as "arg
// arg callend", without its name or operands. The bar marks the end of each top-level item and
// "end" the end of the text.
TEST(ScriptParseTest, ActionsSeeEveryConstructInOrder) {
    struct Case {
        const char* source;
        const char* events;
    } cases[] = {
        {"int g = 1, h;", "T2 init:g =g decl:h ; | end"},
        {"extern f(in: int a, out: STATE s);", "extern proc:f T2 par:1,2,0,a par:2,6,8,s ) extern; | end"},
        {"p(inout: string s) { real r; s = \"x\"; f(1, r); return; }",
         "proc:p T4 par:3,4,0,s ) T3 decl:r ; assign:s arg arg callend return endproc | end"},
        {"LOGTABLE t(out: bool o1 o2, in: bool i) { 0y10 : 0y1x; 0y01 : OTHER; }",
         "lt:t out:o1 out:o2 in:i ) row:2/0:2/2 other:1/0 endlt | end"},
        {"STATEMACHINE sm() { int k; INIT { } s1 { k = 1; } }",
         "sm:sm T2 decl:k ; endinit state:s1 assign:k endstate endsm | end"},
        {"MENU m() { INIT { } ITEM(1, \"a\") { } }", "menu:m endinit item:1/0,a enditem endmenu | end"},
        {"SCREEN s() { int a; LINE(\"x\", \"y\") { CONTROL { } } }",
         "screen:s T2 decl:a ; cycle line:x,y control endline endscreen | end"},
    };
    for (const Case& c : cases) {
        EventLog log;
        ParseRun run = Parse(c.source, &log);
        EXPECT_EQ(Codes(run), "") << c.source;
        EXPECT_EQ(log.log, c.events) << c.source;
    }
}

// What the compiler does with "#include": the scanner goes on in the included
// text, and errors there name the included file and its line.
TEST(ScriptParseTest, IncludedTextIsParsedInPlace) {
    class Includer : public ScriptParseActions {
      public:
        ScriptScanner* scanner = nullptr;
        std::vector<std::string> declared;
        void Include(const ScriptTokenValue& name) override {
            ScriptSource text;
            ScriptSourceFromBytes("int a;\nint ;\n", &text);
            scanner->BeginInclude(text, *name.text);
        }
        // File and line are read from the scanner at the moment of the callback, so they show
        // which text was current when the name was parsed.
        void Declarator(const std::string& name) override {
            declared.push_back(name + "@" + scanner->fileName + ":" + std::to_string(scanner->line));
        }
    } includer;
    ScriptScanner scanner;
    // The action must redirect the very scanner that the parser reads from, so the same object is
    // also passed to Parse.
    includer.scanner = &scanner;
    ParseRun run = Parse("int m;\n#include \"inc.ips\" int b;\nint c;\n", &includer, &scanner);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(includer.declared,
              (std::vector<std::string>{"m@t.ips:1", "a@inc.ips:1", "b@t.ips:2", "c@t.ips:3"}));
    ASSERT_EQ(run.lines.size(), 1u);
    EXPECT_EQ(run.lines[0], "inc.ips(2): error 203: syntax error after a type");
}

// One bad byte gives two errors: the scanner reports 201, and the parser then finds nothing
// between int and the semicolon and reports 203 on the same line.
TEST(ScriptParseTest, ScannerErrorsAreCompileErrors) {
    ParseRun run = Parse("int a;\nint \xE4;\n");
    EXPECT_EQ(Codes(run), "201@2 203@2 ");
    EXPECT_EQ(run.lines[0],
              "t.ips(2): error 201: invalid input: character 0xE4 outside a string literal or comment");
}

// With 200 open parentheses the parser runs out of stack, reports 223 once and gives up with
// result 1. Sixty levels still fit, so the limit lies between the two.
TEST(ScriptParseTest, StackOverflowAbandonsAndCounts223) {
    std::string deep = "p() { x = " + std::string(200, '(') + "1" + std::string(200, ')') + "; }";
    ParseRun run = Parse(deep);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(Codes(run), "223@1 ");
    // A nesting that fits is accepted.
    std::string fits = "p() { x = " + std::string(60, '(') + "1" + std::string(60, ')') + "; }";
    EXPECT_EQ(Parse(fits).result, 0);
}

TEST(ScriptParseTest, FiftiethErrorStopsTheCompilation) {
    class Counter : public ScriptParseActions {
      public:
        int declarations = 0;
        void DeclarationEnd() override { ++declarations; }
    } counter;
    std::string source;
    for (int i = 1; i <= 60; ++i)
        source += "int ;\nint a" + std::to_string(i) + ";\n";
    ParseRun run = Parse(source, &counter);
    EXPECT_EQ(run.result, 1);
    ASSERT_EQ(run.errors.size(), 51u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(run.errors[i].code, 203);
        EXPECT_EQ(run.errors[i].line, 2 * i + 1);
    }
    EXPECT_EQ(run.errors[50].code, 311);
    EXPECT_TRUE(run.state.stop);
    EXPECT_EQ(run.state.errorCount, 51);
    EXPECT_EQ(counter.declarations, 49);  // nothing after the 50th error is parsed

    // Scanner errors count the same way.
    ParseRun bytes = Parse(std::string(60, ' ') + [] {
        std::string s;
        for (int i = 0; i < 60; ++i)
            s += "\xE4\n";
        return s;
    }());
    EXPECT_EQ(bytes.errors.size(), 51u);
    EXPECT_EQ(bytes.errors.back().code, 311);
    EXPECT_EQ(bytes.result, 1);
}

// Each corpus file starts with "// first error: <code> line <line>".
TEST(ScriptParseTest, CorpusOfBadSources) {
    int files = 0;
    std::set<int> codes;
    // The iteration does not descend into subdirectories, so the scripts under "compile", which
    // have a header of another form, are not read here.
    for (const auto& entry : std::filesystem::directory_iterator(TREL_TESTDATA)) {
        if (entry.path().extension() != ".ips") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int code = 0, line = 0;
        // The scan starts at the first byte of the text, so the header has to be at the very top
        // of each file.
        ASSERT_EQ(sscanf(text.c_str(), "// first error: %d line %d", &code, &line), 2) << entry.path();
        ParseRun run = Parse(text);
        // An assertion and not an expectation, because the checks below read the first element.
        ASSERT_FALSE(run.errors.empty()) << entry.path();
        EXPECT_EQ(run.errors[0].code, code) << entry.path() << ": " << Codes(run);
        EXPECT_EQ(run.errors[0].line, line) << entry.path() << ": " << Codes(run);
        codes.insert(code);
        ++files;
    }
    // Every syntax-error place of the grammar has a source that reaches it.
    for (int code = 201; code <= 226; ++code)
        EXPECT_TRUE(codes.count(code)) << "no corpus file for " << code;
    // The codes 201 to 226 are 26 in number and each file stands for one, so fewer files could not
    // cover them.
    EXPECT_GE(files, 26);
}

}  // namespace
