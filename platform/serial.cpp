// The networked serial adapter: the current-adapter switch and the RFC 2217
// implementation over TCP (see serial.h).
#include "platform/serial.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "platform/clock.h"
#include "platform/rfc2217.h"

namespace platform {

namespace {

const long kBaudCodes[] = {50,   75,   110,   134,   150,   300,   600,   1200,   1800,   2400,   4800,
                           7200, 9600, 14400, 19200, 28800, 38400, 57600, 115200, 230400, 460800, 921600};

// RFC 2217 parity values by the parity field (bits 3-5) of the mode byte; 0 for
// a field without meaning.
const uint8_t kParityOfField[8] = {1, 2, 0, 3, 0, 4, 0, 5};

// Longest single wait on the socket, so a test clock keeps moving.
constexpr int64_t kWaitStepMicros = 10000;

// Waits until the descriptor is ready for `events` or up to `micros` have passed
// on the clock; true when ready. The real wait is a poll of at most one step; when
// the clock did not move meanwhile (a test clock), the step is slept on the clock,
// so waits of seconds pass in virtual time.
bool WaitStep(int fd, short events, int64_t micros) {
    if (micros < 0) micros = 0;
    int64_t step = micros < kWaitStepMicros ? micros : kWaitStepMicros;
    pollfd p{fd, events, 0};
    int64_t before = NowMicros();
    int r = poll(&p, 1, int((step + 999) / 1000));
    if (r > 0) return true;
    if (NowMicros() == before) CurrentClock()->SleepMicros(step);
    return false;
}

std::atomic<SerialNoteFn> g_note{nullptr};

void Note(const char* text, long value) {
    if (SerialNoteFn note = g_note.load()) note(text, value);
}

// One open port: the connection to the device server and what it reported.
struct Port {
    int fd = -1;
    int handle = 0;
    std::string host;
    bool lost = false;  // the server closed the connection or it failed
    TelnetParser parser;
    std::string received;  // line data not yet read, at most kSerialReceiveCap bytes
    long dropped = 0;      // line data dropped since the buffer last filled up
    uint64_t heard = 0;    // bytes ever taken from the socket
    unsigned answers[kComPortCommandCount] = {};
    std::string answer_value[kComPortCommandCount];
    int linestate = 0;
    int modemstate = 0;
    int read_timeout_ms = 0;
    int write_timeout_ms = 1000;
    // Binary both ways and the COM port option on our side; the server may
    // suppress go-ahead.
    TelnetAgreement agreement{{kOptionBinary, kOptionComPort}, {kOptionBinary, kOptionSuppressGoAhead}, {}};
};

bool SendAll(Port* p, const std::string& bytes, int timeout_ms) {
    int64_t deadline = NowMicros() + int64_t(timeout_ms) * 1000;
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(p->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            p->lost = true;
            return false;
        }
        int64_t left = deadline - NowMicros();
        if (left <= 0) return false;
        WaitStep(p->fd, POLLOUT, left);
    }
    return true;
}

// Keeps line data up to the cap; the rest is dropped and counted.
void KeepData(Port* p, const std::string& data) {
    size_t room = kSerialReceiveCap - std::min(kSerialReceiveCap, p->received.size());
    if (data.size() <= room) {
        p->received += data;
        return;
    }
    p->received.append(data, 0, room);
    if (p->dropped == 0) Note("serial receive buffer full, dropping line data of port", p->handle);
    p->dropped += long(data.size() - room);
}

// Reports the bytes dropped since the buffer filled up, once that is over.
void ReportDropped(Port* p) {
    if (p->dropped == 0) return;
    Note("line data dropped while the serial receive buffer was full, bytes:", p->dropped);
    p->dropped = 0;
}

void TakeInput(Port* p, const TelnetInput& in) {
    KeepData(p, in.data);
    for (const auto& [verb, option] : in.options) {
        std::string reply = TelnetAnswer(&p->agreement, verb, option);
        if (!reply.empty()) SendAll(p, reply, 1000);
    }
    for (const std::string& sub : in.subs) {
        if (uint8_t(sub[0]) != kOptionComPort || sub.size() < 2) continue;
        int code = uint8_t(sub[1]);
        std::string value = sub.substr(2);
        if (code == kComNotifyLinestate + kComPortServerOffset && !value.empty())
            p->linestate = uint8_t(value[0]);
        if (code == kComNotifyModemstate + kComPortServerOffset && !value.empty())
            p->modemstate = uint8_t(value[0]);
        code -= kComPortServerOffset;
        if (code >= 0 && code < kComPortCommandCount) {
            p->answers[code]++;
            p->answer_value[code] = value;
        }
    }
}

// Reads what the socket holds without waiting, at most kSerialDrainBytes, so a
// peer that never pauses cannot hold the caller; false when the connection is
// lost.
bool Drain(Port* p) {
    char chunk[4096];
    for (size_t taken = 0; taken < kSerialDrainBytes;) {
        ssize_t n = ::recv(p->fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            taken += size_t(n);
            p->heard += uint64_t(n);
            TelnetInput in;
            TelnetFeed(&p->parser, chunk, size_t(n), &in);
            TakeInput(p, in);
            continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) p->lost = true;
        break;
    }
    return !p->lost;
}

// Sends a COM-PORT-OPTION command and waits for the server's answer to it, or
// with `any_byte` for anything at all from the server. 0 answered; -1
// connection lost; -2 no answer within the bound.
int Ask(Port* p, uint8_t code, const std::string& value, int timeout_ms = kSerialAnswerMillis,
        bool any_byte = false) {
    if (p->lost || !Drain(p)) return -1;
    unsigned before = p->answers[code];
    if (!SendAll(p, ComPortMessage(code, value), timeout_ms)) return p->lost ? -1 : -2;
    uint64_t heard = p->heard;
    int64_t deadline = NowMicros() + int64_t(timeout_ms) * 1000;
    for (;;) {
        bool alive = Drain(p);
        if (p->answers[code] != before || (any_byte && p->heard != heard)) return 0;
        if (!alive) return -1;
        int64_t left = deadline - NowMicros();
        if (left <= 0) return -2;
        WaitStep(p->fd, POLLIN, left);
    }
}

int Connect(const std::string& host, int tcp_port, int timeout_ms) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    if (tcp_port < 1 || tcp_port > 65535 || inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return -1;
    addr.sin_port = htons(uint16_t(tcp_port));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    int64_t deadline = NowMicros() + int64_t(timeout_ms) * 1000;
    while (!WaitStep(fd, POLLOUT, deadline - NowMicros())) {
        if (NowMicros() >= deadline) {
            close(fd);
            return -1;
        }
    }
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Rfc2217Adapter : public SerialAdapter {
  public:
    int Init() override { return 0; }

    int End() override {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [handle, port] : ports_) {
            ReportDropped(port.get());
            close(port->fd);
        }
        ports_.clear();
        return 0;
    }

    int Reachable(const std::string& host, int timeout_ms) override {
        std::lock_guard<std::mutex> hold(lock_);
        for (auto& [handle, port] : ports_) {
            // Asking for the current baud rate is harmless and always answered;
            // a server that sends anything at all is there as well.
            if (port->host == host && !port->lost)
                return Ask(port.get(), kComSetBaudrate, ComPortBaudValue(0), timeout_ms, true) == 0 ? 0 : -1;
        }
        return -1;
    }

    int Open(const std::string& host, int tcp_port, int timeout_ms) override {
        std::lock_guard<std::mutex> hold(lock_);
        int fd = Connect(host, tcp_port, timeout_ms);
        if (fd < 0) return -1;
        auto port = std::make_unique<Port>();
        port->fd = fd;
        port->host = host;
        std::string hello = TelnetSay(&port->agreement, kTelnetWill, kOptionBinary) +
                            TelnetSay(&port->agreement, kTelnetDo, kOptionBinary) +
                            TelnetSay(&port->agreement, kTelnetWill, kOptionComPort);
        if (!SendAll(port.get(), hello, timeout_ms)) {
            close(fd);
            return -1;
        }
        int handle = next_handle_++;
        port->handle = handle;
        ports_[handle] = std::move(port);
        return handle;
    }

    int Close(int handle) override {
        std::lock_guard<std::mutex> hold(lock_);
        auto it = ports_.find(handle);
        if (it == ports_.end()) return -1;
        ReportDropped(it->second.get());
        close(it->second->fd);
        ports_.erase(it);
        return 0;
    }

    int IoControl(int handle, int baud_code, int mode) override {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        SerialLineMode m;
        if (!p) return -1;
        if (!SerialDecodeMode(baud_code, mode, &m)) return -3;
        int rc = Ask(p, kComSetBaudrate, ComPortBaudValue(uint32_t(m.rate)));
        if (rc == 0) rc = Ask(p, kComSetDatasize, std::string(1, char(m.datasize)));
        if (rc == 0) rc = Ask(p, kComSetParity, std::string(1, char(m.parity)));
        if (rc == 0) rc = Ask(p, kComSetStopsize, std::string(1, char(m.stopsize)));
        return rc;
    }

    int FlowControl(int handle, int mode) override {
        uint8_t value = mode & 1 ? kControlHardware : mode & 2 ? kControlXonXoff : kControlNoFlow;
        return Control(handle, value);
    }
    int SetDtr(int handle, int on) override { return Control(handle, on ? kControlDtrOn : kControlDtrOff); }
    int SetRts(int handle, int on) override { return Control(handle, on ? kControlRtsOn : kControlRtsOff); }

    int SetBaud(int handle, long rate) override {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p) return -1;
        if (rate <= 0 || rate > 0xFFFFFFFFL) return -3;
        return Ask(p, kComSetBaudrate, ComPortBaudValue(uint32_t(rate)));
    }

    int Read(int handle, char* buffer, int max) override {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p || !buffer || max < 0) return -1;
        int64_t deadline = NowMicros() + int64_t(p->read_timeout_ms) * 1000;
        for (;;) {
            bool alive = Drain(p);
            if (!p->received.empty()) break;
            if (!alive) return -1;
            int64_t left = deadline - NowMicros();
            if (left <= 0) return 0;
            WaitStep(p->fd, POLLIN, left);
        }
        size_t n = std::min(p->received.size(), size_t(max));
        p->received.copy(buffer, n);
        p->received.erase(0, n);
        if (p->received.empty()) ReportDropped(p);
        return int(n);
    }

    int SetReadTimeout(int handle, int ms) override { return SetTimeout(handle, ms, &Port::read_timeout_ms); }
    int SetWriteTimeout(int handle, int ms) override {
        return SetTimeout(handle, ms, &Port::write_timeout_ms);
    }

    int Write(int handle, const char* data, int count) override {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p || !data || count <= 0 || p->lost) return -1;
        return SendAll(p, TelnetEscape(std::string(data, size_t(count))), p->write_timeout_ms) ? count : -1;
    }

    int LineStatus(int handle) override {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p || !Drain(p)) return -1;
        return p->linestate;
    }

  private:
    Port* Find(int handle) {
        auto it = ports_.find(handle);
        return it == ports_.end() ? nullptr : it->second.get();
    }

    int Control(int handle, uint8_t value) {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p) return -1;
        return Ask(p, kComSetControl, std::string(1, char(value)));
    }

    int SetTimeout(int handle, int ms, int Port::*field) {
        std::lock_guard<std::mutex> hold(lock_);
        Port* p = Find(handle);
        if (!p || ms < 0) return -1;
        p->*field = ms;
        return 0;
    }

    std::mutex lock_;
    std::map<int, std::unique_ptr<Port>> ports_;
    int next_handle_ = 1;
};

std::atomic<SerialAdapter*> g_adapter{nullptr};

}  // namespace

void SetSerialNote(SerialNoteFn note) {
    g_note.store(note);
}

SerialAdapter* Rfc2217SerialAdapter() {
    static SerialAdapter* adapter = new Rfc2217Adapter;
    return adapter;
}

SerialAdapter* CurrentSerialAdapter() {
    SerialAdapter* a = g_adapter.load();
    return a ? a : Rfc2217SerialAdapter();
}

SerialAdapter* SetSerialAdapter(SerialAdapter* adapter) {
    SerialAdapter* previous = g_adapter.exchange(adapter);
    return previous ? previous : Rfc2217SerialAdapter();
}

long SerialBaudOfCode(int code) {
    if (code < 0 || code >= int(sizeof kBaudCodes / sizeof kBaudCodes[0])) return 0;
    return kBaudCodes[code];
}

bool SerialDecodeMode(int baud_code, int mode, SerialLineMode* out) {
    if (mode < 0 || mode > 0x3F) return false;
    out->rate = SerialBaudOfCode(baud_code);
    out->datasize = 5 + (mode & 3);
    out->parity = kParityOfField[(mode >> 3) & 7];
    out->stopsize = mode & 4 ? 2 : 1;
    return out->rate != 0 && out->parity != 0;
}

}  // namespace platform
