#include "platform/path.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/test_util.h"
#include "faultinject/faultsweep.h"
#include "faultinject/readfault.h"

namespace {

using testutil::TempDir;
using testutil::WriteFile;

TEST(Path, ResolvesWindowsPathsWithoutRegardToCase) {
    TempDir dir;
    const std::string r = dir.path();
    mkdir((r + "/Cfgdat").c_str(), 0755);
    mkdir((r + "/data").c_str(), 0755);
    mkdir((r + "/data/Sub").c_str(), 0755);
    WriteFile(r + "/Cfgdat/COAPI.INI", "");
    WriteFile(r + "/data/a.txt", "");
    WriteFile(r + "/data/A.TXT", "");
    struct Case {
        std::string in, out;
    } cases[] = {
        {r + "\\cfgdat\\coapi.ini", r + "/Cfgdat/COAPI.INI"},
        {r + "/CFGDAT/new.ini", r + "/Cfgdat/new.ini"},  // a new file keeps its name
        {r + "\\missing\\X\\y", r + "/missing/X/y"},     // below a missing folder nothing is looked up
        {r + "\\DATA\\", r + "/data/"},
        {r + "\\data\\\\sub\\.\\..\\SUB", r + "/data/Sub/../Sub"},
        {r + "/data/a.txt", r + "/data/a.txt"},  // the exact name wins
        {r + "/data/a.TXT", r + "/data/A.TXT"},  // else the first of the others
    };
    for (const Case& c : cases) {
        std::string host;
        EXPECT_EQ(platform::PathResolve(c.in, &host), platform::kPathOk) << c.in;
        EXPECT_EQ(host, c.out);
    }
    ASSERT_EQ(chdir(r.c_str()), 0);
    std::string host;
    EXPECT_EQ(platform::PathResolve("DATA\\sub", &host), platform::kPathOk);
    EXPECT_EQ(host, "data/Sub");
    EXPECT_TRUE(platform::PathIsDir("..\\" + r.substr(r.rfind('/') + 1) + "\\DATA"));
    EXPECT_TRUE(platform::PathIsReadableFile("cfgdat\\coapi.ini"));
    EXPECT_FALSE(platform::PathIsReadableFile("cfgdat"));
}

TEST(Path, RefusesDrivesAndEmptyPaths) {
    struct Case {
        std::string in;
        int status;
    } cases[] = {{"C:\\work\\x", platform::kPathDriveRefused},
                 {"d:", platform::kPathDriveRefused},
                 {"", platform::kPathEmpty},
                 {std::string("a\0b", 3), platform::kPathNulByte}};
    for (const Case& c : cases) {
        std::string host = "x", error;
        EXPECT_EQ(platform::PathResolve(c.in, &host, &error), c.status);
        EXPECT_EQ(host, "");
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    std::string host;
    platform::PathResolve("C:\\work\\x", &host, &error);
    EXPECT_EQ(error, "drive letters are not supported in paths: \"C:\\work\\x\"");
    errno = 0;
    EXPECT_EQ(platform::PathFopen("C:\\x.ini", "rb"), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

TEST(Path, ProgramAndWindowsDirectories) {
    const std::string file = platform::PathProgramFile();
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(file.substr(file.rfind('/') + 1), "platform_tests");
    EXPECT_EQ(platform::PathProgramDir(), file.substr(0, file.rfind('/')));
    unsetenv("WINDIR");
    EXPECT_EQ(platform::PathWindowsDir(), platform::PathProgramDir());
    setenv("WINDIR", "/tmp", 1);
    EXPECT_EQ(platform::PathWindowsDir(), "/tmp");
    unsetenv("WINDIR");

    // A directory set stands in for the program's until it is cleared.
    const std::string own = platform::PathProgramDir();
    platform::PathSetProgramDir("/srv/demo/bin");
    EXPECT_EQ(platform::PathProgramDir(), "/srv/demo/bin");
    EXPECT_EQ(platform::PathWindowsDir(), "/srv/demo/bin");
    EXPECT_EQ(platform::PathProgramFile(), file);
    platform::PathSetProgramDir("");
    EXPECT_EQ(platform::PathProgramDir(), own);
}

TEST(Path, CreatesMissingParentsAndRefusesAFileInTheWay) {
    TempDir dir;
    EXPECT_EQ(platform::PathCreateDirs(dir.path() + "\\a\\b\\c"), 0);
    struct stat st;
    EXPECT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_EQ(platform::PathCreateDirs(dir.path() + "/A/b"), 0);  // exists without regard to case
    WriteFile(dir / "file", "x");
    EXPECT_EQ(platform::PathCreateDirs(dir.path() + "/file/sub"), -1);
    EXPECT_EQ(platform::PathCreateDirs(dir.path() + "/file"), -1);
    EXPECT_EQ(platform::PathCreateDirs("C:\\x"), -1);
}

// A name up to the limit of a name (255 bytes) is written and copied whole:
// the temporary file beside it carries only the start of a long name, and
// the leftovers of the name are still found by it.
TEST(Path, WholeFileWritesTakeNamesUpToTheLimit) {
    TempDir dir;
    for (size_t length : {size_t(238), size_t(239), size_t(244), size_t(255)}) {
        const std::string file = dir / std::string(length, 'n');
        const std::string copy = dir / (std::string(length - 1, 'c') + "x");
        EXPECT_EQ(platform::PathWriteFileAtomic(file, "data"), 0) << length;
        EXPECT_EQ(platform::PathCopyFile(file, copy), 0) << length;
        EXPECT_EQ(testutil::ReadFile(copy), "data") << length;
        const std::string leftover = platform::PathAtomicTempPattern(file);
        ASSERT_LE(leftover.size() - dir.path().size() - 1, 255u) << length;
        testutil::WriteFile(leftover.substr(0, leftover.size() - 6) + "Ab12Cd", "cut");
        EXPECT_EQ(platform::PathRemoveAtomicLeftovers(file), 1) << length;
    }
}

TEST(Path, AtomicWriteReplacesWholeOrLeavesTheOldFile) {
    TempDir dir;
    const std::string file = dir / "doc.xml";
    ASSERT_EQ(platform::PathWriteFileAtomic(file, "old"), 0);
    chmod(file.c_str(), 0600);
    ASSERT_EQ(platform::PathWriteFileAtomic(dir.path() + "\\DOC.XML", "new content"), 0);
    EXPECT_EQ(testutil::ReadFile(file), "new content");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // an existing file keeps its mode
    // A target that cannot be replaced keeps its content and leaves no temporary file.
    mkdir((dir / "sub").c_str(), 0755);
    EXPECT_EQ(platform::PathWriteFileAtomic(dir / "sub", "x"), -1);
    EXPECT_EQ(platform::PathWriteFileAtomic(dir / "missing/doc.xml", "x"), -1);
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "' | wc -l) -eq 2").c_str()), 0);
}

// A lookup of the existing file that fails is no missing file: the write
// fails and leaves the file as it was, never a new file with the default mode
// in place of an owner-only one.
TEST(Path, AtomicWriteFailsWhenTheFileItReplacesCannotBeLookedUp) {
    TempDir dir;
    const std::string file = dir / "secret.ini";
    readfault::EachReadFailed(
        dir / "counters",
        [&] {
            WriteFile(file, "old");
            chmod(file.c_str(), 0600);
        },
        [&] { return platform::PathWriteFileAtomic(file, "new"); },
        [&](const std::string& at, int code) {
            struct stat st;
            ASSERT_EQ(stat(file.c_str(), &st), 0) << at;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << at;
            EXPECT_EQ(testutil::ReadFile(file), code == 0 ? "new" : "old") << at;
            EXPECT_EQ(platform::PathRemoveAtomicLeftovers(file), 0) << at;
        },
        {kFaultStat});
}

// An append adds the text whole behind what is there, flushed or not; a
// missing file is not made (ENOENT), nor is a folder written (EISDIR). A
// folder's entries are flushed; a file is no folder to flush.
TEST(Path, AppendGoesOnlyToAnExistingFileAndSyncNamesAFolder) {
    TempDir dir;
    const std::string file = dir / "record.txt";
    EXPECT_EQ(platform::PathAppendExisting(file, "a\n", true), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_FALSE(std::ifstream(file).good());
    ASSERT_EQ(platform::PathWriteFileAtomic(file, "head\n"), 0);
    EXPECT_EQ(platform::PathAppendExisting(dir.path() + "\\RECORD.TXT", "one\n", false), 0);
    EXPECT_EQ(platform::PathAppendExisting(file, "two\n", true), 0);
    EXPECT_EQ(testutil::ReadFile(file), "head\none\ntwo\n");
    EXPECT_EQ(platform::PathAppendExisting(dir.path(), "x", true), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(platform::PathSyncDir(dir.path()), 0);
    EXPECT_EQ(platform::PathSyncDir(file), -1);
    EXPECT_EQ(errno, ENOTDIR);
}

// The names in the folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder) {
    std::vector<platform::PathDirEntry> entries;
    EXPECT_EQ(platform::PathListDir(folder, &entries), 0);
    std::vector<std::string> names;
    for (const auto& e : entries)
        names.push_back(e.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Whole-file writes killed before their rename (here by the file-size limit,
// halfway through the data) leave their temporary files beside the target:
// the sweep removes those and keeps every file that only looks alike, such
// as an operator's backup or another file's leftover.
TEST(Path, SweepRemovesWhatKilledWholeFileWritesLeftAndNothingElse) {
    TempDir dir;
    const std::string doc = dir / "doc.xml";
    const std::string mark = platform::kPathAtomicMark;
    WriteFile(doc, "old");
    WriteFile(dir / "source.bin", std::string(8192, 's'));
    for (const std::string& name : std::vector<std::string>{".doc.xml.backup", ".doc.xml.Ab12Zx", ".doc.xml.bak", "doc.xml.backup",
                                    ".other.xml" + mark + "Ab12Zx", ".doc.xml" + mark + "Ab12Z",
                                    ".doc.xml" + mark + "Ab-2Zx"})
        WriteFile(dir / name, "the operator's");
    const std::vector<std::string> before = NamesIn(dir.path());
    for (bool copy : {false, true}) {
        const pid_t pid = fork();
        if (pid == 0) {
            const struct rlimit limit = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &limit);
            signal(SIGXFSZ, SIG_DFL);
            if (copy)
                platform::PathCopyFile(dir / "source.bin", doc);
            else
                platform::PathWriteFileAtomic(doc, std::string(8192, 'n'));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    ASSERT_EQ(NamesIn(dir.path()).size(), before.size() + 2);
    EXPECT_EQ(platform::PathRemoveAtomicLeftovers(dir.path() + "\\DOC.XML"), 2);
    EXPECT_EQ(NamesIn(dir.path()), before);
    EXPECT_EQ(testutil::ReadFile(doc), "old");
    EXPECT_EQ(platform::PathRemoveAtomicLeftovers(dir / "missing/doc.xml"), 0);
}

TEST(Path, OwnerOnlyFileIsNewAndPrivateWhateverTheUmask) {
    TempDir dir;
    mode_t old_mask = umask(0);  // a umask that would leave the file open to all
    FILE* f = platform::PathCreateOwnerOnly(dir.path() + "\\Secret.dat");
    umask(old_mask);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fputs("data", f), 1);
    EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);  // opened for reading too
    char back[5] = {};
    EXPECT_EQ(std::fread(back, 1, 4, f), 4u);
    EXPECT_STREQ(back, "data");
    std::fclose(f);
    struct stat st;
    ASSERT_EQ(stat((dir / "Secret.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // An existing file is neither opened nor changed.
    errno = 0;
    EXPECT_EQ(platform::PathCreateOwnerOnly(dir / "SECRET.DAT"), nullptr);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(testutil::ReadFile(dir / "Secret.dat"), "data");
    EXPECT_EQ(platform::PathCreateOwnerOnly("C:\\x"), nullptr);
    EXPECT_EQ(platform::PathCreateOwnerOnly(dir / "missing/x"), nullptr);
}

TEST(Path, PrivateTempDirIsTmpdirOrAPerUserFolderClosedToOthers) {
    TempDir dir;
    const char* old = getenv("TMPDIR");
    const std::string saved = old ? old : "";
    setenv("TMPDIR", (dir.path() + "/").c_str(), 1);
    EXPECT_EQ(platform::PathPrivateTempDir(), dir.path());
    setenv("TMPDIR", (dir / "missing").c_str(), 1);  // not a folder: the per-user one
    const std::string own = platform::PathPrivateTempDir();
    unsetenv("TMPDIR");
    EXPECT_EQ(platform::PathPrivateTempDir(), own);
    if (old) setenv("TMPDIR", saved.c_str(), 1);
    EXPECT_EQ(own, "/tmp/trel-" + std::to_string(getuid()));
    struct stat st;
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0077, 0u);
    EXPECT_EQ(st.st_uid, getuid());
}

}  // namespace

namespace {

// A directory as "name kind" per entry in listing order, with " size" for files.
std::vector<std::string> Listing(const std::string& dir) {
    std::vector<platform::PathDirEntry> entries;
    EXPECT_EQ(platform::PathListDir(dir, &entries), 0) << dir;
    std::vector<std::string> out;
    for (const auto& e : entries)
        out.push_back(e.name + " " + std::to_string(int(e.kind)) +
                      (e.kind == platform::kEntryFile ? " " + std::to_string(e.size) : ""));
    return out;
}

}  // namespace

TEST(Path, ListsByUpperCaseNameWithKindsFromLstat) {
    TempDir dir;
    WriteFile(dir / "b.txt", "123");
    WriteFile(dir / "A_1", "");
    WriteFile(dir / "a0", "xy");
    WriteFile(dir / "B.TXT", "1");
    mkdir((dir / "Sub").c_str(), 0755);
    ASSERT_EQ(symlink("Sub", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // "A_1" after "a0": '_' sorts after '0' and, upper-cased, after 'A'..'Z' too,
    // where a case-sensitive order would put "A_1" first.
    const std::vector<std::string> expected = {"a0 1 2", "A_1 1 0", "B.TXT 1 1", "b.txt 1 3",
                                               "link 3", "pipe 3",  "Sub 2"};
    EXPECT_EQ(Listing(dir.path() + "\\"), expected);
    std::vector<platform::PathDirEntry> entries = {{"stale", 1, platform::kEntryFile}};
    EXPECT_EQ(platform::PathListDir(dir / "b.txt", &entries), -1);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(platform::PathListDir(dir / "missing", &entries), -1);
    EXPECT_EQ(platform::PathListDir("C:\\x", &entries), -1);
    EXPECT_EQ(errno, EINVAL);
    struct Case {
        std::string path;
        platform::PathEntryKind kind;
    } kinds[] = {{dir / "B.txt", platform::kEntryFile}, {dir / "SUB", platform::kEntryDir},
                 {dir / "link", platform::kEntryOther}, {dir / "pipe", platform::kEntryOther},
                 {dir / "none", platform::kEntryNone},  {"C:\\x", platform::kEntryNone}};
    for (const Case& c : kinds)
        EXPECT_EQ(platform::PathKind(c.path), c.kind) << c.path;
}

TEST(Path, CreatesOneLevelOnly) {
    TempDir dir;
    WriteFile(dir / "file", "x");
    mkdir((dir / "Have").c_str(), 0755);
    ASSERT_EQ(symlink("Have", (dir / "link").c_str()), 0);
    struct Case {
        std::string path;
        int result, err;
    } cases[] = {
        {dir.path() + "\\new", 0, 0}, {dir.path() + "\\HAVE", 0, 0}, {dir / "a/b", -1, ENOENT},
        {dir / "file", -1, ENOTDIR},  {dir / "link", -1, ENOTDIR},   {dir / "file/sub", -1, ENOTDIR},
        {"C:\\x", -1, EINVAL},
    };
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_EQ(platform::PathCreateDir(c.path), c.result) << c.path;
        if (c.result) {
            EXPECT_EQ(errno, c.err) << c.path;
        }
    }
    EXPECT_EQ(platform::PathKind(dir / "new"), platform::kEntryDir);
    EXPECT_EQ(platform::PathKind(dir / "a"), platform::kEntryNone);
    // Removal takes an empty directory only, never one behind a link.
    WriteFile(dir / "Have/x", "");
    EXPECT_EQ(platform::PathRemoveDir(dir / "link/"), -1);
    EXPECT_EQ(platform::PathRemoveDir(dir / "have"), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(platform::PathRemoveDir(dir.path() + "\\NEW\\"), 0);
    EXPECT_EQ(platform::PathKind(dir / "new"), platform::kEntryNone);
    EXPECT_EQ(platform::PathKind(dir / "link"), platform::kEntryOther);
}

TEST(Path, CopyReplacesTheTargetKeepingTimeAndModeOfTheSource) {
    TempDir dir;
    WriteFile(dir / "src.dat", "new content");
    chmod((dir / "src.dat").c_str(), 0640);
    const struct timespec times[2] = {{1000, 0}, {1080000000, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "src.dat").c_str(), times, 0), 0);
    mkdir((dir / "To").c_str(), 0755);
    WriteFile(dir / "To/SRC.DAT", "an old and longer content");
    ASSERT_EQ(platform::PathCopyFile(dir.path() + "\\SRC.dat", dir.path() + "\\to\\src.dat"), 0);
    EXPECT_EQ(testutil::ReadFile(dir / "To/SRC.DAT"), "new content");  // the existing name is kept
    struct stat st;
    ASSERT_EQ(stat((dir / "To/SRC.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int64_t nanos = 0;
    ASSERT_EQ(platform::PathLastWriteTime(dir / "to/src.dat", &nanos), 0);
    EXPECT_EQ(nanos, 1080000000123456789LL);
    EXPECT_EQ(platform::PathLastWriteTime(dir / "none", &nanos), -1);
    // A link, a directory or a pipe is no file to copy; a missing target
    // directory fails; the target stays as it was and no temporary file is left.
    ASSERT_EQ(symlink("src.dat", (dir / "link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    for (const char* from : {"link", "To", "pipe", "none"})
        EXPECT_EQ(platform::PathCopyFile(dir / from, dir / "To/SRC.DAT"), -1) << from;
    EXPECT_EQ(platform::PathCopyFile(dir / "src.dat", dir / "missing/x"), -1);
    EXPECT_EQ(testutil::ReadFile(dir / "To/SRC.DAT"), "new content");
    EXPECT_EQ(std::system(("test $(ls -A '" + dir.path() + "/To' | wc -l) -eq 1").c_str()), 0);
}

TEST(Path, CopyWithAModeGivesTheCopyThoseBits) {
    TempDir dir;
    WriteFile(dir / "bkd.ini", "[AuthInfo]\n");
    chmod((dir / "bkd.ini").c_str(), 0644);
    WriteFile(dir / "OLD.INI", "old");
    chmod((dir / "OLD.INI").c_str(), 0644);
    // A new file and an existing one reached in other letter case.
    for (const auto& [to, stored] : {std::pair{"NEW.INI", "NEW.INI"}, std::pair{"old.ini", "OLD.INI"}}) {
        ASSERT_EQ(platform::PathCopyFile(dir / "bkd.ini", dir / to, 0600), 0) << to;
        struct stat st;
        ASSERT_EQ(stat((dir / stored).c_str(), &st), 0) << to;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << to;
    }
    EXPECT_EQ(testutil::ReadFile(dir / "OLD.INI"), "[AuthInfo]\n");
}

TEST(Path, AnEntryOfADirectoryIsOneNameDirectlyInIt) {
    TempDir dir;
    mkdir((dir.path() + "/Data").c_str(), 0755);
    const std::string d = dir.path() + "\\data\\";
    struct Case {
        std::string path;
        bool entry;
    } cases[] = {
        {d + "X.0PA", true},
        {dir.path() + "/DATA/new", true},  // matched without regard to case, existing or not
        {d + "..\\X.0PA", false},
        {d + "..\\..\\outside\\X.0PA", false},
        {d + "sub\\X.0PA", false},
        {d + "..", false},
        {d + ".", false},
        {d, false},
        {dir.path() + "/other/X.0PA", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PathIsEntryOf(d, c.path), c.entry) << c.path;
    EXPECT_TRUE(platform::PathIsEntryOf(".", "x"));
    EXPECT_FALSE(platform::PathIsEntryOf("C:\\data", "C:\\data\\x"));
}

TEST(Path, TheSweepOfADirectoryRemovesEveryWholeFileWritesLeftover) {
    TempDir dir;
    const std::string mark = platform::kPathAtomicMark;
    for (const std::string& name :
         {".HWNR.DA2" + mark + "Ab12Zx", ".NEW.IPO" + mark + "x1y2z3", std::string("HWNR.DA2"),
          ".HWNR.DA2" + mark + "Ab12Z", "HWNR.DA2" + mark + "Ab12Zx"})
        WriteFile(dir / name, "x");
    EXPECT_EQ(platform::PathRemoveAtomicLeftoversIn(dir.path() + "\\"), 2);
    EXPECT_EQ(NamesIn(dir.path()), (std::vector<std::string>{".HWNR.DA2" + mark + "Ab12Z", "HWNR.DA2",
                                                             "HWNR.DA2" + mark + "Ab12Zx"}));
    EXPECT_EQ(platform::PathRemoveAtomicLeftoversIn(dir / "missing"), 0);
}

namespace {

// A tree whose folders refuse an unprivileged reader: "closed" (mode 0) may
// not be searched, "unlisted" (mode 0311) may be searched by exact name but
// not listed. The temporary folder itself is opened to others.
struct RefusingTree {
    TempDir dir;
    RefusingTree() {
        chmod(dir.path().c_str(), 0755);
        mkdir((dir / "closed").c_str(), 0755);
        WriteFile(dir / "closed/a.txt", "a");
        mkdir((dir / "unlisted").c_str(), 0755);
        WriteFile(dir / "unlisted/Name.TXT", "n");
        chmod((dir / "closed").c_str(), 0);
        chmod((dir / "unlisted").c_str(), 0311);
    }
    ~RefusingTree() {
        chmod((dir / "closed").c_str(), 0755);
        chmod((dir / "unlisted").c_str(), 0755);
    }
};

std::string Outcome(int rc, int err) {
    return rc == 0 ? "ok" : std::string(strerror(err));
}

}  // namespace

TEST(Path, ReadsWholeFilesAndTellsAFailedReadFromAnEmptyFile) {
    TempDir dir;
    WriteFile(dir / "lines.txt", "one\r\ntwo\n\nlast");
    WriteFile(dir / "empty", "");
    mkdir((dir / "folder").c_str(), 0755);
    std::string content = "stale";
    EXPECT_EQ(platform::PathReadFile(dir.path() + "\\LINES.TXT", &content), 0);
    EXPECT_EQ(content, "one\r\ntwo\n\nlast");
    EXPECT_EQ(platform::PathReadFile(dir / "empty", &content), 0);
    EXPECT_EQ(content, "");
    std::vector<std::string> lines;
    EXPECT_EQ(platform::PathReadLines(dir / "lines.txt", &lines), 0);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
    // Opening a folder succeeds and its read fails: an error, not an empty file.
    content = "stale";
    EXPECT_EQ(platform::PathReadFile(dir / "folder", &content), -1);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(content, "");
    EXPECT_EQ(platform::PathReadLines(dir / "missing", &lines), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(lines.empty());
}

// A listing cut short by a failed read of the folder is an error, never the
// part read so far: each reader of a folder fails with the read's errno.
TEST(Path, AListingCutShortFailsInsteadOfGivingPartOfTheFolder) {
    TempDir dir;
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
        testutil::WriteFile(dir / name, "x");
    const std::string d = dir.path();
    const std::pair<const char*, std::function<bool()>> cases[] = {
        {"host names",
         [&] {
             std::vector<std::string> names;
             return platform::PathListHostNames(d, &names) == -1 && errno == EIO && names.empty();
         }},
        {"listing",
         [&] {
             std::vector<platform::PathDirEntry> entries;
             return platform::PathListDir(d, &entries) == -1 && errno == EIO && entries.empty();
         }},
        {"name in another case",
         [&] {
             std::string host;
             return platform::PathResolve(d + "/C.TXT", &host) == platform::kPathUnreadable && errno == EIO;
         }},
    };
    for (const auto& [what, cut_short] : cases) {
        faultsweep::Injector injector(dir / "counters");
        EXPECT_EQ(0, faultsweep::RunForked(injector.Env("list:2", "EIO"), [&] { return cut_short() ? 0 : 1; }))
            << what;
        EXPECT_EQ(1u, injector.Read().fired) << what;
    }
}

TEST(Path, AFolderThatCannotBeReadFailsLookupsAndListingsInsteadOfLookingEmpty) {
    RefusingTree tree;
    const std::string r = tree.dir.path();
    const std::string out = testutil::RunUnprivileged([&] {
        std::string text, host, content;
        std::vector<platform::PathDirEntry> entries;
        platform::PathDirEntry entry;
        // The exact name is found by a search; another case needs the listing.
        text += "exact " + std::to_string(platform::PathResolve(r + "/unlisted/Name.TXT", &host)) + "\n";
        text += "case " + std::to_string(platform::PathResolve(r + "/unlisted/name.txt", &host)) + "\n";
        text += "closed " + std::to_string(platform::PathResolve(r + "/CLOSED/a.txt", &host)) + "\n";
        int rc = platform::PathListDir(r + "/unlisted", &entries);
        text += "list " + Outcome(rc, errno) + " " + std::to_string(entries.size()) + "\n";
        rc = platform::PathLookup(r + "/closed/a.txt", &entry);
        text += "lookup " + Outcome(rc, errno) + "\n";
        text += "missing " + std::to_string(platform::PathIsMissing(r + "/closed/a.txt")) + "\n";
        rc = platform::PathReadFile(r + "/unlisted/NAME.txt", &content);
        text += "read " + Outcome(rc, errno) + "\n";
        rc = platform::PathWriteFileAtomic(r + "/unlisted/NAME.txt", "x");
        text += "write " + Outcome(rc, errno) + "\n";
        text += "refuses " + std::to_string(platform::PathRefusesThisAccount(r + "/closed")) +
                std::to_string(platform::PathRefusesThisAccount(r + "/unlisted")) +
                std::to_string(platform::PathRefusesThisAccount(r)) + "\n";
        return text;
    });
    EXPECT_EQ(out, "exact 0\ncase -4\nclosed -4\nlist Permission denied 0\nlookup Permission denied\n"
                   "missing 0\nread Permission denied\nwrite Permission denied\nrefuses 110\n");
    // Nothing was written beside the file under another case.
    EXPECT_EQ(Listing(r + "/unlisted"), (std::vector<std::string>{"Name.TXT 1 1"}));
}

TEST(Path, LookupTellsAMissingEntryFromAFoundOne) {
    TempDir dir;
    WriteFile(dir / "File.txt", "abc");
    platform::PathDirEntry entry;
    ASSERT_EQ(platform::PathLookup(dir.path() + "\\FILE.TXT", &entry), 0);
    EXPECT_EQ(entry.name, "File.txt");
    EXPECT_EQ(entry.size, 3u);
    EXPECT_EQ(entry.kind, platform::kEntryFile);
    ASSERT_EQ(platform::PathLookup(dir / "none", &entry), 0);
    EXPECT_EQ(entry.kind, platform::kEntryNone);
    ASSERT_EQ(platform::PathLookup(dir / "File.txt/below", &entry), 0);  // ENOTDIR: nothing there
    EXPECT_EQ(entry.kind, platform::kEntryNone);
    EXPECT_EQ(platform::PathLookup("C:\\x", &entry), -1);
    EXPECT_EQ(errno, EINVAL);
    // Missing only where a lookup found nothing; a failed one is no absence.
    EXPECT_TRUE(platform::PathIsMissing(dir / "none"));
    EXPECT_FALSE(platform::PathIsMissing(dir / "File.txt"));
    EXPECT_FALSE(platform::PathIsMissing("C:\\x"));
}
