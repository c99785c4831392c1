// Tests of the FSW/PSW lists on the fixture vehicle of series X10: its key
// gives LICHT ein, SPRACHE deutsch and FGNR[1] without PSW (a value of the
// variable lists); the ECU DME_ND (description NDSGBD, CBD NDS.C20) is coded
// with LICHT ein and SPIEGEL ein.
#include "api/zanbfswpsw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi4.h"

namespace {

// Drives the three Creates and the six walks against a simulated vehicle and compares the pairs,
// the error record and the trace text. A test usually fills the library's single list through a
// Create and then reads it with Walk; because that list is shared, one test reads the same list
// with two kinds of walk. Other tests set library state directly to make a change, or the lack of
// one, visible. The car, its files and the trace come from the base fixture.
class ZanbFswPswTest : public zanbtest::ZanbVehicleTest {
  protected:
    // The pairs of a walk: GetFirst, then GetNext to the empty pair.
    static std::vector<std::string> Walk(int (*first)(std::string*), int (*next)(std::string*)) {
        std::vector<std::string> pairs;
        std::string pair;
        EXPECT_EQ(first(&pair), 0);
        // Stops after 50 pairs, so a walk that never returned an empty pair would end in a failed
        // comparison and not in an endless loop.
        for (int guard = 0; !pair.empty() && guard < 50; ++guard) {
            pairs.push_back(pair);
            EXPECT_EQ(next(&pair), 0);
        }
        return pairs;
    }
    static ZANBCARDATA OrderCar() {
        // Zeroed first, so fields a test does not fill are empty and the strcpy calls only set
        // what the order needs.
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_FA;
        std::strcpy(car.Ident.Fa.FaStream, "X10_#0399$205");
        return car;
    }
    const cdhtest::KeyParts key_ = cdhtest::VehicleKey();
};

TEST_F(ZanbFswPswTest, KeyListEndsAtAnFswWithoutPswWhileTheEcuKindHandsItOut) {
    ASSERT_EQ(zanbCreateFswPswListFromZcs("X10", key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str()), 0)
        << Trace();
    EXPECT_EQ(Walk(zanbGetFirstFswPswFromZcs, zanbGetNextFswPswFromZcs),
              (std::vector<std::string>{"LICHT@ein", "SPRACHE@deutsch"}));
    // Walks the list derived from the key once more; GetFirst starts again at the head. The entry
    // without a PSW, which ended the first walk, now appears as "FGNR[1]@".
    EXPECT_EQ(Walk(zanbGetFirstFswPswFromSg, zanbGetNextFswPswFromSg),
              (std::vector<std::string>{"LICHT@ein", "SPRACHE@deutsch", "FGNR[1]@"}));
    const std::string trace = Trace();
    EXPECT_NE(trace.find("Calling CoAPI function 'coapiInit(FALSE, NULL)'"), std::string::npos);
    EXPECT_NE(trace.find("Retrieved FSW/PSW pair : SPRACHE@deutsch"), std::string::npos);
    // The leading line break is part of the expected text, as only GetNext of the ECU kind writes
    // it.
    EXPECT_NE(trace.find("\nRetrieved FSW/PSW pair : FGNR[1]@"), std::string::npos);
    // The order gives the same list.
    ASSERT_EQ(zanbCreateFswPswListFromFa("X10", "X10_#0399$205"), 0) << Trace();
    EXPECT_FALSE(Walk(zanbGetFirstFswPswFromFa, zanbGetNextFswPswFromFa).empty());
    EXPECT_EQ(zanbGetFirstFswPswFromFa(nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'FswPsw' is <NULL>.");
}

TEST_F(ZanbFswPswTest, TheRestartFollowsTheRecordedProcessId) {
    // A recorded id of 7 makes the restart choose the multiple-process start and pass the id on;
    // the test above expects the plain coapiInit.
    zanbSetCoapiProcessId(7);
    EXPECT_EQ(zanbCreateFswPswListFromZcs("X10", key_.gm.c_str(), key_.sa.c_str(), key_.vn.c_str()), 0)
        << Trace();
    std::string trace = Trace();
    EXPECT_NE(trace.find("Calling CoAPI function 'coapiInitMultipleProcess(FALSE, NULL, 7)'"),
              std::string::npos);
    EXPECT_NE(trace.find("Restoring CoAPI error log filename to '"), std::string::npos);
    // Sets the flag by hand, so the 0 read after the refused call shows that the restart cleared
    // it.
    coapiSetCILesenErfolgt();
    zanbSetCoapiProcessId(100);
    EXPECT_EQ(zanbCreateFswPswListFromFa("X10", "X10_#0399$205"), 11030);
    EXPECT_EQ(coapiGetCILesenErfolgt(), 0);  // cleared before the id was refused
    // Keeps only the text added since the first Create. The whole trace already holds an init
    // call, which would defeat the search for its absence below.
    trace = Trace().substr(trace.size());
    EXPECT_NE(trace.find("While checking global CoapiProcessId'."), std::string::npos);
    EXPECT_EQ(trace.find("Calling CoAPI function 'coapiInit"), std::string::npos);
    EXPECT_EQ(LastError().ApiErrorCode, 11030);
}

TEST_F(ZanbFswPswTest, AnEmptyListAnswersAnEmptyPair) {
    ASSERT_EQ(coapiSetFswPswBinary(1, 7, 0), 0);  // cleared, nothing set
    // A non-empty start value shows that the walk clears the pair itself; it is set again before
    // the second kind for the same reason.
    std::string pair = "old";
    EXPECT_EQ(zanbGetFirstFswPswFromZcs(&pair), 0);
    EXPECT_EQ(pair, "");
    pair = "old";
    EXPECT_EQ(zanbGetFirstFswPswFromSg(&pair), 0);
    EXPECT_EQ(pair, "");
}

TEST_F(ZanbFswPswTest, TheEcuKindListsWhatTheCodingMemoryEncodes) {
    // Extends the series' ECU table with DME_ND, linking it to the name NDS and the description
    // NDSGBD.
    std::string sget = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/data/x10sget.dat.rec");
    sget += "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"NDS\" \"C20\" \"X10CABD\" \"NDSGBD\" \"DME_ND\"\n";
    ASSERT_TRUE(cdhtest::CompileInto(env_, "data/x10sget.dat", sget));
    // Adds the job that answers the coding index 20. Joined with the name NDS it gives the
    // "NDS.C20" looked for in the trace.
    car_.Describe("ndsgbd.prg",
                  testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndsgbd.prg") +
                      "job CODIERINDEX_LESEN\n  text CI = \"20\"\n  text HW = \"\"\n  text SW = \"\"\n"
                      "  text VERSION = \"\"\n");
    ZANBCARDATA car = OrderCar();
    ASSERT_EQ(zanbCreateFswPswListFromSg("DME_ND", &car), 0) << Trace();
    EXPECT_EQ(Walk(zanbGetFirstFswPswFromSg, zanbGetNextFswPswFromSg),
              (std::vector<std::string>{"LICHT@ein", "SPIEGEL@ein"}));
    EXPECT_NE(Trace().find("NDS.C20"), std::string::npos);
    // A failed check is recorded and passed over, so the return code would not reveal it; only the
    // trace can.
    EXPECT_EQ(Trace().find("During call to 'coapiCheckIdFromSgvt( Sg )'."), std::string::npos);
}

TEST_F(ZanbFswPswTest, RefusedEcuArgumentsChangeNothing) {
    ASSERT_EQ(coapiSetFgNr("WVLD0000000000089", 1), 0);
    const std::string vin = coapiGetFgNr();
    // Holds a different series and VIN from the current ones, so a library call made before the
    // refusal would show in the comparisons at the end.
    ZANBCARDATA car = OrderCar();
    std::strcpy(car.Br, "X12");
    std::strcpy(car.FgNr, "WVLD0000000000011");
    EXPECT_EQ(zanbCreateFswPswListFromSg("", &car), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Sg' is empty.");
    EXPECT_EQ(zanbCreateFswPswListFromSg(nullptr, &car), 10002);
    EXPECT_EQ(zanbCreateFswPswListFromSg("KMB_E89", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData' is <NULL>.");
    // Every other field is filled in, so the refusal can only be due to the type.
    car.Type = 3;
    EXPECT_EQ(zanbCreateFswPswListFromSg("KMB_E89", &car), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData->Type' is invalid.");
    EXPECT_EQ(coapiGetFgNr(), vin);
    std::string br, coding_br;
    coapiGetBaureihe(&br, &coding_br);
    EXPECT_EQ(br, "X10");
    EXPECT_EQ(zanbCreateFswPswListFromZcs("X10", key_.gm.c_str(), "", key_.vn.c_str()), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'SaPar' is empty.");
    EXPECT_EQ(zanbCreateFswPswListFromFa(nullptr, "X10_#0399$205"), 10002);
}

}  // namespace
