// The conversion steps behind the action modules (see trelsteps.h).
#include "trellib/trelsteps.h"

#include "coding/base/codsgkomm.h"
#include "coding/coapi/coapi4.h"
#include "conversion/ecutable.h"
#include "conversion/generator.h"
#include "conversion/sgcod.h"
#include "conversion/vehicledata.h"
#include "conversion/zcskey.h"
#include "conversion/zcsregel.h"

namespace {

// Keeps one process-wide table of conversion steps: it starts out with the library's functions,
// callers read it through the getter, and the setter copies another table over it.
TrelConvSteps g_steps = trelDefaultSteps();

}  // namespace

TrelConvSteps trelDefaultSteps() {
    // Position alone ties a function to its field, so this order must follow the struct; cmpZcs
    // and tstZcsImKmb, for instance, share a signature and would compile swapped.
    return TrelConvSteps{
        codLibInit,       readHaendlerKennung,
        resetConvSitzung, initAktion,
        gprogCmd,         readZcsFgNr,
        readZcsFa,        saveZcs,
        SgListe,          readVerbauteSg,
        selectSgByMenue,  chkZcsRegel,
        readFhaStatus,    setVmPrgNr,
        sg_cod,           cmpZcs,
        tstZcsImKmb,      writeFaZcs,
        getEwsStatus,     ewsZcsEintragen,
        isFaFzg,          getZcs,
        coapiGetAuftrag,
    };
}

const TrelConvSteps& trelSteps() {
    return g_steps;
}

void trelSetSteps(const TrelConvSteps& steps) {
    g_steps = steps;
}
