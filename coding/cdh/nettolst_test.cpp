// Tests of the net-data list reader: the stored bytes and masks, and the lines
// it refuses without touching the table.
#include "coding/cdh/nettolst.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/cdh/cdhdata.h"

namespace {

std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

class NettoListTest : public ::testing::Test {
  protected:
    // An error-text file that shows each report's argument.
    void SetUp() override {
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger",
                            "[VERSION]\nVERSION=3.11.00\n[COAPIFEHLER]\n4432=%s\n4436=%s\n4442=%s\n4443=%s\n"
                            "4505=%s\n");
    }

    // Reports of this module are traces: they reach the error log, not the list.
    // True when the log holds the report with its argument text, which is then
    // forgotten.
    bool Logged(int code, int step, const std::string& text) {
        char head[96];
        std::snprintf(head, sizeof head, "%6i %11s %13s %15s %5i\r\n", code, "Trace", "NETTOLST",
                      "ReadNettoListFile", step);
        std::string log = env_.ErrorLog();
        CEMDeleteErrorFile();
        size_t at = log.find(head);
        return at != std::string::npos && log.find(text, at) != std::string::npos;
    }

    // Writes the list and reads it.
    int Read(const std::string& text) {
        testutil::WriteFile(env_ / "work/netto.txt", text);
        return ReadNettoListFile((env_ / "work/netto.txt").c_str());
    }

    // "data/mask" of the entry with the address, "-" when there is none.
    std::string At(uint32_t address) {
        uint8_t data = 0, mask = 0;
        int err = 0;
        CDHGetNettoData(address, &data, &mask, &err);
        if (err) return "-";
        char text[8];
        std::snprintf(text, sizeof text, "%02X/%02X", data, mask);
        return text;
    }

    testutil::CodingEnv env_;
};

TEST_F(NettoListTest, MaskAndBlockLinesStoreTheirBytes) {
    ASSERT_EQ(Read("// net data of the test ECU\r\n"
                   "M,10,1,F0,A5\r\n"
                   "\r\n"
                   "  B,0,1,FF   indented lines are passed over\r\n"
                   "B,8,2,1234,5678\r\n"
                   "M;3,1,0FFF00FF,11223344\n"
                   "B, 20 , 1 , 9a\n"),
              0);
    EXPECT_EQ(CDHGetNettoCount(), 1 + 4 + 4 + 1);
    EXPECT_EQ(At(0x10), "A5/F0");
    EXPECT_EQ(At(0x11), "34/FF");  // B line value 0x1234 at unit 8 of width 2: bytes 0x10 and 0x11
    EXPECT_EQ(At(0x12), "56/FF");
    EXPECT_EQ(At(0x13), "78/FF");
    EXPECT_EQ(At(0x0C), "11/0F");  // width 4 at unit 3: bytes 0x0C..0x0F, high byte first
    EXPECT_EQ(At(0x0D), "22/FF");
    EXPECT_EQ(At(0x0E), "33/00");
    EXPECT_EQ(At(0x0F), "44/FF");
    EXPECT_EQ(At(0x20), "9A/FF");
    EXPECT_EQ(At(0x00), "-");

    // The table keeps the file's order: both entries of 0x10, the M line's first.
    int err = 0, length = 0, units = 0, kind = 0;
    CDHBinBufHandle buffer = 0;
    CDHBinBufCreate(&buffer, &err);
    CDHSetDataOrg(1, 0, 0, &err);
    CDHResetApiJobData();
    std::string order;
    while (CDHGetApiJobData(1, buffer, &length, &units, &kind, &err), length > 0) {
        std::vector<uint8_t> block;
        CDHBinBufRead(buffer, &block, &err);
        char text[8];
        std::snprintf(text, sizeof text, "%02X ", block[17]);
        order += text;
    }
    EXPECT_EQ(order, "10 10 11 12 13 0C 0D 0E 0F 20 ");
}

TEST_F(NettoListTest, BadLinesAreRefusedAndTheTableStays) {
    // A B line of 254 characters: 80 values, blanks after the last.
    std::string long_line = "B,0,50";
    for (int i = 0; i < 80; ++i)
        long_line += ",11";
    long_line += std::string(254 - long_line.size(), ' ');
    struct Case {
        std::string line;
        int result, code, step;
    } cases[] = {
        {"M,10,1,F0,A50", 42, 4442, 4},  // three characters in the last field
        {"M,10,1,F0,A5A5A5", 42, 4442, 4}, {"X,10,1,F0,A5", 36, 4436, 3},
        {"m,10,1,F0,A5", 36, 4436, 3},     {"M,10,2,F0,A5", 105, 4505, 5},
        {"M,1G,1,F0,A5", 36, 4436, 3},     {"M,10,1,F0,0xA5", 36, 4436, 3},
        {"M,10,1,,A5", 36, 4436, 3},       {"M,10,1,F0", 36, 4436, 3},
        {"M,10,1,F0,A5,A5", 36, 4436, 3},  {"M,10,1,1F0,A5", 36, 4436, 3},  // a mask wider than the value
        {"B,8,3,1234,5678", 36, 4436, 3},  {"B,8,1,1234,5678", 36, 4436, 3},
        {"B,8,2,12345,5678", 36, 4436, 3}, {"B,FFFFFFFF,1,1234", 36, 4436, 3},  // beyond the address range
        {long_line + "X", 36, 4436, 3},                                         // 255 characters
    };
    for (const Case& c : cases) {
        CDHResetNettoData();
        int err = 0;
        CDHSetNettoData(0x99, 0x42, &err);
        CEMDeleteErrorFile();
        EXPECT_EQ(Read("M,10,1,F0,A5\nB,8,2,1234,5678\n" + c.line + "\nB,30,1,77\n"), c.result) << c.line;
        EXPECT_TRUE(Logged(c.code, c.step, c.line.substr(0, 255))) << c.line;
        EXPECT_EQ(CDHGetNettoCount(), 1) << c.line;
        EXPECT_EQ(At(0x99), "42/FF") << c.line;
    }
    // A line of 254 characters is still read.
    EXPECT_EQ(Read(long_line + "\r\nB,80,1,77\r\n"), 0);
    EXPECT_EQ(CDHGetNettoCount(), 81);
}

TEST_F(NettoListTest, MissingFileIsReportedWithItsName) {
    std::string name = env_ / "work/none.txt";
    EXPECT_EQ(ReadNettoListFile(name.c_str()), 32);
    EXPECT_TRUE(Logged(4432, 1, name));
}

TEST_F(NettoListTest, ListOfMoreThan2000BytesIsRefused) {
    std::string list;
    for (int i = 0; i < 500; ++i)
        list += "B," + Hex(i) + ",1,11223344\n";  // 2000 bytes
    int err = 0;
    CDHSetNettoData(0x99, 0x42, &err);
    EXPECT_EQ(Read(list + "M,FFFF,1,0F,01\n"), 43);
    EXPECT_TRUE(Logged(4443, 6, "M,FFFF,1,0F,01"));
    EXPECT_EQ(CDHGetNettoCount(), 1);

    // 2000 bytes are collected; the table takes the first 1024 of them.
    EXPECT_EQ(Read(list), 1002);
    EXPECT_EQ(CDHGetNettoCount(), kCDHNettoEntries);
    EXPECT_EQ(At(4 * 255 + 3), "44/FF");
}

}  // namespace
