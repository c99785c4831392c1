// The radio module's flashing (see radio.h).
#include "conversion/units/radio.h"

#include <cstring>

#include "coding/base/coapieba.h"
#include "conversion/convevent.h"
#include "conversion/core/convstate.h"
#include "conversion/units/airbag.h"
#include "conversion/units/gm3patch.h"
#include "conversion/units/video.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
constexpr int kSwMax = 59;  // software numbers above have the new flash already
const char kSgbd[] = "cd53flsh";
const char kTraceDatei[] = "radio.trc";
const char kFehlerWeiter[] = " (auch bei Fehler weiter)";

// The generations of this installation: fictional part numbers; the codes of
// the series each belongs to (generation 1 also serves a second series).
const RadioGeneration kStandard[3] = {
    {.identEreignis = kEvRadioKind1, .sachNr = "6900101", .code = "e38"},
    {.identEreignis = kEvRadioKind2, .sachNr = "6900202", .code = "e65"},
    {.identEreignis = kEvRadioKind3, .sachNr = "6900303", .code = "r50"},
};

struct Modul {
    std::string traceName = kTraceDatei;
    RadioGeneration generation[3] = {kStandard[0], kStandard[1], kStandard[2]};
    std::string sgbdName = "radioxxx";
    std::string flashDatei = "xxxcd.0pa";
};

Modul& M() {
    static Modul m;
    return m;
}

// Runs a job of the module through the binding: true when its "JOB_STATUS"
// reads "OKAY".
bool JobOk(const char* job) {
    apiJob(kSgbd, job, "", "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    char text[API_TEXT_MAX] = "";
    return apiResultText(text, "JOB_STATUS", 1, "") && std::strcmp(text, "OKAY") == 0;
}

// A failed step: its message, "Retwert = " with the code, and its event
// by the binding's error number.
RetEvent Fehler(const char* text, const char* value, const std::string& code, RetEvent event) {
    radioTrace(text, value, "\n");
    radioTrace("Retwert = ", code.c_str(), "\n");
    return apiStatusEreignisVon(apiErrorCode(), event);
}

RetEvent IdentFehler() {
    return Fehler("Ident nicht moeglich oder kein Ergebnis: ", "", std::string("-2") + kFehlerWeiter,
                  kEvNotOk);
}

RetEvent ErgebnisFehler(const char* name, int code) {
    return Fehler("Api_Result_Text:    ", name, std::to_string(code), kEvNotOk);
}

// A failed data-set programming (-1 it did not start, -2 the data set could
// not be programmed) as the flashing reports it.
RetEvent FlashFehler(int rc) {
    if (rc == -1) return Fehler("coapiKfInit nicht ausfuehrbar: ", "", "-3", kEvCoapiFailed);
    return Fehler("Flash nicht korrekt programmiert: ", "", "-4", kEvFlashFailed);
}

void Waehle(const RadioGeneration& g) {
    M().sgbdName = "radio" + g.code;
    M().flashDatei = g.code + "cd.0pa";
}

}  // namespace

RetEvent radioIdentLesen(std::string* text) {
    if (text) text->clear();
    platform::PathRemove(M().traceName);
    if (!JobOk("ident")) return IdentFehler();
    int16_t sw = 0, hw = 0;
    if (!apiResultInt(&sw, "ID_SW_NR", 1)) return ErgebnisFehler("ID_SW_NR", -3);
    radioTrace("Ausgelesene SwNr aus dem RADIO: ", std::to_string(sw).c_str(), "\n");
    const int p3 = convSwitchFile("radio_p3.tst");
    if (p3 < 0) return IdentFehler();  // the software-number test may or may not apply
    if (p3 == 0 && (sw < 0 || sw > kSwMax)) {
        radioTrace("Ident Lesen OK", "", "\n");
        return kEvRadioUpToDate;
    }
    if (!apiResultInt(&hw, "ID_HW_NR", 1)) return ErgebnisFehler("ID_HW_NR", -4);
    radioTrace("Ausgelesene HwNr aus dem RADIO: ", std::to_string(hw).c_str(), "\n");
    char sach_nr[API_TEXT_MAX] = "";
    if (!apiResultText(sach_nr, "ID_VALDRA_NR", 1, "")) return ErgebnisFehler("ID_VALDRA_NR", -5);
    radioTrace("Ausgelesene ValdraNr aus dem RADIO: ", sach_nr, "\n");
    radioTrace("Ident Lesen OK", "", "\n");
    for (const RadioGeneration& g : M().generation) {
        if (g.sachNr != sach_nr) continue;
        Waehle(g);
        return g.identEreignis;
    }
    return kEvRadioNotFlashable;
}

RetEvent radioProgModeSetzen() {
    if (!JobOk("set_prog_mode"))
        return Fehler("Set prog mode nicht moeglich oder kein Ergebnis: ", "",
                      std::string("-2") + kFehlerWeiter, kEvNotOk);
    radioTrace("Set prog mode OK", "", "\n");
    return kEvOk;
}

void radioFlashDateiWaehlen(RetEvent auswahl) {
    switch (auswahl) {
        case kEvRadioFlash1:
        case kEvRadioFlash1Alt:
            Waehle(M().generation[0]);
            break;
        case kEvRadioFlash2:
            Waehle(M().generation[1]);
            break;
        case kEvRadioFlash3:
            Waehle(M().generation[2]);
            break;
        default:
            break;
    }
}

// The code of a flashing step that the simulation switch "rfp.sim" may skip:
// 0 when the switch is there; a failed lookup fails the step (-2) before
// anything is programmed.
template <class Step>
int UnlessSimulated(Step step) {
    const int sim = convSwitchFile("rfp.sim");
    return sim < 0 ? -2 : sim > 0 ? 0 : step();
}

RetEvent radioDatensatzPruefen() {
    const int rc = UnlessSimulated([] { return kfFlashVorbereiten(M().flashDatei.c_str()); });
    kfFlashEnde();
    return rc == 0 ? kEvOk : FlashFehler(rc);
}

RetEvent radioFlashen() {
    const int rc = UnlessSimulated(
        [] { return kfFlashProgrammieren(M().flashDatei.c_str(), M().sgbdName.c_str(), kSgbd); });
    kfFlashEnde();
    if (rc != 0) return FlashFehler(rc);
    radioTrace("Programmieren Intel Hex File OK", "", "\n");
    return kEvOk;
}

RetEvent radioFlashPruefen() {
    if (!JobOk("ident")) return IdentFehler();
    int16_t sw = 0;
    if (!apiResultInt(&sw, "ID_SW_NR", 1)) return ErgebnisFehler("ID_SW_NR", -3);
    radioTrace("Ausgelesene SwNr aus dem RADIO: ", std::to_string(sw).c_str(), "\n");
    if (sw != kRadioSwNeu) return kEvNotOk;
    radioTrace("Flash-Verifikation OK", "", "\n");
    return kEvOk;
}

const std::string& radioSgbdName() {
    return M().sgbdName;
}

const std::string& radioFlashDatei() {
    return M().flashDatei;
}

int radioSetGeneration(int generation, const std::string& sach_nr, const std::string& code) {
    if (generation < 1 || generation > 3 || sach_nr.size() != 7 || code.empty() || code.size() > 5) return -1;
    RadioGeneration& g = M().generation[generation - 1];
    g.sachNr = sach_nr;
    g.code = code;
    return 0;
}

void radioGenerationenReset() {
    for (int i = 0; i < 3; ++i)
        M().generation[i] = kStandard[i];
}

const RadioGeneration& radioGeneration(int generation) {
    static const RadioGeneration kKeine;
    return generation >= 1 && generation <= 3 ? M().generation[generation - 1] : kKeine;
}

int setRadioTracePath(const char* dir) {
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    if (name.size() > kAbgTraceNameMax) return -1;
    M().traceName = name;
    return 0;
}

const std::string& radioTraceName() {
    return M().traceName;
}

void radioTrace(const char* label, const char* value, const char* tail) {
    patchTraceAnhaengen(M().traceName, label, value, tail);
}
