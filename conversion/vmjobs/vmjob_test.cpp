// VM jobs through the real progbld and progrun on the simulated vehicle: a
// fixed program from the program container, a program progbld generates, the
// exit codes and the run status, and the runtime handed over to progrun.
#include "conversion/vmjobs/vmjob.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>

#include "coding/base/coapieba.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/vmjobs/vmergebnis.h"
#include "tools/progrun/vmprg_test_util.h"

namespace {

// The identification program of the cluster "KOMBI": reads two bytes, keeps
// them in buffer 2 and, once they have moved, sets bit 0 of the ECU's register
// word.
const char kIdent[] =
    "S KOMBI 1 96 0 0 0 00 00 00 00\r\n"
    "V X 00 \r\n"
    "V X 0E 4B 4F 4D 42 49 00 \r\n"
    "V X 0B 06 00 FF FF 00 00 60 06 08 00 00 02 \r\n"
    "V X 1A 02 02 01 00 04 \r\n"
    "V 1 0D 00 01 \r\n"
    "V X 07 \r\n"
    "V X 06 \r\n";

constexpr int32_t kMitCode = 3601;
constexpr int32_t kOhneCode = 3602;

// The host's runtime hand-over, counted.
int g_enden = 0, g_starts = 0;

class VmJobTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        ConvHost host = convtest::TestHost();
        host.trelApiEnd = [] { return ++g_enden, apiEnd(), 0; };
        host.trelApiReInit = [] { return ++g_starts, apiInit(), 0; };
        convSetHost(host);
        seriesSetTable({{kMitCode, "E36", 36, BrRolle::kKeine, true, '6'},
                        {kOhneCode, "E36", 36, BrRolle::kKeine, false, 0}});
        ecuTabSetTables({{36, {{10, "KMB", "KOMBI"}, {11, "KM", "CODIE"}, {16, "E", "EWS.."}}}});
        convState().brCode = kMitCode;
        ASSERT_EQ(waehleSgTabelle(36), 0);
        tool_.car().Describe("codier.prg", convtest::kCodier);
        UseRealTools();
        ASSERT_NE(apiInit(), 0);
        g_enden = g_starts = 0;
    }
    void TearDown() override { apiEnd(); }
    uint16_t Lauf() const { return genState().laufStatus; }
};

TEST_F(VmJobTest, ProgramNamesOfTheJobs) {
    const SgTabEntry kmb = {10, "KMB", "KOMBI"}, ihka = {30, "IHKA", "IHKA."}, e = {16, "E", "EWS.."};
    struct Case {
        int job;
        const SgTabEntry* row;
        int rc;
        const char* name;
    } cases[] = {
        {0, &kmb, 0, "ERG.VM"},
        {1, &kmb, 0, "IDP6KMB.000"},
        {1, &ihka, 0, "IDP6IHKA.000"},
        {2, &ihka, 0, "IHK6CSRD.VM"},
        {6, &kmb, 0, "KMB6CODE.VM"},
        {8, &kmb, 0, "KMB6FGRD.VM"},
        {2, &e, -3, ""},
        {1, &e, -5, ""},
        {7, &e, 0, "ERG.VM"},
    };
    for (const Case& c : cases) {
        std::string name = "stale";
        EXPECT_EQ(vmjobProgName(c.job, *c.row, &name), c.rc) << c.job << c.row->name;
        EXPECT_EQ(name, c.name) << c.job << c.row->name;
    }
    convState().brCode = kOhneCode;
    std::string name;
    EXPECT_EQ(vmjobProgName(2, kmb, &name), -3);
    EXPECT_EQ(vmjobProgName(1, kmb, &name), -5);
    EXPECT_EQ(vmjobProgName(0, kmb, &name), 0) << "generated programs need no program code";
}

TEST_F(VmJobTest, TheIdentificationJobRunsFromTheContainer) {
    vmprgtest::Pack(tool_.read_dir(), {{"IDP6KMB.000", kIdent}});
    tool_.car().ClearCallLog();
    EXPECT_EQ(gprogCmd(23, 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(Lauf(), 0);
    EXPECT_EQ(vmergCmd(1, 0), 3);
    EXPECT_EQ(vmergCmd(3, 0), 1) << "the row's register word";
    EXPECT_EQ(vmergCmd(4, 0), 0x11);
    EXPECT_EQ(vmergCmd(4, 1), 0x22);
    EXPECT_EQ(g_enden, 1);
    EXPECT_EQ(g_starts, 1);

    // Between the host's end and its start, only progrun used the runtime.
    const std::string pid = std::to_string(getpid()) + " ";
    std::istringstream log(tool_.car().CallLog());
    std::string line;
    bool between = false, progrun = false;
    while (std::getline(log, line)) {
        const bool own = line.compare(0, pid.size(), pid) == 0;
        if (own && line.find("__apiEnd(") != std::string::npos) {
            between = true;
        } else if (own && line.find("__apiInit") != std::string::npos) {
            between = false;
        } else if (between && own) {
            ADD_FAILURE() << "runtime call while progrun runs: " << line;
        } else if (between && line.find("SENDE_TELEGRAMM") != std::string::npos) {
            progrun = true;
        }
    }
    EXPECT_TRUE(progrun) << tool_.car().CallLog();
}

TEST_F(VmJobTest, AGeneratedJobCodesTheEcu) {
    ASSERT_TRUE(PrepareGeneratedCoding());
    GenState& g = genState();
    EXPECT_EQ(run_vmjob(1, 0, 1), 0) << tool_.ReadTreeFile("work/erg.vm");
    EXPECT_EQ(Lauf(), 0);
    EXPECT_EQ(vmergCmd(3, 1), 1);
    // The net data of the ECU's D areas stand in its coding memory.
    for (uint32_t a = 0x100; a < 0x104; ++a)
        EXPECT_EQ(tool_.car().MemoryByte("CODIER", a), int(0x11 + a - 0x100)) << std::hex << a;
    // progbld's failure is the job's.
    g.gm = "5A3X";
    EXPECT_NE(run_vmjob(1, 0, 1), 0);
    EXPECT_EQ(Lauf(), GEN_LAUF_PROGBLD);
}

TEST_F(VmJobTest, ExitCodesAndTheRunStatus) {
    vmprgtest::Pack(tool_.read_dir(), {{"IDP6KMB.000", kIdent}});
    // A missing member: progrun's 10 and bit 4.
    EXPECT_EQ(run_vmjob(0, 2, 1), 10);
    EXPECT_EQ(Lauf(), GEN_LAUF_PROGRUN);
    EXPECT_EQ(g_starts, 1) << "the runtime is opened again after every run";
    // Outside the table or the job list; a fixed job without program code.
    struct Case {
        int32_t br;
        int pos, job;
        int rc;
    } cases[] = {{kMitCode, 3, 1, -1},  {kMitCode, -1, 1, -1}, {kMitCode, 0, 9, -2}, {kMitCode, 0, -1, -2},
                 {kOhneCode, 0, 2, -3}, {kOhneCode, 0, 1, -5}, {kMitCode, 2, 3, -3}};
    for (const Case& c : cases) {
        convState().brCode = c.br;
        EXPECT_EQ(run_vmjob(c.pos, c.job, 1), c.rc) << c.pos << " " << c.job;
        EXPECT_EQ(Lauf(), GEN_LAUF_UNGUELTIG);
    }
    EXPECT_EQ(g_enden, 1) << "nothing started";
    convState().brCode = kMitCode;
    // Without the container the program is a plain file, which is missing here.
    EXPECT_EQ(run_vmjob(0, 1, 2), 0x010A);
    EXPECT_EQ(Lauf(), GEN_LAUF_PROGRUN);
    tool_.WriteTreeFile("work/IDP6KMB.000", kIdent);
    EXPECT_EQ(run_vmjob(0, 1, 2), 0);
    EXPECT_EQ(Lauf(), 0);
}

TEST_F(VmJobTest, ExitFourWithAReadableFileCountsAsRan) {
    // A child in progrun's place: it writes a result file and ends with 4.
    const std::string dir = tool_.root() + "/fake";
    std::filesystem::create_directories(dir);
    const std::string vmerg =
        "0f 00 00 00 00 00 \r\n00 00 00 02 00 00 04 00 \r\n"
        "0f 01 00 06 01 00 4b 4f 4d 42 49 00 \r\n00 00 00 02 00 00 07 00 \r\n"
        "0f 05 00 01 02 00 02 \r\n00 00 00 02 00 00 aa bb \r\n";
    testutil::WriteFile(dir + "/progrun",
                        "#!/bin/sh\nprintf '" + vmerg + "' > \"$COD_WRITE_PATH/vmerg.dat\"\nexit ${RC:-4}\n");
    std::filesystem::permissions(dir + "/progrun", std::filesystem::perms::owner_all);
    childSetToolDir(dir);
    EXPECT_EQ(gprogCmd(31, 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(Lauf(), 0);
    EXPECT_EQ(vmergCmd(1, 0), 4);
    EXPECT_EQ(vmergCmd(3, 0), 7);
    // Exit 3 reads it too; any other code is progrun's failure.
    setenv("RC", "3", 1);
    EXPECT_EQ(gprogCmd(9, 122, 0, nullptr, nullptr), 0);
    setenv("RC", "5", 1);
    EXPECT_EQ(gprogCmd(9, 122, 0, nullptr, nullptr), 5);
    EXPECT_EQ(Lauf(), GEN_LAUF_PROGRUN);
    // An unreadable result after exit 4: bit 8 and the reader's -1.
    testutil::WriteFile(dir + "/progrun", "#!/bin/sh\necho broken > \"$COD_WRITE_PATH/vmerg.dat\"\nexit 4\n");
    EXPECT_EQ(gprogCmd(31, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(Lauf(), GEN_LAUF_ERGEBNIS);
    // No such fixed program: nothing starts.
    const int enden = g_enden;
    EXPECT_EQ(gprogCmd(9, 7, 0, nullptr, nullptr), -1);
    EXPECT_EQ(Lauf(), GEN_LAUF_UNGUELTIG);
    EXPECT_EQ(g_enden, enden);
    // A child that does not start still gets the runtime back.
    std::filesystem::remove(dir + "/progrun");
    EXPECT_EQ(gprogCmd(31, 1, 0, nullptr, nullptr), -1);
    EXPECT_EQ(Lauf(), GEN_LAUF_PROGRUN);
    EXPECT_EQ(g_starts, g_enden);
}

}  // namespace
