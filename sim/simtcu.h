// The simulated telematics unit (TCU): a SimDevice (simline.h) that stands
// behind a simulated serial line, in-process (SimAdapter, virtual time) or in
// tcusim (RFC 2217, real time).
//
// Power: the ignition pin (DTR) switches the unit on. Running software holds a
// keep-alive, so the unit stays on when the ignition goes off, until the shell
// command "<series>KAL OFF" clears the keep-alive. A reset button (SimTcuPress,
// or tcusim's control port) holds the unit in reset while pressed.
//
// Start: boot_ms after power-up or the button's release the Dask pin (RTS)
// decides. On: the boot code prints "$$:" and waits window_ms for the
// download-mode enter command (0x04 0x04 0x04 0x04 "DM" CR); without it the bug
// application starts at "TCU-Bug>". Off: normal mode prints a line with
// "NORMAL".
//
// Normal mode echoes its input (CR as CR LF) and answers only its mode menu:
// "Tolvin" opens it (a line with "NORMAL"), "\normal" then "\pmt" switches to
// PMT mode ("PMT"), "\normal" then "\diag" to diagnostic mode ("DIAG"). In PMT
// mode "f14 0" prints "Doing a diagnostic powerdown" and switches the unit off
// (the ignition line switches it on again). In diagnostic mode "f5" prints
// "System Serial Number: " and the serial number cell, "f35" "VIN number = "
// and the VIN cell of modes 5 and 7, "f47" and "f50" set the Bluetooth and the
// emergency-call master bit.
//
// Download mode (binary; replies are two letters, a status byte and CR):
//   "DM" CR enter again; "DE" erase (address, length, checksum); "DP" program
//   (n, address, n bytes, checksum); "DV" CR verify; "DX" CR leave. Statuses:
//   0x00 done, 0x01 checksum wrong, 0x02 range outside the flash (erase) or
//   outside the ranges erased since the start (program), 0x03 no CR at the end.
//   After "DX" the unit waits silently for a reset.
//
// Shell ("TCU-Bug>" and "TCU-Diag>"; input echoed, CR as CR LF): an empty line
// prints the prompt; "sd" switches to the diagnostic prompt; "VER" prints
// "TCU-Bug Version = <series>/<version>". At the diagnostic prompt also
// "<SERIES>KAL OFF" and the monitor commands over flash and RAM:
//   crc <from> <to>          CRC-32 of the bytes from..to (inclusive) as eight
//                            upper-case hex digits
//   bf <addr>:<len> <word>   fill with the 32-bit word (most significant first)
//   lo <x> <offset>          load S-record text lines (no echo), each at its
//                            address plus the offset (32 bits, wrapping), until
//                            an empty line or a termination record
//   pflash <ram>:<len> <flash>;b   asks "(Y/N)?"; "y" copies RAM to flash
//
// Memory: the regions of the description, byte-addressed; bytes never written
// read 0xFF. Output is paced at the line's rate (SimLine::paced).
//
// Description file, one setting per line ('#' comments):
//   series E65                 the vehicle series code in front of commands
//   bug_version 2.22C          the version of the bug application at start:
//                              what "VER" and its start line report
//   bug_area <base hex> <size hex>   the flash range of the bug application.
//                              Without it the unit always reports bug_version
//                              and any flash mends a damaged application. With
//                              it the unit answers from what the area holds:
//                              the area starts with a header (kSimTcuBugHeader,
//                              the version, a NUL; written at start with
//                              bug_version, over any load) and "VER" reports
//                              the header's version ("" without one); a
//                              download-mode erase over the area stops the bug
//                              application (silent, as bug_damaged) until every
//                              erased byte is programmed again and "DV" follows
//                              in the same session: a flash cut off at any step
//                              leaves the unit at "$$:" and then silent.
//   boot_ms 100 | window_ms 1000 | erase_ms 20 | program_ms 0   timings
//   memory flash|ram <base hex> <size hex>
//   load <S-record file>       contents at start (relative to the description)
//   text <address hex> <chars> characters in memory at start (identity cells:
//                              part number, software index, VIN, serial number)
//   fault no_download_prompt   the boot code never shows "$$:"
//   fault program_status <n> <status hex>   the n-th program command since
//                              the unit was made (counted from 1) gets it
//   fault verify_status <n> <status hex>    likewise for the n-th verify command
//   fault bad_crc_after_pflash pflash programs one byte wrong
//   fault bug_damaged          the bug application keeps silent (no prompt, no
//                              echo) until an image is flashed in download mode
//                              (with a bug area: until it is flashed whole there)
//   fault nvm_refuse <n>       the first n stores of an identity cell fail
//   fault nvm_store_lost       stores report success but change nothing
//   fault long_reset_only      presses of the reset button under 5 s do nothing
//   nad dead|alive             the phone module's application (alive at start)
//   nad_boot_version R1B_02    the module bootloader's version (6 characters)
//   nad_serial 3581...         what "AT*EDSN?" reports
//   fault nad_reply <n> <reply> [count]   the n-th block transmission since the
//                              unit was made (and count - 1 more) gets the reply:
//                              one status character after 'C', or two bytes
//
// Phone module (NAD): at either prompt "<series>nadf off" switches the phone on
// ("PHONE ON"), "<series>usph on" and "<series>usph onnow" answer "Phone On";
// a dead module without the EFS recovery application stays silent. With the
// Dask pin off, "<series>usph tm" and "<series>usph tm1" open the through mode
// ("MOT_DEBUG !" LF CR; "tm1" first prints the EFS application's "uplic" line
// when it is installed), where "AT*EUNSOL=0" -> "OK", "AT*EDSN?" -> "*EDSN:",
// "AT+CFUN=0" -> "SHUT" answer while the module is alive. "<series>nadf
// reflash" opens the module's boot code: after the CR it prints "MOT_DEBUG !"
// LF CR 300 ms later and only hears (and is only heard) at 115200 baud; "?" CR
// -> "CM-4X Bootloader <version>"; "BBBB" and a 257-byte block -> 'C' and a
// status ('D' taken, 'E' taken and the image complete). A block is a flag byte
// (0x01 in the image's last block, else 0x00) and 256 bytes; the first block's
// bytes begin with the image name and a NUL. A complete "efs_recover" installs
// the EFS recovery application, any other image the module's application (the
// module is alive). Each opening of the boot code starts a new image: blocks of
// a download cut off before are dropped. The Dask pin on ends either through
// mode.
//
// Not thread-safe: the line's thread drives the unit.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/simline.h"

enum SimTcuRegionKind { kTcuFlash, kTcuRam };

struct SimTcuRegion {
    SimTcuRegionKind kind = kTcuFlash;
    uint32_t base = 0;
    uint32_t size = 0;
};

struct SimTcuDescription {
    std::string series = "E65";
    std::string bug_version = "2.22C";
    uint32_t bug_base = 0;  // the flash range that holds the bug application
    uint32_t bug_size = 0;  // (0: not described)
    int boot_ms = 100;
    int window_ms = 1000;
    int erase_ms = 20;
    int program_ms = 0;
    std::vector<SimTcuRegion> regions;
    std::vector<std::string> loads;                       // S-record files, as resolved paths
    std::vector<std::pair<uint32_t, std::string>> texts;  // characters at addresses
    bool no_download_prompt = false;
    std::map<int, uint8_t> program_status;  // program command number -> status
    std::map<int, uint8_t> verify_status;   // verify command number -> status
    bool bad_crc_after_pflash = false;
    bool bug_damaged = false;
    int nvm_refuse = 0;
    bool nvm_store_lost = false;
    bool long_reset_only = false;
    bool nad_dead = false;
    std::string nad_boot_version = "R1B_02";
    std::string nad_serial = "35816700123456";
    std::map<int, std::string> nad_replies;  // block transmission number -> reply
};

// The identity cells of the unit's memory.
inline constexpr uint32_t kSimTcuPartNumberCell = 0x037F0216;
inline constexpr uint32_t kSimTcuVinCell = 0x037F017B;  // the VIN of modes 5 and 7
inline constexpr uint32_t kSimTcuSerialCell = 0x037F001A;

// The header a bug application's image begins with: this text, the version
// and a NUL.
inline constexpr char kSimTcuBugHeader[] = "TCU-Bug V";

// The phone module's boot code: its line rate and its download block.
inline constexpr uint32_t kSimNadBaud = 115200;
inline constexpr size_t kSimNadBlock = 257;

// Where normal mode's menu stands.
enum SimTcuMenu { kMenuClosed, kMenuOpen, kMenuNormal, kMenuPmt, kMenuDiag };

// Where the unit stands.
enum SimTcuState {
    kTcuOff,       // no power, or held in reset
    kTcuBooting,   // powered, the start is due
    kTcuWindow,    // "$$:" shown, waiting for the enter command
    kTcuDownload,  // download mode
    kTcuHalted,    // download mode left; waits for a reset
    kTcuBug,       // bug application at "TCU-Bug>"
    kTcuDiag,      // bug application at "TCU-Diag>"
    kTcuLoad,      // "lo": S-record text lines
    kTcuConfirm,   // "pflash": waits for the answer to "(Y/N)?"
    kTcuNormal,    // normal mode (SimTcu::menu)
    kTcuThrough,   // the phone module's through mode (AT commands)
    kTcuNadBoot,   // the phone module's boot code (block download)
};

class SimTcu : public SimDevice {
  public:
    void Receive(SimLine* line, char byte) override;
    void PinsChanged(SimLine* line) override;
    void Advance(SimLine* line) override;
    int64_t NextEvent() const override;

    SimTcuDescription desc;
    SimTcuState state = kTcuOff;
    bool keep_alive = false;
    bool button_held = false;
    // Pending events: clock micros and what happens then (simtcu.cpp).
    std::vector<std::pair<int64_t, int>> events;
    std::map<uint32_t, std::vector<uint8_t>> pages;     // memory, 4 KB pages
    std::vector<std::pair<uint32_t, uint32_t>> erased;  // ranges erased since the start
    std::string input;                                  // bytes of the command being received
    int program_count = 0;                              // program commands since the unit was made
    int verify_count = 0;                               // verify commands since the unit was made
    uint32_t load_offset = 0;                           // of "lo"
    uint32_t pflash_ram = 0, pflash_len = 0, pflash_to = 0;
    bool bug_damaged = false;       // the bug application is silent (the description's fault,
                                    // or its area erased and not yet flashed whole again)
    std::vector<bool> bug_blank;    // bytes of the bug area erased and not programmed since
    SimTcuMenu menu = kMenuClosed;
    int master_bits = 0;        // bit 0 Bluetooth, bit 1 emergency call
    bool nvm_prepared = false;  // "nvm2 write 32" done for nvm_address
    bool nvm_loaded = false;    // a value waits in nvm_value
    uint32_t nvm_address = 0;
    std::string nvm_value;
    int nvm_stores = 0;  // store commands since the unit was made
    // The phone module.
    bool nad_alive = true;             // its application runs
    bool nad_efs = false;              // the EFS recovery application is installed
    std::string nad_installed;         // name of the last complete image
    std::string nad_image;             // bytes of the image being received
    std::string nad_input;             // bytes of the command or block being received
    int nad_transmissions = 0;         // blocks received since the unit was made
    SimTcuState nad_return = kTcuBug;  // the prompt the through modes return to
};

// Reads a description; relative load files are resolved against `dir`. False
// with *error naming the line.
bool SimTcuParseDescription(const std::string& text, const std::string& dir, SimTcuDescription* desc,
                            std::string* error);

// Makes the unit of the description (switched off) and loads its files. False
// with *error when a file cannot be read or lies outside the memory.
bool SimTcuInit(SimTcu* unit, const SimTcuDescription& desc, std::string* error);

// Serves the line with the unit: the line becomes paced and the unit its device.
void SimTcuAttach(SimTcu* unit, SimLine* line);

// Presses the reset button at clock micros `at` for hold_ms (200 short, 5000
// long); the unit starts again at the release when it has power.
void SimTcuPress(SimTcu* unit, SimLine* line, int64_t at, int hold_ms);

// The memory bytes from address on (0xFF where nothing was written).
std::string SimTcuRead(const SimTcu* unit, uint32_t address, uint32_t length);

// Writes bytes into memory; false (nothing written) when they do not lie
// inside one region of the description.
bool SimTcuWrite(SimTcu* unit, uint32_t address, const std::string& bytes);

// CRC-32 (the zip and srec_cat polynomial) of the bytes.
uint32_t SimCrc32(const std::string& bytes);

// One S-record text line: type 0..9, address and data, the checksum checked.
// False for anything else.
bool SimParseSrecLine(const std::string& text, int* type, uint32_t* address, std::string* data);
