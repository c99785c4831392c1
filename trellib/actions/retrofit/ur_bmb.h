// Retrofit module ur_bmb (action 309): the option of keyword HGB of the
// on-board monitor, offered when rule 19 allows it and the unit answers. A unit
// that calls for the alternative VM program is coded with it first, then with
// the chosen value; the ZCS is written back when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8103 rule 19 forbids the retrofit, 8101 / 8120 from the
// write-back, else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers HGB with an empty value when the unit answers (menu 4, item 12).
int16_t trellibGetURBmbContext();
// Runs the retrofit for the chosen value (HGBo 2190, HGBh 2191 or HGBb 2192).
int16_t trellibRunURBmbAction(int keywordId, int16_t valueId);
