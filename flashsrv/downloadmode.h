// Flashing the unit's application images (the packages of the TCU decision
// matrix and the bug application "rombug") through the download mode that the
// unit's boot code offers for a short time after a reset, behind the prompt
// "$$:".
//
// The download mode is binary; every command ends with CR and is answered by a
// status reply (two letters, a status byte, CR; 0x00 is success):
//   enter   0x04 0x04 0x04 0x04 "DM" CR                         -> "dm"
//   erase   'D' 'E' address(4) length(4) checksum CR: 12 bytes  -> "de"
//   program 'D' 'P' n address(4) data(n) checksum CR: n + 9     -> "dp"
//   verify  "DV" CR -> "dv";   exit "DX" CR -> "dx"
// Numbers are most significant byte first; a checksum is the bitwise NOT of the
// 8-bit sum of the bytes after the two command letters. Each S-record of the
// image becomes one program command.
//
// Results are the device API's codes (daskstate.h). Every function logs its
// entry and exit. Not thread-safe: one command at a time works on the unit.
#pragma once

#include <cstdint>
#include <vector>

#include "flashsrv/flashdata.h"

// Flashes the image of the device state's flash database (gDask.flash_path):
// unless forced, brings the unit to its diagnostic prompt and has it reset
// (modes 5 and 7 switch it off and on, mode 9 asks the operator); then up to
// three attempts, each after a reset, of entering the download mode, erasing,
// programming, verifying and leaving; then asks the operator to reset the unit
// and waits for its bug prompt. Progress lines tell the client (3..5 or 24..26
// with percent lines, 10 or 18 for a reset, 27 for "rombug", 1 at the end).
// The database is closed on every way out. The entry and every record of its
// image are checked (CheckFlashImage) before the first command to the unit, so
// a damaged image is refused with the unit untouched (-15 or -1); so is a mode
// other than 5, 7 and 9 (-23).
// 0; -23 no name, forced not 0 or 1, or a mode other than 5, 7 and 9; -20 all
// three attempts failed (after progress 11, or 41 for "rombug"); else the
// failing step's code.
int TCUProgram(const char* image, int forced, int mode);

// Erases the entry's range and sends one program command per S-record of its
// records, writing a percent line after every 64 commands. 0; -15 the entry
// cannot be positioned or has length 0 or no record bytes (nothing sent); -1 a
// record that cannot be made into a command; else the failing send's or
// progress line's code.
int FlashTCU(const FlashDbEntry& entry);

// Reads the next S-record of the open database and builds its program command
// into *command. *remaining holds the image's record bytes not yet read and is
// lowered by the record's size. The command's length; 0 when no record bytes
// remain (or an argument is missing); -1 after logging when the record is no
// S1/S2/S3 record with data, its checksum is wrong, or it is longer than the
// record bytes that remain.
int CreateFlashCmd(uint32_t* remaining, std::vector<uint8_t>* command);

// Reads every record of the entry's image from the database of the device
// state (gDask.flash_db) as FlashTCU would, without sending anything: each must
// make a program command (an S1, S2 or S3 record with data and a right
// checksum) and together they must fill the record bytes exactly. Leaves the
// database positioned somewhere inside the image. 0; -15 no record bytes or not
// positioned; -1 a record that makes no command, or the image ends before its
// record bytes (logged as CreateFlashCmd logs it).
int CheckFlashImage(const FlashDbEntry& entry);

// Lays out the erase command for the range into *command; 12.
int BuildEraseCmd(std::vector<uint8_t>* command, uint32_t address, uint32_t length);

// Starts the record numbers of CreateFlashCmd's messages at 0 (a new image).
void ResetFlashRecordNumber();
