// Test helper for the child programs' job sweeps: a tool run against a unit
// whose SENDE_TELEGRAMM fails at one call, for each call of a clean run, and
// the tree's paths that every tool run changes (its output files, the trace
// and the simulated unit's transient state), which the sweep does not compare;
// and output files of their own for runs at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "runtime/simtest.h"
#include "tools/tooltest/tool_test_env.h"

namespace testutil {

inline const std::vector<std::string>& ToolSweepVolatilePaths() {
    static const std::vector<std::string> paths = {"stdout.txt",   "stderr.txt",        "trace/",
                                                   "ecu/tmode.prg", "state/tmode.state", "state/tmode.lock"};
    return paths;
}

// The output files of each run apart from every other's, in a folder outside
// the tree: two runs at once (faultsweep::RunPair) must not share them.
class RunOutputs {
  public:
    // stdout's file and stderr's of the next run.
    std::pair<std::string, std::string> Next() {
        const std::string n = std::to_string(++runs_);
        return {dir_ / ("out" + n + ".txt"), dir_ / ("err" + n + ".txt")};
    }

  private:
    TempDir dir_;
    std::atomic<int> runs_{0};
};

// The tool run as ToolEnv::Run has it, or with its output into files of its
// own when `outputs` is given (two runs at once).
inline ToolRun RunTool(const ToolEnv& env, RunOutputs* outputs, const std::string& program,
                       const std::vector<std::string>& args, const std::string& name,
                       const std::vector<std::string>& extra_env) {
    if (!outputs) return env.Run(program, args, name, extra_env);
    const auto [out, err] = outputs->Next();
    return env.RunInto(program, args, name, extra_env, out, err);
}

// One fault per telegram of a clean run: the n-th SENDE_TELEGRAMM of the run
// fails as a unit that does not answer.
inline std::vector<faultsweep::JobFault> TelegramFaults(SimVehicle& car, size_t telegrams) {
    std::vector<faultsweep::JobFault> faults;
    for (size_t n = 1; n <= telegrams; ++n) {
        faults.push_back({"fails:" + std::to_string(n),
                          [&car, n] {
                              car.Describe("tmode.prg", "job SENDE_TELEGRAMM\n  fails " + std::to_string(n) +
                                                            " 19 \"ECU does not answer\"\n");
                          },
                          [&car] { std::remove((car.ecu() + "/tmode.prg").c_str()); }});
    }
    return faults;
}

}  // namespace testutil
