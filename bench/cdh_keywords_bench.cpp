// The coding-data handler's keyword work at full table size, each side against
// its plain counterpart in the same run, interleaved batch by batch:
//   - Lookup: GetKeyId and GetKeyWord for the last of 11700 keywords through the
//     indexes built at load, against a linear first-match scan of the same
//     table; lookup_ratio is scan time / index time (the target is 100 or more).
//   - FswPswList: ReadFswPswListFile of a list of 11700 pairs, 5850 FSWs with two
//     PSW lines each (several flag on, so every FSW goes through the multi-value array),
//     against only reading the same file's lines; read_ratio is list read time /
//     line read time (the target is 3 or less).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "coding/base/cem.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/listfile.h"
#include "coding/cdh/sw_array.h"

namespace {

constexpr int kEntries = 11700;
constexpr int kBatch = 64;

std::string Fsw(int i) {
    return "FSW_KEYWORD_" + std::to_string(i);
}

std::string Psw(int i) {
    return "psw_value_" + std::to_string(i);
}

void LoadTables() {
    std::vector<DefKeyEntry> fsws, psws;
    for (int i = 0; i < kEntries; ++i) {
        fsws.push_back({uint16_t(i), Fsw(i)});
        psws.push_back({uint16_t(i + 1), Psw(i)});
    }
    DefFileSetEntries(DEF_FSW, std::move(fsws));
    DefFileSetEntries(DEF_PSW, std::move(psws));
}

// The first-match scans the indexes replace.
uint16_t ScanId(const char* keyword, int kind) {
    for (const DefKeyEntry& e : DefFileEntries(kind)) {
        if (std::strcmp(e.keyword.c_str(), keyword) == 0) return e.id;
    }
    return 0;
}

const std::string* ScanWord(uint16_t id, int kind) {
    for (const DefKeyEntry& e : DefFileEntries(kind)) {
        if (e.id == id) return &e.keyword;
    }
    return nullptr;
}

void Lookup(benchmark::State& state) {
    CEMSetLogging(0);
    LoadTables();
    const std::string last = Fsw(kEntries - 1);
    double indexed = 0, scanned = 0;
    uint64_t sum = 0;
    for (auto _ : state) {
        indexed += TimeBatch<kBatch>([&] {
            uint16_t id = 0;
            std::string word;
            GetKeyId(last.c_str(), &id, DEF_FSW);
            GetKeyWord(id, &word, DEF_FSW);
            sum += id + word.size();
        });
        scanned += TimeBatch<kBatch>([&] {
            uint16_t id = ScanId(last.c_str(), DEF_FSW);
            const std::string* word = ScanWord(id, DEF_FSW);
            sum += id + (word ? word->size() : 0);
        });
    }
    benchmark::DoNotOptimize(sum);
    const double n = double(state.iterations()) * kBatch;
    state.counters["index_ns"] = indexed / n * 1e9;
    state.counters["scan_ns"] = scanned / n * 1e9;
    state.counters["lookup_ratio"] = scanned / indexed;
}
BENCHMARK(Lookup);

std::string WriteList() {
    char dir[] = "/tmp/cdh_keywords_bench-XXXXXX";
    if (!mkdtemp(dir)) return "";
    const std::string path = std::string(dir) + "/fswpsw.lst";
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < kEntries / 2; ++i)
        std::fprintf(f, "%s\r\n  %s\r\n  %s\r\n", Fsw(i * 2).c_str(), Psw(i).c_str(), Psw(i + 1).c_str());
    std::fclose(f);
    return path;
}

void FswPswList(benchmark::State& state) {
    CEMSetLogging(0);
    LoadTables();
    const std::string path = WriteList();
    double list = 0, lines = 0;
    size_t pieces = 0;
    int rc = 0;
    for (auto _ : state) {
        list += TimeBatch<kBatch>([&] { rc |= ReadFswPswListFile(path.c_str(), 1); });
        lines += TimeBatch<kBatch>([&] {
            FILE* f = std::fopen(path.c_str(), "rb");
            std::string piece;
            while (ListFileReadPiece(f, 50, &piece))
                pieces += piece.size();
            std::fclose(f);
        });
    }
    if (rc != 0 || SwMultiArrayCount() != kEntries) state.SkipWithError("the list did not read");
    benchmark::DoNotOptimize(pieces);
    const double n = double(state.iterations()) * kBatch;
    state.counters["list_ms"] = list / n * 1e3;
    state.counters["lines_ms"] = lines / n * 1e3;
    state.counters["read_ratio"] = list / lines;
    std::remove(path.c_str());
}
BENCHMARK(FswPswList)->Unit(benchmark::kMillisecond);

}  // namespace
