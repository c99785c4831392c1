// WDDX values: constructors, setters, getters and freeing of the value tree.
#include "wddx/wddx.h"

#include <cstring>
#include <limits>
#include <new>

namespace {

WddxValue* NewValue(int32_t type) {
    WddxValue* v = new (std::nothrow) WddxValue{};
    if (v) v->type = type;
    return v;
}

char* CopyText(const char* text) {
    size_t n = std::strlen(text);
    char* copy = new (std::nothrow) char[n + 1];
    if (copy) std::memcpy(copy, text, n + 1);
    return copy;
}

bool IsKind(const WddxValue* value, int32_t type) {
    return value && value->type == type;
}

// Members are freed in a loop, not by recursion over `next`, so a struct with
// very many members cannot exhaust the stack.
void FreeMembers(WddxStructVar* var) {
    while (var) {
        WddxStructVar* next = var->next;
        delete[] var->name;
        WddxFreeValue(&var->value);
        delete var;
        var = next;
    }
}

void FreeArray(WddxArray* array) {
    if (!array) return;
    for (int32_t i = 0; i < array->count; i++)
        WddxFreeValue(&array->items[i]);
    delete[] array->items;
    delete array;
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
    WddxValue* v = NewValue(WDDX_TYPE_STRING);
    if (!v) return nullptr;
    v->data.string = CopyText(text ? text : "");
    if (!v->data.string) WddxFreeValue(&v);
    return v;
}

WddxValue* WddxNewStruct() {
    return NewValue(WDDX_TYPE_STRUCT);
}

WddxValue* WddxNewEmptyArray() {
    WddxValue* v = NewValue(WDDX_TYPE_ARRAY);
    if (!v) return nullptr;
    v->data.array = new (std::nothrow) WddxArray{};
    if (!v->data.array) WddxFreeValue(&v);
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
    WddxStructVar* var = new (std::nothrow) WddxStructVar{};
    if (!var) return;
    var->name = CopyText(name);
    if (!var->name) {
        delete var;
        return;
    }
    var->value = owned.release();
    *link = var;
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
            delete[] value->data.string;
            break;
        case WDDX_TYPE_ARRAY:
            FreeArray(value->data.array);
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
    delete *value;
    *value = nullptr;
}
