// String pool: hands out consecutive pieces of one buffer.
#include "coding/base/strpool.h"

void atbPoolInit(StrPool* pool, char* buffer, uint16_t capacity) {
    pool->buffer = buffer;
    pool->capacity = capacity;
    pool->used = 0;
}

char* atbPoolAlloc(StrPool* pool, uint16_t n) {
    // Computed in int so that used + n cannot wrap around 16 bits.
    if (pool->buffer == nullptr || int(pool->used) + int(n) > int(pool->capacity)) return nullptr;
    char* piece = pool->buffer + pool->used;
    pool->used = uint16_t(pool->used + n);
    return piece;
}

void atbPoolReset(StrPool* pool) {
    pool->used = 0;
}
