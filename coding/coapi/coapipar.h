// The coding API's script parameters (module COAPIPAR): the named texts a
// coding script reads and writes (coding/base/cdhpar.h). Names are compared
// with regard to case; APPLIKATION survives the deletion of all parameters.
// Process-wide state; one thread at a time.
#pragma once

#include <string>

// Sets or replaces a parameter. 0, or 1002 (step 1, argument the name).
int coapiSetCabdPar(const char* name, const char* value);
// Copies a parameter (the output cleared first). 0, or 1000 (step 1, argument
// the name) when it is not set.
int coapiGetCabdPar(const char* name, std::string* value);
// Deletes a parameter: 0, or 1001 for a name that is not set (nothing recorded).
int coapiDeleteCabdPar(const char* name);
// Deletes every parameter but APPLIKATION. 0.
int coapiDeleteAllCabdPar();
// Walks the parameters in name order (first 1 restarts): 0 while one is
// copied, 1 when none is left (outputs empty).
int coapiGetCabdParList(int first, std::string* name, std::string* value);
