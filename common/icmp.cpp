// ICMP echo over a raw socket on Linux.
#include "common/icmp.h"

#include <arpa/inet.h>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/prglog.h"
#include "platform/clock.h"
#include "platform/process.h"

namespace {

const char kLogModule[] = "common/icmp";

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kReplyBufferSize = 2012;
constexpr size_t kMinReplySize = 32;

// The pending echo: one raw socket, its target and the send tick, process-wide.
struct PendingEcho {
    std::mutex lock;
    int sock = -1;
    in_addr target{};
    uint32_t send_tick = 0;
};

PendingEcho& Pending() {
    static PendingEcho pending;
    return pending;
}

// The system's millisecond tick count, from the injectable clock.
uint32_t TickCount() {
    return uint32_t(platform::NowMicros() / 1000);
}

bool ResolveHost(const char* host, in_addr* addr) {
    if (!host || !*host) return false;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
    *addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
    freeaddrinfo(res);
    return true;
}

// Closes the pending socket; the caller holds the lock.
void ClosePendingLocked(PendingEcho& p) {
    if (p.sock >= 0) close(p.sock);
    p.sock = -1;
}

// Makes the raw socket and sends the request; the caller holds the lock and
// has checked that no socket is present.
int SendLocked(PendingEcho& p, const in_addr& target, int ttl, int send_timeout_ms) {
    int sock = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (sock < 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "creating raw socket failed", -3);
        return -3;
    }
    p.sock = sock;
    timeval tv{send_timeout_ms / 1000, (send_timeout_ms % 1000) * 1000};
    if (setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "failed setting socket send timeout %d [ms]", send_timeout_ms);
        ClosePendingLocked(p);
        return -4;
    }
    if (setsockopt(sock, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl) != 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "failed setting TTL socket option", ttl);
        ClosePendingLocked(p);
        return -5;
    }
    // Let the kernel hand this socket echo replies only; without the filter a raw
    // socket also receives every other ICMP message of the host.
    icmp_filter filter{~(1u << ICMP_ECHOREPLY)};
    setsockopt(sock, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);

    p.target = target;
    p.send_tick = TickCount();
    std::vector<uint8_t> request = IcmpBuildEchoRequest(IcmpEchoId(), p.send_tick);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    ssize_t n = sendto(sock, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (n < 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "failed sending ICMP echo request message", -6);
        ClosePendingLocked(p);
        return -6;
    }
    if (size_t(n) != request.size()) {
        LOG_NUM(LOG_ERROR, "malformed packet while sending ICMP echo request", long(n));
        ClosePendingLocked(p);
        return -7;
    }
    return 0;
}

// Waits for the next datagram on the socket until the deadline. 1 readable,
// 0 time-out, -1 wait failed.
int WaitReadable(int sock, int64_t deadline_micros) {
    for (;;) {
        int64_t left_ms = (deadline_micros - platform::NowMicros() + 999) / 1000;
        if (left_ms < 0) left_ms = 0;
        pollfd pfd{sock, POLLIN, 0};
        int rc = poll(&pfd, 1, int(left_ms));
        if (rc > 0) return 1;
        if (rc == 0) return 0;
        if (errno != EINTR) return -1;
    }
}

// Examines one received datagram (IP header and ICMP message). 0 our reply,
// 1 not an echo reply (to be passed over), else the negative result.
int CheckReply(const uint8_t* data, size_t n, const sockaddr_in& from, const in_addr& target) {
    // The IP header's length is read from the packet, so header options cannot
    // shift the identifier we compare.
    size_t ip_len = n > 0 ? size_t(data[0] & 0x0f) * 4 : 0;
    if (n >= ip_len + 8 && ip_len >= 20 && data[ip_len] != kEchoReply) return 1;
    if (from.sin_addr.s_addr != target.s_addr) {
        char text[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
        LOG_STR(LOG_ERROR, "ICMP echo reply sender address does not match target", text);
        return -5;
    }
    if (n < kMinReplySize || n < ip_len + 8 || ip_len < 20) {
        LOG_NUM(LOG_ERROR, "ICMP echo reply message too short", long(n));
        return -6;
    }
    uint16_t id = uint16_t(data[ip_len + 4] << 8 | data[ip_len + 5]);
    if (id != IcmpEchoId()) {
        LOG_NUM(LOG_ERROR, "ICMP echo reply ID does not match request ID", id);
        return -7;
    }
    return 0;
}

}  // namespace

uint16_t IcmpChecksum(const uint8_t* data, size_t len) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (len % 2) sum += uint32_t(data[len - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return uint16_t(~sum);
}

std::vector<uint8_t> IcmpBuildEchoRequest(uint16_t id, uint32_t send_tick) {
    std::vector<uint8_t> packet(kIcmpEchoSize, 0x45);
    packet[0] = kEchoRequest;
    packet[1] = 0;
    packet[2] = packet[3] = 0;
    packet[4] = uint8_t(id >> 8);
    packet[5] = uint8_t(id);
    packet[6] = packet[7] = 0;  // sequence number 0
    std::memcpy(&packet[8], &send_tick, 4);
    uint16_t sum = IcmpChecksum(packet.data(), packet.size());
    packet[2] = uint8_t(sum >> 8);
    packet[3] = uint8_t(sum);
    return packet;
}

uint16_t IcmpEchoId() {
    return uint16_t(platform::ProcessId() & 0xffff);
}

int SendEchoRequest(const char* host, int ttl, int send_timeout_ms) {
    PendingEcho& p = Pending();
    std::lock_guard<std::mutex> guard(p.lock);
    // Testing for a present socket and creating the new one is one step, so a
    // second ping running at the same moment is refused instead of interleaved.
    if (p.sock >= 0) {
        LOG_NUM(LOG_ERROR, "socket handle already present", p.sock);
        return -1;
    }
    in_addr target{};
    if (!ResolveHost(host, &target)) {
        LOG_STR(LOG_ERROR, "failed getting entry for host", host ? host : "");
        return -2;
    }
    return SendLocked(p, target, ttl, send_timeout_ms);
}

int RecvEchoReply(int timeout_ms, int* rtt_ms) {
    PendingEcho& p = Pending();
    int sock;
    in_addr target;
    uint32_t send_tick;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        sock = p.sock;
        target = p.target;
        send_tick = p.send_tick;
    }
    if (sock < 0) {
        LOG_NUM(LOG_ERROR, "no socket for ICMP echo reply", -1);
        return -1;
    }
    // The wait runs without the lock: a second ping meanwhile finds the socket
    // present and fails at once rather than queueing behind this one.
    int64_t deadline = platform::NowMicros() + int64_t(timeout_ms) * 1000;
    int result = 0;
    int foreign = 0;
    for (;;) {
        int ready = WaitReadable(sock, deadline);
        if (ready < 0) {
            LOG_SYSERR();
            result = -2;
            break;
        }
        if (ready == 0) {
            LOG_NUM(LOG_INFO, "timed out while selecting descriptors", timeout_ms);
            result = foreign != 0 ? foreign : -3;
            break;
        }
        uint8_t data[kReplyBufferSize];
        sockaddr_in from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(sock, data, sizeof data, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        uint32_t now = TickCount();
        if (n < 0) {
            LOG_SYSERR();
            result = -4;
            break;
        }
        result = CheckReply(data, size_t(n), from, target);
        if (result == 1) continue;
        // The raw socket sees every echo reply of the host: one from another
        // sender or with another identifier answers some other program's ping
        // and is no reason to give up on ours.
        if (result == -5 || result == -7) {
            foreign = result;
            continue;
        }
        if (result == 0 && rtt_ms) *rtt_ms = int(now - send_tick);
        break;
    }
    std::lock_guard<std::mutex> guard(p.lock);
    ClosePendingLocked(p);
    return result;
}

namespace {

int PingWithStats(const char* host, const PingParams& params, PingStats* stats) {
    *stats = PingStats{};
    long sum = 0;
    for (int k = 1; k <= params.count; k++) {
        if (SendEchoRequest(host, params.ttl, params.send_timeout_ms) != 0) {
            LOG_STR(LOG_ERROR, "failed sending echo request within timeout", host ? host : "");
            return -1;
        }
        stats->sent++;
        int rtt = 0;
        if (RecvEchoReply(params.reply_timeout_ms, &rtt) == 0) {
            stats->replies++;
            sum += rtt;
        } else if (params.flags & kPingTolerateMissing) {
            LOG_NUM(LOG_INFO, "failed receiving echo reply within timeout", k);
        } else {
            LOG_NUM(LOG_ERROR, "failed receiving echo reply within timeout", k);
            stats->avg_ms = stats->replies ? int(sum / stats->replies) : 0;
            return -2;
        }
        if (k < params.count - 1) platform::SleepMillis(params.pause_ms);
    }
    stats->avg_ms = stats->replies ? int(sum / stats->replies) : 0;
    return 0;
}

class RawEchoProbe : public EchoProbe {
  public:
    int Ping(const std::string& host, const PingParams& params, PingStats* stats) override {
        return PingWithStats(host.c_str(), params, stats);
    }
};

}  // namespace

int DoPing(const char* host, int flags, int count, int ttl, int pause_ms, int send_timeout_ms,
           int reply_timeout_ms, int* replies, int* avg_ms) {
    PingParams params{flags, count, ttl, pause_ms, send_timeout_ms, reply_timeout_ms};
    PingStats stats;
    int rc = PingWithStats(host, params, &stats);
    if (replies) *replies = stats.replies;
    if (avg_ms) *avg_ms = stats.avg_ms;
    return rc;
}

EchoProbe* RealEchoProbe() {
    static RawEchoProbe probe;
    return &probe;
}
