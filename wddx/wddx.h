// WDDX values: the tree that every call and every answer of the servers is
// turned into once its packet has been read (wddx/wddxpacket.h reads and writes
// the packet text).
//
// A value is one heap record: a kind and a payload. Arrays and structs own their
// items and members; a value belongs to exactly one owner at a time: the code
// that made it, the array or struct it was stored in, or the caller that got it
// from the packet reader. Storing a value into an array or a struct hands it
// over; the caller must not free it afterwards. Freeing a root frees the whole
// tree below it.
//
// Building and reading an answer:
//     WddxValue* result = WddxNewStruct();
//     WddxSetStructVar(result, "Return", WddxNewInt(0));
//     WddxSetStructVar(result, "Version", WddxNewString("3.11.00"));
//     const char* text = nullptr;
//     if (WddxGetString(&text, WddxGetStructVar(result, "Version"))) ...
//     WddxFreeValue(&result);  // or hold it in a WddxValuePtr
//
// Trees read from a packet (wddx/wddxpacket.h) lie in a few large storage
// blocks that the tree's values and members share instead of one heap block
// each; the free functions below tell the two apart, so such a value is used,
// detached, stored elsewhere and freed like any other, alone or with its tree,
// in any order, and outlives the rest of its tree. A block is given back when
// the last value or member in it is freed, so a small value kept from a large
// packet keeps its block. Members of a read struct keep the name they were read
// with: do not point their `name` elsewhere.
//
// Misuse (a NULL value, the wrong kind, an index out of range) is answered by
// doing nothing, NULL or false; nothing here logs. Texts are copied on the way
// in, so values never point into their callers' buffers. Values are not shared
// between threads: a tree is built and read by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

// Kinds of value (WddxGetType). The number 7 is not used.
enum WddxType {
    WDDX_TYPE_NULL = 0,
    WDDX_TYPE_STRING = 1,
    WDDX_TYPE_NUMBER = 2,  // 32-bit signed number
    WDDX_TYPE_DOUBLE = 3,
    WDDX_TYPE_BOOLEAN = 4,
    WDDX_TYPE_ARRAY = 5,
    WDDX_TYPE_STRUCT = 6,
    WDDX_TYPE_ULONG = 8,  // 32-bit unsigned number
};

struct WddxValue;

// The payload of an array value.
struct WddxArray {
    int32_t count;      // 0 or more
    WddxValue** items;  // count owned items; NULL when count is 0
};

// One member of a struct value; members keep the order in which they were added.
struct WddxStructVar {
    char* name;           // owned; compared exactly (case-sensitive)
    WddxValue* value;     // owned; never NULL for members built here
    WddxStructVar* next;  // NULL at the end
};

struct WddxValue {
    int32_t type;     // a WddxType
    uint32_t pooled;  // 0, or where the value lies in a shared storage block (set by the reader)
    union {
        char* string;           // WDDX_TYPE_STRING: owned, never NULL when built here
        int32_t number;         // WDDX_TYPE_NUMBER
        double dbl;             // WDDX_TYPE_DOUBLE
        unsigned char boolean;  // WDDX_TYPE_BOOLEAN: 0 false, anything else true
        WddxArray* array;       // WDDX_TYPE_ARRAY: owned
        WddxStructVar* vars;    // WDDX_TYPE_STRUCT: first member, NULL without members
        uint32_t unumber;       // WDDX_TYPE_ULONG
    } data;
};

// Constructors. Each returns a new value that the caller owns, or NULL when
// memory runs out.
WddxValue* WddxNewNull();
WddxValue* WddxNewInt(int value);
// A signed number. Numbers are 32-bit: NULL when the value does not fit.
WddxValue* WddxNewLong(long value);
// An unsigned number. Numbers are 32-bit: NULL when the value does not fit.
WddxValue* WddxNewULong(unsigned long value);
WddxValue* WddxNewDouble(double value);
WddxValue* WddxNewBoolean(unsigned char value);
// A string holding its own copy of the text; NULL text gives an empty string.
WddxValue* WddxNewString(const char* text);
// A string value with room for a text of n characters, which the caller writes
// in place, with its terminating NUL (readers decode into it); the text starts
// empty. NULL when memory runs out.
WddxValue* WddxNewStringOfLength(size_t n);
// A struct without members.
WddxValue* WddxNewStruct();
// An array of n null items; NULL when n <= 0.
WddxValue* WddxNewArray(int n);
// An array with count 0 and no item table.
WddxValue* WddxNewEmptyArray();

// Stores the value (a new null value when it is NULL) under the name: an
// existing member of that name (the first one) gets it in place of its old
// value, which is freed; otherwise a member with a copy of the name is appended.
// Does nothing when the struct or the name is NULL or the first argument is not
// a struct; the value is then left to the caller. Storing the value a member
// already holds changes nothing.
void WddxSetStructVar(WddxValue* st, const char* name, WddxValue* value);

// Appends a member with a copy of `name` holding `value` after `tail` (the
// struct's last member, NULL while it has none), without looking for a member of
// that name: readers keep duplicates in document order. The new member (the
// next call's tail), or NULL, leaving the value to the caller, when the first
// argument is no struct, the value is NULL or memory runs out.
WddxStructVar* WddxAppendStructVar(WddxValue* st, WddxStructVar* tail, std::string_view name, WddxValue* value);

// The value of the first member named exactly `name`; NULL when there is none,
// when an argument is NULL or the first argument is not a struct.
WddxValue* WddxGetStructVar(const WddxValue* st, const char* name);

// Replaces item i (freeing the old one) by the value, or by a new null value
// when it is NULL. Does nothing, leaving the value to the caller, when the array
// is NULL or not an array or i is outside 0..count-1.
void WddxSetArrayItem(WddxValue* array, int i, WddxValue* value);

// Item i; NULL when the array is NULL or not an array or i is outside 0..count-1.
WddxValue* WddxGetArrayItem(const WddxValue* array, int i);

// The item count; -1 when the value is NULL or not an array.
int WddxGetArrayLength(const WddxValue* array);

// The kind number; -1 for NULL.
int WddxGetType(const WddxValue* value);

// Getters: store the payload and return true; return false, storing nothing,
// when an argument is NULL or the kind does not match.
bool WddxGetInt(int* out, const WddxValue* value);    // kind 2
bool WddxGetLong(long* out, const WddxValue* value);  // kind 2
// Kinds 8 and 2; a signed number is taken bit for bit (-1 gives 4294967295).
bool WddxGetULong(unsigned long* out, const WddxValue* value);
bool WddxGetDouble(double* out, const WddxValue* value);          // kind 3
bool WddxGetBoolean(unsigned char* out, const WddxValue* value);  // kind 4
// Kind 1: a pointer to the value's own text, valid while the value lives.
bool WddxGetString(const char** out, const WddxValue* value);

// Frees what the value owns, then the record, and sets *value to NULL. Does
// nothing when value or *value is NULL.
void WddxFreeValue(WddxValue** value);

// Frees only what the value owns (a string's text, an array's items and table,
// a struct's members); the record itself stays. The payload is then cleared.
void WddxFreeValueData(WddxValue* value);

// Owns a value tree for the length of a scope.
struct WddxValueDeleter {
    void operator()(WddxValue* value) const { WddxFreeValue(&value); }
};
using WddxValuePtr = std::unique_ptr<WddxValue, WddxValueDeleter>;
