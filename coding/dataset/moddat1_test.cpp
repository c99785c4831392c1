// Tests of the programming-table layer on tables compiled with reccomp
// (testdata/tables): ECU members, the member of an ECU name, the configuration
// line, the hardware-number, assembly-number, hardware-history and measure
// tables, number texts and data-set file names.
#include "coding/dataset/moddat1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "coding/base/cem.h"
#include "coding/base/coding_settings.h"
#include "coding/base/dloread.h"
#include "coding/dataset/dataset_test_util.h"

namespace {

using dstest::DataSetTest;

// The member of a member text (the scan must succeed).
SgMember Member(const char* text) {
    // The start value counts, because a failed scan leaves its output untouched: a bad text then
    // gives the empty member 0. The check is an EXPECT since an ASSERT needs a function that
    // returns void, so the calling test goes on after the failure.
    SgMember member = 0;
    EXPECT_EQ(datScanSgMember(text, &member), 0) << text;
    return member;
}

// Prints a member as four characters, for comparing it in readable form. It suits only members
// that print: for one that does not, such as 0 with status 4001, the EXPECT fails the calling
// test.
std::string Text(SgMember member) {
    std::string text;
    EXPECT_EQ(datPrintSgMember(&text, member), 0);
    return text;
}

// The tables of testdata/tables in the test's directory, which is the data
// directory and the working directory (npv.dat is opened by its plain name).
class ModDat1Test : public DataSetTest {
  protected:
    // Copies the compiled tables in under the names the code under test opens, then resets the
    // module state that outlives a single test. The base class goes first; its directory is the
    // target of the copies and the start of the data path.
    void SetUp() override {
        DataSetTest::SetUp();
        conf_ = Fixture("tables/kfconf04.rec", "KFCONF04.DA2");
        Fixture("tables/hwnr.rec", "hwnr.da2");
        Fixture("tables/zb01.rec", "zb01.dat");
        Fixture("tables/zb02.rec", "zb02.dat");
        Fixture("tables/hwh01.rec", "hwh01.dat");
        Fixture("tables/npv.rec", "npv.dat");
        // The slash is part of the data path: the table names expected in the configuration tests
        // are the directory, one slash and the name from the table.
        ASSERT_EQ(datSetDataPath((dir_.path() + "/").c_str()), 0);
        datSetConfFileName("KFCONF04.DA2");
        // The history list grows from call to call and is kept by the module, so a start position
        // of 1 can only be expected after a clear.
        datClearHwhNrList();
        // Comes last so that reports raised while setting up do not count; the tests compare the
        // whole error list, not just its newest entry.
        CEMResetErrorList(0);
    }
    // Direct-file mode is a switch of the module, not of the fixture. Without this reset a test
    // that turns it on would change how the following tests in the same process look up assembly
    // rows.
    void TearDown() override {
        datSetDirectFileMode(0);
        DataSetTest::TearDown();
    }

    // Path of the copied configuration table as Fixture returns it, handed to each lookup that
    // takes a configuration file.
    std::string conf_;
};

// ---------------------------------------------------------------- members

TEST_F(ModDat1Test, MemberTextsScanPrintAndCompare) {
    struct Case {
        const char* text;
        int16_t scan;         // datScanSgMember's result
        const char* printed;  // the member printed again (scan 0 only)
        std::vector<std::string> errors;
    };
    // The literals are split after an \x escape because such an escape takes in each hexadecimal
    // digit that follows: "\x7F3f" would be one oversized escape instead of the byte 7F and the
    // text 3f. The expected errors show the order of work: datCreateSgMember reports first, then
    // datScanSgMember. With "A1" the address is 0, which only the scan reports.
    const Case cases[] = {
        {"a13f", 0, "A13F", {}},
        {"A13F", 0, "A13F", {}},
        {"~\x7F"
         "3f",
         0,
         "~\x7F"
         "3F",
         {}},
        // An address that is not hexadecimal: cleared, and the scan fails.
        {"A13G", 4001, "", {"4001 MODDAT1 datCreateSgMember 2", "4001 MODDAT1 datScanSgMember 2"}},
        // A short text: missing characters count as 0, nothing past it is read.
        {"A13", 4001, "", {"4001 MODDAT1 datCreateSgMember 2", "4001 MODDAT1 datScanSgMember 2"}},
        {"A1", 4001, "", {"4001 MODDAT1 datScanSgMember 2"}},
        {"", 4001, "", {"4001 MODDAT1 datScanSgMember 2"}},
        // An index byte from 128 on is invalid: the member keeps its address only.
        {"\xC1"
         "13F",
         0,
         "",
         {"4001 MODDAT1 datCreateSgMember 1"}},
        {"\x1F"
         "13F",
         0,
         "",
         {"4001 MODDAT1 datCreateSgMember 1"}},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        // A recognisable value, so that a failed scan can be told from one that clears the member.
        SgMember member = 0x12345678;
        EXPECT_EQ(datScanSgMember(c.text, &member), c.scan) << c.text;
        EXPECT_EQ(DataSetTest::Errors(), c.errors) << c.text;
        // Three outcomes are told apart: a failed scan, a member that prints, and a scan that
        // succeeds although the index was dropped. The last has no printed text, so its halves are
        // read directly: index 0 and address 0x3346, the characters 3 and F.
        if (c.scan != 0) {
            EXPECT_EQ(member, 0x12345678u) << "untouched on failure: " << c.text;
        } else if (c.printed[0]) {
            EXPECT_EQ(Text(member), c.printed);
        } else {
            EXPECT_EQ(datSgMemberIndex(member), 0) << c.text;
            EXPECT_EQ(datSgMemberAddress(member), 0x3346);
        }
    }
    // Index a1 and address 3f: the index in the low half, the address in the high.
    const SgMember m = datCreateSgMember(0x6131, 0x3366);
    // Creation upper-cases both parts before packing them: 0x6131 (a1) becomes 0x4131 and 0x3366
    // (3f) becomes 0x3346, which gives 0x33464131.
    EXPECT_EQ(m, 0x33464131u);
    EXPECT_EQ(Text(m), "A13F");
    // The comparison answers 1 for equal and 0 for different, unlike strcmp. The next line passes
    // raw values that never went through datCreateSgMember, so the comparison has to fold case
    // itself, in the address (66 against 46) as well as in the index (61 against 41).
    EXPECT_EQ(datCompareSgMember(Member("a13f"), Member("A13F")), 1);
    EXPECT_EQ(datCompareSgMember(0x33666131, 0x33464131), 1);
    EXPECT_EQ(datCompareSgMember(Member("A13F"), Member("A13E")), 0);
    // Both parts 0: the empty member, without a report.
    CEMResetErrorList(0);
    EXPECT_EQ(datCreateSgMember(0, 0), 0u);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // Filled beforehand to show that a failed print empties the text instead of leaving the old
    // one.
    std::string text = "old";
    EXPECT_EQ(datPrintSgMember(&text, 0), 4001);
    EXPECT_EQ(text, "");
}

TEST_F(ModDat1Test, LongFormAndPartTexts) {
    const SgMember m = Member("A13F");
    uint32_t long_form = 0;
    // The long form has the characters in reading order, 41 31 33 46 for A13F, while the member
    // has the address in its high half, 0x33464131. Converting swaps the halves, so the two values
    // must not be mixed up although both are 32 bits wide.
    ASSERT_EQ(datSgMemberToLong(&m, &long_form), 0);
    EXPECT_EQ(long_form, 0x41313346u);
    SgMember back = 0;
    ASSERT_EQ(datLongToSgMember(&back, long_form), 0);
    EXPECT_EQ(back, m);
    std::string text;
    EXPECT_EQ(datPrintSgLong(&text, long_form), 0);
    EXPECT_EQ(text, "A13F");
    // Unlike datScanSgMember, the long scan keeps the case (61 and 66 for a and f) and accepts a
    // short text: "A1" fills the two high bytes, the rest stays 0, and the status is still 0.
    uint32_t scanned = 0;
    EXPECT_EQ(datScanSgLong(&scanned, "a13f"), 0);
    EXPECT_EQ(scanned, 0x61313366u);
    EXPECT_EQ(datScanSgLong(&scanned, "A1"), 0);
    EXPECT_EQ(scanned, 0x41310000u);
    EXPECT_EQ(datPrintSgIndex(&text, datSgMemberIndex(m)), 0);
    EXPECT_EQ(text, "A1");
    // Printing upper-cases as well: 0x3366 is 3f and comes out as 3F.
    EXPECT_EQ(datPrintSgAddress(&text, 0x3366), 0);
    EXPECT_EQ(text, "3F");
    // The two text functions cut a four-character text in half, the index being the first two
    // characters and the address the last two. A text of three characters is refused by both, even
    // though "AB1" has a complete index.
    EXPECT_EQ(datGetSgAddressText(&text, "AB1F"), 0);
    EXPECT_EQ(text, "1F");
    EXPECT_EQ(datGetSgIndexText(&text, "AB1F"), 0);
    EXPECT_EQ(text, "AB");
    EXPECT_EQ(datGetSgAddressText(&text, "AB1"), 4001);
    EXPECT_EQ(datGetSgIndexText(&text, "AB1"), 4001);
    EXPECT_TRUE(datIsHexChar('f'));
    EXPECT_FALSE(datIsHexChar('g'));
    // Null arguments: 4000, reported only by the scan and print functions.
    CEMResetErrorList(0);
    EXPECT_EQ(datSgMemberToLong(nullptr, &long_form), 4000);
    EXPECT_EQ(datLongToSgMember(nullptr, 0), 4000);
    EXPECT_EQ(datPrintSgLong(nullptr, 0), 4000);
    EXPECT_EQ(datScanSgLong(&scanned, nullptr), 4000);
    EXPECT_EQ(datGetSgAddressText(&text, nullptr), 4000);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    // Empties the record library's own error record, so that what dlGetError returns below stems
    // from the three reporting calls that follow.
    dlResetError();
    EXPECT_EQ(datScanSgMember(nullptr, &back), 4000);
    EXPECT_EQ(datPrintSgMember(nullptr, m), 4000);
    // This function returns the index itself instead of a status, so null gives index 0 and the
    // failure shows only in the error list.
    EXPECT_EQ(ScanSgIndex(nullptr), 0);
    EXPECT_EQ(DataSetTest::Errors(),
              (std::vector<std::string>{"4000 MODDAT1 datScanSgMember 1", "4000 MODDAT1 datPrintSgMember 1",
                                        "4000 MODDAT1 ScanSgIndex 1"}));
    int16_t module = 0, function = 0, place = 0, rc = 0;
    dlGetError(&module, &function, &place, &rc);
    EXPECT_EQ(module, 100);
    EXPECT_EQ(function, 1004);
    EXPECT_EQ(rc, 4000);
}

TEST_F(ModDat1Test, MemberOfAnEcuName) {
    SgMember m = 1;
    // The table's "EGS GETRIEBE" is the name "EGS": a blank ends it.
    EXPECT_EQ(datGetSgMemberFromSgName(conf_.c_str(), "EGS", &m), 0);
    EXPECT_EQ(Text(m), "0240");
    EXPECT_EQ(datGetSgMemberFromSgName(conf_.c_str(), "EGS GETRIEBE", &m), -4);
    // A failed name lookup sets the member to 0, where a failed datScanSgMember leaves it alone; m
    // still held 0240 from the call before.
    EXPECT_EQ(m, 0u);
    EXPECT_EQ(DataSetTest::Errors(), std::vector<std::string>{"4004 MODDAT1 datGetSgMemberFromSgName 1"});
    // The first line of a shared name, case counting.
    EXPECT_EQ(datGetSgMemberFromSgName(conf_.c_str(), "KOMBI", &m), 0);
    EXPECT_EQ(Text(m), "1230");
    EXPECT_EQ(datGetSgMemberFromSgName(conf_.c_str(), "kombi", &m), -4);
    // Across these lookups -2 means that the table could not be opened, and -4 that it was read
    // without finding the entry.
    EXPECT_EQ(datGetSgMemberFromSgName((dir_ / "nosuch.da2").c_str(), "DME", &m), -2);
    // An SGNR of three characters cannot be read: the lookup ends there.
    const std::string three = Compile("three.da2", R"(short
type 2 ME SSSS SGNR,SGADDR,SGPRIO,SGBEZ
record ME "123" "12" "01" "DME"
record ME "01" "12" "01" "DME"
)");
    CEMResetErrorList(0);
    // The second DME line is well formed and would give 0112, so -4 shows that the lookup does not
    // skip the unreadable line and carry on.
    EXPECT_EQ(datGetSgMemberFromSgName(three.c_str(), "DME", &m), -4);
    EXPECT_EQ(DataSetTest::Errors(), std::vector<std::string>{"4004 MODDAT1 datGetSgMemberFromSgName 1"});
}

// ---------------------------------------------------------------- configuration line

TEST_F(ModDat1Test, ConfigurationLineOfAMember) {
    const std::string prefix = dir_.path() + "/";
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("0112")), 0);
    // confGetSgZeile returns only a status and leaves the line in the module, so the fields must
    // be read after loading the wanted member and before another one is loaded.
    const DatConfLine& line = datGetConfLine();
    EXPECT_EQ(Text(line.member), "0112");
    EXPECT_EQ(line.sgbez, "DME");
    EXPECT_EQ(line.cabd, "dme.cab");
    EXPECT_EQ(line.csgbd, "dme.prg");
    EXPECT_EQ(line.prgmode, "rb32d2");
    // The three table names come back with the data path in front, while CABD, CSGBD and DATDIR
    // stay as they stand in the table.
    EXPECT_EQ(line.hisname, prefix + "his01.dat");
    EXPECT_EQ(line.zusbname, prefix + "zb01.dat");
    EXPECT_EQ(line.hwhname, prefix + "hwh01.dat");
    EXPECT_EQ(line.datkenn, 'D');
    EXPECT_EQ(line.datdir, "dme");
    // "rb32d2" upper-cased is one of the four modes without INDEX.
    EXPECT_FALSE(line.index_flag);
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("0240")), 0);
    EXPECT_TRUE(datGetConfLine().index_flag);
    EXPECT_EQ(datGetConfLine().sgbez, "EGS GETRIEBE");
    // Matched without regard to case.
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("123a")), 0);
    EXPECT_EQ(datGetConfLine().sgbez, "KOMBI3");

    // A member not in the table: the line emptied, DATKENN and DATDIR kept.
    EXPECT_EQ(confGetSgZeile(conf_.c_str(), Member("9999")), -4);
    EXPECT_EQ(datGetConfLine().member, 0u);
    EXPECT_EQ(datGetConfLine().sgbez, "");
    // A caller therefore has to go by the status: after a failed lookup these two fields still
    // look like those of a valid line.
    EXPECT_EQ(datGetConfLine().datkenn, 'K');
    EXPECT_EQ(datGetConfLine().datdir, "kombi");
    EXPECT_EQ(confGetSgZeile((dir_ / "nosuch.da2").c_str(), Member("0112")), -2);
    EXPECT_EQ(DataSetTest::Errors(),
              (std::vector<std::string>{"4004 MODDAT1 confGetSgZeile 2", "4002 MODDAT1 confGetSgZeile 1"}));

    std::string sgbez, cabd, zusbname, datdir;
    char datkenn = 0;
    // Null is accepted for outputs the caller does not want.
    ASSERT_EQ(confGetSgZeileFields(conf_.c_str(), Member("0112"), &sgbez, &cabd, nullptr, nullptr, &zusbname,
                                   &datkenn, &datdir, nullptr),
              0);
    EXPECT_EQ(sgbez + "|" + cabd + "|" + zusbname + "|" + datkenn + "|" + datdir,
              "DME|dme.cab|" + prefix + "zb01.dat|D|dme");
}

TEST_F(ModDat1Test, ATableNameLongerThan256WithItsPrefixFails) {
    // The limit applies to the whole name, so the directory and its slash count. With a directory
    // of 20 characters the prefix is 21: 235 letters make exactly 256 and pass, 236 make 257 and
    // fail.
    const size_t prefix = dir_.path().size() + 1;
    // Each call compiles over the same long.da2, so a returned path is good only until the next
    // call. Only HISNAME varies; the other two table names stay short and cannot be what fails.
    auto table = [&](size_t length) {
        return Compile("long.da2",
                       "short\ntype 2 ME SSSSSSSSSBSS "
                       "SGNR,SGADDR,SGPRIO,SGBEZ,CABD,CSGBD,PRGMODE,HISNAME,ZUSBNAME,DATKENN,DATDIR,"
                       "HWHNAME\nrecord ME \"01\" \"12\" \"01\" \"DME\" \"c\" \"s\" \"RB16K2\" \"" +
                           std::string(length, 'h') + "\" \"zb\" 0x44 \"d\" \"hwh\"\n");
    };
    EXPECT_EQ(confGetSgZeile(table(256 - prefix).c_str(), Member("0112")), 0);
    EXPECT_EQ(datGetConfLine().hisname.size(), 256u);
    EXPECT_EQ(confGetSgZeile(table(257 - prefix).c_str(), Member("0112")), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

// ---------------------------------------------------------------- hardware numbers

TEST_F(ModDat1Test, HardwareNumberLookup) {
    struct Case {
        const char* number;
        int16_t match;
        int16_t result;
        const char* member;  // on success
        int16_t count;       // matches of the table
        const char* rewritten;
        const char* error;  // the one report, if any
    };
    // Matches count from 1. The number 3333333 stands in the table three times, so matches 1 to 3
    // give three different ECUs and match 4 gives -102 while the count still says 3. For 5555555
    // the hardware table does have a match, hence count 1, and the failure comes from the name
    // lookup that follows.
    const Case cases[] = {
        {"3333333", 1, 0, "0112", 3, "3333333", nullptr},
        {"3333333", 2, 0, "1230", 3, "3333333", nullptr},
        {"3333333", 3, 0, "0240", 3, "3333333", nullptr},
        {"3333333", 4, -102, nullptr, 3, "3333333", "4102 MODDAT1 datGetSgMember 6"},
        // Found as exchange part number: the text becomes that number in seven digits.
        {"654321 ", 1, 0, "0112", 1, "0654321", nullptr},
        {"0", 1, -102, nullptr, 0, "0", "4102 MODDAT1 datGetSgMember 2"},
        {"abc", 1, -101, nullptr, 0, "abc", "4101 MODDAT1 datGetSgMember 1"},
        // A digit run above 32 bits is no number, never a wrapped one.
        {"12345678901", 1, -101, nullptr, 0, "12345678901", "4101 MODDAT1 datGetSgMember 1"},
        {"4294967296", 1, -101, nullptr, 0, "4294967296", "4101 MODDAT1 datGetSgMember 1"},
        {"4294967295", 1, -102, nullptr, 0, "4294967295", "4102 MODDAT1 datGetSgMember 6"},
        // A name the configuration table does not know.
        {"5555555", 1, -4, nullptr, 1, "5555555", "4004 MODDAT1 datGetSgMemberFromSgName 1"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        // The number is both input and output, as the lookup may rewrite it, so each case starts
        // from a fresh copy.
        std::string number = c.number, sgbez = "x", atnr = "x", epnr = "x";
        SgMember member = 0;
        // Not a possible count, so the check below proves that the count is written on failure
        // too, even for a text that is no number.
        int16_t count = -1;
        EXPECT_EQ(datGetSgMember(conf_.c_str(), &number, c.match, &member, &sgbez, &atnr, &epnr, &count),
                  c.result)
            << c.number << " " << c.match;
        EXPECT_EQ(count, c.count) << c.number;
        EXPECT_EQ(number, c.rewritten);
        if (c.member) {
            EXPECT_EQ(Text(member), c.member) << c.number << " " << c.match;
        }
        const std::vector<std::string> errors =
            c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(DataSetTest::Errors(), errors) << c.number << " " << c.match;
    }
    // The same text serves both calls because a match on 3333333 leaves it as it was. The count is
    // optional and passed as null here.
    std::string number = "3333333", sgbez, atnr, epnr;
    SgMember member = 0;
    ASSERT_EQ(datGetSgMember(conf_.c_str(), &number, 2, &member, &sgbez, &atnr, &epnr, nullptr), 0);
    // Part numbers come back padded to seven digits, so 4 reads 0000004 and, for match 1, a number
    // of 0 reads 0000000 instead of an empty text.
    EXPECT_EQ(sgbez + "|" + atnr + "|" + epnr, "KOMBI|3333333|0000004");
    ASSERT_EQ(datGetSgMember(conf_.c_str(), &number, 1, &member, &sgbez, &atnr, &epnr, nullptr), 0);
    EXPECT_EQ(sgbez + "|" + atnr + "|" + epnr, "DME|0000000|0000003");
}

// ---------------------------------------------------------------- assembly numbers

TEST_F(ModDat1Test, AssemblyRowOutsideDirectFileMode) {
    DatZbZeile row;
    ASSERT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0112"), "1000002", &row), 0);
    EXPECT_EQ(row.kfname, "KFCONF04.DA2");
    EXPECT_EQ(row.typnr, "2000002");
    EXPECT_EQ(row.hwnr, "1234567");
    EXPECT_EQ(row.swnr, "XXXXXXXXX");
    EXPECT_EQ(row.am, "AM02");
    EXPECT_EQ(row.index, 0);
    EXPECT_EQ(row.pin, 0);
    EXPECT_EQ(row.anzsg, 1);
    EXPECT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0112"), "1000009", &row), -102);
    EXPECT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0112"), "ZB", &row), -101);
    // The report comes from confGetSgZeile: the function first needs the member's configuration
    // line to know which assembly table to open.
    EXPECT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("9999"), "1000001", &row), -4);
    EXPECT_EQ(DataSetTest::Errors(), (std::vector<std::string>{"4102 MODDAT1 datZbNrZeileErmittelnD2 4",
                                                               "4101 MODDAT1 datZbNrZeileErmittelnD2 1",
                                                               "4004 MODDAT1 confGetSgZeile 2"}));
    // Out of direct-file mode a table without VER gives the record library's
    // status (the end of the file) without a report of its own.
    CEMResetErrorList(0);
    EXPECT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0240"), "3000001", &row), -1);
    EXPECT_EQ(CEMGetErrorCount(), 0);
}

TEST_F(ModDat1Test, AssemblyRowInDirectFileMode) {
    datSetDirectFileMode(1);
    DatZbZeile row;
    // No INIT and no VER: accepted; the index flag reads INDEX; HWNR, PIN and
    // ANZSG are not written.
    ASSERT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0240"), "3000001", &row), 0);
    EXPECT_EQ(row.index, 7);
    EXPECT_EQ(row.typnr, "4000001");
    EXPECT_EQ(row.swnr, "SW0000003");
    EXPECT_EQ(row.am, "AM03");
    // Fields that are not written keep the values of the freshly made row, so the row must be new
    // here. Joining the two texts checks in one step that both are empty.
    EXPECT_EQ(row.hwnr + row.kfname, "");
    EXPECT_EQ(row.pin + row.anzsg, 0);
    ASSERT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0112"), "1000001", &row), 0);
    EXPECT_EQ(row.swnr, "SW0000001");
    // The table of 0112 does yield a KFNAME outside direct-file mode; in this mode the field stays
    // empty.
    EXPECT_EQ(row.kfname, "");
}

TEST_F(ModDat1Test, AssemblyTableVersionAgainstTheConfigurationInUse) {
    datSetDirectFileMode(1);
    struct Case {
        const char* kfname;
        int16_t result;
    };
    // An assembly table is refused when its VER record names a later configuration than the one in
    // use. Only the bare name is compared, without directory, extension or case, and as text:
    // KFCONF1 counts as later than KFCONF04, although 1 is less than 4 as a number.
    const Case cases[] = {
        {"KFCONF05.DA2", -104},              // a newer configuration
        {"KFCONF03.DA2", 0},                 // an older one
        {"KFCONF04.DA2", 0},                 //
        {"kfconf04.da2", 0},                 // other case
        {"C:\\\\daten\\\\KFCONF04.DA2", 0},  // another directory
        {"daten/KFCONF04.DA2", 0},           //
        {"KFCONF04.XYZ", 0},                 // another extension
        {"KFCONF1", -104},                   // '1' sorts after '0'
    };
    for (const Case& c : cases) {
        // Replaces the zb01.dat from SetUp, the table that the configuration line of 0112 names.
        Compile("zb01.dat", std::string("short\ntype 1 INIT S INITSTRING\ntype 2 VER S KFNAME\n"
                                        "type 3 ZB LLLSSBB ZBNR,TYPNR,HWNR,SWNR,AM,PIN,ANZSG\n"
                                        "record INIT \"FLASH\"\nrecord VER \"") +
                                c.kfname + "\"\nrecord ZB 1000001 2000001 1234567 \"SW1\" \"AM\" 1 2\n");
        CEMResetErrorList(0);
        DatZbZeile row;
        EXPECT_EQ(datZbNrZeileErmittelnD2(conf_.c_str(), Member("0112"), "1000001", &row), c.result)
            << c.kfname;
        const std::vector<std::string> errors =
            c.result ? std::vector<std::string>{"4104 MODDAT1 datZbNrZeileErmittelnD2 3"}
                     : std::vector<std::string>{};
        EXPECT_EQ(DataSetTest::Errors(), errors) << c.kfname;
    }
}

// ---------------------------------------------------------------- hardware history

std::string HistoryTable(uint32_t number, int others) {
    // Builds a single history record: 7000000 at its head, then the fillers from 8000000 on, then
    // the number asked for with index 1. The alternatives to that number are the fillers plus the
    // head, so 198 fillers give 199. At least one filler is needed, or the group would begin with
    // a comma.
    std::string group;
    for (int i = 0; i < others; ++i)
        group += (i ? ", " : "") + std::to_string(8000000 + i) + " 1 0";
    return "short\ntype 1 HWH LBB(LBB) HWHNR1,IX1,FG1,HWHNR2,IX2,FG2\nrecord HWH 7000000 2 0 (" + group +
           ", " + std::to_string(number) + " 1 0)\n";
}

TEST_F(ModDat1Test, HardwareHistoryAlternatives) {
    // Must come first: the calls below name no history table, so it is taken from the loaded
    // configuration line, hwh01.dat for 0112.
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("0112")), 0);
    uint8_t start = 9, count = 9;
    ASSERT_EQ(datGetHwhNrListe(nullptr, 1234567, 1, &start, &count), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(count, 2);
    // The pair stands in the group of the second record.
    ASSERT_EQ(datGetHwhNrListe(nullptr, 1234567, 3, &start, &count), 0);
    // Results are appended to one shared list, and start is a position counted from 1. The first
    // call filled places 1 and 2, so this one begins at 3.
    EXPECT_EQ(start, 3);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(datGetHwhNrList(), (std::vector<uint32_t>{1111111, 2222222, 5555555, 6666666}));
    ASSERT_EQ(datGetHwhNrListe(nullptr, 9999999, 1, &start, &count), 0);
    // A pair without history is no error: status 0, start and count both 0, and the list keeps its
    // four numbers.
    EXPECT_EQ(start + count, 0);
    EXPECT_EQ(datGetHwhNrList().size(), 4u);
}

TEST_F(ModDat1Test, HardwareHistoryListHoldsAtMost199Numbers) {
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("0112")), 0);
    uint8_t start = 0, count = 0;
    Compile("hwh01.dat", HistoryTable(1234567, 198));
    ASSERT_EQ(datGetHwhNrListe(nullptr, 1234567, 1, &start, &count), 0);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(count, 199);
    EXPECT_EQ(datGetHwhNrList().front(), 7000000u);
    // The list would reach 200.
    EXPECT_EQ(datGetHwhNrListe(nullptr, 1234567, 1, &start, &count), -1);
    // A record that does not fit is refused as a whole; the list is neither cut short nor emptied.
    EXPECT_EQ(datGetHwhNrList().size(), 199u);
    // A record with 200 other numbers.
    datClearHwhNrList();
    Compile("hwh01.dat", HistoryTable(1234567, 199));
    EXPECT_EQ(datGetHwhNrListe(nullptr, 1234567, 1, &start, &count), -1);
    EXPECT_EQ(datGetHwhNrList().size(), 0u);
    EXPECT_EQ(CEMGetErrorCount(), 0);
    std::remove((dir_ / "hwh01.dat").c_str());
    EXPECT_EQ(datGetHwhNrListe(nullptr, 1234567, 1, &start, &count), -2);
}

// ---------------------------------------------------------------- measures

TEST_F(ModDat1Test, MeasuresOfAnOldAssemblyNumber) {
    struct Case {
        int16_t occurrence;
        const char* old_zb;
        int16_t result;
        const char* fields;  // new assembly number|SWNR|AM|MNR
    };
    // Occurrences count from 1, so 0 and a number past the last both give 1, no measure. In these
    // cases 3 goes with a real software number and 2 with one made up of X characters, so a
    // positive result still has to be told apart.
    const Case cases[] = {
        {1, "1000001", 3, "1000011|SW0000011|AM11|3"},
        {2, "1000001", 3, "1000021|SW0000021|AM21|5"},
        {3, "1000001", 1, "|||0"},
        {1, "1000002", 2, "1000012|XXXXXXXXX|AM12|4"},
        {2, "1000002", 1, "|||0"},
        {0, "1000001", 1, "|||0"},
        {1, "ZB", -101, "|||0"},
    };
    for (const Case& c : cases) {
        // Filled beforehand to show that each output is cleared when there is no measure or the
        // number is unreadable.
        std::string new_zb = "x", swnr = "x", am = "x";
        uint8_t mnr = 9;
        EXPECT_EQ(datMassnahmeErmittelnD2(c.occurrence, c.old_zb, &new_zb, &swnr, &am, &mnr), c.result)
            << c.occurrence << " " << c.old_zb;
        EXPECT_EQ(new_zb + "|" + swnr + "|" + am + "|" + std::to_string(mnr), c.fields);
    }
    std::remove((dir_ / "npv.dat").c_str());
    EXPECT_EQ(datMassnahmeErmittelnD2(1, "1000001", nullptr, nullptr, nullptr, nullptr), -2);
}

// Each lookup reads its table to the end for what the table lacks, the table
// filled past two of stdio's blocks: a read that fails part way is a
// record-library error (4100, -100), never a line or measure not found. A
// failed first read is the table not opening.
TEST_F(ModDat1Test, ATableWhoseReadFailsPartWayIsNoMissingRecord) {
    std::string conf = "short\ntype 2 ME SSSSSSSSSBSS "
                       "SGNR,SGADDR,SGPRIO,SGBEZ,CABD,CSGBD,PRGMODE,HISNAME,ZUSBNAME,DATKENN,DATDIR,HWHNAME\n";
    std::string npv = "fixed 32\nlayout LLSSB ZBANR,ZBNNR,SWNR,AM,MNR\n";
    // The fillers must never match what is looked up, or the read would stop early. Their index
    // bytes run from 20 to 25 and their address from 00 to 63 in hexadecimal, so 9999 is not among
    // them, and the old assembly numbers start at 2000000, above 1000001.
    for (int i = 0; i < 600; ++i) {
        // Exactly large enough: two digits, quote, blank, quote and two digits make seven
        // characters plus the terminating NUL. The quotes inside end the SGNR text and begin the
        // SGADDR text of the record.
        char member[8];
        std::snprintf(member, sizeof member, "%02X\" \"%02X", 0x20 + i / 100, i % 100);
        conf += std::string("record ME \"") + member +
                "\" \"01\" \"FILL\" \"f.cab\" \"f.prg\" \"RB16K2\" \"-\" \"zbf.dat\" 0x46 \"fill\" \"-\"\n";
        npv += "record " + std::to_string(2000000 + i) + " 2000001 \"SW0000001\" \"AM1\" 1\n";
    }
    const std::string big = Compile("big.da2", conf);
    Compile("npv.dat", npv);
    struct Case {
        const char* table;
        std::function<int()> call;
        // Expected statuses: with no read failing, with the first read failing, and with a later
        // read failing. The measure lookup says not found with 1, the two others with -4.
        int clean, opened, fault;
    };
    const Case cases[] = {
        {"big.da2", [&big] { return int(confGetSgZeile(big.c_str(), Member("9999"))); }, -4, -2, -100},
        {"big.da2",
         [&big] {
             SgMember m = 0;
             return int(datGetSgMemberFromSgName(big.c_str(), "NOSUCH", &m));
         },
         -4, -2, -100},
        {"npv.dat", [] { return int(datMassnahmeErmittelnD2(1, "1000001", nullptr, nullptr, nullptr, nullptr)); },
         1, -2, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        testutil::TempDir scratch;
        const auto answers = dstest::AnswersWithEachReadOf(scratch.path(), c.table, c.call);
        dstest::ExpectEachReadFaultReported(answers, c.clean, c.opened, c.fault);
    }
}

// ---------------------------------------------------------------- texts and names

TEST_F(ModDat1Test, NumberTexts) {
    struct Case {
        const char* text;
        int16_t result;
        uint32_t value;
    };
    // The scan takes the leading digits and stops at the first other character, so "0000123abc" is
    // 123, but a text that does not begin with a digit fails. The limit is on the value and not
    // the length: fifteen digits with leading zeros pass, while 4294967296, one more than 32 bits
    // hold, does not.
    const Case cases[] = {{"0000123abc", 0, 123},
                          {"4294967295", 0, 4294967295u},
                          {"4294967296", -1, 0},
                          {"99999999999", -1, 0},
                          {"", -1, 0},
                          {" 1", -1, 0},
                          {"000000000000001", 0, 1}};
    for (const Case& c : cases) {
        uint32_t value = 0;
        EXPECT_EQ(datScanNumber(c.text, &value), c.result) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    uint32_t value = 0;
    EXPECT_EQ(datScanNumber(nullptr, &value), -1);
    std::string text;
    // Seven digits are a minimum width: 123 is padded, and a ten-digit number is printed in full.
    datPrintNumber(123, &text);
    EXPECT_EQ(text, "0000123");
    datPrintNumber(4294967295u, &text);
    EXPECT_EQ(text, "4294967295");
}

TEST_F(ModDat1Test, DataSetFileNames) {
    // File names depend on the loaded configuration line: for 0112 it supplies the leading D
    // (DATKENN) and the directory dme (DATDIR).
    ASSERT_EQ(confGetSgZeile(conf_.c_str(), Member("0112")), 0);
    std::string name, directory;
    // The nine characters are split into seven digits and a two-character ending, which follows
    // ".0" in the name: 1234567 and PA give D1234567.0PA.
    ASSERT_EQ(datGetDsFileName("1234567PA", &name, &directory), 0);
    EXPECT_EQ(name, "D1234567.0PA");
    EXPECT_EQ(directory, "dme");
    // Too short: nothing taken from beyond the text.
    EXPECT_EQ(datGetDsFileName("1234567P", &name, &directory), -1);
    EXPECT_EQ(datGetDsFileName(nullptr, &name, &directory), -1);
    // Only the first seven characters are used, so xyz is dropped; the index character comes after
    // them, and the ending .0PA is the same whatever the text says.
    ASSERT_EQ(datGetPrgDsFileName("7654321xyz", 'A', &name, &directory), 0);
    EXPECT_EQ(name, "7654321A.0PA");
    EXPECT_EQ(directory, "DMEP.DIR");
    EXPECT_EQ(datGetPrgDsFileName("765432", 'A', &name, &directory), -1);
    // A row without an index character: no name with a NUL byte in it.
    EXPECT_EQ(datGetPrgDsFileName("7654321", '\0', &name, &directory), -1);
}

}  // namespace
