// UDP sockets of the reachability probe on Linux.
#include "common/udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/prglog.h"
#include "platform/clock.h"

namespace {

// Wraps the IPv4 datagram calls of the system and turns their failures into negative codes with
// log entries. UdpOpen gives a bound socket for receiving, and UdpCreate an unbound one that is
// enough for sending. Text addresses pass through one conversion, in which an empty address means
// all interfaces; sending therefore refuses an empty one beforehand. The caller owns the
// descriptor until UdpClose.
const char kLogModule[] = "common/udp";

bool ToSockaddr(const char* addr, uint16_t port, sockaddr_in* sa) {
    std::memset(sa, 0, sizeof *sa);
    sa->sin_family = AF_INET;
    sa->sin_port = htons(port);
    if (!addr || !*addr) {
        sa->sin_addr.s_addr = htonl(INADDR_ANY);
        return true;
    }
    // inet_pton takes only dotted IPv4 text, so a host name gives false and no lookup is made.
    return inet_pton(AF_INET, addr, &sa->sin_addr) == 1;
}

}  // namespace

int UdpOpen(const char* local_addr, uint16_t port) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) {
        LOG_SYSERR();
        return -1;
    }
    int on = 1;
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        // Logged before the close, which could overwrite errno.
        LOG_SYSERR();
        close(sock);
        return -2;
    }
    sockaddr_in sa;
    if (!ToSockaddr(local_addr, port, &sa)) {
        LOG_STR(LOG_ERROR, "invalid local address", local_addr);
        close(sock);
        return -4;
    }
    if (local_addr && *local_addr) LOG_STR(LOG_PROG, "Local address of socket is", local_addr);
    if (bind(sock, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "failed binding socket to port", port);
        close(sock);
        return -4;
    }
    return sock;
}

int UdpRecvFrom(int sock, int timeout_ms, std::string* sender, uint8_t* buf, size_t size) {
    // Cleared before waiting, so the buffer holds zeros after a time-out too; with size 0 buf is
    // not touched.
    if (size > 0) std::memset(buf, 0, size);
    // poll rather than select: descriptors above FD_SETSIZE stay safe. An
    // interrupted wait goes on with the time that is left.
    int64_t deadline = platform::NowMicros() + int64_t(timeout_ms) * 1000;
    for (;;) {
        pollfd pfd{sock, POLLIN, 0};
        // Rounds up to whole milliseconds: 1500 us left give (1500 + 999) / 1000 = 2. Rounding
        // down would turn the last part of a millisecond into a wait of 0 and time out early.
        int64_t left_ms = (deadline - platform::NowMicros() + 999) / 1000;
        // Once the deadline has passed, a wait of 0 still picks up a datagram that is already
        // queued.
        int rc = poll(&pfd, 1, left_ms > 0 ? int(left_ms) : 0);
        if (rc > 0) break;
        if (rc == 0) {
            LOG_NUM(LOG_INFO, "timed out while selecting descriptors", timeout_ms);
            return -2;
        }
        if (errno != EINTR) {
            LOG_SYSERR();
            LOG_NUM(LOG_ERROR, "select() failed - network unreachable?", sock);
            return -1;
        }
    }
    sockaddr_in from{};
    socklen_t from_len = sizeof from;
    ssize_t n = recvfrom(sock, buf, size, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n < 0) {
        LOG_SYSERR();
        LOG_NUM(LOG_ERROR, "failed receiving data within timeout", sock);
        return -3;
    }
    if (from_len < sizeof from || from.sin_family != AF_INET) {
        LOG_NUM(LOG_ERROR, "unexpected error from runtime function", from_len);
        return -3;
    }
    // MSG_TRUNC reports the datagram's real length; the caller sees only what fits.
    if (size_t(n) > size) n = ssize_t(size);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    if (sender) *sender = text;
    return int(n);
}

int UdpSendTo(int sock, const char* addr, uint16_t port, const void* data, size_t len) {
    sockaddr_in sa;
    // ToSockaddr would accept an empty address as INADDR_ANY, which is no destination, so it is
    // refused first.
    if (!addr || !*addr || !ToSockaddr(addr, port, &sa)) {
        LOG_STR(LOG_ERROR, "sendto() failed", addr ? addr : "");
        return -1;
    }
    ssize_t n = sendto(sock, data, len, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n < 0) {
        LOG_SYSERR();
        LOG_STR(LOG_ERROR, "sendto() failed", addr);
        return -1;
    }
    return int(n);
}

// Without SO_BROADCAST, sends to a broadcast address are refused on this socket; the system picks
// a local port at the first send.
int UdpCreate() {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) {
        LOG_SYSERR();
        return -1;
    }
    return sock;
}

// Needed after UdpOpen with port 0, to learn which port the system chose.
int UdpLocalPort(int sock) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(sock, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return -1;
    return ntohs(sa.sin_port);
}

int UdpClose(int sock) {
    // Lets a caller pass on the -1 of a failed open without reaching close.
    if (sock < 0) return -1;
    if (close(sock) != 0) {
        LOG_SYSERR();
        return -1;
    }
    return 0;
}
