// Speed of programming an ECU from a data-set file: a 4 MB program set (64
// blocks of 64 KB, one per linear address) in the develop directory of an
// installation is programmed with coapiFlashProgSg, which converts it, expands
// it and runs the project's programming script
// (coding/dataset/testdata/kftree/sgdat/prog.ips: erase, then per block of at
// most 1000 bytes a write job that also answers the checksums of the data
// received and of the memory written) against the simulated runtime. The
// argument picks the data set's form: 0 the reference form, whose records the
// programming-data reader joins into blocks of 1000 bytes; 1 the block form,
// whose records of 224 bytes reach the script one by one. The other side
// writes the same 4 MB in blocks of 1000 bytes directly with the runtime's job
// call, a job-data block per call to a `coding write` job of the same ECU.
// Both sides run in turn in each iteration. Counters: the median milliseconds
// of each side, their ratio (programming / direct) and the median of the
// ratios of the iterations.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/script/cdhint.h"
#include "common/test_util.h"

namespace {

constexpr size_t kBlock = 65536;
constexpr size_t kSize = 4 << 20;
constexpr size_t kLine = 32;
constexpr size_t kJobBlock = 1000;

uint8_t ImageByte(size_t at) {
    return uint8_t(at * 13 + at / 251);
}

std::string Checked(int kind, const std::string& line) {
    std::string out;
    atbBerechneZeilenChecksummen(kind, line.c_str(), &out);
    return out + "\r\n";
}

// The data lines of one 64 KB block: lines of 32 bytes, the last of type 10.
std::string BlockLines(size_t block) {
    char head[64];
    std::string text;
    for (size_t at = 0; at < kBlock; at += kLine) {
        std::snprintf(head, sizeof head, ":%02zX%04zX%02X", kLine, at, at + kLine == kBlock ? 0x10 : 0);
        std::string line = head;
        for (size_t i = 0; i < kLine; ++i) {
            std::snprintf(head, sizeof head, "%02X", ImageByte(block * kBlock + at + i));
            line += head;
        }
        text += Checked(ATB_CHECK_INTELHEX, line);
    }
    return text;
}

// The data set's text in reference form: the reference, then per 64 KB block
// its linear and segment address and its lines, and the end-of-file line.
std::string ReferenceFormText() {
    char head[64];
    std::string text = Checked(ATB_CHECK_MOD36, "$REFERENZ A1B2C3D4E5F6 ");
    for (size_t block = 0; block < kSize / kBlock; ++block) {
        std::snprintf(head, sizeof head, ":02000004%04zX", block);
        text += Checked(ATB_CHECK_INTELHEX, head) + Checked(ATB_CHECK_INTELHEX, ":020000020000");
        text += BlockLines(block);
    }
    return text + Checked(ATB_CHECK_INTELHEX, ":00000001");
}

// The same image in block form: the block count, then per block its number,
// its linear address and its lines.
std::string BlockFormText() {
    char head[64];
    std::snprintf(head, sizeof head, "$BLOCKANZAHL %03zu ", kSize / kBlock);
    std::string text = Checked(ATB_CHECK_MOD36, head);
    for (size_t block = 0; block < kSize / kBlock; ++block) {
        std::snprintf(head, sizeof head, "$BLOCK %03zu ", block);
        text += Checked(ATB_CHECK_MOD36, head);
        std::snprintf(head, sizeof head, ":02000004%04zX", block);
        text += Checked(ATB_CHECK_INTELHEX, head) + BlockLines(block);
    }
    return text;
}

// The installation, the simulated vehicle and the data set; false when the
// data-set programming could not start.
bool Setup(testutil::TempDir* root) {
    // The data-set fixture tree of the tests (configuration, tables, the
    // programming script) with the vehicle's folders.
    const std::string testdata = TREL_DATASET_TESTDATA;
    std::error_code ec;
    std::filesystem::copy(testdata + "/kftree", root->path(), std::filesystem::copy_options::recursive, ec);
    for (const char* d : {"bin", "data/konv.tmp", "work", "ecu", "state"})
        mkdir((*root / d).c_str(), 0755);
    testutil::WriteFile(*root / "ecu/prog.prg", testutil::ReadFile(testdata + "/flash/prog.prg") +
                                                    "job CODIERUNG_SCHREIBEN\n  coding write ANTWORT\n");
    testutil::WriteFile(*root / "api32.ini", "[Configuration]\nEcuPath=" + (*root / "ecu") +
                                                 "\nStateDir=" + (*root / "state") + "\n");
    testutil::WriteFile(*root / "data/develop/BIG.0PA", ReferenceFormText());
    testutil::WriteFile(*root / "data/develop/BLOCK.0PA", BlockFormText());
    setenv("MORVANE_INI_PATH", root->path().c_str(), 1);
    if (chdir((*root / "bin").c_str()) != 0) return false;
    CEMSetLogging(0);
    FILE* null = std::fopen("/dev/null", "w");
    atbSetConsoleStreams(null, null);
    if (coapiSetSearchPath(root->path().c_str(), 1, 0) != 0 || coapiKfInit(1 | kKfTolerant) != 0)
        return false;
    CDHIntSetMode(1);
    datSetDirectFileMode(0);
    return true;
}

// The data-set file of the benchmark's argument.
const char* DataSetName(int64_t form) {
    return form == 0 ? "BIG.0PA" : "BLOCK.0PA";
}

// The direct side: the image in job-data blocks of 1000 bytes at their load
// addresses; false when a job failed.
bool WriteDirectly() {
    if (coapiMorvaneApiInit() != 1) return false;
    std::vector<unsigned char> block(21 + kJobBlock + 1);
    bool ok = true;
    for (size_t at = 0; ok && at < kSize; at += kJobBlock) {
        const size_t n = std::min(kJobBlock, kSize - at);
        block.assign(21, 0);
        block[0] = 1;  // data block, unit 1
        block[1] = 1;
        block[9] = 0xFF;
        block[13] = uint8_t(n), block[14] = uint8_t(n >> 8);
        block[15] = uint8_t(n), block[16] = uint8_t(n >> 8);
        for (int i = 0; i < 4; ++i)
            block[size_t(17 + i)] = uint8_t(at >> (8 * i));
        for (size_t i = 0; i < n; ++i)
            block.push_back(ImageByte(at + i));
        block.push_back(0x03);
        coapiMorvaneApiJobData("PROG", "CODIERUNG_SCHREIBEN", block.data(), int(block.size()), "");
        unsigned char answer[1100];
        unsigned short len = 0;
        ok = coapiMorvaneApiResultBinary(answer, &len, "ANTWORT", 1) == 1 && len == block.size();
    }
    coapiMorvaneApiEnd();
    return ok;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void Compare(benchmark::State& state) {
    static testutil::TempDir root;
    static const bool ready = Setup(&root);
    if (!ready) return state.SkipWithError("data-set programming did not start");
    std::vector<double> direct, programming, ratios;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (!WriteDirectly()) return state.SkipWithError("a direct write failed");
        direct.push_back(Seconds(start));
        start = std::chrono::steady_clock::now();
        if (coapiFlashProgSg(DataSetName(state.range(0)), "prog", "PROG") != 0)
            return state.SkipWithError("programming failed");
        programming.push_back(Seconds(start));
        ratios.push_back(programming.back() / direct.back());
    }
    // Medians, so that a moment of load from other work on the machine does
    // not decide the result; pair_ratio is the median of the ratios of the two
    // runs of each iteration, which ran next to each other.
    state.counters["direct_ms"] = Median(direct) * 1e3;
    state.counters["programming_ms"] = Median(programming) * 1e3;
    state.counters["ratio"] = Median(programming) / Median(direct);
    state.counters["pair_ratio"] = Median(ratios);
}

BENCHMARK(Compare)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
