// The single-option retrofit pattern (see trelretro.h).
#include "trellib/actions/retrofit/trelretro.h"

#include "conversion/sganspr.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuRetrofit = 4;
constexpr int kRuleForbids = 2091;
constexpr int kEcusNotDetermined = 2001;
constexpr int kOptionImpossible = 2031;
constexpr int kFittedEcusSeriesRow = 3;
constexpr int kFittedEcusSg = 30;

using Step = TrelOptionStep;

// action, traced names, source, item, rule, fitted ECUs, selection, option step, ECU, keyword (ID)
const TrelRetrofit kMembers[] = {
    {302, "trellibGetURDwaContext()", "trellibRunURDwaAction()", "ur_dwa.cpp", 1, 1, false, 2102,
     Step::kSgAnspr, 7, "SCH", 26},
    {303, "trellibGetURIhkaTContext()", "trellibRunURIhkaTAction()", "ur_ihka.cpp", 4, 0, true, 0,
     Step::kSgAnspr, kSgBezAktiv, "TMI", 27},
    {304, "trellibGetURIhkaGContext()", "trellibRunURIhkaGAction()", "ur_ihka.cpp", 4, 0, true, 0,
     Step::kGebStatus, 0, "GEB", 28},
    {305, "trellibGetURIhkaUContext()", "trellibRunURIhkaUAction()", "ur_ihka.cpp", 4, 0, true, 0,
     Step::kUmlStatus, 0, "UML", 29},
    {306, "trellibGetURBcTContext()", "trellibRunURBcTAction()", "ur_bc.cpp", 5, 0, false, 0, Step::kSgAnspr,
     kSgBezAktiv, "TMB", 30},
    {308, "trellibGetURIhkrContext()", "trellibRunURIhkrAction()", "ur_ihkr.cpp", 11, 14, false, 0,
     Step::kUklStatus, 0, "UKL", 32},
    {309, "trellibGetURBmbContext()", "trellibRunURBmbAction()", "ur_bmb.cpp", 12, 19, false, 0,
     Step::kSgAnspr, kSgBezAktiv, "HGB", 33},
    {310, "trellibGetURVmContext()", "trellibRunURVmAction()", "ur_vm.cpp", 13, 18, false, 0, Step::kSgAnspr,
     kSgBezAktiv, "TVB", 34},
};

// The option step's event; after sg_anspr the keyword is offered when the
// ECU answered and offer is set.
int OptionStep(const TrelRetrofit& m) {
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
    if (m.selectionEvent != 0) steps.setAuswahlEreignis(RetEvent(m.selectionEvent));
    return steps.sg_anspr(m.sgBez);
}

// The fitted ECUs of series row 3 decide whether the climate controls can be
// retrofitted at all.
bool FittedEcus(TrelFrame* f, int32_t brCode) {
    if (trelGetSeriesRow(brCode) != kFittedEcusSeriesRow) return true;
    f->lastEvent = trelSteps().readVerbauteSg(kFittedEcusSg);
    if (f->lastEvent == kEcusNotDetermined) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    return trelFrameStep(f, f->lastEvent, __LINE__);
}

}  // namespace

const TrelRetrofit* trelRetrofitMember(int action) {
    for (const TrelRetrofit& m : kMembers)
        if (m.action == action) return &m;
    return nullptr;
}

bool trelRetrofitContextSteps(TrelFrame* f, const TrelRetrofit& m, bool offer) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuRetrofit);
    trelSetMenuItem(m.item);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.selectSgByMenue(), __LINE__)) return false;
    if (m.rule != 0) {
        // Only the rule's "not possible" is evaluated.
        f->lastEvent = steps.chkZcsRegel(m.rule);
        if (f->lastEvent == kRuleForbids) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    }
    if (m.checksFittedEcus && !FittedEcus(f, brCode)) return false;
    if (!trelFrameStep(f, OptionStep(m), __LINE__)) return false;
    if (offer && m.step == Step::kSgAnspr) trelAddCkwCv(m.keyword, "");
    return true;
}

bool trelRetrofitCode(TrelFrame* f, int optionEvent, int impossibleCode) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.setVmPrgNr(RetEvent(optionEvent));
    if (impossibleCode != 0 && f->lastEvent == kOptionImpossible)
        return trelFrameFail(f, impossibleCode, __LINE__);
    return trelFrameStep(f, f->lastEvent, __LINE__) && trelFrameStep(f, steps.sg_cod(), __LINE__);
}

bool trelRetrofitFinish(TrelFrame* f, TrelZcsWrite write) {
    const int kept = trelSteps().cmpZcs();
    return trelFrameStep(f, kept, __LINE__) && trelZcsWriteBack(f, kept, __LINE__, write);
}

int16_t trelRetrofitContext(const TrelRetrofit& m) {
    TrelFrame f = trelFrameBegin(m.contextName, m.source);
    trelRetrofitContextSteps(&f, m, true);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trelRetrofitRun(const TrelRetrofit& m, int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false) &&
        trelRetrofitCode(&f, valueId, 0))
        trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
    return trelFrameEnd(&f, __LINE__);
}
