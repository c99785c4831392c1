// The system's RFC 2217 client (platform/serial.h) against a device server that
// streams without pause: every wait keeps its bound, the data kept unread stays
// within the receive cap, and what is dropped is reported.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/serial.h"
#include "sim/floodpeer_harness.h"

namespace {

using floodpeer_test::FloodPeer;
using floodpeer_test::TickingClock;

// The notes the adapter reported during a test.
std::vector<std::pair<std::string, long>> gNotes;

void KeepNote(const char* text, long value) {
    gNotes.emplace_back(text, value);
}

class FloodedAdapter : public ::testing::Test {
  protected:
    FloodedAdapter() {
        gNotes.clear();
        platform::SetSerialNote(KeepNote);
    }
    ~FloodedAdapter() override { platform::SetSerialNote(nullptr); }
    platform::SerialAdapter* a_ = platform::Rfc2217SerialAdapter();
};

TEST_F(FloodedAdapter, SettingsFailWithinTheirBoundWhileDataKeepsComing) {
    FloodPeer peer;
    ASSERT_GT(peer.port(), 0);
    TickingClock clock(5000);
    platform::ScopedClock scoped(&clock);
    int port = a_->Open("127.0.0.1", peer.port(), 3000);
    ASSERT_GT(port, 0);
    int64_t start = clock.NowMicros();
    EXPECT_EQ(-2, a_->SetRts(port, 1));
    int64_t took_ms = (clock.NowMicros() - start) / 1000;
    EXPECT_GE(took_ms, platform::kSerialAnswerMillis);
    EXPECT_LT(took_ms, platform::kSerialAnswerMillis + 200);
    EXPECT_GT(peer.sent(), 4 * platform::kSerialReceiveCap);  // the flood did flow meanwhile
    // Data from the server shows that it is there; nothing is connected anew.
    EXPECT_EQ(0, a_->Reachable("127.0.0.1", 3000));
    char byte;
    EXPECT_EQ(1, a_->Read(port, &byte, 1));
    EXPECT_EQ(0, a_->Close(port));
    EXPECT_EQ(1, peer.accepted());
    ASSERT_FALSE(gNotes.empty());
    EXPECT_EQ("serial receive buffer full, dropping line data of port", gNotes.front().first);
    EXPECT_EQ(port, gNotes.front().second);
    EXPECT_EQ("line data dropped while the serial receive buffer was full, bytes:", gNotes.back().first);
    EXPECT_GT(gNotes.back().second, 0);
}

TEST_F(FloodedAdapter, DataBeyondTheCapIsDroppedAndCounted) {
    const uint64_t flood = 1 << 20;
    FloodPeer peer(flood);
    ASSERT_GT(peer.port(), 0);
    int port = a_->Open("127.0.0.1", peer.port(), 3000);
    ASSERT_GT(port, 0);
    EXPECT_EQ(0, a_->SetReadTimeout(port, 0));
    // The server sends its megabyte and falls silent: the question stays
    // unanswered and the adapter keeps no more than the cap.
    EXPECT_EQ(-2, a_->SetDtr(port, 1));
    ASSERT_EQ(flood, peer.sent());
    std::string kept;
    char buffer[1000];
    int n;
    while ((n = a_->Read(port, buffer, sizeof buffer)) > 0)
        kept.append(buffer, size_t(n));
    EXPECT_EQ(platform::kSerialReceiveCap, kept.size());
    EXPECT_EQ(std::string(kept.size(), '\0'), kept);
    ASSERT_EQ(2u, gNotes.size());
    EXPECT_EQ(long(flood - platform::kSerialReceiveCap), gNotes[1].second);
    EXPECT_EQ(0, a_->Close(port));
    EXPECT_EQ(2u, gNotes.size());  // reported once
}

TEST_F(FloodedAdapter, ReachabilityAsksOnlyAnOpenConnection) {
    FloodPeer peer(1000);
    ASSERT_GT(peer.port(), 0);
    // The peer serves one connection after the other; its bytes on a connection
    // show that every connection made before it has been taken.
    auto open_and_hear = [&] {
        int port = a_->Open("127.0.0.1", peer.port(), 3000);
        EXPECT_GT(port, 0);
        EXPECT_EQ(0, a_->SetReadTimeout(port, 3000));
        char byte = 1;
        EXPECT_EQ(1, a_->Read(port, &byte, 1));
        return port;
    };
    // Nothing open to that host: not reachable, and no connection is made.
    EXPECT_EQ(-1, a_->Reachable("127.0.0.1", 3000));
    int port = open_and_hear();
    EXPECT_EQ(0, a_->Close(port));
    EXPECT_EQ(-1, a_->Reachable("127.0.0.1", 3000));  // not over the last port either
    port = open_and_hear();
    EXPECT_EQ(2, peer.accepted());
    EXPECT_EQ(0, a_->Close(port));
}

}  // namespace
