// Data-set programming's ECU jobs around a replacement: the immobiliser's
// matching and hand-switch jobs (coding script "A_EWSSYN") and the clearing of
// adaptation values, the interface and protocol an ECU is programmed over
// (interface-selection table), the switch of an ECU's diagnosis protocol, and
// the stop of the interface's tester-present messages, which talks to the
// diagnostic runtime directly; and the calibration values that survive an ECU's
// exchange in a per-member file.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coapieba.h"
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/base/kfdirs.h"
#include "coding/base/recread.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi2.h"
#include "coding/dataset/coapikf.h"
#include "coding/script/lfcdhdia.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/api.h"

namespace {

const char kModule[] = "COAPIKF";
const char kIfselTable[] = "prgifsel.dat";
const char kIfselRule[] = "prgifsel.sho";
const size_t kSgbezCompared = 49;

// The interface description whose jobs reach the interface itself.
const char kInterfaceEcu[] = "tmode";
// Tells the interface to stop its tester-present messages.
const unsigned char kPassThrough[] = {0x04, 0x00, 0xFF, 0xFF, 0x11};
// Upper bound and pause of the waits for the interface's jobs.
const int kInterfaceJobTimeoutSeconds = 30;
const int kInterfacePollPauseMillis = 10;

const char* Text(const char* s) {
    return s ? s : "";
}

// Reads the text field into out, cut to at most size - 1 characters. True on
// success; *code the read's code.
bool ReadText(const char* field, size_t size, std::string* out, int* code) {
    std::vector<char> buffer(65535, '\0');
    *code = recReadStr(field, buffer.data(), uint16_t(buffer.size()));
    if (*code != 0) return false;
    *out = std::string(buffer.data()).substr(0, size ? size - 1 : 0);
    return true;
}

// The path of the converted interface-selection table for the data mode. 0 or
// the reported code.
int IfselPath(std::string* path) {
    static const char kFunction[] = "coapiKfGetInterface";
    const int mode = kfdirsGetDataMode();
    if (mode == 1) {
        std::string source;
        getSourceFile(kIfselTable, &source);
        // A table that cannot be looked up is unreadable, not missing.
        platform::PathDirEntry found;
        if (platform::PathLookup(source, &found) != 0)
            return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 1, source.c_str());
        if (found.kind != platform::kEntryFile) return kCoapiErrOpen;
        if (checkAndKonvertFile(kIfselRule, kIfselTable) != 0)
            return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 1, kIfselTable);
    }
    if ((mode != 1 && mode != 2) || !kfdirsKonvDirFor(mode, path))
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2, "ASCII_MODE/KONV_MODE");
    *path += kIfselTable;
    return 0;
}

// The outputs of one PRGIFSEL record, each given one read in order.
struct IfselOut {
    const char* field;
    std::string* out;
    size_t size;
};

// How the search of the PRGIFSEL records ended.
enum class IfselRow { kFound, kMissing, kReadFault };

// Reads the PRGIFSEL records until the ECU's; fills the given outputs. Found
// when the record was there and its reads succeeded; a record read failing
// before the end of the table is a read fault, never an ECU the table lacks.
IfselRow ReadIfselRow(FILE* f, const char* ecu, const IfselOut (&outs)[3]) {
    int code = 0;
    dlResetError();
    while (recReadRecord(f, "PRGIFSEL") == 0) {
        std::string sgbez;
        if (!ReadText("SGBEZ", kSgbezCompared + 1, &sgbez, &code)) continue;
        if (!platform::EqualNoCase(sgbez, std::string(ecu).substr(0, kSgbezCompared))) continue;
        for (const IfselOut& o : outs) {
            if (o.out && !ReadText(o.field, o.size, o.out, &code)) return IfselRow::kMissing;
        }
        return IfselRow::kFound;
    }
    return recAtEnd() ? IfselRow::kMissing : IfselRow::kReadFault;
}

// Waits for the running interface job: its end state, API_ERROR when it stayed
// busy past the bound (then broken off).
int WaitInterfaceJob() {
    return coapiMorvaneApiWaitJob(kInterfaceJobTimeoutSeconds, kInterfacePollPauseMillis);
}

// Ends the runtime unless the application owns it.
void EndRuntime(bool owned) {
    if (!owned) coapiMorvaneApiEnd();
}

// Ends the runtime and reports 2000 at step with the runtime's error text.
int RuntimeFailure(bool owned, int step) {
    const std::string text = Text(coapiMorvaneApiErrorText());
    EndRuntime(owned);
    return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, "coapiKfStopTesterPresent", step, text.c_str());
}

// The immobiliser synchronisation script.
const char kEwsScript[] = "A_EWSSYN";
// Characters of EWS_FGNR that an immobiliser without a vehicle number holds as "F".
const size_t kEwsFgnrLength = 28;

// Runs job of the immobiliser script, the script parameters kept.
int RunEwsJob(const char* job) {
    return coapiRunCabd(job, kEwsScript, 0);
}

// Reads the script's text parameter without an entry of its own. True when set.
bool PeekCabdPar(const char* name, std::string* value) {
    int status = 0;
    CDHCheckCabdPar(name, &status);
    if (status == 0) CDHGetCabdPar(name, value, &status);
    return status == 0;
}

// Sets the text parameter name; a failure is reported under function at step
// with text. 0 or the code.
int SetPar(const char* function, int step, const char* name, const char* value) {
    const int r = coapiKfSetCabdPar(name, value);
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, function, step, value);
    return 0;
}

// Runs the immobiliser job; a failure is reported under function at step 1.
int EwsJobStep1(const char* function, const char* job) {
    const int r = RunEwsJob(job);
    if (r != 0) return CEMSetError(r, CEM_ERROR, kModule, function, 1);
    return 0;
}

// ---------------------------------------------------------------- calibration values

const size_t kCalibrationMax = 1023;    // characters of the value text
const uint32_t kCalibrationChunk = 64;  // bytes of a value record as written
const uint16_t kCalibrationRecordType = 1;
const char kCalibrationVersion[8] = {'0', '0', '.', '0', '1', '.', '0', '0'};
const char kTooLong[] = "AbgleichDaten > COAPIKF_MAX_DDE_ABGLEICHWERTE";

// The member checks of both calibration functions: 0 or 2000 reported at step
// 1 (null) or 2 (not 4 characters, or one that would leave the file name).
int CheckCalibrationMember(const char* function, const char* member) {
    if (!member)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 1, "SgMemberStringIn == NULL");
    if (std::strlen(member) != 4 || std::strpbrk(member, "/\\:.") != nullptr)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 2,
                            "SgMemberStringIn Length <> 4");
    return 0;
}

// "KFCO" + member + ".dat" in the current directory.
std::string CalibrationFile(const char* member) {
    return std::string("KFCO") + member + ".dat";
}

void PutLong(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(value >> (8 * i)));
}

uint32_t GetLong(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// The calibration file's content: the header and the value's chunks as
// records, made in memory. False when a record cannot be made.
bool CalibrationContent(const std::string& value, std::string* content) {
    char* buffer = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&buffer, &size);
    if (!f) return false;
    std::vector<uint8_t> header(kCalibrationVersion, kCalibrationVersion + sizeof kCalibrationVersion);
    PutLong(&header, uint32_t(value.size()));
    PutLong(&header, kCalibrationChunk);
    bool ok = dlWrtRecord(f, 2, kCalibrationRecordType, header.data(), uint16_t(header.size())) == 0;
    for (size_t at = 0; ok && at < value.size(); at += kCalibrationChunk) {
        const size_t n = std::min<size_t>(kCalibrationChunk, value.size() - at);
        ok = dlWrtRecord(f, 2, kCalibrationRecordType, reinterpret_cast<const uint8_t*>(value.data() + at),
                         uint16_t(n)) == 0;
    }
    ok = std::fclose(f) == 0 && ok;
    if (ok) content->assign(buffer, size);
    std::free(buffer);
    return ok;
}

// Reads one record of type 1 of at most 255 bytes into record. True on success.
bool ReadCalibrationRecord(FILE* f, std::vector<uint8_t>* record) {
    uint16_t type = 0, length = 0;
    record->assign(255, 0);
    if (dlReadRecord(f, 2, &type, record->data(), uint16_t(record->size()), &length) != 0) return false;
    record->resize(length);
    return type == kCalibrationRecordType;
}

// Reads the calibration file into value: 0 or 2000 reported at step 6 (a record
// unreadable, of another type, a chunk size of 0 or the data ending early) or
// 7 (too long).
int ReadCalibrationFile(const char* function, FILE* f, std::string* value) {
    std::vector<uint8_t> record;
    if (!ReadCalibrationRecord(f, &record) || record.size() < sizeof kCalibrationVersion + 8)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 6, "cannot read Record");
    const uint32_t length = GetLong(record.data() + sizeof kCalibrationVersion);
    const uint32_t chunk = GetLong(record.data() + sizeof kCalibrationVersion + 4);
    if (length > kCalibrationMax)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 7, kTooLong);
    value->clear();
    while (value->size() < length) {
        if (chunk == 0 || !ReadCalibrationRecord(f, &record))
            return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 6, "cannot read Record");
        const size_t n = std::min<size_t>({chunk, record.size(), length - value->size()});
        if (n == 0)
            return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, function, 6, "cannot read Record");
        value->append(reinterpret_cast<const char*>(record.data()), n);
    }
    return 0;
}

}  // namespace

int coapikfDDeAbgleichwerteLesen(const char* member) {
    static const char kFunction[] = "coapikfDDeAbgleichwerteLesen";
    if (int r = CheckCalibrationMember(kFunction, member)) return r;
    std::string pabd, sgbd, value;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd))
        return CEMSetError(r, CEM_ERROR, kModule, kFunction, 5);
    CDHSetSgbdName(sgbd.c_str());
    if (int r = coapiRunCabd("ABGLEICHWERTE_LESEN", pabd.c_str(), 0))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 7, "cannot run PABD");
    if (int r = coapiKfGetCabdPar("ABGLEICHWERTE_LESEN_WERT", &value))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 8, "cannot read PABD result");
    if (value.size() > kCalibrationMax)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 4, kTooLong);
    // The new file is written beside the old one under a name private to this
    // call and replaces it only when complete (PathWriteFileAtomic): a failed
    // read keeps the values of an earlier one, and two reads at once each put
    // a whole file in place.
    std::string content;
    if (!CalibrationContent(value, &content) || platform::PathWriteFileAtomic(CalibrationFile(member), content) != 0)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 8, "cannot write Temp File");
    return 0;
}

int coapikfDDeAbgleichwerteSchreiben(const char* member) {
    static const char kFunction[] = "coapikfDDeAbgleichwerteSchreiben";
    if (int r = CheckCalibrationMember(kFunction, member)) return r;
    const std::string path = CalibrationFile(member);
    FILE* f = dlOpenRead(path.c_str());
    if (!f)
        return CEMSetError1(kCoapiErrRuntime, CEM_ERROR, kModule, kFunction, 5,
                            "cannot open Abgleichwerte File");
    std::string value;
    const int read = ReadCalibrationFile(kFunction, f, &value);
    dlClose(f);
    if (read != 0) return read;
    std::string pabd, sgbd;
    if (int r = coapiKfGetGlobalPabdSgbd(&pabd, &sgbd))
        return CEMSetError(r, CEM_ERROR, kModule, kFunction, 5);
    CDHSetSgbdName(sgbd.c_str());
    if (int r = coapiKfSetCabdPar("ABGLEICHWERTE_SCHREIBEN_WERT", value.c_str()))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 7, "cannot write PABD Parameter");
    if (int r = coapiRunCabd("ABGLEICHWERTE_SCHREIBEN", pabd.c_str(), 0))
        return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 8, "cannot run PABD");
    // Only values the ECU took are dropped: a failed write-back can be retried.
    platform::PathRemove(path);
    return 0;
}

int coapiKfCheckHandSchalterAutomatic() {
    // No gearbox ECU answers either presence test: nothing to switch.
    if (RunEwsJob("TEST_EGS_VORHANDEN_DS2") != 0 && RunEwsJob("TEST_EGS_VORHANDEN_K2") != 0) return 0;
    return EwsJobStep1("coapiKfCheckHandSchalterAutomatic", "EWS_HANDSCHALTER_HANDEINGABE_MODE");
}

int coapiKfCheckHandSchalterHandeingabe() {
    return EwsJobStep1("coapiKfCheckHandSchalterHandeingabe", "EWS_HANDSCHALTER_HANDEINGABE_MODE");
}

int coapiKfGetEwsSchnittstelle(std::string* out) {
    static const char kFunction[] = "coapiKfGetEwsSchnittstelle";
    out->clear();
    int r = RunEwsJob("EWS_SCHNITTSTELLE_ERMITTELN");
    if (r == 0) r = coapiKfGetCabdPar("EWS_SCHNITTSTELLE", out);
    if (r != 0) return CEMSetError(r, CEM_ERROR, kModule, kFunction, 1);
    return 0;
}

int coapiKfGetEws2SSAbgleich(const char* sgbd) {
    static const char kFunction[] = "coapiKfGetEws2SSAbgleich";
    if (!sgbd || !*sgbd) return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, "SGBD");
    if (int r = SetPar(kFunction, 2, "SGBD_NAME", sgbd)) return r;
    const int r = RunEwsJob("EWS2SS_ABGLEICH");
    if (r != 0) return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 3, "EWS2SS_ABGLEICH");
    return 0;
}

int coapiKfGetEws3SSAbgleich(const char* long_name, const char* sgbd1, const char* sgbd2) {
    static const char kFunction[] = "coapiKfGetEws3SSAbgleich";
    if (!long_name || !*long_name)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, "SgLongName");
    if (int r = SetPar(kFunction, 2, "SG_LONG_NAME", long_name)) return r;
    if (!sgbd1 || !*sgbd1)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 3, "SGBD1");
    if (int r = SetPar(kFunction, 4, "SGBD_NAME_1", sgbd1)) return r;
    if (int r = SetPar(kFunction, 5, "SGBD_NAME_2", Text(sgbd2))) return r;
    const int r = RunEwsJob("EWS3SS_ABGLEICH");
    if (r == 0) return 0;
    std::string result;
    std::string text = "EWS3SS_ABGLEICH";
    if (PeekCabdPar("EWS_RESULT_TEXT", &result)) text += ": " + result;
    return CEMSetError1(r, CEM_ERROR, kModule, kFunction, 6, text.c_str());
}

int coapiKfGetEwsFgCheckCoded(int* coded) {
    *coded = 0;
    std::string fgnr;
    int r = RunEwsJob("EWS_READ_FGNR");
    if (r == 0) r = coapiKfGetCabdPar("EWS_FGNR", &fgnr);
    if (r != 0) return CEMSetError(r, CEM_ERROR, kModule, "coapiKfGetEwsFgCheckCoded", 1);
    // A shorter value counts as coded, as the immobiliser's older variants answer.
    const std::string blank(kEwsFgnrLength, 'F');
    *coded = fgnr.compare(0, kEwsFgnrLength, blank) != 0 ? 1 : 0;
    return 0;
}

int coapiKfAdaptionswerteLoeschenD2() {
    static const char kFunction[] = "coapiKfAdaptionswerteLoeschenD2";
    std::string pabd, sgbd;
    if (coapiKfGetGlobalPabdSgbd(&pabd, &sgbd) != 0 || pabd.empty() || sgbd.empty()) {
        if (pabd.empty()) return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, "CABD");
        if (sgbd.empty()) return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2, "SGBD");
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 3,
                            "call coapiKfGetGlobalPabdSgbd()");
    }
    CDHSetSgbdName(sgbd.c_str());
    const int r = coapiRunCabd("ADAPTIONSWERTE_LOESCHEN", pabd.c_str(), 0);
    if (r != 0) return CEMSetError(r, CEM_ERROR, kModule, kFunction, 3);
    return 0;
}

int coapiKfGetInterface(const char* ecu, std::string* iface, size_t iface_size, std::string* hardware,
                        size_t hardware_size, std::string* protocol, size_t protocol_size,
                        std::string* station, size_t station_size) {
    static const char kFunction[] = "coapiKfGetInterface";
    for (std::string* out : {iface, hardware, protocol, station}) {
        if (out) out->clear();
    }
    std::string path;
    if (int r = IfselPath(&path)) return r;
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return CEMSetError1(kCoapiErrListFile, CEM_ERROR, kModule, kFunction, 3, path.c_str());
    if (station) {
        int code = recReadRecord(f, "STATIONID");
        if (code != 0 || !ReadText("STATIONID", station_size, station, &code)) {
            recClose(f);
            station->clear();
            return CEMSetError1(code, CEM_ERROR, kModule, kFunction, 4, "recReadRecord/recReadStr STATIONID");
        }
    }
    if (!ecu) {
        recClose(f);
        return 0;
    }
    const IfselOut outs[3] = {{"INTERFACE", iface, iface_size},
                              {"HARDWARE", hardware, hardware_size},
                              {"PROTOKOLL", protocol, protocol_size}};
    const IfselRow row = ReadIfselRow(f, ecu, outs);
    recClose(f);
    if (row == IfselRow::kReadFault)
        return CEMSetError1(kCoapiErrRead, CEM_ERROR, kModule, kFunction, 5, path.c_str());
    return row == IfselRow::kFound ? 0 : kCoapiErrEcuNotInTable;
}

int coapiKfSetDiagProt(const char* pabd, const char* sgbd, const char* protocol) {
    CDHSetSgbdName(Text(sgbd));
    int r = coapiKfSetCabdPar("DIAG_PROT", Text(protocol));
    if (r == 0) r = coapiRunCabd("SET_DIAG_PROT", Text(pabd), 0);
    if (r == 0 || r == kCoapiErrNoJobName) return r;
    return CEMSetError(r, CEM_ERROR, kModule, "coapiKfSetDiagProt", 1);
}

int coapiKfStopTesterPresent() {
    const bool owned = CDHapiGetExternalInit() != 0;
    if (!owned) coapiMorvaneApiInit();
    coapiMorvaneApiJobData(kInterfaceEcu, "LESE_INTERFACE_TYP", nullptr, 0, "TYP");
    if (WaitInterfaceJob() == API_ERROR) return RuntimeFailure(owned, 1);
    unsigned char type[1025] = {0};
    unsigned short length = 0;
    if (!coapiMorvaneApiResultBinary(type, &length, "TYP", 1)) return RuntimeFailure(owned, 2);
    const std::string name(reinterpret_cast<const char*>(type), std::min<size_t>(length, 1024));
    if (name != "Tamsel" && name != "Tamselc") {
        EndRuntime(owned);
        return 0;
    }
    coapiMorvaneApiJobData(kInterfaceEcu, "REICHE_AN_INTERFACE_DURCH", kPassThrough, sizeof kPassThrough, "");
    if (WaitInterfaceJob() != API_READY) return RuntimeFailure(owned, 3);
    EndRuntime(owned);
    return 0;
}
