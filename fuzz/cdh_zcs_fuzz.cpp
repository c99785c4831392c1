// Feeds arbitrary key parts to CDHSetZcs and arbitrary identity values to
// CDHCheckIdent. The first byte selects add-check (bit 0) and the ident name
// (bit 1); the rest is split at zero bytes into GM, SA and VN. An accepted key
// must have parts of 9, 17 and 11 characters with valid check characters; a
// refused part too long must come back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/zcs_proc.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/cdhzcs.h"

namespace {

std::string Next(const std::string& input, size_t* at) {
    if (*at > input.size()) return "";
    const size_t end = std::min(input.find('\0', *at), input.size());
    std::string part = input.substr(*at, end - *at);
    *at = end + 1;
    return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CEMSetLogging(0);
    if (size == 0) return 0;
    const int flags = data[0];
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t at = 0;
    const std::string given[3] = {Next(input, &at), Next(input, &at), Next(input, &at)};
    std::string parts[3] = {given[0], given[1], given[2]};
    int err = -1;
    CDHSetZcs(&parts[0], &parts[1], &parts[2], flags & 1, &err);
    if (err == 0) {
        const char* names[3] = {"C1", "C2", "C3"};
        const size_t lengths[3] = {9, 17, 11};
        for (int i = 0; i < 3; ++i) {
            const std::string key = names[i] + parts[i];
            if (parts[i].size() != lengths[i] || ValidateZcsKey(key.c_str(), uint16_t(key.size())) != 0)
                __builtin_trap();
        }
    } else if (err >= 1081 && err <= 1083 && CEMGetErrorCount() >= 2 && CEMGetErrorCode(0) == 1080 &&
               CEMGetErrorEntry(0)->function == "CDHTrimZcs" && parts[err - 1081] != given[err - 1081]) {
        __builtin_trap();
    }
    CDHSetIdentList("CODIERINDEX", "05,0A", 2);
    CDHSetIdentList("HARDWARE_NUMMER", "01,02", 2);
    CDHSetIdentList("SOFTWARE_NUMMER", "11,12", 2);
    CDHCheckIdent((flags & 2) ? "HARDWARE_SOFTWARE_NUMMER" : "CODIERINDEX", given[0].c_str(),
                  given[1].c_str(), &err);
    CEMResetErrorList(0);
    return 0;
}
