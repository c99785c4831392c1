// Tests of the development data export and its re-import on real trees: the
// package cycle's installation (families A and B installed, C known) with a
// development data set and the program directory's ini file, exported into a
// temporary directory and brought back.
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/wdp_test_util.h"
#include "common/test_util.h"
#include "platform/path.h"
#include "platform/treestage.h"

namespace {

using namespace wdptest::cycle;

class DevelopDataTest : public wdptest::WdpCycleTest {
  protected:
    DevelopDataTest() {
        WriteFile(root_ / "data/develop/X.0PA", "data set x");
        WriteFile(root_ / "data/A/A.HIS", "his A");
        WriteFile(root_ / "bin/app.ini", "[App]\r\n");
    }
    std::string Exported(const std::string& sub = "") const { return export_ / ("exp" + sub); }
    // The lines of the export log, the date line as "<date>".
    Lines Log(const std::string& path) const {
        Lines lines;
        const std::string text = ReadFile(path);
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        for (std::string& line : lines)
            if (line.size() == 10 && line[2] == '.' && line[5] == '.') line = "<date>";
        return lines;
    }

    testutil::TempDir export_;
};

TEST_F(DevelopDataTest, AnExportedInstallationComesBackAfterItsPackagesWereDeleted) {
    Start(1);
    const Files before = Snapshot();
    const char* packages[] = {"A", "B", nullptr};
    ASSERT_EQ(coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 1, "first text", 1,
                                       "second text", RecordProgress),
              0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(ReadFile(Exported("/DATEN/A/A.HIS")), "his A");
    EXPECT_EQ(ReadFile(Exported("/DATEN/B/B.PRG")), "job IDENT\n");
    EXPECT_EQ(ReadFile(Exported("/DATEN/B/KFCONF0B.DA2")), Text(Join({{kVer[1]}, kMeB})));
    EXPECT_EQ(ReadFile(Exported("/DATEN/ENTWICKLUNG/DEVELOP/X.0PA")), "data set x");
    EXPECT_EQ(ReadFile(Exported("/TARN/BIN/APP.INI")), "[App]\r\n");
    EXPECT_EQ(Log(Exported("/configexport.log")),
              (Lines{"<date>", export_.path(), "exp", "first text", "second text", "A", "B",
                     ";--------------------------"}));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back().first, g_progress.back().second);

    ASSERT_EQ(coapiKfDeleteWdp(packages), 0) << testing::PrintToString(dstest::ErrorLines());
    ASSERT_EQ(WorkList(), Lines{});
    ASSERT_FALSE(fs::exists(car_.ecu() + "/A.PRG"));
    ASSERT_EQ(coapiKfReImportDevelopData(Exported().c_str(), 1, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(WorkList(), (Lines{"A", "B"}));
}

TEST_F(DevelopDataTest, TheSelectionTakesTheDevelopmentAndToolReleaseDataAlone) {
    Start(1);
    const char* packages[] = {"A", nullptr};
    // Without its log an export directory is refused before anything is read.
    EXPECT_EQ(coapiKfReImportDevelopData(Exported().c_str(), 1, Select, nullptr), 1020);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1020 IMPEXPKF CheckExportLogFile 1"});
    EXPECT_TRUE(g_asked.empty());
    ASSERT_EQ(coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 1, nullptr, 1, "", nullptr),
              0);
    fs::remove(root_ / "data/develop/X.0PA");
    WriteFile(root_ / "bin/app.ini", "changed");
    WriteFile(root_ / "data/A/A.HIS", "changed");
    WriteFile(root_ / "data/gdaten/info.ger", "$ECUINDEXTEXT;Index\r\n");
    ClearConverted();
    CEMResetErrorList(0);
    const Files changed = Snapshot();
    // Selection 0 from the callback: nothing changes, no rebuild.
    g_answer = 0;
    EXPECT_EQ(coapiKfReImportDevelopData(Exported().c_str(), 0xF, Select, nullptr), 0);
    EXPECT_EQ(g_asked, std::vector<Lines>{Lines{"A"}});
    EXPECT_EQ(Snapshot(), changed);
    EXPECT_FALSE(Rebuilt());
    // Default -1 without callback: development and tool-release data, import
    // mode 3 takes no package; the common ECU data stay as they are.
    ASSERT_EQ(coapiKfReImportDevelopData((Exported() + "\\").c_str(), -1, nullptr, RecordProgress), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(ReadFile(root_ / "data/develop/X.0PA"), "data set x");
    EXPECT_EQ(ReadFile(root_ / "bin/app.ini"), "[App]\r\n");
    EXPECT_EQ(ReadFile(root_ / "data/A/A.HIS"), "changed");
    EXPECT_EQ(ReadFile(root_ / "data/gdaten/info.ger"), "$ECUINDEXTEXT;Index\r\n");
    EXPECT_TRUE(Rebuilt());
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_EQ(coapiKfGetErrorFileName(), CEMGetErrorFileName());
}

TEST_F(DevelopDataTest, AnExportWithoutPackagesIsLoggedAndAFailedOneIsNot) {
    Start(0);  // no runtime: the packages cannot be analysed
    const char* none[] = {nullptr};
    ASSERT_EQ(coapiKfExportDevelopData(export_.path().c_str(), "exp", none, 0, nullptr, 0, "only", nullptr),
              0);
    EXPECT_EQ(Log(Exported("/configexport.log")),
              (Lines{"<date>", export_.path(), "exp", "only", ";--------------------------"}));
    const char* packages[] = {"A", nullptr};
    EXPECT_EQ(coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 0, nullptr, 0, "", nullptr),
              3056);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"2001 IMPEXPKF AnalyseExportWdp 1", "3056 COAPIKF coapiKfExportDevelopData 4"}));
    EXPECT_EQ(Log(Exported("/configexport.log")).size(), 5u);
    EXPECT_FALSE(fs::exists(Exported("/DATEN")));
}

TEST_F(DevelopDataTest, UnsafeNamesAreRefusedBeforeAnythingIsMade) {
    Start(1);
    const std::string root = export_.path();
    const char* good[] = {"A", nullptr};
    struct Case {
        std::string bad;  // the error text
        std::function<int()> call;
    };
    std::vector<Case> cases = {
        {"PackageNames == NULL",
         [&] { return coapiKfExportDevelopData(root.c_str(), "exp", nullptr, 1, "", 1, "", nullptr); }},
        {"PackageNames == NULL",
         [&] { return coapiKfExportWdpData(root.c_str(), "exp", "sub", nullptr, 1, "", nullptr); }},
    };
    for (const char* bad : {"", ".", "..", "a\\b", "a/b", "..\\x"}) {
        const char* names[] = {"A", bad, nullptr};
        const std::string b = bad;
        cases.push_back({b, [=, &root] {
                             return coapiKfExportDevelopData(root.c_str(), "exp", names, 1, "", 1, "",
                                                             nullptr);
                         }});
        cases.push_back({b, [=, &root] {
                             return coapiKfExportDevelopData(root.c_str(), b.c_str(), good, 1, "", 1, "",
                                                             nullptr);
                         }});
        cases.push_back({b, [=, &root] {
                             return coapiKfExportWdpData(root.c_str(), "exp", "sub", names, 1, "", nullptr);
                         }});
        cases.push_back({b, [=, &root] {
                             return coapiKfExportWdpData(root.c_str(), b.c_str(), "sub", good, 1, "",
                                                         nullptr);
                         }});
        cases.push_back({b, [=, &root] {
                             return coapiKfExportWdpData(root.c_str(), "exp", b.c_str(), good, 1, "",
                                                         nullptr);
                         }});
    }
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        EXPECT_EQ(c.call(), 1003) << c.bad;
        const Lines errors = dstest::ErrorLines();
        ASSERT_EQ(errors.size(), 1u) << c.bad;
        EXPECT_TRUE(errors[0].starts_with("1003 COAPIKF coapiKfExport")) << errors[0];
        EXPECT_TRUE(errors[0].ends_with(" 0")) << errors[0];
        EXPECT_EQ(dstest::FirstErrorText(0), c.bad);
    }
    EXPECT_TRUE(fs::is_empty(root));
}

// Names that a Linux file system allows in an export and the resolver would
// read as paths: each lies in a folder of the export, its content where the
// name leads from there, and the re-import must pass it over and write
// nothing outside its folders.
TEST_F(DevelopDataTest, NamesHoldingBackslashesInAnExportArePassedOverOnReImport) {
    Start(1);
    const char* packages[] = {"A", nullptr};
    ASSERT_EQ(coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 1, nullptr, 1, "", nullptr),
              0);
    struct Case {
        const char* folder;  // below the export
        const char* name;
        const char* read_from;  // below the export: where the name leads
        int selection;
    };
    const Case cases[] = {
        {"DATEN/ENTWICKLUNG/DEVELOP", "..\\..\\outside\\EVIL.0PA", "DATEN/outside/EVIL.0PA", 8},
        {"DATEN/ENTWICKLUNG/SGDAT", "..\\outside\\EVIL.IPO", "DATEN/ENTWICKLUNG/outside/EVIL.IPO", 8},
        {"DATEN/ENTWICKLUNG/ECU", "..\\outside\\EVIL.PRG", "DATEN/ENTWICKLUNG/outside/EVIL.PRG", 8},
        {"TARN/BIN", "..\\outside\\EVIL.INI", "TARN/outside/EVIL.INI", 4},
        {"TARN/CFGDAT", "..\\outside\\EVIL.INI", "TARN/outside/EVIL.INI", 4},
        {"DATEN/A", "..\\..\\outside\\EVIL.0PA", "outside/EVIL.0PA", 1},
    };
    for (const Case& c : cases) {
        WriteFile(Exported("/") + c.folder + "/" + c.name, "evil");
        fs::create_directories(fs::path(Exported("/") + c.read_from).parent_path());
        WriteFile(Exported("/") + c.read_from, "evil");
    }
    // Where the names lead in the installation and the ECU path's tree.
    for (const std::string& top : {root_.path(), car_.root()})
        fs::create_directories(top + "/outside");
    const Files before = Snapshot();
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        EXPECT_EQ(coapiKfReImportDevelopData(Exported().c_str(), int16_t(c.selection), nullptr, nullptr), 0)
            << c.folder << testing::PrintToString(dstest::ErrorLines());
        EXPECT_EQ(dstest::ErrorLines(), Lines{}) << c.folder;
        for (const std::string& top : {root_.path(), car_.root()})
            EXPECT_TRUE(fs::is_empty(top + "/outside")) << c.folder;
        for (const auto& [path, content] : Snapshot())
            EXPECT_TRUE(before.count(path) || content != "evil") << c.folder << " wrote " << path;
    }
}

// The check behind the listings: a copy refuses a destination that would
// leave its folder, whatever names a package object holds.
TEST_F(DevelopDataTest, ACopyNeverWritesOutsideItsFolder) {
    Start(1);
    WriteFile(export_ / "OUT.0PA", "evil");
    fs::create_directories(export_ / "src");
    CDevelopdatenPaket develop;
    develop.sourceDirs[0].push_back(export_ / "src");
    develop.AddFile0("..\\OUT.0PA", 4);
    EXPECT_EQ(develop.CopyDaten0("", 0, nullptr), 3058);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"3058 IMPEXPKF CDevelopdatenPaket::CopyDaten 3"});
    EXPECT_FALSE(fs::exists(root_ / "data/OUT.0PA"));
    CEMResetErrorList(0);
    CWerksdatenPaket package;
    package.packageDir = export_ / "src/";
    package.hwhName = "A";
    package.AddFile(2, "..\\OUT.0PA", 4);
    EXPECT_EQ(package.CopyDaten(2, root_ / "sgdat", 1, nullptr), 3060);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"3060 IMPEXPKF CWerksdatenPaket::CopyDaten 2"});
    EXPECT_FALSE(fs::exists(root_ / "OUT.0PA"));
}

// An export over an earlier one that fails (a full disk, a folder where a
// file must go) or is killed after any copied file: the earlier export stays
// file for file and comes back whole; the next export clears what a killed
// one left beside it.
TEST_F(DevelopDataTest, AFailedOrKilledExportLeavesTheEarlierOneWhole) {
    Start(1);
    const char* packages[] = {"A", "B", nullptr};
    auto run = [&](PackageProgress progress) {
        return coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 1, "", 1, "", progress);
    };
    ASSERT_EQ(run(RecordProgress), 0) << testing::PrintToString(dstest::ErrorLines());
    const int copies = int(g_progress.size());
    const Files earlier = Tree(Exported());
    // The installation changes: a data set goes, another comes.
    fs::remove(root_ / "data/develop/X.0PA");
    WriteFile(root_ / "data/develop/Y.0PA", "data set y");
    {
        testutil::ScopedFileSizeLimit full(0);
        EXPECT_EQ(run(nullptr), 3058);
    }
    EXPECT_EQ(Tree(Exported()), earlier);
    fs::create_directories(Exported("/DATEN/ENTWICKLUNG/DEVELOP/Y.0PA"));
    EXPECT_EQ(run(nullptr), 3058);
    EXPECT_EQ(Tree(Exported()), earlier);
    fs::remove(Exported("/DATEN/ENTWICKLUNG/DEVELOP/Y.0PA"));
    // Kills spread over the copies, the last one included.
    for (int n = 1; n <= copies; n = n == copies ? n + 1 : std::min(copies, n + std::max(1, copies / 8))) {
        ASSERT_TRUE(KilledAfter(n, run)) << n;
        ASSERT_EQ(Tree(Exported()), earlier) << "killed after copy " << n;
    }
    // The earlier export comes back whole.
    fs::remove(root_ / "data/develop/Y.0PA");
    CEMResetErrorList(0);
    ASSERT_EQ(coapiKfReImportDevelopData(Exported().c_str(), 8, nullptr, nullptr), 0);
    EXPECT_EQ(ReadFile(root_ / "data/develop/X.0PA"), "data set x");
    // The next export takes the place of the earlier one and leaves nothing beside it.
    ASSERT_EQ(run(nullptr), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Names(export_.path()), Lines{"exp"});
    const Lines log = Log(Exported("/configexport.log"));
    EXPECT_EQ(std::count(log.begin(), log.end(), ";--------------------------"), 2);
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

// What an export could leave beside the earlier one goes. An earlier export
// holding a file nothing can remove (chattr +i) would stay beside the new one
// for good: the export is refused before it changes anything, and goes ahead
// once the file is freed. An export killed between moving the earlier one
// aside and putting its stage in place (where two folders cannot be
// exchanged) left it under its retired name: a re-import brings it back first.
TEST_F(DevelopDataTest, AnExportLeavesNothingBesideItsFolder) {
    Start(1);
    const char* packages[] = {"A", "B", nullptr};
    auto run = [&] {
        return coapiKfExportDevelopData(export_.path().c_str(), "exp", packages, 1, "", 1, "", nullptr);
    };
    ASSERT_EQ(run(), 0) << testing::PrintToString(dstest::ErrorLines());
    const Files earlier = Tree(Exported());
    const std::string held = Exported("/DATEN/A/A.HIS");
    ASSERT_EQ(std::system(("chattr +i '" + held + "'").c_str()), 0);
    EXPECT_NE(run(), 0);
    ASSERT_EQ(std::system(("chattr -i '" + held + "'").c_str()), 0);
    EXPECT_EQ(Names(export_.path()), Lines{"exp"});
    EXPECT_EQ(Tree(Exported()), earlier);
    ASSERT_EQ(run(), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Names(export_.path()), Lines{"exp"});

    const std::string retired = export_ / (".exp" + std::string(platform::kTreeRetiredMark) + "Ab12Cd");
    const std::string stage = export_ / (".exp" + std::string(platform::kTreeStageMark) + "Zz98Yy");
    fs::rename(Exported(), retired);
    fs::create_directories(stage + "/DATEN");
    fs::remove(root_ / "data/develop/X.0PA");
    CEMResetErrorList(0);
    ASSERT_EQ(coapiKfReImportDevelopData(Exported().c_str(), 8, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(ReadFile(root_ / "data/develop/X.0PA"), "data set x");
    EXPECT_EQ(Names(export_.path()), Lines{"exp"});
}

// The export that pauses at its first copy (its stage half-filled) until the
// test lets it go on.
int g_paused_fd = -1, g_go_fd = -1;
void PauseOnce(double, double) {
    if (g_paused_fd < 0) return;
    char byte = 1;
    if (write(g_paused_fd, &byte, 1) != 1 || read(g_go_fd, &byte, 1) != 1) _exit(99);
    g_paused_fd = -1;
}

// Two development exports into one root at once, under different names, in two
// processes: the second starts while the first holds a half-filled stage. The
// second's recovery of killed exports leaves the live one's stage alone, and
// both end whole.
TEST_F(DevelopDataTest, TwoExportsIntoOneRootAtOnceAreBothWhole) {
    Start(1);
    const char* packages[] = {"A", "B", nullptr};
    auto run = [&](const char* name, PackageProgress progress) {
        return coapiKfExportDevelopData(export_.path().c_str(), name, packages, 1, "", 1, "", progress);
    };
    int paused[2], go[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t first = fork();
    if (first == 0) {
        g_paused_fd = paused[1];
        g_go_fd = go[0];
        _exit(run("one", PauseOnce) == 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    EXPECT_EQ(run("two", nullptr), 0) << testing::PrintToString(dstest::ErrorLines());
    ASSERT_EQ(write(go[1], &byte, 1), 1);
    int status = -1;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (int fd : {paused[0], paused[1], go[0], go[1]})
        close(fd);
    // Both hold the same files (the logs name their own export).
    auto relative = [this](const std::string& name) {
        const std::string dir = export_ / name;
        Files files;
        for (const auto& [path, content] : Tree(dir))
            if (!path.ends_with("/configexport.log")) files[path.substr(dir.size())] = content;
        return files;
    };
    const Files one = relative("one"), two = relative("two");
    EXPECT_GT(one.size(), 10u);
    EXPECT_EQ(one, two);
    EXPECT_EQ(Names(export_.path()), (Lines{"one", "two"}));
}

}  // namespace
