// The radio-key codes of the on-board computer BC1 (see plipcode.h).
#include "conversion/units/plipcode.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "coding/base/coapieba.h"
#include "conversion/convevent.h"
#include "conversion/ecu/sgbdname.h"
#include "conversion/vehicle/series.h"
#include "conversion/vehicle/vehicledata.h"
#include "platform/clock.h"
#include "platform/keystore.h"
#include "platform/path.h"
#include "runtime/api.h"

namespace {

// Job hands both values to coapiMorvaneApiWaitJob, so they apply to every job of this unit.
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
constexpr int kResetMillis = 4000;
// The position number is at once the job parameter and the line index in the code file, where line
// index 0 is the VIN. A file for four positions therefore has five lines.
constexpr int kPositionen = 4;
// Reading, writing and checking all resolve this one template through convTmpDatei and meet at the
// same path only while the host's answer stays the same.
const char kPlipVorlage[] = "plip_ZZ00000.dat";

// The step's end: traces "ERROR" after the failure text, or "OK".
RetEvent Fehler(const char* label, const char* text) {
    convTrace(label, text, "\n", 0);
    convTrace(label, "ERROR", "\n", 0);
    return kEvNotOk;
}
RetEvent Erfolg(const char* label) {
    convTrace(label, "OK", "\n", 0);
    return kEvOk;
}

// BC1's description for the BC1 series: true and *sgbd.
bool Bc1Sgbd(std::string* sgbd) {
    // An empty series name ends the test before getSgbdName is asked, and an empty description
    // counts as a failure too, so a true result leaves a usable name in *sgbd.
    const std::string br = seriesNameVonRolle(BrRolle::kBc1);
    return !br.empty() && getSgbdName("BC1", br.c_str(), sgbd) == 0 && !sgbd->empty();
}

// Runs a job and checks how it ended: 0 OKAY, 1 state not ready, 2 no
// "JOB_STATUS", 3 another status.
int Job(const std::string& sgbd, const char* job, const char* para, const char* result) {
    coapiMorvaneApiJob(sgbd.c_str(), job, para, result);
    // Anything but a ready state within the wait counts as 1, whether the job failed or did not
    // finish. After a 0 the callers fetch their further results at once, before the next job is
    // started.
    if (coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis) != API_READY) return 1;
    char text[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "")) return 2;
    return std::strcmp(text, "OKAY") == 0 ? 0 : 3;
}

// A job's failure text: the prefix and the number of its Job code plus offset.
std::string JobFehler(const char* prefix, int code, int offset) {
    // The offset makes room for failures numbered ahead of the job's own. With offset 2 a refused
    // write, code 3, reads "WRITE_PLIP_CODES-ERROR_5", since 1 and 2 stand for an empty file and a
    // missing line.
    return std::string(prefix) + std::to_string(code + offset);
}

// The identification job: "" or its failure text.
std::string Ident(const std::string& sgbd) {
    const int rc = Job(sgbd, "IDENT", "", "ID_COD_INDEX");
    if (rc != 0) return JobFehler("Ident-ERROR_", rc, 0);
    // The index value is not used; it only has to be present, and its absence takes the number
    // after Job's 1 to 3.
    int16_t index = 0;
    return coapiMorvaneApiResultInt(&index, "ID_COD_INDEX", 1) ? "" : "Ident-ERROR_4";
}

// Refusing everything but hexadecimal digits also keeps ';' and line ends out of a code, which
// would shift the fields of the record or the lines of the file.
bool Hex(const std::string& text) {
    if (text.empty()) return false;
    // The cast is needed because isxdigit is undefined for negative char values.
    for (const char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Reads the record of key position i: "" and *record, or the failure text.
std::string LeseRecord(const std::string& sgbd, int i, std::string* record) {
    const std::string para = std::to_string(i);
    const int rc = Job(sgbd, "READ_PLIP_CODES", para.c_str(), "");
    if (rc != 0) return JobFehler("READ_PLIP_CODES-ERROR_", rc, 0);
    static const char* const kCodes[] = {"CIPHER_KEY", "WINDOW_KEY", "BASE_CODE_KEY"};
    std::string codes[3];
    for (int k = 0; k < 3; ++k) {
        char text[API_TEXT_MAX] = "";
        // The failure number names the code: a bad WINDOW_KEY has k = 1 and gives 5.
        if (!coapiMorvaneApiResultText(text, kCodes[k], 1, "") || !Hex(text))
            return "READ_PLIP_CODES-ERROR_" + std::to_string(4 + k);
        codes[k] = text;
    }
    int16_t enabled = 0;
    if (!coapiMorvaneApiResultInt(&enabled, "ENABLED", 1)) return "READ_PLIP_CODES-ERROR_7";
    // This comes after the flag was fetched, so a missing flag fails with 7 even for this base
    // code. Any other nonzero flag is stored as 1.
    if (codes[2] == "FFFFFF") enabled = 0;
    *record = codes[0] + ";" + codes[1] + ";" + codes[2] + ";" + (enabled ? "1" : "0");
    return "";
}

// The lines of the code file (without line ends): true when it opens.
bool LeseDatei(std::vector<std::string>* zeilen) {
    std::string pfad, inhalt, why;
    if (convTmpDatei(kPlipVorlage, &pfad) != 0 || platform::KeystoreReadSealedFile(pfad, &inhalt, &why) != 0)
        return false;
    zeilen->clear();
    size_t start = 0;
    // Empty lines inside the text are kept, so an index still means its position. A final line end
    // adds no line: "a\nb\n" gives two. A last line without one runs to the end of the text.
    while (start < inhalt.size()) {
        size_t nl = inhalt.find('\n', start);
        if (nl == std::string::npos) nl = inhalt.size();
        zeilen->push_back(inhalt.substr(start, nl - start));
        start = nl + 1;
    }
    return true;
}

// Returns "" or the failure text, whose beginning readPlipCode uses to decide about an older file.
// The file is written only after all four records were read, so a failure midway never stores a
// partial set.
std::string LesePlip(const std::string& sgbd, std::string* inhalt) {
    std::string fehler = Ident(sgbd);
    if (!fehler.empty()) return fehler;
    std::string pfad, vin;
    if (convTmpDatei(kPlipVorlage, &pfad) != 0) return "WRITE_FILE-ERROR_1";
    TmpFgNr(&vin);
    if (vin.empty()) return "FGNR_READ-ERROR";
    *inhalt = vin + "\n";
    for (int i = 1; i <= kPositionen; ++i) {
        std::string record;
        fehler = LeseRecord(sgbd, i, &record);
        if (!fehler.empty()) return fehler;
        *inhalt += record + "\n";
    }
    std::string why;
    return platform::KeystoreWriteSealedFile(pfad, *inhalt, &why) == 0 ? "" : "WRITE_FILE-ERROR_1";
}

// The unit is put into diagnostics before the file is opened, so an unreadable file is noticed
// only after that job has run. Returns "" or the failure text.
std::string SchreibePlip(const std::string& sgbd) {
    std::string fehler = Ident(sgbd);
    if (!fehler.empty()) return fehler;
    const int rc = Job(sgbd, "START_DIAGNOSTICS", "", "JOB_STATUS");
    if (rc != 0) return JobFehler("START_DIAGNOSTICS-Error_", rc, 1);
    std::vector<std::string> zeilen;
    if (!LeseDatei(&zeilen)) return "READ_FILE-Error";
    if (zeilen.empty()) return "WRITE_PLIP_CODES-ERROR_1";
    for (int i = 1; i <= kPositionen; ++i) {
        // Line i belongs to position i because the VIN occupies index 0. A missing or empty line
        // stops here, with the positions before it already written.
        if (size_t(i) >= zeilen.size() || zeilen[size_t(i)].empty()) return "WRITE_PLIP_CODES-ERROR_2";
        const std::string para = std::to_string(i) + ";" + zeilen[size_t(i)];
        const int job = Job(sgbd, "WRITE_PLIP_CODES", para.c_str(), "");
        if (job != 0) return JobFehler("WRITE_PLIP_CODES-ERROR_", job, 2);
    }
    return "";
}

}  // namespace

RetEvent readPlipCode() {
    const char* label = "readPlipCode: ";
    std::string sgbd, inhalt;
    if (!Bc1Sgbd(&sgbd)) return Fehler(label, "Sgbd for BC1 - ERROR");
    const std::string fehler = LesePlip(sgbd, &inhalt);
    std::fill(inhalt.begin(), inhalt.end(), '\0');
    if (fehler.empty()) return Erfolg(label);
    // A failed read leaves no code file of the vehicle, not even an older one.
    std::string pfad;
    // A failure text beginning with "Ident-" leaves an older file in place, as does a missing
    // description above, because no code was requested from the unit in either case.
    if (fehler.rfind("Ident-", 0) != 0 && convTmpDatei(kPlipVorlage, &pfad) == 0) platform::PathRemove(pfad);
    return Fehler(label, fehler.c_str());
}

RetEvent writePlipCode() {
    const char* label = "writePlipCode: ";
    std::string sgbd;
    if (!Bc1Sgbd(&sgbd)) return Fehler(label, "Sgbd for BC1 - ERROR");
    const std::string fehler = SchreibePlip(sgbd);
    return fehler.empty() ? Erfolg(label) : Fehler(label, fehler.c_str());
}

RetEvent bc1Reset() {
    const char* label = "bc1Reset: ";
    std::string sgbd;
    if (!Bc1Sgbd(&sgbd)) return Fehler(label, "Sgbd for BC1 - ERROR");
    const int rc = Job(sgbd, "SG_RESET", "", "JOB_STATUS");
    if (rc != 0) return Fehler(label, JobFehler("BC1_RESET-ERROR_", rc, 0).c_str());
    // Only an accepted reset is waited for; a failed job returns before this.
    platform::SleepMillis(kResetMillis);
    return Erfolg(label);
}

// Compares the VIN line, which writePlipCode passes over without looking at it, so this check has
// to run before the write. The numbered texts tell a file that does not open, one without lines,
// an empty first line and a missing current VIN apart.
RetEvent chkFgnrPlip() {
    const char* label = "chkFgnrPlip: ";
    std::vector<std::string> zeilen;
    if (!LeseDatei(&zeilen)) return Fehler(label, "FILE_READ-ERROR_1");
    if (zeilen.empty()) return Fehler(label, "FILE_READ-ERROR_2");
    if (zeilen[0].empty()) return Fehler(label, "FILE_READ-ERROR_3");
    std::string vin;
    TmpFgNr(&vin);
    // With both empty cases caught beforehand, two empty VINs can never pass as equal.
    if (vin.empty()) return Fehler(label, "FGNR_READ-ERROR_4");
    if (vin != zeilen[0]) return Fehler(label, "FGNR-ERROR");
    return Erfolg(label);
}
