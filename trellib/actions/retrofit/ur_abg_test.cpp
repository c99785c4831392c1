// Tests of the retrofit module ur_abg: airbag options offered and switched
// through the unit's function switches or through the ZCS, driven by scripted
// conversion events.
#include "trellib/actions/retrofit/ur_abg.h"

#include <gtest/gtest.h>

#include "api/zanberror.h"
#include "coding/base/sys_conf.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps_test_util.h"

namespace {

using trelstepstest::Next;
using trelstepstest::ScopedSteps;
using trelstepstest::Script;
using trelstepstest::WithArg;
using Texts = std::vector<std::string>;
using Events = std::map<std::string, std::deque<int>>;

// Drives both entry points against scripted steps, where a map gives for each call, written with
// its argument, the events it returns in turn. Prepare installs the map and replaces the rule
// step; the context test then compares the offered lists, while the two run tests share CheckRun
// for result code, changed flag and error record. Each case also names calls that must or must not
// occur, which pins down where a failing sequence stops.
constexpr int kFitted = 3218, kNotFitted = 3219;
constexpr int kBF = 3209, kFA = 3208, kSVL = 3210, kSAH = 2210, kSHM = 2212, kSHO = 2213, kUML = 29;

// A vehicle whose rules allow the retrofit and whose unit takes function
// switches (3207); the ZCS path's units answer 3206.
const Events kAllowed = {{"chkZcsRegel(2)", {2089}}, {"chkZcsRegel(3)", {2089}}};
// The coding index event 3206 is what sends the prefix down the ZCS path. Rule 3 needs no entry as
// long as tstZcsImKmb reports the holder.
const Events kZcsUnit = {{"chkZcsRegel(2)", {2089}}, {"tstAbgCodIndex", {3206}}};

// Installs the events on series row 2; rule 23 offers BF and FA as the
// conversion library does.
void Prepare(ScopedSteps* steps, const Events& events, int row = 2) {
    // Rows count from 1, so row 2 reads index 1. Row 0 leaves brCode as it is, which the case
    // without a ZCS-holding ECU uses.
    if (row != 0) trelCallData().brCode = kSysConfActionSeries[row - 1].code;
    for (const auto& [call, e] : events)
        steps->Set(call, e);
    // Works on a copy of the installed steps and puts it back with only the rule step replaced, so
    // the other steps keep their scripts.
    TrelConvSteps t = trelSteps();
    t.chkZcsRegel = [](int16_t rule) {
        // Going through Next takes the scripted event and keeps the call visible to Called. 2090
        // is the event for a rule without a script; since it forbids the retrofit under rules 2
        // and 3, the base maps give those 2089.
        const int event = Next(WithArg("chkZcsRegel", rule), 2090);
        // 3043 stands for nothing to offer, so the lists stay empty and the context ends with
        // 8114.
        if (rule == 23 && event != 3043) {
            trelAddCkwCv("BF", "");
            trelAddCkwCv("FA", "");
        }
        return RetEvent(event);
    };
    trelSetSteps(t);
}

// An entry in more replaces the whole event list of the same call instead of extending it. Adding
// 2090 for rule 2 to kAllowed drops its 2089 and leaves rule 3 at 2089.
Events With(const Events& base, const Events& more) {
    Events e = base;
    for (const auto& [k, v] : more)
        e[k] = v;
    return e;
}

// Covers both context paths and the exits of the prefix. With rule 2 at 2091 the prefix asks ECU
// 100, and its answer 2001 ends the context with 8104 before readSgIdent.
TEST(UrAbgTest, ContextOffersTheOptionsWithTheirValues) {
    struct Case {
        const char* name;
        // Several events for one call are used in order. Rule 25 with 2090 and 2134 gives the
        // first to the prefix and the second to ContextZcs, which then does not ask rule 23, so
        // the code is 0 with empty lists.
        Events events;
        int code;
        // ckw and cv must match the lists exactly, while called and notCalled check only the calls
        // they name.
        Texts ckw, cv, called, notCalled;
    } cases[] = {
        {"switch unit",
         kAllowed,
         0,
         {"BF", "FA"},
         {"BFa", "FAd"},
         {"abgCkwAnbieten", "InterpretAbgByFswPswList"},
         {"chkZcsRegel(23)"}},
        {"switch unit with nothing to offer",
         With(kAllowed, {{"abgCkwAnbieten", {3043}}}),
         8114,
         {},
         {},
         {},
         {"InterpretAbgByFswPswList"}},
        {"ZCS unit", kZcsUnit, 0, {"BF", "FA"}, {"BFa", "FAd"}, {"chkZcsRegel(23)", "setAbgCvAusZcs"}, {}},
        {"ZCS unit, its values unreadable",
         With(kZcsUnit, {{"setAbgCvAusZcs", {3043}}}),
         0,
         {"BF", "FA"},
         {"BFa", "FAd"},
         {},
         {}},
        {"ZCS unit, rule 23 offers nothing",
         With(kZcsUnit, {{"chkZcsRegel(23)", {3043}}}),
         8114,
         {},
         {},
         {},
         {"setAbgCvAusZcs"}},
        {"ZCS unit, rule 25 with another event",
         With(kZcsUnit, {{"chkZcsRegel(25)", {2090, 2134}}}),
         0,
         {},
         {},
         {"setAbgCvAusZcs"},
         {"chkZcsRegel(23)"}},
        {"order-based vehicle",
         With(kAllowed, {{"tstAbgCodIndex", {3400}}}),
         8105,
         {},
         {},
         {"sg_anspr_2"},
         {"abgCkwAnbieten"}},
        {"rule 2 forbids",
         With(kAllowed, {{"chkZcsRegel(2)", {2090}}}),
         8103,
         {},
         {},
         {},
         {"sg_anspr(100)", "readSgIdent", "sg_anspr_2"}},
        {"rule 3 without the ZCS in the cluster",
         With(kAllowed, {{"tstZcsImKmb", {2061}}, {"chkZcsRegel(3)", {2090}}}),
         8103,
         {},
         {},
         {},
         {"chkZcsRegel(2)", "sg_anspr_2"}},
        {"rule 2 asks the unit, which does not answer",
         With(kAllowed, {{"chkZcsRegel(2)", {2091}}, {"sg_anspr(100)", {2001}}}),
         8104,
         {},
         {},
         {"sg_anspr(100)"},
         {"readSgIdent"}},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so each case starts with its own scripted steps.
        ScopedSteps steps;
        Prepare(&steps, c.events);
        EXPECT_EQ(trellibGetURAirbagContext(), c.code) << c.name;
        EXPECT_EQ(trelLists().ckw, c.ckw) << c.name;
        EXPECT_EQ(trelLists().cv, c.cv) << c.name;
        for (const std::string& call : c.called)
            EXPECT_TRUE(steps.Called(call)) << c.name << ": " << call;
        for (const std::string& call : c.notCalled)
            EXPECT_FALSE(steps.Called(call)) << c.name << ": " << call;
        // Checked for failing cases too, because the prefix sets the menu before its first step
        // that can fail.
        EXPECT_EQ(trelGetMenu(), 4);
        EXPECT_EQ(trelGetMenuItem(), 2);
        if (c.code != 0) {
            EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibGetURAirbagContext()");
        }
    }
}

// One run with its expected outcome, shared by the tests of both paths.
struct RunCase {
    const char* name;
    int keyword, value;
    Events events;
    // The two are independent: a ZCS that changed but was not entered into the immobiliser expects
    // code 8120 with changed 1.
    int code, changed;
    Texts called, notCalled;
    // Selects the series and with it the ECU that holds the ZCS: row 2 leads to ECU 21, row 4 to
    // ECU 11 and row 0 to none.
    int row = 2;
};

// Runs one case with fresh steps and compares code, changed flag, calls and error record; the case
// name in the messages tells which row failed.
void CheckRun(const RunCase& c) {
    ScopedSteps steps;
    Prepare(&steps, c.events, c.row);
    EXPECT_EQ(trellibRunURAirbagAction(c.keyword, int16_t(c.value)), c.code) << c.name;
    EXPECT_EQ(trelGetZcsFaChanged(), c.changed) << c.name;
    for (const std::string& call : c.called)
        EXPECT_TRUE(steps.Called(call)) << c.name << ": " << call;
    for (const std::string& call : c.notCalled)
        EXPECT_FALSE(steps.Called(call)) << c.name << ": " << call;
    EXPECT_TRUE(trelLists().ckw.empty()) << c.name;  // the run offers nothing
    if (c.code != 0) {
        // A failed assertion leaves only this function, so the missing record is not read and the
        // caller's loop goes on with the next case.
        ASSERT_TRUE(zanbErrorRecorded()) << c.name;
        EXPECT_EQ(zanbLastErrorRecord()->ApiErrorCode, c.code) << c.name;
        EXPECT_STREQ(zanbLastErrorRecord()->FunctionName, "trellibRunURAirbagAction()");
    }
}

// Follows RunSwitches from the block length check to the ZCS tail. Where a step fails, notCalled
// names a later step that must not be reached; a block the immobiliser refuses is the exception,
// as writeZcsSg(21) must still be called before the run ends with 8119.
TEST(UrAbgTest, RunOnTheSwitchPath) {
    // 2047 from cmpZcs sends the tail into its changed branch. Cases built on kAllowed alone take
    // the unchanged branch, where 2047 from cmpZcsImSg(21) causes a write although the changed
    // flag stays 0.
    const Events changed = With(kAllowed, {{"cmpZcs", {2047}}});
    // Block reads scripted as 3042 and 2001 pass before the coding and fail after it, giving 8115
    // with the coding done. The single 2061 for tstZcsImKmb has to serve twice: it selects rule 3
    // in the prefix and suppresses the ECU write in the tail.
    const RunCase cases[] = {
        {"FAa: switches coded, bit cleared, block into the immobiliser, ZCS back",
         kFA,
         kFitted,
         changed,
         0,
         1,
         {"CheckCiAbg", "zcsAbgBitLoeschen(3208)", "SgListe", "vnr_umschl",
          "InterpretAndCodeAbgByFswPswList(3208,3218)", "WriteAbgAusstattungToEws", "getEwsStatus",
          "writeZcsSg(21)"},
         {"setVmPrgNr(2203)", "sg_cod", "zcsBitsSetzen(2203)"}},
        {"no bit for the variant counts as cleared",
         kFA,
         kFitted,
         With(changed, {{"zcsAbgBitLoeschen(3208)", {2031}}}),
         0,
         1,
         {"InterpretAndCodeAbgByFswPswList(3208,3218)"},
         {}},
        {"bit not clearable",
         kFA,
         kFitted,
         With(changed, {{"zcsAbgBitLoeschen(3208)", {2034}}}),
         8117,
         0,
         {},
         {"ReadAusstattungFromAbg"}},
        {"order-based vehicle clears no bit",
         kFA,
         kFitted,
         With(changed, {{"getFaFzgEreignis", {3400}}}),
         0,
         1,
         {"InterpretAndCodeAbgByFswPswList(3208,3218)"},
         {"zcsAbgBitLoeschen(3208)"}},
        {"unknown block length",
         kBF,
         kNotFitted,
         With(changed, {{"CheckCiAbg", {2173}}}),
         8114,
         0,
         {},
         {"zcsAbgBitLoeschen(3209)"}},
        {"block unreadable before coding",
         kBF,
         kNotFitted,
         With(changed, {{"ReadAusstattungFromAbg", {2001}}}),
         8115,
         0,
         {},
         {"InterpretAndCodeAbgByFswPswList(3209,3219)"}},
        {"block unreadable after coding",
         kBF,
         kNotFitted,
         With(changed, {{"ReadAusstattungFromAbg", {3042, 2001}}}),
         8115,
         0,
         {"InterpretAndCodeAbgByFswPswList(3209,3219)"},
         {"WriteAbgAusstattungToEws"}},
        {"coding fails",
         kBF,
         kNotFitted,
         With(changed, {{"InterpretAndCodeAbgByFswPswList(3209,3219)", {2057}}}),
         8102,
         0,
         {},
         {"WriteAbgAusstattungToEws"}},
        {"block not entered: the ZCS work still finishes",
         kFA,
         kNotFitted,
         With(changed, {{"WriteAbgAusstattungToEws", {3043}}}),
         8119,
         1,
         {"writeZcsSg(21)"},
         {}},
        {"block and ZCS not entered",
         kFA,
         kNotFitted,
         With(changed,
              {{"WriteAbgAusstattungToEws", {3043}}, {"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}}),
         8121,
         1,
         {"ewsZcsEintragen", "writeZcsSg(21)"},
         {}},
        {"ZCS not entered",
         kFA,
         kNotFitted,
         With(changed, {{"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}}),
         8120,
         1,
         {"writeZcsSg(21)"},
         {}},
        {"ZCS unchanged, the units holding it: looked at, nothing written",
         kFA,
         kNotFitted,
         kAllowed,
         0,
         0,
         {"WriteAbgAusstattungToEws", "getEwsStatus", "cmpZcsImSg(21)"},
         {"ewsZcsEintragen", "writeZcsSg(21)"}},
        {"ZCS unchanged, the cluster holding another key: written",
         kFA,
         kNotFitted,
         With(kAllowed, {{"cmpZcsImSg(21)", {2047}}}),
         0,
         0,
         {"writeZcsSg(21)"},
         {"ewsZcsEintragen"}},
        {"ZCS unchanged, the cluster holding another key and not answering the write",
         kFA,
         kNotFitted,
         With(kAllowed, {{"cmpZcsImSg(21)", {2047}}, {"writeZcsSg(21)", {2008}}}),
         8112,
         0,
         {"writeZcsSg(21)"},
         {}},
        {"ZCS not in the cluster",
         kFA,
         kNotFitted,
         With(changed, {{"tstZcsImKmb", {2061}}}),
         0,
         1,
         {"chkZcsRegel(3)", "getEwsStatus"},
         {"writeZcsSg(21)"}},
        {"no ZCS-holding ECU", kFA, kNotFitted, changed, 8101, 1, {"getEwsStatus"}, {"writeZcsSg(21)"}, 0},
        {"series whose ZCS is in ECU 11", kFA, kNotFitted, changed, 0, 1, {"writeZcsSg(11)"}, {}, 4},
        {"keyword UML", kUML, kFitted, kAllowed, 8012, 0, {}, {"initAktion", "readZcsFa"}},
        {"rule 2 forbids",
         kFA,
         kFitted,
         With(kAllowed, {{"chkZcsRegel(2)", {2090}}}),
         8103,
         0,
         {},
         {"sg_anspr(100)", "readSgIdent", "sg_anspr_2", "CheckCiAbg"}},
        {"order-based vehicle",
         kFA,
         kFitted,
         With(kAllowed, {{"tstAbgCodIndex", {3400}}}),
         8105,
         0,
         {"readSgIdent", "sg_anspr_2"},
         {"CheckCiAbg", "setVmPrgNr(2203)"}},
    };
    for (const RunCase& c : cases)
        CheckRun(c);
}

// Follows RunZcs, where value and option event are checked before the first step of its own: value
// 5 ends with 8003 and SVL with 8002, both without a call to setVmPrgNr.
TEST(UrAbgTest, RunOnTheZcsPath) {
    const Events changed = With(kZcsUnit, {{"cmpZcs", {2047}}});
    // The same events weigh differently here than on the switch path: 2031 from zcsBitsSetzen ends
    // the run with 8103, while from zcsAbgBitLoeschen it counts as cleared, and 2034 gives 8101
    // instead of 8117.
    const RunCase cases[] = {
        {"BFa: bits set and the unit coded",
         kBF,
         kFitted,
         changed,
         0,
         1,
         {"setVmPrgNr(2106)", "zcsBitsSetzen(2106)", "SgListe", "vnr_umschl", "sg_cod", "getEwsStatus",
          "writeZcsSg(21)"},
         {"CheckCiAbg", "InterpretAndCodeAbgByFswPswList(3209,3218)"}},
        {"SAHa", kSAH, kFitted, changed, 0, 1, {"setVmPrgNr(2207)", "zcsBitsSetzen(2207)"}, {}},
        {"SHMa takes SAH's event",
         kSHM,
         kFitted,
         changed,
         0,
         1,
         {"setVmPrgNr(2207)", "zcsBitsSetzen(2207)"},
         {}},
        {"SHOd switches SHO off",
         kSHO,
         kNotFitted,
         changed,
         0,
         1,
         {"setVmPrgNr(2216)", "zcsBitsSetzen(2216)"},
         {}},
        {"FAd", kFA, kNotFitted, changed, 0, 1, {"setVmPrgNr(2202)"}, {}},
        {"SVL has no option event", kSVL, kFitted, changed, 8002, 0, {}, {"setVmPrgNr(0)", "sg_cod"}},
        {"value ID 5", kBF, 5, changed, 8003, 0, {}, {"setVmPrgNr(2106)", "setVmPrgNr(2105)"}},
        {"option impossible for the series",
         kBF,
         kFitted,
         With(changed, {{"setVmPrgNr(2106)", {2031}}}),
         8103,
         0,
         {},
         {"zcsBitsSetzen(2106)"}},
        {"bits already set",
         kBF,
         kFitted,
         With(changed, {{"zcsBitsSetzen(2106)", {2031}}}),
         8103,
         0,
         {},
         {"sg_cod"}},
        {"bits not settable",
         kBF,
         kFitted,
         With(changed, {{"zcsBitsSetzen(2106)", {2034}}}),
         8101,
         0,
         {},
         {"sg_cod"}},
        {"ZCS not entered",
         kBF,
         kFitted,
         With(changed, {{"getEwsStatus", {1720}}, {"ewsZcsEintragen", {2068}}}),
         8120,
         1,
         {"writeZcsSg(21)"},
         {}},
        {"coding fails", kBF, kFitted, With(changed, {{"sg_cod", {2008}}}), 8112, 0, {}, {"cmpZcs"}},
    };
    // A failed sg_cod must end the run before cmpZcs, so that case expects changed 0 although its
    // script holds a changed ZCS.
    for (const RunCase& c : cases)
        CheckRun(c);
}

}  // namespace
