// Tests of the file operations: the placement table from a real Info-ZIP zip
// and from the same package unpacked (untyped, regular, archive, exec, skd,
// skd2, a damaged compact form placed through the bzip2 fallback, wrong and
// malformed digests), hostile targets, names and aliases refused with nothing
// written outside, digests of unreadable files, removal with an injected busy
// file, trees with symbolic links, moves and the application components.
#include "installer/media/instfile.h"

#include <md5.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "faultinject/faultsweep.h"
#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"
#include "installer/media/insttransport.h"
#include "installer/xml/xmldoc.h"
#include "platform/fileops.h"

namespace fs = std::filesystem;

namespace {

std::string Md5Hex(const std::string& data) {
    char hex[MD5_DIGEST_STRING_LENGTH];
    MD5Data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), hex);
    return hex;
}

// An Intel-HEX text of 32-byte data records with CR LF line ends.
std::string IntelHex() {
    std::string hex = ":020000040800F2\r\n";
    for (unsigned a = 0; a < 0x2000; a += 0x20) {
        char head[16];
        std::snprintf(head, sizeof head, ":20%04X00", a);
        hex += head;
        for (int i = 0; i < 32; ++i) {
            char two[3];
            std::snprintf(two, sizeof two, "%02X", (a * 3 + i * 7) & 0xff);
            hex += two;
        }
        hex += "5A\r\n";
    }
    return hex + ":00000001FF\r\n";
}

// Removal of the named paths (files or folders) fails with the given error.
struct BusyOps : platform::FileOps {
    std::vector<std::string> busy;
    int err = EBUSY;
    bool Busy(std::string_view p) const { return std::find(busy.begin(), busy.end(), p) != busy.end(); }
    int RemoveFile(std::string_view p) override { return Busy(p) ? err : FileOps::RemoveFile(p); }
    int RemoveDir(std::string_view p) override { return Busy(p) ? err : FileOps::RemoveDir(p); }
};

class InstFileTest : public InstTestDir {
  protected:
    void SetUp() override {
        StartLoggedRun();
        target_ = Path("target");
        WSetTargetPath(target_.c_str());
    }
    void TearDown() override {
        platform::FileOpsSet(nullptr);
        VLogResetState();
    }

    // The package's files: origin "files" in pkg.zip (Info-ZIP) and in the
    // unpacked folder pkgdir.
    void MakePackage() {
        hex_ = IntelHex();
        text_ = std::string(150000, 'x');
        for (size_t i = 0; i < text_.size(); i += 61)
            text_.replace(i, 10, std::to_string(1000000000 + i));
        fs::create_directories(Path("src/files"));
        Write(Path("src/files/plain.txt"), "plain\n");
        Write(Path("src/files/reg.txt"), "regular\n");
        Write(Path("src/files/run.sh"), "#!/bin/sh\nexit 0\n");
        Write(Path("hex.txt"), hex_);
        Write(Path("text.bin"), text_);
        ASSERT_EQ(
            WEncodeTransportFile(Path("hex.txt").c_str(), kTransportSkd, Path("src/files/fw.skd").c_str()),
            1);
        ASSERT_EQ(WEncodeTransportFile(Path("text.bin").c_str(), kTransportSkd2,
                                       Path("src/files/data.skd2").c_str()),
                  2);
        // A "compact form" that is really a bzip2 stream: the decoder falls back.
        ASSERT_EQ(WBzip2CompressFile(Path("hex.txt").c_str(), Path("src/files/bz.skd").c_str()), 0);
        Write(Path("src/files/cut.skd2"), "BZh9 damaged");
        ASSERT_EQ(std::system(("cd '" + Path("src") + "' && zip -q -r ../inner.zip files/plain.txt").c_str()),
                  0);
        fs::copy_file(Path("inner.zip"), Path("src/files/arch.zip"));
        ASSERT_EQ(std::system(("cd '" + Path("src") + "' && zip -q -r ../pkg.zip .").c_str()), 0);
        fs::copy(Path("src"), Path("pkgdir"), fs::copy_options::recursive);
    }
    std::string Placed(const std::string& name) { return Read(target_ + "/bin/" + name); }

    std::string target_, hex_, text_;
};

TEST_F(InstFileTest, PlacementTableFromZipAndFolder) {
    MakePackage();
    const struct {
        const char* name;
        const char* type;
        std::string md5;
        int rc;
        std::string content;  // what the target holds afterwards
    } cases[] = {
        {"plain.txt", nullptr, Md5Hex("plain\n"), 0, "plain\n"},
        {"reg.txt", "regular", Md5Hex("regular\n"), 0, "regular\n"},
        {"reg.txt", "regular", "", 0, "regular\n"},  // no md5: nothing to check
        {"arch.zip", "archive", Md5Hex(Read(Path("inner.zip"))), 0, Read(Path("inner.zip"))},
        {"run.sh", "exec", Md5Hex("#!/bin/sh\nexit 0\n"), 0, "#!/bin/sh\nexit 0\n"},
        {"fw.skd", "skd", Md5Hex(hex_), 0, hex_},
        {"bz.skd", "skd", Md5Hex(hex_), 0, hex_},  // damaged compact form, bzip2 works
        {"data.skd2", "skd2", Md5Hex(text_), 0, text_},
        {"fw.skd", "skd", Md5Hex("other"), 5, hex_},  // the decoded file stays
        {"data.skd2", "skd2", Md5Hex("other"), 6, text_},
        {"cut.skd2", "skd2", Md5Hex("other"), 6, "BZh9 damaged"},  // copied after the failed decoding
        {"reg.txt", "regular", "xyz", 1, ""},                      // malformed md5: nothing written
        {"fw.skd", "skd", "not-a-digest", 5, ""},
        {"missing.txt", "regular", "", 1, ""},
    };
    for (const char* package : {"pkgdir", "pkg"}) {
        const bool folder = std::string(package) == "pkgdir";
        for (const auto& c : cases) {
            if (!folder && c.rc == 1 && c.md5.empty()) continue;  // the thread reports a missing member later
            const std::string label = std::string(package) + " " + c.name + " " + (c.type ? c.type : "-");
            fs::remove_all(target_);
            const int rc = WExtractFileFromArchive(Path(package).c_str(), c.name, "files", "bin", c.type,
                                                   c.md5.c_str(), nullptr);
            EXPECT_EQ(rc, c.rc) << label;
            EXPECT_TRUE(LMExtractFile()) << label;
            EXPECT_EQ(Placed(c.name), c.content) << label;
            EXPECT_FALSE(fs::exists(target_ + "/bin/VOLATILE")) << label;
        }
        struct stat st;
        ASSERT_EQ(WExtractFileCallback(Path(package).c_str(), "run.sh", "files", "bin", "exec", nullptr), 0);
        ASSERT_EQ(stat((target_ + "/bin/run.sh").c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IXUSR) << package;
    }
    // Every placed file is registered as temporary: a failed run removes it.
    EXPECT_EQ(WExtractFileFromArchive(nullptr, "a", "files", "bin", nullptr, nullptr, nullptr), 1);
}

TEST_F(InstFileTest, WrongDigestFromAFolderFailsAtOnce) {
    MakePackage();
    EXPECT_EQ(WExtractFileFromArchive(Path("pkgdir").c_str(), "reg.txt", "files", "bin", "regular",
                                      Md5Hex("other").c_str(), "renamed.txt"),
              1);
    EXPECT_EQ(Placed("renamed.txt"), "regular\n");  // the placed file stays for the clean-up
}

// The process's extracting thread stops for good at the wrong digest (the
// fixture gives the next test a new one).
TEST_F(InstFileTest, WrongDigestFromAZipStopsTheExtractingThread) {
    MakePackage();
    EXPECT_EQ(WExtractFileFromArchive(Path("pkg").c_str(), "reg.txt", "files", "bin", "regular",
                                      Md5Hex("other").c_str(), nullptr),
              0);  // queued
    EXPECT_FALSE(LMExtractFile());
    EXPECT_EQ(WExtractFileFromArchive(Path("pkg").c_str(), "plain.txt", "files", "bin", nullptr,
                                      Md5Hex("plain\n").c_str(), nullptr),
              1);
}

TEST_F(InstFileTest, PathsOutsideTheTargetAreRefusedAndNothingIsWritten) {
    MakePackage();
    const struct {
        const char* name;
        const char* origin;
        const char* target;
        const char* new_name;
    } cases[] = {
        {"plain.txt", "files", "..\\x", nullptr},
        {"plain.txt", "files", "/etc", nullptr},
        {"plain.txt", "files", "bin\\..\\..\\x", nullptr},
        {"plain.txt", "files", "C:\\x", nullptr},
        {"plain.txt", "..\\..", "bin", nullptr},
        {"plain.txt", "files", "bin", "..\\y"},
        {"..\\src\\files\\plain.txt", "files", "bin", nullptr},
    };
    for (const char* package : {"pkgdir", "pkg"}) {
        for (const auto& c : cases) {
            EXPECT_EQ(WExtractFileFromArchive(Path(package).c_str(), c.name, c.origin, c.target, nullptr, "",
                                              c.new_name),
                      2)
                << c.target << " " << c.origin;
        }
    }
    EXPECT_TRUE(LMExtractFile());
    EXPECT_FALSE(fs::exists(Path("x")));
    EXPECT_FALSE(fs::exists(Path("y")));
    EXPECT_FALSE(fs::exists("/etc/plain.txt"));
    EXPECT_FALSE(fs::exists(target_));
    // An absolute target inside the target folder is fine.
    EXPECT_EQ(WExtractFileFromArchive(Path("pkgdir").c_str(), "plain.txt", "files",
                                      (target_ + "/abs").c_str(), nullptr, "", nullptr),
              0);
    EXPECT_EQ(Read(target_ + "/abs/plain.txt"), "plain\n");

    // Aliases: one bad alias refuses all, before any copy is made.
    ASSERT_EQ(
        WExtractFileFromArchive(Path("pkgdir").c_str(), "plain.txt", "files", "bin", nullptr, "", nullptr),
        0);
    xmlNode* collector = xmlNewNode(nullptr, BAD_CAST "component");
    EXPECT_EQ(VDupeFiles("plain.txt", "files", "bin", "00", "ok.txt|../y", collector), 1);
    EXPECT_FALSE(fs::exists(target_ + "/bin/ok.txt"));
    EXPECT_FALSE(fs::exists(Path("y")));
    EXPECT_EQ(VDupeFiles("plain.txt", "files", "..\\..", "00", "ok.txt", collector), 1);
    EXPECT_EQ(collector->children, nullptr);
    EXPECT_EQ(VDupeFiles("plain.txt", "files", "bin", "0a", " o k.txt | |b.txt ", collector), 0);
    EXPECT_EQ(Read(target_ + "/bin/ok.txt"), "plain\n");
    EXPECT_EQ(Read(target_ + "/bin/b.txt"), "plain\n");
    xmlDoc* doc = xmlNewDoc(BAD_CAST "1.0");
    xmlDocSetRootElement(doc, collector);
    EXPECT_NE(XmlDocumentText(doc, false)
                  .find("<file name=\"ok.txt\" md5=\"0a\"><origin>files</origin><target>bin</target></file>"),
              std::string::npos);
    XmlFreeDoc(doc);
    EXPECT_EQ(VDupeFiles("gone.txt", "files", "bin", "0a", "c.txt", nullptr), 1);
    EXPECT_EQ(VDupeFiles(nullptr, "files", "bin", "0a", "c.txt", nullptr), 1);
}

TEST_F(InstFileTest, DigestsOfUnreadableFilesNeverMatch) {
    Write(Path("f"), "abc");
    std::string md5;
    EXPECT_EQ(WGetMd5(Path("f").c_str(), &md5), 0);
    EXPECT_EQ(md5, Md5Hex("abc"));
    EXPECT_TRUE(WMd5Matches(Path("f").c_str(), "900150983CD24FB0D6963F7D28E17F72"));
    const std::string zeros(32, '0');
    md5.clear();
    EXPECT_EQ(WGetMd5(Path("missing").c_str(), &md5), 1);
    EXPECT_EQ(md5, zeros);
    EXPECT_FALSE(WMd5Matches(Path("missing").c_str(), zeros.c_str()));
    // A folder opens but cannot be read to its end.
    fs::create_directories(Path("folder"));
    md5.clear();
    EXPECT_EQ(WGetMd5(Path("folder").c_str(), &md5), 1);
    EXPECT_FALSE(WMd5Matches(Path("folder").c_str(), zeros.c_str()));
    EXPECT_FALSE(WMd5Matches(Path("f").c_str(), "900150983cd24fb0d6963f7d28e17f7"));  // 31 digits

    unsigned char digest[16];
    fs::create_directories(target_);
    Write(target_ + "/g", "abc");
    ASSERT_EQ(WGetFileMD5("g", target_.c_str(), digest), 0);
    unsigned char expect[16];
    ASSERT_EQ(WHexToBytes(Md5Hex("abc").c_str(), 32, expect), 16);
    EXPECT_EQ(std::memcmp(digest, expect, 16), 0);
    EXPECT_EQ(WGetFileMD5("missing", target_.c_str(), digest), 3);
    EXPECT_EQ(WGetFileMD5("g", "/etc", digest), 1);
    EXPECT_EQ(WHexToBytes("0aF", 3, expect), 2);
    EXPECT_EQ(expect[0], 0x0a);
    EXPECT_EQ(expect[1], 0x0f);
    EXPECT_EQ(WHexToBytes("0g", 2, expect), -1);
}

TEST(InstFileHexTest, BytesToHexInEitherCaseAndBack) {
    const unsigned char bytes[] = {0x00, 0x09, 0x0a, 0x7f, 0x80, 0xab, 0xf0, 0xff};
    EXPECT_EQ(WBytesToHex(bytes, sizeof bytes, false), "00090a7f80abf0ff");
    EXPECT_EQ(WBytesToHex(bytes, sizeof bytes, true), "00090A7F80ABF0FF");
    EXPECT_EQ(WBytesToHex(bytes, 0, true), "");
    for (bool upper : {false, true}) {
        const std::string hex = WBytesToHex(bytes, sizeof bytes, upper);
        unsigned char back[sizeof bytes];
        ASSERT_EQ(WHexToBytes(hex.c_str(), int(hex.size()), back), int(sizeof bytes));
        EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
    }
}

TEST_F(InstFileTest, RemoveFileMissingBusyAndOnBoot) {
    Write(Path("a"), "x");
    Write(Path("busy"), "x");
    BusyOps ops;
    ops.busy = {Path("busy")};
    platform::FileOpsSet(&ops);
    EXPECT_EQ(WRemoveFile(Path("a").c_str()), 0);
    EXPECT_FALSE(fs::exists(Path("a")));
    EXPECT_EQ(WRemoveFile(Path("a").c_str()), 0);  // missing
    EXPECT_EQ(WRemoveFile(Path("busy").c_str()), 7);
    EXPECT_TRUE(fs::exists(Path("busy")));
    EXPECT_EQ(WRemoveFile(nullptr), -1);
    EXPECT_EQ(RegistryToRemoveFileOnBoot(Path("busy").c_str()), 0);
    EXPECT_EQ(Read(platform::FileOpsPendingFile()), "D\t" + Path("busy") + "\n");
    EXPECT_EQ(RegistryToRemoveFileOnBoot(nullptr), 1);
    char text[64];
    errno = ENOENT;
    EXPECT_STREQ(GetLastErrorAsString(text, sizeof text), "No such file or directory");
    EXPECT_STREQ(GetLastErrorAsString(text, 3), "No");
    EXPECT_EQ(GetLastErrorAsString(nullptr, 3), nullptr);
}

TEST_F(InstFileTest, TreesAreRemovedWithoutFollowingLinks) {
    const std::string t = target_ + "/t";
    fs::create_directories(Path("keep"));
    Write(Path("keep/precious"), "x");
    fs::create_directories(t + "/a/b/c");
    Write(t + "/a/b/c/f", "x");
    Write(t + "/a/g", "x");
    fs::create_directory_symlink(Path("keep"), t + "/a/link");
    EXPECT_EQ(WRemovePath(t.c_str(), true, false), 0);
    EXPECT_FALSE(fs::exists(t));
    EXPECT_TRUE(fs::exists(Path("keep/precious")));
    // A busy file makes the tree fail, and then no parent is tried.
    const std::string u = target_ + "/u";
    fs::create_directories(u + "/v");
    Write(u + "/v/f", "x");
    BusyOps ops;
    ops.busy = {u + "/v/f"};
    platform::FileOpsSet(&ops);
    EXPECT_EQ(WRemovePath((u + "/v").c_str(), true, true), 0);
    EXPECT_TRUE(fs::exists(u + "/v/f"));
    platform::FileOpsSet(nullptr);
    // Parents: each empty one goes, a folder holding entries stays.
    const std::string p = target_ + "/p";
    fs::create_directories(p + "/q/r");
    Write(p + "/file", "x");
    EXPECT_EQ(WRemovePath((p + "/q/r\\").c_str(), false, true), 0);
    EXPECT_FALSE(fs::exists(p + "/q"));
    EXPECT_TRUE(fs::exists(p + "/file"));
    EXPECT_EQ(WRemovePath("", true, true), 1);
    EXPECT_EQ(WRemovePath(nullptr, true, true), 1);
    EXPECT_EQ(InstRunState().error_count, 0);
}

// An emptied folder whose lookup (or one it is checked against) fails is
// handed back as left, never passed over as removed: each lookup and
// listing of the removal failed in turn, with the folder's removal
// succeeding and failing (a folder that could not be removed is named unless
// it is known to hold entries).
TEST_F(InstFileTest, AFolderWhoseLookupFailsIsHandedBackNeverPassedOver) {
    const std::string etc = target_ + "/etc";
    BusyOps ops;
    ops.err = EIO;
    platform::FileOpsSet(&ops);
    faultsweep::Injector injector(Path("faults"));
    auto remove = [&](const std::vector<std::string>& env) {
        fs::create_directories(etc);
        const int named = faultsweep::RunForked(env, [&] {
            std::vector<std::string> left;
            WRemovePath(etc.c_str(), false, true, &left);
            return left.empty() ? 0 : 1;
        });
        if (!fs::exists(etc)) return std::string(named == 0 ? "removed" : "removed, named");
        return std::string(named == 1 ? "named" : "left unnamed");
    };
    const struct {
        std::vector<std::string> busy;  // folders whose removal fails
        const char* clean;              // the outcome without a read fault
    } cases[] = {{{}, "removed"}, {{etc}, "named"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clean);
        ops.busy = c.busy;
        injector.Reset();
        ASSERT_EQ(remove(injector.Env()), c.clean);
        const FaultShared counts = injector.Read();
        for (int kind : {kFaultStat, kFaultList, kFaultOpenRead, kFaultReadlink}) {
            for (uint64_t n = 1; n <= counts.count[kind]; ++n) {
                const std::string at = std::string(faultsweep::KindName(kind)) + ":" + std::to_string(n);
                injector.Reset();
                EXPECT_NE(remove(injector.Env(at, "EIO")), "left unnamed") << at;
            }
        }
    }
}

// Empty parents go up to, not including, the target folder; the target folder
// itself, a folder outside it (also through a link or "..") and a folder
// holding the system-description folder are refused with an ALERT and a
// counted error, and nothing is removed.
TEST_F(InstFileTest, WholeTreeRemovalsStayBelowTheTargetFolder) {
    fs::create_directories(target_ + "/only/child");
    EXPECT_EQ(WRemovePath((target_ + "/only/child").c_str(), false, true), 0);
    EXPECT_FALSE(fs::exists(target_ + "/only"));
    EXPECT_TRUE(fs::is_directory(target_));  // empty now, still there

    Write(target_ + "/f.txt", "x");
    fs::create_directories(Path("outside/sub"));
    Write(Path("outside/sub/o.txt"), "o");
    fs::create_directory_symlink(Path("outside"), target_ + "/link");
    fs::create_directories(target_ + "/cfg/sys");
    Write(target_ + "/cfg/sys/system.xml", "<system/>");
    VSetSysConfDir((target_ + "\\cfg\\sys").c_str());
    const std::string refused[] = {target_,          target_ + "\\",          target_ + "/.",
                                   Path("outside"),  target_ + "/../outside", target_ + "/link/sub",
                                   target_ + "/cfg", target_ + "/cfg/sys",    "/"};
    int errors = 0;
    for (const std::string& folder : refused) {
        for (bool tree : {true, false}) {
            EXPECT_EQ(WRemovePath(folder.c_str(), tree, true), 2) << folder;
            EXPECT_EQ(InstRunState().error_count, ++errors) << folder;
        }
    }
    EXPECT_EQ(Read(target_ + "/f.txt"), "x");
    EXPECT_EQ(Read(Path("outside/sub/o.txt")), "o");
    EXPECT_TRUE(fs::exists(target_ + "/cfg/sys/system.xml"));
    EXPECT_NE(Read(Path("install.log")).find("WRemovePath(): removal of " + Path("outside") + " refused"),
              std::string::npos);
}

TEST_F(InstFileTest, MovesCopiesSpellingAndExistence) {
    Write(Path("from"), "new");
    Write(Path("to"), "old");
    EXPECT_EQ(moveFile(Path("from").c_str(), Path("to").c_str()), 0);
    EXPECT_EQ(Read(Path("to")), "new");
    EXPECT_EQ(moveFile(Path("from").c_str(), Path("to").c_str()), -3);
    EXPECT_EQ(moveFile(nullptr, Path("to").c_str()), -1);
    Write(Path("PROGRA~1.TXT"), "short");  // no 8.3 names: moved directly
    EXPECT_EQ(moveFile(Path("PROGRA~1.TXT").c_str(), Path("long.txt").c_str()), 0);
    EXPECT_EQ(Read(Path("long.txt")), "short");
    EXPECT_EQ(WMoveFile(Path("long.txt").c_str(), Path("to").c_str()), 0);
    EXPECT_EQ(WMoveFile(Path("long.txt").c_str(), Path("to").c_str()), -1);
    EXPECT_EQ(copyFile(Path("to").c_str(), Path("copy").c_str()), 0);
    EXPECT_EQ(Read(Path("copy")), "short");
    EXPECT_EQ(copyFile(Path("gone").c_str(), Path("copy").c_str()), -1);
    EXPECT_EQ(Read(Path("copy")), "short");
    EXPECT_FALSE(fs::exists(Path("copy.copypart")));

    Write(Path("Mixed.DLL"), "x");
    EXPECT_EQ(WFileExists(Path("mixed.dll").c_str()), -1);  // the case-blind resolver finds it
    EXPECT_EQ(WFileExists(Path("gone").c_str()), 0);
    EXPECT_TRUE(WIsLongNameSpelling(Path("Mixed.DLL").c_str()));
    EXPECT_FALSE(WIsLongNameSpelling(Path("mixed.dll").c_str()));
    EXPECT_TRUE(WIsLongNameSpelling(Path("gone").c_str()));
    EXPECT_TRUE(WIsLongNameSpelling((dir_ + "\\Mixed.DLL").c_str()));
}

TEST_F(InstFileTest, AppComponentsCountAMissingOneAsDone) {
    fs::create_directories(Path("medium/ac"));
    Write(Path("medium/ac/a.dll"), "a");
    InstRunState().package_dir = Path("medium");
    InstMedium& m = InstMediumState();
    m.ac_path = target_ + "/ac";
    fs::create_directories(m.ac_path);
    xmlDoc* doc = XmlParseMemory("<ac path='x'><file>a.dll</file><file>missing.dll</file></ac>");
    m.ac = PxndCopyNode(PxndGetRootElement(doc));
    XmlFreeDoc(doc);
    WCopyAppComps();
    EXPECT_EQ(Read(target_ + "/ac/a.dll"), "a");
    EXPECT_EQ(InstRunState().error_count, 0);
    // A name that is no plain name is a failure, counted.
    xmlNewTextChild(m.ac, nullptr, BAD_CAST "file", BAD_CAST "../a.dll");
    WCopyAppComps();
    EXPECT_EQ(InstRunState().error_count, 1);
    EXPECT_FALSE(fs::exists(target_ + "/a.dll"));
    EXPECT_EQ(WCopyFileToRepository(Path("medium/ac").c_str(), "missing.dll", nullptr), kInstPathNotFound);
    EXPECT_EQ(WCopyFileToRepository(Path("medium/ac").c_str(), "a.dll", "b.dll"), 0);
    EXPECT_EQ(Read(target_ + "/ac/b.dll"), "a");
    VResetMedium();
}

}  // namespace
