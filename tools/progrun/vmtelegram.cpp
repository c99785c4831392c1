// progrun's telegram layer and trace (see vmtelegram.h).
#include "tools/progrun/vmtelegram.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "coding/base/codsgkomm.h"
#include "coding/base/codtimer.h"
#include "coding/base/direkt.h"
#include "platform/clock.h"

namespace {

constexpr uint16_t kDone = SWS_ANSWER | SWS_IF_ERROR | SWS_JOB_ERROR;
constexpr uint16_t kKeptBits = 0x0001 | 0x0020;
constexpr uint8_t kNegative = 0x0A;
constexpr int kMaxBusySends = 10;
constexpr int kMaxBusyWaitMillis = 10000;
constexpr uint8_t kTimerMaxUnits = 255;
constexpr uint16_t kAnswerSize = 256;

struct Layer {
    uint8_t protocol = 0;
    uint8_t effective_protocol = 0;
    uint8_t address = 0, third = 0, fourth = 0, fifth = 0;
    uint16_t word1 = 0, word2 = 0;
    uint8_t repeat = 0;
    int received = 0;
    uint16_t answer_count = 0;
    CodDateiFcb* trace = nullptr;
};

Layer g_layer;

uint16_t Word(const uint8_t* at) {
    return uint16_t(at[0] | at[1] << 8);
}

// Reads the status word until one of `bits` shows, pausing between reads;
// false when the bound passed first.
bool PollStatus(uint16_t bits, int64_t bound_micros, int pause_millis, uint16_t* status) {
    const int64_t deadline = platform::NowMicros() + bound_micros;
    for (;;) {
        *status = sws_status_lesen();
        if (*status & bits) return true;
        if (platform::NowMicros() >= deadline) return false;
        platform::SleepMillis(pause_millis);
    }
}

// Runs timer 1 for `units` of 200 ms, in pieces of at most 255 units. Between
// two reads of the status word it sleeps for what the timer has still to run,
// so the wait ends when the timer does and never before.
void TimerWait(int units) {
    while (units > 0) {
        uint8_t piece = uint8_t(std::min<int>(units, kTimerMaxUnits));
        sws_rtis(1, piece);
        while (!(sws_status_lesen() & SWS_TIMER1)) {
            const int64_t rest = sws_timer_rest(1);
            if (rest <= 0) break;  // stopped by someone else: nothing left to wait for
            platform::CurrentClock()->SleepMicros(rest);
        }
        sws_rtst0();
        sws_status_loeschen(SWS_TIMER1);
        units -= piece;
    }
}

void TraceWrite(const std::string& text) {
    size_t done = 0;
    while (g_layer.trace && done < text.size()) {
        uint16_t piece = uint16_t(std::min<size_t>(text.size() - done, 1024));
        uint16_t n = rdi_writ(g_layer.trace, piece, reinterpret_cast<const uint8_t*>(text.data() + done));
        if (n == 0) return;
        done += n;
    }
}

// The busy answer's verdict: 1 send again (k = 2, below ten sends), 1 after the
// wait the ECU asked for (k = 4), else 0. A busy answer that ends before the
// time it asks for is no answer.
int TreatBusy(const uint8_t* answer, int count, int p, int* busy_count) {
    int k = int(answer[p - 1]) - p;
    if (k == 2) return ++*busy_count < kMaxBusySends ? 1 : 0;
    if (k != 4 || count <= p + 2) return 0;
    int t = std::min(answer[p + 1] * 256 + answer[p + 2], kMaxBusyWaitMillis);
    TimerWait(t / 200 + 2);
    return 1;
}

}  // namespace

int vm_set_ecu_params(uint8_t protocol, uint8_t address, uint8_t third, uint8_t fourth, uint8_t fifth,
                      uint16_t word1, uint16_t word2) {
    g_layer.protocol = protocol;
    g_layer.effective_protocol = protocol == 4 ? 2 : protocol;
    g_layer.address = address;
    g_layer.third = third;
    g_layer.fourth = fourth;
    g_layer.fifth = fifth;
    g_layer.word1 = word1;
    g_layer.word2 = word2;
    const bool two_or_four = protocol == 2 || protocol == 4;
    const uint16_t d = !two_or_four && address != 0 ? 300 : 0;
    const uint16_t c = protocol == 4 ? 0xD0 : 0xF0;
    sws_sepa(protocol, address, third, 9600, word2, 100, fifth, 128, 1, d, word1, 2000, 100, 0, 0, c);
    return 0;
}

uint16_t vm_send_telegram(uint16_t length, uint16_t mode, uint16_t third, const uint8_t* telegram) {
    g_layer.received = 0;
    uint16_t status = 0;
    for (int attempt = 0; attempt < g_layer.repeat && !g_layer.received; ++attempt) {
        sws_aush(1, length, mode, third, telegram);
        vm_trace_bytes("\r\nA: ", length, telegram);
        sws_status_loeschen(0x0115);
        if (!PollStatus(kDone, int64_t(kVmSendPollSeconds) * 1000000, kVmPollPauseMillis, &status)) continue;
        g_layer.received = (status & SWS_ANSWER) != 0;
    }
    return status;
}

int vm_received() {
    return g_layer.received;
}

int vm_answer_count() {
    return g_layer.answer_count;
}

int vm_exchange(const uint8_t header[6], const uint8_t* telegram, uint8_t answer[256]) {
    const uint16_t length = Word(header);
    const uint16_t mode = Word(header + 2);
    const uint16_t third = Word(header + 4);
    const int p = 1 - int(int16_t(mode));
    if (length > kVmMaxTelegram || p < 1 || p > 253) return -1;
    int busy_count = 0;
    int result = 0;
    g_layer.answer_count = 0;
    for (;;) {
        uint16_t status = vm_send_telegram(length, mode, third, telegram);
        if (!g_layer.received) {
            sws_aust();
            return 0;
        }
        sws_status_loeschen(uint16_t(status & ~kKeptBits));
        const uint16_t count = sws_erle(answer, kAnswerSize);
        vm_trace_bytes("E: ", count, answer);
        // The buffer holds this answer alone: no byte of an earlier one stays
        // behind it to be read as this one's.
        std::memset(answer + count, 0, kAnswerSize - count);
        g_layer.answer_count = count;
        if (count <= p) {  // the answer ends before its status byte
            result = 0;
            break;
        }
        const uint8_t s = answer[p];
        if (s == kNegative) {
            result = 0;
            break;
        }
        if (s != vm_busy_byte(g_layer.effective_protocol)) {
            result = 1;
            break;
        }
        const bool send_again = int(answer[p - 1]) - p == 2;
        result = TreatBusy(answer, count, p, &busy_count);
        if (!(send_again && result == 1)) break;
    }
    sws_aust();
    return result;
}

int vm_wait(uint16_t millis) {
    TimerWait(millis / 200 + 2);
    return 1;
}

void vm_set_repeat(uint8_t count) {
    g_layer.repeat = count;
}

uint8_t vm_repeat() {
    return g_layer.repeat;
}

uint8_t vm_busy_byte(uint8_t protocol) {
    return protocol == 5 || protocol == 6 ? 0xA1 : 0x0B;
}

void vm_trace_open() {
    vm_trace_close();
    g_layer.trace = rdi_open("PROGRUN.TRC");
    if (g_layer.trace) rdi_seek(g_layer.trace, g_layer.trace->size);
}

void vm_trace_line(const char* text) {
    TraceWrite(std::string(text ? text : "") + "\r\n");
}

void vm_trace_bytes(const char* prefix, int count, const uint8_t* bytes) {
    if (!g_layer.trace) return;
    std::string line = prefix ? prefix : "";
    char hex[4];
    for (int i = 0; i < count; ++i) {
        std::snprintf(hex, sizeof hex, "%02X ", bytes[i]);
        line += hex;
    }
    TraceWrite(line + "\r\n");
}

void vm_trace_close() {
    if (g_layer.trace) rdi_clos(g_layer.trace);
    g_layer.trace = nullptr;
}
