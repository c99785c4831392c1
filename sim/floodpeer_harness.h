// Test harness: device servers gone wrong, each listening on a free port of
// 127.0.0.1 in-process, so a test owns it and knows its port.
//
// FloodPeer sends zero bytes to every connection without pause, answering
// nothing, until its byte limit is reached or it is stopped (a limited flood then
// keeps the connection open and silent). It stands for "socat -u /dev/zero" at
// the adapter's address.
//
// FailingPeer takes every connection and fails it one way: it hangs up in the
// middle of its first answer (the first COM-PORT-OPTION command gets the start
// of an answer, then the connection is closed), or it never answers at all
// (what comes is read and dropped; the connection ends when the client closes).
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
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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

// A listening socket on a free port of 127.0.0.1; -1 when none could be had.
inline int ListenOnLoopback(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        if (listener >= 0) close(listener);
        return -1;
    }
    *port = ntohs(addr.sin_port);
    return listener;
}

class FloodPeer {
  public:
    // Floods each connection with `limit` bytes (0: without end).
    explicit FloodPeer(uint64_t limit = 0) : limit_(limit) {
        listener_ = ListenOnLoopback(&port_);
        if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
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

class FailingPeer {
  public:
    enum Behaviour { kHangUpMidAnswer, kSilent };

    explicit FailingPeer(Behaviour behaviour) : behaviour_(behaviour) {
        listener_ = ListenOnLoopback(&port_);
        if (listener_ >= 0) thread_ = std::thread([this] { Serve(); });
    }
    ~FailingPeer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (const Connection& c : connections_)
            close(c.fd);
        if (listener_ >= 0) close(listener_);
    }
    FailingPeer(const FailingPeer&) = delete;
    FailingPeer& operator=(const FailingPeer&) = delete;

    int port() const { return port_; }
    std::string PortName() const { return "COM_7F000001:" + std::to_string(port_); }
    int accepted() const { return accepted_; }
    // Connections the peer still holds open.
    int open() const { return open_; }
    // Waits until the peer holds no connection (bounded); true when so.
    bool WaitUntilAllClosed() const {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (open_ > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return open_ == 0;
    }

  private:
    struct Connection {
        int fd;
        std::string heard;
    };

    void Serve() {
        while (!stop_) {
            std::vector<pollfd> watched{{listener_, POLLIN, 0}};
            for (const Connection& c : connections_)
                watched.push_back({c.fd, POLLIN, 0});
            if (poll(watched.data(), watched.size(), 10) <= 0) continue;
            // Connections from the back, so erasing one keeps the others' places.
            for (size_t i = watched.size() - 1; i > 0; i--)
                if (watched[i].revents && !Take(&connections_[i - 1])) {
                    close(connections_[i - 1].fd);
                    connections_.erase(connections_.begin() + long(i - 1));
                    open_--;
                }
            if (watched[0].revents & POLLIN) {
                int sock = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
                if (sock < 0) continue;
                connections_.push_back({sock, ""});
                accepted_++;
                open_++;
            }
        }
    }

    // Reads what the client sent; false when the connection is to end.
    bool Take(Connection* c) {
        char chunk[4096];
        ssize_t n = recv(c->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return false;
        if (n < 0 || behaviour_ == kSilent) return true;
        c->heard.append(chunk, size_t(n));
        // IAC SB: the client's first COM-PORT-OPTION command. Its answer
        // (IAC SB 44 <code + 100> <value> IAC SE) breaks off after the code.
        if (c->heard.find("\xFF\xFA") == std::string::npos) return true;
        send(c->fd, "\xFF\xFA\x2C\x69", 4, MSG_NOSIGNAL);
        return false;
    }

    Behaviour behaviour_;
    int listener_ = -1;
    int port_ = -1;
    std::vector<Connection> connections_;  // the serving thread's own
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> open_{0};
    std::thread thread_;
};

}  // namespace floodpeer_test
