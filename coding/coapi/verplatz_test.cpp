// Tests of batch coding: the control-file reader, the report's lines and whole
// runs on the fixture series X10 over the simulated vehicle.
#include "coding/coapi/verplatz.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"
#include "coding/coapi/coapi_test_util.h"
#include "common/test_util.h"
#include "faultinject/faultinject.h"
#include "faultinject/readfault.h"
#include "platform/profile.h"

namespace {

const std::string kFixture = std::string(TREL_TESTDATA) + "/verplatz/";

// --- The control-file reader ---------------------------------------------------------

// One record as read: kind, fields, fixed pairs and the ident table's pairs.
std::string RecordSummary(const CSteuerDatei& s, const std::string& gm, const std::string& sa,
                          const std::string& vn, const std::string& sixth) {
    std::string out = std::string(1, s.GetKind()) + " " + s.GetRecordNumber() + " " + s.GetFgNr();
    out += s.GetKind() == 'Z' ? " " + gm + " " + sa + " " + vn + (sixth.empty() ? "" : " " + sixth)
                              : " " + s.GetAuftrag();
    for (const VerplatzFswPsw& p : s.GetFswPsw())
        out += " X:" + p.fsw + "=" + p.psw;
    std::string sg, index, ident;
    for (int first = 1; coapiGetSgIdInfo(first, &sg, &index) == 1; first = 0)
        ident += (ident.empty() ? " Y:" : ",") + sg + "=" + index;
    return out + ident + (coapiGetCILesenErfolgt() ? " (read)" : "");
}

// Reads every record of the control text: the records separated by " | ",
// ending with "end" or "bad: " and the head of the bad line.
std::string ReadAll(const std::string& text) {
    testutil::TempDir dir;
    testutil::WriteFile(dir / "steuer.dat", text);
    CSteuerDatei steuer;
    EXPECT_EQ(steuer.Open(dir / "steuer.dat"), 1);
    std::string out;
    for (;;) {
        std::string gm, sa, vn, sixth;
        const int r = steuer.ReadRecord(&gm, &sa, &vn, &sixth);
        if (r == CSteuerDatei::kEnd) return out + "end";
        if (r == CSteuerDatei::kBad) return out + "bad: " + steuer.GetLine().substr(0, 24);
        if (r != 0) return out + "result " + std::to_string(r);
        out += RecordSummary(steuer, gm, sa, vn, sixth) + " | ";
    }
}

const char kZ[] = "Z 001 1234567 5A3000010 3500000000000000G 00000000003";
const std::string kZRead = "Z 001 1234567 5A3000010 3500000000000000G 00000000003";

// What ReadAll shows for a bad line.
std::string Bad(const std::string& line) {
    return "bad: " + line.substr(0, 24);
}

TEST(VerplatzReaderTest, ReadsTheRecordsOfTheControlFile) {
    const std::string padding(2247 - std::string(kZ).size(), ' ');
    const std::string overlong = "; " + std::string(2246, '-') + "Z 002 7654321 5A3000010 X Y\n";
    struct Case {
        const char* name;
        std::string text;
        std::string records;
    };
    const Case cases[] = {
        {"a Z record with X and Y lines, an A record continued over two lines",
         testutil::ReadFile(kFixture + "steuer.dat"),
         kZRead + " X:SPRACHE=aus Y:KMB=06,LM=10 (read) | A 002 7654321 X10_#0399$205+430 | end"},
        {"LF lines alike", "Z 001 1234567 5A3000010 3500000000000000G 00000000003 S6\nX LICHT ein\nX A b\n",
         kZRead + " S6 X:LICHT=ein X:A=b | end"},
        {"an A line whose fourth field is no backslash is whole", "A 001 F X10_0399 +\nA 002 F X10_#0399\n",
         "A 001 F X10_0399 | A 002 F X10_#0399 | end"},
        {"the file ends during continuation lines", "A 001 F X10_ \\\n0399 \\\n", "A 001 F X10_0399 | end"},
        {"lines of other kinds are passed over",
         "z 009 F 1 2 3\n Z 008 F 1 2 3\n\n; Z\nQ\n" + std::string(kZ) + "\nx LICHT\n", kZRead + " | end"},
        {"an M line ends a record", std::string(kZ) + "\nM 001_CODIERSCHL WORT\nY KM 01\nX A b\n",
         kZRead + " | " + Bad("X A b\n")},
        {"a Z line with four fields", "Z 001 F 5A3000010 3500000000000000G\n" + std::string(kZ),
         Bad("Z 001 F 5A3000010 3500000000000000G\n")},
        {"a Z field beyond its limit", "Z 0001 F 5A3000010 3500000000000000G 00000000003\n",
         Bad("Z 0001 F 5A3000010 3500000000000000G")},
        {"an A line with two fields", "A 001 F\n", "bad: A 001 F\n"},
        {"an M line without _CODIERSCHL at its sixth character", std::string(kZ) + "\nM 01_CODIERSCHL WORT\n",
         kZRead + " | bad: M 01_CODIERSCHL WORT\n"},
        {"an X line with three fields", std::string(kZ) + "\nX A b c\n", "bad: X A b c\n"},
        {"X lines before any record make a record without order", "X LICHT ein\n" + std::string(kZ) + "\n",
         Bad(kZ)},
        {"Y lines right after an M line as well", "M 001_CODIERSCHL WORT\nY ZV 0A\n", "bad: Y ZV 0A\n"},
        {"a Y line of two pairs", std::string(kZ) + "\nY ZV 0A    DME 12\n",
         kZRead + " Y:ZV=0A,DME=12 (read) | end"},
        {"a Y line without pairs", std::string(kZ) + "\nY\nY   \n", kZRead + " | end"},
        {"a name without its index", std::string(kZ) + "\nY ZV 0A DME\n", "bad: Y ZV 0A DME\n"},
        {"a name of six characters", std::string(kZ) + "\nY ABCDEF 01\n", "bad: Y ABCDEF 01\n"},
        {"an index that is no hexadecimal number", std::string(kZ) + "\nY ZV 0G\n", "bad: Y ZV 0G\n"},
        {"an index of three digits", std::string(kZ) + "\nY ZV 012\n", "bad: Y ZV 012\n"},
        {"a name with another character", std::string(kZ) + "\nY Z-V 01\n", "bad: Y Z-V 01\n"},
        {"only 199 characters after the Y are read",
         std::string(kZ) + "\nY" + std::string(194, ' ') + "ZV 0A DME 12\n",
         kZRead + " Y:ZV=0A (read) | end"},
        {"a line of 2248 characters with its line end", std::string(kZ) + padding + "\r\n",
         kZRead + " | end"},
        {"a character more is a bad line", std::string(kZ) + padding + " \n", Bad(kZ)},
        {"a longer line is bad, its tail never a line of its own", overlong + std::string(kZ) + "\n",
         Bad(overlong)},
        {"an order text beyond 2048 characters",
         "A 001 F " + std::string(2000, 'O') + " \\\n" + std::string(49, 'O') + "\n",
         Bad(std::string(49, 'O'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ReadAll(c.text), c.records);
    }
}

TEST(VerplatzReaderTest, ANotOpenedFileAnswersMinusThree) {
    CSteuerDatei steuer;
    std::string gm, sa, vn;
    EXPECT_EQ(steuer.ReadLine(), CSteuerDatei::kNotOpen);
    EXPECT_EQ(steuer.Open("/nonexistent/steuer.dat"), 0);
    EXPECT_EQ(steuer.ReadRecord(&gm, &sa, &vn, nullptr), CSteuerDatei::kNotOpen);
}

}  // namespace

namespace {

TEST(VerplatzNamesTest, BuildsTheVmProgramAndNetDataNames) {
    struct Case {
        const char *vm_prefix, *nd_prefix, *sg, *vm_name, *nd_name;
    };
    const Case cases[] = {
        {"SER_", "", "ZV", "SER_ZV__.001", "ZV.001"},
        {"SER_", "", "DME", "SER_DME_.001", "DME.001"},
        {"SER_", "", "KMBX", "SER_KMBX.001", "KMBX.001"},
        {"SER_", "", "DME_NK", "SER_DME_NK.001", "DME_NKNK.001"},  // the tail repeats
        {"ser_", "nd01", "zv", "SER_ZV__.001", "ND01ZV__.001"},
        {"SER_", "", "", "SER_.001", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sg);
        const std::string vm_name = verplatzVmName(c.vm_prefix, c.sg, "001");
        EXPECT_EQ(vm_name, c.vm_name);
        EXPECT_EQ(verplatzNettoName(c.nd_prefix, c.sg, vm_name), c.nd_name);
    }
}

// --- The report ---------------------------------------------------------------------

// An installation tree with the program folder bin/ as current directory, the
// fixture's verplatz.ini open and the report folder VMABLAGE/.
class VerplatzReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* dir : {"bin", "VMABLAGE"})
            std::filesystem::create_directories(env_ / dir);
        testutil::WriteFile(env_ / "bin/verplatz.ini", testutil::ReadFile(kFixture + "verplatz.ini"));
        cwd_.emplace(env_ / "bin");
    }
    void TearDown() override { verplatzCloseIni(); }
    // Opens the report with the settings file as it is now.
    void Open() {
        verplatzOpenIni();
        verplatzSetSection("VerPlatz");
        ASSERT_EQ(report_.Open(), 1);
        report_.SetRecordNumber("007");
    }
    std::string Tree(const std::string& name) const { return testutil::ReadFile(env_ / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(env_ / name); }
    // The entries of the folder under the tree, sorted.
    std::vector<std::string> Names(const std::string& folder) const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(env_ / folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testutil::CodingEnv env_;
    std::optional<testutil::ScopedWorkingDir> cwd_;
    CVerPlatzReport report_;
};

TEST_F(VerplatzReportTest, WritesSevenIdentPairsALineAndEventsWithOrWithoutCode) {
    testutil::WriteFile(env_ / "VMABLAGE/ERROR.LOG", "an old log\r\n");
    Open();
    for (int i = 1; i <= 9; ++i)
        ASSERT_EQ(coapiPutSgIdInfo(("SG" + std::to_string(i)).c_str(), ("0" + std::to_string(i)).c_str()), 0);
    verplatzReportSgIdInfo(&report_);
    report_.WriteEvent(nullptr, "COAPI_ERROR:", "text", 0);
    report_.WriteEvent(nullptr, "COAPI_ERROR:", "text", 1180);
    report_.WriteEvent("000", "Fehler", "", 0);
    report_.WriteRecord(nullptr, "1234567", "X10_#0399", "", "");
    report_.Finish();
    // Without an error log the report ends with its last line; the old
    // ERROR.LOG is gone all the same.
    EXPECT_EQ(Tree("VMABLAGE/REPORT.DAT"),
              "Report-Datei\r\n\r\n01.03.2024  12:02:01   Coapi-Lib Version V3.11.00\r\n\r\n"
              "STEUERFILE: steuer.dat\r\n\r\n"
              "A #007: SG1 01 SG2 02 SG3 03 SG4 04 SG5 05 SG6 06 SG7 07 \r\n"
              "A #007: SG8 08 SG9 09 \r\n"
              "E #007: COAPI_ERROR: text\r\n"
              "E #007: COAPI_ERROR: 1180 text\r\n"
              "E #000: Fehler \r\n"
              "A #007: 1234567 X10_#0399  \r\n");
    EXPECT_FALSE(Exists("VMABLAGE/ERROR.LOG"));
}

TEST_F(VerplatzReportTest, AnErrorLogInTheReportFolderStaysAsItIs) {
    // The error log of the tree lies in work/; the report goes there too.
    platform::WritePrivateProfileString("VerPlatz", "QXX_REP_DATEI_NAME", "..\\work",
                                        (env_ / "bin/verplatz.ini").c_str());
    testutil::WriteFile(env_ / "work/error.log", "the log\r\n");
    Open();
    report_.WriteEvent(nullptr, "Warning:", "Hier kein VM-Mode", 10000);
    report_.Finish();
    EXPECT_EQ(Tree("work/REPORT.DAT").substr(Tree("work/REPORT.DAT").find("E #")),
              "E #007: Warning: 10000 Hier kein VM-Mode\r\n");
    EXPECT_EQ(Tree("work/error.log"), "the log\r\n");
}

// The same with each lookup and read of the report's end failed in turn: a
// folder that could not be compared is not taken for another folder, whose
// copy of the log would be the log itself and then be removed.
TEST_F(VerplatzReportTest, AnErrorLogInTheReportFolderStaysWhenALookupFails) {
    platform::WritePrivateProfileString("VerPlatz", "QXX_REP_DATEI_NAME", "..\\work",
                                        (env_ / "bin/verplatz.ini").c_str());
    readfault::EachReadFailed(
        env_ / "faults",
        [&] {
            testutil::WriteFile(env_ / "work/error.log", "the log\r\n");
            Open();
        },
        [&] {
            report_.Finish();
            return 0;
        },
        [&](const std::string& at, int code) {
            EXPECT_EQ(code, 0) << at;
            EXPECT_EQ(Tree("work/error.log"), "the log\r\n") << at;
        });
}

// The copy of the error log failing at each of its file calls (its temporary
// file not created, not written, not renamed into place, the log's lookup
// failing): the old ERROR.LOG beside the report and the coding library's log
// both stay, no temporary file is left, and the report says the log could
// not be copied.
TEST_F(VerplatzReportTest, AFailedCopyOfTheErrorLogKeepsTheOldOne) {
    const std::string counter = env_ / "fault.counter";
    for (const char* point : {"open:1", "write:1", "rename:1", "stat:1+"}) {
        testutil::WriteFile(env_ / "VMABLAGE/ERROR.LOG", "an old log\r\n");
        testutil::WriteFile(env_ / "work/error.log", "the log\r\n");
        Open();
        report_.WriteEvent(nullptr, "Warning:", "Hier kein VM-Mode", 10000);
        ASSERT_EQ(faultinject_create_file(counter.c_str()), 0);
        setenv("TREL_FAULT_FILE", counter.c_str(), 1);
        setenv("TREL_FAULT_AT", point, 1);
        ASSERT_EQ(faultinject_arm(), 0) << point;
        report_.Finish();
        faultinject_disarm();
        unsetenv("TREL_FAULT_FILE");
        unsetenv("TREL_FAULT_AT");
        verplatzCloseIni();
        EXPECT_EQ(Tree("VMABLAGE/ERROR.LOG"), "an old log\r\n") << point;
        EXPECT_EQ(Tree("work/error.log"), "the log\r\n") << point;
        EXPECT_NE(Tree("VMABLAGE/REPORT.DAT").find("kopiert werden!"), std::string::npos) << point;
        EXPECT_EQ(Names("VMABLAGE"), std::vector<std::string>({"ERROR.LOG", "REPORT.DAT"})) << point;
    }
}

// The copy of the error log killed midway (its temporary file made but empty,
// or whole but not yet renamed): the old ERROR.LOG stays, and the next report's
// copy removes what the killed one left beside it before it copies the log.
TEST_F(VerplatzReportTest, ACopyOfTheErrorLogKilledMidwayLeavesNothingAfterTheNextReport) {
    const std::string counter = env_ / "fault.counter";
    for (const char* point : {"write:1", "rename:1"}) {
        testutil::WriteFile(env_ / "VMABLAGE/ERROR.LOG", "an old log\r\n");
        testutil::WriteFile(env_ / "work/error.log", "the log\r\n");
        Open();
        ASSERT_EQ(faultinject_create_file(counter.c_str()), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("TREL_FAULT_FILE", counter.c_str(), 1);
            setenv("TREL_FAULT_AT", point, 1);
            setenv("TREL_FAULT_ACTION", "KILL", 1);
            if (faultinject_arm() == 0) report_.Finish();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << point << " status " << status;
        verplatzCloseIni();
        EXPECT_EQ(Tree("VMABLAGE/ERROR.LOG"), "an old log\r\n") << point;
        EXPECT_EQ(Names("VMABLAGE").size(), 3u) << point;  // the report, the old log, the killed copy's file

        Open();
        report_.Finish();
        verplatzCloseIni();
        EXPECT_EQ(Tree("VMABLAGE/ERROR.LOG"), "the log\r\n") << point;
        EXPECT_EQ(Names("VMABLAGE"), std::vector<std::string>({"ERROR.LOG", "REPORT.DAT"})) << point;
    }
}

// --- Runs on the fixture series ---------------------------------------------------------

// The SGET file of the runs: two ECUs fitted under ASW 100, DME (CBD NDK.C21,
// ECU description NDKSGBD) and LM (CBD KMV.C02, VPLMSGBD of the fixture),
// both coded through X10CABD.
const char kRunSget[] =
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDK\" \"C21\" \"X10CABD\" \"NDKSGBD\" \"DME\"\n"
    "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"KMV\" \"C02\" \"X10CABD\" \"VPLMSGBD\" \"LM\"\n";

// What the callbacks saw, and the answer that asks the run to stop.
std::vector<std::string> g_shown;
int g_ticks = 0;
std::string g_stop_at;

int ShowText(const char* text) {
    g_shown.push_back(text);
    return text == g_stop_at ? 1 : 0;
}
void Tick() {
    ++g_ticks;
}

// The fixture installation of a batch run: the series installed as a vehicle
// is coded from it with the SGET file kRunSget, the program folder bin/ as
// current directory with the fixture's verplatz.ini, the control files in
// VMABLAGE/ and the net-data folder NDABLAGE/.
class VerplatzRunTest : public coapitest::VehicleTest {
  protected:
    void SetUp() override {
        VehicleTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(cdhtest::InstallCodingSeries(env_));
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10sget.dat", std::string(cdhtest::kSgetHead) + kRunSget));
        car_.Describe("vplmsgbd.prg", testutil::ReadFile(kFixture + "vplmsgbd.prg"));
        for (const char* dir : {"bin", "VMABLAGE", "NDABLAGE"})
            std::filesystem::create_directories(env_ / dir);
        testutil::WriteFile(env_ / "bin/verplatz.ini", testutil::ReadFile(kFixture + "verplatz.ini"));
        for (const char* file : {"steuer.dat", "vmsteuer.dat"})
            testutil::WriteFile(env_ / ("VMABLAGE/" + std::string(file)),
                                testutil::ReadFile(kFixture + file));
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
        cwd_.emplace(env_ / "bin");
        CEMSetLogging(1);
        g_shown.clear();
        g_ticks = 0;
        g_stop_at.clear();
    }
    void TearDown() override {
        VehicleTest::TearDown();
        cwd_.reset();
    }
    // Sets a key of section VerPlatz.
    void Set(const char* key, const char* value) const {
        platform::WritePrivateProfileString("VerPlatz", key, value, (env_ / "bin/verplatz.ini").c_str());
    }
    std::string Report() const { return Tree("VMABLAGE/REPORT.DAT"); }
    std::string Tree(const std::string& name) const { return testutil::ReadFile(env_ / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(env_ / name); }
    // The coding memory of a variant from address on.
    std::vector<int> Memory(const char* variant, uint32_t address, int count) const {
        std::vector<int> bytes;
        for (int i = 0; i < count; ++i)
            bytes.push_back(car_.MemoryByte(variant, address + i));
        return bytes;
    }

    std::optional<testutil::ScopedWorkingDir> cwd_;
};

// The report's title, header (test clock) and control-file line.
std::string Head(const std::string& control = "steuer.dat") {
    return "Report-Datei\r\n\r\n"
           "01.03.2024  12:02:01   Coapi-Lib Version V3.11.00\r\n\r\n"
           "STEUERFILE: " +
           control + "\r\n\r\n";
}
const std::string kReportHead = Head();
// A coding memory never written.
const std::vector<int> kUntouched(6, -1);

// DME's coding memory from 0x300 after coding (before: 00 00 00 00 AB CD)
// and its net-data file.
const std::vector<int> kDmeCoded{0x11, 0x22, 0x33, 0x44, 0x3B, 0xCD};
const char kDmeNettoList[] = "B 00000180,0002,1122,3344\r\nM 00000182,0001,F000,3000\r\n";

TEST_F(VerplatzRunTest, CodesEveryEcuOfEveryRecordAndReportsIt) {
    testutil::WriteFile(env_ / "VMABLAGE/ERROR.LOG", "an old log\r\n");
    ASSERT_EQ(verplatzRun(ShowText, Tick, 0), 0);
    EXPECT_EQ(Report(), kReportHead +
                            "A #001: 1234567 5A3000010 3500000000000000G 00000000003\r\n"
                            "A #001: KMB 06 LM 10 \r\n"
                            "A #001: SPRACHE aus \r\n"
                            "E #001: ERROR: SG disabled KMB 06 \r\n"
                            "E #001: NDK.C21 \r\n"
                            "E #001: KMV.C02 \r\n"
                            "A #002: 7654321 X10_#0399$205+430  \r\n"
                            "E #002: NDK.C21 \r\n"
                            "E #002: KMV.C02 \r\n"
                            "\r\n\r\nsiehe auch ERROR.LOG\r\n\r\n");
    // The traces of the records under their numbers: the ASWs of the key with
    // the one the SGVT file adds for LM 10, the fixed value SPRACHE aus.
    EXPECT_EQ(Tree("NDABLAGE/ASW.001"), "ZEIT_0399\r\nNAVI\r\nXENON\r\nSONDER_999\r\nLM_10\r\n");
    EXPECT_EQ(Tree("NDABLAGE/FSW_PSW.001"), "LICHT\r\n\tein\r\nSPRACHE\r\n\taus\r\nFGNR[2]\r\n\taus\r\n");
    EXPECT_TRUE(Exists("NDABLAGE/ASW.002"));
    // One net-data file per ECU and record, moved out of the work folder.
    EXPECT_EQ(Tree("NDABLAGE/DME.001"), kDmeNettoList);
    EXPECT_EQ(Tree("NDABLAGE/LM.001"),
              "B 00000100,0004,11,12,13,14\r\nM 00000104,0001,F0,50\r\nM 00000105,0001,F0,50\r\n");
    EXPECT_EQ(Tree("NDABLAGE/DME.002"), kDmeNettoList);
    EXPECT_TRUE(Exists("NDABLAGE/LM.002"));
    EXPECT_FALSE(Exists("work/DME.001"));
    // Both ECUs coded.
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kDmeCoded);
    EXPECT_EQ(Memory("VPLMSGBD", 0x100, 6), std::vector<int>({0x11, 0x12, 0x13, 0x14, 0x50, 0x50}));
    // The coding library's error log (the FSW/PSW trace of record 002 names an
    // FSW without keyword) moved beside the report in place of the old one.
    EXPECT_FALSE(Exists("work/error.log"));
    EXPECT_NE(Tree("VMABLAGE/ERROR.LOG").find("coapiTraceFswPsw"), std::string::npos);
    EXPECT_EQ(g_shown, std::vector<std::string>(
                           {"CABD-Verifikation : STEUER.DAT", "DME.001", "LM.001", "DME.002", "LM.002"}));
    EXPECT_EQ(g_ticks, 6);  // start, each ECU, end
}

TEST_F(VerplatzRunTest, WithoutCodingTheEcusKeepTheirMemory) {
    Set("SG_CODIEREN", "OFF");
    ASSERT_EQ(verplatzRun(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Tree("NDABLAGE/DME.001"), kDmeNettoList);
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kUntouched);
}

TEST_F(VerplatzRunTest, NetDataComeFromTheFileTheTraceWrote) {
    // The work folder elsewhere; a stale file of the same name where the work
    // folder usually is.
    std::filesystem::create_directories(env_ / "ablage");
    platform::WritePrivateProfileString("Pfadangaben", "WORKING_DIR", "..\\ablage",
                                        (env_ / "cfgdat/coapi.ini").c_str());
    testutil::WriteFile(env_ / "work/DME.001", "stale\r\n");
    ASSERT_EQ(verplatzRun(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Tree("NDABLAGE/DME.001"), kDmeNettoList);
    EXPECT_FALSE(Exists("ablage/DME.001"));
    EXPECT_EQ(Tree("work/DME.001"), "stale\r\n");

    // The net-data folder is the work folder, named in other letters: the
    // files stay where the trace wrote them.
    Set("NDABLAGE", "..\\ABLAGE\\");
    Set("STEUERDATEI", "vmsteuer.dat");
    ASSERT_EQ(verplatzRun(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Tree("ablage/DME.002"), kDmeNettoList);
    EXPECT_EQ(Report().find("kopiert"), std::string::npos);
}

TEST_F(VerplatzRunTest, VmModeAnnouncesTheNamesOfTheFirstEcuAndEnds) {
    Set("STEUERDATEI", "vmsteuer.dat");
    EXPECT_EQ(verplatzRun(ShowText, Tick, 1), 1190);
    const std::string report = Report();
    EXPECT_EQ(report.substr(0, report.find("A #")), Head("vmsteuer.dat"));
    EXPECT_EQ(report.substr(report.find("A #")),
              "A #001: 7654321 X10_#0399$205+430  \r\n"
              "E #001: Warning: 10000 Hier kein VM-Mode\r\n"
              "A #002: 1234567 5A3000010 3500000000000000G 00000000003\r\n"
              "\r\n\r\nsiehe auch ERROR.LOG\r\n\r\n");
    EXPECT_EQ(g_shown,
              std::vector<std::string>({"VM-Verifikation : VMSTEUER.DAT", "SER_DME_.002 + DME.002"}));
    EXPECT_FALSE(Exists("NDABLAGE/DME.002"));
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kUntouched);
}

TEST_F(VerplatzRunTest, AStopAnswerEndsTheRunAtTheNextEcu) {
    g_stop_at = "DME.001";
    ASSERT_EQ(verplatzRun(ShowText, nullptr, 0), 0);
    const std::string report = Report();
    EXPECT_NE(report.find("E #001: NDK.C21 \r\n"
                          "E #001: Abbruch durch den Benutzer \r\n"
                          "E #001: Abbruch durch den Benutzer! \r\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("A #002"), std::string::npos);
    EXPECT_EQ(g_shown, std::vector<std::string>({"CABD-Verifikation : STEUER.DAT", "DME.001"}));
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kDmeCoded);
    EXPECT_EQ(Memory("VPLMSGBD", 0x100, 6), kUntouched);

    // Asked at the start, the run stops at the first ECU.
    g_stop_at = "CABD-Verifikation : STEUER.DAT";
    ASSERT_EQ(verplatzRun(ShowText, nullptr, 0), 0);
    EXPECT_NE(Report().find("E #001: ERROR: SG disabled KMB 06 \r\n"
                            "E #001: Abbruch durch den Benutzer \r\n"
                            "E #001: Abbruch durch den Benutzer! \r\n\r\n"),
              std::string::npos);
}

// The run's own failures: the report ends after the failure's lines (and the
// error-log section), no record is read, the result is 1190.
TEST_F(VerplatzRunTest, TheRunsOwnFailuresEndItBeforeAnyRecord) {
    struct Case {
        const char* name;
        const char* key;
        const char* value;
        std::string lines;
    };
    const Case cases[] = {
        {"a VM name part of 3 characters", "VP_VM_PRG_NAME", "..\\VMABLAGE\\SER",
         "E #: VM-Programm Namenstyp hat die falsche Länge: SER\r\n"},
        {"a net-data name part of 2 characters", "NDABLAGE", "..\\NDABLAGE\\ND",
         "E #: ND-Programm Namenstyp hat die falsche Länge: ND\r\n"},
        {"the control file missing", "STEUERDATEI", "fehlt.dat",
         "E #:  \r\nE #000: Fehler : Steuerdatei kann nicht geöffnet werden ..\\VMABLAGE\\fehlt.dat\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::WriteFile(env_ / "bin/verplatz.ini", testutil::ReadFile(kFixture + "verplatz.ini"));
        Set(c.key, c.value);
        g_shown.clear();
        EXPECT_EQ(verplatzRun(ShowText, nullptr, 0), 1190);
        const std::string report = Report();
        EXPECT_EQ(report, Head(std::string(c.key) == "STEUERDATEI" ? c.value : "steuer.dat") + c.lines +
                              "\r\n\r\nsiehe auch ERROR.LOG\r\n\r\n");
        EXPECT_EQ(g_shown, std::vector<std::string>());
        EXPECT_NE(Tree("VMABLAGE/ERROR.LOG").find("verplatzRun"), std::string::npos);
    }
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kUntouched);

    // No report, no run.
    testutil::WriteFile(env_ / "bin/verplatz.ini", testutil::ReadFile(kFixture + "verplatz.ini"));
    Set("QXX_REP_DATEI_NAME", "..\\fehlt");
    EXPECT_EQ(verplatzRun(ShowText, nullptr, 0), 1190);
    EXPECT_EQ(g_shown, std::vector<std::string>());
    EXPECT_TRUE(cdhtest::InErrorList(1021, "VERPLATZ", "verplatzRun", 3));
}

// verplatz.ini there but unreadable (a folder in its place) is no file of
// defaults, which would write the report over the one in ..\VMABLAGE and run
// the default control file: the run fails before it writes anything.
TEST_F(VerplatzRunTest, AnUnreadableSettingsFileRunsNothing) {
    testutil::WriteFile(env_ / "VMABLAGE/REPORT.DAT", "an old report");
    std::filesystem::remove(env_ / "bin/verplatz.ini");
    std::filesystem::create_directory(env_ / "bin/verplatz.ini");
    EXPECT_EQ(verplatzRun(ShowText, nullptr, 0), 1190);
    EXPECT_EQ(Report(), "an old report");
    EXPECT_TRUE(cdhtest::InErrorList(1022, "VERPLATZ", "verplatzRun", 6));
    EXPECT_EQ(Memory("NDKSGBD", 0x300, 6), kUntouched);
}

TEST_F(VerplatzRunTest, ABadControlLineEndsTheRecordLoop) {
    testutil::WriteFile(env_ / "VMABLAGE/steuer.dat",
                        "Z 001 1234567 5A3000010 3500000000000000G 00000000003\r\nX SPRACHE\r\n");
    ASSERT_EQ(verplatzRun(nullptr, nullptr, 0), 0);
    // The bad line with its line end.
    EXPECT_EQ(Report(), kReportHead + "E #:  \r\nE #000: Fehler : fehlerhafte Steuerzeile X SPRACHE\r\n\r\n");
}

TEST_F(VerplatzRunTest, AnOrderElementTheAssignmentTableDoesNotKnowIsReportedWithIt) {
    testutil::WriteFile(env_ / "VMABLAGE/steuer.dat", "A 001 7654321 X10_#0399$205$777+430\r\n");
    ASSERT_EQ(verplatzRun(nullptr, nullptr, 0), 0);
    EXPECT_EQ(Report(), kReportHead +
                            "A #001: 7654321 X10_#0399$205$777+430  \r\n"
                            "E #001: COAPI_ERROR: 1180 \r\n"
                            "E #001: ERROR: Mark Not Valid: $777\r\n"
                            "\r\n\r\nsiehe auch ERROR.LOG\r\n\r\n");
}

}  // namespace
