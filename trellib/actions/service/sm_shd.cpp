// Service measure sm_shd (see sm_shd.h).
#include "trellib/actions/service/sm_shd.h"

#include "conversion/convevent.h"
#include "trellib/actions/service/trelsm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kItemShd = 3;
constexpr int kKeywordSDP = 37;
constexpr char kSource[] = "sm_shd.cpp";

// Identification and the patch state: true when the module may be patched.
// Only a module found in the old state is patched; one whose state could not
// be read (not answering, a coding-library failure) ends with that event's
// code, before anything is written.
bool StateAllowsPatch(TrelFrame* f) {
    const TrelConvSteps& sm = trelSteps();
    trelSmStart(kItemShd, true);
    if (!trelFrameStep(f, sm.shdIdent(), __LINE__)) return false;
    f->lastEvent = sm.tstOldPatch();
    if (f->lastEvent == kEvOk) return true;
    if (f->lastEvent != kEvNotOldPatch) {
        if (trelSmStep(f, f->lastEvent, TREL_ERR_SM_SHD_STATE, __LINE__))
            trelFrameFail(f, TREL_ERR_SM_SHD_STATE, __LINE__);
        return false;
    }
    f->lastEvent = sm.tstNewPatch();
    if (f->lastEvent == kEvOk) return trelFrameFail(f, TREL_ERR_SM_SHD_NEW, __LINE__);
    return trelSmStep(f, f->lastEvent, TREL_ERR_SM_SHD_STATE, __LINE__);
}

}  // namespace

int16_t trellibGetSMShdContext() {
    TrelFrame f = trelFrameBegin("trellibGetSMShdContext()", kSource);
    if (StateAllowsPatch(&f)) trelAddCkwCv("SDP", "");
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunSMShdAction(int keywordId, int16_t /*valueId*/) {
    TrelFrame f = trelFrameBegin("trellibRunSMShdAction()", kSource);
    const TrelConvSteps& sm = trelSteps();
    if (trelFrameKeyword(&f, keywordId, kKeywordSDP, __LINE__) && StateAllowsPatch(&f) &&
        trelSmStep(&f, sm.shdPatchen(), TREL_ERR_SM_PATCH, __LINE__) &&
        trelSmStep(&f, sm.shdNormieren(), TREL_ERR_SM_PATCH, __LINE__))
        trelSmStep(&f, sm.tstNewPatch(), TREL_ERR_SM_PATCH, __LINE__);
    return trelFrameEnd(&f, __LINE__);
}
