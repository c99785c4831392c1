// Tests of the placing of the coding library's work files: coapiGetAbsPathInfo
// with and without a search path, the process id behind "WORKING_DIR", and
// files created and found again through the upper-case result.
#include "coding/coapi/coapipfd.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "coding/base/cem.h"
#include "coding/base/coding_test_env.h"
#include "coding/base/sys_conf.h"
#include "coding/coapi/coapi.h"
#include "common/test_util.h"
#include "platform/path.h"
#include "platform/text.h"

namespace {

using testutil::TempDir;

// Checks the absolute upper-case paths that coapiGetAbsPathInfo builds from a coapi.ini key, a
// file name, the current directory and the process id. Each test writes its own coapi.ini, through
// UseIni for the runs without a search path or into a CodingEnv tree, then compares the path and,
// for a refusal, the newest CEM report. The ini place, the process id and the current directory
// are process-wide, so order matters: UseIni moves the process and has to come before the
// directory a test wants to stand in.
std::string WinUpper(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    std::transform(path.begin(), path.end(), path.begin(), [](char c) { return platform::AsciiUpper(c); });
    return path;
}

// The last report: code, step, module, function and first argument.
struct Report {
    int code = 0, step = 0;
    std::string module, function, text;
};

// The list counts from 0, so n - 1 is the newest entry. With an empty list the step stays 0, which
// matches no refusal expected here.
Report LastReport() {
    Report r;
    int n = CEMGetErrorCount();
    if (n > 0)
        CEMGetError(n - 1, &r.code, nullptr, &r.module, &r.function, &r.step, &r.text, nullptr, nullptr);
    return r;
}

// Moves the process into a directory for the scope of a test.
class ScopedCwd {
  public:
    // The old directory is read in the initialiser, before chdir leaves it. EXPECT is used because
    // gtest's ASSERT macros cannot stand in a constructor.
    explicit ScopedCwd(const std::string& dir) : old_(platform::PathCurrentDir()) {
        EXPECT_EQ(chdir(dir.c_str()), 0) << dir;
    }
    ~ScopedCwd() { EXPECT_EQ(chdir(old_.c_str()), 0); }

  private:
    std::string old_;
};

// coapi.ini of the given section lines in <dir>/cfgdat, taken as the
// configuration while no search path is set.
void UseIni(const TempDir& dir, const std::string& lines) {
    // The result is ignored because the folder already exists when a test calls this once per
    // case.
    mkdir((dir / "cfgdat").c_str(), 0755);
    testutil::WriteFile(dir / "cfgdat/coapi.ini", "[Pfadangaben]\r\n" + lines);
    // Takes the folder, not the file.
    coapiSetIniFileName((dir / "cfgdat").c_str());
}

// The refusals share code 1000, so step tells them apart; expected is then empty.
struct AbsPathCase {
    std::string working_dir;  // value of WORKING_DIR in coapi.ini
    int process_id;
    const char* key;
    std::string file_name;
    std::string expected;  // "<TMP>" stands for the temporary directory in upper-case Windows form
    int code, step;
};

TEST(CoapiGetAbsPathInfo, ResolvesBelowTheKeysDirectoryAndTheCurrentDirectory) {
    CEMSetLogging(0);
    TempDir tmp;
    mkdir((tmp / "prog").c_str(), 0755);
    mkdir((tmp / "prog/bin").c_str(), 0755);
    const std::string d250 = "C:\\" + std::string(250, 'd');  // with "\a.txt": 259 characters
    // The id is appended only above 1: 3 gives WORK03 and 12 gives WORK12, while 1 keeps WORK.
    // "..\work" counts from prog/bin and lands in PROG\WORK, from where two more "..\" in the file
    // name climb to the temporary directory. Two dots without a backslash after them, as in
    // "..x.txt", are part of the name. The d250 path has 3 + 250 + 6 = 259 characters and just
    // fits; one more d is refused with step 9.
    const AbsPathCase cases[] = {
        {"C:\\work", 3, "WORKING_DIR", "ASW.TRC", "C:\\WORK03\\ASW.TRC", 0, 0},
        {"C:\\work", 3, "WORKING_DIR", ".\\x\\y.txt", "C:\\WORK03\\X\\Y.TXT", 0, 0},
        {"C:\\work", 3, "WORKING_DIR", "..\\log.txt", "C:\\LOG.TXT", 0, 0},
        {"C:\\work", 3, "WORKING_DIR", "..x.txt", "C:\\WORK03\\..X.TXT", 0, 0},
        {"C:\\work", 3, "working_dir", "a.trc", "C:\\WORK03\\A.TRC", 0, 0},
        {"C:\\work\\", 7, "WORKING_DIR", "a.trc", "C:\\WORK07\\A.TRC", 0, 0},
        {"C:\\work", 12, "WORKING_DIR", "a.trc", "C:\\WORK12\\A.TRC", 0, 0},
        {"C:\\work", 1, "WORKING_DIR", "a.trc", "C:\\WORK\\A.TRC", 0, 0},
        {"..\\work", 0, "WORKING_DIR", "ASW.TRC", "<TMP>\\PROG\\WORK\\ASW.TRC", 0, 0},
        {"..\\work", 0, "WORKING_DIR", "..\\..\\up.txt", "<TMP>\\UP.TXT", 0, 0},
        {"work", 0, "WORKING_DIR", "a.txt", "<TMP>\\PROG\\BIN\\WORK\\A.TXT", 0, 0},
        {"..\\work", 0, "WORKING_DIR", "/x/Mixed.txt", "\\X\\MIXED.TXT", 0, 0},
        {"C:\\work", 3, "WORKING_DIR", "c:\\a.txt", "C:\\A.TXT", 0, 0},
        {"C:\\work", 3, "", "c:\\a.txt", "C:\\A.TXT", 0, 0},
        {"C:\\work", 3, "", "\\daten\\a.txt", "\\DATEN\\A.TXT", 0, 0},
        {d250, 0, "WORKING_DIR", "a.txt", "C:\\" + std::string(250, 'D') + "\\A.TXT", 0, 0},
        {d250 + "d", 0, "WORKING_DIR", "a.txt", "", 1000, 9},
        {"C:\\work", 3, "WORKING_DIR", "", "", 1000, 1},
        {"C:\\work", 3, "", "ASW.TRC", "", 1000, 2},
    };
    // Declared after tmp and so destroyed first: the process leaves the directory before tmp ends.
    ScopedCwd cwd(tmp / "prog/bin");
    for (const AbsPathCase& c : cases) {
        SCOPED_TRACE(c.working_dir + " " + std::to_string(c.process_id) + " " + c.key + " " + c.file_name);
        UseIni(tmp, "WORKING_DIR=" + c.working_dir + "\r\n");
        ASSERT_EQ(chdir((tmp / "prog/bin").c_str()), 0);  // the ini file moved us to the program's dir
        coapiSetProcessId(c.process_id);
        CEMResetErrorList(0);
        // A leftover "stale" would show that a refused call did not empty the output.
        std::string path = "stale";
        EXPECT_EQ(coapiGetAbsPathInfo(c.key, c.file_name.c_str(), &path), c.code);
        std::string expected = c.expected;
        // The directory's name is known only at run time; substr(5) skips the five characters of
        // the mark.
        if (expected.compare(0, 5, "<TMP>") == 0) expected = WinUpper(tmp.path()) + expected.substr(5);
        EXPECT_EQ(path, expected);
        if (c.code == 0) continue;
        Report r = LastReport();
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(r.module, "COAPIPFD");
        EXPECT_EQ(r.function, "coapiGetAbsPathInfo");
        // Step 9 reports the file name as the caller wrote it, not the path that grew too long.
        if (c.step == 9) {
            EXPECT_EQ(r.text, c.file_name);
        }
    }
}

TEST(CoapiGetAbsPathInfo, KeyWithoutValueIsRefusedWithoutASearchPath) {
    CEMSetLogging(0);
    TempDir tmp;
    UseIni(tmp, "WORKING_DIR=..\\work\r\nTRACE_DIR=\r\n");
    ScopedCwd cwd(tmp.path());
    // LOG_DIR is absent from the file and TRACE_DIR is there but empty; both count as a key
    // without value.
    for (const char* key : {"LOG_DIR", "TRACE_DIR"}) {
        std::string path = "stale";
        EXPECT_EQ(coapiGetAbsPathInfo(key, "asw.trc", &path), 1000);
        EXPECT_EQ(path, "");
        Report r = LastReport();
        EXPECT_EQ(r.step, 2);
        EXPECT_EQ(r.text, key);
    }
}

TEST(CoapiGetAbsPathInfo, KeyWithoutValueLiesInTheSearchPath) {
    testutil::CodingEnv env;
    testutil::WriteFile(env / "cfgdat/coapi.ini", "[Pfadangaben]\r\nWORKING_DIR=..\\work\r\n");
    std::string path;
    // The same missing key is accepted here and stands for the root of the tree.
    EXPECT_EQ(coapiGetAbsPathInfo("LOG_DIR", "asw.trc", &path), 0);
    EXPECT_EQ(path, WinUpper(env.root()) + "\\ASW.TRC");
    // The "..\" is counted from one level below the root, so the result is WORK inside the root,
    // not beside it.
    EXPECT_EQ(coapiGetAbsPathInfo("WORKING_DIR", "asw.trc", &path), 0);
    EXPECT_EQ(path, WinUpper(env.root()) + "\\WORK\\ASW.TRC");
}

TEST(CoapiGetAbsPathInfo, UnreadableCurrentDirectoryIsRefused) {
    CEMSetLogging(0);
    TempDir tmp;
    UseIni(tmp, "WORKING_DIR=work\r\n");
    mkdir((tmp / "gone").c_str(), 0755);
    // Entered after UseIni, which would move the process away again, and before rmdir, since a
    // removed directory cannot be entered. The relative "work" then needs a current directory that
    // can no longer be read.
    ScopedCwd cwd(tmp / "gone");
    ASSERT_EQ(rmdir((tmp / "gone").c_str()), 0);
    std::string path = "stale";
    EXPECT_EQ(coapiGetAbsPathInfo("WORKING_DIR", "asw.trc", &path), 1000);
    EXPECT_EQ(path, "");
    EXPECT_EQ(LastReport().step, 8);
}

// Writes text through the path and reads it back through the same path.
std::string WriteAndReadBack(const std::string& path, const std::string& text) {
    FILE* out = platform::PathFopen(path, "wb");
    // Failures come back as text, so the caller's comparison fails and prints the path.
    if (!out) return "cannot create " + path;
    std::fputs(text.c_str(), out);
    std::fclose(out);
    FILE* in = platform::PathFopen(path, "rb");
    if (!in) return "cannot open " + path;
    // At most 63 characters are read back; a longer text would compare unequal.
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, in);
    std::fclose(in);
    return std::string(buf, n);
}

TEST(CoapiGetAbsPathInfo, FilesLandInTheProcessesWorkFolder) {
    testutil::CodingEnv env;
    testutil::WriteFile(env / "cfgdat/coapi.ini", "[Pfadangaben]\r\nWORKING_DIR=..\\work\r\n");
    mkdir((env / "work07").c_str(), 0755);
    const struct {
        int process_id;
        const char* folder;
    } cases[] = {{0, "work"}, {1, "work"}, {7, "work07"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.process_id);
        coapiSetProcessId(c.process_id);
        EXPECT_EQ(coapiProcessId(), c.process_id);
        std::string path;
        ASSERT_EQ(coapiGetAbsPathInfo("WORKING_DIR", "asw.trc", &path), 0);
        const std::string text = "Prozess " + std::to_string(c.process_id);
        EXPECT_EQ(WriteAndReadBack(path, text), text);
        // Read through the host path, which shows that the lower-case folder was matched and the
        // new file got its upper-case name.
        EXPECT_EQ(testutil::ReadFile(env / (c.folder + std::string("/ASW.TRC"))), text);
    }
    // Processes 0 and 1 share the folder, so the second text replaced "Prozess 0", and process 7
    // left it alone.
    EXPECT_EQ(testutil::ReadFile(env / "work/ASW.TRC"), "Prozess 1");
    std::string path;
    // The process id is still 7 from the last case, so this names the file in work07.
    coapiGetAbsPathInfo("WORKING_DIR", "asw.trc", &path);
    EXPECT_EQ(platform::PathRemove(path), 0);
    EXPECT_FALSE(platform::PathExists(env / "work07/ASW.TRC"));
}

}  // namespace
