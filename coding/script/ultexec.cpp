// The executor, the cycle, the run-state machine and the run-time error report.
#include "coding/script/ultexec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>

#include "coding/base/cem.h"
#include "coding/script/lftimer.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

UltRunGate g_ult_gate;

namespace {

int& g_run_state = g_ult_gate.state;
int16_t& g_in_step = g_ult_gate.in_step;

// Derives the gate's not_stepping from the program object: 0 while the cycle
// steps through the start code and the load mode is not compile only (in which
// a cycle step does nothing).
void DeriveNotStepping() {
    const UltProgram& p = g_ult_program;
    g_ult_gate.not_stepping = p.stepping && p.load_mode != ULT_LOAD_COMPILE_ONLY ? 0 : 1;
}

inline UltExecutor& Exec() {
    return g_ult_program.executor;
}

// Refuses the word being executed: run-time error 401, the block ends.
[[gnu::cold, gnu::noinline]] int RefuseOperand() {
    UltReportRuntimeError(ULT_ERR_OPERAND);
    Exec().ip = Exec().code + Exec().count;
    return 1;
}

// A value area or list is full, or memory ran out: run-time error 402, the
// block ends.
[[gnu::cold, gnu::noinline]] int RefuseCapacity() {
    UltReportRuntimeError(ULT_ERR_CAPACITY);
    Exec().ip = Exec().code + Exec().count;
    return 1;
}

// The condition c of a comparison or logical operator on two values of one
// type; false when the operator does not take that type.
bool Condition(unsigned op, const UltValue& l, const UltValue& r, int* c) {
    if (l.type != r.type) return false;
    bool ordered = op <= OP_GE;
    if (op >= OP_LAND) {
        if (l.type != ULT_BOOL) return false;
        bool x = UltInt(l) != 0, y = UltInt(r) != 0;
        *c = op == OP_LAND ? (x && y) : op == OP_LOR ? (x || y) : (x != y);
        return true;
    }
    switch (l.type) {
        case ULT_INT:
            *c = UltCompare(op, UltInt(l), UltInt(r));
            return true;
        case ULT_REAL:
            *c = UltCompare(op, UltReal(l), UltReal(r));
            return true;
        case ULT_BOOL:
            if (ordered) return false;
            *c = UltCompare(op, UltInt(l), UltInt(r));
            return true;
        case ULT_STRING:
            if (ordered || !l.text || !r.text) return false;
            *c = UltCompare(op, *l.text, *r.text);
            return true;
        default:
            return false;
    }
}

double RealArithmetic(unsigned op, double x, double y) {
    switch (op) {
        case OP_ADD:
            return x + y;
        case OP_SUB:
            return x - y;
        case OP_MUL:
            return x * y;
        default:
            return x / y;
    }
}

// The arithmetic and bit operators: L changes in place when both operands have
// a type the operator takes. Division by zero reports 400 and leaves L.
void Arithmetic(unsigned op, UltValue* l, const UltValue& r) {
    if (l->type != r.type) return;
    bool bit = op >= OP_BAND;
    switch (l->type) {
        case ULT_INT:
            if (op == OP_DIV && UltInt(r) == 0) {
                UltReportRuntimeError(ULT_ERR_DIVISION);
                return;
            }
            l->payload = uint32_t(UltIntArithmetic(op, UltInt(*l), UltInt(r)));
            return;
        case ULT_REAL:
            if (bit) return;
            if (op == OP_DIV && UltReal(r) == 0.0) {
                UltReportRuntimeError(ULT_ERR_DIVISION);
                return;
            }
            UltSetRealPayload(l, RealArithmetic(op, UltReal(*l), UltReal(r)));
            return;
        case ULT_STRING:
            if (op == OP_ADD && l->text && r.text) l->text->append(*r.text);
            return;
        default:
            return;
    }
}

// --- Instructions ----------------------------------------------------------
//
// Each instruction's function executes the instruction at the executor's ip
// and leaves the ip at the instruction that runs next; it returns 1 (running),
// so that UltTrigger can hand its step straight to it. A refused instruction
// moves the ip to the block's end. The instructions a loop is made of (PUSH,
// STORE, POP, the INT operators, the jumps) take a short path without calls
// for values without text (ultstep.h; UltTrigger runs it before it calls the
// function), and leave everything else to a general function kept out of
// line, where lack of memory (a text copy, a grown area) becomes run-time
// error 402.

// The executor moves past in, the instruction being executed: every function
// of an instruction is handed the one the executor's ip points at, so the
// step stores the next ip without loading the executor's again.
inline int Next(const UltInstr& in) {
    Exec().ip = &in + 1;
    return 1;
}

// A general function with lack of memory turned into run-time error 402.
template <UltInstrRun F>
[[gnu::noinline]] int Guarded(const UltInstr& in) {
    try {
        return F(in);
    } catch (const std::bad_alloc&) {
        return RefuseCapacity();
    }
}

// A common instruction off its short path (a text, a full area, an operand
// of another type): F run out of line. Cold, so that the compiler lays the
// short path out straight, without a taken branch, and puts this call aside.
template <UltInstrRun F>
[[gnu::cold, gnu::noinline]] int OffShortPath(const UltInstr& in) {
    return F(in);
}

template <unsigned segment>
int PushGeneral(const UltInstr& in) {
    const UltValue* slot = UltSlot(segment, in.b);
    if (!slot) return RefuseOperand();
    if (UltAreaPush(g_ult_values.current, *slot) < 0) return RefuseCapacity();
    return Next(in);
}

// PUSH: appends a copy of slot (A, B).
template <unsigned segment>
int Push(const UltInstr& in) {
    if (UltPushShort<segment>(in)) [[likely]] return Next(in);
    return OffShortPath<Guarded<PushGeneral<segment>>>(in);
}

template <unsigned segment>
int StoreGeneral(const UltInstr& in) {
    UltValue* slot = UltSlot(segment, in.b);
    if (!slot || !UltAboveMark(g_ult_values.current, 1)) return RefuseOperand();
    *slot = g_ult_values.current->values.back();
    return Next(in);
}

// STORE: assigns top to slot (A, B); top stays.
template <unsigned segment>
int Store(const UltInstr& in) {
    if (UltStoreShort<segment>(in)) [[likely]] return Next(in);
    return OffShortPath<Guarded<StoreGeneral<segment>>>(in);
}

[[gnu::noinline]] int PopGeneral(const UltInstr& in) {
    UltAreaPop(g_ult_values.current, int(in.b));
    return Next(in);
}

// POP: removes B values, never below the frame mark.
int Pop(const UltInstr& in) {
    if (UltPopShort(in)) [[likely]] return Next(in);
    return OffShortPath<PopGeneral>(in);
}

int Nop(const UltInstr& in) {
    return Next(in);
}

int Jump(const UltInstr& in) {
    UltExecutor& ex = Exec();
    ex.ip = ex.code + in.b;
    return 1;
}

// JMPF: jumps when the condition flag is 0.
int JumpIfFalse(const UltInstr& in) {
    UltExecutor& ex = Exec();
    ex.ip = ex.flag ? &in + 1 : ex.code + in.b;
    return 1;
}

// A reference to slot (A, B) (LOCAL made absolute), or to a named object
// (address kind A, index B).
int PushRef(const UltInstr& in) {
    int32_t index = int32_t(in.b);
    if (in.a <= LOCAL) {
        if (!UltSlot(in.a, in.b)) return RefuseOperand();
        if (in.a == LOCAL) index += g_ult_values.frame_base;
    }
    if (UltAreaPushMove(g_ult_values.current, UltMakeRef(int32_t(in.a), index)) < 0) return RefuseCapacity();
    return Next(in);
}

// PUSHIND and STOREIND: through the reference in slot (A, B); nothing happens
// when the slot holds no reference.
int Indirect(const UltInstr& in) {
    UltValue* slot = UltSlot(in.a, in.b);
    if (!slot) return RefuseOperand();
    if (slot->kind != ULT_REFERENCE) return Next(in);
    UltValue* target = UltRefTarget(*slot);
    if (!target) return RefuseOperand();
    UltValueArea* area = g_ult_values.current;
    if (in.handler == ULT_H_PUSHIND) {
        if (UltAreaPush(area, *target) < 0) return RefuseCapacity();
    } else {
        if (!UltAboveMark(area, 1)) return RefuseOperand();
        *target = area->values.back();
    }
    return Next(in);
}

// ALLOC (a new value of type code A) and PUSHI (an INT or BOOL holding B).
int NewValue(const UltInstr& in) {
    UltValue v = in.handler == ULT_H_PUSHI ? UltMakeValue(UltTypeOfCode(in.a), in.b) : UltMakeOfTypeCode(in.a);
    if (UltAreaPushMove(g_ult_values.current, std::move(v)) < 0) return RefuseCapacity();
    return Next(in);
}

// OP: any operator, its operands of any type.
int Operator(const UltInstr& in) {
    const unsigned op = in.a;
    UltValueArea* area = g_ult_values.current;
    if (op == OP_NEG || op == OP_NOT) {
        if (!UltAboveMark(area, 1)) return RefuseOperand();
        UltValue& top = area->values.back();
        if (op == OP_NOT && top.type == ULT_BOOL)
            top.payload = UltInt(top) == 0 ? 1 : 0;
        else if (op == OP_NEG && top.type == ULT_INT)
            top.payload = uint32_t(0u - UltLow(top));
        else if (op == OP_NEG && top.type == ULT_REAL)
            UltSetRealPayload(&top, -UltReal(top));
        return Next(in);
    }
    if (!UltAboveMark(area, 2)) return RefuseOperand();
    UltValue& l = area->values[area->values.size() - 2];
    const UltValue& r = area->values.back();
    int c;
    if (op < OP_LT || op > OP_LXOR) {
        Arithmetic(op, &l, r);
    } else if (Condition(op, l, r, &c)) {
        Exec().flag = c;
        UltValueChangeType(&l, ULT_BOOL);
        l.payload = uint64_t(c);
    }
    area->values.pop_back();
    return Next(in);
}

// OP with +, -, * or a comparison: two INT operands here, any others in
// Operator.
template <unsigned op>
int IntOperator(const UltInstr& in) {
    if (UltIntOperatorShort<op>()) [[likely]] return Next(in);
    return OffShortPath<Guarded<Operator>>(in);
}

// Calls a host function, then closes the frame its arguments stand in. The
// function may try to trigger again: the in-step flag is set meanwhile and comes
// back even when the function throws (no memory).
void CallHost(UltHostFunction function) {
    struct InStep {
        int16_t saved = g_in_step;
        InStep() { g_in_step = 1; }
        ~InStep() { g_in_step = saved; }
    };
    {
        InStep in_step;
        function(nullptr, UltCall());
    }
    UltAreaCloseFrame(g_ult_values.current);
    UltRefreshFrameBase();
}

// True when block's code is its words decoded (or a block whose words changed
// to the same count after it ran; see UltCodeBlock).
inline bool Decoded(const UltCodeBlock* block) {
    return block->code.size() == block->words.size() + 1;
}

// Makes block the executor's block at pc, decoding it when it has not been.
void Enter(const UltCodeBlock* block, uint32_t pc) {
    if (block && !Decoded(block)) UltDecodeBlock(block);
    UltExecutor& ex = Exec();
    ex.block = block;
    ex.code = block ? block->code.data() : &kUltBlockEnd;
    ex.count = block ? uint32_t(block->words.size()) : 0;
    ex.ip = ex.code + std::min(pc, ex.count);
    ex.flag = 0;
    UltRefreshFrameBase();
}

// CALL: a script procedure (A 0x80) or a host function (any other A).
int Call(const UltInstr& in) {
    UltExecutor& ex = Exec();
    ex.ip = &in + 1;
    const UltCodeBlock* block = nullptr;
    UltHostFunction function = nullptr;
    switch (UltFindForCall(in.a, int(in.b), &block, &function)) {
        case 1:
            if (!UltAreaPushReturn(g_ult_values.current, UltReturnRecord{ex.block, uint32_t(ex.ip - ex.code)}))
                return RefuseCapacity();
            Enter(block, 0);
            return 1;
        case 2:
            CallHost(function);
            return 1;
        default:
            return RefuseOperand();
    }
}

// RET: back to the caller, closing the callee's frame; without a caller the
// ip moves on and the block ends.
int Return(const UltInstr& in) {
    UltReturnRecord rec;
    if (!UltAreaPopReturn(g_ult_values.current, &rec)) return Next(in);
    UltAreaCloseFrame(g_ult_values.current);
    Enter(rec.block, rec.index);
    return 1;
}

int OpenFrame(const UltInstr& in) {
    if (!UltAreaOpenFrame(g_ult_values.current)) return RefuseCapacity();
    return Next(in);
}

// A logic table cannot be evaluated: run-time error 403.
[[gnu::cold, gnu::noinline]] int RefuseLogicTable() {
    UltReportRuntimeError(ULT_ERR_LOGTABLE);
    return 1;
}

// EVALTABLE of a logic table (kind 'D'; other kinds and missing tables find
// nothing): inputs are arguments n_out .. n_out + n_in - 1, outputs arguments
// 0 .. n_out - 1; the first matching row sets the outputs.
int EvalTable(const UltInstr& in) {
    Next(in);
    const LogicTable* table = in.a == ULT_ADR_LOGTABLE ? UltLogicTableAt(int(in.b)) : nullptr;
    if (!table) return 1;
    UltValueArea* area = g_ult_values.current;
    size_t n = area->values.size();
    if (!UltAboveMark(area, 2)) return RefuseLogicTable();
    int32_t n_out = UltInt(area->values[n - 1]), n_in = UltInt(area->values[n - 2]);
    if (n_out < 0 || n_out > 32 || n_in < 0 || n_in > 32 || !UltAboveMark(area, size_t(n_out + n_in) + 2))
        return RefuseLogicTable();
    uint32_t pattern = 0;
    for (int i = 0; i < n_in; ++i) {
        const UltValue* input = UltArg(n_out + i);
        if (!input) return RefuseLogicTable();
        pattern = (pattern << 1) | (UltInt(*input) == 1 ? 1u : 0u);
    }
    for (int i = 0; i < n_out; ++i)
        if (!UltArg(i)) return RefuseLogicTable();
    for (int r = 0; r < table->rows.Count(); ++r) {
        const UltLogicRow& row = table->rows[r];
        if ((pattern & row.mask) != row.value) continue;
        for (int i = 0; i < n_out; ++i)
            UltArgSetPair(i, (row.outputs >> (n_out - 1 - i)) & 1u, 0);
        break;
    }
    return 1;
}

int Refuse(const UltInstr&) {
    return RefuseOperand();
}

}  // namespace

int UltBlockEndTrigger(const UltInstr&) {
    return UltTriggerState();
}

namespace {

// The function of each handler number, in the order of UltHandler.
constexpr UltInstrRun kRun[] = {
    UltBlockEndTrigger,        // END
    Push<GLOBAL>,              // PUSH_GLOBAL
    Push<CONST>,               // PUSH_CONST
    Push<LOCAL>,               // PUSH_LOCAL
    Guarded<PushRef>,          // PUSHREF
    Guarded<Indirect>,         // PUSHIND
    Nop,                       // NOP
    Pop,                       // POP
    Store<GLOBAL>,             // STORE_GLOBAL
    Store<CONST>,              // STORE_CONST
    Store<LOCAL>,              // STORE_LOCAL
    Guarded<Indirect>,         // STOREIND
    Guarded<NewValue>,         // ALLOC
    Guarded<NewValue>,         // PUSHI
    IntOperator<OP_ADD>,       // ADD
    IntOperator<OP_SUB>,       // SUB
    IntOperator<OP_MUL>,       // MUL
    IntOperator<OP_LT>,        // LT
    IntOperator<OP_GT>,        // GT
    IntOperator<OP_LE>,        // LE
    IntOperator<OP_GE>,        // GE
    IntOperator<OP_EQ>,        // EQ
    IntOperator<OP_NE>,        // NE
    Guarded<Operator>,         // OP
    Jump,                      // JMP
    JumpIfFalse,               // JMPF
    Guarded<Call>,             // CALL
    Guarded<Return>,           // RET
    Guarded<OpenFrame>,        // ENTER
    Guarded<EvalTable>,        // EVALTABLE
    Refuse,                    // REFUSE
};
static_assert(std::size(kRun) == ULT_H_COUNT);

// Runs up to max instructions of the executor's block in one loop, with the ip
// in a register and the common instructions inline; every other instruction
// (and a common one off its short path) goes through its function. Stops at the
// block's end, and after an instruction that changed the run state: any change
// when stop_at_change, else only a run-time error. Returns the number run.
//
// The dispatch (a computed goto by handler number) is repeated after every
// inline instruction, so that the processor's branch prediction learns which
// instruction follows which, as it cannot at one shared jump.
template <bool stop_at_change>
int RunLoop(int max) {
    // The label of each handler number, in the order of UltHandler.
    static const void* const kLabel[] = {
        &&end,           // END
        &&push_global,   // PUSH_GLOBAL
        &&push_const,    // PUSH_CONST
        &&push_local,    // PUSH_LOCAL
        &&other,         // PUSHREF
        &&other,         // PUSHIND
        &&nop,           // NOP
        &&pop,           // POP
        &&store_global,  // STORE_GLOBAL
        &&other,         // STORE_CONST
        &&store_local,   // STORE_LOCAL
        &&other,         // STOREIND
        &&other,         // ALLOC
        &&other,         // PUSHI
        &&add,           // ADD
        &&sub,           // SUB
        &&other,         // MUL
        &&lt,            // LT
        &&gt,            // GT
        &&le,            // LE
        &&ge,            // GE
        &&eq,            // EQ
        &&ne,            // NE
        &&other,         // OP
        &&jmp,           // JMP
        &&jmpf,          // JMPF
        &&other,         // CALL
        &&other,         // RET
        &&other,         // ENTER
        &&other,         // EVALTABLE
        &&other,         // REFUSE
    };
    static_assert(std::size(kLabel) == ULT_H_COUNT);
    UltExecutor& ex = Exec();
    const UltInstr* code = ex.code;
    const UltInstr* in = ex.ip;
    const int state = g_run_state;
    int steps = 0;
    if (max <= 0) return 0;
    goto* kLabel[in->handler];

// The instruction at in next, unless max have run.
#define ULT_NEXT()                             \
    do {                                       \
        if (++steps == max) goto done;         \
        goto* kLabel[in->handler];             \
    } while (0)
// An inline instruction: its short path, else its function.
#define ULT_INLINE(label, fast) \
    label:                      \
    if (!(fast)) goto other;    \
    ++in;                       \
    ULT_NEXT();

    ULT_INLINE(push_global, UltPushShort<GLOBAL>(*in))
    ULT_INLINE(push_const, UltPushShort<CONST>(*in))
    ULT_INLINE(push_local, UltPushShort<LOCAL>(*in))
    ULT_INLINE(store_global, UltStoreShort<GLOBAL>(*in))
    ULT_INLINE(store_local, UltStoreShort<LOCAL>(*in))
    ULT_INLINE(pop, UltPopShort(*in))
    ULT_INLINE(add, UltIntOperatorShort<OP_ADD>())
    ULT_INLINE(sub, UltIntOperatorShort<OP_SUB>())
    ULT_INLINE(lt, UltIntOperatorShort<OP_LT>())
    ULT_INLINE(gt, UltIntOperatorShort<OP_GT>())
    ULT_INLINE(le, UltIntOperatorShort<OP_LE>())
    ULT_INLINE(ge, UltIntOperatorShort<OP_GE>())
    ULT_INLINE(eq, UltIntOperatorShort<OP_EQ>())
    ULT_INLINE(ne, UltIntOperatorShort<OP_NE>())
nop:
    ++in;
    ULT_NEXT();
jmp:
    in = code + in->b;
    ULT_NEXT();
jmpf:
    in = ex.flag ? in + 1 : code + in->b;
    ULT_NEXT();
other:
    // The executor's ip in memory while the function runs; a CALL or RET
    // changes the block.
    ex.ip = in;
    in->run(*in);
    code = ex.code;
    in = ex.ip;
    if (stop_at_change ? g_run_state != state : g_run_state == ULT_STATE_ERROR) return steps + 1;
    ULT_NEXT();
#undef ULT_INLINE
#undef ULT_NEXT
end:
    ex.ip = in;
    return steps;
done:
    ex.ip = in;
    return steps;
}

// Executes the instruction at ip: 1, or 0 when the block has ended there.
inline int Execute() {
    const UltExecutor& ex = Exec();
    const UltInstr& in = *ex.ip;
    return in.handler == ULT_H_END ? 0 : in.run(in);
}

// --- Decoding --------------------------------------------------------------

// The handler of PUSH or STORE by segment; a segment above 2 is refused.
UltHandler BySegment(unsigned segment, UltHandler global) {
    return segment <= LOCAL ? UltHandler(global + segment) : ULT_H_REFUSE;
}

UltHandler OperatorHandler(unsigned op) {
    switch (op) {
        case OP_ADD:
            return ULT_H_ADD;
        case OP_SUB:
            return ULT_H_SUB;
        case OP_MUL:
            return ULT_H_MUL;
        case OP_LT:
            return ULT_H_LT;
        case OP_GT:
            return ULT_H_GT;
        case OP_LE:
            return ULT_H_LE;
        case OP_GE:
            return ULT_H_GE;
        case OP_EQ:
            return ULT_H_EQ;
        case OP_NE:
            return ULT_H_NE;
        default:
            return op >= OP_ADD && op <= OP_BXOR ? ULT_H_OP : ULT_H_REFUSE;
    }
}

bool IsNamedObjectKind(unsigned a) {
    return (a >= ULT_ADR_MENU && a <= ULT_ADR_LOGTABLE) || a == ULT_ADR_PROCEDURE || a == ULT_ADR_HOST;
}

// The decoded form of word in a block of count words. Operands that no
// compiler emits and that no run can make valid (a segment above 2, an unknown
// operator, address kind or PUSHI type) decode to the refusal.
UltInstr Decode(uint32_t word, uint32_t count) {
    const unsigned a = UltWordA(word);
    UltInstr in;
    in.a = uint8_t(a);
    in.b = UltWordB(word);
    switch (UltWordOpcode(word)) {
        case PUSH:
            in.handler = BySegment(a, ULT_H_PUSH_GLOBAL);
            break;
        case PUSHREF:
            in.handler = a <= LOCAL || IsNamedObjectKind(a) ? ULT_H_PUSHREF : ULT_H_REFUSE;
            break;
        case PUSHIND:
            in.handler = a <= LOCAL ? ULT_H_PUSHIND : ULT_H_REFUSE;
            break;
        case NOP:
            in.handler = ULT_H_NOP;
            break;
        case POP:
            in.handler = ULT_H_POP;
            break;
        case STORE:
            in.handler = BySegment(a, ULT_H_STORE_GLOBAL);
            break;
        case STOREIND:
            in.handler = a <= LOCAL ? ULT_H_STOREIND : ULT_H_REFUSE;
            break;
        case ALLOC:
            in.handler = ULT_H_ALLOC;
            break;
        case OP:
            in.handler = OperatorHandler(a);
            break;
        case JMP:
        case JMPF:
            // A target past the block's end ends the block, as the end does.
            in.handler = UltWordOpcode(word) == JMP ? ULT_H_JMP : ULT_H_JMPF;
            in.b = std::min(in.b, count);
            break;
        case CALL:
            in.handler = ULT_H_CALL;
            break;
        case RET:
            in.handler = ULT_H_RET;
            break;
        case ENTER:
            in.handler = ULT_H_ENTER;
            break;
        case EVALTABLE:
            in.handler = ULT_H_EVALTABLE;
            break;
        case PUSHI:
            in.handler = a == ULT_TC_INT || a == ULT_TC_BOOL ? ULT_H_PUSHI : ULT_H_REFUSE;
            break;
        default:
            in.handler = ULT_H_END;  // outside the instruction set: the step ends the block
            break;
    }
    in.run = kRun[in.handler];
    return in;
}

// The cycle step; see UltCycleStep.
[[gnu::always_inline]] inline void CycleStep() {
    UltProgram& p = g_ult_program;
    if (p.load_mode == ULT_LOAD_COMPILE_ONLY) return;
    if (p.stepping) {
        if (Execute()) return;
        UltSelectArea(p.saved_area);
        UltRefreshFrameBase();
        p.stepping = false;
        p.cycle = 0;
    }
    if (!p.running) return;
    if (p.cycle < 2) {
        ++p.cycle;
        return;
    }
    if (p.pending_start) {
        p.saved_area = UltSelectArea(ULT_AREA_PROCEDURE);
        UltLoadBlock(p.pending_start);
        p.pending_start = nullptr;
        p.stepping = true;
    }
    p.cycle = 0;
}

// True when UltTrigger's step is one instruction of the start code: the script
// runs, steps through its start code, and no host function is inside a step.
inline bool SteppingStartCode() {
    return std::bit_cast<uint64_t>(g_ult_gate) == kUltSteppingStartCode;
}

}  // namespace

int UltTriggerState() {
    if (g_in_step) return ULT_TRIGGER_BUSY;
    g_in_step = 1;
    int result = g_run_state;
    switch (g_run_state) {
        case ULT_STATE_RUNNING:
            CycleStep();
            break;
        case ULT_STATE_LOADED:
            g_run_state = ULT_STATE_RUNNING;
            CycleStep();
            CycleStep();
            result = ULT_STATE_RUNNING;
            break;
        case ULT_STATE_EXIT:
            g_run_state = ULT_STATE_RUNNING;
            break;
        case ULT_STATE_ERROR:
            UltClearRunObjects();
            g_run_state = ULT_STATE_FAILED;
            result = ULT_STATE_FAILED;
            break;
        default:
            break;
    }
    DeriveNotStepping();
    g_in_step = 0;
    return result;
}

int UltGetRunState() {
    return g_run_state;
}
void UltSetRunState(int state) {
    g_run_state = state;
}

void UltDecodeBlock(const UltCodeBlock* block) {
    const uint32_t count = uint32_t(block->words.size());
    std::vector<UltInstr>& code = block->code;
    code.resize(size_t(count) + 1);
    for (uint32_t i = 0; i < count; ++i)
        code[i] = Decode(block->words[i], count);
    code[count] = kUltBlockEnd;
}

void UltLoadBlock(const UltCodeBlock* block) {
    Enter(block, 0);
}

int UltStep() {
    return Execute();
}

long UltRunBlock(const UltCodeBlock* block, long max_steps) {
    UltLoadBlock(block);
    const UltExecutor& ex = Exec();
    long steps = 0;
    while (g_run_state != ULT_STATE_ERROR && ex.ip->handler != ULT_H_END) {
        if (steps % kUltMessageCheckEvery == 0 && UltPeekMessages()) break;
        if (max_steps > 0 && steps == max_steps) {
            UltReportRuntimeError(ULT_ERR_STEP_CAP);
            break;
        }
        long chunk = kUltMessageCheckEvery - steps % kUltMessageCheckEvery;
        if (max_steps > 0) chunk = std::min(chunk, max_steps - steps);
        steps += RunLoop<false>(int(chunk));
    }
    return steps;
}

void UltCycleStep() {
    CycleStep();
    DeriveNotStepping();
}

void UltRunFlagsChanged() {
    DeriveNotStepping();
}

int UltTriggerSteps(int max) {
    // A host function may change the run state (exit, a run-time error): the
    // next step is then the run-state machine's again.
    return SteppingStartCode() ? RunLoop<true>(max) : 0;
}

int UltStartProgram() {
    const UltCodeBlock* start = UltFindProcedure(kUltStartupEntry);
    if (!start) return -1;
    // Every procedure is decoded before the run, so that a copy of the program
    // kept for the next load (ultcache.h) keeps the decoded form too.
    UltProgram& p = g_ult_program;
    for (int i = 0; i < p.procedures.Count(); ++i)
        if (const UltCodeBlock* block = p.procedures[i].get(); block && !Decoded(block)) UltDecodeBlock(block);
    p.stepping = false;
    p.cycle = 0;
    p.pending_start = start;
    p.running = true;
    g_run_state = ULT_STATE_LOADED;
    DeriveNotStepping();
    return 0;
}

int UltConditionFlag() {
    return Exec().flag;
}

int UltRuntimeError(int error, const char* text) {
    return CEMSetError1(1060, CEM_ERROR, "CDHINT.CPP", "UltRuntimeError", error, text);
}

void UltReportRuntimeError(int error) {
    std::string text = UltFetchText(UltErrorTextNumber(error));
    std::string message = UltFormatReport(ULT_TEXT_RUNTIME_ERROR, error, text);
    UltRuntimeError(error, message.c_str());
    g_run_state = ULT_STATE_ERROR;
}

void UltClearRunObjects() {
    UltClearAllAreas();
    UltProgramClear();
    DeriveNotStepping();
}
