// Tests of the replacement list and the work files on tables compiled with
// reccomp in the test's directory: history chains into the candidate ring, the
// replacement-list file record by record, its readers and the trim-value files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/dloread.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/moddat1.h"

namespace {

using dstest::DataSetTest;
using Lines = std::vector<std::string>;

// Members 0112 DME and 0212 DMEB carry INDEX; 0312 DMEC does not. Each test
// case writes its own history table his.dat.
const char kConf[] =
    "short\n"
    "type 1 VER S KFNAME\n"
    "type 2 ME SSSSSSSSSBSS "
    "SGNR,SGADDR,SGPRIO,SGBEZ,CABD,CSGBD,PRGMODE,HISNAME,ZUSBNAME,DATKENN,DATDIR,HWHNAME\n"
    "record VER \"KFCONF04.DA2\"\n"
    "record ME \"01\" \"12\" \"01\" \"DME\" \"d.cab\" \"d.prg\" \"SP2000\" \"his.dat\" \"zb1.dat\" 0x44 "
    "\"d\" "
    "\"hwh.dat\"\n"
    "record ME \"02\" \"12\" \"01\" \"DMEB\" \"d.cab\" \"d.prg\" \"SP2000\" \"his.dat\" \"zb2.dat\" 0x44 "
    "\"d\" "
    "\"hwh.dat\"\n"
    "record ME \"03\" \"12\" \"01\" \"DMEC\" \"d.cab\" \"d.prg\" \"RB32D2\" \"his.dat\" \"zb1.dat\" 0x44 "
    "\"d\" "
    "\"hwh.dat\"\n";

// A (1000001), B (1000002, not in any table) and C (1000003, DMEB's only);
// 1000004 and 1000012 to 1000016 for the longer chains.
const char kZb1[] =
    "short\n"
    "type 2 VER S KFNAME\n"
    "type 3 ZB LLLBSSBB ZBNR,TYPNR,HWNR,INDEX,SWNR,AM,PIN,ANZSG\n"
    "record VER \"KFCONF04.DA2\"\n"
    "record ZB 1000001 2000001 1111111 1 \"SW1\" \"AM1\" 0 1\n"
    "record ZB 1000004 2000004 1111111 1 \"SW4\" \"AM4\" 0 1\n"
    "record ZB 1000012 2000012 1111111 1 \"SW\" \"AM\" 0 1\n"
    "record ZB 1000013 2000013 1111111 1 \"SW\" \"AM\" 0 1\n"
    "record ZB 1000014 2000014 1111111 1 \"SW\" \"AM\" 0 1\n"
    "record ZB 1000015 2000015 1111111 1 \"SW\" \"AM\" 0 1\n"
    "record ZB 1000016 2000016 1111111 1 \"SW\" \"AM\" 0 1\n";

// 1000003 stands only here, so a candidate with this number is found only if the configuration
// line of member 0212 is loaded for it. The table has no VER record, and the candidate is still
// expected in the list.
const char kZb2[] =
    "short\n"
    "type 3 ZB LLLBSSBB ZBNR,TYPNR,HWNR,INDEX,SWNR,AM,PIN,ANZSG\n"
    "record ZB 1000003 2000003 3333333 2 \"SW3\" \"AM3\" 0 1\n";

// One alternative for 1111111 and two for 3333333 give the candidates lists of different lengths,
// so a wrong start or count in the shared list shows up in the expected records.
const char kHwh[] =
    "short\n"
    "type 1 HWH LBB(LBB) HWHNR1,IX1,FG1,HWHNR2,IX2,FG2\n"
    "record HWH 1111111 1 0 (5000001 1 0)\n"
    "record HWH 3333333 2 0 (4000003 1 0, 7000003 2 0)\n";

// 3333333 has two lines: the preferred ECU name DMEB picks the second.
const char kHwnr[] =
    "fixed 40\n"
    "layout LLLS HWNR,ATNR,EPNR,SGBEZ\n"
    "record 1111111 1111112 1 \"DME\"\n"
    "record 3333333 3333330 2 \"DME\"\n"
    "record 3333333 3333334 3 \"DMEB\"\n"
    "record 4000003 4000004 4 \"DMEB\"\n"
    "record 7000003 7000004 5 \"DMEB\"\n"
    "record 5000001 5000002 6 \"DME\"\n";

// The order of the records matters to the tests, as one pass follows a chain only downwards. An
// empty argument gives a table without records.
std::string HistoryTable(const std::string& records) {
    return "short\ntype 1 HIS LLBS ZBALT,ZBNEU,FREI,SGNR\n" + records;
}

// Hex helpers for expected records.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char pair[4];
    for (uint8_t b : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", b);
        out += pair;
    }
    return out;
}
std::string Le16(uint16_t v) {
    return Hex({uint8_t(v), uint8_t(v >> 8)});
}
std::string Le32(uint32_t v) {
    return Hex({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
}
// Record texts end with a zero byte, so "1000003" takes 8 bytes or 16 hex digits.
std::string Str(const std::string& s) {
    std::vector<uint8_t> bytes(s.begin(), s.end());
    bytes.push_back(0);
    return Hex(bytes);
}
// A member part ("01") as its little-endian word.
std::string Part(const char* two) {
    // The first character is the high byte: "01" is the word 0x3031, which appears in a record as
    // 3130.
    return Le16(uint16_t(uint8_t(two[0]) << 8 | uint8_t(two[1])));
}

// Compiles the tables once per test and points the module at the test's directory. The history
// table is left to each test, which must compile his.dat before it builds a list.
class ErsatzListeTest : public DataSetTest {
  protected:
    void SetUp() override {
        DataSetTest::SetUp();
        conf_ = Compile("KFCONF04.DA2", kConf);
        Compile("zb1.dat", kZb1);
        Compile("zb2.dat", kZb2);
        Compile("hwh.dat", kHwh);
        Compile("hwnr.da2", kHwnr);
        ASSERT_EQ(datSetDataPath((dir_.path() + "/").c_str()), 0);
        datSetConfFileName("KFCONF04.DA2");
        datSetPrefSgName("DMEB");
        ASSERT_EQ(datSetTmpFileNames((dir_.path() + "/").c_str(), "KFLISTE.DAT"), 0);
        // Comes last so that errors noted during the setup do not appear in a test's expected
        // list.
        CEMResetErrorList(0);
    }
    void TearDown() override {
        // The file names and the preferred ECU name are module settings that outlive the fixture
        // object, so they are put back before the base class cleans up.
        datSetTmpFileNames("", "KFLISTE.DAT");
        datSetPrefSgName("");
        DataSetTest::TearDown();
    }

    // A text that does not scan fails the running test, but the test goes on with the value in m.
    static SgMember Member(const char* text) {
        SgMember m = 0;
        EXPECT_EQ(datScanSgMember(text, &m), 0);
        return m;
    }
    // The candidate records of the list file: "zb hw member n:alternatives".
    std::vector<std::string> Candidates() const {
        // Relies on each type 4 record standing directly before the type 3 record it belongs to,
        // and so also checks that order indirectly.
        std::vector<std::string> out;
        std::string alternatives;
        for (const dstest::Record& r : dstest::Records(datGetTmpListPath())) {
            // Dropping 8 hex digits removes the 4-byte hardware number; the count byte and the
            // alternatives remain.
            if (r.type == 4) alternatives = r.hex.substr(8);
            if (r.type != 3) continue;
            // Dropping 16 hex digits removes the two longs. The hardware text then starts at 0,
            // the assembly text at 16 and the member words at 32.
            const std::string text = r.hex.substr(16);
            // hw text, zb text (7 digits and their zero each), member words
            auto digits = [&](size_t at) {
                std::string s;
                // 14 hex digits are the 7 characters without their closing zero.
                for (size_t i = at; i < at + 14; i += 2)
                    s += char(std::stoi(text.substr(i, 2), nullptr, 16));
                return s;
            };
            out.push_back(digits(16) + " " + digits(0) + " " + text.substr(32, 8) + " " + alternatives);
        }
        return out;
    }

    std::string conf_;
};

TEST_F(ErsatzListeTest, HistoryChainsGiveTheCandidates) {
    // The leading byte is the number of alternatives, as in the list record.
    const std::string a_alt = "01" + Le32(5000001);                  // A's alternatives
    const std::string c_alt = "02" + Le32(4000003) + Le32(7000003);  // C's alternatives
    const std::string m0112 = Part("01") + Part("12"), m0212 = Part("02") + Part("12");
    auto line = [](const char* zb, const char* hw, const std::string& member, const std::string& alt) {
        return std::string(zb) + " " + hw + " " + member + " " + alt;
    };
    struct Case {
        const char* name;
        const char* member;
        std::string history;
        const char* old_zb;
        const char* new_zb;
        int16_t result;
        std::vector<std::string> candidates;
        int16_t old_listed;
        Lines errors;
    };
    // In the first case 1000002 has FREI 0 and is passed over. With six released numbers, 1000015
    // and 1000016 wrap into slots 0 and 1 over 1000010 and 1000011, which leaves 1000012 to
    // 1000016, newest first. 1000099 becomes a candidate but is missing from zb1.dat, so only
    // 1000001 is written. In the back-reference case the old number has FREI 0 and is not listed.
    const Case cases[] = {
        {"A to B released, B to C",
         "0112",
         "record HIS 1000001 1000002 1 \"01\"\nrecord HIS 1000002 1000003 0 \"02\"\n",
         "1000001",
         "",
         0,
         {line("1000003", "3333333", m0212, c_alt), line("1000001", "1111111", m0112, a_alt)},
         1,
         {}},
        {"a back-reference needs a second pass",
         "0112",
         "record HIS 1000002 1000004 0 \"01\"\nrecord HIS 1000001 1000002 0 \"01\"\n",
         "1000001",
         "",
         0,
         {line("1000004", "1111111", m0112, a_alt)},
         0,
         {}},
        {"six released numbers: the ring keeps five",
         "0112",
         "record HIS 1000010 1000011 1 \"01\"\nrecord HIS 1000011 1000012 1 \"01\"\n"
         "record HIS 1000012 1000013 1 \"01\"\nrecord HIS 1000013 1000014 1 \"01\"\n"
         "record HIS 1000014 1000015 1 \"01\"\nrecord HIS 1000015 1000016 1 \"01\"\n",
         "1000010",
         "",
         0,
         {line("1000016", "1111111", m0112, a_alt), line("1000015", "1111111", m0112, a_alt),
          line("1000014", "1111111", m0112, a_alt), line("1000013", "1111111", m0112, a_alt),
          line("1000012", "1111111", m0112, a_alt)},
         0,
         {}},
        // The history table is not read: its record would lead elsewhere.
        {"a new number given",
         "0112",
         "record HIS 1000001 1000004 0 \"01\"\n",
         "1000001",
         "1000001",
         0,
         {line("1000001", "1111111", m0112, a_alt)},
         1,
         {}},
        {"a released number missing from the assembly table",
         "0112",
         "record HIS 1000001 1000099 1 \"01\"\n",
         "1000001",
         "",
         0,
         {line("1000001", "1111111", m0112, a_alt)},
         1,
         {}},
        {"no candidate in the assembly table",
         "0112",
         "",
         "1000098",
         "",
         -102,
         {},
         0,
         {"4102 MODDAT1 datGetErsatzListeD2 5"}},
        {"without the index flag no alternatives",
         "0312",
         "",
         "1000001",
         "",
         0,
         {line("1000001", "1111111", Part("03") + Part("12"), "00")},
         1,
         {}},
        {"a chain leading back ends",
         "0112",
         "record HIS 1000001 1000002 0 \"01\"\nrecord HIS 1000003 1000001 0 \"01\"\n"
         "record HIS 1000002 1000003 0 \"01\"\n",
         "1000001",
         "",
         0,
         {line("1000001", "1111111", m0112, a_alt)},
         1,
         {}},
        {"an old number without digit",
         "0112",
         "",
         "X",
         "",
         -101,
         {},
         0,
         {"4101 MODDAT1 datGetErsatzListeD2 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Compile("his.dat", HistoryTable(c.history));
        // Without this, a case that fails before the file is opened, such as the old number X,
        // would show the candidates of the case before.
        std::remove(datGetTmpListPath().c_str());
        CEMResetErrorList(0);
        // Starts at a value the function does not set, so the expected 0 proves that it was
        // written.
        int16_t old_listed = -1;
        // The four list outputs are left out here, which also covers null pointers for them; the
        // next test checks their contents.
        EXPECT_EQ(datGetErsatzListeD2(conf_.c_str(), Member(c.member), "WVLD0000000000089", c.old_zb,
                                      c.new_zb, nullptr, nullptr, nullptr, nullptr, &old_listed, 7),
                  c.result);
        EXPECT_EQ(Candidates(), c.candidates);
        EXPECT_EQ(old_listed, c.old_listed);
        EXPECT_EQ(Errors(), c.errors);
    }
}

TEST_F(ErsatzListeTest, TheListFileRecordByRecordAndTheReturnedLists) {
    Compile("his.dat",
            HistoryTable("record HIS 1000001 1000002 1 \"01\"\nrecord HIS 1000002 1000003 0 \"02\"\n"));
    // Filled by the call below in two different orders: the text lists follow the file, newest
    // candidate first, while the alternatives follow the ring from slot 0.
    std::vector<std::string> hw, atnr;
    std::vector<uint32_t> alt, alt_atnr;
    int16_t old_listed = 0;
    // The vehicle number is cut to its 17 characters.
    ASSERT_EQ(datGetErsatzListeD2(conf_.c_str(), Member("0112"), "WVLD0000000000089TOOLONG", "1000001 A", "",
                                  &hw, &atnr, &alt, &alt_atnr, &old_listed, 7),
              0);
    // The old number's text is stored as given, with its trailing letter, beside the scanned
    // value. The newest candidate 1000003 comes first, and each type 4 record precedes its
    // candidate.
    const std::vector<dstest::Record> expected = {
        {1, Part("01") + Part("12") + Str("WVLD0000000000089") + "07"},
        {2, Str("1000001 A") + Le32(1000001)},
        {4, Le32(3333333) + "02" + Le32(4000003) + Le32(7000003)},
        {3, Le32(3333333) + Le32(1000003) + Str("3333333") + Str("1000003") + Part("02") + Part("12")},
        {4, Le32(1111111) + "01" + Le32(5000001)},
        {3, Le32(1111111) + Le32(1000001) + Str("1111111") + Str("1000001") + Part("01") + Part("12")},
    };
    EXPECT_EQ(dstest::Records(datGetTmpListPath()), expected);
    // The empty last entry marks the end of the list and has no candidate.
    EXPECT_EQ(hw, (Lines{"3333333", "1111111", ""}));
    // 3333333: the preferred DMEB line's exchange part, not the first line's.
    EXPECT_EQ(atnr, (Lines{"3333334", "1111112", ""}));
    // The first entry is the count 3. 5000001 belongs to 1000001 in slot 0 and was therefore
    // collected before the two alternatives of 1000003.
    EXPECT_EQ(alt, (std::vector<uint32_t>{3, 5000001, 4000003, 7000003}));
    // Same order as the list above, with each alternative's exchange number from kHwnr.
    EXPECT_EQ(alt_atnr, (std::vector<uint32_t>{3, 5000002, 4000004, 7000004}));
    EXPECT_EQ(old_listed, 1);

    // Record 1 read back.
    SgMember member = 0;
    std::string fgnr;
    uint8_t flag = 0;
    EXPECT_EQ(datGetSgFgNrFromTmpFileD2(&member, &fgnr, &flag), 0);
    EXPECT_EQ(member, Member("0112"));
    EXPECT_EQ(fgnr, "WVLD0000000000089");
    EXPECT_EQ(flag, 7);

    // The assembly number of a hardware number, directly and through an alternative.
    struct Case {
        const char* hw;
        int16_t result;
        const char* hw_after;
        const char* zb;
        int16_t alternative;
    };
    // 7000003 and 5000001 are alternatives, so the text changes to the hardware number of the
    // candidate listing them. A number found nowhere in a readable list gives -102, and one
    // without digits gives -101; both leave the text alone.
    const Case cases[] = {
        {"1111111", 0, "1111111", "1000001", 0},
        {"7000003", 0, "3333333", "1000003", 1},
        {"5000001", 0, "1111111", "1000001", 1},
        {"9999999", -102, "9999999", "", 0},
        {"X", -101, "X", "", 0},
    };
    for (const Case& c : cases) {
        // The old content must be gone after a failure too, because the reader clears zb_text
        // before anything else can fail.
        std::string text = c.hw, zb = "old";
        uint32_t number = 0, zb_number = 0;
        int16_t alternative = -1;
        EXPECT_EQ(datGetZbNrFromTmpFile(&text, &number, &zb, &zb_number, &alternative), c.result) << c.hw;
        EXPECT_EQ(text, c.hw_after) << c.hw;
        EXPECT_EQ(zb, c.zb) << c.hw;
        EXPECT_EQ(alternative, c.alternative) << c.hw;
    }
}

TEST_F(ErsatzListeTest, AMissingListFileIsReportedByItsReaders) {
    // Nonzero and nonempty starting values show that the outputs are cleared even though the file
    // cannot be opened.
    SgMember member = 1;
    std::string fgnr = "x", text = "1111111", zb;
    EXPECT_EQ(datGetSgFgNrFromTmpFileD2(&member, &fgnr, nullptr), -2);
    EXPECT_EQ(member, 0u);
    EXPECT_EQ(datGetZbNrFromTmpFile(&text, nullptr, &zb, nullptr, nullptr), -2);
    // The steps differ because datGetZbNrFromTmpFile scans the number as its step 1, before it
    // opens the file.
    EXPECT_EQ(Errors(),
              (Lines{"4002 MODDAT1 datGetSgFgNrFromTmpFileD2 1", "4002 MODDAT1 datGetZbNrFromTmpFile 2"}));
}

// A list file that cannot be read up to the number's entry (here cut inside
// its last record, the candidate of 1111111) is no list without the number:
// a read error, never "not listed".
TEST_F(ErsatzListeTest, AListCutShortIsNoListWithoutTheNumber) {
    Compile("his.dat",
            HistoryTable("record HIS 1000001 1000002 1 \"01\"\nrecord HIS 1000002 1000003 0 \"02\"\n"));
    int16_t old_listed = 0;
    ASSERT_EQ(datGetErsatzListeD2(conf_.c_str(), Member("0112"), "WVLD0000000000089", "1000001 A", "", nullptr,
                                  nullptr, nullptr, nullptr, &old_listed, 7),
              0);
    const std::string path = datGetTmpListPath();
    // The last record ends with two member words, 4 bytes in all. Taking 3 bytes away cuts into
    // them and leaves the earlier records whole, so the walk fails exactly at the candidate of
    // 1111111.
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);
    CEMResetErrorList(0);
    std::string text = "1111111", zb = "old";
    EXPECT_EQ(datGetZbNrFromTmpFile(&text, nullptr, &zb, nullptr, nullptr), -4);
    EXPECT_EQ(zb, "");
    // Only the last entry is compared, which leaves room for further entries noted before it.
    const Lines errors = Errors();
    EXPECT_FALSE(errors.empty());
    // EXPECT_FALSE does not stop the test, and back() must not be called on an empty list.
    if (!errors.empty()) {
        EXPECT_EQ(errors.back(), "4004 MODDAT1 datGetZbNrFromTmpFile 4");
    }
}

// ---------------------------------------------------------------- trim values

TEST_F(ErsatzListeTest, TrimValuesInRecordForm) {
    // A single record is also the last one, so its marker is 15 and not 1.
    const std::vector<uint8_t> one = {0xA1, 0xA2};
    ASSERT_EQ(datWriteCoWerteToTmpFile(1, 2, one.data(), one.size()), 0);
    EXPECT_EQ(dstest::Records(datGetCoWertePath(1)),
              (std::vector<dstest::Record>{{1, "0F" + Le16(2) + "A1A2"}}));

    const std::vector<uint8_t> three = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(datWriteCoWerteToTmpFile(3, 2, three.data(), three.size()), 0);
    EXPECT_EQ(dstest::Records(datGetCoWertePath(1)),
              (std::vector<dstest::Record>{
                  {1, "01" + Le16(2) + "0102"}, {1, "02" + Le16(2) + "0304"}, {1, "0F" + Le16(2) + "0506"}}));
    std::vector<uint8_t> back(6, 0);
    uint16_t length = 0;
    ASSERT_EQ(datReadCoWerteFromTmpFile(3, &length, back.data(), back.size()), 0);
    EXPECT_EQ(back, three);
    EXPECT_EQ(length, 2);

    // Values missing from the caller's buffer are not written from beyond it.
    EXPECT_EQ(datWriteCoWerteToTmpFile(4, 2, three.data(), three.size()), -5);
    // A record longer than the room left is refused, nothing copied past it.
    ASSERT_EQ(datWriteCoWerteToTmpFile(3, 2, three.data(), three.size()), 0);
    // The third record would need bytes 4 and 5 of a 5-byte buffer. The first two records are
    // already copied, and the filler 0xEE shows that byte 4 was not touched.
    std::vector<uint8_t> small(5, 0xEE);
    EXPECT_EQ(datReadCoWerteFromTmpFile(3, &length, small.data(), small.size()), -4);
    EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 3, 4, 0xEE}));
    // More records asked for than the file holds.
    EXPECT_EQ(datReadCoWerteFromTmpFile(4, &length, back.data(), 8), -4);
    // One entry for each of the three refused calls, in call order; the successful calls between
    // them add none.
    EXPECT_EQ(Errors(),
              (Lines{"4005 MODDAT1 datWriteCoWerteToTmpFile 3", "4004 MODDAT1 datReadCoWerteFromTmpFile 3",
                     "4004 MODDAT1 datReadCoWerteFromTmpFile 2"}));
}

TEST_F(ErsatzListeTest, TrimValuesInBlockForm) {
    // T = 1: only the record of T.
    const std::vector<uint8_t> empty = {1};
    ASSERT_EQ(datWriteDdeWerteToTmpFile(2, empty.data(), empty.size()), 0);
    EXPECT_EQ(dstest::Records(datGetCoWertePath(2)), (std::vector<dstest::Record>{{2, "01"}}));

    // T is 8 and counts itself: 1 byte for T, 4 for the first block and 3 for the second.
    const std::vector<uint8_t> blocks = {8, 0x11, 2, 0xAA, 0xBB, 0x22, 1, 0xCC};
    ASSERT_EQ(datWriteDdeWerteToTmpFile(2, blocks.data(), blocks.size()), 0);
    EXPECT_EQ(dstest::Records(datGetCoWertePath(2)),
              (std::vector<dstest::Record>{{2, "08"}, {1, "1102AABB"}, {1, "2201CC"}}));
    std::vector<uint8_t> back(8, 0);
    ASSERT_EQ(datReadDdeWerteFromTmpFile(2, back.data(), back.size()), 0);
    EXPECT_EQ(back, blocks);
    // Selector 1 is the other file.
    EXPECT_EQ(datReadDdeWerteFromTmpFile(1, back.data(), back.size()), -2);

    // A file block longer than the caller's buffer: refused at its byte step.
    std::vector<uint8_t> small(6, 0xEE);
    // The first block ends at byte 5 and fits. The second would end at 8, within T but beyond the
    // capacity of 6, so byte 5 keeps its filler.
    EXPECT_EQ(datReadDdeWerteFromTmpFile(2, small.data(), small.size()), -4);
    EXPECT_EQ(small, (std::vector<uint8_t>{8, 0x11, 2, 0xAA, 0xBB, 0xEE}));
    // A block running past T is not written.
    const std::vector<uint8_t> past = {5, 0x11, 4, 1, 2, 3, 4};
    // The block at 1 with length 4 would end at 7. The buffer does hold 7 bytes, but T is 5, so
    // the limit by T is the one tested here.
    EXPECT_EQ(datWriteDdeWerteToTmpFile(2, past.data(), past.size()), -5);
    EXPECT_EQ(Errors(),
              (Lines{"4002 MODDAT1 datReadDdeWerteFromTmpFile 1", "4004 MODDAT1 datReadDdeWerteFromTmpFile 4",
                     "4005 MODDAT1 datWriteDdeWerteToTmpFile 4"}));
}

}  // namespace
