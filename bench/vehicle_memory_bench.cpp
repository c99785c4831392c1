// Speed of the simulated vehicle's coding memory as it grows: one run writes
// the given number of bytes in 1000-byte job-data blocks at ascending addresses
// through the runtime's C interface (each block one coding job, as the coding
// library sends them), starting from an empty vehicle. Each iteration also
// writes the same bytes in 1000-byte writes to a plain file, so both sides run
// interleaved under the same conditions. Counters: milliseconds of each side,
// their ratio (vehicle / plain file) and microseconds per job; a job's cost that
// does not depend on the memory's size shows as the same us_per_job for 400 KB
// and 4 MB.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "runtime/api.h"

namespace {

constexpr size_t kBlock = 1000;

struct Vehicle {
    std::string root;
    unsigned int handle = 0;
};

// A temporary vehicle with one ECU whose job "W" writes job-data blocks.
Vehicle& TheVehicle() {
    static Vehicle v;
    if (!v.root.empty()) return v;
    char tmpl[] = "/tmp/trel-memory-bench-XXXXXX";
    v.root = mkdtemp(tmpl);
    mkdir((v.root + "/ecu").c_str(), 0777);
    std::ofstream(v.root + "/ecu/codier.prg") << "job W\n  coding write ANTWORT\n";
    std::ofstream(v.root + "/api32.ini")
        << "[Configuration]\nEcuPath=" << v.root << "/ecu\nStateDir=" << v.root << "/state\n";
    setenv("MORVANE_INI_PATH", v.root.c_str(), 1);
    __apiInit(&v.handle);
    return v;
}

// A kind-1 job-data block of kBlock bytes at `address` (unit 1).
std::string Block(uint32_t address) {
    std::string b(21, '\0');
    b[0] = 1;
    b[1] = 1;
    b[13] = char(kBlock & 0xFF);
    b[14] = char(kBlock >> 8);
    b[15] = 1;
    for (int i = 0; i < 4; ++i)
        b[17 + i] = char(address >> (8 * i));
    return b + std::string(kBlock, char(address & 0x7F)) + '\x03';
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes `total` bytes as coding jobs; false when a job fails.
bool WriteVehicle(Vehicle& v, size_t total) {
    for (size_t at = 0; at < total; at += kBlock) {
        std::string block = Block(uint32_t(at));
        __apiJobData(v.handle, "CODIER", "W", reinterpret_cast<const unsigned char*>(block.data()),
                     int(block.size()), "");
        if (__apiState(v.handle) != API_READY) return false;
    }
    return true;
}

bool WritePlainFile(const std::string& path, size_t total) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    std::string data(kBlock, 'x');
    bool ok = true;
    for (size_t at = 0; ok && at < total; at += kBlock)
        ok = write(fd, data.data(), data.size()) == ssize_t(data.size());
    return close(fd) == 0 && ok;
}

// Argument: the bytes written per run.
void Compare(benchmark::State& state) {
    Vehicle& v = TheVehicle();
    size_t total = size_t(state.range(0));
    double vehicle = 0, plain = 0;
    for (auto _ : state) {
        state.PauseTiming();
        __apiSetConfig(v.handle, "SimReset", "");
        unlink((v.root + "/plain.dat").c_str());
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        if (!WritePlainFile(v.root + "/plain.dat", total))
            return state.SkipWithError("plain file write failed");
        plain += Seconds(start);
        start = std::chrono::steady_clock::now();
        if (!WriteVehicle(v, total)) return state.SkipWithError("coding job failed");
        vehicle += Seconds(start);
    }
    double runs = double(state.iterations());
    state.counters["plain_file_ms"] = plain * 1e3 / runs;
    state.counters["vehicle_ms"] = vehicle * 1e3 / runs;
    state.counters["ratio"] = vehicle / plain;
    state.counters["us_per_job"] = vehicle * 1e6 / runs / double(total / kBlock);
}

BENCHMARK(Compare)->Arg(400 * 1000)->Arg(4 * 1000 * 1000)->Unit(benchmark::kMillisecond);

}  // namespace
