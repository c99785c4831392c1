// Tests of the development, tool-release and kmm data packages and of a factory
// data package's export set on real trees: an installation in data mode 1 whose
// KF configuration file holds the families ABC (three priorities) and D, with
// develop, gdaten, kmmdat, cfgdat and sgdat files, the program directory's ini
// files, and the simulated runtime's ECU path and ini directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "coding/base/cem.h"
#include "coding/base/coapieba.h"
#include "coding/base/coding_settings.h"
#include "coding/coapi/coapipfd.h"
#include "coding/dataset/atbutil.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/wdp_test_util.h"
#include "common/test_util.h"
#include "platform/path.h"
#include "platform/text.h"
#include "runtime/simtest.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using wdptest::Join;
using wdptest::kHwnrRule;
using wdptest::kKfConfRule;
using wdptest::Text;
using Files = std::map<std::string, std::string>;
using testutil::ReadFile;
using testutil::WriteFile;

// ABC's three members name the scripts ABC1 to ABC3 and the ECU descriptions
// ABC1, A1 and ABC3; D names D and D.
const Lines kKfGeneral = {"$VER KFCONF0B.DA2"};
// The second member pairs the script ABC2.IPO with the description A1.PRG, so the names of scripts
// and descriptions differ within one family. A file ABC2.PRG on the ECU path therefore belongs to
// none of ABC's members, and neither does a script A1.IPO.
const Lines kKfAbc = {"ME 03 20 01 ABC ABC1.IPO ABC1.PRG 1 ABC.DAT zbabc.dat D abc -",
                      "ME 03 21 02 ABC ABC2.IPO A1.PRG 1 ABC.DAT zbabc.dat D abc -",
                      "ME 03 22 03 ABC ABC3.IPO ABC3.PRG 1 ABC.DAT zbabc.dat D abc -"};
const Lines kKfD = {"ME 04 30 01 D D.IPO D.PRG 1 D.DAT zbd.dat D d -"};
const Lines kHwGeneral = {"; hardware numbers"};
const Lines kHwAbc = {";$SG ABC", "1000002,2000002,3000002,ABC"};
// D's block begins with a separator line and ABC's does not. In the installed HWNR.DA2 ABC's lines
// follow the general line directly, yet either family's export is expected to have exactly one
// separator after the general line.
const Lines kHwD = {";--------------------------", ";$SG D", "1000004,2000004,3000004,D"};

// The regular files directly in dir, by name, with their contents.
Files Snapshot(const std::string& dir) {
    Files files;
    // A missing directory gives the same empty map as an empty one. Where the difference matters,
    // a test has to check is_directory as well.
    if (!fs::is_directory(dir)) return files;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().filename().string()] = ReadFile(e.path().string());
    return files;
}

// Returns the permission bits together with the set-id and sticky bits, or -1 if the path cannot
// be read. A missing file thus fails a comparison with 0600 instead of matching by chance.
int FileMode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The progress calls of the last copies.
std::vector<std::pair<double, double>> g_progress;
// Passed to the copies as their PackageProgress. It keeps every call in order, so a test can check
// both the number of calls and the last value.
void RecordProgress(double total, double done) {
    g_progress.emplace_back(total, done);
}

// Lays an installation below root: the fixture tree's cfgdat, format and
// data/gdaten, the KF configuration file and HWNR.DA2 of the families.
void LayInstallation(const std::string& root) {
    // The trailing "/." makes cp copy the contents of kftree into root, rather than create a
    // kftree directory below it.
    const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
    EXPECT_EQ(std::system(("cp -r '" + from + "' '" + root + "'").c_str()), 0);
    // The results of mkdir are ignored on purpose of the setup: a directory that already came with
    // the copied tree just stays as it is.
    for (const char* d : {"sgdat", "work", "bin", "kmmdat", "data/konv.tmp", "data/konv"})
        mkdir((root + "/" + d).c_str(), 0755);
    // The fixture's own KF configuration files go, so that they do not stand beside the
    // KFCONF0B.DA2 written below with the families ABC and D. fs::remove returns false for a name
    // that is not there and does not throw.
    for (const char* f : {"kfconf01.da2", "kfconf09.da2", "KFCONF0A.DA2"})
        fs::remove(root + "/data/gdaten/" + f);
    // data/develop is emptied because tests compare its complete listing. A file left over from
    // the fixture would show up in those exact comparisons.
    for (const auto& e : fs::directory_iterator(root + "/data/develop"))
        fs::remove(e.path());
    WriteFile(root + "/format/kfconfa2.sho", kKfConfRule);
    WriteFile(root + "/format/hwnr2.fix", kHwnrRule);
    WriteFile(root + "/data/gdaten/KFCONF0B.DA2", Text(Join({kKfGeneral, kKfAbc, kKfD})));
    WriteFile(root + "/data/gdaten/HWNR.DA2", Text(Join({kHwGeneral, kHwAbc, kHwD})));
}

// Lays the whole tree in the constructor, when root_ and car_ of the base class already exist.
// Each test then calls Start itself, with 1 for a running runtime or 0 for none, and can still add
// or remove files before it analyses a package.
class PackagesTest : public wdptest::WdpTreeTest {
  protected:
    PackagesTest() {
        LayInstallation(root_.path());
        // One name is in lower case and one in upper case, so the listings and copies have to
        // treat both spellings alike.
        WriteFile(root_ / "data/develop/abc.0pa", "data set abc");
        WriteFile(root_ / "data/develop/Y.BAF", "data set y");
        mkdir((root_ / "data/ABC").c_str(), 0755);
        WriteFile(root_ / "data/ABC/ABC.DAT", "0001 data line of the family\r\n");
        WriteFile(root_ / "data/ABC/abc.hwh", "hwh");
        mkdir((root_ / "data/D").c_str(), 0755);
        WriteFile(root_ / "data/D/D.DAT", "0001 data line of D\r\n");
        // Five of the six names are compiled .IPO scripts and one is an .IPS. A1.IPO carries the
        // name of a description of ABC, not of a script, and must stay out of ABC's export. The
        // test with the unknown family XYZ counts on exactly five .IPO files here.
        for (const char* script : {"ABC1.IPO", "abc2.ipo", "ABC3.IPO", "ABC1.IPS", "D.IPO", "A1.IPO"})
            WriteFile(root_ / ("sgdat/" + std::string(script)), std::string("script ") + script);
        // Five descriptions, which the test with the unknown family XYZ also counts. A1.B.prg has
        // a second dot and is matched by the part before the first one, A1; ABC2.PRG is the one
        // that looks like ABC's but is named by no member.
        for (const char* ecu : {"ABC1.PRG", "A1.B.prg", "ABC3.PRG", "D.PRG", "ABC2.PRG"})
            car_.Describe(ecu, "job IDENT\n");
        WriteFile(root_ / "bin/app.ini", "[App]\r\n");
        WriteFile(root_ / "bin/bkd.ini", "[AuthInfo]\r\nUser=u\r\n");
        WriteFile(root_ / "cfgdat/TOOL.DAT", "tool");
        mkdir((root_ / "kmmdat/K1").c_str(), 0755);
        // Both kmm files hold five bytes, which gives the package's total size of 10.
        WriteFile(root_ / "kmmdat/K1/a.dat", "kmm a");
        WriteFile(root_ / "kmmdat/K1/B.BIN", "kmm b");
    }
    void SetUp() override {
        WdpTreeTest::SetUp();
        // g_progress is a global and outlives the fixture object, so the calls recorded by an
        // earlier test in the same process have to be dropped here.
        g_progress.clear();
    }
    // The export directory's path in the upper case the copies give new names.
    std::string Exported(const std::string& sub) const { return export_ / sub; }

    // GoogleTest builds a new fixture object for each test, so every test starts with its own
    // export directory and sees no earlier export.
    testutil::TempDir export_;
};

// ------------------------------------------------------------------ name rules

TEST_F(PackagesTest, DevelopmentDataTakesItsNamesPerCategory) {
    Start(1);
    struct Case {
        size_t category;
        std::string dir;  // below the root, "" for the runtime's ECU path
        std::string file;
        bool taken;
    };
    // The rejected names are near misses: a further extension after a valid one (w.0pa.bak), one
    // character too many (INFO2.GER, x.prgs), or the right stem with the wrong extension
    // (KFCONF01.DAT). They show that the whole name has to match and not just a part of it.
    const Case cases[] = {
        {0, "data/develop", "abc.0pa", true},
        {0, "data/develop", "x.0da", true},
        {0, "data/develop", "z.paf", true},
        {0, "data/develop", "readme.txt", false},
        {0, "data/develop", "w.0pa.bak", false},
        {1, "data/gdaten", "INFO.GER", true},
        {1, "data/gdaten", "INFO.ENG", true},
        {1, "data/gdaten", "INFO2.GER", false},
        {1, "data/gdaten", "KFCONF01.DAT", false},
        {1, "data/gdaten", "KFCONF01.DA2", true},
        {1, "data/gdaten", "KFCONFAA.DA2", true},
        {1, "data/gdaten", "sgidd.as2", true},
        {1, "data/gdaten", "SGIDX.AS2", false},
        {1, "data/gdaten", "historie.bsu", true},
        {2, "", "x.prg", true},
        {2, "", "x.prgs", false},
        {3, "sgdat", "x.ipo", true},
        {3, "sgdat", "y.IPS", true},
        {3, "sgdat", "z.txt", false},
    };
    // On a file system that tells letter case apart, info.ger and INFO.GER would lie side by side
    // and both read INFO.GER in upper case, while the check below wants that name exactly once.
    fs::remove(root_ / "data/gdaten/info.ger");  // the fixture's, written again below in upper case
    for (const Case& c : cases)
        WriteFile((c.dir.empty() ? car_.ecu() : root_ / c.dir) + "/" + c.file, "x");
    // A directory and a link with a taken name are no files of the package.
    mkdir((root_ / "sgdat/sub.ipo").c_str(), 0755);
    // The link's target is relative to sgdat, where x.ipo was just written. It points to a real
    // file, so the name is left out for being a link and not for being broken.
    ASSERT_EQ(symlink("x.ipo", (root_ / "sgdat/link.ipo").c_str()), 0);
    CDevelopdatenPaket p;
    // With 1 as the last argument the package lists the installation, and the path is left empty.
    // With 0 it lists an export tree below the given path, as the re-import further down does.
    ASSERT_EQ(AnalyseDevelopdaten(&p, "", 1), 0);
    for (const Case& c : cases) {
        const Lines& names = p.fileNames[c.category];
        const std::string upper = platform::AsciiUpperText(c.file);
        EXPECT_EQ(std::count(names.begin(), names.end(), upper), c.taken ? 1 : 0) << c.file;
    }
    for (const char* other : {"SUB.IPO", "LINK.IPO"})
        EXPECT_EQ(std::count(p.fileNames[3].begin(), p.fileNames[3].end(), other), 0) << other;
    // The order is that of the upper-case names. Sorted by the names on disk, Y.BAF would come
    // before abc.0pa, because capitals precede small letters in ASCII.
    EXPECT_EQ(p.fileNames[0], (Lines{"ABC.0PA", "X.0DA", "Y.BAF", "Z.PAF"}));  // the listing's order
    for (size_t k = 0; k < 4; ++k)
        EXPECT_EQ(p.sourceDirs[k].size(), 1u) << k;
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(PackagesTest, ToolReleaseAndKmmDataTakeTheirNames) {
    Start(1);
    // This and the other extra files probe one rule each: bin and the runtime's directory give
    // only their ini files, cfgdat gives .DAT and .INI but not .CFG, and a kmm directory is not
    // searched below its first level.
    WriteFile(root_ / "bin/readme.txt", "x");
    WriteFile(root_ / "cfgdat/X.INI", "x");
    WriteFile(root_ / "cfgdat/X.CFG", "x");
    WriteFile(car_.root() + "/extra.ini", "x");
    WriteFile(car_.root() + "/notes.txt", "x");
    mkdir((root_ / "kmmdat/K1/sub").c_str(), 0755);
    WriteFile(root_ / "kmmdat/K1/sub/c.dat", "x");
    CToolreldatenPaket t;
    ASSERT_EQ(AnalyseToolreldaten(&t, "", 1), 0);
    EXPECT_EQ(t.fileNames[0], (Lines{"APP.INI", "BKD.INI"}));
    EXPECT_EQ(t.fileNames[1], (Lines{"COAPI.INI", "TOOL.DAT", "ULTE.INI", "X.INI"}));
    EXPECT_EQ(t.fileNames[2], (Lines{"API32.INI", "EXTRA.INI"}));
    CKmmdatenPaket k;
    EXPECT_EQ(AnalyseKmmdaten("K1", &k, 1), 0);
    EXPECT_EQ(k.fileNames, (Lines{"A.DAT", "B.BIN"}));
    EXPECT_EQ(k.totalSize, 10u);
    // The same object is used again, so this also shows that an analysis first clears what the
    // last one left: the size falls from 10 to 0. A name without a directory is no error, only an
    // empty package.
    EXPECT_EQ(AnalyseKmmdaten("NONE", &k, 1), 0);
    EXPECT_EQ(k.totalSize, 0u);
    EXPECT_TRUE(k.fileNames.empty());
}

TEST_F(PackagesTest, AFamilysScriptsAndDescriptionsAreThoseOfAllItsPriorities) {
    Start(1);
    struct Case {
        const char* name;
        const char* file;
        const char* ext;
        bool belongs;
    };
    // The extension passed in selects which name of a member is compared, the script for .IPO or
    // the description for .PRG, and it is given in the same letter case as in the file name. A1
    // therefore belongs as A1.PRG through the second priority, but not as A1.IPO.
    const Case cases[] = {
        {"ABC", "ABC1.IPO", ".IPO", true},  {"ABC", "abc2.ipo", ".ipo", true},   // upper-cased
        {"ABC", "ABC3.IPO", ".IPO", true},  {"ABC", "A1.B.PRG", ".PRG", true},   // compared as A1
        {"ABC", "A1.PRG", ".PRG", true},    {"ABC", "A1.IPO", ".IPO", false},    // A1 is no script
        {"ABC", "ABC2.PRG", ".PRG", false}, {"ABC", "D.IPO", ".IPO", false},     // another family's
        {"ABC", "ABC1", ".IPO", false},     {"ABC", "ABC1.IPO", ".IPS", false},  // no '.'; no such kind
        {"D", "D.PRG", ".PRG", true},
    };
    // A file that does not belong is an ordinary answer and leaves no error entry. Only a family
    // that cannot be looked up, such as XYZ below, adds entries, although the return value is
    // false in both cases.
    for (const Case& c : cases)
        EXPECT_EQ(IsFileOfSgFam(c.name, c.file, c.ext), c.belongs) << c.name << " " << c.file << " " << c.ext;
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    // The member lookup's own entry comes before the one naming this function.
    EXPECT_FALSE(IsFileOfSgFam("XYZ", "ABC1.IPO", ".IPO"));
    const Lines errors = dstest::ErrorLines();
    ASSERT_FALSE(errors.empty());
    EXPECT_TRUE(errors.back().ends_with(" IMPEXPKF IsFileOfSgFam 1")) << testing::PrintToString(errors);
    // The argument is an index into the error list, so size minus one picks the last entry, the
    // one written by IsFileOfSgFam itself.
    EXPECT_EQ(dstest::FirstErrorText(int(errors.size()) - 1), "cannot convert SgMember");
}

// ------------------------------------------------------------ development data

TEST_F(PackagesTest, DevelopmentAndToolReleaseDataGoOutAndComeBackByteForByte) {
    Start(1);
    CDevelopdatenPaket dev;
    CToolreldatenPaket tool;
    ASSERT_EQ(AnalyseDevelopdaten(&dev, "", 1), 0);
    ASSERT_EQ(AnalyseToolreldaten(&tool, "", 1), 0);
    // The reset has to come before the two additions. Both packages then share one total, and the
    // done count runs on across all seven copies instead of starting again with each package.
    impexpkfResetProgress();
    impexpkfAddTotalBytes(dev.totalSize);
    impexpkfAddTotalBytes(tool.totalSize);
    using DevCopy = int (CDevelopdatenPaket::*)(std::string, int, PackageProgress);
    // The development data is copied through its four numbered methods and the tool release data
    // through CopyDaten with an index, so both ways into a copy are exercised.
    for (DevCopy copy : {&CDevelopdatenPaket::CopyDaten0, &CDevelopdatenPaket::CopyDaten1,
                         &CDevelopdatenPaket::CopyDaten2, &CDevelopdatenPaket::CopyDaten3})
        ASSERT_EQ((dev.*copy)(export_.path(), 1, RecordProgress), 0)
            << testing::PrintToString(dstest::ErrorLines());
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(tool.CopyDaten(k, export_.path(), 1, RecordProgress), 0);
    // One call per file, each with the total, the last with everything done.
    const double total = double(dev.totalSize + tool.totalSize);
    size_t files = 0;
    for (const Lines& names : dev.fileNames)
        files += names.size();
    for (const Lines& names : tool.fileNames)
        files += names.size();
    ASSERT_EQ(g_progress.size(), files);
    for (const auto& [all, done] : g_progress)
        EXPECT_EQ(all, total);
    // The done value equals the total only if the sizes added up during the analysis match the
    // bytes counted while copying, with no file skipped or counted twice.
    EXPECT_EQ(g_progress.back().second, total);

    // The export tree: upper-case names, ini files for their owner only.
    const Files develop = Snapshot(Exported("DATEN/ENTWICKLUNG/DEVELOP"));
    EXPECT_EQ(develop, (Files{{"ABC.0PA", "data set abc"}, {"Y.BAF", "data set y"}}));
    EXPECT_EQ(Snapshot(Exported("DATEN/ENTWICKLUNG/SGDAT")).count("ABC2.IPO"), 1u);
    EXPECT_EQ(Snapshot(Exported("DATEN/ENTWICKLUNG/ECU")).count("A1.B.PRG"), 1u);
    EXPECT_EQ(ReadFile(Exported("TARN/BIN/BKD.INI")), "[AuthInfo]\r\nUser=u\r\n");
    // The list includes TOOL.DAT, so the restricted mode goes with the tool release package and
    // does not depend on the .INI extension.
    for (const char* ini :
         {"TARN/BIN/BKD.INI", "TARN/BIN/APP.INI", "TARN/CFGDAT/TOOL.DAT", "MORVANE/BIN/API32.INI"})
        EXPECT_EQ(FileMode(Exported(ini)), 0600) << ini;

    // A second installation takes them in again; an existing file in other
    // letter case is replaced, other files stay.
    testutil::TempDir second;
    LayInstallation(second.path());
    WriteFile(second / "data/gdaten/info.ger", "old info");
    WriteFile(second / "data/develop/keep.0pa", "kept");
    WriteFile(second / "bin/App.Ini", "old app");
    // From here on the lookups of data directories lead to the second installation. The simulated
    // runtime stays the same one, so the ECU descriptions and the runtime's ini files are copied
    // back to where they came from.
    ASSERT_EQ(coapiSetSearchPath(second.path().c_str(), 1, 0), 0);
    // The tool release's bin category is read from and written to the working directory, not a
    // directory found through the search path. Without this change App.Ini of the second
    // installation would never be touched.
    testutil::ScopedWorkingDir in_second(second / "bin");
    CDevelopdatenPaket dev_in;
    CToolreldatenPaket tool_in;
    ASSERT_EQ(AnalyseDevelopdaten(&dev_in, export_.path(), 0), 0);
    ASSERT_EQ(AnalyseToolreldaten(&tool_in, export_.path(), 0), 0);
    // The listing of the export tree must equal the one the export was made from, name by name and
    // in the same order, before anything is copied back.
    EXPECT_EQ(dev_in.fileNames, dev.fileNames);
    EXPECT_EQ(tool_in.fileNames, tool.fileNames);
    // For an import the path is empty, since each category finds its own destination in the
    // installation. A null progress callback is allowed.
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(dev_in.CopyDaten(k, "", 0, nullptr), 0)
            << k << testing::PrintToString(dstest::ErrorLines());
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(tool_in.CopyDaten(k, "", 0, nullptr), 0) << k;
    // The ECU path and the runtime's ini directory are left out, because both installations use
    // the same runtime and a comparison would set a directory against itself.
    const std::pair<std::string, std::string> places[] = {
        {root_ / "data/develop", second / "data/develop"},
        {root_ / "data/gdaten", second / "data/gdaten"},
        {root_ / "sgdat", second / "sgdat"},
        {root_ / "bin", second / "bin"},
        {root_ / "cfgdat", second / "cfgdat"},
    };
    // The names of all categories go into one set, which serves as a filter below: the source
    // directories also hold files that no package takes, and these need not exist in the second
    // installation.
    std::set<std::string> taken;
    for (const Lines& names : dev.fileNames)
        taken.insert(names.begin(), names.end());
    for (const Lines& names : tool.fileNames)
        taken.insert(names.begin(), names.end());
    for (const auto& [from, to] : places) {
        const Files installed = Snapshot(to);
        for (const auto& [name, content] : Snapshot(from)) {
            const std::string upper = platform::AsciiUpperText(name);
            if (!taken.count(upper)) continue;
            // A name that was there in other case keeps it; a new one is upper case.
            const auto found = std::find_if(installed.begin(), installed.end(), [&](const auto& file) {
                return file.first == upper || platform::EqualNoCase(file.first, name);
            });
            ASSERT_NE(found, installed.end()) << to << " " << name;
            EXPECT_EQ(found->second, content) << to << " " << name;
        }
    }
    // The old content is replaced under the old spelling. The next check makes sure that no
    // INFO.GER was created beside it, which would leave two files for one name.
    EXPECT_EQ(ReadFile(second / "data/gdaten/info.ger"), ReadFile(root_ / "data/gdaten/info.ger"));
    EXPECT_FALSE(fs::exists(second / "data/gdaten/INFO.GER"));
    EXPECT_EQ(ReadFile(second / "bin/App.Ini"), "[App]\r\n");  // category 0 went to the working directory
    EXPECT_EQ(ReadFile(second / "data/develop/keep.0pa"), "kept");
    EXPECT_EQ(ReadFile(second / "data/develop/ABC.0PA"), "data set abc");
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(PackagesTest, AnExportOfACategoryWithoutFilesEmptiesItsSubdirectory) {
    Start(1);
    for (const auto& e : fs::directory_iterator(root_ / "data/develop"))
        fs::remove(e.path());
    // The subdirectory and the old file are there to show how far the emptying goes: files
    // directly in the category's directory are removed, a directory inside it is kept.
    fs::create_directories(Exported("DATEN/ENTWICKLUNG/DEVELOP/sub"));
    WriteFile(Exported("DATEN/ENTWICKLUNG/DEVELOP/OLD.0PA"), "old");
    CDevelopdatenPaket p;
    ASSERT_EQ(AnalyseDevelopdaten(&p, "", 1), 0);
    ASSERT_TRUE(p.fileNames[0].empty());
    ASSERT_EQ(p.CopyDaten0(export_.path(), 1, RecordProgress), 0);
    EXPECT_TRUE(fs::is_directory(Exported("DATEN/ENTWICKLUNG/DEVELOP/sub")));
    EXPECT_FALSE(fs::exists(Exported("DATEN/ENTWICKLUNG/DEVELOP/OLD.0PA")));
    // The progress callback is called once per copied file, so a category without files makes no
    // call at all.
    EXPECT_TRUE(g_progress.empty());
    // Kmm data of a name without directory: an empty KMM.
    CKmmdatenPaket k;
    AnalyseKmmdaten("NONE", &k, 1);
    ASSERT_EQ(k.CopyDaten(export_.path(), 1, RecordProgress), 0);
    EXPECT_TRUE(fs::is_directory(Exported("KMM")));
    EXPECT_TRUE(Snapshot(Exported("KMM")).empty());
}

// ------------------------------------------------------------------ export set

TEST_F(PackagesTest, APackagesExportSetHoldsItsFamilysFilesAndItsCommonLines) {
    Start(1);
    // All four categories of a factory data package share the one directory DATEN/ABC. Category 0
    // clears it, so it has to be copied first; run later, it would delete what the other three had
    // put there.
    fs::create_directories(Exported("DATEN/ABC"));
    WriteFile(Exported("DATEN/ABC/OLD.TXT"), "an older export");
    CExportWdp set;
    ASSERT_EQ(AnalyseExportWdp("ABC", &set), 0);
    EXPECT_EQ(set.fileNames[1], (Lines{"ABC.DAT", "ABC.HWH"}));
    // ABC2.PRG is on the ECU path but missing here, as the second member names A1. The file
    // A1.B.PRG comes in its place.
    EXPECT_EQ(set.fileNames[2], (Lines{"A1.B.PRG", "ABC1.PRG", "ABC3.PRG"}));
    EXPECT_EQ(set.fileNames[3], (Lines{"ABC1.IPO", "ABC2.IPO", "ABC3.IPO"}));
    for (int k = 0; k < 4; ++k)
        EXPECT_FALSE(set.IsDatenChanged(k, export_.path(), "ABC")) << k;  // no export there yet
    using Copy = int (CExportWdp::*)(std::string, std::string, PackageProgress);
    for (Copy copy :
         {&CExportWdp::CopyDaten0, &CExportWdp::CopyDaten1, &CExportWdp::CopyDaten2, &CExportWdp::CopyDaten3})
        ASSERT_EQ((set.*copy)(export_.path(), "ABC", nullptr), 0)
            << testing::PrintToString(dstest::ErrorLines());
    const Files exported = Snapshot(Exported("DATEN/ABC"));
    EXPECT_EQ(exported.count("OLD.TXT"), 0u);  // category 0 started afresh
    for (const char* name :
         {"HISTORIE.BSU", "SGIDC.AS2", "INFO.GER", "ABC.DAT", "ABC.HWH", "A1.B.PRG", "ABC3.IPO"})
        EXPECT_EQ(exported.count(name), 1u) << name;
    // The count is made up of two data files, three descriptions and three scripts, plus five
    // common files: KFCONF0B.DA2, HWNR.DA2, HISTORIE.BSU, SGIDC.AS2 and INFO.GER. Another file
    // added to the fixture for ABC changes this number.
    EXPECT_EQ(exported.size(), 13u);
    // Only the general line and ABC's three members remain; D's line is cut out.
    EXPECT_EQ(exported.at("KFCONF0B.DA2"), Text(Join({kKfGeneral, kKfAbc})));
    EXPECT_EQ(exported.at("HWNR.DA2"), Text(Join({kHwGeneral, {";--------------------------"}, kHwAbc})));
    EXPECT_EQ(exported.at("ABC2.IPO"), "script abc2.ipo");

    // The check: unchanged after the export, the cut common files never count.
    using Check = bool (CExportWdp::*)(std::string, std::string) const;
    const Check checks[] = {&CExportWdp::IsDatenChanged0, &CExportWdp::IsDatenChanged1,
                            &CExportWdp::IsDatenChanged2, &CExportWdp::IsDatenChanged3};
    for (Check check : checks)
        EXPECT_FALSE((set.*check)(export_.path(), "ABC"));
    // The exported KFCONF0B.DA2 and HWNR.DA2 hold one family's lines while the installed files
    // hold them all, so a comparison would report a change after every export. Even a plainly
    // different content is therefore ignored here.
    WriteFile(Exported("DATEN/ABC/KFCONF0B.DA2"), "changed");
    WriteFile(Exported("DATEN/ABC/HWNR.DA2"), "changed");
    EXPECT_FALSE(set.IsDatenChanged0(export_.path(), "ABC"));
    WriteFile(Exported("DATEN/ABC/SGIDC.AS2"), "sgidC");
    EXPECT_TRUE(set.IsDatenChanged0(export_.path(), "ABC"));
    WriteFile(Exported("DATEN/ABC/ABC3.IPO"), "script ABC3.IPO!");
    EXPECT_TRUE(set.IsDatenChanged3(export_.path(), "ABC"));
    // A changed script shows up in category 3 alone, although the descriptions of category 2 lie
    // in the same export directory.
    EXPECT_FALSE(set.IsDatenChanged2(export_.path(), "ABC"));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(PackagesTest, APackageWithoutDataDirectoryStillExportsItsCommonData) {
    Start(1);
    fs::remove_all(root_ / "data/D");
    CExportWdp set;
    ASSERT_EQ(AnalyseExportWdp("D", &set), 0);
    EXPECT_TRUE(set.fileNames[1].empty());
    // The source directory is recorded even though it does not exist, so the copy of category 1
    // has a valid entry to work with and finishes without files.
    ASSERT_EQ(set.sourceDirs[1].size(), 1u);
    for (int k = 0; k < 4; ++k)
        ASSERT_EQ(set.CopyDaten(k, export_.path(), "D", nullptr), 0) << k;
    const Files exported = Snapshot(Exported("DATEN/D"));
    EXPECT_EQ(exported.at("HWNR.DA2"), Text(Join({kHwGeneral, kHwD})));
    // A map holds a name at most once, so each count is 0 or 1 and the sum is 3 only if all three
    // files are there.
    EXPECT_EQ(exported.count("D.PRG") + exported.count("D.IPO") + exported.count("HISTORIE.BSU"), 3u);
}

TEST_F(PackagesTest, ANameThatIsNoFamilyLeavesItsDescriptionsAndScriptsOutWithAnEntryEach) {
    Start(1);
    mkdir((root_ / "data/XYZ").c_str(), 0755);
    WriteFile(root_ / "data/XYZ/XYZ.DAT", "0001 line\r\n");
    CExportWdp set;
    // The analysis succeeds although XYZ is in no KF configuration. Data files are chosen by
    // directory and need no family lookup, so only descriptions and scripts are left out.
    ASSERT_EQ(AnalyseExportWdp("XYZ", &set), 0);
    EXPECT_TRUE(set.fileNames[2].empty());
    EXPECT_TRUE(set.fileNames[3].empty());
    EXPECT_EQ(set.fileNames[1], Lines{"XYZ.DAT"});
    // Five descriptions in the ECU path and five compiled scripts in sgdat.
    const Lines errors = dstest::ErrorLines();
    // One entry is written per file asked about, five descriptions and five .IPO scripts, and
    // ABC1.IPS is not among them. The entries are counted by their ending because the member
    // lookup adds entries of its own to the same list.
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.ends_with(" IMPEXPKF IsFileOfSgFam 1"); }),
              10)
        << testing::PrintToString(errors);
}

// ---------------------------------------------------------------- checks, kmm

TEST_F(PackagesTest, ToolReleaseAndKmmChecksSeeOneChangedByte) {
    Start(1);
    CToolreldatenPaket tool;
    CKmmdatenPaket kmm;
    ASSERT_EQ(AnalyseToolreldaten(&tool, "", 1), 0);
    ASSERT_EQ(AnalyseKmmdaten("K1", &kmm, 1), 0);
    // Before the first export there is nothing to compare with, and the checks answer false rather
    // than reporting a change.
    EXPECT_FALSE(tool.IsDatenChanged1(export_.path()));
    EXPECT_FALSE(kmm.IsDatenChanged(export_.path()));
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(tool.CopyDaten(k, export_.path(), 1, nullptr), 0);
    ASSERT_EQ(kmm.CopyDaten(export_.path(), 1, nullptr), 0);
    EXPECT_EQ(Snapshot(Exported("KMM")), (Files{{"A.DAT", "kmm a"}, {"B.BIN", "kmm b"}}));
    EXPECT_FALSE(tool.IsDatenChanged0(export_.path()) || tool.IsDatenChanged1(export_.path()) ||
                 tool.IsDatenChanged2(export_.path()));
    EXPECT_FALSE(kmm.IsDatenChanged(export_.path()));
    // The new contents are as long as the old ones, four bytes for "tooL" and five for "kmm B". A
    // check that looked only at file sizes would miss them.
    WriteFile(Exported("TARN/CFGDAT/TOOL.DAT"), "tooL");
    WriteFile(Exported("KMM/B.BIN"), "kmm B");
    EXPECT_TRUE(tool.IsDatenChanged1(export_.path()));
    EXPECT_FALSE(tool.IsDatenChanged0(export_.path()));
    EXPECT_TRUE(kmm.IsDatenChanged(export_.path()));
    // A file gone from the export counts as unchanged.
    fs::remove(Exported("KMM/B.BIN"));
    EXPECT_FALSE(kmm.IsDatenChanged(export_.path()));
}

// -------------------------------------------------------------------- failures

TEST_F(PackagesTest, WithoutTheRuntimeNothingIsListed) {
    Start(0);
    struct Case {
        std::function<int()> call;
        std::string error;
        std::string text;
    };
    CDevelopdatenPaket dev;
    CToolreldatenPaket tool;
    CExportWdp set;
    // Puts a stale entry into the package, so that the checks at the end can tell whether a
    // failing analysis still clears the object before it returns.
    dev.AddFile0("STALE.0PA", 1);
    // The copies of category 2 fail here as well, because on import their destination is a path
    // that the runtime has to supply.
    const Case cases[] = {
        {[&] { return AnalyseDevelopdaten(&dev, "", 1); }, "2001 IMPEXPKF AnalyseDevelopdaten 1",
         "ECUPATH not found"},
        {[&] { return AnalyseToolreldaten(&tool, "", 1); }, "2001 IMPEXPKF AnalyseToolreldaten 1",
         "MORVANEINIPATH not found"},
        {[&] { return AnalyseExportWdp("ABC", &set); }, "2001 IMPEXPKF AnalyseExportWdp 1",
         "ECUPATH not found"},
        {[&] { return dev.CopyDaten2("", 0, nullptr); }, "2001 IMPEXPKF CDevelopdatenPaket::CopyDaten 1",
         "ECUPATH not found"},
        {[&] { return tool.CopyDaten2("", 0, nullptr); }, "2001 IMPEXPKF CToolreldatenPaket::CopyDaten 1",
         "MORVANEINIPATH not found"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        EXPECT_EQ(c.call(), 2001) << c.error;
        EXPECT_EQ(dstest::ErrorLines(), Lines{c.error});
        EXPECT_EQ(dstest::FirstErrorText(0), c.text) << c.error;
    }
    for (size_t k = 0; k < 4; ++k)
        EXPECT_TRUE(dev.sourceDirs[k].empty() && dev.fileNames[k].empty() && set.sourceDirs[k].empty()) << k;
    EXPECT_EQ(dev.totalSize, 0u);
    // Export and re-import of the other categories need no runtime.
    ASSERT_EQ(AnalyseDevelopdaten(&dev, export_.path(), 0), 0);
    // The export directory is empty, so the analysis found no names and this copy has nothing to
    // do. It shows that category 0 does not ask the runtime for a path.
    EXPECT_EQ(dev.CopyDaten0("", 0, nullptr), 0);
}

TEST_F(PackagesTest, AFailingCopyStopsWithTheFilesBeforeItKept) {
    Start(1);
    CDevelopdatenPaket dev;
    CToolreldatenPaket tool;
    CExportWdp set;
    CKmmdatenPaket kmm;
    // All four analyses run before any file is removed. The lists therefore still name the second
    // file of each category, and the failure arises in the copy and not in the listing.
    ASSERT_EQ(AnalyseDevelopdaten(&dev, "", 1), 0);
    ASSERT_EQ(AnalyseToolreldaten(&tool, "", 1), 0);
    ASSERT_EQ(AnalyseExportWdp("ABC", &set), 0);
    ASSERT_EQ(AnalyseKmmdaten("K1", &kmm, 1), 0);
    struct Case {
        std::string vanished;  // the second file of the copied category, removed after the analysis
        std::string source;    // its source as the error names it
        std::string kept;      // the first file's copy
        std::string to_dir;    // the destination directory as the error names it
        std::function<int()> copy;
        std::string error;
    };
    const std::string target = export_.path();
    // Whether a separator must be added depends on the package: the directories of the development
    // and kmm data already end in one, that of the export set does not, and the tool release names
    // its working directory as a leading dot.
    const Case cases[] = {
        {root_ / "data/develop/Y.BAF", dev.sourceDirs[0][0] + "Y.BAF", "DATEN/ENTWICKLUNG/DEVELOP/ABC.0PA",
         target + "\\DATEN\\ENTWICKLUNG\\DEVELOP\\", [&] { return dev.CopyDaten0(target, 1, nullptr); },
         "3058 IMPEXPKF CDevelopdatenPaket::CopyDaten 3"},
        {root_ / "bin/bkd.ini", ".\\BKD.INI", "TARN/BIN/APP.INI", target + "\\TARN\\BIN\\",
         [&] { return tool.CopyDaten0(target, 1, nullptr); },
         "3059 IMPEXPKF CToolreldatenPaket::CopyDaten 2"},
        {root_ / "data/ABC/abc.hwh", set.sourceDirs[1][0] + "\\ABC.HWH", "DATEN/ABC/ABC.DAT",
         target + "\\DATEN\\ABC\\", [&] { return set.CopyDaten1(target, "ABC", nullptr); },
         "3060 IMPEXPKF CExportWdp::CopyDaten 2"},
        {root_ / "kmmdat/K1/B.BIN", kmm.sourceDir + "B.BIN", "KMM/A.DAT", target + "\\KMM\\",
         [&] { return kmm.CopyDaten(target, 1, nullptr); }, "3061 IMPEXPKF CKmmdatenPaket::CopyDaten 2"},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        fs::remove(c.vanished);
        // std::stoi stops at the first character that is no digit, so "3058 IMPEXPKF ..." yields
        // 3058 and the return value is checked against the number at the head of the error entry.
        EXPECT_EQ(c.copy(), std::stoi(c.error)) << c.error;
        EXPECT_EQ(dstest::ErrorLines(), Lines{c.error});
        const std::string name = c.source.substr(c.source.find_last_of("\\/") + 1);
        // The source appears as the package recorded it, but the destination is in upper case
        // throughout, including the path of the temporary directory.
        EXPECT_EQ(dstest::FirstErrorText(0),
                  "   " + c.source + "  ->  " + platform::AsciiUpperText(c.to_dir + name));
        EXPECT_TRUE(fs::exists(Exported(c.kept))) << c.kept;
    }
}

TEST_F(PackagesTest, AnExportDirectoryThatCannotBeMadeIsReported) {
    Start(1);
    CDevelopdatenPaket dev;
    CToolreldatenPaket tool;
    CExportWdp set;
    CKmmdatenPaket kmm;
    // The parent directory "missing" does not exist either, so making the target fails. The
    // packages were never analysed and are empty, which shows that the directory is made before
    // any file is looked at.
    const std::string target = export_ / "missing/deeper";
    struct Case {
        std::function<int()> copy;
        std::string error;
        std::string text;
    };
    const Case cases[] = {
        {[&] { return dev.CopyDaten1(target, 1, nullptr); }, "3058 IMPEXPKF CDevelopdatenPaket::CopyDaten 1",
         " - Directory:" + target},
        {[&] { return tool.CopyDaten1(target, 1, nullptr); }, "3059 IMPEXPKF CToolreldatenPaket::CopyDaten 1",
         "  -> Directory: " + target},
        {[&] { return set.CopyDaten1(target, "ABC", nullptr); }, "3060 IMPEXPKF CExportWdp::CopyDaten 1",
         "  -> Directory: " + target},
        {[&] { return kmm.CopyDaten(target, 0, nullptr); }, "3061 IMPEXPKF CKmmdatenPaket::CopyDaten 1",
         "  -> Directory: " + target},
    };
    for (const Case& c : cases) {
        CEMResetErrorList(0);
        EXPECT_EQ(c.copy(), std::stoi(c.error));
        // MakeExportDir has reported the level first.
        EXPECT_EQ(dstest::ErrorLines(), (Lines{"3052 IMPEXPKF MakeExportDir 1", c.error}));
        // Index 1 is the second entry, the copy's own, since MakeExportDir has written the first
        // one.
        EXPECT_EQ(dstest::FirstErrorText(1), c.text);
    }
    // A file where the category's subdirectory belongs: step 2.
    fs::create_directories(export_ / "DATEN/ENTWICKLUNG");
    WriteFile(export_ / "DATEN/ENTWICKLUNG/GDATEN", "a file");
    CEMResetErrorList(0);
    EXPECT_EQ(dev.CopyDaten1(export_.path(), 1, nullptr), 3058);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"3052 IMPEXPKF MakeExportDir 2", "3058 IMPEXPKF CDevelopdatenPaket::CopyDaten 2"}));
}

}  // namespace
