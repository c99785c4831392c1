// The ZCS of the conversion steps: re-keying through progbld, comparison with
// the copies taken at the start of the action, and writing the ZCS or the
// vehicle order back into the vehicle.
//
// One thread at a time; nothing throws.
#pragma once

#include <string>

#include "conversion/convstate.h"

// Copies the generator's GM, SA and VN into the given buffers (null ones are skipped).
void getZcs(std::string* gm, std::string* sa, std::string* vn);

// The event of a failed re-keying or generated run whose progbld failed, by
// progbld's exit code: -80, -40, -35 and -6 to -1 give 2007, -70 2135, -36
// 2006, every other code 2055. Except for -70 and -36 the combined
// child-program message (printGenFehler) is printed first.
RetEvent vnUmschlFehler(int status, int code);

// Enters the state's gm, sa and vn into the immobiliser through immotool's
// EINTRAGEN_ZCS (the parts are traced first); the job's event: 2020 entered,
// 2008, 2068, 2009, 2001 or 2055 as ewsJobAusfuehren maps immotool's code.
RetEvent ewsZcsEintragen();
