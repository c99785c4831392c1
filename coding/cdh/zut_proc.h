// The ZCS conversion table of a series (module ZUT_PROC): when an ECU is
// replaced or its identification changes, the vehicle's ZCS may have to be
// re-keyed. The ZUT file holds a series block and blocks per ECU; an ECU
// block is guarded by identification records (coding index, hardware and
// software number, or version number), each rule group by a MASKE record on
// the key, and UMRECHNUNG records turn an old key pattern into a new one.
// zutConvertZcs runs the file against the current key (zcs_proc) and replaces
// it when a conversion applies. A series block goes on converting the already
// converted key; an ECU block stops at its first conversion.
//
// Codes: 0, or the reported code minus 4400; every report at level 0. One
// conversion at a time; process-wide state without a lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Kinds of identification.
enum ZutKind { ZUT_CODING_INDEX = 1, ZUT_HW_SW_NUMBER = 2, ZUT_VERSION_NUMBER = 3 };

// Converts the current key through the series' ZUT file (kind 3 of the series
// configuration) for the ECU identified by kind and values (value 1: coding
// index, hardware or version number; value 2: software number; a value above
// 255 matches no identification). The failure of the file-name lookup is
// returned as it came. Any failure leaves the current key unchanged.
int zutConvertZcs(const char* ecu, uint16_t kind, uint16_t value1, uint16_t value2);
// 1 when the last conversion replaced the current key, else 0.
int zutGetZcsChanged();
// Writes a trace of the next conversion to stream (null: none).
void zutSetTrace(FILE* stream);
// The conversion of zutConvertZcs over a file (plain when the container is "-"
// or empty, else its member). 32 (4432 step 1) not opened, 50 (4450: step 1
// record types, step 3 a record id out of range), 46 (4446 step 2) wrong
// DATEINAME, 71 (4471) DATEINAME unreadable, 34 (4434) a record out of order or
// unreadable (step 5: a damaged record), 51 and 64 (4451, 4464) a key field unreadable or of a wrong size
// (a GM pattern not of 8 characters included), 107 (4507) identification or
// mask not found, 109 (4509) no conversion line applies.
int GetZutFile(const std::string& path, const std::string& container);
