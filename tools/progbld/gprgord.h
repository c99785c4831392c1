// The order data of a VM program generation in the byte forms the ECUs expect:
// the VIN's serial in several encodings, the whole VIN packed, the ZCS as bytes
// (plain and packed), the date and the dealer identification.
//
// gprgPrepareOrderData computes them once per generation from GprgData; the
// address and length symbols (gprgsym.h) and the coding-data fields (gprgdat.h)
// read GprgOrder afterwards. Process-wide state, one thread.
#pragma once

#include <cstdint>

#include "tools/progbld/gprg.h"

struct GprgOrderCodes {
    uint8_t FGN[7];     // the VIN serial's characters (VIN characters 11 to 17)
    uint8_t NGF[7];     // FGN inverted
    uint8_t FGG[4];     // serial as BCD, low digits first
    uint8_t FGQ[4];     // serial as BCD, middle digits first
    uint8_t FGJ[5];     // two serial characters, then BCD
    uint8_t FG5[3];     // serial digits 3 to 7 as BCD, ended by a nibble F
    uint8_t FG4[2];     // serial digits 4 to 7 as BCD
    uint8_t F6[14];     // the whole VIN packed in 6-bit values
    uint8_t Zcs[20];    // GM, SA, VN as hex bytes, each followed by its check character
    uint8_t ZcsP[24];   // the packed ZCS
    uint8_t Date[3];    // day, month, year of the century as BCD
    uint8_t Dealer[3];  // '0' and the dealer identification as three hex bytes
    uint8_t Zero[2];    // 00 00
};

extern GprgOrderCodes GprgOrder;

// Computes GprgOrder from the VIN, GM, SA, VN (with their check characters) and
// HOKenStr of data; the date is the current local date of the platform clock.
// A character that is not a digit or letter where one is expected counts as 0.
void gprgPrepareOrderData(const GprgDataRecord& data);
