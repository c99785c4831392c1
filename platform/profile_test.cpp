/*
 * Runs the profile functions on real files, with a fresh temporary folder for each test. The
 * reading tests look values up in a shared sample file, while the writing tests compare the whole
 * resulting text, so line ends and untouched lines are checked too. Tables of cases drive most
 * tests, and a failing case does not stop the ones after it. The last test points WINDIR at its
 * own folder to see where a bare file name leads.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "common/test_util.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Expects text with bare LF line ends: "a\nb" becomes "a\r\nb", but a CR already there would be
// doubled.
std::string ToCrLf(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(Profile, ReadsFromHandWrittenFilesWithLfAndCrLf) {
    TempDir dir;
    const std::string lf = ReadFile(TREL_TESTDATA "/sample.ini");
    // Stops here on an empty sample, as every lookup below would otherwise fail for the same
    // reason.
    ASSERT_FALSE(lf.empty());
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"Trace", "GesamtTrace", "d", "ON"},
        {"TRACE", "aswtrace", "d", "off"},          // names without regard to case; the first key wins
        {"Trace", "AswTraceFile", "d", "ASW.TRC"},  // blanks and quotes removed
        {"Trace", "Quoted", "d", "single"},
        {"Trace", "Half", "d", "\"open"},
        {"Trace", "Empty", "d", ""},  // present but empty: not the default
        {"Trace", "NoEquals", "d", "d"},
        {"Trace", "Inline", "d", "value ; not a comment"},
        {"Trace", "Commented", "d", "d"},
        {"trace", "Later", "d", "d"},  // only the first section of a name counts
        {"Pfadangaben", "QXX_PFAD_DATEN", "", "..\\daten"},
        {"Missing", "GesamtTrace", "dflt  ", "dflt"},  // trailing blanks of the default go
        {" Spaced ", "K", "d", "v"},
        {"", "top", "d", "d"},
    };
    // Both variants must give identical results; a reader that kept the CR would return "ON\r" for
    // the first case.
    for (const char* variant : {"lf", "crlf"}) {
        const std::string file = dir / (std::string(variant) + ".ini");
        WriteFile(file, variant[0] == 'l' ? lf : ToCrLf(lf));
        for (const Case& c : cases) {
            EXPECT_EQ(platform::ProfileGetString(c.section, c.key, c.def, file), c.expected)
                << variant << " " << c.section << "/" << c.key;
            // The longest expected value has 21 characters, so nothing is cut here and both
            // readers must agree.
            char buf[64];
            int n = platform::GetPrivateProfileString(c.section, c.key, c.def, buf, sizeof buf, file.c_str());
            EXPECT_EQ(std::string(buf, size_t(n)), c.expected);
        }
        EXPECT_EQ(platform::ProfileGetSections(file),
                  (std::vector<std::string>{"Trace", "Pfadangaben", "Spaced"}));
        // NoEquals is listed as a key although looking up its value gives the default.
        EXPECT_EQ(platform::ProfileGetKeys("trace", file),
                  (std::vector<std::string>{"GesamtTrace", "AswTrace", "AswTraceFile", "Quoted", "Half",
                                            "Empty", "NoEquals", "Inline"}));
    }
}

TEST(Profile, IntegersTakeTheLeadingNumber) {
    TempDir dir;
    const std::string file = dir / "sample.ini";
    WriteFile(file, ReadFile(TREL_TESTDATA "/sample.ini"));
    struct Case {
        const char* key;
        int expected;
    } cases[] = {{"Number", 42}, {"Negative", -7}, {"Hex", 0}, {"Text", 0}, {"Missing", 99}};
    // Only Missing yields the default 99; Hex and Text are present, so they give 0 instead.
    for (const Case& c : cases) {
        EXPECT_EQ(platform::GetPrivateProfileInt("Pfadangaben", c.key, 99, file.c_str()), c.expected)
            << c.key;
    }
    // An empty value counts as missing for a number, while the string lookup of the same key
    // returns "".
    EXPECT_EQ(platform::GetPrivateProfileInt("Trace", "Empty", 5, file.c_str()), 5);
    EXPECT_EQ(platform::GetPrivateProfileInt("Trace", "x", 5, (dir / "none.ini").c_str()), 5);
}

TEST(Profile, BuffersAreCutLikeTheWindowsFunctions) {
    TempDir dir;
    const std::string file = dir / "a.ini";
    WriteFile(file, "[S]\r\nkey=abcdef\r\nk2=x\r\n[T]\r\n");
    char buf[16];
    // Size 4 leaves room for three characters and the ending zero, which is not counted.
    EXPECT_EQ(platform::GetPrivateProfileString("S", "key", "", buf, 4, file.c_str()), 3);
    EXPECT_STREQ(buf, "abc");
    // "key" and "k2" with their zeros make 4 + 3 = 7; the closing zero is written but not counted,
    // hence the comparison over 8 bytes.
    EXPECT_EQ(platform::GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, file.c_str()), 7);
    EXPECT_EQ(std::string(buf, 8), std::string("key\0k2\0\0", 8));
    // The full list needs 8 bytes, so with 5 it is cut to three characters and two zeros, and 5 -
    // 2 is returned.
    EXPECT_EQ(platform::GetPrivateProfileString("S", nullptr, "", buf, 5, file.c_str()), 3);
    EXPECT_EQ(std::string(buf, 5), std::string("key\0\0", 5));
    EXPECT_EQ(platform::GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str()), 4);
    EXPECT_EQ(std::string(buf, 5), std::string("S\0T\0\0", 5));
    // A section without keys still gets its two zeros, replacing the section list left in the
    // buffer.
    EXPECT_EQ(platform::GetPrivateProfileString("T", nullptr, "", buf, sizeof buf, file.c_str()), 0);
    EXPECT_EQ(std::string(buf, 2), std::string("\0\0", 2));
    EXPECT_EQ(platform::GetPrivateProfileString("S", "key", "", buf, 0, file.c_str()), 0);
}

TEST(Profile, WritesCreateReplaceAndDelete) {
    TempDir dir;
    struct Case {
        const char* before;  // null: no file
        const char* section;
        // Null deletes the whole section.
        const char* key;
        // Null deletes the key.
        const char* value;
        // An edit turns all lines into CR LF, even those it does not touch; without an edit the LF
        // stays. Existing spelling is kept ("Key" although "key" is written), and a new section is
        // set off by a blank line unless the file is new.
        const char* after;
    } cases[] = {
        {"[A]\r\nk=1\r\n", "A", "k", "2", "[A]\r\nk=2\r\n"},
        {"[Sec]\nKey = 1\n", "SEC", "key", "2", "[Sec]\r\nKey=2\r\n"},
        {"[A]\nk=1\n\n[B]\nx=1\n", "A", "n", "5", "[A]\r\nk=1\r\nn=5\r\n\r\n[B]\r\nx=1\r\n"},
        {"[A]\nk=1", "B", "x", "y", "[A]\r\nk=1\r\n\r\n[B]\r\nx=y\r\n"},
        {nullptr, "S", "k", "v", "[S]\r\nk=v\r\n"},
        {"[A]\nk=1\nm=2\n", "A", "k", nullptr, "[A]\r\nm=2\r\n"},
        {"x=0\n[A]\n;c\nk=1\n[B]\nm=2\n", "a", nullptr, nullptr, "x=0\r\n[B]\r\nm=2\r\n"},
        {"[A]\nk=1\n", "Z", nullptr, nullptr, "[A]\nk=1\n"},  // nothing to delete: unchanged
    };
    for (const Case& c : cases) {
        const std::string file = dir / "w.ini";
        // All cases share one file name, so the case without a file needs the previous result
        // gone.
        unlink(file.c_str());
        if (c.before) WriteFile(file, c.before);
        EXPECT_EQ(platform::WritePrivateProfileString(c.section, c.key, c.value, file.c_str()), 1);
        EXPECT_EQ(ReadFile(file), c.after) << (c.before ? c.before : "(none)");
    }
}

TEST(Profile, WritesRefuseLineBreaksAndReplaceTheFileAsAWhole) {
    TempDir dir;
    const std::string file = dir / "w.ini";
    WriteFile(file, "[A]\r\nk=1\r\n");
    // Accepted as it stands, this value would add a section line of its own to the file.
    EXPECT_EQ(platform::WritePrivateProfileString("A", "k", "2\r\n[B]", file.c_str()), 0);
    EXPECT_EQ(platform::WritePrivateProfileString("A\n", "k", "2", file.c_str()), 0);
    EXPECT_EQ(platform::WritePrivateProfileString(nullptr, "k", "2", file.c_str()), 0);
    EXPECT_EQ(ReadFile(file), "[A]\r\nk=1\r\n");

    // The new content arrives by rename: a second link still shows the old file,
    // and no temporary file is left beside it.
    const std::string link = dir / "old.ini";
    // Both names now share one inode, so writing in place would change the text seen through
    // either.
    ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    EXPECT_EQ(platform::WritePrivateProfileString("A", "k", "3", file.c_str()), 1);
    EXPECT_EQ(ReadFile(file), "[A]\r\nk=3\r\n");
    EXPECT_EQ(ReadFile(link), "[A]\r\nk=1\r\n");
    // Counts hidden names too: w.ini and old.ini make 2, and a leftover temporary file would make
    // 3.
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
}

TEST(Profile, NamesWithoutDirectoryLieInTheWindowsDirectory) {
    TempDir dir;
    setenv("WINDIR", dir.path().c_str(), 1);
    EXPECT_EQ(platform::WritePrivateProfileString("S", "k", "v", "bare.ini"), 1);
    EXPECT_EQ(ReadFile(dir / "bare.ini"), "[S]\r\nk=v\r\n");
    // The file name is also found without regard to case.
    EXPECT_EQ(platform::ProfileGetString("s", "K", "", "BARE.INI"), "v");
    // A refused name reads like a missing file: the default comes back.
    EXPECT_EQ(platform::ProfileGetString("s", "K", "none", "C:\\bare.ini"), "none");  // drive refused
}

}  // namespace
