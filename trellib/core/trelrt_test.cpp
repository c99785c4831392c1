// Tests of the action library's runtime and coding layer over the simulated
// runtime: the start with its probe, retries on the test clock and failures,
// the restart after a child program, the per-series variables as a launched
// child sees them, and the coding API's one start per initialisation.
#include "trellib/core/trelrt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "api/zanbtrace.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "conversion/vmjobs/childprog.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "runtime/simtest.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/treltrace.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// The coding library's errors, for failure messages.
std::string CodingErrors() {
    std::string all;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code = 0, level = 0, step = 0;
        std::string module, function, t1, t2, t3;
        CEMGetError(i, &code, &level, &module, &function, &step, &t1, &t2, &t3);
        all += std::to_string(code) + " " + module + " " + function + " step " + std::to_string(step) + " " +
               t1 + "\n";
    }
    return all;
}

// A simulated vehicle whose root holds one series directory per table row; the
// working directory is its bin/, the API trace goes to its root.
class TrelRtTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock_);
        platform::EnvTableClear();
        for (const SysConfActionSeries& row : kSysConfActionSeries)
            for (const char* d : {"", "/data", "/cfgdat", "/sgdat", "/work", "/daten", "/ecu"})
                mkdir((car_.root() + "/" + row.name + d).c_str(), 0755);
        // What the coding library's script host and error texts need to start.
        for (const SysConfActionSeries& row : kSysConfActionSeries) {
            WriteFile(car_.root() + "/" + row.name + "/cfgdat/ulte.ini", "[ENVIRON]\n");
            WriteFile(car_.root() + "/" + row.name + "/cfgdat/coapierr.ger",
                      "[VERSION]\r\nVERSION=3.11.00\r\n");
        }
        ASSERT_EQ(zanbInitTrace((car_.root() + "/api.trc").c_str(), 9), 0);
        trelRuntimeReset();
    }
    void TearDown() override {
        apiEnd();
        zanbEndTrace();
        apiSetLibraryName(nullptr);
        platform::EnvTableClear();
        platform::SetClock(nullptr);
    }
    // Settings read in bin/ (the coding library moves the working directory to
    // the program's directory while no search path is set; the installation's
    // program directory is bin/, a test program's is not).
    void Config(const std::string& extra) {
        ASSERT_EQ(chdir(car_.bin().c_str()), 0);
        WriteFile("trelconf.ini", "[Configuration]\nTracePath=trc\nBasePath=..\n" + extra);
        trelReadConfig("trelconf.ini", "Configuration");
    }
    std::string SeriesHost(int row) const { return car_.root() + "/" + kSysConfActionSeries[row].name; }

    platform::TestClock clock_;
    testutil::SimVehicle car_;
};

TEST_F(TrelRtTest, InterfaceNameReachesTheProbeTheStartAndTheVariable) {
    Config("");
    ASSERT_EQ(trelRuntimeStart("STD:OBD", 42), 0);
    std::string log = car_.CallLog();
    size_t probe = log.find(" _enableServer@4(0) -> -");
    ASSERT_NE(probe, std::string::npos) << log;
    EXPECT_LT(probe, log.find("__apiInitExt(\"STD:OBD\", \"\", \"\", \"\") -> 1")) << log;
    EXPECT_EQ(platform::EnvValue("TRELLIB_MORVANE_INTERFACE_NAME"), "STD:OBD");
    EXPECT_EQ(std::getenv("TRELLIB_MORVANE_INTERFACE_NAME"), nullptr) << "never the process environment";
    EXPECT_EQ(trelGetInterfaceName(), "STD:OBD");
    EXPECT_EQ(trelGetProcessID(), 42u);
}

// The runtime refuses starts for a while (FailStarts); the action library tries
// again every 200 ms of the test clock and gives up after 5 s.
TEST_F(TrelRtTest, StartRetriesForFiveSecondsOnTheClock) {
    Config("");
    struct Case {
        const char* iface;
        int refused;       // starts the runtime refuses (a new number each case: counted per value)
        int code;          // trelRuntimeStart's answer
        int64_t waitedMs;  // time spent on the test clock
    } cases[] = {
        {"STD:OBD", 15, 0, 3000},        // up after 3 s
        {"", 10, 0, 2000},               // apiInit without an interface name
        {"STD:OBD", 1000, 10007, 5000},  // never up: 10007 after 5 s
        {"", 26, 10007, 5000},           // the 26th try would come after 5 s
    };
    for (const Case& c : cases) {
        apiEnd();
        car_.FailStarts(c.refused);
        int64_t before = clock_.NowMicros();
        EXPECT_EQ(trelRuntimeStart(c.iface, 1), c.code) << c.refused;
        EXPECT_EQ((clock_.NowMicros() - before) / 1000, c.waitedMs) << c.refused;
        EXPECT_EQ(trelGetProcessID(), c.code == 0 && *c.iface ? 1u : 0u);
    }
    std::string trace = ReadFile(car_.root() + "/api.trc");
    size_t line = trace.find("MORVANE - INIT");
    ASSERT_NE(line, std::string::npos) << trace;
    EXPECT_NE(trace.find("43", line), std::string::npos) << "the runtime's error code";
    EXPECT_NE(trace.find("not ready", line), std::string::npos) << "and its text";
}

TEST_F(TrelRtTest, MissingRuntimeLibraryIs8150BeforeAnythingStarts) {
    Config("");
    apiSetLibraryName("libtrel-no-such-runtime.so");
    EXPECT_EQ(trelRuntimeStart("STD:OBD", 1), TREL_ERR_NO_RUNTIME_LIBRARY);
    EXPECT_EQ(platform::EnvValue("TRELLIB_MORVANE_INTERFACE_NAME"), "");
    EXPECT_EQ(car_.CallLog().find("__apiInitExt"), std::string::npos);
}

// After a child program used the interface the runtime starts again with the
// series' ECU path (unless the ECU path is excluded).
TEST_F(TrelRtTest, ReInitSetsTheSeriesEcuPathAgain) {
    struct Case {
        const char* settings;
        bool ecuPathSet;
    } cases[] = {{"", true}, {"EcuPathExclude=1\n", false}, {"SearchPathEnabled=0\n", false}};
    for (const Case& c : cases) {
        Config(c.settings);
        trelRuntimeReset();
        ASSERT_EQ(trelRuntimeStart("", 0), 0) << c.settings;
        ASSERT_EQ(trellibSetSearchPath(kSysConfActionSeries[2].name), 0) << c.settings << CodingErrors();
        EXPECT_EQ(trelApiEnd(), 0);
        car_.ClearCallLog();
        ASSERT_EQ(trelApiReInit(), 0) << c.settings;
        std::string log = car_.CallLog();
        std::string setEcu = "__apiSetConfig(\"EcuPath\", \"" + SeriesHost(2) + "/ecu\") -> 1";
        EXPECT_EQ(log.find(setEcu) != std::string::npos, c.ecuPathSet) << c.settings << log;
        EXPECT_LT(log.find("__apiInit()"), log.find("EcuPath")) << log;
        char value[256] = "";
        ASSERT_TRUE(apiGetConfig("EcuPath", value));
        EXPECT_EQ(std::string(value) == SeriesHost(2) + "/ecu", c.ecuPathSet) << value;
        apiEnd();
    }
}

// The variables of each call's series as a launched child program sees them.
TEST_F(TrelRtTest, ALaunchedChildSeesTheVariablesOfTheLatestSeries) {
    Config("");
    ASSERT_EQ(trelRuntimeStart("STD:OBD", 0), 0);
    ASSERT_EQ(trelSetTracePaths(), 0);
    const std::string tools = car_.root() + "/tools", seen = car_.root() + "/seen.env";
    mkdir(tools.c_str(), 0755);
    WriteFile(tools + "/progbld", "#!/bin/sh\nenv > '" + seen + "'\n");
    std::filesystem::permissions(tools + "/progbld", std::filesystem::perms::owner_all);
    childSetToolDir(tools);
    for (int row : {0, 4}) {
        ASSERT_EQ(chdir(car_.bin().c_str()), 0);  // see Config
        ASSERT_EQ(trellibSetSearchPath(kSysConfActionSeries[row].name), 0) << row;
        ASSERT_EQ(run_gprog("progbld", GPROG_CHK_GM, 46, {}), 0);
        std::string env = ReadFile(seen);
        std::string windows = SeriesHost(row);
        for (char& ch : windows)
            ch = ch == '/' ? '\\' : char(toupper(ch));
        for (const std::string& line :
             {"COD_READ_PATH=.\\;.\\tab\\;.\\vm\\;" + windows + "\\daten\\",
              std::string("COD_WRITE_PATH=.\\"), "TRELLIB_MORVANE_ECU_PATH=" + SeriesHost(row) + "/ecu",
              std::string("TRELLIB_TRACE_PATH=trc\\"), std::string("TRELLIB_MORVANE_INTERFACE_NAME=STD:OBD")})
            EXPECT_NE(env.find("\n" + line + "\n"), std::string::npos) << row << ": " << line << "\n" << env;
    }
    childSetToolDir("");
    EXPECT_EQ(std::getenv("COD_READ_PATH"), nullptr) << "never the process environment";
}

// The coding API starts at the first call after an initialisation, not again
// at the next ones, and ends at the end.
TEST_F(TrelRtTest, CodingApiStartsOnceAndEndsAtTheEnd) {
    Config("");
    ASSERT_EQ(trelRuntimeStart("", 0), 0);
    ASSERT_EQ(trellibSetSearchPath(kSysConfActionSeries[0].name), 0) << CodingErrors();
    ASSERT_EQ(trellibCoapiInit(), 0) << CodingErrors();
    EXPECT_TRUE(trelGetCoapiStarted());
    // A mark in the coding library's error list: a second start would empty it.
    CEMSetError(4711, CEM_ERROR, "TRELRT", "mark", 1);
    int marked = CEMGetErrorCount();
    ASSERT_EQ(trellibCoapiInit(), 0);
    EXPECT_EQ(CEMGetErrorCount(), marked) << "not started again";
    ASSERT_EQ(trellibCoapiEnd(), 0);
    EXPECT_FALSE(trelGetCoapiStarted());
    EXPECT_LT(CEMGetErrorCount(), marked) << "the end empties the error list";
    EXPECT_EQ(trellibCoapiEnd(), 0) << "ending again does nothing";
    ASSERT_EQ(trellibCoapiInit(), 0);
    EXPECT_TRUE(trelGetCoapiStarted()) << "started again after the end";
    ASSERT_EQ(trellibCoapiEnd(), 0);
}

// The search-path switches report their paths in the call trace, each line
// starting with a line end; whatever the call writes next (here its OUT line)
// starts a line of its own, also after a switch that fails.
TEST_F(TrelRtTest, SearchPathReportsEndTheirLastLineInTheCallTrace) {
    struct Case {
        const char* settings;
        std::function<int()> report;
        int code;
        std::string lastLine;  // the report's last line
    } cases[] = {
        {"", [] { return trellibSetSearchPath(kSysConfActionSeries[2].name); }, 0, "\tCOD_WRITE_PATH=.\\"},
        {"CodPathsExclude=1\n", [] { return trellibSetSearchPath(kSysConfActionSeries[2].name); }, 0,
         "\tCod Write Path = ?"},
        {"SearchPathEnabled=0\n", [] { return trellibSetSearchPath(kSysConfActionSeries[2].name); }, 0,
         "\tCod Write Path = ?"},
        {"", [] { return trellibSetSearchPath("X99"); }, TREL_ERR_CODING, "\tCoapi Search Path = "},
        {"", trellibSetSearchPathForServiceMeasures, 0, "\tKF-Data Path (for Video/Radio flash)= "},
    };
    for (const Case& c : cases) {
        Config(std::string("TraceLevel=1\n") + c.settings);
        std::filesystem::create_directories(car_.bin() + "/trc");
        trelRuntimeReset();
        ASSERT_EQ(trelRuntimeStart("", 0), 0) << c.settings;
        EXPECT_EQ(c.report(), c.code) << c.lastLine << CodingErrors();
        trelTraceLong("pulActionIDCount", true, 17);
        trelTraceSetLevel(0);
        const std::string trace = ReadFile(car_.bin() + "/trc/treltrc.txt");
        const std::string out = "\n\tOUT\tpulActionIDCount = 17\n";
        ASSERT_GE(trace.size(), out.size()) << c.lastLine << trace;
        EXPECT_EQ(trace.substr(trace.size() - out.size()), out) << c.lastLine << trace;
        const size_t line = trace.rfind('\n', trace.size() - out.size() - 1);
        ASSERT_NE(line, std::string::npos) << trace;
        EXPECT_EQ(trace.compare(line + 1, c.lastLine.size(), c.lastLine), 0) << c.lastLine << trace;
        platform::EnvTableClear();
        apiEnd();
    }
}

}  // namespace
