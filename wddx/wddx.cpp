// WDDX values: constructors, setters, getters and freeing of the value tree.
#include "wddx/wddx.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

// Every value is one heap block: `extra` bytes right after the record hold what
// the value owns when it is made together with it (a string's text, an array's
// WddxArray), so most values cost one allocation. Blocks are freed with
// ::operator delete; a payload that lies in the block is not freed on its own.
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

bool IsKind(const WddxValue* value, int32_t type) {
    return value && value->type == type;
}

// Members are freed in a loop, not by recursion over `next`, so a struct with
// very many members cannot exhaust the stack.
void FreeMembers(WddxStructVar* var) {
    while (var) {
        WddxStructVar* next = var->next;
        if (var->name != reinterpret_cast<char*>(var + 1)) delete[] var->name;
        WddxFreeValue(&var->value);
        ::operator delete(var);
        var = next;
    }
}

void FreeArray(WddxValue* value) {
    WddxArray* array = value->data.array;
    if (!array) return;
    for (int32_t i = 0; i < array->count; i++)
        WddxFreeValue(&array->items[i]);
    delete[] array->items;
    if (array != InBlock(value)) delete array;
}

}  // namespace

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
        if (std::strcmp(var->name, name) != 0) continue;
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

WddxStructVar* WddxAppendStructVar(WddxValue* st, WddxStructVar* tail, std::string_view name, WddxValue* value) {
    if (!IsKind(st, WDDX_TYPE_STRUCT) || !value) return nullptr;
    WddxStructVar* var = NewMember(name, value);
    if (!var) return nullptr;
    (tail ? tail->next : st->data.vars) = var;
    return var;
}

WddxValue* WddxGetStructVar(const WddxValue* st, const char* name) {
    if (!IsKind(st, WDDX_TYPE_STRUCT) || !name) return nullptr;
    for (WddxStructVar* var = st->data.vars; var; var = var->next) {
        if (std::strcmp(var->name, name) == 0) return var->value;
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
    switch (value->type) {
        case WDDX_TYPE_STRING:
            if (value->data.string != InBlock(value)) delete[] value->data.string;
            break;
        case WDDX_TYPE_ARRAY:
            FreeArray(value);
            break;
        case WDDX_TYPE_STRUCT:
            FreeMembers(value->data.vars);
            break;
        default:
            break;
    }
    value->data = {};
}

void WddxFreeValue(WddxValue** value) {
    if (!value || !*value) return;
    WddxFreeValueData(*value);
    ::operator delete(*value);
    *value = nullptr;
}
