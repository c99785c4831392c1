// Reading a record file of 10000 data records field by field by name, as the
// coding data readers do: one header, then per record a named read and its fields,
// the last of them behind a repeat group that the walker has to skip.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/base/recread.h"

namespace {

constexpr int kRecords = 10000;

void WriteText(FILE* f, uint16_t type, const char* text) {
    dlWrtRecord(f, DL_MODE_HEADERED, type, reinterpret_cast<const uint8_t*>(text),
                uint16_t(strlen(text) + 1));
}

// A SHORT file with one record type "ENTRY" of format S W (B W) L.
std::string WriteFile() {
    static std::string path;
    if (!path.empty()) return path;
    char dir[] = "/tmp/record_reader_bench-XXXXXX";
    if (!mkdtemp(dir)) return "";
    path = std::string(dir) + "/bench.dat";
    FILE* f = dlOpenWrtFile(path.c_str());
    const uint8_t version[] = {0x00, 0x01}, kind[] = {2}, id[] = {0, 0, 'E', 'N', 'T', 'R', 'Y', 0};
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, version, 2);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0200, kind, 1);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x0300, id, sizeof id);
    WriteText(f, 0x0400, "SW(BW)L");
    WriteText(f, 0x0500, "NAME,NUMBER,CODE,VALUE,LAST");
    dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0);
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
