// Service measure sm_vm (see sm_vm.h).
#include "trellib/actions/service/sm_vm.h"

#include <string>

#include "conversion/convevent.h"
#include "trellib/actions/service/trelsm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kItemVideo = 2;
constexpr int kKeywordVMF = 36;
// Block number handed to videoBkBlock0Lesen; the tests' call log shows it as
// videoBkBlock0Lesen(241).
constexpr uint16_t kBootBlock = 241;
constexpr char kSource[] = "sm_vm.cpp";

// The start shared by context and run, with the boot block's check.
bool StartSteps(TrelFrame* f) {
    trelSmStart(kItemVideo, true);
    // A checksum mismatch (3043) ends with 8141, any other failing event with its mapped code, so
    // 2001 gives 8104.
    return trelSmStep(f, trelSteps().videoBkBlock0Lesen(kBootBlock), TREL_ERR_SM_VIDEO_BOOT, __LINE__);
}

// The two version texts are dropped; both callers decide by the event alone.
RetEvent Identify() {
    std::string iniSw, sgSw;
    return trelSteps().videoIdentLesen(&iniSw, &sgSw);
}

}  // namespace

int16_t trellibGetSMVmContext() {
    TrelFrame f = trelFrameBegin("trellibGetSMVmContext()", kSource);
    if (StartSteps(&f)) {
        f.lastEvent = Identify();
        const int code = trelMapRetEvent(f.lastEvent);
        // 3043 also maps to a nonzero code, so it has to be tested before the general failure
        // branch, or an unidentified module would end the context instead of being offered.
        if (code != 0 && f.lastEvent == kEvNotOk) {
            trelAddCkwCv("VMF", "");
            trelSmNotice(f, 6, __LINE__);
        } else if (code != 0) {
            trelFrameFail(&f, code, __LINE__);
        } else if (f.lastEvent == kEvVideoSwUnknown || f.lastEvent == kEvVideoSwNewer) {
            trelAddCkwCv("VMF", "VMFc");
            trelSmNotice(f, 5, __LINE__);
        } else if (f.lastEvent == kEvVideoSwSame) {
            trelAddCkwCv("VMF", "VMFe");
            trelSmNotice(f, 5, __LINE__);
        } else {
            trelAddCkwCv("VMF", "");
        }
    }
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunSMVmAction(int keywordId, int16_t /*valueId*/) {
    TrelFrame f = trelFrameBegin("trellibRunSMVmAction()", kSource);
    if (!trelFrameKeyword(&f, keywordId, kKeywordVMF, __LINE__) || !StartSteps(&f))
        return trelFrameEnd(&f, __LINE__);
    // A module that cannot be identified is flashed all the same.
    f.lastEvent = Identify();
    const int code = trelMapRetEvent(f.lastEvent);
    // The version events 2193, 2194 and 2195 map to code 0 and pass here like a plain success.
    if (code != 0 && f.lastEvent != kEvNotOk) {
        trelFrameFail(&f, code, __LINE__);
        return trelFrameEnd(&f, __LINE__);
    }
    // With the same version (2194) the || skips flashing but still reaches the net coding. A
    // failed flash makes the condition false, so a module whose flashing broke off is not coded.
    if ((f.lastEvent == kEvVideoSwSame || trelFrameStep(&f, trelSteps().videoFlashen(), __LINE__)))
        trelSmStep(&f, trelSteps().videoNettoCodieren(), TREL_ERR_SM_NET_CODING, __LINE__);
    return trelFrameEnd(&f, __LINE__);
}
