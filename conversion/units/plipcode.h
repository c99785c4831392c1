// The radio-key codes of the on-board computer BC1 carried across its
// replacement: read from the old unit into the per-vehicle code file, checked
// against the vehicle's VIN, written into the new unit, and the unit's reset.
//
// The code file ("plip_ZZ00000.dat" made per vehicle) holds line 1 the VIN and
// lines 2 to 5 one record per key position 1 to 4: CIPHER_KEY, WINDOW_KEY,
// BASE_CODE_KEY and the enabled flag joined by ';'. It is built in memory,
// sealed whole with the user's key store and written once, owner-only; it is
// opened only to be unsealed in memory. No code text reaches the trace.
//
// Every step traces its lines with its own label and ends with "OK" and 3042
// or "ERROR" and 3043. One thread at a time; nothing throws.
#pragma once

#include "conversion/core/convstate.h"

// Reads the four key records from the BC1 of the BC1 series (identification
// first) and writes the code file for the VIN. A base code "FFFFFF" gives the
// flag 0. A code that is not hexadecimal counts as missing. On failure no code
// file is left for the vehicle.
RetEvent readPlipCode();
// Writes the records of the code file into the new BC1 (identification, then
// "START_DIAGNOSTICS", then "WRITE_PLIP_CODES" per position). A file that does
// not open or authenticate is "READ_FILE-Error". On failure the file stays for
// a repeat.
RetEvent writePlipCode();
// Resets the BC1 ("SG_RESET") and waits 4 s on the process clock.
RetEvent bc1Reset();
// 3042 when the code file opens and its VIN line equals the current VIN.
RetEvent chkFgnrPlip();
