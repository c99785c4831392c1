// Tests of coding one ECU and lists of ECUs and of the VIN check on the fixture
// vehicle of series X10 with the two ECUs LM_NW and DME_NW of the CBD NDW.C22:
// the vehicle's key and its order give LICHT ein and SPRACHE deutsch, which
// NDW.C22 stores as 11 22 33 44 56 78 from 0x500.
#include "api/zanbcode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "api/zanbcode_test_util.h"
#include "api/zanbfree.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "platform/clock.h"

namespace {

using zanbtest::SgetEntry;

class ZanbCodeTest : public zanbtest::ZanbCodingTest {
  protected:
    // The VIN of the fixture vehicle with its check character.
    static std::string VinWithCheck() {
        EXPECT_EQ(coapiSetFgNr("WVLD0000000000089", 1), 0);
        return coapiGetFgNr();
    }
    // The entries of a state list as "name state error" lines; the list freed.
    static std::vector<std::string> States(SgStateList* list) {
        std::vector<std::string> lines;
        for (const SgStateList* e = list; e; e = e->next)
            lines.push_back(std::string(e->Name) + " " + std::to_string(e->State) + " " +
                            std::to_string(e->Error));
        if (list) zanbFreeSgStateList(list);
        return lines;
    }
    // One FSW/PSW entry of a caller's list (freed by FreeList).
    FswPswList* Pair(const char* fsw, const char* psw, FswPswList* next = nullptr) {
        auto* e = static_cast<FswPswList*>(std::calloc(1, sizeof(FswPswList)));
        e->Fsw = strdup(fsw);
        e->Psw = strdup(psw);
        e->next = next;
        return e;
    }
};

TEST_F(ZanbCodeTest, DefaultCodingOfTheKeyAndOfTheOrderWritesTheNetDataOfTheCbd) {
    ZANBCARDATA zcs = ZcsCar();
    ASSERT_EQ(zanbCodeSgWithDefaults("LM_NW", &zcs), 0) << Trace();
    EXPECT_EQ(Memory("NDWASGBD"), kDefaultCoded);
    // The net data the library computed for the key are what the ECU holds.
    ASSERT_EQ(coapiTraceNettoData("SOLL.TRC", 1), 0);
    EXPECT_EQ(testutil::ReadFile(env_ / "work/SOLL.TRC"), "B 00000280,0003,1122,3344,5678\r\n");
    const std::string trace = Trace();
    EXPECT_NE(trace.find("coapiChangeZcs"), std::string::npos);
    EXPECT_NE(trace.find("coapiCodeSgByZcs"), std::string::npos);

    ZANBCARDATA order = OrderCar();
    ASSERT_EQ(zanbCodeSgWithDefaults("DME_NW", &order), 0) << Trace();
    // The order lacks the option of LICHT: "aus".
    EXPECT_EQ(Memory("NDWBSGBD"), (std::vector<int>{0, 0, 0, 0, 0x56, 0x78}));
    EXPECT_NE(Trace().find("Calling CoAPI function 'coapiCodeSgByAswList()'"), std::string::npos);
}

TEST_F(ZanbCodeTest, AnEcuOutsideTheSgetIsNotCodedWithoutAnErrorText) {
    ASSERT_TRUE(Sget({Ndw("LM_NW"),
                      "record SGAUSWAHL_SGBD \"S\\x65\\x00\" \"NDW\" \"C22\" \"X10CABD\" "
                      "\"NDWBSGBD\" \"DME_NW\"\n"}));
    ZANBCARDATA zcs = ZcsCar();
    const size_t before = Trace().size();
    EXPECT_EQ(zanbCodeSg("DME_NW", &zcs, nullptr), 10110);
    EXPECT_EQ(LastError().ApiErrorCode, 10110);
    EXPECT_STREQ(LastError().ErrorText ? LastError().ErrorText : "", "");
    EXPECT_EQ(Memory("NDWBSGBD"), kUnwritten);
    // The inner call writes no error line of its own; the outer names it.
    const std::string trace = Trace().substr(before);
    EXPECT_EQ(trace.find("During call to"), std::string::npos);
    EXPECT_NE(trace.find("During internal call to 'zanbCodeSgWithDefaults( Sg, CarData )'."),
              std::string::npos);
    // Without a list an empty VIN is refused first.
    zcs.FgNr[0] = '\0';
    EXPECT_EQ(zanbCodeSg("LM_NW", &zcs, nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData->FgNr' is empty.");
}

TEST_F(ZanbCodeTest, AListLaysItsPairsOverTheDefaultCoding) {
    ZANBCARDATA zcs = ZcsCar();
    const std::string vin = VinWithCheck();
    std::strcpy(zcs.FgNr, vin.c_str());
    FswPswList* list = Pair("LICHT", "aus");
    ASSERT_EQ(zanbCodeSg("LM_NW", &zcs, list), 0) << Trace();
    // The key's "ein" replaced by "aus": only LICHT's words differ from the default coding.
    EXPECT_EQ(Memory("NDWASGBD"), (std::vector<int>{0, 0, 0, 0, 0x56, 0x78}));
    zanbFreeFswPswList(list);

    // A third pair without PSW: the first two laid over, then 10002, nothing coded.
    list = Pair("LICHT", "aus", Pair("SPRACHE", "deutsch", Pair("LICHT", "")));
    car_.ClearCallLog();
    EXPECT_EQ(zanbCodeSg("DME_NW", &zcs, list), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Psw' is empty.");
    EXPECT_EQ(Calls("CODIERDATEN_SCHREIBEN"), 0u);
    EXPECT_EQ(Memory("NDWBSGBD"), kUnwritten);

    // A 17-character VIN lacks the check character the list coding requires;
    // the default coding appends it.
    std::strcpy(zcs.FgNr, "WVLD0000000000089");
    free(list->next->next->Psw);
    list->next->next->Psw = strdup("ein");
    EXPECT_NE(zanbCodeSg("DME_NW", &zcs, list), 0);
    EXPECT_NE(Trace().find("During call to 'coapiSetFgNr( CarData->FgNr, AddChecksum )'."),
              std::string::npos);
    EXPECT_EQ(Memory("NDWBSGBD"), kUnwritten);
    zanbFreeFswPswList(list);
    EXPECT_EQ(zanbCodeSg("DME_NW", &zcs, nullptr), 0) << Trace();
    EXPECT_EQ(Memory("NDWBSGBD"), kDefaultCoded);
}

TEST_F(ZanbCodeTest, RefusedArgumentsNameTheirField) {
    ZANBCARDATA zcs = ZcsCar();
    struct Case {
        const char* sg;
        void (*spoil)(ZANBCARDATA*);
        const char* text;
    } cases[] = {
        {nullptr, [](ZANBCARDATA*) {}, "'Sg' is <NULL>."},
        {"", [](ZANBCARDATA*) {}, "'Sg' is empty."},
        {"LM_NW", [](ZANBCARDATA* c) { c->Type = 3; }, "'CarData->Type' is invalid."},
        {"LM_NW", [](ZANBCARDATA* c) { c->Ident.Zcs.Sa[0] = '\0'; }, "'CarData->Ident.Zcs.Sa' is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZANBCARDATA car = zcs;
        c.spoil(&car);
        EXPECT_EQ(zanbCodeSgWithDefaults(c.sg, &car), 10002);
        EXPECT_STREQ(LastError().ErrorText, c.text);
        EXPECT_EQ(zanbCodeSg(c.sg, &car, nullptr), 10002);
        EXPECT_STREQ(LastError().ErrorText, c.text);
    }
    EXPECT_EQ(zanbCodeSgWithDefaults("LM_NW", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'CarData' is <NULL>.");
    // An order record with empty key fields passes the checks.
    ZANBCARDATA order = OrderCar();
    EXPECT_EQ(zanbCodeSgWithDefaults("LM_NW", &order), 0) << Trace();
}

TEST_F(ZanbCodeTest, TheBaseLayerChecksItsWordsAndClearsTheSettings) {
    EXPECT_EQ(zanbAddSgCoding("LM_NW", "LICHT", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'Psw' is <NULL>.");
    EXPECT_EQ(zanbCodeSgWithCurrentSettings("", "LM_NW"), 10002);
    ASSERT_EQ(coapiSetFswPswAscii(1, "LICHT", "ein"), 0);
    EXPECT_EQ(zanbClearSgCoding("LM_NW"), 0) << Trace();
    std::string fsw = "x", psw = "x";
    EXPECT_EQ(coapiGetFswPswAscii(1, &fsw, &psw), 0);
    EXPECT_EQ(fsw, "");
}

// ---- Lists of ECUs ----

TEST_F(ZanbCodeTest, EveryItemOfTheNameListGetsAnEntry) {
    struct Case {
        const char* list;
        std::vector<std::string> names;
    } cases[] = {
        {"LM_NW,,DME_NW", {"LM_NW", "", "DME_NW"}},
        {"LM_NW,DME_NW,", {"LM_NW", "DME_NW"}},
    };
    ZANBCARDATA zcs = ZcsCar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        SgStateList* list = nullptr;
        ASSERT_EQ(zanbCodeSgListWithDefaults(&zcs, c.list, 0, &list, nullptr, nullptr), 0) << Trace();
        std::vector<std::string> names;
        for (const SgStateList* e = list; e; e = e->next) {
            names.push_back(e->Name);
            if (!*e->Name) continue;
            EXPECT_EQ(e->State, ZANB_SGSTATE_OK) << e->Name;
            EXPECT_EQ(e->Error, 0);
            EXPECT_EQ(e->Data, nullptr);
        }
        zanbFreeSgStateList(list);
        EXPECT_EQ(names, c.names);
    }
    EXPECT_EQ(Memory("NDWASGBD"), kDefaultCoded);
    EXPECT_EQ(Memory("NDWBSGBD"), kDefaultCoded);
}

TEST_F(ZanbCodeTest, AnEcuOutsideTheSgetGetsItsStateAndNoReportLines) {
    ASSERT_TRUE(Sget({Ndw("LM_NW"),
                      "record SGAUSWAHL_SGBD \"S\\x65\\x00\" \"NDW\" \"C22\" \"X10CABD\" "
                      "\"NDWBSGBD\" \"DME_NW\"\n"}));
    ZANBCARDATA zcs = ZcsCar();
    SgStateList* list = nullptr;
    ASSERT_EQ(zanbCodeSgListWithDefaults(&zcs, "LM_NW,DME_NW", 0, &list, nullptr, nullptr), 0) << Trace();
    EXPECT_EQ(States(list), (std::vector<std::string>{"LM_NW 2048 0", "DME_NW 256 10110"}));
    EXPECT_NE(Report().find("LM_NW"), std::string::npos);
    EXPECT_EQ(Report().find("DME_NW"), std::string::npos);
    EXPECT_EQ(Memory("NDWBSGBD"), kUnwritten);
}

TEST_F(ZanbCodeTest, TheKeyAdaptedToTheEcusComesBackAsNewCarData) {
    ZANBCARDATA zcs = ZcsCar();
    ZANBCARDATA fresh;
    std::memset(&fresh, 0x5A, sizeof fresh);
    // No ECU changes the key: the input comes back as a ZCS record.
    ZANBCARDATA out = fresh;
    int32_t changed = 7;
    SgStateList* list = nullptr;
    ASSERT_EQ(zanbCodeSgListWithDefaults(&zcs, "LM_NW", 1, &list, &changed, &out), 0) << Trace();
    EXPECT_EQ(States(list), (std::vector<std::string>{"LM_NW 2048 0"}));
    EXPECT_EQ(changed, 0);
    EXPECT_STREQ(out.Br, "X10");
    EXPECT_STREQ(out.FgNr, zcs.FgNr);
    EXPECT_EQ(out.Type, ZANB_CARDATA_ZCS);
    EXPECT_STREQ(out.Ident.Zcs.Gm, zcs.Ident.Zcs.Gm);
    EXPECT_STREQ(out.Ident.Zcs.Sa, zcs.Ident.Zcs.Sa);
    EXPECT_STREQ(out.Ident.Zcs.Vn, zcs.Ident.Zcs.Vn);

    // KM_E90 reports an identification the ZUT file converts: SA value 2 from 5 to 9.
    ASSERT_TRUE(Sget({Ndw("LM_NW"), SgetEntry("KMN", "C01", "KM90SGBD", "KM_E90")}));
    out = fresh;
    ASSERT_EQ(zanbCodeSgListWithDefaults(&zcs, "LM_NW,KM_E90", 1, &list, &changed, &out), 0) << Trace();
    EXPECT_EQ(changed, 1);
    EXPECT_STREQ(out.Br, "X10");
    EXPECT_STREQ(out.FgNr, zcs.FgNr);
    EXPECT_EQ(out.Type, ZANB_CARDATA_ZCS);
    EXPECT_STREQ(out.Ident.Zcs.Gm, zcs.Ident.Zcs.Gm);
    EXPECT_EQ(std::string(out.Ident.Zcs.Sa).substr(0, 16), "3900000000000000");
    EXPECT_STREQ(out.Ident.Zcs.Vn, zcs.Ident.Zcs.Vn);
    // KM_E90 has no coding description: its coding fails, the run goes on and
    // the last-error record names it.
    const std::vector<std::string> states = States(list);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[1].rfind("KM_E90 1024 ", 0), 0u) << states[1];
    ASSERT_NE(LastError().ContextText, nullptr);
    EXPECT_NE(std::string(LastError().ContextText).find("KM_E90; SOLL CI: "), std::string::npos);

    // An order record leaves NewCarData as it was.
    ZANBCARDATA order = OrderCar();
    out = fresh;
    ASSERT_EQ(zanbCodeSgListWithDefaults(&order, "LM_NW", 1, nullptr, &changed, &out), 0) << Trace();
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(std::memcmp(&out, &fresh, sizeof out), 0);
}

TEST_F(ZanbCodeTest, AFailedAdaptationStopsTheRunBeforeAnyEcuIsCoded) {
    ASSERT_TRUE(Sget({Ndw("LM_NW"), Ndw("DME_NW"),
                      "record SGAUSWAHL_VM \"S\\x65\\x00\" \"KMX\" \"C01\" \"KM_ALT\" \"P02\"\n"}));
    ZANBCARDATA zcs = ZcsCar();
    SgStateList* list = nullptr;
    const int rc = zanbCodeSgListWithDefaults(&zcs, "LM_NW,KM_ALT,DME_NW", 1, &list, nullptr, nullptr);
    EXPECT_NE(rc, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->next, nullptr);
    EXPECT_EQ(list->next->State, ZANB_SGSTATE_ZCS_CHANGE);
    EXPECT_NE(list->next->Error, 0);
    const std::string second = std::string("KM_ALT 32768 ") + std::to_string(list->next->Error);
    EXPECT_EQ(States(list), (std::vector<std::string>{"LM_NW 16384 0", second, "DME_NW 16384 0"}));
    EXPECT_EQ(LastError().ApiErrorCode, rc);
    EXPECT_EQ(Memory("NDWASGBD"), kUnwritten);
    EXPECT_EQ(Memory("NDWBSGBD"), kUnwritten);
    // The report ends with the failed ECU, its status and the overall failure.
    const std::string report = Report();
    const size_t name = report.rfind("KM_ALT\n");
    ASSERT_NE(name, std::string::npos) << report;
    const std::string tail = report.substr(name);
    EXPECT_EQ(
        tail.rfind("KM_ALT\nSTATUS: FEHLER\nCOAPI-" + std::to_string(rc) + ":\nSTATUS: FEHLER\nCOAPI-", 0),
        0u)
        << tail;
    EXPECT_NE(tail.find("\nGESAMTSTATUS: FEHLER\n" + std::string(60, '-') + "\n"), std::string::npos) << tail;
}

TEST_F(ZanbCodeTest, TheCodingReportOfARun) {
    ZANBCARDATA zcs = ZcsCar();
    const std::time_t start = platform::WallTime();
    ASSERT_EQ(zanbCodeSgListWithDefaults(&zcs, "LM_NW,DME_NW", 0, nullptr, nullptr, nullptr), 0) << Trace();
    auto at = [&](const char* format) {
        std::tm tm{};
        localtime_r(&start, &tm);
        char text[32];
        std::strftime(text, sizeof text, format, &tm);
        return std::string(text);
    };
    std::string nael;
    ASSERT_EQ(coapiGetNaelNr("X10", &nael), 0);
    // The coding made no coding-index check, so the library names no index the
    // ECU holds: no "IST CI" line.
    const std::string ecu_block = "SOLL CI: 22\nSTATUS: OK\n\n";
    EXPECT_EQ(Report(), "BR: X10\nFG-Nr.: WVLD0000000000089\nZCS:\nGM: " + std::string(zcs.Ident.Zcs.Gm) +
                            "\nSA: " + zcs.Ident.Zcs.Sa + "\nVN: " + zcs.Ident.Zcs.Vn +
                            "\nFKT: zanbCodeSgListWithDefaults\n\nLM_NW\n" + ecu_block + "DME_NW\n" +
                            ecu_block + at("%d.%m.%Y") + "\nNAEL: " + nael + "\nSTART: " + at("%H:%M:%S") +
                            "\nENDE: " + at("%H:%M:%S") + "\nGESAMTSTATUS: OK\n" + std::string(60, '-') +
                            "\n")
        << Trace();
}

// ---- Checking the VIN the ECUs hold ----

TEST_F(ZanbCodeTest, TheVinAnEcuHoldsIsComparedByItsLength) {
    const std::string ecu = testutil::ReadFile(std::string(TREL_SERIES_DIR) + "/ecu/ndwasgbd.prg");
    struct Case {
        const char* held;
        int state;
    } cases[] = {
        {"WVLD0000000000089", ZANB_SGSTATE_OK},
        {"WVLD0000000000011", ZANB_SGSTATE_FAILED},
        {"0000089", ZANB_SGSTATE_OK},
        {"1000089", ZANB_SGSTATE_FAILED},
        {"0089", ZANB_SGSTATE_OK},
        {"00089", ZANB_SGSTATE_FAILED},
        {"WVLD0000000000089X", ZANB_SGSTATE_OK},
    };
    ZANBCARDATA order = OrderCar();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        std::string held = ecu;
        held.replace(held.find("WVLD0000000000089"), 17, c.held);
        car_.ReplaceEcu("ndwasgbd.prg", held);
        SgStateList* list = nullptr;
        ASSERT_EQ(zanbCheckCoding(&order, "LM_NW", &list), 0) << Trace();
        ASSERT_NE(list, nullptr);
        EXPECT_STREQ(list->Name, "LM_NW");
        EXPECT_EQ(list->State, c.state);
        EXPECT_EQ(list->Error, 0);
        EXPECT_STREQ(list->Data, c.held);
        ASSERT_NE(list->next, nullptr);
        EXPECT_STREQ(list->next->Name, "DME_NW");
        EXPECT_EQ(list->next->State, ZANB_SGSTATE_NOT_ASKED);
        EXPECT_STREQ(list->next->Data, "");
        zanbFreeSgStateList(list);
    }
    EXPECT_EQ(zanbCheckCoding(&order, "LM_NW", nullptr), 10002);
    EXPECT_STREQ(LastError().ErrorText, "'StateList' is <NULL>.");
}

TEST_F(ZanbCodeTest, OnlyAWholeItemOfTheRequestedListIsChecked) {
    ASSERT_TRUE(
        Sget({SgetEntry("NDW", "C22", "NDWASGBD", "KM"), SgetEntry("NDW", "C22", "NDWBSGBD", "KMB_NW")}));
    ZANBCARDATA zcs = ZcsCar();
    SgStateList* list = nullptr;
    ASSERT_EQ(zanbCheckCoding(&zcs, "KMB_NW", &list), 0) << Trace();
    EXPECT_EQ(States(list), (std::vector<std::string>{"KM 8192 0", "KMB_NW 2048 0"}));
    EXPECT_EQ(Calls("\"NDWASGBD\", \"FGNR_LESEN\""), 0u);
    // Without a list every ECU of the vehicle is checked.
    ASSERT_EQ(zanbCheckCoding(&zcs, nullptr, &list), 0) << Trace();
    EXPECT_EQ(States(list), (std::vector<std::string>{"KM 2048 0", "KMB_NW 2048 0"}));
}

}  // namespace
