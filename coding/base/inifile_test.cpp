/*
 * Drives CIniFile through real files: a test builds a path in env_, in most cases writes raw bytes
 * there, loads the object and checks what the getters return. The tests that change a file also
 * compare the bytes left on disk, so line ends, blank lines and order count as part of the
 * behaviour. Lookups ignore case while deletes do not, and both sides of that rule are pinned
 * here.
 */
#include "coding/base/inifile.h"

#include <gtest/gtest.h>
#include <errno.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "coding/base/coding_test_env.h"

namespace {

using testutil::CodingEnv;
using testutil::ReadFile;
using testutil::WriteFile;

class IniFileTest : public ::testing::Test {
  protected:
    std::string Path(const char* name) { return env_ / name; }
    CodingEnv env_;
};

TEST_F(IniFileTest, SectionsAndKeysAreEnumeratedInFileOrder) {
    WriteFile(Path("e.ini"), "x=1\r\n[A] ;comment\r\nkey=1\r\nk2=2\r\n;c=3\r\n [Indented]\r\n[B]\r\n");
    auto ini = CIniFile::Load(Path("e.ini"));
    ASSERT_NE(ini, nullptr);
    // An argument of 1 starts the listing again and 0 goes on from the last hit; nullptr marks the
    // end. The key x, which stands before the first section, produces no entry, and neither does
    // the header with a blank before its bracket.
    EXPECT_STREQ(ini->GetNextSection(1), "A");
    EXPECT_STREQ(ini->GetNextSection(0), "B");
    EXPECT_EQ(ini->GetNextSection(0), nullptr);
    EXPECT_STREQ(ini->GetNextKey(1, "a"), "key");
    EXPECT_STREQ(ini->GetNextKey(0, "a"), "k2");
    EXPECT_EQ(ini->GetNextKey(0, "a"), nullptr);
    EXPECT_EQ(ini->HasSection("b"), 1);
    EXPECT_EQ(ini->HasSection("Indented"), 0);
    EXPECT_EQ(ini->HasKey("KEY", "A"), 1);
    // Sets the section used by later calls that leave the section argument out.
    ini->SetSection("A");
    EXPECT_EQ(ini->HasKey("k2"), 1);
    EXPECT_EQ(ini->HasKey("c"), 0);

    auto missing = CIniFile::Load(Path("none.ini"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->GetNextSection(1), nullptr);
    EXPECT_EQ(missing->GetNextKey(1, "A"), nullptr);
}

// A file that is there and cannot be read (here a folder in its place, whose
// read fails) fails where it is loaded, so no getter can give a default for a
// value it holds; a missing file loads as an empty one.
TEST_F(IniFileTest, AnUnreadableFileFailsToLoadAndAMissingOneLoadsEmpty) {
    std::filesystem::create_directory(Path("folder.ini"));
    // Cleared first, so that a value other than 0 afterwards must come from the failed load.
    errno = 0;
    EXPECT_EQ(CIniFile::Load(Path("folder.ini")), nullptr);
    EXPECT_NE(errno, 0);
    const auto missing = CIniFile::Load(Path("none.ini"));
    ASSERT_NE(missing, nullptr);
    // The default passes through the same trimming as a value: "d " comes back as "d".
    EXPECT_STREQ(missing->GetString("k", "d ", "S"), "d");
    EXPECT_EQ(missing->GetInt("k", 7, "S"), 7);
    EXPECT_EQ(missing->GetNextSection(1), nullptr);
}

TEST_F(IniFileTest, DeletingRewritesTheFileWithoutTheLines) {
    const std::string before =
        "; head\r\nx=0\r\n[A]\r\nkey=1\r\n; about A\r\nKEY=2\r\nkey =3\r\n[B]\r\nkey=4\r\n[A]\r\nkey=5\n";
    WriteFile(Path("d.ini"), before);
    auto ini = CIniFile::Load(Path("d.ini"));
    ASSERT_NE(ini, nullptr);
    // Both [A] blocks are searched, so key=1 and the last line key=5 go, while key=4 in [B] and
    // the comment inside [A] stay.
    EXPECT_EQ(ini->DeleteKey("key", "A"), 1);  // exact names: KEY and "key " stay
    EXPECT_EQ(ReadFile(Path("d.ini")),
              "; head\r\nx=0\r\n[A]\r\n; about A\r\nKEY=2\r\nkey =3\r\n[B]\r\nkey=4\r\n[A]\r\n");
    WriteFile(Path("d.ini"), before);
    // Every block of that name goes, with its header, keys and comments.
    EXPECT_EQ(ini->DeleteSection("A"), 1);
    EXPECT_EQ(ReadFile(Path("d.ini")), "; head\r\nx=0\r\n[B]\r\nkey=4\r\n");
    EXPECT_EQ(ini->DeleteSection("a"), 1);  // case matters: nothing goes
    EXPECT_EQ(ReadFile(Path("d.ini")), "; head\r\nx=0\r\n[B]\r\nkey=4\r\n");

    auto missing = CIniFile::Load(Path("none.ini"));
    ASSERT_NE(missing, nullptr);
    // Deleting gives 0 when there is no file, unlike the 1 for a name that is not found in an
    // existing one.
    EXPECT_EQ(missing->DeleteSection("A"), 0);
}

TEST_F(IniFileTest, TypedReadsAndWrites) {
    auto ini = CIniFile::Load(Path("t.ini"));
    ASSERT_NE(ini, nullptr);
    ini->SetSection("Setup");
    EXPECT_EQ(ini->WriteString("Name", "coapi"), 1);
    EXPECT_EQ(ini->WriteInt("Count", -3), 1);
    // A section given in the call takes precedence over the one from SetSection, which stays in
    // force for the reads below.
    EXPECT_EQ(ini->WriteLong("Big", 2000000000L, "Other"), 1);
    EXPECT_STREQ(ini->GetString("name", "d"), "coapi");
    EXPECT_STREQ(ini->GetString("missing", nullptr), "");
    EXPECT_EQ(ini->GetInt("Count", 0), -3);
    EXPECT_EQ(ini->GetLong("Big", 0, "other"), 2000000000L);
    EXPECT_EQ(ini->GetLong("Missing", 77), 77);
    EXPECT_EQ(ReadFile(Path("t.ini")),
              "[Setup]\r\nName=coapi\r\nCount=-3\r\n\r\n[Other]\r\nBig=2000000000\r\n");

    // The object follows the file to its new name, so the next read still finds the value; after
    // Remove the same read falls back to the default.
    EXPECT_EQ(ini->Rename(Path("u.ini")), 1);
    EXPECT_STREQ(ini->GetString("Name", "d"), "coapi");
    EXPECT_EQ(ini->Remove(), 1);
    EXPECT_STREQ(ini->GetString("Name", "d"), "d");
}

// Counts calls of the ValueTooLong hook, which makes an overlong value distinguishable from other
// null results.
class CountingIni : public CIniFile {
  public:
    explicit CountingIni(const std::string& file) : CIniFile(file) {}
    int too_long = 0;

  protected:
    void ValueTooLong() override { ++too_long; }
};

TEST_F(IniFileTest, LongValuesAreReadWholeUpTo30000Bytes) {
    WriteFile(Path("l.ini"),
              "[S]\nmid=" + std::string(5000, 'm') + "\nhuge=" + std::string(31000, 'h') + "\n");
    auto ini = CIniFile::Load<CountingIni>(Path("l.ini"));
    ASSERT_NE(ini, nullptr);
    const char* mid = ini->GetString("mid", "", "S");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(std::string(mid).size(), 5000u);
    // 31000 bytes exceed the limit: the result is nullptr and not the default "", and the hook
    // runs once. The 5000 bytes of mid stay below it.
    EXPECT_EQ(ini->GetString("huge", "", "S"), nullptr);
    EXPECT_EQ(ini->too_long, 1);
}

TEST_F(IniFileTest, BareNamesLieInTheWindowsDirectory) {
    // Set before the load, because a name without a directory is resolved against this variable.
    setenv("WINDIR", env_.root().c_str(), 1);
    auto ini = CIniFile::Load("x.ini");
    ASSERT_NE(ini, nullptr);
    EXPECT_EQ(ini->GetFile().GetFullName(), DirPathWindowsForm(env_.root()) + "\\x.ini");
    EXPECT_EQ(ini->WriteString("k", "v", "S"), 1);
    EXPECT_EQ(ReadFile(Path("x.ini")), "[S]\r\nk=v\r\n");
}

}  // namespace
