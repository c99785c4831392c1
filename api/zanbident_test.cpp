// Tests of the vehicle identity functions on the fixture series over a
// simulated vehicle: completing and checking a ZCS, reading ZCS and VIN from
// the ECUs, the identity a caller asks for, and the ECUs holding it.
#include "api/zanbident.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "api/zanberror.h"
#include "api/zanbinit.h"
#include "api/zanbmorvane.h"
#include "api/zanbtrace.h"
#include "coding/base/coapieba.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/coapi/coapi_test_util.h"
#include "coding/coapi/coapipar.h"
#include "platform/clock.h"

namespace {

using cdhtest::VehicleKey;

class ZanbIdentTest : public zanbtest::ZanbVehicleTest {
  protected:
    int LastCode() { return zanbLastErrorRecord()->ApiErrorCode; }
    // The number of diagnostic jobs the vehicle ran since the last call.
    size_t JobsRun() { return Calls("__apiJob("); }
    // The fixture vehicle's record of series X10 with the key's SA and VN and gm.
    static ZANBCARDATA ZcsCar(const char* gm) {
        const auto key = VehicleKey();
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_ZCS;
        std::strcpy(car.Ident.Zcs.Gm, gm);
        std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
        std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
        return car;
    }
};

TEST_F(ZanbIdentTest, SetZcsCompletesAndChecksTheGivenCheckCharacters) {
    const auto key = VehicleKey();
    std::string wrong_gm = key.gm;
    wrong_gm.back() = wrong_gm.back() == 'A' ? 'B' : 'A';
    std::string wrong_sa = key.sa;
    wrong_sa.back() = wrong_sa.back() == 'A' ? 'B' : 'A';
    struct Case {
        std::string gm, sa, vn;
        int verify, rc;
    } cases[] = {
        {cdhtest::kVehicleGm, cdhtest::kVehicleSa, cdhtest::kVehicleVn, 1,
         0},  // no check characters: not compared
        {key.gm, key.sa, key.vn, 1, 0},
        {wrong_gm, key.sa, key.vn, 1, 10030},
        {wrong_gm, key.sa, key.vn, 0, 0},  // unverified: the computed form
        {key.gm, wrong_sa, key.vn, 1, 10031},
    };
    for (const Case& c : cases) {
        char gm[ZANB_MAX_GM_LEN] = "-", sa[ZANB_MAX_SA_LEN] = "-", vn[ZANB_MAX_VN_LEN] = "-";
        EXPECT_EQ(zanbSetZcs(c.gm.c_str(), c.sa.c_str(), c.vn.c_str(), c.verify, gm, sa, vn), c.rc) << c.gm;
        if (c.rc == 0) {
            EXPECT_EQ(std::string(gm), key.gm);
            EXPECT_EQ(std::string(sa), key.sa);
            EXPECT_EQ(std::string(vn), key.vn);
        } else {
            EXPECT_STREQ(gm, "-");  // outputs untouched, also the GM that was right
        }
    }
    EXPECT_EQ(zanbSetZcs(nullptr, key.sa.c_str(), key.vn.c_str(), 1, nullptr, nullptr, nullptr), 10002);
    EXPECT_EQ(zanbSetZcs(std::string(12, '1').c_str(), key.sa.c_str(), key.vn.c_str(), 1, nullptr, nullptr,
                         nullptr),
              10002);
}

TEST_F(ZanbIdentTest, GetZcsReadsTheNamedEcuOrEws) {
    char gm[ZANB_MAX_GM_LEN], sa[ZANB_MAX_SA_LEN], vn[ZANB_MAX_VN_LEN];
    ASSERT_EQ(zanbGetZcs("X10", "KMB_E89", gm, sa, vn), 0) << Trace();
    EXPECT_EQ(std::string(gm) + sa + vn, VehicleKey().gm + VehicleKey().sa + VehicleKey().vn);
    EXPECT_NE(Trace().find("Calling CoAPI function 'coapiInit(FALSE, NULL)'"), std::string::npos);

    const std::string name21(21, 'S'), name22(22, 'S');
    EXPECT_NE(zanbGetZcs("X10", name21.c_str(), gm, sa, vn), 10100);
    EXPECT_EQ(zanbGetZcs("X10", name22.c_str(), gm, sa, vn), 10100);
    EXPECT_EQ(zanbGetZcs("X100", "KMB_E89", gm, sa, vn), 10002);
    zanbGetZcs(nullptr, nullptr, gm, sa, vn);
    EXPECT_NE(Trace().find("coapiReadZcs( Gm, Sa, Vn, Br, Sg )"), std::string::npos);
    EXPECT_NE(Trace().find("Sg = \"EWS\""), std::string::npos);
    EXPECT_EQ(zanbGetZcs("X10", "KMB_E89", nullptr, sa, vn), 10002);
}

TEST_F(ZanbIdentTest, GetCarDataByType) {
    const auto key = VehicleKey();
    ZANBCARDATA def{}, out{};
    std::strcpy(def.Br, "X10");
    def.Type = ZANB_CARDATA_ZCS;
    std::strcpy(def.Ident.Zcs.Gm, key.gm.c_str());
    std::strcpy(def.Ident.Zcs.Sa, key.sa.c_str());
    std::strcpy(def.Ident.Zcs.Vn, key.vn.c_str());
    car_.ClearCallLog();
    // A complete ZCS runs no job.
    ASSERT_EQ(zanbGetCarData(&def, "KMB_E89", nullptr, &out), 0) << Trace();
    EXPECT_EQ(JobsRun(), 0u);
    EXPECT_STREQ(out.Ident.Zcs.Gm, key.gm.c_str());
    EXPECT_STREQ(out.Br, "X10");
    EXPECT_EQ(out.Type, ZANB_CARDATA_ZCS);

    // An empty VN: the ZCS is read from the ECU.
    def.Ident.Zcs.Vn[0] = '\0';
    out = ZANBCARDATA{};
    ASSERT_EQ(zanbGetCarData(&def, "KMB_E89", nullptr, &out), 0) << Trace();
    EXPECT_GT(JobsRun(), 0u);
    EXPECT_STREQ(out.Ident.Zcs.Vn, key.vn.c_str());

    // The given VIN is copied although reading the ZCS failed; the result is the read's.
    std::strcpy(def.FgNr, "WVLD0000000000089");
    out = ZANBCARDATA{};
    const int rc = zanbGetCarData(&def, "NICHT", nullptr, &out);
    EXPECT_NE(rc, 0);
    EXPECT_STREQ(out.FgNr, "WVLD0000000000089");

    // A failing VIN read: 0, an empty VIN, the failure in the record.
    def.FgNr[0] = '\0';
    def.Type = ZANB_CARDATA_FA;
    std::strcpy(out.FgNr, "OLD");
    EXPECT_EQ(zanbGetCarData(&def, nullptr, "NICHT", &out), 0) << Trace();
    EXPECT_STREQ(out.FgNr, "");
    EXPECT_NE(LastCode(), 0);

    EXPECT_EQ(zanbGetCarData(&def, nullptr, nullptr, nullptr), 10002);
    EXPECT_EQ(zanbGetCarData(nullptr, nullptr, nullptr, &out), 10002);
}

// Key parts an ECU answers longer than the record's fields are refused whole
// (10001): nothing is handed out, never a part cut to its field.
TEST_F(ZanbIdentTest, OverlongKeyPartsReadFromTheEcuAreRefused) {
    const auto key = VehicleKey();
    const std::string holder = testutil::ReadFile(car_.ecu() + "/kmbsgbd.prg");
    // The holder's line "value <name> = ..." with another value.
    auto with_value = [](std::string text, const std::string& name, const std::string& value) {
        const size_t at = text.find("value " + name + " = ");
        return text.replace(at, text.find('\n', at) - at, "value " + name + " = " + value);
    };
    struct Case {
        const char* what;
        std::string gm, sa, vn;
        int rc;
    } cases[] = {
        {"a GM of 308 characters", std::string(308, '5'), key.sa, key.vn, 10001},
        {"an SA of 600 characters", key.gm, std::string(600, '3'), key.vn, 10001},
        {"a VN one over its field", key.gm, key.sa, std::string(ZANB_MAX_VN_LEN, '0'), 10001},
        {"parts that fill their fields", std::string(ZANB_MAX_GM_LEN - 1, '5'),
         std::string(ZANB_MAX_SA_LEN - 1, '3'), std::string(ZANB_MAX_VN_LEN - 1, '0'), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        car_.ReplaceEcu("kmbsgbd.prg",
                        with_value(with_value(with_value(holder, "GM", c.gm), "SA", c.sa), "VN", c.vn));
        ZANBCARDATA def{}, out{};
        std::strcpy(def.Br, "X10");
        def.Type = ZANB_CARDATA_ZCS;
        EXPECT_EQ(zanbGetCarData(&def, "KMB_E89", nullptr, &out), c.rc) << Trace();
        EXPECT_EQ(std::string(out.Ident.Zcs.Gm) + "/" + out.Ident.Zcs.Sa + "/" + out.Ident.Zcs.Vn,
                  c.rc == 0 ? c.gm + "/" + c.sa + "/" + c.vn : "//");
        EXPECT_EQ(LastCode(), c.rc);
    }
}

TEST_F(ZanbIdentTest, SetCarDataWritesTheZcsThatTheEcuThenReads) {
    const auto key = VehicleKey();
    ZANBCARDATA car = ZcsCar(cdhtest::kVehicleGm);  // completed on the way
    car_.ClearCallLog();
    ASSERT_EQ(zanbSetCarData(&car, "KMB_E89"), 0) << Trace();
    const std::string written = key.gm + ";" + key.sa + ";" + key.vn;
    EXPECT_NE(car_.CallLog().find("\"ZCS_SCHREIBEN\", \"" + written + "\""), std::string::npos)
        << car_.CallLog();
    EXPECT_NE(Trace().find("CoAPI function 'coapiRunCabd()' returned successfully."), std::string::npos);
    char gm[ZANB_MAX_GM_LEN], sa[ZANB_MAX_SA_LEN], vn[ZANB_MAX_VN_LEN];
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    ASSERT_EQ(zanbGetZcs("X10", "KMB_E89", gm, sa, vn), 0);
    coapiMorvaneApiEnd();
    EXPECT_EQ(std::string(gm) + ";" + sa + ";" + vn, written);
}

// A write the ECU refuses or leaves unanswered is the call's failure, with
// the runtime's code in the last-error record; the ECU keeps what it held
// (one that refuses by its status alone may have stored it all the same), and
// once it answers again the same call writes.
TEST_F(ZanbIdentTest, SetCarDataFailsWhenTheEcuDoesNotTakeTheWrite) {
    const ZANBCARDATA zcs = ZcsCar("5A300003");  // completed on the way
    ZANBCARDATA order = zcs;
    order.Type = ZANB_CARDATA_FA;
    std::strcpy(order.Ident.Fa.FaStream, "X10_#0399$205");
    struct Case {
        const char* what;
        const ZANBCARDATA* car;
        const char* sg;
        const char* file;  // the ECU's description
        const char* job;
        const char* fault;
        int rc;
        const char* written;  // in the ECU's state once written; null: not looked at
    } cases[] = {
        {"ZCS not answered", &zcs, "KMB_E89", "kmbsgbd.prg", "ZCS_SCHREIBEN", "noanswer", 2020, "5A300003"},
        {"ZCS refused", &zcs, "KMB_E89", "kmbsgbd.prg", "ZCS_SCHREIBEN", "error 25 \"refused\"", 2022,
         "5A300003"},
        {"ZCS refused by its status", &zcs, "KMB_E89", "kmbsgbd.prg", "ZCS_SCHREIBEN",
         "text JOB_STATUS = ERROR", 2002, nullptr},
        {"order not answered", &order, "LM_E89", "lmsgbd.prg", "FA_WRITE", "noanswer", 2020, "X10_#0399$205"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = car_.ecu() + "/" + c.file;
        const std::string fitted = testutil::ReadFile(path);
        const std::string job = "job " + std::string(c.job) + "\n";
        ASSERT_NE(fitted.find(job), std::string::npos);
        car_.ReplaceEcu(c.file, std::string(fitted).insert(fitted.find(job) + job.size(),
                                                           "  " + std::string(c.fault) + "\n"));
        const std::string state = car_.root() + "/state/" + std::string(c.file, std::strlen(c.file) - 4);
        EXPECT_EQ(zanbSetCarData(c.car, c.sg), c.rc) << Trace();
        EXPECT_EQ(LastCode(), c.rc);
        if (c.written) {
            EXPECT_EQ(testutil::ReadFile(state + ".state").find(c.written), std::string::npos);
        }

        car_.ReplaceEcu(c.file, fitted);
        EXPECT_EQ(zanbSetCarData(c.car, c.sg), 0) << Trace();
        if (c.written) {
            EXPECT_NE(testutil::ReadFile(state + ".state").find(c.written), std::string::npos);
        }
    }
}

TEST_F(ZanbIdentTest, SetCarDataRefusesAnUnknownTypeWithoutReportLines) {
    ZANBCARDATA car{};
    std::strcpy(car.Br, "X10");
    car.Type = 3;
    EXPECT_EQ(zanbSetCarData(&car, "KMB_E89"), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "'CarData->Type' is invalid.");
    car.Type = ZANB_CARDATA_FA;
    EXPECT_EQ(zanbSetCarData(&car, "KMB_E89"), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "'CarData->Ident.Fa.FaStream' is empty.");
}

TEST_F(ZanbIdentTest, CarDataSgListByType) {
    int32_t count = -1;
    ASSERT_EQ(zanbGetCarDataSgList("X10", ZANB_CARDATA_ZCS, nullptr, &count), 0) << Trace();
    EXPECT_GT(count, 0);
    CarDataSgList* list = nullptr;
    int32_t order_count = -1;
    ASSERT_EQ(zanbGetCarDataSgList("X10", ZANB_CARDATA_FA, &list, &order_count), 0);
    int n = 0;
    std::string names;
    for (const CarDataSgList* e = list; e; e = e->next, ++n) {
        EXPECT_EQ(e->Type, ZANB_CARDATA_FA);
        names += std::string(e->SgName) + " ";
    }
    EXPECT_EQ(n, order_count);
    EXPECT_NE(names.find("LM_E89 "), std::string::npos) << names;
    EXPECT_NE(names.find("DME_E89 "), std::string::npos) << names;
    EXPECT_EQ(names.find("KMB_E89 "), std::string::npos) << names;
    zanbFreeCarDataSgList(list);
    EXPECT_EQ(zanbGetCarDataSgList("X10", 0, nullptr, &count), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "Type is invalid");
    EXPECT_EQ(zanbGetCarDataSgList("X10", 1, nullptr, nullptr), 10002);
}

TEST_F(ZanbIdentTest, WritesRefuseAMissingPartBeforeTouchingTheCodingLibrary) {
    car_.ClearCallLog();
    EXPECT_EQ(zanbWriteFa("X10_0399#205", "X10", "", "LM_E89"), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "'FgNr' is empty.");
    EXPECT_EQ(zanbWriteZcs("a", "b", "c", "X10", "WVLD0000000000089", nullptr), 10002);
    EXPECT_STREQ(zanbLastErrorRecord()->ErrorText, "'Sg' is <NULL>.");
    EXPECT_EQ(Trace().find("coapiSetBaureihe"), std::string::npos);
    EXPECT_EQ(car_.CallLog().find("__apiJob"), std::string::npos);
}

TEST_F(ZanbIdentTest, CopyDirKeepsFilesTheTargetHas) {
    for (const char* d : {"from/sub", "to"})
        std::filesystem::create_directories(env_ / d);
    testutil::WriteFile(env_ / "from/a.txt", "new a");
    testutil::WriteFile(env_ / "from/sub/b.txt", "b");
    testutil::WriteFile(env_ / "to/a.txt", "old a");
    ASSERT_EQ(CopyDir((env_ / "from").c_str(), (env_ / "to").c_str()), 0);
    EXPECT_EQ(testutil::ReadFile(env_ / "to/a.txt"), "old a");
    EXPECT_EQ(testutil::ReadFile(env_ / "to/sub/b.txt"), "b");
    EXPECT_EQ(CopyDir((env_ / "missing").c_str(), (env_ / "to").c_str()), 10013);
    testutil::WriteFile(env_ / "to/sub2", "a file where a directory goes");
    std::filesystem::create_directories(env_ / "from/sub2");
    testutil::WriteFile(env_ / "from/sub2/c.txt", "c");
    EXPECT_EQ(CopyDir((env_ / "from").c_str(), (env_ / "to").c_str()), 10014);
}

TEST_F(ZanbIdentTest, GetCarDataReadsTheEwsAndTheOrderHoldingEcu) {
    // An empty VN and no ECU named: the ZCS comes from "EWS", whose key is unprogrammed.
    ZANBCARDATA def{}, out{};
    std::strcpy(def.Br, "X10");
    def.Type = ZANB_CARDATA_ZCS;
    std::strcpy(def.Ident.Zcs.Gm, cdhtest::kVehicleGm);
    std::strcpy(def.Ident.Zcs.Sa, cdhtest::kVehicleSa);
    car_.ClearCallLog();
    ASSERT_EQ(zanbGetCarData(&def, nullptr, "EWS", &out), 0) << Trace();
    EXPECT_STREQ(out.Ident.Zcs.Gm, "FFFFFFFFP");
    EXPECT_STREQ(out.Ident.Zcs.Sa, "FFFFFFFFFFFFFFFFE");
    EXPECT_STREQ(out.Ident.Zcs.Vn, "FFFFFFFFFFF");
    // The short number of the EWS, in the long form the coding library makes of it.
    EXPECT_EQ(std::string(out.FgNr).substr(0, 17), std::string(kCoapiFgNrDummyPrefix) + "1234567");
    EXPECT_NE(car_.CallLog().find("EWSSGBD"), std::string::npos) << car_.CallLog();

    // The order-holding ECU: an empty order is read from it.
    def = ZANBCARDATA{};
    out = ZANBCARDATA{};
    std::strcpy(def.Br, "X10");
    def.Type = ZANB_CARDATA_FA;
    ASSERT_EQ(zanbGetCarData(&def, "LM_E89", nullptr, &out), 0) << Trace();
    EXPECT_EQ(out.Type, ZANB_CARDATA_FA);
    EXPECT_STREQ(out.Ident.Fa.FaStream, "X10_0399#205*430");
    // A given order is made current, not read.
    std::strcpy(def.Ident.Fa.FaStream, "X10_#0399$205");
    out = ZANBCARDATA{};
    car_.ClearCallLog();
    ASSERT_EQ(zanbGetCarData(&def, "LM_E89", nullptr, &out), 0) << Trace();
    EXPECT_EQ(JobsRun(), 0u);
    EXPECT_STREQ(out.Ident.Fa.FaStream, "X10_#0399$205");
}

// An order to be read from its ECU whose read fails leaves the caller's
// field empty, whatever it held before, as the key parts are: the job
// refused, not answered or its order too long, each with its code.
TEST_F(ZanbIdentTest, GetCarDataEmptiesTheOrderWhenItsReadFails) {
    const std::string fitted = testutil::ReadFile(car_.ecu() + "/lmsgbd.prg");
    const std::string line = "  text FA = ${FA}\n";
    ASSERT_NE(fitted.find(line), std::string::npos);
    const struct {
        const char* what;
        std::string answer;  // in place of the job's result line
        int rc;
    } cases[] = {
        {"FA_READ refused", "  error 25 \"refused\"\n", 2022},
        {"FA_READ not answered", "  noanswer\n", 2020},
        // Longer than a script's result text takes: the result read fails.
        {"an order too long", "  text FA = " + std::string(ZANB_MAX_FASTREAM_LEN, 'A') + "\n", 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        car_.ReplaceEcu("lmsgbd.prg", std::string(fitted).replace(fitted.find(line), line.size(), c.answer));
        ZANBCARDATA def{}, out{};
        std::strcpy(def.Br, "X10");
        def.Type = ZANB_CARDATA_FA;
        std::strcpy(out.Ident.Fa.FaStream, "X10_#0399$205");
        EXPECT_EQ(zanbGetCarData(&def, "LM_E89", nullptr, &out), c.rc) << Trace();
        EXPECT_STREQ(out.Ident.Fa.FaStream, "");
        EXPECT_EQ(LastCode(), c.rc);
    }
}

TEST_F(ZanbIdentTest, GetBrDerivesTheSeriesFromTheProgrammedEwsAndMakesItCurrent) {
    // Program the EWS through the coding script's ZCS_SCHREIBEN, as a writing
    // tool would, with the fixture key, whose GM maps to X10.
    const auto key = VehicleKey();
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    std::string cabd, sgbd;
    ASSERT_EQ(coapiGetSgFamData("X10", "EWS", &cabd, &sgbd), 0);
    CDHSetSgbdName(sgbd.c_str());
    for (const auto& [name, value] :
         {std::pair{"GM_SCHLUESSEL", key.gm}, {"SA_SCHLUESSEL", key.sa}, {"VN_SCHLUESSEL", key.vn}})
        ASSERT_EQ(coapiSetCabdPar(name, value.c_str()), 0);
    ASSERT_EQ(coapiRunCabd("ZCS_SCHREIBEN", cabd.c_str(), 0), 0);
    // A series other than the one the ZCS gives is current before the call.
    ASSERT_EQ(coapiSetBaureihe("X12"), 0);

    char br[ZANB_MAX_BR_LEN] = "old";
    car_.ClearCallLog();
    ASSERT_EQ(zanbGetBr(br), 0) << Trace();
    EXPECT_STREQ(br, "X10");
    std::string current, coding;
    ASSERT_EQ(coapiGetBaureihe(&current, &coding), 0);
    EXPECT_EQ(current, "X10");
    EXPECT_NE(car_.CallLog().find("\"EWSSGBD\", \"ZCS_LESEN\""), std::string::npos) << car_.CallLog();
    const std::string trace = Trace();
    EXPECT_NE(trace.find("CoAPI function 'coapiSetBaureihe()' returned successfully."), std::string::npos)
        << trace;
    EXPECT_NE(trace.find("CoAPI function 'coapiGetBrFromZcs()' returned successfully."), std::string::npos);
    coapiMorvaneApiEnd();
}

TEST_F(ZanbIdentTest, GetBrHandsOnAnUnprogrammedEws) {
    // The fixture's EWS answers the all-"F" key, whose GM maps to no series:
    // the failure of the derivation is traced and returned, Br stays empty.
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    char br[ZANB_MAX_BR_LEN] = "old";
    EXPECT_EQ(zanbGetBr(br), 1081) << Trace();
    EXPECT_STREQ(br, "");
    EXPECT_NE(Trace().find("During call to 'coapiGetBrFromZcs( Gm, Br )'."), std::string::npos);
    EXPECT_EQ(LastCode(), 1081);
    EXPECT_EQ(zanbGetBr(nullptr), 10002);
    coapiMorvaneApiEnd();
}

TEST_F(ZanbIdentTest, WriteFaWritesTheOrderThatTheEcuThenHolds) {
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    car_.ClearCallLog();
    ASSERT_EQ(zanbWriteFa("X10_#0399$205", "X10", "WVLD0000000000089", "DME_E89"), 0) << Trace();
    EXPECT_NE(Trace().find("coapiWriteAuftag()"), std::string::npos);
    EXPECT_NE(car_.CallLog().find("FA_WRITE"), std::string::npos) << car_.CallLog();
    coapiMorvaneApiEnd();
    ZANBCARDATA def{}, out{};
    std::strcpy(def.Br, "X10");
    def.Type = ZANB_CARDATA_FA;
    ASSERT_EQ(zanbGetCarData(&def, "DME_E89", nullptr, &out), 0) << Trace();
    EXPECT_STREQ(out.Ident.Fa.FaStream, "X10_#0399$205");
}

TEST_F(ZanbIdentTest, SetFaPutsTheNotValidMarkIntoTheRecord) {
    ASSERT_EQ(coapiMorvaneApiInit(), 1);
    EXPECT_EQ(zanbSetFa("X10_#0399$205$777+430"), 1180) << Trace();
    EXPECT_STREQ(zanbLastErrorRecord()->ContextText, "$777");
    EXPECT_EQ(zanbSetFa("X10_#0399$205"), 0) << Trace();
    EXPECT_EQ(zanbSetFa(""), 10002);
    coapiMorvaneApiEnd();
}

TEST_F(ZanbIdentTest, SetCarDataRecordsAFailingSeriesAndStillWrites) {
    const auto key = VehicleKey();
    ZANBCARDATA car{};
    std::strcpy(car.Br, "X99");
    std::strcpy(car.FgNr, "WVLD0000000000089");
    car.Type = ZANB_CARDATA_ZCS;
    std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
    std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
    std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
    EXPECT_NE(zanbSetCarData(&car, "KMB_E89"), 0);
    const std::string trace = Trace();
    const size_t failed = trace.find("During call to 'coapiSetBaureihe( CarData->Br )'.");
    ASSERT_NE(failed, std::string::npos) << trace;
    EXPECT_NE(trace.find("coapiGetNaelNr", failed), std::string::npos);
    EXPECT_NE(trace.find("zanbWriteZcs()", failed), std::string::npos);
}

// The coding report of zanbSetCarData, written when the setting TraceReport is on.
class ZanbIdentReportTest : public ZanbIdentTest {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        ZanbIdentTest::SetUp();
        clock_.SetWallTime(1709294521);  // 2024-03-01 12:02:01 UTC
        zanbFreeConfiguration(zanbZanSettings());
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "TRUE");
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReportFilename", report_.c_str());
    }
    void TearDown() override {
        zanbFreeConfiguration(zanbZanSettings());
        ZanbIdentTest::TearDown();
    }
    std::string TakeReport() {
        std::string text = testutil::ReadFile(report_);
        std::filesystem::remove(report_);
        return text;
    }
    std::filesystem::path report_ = env_ / "work/report.trc";
};

TEST_F(ZanbIdentReportTest, SetCarDataReportsTheZcsAndTheOrderItWrites) {
    const auto key = VehicleKey();
    ZANBCARDATA car{};
    std::strcpy(car.Br, "X10");
    std::strcpy(car.FgNr, "WVLD0000000000089");
    car.Type = ZANB_CARDATA_ZCS;
    std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
    std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
    std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
    ASSERT_EQ(zanbSetCarData(&car, "KMB_E89"), 0) << Trace();
    const std::string tail =
        "STATUS: OK\n\n01.03.2024\nNAEL: 10000002\nSTART: 12:02:01\nENDE: 12:02:01\n"
        "GESAMTSTATUS: OK\n" +
        std::string(60, '-') + "\n";
    EXPECT_EQ(TakeReport(), "BR: X10\nFG-Nr.: WVLD0000000000089\nZCS:\nGM: " + key.gm + "\nSA: " + key.sa +
                                "\nVN: " + key.vn + "\nFKT: zanbSetCarData\n\nKMB_E89\n" + tail);

    car.Type = ZANB_CARDATA_FA;
    std::strcpy(car.Ident.Fa.FaStream, "X10_#0399$205");
    ASSERT_EQ(zanbSetCarData(&car, "DME_E89"), 0) << Trace();
    EXPECT_EQ(
        TakeReport(),
        "BR: X10\nFG-Nr.: WVLD0000000000089\nFA:\nX10_#0399$205\nFKT: zanbSetCarData\n\nDME_E89\n" + tail);

    // A refused call writes no report lines.
    car.Type = 3;
    EXPECT_EQ(zanbSetCarData(&car, "KMB_E89"), 10002);
    EXPECT_FALSE(std::filesystem::exists(report_));
}

}  // namespace
