// The language options of the instrument-cluster and navigation retrofits:
// the cluster language offered from the ZCS or the vehicle order and from the
// navigation unit's language bytes, a new cluster language applied in the ZCS
// (GM[7] and the Russian marks of SA and VN) or as the order's language
// option, and the path of a cluster replacement by the series' replacement
// group.
//
// Options are offered through the host's trelSetCv: "SP1", "SP2", "SP3" (the
// keyword and a letter: d German, e English, u US English, f French,
// i Italian, s Spanish, h Dutch, r Russian) and "STM" (voice "STMw", "STMm").
// One thread at a time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// Writes language value v into the generator's ZCS: 100 (Russian) sets bit 1
// of SA[4] (GM[0] "B") or bit 8 of VN[3] (GM[0] "8"); any other value clears
// that bit and writes v as a base-36 digit into GM[7]; each changed part gets
// its check character (prefix "C1", "C2", "C3") and is stored through progbld's
// check. 7 on a vehicle whose GM[0] is neither "B" nor "8" changes nothing.
// 2033; 2034 at the first failing conversion or store (what was stored before
// stays stored).
RetEvent zcsKmbBitAendern(int16_t v);

// Replaces the language option of the vehicle order: deletes every language
// option present, then adds "$6UD" for c = 100, else "$" and c in decimal, and
// takes the changed order into faStream: 2033; 2034 when a delete or the add
// fails (options already deleted stay deleted).
RetEvent ikeu_cfa(int16_t c);

// Offers the cluster language of the order's options or of GM[7] as "SP1": 3042.
RetEvent ikeu_rcs();

// Offers the navigation unit's language bytes read last as "SP1" to "SP3" and,
// with voice set, the voice their bit 7 shows when all three agree: 3042.
RetEvent setSprachCvAusNavi(int16_t voice);

// The path of a cluster replacement for the series code and the ECU menu
// number of the addressed cluster, by the series' replacement group.
RetEvent getKmbTauschEreignis(int32_t br_code, int16_t sg_men_nr);
