// Time-out timers of the ECU-communication library (see codtimer.h).
#include "coding/base/codtimer.h"

#include <string>

#include "coding/base/codsgkomm.h"
#include "platform/clock.h"

namespace {

const char kModule[] = "CodTimer";
const int kTimers = 5;

struct Timer {
    int interval = 0;  // whole seconds; 0 = not running
    int start = 0;     // seconds of the clock at the start
};

Timer g_timers[kTimers];

int NowSeconds() {
    return int(platform::NowMicros() / 1000000);
}

void Start(int number, uint8_t value) {
    g_timers[number].interval = (value + 4) / 5;
    g_timers[number].start = NowSeconds();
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
    Timer& t = g_timers[number];
    if (t.interval == 0) return 0;
    // Unsigned difference, so a wrapped clock value still measures forward.
    if (unsigned(NowSeconds()) - unsigned(t.start) < unsigned(t.interval)) return 0;
    t.interval = 0;
    return 1;
}

void sws_timer_init() {
    for (Timer& t : g_timers)
        t.interval = 0;
}
