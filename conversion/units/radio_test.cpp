// The radio module's measure against the simulated module: the generation by
// part number or selection, the programming through data-set programming and
// the check of the new software number.
#include "conversion/units/radio.h"

#include <gtest/gtest.h>

#include "coding/base/coding_settings.h"
#include "coding/dataset/moddat2.h"
#include "conversion/units/flash_test_util.h"

namespace {

// The generations of the tests: part number and code.
const char* const kSachNr[3] = {"1234567", "2345678", "3456789"};
const char* const kCode[3] = {"ga", "gb", "gc"};

class RadioTest : public flashtest::FlashTest {
  protected:
    void SetUp() override {
        FlashTest::SetUp();
        ASSERT_EQ(setRadioTracePath(tool_.trace_dir().c_str()), 0);
        // Each generation's data set (its own bytes) and its coding job file.
        for (int g = 0; g < 3; ++g) {
            ASSERT_EQ(radioSetGeneration(g + 1, kSachNr[g], kCode[g]), 0);
            testutil::WriteFile(env_ / ("data/develop/" + std::string(kCode[g]) + "cd.0pa"),
                                dstest::BlockFormSet(flashtest::Daten(0x10 * (g + 1))));
            testutil::WriteFile(env_ / ("sgdat/radio" + std::string(kCode[g]) + ".ips"),
                                flashtest::Fixture("radio.ips"));
        }
    }
    void TearDown() override {
        radioGenerationenReset();
        FlashTest::TearDown();
    }
    std::string RadioTrace() const { return tool_.ReadTreeFile("trace/radio.trc"); }
    // The module with software number and part number given.
    void Modul(const std::string& sw, const std::string& sach_nr) {
        std::string text = flashtest::MitWert(flashtest::Fixture("cd53flsh.prg"), "SW_NR", sw);
        car().ReplaceEcu("cd53flsh.prg", flashtest::MitWert(text, "VALDRA_NR", sach_nr));
    }
    void ModulJob(const std::string& job, const std::string& lines) {
        car().ReplaceEcu("cd53flsh.prg", flashtest::MitJob(flashtest::Fixture("cd53flsh.prg"), job, lines));
    }
    void ExpectGeneration(int g) const {
        EXPECT_EQ(radioSgbdName(), "radio" + std::string(kCode[g - 1]));
        EXPECT_EQ(radioFlashDatei(), std::string(kCode[g - 1]) + "cd.0pa");
    }
};

TEST_F(RadioTest, IdentificationRecognisesTheGenerationByPartNumber) {
    EXPECT_EQ(radioSgbdName(), "radioxxx");
    EXPECT_EQ(radioFlashDatei(), "xxxcd.0pa");
    for (int g = 3; g >= 1; --g) {
        Modul("45", kSachNr[g - 1]);
        std::string text = "alt";
        EXPECT_EQ(radioIdentLesen(&text), RetEvent(2221 + g));
        EXPECT_EQ(text, "");
        ExpectGeneration(g);
    }
    EXPECT_EQ(RadioTrace(),
              "Ausgelesene SwNr aus dem RADIO: 45\r\nAusgelesene HwNr aus dem RADIO: 3\r\n"
              "Ausgelesene ValdraNr aus dem RADIO: 1234567\r\nIdent Lesen OK\r\n");
    // A part number in no row keeps the previous choice.
    Modul("45", "7777777");
    EXPECT_EQ(radioIdentLesen(nullptr), 2221);
    ExpectGeneration(1);
    // Software outside 0 to 59 needs no flashing, unless radio_p3.tst says so.
    for (const char* sw : {"60", "-1"}) {
        Modul(sw, kSachNr[1]);
        EXPECT_EQ(radioIdentLesen(nullptr), 2220) << sw;
        ExpectGeneration(1);
    }
    EXPECT_EQ(RadioTrace().find("HwNr"), std::string::npos);
    Schalter("radio_p3.tst");
    Modul("60", kSachNr[1]);
    EXPECT_EQ(radioIdentLesen(nullptr), 2223);
    ExpectGeneration(2);
    // Nothing of the measure goes to the conversion trace.
    EXPECT_EQ(Trace().find("RADIO"), std::string::npos);
}

TEST_F(RadioTest, IdentificationFailures) {
    struct Case {
        const char* lines;
        RetEvent event;
        const char* trace;
    } cases[] = {
        {"  noanswer\n", 3043,
         "Ident nicht moeglich oder kein Ergebnis: \r\nRetwert = -2 (auch bei Fehler weiter)\r\n"},
        {"  text JOB_STATUS = ERROR\n  int ID_SW_NR = 45\n", 3043,
         "Retwert = -2 (auch bei Fehler weiter)\r\n"},
        {"  text JOB_STATUS = OKAY\n  int ID_HW_NR = 3\n", 3043,
         "Api_Result_Text:    ID_SW_NR\r\nRetwert = -3\r\n"},
        {"  text JOB_STATUS = OKAY\n  int ID_SW_NR = 45\n  text ID_VALDRA_NR = 1234567\n", 3043,
         "Api_Result_Text:    ID_HW_NR\r\nRetwert = -4\r\n"},
        {"  text JOB_STATUS = OKAY\n  int ID_SW_NR = 45\n  int ID_HW_NR = 3\n", 3043,
         "Api_Result_Text:    ID_VALDRA_NR\r\nRetwert = -5\r\n"},
        // The binding's error number: 13 an interface that does not answer, 95 a job the module lacks.
        {"  error 13 \"no line\"\n", 2008, "Retwert = -2"},
        {"  error 95 \"job not found\"\n", 2058, "Retwert = -2"},
    };
    for (const Case& c : cases) {
        ModulJob("ident", c.lines);
        EXPECT_EQ(radioIdentLesen(nullptr), c.event) << c.lines;
        EXPECT_NE(RadioTrace().find(c.trace), std::string::npos) << c.lines << RadioTrace();
        EXPECT_EQ(radioSgbdName(), "radioxxx");
    }
}

TEST_F(RadioTest, ProgrammingModeAndChoiceBySelection) {
    EXPECT_EQ(radioProgModeSetzen(), 3042);
    EXPECT_NE(car().CallLog().find("\"set_prog_mode\""), std::string::npos);
    ModulJob("set_prog_mode", "  noanswer\n");
    EXPECT_EQ(radioProgModeSetzen(), 3043);
    EXPECT_NE(RadioTrace().find("Set prog mode OK\r\nSet prog mode nicht moeglich oder kein Ergebnis: \r\n"
                                "Retwert = -2 (auch bei Fehler weiter)\r\n"),
              std::string::npos);
    struct Case {
        RetEvent auswahl;
        int generation;  // the generation chosen afterwards
    } cases[] = {{2226, 2}, {2227, 1}, {2228, 3}, {2229, 3}, {2225, 1}, {2222, 1}};
    for (const Case& c : cases) {
        radioFlashDateiWaehlen(c.auswahl);
        ExpectGeneration(c.generation);
    }
}

TEST_F(RadioTest, FlashingProgramsTheGenerationsDataAndTheCheckReadsTheNewNumber) {
    Modul("45", kSachNr[1]);
    ASSERT_EQ(radioIdentLesen(nullptr), 2223);
    EXPECT_EQ(radioFlashPruefen(), 3043);  // still 45
    car().ClearCallLog();
    ASSERT_EQ(radioFlashen(), 3042);
    EXPECT_EQ(Flash("cd53flsh", 0x30100, 64), Bytes(flashtest::Daten(0x20)));
    EXPECT_NE(car().CallLog().find("\"cd53flsh\", \"flash_schreiben\""), std::string::npos)
        << car().CallLog();
    ASSERT_FALSE(flashtest::Host().progress.empty());
    EXPECT_EQ(flashtest::Host().progress.back(), 100);
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(datGetDirectFileMode(), 1);
    EXPECT_EQ(radioFlashPruefen(), 3042);
    EXPECT_NE(RadioTrace().find("Programmieren Intel Hex File OK\r\nAusgelesene SwNr aus dem RADIO: 60\r\n"
                                "Flash-Verifikation OK\r\n"),
              std::string::npos);
    // The series' choice for a module that cannot tell its generation.
    radioFlashDateiWaehlen(2228);
    ASSERT_EQ(radioFlashen(), 3042);
    EXPECT_EQ(Flash("cd53flsh", 0x30100, 64), Bytes(flashtest::Daten(0x30)));
}

TEST_F(RadioTest, SimulatedFlashingProgramsNothing) {
    Schalter("rfp.sim");
    radioFlashDateiWaehlen(2225);
    car().ClearCallLog();
    EXPECT_EQ(radioFlashen(), 3042);
    EXPECT_EQ(car().CallLog().find("__apiJob("), std::string::npos);
    EXPECT_EQ(car().CallLog().find("enableServer"), std::string::npos);
    EXPECT_TRUE(flashtest::Host().progress.empty());
    EXPECT_EQ(datGetDirectFileMode(), 1);
}

TEST_F(RadioTest, FlashingFailures) {
    // The names at start match no data set: the programming fails.
    EXPECT_EQ(radioFlashen(), 2199);
    EXPECT_NE(RadioTrace().find("Flash nicht korrekt programmiert: \r\nRetwert = -4\r\n"), std::string::npos);
    EXPECT_EQ(datGetDirectFileMode(), 1);
    // A cooperating process of an ID outside 1 to 99: data-set programming does not start.
    radioFlashDateiWaehlen(2225);
    flashtest::Host().processId = 100;
    car().ClearCallLog();
    EXPECT_EQ(radioFlashen(), 2057);
    EXPECT_NE(RadioTrace().find("coapiKfInit nicht ausfuehrbar: \r\nRetwert = -3\r\n"), std::string::npos);
    EXPECT_EQ(car().CallLog().find("flash_"), std::string::npos);
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(datGetDirectFileMode(), 1);
    // A cooperating process of ID 2 programs.
    flashtest::Host().processId = 2;
    EXPECT_EQ(radioFlashen(), 3042);
    EXPECT_NE(car().CallLog().find("_enableServer@4(0)"), std::string::npos);
    EXPECT_EQ(Flash("cd53flsh", 0x30100, 64), Bytes(flashtest::Daten(0x10)));
}

// A data set that cannot be programmed is refused before the programming
// script erases the radio: its flash stays byte for byte.
TEST_F(RadioTest, ABrokenDataSetLeavesTheRadioUntouched) {
    radioFlashDateiWaehlen(2226);
    ASSERT_EQ(radioFlashen(), 3042);
    ExpectBrokenSetsRefused("gbcd.0pa", "cd53flsh", radioFlashen, [] {});
}

// The check before the radio is changed: the data set radioFlashen would
// program is converted and read through without a job on the radio; one that
// cannot be programmed is refused the same way.
TEST_F(RadioTest, TheDataSetIsCheckedWithoutAJobOnTheRadio) {
    radioFlashDateiWaehlen(2226);
    ASSERT_EQ(radioFlashen(), 3042);
    const std::string flashed = FlashDatei("cd53flsh");
    car().ClearCallLog();
    EXPECT_EQ(radioDatensatzPruefen(), 3042);
    EXPECT_EQ(car().CallLog().find("__apiJob("), std::string::npos) << car().CallLog();
    EXPECT_EQ(FlashDatei("cd53flsh"), flashed);
    EXPECT_EQ(datGetKfInitialised(), 0);
    EXPECT_EQ(datGetDirectFileMode(), 1);
    ExpectBrokenSetsRefused("gbcd.0pa", "cd53flsh", radioDatensatzPruefen, [] {});
}

TEST_F(RadioTest, CheckOfTheNewSoftwareNumber) {
    struct Case {
        const char* sw;
        RetEvent event;
    } cases[] = {{"60", 3042}, {"59", 3043}, {"0", 3043}};
    for (const Case& c : cases) {
        Modul(c.sw, kSachNr[0]);
        const std::string before = RadioTrace();
        EXPECT_EQ(radioFlashPruefen(), c.event) << c.sw;
        // Another number ends without a trace line of its own.
        if (c.event == 3043) {
            EXPECT_EQ(RadioTrace(), before + "Ausgelesene SwNr aus dem RADIO: " + c.sw + "\r\n") << c.sw;
        }
    }
    ModulJob("ident", "  noanswer\n");
    EXPECT_EQ(radioFlashPruefen(), 3043);
    ModulJob("ident", "  text JOB_STATUS = OKAY\n");
    EXPECT_EQ(radioFlashPruefen(), 3043);
    EXPECT_NE(RadioTrace().find("Api_Result_Text:    ID_SW_NR\r\nRetwert = -3\r\n"), std::string::npos);
}

TEST_F(RadioTest, GenerationRowsAndTraceNameBound) {
    EXPECT_EQ(radioSetGeneration(0, "1234567", "ga"), -1);
    EXPECT_EQ(radioSetGeneration(4, "1234567", "ga"), -1);
    EXPECT_EQ(radioSetGeneration(1, "123456", "ga"), -1);
    EXPECT_EQ(radioSetGeneration(1, "1234567", ""), -1);
    EXPECT_EQ(radioSetGeneration(1, "1234567", "abcdef"), -1);
    EXPECT_EQ(radioGeneration(1).sachNr, kSachNr[0]);
    EXPECT_EQ(radioGeneration(1).identEreignis, 2222);
    radioGenerationenReset();
    EXPECT_EQ(radioGeneration(3).identEreignis, 2224);
    EXPECT_NE(radioGeneration(3).sachNr, kSachNr[2]);
    EXPECT_EQ(setRadioTracePath((std::string(251, 'd') + "/").c_str()), -1);
    EXPECT_EQ(radioTraceName(), tool_.trace_dir() + "radio.trc");
}

}  // namespace
