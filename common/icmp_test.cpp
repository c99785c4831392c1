// Tests of the ICMP echo: the request's bytes and real pings of 127.0.0.1 on a
// raw socket (the tests run as root, as the server does in the workshop). The
// pinging cases run isolated (common/CMakeLists.txt): a raw socket sees every
// echo reply of its network, other programs' pings included.
#include "common/icmp.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

namespace {

TEST(IcmpChecksum, MatchesTheRfc1071Example) {
    // RFC 1071, section 3: the sum of these bytes is ddf2, its complement 220d.
    const uint8_t data[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    EXPECT_EQ(0x220d, IcmpChecksum(data, sizeof data));
    // An odd length pads the last byte with a zero on the right.
    const uint8_t odd[] = {0x01};
    EXPECT_EQ(uint16_t(~0x0100), IcmpChecksum(odd, sizeof odd));
}

TEST(IcmpEchoRequest, HasTheRequestLayoutAndAValidChecksum) {
    std::vector<uint8_t> p = IcmpBuildEchoRequest(0x1234, 0xdeadbeef);
    ASSERT_EQ(kIcmpEchoSize, p.size());
    EXPECT_EQ(8, p[0]);
    EXPECT_EQ(0, p[1]);
    EXPECT_EQ(0x12, p[4]);
    EXPECT_EQ(0x34, p[5]);
    EXPECT_EQ(0, p[6]);
    EXPECT_EQ(0, p[7]);
    uint32_t tick;
    std::memcpy(&tick, &p[8], 4);
    EXPECT_EQ(0xdeadbeefu, tick);
    for (size_t i = 12; i < p.size(); i++)
        ASSERT_EQ(0x45, p[i]) << i;
    // A packet with its checksum in place sums to zero.
    EXPECT_EQ(0, IcmpChecksum(p.data(), p.size()));
}

TEST(IcmpPing, LoopbackAnswersEveryRequest) {
    int replies = -1, avg = -1;
    ASSERT_EQ(0, DoPing("127.0.0.1", 0, 3, 30, 0, 100, 2000, &replies, &avg));
    EXPECT_EQ(3, replies);
    EXPECT_GE(avg, 0);
}

TEST(IcmpPing, TwoProcessesPingingAtOnceEachGetEveryReply) {
    // Each process's raw socket also sees the other's replies; they must be
    // passed over, not counted as a missing or a wrong reply. A socket queues
    // the other's replies until it reads them: at about 830 bytes each, 100 fit
    // the default receive buffer (208 KiB) even when one process stalls through
    // the other's whole run, so a full queue never drops a process's own reply.
    const int kCount = 100;
    // Both start pinging at the same moment, so their requests interleave.
    int start[2];
    ASSERT_EQ(0, pipe(start));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    char go = 0;
    if (child == 0) {
        close(start[1]);
        if (read(start[0], &go, 1) != 1) _exit(2);
    } else {
        close(start[0]);
        EXPECT_EQ(1, write(start[1], &go, 1));
        close(start[1]);
    }
    int replies = 0, avg = 0;
    int rc = DoPing("127.0.0.1", 0, kCount, 30, 0, 100, 2000, &replies, &avg);
    if (child == 0) _exit(rc == 0 && replies == kCount ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(0, rc);
    EXPECT_EQ(kCount, replies);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
}

TEST(IcmpPing, HostNameIsResolved) {
    int replies = 0, avg = 0;
    ASSERT_EQ(0, DoPing("localhost", 0, 1, 30, 0, 100, 2000, &replies, &avg));
    EXPECT_EQ(1, replies);
}

TEST(IcmpPing, UnknownHostFailsTheSend) {
    int replies = -1, avg = -1;
    EXPECT_EQ(-2, SendEchoRequest("no-such-host.invalid", 30, 10));
    EXPECT_EQ(-1, DoPing("no-such-host.invalid", kPingTolerateMissing, 5, 30, 0, 10, 10, &replies, &avg));
    EXPECT_EQ(0, replies);
    EXPECT_EQ(0, avg);
}

TEST(IcmpPing, SecondRequestWhileOneIsPendingIsRefused) {
    ASSERT_EQ(0, SendEchoRequest("127.0.0.1", 30, 100));
    EXPECT_EQ(-1, SendEchoRequest("127.0.0.1", 30, 100));
    int rtt = -1;
    EXPECT_EQ(0, RecvEchoReply(2000, &rtt));
    // The reply closed the socket: nothing is pending any more.
    EXPECT_EQ(-1, RecvEchoReply(10, &rtt));
    EXPECT_EQ(0, SendEchoRequest("127.0.0.1", 30, 100));
    EXPECT_EQ(0, RecvEchoReply(2000, &rtt));
}

TEST(IcmpPing, RealProbeReportsSentRepliesAndAverage) {
    PingParams params;
    params.count = 2;
    params.pause_ms = 0;
    params.reply_timeout_ms = 2000;
    PingStats stats;
    ASSERT_EQ(0, RealEchoProbe()->Ping("127.0.0.1", params, &stats));
    EXPECT_EQ(2, stats.sent);
    EXPECT_EQ(2, stats.replies);
    EXPECT_GE(stats.avg_ms, 0);
}

}  // namespace
