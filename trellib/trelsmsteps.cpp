// The conversion steps behind the service-measure modules (see trelsmsteps.h).
#include "trellib/trelsmsteps.h"

#include "conversion/gm3patch.h"
#include "conversion/radio.h"
#include "conversion/shdpatch.h"
#include "conversion/video.h"

namespace {

// Holds the one table of service-measure steps, filled with the library's functions at start-up
// and overwritten as a whole by the setter.
TrelSmSteps g_steps = trelDefaultSmSteps();

}  // namespace

TrelSmSteps trelDefaultSmSteps() {
    // Entries are matched to the fields by position: tstOldPatch and tstNewPatch have the same
    // signature, so swapping them would still compile.
    return TrelSmSteps{
        radioIdentLesen,
        radioProgModeSetzen,
        radioFlashDateiWaehlen,
        radioFlashen,
        radioFlashPruefen,
        videoBkBlock0Lesen,
        videoIdentLesen,
        videoFlashen,
        videoNettoCodieren,
        shdIdent,
        tstOldPatch,
        tstNewPatch,
        shdPatchen,
        shdNormieren,
        gm3Ident,
        ewsRdTypVonLangerFgnr,
        gm3Patchen,
    };
}

const TrelSmSteps& trelSmSteps() {
    return g_steps;
}

void trelSetSmSteps(const TrelSmSteps& steps) {
    g_steps = steps;
}
