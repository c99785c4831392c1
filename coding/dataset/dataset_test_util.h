// Test helpers of the data-set part: a temporary working directory (the
// expansion file is named relative to it), data-set texts written with their
// line checks, record files compiled with reccomp, record files listed record
// by record, and an installation whose data-set part runs in data mode 2 on
// tables compiled into its konv directory.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/kfcomp.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/modsym.h"
#include "common/test_util.h"
#include "faultinject/readfault.h"

namespace dstest {

// One record of a record file: its type and its data as hex pairs.
struct Record {
    uint16_t type;
    std::string hex;
    bool operator==(const Record&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Record& r) {
    char type[16];
    std::snprintf(type, sizeof type, "0x%03X", r.type);
    return os << type << " " << r.hex;
}

// The records of a record file, up to its end or its first bad record.
inline std::vector<Record> Records(const std::string& path) {
    std::vector<Record> out;
    FILE* f = dlOpenRead(path.c_str());
    if (!f) return out;
    uint16_t type;
    while (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0) {
        const dlRecordBuffer* r = dlGetCurrentRecord();
        std::string hex;
        for (uint16_t i = 0; i < r->length; ++i) {
            char pair[4];
            std::snprintf(pair, sizeof pair, "%02X", r->data[i]);
            hex += pair;
        }
        out.push_back({type, hex});
    }
    dlClose(f);
    return out;
}

// A data set in text form with each line's check value (Intel HEX lines and
// keyword lines), lines ended by CR LF.
inline std::string WithLineChecks(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        std::string checked;
        atbBerechneZeilenChecksummen(line[0] == ':' ? ATB_CHECK_INTELHEX : ATB_CHECK_MOD36, line.c_str(),
                                     &checked);
        text += checked + "\r\n";
    }
    return text;
}

// A block-form program set: one block with its $CRC16 under linear value 3,
// lines of 32 bytes from offset 0x0100 (data: a multiple of 32 bytes; the
// last line has type 10) that the converter merges into records of 224 bytes.
inline std::string BlockFormSet(const std::string& data) {
    const uint16_t crc = kfcompCrc16Block(0, reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::vector<std::string> lines = {"$BLOCKANZAHL 001 ", "$BLOCK 000 ", atbFormat("$CRC16 %04X ", crc),
                                      ":020000040003"};
    for (size_t at = 0; at + 32 <= data.size(); at += 32) {
        std::string line = atbFormat(":20%04zX%02X", 0x100 + at, at + 32 == data.size() ? 0x10 : 0);
        for (size_t i = 0; i < 32; ++i)
            line += atbFormat("%02X", uint8_t(data[at + i]));
        lines.push_back(line);
    }
    return WithLineChecks(lines);
}

// The error entries as "code module function step" lines.
inline std::vector<std::string> ErrorLines() {
    std::vector<std::string> out;
    for (int i = 0; i < CEMGetErrorCount(); ++i) {
        int code, level, step;
        std::string module, function;
        CEMGetError(i, &code, &level, &module, &function, &step, nullptr, nullptr, nullptr);
        out.push_back(std::to_string(code) + " " + module + " " + function + " " + std::to_string(step));
    }
    return out;
}

// The first argument text of error entry i.
inline std::string FirstErrorText(int i) {
    int code, level, step;
    std::string module, function, text;
    CEMGetError(i, &code, &level, &module, &function, &step, &text, nullptr, nullptr);
    return text;
}

// The answers of call with each read of the table (a path ending in table)
// failed in turn (readfault::AnswersWithEachCallOf), "the clean run" first.
inline std::vector<std::pair<std::string, int>> AnswersWithEachReadOf(const std::string& scratch,
                                                                      const std::string& table,
                                                                      const std::function<int()>& call) {
    return readfault::AnswersWithEachCallOf(scratch, "/" + table, {"read"}, call);
}

// Checks the answers of AnswersWithEachReadOf on a table of more than two of
// stdio's 4 KB blocks (so that reads part way can fail): the clean run
// answers clean, a failed first read (the header's) opened, and every later
// failed read fault; each code as the child's exit byte.
inline void ExpectEachReadFaultReported(const std::vector<std::pair<std::string, int>>& answers, int clean,
                                        int opened, int fault) {
    ASSERT_GE(answers.size(), 4u) << "the table must span more than two blocks";
    EXPECT_EQ(answers[0].second, clean & 0xFF) << answers[0].first;
    EXPECT_EQ(answers[1].second, opened & 0xFF) << answers[1].first;
    for (size_t i = 2; i < answers.size(); ++i)
        EXPECT_EQ(answers[i].second, fault & 0xFF) << answers[i].first;
}

// A test in its own working directory with the data-set settings at their start.
class DataSetTest : public ::testing::Test {
  protected:
    DataSetTest() : cwd_(dir_.path()) {}
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        datSetDirectFileMode(0);
        datSetKfInitialised(0);
        datSetDekompFileName(nullptr);
        datSetAifAddress(0, 0xBE1E);
        datSymReset();
        FILE* null = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null, null);
        console_ = null;
    }
    void TearDown() override {
        atbSetConsoleStreams(nullptr, nullptr);
        if (console_) std::fclose(console_);
    }

    // Writes a data set in text form; each keyword, data and macro line gets its check value.
    std::string WriteDataSet(const std::string& name, const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines) {
            std::string checked = line;
            if (line[0] == '$' || line[0] == '=' || line[0] == ':') {
                int kind = line[0] == ':' ? ATB_CHECK_INTELHEX : ATB_CHECK_MOD36;
                EXPECT_EQ(atbBerechneZeilenChecksummen(kind, line.c_str(), &checked), 0) << line;
            }
            text += checked + "\r\n";
        }
        testutil::WriteFile(dir_ / name, text);
        return dir_ / name;
    }

    // Compiles a record-file description (reccomp) given as text into dir/name.
    std::string Compile(const std::string& name, const std::string& text) {
        std::string path = rectest::Compile(dir_, name, text);
        EXPECT_FALSE(path.empty()) << text;
        return path;
    }
    // Compiles testdata/<fixture> into dir/name.
    std::string Fixture(const std::string& fixture, const std::string& name) {
        std::string path = dir_ / name;
        EXPECT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/" + fixture, path), 0) << fixture;
        return path;
    }

    // The error entries as "code module function step" lines.
    static std::vector<std::string> Errors() { return ErrorLines(); }
    // The first argument text of error entry i.
    static std::string ErrorText(int i) { return FirstErrorText(i); }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir cwd_;
    FILE* console_ = nullptr;
};

// An installation in a temporary root (data/gdaten, data/konv, cfgdat with the
// fixture's coapi.ini and error texts, sgdat, work, bin as the working
// directory) set as the coding library's search path. Tables compiled into
// data/konv with Konv(); StartModeTwo() starts the data-set part in data mode 2
// on the configuration table "KFCONF04.DA2" (a "kfconf04.da2" in gdaten names
// its version).
class KfKonvTreeTest : public ::testing::Test {
  protected:
    KfKonvTreeTest() {
        for (const char* d : {"data", "data/gdaten", "data/konv", "cfgdat", "sgdat", "work", "bin"})
            mkdir((root_ / d).c_str(), 0755);
        const std::string cfgdat = std::string(TREL_TESTDATA) + "/kftree/cfgdat/.";
        EXPECT_EQ(std::system(("cp -r '" + cfgdat + "' '" + (root_ / "cfgdat") + "'").c_str()), 0);
        testutil::WriteFile(root_ / "data/gdaten/kfconf04.da2", "// named for its version\r\n");
    }
    void SetUp() override {
        CEMSetLogging(0);
        ASSERT_EQ(coapiSetSearchPath(root_.path().c_str(), 2, 0), 0);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(root_ / "bin");
        CEMResetErrorList(0);
    }

    // Compiles a record-file description into data/konv/name.
    std::string Konv(const std::string& name, const std::string& text) {
        const std::string source = root_ / ("bin/" + name + ".rec");
        testutil::WriteFile(source, text);
        const std::string path = root_ / ("data/konv/" + name);
        EXPECT_EQ(rectest::RunReccomp(source, path), 0) << text;
        return path;
    }
    // Compiles testdata/<fixture> into data/konv/name.
    std::string KonvFixture(const std::string& fixture, const std::string& name) {
        const std::string path = root_ / ("data/konv/" + name);
        EXPECT_EQ(rectest::RunReccomp(std::string(TREL_TESTDATA) + "/" + fixture, path), 0) << fixture;
        return path;
    }
    // Starts the data-set part in data mode 2 (the configuration table must be
    // compiled first) and empties the error list.
    void StartModeTwo() {
        ASSERT_EQ(coapiKfInit(2), 0);
        CEMResetErrorList(0);
    }

    // The error entries as "code module function step" lines.
    static std::vector<std::string> Errors() { return ErrorLines(); }
    // The first argument text of error entry i.
    static std::string ErrorText(int i) { return FirstErrorText(i); }

    testutil::TempDir root_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
};

// The data-set fixture installation testdata/kftree copied into a temporary
// root set as the coding library's search path, bin/ the working directory, the
// converters' console silenced, the data-set part started in data mode 1.
class KfTreeModeOneFixture : public ::testing::Test {
  protected:
    KfTreeModeOneFixture() {
        const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
        EXPECT_EQ(std::system(("cp -r '" + from + "' '" + tmp_.path() + "'").c_str()), 0);
        for (const char* d : {"work", "bin", "data/konv.tmp", "data/konv"})
            mkdir((tmp_ / d).c_str(), 0755);
    }
    void SetUp() override {
        CEMSetLogging(0);
        null_ = std::fopen("/dev/null", "w");
        atbSetConsoleStreams(null_, null_);
        ASSERT_EQ(coapiSetSearchPath(tmp_.path().c_str(), 1, 0), 0);
        cwd_ = std::make_unique<testutil::ScopedWorkingDir>(tmp_ / "bin");
        ASSERT_EQ(coapiKfInit(1), 0) << testing::PrintToString(ErrorLines());
        CEMResetErrorList(0);
    }
    void TearDown() override {
        coapiKfEnd();
        atbSetConsoleStreams(nullptr, nullptr);
        if (null_) std::fclose(null_);
    }

    testutil::TempDir tmp_;
    std::unique_ptr<testutil::ScopedWorkingDir> cwd_;
    FILE* null_ = nullptr;
};

}  // namespace dstest
