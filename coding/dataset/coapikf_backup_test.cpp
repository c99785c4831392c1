// Tests of the backup export of factory data packages on real trees: the
// package cycle's installation (families A and B installed, C known) with kmm
// data of the export name and the tool-release ini files, backed up again and
// again into the numbered index directories of a temporary backup base.
#include <gtest/gtest.h>

#include <algorithm>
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

namespace {

using namespace wdptest::cycle;

class BackupTest : public wdptest::WdpCycleTest {
  protected:
    BackupTest() {
        WriteFile(root_ / "data/A/A.HIS", "his A");
        fs::create_directories(root_ / "kmmdat/exp");
        WriteFile(root_ / "kmmdat/exp/K.DAT", "kmm");
        WriteFile(root_ / "bin/app.ini", "[App]\r\n");
    }
    // Backs up A and B with the tool-release data.
    int Backup(const char* const* packages = kAB) const {
        return coapiKfExportWdpData(export_.path().c_str(), "exp", "sub", packages, 1, "log text",
                                    RecordProgress);
    }
    std::string Index(int n) const { return export_ / ("exp/sub/" + std::to_string(n)); }
    // The numbered directories of the backup base.
    std::vector<std::string> Indexes() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(export_ / "exp/sub"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // The lines of an index directory's log, dates as "<date>".
    Lines Log(int n) const {
        Lines lines;
        const std::string text = ReadFile(Index(n) + "/Backupexport.log");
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
    Lines Entry(const std::string& index, const Lines& packages) const {
        return Join({{"<date>", export_.path(), "exp", "sub", index, "log text"},
                     packages,
                     {";--------------------------"}});
    }

    static constexpr const char* kAB[] = {"A", "B", nullptr};
    testutil::TempDir export_;
};

TEST_F(BackupTest, ABackupOpensANewIndexOnlyWhenTheNewestWouldChange) {
    Start(1);
    ASSERT_EQ(Backup(), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Indexes(), Lines{"0"});
    EXPECT_EQ(ReadFile(Index(0) + "/DATEN/A/A.HIS"), "his A");
    EXPECT_EQ(ReadFile(Index(0) + "/DATEN/B/B.PRG"), "job IDENT\n");
    EXPECT_EQ(ReadFile(Index(0) + "/KMM/K.DAT"), "kmm");
    EXPECT_EQ(ReadFile(Index(0) + "/TARN/BIN/APP.INI"), "[App]\r\n");
    EXPECT_EQ(Log(0), Entry("0", {"A", "B"}));
    ASSERT_FALSE(g_progress.empty());
    EXPECT_EQ(g_progress.back().first, g_progress.back().second);

    // Each change to the installation, and whether the next backup opens a new
    // index directory; a file that the newest would lose counts as a change.
    struct Case {
        const char* change;
        std::function<void()> make;
        bool opens_new;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"HWNR.DA2",
         [&] {
             WriteFile(root_ / "data/gdaten/HWNR.DA2", Text(Join({kHwGeneral, kHwA, kHwB})));
         },
         false},
        {"a new package file", [&] { WriteFile(root_ / "data/A/A.0PA", "new"); }, false},
        {"one byte of an ECU description", [&] { WriteFile(car_.ecu() + "/A.PRG", "job IDENT\r"); }, true},
        {"a package file removed", [&] { fs::remove(root_ / "data/A/A.HIS"); }, true},
        {"a kmm file removed", [&] { fs::rename(root_ / "kmmdat/exp/K.DAT", root_ / "kmmdat/exp/L.DAT"); },
         true},
        {"an ini file removed", [&] { fs::remove(root_ / "bin/app.ini"); }, true},
        {"a script changed", [&] { WriteFile(root_ / "sgdat/B.IPO", "ipo B 2"); }, true},
    };
    int newest = 0;
    size_t entries = 1;
    for (const Case& c : cases) {
        c.make();
        ASSERT_EQ(Backup(), 0) << c.change << testing::PrintToString(dstest::ErrorLines());
        if (c.opens_new) {
            ++newest;
            entries = 1;
        } else {
            ++entries;
        }
        EXPECT_EQ(Indexes().size(), size_t(newest + 1)) << c.change;
        EXPECT_EQ(Log(newest).size(), entries * Entry("0", {"A", "B"}).size()) << c.change;
    }
    // The newest holds the installation as it is now; the older ones keep theirs.
    EXPECT_EQ(ReadFile(Index(newest) + "/DATEN/B/B.IPO"), "ipo B 2");
    EXPECT_EQ(ReadFile(Index(newest) + "/DATEN/A/A.0PA"), "new");
    EXPECT_FALSE(fs::exists(Index(newest) + "/DATEN/A/A.HIS"));
    EXPECT_FALSE(fs::exists(Index(newest) + "/TARN/BIN/APP.INI"));
    EXPECT_EQ(ReadFile(Index(newest) + "/KMM/L.DAT"), "kmm");
    EXPECT_EQ(ReadFile(Index(0) + "/DATEN/A/A.PRG"), "job IDENT\n");
    EXPECT_EQ(ReadFile(Index(1) + "/DATEN/A/A.HIS"), "his A");
    EXPECT_EQ(ReadFile(Index(2) + "/KMM/K.DAT"), "kmm");
    EXPECT_EQ(ReadFile(Index(3) + "/TARN/BIN/APP.INI"), "[App]\r\n");
    EXPECT_EQ(Log(newest - 1), Entry(std::to_string(newest - 1), {"A", "B"}));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(BackupTest, APackageWithoutBytesStandsInTheLogOnly) {
    Start(1);
    // Without common data in gdaten the set of C, which is not installed, is empty.
    for (const auto& e : fs::directory_iterator(root_ / "data/gdaten"))
        fs::resize_file(e.path(), 0);
    const char* packages[] = {"C", "A", nullptr};
    ASSERT_EQ(Backup(packages), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_FALSE(fs::exists(Index(0) + "/DATEN/C"));
    EXPECT_EQ(ReadFile(Index(0) + "/DATEN/A/A.DAT"), "; package A\r\n0001 line of A\r\n");
    EXPECT_EQ(Log(0), Entry("0", {"C", "A"}));
    // No package, no kmm and no tool-release data: only the log entry.
    const char* none[] = {nullptr};
    ASSERT_EQ(coapiKfExportWdpData(export_.path().c_str(), "other", "sub", none, 0, "empty", nullptr), 0);
    EXPECT_FALSE(ReadFile(export_ / "other/sub/0/Backupexport.log").empty());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(export_ / "other/sub/0"))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, Lines{"Backupexport.log"});
}

TEST_F(BackupTest, ABackupBringsDeletedPackagesBack) {
    Start(1);
    const Files before = Snapshot();
    ASSERT_EQ(Backup(), 0) << testing::PrintToString(dstest::ErrorLines());
    ASSERT_EQ(coapiKfDeleteWdp(kAB), 0) << testing::PrintToString(dstest::ErrorLines());
    ASSERT_EQ(WorkList(), Lines{});
    WriteFile(root_ / "bin/app.ini", "changed");
    ASSERT_EQ(coapiKfReImportWdpData(Index(0).c_str(), 5, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(WorkList(), (Lines{"A", "B"}));
    // The tool-release data come back in upper case where the name is new.
    Files after = Snapshot();
    EXPECT_EQ(after.count(root_ / "bin/APP.INI") + after.count(root_ / "bin/app.ini"), 1u);
    EXPECT_EQ(ReadFile(root_ / "bin/app.ini"), "[App]\r\n");
    EXPECT_EQ(std::erase_if(after, [&](const auto& file) { return !before.count(file.first); }), 0u);
    EXPECT_EQ(after, before);
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(BackupTest, AFailedPackageWritesNoLogEntry) {
    Start(0);  // no runtime: the packages cannot be analysed
    const char* none[] = {nullptr};
    EXPECT_EQ(coapiKfExportWdpData(export_.path().c_str(), "exp", "sub", none, 1, "", nullptr), 3055);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"2001 IMPEXPKF AnalyseToolreldaten 1", "3055 COAPIKF coapiKfExportWdpData 3"}));
    CEMResetErrorList(0);
    EXPECT_EQ(coapiKfExportWdpData(export_.path().c_str(), "exp", "sub", kAB, 0, "", nullptr), 3056);
    EXPECT_EQ(dstest::ErrorLines().back(), "3056 COAPIKF coapiKfExportWdpData 4");
    EXPECT_TRUE(Indexes().empty());
}

// A backup into the newest index directory that fails (a full disk, a folder
// where a file must go) or is killed after any copied file: the index
// directory keeps its earlier backup file for file, which comes back whole;
// the next backup clears what a killed one left beside it.
TEST_F(BackupTest, AFailedOrKilledBackupLeavesTheNewestIndexWhole) {
    Start(1);
    ASSERT_EQ(Backup(), 0) << testing::PrintToString(dstest::ErrorLines());
    const int copies = int(g_progress.size());
    const Files earlier = Tree(Index(0));
    // A new package file goes into the same index directory.
    WriteFile(root_ / "data/A/A.0PA", "new");
    {
        testutil::ScopedFileSizeLimit full(0);
        EXPECT_NE(Backup(), 0);
    }
    EXPECT_EQ(Tree(Index(0)), earlier);
    fs::create_directories(Index(0) + "/DATEN/A/A.0PA");
    EXPECT_EQ(Backup(), 3060);
    EXPECT_EQ(Tree(Index(0)), earlier);
    fs::remove(Index(0) + "/DATEN/A/A.0PA");
    auto run = [this](PackageProgress progress) {
        return coapiKfExportWdpData(export_.path().c_str(), "exp", "sub", kAB, 1, "log text", progress);
    };
    // Kills spread over the copies, the last one included.
    for (int n = 1; n <= copies; n = n == copies ? n + 1 : std::min(copies, n + std::max(1, copies / 8))) {
        ASSERT_TRUE(KilledAfter(n, run)) << n;
        ASSERT_EQ(Tree(Index(0)), earlier) << "killed after copy " << n;
    }
    // The earlier backup comes back whole.
    CEMResetErrorList(0);
    ASSERT_EQ(coapiKfDeleteWdp(kAB), 0) << testing::PrintToString(dstest::ErrorLines());
    ASSERT_EQ(coapiKfReImportWdpData(Index(0).c_str(), 1, nullptr, nullptr), 0)
        << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(WorkList(), (Lines{"A", "B"}));
    EXPECT_EQ(ReadFile(root_ / "data/A/A.HIS"), "his A");
    // The next backup goes into the same index directory and leaves nothing beside it.
    ASSERT_EQ(Backup(), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Names(export_ / "exp/sub"), Lines{"0"});
    EXPECT_EQ(Log(0), Join({Entry("0", {"A", "B"}), Entry("0", {"A", "B"})}));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

}  // namespace
