// Service measure sm_vm (action 401): new software for the video module and its
// net coding. The context checks the boot block and offers VMF with the
// module's state (VMFc module newer or of the first version, VMFe already on
// the data's version, empty otherwise, also when the module cannot be
// identified); the run flashes unless the module already carries the version,
// then net-codes it.
//
// Called by the action dispatch with the call's vehicle data stored; the run
// inside the service measures' search-path switch. Codes: 0, 8012 another
// keyword, 8141 boot block checksum not the expected one, 8125 net coding
// refused, else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers VMF (menu 6, item 2).
int16_t trellibGetSMVmContext();
// Flashes and codes the module; the value is not evaluated.
int16_t trellibRunSMVmAction(int keywordId, int16_t valueId);
