// The phone module's download, check and recovery against the simulated unit
// and its phone module in virtual time.
#include "flashsrv/nadrecovery.h"

#include <gtest/gtest.h>

#include "flashsrv/tcu_test_env.h"
#include "flashsrv/unitshell.h"
#include "platform/clock.h"

namespace {

using tcutest::TcuEnv;

class NadRecovery : public TcuEnv {
  protected:
    // efs_recover of 2 blocks, R3H of `app_blocks`, rombug; the NAD matrix row
    // "ABC" with R3H matched.
    void MakeDatabase(int app_blocks = 3) {
        testutil::WriteFile(dir_ / "efs.bin", tcutest::NadImage("efs_recover", 2));
        testutil::WriteFile(dir_ / "r3h.bin", tcutest::NadImage("R3H", app_blocks));
        ASSERT_EQ(0, tcutest::Flashdb(
                         {"flash.db", "--phone", "efs_recover", "efs.bin", "--phone", "R3H", "r3h.bin"}));
        gDask.nad_matrix = {{"XYZ", "R3E"}, {"ABC", "R3H"}};
        gDask.nad_row = 1;
        gDask.version_class = 2;
    }

    // The module's boot code open and the database's entry ready for NADDownload.
    void OpenForDownload(const char* image) {
        ASSERT_EQ(0, NAD_Enter_Through_Mode());
        ASSERT_EQ(kTcuNadBoot, tcu_.state);
        ASSERT_EQ(0, OpenDB("flash.db", &gDask.flash_db));
        ASSERT_EQ(0, GetDBParameters(gDask.flash_db, image, &entry_));
        gDask.flash_message = 30;
    }

    FlashDbEntry entry_;
};

TEST_F(NadRecovery, EachReplyOfTheModuleEndsTheDownloadAsItSays) {
    struct Case {
        const char* faults;
        int rc;
        int transmissions;
    } cases[] = {
        {"", 0, 101},
        {"fault nad_reply 3 0 6\n", -9, 8},   // six times "send again"
        {"fault nad_reply 3 4 5\n", 0, 106},  // five resends, the sixth is taken
        {"fault nad_reply 1 XD\n", -6, 1},
        {"fault nad_reply 1 8\n", -4, 1},
        {"fault nad_reply 2 2\n", -1, 2},
        {"fault nad_reply 2 Q\n", -6, 2},
    };
    for (const Case& c : cases) {
        StartUnit(c.faults);
        MakeDatabase(101);
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        OpenForDownload("R3H");
        EXPECT_EQ(c.rc, NADDownload(entry_)) << c.faults;
        EXPECT_EQ(c.transmissions, tcu_.nad_transmissions) << c.faults;
        if (c.rc == 0) {
            EXPECT_EQ("R3H", tcu_.nad_installed);
            EXPECT_EQ((std::vector<std::string>{"30:0", "30:49", "30:99"}), Progress());
        }
        std::fclose(gDask.flash_db);
        gDask.flash_db = nullptr;
    }
}

TEST_F(NadRecovery, FlashdbCutsABinaryIntoTheModulesBlocks) {
    StartUnit("nad dead\n");
    tcutest::WritePattern(dir_ / "r3h.bin", 1000, 3);
    ASSERT_EQ(0, tcutest::Flashdb({"flash.db", "--phone-bin", "R3H", "r3h.bin"}));
    OpenForDownload("R3H");
    EXPECT_EQ(4u * 257, entry_.record_bytes);  // "R3H", NUL and 1000 bytes in 256-byte pieces
    EXPECT_EQ(0, NADDownload(entry_));
    EXPECT_EQ(4, tcu_.nad_transmissions);
    EXPECT_EQ("R3H", tcu_.nad_installed);
    EXPECT_TRUE(tcu_.nad_alive);
}

TEST_F(NadRecovery, AnEntryOfPartBlocksIsRefusedBeforeAnythingIsSent) {
    StartUnit("");
    MakeDatabase();
    OpenForDownload("R3H");
    line_.log.clear();
    for (uint32_t bytes : {0u, 256u, 257u * 2 + 1})
        EXPECT_EQ(-15, NADDownload(FlashDbEntry{{}, 0, 0, bytes, entry_.offset})) << bytes;
    EXPECT_EQ(0, Logged("rx "));
    EXPECT_EQ(0, tcu_.nad_transmissions);
}

// Sets the 32-bit field at `at` of entry `index` of a flash database (name 16
// bytes, address, length, record bytes at 24, offset at 28).
std::string WithField(std::string db, int index, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; i++)
        db[4 + size_t(index) * 32 + at + i] = char(value >> (8 * i));
    return db;
}

TEST_F(NadRecovery, ADamagedImageIsRefusedBeforeTheUnitIsTouched) {
    StartUnit("nad dead\n");
    MakeDatabase();
    const std::string db = testutil::ReadFile(dir_ / "flash.db");
    std::string renamed = db;
    renamed[4 + 32 + 2] = 'X';  // the application "R3H" becomes "R3X"
    struct Case {
        const char* what;
        std::string db;
        const char* path;
        const char* image;  // the damaged image
        int rc;
    } cases[] = {
        {"efs_recover without record bytes", WithField(db, 0, 24, 0), "flash.db", "efs_recover", -15},
        {"the application in part blocks", WithField(db, 1, 24, 3 * 257 - 1), "flash.db", "R3H", -15},
        {"efs_recover reaching past the file", WithField(db, 0, 28, uint32_t(db.size()) - 257), "flash.db",
         "efs_recover", -15},
        {"no application image", renamed, "flash.db", "R3H", -1},
        {"no database", db, "none.db", "efs_recover", -14},
    };
    for (const Case& c : cases) {
        testutil::WriteFile(dir_ / "flash.db", c.db);
        line_.log.clear();
        EXPECT_EQ(c.rc, NADRecover(c.path)) << c.what;
        EXPECT_EQ(c.rc, NAD_Program(c.path, c.image)) << c.what;
        EXPECT_EQ(std::vector<std::string>{}, line_.log) << c.what;  // not a byte, pin or rate
        EXPECT_EQ(nullptr, gDask.flash_db) << c.what;
    }
    EXPECT_EQ(std::vector<std::string>{}, Progress());
    EXPECT_EQ(0, tcu_.nad_transmissions);
    EXPECT_EQ(kTcuBug, tcu_.state);

    // The same unit is recovered from the sound database.
    testutil::WriteFile(dir_ / "flash.db", db);
    EXPECT_EQ(0, NADRecover("flash.db"));
    EXPECT_EQ("R3H", tcu_.nad_installed);
}

TEST_F(NadRecovery, TheReplyWaitIsMeasuredInMilliseconds) {
    StartUnit("");
    ASSERT_EQ(0, NAD_Enter_Through_Mode());
    char reply[2];
    int64_t start = NowMs();
    EXPECT_EQ(-4, ReadNADResponse(reply, 1500));
    EXPECT_GE(NowMs() - start, 1500);
    EXPECT_LT(NowMs() - start, 1600);
    EXPECT_EQ(-23, ReadNADResponse(nullptr, 1500));
}

TEST_F(NadRecovery, ADeadModuleIsRecoveredInThreeSteps) {
    StartUnit("nad dead\n");
    MakeDatabase();
    EXPECT_EQ(-9, CheckNAD());
    line_.log.clear();
    EXPECT_EQ(0, NADRecover("flash.db"));
    EXPECT_TRUE(tcu_.nad_alive);
    EXPECT_EQ("R3H", tcu_.nad_installed);
    EXPECT_EQ((std::vector<std::string>{"28", "28:0", "29", "30", "30:0", "31"}), Progress());
    // After the EFS image, after the application and in the final check.
    EXPECT_EQ(3, Received("e65nadf off\r"));
    EXPECT_EQ(kTcuDiag, tcu_.state);
    EXPECT_EQ(38400u, line_.baud);
    EXPECT_EQ(0, CheckNAD());
}

// The EFS application's line is followed by the through-mode banner, which
// the EFS check leaves unread. Entering the boot code afterwards must wait for
// the boot code's own banner, 300 ms after "nadf reflash": taken for it, the
// stale one sends the first block too early, and the real banner arriving
// during the download is read as a block's reply.
TEST_F(NadRecovery, EnteringTheBootCodeAfterTheEfsCheckWaitsForItsOwnBanner) {
    StartUnit("nad dead\n");
    MakeDatabase(40);
    tcu_.nad_efs = true;  // the EFS application is in: "usph tm1" prints its line
    ASSERT_EQ(0, CheckEFSResult());
    platform::SleepMillis(1000);  // as the recovery waits before it enters again
    const int64_t entering = NowMs();
    ASSERT_EQ(0, NAD_Enter_Through_Mode());
    EXPECT_GE(NowMs() - entering, 300) << "the boot code's banner comes 300 ms after the command's CR";
    ASSERT_EQ(0, OpenDB("flash.db", &gDask.flash_db));
    ASSERT_EQ(0, GetDBParameters(gDask.flash_db, "R3H", &entry_));
    gDask.flash_message = 30;
    EXPECT_EQ(0, NADDownload(entry_));
    EXPECT_EQ("R3H", tcu_.nad_installed);
}

// A download cut off mid-image (the module took the application's first block,
// then the session ended) leaves the module's boot code with part of an image;
// the recovery run again flashes the EFS application from its first block, and
// the module runs it before it takes its application.
TEST_F(NadRecovery, ARecoveryAfterADownloadCutOffMidImageStartsEachImageAnew) {
    StartUnit("nad dead\nfault nad_reply 2 2\n");  // the second block refused
    MakeDatabase();
    OpenForDownload("R3H");
    EXPECT_EQ(-1, NADDownload(entry_));
    std::fclose(gDask.flash_db);
    gDask.flash_db = nullptr;
    ASSERT_EQ(0, NAD_Exit_Through_Mode());
    EXPECT_EQ("", tcu_.nad_installed);

    EXPECT_EQ(0, NADRecover("flash.db"));
    EXPECT_EQ("R3H", tcu_.nad_installed);
    EXPECT_TRUE(tcu_.nad_alive);
    EXPECT_EQ(1, Logged("phone image efs_recover"));
    EXPECT_EQ(0, CheckNAD());
}

TEST_F(NadRecovery, ABootloaderBelowR1BGetsNoNadfOff) {
    StartUnit("nad dead\nnad_boot_version R1A_07\n");
    MakeDatabase();
    gDask.version_class = 0;  // the final check switches the phone on with "usph on"
    EXPECT_EQ(0, NADRecover("flash.db"));
    EXPECT_EQ(0, Received("e65nadf off\r"));
    EXPECT_EQ(1, Received("e65usph on\r"));
}

TEST_F(NadRecovery, FiveFailedDownloadsEndTheRecovery) {
    struct Case {
        const char* faults;
        std::vector<std::string> progress;
    } cases[] = {
        {"fault nad_reply 1 XD 5\n",
         {"28", "8", "1", "46", "8", "1", "47", "8", "1", "48", "8", "1", "49", "43", "42"}},
        {"fault nad_reply 3 XD 5\n",
         {"28", "28:0", "29", "30", "8", "1", "50", "8", "1", "51", "8", "1", "52", "8", "1", "53", "44",
          "42"}},
    };
    for (const Case& c : cases) {
        StartUnit(std::string("nad dead\n") + c.faults);
        MakeDatabase();
        std::fclose(gDask.progress_file);
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        EXPECT_EQ(-6, NADRecover("flash.db")) << c.faults;
        EXPECT_EQ(c.progress, Progress()) << c.faults;
        EXPECT_EQ(nullptr, gDask.flash_db);
        EXPECT_EQ(38400u, line_.baud);
    }
}

TEST_F(NadRecovery, TheCheckSwitchesThePhoneOnByTheVersionClass) {
    StartUnit("");
    struct Case {
        int version_class;
        const char* command;
    } cases[] = {{0, "e65usph on\r"}, {1, "e65usph onnow\r"}, {2, "e65nadf off\r"}};
    for (const Case& c : cases) {
        gDask.version_class = c.version_class;
        line_.log.clear();
        EXPECT_EQ(0, CheckNAD()) << c.version_class;
        EXPECT_EQ(1, Received(c.command)) << c.version_class;
        EXPECT_EQ(1, Received("AT*EDSN?\r")) << c.version_class;
    }
    gDask.version_class = 3;
    line_.log.clear();
    EXPECT_EQ(-23, CheckNADAlive());
    EXPECT_EQ(0, Logged("rx "));
}

TEST_F(NadRecovery, LeavingTheThroughModeEndsAfterItsRounds) {
    StartUnit("fault bug_damaged\n");  // answers at neither prompt
    gDask.operation_time_limit = 60000;
    line_.log.clear();
    EXPECT_EQ(-9, NAD_Exit_Through_Mode());
    EXPECT_EQ(15, Logged("rts on"));  // 60000 / 4000 rounds, the pin set in each
    EXPECT_EQ(38400u, line_.baud);
}

TEST_F(NadRecovery, WithoutAMatchedRowNothingIsFlashed) {
    StartUnit("");
    MakeDatabase();
    gDask.nad_row = -1;
    EXPECT_EQ(-23, NADRecover("flash.db"));
    EXPECT_EQ(-23, NADRecover(nullptr));
    EXPECT_EQ(0, tcu_.nad_transmissions);
    EXPECT_EQ(-23, NAD_Program("flash.db", nullptr));
}

}  // namespace
