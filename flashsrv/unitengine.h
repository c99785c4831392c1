// The unit-handling engine's entry points that the device API calls: the update
// engine, the identity reads and writes and the phone module check. Until the
// engine is built each answers -1 (general failure).
#pragma once

#include <string>

// Runs the update for the mode on the flash database; the engine's result.
int UpdateKorrt(const char* flash_path, int mode);

// Reads the unit's serial number and VIN. 0 with both set, or a negative code.
int GetSerialVINNumber(std::string* serial_number, std::string* vin, int mode);

// Writes the VIN into the unit. 0 or a negative code.
int SetVINNumber(const char* vin, int mode);

// Checks the phone module. 0 alive, else a negative code.
int CheckNAD();
