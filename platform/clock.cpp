// The real clock and the process-wide clock pointer.
#include "platform/clock.h"

#include <time.h>
#include <cerrno>

namespace platform {
namespace {

class SystemClock : public Clock {
  public:
    int64_t NowMicros() override {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        // Seconds are widened to 64 bits before multiplying, and nanoseconds are cut, not rounded:
        // 1 s and 2999 ns give 1000002.
        return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    std::time_t WallTime() override { return time(nullptr); }
    int64_t WallMicros() override {
        timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
    }
    void SleepMicros(int64_t micros) override {
        if (micros <= 0) return;
        // 2500000 becomes 2 s and 500000000 ns, below the limit of one second that nanosleep sets
        // for the second part.
        timespec ts{time_t(micros / 1000000), long(micros % 1000000) * 1000};
        // After a signal, ts holds the time left, so the loop waits just for the rest.
        while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
        }
    }
};

std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock* RealClock() {
    // Deliberately leaked: threads may still read the clock while the process ends.
    static Clock* real = new SystemClock;
    return real;
}

Clock* CurrentClock() {
    Clock* c = g_clock.load(std::memory_order_acquire);
    return c ? c : RealClock();
}

Clock* SetClock(Clock* clock) {
    Clock* previous = g_clock.exchange(clock, std::memory_order_acq_rel);
    // The result is never null, so a caller can pass it back to restore the earlier clock.
    return previous ? previous : RealClock();
}

}  // namespace platform
