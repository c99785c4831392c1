// Tests of the scripts' diagnostic functions: scripts of testdata/dia run
// through the script host against the simulated runtime, checked by their
// results, the error list, the return value and the runtime's call log.
#include "coding/script/lfcdhdia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/script/cdhint.h"
#include "coding/script/lftimer.h"
#include "coding/script/ult_test_util.h"
#include "runtime/simtest.h"

namespace fs = std::filesystem;

namespace {

// One reported error as the list holds it.
struct Reported {
    // Errors() passes null for CEMGetError's third and last out arguments, so an entry that
    // differs only in those still compares equal here.
    int code;
    std::string module;
    std::string function;
    int step;
    std::string text1;
    std::string text2;
    // Compares member by member, which lets a test check a whole std::vector<Reported> at once:
    // number of entries, their order and every field.
    bool operator==(const Reported&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Reported; without it a failed comparison prints raw bytes.
std::ostream& operator<<(std::ostream& os, const Reported& r) {
    return os << r.code << " " << r.module << " " << r.function << " " << r.step << " [" << r.text1 << "] ["
              << r.text2 << "]";
}

// An installation tree set as the search path (the interpreter's configuration
// and the diagnostic error texts in cfgdat/ beside data/, scripts in sgdat/,
// WORKING_DIR "..\\work") over a simulated vehicle with the coding ECU D_CODIER.
class DiaTest : public ::testing::Test {
  protected:
    DiaTest() {
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/coapi.ini", "[Pfadangaben]\nWORKING_DIR=..\\work\n");
        const std::string data = TREL_TESTDATA;
        fs::copy_file(data + "/compile/hostrows.inc", env_ / "sgdat/hostrows.inc");
        // Only the .ips scripts go to sgdat. The ECU description d_codier.prg in the same
        // directory is handed to the simulated vehicle below instead.
        for (const auto& entry : fs::directory_iterator(data + "/dia"))
            if (entry.path().extension() == ".ips")
                fs::copy_file(entry.path(), env_ / ("sgdat/" + entry.path().filename().string()));
        // The section is present but empty: CDHapiInit finds its file and records no 2006, while
        // every code falls back to the runtime's own text. Tests that need an entry write the file
        // again.
        ErrorTexts("edierror.ger", "[MORVANEFEHLER]\n");
        car_.Describe("d_codier.prg", testutil::ReadFile(data + "/dia/d_codier.prg"));
        UltSetTimerMode(ULT_TIMER_UNSET);
        UltClearCancel();
    }
    // A destructor body runs before the members are destroyed, so the interpreter ends while the
    // installation tree and the vehicle still exist. Tests that loop or inspect the end call
    // CDHIntEnd themselves as well.
    ~DiaTest() override { CDHIntEnd(); }

    void ErrorTexts(const std::string& file, const std::string& text) {
        testutil::WriteFile(env_ / ("cfgdat/" + file), text);
    }
    // Runs a script of testdata/dia as the coding API does: names set, then load and run.
    int Run(const std::string& script) {
        // Parameters, buffers, modes and trace levels must be set before this call. The result is
        // -100 when the interpreter does not start, else that of CDHIntRun, which is 0 even when a
        // diagnostic function ended the script; such an end shows in Return() and Errors(). The
        // interpreter is left initialised, so a test that runs several scripts calls CDHIntEnd
        // between them.
        CDHSetCabdName(script.c_str());
        if (CDHIntInit() != 0) return -100;
        EXPECT_EQ(CDHIntSetScriptFile(script.c_str()), 0) << testutil::ReadFile(car_.bin() + "/vire.err");
        return CDHIntRun(nullptr);
    }
    void SetPar(const char* name, const char* value) {
        int status;
        CDHSetCabdPar(name, value, &status);
    }
    std::string Par(const char* name) { return ult_test::CabdPar(name); }
    int Word(const char* name) { return ult_test::CabdWordPar(name); }
    int Return() {
        // Starts at -1 so that a getter that writes nothing cannot pass for the return value 0.
        int v = -1;
        CDHGetReturnVal(&v);
        return v;
    }
    std::vector<Reported> Errors() {
        std::vector<Reported> list;
        for (int i = 0; i < CEMGetErrorCount(); ++i) {
            Reported r;
            CEMGetError(i, &r.code, nullptr, &r.module, &r.function, &r.step, &r.text1, &r.text2, nullptr);
            list.push_back(r);
        }
        return list;
    }
    // A job-data block in a new buffer, its handle in word parameter BUFFER:
    // kind 1, unit 1, the data count, address 0x10, the data and the end byte.
    int Block(const std::vector<uint8_t>& data, size_t extra = 1) {
        // Bytes 0 to 20 are the header and the data start at byte 21. With the default extra the
        // size is 21 + data + 1: two data bytes give 24, and no data gives 22, the smallest size
        // CDHapiJobData accepts.
        std::vector<uint8_t> block(21, 0);
        block[0] = 1;
        block[1] = 1;
        // The count goes into bytes 13 and 14, least significant first: 2 data bytes give 02 00,
        // 300 would give 2C 01. Byte 15 repeats the low byte.
        block[13] = uint8_t(data.size());
        block[14] = uint8_t(data.size() >> 8);
        block[15] = uint8_t(data.size());
        block[17] = 0x10;
        block.insert(block.end(), data.begin(), data.end());
        // resize fills the added bytes with 03, so extra is the number of end bytes behind the
        // data.
        block.resize(block.size() + extra, 0x03);
        return Buffer(block);
    }
    int Buffer(const std::vector<uint8_t>& bytes) {
        // 0 is a usable handle, as ResultsOfEveryKind reads buffer 0, so -1 marks "none yet". The
        // handle reaches the script as a 16-bit word parameter, and each call replaces the one set
        // before.
        CDHBinBufHandle h = -1;
        int status = 0;
        CDHBinBufCreate(&h, &status);
        CDHBinBufWrite(h, bytes.data(), int(bytes.size()), &status);
        CDHSetCabdWordPar("BUFFER", uint16_t(h), &status);
        return h;
    }
    // The trace file, named as the work-file paths name it: upper case.
    std::string Trace() { return testutil::ReadFile(env_ / "work/SGDATA.TRC"); }

    // Declared before car_, so the tree is built first and removed last.
    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(DiaTest, JobBeforeInitEndsTheScriptWith2001) {
    EXPECT_EQ(Run("dia_job_before_init"), 0);
    EXPECT_EQ(Return(), 2001);
    // The module carries no script name here: the readiness check records its error directly and
    // does not go through CDHapiReportError.
    EXPECT_EQ(Errors(), (std::vector<Reported>{{2001, "LFCDHDIA.CPP", "CDHapiJob", 1, "", ""}}));
    // The end request skips the statements behind the failed call, but the part of the script that
    // sets EXIT still runs.
    EXPECT_EQ(Par("AFTER_JOB"), "<unset>");
    EXPECT_EQ(Par("EXIT"), "ran");
    EXPECT_EQ(car_.CallLog().find("__apiJob"), std::string::npos);
}

TEST_F(DiaTest, ResultsOfEveryKind) {
    SetPar("EXPECTED", "OKAY");
    EXPECT_EQ(Run("dia_results"), 0);
    EXPECT_EQ(Errors(), std::vector<Reported>{});
    EXPECT_EQ(Return(), 0);
    EXPECT_EQ(Par("VARIANTE"), "D_CODIER");
    // Word parameters are unsigned 16-bit values, so -12 is read back as 65524.
    EXPECT_EQ(Word("TEMPERATUR"), uint16_t(-12));
    EXPECT_EQ(Word("TEMPERATUR_AN"), 1);
    EXPECT_EQ(Word("AUS_AN"), 0);
    EXPECT_EQ(Word("SETS"), 2);
    EXPECT_EQ(Par("SPANNUNG"), "12.50");
    EXPECT_EQ(Word("BINARY_STATUS"), 0);
    EXPECT_EQ(Par("HEX"), "01A2FF");
    // The length counts hex digits, not bytes: the three bytes 01 A2 FF give 6.
    EXPECT_EQ(Word("HEX_LENGTH"), 6);
    EXPECT_EQ(Par("CHECKED"), "yes");
    std::string text;
    int status;
    // Reads the buffer itself from outside the script. HEX above comes from the kept binary
    // result, so the two checks cover both places CDHapiResultBinary writes to.
    CDHBinBufToStr(0, &text, &status);
    EXPECT_EQ(text, "01A2FF");
}

TEST_F(DiaTest, OtherJobStatusIs2002WithTheResultFirst) {
    SetPar("EXPECTED", "ERROR_ECU");
    EXPECT_EQ(Run("dia_results"), 0);
    EXPECT_EQ(Return(), 2002);
    EXPECT_EQ(Errors(), (std::vector<Reported>{{2002, "LFCDHDIA.CPP", "CDHapiCheckJobStatus", 2,
                                                "Result OKAY != ERROR_ECU", ""}}));
    EXPECT_EQ(Par("CHECKED"), "<unset>");
}

TEST_F(DiaTest, RuntimeErrorsAreMappedAndEndTheScript) {
    // Only 25 has an entry. 19, 20 and 26 therefore show the runtime's own texts, and 25 and 26
    // share code 2022 but differ in text.
    ErrorTexts("edierror.ger", "[MORVANEFEHLER]\n25=Steuergeraet lehnt ab\n");
    // Set with its extension, yet the reports below expect "D_CODIER" without it.
    CDHSetSgbdName("D_CODIER.PRG");
    const struct {
        const char* job;
        int code;
        const char* text;
    } cases[] = {
        {"FEHLER_19", 2020, "ECU does not answer"},
        {"FEHLER_20", 2021, "ECU answers wrongly"},
        {"FEHLER_25", 2022, "Steuergeraet lehnt ab"},
        {"FEHLER_26", 2022, "ECU reports a negative answer"},
    };
    for (const auto& c : cases) {
        CEMResetErrorList(0);
        SetPar("JOB", c.job);
        // Coding parameters outlive a run, so a value left by an earlier case could be mistaken
        // for this one's. Setting the parameter empty is also why the check below expects "" and
        // not "<unset>".
        SetPar("AFTER_RESULT", "");
        EXPECT_EQ(Run("dia_runtime_error"), 0) << c.job;
        EXPECT_EQ(Return(), c.code) << c.job;
        EXPECT_EQ(Errors(), (std::vector<Reported>{{c.code, "LFCDHDIA.CPP (dia_runtime_error.IPS/IPO)",
                                                    "CDHapiResultText", 1, c.text, "D_CODIER"}}))
            << c.job;
        EXPECT_EQ(Par("AFTER_RESULT"), "") << c.job;
        // "FEHLER_" has 7 characters, so c.job + 7 points at the digits: "FEHLER_19" gives 19.
        // What is kept is the runtime's code, not the mapped 2020.
        EXPECT_EQ(CDHapiGetLastError(), std::stoi(c.job + 7)) << c.job;
        CDHIntEnd();
    }
}

TEST_F(DiaTest, ErrorTextsFromTheGermanStandInOrTheRuntime) {
    // No ECU description name: the error text alone (the handler's getter has
    // recorded that the name is empty).
    fs::remove(env_ / "cfgdat/edierror.ger");
    ErrorTexts("edierror.txt", "[MORVANEFEHLER]\n19=Keine Antwort\n");
    SetPar("JOB", "FEHLER_19");
    EXPECT_EQ(Run("dia_runtime_error"), 0);
    // This entry comes before the mapped error in the list, because the name is fetched while the
    // report is still being put together.
    const Reported no_name{1000, "CDH", "CDHGetSgbdName", 1, "", ""};
    EXPECT_EQ(Errors(), (std::vector<Reported>{no_name,
                                               {2020, "LFCDHDIA.CPP (dia_runtime_error.IPS/IPO)",
                                                "CDHapiResultText", 1, "Keine Antwort", ""}}));
    // The path is compared as text, with the ".." step and the backslashes unresolved.
    EXPECT_EQ(CDHapiGetErrorTextFile(), env_.root() + "\\data\\..\\cfgdat\\edierror.txt");
    CDHIntEnd();

    // Neither file: 2006 with the first path, the runtime's own texts.
    fs::remove(env_ / "cfgdat/edierror.txt");
    CEMResetErrorList(0);
    // JOB still holds FEHLER_19 from the first half, since CDHIntEnd does not clear the coding
    // parameters.
    EXPECT_EQ(Run("dia_runtime_error"), 0);
    // The order follows the run: 2006 from the start, which does not stop the script, then the
    // empty name, then the job's error. The 2006 entry spells the function "CDHApiInit", the
    // failed-start report "CDHapiInit", and the comparison is case-sensitive.
    EXPECT_EQ(Errors(), (std::vector<Reported>{{2006, "LFCDHDIA.CPP", "CDHApiInit", 1,
                                                env_.root() + "\\data\\..\\cfgdat\\edierror.ger", ""},
                                               no_name,
                                               {2020, "LFCDHDIA.CPP (dia_runtime_error.IPS/IPO)",
                                                "CDHapiResultText", 1, "ECU does not answer", ""}}));
    EXPECT_EQ(CDHapiGetErrorTextFileFound(), 0);
    EXPECT_EQ(Return(), 2020);
}

TEST_F(DiaTest, OtherLanguageHasNoStandIn) {
    CodingSetLanguage("eng");
    ErrorTexts("edierror.txt", "[MORVANEFEHLER]\n");
    EXPECT_EQ(Run("dia_init_end"), 0);
    EXPECT_EQ(Errors(), (std::vector<Reported>{{2006, "LFCDHDIA.CPP", "CDHApiInit", 1,
                                                env_.root() + "\\data\\..\\cfgdat\\edierror.eng", ""}}));
    EXPECT_EQ(Return(), 0);  // 2006 leaves the return value alone
    EXPECT_EQ(Par("DONE"), "yes");
}

TEST_F(DiaTest, ApplicationOwnsTheRuntime) {
    CDHapiSetExternalInit(1);
    coapiMorvaneApiInit();
    // Drops the application's own start from the log, so that the count of 0 below speaks for the
    // script and the interpreter only.
    car_.ClearCallLog();
    EXPECT_EQ(Run("dia_init_end"), 0);
    // Still ready after the script's CDHapiEnd, because that call leaves a runtime owned by the
    // application alone.
    EXPECT_EQ(CDHapiGetReady(), 1);
    EXPECT_EQ(Par("DONE"), "yes");
    CDHIntEnd();
    std::string log = car_.CallLog();
    EXPECT_EQ(testutil::CountOf(log, "__apiInit"), 0u) << log;
    EXPECT_EQ(testutil::CountOf(log, "__apiEnd"), 0u) << log;
    // Still started: a job of the application runs.
    coapiMorvaneApiJob("D_CODIER", "IDENT", "", "");
    EXPECT_NE(car_.CallLog().find("__apiJob(\"D_CODIER\", \"IDENT\", \"\", \"\") -> state=1 error=0"),
              std::string::npos);
}

TEST_F(DiaTest, ScriptsStartAndEndTheRuntime) {
    EXPECT_EQ(Run("dia_init_end"), 0);
    EXPECT_EQ(CDHapiGetReady(), 0);
    std::string log = car_.CallLog();
    // Run() does not end the interpreter, so the one start and the one end counted here come from
    // the script's own calls.
    EXPECT_EQ(testutil::CountOf(log, "__apiInit"), 1u) << log;
    EXPECT_EQ(testutil::CountOf(log, "__apiEnd"), 1u) << log;
    EXPECT_EQ(Errors(), std::vector<Reported>{});
}

TEST_F(DiaTest, TraceLevelsArePassedWhenSet) {
    CDHapiSetIfhTrace("3");
    EXPECT_EQ(Run("dia_init_end"), 0);
    std::string log = car_.CallLog();
    EXPECT_NE(log.find("__apiSetConfig(\"IFHTRACE\", \"3\")"), std::string::npos) << log;
    // An empty level is not passed as an empty value; its name does not reach the runtime at all.
    EXPECT_EQ(log.find("APITRACE"), std::string::npos) << log;
}

TEST_F(DiaTest, VerificationModesTraceOrSend) {
    // Each row gives the mode, the data, the expected trace text and the number of blocks sent.
    // Empty data counts as "every byte is FF", so mode 2 sends nothing for it. Mode 1 has no such
    // exception: a lone FF is still traced.
    const struct {
        int mode;
        std::vector<uint8_t> data;
        const char* trace;
        size_t sent;
    } cases[] = {
        {0, {0xFF, 0xFF}, "", 1},       {2, {0x01, 0xFF}, "", 1},
        {2, {0xFF, 0xFF}, "", 0},       {2, {}, "", 0},
        {3, {0xFF, 0xFF}, "", 0},       {3, {0x01, 0xFF}, "01FF\n", 0},
        {1, {0x01, 0xFF}, "01FF\n", 0}, {1, {0xFF}, "FF\n", 0},
    };
    for (const auto& c : cases) {
        // The trace is appended to, so a line from the previous case would otherwise show up in
        // this one. When no file is written, Trace() gives "".
        fs::remove(env_ / "work/SGDATA.TRC");
        car_.ClearCallLog();
        CDHSetVerificationMode(c.mode);
        Block(c.data);
        EXPECT_EQ(Run("dia_job_data"), 0) << c.mode;
        EXPECT_EQ(Trace(), c.trace) << c.mode;
        EXPECT_EQ(testutil::CountOf(car_.CallLog(), "__apiJobData(\"D_CODIER\""), c.sent) << c.mode;
        EXPECT_EQ(Errors(), std::vector<Reported>{}) << c.mode;
        CDHIntEnd();
    }
}

TEST_F(DiaTest, SentBlockIsWrittenIntoTheCodingMemory) {
    CDHSetVerificationMode(2);
    Block({0x01, 0xFF});
    EXPECT_EQ(Run("dia_job_data"), 0);
    std::string log = car_.CallLog();
    // The whole 24-byte block is sent, header and end byte included: 02 00 at bytes 13 and 14 is
    // the count, 10 at byte 17 the address, 01 FF at bytes 21 and 22 the data, 03 the end byte.
    EXPECT_NE(
        log.find("__apiJobData(\"D_CODIER\", \"CODIERDATEN_SCHREIBEN\", <01 01 00 00 00 00 00 00 00 00 00 00 "
                 "00 02 00 02 00 10 00 00 00 01 FF 03>, \"\") -> state=1 error=0"),
        std::string::npos)
        << log;
}

TEST_F(DiaTest, TraceGetsOneLinePerBlock) {
    CDHSetVerificationMode(1);
    // The file is not removed between the two runs, so the second line must land behind the first
    // even though the interpreter was ended in between.
    for (uint8_t first : {0x01, 0x02}) {
        Block({first, 0xFF});
        EXPECT_EQ(Run("dia_job_data"), 0);
        CDHIntEnd();
    }
    EXPECT_EQ(Trace(), "01FF\n02FF\n");
}

TEST_F(DiaTest, MissingBinaryResultGivesStatusMinusOne) {
    CDHSetSgbdName("D_CODIER");
    EXPECT_EQ(Run("dia_binary_missing"), 0);
    EXPECT_EQ(Errors(),
              (std::vector<Reported>{{2000, "LFCDHDIA.CPP (dia_binary_missing.IPS/IPO)", "CDHapiResultBinary",
                                      1, "result not found: FEHLT", "D_CODIER"}}));
    // 35 is none of 19, 20, 25 and 26, so the report uses the general code 2000.
    EXPECT_EQ(CDHapiGetLastError(), 35);  // result not found
    EXPECT_EQ(Return(), 2000);
    // -1 reads back as 65535. The status arrives although the statements behind the call are
    // skipped, so it is written before the script's end takes effect.
    EXPECT_EQ(Word("STATUS"), uint16_t(-1));
    EXPECT_EQ(Par("AFTER_RESULT"), "<unset>");
}

TEST_F(DiaTest, BlocksThatCannotBeSentAreRefused) {
    // One byte over the limit of 1024. Its data count is 0, so the size alone causes the refusal.
    std::vector<uint8_t> over_long(1025, 0);
    std::vector<uint8_t> count_past_end(22, 0);
    // Two data bytes from byte 21 need 21 + 2 = 23 bytes, but the block has 22. The size alone
    // would pass; the count does not.
    count_past_end[13] = 2;
    const struct {
        std::vector<uint8_t> bytes;
        const char* size;
    } cases[] = {{over_long, "1025"}, {std::vector<uint8_t>(21, 0), "21"}, {count_past_end, "22"}, {{}, "0"}};
    // Mode 0 would send the block and mode 1 would trace it. Expecting the same refusal in both
    // shows that the check comes before either path.
    for (int mode : {0, 1}) {
        for (const auto& c : cases) {
            CEMResetErrorList(0);
            car_.ClearCallLog();
            CDHSetVerificationMode(mode);
            Buffer(c.bytes);
            EXPECT_EQ(Run("dia_job_data"), 0) << c.size;
            EXPECT_EQ(Return(), 1000) << c.size;
            EXPECT_EQ(Errors(),
                      (std::vector<Reported>{{1000, "LFCDHDIA.CPP", "CDHapiJobData", 3, c.size, ""}}))
                << c.size;
            EXPECT_EQ(Par("AFTER_JOB"), "<unset>") << c.size;
            EXPECT_EQ(car_.CallLog().find("__apiJobData"), std::string::npos) << c.size;
            // Checks for the file itself, since Trace() could not tell a missing file from an
            // empty one.
            EXPECT_FALSE(fs::exists(env_ / "work/SGDATA.TRC")) << c.size;
            CDHIntEnd();
        }
    }
}

TEST_F(DiaTest, TraceFileThatCannotBePlaced) {
    // Names a directory that does not exist, so the trace file has no place to go.
    testutil::WriteFile(env_ / "cfgdat/coapi.ini", "[Pfadangaben]\nWORKING_DIR=..\\nodir\n");
    CDHSetVerificationMode(1);
    Block({0x01});
    EXPECT_EQ(Run("dia_job_data"), 0);
    std::vector<Reported> errors = Errors();
    ASSERT_FALSE(errors.empty());
    // Only the last entry is checked, because the functions that build the path may record errors
    // of their own first.
    EXPECT_EQ(errors.back(), (Reported{1000, "LFCDHDIA.CPP", "CDHapiJobData", 2, "Sgdata.trc", ""}));
    EXPECT_EQ(Return(), 0);  // the trace's failures leave the return value alone
    EXPECT_EQ(Par("AFTER_JOB"), "ran");
}

TEST_F(DiaTest, CindrelJobsGoToTheFlashingLibraryOnlyFromCDHapiJob) {
    EXPECT_EQ(Run("dia_cindrel"), 0);
    std::string log = car_.CallLog();
    EXPECT_NE(log.find("cindrelApiJob(\"CINDREL\", \"PROGRAMMIEREN\", \"a;b\", \"STATUS\") -> 0"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("__apiJob(\"CINDREL\", \"PROGRAMMIEREN\""), std::string::npos) << log;
    // apiJob does not look at the ECU description, so the same name reaches the runtime here.
    EXPECT_NE(log.find("__apiJob(\"CINDREL\", \"API_JOB\""), std::string::npos) << log;
}

TEST_F(DiaTest, ApiFamilyReturnsFlagsAndReportsNothing) {
    ErrorTexts("edierror.ger", "[MORVANEFEHLER]\n25=Abgelehnt\n");
    ASSERT_EQ(CDHIntInit(), 0);
    CDHSetCabdName("dia_api");
    ASSERT_EQ(CDHIntSetScriptFile("dia_api"), 0);
    // The error texts come from the file the last CDHapiInit found; apiInit looks for none.
    EXPECT_EQ(CDHIntRun(nullptr), 0);
    EXPECT_EQ(Word("INIT"), 1);
    EXPECT_EQ(Word("STATE"), 1);
    EXPECT_EQ(Par("VARIANTE"), "D_CODIER");
    EXPECT_EQ(Word("TEMPERATUR"), uint16_t(-12));
    EXPECT_EQ(Word("SETS"), 2);
    EXPECT_EQ(Par("SPANNUNG"), "12.5");
    EXPECT_EQ(Word("MISSING_OK"), 0);
    // The failed call leaves its out argument alone, so the value from before the call is still
    // there.
    EXPECT_EQ(Word("MISSING_VALUE"), 77);
    EXPECT_EQ(Word("ERROR"), 25);
    // The file has "Abgelehnt" for 25, but no CDHapiInit has run to find it, so the runtime's own
    // text is returned.
    EXPECT_EQ(Par("ERROR_TEXT"), "ECU rejects the request");
    EXPECT_EQ(Par("DONE"), "yes");
    EXPECT_EQ(Errors(), std::vector<Reported>{});
    EXPECT_EQ(Return(), 0);
    EXPECT_EQ(testutil::CountOf(car_.CallLog(), "__apiEnd"), 1u);
}

TEST_F(DiaTest, FailedStartIsReportedAndEndsTheScript) {
    // An EcuPath that is not a directory makes the runtime's start fail, so the script ends in
    // CDHapiInit and JOB is never started.
    car_.Write(car_.root() + "/api32.ini", "[Configuration]\nEcuPath=" + car_.root() + "/missing\n");
    CDHSetSgbdName("D_CODIER");
    SetPar("JOB", "IDENT");
    EXPECT_EQ(Run("dia_runtime_error"), 0);
    EXPECT_EQ(CDHapiGetReady(), 0);
    std::vector<Reported> errors = Errors();
    // Stops the test here on a mismatch, because the lines below index both entries.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].code, 2001);  // the binding's own report
    EXPECT_EQ(errors[1], (Reported{2000, "LFCDHDIA.CPP (dia_runtime_error.IPS/IPO)", "CDHapiInit", 1,
                                   "EcuPath is not a directory: " + car_.root() + "/missing", "D_CODIER"}));
    // The second report decides the return value: 2000, not the 2001 that the binding recorded
    // first.
    EXPECT_EQ(Return(), 2000);
    EXPECT_EQ(Par("AFTER_RESULT"), "<unset>");
}

}  // namespace
