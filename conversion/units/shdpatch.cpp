// The software patch of the sliding-roof module (see shdpatch.h).
#include "conversion/units/shdpatch.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "coding/base/coapieba.h"
#include "conversion/convevent.h"
#include "conversion/units/airbag.h"
#include "conversion/units/gm3patch.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

// Identifies the sliding-roof module, compares its patch number and checksums with a table of
// known states, and runs the patch and initialisation jobs. Each step starts a job, waits for its
// end, reads the results as text and turns them into an event, writing its progress to a separate
// trace file. The steps share one static state: the trace name, the patch table and the software
// number. shdIdent has to come first, because both patch tests compare the table with the software
// number it stores.
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
const char kShdSgbd[] = "c_shd_s";
const char kTraceDatei[] = "shdpatch.trc";
// The known patch states; the checksums are fictional values of this installation.
const std::vector<ShdPatchZeile> kPatchStandStandard = {
    {.patchNr = 0x25, .swNummer = 2, .chkSum1 = 0x4E, .chkSum2Alt = 0x1A, .chkSum2Neu = 0x7C},
    {.patchNr = 0x35, .swNummer = 3, .chkSum1 = 0x36, .chkSum2Alt = 0xB2, .chkSum2Neu = 0xD8},
    {.patchNr = 0x51, .swNummer = 5, .chkSum1 = 0x91, .chkSum2Alt = 0x3C, .chkSum2Neu = 0x9E},
};

// State that lasts between calls. The table is a copy of the built-in one, so its checksums can be
// changed and later restored.
struct Modul {
    std::string traceName = kTraceDatei;
    std::vector<ShdPatchZeile> stand = kPatchStandStandard;
    // 0 means not identified. No table row has software number 0, so both patch tests fail until
    // shdIdent succeeds.
    uint8_t swNummer = 0;
};

// Built on the first call, which copies kPatchStandStandard.
Modul& M() {
    static Modul m;
    return m;
}

// How a job's "JOB_STATUS" reads: 0 "OKAY", 1 missing, 2 another text.
int Job(const char* job) {
    coapiMorvaneApiJob(kShdSgbd, job, "", "");
    // Results are read only after the job has ended.
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    char text[API_TEXT_MAX] = "";
    // A job that got no answer or ended in a runtime error leaves no status, which is why the
    // callers treat 1 as no answer.
    if (!coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "")) return 1;
    return std::strcmp(text, "OKAY") == 0 ? 0 : 2;
}

// A text result read as one hexadecimal byte, traced with its label ("%02X"):
// false when it is missing or not hexadecimal.
bool HexByte(const char* name, const char* label, uint8_t* wert) {
    char text[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(text, name, 1, "")) return false;
    char* ende = nullptr;
    const unsigned long v = std::strtoul(text, &ende, 16);
    // The first character must be a digit, since strtoul would also accept an empty text, leading
    // blanks or a sign. The end check rejects "2G" and the range check rejects "120". The caller's
    // byte is written only after all three.
    if (!std::isxdigit(static_cast<unsigned char>(text[0])) || *ende != '\0' || v > 0xFF) return false;
    *wert = uint8_t(v);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", unsigned(v));
    // A null label reads the value without tracing it, as for the patch test result.
    if (label) shdTrace(label, hex, "\n");
    return true;
}

// The code goes only to the trace; the caller gets the event, which apiStatusEreignis may replace
// according to the runtime's state.
RetEvent Fehler(const char* text, int code, RetEvent event) {
    shdTrace(text, "", "\n");
    shdTrace("Retwert = ", std::to_string(code).c_str(), "\n");
    return apiStatusEreignis(event);
}

// The pointer leads into the shared table and should not be kept across shdPatchStandReset. Null
// means an unknown patch number.
const ShdPatchZeile* Zeile(uint8_t patch_nr) {
    for (const ShdPatchZeile& z : M().stand)
        if (z.patchNr == patch_nr) return &z;
    return nullptr;
}

// The patch information: 0 and the three bytes; -2/-3 job status missing or
// not "OKAY", -4/-5/-6 checksum 1, checksum 2, patch number missing.
int PatchInfo(uint8_t* chk1, uint8_t* chk2, uint8_t* nr) {
    const int job = Job("patch_info_lesen");
    // Maps 1 to -2 and 2 to -3.
    if (job != 0) return -1 - job;
    // The first unreadable value ends the reading, so the code names that one and the later
    // outputs keep the caller's values.
    if (!HexByte("CHECKSUMME1", "ChkSum1 = ", chk1)) return -4;
    if (!HexByte("CHECKSUMME2", "ChkSum2 = ", chk2)) return -5;
    if (!HexByte("PATCH_NR", "PatchNr = ", nr)) return -6;
    return 0;
}

// shdPatchen and shdNormieren: one job, its failure and success texts.
RetEvent EinJob(const char* name, const char* job, const char* fehler, const char* ok) {
    shdTrace(name, "", "\n");
    const int rc = Job(job);
    if (rc == 1) return Fehler("Sg antwortet nicht: ", -2, kEvNoAnswer);
    if (rc == 2) return Fehler(fehler, -3, kEvNotOk);
    shdTrace(ok, "", "\n");
    return kEvOk;
}

}  // namespace

RetEvent shdIdent() {
    // Cleared before any job, so each failure below leaves 0 and not the number of an earlier
    // module.
    M().swNummer = 0;
    // Trace lines are appended, so the old file has to go before the first line is written.
    platform::PathRemove(M().traceName);
    shdTrace("\nshdIdent()...", "", "\n");
    coapiMorvaneApiJob("tmode", "SETZE_SG_PARAM_ZURUECK", "", "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    // Here a status other than OKAY also counts as no answer.
    if (Job("ident") != 0) return Fehler("Sg antwortet nicht: ", -2, kEvNoAnswer);
    uint8_t index = 0, sw = 0;
    if (!HexByte("ID_DIAG_INDEX", "DiIndex = ", &index) || index != 0x20)
        return Fehler("ID-Daten falsch", -3, kEvNotForModule);
    // These are the software numbers that appear in the patch table.
    if (!HexByte("ID_SW_NR", "SwNummer = ", &sw) || (sw != 2 && sw != 3 && sw != 5))
        return Fehler("ID-Daten falsch", -3, kEvNotForModule);
    M().swNummer = sw;
    shdTrace("Ident Lesen OK", "", "\n");
    return kEvDone;
}

uint8_t shdSwNummer() {
    return M().swNummer;
}

RetEvent tstOldPatch() {
    shdTrace("\ntstOldPatch()...", "", "\n");
    uint8_t chk1 = 0, chk2 = 0, nr = 0;
    const int rc = PatchInfo(&chk1, &chk2, &nr);
    // A missing and a refused status are reported alike. Unreadable values, -4 to -6, go on with a
    // null row and end as wrong patch data.
    if (rc == -2 || rc == -3) return Fehler("Sg antwortet nicht: ", -2, kEvNoAnswer);
    const ShdPatchZeile* z = rc == 0 ? Zeile(nr) : nullptr;
    // The null check must stay first, as the other comparisons read the row. Checksum 2 alone
    // tells old from new, so a patched module fails here.
    if (!z || z->swNummer != M().swNummer || z->chkSum1 != chk1 || z->chkSum2Alt != chk2)
        return Fehler("Patch-Daten falsch", -3, kEvNotOldPatch);
    shdTrace("Old Patch OK", "", "\n");
    return kEvOk;
}

RetEvent tstNewPatch() {
    shdTrace("\ntstNewPatch()...", "", "\n");
    uint8_t chk1 = 0, chk2 = 0, nr = 0;
    int code = 0;
    // The numbers are grouped for the decision at the end: -20 to -29 mean no answer, -30 and
    // below mean an incorrect patch.
    switch (PatchInfo(&chk1, &chk2, &nr)) {
        case -2:
            code = -22;
            break;
        case -3:
            code = -23;
            break;
        case -4:
            code = -32;
            break;
        case -5:
            code = -34;
            break;
        case -6:
            code = -36;
            break;
        default: {
            const ShdPatchZeile* z = Zeile(nr);
            // The first mismatch decides. Number, software and checksum 1 right but checksum 2
            // wrong gives -40.
            code = !z                            ? -41
                   : z->swNummer != M().swNummer ? -38
                   : z->chkSum1 != chk1          ? -39
                   : z->chkSum2Neu != chk2       ? -40
                                                 : 0;
        }
    }
    // The patch test runs whatever the information said; its code replaces that one.
    const int job = Job("testen_shd_patch");
    uint8_t ok = 0;
    if (job == 1)
        code = -20;
    else if (job == 2)
        code = -21;
    else if (!HexByte("Patch_OK", nullptr, &ok))
        code = -30;
    else {
        shdTrace("PatchOk (1=ok) = ", std::to_string(ok).c_str(), "\n");
        if (ok != 1) code = -31;
    }
    // An information code survives to this point only if the patch test answered 1. With silent
    // information and a test result of 0, -22 has become -31, and the event is "not correct"
    // instead of "no answer".
    if (code == 0) {
        shdTrace("New Patch OK", "", "\n");
        return kEvOk;
    }
    if (code >= -29) return Fehler("Sg antwortet nicht: ", code, kEvNoAnswer);
    return Fehler("Patch nicht korrekt", code, kEvNotOk);
}

// Looks at neither the software number nor the patch state, so testing the old state first is up
// to the caller.
RetEvent shdPatchen() {
    return EinJob("\nshdPatchen()...", "schreiben_bcs_patch",
                  "Patchen konnte nicht korrekt durchgefuehrt werden", "Patch korrekt ausgefuehrt");
}

RetEvent shdNormieren() {
    return EinJob("\nshdNormieren()...", "shd_initialisierung_nach_patch",
                  "Initalisierung des SHD nach Patch fehlgeschlagen", "Initalisierung des SHD OK");
}

// Replaces only checksums; the row keeps its software number. The change affects both patch tests
// until the reset.
int shdSetPatchStand(uint8_t patchNr, uint8_t chkSum1, uint8_t chkSum2Alt, uint8_t chkSum2Neu) {
    for (ShdPatchZeile& z : M().stand) {
        if (z.patchNr != patchNr) continue;
        z.chkSum1 = chkSum1;
        z.chkSum2Alt = chkSum2Alt;
        z.chkSum2Neu = chkSum2Neu;
        return 0;
    }
    return -1;
}

void shdPatchStandReset() {
    M().stand = kPatchStandStandard;
}

int setShdPatchTracePath(const char* dir) {
    // The name is joined without a separator, so dir must end with one. Null or empty gives the
    // bare file name.
    const std::string name = std::string(dir ? dir : "") + kTraceDatei;
    if (name.size() > kAbgTraceNameMax) return -1;
    M().traceName = name;
    return 0;
}

const std::string& shdPatchTraceName() {
    return M().traceName;
}

void shdTrace(const char* label, const char* value, const char* tail) {
    patchTraceAnhaengen(M().traceName, label, value, tail);
}
