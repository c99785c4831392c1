// The ZCS option rules: whether the vehicle's equipment allows a retrofit or
// service measure, or which variant applies, decided from the generator's ZCS
// (GM, SA, VN, read anew at each call) or, for an order-based vehicle, from the
// options (ASW) of its vehicle order. Nothing here changes the ZCS or the order.
//
// A rule tests characters of the parts by position (GM[0], the variant
// character, first) against hexadecimal masks (tstZcsMaske): a character that
// is no base-36 digit, or a position beyond the part's text, has no mask and
// lacks none, and compares unequal to every character.
//
// One thread at a time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// The event of rule r: 2090 / 2091 (not allowed / allowed) for the rules that
// decide a flag, the variant events of rules 4 (2107, 2108, 2091), 6 (2132,
// 2133), 7 (2138, 2139), 8 (2140, 2141), 23 (3042, 3043, 2211; it also offers
// the airbag keywords through the host's trelAddCkwCv) and 25 (2089); 2055
// for rules 5, 10-13, 15-17, 20, 21, 24 and any number outside 1-25.
RetEvent chkZcsRegel(int16_t r);

// 1 when the current vehicle order has the option (case ignored), else 0
// (also when the coding library cannot list the options). Traced.
int isAswSet(const char* name);

// Whether the ZCS shows an alarm system: 2102 none, 2101 one; 2100 in place
// of 2101 for the vehicles whose immobiliser state is 1720 and whose GM[4..5]
// is "13" or "07".
RetEvent tstDwaInZcs(int16_t ews_status);
