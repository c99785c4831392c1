// The string pool of the data-set utilities (functions atbPool*): a bump
// allocator over a buffer the caller owns, in which the record-file reader keeps
// the texts of a file header. It lives at the bottom of the coding library so
// that the record layer and the data-set programming above it share one pool.
#pragma once

#include <cstdint>

// A string pool cursor. The pool does not own its buffer.
struct StrPool {
    uint16_t capacity = 0;  // bytes the buffer offers
    uint16_t used = 0;      // bytes handed out so far
    char* buffer = nullptr;
};

// Points the pool at buffer (of capacity bytes) and empties it. Never fails.
void atbPoolInit(StrPool* pool, char* buffer, uint16_t capacity);

// Reserves the next n bytes and returns their address; nullptr, with nothing
// reserved, when used + n would exceed the capacity (or the pool has no buffer).
char* atbPoolAlloc(StrPool* pool, uint16_t n);

// Empties the pool; the buffer and capacity stay. Never fails.
void atbPoolReset(StrPool* pool);
