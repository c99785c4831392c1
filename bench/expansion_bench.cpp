// Speed of a data set's way to the programming script: a reference-form data
// set in record form holding an image of the given size (one 64 KB block per
// linear address, records of 224 bytes as the converter writes them) is
// expanded into the expansion file and read out with datGetNextData in
// portions of 1000 bytes to the end. Each iteration also reads the same record
// file's data records with the record layer into one buffer (the baseline:
// what any reader of the file must do), so both sides run interleaved under the
// same conditions. Counters: milliseconds of each side, their ratio
// (expansion and reading / baseline) and nanoseconds per image byte; a cost
// that grows linearly with the size shows as the same ns_per_byte for 1, 2 and
// 4 MB.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/sgkdat.h"

namespace {

constexpr size_t kBlock = 65536;
constexpr size_t kRecordBytes = 224;
constexpr int16_t kMaxData = 1000;

// The working directory of the run (the expansion file is named relative to it).
const std::string& WorkDir() {
    static std::string dir;
    if (dir.empty()) {
        char tmpl[] = "/tmp/trel-expansion-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        if (chdir(dir.c_str()) != 0) dir.clear();
        CEMSetLogging(0);
    }
    return dir;
}

void WriteDataRecord(FILE* f, uint8_t count, uint16_t address, uint8_t type, const uint8_t* bytes) {
    uint8_t rec[4 + 256] = {count, uint8_t(address), uint8_t(address >> 8), type};
    std::memcpy(rec + 4, bytes, count);
    dlWrtRecord(f, DL_MODE_HEADERED, 0x501, rec, uint16_t(4 + count));
}

// The record file of an image of `size` bytes (a multiple of 64 KB); its name.
std::string DataSet(size_t size) {
    static std::map<size_t, std::string> made;
    if (made.count(size)) return made[size];
    std::string name = WorkDir() + "/image" + std::to_string(size) + ".bin";
    FILE* f = dlOpenWrtFile(name.c_str());
    const char reference[] = "$REFERENZ\0A1B2C3D4E5F6AB";
    dlWrtRecord(f, DL_MODE_HEADERED, 0x101, reinterpret_cast<const uint8_t*>(reference), sizeof reference);
    std::vector<uint8_t> bytes(kRecordBytes);
    for (size_t block = 0; block < size / kBlock; ++block) {
        const uint8_t linear[2] = {uint8_t(block), uint8_t(block >> 8)}, segment[2] = {0, 0};
        WriteDataRecord(f, 2, 0, 0x04, linear);
        WriteDataRecord(f, 2, 0, 0x02, segment);
        for (size_t at = 0; at < kBlock; at += kRecordBytes) {
            size_t n = std::min(kRecordBytes, kBlock - at);
            for (size_t i = 0; i < n; ++i)
                bytes[i] = uint8_t(block * 7 + at + i);
            WriteDataRecord(f, uint8_t(n), uint16_t(at), at + n == kBlock ? 0x10 : 0x00, bytes.data());
        }
    }
    WriteDataRecord(f, 0, 0, 0x01, nullptr);
    dlCloseWrtFile(f);
    return made[size] = name;
}

// The baseline: every data record's bytes into one buffer; the bytes read.
size_t ReadRecords(const std::string& name, std::vector<uint8_t>* image) {
    FILE* f = dlOpenRead(name.c_str());
    size_t at = 0;
    uint16_t type;
    while (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0) {
        const dlRecordBuffer* r = dlGetCurrentRecord();
        if (type != 0x501 || r->length < 4 || r->data[3] == 0x02 || r->data[3] == 0x04) continue;
        std::memcpy(image->data() + at, r->data + 4, r->length - 4u);
        at += r->length - 4u;
    }
    dlClose(f);
    return at;
}

// Expansion and reading out in portions of 1000 bytes; the bytes handed out.
size_t ExpandAndRead(const std::string& name, std::vector<uint8_t>* image) {
    if (datDekompOpen(name.c_str(), "-") != 0 || datDekompDS(1) != 0) return 0;
    datDekompClose();
    uint32_t total = 0;
    if (datOpen(&total, 1) != 0) return 0;
    size_t at = 0;
    uint16_t offset;
    uint32_t consumed;
    int16_t n;
    while ((n = datGetNextData(&offset, kMaxData, image->data() + at, &consumed)) > 0)
        at += size_t(n);
    datClose();
    return n == 0 ? at : 0;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Argument: the image size in bytes.
void Compare(benchmark::State& state) {
    size_t size = size_t(state.range(0));
    std::string name = DataSet(size);
    std::vector<uint8_t> image(size + kMaxData);
    double baseline = 0, expansion = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (ReadRecords(name, &image) != size) return state.SkipWithError("record reading failed");
        baseline += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (ExpandAndRead(name, &image) != size) return state.SkipWithError("expansion or reading failed");
        expansion += Seconds(start);
    }
    double runs = double(state.iterations());
    state.counters["baseline_ms"] = baseline * 1e3 / runs;
    state.counters["expansion_ms"] = expansion * 1e3 / runs;
    state.counters["ratio"] = expansion / baseline;
    state.counters["ns_per_byte"] = expansion * 1e9 / runs / double(size);
}

BENCHMARK(Compare)->Arg(1 << 20)->Arg(2 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
