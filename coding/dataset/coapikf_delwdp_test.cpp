// Tests of deleting factory data packages: an installation in data mode 1 whose
// KF configuration file and HWNR.DA2 hold the lines of the families A, ABC
// (three priorities), ABCD and C, converted by the general-data refresh, with
// the families' scripts in sgdat and their ECU descriptions in the simulated
// runtime's ECU path.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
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
#include "runtime/simtest.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using wdptest::Join;
using wdptest::kHwnrRule;
using wdptest::kKfConfRule;
using wdptest::Text;

const char kHeader[] = ";File changed by OLD  01.01.2020  10:00";
const Lines kVer = {"$VER KFCONF0B.DA2"};
const Lines kMeA = {"ME 01 10 01 A a.ipo a.prg 1 A.DAT zba.dat D a -"};
const Lines kMeAbc = {"ME 03 20 01 ABC abc.ipo abc.prg 1 ABC.DAT zbabc.dat D abc -",
                      "ME 03 21 02 ABC abc2.ipo abc2.prg 1 ABC.DAT zbabc.dat D abc -",
                      "ME 03 22 03 ABC abc3.ipo abc3.prg 1 ABC.DAT zbabc.dat D abc -"};
const Lines kMeAbcd = {"ME 04 30 01 ABCD abcd.ipo abcd.prg 1 ABCD.DAT zbabcd.dat D abcd -"};
// C's record names ABC's third script in other letter case.
const Lines kMeC = {"ME 07 40 01 C ABC3.IPO c.prg 1 C.DAT zbc.dat D c -"};
const Lines kHwGeneral = {"; hardware numbers"};
const Lines kHwA = {";--------------------------", ";$SG A", "1000001,2000001,3000001,A"};
const Lines kHwAbc = {";--------------------------", ";$SG ABC", "1000002,2000002,3000002,ABC  ",
                      "1000003,2000003,3000003,ABC"};
const Lines kHwAbcd = {";--------------------------", ";$SG ABCD", "1000004,2000004,3000004,ABCD"};
const Lines kHwC = {";--------------------------", ";$SG C", "1000005,2000005,3000005,C"};

class DeleteWdpTest : public wdptest::WdpTreeTest {
  protected:
    DeleteWdpTest() {
        const std::string from = std::string(TREL_TESTDATA) + "/kftree/.";
        EXPECT_EQ(std::system(("cp -r '" + from + "' '" + root_.path() + "'").c_str()), 0);
        for (const char* d : {"sgdat", "work", "bin", "data/konv.tmp", "data/konv"})
            mkdir((root_ / d).c_str(), 0755);
        for (const char* f : {"kfconf01.da2", "kfconf09.da2", "KFCONF0A.DA2"})
            fs::remove(root_ / ("data/gdaten/" + std::string(f)));
        testutil::WriteFile(root_ / "format/kfconfa2.sho", kKfConfRule);
        testutil::WriteFile(root_ / "format/hwnr2.fix", kHwnrRule);
        // HWNR.DA2 mixes LF and CR LF line ends.
        testutil::WriteFile(root_ / "data/gdaten/KFCONF0B.DA2",
                            Text(Join({{kHeader}, kVer, kMeA, kMeAbc, kMeAbcd, kMeC})));
        testutil::WriteFile(
            root_ / "data/gdaten/HWNR.DA2",
            Text(Join({{kHeader}, kHwGeneral, kHwA, kHwAbc})) + Text(kHwAbcd, "\n") + Text(kHwC));
        for (const char* family : {"A", "ABC", "ABCD", "C"}) {
            const std::string dir = root_ / ("data/" + std::string(family));
            mkdir(dir.c_str(), 0755);
            testutil::WriteFile(dir + "/" + family + ".DAT", "0001 data line of the family\r\n");
        }
        testutil::WriteFile(root_ / "data/ABC/ABC.HWH", "hwh");
        testutil::WriteFile(root_ / "data/ABC/ABC.HIS", "his");
        for (const char* script : {"a", "abc", "abc2", "abc3", "abcd"}) {
            testutil::WriteFile(root_ / ("sgdat/" + std::string(script) + ".ipo"), "ipo");
            testutil::WriteFile(root_ / ("sgdat/" + std::string(script) + ".IPS"), "ips");
        }
        for (const char* ecu : {"a", "abc", "abc2", "abc3", "abcd", "c"})
            car_.Describe(std::string(ecu) + ".prg", "job IDENT\n");
    }
    void TearDown() override {
        WdpTreeTest::TearDown();
        CodingSetApplicationName(saved_application_);
    }
    // Starts data-set programming under the application name the headers show.
    void Start(int with_runtime) {
        WdpTreeTest::Start(with_runtime);
        saved_application_ = CodingApplicationName();
        kfSetApplicationName("WdpTest");
    }

    // The lines of a common file, its new header as "<header>".
    Lines Common(const std::string& name) const {
        Lines lines;
        const std::string text = testutil::ReadFile(root_ / ("data/gdaten/" + name));
        for (size_t pos = 0; pos < text.size();) {
            const size_t end = text.find("\r\n", pos);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        if (!lines.empty() && lines[0].rfind(";File changed by WdpTest  ", 0) == 0) lines[0] = "<header>";
        return lines;
    }
    // Every file of the installation and the ECU path with its content.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const std::string& top : {root_.path(), car_.ecu()})
            for (const auto& e : fs::recursive_directory_iterator(top))
                if (e.is_regular_file()) files[e.path().string()] = testutil::ReadFile(e.path().string());
        return files;
    }
    std::vector<std::string> List(const std::string& dir) const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> WorkList() const {
        char** list = nullptr;
        EXPECT_EQ(coapiKfGetWorkList(0, &list, 0), 0);
        std::vector<std::string> names;
        for (char** n = list; n && *n; ++n)
            names.push_back(*n);
        coapiKfFreeWorkList(list);
        return names;
    }

    std::string saved_application_;
};

TEST_F(DeleteWdpTest, APackagesLinesScriptsDescriptionsAndDirectoryGo) {
    Start(1);
    ASSERT_EQ(WorkList(), (Lines{"A", "ABC", "ABCD", "C"}));
    const char* names[] = {"ABC", nullptr};
    ASSERT_EQ(coapiKfDeleteWdp(names), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer, kMeA, kMeAbcd, kMeC}));
    EXPECT_EQ(Common("HWNR.DA2"), Join({{"<header>"}, kHwGeneral, kHwA, kHwAbcd, kHwC}));
    // The third script stays: family C names it.
    EXPECT_EQ(List(root_ / "sgdat"), (Lines{"a.IPS", "a.ipo", "a_ags.ips", "abc3.IPS", "abc3.ipo", "abcd.IPS",
                                            "abcd.ipo", "prog.ips"}));
    EXPECT_EQ(List(car_.ecu()), (Lines{"a.prg", "abcd.prg", "c.prg"}));
    EXPECT_FALSE(fs::exists(root_ / "data/ABC"));
    EXPECT_EQ(WorkList(), (Lines{"A", "ABCD", "C"}));
    // The rebuilt configuration no longer knows the family.
    std::string member;
    EXPECT_NE(coapiKfGetSgMemberFromLongName("ABC", &member), 0);
    EXPECT_EQ(coapiKfGetSgMemberFromLongName("ABCD", &member), 0);
    EXPECT_EQ(member, "0430");
}

TEST_F(DeleteWdpTest, DeletingAllEmptiesTheCommonFilesAndRebuilds) {
    Start(1);
    ASSERT_EQ(coapiKfDeleteWdp(nullptr), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer}));
    EXPECT_EQ(Common("HWNR.DA2"), Join({{"<header>"}, kHwGeneral}));
    // ABC's third script went with C, the last family naming it.
    EXPECT_EQ(List(root_ / "sgdat"), (Lines{"a_ags.ips", "prog.ips"}));
    EXPECT_EQ(List(car_.ecu()), Lines{});
    EXPECT_EQ(List(root_ / "data"), (Lines{"develop", "gdaten", "konv", "konv.tmp"}));
    EXPECT_EQ(WorkList(), Lines{});
    // None installed: only the common files are emptied and the data rebuilt.
    testutil::WriteFile(root_ / "data/gdaten/HWNR.DA2", Text(Join({kHwGeneral, kHwA, {";$SG A"}})));
    for (const auto& e : fs::directory_iterator(root_ / "data/konv.tmp"))
        fs::remove(e.path());
    ASSERT_EQ(coapiKfDeleteWdp(nullptr), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer}));
    EXPECT_EQ(Common("HWNR.DA2"), Join({{"<header>"}, kHwGeneral}));
    EXPECT_TRUE(fs::exists(root_ / "data/konv.tmp/KFCONF0B.DA2"));
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

TEST_F(DeleteWdpTest, AnEmptyNameListOnlyRebuilds) {
    Start(1);
    for (const auto& e : fs::directory_iterator(root_ / "data/konv.tmp"))
        fs::remove(e.path());
    const auto before = Snapshot();
    const char* names[] = {nullptr};
    ASSERT_EQ(coapiKfDeleteWdp(names), 0) << testing::PrintToString(dstest::ErrorLines());
    auto after = Snapshot();
    EXPECT_EQ(
        std::erase_if(
            after, [](const auto& file) { return file.first.find("/data/konv.tmp/") != std::string::npos; }),
        7u);  // the rebuilt tables
    EXPECT_EQ(after, before);
}

TEST_F(DeleteWdpTest, ANameThatIsNoFamilyLeavesAnEntryAndTheCallGoesOn) {
    Start(1);
    mkdir((root_ / "data/XYZ").c_str(), 0755);
    testutil::WriteFile(root_ / "data/XYZ/XYZ.DAT", "0001 data line\r\n");
    const char* names[] = {"XYZ", "abcd", nullptr};
    ASSERT_EQ(coapiKfDeleteWdp(names), 0);
    const Lines errors = dstest::ErrorLines();
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.ends_with(" IMPEXPKF removeOneWdp 2"); }),
              1)
        << testing::PrintToString(errors);
    EXPECT_TRUE(fs::exists(root_ / "data/XYZ/XYZ.DAT"));  // its files stay
    // abcd (any case) is deleted after it.
    EXPECT_FALSE(fs::exists(root_ / "data/ABCD"));
    EXPECT_FALSE(fs::exists(car_.ecu() + "/abcd.prg"));
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer, kMeA, kMeAbc, kMeC}));
}

// The ECU path is looked up before anything is removed: without it the call
// ends with 2001 and the installation is as it was, so the same call with the
// runtime started deletes the packages whole.
TEST_F(DeleteWdpTest, WithoutTheRuntimesEcuPathNothingIsRemovedAndTheCallWithItDeletes) {
    Start(0);
    const auto before = Snapshot();
    const char* names[] = {"ABC", "A", nullptr};
    EXPECT_EQ(coapiKfDeleteWdp(names), 2001);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"2001 IMPEXPKF removeOneWdp 1"});
    EXPECT_EQ(Snapshot(), before);
    coapiKfEnd();
    WdpTreeTest::Start(1);
    ASSERT_EQ(coapiKfDeleteWdp(names), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer, kMeAbcd, kMeC}));
    EXPECT_EQ(Common("HWNR.DA2"), Join({{"<header>"}, kHwGeneral, kHwAbcd, kHwC}));
    EXPECT_FALSE(fs::exists(root_ / "data/ABC"));
    EXPECT_FALSE(fs::exists(root_ / "sgdat/abc.ipo"));
    EXPECT_FALSE(fs::exists(car_.ecu() + "/abc.prg"));
}

TEST_F(DeleteWdpTest, OnlyPlainNamesFromTheConfigurationAreDeleted) {
    // A family whose row names its script and ECU description in subdirectories.
    const Lines me_evil = {"ME 09 50 01 EVIL sub\\abc.ipo sub\\abc.prg 1 EVIL.DAT zbe.dat D e -"};
    testutil::WriteFile(root_ / "data/gdaten/KFCONF0B.DA2", Text(Join({kVer, kMeA, me_evil})));
    mkdir((root_ / "data/EVIL").c_str(), 0755);
    testutil::WriteFile(root_ / "data/EVIL/EVIL.DAT", "0001 data line of the family\r\n");
    mkdir((root_ / "sgdat/sub").c_str(), 0755);
    testutil::WriteFile(root_ / "sgdat/sub/abc.ipo", "ipo");
    mkdir((car_.ecu() + "/sub").c_str(), 0755);
    car_.Describe("sub/abc.prg", "job IDENT\n");
    Start(1);
    const char* names[] = {"EVIL", nullptr};
    ASSERT_EQ(coapiKfDeleteWdp(names), 0) << testing::PrintToString(dstest::ErrorLines());
    EXPECT_EQ(Common("KFCONF0B.DA2"), Join({{"<header>"}, kVer, kMeA}));
    EXPECT_FALSE(fs::exists(root_ / "data/EVIL"));
    EXPECT_TRUE(fs::exists(root_ / "sgdat/sub/abc.ipo"));
    EXPECT_TRUE(fs::exists(car_.ecu() + "/sub/abc.prg"));
}

TEST_F(DeleteWdpTest, UnsafeNamesAreRefusedBeforeAnythingChanges) {
    Start(1);
    const auto before = Snapshot();
    for (const char* bad : {"..", "", "a/b", "a\\..\\..", ".", "gdaten", "Konv.tmp02", "develop"}) {
        CEMResetErrorList(0);
        const char* names[] = {"ABC", bad, nullptr};
        EXPECT_EQ(coapiKfDeleteWdp(names), 1003) << bad;
        EXPECT_EQ(dstest::ErrorLines(), Lines{"1003 COAPIKF coapiKfDeleteWdp 2"}) << bad;
        EXPECT_EQ(dstest::FirstErrorText(0), bad);
    }
    EXPECT_EQ(Snapshot(), before);
}

// A deletion of one package or of all that ends part-way, on an HWNR.DA2 that
// cannot be written (a full disk) or by a kill while one of the common files
// is rewritten (the first write above a file-size limit), then runs again in
// a new session: the result is that of a clean deletion.
class DeletePartWayTest : public DeleteWdpTest {
  protected:
    DeletePartWayTest() {
        EXPECT_EQ(std::system(("cp -a '" + root_.path() + "/.' '" + (saved_ / "root") + "' && cp -a '" +
                               car_.ecu() + "/.' '" + (saved_ / "ecu") + "'")
                                  .c_str()),
                  0);
    }
    // The installation as laid, with a long general line added to one common
    // file, so that its rewrite is the first write above kLimit; started.
    void Lay(bool pad_kf) {
        coapiKfEnd();
        EXPECT_EQ(std::system(("cp -a '" + (saved_ / "root") + "/.' '" + root_.path() + "' && cp -a '" +
                               (saved_ / "ecu") + "/.' '" + car_.ecu() + "' && find '" + root_.path() +
                               "' -name '*~atomic~*' -delete")
                                  .c_str()),
                  0);
        const std::string padded = root_ / (pad_kf ? "data/gdaten/KFCONF0B.DA2" : "data/gdaten/HWNR.DA2");
        testutil::WriteFile(padded, testutil::ReadFile(padded) + ";" + std::string(2 * kLimit, 'x') + "\r\n");
        Start(1);
    }
    // The installation and the ECU path without the converted tables and
    // without the common files' header lines.
    std::map<std::string, std::string> State() const {
        auto files = Snapshot();
        std::erase_if(files, [](const auto& f) { return f.first.find("/data/konv") != std::string::npos; });
        for (auto& [path, text] : files)
            if (path.find("/gdaten/") != std::string::npos && text.starts_with(";File changed by "))
                text.erase(0, text.find('\n') + 1);
        return files;
    }

    static constexpr rlim_t kLimit = 1000;
    testutil::TempDir saved_;
};

TEST_F(DeletePartWayTest, ADeletionEndedPartWayIsFinishedByRunningItAgain) {
    struct Case {
        const char* what;
        bool pad_kf;  // else HWNR.DA2 is the first file written above the limit
        bool kill;
    };
    const Case cases[] = {
        {"HWNR.DA2 not written", false, false},
        {"killed writing HWNR.DA2", false, true},
        {"killed writing the KF configuration file", true, true},
    };
    const char* const one[] = {"ABC", nullptr};
    for (const char* const* names : {one, static_cast<const char* const*>(nullptr)}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.what) + (names ? " deleting ABC" : " deleting all");
            Lay(c.pad_kf);
            ASSERT_EQ(coapiKfDeleteWdp(names), 0) << what;
            const auto clean = State();
            Lay(c.pad_kf);
            if (!c.kill) {
                testutil::ScopedFileSizeLimit full(kLimit);
                EXPECT_EQ(coapiKfDeleteWdp(names), 1023) << what;
            } else {
                const pid_t pid = fork();
                if (pid == 0) {
                    const struct rlimit limit = {kLimit, kLimit};
                    setrlimit(RLIMIT_FSIZE, &limit);
                    signal(SIGXFSZ, SIG_DFL);
                    coapiKfDeleteWdp(names);
                    _exit(0);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << what;
            }
            coapiKfEnd();
            Start(1);
            CEMResetErrorList(0);
            ASSERT_EQ(coapiKfDeleteWdp(names), 0) << what << testing::PrintToString(dstest::ErrorLines());
            EXPECT_EQ(dstest::ErrorLines(), Lines{}) << what;
            EXPECT_EQ(State(), clean) << what;
        }
    }
}

// A file of the package that cannot be removed (a folder in its place) is
// reported, and the package stays a family, so that the next call, once the
// folder is gone, ends as a clean deletion.
TEST_F(DeletePartWayTest, AFileThatStaysKeepsThePackageForTheNextCall) {
    const char* const one[] = {"ABC", nullptr};
    for (const char* const* names : {one, static_cast<const char* const*>(nullptr)}) {
        Lay(false);
        ASSERT_EQ(coapiKfDeleteWdp(names), 0);
        const auto clean = State();
        Lay(false);
        fs::remove(root_ / "sgdat/abc.IPS");
        fs::create_directories(root_ / "sgdat/abc.IPS/in");
        EXPECT_EQ(coapiKfDeleteWdp(names), 1000);
        EXPECT_EQ(dstest::ErrorLines().back(), "1000 IMPEXPKF removeOneWdp 4");
        EXPECT_NE(testutil::ReadFile(root_ / "data/gdaten/KFCONF0B.DA2").find(kMeAbc[0]), std::string::npos);
        fs::remove_all(root_ / "sgdat/abc.IPS");
        coapiKfEnd();
        Start(1);
        ASSERT_EQ(coapiKfDeleteWdp(names), 0) << testing::PrintToString(dstest::ErrorLines());
        EXPECT_EQ(State(), clean);
    }
}

// A kill during a common file's rewrite leaves its temporary file in gdaten;
// the next refresh, import or deletion removes it.
TEST_F(DeletePartWayTest, TheNextOperationRemovesWhatAKilledRewriteLeft) {
    testutil::TempDir empty;
    const std::pair<const char*, std::function<int()>> operations[] = {
        {"refresh", [] { return coapiKfRefreshGdaten(); }},
        {"import", [&] { return coapiKfImportWdp(empty.path().c_str(), 1, nullptr, nullptr); }},
        {"deletion",
         [] {
             const char* names[] = {"C", nullptr};
             return coapiKfDeleteWdp(names);
         }},
    };
    auto leftovers = [this] {
        Lines found;
        for (const std::string& name : List(root_ / "data/gdaten"))
            if (name.find("~atomic~") != std::string::npos) found.push_back(name);
        return found;
    };
    for (const auto& [what, operation] : operations) {
        Lay(false);
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit limit = {kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            coapiKfDeleteWdp(nullptr);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_EQ(leftovers().size(), 1u) << what;
        EXPECT_TRUE(leftovers()[0].starts_with(".HWNR.DA2.~atomic~")) << leftovers()[0];
        EXPECT_EQ(operation(), 0) << what << testing::PrintToString(dstest::ErrorLines());
        EXPECT_EQ(leftovers(), Lines{}) << what;
    }
}

}  // namespace
