// The serial layer and the port utilities over the simulated line, in virtual
// time: the adapter runs in-process (sim/simadapter.h) on a TestClock.
#include "flashsrv/ipserial.h"

#include <gtest/gtest.h>

#include "flashsrv/daskstate.h"
#include "flashsrv/portutil.h"
#include "sim/simadapter.h"

namespace {

TEST(SerialParseAdapterName, Forms) {
    struct Case {
        const char* name;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"COM_C0A80001:4001", true, "192.168.0.1", 4001},
        {"COM_1:2", true, "0.0.0.1", 2},
        {"xCOM_7f000001:65535", true, "127.0.0.1", 65535},
        {"COM_FFFFFFFF:1 trailing", true, "255.255.255.255", 1},
        {"COM_zz", false, "", 0},
        {"COM_123456789:1", false, "", 0},  // nine hex digits
        {"COM_1:0", false, "", 0},
        {"COM_1:65536", false, "", 0},
        {"COM_1:", false, "", 0},
        {"COM_1-2", false, "", 0},
        {"COM_-1:2", false, "", 0},
        {"COM1", false, "", 0},
    };
    for (const Case& c : cases) {
        std::string host;
        int port = 0;
        // ASSERT rather than EXPECT stops at the first name whose verdict is wrong, so a result
        // that was not filled in is not compared; the streamed name tells which row failed.
        ASSERT_EQ(c.ok, SerialParseAdapterName(c.name, &host, &port)) << c.name;
        // For a refused name only the verdict counts: the "" and 0 in those rows are never
        // compared with the outputs.
        if (!c.ok) continue;
        EXPECT_EQ(c.host, host) << c.name;
        EXPECT_EQ(c.port, port) << c.name;
    }
}

class SerialLayer : public ::testing::Test {
  protected:
    // The device state is global, so it is reset before and after each test; otherwise a port or
    // adapter host kept by one test would be seen by the next.
    SerialLayer() { gDask = DaskState{}; }
    ~SerialLayer() override { gDask = DaskState{}; }
    // Opens the unit's port as daskInit does.
    void Open() {
        // A failed ASSERT here returns from Open only, and the calling test runs on.
        ASSERT_EQ(0, PortInitialize("COM_C0A80001:4001"));
        // Drops the entries of the setup itself, so that a test sees only what its own calls put
        // on the line.
        line_.log.clear();
    }
    int64_t Millis() { return unit_.clock.NowMicros() / 1000; }

    SimUnitScope unit_;
    // These references bind to parts of unit_, which must therefore stay declared before them.
    SimLine& line_ = unit_.line;
    SimAdapter& adapter_ = unit_.adapter;
};

// Strips the leading time from each entry, so "20 rx 646566" becomes "rx 646566"; an entry without
// a space stays whole, because npos + 1 wraps to 0.
std::vector<std::string> Events(const SimLine& line) {
    std::vector<std::string> events;
    for (const std::string& entry : line.log)
        events.push_back(entry.substr(entry.find(' ') + 1));
    return events;
}

TEST_F(SerialLayer, CreateFileOpensTheAdaptersHostAndPort) {
    EXPECT_EQ(1, _CreateFile("COM_C0A80001:4001"));
    EXPECT_EQ("192.168.0.1", adapter_.host());
    EXPECT_EQ(4001, adapter_.tcp_port());
    EXPECT_EQ("192.168.0.1", gDask.adapter_host);
    // Opened without closing the first port: the new handle and address take its place.
    EXPECT_EQ(2, _CreateFile("COM_1:2"));
    EXPECT_EQ("0.0.0.1", adapter_.host());
    EXPECT_EQ(2, adapter_.tcp_port());
    EXPECT_EQ(-1, _CreateFile("COM_zz"));
    EXPECT_EQ(-1, _CreateFile("COM1"));  // a host name with TCP port 0
    EXPECT_EQ(-22, PortInitialize("COM_zz"));
    EXPECT_EQ(-23, PortInitialize(nullptr));
}

TEST_F(SerialLayer, PortInitializeSetsTheUnitsLine) {
    ASSERT_EQ(0, PortInitialize("COM_C0A80001:4001"));
    // Compared whole and in order, so a missing, extra or moved line command fails the test,
    // including either of the two baud entries.
    EXPECT_EQ((std::vector<std::string>{"connect 1", "flow none", "baud 38400", "datasize 8", "parity none",
                                        "stopsize 1", "baud 38400", "rts off", "dtr off"}),
              Events(line_));
    // The Dask pin is seen on RTS and the ignition pin on DTR, both left off by the setup above.
    EXPECT_EQ(0, SetDaskPin(1));
    EXPECT_EQ(0, SetIgnitionPin(1));
    EXPECT_TRUE(line_.rts);
    EXPECT_TRUE(line_.dtr);
    EXPECT_EQ(0, SetIgnitionPin(0));
    EXPECT_FALSE(line_.dtr);
}

TEST_F(SerialLayer, RefusedArgumentsLeaveTheLineAlone) {
    Open();
    char buffer[kSerialMaxRead];
    // Starts nonzero so that the 0 expected below proves the refused read wrote it.
    int received = 7;
    SimLineSend(&line_, "TCU", 0);
    EXPECT_EQ(-2, _ReadFile(gDask.port, buffer, kSerialMaxRead, &received));
    EXPECT_EQ(0, received);
    EXPECT_EQ(3u, line_.output.size());  // nothing was read

    // Starting from the defaults leaves the data bits as the only value out of range.
    CommSettings nine;
    ASSERT_EQ(0, _GetCommState(gDask.port, &nine));
    nine.byte_size = 9;
    EXPECT_EQ(-2, _SetCommState(gDask.port, nine));
    EXPECT_EQ(-2, _EscapeCommFunction(gDask.port, 7));
    EXPECT_EQ(-23, SetDaskPin(2));
    EXPECT_EQ(-23, SetIgnitionPin(-1));
    EXPECT_EQ(-23, PortConfigRate(9600));
    // Must come before the accepted rate change, which does reach the line. The index is evaluated
    // only when the check fails, thus never on an empty log.
    EXPECT_TRUE(line_.log.empty()) << line_.log[0];
    EXPECT_EQ(0, PortConfigRate(115200));
    EXPECT_EQ(115200u, line_.baud);
}

TEST_F(SerialLayer, SilentPinsFailWithinTheAnswerBound) {
    Open();
    // Set after Open, because PortInitialize switches RTS and DTR itself.
    line_.answer_pins = false;
    int64_t start = Millis();
    EXPECT_EQ(-27, SetDaskPin(1));
    EXPECT_EQ(-28, SetIgnitionPin(1));
    // Each call waits one full answer time, so a retry in either would show here.
    EXPECT_EQ(2 * platform::kSerialAnswerMillis, Millis() - start);
}

TEST_F(SerialLayer, ReadByteWaitsForTheAnswerInTenMillisecondSteps) {
    SimLineParseRules("on 0d0d answer 5443552d4275673e after 50\n", &line_.rules, nullptr);
    Open();
    ASSERT_EQ(0, PortWrite("\r\r", 2));
    int64_t start = Millis();
    char byte = 0;
    int empty_reads = 0;
    int rc;
    // -13 means nothing has arrived yet. The loop has no limit of its own and ends only because
    // the reads move the virtual clock on to the answer.
    while ((rc = PortReadByte(&byte)) == -13)
        empty_reads++;
    EXPECT_EQ(0, rc);
    EXPECT_EQ('T', byte);
    EXPECT_EQ(4, empty_reads);  // at 10, 20, 30 and 40 ms; the fifth read gets it at 50
    EXPECT_EQ(50, Millis() - start);
    EXPECT_EQ(-23, PortReadByte(nullptr));
    EXPECT_EQ(-23, PortWrite(nullptr, 1));
}

TEST_F(SerialLayer, PacedWriteSendsThreeBytesAtATime) {
    Open();
    ASSERT_EQ(0, PortWritePaced("abcdefg", 7, 20));
    // Seven bytes go out as 3 + 3 + 1, with the groups starting 20 ms apart.
    EXPECT_EQ((std::vector<std::string>{"0 rx 616263", "20 rx 646566", "40 rx 67"}), line_.log);
    EXPECT_EQ(-23, PortWritePaced("abc", -1, 20));
}

TEST_F(SerialLayer, UnreachableAdapterAtCloseKeepsTheHandle) {
    Open();
    // Copied because a successful close sets the device state's port to 0.
    long port = gDask.port;
    adapter_.SetReachable(false);
    // The result is 0 although nothing was closed; only the kept handle shows the difference.
    EXPECT_EQ(0, _CloseHandle(port));
    EXPECT_EQ(port, gDask.port);
    EXPECT_EQ(port, adapter_.open_port());
    // Also 0 without ending the library, so the close below can still work.
    EXPECT_EQ(0, EndLib());
    adapter_.SetReachable(true);
    EXPECT_EQ(0, PortClose());
    EXPECT_EQ(0, gDask.port);
    EXPECT_EQ(0, adapter_.open_port());
    EXPECT_EQ(-22, PortClose());  // nothing open any more
}

}  // namespace
