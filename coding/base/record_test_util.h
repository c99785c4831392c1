// Test helper of the record library's tests (reader, writer, record files): a
// fixture that silences the error log and starts with an empty error list and a
// clear dlError in a temporary directory, byte strings written as number lists,
// ".dir" index entries, and the check of the four dlError values.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "common/test_util.h"

namespace rectest {

// The bytes of the list as a string (each value taken modulo 256).
inline std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(char(b));
    return s;
}

// A ".dir" index entry: member and container names (zero-padded 13-byte
// fields), the member's offset and length and a reserved word, little-endian.
inline std::string DirEntry(const std::string& member, const std::string& container, uint16_t offset,
                            uint16_t length) {
    std::string entry = member;
    entry.resize(13, '\0');
    std::string c = container;
    c.resize(13, '\0');
    entry += c;
    for (uint16_t v : {offset, length, uint16_t(0)}) {
        entry += char(v & 0xFF);
        entry += char(v >> 8);
    }
    return entry;
}

class RecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        dlResetError();
    }
    // Expects dlError to hold exactly these four values.
    static void ExpectDlError(int module, int function, int place, int rc) {
        int16_t m, f, p, r;
        dlGetError(&m, &f, &p, &r);
        EXPECT_EQ(m, module);
        EXPECT_EQ(f, function);
        EXPECT_EQ(p, place);
        EXPECT_EQ(r, rc);
    }
    testutil::TempDir dir_;
};

}  // namespace rectest
