// ECU-replacement module tau_abg (see tau_abg.h).
#include "trellib/actions/replacement/tau_abg.h"

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuReplacement = 1;
constexpr int kItemAirbag = 19;
constexpr int kKeywordATA = 5;
constexpr int kValueATAr = 6;
constexpr int kValueATAw = 7;
constexpr int kActiveEcu = 100;

constexpr int kErrUnreachable = 8104;
constexpr int kErrOrderVehicle = 8105;
constexpr int kErrNotPossible = 8114;
constexpr int kErrBlockNotWritten = 8116;
constexpr int kErrBlockNotInEws = 8119;
constexpr int kErrBlockAndEntry = 8121;
constexpr int kErrOlderUnit = 8122;
constexpr int kErrBlockUnread = 8123;
constexpr int kErrBlockNotSaved = 8124;
constexpr int kErrNothingSaved = 8135;
constexpr int kErrOtherVin = 8136;
constexpr int kErrBlockDoesNotFit = 8137;
constexpr char kSource[] = "tau_abg.cpp";

enum class Unit { Ready, OlderUnit, Failed };

// An event other than want ends the function with code.
bool Expect(TrelFrame* f, int event, int want, int code, int line) {
    f->lastEvent = event;
    return event == want || trelFrameFail(f, code, line);
}

// The prefix of context and run: action start, the unit's addressing and
// coding index, and whether the block path may run (the unit is newer, or it
// does not answer and the immobiliser holds the block).
Unit Prefix(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuReplacement);
    trelSetMenuItem(kItemAirbag);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (tau.sg_anspr(kActiveEcu) == kEvDone) tau.readSgIdent();
    tau.clrAbgAktionOk();
    const int addressed = tau.sg_anspr_2();
    tau.setIdentUebersprungen();
    if (addressed != kEvDone) {
        if (!Expect(f, tau.ReadAbgAusstattungFromEws(), kEvOk, kErrUnreachable, __LINE__))
            return Unit::Failed;
        tau.setAbgAktionOk();
        return Unit::Ready;
    }
    f->lastEvent = tau.tstAbgCodIndex();
    if (f->lastEvent == kEvFaVehicle) {
        trelFrameFail(f, kErrOrderVehicle, __LINE__);
        return Unit::Failed;
    }
    if (f->lastEvent == kEvAbgNewerUnit) {
        tau.setAbgAktionOk();
        return Unit::Ready;
    }
    tau.clrAbgAktionOk();
    return Unit::OlderUnit;
}

// The unit's coding index must have a known block length: 2173 gives 8114,
// other events are evaluated.
bool CheckCodingIndex(TrelFrame* f, int line) {
    const int event = trelSteps().CheckCiAbg();
    if (event == kEvBlockLengthUnknown) {
        f->lastEvent = event;
        return trelFrameFail(f, kErrNotPossible, line);
    }
    return trelFrameStep(f, event, line);
}

// Read half: the block from the unit (when it can be read directly) or from
// the immobiliser, saved in the per-VIN block file. A block saved before is
// not removed first: the new one replaces it whole, and a read that saves
// nothing (a full disk, a unit that no longer gives its block) keeps it, for
// once the old unit is out it is the only copy.
bool ReadHalf(TrelFrame* f) {
    const TrelConvSteps& tau = trelSteps();
    if (!CheckCodingIndex(f, __LINE__)) return false;
    int read = tau.readAbgVerriegelung();
    if (read == kEvOk) read = tau.ReadAusstattungFromAbg();
    if (read != kEvOk) read = tau.ReadAbgAusstattungFromEws();
    if (!Expect(f, read, kEvOk, kErrBlockUnread, __LINE__)) return false;
    return Expect(f, tau.WriteABlockInFile(), kEvOk, kErrBlockNotSaved, __LINE__);
}

// The ZCS work after the new unit is written: a changed ZCS sets the flag, is
// entered into the immobiliser and written to its ECU; an unchanged one goes
// only where a unit does not hold it.
bool ZcsWork(TrelFrame* f) {
    const int kept = trelSteps().cmpZcs();
    if (!trelFrameStep(f, kept, __LINE__)) return false;
    if (kept == kEvZcsUnchanged) {
        if (!trelEwsEntryWhereMissing(f)) return false;
        return trelZcsToEcuWhereMissing(f, __LINE__, TrelZcsWrite::kZcsSg);
    }
    if (kept != kEvZcsChanged) return true;
    trelSetZcsFaChanged(1);
    trelEwsEntry(f);
    f->lastEvent = trelSteps().tstZcsImKmb();
    if (f->lastEvent != kEvZcsToHolder) return true;
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    const int ecu = trelZcsEcuOfSeries(brCode);
    if (ecu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, __LINE__);
    return trelFrameStep(f, trelSteps().writeZcsSg(ecu), __LINE__);
}

// Write half: the saved block of this VIN into the new unit when it fits,
// the unit coded, the block into the immobiliser, the ZCS work, the final
// check with the airbag-block flag.
bool WriteHalf(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    const TrelConvSteps& tau = trelSteps();
    f->lastEvent = tau.ReadABlockOfFile();
    if (f->lastEvent == kEvNotOk) return trelFrameFail(f, kErrOtherVin, __LINE__);
    if (f->lastEvent != kEvOk) return trelFrameFail(f, kErrNothingSaved, __LINE__);
    if (!trelFrameStep(f, tau.sg_anspr(kActiveEcu), __LINE__) ||
        !trelFrameStep(f, tau.readSgIdent(), __LINE__) || !trelFrameStep(f, tau.sg_anspr_2(), __LINE__))
        return false;
    tau.setIdentUebersprungen();
    if (!Expect(f, tau.tstAbgBlockLaenge(), kEvOk, kErrBlockDoesNotFit, __LINE__)) return false;
    if (!trelFrameStep(f, steps.SgListe(), __LINE__) || !trelFrameStep(f, tau.vnr_umschl(), __LINE__) ||
        !trelFrameStep(f, steps.sg_cod(), __LINE__))
        return false;
    if (!Expect(f, tau.WriteAusstattungToAbg(), kEvOk, kErrBlockNotWritten, __LINE__)) return false;
    if (tau.WriteAbgAusstattungToEws() != kEvOk) trelSetAbgEwsWriteFailed(1);
    if (!ZcsWork(f)) return false;
    if (trelGetAbgEwsWriteFailed())
        return trelFrameFail(f, trelGetEwsEntryFailed() ? kErrBlockAndEntry : kErrBlockNotInEws, __LINE__);
    if (!trelRunFinalCheck(f, __LINE__)) return false;
    // The saved block goes last, once the run has finished: a run that fails
    // after the new unit took the block (the immobiliser refusing it, the ZCS
    // work) keeps it, so that the write half can be repeated; writing the
    // same block into the unit again changes nothing there. A block file
    // that cannot be removed fails the run, naming the file: the units hold
    // the block, and a repeat finishes.
    return trelFrameSavedFileRemoved(f, tau.RemoveAbgStrFile, __LINE__);
}

}  // namespace

int16_t trellibGetTAUAirbagContext() {
    TrelFrame f = trelFrameBegin("trellibGetTAUAirbagContext()", kSource);
    const Unit unit = Prefix(&f);
    if (unit == Unit::Ready) trelAddCkwCv("ATA", "");
    // An older unit carries no block of its own: nothing to offer.
    if (unit == Unit::OlderUnit) trelFrameNotice(f, 6, __LINE__);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunTAUAirbagAction(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunTAUAirbagAction()", kSource);
    const TrelConvSteps& steps = trelSteps();
    if (!trelFrameKeyword(&f, keywordId, kKeywordATA, __LINE__)) return trelFrameEnd(&f, __LINE__);
    const Unit unit = Prefix(&f);
    if (unit == Unit::OlderUnit) trelFrameFail(&f, kErrOlderUnit, __LINE__);
    if (unit != Unit::Ready || !trelFrameStep(&f, steps.readZcsFa(), __LINE__))
        return trelFrameEnd(&f, __LINE__);
    steps.saveZcs();
    if (Expect(&f, trelSteps().tstAbgAktionOk(), kEvAbgNewerUnit, kErrNotPossible, __LINE__) &&
        CheckCodingIndex(&f, __LINE__)) {
        if (valueId == kValueATAr)
            ReadHalf(&f);
        else if (valueId == kValueATAw)
            WriteHalf(&f);
        else
            trelFrameFail(&f, TREL_ERR_WRONG_KEYWORD, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
