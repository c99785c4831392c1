/*
 * Checks the chunk rules of the coding-data fields by filling the global source records,
 * requesting chunks by field name and comparing what arrives in GprgChunk with expected lists. The
 * fixture clears the sources and the field state, a case then adds its own data, and Serve or Once
 * makes the requests. Sources and state are process-wide, so data must go in after the clearing
 * and before the first request. Most rules stand in one table of cases; the later tests cover the
 * shared table position, range limits and field names.
 */
#include "tools/progbld/gprgdat.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tools/progbld/gprgord.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the addresses from to to to a byte table; each value is its address's low byte.
void AddRun(GprgByte* table, int from, int to) {
    // Appends behind the entries already present, so several calls build several runs. Calls must
    // go in ascending address order, as the tables require.
    int n = 0;
    while (table[n].present)
        ++n;
    for (int adr = from; adr <= to; ++adr)
        table[n++] = GprgByte{uint16_t(adr), uint8_t(adr), true};
}

// Builds the bytes AddRun stores for the same inclusive bounds; only the low byte counts, so 0x100
// to 0x163 gives 0x00 to 0x63.
Bytes Values(int from, int to) {
    Bytes b;
    for (int adr = from; adr <= to; ++adr)
        b.push_back(uint8_t(adr));
    return b;
}

// A copy of one answer, needed because a later request overwrites GprgChunk.
struct Chunk {
    int result;
    int adr;
    int count;
    Bytes data;
};

// Compares count and data separately because they can differ: an E chunk has a count of 4 and no
// data bytes.
bool operator==(const Chunk& a, const Chunk& b) {
    return a.result == b.result && a.adr == b.adr && a.count == b.count && a.data == b.data;
}

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages.
void PrintTo(const Chunk& c, std::ostream* os) {
    *os << "{" << c.result << ", 0x" << std::hex << c.adr << std::dec << ", " << c.count << ", [";
    // Without the cast to int the stream would write the bytes as characters.
    for (uint8_t b : c.data)
        *os << std::hex << int(b) << std::dec << " ";
    *os << "]}";
}

// Serves the field as the assembler does (the round counter rises after each
// chunk) until it fails or runs out, at most 8 times.
std::vector<Chunk> Serve(const char* field, int lo, int hi) {
    std::vector<Chunk> chunks;
    const int index = gprgDatFieldIndex(field);
    EXPECT_GE(index, 0) << field;
    // The limit is needed for fields without a rule, which answer 0 on every request; the "no
    // rule" case therefore expects exactly 8 chunks.
    for (int i = 0; i < 8; ++i) {
        const int result = gprgDatNextChunk(index, lo, hi);
        // GprgChunk holds no new chunk here, so zeros are stored and the comparison does not
        // depend on leftovers.
        if (result == GPRG_CHUNK_NONE || result == GPRG_CHUNK_ERROR) {
            chunks.push_back({result, 0, 0, {}});
            break;
        }
        gprgDatNextRound();
        chunks.push_back({result, GprgChunk.adr, GprgChunk.count, GprgChunk.data});
        // The last chunk carries data, so it is stored before the loop stops and no kNone follows
        // it.
        if (result == GPRG_CHUNK_LAST) break;
    }
    return chunks;
}

// One request.
Chunk Once(const char* field, int lo, int hi) {
    // Unlike Serve, this leaves the round counter alone, so a test can mix fields within one
    // round.
    const int result = gprgDatNextChunk(gprgDatFieldIndex(field), lo, hi);
    if (result == GPRG_CHUNK_NONE || result == GPRG_CHUNK_ERROR) return {result, 0, 0, {}};
    return {result, GprgChunk.adr, GprgChunk.count, GprgChunk.data};
}

const Chunk kNone{GPRG_CHUNK_NONE, 0, 0, {}};
const Chunk kError{GPRG_CHUNK_ERROR, 0, 0, {}};

class GprgDat : public ::testing::Test {
  protected:
    void SetUp() override {
        // Clears all present marks too, so AddRun starts again at entry 0.
        GprgSrc = GprgSources{};
        GprgOrder = GprgOrderCodes{};
        // The three code sources get separate value ranges (0xA0 to 0xB3, 0xC0 to 0xD7, 0x60 to
        // 0x6D), so a chunk's bytes show where they came from.
        for (int i = 0; i < 20; ++i)
            GprgOrder.Zcs[i] = uint8_t(0xA0 + i);
        for (int i = 0; i < 24; ++i)
            GprgOrder.ZcsP[i] = uint8_t(0xC0 + i);
        for (int i = 0; i < 14; ++i)
            GprgOrder.F6[i] = uint8_t(0x60 + i);
        gprgDatReset();
        // Must follow the reset: it sets the block-start mark, which the WD case needs for its
        // limit to take effect.
        gprgDatBlockClosed();
    }
};

// The expected list includes the closing kNone or kError, so a case also fixes how the field ends.
struct Case {
    const char* what;
    std::function<void()> setup;
    const char* field;
    int lo, hi;
    std::vector<Chunk> chunks;
};

TEST_F(GprgDat, ChunkRules) {
    // Stays valid when SetUp runs again, since that assigns to GprgSrc in place.
    GprgLayout& l = GprgSrc.layout;
    // Z6 splits the 20 codes into 16 and 4; the second chunk is filled up to 16 bytes with 0xFF.
    Bytes zcs_tail = {0xB0, 0xB1, 0xB2, 0xB3};
    zcs_tail.resize(16, 0xFF);
    Bytes f6 = Values(0x60, 0x6D);
    f6.resize(20, 0xFF);
    // Gaps in the addresses end a chunk: 0x10 to 0x17 and 0x20 to 0x21 with upper bound 4 give 4,
    // 4 and 2 bytes. Word fields start at an even address and take pairs, so 0x11 to 0x16 yields
    // 0x12 to 0x15. The odd-byte field reports the even address below, 0x10 for the byte at 0x11.
    // Six bytes with both bounds 4 leave a rest of 2, which is an error.
    const Case cases[] = {
        {"D runs",
         [] { AddRun(GprgSrc.D, 0x10, 0x17), AddRun(GprgSrc.D, 0x20, 0x21); },
         "#D_DATA",
         1,
         4,
         {{0, 0x10, 4, Values(0x10, 0x13)},
          {0, 0x14, 4, Values(0x14, 0x17)},
          {0, 0x20, 2, Values(0x20, 0x21)},
          kNone}},
        {"words",
         [] { AddRun(GprgSrc.D, 0x11, 0x16); },
         "#D_WORD",
         2,
         16,
         {{0, 0x12, 4, Values(0x12, 0x15)}, kNone}},
        {"words swapped",
         [] { AddRun(GprgSrc.D, 0x11, 0x16); },
         "#DWWORD",
         2,
         16,
         {{0, 0x12, 4, {0x13, 0x12, 0x15, 0x14}}, kNone}},
        {"words of odd bounds", [] { AddRun(GprgSrc.D, 0x11, 0x16); }, "#D_WORD", 1, 16, {kError}},
        {"odd byte", [] { AddRun(GprgSrc.D, 0x11, 0x16); }, "#D_ODD_", 1, 1, {{0, 0x10, 1, {0x11}}, kNone}},
        {"even byte", [] { AddRun(GprgSrc.D, 0x11, 0x16); }, "#D_EVEN", 1, 1, {{0, 0x16, 1, {0x16}}, kNone}},
        {"run shorter than the lower bound",
         [] { AddRun(GprgSrc.D, 0x30, 0x35); },
         "#D_DATA",
         4,
         4,
         {{0, 0x30, 4, Values(0x30, 0x33)}, kError}},
        {"backward run",
         [] { AddRun(GprgSrc.D, 0x10, 0x14), AddRun(GprgSrc.D, 0x20, 0x21); },
         "#DRDATA",
         1,
         3,
         {{0, 0x20, 2, Values(0x20, 0x21)},
          {0, 0x12, 3, Values(0x12, 0x14)},
          {0, 0x10, 2, Values(0x10, 0x11)},
          kNone}},
        {"X table",
         [] { AddRun(GprgSrc.X, 0x40, 0x41); },
         "#X_DATA",
         1,
         8,
         {{0, 0x40, 2, Values(0x40, 0x41)}, kNone}},
        {"WA ends at once",
         [&] {
             l.WA = {0x1234, 0x5A, true};
         },
         "#WADATA",
         1,
         1,
         {{-3, 0x1234, 1, {0x5A}}}},
        {"WA missing", [] {}, "#WADATA", 1, 1, {kError}},
        {"U bounds",
         [&] {
             l.U = {0x50, 0, true};
         },
         "#U_DATA",
         1,
         3,
         {kError}},
        {"Z6 in two chunks",
         [] {},
         "#Z6DATA",
         1,
         16,
         {{0, 4, 16, Values(0xA0, 0xAF)}, {0, 5, 16, zcs_tail}, kNone}},
        {"Z6 above 20", [] {}, "#Z6DATA", 1, 21, {kError}},
        {"F6 then FF", [] {}, "#F6DATA", 1, 20, {{0, 1, 20, f6}, kNone}},
        {"F6 below 14", [] {}, "#F6DATA", 1, 13, {kError}},
        {"E ranges",
         [&] {
             // Five addresses with upper bound 4 give chunks of 4 and 1; the second range starts a
             // chunk of its own.
             l.E[0] = {0x100, 0x104, 0, true};
             l.E[1] = {0x200, 0x201, 0, true};
         },
         "#E_DATA",
         1,
         4,
         {{0, 0x100, 4, {}}, {0, 0x104, 1, {}}, {0, 0x200, 2, {}}, kNone}},
        {"R ranges run through the packed ZCS",
         [&] {
             // The codes run on across ranges: the first takes 0xC0 to 0xC4, the second continues
             // at 0xC5.
             l.R[0] = {0x10, 0x14, 0, true};
             l.R[1] = {0x30, 0x31, 0, true};
         },
         "#R_DATA",
         1,
         3,
         {{0, 0x10, 3, Values(0xC0, 0xC2)},
          {0, 0x13, 2, Values(0xC3, 0xC4)},
          {0, 0x30, 2, Values(0xC5, 0xC6)},
          kNone}},
        {"R beyond the packed ZCS",
         [&] {
             // The range has 33 addresses, so the first chunk asks for 25 bytes, one more than the
             // 24 packed codes.
             l.R[0] = {0x10, 0x30, 0, true};
         },
         "#R_DATA",
         1,
         25,
         {kError}},
        {"area over the ZCS",
         [&] {
             // The 20 codes lie at 0x201 to 0x214. Words begin at 0x202 with the second code and
             // end at 0x213, as 0x214 has no partner: 8, 8 and 2 bytes.
             l.Z = {0x201, 0, true};
         },
         "#Z_WORD",
         2,
         8,
         {{0, 0x202, 8, Values(0xA1, 0xA8)},
          {0, 0x20A, 8, Values(0xA9, 0xB0)},
          {0, 0x212, 2, Values(0xB1, 0xB2)},
          kNone}},
        {"area first odd byte",
         [&] {
             l.Z = {0x201, 0, true};
         },
         "#Z_ODD_",
         1,
         1,
         {{0, 0x200, 1, {0xA0}}, kNone}},
        {"P without data takes 255",
         [&] {
             // The range has 513 addresses, 255 + 255 + 3. The 100-byte limit applies to delivered
             // data bytes, not to the count or the upper bound: in the next two cases bound 101
             // fails on a longer run but passes on a run of exactly 100.
             l.P = {0x1000, 0x1200, 0, true};
         },
         "#P_DATA",
         1,
         255,
         {{0, 0x1000, 255, {}}, {0, 0x10FF, 255, {}}, {0, 0x11FE, 3, {}}, kNone}},
        {"data text over 100 bytes", [] { AddRun(GprgSrc.D, 0x100, 0x200); }, "#D_DATA", 1, 101, {kError}},
        {"100 bytes of data",
         [] { AddRun(GprgSrc.D, 0x100, 0x163); },
         "#D_DATA",
         1,
         101,
         {{0, 0x100, 100, Values(0x100, 0x163)}, kNone}},
        {"I entries",
         [&] {
             // The second byte comes first, then the first one changed: 0x0F arrives as 0xF0. The
             // count is 2 although both bounds are 1.
             l.I[0] = {0x70, 0x0F, 0x22, true};
             l.I[1] = {0x80, 0xF0, 0x33, true};
         },
         "#I_DATA",
         1,
         1,
         {{0, 0x70, 2, {0x22, 0xF0}}, {0, 0x80, 2, {0x33, 0x0F}}, kNone}},
        {"K data of one type",
         [] {
             // Only the low byte of each value is delivered, 0x00 and 0x01 here; address and count
             // stay 0.
             for (int i = 0; i < 2; ++i) {
                 GprgSrc.K[i].value[5] = uint16_t(0x1200 + i);
                 GprgSrc.K[i].present[5] = true;
             }
         },
         "#IDCD_D",
         1,
         1,
         {{0, 0, 0, {0x00}}, {0, 0, 0, {0x01}}, kNone}},
        {"WP length",
         [&] {
             // The count is the inclusive length, 0x12 - 0x10 + 1 = 3, with that many 0xFF bytes
             // and address 0.
             l.WP = {0x10, 0x12, 0, true};
         },
         "#WPLDAT",
         1,
         8,
         {{0, 0, 3, Bytes(3, 0xFF)}, kNone}},
        {"WD limits D at block start",
         [&] {
             AddRun(GprgSrc.D, 0x10, 0x30);
             l.WD = {0x14, 0x16, 0, true};
         },
         "#WDDATA",
         1,
         8,
         {{0, 0x14, 3, Values(0x14, 0x16)}, kNone}},
        {"third value of B1",
         [&] {
             // The address comes from the third value, not from first and last; odd 0x33 is
             // reported as 0x32.
             l.B1 = {0, 0, 0x33, true};
         },
         "#BCODD_",
         1,
         1,
         {{0, 0x32, 1, {}}, kNone}},
        {"no rule",
         [] {},
         "#IDSNRD",
         1,
         1,
         {{0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}},
          {0, 0, 0, {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs empty sources and fresh field state, so this must run before the case's
        // own setup.
        SetUp();
        c.setup();
        EXPECT_EQ(Serve(c.field, c.lo, c.hi), c.chunks);
    }
}

TEST_F(GprgDat, FieldsOfOneBlockShareTheTablePosition) {
    AddRun(GprgSrc.D, 0x11, 0x16);
    AddRun(GprgSrc.D, 0x21, 0x24);
    EXPECT_EQ(Once("#D_ODD_", 1, 1), (Chunk{0, 0x10, 1, {0x11}}));
    // The odd byte's run is used up: the words come from the next run.
    EXPECT_EQ(Once("#D_WORD", 2, 2), (Chunk{0, 0x22, 2, Values(0x22, 0x23)}));
    // The word request dropped 0x21 as an odd start and took 0x22 and 0x23, leaving 0x24.
    EXPECT_EQ(Once("#D_EVEN", 1, 1), (Chunk{0, 0x24, 1, {0x24}}));  // the rest of that run
    EXPECT_EQ(Once("#D_EVEN", 1, 1), kNone);
}

TEST_F(GprgDat, LimitTable) {
    AddRun(GprgSrc.D, 0x10, 0x17);
    AddRun(GprgSrc.D, 0x20, 0x21);
    // Both limits cut into a run: 0x15 to 0x17 remain of the first, 0x20 of the second.
    EXPECT_EQ(gprgDatLimitTable(GprgSrc.D, 0x15, 0x20), 0);
    EXPECT_EQ(Serve("#D_DATA", 1, 8),
              (std::vector<Chunk>{{0, 0x15, 3, Values(0x15, 0x17)}, {0, 0x20, 1, {0x20}}, kNone}));
    EXPECT_EQ(gprgDatLimitTable(GprgSrc.D, 0x18, 0x1F), -1);  // no entry in the range
    EXPECT_EQ(gprgDatLimitTable(GprgSrc.D, 0x30, 0x40), -1);  // the table ends first
    EXPECT_EQ(gprgDatLimitTable(GprgSrc.D, 0x17, 0x10), -1);
}

TEST_F(GprgDat, TemplateRangeLimitsTheFirstDOrXFieldAfterABlockCloses) {
    AddRun(GprgSrc.D, 0x10, 0x17);
    // The range must be set before the block closes, because closing sets the mark that
    // gprgDatApplyRange acts on.
    gprgDatSetRange(false, 0x14, 0x15);
    gprgDatBlockClosed();
    const int field = gprgDatFieldIndex("#D_DATA");
    EXPECT_EQ(gprgDatApplyRange(gprgDatFieldIndex("#T_DATA")), 0);  // not a D or X field: range stays pending
    EXPECT_EQ(gprgDatApplyRange(field), 0);
    EXPECT_EQ(Serve("#D_DATA", 1, 8), (std::vector<Chunk>{{0, 0x14, 2, Values(0x14, 0x15)}, kNone}));
    gprgDatSetRange(true, 0, 0);
    // Also puts the table position, used up by the requests above, back to the start.
    gprgDatBlockClosed();
    EXPECT_EQ(gprgDatApplyRange(field), 0);
    EXPECT_EQ(Serve("#D_DATA", 1, 8).front(), (Chunk{0, 0x10, 8, Values(0x10, 0x17)}));
}

TEST_F(GprgDat, FieldNamesAndBounds) {
    EXPECT_EQ(gprgDatFieldIndex("#D_DATA"), 0);
    EXPECT_EQ(gprgDatFieldIndex("#WKDATA"), kGprgFields - 1);
    EXPECT_EQ(gprgDatFieldIndex("#D_DATA(1,4)"), 0);  // the first 7 characters name the field
    EXPECT_EQ(gprgDatFieldIndex("#D_DAT"), -1);
    EXPECT_EQ(gprgDatFieldIndex("#Q_DATA"), -1);
    // The round trip also proves the names distinct, since a name held by two fields could give
    // only one index.
    for (int i = 0; i < kGprgFields; ++i)
        EXPECT_EQ(gprgDatFieldIndex(gprgDatFieldName(i)), i);
    // The D table is empty here, yet the answer is an error and not GPRG_CHUNK_NONE: bad bounds
    // take precedence over missing data.
    EXPECT_EQ(gprgDatNextChunk(0, 1, 256), GPRG_CHUNK_ERROR);
    EXPECT_EQ(gprgDatNextChunk(0, -1, 4), GPRG_CHUNK_ERROR);
}

}  // namespace
