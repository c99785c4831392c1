// Tests of the coding API core's settings (search path, language, application
// name, error-list access), its start and end, the vehicle's identity, the
// coding switches, the function and parameter values and the net coding data.
#include "coding/coapi/coapipfd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <filesystem>
#include <set>
#include <tuple>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/libvers.h"
#include "faultinject/readfault.h"
#include "coding/base/recio.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhdata.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi5.h"
#include "coding/coapi/coapi_test_util.h"
#include "coding/coapi/verplatz.h"
#include "coding/script/cdhint.h"
#include "coding/script/lftimer.h"
#include "coding/script/ultprog.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/simtest.h"

namespace {

using testutil::TempDir;

// Converts the separators and leaves case and everything else alone. The library names its files
// in Windows form while the test's temporary folders use slashes, so an expected path such as
// /tmp/x/cfgdat has to become \tmp\x\cfgdat before it can be compared.
std::string Win(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

using coapitest::LastReport;

// Needs a library that has no search path yet: the first two expectations read that state before
// anything is set. After one good tree is accepted, three bad ones are offered, and both the path
// and the name of coapi.ini derived from it must still be those of the good tree.
TEST(CoapiSearchPath, IncompleteTreesAreRefusedAndThePreviousPathStays) {
    CEMSetLogging(0);
    TempDir good, partial;
    // These four folders together with cfgdat/ulte.ini make a tree that is accepted. The second
    // tree below differs by lacking sgdat, which alone is enough for the refusal.
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((good / d).c_str(), 0755);
    testutil::WriteFile(good / "cfgdat/ulte.ini", "[ENVIRON]\n");
    for (const char* d : {"data", "cfgdat", "work"})
        mkdir((partial / d).c_str(), 0755);
    EXPECT_EQ(coapiGetSearchPath(), "");
    EXPECT_FALSE(coapiSearchPathIsSet());
    ASSERT_EQ(coapiSetSearchPath(good.path().c_str(), 1, 0), 0);
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");

    // The code 3051 covers both a tree with a folder missing and a folder that does not exist; the
    // step tells them apart, 3 for the missing sgdat and 2 for the absent root. A null path is
    // caught earlier, with its own code 1003 at step 1.
    EXPECT_EQ(coapiSetSearchPath(partial.path().c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 3));
    EXPECT_EQ(coapiSetSearchPath((partial / "none").c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 2));
    EXPECT_EQ(coapiSetSearchPath(nullptr, 1, 0), 1003);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 1));
    EXPECT_EQ(coapiGetSearchPath(), good.path());
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");
}

// The name given has 20 characters; the first 12, W-E-R-K-S-T-A-T-T-P-R-O, are kept. Too long a
// name is therefore shortened and answered with 0, while an empty one is an error and leaves the
// name as it was.
TEST(CoapiApplicationName, IsCutTo12CharactersAndGivenToTheScripts) {
    CEMSetLogging(0);
    EXPECT_EQ(coapiGetApplicationName(), "--");
    EXPECT_EQ(coapiSetApplicationName(""), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetApplicationName("WERKSTATTPROGRAMM123"), 0);
    EXPECT_EQ(coapiGetApplicationName(), "WERKSTATTPRO");
    std::string value;
    int status;
    // The scripts fetch the name as a parameter of the coding handler, not from the coding API, so
    // the setter has to hand over the shortened form. Passing on the uncut text would give scripts
    // and API two different names.
    CDHGetCabdPar("APPLIKATION", &value, &status);
    EXPECT_EQ(value, "WERKSTATTPRO");
}

// Language codes are three lower-case letters with a matching coapierr file in cfgdat. The checks
// come in the order length, spelling, file, version; the first three leave the old language in
// force, the last one does not.
TEST(CoapiLanguage, ChecksTheTextFile) {
    testutil::CodingEnv env;
    testutil::WriteFile(env / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiSetLanguage("GER"), 1008);
    EXPECT_EQ(coapiSetLanguage("en"), 1008);
    EXPECT_EQ(coapiSetLanguage("eng"), 1005);  // no English text file: German stays
    EXPECT_EQ(coapiGetLanguage(), "ger");
    // Reads the step of the first two entries to tell apart the two 1008 results. "GER" has the
    // right length and fails on its upper case at step 2; "en" fails on its length at step 1.
    int steps[3];
    for (int i = 0; i < 2; ++i)
        CEMGetError(i, nullptr, nullptr, nullptr, nullptr, &steps[i], nullptr, nullptr, nullptr);
    EXPECT_EQ(steps[0], 2);
    EXPECT_EQ(steps[1], 1);
    testutil::WriteFile(env / "cfgdat/coapierr.fra", "[VERSION]\r\nVERSION=1.0\r\n");
    EXPECT_EQ(coapiSetLanguage("fra"), 1007);  // another version: the language is taken all the same
    // Four bytes are just enough for the three letters and the terminating zero.
    char buf[4];
    coapiGetLanguage(buf, sizeof buf);
    EXPECT_STREQ(buf, "fra");
}

// One entry is put into the list, so index 0 is valid and -1 and 1 are its nearest invalid
// neighbours. For those the getter answers -1 and the text getter an empty string, where a valid
// index answers the entry's own code.
TEST(CoapiErrorList, OutOfRangeEntriesAndTheLogFile) {
    testutil::CodingEnv env;
    CEMSetError1(1000, CEM_ERROR, "M", "F", 3, "a");
    for (int i : {-1, 1}) {
        int code = 0;
        EXPECT_EQ(coapiCEMGetError(i, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  -1);
        EXPECT_EQ(coapiCEMGetErrorText(i), "");
    }
    // Passes null for each output: the outputs are optional, and the code still comes back as the
    // return value.
    EXPECT_EQ(coapiCEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1000);
    // The path ends in two backslashes once the C++ escapes are resolved. They are reduced to a
    // single separator before error.log is added, so a caller may give the folder with or without
    // trailing separators.
    coapiCEMSetErrorFilePath((env.root() + "\\sgdat\\\\").c_str());
    EXPECT_EQ(CEMGetErrorFileName(), env.root() + "\\sgdat\\error.log");
    // Written after the path was changed, so this entry goes to the new log file, where the next
    // line looks for its code.
    CEMSetError(1000, CEM_ERROR, "M", "F", 1);
    EXPECT_NE(testutil::ReadFile(env / "sgdat/error.log").find("1000"), std::string::npos);
    coapiCEMDelErrorFile();
    EXPECT_EQ(testutil::ReadFile(env / "sgdat/error.log"), "");
}

// An installation tree set as the search path with the script host's
// configuration: the host reads cfgdat/ulte.ini beside data/, coapi.ini lies in
// cfgdat/ with WORKING_DIR "..\\work" (work/ below the search path). The test
// runs in the tree's root, where the script error files go.
class CoapiInitTest : public ::testing::Test {
  protected:
    CoapiInitTest() : cwd_(env_.root()) {
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n");
        CEMSetLogging(1);
    }
    // Runs before the members are destroyed, so the library shuts down while its installation tree
    // still exists and is still the current folder. It also clears the record of the work
    // directory that a later start would otherwise rely on.
    ~CoapiInitTest() override { coapiEnd(); }
    // Replaces the whole file. A test that changes one section must therefore repeat the
    // WORKING_DIR line if it still needs a work folder.
    void Ini(const std::string& text) { testutil::WriteFile(env_ / "cfgdat/coapi.ini", text); }
    // The name is relative to the root of the tree and not to work/, because a process with its
    // own number writes to a sibling folder such as work07.
    std::string Work(const std::string& name) { return testutil::ReadFile(env_ / name); }

    // Must be declared before cwd_: the constructor passes its root to cwd_, and members are
    // destroyed in reverse order, so the working directory is left before the tree goes away.
    testutil::CodingEnv env_;
    testutil::ScopedWorkingDir cwd_;
};

// The process number appears in two forms. File names take it as it is, as in scanid7.log,
// vire7.err and error7.log, while the work directory gets two digits, work07. The error log stays
// in the common work folder; the flow trace goes to the process's own one.
TEST_F(CoapiInitTest, ProcessSevenHasItsOwnLogsScriptErrorsAndWorkDirectory) {
    ASSERT_EQ(coapiInitMultipleProcess(1, nullptr, 7), 0);
    EXPECT_EQ(coapiProcessId(), 7);
    EXPECT_EQ(coapiGetScanLogName(), "scanid7.log");
    EXPECT_EQ(CDHIntGetErrorFile(), "vire7.err");
    EXPECT_EQ(CDHIntGetStartupErrorFile(), "startup7.err");
    EXPECT_EQ(Work("work07/ABLAUF.TRC"), "Exit:coapiInit\r\n");
    // The script does not exist, which makes the host report an error. That one failure must reach
    // both the host's own numbered error file in the current folder and the coding library's
    // numbered log in work/.
    EXPECT_EQ(CDHIntSetScriptFile("fehlt"), 1065);
    EXPECT_TRUE(platform::PathIsReadableFile(env_ / "vire7.err"));
    EXPECT_NE(testutil::ReadFile(env_ / "work/error7.log").find("1065"), std::string::npos);
}

TEST_F(CoapiInitTest, TheWorkDirectoryIsMadeOnceUntilTheEnd) {
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);  // 2: no flow trace
    EXPECT_TRUE(platform::PathIsDir(env_ / "work12"));
    // Removing the folder behind the library's back makes its record visible. The second start
    // with the same number finds the record and does not create the folder again; coapiEnd drops
    // the record, so the third start creates it once more.
    std::filesystem::remove_all(env_ / "work12");
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);
    EXPECT_FALSE(platform::PathIsDir(env_ / "work12"));
    coapiEnd();
    EXPECT_EQ(coapiProcessId(), 12);  // kept by the end
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);
    EXPECT_TRUE(platform::PathIsDir(env_ / "work12"));
}

// The directory's name is the configured one with two digits appended. If a missing setting were
// taken as an empty name, the digits would end up on the search path itself or form a folder
// called 07 inside it, so both places are checked.
TEST_F(CoapiInitTest, WithoutAConfiguredWorkDirectoryNoneIsMade) {
    Ini("[Pfadangaben]\n");
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 7), 0);
    EXPECT_FALSE(platform::PathIsDir(env_.root() + "07"));
    EXPECT_FALSE(platform::PathIsDir(env_ / "07"));
}

// The work directory of process 7 is made only where coapi.ini puts it: with
// each of the first opens and reads of the start failed in turn (coapi.ini's
// among them), no directory beside the tree takes the place of one unknown.
TEST_F(CoapiInitTest, AWorkDirectoryIsMadeOnlyWhereCoapiIniPutsIt) {
    // The counter file of the injector lies inside the tree's work folder, away from the two
    // folders whose presence is examined below.
    faultsweep::Injector injector(env_ / "work/faults");
    for (int kind : {kFaultOpenRead, kFaultRead}) {
        // Each round fails the n-th operation of its kind, counted from 1, so the six rounds per
        // kind move the failure step by step through the start.
        for (int n = 1; n <= 6; ++n) {
            const std::string at = std::string(faultsweep::KindName(kind)) + ":" + std::to_string(n);
            injector.Reset();
            // The start runs in a forked child, so no round inherits the state of the one before.
            // Its result is not checked, because a start may fail or succeed under an injected
            // error; what matters is where a directory appears.
            faultsweep::RunForked(injector.Env(at, "EIO"), [] { return coapiInitMultipleProcess(2, nullptr, 7); });
            EXPECT_FALSE(std::filesystem::exists(env_.root() + "07")) << at;
            // Cleared also after a failed expectation, so that one bad round does not make the
            // following ones fail with it.
            std::filesystem::remove_all(env_.root() + "07");
            std::filesystem::remove_all(env_ / "work07");
        }
    }
}

// 0 and 100 lie directly outside the numbers that fit the two digits of the work directory's name.
// The refusal comes before the number is stored: at the end the process number is still 0.
TEST_F(CoapiInitTest, ProcessIdsOutsideTheRangeAreRefused) {
    for (int id : {0, 100}) {
        EXPECT_EQ(coapiInitMultipleProcess(1, nullptr, id), 1000);
        EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
        std::string text;
        // The newest entry stands last, at count minus one. The message is compared literally,
        // since the code 1000 at step 1 is shared by many functions.
        CEMGetError(CEMGetErrorCount() - 1, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr,
                    nullptr);
        EXPECT_EQ(text, "Prozess-ID ausser zul. Bereich");
    }
    EXPECT_EQ(coapiProcessId(), 0);
}

// Without ulte.ini the script host cannot start. The error is reported on two levels: coapiInit
// adds its entry at step 3, then the multiple-process start adds its own at step 2, which is
// therefore the last one.
TEST_F(CoapiInitTest, AFailingHostStartFailsTheInitialisation) {
    std::remove((env_ / "cfgdat/ulte.ini").c_str());
    EXPECT_EQ(coapiInitMultipleProcess(1, nullptr, 1), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    std::string function;
    int step = 0;
    // Two back from the end is the inner entry, written by coapiInit before its caller reported
    // the failure in turn.
    CEMGetError(CEMGetErrorCount() - 2, nullptr, nullptr, nullptr, &function, &step, nullptr, nullptr,
                nullptr);
    EXPECT_EQ(function, "coapiInit");
    EXPECT_EQ(step, 3);
}

// Follows one process through four starts: an argument 0 before any real start, the first start
// with 1, a repeat with 0 and a first start with 2. What survives depends on the argument, so the
// order of the calls is part of the test.
TEST_F(CoapiInitTest, ReInitialisationKeepsTracesAndEmptiesTheVehicle) {
    EXPECT_EQ(coapiInit(0, nullptr), 0);  // first call of the process: no host, no trace file
    EXPECT_FALSE(platform::PathExists(env_ / "work/ABLAUF.TRC"));
    EXPECT_EQ(coapiState().trace[COAPI_TRACE_ALL].on, 0);
    Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n[Trace]\nFswPswTrace=on\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    ASSERT_EQ(coapiSetApplicationName("WERKSTATT"), 0);
    // Written straight into the shared state, so that the test needs neither a valid number nor
    // the keyword files that coapiSetFgNr would ask for.
    coapiState().fg_nr = "WBA12345678901234";
    EXPECT_EQ(coapiTestTrace(1), 1);
    // On a library that is already running, 0 resets the vehicle alone: the number is gone, while
    // the trace switch read from coapi.ini and the application name are kept.
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiState().fg_nr, "");
    EXPECT_EQ(coapiTestTrace(1), 1);
    EXPECT_EQ(coapiGetApplicationName(), "WERKSTATT");
    // The flow trace from the earlier start is deleted first; otherwise its mere presence would
    // hide whether the start with 2 writes one.
    std::remove((env_ / "work/ABLAUF.TRC").c_str());
    ASSERT_EQ(coapiInit(2, nullptr), 0);  // first initialisation without the flow trace
    EXPECT_FALSE(platform::PathExists(env_ / "work/ABLAUF.TRC"));
    EXPECT_EQ(coapiGetApplicationName(), "");
}

// The end clears what belongs to a session, the error list and the record of the work directory.
// The process number and a trace name set by the caller stay, so a later start continues with
// them.
TEST_F(CoapiInitTest, EndEmptiesTheErrorListAndKeepsTheSettings) {
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 3), 0);
    ASSERT_EQ(coapiSetTrace(5, 1, "ind.trc"), 0);
    CEMSetError(1000, CEM_ERROR, "COAPI", "x", 1);
    EXPECT_EQ(coapiEnd(), 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_NE(testutil::ReadFile(env_ / "work/error3.log").find("(9)"), std::string::npos);
    EXPECT_EQ(coapiProcessId(), 3);
    EXPECT_EQ(coapiState().trace[5].file, "ind.trc");
    // 0 means that no work directory is on record, and this is what lets the next start create it
    // again.
    EXPECT_EQ(coapiState().work_dir_id, 0);
}

// The setter empties the error list when it begins, so the unrelated entry put in beforehand is
// gone and just its own remains. The name is listed although no value could be stored, which makes
// the later trace fail on it.
TEST_F(CoapiInitTest, AFailingSystemDatumLeavesItsOneErrorAndIsListed) {
    // WERK is the sole keyword in the table; a system datum can be stored only under a known
    // keyword, so UNBEKANNT must fail.
    DefFileSetEntries(DEF_FSW, {{1, "WERK"}});
    ASSERT_EQ(coapiInit(2, nullptr), 0);
    CEMSetError(1000, CEM_ERROR, "COAPI", "x", 1);
    EXPECT_EQ(coapiSetSystemData("UNBEKANNT", "1"), 1000);
    ASSERT_EQ(CEMGetErrorCount(), 1);
    std::string text;
    int step = 0;
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, &step, &text, nullptr, nullptr);
    EXPECT_EQ(step, 3);
    EXPECT_EQ(text, "UNBEKANNT, 1");
    EXPECT_EQ(coapiState().sys_data_names, std::vector<std::string>{"UNBEKANNT"});
    // The trace goes through the listed names and reads each value back. UNBEKANNT is listed
    // without a value, hence the failure at step 4.
    EXPECT_EQ(coapiTraceSystemData("", 1), 1000);  // the listed datum cannot be read back
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
}

TEST(CoapiEnd, OnALibraryNeverStartedIsZero) {
    EXPECT_EQ(coapiEnd(), 0);
}

// Trace settings of coapi.ini: each case's Trace section and what it gives.
TEST_F(CoapiInitTest, TraceSettings) {
    // Only "off" in any case counts as off here; "no" leaves the trace on. Kinds 6 and 7 derive
    // their names by adding 1 or 2 to the stem, TRACE giving TRACE1 and TRACE2. The stem may have
    // eight characters with the digit, so ABCDEFGH would become nine long: the kind is switched
    // off and its name emptied. GesamtTrace=OFF overrules a single switch, and naming a file does
    // not switch its kind on.
    struct Case {
        const char* trace;
        int kind;
        int on;
        const char* file;  // the name as stored
    } cases[] = {
        {"AswTrace=off\n", 0, 0, "ASW.TRC"},
        {"AswTrace=no\n", 0, 1, "ASW.TRC"},
        {"AswTraceFile=TRACE\n", 6, 1, "TRACE1"},
        {"AswTraceFile=TRACE\n", 7, 1, "TRACE2"},
        {"", 6, 1, "ASW1.TRC"},
        {"AswTraceFile=ABCDEFGHIJ.TRC\n", 6, 0, ""},
        {"AswTraceFile=ABCDEFGH\n", 7, 0, ""},
        {"FswPswTrace=ON\n", 4, 1, ""},
        {"GesamtTrace=OFF\nFswPswTrace=ON\n", 4, 0, ""},
        {"SystemDatenTraceFile=sys.txt\n", 3, 0, "sys.txt"},
    };
    DefFileSetEntries(DEF_ASW, {{3, "ASW_DREI"}, {40, "ASW_VIERZIG"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        Ini(std::string("[Pfadangaben]\nWORKING_DIR=..\\work\n[Trace]\n") + c.trace);
        // The argument 1 reads the Trace section anew each time, unlike 0, so the cases do not
        // build on one another.
        ASSERT_EQ(coapiInit(1, nullptr), 0);
        EXPECT_EQ(coapiState().trace[c.kind].on, c.on);
        EXPECT_EQ(coapiState().trace[c.kind].file, c.file);
    }
    // From here on the settings of the last case apply. The start values -1 and "old" show that
    // the getter writes both outputs, also when the name is empty.
    int on = -1;
    std::string file = "old";
    ASSERT_EQ(coapiGetTrace(4, &on, &file), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(file, "");
    ASSERT_EQ(coapiGetTrace(3, &on, &file), 0);
    // The stored name is sys.txt as written in the file; the getter answers the full path below
    // the work folder in Windows form, with the whole of it in upper case.
    std::string expected = Win(env_ / "work/SYS.TXT");
    for (char& ch : expected)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(file, expected);
    ASSERT_EQ(coapiGetDiffFileInfo(1, &file), 0);
    EXPECT_EQ(file.substr(file.size() - 17), "\\WORK\\FSWMPSW.DIF");
    // Kind 3 is outside the difference files. The output is emptied on failure, so a caller cannot
    // go on with the path of the call before.
    EXPECT_EQ(coapiGetDiffFileInfo(3, &file), 1000);
    EXPECT_EQ(file, "");
    Ini("[Trace]\nAswTraceFile=ABCDEFGHIJ.TRC\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    EXPECT_EQ(coapiGetTrace(6, &on, &file), 1000);  // no derived name: nothing to resolve
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    EXPECT_EQ(coapiTestTrace(1), 0);  // GesamtTrace OFF
    EXPECT_EQ(coapiTestTrace(9), 0);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    // A name of 261 characters is refused with its own step before anything is stored.
    EXPECT_EQ(coapiSetTrace(0, 1, std::string(261, 'A').c_str()), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
}

// The two derived traces are written by the start itself, from the ASW array as it stands at that
// moment. Both hold the same list.
TEST_F(CoapiInitTest, DerivedAswTracesHoldTheAswList) {
    DefFileSetEntries(DEF_ASW, {{3, "ASW_DREI"}, {40, "ASW_VIERZIG"}});
    Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n[Trace]\nAswTraceFile=TRACE\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    // Put in the order 40, 3, yet the files name 3 first: the array is a set of bits and is walked
    // by rising identifier.
    ASSERT_EQ(PutAswToArray(40), 0);
    ASSERT_EQ(PutAswToArray(3), 0);
    ASSERT_EQ(coapiInit(2, nullptr), 0);  // the ASW array is not part of the reset
    EXPECT_EQ(Work("work/TRACE1"), "ASW_DREI\r\nASW_VIERZIG\r\n");
    EXPECT_EQ(Work("work/TRACE2"), "ASW_DREI\r\nASW_VIERZIG\r\n");
    // 5 has no keyword in the table and lies between 3 and 40. The trace writes 3, fails at 5 and
    // never comes to 40, so the file keeps the one line written before the failure. The file name
    // is upper-cased on the way.
    ASSERT_EQ(PutAswToArray(5), 0);
    EXPECT_EQ(coapiTraceAsw("a.trc", 1), 1023);
    EXPECT_EQ(LastReport(), std::make_pair(1023, 4));
    EXPECT_EQ(Work("work/A.TRC"), "ASW_DREI\r\n");
}

// The files of the tree outside its work folder, by path below the root.
std::set<std::string> FilesOutsideWork(const std::string& root) {
    std::set<std::string> files;
    // A default-constructed iterator of the same type is the end of the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(root); it != decltype(it)(); ++it) {
        const std::string rel = std::filesystem::relative(it->path(), root).string();
        // Just the folder directly below the root is left out, since the comparison uses the
        // relative path. Recursion has to be disabled while the iterator still stands on the
        // folder, otherwise the next step would descend into it.
        if (rel == "work") {
            it.disable_recursion_pending();
        } else if (!it->is_directory()) {
            // Folders are not recorded, so a newly made empty folder goes unnoticed by comparisons
            // of two such sets. The relative names make listings of the same tree comparable.
            files.insert(rel);
        }
    }
    return files;
}

// A trace is written into the work folder or nowhere: with each open and
// read of the writer failed in turn (coapi.ini's, whose WORKING_DIR places
// the trace), a trace that answers 0 holds its text in work/, and no file
// appears elsewhere in the tree (with WORKING_DIR taken as missing, the trace
// would land in the search path's root).
TEST_F(CoapiInitTest, ATraceIsWrittenInTheWorkFolderOrNowhere) {
    DefFileSetEntries(DEF_ASW, {{3, "ASW_DREI"}});
    ASSERT_EQ(coapiInit(2, nullptr), 0);
    ASSERT_EQ(PutAswToArray(3), 0);
    // Taken after the start and before any fault, this is the state that each faulted call has to
    // leave behind.
    const std::set<std::string> outside = FilesOutsideWork(env_.root());
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* trace;  // its file and text when the call answers 0
        const char* text;
    } cases[] = {
        {"ASW trace", [] { return coapiTraceAsw("", 1); }, "work/ASW.TRC", "ASW_DREI\r\n"},
        {"flow trace", [] { return coapiTraceAblauf("x", "", "", 0, 1, ""); }, "work/ABLAUF.TRC", "x"},
        {"system-data trace", [] { return coapiTraceSystemData("", 1); }, "work/SYSDATEN.TRC", ""},
    };
    // The counter of the injected faults lies in a folder of its own. Inside the tree it would
    // turn up in the listing and break the comparison.
    TempDir counter;
    for (const Case& c : cases) {
        // Each open and read of the writer fails in turn (the listings of the
        // folders on the way are many, and a failed one already stops the
        // lookup).
        readfault::EachReadFailed(
            counter / "faults",
            [&] {
                // Deletes the trace of the round before. Left in place, it would satisfy the
                // content check for a call that answered 0 without writing.
                if (c.trace) std::filesystem::remove(env_ / c.trace);
            },
            [&] { return c.call() == 0 ? 0 : 1; },
            [&](const std::string& at, int code) {
                EXPECT_EQ(FilesOutsideWork(env_.root()), outside) << c.name << " at " << at;
                // A failed call may leave the trace missing or incomplete; the text is promised
                // only together with the answer 0.
                if (code == 0) {
                    EXPECT_EQ(Work(c.trace), c.text) << c.name << " at " << at;
                }
            },
            {kFaultOpenRead, kFaultRead});
    }
}

// A coapi.ini that cannot be read (here a folder in its place) is no file
// without keys: the first initialisation fails before it sets a trace, and
// no trace name is made from the defaults.
TEST_F(CoapiInitTest, ACoapiIniThatCannotBeReadPlacesNoTrace) {
    DefFileSetEntries(DEF_ASW, {{3, "ASW_DREI"}});
    // This start succeeds with a readable coapi.ini and fills the ASW array below, so the later
    // failures come from the unreadable file and not from a missing start or an empty list.
    ASSERT_EQ(coapiInit(2, nullptr), 0);
    ASSERT_EQ(PutAswToArray(3), 0);
    std::filesystem::remove(env_ / "cfgdat/coapi.ini");
    std::filesystem::create_directory(env_ / "cfgdat/coapi.ini");
    // The log is removed here and again before the last comparison, because each failing call in
    // between writes to it. Any other new file in work/ would then be a trace that should not
    // exist.
    std::filesystem::remove(env_ / "work/error.log");
    const std::set<std::string> outside = FilesOutsideWork(env_.root());
    // Called on the work folder itself the helper is a plain listing, as there is no further
    // folder named work inside it.
    const std::set<std::string> work = FilesOutsideWork(env_ / "work");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiInit(1, nullptr), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
    EXPECT_EQ(coapiTraceAsw("", 1), 1000);
    int on = 0;
    // A path from an earlier call must not survive the failure, so the variable starts with text
    // that has to disappear.
    std::string path = "old";
    EXPECT_EQ(coapiGetTrace(COAPI_TRACE_ASW, &on, &path), 1000);
    EXPECT_EQ(path, "");
    EXPECT_EQ(verplatzTraceFileName(COAPI_TRACE_ASW, Win(env_ / "nd")), "");
    EXPECT_EQ(FilesOutsideWork(env_.root()), outside);
    std::filesystem::remove(env_ / "work/error.log");
    EXPECT_EQ(FilesOutsideWork(env_ / "work"), work);
}

TEST_F(CoapiInitTest, FlowTraceIsCreatedOrAppended) {
    ASSERT_EQ(coapiInit(2, nullptr), 0);
    // The fifth argument chooses between creating the file with 1 and appending with 0. Appending
    // to a file that does not exist fails with 1021 instead of creating it.
    EXPECT_EQ(coapiTraceAblauf("a", "b", "c", 1, 0, "flow.trc"), 1021);
    EXPECT_EQ(LastReport(), std::make_pair(1021, 3));
    // With the fourth argument 1 each of the three parts becomes a line, and the null part gives
    // an empty one: "a", "", "c". With 0 in the next call the parts are joined as they stand, and
    // the line feed in the last part is written as CR LF.
    ASSERT_EQ(coapiTraceAblauf("a", nullptr, "c", 1, 1, "flow.trc"), 0);
    ASSERT_EQ(coapiTraceAblauf("Entry:", "coapiSetBaureihe", "\n", 0, 0, "flow.trc"), 0);
    EXPECT_EQ(Work("work/FLOW.TRC"), "a\r\n\r\nc\r\nEntry:coapiSetBaureihe\r\n");
    ASSERT_EQ(coapiTraceAblauf("x", "", "", 0, 1, ""), 0);  // kind 8 off: written all the same
    EXPECT_EQ(Work("work/ABLAUF.TRC"), "x");
}

TEST_F(CoapiInitTest, ReadIniFile2SetsModesFiltersAndSystemData) {
    // The name has 29 characters and the X added in coapi.ini makes 30. The table and the later
    // reads use the first 25, so the reader must cut the key to that length or it would not be
    // found.
    const std::string key30 = "SYSDATUM_MIT_DREISSIG_ZEICHEN";  // 29 + 1 below
    DefFileSetEntries(DEF_FSW, {{1, "WERK"}, {2, "LAND"}, {3, key30.substr(0, 25)}});
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    // Another format than ipo and com leaves the mode as it was.
    struct Case {
        const char* format;
        int mode;
    } formats[] = {{"ips", ULT_LOAD_RUN},           {"ipo", ULT_LOAD_OBJECT},
                   {"COM", ULT_LOAD_COMPILE_ONLY},  {"xyz", ULT_LOAD_COMPILE_ONLY},
                   {"ipo", ULT_LOAD_OBJECT},        {"ips", ULT_LOAD_OBJECT}};
    // Load mode and timer are put into known positions first, so that the values expected after
    // each read can be traced to coapi.ini.
    CDHIntSetMode(1);
    UltSetTimerMode(ULT_TIMER_UNSET);
    // The order of the formats matters, because an unrecognised one keeps the mode of the round
    // before. "ips" is tried first, where the run mode stays, and again after "ipo", where the
    // object mode stays. "COM" shows that case is ignored for the mode while the text is stored as
    // written.
    for (const Case& c : formats) {
        // The section covers an empty value, a key given twice and a key that is too long. The
        // empty WERK is skipped altogether, neither stored nor listed.
        Ini(std::string("[Pfadangaben]\nWORKING_DIR=..\\work\n[Setup]\nCabdFormat=") + c.format +
            "\nVerificationMode=2\nTimer=hp\n[Filter]\nAswFilter=A1\n" + "[Systemdaten]\nWERK=\nLAND=DE\n" +
            key30 + "X=wert\nLAND=AT\n");
        ASSERT_EQ(coapiReadIniFile2(), 0) << c.format;
        EXPECT_EQ(coapiState().cabd_format, c.format);
        EXPECT_EQ(CDHIntGetLoadMode(), c.mode) << c.format;
    }
    EXPECT_EQ(CDHGetVerificationMode(), 2);
    EXPECT_EQ(UltGetTimerMode(), ULT_TIMER_COUNTER);
    EXPECT_EQ(coapiState().asw_filter, "A1");
    // The filter that coapi.ini does not mention gets the word NONE and not an empty text.
    EXPECT_EQ(coapiState().fsw_filter, "NONE");
    std::string value;
    EXPECT_EQ(coapiGetSystemData(key30.substr(0, 25).c_str(), &value), 0);
    EXPECT_EQ(value, "wert");
    EXPECT_EQ(coapiGetSystemData("WERK", &value), 1000);  // skipped: empty
    // Set by hand after the file was read, this value wins in the trace below. LAND stands there
    // once although the section names it twice and was read six times.
    ASSERT_EQ(coapiSetSystemData("LAND", "CH"), 0);
    ASSERT_EQ(coapiTraceSystemData("", 1), 0);
    EXPECT_EQ(Work("work/SYSDATEN.TRC"), "LAND\r\n\tCH\r\n" + key30.substr(0, 25) + "\r\n\twert\r\n");

    // The keys are taken in the order of the file. LAND is stored, UNBEKANNT fails for lack of a
    // keyword and ends the read, so the perfectly good WERK behind it is never reached.
    Ini("[Systemdaten]\nLAND=DE\nUNBEKANNT=1\nWERK=2\n");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiReadIniFile2(), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    EXPECT_EQ(coapiGetSystemData("WERK", &value), 1000);  // the read ended at the failing key
}

// coapi.ini there but unreadable (a folder in its place reads with EISDIR) is
// an error of the readers, never a file of defaults: nothing is set.
TEST_F(CoapiInitTest, AnUnreadableIniIsAnErrorOfItsReaders) {
    // Both readers get something to work with first, a filter and a series list. A later read that
    // silently fell back to defaults would show itself by changing them.
    Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n[Filter]\nAswFilter=A1\n[Baureihe]\nBaureihe=E60\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    ASSERT_EQ(coapiReadIniFile2(), 0);
    std::filesystem::remove(env_ / "cfgdat/coapi.ini");
    std::filesystem::create_directory(env_ / "cfgdat/coapi.ini");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiReadIniFile2(), 1022);
    EXPECT_EQ(coapiState().asw_filter, "A1");
    // No count can be -1, so finding it unchanged proves that the failing reader did not touch the
    // output.
    int count = -1;
    EXPECT_EQ(coapiReadBaureihenListe(&count), 1022);
    EXPECT_EQ(count, -1);
}

// --- Vehicle identity and coding switches on the fixture series --------------------

using coapitest::LastEntry;

// 5 March 2009, 10:00 UTC (the tree's local time is UTC).
const std::time_t kMarch5th2009 = 1236247200;

class CoapiVehicleTest : public coapitest::SeriesTest {
  protected:
    // The clock is set before the base fixture starts, so that nothing in the fixture sees the
    // real date. The trace of the system data below depends on it: CODIERDATUM is expected as
    // 090305, which is year, month and day of this moment.
    void SetUp() override {
        env_.clock().SetWallTime(kMarch5th2009);
        SeriesTest::SetUp();
    }
    static std::vector<int> AswBits() {
        std::vector<int> bits;
        // Asks for each identifier from 0 to 4079 in turn, so the result is sorted. 4080 is the
        // first identifier that the ASW setter refuses for lying outside the array.
        for (uint16_t id = 0; id < 4080; ++id) {
            int set = 0;
            CheckAswInArray(id, &set);
            if (set) bits.push_back(id);
        }
        return bits;
    }
};

TEST_F(CoapiVehicleTest, SetZcsChecksCompletesAndStoresTheKey) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    // Takes the valid key and changes its check character to one that is surely different, so the
    // failure can come from that character alone. The table below keeps a pointer into this
    // string, which must therefore not change any more.
    std::string wrong_gm = key.gm;
    wrong_gm.back() = wrong_gm.back() == 'Z' ? 'Y' : 'Z';
    // With complete set, the parts are padded and given their check characters: "123" becomes
    // 00000123 and then 00000123B, and lower case becomes upper. A refused key still leaves the GM
    // part in the state it had reached, which is why the failing cases name a stored text too.
    struct Case {
        std::string gm, sa, vn;
        int complete;
        int rc, step;
        const char* stored_gm;  // the GM part afterwards
        const char* entry;      // the last entry of the error list
    } cases[] = {
        {"123", cdhtest::kVehicleSa, cdhtest::kVehicleVn, 1, 0, 0, "00000123B", ""},
        {"5a300001", cdhtest::kVehicleSa, cdhtest::kVehicleVn, 1, 0, 0, "5A3000010", ""},
        {key.gm, key.sa, key.vn, 0, 0, 0, "5A3000010", ""},
        // The unprogrammed key checks as valid; F names no series.
        {"FFFFFFFFP", "FFFFFFFFFFFFFFFFE", "FFFFFFFFFFF", 0, 1081, 6, "FFFFFFFFP",
         "COAPI coapiSetZcs FFFFFFFFP"},
        {wrong_gm, key.sa, key.vn, 0, 1080, 2, wrong_gm.c_str(),
         "COAPI coapiSetZcs 5A300001Z 3500000000000000G 00000000003"},
        {"", key.sa, key.vn, 0, 1080, 1, "", "COAPI coapiSetZcs "},
        // Complete with a part of full length: refused before the placeholder
        // is appended; the stored part keeps its 9 characters.
        {key.gm, cdhtest::kVehicleSa, cdhtest::kVehicleVn, 1, 1080, 2, "5A3000010",
         "COAPI coapiSetZcs 5A3000010 3500000000000000 0000000000"},
        {"5A300001", "35000000000000000", cdhtest::kVehicleVn, 1, 1080, 2,
         "5A300001X",  // an SA of 17: GM done so far
         "COAPI coapiSetZcs 5A300001 35000000000000000 0000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gm + " " + c.sa + " " + c.vn);
        // Empties the vehicle between the cases. Without it a key stored by one case could be
        // mistaken for the result of the next, above all where an empty GM is expected.
        ASSERT_EQ(coapiInit(0, nullptr), 0);
        EXPECT_EQ(coapiSetZcs(c.gm.c_str(), c.sa.c_str(), c.vn.c_str(), c.complete), c.rc);
        EXPECT_EQ(coapiGetZcsGm(), c.stored_gm);
        if (c.rc == 0) continue;
        EXPECT_EQ(coapitest::LastReport(), std::make_pair(c.rc, c.step));
        EXPECT_EQ(LastEntry(), c.entry);
    }
    // A wrong check character: the handler's own entry comes first.
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiSetZcs(wrong_gm.c_str(), key.sa.c_str(), key.vn.c_str(), 0), 1080);
    EXPECT_TRUE(cdhtest::InErrorList(1081, "CDHZCS", "CDHSetZcs", 4, wrong_gm.c_str()));
    // Exactly two entries: the one of the handler that found the wrong character and the one of
    // coapiSetZcs that passed the failure on.
    EXPECT_EQ(CEMGetErrorCount(), 2) << env_.ErrorLog();
}

// Setting a key does more than store it. The series follows from the GM part, the keyword files of
// its coding series are loaded, and the three completed parts become system data that scripts and
// traces can read. Each of these effects is checked in turn.
TEST_F(CoapiVehicleTest, SetZcsMakesTheSeriesCurrentAndReadsItsKeywordFiles) {
    ASSERT_EQ(coapiSetZcs("123", cdhtest::kVehicleSa, cdhtest::kVehicleVn, 1), 0);
    std::string br, coding_br;
    ASSERT_EQ(coapiGetBaureihe(&br, &coding_br), 0);
    EXPECT_EQ(br, "X12");  // GM sign 0
    EXPECT_EQ(coding_br, "X10");
    EXPECT_EQ(coapiGetSwtIndex(), "07");
    EXPECT_EQ(coapiGetSwtRead(), 1);
    uint16_t id = 0;
    // One keyword from each of the three tables, so that a file which was skipped would be
    // noticed.
    EXPECT_EQ(GetKeyId("XENON", &id, DEF_ASW), 0);
    EXPECT_EQ(GetKeyId("CODIERDATUM", &id, DEF_FSW), 0);
    EXPECT_EQ(GetKeyId("deutsch", &id, DEF_PSW), 0);
    EXPECT_EQ(Tree("work/SYSDATEN.TRC"), "CODIERDATUM\r\n\t090305\r\nWERK\r\n\t0815\r\n");
    const std::pair<const char*, const char*> data[] = {{"GM_SCHLUESSEL", "00000123B"},
                                                        {"SA_SCHLUESSEL", "3500000000000000G"},
                                                        {"VN_SCHLUESSEL", "00000000003"}};
    for (const auto& [name, value] : data) {
        // The values read back are the completed ones: the SA part has gained its G and the VN
        // part its 3, although neither was given by the caller.
        std::string got;
        EXPECT_EQ(coapiGetSystemData(name, &got), 0) << name;
        EXPECT_EQ(got, value);
    }
    EXPECT_EQ(coapiGetZcsSa(), "3500000000000000G");
    EXPECT_EQ(coapiGetZcsVn(), "00000000003");
}

// A blank key is all F in each part and ends either in the check characters computed for it, P, E
// and F, or in bytes 0xFF. The form must be the same in all three parts; case does not matter, but
// parts without the last character are not taken as blank.
TEST(CoapiZcs, TheUnprogrammedKeyHasTwoForms) {
    const std::string ff = "\xFF";
    struct Case {
        std::string gm, sa, vn;
        bool empty;
    } cases[] = {
        {"FFFFFFFFP", "FFFFFFFFFFFFFFFFE", "FFFFFFFFFFF", true},
        {"ffffffffp", "ffffffffffffffffe", "fffffffffff", true},
        {"FFFFFFFF" + ff, "FFFFFFFFFFFFFFFF" + ff, "FFFFFFFFFF" + ff, true},
        {"FFFFFFFF" + ff, "FFFFFFFFFFFFFFFFE", "FFFFFFFFFFF", false},  // forms mixed
        {"FFFFFFFFP", "FFFFFFFFFFFFFFFFE", "FFFFFFFFFFG", false},
        {"FFFFFFFF", "FFFFFFFFFFFFFFFF", "FFFFFFFFFF", false},
        {"5A3000010", "3500000000000000G", "00000000003", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(coapiZcsIsEmpty(c.gm, c.sa, c.vn), c.empty) << c.gm << " " << c.sa << " " << c.vn;
    char check = 'x';
    // The computation is given the two characters C1 in front of the eight of the GM part. Its
    // result P is the last character of the blank GM part used in the table above.
    ASSERT_EQ(coapiCalcM36CheckSum("C1FFFFFFFF", &check), 0);
    EXPECT_EQ(check, 'P');
    EXPECT_EQ(coapiCalcM36CheckSum("", &check), 1000);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiCalcM36CheckSum("C1ffffffff", &check), 1000);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 2));
    // A failed computation sets the output to 0, so the P of the successful call cannot be taken
    // for a valid result.
    EXPECT_EQ(check, 0);
}

TEST_F(CoapiVehicleTest, SetFgNrCompletesAndChecksTheNumber) {
    // Before the keyword files are read the system datum cannot be stored.
    EXPECT_EQ(coapiSetFgNr("WBAAL31060PK12345", 1), 1085);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1085, 7));
    EXPECT_EQ(coapiGetFgNr(), "");
    // Loads the keyword files. From here on the number can be stored as a system datum, which the
    // call above could not do.
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    // A number of 17 characters gets its check character, here 0, and a wrong one in the
    // eighteenth place is replaced when complete is set but refused when it is not. Seven
    // characters are the short form: VLD0000000 and PK12345 make 17, and R is added as the check
    // character. The step tells which test refused the rest.
    struct Case {
        const char* given;
        int complete;
        int rc, step;
        const char* stored;
        const char* short_form;
    } cases[] = {
        {"WBAAL31060PK12345", 1, 0, 0, "WBAAL31060PK123450", "PK12345"},
        {"wbaal31060pk12345", 1, 0, 0, "WBAAL31060PK123450", "PK12345"},
        {"WBAAL31060PK123450", 0, 0, 0, "WBAAL31060PK123450", "PK12345"},
        {"WBAAL31060PK12345X", 1, 0, 0, "WBAAL31060PK123450", "PK12345"},  // corrected
        {"WBAAL31060PK12345X", 0, 1085, 3, "", ""},
        {"WBAAL31060PK12345", 0, 1085, 4, "", ""},
        {"PK12345", 0, 0, 0, "VLD0000000PK12345R", "PK12345"},
        {"pk12345", 1, 0, 0, "VLD0000000PK12345R", "PK12345"},
        {"PK1234-", 0, 1085, 5, "", ""},
        {"WBAAL31060PK1234-", 1, 1085, 2, "", ""},
        {"", 1, 1085, 1, "", ""},
        {"WBAAL31060PK123450123", 1, 1085, 1, "", ""},  // 21 characters
        {"WBAAL31060", 1, 1085, 6, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // A valid number is stored before each case. An empty result afterwards therefore shows
        // that a refused number clears the old one instead of leaving it in force.
        ASSERT_EQ(coapiSetFgNr("WBAAL31060PK12345", 1), 0);  // something to clear
        EXPECT_EQ(coapiSetFgNr(c.given, c.complete), c.rc);
        EXPECT_EQ(coapiGetFgNr(), c.stored);
        if (c.rc != 0) {
            EXPECT_EQ(coapitest::LastReport(), std::make_pair(c.rc, c.step));
            continue;
        }
        // Both forms are stored with each accepted number, the full one under the first name and
        // its last seven digits without the check character under the second.
        std::string value;
        ASSERT_EQ(coapiGetSystemData("FAHRGESTELL_NR", &value), 0);
        EXPECT_EQ(value, c.stored);
        ASSERT_EQ(coapiGetSystemData("FAHRGESTELL_NR_KOMPL", &value), 0);
        EXPECT_EQ(value, c.short_form);
    }
    // The prefix has to have ten characters, as the short form adds seven and the number without
    // its check character has 17.
    EXPECT_EQ(std::string(kCoapiFgNrDummyPrefix).size(), 10u);
}

TEST_F(CoapiVehicleTest, SeriesAreSetOnceForTheKeywordFilesAndCheckedByLength) {
    EXPECT_EQ(coapiSetBaureihe(""), 1000);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetBaureihe("X13"), 1000);  // no configuration
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 2));
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    // Each call writes its entry line, the two refused ones included, so three lines follow the
    // one of the start.
    EXPECT_EQ(
        Tree("work/ABLAUF.TRC"),
        "Exit:coapiInit\r\nEntry:coapiSetBaureihe\r\nEntry:coapiSetBaureihe\r\nEntry:coapiSetBaureihe\r\n");
    // Read once per initialisation: another series reads nothing.
    std::filesystem::remove(env_ / "tab/swtasw07.dat");
    // Succeeds although a keyword file of the series is gone, which proves that the files were not
    // read a second time.
    ASSERT_EQ(coapiSetBaureihe("X12"), 0);
    std::string coding_br = "old";
    // An empty series stands for the current one. X12 was made current just above, and the coding
    // series that belongs to it is X10.
    EXPECT_EQ(checkBaureihe("", &coding_br), 0);
    EXPECT_EQ(coding_br, "X10");
    EXPECT_EQ(checkBaureihe("X99", &coding_br), 0);  // the current series counts
    EXPECT_EQ(coding_br, "X10");
    // Five characters are too many for a series. The output is cleared, so the X10 from the call
    // before does not survive the error.
    EXPECT_EQ(checkBaureihe("X10AB", &coding_br), 1086);
    EXPECT_EQ(LastEntry(), "COAPI2 checkBaureihe X10AB");
    EXPECT_EQ(coding_br, "");
    // The restart with 0 forgets that the keyword files were read. The next series has to load
    // them again and now meets the missing file.
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiSetBaureihe("X10"), 1181);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1181, 3));
    EXPECT_TRUE(cdhtest::InErrorList(1045, "COAPI4", "coapiReadSwtFiles", 2, "swtasw07.dat"));
    EXPECT_EQ(coapiGetSwtRead(), 0);

    std::string br = "old";
    EXPECT_EQ(coapiGetBrFromZcs("", &br), 1081);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1081, 1));
    // The key differs from the accepted one below in its first character alone, the sign of the GM
    // part: B belongs to no series here, A to X12.
    EXPECT_EQ(coapiGetBrFromZcs("B0000000", &br), 1081);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1081, 2));
    EXPECT_EQ(br, "");
    ASSERT_EQ(coapiGetBrFromZcs("A0000000", &br), 0);
    EXPECT_EQ(br, "X12");
}

TEST_F(CoapiVehicleTest, AswFromZcsIsTracedAndWalked) {
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    // Removes a trace that may already be there, so the content checked below is that of the call
    // under test.
    std::filesystem::remove(env_ / "work/ASW.TRC");
    ASSERT_EQ(coapiGetAswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
    EXPECT_EQ(Tree("work/ASW.TRC"), "ZEIT_0399\r\nNAVI\r\nXENON\r\nSONDER_999\r\n");
    std::vector<std::string> ascii;
    std::string asw = "old";
    // The end of the list is the answer 0 with an empty text, not an error. The loop therefore
    // needs both conditions, and passes 1 on the first call and 0 to continue.
    for (int first = 1; coapiGetAswAscii(first, &asw) == 0 && !asw.empty(); first = 0)
        ascii.push_back(asw);
    EXPECT_EQ(ascii, (std::vector<std::string>{"ZEIT_0399", "NAVI", "XENON", "SONDER_999"}));
    EXPECT_EQ(coapiGetAswAscii(0, &asw), 0);  // past the end it stays empty
    EXPECT_EQ(asw, "");
    uint16_t id = 1;
    std::vector<int> binary;
    // The identifiers belong to the four keywords above in the same order; the binary walk ends
    // with 0 in place of the empty text.
    for (int first = 1; coapiGetAswBinary(first, &id) == 0 && id != 0; first = 0)
        binary.push_back(id);
    EXPECT_EQ(binary, (std::vector<int>{100, 200, 301, 302}));
    // One cursor for both walks.
    ASSERT_EQ(coapiGetAswBinary(1, &id), 0);
    // The binary call has taken 100 and moved the common cursor, so the text call goes on with
    // 200, which is NAVI. Walking with both getters at a time makes each skip entries of the
    // other.
    ASSERT_EQ(coapiGetAswAscii(0, &asw), 0);
    EXPECT_EQ(asw, "NAVI");

    // With the trace off the file is left alone.
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_ASW, 0, ""), 0);
    std::filesystem::remove(env_ / "work/ASW.TRC");
    ASSERT_EQ(coapiGetAswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
    EXPECT_FALSE(Exists("work/ASW.TRC"));
    // An empty part is refused at the first step, before the array of ASWs is touched by a
    // conversion.
    EXPECT_EQ(coapiGetAswFromZcs(key.gm.c_str(), "", key.vn.c_str()), 1080);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1080, 1));

    // A set bit without keyword stops the text walk where it is; identifier 0
    // and the end both read 0 in the binary walk.
    InitAswArray();
    // Identifier 0 is a legal bit, but in the binary walk it reads the same as the end. A caller
    // cannot tell the two answers apart.
    ASSERT_EQ(PutAswToArray(0), 0);
    id = 1;
    EXPECT_EQ(coapiGetAswBinary(1, &id), 0);
    EXPECT_EQ(id, 0);
    id = 1;
    EXPECT_EQ(coapiGetAswBinary(0, &id), 0);
    EXPECT_EQ(id, 0);
    InitAswArray();
    // 5 has no keyword. The text getter fails on it again and again without moving on, while the
    // binary getter takes it and steps past, after which the text walk can continue at 200.
    ASSERT_EQ(PutAswToArray(5), 0);
    ASSERT_EQ(PutAswToArray(200), 0);
    EXPECT_EQ(coapiGetAswAscii(1, &asw), 1140);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1140, 1));
    EXPECT_EQ(coapiGetAswAscii(0, &asw), 1140);  // the cursor did not move
    ASSERT_EQ(coapiGetAswBinary(0, &id), 0);
    EXPECT_EQ(id, 5);
    ASSERT_EQ(coapiGetAswAscii(0, &asw), 0);
    EXPECT_EQ(asw, "NAVI");
}

TEST_F(CoapiVehicleTest, AswSettersCheckTheirKeywords) {
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    // This bit is set beforehand so that the 1 passed to the next setter has something to clear.
    // 100 must be missing from the result.
    ASSERT_EQ(PutAswToArray(100), 0);
    ASSERT_EQ(coapiSetAswAscii(1, "NAVI"), 0);
    // The line end behind the keyword is tolerated, so a line read from a file can be passed on as
    // it is.
    ASSERT_EQ(coapiSetAswAscii(0, "XENON\r\n"), 0);
    EXPECT_EQ(AswBits(), (std::vector<int>{200, 301}));
    struct Case {
        const char* asw;
        int step;
    } cases[] = {{"", 1}, {"navi", 2}, {"UNBEKANNT", 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(coapiSetAswAscii(0, c.asw), c.step == 1 ? 1000 : 1140) << c.asw;
        EXPECT_EQ(coapitest::LastReport(), std::make_pair(c.step == 1 ? 1000 : 1140, c.step));
    }
    EXPECT_EQ(coapiSetAswBinary(0, 4080), 1140);  // no keyword: nothing touched
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1140, 1));
    // None of the refused calls has changed the set: the keyword is checked before a bit is
    // written.
    EXPECT_EQ(AswBits(), (std::vector<int>{200, 301}));
    // The first argument 1 replaces the whole set by this one identifier.
    ASSERT_EQ(coapiSetAswBinary(1, 610), 0);
    EXPECT_EQ(AswBits(), (std::vector<int>{610}));

    std::filesystem::create_directories(env_ / "work");
    // The list file is looked up in the work folder by its plain name. Reading it replaces the
    // set, so 610 from the call above is gone.
    testutil::WriteFile(env_ / "work/liste.asw", "NAVI\r\nXENON\r\n");
    ASSERT_EQ(coapiReadAsw("liste.asw"), 0);
    EXPECT_EQ(AswBits(), (std::vector<int>{200, 301}));
    EXPECT_EQ(coapiReadAsw(""), 1000);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiReadAsw("fehlt.asw"), 1000);
    EXPECT_EQ(coapitest::LastReport(), std::make_pair(1000, 3));
}

TEST_F(CoapiVehicleTest, KeywordChecks) {
    ASSERT_EQ(coapiSetBaureihe("X10"), 0);
    // The kinds run from 0 to 3 and a bad keyword gives the code 1140 plus the kind. Step 3 is a
    // wrong spelling or length, and an unknown but well-formed keyword gives step 4 plus the kind:
    // "1ein" of kind 2 fails at 6. ASWs may have up to 15 characters, kind 3 up to 20, and kind 3
    // is not looked up in a table.
    struct Case {
        const char* keyword;
        int kind;
        int rc, step;
        const char* after;  // the caller's text afterwards
    } cases[] = {
        {"\t\tein\n", 2, 0, 0, "ein"},
        {"\t\tein\n", 1, 1141, 3, ""},
        {"ABCDEFGHIJKLMNOP", 0, 1140, 3, "ABCDEFGHIJKLMNOP"},  // 16 characters
        {"ABCDEFGHIJKLMNO", 0, 1140, 4, "ABCDEFGHIJKLMNO"},    // 15: spelled right, unknown
        {"XENON", 0, 0, 0, "XENON"},
        {"LICHT extra", 1, 0, 0, "LICHT"},
        {"FAHRGESTELL_NR_KOMPL", 1, 0, 0, "FAHRGESTELL_NR_KOMPL"},
        {"WERKSTATT", 1, 1141, 5, "WERKSTATT"},
        {"Licht", 1, 1141, 3, "Licht"},
        {"1ein", 2, 1142, 6, "1ein"},
        {"Ein", 2, 1142, 3, "Ein"},
        {"KMB_E89", 3, 0, 0, "KMB_E89"},
        {"KMB_E89\tSTEUERGERAET", 3, 0, 0, "KMB_E89"},
        {"ABCDEFGHIJKLMNOPQRST", 3, 0, 0, "ABCDEFGHIJKLMNOPQRST"},
        {"ABCDEFGHIJKLMNOPQRSTU", 3, 1143, 3, "ABCDEFGHIJKLMNOPQRSTU"},
        {"kmb_e89", 3, 1143, 3, "kmb_e89"},
        {"", 0, 1000, 1, ""},
        {"XENON", 4, 1000, 2, "XENON"},
        {"XENON", -1, 1000, 2, "XENON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keyword) + " kind " + std::to_string(c.kind));
        // The check edits the text in place, cutting leading blanks for a PSW and everything
        // behind the first word. Each case works on its own copy and compares what is left. For an
        // FSW a leading tab leaves nothing, hence the empty text.
        std::string text = c.keyword;
        EXPECT_EQ(coapiValidateSwStr(&text, c.kind), c.rc);
        EXPECT_EQ(text, c.after);
        if (c.rc != 0) {
            EXPECT_EQ(coapitest::LastReport(), std::make_pair(c.rc, c.step));
        }
    }
    // Codes follow the same pattern as for keywords, and the step is the kind plus one. An
    // identifier such as 70000, beyond 16 bits, is refused and not cut down. Kind 3 has no
    // identifiers, which gives 1000 at step 4.
    struct BinCase {
        int id, kind, rc, step;
    } bins[] = {{301, 0, 0, 0}, {303, 0, 1140, 1}, {47, 1, 0, 0},       {9, 1, 1141, 2},
                {5, 2, 0, 0},   {4, 2, 1142, 3},   {70000, 0, 1140, 1}, {5, 3, 1000, 4}};
    for (const BinCase& b : bins) {
        SCOPED_TRACE(std::to_string(b.id) + " kind " + std::to_string(b.kind));
        EXPECT_EQ(coapiValidateSwBin(b.id, b.kind), b.rc);
        if (b.rc != 0) {
            EXPECT_EQ(coapitest::LastReport(), std::make_pair(b.rc, b.step));
        }
    }
}

TEST(CoapiVersion, AllLibraryVersionsInOrder) {
    std::string text = "old";
    coapiGetAllLibVers(&text);
    // Versions that have a getter are taken from it, so a change in those libraries needs no
    // change here. The remaining ones are literal text and must be adapted when the reported
    // version changes. The order and the commas are part of the expected text.
    EXPECT_EQ(text, std::string("COAPI-Lib Version V3.11.00,CDH-Lib Version V") + CDHGetLibVersion() +
                        ",CDHKF-Lib Version V3.3.0,REC-Lib Version V" + recGetLibVersion() +
                        ",LIPABASE-Lib Version V2.0.1,CDHLMAIN-Lib Version V3.2.0,CODBS-Lib Version V" +
                        codbsGetLibVersion() + ",VERPLATZ-Lib Version V3.2.0");
}

TEST(CoapiNames, CbdAndSgbdNames) {
    CEMSetLogging(0);
    EXPECT_EQ(coapiSetCbdName(""), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetSgbdName(nullptr), 1000);
    ASSERT_EQ(coapiSetCbdName("D_MOTOR.CBD"), 0);
    // The extension is cut off before the name reaches the handler, for the description file below
    // as well.
    EXPECT_EQ(CDHCbdName(), "D_MOTOR");
    ASSERT_EQ(coapiSetSgbdName("D_MOTOR.PRG"), 0);
    std::string name;
    int err = -1;
    CDHGetSgbdName(&name, &err);
    EXPECT_EQ(name, "D_MOTOR");
}

// The path is tried on a tree that is complete except for ulte.ini. The folders pass, the host's
// configuration fails at step 5, and by then the new path has been entered, so the library must
// put back the path, the configuration file and the name of coapi.ini together.
TEST_F(CoapiInitTest, SearchPathWithoutHostConfigurationIsUndone) {
    testutil::TempDir other;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((other / d).c_str(), 0755);
    for (const char* d : {"bin", "bin/data", "bin/cfgdat", "bin/sgdat", "bin/work"})
        mkdir((env_ / d).c_str(), 0755);
    testutil::WriteFile(env_ / "bin/cfgdat/ulte.ini", "[ENVIRON]\n");
    ASSERT_EQ(coapiSetSearchPath((env_ / "bin").c_str(), 1, 0), 0);
    // Both names are remembered from the accepted tree and compared after the failure, as each of
    // them is held in a different place.
    const std::string config = CDHIntGetConfigFile();
    const std::string ini = coapiGetIniFileName();
    EXPECT_NE(coapiSetSearchPath(other.path().c_str(), 1, 0), 0);
    EXPECT_EQ(LastReport().second, 5);
    EXPECT_EQ(coapiGetSearchPath(), env_ / "bin");
    EXPECT_EQ(CDHIntGetConfigFile(), config);
    EXPECT_EQ(coapiGetIniFileName(), ini);
    // With this one file added the same tree is accepted, which shows that nothing else was wrong
    // with it.
    testutil::WriteFile(other / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
    ASSERT_EQ(coapiSetSearchPath(other.path().c_str(), 1, 0), 0);
    // The configuration is addressed from the data folder, one level up and into cfgdat, so the
    // expected name contains the two dots literally.
    EXPECT_EQ(CDHIntGetConfigFile(), getGeneralDataPath() + "\\..\\cfgdat\\ulte.ini");
    // A first initialisation starts the host from the same tree.
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    EXPECT_EQ(CDHIntGetConfigFile(), getGeneralDataPath() + "\\..\\cfgdat\\ulte.ini");
}

TEST(CoapiVersion, IsTheCodingLibraryVersion) {
    EXPECT_STREQ(coapiGetVersion(), "3.11.00");
    EXPECT_STREQ(kCoapiVersion.field[1], "COAPI-LIB");
}

// --- Coding indices read from the ECUs, the vehicle number read from the vehicle --

using cdhtest::InErrorList;
using coapitest::LastEntry;

// The ident values of an ECU as "index|hardware|software|version".
struct IdentRead {
    int result;
    std::string values;
};

IdentRead ReadIdent(const char* sg, int mode) {
    // The outputs start with an "x" that no expected value contains. A result of "|||" thus means
    // that the function emptied them itself, also when it failed.
    std::string v[4] = {"x", "x", "x", "x"};
    const int r = coapiReadCodierIndexFromSg("X10", sg, &v[0], &v[1], &v[2], &v[3], mode);
    return {r, v[0] + "|" + v[1] + "|" + v[2] + "|" + v[3]};
}

class CoapiIdentTest : public coapitest::VehicleTest {
  protected:
    // The fixture vehicle's key set: ASWs 100, 200, 301, 302.
    void SetKey() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ASSERT_EQ(coapiGetAswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
    }
    // Returns the ECUs the last scan left behind, as name and coding index. An ECU that answered
    // without an index appears as "EWS_E89/" with nothing behind the stroke.
    std::vector<std::string> Scan() {
        std::vector<std::string> list;
        std::string sg, index;
        for (int first = 1; coapiGetAllSgFromScan(first, &sg, &index) == 0 && !sg.empty(); first = 0)
            list.push_back(sg + "/" + index);
        return list;
    }
};

TEST_F(CoapiIdentTest, CodingIndexOfAnEcuFromTheFamilyFile) {
    struct Case {
        const char* sg;
        int result;
        const char* values;
    };
    // What counts as success depends on which values the ECU returns: a version number alone is
    // enough, a hardware number alone is not. The values that were read come back in either case,
    // so the failing DME_E89 still shows its 20.
    const Case cases[] = {
        {"KMB_E89", 0, "05|01|11|"},
        {"ews_e89", 0, "|||0A"},     // only a version number: no coding index, still a success
        {"DME_E89", 1000, "|20||"},  // only a hardware number
        {"STUMM", 2020, "|||"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        const IdentRead got = ReadIdent(c.sg, 0);
        EXPECT_EQ(got.result, c.result) << c.sg;
        EXPECT_EQ(got.values, c.values) << c.sg;
    }
    // Hardware only: step 6; a silent ECU leaves only the runner's report.
    CEMResetErrorList(0);
    ReadIdent("DME_E89", 0);
    EXPECT_EQ(LastEntry(), "COAPI coapiReadCodierIndexFromSg DME_E89");
    EXPECT_EQ(LastReport(), std::make_pair(1000, 6));
    CEMResetErrorList(0);
    ReadIdent("STUMM", 0);
    // The last entry belongs to the function that ran the script. The reading function adds none
    // of its own for silence, which lets a scan pass over such an ECU without a trace in the list.
    EXPECT_EQ(LastEntry(), "COAPI2 coapiRunCabd CODIERINDEX_LESEN");
    EXPECT_NE(car_.CallLog().find("\"EWSSGBD\", \"CODIERINDEX_LESEN\""), std::string::npos);
}

TEST_F(CoapiIdentTest, CodingIndexOfAnEcuFromItsSgetEntry) {
    // Mode 1 takes script and description from the SGET list. That list is selected by the ASWs of
    // the key, so the key has to be set first and the list read after it.
    SetKey();
    ASSERT_EQ(coapiReadSget("X10", nullptr), 0);
    EXPECT_EQ(ReadIdent("KMB_E89", 1).values, "05|01|11|");
    EXPECT_EQ(ReadIdent("LM_E89", 1).values, "10|02|12|");
    EXPECT_NE(car_.CallLog().find("\"LMSGBD\", \"CODIERINDEX_LESEN\""), std::string::npos);
    CEMResetErrorList(0);
    // KM_E89 is a VM entry: no coding script; the handler's report stands alone.
    EXPECT_EQ(ReadIdent("KM_E89", 1).result, 1000);
    EXPECT_EQ(LastEntry().rfind("CDH CDHGetCabdName", 0), 0u) << LastEntry();
}

TEST_F(CoapiIdentTest, CodingIndexRefusals) {
    struct Case {
        const char* sg;
        int mode, code, step;
        const char* text;
    };
    // The steps follow the path of the lookup: empty name, over-long series, ECU not in the SGET
    // list with mode 1, ECU not in the family file with mode 0, and a script that cannot run
    // because its ECU description is missing.
    const Case cases[] = {
        {"", 0, 1000, 1, ""},
        {"XY_E89", 1, 1000, 3, "XY_E89"},
        {"NICHT", 0, 1000, 4, "X10: NICHT"},
        {"SG_ALT", 0, 2000, 5, "CODIERINDEX_LESEN: X10CABD"},  // its description is nowhere
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ReadIdent(c.sg, c.mode).result, c.code) << c.sg;
        EXPECT_EQ(LastReport(), std::make_pair(c.code, c.step)) << c.sg;
        EXPECT_EQ(LastEntry(), std::string("COAPI coapiReadCodierIndexFromSg ") + c.text);
    }
    std::string index;
    // The series with six characters fails at step 2 before the ECU is looked up. The other
    // outputs are passed as null, being optional.
    EXPECT_EQ(coapiReadCodierIndexFromSg("X10000", "KMB_E89", &index, nullptr, nullptr, nullptr, 0), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
}

TEST_F(CoapiIdentTest, ScanOfTheFamilyFilePassesOverSilentEcus) {
    // Switches the log file on, since the test reads it further down as well as the error list.
    CEMSetLogging(1);
    Family("S KMB_E89 X10CABD KMBSGBD\nS STUMM X10CABD STUMM\nS EWS_E89 X10CABD EWSSGBD\n");
    int count = -1;
    EXPECT_EQ(coapiScanAllSgFromBr("X10", &count), 0);
    EXPECT_EQ(count, 2);
    // The result is ordered by the name of the ECU, not by the family file, where KMB_E89 stands
    // first. STUMM is missing and does not count.
    EXPECT_EQ(Scan(), (std::vector<std::string>{"EWS_E89/", "KMB_E89/05"}));
    EXPECT_EQ(CEMGetErrorCount(), 0);  // STUMM left nothing behind
    EXPECT_NE(env_.ErrorLog().find(std::string(80, '=') + "(16)"), std::string::npos) << env_.ErrorLog();

    // Another failure ends the scan.
    Family("S KMB_E89 X10CABD KMBSGBD\nS DME_E89 X10CABD DMESGBD\n");
    // Only silence, code 2020, is passed over. DME_E89 answers but gives just a hardware number,
    // code 1000, and this ends the scan with a count of 0 even though KMB_E89 had been read.
    EXPECT_EQ(coapiScanAllSgFromBr("X10", &count), 1000);
    EXPECT_EQ(LastEntry(), "COAPI coapiScanAllSgFromBr DME_E89");
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(coapiScanAllSgFromBr("X10000", &count), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
}

// Unlike the scan of the family file, this one treats a silent ECU as a failure. The ECUs read
// before it stay in the list and can still be fetched.
TEST_F(CoapiIdentTest, ScanOfAZcsKeyStopsAtASilentEcu) {
    ASSERT_TRUE(FiveEcuSget());
    const cdhtest::KeyParts key = cdhtest::VehicleKey();
    int count = -1;
    EXPECT_EQ(coapiScanAllSgFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str(), &count), 2020);
    EXPECT_EQ(LastEntry(), "COAPI coapiScanAllSgFromZcs EWS_E89");
    EXPECT_EQ(LastReport(), std::make_pair(2020, 4));
    EXPECT_EQ(Scan(), (std::vector<std::string>{"KMB_E89/05", "KM_E89/02", "LM_E89/10"}));
    // The last character is 1 where the key has 0, so the check fails before any ECU is addressed.
    // The list of the scan before is emptied all the same.
    EXPECT_EQ(coapiScanAllSgFromZcs("5A3000011", key.sa.c_str(), key.vn.c_str(), &count), 1080);
    EXPECT_EQ(LastReport(), std::make_pair(1080, 1));
    EXPECT_EQ(Scan(), std::vector<std::string>{});
}

TEST_F(CoapiIdentTest, VmVariantPreparesItsProgramAndSaysThatNoValueComesBack) {
    std::string ini = testutil::ReadFile(env_ / "cfgdat/coapi.ini");
    // Replaces the 15 characters of the section line, 13 for the bracketed name and 2 for the line
    // end, by the same line with one more key below it. The rest of the file is kept.
    ini.replace(ini.find("[Pfadangaben]\r\n"), 15, "[Pfadangaben]\r\nQXX_PFAD_TAB=..\\tab\r\n");
    testutil::WriteFile(env_ / "cfgdat/coapi.ini", ini);
    // The length 11 must be given: V, M, the zero byte, the byte 1 and the seven letters. Built
    // from the text alone the string would end at the zero byte after two characters.
    testutil::WriteFile(env_ / "tab/IX10KMB_E89.000", std::string("VM\0\x01program", 11));
    SetKey();
    std::string v[4] = {"x", "x", "x", "x"};
    // Answers 1000 even when all preparations succeed, since no identification comes back. The
    // proof that it got that far is step 6 and the copied program file, compared byte by byte
    // below.
    EXPECT_EQ(coapiReadCodierIndexFromSgVm("X10", "KMB_E89", &v[0], &v[1], &v[2], &v[3]), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 6));
    EXPECT_EQ(LastEntry(),
              "COAPI coapiReadCodierIndexFromSgVm KMB_E89 (KMBVM): VM identification read not available");
    EXPECT_EQ(v[0] + v[1] + v[2] + v[3], "");
    EXPECT_EQ(testutil::ReadFile(car_.bin() + "/ITMP.VM"), std::string("VM\0\x01program", 11));

    // A cooperating process keeps its own copy.
    coapiSetProcessId(7);
    EXPECT_EQ(coapiReadCodierIndexFromSgVm("X10", "KMB_E89", &v[0], &v[1], &v[2], &v[3]), 1000);
    EXPECT_TRUE(std::filesystem::exists(car_.bin() + "/ITMP7.VM"));

    // The remaining refusals in order of their steps: an ECU without a VM entry at 3, a program
    // file that is gone at 4 and an empty name at 1.
    EXPECT_EQ(coapiReadCodierIndexFromSgVm("X10", "XY_E89", &v[0], &v[1], &v[2], &v[3]), 1000);
    EXPECT_EQ(LastEntry(), "COAPI coapiReadCodierIndexFromSgVm CDHGetVmZcsProgName");
    EXPECT_EQ(LastReport(), std::make_pair(1000, 3));
    std::filesystem::remove(env_ / "tab/IX10KMB_E89.000");
    EXPECT_EQ(coapiReadCodierIndexFromSgVm("X10", "KMB_E89", &v[0], &v[1], &v[2], &v[3]), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
    EXPECT_NE(LastEntry().find("IX10KMB_E89.000"), std::string::npos) << LastEntry();
    EXPECT_EQ(coapiReadCodierIndexFromSgVm("X10", "", &v[0], &v[1], &v[2], &v[3]), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
}

TEST_F(CoapiIdentTest, VinFromTheEcuOfTheVehiclesZcs) {
    // The family file's ZCS ECUs: EWS_E89 answers the all-"F" key and is
    // passed over; KMB_E89's key sets the switches, so KMB_E89 runs its SGET script.
    ASSERT_EQ(coapiSetAuftrag("X10_#0199$205"), 0);
    std::string fg_nr;
    EXPECT_EQ(coapiReadFgNr(&fg_nr, "X10", "KMB_E89"), 0);
    char check = 0;
    // The check character is computed over the two characters FP followed by the 17 of the number;
    // FP itself is not part of the result.
    ASSERT_EQ(coapiCalcM36CheckSum("FPWVLD0000000000089", &check), 0);
    EXPECT_EQ(fg_nr, std::string("WVLD0000000000089") + check);
    EXPECT_EQ(coapiGetFgNr(), fg_nr);
    EXPECT_FALSE(InErrorList(1000, "COAPI", "coapiReadFgNr", 9));
    const std::string log = car_.CallLog();
    // Compares positions in the log to prove the order: EWS_E89 is asked for its key before
    // KMB_E89, and the second question is needed because the first answer was blank.
    EXPECT_LT(log.find("\"EWSSGBD\", \"ZCS_LESEN\""), log.find("\"KMBSGBD\", \"ZCS_LESEN\""));
    EXPECT_NE(log.find("\"KMBSGBD\", \"FGNR_LESEN\""), std::string::npos);
    EXPECT_EQ(testutil::CountOf(log, "\"FA_READ\""), 0);  // a ZCS was found
    std::string order;
    ASSERT_EQ(coapiGetAuftrag(&order), 0);
    // The order set at the beginning is untouched, since with a key found nothing had to be read
    // from the order holder.
    EXPECT_EQ(order, "X10_#0199$205");
    EXPECT_EQ(coapiGetCILesenErfolgt(), 0);
}

TEST_F(CoapiIdentTest, VinWhenEveryZcsIsEmptyComesAfterTheOrder) {
    Family(
        "S EWS_E89 X10CABD EWSSGBD 1 0\nS STUMM X10CABD STUMM 1 0\nS DME_E89 X10CABD DMESGBD 0 1\n"
        "S KMB_E89 X10CABD KMBSGBD 0 0\n");
    // Sets an order that differs from the one in the vehicle, 0199 against 0399, so the text read
    // at the end shows which of the two is in force.
    ASSERT_EQ(coapiSetAuftrag("X10_#0199$205"), 0);
    std::string fg_nr;
    EXPECT_EQ(coapiReadFgNr(&fg_nr, "X10", "KMB_E89"), 0);
    // Compares 17 characters and leaves out the check character, which the test before this one
    // covers.
    EXPECT_EQ(fg_nr.substr(0, 17), "WVLD0000000000089");
    std::string order;
    ASSERT_EQ(coapiGetAuftrag(&order), 0);
    EXPECT_EQ(order, "X10_#0399$205");  // the order holder's
    EXPECT_FALSE(InErrorList(1000, "COAPI", "coapiReadFgNr", 9));
    EXPECT_NE(car_.CallLog().find("\"KMBSGBD\", \"FGNR_LESEN\""), std::string::npos);
}

TEST_F(CoapiIdentTest, VinOfAnEcuOutsideTheSgetListComesThroughTheFamilyFile) {
    std::string fg_nr;
    EXPECT_EQ(coapiReadFgNr(&fg_nr, "X10", "EWS_E89"), 0);
    char check = 0;
    // The ECU delivers the seven characters 1234567 alone. The ten of the prefix make them a
    // number of 17, and the check character is computed over that.
    const std::string long_form = std::string(kCoapiFgNrDummyPrefix) + "1234567";
    ASSERT_EQ(coapiCalcM36CheckSum(("FP" + long_form).c_str(), &check), 0);
    EXPECT_EQ(fg_nr, long_form + check);
    // Step 9 records that the ECU was not found in the SGET list and the family file was used in
    // its place. The call still answers 0, so the entry has to be a warning, which the loop below
    // confirms by its level.
    ASSERT_TRUE(InErrorList(1000, "COAPI", "coapiReadFgNr", 9, "EWS_E89"));
    int level = -1;
    for (int i = 0; i < CEMGetErrorCount(); ++i)
        if (CEMGetErrorEntry(i)->step == 9 && CEMGetErrorEntry(i)->function == "coapiReadFgNr")
            level = CEMGetErrorEntry(i)->level;
    EXPECT_EQ(level, CEM_WARNING);
    EXPECT_NE(car_.CallLog().find("\"EWSSGBD\", \"FGNR_LESEN\""), std::string::npos);
}

TEST_F(CoapiIdentTest, VinRefusals) {
    // Eight characters are neither the short form of seven nor the full number, so the ECU answers
    // well and the number itself is refused at step 14.
    car_.Describe("kurz.prg", "variant KURZ\njob FGNR_LESEN\n  text FGNR = 12345678\n");
    Family("S KURZ_E89 X10CABD KURZ\nS STUMM X10CABD STUMM\n");
    struct Case {
        const char* br;
        const char* sg;
        int code, step;
        const char* text;
    };
    const Case cases[] = {
        {"X10", "", 1000, 1, ""},
        {"X10000", "KURZ_E89", 1000, 2, "X10000"},
        {"X10", "NICHT", 1000, 10, "X10: NICHT"},
        {"X10", "STUMM", 2020, 12, "FGNR_LESEN: X10CABD"},
        {"X10", "KURZ_E89", 1085, 14, "12345678"},
    };
    for (const Case& c : cases) {
        // The output has to be emptied by each refusal, whichever step it comes from.
        std::string fg_nr = "x";
        EXPECT_EQ(coapiReadFgNr(&fg_nr, c.br, c.sg), c.code) << c.sg;
        EXPECT_EQ(LastReport(), std::make_pair(c.code, c.step)) << c.sg;
        EXPECT_EQ(LastEntry(), std::string("COAPI coapiReadFgNr ") + c.text);
        EXPECT_EQ(fg_nr, "");
    }
    // With the family file gone the very first lookup fails. The ECU is one that otherwise works,
    // so the error names the series and not the ECU.
    std::filesystem::remove(env_ / "data/x10sgfam.dat");
    std::string fg_nr;
    EXPECT_EQ(coapiReadFgNr(&fg_nr, "X10", "KMB_E89"), 1000);
    EXPECT_EQ(LastEntry(), "COAPI coapiReadFgNr X10");
    EXPECT_EQ(LastReport(), std::make_pair(1000, 3));
}

}  // namespace

// --- Function and parameter values and net coding data ------------------------------

namespace {

// A path of the tree as the coding library names it: Windows form, upper case.
std::string Upper(const std::string& path) {
    // Separators first, then letters. The conversion touches ASCII letters alone and does not
    // depend on the locale.
    std::string text = Win(path);
    for (char& c : text)
        c = platform::AsciiUpper(c);
    return text;
}

// A pair of the FSW/PSW list by identifiers.
using Pair = std::pair<int, int>;

// The list walked by identifiers from the start.
std::vector<Pair> BinaryList() {
    std::vector<Pair> list;
    int fsw = 0, psw = 0;
    // The list ends with both values 0. One of them may be 0 within the list, as in {11, 0} for a
    // value without PSW or {0, 5} for FSW 0, so the loop must not stop at a single zero.
    for (int first = 1; coapiGetFswPswBinary(first, &fsw, &psw) == 0 && (fsw != 0 || psw != 0); first = 0)
        list.emplace_back(fsw, psw);
    return list;
}

// The list walked by keywords with a text getter until it ends or fails.
using TextGetter = int (*)(int, std::string*, std::string*);
std::vector<std::string> TextList(TextGetter get, int* result) {
    std::vector<std::string> list;
    std::string fsw, psw;
    // The result of the last call is handed out through the pointer. 0 means that the walk reached
    // the end, another code that it stopped at a pair whose keyword could not be given.
    for (int first = 1; (*result = get(first, &fsw, &psw)) == 0 && !fsw.empty(); first = 0)
        list.push_back(fsw + "=" + psw);
    return list;
}

// The code, step and first text of the last error-list entry.
std::tuple<int, int, std::string> LastError() {
    const int n = CEMGetErrorCount();
    // An empty list answers zeros and an empty text, so a comparison fails with readable values
    // instead of reaching for an entry at index -1.
    if (n == 0) return {0, 0, ""};
    const CEMError* e = CEMGetErrorEntry(n - 1);
    return {e->code, e->step, e->text[0]};
}

// The golden net-data list of ND_E89 with LICHT "ein" and SPIEGEL "ein":
// 20 whole words from 0x100 (unit address 0x80) in lines of 8, 8 and 4, and
// the masked word at 0x128.
const char kNdNettoList[] =
    "B 00000080,0008,0102,0304,0506,0708,090A,0B0C,0D0E,0F10\r\n"
    "B 00000088,0008,1112,1314,1516,1718,191A,1B1C,1D1E,1F20\r\n"
    "B 00000090,0004,2122,2324,2526,2728\r\n"
    "M 00000094,0001,1234,0234\r\n";

// The fixture series made current over a simulated vehicle whose ECU ND_E89
// (NDSGBD) is coded by X10CABD from the CBD NDS.C20, with the vehicle's ASW
// bits set from its key. The test runs in the vehicle's bin folder.
class CoapiFswPswTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Has to be the first step: it lays out the series in the tree and the vehicle, and
        // everything below adds to those files or reads them.
        ASSERT_TRUE(cdhtest::InstallSeries(env_, car_));
        std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
        // Adds one record behind the fixture's own and compiles the whole again, because the
        // library reads the compiled file and not the text.
        sget += "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDS\" \"C20\" \"X10CABD\" \"NDSGBD\" \"DME_ND\"\n";
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget));
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ASSERT_EQ(coapiGetAswFromZcs(key.gm.c_str(), key.sa.c_str(), key.vn.c_str()), 0);
        // Drops whatever the preparation reported, so that a test finds its own entries and
        // nothing else.
        CEMResetErrorList(0);
    }
    void TearDown() override { coapiEnd(); }
    // Here the name is completed with work/, unlike in the fixture of the start tests, where it
    // counts from the root.
    std::string Work(const std::string& name) const { return testutil::ReadFile(env_ / ("work/" + name)); }
    void WriteWork(const std::string& name, const std::string& text) const {
        testutil::WriteFile(env_ / ("work/" + name), text);
    }
    bool WorkExists(const std::string& name) const {
        return std::filesystem::exists(env_ / ("work/" + name));
    }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(CoapiFswPswTest, TheCvtGivesTheTracedListThatTheGettersWalk) {
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_FSWPSW, 1, ""), 0);
    ASSERT_EQ(coapiGetFswPswFromAsw("X10"), 0);
    // FGNR[1] (11) takes its value from the variable lists: walked, never traced.
    EXPECT_EQ(Work("FSW_PSW.TRC"), "LICHT\r\n\tein\r\nSPRACHE\r\n\tdeutsch\r\n");
    // FGNR[1] has a place in the list without a PSW, so its text is empty and its identifier 0.
    // The trace leaves it out.
    int result = -1;
    EXPECT_EQ(TextList(coapiGetFswPswAscii, &result),
              (std::vector<std::string>{"LICHT=ein", "SPRACHE=deutsch", "FGNR[1]="}));
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}, {8, 6}, {11, 0}}));
    // One cursor for the three getters; past the end the outputs stay empty.
    std::string fsw = "x", psw = "y";
    int id = 0, value = 0;
    // One cursor is used four times in a row: the pair of LICHT by identifier, SPRACHE through the
    // second getter, FGNR[1] through the third, and the last call finds the end and empties both
    // texts.
    ASSERT_EQ(coapiGetFswPswBinary(1, &id, &value), 0);
    ASSERT_EQ(coapiGetFswSinglePswAscii(0, &fsw, &psw), 0);
    EXPECT_EQ(fsw + "=" + psw, "SPRACHE=deutsch");
    ASSERT_EQ(coapiGetFswPswAscii(0, &fsw, &psw), 0);
    ASSERT_EQ(coapiGetFswPswAscii(0, &fsw, &psw), 0);
    EXPECT_EQ(fsw + psw, "");
    // PSW 0 removes an FSW.
    ASSERT_EQ(coapiSetFswPswBinary(0, 7, 0), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{8, 6}, {11, 0}}));
    // Widened, the second blocks hold: SPRACHE gets PSW 2, which has no keyword;
    // the trace keeps the lines written before it failed.
    EXPECT_EQ(coapiFswPswModifiedByAsw("X10"), 1142);
    EXPECT_EQ(LastError(), std::make_tuple(1142, 6, Upper(env_ / "WORK/FSW_PSW.TRC")));
    // The FSW line of SPRACHE is written before its PSW is looked up. The failed lookup leaves
    // that line standing without a value below it.
    EXPECT_EQ(Work("FSW_PSW.TRC"), "LICHT\r\n\taus\r\nSPRACHE\r\n");
    EXPECT_EQ(coapiGetFswPswFromAsw("X1000"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 1, std::string("X1000")));
    // With the trace off the file is left alone.
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_FSWPSW, 0, ""), 0);
    std::filesystem::remove(env_ / "work/FSW_PSW.TRC");
    // An empty series is accepted and means the current one, whereas X1000 above is refused for
    // its five characters.
    ASSERT_EQ(coapiGetFswPswFromAsw(""), 0);
    EXPECT_FALSE(WorkExists("FSW_PSW.TRC"));
}

TEST_F(CoapiFswPswTest, AnFswWithSeveralPswsFromTheCbd) {
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_FSWPSW, 1, ""), 0);
    // Takes from the CBD all PSWs that it knows for each FSW, not the ones the vehicle needs.
    // LICHT has two, SPIEGEL three, one of them the placeholder xxxxx.
    ASSERT_EQ(coapiGetFswMultiplePswFromCbd("NDS.C20", 0), 0);
    EXPECT_EQ(Work("FSW_PSW.TRC"), "LICHT\r\n\tein\r\n\taus\r\nSPIEGEL\r\n\tein\r\n\taus\r\n\txxxxx\r\n");
    ASSERT_EQ(coapiSetFswPswBinary(0, 7, 5), 0);  // LICHT keeps one PSW
    // An FSW with several PSWs carries 0xFFFE, that is 65534, in place of an identifier. The plain
    // getter finds no keyword for it and stays there with 1142; the getter for single PSWs passes
    // over it and reaches the end with 0.
    int result = -1;
    EXPECT_EQ(TextList(coapiGetFswPswAscii, &result), std::vector<std::string>{"LICHT=ein"});
    EXPECT_EQ(result, 1142);
    EXPECT_EQ(LastError(), std::make_tuple(1142, 3, std::string("65534")));
    std::string fsw = "x", psw = "y";
    EXPECT_EQ(coapiGetFswPswAscii(0, &fsw, &psw), 1142);  // it stays there
    EXPECT_EQ(fsw + psw, "");
    EXPECT_EQ(TextList(coapiGetFswSinglePswAscii, &result), std::vector<std::string>{"LICHT=ein"});
    EXPECT_EQ(result, 0);
    // The walk by identifiers shows the marker itself, so a caller can recognise an FSW with
    // several PSWs and fetch them elsewhere.
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}, {16, 0xFFFE}}));

    // The single trace fails behind the FSW's line; the multiple one writes all.
    EXPECT_EQ(coapiTraceFswPsw("ONE.TRC", 1), 1142);
    EXPECT_EQ(LastError(), std::make_tuple(1142, 6, Upper(env_ / "WORK/ONE.TRC")));
    EXPECT_EQ(Work("ONE.TRC"), "LICHT\r\n\tein\r\nSPIEGEL\r\n");
    ASSERT_EQ(coapiTraceFswMultiplePsw("ALL.TRC", 1), 0);
    const std::string all = "LICHT\r\n\tein\r\nSPIEGEL\r\n\tein\r\n\taus\r\n\txxxxx\r\n";
    EXPECT_EQ(Work("ALL.TRC"), all);
    // The second argument 0 appends, so the file now holds the same block twice.
    ASSERT_EQ(coapiTraceFswMultiplePsw("ALL.TRC", 0), 0);  // appended
    EXPECT_EQ(Work("ALL.TRC"), all + all);
    EXPECT_EQ(coapiTraceFswMultiplePsw("NEW.TRC", 0), 1021);  // appending needs the file
    EXPECT_EQ(LastError(), std::make_tuple(1021, 3, Upper(env_ / "WORK/NEW.TRC")));
    // Placeholder PSWs are traced as unknown.
    ASSERT_EQ(coapiTraceFswMultiplePswWithUnknown("UNK.TRC", 1), 0);
    EXPECT_EQ(Work("UNK.TRC"), "LICHT\r\n\tein\r\nSPIEGEL\r\n\tein\r\n\taus\r\n\tunknown\r\n");
    EXPECT_EQ(coapiTraceFswMultiplePswWithUnknown("", 1), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 1, std::string("")));
    // The conversion keeps the first PSW.
    ASSERT_EQ(coapiConvertFswMultiplePswToFswPsw(), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}, {16, 5}}));
    // firstEntry of a setter clears the slots and the multi-value pairs.
    ASSERT_EQ(coapiGetFswMultiplePswFromCbd("NDS.C20", 0), 0);
    ASSERT_EQ(coapiSetFswPswAscii(1, "SPIEGEL", "aus"), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{16, 3}}));
    // The extra PSWs are kept apart from the list. If they stayed behind after the list was
    // cleared, SPIEGEL could later appear with values of the CBD read before.
    EXPECT_EQ(SwMultiArrayCount(), 0);
    EXPECT_EQ(coapiGetFswMultiplePswFromCbd("", 0), 1000);
    EXPECT_EQ(coapiGetFswMultiplePswFromCbd("NONE.C01", 0), 1043);
    EXPECT_EQ(LastError(), std::make_tuple(1043, 2, std::string("NONE.C01")));
}

TEST_F(CoapiFswPswTest, SettersCheckTheirKeywordsAndIdentifiers) {
    struct Case {
        const char *fsw, *psw;
        int result, step;
    };
    const Case cases[] = {
        {"", "ein", 1000, 1},         {"LICHT", "", 1000, 2},  {"licht", "ein", 1141, 3},
        {"LICHT", "EIN", 1142, 4},    {"NIX", "ein", 1141, 3}, {"LICHT", "nix", 1142, 4},
        {"LICHT  x", " ein x", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fsw) + "/" + c.psw);
        // One pair is put in first, so the size at the end tells the outcome: 2 after a success, 1
        // after a refusal that must not change the list.
        ASSERT_EQ(coapiSetFswPswBinary(1, 8, 6), 0);
        CEMResetErrorList(0);
        EXPECT_EQ(coapiSetFswPswAscii(0, c.fsw, c.psw), c.result);
        if (c.result != 0) {
            EXPECT_EQ(std::get<1>(LastError()), c.step);
        }
        EXPECT_EQ(BinaryList().size(), c.result == 0 ? 2u : 1u);
    }
    // firstEntry clears the list before any check.
    EXPECT_EQ(coapiSetFswPswAscii(1, "", "ein"), 1000);
    EXPECT_EQ(BinaryList(), std::vector<Pair>{});
    EXPECT_EQ(coapiSetFswPswBinary(0, 9, 5), 1141);  // KODE is not in the coding API's table
    EXPECT_EQ(LastError(), std::make_tuple(1141, 1, std::string("9")));
    EXPECT_EQ(coapiSetFswPswBinary(0, 7, 2), 1142);
    EXPECT_EQ(LastError(), std::make_tuple(1142, 2, std::string("2")));
    // A negative identifier is refused as such. Converted to 16 bits without a check it would turn
    // into the large value 65535.
    EXPECT_EQ(coapiSetFswPswBinary(0, -1, 5), 1141);
    EXPECT_EQ(BinaryList(), std::vector<Pair>{});
}

TEST_F(CoapiFswPswTest, TheListIsReadFromAListFile) {
    // SPRACHE has two PSW lines here and so becomes an FSW with several values, shown by the
    // marker 0xFFFE. LICHT has one and keeps its plain identifier.
    WriteWork("LISTE.TXT", "LICHT\r\n\taus\r\nSPRACHE\r\n\tdeutsch\r\n\tein\r\n");
    ASSERT_EQ(coapiReadFswMultiplePsw("LISTE.TXT"), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 3}, {8, 0xFFFE}}));
    // The same list with bare line feeds and one PSW each, read by the function for single values.
    // Both line ends are accepted.
    WriteWork("LISTE.TXT", "LICHT\n\taus\nSPRACHE\n\tdeutsch\n");
    ASSERT_EQ(coapiReadFswPsw("LISTE.TXT"), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 3}, {8, 6}}));
    EXPECT_EQ(coapiReadFswPsw(""), 1000);
    EXPECT_EQ(coapiReadFswPsw("FEHLT.TXT"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 3, Upper(env_ / "WORK/FEHLT.TXT")));
}

TEST_F(CoapiFswPswTest, TheManualChangeFile) {
    // Pushes the second word to position 79 of an FSW line, behind the five letters of LICHT. If
    // the tail were read as a line of its own, SPRACHE would become the FSW being changed, and the
    // list would not end as {7, 3}.
    const std::string blanks(74, ' ');
    struct Case {
        const char* what;
        std::string text;
        int result, step;
        std::vector<Pair> list;
    };
    const Case cases[] = {
        {"two PSW lines: the second decides", "SPRACHE\n\taus\n\tdeutsch\n", 0, 0, {{7, 5}, {8, 6}}},
        {"an FSW line without PSW lines changes nothing", "SPRACHE\nLICHT\n\taus\n", 0, 0, {{7, 3}}},
        {"comment and empty lines inside a block", "LICHT\r\n; c\r\n\r\n/ x\r\n\taus\r\n", 0, 0, {{7, 3}}},
        {"a line of blanks inside a block", "LICHT\n   \n\taus\n", 1142, 4, {{7, 5}}},
        {"a PSW line before the first FSW line", "\taus\nSPRACHE\n  deutsch\n", 0, 0, {{7, 5}, {8, 6}}},
        {"a long FSW line keeps its head only", "LICHT" + blanks + "SPRACHE\n\taus\n", 0, 0, {{7, 3}}},
        {"a long PSW line keeps its head only", "LICHT\n\taus" + blanks + "deutsch\n", 0, 0, {{7, 3}}},
        {"an unknown FSW", "LICHT\n\taus\nNIX\n\tein\n", 1141, 3, {{7, 3}}},
        {"an unknown PSW", "LICHT\n\tnix\n", 1142, 4, {{7, 5}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from LICHT with PSW 5, "ein". A change made before the failing line
        // remains: with the unknown FSW in third place LICHT has already gone to 3, with the
        // unknown PSW it is still 5.
        ASSERT_EQ(coapiSetFswPswBinary(1, 7, 5), 0);
        WriteWork("FSW_PSW.MAN", c.text);
        EXPECT_EQ(coapiChangeFswPsw(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(std::get<1>(LastError()), c.step);
        }
        EXPECT_EQ(BinaryList(), c.list);
    }
    std::filesystem::remove(env_ / "work/FSW_PSW.MAN");
    EXPECT_EQ(coapiChangeFswPsw(), 1020);
    EXPECT_EQ(LastError(), std::make_tuple(1020, 2, Upper(env_ / "WORK/FSW_PSW.MAN")));
}

TEST_F(CoapiFswPswTest, TheFilterFileRemovesFsws) {
    // The filter file names the FSWs to be taken out, by keyword or by identifier according to the
    // setting. Lines starting with a semicolon or a stroke are comments. The first bad line ends
    // the filtering: NIX in front of LICHT leaves LICHT in the list.
    struct Case {
        const char* what;
        const char* setting;
        const char* file;  // null: no file
        const char* text;
        int result, step;
        std::vector<Pair> list;
    };
    const Case cases[] = {
        {"NONE", "NONE", "FSWASC.FIL", "LICHT\n", 0, 0, {{0, 5}, {7, 5}, {8, 6}}},
        {"the setting is compared exactly",
         "ascii",
         "FSWASC.FIL",
         "LICHT\n",
         1000,
         1,
         {{0, 5}, {7, 5}, {8, 6}}},
        {"no filter file", "ASCII", nullptr, "", 0, 0, {{0, 5}, {7, 5}, {8, 6}}},
        {"keywords, upper-cased",
         "ASCII",
         "FSWASC.FIL",
         "licht x\n; SPRACHE\n SPRACHE\n",
         0,
         0,
         {{0, 5}, {8, 6}}},
        {"an unknown keyword", "ASCII", "FSWASC.FIL", "NIX\nLICHT\n", 1141, 3, {{0, 5}, {7, 5}, {8, 6}}},
        {"identifiers", "BINARY", "FSWBIN.FIL", "8\r\n/ 7\r\n", 0, 0, {{0, 5}, {7, 5}}},
        {"a word that is no identifier",
         "BINARY",
         "FSWBIN.FIL",
         "SPRACHE\n7\n",
         1141,
         3,
         {{0, 5}, {7, 5}, {8, 6}}},
        {"an identifier out of range", "BINARY", "FSWBIN.FIL", "11700\n", 1141, 3, {{0, 5}, {7, 5}, {8, 6}}},
        {"a long line keeps its head only",
         "BINARY",
         "FSWBIN.FIL",
         "7                                                                              8\n",
         0,
         0,
         {{0, 5}, {8, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(coapiSetFswPswBinary(1, 7, 5), 0);
        ASSERT_EQ(coapiSetFswPswBinary(0, 8, 6), 0);
        ASSERT_EQ(PutFktParaSwToArray(0, 5), 0);  // FSW 0 (no keyword) stands in the list too
        // Both possible files are deleted, so a case sees just the file it writes itself, and the
        // case without one really has none.
        std::filesystem::remove(env_ / "work/FSWASC.FIL");
        std::filesystem::remove(env_ / "work/FSWBIN.FIL");
        if (c.file) WriteWork(c.file, c.text);
        // Set in the state directly, since the value normally comes from coapi.ini. That also
        // allows the lower-case "ascii", which is refused because the comparison is exact.
        coapiState().fsw_filter = c.setting;
        EXPECT_EQ(coapiFilterFswPsw(), c.result);
        if (c.result != 0) {
            EXPECT_EQ(std::get<1>(LastError()), c.step);
        }
        EXPECT_EQ(BinaryList(), c.list);
    }
}

TEST_F(CoapiFswPswTest, TheCbdsTheListTouches) {
    ASSERT_EQ(coapiSetFswPswAscii(1, "SPIEGEL", "ein"), 0);
    ASSERT_EQ(coapiSetFswPswAscii(0, "SPRACHE", "deutsch"), 0);
    int count = -1;
    // Without any CBD given beforehand there is nothing to search, which is reported at step 1 and
    // with an empty text.
    EXPECT_EQ(coapiReadSgProFsw(&count), 1043);
    EXPECT_EQ(LastError(), std::make_tuple(1043, 1, std::string("")));
    ASSERT_EQ(coapiSetSgProFsw(1, "lm_e89.c10"), 0);
    ASSERT_EQ(coapiSetSgProFsw(0, "NDS.C20"), 0);
    ASSERT_EQ(coapiSetSgProFsw(0, "KMB_E89.C05"), 0);
    // A CBD name needs its extension. The refused names are not entered, and the three accepted
    // before stay.
    EXPECT_EQ(coapiSetSgProFsw(0, "KM_E89"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 2, std::string("KM_E89")));
    EXPECT_EQ(coapiSetSgProFsw(0, ""), 1000);
    ASSERT_EQ(coapiReadSgProFsw(&count), 0);
    // Of the three CBDs two contain an FSW of the list; NDS.C20 is one of them because of SPIEGEL.
    // The one that shares none, given first, drops out.
    EXPECT_EQ(count, 2);
    std::vector<std::string> found;
    std::string cbd = "x";
    for (int first = 1; coapiGetSgProFsw(first, &cbd) == 0 && !cbd.empty(); first = 0)
        found.push_back(cbd);
    EXPECT_EQ(found, (std::vector<std::string>{"NDS.C20", "KMB_E89.C05"}));
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{8, 6}, {16, 5}}));  // the list is back
    ASSERT_EQ(coapiSetSgProFsw(1, "NONE.C01"), 0);
    EXPECT_EQ(coapiReadSgProFsw(&count), 1043);
    EXPECT_EQ(LastError(), std::make_tuple(1043, 3, std::string("NONE.C01")));
}

TEST_F(CoapiFswPswTest, KindOfCodingAndTheFunctionsNotAvailable) {
    std::string kind = "old";
    ASSERT_EQ(coapiGetKindOfCoding(&kind), 0);
    EXPECT_EQ(kind, "ZST");                              // no family file read
    ASSERT_EQ(coapiReadZcsSgFromBr("X10", nullptr), 0);  // its A line: "C"
    kind = "old";
    EXPECT_EQ(coapiGetKindOfCoding(&kind), 1000);
    // Step 1 with the kind itself as text: "C" is not among the kinds answered, and the output
    // keeps its old value, in contrast to functions that empty it.
    EXPECT_EQ(LastError(), std::make_tuple(1000, 1, std::string("C")));
    EXPECT_EQ(kind, "old");
    coapiState().coding_kind = "AT";
    ASSERT_EQ(coapiGetKindOfCoding(&kind), 0);
    EXPECT_EQ(kind, "AT");
    EXPECT_EQ(coapiGetFswPswListBySachnummer("", 1), 1000);
    EXPECT_EQ(coapiGetFswPswListBySachnummer("123", 0), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 2);
    // With valid arguments the answer is -1, with invalid ones 1000. The arguments are therefore
    // checked first although the function delivers nothing.
    EXPECT_EQ(coapiGetFswPswListBySachnummer("123", 1), -1);
    EXPECT_EQ(coapiGetPswSchnittmenge("X1000"), 1000);
    EXPECT_EQ(coapiGetPswSchnittmenge("X10"), -1);
}

TEST_F(CoapiFswPswTest, SaveAndRestoreOfTheList) {
    ASSERT_EQ(coapiSetFswPswAscii(1, "LICHT", "ein"), 0);
    ASSERT_EQ(coapiSetSystemData("WERK", "4711"), 0);
    // Saves the system data along with the list. Both are changed afterwards, and the restore has
    // to bring back LICHT as well as the old WERK.
    ASSERT_EQ(coapiSaveFswPswList(), 0);
    ASSERT_EQ(coapiSetFswPswAscii(1, "SPRACHE", "deutsch"), 0);
    ASSERT_EQ(coapiSetSystemData("WERK", "0001"), 0);
    ASSERT_EQ(coapiRestoreFswPswList(), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}}));
    std::string werk;
    ASSERT_EQ(coapiGetSystemData("WERK", &werk), 0);
    EXPECT_EQ(werk, "4711");
}

TEST_F(CoapiFswPswTest, NetDataFromTheCbdTracedAndReadBack) {
    // These two choices determine the net data completely: LICHT fills the whole words and SPIEGEL
    // the masked one, and together they give the golden list.
    ASSERT_EQ(coapiSetFswPswAscii(1, "LICHT", "ein"), 0);
    ASSERT_EQ(coapiSetFswPswAscii(0, "SPIEGEL", "ein"), 0);
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 1, ""), 0);
    ASSERT_EQ(coapiGetNettoDataFromCbd("NDS.C20"), 0);
    EXPECT_EQ(Work("NETTODAT.TRC"), kNdNettoList);
    // The list reader leaves no data organisation: set, the trace is the same.
    ASSERT_EQ(coapiReadNettoData("NETTODAT.TRC", "WORKING_DIR"), 0);
    // Values alone are not enough to write a trace, because the addresses in the file are counted
    // in units of the data organisation. The missing organisation is found first, so no file is
    // created.
    EXPECT_EQ(coapiTraceNettoData("AGAIN.TRC", 1), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 1);
    EXPECT_FALSE(WorkExists("AGAIN.TRC"));
    int err = 0;
    CDHSetDataOrg(2, 1, 0, &err);
    // With the organisation set, data read from the file and written again must give the same
    // bytes, so reading and writing are inverse to each other.
    ASSERT_EQ(coapiTraceNettoData("AGAIN.TRC", 1), 0);
    EXPECT_EQ(Work("AGAIN.TRC"), kNdNettoList);
    ASSERT_EQ(coapiTraceNettoData("AGAIN.TRC", 0), 0);
    EXPECT_EQ(Work("AGAIN.TRC"), std::string(kNdNettoList) + kNdNettoList);
    // The FSW/PSW list derived from the list file through the CBD.
    ASSERT_EQ(coapiSetFswPswAscii(1, "LICHT", "aus"), 0);
    // LICHT was set to "aus" just before. That it comes out as 5, "ein", shows that the list was
    // derived from the stored net data and not left over.
    ASSERT_EQ(coapiGetFswPswFromNettoData("NDS.C20", ""), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}, {16, 5}}));
    EXPECT_EQ(coapiGetFswPswFromNettoData("NDS.C20", "FEHLT.TRC"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 4, std::string("FEHLT.TRC")));
    EXPECT_EQ(coapiGetFswPswFromNettoData("", ""), 1000);
    EXPECT_EQ(coapiReadNettoData("", "WORKING_DIR"), 1000);
    EXPECT_EQ(coapiReadNettoData("NETTODAT.TRC", ""), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 2);
    EXPECT_EQ(coapiReadNettoData("FEHLT.TRC", "WORKING_DIR"), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 3);
    // An empty table fails the trace before any file is touched.
    CDHResetNettoData();
    CDHSetDataOrg(2, 1, 0, &err);
    EXPECT_EQ(coapiTraceNettoData("EMPTY.TRC", 1), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 2);
    // The file must not exist at all: an empty trace could be mistaken for an ECU without data.
    EXPECT_FALSE(WorkExists("EMPTY.TRC"));
    // Cleared, the table has no data organisation either: still empty net data.
    ASSERT_EQ(coapiDeleteNettoData(), 0);
    EXPECT_EQ(coapiTraceNettoData("EMPTY.TRC", 1), 1000);
    EXPECT_EQ(std::get<1>(LastError()), 2);
    EXPECT_FALSE(WorkExists("EMPTY.TRC"));
    EXPECT_EQ(coapiGetNettoDataFromCbd(""), 1000);
    EXPECT_EQ(coapiGetNettoDataFromCbd("NONE.C01"), 1043);
}

TEST_F(CoapiFswPswTest, TheEcuIsReadThroughItsCodingScript) {
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 1, ""), 0);
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_FSWPSW, 1, ""), 0);
    // The log so far holds the preparation, and the count of read jobs below must not include it.
    car_.ClearCallLog();
    // Takes the whole path in one call: net data read from the ECU and traced, then compared with
    // the CBD to find the FSWs and PSWs, which are traced in turn.
    ASSERT_EQ(coapiReadSgGetFswPsw("NDS.C20", "X10"), 0);
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 5}, {16, 5}}));
    EXPECT_EQ(Work("NETTODAT.TRC"), kNdNettoList);
    EXPECT_EQ(Work("FSW_PSW.TRC"), "LICHT\r\n\tein\r\nSPIEGEL\r\n\tein\r\n");
    // Three blocks of words and the masked word, each a read job.
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "CODIERDATEN_LESEN"), 4u);

    // Another memory: LICHT "aus" (all 00), SPIEGEL "aus" (00 04 under the mask).
    car_.ReplaceEcu("ndsgbd.prg", "variant NDSGBD\nmemory 0x100 " + std::string(40 * 3, '0') +
                                      "\nmemory 0x128 00 0C\njob CODIERDATEN_LESEN\n  coding read DATEN\n");
    ASSERT_EQ(coapiReadSgGetFswPsw("NDS.C20", ""), 0);
    // The masked word holds 000C and its mask is 1234. Both together leave 0004, the value of
    // SPIEGEL "aus"; the bit 0008 lies outside the mask and must not disturb the match.
    EXPECT_EQ(BinaryList(), (std::vector<Pair>{{7, 3}, {16, 3}}));

    // A name without extension addresses nothing.
    car_.ClearCallLog();
    EXPECT_EQ(coapiReadSgGetFswPsw("NDS", "X10"), 1003);
    EXPECT_EQ(LastError(), std::make_tuple(1003, 2, std::string("NDS")));
    EXPECT_EQ(coapiReadSgGetFswPsw("", "X10"), 1003);
    // Names without an extension are refused before the vehicle is addressed, so the log is still
    // empty.
    EXPECT_EQ(car_.CallLog(), "");
    EXPECT_EQ(coapiReadSgGetFswPsw("NDS.C20", "X1000"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 3, std::string("X1000")));
    EXPECT_EQ(coapiReadNettoDataFromSg("NDS", "X10"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 3, std::string("NDS")));
    EXPECT_EQ(coapiReadNettoDataFromSg("XYZ.C20", "X10"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 4, std::string("XYZ.C20")));

    // An ECU that does not answer: the script's code, recorded at step 9.
    car_.ReplaceEcu("ndsgbd.prg", "variant NDSGBD\njob CODIERDATEN_LESEN\n  noanswer\n");
    EXPECT_EQ(coapiReadNettoDataFromSg("NDS.C20", "X10"), 2020);
    EXPECT_EQ(LastError(), std::make_tuple(2020, 9, std::string("X10CABD")));
    // Seen from the combined call the silence is reported as 1000 at step 4 with the CBD, while
    // the call that reads alone passes on the script's 2020.
    EXPECT_EQ(coapiReadSgGetFswPsw("NDS.C20", "X10"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 4, std::string("NDS.C20")));
}

}  // namespace

// --- ECU coding, ZCS change and comparison files ---------------------------------

namespace {

// The net data of DME_NK (CBD NDK.C21) with LICHT "ein":
// two whole words from 0x300 and the masked word at 0x304.
const char kNdkNettoList[] =
    "B 00000180,0002,1122,3344\r\n"
    "M 00000182,0001,F000,3000\r\n";

// The SGET entries the tests put in front of the fixture's, so that each is
// the ECU of its ECU line: DME_NK (coded through X10CABD from NDK.C21), KM_E90
// and EWS_E90 (the ZUT file converts the key for them; KM_E89 stands behind
// KM_E90), each fitted under ASW 100.
const char kCodingSget[] =
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDK\" \"C21\" \"X10CABD\" \"NDKSGBD\" \"DME_NK\"\n"
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"KMN\" \"C01\" \"X10CABD\" \"KM90SGBD\" \"KM_E90\"\n"
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"EWN\" \"C04\" \"X10CABD\" \"EWS90SGBD\" \"EWS_E90\"\n";

// The fixture vehicle with the ECUs of kCodingSget; the net-data trace goes
// to SOLL.TRC. The test runs in the vehicle's bin folder.
class CoapiCodingTest : public coapitest::VehicleTest {
  protected:
    void SetUp() override {
        VehicleTest::SetUp();
        // A fatal failure in the base set-up returns from that function but not from this one, so
        // it has to be asked for explicitly.
        if (HasFatalFailure()) return;
        std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
        // Finds the line that names the file and goes to the start of the next one. The new
        // records are inserted there, ahead of the fixture's own, because the order decides which
        // entry is found first.
        const size_t head = sget.find('\n', sget.find("record DATEINAME")) + 1;
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget.insert(head, kCodingSget)));
        // Names the file for the required net data. Comparisons later read it under this name, so
        // a test that codes again has to redirect or switch off the trace first.
        ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 1, "SOLL.TRC"), 0);
    }
    // The vehicle's key made current with its ASWs, the FSW/PSW list derived
    // and the SGET list read.
    void SetKeyAndList() {
        // The order is fixed by what each step reads: the ASWs come from the key, the FSW/PSW list
        // is derived from the ASWs, and the SGET list is selected by them.
        ASSERT_EQ(coapiGetAswFromZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str()), 0);
        ASSERT_EQ(coapiGetFswPswFromAsw("X10"), 0);
        ASSERT_EQ(coapiReadSget("X10", nullptr), 0);
    }
    // DME_NK's description put back: its memory as at the start.
    void ResetNdk() const {
        car_.ReplaceEcu("ndksgbd.prg", testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndksgbd.prg"));
    }
    // DME_NK's coding memory from 0x300 to 0x305 (-1 for a byte never written).
    std::vector<int> NdkMemory() const {
        // Six bytes: the two whole words, the masked word and nothing behind it. An ECU that was
        // never coded shows -1 throughout, which differs from a written 0.
        std::vector<int> bytes;
        for (uint32_t a = 0x300; a < 0x306; ++a)
            bytes.push_back(car_.MemoryByte("NDKSGBD", a));
        return bytes;
    }
    // The net data read back from DME_NK into the trace file, compared with
    // SOLL.TRC into NETTODAT.DIF: its content.
    std::string ReadBackAndCompare(const char* trace) {
        // Redirects the trace to the file for the data read back, so the required data in SOLL.TRC
        // stay intact. The setting remains after the call. EXPECT is used throughout because the
        // ASSERT forms need a function without a return value.
        EXPECT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 1, trace), 0);
        EXPECT_EQ(coapiReadNettoDataFromSg("NDK.C21", "X10"), 0);
        EXPECT_EQ(Work(trace), kNdkNettoList);
        EXPECT_EQ(coapiCompareNettoData("SOLL.TRC", trace, ""), 0);
        return Work("NETTODAT.DIF");
    }
    std::string Work(const std::string& name) const { return testutil::ReadFile(env_ / ("work/" + name)); }
    void WriteWork(const std::string& name, const std::string& text) const {
        testutil::WriteFile(env_ / ("work/" + name), text);
    }
    // The three header lines of a difference file of two work files.
    std::string Header(const std::string& first, const std::string& second, size_t column = 40) const {
        // The second path stands on its own line behind as many blanks as the left column is wide,
        // 40 for net data and 20 for ASWs. An empty third line ends the header, and files that
        // agree give nothing more.
        return Upper(env_ / ("WORK/" + first)) + "\r\n" + std::string(column, ' ') +
               Upper(env_ / ("WORK/" + second)) + "\r\n\r\n";
    }

    const cdhtest::KeyParts key_ = cdhtest::VehicleKey();
    // The memory of DME_NK after coding (before: 00 00 00 00 AB CD): LICHT
    // "ein", its masked part in the high nibble of 0x304, the low nibble kept.
    const std::vector<int> kNdkCoded{0x11, 0x22, 0x33, 0x44, 0x3B, 0xCD};
};

TEST_F(CoapiCodingTest, TheFswPswListIsCodedIntoTheEcuAndReadBackAlike) {
    ASSERT_EQ(coapiSetZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(), 0), 0);
    // Prepares the ASWs, the list and the SGET entry that the coding call relies on; it takes
    // nothing but the name of the ECU.
    SetKeyAndList();
    ASSERT_EQ(coapiGetNettoDataFromCbd("NDK.C21"), 0);
    EXPECT_EQ(Work("SOLL.TRC"), kNdkNettoList);
    EXPECT_EQ(NdkMemory(), std::vector<int>(6, -1));  // nothing written yet
    car_.ClearCallLog();
    ASSERT_EQ(coapiCodeSgByFswPswList("DME_NK"), 0);
    // The last word is merged and not overwritten: the mask F000 takes the 3 from the new value
    // 3000, and the other digits BCD come from the old ABCD, which gives 3B CD.
    EXPECT_EQ(NdkMemory(), kNdkCoded);
    // The two words in one block, the masked word in another.
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"NDKSGBD\", \"CODIERDATEN_SCHREIBEN\""), 2u);
    // A difference file that holds the header alone means that the ECU returns the data that were
    // required.
    EXPECT_EQ(ReadBackAndCompare("IST.TRC"), Header("SOLL.TRC", "IST.TRC"));
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(CoapiCodingTest, CodingFromTheZcsOrFromStoredNetDataEndsAlike) {
    SetKeyAndList();
    ASSERT_EQ(coapiGetNettoDataFromCbd("NDK.C21"), 0);
    // Switched off so that the coding below does not write SOLL.TRC again; the file must keep the
    // data derived from the CBD.
    ASSERT_EQ(coapiSetTrace(COAPI_TRACE_NETTO, 0, ""), 0);
    ASSERT_EQ(coapiSetFswPswAscii(1, "LICHT", "aus"), 0);  // the ZCS derives the list anew
    ASSERT_EQ(coapiCodeSgByZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(), "DME_NK"), 0);
    EXPECT_EQ(NdkMemory(), kNdkCoded);
    EXPECT_EQ(ReadBackAndCompare("IST.TRC"), Header("SOLL.TRC", "IST.TRC"));

    // The net data read from the list file, written as they stand after the
    // ECU's data organisation is set.
    for (const char* how : {"by CBD", "direct"}) {
        SCOPED_TRACE(how);
        // Puts back the memory from before the coding. Otherwise the values of the round before
        // would satisfy the check without anything being written.
        ResetNdk();
        // Empties the table first, so the data written can have come from the file alone.
        ASSERT_EQ(coapiDeleteNettoData(), 0);
        ASSERT_EQ(coapiReadNettoData("SOLL.TRC", "WORKING_DIR"), 0);
        car_.ClearCallLog();
        if (std::string(how) == "direct")
            ASSERT_EQ(coapiCodeSgByNettoDataDirect("X10CABD", "NDKSGBD"), 0);
        else
            ASSERT_EQ(coapiCodeSgByNettoData("NDK.C21", "X10"), 0);
        // The file carries no data organisation, so the script has to ask the ECU for it, once per
        // coding.
        EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"NDKSGBD\", \"DATENORGANISATION\""), 1u);
        EXPECT_EQ(NdkMemory(), kNdkCoded) << car_.CallLog();
        EXPECT_EQ(ReadBackAndCompare("IST2.TRC"), Header("SOLL.TRC", "IST2.TRC"));
    }
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// With the verification mode ([Setup] VerificationMode) 1 or 3 the coding script traces
// each net-data block into Sgdata.trc and sends none: the coding answers 0,
// no coding job reaches the ECU and its memory stays as it was.
TEST_F(CoapiCodingTest, CodingInVerificationModeTracesTheBlocksAndSendsNone) {
    for (int mode : {1, 3}) {
        SCOPED_TRACE(mode);
        // Also needed between the two modes, so that the untouched memory below is that of this
        // round.
        ResetNdk();
        CDHSetVerificationMode(mode);
        CEMResetErrorList(0);
        car_.ClearCallLog();
        EXPECT_EQ(coapiCodeSgByZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(), "DME_NK"), 0);
        EXPECT_EQ(CEMGetErrorCount(), 0);
        EXPECT_EQ(car_.CallLog().find("CODIERDATEN_SCHREIBEN"), std::string::npos) << car_.CallLog();
        // -1 for each byte: nothing was ever written, not even the old values again.
        EXPECT_EQ(NdkMemory(), std::vector<int>(6, -1));
        // The two blocks' data bytes, one line each.
        EXPECT_EQ(testutil::CountOf(Work("SGDATA.TRC"), "\n"), 2u) << Work("SGDATA.TRC");
    }
}

TEST_F(CoapiCodingTest, ASilentOrDisabledEcuIsNotCoded) {
    SetKeyAndList();
    // A silent ECU: the net-data coding returns 2020 without an entry of its
    // own; the coding from the list adds step 5.
    car_.ReplaceEcu("ndksgbd.prg",
                    "variant NDKSGBD\njob DATENORGANISATION\n  noanswer\n"
                    "job CODIERDATEN_SCHREIBEN\n  noanswer\n");
    ASSERT_EQ(coapiReadNettoData("SOLL.TRC", "WORKING_DIR"), 1000);  // no list file yet
    CEMResetErrorList(0);
    EXPECT_EQ(coapiCodeSgByNettoData("NDK.C21", "X10"), 2020);
    EXPECT_EQ(LastEntry(), "COAPI2 coapiRunCabd NETTODATEN_CODIEREN");
    // The missing entry is deliberate: the function returns the silence as it is and leaves the
    // report of the script run as the last one.
    EXPECT_FALSE(cdhtest::InErrorList(2020, "COAPI", "coapiCodeSgByNettoData", 6));
    EXPECT_EQ(coapiCodeSgByNettoDataDirect("X10CABD", "NDKSGBD"), 2020);
    EXPECT_EQ(LastEntry(), "COAPI2 coapiRunCabd NETTODATEN_CODIEREN");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiCodeSgByFswPswList("DME_NK"), 2020);
    EXPECT_EQ(LastError(), std::make_tuple(2020, 5, std::string("SG_CODIEREN: X10CABD")));
    EXPECT_EQ(LastEntry(), "COAPI coapiCodeSgByFswPswList SG_CODIEREN: X10CABD");

    // LM_E89 is disabled by the SGVT file: no job reaches it.
    ASSERT_EQ(coapiGetAswFromSgvt(""), 0);
    CEMResetErrorList(0);
    car_.ClearCallLog();
    // The check for disabled ECUs comes before the script is started. The call log without a
    // single job and the missing memory file prove that nothing reached the ECU.
    EXPECT_EQ(coapiCodeSgByFswPswList("LM_E89"), 1170);
    EXPECT_TRUE(cdhtest::InErrorList(1170, "COAPI2", "coapiRunCabdZcsWithCheckOfDisabledSg", 1));
    EXPECT_EQ(LastError(), std::make_tuple(1170, 5, std::string("SG_CODIEREN: LMCABD")));
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "__apiJob"), 0u) << car_.CallLog();
    EXPECT_FALSE(std::filesystem::exists(car_.root() + "/state/lmsgbd.mem"));
    // Up the chain each level reports its own step.
    CEMResetErrorList(0);
    // Each level replaces the code of the one below by its own: 1170 from the list becomes 1000 at
    // step 4 for the ASWs and 1080 at step 5 for the key. The cause has to be looked up in the
    // earlier entries.
    EXPECT_EQ(coapiCodeSgByAswList("LM_E89", "X10"), 1000);
    EXPECT_EQ(LastError(), std::make_tuple(1000, 4, std::string("LM_E89")));
    EXPECT_EQ(coapiCodeSgByZcs(key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str(), "LM_E89"), 1080);
    EXPECT_EQ(LastError(), std::make_tuple(1080, 5, std::string("LM_E89")));
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"LMSGBD\", \"CODIERDATEN"), 0u);
}

TEST_F(CoapiCodingTest, CodingRefusals) {
    SetKeyAndList();
    struct Case {
        const char* what;
        int result, code, step;
        const char* text;
    };
    // The coding call stands as an argument in each line, so it has finished before the body reads
    // the last error. Code and result are kept apart because they are compared with different
    // things.
    auto check = [](const Case& c, int result) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(LastError(), std::make_tuple(c.code, c.step, std::string(c.text)));
    };
    check({"no ECU", 1000, 1000, 1, ""}, coapiCodeSgByFswPswList(""));
    check({"not in the SGET list", 1000, 1000, 3, "KM_ALT"}, coapiCodeSgByFswPswList("KM_ALT"));
    check({"ASW list without ECU", 1000, 1000, 1, ""}, coapiCodeSgByAswList("", "X10"));
    check({"ASW list, long series", 1000, 1000, 2, "X1000"}, coapiCodeSgByAswList("DME_NK", "X1000"));
    // ECU and key parts are all missing here. The answer 1000 at step 1 shows that the ECU is
    // checked first; with an ECU given, the next line gets as far as the key.
    check({"ZCS without ECU", 1000, 1000, 1, ""}, coapiCodeSgByZcs(key_.gm.c_str(), "", "", ""));
    check({"ZCS refused", 1080, 1080, 2, ""}, coapiCodeSgByZcs(key_.gm.c_str(), "", "", "DME_NK"));
    check({"no CBD", 1000, 1000, 1, ""}, coapiCodeSgByNettoData("", "X10"));
    check({"unknown CBD", 1000, 1000, 3, "XYZ.C21"}, coapiCodeSgByNettoData("XYZ.C21", "X10"));
    // KM_ALT's SGET entry names no script.
    check({"CBD without script", 1000, 1000, 4, "KMX.C01"}, coapiCodeSgByNettoData("KMX.C01", "X10"));
    check({"direct without description", 1000, 1000, 1, "X10CABD"},
          coapiCodeSgByNettoDataDirect("X10CABD", ""));
    // A description name that is no plain name reaches neither script nor runtime.
    check({"direct with a path", 1000, 1000, 2, "NETTODATEN_CODIEREN: X10CABD"},
          coapiCodeSgByNettoDataDirect("X10CABD", "SUB/NDKSGBD"));
    // The script's own refusal: a data organisation the handler does not know.
    car_.ReplaceEcu("ndksgbd.prg",
                    "variant NDKSGBD\njob DATENORGANISATION\n  int EINHEIT = 3\n"
                    "  int MSB = 1\n  int BLOCK = 0\n");
    check({"script refusal", 1000, 1000, 6, "NETTODATEN_CODIEREN: X10CABD"},
          coapiCodeSgByNettoData("NDK.C21", "X10"));
    // None of the refusals above got as far as writing, including the script's own, which came
    // after the ECU had been asked for its organisation.
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "CODIERDATEN_SCHREIBEN"), 0u);
}

TEST_F(CoapiCodingTest, TheZcsIsConvertedForTheIdentificationTheEcuReports) {
    SetKeyAndList();
    struct Change {
        int result, changed;
        std::string gm, sa, vn;
    };
    auto change = [this](const char* sg, bool vm = false) {
        // Each call works on fresh copies of the key, as the function writes into them. The -1
        // shows later whether the flag was set, also on failure.
        Change c{-1, -1, key_.gm, key_.sa, key_.vn};
        c.result = (vm ? coapiChangeZcsVm : coapiChangeZcs)(&c.gm, &c.sa, &c.vn, sg, &c.changed);
        return c;
    };
    // Hardware, software and version number: kind 2, SA value 2 from 5 to 9.
    Change c = change("KM_E90");
    EXPECT_EQ(c.result, 0);
    // The second digit of the SA part goes from 5 to 9, and the check character is computed again
    // for the new part. The GM and VN parts have to stay exactly as they were.
    EXPECT_EQ(c.changed, 1);
    EXPECT_EQ(c.gm + " " + c.sa + " " + c.vn,
              key_.gm + " " + cdhtest::WithCheck("C2", "3900000000000000") + " " + key_.vn);
    // The converted key also becomes the current one in the handler, here shown without check
    // characters.
    EXPECT_EQ(cdhtest::KeyText(), "5A300001 3900000000000000 0000000000");
    // Software number and coding index: kind 1, whose line keeps the key.
    c = change("EWS_E90");
    EXPECT_EQ(c.result, 0);
    EXPECT_EQ(c.changed, 0);
    EXPECT_EQ(c.gm + " " + c.sa + " " + c.vn, key_.gm + " " + key_.sa + " " + key_.vn);
    // Unchanged buffers stay as given, even in lower case.
    std::string gm = "5a3000010", sa = key_.sa, vn = key_.vn;
    int changed = -1;
    EXPECT_EQ(coapiChangeZcs(&gm, &sa, &vn, "EWS_E90", &changed), 0);
    EXPECT_EQ(gm, "5a3000010");
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);

    // KMB_E89 (hardware 01, software 11) has no entry in the ZUT file.
    c = change("KMB_E89");
    // An ECU without an entry in the conversion file is an error of its own and not the answer
    // "unchanged". The flag is still set to 0 and the key left alone.
    EXPECT_EQ(c.result, 2040);
    EXPECT_EQ(LastError(), std::make_tuple(2040, 7, std::string("KMB_E89")));
    EXPECT_EQ(c.changed, 0);
    EXPECT_EQ(c.sa, key_.sa);
    // The VM form fails at its read: step 5 with the read's code.
    c = change("KMB_E89", true);
    EXPECT_EQ(c.result, 1000);
    EXPECT_EQ(LastEntry(), "COAPI coapiChangeZcsVm KMB_E89");
    EXPECT_EQ(LastReport(), std::make_pair(1000, 5));
    // An ECU outside the SGET list, a silent ECU: the read's code at step 5.
    c = change("STUMM");
    EXPECT_EQ(LastError(), std::make_tuple(1000, 5, std::string("STUMM")));
    car_.ReplaceEcu("km90sgbd.prg", "variant KM90SGBD\njob CODIERINDEX_LESEN\n  noanswer\n");
    c = change("KM_E90");
    EXPECT_EQ(c.result, 2020);
    EXPECT_EQ(LastError(), std::make_tuple(2020, 5, std::string("KM_E90")));
}

TEST_F(CoapiCodingTest, ZcsChangeRefusals) {
    SetKeyAndList();
    int changed = -1;
    std::string gm = key_.gm, sa = "", vn = key_.vn, full_sa = key_.sa;
    EXPECT_EQ(coapiChangeZcs(&gm, &sa, &vn, "KM_E90", &changed), 1080);
    EXPECT_EQ(LastReport(), std::make_pair(1080, 1));
    EXPECT_EQ(changed, 0);
    // A null part is treated like an empty one, with the same code and step.
    EXPECT_EQ(coapiChangeZcs(&gm, nullptr, &vn, "KM_E90", &changed), 1080);
    EXPECT_EQ(LastReport(), std::make_pair(1080, 1));
    EXPECT_EQ(coapiChangeZcs(&gm, &full_sa, &vn, "", &changed), 1143);
    EXPECT_EQ(LastReport(), std::make_pair(1143, 2));
    // The key is complete but its last character is wrong. It passes the first check for empty
    // parts and is stopped at step 3.
    std::string bad_gm = "5A300001X";  // a wrong check character
    EXPECT_EQ(coapiChangeZcs(&bad_gm, &full_sa, &vn, "KM_E90", &changed), 1080);
    EXPECT_EQ(LastReport(), std::make_pair(1080, 3));

    // Numbers that are not 1 to 4 hexadecimal digits are refused with their
    // text, never cut to 16 bits.
    const struct {
        const char* hw;
        const char* sw;
        const char* text;
    } numbers[] = {{"10020", "30", "10020"}, {"20", "3G", "3G"}, {"20", " 30", " 30"}};
    // 10020 is the dangerous case: cut to 16 bits it becomes 0020, a number that looks valid and
    // could select a conversion meant for other hardware. The 3G fails on its letter, the third on
    // its leading blank.
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.text);
        car_.ReplaceEcu("km90sgbd.prg",
                        std::string("variant KM90SGBD\njob CODIERINDEX_LESEN\n  text CI = \"\"\n") +
                            "  text HW = \"" + n.hw + "\"\n  text SW = \"" + n.sw +
                            "\"\n  text VERSION = \"\"\n");
        std::string a = key_.gm, b = key_.sa, v = key_.vn;
        EXPECT_EQ(coapiChangeZcs(&a, &b, &v, "KM_E90", &changed), 1000);
        EXPECT_EQ(LastError(), std::make_tuple(1000, 6, std::string(n.text)));
        EXPECT_EQ(b, key_.sa);
    }
}

// --- Comparison files

// Each case writes the two input files into the work folder and compares them
// into the default difference file.
struct DiffCase {
    const char* what;
    const char* first;
    const char* second;
    int result, step;
    const char* diff;  // behind the header; null: not compared
};

class CoapiCompareTest : public coapitest::SeriesTest {
  protected:
    void SetUp() override {
        SeriesTest::SetUp();
        if (HasFatalFailure()) return;
        // Loads the keyword files, since the comparison of ASWs and FSWs looks up the words it
        // reads. A failure there would otherwise appear in every case as an unknown keyword.
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
    }
    using Compare = int (*)(const char*, const char*, const char*);
    void Run(Compare compare, const char* diff_name, size_t column, const DiffCase& c) {
        SCOPED_TRACE(c.what);
        testutil::WriteFile(env_ / "work/A.LST", c.first);
        testutil::WriteFile(env_ / "work/B.LST", c.second);
        // Removed before each run, so the content examined was written by this comparison and not
        // by the case before.
        std::filesystem::remove(env_ / ("work/" + std::string(diff_name)));
        CEMResetErrorList(0);
        // The empty third name selects the default file for differences. Its name and the width of
        // the left column depend on the function and are passed in by the caller.
        EXPECT_EQ(compare("A.LST", "B.LST", ""), c.result);
        if (c.result != 0) {
            EXPECT_EQ(LastReport(), std::make_pair(c.result, c.step));
        }
        const std::string header = Upper(env_ / "WORK/A.LST") + "\r\n" + std::string(column, ' ') +
                                   Upper(env_ / "WORK/B.LST") + "\r\n\r\n";
        // A null text means that the case makes no statement about the file. An empty one means
        // that exactly the header is expected.
        if (c.diff) {
            EXPECT_EQ(Tree("work/" + std::string(diff_name)), header + c.diff);
        }
    }
};

TEST_F(CoapiCompareTest, AswFiles) {
    // Order does not matter, and surplus words are written with those of the first file ahead of
    // those of the second. In the second case SONDER_999 is missing from the result because its
    // line begins with a blank. A word that occurs twice on one side and once on the other leaves
    // one over. The second file is read first, so its unknown word fails at step 7, and one in the
    // first file at step 10.
    const DiffCase cases[] = {
        {"identical", "NAVI\nXENON\n", "XENON\r\nNAVI\r\n", 0, 0, ""},
        {"one side each", "NAVI\n; comment\n\nXENON\n", "XENON\n SONDER_999\nZEIT_0399 trailing words\n", 0,
         0, "NAVI\r\n                    ZEIT_0399\r\n"},
        {"twice in the first file", "NAVI\nNAVI\nXENON\n", "NAVI\n", 0, 0, "NAVI\r\nXENON\r\n"},
        {"unknown in the second", "NAVI\n", "NAVI\nZZZ\n", 1140, 7, nullptr},
        {"unknown in the first", "NAVI\nZZZ\nXENON\n", "XENON\n", 1140, 10, "NAVI\r\n"},
    };
    for (const DiffCase& c : cases)
        Run(coapiCompareAsw, "ASW.DIF", 20, c);
}

TEST_F(CoapiCompareTest, FswPswFiles) {
    // An FSW counts as equal as soon as the two files share one PSW for it: {aus, ein} against
    // {ein, deutsch} meet in "ein" and write nothing. Without a common PSW all are written side by
    // side, and the shorter side is filled with blanks. Steps 7 and 8 stand for the first file, 10
    // and 11 for the second.
    const DiffCase cases[] = {
        {"PSW b shared", "LICHT\n\taus\n\tein\nSPRACHE\n\tdeutsch\n",
         "LICHT\n\tein\n\tdeutsch\nSPRACHE\n\tdeutsch\n", 0, 0, ""},
        {"a against c", "LICHT\n\taus\n", "LICHT\n\tdeutsch\n", 0, 0,
         "LICHT                                   LICHT\r\n\taus                                    "
         "\tdeutsch\r\n"},
        // The pair behind a shared FSW's pairs is visited: SPRACHE is shared too.
        {"shared after shared", "LICHT\n\tein\n\taus\nSPRACHE\n\tdeutsch\n",
         "LICHT\n\taus\nSPRACHE\n\tdeutsch\n", 0, 0, ""},
        // An FSW of one file only is not written.
        {"more PSWs on one side", "LICHT\n\tein\n\taus\nSPRACHE\n\tein\n\taus\nSPIEGEL\n\tein\n",
         "LICHT\n; comment\n\n\taus\nSPRACHE\n\tdeutsch\nWERK\n\tein\n", 0, 0,
         "SPRACHE                                 SPRACHE\r\n"
         "\tein                                    \tdeutsch\r\n"
         "\taus\r\n"},
        {"more PSWs on the right", "SPRACHE\n\tein\n", "SPRACHE\n\taus\n\tdeutsch\n", 0, 0,
         "SPRACHE                                 SPRACHE\r\n"
         "\tein                                    \taus\r\n"
         "                                        \tdeutsch\r\n"},
        {"bad FSW first", "NIX\n\tein\n", "LICHT\n\tein\n", 1141, 7, nullptr},
        {"bad PSW first", "LICHT\n\tnix\n", "LICHT\n\tein\n", 1142, 8, nullptr},
        {"bad FSW second", "LICHT\n\tein\n", "NIX\n\tein\n", 1141, 10, nullptr},
        {"bad PSW second", "LICHT\n\tein\n", "LICHT\n\tnix\n", 1142, 11, nullptr},
    };
    for (const DiffCase& c : cases)
        Run(coapiCompareFswMultiPsw, "FSWMPSW.DIF", 40, c);
    EXPECT_FALSE(Exists("work/FSWMPSW.DIF"));  // a bad file leaves none
}

TEST_F(CoapiCompareTest, NetDataFiles) {
    // The addresses are in units and the result in bytes. Words from unit 10 lie at 20, 22 and 24
    // (hexadecimal), so 2222 against 2223 appears at 22 and the missing third word at 24. For
    // single bytes the address stays, for long words unit 1 becomes 4. A line of kind B is given
    // the full mask, FFFF for a word, FF for a byte.
    const DiffCase cases[] = {
        {"identical", "B 00000010,0003,1111,2222,3333\r\n", "b 00000010,0003,1111,2222,3333\n", 0, 0, ""},
        {"block of words at 10", "B 00000010,0003,1111,2222,3333\r\nM 00000020,0001,00F0,0030\r\n",
         "B 00000010,0002,1111,2223\r\nM 00000020,0001,00F0,0050\r\nM 00000021,0001,FF00,1200\r\n", 0, 0,
         "00000022,FFFF,2222                      00000022,FFFF,2223\r\n"
         "00000024,FFFF,3333                      \r\n"
         "00000040,00F0,0030                      00000040,00F0,0050\r\n"
         "                                        00000042,FF00,1200\r\n"},
        {"bytes and long words", "B 00000001,0002,AB,CD\n", "B 00000000,0001,12\nB 00000002,0001,CD\n", 0, 0,
         "                                        00000000,FF,12\r\n00000001,FF,AB                          "
         "\r\n"},
        // Values are compared whole, also where the mask has no bits.
        {"long words", "M 00000001,0001,0000FFFF,12345678\n", "M 00000001,0001,0000FFFF,00005678\n", 0, 0,
         "00000004,0000FFFF,12345678              00000004,0000FFFF,00005678\r\n"},
        {"empty first file", "; nothing\n", "B 00000010,0001,1111\n", 1000, 13, ""},
        {"another kind", "X 00000010,0001,1111\n", "", 1040, 9, ""},
        {"another kind second", "B 00000010,0001,1111\n", "X 00000010,0001,1111\n", 1040, 12, ""},
        {"unit size 3", "B 00000010,0001,111111\n", "", 1000, 10, ""},
        {"other unit size second", "B 00000010,0001,1111\n", "B 00000010,0001,11\n", 1000, 13, ""},
        {"masked count 2", "M 00000010,0002,FFFF,1111\n", "", 1000, 11, ""},
        {"short block line", "B 00000010,0003,1111,2222\n", "", 1000, 11, ""},
        {"masked without value", "M 00000010,0001,1111\n", "", 1000, 11, ""},
        {"short block line second", "B 00000010,0001,1111\n", "B 00000010,0004,1111\n", 1000, 14, ""},
        {"no hexadecimal address", "B 0000001G,0001,1111\n", "", 1000, 11, ""},
    };
    for (const DiffCase& c : cases)
        Run(coapiCompareNettoData, "NETTODAT.DIF", 40, c);
}

TEST_F(CoapiCompareTest, NamesAndFiles) {
    testutil::WriteFile(env_ / "work/A.LST", "NAVI\n");
    struct Case {
        const char* first;
        const char* second;
        const char* diff;
        int code, step;
    };
    // The steps show the order in which the files are opened: the second at 6, the first at 8 and
    // the difference file at 9. The last case fails because the folder for its result does not
    // exist.
    const Case cases[] = {
        {"", "A.LST", "", 1000, 1},
        {"A.LST", "", "", 1000, 1},
        {"A.LST", "FEHLT.LST", "", 1020, 6},
        {"FEHLT.LST", "A.LST", "", 1020, 8},
        {"A.LST", "A.LST", "KEIN/ORDNER/X.DIF", 1021, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(coapiCompareAsw(c.first, c.second, c.diff), c.code) << c.first << " " << c.second;
        EXPECT_EQ(LastReport(), std::make_pair(c.code, c.step));
    }
    // A name given for the difference file; without one the setting's name.
    ASSERT_EQ(coapiCompareAsw("A.LST", "A.LST", "EIGEN.DIF"), 0);
    // Comparing a file with itself gives the header alone, with the same path in both columns.
    EXPECT_EQ(Tree("work/EIGEN.DIF"), Upper(env_ / "WORK/A.LST") + "\r\n" + std::string(20, ' ') +
                                          Upper(env_ / "WORK/A.LST") + "\r\n\r\n");
    EXPECT_EQ(coapiCompareNettoData("A.LST", "FEHLT.LST", ""), 1020);
    EXPECT_EQ(LastReport(), std::make_pair(1020, 7));
    testutil::WriteFile(env_ / "work/F.LST", "LICHT\n\tein\n");
    // This comparison opens its first file before the second, the other way round than the one for
    // ASWs, so step 6 here stands for the first file and step 9 for the second.
    EXPECT_EQ(coapiCompareFswMultiPsw("FEHLT.LST", "F.LST", ""), 1020);
    EXPECT_EQ(LastReport(), std::make_pair(1020, 6));
    EXPECT_EQ(coapiCompareFswMultiPsw("F.LST", "FEHLT.LST", ""), 1020);
    EXPECT_EQ(LastReport(), std::make_pair(1020, 9));
}

TEST_F(CoapiCompareTest, TheSeriesListAndTheScriptFormat) {
    const struct {
        const char* ini;
        std::vector<std::string> series;
    } cases[] = {
        {"[Baureihe]\r\nBaureihe=X10, X12,X14\r\n[Setup]\r\nCabdFormat=ipo\r\n", {"X10", "X12", "X14"}},
        {"[Baureihe]\r\n", {}},
    };
    for (const auto& c : cases) {
        // The whole file is replaced, so the second case has the section but no key, which is a
        // valid empty list with a count of 0. In the first case the blank behind a comma does not
        // become part of a name.
        testutil::WriteFile(env_ / "cfgdat/coapi.ini", c.ini);
        int count = -1;
        EXPECT_EQ(coapiReadBaureihenListe(&count), 0);
        EXPECT_EQ(count, int(c.series.size()));
        std::vector<std::string> walked;
        std::string series = "x";
        for (int first = 1; coapiGetBaureiheFromListe(first, &series) == 0 && !series.empty(); first = 0)
            walked.push_back(series);
        EXPECT_EQ(walked, c.series);
        // Another call past the end answers 0 with an empty text again and does not start over.
        EXPECT_EQ(coapiGetBaureiheFromListe(0, &series), 0);
        EXPECT_EQ(series, "");
    }
    EXPECT_EQ(coapiGetCabdFormat(), "ips");  // read with the series' keyword files: the default
    // Changing the file alone has no effect on the format already held; the getter returns the new
    // value after coapiReadIniFile2 has read it.
    testutil::WriteFile(env_ / "cfgdat/coapi.ini", "[Setup]\r\nCabdFormat=ipo\r\n");
    ASSERT_EQ(coapiReadIniFile2(), 0);
    EXPECT_EQ(coapiGetCabdFormat(), "ipo");
}

}  // namespace
