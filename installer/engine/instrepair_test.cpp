// Tests of the repair on mkmedium media installed by the two-phase engine:
// deleted, damaged and alias files restored with their md5 and backups, a
// medium of another version refused, a file in use placed at the next start,
// a full disk and a read-only folder, and post sections that fail.
#include "installer/engine/instrepair.h"

#include <sys/stat.h>

#include "installer/app/instlog.h"
#include "installer/engine/inst_proc_test_util.h"

namespace fs = std::filesystem;

namespace {

// One package "app" of the version, the post section exiting with post_code.
std::string AppMedium(const std::string& version, int post_code = 0, bool post_continue = false) {
    return R"({"application": "ZANWS", "version": "1.0.0.0", "repairable": "true", "packages": [
  {"name": "app", "version": ")" +
           version + R"(", "scripts": {"pre": [)" + ProcScriptJson("pre.sh", "scripts", "pre", 0) +
           R"(], "post": [)" + ProcScriptJson("post.sh", "scripts", "post", post_code) + "]}" +
           (post_continue ? R"(, "post_continue": "true")" : "") + R"(,
   "components": [{"name": "main", "files": [
     {"name": "a.dll", "origin": "f", "target": "bin", "content": "alpha\n", "aname": "b.dll|c.dll"},
     {"name": "d.txt", "origin": "f", "target": "bin", "content": "delta\n"},
     {"name": "p.ini", "origin": "f", "target": "cfg", "content": "persist\n", "persist": "true"},
     {"name": "arch.zip", "origin": "f", "target": "data", "type": "archive", "zip": {"x.txt": "x\n"}}],
    "directories": [{"target": "work"}]}]}]})";
}

class RepairTest : public ProcTest {
  protected:
    void SetUp() override {
        ProcTest::SetUp();
        MakeMedium(AppMedium("1.0.0.0"), Path("m1"));
        InstallPhases(Path("m1"));
        fs::remove(T("ran.txt"));
    }
    // The md5 package.xml gives the file of that name.
    std::string Md5Of(const Medium& m, const std::string& name) {
        for (xmlNode* c : ChildElements(PxndGetRootElement(m.list->description), "component"))
            for (xmlNode* f : ChildElements(c, "file"))
                if (GetXmlAttribute(f, "name") == name) return GetXmlAttribute(f, "md5");
        return "";
    }
    xmlNode* FileNode(const Medium& m, const std::string& name) {
        for (xmlNode* c : ChildElements(PxndGetRootElement(m.list->description), "component"))
            for (xmlNode* f : ChildElements(c, "file"))
                if (GetXmlAttribute(f, "name") == name) return f;
        return nullptr;
    }
};

TEST_F(RepairTest, RestoresDeletedDamagedAndAliasFilesAndLeavesPersistFiles) {
    fs::remove(T("bin/d.txt"));
    Write(T("bin/a.dll"), "broken\n");
    fs::remove(T("bin/c.dll"));
    Write(T("cfg/p.ini"), "changed by the user\n");
    fs::remove_all(T("work"));
    Medium m = Open(Path("m1"), kOpRepair);
    EXPECT_EQ(WRepairAllPkgs(m.list, m.sys), 0);
    EXPECT_EQ(InstRunState().error_count, 0);
    EXPECT_TRUE(WMd5Matches(T("bin/d.txt").c_str(), Md5Of(m, "d.txt").c_str()));
    EXPECT_TRUE(WMd5Matches(T("bin/a.dll").c_str(), Md5Of(m, "a.dll").c_str()));
    EXPECT_EQ(Read(T("bin/~a.dll")), "broken\n");
    EXPECT_EQ(Read(T("bin/c.dll")), "alpha\n");
    EXPECT_EQ(Read(T("bin/b.dll")), "alpha\n");
    EXPECT_FALSE(fs::exists(T("bin/~b.dll")));
    EXPECT_EQ(Read(T("cfg/p.ini")), "changed by the user\n");
    EXPECT_TRUE(fs::is_directory(T("work")));
    // The archive was expanded and deleted by the installation: it is placed
    // again as a file, not expanded.
    EXPECT_TRUE(fs::exists(T("data/arch.zip")));
    EXPECT_EQ(Read(T("ran.txt")), "pre\npost\n");
    const InstRun& run = InstRunState();
    EXPECT_FALSE(run.locked_file || run.access_denied || run.disk_full);
    EXPECT_FALSE(fs::exists(platform::FileOpsPendingFile()));
    // A second repair finds everything intact and keeps the old backup; an
    // archive is tested for presence only.
    Write(T("bin/~a.dll"), "old backup\n");
    Write(T("data/arch.zip"), "another archive");
    EXPECT_EQ(WRepairAllPkgs(m.list, m.sys), 0);
    EXPECT_EQ(Read(T("bin/~a.dll")), "old backup\n");
    EXPECT_EQ(Read(T("data/arch.zip")), "another archive");
    EXPECT_FALSE(fs::exists(T("data/~arch.zip")));
    Close(m);
}

TEST_F(RepairTest, MediumOfAnotherVersionOrAPackageNotInstalledIsRefused) {
    MakeMedium(AppMedium("2.0.0.0"), Path("m2"));
    Write(T("bin/a.dll"), "broken\n");
    Medium m = Open(Path("m2"), kOpRepair);
    xmlNode* root = PxndGetRootElement(m.list->description);
    int code = -1;
    EXPECT_EQ(PxndRepairPkg(root, m.list->package_path.c_str(), m.list->version, PxndGetRootElement(m.sys),
                            kOpRepair, &code, m.sys),
              nullptr);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(InstRunState().error_count, 1);
    EXPECT_EQ(Read(T("bin/a.dll")), "broken\n");
    EXPECT_NE(Read(Path("install.log")).find("PxndRepairPkg(): different package version"),
              std::string::npos);
    // The whole loop goes on after the refused package.
    EXPECT_EQ(WRepairAllPkgs(m.list, m.sys), 0);
    EXPECT_EQ(InstRunState().error_count, 2);
    xmlDoc* empty = XmlParseMemory("<system version='1.0.0.0' build='1.0'/>");
    EXPECT_EQ(PxndRepairPkg(root, m.list->package_path.c_str(), m.list->version, PxndGetRootElement(empty),
                            kOpRepair, &code, empty),
              nullptr);
    EXPECT_EQ(code, 3);
    XmlFreeDoc(empty);
    EXPECT_EQ(WRepairAllPkgs(nullptr, m.sys), -4);
    EXPECT_EQ(WRepairAllPkgs(m.list, nullptr), -5);
    Close(m);
}

// The damaged a.dll is in use: its rename fails, a copy becomes the backup,
// both moves go on the next-start list, and carrying the list out repairs it.
TEST_F(RepairTest, FileInUseIsPlacedAtTheNextStart) {
    Write(T("bin/a.dll"), "broken\n");
    ProcFaultOps ops;
    ops.busy_moves = {T("bin/a.dll")};
    platform::FileOpsSet(&ops);
    Medium m = Open(Path("m1"), kOpRepair);
    EXPECT_EQ(WRepairAllPkgs(m.list, m.sys), 0);
    const InstRun& run = InstRunState();
    EXPECT_TRUE(run.locked_file);
    EXPECT_FALSE(run.access_denied);
    EXPECT_EQ(Read(T("bin/a.dll")), "broken\n");
    EXPECT_EQ(Read(T("bin/~a.dll")), "broken\n");
    EXPECT_EQ(Read(T("bin/a.dll_tmp_ab/a.dll")), "alpha\n");
    const std::string tmp = T("bin/a.dll_tmp_ab");
    EXPECT_EQ(Read(platform::FileOpsPendingFile()), "M\t" + T("bin/a.dll") + "\t" + T("bin/~a.dll") + "\n" +
                                                        "M\t" + tmp + "/a.dll\t" + T("bin/a.dll") + "\n" +
                                                        "D\t" + tmp + "/a.dll\n" + "D\t" + tmp + "\n");
    platform::FileOpsSet(nullptr);
    EXPECT_EQ(platform::FileOpsRunPending(), 0);
    EXPECT_TRUE(WMd5Matches(T("bin/a.dll").c_str(), Md5Of(m, "a.dll").c_str()));
    EXPECT_EQ(Read(T("bin/~a.dll")), "broken\n");
    EXPECT_FALSE(fs::exists(tmp));
    // The next candidate folder is _tmp_ac while _tmp_ab exists.
    fs::create_directories(tmp);
    EXPECT_EQ(WRepairViaTempDir(T("bin/a.dll").c_str(), "", m.list->package_path.c_str(), "a.dll", "f", "bin",
                                "", Md5Of(m, "a.dll").c_str()),
              0);
    EXPECT_TRUE(fs::exists(T("bin/a.dll_tmp_ac/a.dll")));
    Close(m);
}

int FailingExtraction(const char*, const char*, const char*, const char*, const char*, const char*) {
    return 1;
}

// A missing file that cannot be extracted: a read-only folder gives 6, a
// disk with less than 100 MB free gives 5, otherwise the file is placed at
// the next start (which fails here too: the error is logged, the file
// counts as handled).
TEST_F(RepairTest, FailedExtractionByFolderAndFreeSpace) {
    const struct {
        int64_t free_bytes;
        bool read_only;
        int result;
        bool disk_full, access_denied;
    } cases[] = {
        {50ll << 20, false, 5, true, false},
        {-1, true, 6, false, true},
        {int64_t(1) << 40, false, 0, false, false},
    };
    Medium m = Open(Path("m1"), kOpRepair);
    for (const auto& c : cases) {
        InstRunState().disk_full = InstRunState().access_denied = false;
        fs::remove(T("bin/d.txt"));
        ProcFaultOps ops;
        ops.free_bytes = c.free_bytes;
        platform::FileOpsSet(&ops);
        PSetExtractHook(FailingExtraction);
        if (c.read_only)
            fs::permissions(T("bin"),
                            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        EXPECT_EQ(WCheckFolderWritable(T("bin").c_str()), c.read_only ? 0 : 1);
        EXPECT_EQ(file_repair("app", FileNode(m, "d.txt"), m.list->package_path.c_str()), c.result)
            << c.free_bytes;
        EXPECT_EQ(InstRunState().disk_full, c.disk_full);
        EXPECT_EQ(InstRunState().access_denied, c.access_denied);
        fs::permissions(T("bin"), fs::perms::owner_write, fs::perm_options::add);
    }
    EXPECT_EQ(WCheckFolderWritable(T("bin/a.dll").c_str()), -3);
    EXPECT_EQ(WCheckFolderWritable(T("nothing").c_str()), -4);
    Close(m);
}

// Places a file only into a next-start folder (<file>_tmp_xx): the placing
// under the file's own name fails.
int ExtractionIntoTempDirOnly(const char* package, const char* name, const char* origin, const char* target,
                              const char* type, const char* md5) {
    if (std::string(target).find("_tmp_") == std::string::npos) return 1;
    return WExtractFileCallback(package, name, origin, target, type, md5);
}

// A damaged file that the repair moved aside and then could not place again
// (full disk, read-only folder, placing at the next start failing or
// waiting) is back under its name: a failed repair loses nothing. A placing
// that waits for the next start replaces it then.
TEST_F(RepairTest, ADamagedFileThatCannotBePlacedAgainStaysUnderItsName) {
    const struct {
        const char* what;
        int64_t free_bytes;
        bool read_only;
        InstExtractHook hook;
        int result;
        int errors;
        bool waits;
        int link_error;  // no second name: the file is moved aside and put back
    } cases[] = {
        {"disk full", 50ll << 20, false, FailingExtraction, 5, 0, false, 0},
        {"read-only folder", -1, true, FailingExtraction, 6, 0, false, 0},
        {"next start fails too", int64_t(1) << 40, false, FailingExtraction, 0, 1, false, 0},
        {"next start", int64_t(1) << 40, false, ExtractionIntoTempDirOnly, 0, 0, true, 0},
        {"disk full, no link", 50ll << 20, false, FailingExtraction, 5, 0, false, EPERM},
        {"next start fails too, no link", int64_t(1) << 40, false, FailingExtraction, 0, 1, false, EPERM},
        {"next start, no link", int64_t(1) << 40, false, ExtractionIntoTempDirOnly, 0, 0, true, EPERM},
    };
    Medium m = Open(Path("m1"), kOpRepair);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InstRunState().error_count = 0;
        Write(T("bin/d.txt"), "broken\n");
        fs::remove(T("bin/~d.txt"));
        ProcFaultOps ops;
        ops.free_bytes = c.free_bytes;
        ops.link_error = c.link_error;
        platform::FileOpsSet(&ops);
        PSetExtractHook(c.hook);
        if (c.read_only)
            fs::permissions(T("bin"), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                            fs::perm_options::remove);
        EXPECT_EQ(file_repair("app", FileNode(m, "d.txt"), m.list->package_path.c_str()), c.result);
        fs::permissions(T("bin"), fs::perms::owner_write, fs::perm_options::add);
        EXPECT_EQ(InstRunState().error_count, c.errors);
        EXPECT_EQ(Read(T("bin/d.txt")), "broken\n");
        platform::FileOpsSet(nullptr);
        PSetExtractHook(WExtractFileCallback);
        EXPECT_EQ(platform::FileOpsRunPending(), 0);
        EXPECT_EQ(Read(T("bin/d.txt")), c.waits ? "delta\n" : "broken\n");
        EXPECT_FALSE(fs::exists(T("bin/d.txt_tmp_ab")));
    }
    Close(m);
}

// A post section failing with -8: with continue "true" the package is
// repaired, without it the package fails; -32 sets the fatal flag.
TEST_F(RepairTest, FailingPostSections) {
    const struct {
        int code;
        bool cont, repaired, fatal;
    } cases[] = {{-8, true, true, false}, {-8, false, false, false}, {-32, false, false, true}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string medium = Path("post" + std::to_string(n++));
        MakeMedium(AppMedium("1.0.0.0", c.code, c.cont), medium);
        Medium m = Open(medium, kOpRepair);
        InstRunState().error_count = 0;
        int code = -1;
        xmlNode* result = PxndRepairPkg(PxndGetRootElement(m.list->description), m.list->package_path.c_str(),
                                        m.list->version, PxndGetRootElement(m.sys), kOpRepair, &code, m.sys);
        EXPECT_EQ(result != nullptr, c.repaired) << c.code << c.cont;
        EXPECT_EQ(code, 0);
        EXPECT_EQ(InstRunState().error_count, c.repaired ? 0 : 1);
        EXPECT_EQ(InstRunState().fatal, c.fatal);
        if (result) xmlFreeNode(result);
        Close(m);
    }
}

// A `clear` folder is emptied and made again; a `remove` entry's file is
// moved aside.
TEST_F(RepairTest, DirectoriesAndRemovalEntries) {
    fs::create_directories(T("cache/sub"));
    Write(T("cache/sub/old"), "x");
    xmlDoc* doc = XmlParseMemory(
        "<c><directory clear='true'>cache</directory><directory>fresh\\deep</directory><directory/>"
        "<file name='gone.txt' type='remove'><origin>f</origin><target>bin</target></file></c>");
    xmlNode* root = PxndGetRootElement(doc);
    std::vector<xmlNode*> dirs = ChildElements(root, "directory");
    EXPECT_EQ(WRepairDirectory(dirs[0]), 0);
    EXPECT_TRUE(fs::is_directory(T("cache")));
    EXPECT_FALSE(fs::exists(T("cache/sub")));
    EXPECT_EQ(WRepairDirectory(dirs[1]), 0);
    EXPECT_TRUE(fs::is_directory(T("fresh/deep")));
    EXPECT_EQ(WRepairDirectory(dirs[2]), 13);
    Write(T("bin/gone.txt"), "g");
    EXPECT_EQ(file_repair("app", ChildElements(root, "file")[0], Path("m1/app").c_str()), 0);
    EXPECT_FALSE(fs::exists(T("bin/gone.txt")));
    EXPECT_EQ(Read(T("bin/~gone.txt")), "g");
    XmlFreeDoc(doc);
}

}  // namespace
