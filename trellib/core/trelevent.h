// The action library's return code for each event of the retrofit and
// conversion library, and the names of the ECU-replacement actions' per-vehicle
// temporary files.
#pragma once

#include <string>

// The action library's code for a conversion event: 0 for the success events,
// the listed error codes, 8100 for every other event.
int trelMapRetEvent(int event);
// "\n\tRetEvent = <event>", the error line written when an event fails.
std::string trelRetEventText(int event);

// The temporary file of the current vehicle: EcuReplacementTmpPath followed by
// the template with its first "ZZ00000" replaced by the short VIN (without
// one: the template, '.' and the short VIN). The short VIN must be 7
// characters A-Z or 0-9, else *pszPath is empty: the name then never leaves
// the temporary directory. Returns 0.
int trelTmpFileNameFor(const char* pszTemplate, const std::string& shortFgNr, std::string* pszPath);
