// The FSW/PSW listing of a full array: 11700 FSW slots, every third with
// three PSWs kept in the multi-value array, every fiftieth a variable value,
// the others one PSW. WriteFswPswToFile (keywords and kept PSWs looked up,
// lines formed, the file replaced whole) against writing the same lines from
// prepared strings the same way. The sides take turns in batches of 10 calls;
// listing_ratio is WriteFswPswToFile time / prepared time (the target is 3
// or less). text_ratio compares the text alone, without the file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"
#include "coding/base/cem.h"
#include "coding/cdh/def_file.h"
#include "coding/cdh/layout.h"
#include "coding/cdh/sw_array.h"
#include "platform/path.h"

namespace {

constexpr int kFsws = 11700;
constexpr int kPsws = 300;
constexpr int kBatch = 10;

// Keyword tables and the array; the prepared lines of the same listing.
void SetUpArray(std::vector<std::string>* lines) {
    std::vector<DefKeyEntry> fsws, psws;
    for (int i = 0; i < kFsws; ++i)
        fsws.push_back({uint16_t(i), "FSW_KEYWORD_" + std::to_string(i) + (i % 50 == 0 ? "[1]" : "")});
    for (int i = 1; i <= kPsws; ++i)
        psws.push_back({uint16_t(i), "psw_value_" + std::to_string(i)});
    DefFileSetEntries(DEF_FSW, fsws);
    DefFileSetEntries(DEF_PSW, psws);
    InitFktParaSwArray();
    InitFktParaSwMultiArray();
    LayoutFreeVariables();
    for (int i = 1; i < kFsws; ++i) {
        const std::string fsw = fsws[size_t(i)].keyword;
        if (i % 50 == 0) {
            const std::string name = fsw.substr(0, fsw.size() - 3);
            PutFktParaSwToArray(uint16_t(i), kSwVariablePsw);
            LayoutSetVariable(name, uint32_t(i), "V" + std::to_string(i));
            lines->push_back(name + "\r\n");
            lines->push_back("\tV" + std::to_string(i) + "\r\n");
            continue;
        }
        lines->push_back(fsw + "\r\n");
        const int count = i % 3 == 0 ? 3 : 1;
        for (int k = 0; k < count; ++k) {
            const int psw = 1 + (i + k * 7) % kPsws;
            PutFktParaSwToMultiArray(uint16_t(i), uint16_t(psw));
            lines->push_back("\tpsw_value_" + std::to_string(psw) + "\r\n");
        }
    }
}

std::string Prepared(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l;
    return text;
}

void Listing(benchmark::State& state) {
    CEMSetLogging(0);
    char dir[] = "/tmp/layout_listing_bench-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no directory");
        return;
    }
    const std::string written = std::string(dir) + "/written.txt",
                      prepared = std::string(dir) + "/prepared.txt";
    std::vector<std::string> lines;
    SetUpArray(&lines);
    std::string text;
    if (LayoutFswPswText(&text) != 0 || text != Prepared(lines)) {
        state.SkipWithError("the listing differs from the prepared lines");
        return;
    }
    double listing = 0, plain = 0, text_time = 0, plain_text = 0;
    int failures = 0;
    for (auto _ : state) {
        listing += TimeBatch<kBatch>([&] { failures += WriteFswPswToFile(written.c_str()) != 0; });
        plain += TimeBatch<kBatch>(
            [&] { failures += platform::PathWriteFileAtomic(prepared, Prepared(lines)) != 0; });
        text_time += TimeBatch<kBatch>([&] { failures += LayoutFswPswText(&text) != 0; });
        plain_text += TimeBatch<kBatch>([&] { benchmark::DoNotOptimize(Prepared(lines)); });
    }
    if (failures != 0) state.SkipWithError("a listing failed");
    const double n = double(state.iterations()) * kBatch;
    state.counters["listing_ms"] = listing / n * 1e3;
    state.counters["prepared_ms"] = plain / n * 1e3;
    state.counters["listing_ratio"] = listing / plain;
    state.counters["text_ms"] = text_time / n * 1e3;
    state.counters["prepared_text_ms"] = plain_text / n * 1e3;
    state.counters["text_ratio"] = text_time / plain_text;
    std::filesystem::remove_all(dir);
}
BENCHMARK(Listing)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
