// immotool jobs with the runtime handed over, their result readers, and
// progbld's CS_AENDERN.
#include "conversion/units/ewsstart.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "conversion/convevent.h"
#include "conversion/core/convhost.h"
#include "conversion/vmjobs/childprog.h"
#include "conversion/vmjobs/generator.h"

namespace {

const char kImmotool[] = "immotool";
const char kEwsParam[] = "ews.sg";
const char kEwsErg[] = "EWSABG.ERG";

// What a job passes after b and c.
enum Zusatz { Z_NICHTS, Z_VIN, Z_ZCS, Z_VIN_ZCS };

struct JobName {
    int job;
    const char* name;
    Zusatz zusatz;
};
constexpr JobName kJobs[] = {
    {.job = EWS_AUSLESEN_FGNR_ZCS, .name = "AUSLESEN_FGNR_ZCS", .zusatz = Z_NICHTS},
    {.job = EWS_AUSLESEN_KD, .name = "AUSLESEN_EWS_KUNDENDIENSTDATEN", .zusatz = Z_NICHTS},
    {.job = EWS_EINTRAGEN_KD, .name = "EINTRAGEN_EWS_KUNDENDIENSTDATEN", .zusatz = Z_NICHTS},
    {.job = EWS_PATCH_FGNR_ZCS, .name = "PATCH_FGNR_ZCS", .zusatz = Z_VIN_ZCS},
    {.job = EWS_UEBERPRUEFE_FGNR, .name = "UEBERPRUEFE_FGNR", .zusatz = Z_VIN},
    {.job = EWS_EINTRAGEN_ZCS, .name = "EINTRAGEN_ZCS", .zusatz = Z_ZCS},
    {.job = EWS_UEBERPRUEFE_SG_FGNR, .name = "UEBERPRUEFE_SG_FGNR", .zusatz = Z_VIN},
    {.job = EWS_WECHSELCODE_DME_SYNC, .name = "WECHSELCODE_DME_SYNC", .zusatz = Z_NICHTS},
};

// The event of an exit code.
struct Abbildung {
    int code;
    RetEvent event;
};
constexpr Abbildung kEreignisse[] = {
    {0, kEvEwsEntered},      {-10, kEvEcuSilent}, {-3, kEvEcuSilent},
    {-7, kEvVinUnconfirmed}, {-5, kEvEcuError},   {-4, kEvNoAnswer},
};

// The job arguments the wrappers fill.
struct EwsArgs {
    std::string vin, gm, sa, vn;
};
EwsArgs& Args() {
    static EwsArgs args;
    return args;
}
uint8_t& StatusByte() {
    static uint8_t status = 0;
    return status;
}

const JobName* FindeJob(int j) {
    for (const JobName& job : kJobs)
        if (job.job == j) return &job;
    return nullptr;
}

std::string S(const char* text) {
    return text ? text : "";
}

// Runs the job; when it succeeded, reads the result file's fields: 0 and the
// fields, the job's event, or -1 (with the message when the file is missing).
int JobMitErgebnis(int16_t j, int16_t b, int16_t c, const std::vector<ErgFeld>& felder,
                   std::vector<std::string>* werte) {
    const RetEvent event = ewsJobAusfuehren(j, b, c);
    if (event != kEvEwsEntered) return event;
    const int rc = childLeseErgWorte(kEwsErg, felder, werte);
    if (rc == -1) std::printf("Fehler: EWSABG.ERG nicht gefunden!\n");
    return rc == 0 ? 0 : -1;
}

// Runs job 3 or 12 and keeps the low byte of its hexadecimal result.
void JobMitStatus(int16_t j) {
    StatusByte() = 0;
    std::vector<std::string> werte;
    if (JobMitErgebnis(j, 0, 0, {{1, 8}}, &werte) != 0) return;
    char* ende = nullptr;
    const unsigned long wert = std::strtoul(werte[0].c_str(), &ende, 16);
    // Every character must be a hexadecimal digit ("%X" would stop early).
    if (*ende != '\0' || werte[0].find_first_of("+- ") != std::string::npos) return;
    StatusByte() = uint8_t(wert & 0xFF);
}

}  // namespace

int ewsJobStarten(int16_t j, int16_t b, int16_t c) {
    const JobName* job = FindeJob(j);
    if (!job) {
        std::printf("immotool: Falsches Kommando!\n");
        return -1;
    }
    const EwsArgs& a = Args();
    std::vector<std::string> args = {job->name, kEwsParam, std::to_string(b), std::to_string(c)};
    if (job->zusatz == Z_VIN || job->zusatz == Z_VIN_ZCS) args.push_back(a.vin);
    if (job->zusatz == Z_ZCS || job->zusatz == Z_VIN_ZCS) args.insert(args.end(), {a.gm, a.sa, a.vn});
    // Empty arguments at the end vanished from the joined command line; inner
    // ones are kept so that the later arguments stay where immotool reads them.
    while (args.size() > 4 && args.back().empty())
        args.pop_back();
    // run_gprog refuses a line over 259 characters before anything starts.
    return run_gprog(kImmotool, 0, 0, args);
}

RetEvent ewsJobAusfuehren(int16_t j, int16_t b, int16_t c) {
    convHost().trelApiEnd();
    const int code = ewsJobStarten(j, b, c);
    convHost().trelApiReInit();
    if (j == EWS_WECHSELCODE_DME_SYNC) return RetEvent(code);
    for (const Abbildung& m : kEreignisse)
        if (m.code == code) return m.event;
    return kEvFailed;
}

void ewsArgsLoeschen() {
    Args() = EwsArgs{};
}

RetEvent ewsZcsEintragenJob(const char* gm, const char* sa, const char* vn) {
    ewsArgsLoeschen();
    Args().gm = S(gm);
    Args().sa = S(sa);
    Args().vn = S(vn);
    return ewsJobAusfuehren(EWS_EINTRAGEN_ZCS, 0, 0);
}

RetEvent ewsKdAuslesen() {
    ewsArgsLoeschen();
    return ewsJobAusfuehren(EWS_AUSLESEN_KD, 0, 0);
}

void ewsKdEintragen() {
    ewsArgsLoeschen();
    JobMitStatus(EWS_EINTRAGEN_KD);
}

RetEvent ewsFgnrZcsPatchen(int16_t b, int16_t c, const char* vin, const char* gm, const char* sa,
                           const char* vn) {
    ewsArgsLoeschen();
    Args().vin = S(vin);
    if (c) {
        Args().gm = S(gm);
        Args().sa = S(sa);
        Args().vn = S(vn);
    }
    return ewsJobAusfuehren(EWS_PATCH_FGNR_ZCS, b, c);
}

int ewsFgnrZcsAuslesen(std::string* vin, std::string* gm, std::string* sa, std::string* vn) {
    ewsArgsLoeschen();
    std::vector<std::string> w;
    const int rc = JobMitErgebnis(EWS_AUSLESEN_FGNR_ZCS, 0, 0, {{1, 17}, {1, 9}, {1, 17}, {1, 11}}, &w);
    if (rc != 0) return rc;
    EwsArgs& a = Args();
    a.vin = w[0], a.gm = w[1], a.sa = w[2], a.vn = w[3];
    if (vin) *vin = a.vin;
    if (gm) *gm = a.gm;
    if (sa) *sa = a.sa;
    if (vn) *vn = a.vn;
    return 0;
}

RetEvent ewsFgnrPruefen(const char* vin) {
    ewsArgsLoeschen();
    Args().vin = S(vin);
    return ewsJobAusfuehren(EWS_UEBERPRUEFE_FGNR, 0, 0);
}

void ewsSgFgnrPruefen(const char* vin) {
    ewsArgsLoeschen();
    Args().vin = S(vin);
    JobMitStatus(EWS_UEBERPRUEFE_SG_FGNR);
}

int ewsWechselcodeSync() {
    ewsArgsLoeschen();
    return int16_t(ewsJobAusfuehren(EWS_WECHSELCODE_DME_SYNC, 0, 0));
}

uint8_t ewsStatusByte() {
    return StatusByte();
}

int gprog_cs_aendern(std::string* gm, std::string* sa, std::string* vn, const char* option, int16_t series) {
    std::string am;
    gprogCmd(20, 0, 0, nullptr, &am);
    const int rc = run_gprog(kGprogProgramm, GPROG_CS_AENDERN, series, {*gm, *sa, *vn, am, S(option)});
    if (rc != 0) return rc;
    std::vector<std::string> w;
    const int gelesen =
        childLeseErgZeile(kGprogErg, "CS_AENDERN", {{9, 9}, {17, 17}, {11, 11}, {11, 11}}, &w);
    if (gelesen == -1) std::printf("Fehler: PROGBLD.ERG nicht gefunden!\n");
    // A line that does not read whole is a failure, never the old key taken for the changed one.
    if (gelesen != 0) return -1;
    *gm = w[0], *sa = w[1], *vn = w[2];
    return 0;
}
