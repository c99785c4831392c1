// Tests of the KF configuration table class on an installation in data mode 2
// whose converted configuration table is compiled with reccomp
// (testdata/tables/kfconf04.rec).
#include "coding/dataset/kfconf.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "coding/base/cem.h"
#include "coding/base/kfdirs.h"
#include "coding/dataset/dataset_test_util.h"

namespace {

// The number of open file descriptors of the process.
size_t OpenFiles() {
    size_t n = 0;
    // The iterator itself holds a descriptor on the directory, and that one is counted too. It
    // cancels out when two results are compared, so a single result is no absolute count.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

class KfConfTest : public dstest::KfKonvTreeTest {
  protected:
    void SetUp() override {
        KfKonvTreeTest::SetUp();
        // The table lies on disk under an upper-case name, while the error texts checked below
        // carry kfconf04.da2 in lower case with backslashes: they show the path as the class
        // builds it.
        KonvFixture("tables/kfconf04.rec", "KFCONF04.DA2");
        StartModeTwo();
    }
};

TEST_F(KfConfTest, LinesInTableOrder) {
    CKfConf conf;
    KfConfLine line;
    // No Open is needed before this call; GetFirstLine opens the table of a fresh object itself.
    ASSERT_EQ(conf.GetFirstLine(&line), 0);
    EXPECT_EQ(line.sgnr + line.sgaddr + "|" + line.sgprio + "|" + line.sgbez, "0112|01|DME");
    ASSERT_EQ(conf.GetNextLine(&line), 0);
    EXPECT_EQ(line.sgbez, "EGS GETRIEBE");
    // '123a' finds the line of '123A'; the table stays open behind it.
    ASSERT_EQ(conf.GetLineOfSgMember("123a", &line), 0);
    EXPECT_EQ(line.sgbez, "KOMBI3");
    // The search leaves the read position behind the line it found, so this is the line after
    // KOMBI3 and not the second line of the table.
    ASSERT_EQ(conf.GetNextLine(&line), 0);
    EXPECT_EQ(line.sgbez, "RADIO");
    int lines = 0;
    while (conf.GetNextLine(&line) == 0)
        ++lines;
    EXPECT_EQ(lines, 7);
    EXPECT_EQ(CEMGetErrorCount(), 0);  // the end is not reported
    // Running into the end has closed the table. ReadRecord does not open it by itself and reports
    // 1003, while the search in the next statement opens it again and gets as far as "not found".
    EXPECT_EQ(conf.ReadRecord(&line), 1003);
    EXPECT_EQ(conf.GetLineOfSgMember("9999", &line), 3025);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"1003 KFCONF CKfConf::ReadRecord 1",
                                                  "3025 KFCONF CKfConf::GetLineOfSgMember 2"}));
    EXPECT_EQ(ErrorText(1), "SgMember nicht in der " + root_.path() + "\\data\\konv\\kfconf04.da2 gefunden");
}

TEST_F(KfConfTest, PrioritiesOfALongName) {
    CKfConf conf;
    uint16_t count = 0;
    // The member only serves to find its long name; the lines of that name are counted. 1230 is a
    // KOMBI, a name it shares with 1231, hence 2.
    ASSERT_EQ(conf.GetNrOfPriosFromSgMember("1230", &count), 0);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(conf.GetNrOfPriosFromSgMember("1642", &count), 0);
    EXPECT_EQ(count, 3);
    // An unknown member is reported once, by GetLineOfSgMember; the counting method passes the
    // code on without an entry of its own. Null arguments it reports itself, as steps 1 and 2.
    EXPECT_EQ(conf.GetNrOfPriosFromSgMember("9999", &count), 3025);
    EXPECT_EQ(conf.GetNrOfPriosFromSgMember(nullptr, &count), 1003);
    EXPECT_EQ(conf.GetNrOfPriosFromSgMember("1230", nullptr), 1003);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"3025 KFCONF CKfConf::GetLineOfSgMember 2",
                                                  "1003 KFCONF CKfConf::GetNrOfPriosFromSgMember 1",
                                                  "1003 KFCONF CKfConf::GetNrOfPriosFromSgMember 2"}));
}

TEST_F(KfConfTest, MemberOfTheNthPriority) {
    // SORT: '10', '02' and ' 9' rank as 2, 9, 10, not as texts.
    struct Case {
        int16_t number;
        int result;
        const char* member;
    };
    // Number counts from 1, and -1 picks the same member as 1. Compared as texts, ' 9' would come
    // before '02' and 1642 would be first; by value 2 comes first, which is 1641. 0, -2 and 100
    // are refused as arguments (1003), whereas 4 is a permitted number that this group of three
    // cannot fill (3025).
    const Case cases[] = {{1, 0, "1641"}, {2, 0, "1642"}, {3, 0, "1640"},  {-1, 0, "1641"},
                          {4, 3025, ""},  {0, 1003, ""},  {100, 1003, ""}, {-2, 1003, ""}};
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        CKfConf conf;
        std::string member;
        EXPECT_EQ(conf.ConvertSgMemberWithNumber("1640", c.number, &member), c.result) << c.number;
        EXPECT_EQ(member, c.member) << c.number;
    }
    // The error list outlives the objects, so it is emptied here to make entry 0 belong to the
    // next call.
    CEMResetErrorList(0);
    CKfConf conf;
    std::string member;
    EXPECT_EQ(conf.ConvertSgMemberWithNumber("1640", 100, &member), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 KFCONF CKfConf::ConvertSgMemberWithNumber 2"});
    EXPECT_EQ(ErrorText(0), "Parameter Number = 100");
    CEMResetErrorList(0);
    EXPECT_EQ(conf.ConvertSgMemberWithNumber("1640", 4, &member), 3025);
    EXPECT_EQ(Errors(), std::vector<std::string>{"3025 KFCONF CKfConf::ConvertSgMemberWithNumber 5"});
    EXPECT_EQ(ErrorText(0), "SgMember 1640 nur 3 statt 4 mal in der " + root_.path() +
                                "\\data\\konv\\kfconf04.da2 gefunden");
}

TEST_F(KfConfTest, MoreThan100MembersOfOneNameCloseTheTable) {
    std::string table =
        "short\ntype 1 VER S KFNAME\ntype 2 ME SSSS SGNR,SGADDR,SGPRIO,SGBEZ\n"
        "record VER \"KFCONF04.DA2\"\n";
    for (int i = 0; i < 101; ++i) {
        char line[64];
        // Index and address both derive from i, which makes each member unique: i = 0 gives 2000,
        // i = 16 gives 2110, i = 100 gives 2664. Name and priority stay the same, so all 101 fall
        // into one group, one more than the limit.
        std::snprintf(line, sizeof line, "record ME \"%02X\" \"%02X\" \"01\" \"VIEL\"\n", 0x20 + i / 16, i);
        table += line;
    }
    // This replaces the fixture table after the start in data mode 2; the class sees the new
    // content because it reads the table when it opens it.
    Konv("KFCONF04.DA2", table);
    const size_t before = OpenFiles();
    CKfConf conf;
    std::string member;
    // Number 1 alone would be within range; the call fails because the whole group is collected
    // before a member is picked.
    EXPECT_EQ(conf.ConvertSgMemberWithNumber("2000", 1, &member), 1003);
    EXPECT_EQ(Errors(), std::vector<std::string>{"1003 KFCONF CKfConf::ConvertSgMemberWithNumber 4"});
    EXPECT_EQ(ErrorText(0).substr(0, 21), "Mehr als 100 VIEL in ");
    // conf is still alive here, so the error path must have closed the table, not the destructor.
    EXPECT_EQ(OpenFiles(), before);
}

TEST_F(KfConfTest, MemberOfALongName) {
    CKfConf conf;
    std::string member;
    // Two of priority 1: the first in the table; case does not count.
    ASSERT_EQ(conf.GetSgMemberFromLongName("licht", &member), 0);
    EXPECT_EQ(member, "1350");
    ASSERT_EQ(conf.GetSgMemberFromLongName("KOMBI", &member), 0);
    EXPECT_EQ(member, "1231");
    // Priorities of 100 and above are never chosen.
    EXPECT_EQ(conf.GetSgMemberFromLongName("HOCH", &member), 3025);
    EXPECT_EQ(Errors(), std::vector<std::string>{"3025 KFCONF CKfConf::GetSgMemberFromLongName 3"});
    EXPECT_EQ(ErrorText(0),
              "HOCH nicht in der Datei " + root_.path() + "\\data\\konv\\kfconf04.da2 gefunden");
}

TEST_F(KfConfTest, MemberOfTheSameGroupAtAnotherAddress) {
    struct Case {
        const char* member;
        const char* address;
        int result;
        const char* out;
        const char* error;
    };
    // The address is hexadecimal text, with or without 0x, and takes the place of the member's
    // last two characters. Step 4 means the given member is not in the table, step 5 that the new
    // one is not (1232), step 6 that both exist under different long names (1230 is KOMBI, 1270 is
    // RADIO). Step 3 covers addresses above FF and texts that are no number.
    const Case cases[] = {
        {"1230", "31", 0, "1231", nullptr},
        {"1230", "0x31", 0, "1231", nullptr},
        {"1230", "32", 3025, "", "3025 KFCONF CKfConf::ConvertSgMemberWithAddress 5"},
        {"9930", "31", 3025, "", "3025 KFCONF CKfConf::ConvertSgMemberWithAddress 4"},
        {"1230", "70", 3025, "", "3025 KFCONF CKfConf::ConvertSgMemberWithAddress 6"},
        {"1230", "100", 1003, "", "1003 KFCONF CKfConf::ConvertSgMemberWithAddress 3"},
        // Not wrapped into 16 bits: 10000 is above FF, not 00.
        {"1230", "10000", 1003, "", "1003 KFCONF CKfConf::ConvertSgMemberWithAddress 3"},
        {"1230", "zz", 1003, "", "1003 KFCONF CKfConf::ConvertSgMemberWithAddress 3"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        CKfConf conf;
        std::string out;
        EXPECT_EQ(conf.ConvertSgMemberWithAddress(c.member, c.address, &out), c.result) << c.address;
        EXPECT_EQ(out, c.out);
        // A null error stands for an empty list; it needs its own branch because a std::string
        // must not be built from a null pointer.
        const std::vector<std::string> errors =
            c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{};
        EXPECT_EQ(Errors(), errors) << c.member << " " << c.address;
    }
    CEMResetErrorList(0);
    CKfConf conf;
    std::string out;
    EXPECT_EQ(conf.ConvertSgMemberWithAddress("1230", "70", &out), 3025);
    EXPECT_EQ(ErrorText(0), "Unterschiedliche Langnamen KOMBI RADIO");
    // The list is not reset between the two calls, so the text of this one is entry 1.
    EXPECT_EQ(conf.ConvertSgMemberWithAddress("1230", "100", &out), 1003);
    EXPECT_EQ(ErrorText(1), "Parameter Address (0x0100) > 0xFF");
}

TEST_F(KfConfTest, OpenFailures) {
    std::filesystem::remove(root_ / "data/konv/KFCONF04.DA2");
    CKfConf conf;
    KfConfLine line;
    EXPECT_EQ(conf.GetFirstLine(&line), 3024);
    EXPECT_EQ(ErrorText(0), "konnte " + root_.path() + "\\data\\konv\\kfconf04.da2 nicht öffnen");
    // The data mode is shared by the whole process. It is put back before the checks that follow,
    // so that later tests do not run in mode 3.
    const int16_t mode = kfdirsGetDataMode();
    kfdirsSetDataMode(3);
    CEMResetErrorList(0);
    EXPECT_EQ(conf.Open(), 1003);
    kfdirsSetDataMode(mode);
    // The path function reports first and Open adds its own entry, which is why the text of Open
    // is entry 1.
    EXPECT_EQ(Errors(),
              (std::vector<std::string>{"1003 COAPIKF getConfFile 2", "1003 KFCONF CKfConf::Open 1"}));
    EXPECT_EQ(ErrorText(1), "COAPI nicht initialisiert");
}

// The destructor closes a table left open.
TEST_F(KfConfTest, DestructorClosesTheTable) {
    const size_t before = OpenFiles();
    {
        CKfConf conf;
        KfConfLine line;
        ASSERT_EQ(conf.GetFirstLine(&line), 0);
        // An open table costs exactly one descriptor. The inner block ends the object's life
        // before the last count.
        EXPECT_EQ(OpenFiles(), before + 1);
    }
    EXPECT_EQ(OpenFiles(), before);
}

}  // namespace
