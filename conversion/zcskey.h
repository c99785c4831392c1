// The ZCS of the conversion steps: re-keying through progbld, comparison with
// the copies taken at the start of the action, and writing the ZCS or the
// vehicle order back into the vehicle.
//
// One thread at a time; nothing throws.
#pragma once

#include <string>

// Copies the generator's GM, SA and VN into the given buffers (null ones are skipped).
void getZcs(std::string* gm, std::string* sa, std::string* vn);
