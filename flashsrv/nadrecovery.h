// The phone module (NAD) of the telematics unit: the liveness check, the
// through mode in which the serial line talks to the module's boot code, the
// block download of its images and the three-step recovery of a module whose
// application is damaged (EFS recovery application, power cycle and check,
// application image of the version the NAD decision matrix chose).
//
// Download: "BBBB" and one 257-byte block of the image (261 bytes); the module
// answers 'C' and a status: 'D' taken, 'E' taken and the image complete, '0'
// and '4' send it again, '2', '3', '6' and '8' refused.
//
// The line runs at 115200 baud while the through mode is open, else at 38400.
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

#include <string>

#include "flashsrv/flashdata.h"

// Bytes of one download block and of its transmission.
inline constexpr int kNadBlockBytes = 257;
inline constexpr int kNadBlockSend = kNadBlockBytes + 4;
// The module bootloader version from which the module is switched on with "nadf off".
inline constexpr char kNadBootNadfOff[] = "R1B";
// The phone module's EFS recovery application.
inline constexpr char kNadEfsImage[] = "efs_recover";

// Recovers a dead module from the flash database: EFS recovery application,
// power cycle and check, then the application of the matched NAD matrix row's
// version; progress 28 to 31 (43, 44 and 42 on failure). Both images are found
// and checked (CheckNADImage) before the first command to the unit, so a
// missing or damaged image is refused with the unit untouched and no progress
// line (-14, -1 or -15 as the database steps answer). 0; -23 no path or no
// matched row; else the failing step's code.
int NADRecover(const char* flash_path);

// Downloads the image from the database in through mode, with up to four more
// downloads (progress 46..49 for "efs_recover", 50..53 for others), each after
// leaving and entering the through mode again. The image is checked
// (CheckNADImage) before the first download; a refused one gets none. 0; -23
// no path or name; else the failing step's code.
int NAD_Program(const char* flash_path, const char* image);

// Sends the entry's blocks from the database the device state holds open
// (gDask.flash_db); percent lines of gDask.flash_message at blocks 0, 50, 100
// ... 0; -15 the entry's record bytes are not a positive multiple of 257 or
// cannot be read (nothing sent then); -9 a block still asked for again after
// six transmissions; -1/-4/-6 a refused or unexpected reply; else the failing
// write's or read's code.
int NADDownload(const FlashDbEntry& entry);

// Reads the entry's image whole from the database the device state holds open
// (gDask.flash_db) without sending anything: its record bytes must be a
// positive multiple of 257 and all of them readable. Leaves the database
// positioned somewhere inside the image. 0; -15 otherwise.
int CheckNADImage(const FlashDbEntry& entry);

// Reads the two reply bytes within timeout_ms on the monotonic clock. 0; -23
// no buffer; -2 read failed; -4 time-out.
int ReadNADResponse(char* reply, int timeout_ms);

// Checks from the diagnostic prompt whether the module answers; logs "Found
// dead NAD" when not. 0 alive; else the failing step's code (-9 no answer).
int CheckNAD();

// Switches the phone on by the device state's version class, opens the through
// mode and asks the module for its serial number. 0; -23 another class
// (nothing sent); else the failing step's code.
int CheckNADAlive();

// Reads the module bootloader's version (6 characters) in through mode. 0; -23
// no buffer; else the failing step's code.
int GetNADBootVer(std::string* version);

// Opens the module's boot code: Dask pin off, "nadf reflash", 115200 baud,
// "MOT_DEBUG !". 0 or the failing step's code.
int NAD_Enter_Through_Mode();

// Leaves it: 38400 baud, Dask pin on, back to "TCU-Diag>" (at most operation
// time limit / 4000 rounds). 0 or the last step's code.
int NAD_Exit_Through_Mode();

// After the EFS recovery application: has it report the phone recovered
// ("uplic"). 0 or the failing step's code.
int CheckEFSResult();
