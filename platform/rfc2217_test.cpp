// The Telnet / COM-PORT-OPTION codec and the adapter's mode byte.
#include "platform/rfc2217.h"

#include <gtest/gtest.h>

#include "platform/serial.h"

namespace platform {
namespace {

TEST(Rfc2217, ParserSortsDataOptionsAndSubnegotiationsAcrossReads) {
    // The rate 0xFF00 puts an 0xFF inside the value, so undoubling is exercised in a
    // subnegotiation as well as in line data. The bytes ff f1 are a NOP, which must vanish between
    // A and B.
    const std::string wire =
        "\r" + TelnetEscape("\xff") + TelnetOption(kTelnetDo, kOptionComPort) + "A" +
        ComPortMessage(kComSetBaudrate + kComPortServerOffset, ComPortBaudValue(0xFF00)) + "\xff\xf1" + "B";
    // Piece sizes run from one byte to the whole message, so commands get cut at many different
    // points while the expected result stays the same.
    for (size_t piece = 1; piece <= wire.size(); piece++) {
        TelnetParser parser;
        TelnetInput in;
        for (size_t at = 0; at < wire.size(); at += piece)
            TelnetFeed(&parser, wire.data() + at, std::min(piece, wire.size() - at), &in);
        EXPECT_EQ(
            "\r\xff"
            "AB",
            in.data)
            << piece;
        ASSERT_EQ(1u, in.options.size());
        EXPECT_EQ(std::make_pair(kTelnetDo, kOptionComPort), in.options[0]);
        ASSERT_EQ(1u, in.subs.size());
        // The explicit length of 6 is needed because the value holds zero bytes. 0x2c is option 44
        // and 0x65 is 101, the baud-rate command plus the server offset of 100.
        EXPECT_EQ(std::string("\x2c\x65\0\0\xff\0", 6), in.subs[0]);  // the doubled 0xFF undone
    }
}

TEST(Rfc2217, OverlongAndBrokenSubnegotiationsAreDropped) {
    TelnetParser parser;
    TelnetInput in;
    // The 64 x bytes plus option and code make 66, over the limit of 64. The second subnegotiation
    // breaks off with IAC Z. The third is valid and must survive both.
    std::string wire = ComPortMessage(kComPurgeData, std::string(kTelnetMaxSub, 'x')) +
                       "\xff\xfa\x2c\x01\xff" + "Z" + ComPortMessage(kComSetDatasize, "\x08");
    TelnetFeed(&parser, wire.data(), wire.size(), &in);
    ASSERT_EQ(1u, in.subs.size());
    EXPECT_EQ("\x2c\x02\x08", in.subs[0]);
    // Z is swallowed with the broken subnegotiation.
    EXPECT_EQ("", in.data);
}

TEST(Rfc2217, EachSideAnswersAnOptionOnce) {
    // The initializers are `we`, `they` and `said`, in that order. Binary is only in `we`, so a DO
    // for it is accepted while a WILL for it is refused below.
    TelnetAgreement a{{kOptionBinary}, {kOptionComPort}, {}};
    EXPECT_EQ(TelnetOption(kTelnetWill, kOptionBinary), TelnetAnswer(&a, kTelnetDo, kOptionBinary));
    EXPECT_EQ("", TelnetAnswer(&a, kTelnetDo, kOptionBinary));
    EXPECT_EQ(TelnetOption(kTelnetWont, 1), TelnetAnswer(&a, kTelnetDo, 1));
    EXPECT_EQ(TelnetOption(kTelnetDo, kOptionComPort), TelnetAnswer(&a, kTelnetWill, kOptionComPort));
    EXPECT_EQ(TelnetOption(kTelnetDont, kOptionBinary), TelnetAnswer(&a, kTelnetWill, kOptionBinary));
    EXPECT_EQ("", TelnetAnswer(&a, kTelnetWont, kOptionBinary));
}

// In the mode byte, bits 0-1 are the data size minus 5, bit 2 selects two stop bits and bits 3-5
// pick the parity. The second case is 0x1E: 2 gives 7 data bits, field 3 gives even parity and bit
// 2 gives 2 stop bits.
TEST(SerialDecodeMode, BaudCodeAndModeByte) {
    struct Case {
        int code, mode;
        bool ok;
        long rate;
        int datasize, parity, stopsize;
    } cases[] = {
        {16, 3, true, 38400, 8, 1, 1},                 // the port's configuration: 8N1
        {18, 0x04 | 0x18 | 2, true, 115200, 7, 3, 2},  // 7E2
        {0, 0x08, true, 50, 5, 2, 1},
        {22, 3, false, 0, 0, 0, 0},     // no such baud code
        {16, 0x10, false, 0, 0, 0, 0},  // parity field 2 means nothing
        {16, 0x40, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SerialLineMode m;
        ASSERT_EQ(c.ok, SerialDecodeMode(c.code, c.mode, &m)) << c.code << " " << c.mode;
        // A refused mode may still have written some fields, so they are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(c.rate, m.rate);
        EXPECT_EQ(c.datasize, m.datasize);
        EXPECT_EQ(c.parity, m.parity);
        EXPECT_EQ(c.stopsize, m.stopsize);
    }
}

}  // namespace
}  // namespace platform
