// 1000 runs of one coding job through coapiRunCabd: a script of 300 lines
// (globals, procedures, a main procedure that calls them and sets a result)
// without ECU calls. Every job loads its script again; with the script host's
// cache on (the default) an unchanged script is copied instead of compiled,
// off it is compiled for every job. The sides take turns in batches of 100
// jobs; cache_ratio is off time / on time over all batches (the target is 5 or
// more), cache_ratio_median the same of the median batches (a batch that
// another process on the machine slowed down moves the median less).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "coding/base/cdhpar.h"
#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapi2.h"
#include "coding/script/ultcache.h"

namespace {

constexpr int kJobs = 1000;
constexpr int kBatch = 100;
constexpr int kProcedures = 40;  // 4 lines each
constexpr int kGlobals = 87;

// The job's script: 300 lines.
std::string JobScript() {
    std::string s =
        "// A coding job without ECU calls.\n"
        "extern exit();\n"
        "extern CDHSetCabdPar(in: string name, in: string value, out: int err);\n"
        "extern inttostring(in: int value, out: string result);\n"
        "int err;\n";
    for (int i = 0; i < kGlobals; ++i)
        s += "int g" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    for (int i = 0; i < kProcedures; ++i) {
        const std::string n = std::to_string(i);
        s += "step" + n + "(in: int a, out: int r) {\n";
        s += "  int t = a * 3 + g" + n + ";\n";
        s += "  if (t > 1000) t = t - 1000; r = t + " + n + ";\n";
        s += "}\n";
    }
    s += "cabimain() {\n  int v = 1;\n  string text;\n";
    for (int i = 0; i < kProcedures; ++i)
        s += "  step" + std::to_string(i) + "(v, v);\n";
    s += "  inttostring(v, text);\n  CDHSetCabdPar(\"ERGEBNIS\", text, err);\n  exit();\n}\n";
    while (std::count(s.begin(), s.end(), '\n') < 299)
        s += "// padding\n";
    s += "cabiexit() { }\n";
    return s;
}

void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// An installation tree with the interpreter's configuration and the script,
// set as the search path; the library started on it.
bool SetUpTree(std::string* root) {
    char dir[] = "/tmp/cabd_job_bench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    *root = dir;
    namespace fs = std::filesystem;
    for (const char* d : {"data", "cfgdat", "sgdat", "work"})
        fs::create_directories(*root + "/" + d);
    Write(*root + "/cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=ENGLISCH\n");
    Write(*root + "/cfgdat/coapi.ini", "[Pfadangaben]\r\nWORKING_DIR=..\\work\r\n");
    Write(*root + "/sgdat/job300.ips", JobScript());
    CodingSetSearchPath(*root);
    coapiSetIniFileName((*root + "\\cfgdat").c_str());
    fs::current_path(*root + "/work");
    return coapiInit(2, nullptr) == 0;
}

double Median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    return v[v.size() / 2];
}

void CabdJob(benchmark::State& state) {
    CEMSetLogging(0);
    std::string root;
    if (!SetUpTree(&root)) {
        state.SkipWithError("the installation tree could not be set up");
        return;
    }
    std::vector<double> on_batches, off_batches;
    int failures = 0;
    auto job = [&] { failures += coapiRunCabd("RECHNEN", "job300", 1) != 0; };
    for (auto _ : state) {
        for (int from = 0; from < kJobs; from += kBatch) {
            UltCacheSetEnabled(true);
            on_batches.push_back(TimeBatch<kBatch>(job));
            UltCacheSetEnabled(false);
            off_batches.push_back(TimeBatch<kBatch>(job));
        }
    }
    const double on = std::accumulate(on_batches.begin(), on_batches.end(), 0.0),
                 off = std::accumulate(off_batches.begin(), off_batches.end(), 0.0);
    UltCacheSetEnabled(true);
    std::string result;
    int status = 0;
    CDHGetCabdPar("ERGEBNIS", &result, &status);
    if (failures != 0 || status != 0 || result.empty()) state.SkipWithError("a job failed");
    const double n = double(state.iterations()) * kJobs;
    state.counters["cache_on_us"] = on / n * 1e6;
    state.counters["cache_off_us"] = off / n * 1e6;
    state.counters["cache_ratio"] = off / on;
    state.counters["cache_ratio_median"] = Median(off_batches) / Median(on_batches);
    const std::string script = JobScript();
    state.counters["script_lines"] = double(std::count(script.begin(), script.end(), '\n'));
    coapiEnd();
    std::filesystem::remove_all(root);
}
BENCHMARK(CabdJob)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
