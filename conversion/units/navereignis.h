// The navigation retrofit's steps, called by event number: the step
// dispatcher that drives the telegram functions of the navigation unit and of
// the EML coding action, the choice of up to three navigation languages, the
// test of the cluster's language in the ZCS against the first chosen one, and
// the software-demand mark.
//
// The languages live in ConvState (sprachen, sprachAnzahl, ersteSprachePos,
// sprachVariante). One thread at a time; nothing throws.
#pragma once

#include <cstdint>

#include "conversion/core/convstate.h"

// Runs the step of event e (5050 to 5065): the step's event; 2055 for an event
// without a step. A busy answer of the navigation unit runs its step again
// through here.
RetEvent navEreignisAusfuehren(RetEvent e);

// The language choice by step code: 0 starts a new choice (2152); 1 adds the
// language of the current menu item (2152; 3043 for a language already chosen,
// 2186 for an item without one), the third language going to the unit's
// selection; 2 and 3 clear, 4 sets sprachVariante (2152); 5 answers
// ersteSprachePos; 6 and 7 clear and set the voice bit of the three codes and
// store them as the selection (2152); 8 to 13 answer 2055. Other codes 2055.
RetEvent navSprachAuswahl(int16_t code);

// 2151 when the language that GM[7] (and the Russian marks of SA and VN)
// imply equals the first chosen language without its voice bit, else 2150.
RetEvent tstKmbVarianteZcs();

// 2142 when the software-demand mark is set, else 2143.
RetEvent tstSwDemandNoetig();
// Sets the software-demand mark: 3042.
RetEvent setSwDemandNoetig();
