// Coding module cod_eml (see cod_eml.h).
#include "trellib/actions/coding/cod_eml.h"

#include "conversion/convevent.h"
#include "platform/clock.h"
#include "trellib/actions/coding/trelcod.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuEml = 4;
constexpr int kItemEml = 2;
constexpr int kActiveEcu = 100;
constexpr int kEmlType = 28;
constexpr int kKeywordECO = 4;
constexpr int kValueECOe = 4;
constexpr int64_t kStartPauseMillis = 12000;
constexpr char kSource[] = "cod_eml.cpp";

// The telegram steps of the adaptation.
enum EmlStep : RetEvent {
    kOpenLine = 5050,
    kStage = 5051,
    kProgress = 5053,
    kEndSequence = 5054,
    kStart = 5055,
};

RetEvent Telegram(RetEvent step) {
    return trelSteps().navEreignisAusfuehren(step);
}

// Evaluates a telegram step; a failing one closes the sequence. True to go on.
bool TelegramStep(TrelFrame* f, RetEvent step, int line) {
    if (trelFrameStep(f, Telegram(step), line)) return true;
    Telegram(kEndSequence);
    return false;
}

// Coding from the ZCS with its write-back (ECOe only).
bool Coding(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    if (!trelFrameStep(f, steps.sg_anspr(kActiveEcu), __LINE__) ||
        !trelCodSteps(f, {steps.readSgIdent, steps.readZcsFa}, __LINE__))
        return false;
    steps.saveZcs();
    if (!trelCodSteps(f, {steps.vnr_umschl, steps.sg_cod}, __LINE__)) return false;
    const int kept = steps.cmpZcs();
    return trelFrameStep(f, kept, __LINE__) &&
           trelCodZcsChanged(f, kept, trelCodZcsEcu(trelCodBrCode()), __LINE__);
}

// The adaptation: line opened, started, a pause, then stage after stage until
// the module reports the last one done.
bool Adaptation(TrelFrame* f) {
    if (!TelegramStep(f, kOpenLine, __LINE__) || !TelegramStep(f, kProgress, __LINE__) ||
        !TelegramStep(f, kStart, __LINE__))
        return false;
    platform::SleepMillis(kStartPauseMillis);
    if (!TelegramStep(f, kProgress, __LINE__)) return false;
    // Each stage step waits for the module's answer itself.
    do {
        if (!TelegramStep(f, kStage, __LINE__)) return false;
    } while (f->lastEvent == kEvOk);
    return trelFrameStep(f, Telegram(kEndSequence), __LINE__);
}

}  // namespace

int16_t trellibGetCODEmlContext() {
    TrelFrame f = trelFrameBegin("trellibGetCODEmlContext()", kSource);
    const TrelConvSteps& steps = trelSteps();
    trelCodStart(kMenuEml, kItemEml);
    if (trelFrameStep(&f, steps.tstAktSgTyp(kEmlType), __LINE__) &&
        trelFrameStep(&f, steps.sg_anspr(kActiveEcu), __LINE__))
        trelAddCkwCv("ECO", "");
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunCODEmlAction(int keywordId, int16_t valueId) {
    TrelFrame f = trelFrameBegin("trellibRunCODEmlAction()", kSource);
    if (trelFrameKeyword(&f, keywordId, kKeywordECO, __LINE__)) {
        trelCodStart(kMenuEml, kItemEml);
        if ((valueId != kValueECOe || Coding(&f)) && Adaptation(&f)) trelRunFinalCheck(&f, __LINE__);
    }
    return trelFrameEnd(&f, __LINE__);
}
