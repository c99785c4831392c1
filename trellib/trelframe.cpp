// The action modules' frame and the ZCS write-back tail (see trelframe.h).
#include "trellib/trelframe.h"

#include <cstdio>

#include "api/zanberror.h"
#include "api/zanbtrace.h"
#include "trellib/trelcall.h"
#include "trellib/trelevent.h"
#include "trellib/trelseries.h"
#include "trellib/trelsteps.h"

namespace {

constexpr int kZcsChanged = 2047;
constexpr int kZcsToCluster = 2060;
constexpr int kEwsFitted = 1720;
constexpr int kEwsEntered = 2020;

void ErrorLine(const TrelFrame& f, int line) {
    zanbTrace(4, "TRELlib", trelRetEventText(f.lastEvent).c_str(), f.source, f.function, unsigned(line));
}

}  // namespace

TrelFrame trelFrameBegin(const char* function, const char* source) {
    zanbResetErrorInfo();
    return TrelFrame{function, source};
}

// The event is stored before it is mapped, so the trace of a failure shows its text. On false the
// result is already set and the caller has to stop.
bool trelFrameStep(TrelFrame* f, int event, int line) {
    f->lastEvent = event;
    const int code = trelMapRetEvent(event);
    if (code == 0) return true;
    return trelFrameFail(f, code, line);
}

// Returning false lets a caller report and leave in one statement, as trelFrameKeyword does. The
// trace shows whatever lastEvent holds, which need not belong to a failure raised without an
// event.
bool trelFrameFail(TrelFrame* f, int code, int line) {
    f->result = int16_t(code);
    ErrorLine(*f, line);
    return false;
}

bool trelFrameKeyword(TrelFrame* f, int keywordId, int expected, int line) {
    return keywordId == expected || trelFrameFail(f, TREL_ERR_WRONG_KEYWORD, line);
}

// The error info is updated for a nonzero result, the leaving line is traced either way. With an
// int16_t code that text has at most 50 characters and fits the 80.
int16_t trelFrameEnd(TrelFrame* f, int line) {
    if (f->result != 0) zanbUpdateErrorInfo(f->function, f->result, "", "");
    char text[80];
    std::snprintf(text, sizeof text, "\n\tLeaving ZAN-B function with return code '%i'", int(f->result));
    zanbTrace(7, "ZANB", text, f->source, f->function, unsigned(line));
    return f->result;
}

// A result of 0 means no such ECU, and trelZcsWriteBack turns it into TREL_ERR_NO_ZCS_ECU.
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

bool trelZcsWriteBack(TrelFrame* f, int keptEvent, int line) {
    const TrelConvSteps& steps = trelSteps();
    f->lastEvent = keptEvent;
    if (keptEvent == kZcsChanged) {
        trelSetZcsFaChanged(1);
        f->lastEvent = steps.tstZcsImKmb();
        if (f->lastEvent == kZcsToCluster) {
            int32_t brCode = 0;
            trelGetBrCode(&brCode);
            const int ecu = trelZcsEcuOfSeries(brCode);
            if (ecu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, line);
            if (!trelFrameStep(f, steps.writeFaZcs(ecu), line)) return false;
        }
        // Without an immobiliser the status (1721) is no event of the run.
        if (steps.getEwsStatus() == kEwsFitted) {
            f->lastEvent = steps.ewsZcsEintragen();
            // A failed entry is remembered in the flag rather than returned here; the check after
            // this block turns it into TREL_ERR_EWS_ENTRY.
            if (f->lastEvent != kEwsEntered) trelSetEwsEntryFailed(1);
        }
    }
    if (trelGetEwsEntryFailed()) return trelFrameFail(f, TREL_ERR_EWS_ENTRY, line);
    // With an unchanged ZCS this maps the kept event itself, so a failed comparison surfaces here;
    // otherwise it maps the event of the last recorded step.
    return trelFrameStep(f, f->lastEvent, line);
}
