// The net-data table and the job-data blocks cut from it (see cdhdata.h).
#include "coding/cdh/cdhdata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"

namespace {

const char kModule[] = "CDHDATA";

constexpr uint16_t kFlagSet = 1;   // the entry holds data
constexpr uint16_t kFlagRead = 2;  // the entry was sent in a request block
constexpr uint8_t kEndByte = 0x03;

// Header offsets of a request block.
constexpr int kKind = 0, kUnit = 1, kMsbFirst = 2, kBlock = 3, kMasks = 9, kDataCount = 13, kUnitCount = 15,
              kAddress = 17;

struct NettoEntry {
    uint32_t address = 0;
    uint8_t data = 0;
    uint8_t mask = 0;
    uint16_t flags = 0;
};

struct NettoTable {
    std::array<NettoEntry, kCDHNettoEntries> entries;
    int count = 0;
    int read_pos = 0;   // next entry to send; also where lookups start
    int job_start = 0;  // the read position at which the last request block began
    int unit = 0;
    int msb_first = 0;
    int block = 0;
    bool org_set = false;
    CDHApiJobDataCallback callback = nullptr;
    std::array<uint8_t, kCDHJobBlockMax> request{};  // the last request block
    std::string program_ref;
    std::string data_ref;
};

NettoTable& T() {
    static NettoTable table;
    return table;
}

int Report(int code, const char* function, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_ERROR, kModule, function, step, text);
}

void Fail(int* err, int code, const char* function, int step, const char* text = nullptr) {
    *err = Report(code, function, step, text);
}

uint32_t GetLe(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// True when entry i holds data. Positions at or beyond the count (a unit
// reaching past the table's end) count as absent.
bool InUse(int i) {
    const NettoTable& t = T();
    return i >= 0 && i < t.count && (t.entries[size_t(i)].flags & kFlagSet);
}

// True when entry i holds data for the address.
bool Holds(int i, uint64_t address) {
    return InUse(i) && T().entries[size_t(i)].address == address;
}

// A whole unit at pos: unit set entries of consecutive addresses from an
// address that is a multiple of the unit, every mask 0xFF.
bool UnitComplete(int pos, int unit) {
    const NettoTable& t = T();
    if (pos < 0 || pos >= t.count) return false;
    uint32_t a = t.entries[size_t(pos)].address;
    if (a % uint32_t(unit) != 0) return false;
    for (int k = 0; k < unit; ++k) {
        if (!Holds(pos + k, uint64_t(a) + k) || t.entries[size_t(pos + k)].mask != 0xFF) return false;
    }
    return true;
}

// How the entries from pos on fill one masked unit: the unit's bytes below the
// first entry (lead), the positions above it whose entry is absent or out of
// order (missing), and the entries carried (copied = unit - lead - missing).
// The carried entries sit after lead padding bytes when the MSB comes first,
// else after missing padding bytes.
struct MaskedLayout {
    uint32_t address = 0;  // of the first entry
    int lead = 0;
    int missing = 0;
    int copied = 0;
    int first = 0;  // data position of the first carried entry
};

MaskedLayout LayOutMaskedUnit(int pos, int unit, int msb_first) {
    MaskedLayout m;
    m.address = T().entries[size_t(pos)].address;
    m.lead = int(m.address % uint32_t(unit));
    int present = unit - m.lead;
    for (int p = 0; p < present; ++p) {
        if (!Holds(pos + p, uint64_t(m.address) + p)) ++m.missing;
    }
    m.copied = present - m.missing;
    m.first = msb_first ? m.lead : m.missing;
    return m;
}

// Writes the address field: the address of the entry at the read position in
// units. A data block must start on a unit unless block addressing is on.
int CalcAdress(int kind) {
    NettoTable& t = T();
    if (!t.org_set) return Report(kCoapiErrFailed, "CalcAdress", 1);
    uint32_t a = t.read_pos < kCDHNettoEntries ? t.entries[size_t(t.read_pos)].address : 0;
    PutLe(&t.request[kAddress], a / uint32_t(t.unit), 4);
    if (!t.block && kind == 1 && a % uint32_t(t.unit) != 0) return Report(kCoapiErrFailed, "CalcAdress", 2);
    return 0;
}

// Starts a request block of the kind: a cleared header with the organisation,
// the masks of a data block and the address.
int MakeHeader(int kind) {
    NettoTable& t = T();
    std::fill(t.request.begin(), t.request.begin() + kCDHJobHeaderSize, 0);
    if (!t.org_set) return Report(kCoapiErrFailed, "MakeHeader", 1);
    t.request[kKind] = uint8_t(kind);
    t.request[kUnit] = uint8_t(t.unit);
    t.request[kMsbFirst] = uint8_t(t.msb_first);
    t.request[kBlock] = uint8_t(t.block);
    if (kind == 1) std::fill_n(&t.request[kMasks], t.unit, 0xFF);
    return CalcAdress(kind);
}

// What a block took from the table.
struct CutBlock {
    int entries = 0;     // entries carried, from the read position on
    int data_count = 0;  // the header's number of data bytes
    int unit_count = 0;
    int data_len = 0;  // data bytes in the block
};

// A data block of whole units from the read position on, at most max_units of
// them and at most kCDHJobDataMax bytes, each following the one before.
void CutDataBlock(int max_units, CutBlock* b) {
    NettoTable& t = T();
    uint32_t a = t.entries[size_t(t.read_pos)].address;
    int pos = t.read_pos, offset = 0;
    while (pos + t.unit <= t.count && b->unit_count < max_units && offset + t.unit <= kCDHJobDataMax &&
           Holds(pos, uint64_t(a) + offset) && UnitComplete(pos, t.unit)) {
        for (int k = 0; k < t.unit; ++k)
            t.request[size_t(kCDHJobHeaderSize + offset + k)] = t.entries[size_t(pos + k)].data;
        pos += t.unit;
        offset += t.unit;
        ++b->unit_count;
    }
    b->entries = b->data_count = b->data_len = offset;
}

// One masked unit of the entries at the read position. An entry among the
// carried ones that is absent or out of order fails with 1000/2; the entries
// before it are passed over (not marked as sent), so a caller that goes on
// meets the failing entry next.
int WriteMaskData(CutBlock* b) {
    NettoTable& t = T();
    MaskedLayout m = LayOutMaskedUnit(t.read_pos, t.unit, t.msb_first);
    std::fill_n(&t.request[kMasks], 4, 0);
    std::fill_n(&t.request[kCDHJobHeaderSize], t.unit, 0);
    for (int i = 0; i < m.copied; ++i) {
        if (!Holds(t.read_pos + i, uint64_t(m.address) + i)) {
            t.read_pos += i;
            return Report(kCoapiErrFailed, "WriteMaskData", 2);
        }
        const NettoEntry& e = t.entries[size_t(t.read_pos + i)];
        t.request[size_t(kMasks + m.first + i)] = e.mask;
        t.request[size_t(kCDHJobHeaderSize + m.first + i)] = e.data;
    }
    b->entries = b->data_count = m.copied;
    b->unit_count = 1;
    b->data_len = t.unit;
    return 0;
}

void MarkSent(int from, int n) {
    for (int i = from; i < from + n; ++i)
        T().entries[size_t(i)].flags |= kFlagRead;
}

// Takes a masked unit's answer back into the entries from the job start on.
int TakeMaskedUnit(const std::vector<uint8_t>& answer, int unit, int msb_first, uint32_t unit_address) {
    NettoTable& t = T();
    char text[64];
    std::snprintf(text, sizeof text, "Adr. %08lX, MaskData\n", static_cast<unsigned long>(unit_address));
    if (!InUse(t.job_start)) return Report(kCoapiErrFailed, "CDHBinBufToNettoData", 4, text);
    MaskedLayout m = LayOutMaskedUnit(t.job_start, unit, msb_first);
    for (int i = 0; i < m.copied; ++i) {
        if (!Holds(t.job_start + i, uint64_t(m.address) + i))
            return Report(kCoapiErrFailed, "CDHBinBufToNettoData", 4, text);
        NettoEntry& e = t.entries[size_t(t.job_start + i)];
        e.data = answer[size_t(kCDHJobHeaderSize + m.first + i)] & e.mask;
    }
    t.job_start += m.copied;
    return 0;
}

// Takes a data block's answer back, unit by unit, into the entries from the
// job start on, which must carry the block's addresses.
int TakeDataBlock(const std::vector<uint8_t>& answer, int unit, int data_count, uint32_t unit_address) {
    NettoTable& t = T();
    for (int offset = 0; offset + unit <= data_count; offset += unit) {
        for (int k = 0; k < unit; ++k) {
            if (!Holds(t.job_start + k, uint64_t(unit_address) * uint32_t(unit) + offset + k)) {
                char text[64];
                std::snprintf(text, sizeof text, "Adr. %08lX, Data\n",
                              static_cast<unsigned long>(unit_address));
                return Report(kCoapiErrFailed, "CDHBinBufToNettoData", 5, text);
            }
            t.entries[size_t(t.job_start + k)].data = answer[size_t(kCDHJobHeaderSize + offset + k)];
        }
        t.job_start += unit;
    }
    return 0;
}

}  // namespace

void CDHResetNettoData() {
    NettoTable& t = T();
    t.count = t.read_pos = t.job_start = 0;
    t.unit = t.msb_first = t.block = 0;
    t.org_set = false;
    for (NettoEntry& e : t.entries)
        e.flags = 0;
}

namespace {

void Append(uint32_t address, uint8_t data, uint8_t mask, const char* function, int* err) {
    NettoTable& t = T();
    *err = 0;
    if (t.count >= kCDHNettoEntries) return Fail(err, kCoapiErrNoMemory, function, 1);
    t.entries[size_t(t.count++)] = NettoEntry{address, data, mask, kFlagSet};
}

}  // namespace

void CDHSetNettoMaskData(uint32_t address, uint8_t data, uint8_t mask, int* err) {
    Append(address, data, mask, "CDHSetNettoMaskData", err);
}

void CDHSetNettoData(uint32_t address, uint8_t data, int* err) {
    Append(address, data, 0xFF, "CDHSetNettoData", err);
}

void CDHGetNettoData(uint32_t address, uint8_t* data, uint8_t* mask, int* err) {
    NettoTable& t = T();
    *data = *mask = 0;
    *err = 0;
    // Lookups mostly go up the table in address order: start where the last
    // one stopped, and only then look at the entries before it.
    if (t.read_pos >= t.count || address < t.entries[size_t(t.read_pos)].address) {
        t.read_pos = 0;
    } else if (t.entries[size_t(t.read_pos)].address < address) {
        ++t.read_pos;
    }
    for (int n = 0; n < t.count; ++n) {
        int i = (t.read_pos + n) % t.count;
        if (Holds(i, address)) {
            *data = t.entries[size_t(i)].data;
            *mask = t.entries[size_t(i)].mask;
            return;
        }
    }
    Fail(err, kCoapiErrFailed, "CDHGetNettoData", 1);
}

bool CDHGetNettoEntry(int index, uint32_t* address, uint8_t* data, uint8_t* mask) {
    const NettoTable& t = T();
    if (index < 0 || index >= t.count) return false;
    const auto& e = t.entries[size_t(index)];
    *address = e.address;
    *data = e.data;
    *mask = e.mask;
    return true;
}

int CDHGetNettoCount() {
    return T().count;
}

void CDHSetDataOrg(int unit, int msb_first, int block, int* err) {
    *err = 0;
    bool unit_ok = unit == 1 || unit == 2 || unit == 4;
    bool flags_ok = (msb_first == 0 || msb_first == 1) && (block == 0 || block == 1);
    if (!unit_ok || !flags_ok) return Fail(err, kCoapiErrFailed, "CDHSetDataOrg", 1);
    NettoTable& t = T();
    t.unit = unit;
    t.msb_first = msb_first;
    t.block = block;
    t.org_set = true;
}

void CDHResetApiJobData() {
    T().read_pos = T().job_start = 0;
}

void CDHGetApiJobData(int max_units, CDHBinBufHandle buffer, int* length, int* units, int* kind, int* err) {
    const char fn[] = "CDHGetApiJobData";
    NettoTable& t = T();
    *length = *units = *kind = *err = 0;
    t.job_start = t.read_pos;
    if (!t.org_set) return Fail(err, kCoapiErrFailed, fn, 1);
    if (!InUse(t.read_pos)) return;  // no more data

    CutBlock b;
    int block_kind = UnitComplete(t.read_pos, t.unit) ? 1 : 2;
    int rc = MakeHeader(block_kind);
    if (rc) return Fail(err, rc, fn, 1);
    if (block_kind == 1) {
        // A maximum below one unit still sends one, so a caller's loop ends.
        CutDataBlock(std::max(max_units, 1), &b);
    } else if ((rc = WriteMaskData(&b)) != 0) {
        return Fail(err, rc, fn, 2);
    }
    PutLe(&t.request[kDataCount], uint32_t(b.data_count), 2);
    PutLe(&t.request[kUnitCount], uint32_t(b.unit_count), 2);
    t.request[size_t(kCDHJobHeaderSize + b.data_len)] = kEndByte;
    int block_len = b.data_len + kCDHJobHeaderSize + 1;

    // The read position moves on whatever the buffer says, so a caller that
    // goes on after a failure still reaches the end; only entries that reached
    // the buffer count as sent.
    int from = t.read_pos;
    t.read_pos += b.entries;
    *units = b.unit_count;
    *kind = block_kind;
    CDHBinBufWrite(buffer, t.request.data(), block_len, err);
    if (*err) return;
    MarkSent(from, b.entries);
    *length = block_len;
}

void CDHGetApiJobByteData(int max_bytes, CDHBinBufHandle buffer, int* length, int* count, int* err) {
    const char fn[] = "CDHGetApiJobByteData";
    NettoTable& t = T();
    *length = *count = *err = 0;
    int rc = 0;
    CDHSetDataOrg(1, 0, 0, &rc);
    if (rc) return Fail(err, kCoapiErrFailed, fn, 1);
    if ((rc = MakeHeader(1)) != 0) return Fail(err, rc, fn, 2);
    if (!t.callback) return Fail(err, kCoapiErrFailed, fn, 3);

    uint16_t allowed = uint16_t(std::clamp(max_bytes, 0, kCDHJobDataMax));
    uint32_t address = 0;
    uint16_t n = 0;
    if (t.callback(&address, &t.request[kCDHJobHeaderSize], allowed, &n) != 0 || n > allowed)
        return Fail(err, kCoapiErrFailed, fn, 4);
    PutLe(&t.request[kAddress], address, 4);
    PutLe(&t.request[kDataCount], n, 2);
    PutLe(&t.request[kUnitCount], n, 2);
    t.request[size_t(kCDHJobHeaderSize + n)] = kEndByte;
    int block_len = n + kCDHJobHeaderSize + 1;
    *count = n;
    CDHBinBufWrite(buffer, t.request.data(), block_len, err);
    if (*err == 0) *length = block_len;
}

void CDHSetApiJobDataCallback(CDHApiJobDataCallback callback) {
    T().callback = callback;
}

void CDHBinBufToNettoData(CDHBinBufHandle buffer, int* err) {
    const char fn[] = "CDHBinBufToNettoData";
    NettoTable& t = T();
    *err = 0;
    int size = 0, status = 0;
    CDHBinBufSize(buffer, &size, &status);
    if (status || size < kCDHJobHeaderSize || size > kCDHJobBlockMax || !t.org_set)
        return Fail(err, kCoapiErrFailed, fn, 1);
    std::vector<uint8_t> answer;
    CDHBinBufRead(buffer, &answer, &status);
    if (status || answer.size() != size_t(size)) return Fail(err, kCoapiErrFailed, fn, 2);
    if (!std::equal(answer.begin(), answer.begin() + kCDHJobHeaderSize, t.request.begin()))
        return Fail(err, kCoapiErrFailed, fn, 3);

    int kind = t.request[kKind], unit = t.request[kUnit];
    int data_len = kind == 2 ? unit : int(GetLe(&t.request[kDataCount], 2));
    // An answer must hold its data and the end byte before any of it is taken.
    if (size < kCDHJobHeaderSize + data_len + 1) return Fail(err, kCoapiErrFailed, fn, 6);
    uint32_t unit_address = GetLe(&t.request[kAddress], 4);
    int rc = 0;
    if (kind == 2) {
        rc = TakeMaskedUnit(answer, unit, t.request[kMsbFirst], unit_address);
    } else if (kind == 1) {
        rc = TakeDataBlock(answer, unit, data_len, unit_address);
    }
    if (rc) {
        *err = rc;
        return;
    }
    if (answer[size_t(kCDHJobHeaderSize + data_len)] != kEndByte) Fail(err, kCoapiErrFailed, fn, 6);
}

void CDHCheckDataUsed(int* err) {
    const char fn[] = "CDHCheckDataUsed";
    NettoTable& t = T();
    *err = 0;
    if (!t.org_set) return Fail(err, kCoapiErrFailed, fn, 1);
    for (int i = 0; i < t.count; ++i) {
        const NettoEntry& e = t.entries[size_t(i)];
        if (!(e.flags & kFlagSet) || (e.flags & kFlagRead)) continue;
        char text[64];
        std::snprintf(text, sizeof text, "Adr. %08lX, Wert %02X, Maske %02X\n",
                      static_cast<unsigned long>(e.address), e.data, e.mask);
        Fail(err, kCoapiErrNettoUnsent, fn, 2, text);
    }
}

void CDHStoreReferenzProgramm(const char* reference) {
    T().program_ref = reference ? reference : "";
}

void CDHStoreReferenzDaten(const char* reference) {
    T().data_ref = reference ? reference : "";
}

namespace {

// Characters from..from+n-1 (1-based) of the text, as far as it reaches.
std::string Chars(const std::string& s, size_t from, size_t n) {
    return from - 1 < s.size() ? s.substr(from - 1, n) : std::string();
}

}  // namespace

void CDHGetReferenzProgramm(std::string* program, std::string* index) {
    const std::string& ref = T().program_ref;
    bool usable = !ref.empty() && ref.size() <= 12;
    *program = usable ? Chars(ref, 1, 8) : "";
    *index = usable ? Chars(ref, 9, 2) : "";
}

void CDHGetReferenzDaten(std::string* first, std::string* second, std::string* third) {
    const std::string& ref = T().data_ref;
    first->clear();
    second->clear();
    third->clear();
    if (ref.empty()) return;
    bool full = ref.size() == 17;
    *first = Chars(ref, 1, full ? 8 : 6);
    *second = Chars(ref, 9, 2);
    *third = Chars(ref, 13, full ? 5 : 4);
}
