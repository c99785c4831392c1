// The coding-data handler's ZCS key entry (module CDHZCS): the three parts of a
// vehicle's key as the coding API receives them are brought to their text
// form (padded, upper-cased, optionally completed with their check
// characters), checked and stored as the current key (coding/base/zcs_proc.h).
//
// Failures are recorded in the error manager at level 2 with module "CDHZCS".
// Process-wide state without a lock; one thread at a time.
#pragma once

#include <string>

// Checks and stores the key. The parts are changed in place: each is padded on
// the left with "0" to 9 (GM), 17 (SA) and 11 (VN) characters and upper-cased.
// With add_check non-zero the parts come without their check characters (at
// most 8, 16 and 10 characters) and get them computed; else they must carry
// them. *err becomes 0 or the recorded code: a part too long 1080/1 (under
// CDHTrimZcs) and then 1081/1, 1082/2 or 1083/3 with the part, the part as it
// was; a check character that cannot be computed 1080/1 (under AddCheckSum);
// a wrong check character 1081/4, 1082/5 or 1083/6 with the part; a key that
// cannot be stored 1080/7 with the three parts as "%s %s %s". The steps stop
// at the first failure; a part already brought to its form stays so.
void CDHSetZcs(std::string* gm, std::string* sa, std::string* vn, int add_check, int* err);

// Pads the part on the left with "0" to length characters and upper-cases it.
// 0, or 1080/1 with the part (left as it was) when it is longer than length.
int CDHTrimZcs(std::string* part, size_t length);

// Writes the check character of the part's name ("C1", "C2", "C3") followed by
// the part without its last character over that last character. 0, or 1080/1
// with the part when a character has no value (or the part is empty).
int AddCheckSum(const char* name, std::string* part);
