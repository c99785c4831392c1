// Application flashing in download mode against the simulated unit in virtual
// time, with images made by srec_cat and tools/flashdb.
#include "flashsrv/downloadmode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitshell.h"
#include "sim/tcusim_harness.h"

namespace {

using tcutest::TcuEnv;

// Makes the command comparable with a literal; the expected strings carry an explicit length
// because the commands contain zero bytes.
std::string Bytes(const std::vector<uint8_t>& v) {
    return std::string(v.begin(), v.end());
}

// A database of one entry "img" with the given fields, then the records.
std::string OneImage(uint32_t address, uint32_t length, uint32_t record_bytes, const std::string& records) {
    // Least significant byte first, the order in which ReadU32 takes the database's numbers apart;
    // the download commands use the opposite order.
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    // The table is the count (4 bytes) and one 32-byte entry, so the records start at 4 + 32 = 36.
    // The explicit length 16 keeps the name's zero padding, which a plain literal would lose.
    return u32(1) + std::string("img\0\0\0\0\0\0\0\0\0\0\0\0\0", 16) + u32(address) + u32(length) +
           u32(record_bytes) + u32(36) + records;
}

class DownloadMode : public TcuEnv {
  protected:
    // Pckg_03: 16 KB at 0x10000 in S3 records of 32 bytes; rombug: 1000 bytes at
    // 0x50000 in S2 records.
    void MakeDatabase() {
        tcutest::WritePattern(dir_ / "app.bin", 16384, 1);
        tcutest::WriteBugImage(dir_ / "bug.bin", 1000, "2.22C");
        // 16384 bytes at 32 per record make 512 program commands, hence 512 / 64 = 8 percent lines
        // in a full flash.
        ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "app.bin", "-binary", "-offset", "0x10000", "-o",
                                           "app.s37", "-motorola", "-address-length=4", "-obs=32"}));
        // 1000 bytes make 31 full records and one of 8 bytes. These 32 commands stay below the 64
        // that bring a percent line, so the progress of "rombug" holds none.
        ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "bug.bin", "-binary", "-offset", "0x50000", "-o",
                                           "bug.s28", "-motorola", "-address-length=3", "-obs=32"}));
        ASSERT_EQ(
            0, tcutest::Flashdb({"flash.db", "--srec", "Pckg_03", "app.s37", "--srec", "rombug", "bug.s28"}));
    }

    // srec_cat's binary of the S-record file from the address on.
    std::string SrecBinary(const std::string& srec, const std::string& address) {
        // The negative offset moves the data down to 0, so that the binary starts with the image's
        // first byte and can be compared directly with the unit's memory.
        EXPECT_EQ(0, testutil::RunProgram(
                         {"srec_cat", srec, "-offset", "-" + address, "-o", "back.bin", "-binary"}));
        return testutil::ReadFile(dir_ / "back.bin");
    }

    std::string Flash(uint32_t address, size_t size) { return SimTcuRead(&tcu_, address, uint32_t(size)); }
};

TEST_F(DownloadMode, CommandsAreLaidOutByteForByte) {
    std::vector<uint8_t> cmd;
    EXPECT_EQ(12, BuildEraseCmd(&cmd, 0x00010000, 0x00020000));
    // The bytes after "DE" add up to 1 + 2 = 3, and NOT 0x03 is the checksum 0xFC.
    EXPECT_EQ(std::string("DE\x00\x01\x00\x00\x00\x02\x00\x00\xFC\r", 12), Bytes(cmd));

    // S1 count 7: address 1234, data 01 02 03 04, checksum; then a record with a
    // wrong checksum, one without data and one longer than the bytes that remain.
    const std::string s1("\x01\x07\x12\x34\x01\x02\x03\x04\xA8", 9);
    // Count, address and data of s1 add up to 0x57, which gives the right checksum 0xA8; the type
    // byte in front is not part of the sum.
    const std::string bad("\x01\x07\x12\x34\x01\x02\x03\x04\xA9", 9);
    // Count 5 of an S3 record is used up by four address bytes and the checksum, which leaves no
    // data.
    const std::string empty("\x03\x05\x00\x01\x00\x00\xFA", 7);
    struct Case {
        std::string records;
        uint32_t record_bytes;
        int rc;
        // What is left after the calls. A record that was read whole is subtracted even when it is
        // then refused (9 - 9 = 0 for the wrong checksum); one that does not fit or has a wrong
        // type leaves the count as it was.
        uint32_t remaining;
        const char* logged;
    } cases[] = {
        {s1, 9, 13, 0, ""},
        {bad, 9, -1, 0, "CRC Error in line (0)"},
        {empty, 7, -1, 0, "Error - Line with address is empty ??? Line: (0)"},
        {s1 + s1, 12, 13, 3, "Line  (1)"},               // the first fits, the second does not
        {s1, 8, -1, 8, "remaining bytes in Line  (0)"},  // longer than the image's record bytes
        {std::string("\x07\x03\x00\x00\xFC", 5), 5, -1, 5,
         "Error - Invalid 1st byte of S19 file in Line  (0)"},  // the end of the image
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "one.db", OneImage(0x1234, 4, c.record_bytes, c.records));
        FILE* db = nullptr;
        ASSERT_EQ(0, OpenDB("one.db", &db));
        FlashDbEntry entry;
        ASSERT_EQ(0, GetDBParameters(db, "img", &entry));
        // Records are read from the current position of gDask.flash_db, which OpenDB set to this
        // same file, so it has to stand on the first record before the first command is built.
        ASSERT_EQ(0, SeekDbImage(db, entry));
        uint32_t remaining = entry.record_bytes;
        // The record number lives on between calls; without the restart the messages of later
        // cases would not name line (0).
        ResetFlashRecordNumber();
        std::string log = LogOf([&] {
            EXPECT_EQ(c.rc, CreateFlashCmd(&remaining, &cmd)) << SimHex(c.records);
            if (c.rc == 13) {
                // The two address bytes of the S1 record are widened to four. The checksum is new,
                // since it now covers n: 04 + 12 + 34 + 01 + 02 + 03 + 04 = 0x54, and NOT 0x54 is
                // 0xAB. The length is n + 9 = 13.
                EXPECT_EQ(std::string("DP\x04\x00\x00\x12\x34\x01\x02\x03\x04\xAB\r", 13), Bytes(cmd));
                if (c.remaining == 3) {
                    // Only 3 of the 12 record bytes are left for another 9-byte record. The call
                    // stays inside LogOf so that its message, with record number 1, is captured
                    // too.
                    EXPECT_EQ(-1, CreateFlashCmd(&remaining, &cmd));
                }
            }
        });
        EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
        EXPECT_EQ(c.remaining, remaining);
        EXPECT_EQ(0, CloseDB(db));
    }
    uint32_t none = 0;
    // The last CloseDB has cleared gDask.flash_db, so these two answers of 0 come without an open
    // database.
    EXPECT_EQ(0, CreateFlashCmd(&none, &cmd));
    EXPECT_EQ(0, CreateFlashCmd(nullptr, &cmd));
}

TEST_F(DownloadMode, DamagedImagesAreRefusedBeforeTheUnitIsTouched) {
    StartUnit("");
    const std::string s1("\x01\x07\x12\x34\x01\x02\x03\x04\xA8", 9);
    // The low address byte is 0x38 while the checksum is still that of 0x34; the sum 0x5B would
    // need 0xA4.
    const std::string bad("\x01\x07\x12\x38\x01\x02\x03\x04\xA8", 9);
    // An S7 record, the end of an S-record file. ReadDbRecord accepts only the types 1 to 3 and so
    // stops here.
    const std::string end("\x07\x03\x00\x00\xFC", 5);
    // The record bytes of each case lie within its file, so the size check in GetDBParameters lets
    // them pass and the later checks have to find the damage. In the fourth case a second s1 after
    // the S7 record fills the file up for that purpose. The last case overwrites the name, which
    // starts after the 4-byte count.
    struct Case {
        const char* what;
        std::string db;
        int rc;
    } cases[] = {
        {"no record bytes", OneImage(0x1234, 8, 0, s1), -15},
        {"no erase range", OneImage(0x1234, 0, 9, s1), -15},
        {"a wrong checksum in the last record", OneImage(0x1234, 8, 18, s1 + bad), -1},
        {"records that end before the record bytes", OneImage(0x1234, 8, 18, s1 + end + s1), -1},
        {"a record reaching past the record bytes", OneImage(0x1234, 8, 12, s1 + s1), -1},
        {"no such image", OneImage(0x1234, 8, 9, s1).replace(4, 3, "xyz"), -1},
    };
    gDask.flash_path = "one.db";
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "one.db", c.db);
        line_.log.clear();
        // A forced run skips the preparation of the unit but must not skip the check of the image.
        for (int forced : {0, 1}) {
            EXPECT_EQ(c.rc, TCUProgram("img", forced, 5)) << c.what;
            EXPECT_EQ(0, Logged("rx ")) << c.what;  // nothing reached the unit
            EXPECT_EQ(0, Logged("dtr ")) << c.what;
            EXPECT_EQ(nullptr, gDask.flash_db);
        }
    }
    EXPECT_EQ((std::vector<std::string>{}), Progress());
    EXPECT_EQ(kTcuBug, tcu_.state);
}

TEST_F(DownloadMode, AModeWithoutAResetIsRefusedBeforeTheUnitIsTouched) {
    StartUnit("");
    MakeDatabase();
    line_.log.clear();
    for (int forced : {0, 1}) {
        EXPECT_EQ(-23, TCUProgram("Pckg_03", forced, 6)) << forced;
        EXPECT_EQ(nullptr, gDask.flash_db);
    }
    EXPECT_EQ(std::vector<std::string>{}, line_.log);
    EXPECT_EQ((std::vector<std::string>{}), Progress());
    EXPECT_EQ(kTcuBug, tcu_.state);
}

// Calls FlashTCU directly, so that the code of the failing record is seen instead of the -20 that
// TCUProgram returns after its attempts.
TEST_F(DownloadMode, AStatusByteOtherThanZeroFailsTheRecord) {
    StartUnit("fault program_status 2 01\n");
    MakeDatabase();
    FILE* db = nullptr;
    ASSERT_EQ(0, OpenDB("flash.db", &db));
    FlashDbEntry entry;
    ASSERT_EQ(0, GetDBParameters(db, "Pckg_03", &entry));
    // Into download mode by hand: reset, "$$:", enter.
    SimTcuPress(&tcu_, &line_, unit_.clock.NowMicros(), 200);
    // The unit offers the download mode only for a short time after the reset, so the enter
    // command has to follow the prompt at once.
    ASSERT_EQ(0, DetectResponse("$$:", 5000, kMatchFirst));
    ASSERT_EQ(0, SendCommand(ShellCommandText(kCmdDownloadEnter), ShellReply(kCmdDownloadEnter), 1, 5000, 0,
                             kMatchUntilQuiet));
    std::string log = LogOf([&] { EXPECT_EQ(-9, FlashTCU(entry)); });
    EXPECT_NE(std::string::npos, log.find("Error - Uploading Record Aborted! (-9)")) << log;
    // Flashing stops at the refused second record; the other 510 are not sent.
    EXPECT_EQ(2, tcu_.program_count);

    // An entry without length or records is refused before anything is sent.
    line_.log.clear();
    // Copies of a good entry with a single field set to 0 each, so that this field alone explains
    // the -15.
    FlashDbEntry no_length = entry, no_records = entry;
    no_length.length = 0;
    no_records.record_bytes = 0;
    EXPECT_EQ(-15, FlashTCU(no_length));
    EXPECT_EQ(-15, FlashTCU(no_records));
    EXPECT_EQ(0u, line_.log.size());
    EXPECT_EQ(0, CloseDB(db));
}

TEST_F(DownloadMode, ModesFiveAndNineFlashTheImage) {
    for (int mode : {5, 9}) {
        StartUnit("");
        MakeDatabase();
        std::fclose(gDask.progress_file);
        // Reopening with "wb" empties the file, so the second mode's progress does not follow the
        // first one's.
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        operator_ = SimOperator(&tcu_, progress_);
        line_.device = &operator_;
        EXPECT_EQ(0, TCUProgram("Pckg_03", 0, mode)) << mode;
        EXPECT_EQ(SrecBinary("app.s37", "0x10000"), Flash(0x10000, 16384)) << mode;
        int reset = mode == 9 ? 18 : 10;
        std::vector<std::string> want;
        if (mode == 9) want.push_back("18");  // the operator resets the unit before the flash
        want.push_back("3");
        // After 64 of 512 records 12.5 percent are done, written as 12; the fractions are cut off,
        // so 37.5 becomes 37.
        for (int p : {12, 25, 37, 50, 62, 75, 87, 100})
            want.push_back("3:" + std::to_string(p));
        want.push_back(std::to_string(reset));
        want.push_back("1");
        EXPECT_EQ(want, Progress()) << mode;
        EXPECT_EQ(kTcuBug, tcu_.state);
        EXPECT_EQ(nullptr, gDask.flash_db);
        // The entries are hold times in milliseconds. Mode 9 needs the operator before the flash
        // and at the end (message 18, 5000 each); mode 5 switches the unit itself and asks only
        // for the final reset (message 10, 200).
        EXPECT_EQ(mode == 9 ? (std::vector<int>{5000, 5000}) : (std::vector<int>{200}), operator_.presses);
    }
}

TEST_F(DownloadMode, TheBugApplicationReportsItsOwnMessages) {
    StartUnit("");
    MakeDatabase();
    EXPECT_EQ(0, TCUProgram("rombug", 0, 7));
    EXPECT_EQ(SrecBinary("bug.s28", "0x50000"), Flash(0x50000, 1000));
    EXPECT_EQ((std::vector<std::string>{"24", "27", "10", "1"}), Progress());
}

TEST_F(DownloadMode, AFailedAttemptSucceedsAfterTheOperatorsReset) {
    StartUnit("fault program_status 3 01\n");
    MakeDatabase();
    EXPECT_EQ(0, TCUProgram("rombug", 0, 5));
    EXPECT_EQ(SrecBinary("bug.s28", "0x50000"), Flash(0x50000, 1000));
    // The first 10 asks for the reset after the failed attempt, 25 is the second attempt, and the
    // second 10 is the reset that ends every successful flash.
    EXPECT_EQ((std::vector<std::string>{"24", "10", "25", "27", "10", "1"}), Progress());
    EXPECT_EQ((std::vector<int>{200, 200}), operator_.presses);
}

TEST_F(DownloadMode, AForcedRunWaitsForTheOperatorsReset) {
    StartUnit("");
    MakeDatabase();
    line_.log.clear();
    int64_t start = NowMs();
    EXPECT_EQ(0, TCUProgram("rombug", 1, 5));
    EXPECT_EQ(0, Received("sd\r"));  // no preparation
    // The unit at its bug prompt sends nothing: the first wait ends after the
    // operation time limit and asks for the long reset.
    EXPECT_GE(NowMs() - start, 3600000);
    EXPECT_EQ(SrecBinary("bug.s28", "0x50000"), Flash(0x50000, 1000));
    // Message 24 is missing because the first attempt never got as far as the download mode; the
    // flash succeeds in the second, which reports 25.
    EXPECT_EQ((std::vector<std::string>{"18", "25", "27", "10", "1"}), Progress());
    EXPECT_EQ((std::vector<int>{5000, 200}), operator_.presses);
}

TEST_F(DownloadMode, AnImageTheUnitDoesNotVerifyIsFlashedAgain) {
    StartUnit("fault verify_status 1 01\n");
    MakeDatabase();
    EXPECT_EQ(0, TCUProgram("rombug", 0, 7));
    // A failed verify costs a whole attempt: the image is erased and programmed again before the
    // second verify.
    EXPECT_EQ(2, tcu_.verify_count);
    EXPECT_EQ((std::vector<std::string>{"24", "10", "25", "27", "10", "1"}), Progress());
}

TEST_F(DownloadMode, ThreeFailedAttemptsEndWithTwenty) {
    for (const char* image : {"Pckg_03", "rombug"}) {
        // The simulated unit counts program commands across resets. Each attempt ends at its first
        // command, so the commands 1, 2 and 3 are the first ones of the three attempts.
        StartUnit("fault program_status 1 01\nfault program_status 2 02\nfault program_status 3 01\n");
        MakeDatabase();
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        operator_ = SimOperator(&tcu_, progress_);
        line_.device = &operator_;
        EXPECT_EQ(-20, TCUProgram(image, 0, 9));
        bool bug = std::string(image) == "rombug";
        // Each attempt is preceded by a reset request; after the third failure no further one
        // follows, only the closing message 11 or 41.
        std::vector<std::string> want = {
            "18", bug ? "24" : "3", "18", bug ? "25" : "4", "18", bug ? "26" : "5", bug ? "41" : "11"};
        EXPECT_EQ(want, Progress()) << image;
        EXPECT_EQ(nullptr, gDask.flash_db);
    }
}

TEST_F(DownloadMode, AUnitWithoutTheDownloadPromptCostsThreeWaits) {
    StartUnit("fault no_download_prompt\n");
    MakeDatabase();
    int64_t start = NowMs();
    EXPECT_EQ(-20, TCUProgram("Pckg_03", 0, 5));
    EXPECT_GE(NowMs() - start, 3 * 3600000LL);
    // The minute above three waits of an hour leaves room for the other steps but rules out a
    // fourth wait.
    EXPECT_LT(NowMs() - start, 3 * 3600000LL + 60000);
    // Only the wait that received nothing at all asks for a reset.
    EXPECT_EQ((std::vector<std::string>{"18", "11"}), Progress());
    EXPECT_EQ(0, tcu_.program_count);
}

TEST_F(DownloadMode, BadArgumentsAndEveryFailureEndWithTheDatabaseClosed) {
    StartUnit("");
    MakeDatabase();
    line_.log.clear();
    EXPECT_EQ(-23, TCUProgram("Pckg_03", 2, 5));
    EXPECT_EQ(-23, TCUProgram(nullptr, 0, 5));
    EXPECT_EQ(0u, line_.log.size());
    EXPECT_EQ(nullptr, gDask.flash_db);

    EXPECT_EQ(-1, TCUProgram("Pckg_99", 0, 5));
    EXPECT_EQ(nullptr, gDask.flash_db);
    EXPECT_EQ(-23, TCUProgram("Pckg_03", 0, 8));  // the mode, before the unit is touched
    EXPECT_EQ(nullptr, gDask.flash_db);
    ASSERT_EQ(0, SendCommand("sd\r", kReplyDiagPrompt, 1, 5000, 0, kMatchFirst));
    SetIgnitionPin(0);
    // The result is ignored because the unit is switching off; the state checked next decides
    // whether it worked.
    SendCommand(ShellCommandText(kCmdKalOff), kReplyDiagPrompt, 1, 1000, 0, kMatchFirst);
    ASSERT_EQ(kTcuOff, tcu_.state);
    EXPECT_EQ(-9, TCUProgram("Pckg_03", 0, 5));  // a unit that does not answer
    EXPECT_EQ(nullptr, gDask.flash_db);
    // A path that leads out of the working directory is refused by OpenDatabase before any file is
    // opened, whether or not the run is forced.
    gDask.flash_path = "../flash.db";
    EXPECT_EQ(-14, TCUProgram("Pckg_03", 1, 5));
    EXPECT_EQ((std::vector<std::string>{}), Progress());
}

// The whole operation in real time over the system's RFC 2217 client against
// tcusim, with an operator who watches the progress file and presses the unit's
// reset button through tcusim's control port.
TEST(DownloadModeOverTcusim, ASmallImageIsFlashedAndCompared) {
    testutil::TempDir dir;
    // Declared after dir and therefore destroyed before it, so the directory outlives its use as
    // working directory.
    testutil::ScopedWorkingDir working_dir(dir.path());
    // 512 bytes make 16 records, too few for a percent line.
    tcutest::WritePattern(dir / "app.bin", 512, 3);
    ASSERT_EQ(0, testutil::RunProgram({"srec_cat", "app.bin", "-binary", "-offset", "0x20000", "-o",
                                       "app.s37", "-motorola", "-address-length=4", "-obs=32"}));
    ASSERT_EQ(0, tcutest::Flashdb({"flash.db", "--srec", "Pckg_04", "app.s37"}));
    tcusim_test::TcuSim unit("", {}, tcutest::kUnitMemory);
    ASSERT_GT(unit.port(), 0);

    gDask = DaskState{};
    gDask.flash_path = "flash.db";
    gDask.progress_file = std::fopen("progress.txt", "wb");
    ASSERT_EQ(0, PortInitialize(unit.PortName().c_str()));
    ASSERT_EQ(0, SetDaskPin(1));
    ASSERT_EQ(0, SetIgnitionPin(1));

    // Written by the test and read by the bench thread, hence atomic; answers needs no lock
    // because the test reads it only after join.
    std::atomic<bool> done{false};
    std::vector<std::string> answers;
    std::thread bench([&] {
        SimProgressReader reader{dir / "progress.txt"};
        while (!done) {
            // Only progress lines that call for a 200 ms press are answered. In mode 5 that is the
            // closing message 10, so exactly one "ok" is expected.
            for (const SimProgressLine& l : SimProgressNew(&reader))
                if (SimOperatorHoldMs(l) == 200) answers.push_back(unit.Control("reset short"));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    // The result is kept and checked only after join: an ASSERT that returned earlier would
    // destroy a running std::thread and end the whole test program.
    int rc = TCUProgram("Pckg_04", 0, 5);
    done = true;
    bench.join();
    EXPECT_EQ(0, rc) << unit.Log();
    EXPECT_EQ((std::vector<std::string>{"ok"}), answers);
    std::string flash;
    // The dump arguments are hexadecimal: 0x200 is the image's 512 bytes.
    ASSERT_TRUE(SimUnhex(unit.Control("dump 20000 200"), &flash));
    EXPECT_EQ(testutil::ReadFile(dir / "app.bin"), flash);
    EXPECT_EQ((std::vector<std::string>{"3", "10", "1"}), tcutest::ProgressOf(dir / "progress.txt"));
    EXPECT_EQ(std::to_string(int(kTcuBug)), unit.Control("state"));
    EXPECT_EQ(0, PortClose());
    std::fclose(gDask.progress_file);
    // Drops the pointer to the progress file just closed, so no later test can write to it.
    gDask = DaskState{};
}

}  // namespace
