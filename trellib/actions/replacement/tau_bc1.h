// ECU-replacement module tau_bc1 (action 202): carries the on-board computer
// BC1's radio-key codes over to its replacement. The read half (BTAr) reads
// the codes from the old unit into the per-VIN code file; the write half
// (BTAw) runs after the exchange, checks the new unit's VIN, writes the codes
// into it, resets and codes it, and writes a changed ZCS into ECU 11 and the
// immobiliser.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0; 8012
// another keyword or value; 8129 / 8130 the new unit holds another VIN; 8133
// codes not read; 8134 codes not written; 8135 no codes saved for this VIN
// (before any ECU is written); 8120 from the final check; else the mapped
// event of the failing step.
#pragma once

#include <cstdint>

// Offers BTA (menu 1, item 96); with codes saved for this VIN also the new
// unit's distance (KMW, MIW).
int16_t trellibGetTAUBc1Context();
// Runs the half the value chooses: BTAr (10) read, BTAw (11) write.
int16_t trellibRunTAUBc1Action(int keywordId, int16_t valueId);
