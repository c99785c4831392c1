// The ECU ident table and the SGVT file (see sgv_proc.h).
#include "coding/cdh/sgv_proc.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "coding/base/cem.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/cdh/ausdruck.h"
#include "coding/cdh/bau_conf.h"
#include "coding/cdh/sw_array.h"

namespace {

const char kModule[] = "SGV_PROC";

struct SgIdEntry {
    std::string ecu, index;
    int32_t disabled = 0;
};

struct SgIdTable {
    std::array<SgIdEntry, kSgIdMaxEntries> entries;
    int count = 0;
    // One cursor serves both GetNextSgIdInfo and GetNextDisabledSgIdInfo, so the two walks cannot
    // be interleaved.
    int cursor = 0;
    // Position of the entry that OnHead marks disabled, or -1 when a pass runs for no table entry.
    // SearchSgIdInfo and GetAswFromSgvtAll set it; GetAswFromSgvt puts it back to -1.
    int current = -1;
    int32_t ci_read = 0;
};

SgIdTable g_table;

// The state of one SGVT pass.
struct Pass {
    // matched: the wanted group's head was seen; holds: ASW lists that follow set their bits;
    // stop: the pass is over and counts as a success.
    bool matched = false, holds = false, stop = false;
};

enum Type { HEAD, CONTINUATION, ASW, kTypeCount };
const char* const kTypeNames[kTypeCount] = {"AUFTRAGSAUSDRUCK", "AUFTRAGSAUSDRUCK2", "VERSIONS_ASW"};

// Gives the caller the short form of the code, so 4513 becomes 113.
int Report(int code, const char* function, int step, const char* text = nullptr, int level = CEM_TRACE) {
    return CEMSetError1(code, level, kModule, function, step, text) - 4400;
}

// The first entry of the name, -1 when none.
int Find(const std::string& ecu) {
    for (int i = 0; i < g_table.count; ++i) {
        if (g_table.entries[i].ecu == ecu) return i;
    }
    return -1;
}

// The first entry of the name; -1 when none, for an empty table and for an
// empty name (reported for function).
int Lookup(const char* ecu, const char* function) {
    // Tested before the name, so an empty name against an empty table gives -1 without a report.
    if (g_table.count == 0) return -1;
    if (!ecu || !*ecu) {
        Report(4513, function, 1);
        return -1;
    }
    return Find(ecu);
}

// Moves the walk cursor: to 0 with first 1, else on by one. True while it is on an entry.
bool MoveCursor(int first) {
    g_table.cursor = first == 1 ? 0 : g_table.cursor + 1;
    return g_table.cursor < g_table.count;
}

// A group head: reads the family and CBD, evaluates the expression and tells
// whether it is the wanted ECU's group. 0 or 112.
int OnHead(FILE* f, const std::string& ecu, const std::string& index, Pass* pass) {
    static const char kFn[] = "RecFncAuftrag";
    // The group before this head was the wanted one and held. Its lists are done, so one pass
    // applies one group at most.
    if (pass->matched) {
        pass->stop = true;
        return 0;
    }
    *pass = Pass{};
    char family[64], cbd[64];
    int32_t holds = 0;
    uint16_t continuations = 0;
    // The expression is evaluated for foreign groups too, so a bad one anywhere ahead of the
    // wanted group fails the whole pass.
    if (CheckRc(int16_t(recReadStr("SG_FAM", family, sizeof family))) != 0 ||
        CheckRc(int16_t(recReadStr("CBD", cbd, sizeof cbd))) != 0 ||
        ausdruckCheckAuftrag(f, &holds, &continuations, 0) != 0)
        return Report(4512, kFn, 1);
    pass->holds = holds != 0;
    // CBD "C05" matches index "05". The empty test must come first, because cbd + 1 on an empty
    // text would point behind its terminator.
    pass->matched = family == ecu && cbd[0] != '\0' && index == cbd + 1;
    // A foreign group whose expression holds must not let its ASW lists set bits.
    if (!pass->matched) pass->holds = false;
    // The wanted ECU is ruled out by its first matching group; later groups for the same ECU and
    // index are not tried. The report is only a note, since the result stays 0.
    if (pass->matched && !pass->holds) {
        if (g_table.current >= 0) g_table.entries[g_table.current].disabled = 1;
        Report(4512, kFn, 2, ecu.c_str());
        pass->stop = true;
    }
    return 0;
}

// An ASW list: its bits are set while the group's expression holds. 0 or 111.
int OnAsw(const Pass& pass) {
    static const char kFn[] = "RecFncAsw";
    const uint16_t count = recReadRepeatCount();
    // The values are read even when the group does not hold, so an unreadable list is still an
    // error. Bits set before a failing value stay set.
    for (uint16_t i = 0; i < count; ++i) {
        uint16_t asw = 0;
        if (CheckRc(int16_t(recReadWord("VERSIONS_ASW", &asw))) != 0) {
            // Both failures end in step 5; the report just before it tells the cause, step 1 for
            // reading and step 2 for the array.
            Report(4511, kFn, 1, nullptr, CEM_SILENT);
            return Report(4511, kFn, 5);
        }
        if (pass.holds && PutAswToArray(asw) != 0) {
            Report(4511, kFn, 2);
            return Report(4511, kFn, 5);
        }
    }
    return 0;
}

int ReadGroups(FILE* f, const std::string& ecu, const std::string& index, const uint16_t* ids) {
    Pass pass;
    // stop is tested before the read, so nothing behind the deciding record is looked at. A
    // nonzero read result means the end of the file or damage, which the return below tells apart.
    while (!pass.stop && recReadRecord(f, "") == 0) {
        const uint16_t id = recGetRecordId();
        int rc = 0;
        if (id == ids[HEAD]) {
            rc = OnHead(f, ecu, index, &pass);
        } else if (id == ids[CONTINUATION]) {
            rc = Report(4512, "GetSgvtFile", 4);
        } else if (id == ids[ASW]) {
            // Before the first head holds is false, so a leading list sets nothing.
            rc = OnAsw(pass);
        } else {
            rc = Report(4455, "GetSgvtFile", 6);
        }
        if (rc != 0) return rc;
    }
    // Reaching the end without a matching group is a success: the ECU simply gets no ASW.
    return pass.stop || recAtEnd() ? 0 : Report(4434, "GetSgvtFile", 7);
}

}  // namespace

// Leaves the ci_read mark alone; ClearCILesenErfolgt is the call that drops both.
void ResetSgIdInfo() {
    for (SgIdEntry& e : g_table.entries)
        e = SgIdEntry{};
    g_table.count = 0;
}

int PutSgIdInfo(const char* ecu, const char* index) {
    static const char kFn[] = "PutSgIdInfo";
    // A null text counts as empty and is refused below.
    const size_t name_len = ecu ? std::strlen(ecu) : 0, index_len = index ? std::strlen(index) : 0;
    // A text that does not fit its field is refused whole: a cut name could
    // stand for another ECU.
    if (name_len == 0 || index_len == 0 || name_len > kSgIdMaxName || index_len > kSgIdMaxIndex)
        return Report(4513, kFn, 1, ecu);
    if (g_table.count >= kSgIdMaxEntries) return Report(4513, kFn, 2, ecu);
    // Duplicates are accepted. Find returns the first entry of a name, so a later one is reached
    // only by walking the table.
    g_table.entries[g_table.count++] = SgIdEntry{ecu, index, 0};
    return 0;
}

int CheckSgIdInfo(const char* ecu, std::string* index) {
    const int i = Lookup(ecu, "CheckSgIdInfo");
    if (i < 0 || g_table.entries[i].index.empty()) return 0;
    *index = g_table.entries[i].index;
    return 1;
}

int SearchSgIdInfo(const char* ecu, std::string* index) {
    const int i = Lookup(ecu, "SearchSgIdInfo");
    if (i < 0) return 0;
    g_table.current = i;
    if (g_table.entries[i].index.empty()) return Report(4513, "SearchSgIdInfo", 1, ecu);
    *index = g_table.entries[i].index;
    return 1;
}

int GetNextSgIdInfo(int first, std::string* ecu, std::string* index) {
    if (!MoveCursor(first)) return 0;
    *ecu = g_table.entries[g_table.cursor].ecu;
    *index = g_table.entries[g_table.cursor].index;
    return 1;
}

// Callers must loop until -1: a 0 here only means that this entry is not disabled, while in
// GetNextSgIdInfo it ends the walk.
int GetNextDisabledSgIdInfo(int first, std::string* ecu, std::string* index) {
    if (!MoveCursor(first)) return -1;
    const SgIdEntry& e = g_table.entries[g_table.cursor];
    if (!e.disabled) return 0;
    *ecu = e.ecu;
    *index = e.index;
    return 1;
}

void SetCILesenErfolgt() {
    g_table.ci_read = 1;
}

void ClearCILesenErfolgt() {
    ResetSgIdInfo();
    g_table.ci_read = 0;
}

int GetCILesenErfolgt() {
    return g_table.ci_read;
}

int GetAswFromSgvtAll(const char* ecu) {
    static const char kFn[] = "GetAswFromSgvtAll";
    if (g_table.count == 0) return 0;
    if (ecu && *ecu) {
        std::string index;
        // Also makes the entry current, so that a false expression marks the right ECU.
        const int found = SearchSgIdInfo(ecu, &index);
        if (found != 0 && found != 1) return Report(4513, kFn, 4, ecu);
        if (found == 1 && GetAswFromSgvt(ecu, index.c_str()) != 0) return Report(4513, kFn, 2, ecu);
        return 0;
    }
    // Each entry gets its own pass over the file. Nothing here clears the ASW array, so the bits
    // of all entries add up.
    for (int i = 0; i < g_table.count; ++i) {
        // Needed in every round, because GetAswFromSgvt resets it after each pass.
        g_table.current = i;
        const SgIdEntry& e = g_table.entries[i];
        if (GetAswFromSgvt(e.ecu.c_str(), e.index.c_str()) != 0) return Report(4513, kFn, 1, e.ecu.c_str());
    }
    return 0;
}

int GetAswFromSgvt(const char* ecu, const char* index) {
    std::string path, container;
    int rc = bauConfGetDataFile(4, &path, &container);
    if (rc == 0) rc = GetSgvtFile(path, container, ecu, index);
    // Done on failure as well, so a later direct call of GetSgvtFile cannot disable a leftover
    // entry.
    g_table.current = -1;
    return rc;
}

int GetSgvtFile(const std::string& path, const std::string& container, const char* ecu, const char* index) {
    static const char kFn[] = "GetSgvtFile";
    FILE* f = bauConfOpenDataFile(path, container);
    if (!f) return Report(4432, kFn, 1, path.c_str());
    uint16_t ids[kTypeCount];
    int rc = 0;
    // From here on each step runs only while rc is 0, so every path after the open reaches the one
    // recClose.
    for (int t = 0; t < kTypeCount && rc == 0; ++t) {
        ids[t] = recGetRecIdByName(kTypeNames[t]);
        if (ids[t] == 0xFFFF) rc = Report(4450, kFn, 1);
    }
    // Comes before the groups, so a file that fails the name check sets no bits.
    if (rc == 0 && CheckFileName(path.c_str(), f) != 0) rc = Report(4446, kFn, 2, path.c_str());
    if (rc == 0) rc = ReadGroups(f, ecu ? ecu : "", index ? index : "", ids);
    recClose(f);
    return rc;
}
