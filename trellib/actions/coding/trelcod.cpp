// The coding actions' shared series numbers and steps (see trelcod.h).
#include "trellib/actions/coding/trelcod.h"

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

// Rows 2 to 7 of the series table; row 1 has neither light module nor cluster
// these actions code.
const TrelCodSeries kCodSeries[] = {
    {.row = 2, .lmType = 24, .lmItem = 14, .zcsEcu = 21, .kmbEcu = 21},
    {.row = 3, .lmType = 33, .lmItem = 14, .zcsEcu = 21, .kmbEcu = 21},
    {.row = 4, .lmType = 49, .lmItem = 14, .zcsEcu = 11, .kmbEcu = 11},
    {.row = 5, .lmType = 33, .lmItem = 14, .zcsEcu = 21, .kmbEcu = 21},
    {.row = 6, .lmType = 33, .lmItem = 14, .zcsEcu = 21, .kmbEcu = 21},
    {.row = 7, .lmType = 64, .lmItem = 96, .zcsEcu = 11, .kmbEcu = 11},
};

}  // namespace

// The search goes by the row number and not by the position, so the table may leave rows out. A
// code of row 4 gives the entry with ECU 11 for both ZCS and cluster. The result points into the
// static table: callers may keep it and must not free it.
const TrelCodSeries* trelCodSeries(int32_t brCode) {
    const int row = trelGetSeriesRow(brCode);
    for (const TrelCodSeries& s : kCodSeries)
        if (s.row == row) return &s;
    return nullptr;
}

int trelCodZcsEcu(int32_t brCode) {
    const TrelCodSeries* s = trelCodSeries(brCode);
    return s != nullptr ? s->zcsEcu : 0;
}

int32_t trelCodBrCode() {
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    return brCode;
}

void trelCodStart(int menu, int item) {
    trelSetMenu(menu);
    trelSetMenuItem(item);
    trelSteps().initAktion(trelCodBrCode());
    trelSteps().gprogCmd(1, 0, 0, nullptr, nullptr);
}

// ecu 0 is refused before writeZcsSg is called, so a series without a table row fails with no ECU
// addressed.
bool trelCodZcsToEcu(TrelFrame* f, int ecu, int line) {
    if (ecu == 0) return trelFrameFail(f, TREL_ERR_NO_ZCS_ECU, line);
    return trelFrameStep(f, trelSteps().writeZcsSg(ecu), line);
}

bool trelCodZcsChanged(TrelFrame* f, int keptEvent, int ecu, int line) {
    if (keptEvent == kEvZcsUnchanged) {
        if (!trelEwsEntryWhereMissing(f)) return false;
        return trelZcsToEcuWhereMissing(f, line, TrelZcsWrite::kZcsSg, ecu);
    }
    // Events other than the two handled here ask for no ZCS work, and the caller goes on.
    if (keptEvent != kEvZcsChanged) return true;
    trelSetZcsFaChanged(1);
    // The outcome of the entry is not looked at here: the ZCS goes to its ECU even when the
    // immobiliser did not take it.
    trelEwsEntry(f);
    return trelCodZcsToEcu(f, ecu, line);
}

bool trelCodSteps(TrelFrame* f, std::initializer_list<RetEvent (*)()> steps, int line) {
    // The list holds functions, not events, so a step runs only after the one before it succeeded.
    // An empty list gives true.
    for (RetEvent (*step)() : steps)
        if (!trelFrameStep(f, step(), line)) return false;
    return true;
}
