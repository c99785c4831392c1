// The SGET ECU table (see sge_proc.h).
#include "coding/cdh/sge_proc.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recio.h"
#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/bau_conf.h"
#include "platform/text.h"

namespace {

const char kModule[] = "SGE_PROC";

struct SgeEntry {
    bool valid = false;
    int line = 0;
    std::string sgname, umrsg, cbd, cabd, sgbd, vm;
};

// New entries go to position count, and the positions below it are the counted ones. Entries are
// not removed singly, so a position keeps its meaning until the table is reset.
struct SgeTable {
    std::array<SgeEntry, kSgeMaxEntries> entries;
    int count = 0;
    int cursor = 0;
    bool read_all = false, skip_check = false;
};

SgeTable g_sge;

enum Type { VM, SGBD, VMSGBD, CONTINUATION, kTypeCount };
const char* const kTypeNames[kTypeCount] = {"SGAUSWAHL_VM", "SGAUSWAHL_SGBD", "SGAUSWAHL_VMSGBD",
                                            "AUFTRAGSAUSDRUCK"};

int Report(int code, const char* function, int step, const char* text = nullptr) {
    return CEMSetError1(code, CEM_TRACE, kModule, function, step, text) - 4400;
}

// "V" + series + UMRSG + "." + VMG; false when it exceeds its field.
bool BuildVmName(const std::string& umrsg, const std::string& vmg, std::string* vm) {
    *vm = "V" + bauConfGetCurrentBaureihe() + umrsg + "." + vmg;
    // The name is written even when it is too long, so that ReadEntry can report it. Series X10,
    // UMRSG KMB_E89 and VMG P01 give VX10KMB_E89.P01, 15 characters.
    return vm->size() <= kSgeMaxVmName;
}

SgeNames Names(const SgeEntry& e) {
    const size_t dot = e.vm.find('.');
    return {e.sgname, e.cbd, e.cabd, e.sgbd, e.umrsg, dot == std::string::npos ? e.vm : e.vm.substr(dot + 1)};
}

// True for a text that fits a field of at most max characters.
bool Fits(const char* text, size_t max) {
    return !text || std::strlen(text) <= max;
}

// Reads a name field of the current record: an absent field stays empty. False
// when it cannot be read (longer than its field included).
bool ReadName(const char* field, size_t max, std::string* out) {
    // Sized for UMRSG, the longest field, and the terminator; a larger max would overrun it. The
    // zeros turn an absent field into an empty text.
    char text[kSgeMaxUmrsg + 1] = {};
    const int rc = recReadStr(field, text, uint16_t(max + 1));
    if (rc != 0 && rc != REC_ABSENT_FIELD) return false;
    *out = text;
    return true;
}

// Reads the fields of the current record of the type into entry. 0 or 34.
int ReadEntry(int type, SgeEntry* entry) {
    static const char kFn[] = "GetSgeFile";
    *entry = SgeEntry{};
    std::string vmg;
    const bool sgbd = type != VM, vm = type != SGBD;
    const struct {
        bool wanted;
        const char* field;
        size_t max;
        std::string* out;
    } fields[] = {{true, "SGNAME", kSgeMaxName, &entry->sgname}, {true, "CBD", kSgeMaxName, &entry->cbd},
                  {sgbd, "CABD", kSgeMaxName, &entry->cabd},     {sgbd, "SGBD", kSgeMaxName, &entry->sgbd},
                  {true, "UMRSG", kSgeMaxUmrsg, &entry->umrsg},  {vm, "VMG", kSgeMaxName, &vmg}};
    for (const auto& f : fields) {
        if (f.wanted && !ReadName(f.field, f.max, f.out)) return Report(4434, kFn, 8, f.field);
    }
    if (vm && !BuildVmName(entry->umrsg, vmg, &entry->vm)) return Report(4434, kFn, 8, entry->vm.c_str());
    return 0;
}

// The record type of the current record, or -1.
int CurrentType(const uint16_t* ids) {
    for (int t = 0; t < kTypeCount; ++t) {
        if (recGetRecordId() == ids[t]) return t;
    }
    return -1;
}

// Takes one SGAUSWAHL record at position pos (just read) into the table. 0 or the code.
int TakeRecord(FILE* f, long pos, int type, const uint16_t* ids) {
    static const char kFn[] = "GetSgeFile";
    int32_t holds = 0;
    uint16_t continuations = 0;
    if (int rc = ausdruckCheckAuftrag(f, &holds, &continuations, 0); rc != 0) return rc;
    // A record that does not hold takes no space, and neither its fields nor its UMRSG are
    // checked. The next read in ReadRecords then relies on the file standing behind the
    // continuations.
    if (!holds && !g_sge.read_all) return 0;
    if (g_sge.count >= kSgeMaxEntries) return Report(4443, kFn, 7);
    // Evaluating the expression may have moved the file on, so the record is read again for its
    // fields. Its continuations are then stepped over below, or ReadRecords would refuse the first
    // of them.
    if (recFseek(f, pos, SEEK_SET) != 0 || recReadRecord(f, "") != 0) return Report(4434, kFn, 6);
    SgeEntry entry;
    if (int rc = ReadEntry(type, &entry); rc != 0) return rc;
    if (bauConfGetSgIndex(entry.umrsg.c_str(), &entry.line) != 0)
        return Report(4434, kFn, 3, entry.umrsg.c_str());
    entry.valid = holds != 0;
    // Counted before the continuations are checked, so an error in them leaves this entry in the
    // table.
    g_sge.entries[g_sge.count++] = entry;
    for (uint16_t i = 0; i < continuations; ++i) {
        if (recReadRecord(f, "") != 0 || CurrentType(ids) != CONTINUATION) return Report(4434, kFn, 4);
    }
    return 0;
}

int ReadRecords(FILE* f, const uint16_t* ids) {
    static const char kFn[] = "GetSgeFile";
    for (;;) {
        const long pos = recFtell(f);
        if (recReadRecord(f, "") != 0) return recAtEnd() ? 0 : Report(4434, kFn, 6);
        const int type = CurrentType(ids);
        // TakeRecord has used up the continuations that belong to a stored record, so one found
        // here has no owner.
        if (type < 0 || type == CONTINUATION) return Report(4434, kFn, 5);
        if (int rc = TakeRecord(f, pos, type, ids); rc != 0) return rc;
    }
}

bool ValidLine(const SgeEntry& e, int line) {
    return e.valid && e.line == line;
}

}  // namespace

int sgeReadSget() {
    sgeResetSgetData();
    std::string path, container;
    if (int rc = bauConfGetDataFile(2, &path, &container); rc != 0) return rc;
    return GetSgeFile(path, container);
}

// The read-all flag must survive this, as sgeReadSget resets the table before GetSgeFile looks at
// the flag.
void sgeResetSgetData() {
    for (SgeEntry& e : g_sge.entries)
        e = SgeEntry{};
    g_sge.count = 0;
}

void sgeSetReadAllSg() {
    g_sge.read_all = true;
}

void sgeSetSkipBauConfCheck() {
    g_sge.skip_check = true;
}

int sgeSetSgetData(const char* key, const char* sgname, const char* cbd, const char* cabd, const char* sgbd,
                   const char* umrsg, const char* vmg) {
    static const char kFn[] = "sgeSetSgetData";
    const bool skip = g_sge.skip_check;
    // Taken and cleared before the checks, so a refused call uses up the skip too.
    g_sge.skip_check = false;
    auto text = [](const char* t) { return std::string(t ? t : ""); };
    std::string vm;
    // A text that does not fit its field is refused whole, never cut into another name.
    if (!key || !*key || !Fits(sgname, kSgeMaxName) || !Fits(cbd, kSgeMaxName) || !Fits(cabd, kSgeMaxName) ||
        !Fits(sgbd, kSgeMaxName) || !Fits(umrsg, kSgeMaxUmrsg) || !Fits(vmg, kSgeMaxName) ||
        !BuildVmName(text(umrsg), text(vmg), &vm))
        return Report(4430, kFn, 1, key);
    // Only valid entries are found, so for an invalidated name a new entry is added. The key may
    // differ from umrsg, and the entry found is then renamed.
    const int found = sgeGetSgIndex(key);
    if (found < 0 && g_sge.count >= kSgeMaxEntries) return Report(4443, kFn, 3, key);
    SgeEntry& e = g_sge.entries[found >= 0 ? found : g_sge.count];
    e.sgname = text(sgname);
    e.cbd = text(cbd);
    e.cabd = text(cabd);
    e.sgbd = text(sgbd);
    e.umrsg = text(umrsg);
    e.vm = vm;
    int line = 0;
    // A new entry without a line stays at the position behind the count, and the next one added
    // overwrites it.
    if (!skip && bauConfGetSgIndex(e.umrsg.c_str(), &line) != 0) return Report(4434, kFn, 2, e.umrsg.c_str());
    e.line = line;
    if (found < 0) {
        e.valid = true;
        ++g_sge.count;
    }
    return 0;
}

// The first match wins: of two entries with the same UMRSG, the later one is not reached by name
// while the first is valid. Null counts as the empty name.
int sgeGetSgIndex(const char* ecu) {
    const std::string_view name = std::string_view(ecu ? ecu : "").substr(0, kSgeMaxUmrsg);
    for (int i = 0; i < g_sge.count; ++i) {
        const SgeEntry& e = g_sge.entries[i];
        if (e.valid && platform::EqualNoCase(std::string_view(e.umrsg).substr(0, kSgeMaxUmrsg), name))
            return i;
    }
    return -1;
}

int sgeGetSgetData(const char* ecu, SgeNames* out) {
    *out = SgeNames{};
    const int i = sgeGetSgIndex(ecu);
    if (i < 0) return Report(4430, "sgeGetSgetData", 1, ecu);
    *out = Names(g_sge.entries[i]);
    return 0;
}

int sgeGetNextSgetData(int first, SgeNames* out) {
    *out = SgeNames{};
    // The cursor is shared by all callers, so two walks cannot be interleaved. It is held at 819
    // once past the end, however many calls follow.
    g_sge.cursor = first == 1 ? 0 : g_sge.cursor + 1;
    if (g_sge.cursor >= kSgeMaxEntries) {
        g_sge.cursor = kSgeMaxEntries;
        return 0;
    }
    *out = Names(g_sge.entries[g_sge.cursor]);
    return 0;
}

int sgeGetDateiName(int line, int kind, std::string* out) {
    static const char kFn[] = "sgeGetDateiName";
    out->clear();
    const int slot = sgeGetSlotByLine(line);
    if (slot < 0) return Report(4430, kFn, 1);
    const SgeEntry& e = g_sge.entries[slot];
    switch (kind) {
        case 1:
            *out = e.vm;
            return 0;
        case 2:
            *out = e.sgname + "." + e.cbd;
            return 0;
        case 3:
            *out = e.sgbd;
            return 0;
        case 4:
            *out = e.cabd;
            return 0;
        default:
            return Report(4430, kFn, 2);
    }
}

int sgeGetSgLineIndex(const char* ecu, int* line) {
    const std::string name = ecu ? ecu : "";
    for (int l = 0; l < kSgeMaxEntries; ++l) {
        // The slot test is needed because sgeGetUmrsgByLine gives XXX for a line without a valid
        // entry, which a name XXX would match.
        if (sgeGetSlotByLine(l) >= 0 && sgeGetUmrsgByLine(l) == name) {
            *line = l;
            return 0;
        }
    }
    for (int l = 0; l < bauConfGetSgCount(); ++l) {
        std::string beztab;
        // Every name starts with an empty text, so an empty table name has to be left out. KM_NEU
        // matches the table name KM; the result 1 does not mean that the ECU table holds KM_NEU.
        if (bauConfGetSgBezeichner(l, 1, &beztab) == 0 && !beztab.empty() && name.starts_with(beztab)) {
            *line = l;
            return 1;
        }
    }
    return -1;
}

int sgeGetValidUmrsgList(std::string* out) {
    out->clear();
    for (int i = 0; i < g_sge.count; ++i) {
        if (g_sge.entries[i].valid) *out += g_sge.entries[i].umrsg + ",";
    }
    return out->empty() ? -1 : 0;
}

// Several entries can share a line, such as LM_E89 and LM_X when both begin with the table name
// LM. The valid one at the lowest position stands for the line, and invalidating it lets the next
// one take its place.
int sgeGetSlotByLine(int line) {
    for (int i = 0; i < g_sge.count; ++i) {
        if (ValidLine(g_sge.entries[i], line)) return i;
    }
    return -1;
}

std::string sgeGetUmrsgByLine(int line) {
    const int slot = sgeGetSlotByLine(line);
    return slot < 0 ? "XXX" : g_sge.entries[slot].umrsg;
}

int sgeInvalidateLine(int line) {
    const int slot = sgeGetSlotByLine(line);
    if (slot < 0) return -1;
    g_sge.entries[slot].valid = false;
    return 0;
}

int sgeValidateLine(int line) {
    for (int i = 0; i < g_sge.count; ++i) {
        if (g_sge.entries[i].line == line) {
            g_sge.entries[i].valid = true;
            return 0;
        }
    }
    return -1;
}

// Texts, line indexes and the count stay, so sgeValidateLine can bring entries back.
void sgeInvalidateAll() {
    for (SgeEntry& e : g_sge.entries)
        e.valid = false;
}

int sgeCountValid() {
    int n = 0;
    for (int i = 0; i < g_sge.count; ++i)
        n += g_sge.entries[i].valid ? 1 : 0;
    return n;
}

int sgeGetLineOfSlot(int slot) {
    // The bound is the table size and not the count, so after a reset an unused position gives 0,
    // not -1.
    return slot >= 0 && slot < kSgeMaxEntries ? g_sge.entries[slot].line : -1;
}

int sgeGetCount() {
    return g_sge.count;
}

// Appends to the table; the reset is left to sgeReadSget. Each step runs only while rc is 0, so
// the first error is the one returned, and entries taken before it stay.
int GetSgeFile(const std::string& path, const std::string& container) {
    static const char kFn[] = "GetSgeFile";
    FILE* f = bauConfOpenDataFile(path, container);
    int rc = 0;
    if (!f) {
        rc = Report(4432, kFn, 1, path.c_str());
    } else {
        uint16_t ids[kTypeCount];
        for (int t = 0; t < kTypeCount && rc == 0; ++t) {
            ids[t] = recGetRecIdByName(kTypeNames[t]);
            if (ids[t] == 0xFFFF) rc = Report(4450, kFn, 1);
        }
        if (rc == 0 && CheckFileName(path.c_str(), f) != 0) rc = Report(4446, kFn, 2, path.c_str());
        if (rc == 0) rc = ReadRecords(f, ids);
        recClose(f);
    }
    // Cleared even when the file did not open, so the flag cannot reach a later read.
    g_sge.read_all = false;
    return rc;
}
