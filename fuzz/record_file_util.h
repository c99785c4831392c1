// Helper of the fuzz targets that feed records to a coding-data reader: writes
// a SHORT record-file header of the given record types and a DATEINAME record
// into a file and returns the file's bytes, which each run then writes again
// in front of the fuzzed records.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"

namespace fuzzutil {

// One record type of the header; its id is its position in the list.
struct RecordType {
    const char* name;
    const char* format;
    const char* names;
};

inline void WriteText(FILE* f, uint16_t type, const std::string& text) {
    dlWrtRecord(f, DL_MODE_HEADERED, type, reinterpret_cast<const uint8_t*>(text.c_str()),
                uint16_t(text.size() + 1));
}

// Writes the header and the DATEINAME record with the name into path; the
// bytes written, or empty when the file could not be written.
inline std::string WriteHeader(const std::string& path, const std::vector<RecordType>& types,
                               const std::string& name) {
    FILE* f = dlOpenWrtFile(path.c_str());
    if (!f) return "";
    const uint8_t version[] = {0x00, 0x01}, kind[] = {2};
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, version, 2);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0200, kind, 1);
    for (size_t id = 0; id < types.size(); ++id) {
        std::string record(2, '\0');
        record[0] = char(id);
        record += types[id].name;
        dlWrtRecord(f, DL_MODE_HEADERED, 0x0300, reinterpret_cast<const uint8_t*>(record.c_str()),
                    uint16_t(record.size() + 1));
        WriteText(f, 0x0400, types[id].format);
        WriteText(f, 0x0500, types[id].names);
    }
    dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0);
    WriteText(f, 0, name);
    dlCloseWrtFile(f);
    std::string bytes;
    if (FILE* in = fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, in)) > 0;)
            bytes.append(buf, n);
        fclose(in);
    }
    return bytes;
}

// Writes the header bytes and then the fuzzed records into path.
inline void WriteInput(const std::string& path, const std::string& header, const uint8_t* records,
                       size_t size) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        fwrite(header.data(), 1, header.size(), f);
        fwrite(records, 1, size, f);
        fclose(f);
    }
}

}  // namespace fuzzutil
