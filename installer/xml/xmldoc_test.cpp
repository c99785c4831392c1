// Tests of the installer's XML layer: validation by root name (checked
// against xmllint with the exported DTDs), attribute helpers and the writer.
#include "installer/xml/xmldoc.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/test_util.h"
#include "installer/app/instlog.h"
#include "platform/path.h"

namespace {

using testutil::ReadFile;
using testutil::TempDir;
using testutil::WriteFile;

// Runs xmllint --dtdvalid on the document with the internal subset cut out of
// an exported DTD file; true when xmllint finds it valid.
bool XmllintValid(const std::string& dir, const std::string& export_name, const std::string& doc) {
    // The exported file is a small document that holds the DTD as its internal subset, while
    // --dtdvalid expects bare declarations. The cut therefore runs from the first '[' to the last
    // "]>", so a "]>" within the declarations does not end it early.
    std::string text = ReadFile(dir + "/" + export_name);
    size_t open = text.find('['), close = text.rfind("]>");
    EXPECT_NE(open, std::string::npos);
    // Both brackets stay out: in "<!DOCTYPE r [X]>" open is 12 and close is 14, so substr(13, 1)
    // yields "X".
    WriteFile(dir + "/subset.dtd", text.substr(open + 1, close - open - 1));
    WriteFile(dir + "/doc.xml", doc);
    std::string cmd =
        "xmllint --noout --nonet --dtdvalid '" + dir + "/subset.dtd' '" + dir + "/doc.xml' 2>/dev/null";
    // Zero is the one status that counts as valid. A shell that cannot find xmllint returns
    // nonzero too, so on such a machine the cases expected to be valid fail instead of being
    // skipped.
    return std::system(cmd.c_str()) == 0;
}

class XmlDocTest : public ::testing::Test {
  protected:
    // The folder change comes before VSetupDtds(true) because the export writes into the current
    // folder. If chdir fails, ASSERT_EQ leaves SetUp and nothing is exported elsewhere.
    void SetUp() override {
        VLogResetState();
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        VSetupDtds(true);
    }
    void TearDown() override {
        VFreeDtds();
        // Leave the temporary folder before it is removed, for the working
        // folder of the tests before.
        (void)!chdir(saved_cwd_.c_str());
    }
    // Set when the fixture is constructed, thus before SetUp changes the folder; reading it any
    // later would record the temporary folder itself.
    const std::string saved_cwd_ = std::filesystem::current_path().string();
    // A fatal ASSERT needs a void function, so a text that does not parse is reported by EXPECT_NE
    // and the null document goes on to WValidateDocument, which answers 2 for it.
    int Validate(const std::string& text) {
        xmlDoc* doc = XmlParseMemory(text);
        EXPECT_NE(doc, nullptr) << text;
        int result = WValidateDocument(doc);
        XmlFreeDoc(doc);
        return result;
    }
    TempDir dir_;
};

const char kPackage[] =
    "<package name='base' ver_major='2' ver_minor='1' priority='0'>"
    "<description>Base files</description>"
    "<requires><pkg name='runtime' ver_major='1' ver_minor='0' relation='gt'/></requires>"
    "<post continue='true'><file name='p.cmd' md5='0123456789abcdef0123456789abcdef' type='exec'>"
    "<origin>scripts</origin></file></post>"
    "<component name='bin' include='ZANWS'>"
    "<file name='a.exe' md5='0123456789abcdef0123456789abcdef' aname='b.exe|c.exe'><origin>bin</origin>"
    "<target>bin</target></file><directory clear='true'>work</directory></component></package>";

TEST_F(XmlDocTest, ValidationByRootNameAgreesWithXmllint) {
    // The result is this program's code, while xmllint_agrees says whether xmllint's verdict,
    // valid or not, is expected to match it.
    struct Case {
        std::string doc;
        int result;               // of WValidateDocument
        const char* export_name;  // DTD that xmllint checks against
        bool xmllint_agrees;
    } cases[] = {
        {"<install version='3.2.0.0' build='12.3'><package>base</package></install>", 0, "install_dtd.xml",
         true},
        {"<install version='3.2.0.0' build='12.3' application='ZANDEV' loglevel='DEBUG'>"
         "<targetpath>\\zan</targetpath><ac path='\\ac'><file>x.dll</file></ac><package "
         "appcomp='true'>b</package>"
         "</install>",
         0, "install_dtd.xml", true},
        {"<install version='1' build='1'/>", 6, "install_dtd.xml", true},                   // no package
        {"<install build='1'><package>b</package></install>", 6, "install_dtd.xml", true},  // version missing
        {"<install version='1' build='1' loglevel='LOUD'><package>b</package></install>", 6,
         "install_dtd.xml", true},
        {kPackage, 0, "package_dtd.xml", true},
        {"<package name='p' ver_major='1' ver_minor='0'/>", 6, "package_dtd.xml", true},  // no component
        {"<package name='p' ver_major='1' ver_minor='0' priority='5'><component name='c'/></package>", 6,
         "package_dtd.xml", true},
        {"<system version='1.0.0.0' build='1.0'/>", 0, "system_dtd.xml", true},
        {"<system version='1.0.0.0' build='1.0' application='OTHER'/>", 6, "system_dtd.xml", true},
        // A system description with children is taken unchecked, also with
        // elements and values outside its DTD.
        {"<system version='1' build='1' application='OTHER'><package name='p'><foo/></package></system>", 0,
         "system_dtd.xml", false},
        {"<system version='1' build='1'> </system>", 0, "system_dtd.xml", true},
        {"<Repository><Message date='d' key='k'><parameter index='1' value='v'/></Message></Repository>", 0,
         "messages_dtd.xml", true},
        {"<Repository><Message key='k'/></Repository>", 6, "messages_dtd.xml", true},
        {"<test/>", 5, nullptr, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Validate(c.doc), c.result) << c.doc;
        // The root <test/> belongs to no DTD, so there is no export to hand to xmllint and the
        // return code alone is checked.
        if (!c.export_name) continue;
        bool valid = XmllintValid(dir_.path(), c.export_name, c.doc);
        // Disagreement is asserted as strictly as agreement. For the system description with
        // <foo/> the result is 0, so c.result == 0 is true while xmllint reports false; the
        // comparison gives false, which must equal xmllint_agrees. If xmllint came to accept that
        // document, this line would fail.
        EXPECT_EQ(valid == (c.result == 0), c.xmllint_agrees) << c.doc;
    }
}

TEST_F(XmlDocTest, AnInstallRootIsValidatedAsInstallWhereverItIsRead) {
    // The file name suggests a package description but the root says install. The expected 6 is
    // what the same text gets from memory in the table above.
    WriteFile(dir_ / "package.xml", "<install version='1' build='1'/>");
    xmlDoc* doc = XmlParseFile(dir_ / "package.xml");
    EXPECT_EQ(WValidateDocument(doc), 6);
    XmlFreeDoc(doc);
    EXPECT_EQ(WValidateDocument(nullptr), 2);
}

TEST_F(XmlDocTest, ExportWritesTheFourTextsUnchangedInOrder) {
    // The names stand in the index order of DtdText (install, system, package, messages), so
    // names[i] and DtdText(i) must be kept in step when a DTD is added.
    const char* names[] = {"install_dtd.xml", "system_dtd.xml", "package_dtd.xml", "messages_dtd.xml"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(ReadFile(dir_ / names[i]), DtdText(i)) << names[i];
    // Each text is a small document with an internal subset and the root <test/>.
    EXPECT_EQ(std::string(DtdText(3)).find("<!DOCTYPE Repository ["), 22u);
    // Each failing call must leave this pointer null: "<a" does not parse (1), "<a/>" parses but
    // has no DOCTYPE (2), and a null text is a missing argument (3). Hence there is nothing to
    // free at the end.
    xmlDoc* dtd = nullptr;
    EXPECT_EQ(SetupDtd("<a", &dtd, "x.xml", "parse", "no dtd", false), 1);
    EXPECT_EQ(SetupDtd("<a/>", &dtd, "x.xml", "parse", "no dtd", false), 2);
    EXPECT_EQ(SetupDtd(nullptr, &dtd, "x.xml", "parse", "no dtd", false), 3);
    EXPECT_EQ(dtd, nullptr);
}

TEST_F(XmlDocTest, ParsingNeitherExpandsEntitiesNorLoadsOutsideFiles) {
    // The entity's target really exists, so the absence of its text below shows that it was not
    // loaded, not merely that it could not be found.
    WriteFile(dir_ / "secret.txt", "SECRET");
    const std::string text = "<!DOCTYPE package [<!ENTITY e SYSTEM 'file://" + dir_.path() +
                             "/secret.txt'>]><package>&e;</package>";
    xmlDoc* doc = XmlParseMemory(text);
    // An entity reference left unexpanded is no parse error; without this check a null document
    // would make the searches below meaningless.
    ASSERT_NE(doc, nullptr);
    // Two ways out are searched, the serialised document and the text gathered from the root,
    // because gathering text could resolve a reference that the tree still keeps as a node.
    EXPECT_EQ(XmlDocumentText(doc).find("SECRET"), std::string::npos);
    EXPECT_EQ(PchGetContentXnd(PxndGetRootElement(doc)).find("SECRET"), std::string::npos);
    XmlFreeDoc(doc);
}

TEST_F(XmlDocTest, AttributeHelpers) {
    xmlDoc* doc = XmlParseMemory(
        "<package name='p' ver_major='2' ver_minor='1' ver_submin='5' flag='True' os='sco' include='ZANDEV'>"
        "<description>text</description><pkg name='q' ver_minor='0x10'/><odd ver_major='-1' ver_minor='017'/>"
        "</package>");
    ASSERT_NE(doc, nullptr);
    xmlNode* root = PxndGetRootElement(doc);
    // 2 * 1000000 + 1 * 1000 + 0 for the absent ver_submaj + 5 * 0.001 = 2001000.005.
    EXPECT_DOUBLE_EQ(DGetPkgVersion(root), 2001000.005);
    // Stepping by children and next works because the text has no blanks between its elements.
    // Blank text nodes are kept by default, so a space added there would become a sibling and
    // shift every step.
    xmlNode* pkg = root->children->next;
    // "0x10" is read as hexadecimal 16, giving 16 * 1000; in the next element "017" is octal 15,
    // giving 15000.
    EXPECT_DOUBLE_EQ(DGetPkgVersion(pkg), 16000.0);
    EXPECT_DOUBLE_EQ(DGetPkgVersion(pkg->next), 15000.0);  // -1 is no unsigned number: default 0
    EXPECT_DOUBLE_EQ(DGetPkgVersion(root->children), 0.0);
    // The default 7 differs from both 0 and 1, so it shows that "True" against "true" fell back to
    // the default; the comparison heeds case.
    EXPECT_EQ(WHasAttrValue(root, "flag", "true", 7), 7);
    EXPECT_EQ(WHasAttrValue(root, "flag", "True", 7), 1);
    // Three bytes hold two characters and the terminator, so both the attribute "ZANDEV" and the
    // default "all" have to be cut.
    char buf[3];
    EXPECT_STREQ(PchGetAttrOrDefault(root, "include", buf, sizeof buf, "all"), "ZA");
    EXPECT_STREQ(PchGetAttrOrDefault(root, "missing", buf, sizeof buf, "all"), "al");
    EXPECT_EQ(PchGetChildElementContentXnd(root, "description"), "text");
    EXPECT_EQ(PchGetChildElementContentXnd(root, "none"), std::nullopt);
    EXPECT_EQ(PchGetChildAttributeXnd(root, "pkg", "name"), "q");
    EXPECT_EQ(PchGetChildAttributeXnd(root, "pkg", "none"), std::nullopt);
    EXPECT_TRUE(WIsExcludedByOs(root, "component"));
    // This element has no os attribute, and a node without one is not excluded; the same holds for
    // include below.
    EXPECT_FALSE(WIsExcludedByOs(pkg, "component"));
    EXPECT_TRUE(WIsExcludedByInclude(root, "ZANWS"));
    EXPECT_FALSE(WIsExcludedByInclude(root, "ZANDEV"));
    EXPECT_FALSE(WIsExcludedByInclude(pkg, "ZANWS"));
    // Without create the absent attribute stays absent. The next call creates it as -5, and the
    // last one, again without create, may overwrite it because it now exists.
    VSetIntAttr(pkg, "count", 5, false);
    EXPECT_EQ(PchGetPropXnd(pkg, "count"), std::nullopt);
    VSetIntAttr(pkg, "count", -5, true);
    VSetIntAttr(pkg, "count", 12, false);
    EXPECT_EQ(PchGetPropXnd(pkg, "count"), "12");
    // Copy and successor are taken before the removal, which frees pkg; nothing may be read
    // through pkg afterwards.
    xmlNode* copy = PxndCopyNode(pkg);
    xmlNode* next = pkg->next;
    EXPECT_EQ(PxndRemoveNode(pkg), next);
    EXPECT_EQ(root->children->next, next);
    EXPECT_EQ(PchGetPropXnd(copy, "name"), "q");
    // The copy was never linked into the document, so XmlFreeDoc would not reach it and it needs
    // its own release.
    xmlFreeNode(copy);
    XmlFreeDoc(doc);
}

TEST_F(XmlDocTest, SavingReplacesTheWholeDocument) {
    const std::string path = dir_ / "system.xml";
    WriteFile(path, "<system version='1' build='1'><package name='old'/></system>");
    xmlDoc* doc = XmlParseMemory("<system version='2' build='1'><path>x</path></system>");
    ASSERT_EQ(WXmlSaveDocument(doc, path), 0);
    // Attributes come out in double quotes though they were read in single ones, and an element
    // holding just text stays on one line.
    EXPECT_EQ(ReadFile(path),
              "<?xml version=\"1.0\"?>\n<system version=\"2\" build=\"1\">\n  <path>x</path>\n</system>\n");
    // A save that cannot complete leaves the old document in place.
    EXPECT_EQ(WXmlSaveDocument(doc, dir_ / "missing/system.xml"), -1);
    EXPECT_EQ(WXmlSaveDocument(nullptr, path), -1);
    XmlFreeDoc(doc);
    // Neither of the two failed saves has changed the document written first.
    EXPECT_NE(ReadFile(path).find("version=\"2\""), std::string::npos);
    VWriteMemoryToXMLFile("<a><b/></a>", (dir_ / "mem.xml").c_str());
    EXPECT_EQ(ReadFile(dir_ / "mem.xml"), "<?xml version=\"1.0\"?>\n<a>\n  <b/>\n</a>\n");
    VWriteMemoryToXMLFile("<a>", (dir_ / "bad.xml").c_str());
    // "<a>" is not well-formed, so no target file is created at all, not even an empty one.
    EXPECT_FALSE(std::ifstream(dir_ / "bad.xml").good());
}

// A process killed while saving leaves its save file beside the document. A
// save touches no other file (another live process may be saving a document
// of the same folder); the sweep of the document takes its killed saves and
// keeps an operator's file of a name alike and another document's.
TEST_F(XmlDocTest, OnlyTheSweepRemovesTheSaveFilesOfKilledRuns) {
    const std::string path = dir_ / "State.xml";
    // The mark comes from the platform constant, so the planted names follow the writer's own
    // naming if that changes.
    const std::string mark = platform::kPathAtomicMark;
    WriteFile(dir_ / (".State.xml" + mark + "k1LLed"), "<half");
    WriteFile(dir_ / ".State.xml.backup", "the operator's");
    WriteFile(dir_ / (".system.xml" + mark + "k1LLed"), "<half");  // another document's
    xmlDoc* doc = XmlParseMemory("<ZanInstaller pkgCount='1'/>");
    ASSERT_EQ(WXmlSaveDocument(doc, path), 0);
    XmlFreeDoc(doc);
    // The save of the same document has to leave even its own leftover alone; its removal is
    // checked after the explicit sweep.
    EXPECT_TRUE(std::ifstream(dir_ / (".State.xml" + mark + "k1LLed")).good());
    VRemoveKilledSaves(path);
    EXPECT_FALSE(std::ifstream(dir_ / (".State.xml" + mark + "k1LLed")).good());
    EXPECT_EQ(ReadFile(dir_ / ".State.xml.backup"), "the operator's");
    EXPECT_TRUE(std::ifstream(dir_ / (".system.xml" + mark + "k1LLed")).good());
}

}  // namespace
