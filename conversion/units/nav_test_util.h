// Test helper of the navigation steps: the fixture series X10 whose SGET list
// names the navigation unit "GT" with the description GTSGBD, the unit's jobs,
// and the raw-telegram unit at the interface's wake-up address 0 that answers
// the navigation unit (3B, 7F, ED) and the EML ECU (22) with answer queues and
// keeps the language bytes written in its memory at 0 to 2.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/codsgkomm.h"
#include "coding/coapi/coapi.h"
#include "conversion/core/conv_test_util.h"
#include "conversion/units/navgt.h"
#include "runtime/simtest.h"

namespace navtest {

// The navigation unit's description: identification index, display type read
// back, and the lines of the write job (its result or its failures).
inline std::string Gt(int index, const std::string& anzeige = "C0000004",
                      const std::string& schreiben = "  text JOB_STATUS = OKAY\n",
                      const std::string& lesen_fehler = "") {
    return "variant GTSGBD\n"
           "job IDENT\n  text JOB_STATUS = OKAY\n  int ID_COD_INDEX = " +
           std::to_string(index) +
           "\n"
           "job READ_CONFIGURATION_DATA\n" +
           lesen_fehler + "  text JOB_STATUS = OKAY\n  text KONFIG_SWDISPLAYTYPE = " + anzeige +
           "\n  text KONFIG_CUSTOMER = Valdra\n  text KONFIG_NAVIGATIONS_MODE = SNAV\n"
           "job WRITE_CONFIGURATION_DATA\n" +
           schreiben +
           "job SW_DEMAND_FLAG_SETZEN\n  text JOB_STATUS = OKAY\n"
           "job REMOVE_NO_SAVE_NVR\n  text JOB_STATUS = OKAY\n"
           "job SPEICHER_SCHREIBEN\n  text JOB_STATUS = OKAY\n";
}

// The raw-telegram unit; `regeln` go before the standard rules (busy answers,
// faults), so they answer first.
inline std::string Telegramme(const std::string& regeln = "") {
    return "variant NAVTEL\naddress 0x00\n" + regeln +
           "telegram 7F 04 00 = 7F len A0 xor\n"
           "telegram ED 04 00 = ED len A0 xor\n"
           "telegram 3B 04 06 = 3B len A0 00 00 mem(0,3) xor\n"
           "telegram 3B 0A 07 01 FF ?? ?? ?? 00 write(0,t5..t7) = 3B len A0 xor\n"
           "memory 0x0000 00 00 00\n";
}

// The X10 vehicle with the navigation unit in its SGET list (for the ZCS's
// ASW 100 and for the order's ASW 700), the runtime
// started as the action library leaves it when a step runs.
class NavTest : public convtest::CodingConvTest {
  protected:
    void SetUp() override {
        navZustandZuruecksetzen();
        ASSERT_TRUE(cdhtest::InstallSeries(env_, tool_.car()));
        testutil::WriteFile(env_ / "cfgdat/edierror.ger", "[MORVANEFEHLER]\n");
        CEMSetLogging(0);
        ASSERT_EQ(coapiInit(2, nullptr), 0);
        // The series configuration with a sixth ECU line for the navigation unit.
        std::string conf = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10_conf.bap.rec");
        const size_t anzahl = conf.find("record NUMSG 5");
        ASSERT_NE(anzahl, std::string::npos);
        conf.replace(anzahl, 14, "record NUMSG 6");
        conf += "record SGZEILE 6 \"GT\" \"GTVM\" 16 \"Navigation\"\n";
        ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10_conf.bap", conf));
        ASSERT_TRUE(
            cdhtest::CompileInto(env_, "data/x10sget.dat",
                                 std::string(cdhtest::kSgetHead) +
                                     "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"GTX\" \"C05\" \"X10CABD\" "
                                     "\"GTSGBD\" \"GT\"\n"
                                     "record SGAUSWAHL_SGBD \"S\\xBC\\x02\" \"GTF\" \"C05\" \"X10CABD\" "
                                     "\"GTSGBD\" \"GT\"\n"));
        CEMResetErrorList(0);
        convState().brCode = convtest::kX10;
        convState().isFa = 0;
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        genState().gm = key.gm;
        genState().sa = key.sa;
        genState().vn = key.vn;
        car().Describe("gtsgbd.prg", Gt(5));
        car().Describe("navtel.prg", Telegramme());
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        car().ClearCallLog();
    }
    void TearDown() override {
        dii_end();
        seriesSetTable({});
    }
    testutil::SimVehicle& car() { return tool_.car(); }
    // Seconds the test clock moved during f.
    template <typename F>
    double Sekunden(F f) {
        const int64_t vorher = platform::NowMicros();
        f();
        return double(platform::NowMicros() - vorher) / 1e6;
    }
    // The telegrams sent so far, as the call log shows their bytes.
    size_t Gesendet(const std::string& bytes) {
        return testutil::CountOf(tool_.car().CallLog(), "\"SENDE_TELEGRAMM\", <" + bytes + ">");
    }
};

}  // namespace navtest
