// Tests of the work list of installed factory data packages: the data
// directory's entries through the real member lookup of the KF configuration
// table, the C array handed out and freed, and the refused arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/wdp_test_util.h"

namespace {

using Lines = std::vector<std::string>;

class WorkListTest : public wdptest::WdpTest {
  protected:
    // The work list as texts; it is freed again.
    Lines WorkList() {
        char** list = reinterpret_cast<char**>(1);
        EXPECT_EQ(coapiKfGetWorkList(0, &list, 99), 0);
        Lines out;
        if (list == reinterpret_cast<char**>(1)) return out;
        for (char** entry = list; *entry; ++entry)
            out.push_back(*entry);
        EXPECT_EQ(coapiKfFreeWorkList(list), 0);
        return out;
    }
    // The entries of module COAPIKF as "code module function step" lines.
    static Lines Ours() {
        Lines out;
        for (const std::string& line : dstest::ErrorLines())
            if (line.find(" COAPIKF ") != std::string::npos) out.push_back(line);
        return out;
    }
};

TEST_F(WorkListTest, ListsThePackagesWithADataLineOfFamiliesInListingOrder) {
    struct Entry {
        const char* dir;        // below data/
        const char* data_file;  // the package data file below it; null: none
        const char* content;
        bool listed;
    };
    const Entry entries[] = {
        // A package with a data line after "$" and ";" lines; the directory's
        // case does not matter, the name is listed in upper case.
        {"dme", "DME.DAT", "$SG 0112\r\n;comment line\r\n01 dme.0pa 1000001\r\n", true},
        // Only "$" and ";" lines, however long.
        {"EGS", "EGS.DAT", "$SG 0240 with a long line\r\n;----------------------\r\n", false},
        // Only lines of at most 7 characters (CR LF not counted), two such
        // packages in a row: both are dropped.
        {"KLIMA", "KLIMA.DAT", "1234567\r\n", false},
        {"KOMBI", "kombi.dat", "1234567\r\n\r\nabc\n", false},
        // Reserved names never count, even when a family has such a long name.
        {"Konv.tmp5", "KONV.TMP5.DAT", "01 data line\r\n", false},
        {"gdaten", "GDATEN.DAT", "01 data line\r\n", false},
        {"DEVELOP", "DEVELOP.DAT", "01 data line\r\n", false},
        // A name without member.
        {"ORPHAN", "ORPHAN.DAT", "01 data line\r\n", false},
    };
    for (const Entry& e : entries)
        Write(std::string("data/") + e.dir + "/" + e.data_file, e.content);
    testutil::WriteFile(env_ / "data/LICHT", "01 data line\r\n");  // a family's name on a plain file
    Lines expected;
    for (const Entry& e : entries) {
        std::string name = e.dir;
        for (char& c : name)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        if (e.listed) expected.push_back(name);
    }
    EXPECT_EQ(WorkList(), expected);
    EXPECT_EQ(Ours(), Lines{});

    // A data line of 8 characters makes KOMBI a package; DME without its
    // package data file is none.
    Write("data/KOMBI/kombi.dat", "12345678\n");
    ASSERT_EQ(std::remove((env_ / "data/dme/DME.DAT").c_str()), 0);
    EXPECT_EQ(WorkList(), Lines{"KOMBI"});
}

TEST_F(WorkListTest, NoPackageGivesOnlyTheNullEntry) {
    char** list = nullptr;
    ASSERT_EQ(coapiKfGetWorkList(0, &list, 0), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], nullptr);
    EXPECT_EQ(coapiKfFreeWorkList(list), 0);
    // A data directory that cannot be listed gives the same.
    ASSERT_EQ(std::system(("rm -rf '" + (env_ / "data") + "'").c_str()), 0);
    testutil::WriteFile(env_ / "data", "a file in place of the data directory");
    EXPECT_EQ(WorkList(), Lines{});
}

TEST_F(WorkListTest, RefusesANullListAndOtherIdentifiers) {
    struct Case {
        int16_t identifier;
        bool null_list;
        int step;
        const char* text;
    };
    const Case cases[] = {
        {0, true, 1, "WorkList == NULL"},
        {3, true, 1, "WorkList == NULL"},  // the list is looked at first
        {1, false, 2, "ListIdentifier NOT IMPLEMENTED"},
        {3, false, 2, "ListIdentifier NOT IMPLEMENTED"},
        {6, false, 2, "ListIdentifier NOT IMPLEMENTED"},
        {-1, false, 3, "ListIdentifier UNDEFINED"},
        {7, false, 3, "ListIdentifier UNDEFINED"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        char** list = nullptr;
        EXPECT_EQ(coapiKfGetWorkList(c.identifier, c.null_list ? nullptr : &list, 0), 1003) << c.identifier;
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(dstest::ErrorLines(), Lines{"1003 COAPIKF coapiKfGetWorkList " + std::to_string(c.step)});
        EXPECT_EQ(dstest::FirstErrorText(0), c.text);
    }
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfFreeWorkList(nullptr), 1003);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1003 COAPIKF coapiKfFreeWorkList 1"});
    EXPECT_EQ(dstest::FirstErrorText(0), "WorkList == NULL");
}

}  // namespace
