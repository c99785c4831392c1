// A networked serial adapter that runs in-process over a SimLine (simline.h) in
// virtual time: tests install it with platform::SetSerialAdapter next to a
// platform::TestClock, and every wait of the code under test (read time-outs,
// rule delays) passes on that clock without sleeping.
//
// It behaves as the RFC 2217 adapter does towards a server that answers every
// setting: the same handles, codes and settings, logged on the line. Opening
// needs a TCP port 1..65535 and a dotted IPv4 host, else -1. Tests may make the
// adapter unreachable (the reachability check fails) or silence the pins
// (SimLine::answer_pins: DTR and RTS then fail as unanswered).
//
// Not thread-safe; one test thread drives it.
#pragma once

#include <string>

#include "platform/clock.h"
#include "platform/serial.h"
#include "sim/simline.h"

class SimAdapter : public platform::SerialAdapter {
  public:
    // Serves the given line; the line must outlive the adapter.
    explicit SimAdapter(SimLine* line) : line_(line) {}

    // false: the reachability check fails from now on.
    void SetReachable(bool reachable) { reachable_ = reachable; }
    // The host and TCP port of the last open, and the open handle (0 none).
    const std::string& host() const { return host_; }
    int tcp_port() const { return tcp_port_; }
    int open_port() const { return open_; }

    int Init() override { return 0; }
    int End() override;
    int Reachable(const std::string& host, int timeout_ms) override;
    int Open(const std::string& host, int tcp_port, int timeout_ms) override;
    int Close(int port) override;
    int IoControl(int port, int baud_code, int mode) override;
    int FlowControl(int port, int mode) override;
    int SetDtr(int port, int on) override;
    int SetRts(int port, int on) override;
    int SetBaud(int port, long rate) override;
    int Read(int port, char* buffer, int max) override;
    int SetReadTimeout(int port, int ms) override;
    int Write(int port, const char* data, int count) override;
    int SetWriteTimeout(int port, int ms) override;
    int LineStatus(int port) override;

  private:
    // Runs a COM-PORT-OPTION command on the line: 0, -1 not open, -2 unanswered
    // (after waiting the answer bound on the clock).
    int Command(int port, uint8_t code, const std::string& value);

    SimLine* line_;
    bool reachable_ = true;
    std::string host_;
    int tcp_port_ = 0;
    int open_ = 0;
    int next_handle_ = 1;
    int read_timeout_ms_ = 0;
};

// A simulated unit installed for a scope (tests): a line, its in-process adapter
// as the process's serial adapter, and a test clock as the process's clock.
// Restores the previous adapter and clock at its end.
struct SimUnitScope {
    SimUnitScope() : adapter(&line), scoped_clock(&clock) {
        SimLineInit(&line);
        previous = platform::SetSerialAdapter(&adapter);
    }
    ~SimUnitScope() { platform::SetSerialAdapter(previous); }
    SimUnitScope(const SimUnitScope&) = delete;
    SimUnitScope& operator=(const SimUnitScope&) = delete;

    SimLine line;
    SimAdapter adapter;
    platform::TestClock clock;
    platform::ScopedClock scoped_clock;
    platform::SerialAdapter* previous = nullptr;
};
