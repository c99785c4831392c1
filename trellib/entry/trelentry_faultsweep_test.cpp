// Fault sweeps of the action runs that keep files or write units, on the demo
// installation: the exchange halves of the airbag unit and the cluster (the
// saved equipment block and km offset in the ECU-replacement directory, the
// units' memories in the simulated runtime's state files), a coding run and a
// retrofit that writes the ZCS back into the cluster and the immobiliser.
//
// Each run is one forked child of the test that sends the client's commands to
// codesrv's dispatcher (DemoLibrary: the tree's bin/ as working directory) with
// the fault injector armed; its child programs inherit it. Two tables: every
// file-changing call and every read, listing and lookup of a run failed or
// killed in turn (faultsweep::Run), and
// every ECU job of a run made to fail by the runtime's own `error`, `noanswer`
// and `fails 1`; and two runs of an action at once on the one vehicle
// (faultsweep::RunPair).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faultinject/faultsweep.h"
#include "faultinject/jobsweep.h"
#include "runtime/api.h"
#include "trellib/entry/trelentry_http_test_util.h"

namespace {

using namespace demotest;

const std::string kExchange = TREL_SOURCE_DIR "/demo/exchange";
const char kDone[] = "{Return:0";

// The tree swept is the whole demo installation: what a run changes lies in
// work/ (the ECU-replacement files, the units' state in vehicle/, logs and
// traces), bin/ (the working directory, the programs' own files) and the
// series' work folders (the coding library's traces and work files); every
// other file (descriptions, configuration) must stay as it was, which the
// run's place tells the sweep.
// The files every run rewrites as it goes, logs and traces, are not compared:
// a trace line lost to a failed write is no failure of the action.
const std::vector<std::string> kVolatile = {
    "work/api-calls.log", "work/treltrc.txt",       "work/progbld.trc",       "work/airbag.trc",
    "work/error.log",     "work/error-progbld.log", "work/error-progrun.log",
    // The API's traces in the working directory (with the rotated one), and
    // the runtime's log of the units it could not identify.
    "bin/zanb.trc",       "bin/zanb.trc.1",         "bin/zanb-wddx.trc",      "bin/scanid.log",
    // immotool's error log, which it keeps in its working directory: a run
    // whose immotool failed leaves the failure's record there.
    "bin/error.log",
    // The VM job's work files in the write directory: the program progbld
    // made and progrun's result, which each job writes anew and which is read
    // only after progrun reports it written, so a run that stops leaves the
    // last job's there.
    "bin/tmp.vm",         "bin/vmerg.dat",
    // progbld's own result file, which every progbld run empties at its start
    // and which is read only after progbld reports success: the part checks
    // after a re-keying run progbld and ignore its answer, so a check stopped
    // there leaves the file as that run had it.
    "bin/progbld.erg"};

// One forked run of the commands between trelInitLib and trelEndLib; success
// when InitLib and every command answer with Return 0. The run goes on only
// while the answers are 0, as the workshop's client does: an action is run
// only from a context that answered 0 and offered it (a failed context offers
// nothing). An action sent after a failed context would finish the work of a
// run that reports failure, and its run again would find the work done (the
// saved data used up). The answers come back over a pipe, which the injector
// does not count.
faultsweep::Outcome RunCommands(DemoLibrary& demo, const std::vector<std::string>& commands,
                                const std::vector<std::string>& env) {
    int fds[2];
    if (pipe(fds) != 0) return {false, "no pipe"};
    const int code = faultsweep::RunForked(env, [&] {
        close(fds[0]);
        const std::string init = demo.Call(InitLib());
        bool ok = init.starts_with(kDone);
        std::string text = ok ? "" : init + "\n";
        for (const std::string& c : commands) {
            if (!ok) break;
            const std::string answer = demo.Call(c);
            ok = answer.starts_with(kDone);
            text += answer + "\n";
        }
        demo.Call(Command("trelEndLib", Str("a", "b")));
        if (::write(fds[1], text.data(), text.size()) < 0) return 3;
        return ok ? 0 : 1;
    });
    close(fds[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, size_t(n));
    close(fds[0]);
    return {code == 0, text.empty() ? "exit " + std::to_string(code) : text};
}

std::string ExchangeCommand(int action, const char* command, const char* keyword, const char* value) {
    return Command(command, Num("ulActionID", action) + RunLists({keyword}, {value}) + DemoCar());
}

std::string Context(int action) {
    return Command("trelGetContext", Num("ulActionID", action) + DemoCar());
}

// A row of the table: the commands, what the tree holds before, and what the
// run may remove when it fails (a stale result is never kept beside a failure).
struct Row {
    std::string name;
    std::vector<std::string> commands;
    std::function<void(DemoLibrary& demo)> before;
    std::vector<std::string> results;
};

std::string Saved(const std::string& root, const char* file) {
    return root + "/work/" + file;
}

// The coding library's traces and difference files in a series' work folder.
const char* const kSeriesTraces[] = {"FSW_PSW.TRC", "NETTODAT.TRC", "SYSDATEN.TRC", "INDIVID.TRC",
                                     "ABLAUF.TRC",  "ASW.TRC",      "ASW1.TRC",     "ASW2.TRC",
                                     "ASW.DIF",     "FSWMPSW.DIF",  "NETTODAT.DIF"};

// Where a run may change the tree: bin/, work/ and each series' work folder.
std::vector<std::string> Place(const std::string& root) {
    std::vector<std::string> place = {"bin", "work"};
    for (const auto& entry : std::filesystem::directory_iterator(root))
        if (std::filesystem::is_directory(entry.path() / "work"))
            place.push_back(entry.path().filename().string() + "/work");
    return place;
}

// The earlier read's data, distinct from what the runs read: a repeated read
// replaces them, never loses them.
void EarlierCluster(const std::string& root) {
    testutil::WriteFile(Saved(root, "iketmp_GC12345.dat"), "GC12345 03 0A05 ");
}
void EarlierAirbag(const std::string& root) {
    testutil::WriteFile(Saved(root, "abgblock_GC12345.dat"), "GC12345 0102030405");
}
void Exchanged(const std::string& root, const char* unit) {
    ASSERT_EQ(testutil::RunProgram({kExchange, "--root", root, unit}), 0);
}

// The units that hold the ZCS, the cluster and the immobiliser, as a confirmed
// write of the vehicle's key leaves them: the cluster's ZCS_SCHREIBEN through
// the runtime and immotool's EINTRAGEN_ZCS (its files in a folder of their own).
// A run that cannot read the cluster's key fails with the read's code and
// writes nothing into it. One that cannot read the immobiliser's key (its
// read, a trace or a result file failing) enters the key all the same and
// reports success only on the confirmed entry, so the unit then holds what a
// clean run leaves in it; the runtime's memory files record the write itself
// (the cells marked written), which a unit written before already holds, so
// the trees compare what the units hold. A key other than the vehicle's, or
// anything else written, still differs from a clean run. A row whose run fits
// a new cluster starts with the immobiliser alone so written.
const char* const kVehicleKey[] = {"5A3000010", "3500000000000002I", "00000000003"};

void KeyEnteredIntoImmobiliser(const std::string& root) {
    const std::string series = root + "/" + kSysConfActionSeries[1].name;
    const char* const* key = kVehicleKey;
    testutil::TempDir run;
    testutil::WriteFile(run / "api32.ini", "[Configuration]\nEcuPath=" + series + "/ecu\nStateDir=" + root +
                                               "/work/vehicle\n");
    EXPECT_EQ(testutil::RunProgram({"/usr/bin/env", "-C", root + "/bin", "MORVANE_INI_PATH=" + run.path(),
                                    "COD_READ_PATH=" + series + "/daten/", "COD_WRITE_PATH=" + run.path() + "/",
                                    "TRELLIB_TRACE_PATH=" + run.path() + "/", "./immotool", "EINTRAGEN_ZCS",
                                    "ews.sg", "0", "0", key[0], key[1], key[2]}),
              0)
        << "the immobiliser's key entered";
}

void KeyWrittenIntoHolders(const std::string& root) {
    const std::string series = root + "/" + kSysConfActionSeries[1].name;
    const char* const* key = kVehicleKey;
    unsigned int api = 0;
    ASSERT_EQ(__apiInit(&api), 1);
    ASSERT_EQ(__apiSetConfig(api, "EcuPath", (series + "/ecu").c_str()), 1);
    __apiJob(api, "IKE", "ZCS_SCHREIBEN", (std::string(key[0]) + ";" + key[1] + ";" + key[2]).c_str(), "");
    EXPECT_EQ(__apiStateExt(api, 60000), API_READY) << "the cluster's key written";
    __apiEnd(api);
    KeyEnteredIntoImmobiliser(root);
}

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"airbag read half over an earlier block",
         {ExchangeCommand(200, "trelReadEcuData", "ATA", "ATAr")},
         [](DemoLibrary& demo) { EarlierAirbag(demo.root()); },
         {}},
        {"cluster read half over an earlier km offset",
         {ExchangeCommand(201, "trelReadEcuData", "KTA", "KTAr")},
         [](DemoLibrary& demo) { EarlierCluster(demo.root()); },
         {}},
        {"airbag write half into the new unit",
         {Context(200), ExchangeCommand(200, "trelRunAction", "ATA", "ATAw")},
         [](DemoLibrary& demo) {
             const std::string& root = demo.root();
             testutil::WriteFile(Saved(root, "abgblock_GC12345.dat"), "GC12345 1A2B3C4D5E");
             Exchanged(root, "airbag");
             KeyWrittenIntoHolders(root);
         },
         {}},
        {"cluster write half into the new cluster",
         {Context(201), ExchangeCommand(201, "trelRunAction", "KTA", "KTAw")},
         [](DemoLibrary& demo) {
             const std::string& root = demo.root();
             testutil::WriteFile(Saved(root, "iketmp_GC12345.dat"), "GC12345 04 0A05 ");
             Exchanged(root, "cluster");
             KeyEnteredIntoImmobiliser(root);  // the new cluster holds no key yet
         },
         {}},
        {"light module coding",
         {Context(102), Command("trelRunAction", Num("ulActionID", 102) + RunLists({"LCO"}, {"LCOa"}) + DemoCar())},
         [](DemoLibrary& demo) { KeyWrittenIntoHolders(demo.root()); },
         {}},
        {"alarm-system retrofit",
         {Context(302), Command("trelRunAction", Num("ulActionID", 302) + RunLists({"SCH"}, {"SCHs"}) + DemoCar())},
         [](DemoLibrary& demo) { KeyWrittenIntoHolders(demo.root()); },
         {}},
    };
    return rows;
}

// The runtime makes a unit's lock file at its first job: made beforehand for
// every description, so that a run that stops early differs from a clean one
// only in what it changed.
void MakeLockFiles(const std::string& root) {
    for (const auto& e : std::filesystem::directory_iterator(root + "/" + kSysConfActionSeries[1].name + "/ecu"))
        if (e.path().extension() == ".prg")
            testutil::WriteFile(root + "/work/vehicle/" + e.path().stem().string() + ".lock", "");
}

faultsweep::Operation Operation(DemoLibrary& demo, const Row& row) {
    faultsweep::Operation op;
    op.name = row.name;
    op.run = [&demo, &row](const std::vector<std::string>& env) { return RunCommands(demo, row.commands, env); };
    op.place = Place(demo.root());
    op.volatile_paths = kVolatile;
    for (const std::string& folder : op.place)
        if (folder.ends_with("/work"))
            for (const char* trace : kSeriesTraces)
                op.volatile_paths.push_back(folder + "/" + trace);
    op.stepwise = {"work/vehicle"};  // a unit keeps what a failing write had put into it
    op.results = row.results;
    op.reads = true;  // a failed read, listing or lookup is failed too
    return op;
}

// A demo run starts a dozen child programs: the suite sweeps one point of
// each run (TREL_SWEEP_SAMPLE, TREL_SWEEP_FULL and scripts/fault-sweep choose
// more).
class DemoSweep : public ::testing::TestWithParam<size_t> {
  protected:
    void SetUp() override { setenv("TREL_SWEEP_SAMPLE", "1", 0); }
};

class ActionFaultSweep : public DemoSweep {};

// Each file-changing call, read, listing and lookup of the run failed (ENOSPC,
// EIO, EACCES, a read cut short) or the process killed there: the failure is reported, nothing saved before is lost,
// and the run again ends as a clean run.
TEST_P(ActionFaultSweep, EveryFileCall) {
    const Row& row = Rows()[GetParam()];
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    row.before(demo);
    MakeLockFiles(demo.root());
    faultsweep::Report report = faultsweep::Run(Operation(demo, row), demo.root());
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

class ActionJobFaultSweep : public DemoSweep {};

// Each ECU job of the run failing (error, no answer, failing once): the
// failure is reported, the data saved before stay, and the run again ends as
// a clean run.
TEST_P(ActionJobFaultSweep, EveryEcuJob) {
    const Row& row = Rows()[GetParam()];
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    row.before(demo);
    MakeLockFiles(demo.root());
    faultsweep::JobSweep jobs;
    jobs.ecu_dir = demo.root() + "/" + kSysConfActionSeries[1].name + "/ecu";
    jobs.call_log = "work/api-calls.log";
    jobs.unit_state = {"work/vehicle"};
    faultsweep::Report report = faultsweep::RunJobs(Operation(demo, row), demo.root(), jobs);
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

std::string RowName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name;
    for (char c : Rows()[info.param].name)
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Demo, ActionFaultSweep, ::testing::Range(size_t(0), Rows().size()), RowName);
INSTANTIATE_TEST_SUITE_P(Demo, ActionJobFaultSweep, ::testing::Range(size_t(0), Rows().size()), RowName);

}  // namespace

namespace {

using namespace demotest;

class ActionTwoAtOnceFaultSweep : public DemoSweep {};

// Two runs of the action at once on the one vehicle, the first held at a file
// call of its run while the second runs: the library of the second process
// is refused at its initialisation while the first holds the installation
// (10007), or, when the first is held before it claims it, runs alone; each
// answers as a run alone would, and the tree and the units end as one run or
// two runs in a row leave them.
TEST_P(ActionTwoAtOnceFaultSweep, TwoRunsAtOnce) {
    const Row& row = Rows()[GetParam()];
    DemoLibrary demo;
    ASSERT_TRUE(demo.Start()) << demo.Error();
    row.before(demo);
    MakeLockFiles(demo.root());
    setenv("TREL_SWEEP_PAIRS", "1", 0);
    faultsweep::Operation op = Operation(demo, row);
    op.busy = "Return:10007";
    // Each run of the API starts a trace of its own under the first free
    // number: the pair and the run again after it make three.
    op.volatile_paths.insert(op.volatile_paths.end(), {"bin/zanb.trc.2", "bin/zanb.trc.3"});
    faultsweep::Report report = faultsweep::RunPair(op, demo.root());
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Demo, ActionTwoAtOnceFaultSweep, ::testing::Range(size_t(0), Rows().size()), RowName);

}  // namespace
