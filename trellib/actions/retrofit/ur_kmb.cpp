// Retrofit module ur_kmb (see ur_kmb.h).
#include "trellib/actions/retrofit/ur_kmb.h"

#include <initializer_list>

#include "conversion/convevent.h"
#include "trellib/core/trelcall.h"
#include "trellib/core/trelframe.h"
#include "trellib/core/trelseries.h"
#include "trellib/core/trelsteps.h"

namespace {

constexpr int kMenuRetrofit = 4;
constexpr int kItemKmb = 3;
constexpr int kKeywordSP1 = 22, kKeywordSP2 = 23, kKeywordSP3 = 24, kKeywordSTM = 25;
constexpr int kValueSP1d = 45, kValueSP2d = 53, kValueSP3d = 61, kValueSTMm = 64;
constexpr int16_t kRulePath = 8, kRuleLanguages = 4;
constexpr int kClusterEcu = 21, kUnitEcu = 100;
constexpr int kOrderEcu = 49;
constexpr int kErrChosenTwice = 8011, kErrLanguage = 8128;
constexpr int16_t kNone = -1;
constexpr char kSource[] = "ur_kmb.cpp";

// Navigation telegram steps.
constexpr int kNavStart = 5060, kNavIdent = 5061, kNavRead = 5062, kNavWrite = 5063, kNavEnd = 5064,
              kNavParams = 5065;

// A language by its number (1 to 8): its ZCS code and order option on the
// navigation path, and on the ZCS path (kNone: not taken there).
struct Language {
    int16_t zcsCode, orderOption;
    int16_t zcsPathCode, zcsPathOption;
};

// By number 1 to 8. English (American) has a ZCS-path code on series row 7
// only (ZcsPathCode).
constexpr Language kLanguages[] = {
    {.zcsCode = 3, .orderOption = 853, .zcsPathCode = 3, .zcsPathOption = 853},  // 1 e English (British)
    {.zcsCode = 4, .orderOption = 854, .zcsPathCode = 4, .zcsPathOption = 854},  // 2 f French
    {.zcsCode = 5, .orderOption = 855, .zcsPathCode = 5, .zcsPathOption = 855},  // 3 i Italian
    {.zcsCode = 6, .orderOption = 856, .zcsPathCode = 6, .zcsPathOption = 856},  // 4 s Spanish
    {.zcsCode = 7, .orderOption = 868, .zcsPathCode = kNone, .zcsPathOption = kNone},  // 5 h Dutch
    {.zcsCode = 0, .orderOption = 851, .zcsPathCode = 0, .zcsPathOption = 851},        // 6 d German
    {.zcsCode = 0, .orderOption = 853, .zcsPathCode = 0, .zcsPathOption = kNone},  // 7 u English (American)
    {.zcsCode = 100, .orderOption = 100, .zcsPathCode = kNone, .zcsPathOption = kNone},  // 8 r Russian
};

const Language* LanguageOf(int number) {
    return number >= 1 && number <= 8 ? &kLanguages[number - 1] : nullptr;
}

int SeriesRow() {
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    return trelGetSeriesRow(brCode);
}

// The ZCS code of SP1's language on the ZCS path: English (British) is 0 when
// rule 4 gave 2108, except on series row 7, where English (American) has 0.
int16_t ZcsPathCode(int number, int ruleEvent) {
    const Language* l = LanguageOf(number);
    if (l == nullptr) return kNone;
    const bool row7 = SeriesRow() == 7;
    if (number == 1 && ruleEvent == kEvLanguageUs && !row7) return 0;
    if (number == 7 && !row7) return kNone;
    return l->zcsPathCode;
}

// First position of keyword in the 0-ended array, -1 when missing.
int PositionOf(const int32_t* keywordIds, int keyword) {
    for (int i = 0; keywordIds != nullptr && keywordIds[i] != 0; ++i)
        if (keywordIds[i] == keyword) return i;
    return -1;
}

// The value paired with position pos; 0 when the value array ends before it.
int ValueAt(const int32_t* valueIds, int pos) {
    for (int i = 0; valueIds != nullptr && valueIds[i] != 0; ++i)
        if (i == pos) return valueIds[i];
    return 0;
}

bool AnyValue(const int32_t* valueIds, std::initializer_list<int> wanted) {
    for (int i = 0; valueIds != nullptr && valueIds[i] != 0; ++i)
        for (int w : wanted)
            if (valueIds[i] == w) return true;
    return false;
}

bool IsZcsVehicle() {
    return trelSteps().getFaFzgEreignis() == kEvZcsVehicle;
}

// A navigation step, evaluated.
bool NavStep(TrelFrame* f, int step, int line) {
    return trelFrameStep(f, trelSteps().navEreignisAusfuehren(RetEvent(step)), line);
}

// A navigation step inside an open telegram sequence: a failure ends the
// sequence with step 5064 before the function ends with the step's code.
bool NavStepClosing(TrelFrame* f, int step, int line) {
    const int event = trelSteps().navEreignisAusfuehren(RetEvent(step));
    if (trelFrameStep(f, event, line)) return true;
    trelSteps().navEreignisAusfuehren(RetEvent(kNavEnd));
    f->lastEvent = event;
    return false;
}

// Prefix of context and run: vehicle data, the module's ECU and the path rule.
// *zcsPath tells whether the language lives in the ZCS.
bool Prefix(TrelFrame* f, bool* zcsPath) {
    const TrelConvSteps& steps = trelSteps();
    int32_t brCode = 0;
    trelGetBrCode(&brCode);
    trelSetMenu(kMenuRetrofit);
    trelSetMenuItem(kItemKmb);
    steps.initAktion(brCode);
    steps.gprogCmd(1, 0, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.readZcsFa(), __LINE__)) return false;
    steps.saveZcs();
    if (!trelFrameStep(f, steps.selectSgByMenue(), __LINE__)) return false;
    f->lastEvent = steps.chkZcsRegel(kRulePath);
    *zcsPath = f->lastEvent == kEvClusterByZcs;
    return true;
}

bool ContextZcsPath(TrelFrame* f) {
    if (!trelFrameStep(f, trelSteps().sg_anspr(kClusterEcu), __LINE__)) return false;
    trelAddCkwCv("SP1", "");
    return trelFrameStep(f, trelSteps().ikeu_rcs(), __LINE__);
}

bool ContextNavigationPath(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    if (!trelFrameStep(f, steps.sg_anspr(kClusterEcu), __LINE__)) return false;
    for (int step : {kNavStart, kNavIdent, kNavParams})
        if (!NavStepClosing(f, step, __LINE__)) return false;
    for (const char* keyword : {"SP1", "SP2", "SP3"})
        trelAddCkwCv(keyword, "");
    if (!trelFrameStep(f, steps.navAntwortAuswerten(8), __LINE__)) return false;
    const bool hasMode = f->lastEvent == kEvNavHasMode;
    if (hasMode) trelAddCkwCv("STM", "");
    if (!NavStepClosing(f, kNavRead, __LINE__) || !NavStep(f, kNavEnd, __LINE__)) return false;
    return trelFrameStep(f, steps.setSprachCvAusNavi(hasMode ? 1 : 0), __LINE__);
}

// Common tail steps 1 to 4: the ZCS or order written back where it changed.
bool WriteBack(TrelFrame* f, bool zcsVehicle) {
    const TrelConvSteps& steps = trelSteps();
    steps.gprogCmd(25, 1, 0, nullptr, nullptr);
    if (!trelFrameStep(f, steps.vnr_umschl(), __LINE__) || !trelZcsToEcu(f, __LINE__)) return false;
    f->lastEvent = steps.cmpZcs();
    const bool changed = f->lastEvent == kEvZcsChanged;
    if (changed) trelSetZcsFaChanged(1);
    if (changed && zcsVehicle) {
        trelEwsEntry(f);
    } else if (zcsVehicle) {
        // The cluster took the key above; a failed run before may have left
        // it missing from the immobiliser.
        if (!trelEwsEntryWhereMissing(f)) return false;
    } else if (!zcsVehicle && steps.cmpFaMitSavFa() == kEvFaChanged) {
        f->lastEvent = steps.writeFa(kOrderEcu);
        if (f->lastEvent != kEvWritten) trelSetFaWriteFailed(1);
        trelSetZcsFaChanged(1);
    }
    return true;
}

// Common tail step 5: the navigation unit's software demand and languages,
// through the older unit's telegrams where its jobs cannot write them, and
// the unit's configuration.
bool SoftwareDemand(TrelFrame* f) {
    const TrelConvSteps& steps = trelSteps();
    if (steps.tstSwDemandNoetig() != kEvSwDemandSet) return true;
    if (steps.setSwDemandFlagAndLanguages() == kEvNotOk) {
        if (!trelFrameStep(f, steps.SetSwDemandFlag(), __LINE__) || !NavStep(f, kNavStart, __LINE__) ||
            !NavStepClosing(f, kNavWrite, __LINE__) || !NavStep(f, kNavEnd, __LINE__))
            return false;
    }
    return trelFrameStep(f, steps.configGtSg(), __LINE__);
}

// The common tail; skipWriteBack leaves out steps 1 to 4 but for the
// immobiliser, which is given the key where it lacks it.
void Tail(TrelFrame* f, bool zcsVehicle, bool skipWriteBack) {
    if (skipWriteBack && zcsVehicle) {
        // The cluster already holds the key; a failed run before may have
        // left it missing from the immobiliser.
        if (!trelEwsEntryWhereMissing(f)) return;
    } else if (!skipWriteBack && !WriteBack(f, zcsVehicle)) {
        return;
    }
    if (SoftwareDemand(f)) trelRunFinalCheck(f, __LINE__);
}

// The new language in the ZCS (code) or the order (option), evaluated: a
// failed change ends the run before anything is written back.
bool ChangeLanguage(TrelFrame* f, bool zcsVehicle, int16_t code, int16_t option) {
    const int16_t arg = zcsVehicle ? code : option;
    if (arg == kNone) return trelFrameFail(f, kErrLanguage, __LINE__);
    const TrelConvSteps& steps = trelSteps();
    return trelFrameStep(f, zcsVehicle ? steps.zcsKmbBitAendern(arg) : steps.ikeu_cfa(arg), __LINE__);
}

void RunZcsPath(TrelFrame* f, const int32_t* keywordIds, const int32_t* valueIds) {
    const TrelConvSteps& steps = trelSteps();
    if (keywordIds == nullptr || keywordIds[0] != kKeywordSP1) {
        trelFrameFail(f, TREL_ERR_WRONG_KEYWORD, __LINE__);
        return;
    }
    const int value = ValueAt(valueIds, 0);
    if (!trelFrameStep(f, steps.sg_anspr(kUnitEcu), __LINE__) ||
        !trelFrameStep(f, steps.readSgIdent(), __LINE__))
        return;
    f->lastEvent = steps.chkZcsRegel(kRuleLanguages);
    const int rule = f->lastEvent;
    if ((rule == kEvLanguageUs || rule == kEvRuleSet) && value == kValueSP1d) {
        trelFrameFail(f, kErrLanguage, __LINE__);
        return;
    }
    const bool zcsVehicle = IsZcsVehicle();
    const int number = value - 39;
    const Language* l = LanguageOf(number);
    const int16_t option = l != nullptr ? l->zcsPathOption : kNone;
    if (!ChangeLanguage(f, zcsVehicle, ZcsPathCode(number, rule), option)) return;
    Tail(f, zcsVehicle, false);
}

// Step 5 of the navigation run: SP1 to SP3 chosen in this order.
bool ChooseLanguages(TrelFrame* f, const int32_t* keywordIds, const int32_t* valueIds) {
    struct Slot {
        int keyword, offset, unavailable;
    };
    const Slot slots[] = {
        {.keyword = kKeywordSP1, .offset = 39, .unavailable = kErrLanguage},
        {.keyword = kKeywordSP2, .offset = 47, .unavailable = 0},
        {.keyword = kKeywordSP3, .offset = 55, .unavailable = 0},
    };
    for (const Slot& s : slots) {
        const int pos = PositionOf(keywordIds, s.keyword);
        if (pos < 0) return trelFrameFail(f, TREL_ERR_WRONG_KEYWORD, __LINE__);
        trelSetMenuItem(ValueAt(valueIds, pos) - s.offset);
        f->lastEvent = trelSteps().navSprachAuswahl(1);
        if (f->lastEvent == kEvNotOk) return trelFrameFail(f, kErrChosenTwice, __LINE__);
        if (f->lastEvent == kEvNotForModule && s.unavailable != 0)
            return trelFrameFail(f, s.unavailable, __LINE__);
        if (!trelFrameStep(f, f->lastEvent, __LINE__)) return false;
    }
    return true;
}

void RunNavigationPath(TrelFrame* f, const int32_t* keywordIds, const int32_t* valueIds) {
    const TrelConvSteps& steps = trelSteps();
    if (!trelFrameStep(f, steps.sg_anspr(kClusterEcu), __LINE__) ||
        !trelFrameStep(f, steps.readSgIdent(), __LINE__) || !NavStep(f, kNavStart, __LINE__) ||
        !NavStepClosing(f, kNavIdent, __LINE__) || !NavStepClosing(f, kNavParams, __LINE__) ||
        !trelFrameStep(f, steps.navAntwortAuswerten(8), __LINE__) || !NavStepClosing(f, kNavRead, __LINE__) ||
        !NavStep(f, kNavEnd, __LINE__))
        return;
    f->lastEvent = steps.chkZcsRegel(kRuleLanguages);
    const int rule = f->lastEvent;
    if ((rule == kEvLanguageUs || rule == kEvRuleSet) &&
        AnyValue(valueIds, {kValueSP1d, kValueSP2d, kValueSP3d})) {
        trelFrameFail(f, kErrLanguage, __LINE__);
        return;
    }
    const int16_t variant = rule == kEvRuleSet ? 3 : rule == kEvLanguageUs ? 4 : 2;
    if (!trelFrameStep(f, steps.navSprachAuswahl(variant), __LINE__) ||
        !trelFrameStep(f, steps.navSprachAuswahl(0), __LINE__) || !ChooseLanguages(f, keywordIds, valueIds) ||
        !trelFrameStep(f, steps.navAntwortAuswerten(9), __LINE__))
        return;
    if (f->lastEvent == kEvNavHasMode) {
        const int pos = PositionOf(keywordIds, kKeywordSTM);
        const int16_t mode = ValueAt(valueIds, pos) == kValueSTMm ? 6 : 7;
        if (!trelFrameStep(f, steps.navSprachAuswahl(mode), __LINE__)) return;
    }
    if (!trelFrameStep(f, steps.tstKmbVarianteZcs(), __LINE__)) return;
    const bool variantMatches = f->lastEvent == kEvKmbVariantSame;
    if (!trelFrameStep(f, steps.navTstAwTesteAuswahl(), __LINE__)) return;
    steps.setSwDemandNoetig();
    const bool zcsVehicle = IsZcsVehicle();
    if (!variantMatches) {
        const Language* l = LanguageOf(steps.navSprachAuswahl(5));
        if (!ChangeLanguage(f, zcsVehicle, l != nullptr ? l->zcsCode : kNone,
                            l != nullptr ? l->orderOption : kNone))
            return;
    }
    Tail(f, zcsVehicle, variantMatches);
}

}  // namespace

int16_t trellibGetURKombiContext() {
    TrelFrame f = trelFrameBegin("trellibGetURKombiContext()", kSource);
    bool zcsPath = false;
    if (Prefix(&f, &zcsPath)) zcsPath ? ContextZcsPath(&f) : ContextNavigationPath(&f);
    return trelFrameEnd(&f, __LINE__);
}

int16_t trellibRunURKombiAction(const int32_t* keywordIds, const int32_t* valueIds) {
    TrelFrame f = trelFrameBegin("trellibRunURKombiAction()", kSource);
    bool zcsPath = false;
    if (Prefix(&f, &zcsPath))
        zcsPath ? RunZcsPath(&f, keywordIds, valueIds) : RunNavigationPath(&f, keywordIds, valueIds);
    return trelFrameEnd(&f, __LINE__);
}
