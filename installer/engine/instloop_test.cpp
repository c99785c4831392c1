// Tests of the single-phase install loop on mkmedium media: the description
// it records equals the activate phase's for the same package (entries and
// md5s, files on disk); a same-version package runs only its check section,
// a pre section answering 16 skips components and post, an update-only
// package updates an older version as a delta package and is refused when
// it is not installed; an update failing in a later package keeps the
// installed version.
#include "installer/engine/instloop.h"

#include <map>
#include <tuple>

#include "installer/app/instlog.h"
#include "installer/engine/inst_proc_test_util.h"

namespace fs = std::filesystem;

namespace {

// Builds the JSON object of one medium file, with the origin folder fixed to "f". The arguments
// are pasted in unescaped, so they must already be valid inside a JSON string, and extra must
// start with its own comma, as in ', "type": "remove"'. TextFile("x.txt", "dl", "v1") gives
// {"name": "x.txt", "origin": "f", "target": "dl", "content": "v1"}.
std::string TextFile(const std::string& name, const std::string& target, const std::string& content,
                     const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "origin": "f", "target": ")" + target + R"(", "content": ")" +
           content + R"(")" + extra + "}";
}
// Builds a package whose files all sit in one component, "main". files is one or more TextFile
// results already joined by commas. extra lands directly behind the version's closing quote, so it
// too must begin with a comma; it carries the scripts or the install and repair switches.
std::string Pkg(const std::string& name, const std::string& version, const std::string& files,
                const std::string& extra = "") {
    return R"({"name": ")" + name + R"(", "version": ")" + version + "\"" + extra +
           R"(, "components": [{"name": "main", "files": [)" + files + "]}]}";
}
std::string MediumJson(const std::string& version, const std::vector<std::string>& packages) {
    std::string json = R"({"application": "ZANWS", "version": ")" + version + R"(", "packages": [)";
    for (size_t i = 0; i < packages.size(); ++i)
        json += (i ? ", " : "") + packages[i];
    return json + "]}";
}

// The entries a package description records: (component, element, name,
// md5, target or text), sorted; and its sections.
using Entry = std::tuple<std::string, std::string, std::string, std::string, std::string>;
// Flattens a package description into comparable tuples. Sorting makes the comparison independent
// of the order in which the two engines record entries, while duplicates stay in the vector and
// still count as a difference. Directories have neither name nor md5, so those two fields are left
// empty and the text is the folder.
std::vector<Entry> Entries(xmlNode* pkg) {
    std::vector<Entry> out;
    for (xmlNode* c : ChildElements(pkg, "component")) {
        for (xmlNode* f : ChildElements(c, "file"))
            out.emplace_back(GetXmlAttribute(c, "name"), "file", GetXmlAttribute(f, "name"),
                             GetXmlAttribute(f, "md5"), GetXmlChildText(f, "target"));
        for (xmlNode* d : ChildElements(c, "directory"))
            out.emplace_back(GetXmlAttribute(c, "name"), "directory", "", "", PchGetContentXnd(d));
    }
    // For script files the section name takes the place of the component name, so a script
    // recorded under the wrong section shows up as a difference.
    for (const char* section : {"check", "pre", "post"})
        for (xmlNode* s : ChildElements(pkg, section))
            for (xmlNode* f : ChildElements(s, "file"))
                out.emplace_back(section, "file", GetXmlAttribute(f, "name"), GetXmlAttribute(f, "md5"),
                                 GetXmlChildText(f, "target"));
    std::sort(out.begin(), out.end());
    return out;
}

// Adds to the shared process fixture one way to run the loop, so that a test can install from one
// medium and update from the next.
class LoopTest : public ProcTest {
  protected:
    // Runs the loop over the medium; its result.
    int Loop(const std::string& medium, int mode, bool* failed) {
        // Each call opens the medium anew and closes it at the end, so a second call in the same
        // test takes neither the package list nor the system description in memory from the first.
        Medium m = Open(medium, mode);
        const int rc = WInstallAllPkgs(m.list, m.sys, failed);
        LMCloseArchive();
        Close(m);
        return rc;
    }
};

// Installs the same medium twice, first with the two-phase engine as the reference and then with
// the loop, and compares the files on disk and the recorded entries.
TEST_F(LoopTest, RecordsWhatTheActivatePhaseRecords) {
    // The medium mixes the cases the two engines must agree on: pre and post scripts, alternative
    // names, a bare directory, an archive with and without persist, a component whose only file is
    // for another system, and a second package in folder form. The doubled backslash is JSON
    // escaping for a single one, since the raw string leaves it untouched.
    const std::string medium = R"({"application": "ZANWS", "version": "3.0.0.0", "packages": [
  {"name": "abc", "version": "3.2.0.0", "scripts": {"pre": [)" +
                               ProcScriptJson("pre.sh", "scripts", "pre", 0) + R"(], "post": [)" +
                               ProcScriptJson("post.sh", "scripts", "post", 0) + R"(]},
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
  {"name": "def", "version": "1.0.0.0", "form": "folder",
   "components": [{"name": "main", "files": [{"name": "d.txt", "origin": "f", "target": "etc", "content": "d\n"}]}]}
 ]})";
    MakeMedium(medium, Path("m"));
    InstallPhases(Path("m"));
    // The results of the first run are saved before anything is wiped. Target and system.xml must
    // then both go: with the old record in place the loop would find the same versions installed
    // and run at most their check sections.
    const std::vector<std::string> phase_files = Files(target_);
    fs::copy_file(Path("sys/system.xml"), Path("phases.xml"));
    fs::remove_all(target_);
    fs::create_directories(target_);
    fs::remove(Path("sys/system.xml"));

    // Starts as true so that the false expected below must have been written by the loop itself.
    bool failed = true;
    EXPECT_EQ(Loop(Path("m"), kOpInstall, &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(InstRunState().error_count, 0);
    EXPECT_EQ(Files(target_), phase_files);
    // The exact text shows that each script ran once and that pre came before post.
    EXPECT_EQ(Read(T("ran.txt")), "pre\npost\n");
    xmlDoc* phases = XmlParseFile(Path("phases.xml"));
    xmlDoc* loop = SysXml();
    // Fatal, because the lookups below need the document's root element.
    ASSERT_NE(loop, nullptr);
    for (const char* name : {"abc", "def"}) {
        xmlNode* a = PxndFindSysPkg(name, PxndGetRootElement(phases));
        xmlNode* b = PxndFindSysPkg(name, PxndGetRootElement(loop));
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(Entries(b), Entries(a)) << name;
        // Two empty lists would also be equal, so this makes sure that something was compared.
        EXPECT_GT(Entries(b).size(), 0u);
    }
    XmlFreeDoc(phases);
    XmlFreeDoc(loop);
}

// The same version runs only its check section (exit 0: nothing changes;
// exit 1: installed again); a pre section answering 16 skips the components
// and the post section of an update.
TEST_F(LoopTest, SameVersionCheckAndPreSixteen) {
    // The two check variants differ in their exit code, 0 here and 1 below. Each also has a pre
    // script that writes its own word, so the trace tells whether the package went on after its
    // check.
    const std::string check0 = R"(, "scripts": {"check": [)" +
                               ProcScriptJson("check.sh", "sc0", "check-same", 0) + R"(], "pre": [)" +
                               ProcScriptJson("pre.sh", "sc0", "pre-same", 0) + "]}";
    const std::string check1 = R"(, "scripts": {"check": [)" +
                               ProcScriptJson("check.sh", "sc1", "check-again", 1) + R"(], "pre": [)" +
                               ProcScriptJson("pre.sh", "sc1", "pre-again", 0) + "]}";
    const std::string pre16 = R"(, "scripts": {"pre": [)" + ProcScriptJson("pre.sh", "sc2", "pre-p16", 16) +
                              R"(], "post": [)" + ProcScriptJson("post.sh", "sc2", "post-p16", 0) + "]}";
    MakeMedium(MediumJson("1.0.0.0", {Pkg("same", "1.0.0.0", TextFile("s.txt", "same", "s"), check0),
                                      Pkg("again", "1.0.0.0", TextFile("g.txt", "again", "g"), check1),
                                      Pkg("p16", "1.0.0.0", TextFile("p.txt", "p16", "v1"))}),
               Path("m1"));
    MakeMedium(MediumJson("2.0.0.0", {Pkg("same", "1.0.0.0", TextFile("s.txt", "same", "s"), check0),
                                      Pkg("again", "1.0.0.0", TextFile("g.txt", "again", "g"), check1),
                                      Pkg("p16", "2.0.0.0", TextFile("p.txt", "p16", "v2"), pre16)}),
               Path("m2"));
    bool failed = true;
    ASSERT_EQ(Loop(Path("m1"), kOpInstall, &failed), 0);
    // The first install ran the pre scripts of "same" and "again"; removing their trace leaves
    // only what the update writes.
    fs::remove(T("ran.txt"));
    // Both installed files are altered so that a reinstallation becomes visible: g.txt must return
    // to "g", while s.txt must keep "changed" because its check ends the package.
    Write(T("again/g.txt"), "damaged");
    Write(T("same/s.txt"), "changed");
    const std::string before = Read(Path("sys/system.xml"));
    EXPECT_EQ(Loop(Path("m2"), kOpUpdate, &failed), 0);
    EXPECT_FALSE(failed);
    // Read in list order: "same" stops after its check, "again" goes from its check to its pre
    // script, and p16 is an older version, so it runs no check but its pre script. Neither
    // pre-same nor post-p16 may appear.
    EXPECT_EQ(Read(T("ran.txt")), "check-same\ncheck-again\npre-again\npre-p16\n");
    EXPECT_EQ(Read(T("same/s.txt")), "changed");
    EXPECT_EQ(Read(T("again/g.txt")), "g");
    EXPECT_EQ(Read(T("p16/p.txt")), "v1");
    xmlDoc* sys = SysXml();
    xmlNode* root = PxndGetRootElement(sys);
    // A record holds the sections that ran for it. "again" was recorded anew after its check,
    // whereas "same" keeps the record of its first install, where no check ran, because a passing
    // check records nothing.
    EXPECT_EQ(ChildElements(PxndFindSysPkg("again", root), "check").size(), 1u);
    EXPECT_EQ(ChildElements(PxndFindSysPkg("same", root), "check").size(), 0u);
    EXPECT_EQ(GetXmlAttribute(PxndFindSysPkg("p16", root), "ver_major"), "1");  // no component ran
    XmlFreeDoc(sys);
    // The file must differ even though two packages kept their records: "again" was recorded again
    // and the installation's version was renewed after the last package.
    EXPECT_NE(before, Read(Path("sys/system.xml")));
}

// install "false" and repair "false": an older installed version is updated
// as a delta package (a remove entry deletes its file, the record is merged);
// not installed, the package is refused and the loop ends with -7.
TEST_F(LoopTest, UpdateOnlyPackageIsADeltaUpdate) {
    MakeMedium(
        MediumJson("1.0.0.0", {Pkg("dl", "1.0.0.0",
                                   TextFile("x.txt", "dl", "v1") + ", " + TextFile("y.txt", "dl", "y"))}),
        Path("m1"));
    const std::string only_update = R"(, "install": "false", "repair": "false")";
    MakeMedium(MediumJson("2.0.0.0", {Pkg("dl", "2.0.0.0",
                                          TextFile("x.txt", "dl", "v2") + ", " +
                                              TextFile("y.txt", "dl", "y", R"(, "type": "remove")"),
                                          only_update)}),
               Path("m2"));
    bool failed = false;
    // This run must come before the install from m1, since the refusal depends on the package
    // having no record yet.
    EXPECT_EQ(Loop(Path("m2"), kOpUpdate, &failed), -7);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(fs::exists(T("dl")));
    // The result -7 stands for any failed package, so the log text pins the failure to the delta
    // refusal.
    EXPECT_NE(Read(Path("install.log")).find("PxndInstallPkg(): package cannot be installed (delta)"),
              std::string::npos);
    ASSERT_EQ(Loop(Path("m1"), kOpInstall, &failed), 0);
    // Set to true so that the successful update has to clear it.
    failed = true;
    EXPECT_EQ(Loop(Path("m2"), kOpUpdate, &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(Read(T("dl/x.txt")), "v2");
    EXPECT_FALSE(fs::exists(T("dl/y.txt")));
    xmlDoc* sys = SysXml();
    EXPECT_EQ(GetXmlAttribute(PxndFindSysPkg("dl", PxndGetRootElement(sys)), "ver_major"), "2");
    XmlFreeDoc(sys);
}

// An update whose second package fails (its pre script answers -8 while the
// file "fail" is in the target) keeps the installed version in system.xml, so
// the same update is run again; then every package and the installation are
// at the medium's version.
TEST_F(LoopTest, UpdateFailingInTheSecondPackageKeepsTheInstalledVersion) {
    auto medium = [&](const std::string& name, const std::string& version) {
        // The script fails only while the marker file exists, so the same medium serves both the
        // failing run and the repeated one. An exit code is one byte, and 248 read as a signed
        // byte is 248 - 256 = -8.
        const std::string pre = R"(, "scripts": {"pre": [)" +
                                ProcScriptJson("pre.sh", "s", "pre-pb", 0,
                                               "[ -e \"$INSTALLER_TARGET_PATH/fail\" ] && exit 248\n") +
                                "]}";
        MakeMedium(MediumJson(version, {Pkg("pa", version, TextFile("a.txt", "a", version)),
                                        Pkg("pb", version, TextFile("b.txt", "b", version), pre)}),
                   Path(name));
        return Path(name);
    };
    const std::string m1 = medium("m1", "1.0.0.0"), m2 = medium("m2", "2.0.0.0");
    auto versions = [&] {
        xmlDoc* sys = SysXml();
        xmlNode* root = PxndGetRootElement(sys);
        std::string text = GetXmlAttribute(root, "version");
        for (const char* name : {"pa", "pb"})
            text += std::string(" ") + name + " " + GetXmlAttribute(PxndFindSysPkg(name, root), "ver_major");
        XmlFreeDoc(sys);
        return text;
    };
    bool failed = false;
    ASSERT_EQ(Loop(m1, kOpInstall, &failed), 0);
    // An empty file is enough, as the script tests only for existence.
    Write(T("fail"), "");
    EXPECT_EQ(Loop(m2, kOpUpdate, &failed), -7);
    EXPECT_TRUE(failed);
    // pa was recorded as soon as it was done, pb failed before its record, and the installation's
    // version waits for the last package, so the three stand at different points.
    EXPECT_EQ(versions(), "1.0.0.0 pa 2 pb 1");
    fs::remove(T("fail"));
    failed = false;
    EXPECT_EQ(Loop(m2, kOpUpdate, &failed), 0);
    EXPECT_FALSE(failed);
    EXPECT_EQ(versions(), "2.0.0.0 pa 2 pb 2");
    EXPECT_EQ(Read(T("b/b.txt")), "2.0.0.0");
}

// With both arguments null the missing list is reported, -4 and not -5, and the failed flag is set
// although no package was tried.
TEST_F(LoopTest, ArgumentsAndIncompatibleSectionFiles) {
    bool failed = false;
    EXPECT_EQ(WInstallAllPkgs(nullptr, nullptr, &failed), -4);
    EXPECT_TRUE(failed);
    // One file is excluded by os, one by include, and b has neither attribute, so only b may stay.
    // The children are removed from the tree in place, which is why the same section pointer is
    // examined afterwards.
    xmlDoc* doc = XmlParseMemory(
        "<check><file name='a' os='sco'/><file name='b'/><file name='c' include='ZANXX'/></check>");
    xmlNode* section = PxndGetRootElement(doc);
    EXPECT_EQ(DeleteNotCompatibleInfo(section), 0);
    // Fatal, because the next line indexes the first element.
    ASSERT_EQ(ChildElements(section, "file").size(), 1u);
    EXPECT_EQ(GetXmlAttribute(ChildElements(section, "file")[0], "name"), "b");
    // A section without a child answers 1, in contrast to the 0 above, where files were removed
    // but one remained.
    xmlDoc* empty = XmlParseMemory("<check/>");
    EXPECT_EQ(DeleteNotCompatibleInfo(PxndGetRootElement(empty)), 1);
    XmlFreeDoc(doc);
    XmlFreeDoc(empty);
}

}  // namespace
