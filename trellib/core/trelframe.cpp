// The action modules' frame and the ZCS write-back tail (see trelframe.h).
#include "trellib/core/trelframe.h"

#include <cstdio>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

void EventLine(const TrelFrame& f, int level, int line) {
    zanbTrace(level, "TRELlib", trelRetEventText(f.lastEvent).c_str(), f.source, f.function, unsigned(line));
}

void ErrorLine(const TrelFrame& f, int line) {
    EventLine(f, 4, line);
}

// A step that failed (a unit's key read, the removal of a saved file) ends the
// run with its event's code; an event the mapping lets pass still fails, with
// the code of an unlisted event.
bool FailWithEvent(TrelFrame* f, int event, int line) {
    f->lastEvent = event;
    const int code = trelMapRetEvent(event);
    return trelFrameFail(f, code != 0 ? code : TREL_ERR_STEP_FAILED, line);
}

}  // namespace

TrelFrame trelFrameBegin(const char* function, const char* source) {
    zanbResetErrorInfo();
    return TrelFrame{function, source, 0, 0, {}};
}

bool trelFrameStep(TrelFrame* f, int event, int line) {
    f->lastEvent = event;
    const int code = trelMapRetEvent(event);
    if (code == 0) return true;
    return trelFrameFail(f, code, line);
}

bool trelFrameFail(TrelFrame* f, int code, int line) {
    f->result = int16_t(code);
    ErrorLine(*f, line);
    return false;
}

void trelFrameNotice(const TrelFrame& f, int level, int line) {
    EventLine(f, level, line);
}

bool trelFrameKeyword(TrelFrame* f, int keywordId, int expected, int line) {
    return keywordId == expected || trelFrameFail(f, TREL_ERR_WRONG_KEYWORD, line);
}

int16_t trelFrameEnd(TrelFrame* f, int line) {
    if (f->result != 0) zanbUpdateErrorInfo(f->function, f->result, "", f->context.c_str());
    char text[80];
    std::snprintf(text, sizeof text, "\n\tLeaving ZAN-B function with return code '%i'", int(f->result));
    zanbTrace(7, "ZANB", text, f->source, f->function, unsigned(line));
    return f->result;
}

bool trelFrameSavedFileRemoved(TrelFrame* f, RetEvent (*remove)(std::string* stays), int line) {
    std::string stays;
    const int event = remove(&stays);
    if (event == kEvOk) return true;
    f->context = stays;
    return FailWithEvent(f, event, line);
}

int trelZcsEcuOfSeries(int32_t brCode) {
    switch (trelGetSeriesRow(brCode)) {
        case 1:
        case 4:
        case 7:
            return 11;
        case 2:
        case 3:
        case 5:
        case 6:
            return 21;
        default:
            return 0;
    }
}

bool trelZcsToEcu(TrelFrame* f, int line, TrelZcsWrite write) {
    f->lastEvent = trelSteps().tstZcsImKmb();
    if (f->lastEvent != kEvZcsToHolder) return true;
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    const int ecu = trelZcsEcuOfSeries(brCode);
    if (ecu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, line);
    const TrelConvSteps& steps = trelSteps();
    return trelFrameStep(f, write == TrelZcsWrite::kZcsSg ? steps.writeZcsSg(ecu) : steps.writeFaZcs(ecu),
                         line);
}

void trelEwsEntry(TrelFrame* f) {
    // Without an immobiliser the status (1721) is no event of the run.
    if (trelSteps().getEwsStatus() != kEvEwsFitted) return;
    f->lastEvent = trelSteps().ewsZcsEintragen();
    if (f->lastEvent != kEvEwsEntered) trelSetEwsEntryFailed(1);
}

bool trelZcsToEcuWhereMissing(TrelFrame* f, int line, TrelZcsWrite write, int ecu) {
    const TrelConvSteps& steps = trelSteps();
    if (steps.tstZcsImKmb() != kEvZcsToHolder) return true;
    if (ecu == 0) {
        int32_t brCode = 0;
        trelGetBrCode(&brCode);
        ecu = trelZcsEcuOfSeries(brCode);
    }
    if (ecu == 0) return true;
    const int held = steps.cmpZcsImSg(ecu);
    if (held == kEvZcsUnchanged) return true;
    // A key that could not be read is not a missing key: writing it would
    // code the unit again where a clean run writes nothing into it.
    if (held != kEvZcsChanged) return FailWithEvent(f, held, line);
    return trelFrameStep(f, write == TrelZcsWrite::kZcsSg ? steps.writeZcsSg(ecu) : steps.writeFaZcs(ecu), line);
}

bool trelEwsEntryWhereMissing(TrelFrame* f) {
    if (trelSteps().getEwsStatus() != kEvEwsFitted) return true;
    const int held = trelSteps().cmpZcsImEws();
    if (held == kEvZcsUnchanged) return true;
    // As for the ECUs above: a key the immobiliser could not be read for is
    // not a missing key, and entering it would write where a clean run
    // writes nothing.
    if (held != kEvZcsChanged) return FailWithEvent(f, held, __LINE__);
    f->lastEvent = trelSteps().ewsZcsEintragen();
    if (f->lastEvent != kEvEwsEntered) trelSetEwsEntryFailed(1);
    return true;
}

bool trelRunFinalCheck(TrelFrame* f, int line) {
    if (trelGetEwsEntryFailed()) return trelFrameFail(f, TREL_ERR_EWS_ENTRY, line);
    if (trelGetFaWriteFailed()) return trelFrameFail(f, TREL_ERR_FA_WRITE, line);
    return trelFrameStep(f, f->lastEvent, line);
}

bool trelZcsWriteBack(TrelFrame* f, int keptEvent, int line, TrelZcsWrite write) {
    f->lastEvent = keptEvent;
    if (keptEvent == kEvZcsChanged) {
        trelSetZcsFaChanged(1);
        if (!trelZcsToEcu(f, line, write)) return false;
        trelEwsEntry(f);
    } else if (keptEvent == kEvZcsUnchanged) {
        if (!trelZcsToEcuWhereMissing(f, line, write)) return false;
        if (!trelEwsEntryWhereMissing(f)) return false;
    }
    return trelRunFinalCheck(f, line);
}

void trelFrameWarning(const TrelFrame& f, int line) {
    zanbTrace(5, "TRELlib", trelRetEventText(f.lastEvent).c_str(), f.source, f.function, unsigned(line));
}
