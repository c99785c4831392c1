// Vehicle data of the conversion steps: the VIN checks against the vehicle, the
// vehicle data read from the instrument cluster, the per-vehicle temp files, and
// whether the vehicle's immobiliser must receive the ZCS.
//
// One thread at a time; nothing throws.
#pragma once

#include <cstdint>

// ewsStatus: 1720 the vehicle has an immobiliser that must receive the ZCS,
// 1721 it has none.
void setEwsStatus(int16_t status);
int16_t getEwsStatus();
