// Retrofit module ur_bmb (see ur_bmb.h).
#include "trellib/actions/retrofit/ur_bmb.h"

#include "conversion/convevent.h"
#include "trellib/actions/retrofit/trelretro.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kAction = 309;
constexpr int kAlternativeOption = 2189;

// A unit whose identification calls for the alternative VM program is coded
// with that program before the chosen value is coded.
bool AlternativeCoding(TrelFrame* f) {
    if (trelSteps().tstIdentVariante() != kEvAltProgram) return true;
    return trelRetrofitCode(f, kAlternativeOption, 0);
}

}  // namespace

int16_t trellibGetURBmbContext() {
    return trelRetrofitContext(*trelRetrofitMember(kAction));
}

int16_t trellibRunURBmbAction(int keywordId, int16_t valueId) {
    const TrelRetrofit& m = *trelRetrofitMember(kAction);
    TrelFrame f = trelFrameBegin(m.runName, m.source);
    if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) && trelRetrofitContextSteps(&f, m, false) &&
        AlternativeCoding(&f) && trelRetrofitCode(&f, valueId, 0))
        trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
    return trelFrameEnd(&f, __LINE__);
}
