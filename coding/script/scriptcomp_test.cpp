// Tests of the script compiler: the code of each construct word by word, the
// compile errors, the 50-error stop, includes, and the corpus scripts of
// testdata/compile compiled and run on the executor.
#include "coding/script/scriptcomp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "coding/script/compreport.h"
#include "coding/script/ult_test_util.h"
#include "coding/script/ultobj.h"

namespace {

namespace fs = std::filesystem;
using ult_test::Code;
using ult_test::W;

// The expected CALL words carry this address class together with the procedure's number, not its
// name.
constexpr unsigned kProc = ULT_ADR_PROCEDURE;

// A temporary directory with the scripts of one test.
class ScriptCompileTest : public ::testing::Test {
  protected:
    // The interpreter, the entry names and the bit operator switch are shared by the whole
    // process, and some tests change them, so they are put back here before each test.
    void SetUp() override {
        ult_test::ResetInterpreter();
        CompileSetProcedureNames("ScriptInit", "ScriptExit");
        CompileSetBitOperations(false);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/scriptcompXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        host_.baseDirectory = dir_ + "/bin/";
        // Lines name the script by the path given; the test's directory is left out.
        host_.errorOutput = [this](const std::string& line) {
            // rfind with position 0 can match only at the start, so this is a prefix test:
            // "<dir>/t.ips(2): ..." becomes "t.ips(2): ..." and a line without the prefix is kept
            // whole.
            std::string prefix = dir_ + "/";
            lines_.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
        };
    }
    void TearDown() override {
        UltClearRunObjects();
        fs::remove_all(dir_);
    }

    void Write(const std::string& name, const std::string& text) {
        // The parent directory is created first, so names such as "inc/a.inc" work without further
        // setup. Binary mode keeps the bytes of the text as given.
        fs::create_directories(fs::path(dir_ + "/" + name).parent_path());
        std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    }
    // Compiles text as t.ips; the result of CompileFile.
    int Compile(const std::string& text) {
        Write("t.ips", text);
        // A test may compile several times; clearing here makes lines_ hold the messages of the
        // latest compilation alone. The script file is overwritten in the same way.
        lines_.clear();
        return CompileFile(dir_ + "/t.ips", &host_);
    }
    // The error numbers reported, in order.
    std::vector<int> Codes() const {
        std::vector<int> codes;
        for (const std::string& line : lines_) {
            int code = 0;
            // A line without this text is recorded as 0 instead of being skipped, so an unexpected
            // message makes the comparison of the list fail.
            size_t at = line.find("): error ");
            if (at != std::string::npos) sscanf(line.c_str() + at, "): error %d", &code);
            codes.push_back(code);
        }
        return codes;
    }

    std::string dir_;
    ScriptCompileHost host_;
    std::vector<std::string> lines_;
};

const Code& Words(const char* procedure) {
    // An unknown procedure yields this empty code, so a comparison with expected words fails with
    // a readable difference instead of following a null pointer.
    static const Code none;
    const UltCodeBlock* b = UltFindProcedure(procedure);
    return b ? b->words : none;
}

// Runs the start entry to its end (at most max triggers); false when the run
// state left 1 (a run-time error).
bool RunToEnd(long max = 10000000) {
    if (UltStartProgram() != 0) return false;
    for (long i = 0; i < max; ++i) {
        UltTrigger();
        if (UltGetRunState() != ULT_STATE_RUNNING) return false;
        // The stepping flag is consulted from the third trigger on; before that, a cleared flag
        // does not count as the end of the run. A program still stepping after max triggers gives
        // false.
        if (i >= 2 && !g_ult_program.stepping) return true;
    }
    return false;
}

// The global named name after a compilation.
const UltValue* GlobalNamed(const std::string& name) {
    // The position of a name in this list is also the index of its value in the global area. The
    // pointer returned points into that area, so look it up again after another compilation.
    const std::vector<std::string>& names = CompileGlobalNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return &g_ult_values.areas[ULT_AREA_GLOBAL].values[i];
    return nullptr;
}

// A script lacking either entry gets error 14, so the tests need both even when they run nothing.
// They are appended after the text under test, which keeps its line numbers unchanged.
const char* kEmptyEntries = "ScriptInit() { }\nScriptExit() { }\n";

TEST_F(ScriptCompileTest, GlobalInitialiserComesBeforeTheStartCall) {
    ASSERT_EQ(Compile(std::string("int g = 5;\n") + kEmptyEntries), 0) << lines_[0];
    // Procedures: 0 start-up, 1 shut-down, 2 ScriptInit, 3 ScriptExit.
    EXPECT_EQ(Words(kUltStartupEntry),
              (Code{W(PUSH, CONST, 0), W(STORE, GLOBAL, 0), W(POP, 0, 1), W(ENTER), W(CALL, kProc, 2)}));
    EXPECT_EQ(Words(kUltShutdownEntry), (Code{W(ENTER), W(CALL, kProc, 3)}));
    EXPECT_EQ(Words("ScriptInit"), Code{W(RET)});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(UltInt(*GlobalNamed("g")), 5);
}

// The start and end procedures hold numbers 2 and 3 although they stand last in the source, so p,
// the first procedure written, gets 4. Inside p, local 0 is the reference that q pushed with
// PUSHREF, hence STOREIND where a plain variable would take STORE.
TEST_F(ScriptCompileTest, OutParameterIsStoredThroughItsReference) {
    ASSERT_EQ(Compile(std::string("p(out: int r) { r = 1; }\nq() { int a; p(a); }\n") + kEmptyEntries), 0);
    // p is procedure 4, q 5; the literal 1 is constant 0.
    EXPECT_EQ(Words("p"), (Code{W(PUSH, CONST, 0), W(STOREIND, LOCAL, 0), W(POP, 0, 1), W(RET)}));
    EXPECT_EQ(Words("q"),
              (Code{W(ALLOC, ULT_TC_INT), W(ENTER), W(PUSHREF, LOCAL, 0), W(CALL, kProc, 4), W(RET)}));
}

// Jump operands are word indices counted from the start of the procedure. JMPF goes to 11, the
// first word of the else branch, and the JMP at 10 skips that branch to the RET at 14. A single
// POP ahead of JMPF serves both branches.
TEST_F(ScriptCompileTest, IfElseJumpLayout) {
    ASSERT_EQ(Compile("ScriptInit() { int a; int b; if (a == 1) b = 2; else b = 3; }\nScriptExit() { }\n"),
              0);
    EXPECT_EQ(Words("ScriptInit"), (Code{
                                       W(ALLOC, ULT_TC_INT), W(ALLOC, ULT_TC_INT),           // 0, 1
                                       W(PUSH, LOCAL, 0), W(PUSH, CONST, 0), W(OP, OP_EQ),   // 2-4 condition
                                       W(POP, 0, 1), W(JMPF, 0, 11),                         // 5, 6
                                       W(PUSH, CONST, 1), W(STORE, LOCAL, 1), W(POP, 0, 1),  // 7-9 then
                                       W(JMP, 0, 14),                                        // 10
                                       W(PUSH, CONST, 2), W(STORE, LOCAL, 1), W(POP, 0, 1),  // 11-13 else
                                       W(RET),                                               // 14
                                   }));
}

// The jump back goes to word 1 and not to word 0, so the ALLOC of i is not repeated in each round.
// The exit target 12 is the word after the JMP at 11.
TEST_F(ScriptCompileTest, WhileLoopJumpsBackToItsCondition) {
    ASSERT_EQ(Compile("ScriptInit() { int i; while (i < 3) i = i + 1; }\nScriptExit() { }\n"), 0);
    EXPECT_EQ(Words("ScriptInit"),
              (Code{W(ALLOC, ULT_TC_INT), W(PUSH, LOCAL, 0), W(PUSH, CONST, 0), W(OP, OP_LT), W(POP, 0, 1),
                    W(JMPF, 0, 12), W(PUSH, LOCAL, 0), W(PUSH, CONST, 1), W(OP, OP_ADD), W(STORE, LOCAL, 0),
                    W(POP, 0, 1), W(JMP, 0, 1), W(RET)}));
}

// The comparison needs operands of one type, so the zero it is compared with is a bool constant
// here. The empty statement produces no words, which is why JMPF at 5 leads to the very next word,
// 6.
TEST_F(ScriptCompileTest, ConditionWithoutComparisonIsComparedWithZero) {
    ASSERT_EQ(Compile("ScriptInit() { bool b; if (b) ; }\nScriptExit() { }\n"), 0);
    EXPECT_EQ(Words("ScriptInit"), (Code{W(ALLOC, ULT_TC_BOOL), W(PUSH, LOCAL, 0), W(PUSH, CONST, 0),
                                         W(OP, OP_NE), W(POP, 0, 1), W(JMPF, 0, 6), W(RET)}));
    EXPECT_EQ(g_ult_values.areas[ULT_AREA_CONST].values[0].type, ULT_BOOL);
}

// The frame is opened by the ENTER of the init code, where k is also allocated. The states address
// k as local 0 and contain neither ENTER, ALLOC nor RET of their own, so they depend on the init
// code having run first.
TEST_F(ScriptCompileTest, StatemachineBlockAndStates) {
    ASSERT_EQ(Compile(std::string("STATEMACHINE sm() { int k; INIT { k = 0; } s1 { k = 1; } s2 { } }\n") +
                      kEmptyEntries),
              0)
        << lines_[0];
    const StateMachineBlock* sm = UltStateMachineAt(0);
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->name, "sm");
    EXPECT_EQ(sm->init_code,
              (Code{W(ENTER), W(ALLOC, ULT_TC_INT), W(PUSH, CONST, 0), W(STORE, LOCAL, 0), W(POP, 0, 1)}));
    ASSERT_EQ(sm->states.Count(), 2);
    EXPECT_EQ(sm->states[0].name, "s1");
    EXPECT_EQ(sm->states[0].code, (Code{W(PUSH, CONST, 1), W(STORE, LOCAL, 0), W(POP, 0, 1)}));
    EXPECT_EQ(sm->states[1].name, "s2");
    EXPECT_TRUE(sm->states[1].code.empty());
}

// When s3 is passed only s1 has been met, yet the finished word must hold index 1, the place s3
// takes afterwards. If the definition never comes, the reference becomes error 15.
TEST_F(ScriptCompileTest, StateReferencedBeforeItsDefinition) {
    const std::string go = "go(in: STATE s) { }\n";
    ASSERT_EQ(Compile(go + "STATEMACHINE sm() { INIT { } s1 { go(s3); } s3 { } }\n" + kEmptyEntries), 0)
        << lines_[0];
    const StateMachineBlock* sm = UltStateMachineAt(0);
    ASSERT_EQ(sm->states.Count(), 2);
    EXPECT_EQ(sm->states[1].name, "s3");
    EXPECT_EQ(sm->states[0].code, (Code{W(ENTER), W(PUSHREF, ULT_ADR_STATE, 1), W(CALL, kProc, 4)}));

    EXPECT_EQ(Compile(go + "STATEMACHINE sm() { INIT { } s1 { go(s3); } }\n" + kEmptyEntries), 1);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], "t.ips(2): error 15: state never defined: s3");
}

// The state machine is referred to in q before it exists and still resolves to number 0. Running
// the script shows that p accepts both arguments, including the empty object standing for the
// screen.
TEST_F(ScriptCompileTest, ObjectsPassedBeforeTheirDefinition) {
    ASSERT_EQ(Compile(std::string("p(in: STATEMACHINE m, in: SCREEN s) { }\nq() { p(sm, sc); }\n"
                                  "STATEMACHINE sm() { INIT { } }\nSCREEN sc() { }\n"
                                  "ScriptInit() { q(); }\nScriptExit() { }\n")),
              0)
        << lines_[0];
    // A screen has no block: it is passed as an empty object value.
    EXPECT_EQ(Words("q"), (Code{W(ENTER), W(PUSHREF, ULT_ADR_STATEMACHINE, 0), W(ALLOC, ULT_TC_OBJECT),
                                W(CALL, kProc, 4), W(RET)}));
    EXPECT_EQ(UltStateMachineAt(0)->init_code, Code{W(ENTER)});
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// Unlike a procedure or variable defined twice, which is counted and passed over, a repeated state
// ends the compilation: error 2 is followed by 312, the result is -1 and the symbols are gone.
TEST_F(ScriptCompileTest, RedefinedStateStopsTheCompilation) {
    EXPECT_EQ(Compile(std::string("STATEMACHINE sm() { INIT { } s1 { } s1 { } }\n") + kEmptyEntries), -1);
    EXPECT_EQ(Codes(), (std::vector<int>{2, 312}));
    EXPECT_EQ(CompileSymbolCount(), 0u);
}

// The three items report in source order: 20 for the first, 19 for the one numbered 21, and 6 for
// the one whose string and number are swapped.
TEST_F(ScriptCompileTest, MenuItemsAreRefused) {
    EXPECT_EQ(Compile(std::string("MENU m() { INIT { } ITEM(1, \"a\") { } ITEM(21, \"b\") { } "
                                  "ITEM(\"c\", 2) { } }\n") +
                      kEmptyEntries),
              3);
    EXPECT_EQ(Codes(), (std::vector<int>{20, 19, 6}));
}

// The assignment v = 2 inside LINE reports nothing, so the screen's variables are visible there.
// The two errors come from the second LINE: 6 for a number where a string belongs and 3 for the
// undeclared x.
TEST_F(ScriptCompileTest, ScreenIsCheckedAndDropped) {
    EXPECT_EQ(Compile(std::string("SCREEN s() { int v; v = 1; LINE(\"a\", \"b\") { v = 2; CONTROL { } } "
                                  "LINE(1, \"b\") { x = 1; } }\n") +
                      kEmptyEntries),
              2);
    EXPECT_EQ(Codes(), (std::vector<int>{6, 3}));
}

// Each case: a script and the error numbers it reports, in order.
struct ErrorCase {
    const char* what;
    const char* source;
    // The length of this list is also the expected result of CompileFile, which returns the number
    // of errors unless the compilation was aborted.
    std::vector<int> codes;
};

TEST_F(ScriptCompileTest, ErrorTable) {
    const std::string entries = kEmptyEntries;
    const ErrorCase cases[] = {
        {"host function without extern", "p() { inttostring(5); }\n", {6}},
        {"host function name defined", "strlen() { }\n", {17}},
        {"procedure defined twice", "p() { }\np() { }\n", {2}},
        {"global declared twice", "int a;\nbool a;\n", {2}},
        {"local declared twice", "p() { int a; int a; }\n", {2}},
        {"duplicate parameter", "p(in: int a, in: int a) { }\n", {5}},
        {"definition with a parameter its extern lacks", "extern p(in: int a);\np(in: int b) { }\n", {7}},
        {"definition changes a parameter", "extern p(in: int a);\np(out: int a) { }\n", {6}},
        {"undefined identifier", "p() { x = 1; }\n", {3}},
        {"unknown procedure", "p() { nothing(); }\n", {4}},
        {"operand types differ", "p() { int a; a = 1 + \"x\"; }\n", {8}},
        {"string operand of a comparison", "p() { bool b; b = \"a\" < \"b\"; }\n", {8}},
        {"initialiser type", "int a = TRUE;\n", {10}},
        {"local initialiser type", "p() { string s = 1; }\n", {10}},
        {"too few arguments", "p(in: int a, in: int b) { }\nq() { p(1); }\n", {13}},
        {"literal for an out parameter", "p(out: int a) { }\nq() { p(1); }\n", {6}},
        {"argument of another type", "p(in: int a) { }\nq() { p(\"x\"); }\n", {6}},
        {"undeclared argument", "p(in: int a) { }\nq() { p(nope); }\n", {3}},
        {"bit operator", "int x;\np() { x = 1 | 2; }\n", {230}},
        {"return", "p() { return; }\n", {1000}},
        {"logic table with 17 names",
         "LOGTABLE t(out: bool o, in: bool a b c d e f g h i j k l m n o2 p q) { }\n",
         {11}},
        {"logic table row of a decimal constant",
         "LOGTABLE t(out: bool o, in: bool a) { 0y1 : 5 ; }\n",
         {12}},
        {"logic table OTHER row of a hex constant",
         "LOGTABLE t(out: bool o, in: bool a) { 0x1 : OTHER ; }\n",
         {12}},
        {"menu passed but never defined", "p(in: MENU m) { }\nq() { p(later); }\n", {14}},
        {"statemachine passed for a menu",
         "p(in: MENU m) { }\nSTATEMACHINE sm() { INIT { } }\nq() { p(sm); }\n",
         {6}},
        {"names are case-sensitive", "p() { int a; A = 1; }\n", {3}},
    };
    for (const ErrorCase& c : cases) {
        // Without the appended entries each case would report two further errors 14. The cases run
        // one after another without a reset of the interpreter, so nothing declared by one may
        // reach the next.
        int result = Compile(c.source + entries);
        EXPECT_EQ(Codes(), c.codes) << c.what;
        EXPECT_EQ(result, int(c.codes.size())) << c.what;
    }
    // Without start and end procedure.
    EXPECT_EQ(Compile("int x;\n"), 2);
    EXPECT_EQ(Codes(), (std::vector<int>{14, 14}));
    // The start and end procedures named by the host.
    CompileSetProcedureNames("cabimain", "cabiexit");
    EXPECT_EQ(Compile(entries), 2);
    EXPECT_EQ(lines_[0], "t.ips(3): error 14: procedure never defined: cabimain");
}

TEST_F(ScriptCompileTest, BitOperatorsWhenEnabled) {
    CompileSetBitOperations(true);
    ASSERT_EQ(Compile("int x;\nScriptInit() { x = 6 | 3; x = x & 5; x = x ^ 1; }\nScriptExit() { }\n"), 0);
    ASSERT_TRUE(RunToEnd());
    // 6 | 3 is 7, 7 & 5 is 5, and 5 ^ 1 is 4, so a mix-up between the three operators shows in the
    // result.
    EXPECT_EQ(UltInt(*GlobalNamed("x")), 4);
}

TEST_F(ScriptCompileTest, FiftiethErrorStopsTheCompilation) {
    std::string text = "ScriptInit() {\n";
    for (int i = 0; i < 60; ++i)
        text += "  x" + std::to_string(i) + " = 1;\n";
    text += "}\nScriptExit() { }\n";
    EXPECT_EQ(Compile(text), -1);
    ASSERT_EQ(lines_.size(), 52u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(lines_[size_t(i)], "t.ips(" + std::to_string(i + 2) +
                                         "): error 3: undefined identifier: x" + std::to_string(i));
    EXPECT_EQ(lines_[50], "t.ips(51): error 311: too many errors");
    EXPECT_EQ(lines_[51], "t.ips(51): error 312: compilation aborted");
    EXPECT_EQ(CompileSymbolCount(), 0u);
}

// The statements i; and i * 2; compute values that nothing uses. If their code did not drop them,
// 100000 rounds would pile up 200000 values; the last check wants the procedure area empty after
// the run.
TEST_F(ScriptCompileTest, ExpressionStatementsLeaveTheStackAsItWas) {
    ASSERT_EQ(Compile("int i;\nScriptInit() { while (i < 100000) { i = i + 1; i; i * 2; } }\n"
                      "ScriptExit() { }\n"),
              0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(UltInt(*GlobalNamed("i")), 100000);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_TRUE(g_ult_values.areas[ULT_AREA_PROCEDURE].values.empty());
}

// In f, x is itself a reference. For the in parameter PUSHIND fetches the 4 behind it, while for
// the out parameter a plain PUSH hands on the reference, so twice writes 8 straight into r. The
// literal 4 is constant 1 because the 2 in twice came first.
TEST_F(ScriptCompileTest, ReferenceParameterPassedOnByValue) {
    // An out parameter handed to an in parameter passes its value, not its reference.
    ASSERT_EQ(Compile("int r;\ntwice(in: int v, out: int w) { w = v * 2; }\n"
                      "f(out: int x) { x = 4; twice(x, x); }\n"
                      "ScriptInit() { f(r); }\nScriptExit() { }\n"),
              0);
    EXPECT_EQ(Words("f"), (Code{W(PUSH, CONST, 1), W(STOREIND, LOCAL, 0), W(POP, 0, 1), W(ENTER),
                                W(PUSHIND, LOCAL, 0), W(PUSH, LOCAL, 0), W(CALL, kProc, 4), W(RET)}));
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(UltInt(*GlobalNamed("r")), 8);
}

TEST_F(ScriptCompileTest, HostRowsRaiseTheRequiredVersion) {
    const std::string inc = "#include \"hostrows.inc\"\n";
    // No include directory is set for this test, so the file has to lie beside t.ips to be found.
    fs::copy_file(std::string(TREL_TESTDATA) + "/compile/hostrows.inc", dir_ + "/hostrows.inc");
    struct {
        std::string body;
        int major, minor;
    } cases[] = {
        {"", 0, 0},
        {"int n; strlen(n, \"ab\");", 1, 2},
        {"int e; CDHBinBufAppend(1, 2, 0, 1, e); exit();", 1, 3},
        {"string s; int e; fileread(s, e); CDHBinBufAppend(1, 2, 0, 1, e);", 1, 4},
    };
    // Including the rows without calling anything leaves 0.0. In the last script fileread comes
    // first and the requirement stays at 1.4 after CDHBinBufAppend, which the case before shows to
    // need 1.3 at most: a later call does not lower it.
    for (const auto& c : cases) {
        ASSERT_EQ(Compile(inc + "ScriptInit() { " + c.body + " }\nScriptExit() { }\n"), 0) << lines_[0];
        // Starting from -1 shows that the zeros of the first case were really written by the call.
        int major = -1, minor = -1;
        CompileRequiredVersion(&major, &minor);
        EXPECT_EQ(major, c.major) << c.body;
        EXPECT_EQ(minor, c.minor) << c.body;
    }
}

TEST_F(ScriptCompileTest, IncludeFilesStayInTheirDirectory) {
    Write("inc/a.inc", "int fromInclude = 3;\n");
    Write("inc/nested.inc", "int x;\n#include \"a.inc\"\n");
    // This file exists one level above the include directory, so the refusal of "../secret.inc"
    // below cannot be explained by a missing file.
    Write("secret.inc", "int secret;\n");
    host_.includeDirectory = dir_ + "/inc";
    EXPECT_EQ(Compile(std::string("#include \"a.inc\"\n") + kEmptyEntries), 0);
    ASSERT_NE(GlobalNamed("fromInclude"), nullptr);

    const struct {
        const char* include;
        const char* line;
    } refused[] = {
        {"../secret.inc", "t.ips(1): error 227: file cannot be opened: ../secret.inc"},
        {"..\\\\secret.inc", "t.ips(1): error 227: file cannot be opened: ..\\\\secret.inc"},
        {"/etc/passwd", "t.ips(1): error 227: file cannot be opened: /etc/passwd"},
        {"missing.inc", "t.ips(1): error 227: file cannot be opened: missing.inc"},
        {".", "t.ips(1): error 227: file cannot be opened: ."},
        {"nested.inc", "nested.inc(2): error 16: nested include"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Compile(std::string("#include \"") + r.include + "\"\n" + kEmptyEntries), 1) << r.include;
        ASSERT_EQ(lines_.size(), 1u) << r.include;
        EXPECT_EQ(lines_[0], r.line);
    }
    // Without an include directory, includes are found beside the main script.
    host_.includeDirectory.clear();
    EXPECT_EQ(Compile(std::string("#include \"secret.inc\"\n") + kEmptyEntries), 0);
    EXPECT_EQ(Compile(std::string("#include \"inc/a.inc\"\n") + kEmptyEntries), 0);
}

TEST_F(ScriptCompileTest, CompileScriptFindsTheScriptBelowTheDataDirectory) {
    Write("sgdat/job.ips", std::string("int v = 2;\n") + kEmptyEntries);
    // The script path runs through "bin/..", which the file system can only follow if bin exists.
    fs::create_directories(dir_ + "/bin");
    EXPECT_EQ(CompileScript(nullptr, &host_, "-D job.ips"), 0);
    EXPECT_EQ(CompileProfileFileName(), dir_ + "/bin/../sgdat/job.ini");
    EXPECT_EQ(CompileHostWindowHandle(), 0);
    // The name after SCRIPT= is taken and the word "other" is passed over. The window handle comes
    // from hWE=, and without that setting it was 0 in the call before.
    EXPECT_EQ(CompileScript(nullptr, &host_, "/L hWE=4711 other SCRIPT=job.ips"), 0);
    EXPECT_EQ(CompileHostWindowHandle(), 4711);
    // An empty command line is no error and returns 0, while the next call, which has a setting
    // but no script name, returns 1.
    EXPECT_EQ(CompileScript(nullptr, &host_, ""), 0);
    EXPECT_EQ(CompileScript(nullptr, &host_, "hWE=1"), 1);  // no script named
    fs::create_directories(dir_ + "/sgdat/dir.ips");
    EXPECT_EQ(CompileScript(nullptr, &host_, "dir.ips"), 1);  // a directory
    EXPECT_EQ(CompileScript(nullptr, &host_, "nothere.ips"), 1);
    EXPECT_EQ(lines_.back(), "nothere.ips(1): error 227: file cannot be opened: nothere.ips");

    std::vector<std::string> box;
    // Without a host there is no errorOutput to report to, so the message goes to the error box,
    // captured here as title and text.
    CompileSetErrorBox([&](const std::string& title, const std::string& text) { box = {title, text}; });
    EXPECT_EQ(CompileScript(nullptr, nullptr, "job.ips"), -1);
    EXPECT_EQ(box, (std::vector<std::string>{"Interpreter", "No script host given."}));
    // The callback refers to the local variable box and must be removed before the test returns.
    CompileSetErrorBox(nullptr);
}

TEST_F(ScriptCompileTest, EditorSettingSelectsTheOemConversion) {
    const std::string text = "string s = \"\x84\";\nScriptInit() { }\nScriptExit() { }\n";
    // The same text is compiled under both settings with the same host, so only the editor value
    // can account for the different byte stored in s.
    host_.editor = "WIN";
    ASSERT_EQ(Compile(text), 0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(*GlobalNamed("s")->text, "\x84");
    host_.editor = "DOS";
    ASSERT_EQ(Compile(text), 0);
    ASSERT_TRUE(RunToEnd());
    EXPECT_EQ(*GlobalNamed("s")->text, "\xE4");  // a-umlaut from code page 850 to 1252
}

// ---- The corpus ----

// A corpus script's expectations, from its "// expect" lines:
//   // expect error <code> line <line>     (in order; none: it compiles clean and runs)
//   // expect <global> = <value>           (INT, TRUE/FALSE, REAL with a point, "text")
struct Expectations {
    // Each pair is the error code and then the line, the same order in which the corpus test
    // builds its own list for comparison.
    std::vector<std::pair<int, int>> errors;
    std::vector<std::pair<std::string, std::string>> globals;
};

Expectations ReadExpectations(const std::string& path) {
    Expectations e;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        int code = 0, at = 0;
        char name[64];
        // The error form has to be tried first, because the second pattern would read "error" as
        // the name of a global. That second sscanf returns 1 even when no "=" follows the name, so
        // the search for " = " is what settles it. The width 63 leaves room for the terminator in
        // name.
        if (sscanf(line.c_str(), "// expect error %d line %d", &code, &at) == 2) {
            e.errors.emplace_back(code, at);
        } else if (sscanf(line.c_str(), "// expect %63s =", name) == 1 &&
                   line.find(" = ") != std::string::npos) {
            // The value is everything after the first " = ", so a quoted text may contain spaces:
            // // expect s = "a b" gives the pair s and "a b", quotes included.
            e.globals.emplace_back(name, line.substr(line.find(" = ") + 3));
        }
    }
    return e;
}

std::string ShowValue(const UltValue& v) {
    switch (v.type) {
        case ULT_BOOL:
            return UltInt(v) ? "TRUE" : "FALSE";
        case ULT_INT:
            return std::to_string(UltInt(v));
        case ULT_REAL: {
            std::ostringstream out;
            // Default stream formatting keeps six significant digits and drops trailing zeros: 1.5
            // shows as 1.5. Expected values have to be written the way this prints them.
            out << UltReal(v);
            return out.str();
        }
        case ULT_STRING:
            return "\"" + *v.text + "\"";
        default:
            return "?";
    }
}

TEST_F(ScriptCompileTest, Corpus) {
    std::string corpus = std::string(TREL_TESTDATA) + "/compile";
    int scripts = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".ips") continue;
        ++scripts;
        std::string path = entry.path().string();
        std::string name = entry.path().filename().string();
        Expectations e = ReadExpectations(path);
        // All scripts share one test and therefore one SetUp, so the interpreter is reset by hand
        // between them.
        ult_test::ResetInterpreter();
        lines_.clear();
        int result = CompileFile(path, &host_);
        std::vector<std::pair<int, int>> got;
        for (const std::string& line : lines_) {
            int at = 0, code = 0;
            size_t open = line.rfind('(', line.find("): error "));
            sscanf(line.c_str() + open, "(%d): error %d", &at, &code);
            got.emplace_back(code, at);
        }
        EXPECT_EQ(got, e.errors) << name;
        bool aborted = !e.errors.empty() && e.errors.back().first == kCompileAborted;
        EXPECT_EQ(result, aborted ? -1 : int(e.errors.size())) << name;
        // A script that expects errors is finished once its messages are compared; only those that
        // compile clean go on to be run.
        if (!e.errors.empty()) continue;
        // From the source, then compiled into its object file and loaded from it.
        for (bool fromObject : {false, true}) {
            if (fromObject) {
                // A script that names no host function is refused as an object
                // file (it can have no effect): the copy gets a procedure that does.
                std::ifstream in(path);
                std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                Write("corpus.ips", text + "\nnamesAHostFunction() { exit(); }\n");
                fs::copy_file(corpus + "/hostrows.inc", dir_ + "/hostrows.inc",
                              fs::copy_options::skip_existing);
                ult_test::ResetInterpreter();
                // In this mode the compilation is wanted for its object file. The mode is put back
                // and the interpreter reset before loading, so that what runs next comes from the
                // object file and not from the compilation just made.
                g_ult_program.load_mode = ULT_LOAD_COMPILE_ONLY;
                EXPECT_EQ(CompileFile(dir_ + "/corpus.ips", &host_), 0) << name;
                g_ult_program.load_mode = ULT_LOAD_RUN;
                ult_test::ResetInterpreter();
                ScriptCompileErrors errors;
                EXPECT_EQ(LoadObjectFile(CompileObjectFileName(), &host_, &errors), 0) << name;
                // Every script passes through the same corpus.ips, so the object file is removed
                // once loaded and cannot be taken for that of the next script.
                fs::remove(CompileObjectFileName());
            }
            ASSERT_TRUE(RunToEnd()) << name;
            EXPECT_EQ(CEMGetErrorCount(), 0) << name;
            for (const auto& [global, value] : e.globals) {
                const UltValue* v = GlobalNamed(global);
                ASSERT_NE(v, nullptr) << name << ": " << global;
                EXPECT_EQ(ShowValue(*v), value) << name << ": " << global << (fromObject ? " (.ipo)" : "");
            }
        }
    }
    // If the directory held no scripts, the loop would check nothing and the test would still
    // pass.
    EXPECT_GE(scripts, 10);
}

}  // namespace
