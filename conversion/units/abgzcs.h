// The airbag options of a ZCS vehicle: which airbag keywords the vehicle's
// variant (GM[0]) allows, their current values read from the option bits of
// SA, and the change of one option by setting or clearing its SA or VN bits.
// The changed parts get new check characters and go back to the generator
// interface, where progbld checks them; writing them into the vehicle is a
// later step.
//
// The keyword and value IDs are the action library's. Nothing is kept between
// calls; one thread at a time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// Keyword IDs of the airbag keywords.
enum AbgKeywordId : uint16_t {
    ABG_KW_FA = 3208,
    ABG_KW_BF = 3209,
    ABG_KW_SVL = 3210,
    ABG_KW_VLK = 3211,
    ABG_KW_SVR = 3212,
    ABG_KW_VRK = 3213,
    ABG_KW_SHL = 3214,
    ABG_KW_HLK = 3215,
    ABG_KW_SHR = 3216,
    ABG_KW_HRK = 3217,
    ABG_KW_SAV = 2209,
    ABG_KW_SAH = 2210,
    ABG_KW_SHM = 2212,
    ABG_KW_SHO = 2213,
};
// Value IDs: a value ending in "a" (fitted) and one ending in "d" (not fitted).
constexpr uint16_t kAbgWertA = 3218;
constexpr uint16_t kAbgWertD = 3219;

// Offers the airbag keywords (empty values, through the host's trelAddCkwCv):
// an order-based vehicle gets "BF", "FA", "SVL", "SVR", "SHL", "SHR" and 3042;
// otherwise the keywords the variant allows and 1724, or 3043 without an offer
// for a variant that has none.
RetEvent abgCkwAnbieten();

// Sets the current value of each airbag keyword of the variant from the SA
// bits (the host's trelSetCv): 3042, or 3043 for a variant without airbag
// options. A bit that cannot be read leaves its keyword alone.
RetEvent setAbgCvAusZcs();

// Changes the option of event e (2105, 2106, 2118, 2119, 2202 to 2207, 2216,
// 2217) in SA or VN: 2033 stored (check characters "C2" and "C3" recomputed,
// SA then VN stored through the generator, which lets progbld check them);
// 2031 already in effect or nothing to do for the variant (nothing stored);
// 2034 an unknown event, a bit that cannot be changed, a failed check
// character or a store that progbld rejects (a VN store failing after SA
// leaves the new SA in the generator).
RetEvent zcsBitsSetzen(uint16_t e);

// Clears the option of keyword ID k in SA, with the ZCS before and after in
// the airbag trace: 2033 stored, 2031 not possible (traced "ZCS nicht
// geaendert "), 2034 unknown keyword ID or a failure as in zcsBitsSetzen.
RetEvent zcsAbgBitLoeschen(uint16_t k);
