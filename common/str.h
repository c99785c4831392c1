// Text helpers of the call server.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Splits "name=value" at the first '='. 0; -1 without '=' (logged).
int SplitEnvStr(std::string_view entry, std::string* name, std::string* value);

// The first c in [p, end), or NULL. Made for the short stretches between the
// tags of a call packet: the first bytes are compared 16 at a time in line
// (where the processor has SSE2), longer stretches are left to memchr.
inline const char* StrFindByte(const char* p, const char* end, char c) {
    const char* near = end - p > 64 ? p + 64 : end;
#if defined(__SSE2__)
    const __m128i wanted = _mm_set1_epi8(c);
    for (; near - p >= 16; p += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        if (unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted))))
            return p + __builtin_ctz(mask);
    }
#endif
    for (; p < near; p++)
        if (*p == c) return p;
    if (p == end) return nullptr;
    return static_cast<const char*>(std::memchr(p, c, size_t(end - p)));
}
