// The action library's entry points for a program built without the library:
// every call answers TREL_ERR_NOT_AVAILABLE, so a client learns at once that the
// actions cannot run here instead of getting a pretend success.
#include "trellib/entry/trellib.h"

int trelInitLib(const char*, uint32_t, std::string*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelGetActionIDs(const char*, std::vector<uint32_t>*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelGetContext(uint32_t, const char*, const char*, const char*, const char*, const char*, const char*,
                   std::vector<std::string>*, std::vector<std::string>*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelRunAction(uint32_t, const char*, const char*, std::string*, std::string*, std::string*, std::string*,
                  const std::vector<std::string>&, const std::vector<std::string>&, uint32_t*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelReadEcuData(uint32_t, const char*, const char*, const char*, const char*, const char*, const char*,
                    std::vector<std::string>*, std::vector<std::string>*) {
    return TREL_ERR_NOT_AVAILABLE;
}

int trelEndLib() {
    return TREL_ERR_NOT_AVAILABLE;
}
