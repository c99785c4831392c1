// The instrument cluster's time-inspection date (ZID) as the action modules
// pass it around: read by position from the client's value text ("ZID" and
// four digits, as the context offered it) or from the cluster's own "MMYY",
// and written back in the form the cluster's write step takes, "MM;YY".
//
//     int month, year;
//     if (trelZidFromValue(clientText, &month, &year))
//         date = trelZidDateText(month, year);      // "03;05"
//
// Plain functions without state; no scan runs past the fixed positions.
#pragma once

#include <string>

// Month and year from a value text of exactly seven characters: three of the
// value name, two digits of month, two digits of year. False (outputs
// untouched) for any other text.
bool trelZidFromValue(const std::string& value, int* month, int* year);
// Month and year from a date of exactly four digits, month then year. False
// (outputs untouched) for any other text.
bool trelZidFromDate(const std::string& date, int* month, int* year);
// The date text "%02d;%02d" of month and year.
std::string trelZidDateText(int month, int year);
