// The run time of compiled coding scripts: the executor that carries out one
// instruction word at a time over the value areas, the cycle that decides which
// block runs, the run state of the interpreter with UltTrigger (one step of the
// run-state machine per call), and the run-time error report.
//
// Lifecycle: the compiler or loader fills the program object (ultprog.h) and the
// global and constant areas; UltStartProgram arms the start entry
// "__ulte_startup__" (run state 3); each UltTrigger then runs one instruction of
// it on value area 5. A run-time error is recorded as error 1060 (its number as
// step) and sets run state 5, which the next UltTrigger turns into -1 after
// emptying the areas and the program object. Operands that no compiler emits
// (a damaged object file) are refused with run-time error 401 and end the block;
// nothing outside the areas is touched.
//
// Each block is decoded once, before the program starts or when it is first
// loaded: its words become UltInstr records whose function already is the
// variant of the instruction that runs. While the start code steps, UltTrigger
// compares one word (run state, in-step flag, stepping) and runs the record
// the executor's ip points at: a common instruction on its short path inline
// (ultstep.h), any other through its function. UltTriggerSteps runs many
// triggers' instructions in one loop for a caller that drives the script to its
// end (CDHIntRun).
//
// Process-wide state, used by one thread at a time (the host's trigger). No
// function throws.
#pragma once

#include <bit>
#include <cstdint>

#include "coding/script/ultprog.h"
#include "coding/script/ultstep.h"

// Run states and UltTrigger results.
enum UltRunState {
    ULT_STATE_FAILED = -1,
    ULT_STATE_IDLE = 0,
    ULT_STATE_RUNNING = 1,
    ULT_STATE_LOADED = 3,
    ULT_STATE_EXIT = 4,    // exit requested
    ULT_STATE_ERROR = 5,   // run-time error
    ULT_TRIGGER_BUSY = 6,  // UltTrigger entered again from inside a step
};

// Run-time error numbers of the executor.
enum UltRuntimeErrorNumber {
    ULT_ERR_DIVISION = 400,  // division by zero
    ULT_ERR_OPERAND = 401,   // an operand no compiler emits, or a host function's bad argument
    ULT_ERR_CAPACITY = 402,  // a value area or list full, or no memory
    ULT_ERR_LOGTABLE = 403,  // a logic table cannot be evaluated
    ULT_ERR_STEP_CAP = 405,  // a block run to its end at once did not end within its step cap
    ULT_ERR_FILE_READ = 406, // the script's text file could not be read (never taken for its end)
};

// The most instructions the end procedure runs; a longer run is stopped with
// run-time error 405, so that a script's end cannot hang the host.
constexpr long kUltEndStepCap = 1'000'000;
// A block run at once looks at the cancel flag (lftimer.h) before every this
// many instructions, as the host's run looks for messages between triggers.
constexpr int kUltMessageCheckEvery = 100;

// The names of the generated entries.
constexpr const char* kUltStartupEntry = "__ulte_startup__";
constexpr const char* kUltShutdownEntry = "__ulte_shutdown__";

int UltGetRunState();
void UltSetRunState(int state);

// After a successful load: clears the run flags, makes "__ulte_startup__" the
// pending start code, sets the running flag and run state 3. Returns 0, or -1
// (nothing changed) when the program has no start entry.
int UltStartProgram();

// The run state, the in-step flag and whether the cycle steps through the
// start code, side by side in one word, so that UltTrigger's common case
// (running, not inside a step, the start code stepping) is one comparison.
// not_stepping mirrors the program object's stepping flag and load mode: it is
// derived again at every trigger but the common one, at start and clear, and by
// UltRunFlagsChanged. Written by this module only.
struct UltRunGate {
    int32_t state = ULT_STATE_IDLE;
    int16_t in_step = 0;
    int16_t not_stepping = 1;  // 0: stepping through the start code in a load mode that runs
};
[[gnu::visibility("hidden")]] extern UltRunGate g_ult_gate;
inline constexpr uint64_t kUltSteppingStartCode = std::bit_cast<uint64_t>(UltRunGate{ULT_STATE_RUNNING, 0, 0});

// The run-state machine's step for every case but the common one of UltTrigger.
[[gnu::cold]] int UltTriggerState();

// One step of the run-state machine; returns the state it acted on:
//   3 loaded: state 1, two cycle steps, result 1;  1 running: one cycle step, 1;
//   4 exit requested: state 1, result 4;  5 run-time error: running flag
//   cleared, value areas and program object emptied, state -1, result -1;
//   any other state: that state. Entered again from inside a step: 6 at once.
// Inline, so that the common case (one instruction of the start code) costs
// its caller one comparison and the instruction's short path (ultstep.h), or
// else a call of the instruction's function. That
// case needs no in-step flag: only a host function can enter UltTrigger again,
// and CALL sets the flag around it. At the block's end (UltBlockEndTrigger)
// the run-state machine takes over.
[[gnu::always_inline]] inline int UltTrigger() {
    if (std::bit_cast<uint64_t>(g_ult_gate) == kUltSteppingStartCode) [[likely]] {
        const UltInstr* in = g_ult_program.executor.ip;
        if (UltStepShort(in)) [[likely]] return ULT_STATE_RUNNING;
        return in->run(*in);  // 1 (ULT_STATE_RUNNING), or the run-state machine's at the end
    }
    return UltTriggerState();
}
// Does what up to max UltTrigger calls in a row would do while each of them
// runs one instruction of the start code, and returns how many that were. It
// stops before a trigger that would do anything else: the start code has
// reached its end, the run state is no longer 1 (exit, a run-time error), or
// the executor is not stepping. Each step counts as an UltTrigger result of 1.
int UltTriggerSteps(int max);

// One cycle step: runs one instruction of the start code while it is stepping;
// otherwise counts 0, 1, 2 and at 2 loads a pending start code on area 5.
// Nothing in load mode 1.
void UltCycleStep();

// To be called by whoever changes the program object's stepping flag or load
// mode outside this module (the host's load mode, its stop): UltTrigger takes
// its short way to the next instruction on a copy of them, which this brings
// up to date. The run-state machine brings it up to date at every other step.
void UltRunFlagsChanged();

// (Re)builds block's decoded code from its words. UltStartProgram decodes every
// procedure that is not decoded yet; any other block is decoded when it is
// first loaded. Lack of memory throws std::bad_alloc.
void UltDecodeBlock(const UltCodeBlock* block);
// Makes block the executor's block: pc 0, condition flag 0, frame base refreshed.
void UltLoadBlock(const UltCodeBlock* block);
// Executes the instruction at pc and returns 1; returns 0 when pc is beyond the
// block's last instruction (or the opcode is outside 1-16).
int UltStep();
// Runs block to its end at once on the current area (the shut-down entry).
// Stops early at a run-time error; when the cancel flag is
// set (looked at before every kUltMessageCheckEvery instructions and left set
// for the caller, the host's UltStop, to take); and before instruction max_steps + 1 (0: no cap), reporting
// run-time error 405. Returns the number of instructions run.
long UltRunBlock(const UltCodeBlock* block, long max_steps = 0);

// The condition flag (0 or 1).
int UltConditionFlag();

// Records error 1060 (level 2, "CDHINT.CPP", "UltRuntimeError", the error
// number as step, text as argument); returns 1060.
int UltRuntimeError(int error, const char* text);
// The run-time error report: formats error with its text and format 389 at the
// last recorded source position, records it through UltRuntimeError and sets
// run state 5.
void UltReportRuntimeError(int error);

// Empties all value areas and the program object (blocks, host functions,
// objects, run flags, executor); the load mode stays.
void UltClearRunObjects();
