// Test helper of progrun's modules, in-process: a ToolEnv tree (simulated
// vehicle, write and read directories) whose directories the file table uses,
// a test clock, and a VM program loaded from a text.
//
//     testutil::VmBench bench;
//     ASSERT_EQ(bench.Load("V X 00\nV X 06\n"), 0);
//     EXPECT_EQ(bench.Run(), VM_STEP_ENDED);
#pragma once

#include <stdlib.h>

#include <string>

#include "coding/base/codsgkomm.h"
#include "coding/base/direkt.h"
#include "platform/clock.h"
#include "tools/progrun/vmload.h"
#include "tools/progrun/vmmachine.h"
#include "tools/tooltest/tool_test_env.h"

namespace testutil {

class VmBench {
  public:
    VmBench() : scoped_(&clock_) {
        setenv("COD_WRITE_PATH", env_.write_dir().c_str(), 1);
        setenv("COD_READ_PATH", (env_.write_dir() + ";" + env_.read_dir()).c_str(), 1);
        setenv("MORVANE_INI_PATH", env_.root().c_str(), 1);
        rdi_dateien_init();
        vm_reset();
    }
    ~VmBench() { rdi_end(); }

    ToolEnv& env() { return env_; }
    platform::TestClock& clock() { return clock_; }

    // Writes the text as work/<name> and loads it into a reset machine: vmprog_load's result.
    int Load(const std::string& text, const std::string& name = "test.vm") {
        env_.WriteTreeFile("work/" + name, text);
        vm_reset();
        return vmprog_load(name.c_str());
    }

    // Steps until the program ends or fails; the last step's result.
    int Run() {
        int result;
        while ((result = vm_execute_step()) == VM_STEP_CONTINUE) {
        }
        return result;
    }

    // Opens the simulated vehicle's runtime for telegrams.
    void OpenRuntime() { dii_init(); }

  private:
    ToolEnv env_;
    platform::TestClock clock_;
    platform::ScopedClock scoped_;
};

}  // namespace testutil
