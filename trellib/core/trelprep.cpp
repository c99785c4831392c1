// Per-call preparation and copy-back (see trelprep.h).
#include "trellib/core/trelprep.h"

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuPreparation = 5;
constexpr char kSource[] = "trelprep.cpp";

// The identification of a row-1 vehicle: from ECU 11, else from 52.
int ReadIdentification(const TrelConvSteps& steps) {
    // Only 2022 leads on to ECU 52; another failure of ECU 11, such as 2008, is returned at once.
    // When both give 2022 the result becomes 2018, which lets the preparation continue.
    int event = steps.readZcsFgNr(11);
    if (event == kEvIdentUnread) event = steps.readZcsFgNr(52);
    return event == kEvIdentUnread ? kEvZcsTaken : event;
}

bool PrepareSteps(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    steps.codLibInit();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuPreparation);
    steps.readHaendlerKennung();
    steps.resetConvSitzung();
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    // The row test comes first, so other series skip the identification read altogether. The steps
    // above are not evaluated; this is the first that can end the preparation.
    if (trelGetSeriesRow(brCode) == 1 && !trelFrameStep(f, ReadIdentification(steps), __LINE__)) return false;
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.SgListe(), __LINE__)) return false;
    return trelFrameStep(f, steps.readVerbauteSg(0), __LINE__);
}

}  // namespace

int trellibGetTRELContext() {
    TrelFrame f = trelFrameBegin("trellibGetTRELContext()", kSource);
    // The return value is not needed: a failure is already in the frame, and trelFrameEnd must run
    // either way to record it and write the leave line.
    PrepareSteps(&f);
    return trelFrameEnd(&f, __LINE__);
}

int trelCopyBackZcsFa() {
    const TrelConvSteps& steps = trelSteps();
    TrelCallData& call = trelCallData();
    if (steps.isFaFzg()) {
        std::string order;
        // Read into a local string first, so a failed or over-long read leaves the call's order
        // unchanged.
        if (steps.coapiGetAuftrag(&order) == 0 && order.size() <= kTrelFaLen) call.fa = order;
        return 0;
    }
    steps.getZcs(&call.gm, &call.sa, &call.vn);
    return 0;
}
