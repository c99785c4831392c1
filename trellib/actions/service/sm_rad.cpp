// Service measure sm_rad (see sm_rad.h).
#include "trellib/actions/service/sm_rad.h"

#include <string>

#include "conversion/convevent.h"
#include "platform/clock.h"
#include "trellib/actions/service/trelsm.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelevent.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kItemRadio = 1;
constexpr int kKeywordRAF = 35;
constexpr int64_t kCheckDelayMillis = 5000;
constexpr char kSource[] = "sm_rad.cpp";

// The radio kinds of the series rows and the flash-data choice of each row
// when the radio cannot tell its kind.
struct RadioRow {
    int row;
    int kind;
    RetEvent choice;
};
constexpr RadioRow kRadioRows[] = {
    {.row = 3, .kind = kEvRadioKind1, .choice = kEvRadioFlash1},
    {.row = 4, .kind = kEvRadioKind2, .choice = kEvRadioFlash2},
    {.row = 6, .kind = kEvRadioKind1, .choice = kEvRadioFlash1Alt},
    {.row = 7, .kind = kEvRadioKind3, .choice = kEvRadioFlash3},
};

const RadioRow* RowOf(int32_t brCode) {
    const int row = trelGetSeriesRow(brCode);
    for (const RadioRow& r : kRadioRows)
        if (r.row == row) return &r;
    return nullptr;
}

// The kind check of context and run on the identification's event: true when
// the radio's kind belongs to the series.
bool KindFits(TrelFrame* f, int32_t brCode, int line) {
    if (f->lastEvent == kEvRadioUpToDate || f->lastEvent == kEvRadioNotFlashable)
        return trelFrameFail(f, TREL_ERR_SM_RADIO, line);
    const RadioRow* r = RowOf(brCode);
    if (r == nullptr || r->kind != f->lastEvent) return trelFrameFail(f, TREL_ERR_STEP_FAILED, line);
    return true;
}

// The identification as the run takes it. A radio that does not answer gets
// the flash data of the series, which needs no radio: that data set is
// converted and checked before the radio is switched to programming mode (a
// refusal there is passed over too), so a series without radio data or a data
// set that cannot be programmed ends the run with the radio as it was. Its
// kind is the one of the series' data.
bool RunIdentify(TrelFrame* f, int32_t brCode) {
    const TrelConvSteps& sm = trelSteps();
    std::string text;
    f->lastEvent = sm.radioIdentLesen(&text);
    int code = trelMapRetEvent(f->lastEvent);
    if (code == 0) return true;
    if (f->lastEvent != kEvNotOk) return trelFrameFail(f, code, __LINE__);
    const RadioRow* r = RowOf(brCode);
    if (r == nullptr) return trelFrameFail(f, TREL_ERR_STEP_FAILED, __LINE__);
    sm.radioFlashDateiWaehlen(r->choice);
    if (!trelFrameStep(f, sm.radioDatensatzPruefen(), __LINE__)) return false;
    f->lastEvent = sm.radioProgModeSetzen();
    code = trelMapRetEvent(f->lastEvent);
    if (code != 0 && f->lastEvent != kEvNotOk) return trelFrameFail(f, code, __LINE__);
    f->lastEvent = r->kind;
    return true;
}

}  // namespace

int16_t trellibGetSMRadioContext() {
    TrelFrame f = trelFrameBegin("trellibGetSMRadioContext()", kSource);
    const int32_t brCode = trelSmStart(kItemRadio, false);
    std::string text;
    f.lastEvent = trelSteps().radioIdentLesen(&text);
    const int code = trelMapRetEvent(f.lastEvent);
    if (code != 0 && f.lastEvent == kEvNotOk) {
        trelAddCkwCv("RAF", "RAFu");
        trelSmNotice(f, 5, __LINE__);
    } else if (code != 0) {
        trelFrameFail(&f, code, __LINE__);
    } else if (KindFits(&f, brCode, __LINE__)) {
        trelAddCkwCv("RAF", "");
    }
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunSMRadioAction(int keywordId, int16_t /*valueId*/) {
    TrelFrame f = trelFrameBegin("trellibRunSMRadioAction()", kSource);
    if (!trelFrameKeyword(&f, keywordId, kKeywordRAF, __LINE__)) return trelFrameEnd(&f, __LINE__);
    const int32_t brCode = trelSmStart(kItemRadio, false);
    if (RunIdentify(&f, brCode) && KindFits(&f, brCode, __LINE__)) {
        trelSteps().initAktion(brCode);
        trelSteps().gprogCmd(1, 0, 0, nullptr, nullptr);
        if (trelFrameStep(&f, trelSteps().radioFlashen(), __LINE__)) {
            // The radio restarts with its new software before it answers again.
            platform::SleepMillis(kCheckDelayMillis);
            trelFrameStep(&f, trelSteps().radioFlashPruefen(), __LINE__);
        }
    }
    return trelFrameEnd(&f, __LINE__);
}
