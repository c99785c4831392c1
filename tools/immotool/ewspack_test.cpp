// The packed VIN and ZCS of the immobiliser against bytes worked out by hand.
#include "tools/immotool/ewspack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> V(const uint8_t* bytes, size_t n) {
    return std::vector<uint8_t>(bytes, bytes + n);
}

TEST(EwsPack, VinPacksSixBitsPerCharacterWithItsCheckCharacter) {
    uint8_t packed[kEwsPackedVin];
    ASSERT_TRUE(ewsPackVin("WBAZZ99999ZZ00001", packed));
    // W = 32; B A Z Z = 11 10 35 35 in 24 bits; ...; check over "FP" and the VIN: 'V'.
    EXPECT_EQ(V(packed, kEwsPackedVin), (std::vector<uint8_t>{0x20, 0x2C, 0xA8, 0xE3, 0x24, 0x92, 0x49, 0x26,
                                                              0x38, 0xC0, 0x00, 0x00, 0x01, 0x56}));
    ASSERT_TRUE(ewsPackVin("ZZZZZZZZZZZZZZZZZ", packed));
    EXPECT_EQ(packed[0], 35);    // 'Z'
    EXPECT_EQ(packed[1], 0x8E);  // 100011 10...
    std::string vin;
    EXPECT_EQ(ewsUnpackVin(packed, &vin), EWS_VIN_OK);
    EXPECT_EQ(vin, "ZZZZZZZZZZZZZZZZZ");

    for (const char* bad :
         {"WBAZZ99999ZZ0000", "WBAZZ99999ZZ000011", "wBAZZ99999ZZ00001", "WBAZZ99999ZZ0000-"})
        EXPECT_FALSE(ewsPackVin(bad, packed)) << bad;
}

TEST(EwsPack, VinDecodeOfBlankAndBrokenBlocks) {
    uint8_t blank[13];
    std::fill(blank, blank + 13, 0xFF);
    std::string vin;
    EXPECT_EQ(ewsUnpackVin(blank, &vin), EWS_VIN_BLANK);
    EXPECT_EQ(vin, "FFFFFFFFFFFFFFFFF");
    blank[0] = 0x0A;  // 'A', then 6-bit values of 63: no characters
    EXPECT_EQ(ewsUnpackVin(blank, &vin), EWS_VIN_SHORT);
    EXPECT_EQ(vin, "A");
}

TEST(EwsPack, ZcsPacksDigitPairsAndCheckValues) {
    uint8_t packed[kEwsPackedZcs];
    ewsPackZcs("89ABCDEF1", "FEDCBA9876543210Y", "9999900001V", packed);
    EXPECT_EQ(V(packed, kEwsPackedZcs),
              (std::vector<uint8_t>{0x89, 0xAB, 0xCD, 0xEF, 0x01, 0xFE, 0xDC, 0xBA, 0x98, 0x76,
                                    0x54, 0x32, 0x10, 0x22, 0x99, 0x99, 0x90, 0x00, 0x01, 0x1F}));
    std::string gm, sa, vn;
    ewsUnpackZcs(packed, &gm, &sa, &vn);
    EXPECT_EQ(gm, "89ABCDEF1");
    EXPECT_EQ(sa, "FEDCBA9876543210Y");
    EXPECT_EQ(vn, "9999900001V");
    uint8_t blank[kEwsPackedZcs];
    std::fill(blank, blank + kEwsPackedZcs, 0xFF);
    ewsUnpackZcs(blank, &gm, &sa, &vn);
    EXPECT_EQ(gm, "FFFFFFFF");  // a check byte of 36 or more gives no character
}

}  // namespace
