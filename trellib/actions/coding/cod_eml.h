// Coding module cod_eml (action 103): the throttle module (keyword ECO) is
// adapted over raw telegrams stage by stage; with ECOe it is first coded from
// the vehicle's current ZCS, which goes back into its ECU and the immobiliser
// when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. The 12-second pause of the adaptation
// runs on the process clock (platform/clock.h). Codes: 0; 8012 another
// keyword; 8101 no ZCS-holding ECU; 8120 the immobiliser entry failed; else
// the mapped event of the failing step (a failing telegram step after the
// telegram sequence was closed).
#pragma once

#include <cstdint>

// Checks the active ECU is the throttle module (type 28) and offers ECO.
int16_t trellibGetCODEmlContext();
// ECOe (4) codes and adapts; any other value only adapts (keyword ECO 4).
int16_t trellibRunCODEmlAction(int keywordId, int16_t valueId);
