// The name of an ECU's description (the diagnostic runtime's description file
// that a job names) for an ECU family and series, through the coding API's
// tables: the SGET list of the vehicle, else the series' ECU family file.
//
// Both lookups first let the coding API derive the vehicle's options (from the
// order of an order-based vehicle, else from the generator's ZCS) and the
// coding switches of the family's coding index. A failing coding-API call is
// traced as an event and the coding library's error list emptied, so that a
// missing description never stands as an error of the step that asked.
//
// One thread at a time; nothing throws.
#pragma once

#include <string>

// The description name of family sg in series br, which must be the current
// series: 0 and *sgbd, or -1 (sgbd emptied) for another series, a ZCS part
// missing or a failing coding-API call.
int getSgbdName(const char* sg, const char* br, std::string* sgbd);

// The description name of the instrument cluster ("KMB", "AKMB" for an
// order-based vehicle) when the current series is the cluster-lookup series and
// its SGET list names one: 1 and *sgbd; else 0 (sgbd emptied).
int getKmbSgbd(std::string* sgbd);
