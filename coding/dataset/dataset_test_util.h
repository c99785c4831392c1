// Test helpers of the data-set expansion and the programming-data reader: a
// temporary working directory (the expansion file is named relative to it),
// data-set texts written with their line checks, record files compiled with
// reccomp, and record files listed record by record.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/base/reccomp_test_util.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/moddat2.h"
#include "coding/dataset/modsym.h"
#include "common/test_util.h"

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
    static std::vector<std::string> Errors() {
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
    static std::string ErrorText(int i) {
        int code, level, step;
        std::string module, function, text;
        CEMGetError(i, &code, &level, &module, &function, &step, &text, nullptr, nullptr);
        return text;
    }

    testutil::TempDir dir_;
    testutil::ScopedWorkingDir cwd_;
    FILE* console_ = nullptr;
};

}  // namespace dstest
