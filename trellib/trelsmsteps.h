// The conversion steps the service-measure modules (sm_rad, sm_vm, sm_shd,
// sm_gm) call beyond the shared ones of trelsteps.h: the radio's and the video
// module's flashing, the sliding-roof module's patch and the body module's
// quiescent-current patch. One table of function pointers that points at the
// conversion library, so that a test can put scripted events in place of the
// vehicle (trelsmsteps_test_util.h).
//
// Process-wide; callers hold the process-wide library lock.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/convstate.h"

struct TrelSmSteps {
    // Radio flashing.
    RetEvent (*radioIdentLesen)(std::string* text);
    RetEvent (*radioProgModeSetzen)();
    void (*radioFlashDateiWaehlen)(RetEvent auswahl);
    RetEvent (*radioFlashen)();
    RetEvent (*radioFlashPruefen)();
    // Video module flashing and coding.
    RetEvent (*videoBkBlock0Lesen)(uint16_t block);
    RetEvent (*videoIdentLesen)(std::string* iniSw, std::string* sgSw);
    RetEvent (*videoFlashen)();
    RetEvent (*videoNettoCodieren)();
    // Sliding-roof module patch.
    RetEvent (*shdIdent)();
    RetEvent (*tstOldPatch)();
    RetEvent (*tstNewPatch)();
    RetEvent (*shdPatchen)();
    RetEvent (*shdNormieren)();
    // Body-module patch.
    RetEvent (*gm3Ident)(std::string* mark);
    RetEvent (*ewsRdTypVonLangerFgnr)();
    RetEvent (*gm3Patchen)();
};

// The table that points at the conversion library.
TrelSmSteps trelDefaultSmSteps();
// The steps in use (the default table until trelSetSmSteps).
const TrelSmSteps& trelSmSteps();
// Puts a table in place; trelSetSmSteps(trelDefaultSmSteps()) restores the
// library.
void trelSetSmSteps(const TrelSmSteps& steps);
