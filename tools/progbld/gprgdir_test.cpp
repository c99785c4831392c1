/*
 * Packs small members into a temporary directory with gprogtest::Pack and reads them back through
 * the gprg_ functions, so packing and decoding are checked against each other. The fixture points
 * the reader at its own directory before a test and calls rdi_end after it. A failed open returns
 * no file, so its error is asked for with gprg_ferror(nullptr) right after the call. Other tests
 * damage the packed bytes by hand, write output files, or check that Pack refuses bad input.
 */
#include "tools/progbld/gprgdir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tools/progbld/gprog_test_util.h"

namespace {

using gprogtest::Member;

class GprgDirTest : public ::testing::Test {
  protected:
    void SetUp() override { gprogtest::UseDirectory(dir_.path()); }
    // Runs before dir_ is destroyed, so the directory still exists when the reader is ended.
    void TearDown() override { rdi_end(); }

    // The whole text of the member through getc, and the error state at its end.
    std::string ReadAll(const char* name, int* error) {
        GprgFile* f = gprg_open(name, "r");
        EXPECT_NE(f, nullptr) << name;
        if (!f) return "";
        std::string text;
        for (int c; (c = gprg_getc(f)) != EOF;)
            text += char(c);
        *error = gprg_ferror(f);
        EXPECT_EQ(gprg_close(f), 0);
        return text;
    }

    testutil::TempDir dir_;
};

TEST_F(GprgDirTest, DecodesMembersWithCrBeforeEveryLf) {
    std::string all;  // every character of the alphabet
    for (int c = 0x20; c < 0x7F; ++c) {
        if (c != '`' && c != '~') all += char(c);
    }
    all += "\t\n";
    const std::string long_text(3000, 'q');  // many refills of both buffers
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"ALL", "gprog.dat", all + all},
                                            {"LONG", "gprog.dat", long_text + "\n"},
                                            {"EMPTY", "other.dat", ""}}),
              0);
    int error = 0;
    // With 93 printable characters, the tab and the LF, all holds 95. The first CR goes in at 94,
    // before the first LF; that shifts the second LF from 189 to 190, which is 2 * 95.
    EXPECT_EQ(ReadAll("ALL", &error), (all + all).insert(all.size() - 1, "\r").insert(2 * all.size(), "\r"));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadAll("LONG", &error), long_text + "\r\n");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(ReadAll("EMPTY", &error), "");
    EXPECT_EQ(error, 0);
}

TEST_F(GprgDirTest, FirstOfTwoEqualNamesWins) {
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"TAB", "a.dat", "first\n"}, {"TAB", "b.dat", "second\n"}}), 0);
    int error = 0;
    EXPECT_EQ(ReadAll("TAB", &error), "first\r\n");
    // Names are compared exactly.
    EXPECT_EQ(gprg_open("tab", "r"), nullptr);
    // -1 tells that the directory holds no such name; a missing GPROG.DIR gives RDI_NOT_FOUND
    // instead.
    EXPECT_EQ(gprg_ferror(nullptr), -1);
    EXPECT_EQ(gprg_open("TA", "r"), nullptr);
}

TEST_F(GprgDirTest, LineReadLosesALastLineWithoutLf) {
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"M", "m.dat", "one\ntwo_longer_line\nlast"}}), 0);
    GprgFile* f = gprg_open("M", "r");
    ASSERT_NE(f, nullptr);
    // Room for seven characters and the NUL: the 17 characters of two_longer_line with its CR and
    // LF arrive as 7, 7 and 3.
    char line[8];
    std::vector<std::string> lines;
    while (gprg_fgets(line, sizeof line, f))
        lines.push_back(line);
    // The word last has no LF behind it, so gprg_fgets returns null instead of handing it over,
    // yet the error state stays 0.
    EXPECT_EQ(lines, (std::vector<std::string>{"one\r\n", "two_lon", "ger_lin", "e\r\n"}));
    EXPECT_EQ(gprg_ferror(f), 0);
    gprg_close(f);
}

TEST_F(GprgDirTest, WrongCheckByteShowsAfterTheText) {
    // The XOR of "ab\n" is 0x69; 0x00 is wrong.
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"BAD", "m.dat", "ab\n", "check=00"}, {"GOOD", "m.dat", "ab\n"}}),
              0);
    GprgFile* f = gprg_open("BAD", "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    for (int c; (c = gprg_getc(f)) != EOF;) {
        text += char(c);
        EXPECT_EQ(gprg_ferror(f), 0);  // not before the end
    }
    EXPECT_EQ(text, "ab\r\n");
    // The check byte is settled only once the text has run out, so a caller has to ask for the
    // error after EOF.
    EXPECT_EQ(gprg_ferror(f), -1);
    gprg_close(f);
    int error = 0;
    EXPECT_EQ(ReadAll("GOOD", &error), "ab\r\n");
    EXPECT_EQ(error, 0);
}

TEST_F(GprgDirTest, EndOfTextCharacterEndsTheText) {
    // The literal is split after the escape because \x1a would otherwise take in the a and f of
    // "after" as further hex digits.
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"M", "m.dat",
                                             "line\n\x1a"
                                             "after\n"}}),
              0);
    int error = 0;
    EXPECT_EQ(ReadAll("M", &error), "line\r\n");
}

TEST_F(GprgDirTest, OnlyTheOpenMemberReads) {
    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"A", "a.dat", "aaa"}, {"B", "b.dat", "bbb"}}), 0);
    GprgFile* a = gprg_open("A", "r");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(gprg_getc(a), 'a');
    // Opening a file for writing leaves the member being read open, unlike opening a second member
    // further down.
    GprgFile* out = gprg_open("x.out", "w");
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(gprg_getc(out), EOF);  // not the open member
    EXPECT_EQ(gprg_ferror(out), -1);
    EXPECT_EQ(gprg_ferror(a), 0);
    gprg_close(out);
    EXPECT_EQ(gprg_getc(a), 'a');
    GprgFile* b = gprg_open("B", "r");  // ends A
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(gprg_getc(b), 'b');
    gprg_close(b);
}

// Damaged containers end in the error state and never read beyond their data.
TEST_F(GprgDirTest, DamagedContainersAreRefused) {
    EXPECT_EQ(gprg_open("M", "r"), nullptr);  // no GPROG.DIR
    EXPECT_EQ(gprg_ferror(nullptr), RDI_NOT_FOUND);

    ASSERT_EQ(gprogtest::Pack(dir_.path(), {{"M", "m.dat", "some text\n"}}), 0);
    const std::string dir_file = dir_ / "GPROG.DIR";
    const std::string good_dir = testutil::ReadFile(dir_file);
    const std::string good_data = testutil::ReadFile(dir_ / "m.dat");
    // In a directory entry the data file name takes 13 bytes from byte 13 and the offset two bytes
    // from byte 26. The replacements keep the length, so the other fields stay in place; the
    // offset case passes a count of 2 because its second byte is a NUL.
    struct Case {
        const char* what;
        std::string dir;
        std::string data;
    } cases[] = {
        {"data file with a directory", std::string(good_dir).replace(13, 6, "../m.d"), good_data},
        {"data file name without NUL", std::string(good_dir).replace(13, 13, "mmmmmmmmmmmmm"), good_data},
        {"missing data file", std::string(good_dir).replace(13, 5, "x.dat"), good_data},
        {"wrong marker", good_dir, std::string(good_data).replace(0, 1, "\x03")},
        {"wrong format word", good_dir, std::string(good_data).replace(1, 1, "\x02")},
        {"short head", good_dir, good_data.substr(0, 5)},
        {"offset beyond the data", std::string(good_dir).replace(26, 2, "\xF0\x00", 2), good_data},
        {"short directory entry", good_dir.substr(0, 31), good_data},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testutil::WriteFile(dir_file, c.dir);
        testutil::WriteFile(dir_ / "m.dat", c.data);
        EXPECT_EQ(gprg_open("M", "r"), nullptr);
        EXPECT_NE(gprg_ferror(nullptr), 0);
    }
    // Data that ends before the character count: the text ends with -1.
    testutil::WriteFile(dir_file, good_dir);
    // Ten bytes are enough for the open to succeed, unlike the five of the short head; the
    // shortage shows only while reading.
    testutil::WriteFile(dir_ / "m.dat", good_data.substr(0, 10));
    GprgFile* f = gprg_open("M", "r");
    ASSERT_NE(f, nullptr);
    while (gprg_getc(f) != EOF) {
    }
    EXPECT_EQ(gprg_ferror(f), -1);
    gprg_close(f);
}

TEST_F(GprgDirTest, OutputFilesAreCreatedAnew) {
    // The old content has 11 characters against 5 new ones, so a tail would show if the file were
    // overwritten without being cut.
    testutil::WriteFile(dir_ / "out.vm", "old content");
    GprgFile* f = gprg_open("OUT.VM", "w");
    ASSERT_NE(f, nullptr);
    for (char c : std::string("V 1\r\n"))
        EXPECT_EQ(gprg_putc(c, f), c);
    EXPECT_EQ(gprg_close(f), 0);
    EXPECT_EQ(testutil::ReadFile(dir_ / "out.vm"), "V 1\r\n");
    // A closed file may still be passed in: it answers with -1 and an error state.
    EXPECT_EQ(gprg_putc('x', f), -1);  // closed
    EXPECT_NE(gprg_ferror(f), 0);
    EXPECT_EQ(gprg_open("much_too_long_name.vm", "w"), nullptr);
    EXPECT_EQ(gprg_ferror(nullptr), RDI_FATAL);
}

TEST(GprgPack, RefusesBadInputAndReplacesNothing) {
    testutil::TempDir dir;
    ASSERT_EQ(gprogtest::Pack(dir.path(), {{"M", "m.dat", "ok\n"}}), 0);
    const std::string before = testutil::ReadFile(dir / "GPROG.DIR");
    struct Case {
        Member member;
        const char* message;
    } cases[] = {
        {{"M", "m.dat", "caf\xE9\n"}, "not in the alphabet"},
        {{"M", "m.dat", "a`b\n"}, "not in the alphabet"},
        {{"M", "../m.dat", "x"}, "plain name"},
        {{"THIRTEEN_CHAR", "m.dat", "x"}, "1 to 12"},
        {{"M", "m.dat", "x", "check=XYZ"}, "two hex digits"},
        {{"M", "m.dat", std::string(80000, 'a')}, "65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::string err;
        EXPECT_EQ(gprogtest::Pack(dir.path(), {c.member}, &err), 1);
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_NE(err.find("members.lst:1:"), std::string::npos) << err;
        // The directory of the earlier good pack must survive a refused one byte for byte.
        EXPECT_EQ(testutil::ReadFile(dir / "GPROG.DIR"), before);
    }
}

}  // namespace
