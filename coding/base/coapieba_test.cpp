// Tests of the runtime binding against the simulated runtime, asserting on its call log.
#include "coding/base/coapieba.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "runtime/api.h"
#include "runtime/simtest.h"

namespace {

using testutil::CountOf;

// The last error-manager entry's code, function and step.
void LastError(int* code, std::string* function, int* step) {
    // Entries are counted from 0, so the newest one is at count - 1. On an empty list that index
    // would be -1, so call this only after a step that must have reported an error.
    CEMGetError(CEMGetErrorCount() - 1, code, nullptr, nullptr, function, step, nullptr, nullptr, nullptr);
}

// The members are built before SetUp runs and destroyed after TearDown, so the simulated vehicle
// and its files still exist while TearDown ends the runtime.
class BindingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A value inherited from the shell would be handed to the runtime as the ECU path and
        // upset the tests that expect none or use morvane.ini.
        unsetenv("TRELLIB_MORVANE_ECU_PATH");
        CEMResetErrorList(0);
    }
    // Runs even when an ASSERT leaves the test early, so a started runtime is still ended.
    void TearDown() override { coapiMorvaneApiEnd(); }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

TEST_F(BindingTest, InitWithoutEcuPathSettingsSetsNothing) {
    EXPECT_EQ(coapiMorvaneApiInit(), 1);
    EXPECT_EQ(coapiMorvaneApiInitFailedByConfig(), 0);
    // Looks for the call itself, since a call with an empty value would also count as passing a
    // path.
    EXPECT_EQ(CountOf(car_.CallLog(), "__apiSetConfig"), 0u) << car_.CallLog();
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(BindingTest, InitPassesTheEnvironmentsEcuPathEvenWhenEmpty) {
    // A variable that is set but empty still leads to a call, unlike the unset variable in the
    // test above.
    setenv("TRELLIB_MORVANE_ECU_PATH", "", 1);
    EXPECT_EQ(coapiMorvaneApiInit(), 1);
    EXPECT_NE(car_.CallLog().find("__apiSetConfig(\"EcuPath\", \"\") -> 1"), std::string::npos)
        << car_.CallLog();

    // Initialises a second time with no end in between; the new path must replace the first one.
    setenv("TRELLIB_MORVANE_ECU_PATH", car_.root().c_str(), 1);
    EXPECT_EQ(coapiMorvaneApiInit(), 1);
    char value[API_CONFIG_MAX];
    // The name was set as "EcuPath" and is read as "ECUPATH", so the lookup must ignore case.
    ASSERT_NE(coapiMorvaneApiGetConfig("ECUPATH", value), 0);
    EXPECT_EQ(std::string(value), car_.root());
}

TEST_F(BindingTest, InitPassesTheLocalIniFilesEcuPath) {
    // The line has blanks around the equals sign, a trailing comment and a CRLF ending. The
    // expected call holds the bare path, so all of these must be stripped.
    car_.Write(car_.bin() + "/morvane.ini",
               "[Configuration]\r\nEcuPath = " + car_.ecu() + "  ; local copy\r\n");
    EXPECT_EQ(coapiMorvaneApiInit(), 1);
    EXPECT_NE(car_.CallLog().find("__apiSetConfig(\"EcuPath\", \"" + car_.ecu() + "\") -> 1"),
              std::string::npos)
        << car_.CallLog();
}

TEST_F(BindingTest, RefusedEcuPathReports2000AndLeavesTheRuntimeStarted) {
    setenv("TRELLIB_MORVANE_ECU_PATH", (car_.root() + "/missing").c_str(), 1);
    EXPECT_EQ(coapiMorvaneApiInit(), 0);
    EXPECT_EQ(coapiMorvaneApiInitFailedByConfig(), 1);
    int code = 0, step = 0;
    std::string function;
    LastError(&code, &function, &step);
    EXPECT_EQ(code, 2000);
    EXPECT_EQ(function, "coapiMorvaneApiInit");
    // Step 2 marks the refused path; a runtime that does not start reports step 1 with code 2001.
    EXPECT_EQ(step, 2);
    char value[API_CONFIG_MAX];
    EXPECT_NE(coapiMorvaneApiGetConfig("EcuPath", value), 0);  // still started

    // A refusal from the local ini file counts the same way.
    unsetenv("TRELLIB_MORVANE_ECU_PATH");
    // With the environment variable removed, this file supplies the refused path.
    car_.Write(car_.bin() + "/morvane.ini", "[Configuration]\nEcuPath=/no/such/dir\n");
    EXPECT_EQ(coapiMorvaneApiInitExt("", "", "", ""), 0);
    LastError(&code, &function, &step);
    EXPECT_EQ(code, 2000);
    EXPECT_EQ(function, "coapiMorvaneApiInitExt");
}

TEST_F(BindingTest, RuntimeThatDoesNotStartReports2001) {
    // The fourth argument makes the start itself fail, before a local ECU path matters.
    EXPECT_EQ(coapiMorvaneApiInitExt("", "", "", "NoValueHere"), 0);
    int code = 0, step = 0;
    std::string function;
    LastError(&code, &function, &step);
    EXPECT_EQ(code, 2001);
    EXPECT_EQ(function, "coapiMorvaneApiInitExt");
    EXPECT_EQ(step, 1);
    // The flag stays 0 because the configuration did not cause this failure. InitWith in
    // codsgkomm.cpp relies on the difference: it ends the runtime only when the flag is set.
    EXPECT_EQ(coapiMorvaneApiInitFailedByConfig(), 0);

    // The same unusable path as in the morvane.ini case, but in the runtime's own api32.ini. There
    // it stops the start, giving 2001 and runtime error 38 instead of 2000.
    car_.Write(car_.root() + "/api32.ini", "[Configuration]\nEcuPath=/no/such/dir\n");
    EXPECT_EQ(coapiMorvaneApiInit(), 0);
    LastError(&code, &function, &step);
    EXPECT_EQ(code, 2001);
    EXPECT_EQ(function, "coapiMorvaneApiInit");
    EXPECT_EQ(coapiMorvaneApiErrorCode(), 38);
}

TEST_F(BindingTest, ErrorTextIsNullWithoutAText) {
    car_.Describe("dme.prg", "job MUTE\n  noanswer\n");
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    // With no error the text is a null pointer, not an empty string, so callers must check it
    // before use, as TraceRuntimeError does.
    EXPECT_EQ(coapiMorvaneApiErrorText(), nullptr);
    coapiMorvaneApiJob("DME", "MUTE", "", "");
    EXPECT_EQ(coapiMorvaneApiState(), API_ERROR);
    EXPECT_EQ(coapiMorvaneApiErrorCode(), 19);
    ASSERT_NE(coapiMorvaneApiErrorText(), nullptr);
    EXPECT_STREQ(coapiMorvaneApiErrorText(), "ECU does not answer");
}

TEST_F(BindingTest, EndBreaksABusyJobFirst) {
    car_.Describe("dme.prg", "job SLOW\n  busy 5\n");
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    // The description keeps the job busy, so it is still running when the end is requested below.
    EXPECT_EQ(coapiMorvaneApiJob("DME", "SLOW", "", ""), 0);
    EXPECT_EQ(apiCachedState(), API_BUSY);
    // Drops the calls made by the start and the job, so the searches below find only what the end
    // itself calls.
    car_.ClearCallLog();
    coapiMorvaneApiEnd();
    std::string log = car_.CallLog();
    size_t state = log.find("__apiState() -> 0");
    size_t brk = log.find("__apiBreak()");
    size_t end = log.find("__apiEnd()");
    ASSERT_NE(state, std::string::npos) << log;
    ASSERT_NE(brk, std::string::npos) << log;
    ASSERT_NE(end, std::string::npos) << log;
    // The end must first ask for the state, then break the busy job, and only then shut the
    // runtime down.
    EXPECT_LT(state, brk);
    EXPECT_LT(brk, end);
    EXPECT_EQ(apiCachedState(), API_BREAK);
}

TEST_F(BindingTest, ResultsReadThroughTheForwarders) {
    car_.Describe("cas.prg",
                  "variant CAS_V3\njob IDENT\n  text FG_NR = WBA123\n  int T = -7\n  binary K = 0A 0B\n");
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    // The lower-case name finds cas.prg just as "DME" finds dme.prg in the other tests.
    coapiMorvaneApiJob("cas", "IDENT", "", "");
    ASSERT_EQ(coapiMorvaneApiState(), API_READY);
    char text[API_TEXT_MAX];
    int16_t t = 0;
    unsigned char bin[API_BINARY_MAX];
    unsigned short len = 0, sets = 0;
    ASSERT_NE(coapiMorvaneApiResultText(text, "FG_NR", 1, ""), 0);
    EXPECT_STREQ(text, "WBA123");
    ASSERT_NE(coapiMorvaneApiResultInt(&t, "T", 1), 0);
    EXPECT_EQ(t, -7);
    ASSERT_NE(coapiMorvaneApiResultBinary(bin, &len, "K", 1), 0);
    // Binary data has no terminator, so the string is built with the returned length; the
    // description's 0A 0B gives two bytes.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bin), len), "\x0A\x0B");
    ASSERT_NE(coapiMorvaneApiResultSets(&sets), 0);
    EXPECT_EQ(sets, 1);
    ASSERT_NE(coapiMorvaneApiResultVar(text), 0);
    EXPECT_STREQ(text, "CAS_V3");
}

// The callbacks take no context argument, so their counts live in globals. They start at 0 because
// each test case has its own process.
int g_error_calls = 0;
void CountError() {
    ++g_error_calls;
}
int g_polls = 0;
int BreakOnSecondPoll() {
    // The first poll makes the count 1 and returns 0, so the job goes on; the second makes it 2
    // and returns 1, which asks for a break.
    return ++g_polls >= 2;
}

TEST_F(BindingTest, CallbacksRunOncePerJobAndMayBreakIt) {
    car_.Describe("dme.prg", "job SLOW\n  busy 5\n");
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    coapiMorvaneApiSetErrorCallback(CountError);
    coapiMorvaneApiJob("DME", "MISSING", "", "");  // the job's error shows in the check
    char text[API_TEXT_MAX];
    EXPECT_EQ(coapiMorvaneApiResultText(text, "X", 1, ""), 0);
    EXPECT_EQ(coapiMorvaneApiResultText(text, "X", 1, ""), 0);
    // Both reads fail on the same job, yet the callback has run only once.
    EXPECT_EQ(g_error_calls, 1);

    coapiMorvaneApiSetPollCallback(BreakOnSecondPoll);
    coapiMorvaneApiJob("DME", "SLOW", "", "");  // the first poll comes from the job start
    // This state query brings the second poll, whose non-zero answer breaks the job.
    EXPECT_EQ(coapiMorvaneApiState(), API_BREAK);
    EXPECT_NE(car_.CallLog().find("__apiBreak() -> state=2"), std::string::npos) << car_.CallLog();
}

TEST_F(BindingTest, CheckVersionLoadsTheRuntimeByName) {
    char text[API_NAME_MAX] = "x";
    EXPECT_NE(apiCheckVersion(API_VERSION, text), 0);
    EXPECT_NE(std::string(text), "");
    apiUnloadLibrary();

    apiSetLibraryName("libm.so.6");  // a library without the export
    // The buffer is filled first so that the empty text expected below proves the failed check
    // cleared it.
    strcpy(text, "x");
    EXPECT_EQ(apiCheckVersion(1, text), 0);
    EXPECT_STREQ(text, "");
    apiUnloadLibrary();

    apiSetLibraryName("libtrel-no-such-runtime.so");
    strcpy(text, "x");
    EXPECT_EQ(apiCheckVersion(1, text), 0);
    EXPECT_STREQ(text, "");
    // A failing check must also accept a null text buffer.
    EXPECT_EQ(apiCheckVersion(1, nullptr), 0);
    apiSetLibraryName(nullptr);
    apiUnloadLibrary();
}

}  // namespace
