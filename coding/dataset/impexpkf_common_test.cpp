// Tests of the common files of the factory data packages: the two line tests
// and the functions that take a package's lines out, empty, merge and cut the
// KF configuration file and HWNR.DA2, and the merge of package data files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "coding/base/coding_settings.h"
#include "coding/dataset/coapikf.h"
#include "coding/dataset/dataset_test_util.h"
#include "coding/dataset/impexpkf.h"
#include "coding/dataset/wdp_test_util.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// One table serves both predicates, with hwnr choosing which is called. Each upper-cases the name
// and the line before comparing, so the cases vary the letter case on either side, and ABCD stands
// in wherever a match on the bare prefix ABC would be wrong.
TEST(WdpLines, LinesOfAPackage) {
    struct Case {
        bool hwnr;
        const char* name;
        const char* line;
        int belongs;
    };
    // HWNR block names are read four characters after the last '$'. In ";$SG ABC" that '$' is at
    // index 1, so the name starts at index 5 and gives ABC. In ";$SG ABC$" it is at index 8, and
    // index 12 lies beyond the nine characters, so the name is empty and does not match.
    const Case cases[] = {
        // HWNR.DA2: the block marker and the comma-name lines.
        {true, "ABC", ";$SG ABC", 1},
        {true, "abc", ";$sg Abc   ", 1},
        {true, "ABC", ";$SG ABCD", 0},
        {true, "ABC", "$SG ABC", 0},       // the '$' is the line's first character
        {true, "ABC", ";$SG ABC $SG", 0},  // the text after the last '$' ends early
        {true, "ABC", ";$SG ABC$", 0},     // nothing is read past the line
        {true, "ABC", ";$SG ABC\t ", 1},
        {true, "ABC", "1000002,2000002,3000002,ABC  ", 1},
        {true, "ABC", "1000004,2000004,3000004,ABCD", 0},
        {true, "ABC", "1000004,ABC,3000004,ABC", 0},  // the first ",ABC" is not at the end
        {true, "ABC", ";--------------------------", 0},
        {true, "ABC", "", 0},
        // KF configuration file: the name between blanks before the first ".IPO".
        {false, "ABC", "ME 03 20 01 ABC abc.ipo abc.prg 1 ABC.DAT zb.dat D abc -", 1},
        {false, "abc", "ME 03 20 01 ABC ABC.IPO abc.prg", 1},
        {false, "ABC", "ME 03 21 02 ABCD abcd.ipo abcd.prg", 0},
        {false, "ABC", "ME 07 30 01 C c.ipo c.prg 1 ABC x", 0},  // ABC after ".IPO"
        {false, "ABC", "$VER KFCONF04.DA2 ABC ", 0},             // no ".IPO"
        {false, "ABC", "", 0},
    };
    for (const Case& c : cases) {
        // Both functions return uint8_t, which gtest prints in character form; the int makes a
        // mismatch show as a plain 0 or 1.
        const int got = c.hwnr ? IsHwnrLineOfWdp(c.name, c.line) : IsKfConfLineOfWdp(c.name, c.line);
        EXPECT_EQ(got, c.belongs) << (c.hwnr ? "HWNR " : "KF ") << c.name << " in \"" << c.line << "\"";
    }
}

// The text after "ME" is split into at most six words: the fourth is the family, the fifth and
// sixth are the files compared. For "ME 01 10 01 A abc.ipo a.prg" that gives A, abc.ipo and a.prg.
// File names match in any letter case, while "ME" and the family must match exactly.
TEST(WdpLines, FilesUsedByAnotherFamily) {
    struct Case {
        const char* name;
        const char* file;
        const char* line;
        int used;
    };
    const Case cases[] = {
        {"ABC", "ABC.IPO", "ME 01 10 01 A abc.ipo a.prg", 1},
        {"ABC", "A.PRG", "ME\t01  10 01\tA x.ipo a.prg", 1},
        {"ABC", "ABC.IPO", "ME 03 20 01 ABC abc.ipo abc.prg", 0},  // the package's own record
        {"ABC", "ABC.IPO", "ME 03 20 01 abc abc.ipo abc.prg", 1},  // word 4 compared exactly
        {"ABC", "ABC.IPO", "me 01 10 01 A abc.ipo a.prg", 0},
        {"ABC", "ABC.IPO", " ME 01 10 01 A abc.ipo a.prg", 0},
        {"ABC", "ABC.IPO", "ME 01 10", 0},
        {"ABC", "", "ME 01 10 01 A", 1},  // a short record's missing words are empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsFileUsedByOtherWdp(c.name, c.file, c.line), c.used)
            << c.file << " in \"" << c.line << "\"";
}

// The HWNR.DA2 of three blocks around ABC's and the KF configuration file of
// families A, ABC (two priorities), ABCD and C, both with an old header line.
const char kHwnr[] =
    ";File changed by OLD  01.01.2020  10:00\r\n"
    "; hardware numbers\r\n"
    ";--------------------------\r\n"
    ";$SG A\r\n"
    "1000001,2000001,3000001,A\r\n"
    ";--------------------------\r\n"
    ";$SG ABC\r\n"
    "1000002,2000002,3000002,ABC  \r\n"
    "1000003,2000003,3000003,ABC\r\n"
    ";--------------------------\r\n"
    ";$SG ABCD\n"
    "1000004,2000004,3000004,ABCD\n"
    ";--------------------------\r\n"
    ";$SG C\r\n"
    "1000005,2000005,3000005,C";
// Each line ends with CR LF here, unlike kHwnr, whose ABCD lines end with LF alone and whose last
// line has no ending. ABCD follows the two ABC records so that a match on the name's beginning
// would take out one line too many.
const char kKfConf[] =
    ";File changed by OLD  01.01.2020  10:00\r\n"
    "$VER KFCONF04.DA2\r\n"
    "; ME lines\r\n"
    "ME 01 10 01 A a.ipo a.prg 1 A.DAT zba.dat D a -\r\n"
    "ME 03 20 01 ABC abc.ipo abc.prg 1 ABC.DAT zbabc.dat D abc -\r\n"
    "ME 03 21 02 ABC abc2.ipo abc2.prg 1 ABC.DAT zbabc.dat D abc -\r\n"
    "ME 04 22 01 ABCD abcd.ipo abcd.prg 1 ABCD.DAT zbabcd.dat D abcd -\r\n"
    "ME 07 30 01 C c.ipo c.prg 1 C.DAT zbc.dat D c -\r\n";

// Tests run on files below env_, and the application name is fixed because it becomes part of each
// header line that RenewHeader writes; LinesOf recognises this run's header by that name.
class CommonFileTest : public wdptest::WdpTest {
  protected:
    void SetUp() override {
        WdpTest::SetUp();
        // The name is held outside the fixture, so the earlier one is saved here for TearDown to
        // put back before later tests run.
        saved_application_ = CodingApplicationName();
        kfSetApplicationName("WdpTest");
    }
    void TearDown() override {
        CodingSetApplicationName(saved_application_);
        WdpTest::TearDown();
    }
    std::string saved_application_;
    std::string Hwnr() const { return env_ / "data/gdaten/HWNR.DA2"; }
    // With which 0 the tested functions get the file name from searchConfFileAa, not from the
    // test, so the file has to lie here under a name which that search finds.
    std::string KfConf() const { return env_ / "data/gdaten/kfconf04.da2"; }
    // The tested functions change the files in place, so a test calls this again whenever it needs
    // the starting content back.
    void Install() const {
        testutil::WriteFile(Hwnr(), kHwnr);
        testutil::WriteFile(KfConf(), kKfConf);
    }
    // The file's lines; a first line that is this run's header becomes "<header>".
    static Lines LinesOf(const std::string& path) {
        std::string text = testutil::ReadFile(path);
        Lines lines;
        for (size_t pos = 0; pos < text.size();) {
            size_t end = text.find("\r\n", pos);
            // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot
            // be used in a function that returns Lines. The search is for CR LF only: a bare LF
            // would stay inside the line and fail the caller's comparison.
            EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
            // Without this, end + 2 would wrap round from npos to 1 and the loop would start over
            // without end.
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(pos, end - pos));
            pos = end + 2;
        }
        // OLD does not match this pattern, and only the first line is replaced, so an old header
        // left in place or a second header further down shows up as a difference.
        static const std::regex header(";File changed by WdpTest  \\d\\d\\.\\d\\d\\.\\d{4}  \\d\\d:\\d\\d");
        if (!lines.empty() && std::regex_match(lines[0], header)) lines[0] = "<header>";
        return lines;
    }
};

TEST_F(CommonFileTest, PackageLinesLeaveAndGeneralLinesStay) {
    // Taking out ";$SG ABC" also removes the separator kept just before it. The two ABC records
    // then follow A's record, which is no separator, so nothing more goes, and one separator
    // remains between A and ABCD.
    const Lines hwnr_without_abc = {
        "<header>",  "; hardware numbers",           ";--------------------------",
        ";$SG A",    "1000001,2000001,3000001,A",    ";--------------------------",
        ";$SG ABCD", "1000004,2000004,3000004,ABCD", ";--------------------------",
        ";$SG C",    "1000005,2000005,3000005,C"};
    const Lines kf_without_abc = {"<header>",
                                  "$VER KFCONF04.DA2",
                                  "; ME lines",
                                  "ME 01 10 01 A a.ipo a.prg 1 A.DAT zba.dat D a -",
                                  "ME 04 22 01 ABCD abcd.ipo abcd.prg 1 ABCD.DAT zbabcd.dat D abcd -",
                                  "ME 07 30 01 C c.ipo c.prg 1 C.DAT zbc.dat D c -"};
    // The HWNR records do not begin with ';', and separators and block markers are excluded by
    // name, so only the remark stays. The old header passes as a general line too, but RenewHeader
    // replaces it.
    const Lines hwnr_general = {"<header>", "; hardware numbers"};
    const Lines kf_general = {"<header>", "$VER KFCONF04.DA2", "; ME lines"};
    struct Case {
        const char* what;
        int (*run)();
        // Must agree with the number inside the lambda: run is a plain function pointer and cannot
        // capture it, and this copy selects the file to prepare and read back.
        int which;
        const Lines* expected;
    };
    const Case cases[] = {
        {"downsize HWNR", [] { return DownsizeCommonFile("abc", 1); }, 1, &hwnr_without_abc},
        {"downsize KF", [] { return DownsizeCommonFile("ABC", 0); }, 0, &kf_without_abc},
        {"empty HWNR", [] { return EmptyCommonFile(1); }, 1, &hwnr_general},
        {"empty KF", [] { return EmptyCommonFile(0); }, 0, &kf_general},
    };
    for (const Case& c : cases) {
        Install();
        const std::string path = c.which ? Hwnr() : KfConf();
        // The rewrite goes through a temporary file that takes the old one's place; the mode set
        // here must survive that, which the stat after the two runs checks.
        chmod(path.c_str(), 0640);
        // Run twice: the second run finds nothing more to take and one header.
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(c.run(), 0) << c.what << testing::PrintToString(dstest::ErrorLines());
            EXPECT_EQ(LinesOf(path), *c.expected) << c.what << " run " << run;
        }
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << c.what;
    }
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
    // Only the two common files and the configuration lie in gdaten: no temporary file stays.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(env_ / "data/gdaten"))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(CommonFileTest, MissingOrUnwritableCommonFilesAreReportedAndLeftAlone) {
    // Missing: nothing is created.
    EXPECT_EQ(DownsizeCommonFile("ABC", 1), 1022);
    EXPECT_EQ(EmptyCommonFile(1), 1022);
    EXPECT_FALSE(fs::exists(Hwnr()));
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"1022 IMPEXPKF DownsizeCommonFile 2", "1022 IMPEXPKF EmptyCommonFile 2"}));
    // CommonFilePath joins the path with a backslash, so the reported text has one even though the
    // test opens its files with '/'.
    EXPECT_NE(dstest::FirstErrorText(0).find("gdaten\\HWNR.DA2"), std::string::npos)
        << dstest::FirstErrorText(0);
    // A write that fails half-way (the file may not grow beyond 64 bytes): the
    // old file stays byte for byte and no temporary file is left.
    Install();
    // Clears the two 1022 entries, so that the list compared below holds only the write failures.
    CEMResetErrorList(0);
    // The default action of SIGXFSZ ends the process; with the signal ignored, the write past the
    // limit returns an error instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Only the soft limit is lowered, so the old value can be set again. All five results exceed
    // 64 bytes; the shortest is the emptied KF file, with 45 bytes of header, 19 of "$VER" line
    // and 12 of remark, 76 in all.
    limit.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const int downsize = DownsizeCommonFile("ABC", 1);
    const int empty = EmptyCommonFile(0);
    const int merge = MergeCommonFile(Hwnr(), Hwnr(), "A", 1);
    const int exported = CreateCommonFileForExport(KfConf(), "C", 0);
    CWerksdatenPaket package;
    const int data = package.MergeWdpDataFile(Hwnr(), KfConf());
    // The limit holds for the whole process, test output written to a file included, so the
    // results are kept in variables and checked only after it is lifted.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(downsize, 1023);
    EXPECT_EQ(empty, 1023);
    EXPECT_EQ(merge, 1023);
    EXPECT_EQ(exported, 1023);
    EXPECT_EQ(data, -1);
    // Five calls fail but four entries are expected: MergeWdpDataFile returns -1 without
    // reporting. The export's write is step 2, not 3, because it is given its path and has no name
    // to look up.
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"1023 IMPEXPKF DownsizeCommonFile 3", "1023 IMPEXPKF EmptyCommonFile 3",
                     "1023 IMPEXPKF MergeCommonFile 3", "1023 IMPEXPKF CreateCommonFileForExport 2"}));
    EXPECT_EQ(testutil::ReadFile(Hwnr()), kHwnr);
    EXPECT_EQ(testutil::ReadFile(KfConf()), kKfConf);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(env_ / "data/gdaten"))
        ++entries;
    EXPECT_EQ(entries, 2u);
}

TEST_F(CommonFileTest, AnExportCopyKeepsTheGeneralLinesAndThePackagesLines) {
    Install();
    const std::string hwnr = env_ / "work/HWNR.DA2", kf = env_ / "work/KFCONF04.DA2";
    testutil::WriteFile(hwnr, kHwnr);
    testutil::WriteFile(kf, kKfConf);
    ASSERT_EQ(CreateCommonFileForExport(hwnr, "abc", 1), 0);
    // An export gets no header, neither the old nor a new one. The separators of the source are
    // dropped and a single one is put before the package's first line; the blanks after "ABC"
    // stay, since trimming is done only for the comparison.
    EXPECT_EQ(LinesOf(hwnr), (Lines{"; hardware numbers", ";--------------------------", ";$SG ABC",
                                    "1000002,2000002,3000002,ABC  ", "1000003,2000003,3000003,ABC"}));
    ASSERT_EQ(CreateCommonFileForExport(kf, "ABC", 0), 0);
    // The KF form gets no separator, so the package's lines follow the general ones directly.
    EXPECT_EQ(LinesOf(kf), (Lines{"$VER KFCONF04.DA2", "; ME lines",
                                  "ME 03 20 01 ABC abc.ipo abc.prg 1 ABC.DAT zbabc.dat D abc -",
                                  "ME 03 21 02 ABC abc2.ipo abc2.prg 1 ABC.DAT zbabc.dat D abc -"}));
    EXPECT_EQ(CreateCommonFileForExport(env_ / "work/none", "ABC", 1), 1022);
    EXPECT_EQ(dstest::ErrorLines(), Lines{"1022 IMPEXPKF CreateCommonFileForExport 1"});
    EXPECT_FALSE(fs::exists(env_ / "work/none"));
}

TEST_F(CommonFileTest, APackagesLinesAreMergedAtTheirSortedPlace) {
    const std::string a_block = ";--------------------------\r\n;$SG A\r\n1000001,2000001,3000001,A\r\n";
    const std::string c_block = ";--------------------------\r\n;$SG C\r\n1000005,2000005,3000005,C\r\n";
    // Only B's marker and record are taken from this text. Its remark and separator belong to no
    // package, and the merge writes a separator of its own.
    const std::string b_package = "; B's file\r\n;--------------------------\r\n;$SG B\r\n1000009,2,3,B\r\n";
    const Lines a_lines = {";--------------------------", ";$SG A", "1000001,2000001,3000001,A"};
    const Lines b_lines = {";--------------------------", ";$SG B", "1000009,2,3,B"};
    const Lines c_lines = {";--------------------------", ";$SG C", "1000005,2000005,3000005,C"};
    auto join = [](std::initializer_list<Lines> parts) {
        Lines out = {"<header>", "; hw"};
        for (const Lines& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* what;
        std::string installed;
        std::string package;
        const char* name;
        int hwnr;
        Lines expected;
    };
    // In the first case C's marker is at index 5 of the installed lines and is the first name
    // above B. A separator precedes it, so B's block goes in at index 4, ahead of that separator.
    // In the KF case the sort word is the one before ".DAT"; the "$VER" line has none and is
    // passed over.
    const Case cases[] = {
        {"B between A and C", "; hw\r\n" + a_block + c_block, b_package, "B", 1,
         join({a_lines, b_lines, c_lines})},
        {"B at the end", "; hw\r\n" + a_block, b_package, "B", 1, join({a_lines, b_lines})},
        // B installed before: its old lines and their separator are replaced.
        {"B again", "; hw\r\n" + a_block + ";-----\r\n;$SG B\r\n1000008,2,3,B\r\n" + c_block, b_package, "b",
         1, join({a_lines, b_lines, c_lines})},
        {"KF B between A and C",
         "$VER KFCONF04.DA2\r\nME 01 10 01 A a.ipo a.prg 1 A.DAT z D a -\r\n"
         "ME 07 30 01 C c.ipo c.prg 1 C.DAT z D c -\r\n",
         "ME 05 40 01 B b.ipo b.prg 1 B.DAT z D b -\r\n; other\r\n", "B", 0,
         Lines{"<header>", "$VER KFCONF04.DA2", "ME 01 10 01 A a.ipo a.prg 1 A.DAT z D a -",
               "ME 05 40 01 B b.ipo b.prg 1 B.DAT z D b -", "ME 07 30 01 C c.ipo c.prg 1 C.DAT z D c -"}},
    };
    // The KF case uses these paths too: MergeCommonFile goes by its hwnr argument and not by the
    // file name.
    const std::string installed = env_ / "data/gdaten/HWNR.DA2", package = env_ / "work/HWNR.DA2";
    for (const Case& c : cases) {
        testutil::WriteFile(installed, c.installed);
        testutil::WriteFile(package, c.package);
        ASSERT_EQ(MergeCommonFile(installed, package, c.name, c.hwnr), 0) << c.what;
        EXPECT_EQ(LinesOf(installed), c.expected) << c.what;
    }
    // The installed file is read first and the package second, hence step 2 here and step 1 for
    // the next call; both reads come before the write.
    EXPECT_EQ(MergeCommonFile(installed, env_ / "work/none", "B", 1), 1022);
    EXPECT_EQ(MergeCommonFile(env_ / "work/none", package, "B", 1), 1022);
    EXPECT_EQ(dstest::ErrorLines(),
              (Lines{"1022 IMPEXPKF MergeCommonFile 2", "1022 IMPEXPKF MergeCommonFile 1"}));
    EXPECT_FALSE(fs::exists(env_ / "work/none"));
}

TEST_F(CommonFileTest, APackageDataFileMergedTwiceAddsNothingTwice) {
    const std::string installed = env_ / "data/ABC.DAT", package = env_ / "work/ABC.DAT";
    // Entries are lines that begin with a digit. The last one here is "0002 second", so the remark
    // after it is dropped and the new entries follow directly.
    testutil::WriteFile(installed, "; ABC data\r\n0001 first\r\n0002 second\n; after the last entry\r\n");
    testutil::WriteFile(package, "; new\r\n0002 second\r\n0003 third\r\n$ not an entry\r\n0004 fourth");
    CWerksdatenPaket wdp;
    // "0002 second" is in both files and is kept once, as whole lines are compared. In the second
    // run all three package entries are found, so only the header is renewed.
    const Lines merged = {"<header>", "; ABC data", "0001 first", "0002 second", "0003 third", "0004 fourth"};
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(wdp.MergeWdpDataFile(installed, package), 0);
        EXPECT_EQ(LinesOf(installed), merged) << "run " << run;
    }
    // An installed file without entries keeps its text; the entries follow it.
    testutil::WriteFile(installed, "; nothing yet");
    ASSERT_EQ(wdp.MergeWdpDataFile(installed, package), 0);
    EXPECT_EQ(LinesOf(installed),
              (Lines{"<header>", "; nothing yet", "0002 second", "0003 third", "0004 fourth"}));
    // A file that cannot be read: -1, nothing created or changed.
    const std::string before = testutil::ReadFile(installed);
    EXPECT_EQ(wdp.MergeWdpDataFile(env_ / "work/none", package), -1);
    EXPECT_EQ(wdp.MergeWdpDataFile(installed, env_ / "work/none"), -1);
    EXPECT_FALSE(fs::exists(env_ / "work/none"));
    EXPECT_EQ(testutil::ReadFile(installed), before);
    // Still empty after two failed merges: the return value is the only sign of failure.
    EXPECT_EQ(dstest::ErrorLines(), Lines{});
}

}  // namespace
