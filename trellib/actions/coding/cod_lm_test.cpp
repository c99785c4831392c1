// Tests of the light-module coding cod_lm and the coding actions' series
// numbers, driven by scripted conversion events.
#include "trellib/actions/coding/cod_lm.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "trellib/actions/coding/trelcod.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

using trelstepstest::SetSeriesRow;

void SetEvents(ScopedSteps* steps, const Events& events) {
    for (const auto& [call, list] : events)
        steps->Set(call, list);
}

TEST(CodLmTest, SeriesNumbersByRow) {
    struct Case {
        int row, item, type, zcsEcu;
    } cases[] = {{2, 14, 24, 21}, {3, 14, 33, 21}, {4, 14, 49, 11},
                 {5, 14, 33, 21}, {6, 14, 33, 21}, {7, 96, 64, 11}};
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(c.row);
        EXPECT_EQ(trellibGetCODLightModulContext(), 0) << c.row;
        EXPECT_EQ(trelGetMenu(), 1) << c.row;
        EXPECT_EQ(trelGetMenuItem(), c.item) << c.row;
        EXPECT_TRUE(steps.Called("tstAktSgTyp(" + std::to_string(c.type) + ")")) << c.row;
        EXPECT_EQ(trelCodZcsEcu(trelCallData().brCode), c.zcsEcu) << c.row;
        EXPECT_EQ(trelLists().ckw, (Texts{"KMW", "MIW", "LCO"})) << c.row;
        EXPECT_EQ(trelLists().cv, (Texts{"KMW012300", "MIW007626", ""})) << c.row;
    }
    // Row 1 and unknown codes are not served; their ZCS write-back has no ECU.
    for (int32_t code : {kSysConfActionSeries[0].code, int32_t(-5)}) {
        ScopedSteps steps;
        trelCallData().brCode = code;
        EXPECT_EQ(trellibGetCODLightModulContext(), 8000);
        EXPECT_EQ(trellibRunCODLightModulAction(3, 3), 8000);
        EXPECT_TRUE(steps.Calls().empty());
        EXPECT_EQ(trelCodZcsEcu(code), 0);
    }
}

TEST(CodLmTest, ContextByTheModulesVin) {
    struct Case {
        const char* name;
        Events events;
        int code;
        bool offers;
    } cases[] = {
        {"placeholder VIN in the module", {{"cmpFgNrModul", {2064}}}, 0, true},
        {"another VIN, the vehicle's set", {{"cmpFgNrModul", {2063}}}, 8130, false},
        {"another VIN, the vehicle's the placeholder",
         {{"cmpFgNrModul", {2063}}, {"tstFgNrGesetzt", {2064}}},
         8129,
         false},
        {"not the light module", {{"tstAktSgTyp(24)", {2016}}}, 8125, false},
        {"distance not read", {{"readFgNrGwsz", {2068}}}, 8104, false},
    };
    for (const Case& c : cases) {
        testutil::TempDir dir;
        ASSERT_EQ(zanbInitTrace((dir / "zanb.trc").c_str(), 9), 0);
        ScopedSteps steps;
        SetSeriesRow(2);
        SetEvents(&steps, c.events);
        EXPECT_EQ(trellibGetCODLightModulContext(), c.code) << c.name;
        zanbEndTrace();
        EXPECT_EQ(trelLists().ckw, c.offers ? (Texts{"KMW", "MIW", "LCO"}) : Texts{}) << c.name;
        const std::string trace = testutil::ReadFile(dir / "zanb.trc");
        if (c.code == 0) {
            // The placeholder VIN is accepted with a warning line.
            EXPECT_NE(trace.find("RetEvent = 2064"), std::string::npos) << trace;
        } else {
            EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code) << c.name;
        }
    }
}

TEST(CodLmTest, RunCodesAndWritesBack) {
    const Texts prefix = {"initAktion",      "gprogCmd(1)", "sg_anspr(100)", "readSgIdent",
                          "tstAktSgTyp(24)", "readZcsFa",   "saveZcs",       "readFgNrGwsz",
                          "cmpFgNrModul",    "vnr_umschl",  "sg_cod",        "cmpZcs"};
    struct Case {
        const char* name;
        int row, isFa;
        Events events;
        int code, changed;
        Texts tail;
    } cases[] = {
        {"unchanged", 2, 0, {}, 0, 0, {"getFaFzgEreignis"}},
        {"changed, no immobiliser",
         2,
         0,
         {{"cmpZcs", {2047}}},
         0,
         1,
         {"getEwsStatus", "writeZcsSg(21)", "getFaFzgEreignis"}},
        {"changed, entry fails",
         2,
         0,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         {"getEwsStatus", "ewsZcsEintragen", "writeZcsSg(21)", "getFaFzgEreignis"}},
        {"changed, write into the ECU fails",
         2,
         0,
         {{"cmpZcs", {2047}}, {"writeZcsSg(21)", {2016}}},
         8125,
         1,
         {"getEwsStatus", "writeZcsSg(21)"}},
        {"order unchanged",
         2,
         1,
         {},
         0,
         0,
         {"getFaFzgEreignis", "tstAktSgTyp(49)", "writeFa(49)", "cmpFaMitSavFa"}},
        {"order changed",
         4,
         1,
         {{"cmpFaMitSavFa", {3404}}},
         0,
         1,
         {"getFaFzgEreignis", "tstAktSgTyp(49)", "writeFa(49)", "cmpFaMitSavFa", "writeFaZcs(11)"}},
        {"order not written",
         2,
         1,
         {{"writeFa(49)", {2057}}},
         8131,
         0,
         {"getFaFzgEreignis", "tstAktSgTyp(49)", "writeFa(49)", "cmpFaMitSavFa"}},
        {"re-keying fails", 2, 0, {{"vnr_umschl", {2007}}}, 8107, 0, {}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        SetSeriesRow(c.row);
        trelstepstest::Script().isFa = c.isFa;
        SetEvents(&steps, c.events);
        EXPECT_EQ(trellibRunCODLightModulAction(3, 3), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        Texts expected = prefix;
        if (c.row == 4) expected[4] = "tstAktSgTyp(49)";
        if (c.code == 8107) expected.resize(10);
        // An unchanged ZCS: the immobiliser and the ZCS-holding ECU looked at.
        if (!c.tail.empty() && c.tail.front() == "getFaFzgEreignis")
            expected.insert(expected.end(),
                            {"getEwsStatus", "tstZcsImKmb", c.row == 4 ? "cmpZcsImSg(11)" : "cmpZcsImSg(21)"});
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(steps.Calls(), expected) << c.name;
    }
}

TEST(CodLmTest, RunRefusesOtherKeywordsAndForeignVins) {
    ScopedSteps steps;
    SetSeriesRow(2);
    EXPECT_EQ(trellibRunCODLightModulAction(2, 2), 8012);  // KCO
    EXPECT_TRUE(steps.Calls().empty());
    steps.Set("cmpFgNrModul", {2063});
    EXPECT_EQ(trellibRunCODLightModulAction(3, 3), 8130);
    EXPECT_FALSE(steps.Called("sg_cod"));
    EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunCODLightModulAction()");
}

}  // namespace
