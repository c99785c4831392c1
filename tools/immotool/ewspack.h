// The packed forms of the vehicle identification number (VIN) and of the ZCS in
// the immobiliser's memory blocks.
//
// Character values: "0"-"9" are 0-9, "A"-"Z" 10-35.
// Packed VIN (14 bytes, block 1): byte 0 the value of character 0; bytes 1-12
// characters 1-16, four 6-bit values in three bytes (the first in the high
// bits); byte 13 the check character (as its letter or digit) over "FP" and the
// 17 characters. Packed ZCS (20 bytes, block 4 and the start of block 5): GM's 8
// characters as 4 bytes of digit pairs (the first digit in the high half), then
// the value of its check character; SA as 8 + 1 bytes; VN as 5 + 1 bytes.
//
// The functions are pure and silent: callers record the failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr size_t kEwsVinLength = 17;
constexpr size_t kEwsPackedVin = 14;
constexpr size_t kEwsPackedZcs = 20;

// True when text has exactly `length` characters, each 0-9 or A-Z.
bool ewsIsKeyText(const std::string& text, size_t length);

// Packs a VIN of 17 characters 0-9, A-Z; false (out untouched) for any other.
bool ewsPackVin(const std::string& vin, uint8_t out[kEwsPackedVin]);

// How a VIN decode ended.
enum EwsVinDecode { EWS_VIN_OK = 0, EWS_VIN_BLANK, EWS_VIN_SHORT };

// Decodes a VIN from the first 13 bytes of a packed VIN (the check character is
// not read). All 13 bytes FF (a unit never written) give "FFFFFFFFFFFFFFFFF" and
// EWS_VIN_BLANK; values 36 and above give no character, and a result of other
// than 17 characters EWS_VIN_SHORT.
EwsVinDecode ewsUnpackVin(const uint8_t* bytes, std::string* vin);

// Packs GM (9 characters), SA (17) and VN (11), each its characters and its check
// character. Characters are taken by value without further check (the caller
// checks them with ewsIsKeyText); a digit above 15 spills into the next one.
void ewsPackZcs(const std::string& gm, const std::string& sa, const std::string& vn,
                uint8_t out[kEwsPackedZcs]);

// Decodes the 20 bytes into GM, SA and VN: each half byte as a hex digit, each
// check byte as the character of its value (36 and above give no character).
void ewsUnpackZcs(const uint8_t* bytes, std::string* gm, std::string* sa, std::string* vn);
