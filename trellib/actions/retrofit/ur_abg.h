// Retrofit module ur_abg (action 300): switches one airbag option of the
// vehicle on (value ending in a, 3218) or off (ending in d, 3219). Older airbag
// units are coded from the ZCS, whose option bits the run sets first; newer
// units through their function switches, with the unit's equipment block
// written into the immobiliser again after the coding.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0, 8002 an option without a
// ZCS event, 8003 a value other than a or d, 8012 a keyword not of the
// action, 8103 the airbag rule forbids the retrofit, 8105 an order-based
// vehicle, 8114 no known block length or nothing to offer, 8115 the block
// unreadable, 8117 the option's ZCS bit not clearable, 8119 / 8120 / 8121
// the block or the ZCS not entered into the immobiliser, 8101 no ZCS-holding
// ECU, else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers the airbag keywords the vehicle can take with their current values
// (menu 4, item 2).
int16_t trellibGetURAirbagContext();
// Switches the option of keywordId to valueId.
int16_t trellibRunURAirbagAction(int keywordId, int16_t valueId);
