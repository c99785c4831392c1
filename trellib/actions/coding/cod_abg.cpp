// Coding module cod_abg (see cod_abg.h).
#include "trellib/actions/coding/cod_abg.h"

#include "conversion/convevent.h"
#include "trellib/actions/coding/trelcod.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuCoding = 1;
constexpr int kItemAbg = 19;
constexpr int kActiveEcu = 100;
constexpr int kKeywordACO = 1;
constexpr int kNoUnitNoEws = 8104;
constexpr int kOrderVehicle = 8105;
constexpr int kNoBlockLength = 8114;
constexpr int kBlockNotReadBack = 8115;
constexpr int kBlockNotWritten = 8116;
constexpr int kBlockNotInEws = 8119;
constexpr int kBlockAndZcsNotInEws = 8121;
constexpr int kBlockUnread = 8138;
constexpr char kSource[] = "cod_abg.cpp";

// Addresses the active ECU and reads its identification (not evaluated).
void AddressUnit(TrelFrame* f) {
    f->lastEvent = trelSteps().sg_anspr(kActiveEcu);
    if (f->lastEvent == kEvDone) f->lastEvent = trelSteps().readSgIdent();
}

// The decision on the unit's coding index: 3400 ends with 8105; a newer unit
// marks the block path.
bool DecideByCodIndex(TrelFrame* f, bool run) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.tstAbgCodIndex();
    if (f->lastEvent == kEvFaVehicle) return trelFrameFail(f, kOrderVehicle, __LINE__);
    if (f->lastEvent == kEvAbgNewerUnit) {
        steps.setAbgAktionOk();
        return true;
    }
    steps.clrAbgAktionOk();
    return !run || (trelFrameStep(f, steps.sg_anspr(kActiveEcu), __LINE__) &&
                    trelFrameStep(f, steps.readSgIdent(), __LINE__));
}

// The prefix of context and run: action start, the unit addressed, and the
// block path marked when the unit is a newer one (or, when it does not
// answer, when the immobiliser holds its block).
bool Prefix(TrelFrame* f, bool run) {
    const TrelConvSteps& steps = trelSteps();
    trelCodStart(kMenuCoding, kItemAbg);
    AddressUnit(f);
    steps.clrAbgAktionOk();
    const int unit = steps.sg_anspr_2();
    f->lastEvent = unit;
    steps.setIdentUebersprungen();
    if (unit == kEvDone) return DecideByCodIndex(f, run);
    f->lastEvent = steps.ReadAbgAusstattungFromEws();
    if (f->lastEvent != kEvOk) return trelFrameFail(f, kNoUnitNoEws, __LINE__);
    steps.setAbgAktionOk();
    return true;
}

// CheckCiAbg: a coding index without known block length ends with 8114.
bool CheckCodIndex(TrelFrame* f) {
    const int event = trelSteps().CheckCiAbg();
    if (event != kEvBlockLengthUnknown) return trelFrameStep(f, event, __LINE__);
    f->lastEvent = event;
    return trelFrameFail(f, kNoBlockLength, __LINE__);
}

bool Code(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    return trelCodSteps(f, {steps.SgListe, steps.vnr_umschl, steps.sg_cod}, __LINE__);
}

// The block from the unit (when readAbgVerriegelung gives 3042) or the
// immobiliser; neither marks the block unread and the run goes on.
void ReadBlock(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.readAbgVerriegelung();
    if (f->lastEvent == kEvOk) f->lastEvent = steps.ReadAusstattungFromAbg();
    if (f->lastEvent != kEvOk) f->lastEvent = steps.ReadAbgAusstattungFromEws();
    if (f->lastEvent != kEvOk) trelSetAbgBlockUnread(1);
}

// The block into the unit, then into the immobiliser; a unit that has no
// block to take gives it back first.
bool WriteBlock(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.WriteAusstattungToAbg();
    if (f->lastEvent == kEvNoBlock) {
        f->lastEvent = steps.ReadAusstattungFromAbg();
        if (f->lastEvent != kEvOk) return trelFrameFail(f, kBlockNotReadBack, __LINE__);
    } else if (f->lastEvent != kEvOk) {
        return trelFrameFail(f, kBlockNotWritten, __LINE__);
    }
    f->lastEvent = steps.WriteAbgAusstattungToEws();
    if (f->lastEvent != kEvOk) trelSetAbgEwsWriteFailed(1);
    return true;
}

// Run steps 2 to 5: the coding, on newer units with the block kept.
bool CodeUnit(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    if (steps.tstAbgAktionOk() != kEvAbgNewerUnit) return Code(f);
    if (!CheckCodIndex(f) || !trelFrameStep(f, steps.sg_anspr(kActiveEcu), __LINE__) ||
        !trelFrameStep(f, steps.readSgIdent(), __LINE__) || !trelFrameStep(f, steps.sg_anspr_2(), __LINE__))
        return false;
    steps.setIdentUebersprungen();
    f->lastEvent = steps.tstAbgCodIndex();
    if (f->lastEvent == kEvFaVehicle) return trelFrameFail(f, kOrderVehicle, __LINE__);
    if (f->lastEvent != kEvAbgNewerUnit) return Code(f);
    if (!CheckCodIndex(f)) return false;
    ReadBlock(f);
    return Code(f) && WriteBlock(f);
}

// Run step 6: a changed ZCS into the immobiliser and its holding ECU; an
// unchanged one only into the unit that does not hold it (a failed run
// before may have left it missing).
bool ZcsWriteBack(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.cmpZcs();
    if (f->lastEvent == kEvZcsUnchanged) {
        if (!trelEwsEntryWhereMissing(f)) return false;
        return trelZcsToEcuWhereMissing(f, __LINE__, TrelZcsWrite::kZcsSg,
                                        trelZcsEcuOfSeries(trelCodBrCode()));
    }
    if (f->lastEvent != kEvZcsChanged) return true;
    trelSetZcsFaChanged(1);
    trelEwsEntry(f);
    f->lastEvent = steps.tstZcsImKmb();
    if (f->lastEvent != kEvZcsToHolder) return true;
    return trelCodZcsToEcu(f, trelZcsEcuOfSeries(trelCodBrCode()), __LINE__);
}

// The final check of the run: the immobiliser flags, then the unread block;
// the last event is not evaluated again.
void FinalCheck(TrelFrame* f) {
    const bool zcs = trelGetEwsEntryFailed() != 0, block = trelGetAbgEwsWriteFailed() != 0;
    if (zcs && block)
        trelFrameFail(f, kBlockAndZcsNotInEws, __LINE__);
    else if (zcs)
        trelFrameFail(f, TREL_ERR_EWS_ENTRY, __LINE__);
    else if (block)
        trelFrameFail(f, kBlockNotInEws, __LINE__);
    else if (trelGetAbgBlockUnread())
        trelFrameFail(f, kBlockUnread, __LINE__);
}

}  // namespace

int16_t trellibGetCODAirbagContext() {
    TrelFrame f = trelFrameBegin("trellibGetCODAirbagContext()", kSource);
    if (Prefix(&f, false)) trelAddCkwCv("ACO", "");
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunCODAirbagAction(int keywordId, int16_t) {
    TrelFrame f = trelFrameBegin("trellibRunCODAirbagAction()", kSource);
    const TrelConvSteps& steps = trelSteps();
    if (trelFrameKeyword(&f, keywordId, kKeywordACO, __LINE__) && Prefix(&f, true) &&
        trelFrameStep(&f, steps.readZcsFa(), __LINE__)) {
        steps.saveZcs();
        if (CodeUnit(&f) && ZcsWriteBack(&f)) FinalCheck(&f);
    }
    return trelFrameEnd(&f, __LINE__);
}
