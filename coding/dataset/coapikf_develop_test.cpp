// Tests of the development data export and its re-import on real trees: the
// package cycle's installation (families A and B installed, C known) with a
// development data set and the program directory's ini file, exported into a
// temporary directory and brought back.
#include <gtest/gtest.h>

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

}  // namespace
