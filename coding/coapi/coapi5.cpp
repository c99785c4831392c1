// The coding API's setters of the current CBD and SGBD names.
#include "coding/coapi/coapi5.h"

#include <string>

#include "coding/base/cem.h"
#include "coding/cdh/cdh.h"
#include "coding/coapi/coapi2.h"

namespace {

const char kModule[] = "COAPI5";

using NameSetter = void (*)(const char*);

// plain: only a plain name is taken (an ECU description name reaches the
// runtime as a file name).
int SetName(const char* function, NameSetter setter, const char* name, bool plain = false) {
    if (!name || !*name || (plain && !coapiIsPlainName(name)))
        return CEMSetError1(1000, CEM_ERROR, kModule, function, 1, name ? name : "");
    const std::string text = name;
    setter(text.substr(0, text.find('.')).c_str());
    return 0;
}

}  // namespace

int coapiSetCbdName(const char* name) {
    return SetName("coapiSetCbdName", CDHSetCbdName, name);
}

int coapiSetSgbdName(const char* name) {
    return SetName("coapiSetSgbdName", CDHSetSgbdName, name, true);
}
