// Script values and where they live: the typed value that every script variable,
// constant, argument and stack entry is, the six value areas (each a stack of
// values with frame marks and a list of return records) gathered in one
// process-wide value context, and the argument accessors of host functions.
//
// Area 0 holds the script's globals, area 1 its constants, areas 2 to 5 are
// local areas addressed with segment LOCAL relative to the frame base; coding
// scripts run their procedure frames on area 5. Frame marks are 16-bit, so an
// area, its frame marks and its return records each hold at most 65535 entries:
// a push beyond that fails (the executor turns it into run-time error 402).
//
// The context is process-wide and used by one thread at a time. Nothing throws:
// lack of memory makes a push fail like a full area.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Value types.
enum UltType : int32_t {
    ULT_NONE = 0,
    ULT_BOOL = 1,
    ULT_INT = 2,
    ULT_REAL = 3,
    ULT_STRING = 4,
    ULT_ULONG = 5,
    ULT_OBJECT = 6,
};

// Value kinds.
enum UltKind : int32_t { ULT_PLAIN = 1, ULT_REFERENCE = 2 };

// A new copy of a text (out of line, so that copying a number stays small).
std::unique_ptr<std::string> UltCopyText(const std::string& text);

// A value. BOOL, INT, ULONG and OBJECT keep their number in the low 32 bits of
// the payload, REAL the bits of a 64-bit floating-point number. A STRING owns its
// text (never null for a STRING). A reference has type NONE, kind 2 and names a
// slot: segment 0 or 1 and an index of that area, or segment 2 and an absolute
// index of the current area; it keeps the index in the low and the segment in
// the high half of the payload (UltRefSegment, UltRefIndex). Copies copy the
// text. 24 bytes, so that the executor's pushes and pops stay cheap.
struct UltValue {
    int32_t type = ULT_NONE;
    int32_t kind = ULT_PLAIN;
    uint64_t payload = 0;
    std::unique_ptr<std::string> text;

    UltValue() = default;
    UltValue(const UltValue& o)
        : type(o.type), kind(o.kind), payload(o.payload), text(o.text ? UltCopyText(*o.text) : nullptr) {}
    UltValue(UltValue&&) noexcept = default;
    UltValue& operator=(UltValue&&) noexcept = default;
    // The assignment of a STORE: type, kind, reference and payload are taken
    // over, a text is copied (into the target's own text object when it has one).
    UltValue& operator=(const UltValue& o) {
        if (this == &o) return *this;
        type = o.type;
        kind = o.kind;
        payload = o.payload;
        if (o.text || text) AssignText(o);
        return *this;
    }

  private:
    void AssignText(const UltValue& o);
};

// The slot a reference names.
inline int32_t UltRefSegment(const UltValue& v) {
    return int32_t(uint32_t(v.payload >> 32));
}
inline int32_t UltRefIndex(const UltValue& v) {
    return int32_t(uint32_t(v.payload));
}

// Making values.
UltValue UltMakeInt(int32_t v);
UltValue UltMakeBool(bool v);
UltValue UltMakeReal(double v);
UltValue UltMakeText(std::string text);
// A plain value of type with the payload (a STRING gets an empty text).
UltValue UltMakeValue(int32_t type, uint64_t payload);
// A reference to slot (segment, index).
UltValue UltMakeRef(int32_t segment, int32_t index);
// The new value of an ALLOC with type code: BOOL false, INT 0, REAL 0.0, STRING
// empty, OBJECT 0, ULONG 0; any other code a NONE value.
UltValue UltMakeOfTypeCode(unsigned code);

// Payload views.
inline int32_t UltInt(const UltValue& v) {
    return int32_t(uint32_t(v.payload));
}
inline uint32_t UltLow(const UltValue& v) {
    return uint32_t(v.payload);
}
inline uint32_t UltHigh(const UltValue& v) {
    return uint32_t(v.payload >> 32);
}
double UltReal(const UltValue& v);
// Sets the low 32 bits of the payload; type and high half unchanged.
inline void UltSetLow(UltValue* v, uint32_t low) {
    v->payload = (v->payload & ~uint64_t(0xFFFFFFFFu)) | low;
}
void UltSetRealPayload(UltValue* v, double r);

// Set (type, payload): a STRING target keeps its text object only when the new
// type is STRING (the text then becomes text), else frees it; the kind becomes 1.
void UltValueSet(UltValue* v, int32_t type, uint64_t payload, const std::string& text = std::string());
// Change type: leaving STRING frees the text and zeroes the low 32 bits of the
// payload; entering STRING creates an empty text; else the payload stays.
void UltValueChangeType(UltValue* v, int32_t type);
// Turns the value into a reference to (segment, index), freeing a text.
void UltValueMakeRef(UltValue* v, int32_t segment, int32_t index);

// Type codes and names. BOOL to STRING give 80 to 83, every other type 84.
unsigned UltTypeCodeOf(int32_t type);
// 80-85 give BOOL, INT, REAL, STRING, OBJECT, ULONG; any other code NONE.
int32_t UltTypeOfCode(unsigned code);
// "NONE", "BOOL", "INT", "REAL", "STRING", "ULONG", "OBJECT"; else "UNDEFINED".
const char* UltTypeName(int32_t type);
// The value type of a scanner literal kind: 1 STRING; 2, 5, 6 INT; 3 BOOL;
// 4 REAL; 8 OBJECT; any other NONE.
int32_t UltTypeOfLiteralKind(int kind);

// Parameter modes.
enum UltParamMode { ULT_MODE_IN = 1, ULT_MODE_OUT = 2, ULT_MODE_INOUT = 3 };

struct UltCodeBlock;

// A return record: the caller's code block and the instruction after the CALL.
struct UltReturnRecord {
    const UltCodeBlock* block = nullptr;
    uint32_t index = 0;
};

// Most entries of an area's values, frame marks or return records.
constexpr int kUltAreaLimit = 65535;

// The capacity of values never passes kUltAreaLimit (the pushes below grow it
// at most to the limit), so that a value area with room below its capacity has
// room within the limit: the executor's short push checks only the capacity.
struct UltValueArea {
    std::vector<UltValue> values;  // index 0 is the bottom
    std::vector<uint16_t> marks;   // frame marks, last in first out
    int current_mark = 0;          // the last mark, 0 when there is none
    std::vector<UltReturnRecord> returns;
};

// Appends a copy of v; its index, or -1 when the area is full or memory ran out.
// v may be a value of the same area.
int UltAreaPush(UltValueArea* area, const UltValue& v);
// Appends v itself; as UltAreaPush.
int UltAreaPushMove(UltValueArea* area, UltValue&& v);
// Pushes a mark equal to the number of values and makes it current. False when
// the marks are full or memory ran out.
bool UltAreaOpenFrame(UltValueArea* area);
// Destroys the values from the top down to the current mark, removes the mark and
// makes the previous one current (0 when none is left). Without marks only sets
// the current mark to 0.
void UltAreaCloseFrame(UltValueArea* area);
// Destroys up to n values from the top, never below the current mark.
inline void UltAreaPop(UltValueArea* area, int n) {
    size_t keep = size_t(area->current_mark);
    while (n-- > 0 && area->values.size() > keep)
        area->values.pop_back();
}
// False when the list is full or memory ran out.
bool UltAreaPushReturn(UltValueArea* area, UltReturnRecord record);
// The last return record, removed; false when there is none.
bool UltAreaPopReturn(UltValueArea* area, UltReturnRecord* record);
// Destroys all return records, values and marks; current mark 0.
void UltAreaClear(UltValueArea* area);

// Area roles.
enum UltAreaNumber {
    ULT_AREA_GLOBAL = 0,
    ULT_AREA_CONST = 1,
    ULT_AREA_SCREEN = 2,
    ULT_AREA_MENU = 3,
    ULT_AREA_STATEMACHINE = 4,
    ULT_AREA_PROCEDURE = 5
};
constexpr int kUltAreaCount = 6;

// The process-wide value context.
struct UltValueContext {
    UltValueArea areas[kUltAreaCount];
    int current_number = 0;
    UltValueArea* current = &areas[0];
    int frame_base = 0;  // the current area's current mark at the last refresh
};
// Hidden: the executor reaches it directly, without a look-up in the global
// offset table of position-independent code.
[[gnu::visibility("hidden")]] extern UltValueContext g_ult_values;

// Selects area n (0-5; others change nothing) and returns the previous number.
int UltSelectArea(int n);
// The class of area n: 0 for area 0, 1 for area 1, 2 for the others.
int UltAreaClass(int n);
// Frame base := the current area's current mark.
inline void UltRefreshFrameBase() {
    g_ult_values.frame_base = g_ult_values.current->current_mark;
}
void UltClearArea(int n);
// Clears every area, makes area 0 current and the frame base 0.
void UltClearAllAreas();

// The value at slot (segment, index): GLOBAL and CONST index their areas, LOCAL
// the current area at index + frame base. Null for a segment above 2 or a slot
// beyond its area. Inline: the executor addresses a slot in most steps.
inline UltValue* UltSlot(unsigned segment, unsigned index) {
    UltValueArea* area;
    size_t at = index;
    if (segment == 2) {
        area = g_ult_values.current;
        at += size_t(g_ult_values.frame_base);
    } else if (segment <= 1) {
        area = &g_ult_values.areas[segment];
    } else {
        return nullptr;
    }
    return at < area->values.size() ? &area->values[at] : nullptr;
}
// The slot a reference names (segment 2: absolute index of the current area);
// null when it names no existing slot.
UltValue* UltRefTarget(const UltValue& ref);

// Argument accessors of host functions. Argument i is the value at current mark
// + i of the current area, or the slot it names when it is a reference. Each
// answers null or false (changing nothing) when the argument lies beyond the
// frame or names no slot; a host function then reports run-time error 401.
UltValue* UltArg(int i);
// The argument's text; null also when it is not a STRING.
std::string* UltArgText(int i);
bool UltArgGetInt(int i, int32_t* v);
bool UltArgGetReal(int i, double* v);
// Writes the low 32 bits of the payload; the type stays.
bool UltArgSetInt(int i, int32_t v);
// Writes the 64-bit payload as a real; the type stays.
bool UltArgSetReal(int i, double v);
bool UltArgGetPair(int i, uint32_t* low, uint32_t* high);
bool UltArgSetPair(int i, uint32_t low, uint32_t high);
// The number of values from the current mark to the top.
int UltArgCount();
