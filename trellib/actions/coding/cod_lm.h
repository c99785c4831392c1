// Coding module cod_lm (action 102): the light module is coded from the
// vehicle's current ZCS or order (keyword LCO); the context offers the
// vehicle's distance the module keeps (KMW, MIW). A changed ZCS goes into its
// ECU and the immobiliser, an order-based vehicle's order into its ECU.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0; 8000 a series without the
// light module's coding (row 1); 8012 another keyword; 8129 / 8130 the module
// holds another vehicle's VIN (the vehicle's own is the placeholder / set);
// 8101 no ZCS-holding ECU; 8120 / 8131 from the final check; else the mapped
// event of the failing step.
#pragma once

#include <cstdint>

// Offers KMW, MIW and LCO (menu 1, item 14; 96 on series row 7).
int16_t trellibGetCODLightModulContext();
// Codes the light module (keyword LCO 3; the value is not used).
int16_t trellibRunCODLightModulAction(int keywordId, int16_t valueId);
