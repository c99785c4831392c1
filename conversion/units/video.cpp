// The video module's flashing and net coding (see video.h).
#include "conversion/units/video.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/coapikf.h"
#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/core/convstate.h"
#include "conversion/units/airbag.h"
#include "conversion/units/gm3patch.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
constexpr int kKfDatenModus = 0x41;  // data mode 1 with the fallback configuration
constexpr size_t kIniZeileMax = 79;
const char kSgbd[] = "c_video2";
const char kFlashDatei[] = "vid2swxx.0pa";
const char kTraceDatei[] = "video.trc";
const char kDatenSchluessel[] = "QXX_PFAD_DATEN";
// Fictional checksum of this installation's boot block 0.
constexpr uint16_t kBlock0Standard = 0x4B1D;

struct Modul {
    std::string traceName = kTraceDatei;
    VideoIniStand ini;
    uint16_t block0 = kBlock0Standard;
};

Modul& M() {
    static Modul m;
    return m;
}

bool JobOk(const char* job, const char* para = "") {
    return patchJobOk(kSgbd, job, para);
}

// A text result of set 1: false when it is missing.
bool Ergebnis(const char* name, std::string* text) {
    char puffer[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(puffer, name, 1, "")) return false;
    *text = puffer;
    return true;
}

// A text of 1 to max_digits hexadecimal digits: its value; false otherwise.
bool Hex(const std::string& text, size_t max_digits, unsigned long* wert) {
    if (text.empty() || text.size() > max_digits) return false;
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *wert = std::strtoul(text.c_str(), nullptr, 16);
    return true;
}

// A failed step: its message (when there is one), then the label "Retwert = "
// with the step code, and its event.
RetEvent Fehler(const char* text, const char* code, RetEvent event, const char* retwert = "Retwert = ") {
    if (*text) videoTrace(text, "", "\n");
    videoTrace(retwert, code, "\n");
    return apiStatusEreignis(event);
}

// --- video.ini ---------------------------------------------------------------------

// The next line of f without its line end, cut to 79 characters (the tail of a
// longer line is dropped, never read as a line of its own). False at the end.
bool IniZeile(FILE* f, std::string* zeile) {
    zeile->clear();
    int c;
    bool gelesen = false;
    while ((c = std::fgetc(f)) != EOF) {
        gelesen = true;
        if (c == '\n') break;
        if (zeile->size() < kIniZeileMax) zeile->push_back(char(c));
    }
    if (!zeile->empty() && zeile->back() == '\r') zeile->pop_back();
    return gelesen;
}

// The third blank-separated word of a line, "" when it has fewer.
std::string DrittesWort(const std::string& zeile) {
    std::istringstream woerter(zeile);
    std::string wort;
    for (int i = 0; i < 3; ++i)
        if (!(woerter >> wort)) return "";
    return wort;
}

// Takes one "Version" or "Chksumme" entry into neu: false when its word does
// not fit.
bool IniEintrag(bool version, const std::string& zeile, VideoIniStand* neu) {
    const std::string wort = DrittesWort(zeile);
    if (version) {
        videoTrace("Ausgelesene Sw-Nummer aus dem File: ", wort.c_str(), "\n");
        unsigned long nummer = 0;
        if (!Hex(wort, kVideoSwTextMax, &nummer) || nummer > 0xFF) return false;
        neu->videoIniSwText = wort;
        neu->videoIniSwNummer = uint8_t(nummer);
        return true;
    }
    videoTrace("Ausgelesene Chksumme aus dem File: ", wort.c_str(), "\n");
    if (wort.empty() || wort.size() > kVideoChksummeMax) return false;
    neu->videoIniChksumme = wort;
    return true;
}

// --- flashing ----------------------------------------------------------------------

struct FlashFehler {
    int code;
    const char* text;
    RetEvent event;
};

const FlashFehler kFlashFehler[] = {
    {.code = -2, .text = "Boot-Modus nicht aktivierbar, oder kein Ergebnis: ", .event = kEvFlashNotErased},
    {.code = -3, .text = "Flash nicht loeschbar, oder kein Ergebnis: ", .event = kEvFlashNotErased},
    {.code = -4, .text = "coapiKfInit nicht ausfuehrbar: ", .event = kEvCoapiFailed},
    {.code = -5, .text = "Flash nicht korrekt programmiert: ", .event = kEvFlashFailed},
    {.code = -7,
     .text = "Blockchksumme des Blocks 1 nicht anforderbar, oder kein Ergebnis: ",
     .event = kEvFlashFailed},
    {.code = -8,
     .text = "Checksummenvergleich nach der Programmierung fehlerhaft: ",
     .event = kEvFlashFailed},
    {.code = -9, .text = "Reset nicht moeglich oder kein Ergebnis: ", .event = kEvFlashFailed},
};

// Block-1 checksum against the file's, then the reset; a mismatch erases the
// flash again unless simulated. 0 or the step code.
int Pruefen(bool simuliert, unsigned long datei) {
    std::string text;
    if (!JobOk("blockchecksumme_lesen", "0xf0") || !Ergebnis("CHKSUMME", &text)) return -7;
    videoTrace("Checksumme Block 1 aus VM    : ", text.c_str(), "\n");
    videoTrace("Checksumme Block 1 aus Datei : ", M().ini.videoIniChksumme.c_str(), "\n");
    unsigned long sg = 0;
    if (!Hex(text, 4, &sg)) return -7;
    if (sg == datei) return JobOk("reset_vm") ? 0 : -9;
    videoTrace("Checksummen nicht gleich: ", "", "\n");
    if (!simuliert) JobOk("flash_loeschen");  // its result does not count
    return -8;
}

// The flashing up to the reset: 0 or the step code.
int Flashen() {
    // A checksum that cannot be compared would fail only after the new flash
    // was written, and then erase it: refuse before touching the module.
    unsigned long datei = 0;
    if (M().ini.videoIniChksumme.size() != 4 || !Hex(M().ini.videoIniChksumme, 4, &datei)) {
        videoTrace("Checksumme Block 1 aus Datei : ", M().ini.videoIniChksumme.c_str(), "\n");
        return -8;
    }
    const int schalter = convSwitchFile("vfp.sim");
    if (schalter < 0) return -5;  // simulated or not is unknown: the module stays untouched
    const bool simuliert = schalter > 0;
    if (!simuliert) {
        // The flash data are converted and checked before the boot mode: a
        // data set that cannot be programmed leaves the module as it was,
        // never erased.
        const int rc = kfFlashVorbereiten(kFlashDatei);
        if (rc == -1) return -4;
        if (rc == -2) return -5;
        if (!JobOk("boot_modus_aktivieren")) return -2;
        if (!JobOk("flash_loeschen")) return -3;
        if (kfFlashSchreiben(kFlashDatei, "video", kSgbd) != 0) return -5;
    }
    return Pruefen(simuliert, datei);
}

void KfFortschritt(int16_t percent) {
    kfProgressCallback(percent);
}

}  // namespace

const VideoIniStand& videoIniStand() {
    return M().ini;
}

RetEvent videoBkBlock0Lesen(uint16_t block) {
    platform::PathRemove(M().traceName);
    coapiMorvaneApiJob("tmode", "SETZE_SG_PARAM_ZURUECK", "", "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    const std::string param = std::to_string(block);
    std::string text;
    unsigned long wert = 0;
    if (!JobOk("blockchecksumme_lesen", param.c_str()) || !Ergebnis("CHKSUMME", &text))
        return Fehler("Blockchecksumme nicht lesbar oder kein Ergebnis: ", "-2", kEvNoAnswer);
    videoTrace("Checksumme Block 0: ", text.c_str(), "\n");
    if (!Hex(text, 4, &wert))
        return Fehler("Blockchecksumme nicht lesbar oder kein Ergebnis: ", "-2", kEvNoAnswer);
    if (block != 241) return kEvOk;
    if (wert != M().block0) {
        videoTrace("Job-Status b0b1 lesen: ", "", "\n");
        videoTrace("Retwert = ", "-3", "\n");
        videoTrace("Param", param.c_str(), "\n");
        return apiStatusEreignis(kEvNotOk);
    }
    videoTrace("Checksumme Block 0 OK", "", "\n");
    return kEvOk;
}

int readVideoIni() {
    std::string pfad;
    if (coapiGetAbsPathInfo(kDatenSchluessel, "video.ini", &pfad) != 0) return -5;
    FILE* f = platform::PathFopen(pfad, "rb");
    if (!f) return -6;
    VideoIniStand neu = M().ini;
    int eintraege = 0;
    bool passend = true;
    std::string zeile;
    while (IniZeile(f, &zeile)) {
        if (zeile.rfind(';', 0) == 0) continue;
        const bool version = zeile.rfind("Version", 0) == 0;
        if (!version && zeile.rfind("Chksumme", 0) != 0) continue;
        ++eintraege;
        if (!IniEintrag(version, zeile, &neu)) passend = false;
    }
    const bool lesefehler = std::ferror(f) != 0;
    std::fclose(f);
    if (lesefehler) return -6;  // a read cut short is no file that ends there
    if (eintraege != 2 || !passend) return -7;
    M().ini = neu;
    return 0;
}

RetEvent videoIdentLesen(std::string* ini_sw, std::string* sg_sw) {
    switch (readVideoIni()) {
        case -5:
            return Fehler("coapiGetAbsPathInfo fehlgeschlagen: ", "-5", kEvCoapiFailed);
        case -6:
            return Fehler("Sw-Num-File nicht gefunden oder fehlerhaft: ", "-6", kEvCoapiFailed);
        case -7:
            return Fehler("Video.ini enthaelt nicht alle notwendigen Eintraege: ", "-7", kEvCoapiFailed);
        default:
            break;
    }
    if (ini_sw) *ini_sw = M().ini.videoIniSwText;
    std::string text;
    unsigned long wert = 0;
    if (!JobOk("ident") || !Ergebnis("ID_COD_INDEX", &text) ||
        (text.rfind("**", 0) != 0 && !Hex(text, 2, &wert)))
        return Fehler("Ident nicht moeglich oder kein Ergebnis: ", "-2 (auch bei Fehler weiter)", kEvNotOk);
    // An index the module marks "**" counts as 2.
    if (text.rfind("**", 0) == 0) wert = 2;
    if (wert < 2) return kEvEcuUnsuitable;
    if (!Ergebnis("ID_SW_NR", &text) || !Hex(text, 2, &wert)) {
        videoTrace("Api_Result_Text:    ", "ID_SW_NR", "\n");
        return Fehler("", "-3", kEvNotOk);
    }
    videoTrace("Ausgelesene SwNr aus dem VM: ", text.c_str(), "\n");
    if (sg_sw) *sg_sw = text;
    const unsigned long datei = M().ini.videoIniSwNummer;
    if (wert == 0x01) return kEvVideoSwUnknown;
    if (wert != 0xFF) {
        if (wert == datei) return kEvVideoSwSame;
        if (datei < wert) return kEvVideoSwNewer;
    }
    videoTrace("Ident Lesen OK", "", "\n");
    return kEvOk;
}

RetEvent videoNettoCodieren() {
    if (uint16_t(coapiDeleteNettoData()) != 0)
        return Fehler("coapiDeleteNettoData: ", "-2", kEvCoapiFailed, "RetWert = ");
    videoTrace("coapiDeleteNettoData: OK", "", "\n");
    if (uint16_t(coapiReadNettoData("videodat.net", kDatenSchluessel)) != 0)
        return Fehler("coapiReadNettoData: ", "-3", kEvCoapiFailed, "RetWert = ");
    videoTrace("coapiReadNettoData: OK", "", "\n");
    if (uint16_t(coapiCodeSgByNettoDataDirect("video", kSgbd)) != 0)
        return Fehler("coapiCodeSgByNettoDataDirect: ", "-4", kEvCoapiFailed, "RetWert = ");
    videoTrace("coapiCodeSgByNettoDataDirect: OK", "", "\n");
    if (!JobOk("cs_bilden"))
        return Fehler("Checksummen bilden nicht moeglich oder kein Ergebnis: ", "-5", kEvNotOk);
    if (!JobOk("daten_eeprom_uebernehmen"))
        return Fehler("EEPROM-Daten koennen nicht ins Ram uebernommen werden: ", "-6", kEvNotOk);
    videoTrace("EEPROM-Daten-Schreiben OK", "", "\n");
    return kEvOk;
}

int kfFlashVorbereiten(const char* file) {
    const int prozess = convHost().trelGetProcessID();
    const int start = prozess != 0 ? coapiKfInitMultiProcess(kKfDatenModus, int16_t(prozess), 0)
                                   : coapiKfInit(kKfDatenModus);
    if (start != 0) return -1;
    datSetDirectFileMode(0);
    coapiKfSetProgressCallback(KfFortschritt);
    return kfFlashPrepare(file) == 0 ? 0 : -2;
}

int kfFlashSchreiben(const char* file, const char* data_set, const char* sgbd) {
    const int rc = kfFlashProgramPrepared(file, data_set, sgbd);
    coapiKfEnd();
    return rc == 0 ? 0 : -2;
}

int kfFlashProgrammieren(const char* file, const char* data_set, const char* sgbd) {
    const int rc = kfFlashVorbereiten(file);
    return rc != 0 ? rc : kfFlashSchreiben(file, data_set, sgbd);
}

void kfFlashEnde() {
    coapiKfEnd();
    datSetDirectFileMode(1);
}

int kfProgressCallback(int percent) {
    convHost().trelReportProgress(percent);
    return 0;
}

RetEvent videoFlashen() {
    const int code = Flashen();
    kfFlashEnde();
    if (code == 0) {
        videoTrace("Programmieren Intel Hex File OK", "", "\n");
        return kEvOk;
    }
    for (const FlashFehler& f : kFlashFehler)
        if (f.code == code) return Fehler(f.text, std::to_string(code).c_str(), f.event);
    return apiStatusEreignis(kEvFlashFailed);
}

void videoSetBlock0Chksumme(uint16_t chksumme) {
    M().block0 = chksumme;
}

uint16_t videoBlock0Chksumme() {
    return M().block0;
}

int setVideoTracePath(const char* dir) {
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    if (name.size() > kAbgTraceNameMax) return -1;
    M().traceName = name;
    return 0;
}

const std::string& videoTraceName() {
    return M().traceName;
}

void videoTrace(const char* label, const char* value, const char* tail) {
    patchTraceAnhaengen(M().traceName, label, value, tail);
}
