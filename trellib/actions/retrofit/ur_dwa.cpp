// Retrofit module ur_dwa (see ur_dwa.h).
#include "trellib/actions/retrofit/ur_dwa.h"

#include "conversion/convevent.h"
#include "trellib/actions/retrofit/trelretro.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kAction = 302;
constexpr int kValueSCHs = 2102;
constexpr uint16_t kOptionDwa = 877;

// The ZCS check of SCHs: refused when the alarm system is in the ZCS already,
// the option set through the generator where the ZCS lacks it.
bool PrepareZcs(TrelFrame* f, int valueId) {
    const TrelConvSteps& steps = trelSteps();
    const int inZcs = steps.tstDwaInZcs(kEvEwsFitted);  // the state handed over is always "fitted"
    if (valueId != kValueSCHs) return true;
    f->lastEvent = inZcs;
    if (inZcs == kEvDwaFitted) return trelFrameFail(f, TREL_ERR_VALUE_IMPOSSIBLE, __LINE__);
    if (inZcs != kEvDwaToAdd) return true;
    return trelFrameStep(f, steps.bkAendern(steps.getFzgTyp(), kOptionDwa, 0), __LINE__);
}

}  // namespace

int16_t trellibGetURDwaContext() {
    return trelRetrofitContext(*trelRetrofitMember(kAction));
}

int16_t trellibRunURDwaAction(int keywordId, int16_t valueId) {
    const TrelRetrofit& m = *trelRetrofitMember(kAction);
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false) &&
        PrepareZcs(&f, valueId) && trelRetrofitCode(&f, valueId, 0))
        trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
    return trelFrameEnd(&f, __LINE__);
}
