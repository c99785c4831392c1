// WDDX forms of the API records: the converters between a record and its WDDX
// value, used by the call server's command handlers.
//
// A converter from WDDX reports a malformed value by adding an error answer
// ("Return" and "ErrorText", see wddxerror.h) to the caller's result struct and
// returning false. A converter to WDDX only builds values and reports nothing but
// its false result. Both write WDDX trace lines while the WDDX trace is on.
#pragma once

#include "api/zanbrec.h"
#include "wddx/wddx.h"

// Fills the record from the "CarData" struct {"Br", "FgNr", then "Fa" (Type 1) or
// "Zcs" {"Gm", "Sa", "Vn"} (Type 2)}, all strings. False with an error answer in
// result (which may be NULL): 15999 no record; 15008 no car-data value; 15006 a
// member missing, not a string or longer than its field, car data not a struct,
// or neither "Fa" nor "Zcs" present. Fields copied before a failure keep their new
// content; the record is not cleared beforehand.
bool carDataWddx2Zanb(ZANBCARDATA* record, const WddxValue* car_data, WddxValue* result);

// Adds the member "CarData" to the target struct: {"Br", "FgNr", "Fa"} for Type 1,
// else {"Br", "FgNr", "Zcs" {"Gm", "Sa", "Vn"}}, all strings. False (nothing added)
// when either argument is NULL or the target is no struct.
bool carDataZanb2Wddx(WddxValue* target, const ZANBCARDATA* record);
