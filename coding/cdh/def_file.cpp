// The keyword tables (see def_file.h).
#include "coding/cdh/def_file.h"

#include <cctype>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/nck_util.h"
#include "coding/base/recread.h"
#include "coding/base/sys_conf.h"
#include "platform/path.h"

namespace {

const char kModule[] = "DEF_FILE";

// The keyword index: open addressing over a power-of-two number of slots, each
// holding a keyword's hash and its first entry (+1; 0 is a free slot). Flat
// slots keep a lookup to about two memory reads at full table size.
struct KeywordSlot {
    uint32_t hash = 0;
    uint32_t entry = 0;
};

// What identifies the content of a keyword file: its resolved path, size and
// modification time.
struct FileStamp {
    bool valid = false;
    std::string path;
    uintmax_t size = 0;
    std::filesystem::file_time_type mtime{};
    bool operator==(const FileStamp&) const = default;
};

// One table with its two indexes; both are rebuilt whenever the entries change.
// The stamp is valid only while the entries are those its file gave.
struct KeyTable {
    std::vector<DefKeyEntry> entries;
    std::vector<KeywordSlot> by_keyword;
    std::unordered_map<uint16_t, size_t> by_id;
    FileStamp stamp;
};

KeyTable g_tables[kDefKinds];

KeyTable* Table(int kind) {
    return kind >= 0 && kind < kDefKinds ? &g_tables[kind] : nullptr;
}

// FNV-1a: short keywords hash in a few cycles.
uint32_t Hash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text)
        h = (h ^ uint8_t(c)) * 16777619u;
    return h;
}

// The position of the keyword's slot, or of the free slot where it would go.
size_t FindSlot(const KeyTable& t, std::string_view keyword, uint32_t hash) {
    const size_t mask = t.by_keyword.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const KeywordSlot& s = t.by_keyword[i];
        if (s.entry == 0 || (s.hash == hash && t.entries[s.entry - 1].keyword == keyword)) return i;
    }
}

// Only the first entry of a keyword or index goes in: the first match wins.
void BuildIndexes(KeyTable* t) {
    size_t slots = 16;
    while (slots < 2 * t->entries.size())
        slots *= 2;
    t->by_keyword.assign(slots, KeywordSlot{});
    t->by_id.clear();
    t->by_id.reserve(t->entries.size());
    for (size_t i = 0; i < t->entries.size(); ++i) {
        const uint32_t hash = Hash(t->entries[i].keyword);
        KeywordSlot& s = t->by_keyword[FindSlot(*t, t->entries[i].keyword, hash)];
        if (s.entry == 0) s = {hash, uint32_t(i + 1)};
        t->by_id.try_emplace(t->entries[i].id, i);
    }
}

bool IsUpperOrSpecial(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || IsKeywordSpecialChar(uint8_t(c));
}

bool IsLowerOrSpecial(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || IsKeywordSpecialChar(uint8_t(c));
}

bool IsLetterOrSpecial(char c) {
    return IsUpperOrSpecial(c) || (c >= 'a' && c <= 'z');
}

template <typename Rest>
bool Spelled(std::string_view text, bool first_ok, Rest rest) {
    if (text.empty() || !first_ok) return false;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!rest(text[i])) return false;
    }
    return true;
}

// Reads the SWT_EINTRAG records of an open file into entries. 0 at the end of
// the file, else the code to return.
int ReadEntries(FILE* f, const std::string& full, std::vector<DefKeyEntry>* entries) {
    static const char kFn[] = "LeseDefinitionsdatei";
    while (recReadRecord(f, "SWT_EINTRAG") == 0) {
        if (entries->size() == kDefMaxEntries) {
            entries->clear();
            return CEMSetError(4443, CEM_TRACE, kModule, kFn, 3) - 4400;
        }
        DefKeyEntry e;
        char keyword[kDefMaxKeyword + 1];
        if (recReadWord("KEYID", &e.id) != 0 || recReadStr("KEYWORD", keyword, sizeof keyword) != 0)
            return CEMSetError1(4434, CEM_TRACE, kModule, kFn, 4, full.c_str()) - 4400;
        e.keyword = keyword;
        entries->push_back(std::move(e));
    }
    // A record that cannot be read is not the end of the table.
    if (dlGetErrorRc() != -1) return CEMSetError1(4434, CEM_TRACE, kModule, kFn, 4, full.c_str()) - 4400;
    return 0;
}

// The stamp of the keyword file in the table directory; not valid when the file
// cannot be found.
FileStamp StampOf(const char* file) {
    FileStamp s;
    std::string full, host;
    if (sysConfAddPath(SYS_CONF_TAB_DIR, file, &full) != 0) return s;
    if (platform::PathResolve(full, &host) != platform::kPathOk) return s;
    std::error_code ec;
    s.size = std::filesystem::file_size(host, ec);
    if (ec) return s;
    s.mtime = std::filesystem::last_write_time(host, ec);
    if (ec) return s;
    s.path = host;
    s.valid = true;
    return s;
}

}  // namespace

int LeseDefinitionsdatei(const char* file, int kind) {
    static const char kFn[] = "LeseDefinitionsdatei";
    KeyTable* t = Table(kind);
    if (!t) return CEMSetError(4430, CEM_TRACE, kModule, kFn, 5) - 4400;
    DefFileClear(kind);
    std::string full;
    if (int rc = sysConfAddPath(SYS_CONF_TAB_DIR, file, &full); rc != 0)
        return CEMSetError(4400 + rc, CEM_TRACE, kModule, kFn, 1) - 4400;
    FILE* f = recOpen(full.c_str(), 0);
    if (!f) return CEMSetError1(4432, CEM_TRACE, kModule, kFn, 2, full.c_str()) - 4400;
    std::vector<DefKeyEntry> entries;
    int rc = ReadEntries(f, full, &entries);
    recClose(f);
    DefFileSetEntries(kind, std::move(entries));
    return rc;
}

int DefFileLoadIfChanged(const char* file, int kind) {
    KeyTable* t = Table(kind);
    // Taken before the read: a change while it reads shows at the next call.
    const FileStamp stamp = t ? StampOf(file) : FileStamp{};
    if (stamp.valid && t->stamp == stamp) return 0;
    const int rc = LeseDefinitionsdatei(file, kind);
    if (rc == 0 && t) t->stamp = stamp;
    return rc;
}

int GetKeyId(const char* keyword, uint16_t* id, int kind) {
    *id = 0;
    const KeyTable* t = Table(kind);
    if (!t || !keyword || t->entries.empty()) return 61;
    const std::string_view text = keyword;
    const KeywordSlot& s = t->by_keyword[FindSlot(*t, text, Hash(text))];
    if (s.entry == 0) return 61;
    *id = t->entries[s.entry - 1].id;
    return 0;
}

int GetKeyWord(uint16_t id, std::string* keyword, int kind) {
    keyword->clear();
    const KeyTable* t = Table(kind);
    auto it = t ? t->by_id.find(id) : std::unordered_map<uint16_t, size_t>::const_iterator();
    if (!t || it == t->by_id.end()) {
        return CEMSetError1(4462, CEM_TRACE, kModule, "GetKeyWord", 1, std::to_string(id).c_str()) - 4400;
    }
    *keyword = t->entries[it->second].keyword;
    return 0;
}

const std::vector<DefKeyEntry>& DefFileEntries(int kind) {
    static const std::vector<DefKeyEntry> kNone;
    const KeyTable* t = Table(kind);
    return t ? t->entries : kNone;
}

void DefFileClear(int kind) {
    DefFileSetEntries(kind, {});
}

void DefFileSetEntries(int kind, std::vector<DefKeyEntry> entries) {
    KeyTable* t = Table(kind);
    if (!t) return;
    t->entries = std::move(entries);
    t->stamp = FileStamp{};
    BuildIndexes(t);
}

bool DefIsUpperKeyword(std::string_view text) {
    return Spelled(text, !text.empty() && text[0] >= 'A' && text[0] <= 'Z', IsUpperOrSpecial);
}

bool DefIsPswKeyword(std::string_view text) {
    return Spelled(
        text, !text.empty() && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9')),
        IsLowerOrSpecial);
}

bool DefIsGroupName(std::string_view text) {
    return Spelled(text, !text.empty() && text[0] >= 'A' && text[0] <= 'Z', IsLetterOrSpecial);
}

bool DefNumberedKeyword(std::string_view name, int position, std::string* out) {
    *out = std::string(name) + "[" + std::to_string(position) + "]";
    return out->size() <= kDefMaxKeyword;
}
