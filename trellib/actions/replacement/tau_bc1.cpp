// ECU-replacement module tau_bc1 (see tau_bc1.h).
#include "trellib/actions/replacement/tau_bc1.h"

#include <string>

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuReplacement = 1;
constexpr int kItemBc1 = 96;
constexpr int kKeywordBTA = 7;
constexpr int kValueBTAr = 10;
constexpr int kValueBTAw = 11;
constexpr int kBc1Type = 64;
constexpr int kActiveEcu = 100;
constexpr int kZcsEcu = 11;

constexpr int kErrCodesUnread = 8133;
constexpr int kErrCodesNotWritten = 8134;
constexpr int kErrNothingSaved = 8135;
constexpr char kSource[] = "tau_bc1.cpp";

// An event other than want ends the function with code.
bool Expect(TrelFrame* f, int event, int want, int code, int line) {
    // The event is stored before it is compared, so the frame keeps the step's own event even when
    // the function fails with the caller's fixed code.
    f->lastEvent = event;
    return event == want || trelFrameFail(f, code, line);
}

// Action start, the active unit's type and the vehicle data as the reference.
bool Begin(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    // Menu and item are set before a step can fail, so a context that ends with an error still
    // reports 1 and 96.
    trelSetMenu(kMenuReplacement);
    trelSetMenuItem(kItemBc1);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, trelSteps().tstAktSgTyp(kBc1Type), __LINE__) ||
        !trelFrameStep(f, steps.readZcsFa(), __LINE__))
        return false;
    steps.saveZcs();
    return true;
}

// A new unit that holds another VIN: evaluated by whether the vehicle's own
// VIN is set (2064 gives 8129, 2065 8130).
bool OtherVin(TrelFrame* f) {
    // A true result would let WriteHalf go on to the code write; Context returns either way and
    // offers nothing.
    return trelFrameStep(f, trelSteps().tstFgNrGesetzt(), __LINE__);
}

void Context(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    if (!Begin(f)) return;
    // The event is compared without going into the frame: before the read half has run, having no
    // saved codes is normal, so 3043 here still gives 0 and BTA alone.
    if (tau.chkFgnrPlip() != kEvOk) {
        trelAddCkwCv("BTA", "");
        return;
    }
    std::string km, mi;
    if (!trelFrameStep(f, tau.sg_anspr(kActiveEcu), __LINE__) ||
        !trelFrameStep(f, tau.readSgIdent(), __LINE__) ||
        !trelFrameStep(f, tau.tstAktSgTyp(kBc1Type), __LINE__) ||
        !trelFrameStep(f, steps.readZcsFa(), __LINE__))
        return;
    steps.saveZcs();
    if (!trelFrameStep(f, tau.readFgNrGwsz(&km, &mi), __LINE__)) return;
    // Stored instead of passed through trelFrameStep, because another VIN (2063) ends the context
    // while the placeholder (2064) only adds a notice after the offer.
    f->lastEvent = tau.cmpFgNrModul();
    if (f->lastEvent == kEvModuleVinOther) {
        OtherVin(f);
        return;
    }
    trelAddCkwCv("KMW", km.c_str());
    trelAddCkwCv("MIW", mi.c_str());
    trelAddCkwCv("BTA", "");
    // A new unit with the placeholder VIN takes the vehicle's at the write.
    if (f->lastEvent == kEvVinPlaceholder) trelFrameNotice(*f, 5, __LINE__);
}

bool WriteHalf(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    std::string km, mi;
    // The saved codes are checked before the unit is addressed, so a run without them ends with
    // 8135 and no ECU written.
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__) ||
        !Expect(f, tau.chkFgnrPlip(), kEvOk, kErrNothingSaved, __LINE__) ||
        !trelFrameStep(f, tau.sg_anspr(kActiveEcu), __LINE__) ||
        !trelFrameStep(f, tau.readSgIdent(), __LINE__) ||
        !trelFrameStep(f, tau.readFgNrGwsz(&km, &mi), __LINE__))
        return false;
    f->lastEvent = tau.cmpFgNrModul();
    if (f->lastEvent == kEvModuleVinOther && !OtherVin(f)) return false;
    if (!Expect(f, tau.writePlipCode(), kEvOk, kErrCodesNotWritten, __LINE__)) return false;
    // The code file is removed only after reset, vnr_umschl and coding have succeeded; if one of
    // them fails, the codes stay saved for a repeat.
    if (!trelFrameStep(f, tau.bc1Reset(), __LINE__) || !trelFrameStep(f, tau.vnr_umschl(), __LINE__) ||
        !trelFrameStep(f, steps.sg_cod(), __LINE__) || !trelFrameStep(f, tau.removePlipFile(), __LINE__))
        return false;
    const int kept = steps.cmpZcs();
    if (!trelFrameStep(f, kept, __LINE__)) return false;
    if (kept == kEvZcsChanged) {
        // Set before the ECU write, so the flag stays 1 even if that write fails. The result of
        // trelEwsEntry does not stop the run here: a failed entry still lets ECU 11 be written,
        // and the final check then gives 8120.
        trelSetZcsFaChanged(1);
        trelEwsEntry(f);
        // The ZCS goes to ECU 11 on every series.
        if (!trelFrameStep(f, tau.writeZcsSg(kZcsEcu), __LINE__)) return false;
    } else if (kept == kEvZcsUnchanged) {
        // A failed run before may have left the key missing from a unit.
        if (!trelEwsEntryWhereMissing(f)) return false;
        if (!trelZcsToEcuWhereMissing(f, __LINE__, TrelZcsWrite::kZcsSg, kZcsEcu)) return false;
    }
    return trelRunFinalCheck(f, __LINE__);
}

}  // namespace

int16_t trellibGetTAUBc1Context() {
    TrelFrame f = trelFrameBegin("trellibGetTAUBc1Context()", kSource);
    Context(&f);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunTAUBc1Action(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunTAUBc1Action()", kSource);
    // The keyword is tested before Begin, so a wrong one runs no conversion step. A wrong value is
    // found only after Begin has succeeded.
    if (trelFrameKeyword(&f, keywordId, kKeywordBTA, __LINE__) && Begin(&f)) {
        if (valueId == kValueBTAr)
            Expect(&f, trelSteps().readPlipCode(), kEvOk, kErrCodesUnread, __LINE__);
        else if (valueId == kValueBTAw)
            WriteHalf(&f);
        else
            trelFrameFail(&f, TREL_ERR_WRONG_KEYWORD, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
