// Comparison of texts without regard to case, as the Windows C library's
// _stricmp/_strnicmp did for the original, and upper-casing: ASCII letters
// only, every byte counted (an embedded NUL does not end the comparison),
// independent of locale.
#pragma once

#include <string>
#include <string_view>

namespace platform {

inline char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

inline char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

// True when both texts have the same length and equal letters without regard to case.
inline bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    }
    return true;
}

// True when text begins with prefix without regard to case.
inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// The text with its ASCII letters upper-cased (every other byte as it is).
inline std::string AsciiUpperText(std::string text) {
    for (char& c : text)
        c = AsciiUpper(c);
    return text;
}

}  // namespace platform
