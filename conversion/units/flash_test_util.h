// Test helper of the module flashings (video and radio): a coding installation
// of the fixture series X10 with its data-set programming part laid out as
// data mode 1 reads it (the KF configuration in data/gdaten with its rule file
// in format/, data sets in data/develop, the modules' coding job files with
// SG_PROGRAMMIEREN in sgdat, "video.ini" and "videodat.net" in data), set as
// the coding library's search path with the coding API started; the modules
// c_video2 and cd53flsh (testdata/flash) in the simulated vehicle; the
// progress percentages and the process ID through the action library's host.
// The test runs in the tool tree's bin folder, where the switch files lie.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/cdh/cdh_test_util.h"
#include "coding/coapi/coapi.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/moddat2.h"
#include "coding/script/lfcdhdia.h"
#include "common/test_util.h"
#include "conversion/core/conv_test_util.h"

// The folder of the flashing fixtures (conversion/testdata/flash); test
// folders above the conversion library name it themselves.
#ifndef TREL_FLASH_TESTDATA
#define TREL_FLASH_TESTDATA TREL_TESTDATA "/flash"
#endif

namespace flashtest {

// What the action library's host received and answers.
struct HostData {
    std::vector<int> progress;
    int processId = 0;
};

inline HostData& Host() {
    static HostData host;
    return host;
}

inline std::string Fixture(const std::string& name) {
    return testutil::ReadFile(std::string(TREL_FLASH_TESTDATA) + "/" + name);
}

// count bytes of flash data that tell sets apart: seed, seed + 1, ...
inline std::string Daten(int seed, size_t count = 64) {
    std::string data;
    for (size_t i = 0; i < count; ++i)
        data += char(seed + int(i));
    return data;
}

// A description with the lines of a job replaced ("job NAME\n" up to the next
// job).
inline std::string MitJob(std::string text, const std::string& job, const std::string& lines) {
    const size_t at = text.find("job " + job + "\n");
    if (at == std::string::npos) return text + "job " + job + "\n" + lines;
    const size_t next = text.find("\njob ", at);
    return text.replace(at, next == std::string::npos ? std::string::npos : next + 1 - at,
                        "job " + job + "\n" + lines);
}
// A description with the initial value of NAME replaced.
inline std::string MitWert(std::string text, const std::string& name, const std::string& value) {
    const size_t at = text.find("value " + name + " = ");
    if (at == std::string::npos) return text;
    return text.replace(at, text.find('\n', at) - at, "value " + name + " = " + value);
}

// Data sets that cannot be programmed, each for a failure of its own kind
// (text null: the file is missing).
struct KaputterSatz {
    const char* name;
    std::string text;
};
inline std::vector<KaputterSatz> KaputteSaetze() {
    std::string falscheZeile = dstest::BlockFormSet(Daten(0x50));
    // A data byte changed behind the line's check value.
    falscheZeile[falscheZeile.find(":20") + 12] ^= 1;
    return {
        {"missing", ""},
        {"a line check wrong (conversion)", falscheZeile},
        // The converter counts two blocks, the expansion only the one that
        // ends with a type-10 line.
        {"block count not reached (expansion)",
         dstest::WithLineChecks({"$BLOCKANZAHL 002 ", "$BLOCK 000 ", ":0400101050515253", "$BLOCK 001 ",
                                 ":00000001"})},
    };
}

class FlashTest : public convtest::ConvTest {
  protected:
    void SetUp() override {
        Host() = HostData{};
        ConvHost host = convtest::TestHost();
        host.trelReportProgress = [](int percent) { return Host().progress.push_back(percent), 0; };
        host.trelGetProcessID = [] { return Host().processId; };
        convSetHost(host);
        ASSERT_TRUE(cdhtest::InstallSeries(env_));
        namespace fs = std::filesystem;
        for (const char* d : {"data/gdaten", "data/develop", "data/konv.tmp", "format"})
            fs::create_directories(env_ / d);
        testutil::WriteFile(env_ / "cfgdat/ulte.ini", "[ENVIRON]\nLANGUAGE=DEUTSCH\n");
        testutil::WriteFile(env_ / "cfgdat/coapierr.ger", "[VERSION]\r\nVERSION=3.11.00\r\n");
        const std::vector<std::pair<const char*, const char*>> files = {
            {"kfconf01.da2", "data/gdaten/kfconf01.da2"},
            {"kfconfa2.sho", "format/kfconfa2.sho"},
            {"flashprog.inc", "sgdat/flashprog.inc"},
            {"video.ips", "sgdat/video.ips"},
            {"video.ini", "data/video.ini"},
            {"videodat.net", "data/videodat.net"},
        };
        for (const auto& [from, to] : files)
            testutil::WriteFile(env_ / to, Fixture(from));
        testutil::WriteFile(env_ / "data/develop/vid2swxx.0pa", dstest::BlockFormSet(Daten(0x40)));
        car().Describe("c_video2.prg", Fixture("c_video2.prg"));
        car().Describe("cd53flsh.prg", Fixture("cd53flsh.prg"));
        ASSERT_EQ(coapiSetSearchPath(env_.root().c_str(), 1, 0), 0);
        ASSERT_EQ(coapiInit(1, nullptr), 0);
        // The action library has the runtime started when a step runs and
        // keeps it so while the coding scripts run.
        CDHapiSetExternalInit(1);
        ASSERT_EQ(coapiMorvaneApiInit(), 1);
        // The data-set converter's console lines go nowhere.
        console_ = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(console_, console_);
    }
    void TearDown() override {
        coapiEnd();
        CDHapiSetExternalInit(0);
        atbSetConsoleStreams(nullptr, nullptr);
        if (console_) std::fclose(console_);
    }

    testutil::SimVehicle& car() { return tool_.car(); }
    // A switch file in the working directory.
    void Schalter(const char* name) const { testutil::WriteFile(tool_.bin() + "/" + name, ""); }
    // count bytes of a variant's flash memory from address on (-1 for a byte
    // never written or erased).
    std::vector<int> Flash(const std::string& variant, uint32_t address, size_t count) const {
        std::vector<int> out(count, -1);
        const std::string bytes =
            testutil::ReadFile(tool_.root() + "/state/" + testutil::SimVehicle::Lower(variant) + ".flash");
        for (size_t i = 0; i < count; ++i) {
            const size_t at = 2 * (size_t(address) + i);
            if (at + 1 < bytes.size() && bytes[at] == 1) out[i] = uint8_t(bytes[at + 1]);
        }
        return out;
    }
    // The variant's flash memory as the runtime keeps it (its whole state
    // file; empty when never written).
    std::string FlashDatei(const std::string& variant) const {
        const std::string path = tool_.root() + "/state/" + testutil::SimVehicle::Lower(variant) + ".flash";
        return std::filesystem::exists(path) ? testutil::ReadFile(path) : "";
    }
    // Writes a data set of the data directory's "develop" folder; an empty
    // text removes it.
    void Datensatz(const std::string& name, const std::string& text) const {
        const std::filesystem::path path = env_ / ("data/develop/" + name);
        if (text.empty())
            std::filesystem::remove(path);
        else
            testutil::WriteFile(path, text);
    }
    // Writes each data set that cannot be programmed as `file` and runs the
    // flashing: it answers 2199 without a job on the module, the module's
    // flash stays byte for byte, data-set programming is ended and
    // direct-file mode on again; then `more` checks what the caller adds.
    template <class Flashing, class More>
    void ExpectBrokenSetsRefused(const std::string& file, const std::string& variant, Flashing flashing,
                                 More more) {
        const std::string flashed = FlashDatei(variant);
        ASSERT_FALSE(flashed.empty());
        for (const KaputterSatz& set : KaputteSaetze()) {
            SCOPED_TRACE(set.name);
            Datensatz(file, set.text);
            car().ClearCallLog();
            EXPECT_EQ(flashing(), 2199);
            EXPECT_EQ(car().CallLog().find("__apiJob("), std::string::npos) << car().CallLog();
            EXPECT_EQ(FlashDatei(variant), flashed);
            EXPECT_EQ(datGetKfInitialised(), 0);
            EXPECT_EQ(datGetDirectFileMode(), 1);
            more();
        }
    }
    static std::vector<int> Bytes(const std::string& s) {
        std::vector<int> out;
        for (const char c : s)
            out.push_back(uint8_t(c));
        return out;
    }

    testutil::CodingEnv env_;
    FILE* console_ = nullptr;
};

}  // namespace flashtest
