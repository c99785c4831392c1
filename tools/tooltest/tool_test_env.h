// Test helper for the child programs (progbld, progrun, immotool): an
// installation tree over a simulated vehicle in which a test runs a tool's real
// binary the way codesrv starts it, and gets its output and 16-bit exit code.
//
// The tree is the SimVehicle's temporary directory: "bin" (the working directory,
// of this process while the helper lives and of every tool run), "ecu" (the ECU
// descriptions), "work" (the write directory), "data" (a read directory) and
// "trace" (the trace directory). A run gets this process's environment with
// COD_WRITE_PATH (work/), COD_READ_PATH (work/ then data/), TRELLIB_TRACE_PATH
// (trace/) and MORVANE_INI_PATH (the vehicle's runtime configuration) set, so
// the tool's diagnostic jobs run against the vehicle.
//
//     testutil::ToolEnv env;
//     env.car().Describe("ews.prg", "address 0x44\ntelegram 44 04 00 = ...\n");
//     testutil::ToolRun run = env.Run(TREL_IMMOTOOL, {"AUSLESEN_FGNR_ZCS", "ews.sg", "0", "0"});
//     EXPECT_EQ(run.code, 0);
//
// The program path comes from CMake ($<TARGET_FILE:...>). Each test case runs in
// its own process, so the working-directory and environment changes stay local.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/launch.h"
#include "runtime/simtest.h"

namespace testutil {

struct ToolRun {
    platform::LaunchOutcome outcome = platform::LaunchOutcome::kNotStarted;
    int16_t code = 0;   // the tool's exit code, read as codesrv reads it
    std::string out;    // what it wrote to stdout
    std::string err;    // what it wrote to stderr
    std::string error;  // why it did not start or end normally
};

class ToolEnv {
  public:
    ToolEnv();

    SimVehicle& car() { return car_; }
    const std::string& root() const { return car_.root(); }
    std::string bin() const { return car_.bin(); }
    std::string write_dir() const { return root() + "/work/"; }
    std::string read_dir() const { return root() + "/data/"; }
    std::string trace_dir() const { return root() + "/trace/"; }

    // Runs the program (absolute path) with argv[0] `name` and the arguments,
    // waits for its end and returns what it gave. `extra_env` items
    // ("NAME=value") are added last and replace earlier ones of the same name.
    ToolRun Run(const std::string& program, const std::vector<std::string>& args,
                const std::string& name = "", const std::vector<std::string>& extra_env = {}) const;

    // The same with its output into the files given (two runs at once each
    // have their own; Run writes stdout.txt and stderr.txt of the tree).
    ToolRun RunInto(const std::string& program, const std::vector<std::string>& args, const std::string& name,
                    const std::vector<std::string>& extra_env, const std::string& out_file,
                    const std::string& err_file) const;

    // A file of the tree, relative to its root ("work/VMERG.DAT"): its bytes, or
    // empty when missing; writing creates or replaces it.
    std::string ReadTreeFile(const std::string& relative) const;
    void WriteTreeFile(const std::string& relative, const std::string& bytes) const;

  private:
    SimVehicle car_;
};

}  // namespace testutil
