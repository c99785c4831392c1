// The net-data list reader (see nettolst.h).
#include "coding/cdh/nettolst.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/recio.h"
#include "coding/cdh/cdhdata.h"

namespace {

const char kModule[] = "NETTOLST";
const char kFunction[] = "ReadNettoListFile";
constexpr size_t kLineMax = 254;
constexpr size_t kMaxBytes = 2000;  // the collection table of one list

struct NettoByte {
    uint32_t address;
    uint8_t data;
    uint8_t mask;
};

int Refuse(int code, int step, const std::string& text) {
    return CEMSetError1(code, CEM_TRACE, kModule, kFunction, step, text.c_str()) - 4400;
}

std::string_view Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// A hexadecimal field of at most 32 bits.
bool ParseHex(std::string_view field, uint32_t* value) {
    if (field.empty()) return false;
    uint64_t v = 0;
    for (char c : field) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                       : -1;
        if (d < 0) return false;
        v = v * 16 + uint64_t(d);
        if (v > UINT32_MAX) return false;
    }
    *value = uint32_t(v);
    return true;
}

// The comma-separated fields after the line's letter and separator, trimmed.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::string_view rest = line.size() > 2 ? line.substr(2) : std::string_view();
    for (size_t at = 0;;) {
        size_t comma = rest.find(',', at);
        fields.push_back(Trim(rest.substr(at, comma == std::string_view::npos ? rest.npos : comma - at)));
        if (comma == std::string_view::npos) break;
        at = comma + 1;
    }
    return fields;
}

bool Passed(const std::string& line) {
    return line.empty() || line.compare(0, 2, "//") == 0 ||
           std::string_view(" \t\f\v").find(line[0]) != std::string_view::npos;
}

// Adds the width bytes of one value at value address a, high byte first.
// 0, or the refusal's result.
int AddValue(const std::string& line, uint64_t a, int width, uint32_t data, uint32_t mask,
             std::vector<NettoByte>* bytes) {
    uint64_t limit = width == 4 ? UINT32_MAX : (uint64_t(1) << (8 * width)) - 1;
    if (data > limit || mask > limit || a * uint64_t(width) + uint64_t(width) - 1 > UINT32_MAX)
        return Refuse(4436, 3, line);
    for (int k = 0; k < width; ++k) {
        if (bytes->size() >= kMaxBytes) return Refuse(4443, 6, line);
        int shift = 8 * (width - 1 - k);
        bytes->push_back(
            {uint32_t(a * uint64_t(width)) + uint32_t(k), uint8_t(data >> shift), uint8_t(mask >> shift)});
    }
    return 0;
}

// Collects the bytes of one M or B line. 0, or the refusal's result.
int CollectLine(const std::string& line, std::vector<NettoByte>* bytes) {
    char letter = line[0];
    if (letter != 'M' && letter != 'B') return Refuse(4436, 3, line);
    std::vector<std::string_view> fields = Fields(line);
    size_t chars = fields.back().size();
    int width = int(chars / 2);
    if (chars % 2 != 0 || (width != 1 && width != 2 && width != 4)) return Refuse(4442, 4, line);
    std::vector<uint32_t> v(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        if (!ParseHex(fields[i], &v[i])) return Refuse(4436, 3, line);
    }
    if (letter == 'M') {
        if (fields.size() != 4) return Refuse(4436, 3, line);
        if (v[1] != 1) return Refuse(4505, 5, line);
        return AddValue(line, v[0], width, v[3], v[2], bytes);
    }
    if (fields.size() < 2 || fields.size() - 2 != v[1]) return Refuse(4436, 3, line);
    uint32_t full = width == 4 ? UINT32_MAX : (uint32_t(1) << (8 * width)) - 1;
    for (size_t i = 2; i < fields.size(); ++i) {
        int rc = AddValue(line, uint64_t(v[0]) + (i - 2), width, v[i], full, bytes);
        if (rc) return rc;
    }
    return 0;
}

// Reads every line of the file into bytes. 0, or the first refusal's result
// (a read that failed is no end of the list).
int CollectFile(FILE* f, const char* name, std::vector<NettoByte>* bytes) {
    char buffer[kLineMax + 2];  // one more than a line may hold shows an over-long line
    while (recFgets(buffer, int(sizeof buffer), f)) {
        std::string line(buffer);
        if (line.size() > kLineMax) return Refuse(4436, 3, line);
        if (Passed(line)) continue;
        int rc = CollectLine(line, bytes);
        if (rc) return rc;
    }
    return recFerror(f) ? Refuse(4434, 7, name) : 0;
}

}  // namespace

int ReadNettoListFile(const char* file_name) {
    const char* name = file_name ? file_name : "";
    FILE* f = recFopen(name, "r");
    if (!f) return Refuse(4432, 1, name);
    std::vector<NettoByte> bytes;
    int rc = CollectFile(f, name, &bytes);
    recFclose(f);
    if (rc) return rc;

    CDHResetNettoData();
    for (const NettoByte& b : bytes) {
        int err = 0;
        CDHSetNettoMaskData(b.address, b.data, b.mask, &err);
        if (err) return err;
    }
    return 0;
}
