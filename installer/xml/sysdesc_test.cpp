// Tests of the system description: a new document when none is there, the
// installed build against the medium's, the header renewal, replacing and
// delta-merging package descriptions, and the versions report of -v.
#include "installer/xml/sysdesc.h"

#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"

namespace {

// Fixture for tests that work on process-wide state: the log, the run, medium and installed
// records and the kept DTDs all outlive a single test. SetUp therefore resets them and points the
// run at directories under the test's own folder, and a test then overwrites just the fields it
// cares about.
class SysDescTest : public InstTestDir {
  protected:
    void SetUp() override {
        VLogResetState();
        InstRunState() = InstRun{};
        VResetMedium();
        InstInstalledState() = InstInstalled{};
        // Loads the four DTDs that WValidateDocument looks up. With false nothing is exported, so
        // the test leaves no DTD files behind.
        VSetupDtds(false);
        InstRun& run = InstRunState();
        run.sysconf_dir = Path("sys");
        run.package_dir = Path("m");
        run.target_dir = "\\opt\\zan";
    }
    void TearDown() override {
        // XmlFreeDoc accepts null, so tests that leave doc_ unset need no special case.
        XmlFreeDoc(doc_);
        VResetMedium();
    }
    // Writes a system.xml whose root carries the given attributes. The default body is a line
    // break rather than nothing, which puts a text node under the root when blanks are kept.
    // WValidateDocument treats a system root with children differently from an empty one.
    void WriteSystemXml(const std::string& root_attrs, const std::string& body = "\n") {
        // Write needs the directory to be there; create_directories also accepts one that exists,
        // so a test can call this helper repeatedly in a loop.
        std::filesystem::create_directories(Path("sys"));
        Write(Path("sys/system.xml"), "<system " + root_attrs + ">" + body + "</system>");
    }
    // Lists the attribute names in document order, each followed by a semicolon. The order counts:
    // the expected string fixes how the header attributes follow one another in the saved file.
    static std::string Attrs(xmlNode* node) {
        std::string out;
        for (xmlAttr* a = node->properties; a; a = a->next)
            out += std::string(reinterpret_cast<const char*>(a->name)) + ";";
        return out;
    }
    // Owned by the fixture and freed in TearDown. A test that assigns a second document must free
    // the first one itself, as the loops below do.
    xmlDoc* doc_ = nullptr;
};

TEST_F(SysDescTest, NoSystemDescriptionGivesANewDocument) {
    InstMediumState().version_text = "3.2.0.0";
    InstMediumState().build_major = 13;
    InstRunState().application_kind = "ZANWS";
    VSetOpMode(15);
    // With no system.xml on disk the check returns 1 and the installed version reads as four
    // zeros, which is the starting point for PInitSysDesc.
    EXPECT_EQ(WValidateSysDesc(), 1);
    EXPECT_EQ(std::vector<int>(PGetInstalledVersion(), PGetInstalledVersion() + 4), std::vector<int>(4, 0));
    doc_ = PInitSysDesc();
    xmlNode* root = PxndGetRootElement(doc_);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Attrs(root), "application;version;build;date;targetpath;");
    EXPECT_EQ(PchGetPropXnd(root, "application"), "ZANWS");
    EXPECT_EQ(PchGetPropXnd(root, "build"), "13.0");
    EXPECT_EQ(PchGetPropXnd(root, "targetpath"), "\\opt\\zan");
    // Going from 15 to 7 clears the bit worth 8 and leaves the lower three set.
    EXPECT_EQ(WGetOpMode(), 7);  // deinstall is no longer offered
    // PInitSysDesc builds the document in memory only. The file appears with VWriteSysDesc, so the
    // order of these two checks around the write matters.
    EXPECT_FALSE(std::filesystem::exists(Path("sys/system.xml")));
    VWriteSysDesc(doc_);
    const std::string saved = Read(Path("sys/system.xml"));
    // The match ends before the date attribute, so the text does not depend on the value stored
    // there.
    EXPECT_NE(saved.find("<system application=\"ZANWS\" version=\"3.2.0.0\" build=\"13.0\""),
              std::string::npos);
    EXPECT_EQ(WValidateSysDesc(), 0);  // the saved document reads back
    EXPECT_EQ(PGetInstalledVersion()[1], 2);
}

TEST_F(SysDescTest, InstalledBuildAgainstTheMedium) {
    const struct {
        const char* installed;
        int medium_major, medium_minor;
        int major, minor;
        bool not_older;
    } cases[] = {
        {"12.5", 13, 0, 12, 5, true},
        {"13.5", 13, 4, 13, 5, false},
        {"123456.1", 1, 0, 0, 1, true},
        {"7", 7, 0, 7, 0, true},
    };
    for (const auto& c : cases) {
        WriteSystemXml(std::string("application=\"ZANWS\" version=\"1.2.3.4\" date=\"2026-01-02\" build=\"") +
                       c.installed + "\"");
        // Differs from the ZANWS written into the file, which is what makes same_application false
        // in each round.
        InstMediumState().application = "ZANDLR";
        InstMediumState().build_major = c.medium_major;
        InstMediumState().build_minor = c.medium_minor;
        ASSERT_EQ(WValidateSysDesc(), 0) << c.installed;
        const InstInstalled& inst = InstInstalledState();
        EXPECT_EQ(inst.build_major, c.major) << c.installed;
        EXPECT_EQ(inst.build_minor, c.minor) << c.installed;
        EXPECT_EQ(inst.build_not_older, c.not_older) << c.installed;
        EXPECT_FALSE(inst.same_application);
        EXPECT_EQ(inst.date, "2026-01-02");
        EXPECT_EQ(PGetInstalledVersion()[3], 4);
    }
    // Checked after the loop because just one of the cases, 123456.1, has a major number that is
    // too large.
    EXPECT_NE(LogErrorBufferText().find("WValidateSysDesc(): Build number is too large"), std::string::npos);
}

// A manual update renews application, version, build and date. An automatic one renews only build
// and date and leaves application and version as installed, which is why the second round still
// expects OLD and 1.0.
TEST_F(SysDescTest, UpdateRenewsTheHeader) {
    InstMediumState().version_text = "4.0";
    InstMediumState().build_major = 14;
    InstMediumState().build_minor = 2;
    InstRunState().application_kind = "ZANWS";
    for (bool automatic : {false, true}) {
        // Each round starts from a freshly parsed header; otherwise the values written by the
        // manual round would hide what the automatic round leaves alone.
        XmlFreeDoc(doc_);
        doc_ =
            XmlParseMemory("<system application=\"OLD\" version=\"1.0\" build=\"1.0\" date=\"2000-01-01\"/>");
        InstRunState().automatic = automatic;
        ASSERT_EQ(WUpdateSysDesc(doc_), 0);
        xmlNode* root = PxndGetRootElement(doc_);
        EXPECT_EQ(PchGetPropXnd(root, "application"), automatic ? "OLD" : "ZANWS");
        EXPECT_EQ(PchGetPropXnd(root, "version"), automatic ? "1.0" : "4.0");
        EXPECT_EQ(PchGetPropXnd(root, "build"), "14.2");
        EXPECT_NE(PchGetPropXnd(root, "date"), "2000-01-01");
    }
    XmlFreeDoc(doc_);
    doc_ = XmlParseMemory("<other/>");
    // A root of another name and a null document are refused with the same code, 1.
    EXPECT_EQ(WUpdateSysDesc(doc_), 1);
    EXPECT_EQ(WUpdateSysDesc(nullptr), 1);
}

// The base for the merge tests. File a appears in both components with the same origin and target,
// so a test can tell a change limited to one component from one that reaches them all. The
// attributes ver_submaj and priority are there to show whether a merge keeps or drops them.
const char kInstalled[] =
    "<system><package name=\"P\" ver_major=\"1\" ver_minor=\"0\" ver_submaj=\"5\" priority=\"2\">"
    "<component name=\"main\">"
    "<file name=\"a\" md5=\"1\"><origin>o</origin><target>t</target></file>"
    "<file name=\"b\" md5=\"1\"><origin>o</origin><target>t</target></file>"
    "</component>"
    "<component name=\"extra\"><file name=\"a\" "
    "md5=\"1\"><origin>o</origin><target>t</target></file></component>"
    "</package></system>";

struct MergeCase {
    const char* name;
    const char* delta_body;
    const char* expect;  // the installed package's components afterwards, as name:file/target lists
};

// Flattens a package to one comparable line: component name, colon, then file@md5 with a comma for
// each entry, and a space after each component. The untouched kInstalled gives "main:a@1,b@1,
// extra:a@1, ", and a component emptied by a merge still shows, as "extra: ". Entries stay in
// document order, so the string also reveals where a merge put a new one.
std::string Describe(xmlNode* pkg) {
    std::string out;
    for (xmlNode* c = pkg->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        out += PchGetPropXnd(c, "name").value_or("?") + ":";
        for (xmlNode* f = c->children; f; f = f->next) {
            if (f->type != XML_ELEMENT_NODE) continue;
            out += PchGetPropXnd(f, "name").value_or("?") + "@" + PchGetPropXnd(f, "md5").value_or("") + ",";
        }
        out += " ";
    }
    return out;
}

// In a delta, an entry replaces the one with the same name and target in its own component: the
// old a@1 goes and a@2 is appended, hence b before a, while extra keeps its a@1. With target u
// instead of t nothing matches, so both entries of a remain. The component named remove deletes
// its files from all components and is not stored itself. A component not yet installed is
// appended whole.
TEST_F(SysDescTest, DeltaMerge) {
    const MergeCase cases[] = {
        {"replace",
         "<component name=\"main\"><file name=\"a\" "
         "md5=\"2\"><origin>o</origin><target>t</target></file></component>",
         "main:b@1,a@2, extra:a@1, "},
        {"other target is added",
         "<component name=\"main\"><file name=\"a\" "
         "md5=\"2\"><origin>o</origin><target>u</target></file></component>",
         "main:a@1,b@1,a@2, extra:a@1, "},
        {"remove everywhere",
         "<component name=\"remove\"><file name=\"a\" md5=\"0\" "
         "type=\"remove\"><origin>o</origin><target>t</target></file></component>",
         "main:b@1, extra: "},
        {"whole component",
         "<component name=\"new\"><file name=\"n\" md5=\"3\"><origin>o</origin></file><file name=\"m\" "
         "md5=\"3\"><origin>o</origin></file></component>",
         "main:a@1,b@1, extra:a@1, new:n@3,m@3, "},
    };
    for (const MergeCase& c : cases) {
        XmlFreeDoc(doc_);
        doc_ = XmlParseMemory(kInstalled, false);
        xmlDoc* delta_doc = XmlParseMemory(
            std::string("<package name=\"P\" ver_major=\"2\" ver_minor=\"1\">") + c.delta_body + "</package>",
            false);
        // The deep copy is taken before delta_doc is freed, so the delta node outlives the
        // document it came from.
        xmlNode* delta = PxndCopyNode(PxndGetRootElement(delta_doc));
        XmlFreeDoc(delta_doc);
        xmlNode* installed = PxndFindSysPkg("P", PxndGetRootElement(doc_));
        ASSERT_EQ(WModPkgDescOfSysDesc(delta, installed), 0);
        EXPECT_EQ(Describe(installed), c.expect) << c.name;
        EXPECT_EQ(PchGetPropXnd(installed, "ver_major"), "2");
        // The header is taken over as a whole: attributes the delta does not carry disappear
        // instead of keeping their installed values.
        EXPECT_FALSE(PchGetPropXnd(installed, "ver_submaj"));  // the delta lacks it
        EXPECT_FALSE(PchGetPropXnd(installed, "priority"));
    }
}

// Every element child of the package as element[name]:file@md5,... .
std::string DescribeElements(xmlNode* pkg) {
    std::string out;
    for (xmlNode* c = pkg->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        out += reinterpret_cast<const char*>(c->name);
        // Sections such as pre or post have no name attribute and print bare, as "pre:", while
        // components print as "component[main]:".
        if (auto name = PchGetPropXnd(c, "name")) out += "[" + *name + "]";
        out += ":";
        // Entries without a name fall back to their text and those without md5 leave it empty, so
        // the folder w comes out as "w@,".
        for (xmlNode* f = c->children; f; f = f->next)
            if (f->type == XML_ELEMENT_NODE)
                out += PchGetPropXnd(f, "name").value_or(PchGetContentXnd(f)) + "@" +
                       PchGetPropXnd(f, "md5").value_or("") + ",";
        out += " ";
    }
    return out;
}

// What an activation placed for an installed package it did not renew whole
// joins the installed description, whose version and header stay.
TEST_F(SysDescTest, PlacedEntriesJoinTheInstalledPackage) {
    // Origin and target are the same for each entry, so the cases differ only in name, md5 and the
    // element that holds the file.
    const char kFile[] = "<file name=\"%s\" md5=\"%s\"><origin>o</origin><target>t</target></file>";
    auto file = [&](const char* name, const char* md5) {
        char text[200];
        std::snprintf(text, sizeof text, kFile, name, md5);
        return std::string(text);
    };
    // Unlike a delta, a placed file also replaces entries in other components: a@2 in main removes
    // a@1 from extra, which stays behind empty. Sections arrive as post, check, pre and are stored
    // as check, pre, post ahead of the components, the order the package DTD demands. An entry the
    // installed section already has, here x@1, is not doubled.
    const struct {
        const char* name;
        std::string installed_sections, placed_body;
        const char* expect;
    } cases[] = {
        {"a moved file replaces its entries",
         "",
         "<component name=\"main\">" + file("a", "2") + "</component>",
         "component[main]:b@1,a@2, component[extra]: "},
        {"sections go in their order before the components",
         "",
         "<post>" + file("p", "3") + "</post><check>" + file("c", "3") + "</check><pre>" + file("x", "3") +
             "</pre>",
         "check:c@3, pre:x@3, post:p@3, component[main]:a@1,b@1, component[extra]:a@1, "},
        {"section files join the installed section once",
         "<pre>" + file("x", "1") + "</pre>",
         "<pre>" + file("x", "1") + file("y", "3") + "</pre>",
         "pre:x@1,y@3, component[main]:a@1,b@1, component[extra]:a@1, "},
        {"a new component and folder",
         "",
         "<component name=\"new\">" + file("n", "3") + "<directory>w</directory></component>",
         "component[main]:a@1,b@1, component[extra]:a@1, component[new]:n@3,w@, "},
    };
    for (const auto& c : cases) {
        XmlFreeDoc(doc_);
        std::string installed = kInstalled;
        // Puts the extra sections in front of the first component, where the package DTD expects
        // them. An empty string leaves the description as it was.
        installed.insert(installed.find("<component"), c.installed_sections);
        doc_ = XmlParseMemory(installed, false);
        xmlDoc* placed = XmlParseMemory(
            "<package name=\"P\" ver_major=\"2\" ver_minor=\"1\">" + c.placed_body + "</package>", false);
        ASSERT_EQ(WMergePkgDescIntoSysDesc(PxndGetRootElement(placed), doc_), 0) << c.name;
        // Freed before the result is read, so the merged description must not hold on to nodes of
        // the placed document.
        XmlFreeDoc(placed);
        xmlNode* pkg = PxndFindSysPkg("P", PxndGetRootElement(doc_));
        EXPECT_EQ(DescribeElements(pkg), c.expect) << c.name;
        // The placed package says 2.1, yet the installed header must still read 1 with ver_submaj
        // 5.
        EXPECT_EQ(PchGetPropXnd(pkg, "ver_major"), "1") << c.name;
        EXPECT_EQ(PchGetPropXnd(pkg, "ver_submaj"), "5") << c.name;
    }
    // A package that is not installed is added whole.
    xmlDoc* other = XmlParseMemory("<package name=\"Q\" ver_major=\"1\" ver_minor=\"0\"><pre>" + file("q", "1") +
                                   "</pre></package>");
    // Here doc_ is still the document of the last round, which holds P but no Q.
    EXPECT_EQ(WMergePkgDescIntoSysDesc(PxndGetRootElement(other), doc_), 0);
    XmlFreeDoc(other);
    EXPECT_EQ(DescribeElements(PxndFindSysPkg("Q", PxndGetRootElement(doc_))), "pre:q@1, ");
}

TEST_F(SysDescTest, ReplaceAddAndFind) {
    doc_ = XmlParseMemory(kInstalled, false);
    xmlDoc* other = XmlParseMemory("<package name=\"Q\" ver_major=\"3\" ver_minor=\"0\"/>");
    // Called with false, replacing a package that is not installed is refused with -2; adding it
    // is a separate call.
    EXPECT_EQ(WReplacePkgDescInSysDesc(PxndGetRootElement(other), doc_, false), -2);
    EXPECT_EQ(WAddPkgDescToSysDesc(PxndGetRootElement(other), doc_), 0);
    XmlFreeDoc(other);
    double version = 0;
    EXPECT_EQ(WGetSysPkgVersion("Q", PxndGetRootElement(doc_), &version), 0);
    EXPECT_DOUBLE_EQ(version, 3000000);
    // The comparison gives 1 when the passed version is higher than the installed one, 0 when they
    // are equal and 3 when the package is not installed.
    EXPECT_EQ(WComparePkgVerWithSysVer(3000001, "Q", PxndGetRootElement(doc_)), 1);
    EXPECT_EQ(WComparePkgVerWithSysVer(3000000, "Q", PxndGetRootElement(doc_)), 0);
    EXPECT_EQ(WComparePkgVerWithSysVer(1, "Z", PxndGetRootElement(doc_)), 3);
    EXPECT_EQ(WSetPackageVersion("Q", doc_, 4, 1, 0, 2), 1);
    EXPECT_DOUBLE_EQ(DGetPkgVersion(WFindPackageNode("Q", doc_)), 4001000.002);
    xmlDoc* newer = XmlParseMemory("<package name=\"P\" ver_major=\"9\" ver_minor=\"0\"/>");
    EXPECT_EQ(WReplacePkgDescInSysDesc(PxndGetRootElement(newer), doc_, false), 0);
    XmlFreeDoc(newer);
    // A replaced package does not keep its place: the old P stood before Q, and the new one is
    // found at the end.
    xmlNode* last = xmlGetLastChild(PxndGetRootElement(doc_));
    EXPECT_EQ(PchGetPropXnd(last, "name"), "P");
    EXPECT_EQ(PchGetPropXnd(last, "ver_major"), "9");
    xmlNode* header = PxndCopyPkgHeader(PxndFindSysPkg("Q", PxndGetRootElement(doc_)));
    EXPECT_EQ(header->children, nullptr);
    xmlFreeNode(header);
    xmlNode* post = xmlNewNode(nullptr, BAD_CAST "post");
    // The new P has no component, so there is no place to put the section in front of. On failure
    // the node stays with the caller, which frees it below.
    EXPECT_EQ(PxndAddChildNode_Post(last, post), -1);
    EXPECT_NE(LogErrorBufferText().find("PxndAddChildNode_Post(): could not find 'component' node"),
              std::string::npos);
    xmlFreeNode(post);
}

TEST_F(SysDescTest, VersionsReport) {
    // The run under test takes its paths from these registry values: where the report goes, where
    // the medium is and where system.xml lies.
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "versionfile", Path("v.xml").c_str()), 0);
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "packagedir", Path("m").c_str()), 0);
    ASSERT_EQ(WRegWriteString(platform::kRegSystem, kInstRegKey, "sysconf", Path("sys").c_str()), 0);
    ASSERT_EQ(RunInstaller({"-v"}).code, 0);
    std::string report = Read(Path("v.xml"));
    // With neither a medium nor a system description in place, the report is still written, with
    // zeros in both entries.
    EXPECT_NE(report.find("<medium major=\"0\" minor=\"0\" submajor=\"0\" subminor=\"0\" date=\"0\"/>"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("<system major=\"0\" minor=\"0\" submajor=\"0\" subminor=\"0\" date=\"0\"/>"),
              std::string::npos)
        << report;
    MakeMedium(R"({"version": "3.2.1", "date": "2026-03-04", "packages": [{"name": "A"}]})", Path("m"));
    WriteSystemXml("application=\"ZANWS\" version=\"3.1.0.7\" date=\"2025-12-01\" build=\"1.0\"");
    ASSERT_EQ(RunInstaller({"-v"}).code, 0);
    report = Read(Path("v.xml"));
    // Missing version parts are filled with 0, so 3.2.1 reports subminor 0. The match begins at
    // the root tag and includes the line breaks, which also fixes the order and indentation of the
    // entries.
    EXPECT_NE(
        report.find("<versions>\n  <medium major=\"3\" minor=\"2\" submajor=\"1\" subminor=\"0\" "
                    "date=\"2026-03-04\"/>\n"
                    "  <system major=\"3\" minor=\"1\" submajor=\"0\" subminor=\"7\" date=\"2025-12-01\"/>"),
        std::string::npos)
        << report;
}

}  // namespace
