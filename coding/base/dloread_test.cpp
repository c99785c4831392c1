/*
 * Feeds the record reader small files built byte by byte and checks the fields, the cursor and
 * both places where errors show: dlError and the error manager's list. A test typically writes its
 * bytes through the fixture, reads a record into the process-wide current record and then takes
 * fields from it. dlError is reset by each record read and keeps its first entry, while the
 * manager's entries add up across reads. Expected dlError values are given in the order module,
 * function, place and return code, where the place tells which step of the read failed.
 */
#include "coding/base/dloread.h"

#include <gtest/gtest.h>

#include <string>

#include "coding/base/cem.h"
#include "coding/base/dlowrt.h"
#include "coding/base/record_test_util.h"

namespace {

using rectest::Bytes;

// Owns one open stream for each test. TearDown closes it, and a test that opened nothing is fine
// because dlClose ignores null.
class DlReadTest : public rectest::RecordTest {
  protected:
    // Writes content to a file and opens it for reading.
    FILE* OpenWith(const std::string& content) {
        path_ = dir_ / "rec.dat";
        testutil::WriteFile(path_, content);
        stream_ = dlOpenRead(path_.c_str());
        return stream_;
    }
    void TearDown() override { dlClose(stream_); }
    std::string path_;
    FILE* stream_ = nullptr;
};

TEST_F(DlReadTest, ReadsTheShortFormExample) {
    // Length 02, type 00 01 (low byte first, so 0x0100), data 00 01, and the check byte
    // 02^00^01^00^01 = 02.
    ASSERT_NE(OpenWith(Bytes({0x02, 0x00, 0x01, 0x00, 0x01, 0x02})), nullptr);
    uint16_t type = 0;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(type, 0x0100);
    EXPECT_EQ(dlGetRecordLength(), 2);
    uint16_t word = 0;
    EXPECT_EQ(dlGetWordFromRecord(&word), 0);
    EXPECT_EQ(word, 0x0100);
    EXPECT_EQ(dlGetRecordPos(), 2);
    EXPECT_EQ(dlGetErrorRc(), 0);
}

TEST_F(DlReadTest, ReadsTheLongFormAndEmptyRecords) {
    // 256 zero bytes of type 0x0203: FF AA AA 03 02 00 01 00 00, data, check FF.
    std::string file = Bytes({0xFF, 0xAA, 0xAA, 0x03, 0x02, 0x00, 0x01, 0x00, 0x00}) +
                       std::string(256, '\0') + Bytes({0xFF});
    // The check byte is 00^34^12 = 26. With no data to read, the reader goes straight from the
    // header to the check byte.
    file += Bytes({0x00, 0x34, 0x12, 0x26});  // empty record of type 0x1234
    ASSERT_NE(OpenWith(file), nullptr);
    uint16_t type = 0;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(type, 0x0203);
    EXPECT_EQ(dlGetRecordLength(), 256);
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(type, 0x1234);
    EXPECT_EQ(dlGetRecordLength(), 0);
}

TEST_F(DlReadTest, ReadsHeaderlessRecordsOfTheGivenSize) {
    // Two records without headers: 01^02^03 = 00 closes the first, and a single 05 is its own
    // check byte.
    ASSERT_NE(OpenWith(Bytes({0x01, 0x02, 0x03, 0x00, 0x05, 0x05})), nullptr);
    uint16_t type = 0x7777;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERLESS, &type, 3), 0);
    EXPECT_EQ(type, 0x7777);  // untouched
    EXPECT_EQ(dlGetRecordLength(), 3);
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERLESS, &type, 1), 0);
    uint8_t b = 0;
    EXPECT_EQ(dlGetByteFromRecord(&b), 0);
    EXPECT_EQ(b, 5);
}

TEST_F(DlReadTest, FlippedByteGivesTheCheckByteError) {
    // The last data byte is 03 instead of 01, so the XOR gives 00 while the file holds 02.
    ASSERT_NE(OpenWith(Bytes({0x02, 0x00, 0x01, 0x00, 0x03, 0x02})), nullptr);
    uint16_t type;
    EXPECT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), -1);
    ExpectDlError(2, 2, 11, -6);
    ASSERT_EQ(CEMGetErrorCount(), 1);
    EXPECT_EQ(CEMGetErrorCode(0), 4306);
    // The data bytes were already read when the check failed, but the length is set only after a
    // successful read, so the getters see an empty record.
    EXPECT_EQ(dlGetRecordLength(), 0);  // nothing of the bad record is offered
}

TEST_F(DlReadTest, EndOfFileIsSilent) {
    // One empty record of type 1 fills the file, so the second read gets no byte at all: that is
    // the end, with return code -1 and nothing recorded.
    ASSERT_NE(OpenWith(Bytes({0x00, 0x01, 0x00, 0x01})), nullptr);
    uint16_t type;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), -1);
    ExpectDlError(2, 2, 4, -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// A record cut at each point is a cut record, never the end of the file: only
// a file that ends where a record would start ends silently (above).
TEST_F(DlReadTest, CutRecordsAreToldApartFromTheEnd) {
    // Three header bytes, three data bytes and the check byte 0B. Keeping 1 byte cuts the header
    // (place 4), keeping 3 to 5 cuts the data (place 9), and keeping 6 loses only the check byte
    // (place 10).
    const std::string whole = Bytes({0x03, 0x05, 0x00, 0x0A, 0x0B, 0x0C, 0x0B});
    struct Case {
        size_t keep;
        int place, rc, recorded;
    } cases[] = {
        {1, 4, -4, 1}, {3, 9, -4, 1}, {4, 9, -4, 1}, {5, 9, -4, 1}, {6, 10, -4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keep);
        // Each round expects exactly one recorded error, so the fixture is set up anew; the stream
        // of the round before is closed by hand, as OpenWith overwrites the pointer.
        SetUp();
        dlClose(stream_);
        ASSERT_NE(OpenWith(whole.substr(0, c.keep)), nullptr);
        uint16_t type;
        EXPECT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), -1);
        ExpectDlError(2, 2, c.place, c.rc);
        EXPECT_EQ(CEMGetErrorCount(), c.recorded);
        if (c.recorded) {
            EXPECT_EQ(CEMGetErrorCode(0), 4304);
        }
    }
    dlClose(stream_);
    // Without this, TearDown would close the same stream a second time.
    stream_ = nullptr;
}

// A stream that fails to read (here a folder's) is a read error (1022),
// never the end of the data.
TEST_F(DlReadTest, AReadThatFailsIsNoEnd) {
    // On Linux a folder can be opened for reading, but reading from it fails. That sets the
    // stream's error flag, which ShortRead tests before it considers the end of the file.
    FILE* folder = std::fopen(dir_.path().c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    uint16_t type;
    EXPECT_EQ(dlReadCurrentRecord(folder, DL_MODE_HEADERED, &type, 0xFFFF), -1);
    EXPECT_NE(dlGetErrorRc(), -1);
    EXPECT_EQ(CEMGetErrorCode(0), 1022);
    std::fclose(folder);
}

TEST_F(DlReadTest, SizeLimitsAreCheckedBeforeReading) {
    // The length bytes 2C 01 mean 300, more than the 100 bytes of the buffer below. The check byte
    // can be left out because no read gets that far.
    std::string file = Bytes({0xFF, 0xAA, 0xAA, 0x01, 0x00, 0x2C, 0x01, 0x00, 0x00}) + std::string(300, 'x');
    ASSERT_NE(OpenWith(file), nullptr);
    uint8_t small[100];
    uint16_t type;
    // Headerless records are at most 255 bytes: refused before anything is read.
    EXPECT_EQ(dlReadRecord(stream_, DL_MODE_HEADERLESS, &type, small, 256), -1);
    ExpectDlError(2, 2, 2, -9);
    EXPECT_EQ(std::ftell(stream_), 0);
    // A record longer than the caller's buffer: its data is not read.
    EXPECT_EQ(dlReadRecord(stream_, DL_MODE_HEADERED, &type, small, sizeof small), -1);
    ExpectDlError(2, 2, 5, -9);
    // The nine header bytes are consumed by the refused read, so the stream now stands at the data
    // and not at the start of a record.
    EXPECT_EQ(std::ftell(stream_), 9);
    EXPECT_EQ(dlReadRecord(stream_, 3, &type, small, sizeof small), -1);
    ExpectDlError(2, 2, 7, -7);
    // Each read reset dlError, so each failure above showed there as the first; the manager kept
    // all three.
    EXPECT_EQ(CEMGetErrorCount(), 3);
    EXPECT_EQ(CEMGetErrorCode(2), 4307);
}

TEST_F(DlReadTest, GettersStayInsideTheRecord) {
    // Record of type 1: 11 22 33 'A' 'B' 00 44
    ASSERT_NE(OpenWith(Bytes({0x07, 0x01, 0x00, 0x11, 0x22, 0x33, 'A', 'B', 0x00, 0x44, 0x41})), nullptr);
    uint16_t type;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    uint32_t value = 0;
    EXPECT_EQ(dlGetLongFromRecord(&value), 0);
    // The four bytes 11 22 33 41 are taken low byte first, the last being the letter 'A'; the
    // cursor now stands on 'B'.
    EXPECT_EQ(value, 0x41332211u);
    EXPECT_EQ(dlGetStrLenFromRecord(), 2u);  // "B" and its zero byte
    // The filler shows that a refused text leaves the buffer untouched.
    char text[8] = "zzzzzzz";
    EXPECT_EQ(dlGetStrFromRecord(text, 1), -1);  // does not fit: silent
    ExpectDlError(2, 71, 1, -9);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    EXPECT_EQ(text[0], 'z');
    EXPECT_EQ(dlGetStrFromRecord(text, 2), 0);
    EXPECT_STREQ(text, "B");
    uint16_t word = 0xBEEF;
    // The cursor is at 6 of 7 bytes: a word would end at 8 and is refused, while the single byte
    // read below still fits.
    EXPECT_EQ(dlGetWordFromRecord(&word), -1);  // one byte left
    EXPECT_EQ(word, 0xBEEF);
    EXPECT_EQ(dlGetRecordPos(), 6);
    EXPECT_EQ(CEMGetErrorCode(0), 4309);
    uint8_t byte = 0;
    EXPECT_EQ(dlGetByteFromRecord(&byte), 0);
    EXPECT_EQ(byte, 0x44);
    EXPECT_EQ(dlGetByteFromRecord(&byte), -1);
    uint8_t buf[2];
    dlRewindRecord();
    // Even after rewinding, 8 bytes exceed the length of 7; the cursor stays at 0, so the next
    // call starts with 11 22.
    EXPECT_EQ(dlGetBufFromRecord(buf, 8), -1);
    EXPECT_EQ(dlGetBufFromRecord(buf, 2), 0);
    EXPECT_EQ(buf[1], 0x22);
    // Index 6 is the last data byte and 7 equals the length, the first index refused.
    EXPECT_EQ(dlReadPatchByte(6, 0x99), 0);
    EXPECT_EQ(dlGetCurrentRecord()->data[6], 0x99);
    EXPECT_EQ(dlReadPatchByte(7, 0x99), -1);
}

TEST_F(DlReadTest, TextWithoutZeroByteInsideTheRecordIsRefused) {
    // The check byte happens to be 00, but it is not part of the data and so does not end the
    // text. The needed size is 2 + 1 = 3, which does not fit the 2 bytes of the record.
    ASSERT_NE(OpenWith(Bytes({0x02, 0x01, 0x00, 'A', 'B', 0x00})), nullptr);
    uint16_t type;
    ASSERT_EQ(dlReadCurrentRecord(stream_, DL_MODE_HEADERED, &type, 0xFFFF), 0);
    EXPECT_EQ(dlGetStrLenFromRecord(), 3u);
    char text[16];
    EXPECT_EQ(dlGetStrFromRecord(text, sizeof text), -1);
    EXPECT_EQ(dlGetRecordPos(), 0);
}

TEST_F(DlReadTest, FirstErrorAfterAResetWins) {
    EXPECT_EQ(dlSetError(1, 2, 3, -4), -4);
    // The second call still returns its own code, although its values are not stored.
    EXPECT_EQ(dlSetError(5, 6, 7, -8), -8);
    ExpectDlError(1, 2, 3, -4);
    dlResetError();
    EXPECT_EQ(dlGetErrorRc(), 0);
    // Three bytes are fewer than the checksum's eight-byte step, so its byte-by-byte tail does all
    // the work here: 01^02^04 = 07.
    EXPECT_EQ(dlCalcChecksum(reinterpret_cast<const uint8_t*>("\x01\x02\x04"), 3), 0x07);
}

TEST_F(DlReadTest, MissingFileGivesNull) {
    std::string missing = dir_ / "none.dat";
    EXPECT_EQ(dlOpenRead(missing.c_str()), nullptr);
}

}  // namespace
