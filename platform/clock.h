// The process's one source of time: a monotonic clock, the wall clock and sleep.
//
// Every wait of the system goes through CurrentClock(), so a test can install a
// TestClock and run waits of seconds or hours in microseconds. The real clock is
// installed at start-up; SetClock() replaces it (tests only, before threads start).
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    // Microseconds of a monotonic clock with an arbitrary origin. Thread-safe.
    virtual int64_t NowMicros() = 0;
    // Wall time in seconds since 1970-01-01 UTC. Thread-safe.
    virtual std::time_t WallTime() = 0;
    // Waits for the given time; returns at once for 0 or less. Thread-safe.
    virtual void SleepMicros(int64_t micros) = 0;
    // Wall time in microseconds since 1970-01-01 UTC (for millisecond stamps). Thread-safe.
    virtual int64_t WallMicros() { return int64_t(WallTime()) * 1000000; }
};

// The real clock (CLOCK_MONOTONIC, time(), nanosleep). Never freed.
Clock* RealClock();

// The clock in use; the real one unless a test installed another.
Clock* CurrentClock();

// Installs a clock (nullptr restores the real one). Returns the previous clock.
Clock* SetClock(Clock* clock);

// A clock for tests: time moves only when a test advances it or when code sleeps;
// a sleep advances both clocks by its length and returns at once.
class TestClock : public Clock {
  public:
    explicit TestClock(std::time_t wall = 1700000000) : wall_micros_(int64_t(wall) * 1000000) {}
    int64_t NowMicros() override { return mono_micros_.load(); }
    std::time_t WallTime() override { return std::time_t(wall_micros_.load() / 1000000); }
    void SleepMicros(int64_t micros) override { Advance(micros); }
    int64_t WallMicros() override { return wall_micros_.load(); }
    void Advance(int64_t micros) {
        if (micros <= 0) return;
        mono_micros_ += micros;
        wall_micros_ += micros;
    }
    void SetWallTime(std::time_t wall) { wall_micros_ = int64_t(wall) * 1000000; }

  private:
    std::atomic<int64_t> mono_micros_{1000000};
    std::atomic<int64_t> wall_micros_;
};

// Installs a clock for the lifetime of a scope (tests).
class ScopedClock {
  public:
    explicit ScopedClock(Clock* clock) : previous_(SetClock(clock)) {}
    ~ScopedClock() { SetClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

// Convenience wrappers over CurrentClock().
inline int64_t NowMicros() {
    return CurrentClock()->NowMicros();
}
inline std::time_t WallTime() {
    return CurrentClock()->WallTime();
}
inline int64_t WallMicros() {
    return CurrentClock()->WallMicros();
}
inline void SleepMillis(int64_t millis) {
    CurrentClock()->SleepMicros(millis * 1000);
}

}  // namespace platform
