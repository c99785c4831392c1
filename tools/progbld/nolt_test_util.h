// Test helper: progbld's fixture series E36 (testdata/series, see its README)
// compiled into the read directory of a tool test tree, and the fixture
// vehicle's ZCS parts with their check characters.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "coding/base/reccomp_test_util.h"
#include "tools/progbld/csa_test_util.h"
#include "tools/progbld/progbld.h"
#include "tools/tooltest/tool_test_env.h"

namespace nolttest {

inline const std::string kGm = csatest::Part("C1", "5A300001");
inline const std::string kSa = csatest::Part("C2", "3500000000000000");
inline const std::string kVn = csatest::Part("C3", "0000000000");
inline const std::string kVin = "WBAAL31060PK12345";
inline const std::string kAm = "FFFFFFFFFFG";

// Compiles every testdata/series/<name>.rec into the tree's data/<name>, except
// the names in skip. False when one did not compile.
inline bool InstallSeries(const testutil::ToolEnv& env, const std::string& skip = "") {
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::directory_iterator(fs::path(TREL_TESTDATA) / "series")) {
        if (e.path().extension() != ".rec") continue;
        const std::string name = e.path().stem().string();
        if (!skip.empty() && skip.find(name) != std::string::npos) continue;
        if (rectest::RunReccomp(e.path().string(), env.read_dir() + name) != 0) return false;
    }
    return true;
}

class NoltTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(InstallSeries(env_)); }
    testutil::ToolRun Run(const std::vector<std::string>& args) {
        return env_.Run(TREL_PROGBLD, args, "progbld.exe");
    }
    std::string Erg() const { return env_.ReadTreeFile("work/progbld.erg"); }
    std::string ErrorLog() const { return env_.ReadTreeFile("trace/error-progbld.log"); }
    testutil::ToolEnv env_;
};

}  // namespace nolttest
