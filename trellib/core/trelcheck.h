// Checks of the vehicle data a client sends with a context, read or run call:
// the VIN, the ZCS parts or the vehicle order and which of the two identifies
// the vehicle, and whether a run repeats the vehicle and action of the context
// call before it.
//
// Plain functions over the given texts; nothing throws.
#pragma once

#include <cstdint>
#include <string>

constexpr int TREL_ERR_BAD_VIN = 8004;
constexpr int TREL_ERR_IDENT_MISSING = 8005;
constexpr int TREL_ERR_ORDER_FOR_ZCS = 8006;
constexpr int TREL_ERR_RUN_MISMATCH = 8007;

// The vehicle of one call as the client sent it; null texts count as empty.
struct TrelVehicleIdent {
    std::string br, fgNr, gm, sa, vn, fa;
};

// Checks the vehicle of a call on the series of the given row (1..7; row 4
// identifies vehicles by their order when the ZCS parts are empty or the
// placeholders "FFFFFFFFP", "FFFFFFFFFFFFFFFFE", "FFFFFFFFFFF" in any case).
// *isFa becomes 1 for an order-based vehicle, else 0. Codes:
// 8004 VIN empty, not 7, 17 or 18 characters long, or with characters other
// than A-Z and 0-9 (its short form names files); 8005 GM, SA, VN or FA longer
// than its field, a ZCS part missing on a ZCS vehicle or the order missing on
// an order-based one; 8006 an order given for a ZCS vehicle; else 0.
int trelCheckVehicleData(int seriesRow, const TrelVehicleIdent& vehicle, int* isFa);

// 8007 when the run's action ID differs from the stored one (a stored 0 admits
// any action) or any text of the run's vehicle differs from the stored one
// (exact comparison); else 0.
int trelCheckRunData(uint32_t storedActionId, const TrelVehicleIdent& stored, uint32_t actionId,
                     const TrelVehicleIdent& given);
