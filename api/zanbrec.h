// C++ helpers over the records of the exported API (api/zanb.h): the text of a
// fixed-width field and the bounded copy into one.
//
// Every copy into a fixed field goes through zanbCopyField, and a text that does
// not fit is refused by the code that copies it (never cut silently).
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "api/zanb.h"

// The text of a fixed field of N bytes: up to its terminator, or the whole field
// when a caller filled it to the last byte without one.
template <size_t N>
std::string_view zanbFieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Copies text into a fixed field of N bytes (terminator included). Returns false
// and leaves the field unchanged when the text does not fit.
template <size_t N>
bool zanbCopyField(char (&field)[N], std::string_view text) {
    if (text.size() >= N) return false;
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
    return true;
}
