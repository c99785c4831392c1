// Tests of the action library's entry points over the simulated runtime: the
// initialisation, the series' action IDs with their switch of search path, ECU
// path and path variables, the end, and the call trace they write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "api/zanberror.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapipfd.h"
#include "common/test_util.h"
#include "conversion/convhost.h"
#include "platform/clock.h"
#include "platform/envtable.h"
#include "runtime/simtest.h"
#include "trellib/trelcall.h"
#include "trellib/trelconf.h"
#include "trellib/trellib.h"
#include "trellib/trelrt.h"
#include "trellib/trelseries.h"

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
    // The empty suffix comes first because mkdir creates one level at a time and the
    // subdirectories need their parent. The files are written in a second loop, once cfgdat
    // exists.
    void SetUp() override {
        platform::SetClock(&clock_);
        for (const SysConfActionSeries& row : kSysConfActionSeries)
            for (const char* d : {"", "/data", "/cfgdat", "/sgdat", "/work", "/daten", "/ecu"})
                mkdir((car_.root() + "/" + row.name + d).c_str(), 0755);
        // The script host of the coding library reads its settings from the tree.
        for (const SysConfActionSeries& row : kSysConfActionSeries)
            WriteFile(car_.root() + "/" + row.name + "/cfgdat/ulte.ini", "[ENVIRON]\n");
    }
    // The clock is a member of this fixture, so the platform's pointer to it has to be cleared
    // before the fixture is destroyed.
    void TearDown() override { platform::SetClock(nullptr); }
    // Writes under a relative name, so the working directory must be the one trelInitLib reads its
    // settings from, and the call has to come before that init. The extra text lands in the same
    // section and must consist of whole key lines, each with its newline.
    void Config(const std::string& extra) {
        WriteFile("trelconf.ini", "[Configuration]\nTraceLevel=1\nTracePath=trc\nBasePath=..\n" + extra);
    }
    platform::TestClock clock_;
    testutil::SimVehicle car_;
};

TEST_F(TrelEntryTest, InitListsSeriesIDsAndEnds) {
    Config("");
    // Stale call data, a change flag, a list entry and an empty host are planted before the init,
    // so the later checks show that trelInitLib clears or replaces them rather than finding them
    // unset by chance.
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
    // The non-empty start value shows that the host callback overwrites the path with an empty one
    // while no FgNr is stored.
    std::string path = "old";
    convHost().trelTmpFileName("abg_ZZ00000", &path);
    EXPECT_EQ(path, "");
    trelSetFgNr("WBAAL310291234567");
    convHost().trelTmpFileName("abg_ZZ00000", &path);
    // The last seven characters of the FgNr just stored take the place of ZZ00000:
    // WBAAL310291234567 ends in 1234567, which gives abg_1234567.
    EXPECT_EQ(path, "..\\work\\abg_1234567");

    const SysConfActionSeries& row5 = kSysConfActionSeries[4];
    // The name is passed in lower case while the expected paths use the table's spelling, so the
    // lookup has to ignore case and build the paths from the row, not from the argument.
    std::string lower = row5.name;
    for (char& c : lower)
        c = char(tolower(c));
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetActionIDs(lower.c_str(), &ids), 0) << CodingErrors();
    EXPECT_EQ(ids, (std::vector<uint32_t>{100, 101, 102, 200, 201, 300, 301}));
    std::string seriesHost = car_.root() + "/" + row5.name;
    EXPECT_EQ(trelGetEcuPath(), seriesHost + "/ecu");
    EXPECT_EQ(platform::EnvValue("TRELLIB_MORVANE_ECU_PATH"), seriesHost + "/ecu");
    // The read path is expected in upper case with backslashes, so a root like /tmp/a appears as
    // \TMP\A, whereas the ECU path above stays in host form.
    std::string seriesWin = seriesHost;
    for (char& c : seriesWin)
        c = c == '/' ? '\\' : char(toupper(c));
    EXPECT_EQ(platform::EnvValue("COD_READ_PATH"), ".\\;.\\tab\\;.\\vm\\;" + seriesWin + "\\daten\\");
    EXPECT_EQ(platform::EnvValue("COD_WRITE_PATH"), ".\\");
    EXPECT_NE(car_.CallLog().find("EcuPath"), std::string::npos) << car_.CallLog();

    // The vector still holds the seven IDs of the call before, so the empty check proves that a
    // failing call clears the caller's list.
    EXPECT_EQ(trelGetActionIDs("XYZ", &ids), TREL_ERR_UNKNOWN_SERIES);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, TREL_ERR_UNKNOWN_SERIES);
    // Ending twice is allowed: the second call also returns 0 but leaves no further entry in the
    // trace.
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

TEST_F(TrelEntryTest, SwitchesFollowTheSettings) {
    Config("SearchPathEnabled=0\n");
    std::string version;
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    // A value left from elsewhere would hide the result, so the variable is removed first. Its
    // absence after the call shows that the disabled search path wrote nothing, and the trace
    // prints a question mark for it.
    platform::EnvTableUnset("COD_READ_PATH");
    std::string value;
    std::vector<uint32_t> ids;
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0);
    EXPECT_FALSE(platform::EnvLookup("COD_READ_PATH", &value));
    EXPECT_FALSE(platform::EnvLookup("TRELLIB_MORVANE_ECU_PATH", &value));
    EXPECT_NE(ReadFile(car_.bin() + "/trc/treltrc.txt").find("\n\tCod Read Path = ?"), std::string::npos);
    EXPECT_EQ(trelEndLib(), 0);

    // The two exclude settings act separately: the coding paths are set, the ECU path is not. The
    // new file takes effect because a new session begins with its own trelInitLib.
    Config("EcuPathExclude=1\nCodPathsExclude=0\n");
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    ASSERT_EQ(trelGetActionIDs(kSysConfActionSeries[0].name, &ids), 0);
    EXPECT_TRUE(platform::EnvLookup("COD_READ_PATH", &value));
    EXPECT_FALSE(platform::EnvLookup("TRELLIB_MORVANE_ECU_PATH", &value));
    EXPECT_EQ(trelEndLib(), 0);

    Config("");
    std::string missing = car_.root() + "/" + kSysConfActionSeries[1].name + "/data";
    // rmdir removes only empty directories, which holds for data because SetUp puts its one file
    // into cfgdat. Without data the series' search path is refused, seen here as TREL_ERR_CODING.
    rmdir(missing.c_str());
    ASSERT_EQ(trelInitLib("", 0, &version), 0);
    EXPECT_EQ(trelGetActionIDs(kSysConfActionSeries[1].name, &ids), TREL_ERR_CODING);
    EXPECT_EQ(trelEndLib(), 0);
}

TEST_F(TrelEntryTest, BadInterfaceNamesAreRefusedBeforeTheRuntimeSeesThem) {
    Config("");
    // An overlong name and two with control characters, a newline and an escape, must fail before
    // the name reaches the environment. The call log is checked once after the loop and covers all
    // three attempts.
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
    // With no service path configured both calls succeed and leave the search path alone, so a
    // caller can pair them without asking for the setting.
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
    // Places the series' search path first, since that is what the restore goes back to.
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
    // Like ecu, data is empty and can be removed. The flash directory itself and cfgdat with its
    // file stay, so missing subdirectories are enough for the refusal.
    rmdir((flash + "/data").c_str());
    EXPECT_EQ(trellibSetSearchPathForServiceMeasures(), TREL_ERR_CODING);
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibSetSearchPathForServiceMeasures()");
    EXPECT_EQ(coapiGetSearchPath(), series);
    EXPECT_EQ(trelEndLib(), 0);
}

}  // namespace
