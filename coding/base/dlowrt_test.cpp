/*
 * Checks the record writer at two levels: the exact bytes it puts into a file and the state of the
 * process-wide record under construction. Most output tests pass a lambda to WriteWith, which
 * opens, writes, closes and reads back one file, while two tests also send the file through the
 * reader. Tests that build a record begin with dlNewWrtRecord, because the record outlives a
 * single test. Failure tests compare the module, function, place and return code in dlError, and
 * some also look at the CEM error list.
 */
#include "coding/base/dlowrt.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/record_test_util.h"

namespace {

using rectest::Bytes;

class DlWrtTest : public rectest::RecordTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first because the path is built from its dir_.
        RecordTest::SetUp();
        path_ = dir_ / "out.dat";
    }
    // Writes one record through fn into a fresh file and returns the file's bytes.
    template <class Fn>
    std::string WriteWith(Fn fn) {
        // Opening with "wb" empties the file, so repeated calls within one test each return only
        // their own record.
        FILE* out = dlOpenWrtFile(path_.c_str());
        // EXPECT and not ASSERT, since a fatal gtest assertion can't be used in a function that
        // returns a value.
        EXPECT_NE(out, nullptr);
        EXPECT_EQ(fn(out), 0);
        // Closing comes before the read because the record may still sit in the stream's buffer.
        EXPECT_EQ(dlCloseWrtFile(out), 0);
        return testutil::ReadFile(path_);
    }
    std::string path_;
};

TEST_F(DlWrtTest, WritesTheWorkedExamples) {
    const uint8_t data[] = {0x00, 0x01};
    // The check byte is the XOR of all that precedes it: 02 ^ 00 ^ 01 ^ 00 ^ 01 = 02.
    EXPECT_EQ(WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERED, 0x0100, data, 2); }),
              Bytes({0x02, 0x00, 0x01, 0x00, 0x01, 0x02}));
    const uint8_t three[] = {0x01, 0x02, 0x03};
    // Without a header the type leaves no trace in the file, and 01 ^ 02 ^ 03 gives a check of 00.
    EXPECT_EQ(WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERLESS, 0x0100, three, 3); }),
              Bytes({0x01, 0x02, 0x03, 0x00}));
    // An empty record may have null data; its check comes from the header alone, here FF.
    EXPECT_EQ(WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERED, 0xFF00, nullptr, 0); }),
              Bytes({0x00, 0x00, 0xFF, 0xFF}));
}

// 255 data bytes still fit the short form; 256 take the long form.
TEST_F(DlWrtTest, ChoosesTheFormByLength) {
    std::string data(256, '\0');
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    // Zero data leaves the header's XOR as the check: FF ^ 03 ^ 02 = FE.
    EXPECT_EQ(WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERED, 0x0203, p, 255); }),
              Bytes({0xFF, 0x03, 0x02}) + std::string(255, '\0') + Bytes({0xFE}));
    // The two AA bytes cancel out, and FF ^ 03 ^ 02 ^ 01 leaves FF.
    EXPECT_EQ(WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERED, 0x0203, p, 256); }),
              Bytes({0xFF, 0xAA, 0xAA, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}) + data + Bytes({0xFF}));
}

// A short header of 255 bytes of type 0xAAAA would read as the long-form marker;
// that record goes out in the long form and reads back whole.
TEST_F(DlWrtTest, AmbiguousShortHeaderIsWrittenLong) {
    std::string data(255, 'x');
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    std::string file = WriteWith([&](FILE* f) { return dlWrtRecord(f, DL_MODE_HEADERED, 0xAAAA, p, 255); });
    // After the marker come the type AA AA and the length FF 00, so a reader can tell this type
    // from the marker.
    EXPECT_EQ(file.substr(0, 9), Bytes({0xFF, 0xAA, 0xAA, 0xAA, 0xAA, 0xFF, 0x00, 0x00, 0x00}));
    FILE* in = dlOpenRead(path_.c_str());
    uint16_t type = 0;
    ASSERT_EQ(dlReadCurrentRecord(in, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(type, 0xAAAA);
    EXPECT_EQ(dlGetRecordLength(), 255);
    dlClose(in);
}

TEST_F(DlWrtTest, AppendedFieldsReadBackInOrder) {
    dlNewWrtRecord(64);
    ASSERT_EQ(dlAddByteToRecord(0x12), 0);
    ASSERT_EQ(dlAddWordToRecord(0x3456), 0);
    ASSERT_EQ(dlAddLongToRecord(0x789ABCDE), 0);
    ASSERT_EQ(dlAddStrToRecord("Text"), 0);
    const uint8_t raw[] = {0xAB, 0xCD};
    ASSERT_EQ(dlAddBufToRecord(raw, 2), 0);
    // "Text" counts five bytes because its zero byte is stored too.
    EXPECT_EQ(dlGetWrtRecordLen(), 1 + 2 + 4 + 5 + 2);
    std::string file = WriteWith([](FILE* f) { return dlFlushWrtRecord(f, DL_MODE_HEADERED, 7, 0); });
    // Starts at 3 to skip the short header; the word and the long appear with their low byte
    // first.
    EXPECT_EQ(file.substr(3, 7), Bytes({0x12, 0x56, 0x34, 0xDE, 0xBC, 0x9A, 0x78}));

    FILE* in = dlOpenRead(path_.c_str());
    uint16_t type = 0;
    ASSERT_EQ(dlReadCurrentRecord(in, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    uint8_t b;
    uint16_t w;
    uint32_t l;
    char text[8];
    uint8_t buf[2];
    EXPECT_EQ(dlGetByteFromRecord(&b), 0);
    EXPECT_EQ(dlGetWordFromRecord(&w), 0);
    EXPECT_EQ(dlGetLongFromRecord(&l), 0);
    EXPECT_EQ(dlGetStrFromRecord(text, sizeof text), 0);
    EXPECT_EQ(dlGetBufFromRecord(buf, 2), 0);
    EXPECT_EQ(type, 7);
    EXPECT_EQ(b, 0x12);
    EXPECT_EQ(w, 0x3456);
    EXPECT_EQ(l, 0x789ABCDEu);
    EXPECT_STREQ(text, "Text");
    EXPECT_EQ(buf[1], 0xCD);
    dlClose(in);
}

TEST_F(DlWrtTest, AppendersStopAtTheMaximum) {
    dlNewWrtRecord(3);
    ASSERT_EQ(dlAddWordToRecord(1), 0);
    // 2 + 2 would pass the maximum of 3, and the refused word must leave the length at 2.
    EXPECT_EQ(dlAddWordToRecord(2), -1);
    ExpectDlError(1, 5, 1, -9);
    EXPECT_EQ(dlGetWrtRecordLen(), 2);
    EXPECT_EQ(dlAddStrToRecord("a"), -1);  // two bytes with the zero byte
    // A refused append doesn't block the record: one byte still fits and brings the length to
    // exactly 3.
    EXPECT_EQ(dlAddByteToRecord(3), 0);
    EXPECT_EQ(dlAddByteToRecord(4), -1);
    EXPECT_EQ(dlWrtPatchByte(2, 9), 0);
    EXPECT_EQ(dlGetWrtRecordBuf()[2], 9);
    // Index 2 is the last valid one here, and 3 equals the maximum.
    EXPECT_EQ(dlWrtPatchByte(3, 9), -1);
    // The refused word, text, byte and patch each add one CEM entry, as the appenders don't clear
    // earlier ones.
    EXPECT_EQ(CEMGetErrorCount(), 4);
    EXPECT_EQ(CEMGetErrorCode(0), 4309);
}

TEST_F(DlWrtTest, PaddedFlushFillsToTheMaximum) {
    dlNewWrtRecord(20);
    const uint8_t three[] = {1, 2, 3};
    ASSERT_EQ(dlAddBufToRecord(three, 3), 0);
    std::string file = WriteWith([](FILE* f) { return dlFlushWrtRecord(f, DL_MODE_HEADERED, 0x0005, 1); });
    ASSERT_EQ(file.size(), 3u + 20 + 1);
    EXPECT_EQ(file.substr(0, 6), Bytes({20, 0x05, 0x00, 1, 2, 3}));
    EXPECT_EQ(file.substr(6, 17), std::string(17, '\0'));
    // The header carries the padded length 20 and not 3, and the 17 zero bytes don't alter the
    // XOR.
    EXPECT_EQ(uint8_t(file.back()), 20 ^ 5 ^ 1 ^ 2 ^ 3);
}

TEST_F(DlWrtTest, SavedPositionTakesTheCountAfterwards) {
    dlNewWrtRecord(100);
    ASSERT_EQ(dlAddByteToRecord(0xEE), 0);
    dlSetSavRecordPosition();
    ASSERT_EQ(dlAddWordToRecord(0), 0);
    ASSERT_EQ(dlAddLongToRecord(0x11111111), 0);
    uint16_t count = 300;
    // 300 is 0x012C, so 2C and 01 replace the zero word at offsets 1 and 2. The length stays at 1
    // + 2 + 4 = 7.
    ASSERT_EQ(dlWrtSavRecordPosition(DL_KIND_WORD, &count, 0), 0);
    EXPECT_EQ(dlGetWrtRecordLen(), 7);
    EXPECT_EQ(dlGetWrtRecordBuf()[1], 0x2C);
    EXPECT_EQ(dlGetWrtRecordBuf()[2], 0x01);
    EXPECT_EQ(dlGetWrtRecordBuf()[3], 0x11);
    // Kinds 1 to 5 only.
    EXPECT_EQ(dlWrtSavRecordPosition(6, &count, 0), -1);
    ExpectDlError(1, 21, 1, -8);
    EXPECT_EQ(CEMGetErrorCode(0), 4308);
    EXPECT_EQ(dlGetWrtRecordLen(), 7);
}

TEST_F(DlWrtTest, SavedPositionHonoursTheMaximum) {
    dlNewWrtRecord(4);
    ASSERT_EQ(dlAddWordToRecord(0), 0);
    dlSetSavRecordPosition();
    ASSERT_EQ(dlAddWordToRecord(0), 0);
    const uint32_t value = 0xAABBCCDD;
    EXPECT_EQ(dlWrtSavRecordPosition(DL_KIND_LONG, &value, 0), -1);  // 2 + 4 > 4
    EXPECT_EQ(dlGetWrtRecordLen(), 4);
    // The bounds check comes before the copy, so not even the part that would fit is written.
    EXPECT_EQ(dlGetWrtRecordBuf()[2], 0);
    // The letter and its zero byte end exactly at the maximum, 2 + 2 = 4.
    EXPECT_EQ(dlWrtSavRecordPosition(DL_KIND_STR, "x", 0), 0);
    EXPECT_EQ(dlGetWrtRecordBuf()[2], 'x');
}

TEST_F(DlWrtTest, ResetToOptionalPartDropsWhatFollowedThePresenceByte) {
    dlNewWrtRecord(100);
    ASSERT_EQ(dlAddWordToRecord(5), 0);
    dlSetSavOptRecordPosition();
    ASSERT_EQ(dlAddByteToRecord(1), 0);  // presence byte
    const uint8_t ten[10] = {};
    ASSERT_EQ(dlAddBufToRecord(ten, 10), 0);
    uint8_t absent = 0;
    ASSERT_EQ(dlWrtSavOptRecordPosition(DL_KIND_BYTE, &absent, 0), 0);
    // The length goes from 13 back to 3, the saved position 2 plus the presence byte, which has
    // just been overwritten with 0.
    dlResetToSavOptRecordPosition();
    EXPECT_EQ(dlGetWrtRecordLen(), 3);
    EXPECT_EQ(dlGetWrtRecordBuf()[2], 0);
}

TEST_F(DlWrtTest, FailedWritesAndBadModesAreReported) {
    testutil::WriteFile(path_, "");
    // A stream opened for reading makes the write itself fail, which gives code 4305.
    FILE* readonly = std::fopen(path_.c_str(), "rb");
    const uint8_t data[] = {1};
    EXPECT_EQ(dlWrtRecord(readonly, DL_MODE_HEADERED, 1, data, 1), -1);
    ExpectDlError(1, 2, 4, -5);
    EXPECT_EQ(CEMGetErrorCode(0), 4305);
    std::string big(256, 'x');
    // The length check runs before any output, so -9 is reported here and not the stream's -5.
    EXPECT_EQ(dlWrtRecord(readonly, DL_MODE_HEADERLESS, 1, reinterpret_cast<const uint8_t*>(big.data()), 256),
              -1);
    ExpectDlError(1, 2, 2, -9);
    // Each dlWrtRecord call resets dlError first, so the values compared next belong to this call
    // alone.
    EXPECT_EQ(dlWrtRecord(readonly, 0, 1, data, 1), -1);
    ExpectDlError(1, 2, 6, -7);
    std::fclose(readonly);
}

TEST_F(DlWrtTest, AppendModeAddsRecords) {
    const uint8_t data[] = {9};
    for (int i = 0; i < 2; ++i) {
        FILE* out = dlOpenWrtFileAppend(path_.c_str());
        ASSERT_EQ(dlWrtRecord(out, DL_MODE_HEADERED, 1, data, 1), 0);
        dlCloseWrtFile(out);
    }
    // Both records survive because "ab" keeps what is there; each check is 1 ^ 1 ^ 0 ^ 9 = 9.
    EXPECT_EQ(testutil::ReadFile(path_), Bytes({1, 1, 0, 9, 9, 1, 1, 0, 9, 9}));
}

}  // namespace
