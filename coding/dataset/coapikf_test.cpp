// Tests of data-set programming's start and end on a fixture installation
// (testdata/kftree: coapi.ini, data/gdaten tables and their format/ rule
// files): the conversion of the programming tables, the choice of the KF
// configuration version, the keys of coapi.ini, the cooperating-process names
// with the simulated runtime, the search-path move, data mode 2, and the
// smaller functions over the module state.
#include "coding/dataset/coapikf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/kfdirs.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/base/recio.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdhdata.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapipar.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/kfinfo.h"
#include "coding/dataset/moddat1.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/sgkdat.h"
#include "coding/script/cdhint.h"
#include "coding/script/lfcdhdia.h"
#include "coding/script/lftimer.h"
#include "coding/script/ultprog.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "faultinject/readfault.h"
#include "runtime/simtest.h"

namespace {

namespace fs = std::filesystem;

using dstest::ErrorLines;
// The error entries as "code module function step" lines.
std::vector<std::string> Errors() {
    return ErrorLines();
}

bool Has(const std::vector<std::string>& errors, const std::string& entry) {
    return std::find(errors.begin(), errors.end(), entry) != errors.end();
}

// The first argument text of the newest entry with that code and step.
std::string TextOf(int code, int step) {
    for (int i = CEMGetErrorCount() - 1; i >= 0; --i) {
        int c, s;
        std::string text;
        CEMGetError(i, &c, nullptr, nullptr, nullptr, &s, &text, nullptr, nullptr);
        if (c == code && s == step) return text;
    }
    return "<none>";
}

// The fixture installation copied into a temporary root, with bin/ as the
// working directory and the root set as the coding library's search path.
class KfTreeTest : public ::testing::Test {
  protected:
    KfTreeTest() {
        const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
        EXPECT_EQ(std::system(("cp -r '" + from + "' '" + root() + "'").c_str()), 0);
        for (const char* d : {"sgdat", "work", "bin", "data/konv.tmp", "data/konv"})
            mkdir((tmp_ / d).c_str(), 0755);
    }
    void SetUp() override {
        CEMSetLogging(0);
        null_ = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null_, null_);
        ASSERT_EQ(coapiSetSearchPath(root().c_str(), 1, 0), 0);
        // The installation's bin/ is the working directory (relative names such
        // as "..\\work02" and the expansion file lie there).
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(tmp_ / "bin");
        CEMResetErrorList(0);
    }
    void TearDown() override {
        atbSetConsoleStreams(nullptr, nullptr);
        if (null_) std::fclose(null_);
    }

    const std::string& root() const { return tmp_.path(); }
    std::string operator/(const std::string& name) const { return tmp_ / name; }
    // The KF data directory as the library forms it.
    std::string KfData() const { return root() + "\\data\\"; }

    // The names in a directory of the tree, sorted.
    std::vector<std::string> List(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(tmp_ / dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    // Replaces coapi.ini, keeping the fixture's sections and adding lines.
    void Ini(const std::string& section_lines) const {
        testutil::WriteFile(tmp_ / "cfgdat/coapi.ini", section_lines);
    }

    // The KFNAME of the converted configuration file.
    static std::string KfName(const std::string& path) {
        FILE* f = recOpen(path.c_str(), 0);
        if (!f) return "<unopenable>";
        char name[33] = "";
        std::string out =
            recReadRecord(f, "VER") == 0 && recReadStr("KFNAME", name, sizeof name) == 0 ? name : "<none>";
        recClose(f);
        return out;
    }

    testutil::TempDir tmp_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
    FILE* null_ = nullptr;
};

// --------------------------------------------------------------------- data mode 1

TEST_F(KfTreeTest, ModeOneEmptiesTheTempDirectoryAndConvertsEveryTable) {
    testutil::WriteFile(*this / "data/konv.tmp/stale.dat", "old");
    ASSERT_EQ(coapiKfInit(1), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(List("data/konv.tmp"),
              (std::vector<std::string>{"HWNR.DA2", "KFCONF0A.DA2", "NPV.DAT", "SgIdA.as2", "SgIdC.as2",
                                        "historie.bsu", "info.ger"}));
    // Version 0a is newer than 09 and 01.
    EXPECT_EQ(kfGetConfFileName(), "KFCONF0A.DA2");
    EXPECT_EQ(kfGetConfVersion(), "0a");
    EXPECT_EQ(datGetConfFileName(), "KFCONF0A.DA2");
    EXPECT_EQ(KfName(*this / "data/konv.tmp/KFCONF0A.DA2"), "KFCONF0A.DA2");
    EXPECT_EQ(datGetDataPath(), KfData() + "konv.tmp\\");
    EXPECT_EQ(kfdirsGetDataMode(), 1);
    EXPECT_EQ(datGetKfInitialised(), 1);
    std::string conf;
    EXPECT_EQ(getConfFile(&conf), 0);
    EXPECT_EQ(conf, KfData() + "konv.tmp\\KFCONF0A.DA2");
    EXPECT_EQ(getBsuFile(&conf), 0);
    EXPECT_EQ(conf, KfData() + "konv.tmp\\historie.bsu");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // The keys of coapi.ini and section Setup.
    EXPECT_EQ(kfGetSgFamTabName(), "E46SGFAM.DAT");
    EXPECT_EQ(kfGetTempDatFileName(), "KFLISTE.DAT");
    EXPECT_EQ(kfGetOrderDefault("KUNDENNUMMER"), "123456");
    EXPECT_EQ(kfGetOrderDefault("ZBNUMMER"), "1000001");
    EXPECT_EQ(kfGetOrderDefault("SERIENNUMMER"), "12345");
    EXPECT_EQ(kfGetOrderDefault("AEINDEX"), "00");
    EXPECT_EQ(CDHIntGetLoadMode(), ULT_LOAD_OBJECT);
    EXPECT_EQ(getBsuActive(), 0);
    EXPECT_EQ(UltGetTimerMode(), 1);
    EXPECT_EQ(kfdirsGetKfWorkDir(), root() + "\\work\\");
    EXPECT_EQ(kfGetInfoLanguage(), 1);
}

TEST_F(KfTreeTest, AConvertedTableIsNotConvertedAgain) {
    ASSERT_EQ(coapiKfInit(1), 0);
    testutil::WriteFile(*this / "data/konv.tmp/NPV.DAT", "kept");
    EXPECT_EQ(checkAndKonvertFile("nachcod.fix", "NPV.DAT"), 0);
    EXPECT_EQ(testutil::ReadFile(*this / "data/konv.tmp/NPV.DAT"), "kept");
    // The next initialisation empties the directory and converts it again.
    ASSERT_EQ(coapiKfInit(1), 0);
    EXPECT_NE(testutil::ReadFile(*this / "data/konv.tmp/NPV.DAT"), "kept");
}

TEST_F(KfTreeTest, TolerantModeWithoutAnyConfigurationFileGoesOn) {
    for (const char* f : {"kfconf01.da2", "kfconf09.da2", "KFCONF0A.DA2"})
        std::remove((*this / ("data/gdaten/" + std::string(f))).c_str());
    fs::remove_all(*this / "format");  // every conversion fails
    EXPECT_EQ(coapiKfInit(1 | kKfTolerant), 0);
    EXPECT_EQ(kfGetConfFileName(), "KFCONF00.DA2");
    EXPECT_EQ(List("data/konv.tmp"), std::vector<std::string>{});
    // Without the tolerant bit the missing file ends the call.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInit(1), 14);
    EXPECT_TRUE(Has(Errors(), "1020 COAPIKF searchConfFileAa 4"));
    EXPECT_TRUE(Has(Errors(), "1040 COAPIKF coapiKfInit 14"));
    EXPECT_EQ(TextOf(1040, 14), KfData() + "konv.tmp\\");
}

TEST_F(KfTreeTest, AnotherDataModeIsRefusedWithoutAReport) {
    EXPECT_EQ(coapiKfInit(3), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_EQ(List("data/konv.tmp"), std::vector<std::string>{});
    EXPECT_EQ(coapiKfInit(0), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
}

TEST_F(KfTreeTest, TheScriptHostMustStart) {
    std::remove((*this / "cfgdat/ulte.ini").c_str());
    EXPECT_EQ(coapiKfInit(1), 1000);
    EXPECT_TRUE(Has(Errors(), "1000 COAPIKF coapiKfInit 30"));
    EXPECT_EQ(TextOf(1000, 30), "CDH Initialisierung");
}

TEST_F(KfTreeTest, AConfigurationFileThatDidNotConvertEndsTheStart) {
    std::remove((*this / "format/kfconfa2.sho").c_str());
    EXPECT_EQ(coapiKfInit(1), 1040);
    EXPECT_TRUE(Has(Errors(), "1040 COAPIKF coapiKfInit 19"));
    EXPECT_EQ(TextOf(1040, 19), KfData() + "konv.tmp\\KFCONF0A.DA2");
    // A missing rule file is a failed conversion, not a missing source.
    EXPECT_TRUE(Has(Errors(), "1040 COAPIKF checkAndKonvertFile 1"));
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInit(1 | kKfTolerant), 0);
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp/HWNR.DA2"));
}

TEST_F(KfTreeTest, TheVersionRecordMustNameTheFoundVersion) {
    struct Case {
        const char* kfname;
        int result;
        std::string entry;
    };
    const Case cases[] = {
        {"KFCONF09.DA2", 16, "1040 COAPIKF coapiKfInit 17"},
        {"KFCONF", 15, "1022 COAPIKF coapiKfInit 16"},
        {"kfconf0A.da2", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kfname);
        CEMResetErrorList(0);
        testutil::WriteFile(*this / "data/gdaten/KFCONF0A.DA2",
                            std::string("$VER;") + c.kfname + "\r\nME;01;12;01;DME;a;b;1;h;z;D;d;-\r\n");
        EXPECT_EQ(coapiKfInit(1), c.result);
        if (!c.entry.empty()) {
            EXPECT_TRUE(Has(Errors(), c.entry)) << testing::PrintToString(Errors());
        }
    }
    // A converted file without a VER record.
    CEMResetErrorList(0);
    testutil::WriteFile(*this / "data/gdaten/KFCONF0A.DA2", "ME;01;12;01;DME;a;b;1;h;z;D;d;-\r\n");
    EXPECT_EQ(coapiKfInit(1), 1040);
    EXPECT_TRUE(Has(Errors(), "1040 COAPIKF coapiKfInit 18"));
}

TEST_F(KfTreeTest, MissingAndBrokenTablesEndTheInitialisationAtTheirSteps) {
    struct Case {
        const char* remove;  // a gdaten file removed
        const char* broken;  // a gdaten file given a line no rule matches
        int result;
        std::string entry;
    };
    const Case cases[] = {
        {"HWNR.DA2", nullptr, 1020, "1020 COAPIKF coapiKfInit 20"},
        {nullptr, "HWNR.DA2", 1040, "1040 COAPIKF coapiKfInit 21"},
        {"NPV.DAT", nullptr, 1020, "1020 COAPIKF coapiKfInit 22"},
        {nullptr, "NPV.DAT", 1040, "1040 COAPIKF coapiKfInit 23"},
        {"SgIdA.as2", nullptr, 0, ""},
        {nullptr, "SgIdC.as2", 1040, "1040 COAPIKF coapiKfInit 24"},
        {"info.ger", nullptr, 1020, "1020 COAPIKF coapiKfInit 25"},
        {nullptr, "info.ger", 1040, "1040 COAPIKF coapiKfInit 26"},
        {"historie.bsu", nullptr, 0, "1020 COAPIKF coapiKfInit 27"},
        {nullptr, "historie.bsu", 1040, "1040 COAPIKF coapiKfInit 28"},
    };
    const std::string gdaten = *this / "data/gdaten/";
    for (const Case& c : cases) {
        const std::string file = c.remove ? c.remove : c.broken;
        SCOPED_TRACE(file);
        const std::string saved = testutil::ReadFile(gdaten + file);
        if (c.remove) std::remove((gdaten + file).c_str());
        if (c.broken) testutil::WriteFile(gdaten + file, "no rule matches this line\r\n");
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfInit(1), c.result);
        if (!c.entry.empty()) {
            EXPECT_TRUE(Has(Errors(), c.entry)) << testing::PrintToString(Errors());
        }
        // Tolerant mode passes over every one of them.
        EXPECT_EQ(coapiKfInit(1 | kKfTolerant), 0);
        testutil::WriteFile(gdaten + file, saved);
    }
}

TEST_F(KfTreeTest, TheKeysOfCoapiIniKeepTheirLengthRules) {
    struct Case {
        const char* section;
        const char* key;
        std::string value;
        int step;  // 0: accepted
    };
    const Case cases[] = {
        {"Kennfeldprog", "KUNDENNUMMER", "123456", 0},
        {"Kennfeldprog", "KUNDENNUMMER", "12345", 0},
        {"Kennfeldprog", "KUNDENNUMMER", "1234", 7},
        {"Kennfeldprog", "KUNDENNUMMER", "1234567", 7},
        {"Kennfeldprog", "SWNUMMER", "123456", 10},
        {"Kennfeldprog", "ZBNUMMER", "12345678", 9},
        {"Kennfeldprog", "TYPNUMMER", "123456", 11},
        {"Kennfeldprog", "SERIENNUMMER", "1234", 6},
        {"Kennfeldprog", "AEINDEX", "1", 12},
        {"Kennfeldprog", "KM", std::string(32, '9'), 0},
        {"Kennfeldprog", "KM", std::string(33, '9'), 8},
        {"Kennfeldprog", "SG_FAM_TAB_NAME", std::string(33, 'S'), 4},
        {"Kennfeldprog", "TEMP_DAT_FILE_DEFAULT_NAME", std::string(33, 'T'), 5},
        {"Pfadangaben", "GENERAL_KF_DATA_PATH", "x" + std::string(253, 'd'), 2},
        {"Pfadangaben", "WORKING_DIR", "x" + std::string(253, 'w'), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Ini("[" + std::string(c.section) + "]\r\n" + c.key + "=" + c.value + "\r\n");
        CEMResetErrorList(0);
        const int r = coapiKfInit(1);
        if (c.step == 0) {
            EXPECT_EQ(r, 0) << testing::PrintToString(Errors());
            EXPECT_EQ(kfGetOrderDefault(c.key).empty() ? c.value : kfGetOrderDefault(c.key), c.value);
            continue;
        }
        EXPECT_EQ(r, 1003);
        EXPECT_EQ(Errors(), std::vector<std::string>{"1003 COAPIKF coapiKfInit " + std::to_string(c.step)});
        EXPECT_NE(TextOf(1003, c.step).find(c.value.substr(0, 50)), std::string::npos);
    }
}

// coapi.ini there but unreadable (a folder in its place) gives no
// directories: its defaults would put the data elsewhere.
TEST_F(KfTreeTest, AnUnreadableIniFailsTheStartAndSetsNoDirectory) {
    std::filesystem::remove(tmp_ / "cfgdat/coapi.ini");
    std::filesystem::create_directory(tmp_ / "cfgdat/coapi.ini");
    kfdirsSetKfWorkDir("");
    CEMResetErrorList(0);
    EXPECT_NE(coapiKfInit(1), 0);
    const std::vector<std::string> errors = Errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), "1022 COAPIKF coapiKfInit 32"), errors.end())
        << testing::PrintToString(errors);
    EXPECT_EQ(kfdirsGetKfWorkDir(), "");
}

// The settings a start takes from coapi.ini, as the getters answer them.
std::string StartSettings() {
    std::string text = "bsu=" + std::to_string(getBsuActive()) + " timer=" + std::to_string(UltGetTimerMode()) +
                       " script=" + std::to_string(CDHIntGetLoadMode()) + " work=" + kfdirsGetKfWorkDir() +
                       " data=" + kfdirsGetKfDataDir() + " fam=" + kfGetSgFamTabName() +
                       " temp=" + kfGetTempDatFileName();
    for (const char* key : {"SERIENNUMMER", "KUNDENNUMMER", "KM", "ZBNUMMER", "SWNUMMER", "TYPNUMMER", "AEINDEX"})
        text += std::string(" ") + key + "=" + kfGetOrderDefault(key);
    return text;
}

// Each read of coapi.ini failed in turn through a start (the fixture switches
// BSU off and chooses the HP timer and compiled scripts): the start fails, or
// it takes every setting a clean start takes, never a default in place of a
// value the file holds.
TEST_F(KfTreeTest, AStartWhoseReadOfCoapiIniFailsFailsOrTakesTheFilesSettings) {
    testutil::TempDir scratch;
    std::string clean;
    ASSERT_EQ(faultsweep::RunForkedText({}, [](std::string* text) {
                  const int r = coapiKfInit(1);
                  *text = StartSettings();
                  return r;
              }, &clean), 0);
    ASSERT_TRUE(clean.starts_with("bsu=0 timer=1 ")) << clean;
    const auto answers = readfault::AnswersWithEachCallOf(scratch.path(), "cfgdat/coapi.ini", {"openr", "read"}, [&] {
        if (coapiKfInit(1) != 0) return 1;
        return StartSettings() == clean ? 0 : 2;
    });
    ASSERT_GT(answers.size(), 1u);
    for (const auto& [at, code] : answers)
        EXPECT_NE(code, 2) << at;
}

// The start swept over its file calls, reads and lookups too: a start that
// answers 0 leaves the files and the settings in memory a clean start leaves.
TEST_F(KfTreeTest, StartFaultSweep) {
    faultsweep::Operation op;
    op.name = "coapiKfInit";
    op.run = [](const std::vector<std::string>& env) {
        std::string settings;
        const int code = faultsweep::RunForkedText(env, [](std::string* text) {
            const int r = coapiKfInit(1);
            *text = StartSettings();
            return r == 0 ? 0 : 1;
        }, &settings);
        faultsweep::Outcome out{code == 0, "exit " + std::to_string(code)};
        out.memory = settings;
        return out;
    };
    op.stepwise = {"data/konv.tmp"};
    op.volatile_paths = {"data/konv.tmp/atb.tmp", "bin/error.log", "work/"};
    op.reads = true;
    const faultsweep::Report report = faultsweep::Run(op, root());
    EXPECT_GT(report.runs, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

TEST_F(KfTreeTest, TheIniDirectoriesAreTakenOnlyWhileEmpty) {
    kfdirsSetKfDataDir("");
    kfdirsSetKfWorkDir("");
    Ini("[Pfadangaben]\r\nWORKING_DIR=..\\work\r\nGENERAL_KF_DATA_PATH=..\\data\r\n");
    ASSERT_EQ(coapiKfInit(1), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(kfdirsGetKfDataDir(), KfData());  // placed below the search path
    EXPECT_EQ(kfdirsGetKfWorkDir(), root() + "\\work\\");
    // A second initialisation keeps them.
    Ini("[Pfadangaben]\r\nWORKING_DIR=..\\elsewhere\r\nGENERAL_KF_DATA_PATH=..\\elsewhere\r\n");
    ASSERT_EQ(coapiKfInit(1), 0);
    EXPECT_EQ(kfdirsGetKfDataDir(), KfData());
    EXPECT_EQ(kfdirsGetKfWorkDir(), root() + "\\work\\");
}

TEST_F(KfTreeTest, AKonvDirectoryTooLongForTheTableReadersIsRefused) {
    kfdirsSetKfDataDir("");
    // Below the search path: 242 characters with the separators, 251 with "konv.tmp\\".
    const std::string data(240 - root().size(), 'd');
    Ini("[Pfadangaben]\r\nGENERAL_KF_DATA_PATH=" + data + "\r\n");
    EXPECT_EQ(coapiKfInit(1), 1003);
    EXPECT_TRUE(Has(Errors(), "1003 COAPIKF coapiKfInit 13")) << testing::PrintToString(Errors());
    EXPECT_EQ(kfdirsGetKfDataDir().size(), 242u);
}

TEST_F(KfTreeTest, InfoTextsFallBackToGerman) {
    CodingSetLanguage("eng");
    testutil::WriteFile(*this / "cfgdat/coapierr.eng", "[VERSION]\r\nVERSION=3.11.00\r\n");
    EXPECT_EQ(coapiKfInit(1), 0);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1020 COAPIKF coapiKfInit 31"});
    EXPECT_EQ(kfGetInfoLanguage(), 0);
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp/info.ger"));
    // The info file of the language is the German one from now on.
    std::string path;
    EXPECT_EQ(getInfoFile("eng", &path), 0);
    EXPECT_EQ(path, KfData() + "konv.tmp\\info.ger");
    EXPECT_EQ(getInfoFile("GER", &path), 0);
    EXPECT_EQ(path, KfData() + "konv.tmp\\info.GER");
    CKfInfo info;
    std::string text;
    EXPECT_EQ(info.GetText("0112", "eng", &text), 0);
    EXPECT_EQ(text, "Motorsteuerung");
    // With no German file either.
    std::remove((*this / "data/gdaten/info.ger").c_str());
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInit(1), 1020);
    EXPECT_TRUE(Has(Errors(), "1020 COAPIKF coapiKfInit 32"));
    // The language's own file converts without the fallback.
    testutil::WriteFile(*this / "data/gdaten/info.eng", "$ECUINDEXTEXT;Index\r\n");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInit(1), 0);
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp/info.eng"));
    EXPECT_EQ(kfGetInfoLanguage(), 1);
    EXPECT_EQ(getInfoFile("eng", &path), 0);
    EXPECT_EQ(path, KfData() + "konv.tmp\\info.eng");
    kfdirsSetDataMode(2);
    EXPECT_EQ(getInfoFile("eng", &path), 0);
    EXPECT_EQ(path, KfData() + "konv\\info.eng");
    kfdirsSetDataMode(3);
    CEMResetErrorList(0);
    EXPECT_EQ(getInfoFile("eng", &path), 1003);
    EXPECT_EQ(path, "");
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 COAPIKF getInfoFile 1"});
    EXPECT_EQ(TextOf(1003, 1), "Falscher Modus");
    kfdirsSetDataMode(1);
}

TEST_F(KfTreeTest, TheProgrammingDataCallbackIsRegistered) {
    ASSERT_EQ(coapiKfInit(1), 0);
    EXPECT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/blockmacro.expanded.rec",
                                  *this / "bin/KFSGLAY.DAT"),
              0);
    CDHBinBufHandle buffer;
    int status = 0;
    CDHBinBufCreate(&buffer, &status);
    ASSERT_EQ(status, 0);
    int length = 0, count = 0, err = 0;
    CDHGetApiJobByteData(100, buffer, &length, &count, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(count, 24);  // the first block's data
}

// --------------------------------------------------------------------- the feed

std::vector<int16_t> g_percents;
void Progress(int16_t percent) {
    g_percents.push_back(percent);
}

TEST_F(KfTreeTest, TheFeedHandsOutPortionsWithTheirLoadAddresses) {
    EXPECT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/blockmacro.expanded.rec",
                                  *this / "bin/KFSGLAY.DAT"),
              0);
    coapiKfSetProgressCallback(Progress);
    struct Portion {
        uint32_t address;
        uint16_t length;
        bool operator==(const Portion&) const = default;
    };
    std::vector<Portion> got;
    uint8_t data[64];
    for (int i = 0; i < 10; ++i) {
        uint32_t address = 0;
        uint16_t length = 0;
        ASSERT_EQ(kfGetProgDataCallback(&address, data, sizeof data, &length), 0)
            << testing::PrintToString(Errors());
        if (length == 0) break;
        got.push_back({address, length});
    }
    // The second block runs under the extended linear value 2; its two records
    // come as two portions (a block-form set is handed out record by record).
    EXPECT_EQ(got, (std::vector<Portion>{{0x1000, 24}, {0x22000, 4}, {0x22004, 2}}));
    ASSERT_FALSE(g_percents.empty());
    EXPECT_EQ(g_percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(g_percents.begin(), g_percents.end()));
    EXPECT_EQ(std::adjacent_find(g_percents.begin(), g_percents.end()), g_percents.end());  // each once
    // Without an expansion file the feed cannot open.
    std::remove((*this / "bin/KFSGLAY.DAT").c_str());
    uint32_t address;
    uint16_t length;
    EXPECT_EQ(coapiKfGetProgData(&address, data, sizeof data, &length), 1022);
}

// --------------------------------------------------------------------- cooperating processes

TEST_F(KfTreeTest, ProcessTwoHasItsOwnFilesAndDirectories) {
    testutil::SimVehicle car;
    testutil::ScopedWorkingDir in_tree(*this / "bin");
    ASSERT_EQ(coapiKfInitMultiProcess(1, 2, 0), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(datGetDekompFileName(), "KFSGLAY02.DAT");
    EXPECT_EQ(std::string(datGetTmpFileName()), "KFLISTE02.DAT");
    EXPECT_EQ(getWorkPath(), "..\\work02");
    EXPECT_TRUE(fs::is_directory(*this / "work02"));
    EXPECT_EQ(getKonvTmpDir(), "konv.tmp02\\");
    EXPECT_TRUE(fs::is_directory(*this / "data/konv.tmp02"));
    EXPECT_EQ(List("data/konv.tmp"), std::vector<std::string>{});  // the process converts into its own
    EXPECT_TRUE(fs::exists(*this / "data/konv.tmp02/HWNR.DA2"));
    EXPECT_EQ(kfGetTempDatFileName(), "KFLISTE02.DAT");
    EXPECT_EQ(kfGetProcessId(), 2);
    EXPECT_EQ(CDHapiGetExternalInit(), 1);
    EXPECT_EQ(CDHIntGetErrorFile(), "vire2.err");
    EXPECT_NE(car.CallLog().find("_enableServer@4(0)"), std::string::npos);
    EXPECT_EQ(car.CallLog().find("__apiInit"), std::string::npos);
    // The end puts the names back and keeps the directories and the configuration file.
    EXPECT_EQ(coapiKfEnd(), 0);
    EXPECT_EQ(datGetDekompFileName(), "KFSGLAY.DAT");
    EXPECT_EQ(std::string(datGetTmpFileName()), "KFLISTE.DAT");
    EXPECT_EQ(getWorkPath(), "..\\work");
    EXPECT_EQ(getKonvTmpDir(), "konv.tmp\\");
    EXPECT_EQ(kfGetTempDatFileName(), "");
    EXPECT_EQ(kfGetProcessId(), 0);
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(kfdirsGetDataMode(), 1);
    EXPECT_EQ(kfdirsGetKfDataDir(), KfData());
    EXPECT_EQ(kfGetConfFileName(), "KFCONF0A.DA2");
}

TEST_F(KfTreeTest, ProcessIdsOutsideTheRangeAreRefused) {
    for (int16_t id : {int16_t(0), int16_t(100), int16_t(-1)}) {
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfInitMultiProcess(1, id, 0), 1000);
        EXPECT_EQ(Errors(), std::vector<std::string>{"1000 COAPIKF coapiKfInitMultiProcess 1"});
        EXPECT_EQ(TextOf(1000, 1), "Prozess-ID ausser zul. Bereich");
    }
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInitMultiProcess(3, 1, 0), 3017);
    EXPECT_TRUE(Has(Errors(), "3017 COAPIKF coapiKfInitMultiProcess 2"));
}

TEST_F(KfTreeTest, TheRuntimeIsStartedOnRequest) {
    testutil::SimVehicle car;
    testutil::ScopedWorkingDir in_tree(*this / "bin");
    ASSERT_EQ(coapiKfInitMultiProcess(1, 1, 1), 0) << testing::PrintToString(Errors());
    const std::string log = car.CallLog();
    ASSERT_NE(log.find("_enableServer@4(0)"), std::string::npos);
    EXPECT_LT(log.find("_enableServer@4(0)"), log.find("__apiInit()"));
    EXPECT_EQ(getWorkPath(), root() + "\\work\\");  // process 1 keeps the common names
}

TEST_F(KfTreeTest, ARefusingRuntimeGives3018) {
    testutil::SimVehicle car;
    testutil::ScopedWorkingDir in_tree(*this / "bin");
    // The call log first: the refused EcuPath ends the reading of the file.
    testutil::SimVehicle::Write(
        car.root() + "/api32.ini",
        "[Configuration]\nCallLog=" + car.root() + "/calls.log\nEcuPath=" + car.root() + "/none\n");
    EXPECT_EQ(coapiKfInitMultiProcess(1, 1, 1), 3018);
    EXPECT_TRUE(Has(Errors(), "3018 COAPIKF coapiKfInitMultiProcess 4"));
    EXPECT_NE(car.CallLog().find("__apiInit() -> 0"), std::string::npos) << car.CallLog();
}

TEST_F(KfTreeTest, AMissingRuntimeLibraryGives3016) {
    apiSetLibraryName("libno-such-runtime.so");
    EXPECT_EQ(coapiKfInitMultiProcess(1, 1, 0), 3016);
    EXPECT_TRUE(Has(Errors(), "3016 COAPIKF coapiKfInitMultiProcess 3"));
    EXPECT_EQ(TextOf(3016, 3), "API32.DLL konnte nicht geladen werden");
    apiSetLibraryName(nullptr);
}

// --------------------------------------------------------------------- search path

TEST_F(KfTreeTest, TheSearchPathMovesEveryDirectory) {
    testutil::TempDir other;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        mkdir((other / d).c_str(), 0755);
    testutil::WriteFile(other / "cfgdat/ulte.ini", "[ENVIRON]\n");
    ASSERT_EQ(coapiSetSearchPath(other.path().c_str(), 2, 0), 0);
    const std::string base = other.path() + "\\";
    EXPECT_EQ(kfdirsGetKfDataDir(), base + "data\\");
    EXPECT_EQ(kfdirsGetDataMode(), 2);
    EXPECT_EQ(datGetDataPath(), base + "data\\konv\\");
    EXPECT_EQ(getWorkPath(), base + "work\\");
    EXPECT_EQ(kfdirsGetKfWorkDir(), base + "work\\");
    EXPECT_EQ(getSgdatPath(), base + "sgdat\\");
    EXPECT_EQ(getCfgdatPath(), base + "cfgdat\\");
    EXPECT_EQ(getKmmdatPath(), base + "kmmdat\\");
    std::string ini = base + "cfgdat\\coapi.ini";
    std::replace(ini.begin(), ini.end(), '/', '\\');
    EXPECT_EQ(coapiGetIniFileName(), ini);
    EXPECT_EQ(getGeneralDataPath(), base + "data");
}

TEST_F(KfTreeTest, AnIncompleteTreeOrAFailedMoveLeavesEveryDirectory) {
    const KfDirsState before = kfdirsSave();
    auto unchanged = [&] {
        const KfDirsState now = kfdirsSave();
        EXPECT_EQ(now.kf_data_dir, before.kf_data_dir);
        EXPECT_EQ(now.work, before.work);
        EXPECT_EQ(now.sgdat, before.sgdat);
        EXPECT_EQ(now.cfgdat, before.cfgdat);
        EXPECT_EQ(now.table_path, before.table_path);
        EXPECT_EQ(now.data_mode, before.data_mode);
        EXPECT_EQ(coapiGetSearchPath(), root());
    };
    testutil::TempDir other;
    for (const char* d : {"data", "cfgdat", "work"})
        mkdir((other / d).c_str(), 0755);
    EXPECT_EQ(coapiSetSearchPath(other.path().c_str(), 1, 0), 3051);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"3051 COAPIKF checkGeneralPathes2SearchPath 3",
                                                  "3051 COAPIPFD coapiSetSearchPath 3"}));
    unchanged();
    mkdir((other / "sgdat").c_str(), 0755);
    // A data mode other than 1 or 2, a refresh that cannot run.
    for (auto [mode, refresh] : {std::pair{0, 0}, std::pair{1, 1}}) {
        CEMResetErrorList(0);
        EXPECT_EQ(coapiSetSearchPath(other.path().c_str(), mode, refresh), 1003);
        EXPECT_EQ(Errors().back(), "1003 COAPIPFD coapiSetSearchPath 4");
        unchanged();
    }
    // The script host cannot start in a tree without its configuration.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiSetSearchPath(other.path().c_str(), 2, 0), 1000);
    EXPECT_EQ(Errors().back(), "1000 COAPIPFD coapiSetSearchPath 5");
    unchanged();
}

// --------------------------------------------------------------------- data mode 2

TEST_F(KfTreeTest, ModeTwoConvertsNothingAndReadsTheKonvDirectory) {
    ASSERT_EQ(coapiKfInit(1), 0);
    for (const std::string& f : List("data/konv.tmp"))
        fs::copy_file(*this / ("data/konv.tmp/" + f), *this / ("data/konv/" + f));
    fs::remove_all(*this / "data/konv.tmp");
    fs::create_directory(*this / "data/konv.tmp");
    ASSERT_EQ(coapiKfInit(2), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(List("data/konv.tmp"), std::vector<std::string>{});
    EXPECT_EQ(checkAndKonvertFile("hwnr2.fix", "NOSUCH.DA2"), 0);
    std::string path;
    EXPECT_EQ(getConfFile(&path), 0);
    EXPECT_EQ(path, KfData() + "konv\\KFCONF0A.DA2");
    EXPECT_EQ(std::string(localKfGetKonvDir()), KfData() + "konv\\");
    EXPECT_EQ(datGetDataPath(), KfData() + "konv\\");
    // Single-directory mode keeps the converted tables in the data directory itself.
    coapiKfSetSingleDirMode(1);
    EXPECT_EQ(getConfFile(&path), 0);
    EXPECT_EQ(path, KfData() + "KFCONF0A.DA2");
    coapiKfSetSingleDirMode(0);
}

TEST_F(KfTreeTest, TheAsciiFormOfATable) {
    ASSERT_EQ(coapiKfInit(1), 0);
    std::string path;
    EXPECT_EQ(getAsciiFile("hwnr2.fix", "HWNR.DA2", &path), 0);
    EXPECT_EQ(path, KfData() + "gdaten\\HWNR.DA2");
    // Mode 2 converts the table back into the konv directory, from below the
    // KF data directory.
    fs::create_directories(*this / "data/konv/gdaten");
    fs::copy_file(*this / "data/konv.tmp/HWNR.DA2", *this / "data/konv/gdaten/HWNR.DA2");
    kfdirsSetDataMode(2);
    ASSERT_EQ(getAsciiFile("hwnr2.fix", "HWNR.DA2", &path), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(path, KfData() + "konv\\HWNR.DA2");
    const std::string text = testutil::ReadFile(*this / "data/konv/HWNR.DA2");
    EXPECT_NE(text.find("1234567;7654321;0000001;DME"), std::string::npos) << text;
    EXPECT_EQ(getAsciiFile("hwnr2.fix", "NOSUCH.DA2", &path), 1040);
    kfdirsSetDataMode(0);
    EXPECT_EQ(getAsciiFile("hwnr2.fix", "HWNR.DA2", &path), 1003);
}

// --------------------------------------------------------------------- table files

TEST_F(KfTreeTest, SourcesOfPlainNamesAndOfNamesWithADirectory) {
    std::string path;
    getSourceFile("HWNR.DA2", &path);
    EXPECT_EQ(path, KfData() + "gdaten\\HWNR.DA2");
    getSourceFile("..\\konv.tmp\\zb01.dat", &path);
    EXPECT_EQ(path, KfData() + "zb01\\zb01.dat");
    getSourceFile("x\\zb02", &path);
    EXPECT_EQ(path, KfData() + "zb02zb02");
}

TEST_F(KfTreeTest, ASubdirectoryInTheTempDirectoryCannotBeRemoved) {
    testutil::WriteFile(*this / "data/konv.tmp/a.dat", "a");
    mkdir((*this / "data/konv.tmp/sub").c_str(), 0755);
    EXPECT_EQ(DeleteAllTempKonvFiles(), 1040);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1040 COAPIKF DeleteAllTempKonvFiles 2"});
    EXPECT_EQ(TextOf(1040, 2), KfData() + "konv.tmp\\sub");
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfInit(1), 1040);  // the initialisation ends with it
    rmdir((*this / "data/konv.tmp/sub").c_str());
    EXPECT_EQ(DeleteAllTempKonvFiles(), 0);
    fs::remove_all(*this / "data/konv.tmp");
    EXPECT_EQ(DeleteAllTempKonvFiles(), 0);  // nothing to remove
}

TEST_F(KfTreeTest, TheConfigurationSearch) {
    const std::string gdaten = *this / "data/gdaten/";
    for (const char* f : {"kfconf01.da2", "kfconf09.da2", "KFCONF0A.DA2"})
        std::remove((gdaten + f).c_str());
    std::string name;
    EXPECT_EQ(searchConfFileAa(&name), 1020);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1020 COAPIKF searchConfFileAa 4"});
    EXPECT_EQ(TextOf(1020, 4), KfData() + "gdaten\\kfconf??.da2");
    testutil::WriteFile(gdaten + "kfconf_1.da2", "");
    CEMResetErrorList(0);
    EXPECT_EQ(searchConfFileAa(&name), 1025);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1025 COAPIKF searchConfFileAa 8"});
    // A version of letters or digits after it is taken.
    testutil::WriteFile(gdaten + "kfconf02.da2", "");
    EXPECT_EQ(searchConfFileAa(&name), 0);
    EXPECT_EQ(name, "kfconf02.da2");
    EXPECT_EQ(kfGetConfVersion(), "02");
}

TEST_F(KfTreeTest, VersionNumbers) {
    struct Case {
        const char* name;
        int result;
        std::string version;
        int step;
    };
    const Case cases[] = {
        {"KFCONF0A.DA2", 0, "0a", 0}, {"ab.c.d", 0, "ab", 0}, {"", 1040, "", 1},
        {"kfconf", 1040, "", 2},      {"a.bc", 1040, "", 2},  {".abc", 1040, "", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEMResetErrorList(0);
        std::string version = "x";
        EXPECT_EQ(getVersionNumberAa(c.name, &version), c.result);
        EXPECT_EQ(version, c.version);
        if (c.step) {
            EXPECT_EQ(Errors(),
                      std::vector<std::string>{"1040 COAPIKF getVersionNumberAa " + std::to_string(c.step)});
        }
    }
}

// --------------------------------------------------------------------- module state

TEST_F(KfTreeTest, MembersAreUpperCasedAndBounded) {
    const char* member = nullptr;
    EXPECT_EQ(checkAndReplaceSgMember(nullptr), 0);
    member = "";
    EXPECT_EQ(checkAndReplaceSgMember(&member), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 COAPIKF checkAndReplaceSgMember 2"});
    coapiKfSetSgMember("01a2");
    EXPECT_EQ(checkAndReplaceSgMember(&member), 0);
    EXPECT_STREQ(member, "01A2");
    member = "02ff";
    EXPECT_EQ(checkAndReplaceSgMember(&member), 0);
    EXPECT_STREQ(member, "02FF");
    // A member longer than its 32-character buffer is refused, not copied.
    const std::string long_member(33, 'm');
    member = long_member.c_str();
    CEMResetErrorList(0);
    EXPECT_EQ(checkAndReplaceSgMember(&member), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 COAPIKF checkAndReplaceSgMember 3"});
    EXPECT_EQ(member, long_member.c_str());
    const std::string just_fits(32, 'm');
    member = just_fits.c_str();
    EXPECT_EQ(checkAndReplaceSgMember(&member), 0);
    EXPECT_EQ(std::string(member), std::string(32, 'M'));
}

TEST_F(KfTreeTest, TempFilesLieInTheWorkDirectory) {
    const char* name = "";
    EXPECT_EQ(getTempFile(&name), 1003);  // no configured name before the initialisation
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 COAPIKF getTempFile 1"});
    ASSERT_EQ(coapiKfInit(1), 0);
    const std::string work = root() + "\\work\\";
    EXPECT_EQ(getTempFile(&name), 0);
    EXPECT_EQ(std::string(name), work + "KFLISTE.DAT");
    EXPECT_EQ(datGetTmpListPath(), work + "KFLISTE.DAT");
    EXPECT_EQ(datGetCoWertePath(2), work + "KFCOABG2.DAT");
    name = "own.dat";
    EXPECT_EQ(getTempFile(&name), 0);
    EXPECT_EQ(std::string(name), work + "own.dat");
    // Too long: refused without a report.
    const std::string too_long(33, 'n');
    name = too_long.c_str();
    CEMResetErrorList(0);
    EXPECT_EQ(getTempFile(&name), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    // Direct-file mode and the record layer's search-path mode use the name itself.
    name = "own.dat";
    kfSetCodPathMode(1);
    EXPECT_EQ(recGetCodPathMode(), 1);
    EXPECT_EQ(getTempFile(&name), 0);
    EXPECT_STREQ(name, "own.dat");
    kfSetCodPathMode(7);
    EXPECT_EQ(recGetCodPathMode(), 0);
    datSetDirectFileMode(1);
    name = "direct.dat";
    EXPECT_EQ(getTempFile(&name), 0);
    EXPECT_STREQ(name, "direct.dat");
    EXPECT_EQ(datGetTmpListPath(), work + "own.dat");  // not handed on in direct-file mode
    datSetDirectFileMode(0);
}

TEST_F(KfTreeTest, NamesParametersAndFlags) {
    std::string text;
    kfGetApplicationName(&text);
    EXPECT_EQ(text, "--");
    CodingSetApplicationName("");
    kfGetApplicationName(&text);
    EXPECT_EQ(text, "UNKNOWN");
    kfSetApplicationName("");
    kfSetApplicationName("WORKSHOP");
    kfGetApplicationName(&text);
    EXPECT_EQ(text, "WORKSHOP");
    EXPECT_EQ(coapiKfSetCabdPar("AIF_NUMMER", "0"), 0);
    EXPECT_EQ(coapiKfGetCabdPar("AIF_NUMMER", &text), 0);
    EXPECT_EQ(text, "0");
    EXPECT_EQ(coapiKfDeleteAllCabdPar(), 0);
    EXPECT_EQ(coapiKfGetCabdPar("AIF_NUMMER", &text), 1000);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1000 COAPIPAR coapiGetCabdPar 1"});
    EXPECT_EQ(coapiKfGetCabdPar("APPLIKATION", &text), 0);
    EXPECT_EQ(text, "WORKSHOP");
    kfSetPrefSgName("EGS GETRIEBE");
    kfGetPrefSgName(&text);
    EXPECT_EQ(text, "EGS GETRIEBE");
    ASSERT_EQ(coapiKfInit(1), 0);
    kfGetPrefSgName(&text);
    EXPECT_EQ(text, "");
    setBsuActive(1);
    EXPECT_EQ(getBsuActive(), 1);
    getKfDataDir(&text);
    EXPECT_EQ(text, KfData());
    kfdirsSetDataMode(0);
    EXPECT_EQ(localKfGetKonvDir(), nullptr);
    EXPECT_EQ(getConfFile(&text), 1003);
    EXPECT_EQ(getBsuFile(&text), 1003);
    EXPECT_EQ(text, "");
}

}  // namespace

// --------------------------------------------------------------------- programming from a data-set file

// The data of the fixture set develop/X1234567.0PA: 36 bytes from 0x30 on, at
// load address 0x20010 (offset 0x0010, segment 0x1000, linear 0x0001).
std::string ProgData() {
    std::string data;
    for (int i = 0; i < 36; ++i)
        data += char(0x30 + i);
    return data;
}

uint16_t Crc16Arc(const std::string& bytes) {
    uint16_t crc = 0;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

// The tree with the programming script and a simulated vehicle with the ECU
// descriptions PROG and C_AGS; data mode 65 as the flashing step starts it.
class FlashTest : public KfTreeTest {
  protected:
    void SetUp() override {
        KfTreeTest::SetUp();
        for (const char* prg : {"prog.prg", "c_ags.prg"})
            car_.Describe(prg, testutil::ReadFile(std::string(TREL_TESTDATA) + "/flash/" + prg));
        in_tree_ = std::make_unique<testutil::ScopedWorkingDir>(*this / "bin");
        ASSERT_EQ(coapiKfInit(65), 0) << testing::PrintToString(Errors());
        CDHIntSetMode(1);  // the tree's coapi.ini asks for object files: run the sources
        datSetDirectFileMode(0);
        g_percents.clear();
        coapiKfSetProgressCallback(Progress);
    }
    void TearDown() override {
        coapiKfEnd();
        datSetDirectFileMode(1);
        KfTreeTest::TearDown();
    }

    // count bytes of the variant's flash memory from address on (-1 for a
    // byte never written).
    std::vector<int> Flash(const char* variant, uint32_t address, size_t count) const {
        std::vector<int> out(count, -1);
        std::ifstream in(car_.bin() + "/../state/" + variant + ".flash", std::ios::binary);
        for (size_t i = 0; in && i < count; ++i) {
            char cell[2];
            in.seekg(std::streamoff(2 * (uint64_t(address) + i)));
            if (in.read(cell, 2) && cell[0] == 1) out[i] = uint8_t(cell[1]);
            in.clear();
        }
        return out;
    }
    static std::vector<int> Bytes(const std::string& s) {
        std::vector<int> out;
        for (char c : s)
            out.push_back(uint8_t(c));
        return out;
    }
    // The feed hands out the expansion from its start: the fixture set's 36
    // bytes at 0x20010.
    void ExpectFeedAtTheStart() {
        uint32_t address = 0;
        uint16_t length = 0;
        uint8_t buffer[64];
        ASSERT_EQ(coapiKfGetProgData(&address, buffer, sizeof buffer, &length), 0);
        EXPECT_EQ(address, 0x20010u);
        EXPECT_EQ(length, 36);
    }

    testutil::SimVehicle car_;
    std::unique_ptr<testutil::ScopedWorkingDir> in_tree_;
};

TEST_F(FlashTest, TheDataSetLandsAtItsLoadAddressesThroughTheProgrammingScript) {
    ASSERT_EQ(coapiFlashProgSg("X1234567.0PA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    const std::string data = ProgData();
    std::vector<int> expected = Bytes(data);
    expected.insert(expected.begin(), -1);
    expected.push_back(-1);
    EXPECT_EQ(Flash("prog", 0x2000F, data.size() + 2), expected);
    // One block of 36 bytes, written and checked: the script compared the
    // checksum of the data received with the one read back, both answered by
    // the write job.
    uint16_t blocks = 0;
    int status = 0;
    CDHGetCabdWordPar("BLOECKE", &blocks, &status);
    EXPECT_EQ(blocks, 1);
    const std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, "\"FLASH_LOESCHEN\", \"0;0x100000000\""), 1);
    EXPECT_EQ(testutil::CountOf(log, "\"FLASH_SCHREIBEN\""), 1);
    EXPECT_EQ(testutil::CountOf(log, "\"FLASH_PRUEFSUMME\""), 0);
    // The ECU's checksum of the block agrees with the data set's bytes.
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    coapiMorvaneApiJob("PROG", "FLASH_PRUEFSUMME", "0x20010;36", "");
    uint32_t crc = 0;
    ASSERT_EQ(coapiMorvaneApiResultDWord(&crc, "CRC", 1), 1);
    EXPECT_EQ(crc, Crc16Arc(data));
    // The parameters of the programming script.
    std::string aif;
    EXPECT_EQ(coapiGetCabdPar("AIF_NUMMER", &aif), 0);
    EXPECT_EQ(aif, "0");
    uint16_t word = 1;
    CDHGetCabdWordPar("PROG_WITH_AIF", &word, &status);
    EXPECT_EQ(word, 0);
    // Data mode 1: no binary copy is left in the konv dir; the progress ended at 100.
    EXPECT_FALSE(fs::exists(*this / "data/konv.tmp/X1234567.0PA"));
    ASSERT_FALSE(g_percents.empty());
    EXPECT_EQ(g_percents.back(), 100);
    EXPECT_EQ(std::adjacent_find(g_percents.begin(), g_percents.end()), g_percents.end());

    // A second run starts at the beginning of its own expansion: the same bytes again.
    ASSERT_EQ(coapiFlashProgSg("X1234567.0PA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Flash("prog", 0x2000F, data.size() + 2), expected);
}

TEST_F(FlashTest, BlockFormRecordsReachTheEcuOneByOneWithTheSameBytesInFlash) {
    std::string data;
    for (int i = 0; i < 1280; ++i)
        data += char(i * 7 + i / 256);
    testutil::WriteFile(*this / "data/develop/LANG.0PA", dstest::BlockFormSet(data));
    ASSERT_EQ(coapiFlashProgSg("LANG.0PA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Flash("prog", 0x30100, data.size()), Bytes(data));
    EXPECT_EQ(Flash("prog", 0x300FF, 1), std::vector<int>{-1});
    EXPECT_EQ(Flash("prog", 0x30100 + uint32_t(data.size()), 1), std::vector<int>{-1});
    // Six records (5 x 224 + 160 bytes) reach the ECU in six jobs, one per record.
    uint16_t blocks = 0;
    int status = 0;
    CDHGetCabdWordPar("BLOECKE", &blocks, &status);
    EXPECT_EQ(blocks, 6);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "\"FLASH_SCHREIBEN\""), 6);
}

TEST_F(FlashTest, FailuresReportTheirStepAndCloseTheFeed) {
    // Conversion: the data set's check is wrong.
    EXPECT_EQ(coapiFlashProgSg("KAPUTT.0PA", "prog", "PROG"), 1040);
    EXPECT_TRUE(Has(Errors(), "1040 COAPIKF MakeBinFromDsFile 1"));
    EXPECT_NE(TextOf(1040, 1).find("KAPUTT.0PA"), std::string::npos);
    // Expansion: its block count counts only blocks ending with type 10.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiFlashProgSg("ZWEI.0PA", "prog", "PROG"), 1000);
    EXPECT_TRUE(Has(Errors(), "1000 COAPIKF coapiFlashProgSg 2"));
    EXPECT_NE(TextOf(1000, 2).find("ZWEI.0PA"), std::string::npos);
    EXPECT_FALSE(fs::exists(*this / "data/konv.tmp/ZWEI.0PA"));
    // The script: the ECU does not answer its write job after the first block was pulled.
    CEMResetErrorList(0);
    car_.Describe("prog.prg",
                  "variant PROG\njob FLASH_LOESCHEN\n  flash erase\n  text JOB_STATUS = OKAY\n"
                  "job FLASH_SCHREIBEN\n  noanswer\n");
    const int code = coapiFlashProgSg("X1234567.0PA", "prog", "PROG");
    EXPECT_NE(code, 0);
    EXPECT_TRUE(Has(Errors(), std::to_string(code) + " COAPIKF coapiFlashProgSg 3"))
        << testing::PrintToString(Errors());
    // The feed was closed: the next request opens the expansion again from its start.
    ExpectFeedAtTheStart();
    // A script that does not exist.
    CEMResetErrorList(0);
    EXPECT_EQ(coapiFlashProgSg("X1234567.0PA", "fehlt", "PROG"), 1000);
    EXPECT_TRUE(Has(Errors(), "1000 COAPIKF coapiFlashProgSg 3"));
    // An ECU whose memory does not hold what it received (its read-back
    // checksum is always 1): the script's comparison fails (2030, its step
    // PRUEFSUMME).
    CEMResetErrorList(0);
    car_.Describe("prog.prg",
                  "variant PROG\njob FLASH_LOESCHEN\n  flash erase\n  text JOB_STATUS = OKAY\n"
                  "job FLASH_SCHREIBEN\n  flash write ANTWORT EMPFANG_CRC\n  word SPEICHER_CRC = 1\n"
                  "  text JOB_STATUS = OKAY\n");
    EXPECT_EQ(coapiFlashProgSg("X1234567.0PA", "prog", "PROG"), 2030);
    EXPECT_TRUE(Has(Errors(), "2030 COAPIKF coapiFlashProgSg 3")) << testing::PrintToString(Errors());
    std::string step;
    EXPECT_EQ(coapiGetCabdPar("SCHRITT", &step), 0);
    EXPECT_EQ(step, "PRUEFSUMME");
}

// The data set is converted, expanded and its expansion read through before
// the programming script addresses the ECU: a refused data set never reaches
// it, so its flash stays as it was.
TEST_F(FlashTest, ARefusedDataSetNeverReachesTheEcu) {
    ASSERT_EQ(coapiFlashProgSg("X1234567.0PA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    const std::vector<int> programmed = Flash("prog", 0x2000F, 38);
    for (const char* set : {"KAPUTT.0PA", "ZWEI.0PA", "FEHLT.0PA"}) {
        SCOPED_TRACE(set);
        car_.ClearCallLog();
        EXPECT_NE(coapiFlashProgSg(set, "prog", "PROG"), 0);
        EXPECT_EQ(car_.CallLog().find("__apiJob("), std::string::npos) << car_.CallLog();
        EXPECT_EQ(Flash("prog", 0x2000F, 38), programmed);
    }
}

// The read-through refuses an expansion the reader cannot hand out whole and
// leaves the reader closed; a sound one reads to its end and the feed then
// starts at its beginning.
TEST_F(FlashTest, TheReadThroughOfTheExpansion) {
    ASSERT_EQ(kfFlashPrepare("X1234567.0PA"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(kfCheckExpansion(), 0);
    ExpectFeedAtTheStart();
    kfCloseProgDataFeed();
    // A block missing at the end: the first portion reads, then the reader fails.
    testutil::TempDir dir;
    const std::string bad =
        rectest::Compile(dir, "bad.dat", "raw 0x201 02\nraw 0x301 00\nraw 0x501 04 00 00 10 01 02 03 04\n");
    ASSERT_FALSE(bad.empty());
    std::filesystem::copy_file(bad, datGetDekompFileName(), std::filesystem::copy_options::overwrite_existing);
    CEMResetErrorList(0);
    EXPECT_EQ(kfCheckExpansion(), -4);
    EXPECT_TRUE(Has(Errors(), "4004 SGKDAT datGetNextData 4")) << testing::PrintToString(Errors());
    uint16_t offset = 0;
    uint32_t consumed = 0;
    uint8_t buffer[4];
    EXPECT_EQ(datGetNextData(&offset, 4, buffer, &consumed), -2);  // closed
}

TEST_F(FlashTest, TheReferencesAreReadWithoutProgramming) {
    ASSERT_EQ(coapiKfKonvertGetRef("REF.0DA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    std::string name, index, number;
    datGetReferenzDaten(&name, &index, &number);
    EXPECT_EQ(name + "|" + index + "|" + number, "12345678|90|CDEFG");
    const std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, "\"AIF_LESEN\""), 1);
    EXPECT_EQ(testutil::CountOf(log, "FLASH_"), 0);
    EXPECT_FALSE(fs::exists(*this / "data/konv.tmp/REF.0DA"));
    // An ECU without the AIF job: the script's code with step 1.
    car_.Describe("prog.prg", "variant PROG\n");
    CEMResetErrorList(0);
    const int code = coapiKfKonvertGetRef("REF.0DA", "prog", "PROG");
    EXPECT_NE(code, 0);
    EXPECT_TRUE(Has(Errors(), std::to_string(code) + " COAPIKF coapiKfKonvertGetRef 1"));
}

TEST_F(FlashTest, ProgrammingModeFromTheFileName) {
    struct Case {
        const char* file;
        const char* hwnr;
        int status, mode;
        const char* prog_hwnr;  // null: not set
    } cases[] = {
        {"X1234567.0PA", nullptr, 0, 2, "X123456"},
        {"dir\\X1234567.0pa", "", 0, 2, "X123456"},
        {"X1234567.PAF", "7654321", 0, 2, "7654321"},
        {"X1234567.0BA", nullptr, 0, 2, ""},
        {"X1234567.0DA", "7654321", 0, 1, nullptr},
        {"AB.0PA", nullptr, 0, 2, "A"},  // fewer than 8 characters before the dot
        {".0PA", nullptr, 0, 2, ""},
        {"X1234567", nullptr, 1000, 0, nullptr},
    };
    for (const Case& c : cases) {
        coapiKfDeleteAllCabdPar();
        EXPECT_EQ(setProgModeFromFile(c.file, c.hwnr), c.status) << c.file;
        uint16_t mode = 0;
        int status = 0;
        CDHGetCabdWordPar("PROG_MODE", &mode, &status);
        EXPECT_EQ(mode, c.mode) << c.file;
        std::string hwnr;
        const int found = coapiKfGetCabdPar("PROG_HWNR", &hwnr);
        EXPECT_EQ(found == 0, c.prog_hwnr != nullptr) << c.file;
        if (c.prog_hwnr) {
            EXPECT_EQ(hwnr, c.prog_hwnr) << c.file;
        }
    }
}

TEST_F(FlashTest, TheTransmissionIdentification) {
    ASSERT_EQ(readAgsIdent(), 0) << testing::PrintToString(Errors());
    std::string ident;
    EXPECT_EQ(coapiKfGetCabdPar("AGS_IDENT", &ident), 0);
    EXPECT_EQ(ident, "7512345");
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "__apiJob(\"C_AGS\", \"IDENT\""), 1);
}

TEST_F(FlashTest, DataModeTwoTakesTheBinaryFileFromTheKonvDirectory) {
    coapiKfEnd();
    ASSERT_EQ(coapiKfInit(2 | kKfTolerant), 0);
    CDHIntSetMode(1);
    std::string group = "GRP", file = "X.0PA";
    EXPECT_EQ(MakeBinFromDsFile("develop\\", &group, &file), 0);
    EXPECT_EQ(file, KfData() + "konv\\X.0PA");
    EXPECT_EQ(group, KfData() + "konv\\GRP");
    group = "-";
    EXPECT_EQ(MakeBinFromDsFile("develop\\", &group, &file), 0);
    EXPECT_EQ(group, "-");
    // Converted in mode 1 and placed by hand: mode 2 programs it as it is.
    ASSERT_EQ(DsFileToBin((*this / "data/develop/X1234567.0PA").c_str(),
                          (*this / "data/konv/X1234567.0PA").c_str()),
              0);
    ASSERT_EQ(coapiFlashProgSg("X1234567.0PA", "prog", "PROG"), 0) << testing::PrintToString(Errors());
    EXPECT_EQ(Flash("prog", 0x20010, 36), Bytes(ProgData()));
    EXPECT_TRUE(fs::exists(*this / "data/konv/X1234567.0PA"));  // kept in data mode 2
    kfdirsSetDataMode(3);
    EXPECT_EQ(MakeBinFromDsFile("develop\\", &group, &file), 1003);
    EXPECT_TRUE(Has(Errors(), "1003 COAPIKF MakeBinFromDsFile 2"));
}

// The progress of a 1000-byte expansion whose four records end at 250, 500,
// 750 and 1000 bytes, of an empty one and of one read in one portion.
TEST_F(KfTreeTest, ProgressIsReportedOncePerPercentageAndAcrossRuns) {
    auto data = [](int count) {
        std::string hex;
        for (int i = 0; i < count; ++i)
            hex += " 5A";
        return hex;
    };
    coapiKfSetProgressCallback(Progress);
    g_percents.clear();
    // Reads the whole expansion; the lengths of the portions.
    auto run = [&](const std::string& records) {
        std::vector<int> lengths;
        if (records.empty()) {
            testutil::WriteFile(*this / "bin/KFSGLAY.DAT", "");
        } else {
            EXPECT_FALSE(rectest::Compile(tmp_, "bin/KFSGLAY.DAT", records).empty());
        }
        uint8_t buffer[1000];
        uint32_t address = 0;
        uint16_t length = 0;
        do {
            EXPECT_EQ(coapiKfGetProgData(&address, buffer, sizeof buffer, &length), 0)
                << testing::PrintToString(Errors());
            lengths.push_back(length);
        } while (length != 0 && lengths.size() < 10);
        return lengths;
    };
    // An empty expansion is all done: 100, without a division by zero.
    EXPECT_EQ(run(""), (std::vector<int>{0}));
    EXPECT_EQ(g_percents, (std::vector<int16_t>{100}));
    // Four blocks of one record each, a portion each: 0x201 and 0x301 records
    // of 5 bytes each, data records of 8 + n bytes.
    g_percents.clear();
    const std::string quarters = "raw 0x201 04\nraw 0x301 00\nraw 0x501 E8 00 10 10" + data(232) +
                                 "\nraw 0x301 01\nraw 0x501 ED 00 10 10" + data(237) +
                                 "\nraw 0x301 02\nraw 0x501 ED 00 10 10" + data(237) +
                                 "\nraw 0x301 03\nraw 0x501 ED 00 10 10" + data(237) + "\n";
    EXPECT_EQ(run(quarters), (std::vector<int>{232, 237, 237, 237, 0}));
    ASSERT_EQ(fs::file_size(*this / "bin/KFSGLAY.DAT"), 1000u);
    EXPECT_EQ(g_percents, (std::vector<int16_t>{25, 50, 75, 100}));
    // The last percentage survives: a run whose first value is 100 again reports nothing.
    g_percents.clear();
    EXPECT_EQ(run("raw 0x201 01\nraw 0x301 00\nraw 0x501 02 00 10 10 01 02\n"), (std::vector<int>{2, 0}));
    EXPECT_EQ(g_percents, (std::vector<int16_t>{}));
}
