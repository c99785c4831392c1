/*
 * Feeds template lines to the assembler and compares result codes and instruction text, down to
 * the blanks and CR LF. Source tables, constants, chunk position and symbols are process-wide, so
 * the fixture sets them up anew before each test. A test that needs coding data fills a source
 * table, closes the block and then names the data field in the instruction, which gives the
 * symbols a chunk to read.
 */
#include "tools/progbld/vmasm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgord.h"
#include "tools/progbld/gprgsym.h"

namespace {

struct Result {
    int code;
    std::string line;
    std::string out;  // standard output
};

// Assembles one 'A' line; its standard output is captured.
Result Asm(const std::string& line) {
    std::string text;
    testing::internal::CaptureStdout();
    // The first character serves as the kind, so "AX X SENDTG" is tried as kind 'A' and fails when
    // its first token is compared.
    const int code = vmAsmLine(line[0], line.c_str(), &text);
    std::string out = testing::internal::GetCapturedStdout();
    // The text is dropped on failure, because vmAsmLine may have written the start of a line
    // before it failed; the cases can then expect an empty line.
    return {code, code == VM_ASM_OK || code == VM_ASM_LAST_DATA ? text : "", out};
}

// Appends the addresses from..to, both included, behind the entries already present. Each data
// byte is the low byte of its address, so 0x120 carries 20 and the expected text can be read off
// the addresses.
void AddRun(int from, int to) {
    int n = 0;
    while (GprgSrc.D[n].present)
        ++n;
    for (int adr = from; adr <= to; ++adr)
        GprgSrc.D[n++] = GprgByte{uint16_t(adr), uint8_t(adr), true};
}

class VmAsm : public ::testing::Test {
  protected:
    void SetUp() override {
        GprgSrc = GprgSources{};
        GprgDataRecord order{};
        std::strcpy(order.FG, "WBAAL310601234567");
        gprgPrepareOrderData(order);
        vmAsmReset();
        gprgDatReset();
        gprgSymPrepare();
        // Has to follow vmAsmReset, which would drop the definition again.
        ASSERT_EQ(vmDefineConstant("E $SGADR 12"), 0);
    }
};

TEST_F(VmAsm, Mnemonics) {
    EXPECT_EQ(vm_opcode_of("READFR"), 10);
    EXPECT_EQ(vm_opcode_of("RDFROW"), 10);
    EXPECT_EQ(vm_opcode_of("SETFR"), 12);
    EXPECT_EQ(vm_opcode_of("STFROW"), 12);
    EXPECT_EQ(vm_opcode_of("BEGIN"), 0);
    EXPECT_EQ(vm_opcode_of("WAIT"), 50);
    EXPECT_EQ(vm_opcode_of("wait"), -1);
    EXPECT_EQ(vm_opcode_of("WAITX"), -1);
}

// Opcodes appear as hex digits: SENDTG, number 11, as 0B and WAIT, number 50, as 32.
TEST_F(VmAsm, InstructionLines) {
    struct Case {
        std::string line;
        int code;
        std::string text;
    } cases[] = {
        {"A X SENDTG 12 34", 0, "V X 0B 12 34 \r\n"},
        {"A X READFR", 0, "V X 0A \r\n"},
        {"A 1 RDFROW ab", 0, "V 1 0A AB \r\n"},
        {"A 0 SETFR\r\n", 0, "V 0 0C \r\n"},
        {"A X STFROW ; comment 12", 0, "V X 0C \r\n"},
        {"A\tX\tWAIT\t05", 0, "V X 32 05 \r\n"},
        {"A X STASGP ABC", 0, "V X 0E 41 42 43 00 \r\n"},
        {"A X SENDTG $SGADR 34 56 %LPB", 0, "V X 0B 12 34 56 70 \r\n"},  // 12 ^ 34 ^ 56
        {"A X SENDTG 99 $SGADR 34 %LPB", 0, "V X 0B 99 12 34 26 \r\n"},  // counting begins at $SGADR
        {"A X SENDTG 123", -1, ""},
        {"A X SENDTG 1", -1, ""},
        {"A X SENDTG $ACK", -1, ""},  // never defined
        {"A X SENDTG $NOPE", -1, ""},
        {"A X SENDTG %NOPE", -1, ""},
        {"A X SENDTG %BCHKADH", -1, ""},  // a name without a value
        {"A X SENDTG ZZ", -1, ""},
        {"A Y SENDTG 12", -1, ""},
        {"A X SENDXX 12", -1, ""},
        {"A X", -1, ""},
        {"A", -1, ""},
        {"AX X SENDTG", -1, ""},
        {"A X SENDTG #D_DATA(1,256)", -1, ""},
        {"A X SENDTG #D_DATA(-1,4)", -1, ""},
        {"A X SENDTG #D_DATA", -1, ""},
        {"A X SENDTG #NODATA(1,4)", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Result r = Asm(c.line);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.line, c.text);
    }
}

// Both operands parse, so the failure comes in the writing pass: operands go out in order, and the
// check byte is not counting yet when %LPB is reached.
TEST_F(VmAsm, CheckByteBeforeSgadrFails) {
    Result r = Asm("A X SENDTG %LPB $SGADR");
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.out, "F257 Stelle 2 \n");
}

TEST_F(VmAsm, ConstantsAndRanges) {
    EXPECT_EQ(vmDefineConstant("E $ACK 123"), -1);
    EXPECT_EQ(vmDefineConstant("E $ACK 1"), -1);
    EXPECT_EQ(vmDefineConstant("E $ACKX 06"), -1);
    EXPECT_EQ(vmDefineConstant("E $ACK"), -1);
    // The rejected definitions above must have left $ACK undefined.
    EXPECT_EQ(Asm("A X SENDTG $ACK").code, -1);
    EXPECT_EQ(vmDefineConstant("E $ACK 06 ; acknowledge"), 0);
    EXPECT_EQ(Asm("A X SENDTG $ACK").line, "V X 0B 06 \r\n");
    // This drops the fixture's $SGADR as well, so a later line in this test could not use it.
    vmAsmReset();
    EXPECT_EQ(Asm("A X SENDTG $ACK").code, -1);

    EXPECT_EQ(vmAddressRange("B ALL"), 0);
    EXPECT_EQ(vmAddressRange("B 0100 01FF"), 0);
    EXPECT_EQ(vmAddressRange("B 100 01FF"), -1);
    EXPECT_EQ(vmAddressRange("B 0100"), -1);
    EXPECT_EQ(vmAddressRange("B 01G0 01FF"), -1);
    EXPECT_EQ(vmAddressRange("B"), -1);
}

TEST_F(VmAsm, LengthSymbolsCountTheWholeInstruction) {
    AddRun(0x120, 0x12F);
    gprgDatBlockClosed();
    // Five bytes for $SGADR, %LH, %LL, %DATADH and %DATADL, 16 data bytes and one for %LPB make
    // 22, written as 00 16.
    Result with = Asm("A X SENDTG $SGADR %LH %LL %DATADH %DATADL #D_DATA(1,16) %DATA %LPB");
    ASSERT_EQ(with.code, 0);
    EXPECT_EQ(with.line.substr(0, 25), "V X 0B 12 00 16 01 20 20 ");  // 22 bytes from $SGADR to %LPB
    // Closing the block again lets the second instruction take the same 16 bytes.
    gprgDatBlockClosed();
    Result without = Asm("A X SENDTG $SGADR %LH %LL %DATADH %DATADL #D_DATA(1,16) %DATA");
    ASSERT_EQ(without.code, 0);
    EXPECT_EQ(without.line.substr(0, 22), "V X 0B 12 00 16 01 20 ");  // 21 bytes and one
    // The 5 characters cut off are the check byte's two digits, its blank and CR LF. What remains
    // agrees because %LL reads 16 in both lines.
    EXPECT_EQ(without.line, with.line.substr(0, with.line.size() - 5) + "\r\n");
}

// %BLKADR is the chunk's address divided by 16 and the %WORDAD pair is it divided by 2: 0x120
// gives 12 and 0x300 gives 01 80. The starts 0x121 and 0x301 do not divide evenly and fail.
TEST_F(VmAsm, ChunkAddressSymbols) {
    struct Case {
        int from, to;
        std::string operands;
        int code;
        std::string text;
    } cases[] = {
        {0x120, 0x12F, "#D_DATA(1,16) %BLKADR", 0, "V X 0B 12 \r\n"},
        {0x121, 0x130, "#D_DATA(1,16) %BLKADR", -1, ""},
        {0x300, 0x301, "#D_DATA(1,16) %WORDADH %WORDADL", 0, "V X 0B 01 80 \r\n"},
        {0x301, 0x302, "#D_DATA(1,16) %WORDADH", -1, ""},
        {0x300, 0x303, "#D_DATA(1,16) %DATLDH %DATLDL %WRDLDH %WRDLDL %DATIND", 0,
         "V X 0B 00 04 00 02 05 \r\n"},
        {0x300, 0x302, "#D_DATA(1,16) %DATA %DATCHK %BL %AULLB", 0, "V X 0B 00 01 02 03 05 06 \r\n"},
        {0x300, 0x302, "#D_DATA(1,16) %DATCHK", -1, ""},  // %DATA not in the instruction
        {0x300, 0x302, "%DATA", -1, ""},                  // no chunk yet
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands);
        // AddRun appends to the table, so without a new set-up a case would also see the runs of
        // the cases before it.
        SetUp();
        AddRun(c.from, c.to);
        gprgDatBlockClosed();
        Result r = Asm("A X SENDTG " + c.operands);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.line, c.text);
    }
}

TEST_F(VmAsm, BlockAddressWithoutAChunkCountFails) {
    // A K-data field leaves the chunk's count as it was: 0 before any chunk.
    GprgSrc.K[0].value[5] = 0x0107;
    GprgSrc.K[0].present[5] = true;
    gprgDatBlockClosed();
    EXPECT_EQ(Asm("A X SENDTG #IDCD_D(1,1) %BLKADR").code, -1);
    gprgDatBlockClosed();
    EXPECT_EQ(Asm("A X SENDTG #IDCD_D(1,1) %DATA").line, "V X 0B 07 \r\n");
}

TEST_F(VmAsm, OrderAndLayoutSymbols) {
    GprgLayout& l = GprgSrc.layout;
    l.F = {0x0102, 0, true};
    // 0x0200 to 0x0203 is 4 bytes, the 04 of %WK1LDL. Entry 1 stays empty, which makes %WK2ADH
    // fail.
    l.WK[0] = {{0x0200, 0x0203, 0x0300, 0x0400, 0x0500}, true};
    l.WK[2] = {{0x0200, 0x01FF, 0, 0, 0}, true};  // last address below the first
    // Two blanks before CR LF mark a value whose text ends in a blank itself, since Emit adds
    // another.
    struct Case {
        std::string operands;
        int code;
        std::string text;
    } cases[] = {
        {"%FGG_DATA %FGQ_DATA", 0, "V X 0B 67 45 23 04 45 67 C2 23 \r\n"},
        {"%FGJ_DATA %FG5DATA %FG4DATA", 0, "V X 0B 31 32 34 56 70 34 56 7F 45 67 \r\n"},
        {"%FG4DATA %AULHB %AULLB", 0, "V X 0B 45 67 00 04 \r\n"},
        {"%ADHFGN %ADLFGN", 0, "V X 0B 01 02 \r\n"},
        {"%ADHFGJ", -1, ""},
        {"%WK1ADH %WK1ADL %WK1LDL %WK1Z1ADH %WK1Z3ADL", 0, "V X 0B 02 00 04 03 00 \r\n"},
        {"01 %WK1LL", 0, "V X 0B 01 07 \r\n"},  // count 2 + L 4 + 1
        {"%WK1CMPDATA", 0, "V X 0B 00 00 00 00  \r\n"},
        {"%WK1SBF", 0, "V X 0B 07 0F 60 01 E0  \r\n"},
        {"%WK2ADH", -1, ""},
        {"%WK3LDL", -1, ""},
        {"%ZCODLDL %BLKCNT", 0, "V X 0B 14 FF \r\n"},
    };
    // No case names a data field, so no chunk is taken and one set-up serves the whole table.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operands);
        Result r = Asm("A X SENDTG " + c.operands);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.line, c.text);
    }
}

TEST_F(VmAsm, DataFieldResultsPassThrough) {
    GprgSrc.layout.WA = {0x0456, 0x77, true};
    gprgDatBlockClosed();
    // The address symbols stand before #WADATA and still give 04 56, because the chunk is fetched
    // before the symbols are evaluated. %BLKCNT is 00 for this first chunk and 01 for the next.
    EXPECT_EQ(Asm("A X SENDTG %DATADH %DATADL #WADATA(1,1) %DATA %BLKCNT").line, "V X 0B 04 56 77 00 \r\n");
    Result last = Asm("A X SENDTG #WADATA(1,1) %BLKCNT");
    EXPECT_EQ(last.code, -3);
    EXPECT_EQ(last.line, "V X 0B 01 \r\n");
    EXPECT_EQ(Asm("A X SENDTG #D_DATA(1,4)").code, -2);  // an empty table
    EXPECT_EQ(Asm("A X SENDTG #U_DATA(1,3)").code, -1);
}

}  // namespace
