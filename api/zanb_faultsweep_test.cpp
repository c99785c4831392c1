// Fault sweeps of the API calls that write units: zanbSetCarData (the ZCS into
// the cluster, the vehicle order into the light module) and the coding of an
// ECU (zanbCodeSgWithDefaults, zanbCodeSg with a list), on the fixture series
// X10 over the simulated vehicle. Each call runs in a forked child of the test
// with the fault injector armed; the tree swept is the simulated vehicle's
// (unit memories in its state files) with the coding report beside them.
// Three tables: every file call of a run (changing or reading) failed, cut
// short or killed in turn
// (faultsweep::Run), every ECU job of a run made to fail by the runtime's
// own `error`, `noanswer` and `fails 1`, and two calls at once on the one
// vehicle, the first held at each file call in turn (faultsweep::RunPair).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanbcode_test_util.h"
#include "faultinject/faultsweep.h"
#include "faultinject/jobsweep.h"

namespace {

// The call log, the coding report, the coding library's scan log and the
// script error file (an aid, kept when a script does not load) are written
// as the call goes. They stay volatile even where two clean runs leave them
// alike (no steady_volatile): a report line whose file cannot be opened is
// lost while the call goes on, and the scan of the ECUs forgives an ECU whose
// coding index cannot be read, for whatever cause, and names it in the scan
// log; so a fault the call rightly absorbs changes them.
const std::vector<std::string> kVolatile = {"calls.log", "report.trc", "bin/scanid.log", "bin/vire.err"};

// The runtime makes a unit's lock file at its first job: made beforehand for
// every description, so that a run that stops early differs from a clean one
// only in what it changed.
void MakeLockFiles(const std::string& ecu_dir, const std::string& state_dir) {
    std::filesystem::create_directories(state_dir);
    for (const auto& e : std::filesystem::directory_iterator(ecu_dir))
        if (e.path().extension() == ".prg") testutil::WriteFile(state_dir + "/" + e.path().stem().string() + ".lock", "");
}

// The call in a forked child; success when it returns 0.
faultsweep::Operation Op(const std::string& name, std::function<int32_t()> call) {
    faultsweep::Operation op;
    op.name = name;
    op.run = [call](const std::vector<std::string>& env) {
        const int code = faultsweep::RunForked(env, [&] { return call() == 0 ? 0 : 1; });
        return faultsweep::Outcome{code == 0, "exit " + std::to_string(code)};
    };
    op.volatile_paths = kVolatile;
    op.stepwise = {"state"};  // a unit keeps what a failing write had put into it
    op.reads = true;          // reads, listings and lookups fail too
    op.actions.push_back("SHORT");
    return op;
}

// The simulated vehicle's descriptions, call log and unit memories.
faultsweep::JobSweep VehicleJobs() {
    faultsweep::JobSweep jobs;
    jobs.ecu_dir = "ecu";
    jobs.call_log = "calls.log";
    jobs.unit_state = {"state"};
    return jobs;
}

// The fixture vehicle with its coding report beside the vehicle's state.
// A sample of three points per sweep in the suite (TREL_SWEEP_SAMPLE,
// TREL_SWEEP_FULL and scripts/fault-sweep choose more).
template <class Fixture>
class Swept : public Fixture {
  protected:
    void SetUp() override {
        setenv("TREL_SWEEP_SAMPLE", "3", 0);
        Fixture::SetUp();
        if (this->HasFatalFailure()) return;
        MakeLockFiles(this->car_.ecu(), this->car_.root() + "/state");
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "TRUE");
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReportFilename",
                                   (this->car_.root() + "/report.trc").c_str());
    }
    void TearDown() override {
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "FALSE");
        Fixture::TearDown();
    }
};

class ZanbIdentFaultSweep : public Swept<zanbtest::ZanbVehicleTest> {
  protected:
    // The fixture vehicle's key and order, written into the cluster and the
    // light module.
    ZANBCARDATA Car(int type) const {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = type;
        std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
        std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
        std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
        if (type == ZANB_CARDATA_FA) std::strcpy(car.Ident.Fa.FaStream, "X10_#0399$205");
        return car;
    }
    faultsweep::Operation SetZcs() {
        return Op("zanbSetCarData ZCS", [car = Car(ZANB_CARDATA_ZCS)] { return zanbSetCarData(&car, "KMB_E89"); });
    }
    faultsweep::Operation SetOrder() {
        return Op("zanbSetCarData order", [car = Car(ZANB_CARDATA_FA)] { return zanbSetCarData(&car, "LM_E89"); });
    }
};

class ZanbCodingFaultSweep : public Swept<zanbtest::ZanbCodingTest> {
  protected:
    faultsweep::Operation CodeByZcs() {
        return Op("zanbCodeSgWithDefaults by ZCS", [car = ZcsCar()] { return zanbCodeSgWithDefaults("LM_NW", &car); });
    }
    faultsweep::Operation CodeByOrder() {
        return Op("zanbCodeSgWithDefaults by order",
                  [car = OrderCar()] { return zanbCodeSgWithDefaults("DME_NW", &car); });
    }
};

void ExpectNoFault(const faultsweep::Report& report) {
    EXPECT_TRUE(report.faults.empty()) << report.Text();
}

// Each file call failed (ENOSPC, EIO, EACCES), cut short or the process killed
// there; each ECU job failing (error, no answer, failing once). The failure is
// reported, nothing the vehicle held before is lost, and the call again ends
// as a clean call.
TEST_F(ZanbIdentFaultSweep, SetZcsEveryFileCall) {
    ExpectNoFault(faultsweep::Run(SetZcs(), car_.root()));
}
TEST_F(ZanbIdentFaultSweep, SetZcsEveryEcuJob) {
    ExpectNoFault(faultsweep::RunJobs(SetZcs(), car_.root(), VehicleJobs()));
}
TEST_F(ZanbIdentFaultSweep, SetOrderEveryFileCall) {
    ExpectNoFault(faultsweep::Run(SetOrder(), car_.root()));
}
TEST_F(ZanbIdentFaultSweep, SetOrderEveryEcuJob) {
    ExpectNoFault(faultsweep::RunJobs(SetOrder(), car_.root(), VehicleJobs()));
}
TEST_F(ZanbCodingFaultSweep, CodeByZcsEveryFileCall) {
    ExpectNoFault(faultsweep::Run(CodeByZcs(), car_.root()));
}
TEST_F(ZanbCodingFaultSweep, CodeByZcsEveryEcuJob) {
    ExpectNoFault(faultsweep::RunJobs(CodeByZcs(), car_.root(), VehicleJobs()));
}
TEST_F(ZanbCodingFaultSweep, CodeByOrderEveryFileCall) {
    ExpectNoFault(faultsweep::Run(CodeByOrder(), car_.root()));
}
TEST_F(ZanbCodingFaultSweep, CodeByOrderEveryEcuJob) {
    ExpectNoFault(faultsweep::RunJobs(CodeByOrder(), car_.root(), VehicleJobs()));
}

// Two calls at once on the one vehicle, the first held at a file call of its
// run while the second runs: each answers as a call alone would, and the
// vehicle ends as two calls in a row leave it.
TEST_F(ZanbIdentFaultSweep, SetZcsTwoAtOnce) {
    ExpectNoFault(faultsweep::RunPair(SetZcs(), car_.root()));
}
TEST_F(ZanbIdentFaultSweep, SetOrderTwoAtOnce) {
    ExpectNoFault(faultsweep::RunPair(SetOrder(), car_.root()));
}
TEST_F(ZanbCodingFaultSweep, CodeByZcsTwoAtOnce) {
    ExpectNoFault(faultsweep::RunPair(CodeByZcs(), car_.root()));
}
TEST_F(ZanbCodingFaultSweep, CodeByOrderTwoAtOnce) {
    ExpectNoFault(faultsweep::RunPair(CodeByOrder(), car_.root()));
}

}  // namespace
