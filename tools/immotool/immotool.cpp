// immotool's front end and job engine (see immotool.h).
#include "tools/immotool/immotool.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/codsgkomm.h"
#include "coding/base/direkt.h"
#include "coding/base/libvers.h"
#include "tools/immotool/ewserr.h"
#include "tools/immotool/ewsjob.h"
#include "tools/immotool/ewssg.h"
#include "tools/immotool/ewstrc.h"

const char kEwsResultFile[] = "ewsabg.erg";

namespace {

const LibVersRecord kImmotoolVersion = {{"@(#)", "IMMOTOOL", " Version", "43.0.0", "WIN32", "", ""}};

// The longest parameter file name the engine takes.
constexpr size_t kMaxParamName = 13;

// Where the further arguments go.
enum Extra { X_NONE, X_VIN, X_ZCS, X_PATCH };

struct Command {
    const char* name;
    int code;
    Extra extra;
};

const Command kCommands[] = {
    {.name = "AUSLESEN_FGNR_ZCS", .code = EWS_JOB_READ_VIN_ZCS, .extra = X_NONE},
    {.name = "AUSLESEN_EWS_KUNDENDIENSTDATEN", .code = EWS_JOB_SAVE_CUSTOMER, .extra = X_NONE},
    {.name = "EINTRAGEN_EWS_KUNDENDIENSTDATEN", .code = EWS_JOB_RESTORE_CUSTOMER, .extra = X_NONE},
    {.name = "EINTRAGEN_ISN", .code = EWS_JOB_ENTER_ISN, .extra = X_NONE},
    {.name = "PATCH_FGNR_ZCS", .code = EWS_JOB_PATCH_FILE, .extra = X_PATCH},
    {.name = "UEBERPRUEFE_FGNR", .code = EWS_JOB_CHECK_FILE_VIN, .extra = X_VIN},
    {.name = "PRUEFE_JUNGFRAEULICHK", .code = EWS_JOB_VIRGIN_TEST, .extra = X_NONE},
    {.name = "ID_LESEN", .code = EWS_JOB_IDENT, .extra = X_NONE},
    {.name = "EINTRAGEN_ZCS", .code = EWS_JOB_ENTER_ZCS, .extra = X_ZCS},
    {.name = "AUSLESEN_CODIERDATEN", .code = EWS_JOB_READ_CODING, .extra = X_NONE},
    {.name = "UEBERPRUEFE_SG_FGNR", .code = EWS_JOB_CHECK_ECU_VIN, .extra = X_VIN},
    {.name = "WECHSELCODE_DME_SYNC", .code = EWS_JOB_CODE_SYNC, .extra = X_NONE},
};

const Command* FindCommand(const char* name) {
    for (const Command& c : kCommands) {
        if (std::strcmp(name, c.name) == 0) return &c;
    }
    return nullptr;
}

// The decimal value of the leading number (atoi's reading, without overflow).
int Number(const char* arg) {
    return int(std::clamp<long>(std::strtol(arg, nullptr, 10), INT_MIN, INT_MAX));
}

// Stores the job's further arguments; false when one is missing.
bool StoreExtra(Extra extra, int argc, const char* const* argv) {
    auto zcs_from = [&](int first) {
        if (argc < first + 3) return false;
        EwsData.gm = argv[first];
        EwsData.sa = argv[first + 1];
        EwsData.vn = argv[first + 2];
        return true;
    };
    switch (extra) {
        case X_VIN:
            if (argc < 6) return false;
            EwsData.vin = argv[5];
            return true;
        case X_ZCS:
            return zcs_from(5);
        case X_PATCH:
            if (EwsData.b == 1) {
                if (argc < 6) return false;
                EwsData.vin = argv[5];
            }
            return EwsData.c != 1 || zcs_from(6);
        default:
            return true;
    }
}

std::string Hex(const uint8_t* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

// The result file's content for the job.
std::string ResultText(int code) {
    switch (code) {
        case EWS_JOB_READ_VIN_ZCS:
            return EwsData.read_vin + " " + EwsData.read_gm + " " + EwsData.read_sa + " " + EwsData.read_vn;
        case EWS_JOB_SAVE_CUSTOMER:
        case EWS_JOB_RESTORE_CUSTOMER:
        case EWS_JOB_CHECK_ECU_VIN:
            return Hex(&EwsData.result[10], 1);
        case EWS_JOB_VIRGIN_TEST:
            return std::to_string(EwsData.virgin);
        case EWS_JOB_IDENT:
            return Hex(EwsData.result, 12);
        case EWS_JOB_READ_CODING:
            return Hex(EwsData.result, 5);
        default:
            return "";
    }
}

// The result file is written whole under this name and renamed over
// "ewsabg.erg" once complete, so a run cut off while writing leaves no cut
// result under that name.
const char kPartialResultFile[] = "ewsabg.tmp";

// Creates the result file with the text; false when it cannot be written whole
// and put in place (a part written is removed). A run at once waits for the
// write directory, so neither removes the other's partial file.
bool WriteResult(const std::string& text) {
    const DasWriteLock lock;
    if (!lock.held()) return false;
    rdi_dele(kEwsResultFile);
    rdi_dele(kPartialResultFile);  // left by a run that was cut off
    CodDateiFcb* f = rdi_crea(kPartialResultFile, 0);
    if (!f) return false;
    const uint16_t n = uint16_t(text.size());  // at most 47 bytes
    bool ok = rdi_writ(f, n, reinterpret_cast<const uint8_t*>(text.data())) == n;
    ok = rdi_clos(f) == 0 && ok;
    ok = ok && rdi_rena(kPartialResultFile, kEwsResultFile) == 0;
    if (!ok) rdi_dele(kPartialResultFile);
    return ok;
}

void TraceArguments() {
    ewsTrcLine("ActSGTyp : ", EwsData.param_file);
    ewsTrcLine("FgNr : ", EwsData.vin);
    ewsTrcLine("CS1 : ", EwsData.gm);
    ewsTrcLine("CS2 : ", EwsData.sa);
    ewsTrcLine("CS3 : ", EwsData.vn);
}

int Failed(int rc) {
    std::printf("EWSABG-Fehler: %d\n%s\n", rc, ewsErrRecord().text.c_str());
    return rc;
}

}  // namespace

int ewsJobByName(const char* name) {
    const Command* c = FindCommand(name);
    return c ? c->code : 0;
}

int ewsJobEngine(int code) {
    ewsJobReset();
    ewsErrReset();
    ewsTrcInit();
    ewsTrcNew("TRACE.INI");
    TraceArguments();
    bool interface_open = false;
    if (EwsData.param_file.size() > kMaxParamName) {
        recordError(1, 20, 1, EWS_NAME_TOO_LONG);
    } else if (readSgParamDatei(EwsData.param_file.c_str()) == 0) {
        // A missing or malformed parameter file ends the job here: no telegram
        // goes out with parameters that were not read.
        openInterface();
        interface_open = true;
        ewsTrcClose();
        ewsRunJob(code);
    }
    ewsTrcClose();
    if (interface_open) hoi_init();
    return ewsErrCode();
}

int immotool_main(int argc, const char* const* argv) {
    EwsData = EwsJobData{};
    std::printf("%s\n", GetLibVersBanner(kImmotoolVersion).c_str());
    if (argc < 5) {
        std::printf("Zu wenig Parameter !\n");
        return EWS_TOO_FEW_ARGS;
    }
    EwsData.b = Number(argv[3]);
    EwsData.c = Number(argv[4]);
    const Command* command = FindCommand(argv[1]);
    if (!command) {
        std::printf("Unbekanntes Kommando %s !\n", argv[1]);
        return EWS_UNKNOWN_JOB;
    }
    EwsData.param_file = argv[2];
    if (!StoreExtra(command->extra, argc, argv)) {
        std::printf("Zu wenig Parameter !\n");
        return EWS_TOO_FEW_ARGS;
    }
    CEMSetLogTimePrefix(0);
    codLibInit();
    rdi_dele(kEwsResultFile);
    int rc = ewsJobEngine(command->code);
    if (rc != 0) return Failed(rc);
    if (!WriteResult(ResultText(command->code))) return Failed(recordError(1, 20, 5, EWS_FILE));
    return 0;
}
