/*
 * Drives the script interpreter with hand-assembled instruction words and checks what each run
 * leaves behind. A test fills the process-wide tables with globals, constants and procedures, then
 * RunStartup loads the code as start code and triggers it one instruction at a time;
 * UltTriggerSteps and UltRunBlock are tested as faster ways through the same code. Results are
 * read back from the globals, value area 5, the condition flag, the run state and the error list.
 * Jump targets count instructions from 0 within their block. Slots are numbered in the order they
 * are added, so the order of the set-up calls matters.
 */
#include "coding/script/ultexec.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "coding/script/cdhint.h"
#include "coding/script/ult_test_util.h"

namespace {

using namespace ult_test;

// The interpreter keeps its state in process-wide objects, so every test begins with
// ResetInterpreter. Tests that loop over cases either reset again in the loop or put back by hand
// just the parts that the next case depends on.
class UltExecTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetInterpreter(); }
    // Gives a reference into the live array, so a check sees the area as it stands at that moment.
    // The index is not checked.
    UltValueArea& Area(int n) { return g_ult_values.areas[n]; }
    // A CONST slot holding v.
    unsigned C(UltValue v) { return unsigned(AddConst(std::move(v))); }
};

// --- operators -------------------------------------------------------------

struct OperatorCase {
    const char* name;
    UltValue left;
    UltValue right;  // type NONE and kind 1: a unary operator
    unsigned op;
    // Where the operator does not accept the operand types, this is the left operand itself: the
    // right one is dropped, the left stays on top and no error is raised.
    UltValue expected;
    int flag;  // the condition flag after the operator; the prelude leaves it 1
};

UltValue None() {
    return UltValue();
}

// Each row runs one operator between a prelude that sets the flag to 1 and a STORE that brings the
// result into a global. A flag of 0 therefore proves that the operator wrote a false result, while
// 1 means a true result or an untouched flag, as with arithmetic, OP_NOT and refused operand
// types. Integer division cuts towards zero, so -7/2 is -3, and overflow wraps without an error.
TEST_F(UltExecTest, OperatorTable) {
    const double nan = std::nan("");
    OperatorCase cases[] = {
        {"7/2", UltMakeInt(7), UltMakeInt(2), OP_DIV, UltMakeInt(3), 1},
        {"-7/2", UltMakeInt(-7), UltMakeInt(2), OP_DIV, UltMakeInt(-3), 1},
        {"INT_MAX+1 wraps", UltMakeInt(INT_MAX), UltMakeInt(1), OP_ADD, UltMakeInt(INT_MIN), 1},
        {"INT_MIN-1 wraps", UltMakeInt(INT_MIN), UltMakeInt(1), OP_SUB, UltMakeInt(INT_MAX), 1},
        {"INT_MIN*-1 wraps", UltMakeInt(INT_MIN), UltMakeInt(-1), OP_MUL, UltMakeInt(INT_MIN), 1},
        {"INT_MIN/-1", UltMakeInt(INT_MIN), UltMakeInt(-1), OP_DIV, UltMakeInt(INT_MIN), 1},
        {"-INT_MIN", UltMakeInt(INT_MIN), None(), OP_NEG, UltMakeInt(INT_MIN), 1},
        {"-5", UltMakeInt(5), None(), OP_NEG, UltMakeInt(-5), 1},
        {"-2.5", UltMakeReal(2.5), None(), OP_NEG, UltMakeReal(-2.5), 1},
        {"7.0/2.0", UltMakeReal(7.0), UltMakeReal(2.0), OP_DIV, UltMakeReal(3.5), 1},
        {"1.5*2", UltMakeReal(1.5), UltMakeReal(2.0), OP_MUL, UltMakeReal(3.0), 1},
        {"12&10", UltMakeInt(12), UltMakeInt(10), OP_BAND, UltMakeInt(8), 1},
        {"12|10", UltMakeInt(12), UltMakeInt(10), OP_BOR, UltMakeInt(14), 1},
        {"12^10", UltMakeInt(12), UltMakeInt(10), OP_BXOR, UltMakeInt(6), 1},
        {"concatenation", UltMakeText("abc"), UltMakeText("def"), OP_ADD, UltMakeText("abcdef"), 1},
        {"abc==ABC", UltMakeText("abc"), UltMakeText("ABC"), OP_EQ, UltMakeBool(false), 0},
        {"abc!=ABC", UltMakeText("abc"), UltMakeText("ABC"), OP_NE, UltMakeBool(true), 1},
        {"3<4", UltMakeInt(3), UltMakeInt(4), OP_LT, UltMakeBool(true), 1},
        {"-1>1 signed", UltMakeInt(-1), UltMakeInt(1), OP_GT, UltMakeBool(false), 0},
        {"4<=4", UltMakeInt(4), UltMakeInt(4), OP_LE, UltMakeBool(true), 1},
        {"2.0>=2.5", UltMakeReal(2.0), UltMakeReal(2.5), OP_GE, UltMakeBool(false), 0},
        {"NaN<1", UltMakeReal(nan), UltMakeReal(1.0), OP_LT, UltMakeBool(false), 0},
        {"NaN==NaN", UltMakeReal(nan), UltMakeReal(nan), OP_EQ, UltMakeBool(false), 0},
        {"NaN!=NaN", UltMakeReal(nan), UltMakeReal(nan), OP_NE, UltMakeBool(true), 1},
        {"true==true", UltMakeBool(true), UltMakeBool(true), OP_EQ, UltMakeBool(true), 1},
        {"true&&false", UltMakeBool(true), UltMakeBool(false), OP_LAND, UltMakeBool(false), 0},
        {"false||true", UltMakeBool(false), UltMakeBool(true), OP_LOR, UltMakeBool(true), 1},
        {"true^^true", UltMakeBool(true), UltMakeBool(true), OP_LXOR, UltMakeBool(false), 0},
        {"!true keeps flag", UltMakeBool(true), None(), OP_NOT, UltMakeBool(false), 1},
        {"INT+REAL: left kept", UltMakeInt(2), UltMakeReal(1.0), OP_ADD, UltMakeInt(2), 1},
        {"STRING-STRING: left kept", UltMakeText("a"), UltMakeText("b"), OP_SUB, UltMakeText("a"), 1},
        {"STRING<STRING: left kept", UltMakeText("a"), UltMakeText("b"), OP_LT, UltMakeText("a"), 1},
        {"REAL&REAL: left kept", UltMakeReal(1.0), UltMakeReal(1.0), OP_BAND, UltMakeReal(1.0), 1},
    };
    for (OperatorCase& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInterpreter();
        // No row expects -99, so a STORE that did not run cannot pass for a result.
        int g = AddGlobal(UltMakeInt(-99));
        unsigned one = C(UltMakeInt(1));
        bool unary = c.right.type == ULT_NONE;
        // 1 == 1 sets the flag, and the POP takes the comparison's own result off again, so that
        // only the operands lie on the area when the tested operator runs.
        Code code = {W(PUSH, CONST, one), W(PUSH, CONST, one), W(OP, OP_EQ), W(POP, 0, 1),  // flag := 1
                     W(PUSH, CONST, C(c.left))};
        // A unary operator gets one value only; a second one would be taken as its operand and the
        // real one would stay behind.
        if (!unary) code.push_back(W(PUSH, CONST, C(c.right)));
        code.insert(code.end(), {W(OP, c.op), W(STORE, GLOBAL, unsigned(g)), W(POP, 0, 1)});
        RunStartup(code);
        EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
        EXPECT_EQ(CEMGetErrorCount(), 0);
        const UltValue& v = Global(g);
        EXPECT_EQ(v.type, c.expected.type);
        if (v.type == ULT_STRING)
            EXPECT_EQ(*v.text, *c.expected.text);
        else if (v.type == ULT_REAL)
            EXPECT_EQ(UltReal(v), UltReal(c.expected));
        else
            EXPECT_EQ(UltInt(v), UltInt(c.expected));
        EXPECT_EQ(UltConditionFlag(), c.flag);
        // STORE copies the top value without removing it, and the last POP takes it off. Anything
        // still here would be an operand that the operator failed to consume.
        EXPECT_TRUE(Area(5).values.empty());
    }
}

// JMPF reads the condition flag and not the top of the area. The flag is 1 from 1 < 2, and neither
// OP_NOT nor a pushed false changes it, so the jump to 11 is not taken. Had either one counted,
// the STORE at 9 would be skipped and the global would stay 0.
TEST_F(UltExecTest, JmpfTestsTheLastComparisonNotANotOrABareBool) {
    int g = AddGlobal(UltMakeInt(0));
    unsigned one = C(UltMakeInt(1)), two = C(UltMakeInt(2)), f = C(UltMakeBool(false)),
             five = C(UltMakeInt(5));
    RunStartup({
        W(PUSH, CONST, one),
        W(PUSH, CONST, two),
        W(OP, OP_LT),   // flag 1
        W(OP, OP_NOT),  // top 0, flag stays 1
        W(POP, 0, 1),
        W(PUSH, CONST, f),
        W(POP, 0, 1),    // a bare false sets nothing
        W(JMPF, 0, 11),  // not taken
        W(PUSH, CONST, five),
        W(STORE, GLOBAL, unsigned(g)),
        W(POP, 0, 1),
        W(NOP),
    });
    EXPECT_EQ(UltInt(Global(g)), 5);
}

TEST_F(UltExecTest, IfElseTakesTheBranchTheComparisonDecides) {
    // if (a == 1) b = 2; else b = 3;   as the compiler lays it out
    for (int a : {1, 0}) {
        ResetInterpreter();
        int ga = AddGlobal(UltMakeInt(a)), gb = AddGlobal(UltMakeInt(0));
        unsigned one = C(UltMakeInt(1)), two = C(UltMakeInt(2)), three = C(UltMakeInt(3));
        // With a = 0 the comparison clears the flag and JMPF goes to 9, which stores 3. With a = 1
        // it falls through, stores 2, and the JMP to 12, one past the last instruction, skips the
        // else branch and ends the block.
        RunStartup({W(PUSH, GLOBAL, unsigned(ga)), W(PUSH, CONST, one), W(OP, OP_EQ), W(POP, 0, 1),
                    W(JMPF, 0, 9), W(PUSH, CONST, two), W(STORE, GLOBAL, unsigned(gb)), W(POP, 0, 1),
                    W(JMP, 0, 12), W(PUSH, CONST, three), W(STORE, GLOBAL, unsigned(gb)), W(POP, 0, 1)});
        EXPECT_EQ(UltInt(Global(gb)), a == 1 ? 2 : 3);
    }
}

// --- calls -----------------------------------------------------------------

TEST_F(UltExecTest, GcdWithAnOutParameterLeavesItsResultInAGlobalAndClosesEveryFrame) {
    int g = AddGlobal(UltMakeInt(0));
    // The loop takes (1071, 462) to (462, 147), (147, 21) and (21, 0), so the result is 21. The
    // remainder is built as a - a / b * b and relies on the integer division cutting off: 1071 - 2
    // * 462 = 147.
    unsigned zero = C(UltMakeInt(0)), a = C(UltMakeInt(1071)), b = C(UltMakeInt(462));
    // gcd(in int a, in int b, out int r): LOCAL 0 a, 1 b, 2 r, 3 t
    int gcd = AddProc("gcd", {
                                 W(ALLOC, ULT_TC_INT),  // 0  int t;
                                 W(PUSH, LOCAL, 1),
                                 W(PUSH, CONST, zero),
                                 W(OP, OP_NE),
                                 W(POP, 0, 1),    // 1  while (b != 0)
                                 W(JMPF, 0, 22),  // 5
                                 W(PUSH, LOCAL, 1),
                                 W(STORE, LOCAL, 3),
                                 W(POP, 0, 1),  // 6  t = b;
                                 W(PUSH, LOCAL, 0),
                                 W(PUSH, LOCAL, 0),
                                 W(PUSH, LOCAL, 1),
                                 W(OP, OP_DIV),  // 9
                                 W(PUSH, LOCAL, 1),
                                 W(OP, OP_MUL),
                                 W(OP, OP_SUB),  // 13 a - a / b * b
                                 W(STORE, LOCAL, 1),
                                 W(POP, 0, 1),  // 16 b = ...;
                                 W(PUSH, LOCAL, 3),
                                 W(STORE, LOCAL, 0),
                                 W(POP, 0, 1),  // 18 a = t;
                                 W(JMP, 0, 1),  // 21
                                 W(PUSH, LOCAL, 0),
                                 W(STOREIND, LOCAL, 2),
                                 W(POP, 0, 1),  // 22 r = a;
                                 W(RET),
                             });
    // ENTER marks the frame, and the values pushed after it become LOCAL 0, 1 and 2 of the called
    // procedure in that order. The third is a reference to the global, through which STOREIND
    // writes the result; the callee's ALLOC then adds its own variable as LOCAL 3.
    int main =
        AddProc("cabimain", {W(ENTER), W(PUSH, CONST, a), W(PUSH, CONST, b), W(PUSHREF, GLOBAL, unsigned(g)),
                             W(CALL, ULT_ADR_PROCEDURE, unsigned(gcd)), W(RET)});
    int triggers = RunStartup({W(ENTER), W(CALL, ULT_ADR_PROCEDURE, unsigned(main))});
    EXPECT_GT(triggers, 20);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(UltInt(Global(g)), 21);
    // RET has to take off the arguments, the allocated local, the frame mark and the return entry
    // of both calls. One left over would shift the LOCAL slots or fill the area over a long run.
    EXPECT_TRUE(Area(5).values.empty());
    EXPECT_TRUE(Area(5).marks.empty());
    EXPECT_TRUE(Area(5).returns.empty());
    EXPECT_FALSE(g_ult_program.stepping);
    EXPECT_EQ(g_ult_values.current_number, 0);  // the saved area is selected again
}

TEST_F(UltExecTest, InoutParameterReadAndWrittenThroughItsReference) {
    int g = AddGlobal(UltMakeInt(20));
    unsigned one = C(UltMakeInt(1));
    // PUSHIND and STOREIND follow the reference in LOCAL 0, where PUSH and STORE would handle the
    // reference itself. Each call adds 1, so the two calls from outer take the global from 20 to
    // 22.
    int inc = AddProc("inc", {W(PUSHIND, LOCAL, 0), W(PUSH, CONST, one), W(OP, OP_ADD), W(STOREIND, LOCAL, 0),
                              W(POP, 0, 1), W(RET)});
    // Passing the reference on (PUSH of a slot holding a reference), as an inout
    // parameter handed to another procedure is compiled.
    int outer =
        AddProc("outer", {W(ENTER), W(PUSH, LOCAL, 0), W(CALL, ULT_ADR_PROCEDURE, unsigned(inc)), W(ENTER),
                          W(PUSH, LOCAL, 0), W(CALL, ULT_ADR_PROCEDURE, unsigned(inc)), W(RET)});
    RunStartup({W(ENTER), W(PUSHREF, GLOBAL, unsigned(g)), W(CALL, ULT_ADR_PROCEDURE, unsigned(outer))});
    EXPECT_EQ(UltInt(Global(g)), 22);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_TRUE(Area(5).values.empty());
}

// The start values differ from what the test expects, so a probe that was never called shows up as
// a failure.
int g_probe_args = -1;
int g_probe_trigger = 0;
// Runs in the middle of a CALL instruction. The nested trigger must come back as busy without
// running an instruction, because the outer step has not finished with the frame and the area.
void Probe(void*, UltCallRecord* call) {
    g_probe_args = UltArgCount();
    g_probe_trigger = UltTrigger();  // entered again from inside a step
    EXPECT_EQ(call, UltCall());
}

TEST_F(UltExecTest, AHostCallRemovesItsArgumentsAndFrameAndRefusesReentry) {
    UltNameEntry e = UltRegisterHostFunction("probe", Probe);
    EXPECT_EQ(e.kind, unsigned(ULT_ADR_HOST));
    unsigned one = C(UltMakeInt(1));
    // The first value lies below the frame mark. The host function therefore counts two arguments,
    // and when it returns only those two and the mark are removed, which leaves one value.
    RunStartup({W(PUSH, CONST, one), W(ENTER), W(PUSH, CONST, one), W(PUSH, CONST, one),
                W(CALL, ULT_ADR_HOST, unsigned(e.index)), W(NOP)});
    EXPECT_EQ(g_probe_args, 2);
    EXPECT_EQ(g_probe_trigger, ULT_TRIGGER_BUSY);
    EXPECT_EQ(Area(5).values.size(), 1u);
    EXPECT_TRUE(Area(5).marks.empty());
}

void ThrowsNoMemory(void*, UltCallRecord*) {
    throw std::bad_alloc();
}

// The exception must not leave the trigger: it becomes a run-time error and the PUSH and STORE
// behind the call do not run. ErrorAt gives the error's code and its step, and the step carries
// the run-time error number.
TEST_F(UltExecTest, AHostFunctionRunningOutOfMemoryIs402) {
    UltNameEntry e = UltRegisterHostFunction("greedy", ThrowsNoMemory);
    unsigned one = C(UltMakeInt(1));
    int g = AddGlobal(UltMakeInt(0));
    RunStartup({W(ENTER), W(CALL, ULT_ADR_HOST, unsigned(e.index)), W(PUSH, CONST, one),
                W(STORE, GLOBAL, unsigned(g))});
    EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 402));
    EXPECT_EQ(UltInt(Global(g)), 0);
    EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);  // not 6: the in-step flag came back
}

TEST_F(UltExecTest, LogicTableSetsTheOutputsOfTheFirstMatchingRow) {
    int out = AddGlobal(UltMakeBool(false));
    LogicTable* t = UltAddLogicTable(" LT_lt");
    // The inputs form a binary number with the first input as the high bit. Inputs 1, 0 give 2,
    // which equals the row's 2 under mask 3 and sets the output to 1; inputs 1, 1 give 3 and do
    // not match.
    t->rows.Add(UltLogicRow{2, 3, 1});
    // Mask 0 ignores every input, so this row catches whatever the first one did not. It has to
    // come second, since the first match wins.
    t->rows.Add(UltLogicRow{0, 0, 0});
    // The caller pushes the output reference and then the inputs. The procedure adds the number of
    // inputs and the number of outputs on top, in this order, before EVALTABLE reads them.
    int lt = AddProc(
        "lt", {W(PUSHI, ULT_TC_INT, 2), W(PUSHI, ULT_TC_INT, 1), W(EVALTABLE, ULT_ADR_LOGTABLE, 0), W(RET)});
    struct {
        bool in1, in2;
        int expected;
    } cases[] = {{true, false, 1}, {true, true, 0}, {false, false, 0}};
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in1 << c.in2);
        // 7 is neither result, so an expected 0 proves that the table wrote the output and did not
        // merely leave it alone.
        Global(out).payload = 7;
        // No full reset here, because the table, the procedure and the global made before the loop
        // must survive from case to case. Only the area and the run state are put back.
        UltClearArea(5);
        UltSetRunState(ULT_STATE_IDLE);
        RunStartup({W(ENTER), W(PUSHREF, GLOBAL, unsigned(out)), W(PUSH, CONST, C(UltMakeBool(c.in1))),
                    W(PUSH, CONST, C(UltMakeBool(c.in2))), W(CALL, ULT_ADR_PROCEDURE, unsigned(lt))});
        EXPECT_EQ(CEMGetErrorCount(), 0);
        EXPECT_EQ(Global(out).type, ULT_BOOL);
        EXPECT_EQ(Global(out).payload, uint64_t(c.expected));
        EXPECT_TRUE(Area(5).values.empty());
    }
}

TEST_F(UltExecTest, EvaltableOfAnotherKindOrAMissingTableDoesNothing) {
    int out = AddGlobal(UltMakeBool(true));
    UltAddLogicTable(" LT_x")->rows.Add(UltLogicRow{0, 0, 0});
    // The first word names table 0 under another kind, the second a logic table index one beyond
    // the only table. The row would match and set the output to 0 if it were evaluated, so an
    // output still at 1 shows that nothing ran.
    for (uint32_t w : {W(EVALTABLE, ULT_ADR_STATEMACHINE, 0), W(EVALTABLE, ULT_ADR_LOGTABLE, 1)}) {
        ResetInterpreter();
        out = AddGlobal(UltMakeBool(true));
        UltAddLogicTable(" LT_x")->rows.Add(UltLogicRow{0, 0, 0});
        RunStartup({W(ENTER), W(PUSHREF, GLOBAL, unsigned(out)), W(PUSHI, ULT_TC_INT, 0),
                    W(PUSHI, ULT_TC_INT, 1), w});
        EXPECT_EQ(CEMGetErrorCount(), 0);
        EXPECT_EQ(Global(out).payload, 1u);
    }
}

// --- the run-state machine -------------------------------------------------

TEST_F(UltExecTest, TheFirstTwoTriggersLoadTheStartCodeThenEachRunsOneInstruction) {
    int g = AddGlobal(UltMakeInt(0));
    unsigned one = C(UltMakeInt(1));
    AddProc(kUltStartupEntry, {W(PUSH, CONST, one), W(STORE, GLOBAL, unsigned(g)), W(POP, 0, 1)});
    EXPECT_EQ(UltTrigger(), ULT_STATE_IDLE);  // nothing loaded yet
    // The start entry has to exist by now: without one this call answers -1 and the state stays
    // idle.
    ASSERT_EQ(UltStartProgram(), 0);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_LOADED);
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // counter 0 -> 2
    EXPECT_FALSE(g_ult_program.stepping);
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // loads the start code on area 5
    EXPECT_TRUE(g_ult_program.stepping);
    EXPECT_EQ(g_ult_values.current_number, ULT_AREA_PROCEDURE);
    EXPECT_TRUE(Area(5).values.empty());
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // PUSH
    EXPECT_EQ(Area(5).values.size(), 1u);
    EXPECT_EQ(UltInt(Global(g)), 0);
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // STORE
    EXPECT_EQ(UltInt(Global(g)), 1);
    UltTrigger();  // POP
    // Running the last instruction does not end the block. The trigger after it finds no more code
    // and clears the stepping flag, so a block takes one trigger more than it has instructions.
    UltTrigger();  // the block has ended
    EXPECT_FALSE(g_ult_program.stepping);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // the cycle only counts
}

// The load mode decides at every trigger, also at those that step through the
// start code: in compile-only mode a trigger runs nothing, and the start code
// goes on where it stood once the mode runs again.
TEST_F(UltExecTest, CompileOnlyModeHoldsTheStartCodeUntilTheModeRunsAgain) {
    // The destructor puts the run mode back even when a failed ASSERT leaves the test early;
    // otherwise the tests after this one could start in compile-only mode and run nothing.
    struct RunModeAfterwards {
        ~RunModeAfterwards() { CDHIntSetMode(1); }
    } restore;
    int g = AddGlobal(UltMakeInt(0));
    unsigned one = C(UltMakeInt(1));
    AddProc(kUltStartupEntry, {W(PUSH, CONST, one), W(STORE, GLOBAL, unsigned(g)), W(POP, 0, 1)});
    ASSERT_EQ(UltStartProgram(), 0);
    UltTrigger();
    UltTrigger();                                // loads the start code
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // PUSH
    ASSERT_EQ(CDHIntSetMode(2), 0);              // compile only
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);
    EXPECT_EQ(UltTriggerSteps(10), 0);
    EXPECT_EQ(UltInt(Global(g)), 0);
    // The value pushed before the switch is still there, and the STORE after it depends on that.
    EXPECT_EQ(Area(5).values.size(), 1u);
    ASSERT_EQ(CDHIntSetMode(1), 0);
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);  // STORE
    EXPECT_EQ(UltInt(Global(g)), 1);
    EXPECT_TRUE(g_ult_program.stepping);
}

// UltTriggerSteps runs the instructions that as many UltTrigger calls would run
// one each, and stops before any trigger that would do something else.
TEST_F(UltExecTest, TriggerStepsRunOnlyWhatSingleTriggersWouldRunOneEach) {
    UltRegisterHostRows();
    const unsigned exit_row = unsigned(UltHostRowIndex("exit"));
    // The steps count includes the instruction that ends the run: the exit case counts ENTER and
    // CALL, the error case both PUSHI and the failing OP_DIV. The two-instruction loop has no end
    // of its own and stops only at max.
    struct {
        const char* name;
        Code code;
        int max;
        int steps;
        int state;
    } cases[] = {
        {"up to the block's end", {W(PUSHI, ULT_TC_INT, 7), W(POP, 0, 1), W(NOP)}, 100, 3, ULT_STATE_RUNNING},
        {"a jump past the end ends the block", {W(NOP), W(JMP, 0, 900), W(NOP)}, 100, 2, ULT_STATE_RUNNING},
        {"no more than asked", {W(NOP), W(JMP, 0, 0)}, 50, 50, ULT_STATE_RUNNING},
        {"up to an exit request", {W(ENTER), W(CALL, ULT_ADR_HOST, exit_row), W(NOP)}, 100, 2, ULT_STATE_EXIT},
        {"up to a run-time error",
         {W(PUSHI, ULT_TC_INT, 7), W(PUSHI, ULT_TC_INT, 0), W(OP, OP_DIV), W(NOP)},
         100,
         3,
         ULT_STATE_ERROR},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the errors, the run state and the area are put back, so the host rows and the
        // exit_row index used by the case table stay valid.
        CEMResetErrorList(0);
        UltSetRunState(ULT_STATE_IDLE);
        UltClearArea(ULT_AREA_PROCEDURE);
        // The first case adds the start entry; later ones replace its words, so that the name
        // keeps standing for one block.
        if (UltCodeBlock* start = UltFindProcedure(kUltStartupEntry))
            SetWords(start, c.code);
        else
            AddProc(kUltStartupEntry, c.code);
        ASSERT_EQ(UltStartProgram(), 0);
        // Stepping needs two triggers first, one from loaded to running and one that loads the
        // start code. Until then no trigger would run an instruction, so the answer is 0.
        EXPECT_EQ(UltTriggerSteps(100), 0);  // loaded, not yet stepping
        UltTrigger();
        UltTrigger();
        EXPECT_EQ(UltTriggerSteps(c.max), c.steps);
        EXPECT_EQ(UltGetRunState(), c.state);
        EXPECT_TRUE(g_ult_program.stepping);  // the trigger after the last step ends the block
        // The endless loop stops at 50 of 50 with instructions still to run, so a further call
        // would step on; the check holds only for cases that stopped by themselves.
        if (c.steps < c.max) {
            EXPECT_EQ(UltTriggerSteps(100), 0);  // the next trigger is the run-state machine's
        }
    }
}

int g_steps_inside = -1;
void StepsInside(void*, UltCallRecord*) {
    g_steps_inside = UltTriggerSteps(100);
}

// As with a nested UltTrigger, a nested UltTriggerSteps must run nothing, and it must not disturb
// the outer step: the code after the call still stores 5.
TEST_F(UltExecTest, TriggerStepsInsideAHostFunctionRunNothing) {
    UltNameEntry e = UltRegisterHostFunction("inside", StepsInside);
    int g = AddGlobal(UltMakeInt(0));
    RunStartup({W(ENTER), W(CALL, ULT_ADR_HOST, unsigned(e.index)), W(PUSHI, ULT_TC_INT, 5),
                W(STORE, GLOBAL, unsigned(g))});
    EXPECT_EQ(g_steps_inside, 0);
    EXPECT_EQ(UltInt(Global(g)), 5);
}

TEST_F(UltExecTest, ExitRequestIsAnsweredOnceWithFour) {
    UltRegisterHostRows();
    int exit_row = UltHostRowIndex("exit");
    RunStartup({W(ENTER), W(CALL, ULT_ADR_HOST, unsigned(exit_row)), W(NOP), W(NOP)});
    EXPECT_EQ(UltGetRunState(), ULT_STATE_EXIT);
    // RunStartup stops with the request still pending. This trigger reports it and sets the state
    // back to running, so the host sees the exit only once.
    EXPECT_EQ(UltTrigger(), ULT_STATE_EXIT);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
    EXPECT_EQ(UltTrigger(), ULT_STATE_RUNNING);
}

TEST_F(UltExecTest, ARetWithoutACallerEndsTheStartCodeAfterIt) {
    int g = AddGlobal(UltMakeInt(0));
    unsigned one = C(UltMakeInt(1));
    int triggers = RunStartup({W(PUSH, CONST, one), W(STORE, GLOBAL, unsigned(g)), W(RET)});
    EXPECT_EQ(triggers, 2 + 3 + 1);  // load, three instructions, the trigger that finds the end
    EXPECT_EQ(UltInt(Global(g)), 1);
    EXPECT_EQ(Area(5).values.size(), 1u);  // the start code's own values stay
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(UltExecTest, StartingWithoutAStartEntryChangesNothing) {
    EXPECT_EQ(UltStartProgram(), -1);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_IDLE);
}

// --- run-time errors -------------------------------------------------------

TEST_F(UltExecTest, DivisionByZeroIsError400AndTheNextTriggerFails) {
    // A real division by zero is an error as well and gives no infinity.
    for (bool real : {false, true}) {
        SCOPED_TRACE(real ? "7.0 / 0.0" : "7 / 0");
        ResetInterpreter();
        int g = AddGlobal(UltMakeInt(-1));
        unsigned seven = C(real ? UltMakeReal(7.0) : UltMakeInt(7));
        unsigned zero = C(real ? UltMakeReal(0.0) : UltMakeInt(0));
        RunStartup(
            {W(PUSH, CONST, seven), W(PUSH, CONST, zero), W(OP, OP_DIV), W(STORE, GLOBAL, unsigned(g))});
        EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
        ASSERT_EQ(Area(5).values.size(), 1u);  // 7 stays, the divisor is gone
        EXPECT_EQ(real ? UltReal(Area(5).values[0]) : double(UltInt(Area(5).values[0])), 7.0);
        ASSERT_EQ(CEMGetErrorCount(), 1);
        int code, level, step;
        std::string module, function, text;
        CEMGetError(0, &code, &level, &module, &function, &step, &text, nullptr, nullptr);
        EXPECT_EQ(code, 1060);
        EXPECT_EQ(level, CEM_ERROR);
        EXPECT_EQ(module, "CDHINT.CPP");
        EXPECT_EQ(function, "UltRuntimeError");
        EXPECT_EQ(step, 400);
        EXPECT_EQ(text, "test.ips(12): run-time error 400: division by zero");

        // The trigger after an error clears the run away: all areas are emptied, the procedures
        // dropped and the running mark taken back. What the error left on the area must therefore
        // be checked before this call.
        EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);
        for (const UltValueArea& a : g_ult_values.areas)
            EXPECT_TRUE(a.values.empty());
        EXPECT_EQ(g_ult_program.procedures.Count(), 0);
        EXPECT_FALSE(g_ult_program.running);
        EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);
    }
}

TEST_F(UltExecTest, GermanTextsFormatTheRunTimeError) {
    // The texts must be loaded before the error is reported, because the message is put together
    // at that moment, from the source position, the number and the text.
    UltLoadLanguageTexts(ULT_LANGUAGE_GERMAN);
    UltSetSourcePosition("skript.ips", 3);
    UltReportRuntimeError(403);
    std::string text;
    CEMGetError(0, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr, nullptr);
    EXPECT_EQ(text, "skript.ips(3): Laufzeitfehler 403: Logiktabelle kann nicht ausgewertet werden");
    EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
}

// Words no compiler emits: each is refused with 401 and ends the block; the
// instruction after it does not run.
TEST_F(UltExecTest, OperandsNoCompilerEmitsAreRefusedWith401) {
    // The words use fixed slot numbers that fit the set-up in the loop: globals 0 and 1 and a
    // single constant. Slots 7, 3 and 9 are therefore out of range. In the frame mark case a value
    // does exist, but it lies below the mark and STORE may not take it.
    struct Case {
        const char* name;
        Code code;
    } cases[] = {
        {"segment 3", {W(PUSH, 3, 0)}},
        {"global slot beyond", {W(PUSH, GLOBAL, 7)}},
        {"const slot beyond", {W(PUSH, CONST, 9)}},
        {"local beyond the top", {W(PUSHI, ULT_TC_INT, 1), W(PUSH, LOCAL, 1)}},
        {"store without a value", {W(STORE, GLOBAL, 0)}},
        {"store above the frame mark only", {W(PUSHI, ULT_TC_INT, 1), W(ENTER), W(STORE, GLOBAL, 0)}},
        {"add with one value", {W(PUSHI, ULT_TC_INT, 1), W(OP, OP_ADD)}},
        {"neg without a value", {W(OP, OP_NEG)}},
        {"unknown operator", {W(PUSHI, ULT_TC_INT, 1), W(PUSHI, ULT_TC_INT, 1), W(OP, 120)}},
        {"call of an absent procedure", {W(ENTER), W(CALL, ULT_ADR_PROCEDURE, 40)}},
        {"call of an absent host row", {W(ENTER), W(CALL, ULT_ADR_HOST, 500)}},
        {"pushi of a REAL", {W(PUSHI, ULT_TC_REAL, 1)}},
        {"pushref of an unknown kind", {W(PUSHREF, 70, 0)}},
        {"pushref of a slot beyond", {W(PUSHREF, GLOBAL, 3)}},
        {"pushind through a dangling reference", {W(PUSHIND, GLOBAL, 1)}},
        {"storeind of a local beyond", {W(PUSHI, ULT_TC_INT, 1), W(STOREIND, LOCAL, 4)}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInterpreter();
        int marker = AddGlobal(UltMakeInt(0));
        // Must be added straight after the marker, since the dangling reference case reads it as
        // GLOBAL 1. The slot itself is valid, and only its target is not.
        AddGlobal(UltMakeRef(GLOBAL, 99));  // slot 1: a reference to nothing
        unsigned five = C(UltMakeInt(5));
        Code code = c.code;
        // This tail would set the marker to 5, so a marker still at 0 shows that the block ended
        // at the refused word.
        code.insert(code.end(), {W(PUSH, CONST, five), W(STORE, GLOBAL, unsigned(marker))});
        RunStartup(code);
        EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
        EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 401));
        EXPECT_EQ(CEMGetErrorCount(), 1);
        EXPECT_EQ(UltInt(Global(marker)), 0);
        EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);
    }
}

TEST_F(UltExecTest, LogicTableCountsOutsideTheRangeOrMissingArgumentsAre403) {
    // A call needs as many arguments as inputs and outputs together. The first case supplies all
    // 34, so only its count can be at fault; the second has 2 of 3 and the third 0 of 2.
    struct Case {
        const char* name;
        unsigned n_in, n_out;
        int args;
    } cases[] = {{"33 inputs", 33, 1, 34}, {"missing input", 2, 1, 2}, {"no arguments", 1, 1, 0}};
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetInterpreter();
        UltAddLogicTable(" LT_t")->rows.Add(UltLogicRow{0, 0, 1});
        unsigned t = C(UltMakeBool(true));
        Code code = {W(ENTER)};
        for (int i = 0; i < c.args; ++i)
            code.push_back(W(PUSH, CONST, t));
        code.insert(code.end(), {W(PUSHI, ULT_TC_INT, c.n_in), W(PUSHI, ULT_TC_INT, c.n_out),
                                 W(EVALTABLE, ULT_ADR_LOGTABLE, 0)});
        RunStartup(code);
        EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 403));
        EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
    }
    ResetInterpreter();
    UltAddLogicTable(" LT_t");
    RunStartup({W(ENTER), W(PUSHI, ULT_TC_INT, 1), W(EVALTABLE, ULT_ADR_LOGTABLE, 0)});
    EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 403));  // only one count
}

TEST_F(UltExecTest, RunawayRecursionAndAnOverflowingAreaEndAs402) {
    // The procedure is added empty first because its own index is needed for the CALL inside it.
    // Each round opens a frame that is not closed, until a limit answers with 402.
    int p = AddProc("p", {});
    SetWords(UltProcedureAt(p), {W(ENTER), W(CALL, ULT_ADR_PROCEDURE, unsigned(p))});
    RunStartup({W(ENTER), W(CALL, ULT_ADR_PROCEDURE, unsigned(p))}, 1000000);
    EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 402));
    EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);

    ResetInterpreter();
    unsigned one = C(UltMakeInt(1));
    // Every round of the loop pushes one value and takes two triggers, so the area is full after
    // about twice kUltAreaLimit triggers; the 10 leave room for the loading and the failing push.
    int triggers = RunStartup({W(PUSH, CONST, one), W(JMP, 0, 0)}, 1000000);
    EXPECT_EQ(ErrorAt(0), std::make_pair(1060, 402));
    EXPECT_LT(triggers, 2 * kUltAreaLimit + 10);
    EXPECT_EQ(Area(5).values.size(), size_t(kUltAreaLimit));  // full, and not beyond
    EXPECT_EQ(UltTrigger(), ULT_STATE_FAILED);
    EXPECT_TRUE(Area(5).values.empty());
}

TEST_F(UltExecTest, AnOpcodeOutsideTheSetEndsTheBlockQuietly) {
    int g = AddGlobal(UltMakeInt(0));
    unsigned one = C(UltMakeInt(1));
    // Unlike a bad operand, which raises 401, an unknown opcode just ends the block: the state
    // stays running, the error list stays empty and the STORE after it is not reached.
    for (unsigned op : {0u, 17u, 255u}) {
        SCOPED_TRACE(op);
        UltSetRunState(ULT_STATE_IDLE);
        RunStartup({W(op, 1, 1), W(PUSH, CONST, one), W(STORE, GLOBAL, unsigned(g))});
        EXPECT_FALSE(g_ult_program.stepping);
        EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
        EXPECT_EQ(UltInt(Global(g)), 0);
        EXPECT_EQ(CEMGetErrorCount(), 0);
    }
}

TEST_F(UltExecTest, RunBlockRunsTheShutdownEntryAtOnceAndStopsAtAnError) {
    int g = AddGlobal(UltMakeInt(0));
    unsigned two = C(UltMakeInt(2)), zero = C(UltMakeInt(0));
    UltCodeBlock* down = UltAddProcedure(kUltShutdownEntry);
    SetWords(down, {W(PUSH, CONST, two), W(STORE, GLOBAL, unsigned(g)), W(POP, 0, 1)});
    // Triggers select this area when they load the start code. UltRunBlock is called directly
    // here, so the area is selected by hand first.
    UltSelectArea(ULT_AREA_PROCEDURE);
    EXPECT_EQ(UltRunBlock(down), 3);
    EXPECT_EQ(UltInt(Global(g)), 2);
    // The answer counts instructions that were run, including the failing one: two PUSH and the
    // OP_DIV make 3, and the NOPs are not reached.
    SetWords(down, {W(PUSH, CONST, two), W(PUSH, CONST, zero), W(OP, OP_DIV), W(NOP), W(NOP)});
    EXPECT_EQ(UltRunBlock(down), 3);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
    SetWords(down, {W(JMP, 0, 0)});
    // The division above left the error state and an entry in the list. Both are cleared, or
    // ErrorAt(0) would still show the division and not the step cap.
    UltSetRunState(ULT_STATE_RUNNING);
    CEMResetErrorList(0);
    EXPECT_EQ(UltRunBlock(down, 50), 50);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_ERROR);
    EXPECT_EQ(ErrorAt(0), std::make_pair(1060, int(ULT_ERR_STEP_CAP)));
    // A block that ends at its cap exactly is no error.
    SetWords(down, {W(NOP), W(NOP)});
    // The cap error is cleared from the run state, so that a state still running after the two
    // NOPs proves that no new error was raised.
    UltSetRunState(ULT_STATE_RUNNING);
    EXPECT_EQ(UltRunBlock(down, 2), 2);
    EXPECT_EQ(UltGetRunState(), ULT_STATE_RUNNING);
}

}  // namespace
