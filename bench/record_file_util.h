// Helper of the benchmarks that read coding data: writes the SHORT record-file
// header of one record type, after which the benchmark appends its data
// records of that type with the record writer (coding/base/dlowrt.h).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "coding/base/dlowrt.h"

// Writes a text record with its zero byte.
inline void BenchWriteText(FILE* f, uint16_t type, const char* text) {
    dlWrtRecord(f, DL_MODE_HEADERED, type, reinterpret_cast<const uint8_t*>(text),
                uint16_t(std::string(text).size() + 1));
}

// Writes the header: the record type of the id with its name, field format
// and field names.
inline void BenchWriteShortHeader(FILE* f, uint8_t id, const char* name, const char* format,
                                  const char* names) {
    const uint8_t version[] = {0x00, 0x01}, kind[] = {2};
    std::string type(2, '\0');
    type[0] = char(id);
    type += name;
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, version, 2);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0200, kind, 1);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0300, reinterpret_cast<const uint8_t*>(type.c_str()),
                uint16_t(type.size() + 1));
    BenchWriteText(f, 0x0400, format);
    BenchWriteText(f, 0x0500, names);
    dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0);
}
