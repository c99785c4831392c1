// The short paths of the instructions that loops are made of (PUSH, STORE,
// POP, the INT operators +, - and * and the comparisons, NOP, the jumps), inline, so
// that UltTrigger's step (ultexec.h) and the executor's whole-run loop run them
// without a call. Each short path takes a value without text in an area with
// room and otherwise does nothing and says so: the instruction's function in
// ultexec.cpp then runs it in general, with its run-time errors.
//
// Internal to the executor: ultexec.h and ultexec.cpp include it, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "coding/script/ultprog.h"
#include "coding/script/ultvalue.h"

// The result of a comparison of x and y by operator op (OP_LT .. OP_NE). An
// unordered REAL compares false except for OP_NE.
template <typename T>
int UltCompare(unsigned op, T x, T y) {
    switch (op) {
        case OP_LT:
            return x < y;
        case OP_GT:
            return x > y;
        case OP_LE:
            return x <= y;
        case OP_GE:
            return x >= y;
        case OP_EQ:
            return x == y;
        default:
            return x != y;
    }
}

// INT arithmetic wraps modulo 2^32; the smallest INT divided by -1 is the
// smallest INT. Division by zero is checked by the caller.
inline int32_t UltIntArithmetic(unsigned op, int32_t x, int32_t y) {
    uint32_t ux = uint32_t(x), uy = uint32_t(y);
    switch (op) {
        case OP_ADD:
            return int32_t(ux + uy);
        case OP_SUB:
            return int32_t(ux - uy);
        case OP_MUL:
            return int32_t(ux * uy);
        case OP_DIV:
            return y == -1 ? int32_t(0u - ux) : x / y;
        case OP_BAND:
            return int32_t(ux & uy);
        case OP_BOR:
            return int32_t(ux | uy);
        default:
            return int32_t(ux ^ uy);
    }
}

// True when values has an entry at index at. Here and below the checks compare
// pointers into the values, which needs no division by the size of a value.
inline bool UltHasIndex(const std::vector<UltValue>& values, size_t at) {
    return values.data() + at < values.data() + values.size();
}

// True when values takes one more value without growing, and so without
// passing the area limit (an area's capacity never does; see UltValueArea).
inline bool UltHasRoom(const std::vector<UltValue>& values) {
    return values.data() + values.size() != values.data() + values.capacity();
}

// True when the area holds at least n values above its frame mark.
inline bool UltAboveMark(const UltValueArea* area, size_t n) {
    const std::vector<UltValue>& values = area->values;
    return values.data() + area->current_mark + n <= values.data() + values.size();
}

// The values a segment known at compile time addresses, and the index in them
// of its slot index (UltSlot's addressing).
template <unsigned segment>
inline std::vector<UltValue>& UltSegmentValues() {
    return segment == LOCAL ? g_ult_values.current->values : g_ult_values.areas[segment].values;
}
template <unsigned segment>
inline size_t UltSegmentIndex(uint32_t index) {
    return segment == LOCAL ? size_t(g_ult_values.frame_base) + index : index;
}

// PUSH of a value without text while the area has room; false (nothing done)
// otherwise.
template <unsigned segment>
[[gnu::always_inline]] inline bool UltPushShort(const UltInstr& in) {
    std::vector<UltValue>& from = UltSegmentValues<segment>();
    const size_t at = UltSegmentIndex<segment>(in.b);
    std::vector<UltValue>& values = g_ult_values.current->values;
    if (!UltHasIndex(from, at) || from[at].text || !UltHasRoom(values)) return false;
    // There is room: the push neither grows the area nor copies a text.
    if (values.size() == values.capacity()) __builtin_unreachable();
    const UltValue& slot = from[at];
    UltValue& top = values.emplace_back();
    top.type = slot.type;
    top.kind = slot.kind;
    top.payload = slot.payload;
    return true;
}

// STORE of a value without text to a slot without text; false (nothing done)
// otherwise.
template <unsigned segment>
[[gnu::always_inline]] inline bool UltStoreShort(const UltInstr& in) {
    std::vector<UltValue>& to = UltSegmentValues<segment>();
    const size_t at = UltSegmentIndex<segment>(in.b);
    const UltValueArea* area = g_ult_values.current;
    if (!UltHasIndex(to, at) || !UltAboveMark(area, 1)) return false;
    UltValue& slot = to[at];
    const UltValue& top = area->values.back();
    if (slot.text || top.text) return false;
    slot.type = top.type;
    slot.kind = top.kind;
    slot.payload = top.payload;
    return true;
}

// POP 1 of a value without text above the frame mark; false (nothing done)
// otherwise.
[[gnu::always_inline]] inline bool UltPopShort(const UltInstr& in) {
    UltValueArea* area = g_ult_values.current;
    if (in.b != 1 || !UltAboveMark(area, 1) || area->values.back().text) return false;
    area->values.pop_back();
    return true;
}

// OP with +, -, * or a comparison of two INT operands; false (nothing done)
// for any other operands.
template <unsigned op>
[[gnu::always_inline]] inline bool UltIntOperatorShort() {
    UltValueArea* area = g_ult_values.current;
    std::vector<UltValue>& values = area->values;
    if (!UltAboveMark(area, 2)) return false;
    UltValue& l = values[values.size() - 2];
    const UltValue& r = values.back();
    if (l.type != ULT_INT || r.type != ULT_INT || r.text) return false;
    if constexpr (op <= OP_MUL) {
        l.payload = uint32_t(UltIntArithmetic(op, UltInt(l), UltInt(r)));
    } else {
        const int c = UltCompare(op, UltInt(l), UltInt(r));
        g_ult_program.executor.flag = c;
        l.type = ULT_BOOL;
        l.payload = uint64_t(c);
    }
    values.pop_back();
    return true;
}

// Runs the instruction at in, the executor's ip, on its short path and moves
// the ip to the instruction that runs next; false (nothing done) when the
// instruction has no short path or its operands need the general one.
//
// One switch, inline at its caller: the instruction's code then follows a jump
// through a table instead of a call and a return, which is most of the time a
// step takes.
[[gnu::always_inline]] inline bool UltStepShort(const UltInstr* in) {
    UltExecutor& ex = g_ult_program.executor;
    const UltInstr* next = in + 1;
    bool done;
    switch (in->handler) {
        case ULT_H_PUSH_GLOBAL:
            done = UltPushShort<GLOBAL>(*in);
            break;
        case ULT_H_PUSH_CONST:
            done = UltPushShort<CONST>(*in);
            break;
        case ULT_H_PUSH_LOCAL:
            done = UltPushShort<LOCAL>(*in);
            break;
        case ULT_H_STORE_GLOBAL:
            done = UltStoreShort<GLOBAL>(*in);
            break;
        case ULT_H_STORE_LOCAL:
            done = UltStoreShort<LOCAL>(*in);
            break;
        case ULT_H_POP:
            done = UltPopShort(*in);
            break;
        case ULT_H_ADD:
            done = UltIntOperatorShort<OP_ADD>();
            break;
        case ULT_H_SUB:
            done = UltIntOperatorShort<OP_SUB>();
            break;
        case ULT_H_LT:
            done = UltIntOperatorShort<OP_LT>();
            break;
        case ULT_H_GT:
            done = UltIntOperatorShort<OP_GT>();
            break;
        case ULT_H_LE:
            done = UltIntOperatorShort<OP_LE>();
            break;
        case ULT_H_GE:
            done = UltIntOperatorShort<OP_GE>();
            break;
        case ULT_H_EQ:
            done = UltIntOperatorShort<OP_EQ>();
            break;
        case ULT_H_NE:
            done = UltIntOperatorShort<OP_NE>();
            break;
        case ULT_H_NOP:
            done = true;
            break;
        case ULT_H_JMP:
            next = ex.code + in->b;
            done = true;
            break;
        case ULT_H_JMPF:
            if (!ex.flag) next = ex.code + in->b;
            done = true;
            break;
        default:
            return false;
    }
    if (!done) return false;
    ex.ip = next;
    return true;
}
