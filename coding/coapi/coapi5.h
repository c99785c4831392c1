// The coding API's setters of the current CBD and SGBD names of the coding data.
#pragma once

// Makes name the current CBD name of the coding data (at most 32 characters,
// an extension removed). 0, or 1000 (reported, module COAPI5, step 1, argument
// the name) for a null or empty name.
int coapiSetCbdName(const char* name);
// The same for the SGBD name, which must also be a plain name (coapiIsPlainName):
// 1000, step 1, argument the name, otherwise.
int coapiSetSgbdName(const char* name);
