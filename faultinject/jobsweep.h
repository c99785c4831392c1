// Test helper: the ECU-job sweep, the fault sweep's twin for the jobs a run
// sends to the simulated runtime. A clean run's call log names the jobs; each
// (description, job) is then made to fail in turn by the runtime's own words
// in the description file (docs/runtime.md):
//   error   "error 25 ..."  the job ends in state 3 every time
//   noanswer                 the ECU does not answer
//   fails   "fails 1 25 ..." the first run fails, the next one succeeds
// and the same three checks as faultsweep::Run hold against the clean run:
// (a) the failure is reported or the run ends as a clean run; (b) nothing
// that existed before is lost or left half-written (a unit a failing run had
// begun to write may hold what the run wrote: `unit_state` names those
// prefixes); (c) the run again ends as a clean run: for error and noanswer
// with the description put back, for fails with the job's one failure spent
// (its count lives in the unit's state file, which therefore is not compared
// for that action).
//
//     faultsweep::JobSweep sweep;
//     sweep.ecu_dir = "E39/ecu";           // relative to the root
//     sweep.call_log = "work/api-calls.log";
//     sweep.unit_state = {"work/vehicle"};
//     faultsweep::Report report = faultsweep::RunJobs(op, root, sweep);
//
// The points are the (job, action) pairs: a seeded sample as in faultsweep.h
// (TREL_SWEEP_SAMPLE, TREL_SWEEP_SEED), all of them with TREL_SWEEP_FULL=1.
// Each sweep prints the line faultsweep.h prints ("FAULT-SWEEP op=... points=...
// runs=... unreached=0 faults=... seed=..."), which scripts/fault-sweep adds up.
#pragma once

#include <strings.h>

#include <cctype>
#include <set>
#include <utility>

#include "faultinject/faultsweep.h"

namespace faultsweep {

struct JobSweep {
    std::string ecu_dir;                  // the descriptions: relative to the root, or absolute
    std::string call_log;                 // the runtime's call log, relative to the root
    std::vector<std::string> unit_state;  // prefixes a failing job may leave part-written
    std::vector<std::string> actions = {"error", "noanswer", "fails"};
};

namespace detail {

inline std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The (description, job) pairs of the call log's job lines, in their first order:
// "<pid> __apiJob(\"IKE\", \"ZCS_SCHREIBEN\", ..." and __apiJobData(...).
inline std::vector<std::pair<std::string, std::string>> JobsCalled(const std::string& log) {
    std::vector<std::pair<std::string, std::string>> jobs;
    std::set<std::pair<std::string, std::string>> seen;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t call = line.find("__apiJob");  // after the process id
        if (call == std::string::npos) continue;
        std::vector<std::string> quoted;
        for (size_t at = call; quoted.size() < 2;) {
            const size_t open = line.find('"', at);
            const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
            if (close == std::string::npos) break;
            quoted.push_back(line.substr(open + 1, close - open - 1));
            at = close + 1;
        }
        if (quoted.size() < 2) continue;
        std::pair<std::string, std::string> job{Lower(quoted[0]), quoted[1]};
        if (seen.insert({job.first, Lower(job.second)}).second) jobs.push_back(job);
    }
    return jobs;
}

// The description with the fault's line after "job <name>" (its case ignored);
// false when the job is not described there (a built-in job).
inline bool WithFault(const std::string& text, const std::string& job, const std::string& action,
                      std::string* out) {
    // Looked for after a line end: "\n" put first, the index found is the
    // job line's own index in text.
    const std::string head = "job " + Lower(job) + "\n";
    const size_t line_at = ("\n" + Lower(text)).find("\n" + head);
    if (line_at == std::string::npos) return false;
    const size_t at = line_at + head.size();
    const std::string line = action == "error"      ? "  error 25 \"refused by the sweep\"\n"
                             : action == "noanswer" ? "  noanswer\n"
                                                    : "  fails 1 25 \"refused once by the sweep\"\n";
    *out = text;
    out->insert(at, line);
    return true;
}

}  // namespace detail

inline Report RunJobs(const Operation& op, const std::string& root, const JobSweep& sweep) {
    namespace fs = std::filesystem;
    Report report;
    report.op = op.name + " (ECU jobs)";
    char tmpl[] = "/tmp/trel-jobsweep-XXXXXX";
    const std::string scratch = mkdtemp(tmpl);
    CopyTree(root, scratch + "/orig");
    const Tree before = Snapshot(root);
    std::error_code ec;
    fs::remove(fs::path(root) / sweep.call_log, ec);
    const Outcome first = op.run({});
    const std::string log = [&] {
        std::ifstream in(fs::path(root) / sweep.call_log, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    Restore(scratch + "/orig", root);
    const Outcome clean_run = op.run({});
    const Tree clean = Snapshot(root);
    if (!first.success || !clean_run.success)
        report.faults.push_back(op.name + ": the clean run fails: " + first.text.substr(0, 300));

    // The points: each described job with each action.
    std::vector<std::pair<std::pair<std::string, std::string>, std::string>> points;
    for (const auto& job : detail::JobsCalled(log)) {
        const fs::path file = fs::path(root) / sweep.ecu_dir / (job.first + ".prg");
        std::ifstream in(file, std::ios::binary);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        std::string patched;
        if (text.empty() || !detail::WithFault(text, job.second, "error", &patched)) continue;
        for (const std::string& a : sweep.actions)
            points.push_back({job, a});
    }
    report.points = points.size();
    report.seed = detail::EnvNumber("TREL_SWEEP_SEED", std::random_device{}());
    points = detail::Sample(std::move(points), report.seed);
    if (!report.faults.empty()) points.clear();

    Operation partly = op;  // (b): a unit a failing job stopped may hold part of the run
    partly.stepwise.insert(partly.stepwise.end(), sweep.unit_state.begin(), sweep.unit_state.end());
    Operation counted = op;  // fails: the unit's state file holds the job's failure count
    counted.volatile_paths.insert(counted.volatile_paths.end(), sweep.unit_state.begin(), sweep.unit_state.end());
    for (const auto& [job, action] : points) {
        Restore(scratch + "/orig", root);
        const fs::path file = fs::path(root) / sweep.ecu_dir / (job.first + ".prg");
        std::ifstream in(file, std::ios::binary);
        const std::string fitted(std::istreambuf_iterator<char>(in), {});
        std::string patched;
        detail::WithFault(fitted, job.second, action, &patched);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << patched;
        const Outcome faulted = op.run({});
        ++report.runs;
        const std::string name = job.first + "/" + job.second + ":" + action;
        const size_t found = report.faults.size();
        std::ofstream(file, std::ios::binary | std::ios::trunc) << (action == "fails" ? patched : fitted);
        // The description counts as fitted in the trees compared (when it lies in the tree).
        const std::string rel = fs::relative(file, root).string();
        const bool inside = !rel.starts_with("..");
        Tree after = Snapshot(root);
        if (inside) after[rel] = before.at(rel);
        detail::Check(action == "fails" ? counted : partly, name, faulted, before, clean, Contents{}, root,
                      after, &report.faults);
        if (faulted.success) {  // finished, as (a) checks: no repeat to ask for
            if (action == "fails") std::ofstream(file, std::ios::binary | std::ios::trunc) << fitted;
            continue;
        }
        const Outcome again = op.run({});
        Tree rerun = Snapshot(root);
        if (inside) rerun[rel] = before.at(rel);
        if (action == "fails") std::ofstream(file, std::ios::binary | std::ios::trunc) << fitted;
        const std::vector<std::string> d = detail::Differences(rerun, clean, action == "fails" ? counted : op);
        if (!again.success)
            report.faults.push_back(op.name + " at " + name + ": (c) the run again fails: " + again.text.substr(0, 300));
        else if (!d.empty())
            report.faults.push_back(op.name + " at " + name + ": (c) the run again ends unlike a clean run: " +
                                    detail::Join(d));
        if (report.faults.size() > found) report.faults.back() += " (repeat: TREL_SWEEP_SEED=" + std::to_string(report.seed) + ")";
    }
    Restore(scratch + "/orig", root);
    fs::remove_all(scratch, ec);
    std::printf("FAULT-SWEEP op=\"%s\" points=%llu runs=%zu unreached=0 faults=%zu seed=%llu\n",
                report.op.c_str(), (unsigned long long)report.points, report.runs, report.faults.size(),
                (unsigned long long)report.seed);
    std::fflush(stdout);
    return report;
}

}  // namespace faultsweep
