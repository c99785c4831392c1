// Scripted service-measure steps for the tests of sm_rad, sm_vm, sm_shd and
// sm_gm: each step records its call in the shared script of
// trelsteps_test_util.h and answers its next scripted event, or the event of a
// vehicle on which the measure is due and succeeds (radio of kind 2222, video
// module with older software, sliding roof in the old state, body module
// without the patch on a standard vehicle).
//
//     trelstepstest::ScopedSmSteps steps;        // both tables until the scope ends
//     steps.Set("radioIdentLesen", {3043});
#pragma once

#include "trellib/trelsmsteps.h"
#include "trellib/trelsteps_test_util.h"

namespace trelstepstest {

inline TrelSmSteps ScriptedSmSteps() {
    TrelSmSteps t = trelDefaultSmSteps();
    t.radioIdentLesen = [](std::string*) { return RetEvent(Next("radioIdentLesen", 2222)); };
    t.radioProgModeSetzen = [] { return RetEvent(Next("radioProgModeSetzen", 3042)); };
    t.radioFlashDateiWaehlen = [](RetEvent e) { Next(WithArg("radioFlashDateiWaehlen", e), 0); };
    t.radioFlashen = [] { return RetEvent(Next("radioFlashen", 3042)); };
    t.radioFlashPruefen = [] { return RetEvent(Next("radioFlashPruefen", 3042)); };
    t.videoBkBlock0Lesen = [](uint16_t b) { return RetEvent(Next(WithArg("videoBkBlock0Lesen", b), 3042)); };
    t.videoIdentLesen = [](std::string*, std::string*) { return RetEvent(Next("videoIdentLesen", 3042)); };
    t.videoFlashen = [] { return RetEvent(Next("videoFlashen", 3042)); };
    t.videoNettoCodieren = [] { return RetEvent(Next("videoNettoCodieren", 3042)); };
    t.shdIdent = [] { return RetEvent(Next("shdIdent", 2000)); };
    t.tstOldPatch = [] { return RetEvent(Next("tstOldPatch", 3042)); };
    t.tstNewPatch = [] { return RetEvent(Next("tstNewPatch", 3042)); };
    t.shdPatchen = [] { return RetEvent(Next("shdPatchen", 3042)); };
    t.shdNormieren = [] { return RetEvent(Next("shdNormieren", 3042)); };
    t.gm3Ident = [](std::string*) { return RetEvent(Next("gm3Ident", 2000)); };
    t.ewsRdTypVonLangerFgnr = [] { return RetEvent(Next("ewsRdTypVonLangerFgnr", 3102)); };
    t.gm3Patchen = [] { return RetEvent(Next("gm3Patchen", 3042)); };
    return t;
}

// The shared steps scripted as ScopedSteps does, and the service-measure
// steps too; the library's tables come back at the end of the scope.
class ScopedSmSteps : public ScopedSteps {
  public:
    ScopedSmSteps() { trelSetSmSteps(ScriptedSmSteps()); }
    ~ScopedSmSteps() { trelSetSmSteps(trelDefaultSmSteps()); }
};

}  // namespace trelstepstest
