// The script host's cache of loaded scripts (see ultcache.h).
#include "coding/script/ultcache.h"

#include <filesystem>
#include <list>
#include <memory>
#include <system_error>

#include "coding/script/ultexec.h"
#include "coding/script/ultprog.h"
#include "coding/script/ultvalue.h"

namespace {

namespace fs = std::filesystem;

// A file as it was when the entry was made.
struct FileStamp {
    std::string path;
    uintmax_t size = 0;
    fs::file_time_type time;
    bool operator==(const FileStamp&) const = default;
};

struct CacheEntry {
    std::string key;
    std::vector<FileStamp> files;
    UltProgram program;
    UltValueArea globals, constants;
};

std::list<std::unique_ptr<CacheEntry>> g_entries;  // the newest first
bool g_enabled = true;

bool Stamp(const std::string& path, FileStamp* stamp) {
    std::error_code ec;
    stamp->path = path;
    stamp->size = fs::file_size(path, ec);
    if (ec) return false;
    stamp->time = fs::last_write_time(path, ec);
    return !ec;
}

bool Unchanged(const CacheEntry& e) {
    for (const FileStamp& f : e.files) {
        FileStamp now;
        if (!Stamp(f.path, &now) || !(now == f)) return false;
    }
    return true;
}

void Forget(const std::string& key) {
    g_entries.remove_if([&](const std::unique_ptr<CacheEntry>& e) { return e->key == key; });
}

}  // namespace

bool UltCacheRestore(const std::string& key) {
    if (!g_enabled) return false;
    for (auto it = g_entries.begin(); it != g_entries.end(); ++it) {
        CacheEntry& e = **it;
        if (e.key != key) continue;
        if (!Unchanged(e)) {
            g_entries.erase(it);
            return false;
        }
        try {
            UltClearRunObjects();
            UltProgramCopy(e.program, &g_ult_program);
            g_ult_values.areas[ULT_AREA_GLOBAL] = e.globals;
            g_ult_values.areas[ULT_AREA_CONST] = e.constants;
            UltSelectArea(ULT_AREA_GLOBAL);
        } catch (...) {
            UltClearRunObjects();
            return false;
        }
        g_entries.splice(g_entries.begin(), g_entries, it);
        return true;
    }
    return false;
}

void UltCacheStore(const std::string& key, const std::vector<std::string>& files) {
    if (!g_enabled) return;
    Forget(key);
    try {
        auto e = std::make_unique<CacheEntry>();
        e->key = key;
        for (const std::string& path : files) {
            FileStamp stamp;
            if (!Stamp(path, &stamp)) return;
            e->files.push_back(stamp);
        }
        UltProgramCopy(g_ult_program, &e->program);
        e->globals = g_ult_values.areas[ULT_AREA_GLOBAL];
        e->constants = g_ult_values.areas[ULT_AREA_CONST];
        // Return records point into the program's blocks; a fresh load has none.
        e->globals.returns.clear();
        e->constants.returns.clear();
        g_entries.push_front(std::move(e));
        if (g_entries.size() > kUltCacheEntries) g_entries.pop_back();
    } catch (...) {
        // Lack of memory: the script is simply not kept.
    }
}

void UltCacheClear() {
    g_entries.clear();
}

void UltCacheSetEnabled(bool on) {
    g_enabled = on;
    if (!on) UltCacheClear();
}

bool UltCacheEnabled() {
    return g_enabled;
}

size_t UltCacheSize() {
    return g_entries.size();
}
