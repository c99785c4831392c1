// Tests of the installer's path helpers.
#include "installer/media/instpath.h"

#include <filesystem>

#include "faultinject/faultsweep.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instresume.h"
#include "installer/inst_test_util.h"

namespace {

class InstPathTest : public InstTestDir {
  protected:
    void SetUp() override { VLogResetState(); }
};

TEST_F(InstPathTest, Normalize) {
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
    EXPECT_TRUE(IsAbsolutePath("C:x"));
    EXPECT_TRUE(IsAbsolutePath("\\x"));
    EXPECT_FALSE(IsAbsolutePath("x\\y"));
    EXPECT_FALSE(IsAbsolutePath(nullptr));
}

TEST_F(InstPathTest, CreateAndShorten) {
    const std::string deep = Path("a\\b\\c\\");
    EXPECT_EQ(WCreatePath(deep.c_str()), 0);
    EXPECT_TRUE(std::filesystem::is_directory(Path("a/b/c")));
    EXPECT_EQ(WCreatePath(""), 1);
    EXPECT_EQ(WCreatePath(nullptr), 1);
    Write(Path("file"), "x");
    EXPECT_EQ(WCreatePath((Path("file") + "\\sub").c_str()), 1);
    EXPECT_EQ(PchShortenText(std::string(80, 'x')), std::string(80, 'x'));
    EXPECT_EQ(PchShortenText(std::string(81, 'x')), std::string(76, 'x') + "...");
}

// Every folder a run makes is noted in its record before it is made, and
// only those: a folder that was there is not noted, so a rollback keeps it.
TEST_F(InstPathTest, FoldersAreNotedBeforeTheyAreMadeAndOnlyThose) {
    InstRun& run = InstRunState();
    run.sysconf_dir = Path("sys");
    run.target_dir = Path("t");
    std::filesystem::create_directories(Path("sys"));
    std::filesystem::create_directories(Path("t/there"));
    VRunRecordBegin(true);
    EXPECT_EQ(WMakeFolders(Path("t/there/new/deeper/")), 0);
    EXPECT_EQ(WMakeFolders(Path("t/there/new")), 0);
    EXPECT_EQ(WCreatePath((Path("t") + "\\other").c_str()), 0);
    Write(Path("t/file"), "x");
    EXPECT_NE(WMakeFolders(Path("t/file/sub")), 0);
    EXPECT_EQ(WReadRunRecord().made,
              (std::vector<std::string>{Path("t/there/new"), Path("t/there/new/deeper"), Path("t/other"),
                                        Path("t/file")}));
    EXPECT_TRUE(std::filesystem::is_directory(Path("t/there/new/deeper")));
    VRunRecordEnd();
}

// A level whose lookup fails may be a folder that was there: the call
// fails and notes nothing, so a rollback never removes a folder it did not
// make. Each lookup and listing of the call is failed in turn.
TEST_F(InstPathTest, ALevelWhoseLookupFailsIsNeverNotedAsMade) {
    InstRun& run = InstRunState();
    run.sysconf_dir = Path("sys");
    run.target_dir = Path("t");
    std::filesystem::create_directories(Path("sys"));
    faultsweep::Injector injector(Path("faults"));
    // Laid out anew, the record begun, WMakeFolders run in the child with
    // the fault, and what the record then notes.
    auto make = [&](const std::vector<std::string>& env) {
        std::filesystem::remove_all(Path("t"));
        std::filesystem::create_directories(Path("t/there"));
        VRunRecordBegin(true);
        const int rc = faultsweep::RunForked(env, [&] { return WMakeFolders(Path("t/there/new")); });
        const std::vector<std::string> made = WReadRunRecord().made;
        VRunRecordEnd();
        std::string noted;
        for (const std::string& m : made)
            noted += ", noted " + m;
        if (rc != 0) return "failed" + noted;
        return made == std::vector<std::string>{Path("t/there/new")} ? std::string("made")
                                                                     : "made, noted wrong";
    };
    ASSERT_EQ(make(injector.Env()), "made");
    const FaultShared counts = injector.Read();
    for (int kind : {kFaultStat, kFaultList, kFaultOpenRead}) {
        for (uint64_t n = 1; n <= counts.count[kind]; ++n) {
            const std::string at = std::string(faultsweep::KindName(kind)) + ":" + std::to_string(n);
            injector.Reset();
            const std::string seen = make(injector.Env(at, "EIO"));
            EXPECT_TRUE(seen == "made" || seen == "failed" || seen == "failed, noted " + Path("t/there/new"))
                << at << ": " << seen;
        }
    }
}

TEST_F(InstPathTest, NamesAndFolders) {
    for (const char* good : {"A", "pkg-1.2", "a b", "..x"})
        EXPECT_TRUE(WIsPlainName(good)) << good;
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\tb", "a\x7f"})
        EXPECT_FALSE(WIsPlainName(bad)) << bad;
    EXPECT_TRUE(WIsRootedNonRootPath("\\opt\\zan"));
    EXPECT_FALSE(WIsRootedNonRootPath("\\"));
    EXPECT_FALSE(WIsRootedNonRootPath("//"));
    EXPECT_FALSE(WIsRootedNonRootPath("C:\\x"));
    EXPECT_FALSE(WIsRootedNonRootPath("opt"));
    EXPECT_TRUE(WPathIsInside("\\opt\\zan\\ac", "/opt/zan"));
    EXPECT_TRUE(WPathIsInside("/opt/zan", "\\opt\\zan\\"));
    EXPECT_FALSE(WPathIsInside("\\opt\\zanx", "\\opt\\zan"));
    EXPECT_FALSE(WPathIsInside("\\opt\\zan\\..\\etc", "\\opt\\zan"));
    EXPECT_GT(LlFreeBytesAt(Path("not/there")), 0);
}

// Paths of package descriptions against the target folder, the strict form
// and the folder operations, in one table.
TEST_F(InstPathTest, TargetPathsStayInsideTheTargetFolder) {
    InstRunState() = InstRun{};
    std::filesystem::create_directories(Path("Target/Bin"));
    WSetTargetPath(Path("target").c_str());  // another letter case: the same folder
    const std::string t = *PchNormalizePath(Path("target").c_str(), nullptr);
    const struct {
        const char* path;
        std::string expect;  // "" refused
    } cases[] = {
        {"bin", t + "\\bin"},
        {"a//b\\\\c", t + "\\a\\b\\c"},
        {".\\x", t + "\\.\\x"},
        {"..\\x", ""},
        {"bin\\..\\..\\x", ""},
        {"a\\..", ""},
        {"C:\\x", ""},
        {"c:rel", ""},
        {"/etc", ""},
        {"\\\\server\\share", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PchNormalizeTargetPath(c.path).value_or(""), c.expect) << c.path;
    EXPECT_EQ(PchNormalizeTargetPath((Path("TARGET") + "/bin").c_str()).value_or(""),
              *PchNormalizePath((Path("TARGET") + "/bin").c_str(), nullptr));
    EXPECT_FALSE(PchNormalizeTargetPath((Path("targetx") + "/bin").c_str()));
    EXPECT_FALSE(PchNormalizeTargetPath(nullptr));
    // The check pass's tree counts as inside.
    InstRunState().check_root = Path("check");
    EXPECT_TRUE(PchNormalizeTargetPath((Path("check") + "/_tmpAbsolutePath/x").c_str()));
    // Without a target folder only relative paths are kept.
    InstRunState() = InstRun{};
    EXPECT_EQ(PchNormalizeTargetPath("a/b").value_or(""), "a\\b");
    EXPECT_FALSE(PchNormalizeTargetPath("/a"));
    EXPECT_FALSE(PchNormalizeTargetPath("../a"));
    // The strict form drops repeated separators also at the start.
    EXPECT_EQ(PchNormalizePathStrict("\\\\server//x", nullptr).value_or(""), "\\server\\x");
    EXPECT_EQ(PchNormalizePathStrict("a//b", "\\base\\").value_or(""), "\\base\\a\\b");
    EXPECT_EQ(PchNormalizePath("\\\\server//x", nullptr).value_or(""), "\\\\server\\x");
}

}  // namespace
