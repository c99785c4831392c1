// Tests of the group files: which stored record an include names, the patches
// that rebuild the new record, group files of an earlier run, and the include
// records that are refused.
#include "coding/dataset/kfsplit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/base/dlowrt.h"
#include "common/test_util.h"

namespace {

class KfSplitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        CEMResetErrorList(0);
        base_ = dir_ / "grp";
        testutil::WriteFile(base_ + "00", "");
        kfsplitResetGroups();
        dataset_ = dlOpenWrtFile((dir_ / "set.bin").c_str());
    }
    void TearDown() override { dlCloseWrtFile(dataset_); }

    // Moves a data record of the bytes into the group files.
    int Move(const std::vector<uint8_t>& bytes) {
        dlNewWrtRecord(0xFFFF);
        dlAddBufToRecord(bytes.data(), uint16_t(bytes.size()));
        long group_bytes = 0;
        return RecordAuslagern(dataset_, base_.c_str(), 0x501, &group_bytes);
    }

    // The include records written so far: file, offset, patch count; and the
    // record each one resolves to.
    struct Include {
        int file;
        uint32_t offset;
        int patches;
        std::vector<uint8_t> resolved;
    };
    std::vector<Include> Includes() {
        std::fflush(dataset_);
        std::vector<Include> out;
        FILE* f = dlOpenRead((dir_ / "set.bin").c_str());
        uint16_t type;
        while (dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF) == 0) {
            const dlRecordBuffer* r = dlGetCurrentRecord();
            Include inc{r->data[0],
                        uint32_t(r->data[1] | r->data[2] << 8 | r->data[3] << 16 | r->data[4] << 24),
                        r->data[5],
                        {}};
            long at = std::ftell(f);
            EXPECT_EQ(RecordIncludieren(base_.c_str(), &type), 0);
            EXPECT_EQ(type, 0x501);
            inc.resolved.assign(dlGetCurrentRecord()->data, dlGetCurrentRecord()->data + dlGetRecordLength());
            out.push_back(inc);
            std::fseek(f, at, SEEK_SET);
        }
        dlClose(f);
        return out;
    }

    static std::vector<uint8_t> Changed(std::vector<uint8_t> bytes, int n, int from = 0) {
        for (int i = from; i < from + n; ++i)
            bytes[size_t(i)] ^= 0xFF;
        return bytes;
    }

    testutil::TempDir dir_;
    std::string base_;
    FILE* dataset_ = nullptr;
};

TEST_F(KfSplitTest, FewestDifferencesWinAndTheFirstOnATie) {
    std::vector<uint8_t> a(40, 0x11);
    std::vector<uint8_t> tie = Changed(a, 12);
    tie[12] = 0x55;
    ASSERT_EQ(Move(a), 0);                   // appended at 0 (40 bytes and 4 around them)
    ASSERT_EQ(Move(Changed(a, 25)), 0);      // 25 differences: appended at 44
    ASSERT_EQ(Move(Changed(a, 25, 15)), 0);  // 25 from a, 30 from the second: appended at 88
    ASSERT_EQ(Move(tie), 0);                 // 13 from a and 13 from the second: a, found first
    ASSERT_EQ(Move(Changed(a, 20, 15)), 0);  // 20 from a, 25 from the second, 5 from the third
    ASSERT_EQ(Move(a), 0);
    std::vector<Include> got = Includes();
    ASSERT_EQ(got.size(), 6u);
    const std::pair<uint32_t, int> want[] = {{0, 0}, {44, 0}, {88, 0}, {0, 13}, {88, 5}, {0, 0}};
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].file, 0);
        EXPECT_EQ(got[i].offset, want[i].first) << i;
        EXPECT_EQ(got[i].patches, want[i].second) << i;
    }
    // Each include rebuilds the record that was moved.
    EXPECT_EQ(got[3].resolved, tie);
    EXPECT_EQ(got[4].resolved, Changed(a, 20, 15));
    EXPECT_EQ(testutil::ReadFile(base_ + "00").size(), 3u * 44);
}

TEST_F(KfSplitTest, RecordsOfAnEarlierRunAreFound) {
    std::vector<uint8_t> a(30, 0x22);
    ASSERT_EQ(Move(a), 0);
    kfsplitResetGroups();  // a new run over the same group file
    ASSERT_EQ(Move(Changed(a, 3)), 0);
    std::vector<Include> got = Includes();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1].patches, 3);
    EXPECT_EQ(got[1].resolved, Changed(a, 3));
    EXPECT_EQ(testutil::ReadFile(base_ + "00").size(), 34u);
}

TEST_F(KfSplitTest, MissingGroupFileIsAnError) {
    std::remove((base_ + "00").c_str());
    EXPECT_EQ(Move(std::vector<uint8_t>(8, 1)), -4);
    EXPECT_EQ(CEMGetErrorCode(0), 4204);
}

TEST_F(KfSplitTest, RefusedIncludes) {
    testutil::WriteFile(base_ + "00", std::string("\x02\x01\x05\xAA\xBB\x17", 6));  // one record of 2 bytes
    struct Case {
        const char* name;
        std::vector<uint8_t> include;
        int rc;
        int code;
        int step;
    };
    std::vector<uint8_t> patches21 = {0, 0, 0, 0, 0, 21};
    for (int i = 0; i < 21; ++i)
        patches21.insert(patches21.end(), {0, 0});
    const Case cases[] = {
        {"cut record", {0, 0, 0}, -4, 4004, 1},
        {"21 patches", patches21, -4, 4004, 2},
        {"no such group file", {9, 0, 0, 0, 0, 0}, -2, 4002, 3},
        {"offset past the end", {0, 100, 0, 0, 0, 0}, -4, 4004, 5},
        {"patch outside the record", {0, 0, 0, 0, 0, 1, 2, 0x77}, -4, 4004, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CEMResetErrorList(0);
        std::string file = dir_ / "inc.bin";
        FILE* f = dlOpenWrtFile(file.c_str());
        dlWrtRecord(f, DL_MODE_HEADERED, kKfIncludeRecord, c.include.data(), uint16_t(c.include.size()));
        dlCloseWrtFile(f);
        f = dlOpenRead(file.c_str());
        uint16_t type;
        ASSERT_EQ(dlReadCurrentRecord(f, DL_MODE_HEADERED, &type, 0xFFFF), 0);
        EXPECT_EQ(RecordIncludieren(base_.c_str(), &type), c.rc);
        dlClose(f);
        // The record layer may have reported its own failure first.
        int last = CEMGetErrorCount() - 1;
        EXPECT_EQ(CEMGetErrorCode(last), c.code);
        int step = 0;
        CEMGetError(last, nullptr, nullptr, nullptr, nullptr, &step, nullptr, nullptr, nullptr);
        EXPECT_EQ(step, c.step);
    }
}

TEST_F(KfSplitTest, DirectoryOfAPath) {
    std::string out;
    EXPECT_EQ(kfsplitGetDirectory("..\\daten\\x.0DA", &out), 0);
    EXPECT_EQ(out, "..\\daten\\");
    EXPECT_EQ(kfsplitGetDirectory("x.0DA", &out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(kfsplitGetDirectory(std::string(257, 'a').c_str(), &out), -1);
    EXPECT_EQ(kfsplitGroupName("b", 26), "b1A");
}

}  // namespace
