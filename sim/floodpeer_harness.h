// Test harness: a device server gone wrong. It listens on a free port of
// 127.0.0.1 and sends zero bytes to every connection without pause, answering
// nothing, until its byte limit is reached or it is stopped (a limited flood then
// keeps the connection open and silent). It stands for "socat -u /dev/zero" at
// the adapter's address, in-process, so a test owns it and knows its port.
//
// TickingClock is the clock for such tests: a TestClock that moves on by a step
// every time it is read, so a wait that loops without ever sleeping (data keeps
// arriving) still sees its bound pass. Test-only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/clock.h"

namespace floodpeer_test {

class TickingClock : public platform::TestClock {
  public:
    explicit TickingClock(int64_t step_micros = 100) : step_(step_micros) {}
    int64_t NowMicros() override {
        Advance(step_);
        return TestClock::NowMicros();
    }

  private:
    int64_t step_;
};

class FloodPeer {
  public:
    // Floods each connection with `limit` bytes (0: without end).
    explicit FloodPeer(uint64_t limit = 0) : limit_(limit) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~FloodPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) close(listener_);
    }
    FloodPeer(const FloodPeer&) = delete;
    FloodPeer& operator=(const FloodPeer&) = delete;

    int port() const { return port_; }
    // "COM_7F000001:<port>", the adapter port name of this peer.
    std::string PortName() const { return "COM_7F000001:" + std::to_string(port_); }
    uint64_t sent() const { return sent_; }
    int accepted() const { return accepted_; }
    // Connections the client has closed.
    int closed() const { return closed_; }

  private:
    // One connection at a time: flood it until it closes, then take the next.
    void Serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 10) <= 0) continue;
            int sock = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (sock < 0) continue;
            accepted_++;
            Flood(sock);
            close(sock);
        }
    }

    void Flood(int sock) {
        static const char kZeros[65536] = {};
        uint64_t left = limit_ ? limit_ : UINT64_MAX;
        while (!stop_) {
            pollfd p{sock, short(left ? POLLOUT : POLLIN), 0};
            if (poll(&p, 1, 10) <= 0) continue;
            if (!left || (p.revents & (POLLERR | POLLHUP))) {
                char byte;
                if (p.revents & (POLLERR | POLLHUP) || recv(sock, &byte, 1, MSG_DONTWAIT) == 0) break;
                continue;  // what the client sends is not answered
            }
            ssize_t n = send(sock, kZeros, size_t(std::min<uint64_t>(left, sizeof kZeros)), MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            if (n > 0) {
                sent_ += uint64_t(n);
                left -= uint64_t(n);
            }
        }
        closed_++;
    }

    uint64_t limit_;
    int listener_ = -1;
    int port_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<uint64_t> sent_{0};
    std::atomic<int> accepted_{0};
    std::atomic<int> closed_{0};
    std::thread thread_;
};

}  // namespace floodpeer_test
