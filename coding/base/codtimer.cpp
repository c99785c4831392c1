// Time-out timers of the ECU-communication library (see codtimer.h).
#include "coding/base/codtimer.h"

#include <string>

#include "coding/base/codsgkomm.h"
#include "platform/clock.h"

namespace {

const char kModule[] = "CodTimer";
const int kTimers = 5;

// The interval is measured from the microsecond the timer was started, so a
// timer never ends before its interval, wherever in a second it started.
struct Timer {
    int64_t interval = 0;  // microseconds, a whole number of seconds; 0 = not running
    int64_t start = 0;     // the clock's microseconds at the start
};

Timer g_timers[kTimers];

void Start(int number, uint8_t value) {
    g_timers[number].interval = int64_t((value + 4) / 5) * 1000000;
    g_timers[number].start = platform::NowMicros();
}

}  // namespace

void sws_rtis0(uint8_t value) {
    Start(0, value);
}

void sws_rtst0() {
    g_timers[0].interval = 0;
}

void sws_rtis(uint8_t number, uint8_t value) {
    if (number < 1 || number >= kTimers) return codTrace(kModule, "sws_rtis", "Ungueltige Timer-Nummer");
    Start(number, value);
}

void sws_rtst(uint8_t number) {
    if (number < 1 || number >= kTimers) return codTrace(kModule, "sws_rtst", "Ungueltige Timer-Nummer");
    g_timers[number].interval = 0;
}

int sws_timer_lesen(uint8_t number) {
    if (number >= kTimers) {
        codTrace(kModule, "sws_timer_lesen", ("Ungueltige TimerNr: " + std::to_string(number)).c_str());
        return 1;
    }
    if (g_timers[number].interval == 0 || sws_timer_rest(number) > 0) return 0;
    g_timers[number].interval = 0;
    return 1;
}

int64_t sws_timer_rest(uint8_t number) {
    if (number >= kTimers || g_timers[number].interval == 0) return 0;
    const Timer& t = g_timers[number];
    const int64_t ran = platform::NowMicros() - t.start;
    return ran < t.interval ? t.interval - ran : 0;
}

void sws_timer_init() {
    for (Timer& t : g_timers)
        t.interval = 0;
}
