// The unit-handling engine's entry points that the device API calls: the update
// engine and the phone module check. Until the engine is built each answers -1
// (general failure). The identity reads and writes are in unitmemory.h.
#pragma once

// Runs the update for the mode on the flash database; the engine's result.
int UpdateKorrt(const char* flash_path, int mode);

// Checks the phone module. 0 alive, else a negative code.
int CheckNAD();
