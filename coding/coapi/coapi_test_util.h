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
#include "runtime/simtest.h"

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

// --- The fixture series over a simulated vehicle ---------------------------------

// The fixture series installed in a tree, X10 made current, with the script
// host started (cfgdat/ulte.ini, scripts in sgdat/, WORKING_DIR "..\\work") over
// a simulated vehicle with the series' ECUs (coding/cdh/testdata/series/ecu).
// The coding scripts of the SGET entries KMB_E89 and LM_E89 (KMBCABD, LMCABD)
// are the series' common body x10cabd.inc.
// The test runs in the vehicle's bin folder, where the script error file and
// the scan log go.
class VehicleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(cdhtest::InstallSeries(env_, car_));
        for (const char* script : {"kmbcabd", "lmcabd"})
            testutil::WriteFile(env_ / ("sgdat/" + std::string(script) + ".ips"),
                                "#include \"x10cabd.inc\"\n");
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        ASSERT_EQ(coapiSetBaureihe("X10"), 0);
        CEMResetErrorList(0);
    }
    void TearDown() override { coapiEnd(); }

    // Replaces the series' ECU family file.
    void Family(const std::string& text) { testutil::WriteFile(env_ / "data/x10sgfam.dat", text); }
    // Replaces the SGET file with five ECUs fitted under ASW 100, each with the
    // coding script X10CABD: KMB_E89, KM_E89 and LM_E89 answer, EWS_E89 and
    // DME_E89 (ECU description STUMM) do not. sgbd_of_kmb replaces KMBSGBD.
    bool FiveEcuSget(const std::string& sgbd_of_kmb = "KMBSGBD") {
        std::string text = cdhtest::kSgetHead;
        const char* const ecus[5][3] = {{"KMB_E89", "C05", ""},
                                        {"KM_E89", "C02", "KMSGBD"},
                                        {"LM_E89", "C10", "LMSGBD"},
                                        {"EWS_E89", "C01", "STUMM"},
                                        {"DME_E89", "C01", "STUMM"}};
        for (const auto& e : ecus) {
            const std::string sgbd = *e[2] ? e[2] : sgbd_of_kmb;
            text += "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"" + std::string(e[0], 3) + "\" \"" + e[1] +
                    "\" \"X10CABD\" \"" + sgbd + "\" \"" + e[0] + "\"\n";
        }
        return cdhtest::CompileInto(env_, "data/x10sget.dat", text);
    }

    testutil::CodingEnv env_;
    testutil::SimVehicle car_;
};

}  // namespace coapitest
