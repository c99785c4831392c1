// Service measure sm_rad (action 400): new software for the radio. The context
// offers RAF when the radio's kind belongs to the vehicle's series (RAFu when
// the radio cannot be identified); the run flashes the radio with the data of
// its kind, chosen by the series when the radio does not answer its
// identification (that data set is checked first, then the radio is switched
// to programming mode), and checks the new software five seconds later (on the
// process clock).
//
// Called by the action dispatch with the call's vehicle data stored; the run
// inside the service measures' search-path switch. Codes: 0, 8012 another
// keyword, 8100 kind and series do not fit or a series without radio data,
// 8147 the radio needs or allows no flashing, else the mapped event of the
// failing step.
#pragma once

#include <cstdint>

// Offers RAF (menu 6, item 1).
int16_t trellibGetSMRadioContext();
// Flashes the radio; the value is not evaluated.
int16_t trellibRunSMRadioAction(int keywordId, int16_t valueId);
