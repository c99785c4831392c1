// The navigation unit's configuration jobs, its raw telegrams and the EML
// coding action's telegram stages.
#include "conversion/units/navgt.h"

#include <cstdio>
#include <cstring>

#include "coding/base/coapieba.h"
#include "coding/base/codsgkomm.h"
#include "coding/coapi/coapi.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/ecu/sgbdname.h"
#include "conversion/units/navereignis.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/zcsregel.h"
#include "conversion/vmjobs/generator.h"
#include "platform/clock.h"
#include "runtime/api.h"

namespace {

// The telegram state of the process.
struct NavState {
    uint16_t budget = 0;      // telegrams left without an accepted answer
    bool gesendet = false;    // the last telegram step sent its telegram
    uint8_t auswahl[3] = {};  // S0, S1, S2
    uint8_t gelesen[3] = {};  // R0, R1, R2
    int n1 = 0, n2 = 0;       // unit and mode number of the last k = 8 answer
    uint8_t emlSchritt = 0;   // the step the EML ECU should report next
};

NavState& Nav() {
    static NavState state;
    return state;
}

constexpr uint16_t kBudget = 10;
constexpr size_t kAntwortMax = 20;
constexpr uint8_t kAkzeptiert = 0xA0;
constexpr uint8_t kBeschaeftigt = 0xA1;
constexpr int kEmlRunden = 10;
constexpr int kEmlWarteSekunden = 15;
constexpr int kResetWarteSekunden = 20;
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
const char kKunde[] = "Valdra";

void WarteSekunden(int s) {
    platform::SleepMillis(int64_t(s) * 1000);
}

bool SimSchalter() {
    std::FILE* f = std::fopen("p2.sim", "r");
    if (f == nullptr) return false;
    std::fclose(f);
    return true;
}

// The interface parameters of the raw telegrams; time-out t.
void SetzeParameter(uint8_t protocol, uint16_t t) {
    sws_sepa(protocol, 0, 1, 9600, t, 0, 0, 0, 0, 0, 4000, 0, 0, 0, 0, 0);
}

std::string Hex3(const uint8_t (&b)[3]) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X %02X", b[0], b[1], b[2]);
    return text;
}

void SendeEinmal(const uint8_t* telegramm, uint16_t laenge) {
    sws_aush(1, laenge, uint16_t(-1), 0, telegramm);
}

// Sends a telegram of the navigation unit when the budget allows one.
void SendeMitBudget(const uint8_t* telegramm, uint16_t laenge) {
    NavState& n = Nav();
    n.gesendet = n.budget > 0;
    if (!n.gesendet) {
        convTrace("navTelegramm: ", "kein Telegramm mehr", "\n", 0);
        return;
    }
    --n.budget;
    SendeEinmal(telegramm, laenge);
}

// An answer: address, length, status (byte 2), data and a check byte.
struct Antwort {
    uint8_t b[kAntwortMax] = {};  // zero after the answer's end
    uint16_t n = 0;
    // True when the data reach up to (not including) byte `ende`: the answer
    // holds them and its check byte after them. Bytes past the answer are
    // missing, never data.
    bool Haelt(size_t ende) const { return n > ende; }
};

Antwort HoleAntwort() {
    Antwort a;
    a.n = sws_erle(a.b, sizeof a.b);
    return a;
}

// The values R0, R1, R2 of the read-values answer: bytes 5 to 7.
constexpr size_t kWerteAb = 5;
constexpr size_t kWerteEnde = 8;

// The two decimal digits at bytes `at` and `at` + 1 of the answer as a number;
// 0 when the answer ends before them.
int Zahl(const Antwort& a, size_t at) {
    if (!a.Haelt(at + 2)) return 0;
    return (a.b[at] - '0') * 10 + (a.b[at + 1] - '0');
}

// --- Jobs of the unit's description ---

// Runs a job and waits for its end: the state it ended in.
int Job(const std::string& sgbd, const char* job, const char* para) {
    coapiMorvaneApiJob(sgbd.c_str(), job, para, "");
    return coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
}

bool Text(const char* name, std::string* wert) {
    char text[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(text, name, 1, "")) return false;
    *wert = text;
    return true;
}

bool JobOkay() {
    std::string status;
    return Text("JOB_STATUS", &status) && status == "OKAY";
}

// The identification of the unit: the state of the job; *index when it reads.
int IdentLesen(const std::string& sgbd, int* index, bool* gelesen) {
    coapiMorvaneApiJob(sgbd.c_str(), "IDENT", "", "ID_COD_INDEX");
    const int zustand = coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    int16_t wert = 0;
    *gelesen = zustand == API_READY && JobOkay() && coapiMorvaneApiResultInt(&wert, "ID_COD_INDEX", 1);
    if (*gelesen) {
        *index = wert;
        convTrace("CodIndexGt: ", std::to_string(wert).c_str(), "\n", 0);
    }
    return zustand;
}

// configGtSg's failure code as its event, then by the runtime's last error.
RetEvent configGtSgFehler(int code) {
    struct Fall {
        int code;
        const char* text;
        const char* label;
        const char* format;
        RetEvent ereignis;
    };
    static const Fall kFaelle[] = {
        {.code = -1,
         .text = "Api-Init fehlgeschlagen: ",
         .label = "Retwert = ",
         .format = "%d",
         .ereignis = kEvCoapiFailed},
        {.code = -2,
         .text = "Sg antwortet nicht: ",
         .label = "RetVal = ",
         .format = "%d ",
         .ereignis = kEvNoAnswer},
        {.code = -3,
         .text = "DEMAND Flag setzen fehlerhaft: ",
         .label = "RetVal = ",
         .format = "%d ",
         .ereignis = kEvNoAnswer},
        {.code = -4,
         .text = "KONFIGURATION schreiben fehlerhaft: ",
         .label = "RetVal = ",
         .format = "%d ",
         .ereignis = kEvNoAnswer},
    };
    Fall fall{.code = code,
              .text = "Allgemeiner Fehler: ",
              .label = "Retwert = ",
              .format = "%d",
              .ereignis = kEvCoapiFailed};
    for (const Fall& f : kFaelle)
        if (f.code == code) fall = f;
    char wert[16];
    std::snprintf(wert, sizeof wert, fall.format, code);
    convTrace(fall.text, fall.label, wert, 0);
    convTrace("", "", "\n", 0);
    const int fehler = coapiMorvaneApiErrorCode();
    if (apiFehlerEreignis(fehler) == kEvEcuSilent) return kEvEcuSilent;
    if (fehler >= 92 && fehler <= 97) return kEvRuntimeFailed;
    return fall.ereignis;
}

// Whether the vehicle has an on-board monitor: 1 yes, 0 no, -1 a series
// without navigation configuration.
int Bordmonitor() {
    if (convState().isFa) return isAswSet("NAVIGATION");
    std::string gm, sa;
    gprogCmd(17, 0, 0, nullptr, &gm);
    gprogCmd(18, 0, 0, nullptr, &sa);
    auto hat = [&sa](size_t pos, const char* maske) {
        return pos < sa.size() && tstZcsMaske(sa.c_str() + pos, maske, 1) == 0;
    };
    switch (gm.empty() ? '\0' : gm[0]) {
        case '4':
        case '6':
            return hat(8, "8");
        case '5':
            return hat(8, "8") || hat(8, "4");
        case '8':
            return hat(10, "4") || hat(11, "8");
        case 'B':
            return 1;
        default:
            return -1;
    }
}

// Whether what READ_CONFIGURATION_DATA left matches the target configuration.
bool KonfigurationGleich(int zustand, bool monitor) {
    std::string anzeige, kunde, modus;
    if (zustand != API_READY || !Text("KONFIG_SWDISPLAYTYPE", &anzeige)) return false;
    const bool anzeige_ok = monitor ? anzeige.size() >= 8 && anzeige[0] == 'C' && anzeige[7] == '4'
                                    : !anzeige.empty() && anzeige[0] == 'M';
    if (!anzeige_ok || !Text("KONFIG_CUSTOMER", &kunde) || kunde.empty() || kunde[0] != kKunde[0])
        return false;
    if (!Text("KONFIG_NAVIGATIONS_MODE", &modus) || modus.empty() || modus[0] != 'S') return false;
    convTrace("READ_CONFIGURATION_DATA 1:", "OK", "\n", 0);
    convTrace("", anzeige.c_str(), "\n", 0);
    return true;
}

// After a write the unit does not answer: up to 5 reads 4 s apart. 0, or -2
// for a display type missing or not of the target kind.
int NachReset(const std::string& sgbd, bool monitor, int* zustand) {
    convTrace("NAVI does not answer:", "Sending READ_CONFIGURATION_DATA", "\n", 0);
    for (int i = 0; i < 5 && *zustand != API_READY; ++i) {
        WarteSekunden(4);
        *zustand = Job(sgbd, "READ_CONFIGURATION_DATA", "");
    }
    if (*zustand != API_READY) return 0;
    convTrace("READ_CONFIGURATION_DATA 2:", "OK", "\n", 0);
    std::string anzeige;
    if (!Text("KONFIG_SWDISPLAYTYPE", &anzeige)) return -2;
    convTrace("READ_CONFIGURATION_DATA:", anzeige.c_str(), "\n", 0);
    return !anzeige.empty() && anzeige[0] == (monitor ? 'C' : 'M') ? 0 : -2;
}

// The configuration: 0 done or nothing to do, else the failure code.
int KonfiguriereGt() {
    convTrace("CONFIG_GT_SG: ", "BEGIN", "\n", 0);
    std::string sgbd;
    if (GetNaviSgbd(&sgbd) != 0) {
        convTrace("configGtSg: ", "Get Sgbd for GT - ERROR", "\n", 0);
        return -10;
    }
    int index = 0;
    bool gelesen = false;
    if (IdentLesen(sgbd, &index, &gelesen) != API_READY) {
        convTrace("2. Versuch: ", "IDENT lesen", "\n", 0);
        WarteSekunden(5);
        if (IdentLesen(sgbd, &index, &gelesen) != API_READY) return -2;
    }
    if (!gelesen) return -2;
    if (index < 3) return 0;
    const int monitor = Bordmonitor();
    if (monitor < 0) {
        convTrace("CONFIG_GT_SG: ", "keine relevante BR", "\n", 0);
        return 0;
    }
    convTrace("BORDMONITOR: ", monitor ? "JA" : "NEIN", "\n", 0);
    bool verschieden = !KonfigurationGleich(Job(sgbd, "READ_CONFIGURATION_DATA", ""), monitor);
    // The switch only forces a write of the configuration the unit should
    // hold: a lookup that fails writes too, which leaves the unit right.
    if (convSwitchFile("FORCE_NAVI_CONFIG.DAT") != 0) {
        convTrace("NAVI :", "FORCE_NAVI_CONFIG.TXT disables Configuraton Optimizing!!", "\n", 0);
        verschieden = true;
    }
    if (!verschieden) {
        convTrace("NAVI Configuraton : ", "Skipped", "\n", 0);
        convTrace("CONFIG_GT_SG: ", "END", "\n", 0);
        return 0;
    }
    int zustand = Job(sgbd, "WRITE_CONFIGURATION_DATA", monitor ? "Valdra;C01;S" : "Valdra;M01;S");
    WarteSekunden(3);
    if (zustand != API_READY) {
        const int rc = NachReset(sgbd, monitor, &zustand);
        if (rc != 0) return rc;
    }
    if (zustand != API_READY || !JobOkay()) return -4;
    convTrace("CONFIG_GT_SG: ", "END", "\n", 0);
    return 0;
}

// The frame of the two software-demand steps: description and index; the
// label's trace on failure. True when the unit's index is at least min_index.
bool SwDemandBereit(const char* label, int min_index, const char* zu_klein, std::string* sgbd) {
    convTrace(label, "BEGIN", "\n", 0);
    WarteSekunden(5);
    if (GetNaviSgbd(sgbd) != 0) {
        convTrace(label, "Get Sgbd for GT - ERROR", "\n", 0);
        return false;
    }
    int index = 0;
    bool gelesen = false;
    if (IdentLesen(*sgbd, &index, &gelesen) != API_READY || !gelesen) {
        convTrace(label, "Ident-ERROR", "\n", 0);
        return false;
    }
    if (index < min_index) {
        convTrace(label, zu_klein, "\n", 0);
        return false;
    }
    return true;
}

// The end of a software-demand step after its last job: 3042 after the wait
// for the unit's reset, else 3043.
RetEvent SwDemandEnde(const char* label, int zustand) {
    if (zustand != API_READY || !JobOkay()) {
        convTrace(label, "ERROR", "\n", 0);
        return kEvNotOk;
    }
    convTrace(label, "Sleeping 20 Seconds to allow ECU reset", "\n", 0);
    WarteSekunden(kResetWarteSekunden);
    convTrace(label, "OK", "\n", 0);
    return kEvOk;
}

// The step a reported step r matches.
bool EmlPasst(uint8_t r) {
    const uint8_t z = Nav().emlSchritt;
    return r == z || (z == 4 && r == 5);
}

}  // namespace

int GetNaviSgbd(std::string* sgbd) {
    std::string br;
    if (convState().isFa) {
        br = seriesFaNaviName();
    } else {
        std::string gm;
        gprogCmd(17, 0, 0, nullptr, &gm);
        if (coapiGetBrFromZcs(gm.c_str(), &br) != 0) return -1;
    }
    std::string name;
    if (br.empty() || getSgbdName("GT", br.c_str(), &name) != 0) return -1;
    convTrace("GetNaviSgbd: ", " NaviSgbd: ", name.c_str(), 0);
    convTrace("", "", "\n", 0);
    *sgbd = name;
    return 0;
}

RetEvent configGtSg() {
    const int rc = KonfiguriereGt();
    return rc == 0 ? kEvOk : configGtSgFehler(rc);
}

RetEvent SetSwDemandFlag() {
    const char* label = "SetSwDemandFlag: ";
    std::string sgbd;
    if (!SwDemandBereit(label, 3, "Ident < 3", &sgbd)) return kEvOk;
    return SwDemandEnde(label, Job(sgbd, "SW_DEMAND_FLAG_SETZEN", ""));
}

RetEvent setSwDemandFlagAndLanguages() {
    const char* label = "setSwDemandFlagAndLanguages: ";
    std::string sgbd;
    if (!SwDemandBereit(label, 5, "Ident < 5 ( --> use old Path ) ", &sgbd)) return kEvNotOk;
    Job(sgbd, "REMOVE_NO_SAVE_NVR", "");
    const uint8_t* s = Nav().auswahl;
    char para[32];
    std::snprintf(para, sizeof para, "0x%02X;0x%02X;0x%02X", s[0], s[1], s[2]);
    return SwDemandEnde(label, Job(sgbd, "SPEICHER_SCHREIBEN", para));
}

void navZustandZuruecksetzen() {
    Nav() = NavState{};
}

RetEvent navParamSetzen(int16_t protocol) {
    Nav().budget = kBudget;
    SetzeParameter(uint8_t(protocol), SimSchalter() ? 0 : 200);
    return kEvOk;
}

void navIdLesen(uint8_t adresse) {
    if (adresse == 0x7F && SimSchalter()) adresse = 0xED;
    const uint8_t t[] = {adresse, 0x04, 0x00};
    convTrace("navIdLesen: ", "", "\n", 0);
    SendeMitBudget(t, sizeof t);
}

void navWerteLesen() {
    const uint8_t t[] = {0x3B, 0x04, 0x06};
    convTrace("navWerteLesen: ", "", "\n", 0);
    SendeMitBudget(t, sizeof t);
}

void navWerteSchreiben() {
    const uint8_t* s = Nav().auswahl;
    const uint8_t t[] = {0x3B, 0x0A, 0x07, 0x01, 0xFF, s[0], s[1], s[2], 0x00};
    convTrace("navWerteSchreiben: ", Hex3(Nav().auswahl).c_str(), "\n", 0);
    SendeMitBudget(t, sizeof t);
}

uint8_t navWerteMerken() {
    const Antwort a = HoleAntwort();
    NavState& n = Nav();
    for (size_t i = 0; i < 3 && a.Haelt(kWerteEnde); ++i)
        n.gelesen[i] = a.b[kWerteAb + i];
    convTrace("navWerteMerken: ", Hex3(n.gelesen).c_str(), "\n", 0);
    return n.gelesen[0];
}

bool navAntwortOk(RetEvent e) {
    NavState& n = Nav();
    // A step that sent nothing has no answer of its own to judge.
    if (!n.gesendet) return false;
    const Antwort a = HoleAntwort();
    if (a.b[2] == kAkzeptiert) {
        // The values of step 5062 are part of its answer: one that ends before
        // them is not good.
        if (e == 5062 && !a.Haelt(kWerteEnde)) return false;
        n.budget = kBudget;
        return true;
    }
    if (a.b[2] != kBeschaeftigt || n.budget == 0) return false;
    return navEreignisAusfuehren(e) == kEvNavStored;
}

void navAuswahlMerken(uint8_t s0, uint8_t s1, uint8_t s2) {
    NavState& n = Nav();
    n.auswahl[0] = s0;
    n.auswahl[1] = s1;
    n.auswahl[2] = s2;
    convTrace("navAuswahlMerken: ", Hex3(n.auswahl).c_str(), "\n", 0);
}

uint8_t navAuswahlHolen(int n) {
    const uint8_t wert = Nav().auswahl[n >= 2 && n <= 4 ? n - 2 : 0];
    char text[16];
    std::snprintf(text, sizeof text, "[%02d] %02X", n, wert);
    convTrace("navAuswahlHolen: ", text, "\n", 0);
    return wert;
}

void navGemerkteWerte(uint8_t (&r)[3]) {
    std::memcpy(r, Nav().gelesen, sizeof r);
}

RetEvent navTstAwTesteAuswahl() {
    const NavState& n = Nav();
    const bool gleich = std::memcmp(n.auswahl, n.gelesen, sizeof n.auswahl) == 0;
    convTrace("navTstAwTesteAuswahl: ", gleich ? "eigentlich e_gleich, hier aber e_niglei" : "e_niglei", "\n",
              0);
    return kEvKmbVariantOther;
}

RetEvent navAntwortAuswerten(int k) {
    NavState& n = Nav();
    if (k == 8) {
        const Antwort a = HoleAntwort();
        n.n1 = Zahl(a, 14);
        n.n2 = Zahl(a, 12);
    }
    navSprachAuswahl(n.n2 >= 6 ? 12 : 13);
    navSprachAuswahl(n.n1 >= 6 ? 10 : 11);
    if (n.n1 >= 2 && n.n1 <= 5) return kEvNavHasMode;
    navSprachAuswahl(n.n1 == 1 ? 6 : 7);
    return kEvNavNoMode;
}

RetEvent emlParamSetzen() {
    Nav().emlSchritt = 1;
    SetzeParameter(6, 200);
    return kEvOk;
}

void emlSenden(uint8_t a) {
    const uint8_t t[] = {0x22, 0x09, 0x06, a, 0x00, 0xF9, 0x60, 0x04};
    SendeEinmal(t, sizeof t);
}

void emlIdent() {
    const uint8_t t[] = {0x22, 0x04, 0x00};
    SendeEinmal(t, sizeof t);
}

RetEvent emlFortschritt() {
    const uint8_t z = Nav().emlSchritt;
    convHost().trelReportProgress(z == 2 || z == 4 ? 100 : 0);
    return kEvOk;
}

RetEvent emlAntwort(uint8_t a) {
    // Each round judges one answer; a stage that needs another telegram sends
    // it and waits for its answer in the next round rather than in a nested
    // call, so an ECU that keeps reporting an unexpected step ends at the bound.
    for (int runde = 1;; ++runde) {
        const Antwort antwort = HoleAntwort();
        // An answer without the step it reports is no accepted answer.
        if (antwort.b[2] != kAkzeptiert || !antwort.Haelt(4)) {
            emlSenden(a);
            return kEvNotOk;
        }
        const uint8_t r = antwort.b[3];
        if (r == 0) return antwort.Haelt(7) && antwort.b[6] == 0xBE ? kEvEcuError : kEvTelegramRejected;
        const bool passt = EmlPasst(r);
        uint8_t naechster = 12;
        if (a == 5) {
            naechster = passt ? 12 : 5;
        } else if (passt) {
            if (Nav().emlSchritt == 5) return kEvCoded;
            ++Nav().emlSchritt;
            return emlFortschritt();
        }
        if (runde == kEmlRunden) {
            convTrace("emlAntwort: ", "keine passende Stufe", "\n", 0);
            return kEvNotOk;
        }
        emlSenden(naechster);
        WarteSekunden(kEmlWarteSekunden);
        a = naechster;
    }
}
