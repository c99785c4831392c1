// Shared storage for the values of one tree built in one go (the packet
// reader's): values and members are placed one after the other in large
// blocks instead of a heap block each. wddx/wddx.h's free functions give each
// record back to its block, and a block is freed with its last record, so the
// tree's values keep the ownership rules of every other value.
//
//     WddxPool pool;
//     WddxPoolStart(&pool, text.size());
//     WddxValue* v = WddxPoolValue(&pool, WDDX_TYPE_NUMBER, 0);
//     ...
//     WddxPoolFinish(&pool);  // before or after the tree is freed
//
// A pool is used by one thread; the records it made may be freed by any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wddx/wddx.h"

struct WddxPool {
    char* block = nullptr;  // the block being filled
    char* next = nullptr;   // its first free byte
    char* end = nullptr;
    uint32_t made = 0;     // records placed in the block
    size_t next_size = 0;  // the size of the next block
};

// Prepares an empty pool for a tree read from a text of text_size bytes (which
// sizes its first block).
void WddxPoolStart(WddxPool* pool, size_t text_size);

// A new value of the kind with `extra` bytes of room right after its record
// (InBlock in wddx.cpp: a string's text, an array's WddxArray and item table),
// payload cleared. Large values get a heap block of their own. NULL when memory
// runs out.
WddxValue* WddxPoolValue(WddxPool* pool, int32_t type, size_t extra);

// A new array value of `count` items, all NULL, for the caller to fill
// (a small one shares the block with its item table). NULL when memory runs out.
WddxValue* WddxPoolArray(WddxPool* pool, size_t count);

// A new member holding `value`, with room for a name of n characters (and its
// NUL) at `name`, which the caller writes. NULL when memory runs out.
WddxStructVar* WddxPoolMember(WddxPool* pool, size_t n, WddxValue* value);

// Ends the pool's use of its block; a block whose records are all freed
// already is freed now. The pool is then empty.
void WddxPoolFinish(WddxPool* pool);
