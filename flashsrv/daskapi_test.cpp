// The device API in-process over the simulated line in virtual time, and over
// the system's RFC 2217 client against tcusim and against a device server that
// streams without pause.
#include "flashsrv/daskapi.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/prglog.h"
#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/ipserial.h"
#include "flashsrv/portutil.h"
#include "flashsrv/tcu_test_env.h"
#include "sim/floodpeer_harness.h"
#include "sim/simadapter.h"
#include "sim/tcusim_harness.h"

namespace {

class DaskApi : public ::testing::Test {
  protected:
    DaskApi() { gDask = DaskState{}; }
    ~DaskApi() override {
        if (gDask.progress_file) std::fclose(gDask.progress_file);
        gDask = DaskState{};
    }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir working_dir_{dir_.path()};
    SimUnitScope unit_;
    SimLine& line_ = unit_.line;
    SimAdapter& adapter_ = unit_.adapter;
};

TEST_F(DaskApi, PortNamesAndTheDefaultProgressFile) {
    testutil::WriteFile(dir_ / "dask-lib.log", "4,10:31:05,1,I,0,KORRT TCU Flash NAD Recovery Utility\r\n");
    struct Case {
        const char* given;
        int rc;
        const char* host;
    } cases[] = {
        {"COM_C0A80001:4001", 0, "192.168.0.1"},
        {"modem1", -22, "COM1"},
        {"ABC5", -22, "ABC5"},  // a digit in the fourth place keeps the name
        {nullptr, -22, "COM1"},
        {"", -22, "COM1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, initDASK(c.given, 49, nullptr)) << (c.given ? c.given : "none");
        EXPECT_EQ(c.host, gDask.adapter_host) << (c.given ? c.given : "none");
    }
    EXPECT_TRUE(gDask.progress_file);
    EXPECT_EQ("", testutil::ReadFile(dir_ / "dask-lib.log"));
}

TEST_F(DaskApi, EndClosesPortAndProgressFileAndKeepsTheLineCounter) {
    ASSERT_EQ(0, initDASK("COM_C0A80001:4001", 1, "progress.txt"));
    EXPECT_TRUE(line_.rts && line_.dtr);
    EXPECT_NE(0, adapter_.open_port());
    gDask.progress_line = 12;
    EXPECT_EQ(0, endDASK());
    EXPECT_EQ(0, adapter_.open_port());
    EXPECT_EQ(nullptr, gDask.progress_file);
    ASSERT_EQ(0, initDASK("COM_C0A80001:4001", 1, "progress.txt"));
    EXPECT_EQ(12, gDask.progress_line);
}

TEST_F(DaskApi, TheServersOwnFilesAreNeverTheProgressFile) {
    ASSERT_EQ(0, initDASK("COM_C0A80001:4001", 1, "progress.txt"));
    int port = adapter_.open_port();
    FILE* progress = gDask.progress_file;
    gDask.flash_path = "images.db";  // the flash database of the last recovery
    const std::string previous = "12,10:31:05,3,I,1,progress:number:40\r\n13,10:31:07,6,I,0,TCU Flashing Successful\r\n";
    struct Case {
        const char* name;
        const char* content;  // nullptr: the file does not exist
        int rc;
    } cases[] = {
        {"bkd.ini", "[HTTP]\r\nServicePort=8081\r\n", -29},
        {"TCU_SW_Packages.txt", "1234567,05,1234568,06,YES,Pckg_01\r\n", -29},
        {"tcu_nad_se_code.txt", nullptr, -29},  // reserved even before it exists
        {"IMAGES.DB", nullptr, -29},
        {"flash.db", "\x02\x00\x00\x00Pckg_01\0\0\0\0\0\0\0\0\0", -29},
        {"flashsrv", "\x7f" "ELF\x02\x01\x01", -29},
        {"notes.txt", "call the workshop at 10\n", -29},
        {"sub", nullptr, -29},  // a directory
        {"old-progress.txt", previous.c_str(), 0},
        {"empty.txt", "", 0},
    };
    ASSERT_EQ(0, mkdir((dir_ / "sub").c_str(), 0755));
    for (const Case& c : cases)
        if (c.content) testutil::WriteFile(dir_ / c.name, c.content);
    for (const Case& c : cases) {
        EXPECT_EQ(c.rc, initDASK("COM_C0A80001:4001", 1, c.name)) << c.name;
        if (c.rc != 0) {
            // Refused before anything changed: the session stays as it was.
            EXPECT_EQ(port, adapter_.open_port()) << c.name;
            EXPECT_EQ(progress, gDask.progress_file) << c.name;
            if (c.content) {
                EXPECT_EQ(c.content, testutil::ReadFile(dir_ / c.name)) << c.name;
            } else if (std::string(c.name) != "sub") {
                EXPECT_NE(0, access((dir_ / c.name).c_str(), F_OK)) << c.name;
            }
        } else {
            EXPECT_EQ("", testutil::ReadFile(dir_ / c.name)) << c.name;
            port = adapter_.open_port();
            progress = gDask.progress_file;
        }
    }
}

// A progress file name whose lookup or first read fails may name any file: it
// is refused as a file that is no progress file is, and the file keeps its text.
TEST_F(DaskApi, AProgressFileThatCannotBeLookedUpOrReadIsRefused) {
    ASSERT_EQ(0, initDASK("COM_C0A80001:4001", 1, "progress.txt"));
    const char kNotes[] = "call the workshop at 10\n";
    for (const char* at : {"stat:1+", "read:1+"}) {
        testutil::WriteFile(dir_ / "notes.txt", kNotes);
        faultsweep::Injector injector(dir_ / "counters");
        int rc = 0;
        faultsweep::RunArmed(injector.Env(at, "EIO"), [&] { rc = initDASK("COM_C0A80001:4001", 1, "notes.txt"); });
        EXPECT_GE(injector.Read().fired, 1u) << at;
        EXPECT_EQ(-29, rc) << at;
        EXPECT_EQ(kNotes, testutil::ReadFile(dir_ / "notes.txt")) << at;
    }
}

TEST_F(DaskApi, SilentPinsAndOverlongNames) {
    line_.answer_pins = false;
    EXPECT_EQ(-22, initDASK("COM_C0A80001:4001", 1, nullptr));  // RTS and DTR are cleared while configuring
    EXPECT_TRUE(gDask.progress_file);
    EXPECT_EQ(-23, InitializeCommunication(nullptr, "x.log"));
    EXPECT_EQ(-23, initDASK(std::string(32, 'C').c_str(), 1, nullptr));
    EXPECT_EQ(-23, initDASK("COM1", 1, std::string(256, 'p').c_str()));
}

TEST_F(DaskApi, UnsupportedUnbuiltAndPortlessCalls) {
    EXPECT_EQ(-1, flashTCU("any.img"));
    EXPECT_EQ(-1, recoverNAD(6, "flash.db"));
    EXPECT_EQ(kDaskRecoverTimeLimit, gDask.operation_time_limit);
    char buffer[32] = "unchanged";
    EXPECT_EQ(-27, ReadTcuVin(buffer, sizeof buffer, 5));  // no port: the Dask pin stays as it was
    EXPECT_STREQ("unchanged", buffer);
    EXPECT_EQ(kDaskIdentityTimeLimit, gDask.operation_time_limit);
    std::string status;
    EXPECT_EQ(0, queryNADStatus(&status));
    EXPECT_EQ("dead", status);
    EXPECT_EQ(-1, queryNADStatus(nullptr));
}

TEST_F(DaskApi, CachedIdentityIsAnsweredWithoutTheUnit) {
    gDask.identity_cached = true;
    gDask.vin = "PZ12345";
    gDask.serial_number = "SN0123456789ABCDE";
    char vin[4];
    EXPECT_EQ(0, ReadTcuVin(vin, sizeof vin, 5));
    EXPECT_STREQ("PZ1", vin);  // bounded by the buffer
    char serial[1024];
    EXPECT_EQ(0, ReadTcuSerialNumber(serial, sizeof serial, 9));
    EXPECT_STREQ("SN0123456789ABCDE", serial);
    EXPECT_TRUE(line_.log.empty());
}

// The identity against the simulated unit: read once per session, forgotten
// when the session starts or ends and when a VIN is written.
class DaskIdentity : public tcutest::TcuEnv {
  protected:
    void StartIdentityUnit() {
        StartUnit("text 37F017B PZ12345\ntext 37F0086 QX98765\ntext 37F001A WBA0123456789ABCD\n");
    }
    std::string Vin(int mode) {
        char buffer[32] = "";
        EXPECT_EQ(0, ReadTcuVin(buffer, sizeof buffer, mode));
        return buffer;
    }
};

TEST_F(DaskIdentity, ReadOnceThenFromTheCache) {
    StartIdentityUnit();
    EXPECT_EQ("PZ12345", Vin(7));
    line_.log.clear();
    char serial[32] = "";
    EXPECT_EQ(0, ReadTcuSerialNumber(serial, sizeof serial, 9));
    EXPECT_STREQ("WBA0123456789ABCD", serial);
    EXPECT_EQ("PZ12345", Vin(9));  // the cache answers whatever the mode
    EXPECT_TRUE(line_.log.empty());
}

TEST_F(DaskIdentity, AWrittenVinIsReadFromTheUnit) {
    StartIdentityUnit();
    EXPECT_EQ("PZ12345", Vin(5));
    EXPECT_EQ(0, WriteTcuVinNumber("AB99887", 5));
    EXPECT_FALSE(gDask.identity_cached);
    EXPECT_EQ("AB99887", Vin(5));
    EXPECT_EQ("AB99887", SimTcuRead(&tcu_, 0x037F017B, 7));

    // A write that fails forgets the cache as well.
    EXPECT_EQ(-23, WriteTcuVinNumber("AB9988", 5));
    EXPECT_FALSE(gDask.identity_cached);
    EXPECT_EQ(kDaskIdentityTimeLimit, gDask.operation_time_limit);
}

TEST_F(DaskIdentity, AnotherSessionAsksTheUnitAgain) {
    StartIdentityUnit();
    EXPECT_EQ("PZ12345", Vin(7));
    EXPECT_EQ(0, endDASK());
    EXPECT_FALSE(gDask.identity_cached);
    EXPECT_TRUE(gDask.vin.empty());
    EXPECT_EQ(0, initDASK("COM_7F000001:4001", 1, "progress.txt"));
    Wait(3000);
    EXPECT_EQ("QX98765", Vin(9));  // mode 9 reads its own cell

    // initDASK forgets it too, even when it fails.
    EXPECT_TRUE(gDask.identity_cached);
    EXPECT_EQ(-23, initDASK(std::string(32, 'C').c_str(), 1, nullptr));
    EXPECT_FALSE(gDask.identity_cached);
}

// The device API over the system's RFC 2217 client: a fresh device state in a
// temporary working directory, the server log written to a file there.
class DaskOverRfc2217 : public ::testing::Test {
  protected:
    DaskOverRfc2217() {
        // A fresh device state, and no connection that an earlier test left.
        platform::Rfc2217SerialAdapter()->End();
        gDask = DaskState{};
        EXPECT_EQ(0, OpenLogfile(dir_ / "server.log", false));
        threshold_ = GetLogThreshold();
        SetLogThreshold(LOG_WARN);
    }
    ~DaskOverRfc2217() override {
        endDASK();
        SetLogThreshold(threshold_);
        CloseLogfile();
        gDask = DaskState{};
    }
    std::string Log() const { return testutil::ReadFile(dir_ / "server.log"); }
    // The descriptors the process holds.
    static int OpenDescriptors() {
        DIR* dir = opendir("/proc/self/fd");
        if (!dir) return -1;
        int n = 0;
        while (readdir(dir))
            n++;
        closedir(dir);
        return n;
    }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir working_dir_{dir_.path()};
    int threshold_ = 0;
};

TEST_F(DaskOverRfc2217, InitAgainstAStreamingPeerFailsWithinTheAnswerBound) {
    floodpeer_test::FloodPeer peer;
    ASSERT_GT(peer.port(), 0);
    floodpeer_test::TickingClock clock(5000);
    platform::ScopedClock scoped(&clock);
    int64_t start = clock.NowMicros();
    EXPECT_EQ(-22, initDASK(peer.PortName().c_str(), 1, "progress.txt"));
    int64_t took_ms = (clock.NowMicros() - start) / 1000;
    EXPECT_GE(took_ms, platform::kSerialAnswerMillis);  // the first setting went unanswered
    EXPECT_LT(took_ms, platform::kSerialAnswerMillis + 500);
    EXPECT_EQ(0, gDask.port);  // the peer answered the close's check with its data
    std::string log = Log();
    EXPECT_NE(std::string::npos, log.find("Unable to set flow control:")) << log;
    EXPECT_NE(std::string::npos, log.find("line data dropped while the serial receive buffer was full")) << log;
}

TEST_F(DaskOverRfc2217, APortNameThatDoesNotParseAsksNoEarlierHost) {
    tcusim_test::TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    ASSERT_EQ(0, initDASK(unit.PortName().c_str(), 1, "progress.txt"));
    EXPECT_EQ(0, endDASK());
    // The failed open's close and the end ask no host: no connection is made.
    EXPECT_EQ(-22, initDASK("COM_zz", 1, "progress.txt"));
    EXPECT_EQ("", gDask.adapter_host);
    EXPECT_EQ(0, endDASK());
    // The unit has answered the settings of this last connection, so it has
    // taken every connection made before it.
    ASSERT_EQ(0, initDASK(unit.PortName().c_str(), 1, "progress.txt"));
    std::vector<std::string> events = unit.Events();
    EXPECT_EQ(2, std::count_if(events.begin(), events.end(),
                               [](const std::string& e) { return e.rfind("connect ", 0) == 0; }))
        << unit.Log();
    EXPECT_EQ(std::string::npos, Log().find("not reachable")) << Log();
}

TEST_F(DaskOverRfc2217, FailedInitsLeaveNoConnectionBehind) {
    using floodpeer_test::FailingPeer;
    tcusim_test::TcuSim unit;
    ASSERT_GT(unit.port(), 0);
    const int idle = OpenDescriptors();
    for (FailingPeer::Behaviour behaviour : {FailingPeer::kHangUpMidAnswer, FailingPeer::kSilent}) {
        SCOPED_TRACE(behaviour == FailingPeer::kSilent ? "never answers" : "hangs up mid answer");
        FailingPeer peer(behaviour);
        ASSERT_GT(peer.port(), 0);
        {
            // Unanswered settings wait their bound in virtual time.
            floodpeer_test::TickingClock clock(250000);
            platform::ScopedClock scoped(&clock);
            for (int i = 0; i < 50; i++)
                ASSERT_EQ(-22, initDASK(peer.PortName().c_str(), 1, "progress.txt")) << i;
        }
        EXPECT_EQ(50, peer.accepted());
        EXPECT_TRUE(peer.WaitUntilAllClosed()) << peer.open() << " connections still open";
    }
    // The last failed init left its progress file open; a good unit then opens.
    EXPECT_EQ(idle + 1, OpenDescriptors());
    EXPECT_EQ(0, initDASK(unit.PortName().c_str(), 1, "progress.txt"));
    EXPECT_EQ(0, endDASK());
    EXPECT_EQ(idle, OpenDescriptors());
}

TEST_F(DaskOverRfc2217, OpeningAgainClosesThePortKeptForAGoneUnit) {
    tcusim_test::TcuSim second;
    ASSERT_GT(second.port(), 0);
    const int idle = OpenDescriptors();
    {
        tcusim_test::TcuSim first;
        ASSERT_EQ(0, initDASK(first.PortName().c_str(), 1, "progress.txt"));
    }
    // The unit is gone: the end keeps its port, as with any adapter that does
    // not answer.
    EXPECT_EQ(0, endDASK());
    EXPECT_NE(0, gDask.port);
    EXPECT_NE(std::string::npos, Log().find("MOXA device is not reachable!")) << Log();
    EXPECT_EQ(idle + 1, OpenDescriptors());
    // The next session replaces it: its progress file and its one connection.
    ASSERT_EQ(0, initDASK(second.PortName().c_str(), 1, "progress.txt"));
    EXPECT_EQ(idle + 2, OpenDescriptors());
    // The serial layer's open alone does the same, even when it fails.
    second.Stop();
    EXPECT_EQ(0, PortClose());
    EXPECT_NE(0, gDask.port);
    EXPECT_EQ(-1, _CreateFile(second.PortName().c_str()));
    EXPECT_EQ(0, gDask.port);
    EXPECT_EQ(idle + 1, OpenDescriptors());
}

}  // namespace
