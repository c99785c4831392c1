// Tests of the deinstallation on mkmedium media installed by the two-phase
// engine: exactly the recorded files go (persist files and foreign files in
// plain folders stay, clear and archive folders go whole), scripts run only
// for packages the medium lists, system.xml after each package lists the
// rest and is gone at the end, unless a file could not be removed: then it
// keeps what was left for the next removal; whole-tree removals that would reach the
// target folder, outside it or the system description are refused.
#include "installer/engine/instdeinst.h"

#include <algorithm>
#include <map>
#include <set>

#include "installer/app/instlog.h"
#include "installer/engine/inst_proc_test_util.h"
#include "installer/engine/instctrl.h"
#include "installer/engine/insttemp.h"

namespace fs = std::filesystem;

namespace {

std::string File(const std::string& name, const std::string& target, const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "origin": "f", "target": ")" + target + R"(", "content": ")" +
           name + R"(\n")" + extra + "}";
}

// p1 to p3, and p4 on the first medium only.
std::string DeinstMedium(bool with_p4) {
    std::string json = R"({"application": "ZANWS", "version": "1.0.0.0", "packages": [
  {"name": "p1", "version": "1.0.0.0", "scripts": {"post": [)" +
                       ProcScriptJson("post.sh", "s1", "post-p1", 0) + R"(]},
   "components": [{"name": "main", "files": [)" +
                       File("a.txt", "bin") + ", " + File("keep.ini", "cfg", R"(, "persist": "true")") + R"(,
      {"name": "arch.zip", "origin": "f", "target": "data", "type": "archive",
       "zip": {"x.txt": "x\n", "sub/y.txt": "y\n"}}],
     "directories": [{"target": "plainw"}, {"target": "clr", "clear": "true"}]}]},
  {"name": "p2", "version": "1.0.0.0", "scripts": {"pre": [)" +
                       ProcScriptJson("pre.sh", "s2", "pre-p2", 0) + R"(]},
   "components": [{"name": "main", "files": [)" +
                       File("b.txt", "bin2") + R"(]}]},
  {"name": "p3", "version": "1.0.0.0", "scripts": {"post": [)" +
                       ProcScriptJson("post.sh", "s3", "post-p3", 0) + R"(]},
   "components": [{"name": "main", "files": [)" +
                       File("c.txt", "deep/bin3") + R"(]}]})";
    if (with_p4)
        json += R"(,
  {"name": "p4", "version": "1.0.0.0", "scripts": {"pre": [)" +
                ProcScriptJson("pre.sh", "s4", "pre-p4", 0) + R"(]},
   "components": [{"name": "main", "files": [)" +
                File("d.txt", "bin4") + R"(]}]})";
    return json + "]}";
}

class DeinstallTest : public ProcTest {};

TEST_F(DeinstallTest, RemovesExactlyWhatSystemXmlRecords) {
    MakeMedium(DeinstMedium(true), Path("m1"));
    MakeMedium(DeinstMedium(false), Path("m2"));
    InstallPhases(Path("m1"));
    EXPECT_EQ(InstalledNames(Path("sys/system.xml")), (std::vector<std::string>{"p1", "p2", "p3", "p4"}));
    fs::remove(T("ran.txt"));
    // p2's pre script takes a copy of system.xml as it is while p2 is removed.
    Write(
        T("s2/pre.sh"),
        ProcScript("pre-p2", 1, "cp '" + Path("sys") + "/system.xml' \"$INSTALLER_TARGET_PATH/snap.xml\"\n"));
    Write(T("bin/foreign.txt"), "f");
    Write(T("clr/foreign.txt"), "f");
    Write(T("data/foreign.txt"), "f");
    EXPECT_TRUE(fs::exists(T("data/sub/y.txt")));

    Medium m = Open(Path("m2"), kOpDeinstall);
    EXPECT_EQ(WDeinstallAllPkgs(m.sys, m.list), 0);
    m.sys = nullptr;                                              // freed by the deinstallation
    EXPECT_EQ(InstRunState().error_count, 0);                     // pre-p2 answered 1: no error
    EXPECT_EQ(Read(T("ran.txt")), "post-p1\npre-p2\npost-p3\n");  // p4 is not on the medium
    EXPECT_EQ(InstalledNames(T("snap.xml")), (std::vector<std::string>{"p2", "p3", "p4"}));
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
    // The installed scripts go with their packages, also p4's, which did not run.
    EXPECT_EQ(Files(target_), (std::vector<std::string>{"bin/foreign.txt", "cfg/keep.ini", "ran.txt", "snap.xml"}));
    for (const char* gone : {"plainw", "clr", "data", "bin2", "deep", "bin4"})
        EXPECT_FALSE(fs::exists(T(gone))) << gone;
    EXPECT_TRUE(fs::is_directory(target_));
    Close(m);
}

TEST_F(DeinstallTest, ArgumentsAndAMissingRoot) {
    MakeMedium(DeinstMedium(false), Path("m2"));
    Medium m = Open(Path("m2"), kOpDeinstall);
    EXPECT_EQ(WDeinstallAllPkgs(nullptr, m.list), -1);
    EXPECT_EQ(WDeinstallAllPkgs(m.sys, nullptr), -1);
    xmlDoc* rootless = xmlNewDoc(BAD_CAST "1.0");
    EXPECT_EQ(WDeinstallAllPkgs(rootless, m.list), -6);
    XmlFreeDoc(rootless);
    EXPECT_EQ(InstRunState().error_count, 3);
    Close(m);
}

// An update whose activation stops at b2.txt (its move fails) has moved b0
// and b1 and left b2 and b3 at the old version: system.xml records each file
// as it is on disk, under the old version of the package, so the update run
// again renews the package and the removal takes all four.
TEST_F(DeinstallTest, FailedUpdateKeepsItsOldFilesRecordedForTheRemoval) {
    auto medium = [&](const std::string& name, const std::string& pb_version, const std::string& content) {
        std::string files;
        for (int i = 0; i < 4; ++i)
            files += std::string(i ? ", " : "") + R"({"name": "b)" + std::to_string(i) +
                     R"(.txt", "origin": "f", "target": "etc", "content": ")" + content + R"("})";
        MakeMedium(R"({"application": "ZANWS", "version": ")" + pb_version + R"(", "packages": [
          {"name": "pb", "version": ")" + pb_version + R"(", "components": [{"name": "main", "files": [)" +
                       files + "]}]}]}",
                   Path(name));
        return Path(name);
    };
    InstallPhases(medium("m1", "1.0.0.0", "v1"));
    Medium m = Open(medium("m2", "1.1.0.0", "v2"), kOpUpdate);
    {
        CProgressNotifier notifier(1, true, false, nullptr);
        CLoader loader(m.work, m.sys, m.worker_version, &notifier);
        ASSERT_EQ(loader.Run(), 0);
    }
    LMCloseArchive();
    ProcFaultOps ops;
    ops.busy_moves = {
        ProcFaultOps::HostOf(T("etc/b2.txt") + CWorker::BuildTempSuffix(m.worker_version, "pb", 1001000))};
    ops.move_error = EACCES;
    platform::FileOpsSet(&ops);
    {
        CProgressNotifier notifier(1, true, true, "Activation");
        CActivator activator(m.work, m.sys, m.worker_version, &notifier);
        EXPECT_EQ(activator.Run(), kWkActivate);
    }
    platform::FileOpsSet(nullptr);
    Close(m);
    WRemoveTempFiles();  // as the run control does after a failed run
    EXPECT_EQ(Read(T("etc/b1.txt")), "v2");
    EXPECT_EQ(Read(T("etc/b2.txt")), "v1");

    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    xmlNode* pb = PxndFindSysPkg("pb", PxndGetRootElement(sys));
    ASSERT_NE(pb, nullptr);
    EXPECT_EQ(GetXmlAttribute(pb, "ver_minor"), "0");
    std::set<std::string> recorded;
    for (xmlNode* c : ChildElements(pb, "component"))
        for (xmlNode* f : ChildElements(c, "file")) {
            const std::string name = GetXmlAttribute(f, "name");
            EXPECT_TRUE(WMd5Matches(T("etc/" + name).c_str(), GetXmlAttribute(f, "md5").c_str())) << name;
            recorded.insert(name);
        }
    XmlFreeDoc(sys);
    EXPECT_EQ(recorded, (std::set<std::string>{"b0.txt", "b1.txt", "b2.txt", "b3.txt"}));

    // The update run again renews what is left.
    InstallPhases(Path("m2"), kOpUpdate);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Read(T("etc/b" + std::to_string(i) + ".txt")), "v2") << i;
    sys = SysXml();
    EXPECT_EQ(GetXmlAttribute(PxndFindSysPkg("pb", PxndGetRootElement(sys)), "ver_minor"), "1");
    XmlFreeDoc(sys);

    Medium d = Open(Path("m2"), kOpDeinstall);
    EXPECT_EQ(WDeinstallAllPkgs(d.sys, d.list), 0);
    d.sys = nullptr;
    EXPECT_EQ(Files(target_), std::vector<std::string>{});
    Close(d);
}

// File operations whose removals fail (as for a file or folder made
// immutable) for chosen paths, compared as host paths.
struct StuckOps : platform::FileOps {
    std::set<std::string> stuck;
    int RemoveFile(std::string_view path) override {
        return stuck.count(ProcFaultOps::HostOf(path)) ? EPERM : FileOps::RemoveFile(path);
    }
    int RemoveDir(std::string_view path) override {
        return stuck.count(ProcFaultOps::HostOf(path)) ? EPERM : FileOps::RemoveDir(path);
    }
};

// A component file and a script that cannot be removed: the removal goes on
// with everything else, reports both, and system.xml keeps each package with
// only what it left (the script in a component named after its section, so it
// does not run again). The next removal takes what was left and system.xml.
TEST_F(DeinstallTest, WhatCannotBeRemovedStaysRecordedForTheNextRemoval) {
    MakeMedium(DeinstMedium(false), Path("m2"));
    InstallPhases(Path("m2"));
    fs::remove(T("ran.txt"));
    StuckOps ops;
    ops.stuck = {T("bin/a.txt"), T("s2/pre.sh")};
    platform::FileOpsSet(&ops);
    Medium m = Open(Path("m2"), kOpDeinstall);
    std::vector<std::string> left;
    EXPECT_EQ(WDeinstallAllPkgs(m.sys, m.list, &left), 0);
    m.sys = nullptr;
    platform::FileOpsSet(nullptr);
    std::set<std::string> left_hosts;
    for (const std::string& path : left)
        left_hosts.insert(ProcFaultOps::HostOf(path));
    EXPECT_EQ(left_hosts, ops.stuck);
    EXPECT_EQ(InstRunState().error_count, 2);
    EXPECT_NE(Read(Path("install.log")).find("WDeinstallAllPkgs(): could not remove"), std::string::npos);
    EXPECT_EQ(Files(target_),
              (std::vector<std::string>{"bin/a.txt", "cfg/keep.ini", "ran.txt", "s2/pre.sh"}));
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    std::map<std::string, std::vector<std::string>> kept;  // "package/component" -> file names
    for (xmlNode* p : ChildElements(PxndGetRootElement(sys), "package")) {
        for (const char* section : {"check", "pre", "post"})
            EXPECT_TRUE(ChildElements(p, section).empty()) << section;
        for (xmlNode* c : ChildElements(p, "component"))
            for (xmlNode* f : ChildElements(c, "file"))
                kept[GetXmlAttribute(p, "name") + "/" + GetXmlAttribute(c, "name")].push_back(
                    GetXmlAttribute(f, "name"));
    }
    EXPECT_EQ(WValidateDocument(sys), 0);
    XmlFreeDoc(sys);
    EXPECT_EQ(kept, (std::map<std::string, std::vector<std::string>>{{"p1/main", {"a.txt"}},
                                                                     {"p2/pre", {"pre.sh"}}}));
    Close(m);

    InstRunState().error_count = 0;
    Medium again = Open(Path("m2"), kOpDeinstall);
    left.clear();
    EXPECT_EQ(WDeinstallAllPkgs(again.sys, again.list, &left), 0);
    again.sys = nullptr;
    EXPECT_TRUE(left.empty());
    EXPECT_EQ(InstRunState().error_count, 0);
    EXPECT_EQ(Read(T("ran.txt")), "post-p1\npre-p2\npost-p3\n");  // nothing ran twice
    EXPECT_EQ(Files(target_), (std::vector<std::string>{"cfg/keep.ini", "ran.txt"}));
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
    Close(again);
}

// An archive whose folder keeps a member and a folder with `clear` "true"
// that keeps a file, removed through the run control: the removal goes on,
// fails with exit code 9 and names both files, and system.xml keeps the
// archive's and the folder's entries. Run again once they can go, it removes
// them and system.xml and ends with 0.
TEST_F(DeinstallTest, AnArchiveOrClearedFolderThatKeepsAFileStaysRecorded) {
    MakeMedium(DeinstMedium(false), Path("m2"));
    InstallPhases(Path("m2"));
    Write(T("clr/foreign.txt"), "f");
    StuckOps ops;
    ops.stuck = {T("data/sub/y.txt"), T("clr/foreign.txt")};
    platform::FileOpsSet(&ops);
    auto remove = [&] {
        Medium m = Open(Path("m2"), kOpDeinstall);  // the run's folders
        Close(m);
        WSetExitCode(0);
        EXPECT_EQ(QueryOperationModes(kOpDeinstall) & kOpDeinstall, kOpDeinstall);
        VSetOpMode(kOpDeinstall);
        testing::internal::CaptureStdout();
        ExecuteInstallation(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        VReleaseCtrl();
        return out;
    };
    const std::string out = remove();
    EXPECT_EQ(WGetExitCode(), 9);
    for (const std::string& stuck : ops.stuck)
        EXPECT_NE(out.find("Could not remove " + stuck + "\n"), std::string::npos) << out;
    EXPECT_EQ(Files(target_),
              (std::vector<std::string>{"cfg/keep.ini", "clr/foreign.txt", "data/sub/y.txt", "ran.txt"}));
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(WValidateDocument(sys), 0);
    std::vector<std::string> kept;  // "package/component/element name-or-text"
    for (xmlNode* p : ChildElements(PxndGetRootElement(sys), "package"))
        for (xmlNode* c : ChildElements(p, "component"))
            for (xmlNode* e = c->children; e; e = e->next)
                if (e->type == XML_ELEMENT_NODE)
                    kept.push_back(GetXmlAttribute(p, "name") + "/" + GetXmlAttribute(c, "name") + "/" +
                                   reinterpret_cast<const char*>(e->name) + " " +
                                   (xmlStrEqual(e->name, BAD_CAST "file") ? GetXmlAttribute(e, "name")
                                                                          : PchGetContentXnd(e)));
    XmlFreeDoc(sys);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"p1/main/directory clr", "p1/main/file arch.zip"}));

    platform::FileOpsSet(nullptr);
    EXPECT_EQ(remove(), "");
    EXPECT_EQ(WGetExitCode(), 0);
    EXPECT_EQ(Files(target_), (std::vector<std::string>{"cfg/keep.ini", "ran.txt"}));
    for (const char* gone : {"data", "clr"})
        EXPECT_FALSE(fs::exists(T(gone))) << gone;
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
}

// Emptied folders that cannot be removed (a package's file folder, the parent
// of another's, a script's folder): the removal goes on, fails with exit code
// 9 and names each, and system.xml keeps the entries that emptied them. Run
// again once they can go, it removes them and system.xml and ends with 0.
TEST_F(DeinstallTest, AnEmptiedFolderThatCannotBeRemovedStaysRecorded) {
    MakeMedium(DeinstMedium(false), Path("m2"));
    InstallPhases(Path("m2"));
    StuckOps ops;
    ops.stuck = {T("bin2"), T("deep"), T("s3")};
    platform::FileOpsSet(&ops);
    auto remove = [&] {
        Medium m = Open(Path("m2"), kOpDeinstall);  // the run's folders
        Close(m);
        WSetExitCode(0);
        EXPECT_EQ(QueryOperationModes(kOpDeinstall) & kOpDeinstall, kOpDeinstall);
        VSetOpMode(kOpDeinstall);
        testing::internal::CaptureStdout();
        ExecuteInstallation(nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        VReleaseCtrl();
        return out;
    };
    const std::string out = remove();
    EXPECT_EQ(WGetExitCode(), 9);
    for (const std::string& stuck : ops.stuck)
        EXPECT_NE(out.find("Could not remove " + stuck + "\n"), std::string::npos) << out;
    for (const std::string& stuck : ops.stuck)
        EXPECT_TRUE(fs::is_directory(stuck)) << stuck;
    EXPECT_FALSE(fs::exists(T("deep/bin3")));
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(WValidateDocument(sys), 0);
    std::vector<std::string> kept;  // "package/component/file name"
    for (xmlNode* p : ChildElements(PxndGetRootElement(sys), "package"))
        for (xmlNode* c : ChildElements(p, "component"))
            for (xmlNode* f : ChildElements(c, "file"))
                kept.push_back(GetXmlAttribute(p, "name") + "/" + GetXmlAttribute(c, "name") + "/" +
                               GetXmlAttribute(f, "name"));
    XmlFreeDoc(sys);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"p2/main/b.txt", "p3/main/c.txt", "p3/post/post.sh"}));

    platform::FileOpsSet(nullptr);
    EXPECT_EQ(remove(), "");
    EXPECT_EQ(WGetExitCode(), 0);
    EXPECT_EQ(Files(target_), (std::vector<std::string>{"cfg/keep.ini", "ran.txt"}));
    for (const std::string& stuck : ops.stuck)
        EXPECT_FALSE(fs::exists(stuck)) << stuck;
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
}

// Recorded folders that are the target folder itself, lie outside it or
// hold the system-description folder are refused, each with a counted error,
// and nothing but the recorded files changes.
TEST_F(DeinstallTest, ClearFoldersAtOrOutsideTheTargetAreRefused) {
    MakeMedium(DeinstMedium(false), Path("m2"));
    fs::create_directories(Path("outside"));
    Write(Path("outside/o.txt"), "o");
    fs::create_directories(T("cfg/sys"));
    Write(T("top.txt"), "t");
    fs::create_directories(T("lib"));
    Write(T("lib/l.txt"), "l");
    Write(T("lib/own.txt"), "own");
    Write(
        T("cfg/sys/system.xml"),
        "<system version='1.0.0.0' build='1.0'><package name='q' ver_major='1' ver_minor='0' ver_submaj='0' "
        "ver_submin='0'><component name='main'>"
        "<directory clear='true'>.</directory>"
        "<directory clear='true'>" +
            target_ +
            "</directory>"
            "<directory clear='true'>..\\outside</directory>"
            "<directory clear='true'>" +
            Path("outside") +
            "</directory>"
            "<directory clear='true'>cfg</directory>"
            "<file name='own.txt' type='archive'><origin>f</origin><target>.</target></file>"
            "<file name='own.txt' type='regular'><origin>f</origin><target>lib</target></file>"
            "</component></package></system>");
    Medium m = Open(Path("m2"), kOpDeinstall);
    XmlFreeDoc(m.sys);
    VSetSysConfDir(T("cfg/sys").c_str());
    m.sys = PInitSysDesc();
    ASSERT_NE(m.sys, nullptr);
    EXPECT_EQ(WDeinstallAllPkgs(m.sys, m.list), 0);
    m.sys = nullptr;
    // ".", the target, "cfg" and the archive's folder "." refused by the
    // removal; "..\outside" and the absolute outside folder by the path check.
    EXPECT_EQ(InstRunState().error_count, 6);
    EXPECT_EQ(Read(T("top.txt")), "t");
    EXPECT_EQ(Read(T("lib/l.txt")), "l");
    EXPECT_FALSE(fs::exists(T("lib/own.txt")));
    EXPECT_EQ(Read(Path("outside/o.txt")), "o");
    EXPECT_FALSE(fs::exists(T("cfg/sys/system.xml")));
    EXPECT_TRUE(fs::is_directory(T("cfg/sys")));
    const std::string log = Read(Path("install.log"));
    EXPECT_NE(log.find("WRemovePath(): removal of"), std::string::npos);
    EXPECT_NE(log.find("WDeinstallAllPkgs(): malformed dir entry"), std::string::npos);
    Close(m);
}

}  // namespace
