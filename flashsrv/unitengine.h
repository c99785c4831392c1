// The update engine behind daskRecoverNAD: reads both decision matrices, makes
// sure the unit answers, reads its part number and software index, brings the
// bootloader and the bug application up to date, checks the phone module and
// recovers it when it is dead (nadrecovery.h), and in mode 7 flashes the
// application package the TCU decision matrix chooses, writes the new part
// number and software index and sets the master bits. A unit at the new index
// already gets its master bits set again (they cannot be read back, and an
// update cut off after the index leaves them off) before it is switched off.
// A unit at a row's new part number was updated by that row (the part number
// is written only after the flash), so a run stopped anywhere after it is
// finished by the next mode 7 run with the same matrix.
// Each step goes to the progress file.
//
// Modes 5 and 7 reset the unit by software, mode 9 through the operator; modes
// 5 and 9 stop after the phone-module phase. The result holds both phases:
// (unit result & 0xFF) * 256 + (check result & 0xFF), each -1 until its phase
// ran, so 0 is success and -14 in the check byte reads 0xF2.
//
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

#include <cstdint>
#include <string>

#include "flashsrv/nadrecovery.h"

// Runs the update for the mode (5, 7 or 9) on the flash database; the combined
// result (see above). Without a path, or one over 255 characters, both bytes
// are 0xFF.
uint16_t UpdateKorrt(const char* flash_path, int mode);

// Finds the first TCU matrix row for the unit's part number (first 7
// characters) and software index and copies its new part number, new index and
// package. 0 flash needed; -26 the unit has the row's new index already; -31
// only part number and index to write (the row's flash flag is NO); -23 no row
// matches or an argument is missing. When no row names the unit's part number,
// the first row whose new part number it holds is taken when the unit is at
// the row's new index (-26) or at the index the row starts from, any index for
// a row for any index (-31: an update stopped before the index); a unit that
// no row takes matches nothing (-23).
int SelectS19(const char* part_number, const char* sw_index, std::string* new_part_number,
              std::string* new_sw_index, std::string* package);

// Reads the bug application's version (5 characters; a one-digit minor number
// "2.2" CR becomes "2.02") into *version. 0; -23 no buffer; else the failing
// step's code.
int RetrieveVersionNumber(std::string* version);

// Flashes the bug application "rombug" from the diagnostic prompt. 0 or the
// failing step's code.
int UpdateBugApplication(int mode);
