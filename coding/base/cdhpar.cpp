// The script parameters of the coding-data handler (see cdhpar.h).
#include "coding/base/cdhpar.h"

#include <map>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"

namespace {

const char kModule[] = "CDHPAR.CPP";
// The one name that CDHDeleteAllCabdPar looks up before clearing and puts back afterwards.
const char kApplication[] = "APPLIKATION";

// CDHCabdPar: the parameters of the process.
struct CDHCabdPar {
    std::map<std::string, std::string> texts;
    // A plain list in the order of first setting. CDHSetCabdWordPar searches it before appending,
    // so a name stands in it at most once.
    std::vector<std::pair<std::string, uint16_t>> words;
    // Set when Give hands out an entry. The position is kept as a name, not as an iterator, so
    // deleting the entry just given leaves the walk usable.
    bool walking = false;
    std::string walk_last;  // the name given last by the running walk
};

CDHCabdPar& Par() {
    static CDHCabdPar par;
    return par;
}

// A null name counts as the empty one, so both address the same parameter and std::string is not
// built from a null pointer.
std::string Name(const char* name) {
    return name ? name : "";
}

// Common end of both walk functions: hands out the entry at it and remembers its name, or at the
// end of the map stops the walk and empties the texts. Each out-pointer may be null.
void Give(std::map<std::string, std::string>::const_iterator it, std::string* name, std::string* value,
          int* end) {
    CDHCabdPar& p = Par();
    if (it == p.texts.end()) {
        p.walking = false;
        if (name) name->clear();
        if (value) value->clear();
        if (end) *end = 1;
        return;
    }
    p.walking = true;
    p.walk_last = it->first;
    if (name) *name = it->first;
    if (value) *value = it->second;
    if (end) *end = 0;
}

}  // namespace

void CDHSetCabdPar(const char* name, const char* value, int* status) {
    try {
        Par().texts[Name(name)] = value ? value : "";
        *status = 0;
    } catch (...) {
        *status = CEMSetError(kCoapiErrNoMemory, CEM_ERROR, kModule, "CDHSetCabdPar", 1);
    }
}

void CDHGetCabdPar(const char* name, std::string* value, int* status) {
    auto it = Par().texts.find(Name(name));
    if (it == Par().texts.end()) {
        if (value) value->clear();
        *status = CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "CDHGetCabdPar", 1, Name(name).c_str());
        return;
    }
    if (value) *value = it->second;
    *status = 0;
}

void CDHCheckCabdPar(const char* name, int* status) {
    *status = Par().texts.count(Name(name)) ? 0 : kCoapiErrFailed;
}

int CDHDeleteCabdPar(const char* name, int* status) {
    CDHCabdPar& p = Par();
    *status = p.texts.erase(Name(name)) ? 0 : kCoapiErrNotFound;
    // While other parameters remain the walk goes on, even if the name given last is the one
    // removed.
    if (p.texts.empty()) p.walking = false;
    return int(p.texts.size());
}

void CDHSetCabdWordPar(const char* name, uint16_t value, int* status) {
    try {
        for (auto& w : Par().words) {
            if (w.first == Name(name)) {
                w.second = value;
                *status = 0;
                return;
            }
        }
        Par().words.emplace_back(Name(name), value);
        *status = 0;
    } catch (...) {
        *status = CEMSetError(kCoapiErrNoMemory, CEM_ERROR, kModule, "CDHSetCabdWordPar", 1);
    }
}

void CDHGetCabdWordPar(const char* name, uint16_t* value, int* status) {
    for (const auto& w : Par().words) {
        if (w.first == Name(name)) {
            if (value) *value = w.second;
            *status = 0;
            return;
        }
    }
    if (value) *value = 0;
    *status = CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, "CDHGetCabdWordPar", 1, Name(name).c_str());
}

void CDHDeleteCabdWordPar(const char* name, int* status) {
    auto& words = Par().words;
    for (auto it = words.begin(); it != words.end(); ++it) {
        if (it->first == Name(name)) {
            words.erase(it);
            *status = 0;
            return;
        }
    }
    *status = kCoapiErrNotFound;
}

void CDHDeleteAllCabdPar() {
    CDHCabdPar& p = Par();
    auto it = p.texts.find(kApplication);
    // A copy is needed because clear() destroys the entry that it points to.
    std::string application = it == p.texts.end() ? "" : it->second;
    p.texts.clear();
    p.words.clear();
    p.walking = false;
    if (!application.empty()) p.texts[kApplication] = application;
}

void CDHGetFirstCabdPar(std::string* name, std::string* value, int* end) {
    Give(Par().texts.begin(), name, value, end);
}

void CDHGetNextCabdPar(std::string* name, std::string* value, int* end) {
    CDHCabdPar& p = Par();
    // upper_bound takes the first name greater than walk_last, which need not exist any more:
    // after "A", with only "B" and "C" left, it gives "B". Without a running walk, end() makes
    // Give report the end.
    Give(p.walking ? p.texts.upper_bound(p.walk_last) : p.texts.end(), name, value, end);
}
