/*
 * Checks the bit layout of instruction words, the patching of jump targets, the growth of
 * WordArray and the hex text helpers against literal values. The emitter tests share one
 * process-wide buffer, so they call ResetCode before they rely on instruction numbers.
 */
#include "coding/script/ultinstr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(UltInstrTest, EmitABLaysOutOpcodeAAndBLittleEndian) {
    ResetCode();
    EXPECT_EQ(EmitAB(CALL, ULT_ADR_HOST, 5), 0);
    uint32_t w = CodeWords()[0];
    // CALL is 12 (0x0C) in the low byte, 0x81 sits above it, and 5 fills the upper half.
    EXPECT_EQ(w, 0x0005810Cu);
    unsigned char bytes[4];
    memcpy(bytes, &w, 4);  // the build hosts are little-endian, as the object files
    EXPECT_EQ(bytes[0], 0x0C);
    EXPECT_EQ(bytes[1], 0x81);
    EXPECT_EQ(bytes[2], 0x05);
    EXPECT_EQ(bytes[3], 0x00);
    EXPECT_EQ(UltWordOpcode(w), 12u);
    EXPECT_EQ(UltWordA(w), 0x81u);
    EXPECT_EQ(UltWordB(w), 5u);
}

TEST(UltInstrTest, PatchBFillsAJumpTargetAndKeepsOpcodeAndA) {
    ResetCode();
    Emit(NOP);
    // A forward jump is emitted with target 0, as the target is not known yet, and patched through
    // the returned number.
    int jmp = EmitB(JMP, 0);
    int jmpf = EmitAB(JMPF, 0x42, 0);
    EXPECT_EQ(jmp, 1);
    EXPECT_EQ(CodeCount(), 3);
    EXPECT_EQ(PatchB(jmp, 7), 0);
    EXPECT_EQ(CodeWords()[1], 0x0007000Au);
    EXPECT_EQ(PatchB(jmpf, 0xFFFF), 0);
    EXPECT_EQ(CodeWords()[2], 0xFFFF420Bu);
    // Three words have the numbers 0 to 2, so 3 is just outside.
    EXPECT_EQ(PatchB(3, 1), -1);
    EXPECT_EQ(PatchB(-1, 1), -1);
    ResetCode();
    EXPECT_EQ(CodeCount(), 0);
    EXPECT_EQ(EmitA(ALLOC, ULT_TC_INT), 0);
    EXPECT_EQ(CodeWords()[0], 0x00005108u);
}

TEST(UltInstrTest, WordArrayGrowsItsRoomInStepsOf64) {
    WordArray<int> a;
    EXPECT_EQ(a.Room(), 64);
    a.SetAtGrow(63, 1);
    EXPECT_EQ(a.Room(), 64);
    EXPECT_EQ(a.Count(), 64);
    a.SetAtGrow(64, 2);
    EXPECT_EQ(a.Room(), 128);
    // 200 / 64 is 3, so the room becomes (3 + 1) * 64 = 256, skipping 192.
    a.SetAtGrow(200, 3);
    EXPECT_EQ(a.Room(), 256);
    EXPECT_EQ(a.Count(), 201);
    EXPECT_EQ(a[100], 0);  // entries between are default values
    a.Reset();
    EXPECT_EQ(a.Room(), 64);
    EXPECT_EQ(a.Count(), 0);
}

TEST(UltInstrTest, WordArrayDropsOnlyItsLastEntryAndReplacesOnlyWithinItsCount) {
    WordArray<int> a;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a.Add(i * 10), i);
    // Entry 1 is not the last of three, so nothing happens.
    a.Drop(1);
    EXPECT_EQ(a.Count(), 3);
    a.Drop(2);
    EXPECT_EQ(a.Count(), 2);
    EXPECT_TRUE(a.Replace(1, 11));
    EXPECT_EQ(a[1], 11);
    EXPECT_FALSE(a.Replace(2, 5));
    EXPECT_FALSE(a.Replace(-1, 5));
    EXPECT_EQ(a.Count(), 2);
    EXPECT_EQ(a.Find(2), nullptr);
    ASSERT_NE(a.Find(0), nullptr);
}

TEST(UltInstrTest, HexHelpers) {
    struct Case {
        const char* text;
        int is_hex, text_ok;
        uint16_t text_value;
        int hex4_ok;
        uint16_t hex4_value;
    } cases[] = {
        {"", 1, 0, 0, 0, 0},           {"0a", 1, 1, 0x0A, 0, 0},
        {"1F2", 1, 0, 0, 0, 0},        {"aBcD", 1, 1, 0xABCD, 1, 0xABCD},
        {"12345", 1, 0, 0, 1, 0x1234}, {"12G4", 0, 0, 0, 0, 0},
        {"12 4", 0, 0, 0, 0, 0},       {"FFFFx", 0, 0, 0, 1, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IsHexText(c.text), c.is_hex);
        // The 0x5555 is a marker: it must still be there after a refused text, which proves that
        // the output is left unchanged on failure.
        uint16_t v = 0x5555;
        EXPECT_EQ(HexTextToWord(c.text, &v), c.text_ok);
        EXPECT_EQ(v, c.text_ok ? c.text_value : 0x5555);
        v = 0x5555;
        EXPECT_EQ(Hex4ToWord(c.text, &v), c.hex4_ok);
        EXPECT_EQ(v, c.hex4_ok ? c.hex4_value : 0x5555);
    }
    EXPECT_EQ(WordToHex4(0x0AF3), "0AF3");
    EXPECT_EQ(WordToHex4(0xFFFF), "FFFF");
    EXPECT_EQ(ByteToHex2(0x0B), "0B");
    EXPECT_EQ(ByteToHex2(0xC0), "C0");
}

}  // namespace
