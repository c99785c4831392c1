// Service measure sm_shd (action 402): the software patch of the sliding-roof
// module. The context offers SDP while the module is in the old patch state
// (or its state is not a known old one but the new patch is not in place
// either); the run patches, initialises and tests the module. A module whose
// patch state cannot be read is neither offered nor patched: the read's
// failure ends context and run with its mapped code.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8143 the module is in neither the old nor the new
// state, 8144 it already carries the new patch, 8145 a patch step was
// refused, else the mapped event of the failing step. Nothing is undone after
// a failed step.
#pragma once

#include <cstdint>

// Offers SDP (menu 6, item 3).
int16_t trellibGetSMShdContext();
// Patches the module; the value is not evaluated.
int16_t trellibRunSMShdAction(int keywordId, int16_t valueId);
