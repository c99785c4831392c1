// The in-process serial adapter over a simulated line (see simadapter.h).
#include "sim/simadapter.h"

#include <arpa/inet.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/rfc2217.h"

// Handle 0 means nothing is open, so a second End logs nothing. next_handle_ keeps counting, so a
// handle from before End does not match one that a later Open gives.
int SimAdapter::End() {
    if (open_) SimLineLog(line_, "disconnect " + std::to_string(open_));
    open_ = 0;
    return 0;
}

int SimAdapter::Reachable(const std::string&, int timeout_ms) {
    if (reachable_) return 0;
    // The whole time-out passes on the clock before the failure, as with a host that stays silent.
    platform::SleepMillis(timeout_ms);
    return -1;
}

int SimAdapter::Open(const std::string& host, int tcp_port, int) {
    in_addr addr;
    // inet_pton takes numeric addresses only, so "localhost" is refused. A refused open returns
    // before anything changes and leaves an earlier connection open.
    if (tcp_port < 1 || tcp_port > 65535 || inet_pton(AF_INET, host.c_str(), &addr) != 1) return -1;
    // One connection at a time: a second open ends the first, whose handle then fails in every
    // call.
    if (open_) SimLineLog(line_, "disconnect " + std::to_string(open_));
    host_ = host;
    tcp_port_ = tcp_port;
    open_ = next_handle_++;
    SimLineLog(line_, "connect " + std::to_string(open_));
    return open_;
}

int SimAdapter::Close(int port) {
    // The test for 0 is needed because port 0 would equal open_ while nothing is open.
    if (port != open_ || !open_) return -1;
    SimLineLog(line_, "disconnect " + std::to_string(open_));
    open_ = 0;
    return 0;
}

int SimAdapter::Command(int port, uint8_t code, const std::string& value) {
    if (port != open_ || !open_) return -1;
    bool answered = false;
    SimLineCommand(line_, code, value, &answered);
    // The answer's value is ignored: a setting the line refuses but answers still gives 0.
    if (answered) return 0;
    platform::SleepMillis(platform::kSerialAnswerMillis);
    return -2;
}

int SimAdapter::IoControl(int port, int baud_code, int mode) {
    using namespace platform;
    if (port != open_ || !open_) return -1;
    SerialLineMode m;
    // Decoding comes first, so an unknown code gives -3 with the line untouched. After that the
    // first failing command ends the sequence, and settings already made stay.
    if (!SerialDecodeMode(baud_code, mode, &m)) return -3;
    int rc = Command(port, kComSetBaudrate, ComPortBaudValue(uint32_t(m.rate)));
    if (rc == 0) rc = Command(port, kComSetDatasize, std::string(1, char(m.datasize)));
    if (rc == 0) rc = Command(port, kComSetParity, std::string(1, char(m.parity)));
    if (rc == 0) rc = Command(port, kComSetStopsize, std::string(1, char(m.stopsize)));
    return rc;
}

int SimAdapter::FlowControl(int port, int mode) {
    using namespace platform;
    // Bit 1 wins over bit 2: mode 3 gives hardware flow control, mode 4 none.
    uint8_t v = mode & 1 ? kControlHardware : mode & 2 ? kControlXonXoff : kControlNoFlow;
    return Command(port, kComSetControl, std::string(1, char(v)));
}

int SimAdapter::SetDtr(int port, int on) {
    using namespace platform;
    return Command(port, kComSetControl, std::string(1, char(on ? kControlDtrOn : kControlDtrOff)));
}

int SimAdapter::SetRts(int port, int on) {
    using namespace platform;
    return Command(port, kComSetControl, std::string(1, char(on ? kControlRtsOn : kControlRtsOff)));
}

int SimAdapter::SetBaud(int port, long rate) {
    // Rate 0 would ask for the rate instead of setting it, and a rate over 32 bits would be cut by
    // the cast. A closed port gives -1 even when the rate is bad too.
    if (rate <= 0 || rate > 0xFFFFFFFFL) return port == open_ && open_ ? -3 : -1;
    return Command(port, platform::kComSetBaudrate, platform::ComPortBaudValue(uint32_t(rate)));
}

int SimAdapter::Read(int port, char* buffer, int max) {
    if (port != open_ || !open_ || !buffer || max < 0) return -1;
    int64_t deadline = platform::NowMicros() + int64_t(read_timeout_ms_) * 1000;
    for (;;) {
        // Taking before looking at the deadline lets a time-out of 0 still fetch what is already
        // due.
        std::string got = SimLineTake(line_, size_t(max));
        if (!got.empty()) {
            std::copy(got.begin(), got.end(), buffer);
            return int(got.size());
        }
        int64_t now = platform::NowMicros();
        int64_t due = SimLineNextDue(line_);
        if (now >= deadline) return 0;
        // Sleeps to the next due byte or device event, at most to the deadline. With a 100 ms
        // time-out and an answer due in 30 ms, it wakes after 30. A device event may bring no
        // bytes; then the loop waits again.
        int64_t until = due < 0 || due > deadline ? deadline : due;
        platform::CurrentClock()->SleepMicros(until - now);
    }
}

int SimAdapter::SetReadTimeout(int port, int ms) {
    if (port != open_ || !open_ || ms < 0) return -1;
    read_timeout_ms_ = ms;
    return 0;
}

int SimAdapter::Write(int port, const char* data, int count) {
    if (port != open_ || !open_ || !data || count <= 0) return -1;
    SimLineReceive(line_, std::string(data, size_t(count)));
    return count;
}

int SimAdapter::SetWriteTimeout(int port, int ms) {
    // The value is checked but not kept, since Write hands over all bytes at once and has no wait
    // to limit.
    return port == open_ && open_ && ms >= 0 ? 0 : -1;
}

int SimAdapter::LineStatus(int port) {
    return port == open_ && open_ ? 0 : -1;
}
