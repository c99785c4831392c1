// ECU-replacement module tau_kmb (action 201): carries the instrument
// cluster's km offset, service-interval type and, on the order-based series,
// its time-inspection date over to its replacement. The read half (KTAr)
// saves them in the per-VIN cluster files while the old cluster is fitted
// (the series of row 7 only its VIN file); the write half (KTAw) runs after
// the exchange, re-keys and writes the ZCS (or order) into the new cluster,
// then the saved data, and enters a changed ZCS into the immobiliser. The
// client may give the date (keyword ZID, value "ZID" and MMYY) in place of
// the saved one.
//
// Serves series rows 2 to 7 (cluster ECU 21 or 11). Called by the action
// dispatch with the call's vehicle data stored; runs the conversion steps
// through trelsteps.h. Codes: 0; 8000 series not served;
// 8012 KTA missing or another value; 8100 the cluster path cannot be
// chosen; 8132 no usable date; 8136 nothing saved or saved for another VIN
// (the write half ends so before any ECU is written); 8120, 8131 from the
// final check; else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers KTA (menu 1, item 10); with saved data of this vehicle also the new
// cluster's distance (KMW, MIW) and, on row 4, ZID with the date.
int16_t trellibGetTAUKombiContext();
// Runs the half KTA's value chooses: KTAr (8) read, KTAw (9) write; ZID may
// stand at any position of the arrays (paired by position, ending with 0).
int16_t trellibRunTAUKombiAction(const int32_t* keywordIds, const int32_t* valueIds);
