// The navigation unit on the simulated vehicle: its configuration and the
// software-demand jobs through its description, the raw telegrams of the
// language bytes with busy answers and the budget, and the EML stages; waits
// on the test clock.
#include "conversion/units/navgt.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "coding/coapi/coapi4.h"
#include "conversion/units/nav_test_util.h"
#include "conversion/units/navereignis.h"

namespace {

using navtest::Gt;
using navtest::Telegramme;
using testutil::CountOf;

class NavGtTest : public navtest::NavTest {
  protected:
    // Gives the fixture vehicle an on-board monitor (SA[8] has 8) or none.
    void Bordmonitor(bool ja) {
        std::string sa = cdhtest::kVehicleSa;
        sa[8] = ja ? '8' : '0';
        genState().sa = cdhtest::WithCheck("C2", sa);
    }
    size_t Jobs(const char* job) {
        return CountOf(car().CallLog(), std::string("\"GTSGBD\", \"") + job + "\"");
    }
};

TEST_F(NavGtTest, DescriptionFoundForTheVehiclesSeries) {
    std::string sgbd = "alt";
    ASSERT_EQ(GetNaviSgbd(&sgbd), 0) << Trace();
    EXPECT_EQ(sgbd, "GTSGBD");
    EXPECT_NE(Trace().find("GetNaviSgbd:  NaviSgbd: GTSGBD"), std::string::npos) << Trace();
    // A GM whose series the coding data do not know.
    genState().gm = "ZZZZZZZZZ";
    sgbd = "alt";
    EXPECT_EQ(GetNaviSgbd(&sgbd), -1);
    EXPECT_EQ(sgbd, "alt");
    // An order-based vehicle: under the series marked for them, which must be
    // the current one.
    convState().isFa = 1;
    coapiSetAuftrag("X10_#0399$205*430");
    EXPECT_EQ(GetNaviSgbd(&sgbd), -1) << "no series marked";
    SeriesRow x10 = seriesTable()[0];
    x10.faNaviSerie = true;
    seriesSetTable({x10});
    ASSERT_EQ(GetNaviSgbd(&sgbd), 0) << Trace();
    EXPECT_EQ(sgbd, "GTSGBD");
}

TEST_F(NavGtTest, ConfigurationWrittenOnlyWhenItDiffers) {
    // Index 2: nothing to configure, the configuration is not even read.
    car().ReplaceEcu("gtsgbd.prg", Gt(2));
    EXPECT_EQ(configGtSg(), 3042);
    EXPECT_EQ(Jobs("READ_CONFIGURATION_DATA"), 0u);

    // Display "C" with "4" as its eighth character, customer "V", mode "S":
    // what a vehicle with on-board monitor needs, so nothing is written.
    car().ReplaceEcu("gtsgbd.prg", Gt(5));
    Bordmonitor(true);
    car().ClearCallLog();
    EXPECT_EQ(configGtSg(), 3042);
    EXPECT_EQ(Jobs("READ_CONFIGURATION_DATA"), 1u);
    EXPECT_EQ(Jobs("WRITE_CONFIGURATION_DATA"), 0u);
    EXPECT_NE(Trace().find("BORDMONITOR: JA"), std::string::npos);
    EXPECT_NE(Trace().find("NAVI Configuraton : Skipped"), std::string::npos) << Trace();

    // The same unit in a vehicle without monitor is written.
    Bordmonitor(false);
    car().ClearCallLog();
    EXPECT_EQ(configGtSg(), 3042);
    EXPECT_NE(car().CallLog().find("\"WRITE_CONFIGURATION_DATA\", \"Valdra;M01;S\""), std::string::npos)
        << car().CallLog();

    // "FORCE_NAVI_CONFIG.DAT" in the working directory: always written.
    Bordmonitor(true);
    testutil::WriteFile("FORCE_NAVI_CONFIG.DAT", "");
    car().ClearCallLog();
    EXPECT_EQ(configGtSg(), 3042);
    EXPECT_NE(car().CallLog().find("\"WRITE_CONFIGURATION_DATA\", \"Valdra;C01;S\""), std::string::npos);
    EXPECT_NE(Trace().find("FORCE_NAVI_CONFIG.TXT disables Configuraton Optimizing!!"), std::string::npos);
}

TEST_F(NavGtTest, UnitResettingAfterTheWriteIsReadUntilItAnswers) {
    testutil::WriteFile("FORCE_NAVI_CONFIG.DAT", "");
    Bordmonitor(true);
    // The write ends in error while the unit resets; the first read after it answers.
    car().ReplaceEcu("gtsgbd.prg", Gt(5, "C0000004", "  fails 1 19 \"reset\"\n  text JOB_STATUS = OKAY\n"));
    double s = Sekunden([] { EXPECT_EQ(configGtSg(), 3042); });
    EXPECT_EQ(s, 3 + 4);
    EXPECT_EQ(Jobs("READ_CONFIGURATION_DATA"), 2u);
    EXPECT_NE(Trace().find("READ_CONFIGURATION_DATA 2:OK"), std::string::npos) << Trace();

    // A unit that answers no read after the write: five reads 4 s apart, then
    // the failure by the runtime's last error.
    struct Case {
        int fehler;
        RetEvent ereignis;
    } cases[] = {{19, 2001}, {26, 2008}, {95, 2058}};
    for (const Case& c : cases) {
        const std::string fails = "  fails 99 " + std::to_string(c.fehler) + " \"no answer\"\n";
        car().ReplaceEcu("gtsgbd.prg", Gt(5, "C0000004", fails, fails));
        car().ClearCallLog();
        s = Sekunden([&] { EXPECT_EQ(configGtSg(), c.ereignis) << c.fehler; });
        EXPECT_EQ(s, 3 + 5 * 4) << c.fehler;
        EXPECT_EQ(Jobs("READ_CONFIGURATION_DATA"), 1u + 5u) << c.fehler;
    }
    EXPECT_NE(Trace().find("KONFIGURATION schreiben fehlerhaft: RetVal = -4 "), std::string::npos) << Trace();
}

TEST_F(NavGtTest, ConfigurationFailures) {
    // A display type of the wrong kind after the reset.
    testutil::WriteFile("FORCE_NAVI_CONFIG.DAT", "");
    Bordmonitor(true);
    car().ReplaceEcu("gtsgbd.prg", Gt(5, "M0000000", "  fails 1 19 \"reset\"\n"));
    EXPECT_EQ(configGtSg(), 2001);
    EXPECT_NE(Trace().find("Sg antwortet nicht: RetVal = -2 "), std::string::npos) << Trace();
    // No identification twice: a second attempt 5 s later, then "no answer".
    car().ReplaceEcu("gtsgbd.prg", "variant GTSGBD\njob IDENT\n  noanswer\n");
    car().ClearCallLog();
    const double s = Sekunden([] { EXPECT_EQ(configGtSg(), 2001); });
    EXPECT_EQ(s, 5);
    EXPECT_EQ(Jobs("IDENT"), 2u);
    // No description for the series.
    genState().gm = "ZZZZZZZZZ";
    EXPECT_EQ(configGtSg(), 2057);
    EXPECT_NE(Trace().find("Allgemeiner Fehler: Retwert = -10"), std::string::npos);
}

TEST_F(NavGtTest, SoftwareDemandFlagWaitsForTheReset) {
    double s = Sekunden([] { EXPECT_EQ(SetSwDemandFlag(), 3042); });
    EXPECT_EQ(s, 5 + 20);
    EXPECT_EQ(Jobs("SW_DEMAND_FLAG_SETZEN"), 1u);
    EXPECT_NE(Trace().find("SetSwDemandFlag: Sleeping 20 Seconds to allow ECU reset"), std::string::npos);
    // Index 2: nothing to do, no flag.
    car().ReplaceEcu("gtsgbd.prg", Gt(2));
    car().ClearCallLog();
    s = Sekunden([] { EXPECT_EQ(SetSwDemandFlag(), 3042); });
    EXPECT_EQ(s, 5);
    EXPECT_EQ(Jobs("SW_DEMAND_FLAG_SETZEN"), 0u);
    // A refused flag.
    car().ReplaceEcu("gtsgbd.prg",
                     "variant GTSGBD\njob IDENT\n  text JOB_STATUS = OKAY\n  int ID_COD_INDEX = 3\n"
                     "job SW_DEMAND_FLAG_SETZEN\n  text JOB_STATUS = ERROR\n");
    EXPECT_EQ(SetSwDemandFlag(), 3043);
}

TEST_F(NavGtTest, LanguagesWrittenOnlyForUnitsOfIndexFive) {
    navAuswahlMerken(0x01, 0x06, 0x83);
    car().ReplaceEcu("gtsgbd.prg", Gt(4));
    EXPECT_EQ(setSwDemandFlagAndLanguages(), 3043);
    EXPECT_NE(Trace().find("Ident < 5 ( --> use old Path ) "), std::string::npos);
    EXPECT_EQ(Jobs("SPEICHER_SCHREIBEN"), 0u);
    car().ReplaceEcu("gtsgbd.prg", Gt(5));
    car().ClearCallLog();
    const double s = Sekunden([] { EXPECT_EQ(setSwDemandFlagAndLanguages(), 3042); });
    EXPECT_EQ(s, 5 + 20);
    EXPECT_NE(car().CallLog().find("\"SPEICHER_SCHREIBEN\", \"0x01;0x06;0x83\""), std::string::npos)
        << car().CallLog();
    EXPECT_EQ(Jobs("REMOVE_NO_SAVE_NVR"), 1u);
}

TEST_F(NavGtTest, SelectionWrittenAndReadBackByTelegrams) {
    convState().navParam = 6;
    navAuswahlMerken(0x01, 0x06, 0x83);
    EXPECT_EQ(navEreignisAusfuehren(5060), 3042);
    EXPECT_EQ(navEreignisAusfuehren(5061), 2000);
    EXPECT_EQ(Gesendet("7F 04 00"), 1u);
    EXPECT_EQ(navEreignisAusfuehren(5063), 2152);
    EXPECT_EQ(car().MemoryByte("NAVTEL", 2), 0x83);
    EXPECT_EQ(navEreignisAusfuehren(5062), 3042);
    uint8_t r[3];
    navGemerkteWerte(r);
    EXPECT_EQ(std::vector<int>(r, r + 3), (std::vector<int>{0x01, 0x06, 0x83}));
    EXPECT_EQ(navTstAwTesteAuswahl(), 2150);
    const std::string log = car().CallLog();
    EXPECT_NE(log.find("\"SENDE_TELEGRAMM\", <3B 0A 07 01 FF 01 06 83 00>"), std::string::npos) << log;
    EXPECT_NE(Trace().find("navWerteMerken: 01 06 83"), std::string::npos);
    EXPECT_NE(Trace().find("navTstAwTesteAuswahl: eigentlich e_gleich, hier aber e_niglei"),
              std::string::npos);
    EXPECT_EQ(navEreignisAusfuehren(5065), 2008) << "no rule answers 3B 04 00";
}

TEST_F(NavGtTest, AnswersThatEndBeforeTheBytesAStepReadsAreNotGood) {
    convState().navParam = 6;
    navAuswahlMerken(0x01, 0x06, 0x83);
    EXPECT_EQ(navEreignisAusfuehren(5060), 3042);
    EXPECT_EQ(navEreignisAusfuehren(5063), 2152);
    EXPECT_EQ(navEreignisAusfuehren(5062), 3042);
    // The values answer ends after R0: no value is taken from past its end.
    car().ReplaceEcu("navtel.prg", Telegramme("telegram 3B 04 06 = 3B len A0 00 00 07 xor\n"));
    EXPECT_EQ(navEreignisAusfuehren(5062), 2008);
    uint8_t r[3];
    navGemerkteWerte(r);
    EXPECT_EQ(std::vector<int>(r, r + 3), (std::vector<int>{0x01, 0x06, 0x83}));
    // An identification that ends before the unit's digits (its last byte, 35,
    // is the check byte): the unit number is 0, not "5" and a byte past the end.
    car().ReplaceEcu("navtel.prg",
                     Telegramme("telegram 3B 04 00 = 3B len A0 00 00 00 00 00 00 00 00 00 30 37 35\n"));
    EXPECT_EQ(navEreignisAusfuehren(5065), 2000);
    EXPECT_EQ(navAntwortAuswerten(8), 2179);
}

TEST_F(NavGtTest, BusyAnswersRepeatTheStepWithinTheBudget) {
    // Busy twice, then accepted: the write goes out three times.
    car().ReplaceEcu("navtel.prg",
                     Telegramme("telegram 3B 0A 07 * = 3B len A1 xor | 3B len A1 xor | 3B len A0 xor\n"));
    navParamSetzen(6);
    EXPECT_EQ(navEreignisAusfuehren(5063), 2152);
    EXPECT_EQ(Gesendet("3B 0A 07 01 FF 00 00 00 00"), 3u);
    // Busy for ever: ten telegrams, then 2008; a further step sends nothing.
    car().ReplaceEcu("navtel.prg", Telegramme("telegram 3B 0A 07 * = 3B len A1 xor\n"));
    navParamSetzen(6);
    car().ClearCallLog();
    EXPECT_EQ(navEreignisAusfuehren(5063), 2008);
    EXPECT_EQ(Gesendet("3B 0A 07 01 FF 00 00 00 00"), 10u);
    EXPECT_EQ(navEreignisAusfuehren(5062), 2008);
    EXPECT_EQ(Gesendet("3B 04 06"), 0u);
    // The identification: a busy answer whose repetition is accepted still
    // counts as failed, since only a repeated write gives 2152.
    car().ReplaceEcu("navtel.prg", Telegramme("telegram 7F 04 00 = 7F len A1 xor | 7F len A0 xor\n"));
    navParamSetzen(6);
    car().ClearCallLog();
    EXPECT_EQ(navEreignisAusfuehren(5061), 2008);
    EXPECT_EQ(Gesendet("7F 04 00"), 2u);
}

TEST_F(NavGtTest, SimulationSwitchTurns7FIntoEdAndDropsTheTimeOut) {
    // The interface block of protocol 6, wake-up address 0, 9600 baud, the
    // second time value 4000 (A0 0F) and the time-out value (C8 00 for 200).
    auto block = [](const char* zeit) {
        return std::string("\"SETZE_SG_PARAMETER_ALLG\", <06 00 80 25 00 00 00 00 00 00 A0 0F ") + zeit;
    };
    testutil::WriteFile("p2.sim", "");
    navParamSetzen(6);
    EXPECT_EQ(navEreignisAusfuehren(5061), 2000);
    EXPECT_EQ(Gesendet("ED 04 00"), 1u);
    EXPECT_EQ(Gesendet("7F 04 00"), 0u);
    EXPECT_EQ(car().CallLog().find(block("C8 00")), std::string::npos) << car().CallLog();
    std::remove("p2.sim");
    car().ClearCallLog();
    navParamSetzen(6);
    navIdLesen(0x7F);
    EXPECT_EQ(Gesendet("7F 04 00"), 1u);
    EXPECT_NE(car().CallLog().find(block("C8 00")), std::string::npos) << car().CallLog();
}

TEST_F(NavGtTest, UnitAndModeNumbersChooseVoiceAndMode) {
    // Mode "07" at bytes 12-13, unit "01" at bytes 14-15.
    car().ReplaceEcu(
        "navtel.prg",
        Telegramme("telegram 3B 04 00 = 3B len A0 00 00 00 00 00 00 00 00 00 30 37 30 31 xor\n"));
    convState().sprachen[0] = 0x81, convState().sprachen[1] = 0x86, convState().sprachen[2] = 0x83;
    navParamSetzen(6);
    EXPECT_EQ(navEreignisAusfuehren(5065), 2000);
    // 12 and 11 choose nothing; unit 1 takes step 6: the voice bits cleared.
    EXPECT_EQ(navAntwortAuswerten(8), 2179);
    EXPECT_EQ(navAuswahlHolen(4), 0x03);
    EXPECT_EQ(navAuswahlHolen(2), 0x01);
    EXPECT_NE(Trace().find("navAuswahlMerken: 01 06 03"), std::string::npos) << Trace();
    // k = 9 keeps the numbers of the last k = 8.
    EXPECT_EQ(navAntwortAuswerten(9), 2179);
}

// The EML ECU answering step telegrams of code 5 and 12 with the queued steps.
std::string Eml(const std::string& schritt5, const std::string& schritt12) {
    return "variant NAVTEL\naddress 0x00\ntelegram 22 09 06 05 00 F9 60 04 = " + schritt5 +
           "\ntelegram 22 09 06 0C 00 F9 60 04 = " + schritt12 + "\ntelegram 22 04 00 = 22 len A0 xor\n";
}

std::string Stufe(int r, int byte6 = 0) {
    char text[64];
    std::snprintf(text, sizeof text, "22 len A0 %02X 00 00 %02X xor", r, byte6);
    return text;
}

std::vector<int>& Fortschritt() {
    static std::vector<int> werte;
    return werte;
}

TEST_F(NavGtTest, EmlStagesOneToFive) {
    Fortschritt().clear();
    ConvHost host = convtest::TestHost();
    host.trelReportProgress = [](int p) { return Fortschritt().push_back(p), 0; };
    convSetHost(host);
    car().ReplaceEcu("navtel.prg", Eml(Stufe(1), Stufe(1) + " | " + Stufe(2) + " | " + Stufe(3) + " | " +
                                                     Stufe(4) + " | " + Stufe(5)));
    EXPECT_EQ(navEreignisAusfuehren(5050), 3042);
    double s = Sekunden([] { EXPECT_EQ(navEreignisAusfuehren(5051), 3042); });
    EXPECT_EQ(s, 2 * 15) << "the step-5 telegram and the step-12 telegram it leads to";
    for (int stufe = 2; stufe <= 4; ++stufe)
        EXPECT_EQ(navEreignisAusfuehren(5052), 3042) << stufe;
    EXPECT_EQ(navEreignisAusfuehren(5052), 2004);
    EXPECT_EQ(Fortschritt(), (std::vector<int>{100, 0, 100, 0}));
    EXPECT_EQ(navEreignisAusfuehren(5055), 3042);
    EXPECT_EQ(Gesendet("22 04 00"), 1u);
}

TEST_F(NavGtTest, EmlAnswersThatEndTheStage) {
    struct Case {
        const char* was;
        std::string antwort;
        RetEvent ereignis;
        size_t telegramme;  // step-12 telegrams sent
        double sekunden;    // 15 s after each telegram whose answer is judged
    } cases[] = {
        {"step 0 with BE", Stufe(0, 0xBE), 2009, 1, 15},
        {"step 0", Stufe(0, 0x12), 2094, 1, 15},
        {"refused: sent once more", "22 len A2 01 00 00 00 xor", 3043, 2, 15},
        {"without its step: sent once more", "22 len A0 xor", 3043, 2, 15},
        {"step 0 whose check byte is BE", "22 len A0 00 00 00 BE", 2094, 1, 15},
        {"an unexpected step for ever", Stufe(3), 3043, 10, 150},
    };
    for (const Case& c : cases) {
        car().ReplaceEcu("navtel.prg", Eml(Stufe(1), c.antwort));
        car().ClearCallLog();
        navEreignisAusfuehren(5050);
        const double s = Sekunden([&] { EXPECT_EQ(navEreignisAusfuehren(5052), c.ereignis) << c.was; });
        EXPECT_EQ(Gesendet("22 09 06 0C 00 F9 60 04"), c.telegramme) << c.was;
        EXPECT_EQ(s, c.sekunden) << c.was;
    }
}

}  // namespace
