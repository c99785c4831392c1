// Reloading the unit's bootloader through its monitor commands.
//
// The unit prints a CRC-32 of its bootloader area (0x726F bytes from
// 0x02800000) on "crc 02800000 0280726E". When that is not the CRC of the new
// image, the load area in RAM (from 0x80000) is filled, the image's S-records
// are sent as S-record text lines after "lo 0 FD880000" (which places their
// addresses from 0x02800000 at 0x80000), "pflash" programs the area from RAM,
// the CRC is checked again and the unit is switched off and on.
//
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

// The bootloader image the update installs, and the CRC the unit prints for it
// (eight upper-case hex digits). The image is the one srec_cat generates with
//     srec_cat -generate 0x02800000 0x0280726F -repeat-string gboot03_00_0B
//              -o gboot03_00_0B.s37 -motorola
// and the CRC is srec_cat's CRC-32 of that range (-crc32-b-e).
inline constexpr char kBootloaderImage[] = "gboot03_00_0B";
inline constexpr char kBootloaderCrc[] = "28E89523";

// Brings the unit to its diagnostic prompt and reloads the bootloader from the
// flash database of the device state (gDask.flash_path) when its CRC differs.
// The image is found and every record of it checked (CheckFlashImage) before
// the first command to the unit, so a missing or damaged image is refused with
// the unit untouched. 0 reloaded and checked; -26 already up to date (one
// command sent, nothing else changed); -23 no name; -14, -1 or -15 the image
// is not there or damaged; else the failing step's code (-9 the CRC did not
// come after programming).
int ReflashBootloader(const char* image);

// Checks every record of the image (CheckFlashImage), then sends them as
// S-record text lines (percent lines of message 13 after every fifth record),
// programs them into flash and checks the CRC. The database is open only
// inside. 0; -23 no name; -1 no such image, a damaged record, or records that
// do not fill the image's record bytes exactly; -15 no record bytes or not
// positioned; else the failing step's code.
int ReflashBootloaderDownload(const char* image);
