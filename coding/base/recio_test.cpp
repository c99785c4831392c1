#include "coding/base/recio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "faultinject/readfault.h"
#include "common/test_util.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// A container with three members and its index files, written by an
// independent generator; the container is opened by name from the working
// directory, as the index gives no directory for it.
class RecIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::string cmd = "python3 " TREL_TESTDATA "/make_container.py '" + dir_.path() + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        recSetCodPathMode(0);
    }
    // The whole member through recFread in pieces of 7 bytes.
    std::string ReadMember(FILE* f) {
        std::string out;
        char buf[7];
        size_t n;
        while ((n = recFread(buf, 1, sizeof buf, f)) > 0)
            out.append(buf, n);
        return out;
    }
    std::string Index() const { return dir_ / "INDEX.DIR"; }
    TempDir dir_;
};

TEST_F(RecIoTest, EachMemberReadsBackByteForByteAndEndsAtItsEnd) {
    for (const char* member : {"ABCDEFGH.DAT", "LONGMEMBERNAME12.DAT", "C.DAT"}) {
        FILE* f = recFopenMember(Index().c_str(), member);
        ASSERT_NE(f, nullptr) << member;
        const std::string expected = ReadFile(dir_ / (std::string("expect_") + member));
        EXPECT_EQ(recFileLength(f), long(expected.size()));
        EXPECT_EQ(ReadMember(f), expected) << member;
        EXPECT_NE(recFeof(f), 0);
        EXPECT_EQ(recFgetc(f), EOF);
        EXPECT_EQ(recFclose(f), 0);
    }
}

TEST_F(RecIoTest, ReadsAreCutAtTheMemberEnd) {
    FILE* f = recFopenMember(Index().c_str(), "C.DAT");  // 10 bytes, then "TAIL"
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_EQ(recFread(buf, 4, 3, f), 2u);
    EXPECT_EQ(recFread(buf, 4, 1, f), 0u);  // 2 bytes remain: no whole item
    EXPECT_EQ(recFeof(f), 0);
    EXPECT_EQ(recFread(buf, 1, 4, f), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(recFread(buf, 1, 1, f), 0u);
    EXPECT_NE(recFeof(f), 0);

    // Positions are container positions: a position taken with recFtell leads back.
    ASSERT_EQ(recFseek(f, recFtell(f) - 1, SEEK_SET), 0);
    EXPECT_EQ(recFgetc(f), '9');
    EXPECT_EQ(recFgetc(f), EOF);
    EXPECT_NE(recFeof(f), 0);
    recFclose(f);
}

TEST_F(RecIoTest, DirIsSearchedBeforeDi2AndNamesAreKeyedInUpperCase) {
    uint32_t offset = 0, length = 0;
    std::string container;
    const std::string base = dir_ / "index";
    ASSERT_EQ(recFindMember(base.c_str(), "LONGMEMBERNAME12.DAT", &offset, &length, &container), 0);
    EXPECT_EQ(length, 200u);  // the .dir entry, not the .di2 one
    EXPECT_EQ(container, "DATEN.CON");
    EXPECT_EQ(recFindMember(base.c_str(), "C.DAT", &offset, &length, nullptr), 0);
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(recFindMember(base.c_str(), "c.dat", nullptr, nullptr, nullptr), -1);  // exact in the index
    EXPECT_EQ(recFindMember(base.c_str(), "ABC.DAT", nullptr, nullptr, nullptr), -1);

    // recFopenMember converts the key: a name in other case, with a directory, is found.
    FILE* f = recFopenMember(Index().c_str(), "sgdat\\c.dat");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadMember(f), "0123456789");
    recFclose(f);
    EXPECT_EQ(recFopenMember(Index().c_str(), "abc.dat"), nullptr);  // stored in lower case: never found
}

// An index that cannot be opened or read says nothing of the members after
// the failure: the lookup fails (-2), never answers "not listed" (-1).
TEST_F(RecIoTest, AnIndexReadThatFailsIsAnErrorNotAnUnlistedMember) {
    const std::string base = dir_ / "index";
    readfault::EachReadFailed(
        dir_ / "faults", [] {},
        [&] {
            uint32_t length = 0;
            const int rc = recFindMember(base.c_str(), "C.DAT", nullptr, &length, nullptr);
            return rc == -2 || (rc == 0 && length == 10) ? 0 : 1;
        },
        readfault::Answers0);
}

TEST_F(RecIoTest, BadEntriesAndMissingMarkersOpenNothing) {
    const std::string bad = dir_ / "bad";
    EXPECT_EQ(recFindMember(bad.c_str(), "C.DAT", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(recFopenMember((dir_ / "nomark.dir").c_str(), "C.DAT"), nullptr);
    EXPECT_EQ(recFopenMember((dir_ / "none.dir").c_str(), "C.DAT"), nullptr);
    EXPECT_EQ(recFopenMember((dir_ / "escape.dir").c_str(), "C.DAT"), nullptr);  // a directory in the index
    // No window is left: a plain file has its own length and end.
    FILE* f = recFopen("DATEN.CON", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(recFileLength(f), 248);
    recFclose(f);
}

TEST_F(RecIoTest, SecondMemberMovesTheWindow) {
    FILE* a = recFopenMember(Index().c_str(), "C.DAT");
    FILE* b = recFopenMember(Index().c_str(), "ABCDEFGH.DAT");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    char buf[64];
    EXPECT_EQ(recFread(buf, 1, 14, a), 14u);  // the first member's stream reads on into "TAIL"
    EXPECT_EQ(std::string(buf + 10, 4), "TAIL");
    EXPECT_EQ(recFileLength(b), 27);
    recFclose(a);
    recFclose(b);
}

TEST_F(RecIoTest, LinesLoseTheirLineEnd) {
    WriteFile(dir_ / "lines.txt", "AB\r\nC\n");
    FILE* f = recFopen("LINES.TXT", "rb");
    ASSERT_NE(f, nullptr);
    char line[16];
    EXPECT_STREQ(recFgets(line, sizeof line, f), "AB");
    EXPECT_STREQ(recFgets(line, sizeof line, f), "C");
    EXPECT_EQ(recFgets(line, sizeof line, f), nullptr);
    recFclose(f);
}

TEST_F(RecIoTest, OpenModeOneSearchesTheReadPath) {
    mkdir((dir_ / "sub").c_str(), 0755);
    WriteFile(dir_ / "sub/only.dat", "x");
    setenv("COD_READ_PATH", (dir_ / "sub").c_str(), 1);
    EXPECT_EQ(recFopen("only.dat", "rb"), nullptr);
    recSetCodPathMode(1);
    FILE* f = recFopen("some\\dir\\ONLY.DAT", "rb");
    ASSERT_NE(f, nullptr);
    recFclose(f);
    EXPECT_EQ(recRemove((dir_ / "sub/only.dat").c_str()), 0);
    EXPECT_EQ(recRemove((dir_ / "sub/only.dat").c_str()), -1);
}

TEST(RecIo, CaseCopiesAndVersion) {
    char buf[6];
    char* end = recStrCpyUpper(buf, sizeof buf, "ab.Dat");
    EXPECT_STREQ(buf, "AB.DA");
    EXPECT_EQ(end, buf + 5);
    recStrCpyLower(buf, sizeof buf, "AB.D");
    EXPECT_STREQ(buf, "ab.d");
    EXPECT_STREQ(recGetLibVersion(), "2.1.0");
}

}  // namespace
