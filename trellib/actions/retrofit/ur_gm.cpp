// Retrofit module ur_gm (see ur_gm.h).
#include "trellib/actions/retrofit/ur_gm.h"

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuRetrofit = 4;
constexpr int kItemGm = 7;
constexpr int kKeywordFHA = 31;
constexpr int16_t kRuleGm = 9;
constexpr char kSource[] = "ur_gm.cpp";

// The context's steps, shared by the run: action start, vehicle data, the
// module's ECU, the rule and the option's current state.
bool ContextSteps(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuRetrofit);
    trelSetMenuItem(kItemGm);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    // Saved after the read has succeeded and before any coding, so the saved state is the one from
    // before the run.
    steps.saveZcs();
    if (!trelFrameStep(f, steps.selectSgByMenue(), __LINE__)) return false;
    // Only the rule's "not possible" is evaluated.
    f->lastEvent = steps.chkZcsRegel(kRuleGm);
    // Any other rule event is let through, and the status step's event then replaces it in the
    // frame.
    if (f->lastEvent == kEvRuleSet) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    return trelFrameStep(f, steps.readFhaStatus(), __LINE__);
}

}  // namespace

int16_t trellibGetURGmContext() {
    TrelFrame f = trelFrameBegin("trellibGetURGmContext()", kSource);
    // The result can be dropped because the frame carries the failure to trelFrameEnd, which
    // returns its code.
    ContextSteps(&f);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunURGmAction(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunURGmAction()", kSource);
    const TrelConvSteps& steps = trelSteps();
    // The order matters: a wrong keyword ends the run before any conversion step, and a refused
    // program number (setVmPrgNr) ends it before sg_cod.
    if (trelFrameKeyword(&f, keywordId, kKeywordFHA, __LINE__) && ContextSteps(&f) &&
        trelFrameStep(&f, steps.setVmPrgNr(RetEvent(valueId)), __LINE__) &&
        trelFrameStep(&f, steps.sg_cod(), __LINE__)) {
        // The event is kept because it is used twice: first to stop on a failed comparison, then
        // to tell the write-back whether the ZCS changed.
        const int kept = steps.cmpZcs();
        if (trelFrameStep(&f, kept, __LINE__)) trelZcsWriteBack(&f, kept, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
