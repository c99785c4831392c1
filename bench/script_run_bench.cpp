// The loop  while (i < n) { s = s + i; i = i + 1; }  compiled by the project's
// script compiler and run by the coding-script executor, against the same loop
// in an embedded Lua 5.4 as a function with local variables.
//
// The script side runs two ways: one instruction per UltTrigger, as the script
// host's single steps drive it, and the host's whole run (CDHIntRun's loop:
// UltTriggerSteps in batches of 100 triggers, each batch followed by the
// message check). Both count every instruction they execute (16 per pass, the
// compiler's stack code; the few of the start-up and the call are counted too).
// Lua runs 4 instructions per pass (LT, ADD, ADDI, JMP; luac5.4 -l shows the
// MMBIN words after ADD and ADDI, which the fast integer path skips).
//
// Each round runs the three sides once, one after the other. The counters give
// nanoseconds per pass and per executed instruction of each side from the
// totals of all rounds, the ratios to Lua, and the same ratios from the median
// round (a round that another process on the machine slowed down moves the
// median less than the totals), from each side's fastest round, and as the
// median of each round's own ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include "coding/base/cem.h"
#include "coding/script/lftimer.h"
#include "coding/script/scriptcomp.h"
#include "coding/script/ultexec.h"
#include "coding/script/ultvalue.h"

namespace {

constexpr int kPasses = 10000;
constexpr int kLuaInstructionsPerPass = 4;
constexpr int kMessageCheckEvery = 100;

const char kScript[] =
    "int total;\n"
    "ScriptInit() {\n"
    "  int s = 0;\n"
    "  int i = 0;\n"
    "  int n = 10000;\n"
    "  while (i < n) { s = s + i; i = i + 1; }\n"
    "  total = s;\n"
    "}\n"
    "ScriptExit() { }\n";

// Compiles the script into the program object; false on a compile error.
bool CompileLoop() {
    CEMSetLogging(0);
    char dir[] = "/tmp/script_run_bench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    const std::string path = std::string(dir) + "/loop.ips";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fputs(kScript, f);
    std::fclose(f);
    ScriptCompileHost host;
    host.editor = "WIN";
    host.errorOutput = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    const int errors = CompileFile(path, &host);
    std::filesystem::remove_all(dir);
    return errors == 0;
}

// Starts the program and gives the two triggers that load the start code.
void StartLoop() {
    UltClearArea(ULT_AREA_PROCEDURE);
    UltStartProgram();
    UltTrigger();  // counts the cycle up
    UltTrigger();  // loads the start code
}

// One instruction per UltTrigger until the start code has ended; returns the
// number of instructions executed (the last trigger found the block ended).
long RunByTrigger() {
    StartLoop();
    long steps = 0;
    while (g_ult_program.stepping) {
        UltTrigger();
        ++steps;
    }
    return steps - 1;
}

// The host's whole run: batches of triggers between message checks.
long RunWhole() {
    StartLoop();
    long steps = 0;
    while (g_ult_program.stepping) {
        if (UltDispatchMessages()) std::abort();
        for (int left = kMessageCheckEvery; left > 0 && g_ult_program.stepping; --left) {
            int run = UltTriggerSteps(left);
            steps += run;
            left -= run;
            if (left == 0) break;
            UltTrigger();
        }
    }
    return steps;
}

int32_t ScriptTotal() {
    return UltInt(g_ult_values.areas[ULT_AREA_GLOBAL].values[0]);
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

// The times of one side: every round's, and its executed instructions.
struct Side {
    std::vector<double> rounds;
    long instructions = 0;

    double Total() const {
        double t = 0;
        for (double r : rounds)
            t += r;
        return t;
    }
    double Median() const {
        std::vector<double> sorted = rounds;
        std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
        return sorted[sorted.size() / 2];
    }
    double Min() const { return *std::min_element(rounds.begin(), rounds.end()); }
    // Nanoseconds per instruction over all rounds, in the median round and in
    // the fastest round.
    double NsPerInstr() const { return Total() * 1e9 / double(instructions); }
    double MedianNsPerInstr() const { return Median() * 1e9 * double(rounds.size()) / double(instructions); }
    double MinNsPerInstr() const { return Min() * 1e9 * double(rounds.size()) / double(instructions); }
};

// The median over rounds of side's time per instruction in a round divided by
// Lua's in the same round: the two sides of a round run within a millisecond of
// each other, so a change in the machine's speed moves both.
double PairedRatio(const Side& side, const Side& lua) {
    std::vector<double> ratios;
    const double side_per_round = double(side.instructions) / double(side.rounds.size());
    const double lua_per_round = double(lua.instructions) / double(lua.rounds.size());
    for (size_t r = 0; r < side.rounds.size(); ++r)
        ratios.push_back((side.rounds[r] / side_per_round) / (lua.rounds[r] / lua_per_round));
    std::nth_element(ratios.begin(), ratios.begin() + long(ratios.size() / 2), ratios.end());
    return ratios[ratios.size() / 2];
}

void CompareWithLua(benchmark::State& state) {
    if (!CompileLoop()) {
        state.SkipWithError("the loop does not compile");
        return;
    }
    lua_State* L = OpenLua();
    Side trigger, whole, lua;
    bool agree = true;
    const long long expected = (long long)kPasses * (kPasses - 1) / 2;
    for (auto _ : state) {
        trigger.rounds.push_back(Seconds([&] { trigger.instructions += RunByTrigger(); }));
        agree = agree && ScriptTotal() == int32_t(expected);
        whole.rounds.push_back(Seconds([&] { whole.instructions += RunWhole(); }));
        agree = agree && ScriptTotal() == int32_t(expected);
        long long sum = 0;
        lua.rounds.push_back(Seconds([&] { sum = RunLua(L); }));
        lua.instructions += long(kPasses) * kLuaInstructionsPerPass;
        agree = agree && sum == expected;
    }
    if (!agree || trigger.instructions != whole.instructions) state.SkipWithError("the loops disagree");
    lua_close(L);

    const double passes = double(kPasses) * double(state.iterations());
    state.counters["ult_instr_pass"] = double(trigger.instructions) / passes;
    state.counters["ult_ns_pass"] = trigger.Total() * 1e9 / passes;
    state.counters["run_ns_pass"] = whole.Total() * 1e9 / passes;
    state.counters["lua_ns_pass"] = lua.Total() * 1e9 / passes;
    state.counters["ult_ns_instr"] = trigger.NsPerInstr();
    state.counters["run_ns_instr"] = whole.NsPerInstr();
    state.counters["lua_ns_instr"] = lua.NsPerInstr();
    // Per executed instruction, one per UltTrigger (the target: at most 1.5).
    state.counters["instr_ratio"] = trigger.NsPerInstr() / lua.NsPerInstr();
    state.counters["instr_ratio_median"] = trigger.MedianNsPerInstr() / lua.MedianNsPerInstr();
    // The fastest rounds of each side: on a machine shared with other work, a
    // round that no other process interrupted is the one that shows the code.
    state.counters["instr_ratio_min"] = trigger.MinNsPerInstr() / lua.MinNsPerInstr();
    state.counters["instr_ratio_paired"] = PairedRatio(trigger, lua);
    // Per executed instruction, the host's whole run.
    state.counters["run_instr_ratio"] = whole.NsPerInstr() / lua.NsPerInstr();
    state.counters["run_instr_ratio_median"] = whole.MedianNsPerInstr() / lua.MedianNsPerInstr();
    state.counters["run_instr_ratio_min"] = whole.MinNsPerInstr() / lua.MinNsPerInstr();
    state.counters["run_instr_ratio_paired"] = PairedRatio(whole, lua);
    // Per pass (printed, not a target: the instruction sets differ).
    state.counters["pass_ratio"] = trigger.Total() / lua.Total();
    state.counters["run_pass_ratio"] = whole.Total() / lua.Total();
}

}  // namespace

BENCHMARK(CompareWithLua)->Unit(benchmark::kMillisecond);
