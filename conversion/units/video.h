// The service measure that brings the video module (description "c_video2") to
// a new software version and codes it: the boot block checked by its checksum,
// the module's software compared with the data directory's "video.ini", the
// flash file "vid2swxx.0pa" programmed through data-set programming, block 1
// verified by its checksum, the module reset, then coded from the net coding
// data "videodat.net" and told to take them into its EEPROM.
//
// The action library calls videoBkBlock0Lesen(241), videoIdentLesen,
// videoFlashen (unless the module already has the file's version) and
// videoNettoCodieren, and branches on their events. Events marked (m) pass
// through apiStatusEreignis and may become 2008 or 2058.
//
// The measure writes its own trace "video.trc", started anew by
// videoBkBlock0Lesen; it writes nothing to the conversion trace. The switch
// file "vfp.sim" in the working directory simulates the flashing. Module state
// lives as long as the process; one thread at a time; nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "conversion/core/convstate.h"

// Widths of the "video.ini" words, without the terminator.
constexpr size_t kVideoChksummeMax = 5;
constexpr size_t kVideoSwTextMax = 7;

// What readVideoIni took from "video.ini" (zero at start). The values stay
// until the next valid file is read.
struct VideoIniStand {
    std::string videoIniChksumme;  // expected checksum of flash block 1 as written (4 hex digits)
    uint8_t videoIniSwNummer = 0;  // the file's software number, read as hex
    std::string videoIniSwText;    // the same as written
};

const VideoIniStand& videoIniStand();

// Reads the checksum of boot block `block` (the measure passes 241) and
// compares it with the expected block-0 checksum: 3042 equal; 3043 (m)
// different; 2001 (m) no answer, no "CHKSUMME" or one that is not 1 to 4 hex
// digits. Another block number only reads: 3042. Starts the trace anew.
RetEvent videoBkBlock0Lesen(uint16_t block);

// Reads "video.ini" (readVideoIni), then identifies the module and compares
// its software number s with the file's: 3042 update to do (s below the
// file's, or 0xFF); 2194 the same; 2195 module newer; 2193 s is 1; 2006 coding
// index below 2 ("**..." counts as 2); 3043 (m) no answer, or "ID_COD_INDEX"
// or "ID_SW_NR" missing or not hexadecimal; 2057 (m) "video.ini" not usable
// (the module is not addressed). *ini_sw receives the file's software number
// as written, *sg_sw the module's once read; either may be null.
RetEvent videoIdentLesen(std::string* ini_sw, std::string* sg_sw);

// Flashes the module: data-set programming of "vid2swxx.0pa" (data set
// "video", description "c_video2") started and the data set converted and
// checked, then boot mode, erase, the programming with progress to the action
// library, block-1 checksum against the file's, reset. 3042 programmed and
// reset; 2198 (m) boot mode or erase failed; 2199 (m) programming, checksum
// or reset failed (after a checksum mismatch the flash is erased again); 2057
// (m) data-set programming did not start. A data set that does not convert or
// check, or a file checksum that is not four hex digits, gives 2199 (m) (2057
// (m) when data-set programming does not start) before the boot mode, the
// module untouched. With
// "vfp.sim" only the checksum comparison and the reset run (nothing erased).
// Data-set programming is ended and direct-file mode switched on after every
// outcome.
RetEvent videoFlashen();

// Codes the module from "videodat.net" (key "QXX_PFAD_DATEN") by the coding
// job file "video", then its jobs "cs_bilden" and "daten_eeprom_uebernehmen":
// 3042; 2057 (m) a coding-API call failed; 3043 (m) a module job failed.
RetEvent videoNettoCodieren();

// Reads "video.ini" of the "QXX_PFAD_DATEN" directory: 0; -5 path not
// resolved; -6 not openable; -7 not exactly two lines beginning with
// "Version" or "Chksumme", or such a line whose third word is missing,
// longer than its field, or (for "Version") not a hex byte. A line longer
// than 79 characters counts by its first 79; its tail is dropped. The values
// change only when it returns 0 (a file without a "Chksumme" line keeps the
// previous checksum).
int readVideoIni();

// Programs a module from a data-set file as both module flashings do: data-set
// programming started with mode 0x41 (as the cooperating process the action
// library names, else alone), direct-file mode off, kfProgressCallback
// registered, coapiFlashProgSg(file, data_set, sgbd), coapiKfEnd. 0; -1 the
// start failed; -2 the programming failed. The caller ends data-set
// programming and switches direct-file mode on afterwards, whatever the
// outcome (kfFlashEnde).
int kfFlashProgrammieren(const char* file, const char* data_set, const char* sgbd);
// The same in two halves, for a flashing that changes the module between them
// (boot mode, erase): kfFlashVorbereiten starts data-set programming and
// converts, expands and checks the data set without addressing the module (0;
// -1 the start failed; -2 the data set cannot be programmed);
// kfFlashSchreiben programs it and ends data-set programming (0; -2).
int kfFlashVorbereiten(const char* file);
int kfFlashSchreiben(const char* file, const char* data_set, const char* sgbd);
// coapiKfEnd and direct-file mode on.
void kfFlashEnde();

// The progress callback of both module flashings: passes the percentage to the
// action library (trelReportProgress). 0.
int kfProgressCallback(int percent);

// The expected checksum of boot block 0 (a setting of the installation; tests
// set their own).
void videoSetBlock0Chksumme(uint16_t chksumme);
uint16_t videoBlock0Chksumme();

// The trace becomes dir + "video.trc": 0, or -1 when that name would exceed
// 259 characters (the previous name is kept).
int setVideoTracePath(const char* dir);
const std::string& videoTraceName();
// Appends label, value (when not empty) and tail (when not empty) to the trace
// (line feeds as CR LF); nothing when it cannot be opened.
void videoTrace(const char* label, const char* value, const char* tail);
