// Retrofit module ur_ihka (see ur_ihka.h).
#include "trellib/actions/retrofit/ur_ihka.h"

#include "conversion/convevent.h"
#include "trellib/actions/retrofit/trelretro.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kActionT = 303, kActionG = 304, kActionU = 305;
constexpr int16_t kRuleZcsChange = 6;
constexpr int16_t kRuleIhkaZcs = 7;
constexpr int kValueUMLa = 2116;
constexpr int16_t kItemIhka = 4;

// Whether the ZCS itself must change: an older unit (the option step's 2134)
// whose ZCS rule 6 finds lacking (2133). The event counts as success either
// way.
bool NeedsZcsChange(TrelFrame* f) {
    if (f->lastEvent != kEvOlderUnit) return false;
    const bool change = trelSteps().chkZcsRegel(kRuleZcsChange) == kEvClimateZcsMustChange;
    f->lastEvent = kEvDone;
    return change;
}

// The ZCS change of an older unit after its coding, through the generator.
bool ChangeZcs(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    steps.chkZcsRegel(kRuleIhkaZcs);
    return trelFrameStep(f, steps.bkAendernIhka(kItemIhka), __LINE__);
}

int16_t RunU(const TrelRetrofit& m, int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    bool zcsChange = false;
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false)) {
        zcsChange = NeedsZcsChange(&f);
        if (zcsChange && valueId == kValueUMLa) {
            trelFrameFail(&f, TREL_ERR_VALUE_IMPOSSIBLE, __LINE__);
        } else if (trelRetrofitCode(&f, valueId, 0) && (!zcsChange || ChangeZcs(&f))) {
            trelRetrofitFinish(&f, zcsChange ? TrelZcsWrite::kZcsSg : TrelZcsWrite::kFaZcs);
        }
    }
    return trelFrameEnd(&f, __LINE__);
}

}  // namespace

int16_t trellibGetURIhkaTContext() {
    return trelRetrofitContext(*trelRetrofitMember(kActionT));
}

int16_t trellibRunURIhkaTAction(int keywordId, int16_t valueId) {
    return trelRetrofitRun(*trelRetrofitMember(kActionT), keywordId, valueId);
}

int16_t trellibGetURIhkaGContext() {
    return trelRetrofitContext(*trelRetrofitMember(kActionG));
}

int16_t trellibRunURIhkaGAction(int keywordId, int16_t valueId) {
    const TrelRetrofit& m = *trelRetrofitMember(kActionG);
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    // A GEB value the series cannot have is the client's choice, not the rule's.
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false) &&
        trelRetrofitCode(&f, valueId, TREL_ERR_VALUE_IMPOSSIBLE))
        trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibGetURIhkaUContext() {
    return trelRetrofitContext(*trelRetrofitMember(kActionU));
}

int16_t trellibRunURIhkaUAction(int keywordId, int16_t valueId) {
    return RunU(*trelRetrofitMember(kActionU), keywordId, valueId);
}
