// Tests of the diagnostic-head probe: the connection-request parser, and whole
// probes with a fake echo and real datagrams on free ports of 127.0.0.1.
#include "common/dh.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "common/udp.h"
#include "platform/clock.h"

namespace {

// The fields of a connection-request datagram; Build() writes the length field
// from the datagram's real size unless a length text is forced.
struct Request {
    // The marker, two type characters and two bytes the parser does not examine.
    std::string head = "#c0ab";
    std::string length;  // empty: computed
    // Four more unexamined bytes; with head and length they put the command at byte 11, where the
    // parser starts its text fields.
    std::string filler = "wxyz";
    std::string command = "CONNECT";
    std::string host_name = "DH42";
    std::string host_addr = "127.0.0.1";
    std::string reserved = "1F";
    // The texts may change but not their lengths of 7, 9, 9 and 9 characters, since the parser
    // skips them by count.
    std::string labels[4] = {"ESSID: ", "CH_QUAL: ", "NETMASK: ", "GATEWAY: "};
    std::string essid = "17";
    // Padded on purpose, so the default datagram also exercises the skipping of blanks.
    std::string ch_qual = "  5";
    std::string netmask = "255.255.255.0";
    std::string gateway = "192.168.1.1";
    // Follows the gateway with no separator, so a correct gateway shows that the parser stops at
    // the section's end.
    std::string trailing = "TT";
    int offset_delta = 0;  // added to the real section length

    // With the default fields this is 66 characters long, the number written into the offset
    // field.
    std::string Section() const {
        return labels[0] + essid + " " + labels[1] + ch_qual + " " + labels[2] + netmask + " " + labels[3] +
               gateway;
    }
    std::string Build() const {
        std::string section = Section();
        std::string tail = command + " " + host_name + " " + host_addr + " " + reserved + " " +
                           std::to_string(int(section.size()) + offset_delta) + " " + section + trailing;
        std::string len = length;
        if (len.empty()) {
            char hex[8];
            // The 2 stands for the length field itself. The defaults give 5 + 2 + 4 + 97 = 108,
            // written as "6C". The total must stay below 256, or the field would need a third
            // digit.
            std::snprintf(hex, sizeof hex, "%02X", unsigned(head.size() + 2 + filler.size() + tail.size()));
            len = hex;
        }
        return head + len + filler + tail;
    }
};

// Parses the text from a heap block of exactly its size, so the address
// sanitizer catches any read past the datagram.
int Analyze(const std::string& text, DiagHeadRequest* r) {
    // An empty text still gets one byte, so there is a real block to point to; the length passed
    // on remains 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[text.size() ? text.size() : 1]);
    std::memcpy(block.get(), text.data(), text.size());
    return AnalyzeConnRqst(block.get(), text.size(), r);
}

TEST(AnalyzeConnRqst, ValidDatagramFillsTheRecord) {
    Request q;
    std::string text = q.Build();
    DiagHeadRequest r;
    ASSERT_EQ(0, Analyze(text, &r));
    EXPECT_EQ(0xC0, r.head_type);
    // The length field counts the whole datagram, its own two digits included.
    EXPECT_EQ(int(text.size()), r.msg_len);
    EXPECT_EQ("CONNECT", r.command);
    EXPECT_EQ("DH42", r.host_name);
    EXPECT_EQ("127.0.0.1", r.host_addr);
    EXPECT_EQ(0x1Fu, r.reserved);
    EXPECT_EQ(int(q.Section().size()), r.offset);
    EXPECT_EQ(17, r.essid);
    EXPECT_EQ(5, r.ch_qual);
    EXPECT_EQ("255.255.255.0", r.netmask);
    EXPECT_EQ("192.168.1.1", r.gateway);
    EXPECT_EQ(2, r.trailing_count);
    EXPECT_EQ(std::vector<uint8_t>({'T', 'T'}), r.trailing);
}

TEST(AnalyzeConnRqst, OtherLabelTextsAndAMissingGatewayParse) {
    Request q;
    q.head = "#c4ab";
    q.labels[0] = "essid= ";
    q.labels[1] = "ch-qual::";
    q.labels[2] = "mask.....";
    q.labels[3] = "gw       ";
    // The blank stands where the gateway would begin, which the parser takes as no gateway given.
    q.gateway = " ";
    DiagHeadRequest r;
    ASSERT_EQ(0, Analyze(q.Build(), &r));
    EXPECT_EQ(0xC4, r.head_type);
    EXPECT_EQ("", r.gateway);
    EXPECT_EQ(17, r.essid);
}

TEST(AnalyzeConnRqst, EachFieldFailsWithItsCode) {
    // Each case spoils one part of an otherwise valid datagram, so the code can be traced to that
    // part. An offset raised by 2 claims both trailing bytes, leaving none, and therefore fails
    // with -9.
    struct Case {
        const char* what;
        void (*change)(Request&);
        int code;
    } cases[] = {
        {"initial character", [](Request& q) { q.head = "!c0ab"; }, -1},
        {"upper head type", [](Request& q) { q.head = "#C0ab"; }, -2},
        {"lower head type", [](Request& q) { q.head = "#c2ab"; }, -3},
        {"length not hex", [](Request& q) { q.length = "3G"; }, -4},
        {"length differs", [](Request& q) { q.length = "FF"; }, -5},
        {"host address", [](Request& q) { q.host_addr = "127.0.0"; }, -6},
        {"host address too long", [](Request& q) { q.host_addr = std::string(40, '1'); }, -6},
        {"reserved", [](Request& q) { q.reserved = "1X"; }, -7},
        {"essid", [](Request& q) { q.essid = "x7"; }, -8},
        {"channel qualifier", [](Request& q) { q.ch_qual = "q"; }, -9},
        {"offset past the end", [](Request& q) { q.offset_delta = 2; }, -9},
        {"no trailing bytes", [](Request& q) { q.trailing = ""; }, -9},
        {"netmask", [](Request& q) { q.netmask = "255.255.0"; }, -10},
        {"gateway", [](Request& q) { q.gateway = "gw"; }, -11},
        {"command too long", [](Request& q) { q.command = std::string(33, 'C'); }, -12},
        {"host name too long", [](Request& q) { q.host_name = std::string(17, 'H'); }, -12},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one change cannot leak into the next.
        Request q;
        c.change(q);
        DiagHeadRequest r;
        EXPECT_EQ(c.code, Analyze(q.Build(), &r)) << c.what;
    }
}

TEST(AnalyzeConnRqst, LengthFieldOffByOneIsRefused) {
    Request q;
    std::string text = q.Build();
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", unsigned(text.size() + 1));
    // Two digits replace two digits: the datagram keeps its size and only its claim is one too
    // high.
    text.replace(5, 2, hex);
    DiagHeadRequest r;
    EXPECT_EQ(-5, Analyze(text, &r));
}

TEST(AnalyzeConnRqst, NoPrefixOfAValidDatagramIsReadPastItsEnd) {
    Request q;
    std::string text = q.Build();
    // Every cut before the first trailing byte leaves an incomplete datagram.
    for (size_t n = 0; n <= text.size() - q.trailing.size(); n++) {
        std::string prefix = text.substr(0, n);
        // Keep the length field consistent so parsing goes as deep as it can.
        if (n >= 7) {
            // With the old length every longer prefix would stop at -5 and the fields behind it
            // would not be reached.
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", unsigned(n));
            prefix.replace(5, 2, hex);
        }
        DiagHeadRequest r;
        // Which code comes back depends on where the cut falls, so only success is ruled out.
        EXPECT_NE(0, Analyze(prefix, &r)) << n;
    }
}

TEST(ConnectionStateText, NamesTheSetBitsInItsOwnOrder) {
    EXPECT_EQ("", ConnectionStateText(0));
    EXPECT_EQ("STATE_DH_UNREACHABLE ", ConnectionStateText(8));
    // 7 is 1 + 2 + 4, yet the name for 4 comes before the one for 2.
    EXPECT_EQ("STATE_DH_REACHABLE STATE_DH_CONNECTED STATE_DH_AVAILABLE ", ConnectionStateText(7));
}

TEST(DhQueries, NoSearchAndAnUnknownKind) {
    // Starts filled, so the empty result shows that the call clears it.
    std::string address = "x";
    int state = 0, kind = 0;
    EXPECT_EQ(0, FindDiagnosisHead(&address, &state));
    EXPECT_EQ("", address);
    EXPECT_EQ(8, state);
    EXPECT_EQ(0, GetInterfaceKind(&kind));
    EXPECT_EQ(256, kind);
}

TEST(DhDumpDatagram, SixteenBytesPerLine) {
    // One byte more than a line holds, to show the break. The last value, 16 * 16 + 10 = 266, is
    // cut to 10 and prints as " A", which also covers the padding of a single digit.
    uint8_t data[17];
    for (int i = 0; i < 17; i++)
        data[i] = uint8_t(i * 16 + 10);
    EXPECT_EQ(
        "\n\ndump of datagram (17 bytes):\n   A 1A 2A 3A 4A 5A 6A 7A 8A 9A AA BA CA DA EA FA \n  "
        " A \n",
        DhDumpDatagram(data, 17));
}

// An echo that answers as told, and counts how often it was asked.
class FakeEcho : public EchoProbe {
  public:
    FakeEcho(int result, int replies) : result_(result), replies_(replies) {}
    int Ping(const std::string&, const PingParams& params, PingStats* stats) override {
        calls++;
        // The statistics are filled even when the result is a failure, so a case can combine an
        // error with counted replies.
        stats->sent = params.count;
        stats->replies = replies_;
        stats->avg_ms = replies_ ? 3 : 0;
        return result_;
    }
    // Lets a test see that the probe asked for the echo just once.
    int calls = 0;

  private:
    int result_, replies_;
};

// Finds a free UDP port on 127.0.0.1 by binding port 0 and letting it go.
uint16_t FreePort() {
    int s = UdpOpen("127.0.0.1", 0);
    uint16_t port = uint16_t(UdpLocalPort(s));
    UdpClose(s);
    return port;
}

// A diagnostic head that repeats one datagram to a port until it is stopped,
// as a real head repeats its heartbeat and its connection request; the probe
// takes whichever copy arrives while it listens.
class SimulatedHead {
  public:
    SimulatedHead(uint16_t port, std::string datagram) {
        // The port and the datagram are captured by copy because the thread outlives the
        // constructor's parameters.
        thread_ = std::thread([this, port, datagram] {
            int s = UdpCreate();
            while (!stop_) {
                UdpSendTo(s, "127.0.0.1", port, datagram.data(), datagram.size());
                // Uses the real clock, so the thread truly pauses 10 ms between copies.
                platform::RealClock()->SleepMicros(10000);
            }
            UdpClose(s);
        });
    }
    ~SimulatedHead() {
        // The flag must be set before the join, or the loop would not end and the join would wait
        // forever.
        stop_ = true;
        thread_.join();
    }

  private:
    // Atomic because the test's thread writes it while the sending thread reads it.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class ProbeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ports picked afresh for each test keep it off the default ones, which another program
        // may be using.
        config_.heartbeat_port = FreePort();
        config_.request_port = FreePort();
        // A stage that is meant to hear nothing ends after 20 ms; tests that expect a datagram
        // raise the limit themselves.
        config_.heartbeat_timeout_ms = 20;
        config_.request_timeout_ms = 20;
    }
    DhProbeConfig config_;
};

TEST_F(ProbeTest, StatesFromTheEcho) {
    struct Case {
        int ping_result, replies, state;
    } cases[] = {
        {0, 0, STATE_DH_UNREACHABLE},  // no reply: no listening at all
        {-1, 0, -1},                   // the ping itself failed
        {-2, 2, -1},
        {0, 3, STATE_DH_REACHABLE},  // replies, but neither heartbeat nor request
    };
    for (const Case& c : cases) {
        // Lives for one round only; config_ points to it just until the next round installs its
        // own.
        FakeEcho echo(c.ping_result, c.replies);
        config_.echo = &echo;
        EXPECT_EQ(c.state, GetConnectionStateWith("127.0.0.1", config_)) << c.ping_result << "/" << c.replies;
        EXPECT_EQ(1, echo.calls);
    }
}

TEST_F(ProbeTest, HeartbeatMeansConnected) {
    FakeEcho echo(0, 5);
    config_.echo = &echo;
    // Only an upper limit: listening ends with the first datagram, so the test normally takes far
    // less.
    config_.heartbeat_timeout_ms = 10000;
    SimulatedHead head(config_.heartbeat_port, "any content");
    EXPECT_EQ(STATE_DH_REACHABLE | STATE_DH_CONNECTED, GetConnectionStateWith("127.0.0.1", config_));
}

TEST_F(ProbeTest, ConnectionRequestFromTheProbedAddressMeansAvailable) {
    FakeEcho echo(0, 5);
    config_.echo = &echo;
    // The heartbeat limit stays at 20 ms, so the first listen runs out quickly and the request
    // stage is reached.
    config_.request_timeout_ms = 10000;
    SimulatedHead head(config_.request_port, Request{}.Build());
    EXPECT_EQ(STATE_DH_REACHABLE | STATE_DH_AVAILABLE, GetConnectionStateWith("127.0.0.1", config_));
}

TEST_F(ProbeTest, RequestFromAnotherAddressOrInvalidIsAnError) {
    FakeEcho echo(0, 5);
    config_.echo = &echo;
    config_.request_timeout_ms = 10000;
    Request other;
    // Well formed but not the probed address, so parsing succeeds and the comparison fails.
    other.host_addr = "10.1.2.3";
    {
        SimulatedHead head(config_.request_port, other.Build());
        DiagHeadRequest r;
        // Here -3 is the listener's own code for a foreign address; in the next check it is the
        // probe's code for any bad request.
        EXPECT_EQ(-3, ListenForConnRqst("127.0.0.1", &r, config_));
        EXPECT_EQ(-3, GetConnectionStateWith("127.0.0.1", config_));
    }
    // The first head has stopped with its scope, so this one alone sends to the port. Its text
    // fails at the second character, which the listener reports as -2 and the probe as -3.
    SimulatedHead head(config_.request_port, "#x garbage");
    EXPECT_EQ(-3, GetConnectionStateWith("127.0.0.1", config_));
}

TEST_F(ProbeTest, PortsInUseLeaveTheStateReachable) {
    FakeEcho echo(0, 5);
    config_.echo = &echo;
    // Holding both ports makes each listener fail to open its socket.
    int hb = UdpOpen(nullptr, config_.heartbeat_port);
    int rq = UdpOpen(nullptr, config_.request_port);
    ASSERT_GE(hb, 0);
    ASSERT_GE(rq, 0);
    // Starts true, so the check below shows that it is cleared even when the listen fails.
    bool heartbeat = true;
    EXPECT_EQ(-1, ListenForHeartbeat("127.0.0.1", &heartbeat, config_));
    EXPECT_FALSE(heartbeat);
    // Neither failed listener turns the result into an error; the echo's finding stands.
    EXPECT_EQ(STATE_DH_REACHABLE, GetConnectionStateWith("127.0.0.1", config_));
    UdpClose(hb);
    UdpClose(rq);
}

TEST_F(ProbeTest, RealEchoOfLoopback) {
    // No fake echo is installed here, so the null pointer selects the real one. Two requests
    // without a pause keep the test short.
    config_.ping.count = 2;
    config_.ping.pause_ms = 0;
    config_.ping.reply_timeout_ms = 2000;
    EXPECT_EQ(STATE_DH_REACHABLE, GetConnectionStateWith("127.0.0.1", config_));
}

TEST_F(ProbeTest, InstalledSettingsAreUsedAndRestored) {
    // No replies, so the expected 8 comes back without any listening.
    FakeEcho echo(0, 0);
    config_.echo = &echo;
    DhProbeConfig previous = DhSetProbeConfig(config_);
    EXPECT_EQ(kDhHeartbeatPort, previous.heartbeat_port);
    EXPECT_EQ(kDhConnRqstPort, previous.request_port);
    // Together with the two ports this shows that the defaults were in force until now.
    EXPECT_EQ(nullptr, previous.echo);
    EXPECT_EQ(STATE_DH_UNREACHABLE, GetConnectionState("127.0.0.1"));
    EXPECT_EQ(1, echo.calls);
    // The settings are process-wide and point to the local echo, so they must be put back before
    // it goes out of scope.
    DhSetProbeConfig(previous);
}

TEST(Dhcp, DiscoverMessageLayout) {
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::vector<uint8_t> m = DhcpBuildDiscover(mac, 0x01020304);
    // Stops the test before the fixed positions below are read from a message that is too short.
    ASSERT_GE(m.size(), 240u);
    EXPECT_EQ(1, m[0]);
    EXPECT_EQ(1, m[1]);
    EXPECT_EQ(6, m[2]);
    EXPECT_EQ(std::vector<uint8_t>({1, 2, 3, 4}), std::vector<uint8_t>(m.begin() + 4, m.begin() + 8));
    EXPECT_EQ(0, std::memcmp(&m[28], mac, 6));
    EXPECT_EQ(std::vector<uint8_t>({99, 130, 83, 99}),
              std::vector<uint8_t>(m.begin() + 236, m.begin() + 240));
    // The options start behind the 236 fixed bytes and the 4 bytes of the cookie.
    std::vector<uint8_t> options(m.begin() + 240, m.end());
    // In order: message type, client identifier with the hardware address, vendor class, requested
    // parameters and the end mark.
    std::vector<uint8_t> expected = {53, 1,   1,   61,  7,  1, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 60,
                                     3,  'B', 'K', 'D', 55, 5, 1,    3,    6,    12,   15,   255};
    EXPECT_EQ(expected, options);
}

TEST(Dhcp, NegativeTimeOutIsRefused) {
    bool present = true;
    // Refused before any address is looked up or socket opened, so the test needs no network.
    EXPECT_EQ(-1, IsDhcpServerPresent(-1, &present));
    EXPECT_FALSE(present);
}

}  // namespace
