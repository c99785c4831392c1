// The bootloader reload against the simulated unit in virtual time, with the
// demo bootloader image that srec_cat generates.
#include "flashsrv/bootloader.h"

#include <gtest/gtest.h>

#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitshell.h"

namespace {

using tcutest::TcuEnv;

// The last address is inclusive: 0x726F bytes from 0x02800000 end at 0x0280726E. The srec_cat
// ranges in these tests name 0x0280726F instead, because srec_cat leaves the end of a range out.
const char kCrcCommand[] = "crc 02800000 0280726E\r";

// Gives each test a fresh gboot.s37 and a flash.db holding it under kBootloaderImage. gtest builds
// a new fixture for every test, so a test may overwrite flash.db with a database of its own
// without disturbing the next.
class Bootloader : public TcuEnv {
  protected:
    // EXPECT and not ASSERT, since gtest's fatal assertions leave by a return statement with a
    // value, which a constructor cannot have.
    Bootloader() {
        EXPECT_EQ(0, testutil::RunProgram(tcutest::BootloaderImageCommand("gboot.s37")));
        EXPECT_EQ(0, tcutest::Flashdb({"flash.db", "--srec", kBootloaderImage, "gboot.s37"}));
    }

    std::string BootArea() { return SimTcuRead(&tcu_, 0x02800000, 0x726F); }

    // The unit's CRC of its bootloader area as it prints it.
    std::string BootCrc() {
        char text[16];
        // Padded to eight digits, so that a CRC with leading zeros still compares as text with
        // kBootloaderCrc.
        std::snprintf(text, sizeof text, "%08X", SimCrc32(BootArea()));
        return text;
    }
};

TEST_F(Bootloader, TheExpectedCrcIsSrecCatsCrcOfTheImage) {
    // The first crop limits the input to the bootloader range, and the CRC option then places four
    // bytes right behind it at 0x0280726F. The second crop keeps just those four, and the negative
    // offset moves them to address 0, so that the binary file holds the CRC alone.
    ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "gboot.s37", "-crop", "0x02800000", "0x0280726F",
                                       "-crc32-b-e", "0x0280726F", "-crop", "0x0280726F", "0x02807273",
                                       "-offset", "-0x0280726F", "-o", "crc.bin", "-binary"}));
    std::string crc = testutil::ReadFile(dir_ / "crc.bin");
    ASSERT_EQ(4u, crc.size());
    char text[16];
    // The casts stop sign extension where char is signed: the second byte, E8, would otherwise
    // print as FFFFFFE8.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X", uint8_t(crc[0]), uint8_t(crc[1]), uint8_t(crc[2]),
                  uint8_t(crc[3]));
    EXPECT_STREQ(kBootloaderCrc, text);
}

TEST_F(Bootloader, AnUpToDateBootloaderIsLeftAlone) {
    StartUnit("load gboot.s37\n");
    std::string before = BootArea();
    EXPECT_EQ(kBootloaderCrc, BootCrc());
    EXPECT_EQ(-26, ReflashBootloader(kBootloaderImage));
    EXPECT_EQ(1, Received(kCrcCommand));
    EXPECT_EQ((std::vector<std::string>{}), Progress());
    EXPECT_EQ(before, BootArea());
    // The reload had to bring the unit to its diagnostic prompt to ask for the CRC, and it leaves
    // the unit there when there is nothing to do.
    EXPECT_EQ(kTcuDiag, tcu_.state);
    EXPECT_EQ(nullptr, gDask.flash_db);
}

TEST_F(Bootloader, AStaleBootloaderIsReloadedAndChecked) {
    StartUnit("");
    // A precondition: were the CRC already the expected one, the call would end with -26 and
    // nothing below would be tested.
    ASSERT_NE(kBootloaderCrc, BootCrc());
    EXPECT_EQ(0, ReflashBootloader(kBootloaderImage));
    EXPECT_EQ(kBootloaderCrc, BootCrc());
    // Asked once before the download and once after programming.
    EXPECT_EQ(2, Received(kCrcCommand));
    // 0x726F bytes in 32-byte S3 records: 916 records, a percent line after
    // every fifth.
    std::vector<std::string> progress = Progress();
    // 0x726F is 29295, which makes 915 full records and a shorter last one. 916 / 5 gives 183
    // percent lines, and the bare "13" at the start makes 184.
    ASSERT_EQ(1u + 916 / 5, progress.size());
    EXPECT_EQ("13", progress[0]);
    EXPECT_EQ("13:0", progress[1]);
    // The last percent line follows record 915, so it stops at 99: record 916 completes no group
    // of five.
    EXPECT_EQ("13:99", progress.back());
    // Switched off and on: the unit starts again.
    Wait(3000);
    EXPECT_EQ(kTcuBug, tcu_.state);
    EXPECT_EQ(nullptr, gDask.flash_db);
}

TEST_F(Bootloader, ABadCrcAfterProgrammingFails) {
    StartUnit("fault bad_crc_after_pflash\n");
    EXPECT_EQ(-9, ReflashBootloader(kBootloaderImage));
    EXPECT_NE(kBootloaderCrc, BootCrc());
    EXPECT_EQ(nullptr, gDask.flash_db);
}

// A database of one bootloader entry whose records are given.
std::string OneImage(uint32_t record_bytes, const std::string& records) {
    // Least significant byte first, whatever the byte order of the machine running the test.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    std::string name(kBootloaderImage);
    name.resize(16, '\0');
    // The header is 4 bytes of entry count, 16 of name and four numbers of 4 bytes, 36 in all; the
    // last number, 36, is thus the offset of the records that follow. record_bytes is taken as
    // given and not worked out from records, so a test can make the two disagree.
    return u32(1) + name + u32(0x02800000) + u32(0x726F) + u32(record_bytes) + u32(36) + records;
}

TEST_F(Bootloader, RecordsGoOutAsTextLines) {
    StartUnit("");
    // Twelve S2 records of count 8 (ten bytes with type and count).
    std::string records;
    for (int i = 0; i < 12; i++) {
        // The count of 8 covers three address bytes, four data bytes and the checksum.
        std::string r = {char(0x08), char(0x10), char(0x00), char(i * 5)};
        r += "ABCD";
        uint8_t sum = 0;
        // The sum runs over count, address and data but not the type. For the first record it is
        // 0x122, cut to 0x22, whose complement is the DD expected below.
        for (char c : r)
            sum = uint8_t(sum + uint8_t(c));
        records += "\x02" + r + char(~sum);
    }
    testutil::WriteFile(dir_ / "flash.db", OneImage(120, records));
    // ReflashBootloaderDownload is called directly here, so the test itself has to bring the unit
    // to the diagnostic prompt first.
    ASSERT_EQ(0, SendCommand("sd\r", kReplyDiagPrompt, 1, 5000, 0, kMatchFirst));
    line_.log.clear();
    int64_t start = NowMs();
    ReflashBootloaderDownload(kBootloaderImage);
    std::vector<std::string> lines;
    for (const std::string& e : line_.log) {
        size_t at = e.find(" rx 5332");  // "S2"
        // Skipping four characters drops " rx " and leaves the hex digits, starting with the 5332
        // of "S2".
        if (at != std::string::npos) lines.push_back(e.substr(at + 4));
    }
    ASSERT_EQ(12u, lines.size());
    std::string first;
    ASSERT_TRUE(SimUnhex(lines[0], &first));
    EXPECT_EQ("S20810000041424344DD\r", first);
    // Two characters for the type, 18 hex digits for the nine bytes from count to checksum, and
    // the carriage return.
    EXPECT_EQ(21u, first.size());
    EXPECT_GE(NowMs() - start, 5000 + 12 * 100);
    // Lines come after records 5 and 10 of 12: 41.6 and 83.3 percent, both cut to whole numbers.
    // The bare "13" is absent because the download does not write it.
    EXPECT_EQ((std::vector<std::string>{"13:41", "13:83"}), Progress());
    EXPECT_EQ(nullptr, gDask.flash_db);
}

TEST_F(Bootloader, DamagedOrMissingImagesCloseTheDatabase) {
    StartUnit("");
    // The literal is split because a hex escape swallows every hex digit after it, and "ABCD"
    // would be taken into \x00. The explicit length is needed as the text contains zero bytes.
    const std::string record(
        "\x02\x08\x10\x00\x00"
        "ABCD\x29",
        10);
    struct Case {
        std::string db;
        const char* image;
        int rc;
    } cases[] = {
        {OneImage(10, record), "rombug", -1},  // no such entry
        {OneImage(0, record), kBootloaderImage, -15},
        {OneImage(9, record), kBootloaderImage, -1},  // a record longer than the bytes that remain
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "flash.db", c.db);
        line_.log.clear();
        EXPECT_EQ(c.rc, ReflashBootloaderDownload(c.image)) << c.image;
        for (const std::string& e : line_.log)
            EXPECT_EQ(std::string::npos, e.find(" rx ")) << e;  // nothing sent
        EXPECT_EQ(nullptr, gDask.flash_db);
    }
    EXPECT_EQ(-23, ReflashBootloader(nullptr));
    EXPECT_EQ(-23, ReflashBootloaderDownload(nullptr));
}

TEST_F(Bootloader, ADamagedImageIsRefusedBeforeTheUnitIsAsked) {
    StartUnit("");
    const std::string record(
        "\x02\x08\x10\x00\x00"
        "ABCD\x29",
        10);
    const std::string end("\x07\x03\x00\x00\xFC", 5);
    std::string wrong = record;
    wrong[9] = '\x28';
    struct Case {
        const char* what;
        std::string db;
        int rc;
    } cases[] = {
        {"records that end before the record bytes", OneImage(30, record + record + end + record), -1},
        {"a wrong checksum", OneImage(20, record + wrong), -1},
        {"no record bytes", OneImage(0, record), -15},
        {"no such image", OneImage(10, record).replace(4, 5, "gboot"), -1},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "flash.db", c.db);
        // Cleared for each case, so that the count below covers this case's traffic alone.
        line_.log.clear();
        EXPECT_EQ(c.rc, ReflashBootloader(kBootloaderImage)) << c.what;
        EXPECT_EQ(0, Logged("rx ")) << c.what;  // not even the prompt was asked for
        EXPECT_EQ(nullptr, gDask.flash_db);
    }
    // A refused image leaves no progress either, not even the bare "13" that a reload starts with.
    EXPECT_EQ((std::vector<std::string>{}), Progress());

    // Should the records still end early while they are sent, the download
    // stops before the programming command.
    testutil::WriteFile(dir_ / "flash.db", OneImage(30, record + record + end + record));
    ASSERT_EQ(0, SendCommand("sd\r", kReplyDiagPrompt, 1, 5000, 0, kMatchFirst));
    line_.log.clear();
    EXPECT_EQ(-1, ReflashBootloaderDownload(kBootloaderImage));
    EXPECT_EQ(0, Received("pflash 80000:726F 02800000;b\r"));
}

}  // namespace
