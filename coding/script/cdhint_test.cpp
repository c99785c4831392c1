// Tests of the script host: start-up and paths, loading by name, runs of the
// host corpus (testdata/host: scripts with their expected results), compile
// and run-time faults, timers, waits and the cancel flag, the script file,
// and the library side of the diagnostic functions.
#include "coding/script/cdhint.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "coding/script/ult_test_util.h"
#include "coding/script/ultcache.h"
#include "coding/script/ultexec.h"
#include "coding/script/ultfile.h"
#include "coding/script/ultprog.h"
#include "faultinject/faultsweep.h"
#include "faultinject/readfault.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

// An installation tree set as the search path: bin/ as working directory, the
// interpreter's configuration in cfgdat/, scripts and hostrows.inc in sgdat/.
class HostTest : public ::testing::Test {
  protected:
    HostTest() {
        mkdir((env_ / "bin").c_str(), 0755);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(env_ / "bin");
        WriteIni("[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        fs::copy_file(std::string(TREL_TESTDATA) + "/compile/hostrows.inc", env_ / "sgdat/hostrows.inc");
        for (const auto& entry : fs::directory_iterator(std::string(TREL_TESTDATA) + "/host"))
            fs::copy_file(entry.path(), env_ / ("sgdat/" + entry.path().filename().string()));
        UltSetTimerMode(ULT_TIMER_UNSET);
        UltClearCancel();
    }
    ~HostTest() override { CDHIntEnd(); }

    void WriteIni(const std::string& text) { testutil::WriteFile(env_ / "cfgdat/ulte.ini", text); }
    void WriteScript(const std::string& name, const std::string& body) {
        testutil::WriteFile(env_ / ("sgdat/" + name), "#include \"hostrows.inc\"\nint err;\n" + body);
    }
    // Loads a script written here and runs it.
    int Run(const std::string& name, const std::string& body, CDHIntCallback callback = nullptr) {
        WriteScript(name + ".ips", body);
        EXPECT_EQ(CDHIntSetScriptFile(name.c_str()), 0) << testutil::ReadFile(env_ / "bin/vire.err");
        return CDHIntRun(callback);
    }
    std::string Par(const char* name) { return ult_test::CabdPar(name); }
    int Word(const char* name) { return ult_test::CabdWordPar(name); }
    std::vector<std::pair<int, int>> Errors() {
        std::vector<std::pair<int, int>> list;
        for (int i = 0; i < CEMGetErrorCount(); ++i) {
            int code, step;
            CEMGetError(i, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
            list.emplace_back(code, step);
        }
        return list;
    }

    testutil::CodingEnv env_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
};

// ---- Start-up and paths ----

TEST_F(HostTest, EmptySearchPathOrDotDotUsesTheProgramDirectory) {
    for (const char* path : {"", "..\\"}) {
        CodingSetSearchPath(path);
        CEMResetErrorList(0);
        EXPECT_EQ(CDHIntInit(), 1000) << path;  // no cfgdat beside the test program
        EXPECT_EQ(CDHIntGetBaseDirectory(), platform::PathProgramDir() + "\\");
        EXPECT_EQ(CDHIntGetConfigFile(), platform::PathProgramDir() + "\\..\\cfgdat\\ulte.ini");
        EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1000, 1}}));
    }
}

TEST_F(HostTest, UnderASearchPathTheBaseIsItsDataDirectory) {
    // The tree's own cfgdat and sgdat lie beside its data directory.
    EXPECT_EQ(CDHIntInit(), 0);
    const std::string base = env_.root() + "\\data\\";
    EXPECT_EQ(CDHIntGetBaseDirectory(), base);
    EXPECT_EQ(CDHIntGetConfigFile(), base + "..\\cfgdat\\ulte.ini");
    EXPECT_EQ(CDHIntGetDataDirectory(), base + "..\\sgdat\\");
    fs::remove(env_ / "cfgdat/ulte.ini");
    EXPECT_EQ(CDHIntInit(), 1000);
    EXPECT_EQ(fitUltPathes2SearchPath(nullptr), 0);
    EXPECT_EQ(fitVavPathes2SearchPath((env_ / "bin").c_str()), 1000);
    EXPECT_EQ(CDHIntGetBaseDirectory(), env_ / "bin\\");
    WriteIni("[ENVIRON]\n");
    EXPECT_EQ(fitUltPathes2SearchPath((env_ / "bin").c_str()), 0);
}

TEST_F(HostTest, InitDeletesTheScriptErrorFile) {
    testutil::WriteFile(env_ / "bin/vire.err", "old");
    ASSERT_EQ(CDHIntInit(), 0);
    EXPECT_FALSE(fs::exists(env_ / "bin/vire.err"));
}

TEST_F(HostTest, SetModeRefusesOtherValues) {
    ASSERT_EQ(CDHIntInit(), 0);
    ASSERT_EQ(CDHIntSetMode(3), 0);
    EXPECT_EQ(CDHIntSetMode(0), -1);
    EXPECT_EQ(CDHIntGetLoadMode(), ULT_LOAD_OBJECT);
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1000, 1}}));
}

TEST_F(HostTest, ErrorFileNamesAreCutAt19Characters) {
    CDHIntSetErrorFile("abcdefghijklmnopqrstuvwxyz.err");
    CDHIntSetStartupErrorFile("startup7.err");
    CDHIntSetErrorFile("");
    CDHIntSetErrorFile(nullptr);
    EXPECT_EQ(CDHIntGetErrorFile(), "abcdefghijklmnopqrs");
    EXPECT_EQ(CDHIntGetStartupErrorFile(), "startup7.err");
}

TEST_F(HostTest, VersionsOfTheTwoRecords) {
    EXPECT_STREQ(UltGetMainLibVersion(), "3.2.0");
    EXPECT_STREQ(UltGetBaseLibVersion(), "2.0.1");
    EXPECT_STREQ(VavGetMainLibVersion(), "3.2.0");
    EXPECT_STREQ(VavGetBaseLibVersion(), "2.0.1");
}

// ---- Loading by name ----

TEST_F(HostTest, NameIsCutAtTheFirstDotOfItsFilePartAndLowerCased) {
    ASSERT_EQ(CDHIntInit(), 0);
    WriteScript("test.ips", "cabimain() { exit(); }\ncabiexit() { }\n");
    EXPECT_EQ(CDHIntSetScriptFile("Test.Script.IPS"), 0);
    EXPECT_EQ(CDHIntGetScriptFile(), "test.ips");
    EXPECT_EQ(CDHIntRun(nullptr), 0);
    // A dot in a directory stays: the name is cut in its file part only.
    fs::create_directories(env_ / "bin/v1.2");
    testutil::WriteFile(env_ / "bin/v1.2/job.ips", "cabimain() { exit(); }\ncabiexit() { }\n");
    EXPECT_EQ(CDHIntSetScriptFile("v1.2\\Job.Old"), 0);
    EXPECT_EQ(CDHIntGetScriptFile(), "v1.2\\job.ips");
    // Object mode names the object file.
    ASSERT_EQ(CDHIntSetMode(3), 0);
    EXPECT_EQ(CDHIntSetScriptFile("Test.Script.IPS"), 1065);
    EXPECT_EQ(CDHIntGetScriptFile(), "");
    EXPECT_NE(testutil::ReadFile(env_ / "bin/vire.err").find("test.ipo"), std::string::npos);
}

TEST_F(HostTest, CompileOnlyLeavesTheHostUnarmed) {
    ASSERT_EQ(CDHIntInit(), 0);
    ASSERT_EQ(CDHIntSetMode(2), 0);
    ASSERT_EQ(CDHIntSetScriptFile("params"), 0) << testutil::ReadFile(env_ / "bin/vire.err");
    EXPECT_FALSE(CDHIntIsArmed());
    EXPECT_EQ(CDHIntRun(nullptr), 2);
    EXPECT_EQ(Par("RESULT"), "<unset>");
}

TEST_F(HostTest, CompileOnlyAbandonsTheObjectFileOfAFailedCompile) {
    ASSERT_EQ(CDHIntInit(), 0);
    ASSERT_EQ(CDHIntSetMode(2), 0);
    WriteScript("wide.ips", "cabimain() { CDHSetCabdWordPar(\"W\", 70000, err); }\ncabiexit() { }\n");
    EXPECT_EQ(CDHIntSetScriptFile("wide"), 1065);
    EXPECT_NE(testutil::ReadFile(env_ / "bin/vire.err").find("error 302"), std::string::npos);
    EXPECT_FALSE(fs::exists(env_ / "sgdat/wide.ipo"));
    // Loading it then finds no file.
    ASSERT_EQ(CDHIntSetMode(3), 0);
    EXPECT_EQ(CDHIntSetScriptFile("wide"), 1065);
    EXPECT_NE(testutil::ReadFile(env_ / "bin/vire.err").find("error 300"), std::string::npos);
}

// ---- The cache of loaded scripts ----

// Puts a file back to the modification time it had.
void KeepTime(const std::string& path, fs::file_time_type time) {
    fs::last_write_time(path, time);
}

TEST_F(HostTest, UnchangedScriptsAreTakenFromTheCache) {
    ASSERT_EQ(CDHIntInit(), 0);
    testutil::WriteFile(env_ / "sgdat/inc.h", "string kText = \"eins\";\n");
    auto body = [](const char* what) {
        return std::string("#include \"inc.h\"\ncabimain() { CDHSetCabdPar(\"R\", ") + what +
               ", err); exit(); }\ncabiexit() { }\n";
    };
    EXPECT_EQ(Run("job", body("kText")), 0);
    EXPECT_EQ(Par("R"), "eins");
    EXPECT_EQ(UltCacheSize(), 1u);

    // Unchanged: the next load takes the kept program; so does one whose file
    // only got a new time.
    const std::string script = env_ / "sgdat/job.ips", include = env_ / "sgdat/inc.h";
    const fs::file_time_type include_time = fs::last_write_time(include);
    const size_t hits = UltCacheHits();
    ASSERT_EQ(CDHIntSetScriptFile("job"), 0);
    EXPECT_FALSE(fs::exists(env_ / "bin/vire.err"));  // written and deleted as for a compilation
    KeepTime(script, fs::last_write_time(script) + std::chrono::seconds(1));
    ASSERT_EQ(CDHIntSetScriptFile("job"), 0);
    EXPECT_EQ(UltCacheHits(), hits + 2);
    ASSERT_EQ(CDHIntRun(nullptr), 0);
    EXPECT_EQ(Par("R"), "eins");

    // A changed include file compiles anew, also at the same size and time.
    testutil::WriteFile(include, "string kText = \"zwei\";\n");
    KeepTime(include, include_time);
    ASSERT_EQ(CDHIntSetScriptFile("job"), 0);
    EXPECT_EQ(UltCacheHits(), hits + 2);
    ASSERT_EQ(CDHIntRun(nullptr), 0);
    EXPECT_EQ(Par("R"), "zwei");
    EXPECT_EQ(UltCacheSize(), 1u);

    // The interpreter's start empties the cache.
    ASSERT_EQ(CDHIntInit(), 0);
    EXPECT_EQ(UltCacheSize(), 0u);
}

// The script's return value after a load and run of name.
int RunForReturn(const char* name) {
    EXPECT_EQ(CDHIntSetScriptFile(name), 0);
    EXPECT_EQ(CDHIntRun(nullptr), 0);
    int ret = -1;
    CDHGetReturnVal(&ret);
    return ret;
}

// A rewrite to the same length that gets its old modification time back (as
// copies keeping times do) is a changed script all the same.
TEST_F(HostTest, ARewriteOfTheSameSizeAndTimeIsCompiledAgain) {
    ASSERT_EQ(CDHIntInit(), 0);
    const std::string script = env_ / "sgdat/ret.ips";
    WriteScript("ret.ips", "cabimain() { CDHSetReturnVal(301); exit(); }\ncabiexit() { }\n");
    EXPECT_EQ(RunForReturn("ret"), 301);
    const fs::file_time_type time = fs::last_write_time(script);
    const uintmax_t size = fs::file_size(script);
    WriteScript("ret.ips", "cabimain() { CDHSetReturnVal(302); exit(); }\ncabiexit() { }\n");
    KeepTime(script, time);
    ASSERT_EQ(fs::file_size(script), size);
    EXPECT_EQ(RunForReturn("ret"), 302);
    EXPECT_EQ(UltCacheSize(), 1u);
}

// One name with a directory, given under two working directories, names two
// files: each load runs its own, even when both have the same size and time.
TEST_F(HostTest, OneRelativeNameUnderTwoWorkingDirectoriesRunsEachFile) {
    ASSERT_EQ(CDHIntInit(), 0);
    const fs::file_time_type time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* dir : {"d1", "d2"}) {
        fs::create_directories(env_ / ("bin/" + std::string(dir) + "/sub"));
        const std::string file = env_ / ("bin/" + std::string(dir) + "/sub/op.ips");
        testutil::WriteFile(file, std::string("#include \"hostrows.inc\"\ncabimain() { CDHSetReturnVal(") +
                                      (dir == std::string("d1") ? "111" : "222") + "); exit(); }\ncabiexit() { }\n");
        KeepTime(file, time);
    }
    auto run_in = [&](const char* dir) {
        testutil::ScopedWorkingDir in(env_ / ("bin/" + std::string(dir)));
        return RunForReturn("sub/op");
    };
    EXPECT_EQ(run_in("d1"), 111);
    EXPECT_EQ(run_in("d2"), 222);
    const size_t hits = UltCacheHits();
    EXPECT_EQ(run_in("d1"), 111);
    EXPECT_EQ(run_in("d2"), 222);
    EXPECT_EQ(UltCacheHits(), hits + 2);  // both kept, each under its own file
    EXPECT_EQ(UltCacheSize(), 2u);
}

// An include found under another case is the compiler's choice only while no
// file of the exact name exists: once one appears the compiler reads it, and
// a load that takes the kept program must run it too.
TEST_F(HostTest, AnIncludeOfTheExactNameThatAppearsIsRead) {
    ASSERT_EQ(CDHIntInit(), 0);
    testutil::WriteFile(env_ / "sgdat/INC2.INC", "int v = 471;\n");
    WriteScript("caseinc.ips", "#include \"inc2.inc\"\ncabimain() { CDHSetReturnVal(v); exit(); }\ncabiexit() { }\n");
    EXPECT_EQ(RunForReturn("caseinc"), 471);
    const size_t hits = UltCacheHits();
    EXPECT_EQ(RunForReturn("caseinc"), 471);
    EXPECT_EQ(UltCacheHits(), hits + 1);
    testutil::WriteFile(env_ / "sgdat/inc2.inc", "int v = 472;\n");
    EXPECT_EQ(RunForReturn("caseinc"), 472);
    EXPECT_EQ(RunForReturn("caseinc"), 472);  // the new program kept
    EXPECT_EQ(UltCacheHits(), hits + 2);
    fs::remove(env_ / "sgdat/inc2.inc");
    EXPECT_EQ(RunForReturn("caseinc"), 471);
}

// Every form of a script's name loads the same file whether the cache holds
// it or not, as a source and as an object file: an absolute path (which a
// command line would take for an option), names with blanks (where a command
// line splits) and one that starts with "-".
TEST_F(HostTest, EveryNameLoadsTheSameFileWithAndWithoutTheCache) {
    ASSERT_EQ(CDHIntInit(), 0);
    fs::create_directories(env_ / "abs dir");
    fs::create_directories(env_ / "bin/sub dir");
    struct Case {
        std::string name;  // as the coding API passes it
        std::string file;  // where it lies
        int value;
    } cases[] = {
        {env_ / "abs dir/op", env_ / "abs dir/op.ips", 501},
        {env_ / "sgdat/absop", env_ / "sgdat/absop.ips", 502},
        {"sub dir/two words", env_ / "bin/sub dir/two words.ips", 503},
        {"-opt", env_ / "sgdat/-opt.ips", 504},
    };
    for (const Case& c : cases)
        testutil::WriteFile(c.file, "#include \"hostrows.inc\"\ncabimain() { CDHSetReturnVal(" +
                                        std::to_string(c.value) + "); exit(); }\ncabiexit() { }\n");
    // Sources, then the object files a compile-only load writes of them.
    for (int mode : {1, 3}) {
        if (mode == 3) {
            ASSERT_EQ(CDHIntSetMode(2), 0);
            for (const Case& c : cases)
                ASSERT_EQ(CDHIntSetScriptFile(c.name.c_str()), 0) << c.name;
        }
        ASSERT_EQ(CDHIntSetMode(mode), 0);
        for (bool cached : {false, true}) {
            UltCacheSetEnabled(cached);
            for (const Case& c : cases) {
                SCOPED_TRACE(c.name + " in mode " + std::to_string(mode) + (cached ? ", cache on" : ", cache off"));
                const size_t hits = UltCacheHits();
                EXPECT_EQ(RunForReturn(c.name.c_str()), c.value) << testutil::ReadFile(env_ / "bin/vire.err");
                EXPECT_EQ(RunForReturn(c.name.c_str()), c.value);
                EXPECT_EQ(UltCacheHits(), hits + (cached ? 1 : 0));
            }
        }
    }
}

// The text of the run-time error 400 (division by zero) in the error list.
std::string DivisionErrorText() {
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code, step;
        std::string text;
        CEMGetError(i, &code, nullptr, nullptr, nullptr, &step, &text, nullptr, nullptr);
        if (code == 1060 && step == 400) return text;
    }
    return "<none>";
}

// Two scripts that divide by zero, on lines of their own.
const char kFirstDivision[] = "int a;\ncabimain() {\n  a = 0;\n  a = 7 / a;\n  exit();\n}\ncabiexit() { }\n";
const char kSecondDivision[] =
    "int a;\n// a longer script\n\n\n\n\ncabimain() {\n  a = 0;\n  a = 7 / a;\n  exit();\n}\ncabiexit() { }\n";

// A program taken from the cache names its own source file and line in its
// run-time errors, not those of the script compiled last.
TEST_F(HostTest, AKeptProgramsRunTimeErrorNamesItsOwnSource) {
    ASSERT_EQ(CDHIntInit(), 0);
    auto division = [&](const char* name) {
        CEMResetErrorList(0);
        EXPECT_EQ(CDHIntSetScriptFile(name), 0);
        EXPECT_EQ(CDHIntRun(nullptr), 1060);
        return DivisionErrorText();
    };
    WriteScript("first.ips", kFirstDivision);
    WriteScript("second.ips", kSecondDivision);
    const std::string first = division("first");
    EXPECT_EQ(first.rfind("first.ips(", 0), 0u) << first;
    const std::string second = division("second");
    EXPECT_EQ(second.rfind("second.ips(", 0), 0u) << second;
    EXPECT_NE(first, second);
    const size_t hits = UltCacheHits();
    EXPECT_EQ(division("first"), first);
    EXPECT_EQ(division("second"), second);
    EXPECT_EQ(UltCacheHits(), hits + 2);
}

// An object file keeps no source: its program's run-time errors name the
// object file, not the script compiled last.
TEST_F(HostTest, AnObjectFilesRunTimeErrorNamesTheObjectFile) {
    ASSERT_EQ(CDHIntInit(), 0);
    WriteScript("first.ips", kFirstDivision);
    WriteScript("second.ips", kSecondDivision);
    ASSERT_EQ(CDHIntSetMode(2), 0);
    ASSERT_EQ(CDHIntSetScriptFile("first"), 0);
    ASSERT_EQ(CDHIntSetMode(1), 0);
    ASSERT_EQ(CDHIntSetScriptFile("second"), 0);
    ASSERT_EQ(CDHIntSetMode(3), 0);
    for (int load = 0; load < 2; ++load) {  // read from the file, then from the cache
        CEMResetErrorList(0);
        ASSERT_EQ(CDHIntSetScriptFile("first"), 0) << testutil::ReadFile(env_ / "bin/vire.err");
        EXPECT_EQ(CDHIntRun(nullptr), 1060);
        EXPECT_EQ(DivisionErrorText(), "first.ipo(0): run-time error 400: division by zero");
    }
}

TEST_F(HostTest, FailedCompilesAreNotCachedAndModesAreApart) {
    ASSERT_EQ(CDHIntInit(), 0);
    WriteScript("bad.ips", "cabimain() { undefined(); }\ncabiexit() { }\n");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(CDHIntSetScriptFile("bad"), 1065);
        EXPECT_NE(testutil::ReadFile(env_ / "bin/vire.err"), "");  // the messages each time
    }
    EXPECT_EQ(UltCacheSize(), 0u);

    // The object file of a script is a load of its own.
    WriteScript("obj.ips", "cabimain() { CDHSetCabdPar(\"R\", \"ipo\", err); exit(); }\ncabiexit() { }\n");
    EXPECT_EQ(Run("src", "cabimain() { CDHSetCabdPar(\"R\", \"ips\", err); exit(); }\ncabiexit() { }\n"), 0);
    ASSERT_EQ(CDHIntSetMode(2), 0);
    ASSERT_EQ(CDHIntSetScriptFile("obj"), 0);
    fs::rename(env_ / "sgdat/obj.ipo", env_ / "sgdat/src.ipo");
    ASSERT_EQ(CDHIntSetMode(3), 0);
    ASSERT_EQ(CDHIntSetScriptFile("src"), 0);
    ASSERT_EQ(CDHIntRun(nullptr), 0);
    EXPECT_EQ(Par("R"), "ipo");
    ASSERT_EQ(CDHIntSetMode(1), 0);
    ASSERT_EQ(CDHIntSetScriptFile("src"), 0);
    ASSERT_EQ(CDHIntRun(nullptr), 0);
    EXPECT_EQ(Par("R"), "ips");
    EXPECT_EQ(UltCacheSize(), 2u);

    UltCacheSetEnabled(false);
    EXPECT_EQ(UltCacheSize(), 0u);
    ASSERT_EQ(CDHIntSetScriptFile("src"), 0);
    EXPECT_EQ(UltCacheSize(), 0u);
    UltCacheSetEnabled(true);
}

TEST_F(HostTest, CompileFaultKeepsTheErrorFile) {
    ASSERT_EQ(CDHIntInit(), 0);
    CDHIntSetErrorFile("vire7.err");
    EXPECT_EQ(CDHIntSetScriptFile("compile_fault"), 1065);
    std::string lines = testutil::ReadFile(env_ / "bin/vire7.err");
    EXPECT_NE(lines.find("compile_fault.ips(9): error 219"), std::string::npos) << lines;
    EXPECT_EQ(CDHIntRun(nullptr), 2);
    std::string text;
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr, nullptr);
    EXPECT_EQ(text, "compile_fault");
    // The next load starts afresh and deletes the file.
    EXPECT_EQ(CDHIntSetScriptFile("params"), 0);
    EXPECT_FALSE(fs::exists(env_ / "bin/vire7.err"));
}

TEST_F(HostTest, ErrorFileThatCannotBeOpened) {
    ASSERT_EQ(CDHIntInit(), 0);
    CDHIntSetErrorFile("nodir/vire.err");
    EXPECT_EQ(CDHIntSetScriptFile("params"), 1021);
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{{1021, 1}}));
}

// A load whose message file cannot be removed afterwards (its removal failing
// here) fails before anything runs: a message file left after a load says that
// the load failed. Loaded again, the script runs and no file is left.
TEST_F(HostTest, AMessageFileThatCannotBeRemovedFailsTheLoad) {
    ASSERT_EQ(CDHIntInit(), 0);
    const testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    std::vector<std::string> counting = injector.Env();
    counting.push_back("TREL_FAULT_TRACE=" + scratch / "trace");
    ASSERT_EQ(faultsweep::RunForked(counting, [] { return CDHIntSetScriptFile("params"); }), 0);
    const std::vector<std::string> points =
        readfault::TracedPoints(testutil::ReadFile(scratch / "trace"), "unlink", "vire.err$");
    ASSERT_EQ(points.size(), 1u);
    injector.Reset();
    const int code = faultsweep::RunForked(injector.Env(points[0], "EIO"), [this] {
        const int load = CDHIntSetScriptFile("params");
        const bool unarmed = CDHIntRun(nullptr) == 2;
        return load == 1021 && unarmed && Errors() == std::vector<std::pair<int, int>>{{1021, 3}} ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::exists(env_ / "bin/vire.err"));
    EXPECT_EQ(CDHIntSetScriptFile("params"), 0);
    EXPECT_FALSE(fs::exists(env_ / "bin/vire.err"));
}

// ---- The host corpus ----

// A host corpus script's expectations, from its "// expect" lines:
//   // expect load <code>              the load's result (default 0)
//   // expect run <code>               CDHIntRun's result
//   // expect par <NAME> = "<text>"    a text parameter afterwards; nopar <NAME>: none
//   // expect word <NAME> = <n>        a word parameter afterwards
//   // expect buffer <h> = "<hex>"     a binary buffer's text form afterwards
//   // expect return <n>               the script's return value
//   // expect error <code> step <n>    the error list, in order, whole
//   // expect log "<text>"             a text in the error log
std::vector<std::string> HostCorpus() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(std::string(TREL_TESTDATA) + "/host"))
        if (entry.path().extension() == ".ips") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Each script runs from its source and, compiled first, from its object file.
class HostCorpusTest : public HostTest,
                       public ::testing::WithParamInterface<std::tuple<std::string, bool>> {};

TEST_P(HostCorpusTest, Runs) {
    const std::string name = std::get<0>(GetParam());
    const bool from_object = std::get<1>(GetParam());
    std::ifstream in(std::string(TREL_TESTDATA) + "/host/" + name + ".ips");
    int load = 0, run = 0, ret = 0;
    bool check_run = false, check_ret = false;
    std::vector<std::pair<int, int>> errors;
    std::vector<std::pair<std::string, std::string>> pars, words, buffers;
    std::vector<std::string> nopars, logs;
    std::smatch m;
    std::string line;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, std::regex(R"(// expect load (-?\d+))"))) load = std::stoi(m[1]);
        if (std::regex_match(line, m, std::regex(R"(// expect run (-?\d+))"))) {
            run = std::stoi(m[1]);
            check_run = true;
        }
        if (std::regex_match(line, m, std::regex(R"(// expect return (-?\d+))"))) {
            ret = std::stoi(m[1]);
            check_ret = true;
        }
        if (std::regex_match(line, m, std::regex(R"(// expect error (\d+) step (-?\d+))")))
            errors.emplace_back(std::stoi(m[1]), std::stoi(m[2]));
        if (std::regex_match(line, m, std::regex(R"(// expect par (\w+) = \"(.*)\")")))
            pars.emplace_back(m[1], m[2]);
        if (std::regex_match(line, m, std::regex(R"(// expect nopar (\w+))"))) nopars.push_back(m[1]);
        if (std::regex_match(line, m, std::regex(R"(// expect word (\w+) = (\d+))")))
            words.emplace_back(m[1], m[2]);
        if (std::regex_match(line, m, std::regex(R"(// expect buffer (\d+) = \"(.*)\")")))
            buffers.emplace_back(m[1], m[2]);
        if (std::regex_match(line, m, std::regex(R"(// expect log \"(.*)\")"))) logs.push_back(m[1]);
    }
    ASSERT_EQ(CDHIntInit(), 0);
    if (from_object) {
        ASSERT_EQ(CDHIntSetMode(2), 0);
        ASSERT_EQ(CDHIntSetScriptFile(name.c_str()), load) << testutil::ReadFile(env_ / "bin/vire.err");
        EXPECT_EQ(fs::exists(env_ / ("sgdat/" + name + ".ipo")), load == 0);
        ASSERT_EQ(CDHIntSetMode(3), 0);
        CEMResetErrorList(0);
    }
    ASSERT_EQ(CDHIntSetScriptFile(name.c_str()), load) << testutil::ReadFile(env_ / "bin/vire.err");
    int got_run = CDHIntRun(nullptr);
    if (check_run) {
        EXPECT_EQ(got_run, run);
    }
    int got_ret = -1;
    CDHGetReturnVal(&got_ret);
    if (check_ret) {
        EXPECT_EQ(got_ret, ret);
    }
    EXPECT_EQ(Errors(), errors);
    for (const auto& [par, value] : pars) {
        EXPECT_EQ(Par(par.c_str()), value) << par;
    }
    for (const auto& par : nopars) {
        EXPECT_EQ(Par(par.c_str()), "<unset>") << par;
    }
    for (const auto& [word, value] : words) {
        EXPECT_EQ(Word(word.c_str()), std::stoi(value)) << word;
    }
    for (const auto& [handle, hex] : buffers) {
        std::string text;
        int status;
        CDHBinBufToStr(std::stoi(handle), &text, &status);
        EXPECT_EQ(text, hex);
    }
    std::string log = env_.ErrorLog();
    for (const auto& text : logs) {
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostCorpusTest,
                         ::testing::Combine(::testing::ValuesIn(HostCorpus()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<std::string, bool>>& info) {
                             return std::get<0>(info.param) + (std::get<1>(info.param) ? "_ipo" : "_ips");
                         });

// ---- Timers, waits and the cancel flag ----

// A clock that keeps the length of every sleep; after cancel_after sleeps it
// sets the cancel flag.
class SleepLog : public platform::TestClock {
  public:
    void SleepMicros(int64_t micros) override {
        sleeps.push_back(micros / 1000);
        if (int(sleeps.size()) == cancel_after) UltRequestCancel();
        TestClock::SleepMicros(micros);
    }
    std::vector<int64_t> sleeps;
    int cancel_after = -1;
};

TEST_F(HostTest, CounterTimerRunsOutAfterItsTime) {
    ASSERT_EQ(CDHIntInit(), 0);
    EXPECT_EQ(Run("counter", R"(
cabimain() {
  int a; int b; int c; int never; int outside;
  outside = 7;
  settimer(2, 100);
  testtimer(2, a);
  CDHDelay(99);
  testtimer(2, b);
  CDHDelay(1);
  testtimer(2, c);
  testtimer(3, never);
  testtimer(4, outside);
  CDHSetCabdWordPar("A", a, err); CDHSetCabdWordPar("B", b, err); CDHSetCabdWordPar("C", c, err);
  CDHSetCabdWordPar("NEVER", never, err); CDHSetCabdWordPar("OUTSIDE", outside, err);
}
cabiexit() { }
)"),
              0);
    EXPECT_EQ(Word("A"), 0);
    EXPECT_EQ(Word("B"), 0);
    EXPECT_EQ(Word("C"), 1);
    EXPECT_EQ(Word("NEVER"), 1);
    EXPECT_EQ(Word("OUTSIDE"), 7);
}

const char kWaitForWindowTimer[] = R"(
cabimain() {
  int t; int n;
  settimer(1, 10);
  testtimer(1, t);
  while (t == 0) { testtimer(1, t); n = n + 1; }
  CDHSetCabdWordPar("N", n, err);
  exit();
}
cabiexit() { }
)";

TEST_F(HostTest, WindowTimerRunsOutOnlyAtTheMessageCheck) {
    UltSetTimerMode(ULT_TIMER_WINDOW);
    ASSERT_EQ(CDHIntInit(), 0);
    WriteScript("window.ips", kWaitForWindowTimer);
    ASSERT_EQ(CDHIntSetScriptFile("window"), 0);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(CDHIntTrigger(), 0);  // the timer is started
    env_.clock().Advance(50000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(CDHIntTrigger(), 0);  // its time is long past, but no message was dispatched
    EXPECT_FALSE(UltDispatchMessages());
    int result;
    while ((result = CDHIntTrigger()) == 0) {
    }
    EXPECT_EQ(result, 1);
    EXPECT_GT(Word("N"), 50);  // the loop kept testing through the 1100 triggers
}

TEST_F(HostTest, RunDispatchesBeforeEvery100thTrigger) {
    UltSetTimerMode(ULT_TIMER_WINDOW);
    ASSERT_EQ(CDHIntInit(), 0);
    static int calls;
    calls = 0;
    // Each check finds no quit request and calls back; the callback lets 20 ms pass.
    EXPECT_EQ(Run("window", kWaitForWindowTimer,
                  [] {
                      ++calls;
                      platform::CurrentClock()->SleepMicros(20000);
                  }),
              0);
    // Check 1 (before the timer starts) and check 101 (its time not yet come)
    // call back; check 201 runs the timer out.
    EXPECT_EQ(calls, 3);
}

TEST_F(HostTest, DelaySleepsInStepsOf10ThenOfOne) {
    ASSERT_EQ(CDHIntInit(), 0);
    SleepLog clock;
    platform::ScopedClock scoped(&clock);
    EXPECT_EQ(
        Run("delay", "cabimain() { CDHDelay(25); CDHDelay(0); CDHDelay(-5); exit(); }\ncabiexit() { }\n"), 0);
    EXPECT_EQ(clock.sleeps, (std::vector<int64_t>{10, 10, 1, 1, 1, 1, 1}));
}

TEST_F(HostTest, CancelEndsTheDelayThenTheRun) {
    ASSERT_EQ(CDHIntInit(), 0);
    SleepLog clock;
    clock.cancel_after = 3;
    platform::ScopedClock scoped(&clock);
    EXPECT_EQ(Run("cancel", R"(
cabimain() {
  int n;
  CDHDelay(1000);
  CDHSetCabdPar("AFTER_DELAY", "yes", err);
  while (n >= 0) { n = n + 1; }
}
cabiexit() { CDHSetCabdPar("EXIT", "ran", err); }
)"),
              -1);
    EXPECT_EQ(clock.sleeps.size(), 3u);
    EXPECT_EQ(Par("AFTER_DELAY"), "yes");
    // The run ends at once; the end procedure runs when the host ends the script.
    EXPECT_EQ(Par("EXIT"), "<unset>");
    CDHIntEnd();
    EXPECT_EQ(Par("EXIT"), "ran");
}

// A cancel that comes while the script waits, then the script's own end before
// the next message check: the run answers -1 all the same, the end procedure
// runs whole, and the request does not reach the next job. Cases: the request
// cuts a wait of ten minutes that exit follows; it cuts the wait after which
// the start code runs through; it comes while the end procedure waits, which
// stops that end procedure.
TEST_F(HostTest, CancelWhileTheScriptWaitsEndsTheRunAndNotTheNextJob) {
    const char kEnd[] = "cabiexit() { CDHSetCabdPar(\"EX\", \"y\", err); }\n";
    const char kWaitingEnd[] = "cabiexit() { CDHSetCabdPar(\"EX\", \"y\", err); while (1 == 1) { CDHDelay(1); } }\n";
    const struct {
        const char* what;
        const char* start;
        const char* end;
    } cases[] = {
        {"delay then exit", "cabimain() { CDHDelay(600000); exit(); }\n", kEnd},
        {"delay then the end of the start code", "cabimain() { CDHDelay(600000); }\n", kEnd},
        {"delay in the end procedure", "cabimain() { exit(); }\n", kWaitingEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(CDHIntInit(), 0);
        CDHDeleteAllCabdPar();
        SleepLog clock;
        clock.cancel_after = 4;
        platform::ScopedClock scoped(&clock);
        EXPECT_EQ(Run("waiting", std::string(c.start) + c.end), -1);
        EXPECT_EQ(clock.sleeps.size(), 4u);  // the wait ended when the request came
        EXPECT_EQ(Par("EX"), "y");
        EXPECT_EQ(UltGetRunState(), ULT_STATE_IDLE);
        // The next job runs as if nothing had been cancelled.
        EXPECT_EQ(Run("next", "cabimain() { CDHSetReturnVal(7); exit(); }\ncabiexit() { }\n"), 0);
        int ret = 0;
        CDHGetReturnVal(&ret);
        EXPECT_EQ(ret, 7);
        EXPECT_FALSE(UltDispatchMessages());
    }
}

// A request left over from before a load (nothing ran to take it) is dropped
// by the load: it was meant for no run of the script loaded now.
TEST_F(HostTest, ARequestFromBeforeTheLoadDoesNotCancelTheRun) {
    ASSERT_EQ(CDHIntInit(), 0);
    UltRequestCancel();
    EXPECT_EQ(Run("plain", "cabimain() { exit(); }\ncabiexit() { }\n"), 0);
    // One that comes after the load belongs to the job and cancels it.
    WriteScript("endless.ips", "cabimain() { int n; while (n >= 0) { n = n + 1; } }\ncabiexit() { }\n");
    ASSERT_EQ(CDHIntSetScriptFile("endless"), 0);
    UltRequestCancel();
    EXPECT_EQ(CDHIntRun(nullptr), -1);
}

TEST_F(HostTest, CancelFromAnotherThreadEndsAnEndlessScript) {
    ASSERT_EQ(CDHIntInit(), 0);
    WriteScript("endless.ips", "cabimain() { int n; while (n >= 0) { n = n + 1; } }\ncabiexit() { }\n");
    ASSERT_EQ(CDHIntSetScriptFile("endless"), 0);
    std::thread canceller(UltRequestCancel);
    EXPECT_EQ(CDHIntRun(nullptr), -1);
    canceller.join();
    EXPECT_FALSE(UltDispatchMessages());  // taken when seen
}

// End procedures that never end by themselves: one counts for ever, the other
// waits a millisecond for ever.
const char kEndlessEnd[] = R"(
cabimain() { exit(); }
cabiexit() {
  int n;
  CDHSetCabdPar("EXIT", "ran", err);
  while (n == n) { n = n + 1; }
}
)";
const char kEndlessWaitingEnd[] = R"(
cabimain() { exit(); }
cabiexit() {
  CDHSetCabdPar("EXIT", "ran", err);
  while (1 == 1) { CDHDelay(1); }
}
)";

// The two ways a script's end procedure runs: the script exits during the run,
// or the host ends while the script is loaded. Either way an endless end
// procedure is stopped after kUltEndStepCap instructions with run-time error 405.
TEST_F(HostTest, AnEndlessEndProcedureEndsWithTheStepCapError) {
    for (bool by_exit : {true, false}) {
        SCOPED_TRACE(by_exit ? "exit" : "end of the host");
        ASSERT_EQ(CDHIntInit(), 0);
        CEMResetErrorList(0);
        CDHDeleteAllCabdPar();
        WriteScript("endexit.ips", kEndlessEnd);
        ASSERT_EQ(CDHIntSetScriptFile("endexit"), 0);
        if (by_exit)
            EXPECT_EQ(CDHIntRun(nullptr), 0);
        else
            CDHIntEnd();
        EXPECT_EQ(Par("EXIT"), "ran");
        std::vector<std::pair<int, int>> errors = Errors();
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), std::make_pair(1060, int(ULT_ERR_STEP_CAP)));
        EXPECT_EQ(UltGetRunState(), ULT_STATE_IDLE);
        EXPECT_EQ(CDHIntTrigger(), 2);  // nothing armed any more
    }
}

// The cancel flag stops an endless end procedure too, and is used up by it.
TEST_F(HostTest, CancelEndsAnEndlessEndProcedure) {
    ASSERT_EQ(CDHIntInit(), 0);
    SleepLog clock;
    clock.cancel_after = 3;
    platform::ScopedClock scoped(&clock);
    CEMResetErrorList(0);
    WriteScript("endwait.ips", kEndlessWaitingEnd);
    ASSERT_EQ(CDHIntSetScriptFile("endwait"), 0);
    CDHIntEnd();
    EXPECT_EQ(Par("EXIT"), "ran");
    EXPECT_EQ(clock.sleeps.size(), 3u);  // the third delay saw the flag; the loop stopped then
    EXPECT_EQ(Errors(), (std::vector<std::pair<int, int>>{}));
    EXPECT_FALSE(UltDispatchMessages());
}

// ---- The script file ----

TEST_F(HostTest, FileReadDropsCarriageReturnsAndClosesAtTheEnd) {
    ASSERT_EQ(CDHIntInit(), 0);
    testutil::WriteFile(env_ / "bin/in.txt", "a\r\nb");
    EXPECT_EQ(Run("read", R"(
cabimain() {
  string l1; string l2; int e1; int e2; int e3;
  fileopen("in.txt", "r");
  fileread(l1, e1);
  fileread(l2, e2);
  fileread(l2, e3);
  CDHSetCabdPar("L1", l1, err); CDHSetCabdPar("L2", l2, err);
  CDHSetCabdWordPar("E1", e1, err); CDHSetCabdWordPar("E2", e2, err); CDHSetCabdWordPar("E3", e3, err);
  exit();
}
cabiexit() { }
)"),
              0);
    EXPECT_EQ(Par("L1"), "a");
    EXPECT_EQ(Par("L2"), "b");
    EXPECT_EQ(Word("E1"), 0);
    EXPECT_EQ(Word("E2"), 1);
    EXPECT_EQ(Word("E3"), 1);  // closed at the end: "no file open"
    EXPECT_NE(env_.ErrorLog().find("No file open."), std::string::npos);
}

// A read that fails is no end of the file: the run stops with run-time error
// 406 where a script would otherwise see an empty file and go on. A folder
// opened for reading opens, and its first read fails (EISDIR).
TEST_F(HostTest, FileReadThatFailsStopsTheRunWithAnError) {
    ASSERT_EQ(CDHIntInit(), 0);
    CEMResetErrorList(0);
    EXPECT_EQ(Run("readfail", R"(
cabimain() {
  string l; int e;
  fileopen("..\work", "r");
  fileread(l, e);
  CDHSetCabdPar("AFTER", "went on", err);
  exit();
}
cabiexit() { }
)"),
              1060);
    EXPECT_EQ(Par("AFTER"), "<unset>");
    const std::vector<std::pair<int, int>> errors = Errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), std::make_pair(1060, int(ULT_ERR_FILE_READ))), errors.end())
        << testing::PrintToString(errors);
}

TEST_F(HostTest, FileOpenRefusesBadModesAndNamesOutsideTheInstallation) {
    ASSERT_EQ(CDHIntInit(), 0);
    EXPECT_EQ(Run("open", R"(
cabimain() {
  fileopen("upper.txt", "W");
  filewrite("lost");
  fileopen("/tmp/outside.txt", "w");
  fileopen("..\..\outside.txt", "w");
  fileopen("..\work\out.txt", "w");
  filewrite("line 1");
  fileopen("..\work\out.txt", "a");
  filewrite("line 2");
  fileopen("..\work\out.txt", "r");
  filewrite("refused");
  exit();
}
cabiexit() { }
)"),
              0);
    EXPECT_FALSE(fs::exists(env_ / "bin/upper.txt"));
    EXPECT_FALSE(fs::exists(env_ / "../outside.txt"));
    EXPECT_EQ(testutil::ReadFile(env_ / "work/out.txt"), "line 1\nline 2\n");
    std::string log = env_.ErrorLog();
    for (const char* text :
         {"Invalid file mode.", "No file open.", "File cannot be opened.", "File open for reading."}) {
        EXPECT_NE(log.find(text), std::string::npos) << text;
    }
    EXPECT_TRUE(UltFileNameAllowed("..\\sgdat\\x.txt"));
    EXPECT_FALSE(UltFileNameAllowed("a\\..\\..\\..\\x.txt"));
    EXPECT_FALSE(UltFileNameAllowed("c:\\x.txt"));
    EXPECT_FALSE(UltFileNameAllowed("\\x.txt"));
}

TEST_F(HostTest, RunEndClosesTheFileAndFreesTheArrays) {
    ASSERT_EQ(CDHIntInit(), 0);
    EXPECT_EQ(Run("left", R"(
cabimain() { int ok; int h; StrArrayCreate(ok, h); fileopen("..\work\left.txt", "w"); filewrite("x"); exit(); }
cabiexit() { }
)"),
              0);
    EXPECT_EQ(testutil::ReadFile(env_ / "work/left.txt"), "x\n");
    EXPECT_EQ(Run("again", R"(
cabimain() { int ok; int h; StrArrayCreate(ok, h); CDHSetCabdWordPar("H", h, err); filewrite("y"); exit(); }
cabiexit() { }
)"),
              0);
    EXPECT_EQ(Word("H"), 0);
    EXPECT_EQ(testutil::ReadFile(env_ / "work/left.txt"), "x\n");
}

// ---- Library side ----

TEST_F(HostTest, ResetAllDataClearsTheLastRuntimeError) {
    ASSERT_EQ(CDHIntInit(), 0);
    CDHapiSetLastError(25);
    int err = -1;
    CDHResetAllData(&err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(CDHapiGetLastError(), 0);
}

TEST_F(HostTest, DiagnosticSettingsOfTheLibrary) {
    CDHapiSetExternalInit(1);
    EXPECT_EQ(CDHapiGetExternalInit(), 1);
    CDHapiSetApiTrace(std::string(40, '5').c_str());
    EXPECT_EQ(CDHapiGetApiTrace(), std::string(31, '5'));
    CDHapiSetIfhTrace(nullptr);
    EXPECT_EQ(CDHapiGetIfhTrace(), "");
    CDHapiResetDefaults();
    EXPECT_EQ(CDHapiGetDefaults().job, "FS_LESEN");
    EXPECT_EQ(CDHapiGetDefaults().number, 191);
    EXPECT_EQ(CDHapiGetDefaults().mode, "w");
}

TEST_F(HostTest, EndDeletesTheBuffers) {
    ASSERT_EQ(CDHIntInit(), 0);
    ASSERT_EQ(CDHIntSetScriptFile("params"), 0);
    ASSERT_EQ(CDHIntRun(nullptr), 0);
    int size = -1, status = -1;
    CDHBinBufSize(0, &size, &status);
    EXPECT_EQ(status, 0);
    CDHIntEnd();
    CDHBinBufSize(0, &size, &status);
    EXPECT_EQ(status, 1001);
    EXPECT_EQ(CDHIntRun(nullptr), 2);
}

}  // namespace
