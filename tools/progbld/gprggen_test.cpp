// VM program generation through progbld's binary on the fixture series E36:
// the program's parts in order, the failures that stop it, and the generated
// program run by progrun against the simulated ECU, whose coding memory then
// holds the net data of NETTO.OUT.
#include "tools/progbld/gprggen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "faultinject/faultsweep.h"
#include "tools/progbld/gprog_test_util.h"
#include "tools/progbld/nolt_test_util.h"
#include "tools/tooltest/tool_sweep.h"

namespace {

using nolttest::kAm;
using nolttest::kGm;
using nolttest::kSa;
using nolttest::kVin;
using nolttest::kVn;

const char kBegin[] = "S CODIE 1 96 0 0 0 00 00 00 00\nV X BEGIN\nV X STASGP CODIE\n";
const char kEnd[] = "V X ENDSGP\nV X END\n";
// KM's template: section CODIER writes the D and the X data in telegrams of at
// most four bytes (ECU address, length, service 0A, address, data).
const char kKm[] =
    "L BEGIN LESEN1\n"
    "V X WAIT 02\n"
    "L END LESEN1\n"
    "L BEGIN CODIER\n"
    "E $SGADR 60\n"
    "A B\n"
    "A X SENDTG %AULLB %AULHB FF FF 00 00 $SGADR %LL 0A %DATADH %DATADL #D_DATA(1,4) %DATA\n"
    "A E\n"
    "A B\n"
    "A X SENDTG %AULLB %AULHB FF FF 00 00 $SGADR %LL 0A %DATADH %DATADL #X_DATA(1,4) %DATA\n"
    "A E\n"
    "L END CODIER\n";

const std::string kBeginProgram =
    "S CODIE 1 96 0 0 0 00 00 00 00\r\nV X 00 \r\nV X 0E 43 4F 44 49 45 00 \r\n";
const std::string kSection =
    "V X 0B 09 00 FF FF 00 00 60 0A 0A 01 00 11 12 13 14 \r\n"
    "V X 0B 07 00 FF FF 00 00 60 08 0A 01 04 ";  // the X bytes follow

// A coding ECU at 0x60 whose memory telegrams write (docs/runtime.md).
const char kCodier[] =
    "variant CODIER\naddress 0x60\n"
    "telegram 60 ?? 0A ?? ?? * write(t3t4,t5..) = 60 len A0 xor\n";

class GenerationTest : public nolttest::NoltTest {
  protected:
    void SetUp() override {
        NoltTest::SetUp();
        env_.car().Describe("codier.prg", kCodier);
    }
    void Pack(const std::vector<gprogtest::Member>& members) {
        ASSERT_EQ(gprogtest::Pack(env_.read_dir(), members), 0);
    }
    void PackAll() {
        Pack({{"VQXXBEG.000", "vq.dat", kBegin},
              {"VQXXEND.000", "vq.dat", kEnd},
              {"VE36KM.P03", "km.dat", kKm}});
    }
    testutil::ToolRun Generate(const char* job = "CODIER") {
        return Run({"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "CODIER.VM", "KM", job, "12345", "1"});
    }
    std::string Program() const { return env_.ReadTreeFile("work/codier.vm"); }
    std::string Header() const { return "K " + kVin + "|" + kGm + kSa + kVn + kAm + "\r\n"; }
};

TEST_F(GenerationTest, ProgramIsHeaderBeginSectionAndEnd) {
    PackAll();
    testutil::ToolRun run = Generate();
    ASSERT_EQ(run.code, 0) << run.out;
    ASSERT_EQ((kGm + kSa + kVn + kAm).size(), 48u);
    const std::string program = Program();
    EXPECT_EQ(program.find(Header() + kBeginProgram + kSection), 0u) << program;
    EXPECT_EQ(program.substr(program.size() - 18), "V X 07 \r\nV X 06 \r\n") << program;
    EXPECT_EQ(program.find("32 02"), std::string::npos);  // only the job's section
    EXPECT_EQ(Erg(), "");
    EXPECT_EQ(ErrorLog(), "");  // nothing recorded, not even for keywords it has no table of
}

TEST_F(GenerationTest, ProgrunCodesTheEcuWithTheNetData) {
    PackAll();
    ASSERT_EQ(Generate().code, 0);
    testutil::ToolRun run = env_.Run(TREL_PROGRUN, {"CODIER.VM"}, "progrun.exe");
    EXPECT_EQ(run.code, 3) << run.out << run.err;

    // Every byte of NETTO.OUT ("B:address,1,value" or "M:address,1,mask,value")
    // stands in the ECU's coding memory.
    const std::string netto = env_.ReadTreeFile("work/netto.out");
    int bytes = 0;
    for (size_t at = 0; at < netto.size(); at = netto.find('\n', at) + 1) {
        unsigned address = 0, value = 0, mask = 0;
        const char* line = netto.c_str() + at;
        const bool full = std::sscanf(line, "B:%x,1,%x", &address, &value) == 2;
        ASSERT_TRUE(full || std::sscanf(line, "M:%x,1,%x,%x", &address, &mask, &value) == 3) << line;
        EXPECT_EQ(env_.car().MemoryByte("CODIER", address), int(value)) << line;
        ++bytes;
    }
    EXPECT_EQ(bytes, 6);
}

TEST_F(GenerationTest, FailuresLeaveTheProgramAsFarAsItWasWritten) {
    PackAll();
    testutil::ToolRun run = Generate("FEHLT1");
    EXPECT_EQ(run.code, -100);
    EXPECT_NE(run.out.find("Fehler : Konvertierungsfehler 5, Label nicht vorhanden VE36KM.P03\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(Program(), Header() + kBeginProgram);
    EXPECT_EQ(Erg(), "");

    Pack({{"VQXXBEG.000", "vq.dat", kBegin}, {"VE36KM.P03", "km.dat", kKm}});
    run = Generate();
    EXPECT_EQ(run.code, -100);
    EXPECT_NE(run.out.find("Fehler : Datei nicht gefunden 10 VQXXEND.000\n"), std::string::npos) << run.out;
    const std::string program = Program();
    EXPECT_EQ(program.find(Header() + kBeginProgram + kSection), 0u) << program;
    EXPECT_EQ(program.find("V X 06"), std::string::npos);

    Pack({{"VQXXBEG.000", "vq.dat", kBegin}, {"VQXXEND.000", "vq.dat", kEnd}});
    run = Generate();
    EXPECT_EQ(run.code, -100);
    EXPECT_NE(run.out.find("Fehler : Datei nicht gefunden 11 VE36KM.P03\n"), std::string::npos) << run.out;
}

// A generation killed while it writes the net data leaves no NETTO.OUT cut
// short (nor its temporary file behind the next run).
TEST_F(GenerationTest, AKilledRunLeavesNoNetDataFileCutShort) {
    PackAll();
    testutil::TempDir scratch;
    faultsweep::Injector injector(scratch / "counters");
    bool killed_in_net_data = false;
    for (int n = 1; n < 20 && !killed_in_net_data; ++n) {
        injector.Reset();
        env_.Run(TREL_PROGBLD, {"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "CODIER.VM", "KM", "CODIER", "12345", "1"},
                 "progbld.exe", injector.Env("write:" + std::to_string(n), "KILL"));
        killed_in_net_data = std::string(injector.Read().fired_what).find("/work/netto.") != std::string::npos;
    }
    ASSERT_TRUE(killed_in_net_data);
    EXPECT_NE(access((env_.write_dir() + "netto.out").c_str(), F_OK), 0) << "a cut net data file is left";
    ASSERT_EQ(Generate().code, 0);
    EXPECT_NE(env_.ReadTreeFile("work/netto.out"), "");
    EXPECT_NE(access((env_.write_dir() + "netto.tmp").c_str(), F_OK), 0);
}

// The fault sweep of progbld's commands that write: the VM program of
// GEN_VMSNG (with its net data and trace) and the result line of SG_ERMITL
// and VN_UMSCHL. The tree holds an earlier result line and program.
struct ProgbldSweepRow {
    const char* name;
    std::vector<std::string> args;
    std::string erg;  // the result line a success writes ("" for a command without one)
};

const ProgbldSweepRow kProgbldSweep[] = {
    {"progbld GEN_VMSNG writes the VM program",
     {"GEN_VMSNG", "E36", kVin, kGm, kSa, kVn, kAm, "CODIER.VM", "KM", "CODIER", "12345", "1"},
     ""},
    {"progbld SG_ERMITL writes PROGBLD.ERG",
     {"SG_ERMITL", "E36", kGm, kSa, kVn},
     "SG_ERMITL,KMB,LM_LICHTMODUL_LINKS_1,LMR_LICHTMODUL_RECHT,KM,\n"},
    {"progbld VN_UMSCHL writes PROGBLD.ERG",
     {"VN_UMSCHL", "E36", kGm, kSa, kVn, "KMB", "$IDCDNR", "-", "03", "00"},
     "VN_UMSCHL," + kGm + "," + csatest::Part("C2", "3700000000000000") + "," + kVn + "\n"},
};

class ProgbldFaultSweep : public GenerationTest, public ::testing::WithParamInterface<ProgbldSweepRow> {
  protected:
    // The tree with an earlier result line, program and trace.
    void LayOut() {
        PackAll();
        env_.WriteTreeFile("work/progbld.erg", "SG_ERMITL,EARLIER,\n");
        env_.WriteTreeFile("work/codier.vm", "K earlier program\r\n");
        env_.WriteTreeFile("trace/progbld.trc", "earlier\n");
    }

    // The row's command as a swept operation; with `outputs`, each run's
    // output goes into files of its own (two runs at once).
    faultsweep::Operation Op(testutil::RunOutputs* outputs = nullptr) {
        const ProgbldSweepRow& row = GetParam();
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [this, &row, outputs](const std::vector<std::string>& injector_env) {
            const testutil::ToolRun r =
                testutil::RunTool(env_, outputs, TREL_PROGBLD, row.args, "progbld.exe", injector_env);
            // Two runs at once share the result file, which the other may be
            // writing when this one ends: there the tree at their end holds it.
            const bool answered = outputs || row.erg.empty() || Erg() == row.erg;
            return faultsweep::Outcome{
                r.outcome == platform::LaunchOutcome::kExited && r.code == 0 && answered,
                std::to_string(r.code) + " " + r.out + r.err + r.error};
        };
        op.place = {"work", "trace", "stdout.txt", "stderr.txt"};
        // An earlier result line never outlives a run; a failed generation leaves
        // its program as far as it was written (codesrv runs it only after 0).
        op.names_without_case = true;
        op.results = {"work/progbld.erg"};
        op.stepwise = {"work/codier.vm"};
        // The trace stays volatile even where two clean runs leave it alike (no
        // steady_volatile): a trace line that cannot be written is lost while the
        // command goes on.
        op.volatile_paths = {"stdout.txt", "stderr.txt", "trace/progbld.trc", "trace/error-progbld.log"};
        // A command without a result line empties PROGBLD.ERG at its start as far
        // as it can, and reports nothing when it cannot; codesrv reads the file only
        // after 0 from a command with a result line, which writes it anew.
        if (row.erg.empty()) op.volatile_paths.push_back("work/progbld.erg");
        op.reads = true;  // reads, listings and lookups fail too
        op.actions.push_back("SHORT");
        return op;
    }
};

TEST_P(ProgbldFaultSweep, EachWriteFailureIsReportedAndRepeatable) {
    LayOut();
    faultsweep::Report report = faultsweep::Run(Op(), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// Two runs of the command at once in one tree, the first held at a file call
// of its run: each answers as a run alone would, and the tree ends as two runs
// in a row leave it.
TEST_P(ProgbldFaultSweep, TwoRunsAtOnce) {
    LayOut();
    testutil::RunOutputs outputs;
    faultsweep::Report report = faultsweep::RunPair(Op(&outputs), env_.root());
    EXPECT_GT(report.points, 0u);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Commands, ProgbldFaultSweep, ::testing::ValuesIn(kProgbldSweep));

}  // namespace
