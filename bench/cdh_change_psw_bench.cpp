// CDHChangePsw at full keyword-table size: 1000 PSW changes by name with the
// tables SWTFSW.DAT and SWTPSW.DAT (11700 entries each) kept while their files
// are unchanged, against the same 1000 calls with both tables read again for
// every call (the tables emptied before it). The sides take turns in batches
// of 100 calls; change_ratio is forced time / kept time (the target is 50 or
// more).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/bench_util.h"
#include "bench/record_file_util.h"
#include "coding/base/cem.h"
#include "coding/base/sys_conf.h"
#include "coding/cdh/cdh.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/sw_array.h"

namespace {

constexpr int kEntries = 11700;
constexpr int kChanges = 1000;
constexpr int kBatch = 100;

std::string Fsw(int i) {
    return "FSW_KEYWORD_" + std::to_string(i);
}

std::string Psw(int i) {
    return "psw_value_" + std::to_string(i);
}

// A keyword table of SWT_EINTRAG records (KEYID word, KEYWORD text).
bool WriteTable(const std::string& path, std::string (*keyword)(int), int first_id) {
    FILE* f = dlOpenWrtFile(path.c_str());
    if (!f) return false;
    BenchWriteShortHeader(f, 1, "SWT_EINTRAG", "WS", "KEYID,KEYWORD");
    for (int i = 0; i < kEntries; ++i) {
        dlNewWrtRecord(64);
        dlAddWordToRecord(uint16_t(first_id + i));
        dlAddStrToRecord(keyword(i).c_str());
        dlFlushWrtRecord(f, DL_MODE_HEADERED, 1, 0);
    }
    dlCloseWrtFile(f);
    return true;
}

// A series X10 whose table directory holds the two tables; every FSW has a PSW.
bool SetUpSeries(std::string* root) {
    char dir[] = "/tmp/cdh_change_psw_bench-XXXXXX";
    if (!mkdtemp(dir)) return false;
    *root = dir;
    namespace fs = std::filesystem;
    fs::create_directories(*root + "/cfgdat");
    fs::create_directories(*root + "/tab");
    FILE* ini = std::fopen((*root + "/cfgdat/coapi.ini").c_str(), "wb");
    if (!ini) return false;
    std::fprintf(ini, "[Pfadangaben]\r\nX10_PFAD_DATEN=%s/tab\r\nX10_PFAD_TAB=%s/tab\r\n", dir, dir);
    std::fclose(ini);
    coapiSetIniFileName((*root + "/cfgdat").c_str());
    if (sysConfInit("X10", 0) != 0) return false;
    if (!WriteTable(*root + "/tab/SWTFSW.DAT", Fsw, 0) || !WriteTable(*root + "/tab/SWTPSW.DAT", Psw, 1))
        return false;
    for (int i = 0; i < kEntries; ++i)
        PutFktParaSwToArray(uint16_t(i), 1);
    return true;
}

void ChangePsw(benchmark::State& state) {
    CEMSetLogging(0);
    std::string root;
    if (!SetUpSeries(&root)) {
        state.SkipWithError("the series could not be written");
        return;
    }
    // The names spread over the whole tables; the same calls on both sides.
    std::string fsws[kChanges], psws[kChanges];
    for (int i = 0; i < kChanges; ++i) {
        fsws[i] = Fsw(kEntries - 1 - i * 11);
        psws[i] = Psw(i * 7);
    }
    double kept = 0, forced = 0;
    int failures = 0;
    for (auto _ : state) {
        for (int from = 0; from < kChanges; from += kBatch) {
            int call = from;
            kept += TimeBatch<kBatch>([&] {
                int err = 0;
                CDHChangePsw(fsws[call].c_str(), psws[call].c_str(), &err);
                failures += err != 0;
                ++call;
            });
            call = from;
            forced += TimeBatch<kBatch>([&] {
                DefFileClear(DEF_FSW);
                DefFileClear(DEF_PSW);
                int err = 0;
                CDHChangePsw(fsws[call].c_str(), psws[call].c_str(), &err);
                failures += err != 0;
                ++call;
            });
        }
    }
    if (failures != 0) state.SkipWithError("a change failed");
    const double n = double(state.iterations()) * kChanges;
    state.counters["kept_us"] = kept / n * 1e6;
    state.counters["forced_us"] = forced / n * 1e6;
    state.counters["change_ratio"] = forced / kept;
    std::filesystem::remove_all(root);
}
BENCHMARK(ChangePsw)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
