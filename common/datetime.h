// Local time and date texts, the age of a time stamp, the high-resolution
// counter and a precise sleep. Times are written in the C locale ("%X" gives
// HH:MM:SS); every reading of time goes through the platform clock.
#pragma once

#include <string>

// The local time as "%X"; empty when it cannot be formatted.
std::string GetTimeStr();

// The local date as "YYYY-MM-DD", cut to size-1 characters.
std::string GetDateStr(size_t size = 64);

// Seconds from the time stamp to the present text (none: to now). Both texts
// read as "Www Mmm d hh:mm:ss yyyy". -1 when the stamp does not scan, -2 when
// the present text does not scan. Every day counts 86400 seconds.
long SecondsBetween(const char* stamp, const char* present);

// The high-resolution counter (microseconds) in two 32-bit halves. 0.
int ReadPerfCounter(unsigned long* high, unsigned long* low);

// Microseconds elapsed since a counter value, cut to an int.
int ElapsedMicroseconds(unsigned long high, unsigned long low);

// The elapsed microseconds written as "%d". -2 when 0 or less, -1 when size >= 1024.
int ElapsedMicrosecondsText(unsigned long high, unsigned long low, std::string* text, size_t size);

// Waits the given milliseconds on the platform clock. 0.
int SleepExt(unsigned ms);
