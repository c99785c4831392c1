// Tests of the ECU-replacement module tau_bc1, driven by scripted conversion
// events, and of the read call that runs the three read halves of a series.
#include "trellib/tau_bc1.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/trelaction.h"
#include "trellib/trelcall.h"
#include "trellib/treltausteps_test_util.h"

namespace {

using trelstepstest::ScopedTauSteps;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

constexpr int kBTA = 7, kBTAr = 10, kBTAw = 11;

// The row must be at least 1, because row - 1 is the index into the table and 0 has no branch of
// its own.
void SetSeriesRow(int row) {
    trelCallData().brCode = kSysConfActionSeries[row - 1].code;
}

void Script(ScopedTauSteps& steps, const Events& events) {
    for (const auto& [call, list] : events)
        steps.Set(call, list);
}

// Gives the first occurrence, or -1 for a call that was not made. As -1 sorts before real
// positions, the order checks below notice a missing later call.
long Index(const ScopedTauSteps& steps, const std::string& call) {
    const Texts& calls = steps.Calls();
    auto it = std::find(calls.begin(), calls.end(), call);
    return it == calls.end() ? -1 : long(it - calls.begin());
}

// The saved codes decide how much is offered, the VIN comparison whether an offer is made. Without
// saved codes (3043) BTA stands alone. A unit with the placeholder VIN (2064) passes like the
// vehicle's own, while one of another vehicle (2063) gives 8130 or 8129, chosen by tstFgNrGesetzt.
TEST(TauBc1Test, ContextOffersByTheSavedCodesAndTheNewUnitsVin) {
    struct Case {
        const char* name;
        Events events;
        int code;
        Texts ckw;
    } cases[] = {
        {"no codes saved", {{"chkFgnrPlip", {3043}}}, 0, {"BTA"}},
        {"codes saved, unit of this vehicle", {}, 0, {"KMW", "MIW", "BTA"}},
        {"codes saved, unit with the placeholder VIN", {{"cmpFgNrModul", {2064}}}, 0, {"KMW", "MIW", "BTA"}},
        {"unit of another vehicle, own VIN set", {{"cmpFgNrModul", {2063}}}, 8130, {}},
        {"unit of another vehicle, own VIN not set",
         {{"cmpFgNrModul", {2063}}, {"tstFgNrGesetzt", {2064}}},
         8129,
         {}},
        {"active unit not a BC1", {{"tstAktSgTyp(64)", {2016}}}, 8125, {}},
        {"new unit's distance not read", {{"readFgNrGwsz", {2068}}}, 8104, {}},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        SetSeriesRow(7);
        Script(steps, c.events);
        EXPECT_EQ(trellibGetTAUBc1Context(), c.code) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        if (c.ckw.size() == 3) {
            // Values are paired with keywords by index. KMW012300 and MIW007626 contain their
            // keywords, as trelCheckCvOfCkw demands of a value, while BTA is offered with an empty
            // text.
            EXPECT_EQ(trelLists().cv, (Texts{"KMW012300", "MIW007626", ""})) << c.name;
        }
        EXPECT_EQ(trelGetMenu(), 1);
        EXPECT_EQ(trelGetMenuItem(), 96);
    }
}

TEST(TauBc1Test, ReadHalf) {
    for (int event : {3042, 3043}) {
        ScopedTauSteps steps;
        SetSeriesRow(7);
        steps.Set("readPlipCode", {event});
        EXPECT_EQ(trellibRunTAUBc1Action(kBTA, kBTAr), event == 3042 ? 0 : 8133);
        // readPlipCode is the last call, so the log is the same for success with 3042 and failure
        // with 3043. The exact comparison also shows that the read half codes no unit.
        EXPECT_EQ(steps.Calls(), (Texts{"initAktion", "gprogCmd(1)", "tstAktSgTyp(64)", "readZcsFa",
                                        "saveZcs", "readPlipCode"}));
    }
}

// The keyword is refused before a step runs. The value is judged later, but before either half
// touches the saved codes.
TEST(TauBc1Test, WrongKeywordOrValue) {
    ScopedTauSteps steps;
    SetSeriesRow(7);
    EXPECT_EQ(trellibRunTAUBc1Action(5, kBTAw), 8012);  // ATA
    EXPECT_TRUE(steps.Calls().empty());
    EXPECT_EQ(trellibRunTAUBc1Action(kBTA, 6), 8012);  // ATAr
    EXPECT_FALSE(steps.Called("readPlipCode"));
    EXPECT_FALSE(steps.Called("chkFgnrPlip"));
}

// A changed ZCS goes to ECU 11 on both rows tested: trelZcsEcuOfSeries gives 21 for row 2, yet
// writeZcsSg(11) is expected there too. A unit with the placeholder VIN may be written, one of
// another vehicle is refused before the codes are.
TEST(TauBc1Test, WriteHalf) {
    struct Case {
        const char* name;
        int row;
        Events events;
        int code, changed;
        // Both flags mean that the write was attempted: a failed writePlipCode (8134) and a failed
        // ZCS write (8125) keep theirs true.
        bool writesCodes, writesZcs;
    } cases[] = {
        {"unchanged ZCS", 7, {}, 0, 0, true, false},
        {"changed ZCS: ECU 11", 7, {{"cmpZcs", {2047}}}, 0, 1, true, true},
        {"changed ZCS on a series whose ZCS is in ECU 21: still ECU 11",
         2,
         {{"cmpZcs", {2047}}},
         0,
         1,
         true,
         true},
        {"changed ZCS, entry fails",
         7,
         {{"cmpZcs", {2047}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}},
         8120,
         1,
         true,
         true},
        {"ZCS write fails", 7, {{"cmpZcs", {2047}}, {"writeZcsSg(11)", {2016}}}, 8125, 1, true, true},
        {"no codes of this VIN", 7, {{"chkFgnrPlip", {3043}}}, 8135, 0, false, false},
        {"unit of another vehicle", 7, {{"cmpFgNrModul", {2063}}}, 8130, 0, false, false},
        {"unit with the placeholder VIN", 7, {{"cmpFgNrModul", {2064}}}, 0, 0, true, false},
        {"codes not written", 7, {{"writePlipCode", {3043}}}, 8134, 0, true, false},
        {"reset fails", 7, {{"bc1Reset", {3043}}}, 8100, 0, true, false},
    };
    for (const Case& c : cases) {
        ScopedTauSteps steps;
        SetSeriesRow(c.row);
        Script(steps, c.events);
        EXPECT_EQ(trellibRunTAUBc1Action(kBTA, kBTAw), c.code) << c.name;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
        EXPECT_EQ(steps.Called("writePlipCode"), c.writesCodes) << c.name;
        EXPECT_EQ(steps.Called("writeZcsSg(11)"), c.writesZcs) << c.name;
        EXPECT_FALSE(steps.Called("writeZcsSg(21)")) << c.name;
        // Failed runs are left out because they can stop partway and lack the later calls.
        if (c.code == 0) {
            const Texts order = {"writePlipCode", "bc1Reset",       "vnr_umschl",
                                 "sg_cod",        "removePlipFile", "cmpZcs"};
            // Comparing neighbours is enough to prove the order of the whole chain.
            for (size_t i = 1; i < order.size(); ++i)
                EXPECT_LT(Index(steps, order[i - 1]), Index(steps, order[i])) << c.name << ": " << order[i];
        }
        if (c.writesZcs) {
            EXPECT_LT(Index(steps, "getEwsStatus"), Index(steps, "writeZcsSg(11)")) << c.name;
        }
    }
}

// The read call with action 0 on row 7 runs the read halves of 200, 201 and
// 202 in this order, each after its context, and answers 0 whatever they give.
TEST(TauReadDispatchTest, ActionZeroOnRowSevenRunsTheThreeReadHalves) {
    ScopedTauSteps steps;
    SetSeriesRow(7);
    trelSetReadRunLists();
    // The first and third read halves are made to fail, so the 0 from action 0 shows that their
    // codes are dropped and that the later halves still run.
    steps.Set("readPlipCode", {3043});
    steps.Set("WriteABlockInFile", {3043});
    int32_t code = 0;
    trelGetBrCode(&code);
    EXPECT_EQ(trelDispatchRead(0, code, trelActionTable()), 0);
    const long abg = Index(steps, "WriteABlockInFile"), kmb = Index(steps, "writeKmbTmpFile"),
               bc1 = Index(steps, "readPlipCode");
    // Needed because a missing call has index -1, which would pass the comparison with kmb.
    ASSERT_GE(abg, 0);
    EXPECT_LT(abg, kmb);
    EXPECT_LT(kmb, bc1);
    // Row 7's cluster read half keeps only the cluster VIN file.
    for (const char* call : {"writeIkeTmpFile", "AktKmOffset", "readBkSiaTyp", "readZiDatum(11)"})
        EXPECT_FALSE(steps.Called(call)) << call;
    // A single action's read answers its own code.
    EXPECT_EQ(trelDispatchRead(202, code, trelActionTable()), 8133);
    EXPECT_EQ(trelDispatchRead(200, code, trelActionTable()), 8124);
}

}  // namespace
