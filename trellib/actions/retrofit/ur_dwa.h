// Retrofit module ur_dwa (action 302): the alarm system (keyword SCH), offered
// when rule 1 allows it and the alarm ECU answers. A run with SCHs first
// checks the ZCS: an alarm system already in it refuses the value, and on the
// vehicles whose ZCS lacks it the option is set through the generator before
// the coding; the ZCS is written back when it changed.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8103 rule 1 forbids the retrofit, 8128 SCHs on a ZCS
// that holds the alarm system, 8101 / 8120 from the write-back, else the
// mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers SCH with an empty value when the alarm ECU answers (menu 4, item 1).
int16_t trellibGetURDwaContext();
// Runs the retrofit for the chosen value (SCHs 2102 or SCHf 2101).
int16_t trellibRunURDwaAction(int keywordId, int16_t valueId);
