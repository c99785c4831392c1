// Coding module cod_lm (see cod_lm.h).
#include "trellib/actions/coding/cod_lm.h"

#include <string>

#include "conversion/convevent.h"
#include "trellib/actions/coding/trelcod.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuCoding = 1;
constexpr int kActiveEcu = 100;
constexpr int kKeywordLCO = 3;
constexpr int kOrderEcu = 49;
constexpr char kSource[] = "cod_lm.cpp";

struct ModulData {
    std::string km, mi;
    int vinEvent = 0;
};

// Context steps 1 to 3 and the module's VIN comparison: action start, the
// light module addressed and checked, vehicle data, the distance it keeps. A
// module that holds another vehicle's VIN ends the function.
bool ModulSteps(TrelFrame* f, ModulData* d) {
    const TrelConvSteps& steps = trelSteps();
    const TrelCodSeries* s = trelCodSeries(trelCodBrCode());
    if (s == nullptr) return trelFrameFail(f, TREL_ERR_NOT_SERVED, __LINE__);
    trelCodStart(kMenuCoding, s->lmItem);
    if (!trelFrameStep(f, steps.sg_anspr(kActiveEcu), __LINE__) ||
        !trelFrameStep(f, steps.readSgIdent(), __LINE__) ||
        !trelFrameStep(f, steps.tstAktSgTyp(s->lmType), __LINE__) ||
        !trelFrameStep(f, steps.readZcsFa(), __LINE__))
        return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.readFgNrGwsz(&d->km, &d->mi), __LINE__)) return false;
    d->vinEvent = steps.cmpFgNrModul();
    f->lastEvent = d->vinEvent;
    if (d->vinEvent == kEvModuleVinOther) return trelFrameStep(f, steps.tstFgNrGesetzt(), __LINE__);
    return true;
}

// The order of an order-based vehicle into its ECU; a changed order also goes
// to the ZCS-holding ECU. True to go on.
bool OrderWriteBack(TrelFrame* f, int zcsEcu) {
    const TrelConvSteps& steps = trelSteps();
    if (steps.getFaFzgEreignis() != kEvFaVehicle) return true;
    if (!trelFrameStep(f, steps.tstAktSgTyp(kOrderEcu), __LINE__)) return false;
    f->lastEvent = steps.writeFa(kOrderEcu);
    if (f->lastEvent != kEvWritten) trelSetFaWriteFailed(1);
    f->lastEvent = steps.cmpFaMitSavFa();
    if (f->lastEvent != kEvFaChanged) return true;
    trelSetZcsFaChanged(1);
    if (zcsEcu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, __LINE__);
    return trelFrameStep(f, steps.writeFaZcs(zcsEcu), __LINE__);
}

}  // namespace

int16_t trellibGetCODLightModulContext() {
    TrelFrame f = trelFrameBegin("trellibGetCODLightModulContext()", kSource);
    ModulData d;
    if (ModulSteps(&f, &d)) {
        if (d.vinEvent == kEvVinPlaceholder) trelFrameWarning(f, __LINE__);
        trelAddCkwCv("KMW", d.km.c_str());
        trelAddCkwCv("MIW", d.mi.c_str());
        trelAddCkwCv("LCO", "");
    }
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunCODLightModulAction(int keywordId, int16_t) {
    TrelFrame f = trelFrameBegin("trellibRunCODLightModulAction()", kSource);
    const TrelConvSteps& steps = trelSteps();
    ModulData d;
    if (trelFrameKeyword(&f, keywordId, kKeywordLCO, __LINE__) && ModulSteps(&f, &d) &&
        trelCodSteps(&f, {steps.vnr_umschl, steps.sg_cod}, __LINE__)) {
        const int zcsEcu = trelCodZcsEcu(trelCodBrCode());
        const int kept = steps.cmpZcs();
        if (trelFrameStep(&f, kept, __LINE__) && trelCodZcsChanged(&f, kept, zcsEcu, __LINE__) &&
            OrderWriteBack(&f, zcsEcu))
            trelRunFinalCheck(&f, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
