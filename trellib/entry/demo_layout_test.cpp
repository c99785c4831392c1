// The demo installation as scripts/demo-layout lays it out from demo/: bin/
// gets the demo's settings and dealer file as they are, the simulated
// runtime's paths lead from bin/ into the tree, every series of the action
// library's table gets its folders, and a series' sources are copied or
// compiled into the folders of the same name and nothing else is made of
// them. The series' configurations count their ECU lines themselves, as the
// layout takes them as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

#include "coding/base/sys_conf.h"
#include "common/test_util.h"
#include "trellib/entry/demo_test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path kDemo = fs::path(TREL_SOURCE_DIR) / "demo";

// The value of `key=` in the ini text, empty when it has none.
std::string IniValue(const std::string& text, const std::string& key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

// Every record description of a series' configuration gives NUMSG the number
// of its ECU lines, and the lines are numbered 1 to NUMSG in order: the
// coding library reads that many lines and no more.
TEST(DemoSources, ConfigurationsCountTheirEcuLines) {
    static const std::regex numsg("^record NUMSG (\\d+)\\s*$"), line("^record SGZEILE (\\d+) .*");
    int configurations = 0;
    for (const fs::directory_entry& series : fs::directory_iterator(kDemo / "series")) {
        if (!fs::is_directory(series.path() / "data")) continue;
        for (const fs::directory_entry& e : fs::directory_iterator(series.path() / "data")) {
            const std::string name = e.path().filename().string();
            if (name.size() < 13 || name.compare(name.size() - 13, 13, "_conf.bap.rec") != 0) continue;
            ++configurations;
            int declared = -1;
            std::vector<int> numbers;
            std::istringstream lines(testutil::ReadFile(e.path().string()));
            std::smatch m;
            for (std::string text; std::getline(lines, text);) {
                if (std::regex_match(text, m, numsg)) declared = std::stoi(m[1]);
                if (std::regex_match(text, m, line)) numbers.push_back(std::stoi(m[1]));
            }
            std::vector<int> expected;
            for (int n = 1; n <= int(numbers.size()); ++n)
                expected.push_back(n);
            EXPECT_EQ(declared, int(numbers.size())) << e.path();
            EXPECT_EQ(numbers, expected) << e.path();
        }
    }
    EXPECT_GE(configurations, 1);
}

class DemoLayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = tmp_ / "demo";
        ASSERT_TRUE(demotest::LayOutDemo(root_.string()));
    }
    testutil::TempDir tmp_;
    fs::path root_;
};

// bin/ holds the demo's settings and dealer file byte for byte; the runtime's
// ECU path and state directory lead from bin/, where codesrv and its child
// programs run, to the tree's ecu/ and work/vehicle/, its call log into work/;
// the dealer file starts with the five characters of the dealer number.
TEST_F(DemoLayoutTest, BinHoldsTheDemosSettingsAndDealerFile) {
    for (const char* file : {"bkd.ini", "zanb.ini", "trelconf.ini", "api32.ini", "haendler.dat"})
        EXPECT_EQ(testutil::ReadFile((root_ / "bin" / file).string()),
                  testutil::ReadFile((kDemo / file).string()))
            << file;
    const std::string api32 = testutil::ReadFile((root_ / "bin/api32.ini").string());
    const fs::path bin = root_ / "bin";
    struct Case {
        const char* key;
        fs::path dir;  // where the path, or for a file its folder, must lead
        bool file;
    } cases[] = {{"EcuPath", root_ / "ecu", false},
                 {"StateDir", root_ / "work/vehicle", false},
                 {"CallLog", root_ / "work", true}};
    for (const Case& c : cases) {
        const fs::path value = IniValue(api32, c.key);
        ASSERT_FALSE(value.empty()) << c.key;
        EXPECT_TRUE(value.is_relative()) << c.key << " " << value;
        const fs::path at = c.file ? (bin / value).parent_path() : bin / value;
        ASSERT_TRUE(fs::is_directory(at)) << c.key << " " << at;
        EXPECT_TRUE(fs::equivalent(at, c.dir)) << c.key << " " << at;
    }
    EXPECT_TRUE(
        std::regex_search(testutil::ReadFile((bin / "haendler.dat").string()), std::regex("^[0-9]{5}")));
}

// Every series of the table has its folders, the script interpreter's
// settings, the coding library's error texts and their interpretation rules;
// the demo vehicle's series gets each of its sources, copied as it is or
// compiled from its record description (data/ into daten/ too, its flash
// data sets into data/develop/, its programming tables into data/gdaten/, their
// conversion rules into format/), and its folders hold nothing else but the
// packed program containers in daten/, the converter's data/konv.tmp/ and the
// installation-wide files of cfgdat/.
TEST_F(DemoLayoutTest, SeriesFoldersHoldTheirSourcesAsTheyAre) {
    const char* const kWide[] = {"ulte.ini", "coapierr.ger", "FciConfig.csv"};
    for (const SysConfActionSeries& row : kSysConfActionSeries) {
        for (const char* sub : {"data", "cfgdat", "sgdat", "work", "daten", "ecu"})
            EXPECT_TRUE(fs::is_directory(root_ / row.name / sub)) << row.name << "/" << sub;
        for (const char* file : kWide)
            EXPECT_TRUE(fs::is_regular_file(root_ / row.name / "cfgdat" / file)) << row.name << " " << file;
    }
    for (const char* file : {"coapierr.ger", "FciConfig.csv"})
        EXPECT_EQ(testutil::ReadFile((root_ / kSysConfActionSeries[0].name / "cfgdat" / file).string()),
                  testutil::ReadFile((kDemo / "cfgdat" / file).string()))
            << file;
    const std::string name = kSysConfActionSeries[1].name;
    const fs::path source = kDemo / "series" / name, target = root_ / name;
    struct Folder {
        const char* from;
        const char* to;
    } folders[] = {{"cfgdat", "cfgdat"},
                   {"data", "data"},
                   {"data", "daten"},
                   {"tab", "tab"},
                   {"sgdat", "sgdat"},
                   {"ecu", "ecu"},
                   {"data/develop", "data/develop"},
                   {"data/gdaten", "data/gdaten"},
                   {"format", "format"}};
    for (const Folder& f : folders) {
        std::set<std::string> laid;
        for (const fs::directory_entry& e : fs::directory_iterator(source / f.from)) {
            std::string file = e.path().filename().string();
            // The flash data sets of data/develop/ form a folder of their own.
            if (e.is_directory()) {
                if (std::string(f.to) == "data") laid.insert(file);
                continue;
            }
            const bool record = e.path().extension() == ".rec";
            if (record) file.resize(file.size() - 4);
            laid.insert(file);
            const fs::path at = target / f.to / file;
            ASSERT_TRUE(fs::is_regular_file(at)) << at;
            if (record) {
                EXPECT_GT(fs::file_size(at), 0u) << at;
            } else {
                EXPECT_EQ(testutil::ReadFile(at.string()), testutil::ReadFile(e.path().string())) << at;
            }
        }
        for (const fs::directory_entry& e : fs::directory_iterator(target / f.to)) {
            const std::string file = e.path().filename().string();
            const bool packed = std::string(f.to) == "daten" &&
                                (file.rfind("vmprg.", 0) == 0 || file == "GPROG.DIR" || file == "tables.dat");
            // The data-set converter's folder beside the flash data sets.
            const bool konv = std::string(f.to) == "data" && file == "konv.tmp" && e.is_directory();
            const bool wide =
                std::string(f.to) == "cfgdat" && std::count(std::begin(kWide), std::end(kWide), file);
            EXPECT_TRUE(laid.count(file) || packed || konv || wide) << "no source for " << e.path();
        }
    }
}

}  // namespace
