// Retrofit module ur_abg (see ur_abg.h).
#include "trellib/actions/retrofit/ur_abg.h"

#include "conversion/convevent.h"
#include "conversion/units/abgzcs.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelsteps.h"

namespace {

// Offers and switches the airbag options of a vehicle. Both entry points open a frame, run the
// shared Prefix, which picks a path by the unit's coding index, and then the context or run half
// of that path. The frame's lastEvent carries the latest event from step to step, and a false
// return stops the sequence. Both run halves join in ZcsTail, which compares the ZCS and writes it
// where needed.
constexpr int kMenuRetrofit = 4;
constexpr int kItemAbg = 2;
constexpr int16_t kRuleAirbag = 25, kRuleZcsKmb = 2, kRuleZcsOther = 3, kRuleOffer = 23;
constexpr int kAirbagEcu = 100;
constexpr int kErrNoOptionEvent = 8002, kErrValue = 8003, kErrOrderVehicle = 8105, kErrBlockLength = 8114,
              kErrBlockUnread = 8115, kErrBitNotCleared = 8117, kErrBlockToEws = 8119,
              kErrBlockAndZcsToEws = 8121;
constexpr char kSource[] = "ur_abg.cpp";

// The action's keywords and, on the ZCS path, their option events (0: none).
struct Option {
    int keyword;
    // Sent to both setVmPrgNr and zcsBitsSetzen. A 0 ends a run on the ZCS path with 8002.
    int offEvent, onEvent;
};

// Also the list of keywords the action accepts: rows with 0 pass the keyword check and can still
// be coded on the switch path. SAH and SHM share 2206 and 2207, so on the ZCS path they switch the
// same option.
constexpr Option kOptions[] = {
    {.keyword = ABG_KW_BF, .offEvent = 2105, .onEvent = 2106},
    {.keyword = ABG_KW_FA, .offEvent = 2202, .onEvent = 2203},
    {.keyword = ABG_KW_SAV, .offEvent = 2204, .onEvent = 2205},
    {.keyword = ABG_KW_SAH, .offEvent = 2206, .onEvent = 2207},
    {.keyword = ABG_KW_SHM, .offEvent = 2206, .onEvent = 2207},
    {.keyword = ABG_KW_SHO, .offEvent = 2216, .onEvent = 2217},
    {.keyword = ABG_KW_SVL, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_VLK, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_SVR, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_VRK, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_SHL, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_HLK, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_SHR, .offEvent = 0, .onEvent = 0},
    {.keyword = ABG_KW_HRK, .offEvent = 0, .onEvent = 0},
};

const Option* OptionOf(int keyword) {
    for (const Option& o : kOptions)
        if (o.keyword == keyword) return &o;
    return nullptr;
}

enum class Path { kSwitches, kZcs };

// Prefix of context and run, up to the choice of the path by the unit's
// coding index.
bool Prefix(TrelFrame* f, Path* path) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    // Stored before a step can fail, so menu 4, item 2 is set even when the context ends with an
    // error.
    trelSetMenu(kMenuRetrofit);
    trelSetMenuItem(kItemAbg);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.selectSgByMenue(), __LINE__) ||
        !trelFrameStep(f, steps.chkZcsRegel(kRuleAirbag), __LINE__))
        return false;
    // The rule depends on where the ZCS is kept: rule 2 if tstZcsImKmb reports the holder,
    // otherwise rule 3.
    const int16_t rule = steps.tstZcsImKmb() == kEvZcsToHolder ? kRuleZcsKmb : kRuleZcsOther;
    f->lastEvent = steps.chkZcsRegel(rule);
    // A clear rule ends here with 8103, before the unit is addressed.
    if (f->lastEvent == kEvRuleClear) return trelFrameFail(f, TREL_ERR_RULE_FORBIDS, __LINE__);
    // A set rule leaves the decision to ECU 100, whose answer replaces the rule's event; another
    // event is judged as it stands.
    const int event = f->lastEvent == kEvRuleSet ? steps.sg_anspr(kAirbagEcu) : f->lastEvent;
    if (!trelFrameStep(f, event, __LINE__) || !trelFrameStep(f, steps.readSgIdent(), __LINE__) ||
        !trelFrameStep(f, steps.sg_anspr_2(), __LINE__))
        return false;
    steps.setIdentUebersprungen();
    // The newer-unit event selects the function switches and an order-based vehicle ends with
    // 8105; whatever else comes back leads to the ZCS path.
    f->lastEvent = steps.tstAbgCodIndex();
    if (f->lastEvent == kEvFaVehicle) return trelFrameFail(f, kErrOrderVehicle, __LINE__);
    *path = f->lastEvent == kEvAbgNewerUnit ? Path::kSwitches : Path::kZcs;
    return true;
}

bool ContextSwitches(TrelFrame* f) {
    // Only kEvNotOk is examined here; after another event the interpreting step runs and its event
    // decides.
    f->lastEvent = trelSteps().abgCkwAnbieten();
    if (f->lastEvent == kEvNotOk) return trelFrameFail(f, kErrBlockLength, __LINE__);
    return trelFrameStep(f, trelSteps().InterpretAbgByFswPswList(), __LINE__);
}

bool ContextZcs(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    // Rule 25 is asked again because the prefix has since overwritten lastEvent. Its event decides
    // whether rule 23 is asked to make the offer.
    f->lastEvent = steps.chkZcsRegel(kRuleAirbag);
    if (f->lastEvent == kEvRuleSpecial || f->lastEvent == kEvRuleClear || f->lastEvent == kEvRuleSet) {
        const int offered = steps.chkZcsRegel(kRuleOffer);
        if (offered == kEvNotOk) {
            f->lastEvent = offered;
            return trelFrameFail(f, kErrBlockLength, __LINE__);
        }
    }
    // Rule 25's event decides the outcome, so that a failed reading of the values does not turn
    // the offer into an error.
    const int kept = f->lastEvent;
    steps.setAbgCvAusZcs();  // the values it cannot read stay empty
    return trelFrameStep(f, kept, __LINE__);
}

// The run's end after cmpZcs: a changed ZCS is entered into the immobiliser
// and written into its ECU, an unchanged one only where a unit does not hold
// it; then the flags of the immobiliser entry and the
// equipment block decide before the last event.
void ZcsTail(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.cmpZcs();
    if (f->lastEvent == kEvZcsChanged) {
        // Set before the entries and writes below, so the change stays reported even if one of
        // them fails.
        trelSetZcsFaChanged(1);
        // The result is not tested here: a failed entry must not keep the ZCS from its ECU, and
        // the flag read further down reports it.
        trelEwsEntry(f);
        if (steps.tstZcsImKmb() == kEvZcsToHolder) {
            int32_t brCode = 0;
            trelGetBrCode(&brCode);
            // 0 means that the series has no ECU for the ZCS, which ends the run with 8101.
            const int ecu = trelZcsEcuOfSeries(brCode);
            if (ecu == 0) {
                trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, __LINE__);
                return;
            }
            if (!trelFrameStep(f, steps.writeZcsSg(ecu), __LINE__)) return;
        }
    } else if (f->lastEvent == kEvZcsUnchanged) {
        // A failed run before may have left the key missing from a unit.
        if (!trelEwsEntryWhereMissing(f)) return;
        if (!trelZcsToEcuWhereMissing(f, __LINE__, TrelZcsWrite::kZcsSg)) return;
    }
    // Both failures give 8121 and the block alone 8119. A failed ZCS entry alone is left to
    // trelRunFinalCheck.
    const bool entryFailed = trelGetEwsEntryFailed() != 0, blockFailed = trelGetAbgEwsWriteFailed() != 0;
    if (entryFailed && blockFailed)
        trelFrameFail(f, kErrBlockAndZcsToEws, __LINE__);
    else if (blockFailed && !entryFailed)
        trelFrameFail(f, kErrBlockToEws, __LINE__);
    else
        trelRunFinalCheck(f, __LINE__);
}

// The equipment block read from the unit; anything but 3042 ends with 8115.
bool ReadBlock(TrelFrame* f) {
    f->lastEvent = trelSteps().ReadAusstattungFromAbg();
    return f->lastEvent == kEvOk || trelFrameFail(f, kErrBlockUnread, __LINE__);
}

// Clears the option's ZCS bit first, then codes the unit by its switches, and passes the block on
// to the immobiliser before the ZCS work.
void RunSwitches(TrelFrame* f, int keywordId, int16_t valueId) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = steps.CheckCiAbg();
    if (f->lastEvent == kEvBlockLengthUnknown) {
        trelFrameFail(f, kErrBlockLength, __LINE__);
        return;
    }
    if (!trelFrameStep(f, f->lastEvent, __LINE__)) return;
    if (steps.getFaFzgEreignis() == kEvZcsVehicle) {
        int event = steps.zcsAbgBitLoeschen(uint16_t(keywordId));
        f->lastEvent = event;
        // Caught ahead of the general mapping so that this event gives 8117.
        if (event == kEvZcsEditFailed) {
            trelFrameFail(f, kErrBitNotCleared, __LINE__);
            return;
        }
        // Left as it is, the impossible event would stop the run in the next step.
        if (event == kEvOptionImpossible) event = kEvZcsEdited;  // no bit for this variant
        if (!trelFrameStep(f, event, __LINE__)) return;
    }
    // The block is read before and after coding. If the second read fails, the run ends before the
    // immobiliser is written.
    if (!ReadBlock(f) || !trelFrameStep(f, steps.SgListe(), __LINE__) ||
        !trelFrameStep(f, steps.vnr_umschl(), __LINE__) ||
        !trelFrameStep(f, steps.InterpretAndCodeAbgByFswPswList(uint16_t(keywordId), uint16_t(valueId)),
                       __LINE__) ||
        !ReadBlock(f))
        return;
    // A block the immobiliser does not take still lets the ZCS work finish.
    if (steps.WriteAbgAusstattungToEws() != kEvOk) trelSetAbgEwsWriteFailed(1);
    ZcsTail(f);
}

void RunZcs(TrelFrame* f, int keywordId, int16_t valueId) {
    const TrelConvSteps& steps = trelSteps();
    if (valueId != kAbgWertA && valueId != kAbgWertD) {
        trelFrameFail(f, kErrValue, __LINE__);
        return;
    }
    // Not null here, because the entry point has already refused keywords outside the table.
    const Option* o = OptionOf(keywordId);
    // FA with value a takes 2203, with value d 2202.
    const int event = valueId == kAbgWertA ? o->onEvent : o->offEvent;
    if (event == 0) {
        trelFrameFail(f, kErrNoOptionEvent, __LINE__);
        return;
    }
    // The bits are set before sg_cod codes the unit, and a failing step skips the rest, ZcsTail
    // included.
    if (trelFrameStep(f, steps.setVmPrgNr(RetEvent(event)), __LINE__) &&
        trelFrameStep(f, steps.zcsBitsSetzen(uint16_t(event)), __LINE__) &&
        trelFrameStep(f, steps.SgListe(), __LINE__) && trelFrameStep(f, steps.vnr_umschl(), __LINE__) &&
        trelFrameStep(f, steps.sg_cod(), __LINE__))
        ZcsTail(f);
}

}  // namespace

int16_t trellibGetURAirbagContext() {
    TrelFrame f = trelFrameBegin("trellibGetURAirbagContext()", kSource);
    Path path = Path::kZcs;
    if (Prefix(&f, &path) && (path == Path::kSwitches ? ContextSwitches(&f) : ContextZcs(&f)))
        trelFrameStep(&f, f.lastEvent, __LINE__);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunURAirbagAction(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunURAirbagAction()", kSource);
    Path path = Path::kZcs;
    // Checked before the prefix, so a wrong keyword ends with 8012 without running a conversion
    // step.
    if (OptionOf(keywordId) == nullptr)
        trelFrameFail(&f, TREL_ERR_WRONG_KEYWORD, __LINE__);
    else if (Prefix(&f, &path))
        path == Path::kSwitches ? RunSwitches(&f, keywordId, valueId) : RunZcs(&f, keywordId, valueId);
    return trelFrameEnd(&f, __LINE__);
}
