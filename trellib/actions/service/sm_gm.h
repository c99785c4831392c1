// Service measure sm_gm (action 403): the quiescent-current patch of the body
// module. The context offers GMP when the vehicle needs the patch (GMPd when
// the module already has it, GMPu when the vehicle type cannot be read from
// the immobiliser); the run patches, on an unreadable type only when the
// client chose GMPl.
//
// Called by the action dispatch with the call's vehicle data stored. Codes: 0,
// 8012 another keyword, 8128 a value the run does not know, 8145 patch
// refused, 8146 the vehicle type chosen as GMPa, 8148 the patch is not for
// this vehicle, 8149 the module made no patch; when the immobiliser does not
// tell the vehicle type (no answer, a failed job) the mapped code of that
// event (8100 when it maps to none), nothing offered and nothing patched;
// else the mapped event of the failing step.
#pragma once

#include <cstdint>

// Offers GMP (menu 6, item 4).
int16_t trellibGetSMGmContext();
// Patches the body module; valueId counts only on an unreadable type (GMPa 91,
// GMPl 92, GMPt 93, GMPs 94).
int16_t trellibRunSMGmAction(int keywordId, int16_t valueId);
