// Tests of the component file lists: a.dll and b.dll against A.dll (the file
// spelled otherwise on disk stays), aliases with blanks and an empty one,
// every duplicate removed, a malformed md5 always changed, a busy file on the
// next-start list and not in "undeletable" (recorded there only when both
// fail), a package not installed, hostile descriptions deleting nothing, and
// the delta description.
#include "installer/media/fileinfo.h"

#include <cctype>
#include <cerrno>
#include <filesystem>

#include "installer/app/instlog.h"
#include "installer/app/instrun.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/media/instfile.h"
#include "installer/media/instpath.h"
#include "installer/xml/xmldoc.h"
#include "platform/fileops.h"
#include "platform/path.h"

namespace fs = std::filesystem;

namespace {

// Well formed and containing letters, so that its upper-case form can serve as the same digest in
// another spelling.
const char kMd5A[] = "0123456789abcdef0123456789abcdef";
const char kMd5B[] = "fedcba9876543210fedcba9876543210";

// Removal of the one file (compared as the resolver finds it) fails busy.
struct BusyOps : platform::FileOps {
    // Must hold the host spelling of the path, as Bin() builds it, because RemoveFile compares it
    // with the resolved form.
    std::string busy;
    int RemoveFile(std::string_view p) override {
        std::string host;
        platform::PathResolve(p, &host);
        // The busy file is not touched and the error code is returned as a real failure would be;
        // other paths go on to the real removal.
        return host == busy ? EBUSY : FileOps::RemoveFile(p);
    }
};

class FileInfoTest : public InstTestDir {
  protected:
    void SetUp() override {
        // The run record is one object per process, so flags set by an earlier test would
        // otherwise carry over into this one.
        InstRunState() = InstRun{};
        VLogResetState();
        target_ = Path("App");
        // Relative folders such as "bin" are normalised against this target, so it must be set
        // before a file list is built.
        WSetTargetPath(target_.c_str());
        fs::create_directories(target_ + "/bin");
    }
    void TearDown() override {
        // A test installs an object that lives on its own stack. Resetting here also covers a test
        // that an ASSERT ends early.
        platform::FileOpsSet(nullptr);
        for (xmlDoc* d : docs_)
            XmlFreeDoc(d);
    }

    // `file` elements of (name, md5[, aname]) in folder bin.
    static std::string Files(const std::vector<std::vector<std::string>>& files,
                             const std::string& folder = "bin") {
        std::string xml;
        for (const auto& f : files) {
            // The origin "src" differs from the target on purpose: entries found under bin show
            // that target takes precedence. A third value adds aname even when it is empty.
            xml += "<file name='" + f[0] + "' md5='" + f[1] + "'" +
                   (f.size() > 2 ? " aname='" + f[2] + "'" : "") + "><origin>src</origin><target>" + folder +
                   "</target></file>";
        }
        return xml;
    }
    xmlNode* Parse(const std::string& xml) {
        // The document is kept until TearDown, because the returned root and the nodes below it
        // belong to it.
        docs_.push_back(XmlParseMemory(xml));
        return PxndGetRootElement(docs_.back());
    }
    // Shares the name 'P' with the package that System() builds, which is how the installed
    // description is found.
    xmlNode* Package(const std::string& files) {
        return Parse("<package name='P' ver_major='2' ver_minor='0'><component name='main'>" + files +
                     "</component></package>");
    }
    xmlNode* System(const std::string& files, const std::string& extra = "") {
        return Parse(
            "<system version='1.0' build='1.0'><package name='P' ver_major='1' ver_minor='0'>"
            "<component name='main'>" +
            files + "</component>" + extra + "</package></system>");
    }
    static std::vector<std::string> Names(FileInfoList* list) {
        std::vector<std::string> names;
        for (size_t i = 0; i < FileInfoList_Count(list); ++i)
            names.push_back(FileInfoList_At(list, i)->name);
        return names;
    }
    // The spelling with forward slashes for use with the host's file system; the lists themselves
    // join folder and name with a backslash.
    std::string Bin(const std::string& name) { return target_ + "/bin/" + name; }

    std::string target_;
    std::vector<xmlDoc*> docs_;
};

TEST_F(FileInfoTest, FileSpelledOtherwiseOnDiskStays) {
    Write(Bin("A.dll"), "x");
    Write(Bin("b.dll"), "x");
    xmlNode* sys = System(Files({{"a.dll", kMd5A}, {"b.dll", kMd5A}}));
    xmlNode* pkg = Package(Files({{"A.dll", kMd5A}}));
    FileInfoList* list = nullptr;
    ASSERT_EQ(WGetUnreferencedFiles(pkg, sys, &list), 0);
    // Both old names are unreferenced, since "a.dll" and "A.dll" differ byte by byte. The spelling
    // on disk matters only later, when the files are removed.
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a.dll", "b.dll"}));
    FileInfoList_Free(list);
    // Starts at -1 so that the 0 expected below must have been written by the call.
    int recorded = -1;
    EXPECT_EQ(DeleteNotReferencedFiles(pkg, sys, pkg, &recorded), 0);
    EXPECT_EQ(recorded, 0);
    EXPECT_TRUE(fs::exists(Bin("A.dll")));
    EXPECT_FALSE(fs::exists(Bin("b.dll")));
    EXPECT_EQ(PxndFindComponent("undeletable", pkg), nullptr);
}

TEST_F(FileInfoTest, AliasesAndDuplicates) {
    // The blank piece between the bars gives no entry, and the empty aname of g.dll gives none
    // either. That leaves four entries in document order, each alias behind its file.
    xmlNode* pkg = Package(Files({{"f.dll", kMd5A, " x.dll | |y.dll "}, {"g.dll", kMd5A, ""}}));
    FileInfoList* list = nullptr;
    ASSERT_EQ(WGetComponentFileList(pkg, &list), 0);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"f.dll", "x.dll", "y.dll", "g.dll"}));
    EXPECT_EQ(list->capacity, 4u);  // 2 doubled
    FileInfo* x = FileInfoList_At(list, 1);
    EXPECT_EQ(PchGetPropXnd(x->node, "name").value_or(""), "x.dll");
    EXPECT_FALSE(PchGetPropXnd(x->node, "aname"));
    std::string path;
    ASSERT_EQ(FileInfo_GetFilePath(x, &path), 0);
    EXPECT_EQ(path, *PchNormalizePath((target_ + "/bin/x.dll").c_str(), nullptr));
    EXPECT_EQ(WIsFileInList(list, "bin\\", "y.dll"), 0);
    EXPECT_EQ(WIsFileInList(list, "bin", "z.dll"), 5);
    // The folder leaves the target, so the answer is 3 and not the 5 of a file that is merely
    // absent.
    EXPECT_EQ(WIsFileInList(list, "..\\bin", "y.dll"), 3);
    EXPECT_EQ(WRemoveFileByPath(path, list), 0);
    EXPECT_EQ(WRemoveFileByPath(path, list), 5);
    // With x.dll removed above, the iteration must give f, y and g and then end.
    auto first = WFirstFilePath(list);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->ends_with("f.dll"));
    EXPECT_TRUE(WNextFilePath(list)->ends_with("y.dll"));
    EXPECT_TRUE(WNextFilePath(list)->ends_with("g.dll"));
    EXPECT_FALSE(WNextFilePath(list));
    EXPECT_EQ(WGetComponentFileList(pkg, &list), 1);  // *out already set
    FileInfoList_Free(list);

    // Every duplicate of a matching entry goes.
    FileInfoList* a = FileInfoList_Create(0);
    FileInfoList* b = FileInfoList_Create(10);
    EXPECT_EQ(a->capacity, 100u);
    // The three f entries are not adjacent, so the subtraction has to sort before it can remove
    // them in one pass.
    for (const char* name : {"f", "g", "f", "f"})
        FileInfoList_Append(a, name, "\\d", xmlNewNode(nullptr, BAD_CAST "file"));
    // Ten entries fill the list; the eleventh makes it grow, from 10 to 10 + 10 / 5 = 12.
    for (int i = 0; i < 11; ++i)
        FileInfoList_Append(b, "f", "\\d", xmlNewNode(nullptr, BAD_CAST "file"));
    EXPECT_EQ(b->capacity, 12u);  // grown by a fifth
    EXPECT_EQ(WSubtractFileInfoList(a, b), 0);
    EXPECT_EQ(Names(a), (std::vector<std::string>{"g"}));
    EXPECT_EQ(FileInfoList_Append(a, "x", "\\d", nullptr), 1);
    FileInfoList_Free(a);
    FileInfoList_Free(b);
}

TEST_F(FileInfoTest, MalformedMd5AlwaysCountsAsChanged) {
    // m1 is equal on both sides but malformed, so it stays; m2 differs only in letter case and
    // goes; m3 has another digest and m4 is new, so both stay. The two installed m5 entries check
    // that several malformed twins neither remove the new one nor list it twice.
    xmlNode* sys = System(Files({{"m1", "abc"}, {"m2", kMd5A}, {"m3", kMd5A}, {"m5", "abc"}, {"m5", "abc"}}));
    std::string upper = kMd5A;
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    xmlNode* pkg =
        Package(Files({{"m1", "abc"}, {"m2", upper}, {"m3", kMd5B}, {"m4", kMd5A}, {"m5", "abc"}}));
    FileInfoList* changed = nullptr;
    ASSERT_EQ(WGetChangedFiles(pkg, sys, &changed), 0);
    EXPECT_EQ(Names(changed), (std::vector<std::string>{"m1", "m3", "m4", "m5"}));
    FileInfoList_Free(changed);
    // The content order is a strict order also with malformed digests.
    FileInfo x{"n", "\\d", nullptr}, y{"n", "\\d", nullptr};
    EXPECT_EQ(FileInfoCompareContent(x, y), 0);
    EXPECT_EQ(FileInfoComparePath(x, y), 0);
}

TEST_F(FileInfoTest, BusyFileGoesOnTheNextStartListUnlessThatFailsToo) {
    Write(Bin("busy.dll"), "x");
    Write(Bin("old.dll"), "x");
    // gone.dll is not on disk. It must count as dealt with and not be recorded as undeletable.
    xmlNode* sys = System(Files({{"busy.dll", kMd5A}, {"old.dll", kMd5A}, {"gone.dll", kMd5A}}));
    xmlNode* pkg = Package(Files({{"new.dll", kMd5A}}));
    BusyOps ops;
    ops.busy = Bin("busy.dll");
    platform::FileOpsSet(&ops);
    int recorded = -1;
    // The new description also serves as the one to record into, here and in the calls below, so
    // its components can be inspected through pkg.
    EXPECT_EQ(DeleteNotReferencedFiles(pkg, sys, pkg, &recorded), 0);
    EXPECT_EQ(recorded, 0);
    EXPECT_FALSE(fs::exists(Bin("old.dll")));
    EXPECT_TRUE(fs::exists(Bin("busy.dll")));
    EXPECT_EQ(Read(platform::FileOpsPendingFile()), "D\t" + Bin("busy.dll") + "\n");
    EXPECT_EQ(PxndFindComponent("undeletable", pkg), nullptr);

    // The next-start list cannot be written either: recorded as undeletable.
    fs::remove(platform::FileOpsPendingFile());
    // A directory in the place of the list file makes writing it fail, so deletion and scheduling
    // both fail for busy.dll.
    fs::create_directories(platform::FileOpsPendingFile());
    xmlNode* sys2 = System(Files({{"busy.dll", kMd5A}}));
    EXPECT_EQ(DeleteNotReferencedFiles(pkg, sys2, pkg, &recorded), 0);
    EXPECT_EQ(recorded, 1);
    xmlNode* undeletable = PxndFindComponent("undeletable", pkg);
    ASSERT_NE(undeletable, nullptr);
    ASSERT_NE(undeletable->children, nullptr);
    EXPECT_EQ(PchGetPropXnd(undeletable->children, "name").value_or(""), "busy.dll");

    // The next update tries it again from the stored description and, once
    // it is gone, drops the component.
    platform::FileOpsSet(nullptr);
    xmlNode* stored = Parse("<system version='1.0' build='1.0'/>");
    // The copy carries the "undeletable" component along, so busy.dll counts as an installed file
    // that the next version does not name.
    xmlAddChild(stored, PxndCopyNode(pkg));
    xmlNode* next = Package(Files({{"new.dll", kMd5A}}));
    EXPECT_EQ(DeleteNotReferencedFiles(next, stored, pkg, &recorded), 0);
    EXPECT_FALSE(fs::exists(Bin("busy.dll")));
    EXPECT_EQ(recorded, 0);
    // The component recorded in pkg above is dropped because no file was left over this time.
    EXPECT_EQ(PxndFindComponent("undeletable", pkg), nullptr);
}

TEST_F(FileInfoTest, NotInstalledAndHostileDescriptionsDeleteNothing) {
    // Lies beside the target folder, where the descriptions below try to reach it.
    Write(Path("outside.dll"), "x");
    Write(Bin("keep.dll"), "x");
    xmlNode* pkg = Package(Files({{"keep.dll", kMd5A}}));
    xmlNode* other =
        Parse("<system version='1.0' build='1.0'><package name='Q' ver_major='1' ver_minor='0'/></system>");
    int recorded = -1;
    EXPECT_EQ(DeleteNotReferencedFiles(pkg, other, pkg, &recorded), 0);
    FileInfoList* list = nullptr;
    EXPECT_EQ(WGetUnreferencedFiles(pkg, other, &list), 5);
    // Four ways out of the target: a parent folder, a name with a path in it, an absolute folder,
    // and an alias with a path. The last one stands on the valid keep.dll, which must survive as
    // well, since one bad alias rejects the whole list.
    for (const std::string& hostile :
         {Files({{"outside.dll", kMd5A}}, ".."), Files({{"../outside.dll", kMd5A}}),
          Files({{"outside.dll", kMd5A}}, Path("")), Files({{"keep.dll", kMd5A, "../../outside.dll"}})}) {
        xmlNode* sys = System(hostile);
        // The new package names no files, so an accepted list would have its files deleted. Status
        // 3 shows that the list was refused before that step.
        EXPECT_EQ(DeleteNotReferencedFiles(Package(""), sys, pkg, &recorded), 3) << hostile;
    }
    EXPECT_TRUE(fs::exists(Path("outside.dll")));
    EXPECT_TRUE(fs::exists(Bin("keep.dll")));
    EXPECT_EQ(DeleteNotReferencedFiles(nullptr, other, pkg, &recorded), 1);
}

TEST_F(FileInfoTest, DeltaDescriptionGoesToThePrivateTemporaryFolder) {
    fs::create_directories(Path("tmp"));
    const char* old = getenv("TMPDIR");
    // Copied because the setenv call below may invalidate the pointer that getenv returned.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", Path("tmp").c_str(), 1);
    xmlNode* sys = System(Files({{"a.dll", kMd5A}, {"b.dll", kMd5A}}));
    InstPkg* list = PNewInstPkg("P", 0, 0);
    list->description =
        XmlParseMemory("<package name='P' ver_major='2' ver_minor='0'><component name='main'>" +
                       Files({{"a.dll", kMd5A}}) + "</component></package>");
    VWriteDeltaDescription(sys, list);
    VFreeInstPkgList(list);
    // A variable that was not set before is removed again rather than left empty, so later tests
    // see the same environment.
    if (old) {
        setenv("TMPDIR", saved.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
    const std::string delta = Read(Path("tmp/delta.xml"));
    // The attributes are compared as one text, so this also fixes the order in which DeltaDocument
    // adds them.
    EXPECT_NE(
        delta.find("<package name=\"none\" ver_major=\"0\" ver_minor=\"0\" ver_submaj=\"0\" ver_submin=\"0\" "
                   "priority=\"4\">"),
        std::string::npos)
        << delta;
    EXPECT_NE(delta.find("name=\"b.dll\""), std::string::npos);
    EXPECT_EQ(delta.find("name=\"a.dll\""), std::string::npos);
    std::string text = "  a b \t\n";
    VTrim(&text);
    EXPECT_EQ(text, "a b");
    // 7 is the last code with a text of its own, and 8 is the first one beyond the table.
    EXPECT_STREQ(PchFileInfoStatusText(7), "OS error");
    EXPECT_STREQ(PchFileInfoStatusText(8), "unknown error code");
}

}  // namespace
