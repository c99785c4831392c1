// Coding module cod_abg (action 100): the airbag unit is coded from the
// vehicle's current ZCS or order (keyword ACO). On newer units, whose
// equipment is coded by function switches, the unit's equipment block is read
// first (from the unit, else from the immobiliser's copy) and written back into
// the unit and the immobiliser after the coding, so both stay consistent. A
// changed ZCS goes into the immobiliser and its holding ECU.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0; 8012 another keyword; 8104
// neither unit nor immobiliser answer; 8105 order-based vehicle; 8114 the
// unit's coding index has no known block length; 8115 the unit gives no block
// to take back; 8116 the block cannot be written into the unit; after the ZCS
// work 8121 (block and ZCS not entered into the immobiliser), 8120 (ZCS),
// 8119 (block), 8138 (the block could not be read); 8101 no ZCS-holding ECU;
// else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Checks the airbag unit can be coded and offers ACO (menu 1, item 19).
int16_t trellibGetCODAirbagContext();
// Codes the airbag unit (keyword ACO 1; the value is not used).
int16_t trellibRunCODAirbagAction(int keywordId, int16_t valueId);
