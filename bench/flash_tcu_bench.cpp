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
//
// Two sides take turns, run by run: FlashTCU, and a bare client that sends the
// same commands over the same adapter and does only what the dialogue demands
// (read the four reply bytes, then one read that stays quiet for its 10 ms).
// The bare client shows what the machine and the simulated line allow right
// now; the floor is what they would allow without any latency.
// Counters (seconds per image): flash_s and bare_s measured, floor_s;
// floor/flash (target at least 0.95), bare/flash, and sent/capacity: the
// command bytes over what the line could carry one way in flash_s. Both
// measured sides lose to the floor what the scheduler adds to every wake-up of
// the client and of tcusim (a few per command), so load1, the machine's load
// average at the end, is printed with them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/downloadmode.h"
#include "flashsrv/flashdata.h"
#include "flashsrv/portutil.h"
#include "flashsrv/unitshell.h"
#include "platform/serial.h"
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
    std::vector<std::vector<uint8_t>> commands;  // the erase, then one per record
    double sent_bytes = 0;                       // command bytes, one way
    double floor_s = 0;
};

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Builds the image, the database and the commands FlashTCU sends, and the floor
// of one image.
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
    std::vector<uint8_t> command;
    BuildEraseCmd(&command, b->entry.address, b->entry.length);
    b->commands.push_back(command);
    uint32_t left = b->entry.record_bytes;
    int length;
    while ((length = CreateFlashCmd(&left, &command)) > 0)
        b->commands.push_back(command);
    CloseDB(db);
    if (length < 0) return false;
    double wire = 0;
    for (const std::vector<uint8_t>& c : b->commands) {
        b->sent_bytes += double(c.size());
        wire += double(c.size() + kReplyBytes);
    }
    double commands = double(b->commands.size());
    b->floor_s = wire * kBitsPerByte / kBaud + commands * kQuietReadS + kEraseMs / 1000.0 +
                 (commands - 1) * kProgramMs / 1000.0;
    return true;
}

// The bare client: each command, its reply, one quiet read. False when a reply
// is not "??", 0x00, CR.
bool BareRun(const Bench& b) {
    platform::SerialAdapter* a = platform::CurrentSerialAdapter();
    int port = int(gDask.port);
    for (const std::vector<uint8_t>& c : b.commands) {
        if (a->Write(port, reinterpret_cast<const char*>(c.data()), int(c.size())) != int(c.size())) return false;
        std::string reply;
        char byte;
        auto start = std::chrono::steady_clock::now();
        while (reply.size() < kReplyBytes && Seconds(start) < 5) {
            int n = a->Read(port, &byte, 1);
            if (n < 0) return false;
            if (n == 1) reply.push_back(byte);
        }
        if (reply.size() != kReplyBytes || reply[2] != '\0' || reply[3] != '\r') return false;
        if (a->Read(port, &byte, 1) != 0) return false;  // the line stays quiet
    }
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
    double flash = 0, bare = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (FlashTCU(b.entry) != 0) state.SkipWithError("FlashTCU failed");
        flash += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!BareRun(b)) state.SkipWithError("the bare client failed");
        bare += Seconds(start);
    }
    CloseDB(db);
    PortClose();
    std::fclose(gDask.progress_file);
    gDask = DaskState{};
    double runs = double(state.iterations());
    double flash_s = flash / runs, bare_s = bare / runs;
    state.counters["flash_s"] = flash_s;
    state.counters["bare_s"] = bare_s;
    state.counters["floor_s"] = b.floor_s;
    state.counters["floor/flash"] = b.floor_s / flash_s;
    state.counters["bare/flash"] = bare_s / flash_s;
    state.counters["sent/capacity"] = b.sent_bytes * kBitsPerByte / kBaud / flash_s;
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
}

BENCHMARK(BM_FlashTcu)->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
