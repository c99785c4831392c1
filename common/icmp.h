// ICMP echo ("ping") of the reachability probe: is the diagnostic head on the
// network at all?
//
// The echo runs on a raw ICMP socket (the server runs as root). One raw socket,
// its target and the send time are process-wide between SendEchoRequest and
// RecvEchoReply, so only one ping runs at a time: a second one started meanwhile
// fails with -1 instead of mixing its replies with the first.
//
// Callers that judge reachability go through the EchoProbe interface, so tests
// can put a fake in place of the real network (DhSetProbeConfig in common/dh.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Size of an echo request: 8 bytes header, 4 bytes send time, 64 filler bytes.
constexpr size_t kIcmpEchoSize = 76;

// DoPing flag: a missing reply is noted and the ping goes on.
constexpr int kPingTolerateMissing = 1;

// The Internet checksum (RFC 1071) of the bytes, ready to store big-endian.
uint16_t IcmpChecksum(const uint8_t* data, size_t len);

// The 76-byte echo request: type 8, code 0, checksum, the identifier, sequence
// number 0, the send tick (milliseconds) and 64 bytes 0x45.
std::vector<uint8_t> IcmpBuildEchoRequest(uint16_t id, uint32_t send_tick);

// The identifier this process puts into its requests: the low 16 bits of its id.
uint16_t IcmpEchoId();

// Resolves the host (name or dotted address) and sends one echo request on a new
// raw socket with the TTL and the send time-out. The socket stays open for the
// reply. 0; -1 a socket is already present; -2 host unknown; -3 raw socket not
// created; -4 send time-out not set; -5 TTL not set; -6 send failed; -7 not all
// bytes sent. On failure no socket is left open.
int SendEchoRequest(const char* host, int ttl, int send_timeout_ms);

// Waits at most timeout_ms for the reply to the pending request and closes the
// socket in every case. rtt_ms gets the round-trip time. 0; -1 no socket;
// -2 wait failed; -3 time-out; -4 receive failed; -5 sender is not the target;
// -6 reply shorter than 32 bytes; -7 identifier differs. ICMP messages other than
// echo replies (on the loopback device the raw socket also sees the request), and
// echo replies from another sender or with another identifier (answers to other
// programs' pings), are passed over while the time-out lasts; a time-out after
// such a foreign reply gives -5 or -7 for the last one seen instead of -3.
int RecvEchoReply(int timeout_ms, int* rtt_ms);

// Sends count echo requests, each followed by a wait for its reply, with a pause
// after the k-th request while k < count - 1. replies gets the number of replies,
// avg_ms their average round-trip time (0 without replies). 0; -1 a request could
// not be sent; -2 a reply was missed and flags lacks kPingTolerateMissing.
int DoPing(const char* host, int flags, int count, int ttl, int pause_ms, int send_timeout_ms,
           int reply_timeout_ms, int* replies, int* avg_ms);

// The parameters of one ping.
struct PingParams {
    int flags = kPingTolerateMissing;
    int count = 5;
    int ttl = 30;
    int pause_ms = 200;
    int send_timeout_ms = 10;
    int reply_timeout_ms = 300;
};

// What one ping found.
struct PingStats {
    int sent = 0;
    int replies = 0;
    int avg_ms = 0;
};

// The echo probe as its callers see it. Implementations must be thread-safe.
class EchoProbe {
  public:
    virtual ~EchoProbe() = default;
    // Pings the host; returns DoPing's result and fills stats.
    virtual int Ping(const std::string& host, const PingParams& params, PingStats* stats) = 0;
};

// The probe over DoPing and the raw socket. Never freed.
EchoProbe* RealEchoProbe();
