// Retrofit module ur_kmb (action 301): the display languages of the instrument
// cluster. Where the cluster's language is coded in the ZCS there is one
// language (SP1), changed in the ZCS or, on an order-based vehicle, in the
// vehicle order and written back; with a navigation unit there are three
// languages (SP1 to SP3) and, where the unit has it, a switchable mode (STM),
// written into the unit before the ZCS or order follows the first language.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0, 8011 a language chosen
// twice, 8012 a required keyword missing, 8128 a language the vehicle cannot
// take, 8101 / 8120 / 8131 from the write-back, else the mapped event of the
// failing step.
#pragma once

#include <cstdint>

// Offers SP1 (ZCS path) or SP1, SP2, SP3 and STM where the unit has the mode
// (navigation path) with their current values (menu 4, item 3).
int16_t trellibGetURKombiContext();
// Runs the retrofit with the client's keyword-ID and value-ID arrays (paired by
// position, each ended by 0).
int16_t trellibRunURKombiAction(const int32_t* keywordIds, const int32_t* valueIds);
