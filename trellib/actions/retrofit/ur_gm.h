// Retrofit module ur_gm (action 307): the electric window lifters' convenience
// function (keyword FHA) of the general module, offered with the state the
// module reports (FHAu fitted, FHAe coded from the coding data) and switched by
// the module's fixed VM program or by coding from the coding data, with the ZCS
// written back when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0, 8012 another keyword, 8103
// rule 9 forbids the retrofit, 8101 / 8120 from the write-back, else the
// mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers FHA with the module's current value (menu 4, item 7).
int16_t trellibGetURGmContext();
// Runs the retrofit for the chosen value (FHAu 2153 or FHAe 2154).
int16_t trellibRunURGmAction(int keywordId, int16_t valueId);
