// Test helper of the data-set part's ECU questions: the fixture series
// (coding/cdh/testdata/series, see its README) with its data-set part in a
// coding installation tree over a simulated vehicle, the data-set part started
// in data mode 2 on the converted tables of series/kf/konv.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "common/test_util.h"
#include "runtime/simtest.h"

namespace kfseries {

// Lays the series' data-set part into the tree: every series/kf/konv/<name>.rec
// compiled into data/konv/<name>, every file of series/kf/gdaten copied into
// data/gdaten. False when a file did not compile or copy.
inline bool InstallDataSetPart(const testutil::CodingEnv& env) {
    namespace fs = std::filesystem;
    const fs::path kf = fs::path(TREL_SERIES_DIR) / "kf";
    std::error_code ec;
    fs::create_directories(env / "data/konv", ec);
    fs::create_directories(env / "data/gdaten", ec);
    for (const fs::directory_entry& e : fs::directory_iterator(kf / "konv")) {
        if (rectest::RunReccomp(e.path().string(), env / ("data/konv/" + e.path().stem().string())) != 0)
            return false;
    }
    for (const fs::directory_entry& e : fs::directory_iterator(kf / "gdaten")) {
        if (!fs::copy_file(e.path(), env / ("data/gdaten/" + e.path().filename().string()),
                           fs::copy_options::overwrite_existing, ec))
            return false;
    }
    return true;
}

// The series with its data-set part in a tree set as the coding library's
// search path, the series' ECUs in a simulated vehicle, the data-set part
// started in data mode 2 (configuration KFCONF07.DA2) with an empty error list.
// The test runs in the vehicle's bin folder.
class KfSeriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, car_));
        ASSERT_TRUE(InstallDataSetPart(env_));
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=DEUTSCH\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiSetSearchPath(env_.root().c_str(), 2, 0), 0);
        ASSERT_EQ(coapiKfInit(2), 0);
        CEMResetErrorList(0);
    }
    void TearDown() override { coapiKfEnd(); }

    // Compiles a record-file description into data/konv/name.
    bool Konv(const std::string& name, const std::string& text) const {
        return cdhtest::CompileInto(env_, "data/konv/" + name, text);
    }
    // The error entries as "code module function step" lines.
    static std::vector<std::string> Errors() { return dstest::ErrorLines(); }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

}  // namespace kfseries
