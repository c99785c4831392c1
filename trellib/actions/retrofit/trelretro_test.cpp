// Tests of the single-option retrofits 302 to 306 and 308 to 310 over the
// action table, driven by scripted conversion events: the context's steps and
// offer, the rule or fitted-ECU check that forbids the retrofit, a wrong
// keyword, and the run that codes the ECU and writes a changed ZCS back.
#include "trellib/actions/retrofit/trelretro.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/actions/trelaction.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using Texts = std::vector<std::string>;

struct Member {
    uint32_t action;
    int row;  // series row of the vehicle
    int item;
    const char* rule;     // rule check call, "" for none
    const char* forbid;   // the step whose event forbids the retrofit
    int forbidEvent;      // 2091 of the rule, 2001 of the fitted ECUs
    const char* option;   // option step call
    const char* keyword;  // offered keyword and value
    const char* value;
    int keywordId;
    int valueId;
};

const Member kMembers[] = {
    {302, 2, 1, "chkZcsRegel(1)", "chkZcsRegel(1)", 2091, "sg_anspr(7)", "SCH", "", 26, 2101},
    {303, 1, 4, "", "", 0, "sg_anspr(100)", "TMI", "", 27, 2109},
    {304, 1, 4, "", "", 0, "readGebStatus", "GEB", "GEBe", 28, 2113},
    {305, 3, 4, "", "readVerbauteSg(30)", 2001, "readUmlStatus", "UML", "UMLd", 29, 2117},
    {306, 1, 5, "", "", 0, "sg_anspr(100)", "TMB", "", 30, 2110},
    {308, 2, 11, "chkZcsRegel(14)", "chkZcsRegel(14)", 2091, "readUklStatus", "UKL", "", 32, 2162},
    {309, 2, 12, "chkZcsRegel(19)", "chkZcsRegel(19)", 2091, "sg_anspr(100)", "HGB", "", 33, 2191},
    {310, 2, 13, "chkZcsRegel(18)", "chkZcsRegel(18)", 2091, "sg_anspr(100)", "TVB", "", 34, 2185},
};

const TrelAction& Action(uint32_t id) {
    for (const TrelAction& a : trelActionTable())
        if (a.id == id) return a;
    static const TrelAction kNone{};
    ADD_FAILURE() << "no action " << id;
    return kNone;
}

using trelstepstest::SetSeriesRow;

// The calls of the context steps of member m.
Texts ContextCalls(const Member& m) {
    Texts calls = {"initAktion", "gprogCmd(1)", "readZcsFa", "saveZcs", "selectSgByMenue"};
    if (*m.rule != '\0') calls.push_back(m.rule);
    if (m.row == 3) calls.push_back("readVerbauteSg(30)");
    if (m.action == 302) calls.push_back("setAuswahlEreignis(2102)");
    calls.push_back(m.option);
    return calls;
}

TEST(TrelRetrofitTest, ContextOffersTheKeyword) {
    for (const Member& m : kMembers) {
        ScopedSteps steps;
        SetSeriesRow(m.row);
        ASSERT_NE(Action(m.action).context, nullptr) << m.action;
        EXPECT_EQ(Action(m.action).context(), 0) << m.action;
        EXPECT_EQ(steps.Calls(), ContextCalls(m)) << m.action;
        EXPECT_EQ(trelLists().ckw, Texts{m.keyword}) << m.action;
        EXPECT_EQ(trelLists().cv, Texts{m.value}) << m.action;
        EXPECT_EQ(trelGetMenu(), 4);
        EXPECT_EQ(trelGetMenuItem(), m.item) << m.action;
        EXPECT_FALSE(zanbErrorRecorded()) << m.action;
    }
}

TEST(TrelRetrofitTest, ForbiddenRetrofitOffersNothing) {
    for (const Member& m : kMembers) {
        if (m.forbidEvent == 0) continue;
        ScopedSteps steps;
        SetSeriesRow(m.row);
        steps.Set(m.forbid, {m.forbidEvent});
        EXPECT_EQ(Action(m.action).context(), 8103) << m.action;
        EXPECT_FALSE(steps.Called(m.option)) << m.action;
        EXPECT_TRUE(trelLists().ckw.empty()) << m.action;
        ASSERT_TRUE(zanbErrorRecorded());
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, 8103);
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, Action(m.action).contextName);
    }
}

TEST(TrelRetrofitTest, OptionStepFailing) {
    for (const Member& m : kMembers) {
        ScopedSteps steps;
        SetSeriesRow(m.row);
        steps.Set(m.option, {2001});  // the ECU does not answer
        EXPECT_EQ(Action(m.action).context(), 8104) << m.action;
        EXPECT_TRUE(trelLists().ckw.empty()) << m.action;
    }
}

TEST(TrelRetrofitTest, RunWithAnotherKeywordEndsBeforeAnyStep) {
    for (const Member& m : kMembers) {
        ScopedSteps steps;
        SetSeriesRow(m.row);
        EXPECT_EQ(Action(m.action).run(31, 2153), 8012) << m.action;  // FHA
        EXPECT_TRUE(steps.Calls().empty()) << m.action;
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, Action(m.action).runName);
    }
}

// The run repeats the context's steps without its own offer, codes the ECU
// with the chosen value, and writes the changed ZCS back into the series' ECU
// and the immobiliser.
TEST(TrelRetrofitTest, RunCodesAndWritesTheChangedZcsBack) {
    for (const Member& m : kMembers) {
        ScopedSteps steps;
        SetSeriesRow(m.row);
        steps.Set("cmpZcs", {2047});
        steps.Set("getEwsStatus", {1720});
        ASSERT_NE(Action(m.action).run, nullptr) << m.action;
        EXPECT_EQ(Action(m.action).run(m.keywordId, int16_t(m.valueId)), 0) << m.action;
        Texts expected = ContextCalls(m);
        if (m.action == 302) expected.push_back("tstDwaInZcs(1720)");
        if (m.action == 309) expected.push_back("tstIdentVariante");
        const std::string ecu = m.row == 1 ? "11" : "21";
        for (const char* call : {"setVmPrgNr(", "sg_cod", "cmpZcs", "tstZcsImKmb", "writeFaZcs(",
                                 "getEwsStatus", "ewsZcsEintragen"}) {
            const std::string c = call;
            expected.push_back(c == "setVmPrgNr("   ? c + std::to_string(m.valueId) + ")"
                               : c == "writeFaZcs(" ? c + ecu + ")"
                                                    : c);
        }
        EXPECT_EQ(steps.Calls(), expected) << m.action;
        EXPECT_EQ(trelGetZcsFaChanged(), 1) << m.action;
        EXPECT_EQ(trelGetEwsEntryFailed(), 0) << m.action;
        // Only the read steps offer during a run.
        const bool readStep = std::string(m.option).rfind("sg_anspr", 0) != 0;
        EXPECT_EQ(trelLists().ckw.size(), readStep ? 1u : 0u) << m.action;
    }
}

TEST(TrelRetrofitTest, RunFailures) {
    struct Case {
        uint32_t action;
        const char* step;
        int event, code;
        int changed;
    } cases[] = {
        {303, "sg_cod", 2008, 8112, 0},         {306, "setVmPrgNr(2110)", 2031, 8103, 0},
        {308, "cmpZcs", 2055, 8101, 0},         {310, "ewsZcsEintragen", 2068, 8120, 1},
        {309, "writeFaZcs(21)", 2016, 8125, 1},
    };
    for (const Case& c : cases) {
        const Member* m = nullptr;
        for (const Member& member : kMembers)
            if (member.action == c.action) m = &member;
        ASSERT_NE(m, nullptr);
        ScopedSteps steps;
        SetSeriesRow(m->row);
        steps.Set("cmpZcs", {2047});
        steps.Set("getEwsStatus", {1720});
        steps.Set(c.step, {c.event});
        EXPECT_EQ(Action(c.action).run(m->keywordId, int16_t(m->valueId)), c.code) << c.action;
        EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.action;
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, Action(c.action).runName) << c.action;
    }
}

}  // namespace
