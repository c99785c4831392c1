// Tests of the retrofit module ur_kmb: the cluster language on the ZCS path and
// the navigation unit's languages on the navigation path, driven by scripted
// conversion events.
#include "trellib/actions/retrofit/ur_kmb.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "conversion/core/convstate.h"
#include "conversion/units/nav_test_util.h"
#include "conversion/vmjobs/generator.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::ScopedSteps;
using trelstepstest::Script;
using Texts = std::vector<std::string>;
using Ids = std::vector<int32_t>;
using Events = std::map<std::string, std::deque<int>>;

// The six calls every context or run test here expects first. AfterPrefix drops them by count,
// without comparing them, so a call added to or removed from the start of the action must be
// reflected here or the expected tails shift. ContextZcsPathOffersTheClustersLanguage is the place
// that compares their content.
const Texts kPrefixCalls = {"initAktion", "gprogCmd(1)",     "readZcsFa",
                            "saveZcs",    "selectSgByMenue", "chkZcsRegel(8)"};

using trelstepstest::SetSeriesRow;

// Installs the events and, for an order-based vehicle, the order's answers.
void Prepare(ScopedSteps* steps, int row, bool order, const Events& events) {
    // Needs a live ScopedSteps. The series row and the order flag go in first, then the events,
    // each a queue under the exact call text including its argument: "chkZcsRegel(4)" and
    // "chkZcsRegel(8)" are scripted separately.
    SetSeriesRow(row);
    Script().isFa = order ? 1 : 0;
    for (const auto& [call, e] : events)
        steps->Set(call, e);
}

// Takes both vectors by value so that the terminating 0 can be appended to local copies. Callers
// pass bare IDs; keywords and values must be equally long, since the action pairs them by
// position: {22, 23} with {40, 49} means SP1 = SP1e and SP2 = SP2f.
int16_t RunKombi(Ids keywords, Ids values) {
    keywords.push_back(0);
    values.push_back(0);
    return trellibRunURKombiAction(keywords.data(), values.data());
}

// The calls after the prefix, in order.
Texts AfterPrefix(const ScopedSteps& steps) {
    // A log shorter than the prefix gives an empty result instead of an iterator past the end; a
    // log of exactly six calls gives an empty result too.
    const Texts& c = steps.Calls();
    return c.size() < kPrefixCalls.size() ? Texts{} : Texts(c.begin() + kPrefixCalls.size(), c.end());
}

// Event 2141 on rule 8 is what selects the ZCS path: the navigation test below uses the same
// series row without it and gets the unit's telegrams instead. Here the language comes from
// ikeu_rcs, and the exact call list shows that no nav step runs.
TEST(UrKmbTest, ContextZcsPathOffersTheClustersLanguage) {
    ScopedSteps steps;
    Prepare(&steps, 2, false, {{"chkZcsRegel(8)", {2141}}});
    Script().kmbLanguage = "SP1f";
    EXPECT_EQ(trellibGetURKombiContext(), 0);
    EXPECT_EQ(Texts(steps.Calls().begin(), steps.Calls().begin() + 6), kPrefixCalls);
    EXPECT_EQ(AfterPrefix(steps), (Texts{"sg_anspr(21)", "ikeu_rcs"}));
    EXPECT_EQ(trelLists().ckw, Texts{"SP1"});
    EXPECT_EQ(trelLists().cv, Texts{"SP1f"});
    EXPECT_EQ(trelGetMenu(), 4);
    EXPECT_EQ(trelGetMenuItem(), 3);
}

// Without a scripted rule 8 event the action takes the navigation path. Event 2178 on
// navAntwortAuswerten(8) means the unit has the mode, which adds STM and turns the argument of
// setSprachCvAusNavi from 0 to 1. In both failure cases nav(5064) still follows the failed step,
// so an opened sequence is closed. The keywords are listed between identification and reading: a
// failed identification leaves both lists empty, a failed read leaves three keywords with empty
// values.
TEST(UrKmbTest, ContextNavigationPath) {
    struct Case {
        const char* name;
        Events events;
        int code;
        Texts ckw, cv, calls;
    } cases[] = {
        {"unit without the mode",
         {},
         0,
         {"SP1", "SP2", "SP3"},
         {"SP1d", "SP2e", "SP3f"},
         {"sg_anspr(21)", "nav(5060)", "nav(5061)", "nav(5065)", "navAntwortAuswerten(8)", "nav(5062)",
          "nav(5064)", "setSprachCvAusNavi(0)"}},
        {"unit with the mode",
         {{"navAntwortAuswerten(8)", {2178}}},
         0,
         {"SP1", "SP2", "SP3", "STM"},
         {"SP1d", "SP2e", "SP3f", "STMw"},
         {"sg_anspr(21)", "nav(5060)", "nav(5061)", "nav(5065)", "navAntwortAuswerten(8)", "nav(5062)",
          "nav(5064)", "setSprachCvAusNavi(1)"}},
        {"identification fails: the sequence is ended",
         {{"nav(5061)", {2001}}},
         8104,
         {},
         {},
         {"sg_anspr(21)", "nav(5060)", "nav(5061)", "nav(5064)"}},
        {"reading the languages fails",
         {{"nav(5062)", {2001}}},
         8104,
         {"SP1", "SP2", "SP3"},
         {"", "", ""},
         {"sg_anspr(21)", "nav(5060)", "nav(5061)", "nav(5065)", "navAntwortAuswerten(8)", "nav(5062)",
          "nav(5064)"}},
    };
    // Each case builds its own ScopedSteps, which the exact comparison of the call list depends
    // on.
    for (const Case& c : cases) {
        ScopedSteps steps;
        Prepare(&steps, 2, false, c.events);
        EXPECT_EQ(trellibGetURKombiContext(), c.code) << c.name;
        EXPECT_EQ(AfterPrefix(steps), c.calls) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        EXPECT_EQ(trelLists().cv, c.cv) << c.name;
        // The record must exist before it is dereferenced, hence the ASSERT. It has to carry the
        // name of the public function, not that of the step that failed.
        if (c.code != 0) {
            ASSERT_TRUE(zanbErrorRecorded());
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetURKombiContext()");
        }
    }
}

// One run and what it must and must not have called.
struct RunCase {
    // Printed with each expectation, as the table cases share the same source lines and could not
    // be told apart otherwise.
    const char* name;
    int row;
    bool order;
    Ids keywords, values;
    Events events;
    // The value of trelGetZcsFaChanged() after the run. It is independent of code: a run that
    // fails late, such as 8120 from the immobiliser entry or 8131 from writing the order, still
    // leaves 1, while an unchanged ZCS entered into the immobiliser succeeds with 0.
    int code, changed;
    // Checked for presence and absence only, not for order or number of calls; the order is
    // covered by NavigationRunChoosesTheLanguagesInOrder.
    Texts called, notCalled;
};

// Runs one case on its own ScopedSteps and checks code, change flag, calls and error record. Being
// a separate function, it confines a failing ASSERT to the current case: the ASSERT returns from
// here and the caller's loop goes on with the next one.
void CheckRun(const RunCase& c) {
    ScopedSteps steps;
    Prepare(&steps, c.row, c.order, c.events);
    EXPECT_EQ(RunKombi(c.keywords, c.values), c.code) << c.name;
    EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
    for (const std::string& call : c.called)
        EXPECT_TRUE(steps.Called(call)) << c.name << ": " << call;
    for (const std::string& call : c.notCalled)
        EXPECT_FALSE(steps.Called(call)) << c.name << ": " << call;
    // For code 0 the error record is not looked at; for a failure it must hold the same code that
    // was returned.
    if (c.code != 0) {
        ASSERT_TRUE(zanbErrorRecorded()) << c.name;
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code) << c.name;
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunURKombiAction()");
    }
}

TEST(UrKmbTest, RunZcsPath) {
    // The base script of the ZCS path: 2141 on rule 8 selects the path, and 2047 from cmpZcs
    // reports the ZCS as changed, which leads to the write-back. Cases use 2048 for an unchanged
    // one.
    const Events zcs = {{"chkZcsRegel(8)", {2141}}, {"cmpZcs", {2047}}};
    // Copies the base events and replaces whole queues by key, so a case can override an entry as
    // well as add one. For example, {"cmpZcs", {2048}} takes the place of 2047 while rule 8 keeps
    // 2141.
    auto with = [&](Events more) {
        Events e = zcs;
        for (auto& [k, v] : more)
            e[k] = v;
        return e;
    };
    // Value 40 is SP1e, 41 SP1f, 44 SP1h, 45 SP1d and 46 SP1u; the argument of zcsKmbBitAendern is
    // the cluster code chosen for it. The code depends on rule 4 and the series row: with event
    // 2108, SP1e becomes 0 on row 2 but 3 on row 7, and SP1d is refused; with 2091 SP1d is refused
    // as well. The row also picks the write job, writeFaZcs(21) on row 2 and writeFaZcs(11) on row
    // 7. An order-based vehicle gets an option through ikeu_cfa instead, and event 3404 from
    // cmpFaMitSavFa marks its order as changed.
    const RunCase cases[] = {
        {"SP1f coded into the ZCS and written back",
         2,
         false,
         {22},
         {41},
         zcs,
         0,
         1,
         {"sg_anspr(100)", "readSgIdent", "chkZcsRegel(4)", "zcsKmbBitAendern(4)", "gprogCmd(25)",
          "vnr_umschl", "writeFaZcs(21)", "getEwsStatus"},
         {"ikeu_cfa(854)", "writeFa(49)", "configGtSg"}},
        {"SP1h cannot be taken",
         2,
         false,
         {22},
         {44},
         zcs,
         8128,
         0,
         {"chkZcsRegel(4)"},
         {"zcsKmbBitAendern(7)"}},
        {"SP2 first", 2, false, {23, 22}, {49, 41}, zcs, 8012, 0, {}, {"sg_anspr(100)", "readSgIdent"}},
        {"rule 4 restricts: SP1e is code 0",
         2,
         false,
         {22},
         {40},
         with({{"chkZcsRegel(4)", {2108}}}),
         0,
         1,
         {"zcsKmbBitAendern(0)"},
         {"zcsKmbBitAendern(3)"}},
        {"rule 4 restricts, series row 7: SP1e is code 3",
         7,
         false,
         {22},
         {40},
         with({{"chkZcsRegel(4)", {2108}}}),
         0,
         1,
         {"zcsKmbBitAendern(3)", "writeFaZcs(11)"},
         {}},
        {"rule 4 restricts: SP1d refused",
         2,
         false,
         {22},
         {45},
         with({{"chkZcsRegel(4)", {2108}}}),
         8128,
         0,
         {},
         {"zcsKmbBitAendern(0)"}},
        {"rule 4 forbids: SP1d refused",
         2,
         false,
         {22},
         {45},
         with({{"chkZcsRegel(4)", {2091}}}),
         8128,
         0,
         {},
         {}},
        {"SP1u on series row 7 is code 0", 7, false, {22}, {46}, zcs, 0, 1, {"zcsKmbBitAendern(0)"}, {}},
        {"SP1u elsewhere cannot be taken", 2, false, {22}, {46}, zcs, 8128, 0, {}, {"zcsKmbBitAendern(0)"}},
        {"only the first value counts", 2, false, {22, 22}, {42, 44}, zcs, 0, 1, {"zcsKmbBitAendern(5)"}, {}},
        {"unchanged ZCS, the immobiliser holding it: looked at, nothing entered",
         2,
         false,
         {22},
         {45},
         with({{"cmpZcs", {2048}}, {"getEwsStatus", {1720}}}),
         0,
         0,
         {"zcsKmbBitAendern(0)", "cmpZcsImEws"},
         {"ewsZcsEintragen"}},
        {"unchanged ZCS, the immobiliser holding another key: entered",
         2,
         false,
         {22},
         {45},
         with({{"cmpZcs", {2048}}, {"getEwsStatus", {1720}}, {"cmpZcsImEws", {2047}}}),
         0,
         0,
         {"ewsZcsEintragen"},
         {}},
        {"immobiliser entry fails",
         2,
         false,
         {22},
         {41},
         with({{"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}}),
         8120,
         1,
         {"ewsZcsEintragen"},
         {}},
        {"ZCS change fails: nothing written",
         2,
         false,
         {22},
         {41},
         with({{"zcsKmbBitAendern(4)", {2034}}}),
         8101,
         0,
         {},
         {"gprogCmd(25)", "tstZcsImKmb", "writeFaZcs(21)", "cmpZcs"}},
        {"order-based: SP1f as option 854, order written",
         4,
         true,
         {22},
         {41},
         with({{"cmpZcs", {2048}}, {"cmpFaMitSavFa", {3404}}}),
         0,
         1,
         {"ikeu_cfa(854)", "writeFa(49)"},
         {"zcsKmbBitAendern(4)", "getEwsStatus"}},
        {"order-based, changed ZCS and order",
         4,
         true,
         {22},
         {41},
         with({{"cmpFaMitSavFa", {3404}}}),
         0,
         1,
         {"ikeu_cfa(854)", "writeFa(49)"},
         {"getEwsStatus"}},
        {"order-based, order unchanged",
         4,
         true,
         {22},
         {41},
         with({{"cmpZcs", {2048}}}),
         0,
         0,
         {"ikeu_cfa(854)", "cmpFaMitSavFa"},
         {"writeFa(49)"}},
        {"order-based, order change fails: nothing written",
         4,
         true,
         {22},
         {41},
         with({{"ikeu_cfa(854)", {2034}}, {"cmpFaMitSavFa", {3404}}}),
         8101,
         0,
         {},
         {"writeFa(49)", "cmpZcs"}},
        {"order-based, writing the order fails",
         4,
         true,
         {22},
         {41},
         with({{"cmpZcs", {2048}}, {"cmpFaMitSavFa", {3404}}, {"writeFa(49)", {2016}}}),
         8131,
         1,
         {"writeFa(49)"},
         {}},
        {"order-based SP1u cannot be taken", 7, true, {22}, {46}, zcs, 8128, 0, {}, {"ikeu_cfa(853)"}},
    };
    for (const RunCase& c : cases)
        CheckRun(c);
}

// No rule 8 event is scripted, so these cases run against the navigation unit and need SP1, SP2
// and SP3 together. Refusals come before anything is coded, so the change flag stays 0 for them.
TEST(UrKmbTest, RunNavigationPath) {
    const Ids three = {22, 23, 24}, english = {40, 49, 58};  // SP1e, SP2f, SP3i
    // Rule 4 decides which selection step is called: navSprachAuswahl(2) by default, 3 when it
    // forbids (2091), 4 when it restricts (2108). navSprachAuswahl(1) then runs once per language,
    // and event 2186 refuses that language. With the queue {2152, 2186} the first language passes
    // and the second fails with 8143, whereas 2186 at once gives 8128. If navAntwortAuswerten(9)
    // answers 2178, the unit has the mode: STMm leads to step 6, a missing STM to step 7. A
    // matching cluster variant (2151) skips ZCS change and write-back but still hands the
    // languages to the unit.
    const RunCase cases[] = {
        {"three languages, the first into the ZCS",
         2,
         false,
         three,
         english,
         {{"cmpZcs", {2047}}},
         0,
         1,
         {"navSprachAuswahl(2)", "navSprachAuswahl(0)", "zcsKmbBitAendern(3)", "writeFaZcs(21)",
          "setSwDemandNoetig"},
         {"navSprachAuswahl(6)", "navSprachAuswahl(7)"}},
        {"the same language twice", 2, false, three, {40, 48, 58}, {}, 8011, 0, {}, {"zcsKmbBitAendern(3)"}},
        {"no SP3", 2, false, {22, 23}, {40, 49}, {}, 8012, 0, {}, {"navAntwortAuswerten(9)"}},
        {"rule 4 forbids and SP3d is third",
         2,
         false,
         three,
         {40, 49, 61},
         {{"chkZcsRegel(4)", {2091}}},
         8128,
         0,
         {},
         {"navSprachAuswahl(3)", "navSprachAuswahl(1)"}},
        {"rule 4 forbids, no German",
         2,
         false,
         three,
         english,
         {{"chkZcsRegel(4)", {2091}}},
         0,
         0,
         {"navSprachAuswahl(3)"},
         {}},
        {"rule 4 restricts",
         2,
         false,
         three,
         english,
         {{"chkZcsRegel(4)", {2108}}},
         0,
         0,
         {"navSprachAuswahl(4)"},
         {}},
        {"first language not for the series",
         2,
         false,
         three,
         english,
         {{"navSprachAuswahl(1)", {2186}}},
         8128,
         0,
         {},
         {"navAntwortAuswerten(9)"}},
        {"second language not for the series",
         2,
         false,
         three,
         english,
         {{"navSprachAuswahl(1)", {2152, 2186}}},
         8143,
         0,
         {},
         {}},
        {"unit with the mode, STMm",
         2,
         false,
         {22, 23, 24, 25},
         {40, 49, 58, 64},
         {{"navAntwortAuswerten(9)", {2178}}},
         0,
         0,
         {"navSprachAuswahl(6)"},
         {"navSprachAuswahl(7)"}},
        {"unit with the mode, no STM",
         2,
         false,
         three,
         english,
         {{"navAntwortAuswerten(9)", {2178}}},
         0,
         0,
         {"navSprachAuswahl(7)"},
         {"navSprachAuswahl(6)"}},
        {"Russian first", 2, false, three, {47, 48, 58}, {}, 0, 0, {"zcsKmbBitAendern(100)"}, {}},
        {"order-based, English (American) first",
         4,
         true,
         three,
         {46, 49, 58},
         {{"cmpFaMitSavFa", {3404}}},
         0,
         1,
         {"ikeu_cfa(853)", "writeFa(49)"},
         {}},
        {"cluster variant matches: languages written, no write-back",
         2,
         false,
         three,
         english,
         {{"tstKmbVarianteZcs", {2151}}, {"tstSwDemandNoetig", {2142}}},
         0,
         0,
         {"setSwDemandFlagAndLanguages", "configGtSg"},
         {"zcsKmbBitAendern(3)", "gprogCmd(25)", "vnr_umschl", "cmpZcs", "writeFaZcs(21)"}},
        {"unit configuration fails",
         2,
         false,
         three,
         english,
         {{"tstSwDemandNoetig", {2142}}, {"configGtSg", {2001}}},
         8104,
         0,
         {"configGtSg"},
         {}},
    };
    for (const RunCase& c : cases)
        CheckRun(c);
}

// The client's order must not matter: the languages are looked up by keyword and chosen as SP1,
// SP2, SP3. The first one also goes into the ZCS.
TEST(UrKmbTest, NavigationRunChoosesTheLanguagesInOrder) {
    ScopedSteps steps;
    Prepare(&steps, 2, false, {});
    // The client's keywords in another order: SP3i, SP1s, SP2f.
    EXPECT_EQ(RunKombi({24, 22, 23}, {58, 43, 49}), 0);
    // SP1s, SP2f and SP3i are chosen as 4, 2 and 3; following the client's order would give 3, 4,
    // 2. These selection numbers differ from the ZCS codes, where SP1s is 6.
    EXPECT_EQ(Script().chosen, (std::vector<int>{4, 2, 3}));
    EXPECT_TRUE(steps.Called("zcsKmbBitAendern(6)"));
    // The full sequence matters here. The unit is read and its sequence closed with nav(5064)
    // before rule 4 is asked; all three languages are accepted before setSwDemandNoetig; the ZCS
    // is coded and written back after that, and the software demand is tested last.
    EXPECT_EQ(AfterPrefix(steps), (Texts{"sg_anspr(21)",
                                         "readSgIdent",
                                         "nav(5060)",
                                         "nav(5061)",
                                         "nav(5065)",
                                         "navAntwortAuswerten(8)",
                                         "nav(5062)",
                                         "nav(5064)",
                                         "chkZcsRegel(4)",
                                         "navSprachAuswahl(2)",
                                         "navSprachAuswahl(0)",
                                         "navSprachAuswahl(1)",
                                         "navSprachAuswahl(1)",
                                         "navSprachAuswahl(1)",
                                         "navAntwortAuswerten(9)",
                                         "tstKmbVarianteZcs",
                                         "navTstAwTesteAuswahl",
                                         "setSwDemandNoetig",
                                         "getFaFzgEreignis",
                                         "navSprachAuswahl(5)",
                                         "zcsKmbBitAendern(6)",
                                         "gprogCmd(25)",
                                         "vnr_umschl",
                                         "tstZcsImKmb",
                                         "writeFaZcs(21)",
                                         "cmpZcs",
                                         "getEwsStatus",
                                         "tstSwDemandNoetig"}));
}

// A unit of coding index below 5 takes the software demand over the older
// telegram steps.
TEST(UrKmbTest, OlderUnitTakesTheTelegramPath) {
    // Event 2142 from tstSwDemandNoetig says the demand is pending, and 3043 from
    // setSwDemandFlagAndLanguages diverts it to the telegram steps. There nav(5063) is the write.
    // When it fails, nav(5064) still closes the sequence, but configGtSg is not reached and the
    // run returns 8104.
    struct Case {
        const char* name;
        Events events;
        int code;
        Texts tail;
    } cases[] = {
        {"written",
         {},
         0,
         {"setSwDemandFlagAndLanguages", "SetSwDemandFlag", "nav(5060)", "nav(5063)", "nav(5064)",
          "configGtSg"}},
        {"the write fails",
         {{"nav(5063)", {2001}}},
         8104,
         {"setSwDemandFlagAndLanguages", "SetSwDemandFlag", "nav(5060)", "nav(5063)", "nav(5064)"}},
    };
    for (const Case& c : cases) {
        ScopedSteps steps;
        // The case is const, so the two events common to both cases are added to a copy.
        Events events = c.events;
        events["tstSwDemandNoetig"] = {2142};
        events["setSwDemandFlagAndLanguages"] = {3043};
        Prepare(&steps, 2, false, events);
        EXPECT_EQ(RunKombi({22, 23, 24}, {40, 49, 58}), c.code) << c.name;
        const Texts& calls = steps.Calls();
        // The tail is taken by counting back from the end, which needs at least that many calls.
        // What comes before it is not compared here.
        ASSERT_GE(calls.size(), c.tail.size());
        EXPECT_EQ(Texts(calls.end() - c.tail.size(), calls.end()), c.tail) << c.name;
    }
}

// The cluster language through the conversion library's real rule, language
// and navigation steps on the fixture vehicle: its ZCS, its navigation unit
// (the description GTSGBD and the raw-telegram unit at the wake-up address);
// the cluster's addressing and the write-back stay scripted.
class UrKmbVehicleTest : public navtest::NavTest {
  protected:
    // The base fixture is set up first. steps_ is a member and thus constructed before SetUp runs,
    // so the step table installed at the end of this method comes after it and takes effect.
    void SetUp() override {
        NavTest::SetUp();
        trelInstallConvHost();
        SetSeriesRow(2);
        // What the start of the action leaves for the navigation telegrams.
        convState().navParam = 6;
        // Starts from the scripted table and puts the real function in for each step under test. A
        // step not assigned below stays scripted, including the write-back, so the tests can still
        // ask steps_ whether vnr_umschl was called.
        const TrelConvSteps real = trelDefaultSteps();
        TrelConvSteps t = trelstepstest::ScriptedSteps();
        t.chkZcsRegel = real.chkZcsRegel;
        t.ikeu_rcs = real.ikeu_rcs;
        t.zcsKmbBitAendern = real.zcsKmbBitAendern;
        t.navEreignisAusfuehren = real.navEreignisAusfuehren;
        t.navAntwortAuswerten = real.navAntwortAuswerten;
        t.setSprachCvAusNavi = real.setSprachCvAusNavi;
        t.navSprachAuswahl = real.navSprachAuswahl;
        t.tstKmbVarianteZcs = real.tstKmbVarianteZcs;
        t.navTstAwTesteAuswahl = real.navTstAwTesteAuswahl;
        t.setSwDemandNoetig = real.setSwDemandNoetig;
        t.tstSwDemandNoetig = real.tstSwDemandNoetig;
        t.setSwDemandFlagAndLanguages = real.setSwDemandFlagAndLanguages;
        t.SetSwDemandFlag = real.SetSwDemandFlag;
        t.configGtSg = real.configGtSg;
        // t is a local copy; the assignments above count only once the table is installed here.
        trelSetSteps(t);
    }
    // The vehicle's GM with character 7 (the cluster language) replaced.
    static std::string Gm(char language, const char* gm = cdhtest::kVehicleGm) {
        // The character is replaced before the check is formed, so that the check fits the new
        // text. Index 7 is the eighth character, so gm needs at least eight: Gm('0', "5A330001")
        // forms the check over "5A330000".
        std::string text = gm;
        text[7] = language;
        return cdhtest::WithCheck("C1", text);
    }
    // The fixture vehicle with an on-board monitor (SA[8] 4), which takes the
    // navigation path, and its navigation unit: coding index, unit number (2
    // to 5 have the announcement mode) and the three language bytes it holds.
    void Unit(int index, const char* number, const char* bytes) {
        // Index 8 of this text is the 4 that stands for the on-board monitor; without it the
        // action would take the ZCS path.
        genState().sa = cdhtest::WithCheck("C2", "3500000040000000");
        // The unit number is passed as two ASCII digits in hex: "30 33" is 03 and lies in the
        // range with the mode, "30 36" is 06 and does not.
        const std::string ident =
            std::string("telegram 3B 04 00 = 3B len A0 00 00 00 00 00 00 00 00 00 30 36 ") + number +
            " xor\n";
        car().ReplaceEcu("gtsgbd.prg", navtest::Gt(index));
        car().ReplaceEcu("navtel.prg", navtest::Telegramme(ident) + "memory 0x0000 " + bytes + "\n");
        // Drops what the setup left in the log, so that later searches and counts see only the
        // action's own traffic.
        car().ClearCallLog();
    }
    // The language bytes a telegram wrote into the unit, "unwritten" before one.
    std::string Held() {
        // A negative byte means that the memory has not been written, which is how a run through
        // the unit's description is told from one by telegram.
        if (car().MemoryByte("NAVTEL", 0) < 0) return "unwritten";
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X %02X", car().MemoryByte("NAVTEL", 0),
                      car().MemoryByte("NAVTEL", 1), car().MemoryByte("NAVTEL", 2));
        return text;
    }
    trelstepstest::ScopedSteps steps_;
};

// The low part of each byte is the language and 0x80 the voice. In "86 89 8A" the parts 06, 09 and
// 0A give f, h and r, and the set 0x80 gives STMw; "00 04 06" gives d, s and f with STMm. A unit
// without the mode offers no STM at all.
TEST_F(UrKmbVehicleTest, ContextOffersTheUnitsLanguages) {
    struct Case {
        const char* name;
        const char* number;
        const char* bytes;
        Texts ckw, cv;
    } cases[] = {
        {"unit without the mode", "30 36", "01 06 03", {"SP1", "SP2", "SP3"}, {"SP1e", "SP2f", "SP3i"}},
        {"unit with the mode, female voice",
         "30 33",
         "86 89 8A",
         {"SP1", "SP2", "SP3", "STM"},
         {"SP1f", "SP2h", "SP3r", "STMw"}},
        {"unit with the mode, male voice",
         "30 35",
         "00 04 06",
         {"SP1", "SP2", "SP3", "STM"},
         {"SP1d", "SP2s", "SP3f", "STMm"}},
    };
    for (const Case& c : cases) {
        Unit(5, c.number, c.bytes);
        // The keyword and value lists are shared state that the previous case has filled; emptied
        // here, they hold only this case's entries when compared.
        trelClearCkwCv();
        EXPECT_EQ(trellibGetURKombiContext(), 0) << c.name << Trace();
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        EXPECT_EQ(trelLists().cv, c.cv) << c.name;
        // An exact count: a telegram that is repeated or left out fails the case.
        EXPECT_EQ(Gesendet("3B 04 06"), 1u) << c.name;
    }
}

// A run chooses three languages in the unit and, unless the cluster already
// shows the first, the first one's code in the ZCS (GM[7]); the unit gets them
// through its description (index 5 or more) or the older telegram write.
TEST_F(UrKmbVehicleTest, RunWritesTheChosenLanguagesIntoTheUnit) {
    const Ids three = {22, 23, 24}, mode = {22, 23, 24, 25};
    struct Case {
        const char* name;
        int index;
        const char* number;  // the unit number's digits
        // The value IDs run in blocks of eight per keyword: e is 40, 48, 56 and f is 41, 49, 57.
        // So {40, 49, 58} is SP1e, SP2f, SP3i, written as 01, 06 and 03 with 0x80 added for the
        // voice: 81 86 83. With STMm (64) the 0x80 stays clear, as in 04 0A 09.
        Ids keywords, values;
        char gm7;  // the cluster language in the ZCS before
        int code;
        const char* jobWrite;  // the description's language write, "" none
        const char* held;      // the language bytes a telegram wrote
        char gm7After;
    } cases[] = {
        {"SP1e SP2f SP3i, the voice set",
         5,
         "30 36",
         three,
         {40, 49, 58},
         '1',
         0,
         "\"SPEICHER_SCHREIBEN\", \"0x81;0x86;0x83\"",
         "unwritten",
         '3'},
        {"unit with the mode, STMm: no voice",
         5,
         "30 33",
         mode,
         {43, 55, 60, 64},
         '1',
         0,
         "\"SPEICHER_SCHREIBEN\", \"0x04;0x0A;0x09\"",
         "unwritten",
         '6'},
        {"older unit: by telegram", 4, "30 36", three, {40, 49, 58}, '1', 0, "", "81 86 83", '3'},
        {"cluster already shows the first",
         5,
         "30 36",
         three,
         {41, 48, 58},
         '4',
         0,
         "\"SPEICHER_SCHREIBEN\", \"0x86;0x81;0x83\"",
         "unwritten",
         '4'},
        {"the same language twice", 5, "30 36", three, {40, 48, 58}, '1', 8011, "", "unwritten", '1'},
        {"German refused by the vehicle's rule 4",
         5,
         "30 36",
         three,
         {40, 49, 61},
         '1',
         8128,
         "",
         "unwritten",
         '1'},
    };
    // All cases share one fixture object, so the navigation state, the GM and the recorded calls
    // are reset by hand; a vnr_umschl left over from an earlier case would otherwise satisfy the
    // last check.
    for (const Case& c : cases) {
        Unit(c.index, c.number, "00 00 00");
        navZustandZuruecksetzen();
        genState().gm = Gm(c.gm7);
        Script().calls.clear();
        EXPECT_EQ(RunKombi(c.keywords, c.values), c.code) << c.name << Trace();
        const std::string log = car().CallLog();
        // An empty jobWrite demands that the description's write job is absent altogether, which
        // also shows that an older unit is written by telegram alone.
        if (*c.jobWrite != 0) {
            EXPECT_NE(log.find(c.jobWrite), std::string::npos) << c.name << log;
        } else {
            EXPECT_EQ(log.find("SPEICHER_SCHREIBEN"), std::string::npos) << c.name;
        }
        EXPECT_EQ(Held(), c.held) << c.name;
        // Compares the whole GM with its check, so a language changed without renewing the check
        // would fail as well.
        EXPECT_EQ(genState().gm, Gm(c.gm7After)) << c.name;
        // The ZCS is written back only when it changed.
        EXPECT_EQ(steps_.Called("vnr_umschl"), c.code == 0 && c.gm7After != c.gm7) << c.name;
    }
}

// The ZCS path on the fixture vehicle's own ZCS (no on-board monitor): the
// cluster language in GM[7] with a new check character, by the vehicle's
// rule 4 (GM[3] 3 restricts: English (British) is code 0, else German is
// refused).
TEST_F(UrKmbVehicleTest, ZcsPathChangesTheClusterLanguageInTheZcs) {
    genState().gm = Gm('4');
    ASSERT_EQ(trellibGetURKombiContext(), 0) << Trace();
    EXPECT_EQ(trelLists().ckw, Texts{"SP1"});
    EXPECT_EQ(trelLists().cv, Texts{"SP1f"});
    // In "5A330001" the character at index 3 is 3, the restricting case: SP1e turns the language
    // character from 1 to 0. On the fixture's own GM, SP1f turns it from 1 to 4. A refused value
    // must leave the text untouched.
    struct Case {
        const char* name;
        std::string gm;
        int32_t value, code;
        std::string gmAfter;
    } cases[] = {
        {"SP1f", Gm('1'), 41, 0, Gm('4')},
        {"SP1h cannot be taken", Gm('1'), 44, 8128, Gm('1')},
        {"SP1d refused", Gm('1'), 45, 8128, Gm('1')},
        {"restricted: SP1e is code 0", Gm('1', "5A330001"), 40, 0, Gm('0', "5A330001")},
        {"restricted: SP1d refused", Gm('1', "5A330001"), 45, 8128, Gm('1', "5A330001")},
    };
    for (const Case& c : cases) {
        genState().gm = c.gm;
        Script().calls.clear();
        EXPECT_EQ(RunKombi({22}, {c.value}), c.code) << c.name << Trace();
        EXPECT_EQ(genState().gm, c.gmAfter) << c.name;
        // Each accepted case here changes the language character, so the return code alone tells
        // whether a write-back is due.
        EXPECT_EQ(steps_.Called("vnr_umschl"), c.code == 0) << c.name;
        EXPECT_FALSE(steps_.Called("nav(5060)")) << c.name;
    }
}

}  // namespace
