// Tests of the API's start and end and of the hardware-number look-up, in a
// coding installation tree with the fixture series and its data-set part over
// a simulated vehicle.
#include "api/zanbinit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapiiup.h"
#include "coding/dataset/kfseries_test_util.h"
#include "coding/dataset/moddat2.h"
#include "faultinject/readfault.h"

namespace {

namespace fs = std::filesystem;

// The arguments of zanbInit, a single process started on the defaults.
struct InitArgs {
    const char* cfg = nullptr;
    // Not 0, so that a stored mode can be told apart from the 0 that the tests set beforehand.
    int flash = 2;
    int level = 9;
    const char* trace = nullptr;  // nullptr: the test's trace file
    const char* error_file = nullptr;
    // -1 stands for the single process and 1 to 99 for a cooperating one; 0 and 100 are refused
    // with 11030.
    int16_t id = -1;
    const char* iface = "STD:OBD";
    const char* search = nullptr;
    const char* unit = nullptr;
    const char* app = nullptr;
    const char* conf = nullptr;
};

// Fixture that starts the API, looks at what the start left behind and can start it again. The
// API's state is process-wide and outlives a test, so SetUp() and TearDown() bring it back to a
// known point. Init() starts with a fresh trace that InitTrace() reads, Setting() looks into a
// settings list, and ZanbIni() writes the settings file that the next start reads.
class ZanbInitTest : public zanbtest::ZanbVehicleTest {
  protected:
    void SetUp() override {
        ZanbVehicleTest::SetUp();
        ASSERT_TRUE(kfseries::InstallDataSetPart(env_));
        // The runtime finds the vehicle's descriptions also below a search path.
        fs::create_directories(env_ / "ecu");
        for (const fs::directory_entry& e : fs::directory_iterator(fs::path(TREL_SERIES_DIR) / "ecu"))
            fs::copy_file(e.path(), env_ / ("ecu/" + e.path().filename().string()));
        zanbEndTrace();
        // zanbEnd() keeps the flash mode, so the end in an earlier test's TearDown() does not
        // clear it.
        zanbSetFlashMode(0);
    }
    void TearDown() override {
        // A test may leave a failing replacement in step 1. It has to go before zanbEnd() runs,
        // which would otherwise stop there and leave the trace, the settings and the start
        // parameters to the next test.
        zanbEndSteps()[1].run = coapiEnd;
        zanbEnd();
        ZanbVehicleTest::TearDown();
    }
    // Runs zanbInit with a fresh trace file.
    int Init(const InitArgs& a) {
        // The running trace is ended before its file is removed, so that InitTrace() shows the
        // latest start alone when a test starts several times.
        zanbEndTrace();
        fs::remove(trace_);
        return zanbInit(a.cfg, a.flash, a.level, a.trace ? a.trace : trace_.c_str(), a.error_file, a.id,
                        a.iface, a.search, a.unit, a.app, a.conf);
    }
    std::string InitTrace() { return testutil::ReadFile(trace_); }
    std::string Setting(ConfigList* list, const char* name) {
        // The value starts empty, the fallback is empty and the look-up's result is dropped, so an
        // unset name and an empty text cannot be told apart here.
        std::string value;
        zanbGetStringConfigurationNoTrace(list, name, &value, "");
        return value;
    }
    void ZanbIni(const std::string& text) { testutil::WriteFile(car_.bin() + "/zanb.ini", text); }

    const std::string trace_ = env_ / "work/init.trc";
};

// Shows the order of the start by what a failing step leaves. A path of 200 stops before the
// process id is stored (still -7); an over-long interface name stops after it (-1, but still
// "OLD"). Unit, application and configuration follow in that order: with unit "B" and an
// application of 64 characters, "B" is stored and "OA" stays. A bad process id fails later still,
// with the start parameters already replaced, and the flash mode is stored before the read-back.
TEST_F(ZanbInitTest, StartsEverythingAndKeepsWhatFailedStepsLeave) {
    // The two sides of the CfgPath limit: 199 characters pass, 200 give 10101. The strings are
    // named variables because the table holds bare pointers into them.
    const std::string path199(199, 'p'), path200(200, 'p');
    // One character over the limits: 255 for the interface name and the configuration, 63 for the
    // device application.
    const std::string long256_text(256, 'i'), app64_text(64, 'a');
    const char* const root = env_.root().c_str();
    const char* const long256 = long256_text.c_str();
    const char* const app64 = app64_text.c_str();
    // One start and the state expected after it. The values other than the code tell whether the
    // step that stores them was reached.
    struct Case {
        const char* what;
        InitArgs args;
        int code;
        int id_stored;      // the process id afterwards (-7 before)
        const char* iface;  // the interface name afterwards
        const char* unit;   // the device unit afterwards
        const char* app;    // the device application afterwards
        bool flash_stored;  // the flash mode 2 stored
        bool searched;      // the runtime settings hold only the search path's EcuPath
    };
    const Case cases[] = {
        {"CfgPath NULL", {}, 0, -1, "STD:OBD", "", "", true, false},
        {"CfgPath empty", {.cfg = ""}, 0, -1, "STD:OBD", "", "", true, false},
        {"CfgPath of 199", {.cfg = path199.c_str()}, 0, -1, "STD:OBD", "", "", true, false},
        {"CfgPath of 200", {.cfg = path200.c_str(), .id = 5}, 10101, -7, "OLD", "O", "OA", false, false},
        {"process 1", {.id = 1}, 0, 1, "STD:OBD", "", "", true, false},
        {"process 99", {.id = 99}, 0, 99, "STD:OBD", "", "", true, false},
        {"process 0", {.id = 0, .search = root}, 11030, 0, "STD:OBD", "", "", false, true},
        {"process 100", {.id = 100, .search = root}, 11030, 100, "STD:OBD", "", "", false, true},
        {"unit of 1", {.unit = "A"}, 0, -1, "STD:OBD", "A", "", true, false},
        {"unit of 2", {.unit = "AB"}, 10860, -1, "STD:OBD", "O", "OA", false, false},
        {"interface too long", {.iface = long256}, 10861, -1, "OLD", "O", "OA", false, false},
        {"application too long", {.unit = "B", .app = app64}, 10862, -1, "STD:OBD", "B", "OA", false, false},
        {"configuration too long",
         {.app = "APP", .conf = long256},
         11070,
         -1,
         "STD:OBD",
         "",
         "APP",
         false,
         false},
        // The runtime refuses a configuration text without '=': the read-back
        // fails after everything started.
        {"read-back fails", {.conf = "Bogus"}, 10007, -1, "STD:OBD", "", "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No case passes -7, so finding it afterwards proves that the start stopped before storing
        // the id.
        zanbSetCoapiProcessId(-7);
        zanbSetFlashMode(0);
        // Marks for the three start parameters: one that still shows its mark was not stored by
        // this start. "O" is a single character because the device unit takes no more.
        zanbSetInterfaceName("OLD");
        zanbSetDeviceUnit("O");
        zanbSetDeviceApplication("OA");
        // An entry from before the start. With a search path the start must drop it and set
        // EcuPath instead.
        zanbSetStringConfiguration(zanbMorvaneSettings(), "ApiTrace", "1");
        EXPECT_EQ(Init(c.args), c.code) << InitTrace();
        EXPECT_EQ(CW_GetCoapiProcessId(), c.id_stored);
        EXPECT_EQ(zanbInterfaceName(), c.iface);
        EXPECT_EQ(zanbDeviceUnit(), c.unit);
        EXPECT_EQ(zanbDeviceApplication(), c.app);
        EXPECT_EQ(CW_GetFlashMode(), c.flash_stored ? 2 : 0);
        if (c.searched) {
            EXPECT_EQ(Setting(zanbMorvaneSettings(), "ApiTrace"), "");
            EXPECT_EQ(Setting(zanbMorvaneSettings(), "EcuPath"), env_ / "ecu");
            EXPECT_EQ(CodingSearchPath(), env_.root());
        }
        // The last-error record has to agree with the returned code for a success too, where it
        // must read 0.
        EXPECT_EQ(LastError().ApiErrorCode, c.code);
        if (c.code == 0) {
            EXPECT_EQ(coapiGetApplicationName(), "Brasko");
            EXPECT_EQ(datGetKfInitialised(), 1);
            EXPECT_EQ(datGetDirectFileMode(), 0);
        }
    }
}

// Starts without an interface name, which is no failure: the name is traced as <NULL> and the
// start returns 0.
TEST_F(ZanbInitTest, TracesTheStartAndTheCallsIntoTheCodingLibrary) {
    ASSERT_EQ(Init({.iface = nullptr}), 0);
    const std::string trace = InitTrace();
    for (const char* line :
         {"CfgPath = <NULL>", "iCoapiProcessId = -1", "[NOTICE]", "<ZANB/MKP>",
          " initializing with CoAPI process ID = <-1> and remote interface = <NULL>",
          "Calling CoAPI function 'coapiInit()'", "CoAPI function 'coapiInit()' returned successfully.",
          "CoAPI function 'coapiSetApplicationName()' returned successfully.",
          "CoAPI function 'coapiIndividInit()' returned successfully.",
          "CoAPI function 'coapiKfInit()' returned successfully.",
          "Leaving ZAN-B function zanbInit() with return code '0'"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
    // The entry line follows the trace's start; the read-back ran the runtime.
    EXPECT_LT(trace.find("zanbInit()"), trace.find("coapiInit()"));
    // The read-back asks the runtime for its version, so a logged call proves that the start got
    // that far.
    EXPECT_GT(Calls("__apiGetConfig(\"MorvaneVersion\")"), 0u);
}

// Covers the setting turned off, unreadable and absent. The last two both start the data-set
// library, but the unreadable value is also traced as a failed look-up. With the library off, the
// read-back and the reset of the direct file mode are skipped as well, while the flash mode is
// stored all the same.
TEST_F(ZanbInitTest, TheFlashLibrarySettingDecidesTheDataSetStart) {
    struct Case {
        const char* ini;
        bool data_set;
        const char* traced;  // nullptr: no failure traced
    } cases[] = {
        {"UseFlashLib=NEIN\n", false, nullptr},
        {"UseFlashLib=vielleicht\n", true,
         "During internal call to 'zanbGetBoolConfiguration( zanbZanSettings(), \"UseFlashLib\", &initFlash, "
         "ZANBTRUE )'."},
        {"", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        ZanbIni(c.ini);
        // Ends the data-set library left from the pass before, which would otherwise still count
        // as initialised in a pass that must not start it.
        coapiKfEnd();
        // The result is dropped: the call is here so that the count further down covers this start
        // alone.
        Calls("");
        zanbSetFlashMode(0);
        // Set to 1 so that a 0 afterwards can only come from the start, and a remaining 1 shows
        // that the start left the mode alone.
        datSetDirectFileMode(1);
        ASSERT_EQ(Init({}), 0) << InitTrace();
        EXPECT_EQ(datGetKfInitialised(), c.data_set ? 1 : 0);
        EXPECT_EQ(Calls("__apiGetConfig(\"MorvaneVersion\")") > 0, c.data_set);
        EXPECT_EQ(datGetDirectFileMode(), c.data_set ? 0 : 1);
        EXPECT_EQ(CW_GetFlashMode(), 2);
        if (c.traced) {
            EXPECT_NE(InitTrace().find(c.traced), std::string::npos) << InitTrace();
        }
    }
}

// The same error file name is passed as a single process and as process 5, and only the latter
// takes it.
TEST_F(ZanbInitTest, ACooperatingProcessTakesTheErrorFileName) {
    struct Case {
        int16_t id;
        bool named;
    } cases[] = {{-1, false}, {5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Written anew in each pass, because the file's disappearance is what shows that the start
        // took the name and deleted the old log.
        testutil::WriteFile(env_ / "work/myerr.log", "old errors\n");
        ASSERT_EQ(Init({.error_file = "myerr.log", .id = c.id}), 0) << InitTrace();
        EXPECT_EQ(fs::exists(env_ / "work/myerr.log"), !c.named);
        // The plain name is expected below the work folder, so the start puts it into a directory
        // and does not use it relative to the current one.
        EXPECT_EQ(CEMGetErrorFileName() == env_ / "work/myerr.log", c.named) << CEMGetErrorFileName();
    }
    // Each Init() starts a new trace, so this reads the trace of the last pass, the one with id 5.
    EXPECT_NE(InitTrace().find("coapiKfInitMultiProcessExt()' returned successfully."), std::string::npos);

    // A name that leaves the log's directory is refused: nothing is deleted.
    for (const char* name : {"../outside.log", "..\\outside.log", ".."}) {
        SCOPED_TRACE(name);
        testutil::WriteFile(env_ / "outside.log", "kept\n");
        ASSERT_EQ(Init({.error_file = name, .id = 5}), 0) << InitTrace();
        EXPECT_TRUE(fs::exists(env_ / "outside.log"));
        EXPECT_EQ(CEMGetErrorFileName().find("outside"), std::string::npos) << CEMGetErrorFileName();
        EXPECT_NE(InitTrace().find("'szCoapiErrorFileName' is no plain file name"), std::string::npos);
    }
}

TEST_F(ZanbInitTest, AFailingLibraryStartEndsTheStartWithItsCode) {
    // Without its configuration the data-set library does not start: the
    // coding library stays started, the flash mode is not stored.
    fs::remove(env_ / "data/konv/KFCONF07.DA2");
    fs::remove(env_ / "data/gdaten/kfconf07.da2");
    // The process id selects the call that starts the data-set library, so each of the two calls
    // needs its own failing case.
    struct Case {
        int16_t id;
        const char* reason;
    } cases[] = {
        {-1, "During call to 'coapiKfInit( Datamode )'."},
        {3, "During call to 'coapiKfInitMultiProcessExt( Datamode, iCoapiProcessId, bDoApiInit )'."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const int rc = Init({.id = c.id});
        // The code itself is left open, since it is the library's own; what counts is that it is
        // not 0 and is also the one in the last-error record.
        EXPECT_NE(rc, 0);
        EXPECT_EQ(LastError().ApiErrorCode, rc);
        EXPECT_EQ(CW_GetFlashMode(), 0);
        EXPECT_EQ(coapiGetApplicationName(), "Brasko");
        EXPECT_NE(InitTrace().find(c.reason), std::string::npos) << InitTrace();
        // The read-back comes after the data-set library's start and so must not have run.
        EXPECT_EQ(Calls("__apiGetConfig(\"MorvaneVersion\")"), 0u);
    }
}

TEST_F(ZanbInitTest, AFailingTraceStartIsNoFailure) {
    // With no trace running, the message goes to stderr, so the capture has to begin before the
    // start.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Init({.level = 12}), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("\n\nUnable to initialize tracing mechanism !"),
              std::string::npos);
    EXPECT_EQ(CW_GetFlashMode(), 2);
}

// A settings file that is there but cannot be read (each of its lookups, opens
// and reads failing in turn) ends the start with the read's code before
// anything starts: never a start on the defaults (here the data-set library,
// which the file turns off). A missing file is the defaults.
TEST_F(ZanbInitTest, SettingsThatCannotBeReadEndTheStartBeforeAnythingStarts) {
    // Turning the library off makes the file's effect visible: a start that fell back to the
    // defaults would start the data-set library and be caught.
    ZanbIni("UseFlashLib=NEIN\n");
    const testutil::TempDir scratch;
    // Runs one start and sums it up in a number: 0 for an acceptable outcome, 1 for a success that
    // ignored the file's setting, 2 for a failure with the wrong code, without its trace line or
    // with state already changed. A success is acceptable too, as long as the file's setting was
    // obeyed.
    const auto start = [this] {
        // The function is run repeatedly, so it sets the state it judges anew each time.
        coapiKfEnd();
        zanbSetCoapiProcessId(-7);
        zanbSetFlashMode(0);
        const int rc = Init({});
        if (rc == 0) return datGetKfInitialised() == 0 && CW_GetFlashMode() == 2 ? 0 : 1;
        const bool untouched = CW_GetCoapiProcessId() == -7 && CW_GetFlashMode() == 0;
        const bool traced = InitTrace().find("During internal call to 'zanbReadConfiguration( "
                                             "zanbZanSettings(), NULL )'.") != std::string::npos;
        return rc == ZANB_ERR_CONFIG_OPEN && LastError().ApiErrorCode == rc && untouched && traced ? 0 : 2;
    };
    const auto answers =
        readfault::AnswersWithEachCallOf(scratch.path(), "zanb.ini", {"stat", "access", "openr", "read"}, start);
    // The first answer belongs to the run without a fault; if that one is wrong, the others prove
    // nothing.
    ASSERT_EQ(answers[0].second, 0);
    ASSERT_GE(answers.size(), 4u);  // the clean run and at least three of the file's calls
    for (size_t i = 1; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].second, 0) << answers[i].first;
    fs::remove(car_.bin() + "/zanb.ini");
    // Ends the library so that the 1 expected below comes from the start without a settings file.
    coapiKfEnd();
    ASSERT_EQ(Init({}), 0) << InitTrace();
    EXPECT_EQ(datGetKfInitialised(), 1);
}

// A second start without zanbEnd() between must take everything anew: the application name is set
// again, the new process id and flash mode replace the old ones, and the changed settings file is
// read.
TEST_F(ZanbInitTest, StartsAgainWithoutEnd) {
    ASSERT_EQ(Init({}), 0);
    // Changes the name so that "Brasko" afterwards can only come from the second start.
    coapiSetApplicationName("Other");
    ZanbIni("UseFlashLib=NEIN\n");
    ASSERT_EQ(Init({.flash = 1, .id = 7}), 0);
    EXPECT_EQ(coapiGetApplicationName(), "Brasko");
    EXPECT_EQ(coapiProcessId(), 7);
    EXPECT_EQ(CW_GetFlashMode(), 1);
    EXPECT_EQ(Setting(zanbZanSettings(), "UseFlashLib"), "NEIN");
}

// Fills the state first and then checks both halves of the end: trace, settings lists, interface
// name, unit, application and last error are cleared, while the configuration, the process id and
// the flash mode stay.
TEST_F(ZanbInitTest, EndFreesTheApiStateAndKeepsTheConfiguration) {
    ZanbIni("WddxTraceFilename=w.trc\n");
    ASSERT_EQ(Init({.id = 4, .search = env_.root().c_str(), .unit = "U", .app = "APP", .conf = "ApiTrace=0"}),
              0)
        << InitTrace();
    // Makes sure that the two lists hold something, as the check for emptiness after the end would
    // otherwise pass without proving anything.
    ASSERT_NE(Setting(zanbZanSettings(), "WddxTraceFilename"), "");
    ASSERT_NE(Setting(zanbMorvaneSettings(), "EcuPath"), "");
    // Leaves an old error in the record, so that the 0 afterwards shows that zanbEnd() cleared it.
    zanbUpdateErrorInfo("zanbX()", 10002, "old", "");
    Calls("");
    EXPECT_EQ(zanbEnd(), 0);
    EXPECT_EQ(zanbGetTraceLevel(), 0);
    // The lists keep their first node after the end; the entries hang behind it, so an empty list
    // has no next.
    EXPECT_EQ(zanbZanSettings()->next, nullptr);
    EXPECT_EQ(zanbMorvaneSettings()->next, nullptr);
    EXPECT_EQ(zanbInterfaceName(), "");
    EXPECT_EQ(zanbDeviceUnit(), "");
    EXPECT_EQ(zanbDeviceApplication(), "");
    EXPECT_EQ(zanbStartConfiguration(), "ApiTrace=0");
    EXPECT_EQ(CW_GetCoapiProcessId(), 4);
    EXPECT_EQ(CW_GetFlashMode(), 2);
    EXPECT_EQ(LastError().ApiErrorCode, 0);
    EXPECT_EQ(datGetKfInitialised(), 0);
    const std::string trace = InitTrace();
    EXPECT_NE(trace.find("\n\tEnterring ZAN-B function without parameters."), std::string::npos);
    for (const char* end : {"coapiKfEnd", "coapiEnd", "coapiIndividEnd"})
        EXPECT_NE(trace.find(std::string("CoAPI function '") + end + "()' returned successfully."),
                  std::string::npos)
            << end;
    // The trace is already ended when zanbEnd() returns, so its leaving line is not written.
    EXPECT_EQ(trace.find("Leaving ZAN-B function zanbEnd()"), std::string::npos);
    // The runtime is left as it was: zanbEnd ends none.
    EXPECT_EQ(Calls("__apiEnd()"), 0u);
}

// A coding library whose end fails with a report in the error list.
int FailingEnd() {
    // The code has to come back from the end call and also stand in the error list, because the
    // test checks both that zanbEnd() returns 1000 and that the list is empty afterwards.
    return CEMSetError(1000, CEM_ERROR, "COAPI", "coapiEnd", 1);
}
// Counts the calls of the replaced third step; it must stay 0 when the second step fails.
int g_individ_ends = 0;
int CountedIndividEnd() {
    ++g_individ_ends;
    return 0;
}

// The first failing step stops zanbEnd(): coapiKfEnd has run, coapiEnd returns 1000, and
// coapiIndividEnd is not called. The clean-up comes after the steps, so trace level 9 and the
// interface name are still there.
TEST_F(ZanbInitTest, AFailingEndReturnsItsCodeAndLeavesTheRest) {
    ASSERT_EQ(Init({}), 0);
    zanbEndSteps()[1].run = FailingEnd;
    zanbEndSteps()[2].run = CountedIndividEnd;
    EXPECT_EQ(zanbEnd(), 1000);
    // TearDown() puts back step 1 but not this one. The check above is an EXPECT, so this line is
    // reached even when it fails.
    zanbEndSteps()[2].run = coapiIndividEnd;
    EXPECT_EQ(g_individ_ends, 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(zanbGetTraceLevel(), 9);
    EXPECT_EQ(zanbInterfaceName(), "STD:OBD");
    EXPECT_NE(InitTrace().find("During call to 'coapiEnd()'."), std::string::npos);
    EXPECT_NE(InitTrace().find("CoAPI function 'coapiKfEnd()' returned successfully."), std::string::npos);
}

// Separates a number of the wrong form, refused with 10002 before the runtime is touched, from one
// of the right form that the look-up does not find: "7777777" has seven digits and gives 1000,
// while "12345" is too short.
TEST_F(ZanbInitTest, ValidatesAHardwareNumberAgainstTheDataSetTable) {
    ASSERT_EQ(Init({}), 0) << InitTrace();
    // A parameter left from before. The look-up deletes them all first, and its absence at the end
    // proves that.
    coapiKfSetCabdPar("PROG_HWNR", "1");
    struct Case {
        const char* number;
        int code;
        const char* text;  // the last-error record's error text
    } cases[] = {
        {"1234567", 0, nullptr},
        {"7777777", 1000, nullptr},
        {"12345", 10002, "'HwSNr' is not valid."},
        {"12345a7", 10002, "'HwSNr' is not valid."},
        {nullptr, 10002, "'HwSNr' is <NULL>."},
        {"", 10002, "'HwSNr' is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number ? c.number : "NULL");
        Calls("");
        EXPECT_EQ(zanbValidateHwSNr(c.number), c.code) << InitTrace();
        EXPECT_EQ(LastError().ApiErrorCode, c.code);
        if (c.text) {
            EXPECT_STREQ(LastError().ErrorText, c.text);
        }
        // A number of the right form runs the look-up with the runtime started
        // and ended around it.
        const bool looked_up = c.code != 10002;
        EXPECT_EQ(Calls("__apiEnd()"), looked_up ? 1u : 0u);
    }
    std::string value;
    EXPECT_NE(coapiKfGetCabdPar("PROG_HWNR", &value), 0);  // deleted by the look-ups
    // There was a single start, so this trace holds all the look-ups, and the lines below come
    // from different cases.
    const std::string trace = InitTrace();
    EXPECT_NE(trace.find("\n\tCalling CoAPI function 'coapiKfDeleteAllCabdPar()'."), std::string::npos);
    EXPECT_NE(trace.find("AtNr = \"7654321\""), std::string::npos) << trace;
    EXPECT_NE(trace.find("During call to 'coapiKfReadHwNrTabD2( HwSNr, WhichHwSNr, AtNr, EpNr, SgMember, "
                         "&NumberOfHwSNr )'."),
              std::string::npos);
}

TEST_F(ZanbInitTest, ValidatingWithoutTheDataSetLibraryGivesItsCode) {
    ZanbIni("UseFlashLib=0\n");
    ASSERT_EQ(Init({}), 0);
    // Ends the data-set library explicitly, so that the look-up meets none whatever the start did.
    coapiKfEnd();
    const int rc = zanbValidateHwSNr("1234567");
    EXPECT_NE(rc, 0);
    // 10002 would mean that the number itself was refused; its form is right, so the code must
    // come from the look-up.
    EXPECT_NE(rc, 10002);
    EXPECT_EQ(LastError().ApiErrorCode, rc);
}

// Runs the client as a process of its own, so the API is used through the shared library and not
// through this test's code. The paths are quoted for the shell, and the client's stderr is joined
// to its output so that a failure shows both.
TEST_F(ZanbInitTest, AProgramOutsideRunsASessionThroughTheSharedLibrary) {
    // The program runs in the vehicle's bin folder with the tree as its search path.
    const std::string command = std::string("'") + TREL_ZANB_CLIENT + "' '" + env_.root() + "' 2>&1";
    std::string output;
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buffer[4096];
    // Reads to the end of the output before pclose(), as a client still writing could otherwise be
    // cut off.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        output.append(buffer, n);
    const int status = pclose(p);
    // A client killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output << testutil::ReadFile(car_.bin() + "/client.trc");
    EXPECT_NE(output.find("all checks passed"), std::string::npos) << output;
    // The session's runtime ran the vehicle's jobs from the tree's descriptions.
    EXPECT_NE(car_.CallLog().find("__apiSetConfig(\"EcuPath\", \"" + env_ / "ecu"), std::string::npos);
}

}  // namespace
