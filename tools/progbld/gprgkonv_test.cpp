/*
 * Converts small templates into VM program text and checks the result code, the written file and
 * the message on standard output. The tests pack their templates as members in a temporary
 * directory, run gprgConvertTemplate on them through the fixture and compare the lines read back.
 * Source data, constants and the data state are global, so the fixture resets them before each
 * test, while several conversions within one test share them. The last test calls gprgWriteLine
 * directly.
 */
#include "tools/progbld/gprgkonv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tools/progbld/gprgdat.h"
#include "tools/progbld/gprgord.h"
#include "tools/progbld/gprgsym.h"
#include "tools/progbld/gprog_test_util.h"
#include "tools/progbld/vmasm.h"

namespace {

using gprogtest::Member;

struct Conversion {
    int code;
    std::string program;  // what was written
    std::string out;      // standard output
};

class GprgKonv : public ::testing::Test {
  protected:
    // The directory comes first, because packing and the output file both use it. The order data
    // must be computed before a template can ask for order symbols. GprgSrc starts empty, so a
    // test has only the data bytes and layout values it adds itself.
    void SetUp() override {
        gprogtest::UseDirectory(dir_.path());
        GprgSrc = GprgSources{};
        GprgDataRecord order{};
        std::strcpy(order.FG, "WBAAL310601234567");
        gprgPrepareOrderData(order);
        vmAsmReset();
        gprgDatReset();
    }
    void TearDown() override { rdi_end(); }

    void Pack(const std::vector<Member>& members) { ASSERT_EQ(gprogtest::Pack(dir_.path(), members), 0); }

    // Converts the template (packed as member T) or a member of the packed set.
    Conversion Convert(const std::string& text, const char* label = "NO_LAB") {
        Pack({{"T", "t.dat", text}});
        return ConvertMember("T", label);
    }

    // The output is opened for writing anew each time, so program holds the lines of this
    // conversion only. It is read after the close, when all text has reached the file. The capture
    // spans just the conversion call, which keeps other output out of out.
    Conversion ConvertMember(const char* name, const char* label) {
        GprgFile* output = gprg_open("OUT.VM", "w");
        EXPECT_NE(output, nullptr);
        testing::internal::CaptureStdout();
        const int code = gprgConvertTemplate(output, name, label);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(gprg_close(output), 0);
        return {code, testutil::ReadFile(dir_.path() + "/out.vm"), out};
    }

    // Appends after the entries already present, so earlier runs stay. Each byte's value is the
    // low byte of its address: address 0x0014 holds 14, which lets the expected lines show at once
    // which data were taken.
    void AddRun(int from, int to) {
        int n = 0;
        while (GprgSrc.D[n].present)
            ++n;
        for (int adr = from; adr <= to; ++adr)
            GprgSrc.D[n++] = GprgByte{uint16_t(adr), uint8_t(adr), true};
    }

    testutil::TempDir dir_;
};

// Builds a repeat block with the given number of equal data lines between A B and A E. Each line
// asks for up to four bytes of its own.
std::string Block(int lines) {
    std::string text = "A B\n";
    for (int i = 0; i < lines; ++i)
        text += "A X SENDTG %DATADL #D_DATA(1,4) %DATA\n";
    return text + "A E\n";
}

TEST_F(GprgKonv, ProgramLinesAreCopiedOrAssembled) {
    // The comment, the E line and the unknown x line write nothing, yet E makes $SGADR stand for
    // 40 further down. The A line outside a block comes out as a V line. The check byte 41 is
    // formed from the operands 40 and 01, without the instruction code 0B. Line ends become CR LF.
    Conversion c = Convert(
        "; a comment line\n"
        "K WBAAL310601234567|header\n"
        "S SG001 1 2 3 4 5 6 7 8 9\n"
        "D description\n"
        "T text\n"
        "E $SGADR 40\n"
        "V X SENDTG $SGADR 01 %LPB\n"
        "A 1 JUMPTO 02\n"
        "x ignored\n");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.program,
              "K WBAAL310601234567|header\r\n"
              "S SG001 1 2 3 4 5 6 7 8 9\r\n"
              "D description\r\n"
              "T text\r\n"
              "V X 0B 40 01 41 \r\n"
              "V 1 09 02 \r\n");
    EXPECT_EQ(c.out, "");
}

TEST_F(GprgKonv, RepeatBlockRunsUntilTheDataAreSent) {
    // Six bytes at up to four per round make two rounds: 10 to 13, then 14 and 15. %DATADL follows
    // the chunk's address, so it is 10 first and 14 next. The WAIT line is written once per round.
    AddRun(0x10, 0x15);
    Conversion c =
        Convert("V X BEGIN\nA B\nA X SENDTG %DATADL #D_DATA(1,4) %DATA\nA X WAIT 01\nA E\nV X END\n");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.program,
              "V X 00 \r\n"
              "V X 0B 10 10 11 12 13 \r\nV X 32 01 \r\n"
              "V X 0B 14 14 15 \r\nV X 32 01 \r\n"
              "V X 06 \r\n");
}

TEST_F(GprgKonv, BlockSizes) {
    // Nine lines are the most a block takes; the tenth makes the conversion fail.
    AddRun(0x10, 0x10);
    Conversion nine = Convert(Block(9));
    EXPECT_EQ(nine.code, 0);
    // The first line takes the only byte; the second finds no more data.
    EXPECT_EQ(nine.program, "V X 0B 10 10 \r\n");
    Conversion ten = Convert(Block(10));
    EXPECT_EQ(ten.code, -1);
    EXPECT_EQ(ten.out, "Fehler : Konvertierungsfehler 2 T\n");
}

TEST_F(GprgKonv, BlockWithoutDataWritesNothing) {
    // Without data the block is skipped without an error, and the line after A E is still
    // converted.
    Conversion c = Convert(Block(3) + "V X END\n");
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.program, "V X 06 \r\n");
}

TEST_F(GprgKonv, DataRunningOutInTheSecondLine) {
    // Round 1 writes all three lines; in round 2 the second finds no data.
    AddRun(0x10, 0x11);
    // Lines ahead of the data line are written before the missing data are noticed, so round 2
    // leaves one more WAIT 01 behind.
    Conversion none = Convert("A B\nA X WAIT 01\nA X SENDTG #D_DATA(1,2) %DATA\nA X WAIT 03\nA E\n");
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.program, "V X 32 01 \r\nV X 0B 10 11 \r\nV X 32 03 \r\nV X 32 01 \r\n");
    // Last data: the second line is written, the third is not.
    GprgSrc.layout.WA = {0x0456, 0x77, true};
    Conversion last = Convert("A B\nA X WAIT 01\nA X SENDTG #WADATA(1,1) %DATA\nA X WAIT 03\nA E\n");
    EXPECT_EQ(last.code, 0);
    EXPECT_EQ(last.program, "V X 32 01 \r\nV X 0B 77 \r\n");
}

TEST_F(GprgKonv, BlockThatCanNeverEndFails) {
    // Neither block has a field that can run out of data. The conversion reports failure instead
    // of repeating forever; here the first block's line has been written once by then.
    Conversion c = Convert("A B\nA X SENDTG #IDSNRD(1,1)\nA E\n");
    EXPECT_EQ(c.code, -1);
    EXPECT_EQ(c.program, "V X 0B \r\n");
    Conversion plain = Convert("A B\nA X WAIT 01\nA E\n");
    EXPECT_EQ(plain.code, -1);
}

TEST_F(GprgKonv, BlockMayHoldOnlyALines) {
    EXPECT_EQ(Convert("A B\nA X WAIT 01\nD text\nA E\n").code, -1);
    EXPECT_EQ(Convert("A E\n").code, -1);  // no block to close
}

TEST_F(GprgKonv, DataFieldsOutsideABlock) {
    // An 'A' line without data writes nothing and the conversion goes on; a 'V'
    // line without data fails it.
    Conversion a = Convert("A X SENDTG #D_DATA(1,4)\nV X END\n");
    EXPECT_EQ(a.code, 0);
    EXPECT_EQ(a.program, "V X 06 \r\n");
    EXPECT_EQ(Convert("V X SENDTG #D_DATA(1,4)\nV X END\n").code, -1);
}

TEST_F(GprgKonv, AddressRangeLimitsTheNextBlocks) {
    AddRun(0x10, 0x1F);
    const std::string block = "A B\nA X SENDTG %DATADL #D_DATA(1,16) %DATA\nA E\n";
    // Asking for 16 bytes yields only 14 and 15 while the range applies. The second block repeats
    // the same bytes, so each block starts again at the beginning of the range. B ALL lifts the
    // limit and all 16 bytes follow.
    Conversion c = Convert("B 0014 0015\n" + block + block + "B ALL\n" + block);
    EXPECT_EQ(c.code, 0);
    EXPECT_EQ(c.program,
              "V X 0B 14 14 15 \r\n"
              "V X 0B 14 14 15 \r\n"
              "V X 0B 10 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F \r\n");
    // A range needs both addresses.
    EXPECT_EQ(Convert("B 0014\n").code, -1);
}

TEST_F(GprgKonv, Sections) {
    Pack({{"SG", "sg.dat",
           "V X BEGIN\n"
           "L BEGIN JOB001\nV X WAIT 01\nL END JOB001\n"
           "L BEGIN JOB002 ; second job\nV X WAIT 02\nL END JOB003\n"
           "L BEGIN JOB004\nV X WAIT 04\n"},
          {"LB", "sg.dat", "L BEGIN JOB001\nLB BEGIN JOB002\nV X WAIT 02\n"},
          {"BEG", "sg.dat", "V X BEGIN\nL END JOB001\n"}});
    // Only the lines between the matching L BEGIN and L END are converted; the V X BEGIN ahead of
    // them and the L lines themselves leave no trace.
    Conversion one = ConvertMember("SG", "JOB001");
    EXPECT_EQ(one.code, 0);
    EXPECT_EQ(one.program, "V X 32 01 \r\n");
    // A wrong closing label fails.
    Conversion two = ConvertMember("SG", "JOB002");
    EXPECT_EQ(two.code, -1);
    EXPECT_EQ(two.out, "Fehler : Konvertierungsfehler 2 SG\n");
    // A section that runs to the member's end counts as converted.
    EXPECT_EQ(ConvertMember("SG", "JOB004").program, "V X 32 04 \r\n");
    Conversion absent = ConvertMember("SG", "JOB005");
    EXPECT_EQ(absent.code, -1);
    EXPECT_EQ(absent.out, "Fehler : Konvertierungsfehler 1, Label nicht vorhanden SG\n");
    // A first token LB stops the search.
    EXPECT_EQ(ConvertMember("LB", "JOB002").code, -1);
    // A whole member has no section to close.
    Conversion whole = ConvertMember("BEG", "NO_LAB");
    // The line before the stray L END has already been written when the conversion fails, so a
    // failed run can leave a partial program.
    EXPECT_EQ(whole.code, -1);
    EXPECT_EQ(whole.program, "V X 00 \r\n");
    Conversion missing = ConvertMember("NONE", "NO_LAB");
    EXPECT_EQ(missing.code, -1);
    EXPECT_EQ(missing.out, "Fehler : Datei nicht gefunden 10 NONE\n");
}

TEST_F(GprgKonv, ConstantsLastForTheWholeGeneration) {
    Pack({{"BEG", "t.dat", "E $ACK 06\n"},
          {"USE", "t.dat", "V X SENDTG $ACK\n"},
          {"BAD", "t.dat", "E $ACK 123\n"}});
    // The constant set by one member is used by the next, and only vmAsmReset forgets it. The
    // value 123 is refused because three hex digits do not make whole bytes.
    EXPECT_EQ(ConvertMember("BEG", "NO_LAB").code, 0);
    EXPECT_EQ(ConvertMember("USE", "NO_LAB").program, "V X 0B 06 \r\n");
    EXPECT_EQ(ConvertMember("BAD", "NO_LAB").code, -1);
    vmAsmReset();
    EXPECT_EQ(ConvertMember("USE", "NO_LAB").code, -1);
}

TEST_F(GprgKonv, OverlongLinesFail) {
    const std::string d248 = "D" + std::string(247, 'x');  // 249 characters with the CR
    Conversion fits = Convert(d248 + "\n");
    EXPECT_EQ(fits.code, 0);
    EXPECT_EQ(fits.program, d248 + "\r\n");
    // One character more than the line that just fitted. The instruction line after it fails on
    // its length as well.
    EXPECT_EQ(Convert("D" + std::string(248, 'x') + "\n").code, -1);
    EXPECT_EQ(Convert("A X WAIT " + std::string(300, '0') + "\n").code, -1);
}

TEST_F(GprgKonv, InstructionLineOverItsLimitFails) {
    GprgSrc.layout.WK[0] = {{0x0000, 0x0100, 0, 0, 0}, true};  // 257 bytes 00 make 771 characters
    EXPECT_EQ(Convert("V X SENDTG 01 02 03 04 05 06 07 08 09 %WK1CMPDATA\n").code, -1);
    // One byte less, 256 bytes or 768 characters, and no further operands: this line still fits.
    GprgSrc.layout.WK[0] = {{0x0000, 0x00FF, 0, 0, 0}, true};
    EXPECT_EQ(Convert("V X SENDTG %WK1CMPDATA\n").code, 0);
}

TEST_F(GprgKonv, WriteLine) {
    GprgFile* output = gprg_open("OUT.VM", "w");
    ASSERT_NE(output, nullptr);
    // Writing stops after the line feed, so rest is dropped. In the next call the line feed is the
    // seventh character and lies beyond the limit of 6; the third text has none at all. Both fail
    // and add nothing to the file.
    EXPECT_EQ(gprgWriteLine(output, "abc\r\nrest", 6), 0);
    EXPECT_EQ(gprgWriteLine(output, "abcdef\n", 6), -1);
    EXPECT_EQ(gprgWriteLine(output, "no end", 60), -1);
    gprg_close(output);
    EXPECT_EQ(testutil::ReadFile(dir_.path() + "/out.vm"), "abc\r\n");
}

}  // namespace
