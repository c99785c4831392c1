// The simulated telematics unit on its line in virtual time: power, start,
// download mode, pacing and its description file.
#include "sim/simtcu.h"

#include <gtest/gtest.h>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "sim/simadapter.h"

namespace {

class SimTcuTest : public ::testing::Test {
  protected:
    void Make(const std::string& description) {
        SimTcuDescription d;
        std::string error;
        ASSERT_TRUE(SimTcuParseDescription(
            "memory flash 00010000 00010000\nmemory ram 00080000 1000\n" + description, ".", &d, &error))
            << error;
        ASSERT_TRUE(SimTcuInit(&tcu_, d, &error)) << error;
        SimTcuAttach(&tcu_, &line_);
        port_ = unit_.adapter.Open("127.0.0.1", 4001, 3000);
        ASSERT_EQ(0, unit_.adapter.SetReadTimeout(port_, 10));
        ASSERT_EQ(0, unit_.adapter.SetBaud(port_, 38400));
    }

    // What the unit sends within the next ms milliseconds.
    std::string ReadFor(int ms) {
        std::string got;
        int64_t end = unit_.clock.NowMicros() + int64_t(ms) * 1000;
        char buffer[256];
        while (unit_.clock.NowMicros() < end) {
            int n = unit_.adapter.Read(port_, buffer, sizeof buffer);
            if (n > 0) got.append(buffer, size_t(n));
        }
        return got;
    }

    void Write(const std::string& bytes) { unit_.adapter.Write(port_, bytes.data(), int(bytes.size())); }

    // A download command with its checksum and CR.
    static std::string Command(const std::string& letters, const std::string& body) {
        uint8_t sum = 0;
        for (char c : body)
            sum = uint8_t(sum + uint8_t(c));
        return letters + body + char(~sum) + "\r";
    }

    void EnterDownloadMode() {
        unit_.adapter.SetRts(port_, 1);
        unit_.adapter.SetDtr(port_, 1);
        ASSERT_EQ("\r\n$$:", ReadFor(200));
        Write(
            "\x04\x04\x04\x04"
            "DM\r");
        ASSERT_EQ(std::string("dm\0\r", 4), ReadFor(50));
    }

    SimUnitScope unit_;
    SimLine& line_ = unit_.line;
    SimTcu tcu_;
    int port_ = 0;
};

TEST_F(SimTcuTest, TheKeepAliveHoldsThePowerUntilKalOff) {
    Make("window_ms 500\n");
    unit_.adapter.SetRts(port_, 1);
    EXPECT_EQ(kTcuOff, tcu_.state);
    unit_.adapter.SetDtr(port_, 1);
    EXPECT_EQ("\r\n$$:", ReadFor(300));
    EXPECT_EQ("\r\nTCU-Bug V2.22C\r\nTCU-Bug>", ReadFor(600));
    Write("sd\r");
    EXPECT_EQ("sd\r\n\r\nTCU-Diag>", ReadFor(100));
    unit_.adapter.SetDtr(port_, 0);
    EXPECT_EQ(kTcuDiag, tcu_.state);  // held by the keep-alive
    unit_.adapter.SetDtr(port_, 1);
    Write("E65KAL OFF\r");
    EXPECT_EQ("E65KAL OFF\r\nKeep alive off\r\n\r\nTCU-Diag>", ReadFor(100));
    unit_.adapter.SetDtr(port_, 0);
    EXPECT_EQ(kTcuOff, tcu_.state);
    unit_.adapter.SetRts(port_, 0);
    unit_.adapter.SetDtr(port_, 1);
    EXPECT_EQ("\r\nNORMAL\r\n", ReadFor(300));  // the Dask pin off: normal mode
}

TEST_F(SimTcuTest, DownloadCommandsAreCheckedAndAnswered) {
    Make("fault program_status 2 07\n");
    EnterDownloadMode();
    const std::string range("\x00\x01\x00\x00\x00\x00\x01\x00", 8);
    const std::string data("\x10\x00\x01\x00\x00", 5);  // 16 bytes at 0x10000
    struct Case {
        std::string command;
        uint8_t status;
    } cases[] = {
        {Command("DP", data + std::string(16, 'a')), 0x02},                         // not erased yet
        {Command("DE", std::string("\x00\x00\x00\x00\x00\x00\x01\x00", 8)), 0x02},  // no flash there
        {Command("DE", range).substr(0, 10) + std::string("\x00\r", 2), 0x01},
        {Command("DE", range), 0x00},
        {Command("DP", data + std::string(16, 'b')), 0x07},  // the unit's fault for command 2
        {Command("DP", data + std::string(16, 'c')), 0x00},
        {Command("DP", data + std::string(16, 'd')).substr(0, 23) + "\x55\r", 0x01},
        {std::string("DV\n"), 0x03},
        {std::string("DV\r"), 0x00},
        {std::string("DX\r"), 0x00},
    };
    for (const Case& c : cases) {
        Write(c.command);
        std::string reply = ReadFor(100);
        ASSERT_EQ(4u, reply.size()) << SimHex(c.command);
        EXPECT_EQ(std::string(1, char(c.status)), reply.substr(2, 1)) << SimHex(c.command);
        EXPECT_EQ(std::string({'d', char(c.command[1] - 'A' + 'a')}), reply.substr(0, 2));
    }
    EXPECT_EQ(std::string(16, 'c'), SimTcuRead(&tcu_, 0x10000, 16));
    EXPECT_EQ(kTcuHalted, tcu_.state);
    Write("\r\r");
    EXPECT_EQ("", ReadFor(6000));  // silent until a reset
    SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 200);
    EXPECT_EQ("\r\n$$:", ReadFor(400));
}

TEST_F(SimTcuTest, IdentityCellsAreDumpedAndWrittenInThreeSteps) {
    Make("memory ram 037F0000 400\ntext 37F0232 01\n");
    unit_.adapter.SetRts(port_, 1);
    unit_.adapter.SetDtr(port_, 1);
    ReadFor(1500);
    Write("md 37F0232\r");
    EXPECT_EQ(
        "md 37F0232\r\n37F0232  3031FFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF\r\n"
        "\r\nTCU-Bug>",
        ReadFor(200));
    // nvm2 only at the diagnostic prompt, its steps in order.
    struct Step {
        const char* line;
        const char* reply;
    } steps[] = {
        {"e65nvm2 write 32 37f0232 1 1", "Unknown command"},
        {"sd", ""},
        {"e65nvm2 write 2 37f0232 3032 0", "NVM error: cell not prepared"},
        {"e65nvm2 write 32 37f0232 1 1", "Complete Ram Initlized!"},
        {"e65nvm2 write 2 37f0232 303 0", "NVM error: bad value"},
        {"e65nvm2 write 2 37f0232 3032 0", "Complete Load to RAM"},
        {"e65nvm2 write 1 1 1 2", "Complete Load from RAM to ROM"},
        {"e65nvm2 write 1 1 1 2", "NVM error: nothing loaded"},
        {"e65nvm2 write 32 47f0232 1 1", "NVM error: bad address"},
    };
    for (const Step& st : steps) {
        Write(std::string(st.line) + "\r");
        std::string reply = ReadFor(200);
        EXPECT_NE(std::string::npos, reply.find(std::string(st.reply) + (*st.reply ? "\r\n" : "")))
            << st.line;
    }
    EXPECT_EQ("02", SimTcuRead(&tcu_, 0x037F0232, 2));
}

TEST_F(SimTcuTest, NormalModeOpensItsMenuOnTheModeChangeWord) {
    Make("memory ram 037F0000 400\ntext 37F017B PZ12345\ntext 37F001A WBA0123456789ABCD\n");
    unit_.adapter.SetDtr(port_, 1);
    EXPECT_EQ("\r\nNORMAL\r\n", ReadFor(300));
    struct Step {
        const char* line;
        const char* reply;
    } steps[] = {
        {"f5", "f5\r\nUnknown command\r\n"},
        {"Tolvin", "Tolvin\r\nMode menu, now NORMAL\r\n"},
        {"\\diag", "\\diag\r\nUnknown command\r\n"},  // \normal comes first
        {"Tolvin", "Tolvin\r\nMode menu, now NORMAL\r\n"},
        {"\\normal", "\\normal\r\nselect \\pmt or \\diag\r\n"},
        {"\\diag", "\\diag\r\nDIAG mode\r\n"},
        {"f5", "f5\r\nSystem Serial Number: WBA0123456789ABCD\r\n"},
        {"f35", "f35\r\nVIN number = PZ12345\r\n"},
        {"f47", "f47\r\nEnable Bluetooth Master bit is executed\r\n"},
        {"f14 0", "f14 0\r\nUnknown command\r\n"},  // only in PMT mode
        {"Tolvin", "Tolvin\r\nMode menu, now NORMAL\r\n"},
        {"\\normal", "\\normal\r\nselect \\pmt or \\diag\r\n"},
        {"\\pmt", "\\pmt\r\nPMT mode\r\n"},
        {"f14 0", "f14 0\r\nDoing a diagnostic powerdown\r\n"},
    };
    for (const Step& st : steps) {
        Write(std::string(st.line) + "\r");
        EXPECT_EQ(st.reply, ReadFor(200)) << st.line;
    }
    EXPECT_EQ(1, tcu_.master_bits);
    EXPECT_EQ(kTcuOff, tcu_.state);  // with the ignition still on
    unit_.adapter.SetDtr(port_, 0);
    unit_.adapter.SetDtr(port_, 1);
    EXPECT_EQ("\r\nNORMAL\r\n", ReadFor(300));
}

TEST_F(SimTcuTest, ADamagedBugApplicationKeepsSilentUntilAFlash) {
    Make("fault bug_damaged\nfault long_reset_only\n");
    unit_.adapter.SetRts(port_, 1);
    unit_.adapter.SetDtr(port_, 1);
    EXPECT_EQ("\r\n$$:", ReadFor(1500));
    Write("\r\rTolvin\r");
    EXPECT_EQ("", ReadFor(1000));
    SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 200);  // too short for this unit
    EXPECT_EQ("", ReadFor(1000));
    SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 5000);
    EXPECT_EQ("\r\n$$:", ReadFor(5200));
    Write(
        "\x04\x04\x04\x04"
        "DM\r");
    ASSERT_EQ(std::string("dm\0\r", 4), ReadFor(50));
    Write(Command("DE", std::string("\x00\x01\x00\x00\x00\x00\x01\x00", 8)));
    ReadFor(100);
    Write("DX\r");
    ReadFor(100);
    EXPECT_FALSE(tcu_.bug_damaged);
    SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 5000);
    EXPECT_EQ("\r\n$$:\r\nTCU-Bug V2.22C\r\nTCU-Bug>", ReadFor(7000));
}

// A unit whose bug application lives at 0x18000 and was described as version
// 2.10: the flash range, the prompt and "VER" show what the unit holds.
class SimTcuBugArea : public SimTcuTest {
  protected:
    static constexpr uint32_t kBase = 0x18000;
    static constexpr int kRecords = 16;  // of 16 bytes: the area's 0x100 bytes

    void Make() {
        SimTcuTest::Make("bug_area 00018000 00000100\nwindow_ms 100\nbug_version 2.10\n");
        unit_.adapter.SetRts(port_, 1);
        unit_.adapter.SetDtr(port_, 1);
    }

    // A bug application's image: its header with the version, then filler.
    static std::string Image(const std::string& version) {
        std::string image = std::string(kSimTcuBugHeader) + version + '\0';
        while (image.size() < kRecords * 16)
            image.push_back(char(image.size() * 37));
        return image;
    }

    static std::string Be32(uint32_t v) {
        return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    }

    // Resets the unit and enters its download mode.
    void ResetIntoDownloadMode() {
        SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 200);
        ASSERT_EQ("\r\n$$:", ReadFor(350));  // the window is open 100 ms
        Write(
            "\x04\x04\x04\x04"
            "DM\r");
        ASSERT_EQ(std::string("dm\0\r", 4), ReadFor(50));
    }

    // Sends one download command and checks that it is taken.
    void Send(const std::string& command) {
        Write(command);
        ASSERT_EQ(std::string({'d', char(command[1] - 'A' + 'a'), '\0', '\r'}), ReadFor(100))
            << SimHex(command.substr(0, 2));
    }

    // Erases the range at `base` and programs the first `records` records of
    // the image there.
    void Flash(uint32_t base, const std::string& image, int records) {
        Send(Command("DE", Be32(base) + Be32(uint32_t(image.size()))));
        for (int r = 0; r < records; r++)
            Send(Command("DP", char(16) + Be32(base + uint32_t(r) * 16) + image.substr(size_t(r) * 16, 16)));
    }

    // Flashes the whole image into the bug area, verified, and restarts the unit.
    void FlashWhole(const std::string& version) {
        ResetIntoDownloadMode();
        Flash(kBase, Image(version), kRecords);
        Send("DV\r");
        Send("DX\r");
    }

    // What the unit shows after a reset, past the boot code's window.
    std::string Restart() {
        SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 200);
        return ReadFor(600);
    }

    std::string Version() {
        Write("VER\r");
        return ReadFor(200);
    }
};

TEST_F(SimTcuBugArea, VerReportsTheVersionOfTheFlashedImage) {
    Make();
    EXPECT_EQ("\r\n$$:\r\nTCU-Bug V2.10\r\nTCU-Bug>", ReadFor(300));
    EXPECT_EQ("VER\r\nTCU-Bug Version = E65/2.10\r\n\r\nTCU-Bug>", Version());
    FlashWhole("2.22C");
    EXPECT_EQ("\r\n$$:\r\nTCU-Bug V2.22C\r\nTCU-Bug>", Restart());
    EXPECT_EQ("VER\r\nTCU-Bug Version = E65/2.22C\r\n\r\nTCU-Bug>", Version());
    EXPECT_EQ(Image("2.22C"), SimTcuRead(&tcu_, kBase, kRecords * 16));
    // An image without the header: the unit has no version to report.
    ResetIntoDownloadMode();
    Flash(kBase, std::string(kRecords * 16, 'x'), kRecords);
    Send("DV\r");
    EXPECT_EQ("\r\n$$:\r\nTCU-Bug V\r\nTCU-Bug>", Restart());
    EXPECT_EQ("VER\r\nTCU-Bug Version = E65/\r\n\r\nTCU-Bug>", Version());
}

// A flash of the bug area cut off at each step (the line gone, the flashing
// program killed) leaves a bug application that does not run: after a reset
// the boot code shows "$$:" and then nothing answers, until the image is
// flashed whole again. Flashing another range leaves it running.
struct CutFlash {
    const char* name;
    uint32_t base;  // the range flashed
    int records;    // records programmed of 16
    bool verify;    // "DV" sent
    bool runs;      // the bug application answers after a reset
};

class SimTcuCutFlash : public SimTcuBugArea, public ::testing::WithParamInterface<CutFlash> {};

TEST_P(SimTcuCutFlash, ACutFlashLeavesTheBugApplicationSilentUntilFlashedWhole) {
    const CutFlash& c = GetParam();
    Make();
    ASSERT_EQ("\r\n$$:\r\nTCU-Bug V2.10\r\nTCU-Bug>", ReadFor(300));
    ResetIntoDownloadMode();
    Flash(c.base, Image("2.22C"), c.records);
    if (c.verify) Send("DV\r");
    std::string version = c.base == kBase ? "2.22C" : "2.10";
    if (c.runs) {
        EXPECT_EQ("\r\n$$:\r\nTCU-Bug V" + version + "\r\nTCU-Bug>", Restart());
        EXPECT_EQ("VER\r\nTCU-Bug Version = E65/" + version + "\r\n\r\nTCU-Bug>", Version());
        return;
    }
    EXPECT_EQ("\r\n$$:", Restart());
    Write("\r\rVER\rTolvin\r");
    EXPECT_EQ("", ReadFor(1000));
    EXPECT_EQ("", Restart().substr(5));  // a reset alone does not mend it
    FlashWhole("2.22C");
    EXPECT_EQ("\r\n$$:\r\nTCU-Bug V2.22C\r\nTCU-Bug>", Restart());
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SimTcuCutFlash,
    ::testing::Values(CutFlash{"ErasedOnly", 0x18000, 0, false, false},
                      CutFlash{"HalfProgrammed", 0x18000, 8, false, false},
                      CutFlash{"HalfProgrammedAndVerified", 0x18000, 8, true, false},
                      CutFlash{"ProgrammedNotVerified", 0x18000, 16, false, false},
                      CutFlash{"Whole", 0x18000, 16, true, true},
                      CutFlash{"AnotherRange", 0x10000, 16, true, true}),
    [](const ::testing::TestParamInfo<CutFlash>& info) { return std::string(info.param.name); });

// The phone module's boot code takes an image block by block; each opening of
// the boot code starts a new image, so blocks of a download cut off before (an
// application's first block here) do not end up in the next image.
TEST_F(SimTcuTest, ThePhoneModulesBootCodeStartsANewImageEachTimeItOpens) {
    Make("window_ms 100\nnad dead\n");
    unit_.adapter.SetRts(port_, 1);
    unit_.adapter.SetDtr(port_, 1);
    ASSERT_EQ("\r\n$$:\r\nTCU-Bug V2.22C\r\nTCU-Bug>", ReadFor(300));
    auto open_boot_code = [&] {
        unit_.adapter.SetRts(port_, 0);
        ASSERT_EQ(0, unit_.adapter.SetBaud(port_, 38400));
        Write("e65nadf reflash\r");
        ReadFor(50);
        ASSERT_EQ(0, unit_.adapter.SetBaud(port_, kSimNadBaud));
        ASSERT_EQ("MOT_DEBUG !\n\r", ReadFor(400));
    };
    // Flag byte (0x01: the image's last block) and 256 bytes, the first block's
    // beginning with the image's name.
    auto block = [](char flag, const std::string& name) {
        std::string b = "BBBB" + std::string(1, flag) + name + '\0';
        return b + std::string(kSimNadBlock + 4 - b.size(), 'x');
    };
    open_boot_code();
    Write(block(0, "R3H"));
    EXPECT_EQ("CD", ReadFor(100));
    unit_.adapter.SetRts(port_, 1);  // the session ends: the through mode closes
    EXPECT_EQ(kTcuBug, tcu_.state);
    open_boot_code();
    Write(block(0, "efs_recover"));
    EXPECT_EQ("CD", ReadFor(100));
    Write(block(1, ""));
    EXPECT_EQ("CE", ReadFor(100));
    EXPECT_EQ("efs_recover", tcu_.nad_installed);
    EXPECT_TRUE(tcu_.nad_efs);
    EXPECT_FALSE(tcu_.nad_alive);
}

TEST_F(SimTcuTest, BytesTakeTheirTimeAtTheLineRate) {
    Make("erase_ms 20\n");
    EnterDownloadMode();
    // At 38400 baud, 8N1, a byte takes 260 us: 12 bytes in, 20 ms, 4 bytes out.
    std::string erase = Command("DE", std::string("\x00\x01\x00\x00\x00\x00\x01\x00", 8));
    int64_t start = unit_.clock.NowMicros();
    Write(erase);
    char byte;
    std::string reply;
    int64_t last = 0;
    while (reply.size() < 4) {
        if (unit_.adapter.Read(port_, &byte, 1) == 1) {
            reply.push_back(byte);
            last = unit_.clock.NowMicros() - start;
        }
    }
    EXPECT_EQ(16 * 260 + 20000, last);
}

TEST_F(SimTcuTest, ADescriptionNamesItsBadLine) {
    SimTcuDescription d;
    std::string error;
    for (const char* text : {"series E6", "memory rom 0 10", "memory flash 0 1 2", "memory flash FFFFFFFF 2",
                             "fault program_status 0 01", "fault program_status 1 100", "window_ms -1",
                             "colour blue", "fault nvm_refuse x", "fault bug_damaged 1",
                             "bug_area 18000", "bug_area 18000 0"}) {
        EXPECT_FALSE(SimTcuParseDescription(std::string("# unit\n") + text + "\n", ".", &d, &error)) << text;
        EXPECT_EQ(0u, error.find("description line 2: ")) << error;
    }
    ASSERT_TRUE(SimTcuParseDescription("memory flash 0 10\nload missing.s37\n", "/nonexistent", &d, &error));
    SimTcu unit;
    EXPECT_FALSE(SimTcuInit(&unit, d, &error));
    EXPECT_EQ("cannot read /nonexistent/missing.s37", error);

    d = SimTcuDescription{};
    ASSERT_TRUE(SimTcuParseDescription("memory ram 37F0000 1000\ntext 37F0216 1234567\n", ".", &d, &error));
    ASSERT_TRUE(SimTcuInit(&unit, d, &error)) << error;
    EXPECT_EQ("1234567", SimTcuRead(&unit, 0x37F0216, 7));
    ASSERT_TRUE(SimTcuParseDescription("text 37F1000 X\n", ".", &d, &error));
    EXPECT_FALSE(SimTcuInit(&unit, d, &error));

    // The bug area lies in the flash and holds the header of its version.
    for (const char* text : {"bug_area 37F0000 100\n", "bug_area FFF0 100\n", "bug_area 10000 8\n"}) {
        d = SimTcuDescription{};
        ASSERT_TRUE(SimTcuParseDescription(std::string("memory flash 10000 1000\nmemory ram 37F0000 1000\n") + text,
                                           ".", &d, &error));
        EXPECT_FALSE(SimTcuInit(&unit, d, &error)) << text;
    }
}

// An image whose read fails, at once or part way, makes no unit: never one
// with less of the image in its flash.
TEST_F(SimTcuTest, AnImageThatCannotBeReadWholeMakesNoUnit) {
    testutil::TempDir dir;
    std::string srec;
    for (int i = 0; i < 400; i++) {  // 400 records of 16 bytes at 0x100 on
        char line[64];
        const uint32_t address = 0x100 + uint32_t(i) * 16;
        uint32_t sum = 0x13 + (address >> 8) + (address & 0xFF);
        std::snprintf(line, sizeof line, "S113%04X", unsigned(address));
        srec += line;
        for (int b = 0; b < 16; b++) {
            std::snprintf(line, sizeof line, "%02X", unsigned(i + b) & 0xFF);
            srec += line;
            sum += uint32_t(i + b) & 0xFF;
        }
        std::snprintf(line, sizeof line, "%02X\n", unsigned(~sum & 0xFF));
        srec += line;
    }
    testutil::WriteFile(dir / "image.s19", srec);
    SimTcuDescription d;
    std::string error;
    ASSERT_TRUE(SimTcuParseDescription("memory flash 0 10000\nload image.s19\n", dir.path(), &d, &error));
    SimTcu whole;
    ASSERT_TRUE(SimTcuInit(&whole, d, &error)) << error;
    for (const char* at : {"read:1", "read:2"}) {
        faultsweep::Injector injector(dir / "counters");
        const int exit = faultsweep::RunForked(injector.Env(at, "EIO"), [&] {
            SimTcu unit;
            std::string why;
            return SimTcuInit(&unit, d, &why) ? 1 : 0;
        });
        EXPECT_EQ(1u, injector.Read().fired) << at;
        EXPECT_EQ(0, exit) << at;
    }
}

TEST_F(SimTcuTest, SrecordLinesAndTheCrc) {
    int type = 0;
    uint32_t address = 0;
    std::string data;
    ASSERT_TRUE(SimParseSrecLine("S20810000041424344DD", &type, &address, &data));
    EXPECT_EQ(2, type);
    EXPECT_EQ(0x100000u, address);
    EXPECT_EQ("ABCD", data);
    EXPECT_FALSE(SimParseSrecLine("S20810000041424344DE", &type, &address, &data));
    EXPECT_FALSE(SimParseSrecLine("S20910000041424344DD", &type, &address, &data));
    EXPECT_FALSE(SimParseSrecLine("X20810000041424344DD", &type, &address, &data));
    EXPECT_EQ(0xCBF43926u, SimCrc32("123456789"));
}

}  // namespace
