// Retrofit module ur_ihka (actions 303, 304 and 305): three options of the
// automatic heating and climate control (keywords TMI, GEB and UML), offered
// when the control answers or reports the option's state; on the third series
// row only when the fitted ECUs can be determined. A run codes the control
// with the chosen value and writes the ZCS back when it changed. An older UML
// unit whose ZCS needs the change gets it through the generator and the ZCS
// is written into its ECU directly.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8103 the fitted ECUs of series row 3 cannot be
// determined, 8128 the chosen value is impossible (GEB for the series, UMLa on
// an older unit that needs the ZCS change), 8101 / 8120 from the write-back,
// else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers TMI with an empty value when the control answers (menu 4, item 4).
int16_t trellibGetURIhkaTContext();
// Runs the retrofit for the chosen value (TMIc 2109 or TMIf 2110).
int16_t trellibRunURIhkaTAction(int keywordId, int16_t valueId);
// Offers GEB with the control's current value (menu 4, item 4).
int16_t trellibGetURIhkaGContext();
// Runs the retrofit for the chosen value (GEBa 2113, GEBe 2112 or GEBm 2111).
int16_t trellibRunURIhkaGAction(int keywordId, int16_t valueId);
// Offers UML with the control's current value (menu 4, item 4).
int16_t trellibGetURIhkaUContext();
// Runs the retrofit for the chosen value (UMLa 2116 or UMLd 2117).
int16_t trellibRunURIhkaUAction(int keywordId, int16_t valueId);
