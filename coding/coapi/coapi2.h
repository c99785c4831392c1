// The coding API core's series argument check and its coding date (module
// COAPI2).
//
// State is process-wide; the coding library is entered by one thread at a time.
#pragma once

#include <string>

// The check every function with a series argument runs first: a non-empty br of
// more than 4 characters is refused with 1086 (reported, module COAPI2, step 1,
// argument br). Otherwise *coding_br is the coding series of the current series
// (empty when none is current); br itself is not used further: such functions
// work on the current series. 0 or 1086.
int checkBaureihe(const char* br, std::string* coding_br);

// Sets system datum CODIERDATUM to the local date of the platform clock as
// "YYMMDD" (5 March 2009: "090305"). 0, or 1000 (reported, step 1, argument
// "CODIERDATUM: <date>") when it cannot be stored.
int coapiSetRealCodierDatum();
