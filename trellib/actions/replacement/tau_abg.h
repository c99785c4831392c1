// ECU-replacement module tau_abg (action 200): carries the airbag unit's
// equipment block over to its replacement. The read half (ATAr) runs with the
// old unit fitted and saves the block, read from the unit or else from the
// immobiliser's copy, in the per-VIN block file; the write half (ATAw) runs
// after the exchange, writes the saved block into the new unit, codes it,
// writes the block into the immobiliser and the ZCS back.
//
// Called by the action dispatch with the call's vehicle data stored; runs the
// conversion steps through trelsteps.h. Codes: 0; 8012
// another keyword or value; 8104 the block neither reachable in the unit nor
// in the immobiliser; 8105 order-based vehicle; 8114 the action is not
// possible for the unit; 8116 block not written into the new unit; 8122 an
// older unit; 8123 block read nowhere; 8124 block not saved; 8135 no saved
// block; 8136 the saved block belongs to another VIN; 8137 it does not fit the
// new unit; after the ZCS work 8119, 8120, 8121; else the mapped event of the
// failing step.
#pragma once

#include <cstdint>

// Offers ATA (menu 1, item 19) for a newer unit or one whose block the
// immobiliser holds; an older unit: 0 with a notice line, nothing offered.
int16_t trellibGetTAUAirbagContext();
// Runs the half the value chooses: ATAr (6) read, ATAw (7) write.
int16_t trellibRunTAUAirbagAction(int keywordId, int16_t valueId);
