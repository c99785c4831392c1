// Tests of the net-data table: request blocks byte for byte, answers taken
// back, unsent bytes, programming data through the callback, the references.
#include "coding/cdh/cdhdata.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <string>
#include <vector>

#include "coding/base/cdhbuf.h"
#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_test_env.h"
#include "coding/cdh/nettolst.h"
#include "runtime/simtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One table row in the order CDHSetNettoMaskData takes it. Mask 0xFF marks a whole byte that may
// join a data block; any other mask sends its unit out alone as kind 2.
struct Entry {
    uint32_t address;
    uint8_t data;
    uint8_t mask;
};

// The last error-manager entry.
struct Reported {
    int code = 0, step = 0;
    std::string function, text;
};

// Reads the newest error entry. An outer function reports after the step that failed inside it, so
// this names the outer function. Call it only after an error has been reported, as an empty list
// would give index -1.
Reported LastError() {
    Reported r;
    CEMGetError(CEMGetErrorCount() - 1, &r.code, nullptr, nullptr, &r.function, &r.step, &r.text, nullptr,
                nullptr);
    return r;
}

// A request header: kind, organisation, masks, counts, address in units.
Bytes Header(int kind, int unit, int msb, Bytes masks, int data_count, int unit_count, uint32_t address) {
    // The zero fill supplies the block flag at offset 3, the zero field at 4 to 8 and any mask
    // bytes the caller leaves out.
    Bytes h(21, 0);
    h[0] = uint8_t(kind);
    h[1] = uint8_t(unit);
    h[2] = uint8_t(msb);
    for (size_t i = 0; i < masks.size(); ++i)
        h[9 + i] = masks[i];
    // Both counts go in low byte first: 1002 (0x3EA) becomes EA 03.
    h[13] = uint8_t(data_count), h[14] = uint8_t(data_count >> 8);
    h[15] = uint8_t(unit_count), h[16] = uint8_t(unit_count >> 8);
    // The address is in units, not bytes: byte address 0x100 with unit 2 is passed as 0x80.
    for (int i = 0; i < 4; ++i)
        h[size_t(17 + i)] = uint8_t(address >> (8 * i));
    return h;
}

// Adds the data and the end byte, so the result is 22 bytes plus the data. The header comes by
// value and the caller's copy stays as it was.
Bytes Block(Bytes header, const Bytes& data) {
    header.insert(header.end(), data.begin(), data.end());
    header.push_back(0x03);
    return header;
}

class NettoDataTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CEMSetLogging(0);
        // The table is process-wide, so entries and organisation of the test before must go. This
        // does not clear the callback or the references.
        CDHResetNettoData();
        int st = 0;
        CDHBinBufCreate(&buffer_, &st);
        ASSERT_EQ(st, 0);
    }

    // Appends in the order given, which is the order the blocks are cut in. A failed ASSERT leaves
    // only this helper; the test itself runs on.
    void Fill(const std::vector<Entry>& entries) {
        for (const Entry& e : entries) {
            int err = -1;
            CDHSetNettoMaskData(e.address, e.data, e.mask, &err);
            ASSERT_EQ(err, 0);
        }
    }

    // Call it after CDHResetNettoData, never before, because the reset forgets the organisation.
    void Org(int unit, int msb, int block = 0) {
        int err = -1;
        CDHSetDataOrg(unit, msb, block, &err);
        ASSERT_EQ(err, 0);
    }

    // The next request block; its outputs go to the members.
    Bytes Next(int max_units = 1002) {
        // At the end of the table the buffer is left alone, so the bytes returned are then those
        // of the block before. Check length_ to tell a new block from an old one.
        CDHGetApiJobData(max_units, buffer_, &length_, &units_, &kind_, &err_);
        return Content();
    }

    Bytes Content() {
        Bytes b;
        int st = 0;
        CDHBinBufRead(buffer_, &b, &st);
        return b;
    }

    // Puts an answer into the buffer and takes it back into the table.
    int Answer(const Bytes& answer) {
        int st = 0, err = -1;
        // The answer overwrites the request in the shared buffer. A test that still needs the
        // request must keep the bytes Next() returned.
        CDHBinBufWrite(buffer_, answer.data(), int(answer.size()), &st);
        CDHBinBufToNettoData(buffer_, &err);
        return err;
    }

    // Looks the byte up by address, not by position. A missing address fails the test but does not
    // stop it, and gives 0.
    uint8_t DataAt(uint32_t address) {
        uint8_t data = 0, mask = 0;
        int err = 0;
        CDHGetNettoData(address, &data, &mask, &err);
        EXPECT_EQ(err, 0) << std::hex << address;
        return data;
    }

    testutil::CodingEnv env_;
    CDHBinBufHandle buffer_ = 0;
    int length_ = 0, units_ = 0, kind_ = 0, err_ = 0;
};

TEST_F(NettoDataTest, WholeUnitThenMaskedUnitThenEnd) {
    Org(2, 1);
    // With unit 2, 0x100 and 0x101 form the whole unit 0x80. 0x102 has a partial mask and 0x103 is
    // absent, so unit 0x81 must go out masked.
    Fill({{0x100, 0xA1, 0xFF}, {0x101, 0xA2, 0xFF}, {0x102, 0xA3, 0x0F}});

    EXPECT_EQ(Next(), Block(Header(1, 2, 1, {0xFF, 0xFF}, 2, 1, 0x80), {0xA1, 0xA2}));
    EXPECT_EQ(length_, 24);
    EXPECT_EQ(units_, 1);
    EXPECT_EQ(kind_, 1);
    EXPECT_EQ(err_, 0);

    // The data count is 1 because one entry is carried, yet two data bytes follow: kind 2 always
    // sends the full unit. The absent 0x103 gets mask 0 and data 0, and the length is 21 + 2 + 1 =
    // 24.
    EXPECT_EQ(Next(), Block(Header(2, 2, 1, {0x0F, 0x00}, 1, 1, 0x81), {0xA3, 0x00}));
    EXPECT_EQ(length_, 24);
    EXPECT_EQ(units_, 1);
    EXPECT_EQ(kind_, 2);

    Bytes before = Content();
    Next();
    EXPECT_EQ(length_, 0);
    EXPECT_EQ(units_, 0);
    EXPECT_EQ(kind_, 0);
    EXPECT_EQ(err_, 0);
    EXPECT_EQ(Content(), before);  // the end leaves the buffer alone

    int err = -1;
    // All three entries went out in the two blocks, so no 1120 is reported.
    CDHCheckDataUsed(&err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// Masked units: where the carried entries and the padding sit in the unit.
TEST_F(NettoDataTest, MaskedUnitLayouts) {
    // With unit 2 and LSB first the higher address comes first: 0x21 sits at position 0 and 0x20
    // at position 1. MSB first keeps address order. The two "middle of a long" cases expect the
    // same bytes for both flags, 0x11 before 0x22, and leave out 0x30, which belongs to unit 0x0C.
    struct Case {
        const char* what;
        int unit, msb;
        std::vector<Entry> entries;
        Bytes masks, data;
        // Number of table entries carried, not of bytes sent: one entry in a unit of 4 gives count
        // 1 and four data bytes.
        int count;
        uint32_t address;
    } cases[] = {
        {"MSB, upper byte of a word", 2, 1, {{0x21, 0x7E, 0xFF}}, {0x00, 0xFF}, {0x00, 0x7E}, 1, 0x10},
        {"LSB, upper byte of a word", 2, 0, {{0x21, 0x7E, 0xFF}}, {0xFF, 0x00}, {0x7E, 0x00}, 1, 0x10},
        {"LSB, lower byte, the next absent", 2, 0, {{0x20, 0x5A, 0xF0}}, {0x00, 0xF0}, {0x00, 0x5A}, 1, 0x10},
        {"MSB, lower byte masked",
         2,
         1,
         {{0x20, 0x35, 0x0F}, {0x21, 0x7E, 0xFF}},
         {0x0F, 0xFF},
         {0x35, 0x7E},
         2,
         0x10},
        {"LSB, middle of a long",
         4,
         0,
         {{0x21, 0x11, 0xFF}, {0x22, 0x22, 0xFF}, {0x30, 0x33, 0xFF}},
         {0x00, 0xFF, 0xFF, 0x00},
         {0x00, 0x11, 0x22, 0x00},
         2,
         0x08},
        {"MSB, middle of a long",
         4,
         1,
         {{0x21, 0x11, 0xFF}, {0x22, 0x22, 0xFF}, {0x30, 0x33, 0xFF}},
         {0x00, 0xFF, 0xFF, 0x00},
         {0x00, 0x11, 0x22, 0x00},
         2,
         0x08},
        {"MSB, a long from an odd byte on",
         4,
         1,
         {{0x23, 0x44, 0x3C}},
         {0, 0, 0, 0x3C},
         {0, 0, 0, 0x44},
         1,
         0x08},
        {"unit 1 with a mask", 1, 0, {{0x23, 0x44, 0x3C}}, {0x3C}, {0x44}, 1, 0x23},
    };
    for (const Case& c : cases) {
        // The cases reuse the same addresses, so each needs an empty table; otherwise blocks would
        // be cut from the entries of the case before.
        CDHResetNettoData();
        Org(c.unit, c.msb);
        Fill(c.entries);
        Bytes masks = c.masks;
        masks.resize(4, 0);
        EXPECT_EQ(Next(), Block(Header(2, c.unit, c.msb, masks, c.count, 1, c.address), c.data)) << c.what;
        // 21 header bytes, the full unit and the end byte, however few entries are carried: 23, 24
        // or 26.
        EXPECT_EQ(length_, c.unit + 22) << c.what;
    }
}

TEST_F(NettoDataTest, BlockFlagAndLsbFirstGoIntoTheHeader) {
    Org(4, 0, 1);
    Fill({{0x10, 1, 0xFF}, {0x11, 2, 0xFF}, {0x12, 3, 0xFF}, {0x13, 4, 0xFF}});
    Bytes h = Header(1, 4, 0, {0xFF, 0xFF, 0xFF, 0xFF}, 4, 1, 4);
    // Header() has no parameter for the block flag, so it is set here at offset 3. The data of a
    // kind 1 block is expected in address order although the flag says LSB first.
    h[3] = 1;
    EXPECT_EQ(Next(), Block(h, {1, 2, 3, 4}));
}

TEST_F(NettoDataTest, DataBlockStopsAtMaximumUnitsGapsAndMasks) {
    Org(2, 1);
    Fill({{0x10, 1, 0xFF},
          {0x11, 2, 0xFF},
          {0x12, 3, 0xFF},
          {0x13, 4, 0xFF},
          {0x14, 5, 0xFF},
          {0x15, 6, 0xFF},
          {0x18, 7, 0xFF},  // gap: a new block
          {0x19, 8, 0xFF},
          {0x1A, 9, 0xFF},
          {0x1B, 10, 0x7F}});  // masked: its unit goes alone
    // Two units of 2 bytes are the limit, so the block ends after 0x13 although 0x14 and 0x15
    // would follow on without a gap.
    EXPECT_EQ(Next(2), Block(Header(1, 2, 1, {0xFF, 0xFF}, 4, 2, 0x08), {1, 2, 3, 4}));
    EXPECT_EQ(units_, 2);
    // The limit would allow a second unit, but the next entry is 0x18 and not 0x16, so the block
    // ends with unit 0x0A.
    EXPECT_EQ(Next(2), Block(Header(1, 2, 1, {0xFF, 0xFF}, 2, 1, 0x0A), {5, 6}));
    EXPECT_EQ(Next(), Block(Header(1, 2, 1, {0xFF, 0xFF}, 2, 1, 0x0C), {7, 8}));
    // 0x1A has the full mask, but its neighbour 0x1B does not. The unit travels as a whole, so
    // both bytes go into the masked block.
    EXPECT_EQ(Next(), Block(Header(2, 2, 1, {0xFF, 0x7F}, 2, 1, 0x0D), {9, 10}));
    Next();
    EXPECT_EQ(length_, 0);
}

TEST_F(NettoDataTest, MaximumBelowOneUnitStillSendsOne) {
    Org(1, 0);
    Fill({{0x10, 1, 0xFF}, {0x11, 2, 0xFF}});
    // A limit of 0 or less acts as one unit. Each call therefore still moves on, and a loop that
    // runs until length 0 comes to its end.
    EXPECT_EQ(Next(0), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x10), {1}));
    EXPECT_EQ(Next(-5), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x11), {2}));
    Next(0);
    EXPECT_EQ(length_, 0);
}

TEST_F(NettoDataTest, FullTableRefusesTheNextAppendAndBlocksStayWithin1024Bytes) {
    for (int i = 0; i < kCDHNettoEntries; ++i) {
        int err = -1;
        // Alternates the two append functions over gapless addresses. The long blocks checked
        // below only come out if both store the same mask 0xFF.
        if (i % 2)
            CDHSetNettoData(uint32_t(i), uint8_t(i), &err);
        else
            CDHSetNettoMaskData(uint32_t(i), uint8_t(i), 0xFF, &err);
        ASSERT_EQ(err, 0) << i;
    }
    // Starts at 0 so that the refused append has to set the code itself.
    int err = 0;
    CDHSetNettoData(0x1000, 1, &err);
    EXPECT_EQ(err, 1002);
    Reported r = LastError();
    EXPECT_EQ(r.code, 1002);
    EXPECT_EQ(r.function, "CDHSetNettoData");
    EXPECT_EQ(r.step, 1);
    CDHSetNettoMaskData(0x1000, 1, 0x0F, &err);
    EXPECT_EQ(err, 1002);
    EXPECT_EQ(CDHGetNettoCount(), kCDHNettoEntries);

    // Unit 1: 1002 bytes, then the rest; unit 4: 1000 bytes (whole units).
    for (auto [unit, first, second] : {std::tuple{1, 1002, 22}, std::tuple{4, 1000, 24}}) {
        // The same 1024 entries are cut twice. Unit 1 fills the 1002 data bytes and leaves 22.
        // Unit 4 fits 250 whole units, 1000 bytes, and leaves 24. Only the organisation and the
        // read position change between the rounds, not the table.
        Org(unit, 0);
        CDHResetApiJobData();
        Bytes b = Next(5000);
        EXPECT_EQ(length_, first + 22) << unit;
        EXPECT_EQ(b.size(), size_t(first + 22));
        EXPECT_EQ(units_, first / unit);
        // The last data byte sits at offset 20 + first and holds the low byte of its address: for
        // 1002 bytes that is 1001 (0x3E9), so 0xE9.
        EXPECT_EQ(b[size_t(21 + first - 1)], uint8_t(first - 1));
        EXPECT_EQ(b.back(), 0x03);
        Next(5000);
        EXPECT_EQ(length_, second + 22) << unit;
        Next(5000);
        EXPECT_EQ(length_, 0) << unit;
    }
}

TEST_F(NettoDataTest, EntriesPastTheCountAreAbsent) {
    // Entries of an earlier fill stay in the table's memory after a reset; a
    // unit that would reach them is not complete.
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x102, 3, 0xFF}, {0x103, 4, 0xFF}});
    CDHResetNettoData();
    Org(4, 1);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x102, 3, 0xFF}});
    // The old 0x103 had mask 0xFF and data 4. Counting it in would give a kind 1 block; instead
    // its place carries mask 0 and data 0.
    EXPECT_EQ(Next(), Block(Header(2, 4, 1, {0xFF, 0xFF, 0xFF, 0}, 3, 1, 0x40), {1, 2, 3, 0}));
    Next();
    EXPECT_EQ(length_, 0);
}

TEST_F(NettoDataTest, EntriesAreNeitherSortedNorMerged) {
    Org(1, 0);
    // 0x10 does not follow 0x11, so neither can extend the other's block. The second 0x11 keeps
    // its own data and mask and is sent separately.
    Fill({{0x11, 1, 0xFF}, {0x10, 2, 0xFF}, {0x11, 3, 0xF0}});
    EXPECT_EQ(Next(), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x11), {1}));
    EXPECT_EQ(Next(), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x10), {2}));
    EXPECT_EQ(Next(), Block(Header(2, 1, 0, {0xF0}, 1, 1, 0x11), {3}));
}

TEST_F(NettoDataTest, LookupFindsEntriesBeforeTheReadPosition) {
    Org(1, 0);
    Fill({{0x10, 1, 0xFF}, {0x11, 2, 0x0F}, {0x12, 3, 0xFF}, {0x08, 4, 0xFF}, {0x13, 5, 0xFF}});
    // Only 0x10 goes into this block although two units are allowed: 0x11 has mask 0x0F and ends
    // it.
    Next(2);  // read position at 0x12
    uint8_t data = 0, mask = 0;
    int err = -1;
    CDHGetNettoData(0x11, &data, &mask, &err);  // below: restarts at 0
    EXPECT_EQ(err, 0);
    EXPECT_EQ(data, 2);
    EXPECT_EQ(mask, 0x0F);
    EXPECT_EQ(DataAt(0x13), 5);
    EXPECT_EQ(DataAt(0x08), 4);
    EXPECT_EQ(DataAt(0x10), 1);

    // After the last block the read position lies past the table.
    CDHResetApiJobData();
    // Next() runs for its effect on length_ and its bytes are dropped. The loop sends what is left
    // of the table.
    while (Next(), length_ > 0) {
    }
    EXPECT_EQ(DataAt(0x10), 1);
    EXPECT_EQ(DataAt(0x13), 5);

    // Lookups do not count as sent.
    CDHResetNettoData();
    Org(1, 0);
    Fill({{0x10, 1, 0xFF}});
    EXPECT_EQ(DataAt(0x10), 1);
    CDHCheckDataUsed(&err);
    EXPECT_EQ(err, 1120);

    // data and mask still hold 2 and 0x0F from the first lookup, so the zeros below show that a
    // failed lookup clears both.
    CDHGetNettoData(0x99, &data, &mask, &err);
    EXPECT_EQ(err, 1000);
    EXPECT_EQ(data, 0);
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(LastError().function, "CDHGetNettoData");
}

TEST_F(NettoDataTest, DataOrganisationIsChecked) {
    // The first three rows cover each valid unit and both values of each flag. The others break
    // one argument at a time, with values on either side of the valid ones.
    struct Case {
        int unit, msb, block, err;
    } cases[] = {{1, 0, 0, 0},    {2, 1, 1, 0},    {4, 0, 1, 0},    {3, 0, 0, 1000},
                 {0, 0, 0, 1000}, {8, 0, 0, 1000}, {2, 2, 0, 1000}, {2, 0, -1, 1000}};
    for (const Case& c : cases) {
        int err = -1;
        CDHSetDataOrg(c.unit, c.msb, c.block, &err);
        EXPECT_EQ(err, c.err) << c.unit << " " << c.msb << " " << c.block;
    }
}

TEST_F(NettoDataTest, WithoutOrganisationNothingIsCut) {
    Fill({{0x10, 1, 0xFF}});
    // The table has an entry, but the reset in SetUp left no organisation, so no unit size exists
    // to cut by.
    Next();
    EXPECT_EQ(err_, 1000);
    EXPECT_EQ(length_, 0);
    Reported r = LastError();
    EXPECT_EQ(r.function, "CDHGetApiJobData");
    EXPECT_EQ(r.step, 1);
    int err = 0;
    CDHCheckDataUsed(&err);
    EXPECT_EQ(err, 1000);
    // The block is well formed; it is refused because the organisation is missing, not because of
    // its content.
    EXPECT_EQ(Answer(Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x10), {1})), 1000);

    // A reset forgets the organisation.
    Org(1, 0);
    CDHResetNettoData();
    Next();
    EXPECT_EQ(err_, 1000);
}

TEST_F(NettoDataTest, UnsentEntriesAreReportedOneByOne) {
    Org(2, 1);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x2A4, 0x3C, 0x0F}, {0x3000, 0xEE, 0xFF}});
    // Sends unit 0x80 alone, since 0x2A4 does not follow 0x101. 0x2A4 and 0x3000 stay unsent.
    Next();
    int err = 0;
    // Empties the list so that index 0 below is the first unsent entry.
    CEMResetErrorList(0);
    CDHCheckDataUsed(&err);
    EXPECT_EQ(err, 1120);
    ASSERT_EQ(CEMGetErrorCount(), 2);
    std::string text;
    int code = 0, level = 0, step = 0;
    std::string module;
    CEMGetError(0, &code, &level, &module, nullptr, &step, &text, nullptr, nullptr);
    EXPECT_EQ(code, 1120);
    EXPECT_EQ(level, CEM_ERROR);
    EXPECT_EQ(module, "CDHDATA");
    EXPECT_EQ(step, 2);
    // The text gives the byte address, 0x2A4, and not the unit address 0x152. The texts for
    // refused answers further down use unit addresses.
    EXPECT_EQ(text, "Adr. 000002A4, Wert 3C, Maske 0F");
    CEMGetError(1, nullptr, nullptr, nullptr, nullptr, nullptr, &text, nullptr, nullptr);
    EXPECT_EQ(text, "Adr. 00003000, Wert EE, Maske FF");
}

TEST_F(NettoDataTest, BlockThatCannotBeWrittenIsNotCountedAsSent) {
    Org(1, 0);
    Fill({{0x10, 1, 0xFF}, {0x20, 2, 0xFF}});
    // length starts at -1 so that the 0 expected below must come from the call.
    int length = -1, units = 0, kind = 0, err = 0;
    CDHGetApiJobData(10, 77, &length, &units, &kind, &err);
    EXPECT_EQ(err, 1001);  // no such buffer
    EXPECT_EQ(length, 0);
    Next();  // goes on with the next entry
    EXPECT_EQ(Content(), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x20), {2}));
    CEMResetErrorList(0);
    CDHCheckDataUsed(&err);
    EXPECT_EQ(err, 1120);
    // The single report belongs to 0x10, whose block never reached a buffer; 0x20 went out with
    // the second call.
    EXPECT_EQ(CEMGetErrorCount(), 1);
}

TEST_F(NettoDataTest, MaskedUnitWithAnEntryOutOfOrderFails) {
    // Unit 4 at 0x20: 0x21 present, 0x22 out of order, 0x23 present: three
    // entries are to be carried, the second of them is not 0x21's successor.
    Org(4, 1);
    Fill({{0x20, 1, 0x0F}, {0x21, 2, 0xFF}, {0x50, 3, 0xFF}, {0x23, 4, 0xFF}});
    Next();
    EXPECT_EQ(err_, 1000);
    EXPECT_EQ(LastError().function, "CDHGetApiJobData");
    EXPECT_EQ(LastError().step, 2);
    // The inner step reports first and the outer function after it, so the cause lies one entry
    // before the last.
    EXPECT_EQ(CEMGetErrorEntry(CEMGetErrorCount() - 2)->function, "WriteMaskData");
    // Going on reaches the end; nothing of the failed unit counts as sent.
    int guard = 0;
    // A failed call also gives length 0, so the loop must look at err_ too or it would stop before
    // the end of the table. The guard ends the test if the calls never get there.
    while (Next(), length_ > 0 || err_ != 0) {
        ASSERT_LT(++guard, 10);
    }
    CEMResetErrorList(0);
    int err = 0;
    CDHCheckDataUsed(&err);
    EXPECT_EQ(CEMGetErrorCount(), 2);  // 0x20 and 0x21
}

// Answers taken back.

TEST_F(NettoDataTest, AnswersReplaceTheDataOfTheirEntries) {
    Org(2, 0);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x102, 3, 0xFF}, {0x103, 4, 0xFF}, {0x105, 5, 0xF0}});
    Bytes request = Next();
    Bytes answer = request;
    // Only the data bytes change. The 21 header bytes and the end byte must stay as in the
    // request, or the answer is refused.
    answer[21] = 0xA1, answer[22] = 0xA2, answer[23] = 0xA3, answer[24] = 0xA4;
    EXPECT_EQ(Answer(answer), 0);

    // The masked unit: LSB first, 0x105 is the upper byte; the answer is masked.
    request = Next();
    ASSERT_EQ(request, Block(Header(2, 2, 0, {0xF0, 0}, 1, 1, 0x82), {5, 0}));
    answer = request;
    // Position 0 belongs to 0x105 here. Its mask is 0xF0, so of 0x9B only 0x90 may reach the
    // table.
    answer[21] = 0x9B;
    EXPECT_EQ(Answer(answer), 0);
    EXPECT_EQ(DataAt(0x100), 0xA1);
    EXPECT_EQ(DataAt(0x103), 0xA4);
    EXPECT_EQ(DataAt(0x105), 0x90);
}

TEST_F(NettoDataTest, BadAnswersAreRefused) {
    Org(1, 1);
    Fill({{0x10, 1, 0xFF}, {0x11, 2, 0xFF}});
    Bytes request = Next();
    // 24 bytes: header, two data bytes and the end byte. The cases below each spoil one property
    // of it.
    Bytes good = request;
    good[21] = 0x55, good[22] = 0x66;

    struct Case {
        const char* what;
        Bytes answer;
        int step;
        // True only for the wrong end byte, which is found after the data has been stored. Size,
        // header and room for the data are checked before the table is touched.
        bool stored;  // the answer's data reached the table
    } cases[] = {
        {"20 bytes", Bytes(good.begin(), good.begin() + 20), 1, false},
        {"longer than 1024 bytes", Bytes(1025, 0), 1, false},
        {"address differs",
         [&] {
             // Turns unit address 0x10 into 0x11.
             Bytes b = good;
             b[17] ^= 1;
             return b;
         }(),
         3, false},
        {"a zero byte differs",
         [&] {
             // Offset 5 lies in the field that is zero in a request, so this shows that the
             // comparison covers those bytes too.
             Bytes b = good;
             b[5] = 1;
             return b;
         }(),
         3, false},
        {"no room for the end byte", Bytes(good.begin(), good.end() - 1), 6, false},
        {"data cut short", Bytes(good.begin(), good.begin() + 22), 6, false},
        {"wrong end byte",
         [&] {
             Bytes b = good;
             b.back() = 0x04;
             return b;
         }(),
         6, true},
    };
    for (const Case& c : cases) {
        // The wrong end byte changes the table, and an answer is matched against the last request.
        // Each case therefore rebuilds the table and cuts the request again.
        CDHResetNettoData();
        Org(1, 1);
        Fill({{0x10, 1, 0xFF}, {0x11, 2, 0xFF}});
        ASSERT_EQ(Next(), request);
        EXPECT_EQ(Answer(c.answer), 1000) << c.what;
        Reported r = LastError();
        EXPECT_EQ(r.function, "CDHBinBufToNettoData") << c.what;
        EXPECT_EQ(r.step, c.step) << c.what;
        EXPECT_EQ(DataAt(0x10), c.stored ? 0x55 : 1) << c.what;
        EXPECT_EQ(DataAt(0x11), c.stored ? 0x66 : 2) << c.what;
    }
}

TEST_F(NettoDataTest, AnswerFromEntriesThatChangedIsRefused) {
    Org(2, 1);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x103, 3, 0xFF}});
    // Kept for use after the table has been rebuilt: data_block covers unit 0x80, masked covers
    // 0x103 in unit 0x81.
    Bytes data_block = Next();
    Bytes masked = Next();
    // The table is rebuilt with other addresses before the answers come.
    CDHResetNettoData();
    Org(2, 1);
    Fill({{0x200, 1, 0xFF}, {0x201, 2, 0xFF}});
    Next();
    Next();                           // job start past the table
    EXPECT_EQ(Answer(masked), 1000);  // the header is that of the last request
    // The last request was for 0x200, unit 0x100, so the old header for unit 0x81 does not match
    // and the table is not consulted.
    EXPECT_EQ(LastError().step, 3);

    CDHResetNettoData();
    Org(2, 1);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}, {0x103, 3, 0xFF}});
    Next();
    Next();
    // The reset empties the table but the header of the last request is still compared, which is
    // why the answer gets past step 3 and fails at step 4. The organisation must be set again, or
    // step 1 would fail first.
    CDHResetNettoData();
    Org(2, 1);
    EXPECT_EQ(Answer(masked), 1000);
    Reported r = LastError();
    EXPECT_EQ(r.step, 4);
    // The address is the one in the header, in units: 0x102 / 2 = 0x81.
    EXPECT_EQ(r.text, "Adr. 00000081, MaskData");

    CDHResetNettoData();
    Org(2, 1);
    Fill({{0x100, 1, 0xFF}, {0x101, 2, 0xFF}});
    // Cuts a request with the same header as data_block: same unit, counts and address. The header
    // check then passes and the entries are compared.
    Next();
    CDHResetNettoData();
    Org(2, 1);
    // The block expects 0x101 after 0x100 but finds 0x102, which is step 5. The text names the
    // block's unit address 0x80, not the byte that failed.
    Fill({{0x100, 1, 0xFF}, {0x102, 2, 0xFF}});
    EXPECT_EQ(Answer(data_block), 1000);
    r = LastError();
    EXPECT_EQ(r.step, 5);
    EXPECT_EQ(r.text, "Adr. 00000080, Data");
}

// Programming data through the callback.

std::vector<Bytes> g_pieces;
// The limit passed on each call. Its size also numbers the calls and so picks the piece to
// deliver.
std::vector<int> g_allowed;
int g_result = 0;
// Added to the reported count without copying more bytes, to imitate a callback that claims too
// much.
int g_overrun = 0;

// The callback type is a plain function pointer and cannot carry state, so the pieces and results
// sit in globals. Piece i starts at 0x8000 + i * 0x100; once the pieces run out the count stays 0,
// which marks the end.
int TestPieces(uint32_t* address, uint8_t* data, uint16_t max_count, uint16_t* count) {
    g_allowed.push_back(max_count);
    size_t i = g_allowed.size() - 1;
    *count = 0;
    if (i < g_pieces.size()) {
        *address = 0x8000u + uint32_t(i) * 0x100u;
        // Copies the whole piece without looking at max_count, so a test must not set a piece
        // longer than the limit it passes.
        std::copy(g_pieces[i].begin(), g_pieces[i].end(), data);
        *count = uint16_t(g_pieces[i].size());
    }
    *count = uint16_t(*count + g_overrun);
    return g_result;
}

class ByteDataTest : public NettoDataTest {
  protected:
    void SetUp() override {
        NettoDataTest::SetUp();
        // Clearing g_allowed along with the pieces makes the next call deliver piece 0 again.
        g_pieces.clear();
        g_allowed.clear();
        g_result = g_overrun = 0;
    }
    // Table resets keep the callback, so it has to be removed here; otherwise the test for a
    // missing callback could find one.
    void TearDown() override { CDHSetApiJobDataCallback(nullptr); }

    Bytes NextBytes(int max_bytes) {
        CDHGetApiJobByteData(max_bytes, buffer_, &length_, &count_, &err_);
        return Content();
    }
    int count_ = 0;
};

TEST_F(ByteDataTest, PiecesBecomeDataBlocksThenAnEmptyBlock) {
    CDHSetApiJobDataCallback(TestPieces);
    CDHResetNettoData();  // the callback survives
    g_pieces = {{0x11, 0x22, 0x33}, {0x44}};
    // Differs from the byte organisation in all three values, so the headers expected below (unit
    // 1, both flags 0) can only come from the call itself.
    Org(4, 1, 1);  // the byte data sets its own organisation

    EXPECT_EQ(NextBytes(16), Block(Header(1, 1, 0, {0xFF}, 3, 3, 0x8000), {0x11, 0x22, 0x33}));
    EXPECT_EQ(length_, 25);
    EXPECT_EQ(count_, 3);
    EXPECT_EQ(err_, 0);
    // The limit of 5000 is cut to 1002 before the callback sees it, as g_allowed shows below.
    EXPECT_EQ(NextBytes(5000), Block(Header(1, 1, 0, {0xFF}, 1, 1, 0x8100), {0x44}));
    NextBytes(16);
    // The end is an empty block of 21 + 1 bytes with count 0. A loop over byte data must test the
    // count, since the length never becomes 0 on success.
    EXPECT_EQ(length_, 22);
    EXPECT_EQ(count_, 0);
    EXPECT_EQ(g_allowed, (std::vector<int>{16, 1002, 16}));
}

TEST_F(ByteDataTest, MissingOrFailingCallbackIsAnError) {
    NextBytes(16);
    EXPECT_EQ(err_, 1000);
    EXPECT_EQ(LastError().step, 3);
    EXPECT_EQ(LastError().function, "CDHGetApiJobByteData");

    CDHSetApiJobDataCallback(TestPieces);
    g_pieces = {{1, 2}};
    // Any result but 0 counts as failure, even though the piece itself was delivered in full.
    g_result = 7;
    NextBytes(16);
    EXPECT_EQ(err_, 1000);
    EXPECT_EQ(LastError().step, 4);

    // A callback that claims more bytes than it was allowed.
    g_result = 0;
    g_overrun = 1;
    // Without this the next call would be number 1 and find no piece. The claimed count would then
    // be 0 + 1, within the limit of 4, and no error would arise. Now it is 4 + 1.
    g_allowed.clear();
    g_pieces = {Bytes(4, 9)};
    NextBytes(4);
    EXPECT_EQ(err_, 1000);
    EXPECT_EQ(LastError().step, 4);
    EXPECT_EQ(length_, 0);
}

TEST_F(NettoDataTest, ReferencesOfTheLastDataSet) {
    // The outputs start non-empty so that the checks show them being cleared. The first two need
    // no reference stored earlier in the process, because SetUp does not forget references.
    std::string a = "x", b = "x", c = "x";
    CDHGetReferenzProgramm(&a, &b);
    EXPECT_EQ(a + "|" + b, "|");
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a + "|" + b + "|" + c, "||");

    // Exactly 12 characters, the longest that counts. Characters 11 and 12 are in neither part.
    CDHStoreReferenzProgramm("ABCDEFGH12XY");
    CDHGetReferenzProgramm(&a, &b);
    EXPECT_EQ(a + "|" + b, "ABCDEFGH|12");
    CDHStoreReferenzProgramm("ABCDEFGH12XYZ");  // longer than 12: not a program reference
    CDHGetReferenzProgramm(&a, &b);
    EXPECT_EQ(a + "|" + b, "|");

    // 17 characters: 1 to 8, 9 to 10 and 13 to 17 are returned, and XY at 11 and 12 is dropped.
    CDHStoreReferenzDaten("ABCDEFGH12XY34567");
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a + "|" + b + "|" + c, "ABCDEFGH|12|34567");
    // 16 characters take the shorter split, so the first part ends after 6 and the two underscores
    // are dropped.
    CDHStoreReferenzDaten("ABCDEF__12XY3456");
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a + "|" + b + "|" + c, "ABCDEF|12|3456");
    CDHStoreReferenzDaten("ABCDEFGH1");  // short: the parts as far as it reaches
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a + "|" + b + "|" + c, "ABCDEF|1|");
    CDHResetNettoData();  // references are not net data
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a, "ABCDEF");
    CDHStoreReferenzDaten(nullptr);
    CDHGetReferenzDaten(&a, &b, &c);
    EXPECT_EQ(a + b + c, "");
}

// End to end: a list file coded into a simulated ECU and read back.

// The ECU's coding memory starts as 0x5A everywhere.
const char kEcu[] =
    "variant D_TEST\n"
    "memory_fill 0x5A\n"
    "job CODIERUNG_SCHREIBEN\n  coding write CODIER_ANTWORT\n"
    "job CODIERUNG_LESEN\n  coding read CODIER_DATEN\n";

// Masked bytes, values of widths 1, 2 and 4, a gap, units that start on odd bytes.
const char kList[] =
    "// test ECU\r\n"
    "M,41,1,F0,A5\r\n"
    "B,21,3,1122,3344,5566\r\n"
    "M,24,1,0FFF,1234\r\n"
    "B,4B,1,77\r\n"
    "B,13,2,8899AABB,CCDDEEFF\r\n"
    "B,55,1,3C\r\n";
// The same addresses and masks, all data 0.
const char kZeroList[] =
    "M,41,1,F0,00\r\n"
    "B,21,3,0000,0000,0000\r\n"
    "M,24,1,0FFF,0000\r\n"
    "B,4B,1,00\r\n"
    "B,13,2,00000000,00000000\r\n"
    "B,55,1,00\r\n";
// The bytes the list must yield. Its addresses count in units of the value's width: 21 with
// four-digit values starts at 0x42, and 13 with eight-digit values at 0x4C. Values are laid out
// high byte first, so 1122 gives 0x11 at 0x42 and 0x22 at 0x43.
const std::vector<Entry> kListBytes = {
    {0x41, 0xA5, 0xF0}, {0x42, 0x11, 0xFF}, {0x43, 0x22, 0xFF}, {0x44, 0x33, 0xFF}, {0x45, 0x44, 0xFF},
    {0x46, 0x55, 0xFF}, {0x47, 0x66, 0xFF}, {0x48, 0x12, 0x0F}, {0x49, 0x34, 0xFF}, {0x4B, 0x77, 0xFF},
    {0x4C, 0x88, 0xFF}, {0x4D, 0x99, 0xFF}, {0x4E, 0xAA, 0xFF}, {0x4F, 0xBB, 0xFF}, {0x50, 0xCC, 0xFF},
    {0x51, 0xDD, 0xFF}, {0x52, 0xEE, 0xFF}, {0x53, 0xFF, 0xFF}, {0x55, 0x3C, 0xFF},
};

class NettoDataSimTest : public NettoDataTest {
  protected:
    void SetUp() override {
        NettoDataTest::SetUp();
        unsetenv("TRELLIB_MORVANE_ECU_PATH");
        car_.Describe("d_test.prg", kEcu);
        ASSERT_EQ(coapiMorvaneApiInit(), 1);
        testutil::WriteFile(env_ / "work/netto.txt", kList);
        testutil::WriteFile(env_ / "work/zero.txt", kZeroList);
    }
    void TearDown() override { coapiMorvaneApiEnd(); }

    // Runs the job with the block as its data; the binary answer, empty on failure.
    Bytes Run(const char* job, const char* result, const Bytes& block) {
        coapiMorvaneApiJobData("D_TEST", job, block.data(), int(block.size()), "");
        // Polls while the state is 0, at most 1000 times, so a job that never finishes fails the
        // check below and does not hang the test.
        for (int polls = 0; coapiMorvaneApiState() == 0 && polls < 1000; ++polls) {
        }
        EXPECT_EQ(coapiMorvaneApiState(), 1) << job << ": " << coapiMorvaneApiErrorCode();
        // Sized for the largest block, 1024 bytes.
        unsigned char answer[1024];
        unsigned short len = 0;
        if (!coapiMorvaneApiResultBinary(answer, &len, result, 1)) return {};
        return Bytes(answer, answer + len);
    }

    // The coding memory from the address on, read with a block of our own.
    Bytes Memory(uint32_t from, int n) {
        // Builds the request by hand, so neither the table nor its read position moves. With unit
        // 1 the number of bytes and of units are both n.
        Bytes answer = Run("CODIERUNG_LESEN", "CODIER_DATEN",
                           Block(Header(1, 1, 0, {0xFF}, n, n, from), Bytes(size_t(n), 0)));
        // Strips the header and the end byte. An answer of another length gives an empty result,
        // which fails the caller's comparison.
        return answer.size() == size_t(n + 22) ? Bytes(answer.begin() + 21, answer.end() - 1) : Bytes();
    }

    // Sends every block of the table with the job; each answer goes back into
    // the table when asked. Returns the kinds of the blocks sent.
    std::string SendAll(const char* job, const char* result, bool take_back) {
        CDHResetApiJobData();
        std::string kinds;
        // At most three units per block, so that longer runs are split as well.
        for (Bytes block = Next(3); length_ > 0; block = Next(3)) {
            EXPECT_EQ(err_, 0);
            kinds += char('0' + kind_);
            Bytes answer = Run(job, result, block);
            // The ECU must return the request's header unchanged, as taking the answer back
            // depends on it. The min keeps the range valid when the job failed and the answer is
            // empty.
            EXPECT_EQ(Bytes(answer.begin(), answer.begin() + std::min<size_t>(21, answer.size())),
                      Bytes(block.begin(), block.begin() + 21));
            // Must happen before the next block is cut, because an answer is matched only against
            // the last request.
            if (take_back) {
                EXPECT_EQ(Answer(answer), 0);
            }
            // Stops a run that never reaches length 0. The list has 19 bytes and each block
            // carries at least one, so a normal run stays below 40.
            if (kinds.size() > 40) break;
        }
        EXPECT_EQ(err_, 0);
        return kinds;
    }

    testutil::SimVehicle car_;
};

TEST_F(NettoDataSimTest, ListCodedIntoTheEcuAndReadBack) {
    std::map<uint32_t, uint8_t> expected;
    for (uint32_t a = 0x40; a < 0x58; ++a)
        expected[a] = 0x5A;
    // Bits outside the mask keep the memory's 0x5A: at 0x41, mask F0 and data A5 give 0x0A | 0xA0
    // = 0xAA.
    for (const Entry& e : kListBytes)
        expected[e.address] = uint8_t((0x5A & ~e.mask) | (e.data & e.mask));
    Bytes memory;
    // The map iterates in ascending address order, so this is the memory from 0x40 to 0x57 in one
    // piece.
    for (auto& [address, byte] : expected)
        memory.push_back(byte);

    for (int unit : {1, 2, 4}) {
        for (int msb : {0, 1}) {
            SCOPED_TRACE("unit " + std::to_string(unit) + (msb ? " MSB first" : " LSB first"));
            ASSERT_NE(coapiMorvaneApiSetConfig("SimReset", ""), 0);
            ASSERT_EQ(ReadNettoListFile((env_ / "work/netto.txt").c_str()), 0);
            // Set after the list has been read, and again after the second list, so that the
            // organisation applies to the freshly filled table.
            Org(unit, msb);
            std::string kinds = SendAll("CODIERUNG_SCHREIBEN", "CODIER_ANTWORT", false);
            // Both kinds must occur for every organisation: 0x41 has a partial mask, and the full
            // bytes from 0x4C to 0x53 contain whole units of each size.
            EXPECT_NE(kinds.find('1'), std::string::npos) << kinds;
            EXPECT_NE(kinds.find('2'), std::string::npos) << kinds;
            int err = -1;
            CDHCheckDataUsed(&err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(Memory(0x40, 0x18), memory);

            // The same blocks, data 0, with the read job: the table gets the
            // ECU's bytes under their masks.
            ASSERT_EQ(ReadNettoListFile((env_ / "work/zero.txt").c_str()), 0);
            Org(unit, msb);
            // How the table is cut depends on addresses, masks and organisation, not on data, so
            // the zero list must give the same sequence of kinds.
            EXPECT_EQ(SendAll("CODIERUNG_LESEN", "CODIER_DATEN", true), kinds);
            ASSERT_EQ(CDHGetNettoCount(), int(kListBytes.size()));
            for (const Entry& e : kListBytes) {
                uint8_t data = 0, mask = 0;
                CDHGetNettoData(e.address, &data, &mask, &err);
                // The ECU returns 0xAA for 0x41, but the table keeps only the bits under mask F0,
                // so 0xA0 is expected and not the whole memory byte.
                EXPECT_EQ(data, e.data & e.mask) << std::hex << e.address;
                EXPECT_EQ(mask, e.mask) << std::hex << e.address;
            }
        }
    }
}

}  // namespace
