// Tests of the check pass: the roots in the private temporary folder
// (update0, then update1 while update0 exists) or the -e folder, the mapping
// of targets into the check tree, a dry run of a package that writes only
// into the check tree, and a same-version package whose check script passes.
#include "installer/engine/instcheck.h"

#include <stdlib.h>

#include <optional>
#include <string>

#include "installer/app/instlog.h"
#include "installer/engine/inst_proc_test_util.h"

namespace fs = std::filesystem;

namespace {

std::string Host(const std::string& path) {
    std::string host;
    platform::PathResolve(path, &host);
    return host;
}

class CheckTest : public ProcTest {
  protected:
    void SetUp() override {
        ProcTest::SetUp();
        fs::create_directories(Path("tmp"));
        const char* tmpdir = getenv("TMPDIR");
        saved_tmpdir_ = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
        setenv("TMPDIR", Path("tmp").c_str(), 1);
        WSetTargetPath(target_.c_str());
    }
    void TearDown() override {
        // TMPDIR of the tests before.
        if (saved_tmpdir_)
            setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            unsetenv("TMPDIR");
        InstRunState().check_root.clear();
        ProcTest::TearDown();
    }
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(CheckTest, RootsAreUpdateNInTheTemporaryFolderOrTheCheckFolder) {
    std::string rel, abs;
    ASSERT_TRUE(CreateTempDirs(&rel, &abs));
    EXPECT_EQ(rel, Path("tmp") + "\\update0\\");
    EXPECT_EQ(abs, Path("tmp") + "\\update0\\_tmpAbsolutePath\\");
    EXPECT_FALSE(fs::exists(Path("tmp/update0")));  // made only when something is written
    fs::create_directories(Path("tmp/update0"));
    ASSERT_TRUE(CreateTempDirs(&rel, &abs));
    EXPECT_EQ(rel, Path("tmp") + "\\update1\\");
    EXPECT_STREQ(PchGetCheckRelativeRoot(), rel.c_str());
    EXPECT_STREQ(PchGetCheckAbsoluteRoot(), abs.c_str());
    InstRunState().check_dir = Path("chk") + "\\";
    ASSERT_TRUE(CreateTempDirs(&rel, &abs));
    EXPECT_EQ(rel, Path("chk") + "\\");
    EXPECT_EQ(abs, Path("chk") + "\\_tmpAbsolutePath\\");
}

TEST_F(CheckTest, TargetsMapIntoTheCheckTree) {
    ASSERT_TRUE(CreateTempDirs(nullptr, nullptr));
    const std::string rel = PchGetCheckRelativeRoot(), abs = PchGetCheckAbsoluteRoot();
    const struct {
        const char* target;
        std::string mapped;
    } cases[] = {
        {"D:\\data\\f.txt", abs + "D\\data\\f.txt"},
        {"C:\\app\\x", abs + "C\\app\\x"},
        {"bin\\f.txt", rel + "bin\\f.txt"},
        {"\\opt\\x", abs + "\\opt\\x"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(GetTemporaryCheckPath(c.target, &out)) << c.target;
        EXPECT_EQ(out, c.mapped);
    }
    std::string out;
    EXPECT_FALSE(GetTemporaryCheckPath(nullptr, &out));
    EXPECT_FALSE(GetTemporaryCheckPath(std::string(260, 'x').c_str(), &out));
}

std::string CheckMedium(bool with_drive) {
    return std::string(R"({"application": "ZANWS", "version": "1.0.0.0", "packages": [
  {"name": "ck", "version": "1.0.0.0",
   "scripts": {"pre": [{"name": "pre.sh", "origin": "scripts", "target": "scripts", "type": "exec",
                        "content": "#!/bin/sh\nexit 0\n"}],
               "check": [{"name": "check.sh", "origin": "scripts", "target": "scripts", "type": "exec",
                          "content": "#!/bin/sh\nexit 0\n"}]},
   "components": [{"name": "main", "files": [
      {"name": "f.txt", "origin": "f", "target": "bin", "content": "f\n"},
)") + (with_drive ? R"({"name": "g.txt", "origin": "f", "target": "D:\\data", "content": "g\n"},)" : "") +
           R"(
      {"name": "old.txt", "origin": "f", "target": "bin", "type": "remove", "content": "o\n"}],
     "directories": [{"target": "work"}]}]}]})";
}

// A package not installed: every file and folder lands in the check tree,
// nothing anywhere else; the remove entry of a non-delta package only logs.
TEST_F(CheckTest, DryRunWritesOnlyIntoTheCheckTree) {
    MakeMedium(CheckMedium(true), Path("m"));
    Medium m = Open(Path("m"), kOpInstall);
    const std::vector<std::string> before = Files(dir_);
    int error = 0;
    EXPECT_TRUE(WChecklAllPkgs(m.list, m.sys, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(InstRunState().error_count, 0);
    const std::string rel = Host(PchGetCheckRelativeRoot()), abs = Host(PchGetCheckAbsoluteRoot());
    EXPECT_EQ(rel, Path("tmp/update0/"));
    EXPECT_EQ(Read(rel + "bin/f.txt"), "f\n");
    EXPECT_EQ(Read(abs + "D/data/g.txt"), "g\n");
    EXPECT_TRUE(fs::is_directory(rel + "work"));
    EXPECT_TRUE(fs::exists(rel + "scripts/pre.sh"));
    EXPECT_FALSE(fs::exists(rel + "scripts/check.sh"));  // not installed: no check
    EXPECT_TRUE(fs::is_empty(target_));
    // Outside the check tree only the log changed.
    std::vector<std::string> after;
    for (const std::string& f : Files(dir_))
        if (f.rfind("tmp/", 0) != 0) after.push_back(f);
    EXPECT_EQ(after, before);
    EXPECT_NE(Read(Path("install.log")).find("CheckPkgExecFile(): remove only with delta update possible"),
              std::string::npos);
    // A file moves from the check tree into its target folder.
    EXPECT_EQ(WExtractFileFromTemporaryDir(true, "f.txt", true, "bin"), 0);
    EXPECT_EQ(Read(T("bin/f.txt")), "f\n");
    EXPECT_EQ(WExtractFileFromTemporaryDir(false, "f.txt", true, "bin"), 1);
    EXPECT_EQ(WRemoveCheckDirs(), 1);
    EXPECT_FALSE(fs::exists(Path("tmp/update0")));
    EXPECT_TRUE(fs::is_directory(Path("tmp")));
    Close(m);
}

// The same version installed and a check script exiting 0: the package is
// done after its check, which ran from the check tree.
TEST_F(CheckTest, SameVersionWhoseCheckPassesIsDone) {
    MakeMedium(CheckMedium(false), Path("m"));
    InstallPhases(Path("m"));
    const std::vector<std::string> installed = Files(target_);
    Medium m = Open(Path("m"), kOpInstall);
    int error = 0;
    EXPECT_TRUE(WChecklAllPkgs(m.list, m.sys, &error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(InstRunState().error_count, 0);
    const std::string rel = Host(PchGetCheckRelativeRoot());
    EXPECT_TRUE(fs::exists(rel + "scripts/check.sh"));
    EXPECT_FALSE(fs::exists(rel + "bin"));
    EXPECT_EQ(Files(target_), installed);
    EXPECT_NE(Read(Path("install.log")).find("CheckPkgExecCheck(): check - everything is fine"),
              std::string::npos);
    WRemoveCheckDirs();
    Close(m);
}

}  // namespace
