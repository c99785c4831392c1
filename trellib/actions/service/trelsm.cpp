// The service measures' shared start and notice line (see trelsm.h).
#include "trellib/actions/service/trelsm.h"

#include "api/zanbtrace.h"
#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuServiceMeasures = 6;

}  // namespace

// Menu and item are set before the first step, so they are in place even when a later step fails.
int32_t trelSmStart(int item, bool resetGenerator) {
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuServiceMeasures);
    trelSetMenuItem(item);
    trelSteps().initAktion(brCode);
    if (resetGenerator) trelSteps().gprogCmd(1, 0, 0, nullptr, nullptr);
    return brCode;
}

// The event is stored before it is mapped, so the frame holds it on success too, where
// trelSmNotice may read it. With codeFor3043 = 8141, event 3043 ends with 8141 and event 2001 with
// its mapped 8104.
bool trelSmStep(TrelFrame* f, int event, int codeFor3043, int line) {
    f->lastEvent = event;
    const int code = trelMapRetEvent(event);
    if (code == 0) return true;
    return trelFrameFail(f, event == kEvNotOk ? codeFor3043 : code, line);
}

void trelSmNotice(const TrelFrame& f, int level, int line) {
    zanbTrace(level, "TRELlib", trelRetEventText(f.lastEvent).c_str(), f.source, f.function, unsigned(line));
}
