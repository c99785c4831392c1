// The process's table of environment variables for its child programs (see
// envtable.h).
#include "platform/envtable.h"

#include <cstdlib>
#include <map>
#include <mutex>

// Keeps one mutex-guarded map of variables beside the process environment. A lookup tries the map
// first and falls back to getenv; a child's environment is built by walking environ and putting
// the map's values over items of the same name. Each function that touches the map takes the lock
// itself, and the mutex is not recursive, so none of them may be called with it held.
extern char** environ;

namespace platform {
namespace {

struct EnvTable {
    std::mutex lock;
    std::map<std::string, std::string> entries;
};

// Never destroyed: threads may still read it while the process ends.
EnvTable& Table() {
    static EnvTable* table = new EnvTable;
    return *table;
}

// A child gets "NAME=value" as a C string: an '=' in the name would move the split, and a zero
// byte would cut the item short.
bool ValidName(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

bool EnvTableSet(const std::string& name, const std::string& value) {
    if (!ValidName(name) || value.find('\0') != std::string::npos) return false;
    EnvTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries[name] = value;
    return true;
}

bool EnvTableGet(const std::string& name, std::string* value) {
    EnvTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.entries.find(name);
    if (it == t.entries.end()) return false;
    *value = it->second;
    return true;
}

void EnvTableUnset(const std::string& name) {
    EnvTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries.erase(name);
}

void EnvTableClear() {
    EnvTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    t.entries.clear();
}

std::vector<std::pair<std::string, std::string>> EnvTableSnapshot() {
    EnvTable& t = Table();
    std::lock_guard<std::mutex> hold(t.lock);
    return {t.entries.begin(), t.entries.end()};
}

bool EnvLookup(const char* name, std::string* value) {
    // EnvTableGet leaves the value alone on a miss, so it is emptied here for the false returns.
    value->clear();
    if (name == nullptr) return false;
    if (EnvTableGet(name, value)) return true;
    // Nothing in the process writes its environment after the start, so this
    // read cannot race a writer.
    const char* env = std::getenv(name);
    if (env == nullptr) return false;
    *value = env;
    return true;
}

std::string EnvValue(const char* name) {
    std::string value;
    EnvLookup(name, &value);
    return value;
}

std::vector<std::string> EnvChildEnvironment() {
    std::map<std::string, std::string> table;
    for (auto& [name, value] : EnvTableSnapshot())
        table.emplace(name, value);
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string item = *e;
        // An item without '=' counts as a name as a whole, since find gives npos and substr then
        // takes everything.
        auto it = table.find(item.substr(0, item.find('=')));
        if (it == table.end()) {
            env.push_back(std::move(item));
            continue;
        }
        env.push_back(it->first + "=" + it->second);
        // A used entry goes, so the last loop adds only names environ lacks: table A=1, B=2 over
        // environ A=0, C=3 gives A=1, C=3, B=2.
        table.erase(it);
    }
    for (const auto& [name, value] : table)
        env.push_back(name + "=" + value);
    return env;
}

}  // namespace platform
