// The coding switches of a new-type airbag unit ("ABG"): the airbag options are
// function switches of the unit's coding description with the values "aktiv"
// and "nicht_aktiv". One step shows the user which components the unit is
// coded for (current values of the airbag keywords); the other retrofits one
// component: the unit's coding is computed from the vehicle's equipment, the
// unit's own equipment flags (group "Ausstattungsflags") are kept as the unit
// has them, the component's switches are set, and the unit is coded. Both work
// through the coding API and write to the airbag trace.
//
// The equipment-flag table is module state, cleared at the start of each
// step; one thread at a time; nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "conversion/core/convstate.h"

// Size limits of the equipment-flag table.
constexpr size_t kAbgFlagsMax = 300;
constexpr size_t kAbgFlagTextMax = 25;

// The equipment flags read at the last step: switch name and the value the
// unit is coded with (empty until the unit was read).
const std::vector<std::pair<std::string, std::string>>& abgAusstattungsFlags();

// Codes the unit with option event `option` (3208 to 3217, or 2118 / 2119
// seat-occupancy detection off / on) set to value event `wert` (3218 fitted,
// 3219 not fitted; ignored for 2118 and 2119): 3042 coded; 2057 "ABG" not in
// the series' ECU list or a coding-API call failed (the coding library's
// error list emptied); 3043 missing vehicle data or SGET entry, no series, an
// equipment flag not "aktiv" in the description, a name or value over 25
// characters, more than 300 flags, or an option or value event outside the
// table (nothing coded); 3203 an equipment flag missing in the unit's coding.
RetEvent InterpretAndCodeAbgByFswPswList(uint16_t option, uint16_t wert);

// Reads the unit's switches and sets the current value of each airbag keyword
// the switches decide ("FAa", "FAd", ...) through the host's trelSetCv: 3042,
// or 2057, 3043, 3203 as above.
RetEvent InterpretAbgByFswPswList();

// 1 when the front airbag of option 3208 (driver) or 3209 (passenger) is
// two-stage in series br with the ZCS's VN, else 0.
int tstAbgZweistufig(const char* br, uint16_t option, const char* vn);
