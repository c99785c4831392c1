// Speed of FlashTCU: a 16 KB srec_cat image in 32-byte S3 records (512 program
// commands and one erase) sent at 38400 baud into tcusim over the system's
// RFC 2217 client on loopback.
//
// Every command waits for its status reply and then for a quiet line, so the
// data rate cannot near the line rate. The floor is what the line and the
// dialogue allow at that rate: the bytes on the wire both ways (commands and
// four-byte replies, 10 bits a byte) divided by the rate, plus one read
// time-out (10 ms) per command for the quiet line of the status mode, plus the
// delays the unit states in its description (erase_ms, program_ms per command).
// Counters: the measured seconds, the floor and floor / measured (target at
// least 0.95).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/downloadmode.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "sim/tcusim_harness.h"

namespace {

constexpr double kBaud = 38400;
constexpr double kBitsPerByte = 10;    // start, 8 data bits, stop
constexpr double kQuietReadS = 0.010;  // the port's read time-out
constexpr int kEraseMs = 20;
constexpr int kProgramMs = 0;
constexpr int kReplyBytes = 4;

const char kUnit[] =
    "memory flash 00010000 00070000\n"
    "erase_ms 20\n"
    "program_ms 0\n";

struct Bench {
    testutil::TempDir dir;
    FlashDbEntry entry;
    double floor_s = 0;
};

// Builds the image and the database, and the floor of one FlashTCU of it.
bool Prepare(Bench* b) {
    std::string data;
    for (int i = 0; i < 16384; i++)
        data.push_back(char(i * 37 + i / 256));
    testutil::WriteFile(b->dir / "app.bin", data);
    if (testutil::RunProgram({"srec_cat", b->dir / "app.bin", "-binary", "-offset", "0x10000", "-o",
                              b->dir / "app.s37", "-motorola", "-address-length=4", "-obs=32"}) != 0)
        return false;
    if (testutil::RunProgram({testutil::Python3(), FLASHDB_SCRIPT, b->dir / "flash.db", "--srec", "Pckg_03",
                              b->dir / "app.s37"}) != 0)
        return false;
    FILE* db = nullptr;
    if (OpenDB("flash.db", &db) != 0 || GetDBParameters(db, "Pckg_03", &b->entry) != 0 ||
        SeekDbImage(db, b->entry) != 0)
        return false;
    // Wire bytes: the erase and its reply, then per record n + 9 bytes and a reply.
    double bytes = 12 + kReplyBytes;
    int commands = 1;
    std::vector<uint8_t> record;
    for (uint32_t left = b->entry.record_bytes; left > 0; commands++) {
        int m = ReadDbRecord(&record);
        if (m <= 0) return false;
        left -= uint32_t(m);
        int data_bytes = m - 3 - (record[0] + 1);
        bytes += data_bytes + 9 + kReplyBytes;
    }
    CloseDB(db);
    b->floor_s = bytes * kBitsPerByte / kBaud + commands * kQuietReadS + kEraseMs / 1000.0 +
                 (commands - 1) * kProgramMs / 1000.0;
    return true;
}

void BM_FlashTcu(benchmark::State& state) {
    Bench b;
    testutil::ScopedWorkingDir working_dir(b.dir.path());
    tcusim_test::TcuSim unit("", {}, kUnit);
    gDask = DaskState{};
    gDask.progress_file = std::fopen("progress.txt", "wb");
    if (unit.port() <= 0 || !Prepare(&b) || PortInitialize(unit.PortName().c_str()) != 0 ||
        SetDaskPin(1) != 0 || SetIgnitionPin(1) != 0 ||
        DetectResponse(ShellReply(kCmdDownloadPrompt), 5000, kMatchFirst) != 0 ||
        SendCommand(ShellCommandText(kCmdDownloadEnter), ShellReply(kCmdDownloadEnter), 1, 5000, 0,
                    kMatchUntilQuiet) != 0) {
        state.SkipWithError("the unit could not be prepared");
        return;
    }
    FILE* db = nullptr;
    OpenDB("flash.db", &db);
    double measured = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (FlashTCU(b.entry) != 0) state.SkipWithError("FlashTCU failed");
        measured += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    CloseDB(db);
    PortClose();
    std::fclose(gDask.progress_file);
    gDask = DaskState{};
    double per_run = measured / double(state.iterations());
    state.counters["measured_s"] = per_run;
    state.counters["floor_s"] = b.floor_s;
    state.counters["floor/measured"] = b.floor_s / per_run;
}

BENCHMARK(BM_FlashTcu)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
