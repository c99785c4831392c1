// WDDX values: constructors, setters, getters and freeing of the value tree,
// and the shared storage of trees read from packets (wddx/wddxpool.h).
#include "wddx/wddx.h"

#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

#include "wddx/wddxpool.h"

namespace {

// Every value made by the constructors is one heap block: `extra` bytes right
// after the record hold what the value owns when it is made together with it
// (a string's text, an array's WddxArray), so most values cost one allocation.
// Blocks are freed with ::operator delete; a payload that lies in the block is
// not freed on its own.
WddxValue* NewValue(int32_t type, size_t extra = 0) {
    void* block = ::operator new(sizeof(WddxValue) + extra, std::nothrow);
    if (!block) return nullptr;
    WddxValue* v = new (block) WddxValue{};
    v->type = type;
    return v;
}

// The bytes after a value's record, where its own payload may lie.
void* InBlock(const WddxValue* value) {
    return const_cast<WddxValue*>(value) + 1;
}

// A member and its name in one block (freed with ::operator delete).
WddxStructVar* NewMember(std::string_view name, WddxValue* value) {
    void* block = ::operator new(sizeof(WddxStructVar) + name.size() + 1, std::nothrow);
    if (!block) return nullptr;
    WddxStructVar* var = new (block) WddxStructVar{};
    var->name = reinterpret_cast<char*>(var + 1);
    std::memcpy(var->name, name.data(), name.size());
    var->name[name.size()] = '\0';
    var->value = value;
    return var;
}

// Whether two member names are equal. Names are short and often differ early:
// compared in line rather than by a library call.
inline bool SameName(const char* a, const char* b) {
    for (; *a == *b; a++, b++)
        if (*a == '\0') return true;
    return false;
}

bool IsKind(const WddxValue* value, int32_t type) {
    return value && value->type == type;
}

// ---- Shared storage blocks -------------------------------------------------
//
// A block starts with its header; records follow at 8-byte steps. A value
// records its distance from the block start in `pooled` (never 0: the header
// comes first). A member has no field to spare, so a shared member is laid out
// as [WddxStructVar][uint32_t distance][name]: its name starts 4 bytes after
// the record, an address that is never 8-byte aligned and so never one that the
// heap hands out for a name of its own.
//
// `live` counts the records not yet freed. While the reader fills a block it
// holds kFilling on top instead of counting each record as it is made; when it
// moves on it takes off kFilling less the records it made. Whoever brings the
// count to 0 frees the block. The count is atomic, since a detached value may
// be freed by another thread than the rest of its tree.

struct BlockHeader {
    std::atomic<uint32_t> live;
};
constexpr size_t kBlockHeader = 16;
constexpr uint32_t kFilling = 1u << 31;
constexpr size_t kFirstBlockMin = 512;
constexpr size_t kFirstBlockMax = 64 << 10;
constexpr size_t kBlockMax = 64 << 10;
// Values with more payload than this get a heap block of their own, so a large
// string does not leave the rest of a block unused.
constexpr size_t kSharedPayloadMax = 4096;

size_t Round8(size_t n) {
    return (n + 7) & ~size_t(7);
}

void ReleaseRecords(BlockHeader* block, uint32_t n) {
    if (block->live.fetch_sub(n, std::memory_order_acq_rel) == n) {
        block->~BlockHeader();
        ::operator delete(block);
    }
}

BlockHeader* BlockOf(const void* record, uint32_t distance) {
    return reinterpret_cast<BlockHeader*>(const_cast<char*>(static_cast<const char*>(record)) - distance);
}

// Whether a member lies in a shared block; *distance gets its distance.
bool SharedMember(const WddxStructVar* var, uint32_t* distance) {
    const char* after = reinterpret_cast<const char*>(var + 1);
    if (var->name != after + sizeof(uint32_t)) return false;
    std::memcpy(distance, after, sizeof(uint32_t));
    return true;
}

// Gathers the records freed from shared blocks while a tree is freed and gives
// them back a block at a time: a tree read from one packet lies in a few blocks
// in order, so freeing it costs a few atomic operations, not one per record.
struct Releaser {
    BlockHeader* block = nullptr;
    uint32_t count = 0;
    void Add(BlockHeader* b) {
        if (b != block) {
            Flush();
            block = b;
        }
        count++;
    }
    void Flush() {
        if (block) ReleaseRecords(block, count);
        block = nullptr;
        count = 0;
    }
    ~Releaser() { Flush(); }
};

void FreeData(WddxValue* value, Releaser& rel);

// Frees the value's payload and its record.
void FreeRecord(WddxValue* value, Releaser& rel) {
    FreeData(value, rel);
    if (value->pooled) {
        BlockHeader* block = BlockOf(value, value->pooled);
        ASAN_POISON_MEMORY_REGION(value, sizeof(WddxValue));
        rel.Add(block);
    } else {
        ::operator delete(value);
    }
}

// Members are freed in a loop, not by recursion over `next`, so a struct with
// very many members cannot exhaust the stack.
void FreeMembers(WddxStructVar* var, Releaser& rel) {
    while (var) {
        WddxStructVar* next = var->next;
        if (var->value) FreeRecord(var->value, rel);
        uint32_t distance = 0;
        if (SharedMember(var, &distance)) {
            ASAN_POISON_MEMORY_REGION(var, sizeof(WddxStructVar));
            rel.Add(BlockOf(var, distance));
        } else {
            if (var->name != reinterpret_cast<char*>(var + 1)) delete[] var->name;
            ::operator delete(var);
        }
        var = next;
    }
}

// A shared array keeps its item table right after its WddxArray.
bool ItemsInBlock(const WddxValue* value, const WddxArray* array) {
    return value->pooled && array->items == reinterpret_cast<WddxValue* const*>(array + 1);
}

void FreeArray(WddxValue* value, Releaser& rel) {
    WddxArray* array = value->data.array;
    if (!array) return;
    for (int32_t i = 0; i < array->count; i++) {
        if (array->items[i]) FreeRecord(array->items[i], rel);
        array->items[i] = nullptr;
    }
    if (!ItemsInBlock(value, array)) delete[] array->items;
    if (array != InBlock(value)) delete array;
}

void FreeData(WddxValue* value, Releaser& rel) {
    switch (value->type) {
        case WDDX_TYPE_STRING:
            if (value->data.string != InBlock(value)) delete[] value->data.string;
            break;
        case WDDX_TYPE_ARRAY:
            FreeArray(value, rel);
            break;
        case WDDX_TYPE_STRUCT:
            FreeMembers(value->data.vars, rel);
            break;
        default:
            break;
    }
    value->data = {};
}

// Room for `need` bytes in the pool's block, starting a new block when the
// current one is full; NULL when memory runs out.
void* Place(WddxPool* pool, size_t need) {
    if (size_t(pool->end - pool->next) < need) {
        size_t size = std::max(pool->next_size, kBlockHeader + need);
        void* raw = ::operator new(size, std::nothrow);
        if (!raw) return nullptr;
        WddxPoolFinish(pool);
        new (raw) BlockHeader{kFilling};
        pool->block = static_cast<char*>(raw);
        pool->next = pool->block + kBlockHeader;
        pool->end = pool->block + size;
        pool->next_size = std::min(size * 2, kBlockMax);
    }
    void* at = pool->next;
    pool->next += need;
    pool->made++;
    return at;
}

}  // namespace

void WddxPoolStart(WddxPool* pool, size_t text_size) {
    *pool = WddxPool{};
    pool->next_size = std::clamp(Round8(text_size + text_size / 4), kFirstBlockMin, kFirstBlockMax);
}

WddxValue* WddxPoolValue(WddxPool* pool, int32_t type, size_t extra) {
    if (extra > kSharedPayloadMax) return NewValue(type, extra);
    void* at = Place(pool, Round8(sizeof(WddxValue) + extra));
    if (!at) return nullptr;
    WddxValue* v = new (at) WddxValue{};
    v->type = type;
    v->pooled = uint32_t(static_cast<char*>(at) - pool->block);
    return v;
}

WddxValue* WddxPoolArray(WddxPool* pool, size_t count) {
    if (count > size_t(std::numeric_limits<int32_t>::max())) return nullptr;
    size_t extra = sizeof(WddxArray) + count * sizeof(WddxValue*);
    WddxValue* v = nullptr;
    if (extra <= kSharedPayloadMax) {
        v = WddxPoolValue(pool, WDDX_TYPE_ARRAY, extra);
        if (!v) return nullptr;
        WddxArray* array = new (InBlock(v)) WddxArray{};
        if (count > 0) array->items = reinterpret_cast<WddxValue**>(array + 1);
        std::fill_n(array->items, count, nullptr);
        v->data.array = array;
    } else {  // count > 0
        v = WddxNewEmptyArray();
        if (!v) return nullptr;
        v->data.array->items = new (std::nothrow) WddxValue*[count]();
        if (!v->data.array->items) {
            WddxFreeValue(&v);
            return nullptr;
        }
    }
    v->data.array->count = int32_t(count);
    return v;
}

WddxStructVar* WddxPoolMember(WddxPool* pool, size_t n, WddxValue* value) {
    void* at = Place(pool, Round8(sizeof(WddxStructVar) + sizeof(uint32_t) + n + 1));
    if (!at) return nullptr;
    WddxStructVar* var = new (at) WddxStructVar{};
    char* after = reinterpret_cast<char*>(var + 1);
    uint32_t distance = uint32_t(static_cast<char*>(at) - pool->block);
    std::memcpy(after, &distance, sizeof distance);
    var->name = after + sizeof distance;
    var->name[n] = '\0';
    var->value = value;
    return var;
}

void WddxPoolFinish(WddxPool* pool) {
    if (pool->block) ReleaseRecords(reinterpret_cast<BlockHeader*>(pool->block), kFilling - pool->made);
    pool->block = pool->next = pool->end = nullptr;
    pool->made = 0;
}

WddxValue* WddxNewNull() {
    return NewValue(WDDX_TYPE_NULL);
}

WddxValue* WddxNewInt(int value) {
    WddxValue* v = NewValue(WDDX_TYPE_NUMBER);
    if (v) v->data.number = value;
    return v;
}

WddxValue* WddxNewLong(long value) {
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return nullptr;
    return WddxNewInt(int(value));
}

WddxValue* WddxNewULong(unsigned long value) {
    if (value > std::numeric_limits<uint32_t>::max()) return nullptr;
    WddxValue* v = NewValue(WDDX_TYPE_ULONG);
    if (v) v->data.unumber = uint32_t(value);
    return v;
}

WddxValue* WddxNewDouble(double value) {
    WddxValue* v = NewValue(WDDX_TYPE_DOUBLE);
    if (v) v->data.dbl = value;
    return v;
}

WddxValue* WddxNewBoolean(unsigned char value) {
    WddxValue* v = NewValue(WDDX_TYPE_BOOLEAN);
    if (v) v->data.boolean = value;
    return v;
}

WddxValue* WddxNewString(const char* text) {
    if (!text) text = "";
    size_t n = std::strlen(text);
    WddxValue* v = WddxNewStringOfLength(n);
    if (v) std::memcpy(v->data.string, text, n + 1);
    return v;
}

WddxValue* WddxNewStringOfLength(size_t n) {
    WddxValue* v = NewValue(WDDX_TYPE_STRING, n + 1);
    if (!v) return nullptr;
    v->data.string = static_cast<char*>(InBlock(v));
    v->data.string[0] = '\0';
    return v;
}

WddxValue* WddxNewStruct() {
    return NewValue(WDDX_TYPE_STRUCT);
}

WddxValue* WddxNewEmptyArray() {
    WddxValue* v = NewValue(WDDX_TYPE_ARRAY, sizeof(WddxArray));
    if (!v) return nullptr;
    v->data.array = new (InBlock(v)) WddxArray{};
    return v;
}

WddxValue* WddxNewArray(int n) {
    if (n <= 0) return nullptr;
    WddxValue* v = WddxNewEmptyArray();
    if (!v) return nullptr;
    WddxArray* array = v->data.array;
    array->items = new (std::nothrow) WddxValue*[n]();
    if (!array->items) {
        WddxFreeValue(&v);
        return nullptr;
    }
    // The count grows with each item made, so a failure frees exactly those.
    for (; array->count < n; array->count++) {
        array->items[array->count] = WddxNewNull();
        if (!array->items[array->count]) {
            WddxFreeValue(&v);
            return nullptr;
        }
    }
    return v;
}

void WddxSetStructVar(WddxValue* st, const char* name, WddxValue* value) {
    if (!IsKind(st, WDDX_TYPE_STRUCT) || !name) return;
    WddxStructVar** link = &st->data.vars;
    for (; *link; link = &(*link)->next) {
        WddxStructVar* var = *link;
        if (!SameName(var->name, name)) continue;
        if (var->value == value && value) return;
        if (!value) value = WddxNewNull();
        if (!value) return;
        WddxFreeValue(&var->value);
        var->value = value;
        return;
    }
    WddxValuePtr owned(value ? value : WddxNewNull());
    if (!owned) return;
    WddxStructVar* var = NewMember(name, owned.get());
    if (!var) return;
    owned.release();
    *link = var;
}

WddxStructVar* WddxAppendStructVar(WddxValue* st, WddxStructVar* tail, std::string_view name,
                                   WddxValue* value) {
    if (!IsKind(st, WDDX_TYPE_STRUCT) || !value) return nullptr;
    WddxStructVar* var = NewMember(name, value);
    if (!var) return nullptr;
    (tail ? tail->next : st->data.vars) = var;
    return var;
}

WddxValue* WddxGetStructVar(const WddxValue* st, const char* name) {
    if (!IsKind(st, WDDX_TYPE_STRUCT) || !name) return nullptr;
    for (WddxStructVar* var = st->data.vars; var; var = var->next) {
        if (SameName(var->name, name)) return var->value;
    }
    return nullptr;
}

void WddxSetArrayItem(WddxValue* array, int i, WddxValue* value) {
    if (!IsKind(array, WDDX_TYPE_ARRAY) || !array->data.array) return;
    WddxArray* a = array->data.array;
    if (i < 0 || i >= a->count) return;
    if (a->items[i] == value && value) return;
    if (!value) value = WddxNewNull();
    if (!value) return;
    WddxFreeValue(&a->items[i]);
    a->items[i] = value;
}

WddxValue* WddxGetArrayItem(const WddxValue* array, int i) {
    if (!IsKind(array, WDDX_TYPE_ARRAY) || !array->data.array) return nullptr;
    const WddxArray* a = array->data.array;
    if (i < 0 || i >= a->count) return nullptr;
    return a->items[i];
}

int WddxGetArrayLength(const WddxValue* array) {
    if (!IsKind(array, WDDX_TYPE_ARRAY)) return -1;
    return array->data.array ? array->data.array->count : 0;
}

int WddxGetType(const WddxValue* value) {
    return value ? value->type : -1;
}

bool WddxGetInt(int* out, const WddxValue* value) {
    if (!out || !IsKind(value, WDDX_TYPE_NUMBER)) return false;
    *out = value->data.number;
    return true;
}

bool WddxGetLong(long* out, const WddxValue* value) {
    if (!out || !IsKind(value, WDDX_TYPE_NUMBER)) return false;
    *out = value->data.number;
    return true;
}

bool WddxGetULong(unsigned long* out, const WddxValue* value) {
    if (!out || !value) return false;
    if (value->type == WDDX_TYPE_ULONG) {
        *out = value->data.unumber;
    } else if (value->type == WDDX_TYPE_NUMBER) {
        *out = uint32_t(value->data.number);  // bit for bit
    } else {
        return false;
    }
    return true;
}

bool WddxGetDouble(double* out, const WddxValue* value) {
    if (!out || !IsKind(value, WDDX_TYPE_DOUBLE)) return false;
    *out = value->data.dbl;
    return true;
}

bool WddxGetBoolean(unsigned char* out, const WddxValue* value) {
    if (!out || !IsKind(value, WDDX_TYPE_BOOLEAN)) return false;
    *out = value->data.boolean;
    return true;
}

bool WddxGetString(const char** out, const WddxValue* value) {
    if (!out || !IsKind(value, WDDX_TYPE_STRING)) return false;
    *out = value->data.string;
    return true;
}

void WddxFreeValueData(WddxValue* value) {
    if (!value) return;
    Releaser rel;
    FreeData(value, rel);
}

void WddxFreeValue(WddxValue** value) {
    if (!value || !*value) return;
    Releaser rel;
    FreeRecord(*value, rel);
    *value = nullptr;
}
