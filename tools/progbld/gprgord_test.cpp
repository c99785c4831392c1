/*
 * Computes the order encodings from one sample order and compares the bytes in GprgOrder with
 * fixed values. gprgPrepareOrderData rebuilds the whole global record, so each test calls it
 * before reading and depends on no other test. The date is the one value that does not come from
 * the order record, which is why its test installs a clock.
 */
#include "tools/progbld/gprgord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}

// GM, SA and VN end in their check characters K, M and Z, which the ZCS codes treat apart from the
// hex digits. The VIN may have 17 or 18 characters.
GprgDataRecord Order(const char* vin) {
    GprgDataRecord d{};
    std::strcpy(d.FG, vin);
    std::strcpy(d.GM, "0123ABCDK");
    std::strcpy(d.SA, "0011223344556677M");
    std::strcpy(d.VN, "89ABCDEF01Z");
    std::strcpy(d.HOKenStr, "12345");
    return d;
}

TEST(GprgOrder, SerialEncodings) {
    gprgPrepareOrderData(Order("WBAAL310601234567"));
    const GprgOrderCodes& o = GprgOrder;
    // The serial is 1234567. FGG ends in 4 * 1 = 04, and the third byte of FGQ is C0 + 2 * 1 = C2;
    // the second digit would add to either only from 16 upwards.
    EXPECT_EQ(B(o.FGG, 4), (Bytes{0x67, 0x45, 0x23, 0x04}));
    EXPECT_EQ(B(o.FGQ, 4), (Bytes{0x45, 0x67, 0xC2, 0x23}));
    EXPECT_EQ(B(o.FGJ, 5), (Bytes{0x31, 0x32, 0x34, 0x56, 0x70}));
    EXPECT_EQ(B(o.FG5, 3), (Bytes{0x34, 0x56, 0x7F}));
    EXPECT_EQ(B(o.FG4, 2), (Bytes{0x45, 0x67}));
    EXPECT_EQ(B(o.FGN, 7), (Bytes{'1', '2', '3', '4', '5', '6', '7'}));
    EXPECT_EQ(o.NGF[0], uint8_t(~'1'));
    EXPECT_EQ(B(o.Zero, 2), (Bytes{0, 0}));
    // A 0 goes ahead of the five digits 12345, which gives six digits and so three whole bytes.
    EXPECT_EQ(B(o.Dealer, 3), (Bytes{0x01, 0x23, 0x45}));
}

TEST(GprgOrder, PackedVinTakesAnEighteenthCharacter) {
    // W=32: first byte; groups of four values a b c d give a*4+(b>>4), b*16+(c>>2), c*64+d.
    gprgPrepareOrderData(Order("WBAAL310601234567"));
    const Bytes packed17 = B(GprgOrder.F6, 14);
    // B=11 A=10 A=10 L=21: 44+0, 0xA0+2, 0x80+21
    EXPECT_EQ(Bytes(packed17.begin(), packed17.begin() + 4), (Bytes{32, 44, 0xA2, 0x95}));
    EXPECT_EQ(packed17[13], 0);
    gprgPrepareOrderData(Order("WBAAL310601234567X"));
    EXPECT_EQ(GprgOrder.F6[13], 'X');
    // The eighteenth character changes the last byte only.
    EXPECT_EQ(Bytes(GprgOrder.F6, GprgOrder.F6 + 13), Bytes(packed17.begin(), packed17.begin() + 13));
}

TEST(GprgOrder, ZcsPlainAndPacked) {
    gprgPrepareOrderData(Order("WBAAL310601234567"));
    EXPECT_EQ(B(GprgOrder.Zcs, 20), (Bytes{0x01, 0x23, 0xAB, 0xCD, 'K',  0x00, 0x11, 0x22, 0x33, 0x44,
                                           0x55, 0x66, 0x77, 'M',  0x89, 0xAB, 0xCD, 0xEF, 0x01, 'Z'}));
    // Six-bit values K-'0'=27, M-'0'=29, Z-'0'=42, G-'0'=23.
    const uint32_t six = 27u << 18 | 29u << 12 | 42u << 6 | 23u;
    // The packed form leaves out the first two digits of SA, so 11 follows CD directly. Five FF
    // bytes fill the gap before the three bytes of six-bit values.
    EXPECT_EQ(B(GprgOrder.ZcsP, 24), (Bytes{0x01,
                                            0x23,
                                            0xAB,
                                            0xCD,
                                            0x11,
                                            0x22,
                                            0x33,
                                            0x44,
                                            0x55,
                                            0x66,
                                            0x77,
                                            0x89,
                                            0xAB,
                                            0xCD,
                                            0xEF,
                                            0x01,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            0xFF,
                                            uint8_t(six >> 16),
                                            uint8_t(six >> 8),
                                            uint8_t(six)}));
}

TEST(GprgOrder, DateComesFromTheClock) {
    // The date is converted to local time, so the zone is fixed first; tzset makes the new setting
    // take effect.
    setenv("TZ", "UTC", 1);
    tzset();
    platform::TestClock clock(1767225600 + 86400 * 40);  // 2026-02-10 UTC
    platform::ScopedClock scoped(&clock);
    gprgPrepareOrderData(Order("WBAAL310601234567"));
    // Day 10 is stored as BCD 0x10, not as 0x0A.
    EXPECT_EQ(B(GprgOrder.Date, 3), (Bytes{0x10, 0x02, 0x26}));
}

}  // namespace
