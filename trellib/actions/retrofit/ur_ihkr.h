// Retrofit module ur_ihkr (action 308): the option of keyword UKL of the
// heating and climate control, offered when rule 14 allows it and the
// control's state can be read, coded with the chosen value, the ZCS written
// back when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8103 rule 14 forbids the retrofit, 8101 / 8120 from the
// write-back, else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers UKL as its read step reports it (menu 4, item 11).
int16_t trellibGetURIhkrContext();
// Runs the retrofit for the chosen value (UKLa 2162).
int16_t trellibRunURIhkrAction(int keywordId, int16_t valueId);
