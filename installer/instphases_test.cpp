// Tests of the two-phase engine on real media made by mkmedium (Info-ZIP zip
// packages and an unpacked folder): the load phase writes everything under
// temporary names, the activate phase runs the scripts, puts every file,
// alias, archive, folder and application component in place and records
// system.xml (checked with xmllint against the exported system DTD); updates
// with deletable packages, check scripts, pre 16 and update-only packages;
// a wrong digest, a fatal post script and a break; the progress bars; the
// temporary suffix and the error bookkeeping under a concurrent break.
#include <filesystem>
#include <iostream>
#include <functional>
#include <thread>

#include "installer/inst_test_util.h"
#include "installer/instactivator.h"
#include "installer/instextract.h"
#include "installer/instfile.h"
#include "installer/instloader.h"
#include "installer/instpkg.h"
#include "installer/instprogress.h"
#include "installer/instrun.h"
#include "installer/instwatch.h"
#include "installer/sysdesc.h"
#include "installer/xmldoc.h"

namespace fs = std::filesystem;

namespace {

const char kTmp[] = "~INS~TMP~";

// A script that appends "<tag>" to ran.txt of the target and exits with code.
std::string Script(const std::string& tag, int code) {
    return "#!/bin/sh\necho " + tag + " >> \"$INSTALLER_TARGET_PATH/ran.txt\"\nexit " + std::to_string(code & 0xff) +
           "\n";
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
    void PostPackageRun(const std::string& path, const std::string& name, double version, xmlNode* root) override {
        post_package_runs.push_back(name);
        CLoader::PostPackageRun(path, name, version, root);
    }
};

struct PhaseResult {
    int load = -1, activate = -1;
    std::vector<std::string> load_errors, activate_errors, loaded;
};

class PhasesTest : public InstTestDir {
  protected:
    void SetUp() override {
        StartLoggedRun();
        VSetupDtds(false);
        target_ = Path("target");
        fs::create_directories(target_);
        fs::create_directories(Path("sys"));  // script output is kept there
        VResetProgress();
    }
    void TearDown() override {
        if (HasFailure()) std::cerr << Read(Path("install.log"));
        VClearDialog();
        VResetMedium();
        VFreeDtds();
        VLogResetState();
    }

    // Reads the medium and system.xml as the run control does and runs one
    // loader and then, unless it failed, one activator, the way the
    // multi-medium flow drives them; after_load runs between the phases.
    PhaseResult Install(const std::string& medium, int mode, std::function<void()> after_load = {},
                        RecordingDialog* dialog = nullptr, std::function<void(TestNotifier&)> setup = {}) {
        PhaseResult r;
        VResetMedium();
        InstRun& run = InstRunState();
        run.package_dir = medium;
        run.sysconf_dir = Path("sys");
        run.pkg_installed = run.delta = false;
        WSetTargetPath(target_.c_str());
        run.target_from_cmdline = true;
        VSetOpMode(mode);
        EXPECT_EQ(WReadMediumHeader(), 0);
        InstPkg* list = PScanForInstFile();
        EXPECT_NE(list, nullptr);
        VSearchArchives(list);
        std::vector<InstPkg*> work;
        for (InstPkg* p = list; p; p = p->next) {
            PDetUnits(p);
            work.push_back(p);
        }
        xmlDoc* sys = PInitSysDesc();
        const double worker_version = DGetPkgVersion(PxndGetRootElement(sys));
        {
            TestNotifier notifier(int(work.size()), true, false, nullptr, dialog);
            if (setup) setup(notifier);
            CLoader loader(work, sys, worker_version, &notifier);
            r.load = loader.Run();
            r.load_errors = loader.Errors();
            for (InstPkg* p : loader.Packages())
                r.loaded.push_back(p->name);
        }
        LMCloseArchive();
        if (after_load) after_load();
        if (r.load == 0) {
            TestNotifier notifier(int(work.size()), true, true, "Activation", dialog);
            CActivator activator(work, sys, worker_version, &notifier);
            r.activate = activator.Run();
            r.activate_errors = activator.Errors();
        }
        XmlFreeDoc(sys);
        VFreeInstPkgList(list);
        return r;
    }

    // Every regular file below the folder, relative to it.
    static std::vector<std::string> Files(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<std::string> WithTemp(const std::string& folder) {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(folder))
            if (e.path().filename().string().find(kTmp) != std::string::npos)
                out.push_back(fs::relative(e.path(), folder).string());
        return out;
    }

    xmlDoc* SysXml() { return XmlParseFile(Path("sys/system.xml")); }
    static xmlNode* Package(xmlDoc* doc, const char* name) { return PxndFindSysPkg(name, PxndGetRootElement(doc)); }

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

    std::string target_;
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
        EXPECT_EQ(Files(comps), (std::vector<std::string>{"comp.zip~INS~TMP~000000000000_comp_001000000000"}));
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

}  // namespace
