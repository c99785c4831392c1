// The loop  while (i < n) { s = s + i; i = i + 1; }  run by the coding-script
// executor one instruction per UltTrigger, as the script host drives it, and by
// an embedded Lua 5.4 as a function with local variables. The script side is the
// compiler's layout (16 stack instructions per pass) hand-assembled; Lua runs 4
// instructions per pass (LT, ADD, ADDI, JMP; see luac5.4 -l). Each benchmark
// iteration runs both sides once, one after the other, and the counters give
// nanoseconds per pass and per executed instruction of each side and the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "coding/base/cem.h"
#include "coding/script/ultexec.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr int kPasses = 10000;
constexpr int kLuaInstructionsPerPass = 4;

uint32_t W(unsigned op, unsigned a = 0, unsigned b = 0) {
    return UltWord(op, a, b);
}

// The start entry: locals s (0), i (1), n (2), then the loop from word 3.
void BuildScript() {
    CEMSetLogging(0);
    UltClearRunObjects();
    g_ult_values.areas[ULT_AREA_CONST].values.push_back(UltMakeInt(kPasses));  // CONST 0
    g_ult_values.areas[ULT_AREA_CONST].values.push_back(UltMakeInt(1));        // CONST 1
    const unsigned loop = 3, end = loop + 16;
    UltAddProcedure(kUltStartupEntry)->words = {
        W(ALLOC, ULT_TC_INT), W(ALLOC, ULT_TC_INT), W(PUSH, CONST, 0),
        // while (i < n)
        W(PUSH, LOCAL, 1), W(PUSH, LOCAL, 2), W(OP, OP_LT), W(POP, 0, 1), W(JMPF, 0, end),
        // s = s + i;
        W(PUSH, LOCAL, 0), W(PUSH, LOCAL, 1), W(OP, OP_ADD), W(STORE, LOCAL, 0), W(POP, 0, 1),
        // i = i + 1;
        W(PUSH, LOCAL, 1), W(PUSH, CONST, 1), W(OP, OP_ADD), W(STORE, LOCAL, 1), W(POP, 0, 1),
        W(JMP, 0, loop)};
}

// Runs the start entry to its end; returns the number of instructions executed
// (the triggers that found the start code stepping).
long RunScript() {
    UltClearArea(ULT_AREA_PROCEDURE);
    UltStartProgram();
    UltTrigger();  // counts the cycle up
    UltTrigger();  // loads the start code
    long steps = 0;
    while (g_ult_program.stepping) {
        UltTrigger();
        ++steps;
    }
    return steps - 1;  // the last trigger found the block ended
}

int32_t ScriptSum() {
    return UltInt(g_ult_values.areas[ULT_AREA_PROCEDURE].values[0]);
}

const char kLuaChunk[] =
    "local function run(n)\n"
    "  local s, i = 0, 0\n"
    "  while i < n do s = s + i; i = i + 1 end\n"
    "  return s\n"
    "end\n"
    "return run\n";

lua_State* OpenLua() {
    lua_State* L = luaL_newstate();
    if (luaL_loadstring(L, kLuaChunk) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
        abort();
    }
    lua_setglobal(L, "run");
    return L;
}

long long RunLua(lua_State* L) {
    lua_getglobal(L, "run");
    lua_pushinteger(L, kPasses);
    lua_call(L, 1, 1);
    long long s = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return s;
}

template <typename Fn>
double Seconds(Fn&& fn) {
    auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void CompareWithLua(benchmark::State& state) {
    BuildScript();
    lua_State* L = OpenLua();
    double ours = 0, lua = 0;
    long steps = 0;
    long long lua_sum = 0;
    for (auto _ : state) {
        ours += Seconds([&] { steps += RunScript(); });
        lua += Seconds([&] { lua_sum += RunLua(L); });
    }
    const long long expected = (long long)kPasses * (kPasses - 1) / 2;
    if (ScriptSum() != int32_t(expected) || lua_sum != expected * (long long)state.iterations())
        state.SkipWithError("the two loops disagree");
    lua_close(L);

    double passes = double(kPasses) * double(state.iterations());
    double ours_pass = ours * 1e9 / passes, lua_pass = lua * 1e9 / passes;
    double ours_instr = ours * 1e9 / double(steps), lua_instr = lua_pass / kLuaInstructionsPerPass;
    state.counters["ult_ns_pass"] = ours_pass;
    state.counters["lua_ns_pass"] = lua_pass;
    state.counters["ult_ns_instr"] = ours_instr;
    state.counters["lua_ns_instr"] = lua_instr;
    state.counters["ult_instr_pass"] = double(steps) / passes;
    state.counters["instr_ratio"] = ours_instr / lua_instr;  // target at most 2
    state.counters["pass_ratio"] = ours_pass / lua_pass;
}

}  // namespace

BENCHMARK(CompareWithLua)->Unit(benchmark::kMillisecond);
