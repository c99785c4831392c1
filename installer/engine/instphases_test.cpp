// Tests of the two-phase engine on real media made by mkmedium (Info-ZIP zip
// packages and an unpacked folder): the load phase writes everything under
// temporary names, the activate phase runs the scripts, puts every file,
// alias, archive, folder and application component in place and records
// system.xml (checked with xmllint against the exported system DTD); updates
// with deletable packages, check scripts, pre 16 and update-only packages;
// a wrong digest, a fatal post script and a break; the progress bars; the
// temporary suffix and the error bookkeeping under a concurrent break.
#include <filesystem>
#include <functional>
#include <iostream>
#include <thread>

#include "installer/app/instrun.h"
#include "installer/app/instwatch.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instactivator.h"
#include "installer/engine/instloader.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"

namespace fs = std::filesystem;

namespace {

const char kTmp[] = "~INS~TMP~";

// A script that appends "<tag>" to ran.txt of the target and exits with code.
std::string Script(const std::string& tag, int code) {
    return "#!/bin/sh\necho " + tag + " >> \"$INSTALLER_TARGET_PATH/ran.txt\"\nexit " +
           std::to_string(code & 0xff) + "\n";
}
std::string ScriptJson(const std::string& name, const std::string& tag, int code) {
    std::string body = Script(tag, code);
    std::string escaped;
    for (char c : body)
        escaped += c == '\n' ? std::string("\\n") : c == '"' ? std::string("\\\"") : std::string(1, c);
    return "{\"name\": \"" + name + "\", \"target\": \"scripts\", \"content\": \"" + escaped + "\"}";
}

// The dialog of a console run is absent; this one records both bars. A value
// sent to the package bar while no package end is in progress is kept apart.
struct RecordingDialog : InstDialogTarget {
    std::vector<float> overall, package_before_end;
    bool ending = false;
    void SetProgress(int bar, float value) override {
        if (bar == 1)
            overall.push_back(value);
        else if (!ending)
            package_before_end.push_back(value);
    }
    void SetPackageText(const std::string&) override {}
    void SetOverallText(const std::string&) override {}
    void StartProgressTimer(int) override {}
    void StopProgressTimer(int) override {}
};

// A plain notifier that tells the recording dialog when a package ends and
// can run an action at a file step.
struct TestNotifier : CProgressNotifier {
    TestNotifier(int count, bool split, bool second, const char* name, RecordingDialog* d)
        : CProgressNotifier(count, split, second, name), dialog(d) {}
    void OnPackageEnd(bool error) override {
        if (dialog) dialog->ending = true;
        CProgressNotifier::OnPackageEnd(error);
        if (dialog) dialog->ending = false;
        ++ends;
    }
    void OnPackageStart(InstPkg* pkg) override {
        CProgressNotifier::OnPackageStart(pkg);
        started.push_back(pkg->name);
    }
    void OnFileDone(const std::string& name) override {
        CProgressNotifier::OnFileDone(name);
        if (on_file) on_file();
    }
    RecordingDialog* dialog;
    std::function<void()> on_file;
    std::vector<std::string> started;
    int ends = 0;
};

// A loader that records its PostPackageRun calls.
struct RecordingLoader : CLoader {
    using CLoader::CLoader;
    std::vector<std::string> post_package_runs;
    void PostPackageRun(const std::string& path, const std::string& name, double version,
                        xmlNode* root) override {
        post_package_runs.push_back(name);
        CLoader::PostPackageRun(path, name, version, root);
    }
};

struct PhaseResult {
    int load = -1, activate = -1;
    std::vector<std::string> load_errors, activate_errors, loaded, started;
};

class PhasesTest : public InstMediumTest {
  protected:
    // What the run control holds for the phases.
    struct Medium {
        InstPkg* list = nullptr;
        xmlDoc* sys = nullptr;
        std::vector<InstPkg*> work;
        double worker_version = 0;
    };
    // Reads the medium and system.xml as the run control does.
    Medium Open(const std::string& medium, int mode) {
        Medium m;
        m.list = ReadMediumList(medium, Path("sys"), target_, mode);
        for (InstPkg* p = m.list; p; p = p->next) {
            PDetUnits(p);
            m.work.push_back(p);
        }
        m.sys = PInitSysDesc();
        m.worker_version = DGetPkgVersion(PxndGetRootElement(m.sys));
        return m;
    }
    static void Close(Medium& m) {
        XmlFreeDoc(m.sys);
        VFreeInstPkgList(m.list);
    }

    // One loader and then, unless it failed, one activator, the way the
    // multi-medium flow drives them; after_load runs between the phases.
    PhaseResult Install(const std::string& medium, int mode, std::function<void()> after_load = {},
                        RecordingDialog* dialog = nullptr) {
        PhaseResult r;
        Medium m = Open(medium, mode);
        {
            TestNotifier notifier(int(m.work.size()), true, false, nullptr, dialog);
            CLoader loader(m.work, m.sys, m.worker_version, &notifier);
            r.load = loader.Run();
            r.load_errors = loader.Errors();
            for (InstPkg* p : loader.Packages())
                r.loaded.push_back(p->name);
            r.started = notifier.started;
        }
        LMCloseArchive();
        if (after_load) after_load();
        if (r.load == 0) {
            TestNotifier notifier(int(m.work.size()), true, true, "Activation", dialog);
            CActivator activator(m.work, m.sys, m.worker_version, &notifier);
            r.activate = activator.Run();
            r.activate_errors = activator.Errors();
        }
        Close(m);
        return r;
    }

    // Every regular file below the folder, relative to it.
    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> WithTemp(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename().string().find(kTmp) != std::string::npos)
                out.push_back(e.path().lexically_relative(folder).string());
        return out;
    }

    xmlDoc* SysXml() { return XmlParseFile(Path("sys/system.xml")); }
    static xmlNode* Package(xmlDoc* doc, const char* name) {
        return PxndFindSysPkg(name, PxndGetRootElement(doc));
    }

    // xmllint's verdict on system.xml against the internal subset of the
    // system DTD that "installer -k" exports.
    bool XmllintValidSystemXml() {
        fs::create_directories(Path("dtds"));
        RunInstaller({"-k"}, Path("dtds"));
        std::string text = Read(Path("dtds/system_dtd.xml"));
        const size_t open = text.find('['), close = text.rfind("]>");
        if (open == std::string::npos || close == std::string::npos) return false;
        Write(Path("dtds/system.dtd"), text.substr(open + 1, close - open - 1));
        const std::string cmd = "xmllint --noout --nonet --dtdvalid '" + Path("dtds/system.dtd") + "' '" +
                                Path("sys/system.xml") + "' 2>'" + Path("xmllint.txt") + "'";
        const bool ok = std::system(cmd.c_str()) == 0;
        if (!ok) ADD_FAILURE() << Read(Path("xmllint.txt"));
        return ok;
    }
};

// The first medium: three zips and one folder package with every kind of
// content the phases handle.
std::string FirstMedium(const std::string& comps) {
    return R"({"application": "ZANWS", "version": "3.2.0.0", "ac": {"path": ")" + comps +
           R"(", "files": {"tool.dat": "tool\n"}},
  "packages": [
   {"name": "abc", "version": "3.2.0.0", "description": "Base",
    "scripts": {"check": [)" +
           ScriptJson("chk.sh", "check-abc", 0) + R"(], "pre": [)" + ScriptJson("pre.sh", "pre-abc", 0) +
           R"(], "post": [)" + ScriptJson("post.sh", "post-abc", 10) + R"(]},
    "components": [
     {"name": "bin", "files": [
       {"name": "plain.txt", "origin": "files", "target": "bin", "content": "plain\n"},
       {"name": "reg.dll", "origin": "files", "target": "bin", "type": "regular", "content": "reg\n",
        "aname": "a.dll | b.dll"}],
      "directories": [{"target": "work\\cache"}]},
     {"name": "data", "files": [
       {"name": "data.zip", "origin": "files", "target": "data", "type": "archive",
        "zip": {"d1.txt": "one\n", "sub/d2.txt": "two\n"}},
       {"name": "keep.zip", "origin": "files", "target": "data", "type": "archive", "persist": "true",
        "zip": {"k.txt": "kept\n"}}]},
     {"name": "sco", "files": [{"name": "sco.txt", "origin": "files", "target": "bin", "os": "sco",
                                "content": "never\n"}]}]},
   {"name": "def", "version": "1.0.0.0", "form": "folder", "deletable": true,
    "components": [{"name": "main", "files": [
      {"name": "d.txt", "origin": "f", "target": "etc", "content": "d\n"},
      {"name": "e.cfg", "origin": "f", "target": "etc", "type": "regular", "content": "e\n"}]}]},
   {"name": "comp", "version": "1.0.0.0", "appcomp": true,
    "components": [{"name": "main", "files": [{"name": "c.txt", "origin": ".", "target": "comp", "content": "c\n"}]}]}
  ]})";
}

TEST_F(PhasesTest, InstallLoadsUnderTemporaryNamesThenActivatesAndRecords) {
    const std::string comps = target_ + "/comps";
    fs::create_directories(comps);
    MakeMedium(FirstMedium(comps), Path("m1"));
    const std::string abc = std::string(kTmp) + "000000000000_abc_003002000000";
    PhaseResult r = Install(Path("m1"), kOpInstall, [&] {
        // Nothing lies under its own name; everything carries its package's suffix.
        for (const std::string& f : Files(target_))
            EXPECT_NE(f.find(kTmp), std::string::npos) << f;
        for (const char* f : {"bin/plain.txt", "bin/reg.dll", "bin/a.dll", "bin/b.dll", "data/data.zip",
                              "scripts/pre.sh", "scripts/post.sh"})
            EXPECT_TRUE(fs::exists(target_ + "/" + f + abc)) << f;
        EXPECT_FALSE(fs::exists(target_ + "/scripts/chk.sh" + abc));  // a first installation runs no check
        EXPECT_FALSE(fs::exists(target_ + "/bin/sco.txt" + abc));
        EXPECT_TRUE(fs::is_directory(target_ + "/work/cache" + abc));
        EXPECT_TRUE(fs::exists(target_ + "/etc/d.txt~INS~TMP~000000000000_def_001000000000"));
        EXPECT_EQ(Files(comps),
                  (std::vector<std::string>{"comp.zip~INS~TMP~000000000000_comp_001000000000"}));
    });
    ASSERT_EQ(r.load, 0) << (r.load_errors.empty() ? "" : r.load_errors.back());
    ASSERT_EQ(r.activate, 0) << (r.activate_errors.empty() ? "" : r.activate_errors.back());
    EXPECT_EQ(Read(target_ + "/ran.txt"), "pre-abc\npost-abc\n");
    EXPECT_TRUE(WithTemp(target_).empty());
    EXPECT_TRUE(fs::is_directory(target_ + "/work/cache"));
    EXPECT_EQ(Read(target_ + "/data/d1.txt"), "one\n");
    EXPECT_EQ(Read(target_ + "/data/sub/d2.txt"), "two\n");
    EXPECT_EQ(Read(target_ + "/data/k.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(target_ + "/data/data.zip"));
    EXPECT_TRUE(fs::exists(target_ + "/data/keep.zip"));
    EXPECT_FALSE(fs::exists(target_ + "/bin/sco.txt"));
    EXPECT_EQ(Files(comps), (std::vector<std::string>{"comp.zip", "tool.dat"}));

    // Every file system.xml records (aliases too) lies in place with its md5.
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    int checked = 0;
    for (const char* name : {"abc", "def", "comp"}) {
        xmlNode* pkg = Package(sys, name);
        ASSERT_NE(pkg, nullptr) << name;
        for (xmlNode* comp : ChildElements(pkg, "component"))
            for (xmlNode* f : ChildElements(comp, "file")) {
                EXPECT_EQ(GetXmlAttribute(f, "aname"), "");
                std::string t = GetXmlChildText(f, "target");
                for (char& c : t)
                    if (c == '\\') c = '/';
                const std::string path = target_ + "/" + t + "/" + GetXmlAttribute(f, "name");
                if (GetXmlAttribute(f, "name") == "data.zip") continue;  // expanded and deleted
                EXPECT_TRUE(WMd5Matches(path.c_str(), GetXmlAttribute(f, "md5").c_str())) << path;
                ++checked;
            }
    }
    EXPECT_EQ(checked, 8);  // plain, reg, a.dll, b.dll, keep.zip, d, e, c
    xmlNode* p = Package(sys, "abc");
    EXPECT_EQ(ChildElements(p, "check").size(), 0u);
    EXPECT_EQ(ChildElements(p, "pre").size(), 1u);
    EXPECT_EQ(ChildElements(p, "post").size(), 1u);
    std::vector<std::string> components;
    for (xmlNode* c : ChildElements(p, "component"))
        components.push_back(GetXmlAttribute(c, "name"));
    EXPECT_EQ(components, (std::vector<std::string>{"bin", "data"}));  // "sco" received nothing
    XmlFreeDoc(sys);
    EXPECT_TRUE(XmllintValidSystemXml());
}

// A package of the update media: name, version, extra package keys and one
// component of text files (name -> content) in the folder of its name.
std::string Pkg(const std::string& name, const std::string& version,
                const std::vector<std::pair<std::string, std::string>>& files,
                const std::string& extra = "") {
    std::string json = "{\"name\": \"" + name + "\", \"version\": \"" + version + "\"" + extra +
                       ", \"components\": [{\"name\": \"main\", \"files\": [";
    for (size_t i = 0; i < files.size(); ++i)
        json += std::string(i ? ", " : "") + "{\"name\": \"" + files[i].first +
                "\", \"origin\": \"f\", \"target\": \"" + name + "\", \"content\": \"" + files[i].second +
                "\"}";
    return json + "]}]}";
}
std::string Scripts(const std::string& section, const std::string& tag, int code) {
    return ", \"scripts\": {\"" + section + "\": [" + ScriptJson(section + ".sh", tag, code) + "]}";
}
std::string MediumJson(const std::string& version, const std::vector<std::string>& packages) {
    std::string json = "{\"application\": \"ZANWS\", \"version\": \"" + version + "\", \"packages\": [";
    for (size_t i = 0; i < packages.size(); ++i)
        json += (i ? ", " : "") + packages[i];
    return json + "]}";
}

TEST_F(PhasesTest, UpdateFromAnOlderVersion) {
    const std::string same_dir =
        ", \"components\": [{\"name\": \"main\", \"files\": [{\"name\": \"s.txt\", "
        "\"origin\": \"f\", \"target\": \"same\", \"content\": \"s\"}], "
        "\"directories\": [{\"target\": \"samework\"}]}]";
    const std::string same = "{\"name\": \"same\", \"version\": \"1.0.0.0\", \"scripts\": {\"check\": [" +
                             ScriptJson("check.sh", "check-same", 0) + "], \"pre\": [" +
                             ScriptJson("pre.sh", "pre-same", 0) + "]}" + same_dir + "}";
    const std::string again = "{\"name\": \"again\", \"version\": \"1.0.0.0\", \"scripts\": {\"check\": [" +
                              ScriptJson("check.sh", "check-again", 1) + "], \"pre\": [" +
                              ScriptJson("pre.sh", "pre-again", 0) +
                              "]}, \"components\": [{\"name\": \"main\", \"files\": [{\"name\": \"g.txt\", "
                              "\"origin\": \"f\", \"target\": \"again\", \"content\": \"g\"}]}]}";
    const std::string p16_v2 =
        "{\"name\": \"p16\", \"version\": \"2.0.0.0\", \"scripts\": {\"pre\": [" +
        ScriptJson("pre.sh", "pre-p16", 16) + "], \"post\": [" + ScriptJson("post.sh", "post-p16", 0) +
        "]}, \"components\": [{\"name\": \"main\", \"files\": [{\"name\": \"p.txt\", "
        "\"origin\": \"f\", \"target\": \"p16\", \"content\": \"v2\"}, {\"name\": \"p2.txt\", "
        "\"origin\": \"f\", \"target\": \"p16\", \"content\": \"v2\"}]}]}";
    MakeMedium(MediumJson("1.0.0.0", {Pkg("abc", "1.0.0.0", {{"old.txt", "old"}, {"keep.txt", "v1"}},
                                          ", \"deletable\": true"),
                                      same, again, Pkg("p16", "1.0.0.0", {{"p.txt", "v1"}}),
                                      Pkg("plain", "1.0.0.0", {{"q.txt", "q"}})}),
               Path("m1"));
    MakeMedium(MediumJson("2.0.0.0", {Pkg("abc", "2.0.0.0", {{"keep.txt", "v2"}, {"new.txt", "new"}},
                                          ", \"deletable\": true"),
                                      same, again, p16_v2, Pkg("plain", "1.0.0.0", {{"q.txt", "q"}}),
                                      Pkg("delta", "1.0.0.0", {{"x.txt", "x"}}, ", \"install\": false")}),
               Path("m2"));
    PhaseResult first = Install(Path("m1"), kOpInstall);
    ASSERT_EQ(first.load, 0);
    ASSERT_EQ(first.activate, 0);
    ASSERT_EQ(Read(target_ + "/abc/old.txt"), "old");
    fs::remove(target_ + "/ran.txt");

    const std::string same_temp = target_ + "/samework~INS~TMP~000000000000_same_001000000000";
    PhaseResult r = Install(Path("m2"), kOpUpdate, [&] { EXPECT_TRUE(fs::is_directory(same_temp)); });
    ASSERT_EQ(r.load, 0);
    ASSERT_EQ(r.activate, 0) << r.activate_errors.back();
    // The same version without a check is dropped before loading.
    EXPECT_EQ(r.loaded, (std::vector<std::string>{"abc", "same", "again", "p16", "delta"}));
    // The update-only package is refused without an error code.
    EXPECT_EQ(r.load_errors, (std::vector<std::string>{"package cannot be installed (delta)"}));
    EXPECT_EQ(r.activate_errors, (std::vector<std::string>{"package cannot be installed (delta)"}));
    EXPECT_FALSE(fs::exists(target_ + "/delta"));
    // deletable: the file v2 no longer lists is gone.
    EXPECT_FALSE(fs::exists(target_ + "/abc/old.txt"));
    EXPECT_EQ(Read(target_ + "/abc/keep.txt"), "v2");
    EXPECT_EQ(Read(target_ + "/abc/new.txt"), "new");
    // check 0 skips "same", check 1 installs "again" again; pre 16 skips the
    // components and the post section of p16.
    EXPECT_EQ(Read(target_ + "/ran.txt"), "check-same\ncheck-again\npre-again\npre-p16\n");
    EXPECT_EQ(Read(target_ + "/p16/p.txt"), "v1");
    EXPECT_FALSE(fs::exists(target_ + "/p16/p2.txt"));
    EXPECT_FALSE(fs::exists(same_temp));
    EXPECT_EQ(WithTemp(target_), std::vector<std::string>{});
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(GetXmlAttribute(Package(sys, "abc"), "ver_major"), "2");
    EXPECT_EQ(GetXmlAttribute(Package(sys, "p16"), "ver_major"), "1");
    EXPECT_EQ(ChildElements(Package(sys, "again"), "check").size(), 1u);
    // The passing check and the pre script answering 16 left their scripts in
    // place: recorded with the installed version, so the removal takes them.
    EXPECT_EQ(ChildElements(Package(sys, "same"), "check").size(), 1u);
    EXPECT_EQ(GetXmlAttribute(Package(sys, "same"), "ver_major"), "1");
    EXPECT_EQ(ChildElements(Package(sys, "p16"), "pre").size(), 1u);
    EXPECT_EQ(ChildElements(Package(sys, "p16"), "component").size(), 1u);
    EXPECT_EQ(Package(sys, "delta"), nullptr);
    XmlFreeDoc(sys);
    EXPECT_TRUE(XmllintValidSystemXml());
}

// Three packages of two files each; the second file of the middle package has
// a wrong md5 (a regular file from a zip: the extracting thread finds it).
TEST_F(PhasesTest, WrongDigestStopsTheLoadPhaseAfterThatPackage) {
    std::vector<std::string> packages;
    for (const char* name : {"f1", "f2", "f3"})
        packages.push_back(Pkg(name, "1.0.0.0", {{"a.txt", "a"}}));
    packages[1] =
        "{\"name\": \"f2\", \"version\": \"1.0.0.0\", \"components\": [{\"name\": \"main\", \"files\": ["
        "{\"name\": \"a.txt\", \"origin\": \"f\", \"target\": \"f2\", \"content\": \"a\"}, "
        "{\"name\": \"b.txt\", \"origin\": \"f\", \"target\": \"f2\", \"content\": \"b\", "
        "\"md5\": \"0123456789abcdef0123456789abcdef\"}]}]}";
    MakeMedium(MediumJson("1.0.0.0", packages), Path("m"));
    PhaseResult r = Install(Path("m"), kOpInstall);
    EXPECT_EQ(r.load, 7);
    EXPECT_EQ(r.started, (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(r.load_errors, (std::vector<std::string>{"package extracting failed"}));
    EXPECT_EQ(r.activate, -1);  // the flow activates nothing after a failed load
    for (const std::string& f : Files(target_))
        EXPECT_NE(f.find(kTmp), std::string::npos) << f;
    EXPECT_FALSE(fs::exists(target_ + "/f3"));
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
}

// The first post script fails with -8 under continue "true" (tolerated), the
// second with -32 (fatal): the phase stops after the second package.
TEST_F(PhasesTest, FatalPostScriptStopsTheActivationAfterItsPackage) {
    MakeMedium(MediumJson("1.0.0.0", {Pkg("g1", "1.0.0.0", {{"a.txt", "a"}},
                                          Scripts("post", "post-g1", -8) + ", \"post_continue\": true"),
                                      Pkg("g2", "1.0.0.0", {{"a.txt", "a"}}, Scripts("post", "post-g2", -32)),
                                      Pkg("g3", "1.0.0.0", {{"a.txt", "a"}}, Scripts("post", "post-g3", 0))}),
               Path("m"));
    PhaseResult r = Install(Path("m"), kOpInstall);
    EXPECT_EQ(r.load, 0);
    EXPECT_EQ(r.activate, 11);
    EXPECT_EQ(r.activate_errors, (std::vector<std::string>{"Post script returned an error [1]"}));
    EXPECT_EQ(Read(target_ + "/ran.txt"), "post-g1\npost-g2\n");
    EXPECT_EQ(Read(target_ + "/g2/a.txt"), "a");
    EXPECT_FALSE(fs::exists(target_ + "/g3/a.txt"));  // stays under its temporary name
    xmlDoc* sys = SysXml();
    ASSERT_NE(sys, nullptr);
    EXPECT_NE(Package(sys, "g1"), nullptr);
    EXPECT_NE(Package(sys, "g2"), nullptr);
    EXPECT_EQ(Package(sys, "g3"), nullptr);
    XmlFreeDoc(sys);
}

// continue "true" tolerates -32 and -8 in a post section, not an unknown code.
TEST_F(PhasesTest, PostContinueToleratesOnlyTheKnownFailures) {
    const struct {
        bool cont;
        int code, result;
    } cases[] = {{true, -32, 0}, {true, -8, 0}, {true, 3, 11}, {false, -8, 11}, {false, 10, 0}};
    int n = 0;
    for (const auto& c : cases) {
        const std::string name = "c" + std::to_string(n++);
        MakeMedium(MediumJson("1.0.0.0", {Pkg(name, "1.0.0.0", {{"a.txt", "a"}},
                                              Scripts("post", name, c.code) +
                                                  (c.cont ? ", \"post_continue\": true" : ""))}),
                   Path(name));
        PhaseResult r = Install(Path(name), kOpInstall);
        EXPECT_EQ(r.load, 0) << name;
        EXPECT_EQ(r.activate, c.result) << name << " " << c.code;
    }
}

// A folder or an alias that names a place outside the target is refused
// before anything is written there.
TEST_F(PhasesTest, FoldersAndAliasesOutsideTheTargetAreRefused) {
    MakeMedium(MediumJson("1.0.0.0", {"{\"name\": \"h1\", \"version\": \"1.0.0.0\", \"components\": "
                                      "[{\"name\": \"main\", \"files\": [], "
                                      "\"directories\": [{\"target\": \"..\\\\escape\"}]}]}"}),
               Path("m1"));
    PhaseResult r = Install(Path("m1"), kOpInstall);
    EXPECT_EQ(r.load, 4);
    EXPECT_EQ(r.load_errors, (std::vector<std::string>{"Directory node has not needfully information"}));
    MakeMedium(
        MediumJson("1.0.0.0", {"{\"name\": \"h2\", \"version\": \"1.0.0.0\", \"components\": [{\"name\": "
                               "\"main\", \"files\": [{\"name\": \"a.dll\", \"origin\": \"f\", \"target\": "
                               "\"bin\", \"content\": \"a\", \"aname\": \"ok.dll|..\\\\..\\\\x.dll\"}]}]}"}),
        Path("m2"));
    r = Install(Path("m2"), kOpInstall);
    EXPECT_EQ(r.load, 5);
    EXPECT_FALSE(fs::exists(target_ + "/bin/ok.dll~INS~TMP~000000000000_h2_001000000000"));
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        EXPECT_EQ(e.path().string().find("escape"), std::string::npos) << e.path();
    EXPECT_FALSE(fs::exists(dir_ + "/x.dll~INS~TMP~000000000000_h2_001000000000"));
}

TEST_F(PhasesTest, BreakDuringTheFirstPackageStillRunsItsPostPackageRun) {
    MakeMedium(MediumJson("1.0.0.0", {Pkg("b1", "1.0.0.0", {{"a.txt", "a"}, {"b.txt", "b"}}),
                                      Pkg("b2", "1.0.0.0", {{"a.txt", "a"}})}),
               Path("m"));
    Medium m = Open(Path("m"), kOpInstall);
    TestNotifier notifier(int(m.work.size()), false, false, nullptr, nullptr);
    // The first file step of b1: the break event fires on the watch side.
    notifier.on_file = [&] {
        if (!notifier.on_file) return;
        std::thread([] { WatchBreakAll(WatchProcessThread()); }).join();
    };
    RecordingLoader loader(m.work, m.sys, m.worker_version, &notifier);
    EXPECT_EQ(loader.Run(), 10);
    EXPECT_EQ(loader.post_package_runs, (std::vector<std::string>{"b1"}));
    EXPECT_EQ(notifier.started, (std::vector<std::string>{"b1"}));
    EXPECT_EQ(notifier.ends, 1);
    EXPECT_EQ(loader.Errors().front(), "The operation is breaked");
    Close(m);
}

TEST_F(PhasesTest, OverallBarAfterEachPhaseAndPackageBarBelowItsEnd) {
    MakeMedium(
        MediumJson("1.0.0.0", {Pkg("r1", "1.0.0.0", {{"a.txt", "a"}, {"b.txt", "b"}}, Scripts("pre", "p", 0)),
                               Pkg("r2", "1.0.0.0", {{"a.txt", "a"}}),
                               Pkg("r3", "1.0.0.0", {{"a.txt", "a"}}, Scripts("post", "q", 0))}),
        Path("m"));
    RecordingDialog dialog;
    ASSERT_EQ(WSetDialog(&dialog), 0);
    int after_load = -1;
    PhaseResult r = Install(
        Path("m"), kOpInstall, [&] { after_load = int(dialog.overall.back()); }, &dialog);
    EXPECT_EQ(r.activate, 0);
    EXPECT_EQ(after_load, 78);
    EXPECT_EQ(int(dialog.overall.back()), 96);
    EXPECT_FALSE(dialog.package_before_end.empty());
    for (float v : dialog.package_before_end)
        EXPECT_LE(v, 99);
}

// A worker registers with the process's watch thread, whose named event
// lives in the settings folder: the test's own.
class WorkerTest : public InstTestDir {};

TEST_F(WorkerTest, TemporarySuffix) {
    const struct {
        double worker, version;
        const char* name;
        const char* suffix;
    } cases[] = {
        {0, 3002000, "abc", "~INS~TMP~000000000000_abc_003002000000"},
        {0, 1002003.004, "p", "~INS~TMP~000000000000_p_001002003003"},  // truncated from the double
        {1000000, 12345678, "x", "~INS~TMP~001000000000_x_012345678000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWorker::BuildTempSuffix(c.worker, c.name, c.version), c.suffix) << c.name;
}

TEST_F(WorkerTest, SplitStringPieces) {
    const struct {
        const char* text;
        bool trim;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", true, {}},
        {"a.dll", true, {"a.dll"}},
        {"a.dll | b.dll", true, {"a.dll", "b.dll"}},
        {"a.dll | b.dll", false, {"a.dll ", " b.dll"}},
        {"a||b", false, {"a", "", "b"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> out;
        SplitString(c.text, &out, "|", c.trim);
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

// A worker whose slots do nothing: its error bookkeeping alone.
struct IdleWorker : CWorker {
    using CWorker::CWorker;
    void ProcessFile(const std::string&, const std::string&, double, xmlNode*) override {}
    void ProcessDirectory(const std::string&, double, xmlNode*) override {}
    void ProcessPreSection(const std::string&, const std::string&, double, xmlNode*) override {}
    void ProcessCheckSection(const std::string&, const std::string&, double, xmlNode*) override {}
    void ProcessPostSection(const std::string&, const std::string&, double, xmlNode*) override {}
    void PostPackageRun(const std::string&, const std::string&, double, xmlNode*) override {}
};

// Break arrives on the watch thread while the run thread adds errors: every
// text is kept and the first code wins.
TEST_F(WorkerTest, ConcurrentBreakKeepsEveryTextAndTheFirstCode) {
    xmlDoc* sys = XmlParseMemory("<system version='1.0.0.0' build='1.0'/>");
    IdleWorker worker({}, sys, 0, nullptr);
    worker.SetError(kWkExtract, "first");
    std::thread breaker([&] {
        for (int i = 0; i < 2000; ++i)
            worker.Break();
    });
    for (int i = 0; i < 2000; ++i)
        worker.SetError(kWkScript, "run");
    breaker.join();
    EXPECT_EQ(worker.ErrorCode(), kWkExtract);
    EXPECT_EQ(worker.ErrorCount(), 4001u);
    EXPECT_EQ(worker.Run(), kWkExtract);
    IdleWorker without({}, nullptr, 0, nullptr);
    EXPECT_EQ(without.Run(), kWkNoSysDesc);
    EXPECT_EQ(without.ErrorCount(), 0u);
    XmlFreeDoc(sys);
}

}  // namespace
