// Test helper of the coding API core's tests: an installation tree with the
// fixture series (coding/cdh/testdata/series, see its README) and the script
// host's configuration, the library started on it, and the entries of the
// error list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "common/test_util.h"

namespace coapitest {

// The tree's root is the working directory (the script error files go there);
// SetUp lays the series into the tree and runs a first coapiInit.
class SeriesTest : public ::testing::Test {
  protected:
    SeriesTest() : cwd_(env_.root()) {
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
        CEMSetLogging(1);
    }
    ~SeriesTest() override { coapiEnd(); }
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        ASSERT_EQ(coapiInit(1, nullptr), 0);
    }
    // A file of the tree ("" when it is missing).
    std::string Tree(const std::string& name) const { return testutil::ReadFile(env_ / name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(env_ / name); }

    testutil::CodingEnv env_;
    testutil::ScopedWorkingDir cwd_;
};

// The code and step of the last entry of the error list ({0, 0} when empty).
inline std::pair<int, int> LastReport() {
    int n = CEMGetErrorCount(), code = 0, step = 0;
    if (n > 0) CEMGetError(n - 1, &code, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
    return {code, step};
}

// The module, function and first text of the last entry, as "MODULE function text".
inline std::string LastEntry() {
    const int n = CEMGetErrorCount();
    if (n == 0) return "";
    const CEMError* e = CEMGetErrorEntry(n - 1);
    return e->module + " " + e->function + " " + e->text[0];
}

}  // namespace coapitest
