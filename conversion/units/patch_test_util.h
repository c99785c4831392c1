// The test ECUs of the body-module and sliding-roof measures and a fixture that
// starts the simulated runtime with them, the measures' traces in the test tree.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "coding/base/coapieba.h"
#include "conversion/core/conv_test_util.h"

namespace patchtest {

// The body module: software number and bus index as given.
inline std::string Gm(const std::string& sw, const std::string& bus) {
    return "variant ZKE3_GM1\njob ident\n  text JOB_STATUS = OKAY\n  int ID_SW_NR = " + sw + "\n" +
           (bus.empty() ? "" : "  int ID_BUS_INDEX = " + bus + "\n") +
           "job patch_ruhestrom_gm3\n  text JOB_STATUS = OKAY\n  int PATCH_OK = 1\n";
}
// The immobiliser with the long VIN given.
inline std::string Ews(const std::string& vin) {
    return "variant C_EWS\njob c_fg_lesen\n  text JOB_STATUS = OKAY\n  text FG_NR = \"" + vin + "\"\n";
}
// The sliding-roof module of software number 3 in the old patch state of patch
// 0x35 (checksums 63 and 2B); the patch job moves it to the new state (2B -> 8D)
// and the test job answers from it.
inline const char kShd[] =
    "variant C_SHD_S\n"
    "value CHK2 = 2B\nvalue PATCHOK = 0\n"
    "job ident\n  text JOB_STATUS = OKAY\n  text ID_DIAG_INDEX = 20\n  text ID_SW_NR = 03\n"
    "job patch_info_lesen\n  text JOB_STATUS = OKAY\n"
    "  text CHECKSUMME1 = 63\n  text CHECKSUMME2 = ${CHK2}\n  text PATCH_NR = 35\n"
    "job schreiben_bcs_patch\n  text JOB_STATUS = OKAY\n  store CHK2 = 8D\n  store PATCHOK = 1\n"
    "job shd_initialisierung_nach_patch\n  text JOB_STATUS = OKAY\n"
    "job testen_shd_patch\n  text JOB_STATUS = OKAY\n  text Patch_OK = ${PATCHOK}\n";

class PatchTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        car().Describe("zke3_gm1.prg", Gm("21", "0x10"));
        car().Describe("c_ews.prg", Ews("WBA3A51000AB12345"));
        car().Describe("c_shd_s.prg", kShd);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
    }
    testutil::SimVehicle& car() { return tool_.car(); }
};

}  // namespace patchtest
