// The executor, the cycle, the run-state machine and the run-time error report.
#include "coding/script/ultexec.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "coding/base/cem.h"
#include "coding/script/ulttext.h"
#include "coding/script/ultvalue.h"

namespace {

int g_run_state = ULT_STATE_IDLE;
bool g_in_step = false;

UltExecutor& Exec() {
    return g_ult_program.executor;
}

// The number of values above the current area's frame mark.
size_t ValuesAboveMark() {
    const UltValueArea* a = g_ult_values.current;
    return a->values.size() - size_t(a->current_mark);
}

// Grows the area's room (doubling) and appends a copy of v, which may lie in
// the same area. Kept out of line so that the common push stays small.
[[gnu::noinline]] void PushCopyGrowing(UltValueArea* area, const UltValue& v) {
    UltValue copy(v);
    area->values.reserve(std::max<size_t>(64, area->values.size() * 2));
    area->values.push_back(std::move(copy));
}

// Appends a copy of v (which may lie in the same area); false when the area is
// full. Lack of memory throws std::bad_alloc, which the handlers turn into 402.
inline bool PushCopy(UltValueArea* area, const UltValue& v) {
    std::vector<UltValue>& values = area->values;
    if (values.size() >= size_t(kUltAreaLimit)) return false;
    if (values.size() == values.capacity())
        PushCopyGrowing(area, v);
    else
        values.push_back(v);
    return true;
}

// Refuses the word being executed: run-time error 401, the block ends.
[[gnu::cold, gnu::noinline]] int RefuseOperand() {
    UltReportRuntimeError(ULT_ERR_OPERAND);
    Exec().pc = Exec().count;
    return 1;
}

// A value area or list is full, or memory ran out: run-time error 402, the
// block ends.
[[gnu::cold, gnu::noinline]] int RefuseCapacity() {
    UltReportRuntimeError(ULT_ERR_CAPACITY);
    Exec().pc = Exec().count;
    return 1;
}

// The result of a comparison of x and y by operator op (OP_LT .. OP_NE). An
// unordered REAL compares false except for OP_NE.
template <typename T>
int Compare(unsigned op, T x, T y) {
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
            *c = Compare(op, UltInt(l), UltInt(r));
            return true;
        case ULT_REAL:
            *c = Compare(op, UltReal(l), UltReal(r));
            return true;
        case ULT_BOOL:
            if (ordered) return false;
            *c = Compare(op, UltInt(l), UltInt(r));
            return true;
        case ULT_STRING:
            if (ordered || !l.text || !r.text) return false;
            *c = Compare(op, *l.text, *r.text);
            return true;
        default:
            return false;
    }
}

// INT arithmetic wraps modulo 2^32; the smallest INT divided by -1 is the
// smallest INT. Division by zero is checked by the caller.
int32_t IntArithmetic(unsigned op, int32_t x, int32_t y) {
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
            l->payload = uint32_t(IntArithmetic(op, UltInt(*l), UltInt(r)));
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

// Each handler executes the word at pc (its opcode is the handler's) and leaves
// the pc at the instruction that runs next; it returns 1 (running), so that
// UltTrigger can hand its step straight to it. A refused word moves the pc past
// the block's end.
typedef int (*WordHandler)(uint32_t word);

inline unsigned OperandA(uint32_t word) {
    return (word >> 8) & 0xFFu;
}
inline unsigned OperandB(uint32_t word) {
    return word >> 16;
}

// The pc moves to the next instruction.
inline int Next() {
    ++Exec().pc;
    return 1;
}

int DoPush(uint32_t word) {
    const UltValue* slot = UltSlot(OperandA(word), OperandB(word));
    if (!slot) return RefuseOperand();
    if (!PushCopy(g_ult_values.current, *slot)) return RefuseCapacity();
    return Next();
}

// A reference to slot (A, B) (LOCAL made absolute), or to a named object
// (address kind A, index B).
int DoPushRef(uint32_t word) {
    unsigned a = OperandA(word), b = OperandB(word);
    int32_t index = int32_t(b);
    if (a <= LOCAL) {
        if (!UltSlot(a, b)) return RefuseOperand();
        if (a == LOCAL) index += g_ult_values.frame_base;
    } else if (!(a >= ULT_ADR_MENU && a <= ULT_ADR_LOGTABLE) && a != ULT_ADR_PROCEDURE && a != ULT_ADR_HOST) {
        return RefuseOperand();
    }
    if (UltAreaPushMove(g_ult_values.current, UltMakeRef(int32_t(a), index)) < 0) return RefuseCapacity();
    return Next();
}

// PUSHIND and STOREIND: through the reference in slot (A, B); nothing happens
// when the slot holds no reference.
int DoIndirect(uint32_t word) {
    UltValue* slot = UltSlot(OperandA(word), OperandB(word));
    if (!slot) return RefuseOperand();
    if (slot->kind != ULT_REFERENCE) return Next();
    UltValue* target = UltRefTarget(*slot);
    if (!target) return RefuseOperand();
    UltValueArea* area = g_ult_values.current;
    if ((word & 0xFFu) == PUSHIND) {
        if (!PushCopy(area, *target)) return RefuseCapacity();
    } else {
        if (ValuesAboveMark() < 1) return RefuseOperand();
        *target = area->values.back();
    }
    return Next();
}

int DoNop(uint32_t) {
    return Next();
}

int DoPop(uint32_t word) {
    UltAreaPop(g_ult_values.current, int(OperandB(word)));
    return Next();
}

int DoStore(uint32_t word) {
    UltValue* slot = UltSlot(OperandA(word), OperandB(word));
    if (!slot || ValuesAboveMark() < 1) return RefuseOperand();
    *slot = g_ult_values.current->values.back();
    return Next();
}

// ALLOC (a new value of type code A) and PUSHI (an INT or BOOL holding B).
int DoNewValue(uint32_t word) {
    unsigned a = OperandA(word);
    bool immediate = (word & 0xFFu) == PUSHI;
    if (immediate && a != ULT_TC_INT && a != ULT_TC_BOOL) return RefuseOperand();
    UltValue v = immediate ? UltMakeValue(UltTypeOfCode(a), OperandB(word)) : UltMakeOfTypeCode(a);
    if (UltAreaPushMove(g_ult_values.current, std::move(v)) < 0) return RefuseCapacity();
    return Next();
}

// Any operator, its operands of any type.
[[gnu::noinline]] int OperatorGeneral(unsigned op) {
    UltValueArea* area = g_ult_values.current;
    if (op == OP_NEG || op == OP_NOT) {
        if (ValuesAboveMark() < 1) return RefuseOperand();
        UltValue& top = area->values.back();
        if (op == OP_NOT && top.type == ULT_BOOL)
            top.payload = UltInt(top) == 0 ? 1 : 0;
        else if (op == OP_NEG && top.type == ULT_INT)
            top.payload = uint32_t(0u - UltLow(top));
        else if (op == OP_NEG && top.type == ULT_REAL)
            UltSetRealPayload(&top, -UltReal(top));
        return Next();
    }
    if (op < OP_ADD || op > OP_BXOR || ValuesAboveMark() < 2) return RefuseOperand();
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
    return Next();
}

// OP: two INT operands of +, -, * or a comparison here, everything else in
// OperatorGeneral.
int DoOperator(uint32_t word) {
    unsigned op = OperandA(word);
    UltValueArea* area = g_ult_values.current;
    size_t n = area->values.size();
    if (op >= OP_ADD && op <= OP_NE && op != OP_DIV && n - size_t(area->current_mark) >= 2) {
        UltValue& l = area->values[n - 2];
        const UltValue& r = area->values[n - 1];
        if (l.type == ULT_INT && r.type == ULT_INT) {
            if (op <= OP_MUL) {
                l.payload = uint32_t(IntArithmetic(op, UltInt(l), UltInt(r)));
            } else {
                int c = Compare(op, UltInt(l), UltInt(r));
                Exec().flag = c;
                l.type = ULT_BOOL;
                l.payload = uint64_t(c);
            }
            area->values.pop_back();
            return Next();
        }
    }
    return OperatorGeneral(op);
}

int DoJump(uint32_t word) {
    UltExecutor& ex = Exec();
    if ((word & 0xFFu) == JMPF && ex.flag) return Next();
    ex.pc = OperandB(word);
    return 1;
}

// Calls a host function, then closes the frame its arguments stand in. The
// function may try to trigger again: the in-step flag is set meanwhile and comes
// back even when the function throws (no memory).
void CallHost(UltHostFunction function) {
    struct InStep {
        bool saved = g_in_step;
        InStep() { g_in_step = true; }
        ~InStep() { g_in_step = saved; }
    };
    {
        InStep in_step;
        function(nullptr, UltCall());
    }
    UltAreaCloseFrame(g_ult_values.current);
    UltRefreshFrameBase();
}

// CALL: a script procedure (A 0x80) or a host function (any other A).
int DoCall(uint32_t word) {
    UltExecutor& ex = Exec();
    ++ex.pc;
    const UltCodeBlock* block = nullptr;
    UltHostFunction function = nullptr;
    switch (UltFindForCall(OperandA(word), int(OperandB(word)), &block, &function)) {
        case 1:
            if (!UltAreaPushReturn(g_ult_values.current, UltReturnRecord{ex.block, ex.pc}))
                return RefuseCapacity();
            UltLoadBlock(block);
            return 1;
        case 2:
            CallHost(function);
            return 1;
        default:
            return RefuseOperand();
    }
}

// RET: back to the caller, closing the callee's frame; without a caller the
// pc moves on and the block ends.
int DoReturn(uint32_t) {
    UltExecutor& ex = Exec();
    UltReturnRecord rec;
    if (!UltAreaPopReturn(g_ult_values.current, &rec)) return Next();
    ex.block = rec.block;
    ex.words = rec.block ? rec.block->words.data() : nullptr;
    ex.count = rec.block ? uint32_t(rec.block->words.size()) : 0;
    ex.pc = rec.index;
    ex.flag = 0;
    UltAreaCloseFrame(g_ult_values.current);
    UltRefreshFrameBase();
    return 1;
}

int DoEnter(uint32_t) {
    if (!UltAreaOpenFrame(g_ult_values.current)) return RefuseCapacity();
    return Next();
}

// A logic table cannot be evaluated: run-time error 403.
[[gnu::cold, gnu::noinline]] int RefuseLogicTable() {
    UltReportRuntimeError(ULT_ERR_LOGTABLE);
    return 1;
}

// EVALTABLE of a logic table (kind 'D'; other kinds and missing tables find
// nothing): inputs are arguments n_out .. n_out + n_in - 1, outputs arguments
// 0 .. n_out - 1; the first matching row sets the outputs.
int DoEvalTable(uint32_t word) {
    Next();
    const LogicTable* table =
        OperandA(word) == ULT_ADR_LOGTABLE ? UltLogicTableAt(int(OperandB(word))) : nullptr;
    if (!table) return 1;
    UltValueArea* area = g_ult_values.current;
    size_t n = area->values.size();
    if (ValuesAboveMark() < 2) return RefuseLogicTable();
    int32_t n_out = UltInt(area->values[n - 1]), n_in = UltInt(area->values[n - 2]);
    if (n_out < 0 || n_out > 32 || n_in < 0 || n_in > 32 || size_t(n_out + n_in) > ValuesAboveMark() - 2)
        return RefuseLogicTable();
    uint32_t pattern = 0;
    for (int i = 0; i < n_in; ++i) {
        const UltValue* in = UltArg(n_out + i);
        if (!in) return RefuseLogicTable();
        pattern = (pattern << 1) | (UltInt(*in) == 1 ? 1u : 0u);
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

// A handler with lack of memory (a text copy, a grown area) turned into 402.
template <WordHandler F>
int Guarded(uint32_t word) {
    try {
        return F(word);
    } catch (const std::bad_alloc&) {
        return RefuseCapacity();
    }
}

// The handlers by opcode - 1.
const WordHandler kHandlers[16] = {
    Guarded<DoPush>,       // PUSH
    Guarded<DoPushRef>,    // PUSHREF
    Guarded<DoIndirect>,   // PUSHIND
    DoNop,                 // NOP
    DoPop,                 // POP
    Guarded<DoStore>,      // STORE
    Guarded<DoIndirect>,   // STOREIND
    Guarded<DoNewValue>,   // ALLOC
    Guarded<DoOperator>,   // OP
    DoJump,                // JMP
    DoJump,                // JMPF
    Guarded<DoCall>,       // CALL
    Guarded<DoReturn>,     // RET
    Guarded<DoEnter>,      // ENTER
    Guarded<DoEvalTable>,  // EVALTABLE
    Guarded<DoNewValue>,   // PUSHI
};

// True when word's opcode is one of the instruction set (1-16).
inline bool IsInstruction(uint32_t word) {
    return (word & 0xFFu) - 1u < 16u;
}

// Runs word through its handler (its opcode is 1-16).
inline int Dispatch(uint32_t word) {
    return kHandlers[(word & 0xFFu) - 1u](word);
}

// Executes the instruction at pc; 0 when the block has ended.
[[gnu::always_inline]] inline int StepOnce() {
    UltExecutor& ex = Exec();
    if (ex.pc >= ex.count) return 0;
    uint32_t word = ex.words[ex.pc];
    if (!IsInstruction(word)) return 0;
    return Dispatch(word);
}

// The cycle step; see UltCycleStep.
[[gnu::always_inline]] inline void CycleStep() {
    UltProgram& p = g_ult_program;
    if (p.load_mode == ULT_LOAD_COMPILE_ONLY) return;
    if (p.stepping) {
        if (StepOnce()) return;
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

// The run-state machine's step for every case but the common one.
[[gnu::noinline]] int TriggerState() {
    if (g_in_step) return ULT_TRIGGER_BUSY;
    g_in_step = true;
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
    g_in_step = false;
    return result;
}

}  // namespace

int UltGetRunState() {
    return g_run_state;
}
void UltSetRunState(int state) {
    g_run_state = state;
}

void UltLoadBlock(const UltCodeBlock* block) {
    UltExecutor& ex = Exec();
    ex.block = block;
    ex.words = block ? block->words.data() : nullptr;
    ex.count = block ? uint32_t(block->words.size()) : 0;
    ex.pc = 0;
    ex.flag = 0;
    UltRefreshFrameBase();
}

int UltStep() {
    return StepOnce();
}

long UltRunBlock(const UltCodeBlock* block, long max_steps) {
    UltLoadBlock(block);
    long steps = 0;
    while ((max_steps == 0 || steps < max_steps) && g_run_state != ULT_STATE_ERROR && UltStep())
        ++steps;
    return steps;
}

void UltCycleStep() {
    CycleStep();
}

int UltTrigger() {
    // The common case first: a running script steps through its start code. It
    // needs no in-step flag: only a host function can enter UltTrigger again,
    // and CALL sets the flag around it.
    UltProgram& p = g_ult_program;
    UltExecutor& ex = p.executor;
    if (g_run_state == ULT_STATE_RUNNING && !g_in_step && p.stepping &&
        p.load_mode != ULT_LOAD_COMPILE_ONLY && ex.pc < ex.count) {
        uint32_t word = ex.words[ex.pc];
        if (IsInstruction(word)) return Dispatch(word);
    }
    return TriggerState();
}

int UltStartProgram() {
    const UltCodeBlock* start = UltFindProcedure(kUltStartupEntry);
    if (!start) return -1;
    UltProgram& p = g_ult_program;
    p.stepping = false;
    p.cycle = 0;
    p.pending_start = start;
    p.running = true;
    g_run_state = ULT_STATE_LOADED;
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
}
