// The shell dialogue against the simulated line in virtual time, and the
// progress file.
#include "flashsrv/unitshell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/portutil.h"
#include "sim/simadapter.h"
#include "sim/tcusim_harness.h"

namespace {

// Fixture that gives each test a fresh device state and a port opened on the simulated line. Bytes
// are queued with a due time in virtual milliseconds, the dialogue under test advances the clock
// by waiting, and Mark and ElapsedMs measure how long it waited.
class UnitShell : public ::testing::Test {
  protected:
    UnitShell() {
        gDask = DaskState{};
        EXPECT_EQ(0, PortInitialize("COM_7F000001:4001"));
    }
    // Closes the progress file that the derived Progress fixture opens. Progress's own members,
    // its temporary directory included, are already destroyed when this body runs, so it may use
    // only gDask and the members of this class.
    ~UnitShell() override {
        if (gDask.progress_file) std::fclose(gDask.progress_file);
        gDask = DaskState{};
    }

    // Virtual milliseconds since the mark.
    int64_t ElapsedMs() { return (unit_.clock.NowMicros() - mark_) / 1000; }
    void Mark() { mark_ = unit_.clock.NowMicros(); }

    // How often the line received exactly these bytes.
    int Received(const std::string& bytes) const {
        // The log entry must end with "rx " and then the bytes, so a longer command with the same
        // ending is not counted. The size test comes first because the subtraction would wrap for
        // a shorter entry.
        std::string rx = "rx " + SimHex(bytes);
        return int(std::count_if(line_.log.begin(), line_.log.end(), [&](const std::string& entry) {
            return entry.size() >= rx.size() && entry.compare(entry.size() - rx.size(), rx.size(), rx) == 0;
        }));
    }

    // The unit sends one byte every millisecond for the given time.
    void SendWithoutPause(int ms) {
        // All bytes are queued at once, byte i due i ms from now. Virtual time moves only when the
        // code under test waits.
        for (int i = 0; i < ms; i++)
            SimLineSend(&line_, "x", i);
    }

    // Must stay declared before line_, which binds to a part of it during construction.
    SimUnitScope unit_;
    SimLine& line_ = unit_.line;
    int64_t mark_ = 0;
};

// In "TTCU-Diag>" the first T matches, the second arrives where C is expected and is dropped, and
// the remaining "CU-Diag>" has no T to start on. The result is -4 and not -13, because bytes did
// arrive.
TEST_F(UnitShell, RepliesAreMatchedByteByByte) {
    using namespace std::string_literals;
    // Strings with an embedded 0x00 need the s suffix: a std::string made from a plain literal
    // would end at that byte and lose the CR after it.
    struct Case {
        std::string sent;
        std::string_view pattern;
        int mode;
        int rc;
    } cases[] = {
        {"xTCU-Diag>", kReplyDiagPrompt, kMatchFirst, 0},
        {"TTCU-Diag>", kReplyDiagPrompt, kMatchFirst, -4},     // the second T is dropped
        {"TCU-TCU-Diag>", kReplyDiagPrompt, kMatchFirst, -4},  // the breaking T is dropped too
        {"dm\0\r"s, ShellReply(kCmdDownloadEnter), kMatchUntilQuiet, 0},
        {"dm\x05\r"s, ShellReply(kCmdDownloadEnter), kMatchUntilQuiet, -1},
        {"dm\x05\rjunk dm\0\r"s, ShellReply(kCmdDownloadEnter), kMatchUntilQuiet,
         0},  // the last match counts
        {"dm\0\rdm\x08\r"s, ShellReply(kCmdDownloadEnter), kMatchUntilQuiet, -1},
        {"dm\x05\r"s, ShellReply(kCmdDownloadEnter), kMatchFirst, 0},
        {"OK\r\n", "OK\xFFwhatever follows in storage", kMatchFirst, 0},
    };
    for (const Case& c : cases) {
        SimLineSend(&line_, c.sent, 200);
        EXPECT_EQ(c.rc, DetectResponse(c.pattern, 1000, c.mode)) << SimHex(c.sent);
        // The cases share one line. A first-match wait leaves later bytes unread, such as the CR
        // LF after "OK", and they would otherwise run into the next case.
        EXPECT_EQ(0, EmptyBuffer());
    }
}

TEST_F(UnitShell, WaitsLastTheirMillisecondsOnTheMonotonicClock) {
    Mark();
    EXPECT_EQ(-13, DetectResponse(kReplyDiagPrompt, 5000, kMatchFirst));
    EXPECT_GE(ElapsedMs(), 5000);
    // The wait may overrun by less than one 10 ms read time-out, since a read begun just before
    // the end still finishes.
    EXPECT_LT(ElapsedMs(), 5010);

    // Below a second the wait still reads, and a wait of 1000 ms lasts 1000 ms
    // whatever the wall clock does.
    SimLineSend(&line_, "PMT", 300);
    Mark();
    EXPECT_EQ(0, DetectResponse("PMT", 500, kMatchFirst));
    // The whole pattern is due at 300 ms and the first match ends the wait, so none of the
    // remaining 200 ms is spent.
    EXPECT_EQ(300, ElapsedMs());
    unit_.clock.SetWallTime(1700000000 - 3600);
    Mark();
    EXPECT_EQ(-13, DetectResponse("PMT", 1000, kMatchFirst));
    EXPECT_GE(ElapsedMs(), 1000);
    EXPECT_LT(ElapsedMs(), 1010);
}

TEST_F(UnitShell, EveryAttemptWritesTheCommandAgain) {
    Mark();
    EXPECT_EQ(-9, SendCommand("sd\r", kReplyDiagPrompt, 3, 5000, 200, kMatchFirst));
    EXPECT_EQ(3, Received("sd\r"));
    // Each attempt costs the 200 ms pause and the full 5000 ms wait, so three last 15600 ms. The
    // 30 ms of slack below allow one read time-out for each attempt.
    EXPECT_GE(ElapsedMs(), 3 * 5200);
    EXPECT_LT(ElapsedMs(), 3 * 5200 + 30);

    // A unit that answers the second command only.
    line_.log.clear();
    // The three commands heard above must be forgotten, or the rule for two commands in a row
    // would not depend on the new writes alone.
    line_.heard.clear();
    line_.rules = {{"sd\rsd\r", "\r\nTCU-Diag>", 50}};
    EXPECT_EQ(0, SendCommand(ShellCommandText(kCmdSwitchToDiag), ShellReply(kCmdSwitchToDiag), 3, 1000, 0,
                             kMatchFirst));
    // Three attempts were allowed but two writes are logged: the first times out, and the reply to
    // the second ends the loop.
    EXPECT_EQ(2, Received("sd\r"));

    // Without a reply the command is only written.
    EXPECT_EQ(0, SendCommand("e65nadf off\r", "", 1, 1000, 0, kMatchFirst));
    EXPECT_EQ(1, Received("e65nadf off\r"));
    EXPECT_EQ(-23, SendCommand("", kReplyDiagPrompt, 3, 1000, 0, kMatchFirst));
    EXPECT_EQ(-23, SendCommand("sd\r", kReplyDiagPrompt, 0, 1000, 0, kMatchFirst));
    // An empty pattern is an error here, while SendCommand takes an empty reply as a request to
    // write only.
    EXPECT_EQ(-23, DetectResponse("", 1000, kMatchFirst));
}

TEST_F(UnitShell, AUnitThatNeverGoesQuietEndsAtTheCap) {
    // The stream has to outlast the cap of the 1000 ms time-out plus 60 s, that is 61000 ms, or
    // the line would go quiet first.
    SendWithoutPause(70000);
    Mark();
    EXPECT_EQ(-4, DetectResponse(kReplyDiagPrompt, 1000, kMatchFirst));
    EXPECT_GE(ElapsedMs(), 61000);
    EXPECT_LT(ElapsedMs(), 61010);

    // About 9 s of the first stream are still queued and would mix with the second one.
    line_.output.clear();
    SendWithoutPause(70000);
    Mark();
    EXPECT_EQ(-4, EmptyBuffer());
    EXPECT_GT(ElapsedMs(), 60000);
    EXPECT_LT(ElapsedMs(), 60010);
}

TEST_F(UnitShell, ADroppedConnectionDoesNotSpin) {
    SimLineSend(&line_, "left over", 0);
    EXPECT_EQ(0, EmptyBuffer());
    EXPECT_EQ(-1, SimLineNextDue(&line_));

    // Closing through the adapter leaves the handle in gDask.port, so the dialogue goes on using a
    // port that now fails.
    ASSERT_EQ(0, unit_.adapter.Close(int(gDask.port)));
    EXPECT_EQ(-2, EmptyBuffer());
    // Reads fail at once; the wait pauses between them and ends on time.
    Mark();
    // Although each read fails, the code is -13 because no byte arrived in this wait; a failure
    // after data gives -2, as the next test shows.
    EXPECT_EQ(-13, DetectResponse(kReplyDiagPrompt, 1000, kMatchFirst));
    EXPECT_GE(ElapsedMs(), 1000);
    EXPECT_LT(ElapsedMs(), 1020);
    EXPECT_EQ(-3, SendCommand("sd\r", kReplyDiagPrompt, 3, 1000, 0, kMatchFirst));
}

// An adapter whose reads fail once it has delivered `bytes_left` bytes.
class DroppingAdapter : public SimAdapter {
  public:
    using SimAdapter::SimAdapter;
    // Set bytes_left to exactly the number of bytes queued: it has to land on 0 for reads to fail,
    // since a negative value means no limit.
    int Read(int port, char* buffer, int max) override {
        if (bytes_left == 0) return -1;
        int n = SimAdapter::Read(port, buffer, max);
        if (n > 0 && bytes_left > 0) bytes_left -= n;
        return n;
    }
    int bytes_left = -1;  // -1: no limit
};

TEST_F(UnitShell, AConnectionLostAfterDataEndsTheWaitAsAReadFailure) {
    DroppingAdapter adapter(&line_);
    platform::SerialAdapter* previous = platform::SetSerialAdapter(&adapter);
    // The port is opened again because the handle from the fixture belongs to the previous
    // adapter.
    ASSERT_EQ(0, PortInitialize("COM_7F000001:4001"));
    struct Case {
        std::string sent;
        int mode;
    } cases[] = {
        {"TCU-Di", kMatchFirst},
        {std::string("dm\0\r", 4), kMatchUntilQuiet},  // matched, but the line never went quiet
    };
    for (const Case& c : cases) {
        SimLineSend(&line_, c.sent, 0);
        // The count reached 0 in the case before, so each case sets it anew.
        adapter.bytes_left = int(c.sent.size());
        Mark();
        std::string_view pattern = c.mode == kMatchFirst ? kReplyDiagPrompt : ShellReply(kCmdDownloadEnter);
        EXPECT_EQ(-2, DetectResponse(pattern, 1000, c.mode)) << SimHex(c.sent);
        EXPECT_GE(ElapsedMs(), 1000);
        EXPECT_LT(ElapsedMs(), 1020);
    }
    // The adapter is local to this test, so the earlier one goes back before it is destroyed.
    platform::SetSerialAdapter(previous);
}

TEST_F(UnitShell, CatalogueCommandsCarryTheSeriesCode) {
    EXPECT_EQ("E65KAL OFF\r", ShellCommandText(kCmdKalOff));
    EXPECT_EQ("e65nadf reflash\r", ShellCommandText(kCmdNadReflash));
    // The literal is split because a hexadecimal escape takes every hex digit that follows, and
    // the D of "DM" would become part of the last \x04.
    EXPECT_EQ(std::string("\x04\x04\x04\x04"
                          "DM\r"),
              ShellCommandText(kCmdDownloadEnter));
    // Four bytes show that the 0x00 status slot did not end the pattern early.
    EXPECT_EQ(4u, ShellReply(kCmdDownloadVerify).size());
    EXPECT_EQ(0x3F, HexPairToByte('3', 'f'));
    EXPECT_EQ(0xA0, HexPairToByte('A', '0'));
    EXPECT_EQ(0x0B, HexPairToByte('x', 'B'));
}

class Progress : public UnitShell {
  protected:
    Progress() {
        // The expected lines hold a clock time, which must not depend on the host's time zone.
        setenv("TZ", "UTC", 1);
        tzset();
        // 1700000000 % 86400 is 80000, so the subtraction gives midnight UTC, 1699920000, and the
        // sum is 1699957865.
        unit_.clock.SetWallTime(1700000000 - 1700000000 % 86400 + 10 * 3600 + 31 * 60 + 5);  // 10:31:05
        gDask.progress_file = std::fopen(path_.c_str(), "wb");
    }
    // Reads the file while gDask still holds it open, which works because each line is flushed.
    std::string Written() const { return testutil::ReadFile(path_); }

    testutil::TempDir dir_;
    std::string path_ = dir_ / "progress.txt";
};

TEST_F(Progress, LinesAsTheClientReadsThem) {
    // The number is raised before it is written, so the first line carries 12.
    gDask.progress_line = 11;
    EXPECT_EQ(0, LogProgressPercent(3, 40));
    EXPECT_EQ(0, LogProgressMessage(8));
    ProgressParam params[2];
    params[0].name = "image";
    params[0].kind = kProgressText;
    params[0].text = "rombug";
    params[1].name = "odd";
    params[1].kind = 7;
    // The line keeps its declared count of 2 and its text, though only the first parameter is
    // written.
    EXPECT_EQ(-25, LogProgress(24, 2, params, 'I', "text"));
    EXPECT_EQ(
        "12,10:31:05,3,I,1,progress:number:40\r\n"
        "13,10:31:05,8,P,0,Cannot Communicate with TCU - Check Connections\r\n"
        "14,10:31:05,24,I,2,image:string:rombug,text\r\n",
        Written());
}

TEST_F(Progress, WrittenLinesAreRecognisedAndNothingElse) {
    EXPECT_EQ(0, LogProgressMessage(18));
    EXPECT_EQ(0, LogProgressPercent(13, 100));
    std::string written = Written();
    EXPECT_TRUE(IsProgressLine(written));
    EXPECT_TRUE(IsProgressLine(written.substr(written.find('\n') + 1)));
    for (const char* text : {"7,10,31,05,3,P,0",  // a time text with commas
                             "12,10:31:05,3,I,1,progress:number:40"})
        EXPECT_TRUE(IsProgressLine(text)) << text;
    for (const char* text : {"", "[HTTP]\r\nServicePort=0\r\n", "1234567,05,1234568,06,YES,Pckg_01\r\n",
                             "x,10:31:05,3,I,0", "12,10:31:05,3,X,0", "12,10:31:05,3,I", "12\n,10:31:05,3,I,0",
                             "\x02\x00\x00\x00Pckg_01"})
        EXPECT_FALSE(IsProgressLine(text)) << text;
}

TEST_F(Progress, RejectedLinesUseASequenceNumber) {
    struct Case {
        int number;
        int count;
        char type;
        int rc;
    } cases[] = {
        {91, 0, 'I', -7}, {3, 0, 'X', -8}, {3, -1, 'I', -24}, {3, 1, 'I', -23},  // a count without parameters
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.rc, LogProgress(c.number, c.count, nullptr, c.type, nullptr)) << c.number << c.type;
    EXPECT_EQ(-8, LogProgressMessage(2));  // no such message
    EXPECT_EQ(0, LogProgress(90, 0, nullptr, 'P', nullptr));
    // The four rejected calls used 1 to 4 and the unknown message 5. A null text adds no trailing
    // comma.
    EXPECT_EQ("6,10:31:05,90,P,0\r\n", Written());

    std::fclose(gDask.progress_file);
    // Cleared so that neither LogProgress nor the fixture's destructor touches the closed file.
    gDask.progress_file = nullptr;
    EXPECT_EQ(-16, LogProgressMessage(1));
    EXPECT_EQ(7, gDask.progress_line);

    // A file the line cannot be written to.
    gDask.progress_file = std::fopen(path_.c_str(), "rb");
    EXPECT_EQ(-21, LogProgressMessage(1));
}

// The same dialogue over the RFC 2217 client to tcusim on 127.0.0.1, on the real
// clock: the status byte 0x00 crosses the Telnet stream intact.
TEST(UnitShellOverTcusim, CommandAndStatusReply) {
    tcusim_test::TcuSim unit(
        "on 73640d answer 0d0a5443552d446961673e after 20\n"
        "on 04040404444d0d answer 646d000d after 20\n");
    ASSERT_GT(unit.port(), 0);
    // No fixture runs here, so the test resets the shared state itself, before and after.
    gDask = DaskState{};
    ASSERT_EQ(0, PortInitialize(unit.PortName().c_str()));
    EXPECT_EQ(0, SendCommand(ShellCommandText(kCmdSwitchToDiag), ShellReply(kCmdSwitchToDiag), 1, 5000, 0,
                             kMatchFirst));
    // Reading until quiet makes the result depend on the status byte, so 0 proves it arrived as
    // 0x00; a first match would accept any value.
    EXPECT_EQ(0, SendCommand(ShellCommandText(kCmdDownloadEnter), ShellReply(kCmdDownloadEnter), 1, 5000, 0,
                             kMatchUntilQuiet));
    EXPECT_EQ(0, PortClose());
    gDask = DaskState{};
}

}  // namespace
