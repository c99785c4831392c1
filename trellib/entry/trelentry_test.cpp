// Tests of the action library's entry points over the simulated runtime: the
// initialisation, the series' action IDs with their switch of search path, ECU
// path and path variables, the end, and the call trace they write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <cstdlib>
#include <filesystem>

#include "api/zanberror.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapipfd.h"
#include "common/test_util.h"
#include "conversion/core/convhost.h"
#include "conversion/units/gm3patch.h"
#include "conversion/units/radio.h"
#include "conversion/units/shdpatch.h"
#include "conversion/units/video.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "platform/filelock.h"
#include "runtime/simtest.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelconf.h"
#include "trellib/core/trelrt.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps_test_util.h"
#include "trellib/entry/trellib.h"

namespace {

using testutil::ReadFile;
using testutil::WriteFile;

// The coding library's errors, one a line, for a failure's message.
std::string CodingErrors() {
    std::string all;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code, level, step;
        std::string module, function, t1, t2, t3;
        CEMGetError(i, &code, &level, &module, &function, &step, &t1, &t2, &t3);
        all += std::to_string(code) + " " + function + " " + t1 + " " + std::to_string(step) + "\n";
    }
    return all;
}

// A simulated vehicle whose root holds one series directory per table row.
class TrelEntryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(&clock_);
        for (const SysConfActionSeries& row : kSysConfActionSeries)
            for (const char* d : {"", "/data", "/cfgdat", "/sgdat", "/work", "/daten", "/ecu"})
                mkdir((car_.root() + "/" + row.name + d).c_str(), 0755);
        // The script host of the coding library reads its settings from the tree.
        for (const SysConfActionSeries& row : kSysConfActionSeries)
            WriteFile(car_.root() + "/" + row.name + "/cfgdat/ulte.ini", "[ENVIRON]\n");
    }
    void TearDown() override { platform::SetClock(nullptr); }
    void Config(const std::string& extra) {
        WriteFile("trelconf.ini", "[Configuration]\nTraceLevel=1\nTracePath=trc\nBasePath=..\n" + extra);
    }
    platform::TestClock clock_;
    testutil::SimVehicle car_;
};

TEST_F(TrelEntryTest, InitListsSeriesIDsAndEnds) {
    Config("");
    trelSetFgNr("WBAAL31029PZ12345");
    trelSetZcsFaChanged(1);
    trelAddCkwCv("GEB", "GEBa");
    convSetHost(ConvHost{});
    std::string version;
    ASSERT_EQ(trelInitLib("", 7, &version), 0);
    EXPECT_EQ(version, "1.0.8");
    EXPECT_EQ(trelGetProcessID(), 0u) << "without an interface name";
    std::string tracePath = trelGetTracePath();
    while (!tracePath.empty() && tracePath.back() == '\\')
        tracePath.pop_back();
    EXPECT_EQ(CEMGetErrorFileName(), tracePath + "\\error.log")
        << "the coding library's log beside the trace";
    // A new session: empty call data, flags and lists, handed to the
    // conversion library as its host.
    EXPECT_EQ(trelGetZcsFaChanged(), 0);
    EXPECT_TRUE(trelLists().ckw.empty());
    std::string path = "old";
    convHost().trelTmpFileName("abg_ZZ00000", &path);
    EXPECT_EQ(path, "");
    trelSetFgNr("WBAAL310291234567");
    convHost().trelTmpFileName("abg_ZZ00000", &path);
    EXPECT_EQ(path, "..\\work\\abg_1234567");

    const SysConfActionSeries& row5 = kSysConfActionSeries[4];
    std::string lower = row5.name;
    for (char& c : lower)
        c = char(tolower(c));
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetActionIDs(lower.c_str(), &ids), 0) << CodingErrors();
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102, 200, 201, 300, 301}));
    std::string seriesHost = car_.root() + "/" + row5.name;
    EXPECT_EQ(trelGetEcuPath(), seriesHost + "/ecu");
    EXPECT_EQ(platform::EnvValue("TRELLIB_MORVANE_ECU_PATH"), seriesHost + "/ecu");
    std::string seriesWin = seriesHost;
    for (char& c : seriesWin)
        c = c == '/' ? '\\' : char(toupper(c));
    EXPECT_EQ(platform::EnvValue("COD_READ_PATH"), ".\\;.\\tab\\;.\\vm\\;" + seriesWin + "\\daten\\");
    EXPECT_EQ(platform::EnvValue("COD_WRITE_PATH"), ".\\");
    EXPECT_NE(car_.CallLog().find("EcuPath"), std::string::npos) << car_.CallLog();

    EXPECT_EQ(trelGetActionIDs("XYZ", &ids), TREL_ERR_UNKNOWN_SERIES);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, TREL_ERR_UNKNOWN_SERIES);
    EXPECT_EQ(trelEndLib(), 0);
    EXPECT_EQ(trelEndLib(), 0);

    std::string trace = ReadFile(car_.bin() + "/trc/treltrc.txt");
    for (const char* expected :
         {"Configuration:\n", "trelInitLib():\n\tIN\tpszInterfaceName = \"\"\n\tIN\tulProcessID = 7\n",
          "\tOUT\tpszLibraryVersion = \"1.0.8\"\n\t= 0\n", "\tOUT\tpulActionIDCount = 7\n",
          "\tOUT\tpulActionIDs = 301 \n", "\tIN\tpszBr = \"XYZ\"\n\t= ERROR 8000\n", "trelEndLib():\n"})
        EXPECT_NE(trace.find(expected), std::string::npos) << expected << "\n" << trace;
    EXPECT_EQ(trace.find("trelEndLib():"), trace.rfind("trelEndLib():")) << "off after the end";
}

// A trelconf.ini that cannot be read (a folder in its place) fails the
// initialisation with 8100 in the error record: the session never runs on
// defaults it took for the configuration.
TEST_F(TrelEntryTest, AConfigurationThatCannotBeReadFailsTheInitialisation) {
    mkdir("trelconf.ini", 0755);
    std::string version = "x";
    EXPECT_EQ(trelInitLib("", 0, &version), 8100);
    EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, 8100);
    EXPECT_EQ(car_.CallLog().find("apiInit"), std::string::npos) << "the runtime is not started";
    rmdir("trelconf.ini");
    Config("");
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    EXPECT_EQ(trelEndLib(), 0);
}

// Another process's library holds the installation (its lock file in the
// working directory): the initialisation is refused before the runtime starts,
// and succeeds once the other has ended; a second initialisation of the one
// holder keeps its claim.
TEST_F(TrelEntryTest, AnInstallationInUseByAnotherProcessRefusesTheInitialisation) {
    Config("");
    platform::FileLock other;
    ASSERT_EQ(platform::FileLockTry("trellib.lock", &other), platform::FileLockResult::kHeld);
    std::string version;
    EXPECT_EQ(trelInitLib("", 0, &version), 10007);
    EXPECT_EQ(car_.CallLog().find("apiInit"), std::string::npos) << "the runtime is not started";
    EXPECT_EQ(trelEndLib(), 0);
    platform::FileLockRelease(&other);
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    EXPECT_EQ(platform::FileLockTry("trellib.lock", &other), platform::FileLockResult::kBusy);
    EXPECT_EQ(trelEndLib(), 0);
    EXPECT_EQ(platform::FileLockTry("trellib.lock", &other), platform::FileLockResult::kHeld);
    platform::FileLockRelease(&other);
}

TEST_F(TrelEntryTest, SwitchesFollowTheSettings) {
    Config("SearchPathEnabled=0\n");
    std::string version;
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    platform::EnvTableUnset("COD_READ_PATH");
    std::string value;
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0);
    EXPECT_FALSE(platform::EnvLookup("COD_READ_PATH", &value));
    EXPECT_FALSE(platform::EnvLookup("TRELLIB_MORVANE_ECU_PATH", &value));
    EXPECT_NE(ReadFile(car_.bin() + "/trc/treltrc.txt").find("\n\tCod Read Path = ?"), std::string::npos);
    EXPECT_EQ(trelEndLib(), 0);

    Config("EcuPathExclude=1\nCodPathsExclude=0\n");
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0);
    EXPECT_TRUE(platform::EnvLookup("COD_READ_PATH", &value));
    EXPECT_FALSE(platform::EnvLookup("TRELLIB_MORVANE_ECU_PATH", &value));
    EXPECT_EQ(trelEndLib(), 0);

    Config("");
    std::string missing = car_.root() + "/" + kSysConfActionSeries[1].name + "/data";
    rmdir(missing.c_str());
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    EXPECT_EQ(trelGetActionIDs(kSysConfActionSeries[1].name, &ids), TREL_ERR_CODING);
    EXPECT_EQ(trelEndLib(), 0);
}

TEST_F(TrelEntryTest, MeasureTracesLieInTheTracePath) {
    Config("");
    std::string version;
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    radioTrace("radio", "", "");
    videoTrace("video", "", "");
    shdTrace("shd", "", "");
    gm3Trace("gm3", "", "");
    for (const char* name : {"radio.trc", "video.trc", "shdpatch.trc", "gm3patch.trc"})
        EXPECT_TRUE(std::filesystem::exists(car_.bin() + "/trc/" + name)) << name;
    EXPECT_EQ(trelEndLib(), 0);
}

TEST_F(TrelEntryTest, BadInterfaceNamesAreRefusedBeforeTheRuntimeSeesThem) {
    Config("");
    for (const std::string& name : {std::string(256, 'A'), std::string("OBD\nX"), std::string("OBD\x1b")}) {
        std::string version;
        EXPECT_EQ(trelInitLib(name.c_str(), 1, &version), TREL_ERR_RUNTIME_START);
        std::string value;
        EXPECT_FALSE(platform::EnvLookup("TRELLIB_MORVANE_INTERFACE_NAME", &value));
    }
    EXPECT_EQ(car_.CallLog().find("apiInitExt"), std::string::npos);
}

TEST_F(TrelEntryTest, ServiceMeasuresSwitchToTheirSearchPathAndBack) {
    // Without the setting the flashing actions run on the series' search path.
    Config("");
    std::string version;
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0) << CodingErrors();
    const std::string series = coapiGetSearchPath();
    EXPECT_EQ(trellibSetSearchPathForServiceMeasures(), 0);
    EXPECT_EQ(coapiGetSearchPath(), series);
    EXPECT_EQ(trellibRestoreSearchPath(), 0);
    EXPECT_EQ(coapiGetSearchPath(), series);
    EXPECT_NE(ReadFile(car_.bin() + "/trc/treltrc.txt").find("\n\tKF-Data Path (for Video/Radio flash)= "),
              std::string::npos);
    EXPECT_EQ(trelEndLib(), 0);

    // The coding library made the program's directory the working directory
    // when it first placed a search path; the installation's is bin/.
    ASSERT_EQ(chdir(car_.bin().c_str()), 0);
    const std::string flash = car_.root() + "/flash";
    for (const char* d : {"", "/data", "/cfgdat", "/sgdat", "/work", "/daten", "/ecu"})
        mkdir((flash + d).c_str(), 0755);
    WriteFile(flash + "/cfgdat/ulte.ini", "[ENVIRON]\n");
    Config("ServiceMeasuresSearchPath=..\\flash\n");
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0) << CodingErrors();
    ASSERT_EQ(trellibSetSearchPathForServiceMeasures(), 0) << CodingErrors();
    EXPECT_EQ(coapiGetSearchPath(), trelGetServiceMeasuresSearchPath());
    EXPECT_EQ(trellibRestoreSearchPath(), 0);
    EXPECT_EQ(coapiGetSearchPath(), series);
    std::string trace = ReadFile(car_.bin() + "/trc/treltrc.txt");
    for (const char* line : {"\n\tKF-Data Path (set before Video/Radio flash)= ",
                             "\n\tCoapi Search Path (set before Video/Radio flash)= ",
                             "\n\tCoapi Search Path (restored after Video/Radio flash)= "})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;

    // The path is gone: refused with the function in the last-error record,
    // the series' search path stays.
    rmdir((flash + "/ecu").c_str());
    rmdir((flash + "/data").c_str());
    EXPECT_EQ(trellibSetSearchPathForServiceMeasures(), TREL_ERR_CODING);
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibSetSearchPathForServiceMeasures()");
    EXPECT_EQ(coapiGetSearchPath(), series);
    EXPECT_EQ(trelEndLib(), 0);
}

// Context, read and run calls of a ZCS vehicle of the second series, with the
// conversion steps scripted (the demo's HTTP test runs them on the vehicle).
class TrelActionCallTest : public TrelEntryTest {
  protected:
    void SetUp() override {
        TrelEntryTest::SetUp();
        trelstepstest::UseLibraryServiceMeasureSteps();  // the measures run on the vehicle
        Config("");
        std::string version;
        ASSERT_EQ(trelInitLib("", 0, &version), 0);
    }
    void TearDown() override {
        trelEndLib();
        TrelEntryTest::TearDown();
    }
    // The coding library makes the program's directory the working directory
    // when it places a search path; each call starts in the installation's bin/.
    int Context(uint32_t id, const std::string& vin, const std::string& fa = "") {
        EXPECT_EQ(chdir(car_.bin().c_str()), 0);
        return trelGetContext(id, br_, vin.c_str(), gm_.c_str(), sa_.c_str(), vn_.c_str(), fa.c_str(), &ckw_,
                              &cv_);
    }
    int Run(uint32_t id, const std::string& vin, std::vector<std::string> ckw, std::vector<std::string> cv) {
        gm_out_ = gm_, sa_out_ = sa_, vn_out_ = vn_, fa_out_ = "";
        EXPECT_EQ(chdir(car_.bin().c_str()), 0);
        return trelRunAction(id, br_, vin.c_str(), &gm_out_, &sa_out_, &vn_out_, &fa_out_, ckw, cv,
                             &changed_);
    }
    trelstepstest::ScopedReplacementSteps steps_;
    const char* br_ = kSysConfActionSeries[1].name;
    const std::string vin_ = "WBADN11070GC12345";
    const std::string gm_ = "GM0000001", sa_ = "SA00000000000000A", vn_ = "VN000000001";
    std::vector<std::string> ckw_, cv_;
    std::string gm_out_, sa_out_, vn_out_, fa_out_;
    uint32_t changed_ = 77;
};

TEST_F(TrelActionCallTest, ContextThenRunWritesTheNewZcsBack) {
    ASSERT_EQ(Context(307, vin_), 0) << CodingErrors();
    EXPECT_EQ(ckw_, std::vector<std::string>{"FHA"});
    EXPECT_EQ(cv_, std::vector<std::string>{"FHAe"});
    // The preparation ran before the module's own steps.
    EXPECT_EQ(steps_.Calls().front(), "codLibInit");
    steps_.Set("cmpZcs", {2047});
    ASSERT_EQ(Run(307, vin_, {"FHA"}, {"FHAu"}), 0);
    EXPECT_TRUE(steps_.Called("setVmPrgNr(2153)"));
    EXPECT_EQ(changed_, 1u);
    EXPECT_EQ(gm_out_ + sa_out_ + vn_out_, "GMNEW0001SANEW000000000001VNNEW000001");
    EXPECT_EQ(fa_out_, "");
    // The call data now hold the new ZCS: a second run must repeat it.
    EXPECT_EQ(Run(307, vin_, {"FHA"}, {"FHAe"}), 8007);
    const std::string trace = ReadFile(car_.bin() + "/trc/treltrc.txt");
    for (const char* line :
         {"trelRunAction():\n", "\tIN\tppszCKWList = \"FHA\"\n", "\tOUT\tpszGM = \"GMNEW0001\"\n",
          "\tOUT\tpulZCSFAChanged = 1\n", "\tIN\tpszVN = \"VN000000001\"\n"})
        EXPECT_NE(trace.find(line), std::string::npos) << line;
}

TEST_F(TrelActionCallTest, FailingRunStillCopiesTheChangedZcsBack) {
    ASSERT_EQ(Context(307, vin_), 0) << CodingErrors();
    steps_.Set("cmpZcs", {2047});
    steps_.Set("getEwsStatus", {1720});
    steps_.Set("ewsZcsEintragen", {2068});
    EXPECT_EQ(Run(307, vin_, {"FHA"}, {"FHAu"}), 8120);
    EXPECT_EQ(changed_, 1u);
    EXPECT_EQ(gm_out_, "GMNEW0001");
    EXPECT_EQ(trelCallData().gm, "GMNEW0001");
}

TEST_F(TrelActionCallTest, RunChecksBeforeAnythingRuns) {
    struct Case {
        const char* name;
        uint32_t contextId;
        std::string contextVin;
        int contextCode;
        uint32_t runId;
        std::string runVin;
        std::vector<std::string> ckw, cv;
        int runCode;
    } cases[] = {
        {"another VIN", 307, vin_, 0, 307, "WBADN11070GC12346", {"FHA"}, {"FHAu"}, 8007},
        {"another action", 307, vin_, 0, 310, vin_, {"FHA"}, {"FHAu"}, 8007},
        {"action 0", 307, vin_, 0, 0, vin_, {"FHA"}, {"FHAu"}, 8001},
        {"a context the check refused",
         307,
         "WBADN11070/C12345",
         8004,
         307,
         "WBADN11070/C12345",
         {"FHA"},
         {"FHAu"},
         8004},
        {"unknown keyword", 307, vin_, 0, 307, vin_, {"XYZ"}, {"FHAu"}, 8002},
        {"no values", 307, vin_, 0, 307, vin_, {"FHA"}, {}, 8009},
        {"another keyword", 307, vin_, 0, 307, vin_, {"TMB"}, {"TMBc"}, 8012},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Context(c.contextId, c.contextVin), c.contextCode) << c.name;
        changed_ = 77;
        EXPECT_EQ(Run(c.runId, c.runVin, c.ckw, c.cv), c.runCode) << c.name;
        // The flag is reported once the run reached its preparation.
        EXPECT_EQ(changed_, c.runCode == 8012 || c.runCode == TREL_ERR_NOT_AVAILABLE ? 0u : 77u) << c.name;
        EXPECT_EQ(gm_out_, gm_) << c.name;
    }
}

// The coding search path a scripted video identification saw.
std::string& SeenSearchPath() {
    static std::string path;
    return path;
}

// A flashing measure's run sees the service measures' search path, which is
// restored after it, also when it fails; a switch that fails answers its code
// and runs nothing; without the setting the run stays on the series' path.
TEST_F(TrelActionCallTest, FlashingMeasureRunsOnItsSearchPath) {
    TrelConvSteps sm = trelstepstest::ScriptedSteps();
    sm.videoIdentLesen = [](std::string*, std::string*) {
        SeenSearchPath() = coapiGetSearchPath();
        return RetEvent(trelstepstest::Next("videoIdentLesen", 3042));
    };
    sm.radioIdentLesen = [](std::string*) {
        SeenSearchPath() = coapiGetSearchPath();
        return RetEvent(trelstepstest::Next("radioIdentLesen", 2222));
    };
    trelSetSteps(sm);
    // Without the setting the run stays on the series' path.
    ASSERT_EQ(Context(401, vin_), 0) << CodingErrors();
    const std::string series = coapiGetSearchPath();
    SeenSearchPath().clear();
    EXPECT_EQ(Run(401, vin_, {"VMF"}, {"VMFa"}), 0) << CodingErrors();
    EXPECT_EQ(SeenSearchPath(), series);

    const std::string flash = car_.root() + "/flash";
    for (const char* d : {"", "/data", "/cfgdat", "/sgdat", "/work", "/daten", "/ecu"})
        mkdir((flash + d).c_str(), 0755);
    WriteFile(flash + "/cfgdat/ulte.ini", "[ENVIRON]\n");
    trelEndLib();
    Config("ServiceMeasuresSearchPath=..\\flash\n");
    std::string version;
    ASSERT_EQ(chdir(car_.bin().c_str()), 0);
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    ASSERT_EQ(Context(401, vin_), 0) << CodingErrors();
    EXPECT_EQ(cv_, std::vector<std::string>{""});
    EXPECT_EQ(coapiGetSearchPath(), series);
    EXPECT_EQ(SeenSearchPath(), series) << "the context runs on the series' path";
    EXPECT_EQ(Run(401, vin_, {"VMF"}, {"VMFa"}), 0) << CodingErrors();
    EXPECT_EQ(SeenSearchPath(), trelGetServiceMeasuresSearchPath());
    EXPECT_EQ(coapiGetSearchPath(), series);
    steps_.Set("videoNettoCodieren", {3043});
    SeenSearchPath().clear();
    EXPECT_EQ(Run(401, vin_, {"VMF"}, {"VMFa"}), 8125);
    EXPECT_EQ(SeenSearchPath(), trelGetServiceMeasuresSearchPath());
    EXPECT_EQ(coapiGetSearchPath(), series);
    // The radio's run on a vehicle of the third series, which offers it,
    // identifies on the same path and restores the series' path.
    br_ = kSysConfActionSeries[2].name;
    ASSERT_EQ(Context(400, vin_), 0) << CodingErrors();
    EXPECT_EQ(cv_, std::vector<std::string>{""});
    const std::string radioSeries = coapiGetSearchPath();
    SeenSearchPath().clear();
    EXPECT_EQ(Run(400, vin_, {"RAF"}, {"RAFa"}), 0) << CodingErrors();
    EXPECT_EQ(SeenSearchPath(), trelGetServiceMeasuresSearchPath());
    EXPECT_EQ(coapiGetSearchPath(), radioSeries);
    br_ = kSysConfActionSeries[1].name;
    ASSERT_EQ(Context(401, vin_), 0) << CodingErrors();
    const std::string trace = ReadFile(car_.bin() + "/trc/treltrc.txt");
    for (const char* line : {"\n\tKF-Data Path (set before Video/Radio flash)= ",
                             "\n\tCoapi Search Path (restored after Video/Radio flash)= "})
        EXPECT_NE(trace.find(line), std::string::npos) << line;

    rmdir((flash + "/ecu").c_str());
    rmdir((flash + "/data").c_str());
    SeenSearchPath().clear();
    EXPECT_EQ(Run(401, vin_, {"VMF"}, {"VMFa"}), TREL_ERR_CODING);
    EXPECT_EQ(SeenSearchPath(), "") << "the run did not start";
    EXPECT_EQ(coapiGetSearchPath(), series);
    trelstepstest::UseLibraryServiceMeasureSteps();
}

TEST_F(TrelActionCallTest, ContextAndReadChecks) {
    struct Case {
        const char* name;
        uint32_t id;
        std::string vin, fa;
        int code;
    } cases[] = {
        {"VIN of 7", 307, "GC12345", "", 0},
        {"VIN of 18", 307, vin_ + "X", "", 0},
        {"VIN of 16", 307, vin_.substr(0, 16), "", 8004},
        {"order on a ZCS vehicle", 307, vin_, "#0904*E39#&A", 8006},
        {"not offered", 303, vin_, "", 8001},
        {"every action", 0, vin_, "", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Context(c.id, c.vin, c.fa), c.code) << c.name;
    // Every action of the series in the table's order: the coding actions 100 to
    // 103 (a keyword offered twice keeps its first value), the ECU replacements
    // 200 and 201, 300 refused by its rule, 301 the navigation unit's three
    // languages, the option retrofits' keywords with 307 FHA among them; the
    // service measures found none of their units on this vehicle.
    EXPECT_EQ(ckw_, (std::vector<std::string>{"ACO", "KMW", "MIW", "KCO", "LCO", "ECO", "ATA", "KTA", "SP1",
                                              "SP2", "SP3", "SCH", "UML", "FHA", "UKL", "HGB", "TVB"}));
    ASSERT_EQ(chdir(car_.bin().c_str()), 0);
    EXPECT_EQ(trelReadEcuData(300, br_, vin_.c_str(), gm_.c_str(), sa_.c_str(), vn_.c_str(), "", &ckw_, &cv_),
              8001);
    EXPECT_TRUE(trelLists().runCkwIds.empty());
}

// The alarm-system and climate-control retrofits from the client's names to
// the changed ZCS the answer hands back: the option set through the generator
// before the coding (302), the older unit's ZCS change written into its ECU
// directly (305).
TEST_F(TrelActionCallTest, RetrofitRunsHandTheChangedZcsBack) {
    struct Case {
        uint32_t id;
        const char *keyword, *offered, *value;
        std::map<std::string, std::deque<int>> events;
        const char* zcsChange;
        const char* write;
    } cases[] = {
        {302, "SCH", "", "SCHs", {{"tstDwaInZcs(1720)", {2100}}}, "bkAendern(46,877,0)", "writeFaZcs(21)"},
        {305,
         "UML",
         "UMLd",
         "UMLd",
         {{"readUmlStatus", {2134}}, {"chkZcsRegel(6)", {2133}}},
         "bkAendernIhka(4)",
         "writeZcsSg(21)"},
    };
    for (const Case& c : cases) {
        // Each case starts with a fresh script and its own context call.
        trelstepstest::Script() = trelstepstest::StepScript{};
        ASSERT_EQ(Context(c.id, vin_), 0) << c.id;
        EXPECT_EQ(ckw_, std::vector<std::string>{c.keyword}) << c.id;
        EXPECT_EQ(cv_, std::vector<std::string>{c.offered}) << c.id;
        for (const auto& [call, events] : c.events)
            steps_.Set(call, events);
        steps_.Set("cmpZcs", {2047});
        steps_.Set("getEwsStatus", {1720});
        ASSERT_EQ(Run(c.id, vin_, {c.keyword}, {c.value}), 0) << c.id;
        EXPECT_TRUE(steps_.Called(c.zcsChange)) << c.id;
        EXPECT_TRUE(steps_.Called(c.write)) << c.id;
        EXPECT_TRUE(steps_.Called("ewsZcsEintragen")) << c.id;
        EXPECT_EQ(changed_, 1u) << c.id;
        EXPECT_EQ(gm_out_ + sa_out_ + vn_out_, "GMNEW0001SANEW000000000001VNNEW000001") << c.id;
    }
}

// The read call with action 0 on row 7 runs the read halves of 200, 201 and
// 202 in this order after the preparation, and answers 0 though one fails.
TEST_F(TrelActionCallTest, ReadOfEveryReplacementOnRowSeven) {
    br_ = kSysConfActionSeries[6].name;
    steps_.Set("readPlipCode", {3043});
    ASSERT_EQ(chdir(car_.bin().c_str()), 0);
    EXPECT_EQ(trelReadEcuData(0, br_, vin_.c_str(), gm_.c_str(), sa_.c_str(), vn_.c_str(), "", &ckw_, &cv_),
              0);
    const std::vector<std::string>& calls = steps_.Calls();
    auto at = [&](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    EXPECT_LT(at("SgListe"), at("WriteABlockInFile")) << "the preparation first";
    EXPECT_LT(at("WriteABlockInFile"), at("writeKmbTmpFile"));
    EXPECT_LT(at("writeKmbTmpFile"), at("readPlipCode"));
    EXPECT_NE(at("readPlipCode"), long(calls.size()));
    // One action's read answers its code.
    ASSERT_EQ(chdir(car_.bin().c_str()), 0);
    EXPECT_EQ(trelReadEcuData(202, br_, vin_.c_str(), gm_.c_str(), sa_.c_str(), vn_.c_str(), "", &ckw_, &cv_),
              8133);
}

// The cluster's write half on row 4 takes the client's date from the ZID
// value at its place in the run's lists.
TEST_F(TrelActionCallTest, ClusterWriteWithTheClientsDate) {
    br_ = kSysConfActionSeries[3].name;
    ASSERT_EQ(Context(201, vin_), 0);
    EXPECT_EQ(ckw_, (std::vector<std::string>{"ZID", "KMW", "MIW", "KTA"}));
    EXPECT_EQ(Run(201, vin_, {"ZID", "KTA"}, {"ZID0305", "KTAw"}), 0);
    EXPECT_TRUE(steps_.Called("writeZiDatum(11,03;05)"));
    EXPECT_EQ(changed_, 0u);
}

}  // namespace
