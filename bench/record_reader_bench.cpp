// Reading a record file of 10000 data records field by field by name, as the
// coding data readers do: one header, then per record a named read and its fields,
// the last of them behind a repeat group that the walker has to skip. Compare
// runs it interleaved with a positional reader of the same file (the header read
// the same way, then every field taken in file order by the record getters, with
// no names) and prints both rates and the ratio.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench/record_file_util.h"
#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recread.h"

namespace {

constexpr int kRecords = 10000;

// A SHORT file with one record type "ENTRY" of format S W (B W) L.
std::string WriteFile() {
    static std::string path;
    if (!path.empty()) return path;
    char dir[] = "/tmp/record_reader_bench-XXXXXX";
    if (!mkdtemp(dir)) return "";
    path = std::string(dir) + "/bench.dat";
    FILE* f = dlOpenWrtFile(path.c_str());
    BenchWriteShortHeader(f, 0, "ENTRY", "SW(BW)L", "NAME,NUMBER,CODE,VALUE,LAST");
    for (int i = 0; i < kRecords; ++i) {
        dlNewWrtRecord(200);
        dlAddStrToRecord("KEYWORD_NAME");
        dlAddWordToRecord(uint16_t(i));
        dlAddWordToRecord(4);
        for (int r = 0; r < 4; ++r) {
            dlAddByteToRecord(uint8_t(r));
            dlAddWordToRecord(uint16_t(r * 100));
        }
        dlAddLongToRecord(uint32_t(i) * 7);
        dlFlushWrtRecord(f, DL_MODE_HEADERED, 0, 0);
    }
    dlCloseWrtFile(f);
    return path;
}

// One pass by field names; the sum of the values read, 0 when the file failed.
uint64_t ReadByName(const std::string& path) {
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return 0;
    uint64_t sum = 0;
    char name[32];
    uint16_t number;
    uint32_t last;
    while (recReadRecord(f, "ENTRY") == 0) {
        recReadStr("NAME", name, sizeof name);
        recReadWord("NUMBER", &number);
        recReadLong("LAST", &last);  // skips the four repetitions
        sum += number + last;
    }
    recClose(f);
    return sum;
}

// The same values read by position: the reader knows the layout S W (B W) L.
uint64_t ReadByPosition(const std::string& path) {
    FILE* f = recOpen(path.c_str(), 0);
    if (!f) return 0;
    uint64_t sum = 0;
    char name[32];
    uint16_t number, count, word;
    uint8_t byte;
    uint32_t last;
    uint16_t type = 0;
    while (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0) {
        if (type != 0) continue;
        dlGetStrFromRecord(name, sizeof name);
        dlGetWordFromRecord(&number);
        dlGetWordFromRecord(&count);
        for (uint16_t r = 0; r < count; ++r) {
            dlGetByteFromRecord(&byte);
            dlGetWordFromRecord(&word);
        }
        dlGetLongFromRecord(&last);
        sum += number + last;
    }
    dlResetError();  // the end of the file
    recClose(f);
    return sum;
}

void BM_ReadRecordFileCompare(benchmark::State& state) {
    CEMSetLogging(0);
    std::string path = WriteFile();
    double by_name = 0, by_position = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint64_t a = ReadByName(path);
        auto t1 = std::chrono::steady_clock::now();
        uint64_t b = ReadByPosition(path);
        auto t2 = std::chrono::steady_clock::now();
        if (a == 0 || a != b) {
            state.SkipWithError("the readers disagree");
            return;
        }
        by_name += std::chrono::duration<double>(t1 - t0).count();
        by_position += std::chrono::duration<double>(t2 - t1).count();
    }
    double records = double(state.iterations()) * kRecords;
    state.counters["by_name_Mrec_per_s"] = records / by_name / 1e6;
    state.counters["by_position_Mrec_per_s"] = records / by_position / 1e6;
    state.counters["name_time_over_position"] = by_name / by_position;
}
BENCHMARK(BM_ReadRecordFileCompare);

void BM_ReadRecordFile(benchmark::State& state) {
    CEMSetLogging(0);
    std::string path = WriteFile();
    uint64_t sum = 0;
    for (auto _ : state) {
        FILE* f = recOpen(path.c_str(), 0);
        if (!f) {
            state.SkipWithError("recOpen failed");
            return;
        }
        char name[32];
        uint16_t number;
        uint32_t last;
        while (recReadRecord(f, "ENTRY") == 0) {
            recReadStr("NAME", name, sizeof name);
            recReadWord("NUMBER", &number);
            recReadLong("LAST", &last);  // skips the four repetitions
            sum += number + last;
        }
        recClose(f);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_ReadRecordFile);

}  // namespace
