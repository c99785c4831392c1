// The work list of data-set programming: the installed factory data packages
// handed to the caller as a C array of C texts, and its release.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapi_errors.h"
#include "coding/base/coding_settings.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/impexpkf.h"

namespace {

const char kModule[] = "COAPIKF";

// The names as a malloc'ed array of malloc'ed texts ended by a null entry; null
// when memory runs out (nothing left allocated).
char** MakeCList(const std::vector<std::string>& names) {
    char** list = static_cast<char**>(std::calloc(names.size() + 1, sizeof(char*)));
    if (!list) return nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        list[i] = static_cast<char*>(std::malloc(names[i].size() + 1));
        if (!list[i]) {
            coapiKfFreeWorkList(list);
            return nullptr;
        }
        std::memcpy(list[i], names[i].c_str(), names[i].size() + 1);
    }
    return list;
}

}  // namespace

int coapiKfGetWorkList(int16_t list_identifier, char*** work_list, int16_t) {
    static const char kFunction[] = "coapiKfGetWorkList";
    if (!work_list)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 1, "WorkList == NULL");
    if (list_identifier >= 1 && list_identifier <= 6)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 2,
                            "ListIdentifier NOT IMPLEMENTED");
    if (list_identifier != 0)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, kFunction, 3,
                            "ListIdentifier UNDEFINED");
    std::vector<std::string> names;
    if (int r = GetInstalledWdpList(getGeneralDataPath(), &names, 0)) return r;
    char** list = MakeCList(names);
    if (!list) return CEMSetError1(kCoapiErrFailed, CEM_ERROR, kModule, kFunction, 4, "malloc");
    *work_list = list;
    return 0;
}

int coapiKfFreeWorkList(char** work_list) {
    if (!work_list)
        return CEMSetError1(kCoapiErrBadArgument, CEM_ERROR, kModule, "coapiKfFreeWorkList", 1,
                            "WorkList == NULL");
    for (char** entry = work_list; *entry; ++entry)
        std::free(*entry);
    std::free(work_list);
    return 0;
}
