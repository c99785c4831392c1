// The installed calls up into the action library, with the empty answers that
// stand in for the members a host leaves null.
#include "conversion/core/convhost.h"

namespace {

// Clears the text instead of leaving it alone, so a caller that reuses a string does not read a
// leftover value as the answer. A null pointer is accepted.
int NoText(std::string* out) {
    if (out) out->clear();
    return 0;
}

ConvHost Defaults() {
    ConvHost h;
    h.trelAddCkwCv = [](const char*, const char*) { return 0; };
    h.trelApiEnd = [] { return 0; };
    h.trelApiReInit = [] { return 0; };
    h.trelGetBrCode = [](int32_t* code) {
        if (code) *code = 0;
        return 0;
    };
    h.trelGetFA = NoText;
    h.trelGetGM = NoText;
    h.trelGetSA = NoText;
    h.trelGetVN = NoText;
    h.trelGetMenu = [] { return 0; };
    h.trelGetMenuItem = [] { return 0; };
    h.trelGetProcessID = [] { return 0; };
    h.trelGetShortFgNr = NoText;
    h.trelIsFaVehicle = [] { return 0; };
    h.trelReportProgress = [](int) { return 0; };
    h.trelSetCv = [](const char*, const char*) { return 0; };
    // The template is dropped and only the output goes to NoText, whose signature lacks the first
    // parameter.
    h.trelTmpFileName = [](const char*, std::string* path) { return NoText(path); };
    return h;
}

// The static is built on first use, already filled with the defaults, so convHost() can be called
// before any convSetHost().
ConvHost& Installed() {
    static ConvHost host = Defaults();
    return host;
}

// Takes the member when it is set, else the default's.
template <typename F>
void Take(F* into, F given, F fallback) {
    *into = given ? given : fallback;
}

}  // namespace

// Each member comes from the given host or the default, never from the previously installed host,
// so a second install leaves nothing of the first. A member added to ConvHost needs a line both
// here and in Defaults(); without the latter its fallback is null.
void convSetHost(const ConvHost& host) {
    const ConvHost d = Defaults();
    ConvHost& h = Installed();
    Take(&h.trelAddCkwCv, host.trelAddCkwCv, d.trelAddCkwCv);
    Take(&h.trelApiEnd, host.trelApiEnd, d.trelApiEnd);
    Take(&h.trelApiReInit, host.trelApiReInit, d.trelApiReInit);
    Take(&h.trelGetBrCode, host.trelGetBrCode, d.trelGetBrCode);
    Take(&h.trelGetFA, host.trelGetFA, d.trelGetFA);
    Take(&h.trelGetGM, host.trelGetGM, d.trelGetGM);
    Take(&h.trelGetSA, host.trelGetSA, d.trelGetSA);
    Take(&h.trelGetVN, host.trelGetVN, d.trelGetVN);
    Take(&h.trelGetMenu, host.trelGetMenu, d.trelGetMenu);
    Take(&h.trelGetMenuItem, host.trelGetMenuItem, d.trelGetMenuItem);
    Take(&h.trelGetProcessID, host.trelGetProcessID, d.trelGetProcessID);
    Take(&h.trelGetShortFgNr, host.trelGetShortFgNr, d.trelGetShortFgNr);
    Take(&h.trelIsFaVehicle, host.trelIsFaVehicle, d.trelIsFaVehicle);
    Take(&h.trelReportProgress, host.trelReportProgress, d.trelReportProgress);
    Take(&h.trelSetCv, host.trelSetCv, d.trelSetCv);
    Take(&h.trelTmpFileName, host.trelTmpFileName, d.trelTmpFileName);
}

// The reference names the one object that convSetHost() overwrites in place, so a reference kept
// by a caller shows later installs too.
const ConvHost& convHost() {
    return Installed();
}
