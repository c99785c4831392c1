// C++ helpers over the records of the exported API (api/zanb.h): the text of a
// fixed-width field, the bounded copy into one, and the builder of a C-heap
// list entry by entry.
//
// Every copy into a fixed field goes through zanbCopyField, and a text that does
// not fit is refused by the code that copies it (never cut silently).
#pragma once

#include <cstddef>
#include <cstdlib>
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

// A singly linked list of C-heap entries built entry by entry: the first entry
// and where the next one goes. The entries belong to whoever takes first.
template <typename Entry>
struct ZanbListBuilder {
    Entry* first = nullptr;
    Entry** tail = &first;
    // A new zeroed entry at the end; NULL when memory runs out.
    Entry* Append() {
        auto* entry = static_cast<Entry*>(std::calloc(1, sizeof(Entry)));
        if (!entry) return nullptr;
        *tail = entry;
        tail = &entry->next;
        return entry;
    }
};
