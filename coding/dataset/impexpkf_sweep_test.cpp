// The fault sweep of the data packages: every operation that writes (import
// and re-import of factory data packages, deleting one package and all of
// them, the backup export and its re-import, the development export and its
// re-import, the tool-release re-import) run in a forked child with a failure
// or a kill at each of its file calls (faultinject/faultsweep.h). The package
// cycle's installation (A and B installed, C known, development data, kmm
// data, ini files) holds everything the operations touch in one tree: the
// simulated runtime's ECU path and ini directory, an earlier backup, an
// earlier development export and an import medium.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "faultinject/readfault.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/wdp_test_util.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "platform/clock.h"
#include "platform/filelock.h"
#include "platform/text.h"
#include "platform/treestage.h"

namespace {

using namespace wdptest::cycle;

const char* const kAB[] = {"A", "B", nullptr};
const char* const kA[] = {"A", nullptr};
const char* const kB[] = {"B", nullptr};

// Error entries a successful call may hold: a data directory whose family the
// KF configuration file does not know (yet, or any more) is noted by the
// listing of installed packages, and by a deletion that names it.
const char kNotAFamily[] = "3025 KFCONF CKfConf::GetSgMemberFromLongName 3";
const std::vector<std::string> kDeletionNotes = {kNotAFamily, "3025 IMPEXPKF removeOneWdp 2"};

// What the forked call reports back: its status and error entries, in memory
// shared with the test (a pipe or a file would count as calls).
struct Answer {
    int status;
    char errors[2048];
};

// One operation of the sweep.
struct SweepRow {
    std::string name;
    std::function<int()> call;
    // The folders it may change (relative to the tree).
    std::vector<std::string> place;
    // Error entries a success may hold.
    std::vector<std::string> tolerated = {};
    // Common files (relative paths) a deletion takes lines out of, package by
    // package with whole-file rewrites: after a failure each holds the lines
    // of the clean run and at most those it held before.
    std::vector<std::string> common_files = {};
    // An export: its directory and its log, which each export that is whole
    // extends by one entry and a failed one leaves as it was.
    std::string export_dir = "";
    std::string export_log = "";
    // Two runs at once: the second run's call, when it takes other arguments
    // (another package list) than the first's.
    std::function<int()> second_call = {};
};

Lines FileLines(const std::string& path) {
    Lines lines;
    const std::string text = fs::exists(path) ? ReadFile(path) : "";
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(pos, end - pos - (end > pos && text[end - 1] == '\r' ? 1 : 0)));
        pos = end + 1;
    }
    if (!lines.empty() && lines[0].starts_with(";File changed by ")) lines.erase(lines.begin());
    return lines;
}

// True when every line of part appears in whole, in order.
bool Within(const Lines& part, const Lines& whole) {
    size_t at = 0;
    for (const std::string& line : part) {
        while (at < whole.size() && whole[at] != line)
            ++at;
        if (at++ >= whole.size()) return false;
    }
    return true;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = platform::AsciiLower(c);
    return text;
}

// The tree without what a stage left beside a directory (a stage's or an old
// version's name carries its mark) and without the entry skip.
faultsweep::Tree WithoutLeftovers(faultsweep::Tree tree, const std::string& skip) {
    std::erase_if(tree, [&](const auto& entry) {
        return entry.first == skip || entry.first.find(platform::kTreeStageMark) != std::string::npos ||
               entry.first.find(platform::kTreeRetiredMark) != std::string::npos;
    });
    return tree;
}

// The tree below dir, relative to it.
faultsweep::Tree TreeOf(const std::string& dir) {
    return fs::exists(dir) ? faultsweep::Snapshot(dir) : faultsweep::Tree{};
}

class PackageSweepTest : public wdptest::WdpCycleTest {
  protected:
    PackageSweepTest() : clock_(&test_clock_) {
        // The runtime's ECU path and ini directory inside the tree.
        fs::create_directories(root_ / "ecu");
        for (const auto& e : fs::directory_iterator(car_.ecu()))
            fs::rename(e.path(), root_ / ("ecu/" + e.path().filename().string()));
        fs::create_directories(root_ / "morvane");
        WriteFile(root_ / "morvane/api32.ini",
                  "[Configuration]\nEcuPath=" + (root_ / "ecu") + "\nStateDir=" + car_.root() + "/state\n");
        setenv("MORVANE_INI_PATH", (root_ / "morvane").c_str(), 1);
        WriteFile(root_ / "data/develop/X.0PA", "data set x");
        WriteFile(root_ / "data/A/A.HIS", "his A");
        fs::create_directories(root_ / "kmmdat/exp");
        WriteFile(root_ / "kmmdat/exp/K.DAT", "kmm");
        WriteFile(root_ / "bin/app.ini", "[App]\r\n");
        answer_ = static_cast<Answer*>(
            mmap(nullptr, sizeof(Answer), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    }
    ~PackageSweepTest() override { munmap(answer_, sizeof(Answer)); }

    void SetUp() override {
        WdpCycleTest::SetUp();
        Start(1);
        // The earlier backup (index 0) and the earlier development export.
        ASSERT_EQ(Backup(), 0) << testing::PrintToString(dstest::ErrorLines());
        ASSERT_EQ(DevelopExport(), 0) << testing::PrintToString(dstest::ErrorLines());
    }

    int Backup() const {
        return coapiKfExportWdpData((root_ / "export").c_str(), "exp", "sub", kAB, 1, "log text", nullptr);
    }
    int DevelopExport() const {
        return coapiKfExportDevelopData((root_ / "export").c_str(), "dev", kAB, 1, "first", 1, "second",
                                        nullptr);
    }
    std::string Export(const std::string& sub) const { return root_ / ("export/" + sub); }

    // The backup export going into index directory n, and the development export.
    SweepRow BackupRow(int n) const {
        const std::string index = "export/exp/sub/" + std::to_string(n);
        return {"backup export into index " + std::to_string(n), [this] { return Backup(); }, {"export/exp"}, {},
                {}, index, index + "/Backupexport.log"};
    }
    SweepRow DevelopExportRow() const {
        return {"development export over the earlier one", [this] { return DevelopExport(); }, {"export"}, {}, {},
                "export/dev", "export/dev/configexport.log"};
    }

    // The error entries of the call just made, each ended by "; ", into
    // *errors: true when the row tolerates every one.
    static bool OnlyTolerated(const SweepRow& row, std::string* errors) {
        bool tolerated = true;
        for (const std::string& line : dstest::ErrorLines()) {
            *errors += line + "; ";
            tolerated = tolerated && std::count(row.tolerated.begin(), row.tolerated.end(), line) > 0;
        }
        return tolerated;
    }

    // A new session on the tree as it is, then the call in a forked child
    // (armed with the injector's items): success is status 0 and no error
    // entry but tolerated ones; the outcome's status is the status alone.
    faultsweep::Outcome RunCall(const std::vector<std::string>& env, const SweepRow& row) {
        coapiKfEnd();
        coapiMorvaneApiEnd();
        if (int r = coapiKfInitMultiProcess(1, 1, 1))
            return {false, "the new session fails: " + std::to_string(r) +
                               testing::PrintToString(dstest::ErrorLines())};
        CEMResetErrorList(0);
        std::memset(answer_, 0, sizeof(Answer));
        answer_->status = -1;
        const int code = faultsweep::RunForked(env, [&] {
            answer_->status = row.call();
            std::string errors;
            const bool tolerated = OnlyTolerated(row, &errors);
            std::snprintf(answer_->errors, sizeof answer_->errors, "%s", errors.c_str());
            return answer_->status == 0 && tolerated ? 0 : 1;
        });
        if (code < 0) return {false, "killed"};
        faultsweep::Outcome out{code == 0, "status " + std::to_string(answer_->status) + " " + answer_->errors};
        // The caller sees the status alone: error entries beside a 0 report nothing.
        out.status = answer_->status == 0;
        return out;
    }

    // The number of whole entries of an export log; a log that does not end
    // with a whole entry counts -1.
    int LogEntries(const std::string& rel) const {
        const std::string path = root_ / rel;
        if (!fs::exists(path)) return 0;
        const std::string text = ReadFile(path);
        if (!text.empty() && !text.ends_with(std::string(kWdpLongLine) + "\r\n")) return -1;
        const Lines lines = FileLines(path);
        return int(std::count(lines.begin(), lines.end(), kWdpLongLine));
    }

    // The files of the row's export but its log.
    faultsweep::Tree ExportContent(const SweepRow& row) const {
        return WithoutLeftovers(TreeOf(root_ / row.export_dir), row.export_log.substr(row.export_dir.size() + 1));
    }

    // Checks one run of row beyond the harness's three checks; the first run
    // is the clean one. What is wrong goes to findings_; the outcome of a
    // successful export that left only an old version beside it under a
    // stage name (it could not be removed) is taken as a reported one, so
    // that the harness checks that the next run clears it.
    void Check(const SweepRow& row, const std::string& what, faultsweep::Outcome* out) {
        const faultsweep::Tree tree = faultsweep::Snapshot(root_.path());
        if (runs_++ == 0) {
            clean_ = tree;
            for (const std::string& file : row.common_files)
                clean_lines_.push_back(FileLines(root_ / file));
            if (!row.export_dir.empty()) clean_export_ = ExportContent(row);
            return;
        }
        for (size_t i = 0; i < row.common_files.size(); ++i) {
            const Lines now = FileLines(root_ / row.common_files[i]);
            if (!Within(clean_lines_[i], now) || !Within(now, before_lines_[i]))
                findings_.push_back(what + ": " + row.common_files[i] + " lost a line that stays or got one");
        }
        if (!row.export_dir.empty()) {
            const int entries = LogEntries(row.export_log);
            const bool reported = !out->StatusSaysSuccess() && out->text != "killed";
            const std::string log = row.name + " at " + what + ": " + row.export_log;
            if (entries < 0) findings_.push_back(log + " ends with an entry cut short");
            if (reported && entries != before_entries_) findings_.push_back(log + " logs a failed export");
            if (entries > before_entries_ &&
                (entries != before_entries_ + 1 || ExportContent(row) != clean_export_))
                findings_.push_back(log + " logs an export that is not whole");
            const faultsweep::Tree kept = WithoutLeftovers(tree, row.export_log);
            if (out->success && kept.size() + 1 < tree.size() && kept == WithoutLeftovers(clean_, row.export_log))
                *out = {false, "whole, an old version left beside it"};
        }
    }

    // Sweeps the row over the tree. The converted tables are rebuilt from
    // the common files by every refresh and session start: after a failure
    // they may hold any step. An export's log grows by each export, also one
    // run again after a fault the export absorbed: it is checked by Check.
    void Sweep(const SweepRow& row) {
        setenv("TREL_SWEEP_SAMPLE", "3", 0);
        before_lines_.clear();
        for (const std::string& file : row.common_files)
            before_lines_.push_back(FileLines(root_ / file));
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [this, row](const std::vector<std::string>& env) {
            before_entries_ = row.export_log.empty() ? 0 : LogEntries(row.export_log);
            faultsweep::Outcome out = RunCall(env, row);
            Check(row, env.empty() ? "the run again" : env[3] + " " + env[4], &out);
            return out;
        };
        op.place = row.place;
        op.stepwise = {"data/konv.tmp"};
        for (const std::string& file : row.common_files)
            op.stepwise.push_back(Lower(file));
        if (!row.export_log.empty()) op.volatile_paths = {Lower(row.export_log)};
        // atb.tmp: the table converter's scratch file, which each conversion
        // writes anew before reading it and removes after; a removal that fails
        // leaves it beside complete tables (no table reads it), and the next
        // refresh or session start deletes it with them.
        op.volatile_paths.push_back("data/konv.tmp/atb.tmp");
        op.names_without_case = true;
        // A read, listing, open or lookup that fails is swept as well.
        op.reads = true;
        const faultsweep::Report report = faultsweep::Run(op, root_.path());
        EXPECT_GT(report.points, 0u) << row.name;
        EXPECT_TRUE(report.faults.empty()) << report.Text();
        EXPECT_TRUE(findings_.empty()) << testing::PrintToString(findings_);
    }

    // Two runs of the row's call at once on the one installation
    // (faultsweep::RunPair), each in a forked child that starts its own
    // session and writes its answer to a file of its own outside the tree;
    // the outcome's status is the call's status alone. Processes that work
    // on one installation at once cooperate by process id: the second run is
    // process 2, with its own work and conversion folders. With a hold
    // (kind and a part of the path, a fault the sweep found, kept as a test)
    // the first run is held at the first such call of a clean run alone.
    void PairSweep(const SweepRow& row, const std::pair<std::string, std::string>& hold = {}) {
        setenv("TREL_SWEEP_PAIRS", "3", 0);
        testutil::TempDir answers;
        std::atomic<int> runs{0};
        faultsweep::Operation op;
        op.name = row.name;
        op.run = [&](const std::vector<std::string>& env) {
            const std::string answer = answers / std::to_string(++runs);
            const int code = faultsweep::RunForked(env, [&] {
                coapiKfEnd();
                coapiMorvaneApiEnd();
                int status = coapiKfInitMultiProcess(1, faultsweep::IsSecondRun(env) ? 2 : 1, 1);
                CEMResetErrorList(0);
                if (status == 0) status = faultsweep::IsSecondRun(env) && row.second_call ? row.second_call() : row.call();
                std::string errors;
                const bool tolerated = OnlyTolerated(row, &errors);
                WriteFile(answer, "status " + std::to_string(status) + " " + errors);
                return status == 0 && tolerated ? 0 : 1;
            });
            faultsweep::Outcome out{code == 0, fs::exists(answer) ? ReadFile(answer) : "killed"};
            out.status = out.text.starts_with("status 0");
            return out;
        };
        op.place = row.place;
        op.second_differs = bool(row.second_call);
        op.stepwise = {"data/konv.tmp"};
        if (!row.export_log.empty()) op.volatile_paths = {Lower(row.export_log)};
        op.volatile_paths.push_back("data/konv.tmp/atb.tmp");
        // Process 2's own folders and the lock of its expansion file, which a
        // run of process 1 never has.
        op.volatile_paths.insert(op.volatile_paths.end(), {"data/konv.tmp02", "work02", "bin/kfsglay02.dat.lock"});
        op.names_without_case = true;
        op.reads = true;
        std::string point;
        if (!hold.first.empty()) {
            point = TracedPoint(op, hold.first, hold.second);
            ASSERT_FALSE(point.empty()) << "no " << hold.first << " call on " << hold.second;
            setenv("TREL_SWEEP_POINT", (point + ":HOLD").c_str(), 1);
        }
        const faultsweep::Report report = faultsweep::RunPair(op, root_.path());
        if (!point.empty()) unsetenv("TREL_SWEEP_POINT");
        EXPECT_GT(report.points, 0u) << row.name;
        EXPECT_TRUE(report.faults.empty()) << report.Text();
        if (!point.empty()) {
            EXPECT_EQ(report.runs, 1u) << point;
        }
    }

    // The point ("<kind>:<n>") of the first call of kind whose path holds part
    // in a clean run of op alone, or "" when none does; the tree is put back.
    std::string TracedPoint(const faultsweep::Operation& op, const std::string& kind, const std::string& part) {
        testutil::TempDir scratch;
        faultsweep::CopyTree(root_.path(), scratch / "orig");
        faultsweep::Injector injector(scratch / "counters");
        std::vector<std::string> env = injector.Env();
        env.push_back("TREL_FAULT_TRACE=" + (scratch / "trace"));
        std::string point;
        if (op.run(env).success)
            point = PointInTrace(scratch / "trace", kind, part, 1);
        faultsweep::Restore(scratch / "orig", root_.path());
        return point;
    }

    // The point ("<kind>:<n>") of the occurrence-th call of kind in a trace
    // whose path holds part (readfault::TracedPoints); "" when there is none.
    static std::string PointInTrace(const std::string& trace, const std::string& kind, const std::string& part,
                                    int occurrence) {
        const std::vector<std::string> points = readfault::TracedPoints(ReadFile(trace), kind, part);
        return size_t(occurrence) <= points.size() ? points[size_t(occurrence) - 1] : "";
    }

    // One point of a row run alone (a fault the sweep found, kept as a test):
    // the row's call with the occurrence-th call of kind whose path holds
    // ending (or, with a closing '$', ends in it) failed or killed, then run
    // again without the fault. The tree is put
    // back first and after.
    struct PointRun {
        std::string point;            // "<kind>:<n>", empty when no call met the path
        faultsweep::Outcome faulted;  // the call with the fault
        int faulted_status = 0;       // the status the call with the fault returned
        faultsweep::Outcome again;    // the call run again
        bool again_clean = false;     // the run again ends as a clean run does
        faultsweep::Tree before, after_fault, clean;  // before, after the call with the fault, after a clean call
        // The entries below prefix before and after the call with the fault.
        std::pair<faultsweep::Tree, faultsweep::Tree> Below(const std::string& prefix) const {
            auto below = [&](const faultsweep::Tree& tree) {
                faultsweep::Tree part;
                for (const auto& [rel, what] : tree)
                    if (rel.starts_with(prefix + "/")) part[rel] = what;
                return part;
            };
            return {below(before), below(after_fault)};
        }
    };
    PointRun RunPoint(const SweepRow& row, const std::string& kind, const std::string& ending,
                      const std::string& action, int occurrence = 1) {
        testutil::TempDir scratch;
        faultsweep::CopyTree(root_.path(), scratch / "orig");
        faultsweep::Injector injector(scratch / "counters");
        std::vector<std::string> env = injector.Env();
        env.push_back("TREL_FAULT_TRACE=" + (scratch / "trace"));
        PointRun result;
        result.before = faultsweep::Snapshot(root_.path());
        if (!RunCall(env, row).success) return result;
        const faultsweep::Tree clean = faultsweep::Snapshot(root_.path());
        result.clean = clean;
        result.point = PointInTrace(scratch / "trace", kind, ending, occurrence);
        faultsweep::Restore(scratch / "orig", root_.path());
        if (result.point.empty()) return result;
        injector.Reset();
        result.faulted = RunCall(injector.Env(result.point, action), row);
        result.faulted_status = answer_->status;
        result.after_fault = faultsweep::Snapshot(root_.path());
        result.again = RunCall({}, row);
        result.again_clean = faultsweep::Snapshot(root_.path()) == clean;
        faultsweep::Restore(scratch / "orig", root_.path());
        return result;
    }

    // The installation's folders an import or deletion changes.
    const std::vector<std::string> kInstallation = {"data", "sgdat", "ecu"};
    const std::vector<std::string> kCommonFiles = {"data/gdaten/KFCONF0B.DA2", "data/gdaten/HWNR.DA2"};

    platform::TestClock test_clock_{1700000000};
    platform::ScopedClock clock_;
    Answer* answer_ = nullptr;
    int runs_ = 0;
    faultsweep::Tree clean_, clean_export_;
    std::vector<Lines> before_lines_, clean_lines_;
    int before_entries_ = 0;
    std::vector<std::string> findings_;
};

// An import medium with package A again (its data file with a new entry, a
// history file, a newer script and a new data set) and, for selection 1, a
// new package C. Selection 2 imports A alone: a package data file imported in
// selection 2 a second time is merged and gets a header line, which the
// first import, a plain copy, does not give it.
class ImportSweepTest : public PackageSweepTest {
  protected:
    void SetUp() override {
        PackageSweepTest::SetUp();
        LayPackage(root_ / "import/A", "A", {"0001 line of A", "0002 new line of A"}, kMeA, kHwA);
        WriteFile(root_ / "import/A/A.IPO", "ipo A 2");
        WriteFile(root_ / "import/A/A.0PA", "data set of A");
        for (const char* newer : {"import/A/A.IPO", "import/A/A.0PA", "import/A/A.HIS"})
            SetFileTime(root_ / newer, kNew);
    }
};

TEST_F(ImportSweepTest, ImportReplacingFaultSweep) {
    LayPackage(root_ / "import/C", "C", {"0001 line of C"}, kMeC, kHwC);
    Sweep({"import A again and C new, selection 1",
           [this] { return coapiKfImportWdp((root_ / "import").c_str(), 1, nullptr, nullptr); }, kInstallation,
           {kNotAFamily}});
}

// Two imports, deletions and exports of the same packages at once on the
// one installation: each answers as a run alone would or is refused, and the
// installation ends as two runs in a row leave it.
TEST_F(ImportSweepTest, ImportTwoAtOnceFaultSweep) {
    LayPackage(root_ / "import/C", "C", {"0001 line of C"}, kMeC, kHwC);
    PairSweep({"import A again and C new, selection 1",
               [this] { return coapiKfImportWdp((root_ / "import").c_str(), 1, nullptr, nullptr); },
               kInstallation, {kNotAFamily}});
}

TEST_F(PackageSweepTest, DeleteOneTwoAtOnceFaultSweep) {
    PairSweep({"delete A", [] { return coapiKfDeleteWdp(kA); }, kInstallation, kDeletionNotes, kCommonFiles});
}

// The first deletion held while it writes a common file anew: the second
// waits until the first has ended, then finds A gone. (Without the
// installation's lock the second removed the first's file in progress as a
// killed run's leftover and deleted A beside it; the first failed.)
TEST_F(PackageSweepTest, TwoDeletionsAtOnceRunOneAfterTheOther) {
    PairSweep({"delete A", [] { return coapiKfDeleteWdp(kA); }, kInstallation, kDeletionNotes, kCommonFiles},
              {"write", ".HWNR.DA2.~atomic~"});
}

// The first backup held as it locks its new stage: the second's recovery of
// killed writers' stages finds that stage not yet locked and removes it. The
// first makes another stage and both answer 0. (Before, the first failed:
// 3052, ExportStage::Begin.)
TEST_F(PackageSweepTest, TwoBackupsAtOnceEachFinishTheirStage) {
    WriteFile(root_ / "ecu/A.PRG", "job IDENT\r");
    PairSweep(BackupRow(1), {"openr", ".~stage~"});
}

// Two exports of different packages into one export folder at once, the
// first held as it puts its stage in place: the second waits for the first,
// and the folder keeps both packages and both log entries. (Before, the later
// commit put back the folder as the earlier one had found it: both answered 0
// and the development export lost B, the backup A and an entry of its log.)
TEST_F(PackageSweepTest, TwoExportsIntoOneFolderAtOnceKeepBoth) {
    const std::string root = root_ / "export";
    struct Case {
        std::string name;
        std::function<int(const char* const*)> run;
        std::string folder, log;  // relative to the tree
    };
    const std::vector<Case> cases = {
        {"development export",
         [&](const char* const* p) {
             return coapiKfExportDevelopData(root.c_str(), "D", p, 0, "", 0, "second", nullptr);
         },
         "export/D", "export/D/configexport.log"},
        {"backup",
         [&](const char* const* p) {
             return coapiKfExportWdpData(root.c_str(), "exp", "new", p, 0, "log text", nullptr);
         },
         "export/exp/new/0", "export/exp/new/0/Backupexport.log"},
    };
    for (const Case& c : cases) {
        auto first = [&] { return c.run(kA) == 0 ? 0 : 1; };
        auto second = [&] { return c.run(kB) == 0 ? 0 : 1; };
        testutil::TempDir scratch;
        const faultsweep::HeldPair pair = readfault::RaceAtCallOf(scratch.path(), root_.path(), "rename",
                                                                  platform::kTreeStageMark, true, first, second);
        ASSERT_TRUE(pair.reached && pair.met) << c.name;
        EXPECT_EQ(pair.first, 0) << c.name;
        EXPECT_EQ(pair.second, 0) << c.name;
        for (const char* package : {"A", "B"})
            EXPECT_TRUE(fs::is_directory(root_ / (c.folder + "/DATEN/" + package))) << c.name << " " << package;
        EXPECT_EQ(LogEntries(c.log), 2) << c.name;
    }
}

// A lock another run holds and never lets go (here the test's own): each
// operation waits for it until the bound has passed on the clock in use (the
// test clock: no time passes in truth), then refuses with 1024 under its name
// and changes nothing.
TEST_F(PackageSweepTest, ALockHeldPastTheBoundRefusesWith1024) {
    const std::string data = root_ / "data", backup = root_ / "export/exp", develop = root_ / "export/dev";
    struct Case {
        std::string name;
        std::string held;  // the folder whose lock another run holds
        std::function<int()> run;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"import", data, [&] { return coapiKfImportWdp((root_ / "import").c_str(), 1, nullptr, nullptr); },
         "1024 COAPIKF coapiKfImportWdp 0"},
        {"deletion", data, [] { return coapiKfDeleteWdp(kA); }, "1024 COAPIKF coapiKfDeleteWdp 0"},
        {"refresh", data, [] { return coapiKfRefreshGdaten(); }, "1024 COAPIKF coapiKfRefreshGdaten 0"},
        {"backup", backup, [this] { return Backup(); }, "1024 COAPIKF coapiKfExportWdpData 1"},
        {"development export", develop, [this] { return DevelopExport(); },
         "1024 COAPIKF coapiKfExportDevelopData 1"},
        {"start in data mode 1", data, [] { return coapiKfEnd() == 0 ? coapiKfInit(1) : -1; },
         "1024 COAPIKF coapiKfInit 0"},
    };
    const faultsweep::Tree before = faultsweep::Snapshot(root_.path());
    for (const Case& c : cases) {
        platform::FileLock other;
        ASSERT_EQ(platform::FileLockTryFolder(c.held, &other), platform::FileLockResult::kHeld) << c.name;
        CEMResetErrorList(0);
        const int64_t start = test_clock_.NowMicros();
        EXPECT_EQ(c.run(), 1024) << c.name;
        EXPECT_GE(test_clock_.NowMicros() - start, kWdpLockWaitMicros) << c.name;
        const std::vector<std::string> errors = dstest::ErrorLines();
        EXPECT_EQ(errors.empty() ? "" : errors.back(), c.error) << c.name;
        platform::FileLockRelease(&other);
        EXPECT_EQ(faultsweep::Snapshot(root_.path()), before) << c.name;
    }
}

TEST_F(PackageSweepTest, BackupTwoAtOnceFaultSweep) {
    WriteFile(root_ / "ecu/A.PRG", "job IDENT\r");
    PairSweep(BackupRow(1));
}

TEST_F(PackageSweepTest, DevelopExportTwoAtOnceFaultSweep) {
    fs::remove(root_ / "data/develop/X.0PA");
    WriteFile(root_ / "data/develop/Y.0PA", "data set y");
    PairSweep(DevelopExportRow());
}

// Exports of two package lists into one folder at once, the first held at
// each call in turn: each answers as a run alone or waits for the other, and
// the folder ends with both packages as the two exports in a row, in either
// order, leave it.
TEST_F(PackageSweepTest, ExportsOfTwoPackageListsTwoAtOnceFaultSweep) {
    const std::string root = root_ / "export";
    auto backup = [root](const char* const* packages) {
        return [root, packages] { return coapiKfExportWdpData(root.c_str(), "exp", "two", packages, 0, "log", nullptr); };
    };
    auto develop = [root](const char* const* packages) {
        return [root, packages] {
            return coapiKfExportDevelopData(root.c_str(), "two", packages, 0, "", 0, "second", nullptr);
        };
    };
    PairSweep({"backups of A and of B into one index", backup(kA), {"export/exp"}, {}, {}, "export/exp/two/0",
               "export/exp/two/0/Backupexport.log", backup(kB)});
    PairSweep({"development exports of A and of B into one folder", develop(kA), {"export"}, {}, {}, "export/two",
               "export/two/configexport.log", develop(kB)});
}

TEST_F(ImportSweepTest, ImportNewerOnlyFaultSweep) {
    Sweep({"import A again, selection 2",
           [this] { return coapiKfImportWdp((root_ / "import").c_str(), 2, nullptr, nullptr); }, kInstallation,
           {kNotAFamily}});
}

TEST_F(PackageSweepTest, DeleteOneFaultSweep) {
    Sweep({"delete A", [] { return coapiKfDeleteWdp(kA); }, kInstallation, kDeletionNotes,
           kCommonFiles});
}

TEST_F(PackageSweepTest, DeleteAllFaultSweep) {
    Sweep({"delete all", [] { return coapiKfDeleteWdp(nullptr); }, kInstallation,
           kDeletionNotes, kCommonFiles});
}

// A file of a package that cannot be removed (the disk refuses it): the
// deletion reports it and keeps the family in the KF configuration file, so
// that the run again finishes it.
TEST_F(PackageSweepTest, ADeletionThatCannotRemoveAFileReportsItAndIsFinishedWhenRunAgain) {
    const SweepRow one = {"delete A", [] { return coapiKfDeleteWdp(kA); }, {}, kDeletionNotes};
    const SweepRow all = {"delete all", [] { return coapiKfDeleteWdp(nullptr); }, {}, kDeletionNotes};
    const struct {
        const SweepRow& row;
        const char* file;
        const char* action = "EIO";
    } cases[] = {
        {one, "/data/A/A.DAT"},
        {one, "/sgdat/A.IPO"},
        {all, "/ecu/B.PRG"},
        {one, "/data/A"},
        // Deleting all lists the installed packages by their data files: the
        // one of a package whose emptied directory stays is put back, and an
        // emptied directory of a family that a killed deletion left goes.
        {all, "/data/B"},
        {all, "/data/B", "KILL"},
    };
    for (const auto& c : cases) {
        const bool dir = std::string(c.file).starts_with("/data/") && std::string(c.file).size() == 7;
        const PointRun run = RunPoint(c.row, dir ? "rmdir" : "unlink", c.file, c.action);
        const std::string what = c.row.name + " " + c.file + " " + c.action;
        ASSERT_FALSE(run.point.empty()) << what;
        EXPECT_FALSE(run.faulted.success) << what << ": " << run.faulted.text;
        EXPECT_TRUE(run.again.success) << what << ": " << run.again.text;
        EXPECT_TRUE(run.again_clean) << what;
    }
}

// A backup over the earlier one into the same index directory (a new package
// file; nothing the index holds differs), and one that opens the next index
// directory (a changed ECU description).
TEST_F(PackageSweepTest, BackupIntoTheNewestIndexFaultSweep) {
    WriteFile(root_ / "data/A/A.0PA", "new");
    Sweep(BackupRow(0));
}

TEST_F(PackageSweepTest, BackupIntoANewIndexFaultSweep) {
    WriteFile(root_ / "ecu/A.PRG", "job IDENT\r");
    Sweep(BackupRow(1));
}

// An export set's common file that cannot be cut down to its package (the
// disk refuses the rewrite) fails the export, which keeps the earlier one and
// logs nothing, instead of passing whole with every package's lines.
TEST_F(PackageSweepTest, AnExportWhoseCommonFileCannotBeCutDownFails) {
    WriteFile(root_ / "data/A/A.0PA", "new");
    for (const char* action : {"EIO", "KILL"}) {
        const PointRun run = RunPoint(BackupRow(0), "rename", "/DATEN/A/HWNR.DA2", action, 2);
        ASSERT_FALSE(run.point.empty());
        EXPECT_FALSE(run.faulted.success) << action << ": " << run.faulted.text;
        const auto [before, after] = run.Below("export/exp/sub/0");
        EXPECT_EQ(after, before) << action;
        EXPECT_TRUE(run.again.success) << action << ": " << run.again.text;
        EXPECT_TRUE(run.again_clean) << action;
    }
}

// The backup brought back with its tool-release data after A was deleted and
// the program directory's ini file changed.
TEST_F(PackageSweepTest, BackupReImportFaultSweep) {
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    WriteFile(root_ / "bin/app.ini", "changed");
    Sweep({"backup re-import, selection 5",
           [this] { return coapiKfReImportWdpData(Export("exp/sub/0").c_str(), 5, nullptr, nullptr); },
           {"data", "sgdat", "ecu", "bin", "cfgdat", "morvane"},
           {kNotAFamily}});
}

// A re-import killed while it writes a file leaves its temporary file beside
// it; the run again removes it.
TEST_F(PackageSweepTest, AReImportRunAgainRemovesWhatAKilledCopyLeft) {
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    WriteFile(root_ / "bin/app.ini", "changed");
    const SweepRow row = {"backup re-import",
                          [this] { return coapiKfReImportWdpData(Export("exp/sub/0").c_str(), 5, nullptr, nullptr); },
                          {}, {kNotAFamily}};
    const PointRun run = RunPoint(row, "write", "/bin/.app.ini.~atomic~", "KILL");
    ASSERT_FALSE(run.point.empty());
    EXPECT_FALSE(run.faulted.success);
    EXPECT_TRUE(run.again.success) << run.again.text;
    EXPECT_TRUE(run.again_clean);
}

// A development export over the earlier one: a data set gone, another new.
TEST_F(PackageSweepTest, DevelopExportFaultSweep) {
    fs::remove(root_ / "data/develop/X.0PA");
    WriteFile(root_ / "data/develop/Y.0PA", "data set y");
    Sweep(DevelopExportRow());
}

// A file of the earlier export that its directory cannot lose (the disk
// refuses it) fails the export, instead of passing it whole with a data set
// the installation no longer has.
TEST_F(PackageSweepTest, AnExportThatCannotEmptyItsDirectoryFails) {
    fs::remove(root_ / "data/develop/X.0PA");
    const PointRun run = RunPoint(DevelopExportRow(), "unlink", "/DATEN/ENTWICKLUNG/DEVELOP/X.0PA", "EIO");
    ASSERT_FALSE(run.point.empty());
    EXPECT_FALSE(run.faulted.success) << run.faulted.text;
    const auto [before, after] = run.Below("export/dev");
    EXPECT_EQ(after, before);
    EXPECT_TRUE(run.again.success) << run.again.text;
    EXPECT_TRUE(run.again_clean);
}

// The development export brought back, its packages in mode 1, after A was
// deleted and the development data set removed.
TEST_F(PackageSweepTest, DevelopReImportFaultSweep) {
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    fs::remove(root_ / "data/develop/X.0PA");
    Sweep({"development re-import, selection 9",
           [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 9, nullptr, nullptr); },
           kInstallation, {kNotAFamily}});
}

// The tool-release data of the development export brought back over a
// changed ini file of the program directory.
TEST_F(PackageSweepTest, ToolReleaseReImportFaultSweep) {
    WriteFile(root_ / "bin/app.ini", "changed");
    Sweep({"tool-release re-import, selection 4",
           [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 4, nullptr, nullptr); },
           {"bin", "cfgdat", "morvane", "data/konv.tmp"}});
}

// A read, a listing, an open or a lookup that fails at a step of a package
// operation where it decides what the operation does (which packages are
// installed, which family a package is, which files belong to it, which
// index directory a backup goes into, what a stage holds): the operation
// reports it with a non-zero status before it changes anything, and the run
// again ends as a clean run does. One test per operation, each a table of
// the calls that fail (EIO).
class ReadFaultTest : public PackageSweepTest {
  protected:
    struct Point {
        const char* kind;
        const char* path;  // '$': the call's path ends in it
        int occurrence = 1;
    };
    void Check(const SweepRow& row, std::initializer_list<Point> points) {
        auto settled = [](faultsweep::Tree tree) {
            std::erase_if(tree, [](const auto& e) { return e.first.starts_with("data/konv.tmp"); });
            return tree;
        };
        for (const Point& p : points) {
            const std::string what = row.name + ", " + p.kind + " " + p.path;
            const PointRun run = RunPoint(row, p.kind, p.path, "EIO", p.occurrence);
            ASSERT_FALSE(run.point.empty()) << what;
            EXPECT_NE(run.faulted_status, 0) << what << ": " << run.faulted.text;
            EXPECT_EQ(settled(run.after_fault), settled(run.before)) << what;
            EXPECT_TRUE(run.again.success) << what << ": " << run.again.text;
            EXPECT_TRUE(run.again_clean) << what;
        }
    }
};

TEST_F(ReadFaultTest, DeletingOnePackage) {
    // The family lookup, the package directory, the permission lookup.
    Check({"delete A", [] { return coapiKfDeleteWdp(kA); }, {}, kDeletionNotes},
          {{"read", "/data/konv.tmp/KFCONF0B.DA2$"},
           {"openr", "/data/konv.tmp/KFCONF0B.DA2$"},
           {"list", "/data/A$"},
           {"read", "/data/gdaten/KFCONF0B.DA2$"}});
}

TEST_F(ReadFaultTest, DeletingAllPackages) {
    // The installed packages: the data directory, a package, its data file.
    Check({"delete all", [] { return coapiKfDeleteWdp(nullptr); }, {}, kDeletionNotes},
          {{"list", "/data$"}, {"stat", "/data/B$"}, {"read", "/data/B/B.DAT$"}});
}

TEST_F(ReadFaultTest, BackupExport) {
    // The export set's files and family, the index directories (after the
    // stage recovery's own listing), the comparison with the newest index,
    // the stage of the index directory.
    WriteFile(root_ / "data/A/A.0PA", "new");
    Check(BackupRow(0), {{"stat", "/data/B/B.DAT$"},
                         {"read", "/data/konv.tmp/KFCONF0B.DA2$"},
                         {"openr", "/export/exp/sub$"},
                         {"read", "/export/exp/sub/0/DATEN/A/A.DAT$"},
                         {"list", "/export/exp/sub/0/DATEN$"}});
}

TEST_F(ReadFaultTest, DevelopmentExport) {
    // Each category's folder, the family lookup, the stage.
    Check(DevelopExportRow(), {{"openr", "/data/develop/$"},
                               {"openr", "/data/gdaten/$"},
                               {"openr", "/ecu/$"},
                               {"read", "/data/konv.tmp/KFCONF0B.DA2$"},
                               {"list", "/export/dev/DATEN$"}});
}

TEST_F(ReadFaultTest, BackupReImport) {
    // The installed packages, the packages of the backup, a file of one in
    // the mode that compares times.
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    Check({"backup re-import, selection 6",
           [this] { return coapiKfReImportWdpData(Export("exp/sub/0").c_str(), 6, nullptr, nullptr); }, {},
           {kNotAFamily}},
          {{"list", "/data$"},
           {"list", "/export/exp/sub/0/DATEN$"},
           {"stat", "/export/exp/sub/0/DATEN/B/B.PRG$"}});
}

TEST_F(ReadFaultTest, DevelopmentReImport) {
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    Check({"development re-import, selection 9",
           [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 9, nullptr, nullptr); }, {},
           {kNotAFamily}},
          {{"list", "/export/dev/DATEN$"}, {"openr", "/export/dev/DATEN/ENTWICKLUNG/DEVELOP/$"}});
}

}  // namespace

namespace {

// A folder the case-blind lookup cannot read (opening it fails) may hold the
// file under another case of its name: a re-import that copies into it never
// writes a second file differing only by case; it fails, and the run again
// ends as a clean run does. Each of the first opens of the folder fails in turn.
TEST_F(ReadFaultTest, ACopyIntoAFolderThatCannotBeReadWritesNoTwin) {
    ASSERT_EQ(coapiKfDeleteWdp(kA), 0) << testing::PrintToString(dstest::ErrorLines());
    fs::rename(root_ / "ecu/B.PRG", root_ / "ecu/b.prg");
    const SweepRow tool = {"tool-release re-import, selection 4",
                           [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 4, nullptr, nullptr); },
                           {}};
    const SweepRow develop = {"development re-import, selection 8",
                              [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 8, nullptr, nullptr); },
                              {}};
    const struct {
        const SweepRow& row;
        const char* folder;
        const char* twin;  // the name in upper case beside its lower-case file
    } cases[] = {
        {tool, "/cfgdat", "cfgdat/COAPI.INI"},
        {develop, "/ecu", "ecu/B.PRG"},
    };
    for (const auto& c : cases) {
        int failed = 0;
        for (int occurrence = 1; occurrence <= 3; ++occurrence) {
            const std::string what = c.row.name + ", open " + c.folder + " " + std::to_string(occurrence);
            const PointRun run = RunPoint(c.row, "openr", c.folder, "EIO", occurrence);
            if (run.point.empty()) break;
            failed += run.faulted_status != 0;
            EXPECT_EQ(run.after_fault.count(c.twin), 0u) << what;
            EXPECT_TRUE(run.again.success) << what << ": " << run.again.text;
            EXPECT_TRUE(run.again_clean) << what;
            EXPECT_EQ(run.clean.count(c.twin), 0u) << what;
        }
        EXPECT_GT(failed, 0) << c.row.name;
    }
}

// An empty ECU path in the runtime's configuration names no folder (it would
// be the working directory): each operation that needs it fails, 2001 its
// first error, before it changes anything.
TEST_F(PackageSweepTest, AnEmptyEcuPathIsRefused) {
    const std::string ini = ReadFile(root_ / "morvane/api32.ini");
    WriteFile(root_ / "morvane/api32.ini", "[Configuration]\nEcuPath=\nStateDir=" + car_.root() + "/state\n");
    const SweepRow rows[] = {
        DevelopExportRow(),
        BackupRow(0),
        {"delete A", [] { return coapiKfDeleteWdp(kA); }, {}},
        {"development re-import, selection 9",
         [this] { return coapiKfReImportDevelopData(Export("dev").c_str(), 9, nullptr, nullptr); }, {}},
    };
    for (const SweepRow& row : rows) {
        const faultsweep::Tree before = faultsweep::Snapshot(root_.path() + "/export");
        const faultsweep::Tree data = faultsweep::Snapshot(root_.path() + "/data/gdaten");
        RunCall({}, row);
        EXPECT_NE(answer_->status, 0) << row.name;
        EXPECT_TRUE(std::string(answer_->errors).starts_with("2001 ")) << row.name << ": " << answer_->errors;
        EXPECT_EQ(faultsweep::Snapshot(root_.path() + "/export"), before) << row.name;
        EXPECT_EQ(faultsweep::Snapshot(root_.path() + "/data/gdaten"), data) << row.name;
    }
    WriteFile(root_ / "morvane/api32.ini", ini);
}

}  // namespace

namespace {

// A lookup of the export log that fails is no missing log: the export fails
// instead of writing the log anew with its own entry alone, the earlier
// entries stay, and the run again ends as a clean run does. Each of the first
// lookups of the log fails in turn.
TEST_F(PackageSweepTest, AnExportLogThatCannotBeLookedUpKeepsItsEntries) {
    WriteFile(root_ / "data/A/A.0PA", "new");
    const SweepRow row = BackupRow(0);
    const int entries = LogEntries(row.export_log);
    ASSERT_GT(entries, 0);
    int failed = 0;
    for (int occurrence = 1; occurrence <= 3; ++occurrence) {
        const std::string what = "stat of the log " + std::to_string(occurrence);
        const PointRun run = RunPoint(row, "stat", "/Backupexport.log$", "EIO", occurrence);
        if (run.point.empty()) break;
        if (run.faulted_status == 0) {  // the fault absorbed (the path resolver's first look)
            EXPECT_EQ(run.after_fault, run.clean) << what;
            continue;
        }
        ++failed;
        const auto log = run.after_fault.find(row.export_log);
        ASSERT_NE(log, run.after_fault.end()) << what;
        EXPECT_TRUE(log->second == run.before.at(row.export_log) ||
                    log->second == run.clean.at(row.export_log))
            << what << ": " << log->second;
        EXPECT_TRUE(run.again.success) << what << ": " << run.again.text;
        EXPECT_TRUE(run.again_clean) << what;
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
