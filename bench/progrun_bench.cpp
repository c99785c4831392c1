// progrun's costs, each beside what the same work costs without it, both sides
// taking turns batch by batch in one run against one simulated vehicle. Runs of
// the binary show the time on the wall and the child's processor time (_cpu),
// which a busy machine does not stretch:
//
//  Start     the progrun binary running an empty program (BEGIN, END) as
//            codesrv starts it, beside the tool helper's test child that starts
//            the simulated runtime, sends one telegram and writes a result file
//            (the edges every child tool has). Milliseconds per run.
//  Telegram  one SENDTG instruction stepped by the VM in this process, beside the
//            simulated runtime's own cost for the same job: SENDE_TELEGRAMM of
//            "TMODE" called directly, its state read and the answer fetched.
//            Microseconds per instruction; ratio = instruction / runtime.
//  Plain     one MOV instruction stepped by the VM in this process, beside the
//            same bytes cleared and copied with memset and memcpy, and the
//            loading of its program line (load_line_us); and one
//            instruction line of a 1000-line program run by the binary (loaded
//            and stepped), beside the binary's empty program. Microseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <cstring>
#include <string>

#include "bench/bench_util.h"
#include "coding/base/codsgkomm.h"
#include "coding/base/direkt.h"
#include "runtime/api.h"
#include "tools/progrun/vmload.h"
#include "tools/progrun/vmmachine.h"
#include "tools/progrun/vmtelegram.h"
#include "tools/tooltest/tool_test_env.h"

namespace {

// ECU record ECU01: protocol 1 at address 0x12, which answers 12 04 00 03.
const char kEcu[] = "address 0x12\ntelegram 12 04 00 03 = 12 00 05 A0 77\n";
const char kStart[] = "S ECU01 1 18 0 0 0 00 00 00 00\nV X 00\nV X 0E 45 43 55 30 31 00\n";
constexpr size_t kFirstSend = 2;  // after BEGIN and STASGP
const char kBegin[] = "V X 00\n";
// MOVC: 12 bytes of data into the receive buffer, which the MOVs read.
const char kReceived[] = "V X 20 0C 00 01 01 02 03 04 05 06 07 08 09 0A 0B 0C\n";
constexpr size_t kFirstMov = 2;  // after BEGIN and the MOVC
const char kSendTg[] = "V X 0B 04 00 FE FF 00 00 12 04 00 03\n";
const char kMov[] = "V X 1A 08 02 01 00 05\n";  // 8 bytes of buffer 0 from 5 to buffer 2 at 1
const char kEnd[] = "V X 06\n";
constexpr int kLines = 1000;  // the store holds at most 1400 instructions

std::string Repeat(const char* line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i)
        text += line;
    return text;
}

// The tree, its vehicle without a call log (a log line per job is not the
// work measured), and the file table over its directories for the in-process side.
testutil::ToolEnv& Env() {
    static testutil::ToolEnv* env = [] {
        auto* e = new testutil::ToolEnv;
        e->WriteTreeFile("api32.ini", "[Configuration]\nEcuPath=" + e->car().ecu() + "\nStateDir=" + e->root() +
                                          "/state\n");
        e->car().Describe("ecu12.prg", kEcu);
        e->WriteTreeFile("work/EMPTY.VM", std::string(kBegin) + kEnd);
        e->WriteTreeFile("work/PLAIN.VM", std::string(kBegin) + kReceived + Repeat(kMov, kLines) + kEnd);
        e->WriteTreeFile("work/SEND.VM", std::string(kStart) + Repeat(kSendTg, 100) + kEnd);
        setenv("COD_WRITE_PATH", e->write_dir().c_str(), 1);
        setenv("COD_READ_PATH", (e->write_dir() + ";" + e->read_dir()).c_str(), 1);
        rdi_dateien_init();
        return e;
    }();
    return *env;
}

// The processor seconds (user and system) of the children ended so far: a
// child's own cost, which the load of a shared machine does not stretch as it
// stretches the time on the wall.
double ChildCpu() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Runs the tool; adds its processor seconds to *cpu. False when it did not end
// with the expected code.
bool RunTool(const char* program, const std::vector<std::string>& args, int expected, double* cpu) {
    const double before = ChildCpu();
    testutil::ToolRun run = Env().Run(program, args);
    *cpu += ChildCpu() - before;
    return run.outcome == platform::LaunchOutcome::kExited && run.code == expected;
}

void Start(benchmark::State& state) {
    Env();
    double progrun = 0, child = 0, progrun_cpu = 0, child_cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        progrun += TimeBatch<5>([&] { ok = RunTool(TREL_PROGRUN, {"EMPTY.VM"}, 3, &progrun_cpu) && ok; });
        child += TimeBatch<5>(
            [&] { ok = RunTool(TREL_TOOLTEST_CHILD, {"0", "12", "12040003"}, 0, &child_cpu) && ok; });
    }
    if (!ok) return state.SkipWithError("a run failed");
    const double runs = double(state.iterations()) * 5;
    state.counters["progrun_empty_ms"] = progrun * 1e3 / runs;
    state.counters["bare_child_ms"] = child * 1e3 / runs;
    state.counters["progrun_cpu_ms"] = progrun_cpu * 1e3 / runs;
    state.counters["bare_child_cpu_ms"] = child_cpu * 1e3 / runs;
}
BENCHMARK(Start)->Iterations(10)->Unit(benchmark::kMillisecond);

// Loads the program file of the tree and steps through it once; false when it
// does not end at END.
bool LoadAndRun(const char* name) {
    vm_reset();
    if (vmprog_load(name) != 0) return false;
    int step;
    while ((step = vm_execute_step()) == VM_STEP_CONTINUE) {
    }
    return step == VM_STEP_ENDED;
}

// Steps the loaded program again from instruction `first` to its END.
double RunLoaded(size_t first) {
    return TimeBatch<1>([first] {
        vm_machine().pc = first;
        while (vm_execute_step() == VM_STEP_CONTINUE) {
        }
    });
}

void Telegram(benchmark::State& state) {
    Env();
    // The runtime has one connection per process: its handle serves both sides.
    unsigned int handle = 0;
    __apiInit(&handle);
    dii_init();
    if (!LoadAndRun("SEND.VM")) return state.SkipWithError("SEND.VM did not run");
    const unsigned char telegram[4] = {0x12, 0x04, 0x00, 0x03};
    double vm = 0, runtime = 0;
    int answered = 0;
    for (auto _ : state) {
        vm += RunLoaded(kFirstSend);
        runtime += TimeBatch<100>([&] {
            __apiJobData(handle, "TMODE", "SENDE_TELEGRAMM", telegram, 4, "SG_ANTWORT");
            while (__apiState(handle) == API_BUSY) {
            }
            unsigned char answer[API_BINARY_MAX];
            unsigned short length = 0;
            answered += __apiResultBinary(handle, answer, &length, "SG_ANTWORT", 1) && length == 5;
        });
    }
    hoi_init();
    if (vm_machine().flag != 1 || answered != int(state.iterations()) * 100)
        return state.SkipWithError("a telegram was not answered");
    const double n = double(state.iterations()) * 100;
    state.counters["sendtg_us"] = vm * 1e6 / n;
    state.counters["runtime_job_us"] = runtime * 1e6 / n;
    state.counters["ratio"] = vm / runtime;
}
BENCHMARK(Telegram)->Iterations(50)->Unit(benchmark::kMillisecond);

void Plain(benchmark::State& state) {
    Env();
    if (!LoadAndRun("PLAIN.VM")) return state.SkipWithError("PLAIN.VM did not run");
    double vm = 0, copy = 0, load = 0;
    bool loaded = true;
    for (auto _ : state) {
        load += TimeBatch<1>([&] {
            vm_reset();
            loaded = vmprog_load("PLAIN.VM") == 0 && loaded;
        });
        vm += RunLoaded(kFirstMov);
        copy += TimeBatch<kLines>([] {
            VmMachine& m = vm_machine();
            std::memset(m.buffer[2], 0, kVmBufferSize);
            std::memcpy(m.buffer[2], m.buffer[0] + 4, 8);
            benchmark::ClobberMemory();
        });
    }
    if (!loaded) return state.SkipWithError("PLAIN.VM did not load");
    const double n = double(state.iterations()) * kLines;
    state.counters["load_line_us"] = load * 1e6 / n;
    state.counters["mov_us"] = vm * 1e6 / n;
    state.counters["memcpy_us"] = copy * 1e6 / n;
}
BENCHMARK(Plain)->Iterations(200)->Unit(benchmark::kMillisecond);

// A line of a program as the binary loads and runs it: the 1000-line program
// beside the empty one.
void PlainThroughTheBinary(benchmark::State& state) {
    Env();
    double full = 0, empty = 0, full_cpu = 0, empty_cpu = 0;
    bool ok = true;
    for (auto _ : state) {
        full += TimeBatch<1>([&] { ok = RunTool(TREL_PROGRUN, {"PLAIN.VM"}, 3, &full_cpu) && ok; });
        empty += TimeBatch<1>([&] { ok = RunTool(TREL_PROGRUN, {"EMPTY.VM"}, 3, &empty_cpu) && ok; });
    }
    if (!ok) return state.SkipWithError("a run failed");
    const double runs = double(state.iterations());
    state.counters["program_1000_ms"] = full * 1e3 / runs;
    state.counters["empty_ms"] = empty * 1e3 / runs;
    state.counters["per_line_us"] = (full - empty) * 1e6 / runs / kLines;
    state.counters["per_line_cpu_us"] = (full_cpu - empty_cpu) * 1e6 / runs / kLines;
}
BENCHMARK(PlainThroughTheBinary)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
