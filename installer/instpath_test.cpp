// Tests of the installer's path helpers.
#include "installer/instpath.h"

#include <filesystem>

#include "installer/inst_test_util.h"
#include "installer/instlog.h"

namespace {

class InstPathTest : public InstTestDir {
  protected:
    void SetUp() override { VLogResetState(); }
};

TEST_F(InstPathTest, Normalize) {
    // The base is put in front of relative paths only. Runs of forward slashes collapse to one
    // backslash, but "a/\b" becomes "a\\b", because existing backslashes are kept; this also
    // preserves the start of "\\server".
    const struct {
        const char* path;
        const char* base;
        const char* expect;
    } cases[] = {
        {"a//b", "C:\\x", "C:\\x\\a\\b"}, {"\\\\server\\share", nullptr, "\\\\server\\share"},
        {"C:/x/y", "\\base", "C:\\x\\y"}, {"/opt//zan/", "\\ignored", "\\opt\\zan\\"},
        {"a/\\b", "\\t", "\\t\\a\\\\b"},  {"rel", nullptr, "rel"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PchNormalizePath(c.path, c.base).value_or("<none>"), c.expect) << c.path;
    EXPECT_FALSE(PchNormalizePath(nullptr, "x"));
    EXPECT_FALSE(PchNormalizePath("", "x"));
    // A drive letter with a colon is enough, even without a separator after it.
    EXPECT_TRUE(IsAbsolutePath("C:x"));
    EXPECT_TRUE(IsAbsolutePath("\\x"));
    EXPECT_FALSE(IsAbsolutePath("x\\y"));
    EXPECT_FALSE(IsAbsolutePath(nullptr));
}

TEST_F(InstPathTest, CreateAndShorten) {
    // Mixes the slashes of the test folder with backslashes and ends in one; all must work as
    // separators.
    const std::string deep = Path("a\\b\\c\\");
    EXPECT_EQ(WCreatePath(deep.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
    EXPECT_EQ(WCreatePath(""), 1);
    EXPECT_EQ(WCreatePath(nullptr), 1);
    Write(Path("file"), "x");
    // A regular file stands where a parent folder is needed.
    EXPECT_EQ(WCreatePath((Path("file") + "\\sub").c_str()), 1);
    EXPECT_EQ(PchShortenText(std::string(80, 'x')), std::string(80, 'x'));
    // Up to 80 characters stay whole; 81 are cut to 76 plus three dots, 79 in all.
    EXPECT_EQ(PchShortenText(std::string(81, 'x')), std::string(76, 'x') + "...");
}

TEST_F(InstPathTest, NamesAndFolders) {
    for (const char* good : {"A", "pkg-1.2", "a b", "..x"})
        EXPECT_TRUE(WIsPlainPackageName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb", "a\x7f"})
        EXPECT_FALSE(WIsPlainPackageName(bad)) << bad;
    EXPECT_TRUE(WIsRootedNonRootPath("\\opt\\zan"));
    EXPECT_FALSE(WIsRootedNonRootPath("\\"));
    EXPECT_FALSE(WIsRootedNonRootPath("//"));
    EXPECT_FALSE(WIsRootedNonRootPath("C:\\x"));
    EXPECT_FALSE(WIsRootedNonRootPath("opt"));
    EXPECT_TRUE(WPathIsInside("\\opt\\zan\\ac", "/opt/zan"));
    // The folder counts as inside itself, whatever its separators.
    EXPECT_TRUE(WPathIsInside("/opt/zan", "\\opt\\zan\\"));
    // A common prefix is not enough: the match must end at a separator.
    EXPECT_FALSE(WPathIsInside("\\opt\\zanx", "\\opt\\zan"));
    EXPECT_FALSE(WPathIsInside("\\opt\\zan\\..\\etc", "\\opt\\zan"));
    // The folder does not exist yet, but a figure is still expected.
    EXPECT_GT(LlFreeBytesAt(Path("not/there")), 0);
}

}  // namespace
