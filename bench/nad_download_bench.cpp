// Speed of NADDownload: a phone-module image of 200 blocks sent at 115200 baud
// into tcusim's phone module over the system's RFC 2217 client on loopback.
//
// Each block goes out as "BBBB" and 257 bytes and waits for the module's
// two-byte reply; before each transmission EmptyBuffer reads the quiet line
// once. The floor is what the line and that dialogue allow: (261 + 2) bytes a
// block at 10 bits a byte divided by the rate, plus one read time-out (10 ms)
// a block. Counters: the measured seconds, the floor and floor / measured
// (target at least 0.95).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/nadrecovery.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "sim/tcusim_harness.h"

namespace {

constexpr double kBaud = 115200;
constexpr double kBitsPerByte = 10;    // start, 8 data bits, stop
constexpr double kQuietReadS = 0.010;  // the port's read time-out
constexpr int kBlocks = 200;

const char kUnit[] = "memory flash 00010000 00070000\n";

// A phone-module image as the simulated module takes it (simtcu.h).
std::string Image(int blocks) {
    std::string image;
    for (int b = 0; b < blocks; b++) {
        image.push_back(b == blocks - 1 ? '\x01' : '\x00');
        std::string data = b == 0 ? std::string("R3H", 4) : "";
        for (size_t i = data.size(); i < 256; i++)
            data.push_back(char(i * 7 + size_t(b)));
        image += data;
    }
    return image;
}

void BM_NadDownload(benchmark::State& state) {
    testutil::TempDir dir;
    testutil::ScopedWorkingDir working_dir(dir.path());
    tcusim_test::TcuSim unit("", {}, kUnit);
    gDask = DaskState{};
    gDask.progress_file = std::fopen("progress.txt", "wb");
    testutil::WriteFile(dir / "r3h.bin", Image(kBlocks));
    FlashDbEntry entry;
    if (unit.port() <= 0 ||
        testutil::RunProgram({testutil::Python3(), FLASHDB_SCRIPT, dir / "flash.db", "--phone", "R3H",
                              dir / "r3h.bin"}) != 0 ||
        OpenDB("flash.db", &gDask.flash_db) != 0 || GetDBParameters(gDask.flash_db, "R3H", &entry) != 0 ||
        PortInitialize(unit.PortName().c_str()) != 0 || SetDaskPin(1) != 0 || SetIgnitionPin(1) != 0 ||
        DetectResponse("TCU-Bug>", 10000, kMatchFirst) != 0 || NAD_Enter_Through_Mode() != 0) {
        state.SkipWithError("the unit could not be prepared");
        return;
    }
    gDask.flash_message = 30;
    double floor_s = kBlocks * ((kNadBlockSend + 2) * kBitsPerByte / kBaud + kQuietReadS);
    double measured = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (NADDownload(entry) != 0) state.SkipWithError("NADDownload failed");
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CloseDB(gDask.flash_db);
    PortClose();
    std::fclose(gDask.progress_file);
    gDask = DaskState{};
    double per_run = measured / double(state.iterations());
    state.counters["measured_s"] = per_run;
    state.counters["floor_s"] = floor_s;
    state.counters["floor/measured"] = floor_s / per_run;
}

BENCHMARK(BM_NadDownload)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
