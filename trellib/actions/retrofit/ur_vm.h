// Retrofit module ur_vm (action 310): the video module's option of keyword
// TVB, offered when rule 18 allows it and the module answers, coded
// with the chosen value, the ZCS written back when the coding changed it.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8103 rule 18 forbids the retrofit, 8101 / 8120 from the
// write-back, else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers TVB with an empty value when the module answers (menu 4, item 13).
int16_t trellibGetURVmContext();
// Runs the retrofit for the chosen value (TVBd 2185).
int16_t trellibRunURVmAction(int keywordId, int16_t valueId);
