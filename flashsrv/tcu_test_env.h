// Test environment of flashsrv's flashing steps: a temporary working directory
// with a flash database built by tools/flashdb from srec_cat images, the device
// state with its progress file and an open port to a simulated unit
// (sim/simtcu.h) in virtual time, and the operator who resets the unit when the
// progress file asks. Test-only.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "common/prglog.h"
#include "common/test_util.h"
#include "flashsrv/daskstate.h"
#include "flashsrv/portutil.h"
#include "sim/simadapter.h"
#include "sim/simoperator.h"
#include "sim/simtcu.h"

namespace tcutest {

// The demo unit's memory: application flash, the monitor's load area in RAM,
// the bootloader area and the identity cells; and the area of the bug
// application (the tests' "rombug": 1000 bytes at 0x50000), from which the unit
// reads its version and which a cut-off flash leaves broken.
inline const char kUnitMemory[] =
    "memory flash 00010000 00070000\n"
    "memory ram 00080000 001C0000\n"
    "memory flash 02800000 00008000\n"
    "memory ram 037F0000 00000400\n"
    "bug_area 00050000 000003E8\n";

// The srec_cat command line that generates the bootloader image (bootloader.h).
inline std::vector<std::string> BootloaderImageCommand(const std::string& out) {
    return {"srec_cat",      "-generate", "0x02800000", "0x0280726F", "-repeat-string",
            "gboot03_00_0B", "-o",        out,          "-motorola"};
}

// Writes `size` bytes of a pattern to the file.
inline void WritePattern(const std::string& path, size_t size, int seed) {
    std::string bytes;
    for (size_t i = 0; i < size; i++)
        bytes.push_back(char((i * 131 + size_t(seed) * 7 + i / 253) & 0xFF));
    testutil::WriteFile(path, bytes);
}

// Writes a bug application's image of `size` bytes: the header the unit reads
// its version from (sim/simtcu.h), then a pattern.
inline void WriteBugImage(const std::string& path, size_t size, const std::string& version) {
    WritePattern(path, size, 2);
    std::string bytes = testutil::ReadFile(path);
    const std::string header = kSimTcuBugHeader + version + '\0';
    testutil::WriteFile(path, bytes.replace(0, header.size(), header));
}

// Runs tools/flashdb/flashdb.py with the arguments; its exit status.
inline int Flashdb(std::vector<std::string> args) {
    args.insert(args.begin(), {testutil::Python3(), FLASHDB_SCRIPT});
    return testutil::RunProgram(args);
}

// A phone-module image of `blocks` 257-byte blocks as the simulated module
// takes it (simtcu.h): a flag byte (0x01 in the last block) and 256 bytes, the
// first beginning with the image name and a NUL.
inline std::string NadImage(const std::string& name, int blocks) {
    std::string data = name + '\0';
    for (size_t i = data.size(); i < size_t(blocks) * 256; i++)
        data.push_back(char(i * 7 + i / 256));
    std::string image;
    for (int b = 0; b < blocks; b++) {
        image.push_back(b == blocks - 1 ? '\x01' : '\x00');
        image += data.substr(size_t(b) * 256, 256);
    }
    return image;
}

// The message numbers of the progress file, percent lines as "n:percent".
inline std::vector<std::string> ProgressOf(const std::string& path) {
    SimProgressReader reader{path};
    std::vector<std::string> out;
    for (const SimProgressLine& l : SimProgressNew(&reader))
        out.push_back(std::to_string(l.number) + (l.percent >= 0 ? ":" + std::to_string(l.percent) : ""));
    return out;
}

class TcuEnv : public ::testing::Test {
  protected:
    TcuEnv() {
        gDask = DaskState{};
        gDask.progress_file = std::fopen(progress_.c_str(), "wb");
        gDask.flash_path = "flash.db";
    }
    ~TcuEnv() override {
        if (gDask.progress_file) std::fclose(gDask.progress_file);
        if (gDask.flash_db) std::fclose(gDask.flash_db);
        gDask = DaskState{};
    }

    // Makes the unit of the description (kUnitMemory is added), connects the
    // port and switches the unit on: it waits at "TCU-Bug>" afterwards.
    void StartUnit(const std::string& description) {
        std::string error;
        SimTcuDescription d;
        ASSERT_TRUE(SimTcuParseDescription(kUnitMemory + description, dir_.path(), &d, &error)) << error;
        ASSERT_TRUE(SimTcuInit(&tcu_, d, &error)) << error;
        SimTcuAttach(&tcu_, &line_);
        line_.device = &operator_;
        ASSERT_EQ(0, PortInitialize("COM_7F000001:4001"));
        ASSERT_EQ(0, SetDaskPin(1));
        ASSERT_EQ(0, SetIgnitionPin(1));
        Wait(3000);
        ASSERT_EQ(kTcuBug, tcu_.state);
    }

    // Lets virtual time pass with the line in use, as a waiting client does.
    void Wait(int ms) {
        for (int i = 0; i < ms / 10; i++) {
            unit_.clock.Advance(10000);
            SimLineTake(&line_, 1 << 20);
        }
    }

    // How often the unit received exactly these bytes in one write.
    int Received(const std::string& bytes) const {
        std::string rx = "rx " + SimHex(bytes);
        return int(std::count_if(line_.log.begin(), line_.log.end(), [&](const std::string& e) {
            return e.size() >= rx.size() && e.compare(e.size() - rx.size(), rx.size(), rx) == 0;
        }));
    }

    // How many of the line's log entries hold the event ("rx ", "dtr ", ...).
    int Logged(const std::string& event) const {
        return int(std::count_if(line_.log.begin(), line_.log.end(), [&](const std::string& e) {
            return e.find(" " + event) != std::string::npos;
        }));
    }

    std::vector<std::string> Progress() const { return ProgressOf(progress_); }

    // The server log written while fn runs.
    template <typename Fn>
    std::string LogOf(Fn&& fn) {
        std::string path = dir_ / "server.log";
        EXPECT_EQ(0, OpenLogfile(path, false));
        int threshold = GetLogThreshold();
        SetLogThreshold(LOG_WARN);
        fn();
        SetLogThreshold(threshold);
        CloseLogfile();
        return testutil::ReadFile(path);
    }
    int64_t NowMs() { return unit_.clock.NowMicros() / 1000; }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir working_dir_{dir_.path()};
    std::string progress_ = dir_ / "progress.txt";
    SimUnitScope unit_;
    SimLine& line_ = unit_.line;
    SimTcu tcu_;
    SimOperator operator_{&tcu_, progress_};
};

}  // namespace tcutest
