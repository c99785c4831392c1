// Tests of the socket layer: line and counted reads, sends, time-outs, the
// client allow-list, listening and client sockets on 127.0.0.1.
#include "common/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <net/if.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <cstring>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "common/http_base.h"
#include "common/http_test_util.h"
#include "common/prglog.h"
#include "platform/clock.h"

namespace {

class NetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetLogThreshold(LOG_NONE);
        SetAddressesAllowed(kDefaultClientsAccepted);
        SetLocalAccessAllowed(0);
        SetEntityTerminator(nullptr);
        SetSendEntityTerminator(0);
        SetReceiveTimeout(kDefaultReceiveTimeoutMs);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    }
    void TearDown() override {
        close(pair_[0]);
        close(pair_[1]);
    }
    // Sends `data` from the far end of the pair, optionally closing it for writing.
    void Send(const std::string& data, bool close_after) {
        ASSERT_EQ(SendSocket(pair_[1], data), long(data.size()));
        if (close_after) shutdown(pair_[1], SHUT_WR);
    }
    std::string Rest() {
        std::string rest;
        char buf[256];
        ssize_t n;
        while ((n = recv(pair_[0], buf, sizeof buf, MSG_DONTWAIT)) > 0)
            rest.append(buf, size_t(n));
        return rest;
    }
    int pair_[2] = {-1, -1};
};

in_addr Addr(const char* dotted) {
    in_addr addr{};
    inet_pton(AF_INET, dotted, &addr);
    return addr;
}

using testutil::FreePort;

TEST_F(NetworkTest, LineReadsAndTheirTerminators) {
    struct Case {
        const char* name;
        std::string input;
        bool close_after;
        size_t buffer;
        int result;
        std::string line;
        std::string terminator;
        std::string rest;
    } cases[] = {
        {"CR LF", "GET / HTTP/1.1\r\nHost: x\r\n", false, 512, 14, "GET / HTTP/1.1", "\r\n", "Host: x\r\n"},
        {"LF alone", "GET / HTTP/1.0\nnext", false, 512, 14, "GET / HTTP/1.0", "\n", "next"},
        {"second CR", "GET / HTTP/1.0\r\r\n", false, 512, -2, "", "", "\n"},
        {"CR inside the line", "ab\rcd\n", false, 512, 4, "abcd", "\r\n", ""},
        {"511 characters fit", std::string(511, 'x') + "\r\nz", false, 512, 511, std::string(511, 'x'),
         "\r\n", "z"},
        {"512 characters", std::string(512, 'x') + "\r\n", false, 512, -3, "", "", "\r\n"},
        {"closed mid-line", "partial", true, 512, 7, "partial", "", ""},
        {"closed at once", "", true, 512, 0, "", "", ""},
        {"empty line", "\r\nbody", false, 512, 0, "", "\r\n", "body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
        Send(c.input, c.close_after);
        std::string line, terminator;
        int rc = ReadLineFromSocket(pair_[0], &line, c.buffer, &terminator);
        EXPECT_EQ(rc, c.result);
        if (rc >= 0) {
            EXPECT_EQ(line, c.line);
            EXPECT_EQ(terminator, c.terminator);
        }
        // Nothing after the line feed is consumed; a refused line up to the
        // byte that refused it.
        EXPECT_EQ(Rest(), c.rest);
    }
}

TEST_F(NetworkTest, LineArrivingInPiecesIsJoined) {
    std::thread writer([this] {
        for (const char* piece : {"GE", "T /x HT", "TP/1.1\r", "\nafter"}) {
            SendSocket(pair_[1], piece);
            std::this_thread::yield();
        }
    });
    std::string line, terminator;
    EXPECT_EQ(ReadLineFromSocket(pair_[0], &line, 512, &terminator), 15);
    writer.join();
    EXPECT_EQ(line, "GET /x HTTP/1.1");
    EXPECT_EQ(terminator, "\r\n");
}

TEST_F(NetworkTest, CountedReadStopsAtPeerCloseOrTerminator) {
    char buf[100];
    Send("0123456789", true);
    EXPECT_EQ(RecvSocket(pair_[0], buf, 100, 0), 10);

    TearDown();
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
    SetEntityTerminator("#EOT#");
    SetSendEntityTerminator(1);
    Send("<wddx/>#EOT#\r\n", false);
    EXPECT_EQ(RecvSocket(pair_[0], buf, 100, 0), 14);
    Send("<wddx/>#EOT#", false);
    EXPECT_EQ(RecvSocket(pair_[0], buf, 100, 0), 12);

    // An empty terminator text means no terminator check: the read goes on to n.
    SetEntityTerminator("");
    std::thread writer([this] {
        SendSocket(pair_[1], "abc");
        std::this_thread::yield();
        SendSocket(pair_[1], "defg");
    });
    EXPECT_EQ(RecvSocket(pair_[0], buf, 7, 0), 7);
    writer.join();
    EXPECT_EQ(std::string(buf, 7), "abcdefg");
}

TEST_F(NetworkTest, HalfSentRequestTimesOutOnTheProcessClock) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    SetReceiveTimeout(5000);
    Send("GET / HT", false);
    auto line_read = std::async(std::launch::async, [this] {
        std::string line, terminator;
        return ReadLineFromSocket(pair_[0], &line, 512, &terminator);
    });
    // Time passes only when the test moves the clock: the read must give up
    // once the time-out has passed, and not before.
    EXPECT_EQ(line_read.wait_for(std::chrono::milliseconds(3 * kReceivePollSliceMs)),
              std::future_status::timeout);
    while (line_read.wait_for(std::chrono::milliseconds(kReceivePollSliceMs)) != std::future_status::ready) {
        clock.Advance(5000 * 1000);
    }
    EXPECT_EQ(line_read.get(), -1);

    char buf[10];
    auto body_read = std::async(std::launch::async, [&] { return RecvSocket(pair_[0], buf, 10, 0); });
    while (body_read.wait_for(std::chrono::milliseconds(kReceivePollSliceMs)) != std::future_status::ready) {
        clock.Advance(5000 * 1000);
    }
    EXPECT_EQ(body_read.get(), -1);
}

TEST_F(NetworkTest, SendDeliversEveryByteAndSurvivesAClosedPeer) {
    std::string big(8 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    std::string received(big.size(), '\0');
    std::thread reader(
        [&] { EXPECT_EQ(RecvSocket(pair_[0], received.data(), received.size(), 0), long(big.size())); });
    EXPECT_EQ(SendSocket(pair_[1], big), long(big.size()));
    reader.join();
    EXPECT_TRUE(received == big);

    close(pair_[0]);
    pair_[0] = -1;
    // No SIGPIPE: the process lives on and the failure is reported.
    EXPECT_EQ(SendSocket(pair_[1], "lost"), -2);
}

TEST_F(NetworkTest, SendTellsOfEachWaitForRoom) {
    // The reader takes nothing until the sender has begun to wait for room;
    // each wait is told before it begins and after it ends.
    struct Told {
        std::vector<bool> notes;  // appended by the sending thread alone
        std::atomic<bool> waited{false};
    } told;
    SendWaitNote note{[](void* arg, bool waiting) {
                          auto* t = static_cast<Told*>(arg);
                          t->notes.push_back(waiting);
                          t->waited = true;
                          t->waited.notify_one();
                      },
                      &told};
    const std::string body(4 * 1024 * 1024, 'w');
    std::string received(4 + body.size(), '\0');
    std::thread reader([&] {
        told.waited.wait(false);
        EXPECT_EQ(RecvSocket(pair_[0], received.data(), received.size(), 0), long(received.size()));
    });
    EXPECT_EQ(SendSocketParts(pair_[1], "head", body, false, &note), long(received.size()));
    reader.join();
    EXPECT_TRUE(received == "head" + body);
    ASSERT_FALSE(told.notes.empty());
    for (size_t i = 0; i < told.notes.size(); i++)
        EXPECT_EQ(told.notes[i], i % 2 == 0) << i;
    EXPECT_FALSE(told.notes.back());
}

TEST_F(NetworkTest, AllowListMatchesWholeAddresses) {
    ASSERT_EQ(SetAddressesAllowed("192.168.0.5,10.0.0.11"), 0);
    struct Case {
        const char* client;
        int local_access;
        int accepted;
    } cases[] = {
        {"10.0.0.1", 0, 0},   {"10.0.0.11", 0, 1}, {"192.168.0.5", 0, 1}, {"0.0.0.11", 0, 0},
        {"92.168.0.5", 0, 0}, {"127.0.0.1", 0, 0}, {"127.0.0.1", 1, 1},   {"10.0.0.1", 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SetLocalAccessAllowed(c.local_access), 0);
        std::string text;
        EXPECT_EQ(IsClientAccepted(Addr(c.client), &text), c.accepted)
            << c.client << " local " << c.local_access;
        EXPECT_EQ(text, c.client);
    }
    ASSERT_EQ(SetAddressesAllowed("10.0.0.1; 10.0.0.2 ,x10.0.0.3"), 0);
    std::string text;
    EXPECT_EQ(IsClientAccepted(Addr("10.0.0.2"), &text), 1);
    EXPECT_EQ(IsClientAccepted(Addr("10.0.0.3"), &text), 1);

    EXPECT_EQ(SetAddressesAllowed(std::string(1024, '1')), -1);
    EXPECT_EQ(IsClientAccepted(Addr("10.0.0.2"), &text), 1);  // the old list stays
    EXPECT_EQ(SetAddressesAllowed(std::string(1023, '1')), 0);
    EXPECT_EQ(SetLocalAccessAllowed(2), -1);
}

TEST_F(NetworkTest, LocalAccessAcceptsTheHostsOwnAddresses) {
    ASSERT_EQ(SetAddressesAllowed(""), 0);
    ASSERT_EQ(SetLocalAccessAllowed(1), 0);
    std::string text;
    EXPECT_EQ(IsClientAccepted(Addr("203.0.113.77"), &text), 0);
    std::string addresses;
    int rc = GetLocalHostAddr(&addresses, 1024);
    if (rc == 0) {
        ASSERT_GE(addresses.size(), 10u);
        EXPECT_EQ(addresses.substr(addresses.size() - 10), ",127.0.0.1");
        std::string first = addresses.substr(0, addresses.find(','));
        EXPECT_EQ(IsClientAccepted(Addr(first.c_str()), &text), 1) << first;
        // A small buffer gets only the addresses that fit whole.
        EXPECT_EQ(GetLocalHostAddr(&addresses, first.size() + 1), 0);
        EXPECT_EQ(addresses, first);
    } else {
        EXPECT_EQ(rc, -2);  // a host whose name does not resolve
    }
    // The addresses of the host's interfaces are its own as well.
    int index = 0, operational = 0;
    std::string address, mask, gateway;
    if (GetLocalIpConfiguration(&index, &operational, &address, 16, &mask, 16, &gateway, 16) == 0) {
        EXPECT_EQ(IsClientAccepted(Addr(address.c_str()), &text), 1) << address;
    }
}

TEST_F(NetworkTest, ListenerRefusesBadAddressAndServesAllowedClients) {
    int sock = 5;
    EXPECT_EQ(CreateSrvSocketExt("300.1.1.1", 0, 5, &sock), -3);
    EXPECT_EQ(sock, -1);

    int listener = -1;
    ASSERT_EQ(CreateSrvSocketExt("INADDR_ANY", 0, 5, &listener), 0);
    int port = SocketLocalPort(listener);
    ASSERT_GT(port, 0);

    int client = -1;
    ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &client, 2000), 0);
    int served = -1;
    std::string text;
    ASSERT_EQ(AcceptClient(listener, &served, &text), 1);
    EXPECT_EQ(text, "127.0.0.1");
    EXPECT_EQ(SendSocket(client, "ping\n"), 5);
    std::string line, terminator;
    EXPECT_EQ(ReadLineFromSocket(served, &line, 512, &terminator), 4);
    EXPECT_EQ(CloseSocket(served), 0);
    EXPECT_EQ(CloseSocket(client), 0);

    // A client not on the list is closed without a byte.
    ASSERT_EQ(SetAddressesAllowed("10.9.9.9"), 0);
    ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &client, 2000), 0);
    EXPECT_EQ(AcceptClient(listener, &served, &text), 0);
    EXPECT_EQ(served, -1);
    char byte;
    EXPECT_LE(recv(client, &byte, 1, 0), 0);
    CloseSocket(client);
    CloseSocket(listener);
}

TEST_F(NetworkTest, ConnectGivesUpAfterItsTimeOut) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    int port = FreePort();
    int sock = 7;
    int64_t before = clock.NowMicros();
    EXPECT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &sock, 3000), -9);
    EXPECT_EQ(sock, -1);
    EXPECT_GE(clock.NowMicros() - before, 3000 * 1000);
    EXPECT_LE(clock.NowMicros() - before, 3100 * 1000);

    EXPECT_EQ(CreateClntSocketExt2("1.2.3", 0, "127.0.0.1", port, &sock, 100), -5);
    EXPECT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "localhost", port, &sock, 100), -7);
    EXPECT_EQ(sock, -1);
}

TEST_F(NetworkTest, ConnectWaitsForALateListener) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    int port = FreePort();
    int sock = -1;
    // The listener comes up while the client is still trying.
    std::atomic<int> listener{-1};
    std::atomic<bool> gave_up{false};
    std::thread late([&] {
        while (clock.NowMicros() < 2000000 && !gave_up)
            std::this_thread::yield();
        int l = -1;
        CreateSrvSocketExt("127.0.0.1", port, 1, &l);
        listener = l;
    });
    EXPECT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &sock, kConnectForever), 0);
    gave_up = true;
    late.join();
    EXPECT_GE(sock, 0);
    CloseSocket(sock);
    CloseSocket(listener);
}

TEST_F(NetworkTest, LocalInterfaceQueries) {
    std::string mac;
    EXPECT_EQ(GetIfMacAddr("127.0.0.1", &mac, 8), 0);
    EXPECT_EQ(mac.size(), 6u);  // the loopback's all-zero hardware address
    EXPECT_EQ(GetIfMacAddr("10.0.0.11,127.0.0.1", &mac, 4), 0);
    EXPECT_EQ(mac.size(), 4u);
    EXPECT_EQ(GetIfMacAddr("127.0.0.10", &mac, 8), -4);

    EXPECT_EQ(IsInterfaceOperational(int(if_nametoindex("lo"))), 1);
    EXPECT_EQ(IsInterfaceOperational(999999), 0);

    int index = 0, operational = 0;
    std::string address, mask, gateway;
    int rc = GetLocalIpConfiguration(&index, &operational, &address, 16, &mask, 16, &gateway, 16);
    if (rc == 0) {
        EXPECT_NE(address, "127.0.0.1");
        EXPECT_GT(index, 0);
        EXPECT_EQ(GetLocalIpConfiguration(&index, &operational, &address, 4, &mask, 16, &gateway, 16), -80);
    } else {
        EXPECT_EQ(rc, 5023);  // a machine with the loopback only
    }
}

TEST_F(NetworkTest, PollSetReportsReadySocketsWakeUpsAndTimeOuts) {
    PollSet set;
    ASSERT_EQ(PollSetCreate(&set), 0);
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    const std::vector<int> watched = {pair_[0], other[0]};
    std::vector<int> ready = {99};
    bool woken = true;

    // Nothing arrives: the time-out ends the wait with nothing ready.
    EXPECT_EQ(PollSetWait(&set, watched, 0, &ready, &woken), 0);
    EXPECT_TRUE(ready.empty());
    EXPECT_FALSE(woken);

    // Data on one socket and a closed peer on the other: both are ready, in the
    // order they were given.
    ASSERT_EQ(SendSocket(other[1], "x"), 1);
    shutdown(pair_[1], SHUT_WR);
    EXPECT_EQ(PollSetWait(&set, watched, -1, &ready, &woken), 2);
    EXPECT_EQ(ready, watched);
    EXPECT_FALSE(woken);

    // Wakes that come before the wait merge into one, which the wait consumes.
    PollSetWake(&set);
    PollSetWake(&set);
    EXPECT_EQ(PollSetWait(&set, {}, -1, &ready, &woken), 1);
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(PollSetWait(&set, {}, 0, &ready, &woken), 0);
    EXPECT_FALSE(woken);

    // A wake from another thread ends a wait without limit on a socket that
    // gets nothing.
    char byte;
    ASSERT_EQ(RecvSocket(other[0], &byte, 1, 0), 1);
    std::thread waker([&set] { PollSetWake(&set); });
    EXPECT_EQ(PollSetWait(&set, {other[0]}, -1, &ready, &woken), 1);
    waker.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready.empty());

    PollSetFree(&set);
    EXPECT_EQ(set.wake_fd, -1);
    PollSetFree(&set);  // a freed set may be freed again
    close(other[0]);
    close(other[1]);
}

TEST_F(NetworkTest, PollSetWatchesArmedSocketsWakeUpsAndTimeOuts) {
    PollSet set;
    ASSERT_EQ(PollSetCreate(&set), 0);
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    ASSERT_EQ(PollSetWatch(&set, pair_[0]), 0);
    ASSERT_EQ(PollSetWatch(&set, other[0]), 0);
    std::vector<int> ready = {99};
    bool woken = true;

    // Nothing arrives: the time-out ends the wait with nothing ready.
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    EXPECT_TRUE(ready.empty());
    EXPECT_FALSE(woken);

    // Data on one socket and a closed peer on the other: both are ready.
    ASSERT_EQ(SendSocket(other[1], "x"), 1);
    shutdown(pair_[1], SHUT_WR);
    EXPECT_EQ(PollSetWait(&set, -1, &ready, &woken), 2);
    std::sort(ready.begin(), ready.end());
    std::vector<int> both = {pair_[0], other[0]};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ready, both);
    EXPECT_FALSE(woken);

    // Each was reported once: still readable, they are not reported again until
    // watched anew, and then at once.
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    ASSERT_EQ(PollSetWatch(&set, other[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, std::vector<int>{other[0]});

    // Wakes that come before the wait merge into one, which the wait consumes.
    PollSetWake(&set);
    PollSetWake(&set);
    EXPECT_EQ(PollSetWait(&set, -1, &ready, &woken), 1);
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready.empty());
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    EXPECT_FALSE(woken);

    // A wake from another thread ends a wait without limit on a socket that
    // gets nothing.
    char byte;
    ASSERT_EQ(RecvSocket(other[0], &byte, 1, 0), 1);
    ASSERT_EQ(PollSetWatch(&set, other[0]), 0);
    std::thread waker([&set] { PollSetWake(&set); });
    EXPECT_EQ(PollSetWait(&set, -1, &ready, &woken), 1);
    waker.join();
    EXPECT_TRUE(woken);
    EXPECT_TRUE(ready.empty());

    // A socket that is always watched is reported in every wait while readable.
    int always[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, always), 0);
    ASSERT_EQ(PollSetWatchAlways(&set, always[0]), 0);
    ASSERT_EQ(SendSocket(always[1], "y"), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, std::vector<int>{always[0]});

    PollSetFree(&set);
    EXPECT_EQ(set.wake_fd, -1);
    EXPECT_EQ(set.epoll_fd, -1);
    PollSetFree(&set);  // a freed set may be freed again
    for (int fd : {other[0], other[1], always[0], always[1]})
        close(fd);
}

// A socket watched for arrivals is reported once for what is there when it is
// first watched and once for each later arrival, read or not; SocketHasInput
// tells data, a closed peer and nothing apart without taking a byte.
TEST_F(NetworkTest, PollSetReportsArrivalsOnceEach) {
    PollSet set;
    ASSERT_EQ(PollSetCreate(&set), 0);
    std::vector<int> ready;
    bool woken = false;
    const std::vector<int> reported = {pair_[0]};
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketIdle);
    ASSERT_EQ(SendSocket(pair_[1], "a"), 1);
    ASSERT_EQ(PollSetWatchArrivals(&set, pair_[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, reported);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);  // unread, but nothing new
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketData);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketData);  // the peek took nothing

    // Each arrival is reported again without the socket being watched anew,
    // whether the bytes before it were read or not.
    char bytes[4];
    ASSERT_EQ(RecvSocket(pair_[0], bytes, 1, 0), 1);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketIdle);
    ASSERT_EQ(SendSocket(pair_[1], "b"), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, reported);
    ASSERT_EQ(SendSocket(pair_[1], "c"), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, reported);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    ASSERT_EQ(RecvSocket(pair_[0], bytes, 2, 0), 2);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketIdle);

    // The peer's close is an arrival too. Coming with the last data it is the
    // same arrival, never reported again once the data is read: only
    // SocketHasInput still tells that the peer has ended.
    ASSERT_EQ(SendSocket(pair_[1], "d"), 1);
    shutdown(pair_[1], SHUT_WR);
    EXPECT_EQ(PollSetWait(&set, -1, &ready, &woken), 1);
    EXPECT_EQ(ready, reported);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketData);
    ASSERT_EQ(RecvSocket(pair_[0], bytes, 1, 0), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketEnded);
    EXPECT_EQ(SocketHasInput(pair_[0]), kSocketEnded);
    PollSetFree(&set);
}

TEST_F(NetworkTest, PollSetReportsAReadableSocketAgainWhenAsked) {
    // Bytes left unread are not reported again by themselves; asked, the set
    // reports the socket once more when it is readable, and not otherwise.
    // The peer's end counts as readable.
    PollSet set;
    ASSERT_EQ(PollSetCreate(&set), 0);
    std::vector<int> ready, ended;
    bool woken = false;
    const std::vector<int> reported = {pair_[0]};
    ASSERT_EQ(SendSocket(pair_[1], "ab"), 2);
    ASSERT_EQ(PollSetWatchArrivals(&set, pair_[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    char byte;
    ASSERT_EQ(RecvSocket(pair_[0], &byte, 1, 0), 1);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    ASSERT_EQ(PollSetReportAgain(&set, pair_[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 1);
    EXPECT_EQ(ready, reported);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);
    ASSERT_EQ(RecvSocket(pair_[0], &byte, 1, 0), 1);
    ASSERT_EQ(PollSetReportAgain(&set, pair_[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken), 0);  // nothing is left
    shutdown(pair_[1], SHUT_WR);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken, &ended), 1);
    ASSERT_EQ(PollSetReportAgain(&set, pair_[0]), 0);
    EXPECT_EQ(PollSetWait(&set, 0, &ready, &woken, &ended), 1);
    EXPECT_EQ(ended, reported);
    PollSetFree(&set);
}

// A refused client over TCP gets the whole answer (or none when there is none)
// and then a clean end of data, though the server never read its request.
TEST_F(NetworkTest, RefusedClientReadsTheAnswerWithoutReset) {
    int listener = -1;
    ASSERT_EQ(CreateSrvSocketExt("127.0.0.1", 0, 5, &listener), 0);
    int port = SocketLocalPort(listener);
    for (std::string answer : {std::string("HTTP/1.1 503 Service Unavailable\r\n\r\nfull"), std::string()}) {
        int client = -1, served = -1;
        std::string text;
        ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", port, &client, 2000), 0);
        ASSERT_EQ(AcceptClient(listener, &served, &text), 1);
        ASSERT_EQ(SendSocket(client, "POST /Brasko HTTP/1.1\r\n" + std::string(20000, 'b')), 20023);
        EXPECT_EQ(RefuseClientSocket(served, answer), 0);
        std::string got;
        char buf[4096];
        long n;
        while ((n = RecvSocket(client, buf, sizeof buf, 0)) > 0)
            got.append(buf, size_t(n));
        EXPECT_EQ(n, 0) << "the connection was reset";
        EXPECT_EQ(got, answer);
        CloseSocket(client);
    }
    CloseSocket(listener);
}

// What the client end of a pair has received, without waiting; *ended when
// the server's end of data came.
std::string Received(int sock, bool* ended) {
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0)
        got.append(buf, size_t(n));
    *ended = n == 0;
    return got;
}

// Sends an earlier answer in writes of `chunk` bytes until the socket takes no
// more (its peer reads nothing); what it took.
std::string FillUnread(int sock, size_t chunk) {
    std::string earlier;
    const std::string bytes(chunk, 'e');
    for (ssize_t n; (n = send(sock, bytes.data(), bytes.size(), MSG_DONTWAIT)) > 0;)
        earlier.append(bytes, 0, size_t(n));
    return earlier;
}

// A refused connection ended without waiting: an earlier answer the client
// has not read yet fills the socket, and the client still sends. What it
// sends is dropped, the refusal goes out once the client makes room, then
// the end of data; the socket is closed once the client has ended too, or
// once the linger has passed.
TEST_F(NetworkTest, ClosingSocketEndsBehindEarlierAnswersWithoutWaiting) {
    platform::TestClock clock;
    platform::ScopedClock scoped(&clock);
    const int server = pair_[0], client = pair_[1];
    const std::string earlier = FillUnread(server, 4096);
    ASSERT_EQ(SendSocket(client, "POST /refused"), 13);
    ClosingSocket closing;
    ClosingSocketBegin(&closing, "503", 2000);
    EXPECT_EQ(ClosingSocketStep(&closing, server), kClosingInput | kClosingRoom);
    EXPECT_EQ(SocketHasInput(server), kSocketIdle);  // the refused request is dropped
    bool ended = false;
    std::string got = Received(client, &ended);
    EXPECT_EQ(ClosingSocketStep(&closing, server), kClosingInput);
    got += Received(client, &ended);
    EXPECT_TRUE(got == earlier + "503") << got.size() << " of " << earlier.size() + 3;
    EXPECT_TRUE(ended);
    shutdown(client, SHUT_WR);
    EXPECT_EQ(ClosingSocketStep(&closing, server), kClosingDone);
    pair_[0] = -1;

    // A client that never ends: closed once the linger has passed.
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    ClosingSocketBegin(&closing, "503", 2000);
    EXPECT_EQ(ClosingSocketStep(&closing, other[0]), kClosingInput);
    clock.Advance(2000 * 1000);
    EXPECT_EQ(ClosingSocketStep(&closing, other[0]), kClosingDone);
    EXPECT_EQ(Received(other[1], &ended), "503");
    EXPECT_TRUE(ended);
    close(other[1]);
}

// A slow reader on 127.0.0.1 (a small receive window) whose earlier answer
// fills the connection, unread, when it sends its next call. The test clock
// runs the server's waits.
class SlowReaderTest : public NetworkTest {
  protected:
    void SetUp() override {
        NetworkTest::SetUp();
        ASSERT_EQ(CreateSrvSocketExt("127.0.0.1", 0, 5, &listener_), 0);
        client_ = socket(AF_INET, SOCK_STREAM, 0);
        int window = 16384;
        setsockopt(client_, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(uint16_t(SocketLocalPort(listener_)));
        addr.sin_addr = Addr("127.0.0.1");
        ASSERT_EQ(connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::string text;
        ASSERT_EQ(AcceptClient(listener_, &server_, &text), 1);
        earlier_ = FillUnread(server_, 65536);
        ASSERT_EQ(SendSocket(client_, "POST /second"), 12);
    }
    void TearDown() override {
        CloseSocket(client_);
        CloseSocket(listener_);
        NetworkTest::TearDown();
    }
    // Reads what the client gets to its end, calling `each` after every read;
    // *error is 0 at the end of data, else the failure's errno.
    template <typename Each>
    std::string ReadToEnd(int* error, Each each) {
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = recv(client_, buf, sizeof buf, 0)) > 0) {
            got.append(buf, size_t(n));
            each();
        }
        *error = n == 0 ? 0 : errno;
        return got;
    }

    platform::TestClock clock_;
    platform::ScopedClock scoped_{&clock_};
    int listener_ = -1, server_ = -1, client_ = -1;
    std::string earlier_;
};

// Its next call is refused, and it sends again long after the refusal. The
// linger only begins once the client has every byte: the earlier answer
// arrives whole, then the refusal and the end of data, and nothing resets the
// connection.
TEST_F(SlowReaderTest, RefusalLingersOnlyOnceEarlierAnswersAreOut) {
    ClosingSocket closing;
    ClosingSocketBegin(&closing, "503", 2000);
    EXPECT_NE(ClosingSocketStep(&closing, server_), kClosingDone);
    clock_.Advance(5 * 1000 * 1000);  // well past the linger, the answers still on their way
    ASSERT_NE(ClosingSocketStep(&closing, server_), kClosingDone);
    ASSERT_EQ(SendSocket(client_, "POST /third"), 11);

    int wait = kClosingInput, error = 0;
    const std::string got = ReadToEnd(&error, [&] {
        if (wait != kClosingDone) wait = ClosingSocketStep(&closing, server_);
    });
    EXPECT_EQ(error, 0) << "the connection was reset: " << std::strerror(error);
    EXPECT_TRUE(got == earlier_ + "503") << got.size() << " of " << earlier_.size() + 3;
    // Everything is out: the linger runs from now, then the socket is closed.
    // The client's last acknowledgement is the kernel's to send (a delayed
    // one takes tens of milliseconds, more on a loaded machine): asked again
    // every 10 ms for up to 30 s.
    for (int i = 0; i < 3000 && wait != kClosingDone && !closing.out; i++) {
        pollfd idle{server_, 0, 0};
        poll(&idle, 1, 10);
        wait = ClosingSocketStep(&closing, server_);
    }
    EXPECT_TRUE(closing.out);
    if (wait != kClosingDone) {
        EXPECT_NE(ClosingSocketStep(&closing, server_), kClosingDone);
        clock_.Advance(2000 * 1000);
        EXPECT_EQ(ClosingSocketStep(&closing, server_), kClosingDone);
    }
}

// A reader that keeps taking bytes of its answers, but too few to have them
// all within the closing's bound (the receive time-out here): what it takes
// does not move the bound, and once the bound has passed it is dropped with
// a reset, the answers still on their way with it.
TEST_F(SlowReaderTest, ReaderStillTakingBytesIsDroppedOnceTheBoundHasPassed) {
    SetReceiveTimeout(10000);
    ClosingSocket closing;
    ClosingSocketBegin(&closing, "503", 2000);
    std::string got;
    char buf[1024];
    int wait = kClosingInput;
    for (int second = 0; second < 10 && wait != kClosingDone; second++) {
        wait = ClosingSocketStep(&closing, server_);
        ssize_t n = recv(client_, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) got.append(buf, size_t(n));
        clock_.Advance(1000 * 1000);
    }
    EXPECT_NE(wait, kClosingDone) << "dropped before the bound";
    EXPECT_EQ(ClosingSocketStep(&closing, server_), kClosingDone);  // the bound has passed
    int error = 0;
    got += ReadToEnd(&error, [] {});
    EXPECT_EQ(error, ECONNRESET) << std::strerror(error);
    EXPECT_LT(got.size(), earlier_.size());
}

// Its connection is closed by its thread while it still sends: the close
// lingers only once the client has the whole answer.
TEST_F(SlowReaderTest, ClosingAServedConnectionLingersOnlyOnceItsAnswerIsOut) {
    const int server = server_;
    auto closed = std::async(std::launch::async, [server] { return CloseClientSocket(server, 2000); });
    // Well past the linger, the answer still on its way, in steps the closing
    // thread sees whenever it began.
    bool early = false;
    for (int i = 0; i < 6 && !early; i++) {
        clock_.Advance(1000 * 1000);
        early = closed.wait_for(std::chrono::milliseconds(2 * kReceivePollSliceMs)) == std::future_status::ready;
    }
    EXPECT_FALSE(early) << "closed before the client had the answer";
    ASSERT_EQ(SendSocket(client_, "POST /third"), 11);
    int error = 0;
    const std::string got = ReadToEnd(&error, [] {});
    EXPECT_EQ(error, 0) << "the connection was reset: " << std::strerror(error);
    EXPECT_TRUE(got == earlier_) << got.size() << " of " << earlier_.size();
    while (closed.wait_for(std::chrono::milliseconds(kReceivePollSliceMs)) != std::future_status::ready)
        clock_.Advance(1000 * 1000);  // the linger, from the moment the answer is out
    EXPECT_EQ(closed.get(), 0);
}

int g_refused_socket = -1;

void RefuseForTest(int sock) {
    g_refused_socket = sock;
    RefuseClientSocket(sock, "full");
}

// With every descriptor in use, the reserve descriptor takes a waiting client,
// which is refused, and is opened again afterwards.
TEST_F(NetworkTest, ReserveDescriptorRefusesAWaitingClientWhenDescriptorsRunOut) {
    int listener = -1;
    ASSERT_EQ(CreateSrvSocketExt("127.0.0.1", 0, 5, &listener), 0);
    int client = -1;
    ASSERT_EQ(CreateClntSocketExt2("127.0.0.1", 0, "127.0.0.1", SocketLocalPort(listener), &client, 2000), 0);
    int reserve = OpenReserveDescriptor();
    ASSERT_GE(reserve, 0);

    // Descriptors are free: the next accept takes the client, nothing is done here.
    ShedPendingClient(listener, &reserve, RefuseForTest);
    EXPECT_EQ(g_refused_socket, -1);
    EXPECT_GE(reserve, 0);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> fillers;
    for (int fd; (fd = fcntl(reserve, F_DUPFD_CLOEXEC, 0)) >= 0;)
        fillers.push_back(fd);

    int none = -1;  // no reserve: nothing can be done
    ShedPendingClient(listener, &none, RefuseForTest);
    EXPECT_EQ(none, -1);
    EXPECT_EQ(g_refused_socket, -1);

    ShedPendingClient(listener, &reserve, RefuseForTest);
    EXPECT_GE(g_refused_socket, 0);
    EXPECT_GE(reserve, 0);  // opened again after the refusal

    // No client waits any more: the reserve stays as it is.
    g_refused_socket = -1;
    int kept = reserve;
    ShedPendingClient(listener, &reserve, RefuseForTest);
    EXPECT_EQ(g_refused_socket, -1);
    EXPECT_EQ(reserve, kept);

    for (int fd : fillers)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_FALSE(fillers.empty());

    std::string got;
    char buf[64];
    long n;
    while ((n = RecvSocket(client, buf, sizeof buf, 0)) > 0)
        got.append(buf, size_t(n));
    EXPECT_EQ(got, "full");
    CloseReserveDescriptor(&reserve);
    EXPECT_EQ(reserve, -1);
    CloseSocket(client);
    CloseSocket(listener);
}

}  // namespace
