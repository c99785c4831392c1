// Reading a host function's script arguments and writing its text results,
// shared by the coding-data and the diagnostic host functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

#include "coding/script/ultexec.h"
#include "coding/script/ultvalue.h"

namespace lfargs {

// Room of a text result: 1023 characters and the ending zero.
constexpr size_t kTextRoom = 1023;

// Reads the script's arguments by position; the first missing or mistyped one
// clears ok.
struct Args {
    bool ok = true;
    int32_t Int(int i) {
        int32_t v = 0;
        if (!UltArgGetInt(i, &v)) ok = false;
        return v;
    }
    std::string Text(int i) {
        const std::string* t = UltArgText(i);
        if (!t) ok = false;
        return t ? *t : std::string();
    }
    // An out argument: it must exist.
    void Out(int i) {
        if (!UltArg(i)) ok = false;
    }
    // An out text argument.
    std::string* OutText(int i) {
        std::string* t = UltArgText(i);
        if (!t) ok = false;
        return t;
    }
};

// A call with missing or mistyped arguments: run-time error 401.
inline void Refuse() {
    UltReportRuntimeError(ULT_ERR_OPERAND);
}

// A text result into the script's text: up to its first zero, at most room characters.
inline void PutText(std::string* target, const std::string& text, size_t room = kTextRoom) {
    *target = text.substr(0, std::min(text.find('\0'), room));
}

// A text result of the coding data: the script's text grows to the whole
// result, up to its first zero, rather than being cut at a fixed room.
inline void PutWholeText(std::string* target, const std::string& text) {
    PutText(target, text, std::string::npos);
}

}  // namespace lfargs
