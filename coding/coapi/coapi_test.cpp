// Tests of the coding API core's settings: search path, language, application
// name and the error-list access.
#include "coding/coapi/coapipfd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/libvers.h"
#include "coding/base/recio.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/sw_array.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi5.h"
#include "coding/script/cdhint.h"
#include "coding/script/lftimer.h"
#include "coding/script/ultprog.h"
#include "common/test_util.h"
#include "platform/path.h"

namespace {

using testutil::TempDir;

std::string Win(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::pair<int, int> LastReport() {
    int n = CEMGetErrorCount(), code = 0, step = 0;
    if (n > 0) CEMGetError(n - 1, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
    return {code, step};
}

TEST(CoapiSearchPath, IncompleteTreesAreRefusedAndThePreviousPathStays) {
    CEMSetLogging(0);
    TempDir good, partial;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((good / d).c_str(), 0755);
    testutil::WriteFile(good / "cfgdat/ulte.ini", "[ENVIRON]\n");
    for (const char* d : {"data", "cfgdat", "work"})
        mkdir((partial / d).c_str(), 0755);
    EXPECT_EQ(coapiGetSearchPath(), "");
    EXPECT_FALSE(coapiSearchPathIsSet());
    ASSERT_EQ(coapiSetSearchPath(good.path().c_str(), 1, 0), 0);
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");

    EXPECT_EQ(coapiSetSearchPath(partial.path().c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 3));
    EXPECT_EQ(coapiSetSearchPath((partial / "none").c_str(), 1, 0), 3051);
    EXPECT_EQ(LastReport(), std::make_pair(3051, 2));
    EXPECT_EQ(coapiSetSearchPath(nullptr, 1, 0), 1003);
    EXPECT_EQ(LastReport(), std::make_pair(1003, 1));
    EXPECT_EQ(coapiGetSearchPath(), good.path());
    EXPECT_EQ(coapiGetIniFileName(), Win(good.path()) + "\\cfgdat\\coapi.ini");
}

TEST(CoapiApplicationName, IsCutTo12CharactersAndGivenToTheScripts) {
    CEMSetLogging(0);
    EXPECT_EQ(coapiGetApplicationName(), "--");
    EXPECT_EQ(coapiSetApplicationName(""), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetApplicationName("WERKSTATTPROGRAMM123"), 0);
    EXPECT_EQ(coapiGetApplicationName(), "WERKSTATTPRO");
    std::string value;
    int status;
    CDHGetCabdPar("APPLIKATION", &value, &status);
    EXPECT_EQ(value, "WERKSTATTPRO");
}

TEST(CoapiLanguage, ChecksTheTextFile) {
    testutil::CodingEnv env;
    testutil::WriteFile(env / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiSetLanguage("GER"), 1008);
    EXPECT_EQ(coapiSetLanguage("en"), 1008);
    EXPECT_EQ(coapiSetLanguage("eng"), 1005);  // no English text file: German stays
    EXPECT_EQ(coapiGetLanguage(), "ger");
    int steps[3];
    for (int i = 0; i < 2; ++i)
        CEMGetError(i, nullptr, nullptr, nullptr, nullptr, &steps[i], nullptr, nullptr, nullptr);
    EXPECT_EQ(steps[0], 2);
    EXPECT_EQ(steps[1], 1);
    testutil::WriteFile(env / "cfgdat/coapierr.fra", "[VERSION]\r\nVERSION=1.0\r\n");
    EXPECT_EQ(coapiSetLanguage("fra"), 1007);  // another version: the language is taken all the same
    char buf[4];
    coapiGetLanguage(buf, sizeof buf);
    EXPECT_STREQ(buf, "fra");
}

TEST(CoapiErrorList, OutOfRangeEntriesAndTheLogFile) {
    testutil::CodingEnv env;
    CEMSetError1(1000, CEM_ERROR, "M", "F", 3, "a");
    for (int i : {-1, 1}) {
        int code = 0;
        EXPECT_EQ(coapiCEMGetError(i, &code, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
                  -1);
        EXPECT_EQ(coapiCEMGetErrorText(i), "");
    }
    EXPECT_EQ(coapiCEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
              1000);
    coapiCEMSetErrorFilePath((env.root() + "\\sgdat\\\\").c_str());
    EXPECT_EQ(CEMGetErrorFileName(), env.root() + "\\sgdat\\error.log");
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
    ~CoapiInitTest() override { coapiEnd(); }
    void Ini(const std::string& text) { testutil::WriteFile(env_ / "cfgdat/coapi.ini", text); }
    std::string Work(const std::string& name) { return testutil::ReadFile(env_ / name); }

    testutil::CodingEnv env_;
    testutil::ScopedWorkingDir cwd_;
};

TEST_F(CoapiInitTest, ProcessSevenHasItsOwnLogsScriptErrorsAndWorkDirectory) {
    ASSERT_EQ(coapiInitMultipleProcess(1, nullptr, 7), 0);
    EXPECT_EQ(coapiProcessId(), 7);
    EXPECT_EQ(coapiGetScanLogName(), "scanid7.log");
    EXPECT_EQ(CDHIntGetErrorFile(), "vire7.err");
    EXPECT_EQ(CDHIntGetStartupErrorFile(), "startup7.err");
    EXPECT_EQ(Work("work07/ABLAUF.TRC"), "Exit:coapiInit\r\n");
    EXPECT_EQ(CDHIntSetScriptFile("fehlt"), 1065);
    EXPECT_TRUE(platform::PathIsReadableFile(env_ / "vire7.err"));
    EXPECT_NE(testutil::ReadFile(env_ / "work/error7.log").find("1065"), std::string::npos);
}

TEST_F(CoapiInitTest, TheWorkDirectoryIsMadeOnceUntilTheEnd) {
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);  // 2: no flow trace
    EXPECT_TRUE(platform::PathIsDir(env_ / "work12"));
    std::filesystem::remove_all(env_ / "work12");
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);
    EXPECT_FALSE(platform::PathIsDir(env_ / "work12"));
    coapiEnd();
    EXPECT_EQ(coapiProcessId(), 12);  // kept by the end
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 12), 0);
    EXPECT_TRUE(platform::PathIsDir(env_ / "work12"));
}

TEST_F(CoapiInitTest, WithoutAConfiguredWorkDirectoryNoneIsMade) {
    Ini("[Pfadangaben]\n");
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 7), 0);
    EXPECT_FALSE(platform::PathIsDir(env_.root() + "07"));
    EXPECT_FALSE(platform::PathIsDir(env_ / "07"));
}

TEST_F(CoapiInitTest, ProcessIdsOutsideTheRangeAreRefused) {
    for (int id : {0, 100}) {
        EXPECT_EQ(coapiInitMultipleProcess(1, nullptr, id), 1000);
        EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
        std::string text;
        CEMGetError(CEMGetErrorCount() - 1, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr,
                    nullptr);
        EXPECT_EQ(text, "Prozess-ID ausser zul. Bereich");
    }
    EXPECT_EQ(coapiProcessId(), 0);
}

TEST_F(CoapiInitTest, AFailingHostStartFailsTheInitialisation) {
    std::remove((env_ / "cfgdat/ulte.ini").c_str());
    EXPECT_EQ(coapiInitMultipleProcess(1, nullptr, 1), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    std::string function;
    int step = 0;
    CEMGetError(CEMGetErrorCount() - 2, nullptr, nullptr, nullptr, &function, &step, nullptr, nullptr,
                nullptr);
    EXPECT_EQ(function, "coapiInit");
    EXPECT_EQ(step, 3);
}

TEST_F(CoapiInitTest, ReInitialisationKeepsTracesAndEmptiesTheVehicle) {
    EXPECT_EQ(coapiInit(0, nullptr), 0);  // first call of the process: no host, no trace file
    EXPECT_FALSE(platform::PathExists(env_ / "work/ABLAUF.TRC"));
    EXPECT_EQ(coapiState().trace[COAPI_TRACE_ALL].on, 0);
    Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n[Trace]\nFswPswTrace=on\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    ASSERT_EQ(coapiSetApplicationName("WERKSTATT"), 0);
    coapiState().fg_nr = "WBA12345678901234";
    EXPECT_EQ(coapiTestTrace(1), 1);
    ASSERT_EQ(coapiInit(0, nullptr), 0);
    EXPECT_EQ(coapiState().fg_nr, "");
    EXPECT_EQ(coapiTestTrace(1), 1);
    EXPECT_EQ(coapiGetApplicationName(), "WERKSTATT");
    std::remove((env_ / "work/ABLAUF.TRC").c_str());
    ASSERT_EQ(coapiInit(2, nullptr), 0);  // first initialisation without the flow trace
    EXPECT_FALSE(platform::PathExists(env_ / "work/ABLAUF.TRC"));
    EXPECT_EQ(coapiGetApplicationName(), "");
}

TEST_F(CoapiInitTest, EndEmptiesTheErrorListAndKeepsTheSettings) {
    ASSERT_EQ(coapiInitMultipleProcess(2, nullptr, 3), 0);
    ASSERT_EQ(coapiSetTrace(5, 1, "ind.trc"), 0);
    CEMSetError(1000, CEM_ERROR, "COAPI", "x", 1);
    EXPECT_EQ(coapiEnd(), 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_NE(testutil::ReadFile(env_ / "work/error3.log").find("(9)"), std::string::npos);
    EXPECT_EQ(coapiProcessId(), 3);
    EXPECT_EQ(coapiState().trace[5].file, "ind.trc");
    EXPECT_EQ(coapiState().work_dir_id, 0);
}

TEST_F(CoapiInitTest, AFailingSystemDatumLeavesItsOneErrorAndIsListed) {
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
    EXPECT_EQ(coapiTraceSystemData("", 1), 1000);  // the listed datum cannot be read back
    EXPECT_EQ(LastReport(), std::make_pair(1000, 4));
}

TEST(CoapiEnd, OnALibraryNeverStartedIsZero) {
    EXPECT_EQ(coapiEnd(), 0);
}

// Trace settings of coapi.ini: each case's Trace section and what it gives.
TEST_F(CoapiInitTest, TraceSettings) {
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
        ASSERT_EQ(coapiInit(1, nullptr), 0);
        EXPECT_EQ(coapiState().trace[c.kind].on, c.on);
        EXPECT_EQ(coapiState().trace[c.kind].file, c.file);
    }
    int on = -1;
    std::string file = "old";
    ASSERT_EQ(coapiGetTrace(4, &on, &file), 0);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(file, "");
    ASSERT_EQ(coapiGetTrace(3, &on, &file), 0);
    std::string expected = Win(env_ / "work/SYS.TXT");
    for (char& ch : expected)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(file, expected);
    ASSERT_EQ(coapiGetDiffFileInfo(1, &file), 0);
    EXPECT_EQ(file.substr(file.size() - 17), "\\WORK\\FSWMPSW.DIF");
    EXPECT_EQ(coapiGetDiffFileInfo(3, &file), 1000);
    EXPECT_EQ(file, "");
    Ini("[Trace]\nAswTraceFile=ABCDEFGHIJ.TRC\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    EXPECT_EQ(coapiGetTrace(6, &on, &file), 1000);  // no derived name: nothing to resolve
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    EXPECT_EQ(coapiTestTrace(1), 0);  // GesamtTrace OFF
    EXPECT_EQ(coapiTestTrace(9), 0);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 1));
    EXPECT_EQ(coapiSetTrace(0, 1, std::string(261, 'A').c_str()), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
}

TEST_F(CoapiInitTest, DerivedAswTracesHoldTheAswList) {
    DefFileSetEntries(DEF_ASW, {{3, "ASW_DREI"}, {40, "ASW_VIERZIG"}});
    Ini("[Pfadangaben]\nWORKING_DIR=..\\work\n[Trace]\nAswTraceFile=TRACE\n");
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    ASSERT_EQ(PutAswToArray(40), 0);
    ASSERT_EQ(PutAswToArray(3), 0);
    ASSERT_EQ(coapiInit(2, nullptr), 0);  // the ASW array is not part of the reset
    EXPECT_EQ(Work("work/TRACE1"), "ASW_DREI\r\nASW_VIERZIG\r\n");
    EXPECT_EQ(Work("work/TRACE2"), "ASW_DREI\r\nASW_VIERZIG\r\n");
    ASSERT_EQ(PutAswToArray(5), 0);
    EXPECT_EQ(coapiTraceAsw("a.trc", 1), 1023);
    EXPECT_EQ(LastReport(), std::make_pair(1023, 4));
    EXPECT_EQ(Work("work/A.TRC"), "ASW_DREI\r\n");
}

TEST_F(CoapiInitTest, FlowTraceIsCreatedOrAppended) {
    ASSERT_EQ(coapiInit(2, nullptr), 0);
    EXPECT_EQ(coapiTraceAblauf("a", "b", "c", 1, 0, "flow.trc"), 1021);
    EXPECT_EQ(LastReport(), std::make_pair(1021, 3));
    ASSERT_EQ(coapiTraceAblauf("a", nullptr, "c", 1, 1, "flow.trc"), 0);
    ASSERT_EQ(coapiTraceAblauf("Entry:", "coapiSetBaureihe", "\n", 0, 0, "flow.trc"), 0);
    EXPECT_EQ(Work("work/FLOW.TRC"), "a\r\n\r\nc\r\nEntry:coapiSetBaureihe\r\n");
    ASSERT_EQ(coapiTraceAblauf("x", "", "", 0, 1, ""), 0);  // kind 8 off: written all the same
    EXPECT_EQ(Work("work/ABLAUF.TRC"), "x");
}

TEST_F(CoapiInitTest, ReadIniFile2SetsModesFiltersAndSystemData) {
    const std::string key30 = "SYSDATUM_MIT_DREISSIG_ZEICHEN";  // 29 + 1 below
    DefFileSetEntries(DEF_FSW, {{1, "WERK"}, {2, "LAND"}, {3, key30.substr(0, 25)}});
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    struct Case {
        const char* format;
        int mode;
    } formats[] = {{"ipo", ULT_LOAD_OBJECT},
                   {"COM", ULT_LOAD_COMPILE_ONLY},
                   {"xyz", ULT_LOAD_RUN},
                   {"ipo", ULT_LOAD_OBJECT},
                   {"ips", ULT_LOAD_RUN}};
    CDHIntSetMode(1);
    UltSetTimerMode(ULT_TIMER_UNSET);
    for (const Case& c : formats) {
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
    EXPECT_EQ(coapiState().fsw_filter, "NONE");
    std::string value;
    EXPECT_EQ(coapiGetSystemData(key30.substr(0, 25).c_str(), &value), 0);
    EXPECT_EQ(value, "wert");
    EXPECT_EQ(coapiGetSystemData("WERK", &value), 1000);  // skipped: empty
    ASSERT_EQ(coapiSetSystemData("LAND", "CH"), 0);
    ASSERT_EQ(coapiTraceSystemData("", 1), 0);
    EXPECT_EQ(Work("work/SYSDATEN.TRC"), "LAND\r\n\tCH\r\n" + key30.substr(0, 25) + "\r\n\twert\r\n");

    Ini("[Systemdaten]\nLAND=DE\nUNBEKANNT=1\nWERK=2\n");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiReadIniFile2(), 1000);
    EXPECT_EQ(LastReport(), std::make_pair(1000, 2));
    EXPECT_EQ(coapiGetSystemData("WERK", &value), 1000);  // the read ended at the failing key
}

TEST(CoapiVersion, AllLibraryVersionsInOrder) {
    std::string text = "old";
    coapiGetAllLibVers(&text);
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
    EXPECT_EQ(CDHCbdName(), "D_MOTOR");
    ASSERT_EQ(coapiSetSgbdName("D_MOTOR.PRG"), 0);
    std::string name;
    int err = -1;
    CDHGetSgbdName(&name, &err);
    EXPECT_EQ(name, "D_MOTOR");
}

TEST_F(CoapiInitTest, SearchPathWithoutHostConfigurationIsUndone) {
    testutil::TempDir other;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((other / d).c_str(), 0755);
    for (const char* d : {"bin", "bin/data", "bin/cfgdat", "bin/sgdat", "bin/work"})
        mkdir((env_ / d).c_str(), 0755);
    testutil::WriteFile(env_ / "bin/cfgdat/ulte.ini", "[ENVIRON]\n");
    ASSERT_EQ(coapiSetSearchPath((env_ / "bin").c_str(), 1, 0), 0);
    const std::string config = CDHIntGetConfigFile();
    const std::string ini = coapiGetIniFileName();
    EXPECT_NE(coapiSetSearchPath(other.path().c_str(), 1, 0), 0);
    EXPECT_EQ(LastReport().second, 5);
    EXPECT_EQ(coapiGetSearchPath(), env_ / "bin");
    EXPECT_EQ(CDHIntGetConfigFile(), config);
    EXPECT_EQ(coapiGetIniFileName(), ini);
    testutil::WriteFile(other / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
    ASSERT_EQ(coapiSetSearchPath(other.path().c_str(), 1, 0), 0);
    EXPECT_EQ(CDHIntGetConfigFile(), getGeneralDataPath() + "\\..\\cfgdat\\ulte.ini");
    // A first initialisation starts the host from the same tree.
    ASSERT_EQ(coapiInit(1, nullptr), 0);
    EXPECT_EQ(CDHIntGetConfigFile(), getGeneralDataPath() + "\\..\\cfgdat\\ulte.ini");
}

TEST(CoapiVersion, IsTheCodingLibraryVersion) {
    EXPECT_STREQ(coapiGetVersion(), "3.11.00");
    EXPECT_STREQ(kCoapiVersion.field[1], "COAPI-LIB");
}

}  // namespace
