// Retrofit module ur_bc (action 306): the on-board computer's temperature
// display (keyword TMB), offered whenever the computer answers (no rule) and
// coded with the chosen value, the ZCS written back when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8101 / 8120 from the write-back, else the mapped event
// of the failing step.
#pragma once

#include <cstdint>

// Offers TMB with an empty value when the ECU answers (menu 4, item 5).
int16_t trellibGetURBcTContext();
// Runs the retrofit for the chosen value (TMBc 2109 or TMBf 2110).
int16_t trellibRunURBcTAction(int keywordId, int16_t valueId);
