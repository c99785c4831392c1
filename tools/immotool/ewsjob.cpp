// immotool's jobs and the customer-data file (see ewsjob.h).
#include "tools/immotool/ewsjob.h"

#include <cstring>
#include <utility>

#include "coding/base/direkt.h"
#include "tools/immotool/ewserr.h"
#include "tools/immotool/ewspack.h"
#include "tools/immotool/ewssg.h"
#include "tools/immotool/ewstrc.h"

const char kEwsCustomerFile[] = "EWSTMP.DAT";
EwsJobData EwsData;

namespace {

constexpr int kModule = 4;
// Procedures (the P of the first-error record).
enum Procedure {
    P_DECODE_VIN = 16,
    P_PATCH_FILE = 21,
    P_READ_VIN_ZCS = 50,
    P_CHECK_ECU_VIN = 51,
    P_SAVE_CUSTOMER = 52,
    P_WRITE_CUSTOMER = 54,
    P_WRITE_HEADER = 56,
    P_END_COMMUNICATION = 58,
    P_CHECK_FILE_VIN = 60,
    P_PATCH_VIN = 62,
    P_PATCH_ZCS = 64,
    P_VIRGIN_TEST = 66,
    P_CODING_DATA = 67,
    P_IDENT = 68,
    P_ENTER_ZCS = 72,
    P_CODE_SYNC = 73,
};

const char kTempFile[] = "EWSTMP.TMP";
constexpr uint16_t kVinAt = 2 + kEwsBlockSize;      // block 1
constexpr uint16_t kZcsAt = 2 + 4 * kEwsBlockSize;  // block 4
constexpr uint8_t kHeaderHidden = 2;
// Where the data of the answers start: identification and coding data at
// byte 3, a block at byte 4 (after its number).
constexpr size_t kDataAt = 3;
constexpr size_t kBlockAt = 4;
constexpr size_t kIdentBytes = 12;

using Block = uint8_t[kEwsBlockSize];

// Closes a file of the file layer when it goes out of scope.
struct OpenFile {
    CodDateiFcb* entry;
    explicit OpenFile(const char* name) : entry(rdi_open(name)) {}
    ~OpenFile() {
        if (entry) rdi_clos(entry);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    bool Read(uint16_t at, uint8_t* out, uint16_t count) {
        rdi_seek(entry, at);
        return rdi_read(entry, count, out) == count;
    }
};

// Sends a service and judges its answer: a failed exchange is recorded at
// `failed` with its code; a status other than 0xA0, or an answer whose data end
// before byte `data_end` (the end of what the step reads), at `refused` with -10.
int Service(EwsTelegram telegram, EwsAnswer* answer, int procedure, int failed, int refused,
            size_t data_end = 0) {
    sendeTelegramm(telegram);
    int rc = warteAntwort(telegram, answer);
    if (rc < 0) return recordError(kModule, procedure, failed, rc);
    if (answer->status() != kEwsAccepted || !answer->Holds(data_end))
        return recordError(kModule, procedure, refused, EWS_REFUSED);
    return 0;
}

int Service(EwsTelegram telegram, EwsAnswer* answer, int procedure, int line, size_t data_end = 0) {
    return Service(std::move(telegram), answer, procedure, line, line + 1, data_end);
}

int ReadBlock(uint8_t n, uint8_t* out, int procedure, int line) {
    EwsAnswer a;
    if (int rc = Service({kEwsAddress, 0x05, 0x69, n}, &a, procedure, line, kBlockAt + kEwsBlockSize))
        return rc;
    std::memcpy(out, a.bytes + kBlockAt, kEwsBlockSize);
    return 0;
}

// Writes the first k bytes of data into block n in the unit's own form (an
// EWS3 unit takes any count, other units whole blocks).
int WriteBlock(uint8_t n, const uint8_t* data, uint8_t k, int procedure, int line) {
    EwsTelegram t;
    if (EwsData.ews3) {
        t = {kEwsAddress, uint8_t(k + 6), 0x6A, n, 0x00};
    } else {
        t = {kEwsAddress, 0x15, 0x6A, n};
        k = kEwsBlockSize;
    }
    t.insert(t.end(), data, data + k);
    EwsAnswer a;
    return Service(t, &a, procedure, line);
}

int Identify() {
    EwsData.ews3 = false;
    EwsAnswer a;
    if (int rc = Service({kEwsAddress, 0x04, 0x00}, &a, P_IDENT, 1, kDataAt + kIdentBytes)) return rc;
    std::memcpy(EwsData.result, a.bytes + kDataAt, kIdentBytes);
    EwsData.ews3 = (a.bytes[8] & 0x80) != 0;
    ewsTrcBytes("ID : ", a.bytes + kDataAt, kIdentBytes);
    ewsTrcBytes("TYP (CI) : ", a.bytes + 8, 1);
    return 0;
}

// Reads the coding data into the result area and sets the EWS type.
int ReadCodingData() {
    EwsAnswer a;
    if (int rc = Service({kEwsAddress, 0x04, 0x08}, &a, P_CODING_DATA, 1)) return rc;
    const bool four = a.bytes[1] == 8;
    const size_t n = four ? 4 : 5;  // by the answer's length byte
    if (!a.Holds(kDataAt + n)) return recordError(kModule, P_CODING_DATA, 2, EWS_REFUSED);
    std::memset(EwsData.result, 0, sizeof EwsData.result);
    std::memcpy(EwsData.result, a.bytes + kDataAt, n);
    ewsTrcBytes("DATEN :", a.bytes + kDataAt, n);
    const uint8_t d0 = a.bytes[kDataAt];
    const bool type3 = !four && (EwsData.ews3 ? (d0 & 0x02) == 0 : (d0 & 0x08) != 0);
    EwsData.ews_type = type3 ? 3 : 2;
    ewsTrcText((EwsData.ews3 ? "EWS3." : "EWS2.") + std::to_string(EwsData.ews_type) + "\n");
    return 0;
}

// The result area after a job that read the coding data: the data only when the
// job succeeded, the EWS type always.
int FillResult(int rc) {
    if (rc != 0) std::memset(EwsData.result, 0, 5);
    EwsData.result[10] = EwsData.ews_type;
    return rc;
}

int EndCommunication() {
    EwsAnswer a;
    EwsTelegram t = {kEwsAddress, 0x04, 0x9F};
    sendeTelegramm(t);
    int rc = warteAntwort(t, &a);
    return rc < 0 ? recordError(kModule, P_END_COMMUNICATION, 1, rc) : 0;
}

// --- The customer-data file ----------------------------------------------------

enum SaveStep { SAVE_OK = 0, SAVE_CREATE, SAVE_HEADER, SAVE_BLOCKS };

// Writes the whole file: a temporary file, owner-only, renamed over it. On
// failure the old file stays as it was and the temporary file is gone. A run
// at once waits for the write directory, so neither removes the other's
// temporary file.
SaveStep SaveCustomerFile(const uint8_t* data) {
    const DasWriteLock lock;
    if (!lock.held()) return SAVE_CREATE;
    rdi_dele(kTempFile);  // left over from a run that was cut off
    CodDateiFcb* f = rdi_crea_owner(kTempFile);
    if (!f) return SAVE_CREATE;
    SaveStep step = SAVE_OK;
    if (rdi_writ(f, 2, data) != 2) step = SAVE_HEADER;
    for (uint16_t n = 0; step == SAVE_OK && n < kEwsBlockCount; ++n) {
        if (rdi_writ(f, kEwsBlockSize, data + 2 + n * kEwsBlockSize) != kEwsBlockSize) step = SAVE_BLOCKS;
    }
    if (rdi_clos(f) != 0 && step == SAVE_OK) step = SAVE_BLOCKS;
    if (step == SAVE_OK && rdi_rena(kTempFile, kEwsCustomerFile) != 0) step = SAVE_CREATE;
    if (step != SAVE_OK) rdi_dele(kTempFile);
    return step;
}

// Puts bytes into the file at a position (procedure 21).
int PatchFile(uint16_t at, const uint8_t* bytes, uint16_t count) {
    uint8_t data[kEwsCustomerSize];
    {
        OpenFile file(kEwsCustomerFile);
        if (!file.entry) return recordError(kModule, P_PATCH_FILE, 1, EWS_FILE);
        if (!file.Read(0, data, kEwsCustomerSize)) return recordError(kModule, P_PATCH_FILE, 2, EWS_FILE);
    }
    std::memcpy(data + at, bytes, count);
    switch (SaveCustomerFile(data)) {
        case SAVE_OK:
            return 0;
        case SAVE_CREATE:
            return recordError(kModule, P_PATCH_FILE, 3, EWS_FILE);
        default:
            return recordError(kModule, P_PATCH_FILE, 4, EWS_FILE);
    }
}

void TraceFile(const uint8_t* data) {
    ewsTrcBytes("File : ", data, 2, 0, kHeaderHidden);
    for (uint16_t n = 0; n < kEwsBlockCount; ++n)
        ewsTrcBytes("File : ", data + 2 + n * kEwsBlockSize, kEwsBlockSize);
}

// Reads the unit's header and blocks into the file (procedure 52).
int SaveCustomerData() {
    rdi_dele(kEwsCustomerFile);  // no other vehicle's data may outlive a failed reading
    uint8_t data[kEwsCustomerSize];
    data[0] = data[1] = 0xFF;
    if (EwsData.ews_type == 2) {
        EwsAnswer a;
        if (int rc = Service({kEwsAddress, 0x04, 0x60}, &a, P_SAVE_CUSTOMER, 1, kDataAt + 2)) return rc;
        data[0] = a.bytes[4];
        data[1] = a.bytes[3];
    }
    for (uint8_t n = 0; n < kEwsBlockCount; ++n) {
        if (int rc = ReadBlock(n, data + 2 + n * kEwsBlockSize, P_SAVE_CUSTOMER, 3)) return rc;
    }
    TraceFile(data);
    static const int kLines[] = {0, 5, 7, 6};  // by SaveStep
    SaveStep step = SaveCustomerFile(data);
    return step == SAVE_OK ? 0 : recordError(kModule, P_SAVE_CUSTOMER, kLines[step], EWS_FILE);
}

// Writes the file's blocks into the unit with read-back (procedure 54). An EWS3
// unit keeps its own block 1 (the VIN) and takes only 2 bytes of block 0.
int WriteCustomerData() {
    OpenFile file(kEwsCustomerFile);
    if (!file.entry) return recordError(kModule, P_WRITE_CUSTOMER, 1, EWS_FILE);
    uint8_t header[2];
    if (!file.Read(0, header, 2)) return recordError(kModule, P_WRITE_CUSTOMER, 8, EWS_FILE);
    for (uint8_t n = 0; n < kEwsBlockCount; ++n) {
        Block data, back;
        if (!file.Read(uint16_t(2 + n * kEwsBlockSize), data, kEwsBlockSize))
            return recordError(kModule, P_WRITE_CUSTOMER, 7, EWS_FILE);
        if (EwsData.ews3 && n == 1) continue;
        const uint8_t k = EwsData.ews3 && n == 0 ? 2 : kEwsBlockSize;
        if (int rc = WriteBlock(n, data, k, P_WRITE_CUSTOMER, 2)) return rc;
        if (int rc = ReadBlock(n, back, P_WRITE_CUSTOMER, 4)) return rc;
        if (std::memcmp(data, back, k) != 0) return recordError(kModule, P_WRITE_CUSTOMER, 6, EWS_READBACK);
    }
    return 0;
}

// Writes the header value with read-back (procedure 56); from_file takes the
// value from the file's first two bytes instead.
int WriteHeader(uint16_t value, bool from_file) {
    if (from_file) {
        OpenFile file(kEwsCustomerFile);
        if (!file.entry) return recordError(kModule, P_WRITE_HEADER, 1, EWS_FILE);
        uint8_t bytes[2];
        if (!file.Read(0, bytes, 2)) return recordError(kModule, P_WRITE_HEADER, 2, EWS_FILE);
        value = uint16_t(bytes[0] | bytes[1] << 8);
    }
    EwsAnswer a;
    const uint8_t hi = uint8_t(value >> 8), lo = uint8_t(value);
    if (int rc = Service({kEwsAddress, 0x06, 0x61, hi, lo}, &a, P_WRITE_HEADER, 3)) return rc;
    if (int rc = Service({kEwsAddress, 0x04, 0x60}, &a, P_WRITE_HEADER, 5, 7, kDataAt + 2)) return rc;
    if (a.bytes[3] != hi || a.bytes[4] != lo) return recordError(kModule, P_WRITE_HEADER, 6, EWS_READBACK);
    return 0;
}

// --- The jobs ------------------------------------------------------------------

// Decodes the VIN of a block (procedure 16); the VIN is set either way.
int DecodeVin(const uint8_t* block, std::string* vin) {
    switch (ewsUnpackVin(block, vin)) {
        case EWS_VIN_BLANK:
            return recordError(kModule, P_DECODE_VIN, 2, EWS_VIN);
        case EWS_VIN_SHORT:
            return recordError(kModule, P_DECODE_VIN, 3, EWS_VIN);
        default:
            return 0;
    }
}

int JobReadVinZcs() {
    Block vin_block;
    uint8_t zcs[2 * kEwsBlockSize];
    if (int rc = ReadBlock(1, vin_block, P_READ_VIN_ZCS, 1)) return rc;
    int rc = DecodeVin(vin_block, &EwsData.read_vin);  // the ZCS is read all the same
    if (int r = ReadBlock(4, zcs, P_READ_VIN_ZCS, 3)) return r;
    if (int r = ReadBlock(5, zcs + kEwsBlockSize, P_READ_VIN_ZCS, 5)) return r;
    ewsUnpackZcs(zcs, &EwsData.read_gm, &EwsData.read_sa, &EwsData.read_vn);
    ewsTrcLine("FG  : ", EwsData.read_vin);
    ewsTrcBytes("ZCSStr : ", zcs, kEwsPackedZcs);
    ewsTrcLine("GM : ", EwsData.read_gm);
    ewsTrcLine("SA : ", EwsData.read_sa);
    ewsTrcLine("VN : ", EwsData.read_vn);
    int end = EndCommunication();
    return rc ? rc : end;
}

int JobSaveCustomer() {
    int rc = Identify();
    if (rc == 0) rc = ReadCodingData();
    if (rc == 0) rc = SaveCustomerData();
    if (FillResult(rc)) return rc;
    return EndCommunication();
}

int JobRestoreCustomer() {
    int rc = Identify();
    if (rc == 0) rc = ReadCodingData();
    if (rc == 0) rc = WriteCustomerData();
    if (rc == 0 && EwsData.ews_type != 3) rc = WriteHeader(0, true);
    if (FillResult(rc)) return rc;
    return EndCommunication();
}

int JobEnterIsn() {
    if (int rc = WriteHeader(uint16_t(EwsData.b), false)) return rc;
    return EndCommunication();
}

// The checks of a ZCS from the command line: each part its length, 0-9 and A-Z.
int CheckZcsArguments(int procedure, int first_line) {
    const std::string* parts[3] = {&EwsData.gm, &EwsData.sa, &EwsData.vn};
    static const size_t kLengths[3] = {9, 17, 11};
    for (int i = 0; i < 3; ++i) {
        if (!ewsIsKeyText(*parts[i], kLengths[i]))
            return recordError(kModule, procedure, first_line + i, EWS_ZCS);
    }
    return 0;
}

int JobPatchFile() {
    const bool vin = EwsData.b == 1, zcs = EwsData.c == 1;
    if (!vin && !zcs) return recordError(1, 20, 3, EWS_NO_WORK);
    // Every argument is checked before the file is touched.
    if (vin && !ewsIsKeyText(EwsData.vin, kEwsVinLength))
        return recordError(kModule, P_PATCH_VIN, 2, EWS_VIN);
    if (zcs) {
        if (int rc = CheckZcsArguments(P_PATCH_ZCS, 2)) return rc;
    }
    if (vin) {
        uint8_t packed[kEwsPackedVin];
        ewsPackVin(EwsData.vin, packed);
        ewsTrcLine("FgNrStr : ", EwsData.vin);
        ewsTrcValue("ChkSum", packed[13]);
        ewsTrcBytes("FGbuffer : ", packed, kEwsPackedVin);
        if (PatchFile(kVinAt, packed, kEwsPackedVin)) return recordError(kModule, P_PATCH_VIN, 1, EWS_FILE);
    }
    if (zcs) {
        uint8_t packed[kEwsPackedZcs];
        ewsPackZcs(EwsData.gm, EwsData.sa, EwsData.vn, packed);
        ewsTrcLine("CSStr : ", EwsData.gm + EwsData.sa + EwsData.vn);
        ewsTrcBytes("CSbuffer : ", packed, kEwsPackedZcs);
        // GM at 66, SA at 71 and VN at 80 lie end to end.
        if (PatchFile(kZcsAt, packed, kEwsPackedZcs)) return recordError(kModule, P_PATCH_ZCS, 1, EWS_FILE);
    }
    return 0;
}

int JobCheckFileVin() {
    Block block;
    {
        OpenFile file(kEwsCustomerFile);
        if (!file.entry) return recordError(kModule, P_CHECK_FILE_VIN, 1, EWS_FILE);
        if (!file.Read(kVinAt, block, kEwsBlockSize))
            return recordError(kModule, P_CHECK_FILE_VIN, 3, EWS_FILE);
    }
    ewsTrcBytes("File FG : ", block, kEwsBlockSize);
    std::string vin;
    if (ewsUnpackVin(block, &vin) != EWS_VIN_OK) return recordError(kModule, P_CHECK_FILE_VIN, 2, EWS_VIN);
    ewsTrcLine("Soll FG : ", EwsData.vin);
    ewsTrcLine("Ist  FG : ", vin);
    return vin == EwsData.vin ? 0 : recordError(kModule, P_CHECK_FILE_VIN, 4, EWS_VIN);
}

int JobVirginTest() {
    if (int rc = Identify()) return rc;
    EwsAnswer a;
    if (int rc = Service({kEwsAddress, 0x04, 0x6B}, &a, P_VIRGIN_TEST, 1, kDataAt + 1)) return rc;
    EwsData.virgin = (a.bytes[3] & (EwsData.ews3 ? 0x80 : 0x10)) != 0;
    EwsData.result[0] = uint8_t(EwsData.virgin);
    ewsTrcValue("jungf ", unsigned(EwsData.virgin));
    return 0;
}

int JobIdent() {
    return Identify();
}

int JobEnterZcs() {
    if (int rc = CheckZcsArguments(P_ENTER_ZCS, 6)) return rc;  // before any telegram
    if (int rc = Identify()) return rc;
    uint8_t data[2 * kEwsBlockSize];
    std::memset(data, 0xFF, sizeof data);
    ewsPackZcs(EwsData.gm, EwsData.sa, EwsData.vn, data);
    ewsTrcLine("CS1Str : ", EwsData.gm);
    ewsTrcLine("CS2Str : ", EwsData.sa);
    ewsTrcLine("CS3Str : ", EwsData.vn);
    ewsTrcBytes("bufferW : ", data, kEwsBlockSize);
    ewsTrcBytes("bufferW : ", data + kEwsBlockSize, kEwsBlockSize);
    for (uint8_t i = 0; i < 2; ++i) {
        const uint8_t* written = data + i * kEwsBlockSize;
        Block back;
        if (int rc = WriteBlock(uint8_t(4 + i), written, kEwsBlockSize, P_ENTER_ZCS, 1)) return rc;
        if (int rc = ReadBlock(uint8_t(4 + i), back, P_ENTER_ZCS, 3)) return rc;
        ewsTrcBytes("bufferW : ", written, kEwsBlockSize);
        ewsTrcBytes("sws_lese : ", back, kEwsBlockSize);
        if (std::memcmp(written, back, kEwsBlockSize) != 0)
            return recordError(kModule, P_ENTER_ZCS, 5, EWS_READBACK);
    }
    return 0;
}

int JobReadCoding() {
    int rc = Identify();
    if (rc == 0) rc = ReadCodingData();
    return FillResult(rc);
}

int JobCheckEcuVin() {
    int rc = Identify();
    if (rc == 0) rc = ReadCodingData();
    Block block;
    if (rc == 0) rc = ReadBlock(1, block, P_CHECK_ECU_VIN, 1);
    if (rc == 0) {
        std::string vin;
        ewsUnpackVin(block, &vin);
        ewsTrcLine("FG  (Soll): ", EwsData.vin);
        ewsTrcLine("FG  (EWSx): ", vin);
        if (EwsData.ews3 && vin != EwsData.vin) rc = recordError(kModule, P_CHECK_ECU_VIN, 3, EWS_VIN);
    }
    return FillResult(rc);
}

int JobCodeSync() {
    EwsAnswer a;
    return Service({kEwsAddress, 0x04, 0x67}, &a, P_CODE_SYNC, 1);
}

struct Job {
    int code;
    const char* trace;
    bool append;  // the job appends to its trace file
    int (*run)();
};

const Job kJobs[] = {
    {.code = EWS_JOB_READ_VIN_ZCS, .trace = "TRACE.FG", .append = false, .run = JobReadVinZcs},
    {.code = EWS_JOB_SAVE_CUSTOMER, .trace = "TRACE.KD", .append = false, .run = JobSaveCustomer},
    {.code = EWS_JOB_RESTORE_CUSTOMER, .trace = "TRACE.KDF", .append = false, .run = JobRestoreCustomer},
    {.code = EWS_JOB_ENTER_ISN, .trace = "TRACE.EWS", .append = true, .run = JobEnterIsn},
    {.code = EWS_JOB_PATCH_FILE, .trace = "TRACE.P", .append = false, .run = JobPatchFile},
    {.code = EWS_JOB_CHECK_FILE_VIN, .trace = "TRACE.CHK", .append = false, .run = JobCheckFileVin},
    {.code = EWS_JOB_VIRGIN_TEST, .trace = "TRACE.JFK", .append = false, .run = JobVirginTest},
    {.code = EWS_JOB_IDENT, .trace = "TRACE.EWS", .append = false, .run = JobIdent},
    {.code = EWS_JOB_END_COMMUNICATION, .trace = "TRACE.DE", .append = false, .run = EndCommunication},
    {.code = EWS_JOB_ENTER_ZCS, .trace = "TRACE.FZ", .append = false, .run = JobEnterZcs},
    {.code = EWS_JOB_READ_CODING, .trace = "TRACE.CD", .append = false, .run = JobReadCoding},
    {.code = EWS_JOB_CHECK_ECU_VIN, .trace = "TRACE.CHS", .append = false, .run = JobCheckEcuVin},
    {.code = EWS_JOB_CODE_SYNC, .trace = "TRACE.EWS", .append = true, .run = JobCodeSync},
};

}  // namespace

void ewsJobReset() {
    EwsData.virgin = 1;
    std::memset(EwsData.result, 0, sizeof EwsData.result);
    EwsData.ews3 = false;
    EwsData.ews_type = 2;
    EwsData.read_vin.clear();
    EwsData.read_gm.clear();
    EwsData.read_sa.clear();
    EwsData.read_vn.clear();
}

int ewsRunJob(int code) {
    for (const Job& job : kJobs) {
        if (job.code != code) continue;
        if (job.append)
            ewsTrcAppend(job.trace);
        else
            ewsTrcNew(job.trace);
        return job.run();
    }
    return recordError(1, 20, 4, EWS_NO_WORK);
}
