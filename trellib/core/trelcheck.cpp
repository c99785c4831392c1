// Checks of a call's vehicle data (see trelcheck.h).
#include "trellib/core/trelcheck.h"

#include <strings.h>

#include <algorithm>

#include "trellib/core/trelcall.h"

namespace {

// Settles whether a call names a usable vehicle and whether a run matches its context. The vehicle
// check tests VIN, field lengths, kind of vehicle and missing parts in that order, and the first
// failure sets the code. Nothing is kept between calls; stored values arrive as arguments.
constexpr int kOrderSeriesRow = 4;

bool IsVinText(const std::string& vin) {
    if (vin.size() != 7 && vin.size() != 17 && vin.size() != 18) return false;
    return std::all_of(vin.begin(), vin.end(),
                       [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool EmptyOr(const std::string& part, const char* placeholder) {
    return part.empty() || strcasecmp(part.c_str(), placeholder) == 0;
}

bool FitsFields(const TrelVehicleIdent& v) {
    return v.gm.size() <= kTrelGmLen && v.sa.size() <= kTrelSaLen && v.vn.size() <= kTrelVnLen &&
           v.fa.size() <= kTrelFaLen;
}

}  // namespace

int trelCheckVehicleData(int seriesRow, const TrelVehicleIdent& v, int* isFa) {
    *isFa = 0;
    if (!IsVinText(v.fgNr)) return TREL_ERR_BAD_VIN;
    if (!FitsFields(v)) return TREL_ERR_IDENT_MISSING;
    // One real part is enough to leave this branch: row 4 with GM "GM0000001" falls under the ZCS
    // rules below, where an order gives 8006.
    if (seriesRow == kOrderSeriesRow && EmptyOr(v.gm, "FFFFFFFFP") && EmptyOr(v.sa, "FFFFFFFFFFFFFFFFE") &&
        EmptyOr(v.vn, "FFFFFFFFFFF")) {
        *isFa = 1;
        return v.fa.empty() ? TREL_ERR_IDENT_MISSING : 0;
    }
    // An order on a ZCS vehicle is named first, also when a ZCS part is missing too.
    if (!v.fa.empty()) return TREL_ERR_ORDER_FOR_ZCS;
    // Only emptiness counts here, so on row 2 a placeholder passes as a present part.
    return v.gm.empty() || v.sa.empty() || v.vn.empty() ? TREL_ERR_IDENT_MISSING : 0;
}

int trelCheckRunData(uint32_t storedActionId, const TrelVehicleIdent& stored, uint32_t actionId,
                     const TrelVehicleIdent& given) {
    // A stored 0 skips just this test; the vehicle texts must still match.
    if (storedActionId != 0 && storedActionId != actionId) return TREL_ERR_RUN_MISMATCH;
    const bool same = stored.br == given.br && stored.fgNr == given.fgNr && stored.gm == given.gm &&
                      stored.sa == given.sa && stored.vn == given.vn && stored.fa == given.fa;
    return same ? 0 : TREL_ERR_RUN_MISMATCH;
}
