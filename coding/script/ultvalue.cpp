// Script values, value areas, the value context and the argument accessors.
#include "coding/script/ultvalue.h"

#include <algorithm>
#include <bit>
#include <new>

// The one context that the accessors below work on: the areas, the selected area and its number.
// UltSelectArea keeps number and pointer in step.
UltValueContext g_ult_values;

std::unique_ptr<std::string> UltCopyText(const std::string& text) {
    return std::make_unique<std::string>(text);
}

// Makes a deep copy, so two values do not share a text. An existing string is assigned to and not
// replaced, which can save an allocation; a source without text drops this one's.
void UltValue::AssignText(const UltValue& o) {
    if (!o.text)
        text.reset();
    else if (text)
        *text = *o.text;
    else
        text = UltCopyText(*o.text);
}

UltValue UltMakeValue(int32_t type, uint64_t payload) {
    UltValue v;
    v.type = type;
    v.payload = payload;
    // A string value gets its own empty text at once, so code that finds the type ULT_STRING can
    // write to the text without creating it first.
    if (type == ULT_STRING) v.text = std::make_unique<std::string>();
    return v;
}

// The step through uint32_t keeps the upper half of the payload zero: -1 becomes
// 0x00000000FFFFFFFF and is not sign-extended to 64 bits.
UltValue UltMakeInt(int32_t v) {
    return UltMakeValue(ULT_INT, uint32_t(v));
}
UltValue UltMakeBool(bool v) {
    return UltMakeValue(ULT_BOOL, v ? 1 : 0);
}
UltValue UltMakeReal(double v) {
    return UltMakeValue(ULT_REAL, std::bit_cast<uint64_t>(v));
}

UltValue UltMakeText(std::string text) {
    UltValue v;
    v.type = ULT_STRING;
    v.text = std::make_unique<std::string>(std::move(text));
    return v;
}

UltValue UltMakeRef(int32_t segment, int32_t index) {
    UltValue v;
    UltValueMakeRef(&v, segment, index);
    return v;
}

UltValue UltMakeOfTypeCode(unsigned code) {
    return UltMakeValue(UltTypeOfCode(code), 0);
}

// Reinterprets the payload's bits without looking at the type. An int payload of 1 does not come
// out as 1.0; the caller must know that the value is a real.
double UltReal(const UltValue& v) {
    return std::bit_cast<double>(v.payload);
}
void UltSetRealPayload(UltValue* v, double r) {
    v->payload = std::bit_cast<uint64_t>(r);
}

// Overwrites the value itself, even one that was a reference: the kind becomes plain and the
// target is not touched. The text argument is ignored unless type is ULT_STRING.
void UltValueSet(UltValue* v, int32_t type, uint64_t payload, const std::string& text) {
    if (type == ULT_STRING) {
        if (v->text)
            *v->text = text;
        else
            v->text = std::make_unique<std::string>(text);
    } else {
        v->text.reset();
    }
    v->type = type;
    v->payload = payload;
    v->kind = ULT_PLAIN;
}

// Changes the type without converting the number: an int turned real keeps its raw bits, so the
// caller must store a fitting payload. Leaving the string type frees the text and zeroes the low
// half.
void UltValueChangeType(UltValue* v, int32_t type) {
    if (v->type == type) return;
    if (v->type == ULT_STRING) {
        v->text.reset();
        UltSetLow(v, 0);
    }
    if (type == ULT_STRING) v->text = std::make_unique<std::string>();
    v->type = type;
}

void UltValueMakeRef(UltValue* v, int32_t segment, int32_t index) {
    v->text.reset();
    v->type = ULT_NONE;
    v->kind = ULT_REFERENCE;
    // Segment in the upper half, index in the lower: segment 1, index 5 gives 0x0000000100000005.
    // Without the inner casts a negative index would be sign-extended over the segment.
    v->payload = uint64_t(uint32_t(segment)) << 32 | uint32_t(index);
}

// Types outside the run from ULT_BOOL to ULT_STRING share code 84, so UltTypeOfCode cannot tell
// them apart again.
unsigned UltTypeCodeOf(int32_t type) {
    return type >= ULT_BOOL && type <= ULT_STRING ? unsigned(79 + type) : 84u;
}

int32_t UltTypeOfCode(unsigned code) {
    switch (code) {
        case 80:
            return ULT_BOOL;
        case 81:
            return ULT_INT;
        case 82:
            return ULT_REAL;
        case 83:
            return ULT_STRING;
        case 84:
            return ULT_OBJECT;
        case 85:
            return ULT_ULONG;
        default:
            return ULT_NONE;
    }
}

const char* UltTypeName(int32_t type) {
    // Indexed by the type's number, so the names must stay in the order of the type constants; a
    // new type needs its entry here and a new upper bound below.
    static const char* const kNames[] = {"NONE", "BOOL", "INT", "REAL", "STRING", "ULONG", "OBJECT"};
    return type >= 0 && type <= ULT_OBJECT ? kNames[type] : "UNDEFINED";
}

int32_t UltTypeOfLiteralKind(int kind) {
    switch (kind) {
        case 1:
            return ULT_STRING;
        case 2:
        case 5:
        case 6:
            return ULT_INT;
        case 3:
            return ULT_BOOL;
        case 4:
            return ULT_REAL;
        case 8:
            return ULT_OBJECT;
        default:
            return ULT_NONE;
    }
}

namespace {

// Appends v to a full area's values, whose capacity grows by doubling (at least
// 64) but never beyond the area limit. v is moved out first: it may lie in the
// values the growth moves. Lack of memory throws std::bad_alloc.
[[gnu::noinline]] void PushGrowing(std::vector<UltValue>* values, UltValue v) {
    values->reserve(std::min<size_t>(kUltAreaLimit, std::max<size_t>(64, values->size() * 2)));
    values->push_back(std::move(v));
}

}  // namespace

// Returns the new value's index, or -1 when the area is full or memory runs out. Growth moves the
// values, so pointers got from UltArg or UltRefTarget must not be kept across a push.
int UltAreaPush(UltValueArea* area, const UltValue& v) {
    std::vector<UltValue>& values = area->values;
    if (values.size() >= size_t(kUltAreaLimit)) return -1;
    try {
        if (values.size() == values.capacity())
            PushGrowing(&values, v);
        else
            values.push_back(v);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int(values.size()) - 1;
}

// As UltAreaPush, but after -1 the caller should not count on v: a full area leaves it alone,
// while a failed growth may already have moved it out.
int UltAreaPushMove(UltValueArea* area, UltValue&& v) {
    std::vector<UltValue>& values = area->values;
    if (values.size() >= size_t(kUltAreaLimit)) return -1;
    try {
        if (values.size() == values.capacity())
            PushGrowing(&values, std::move(v));
        else
            values.push_back(std::move(v));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return int(values.size()) - 1;
}

bool UltAreaOpenFrame(UltValueArea* area) {
    if (area->marks.size() >= size_t(kUltAreaLimit)) return false;
    try {
        // The mark is the index of the frame's first value. It is stored in 16 bits, so
        // kUltAreaLimit must not exceed 65535.
        area->marks.push_back(uint16_t(area->values.size()));
    } catch (const std::bad_alloc&) {
        return false;
    }
    area->current_mark = area->marks.back();
    return true;
}

// Drops the frame's values, then makes the enclosing frame current. With marks {0, 3} and five
// values, three values remain and current_mark becomes 0. The cut must come before the mark is
// replaced.
void UltAreaCloseFrame(UltValueArea* area) {
    if (area->marks.empty()) {
        area->current_mark = 0;
        return;
    }
    // The size test matters because resize would otherwise add empty values when fewer than the
    // mark are left.
    if (area->values.size() > size_t(area->current_mark)) area->values.resize(size_t(area->current_mark));
    area->marks.pop_back();
    area->current_mark = area->marks.empty() ? 0 : area->marks.back();
}

bool UltAreaPushReturn(UltValueArea* area, UltReturnRecord record) {
    if (area->returns.size() >= size_t(kUltAreaLimit)) return false;
    try {
        area->returns.push_back(record);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool UltAreaPopReturn(UltValueArea* area, UltReturnRecord* record) {
    if (area->returns.empty()) return false;
    *record = area->returns.back();
    area->returns.pop_back();
    return true;
}

// The vectors keep their capacity, so an area that is filled again need not allocate at once.
void UltAreaClear(UltValueArea* area) {
    area->returns.clear();
    area->values.clear();
    area->marks.clear();
    area->current_mark = 0;
}

// Returns the number selected before, for the caller to restore later. An n out of range changes
// nothing and so just queries the selection.
int UltSelectArea(int n) {
    int previous = g_ult_values.current_number;
    if (n >= 0 && n < kUltAreaCount) {
        g_ult_values.current_number = n;
        g_ult_values.current = &g_ult_values.areas[n];
    }
    return previous;
}

// The results match the segments UltRefTarget accepts: areas 0 and 1 have their own, and the rest
// share segment 2, which stands for the selected area.
int UltAreaClass(int n) {
    return n == 0 ? 0 : n == 1 ? 1 : 2;
}

void UltClearArea(int n) {
    if (n >= 0 && n < kUltAreaCount) UltAreaClear(&g_ult_values.areas[n]);
}

void UltClearAllAreas() {
    for (UltValueArea& a : g_ult_values.areas)
        UltAreaClear(&a);
    UltSelectArea(0);
    g_ult_values.frame_base = 0;
}

// Segment 2 is resolved at each lookup, so the same reference can lead to another value after
// UltSelectArea. Null for a negative or too large index or an unknown segment.
UltValue* UltRefTarget(const UltValue& ref) {
    if (UltRefIndex(ref) < 0) return nullptr;
    UltValueArea* area;
    switch (UltRefSegment(ref)) {
        case 0:
            area = &g_ult_values.areas[0];
            break;
        case 1:
            area = &g_ult_values.areas[1];
            break;
        case 2:
            area = g_ult_values.current;
            break;
        default:
            return nullptr;
    }
    size_t at = size_t(UltRefIndex(ref));
    return at < area->values.size() ? &area->values[at] : nullptr;
}

UltValue* UltArg(int i) {
    if (i < 0) return nullptr;
    UltValueArea* area = g_ult_values.current;
    // Arguments count from the current frame's mark: with mark 3, argument 1 is values[4].
    size_t at = size_t(area->current_mark) + size_t(i);
    if (at >= area->values.size()) return nullptr;
    UltValue* v = &area->values[at];
    // One reference step is followed, which is how the setters below reach a variable of the
    // caller through an out argument.
    return v->kind == ULT_REFERENCE ? UltRefTarget(*v) : v;
}

std::string* UltArgText(int i) {
    UltValue* v = UltArg(i);
    return v && v->type == ULT_STRING ? v->text.get() : nullptr;
}

// False means the argument is missing, and *out is then left unwritten. The type is not checked,
// so a non-int argument still gives a number.
bool UltArgGetInt(int i, int32_t* out) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    *out = UltInt(*v);
    return true;
}

bool UltArgGetReal(int i, double* out) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    *out = UltReal(*v);
    return true;
}

// Changes the payload and leaves the type as it is, so the target should already be an int.
bool UltArgSetInt(int i, int32_t value) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    UltSetLow(v, uint32_t(value));
    return true;
}

bool UltArgSetReal(int i, double value) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    UltSetRealPayload(v, value);
    return true;
}

bool UltArgGetPair(int i, uint32_t* low, uint32_t* high) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    *low = UltLow(*v);
    *high = UltHigh(*v);
    return true;
}

bool UltArgSetPair(int i, uint32_t low, uint32_t high) {
    UltValue* v = UltArg(i);
    if (!v) return false;
    // The cast comes before the shift because shifting a 32-bit value by 32 is undefined. Low 1
    // and high 2 give 0x0000000200000001.
    v->payload = uint64_t(high) << 32 | low;
    return true;
}

// Counts everything above the current mark, so values pushed since the frame was opened count as
// arguments too.
int UltArgCount() {
    const UltValueArea* area = g_ult_values.current;
    return int(area->values.size()) - area->current_mark;
}
