// Tests of the radio flashing measure sm_rad, driven by scripted conversion
// events: the kind of radio against the series, the run's way to the flash
// data when the radio does not answer, and the wait before the check on the
// test clock.
#include "trellib/sm_rad.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "platform/clock.h"
#include "trellib/trelcall.h"
#include "trellib/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

// Rows count from 1, so row 3 selects kSysConfActionSeries[2]. The row is not range-checked: 0
// would index before the table.
void SetSeriesRow(int row) {
    trelCallData().brCode = kSysConfActionSeries[row - 1].code;
}

TEST(SmRadTest, ContextOffersByKindAndSeries) {
    // Event and row are judged together: 2222 is accepted on rows 3 and 6 but ends with 8100 on
    // rows 4 and 2. Event 3043 still gives an offer on row 3, with the value RAFu instead of an
    // empty text.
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
        // The same two calls are expected for refused events too: the context decides after the
        // identification and calls no further step.
        EXPECT_EQ(steps.Calls(), (Texts{"initAktion", "radioIdentLesen"}));
        EXPECT_EQ(trelGetMenu(), 6);
        EXPECT_EQ(trelGetMenuItem(), 1);
        EXPECT_EQ(trelLists().ckw, c.value ? Texts{"RAF"} : Texts{}) << c.event;
        // An empty text is still an entry: value "" expects a list with one empty string, as long
        // as the keyword list, while null expects no entry at all.
        EXPECT_EQ(trelLists().cv, c.value ? Texts{c.value} : Texts{}) << c.event;
        EXPECT_EQ(zanbErrorRecorded(), c.code != 0);
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetSMRadioContext()");
        }
    }
}

TEST(SmRadTest, Run) {
    // The tail of calls that a successful run shares. Its initAktion is the second one of the run,
    // since the expected calls already open with one before the identification.
    const Texts flash = {"initAktion", "gprogCmd(1)", "radioFlashen", "radioFlashPruefen"};
    struct Case {
        const char* name;
        int row;
        // Steps not named here keep the script's default, which lets the run go on: the empty map
        // of the first case ends with 0 after all four flash calls.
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
         {"radioIdentLesen", "radioProgModeSetzen", "radioFlashDateiWaehlen(2225)"},
         4},
        {"not identifiable, row 4",
         4,
         {{"radioIdentLesen", {3043}}},
         0,
         {"radioIdentLesen", "radioProgModeSetzen", "radioFlashDateiWaehlen(2226)"},
         4},
        {"not identifiable, row 6",
         6,
         {{"radioIdentLesen", {3043}}},
         0,
         {"radioIdentLesen", "radioProgModeSetzen", "radioFlashDateiWaehlen(2227)"},
         4},
        {"not identifiable, programming mode refused, row 7",
         7,
         {{"radioIdentLesen", {3043}}, {"radioProgModeSetzen", {3043}}},
         0,
         {"radioIdentLesen", "radioProgModeSetzen", "radioFlashDateiWaehlen(2228)"},
         4},
        {"programming mode fails otherwise",
         3,
         {{"radioIdentLesen", {3043}}, {"radioProgModeSetzen", {2008}}},
         8112,
         {"radioIdentLesen", "radioProgModeSetzen"},
         0},
        {"not identifiable on a series without radio data",
         2,
         {{"radioIdentLesen", {3043}}},
         8100,
         {"radioIdentLesen", "radioProgModeSetzen"},
         0},
        {"kind of another series", 3, {{"radioIdentLesen", {2223}}}, 8100, {"radioIdentLesen"}, 0},
        {"needs no flashing", 3, {{"radioIdentLesen", {2220}}}, 8147, {"radioIdentLesen"}, 0},
        {"identification fails", 3, {{"radioIdentLesen", {2058}}}, 8126, {"radioIdentLesen"}, 0},
        {"flashing fails", 3, {{"radioFlashen", {2199}}}, 8140, {"radioIdentLesen"}, 3},
        {"check fails", 3, {{"radioFlashPruefen", {3043}}}, 8100, {"radioIdentLesen"}, 4},
    };
    for (const Case& c : cases) {
        // The elapsed time is taken as NowMicros() minus 1000000, so each case needs its own
        // clock; a shared one would carry the five seconds of one case into the next. It is
        // declared before the scope that holds its address and so outlives it.
        platform::TestClock clock;
        platform::ScopedClock scope(&clock);
        ScopedSteps steps;
        SetSeriesRow(c.row);
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibRunSMRadioAction(35, 0), c.code) << c.name;
        Texts expected = {"initAktion"};
        expected.insert(expected.end(), c.identify.begin(), c.identify.end());
        // flashDone counts the failing step too: with 3 the tail is initAktion, gprogCmd(1),
        // radioFlashen, and radioFlashPruefen is not reached. It must not exceed 4, the length of
        // flash.
        expected.insert(expected.end(), flash.begin(), flash.begin() + long(c.flashDone));
        EXPECT_EQ(steps.Calls(), expected) << c.name;
        // The check waits five seconds after the flashing, on the process clock.
        EXPECT_EQ(clock.NowMicros() - 1000000, c.flashDone == 4 ? 5000000 : 0) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
    }
}

TEST(SmRadTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    ScopedSteps steps;
    // Row 3 succeeds above with the arguments 35 and 0, so the 8012 here comes from the arguments
    // and not from the series.
    SetSeriesRow(3);
    EXPECT_EQ(trellibRunSMRadioAction(36, 86), 8012);
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunSMRadioAction()");
}

}  // namespace
