// Tests of the throttle-module coding and adaptation cod_eml, driven by
// scripted conversion events on the test clock.
#include "trellib/actions/coding/cod_eml.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/coapieba.h"
#include "coding/base/codsgkomm.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "platform/clock.h"
#include "runtime/simtest.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

const Texts kAdaptation = {"nav(5050)", "nav(5053)", "nav(5055)", "nav(5053)"};

using trelstepstest::SetSeriesRow;

Texts Concat(Texts a, const Texts& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(CodEmlTest, ContextChecksTheThrottleModule) {
    struct Case {
        const char* step;
        int event, code;
    } cases[] = {{"", 0, 0}, {"tstAktSgTyp(28)", 2016, 8125}, {"sg_anspr(100)", 2001, 8104}};
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(3);
        if (*c.step) steps.Set(c.step, {c.event});
        EXPECT_EQ(trellibGetCODEmlContext(), c.code) << c.step;
        EXPECT_EQ(trelGetMenu(), 4);
        EXPECT_EQ(trelGetMenuItem(), 2);
        EXPECT_EQ(trelLists().ckw, c.code == 0 ? Texts{"ECO"} : Texts{}) << c.step;
    }
}

TEST(CodEmlTest, AdaptationOnlyWithECOp) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    ScopedSteps steps;
    SetSeriesRow(2);
    steps.Set("cmpZcs", {2047});
    const int64_t before = clock.NowMicros();
    EXPECT_EQ(trellibRunCODEmlAction(4, 5), 0);
    EXPECT_EQ(steps.Calls(),
              Concat({"initAktion", "gprogCmd(1)"}, Concat(kAdaptation, {"nav(5051)", "nav(5054)"})));
    EXPECT_EQ(clock.NowMicros() - before, 12000000);  // the pause after the start
    EXPECT_EQ(trelGetZcsFaChanged(), 0);
}

TEST(CodEmlTest, CodingAndAdaptationWithECOe) {
    struct Case {
        const char* name;
        int row;
        std::map<std::string, std::deque<int>> events;
        int code, changed;
        Texts coding;
    } cases[] = {
        {"unchanged: both units looked at", 2, {}, 0, 0, {"getEwsStatus", "tstZcsImKmb", "cmpZcsImSg(21)"}},
        {"changed", 2, {{"cmpZcs", {2047}}}, 0, 1, {"getEwsStatus", "writeZcsSg(21)"}},
        {"changed on row 7", 7, {{"cmpZcs", {2047}}}, 0, 1, {"getEwsStatus", "writeZcsSg(11)"}},
        {"changed, entry fails",
         2,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2001}}},
         8120,
         1,
         {"getEwsStatus", "ewsZcsEintragen", "writeZcsSg(21)"}},
    };
    const Texts codingSteps = {"sg_anspr(100)", "readSgIdent", "readZcsFa", "saveZcs",
                               "vnr_umschl",    "sg_cod",      "cmpZcs"};
    for (const Case& c : cases) {
        platform::TestClock clock;
        platform::ScopedClock scoped(&clock);
        ScopedSteps steps;
        SetSeriesRow(c.row);
        for (const auto& [call, events] : c.events)
            steps.Set(call, events);
        EXPECT_EQ(trellibRunCODEmlAction(4, 4), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        const Texts expected = Concat(Concat({"initAktion", "gprogCmd(1)"}, Concat(codingSteps, c.coding)),
                                      Concat(kAdaptation, {"nav(5051)", "nav(5054)"}));
        EXPECT_EQ(steps.Calls(), expected) << c.name;
    }
    // A series without ZCS-holding ECU ends the changed ZCS's write-back.
    ScopedSteps steps;
    SetSeriesRow(1);
    steps.Set("cmpZcs", {2047});
    EXPECT_EQ(trellibRunCODEmlAction(4, 4), 8101);
    EXPECT_FALSE(steps.Called("nav(5050)"));
}

TEST(CodEmlTest, StagesRepeatUntilTheLastIsDone) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    ScopedSteps steps;
    SetSeriesRow(2);
    steps.Set("nav(5051)", {3042, 3042, 3042, 2004});
    EXPECT_EQ(trellibRunCODEmlAction(4, 5), 0);
    EXPECT_EQ(steps.Calls(),
              Concat({"initAktion", "gprogCmd(1)"},
                     Concat(kAdaptation, {"nav(5051)", "nav(5051)", "nav(5051)", "nav(5051)", "nav(5054)"})));
}

// A failing telegram step closes the sequence and ends with its own code.
TEST(CodEmlTest, FailingTelegramStepClosesTheSequence) {
    struct Case {
        const char* step;
        std::deque<int> events;
        int code;
        size_t stepsBeforeEnd;  // adaptation steps made before the closing 5054
    } cases[] = {
        {"nav(5050)", {2055}, 8101, 1},       {"nav(5055)", {2008}, 8112, 3},
        {"nav(5053)", {3042, 2001}, 8104, 4}, {"nav(5051)", {3042, 2094}, 8139, 6},
        {"nav(5051)", {3043}, 8100, 5},
    };
    for (const Case& c : cases) {
        platform::TestClock clock;
        platform::ScopedClock scoped(&clock);
        ScopedSteps steps;
        SetSeriesRow(2);
        steps.Set(c.step, c.events);
        EXPECT_EQ(trellibRunCODEmlAction(4, 5), c.code) << c.step;
        const Texts& calls = steps.Calls();
        ASSERT_EQ(calls.size(), 2 + c.stepsBeforeEnd + 1) << c.step;
        EXPECT_EQ(calls.back(), "nav(5054)") << c.step;
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code) << c.step;
    }
}

// The throttle module on the simulated runtime, reached over raw telegrams at
// the interface's wake-up address: each stage telegram (code 5) is answered
// with the module's current stage, the follow-up (code 12) confirms it; the
// fifth confirmation ends the last stage. lastStage is what the module reports
// to the fifth stage telegram.
std::string EmlModule(int lastStage) {
    std::string stage5, stage12;
    for (int stage = 1; stage <= 5; ++stage) {
        char text[48];
        std::snprintf(text, sizeof text, "22 len A0 %02X 00 00 00 xor", stage == 5 ? lastStage : stage);
        stage5 += (stage5.empty() ? "" : " | ") + std::string(text);
        std::snprintf(text, sizeof text, "22 len A0 %02X 00 00 00 xor", stage);
        stage12 += (stage12.empty() ? "" : " | ") + std::string(text);
    }
    return "variant EMLTEL\naddress 0x00\ntelegram 22 09 06 05 00 F9 60 04 = " + stage5 +
           "\ntelegram 22 09 06 0C 00 F9 60 04 = " + stage12 + "\ntelegram 22 04 00 = 22 len A0 xor\n";
}

std::vector<int>& Progress() {
    static std::vector<int> percents;
    return percents;
}

TEST(CodEmlTest, AdaptationOnTheSimulatedModule) {
    struct Case {
        const char* name;
        int lastStage, code;
        size_t stageTelegrams;
        int seconds;                // the pause after the start, 15 s after each stage telegram
        std::vector<int> progress;  // reported at the start and as stages 2 to 5 are reached
    } cases[] = {
        {"five stages", 5, 0, 10, 12 + 10 * 15, {0, 0, 100, 0, 100, 0}},
        // The module stuck in stage 4: the step sends the stage telegram again
        // in its ten rounds, fails, and the sequence is closed.
        {"last stage never reached", 4, 8100, 18, 12 + 18 * 15, {0, 0, 100, 0, 100, 0}},
    };
    for (const Case& c : cases) {
        platform::TestClock clock;
        platform::ScopedClock scoped(&clock);
        testutil::SimVehicle car;
        car.Describe("emltel.prg", EmlModule(c.lastStage));
        trelCallReset();
        trelInstallConvHost();
        trelSetSteps(trelDefaultSteps());
        SetSeriesRow(2);
        ASSERT_NE(coapiMorvaneApiInit(), 0);
        Progress().clear();
        trelSetProgressCallback([](int percent) { return Progress().push_back(percent), 0; });
        const int64_t before = clock.NowMicros();
        EXPECT_EQ(trellibRunCODEmlAction(4, 5), c.code) << c.name;
        EXPECT_EQ(clock.NowMicros() - before, int64_t(c.seconds) * 1000000) << c.name;
        const std::string calls = car.CallLog();
        EXPECT_EQ(testutil::CountOf(calls, "<22 09 06 05 00 F9 60 04>") +
                      testutil::CountOf(calls, "<22 09 06 0C 00 F9 60 04>"),
                  c.stageTelegrams)
            << c.name;
        EXPECT_EQ(testutil::CountOf(calls, "<22 04 00>"), 1u) << c.name;
        EXPECT_EQ(Progress(), c.progress) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), 0) << c.name;
        trelSetProgressCallback(nullptr);
        dii_end();
    }
}

TEST(CodEmlTest, RunRefusesOtherKeywords) {
    ScopedSteps steps;
    SetSeriesRow(2);
    EXPECT_EQ(trellibRunCODEmlAction(3, 4), 8012);
    EXPECT_TRUE(steps.Calls().empty());
}

}  // namespace
