// The script host's cache of loaded scripts (see ultcache.h).
#include "coding/script/ultcache.h"

#include <list>
#include <memory>

#include "coding/script/ultexec.h"
#include "coding/script/ultprog.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"
#include "platform/path.h"

namespace {

struct CacheEntry {
    std::string key;
    std::vector<ScriptFileStamp> files;
    UltProgram program;
    UltValueArea globals, constants;
    // The source position the program's run-time errors name (ulttext.h).
    std::string source_file;
    int source_line = 0;
};

std::list<std::unique_ptr<CacheEntry>> g_entries;  // the newest first
bool g_enabled = true;
size_t g_hits = 0;

// True when the include name still finds the file that was read for it, as
// the compiler looks it up now (names match without regard to case, so a file
// of the exact name that appeared since is found instead).
bool StillFound(const ScriptFileStamp& f) {
    std::string path;
    return platform::PathResolve(f.lookup, &path) == platform::kPathOk && platform::PathAbsolute(path) == f.path;
}

bool Unchanged(const CacheEntry& e) {
    for (const ScriptFileStamp& f : e.files) {
        if (!f.lookup.empty() && !StillFound(f)) return false;
        ScriptFileStamp now;
        if (!ScriptFileStampRead(f.path, &now) || now.size != f.size || now.hash != f.hash) return false;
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
            UltSetSourcePosition(e.source_file, e.source_line);
        } catch (...) {
            UltClearRunObjects();
            return false;
        }
        g_entries.splice(g_entries.begin(), g_entries, it);
        ++g_hits;
        return true;
    }
    return false;
}

void UltCacheStore(const std::string& key, const std::vector<ScriptFileStamp>& files) {
    if (!g_enabled) return;
    Forget(key);
    try {
        auto e = std::make_unique<CacheEntry>();
        e->key = key;
        e->files = files;
        e->source_file = UltSourceFile();
        e->source_line = UltSourceLine();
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

size_t UltCacheHits() {
    return g_hits;
}
