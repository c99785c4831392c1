// The quiescent-current patch of the body module GM3 (see gm3patch.h).
#include "conversion/units/gm3patch.h"

#include <cstdio>
#include <cstring>

#include "coding/base/coapieba.h"
#include "conversion/convevent.h"
#include "conversion/units/airbag.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

// Runs the three steps of the measure: identifying the body module, deciding by the vehicle's type
// code, and running the patch job. No step calls another, so the caller orders them by the events
// they return. gm3Ident has to come first, because it deletes the trace the other steps append to.
// Jobs whose status counts go through patchJobOk, and most failures leave through Fehler. The
// trace name and both type lists sit in one shared state behind M().
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
const char kGmSgbd[] = "zke3_gm1";
const char kEwsSgbd[] = "c_ews";
const char kTraceDatei[] = "gm3patch.trc";
// Fictional type settings of this installation.
const std::vector<std::string> kTouringStandard = {"3K", "3L", "3M"};
const std::vector<std::string> kSicherheitStandard = {"9S01", "9S02"};

struct Modul {
    std::string traceName = kTraceDatei;
    std::vector<std::string> touring = kTouringStandard;
    std::vector<std::string> sicherheit = kSicherheitStandard;
};

Modul& M() {
    static Modul m;
    return m;
}

// Marks the number as decimal in the trace, where bus index 0x9F reads "159 (dez)".
std::string Dez(long wert) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld (dez)", wert);
    return text;
}

// The failure of a step: its message, then "Retwert = " with the code.
RetEvent Fehler(const char* text, int code, RetEvent event) {
    // The negative code goes to the trace alone; the caller gets the event, as apiStatusEreignis
    // passes it on or replaces it.
    gm3Trace(text, "", "\n");
    gm3Trace("Retwert = ", std::to_string(code).c_str(), "\n");
    return apiStatusEreignis(event);
}

bool Enthaelt(const std::vector<std::string>& liste, const std::string& wert) {
    for (const std::string& s : liste)
        if (s == wert) return true;
    return false;
}

}  // namespace

// Runs a job and waits for it: true when "JOB_STATUS" is "OKAY".
bool patchJobOk(const char* sgbd, const char* job, const char* para) {
    // What the start and the wait return is not looked at: the verdict rests on the job's status
    // text, and a missing status counts as failure.
    coapiMorvaneApiJob(sgbd, job, para, "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    char text[API_TEXT_MAX] = "";
    return coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "") && std::strcmp(text, "OKAY") == 0;
}

RetEvent gm3Ident(std::string* mark) {
    // Must precede the first gm3Trace, which appends and would otherwise continue the previous
    // run's file.
    platform::PathRemove(M().traceName);
    gm3Trace("\ngm3Ident()...", "", "\n");
    // The outcome of this job is ignored; the identification follows either way.
    coapiMorvaneApiJob("tmode", "SETZE_SG_PARAM_ZURUECK", "", "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    int16_t sw = 0, bus = 0;
    // A job that ends "OKAY" without a software number is treated like a silent module.
    if (!patchJobOk(kGmSgbd, "ident") || !coapiMorvaneApiResultInt(&sw, "ID_SW_NR", 1))
        return Fehler("Sg antwortet nicht: ", -2, kEvNoAnswer);
    gm3Trace("SwNummer = ", Dez(sw).c_str(), "\n");
    // The bus index is requested for software 21 alone, so with number 20 the function leaves here
    // and *mark keeps the caller's text.
    if (sw != 21 || !coapiMorvaneApiResultInt(&bus, "ID_BUS_INDEX", 1))
        return Fehler("ID-Daten falsch", -3, kEvNotForModule);
    gm3Trace("BiIndex = ", Dez(bus).c_str(), "\n");
    *mark = bus == 0x9F ? " F9" : bus == 0x9D ? " F7" : " XX";
    gm3Trace("BiIndexKng = ", mark->c_str(), "\n");
    if (bus == 0x9F || bus == 0x9D) {
        gm3Trace("Patch bereits durchgefuehrt", "", "\n");
        // Being patched already gets a code in the trace, but its event bypasses apiStatusEreignis
        // and reaches the caller unchanged.
        gm3Trace("Retwert = ", "-4", "\n");
        return kEvPatchDone;
    }
    gm3Trace("Ident Lesen OK", "", "\n");
    return kEvDone;
}

RetEvent ewsRdTypVonLangerFgnr() {
    gm3Trace("\newsRdTypVonLangerFgnr()...", "", "\n");
    if (!patchJobOk(kEwsSgbd, "c_fg_lesen")) return Fehler("Sg antwortet nicht: ", -2, kEvNoAnswer);
    char vin[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(vin, "FG_NR", 1, ""))
        return Fehler("Typ kann nicht gelesen werden:", -3, kEvEwsTypeUnknown);
    // The type code is characters 4 to 7; a shorter VIN has none.
    const std::string fgnr = vin;
    // "WBA3L51000AB12345" gives "3L51". The length test also keeps substr from throwing on a text
    // shorter than three characters.
    const std::string typ = fgnr.size() >= 7 ? fgnr.substr(3, 4) : "";
    gm3Trace("FgNr = ", fgnr.c_str(), "\n");
    gm3Trace("FzgTyp = ", typ.c_str(), "\n");
    if (typ.empty() || typ == "0000" || typ == "FFFF" || typ == "AAAA") {
        gm3Trace("FzgTyp unbekannt", "", "\n");
        return kEvEwsTypeUnknown;
    }
    // Compares the first two characters, "3L" of "3L51", and comes before the security check, so a
    // type matching both lists needs no update.
    if (Enthaelt(M().touring, typ.substr(0, 2))) {
        gm3Trace("Typ Touring:", "", "\n");
        gm3Trace("kein Update noetig", "", "\n");
        return kEvEwsNoUpdate;
    }
    if (Enthaelt(M().sicherheit, typ)) {
        gm3Trace("Sicherheitsfahrzeug:", "", "\n");
        gm3Trace("Update ueber Codierung", "", "\n");
        return kEvEwsUpdateByCoding;
    }
    gm3Trace("Standardfall:", "", "\n");
    gm3Trace("Update durchfuehren", "", "\n");
    return kEvEwsUpdateDue;
}

RetEvent gm3Patchen() {
    gm3Trace("\ngm3Patchen()...", "", "\n");
    if (!patchJobOk(kGmSgbd, "patch_ruhestrom_gm3"))
        return Fehler("Patch konnte nicht korrekt durchgefuehrt werden: ", -2, kEvNotOk);
    int16_t ok = 0;
    if (!coapiMorvaneApiResultInt(&ok, "PATCH_OK", 1))
        return Fehler("Patch konnte nicht korrekt durchgefuehrt werden", -3, kEvNotOk);
    gm3Trace("PatchOk (+1=ok) = ", std::to_string(ok).c_str(), "\n");
    if (ok == 1) {
        gm3Trace("Patch korrekt ausgefuehrt", "", "\n");
        return kEvOk;
    }
    // Value 2 has its own event; other values besides 1, such as 0, end in the general failure
    // below.
    if (ok == 2) return Fehler("es wurde kein Patch durchgefuehrt", -4, kEvNoPatchMade);
    return Fehler("Patch konnte nicht korrekt durchgefuehrt werden", -5, kEvNotOk);
}

void gm3SetTypTouring(const std::vector<std::string>& prefixes) {
    // Replaces the whole list. An entry matches only if it is exactly two characters long, since
    // it is compared with a two-character prefix.
    M().touring = prefixes.empty() ? kTouringStandard : prefixes;
}

void gm3SetTypSicherheit(const std::vector<std::string>& types) {
    M().sicherheit = types.empty() ? kSicherheitStandard : types;
}

int setGm3PatchTracePath(const char* dir) {
    // The folder is joined as it stands, so it needs its trailing separator; null counts as empty.
    // The file name takes 12 characters, leaving 247 for the folder.
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    if (name.size() > kAbgTraceNameMax) return -1;
    M().traceName = name;
    return 0;
}

const std::string& gm3PatchTraceName() {
    return M().traceName;
}

void gm3Trace(const char* label, const char* value, const char* tail) {
    patchTraceAnhaengen(M().traceName, label, value, tail);
}

void patchTraceAnhaengen(const std::string& datei, const char* label, const char* value, const char* tail) {
    // Opened and closed on each call, so no handle stays open between steps and gm3Ident can
    // delete the file.
    FILE* f = platform::PathFopen(datei, "ab");
    if (!f) return;
    convSchreibeText(f, label ? label : "");
    for (const char* teil : {value, tail})
        if (teil && *teil) convSchreibeText(f, teil);
    std::fclose(f);
}
