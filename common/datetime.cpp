// Time and date helpers of the call server.
#include "common/datetime.h"

#include <locale.h>
#include <strings.h>

#include <cstdio>
#include <ctime>

#include "common/prglog.h"
#include "platform/clock.h"

namespace {

const char kLogModule[] = "common/datetime";

const char* const kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const int kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool IsLeap(long year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// Days of the months before the named one; a name that is none of the twelve
// counts all twelve months.
long DaysBeforeMonth(const char* name, long year) {
    long days = 0;
    for (int m = 0; m < 12; m++) {
        if (strcasecmp(name, kMonthNames[m]) == 0) return days;
        days += kMonthDays[m] + (m == 1 && IsLeap(year) ? 1 : 0);
    }
    return days;
}

// The second count of a day of the year (1-based) and a time of day.
long long SecondCount(long year, long day_of_year, long h, long m, long s) {
    long long days = 365LL * year + day_of_year - 719050;
    for (long y = 1970; y < year; y++)
        days += IsLeap(y) ? 1 : 0;
    return days * 86400 + h * 3600LL + m * 60LL + s - 86400;
}

bool ScanStamp(const char* text, long long* seconds) {
    char weekday[64], month[64];
    int day, h, m, s, year;
    if (!text || std::sscanf(text, "%63s %63s %d %d:%d:%d %d", weekday, month, &day, &h, &m, &s, &year) != 7)
        return false;
    *seconds = SecondCount(year, DaysBeforeMonth(month, year) + day, h, m, s);
    return true;
}

// Times are written in the C locale whatever locale the process has set: the log
// and the answers rely on "%X" giving HH:MM:SS.
size_t FormatTime(char* buf, size_t size, const char* format, const std::tm& tm) {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c_locale ? strftime_l(buf, size, format, &tm, c_locale) : std::strftime(buf, size, format, &tm);
}

std::tm LocalNow() {
    std::time_t now = platform::WallTime();
    std::tm tm{};
    localtime_r(&now, &tm);
    return tm;
}

}  // namespace

std::string GetTimeStr() {
    std::tm tm = LocalNow();
    char buf[128];
    size_t n = FormatTime(buf, sizeof buf, "%X", tm);
    return std::string(buf, n);
}

std::string GetDateStr(size_t size) {
    std::tm tm = LocalNow();
    char buf[64];
    size_t n = FormatTime(buf, sizeof buf, "%Y-%m-%d", tm);
    std::string date(buf, n);
    if (size == 0) return "";
    if (date.size() > size - 1) date.resize(size - 1);
    return date;
}

long SecondsBetween(const char* stamp, const char* present) {
    long long from, to;
    if (!ScanStamp(stamp, &from)) {
        LOG_STR(LOG_ERROR, "failed scanning timestamp", stamp ? stamp : "");
        return -1;
    }
    if (present) {
        if (!ScanStamp(present, &to)) {
            LOG_STR(LOG_ERROR, "failed scanning present timestamp", present);
            return -2;
        }
    } else {
        std::tm tm = LocalNow();
        // tm_yday counts from 0; the second count wants the 1-based day of the year.
        to = SecondCount(tm.tm_year + 1900, tm.tm_yday + 1, tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
    return long(to - from);
}

int ReadPerfCounter(unsigned long* high, unsigned long* low) {
    unsigned long long now = (unsigned long long)platform::NowMicros();
    *high = (unsigned long)(now >> 32);
    *low = (unsigned long)(now & 0xffffffffULL);
    return 0;
}

int ElapsedMicroseconds(unsigned long high, unsigned long low) {
    long long then = (long long)(((unsigned long long)high << 32) | (low & 0xffffffffULL));
    return int(platform::NowMicros() - then);
}

int ElapsedMicrosecondsText(unsigned long high, unsigned long low, std::string* text, size_t size) {
    if (size >= 1024) return -1;
    int elapsed = ElapsedMicroseconds(high, low);
    if (elapsed <= 0) return -2;
    *text = std::to_string(elapsed);
    return 0;
}

int SleepExt(unsigned ms) {
    platform::SleepMillis(ms);
    return 0;
}
