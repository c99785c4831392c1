// Group files of the data-set compression and include resolution (see kfsplit.h).
#include "coding/dataset/kfsplit.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recio.h"
#include "coding/dataset/atbutil.h"
#include "platform/path.h"

namespace {

const char kModule[] = "KFSPLIT";
const char kFnAuslagern[] = "RecordAuslagern";
// Include resolution belongs to the expansion's module and error-state numbers.
const char kModuleExpansion[] = "MODDAT2";
const char kFnInclude[] = "RecordIncludieren";
constexpr int16_t kDlModuleExpansion = 101;
constexpr int16_t kDlFnInclude = 20;

// A group file that reaches this size (with room for one more record) is closed.
constexpr long kGroupFileLimit = 65000;
constexpr long kGroupRecordRoom = 254;
// Bytes around a short-form record's data: length byte, type word, check byte.
constexpr uint32_t kShortFormFrame = 4;

// A record stored in a group file.
struct StoredRecord {
    int file = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> data;
};

// The run's group files: their count and the index of their records by
// (record type, size), each list in file and offset order.
struct GroupRun {
    int count = 1;
    std::string base;  // base path the index belongs to
    std::vector<bool> indexed;
    std::map<std::pair<uint16_t, uint16_t>, std::vector<StoredRecord>> records;
};
GroupRun g_run;

// The best stored record for a new one: file, offset and the differing positions.
struct Match {
    int differences = kKfMaxDifferences;
    int file = 0;
    uint32_t offset = 0;
    std::vector<std::pair<uint8_t, uint8_t>> patches;
};

// Reports a failure of RecordAuslagern.
int AuslagernFail(int16_t rc, int code, int step, const char* text) {
    return atbFail(rc, code, kModule, ATB_DL_KFSPLIT, kFnAuslagern, 1, step, text);
}

void ForgetIndex(const std::string& base) {
    g_run.base = base;
    g_run.indexed.clear();
    g_run.records.clear();
}

// Reads group file number into the index; 0, -4 (not readable) or -1 (read error).
int IndexGroupFile(int number) {
    std::string name = kfsplitGroupName(g_run.base, number);
    FILE* f = dlOpenRead(name.c_str());
    if (!f) return AuslagernFail(-4, 4204, 1, name.c_str());
    int rc = 0;
    for (;;) {
        long at = recFtell(f);
        uint16_t type = 0;
        if (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) != 0) {
            if (dlGetErrorRc() != -1) rc = -1;
            break;
        }
        const dlRecordBuffer* rec = dlGetCurrentRecord();
        g_run.records[{type, rec->length}].push_back(
            StoredRecord{number, uint32_t(at), std::vector<uint8_t>(rec->data, rec->data + rec->length)});
    }
    dlClose(f);
    if (rc == 0) g_run.indexed[size_t(number)] = true;
    return rc;
}

int EnsureIndexed() {
    if (g_run.indexed.size() < size_t(g_run.count)) g_run.indexed.resize(size_t(g_run.count), false);
    for (int n = 0; n < g_run.count; ++n) {
        if (g_run.indexed[size_t(n)]) continue;
        if (int rc = IndexGroupFile(n)) return rc;
    }
    return 0;
}

// Differences between a stored record and the new one, counted up to limit.
int CountDifferences(const std::vector<uint8_t>& stored, const uint8_t* data, int limit) {
    int n = 0;
    for (size_t i = 0; i < stored.size() && n < limit; ++i)
        n += stored[i] != data[i];
    return n;
}

Match FindBest(uint16_t type, const uint8_t* data, uint16_t size) {
    Match best;
    auto it = g_run.records.find({type, size});
    if (it == g_run.records.end()) return best;
    for (const StoredRecord& stored : it->second) {
        int n = CountDifferences(stored.data, data, best.differences);
        if (n >= best.differences) continue;
        best.differences = n;
        best.file = stored.file;
        best.offset = stored.offset;
        best.patches.clear();
        for (size_t i = 0; i < stored.data.size(); ++i) {
            if (stored.data[i] != data[i]) best.patches.emplace_back(uint8_t(i), data[i]);
        }
        if (n == 0) break;
    }
    return best;
}

// Begins the next group file empty; 0 or -1.
int BeginNextGroupFile() {
    std::string name = kfsplitGroupName(g_run.base, g_run.count);
    atbPrint("Erzeuge Gruppendatei %s\n", name.c_str());
    platform::PathRemove(name);
    FILE* f = platform::PathFopen(name, "wb");
    if (!f || std::fclose(f) != 0) {
        atbPrint("\nFehler beim Öffnen der Gruppendatei: %s\n!", name.c_str());
        return -1;
    }
    ++g_run.count;
    g_run.indexed.resize(size_t(g_run.count), false);
    g_run.indexed.back() = true;
    return 0;
}

// Appends the record to the current group file; fills match with its place.
int AppendToGroup(uint16_t type, const uint8_t* data, uint16_t size, long* groupBytes, Match* match) {
    int number = g_run.count - 1;
    std::string name = kfsplitGroupName(g_run.base, number);
    FILE* f = dlOpenWrtFileAppend(name.c_str());
    if (!f) return AuslagernFail(-5, 4205, 2, name.c_str());
    bool written = dlWrtRecord(f, DL_MODE_HEADERED, type, data, size) == 0;
    long end = recFtell(f);
    if (dlCloseWrtFile(f) != 0 || !written || end < 0) return AuslagernFail(-7, 4207, 3, name.c_str());
    *match = Match{};
    match->file = number;
    match->offset = uint32_t(end) - size - kShortFormFrame;
    g_run.records[{type, size}].push_back(
        StoredRecord{number, match->offset, std::vector<uint8_t>(data, data + size)});
    if (groupBytes) *groupBytes = end;
    if (end + kGroupRecordRoom > kGroupFileLimit) return BeginNextGroupFile();
    return 0;
}

int WriteInclude(FILE* dataset, const Match& match) {
    std::vector<uint8_t> rec = {uint8_t(match.file)};
    for (int shift = 0; shift < 32; shift += 8)
        rec.push_back(uint8_t(match.offset >> shift));
    rec.push_back(uint8_t(match.patches.size()));
    for (const auto& [position, value] : match.patches) {
        rec.push_back(position);
        rec.push_back(value);
    }
    return dlWrtRecord(dataset, DL_MODE_HEADERED, kKfIncludeRecord, rec.data(), uint16_t(rec.size())) == 0
               ? 0
               : -1;
}

int IncludeFail(int code, int step, int16_t rc, const char* text = nullptr) {
    return atbFail(rc, code, kModuleExpansion, kDlModuleExpansion, kFnInclude, kDlFnInclude, step, text);
}

}  // namespace

void kfsplitResetGroups() {
    g_run.count = 1;
    ForgetIndex("");
}

std::string kfsplitGroupName(const std::string& base, int number) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%02X", unsigned(number) & 0xFFu);
    return base + suffix;
}

std::string kfsplitCurrentGroupName(const std::string& base) {
    return kfsplitGroupName(base, g_run.count - 1);
}

int kfsplitGroupCount() {
    return g_run.count;
}

int kfsplitGetDirectory(const char* path, std::string* out) {
    out->clear();
    std::string p = path ? path : "";
    if (p.size() > 256) return -1;
    size_t sep = p.find_last_of("\\/");
    if (sep != std::string::npos) *out = p.substr(0, sep + 1);
    return 0;
}

int16_t RecordAuslagern(FILE* dataset, const char* base, uint16_t type, long* groupBytes) {
    std::vector<uint8_t> record(dlGetWrtRecordBuf(), dlGetWrtRecordBuf() + dlGetWrtRecordLen());
    uint16_t size = uint16_t(record.size());
    // Group files hold short-form records; an include patch position is one byte.
    if (size > 255) return int16_t(AuslagernFail(-7, 4207, 3, base));
    if (g_run.base != base) ForgetIndex(base);
    if (int rc = EnsureIndexed()) return int16_t(rc);

    Match match = FindBest(type, record.data(), size);
    if (match.differences >= kKfMaxDifferences) {
        if (int rc = AppendToGroup(type, record.data(), size, groupBytes, &match)) return int16_t(rc);
    }
    return int16_t(WriteInclude(dataset, match));
}

int16_t RecordIncludieren(const char* includeBase, uint16_t* type) {
    uint8_t number = 0, count = 0;
    uint32_t offset = 0;
    if (dlGetByteFromRecord(&number) || dlGetLongFromRecord(&offset) || dlGetByteFromRecord(&count))
        return int16_t(IncludeFail(4004, 1, -4));
    if (count > kKfMaxDifferences) return int16_t(IncludeFail(4004, 2, -4));
    std::vector<std::pair<uint8_t, uint8_t>> patches(count);
    for (auto& [position, value] : patches) {
        if (dlGetByteFromRecord(&position) || dlGetByteFromRecord(&value))
            return int16_t(IncludeFail(4004, 1, -4));
    }
    std::string name = kfsplitGroupName(includeBase ? includeBase : "", number);
    FILE* f = dlOpenRead(name.c_str());
    if (!f) return int16_t(IncludeFail(4002, 3, -2, name.c_str()));
    int rc = 0;
    if (recFseek(f, long(offset), SEEK_SET) != 0)
        rc = IncludeFail(4004, 4, -4, name.c_str());
    else if (dlReadCurrentRecord(f, DL_MODE_HEADERED, type, 0xFFFF) != 0)
        rc = IncludeFail(4004, 5, -4, name.c_str());
    for (size_t i = 0; rc == 0 && i < patches.size(); ++i) {
        if (dlReadPatchByte(patches[i].first, patches[i].second) != 0)
            rc = IncludeFail(4004, 6, -4, name.c_str());
    }
    dlClose(f);
    return int16_t(rc);
}
