// The results of a VM program that progrun has run: the reader of its result
// file "VMERG.DAT" into the VM result record, the accessor vmergCmd through
// which the steps ask for the status word, the register word of an ECU and the
// data bytes, the decoders that turn an instrument cluster's data bytes into
// GM, SA, VN, the short VIN and the mileage texts, and the names of the fixed
// VM programs.
//
// VMERG.DAT holds lines of hexadecimal bytes in request and answer pairs
// (progrun's result writer): a request line begins with 0F and names its
// section in its second byte; the answer's data begin at byte 6.
//
// One module-level record; steps run one at a time. Nothing throws.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int kVmRegWorte = 40;     // register words, one per ECU-table position
constexpr int kVmDatenBytes = 256;  // the data buffer
// The longest line read from VMERG.DAT.
constexpr int kVmergZeileMax = 1000;
// The VIN a store falls back to when progbld refuses the decoded one.
extern const char kVmergVinLeer[];  // "ZZ00000"

struct VmErgebnis {
    uint16_t statusWort = 0;
    bool statusGelesen = false;
    std::array<uint16_t, kVmRegWorte> regWort{};
    std::array<bool, kVmRegWorte> regGelesen{};
    std::array<uint8_t, kVmDatenBytes> daten{};
    bool datenGelesen = false;
    // Mileage texts: " %04d" "00 km" and "(%06ld mi)" of data bytes 31 and 32.
    std::string kmText, miText;
    // The texts of the last decode.
    std::string gm, sa, vn, vin;
    int16_t layoutFlag = 0;  // of the last type-6 decode
};

// The process's VM result record.
VmErgebnis& vmErgebnis();

// Clears the record and reads "VMERG.DAT" through the coding file layer.
// 0 when the status word, the data buffer and at least one register word were
// read; -1 when the file does not open cleanly, on a structural fault (an
// answer before any request or to an unknown section, an ECU name the ECU
// table does not know, a request line without a section, a status or ECU
// answer with fewer than two data bytes) or when a part is missing. What was
// read before a fault stays in the record with its flags.
int read_vmerg();

// The accessor (types as the generator interface numbers them):
//   1 the status word; 2 read_vmerg;
//   3 the register word of ECU-table position arg (0 outside 0-39);
//   4 the data byte at arg (0 outside 0-255);
//   5 decodes the letters-and-digits short VIN at arg and the mileage texts; 0
//     (nothing decoded when the VIN's bytes lie outside the buffer);
//   6 decodes GM, SA, VN and the VIN for series code arg and stores them with
//     progbld's checks: 0, or 1 when a ZCS part was refused or (not for
//     letters-and-digits series) the VIN was refused, which is then "ZZ00000";
//   7 the second layout, with the check characters packed in bytes 21-23 and
//     the VIN at 24; 0 or 1 as type 6 (a refused VIN always counts);
//   8 the layout flag of the last type-6 decode; any other type 0.
int16_t vmergCmd(int16_t type, int16_t arg);

// The file name of fixed VM program nr: 0 and *name, or -1 (name emptied).
int vmprog_name(int nr, std::string* name);
// With what 1: vmprog_name(nr, name); any other what: -1.
int vmprogCmd(int what, int nr, std::string* name);
