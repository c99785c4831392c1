// Tests of the diagnostic runtime's start and settings, the search path, the
// language, the text check, and of the start state, the coding library's
// restart and the version query, over the simulated runtime.
#include "api/zanbmorvane.h"

#include <gtest/gtest.h>

#include <cstring>

#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbframe.h"
#include "api/zanbinit.h"
#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/coapi/coapi.h"
#include "runtime/simtest.h"

namespace {

using testutil::ReadFile;

// Drives the API against a simulated runtime and checks it from three sides: the returned codes,
// the trace file, and the simulator's log of runtime calls. The library keeps its settings, start
// parameters and last error in global state, so SetUp resets them and opens a trace, and TearDown
// ends the runtime and clears up for the next test. The small readers Trace, Setting, Runtime and
// LastCode fetch the state that the tests compare.
class ZanbMorvaneTest : public ::testing::Test {
  protected:
    // The trace is opened last, so the resets before it leave no lines in the file the tests
    // search.
    void SetUp() override {
        CEMSetLogging(0);
        zanbResetErrorInfo();
        zanbFreeConfiguration(zanbMorvaneSettings());
        zanbSetInterfaceName("");
        zanbSetStartConfiguration("");
        ASSERT_EQ(zanbInitTrace((env_ / "work/api.trc").c_str(), 9), 0);
    }
    // Several tests leave the runtime started, so it is ended here. The process id goes back to -1
    // because the restart test finishes with 100 stored.
    void TearDown() override {
        apiEnd();
        zanbEndTrace();
        zanbFreeConfiguration(zanbMorvaneSettings());
        zanbSetCoapiProcessId(-1);
        zanbResetErrorInfo();
    }
    // Reads the whole file anew, so a check that a text is absent covers everything traced since
    // SetUp.
    std::string Trace() { return ReadFile(env_ / "work/api.trc"); }
    // Gives "" for a missing setting as well as for an empty one, and uses the lookup without
    // trace to keep the file free of its own lines.
    std::string Setting(const char* name) {
        std::string value;
        zanbGetStringConfigurationNoTrace(zanbMorvaneSettings(), name, &value, "");
        return value;
    }
    // The marker tells a runtime that does not answer from one that answers with an empty value.
    std::string Runtime(const char* name) {
        char value[1024] = "";
        return apiGetConfig(name, value) ? value : "<refused>";
    }
    // Reads the library's error record, which can be compared with the code a call returned.
    int LastCode() { return zanbLastErrorRecord()->ApiErrorCode; }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(ZanbMorvaneTest, TheInterfaceComesFromTheSettingOrFromTheStartParameters) {
    struct Case {
        const char* setting;  // nullptr: no setting
        const char* opened;
    } cases[] = {{nullptr, "STD:OBD"}, {"_", "STD:OBD"}, {"REMOTE:10.0.0.1", "REMOTE:10.0.0.1"}};
    ASSERT_EQ(zanbSetInterfaceName("STD:OBD"), 0);
    for (const Case& c : cases) {
        // Emptied in each round, or the name set by the round before would still apply.
        zanbFreeConfiguration(zanbMorvaneSettings());
        if (c.setting) zanbSetStringConfiguration(zanbMorvaneSettings(), "Interface", c.setting);
        ASSERT_EQ(zanbInitializeMorvane(), 0) << (c.setting ? c.setting : "none");
        EXPECT_EQ(Runtime("Interface"), c.opened);
        EXPECT_EQ(zanbIsMorvaneInitialized(), 1);
        // Ends the runtime so that the next round is answered by its own start, and so that the 0
        // expected after the loop shows that no start took place.
        apiEnd();
    }
    // Applying the setting only warns: "Interface" never reaches apiSetConfig.
    EXPECT_NE(Trace().find("Ignoring MORVANE setting with identifier 'Interface'"), std::string::npos);
    EXPECT_EQ(car_.CallLog().find("__apiSetConfig(\"Interface\""), std::string::npos);

    // One character over the 255 allowed. The length is refused before any attempt, hence no
    // retries.
    zanbSetStringConfiguration(zanbMorvaneSettings(), "Interface", std::string(256, 'i').c_str());
    EXPECT_EQ(zanbInitializeMorvane(), 10861);
    EXPECT_EQ(zanbIsMorvaneInitialized(), 0);
}

TEST_F(ZanbMorvaneTest, SettingsAreAppliedAfterEachStart) {
    // The value is checked in the runtime, not in the stored list, which shows that the start
    // passed it on.
    zanbSetStringConfiguration(zanbMorvaneSettings(), "TracePath", "/tmp/morvane");
    ASSERT_EQ(zanbInitializeMorvane(), 0);
    EXPECT_EQ(Runtime("TracePath"), "/tmp/morvane");
    // A refused setting: its code, the runtime stays started.
    zanbSetStringConfiguration(zanbMorvaneSettings(), "EcuPath", (car_.root() + "/missing").c_str());
    // Called again without ending the runtime first, as each call makes a start of its own.
    EXPECT_EQ(zanbInitializeMorvane(), 10863);
    EXPECT_EQ(zanbIsMorvaneInitialized(), 1);
}

TEST_F(ZanbMorvaneTest, NameAndValueLimitsOfTheRuntimeCall) {
    ASSERT_EQ(zanbInitializeMorvane(), 0);
    // Pairs on both sides of each limit: 32 and 33 for the name, 256 and 257 for the value.
    struct Case {
        size_t name_length, value_length;
        int rc;
    } cases[] = {{32, 1, 0}, {33, 1, 10002}, {5, 256, 0}, {5, 257, 10002}};
    for (const Case& c : cases) {
        const std::string name(c.name_length, 'N'), value(c.value_length, 'v');
        const int rc = zanbSetApiConfig(name.c_str(), value.c_str());
        // An accepted pair reaches the runtime (whose own limit is 255 bytes).
        if (c.rc == 0)
            EXPECT_NE(car_.CallLog().find("__apiSetConfig(\"" + name + "\", \"" + value), std::string::npos);
        else
            EXPECT_EQ(rc, c.rc) << c.name_length << "/" << c.value_length;
    }
    EXPECT_NE(Trace().find("'Identifier' is too long (MAXCFGNAME allowed only)."), std::string::npos);
    // The trace and the return value differ on purpose here: the over-long cases return 10002, yet
    // their error lines carry 10001.
    EXPECT_NE(Trace().find("Error '10001' occured !"), std::string::npos);
    EXPECT_EQ(Trace().find("Error '10002' occured !"), std::string::npos);
    // The null calls come after the trace checks, so nothing they write can disturb the search for
    // 10002.
    EXPECT_EQ(zanbSetApiConfig(nullptr, "v"), 10002);
    EXPECT_EQ(zanbSetApiConfig("ApiTrace", nullptr), 10002);
}

TEST_F(ZanbMorvaneTest, ARefusedStartGivesUpAfterFiveSecondsWithPauses) {
    // The simulated runtime refuses a start configuration without an equals sign, so every attempt
    // fails.
    ASSERT_EQ(zanbSetStartConfiguration("NoEqualsSign"), 0);
    // The wait is measured on the test environment's clock, from just before the call.
    const int64_t before = env_.clock().NowMicros();
    EXPECT_EQ(zanbInitializeMorvane(), 10007);
    const int64_t waited = env_.clock().NowMicros() - before;
    // The window is the lower bound; the upper one leaves room for two more pauses of 100 ms.
    EXPECT_GE(waited, 5000000);
    EXPECT_LT(waited, 5200000);
    // One attempt every 100 ms: about fifty, not thousands.
    const std::string log = car_.CallLog();
    size_t attempts = 0;
    // Counts the logged calls, searching on from one character after the last hit.
    for (size_t at = log.find("__apiInitExt("); at != std::string::npos;
         at = log.find("__apiInitExt(", at + 1))
        ++attempts;
    // One immediate attempt and 50 retries make 51; the bounds allow one either way.
    EXPECT_GE(attempts, 50u);
    EXPECT_LE(attempts, 52u);
    EXPECT_EQ(LastCode(), 10007);
    EXPECT_NE(Trace().find("MORVANE - INIT"), std::string::npos);
}

TEST_F(ZanbMorvaneTest, ReadingTheConfigurationBackByMode) {
    ConfigList list{};
    struct Case {
        int mode;
        bool with_list;
        int rc;
    } refused[] = {{6, true, 10002}, {0, true, 10002}, {16, true, 10002}, {2, false, 10002}};
    // Mode 6 asks for two copies at once, 0 and 16 ask for nothing, and 2 lacks the list it must
    // fill.
    for (const Case& c : refused)
        EXPECT_EQ(zanbGetMorvaneConfig(c.mode, c.with_list ? &list : nullptr), c.rc) << c.mode;
    // The refusals must come before any start, so the log holds no attempt yet.
    EXPECT_EQ(car_.CallLog().find("__apiInitExt("), std::string::npos);

    ASSERT_EQ(zanbGetMorvaneConfig(1, nullptr), 0);
    EXPECT_EQ(zanbIsMorvaneInitialized(), 0);  // ended, as after every re-read
    std::string version;
    zanbGetStringConfigurationNoTrace(zanbMorvaneReadBack(), "MorvaneVersion", &version, "");
    EXPECT_EQ(version, "7.3.0");
    std::string empty;  // empty values are left out
    zanbGetStringConfigurationNoTrace(zanbMorvaneReadBack(), "TracePath", &empty, "<none>");
    EXPECT_EQ(empty, "<none>");

    // Mode 3 is 1 + 2: a re-read followed by a copy of the fresh values.
    ASSERT_EQ(zanbGetMorvaneConfig(3, &list), 0);
    std::string ecu_path;
    zanbGetStringConfigurationNoTrace(&list, "EcuPath", &ecu_path, "");
    EXPECT_EQ(ecu_path, car_.ecu());
    zanbFreeConfiguration(&list);

    // Mode 8: a stored setting wins over the value read back.
    zanbSetStringConfiguration(zanbMorvaneSettings(), "TracePath", "/tmp/stored");
    ASSERT_EQ(zanbInitializeMorvane(), 0);
    // Gives the runtime a value that differs from the stored one. The next re-read starts it again
    // and must report the stored value.
    ASSERT_EQ(apiSetConfig("TracePath", "/tmp/runtime"), 1);
    apiEnd();
    ASSERT_EQ(zanbGetMorvaneConfig(1, nullptr), 0);
    std::string read_back;
    zanbGetStringConfigurationNoTrace(zanbMorvaneReadBack(), "TracePath", &read_back, "");
    EXPECT_EQ(read_back, "/tmp/stored");  // applied at the re-read's start
    // A value already in the caller's list must not survive the call.
    zanbSetStringConfiguration(&list, "TracePath", "x");
    // Without bit 1 nothing is started: the values of the last re-read are copied and the stored
    // settings laid over them.
    ASSERT_EQ(zanbGetMorvaneConfig(8, &list), 0);
    std::string merged;
    zanbGetStringConfigurationNoTrace(&list, "TracePath", &merged, "");
    EXPECT_EQ(merged, "/tmp/stored");
    zanbFreeConfiguration(&list);
}

TEST_F(ZanbMorvaneTest, ChangingTheStoredSettings) {
    ConfigList list{};
    zanbSetStringConfiguration(&list, "ApiTrace", "2");
    zanbSetStringConfiguration(zanbMorvaneSettings(), "IfhTrace", "1");
    // Copy and merge together are refused, and a copy needs a list, even though emptying alone
    // takes null.
    EXPECT_EQ(zanbSetMorvaneConfig(6, &list), 10002);
    EXPECT_EQ(zanbSetMorvaneConfig(2, nullptr), 10002);
    ASSERT_EQ(zanbSetMorvaneConfig(1, nullptr), 0);
    EXPECT_EQ(Setting("IfhTrace"), "");
    zanbSetStringConfiguration(zanbMorvaneSettings(), "IfhTrace", "1");
    // Mode 5 is 4 + 1. "IfhTrace" is not in the list, so its absence afterwards shows that the
    // emptying came first.
    ASSERT_EQ(zanbSetMorvaneConfig(5, &list), 0);  // emptied, then merged
    EXPECT_EQ(Setting("IfhTrace"), "");
    EXPECT_EQ(Setting("ApiTrace"), "2");
    ASSERT_EQ(zanbSetMorvaneConfig(4, &list), 0);
    // Freed before the check, so the stored setting must have a text of its own.
    zanbFreeConfiguration(&list);
    EXPECT_EQ(Setting("ApiTrace"), "2");  // the caller keeps its list
}

// A search path whose last name is longer than the system takes (256 and 260
// characters) is a path too long, never a folder that could not be read.
TEST_F(ZanbMorvaneTest, ASearchPathWithANameTooLongIsTooLong) {
    for (size_t length : {256u, 260u}) {
        // The length counts the leading slash, so the names have 255 and 259 characters. Both end
        // in 10001, whether resolving reports the name or the resolved path exceeds 255.
        const std::string path = "/" + std::string(length - 1, 'p');
        EXPECT_EQ(zanbSetSearchPath(path.c_str(), 1, 0), 10001) << length;
        EXPECT_EQ(Setting("EcuPath"), "") << length;
    }
}

TEST_F(ZanbMorvaneTest, TheSearchPathSetsTheRuntimesEcuFolder) {
    EXPECT_EQ(zanbSetSearchPath(env_.root().c_str(), 3, 0), 10002);
    EXPECT_EQ(Setting("EcuPath"), "");
    EXPECT_EQ(zanbSetSearchPath("", 1, 0), 10002);
    // The slash and 252 letters make 253 characters, within 255 by themselves; "/ecu" brings them
    // to 257.
    const std::string long_path = "/" + std::string(252, 'p');
    EXPECT_EQ(zanbSetSearchPath(long_path.c_str(), 1, 0), 10001);
    EXPECT_EQ(Setting("EcuPath"), "");

    // The refusals above return before the coding library is asked. The next call reaches it, so
    // the folder gets an ini file first.
    testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\n");
    ASSERT_EQ(zanbSetSearchPath(env_.root().c_str(), 1, 0), 0) << Trace();
    EXPECT_EQ(Setting("EcuPath"), env_.root() + "/ecu");
}

TEST_F(ZanbMorvaneTest, ValidateStringCopiesWithinItsBufferOrTakesTheDefault) {
    // Room for 21 characters and the terminator, which puts name21 just inside and name22 just
    // outside.
    char buffer[22];
    const std::string name21(21, 'S'), name22(22, 'S');
    EXPECT_EQ(validateString(name21.c_str(), 22, "EWS", buffer), 0);
    EXPECT_EQ(buffer, name21);
    // The default is valid here, yet an over-long source must fail and not fall back to it.
    EXPECT_EQ(validateString(name22.c_str(), 22, "EWS", buffer), 10001);
    EXPECT_EQ(validateString("", 22, "EWS", buffer), 0);
    EXPECT_STREQ(buffer, "EWS");
    // With neither a source nor a default there is nothing to copy, which counts as too long and
    // not as a bad argument.
    EXPECT_EQ(validateString(nullptr, 22, nullptr, buffer), 10001);
    EXPECT_EQ(validateString("x", 22, "EWS", nullptr), 10002);
}

TEST_F(ZanbMorvaneTest, LanguageNeedsAText) {
    EXPECT_EQ(zanbSetLanguage(""), 10002);
    EXPECT_EQ(zanbGetLanguage(nullptr), 10002);
    // Refused calls must stop before the coding library is called, so its name never appears in
    // the trace.
    EXPECT_EQ(Trace().find("coapiSetLanguage"), std::string::npos);
}

TEST_F(ZanbMorvaneTest, RestartFollowsTheStoredProcessId) {
    CEMSetErrorFileName("proc7.log");
    // Read back after setting, so the comparisons below use the name as the library reports it.
    const std::string error_file = CW_CEMGetErrorFileName();
    struct Case {
        int process_id;
        const char* traced;
        int rc;
    } cases[] = {{-1, "'coapiInit(FALSE, NULL)'", 0},
                 {7, "'coapiInitMultipleProcess(FALSE, NULL, 7)'", 0},
                 {100, "While checking global CoapiProcessId'.", 11030}};
    // The trace keeps growing over the rounds, but the expected texts differ, so an earlier round
    // cannot satisfy a later check.
    for (const Case& c : cases) {
        zanbSetCoapiProcessId(c.process_id);
        // zanbRestartCoapi reports through its caller's frame, so each round opens one and leaves
        // it before reading the trace.
        ZanbFrame frame("zanbTest()", __FILE__, __LINE__, "", kZanbTraced);
        EXPECT_EQ(zanbRestartCoapi(frame, __LINE__), c.rc) << c.process_id;
        frame.Leave(__LINE__);
        EXPECT_NE(Trace().find(c.traced), std::string::npos) << c.process_id;
    }
    EXPECT_NE(Trace().find("Restoring CoAPI error log filename to '" + error_file + "'"), std::string::npos);
    EXPECT_EQ(CW_CEMGetErrorFileName(), error_file);
    EXPECT_NE(Trace().find("Calling CoAPI function 'coapiClearCILesenErfolgt()'"), std::string::npos);
}

TEST_F(ZanbMorvaneTest, VersionAndTheFunctionsThatDoNoWork) {
    // Preset to a value the call does not return, so a result that was never written would show.
    int32_t major = -1;
    EXPECT_EQ(zanbGetVersion(nullptr, &major, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(major, 15);
    char stamp[64] = "";
    int32_t minor = -1;
    ASSERT_EQ(zanbGetVersion(stamp, nullptr, &minor, nullptr, nullptr), 0);
    EXPECT_STREQ(stamp, "<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>");
    EXPECT_EQ(minor, 0);
    // Any single output is enough, but a call with none is refused. The text goes to the error
    // record and not to the trace.
    EXPECT_EQ(zanbGetVersion(nullptr, nullptr, nullptr, nullptr, nullptr), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "All parameters are <NULL>");
    EXPECT_EQ(Trace().find("All parameters are <NULL>"), std::string::npos);  // no error line
    EXPECT_EQ(zanbGetConnectionState(), 0);
    EXPECT_EQ(zanbGetConnectionStateEx(), 0);
    EXPECT_EQ(zanbSetSimData("k", "v"), 10005);
    EXPECT_EQ(LastCode(), 10005);
}

// Every export does its work inside its frame, under the library lock.
TEST_F(ZanbMorvaneTest, TheConnectionStateWaitsForTheLibraryLock) {
    EXPECT_TRUE(zanbtest::CallWaitsForTheLock([] { zanbGetConnectionState(); }));
    EXPECT_TRUE(zanbtest::CallWaitsForTheLock([] { zanbGetConnectionStateEx(); }));
    EXPECT_NE(Trace().find("Leaving ZAN-B function zanbGetConnectionStateEx() with return code '0'"),
              std::string::npos);
}

// The coding library's version text is cut to the size the header states.
TEST_F(ZanbMorvaneTest, TheCodingLibraryVersionStaysWithinItsStatedSize) {
    // Eight guard bytes follow the stated size; they are filled with 'x' and must still be 'x'
    // after the call.
    char text[ZANB_COAPI_VERSION_LEN + 8];
    std::memset(text, 'x', sizeof text);
    ASSERT_EQ(zanbGetVersion(nullptr, nullptr, nullptr, nullptr, text), 0);
    EXPECT_STREQ(text, coapiGetVersion());
    EXPECT_EQ(std::string(text + ZANB_COAPI_VERSION_LEN, 8), std::string(8, 'x'));
    // Exactly the stated size, which must hold the full stamp with its terminator.
    char stamp[ZANB_VERSION_LEN];
    ASSERT_EQ(zanbGetVersion(stamp, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(stamp, "<15.0.0.11><07-10-09><14:14:35><zanblib><build 332.492>");
}

TEST_F(ZanbMorvaneTest, StartParametersRefuseOverLongTexts) {
    EXPECT_EQ(zanbSetDeviceUnit("A"), 0);
    // A refused text must leave the earlier value in place, so "A" is still stored.
    EXPECT_EQ(zanbSetDeviceUnit("AB"), 10860);
    EXPECT_EQ(zanbDeviceUnit(), "A");
    EXPECT_EQ(zanbSetDeviceApplication(std::string(64, 'a').c_str()), 10862);
    EXPECT_EQ(zanbSetInterfaceName(std::string(256, 'i').c_str()), 10861);
    EXPECT_EQ(zanbSetStartConfiguration(std::string(256, 'c').c_str()), 11070);
    // Null is accepted for the interface name and reads back as an empty text.
    EXPECT_EQ(zanbSetInterfaceName(nullptr), 0);
    EXPECT_EQ(zanbInterfaceName(), "");
}

}  // namespace
