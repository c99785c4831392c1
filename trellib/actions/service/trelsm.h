// What the four service-measure modules (sm_rad, sm_vm, sm_shd, sm_gm) share:
// the start of a measure (series code, menu 6 with the measure's item, the
// conversion library's action start) and the warning or notice line where a
// measure accepts an unusual event.
//
// Callers hold the process-wide library lock; nothing throws.
#pragma once

#include <cstdint>

#include "trellib/core/trelframe.h"

// Codes the service measures set themselves.
constexpr int TREL_ERR_SM_NET_CODING = 8125;
constexpr int TREL_ERR_SM_VALUE = 8128;
constexpr int TREL_ERR_SM_VIDEO_BOOT = 8141;
constexpr int TREL_ERR_SM_SHD_STATE = 8143;
constexpr int TREL_ERR_SM_SHD_NEW = 8144;
constexpr int TREL_ERR_SM_PATCH = 8145;
constexpr int TREL_ERR_SM_GM_TYPE = 8146;
constexpr int TREL_ERR_SM_RADIO = 8147;
constexpr int TREL_ERR_SM_NOT_FOR_VEHICLE = 8148;
constexpr int TREL_ERR_SM_NO_PATCH = 8149;

// Starts a measure: menu 6 and item set, initAktion with the series code and,
// when resetGenerator, gprogCmd command 1. Returns the series code.
int32_t trelSmStart(int item, bool resetGenerator);

// Evaluates a step whose refusal (3043) has a code of its own: as
// trelFrameStep, but 3043 ends with codeFor3043.
bool trelSmStep(TrelFrame* f, int event, int codeFor3043, int line);

// The warning (level 5) or notice (level 6) line with the frame's last event;
// the result stays as it is.
void trelSmNotice(const TrelFrame& f, int level, int line);
