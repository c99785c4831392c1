// Tests of the programming-data reader: portions with continuing offsets and
// the offset values in force, joined records of the reference form, the end of
// the data, and the failures that close the reader.
#include "coding/dataset/sgkdat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coding/dataset/atbutil.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/kfcomp.h"

namespace {

// Drives the reader over small expansion files and compares the portions it hands out, each as
// offset, length and linear value. A test writes the file from record text or takes a stored
// fixture, then ReadAll opens the reader and collects portions until the end or a failure. The
// reader's state is process-wide, so segment, linear value and error records can still be checked
// after it has closed the file. In the record text a data record is count, address with the low
// byte first, type, then the data.
struct Portion {
    uint16_t offset;
    int length;
    uint16_t linear;
    bool operator==(const Portion&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup when a comparison fails, so it has
// to stay in the namespace of Portion. Offsets print in hex, and the stream is left in decimal.
std::ostream& operator<<(std::ostream& os, const Portion& p) {
    return os << std::hex << "{0x" << p.offset << ", " << std::dec << p.length << ", lin " << p.linear << "}";
}

class SgkdatTest : public dstest::DataSetTest {
  protected:
    // A test may stop with the reader still open, so it is closed before the base class tears
    // down; closing an already closed reader does no harm.
    void TearDown() override {
        datClose();
        DataSetTest::TearDown();
    }
    // Opens the expansion file and reads portions of at most maxData bytes up
    // to the end or a failure; *status the last result (0 or negative).
    std::vector<Portion> ReadAll(int16_t maxData, int16_t* status, std::string* bytes = nullptr) {
        std::vector<Portion> out;
        uint32_t total = 0;
        *status = datOpen(&total, 1);
        if (*status != 0) return out;
        // A maxData of 0 or below still gets one byte, because a negative value cast to size_t
        // would ask for a huge buffer.
        std::vector<uint8_t> buffer(size_t(maxData > 0 ? maxData : 1));
        uint32_t consumed = 0;
        // The bound turns a reader that never reports an end into a test failure instead of a
        // hang.
        for (int guard = 0; guard < 10000; ++guard) {
            uint16_t offset = 0;
            int16_t n = datGetNextData(&offset, maxData, buffer.data(), &consumed);
            if (n <= 0) {
                *status = n;
                if (n == 0) {
                    // consumed is summed from the record sizes and total is the file length, so
                    // equality proves that headers and check bytes were counted right. After a
                    // failure the two may differ, hence the check at a clean end only.
                    EXPECT_EQ(consumed, total);
                }
                return out;
            }
            EXPECT_LE(n, maxData);
            EXPECT_LE(consumed, total);
            // The linear value must be fetched before the next datGetNextData call, which may read
            // an offset record and change it.
            out.push_back({offset, n, datGetLinearValue()});
            if (bytes) bytes->append(buffer.begin(), buffer.begin() + n);
        }
        ADD_FAILURE() << "no end";
        return out;
    }
    void Expansion(const std::string& records) { Compile("KFSGLAY.DAT", records); }
};

// Two zero-terminated strings, the keyword and a reference, which the reader takes into an 18-byte
// buffer. The record has to come before the data: it switches on the reference form, and without
// it a data record outside a numbered block is refused.
const char kReference[] = "raw 0x101 \"$REFERENZ\" 00 \"A1B2C3x4y5z6QR\" 00\n";

TEST_F(SgkdatTest, ReferenceFormRecordsOf100And150BytesGive200Then50) {
    Expansion(std::string(kReference) +
              "raw 0x501 02 00 00 04 00 00\nraw 0x501 02 00 00 02 00 10\n"
              "raw 0x501 64 00 10 00 \"\\x11\"*100\nraw 0x501 96 64 10 10 \"\\x22\"*150\n"
              "raw 0x501 00 00 00 01\n");
    int16_t status;
    std::string bytes;
    // The first call holds 100 bytes, fewer than 200, so it reads on and joins the record at
    // 0x1064, giving 250. It hands out 200 and leaves 50 at 0x1000 + 200 = 0x10C8. The joined
    // record is of type 10, which ends the block, so nothing more is added to the 50.
    EXPECT_EQ(ReadAll(200, &status, &bytes), (std::vector<Portion>{{0x1000, 200, 0}, {0x10C8, 50, 0}}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, std::string(100, '\x11') + std::string(150, '\x22'));
    // Comes from the type-02 record, whose bytes 00 10 read as 0x1000; that it equals the data
    // offset is chance. Closing the file at the end does not clear it.
    EXPECT_EQ(datGetSegmentValue(), 0x1000);
}

TEST_F(SgkdatTest, TheAifExpansionIsHandedOutWithTheAifJoinedAtItsAddress) {
    Fixture("aif.0DA.expanded.rec", "KFSGLAY.DAT");
    int16_t status;
    std::string bytes;
    EXPECT_EQ(ReadAll(1000, &status, &bytes),
              (std::vector<Portion>{{0x0100, 96, 1}, {0x0100, 4, 1}, {0xBE1E, 46, 1}}));
    EXPECT_EQ(status, 0);
    // The first two portions hold 96 + 4 bytes, so index 100 is the first byte of the portion at
    // 0xBE1E.
    EXPECT_EQ(bytes.substr(100, 4), "\x01\x23\x45\x67");
    EXPECT_EQ(datGetZeroLengthEnd(), 0);  // the AIF's own type-10 record carries data

    // Smaller portions continue their offsets across the joined records.
    EXPECT_EQ(ReadAll(20, &status), (std::vector<Portion>{{0x0100, 20, 1},
                                                          {0x0114, 20, 1},
                                                          {0x0128, 20, 1},
                                                          {0x013C, 20, 1},
                                                          {0x0150, 16, 1},
                                                          {0x0100, 4, 1},
                                                          {0xBE1E, 20, 1},
                                                          {0xBE32, 20, 1},
                                                          {0xBE46, 6, 1}}));
    EXPECT_EQ(status, 0);
}

// In the block form the reader never reads ahead, so a portion ends with its record even when
// MaxData has room left. Each block number record also sets the linear value back to 0, so the 2
// belongs to the second block alone.
TEST_F(SgkdatTest, BlockFormPortionsAndTheLinearValueOfEachBlock) {
    Fixture("blockmacro.expanded.rec", "KFSGLAY.DAT");
    int16_t status;
    // The second block's two records stay two portions.
    EXPECT_EQ(ReadAll(1000, &status),
              (std::vector<Portion>{{0x1000, 24, 0}, {0x2000, 4, 2}, {0x2004, 2, 2}}));
    // Smaller portions continue their offsets within a record.
    EXPECT_EQ(ReadAll(5, &status), (std::vector<Portion>{{0x1000, 5, 0},
                                                         {0x1005, 5, 0},
                                                         {0x100A, 5, 0},
                                                         {0x100F, 5, 0},
                                                         {0x1014, 4, 0},
                                                         {0x2000, 4, 2},
                                                         {0x2004, 2, 2}}));
    EXPECT_EQ(status, 0);
}

// A block of the block form from 0x100: records of the given sizes, the last of
// type 10, byte values 0x11, 0x22, ... by record, under a $CRC16 of crc (the
// right one when crc < 0). *data receives the block's bytes.
std::string BlockOfRecords(const std::vector<int>& sizes, int crc, std::string* data) {
    data->clear();
    for (size_t r = 0; r < sizes.size(); ++r)
        *data += std::string(size_t(sizes[r]), char(0x11 * (r + 1)));
    // One CRC over all the data, starting from 0, equals the reader's running CRC, which starts at
    // 0 with the CRC record and goes on record by record.
    if (crc < 0) crc = kfcompCrc16Block(0, reinterpret_cast<const uint8_t*>(data->data()), data->size());
    // The order is fixed: a block number is refused before the block count has been seen, and a
    // CRC record is accepted only between the block number and the first data. The CRC is written
    // low byte first.
    std::string text =
        "raw 0x201 01\nraw 0x301 00\n" + atbFormat("raw 0x401 %02X %02X\n", crc & 0xFF, crc >> 8);
    int address = 0x100;
    for (size_t r = 0; r < sizes.size(); ++r) {
        // The count is a single byte, so a size must not exceed 255. Only the last record gets
        // type 10; that type makes the reader compare the CRC and count the block.
        text += atbFormat("raw 0x501 %02X %02X %02X %02X \"\\x%02X\"*%d\n", sizes[r], address & 0xFF,
                          address >> 8, r + 1 == sizes.size() ? 0x10 : 0, int(0x11 * (r + 1)), sizes[r]);
        // Records must follow each other without a gap or the reader reports an address jump:
        // 0x100 + 224 = 0x1E0, then + 224 = 0x2C0.
        address += sizes[r];
    }
    return text;
}

TEST_F(SgkdatTest, BlockFormRecordsAreHandedOutOneByOne) {
    // Records of 224, 224 and 192 bytes from 0x100: three portions, not one of
    // 640, however much the caller allows.
    std::string data;
    Expansion(BlockOfRecords({224, 224, 192}, -1, &data));
    int16_t status;
    std::string bytes;
    EXPECT_EQ(ReadAll(1000, &status, &bytes),
              (std::vector<Portion>{{0x100, 224, 0}, {0x1E0, 224, 0}, {0x2C0, 192, 0}}));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bytes, data);
    // A smaller MaxData splits a record; a portion never reaches into the next.
    EXPECT_EQ(ReadAll(200, &status), (std::vector<Portion>{{0x100, 200, 0},
                                                           {0x1C8, 24, 0},
                                                           {0x1E0, 200, 0},
                                                           {0x2A8, 24, 0},
                                                           {0x2C0, 192, 0}}));
    EXPECT_EQ(status, 0);
    // A wrong $CRC16 is found at the block's last record, after the records
    // before it were handed out.
    CEMResetErrorList(0);
    Expansion(BlockOfRecords({224, 224, 192}, 0x1234, &data));
    EXPECT_EQ(ReadAll(1000, &status).size(), 2u);
    EXPECT_EQ(status, -4);
    EXPECT_EQ(Errors().at(0), "4004 SGKDAT handle_data_line 5");
}

TEST_F(SgkdatTest, TheLinearValueStaysUntilTheNextOffsetRecord) {
    Expansion(std::string(kReference) +
              "raw 0x501 02 00 00 04 01 00\nraw 0x501 0A 00 00 10 \"\\x01\"*10\n"
              "raw 0x501 02 00 00 04 02 00\nraw 0x501 05 00 00 10 \"\\x02\"*5\n"
              "raw 0x501 00 00 00 01\n");
    int16_t status;
    // With MaxData 8 the ten bytes split into 8 and 2. The offset record with value 2 is not read
    // while those 2 bytes are pending, since their type-10 record ended the block, so they still
    // show linear value 1.
    EXPECT_EQ(ReadAll(8, &status), (std::vector<Portion>{{0, 8, 1}, {8, 2, 1}, {0, 5, 2}}));
    EXPECT_EQ(status, 0);
}

TEST_F(SgkdatTest, AZeroLengthBlockEndIsMarked) {
    Expansion(std::string(kReference) + "raw 0x501 02 00 00 04 00 00\nraw 0x501 02 00 01 00 AA BB\n" +
              "raw 0x501 00 02 01 10\nraw 0x501 00 00 00 01\n");
    uint32_t total;
    ASSERT_EQ(datOpen(&total, 1), 0);
    uint8_t buffer[16];
    uint16_t offset;
    uint32_t consumed;
    // MaxData 16 leaves room after the two bytes at 0x100, so this same call reads on and meets
    // the empty type-10 record at 0x102. That is why the mark is already set when the portion is
    // returned.
    EXPECT_EQ(datGetNextData(&offset, 16, buffer, &consumed), 2);
    EXPECT_EQ(datGetZeroLengthEnd(), 1);
    EXPECT_EQ(datGetNextData(&offset, 16, buffer, &consumed), 0);
    EXPECT_EQ(datGetZeroLengthEnd(), 0);  // cleared by the end-of-file record
}

// MaxData 0 is refused like a negative one (mend: 0 bytes read as the end of the data).
TEST_F(SgkdatTest, MaxDataMustBeAboveZero) {
    Fixture("blockmacro.expanded.rec", "KFSGLAY.DAT");
    for (int16_t max : {int16_t(0x8000), int16_t(0), int16_t(-1)}) {
        SCOPED_TRACE(max);
        CEMResetErrorList(0);
        uint32_t total;
        // Opened anew for each value, because the refused call closes the file.
        ASSERT_EQ(datOpen(&total, 1), 0);
        uint8_t buffer[4];
        uint16_t offset;
        uint32_t consumed;
        EXPECT_EQ(datGetNextData(&offset, max, buffer, &consumed), -104);
        EXPECT_EQ(Errors().at(0), "4001 SGKDAT datGetNextData 7");
        EXPECT_EQ(ErrorText(0), " MaxData");
        // The reader is closed.
        EXPECT_EQ(datGetNextData(&offset, 4, buffer, &consumed), -2);
        // The list is not reset between the two calls, so the second report stands behind the
        // first.
        EXPECT_EQ(Errors().at(1), "4002 SGKDAT datGetNextData 1");
    }
}

struct Failure {
    const char* name;
    const char* records;
    int portions;  // handed out before the failure
    const char* error;
    // The numbers kept in the record layer's error state. The place can differ from the step in
    // the error text: a wrong block CRC is step 5 but place 6.
    int16_t function, place;
};

// Portions count what was handed out before the bad record was reached. In the reference form a
// jump from 0x0001 to 0x0005 is first met while reading ahead: the record is pushed back, the one
// good byte goes out, and the next call reports step 4. A missing block shows only at the end of
// the file, where the announced 2 is compared with the 1 counted.
const Failure kFailures[] = {
    {"a block missing", "raw 0x201 02\nraw 0x301 00\nraw 0x501 04 00 00 10 01 02 03 04\n", 1,
     "4004 SGKDAT datGetNextData 4", 3, 4},
    {"reference form without end record",
     "raw 0x101 \"$REFERENZ\" 00 \"R\" 00\nraw 0x501 02 00 00 04 00 00\nraw 0x501 01 00 00 10 AA\n", 1,
     "4004 SGKDAT datGetNextData 5", 3, 5},
    {"block CRC", "raw 0x201 01\nraw 0x301 00\nraw 0x401 00 00\nraw 0x501 01 00 00 10 AA\n", 0,
     "4004 SGKDAT handle_data_line 5", 45, 6},
    {"address jump", "raw 0x201 01\nraw 0x301 00\nraw 0x501 01 00 00 00 AA\nraw 0x501 01 05 00 10 BB\n", 1,
     "4004 SGKDAT handle_data_line 4", 45, 4},
    {"address jump in the reference form",
     "raw 0x101 \"$REFERENZ\" 00 \"R\" 00\nraw 0x501 02 00 00 04 00 00\n"
     "raw 0x501 01 00 00 00 AA\nraw 0x501 01 05 00 10 BB\nraw 0x501 00 00 00 01\n",
     1, "4004 SGKDAT handle_data_line 4", 45, 4},
    {"unknown record", "raw 0x601 00\n", 0, "4004 SGKDAT datGetNextData 2", 3, 2},
    {"offset record inside a block",
     "raw 0x201 01\nraw 0x301 00\nraw 0x501 01 00 00 00 AA\n"
     "raw 0x501 02 00 00 04 01 00\n",
     1, "4004 SGKDAT handle_data_line 3", 45, 3},
    {"reference checksum",
     "raw 0x101 \"$REFERENZ\" 00 \"R\" 00\nraw 0x501 02 00 00 04 00 00\n"
     "raw 0x501 01 00 00 10 AA\nraw 0x401 00 00\n",
     1, "4004 SGKDAT handle_crc16_line 2", 42, 2},
};

TEST_F(SgkdatTest, FailuresCloseTheReaderWithTheirStep) {
    for (const Failure& f : kFailures) {
        SCOPED_TRACE(f.name);
        CEMResetErrorList(0);
        Expansion(f.records);
        int16_t status;
        EXPECT_EQ(ReadAll(100, &status).size(), size_t(f.portions));
        EXPECT_EQ(status, -4);
        ASSERT_FALSE(Errors().empty());
        // The first entry is the specific cause. For a bad record datGetNextData adds its own step
        // 6 behind it, so the last entry would not tell the cases apart.
        EXPECT_EQ(Errors()[0], f.error);
        int16_t module, function, place, rc;
        // The record layer must still name the first failure here, although the closing step 6
        // report is passed to it as well.
        dlGetError(&module, &function, &place, &rc);
        EXPECT_EQ(module, 104);
        EXPECT_EQ(function, f.function);
        EXPECT_EQ(place, f.place);
        EXPECT_EQ(rc, -4);
        uint8_t buffer[4];
        uint16_t offset;
        uint32_t consumed;
        EXPECT_EQ(datGetNextData(&offset, 4, buffer, &consumed), -2);  // closed
    }
}

TEST_F(SgkdatTest, AMissingExpansionFileDoesNotOpen) {
    // A value other than 0, to show that datOpen clears the length even when it fails.
    uint32_t total = 7;
    EXPECT_EQ(datOpen(&total, 1), -2);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(Errors().at(0), "4002 SGKDAT datOpen 1");
    EXPECT_EQ(datClose(), 0);
    EXPECT_EQ(datClose(), 0);
}

}  // namespace
