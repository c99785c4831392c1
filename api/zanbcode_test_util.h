// Test fixture of the API's coding tests: the fixture vehicle of series X10
// whose SGET file holds the two ECUs of the CBD NDW.C22, LM_NW (NDWASGBD) and
// DME_NW (NDWBSGBD), both fitted (a test may replace the entries); the search
// path is the tree's root (testutil::CodingEnv), SPRACHE is selected, and the
// coding report goes to work/report.trc.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "api/zanb.h"
#include "api/zanb_test_util.h"
#include "api/zanbconfig.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/cdh/select.h"

namespace zanbtest {

// An SGET entry fitted under ASW 100, coded by X10CABD.
inline std::string SgetEntry(const std::string& family, const std::string& cbd, const std::string& sgbd,
                             const std::string& sg) {
    return "record SGAUSWAHL_SGBD \"S\\x64\\x00\" \"" + family + "\" \"" + cbd + "\" \"X10CABD\" \"" + sgbd +
           "\" \"" + sg + "\"\n";
}

class ZanbCodingTest : public ZanbVehicleTest {
  protected:
    void SetUp() override {
        ZanbVehicleTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(Sget({Ndw("LM_NW"), Ndw("DME_NW")}));
        // This vehicle's selection list switches SPRACHE on.
        testutil::WriteFile(
            env_ / "data/SELECT.ASC",
            "[SCHLUESSELWORTE]\nLICHT = ON\nSPRACHE = ON\n[CODIERDATENGRUPPEN]\nGRUPPE_A = ON\n");
        ASSERT_EQ(ReadSelectListFile((env_ / "data/SELECT.ASC").c_str()), 0);
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "TRUE");
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReportFilename",
                                   (env_ / "work/report.trc").c_str());
        car_.ClearCallLog();
        zanbResetErrorInfo();
    }
    void TearDown() override {
        zanbSetStringConfiguration(zanbZanSettings(), "TraceReport", "FALSE");
        ZanbVehicleTest::TearDown();
    }
    // The SGET file replaced by these entries.
    bool Sget(const std::vector<std::string>& entries) {
        std::string text = cdhtest::kSgetHead;
        for (const std::string& e : entries)
            text += e;
        return cdhtest::CompileInto(env_, "data/x10sget.dat", text);
    }
    // The entry of an ECU of the CBD NDW.C22: LM_NW is NDWASGBD, DME_NW NDWBSGBD.
    static std::string Ndw(const std::string& sg) {
        return SgetEntry("NDW", "C22", sg == "LM_NW" ? "NDWASGBD" : "NDWBSGBD", sg);
    }
    // An ECU's coding memory from 0x500 to 0x505 (-1 for a byte never written).
    std::vector<int> Memory(const std::string& variant) const {
        std::vector<int> bytes;
        for (uint32_t a = 0x500; a < 0x506; ++a)
            bytes.push_back(car_.MemoryByte(variant, a));
        return bytes;
    }
    std::string Report() { return testutil::ReadFile(env_ / "work/report.trc"); }

    static ZANBCARDATA ZcsCar() {
        const cdhtest::KeyParts key = cdhtest::VehicleKey();
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_ZCS;
        std::strcpy(car.Ident.Zcs.Gm, key.gm.c_str());
        std::strcpy(car.Ident.Zcs.Sa, key.sa.c_str());
        std::strcpy(car.Ident.Zcs.Vn, key.vn.c_str());
        return car;
    }
    static ZANBCARDATA OrderCar() {
        ZANBCARDATA car{};
        std::strcpy(car.Br, "X10");
        std::strcpy(car.FgNr, "WVLD0000000000089");
        car.Type = ZANB_CARDATA_FA;
        std::strcpy(car.Ident.Fa.FaStream, "X10_#0399$205");
        return car;
    }

    // A memory that no job wrote (the description's own bytes are not counted).
    const std::vector<int> kUnwritten = std::vector<int>(6, -1);
    // NDW's memory coded with LICHT ein and SPRACHE deutsch.
    const std::vector<int> kDefaultCoded{0x11, 0x22, 0x33, 0x44, 0x56, 0x78};
};

}  // namespace zanbtest
