// Time-inspection date texts of the action modules (see trelzid.h).
#include "trellib/core/trelzid.h"

#include <cstdio>

namespace {

// Two decimal digits at text[at] and text[at + 1]; the caller checked the length.
bool TwoDigits(const std::string& text, size_t at, int* value) {
    const char hi = text[at], lo = text[at + 1];
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return false;
    *value = (hi - '0') * 10 + (lo - '0');
    return true;
}

// Month and year as two digits each from position at to the text's end.
bool MonthYearAt(const std::string& text, size_t at, int* month, int* year) {
    int m = 0, y = 0;
    if (text.size() != at + 4 || !TwoDigits(text, at, &m) || !TwoDigits(text, at + 2, &y)) return false;
    *month = m;
    *year = y;
    return true;
}

}  // namespace

bool trelZidFromValue(const std::string& value, int* month, int* year) {
    return MonthYearAt(value, 3, month, year);
}

bool trelZidFromDate(const std::string& date, int* month, int* year) {
    return MonthYearAt(date, 0, month, year);
}

std::string trelZidDateText(int month, int year) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d;%02d", month, year);
    return text;
}
