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
            lines.push_back(std::string(e->Name) + " " + std::to_string(e->State) + " " + std::to_string(e->Error));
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
    // The net data the library computed for the key are what the ECU holds;
    // SPRACHE, not among them, kept its word.
    ASSERT_EQ(coapiTraceNettoData("SOLL.TRC", 1), 0);
    EXPECT_EQ(testutil::ReadFile(env_ / "work/SOLL.TRC"), "B 00000280,0002,1122,3344\r\n");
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
    ASSERT_TRUE(Sget({Ndw("LM_NW"), "record SGAUSWAHL_SGBD \"S\\x65\\x00\" \"NDW\" \"C22\" \"X10CABD\" "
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
    EXPECT_NE(trace.find("During internal call to 'zanbCodeSgWithDefaults( Sg, CarData )'."), std::string::npos);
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
    EXPECT_NE(Trace().find("During call to 'coapiSetFgNr( CarData->FgNr, AddChecksum )'."), std::string::npos);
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

}  // namespace
