// Tests of the radio flashing measure sm_rad, driven by scripted conversion
// events (the kind of radio against the series, the run's way to the flash
// data when the radio does not answer, and the wait before the check on the
// test clock), and on the simulated radio.
#include "trellib/actions/service/sm_rad.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "platform/clock.h"
#include "trellib/actions/service/sm_flash_test_util.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

using trelstepstest::SetSeriesRow;

TEST(SmRadTest, ContextOffersByKindAndSeries) {
    struct Case {
        int row, event, code;
        const char* value;  // the value RAF is offered with, null: nothing offered
    } cases[] = {
        {3, 2222, 0, ""},         {6, 2222, 0, ""},         {4, 2223, 0, ""},
        {7, 2224, 0, ""},         {3, 3043, 0, "RAFu"},     {3, 2223, 8100, nullptr},
        {4, 2222, 8100, nullptr}, {2, 2222, 8100, nullptr}, {3, 2220, 8147, nullptr},
        {3, 2221, 8147, nullptr}, {3, 2000, 8100, nullptr}, {3, 2008, 8112, nullptr},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(c.row);
        steps.Set("radioIdentLesen", {c.event});
        EXPECT_EQ(trellibGetSMRadioContext(), c.code) << c.row << " " << c.event;
        EXPECT_EQ(steps.Calls(), (Texts{"initAktion", "radioIdentLesen"}));
        EXPECT_EQ(trelGetMenu(), 6);
        EXPECT_EQ(trelGetMenuItem(), 1);
        EXPECT_EQ(trelLists().ckw, c.value ? Texts{"RAF"} : Texts{}) << c.event;
        EXPECT_EQ(trelLists().cv, c.value ? Texts{c.value} : Texts{}) << c.event;
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0);
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetSMRadioContext()");
        }
    }
}

TEST(SmRadTest, Run) {
    const Texts flash = {"initAktion", "gprogCmd(1)", "radioFlashen", "radioFlashPruefen"};
    struct Case {
        const char* name;
        int row;
        std::map<std::string, std::deque<int>> events;
        int code;
        Texts identify;    // the calls before the flashing
        size_t flashDone;  // how many of flash ran
    } cases[] = {
        {"identified", 3, {}, 0, {"radioIdentLesen"}, 4},
        {"not identifiable, row 3",
         3,
         {{"radioIdentLesen", {3043}}},
         0,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2225)", "radioDatensatzPruefen", "radioProgModeSetzen"},
         4},
        {"not identifiable, row 4",
         4,
         {{"radioIdentLesen", {3043}}},
         0,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2226)", "radioDatensatzPruefen", "radioProgModeSetzen"},
         4},
        {"not identifiable, row 6",
         6,
         {{"radioIdentLesen", {3043}}},
         0,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2227)", "radioDatensatzPruefen", "radioProgModeSetzen"},
         4},
        {"not identifiable, programming mode refused, row 7",
         7,
         {{"radioIdentLesen", {3043}}, {"radioProgModeSetzen", {3043}}},
         0,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2228)", "radioDatensatzPruefen", "radioProgModeSetzen"},
         4},
        {"programming mode fails otherwise",
         3,
         {{"radioIdentLesen", {3043}}, {"radioProgModeSetzen", {2008}}},
         8112,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2225)", "radioDatensatzPruefen", "radioProgModeSetzen"},
         0},
        // The data set is refused before the radio is switched to programming mode.
        {"not identifiable, data set refused",
         3,
         {{"radioIdentLesen", {3043}}, {"radioDatensatzPruefen", {2199}}},
         8140,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2225)", "radioDatensatzPruefen"},
         0},
        {"not identifiable, data-set programming does not start",
         4,
         {{"radioIdentLesen", {3043}}, {"radioDatensatzPruefen", {2057}}},
         8102,
         {"radioIdentLesen", "radioFlashDateiWaehlen(2226)", "radioDatensatzPruefen"},
         0},
        {"not identifiable on a series without radio data",
         2,
         {{"radioIdentLesen", {3043}}},
         8100,
         {"radioIdentLesen"},
         0},
        {"kind of another series", 3, {{"radioIdentLesen", {2223}}}, 8100, {"radioIdentLesen"}, 0},
        {"needs no flashing", 3, {{"radioIdentLesen", {2220}}}, 8147, {"radioIdentLesen"}, 0},
        {"identification fails", 3, {{"radioIdentLesen", {2058}}}, 8126, {"radioIdentLesen"}, 0},
        {"flashing fails", 3, {{"radioFlashen", {2199}}}, 8140, {"radioIdentLesen"}, 3},
        {"check fails", 3, {{"radioFlashPruefen", {3043}}}, 8100, {"radioIdentLesen"}, 4},
    };
    for (const Case& c : cases) {
        platform::TestClock clock;
        platform::ScopedClock scope(&clock);
        ScopedSteps steps;
        SetSeriesRow(c.row);
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibRunSMRadioAction(35, 0), c.code) << c.name;
        Texts expected = {"initAktion"};
        expected.insert(expected.end(), c.identify.begin(), c.identify.end());
        expected.insert(expected.end(), flash.begin(), flash.begin() + long(c.flashDone));
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        // The check waits five seconds after the flashing, on the process clock.
        EXPECT_EQ(clock.NowMicros() - 1000000, c.flashDone == 4 ? 5000000 : 0) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

TEST(SmRadTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    ScopedSteps steps;
    SetSeriesRow(3);
    EXPECT_EQ(trellibRunSMRadioAction(36, 86), 8012);
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMRadioAction()");
}

}  // namespace

// The measure on the simulated radio with the conversion library's steps: the
// built-in generation rows (part number and series code) with the flash data
// and coding job file of each code, for the series rows 3, 4, 6 and 7.
namespace {

using smflashtest::Progress;

class SmRadSimTest : public smflashtest::SmFlashTest {
  protected:
    void SetUp() override {
        SmFlashTest::SetUp();
        radioGenerationenReset();
        for (int g = 1; g <= 3; ++g) {
            const std::string& code = radioGeneration(g).code;
            testutil::WriteFile(env_ / ("data/develop/" + code + "cd.0pa"),
                                dstest::BlockFormSet(flashtest::Daten(Seed(g), smflashtest::kFlashBytes)));
            testutil::WriteFile(env_ / ("sgdat/radio" + code + ".ips"), flashtest::Fixture("radio.ips"));
        }
    }
    // The first byte of generation g's flash data.
    static int Seed(int g) { return 0x10 * g; }
    // The radio with its software number and part number; identifiable false:
    // it refuses its identification until it is programmed, and keeps in its
    // state whether it was switched to programming mode.
    void Radio(const std::string& sw, const std::string& sachNr, bool identifiable = true) {
        std::string text = flashtest::MitWert(flashtest::Fixture("cd53flsh.prg"), "SW_NR", sw);
        text = flashtest::MitWert(text, "VALDRA_NR", sachNr);
        if (!identifiable) {
            text = flashtest::MitJob(text, "ident",
                                     "  text JOB_STATUS = ${IDENT_STATUS}\n  int ID_SW_NR = ${SW_NR}\n"
                                     "  int ID_HW_NR = 3\n  text ID_VALDRA_NR = ${VALDRA_NR}\n");
            text = flashtest::MitJob(text, "flash_schreiben",
                                     "  flash write ANTWORT EMPFANG_CRC SPEICHER_CRC\n  store SW_NR = 60\n"
                                     "  store IDENT_STATUS = OKAY\n  text JOB_STATUS = OKAY\n");
            text =
                flashtest::MitJob(text, "set_prog_mode", "  store PROG_MODE = 1\n  text JOB_STATUS = OKAY\n");
            text.insert(text.find("\nvalue ") + 1, "value IDENT_STATUS = ERROR\nvalue PROG_MODE = 0\n");
        }
        car().ReplaceEcu("cd53flsh.prg", text);
        car().ClearCallLog();
    }
    // The radio's state file as the runtime keeps it (empty when none).
    std::string RadioState() const {
        const std::string path = tool_.root() + "/state/cd53flsh.state";
        return std::filesystem::exists(path) ? testutil::ReadFile(path) : "";
    }
};

// Identified by its part number or not identifiable at all, the radio is
// flashed with its series' data and answers the new software number.
TEST_F(SmRadSimTest, FlashedWithTheDataOfItsSeries) {
    struct Case {
        int row, generation;
    } cases[] = {{3, 1}, {4, 2}, {6, 1}, {7, 3}};
    for (const Case& c : cases) {
        for (const bool identifiable : {true, false}) {
            const std::string name =
                std::to_string(c.row) + (identifiable ? " identified" : " unidentifiable");
            SeriesRow(c.row);
            Radio("45", radioGeneration(c.generation).sachNr, identifiable);
            // The choice left from an earlier measure names another generation.
            radioFlashDateiWaehlen(c.generation == 3 ? 2226 : 2228);
            trelClearCkwCv();
            ASSERT_EQ(trellibGetSMRadioContext(), 0) << name;
            EXPECT_EQ(trelLists().ckw, Texts{"RAF"}) << name;
            EXPECT_EQ(trelLists().cv, Texts{identifiable ? "" : "RAFu"}) << name;
            EXPECT_EQ(Jobs("flash_schreiben"), 0u) << name;
            const int64_t before = env_.clock().NowMicros();
            Progress().clear();
            ASSERT_EQ(trellibRunSMRadioAction(35, 0), 0) << name << "\n" << TreeTrace("radio.trc");
            // Programming mode only for the radio that could not tell its kind.
            EXPECT_EQ(Jobs("set_prog_mode"), identifiable ? 0u : 1u) << name;
            EXPECT_EQ(Jobs("flash_loeschen"), 1u) << name;
            EXPECT_EQ(Jobs("flash_schreiben"), smflashtest::kFlashPortions) << name;
            EXPECT_EQ(Flash("cd53flsh", 0x30100, 64), Bytes(flashtest::Daten(Seed(c.generation)))) << name;
            EXPECT_EQ(radioFlashDatei(), radioGeneration(c.generation).code + "cd.0pa") << name;
            // The check reads the new number five seconds later, on the process clock.
            EXPECT_EQ(env_.clock().NowMicros() - before, 5000000) << name;
            EXPECT_NE(
                TreeTrace("radio.trc").find("Ausgelesene SwNr aus dem RADIO: 60\r\nFlash-Verifikation OK"),
                std::string::npos)
                << name;
            ASSERT_GT(Progress().size(), 1u) << name;
            EXPECT_EQ(Progress().back(), 100) << name;
            EXPECT_EQ(trelGetZcsFaChanged(), 0) << name;
        }
    }
}

// A radio that cannot tell its kind gets the data set of its series, which is
// converted and checked before the radio is switched to programming mode: a
// data set that cannot be programmed ends the run with 8140, the radio has
// seen no job but its identification and keeps its state and its flash.
TEST_F(SmRadSimTest, ARefusedDataSetLeavesTheUnidentifiedRadioAsItWas) {
    const std::string dataSet = radioGeneration(1).code + "cd.0pa";
    const std::string good = testutil::ReadFile(env_ / ("data/develop/" + dataSet));
    SeriesRow(3);
    for (const flashtest::KaputterSatz& set : flashtest::KaputteSaetze()) {
        Radio("45", radioGeneration(1).sachNr, false);
        Datensatz(dataSet, set.text);
        ASSERT_EQ(trellibGetSMRadioContext(), 0) << set.name;
        ASSERT_EQ(trelLists().cv, Texts{"RAFu"}) << set.name;
        const std::string state = RadioState(), flash = FlashDatei("cd53flsh");
        car().ClearCallLog();
        EXPECT_EQ(trellibRunSMRadioAction(35, 0), 8140) << set.name;
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, 8140) << set.name;
        EXPECT_EQ(Jobs("ident"), 1u) << set.name;
        EXPECT_EQ(Jobs("set_prog_mode") + Jobs("flash_loeschen") + Jobs("flash_schreiben"), 0u)
            << set.name << "\n"
            << car().CallLog();
        EXPECT_EQ(RadioState(), state) << set.name;
        EXPECT_EQ(FlashDatei("cd53flsh"), flash) << set.name;
        EXPECT_EQ(datGetKfInitialised(), 0) << set.name;
        EXPECT_EQ(datGetDirectFileMode(), 1) << set.name;
    }
    // With its data set whole again the same radio is switched and flashed.
    Datensatz(dataSet, good);
    car().ClearCallLog();
    EXPECT_EQ(trellibRunSMRadioAction(35, 0), 0) << TreeTrace("radio.trc");
    EXPECT_EQ(Jobs("set_prog_mode"), 1u);
    EXPECT_NE(RadioState().find("value PROG_MODE 1\n"), std::string::npos) << RadioState();
    EXPECT_EQ(Flash("cd53flsh", 0x30100, 64), Bytes(flashtest::Daten(Seed(1))));
}

// A radio of another series' kind or one that needs no flashing: context and
// run end with the code, nothing is flashed.
TEST_F(SmRadSimTest, RefusedRadiosAreNeverFlashed) {
    struct Case {
        const char* name;
        int row, generation;
        const char* sw;
        int code;
    } cases[] = {
        {"kind 2223 on row 3", 3, 2, "45", 8100},
        {"kind 2224 on row 6", 6, 3, "45", 8100},
        {"new software already (2220)", 3, 1, "60", 8147},
        {"part number of no row (2221)", 4, 0, "45", 8147},
    };
    for (const Case& c : cases) {
        SeriesRow(c.row);
        Radio(c.sw, c.generation ? radioGeneration(c.generation).sachNr : std::string("7777777"));
        trelClearCkwCv();
        EXPECT_EQ(trellibGetSMRadioContext(), c.code) << c.name;
        EXPECT_TRUE(trelLists().ckw.empty()) << c.name;
        EXPECT_EQ(trellibRunSMRadioAction(35, 0), c.code) << c.name;
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMRadioAction()");
        EXPECT_EQ(Jobs("set_prog_mode"), 0u) << c.name;
        EXPECT_EQ(Jobs("flash_loeschen") + Jobs("flash_schreiben"), 0u) << c.name;
    }
}

}  // namespace
