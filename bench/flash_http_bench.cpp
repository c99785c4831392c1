// Speed of the application flash over HTTP: daskRecoverNAD in mode 7 on the
// demo's layout (demo/flashsrv/layout.sh: the package Pckg_01, 16 KB in 32-byte
// S3 records), flashsrv with its default log level, tcusim with the demo unit
// behind RFC 2217 at 38400 baud, and demo/flashsrv_client.py as the client and
// the operator.
//
// The flash is read off tcusim's line log, the unit's view of the wire: from
// the erase command's arrival to the last byte of the last program command's
// reply, plus the quiet read (10 ms) that the last reply costs. Its floor is
// what the line and the dialogue allow: every command and its four-byte reply
// at 10 bits a byte, one quiet read per command, and the unit's erase time.
// Counters: flash_s and floor_s, floor/flash (target at least 0.95),
// sent/capacity (the command bytes over what the line carries one way in
// flash_s), recover_s (the whole command with its waits and resets) and load1,
// the machine's load average at the end (every wake-up of flashsrv and of
// tcusim waits for a processor).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "common/test_util.h"
#include "server/codesrv_harness.h"
#include "sim/tcusim_harness.h"

namespace {

constexpr double kBaud = 38400;
constexpr double kBitsPerByte = 10;
constexpr double kQuietReadS = 0.010;
constexpr double kEraseS = 0.020;  // the demo unit's erase_ms (sim/simtcu.h default)
constexpr size_t kReplyBytes = 4;

struct Flash {
    double seconds = 0;
    double sent_bytes = 0;
    int commands = 0;
};

// The erase and program commands in the line log ("<ms> rx <hex>", "<ms> tx
// <hex>"), from the erase's arrival to the end of the last program reply.
bool ReadFlash(const std::string& log, Flash* f) {
    std::istringstream lines(log);
    std::string line;
    long start = -1, last = -1, end = -1;
    size_t reply = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        long ms = 0;
        std::string kind, hex;
        if (!(words >> ms >> kind >> hex)) continue;
        bool erase = kind == "rx" && hex.rfind("4445", 0) == 0, program = kind == "rx" && hex.rfind("4450", 0) == 0;
        if (erase && start < 0) start = ms;
        if (start < 0) continue;
        if (erase || program) {
            f->commands++;
            f->sent_bytes += double(hex.size() / 2);
            last = ms;
            reply = 0;
        } else if (kind == "tx" && last >= 0 && reply < kReplyBytes) {
            reply += hex.size() / 2;
            if (reply >= kReplyBytes) end = ms;
        } else if (kind == "rx" && last >= 0) {
            break;  // verify: the image is through
        }
    }
    if (start < 0 || end < 0) return false;
    f->seconds = double(end - start) / 1000 + kQuietReadS;
    return true;
}

// Waits (bounded) until something listens on the port.
bool Listening(int port) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        codesrv_test::Connection c(port);
        if (c.connected()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Argument 0: flashsrv logs at its default level (LOG_WARN); 1: at LOG_INFO,
// where every dialogue step is logged.
void BM_FlashOverHttp(benchmark::State& state) {
    for (auto _ : state) {
        int port = tcusim_test::FreeLocalPort();
        const char* level = state.range(0) ? "LOG_INFO" : "LOG_WARN";
        codesrv_test::Server fs("ServicePort=" + std::to_string(port) + "\nMethodsAllowed=GET,POST\nLogLevel=" +
                                    level + "\n",
                                FLASHSRV_PATH);
        std::string layout = fs.dir().path();
        if (testutil::RunProgram({DEMO_DIR "/flashsrv/layout.sh", layout}) != 0) {
            state.SkipWithError("no layout");
            return;
        }
        if (!fs.Spawn({"-mt", "4"}) || !Listening(port)) port = -1;
        tcusim_test::TcuSim unit("", {}, testutil::ReadFile(layout + "/unit.txt"));
        if (port <= 0 || unit.control_port() <= 0) {
            state.SkipWithError("flashsrv or tcusim did not start");
            return;
        }
        auto begin = std::chrono::steady_clock::now();
        std::string output = codesrv_test::Capture(
            "timeout 900 " + std::string(testutil::Python3()) + " " DEMO_DIR "/flashsrv_client.py --url http://127.0.0.1:" +
            std::to_string(port) + " --com " + unit.PortName() + " --control " + std::to_string(unit.control_port()) +
            " --progress " + layout + "/progress.txt --mode 7 2>&1");
        double recover_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        Flash f;
        if (output.find("daskRecoverNAD 0\n") == std::string::npos || !ReadFlash(unit.Log(), &f)) {
            state.SkipWithError(("the recovery failed: " + output).c_str());
            return;
        }
        double floor_s = (f.sent_bytes + double(f.commands * kReplyBytes)) * kBitsPerByte / kBaud +
                         f.commands * kQuietReadS + kEraseS;
        state.counters["flash_s"] = f.seconds;
        state.counters["floor_s"] = floor_s;
        state.counters["floor/flash"] = floor_s / f.seconds;
        state.counters["sent/capacity"] = f.sent_bytes * kBitsPerByte / kBaud / f.seconds;
        state.counters["commands"] = f.commands;
        state.counters["recover_s"] = recover_s;
        double load[1] = {0};
        if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
    }
}

BENCHMARK(BM_FlashOverHttp)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
