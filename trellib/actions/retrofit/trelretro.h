// The pattern that the single-option retrofits share (actions 302 to 306 and
// 308 to 310): one row per member with its menu item, rule, option step and
// keyword; the context's steps (action start, vehicle data, rule, fitted ECUs,
// option step) that the run repeats; and the run's coding and ZCS write-back.
// The modules ur_dwa, ur_ihka, ur_bc, ur_ihkr, ur_bmb and ur_vm call it and add
// their own differences between the steps.
//
//     TrelFrame f = trelFrameBegin(m.runName, m.source);
//     if (trelFrameKeyword(&f, keywordId, m.keywordId, __LINE__) &&
//         trelRetrofitContextSteps(&f, m, false) && trelRetrofitCode(&f, valueId, 0))
//         trelRetrofitFinish(&f, TrelZcsWrite::kFaZcs);
//     return trelFrameEnd(&f, __LINE__);
//
// Runs on the caller's thread under the process-wide library lock; nothing
// throws.
#pragma once

#include <cstdint>

#include "trellib/core/trelframe.h"

// 8128: the chosen value is impossible for this vehicle.
constexpr int TREL_ERR_VALUE_IMPOSSIBLE = 8128;

// How a member learns the option's state and offers its keyword.
enum class TrelOptionStep {
    kSgAnspr,    // sg_anspr with the member's ECU; the module offers the keyword with an empty value
    kGebStatus,  // readGebStatus offers GEB itself
    kUmlStatus,  // readUmlStatus offers UML itself (2134: older unit)
    kUklStatus,  // readUklStatus offers UKL itself
};

struct TrelRetrofit {
    int action;
    const char* contextName;  // traced names, with "()"
    const char* runName;
    const char* source;     // the module's source name in the trace lines
    int item;               // conversion menu item of menu 4
    int16_t rule;           // chkZcsRegel rule; 0 for none
    bool checksFittedEcus;  // series row 3: readVerbauteSg(30) before the option step
    int selectionEvent;     // setAuswahlEreignis before the option step; 0 for none
    TrelOptionStep step;
    int sgBez;  // ECU designation of sg_anspr
    const char* keyword;
    int keywordId;
};

// The member row of action (302 to 306, 308 to 310); nullptr for another.
const TrelRetrofit* trelRetrofitMember(int action);

// Context steps of member m: series code, menu 4 and the member's item,
// initAktion, gprogCmd 1, readZcsFa, saveZcs, selectSgByMenue, the rule (2091:
// 8103), the fitted ECUs on series row 3 (2001: 8103) and the option step,
// each evaluated; offer adds the keyword with an empty value after sg_anspr.
// True when the function goes on; the last event is then the option step's.
bool trelRetrofitContextSteps(TrelFrame* f, const TrelRetrofit& m, bool offer);
// The coding: setVmPrgNr with optionEvent and sg_cod, evaluated. A non-zero
// impossibleCode replaces the mapping's code of 2031 (option impossible for
// the series). True when the run goes on.
bool trelRetrofitCode(TrelFrame* f, int optionEvent, int impossibleCode);
// cmpZcs, evaluated and kept, then the ZCS write-back tail with write. True
// when the result is 0.
bool trelRetrofitFinish(TrelFrame* f, TrelZcsWrite write);

// The whole context function of a member (frame, steps, end): 0 with the
// keyword offered, else the code.
int16_t trelRetrofitContext(const TrelRetrofit& m);
// The whole run of a member without differences: keyword check (8012), the
// context steps, the coding with valueId and the write-back.
int16_t trelRetrofitRun(const TrelRetrofit& m, int keywordId, int16_t valueId);
