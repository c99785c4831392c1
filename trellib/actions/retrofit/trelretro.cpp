// The single-option retrofit pattern (see trelretro.h).
#include "trellib/actions/retrofit/trelretro.h"

#include "conversion/convevent.h"
#include "conversion/ecu/sganspr.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuRetrofit = 4;
// Only this series row is asked for its fitted ECUs; on all other rows the check passes without a
// step.
constexpr int kFittedEcusSeriesRow = 3;
constexpr int kFittedEcusSg = 30;

using Step = TrelOptionStep;

// The members by action.
const TrelRetrofit kMembers[] = {
    {.action = 302,
     .contextName = "trellibGetURDwaContext()",
     .runName = "trellibRunURDwaAction()",
     .source = "ur_dwa.cpp",
     .item = 1,
     .rule = 1,
     .checksFittedEcus = false,
     .selectionEvent = 2102,
     .step = Step::kSgAnspr,
     .sgBez = 7,
     .keyword = "SCH",
     .keywordId = 26},
    {.action = 303,
     .contextName = "trellibGetURIhkaTContext()",
     .runName = "trellibRunURIhkaTAction()",
     .source = "ur_ihka.cpp",
     .item = 4,
     .rule = 0,
     .checksFittedEcus = true,
     .selectionEvent = 0,
     .step = Step::kSgAnspr,
     .sgBez = kSgBezAktiv,
     .keyword = "TMI",
     .keywordId = 27},
    {.action = 304,
     .contextName = "trellibGetURIhkaGContext()",
     .runName = "trellibRunURIhkaGAction()",
     .source = "ur_ihka.cpp",
     .item = 4,
     .rule = 0,
     .checksFittedEcus = true,
     .selectionEvent = 0,
     .step = Step::kGebStatus,
     .sgBez = 0,
     .keyword = "GEB",
     .keywordId = 28},
    {.action = 305,
     .contextName = "trellibGetURIhkaUContext()",
     .runName = "trellibRunURIhkaUAction()",
     .source = "ur_ihka.cpp",
     .item = 4,
     .rule = 0,
     .checksFittedEcus = true,
     .selectionEvent = 0,
     .step = Step::kUmlStatus,
     .sgBez = 0,
     .keyword = "UML",
     .keywordId = 29},
    {.action = 306,
     .contextName = "trellibGetURBcTContext()",
     .runName = "trellibRunURBcTAction()",
     .source = "ur_bc.cpp",
     .item = 5,
     .rule = 0,
     .checksFittedEcus = false,
     .selectionEvent = 0,
     .step = Step::kSgAnspr,
     .sgBez = kSgBezAktiv,
     .keyword = "TMB",
     .keywordId = 30},
    {.action = 308,
     .contextName = "trellibGetURIhkrContext()",
     .runName = "trellibRunURIhkrAction()",
     .source = "ur_ihkr.cpp",
     .item = 11,
     .rule = 14,
     .checksFittedEcus = false,
     .selectionEvent = 0,
     .step = Step::kUklStatus,
     .sgBez = 0,
     .keyword = "UKL",
     .keywordId = 32},
    {.action = 309,
     .contextName = "trellibGetURBmbContext()",
     .runName = "trellibRunURBmbAction()",
     .source = "ur_bmb.cpp",
     .item = 12,
     .rule = 19,
     .checksFittedEcus = false,
     .selectionEvent = 0,
     .step = Step::kSgAnspr,
     .sgBez = kSgBezAktiv,
     .keyword = "HGB",
     .keywordId = 33},
    {.action = 310,
     .contextName = "trellibGetURVmContext()",
     .runName = "trellibRunURVmAction()",
     .source = "ur_vm.cpp",
     .item = 13,
     .rule = 18,
     .checksFittedEcus = false,
     .selectionEvent = 0,
     .step = Step::kSgAnspr,
     .sgBez = kSgBezAktiv,
     .keyword = "TVB",
     .keywordId = 34},
};

// The option step's event; after sg_anspr the keyword is offered when the
// ECU answered and offer is set.
int OptionStep(const TrelRetrofit& m) {
    // The three status steps return at once and use neither the member's address nor its selection
    // event. Only kSgAnspr leaves the switch and goes on to address an ECU.
    const TrelConvSteps& steps = trelSteps();
    switch (m.step) {
        case Step::kGebStatus:
            return steps.readGebStatus();
        case Step::kUmlStatus:
            return steps.readUmlStatus();
        case Step::kUklStatus:
            return steps.readUklStatus();
        case Step::kSgAnspr:
            break;
    }
    // The selection event has to be set before the ECU is addressed. 0 means that the member has
    // none; in the table only action 302 sets one, 2102.
    if (m.selectionEvent != 0) steps.setAuswahlEreignis(RetEvent(m.selectionEvent));
    return steps.sg_anspr(m.sgBez);
}

// The fitted ECUs of series row 3 decide whether the climate controls can be
// retrofitted at all.
bool FittedEcus(TrelFrame* f, int32_t brCode) {
    if (trelGetSeriesRow(brCode) != kFittedEcusSeriesRow) return true;
    f->lastEvent = trelSteps().readVerbauteSg(kFittedEcusSg);
    // No answer is a verdict here and not a communication fault, so it is caught before the
    // general step check and reported as a forbidden option.
    if (f->lastEvent == kEvNoAnswer) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    return trelFrameStep(f, f->lastEvent, __LINE__);
}

}  // namespace

// Returns a pointer into the static table, which stays valid for the whole run. An action without
// an entry, such as 307, gives null, so the caller must check.
const TrelRetrofit* trelRetrofitMember(int action) {
    for (const TrelRetrofit& m : kMembers)
        if (m.action == action) return &m;
    return nullptr;
}

bool trelRetrofitContextSteps(TrelFrame* f, const TrelRetrofit& m, bool offer) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    // Menu and item are set before the first step that can fail, so they stand even when the
    // context ends with an error.
    trelSetMenu(kMenuRetrofit);
    trelSetMenuItem(m.item);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    // Nothing is saved unless the reading succeeded, so saveZcs cannot keep data of a failed read.
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.selectSgByMenue(), __LINE__)) return false;
    // Rule 0 means that the member has no rule to check. Action 302, for example, asks rule 1,
    // while 303 to 306 go straight on.
    if (m.rule != 0) {
        // Only the rule's "not possible" is evaluated.
        f->lastEvent = steps.chkZcsRegel(m.rule);
        if (f->lastEvent == kEvRuleSet) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    }
    if (m.checksFittedEcus && !FittedEcus(f, brCode)) return false;
    if (!trelFrameStep(f, OptionStep(m), __LINE__)) return false;
    // The keyword is added last, so a failing step before it offers nothing. The run half passes
    // false, as its keyword has already been chosen.
    if (offer && m.step == Step::kSgAnspr) trelAddCkwCv(m.keyword, "");
    return true;
}

bool trelRetrofitCode(TrelFrame* f, int optionEvent, int impossibleCode) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.setVmPrgNr(RetEvent(optionEvent));
    // An impossibleCode of 0 switches the special case off, and the event then goes through the
    // general step check like any other. trelRetrofitRun calls it that way.
    if (impossibleCode != 0 && f->lastEvent == kEvOptionImpossible)
        return trelFrameFail(f, impossibleCode, __LINE__);
    // Coding starts only when the program number was accepted; otherwise the ECU is left uncoded.
    return trelFrameStep(f, f->lastEvent, __LINE__) && trelFrameStep(f, steps.sg_cod(), __LINE__);
}

bool trelRetrofitFinish(TrelFrame* f, TrelZcsWrite write) {
    // The comparison's event is used twice: first to check the step itself, then to tell the
    // write-back what the comparison found.
    const int kept = trelSteps().cmpZcs();
    return trelFrameStep(f, kept, __LINE__) && trelZcsWriteBack(f, kept, __LINE__, write);
}

int16_t trelRetrofitContext(const TrelRetrofit& m) {
    TrelFrame f = trelFrameBegin(m.contextName, m.source);
    // The result can be dropped because a failing step leaves its error in the frame, from which
    // trelFrameEnd makes the return code.
    trelRetrofitContextSteps(&f, m, true);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trelRetrofitRun(const TrelRetrofit& m, int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    // The keyword is checked first, so a call with a wrong one reaches no conversion step: action
    // 302 goes on only with id 26. The context steps then run again before coding, and the
    // client's value id serves as the option event.
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false) &&
        trelRetrofitCode(&f, valueId, 0))
        trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
    return trelFrameEnd(&f, __LINE__);
}
