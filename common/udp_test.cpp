// Tests of the UDP layer with real datagrams on 127.0.0.1.
#include "common/udp.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A bound receiver on a free port of 127.0.0.1 and an unbound sender.
class UdpTest : public ::testing::Test {
  protected:
    // Port 0 lets the system choose a free port, which is then read back, so parallel runs do not
    // collide.
    void SetUp() override {
        receiver_ = UdpOpen("127.0.0.1", 0);
        ASSERT_GE(receiver_, 0);
        port_ = uint16_t(UdpLocalPort(receiver_));
        sender_ = UdpCreate();
        ASSERT_GE(sender_, 0);
    }
    // Runs even when an assertion in SetUp failed; a socket not yet made is still -1, which
    // UdpClose turns away.
    void TearDown() override {
        UdpClose(receiver_);
        UdpClose(sender_);
    }
    int receiver_ = -1;
    int sender_ = -1;
    uint16_t port_ = 0;
};

TEST_F(UdpTest, DatagramArrivesWithItsSender) {
    const std::string text = "heartbeat";
    ASSERT_EQ(int(text.size()), UdpSendTo(sender_, "127.0.0.1", port_, text.data(), text.size()));
    uint8_t buf[64];
    std::string from;
    int n = UdpRecvFrom(receiver_, 5000, &from, buf, sizeof buf);
    ASSERT_EQ(int(text.size()), n);
    EXPECT_EQ(text, std::string(reinterpret_cast<char*>(buf), size_t(n)));
    EXPECT_EQ("127.0.0.1", from);
}

// Of the 300 bytes sent, 256 are stored and reported; the guard shows that the receive wrote
// nothing beyond them.
TEST_F(UdpTest, LongerDatagramIsCutToTheBuffer) {
    std::string text(300, 'x');
    ASSERT_EQ(300, UdpSendTo(sender_, "127.0.0.1", port_, text.data(), text.size()));
    uint8_t buf[256 + 1] = {};
    buf[256] = 0x5a;  // a guard byte just past the size given
    std::string from;
    EXPECT_EQ(256, UdpRecvFrom(receiver_, 5000, &from, buf, 256));
    EXPECT_EQ(0x5a, buf[256]);
}

TEST_F(UdpTest, NothingWithinTheTimeOutIsMinusTwo) {
    uint8_t buf[16];
    std::string from;
    EXPECT_EQ(-2, UdpRecvFrom(receiver_, 10, &from, buf, sizeof buf));
}

TEST_F(UdpTest, PortInUseOrBadLocalAddressFailsTheBind) {
    // receiver_ still holds this port on the same address, so bind fails; the two texts below
    // already fail in the address conversion.
    EXPECT_EQ(-4, UdpOpen("127.0.0.1", port_));
    EXPECT_EQ(-4, UdpOpen("not.an.address", 0));
    EXPECT_EQ(-4, UdpOpen("../etc", 0));
}

TEST_F(UdpTest, SendToAnInvalidAddressFails) {
    EXPECT_EQ(-1, UdpSendTo(sender_, "999.1.1.1", port_, "x", 1));
    // An empty address means all interfaces for UdpOpen but is an error for sending.
    EXPECT_EQ(-1, UdpSendTo(sender_, "", port_, "x", 1));
}

}  // namespace
