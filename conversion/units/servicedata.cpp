// Service data of the instrument cluster and the on-board computer through
// their diagnostic jobs.
#include "conversion/units/servicedata.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "coding/base/coapieba.h"
#include "conversion/convevent.h"
#include "conversion/ecu/sgbdname.h"
#include "runtime/api.h"

namespace {

// Vehicle jobs here follow one order: start the job, wait for its end, check its "JOB_STATUS", and
// only then read further results. The helpers in this namespace turn each failing step into a
// negative number chosen by the caller. The public functions either return that number or write it
// to the trace and return an event. Results reach the caller's pointers only after every step has
// succeeded.
constexpr int kJobSekunden = 60;
constexpr int kPauseMillis = 1;
const char kKmbCodierSgbdStandard[] = "KMB_CS";

// Holds the description name for the coding-block jobs. The function-local static is built on
// first use, and a name set once stays until it is set again.
std::string& KmbCodierSgbd() {
    static std::string name = kKmbCodierSgbdStandard;
    return name;
}

// How a job's "JOB_STATUS" reads.
enum class Status { kOkay, kFehlt, kNichtOkay };

// Runs a job with a text argument and waits for its end; the status it left.
Status Job(const char* sgbd, const char* job, const char* para) {
    coapiMorvaneApiJob(sgbd, job, para, "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    char text[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "")) return Status::kFehlt;
    return std::strcmp(text, "OKAY") == 0 ? Status::kOkay : Status::kNichtOkay;
}

// Differs from Job in passing bytes with an explicit length, so the zero bytes inside a coding
// request are not taken for the end of a text.
Status JobDaten(const char* sgbd, const char* job, const unsigned char* data, int len) {
    coapiMorvaneApiJobData(sgbd, job, data, len, "");
    coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis);
    char text[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(text, "JOB_STATUS", 1, "")) return Status::kFehlt;
    return std::strcmp(text, "OKAY") == 0 ? Status::kOkay : Status::kNichtOkay;
}

// The code of a status: 0 for OKAY, else the code for a missing or another status.
int StatusCode(Status s, int fehlt, int nicht_okay) {
    return s == Status::kOkay ? 0 : s == Status::kFehlt ? fehlt : nicht_okay;
}

std::string Dezimal(long value) {
    // 24 characters hold even the smallest 64-bit long: 20 characters with its sign, plus the
    // terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%ld", value);
    return text;
}

// Runs the distance job and writes the km and mi texts.
int Gesamtweg(const char* sgbd, const char* job, const char* result, std::string* km, std::string* mi) {
    const int rc = StatusCode(Job(sgbd, job, ""), -2, -3);
    if (rc != 0) return rc;
    int32_t wert = 0;
    if (!coapiMorvaneApiResultLong(&wert, result, 1)) return -4;
    char text[32];
    // The job's value counts hundreds of km, so 1234 gives "KMW123400". %06ld pads to at least six
    // digits but does not cut longer numbers.
    std::snprintf(text, sizeof text, "%s%06ld", "KMW", long(wert) * 100);
    *km = text;
    // 100 km are taken as 62 miles, which keeps the arithmetic in whole numbers: 1234 gives 76508
    // and the text "MIW076508".
    std::snprintf(text, sizeof text, "%s%06ld", "MIW", long(wert) * 62);
    *mi = text;
    return 0;
}

// The cluster's description, or "" when the vehicle has none.
std::string KmbSgbd() {
    std::string sgbd;
    getKmbSgbd(&sgbd);
    return sgbd;
}

// Reads month and year of the time-inspection date; the codes of a missing
// status, another status, a missing month and a missing year.
int LeseZiDatum(const std::string& sgbd, const int (&codes)[4], int* monat, int* jahr) {
    const int rc = StatusCode(Job(sgbd.c_str(), "zeitinspektionsdatum_lesen", ""), codes[0], codes[1]);
    if (rc != 0) return rc;
    // Both values are read into locals first, so a missing year does not leave the caller with a
    // new month beside an old year.
    int16_t m = 0, j = 0;
    if (!coapiMorvaneApiResultInt(&m, "ZEITINSPEKTION_MONAT", 1)) return codes[2];
    if (!coapiMorvaneApiResultInt(&j, "ZEITINSPEKTION_JAHR", 1)) return codes[3];
    *monat = m;
    *jahr = j;
    return 0;
}

// The failure of a km-offset or service-interval step: 2055 when the runtime
// knows the description or the job not, else 2001.
RetEvent SgbdFehler(const char* label, int code) {
    convTrace(label, Dezimal(code).c_str(), "\n", 0);
    // The event depends on the runtime's error number alone. The code passed in only reaches the
    // trace.
    const int fehler = coapiMorvaneApiErrorCode();
    if (fehler == 92 || fehler == 95 || fehler == 98) {
        convTrace("SGBD or JOB", "not found", "\n", 0);
        return kEvFailed;
    }
    return kEvNoAnswer;
}

// The low byte of the offset read back; the codes of a missing status,
// another status and a missing value.
int LeseKmOffset(const std::string& sgbd, const int (&codes)[3], uint8_t* offset) {
    const int rc = StatusCode(Job(sgbd.c_str(), "gwsz_offset_lesen", ""), codes[0], codes[1]);
    if (rc != 0) return rc;
    int32_t wert = 0;
    if (!coapiMorvaneApiResultLong(&wert, "GWSZ_OFFSET_WERT", 1)) return codes[2];
    *offset = uint8_t(wert & 0xFF);
    return 0;
}

// The coding-block request of the cluster with the value hi lo.
constexpr size_t kCsLaenge = 24;
// Only bytes 21 and 22 vary; the rest of the request is the fixed template. Called with 0 and 0,
// it yields the template unchanged, which is what the read job sends.
void CsAnfrage(unsigned hi, unsigned lo, unsigned char (&req)[kCsLaenge]) {
    static const unsigned char kKopf[kCsLaenge] = {0x01, 0x02, 0, 0, 0, 0,    0, 0, 0, 0, 0, 0,
                                                   0xFF, 0,    0, 1, 0, 0x15, 0, 0, 0, 0, 0, 0x03};
    std::memcpy(req, kKopf, kCsLaenge);
    req[21] = static_cast<unsigned char>(hi);
    req[22] = static_cast<unsigned char>(lo);
}

// Exactly four hexadecimal digits as a value, or -1.
long VierHex(const char* text) {
    // The length is tested before the digits, so the loop below stays inside the text; null is
    // refused as well.
    if (text == nullptr || std::strlen(text) != 4) return -1;
    // strtol alone would also accept a sign, leading blanks or a "0x" prefix, so "-123" and "0x1F"
    // have to be refused here. The cast keeps negative char values out of isxdigit, where they are
    // undefined.
    for (int i = 0; i < 4; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return -1;
    return std::strtol(text, nullptr, 16);
}

}  // namespace

void siaSetKmbCodierSgbd(const char* name) {
    // Null or an empty name restores the built-in description.
    KmbCodierSgbd() = name && *name ? name : kKmbCodierSgbdStandard;
}

const std::string& siaKmbCodierSgbd() {
    return KmbCodierSgbd();
}

// Returns 0, or -2 for a missing status, -3 for another status and -4 for a missing distance.
// Nothing is traced here.
int siaLesen(const char* sgbd, std::string* km, std::string* mi) {
    return Gesamtweg(sgbd, "sia_lesen", "GESAMTWEGSTRECKE_WERT", km, mi);
}

int readSiaData(const char* sgbd, std::string* km, std::string* mi) {
    return Gesamtweg(sgbd, "read_sia_data", "TOTAL_DISTANCE_WERT", km, mi);
}

RetEvent readZiDatum(int /*sg_nr*/, std::string* datum) {
    const std::string sgbd = KmbSgbd();
    int monat = 0, jahr = 0;
    const int rc = sgbd.empty() ? -1 : LeseZiDatum(sgbd, {-3, -4, -5, -6}, &monat, &jahr);
    if (rc != 0) {
        convTrace("ecu_rdda-Retwert", Dezimal(rc).c_str(), "\n", 0);
        return kEvDateFailed;
    }
    char text[16];
    // Month 7 and year 4 become "0704", without the separator that writeZiDatum expects in its
    // argument.
    std::snprintf(text, sizeof text, "%02d%02d", monat, jahr);
    *datum = text;
    convTrace("read ZI-Datum: ", text, "\n", 0);
    return kEvDateDone;
}

RetEvent writeZiDatum(int /*sg_nr*/, const char* datum) {
    std::string arg = datum ? datum : "";
    std::string zurueck;
    // The length is checked before the cluster is looked up, because arg[2] is overwritten below
    // and needs a text of five characters.
    int rc = arg.size() != 5 ? -2 : 0;
    const std::string sgbd = rc == 0 ? KmbSgbd() : "";
    if (rc == 0 && sgbd.empty()) rc = -1;
    if (rc == 0) {
        // Whatever separator the caller used is replaced by the one the job takes: "07.04" is sent
        // as "07;04".
        arg[2] = ';';
        rc = StatusCode(Job(sgbd.c_str(), "zeitinspektionsdatum_schreiben", arg.c_str()), -3, -4);
    }
    int monat = 0, jahr = 0;
    if (rc == 0) rc = LeseZiDatum(sgbd, {-5, -6, -7, -8}, &monat, &jahr);
    if (rc == 0) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d;%02d", monat, jahr);
        zurueck = text;
        // The date read back is formatted like the argument, so the write counts as done only if
        // both texts match exactly. "7;004" fails against "07;04", for example.
        if (zurueck != arg) rc = -10;
    }
    if (rc != 0) {
        convTrace("geschrieben:    ", arg.c_str(), "\n", 0);
        convTrace("zurueckgelesen: ", zurueck.c_str(), "\n", 0);
        convTrace("ecu_wrda-Retwert", Dezimal(rc).c_str(), "\n", 0);
        return kEvDateFailed;
    }
    // This changes only the trace text, after the comparison with the semicolon form is over.
    arg[2] = ' ';
    convTrace("write ZI-Datum: ", arg.c_str(), "\n", 0);
    return kEvDateDone;
}

RetEvent sgbdReadKmOffset(uint8_t* offset) {
    const std::string sgbd = KmbSgbd();
    const int rc = sgbd.empty() ? -1 : LeseKmOffset(sgbd, {-3, -4, -5}, offset);
    if (rc != 0) return SgbdFehler("sgbdReadKmOffset", rc);
    convTrace("\nread Km-Offset: ", Dezimal(*offset).c_str(), " km\n", 0);
    return kEvDone;
}

RetEvent sgbdWriteKmOffset(uint8_t offset) {
    const std::string sgbd = KmbSgbd();
    int rc = sgbd.empty() ? -1 : 0;
    if (rc == 0) rc = StatusCode(Job(sgbd.c_str(), "gwsz_offset_schreiben", Dezimal(offset).c_str()), -3, -4);
    uint8_t zurueck = 0;
    if (rc == 0) rc = LeseKmOffset(sgbd, {-5, -6, -7}, &zurueck);
    // A job status of OKAY is not enough: the offset is read back and must equal the one written,
    // otherwise the step fails with -8.
    if (rc == 0 && zurueck != offset) rc = -8;
    if (rc != 0) return SgbdFehler("sgbdWriteKmOffset", rc);
    convTrace("\nWrite Km-Offset: ", Dezimal(offset).c_str(), " km\n", 0);
    return kEvDone;
}

RetEvent sgbdReadSiaArt(std::string* art) {
    unsigned char req[kCsLaenge];
    CsAnfrage(0, 0, req);
    int rc = StatusCode(JobDaten(siaKmbCodierSgbd().c_str(), "c_s_lesen", req, int(kCsLaenge)), -2, -3);
    unsigned char block[API_BINARY_MAX];
    unsigned short len = 0;
    // A block that does not reach byte 22 holds no type.
    if (rc == 0 && (!coapiMorvaneApiResultBinary(block, &len, "CODIER_DATEN", 1) || len < 23)) rc = -4;
    if (rc != 0) return SgbdFehler("sgbdReadSiaArt", rc);
    // The two bytes come from the same positions that CsAnfrage fills. Bytes 0x1A and 0x0B give
    // "1A0B", the four-digit form sgbdWriteSiaArt accepts.
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X", block[21], block[22]);
    *art = text;
    convTrace("Read SIA-Wert: ", text, "\n", 0);
    return kEvOk;
}

RetEvent sgbdWriteSiaArt(const char* art) {
    const long wert = VierHex(art);
    if (wert < 0) {
        // No job has run at this point, so the runtime's error number is not consulted and the
        // event is fixed.
        convTrace("sgbdWriteSiaArt", "-4", "\n", 0);
        return kEvFailed;
    }
    unsigned char req[kCsLaenge];
    // Four hexadecimal digits never exceed 0xFFFF, so the shift leaves a single byte: "1A2B" is
    // split into 0x1A and 0x2B. Unlike the date and the km offset, this value is not read back
    // afterwards.
    CsAnfrage(unsigned(wert >> 8), unsigned(wert & 0xFF), req);
    const int rc =
        StatusCode(JobDaten(siaKmbCodierSgbd().c_str(), "c_s_auftrag", req, int(kCsLaenge)), -2, -3);
    if (rc != 0) return SgbdFehler("sgbdWriteSiaArt", rc);
    convTrace("Write SIA-Wert: ", art, "\n", 0);
    return kEvOk;
}

int leseInterfaceTyp(int* flag) {
    coapiMorvaneApiJobData("tmode", "LESE_INTERFACE_TYP", nullptr, 0, "TYP");
    // This job is judged by the result of the wait, not by a "JOB_STATUS". Error numbers from 150
    // to 170 are handed to the caller unchanged; others become kEvDone.
    if (coapiMorvaneApiWaitJob(kJobSekunden, kPauseMillis) == API_ERROR) {
        const int fehler = coapiMorvaneApiErrorCode();
        return fehler >= 150 && fehler <= 170 ? fehler : kEvDone;
    }
    char typ[API_TEXT_MAX] = "";
    if (!coapiMorvaneApiResultText(typ, "TYP", 1, "")) return kEvDone;
    struct Art {
        const char* name;
        int flag;
    };
    static const Art kArten[] = {{"Tamsel", 0}, {"Pelvex", 1}, {"Quarr", 1}};
    // Names must match exactly, including case. A match sets *flag and returns 0; an unknown type
    // returns kEvDone and leaves *flag as it was.
    for (const Art& a : kArten)
        if (std::strcmp(typ, a.name) == 0) return *flag = a.flag, 0;
    return kEvDone;
}
