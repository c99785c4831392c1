// Tests of the progrun binary as codesrv starts it, against the simulated
// vehicle: exit codes, printed lines, VMERG.DAT, container members and trace.
#include "tools/progrun/progrun.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "coding/base/record_test_util.h"
#include "faultinject/faultsweep.h"
#include "tools/progrun/vmprg_test_util.h"
#include "tools/tooltest/tool_test_env.h"
#include "tools/tooltest/tool_sweep.h"

namespace {

// A coding ECU at 0x60 whose memory telegrams write and read (docs/runtime.md).
const char kCodier[] =
    "variant CODIER\naddress 0x60\nmemory 0x0000 11 22 33 44\n"
    "telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor\n"
    "telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor\n";

// Writes AA BB CC at 0x0010, reads the three bytes back into buffer 2 and sets
// bit 0 of the ECU's register word when the write was answered.
const char kCodingProgram[] =
    "K  WBA12345678901234|ABCDEFGH\r\n"
    "S CODIE 1 96 0 0 0 00 00 00 00\r\n"
    "V X 00 \r\n"
    "V X 0E 43 4F 44 49 45 00 \r\n"
    "V X 0B 08 00 FF FF 00 00 60 08 0A 00 10 AA BB CC \r\n"
    "V 1 0D 00 01 \r\n"
    "V X 0B 06 00 FF FF 00 00 60 06 08 00 10 03 \r\n"
    "V X 1A 03 02 01 00 04 \r\n"
    "V X 07 \r\n"
    "V X 06 \r\n";

// The ECU record of CODIER.VM in VMERG.DAT and its register word with bit 0
// set: the coding write was answered.
const char kCodedEcuRecord[] = "0f 01 00 06 01 00 43 4f 44 49 45 00 \r\n00 00 00 02 00 00 01 00 \r\n";

const char kStatusTen[] = "MCG_CodierStatus : 10\nBikomStatus      : 0\n";

class ProgrunTest : public ::testing::Test {
  protected:
    void SetUp() override { env_.car().Describe("codier.prg", kCodier); }
    testutil::ToolRun Run(const std::vector<std::string>& args) {
        return env_.Run(TREL_PROGRUN, args, "progrun.exe");
    }
    // The printed lines after the version banner.
    static std::string Printed(const testutil::ToolRun& run) {
        return run.out.substr(run.out.find('\n') + 1);
    }

    testutil::ToolEnv env_;
};

TEST_F(ProgrunTest, AProgramCodesTheEcuAndReportsInVmergDat) {
    env_.WriteTreeFile("work/CODIER.VM", kCodingProgram);
    testutil::ToolRun run = Run({"CODIER.VM"});
    ASSERT_EQ(run.outcome, platform::LaunchOutcome::kExited) << run.error;
    EXPECT_EQ(run.code, 3) << run.out << run.err;
    EXPECT_EQ(Printed(run), "");
    const std::string vmerg = env_.ReadTreeFile("work/vmerg.dat");
    EXPECT_EQ(vmerg.find("00 00 00 46 00 00 03 00 57 42 41 "), 0u + vmerg.find("\r\n") + 2) << vmerg;
    EXPECT_NE(vmerg.find("0f 01 00 06 01 00 43 4f 44 49 45 00 \r\n00 00 00 02 00 00 01 00 \r\n"),
              std::string::npos)
        << vmerg;
    EXPECT_NE(vmerg.find("0f 05 00 01 02 00 02 \r\n00 00 00 ff 00 00 aa bb cc 00 "), std::string::npos)
        << vmerg;
    // The bytes stay in the vehicle: a second run that only reads finds them.
    env_.WriteTreeFile("work/READ.VM",
                       "S CODIE 1 96 0 0 0 00 00 00 00\nV X 00\nV X 0E 43 4F 44 49 45 00\n"
                       "V X 0B 06 00 FF FF 00 00 60 06 08 00 0F 05\nV X 1A 05 02 01 00 04\nV X 06\n");
    EXPECT_EQ(Run({"READ.VM"}).code, 3);
    EXPECT_NE(env_.ReadTreeFile("work/vmerg.dat").find("00 00 00 ff 00 00 ff aa bb cc ff "),
              std::string::npos);
}

TEST_F(ProgrunTest, ExitCodesAndPrintedLines) {
    env_.WriteTreeFile("work/PLAIN.VM", "V X 00\nV X 06\n");
    std::string ecus;
    for (int i = 0; i < 31; ++i)
        ecus += "S ECU01 1 2 3 4 5 00 00 00 00\n";
    env_.WriteTreeFile("work/FULL.VM", ecus);
    env_.WriteTreeFile("work/BAD.VM", "V X 00\nV X 25\nV X 06\n");
    env_.WriteTreeFile("work/NOEND.VM", "V X 00\n");
    env_.WriteTreeFile("work/NOBEGIN.VM", "V X 06\n");
    mkdir((env_.write_dir() + "DIR.VM").c_str(), 0755);  // opens, but cannot be read
    struct Case {
        std::vector<std::string> args;
        int16_t code;
        std::string printed;
    } cases[] = {
        {{}, -1, "Zu wenig Parameter!\n"},
        {{std::string(257, 'a')}, -1, "Dateiname fehlerhaft : " + std::string(257, 'a') + "\n"},
        {{""}, -1, "Dateiname fehlerhaft : \n"},
        {{"PLAIN.VM"}, 3, ""},
        {{"PLAIN.VM", "   "}, 3, ""},                  // codesrv's empty container argument
        {{"PLAIN.VM", std::string(257, 'c')}, 3, ""},  // a container name too long counts as absent
        {{"FULL.VM"}, 0x060A, "MCG_CodierStatus : 10\nBikomStatus      : 6\n"},
        {{"MISSING.VM"}, 0x010A, "MCG_CodierStatus : 10\nBikomStatus      : 1\n"},
        {{"ABCDEFGHI.VMX"}, 0x010A, "MCG_CodierStatus : 10\nBikomStatus      : 1\n"},  // 13 characters
        {{"DIR.VM"}, 0x010A, "MCG_CodierStatus : 10\nBikomStatus      : 1\n"},
        {{"BAD.VM"}, 5, "MCG_CodierStatus : 5\nBikomStatus      : 0\n"},
        {{"NOEND.VM"}, 5, "MCG_CodierStatus : 5\nBikomStatus      : 0\n"},
        {{"NOBEGIN.VM"}, 1, "MCG_CodierStatus : 1\nBikomStatus      : 0\n"},
    };
    for (const Case& c : cases) {
        testutil::ToolRun run = Run(c.args);
        const std::string name = c.args.empty() ? "(none)" : c.args[0].substr(0, 20);
        EXPECT_EQ(run.code, c.code) << name << run.err;
        EXPECT_EQ(Printed(run), c.printed) << name;
    }
    EXPECT_NE(env_.ReadTreeFile("work/vmerg.dat"), "");  // END without BEGIN writes the file
}

TEST_F(ProgrunTest, AnEarlierVmergDatStaysAfterErrors) {
    env_.WriteTreeFile("work/VMERG.DAT", "earlier run\r\n");
    env_.WriteTreeFile("work/BAD.VM", "V X 00\nV X 0E 41 00\nV X 06\n");
    EXPECT_EQ(Run({"BAD.VM"}).code, 5);
    EXPECT_EQ(Run({"NONE.VM"}).code, 0x010A);
    EXPECT_EQ(env_.ReadTreeFile("work/VMERG.DAT"), "earlier run\r\n");
}

TEST_F(ProgrunTest, VmergDatIsReplacedBesideACopyInAnotherCase) {
    env_.WriteTreeFile("work/vmerg.dat", "earlier run\r\n");
    env_.WriteTreeFile("work/VMERG.DAT", "copied in\r\n");
    env_.WriteTreeFile("work/PLAIN.VM", "V X 00\nV X 06\n");
    testutil::ToolRun run = Run({"PLAIN.VM"});
    EXPECT_EQ(run.code, 3) << run.out;
    EXPECT_EQ(env_.ReadTreeFile("work/vmerg.dat").substr(0, 20), "0f 00 00 00 00 00 \r\n");
    EXPECT_EQ(env_.ReadTreeFile("work/VMERG.DAT"), "");  // no older copy left for a reader to find
}

TEST_F(ProgrunTest, AContainerMemberRunsAsTmpVm) {
    const std::string member = "V X 00\nV X 20 02 02 01 4D 4D\nV X 06\n";
    vmprgtest::Pack(env_.read_dir(), {{"KMBHILO.VM", member}, {"BROKEN.VM", "V X 25\n"}});
    testutil::ToolRun run = Run({"kmbhilo.vm", "VMPRG.DIR"});
    EXPECT_EQ(run.code, 3) << run.out;
    EXPECT_EQ(env_.ReadTreeFile("work/tmp.vm"), member);
    EXPECT_NE(env_.ReadTreeFile("work/vmerg.dat").find("00 00 00 ff 00 00 4d 4d 00 "), std::string::npos);

    EXPECT_EQ(Run({"BROKEN.VM", "VMPRG.DIR"}).code, 5);  // the member runs, its code 37 fails
    testutil::ToolRun missing = Run({"MISSING.VM", "VMPRG.DIR"});
    EXPECT_EQ(missing.code, 10);
    EXPECT_EQ(Printed(missing), kStatusTen);
    EXPECT_EQ(Run({"KMBHILO.VM", "NONE.DIR"}).code, 10);
    // The index names a member longer than the container holds (the packed
    // container's first member starts at 5): the copy is short.
    env_.WriteTreeFile("data/short.dir", rectest::DirEntry("KMBHILO.VM", vmprgtest::kContainer, 5, 500));
    EXPECT_EQ(Run({"KMBHILO.VM", "SHORT.DIR"}).code, 10);
}

TEST_F(ProgrunTest, TheTraceGetsTheProgramNameAndEveryExchange) {
    env_.WriteTreeFile("work/PROGRUN.TRC", "before\r\n");
    env_.WriteTreeFile("work/CODIER.VM", kCodingProgram);
    ASSERT_EQ(Run({"CODIER.VM"}).code, 3);
    EXPECT_EQ(env_.ReadTreeFile("work/PROGRUN.TRC"),
              "before\r\nCODIER.VM\r\n"
              "\r\nA: 60 08 0A 00 10 AA BB CC \r\nE: 60 04 A0 C4 \r\n"
              "\r\nA: 60 06 08 00 10 03 \r\nE: 60 07 A0 AA BB CC 1A \r\n"
              "\r\n\r\n");
}

TEST_F(ProgrunTest, TheNamedInterfaceIsOpened) {
    env_.WriteTreeFile("work/PLAIN.VM", "V X 00\nV X 06\n");
    env_.car().ClearCallLog();
    EXPECT_EQ(
        env_.Run(TREL_PROGRUN, {"PLAIN.VM"}, "progrun.exe", {"TRELLIB_MORVANE_INTERFACE_NAME=STD:OBD"}).code,
        3);
    EXPECT_NE(env_.car().CallLog().find("__apiInitExt(\"STD:OBD\""), std::string::npos)
        << env_.car().CallLog();
    EXPECT_NE(env_.car().CallLog().find("SETZE_SG_PARAM_ZURUECK"), std::string::npos);
    env_.car().ClearCallLog();
    EXPECT_EQ(Run({"PLAIN.VM"}).code, 3);
    EXPECT_NE(env_.car().CallLog().find("__apiInit()"), std::string::npos) << env_.car().CallLog();
    EXPECT_NE(env_.car().CallLog().find("__apiEnd()"), std::string::npos);
}

TEST_F(ProgrunTest, ErrorsGoToItsErrorLogWithoutTimePrefix) {
    // A runtime configuration whose ECU path is missing: the runtime does not start.
    mkdir((env_.root() + "/broken").c_str(), 0755);
    env_.WriteTreeFile("broken/api32.ini", "[Configuration]\nEcuPath=" + env_.root() + "/none\n");
    env_.WriteTreeFile("work/PLAIN.VM", "V X 00\nV X 06\n");
    testutil::ToolRun run =
        env_.Run(TREL_PROGRUN, {"PLAIN.VM"}, "progrun.exe",
                 {"MORVANE_INI_PATH=" + env_.root() + "/broken",
                  "TRELLIB_TRACE_PATH=" + env_.root() + "/trace"});  // no separator at the end
    EXPECT_EQ(run.code, 3);
    const std::string log = env_.ReadTreeFile("trace/error-progrun.log");
    ASSERT_NE(log, "");
    EXPECT_EQ(log.substr(0, 19), "  2001       Error ") << log;  // the record comes first
}

// A run killed while it writes VMERG.DAT leaves no cut file under that name,
// and the next run finishes it.
TEST_F(ProgrunTest, AKilledRunLeavesNoVmergDatCutShort) {
    env_.WriteTreeFile("work/PLAIN.VM", "V X 00\nV X 06\n");
    env_.WriteTreeFile("work/VMERG.DAT", "earlier run\r\n");
    env_.car().StopCallLog();
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    testutil::ToolRun run = env_.Run(TREL_PROGRUN, {"PLAIN.VM"}, "progrun.exe", injector.Env("write:1", "KILL"));
    ASSERT_EQ(run.outcome, platform::LaunchOutcome::kKilled);
    ASSERT_NE(std::string(injector.Read().fired_what).find("/work/vmerg."), std::string::npos);
    EXPECT_EQ(env_.ReadTreeFile("work/vmerg.dat"), "");
    EXPECT_NE(access((env_.write_dir() + "vmerg.dat").c_str(), F_OK), 0) << "a cut result file is left";

    EXPECT_EQ(Run({"PLAIN.VM"}).code, 3);
    EXPECT_EQ(env_.ReadTreeFile("work/vmerg.dat").substr(0, 20), "0f 00 00 00 00 00 \r\n");
    EXPECT_NE(access((env_.write_dir() + "vmerg.tmp").c_str(), F_OK), 0);
}

// A run killed while the simulated runtime saves the unit's state leaves a
// temporary file that the next run removes, never one that stays. The unit's
// read service answers from a queue of two equal answers, so the run moves it
// and saves the unit's state.
TEST_F(ProgrunTest, AKilledRunLeavesNoTemporaryStateFileBehindTheNextRun) {
    const char read[] = "telegram 60 06 08 ?? ?? ?? = 60 len A0 mem(t3t4,t5) xor";
    std::string queued = kCodier;
    queued.replace(queued.find(read), sizeof read - 1,
                   std::string(read) + " | 60 len A0 mem(t3t4,t5) xor");
    env_.car().Describe("codier.prg", queued);
    env_.WriteTreeFile("work/CODIER.VM", kCodingProgram);
    env_.car().StopCallLog();
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    bool killed_in_save = false;
    for (int n = 1; n < 40 && !killed_in_save; ++n) {
        for (const char* file : {"/state/codier.state", "/state/codier.mem"})
            std::filesystem::remove(env_.root() + file);  // the unit as described, its queue at the start
        injector.Reset();
        env_.Run(TREL_PROGRUN, {"CODIER.VM"}, "progrun.exe", injector.Env("write:" + std::to_string(n), "KILL"));
        killed_in_save = std::string(injector.Read().fired_what).find(".state.tmp") != std::string::npos;
    }
    ASSERT_TRUE(killed_in_save);
    EXPECT_EQ(Run({"CODIER.VM"}).code, 3);
    for (const auto& entry : std::filesystem::directory_iterator(env_.root() + "/state"))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// The fault sweep of progrun's runs: each run with a failure at each of its
// file-changing calls (its own, the file layer's, the simulated runtime's unit
// memory) reports it, keeps what was there and ends as a clean run when
// repeated. The tree holds an earlier VMERG.DAT and trace.
struct ProgrunSweepRow {
    const char* name;
    std::vector<std::string> args;
};

const ProgrunSweepRow kProgrunSweep[] = {
    {"progrun codes an ECU and writes VMERG.DAT", {"CODIER.VM"}},
    {"progrun runs a container member as TMP.VM", {"KMBHILO.VM", "VMPRG.DIR"}},
};

class ProgrunFaultSweep : public ProgrunTest, public ::testing::WithParamInterface<ProgrunSweepRow> {
  protected:
    // The tree with the programs, an earlier VMERG.DAT and trace.
    void LayOut() {
        env_.WriteTreeFile("work/CODIER.VM", kCodingProgram);
        vmprgtest::Pack(env_.read_dir(), {{"KMBHILO.VM", "V X 00\nV X 20 02 02 01 4D 4D\nV X 06\n"}});
        env_.WriteTreeFile("work/VMERG.DAT", "earlier run\r\n");
        env_.WriteTreeFile("work/PROGRUN.TRC", "before\r\n");
        env_.car().StopCallLog();                       // its lines are no points of the run
        mkdir((env_.root() + "/state").c_str(), 0755);  // a vehicle that has answered before
    }

    // The row's run as a swept operation; with `outputs`, each run's output
    // goes into files of its own (two runs at once).
    faultsweep::Operation Op(testutil::RunOutputs* outputs = nullptr) {
        faultsweep::Operation op;
        op.name = GetParam().name;
        op.run = [this, outputs](const std::vector<std::string>& injector_env) {
            const testutil::ToolRun r =
                testutil::RunTool(env_, outputs, TREL_PROGRUN, GetParam().args, "progrun.exe", injector_env);
            // Success: END reached (3) and, for the coding run, the ECU's register
            // word in VMERG.DAT says the write was answered.
            // (Two runs at once share VMERG.DAT, which the other may be writing
            // when this one ends: there the tree at their end holds it.)
            const bool coded = outputs || GetParam().args[0] != "CODIER.VM" ||
                               env_.ReadTreeFile("work/vmerg.dat").find(kCodedEcuRecord) != std::string::npos;
            return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 3 && coded,
                                       std::to_string(r.code) + " " + r.out + r.err + r.error};
        };
        op.place = {"work", "state", "calls.log", "trace", "stdout.txt", "stderr.txt"};
        op.names_without_case = true;
        op.results = {"work/vmerg.dat"};  // a stale result goes with a failed run
        // A run whose job the runtime fails answers through VMERG.DAT: the file
        // then holds that run's report (written whole) instead of the earlier one.
        op.reports = {"work/vmerg.dat"};
        op.stepwise = {"state", "work/tmp.vm"};  // the unit's memory, job by job; the member's working copy
        // PROGRUN.TRC stays volatile even where two clean runs leave it alike (no
        // steady_volatile): it logs every telegram tried, so a job that fails once
        // and is answered when the program tries again lengthens it, and a trace
        // that cannot be opened is left out while the run goes on.
        op.volatile_paths = {"calls.log", "stdout.txt", "stderr.txt", "trace/", "work/progrun.trc"};
        op.reads = true;  // reads, listings and lookups fail too
        op.actions.push_back("SHORT");
        return op;
    }
};

TEST_P(ProgrunFaultSweep, EachWriteFailureIsReportedAndRepeatable) {
    LayOut();
    faultsweep::Report report = faultsweep::Run(Op(), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// Two runs at once on the one vehicle, the first held at a file call of its
// run: each answers as a run alone would, and the tree and the unit end as
// two runs in a row leave them.
TEST_P(ProgrunFaultSweep, TwoRunsAtOnce) {
    LayOut();
    testutil::RunOutputs outputs;
    faultsweep::Report report = faultsweep::RunPair(Op(&outputs), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Runs, ProgrunFaultSweep, ::testing::ValuesIn(kProgrunSweep));

// The ECU-job sweep of the coding run: the first n telegrams go unanswered
// (the simulated runtime's `fails n` on SENDE_TELEGRAMM), for each n up to the
// run's telegrams; VMERG.DAT reports it, and the run again codes the ECU.
TEST_F(ProgrunTest, JobFaultSweepCodingTheEcu) {
    env_.WriteTreeFile("work/CODIER.VM", kCodingProgram);
    env_.car().ClearCallLog();
    ASSERT_EQ(Run({"CODIER.VM"}).code, 3);
    const size_t telegrams = testutil::CountOf(env_.car().CallLog(), "\"SENDE_TELEGRAMM\"");
    ASSERT_GT(telegrams, 0u);
    env_.car().StopCallLog();
    faultsweep::Operation op;
    op.name = "progrun codes an ECU that does not answer";
    op.run = [&](const std::vector<std::string>&) {
        testutil::ToolRun r = Run({"CODIER.VM"});
        const bool coded = env_.ReadTreeFile("work/vmerg.dat").find(kCodedEcuRecord) != std::string::npos;
        return faultsweep::Outcome{r.outcome == platform::LaunchOutcome::kExited && r.code == 3 && coded,
                                   std::to_string(r.code) + " " + r.out + r.err + r.error};
    };
    op.names_without_case = true;
    op.results = {"work/vmerg.dat"};
    op.stepwise = {"state"};
    op.volatile_paths = testutil::ToolSweepVolatilePaths();
    faultsweep::Report report =
        faultsweep::RunJobFaults(op, env_.root(), testutil::TelegramFaults(env_.car(), telegrams));
    EXPECT_GT(report.points, 0u);  // telegrams to fail were found (a share of a full sweep may run none)
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

}  // namespace
