// The ZCS as the generator interface holds it and the events of a failed
// re-keying.
#include "conversion/zcskey.h"

#include "conversion/ewsstart.h"
#include "conversion/generator.h"
#include "conversion/sganspr.h"

// Reads the key parts from the generator's state, turns progbld exit codes into events, and enters
// a key taken from the conversion state, so parts fetched with getZcs reach the immobiliser only
// once they are stored there.
void getZcs(std::string* gm, std::string* sa, std::string* vn) {
    const GenState& g = genState();
    if (gm) *gm = g.gm;
    if (sa) *sa = g.sa;
    if (vn) *vn = g.vn;
}

RetEvent vnUmschlFehler(int status, int code) {
    if (code == -70) return 2135;
    if (code == -36) return 2006;
    printGenFehler(status, code);
    // Only code picks the event; status just feeds the message. For example -6 gives 2007, while
    // -7 and 0 give 2055.
    return code == -80 || code == -40 || code == -35 || (code >= -6 && code <= -1) ? 2007 : 2055;
}

RetEvent ewsZcsEintragen() {
    const ConvState& s = convState();
    convTrace("ewsZcsEintragen: ", s.gm.c_str(), s.sa.c_str(), 1);
    convTrace(s.vn.c_str(), "", "\n", 0);
    return ewsZcsEintragenJob(s.gm.c_str(), s.sa.c_str(), s.vn.c_str());
}
