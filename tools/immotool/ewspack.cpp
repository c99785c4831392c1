// Packed VIN and ZCS of the immobiliser (see ewspack.h).
#include "tools/immotool/ewspack.h"

#include <algorithm>

#include "coding/base/zcs_proc.h"

namespace {

const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The character of a value, or nothing for 36 and above.
std::string CharOf(unsigned value) {
    return value < 36 ? std::string(1, kDigits[value]) : std::string();
}

// The value of a key character (0 for one without, which the callers exclude).
unsigned ValueOf(char c) {
    return unsigned(std::max(Mod36Value(c), 0));
}

// The characters of GM, SA and VN without their check characters.
const size_t kZcsChars[3] = {8, 16, 10};

}  // namespace

bool ewsIsKeyText(const std::string& text, size_t length) {
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return Mod36Value(c) >= 0; });
}

bool ewsPackVin(const std::string& vin, uint8_t out[kEwsPackedVin]) {
    if (!ewsIsKeyText(vin, kEwsVinLength)) return false;
    const std::string checked = "FP" + vin;
    char check = 0;
    if (!Mod36CheckChar(checked.c_str(), checked.size(), &check)) return false;
    out[0] = uint8_t(ValueOf(vin[0]));
    for (size_t group = 0; group < 4; ++group) {
        uint32_t bits = 0;
        for (size_t k = 0; k < 4; ++k)
            bits = bits << 6 | ValueOf(vin[1 + group * 4 + k]);
        out[1 + group * 3] = uint8_t(bits >> 16);
        out[2 + group * 3] = uint8_t(bits >> 8);
        out[3 + group * 3] = uint8_t(bits);
    }
    out[13] = uint8_t(check);
    return true;
}

EwsVinDecode ewsUnpackVin(const uint8_t* bytes, std::string* vin) {
    if (std::all_of(bytes, bytes + 13, [](uint8_t b) { return b == 0xFF; })) {
        *vin = std::string(kEwsVinLength, 'F');
        return EWS_VIN_BLANK;
    }
    *vin = CharOf(bytes[0]);
    for (size_t group = 0; group < 4; ++group) {
        const uint8_t* b = bytes + 1 + group * 3;
        uint32_t bits = uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2];
        for (int k = 3; k >= 0; --k)
            *vin += CharOf((bits >> (6 * k)) & 0x3F);
    }
    return vin->size() == kEwsVinLength ? EWS_VIN_OK : EWS_VIN_SHORT;
}

void ewsPackZcs(const std::string& gm, const std::string& sa, const std::string& vn,
                uint8_t out[kEwsPackedZcs]) {
    const std::string* texts[3] = {&gm, &sa, &vn};
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        const std::string& t = *texts[p];
        auto value = [&t](size_t i) { return i < t.size() ? ValueOf(t[i]) : 0u; };
        for (size_t i = 0; i < kZcsChars[p]; i += 2)
            out[at++] = uint8_t(value(i) << 4 | value(i + 1));
        out[at++] = uint8_t(value(kZcsChars[p]));
    }
}

void ewsUnpackZcs(const uint8_t* bytes, std::string* gm, std::string* sa, std::string* vn) {
    std::string* texts[3] = {gm, sa, vn};
    size_t at = 0;
    for (int p = 0; p < 3; ++p) {
        std::string& t = *texts[p];
        t.clear();
        for (size_t i = 0; i < kZcsChars[p]; i += 2, ++at) {
            t += kDigits[bytes[at] >> 4];
            t += kDigits[bytes[at] & 0x0F];
        }
        t += CharOf(bytes[at++]);
    }
}
