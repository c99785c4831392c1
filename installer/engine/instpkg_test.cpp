// Tests of the medium's package list over media made by mkmedium: the list in
// install.xml order with versions, requirements, sizes, weights and modes;
// install.xml's header and settings; completeness; and the refusal of names
// and folders that would reach outside the package and target folders.
#include "installer/engine/instpkg.h"

#include <sys/stat.h>

#include <filesystem>

#include "common/test_util.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"

namespace {

// Owns the list a scan returned and frees it when the scope ends, also when an ASSERT leaves the
// test early. A null list is passed on as it is. A copied guard would free the same entries twice,
// so it is built in place from Scan().
struct ListGuard {
    InstPkg* list = nullptr;
    ~ListGuard() { VFreeInstPkgList(list); }
};

class InstPkgTest : public InstTestDir {
  protected:
    // Some tests call this again between their cases, so it must reset everything a scan can
    // change: log, run record and medium record. It does not remove the medium folder; a test that
    // makes a second medium removes the first one itself.
    void SetUp() override {
        VLogResetState();
        // Replaces the whole run record, so the paths below, and any flag a test sets for itself,
        // have to come after it.
        InstRunState() = InstRun{};
        VResetMedium();
        VSetupDtds(false);
        InstRun& run = InstRunState();
        run.package_dir = Path("m");
        run.sysconf_dir = Path("sys");
        run.target_dir = Path("target");
        run.target_from_cmdline = true;
    }
    void TearDown() override { VResetMedium(); }
    // Reads the medium the way the run control does.
    InstPkg* Scan() {
        // The header's code is ignored here: tests that care about a bad header look at the medium
        // record or call the function themselves.
        WReadMediumHeader();
        InstPkg* list = PScanForInstFile();
        if (list) VSearchArchives(list);
        return list;
    }
    // Gives an empty vector for a null list, so a comparison of names fails cleanly instead of
    // crashing.
    static std::vector<std::string> Names(const InstPkg* list) {
        std::vector<std::string> names;
        for (; list; list = list->next)
            names.push_back(list->name);
        return names;
    }
};

TEST_F(InstPkgTest, ListInInstallXmlOrderWithWhatEachPackageNeeds) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.1", "build": "13.4", "packages": [
        {"name": "C", "version": "1.2.3.4", "requires": [{"name": "A", "version": "1.0"},
                                                          {"name": "B", "version": "2.0.0.1", "relation": "gt"}],
         "components": [{"name": "main", "files": [{"name": "f1", "content": "1"}, {"name": "f2", "content": "2"}]}]},
        {"name": "A", "form": "folder", "install": false,
         "components": [{"name": "main", "files": [{"name": "big", "size": 1500000}]}]},
        {"name": "B", "zipname": "B.zip.bak", "update": false, "repair": false,
         "components": [{"name": "main", "files": [{"name": "g", "content": "g"}]}]},
        {"name": "D", "scripts": {"pre": [{"name": "p.sh", "content": "x"}], "post": [{"name": "q.sh", "content": "y"}]}}
        ]})",
               Path("m"));
    ListGuard g{Scan()};
    ASSERT_EQ(Names(g.list), (std::vector<std::string>{"C", "A", "B", "D"}));
    InstPkg* c = g.list;
    // The four version parts make one number: 1 * 1000000 + 2 * 1000 + 3 + 4 / 1000 = 1002003.004.
    EXPECT_DOUBLE_EQ(c->version, 1002003.004);
    ASSERT_NE(c->deps, nullptr);
    EXPECT_EQ(c->deps->name, "A");
    EXPECT_EQ(c->deps->relation, "ge");
    EXPECT_EQ(c->deps->next->relation, "gt");
    EXPECT_DOUBLE_EQ(c->deps->next->version, 2000000.001);
    // Two files of one byte each still count as a whole MB, because sizes round up.
    EXPECT_EQ(c->size, 1);
    // In whole numbers this is 10485 / 2 = 5242: the weight of the package's 1 MB is shared out
    // over its two files.
    EXPECT_EQ(c->units_per_file, 1 * 10485 / 2);
    // The two files weigh 10484, of which a hundredth is 104; a fifth of that, 20, is added, which
    // makes 124.
    EXPECT_EQ(c->units, (5242 * 2 / 100) + (5242 * 2 / 100) / 5);
    // With nothing switched off all four operation bits are set. Package A below loses bits 1 and
    // 8 through "install": false and keeps 6; B loses 2 and 4 through its update and repair
    // settings and keeps 9.
    EXPECT_EQ(c->modes, 15);
    EXPECT_EQ(c->package_path, Path("m") + "\\C");
    InstPkg* a = c->next;
    // 1500000 bytes are more than one MB of 1048576 bytes, so the size rounds up to 2.
    EXPECT_EQ(a->size, 2);
    EXPECT_EQ(a->entry_name, "A");
    EXPECT_EQ(a->modes, 6);
    InstPkg* b = a->next;
    // The entry name keeps the file name as found, while the package path drops everything from
    // ".zip" on.
    EXPECT_EQ(b->entry_name, "B.zip.bak");
    EXPECT_EQ(b->package_path, Path("m") + "\\B");
    EXPECT_EQ(b->modes, 9);
    InstPkg* d = b->next;
    // D has scripts but no component files, so there is no file weight to share out, and the
    // package still gets a small weight of its own.
    EXPECT_EQ(d->units_per_file, 0);
    EXPECT_EQ(d->units, 2);
    // The list allows only what every package allows, and A's 6 and B's 9 have no bit in common.
    EXPECT_EQ(WGetListModes(g.list), 0);
    EXPECT_EQ(WIsInstPkgListComplete(g.list), 0);
    EXPECT_EQ(UlGetRequiredDiskSpaceInMB(g.list), 5u);
    EXPECT_EQ(WAllPkgsHaveDesc(g.list), 1);
    EXPECT_EQ(InstRunState().application_kind, "ZANWS");
    EXPECT_EQ(InstMediumState().build_major, 13);
    EXPECT_EQ(InstMediumState().build_minor, 4);
}

// Missing parts become 0, a part that is no number becomes 0 without stopping the parts after it,
// and a part may exceed 999. The text with four dots is refused as a whole, not cut to its first
// four numbers.
TEST_F(InstPkgTest, VersionTexts) {
    const struct {
        const char* text;
        int expect[4];
    } cases[] = {
        {"1.2.3.4.5", {0, 0, 0, 0}}, {"1.1000", {1, 1000, 0, 0}}, {"3.1", {3, 1, 0, 0}},
        {"2.x.7", {2, 0, 7, 0}},     {"", {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        int out[4];
        ConvertStringToNumbers(c.text, out);
        EXPECT_EQ(std::vector<int>(out, out + 4), std::vector<int>(c.expect, c.expect + 4)) << c.text;
    }
    EXPECT_NE(LogErrorBufferText().find("ConvertStringToNumbers(): one ver. has more than 3 digits"),
              std::string::npos);
    EXPECT_EQ(WCompareVersions(1, 0, 0, 0, 1, 0, 0, 1), 1);
    // The first number that differs decides, so 999 in the second place does not outweigh the
    // lower first number.
    EXPECT_EQ(WCompareVersions(2, 0, 0, 0, 1, 999, 0, 0), -1);
    EXPECT_EQ(WCompareVersions(1, 2, 3, 4, 1, 2, 3, 4), 0);
}

// An attribute that is missing, or a space factor that is zero or negative, leaves the default in
// force: threshold CRITICAL and factor 2.0.
TEST_F(InstPkgTest, InstallXmlSettings) {
    const struct {
        const char* attrs;
        int threshold;
        double factor;
    } cases[] = {
        {R"("loglevel": "WARNING")", kLogWarning, 2.0},
        {R"("instspacefactor": "0")", kLogCritical, 2.0},
        {R"("instspacefactor": "-1")", kLogCritical, 2.0},
        {R"("instspacefactor": "1.5", "loglevel": "DEBUG")", kLogDebug, 1.5},
    };
    for (const auto& c : cases) {
        // Without the reset, the WARNING threshold of the first case could still be in force in
        // the second, which expects the default.
        SetUp();
        std::filesystem::remove_all(Path("m"));
        MakeMedium(std::string("{") + c.attrs + R"(, "packages": [{"name": "A"}]})", Path("m"));
        ListGuard g{Scan()};
        ASSERT_NE(g.list, nullptr) << c.attrs;
        EXPECT_EQ(WLogGetThreshold(), c.threshold) << c.attrs;
        EXPECT_DOUBLE_EQ(DGetInstSpaceFactor(), c.factor) << c.attrs;
    }
}

TEST_F(InstPkgTest, BrokenInstallXmlGivesNoList) {
    EXPECT_EQ(WReadMediumHeader(), -1);
    EXPECT_EQ(PScanForInstFile(), nullptr);
    std::filesystem::create_directories(Path("m"));
    // Version and build are valid here; only the closing install tag is missing. The header is
    // therefore refused for its broken XML, and the medium's version stays at 0.
    Write(Path("m/install.xml"), "<install version=\"1.0\" build=\"1.0\"><package>A</package>");
    EXPECT_EQ(WReadMediumHeader(), -1);
    EXPECT_EQ(PGetMediumVersion()[0], 0);
    EXPECT_EQ(PScanForInstFile(), nullptr);
}

TEST_F(InstPkgTest, AutomaticModeTakesOnlyApplicationComponents) {
    InstRunState().automatic = true;
    MakeMedium(R"({"packages": [{"name": "A"}, {"name": "B", "appcomp": false}]})", Path("m"));
    // When no package qualifies the result is null, not an empty list, so there is nothing to
    // free.
    EXPECT_EQ(Scan(), nullptr);
    std::filesystem::remove_all(Path("m"));
    // The second medium is scanned without another SetUp(), which would clear the automatic flag.
    MakeMedium(R"({"packages": [{"name": "A"}, {"name": "B", "appcomp": true}]})", Path("m"));
    ListGuard g{Scan()};
    EXPECT_EQ(Names(g.list), std::vector<std::string>{"B"});
    EXPECT_EQ(g.list->appcomp, 1);
}

// A2 and U have descriptions in the package folder but no entry in install.xml. A2's description
// names package A and so links to A's entry, U's finds no entry, and Bad's has no usable content.
TEST_F(InstPkgTest, DescriptionsThatDoNotFitAreDroppedOrCounted) {
    MakeMedium(R"({"packages": [
        {"name": "A", "version": "1.0"},
        {"name": "A2", "xmlname": "A", "form": "folder", "hidden": true, "version": "2.0"},
        {"name": "U", "hidden": true},
        {"name": "Bad", "package_xml": "<package name=\"Bad\"/>"}]})",
               Path("m"));
    ListGuard g{Scan()};
    ASSERT_EQ(Names(g.list), (std::vector<std::string>{"A", "Bad"}));
    EXPECT_DOUBLE_EQ(g.list->version, 2000000.0);  // A2 is read after A.zip: the last one wins
    EXPECT_EQ(g.list->next->description, nullptr);
    // Of the replaced, the unlisted and the unusable description, just one adds to the error
    // count.
    EXPECT_EQ(InstRunState().error_count, 1);
    EXPECT_EQ(WIsInstPkgListComplete(g.list), 1);
    EXPECT_STREQ(PchGetUserMessage(),
                 "A package \"Bad\" or its description could not be found or are corrupted. ");
    EXPECT_EQ(WAllPkgsHaveDesc(g.list), 0);
}

TEST_F(InstPkgTest, OversizedDescriptionCountsAsUnreadable) {
    MakeMedium(R"({"packages": [{"name": "A", "form": "folder"}]})", Path("m"));
    // Grows the file to 67108865 bytes, one byte more than 64 MB. The package stays in the list
    // and only lacks its description.
    std::filesystem::resize_file(Path("m/A/package.xml"), (64u << 20) + 1);
    ListGuard g{Scan()};
    ASSERT_NE(g.list, nullptr);
    EXPECT_EQ(g.list->description, nullptr);
}

// A package folder whose description cannot be read is no package without
// one: the run names it (and stops before it changes anything); a missing
// description is only missing.
TEST_F(InstPkgTest, ADescriptionInAFolderThatCannotBeReadIsNamed) {
    const struct {
        const char* what;
        const char* closed;  // made unreadable; nullptr: package.xml removed
        const char* seen;
    } cases[] = {
        {"package.xml without permission", "m/A/package.xml", "noted"},
        {"package folder without permission", "m/A", "noted"},
        {"no package.xml", nullptr, "not noted"},
    };
    chmod(Path("").c_str(), 0755);  // the unprivileged run must reach the medium
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(Path("m"));
        MakeMedium(R"({"packages": [{"name": "A", "form": "folder"}]})", Path("m"));
        if (c.closed)
            chmod(Path(c.closed).c_str(), 0);
        else
            std::filesystem::remove(Path("m/A/package.xml"));
        // The scan runs without privileges because mode bits do not stop root from reading, and
        // the closed file or folder would then open normally.
        const std::string seen = testutil::RunUnprivileged([&] {
            // Resets the state inside the unprivileged run, so that read_failed can only come from
            // this scan.
            SetUp();
            ListGuard g{Scan()};
            // This text equals none of the expected ones, so a missing list or a description that
            // was read after all fails the case.
            if (!g.list || g.list->description) return std::string("a description");
            return std::string(InstRunState().read_failed ? "noted" : "not noted");
        });
        EXPECT_EQ(seen, c.seen);
    }
}

TEST_F(InstPkgTest, NamesThatAreNoPlainFileNamesAreRefused) {
    // The names pass through two layers of escapes: the third reaches the list as a, one
    // backslash, b, and the last one holds a tab character.
    for (const char* bad : {"../evil", "a/b", "a\\\\b", "..", "x\\ty"}) {
        SetUp();
        std::filesystem::remove_all(Path("m"));
        MakeMedium(
            std::string(R"({"packages": [{"name": "A"}, {"name": "B", "listname": ")") + bad + R"("}]})",
            Path("m"));
        ListGuard g{Scan()};
        // Only the entry with the bad name is left out; the rest of the list survives.
        EXPECT_EQ(Names(g.list), std::vector<std::string>{"A"}) << bad;
    }
    // A package.xml that names its package "../A" links to nothing.
    SetUp();
    std::filesystem::remove_all(Path("m"));
    MakeMedium(R"({"packages": [{"name": "A", "xmlname": "../A"}]})", Path("m"));
    ListGuard g{Scan()};
    ASSERT_NE(g.list, nullptr);
    EXPECT_EQ(g.list->description, nullptr);
}

TEST_F(InstPkgTest, TargetAndApplicationComponentFoldersMustStayPut) {
    InstRunState().target_from_cmdline = false;
    const std::string target = Path("t");
    // A target must be absolute and more than the bare root, written with either slash. The ac
    // folder must lie below the target: the row with "/../x" begins with the target's path but
    // leads out of it, so it is refused too.
    const struct {
        std::string extra;
        bool list;
    } cases[] = {
        {R"("targetpath": "relative\\dir")", false},
        {R"("targetpath": "/")", false},
        {R"("targetpath": "\\")", false},
        {R"("targetpath": ")" + target + R"(")", true},
        {R"("targetpath": ")" + target + R"(", "ac": {"path": "/etc/ac"})", false},
        {R"("targetpath": ")" + target + R"(", "ac": {"path": ")" + target + R"(/../x"})", false},
        {R"("targetpath": ")" + target + R"(", "ac": {"path": ")" + target + R"(/ac"})", true},
    };
    for (const auto& c : cases) {
        SetUp();
        // SetUp() marks the target as given on the command line, so the flag has to be cleared
        // again after it for install.xml's targetpath to count.
        InstRunState().target_from_cmdline = false;
        std::filesystem::remove_all(Path("m"));
        MakeMedium("{" + c.extra + R"(, "packages": [{"name": "A"}]})", Path("m"));
        ListGuard g{Scan()};
        EXPECT_EQ(g.list != nullptr, c.list) << c.extra;
    }
    // These two checks rely on the accepted ac path being the last row, since each SetUp() resets
    // the medium record. They also show that the scan creates the folder.
    EXPECT_TRUE(std::filesystem::is_directory(target + "/ac"));
    EXPECT_EQ(InstMediumState().ac_path, target + "/ac");
}

TEST_F(InstPkgTest, MediumSplitOverTwoDvds) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2,
                   "packages": [{"name": "A"}, {"name": "B", "dvd": 2}]})",
               Path("set"));
    // Checks the layout of the set first, so that a fault in making the medium is not taken for
    // one in the scan. Each disc carries the other disc's descriptions under pkg_descr.
    for (const char* file : {"dvd1/A.zip", "dvd2/B.zip", "dvd1/install.xml", "dvd2/install.xml",
                             "dvd1/pkg_descr/ZANWS_3.2.0.0_DVD_2/B/package.xml",
                             "dvd2/pkg_descr/ZANWS_3.2.0.0_DVD_1/A/package.xml"})
        EXPECT_TRUE(std::filesystem::exists(Path("set/") + file)) << file;
    InstRunState().package_dir = Path("set/dvd1");
    ListGuard g{Scan()};
    ASSERT_EQ(Names(g.list), (std::vector<std::string>{"A", "B"}));
    EXPECT_NE(g.list->description, nullptr);
    // On the second medium: described from pkg_descr, without a source path.
    EXPECT_NE(g.list->next->description, nullptr);
    EXPECT_TRUE(g.list->next->package_path.empty());
    EXPECT_FALSE(g.list->package_path.empty());
}

TEST_F(InstPkgTest, Runas) {
    // No medium exists yet, so install.xml cannot be read.
    EXPECT_EQ(WCheckRunas(), 4);
    const struct {
        const char* extra;
        int expect;
    } cases[] = {{R"("runas": "admin",)", 0}, {R"("runas": "user",)", 3}, {"", 2}};
    for (const auto& c : cases) {
        std::filesystem::remove_all(Path("m"));
        MakeMedium(std::string("{") + c.extra + R"( "packages": [{"name": "A"}]})", Path("m"));
        EXPECT_EQ(WCheckRunas(), c.expect) << c.extra;
    }
}

TEST_F(InstPkgTest, FreeSpaceFromTheNearestExistingFolder) {
    // None of these folders exist, so the figure has to come from the nearest parent that does.
    // With 0 MB required, the result is the plain free space.
    const int64_t free_mb = LIsFreeDiskSpaceAvailableInMB(Path("not/yet/there").c_str(), 0);
    EXPECT_GT(free_mb, 0);
    VSetInstSpaceFactor(2.0f);
    // Requiring all the free space at factor 2 leaves minus that amount: 1000 MB free gives 1000 -
    // 2000 = -1000. Small changes of free space between the two calls do not matter.
    EXPECT_LT(LIsFreeDiskSpaceAvailableInMB(Path("x").c_str(), static_cast<unsigned long>(free_mb)), 0);
    EXPECT_EQ(UlGetRequiredDiskSpaceInMB(nullptr), 0u);
}

}  // namespace
