// Order data encodings of the VM program generation (see gprgord.h).
#include "tools/progbld/gprgord.h"

#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "tools/progbld/gprgchk.h"

GprgOrderCodes GprgOrder;

namespace {

// A decimal digit's value (the character's code minus '0'), kept in a byte.
uint8_t D(char c) {
    return uint8_t(c - '0');
}

uint8_t Bcd(char a, char b) {
    return uint8_t(D(a) * 16 + D(b));
}

// A byte as BCD of 0 to 99; any other number gives FF.
uint8_t BcdByte(int n) {
    return n >= 0 && n <= 99 ? uint8_t(n / 10 * 16 + n % 10) : 0xFF;
}

// A VIN character's value in the packed VIN: digits 0 to 9, others code - 55.
uint8_t VinValue(char c) {
    return c >= '0' && c <= '9' ? uint8_t(c - '0') : uint8_t(uint8_t(c) - 55);
}

uint8_t Nibble(char c) {
    int v = gprgHexDigit(c);
    return uint8_t(v < 0 ? 0 : v);
}

// n hex digits of text as n / 2 bytes.
void HexBytes(const char* text, int n, uint8_t* out) {
    for (int i = 0; i + 1 < n; i += 2)
        out[i / 2] = uint8_t(Nibble(text[i]) << 4 | Nibble(text[i + 1]));
}

void SerialCodes(const char* vin, GprgOrderCodes* o) {
    char s[7] = {};
    if (std::strlen(vin) >= 17) std::memcpy(s, vin + 10, 7);
    for (int i = 0; i < 7; ++i) {
        o->FGN[i] = uint8_t(s[i]);
        o->NGF[i] = uint8_t(~s[i]);
    }
    const uint8_t top = uint8_t(D(s[1]) >> 4);
    const uint8_t fgg[] = {Bcd(s[5], s[6]), Bcd(s[3], s[4]), Bcd(s[1], s[2]), uint8_t(4 * D(s[0]) + top)};
    const uint8_t fgq[] = {Bcd(s[3], s[4]), Bcd(s[5], s[6]), uint8_t(0xC0 + 2 * D(s[0]) + top),
                           Bcd(s[1], s[2])};
    const uint8_t fgj[] = {uint8_t(s[0]), uint8_t(s[1]), Bcd(s[2], s[3]), Bcd(s[4], s[5]),
                           uint8_t(D(s[6]) * 16)};
    const uint8_t fg5[] = {Bcd(s[2], s[3]), Bcd(s[4], s[5]), uint8_t(D(s[6]) * 16 + 15)};
    const uint8_t fg4[] = {Bcd(s[3], s[4]), Bcd(s[5], s[6])};
    std::memcpy(o->FGG, fgg, sizeof fgg);
    std::memcpy(o->FGQ, fgq, sizeof fgq);
    std::memcpy(o->FGJ, fgj, sizeof fgj);
    std::memcpy(o->FG5, fg5, sizeof fg5);
    std::memcpy(o->FG4, fg4, sizeof fg4);
}

// Character 1, then characters 2 to 17 in groups of four 6-bit values packed
// into three bytes, then the code of an 18th character (a check character) or 0.
void PackedVin(const char* vin, GprgOrderCodes* o) {
    char v[19] = {};
    std::strncpy(v, vin, 18);
    for (int i = 0; i < 17; ++i) {
        if (!v[i]) v[i] = '0';
    }
    o->F6[0] = VinValue(v[0]);
    for (int g = 0; g < 4; ++g) {
        const uint8_t a = VinValue(v[1 + 4 * g]), b = VinValue(v[2 + 4 * g]);
        const uint8_t c = VinValue(v[3 + 4 * g]), d = VinValue(v[4 + 4 * g]);
        o->F6[1 + 3 * g] = uint8_t(a * 4 + (b >> 4));
        o->F6[2 + 3 * g] = uint8_t(b * 16 + (c >> 2));
        o->F6[3 + 3 * g] = uint8_t(c * 64 + d);
    }
    o->F6[13] = uint8_t(v[17]);
}

void ZcsCodes(const GprgDataRecord& d, GprgOrderCodes* o) {
    HexBytes(d.GM, 8, o->Zcs);
    o->Zcs[4] = uint8_t(d.GM[8]);
    HexBytes(d.SA, 16, o->Zcs + 5);
    o->Zcs[13] = uint8_t(d.SA[16]);
    HexBytes(d.VN, 10, o->Zcs + 14);
    o->Zcs[19] = uint8_t(d.VN[10]);

    HexBytes(d.GM, 8, o->ZcsP);
    HexBytes(d.SA + 2, 14, o->ZcsP + 4);
    HexBytes(d.VN, 10, o->ZcsP + 11);
    std::memset(o->ZcsP + 16, 0xFF, 5);
    // Four 6-bit values, most significant first: the check characters of GM,
    // SA and VN and the character 'G'.
    const uint32_t six[] = {D(d.GM[8]) & 0x3Fu, D(d.SA[16]) & 0x3Fu, D(d.VN[10]) & 0x3Fu,
                            uint32_t('G' - '0')};
    const uint32_t packed = six[0] << 18 | six[1] << 12 | six[2] << 6 | six[3];
    o->ZcsP[21] = uint8_t(packed >> 16);
    o->ZcsP[22] = uint8_t(packed >> 8);
    o->ZcsP[23] = uint8_t(packed);
}

void DateCodes(GprgOrderCodes* o) {
    std::time_t now = platform::CurrentClock()->WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    o->Date[0] = BcdByte(tm.tm_mday);
    o->Date[1] = BcdByte(tm.tm_mon + 1);
    o->Date[2] = BcdByte(tm.tm_year % 100);
}

void DealerCodes(const char* hoken, GprgOrderCodes* o) {
    char text[7] = "0";
    std::strncpy(text + 1, hoken, 5);
    HexBytes(text, 6, o->Dealer);
}

}  // namespace

void gprgPrepareOrderData(const GprgDataRecord& data) {
    GprgOrder = GprgOrderCodes{};
    SerialCodes(data.FG, &GprgOrder);
    PackedVin(data.FG, &GprgOrder);
    ZcsCodes(data, &GprgOrder);
    DateCodes(&GprgOrder);
    DealerCodes(data.HOKenStr, &GprgOrder);
}
