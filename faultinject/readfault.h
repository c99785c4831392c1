// Test helper: a call run once for each call of the read side it makes, that
// call failing, and the points of an injector's trace that name one path. For
// the readers of files and folders, whose rule is that a failed read or
// lookup is an error: never a missing file, another directory's copy, the end
// of the data or a size of 0. The test program links libfaultinject
// (TEST_DEPS faultinject, trel_fault_sweep_tests).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "faultinject/faultsweep.h"

namespace readfault {

// Runs call in a forked child once clean and then once for each read-side
// call it makes of the kinds (read, list, openr, stat unless said), that call
// failing with EIO; lay_out puts the files back before each run. After each
// run check sees the point ("stat:3", "the clean run") and the child's answer
// (call checks its own result where it can); counter names the injector's
// counter file. Each faulted run must really fail its call: a point the run
// no longer reaches (it took another way) fails the test, never passes it
// unseen.
inline void EachReadFailed(const std::string& counter, const std::function<void()>& lay_out,
                           const std::function<int()>& call,
                           const std::function<void(const std::string&, int)>& check,
                           std::initializer_list<int> kinds = {kFaultRead, kFaultList, kFaultOpenRead,
                                                               kFaultStat}) {
    faultsweep::Injector injector(counter);
    lay_out();
    check("the clean run", faultsweep::RunForked(injector.Env(), call));
    const FaultShared counts = injector.Read();
    for (int kind : kinds) {
        for (uint64_t n = 1; n <= counts.count[kind]; ++n) {
            const std::string at = std::string(faultsweep::KindName(kind)) + ":" + std::to_string(n);
            lay_out();
            injector.Reset();
            check(at, faultsweep::RunForked(injector.Env(at, "EIO"), call));
            EXPECT_GT(injector.Read().fired, 0u) << at << ": the run did not reach the call";
        }
    }
}

// The check of a call whose child answers 0 whenever it saw what it should.
inline void Answers0(const std::string& at, int code) {
    EXPECT_EQ(code, 0) << at;
}

// The points ("<kind>:<n>") of the calls of kind in the text of an injector's
// trace (TREL_FAULT_TRACE) whose path holds part, or with a closing '$' ends
// in it, in the order of the run: the point a test fails to reach one read.
inline std::vector<std::string> TracedPoints(const std::string& trace, const std::string& kind,
                                             const std::string& part) {
    const bool at_end = part.ends_with("$");
    const std::string path = at_end ? part.substr(0, part.size() - 1) : part;
    std::vector<std::string> points;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" " + kind + "#");
        const bool meets = at_end ? line.ends_with(path) : line.find(path) != std::string::npos;
        if (at == std::string::npos || !meets) continue;
        const size_t from = at + kind.size() + 2;
        points.push_back(kind + ":" + line.substr(from, line.find(' ', from) - from));
    }
    return points;
}

// The answers of call, run in a forked child once clean and then once for
// each call of the kinds ("read", "stat", ...) that the clean run made on a
// path ending in path_end, that call failing with action (EIO unless given):
// each beside its point
// ("the clean run" first), kind by kind in the order given. The child's answer
// is call's result in 0..255; scratch keeps the injector's counters and trace.
// Each faulted run must really fail its call (else the test fails).
inline std::vector<std::pair<std::string, int>> AnswersWithEachCallOf(const std::string& scratch,
                                                                      const std::string& path_end,
                                                                      std::initializer_list<const char*> kinds,
                                                                      const std::function<int()>& call,
                                                                      const std::string& action = "EIO") {
    faultsweep::Injector injector(scratch + "/counters");
    std::vector<std::string> counting = injector.Env();
    counting.push_back("TREL_FAULT_TRACE=" + scratch + "/trace");
    std::vector<std::pair<std::string, int>> answers{{"the clean run", faultsweep::RunForked(counting, call)}};
    std::ostringstream text;
    text << std::ifstream(scratch + "/trace").rdbuf();
    const std::string trace = text.str();
    for (const char* kind : kinds) {
        for (const std::string& point : TracedPoints(trace, kind, path_end + "$")) {
            injector.Reset();
            answers.emplace_back(point, faultsweep::RunForked(injector.Env(point, action), call));
            EXPECT_GT(injector.Read().fired, 0u) << point << ": the run did not reach the call";
        }
    }
    return answers;
}

// Two calls that race at one call of the first: a run of first alone, in a
// forked child counted with a trace (the tree at root kept in scratch and put
// back after it), names its calls of kind whose path holds part
// (TracedPoints); then first is held at the first of them (or the last) while
// second runs (faultsweep::RunHeldBeside). Nothing races when the run alone
// fails or makes no such call: reached is then false.
inline faultsweep::HeldPair RaceAtCallOf(const std::string& scratch, const std::string& root,
                                         const std::string& kind, const std::string& part, bool last,
                                         const std::function<int()>& first, const std::function<int()>& second) {
    faultsweep::CopyTree(root, scratch + "/orig");
    faultsweep::Injector injector(scratch + "/counters");
    std::vector<std::string> counting = injector.Env();
    counting.push_back("TREL_FAULT_TRACE=" + scratch + "/trace");
    const int alone = faultsweep::RunForked(counting, first);
    std::ostringstream text;
    text << std::ifstream(scratch + "/trace").rdbuf();
    faultsweep::Restore(scratch + "/orig", root);
    const std::vector<std::string> points = TracedPoints(text.str(), kind, part);
    if (alone != 0 || points.empty()) return {};
    return faultsweep::RunHeldBeside(scratch + "/pair", last ? points.back() : points.front(), first, second);
}

}  // namespace readfault
