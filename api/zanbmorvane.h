// The exported API's view of the diagnostic runtime: its start with the stored
// start parameters and the runtime settings, the settings themselves, the
// configuration read back from the runtime, the coding-data search path with
// the runtime's ECU path that follows from it, the language of the coding
// library's error texts, and the fixed-buffer text check of the API's
// arguments.
#pragma once

#include <cstddef>

#include "api/zanb.h"

// The runtime's configuration items read back by a re-read, in their order.
extern const char* const kZanbMorvaneConfigNames[24];

// 1 when the runtime answers a configuration request ("ApiTrace"), else 0.
// Writes no trace line.
int zanbIsMorvaneInitialized();

// Starts the runtime with the interface (the runtime setting "Interface"; "_" or
// missing: the interface name given to zanbInit), device unit, device
// application and configuration stored by zanbInit, retrying with a pause of
// 100 ms on the platform clock for 5 seconds, then applies every runtime
// setting with zanbSetApiConfig. Starts the runtime at every call. 0; 10007
// when it never started; 10861 for an "Interface" setting over 255 characters
// (no start); the code of a refused setting (the runtime stays started).
int zanbInitializeMorvane();

// Passes one setting to the runtime. "Interface" is never passed (a warning, 0).
// 0; 10002 for NULL, a name over 32 or a value over 256 characters; 10863 when
// the runtime refuses it.
int zanbSetApiConfig(const char* Identifier, const char* Value);

// The ECU description the voltage reading uses when its caller names none
// ("" for its built-in one).
int zanbSetVoltageSgbd(const char* Sgbd);
int zanbClearVoltageSgbd();
const char* zanbVoltageSgbd();

// Copies source into destination (size bytes, terminator included), the default
// for a NULL or empty source. 0; 10002 for a NULL destination; 10001 for a
// source or default of size or more characters or no default.
int validateString(const char* source, unsigned short size, const char* default_text, char* destination);

// The values of the last re-read (tests).
const ConfigList* zanbMorvaneReadBack();
