// The unit's identity and configuration in its non-volatile memory (NVM): the
// five identity cells that the bug application's shell dumps ("md") and
// writes ("nvm2 write"), the Bluetooth and emergency-call master bits set in
// the normal-mode shell, and the reads and writes of the serial number and the
// short VIN that the device API's identity commands use.
//
// A cell holds text, one character per byte. The dump reply is the address,
// two blanks, then each byte as two hex digits with one separator character
// after every four bytes:
//     37F001A  57424131 32333435 ...
//
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

#include <string>

// The identity cells.
enum NvmCell {
    kCellPartNumber = 0,    // 7 characters
    kCellSwIndex = 1,       // 2 characters
    kCellVin = 2,           // the short VIN of modes 5 and 7, 7 characters
    kCellVinMost = 3,       // the short VIN of mode 9, 7 characters
    kCellSerialNumber = 4,  // 17 characters
    kNvmCellCount
};

// A cell's addresses: as the dump command writes it and as the write commands
// write it, and its length in characters.
struct NvmCellInfo {
    NvmCell cell;
    const char* dump_address;
    const char* write_address;
    int length;
};
inline constexpr NvmCellInfo kNvmCells[] = {
    {.cell = kCellPartNumber, .dump_address = "37F0216", .write_address = "37f0216", .length = 7},
    {.cell = kCellSwIndex, .dump_address = "37F0232", .write_address = "37f0232", .length = 2},
    {.cell = kCellVin, .dump_address = "37F017B", .write_address = "37f017B", .length = 7},
    {.cell = kCellVinMost, .dump_address = "37F0086", .write_address = "37f0086", .length = 7},
    {.cell = kCellSerialNumber, .dump_address = "37F001A", .write_address = "37f001A", .length = 17},
};

// The master bits EnableMasterBits sets.
enum MasterBit { kMasterBluetooth = 0, kMasterEcall = 1 };

// Dumps the cell and decodes `length` characters of it into *text. 0; -23 no
// buffer, a cell outside 0..4 or a length other than 2, 7 and 17 (nothing
// sent); -1 a character that is not a hex digit; else the failing step's code
// (-9 the dump never came, -2/-13 a read failed).
int RetrieveNVMData(std::string* text, int cell, int length);

// Writes the value, given as hex text (two digits per character, as many as
// the cell holds), into the cell in three steps: prepare, load, store; waits
// 3 s after the store. 0; -23 no text, a cell outside 0..4 or a text of
// another length; else the failing step's code (-9 the unit did not confirm).
int SaveNVMData(const char* hex, int cell);

// Writes the first `length` characters of the value into the cell and reads
// them back: up to 10 tries to write (each from the diagnostic prompt), up to
// 10 tries to read back, and when the value read back differs the whole round
// again, at most 10 rounds. 0 written and verified; -23 no value, a value
// shorter than `length`, a cell outside 0..4, a length other than 2 and 7 or
// not the cell's length; -9 the value read back still differed after 10
// rounds; else the last failing try's code.
int UpdateNVMData(const char* value, int length, int cell, const char* label);

// Sets the master bit (kMasterBluetooth or kMasterEcall) through the
// normal-mode shell's diagnostic mode. 0; -23 another bit; else the failing
// step's code.
int EnableMasterBits(int bit, const char* label);

// Switches the pins on, checks the connection (no forced update) and reads the
// VIN (cell 2 for modes 5 and 7, cell 3 for mode 9) and the serial number. 0
// with both set; -23 a buffer missing or another mode (nothing sent); else the
// failing step's code.
int GetSerialVINNumber(std::string* serial_number, std::string* vin, int mode);

// Switches the pins on, checks the connection, goes to the diagnostic prompt
// and writes the 7-character VIN into the mode's VIN cell (UpdateNVMData). 0;
// -23 no VIN, a VIN of another length or another mode (nothing sent); else the
// failing step's code.
int SetVINNumber(const char* vin, int mode);

// Read the serial number (17 characters) or the VIN (7) through the
// normal-mode shell ("f5", "f35"); the unit must be in normal mode. 0 or the
// failing step's code.
int RetrieveSerialNumber(std::string* serial_number);
int RetrieveVINNumber(std::string* vin);

// Brings the unit to normal mode, reads both values there, switches the unit
// off and starts it again with the Dask pin on. 0; -23 a buffer missing
// (nothing sent); else the first failing step's code.
int RetrieveSerialVINNumber(std::string* serial_number, std::string* vin);
