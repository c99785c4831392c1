// The ECU-communication library's five time-out timers (trace module "CodTimer").
//
// A timer runs for a whole number of seconds: an interval given as a count of
// 200 ms units is rounded up to seconds ((value + 4) / 5), counted from the
// microsecond it was started, so it never ends early. Time comes from the
// process's monotonic clock (platform/clock.h), so tests let timers expire
// without waiting.
// Expired timers show as bits of the telegram layer's status word (codsgkomm.h).
// Process-wide state, single-threaded use.
#pragma once

#include <cstdint>

// Starts timer 0 for `value` 200 ms units (0 leaves it stopped). Stops timer 0.
void sws_rtis0(uint8_t value);
void sws_rtst0();

// Start and stop timers 1 to 4; another number changes nothing (trace
// "Ungueltige Timer-Nummer").
void sws_rtis(uint8_t number, uint8_t value);
void sws_rtst(uint8_t number);

// 1 when timer 0..4 ran for its interval (the timer is then stopped), else 0.
// A number above 4 returns 1 (trace "Ungueltige TimerNr: %d").
int sws_timer_lesen(uint8_t number);

// The microseconds timer 0..4 has still to run before it expires; 0 when it has
// run its interval or is not running, and for a number above 4. Changes nothing,
// so a waiter can sleep this long and then read the timer.
int64_t sws_timer_rest(uint8_t number);

// Stops all five timers.
void sws_timer_init();
