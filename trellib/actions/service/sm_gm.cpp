// Service measure sm_gm (see sm_gm.h).
#include "trellib/actions/service/sm_gm.h"

#include <string>

#include "conversion/convevent.h"
#include "trellib/actions/service/trelsm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kItemGm = 4;
constexpr int kKeywordGMP = 38;
constexpr int kValueGMPa = 91, kValueGMPl = 92, kValueGMPt = 93, kValueGMPs = 94;
constexpr char kSource[] = "sm_gm.cpp";

// What the immobiliser's long VIN says of the vehicle.
enum class VehicleType { kStandard, kUnreadable, kEnded };

// Start and identification; *patchDone tells a module that has the patch.
bool Identify(TrelFrame* f, bool* patchDone) {
    trelSmStart(kItemGm, true);
    std::string mark;
    f->lastEvent = trelSteps().gm3Ident(&mark);
    const int code = trelMapRetEvent(f->lastEvent);
    *patchDone = f->lastEvent == kEvPatchDone;
    if (code == 0) return true;
    if (f->lastEvent == kEvNotForModule) return trelFrameFail(f, TREL_ERR_SM_NOT_FOR_VEHICLE, __LINE__);
    if (*patchDone) {
        // Kept as the result until the type is known; a patch may run again.
        f->result = int16_t(code);
        return true;
    }
    return trelFrameFail(f, code, __LINE__);
}

// The vehicle type from the immobiliser. A type that was never read ends with
// its event's code: the answer must not read as success.
VehicleType ReadType(TrelFrame* f) {
    f->lastEvent = trelSteps().ewsRdTypVonLangerFgnr();
    switch (f->lastEvent) {
        case kEvEwsUpdateDue:
            return VehicleType::kStandard;
        case kEvEwsTypeUnknown:
            return VehicleType::kUnreadable;
        case kEvEwsUpdateByCoding:
        case kEvEwsNoUpdate:
            trelFrameFail(f, TREL_ERR_SM_NOT_FOR_VEHICLE, __LINE__);
            return VehicleType::kEnded;
        default:
            const int code = trelMapRetEvent(f->lastEvent);
            trelFrameFail(f, code != 0 ? code : TREL_ERR_STEP_FAILED, __LINE__);
            return VehicleType::kEnded;
    }
}

// The client's choice on an unreadable type: true for GMPl (patch).
bool ChoiceAllowsPatch(TrelFrame* f, int valueId) {
    switch (valueId) {
        case kValueGMPl:
            return true;
        case kValueGMPa:
            return trelFrameFail(f, TREL_ERR_SM_GM_TYPE, __LINE__);
        case kValueGMPt:
        case kValueGMPs:
            return trelFrameFail(f, TREL_ERR_SM_NOT_FOR_VEHICLE, __LINE__);
        default:
            return trelFrameFail(f, TREL_ERR_SM_VALUE, __LINE__);
    }
}

}  // namespace

int16_t trellibGetSMGmContext() {
    TrelFrame f = trelFrameBegin("trellibGetSMGmContext()", kSource);
    bool patchDone = false;
    if (Identify(&f, &patchDone)) {
        switch (ReadType(&f)) {
            case VehicleType::kStandard:
                trelAddCkwCv("GMP", "");
                f.result = 0;
                if (patchDone) {
                    trelSetCv("GMP", "GMPd");
                    trelSmNotice(f, 5, __LINE__);
                }
                break;
            case VehicleType::kUnreadable:
                trelAddCkwCv("GMP", "GMPu");
                f.result = 0;
                trelSmNotice(f, 5, __LINE__);
                break;
            case VehicleType::kEnded:
                break;
        }
    }
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunSMGmAction(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunSMGmAction()", kSource);
    bool patchDone = false;
    if (trelFrameKeyword(&f, keywordId, kKeywordGMP, __LINE__) && Identify(&f, &patchDone)) {
        const VehicleType type = ReadType(&f);
        if (type == VehicleType::kStandard ||
            (type == VehicleType::kUnreadable && ChoiceAllowsPatch(&f, valueId))) {
            f.lastEvent = trelSteps().gm3Patchen();
            const int code = trelMapRetEvent(f.lastEvent);
            // A patch that succeeds answers 0, also on a module that had it.
            f.result = 0;
            if (code != 0)
                trelFrameFail(&f,
                              f.lastEvent == kEvNotOk         ? TREL_ERR_SM_PATCH
                              : f.lastEvent == kEvNoPatchMade ? TREL_ERR_SM_NO_PATCH
                                                              : code,
                              __LINE__);
        }
    }
    return trelFrameEnd(&f, __LINE__);
}
