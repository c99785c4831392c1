// Tests of the state document: the load and activate variants as a run feeds
// them, the check whether a single-phase run fits the file, the extracted
// packages it records, and the notifier that writes into it.
#include "installer/xml/statexml.h"

#include <stdlib.h>
#include <time.h>

#include <filesystem>

#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/xml/xmldoc.h"
#include "platform/clock.h"

namespace {

// The fixture only names State.xml and never creates it, so a test starts from a missing file
// unless it writes one itself. The package list is owned here and freed after each test.
class StateXmlTest : public InstTestDir {
  protected:
    void SetUp() override {
        // The expected time and date of a FinishedInstallation are written as UTC text, so the
        // zone is pinned; tzset makes the C library take over the changed TZ.
        setenv("TZ", "UTC", 1);
        tzset();
        StartLoggedRun();
        state_ = Path("State.xml");
    }
    void TearDown() override {
        VFreeInstPkgList(list_);
        VLogResetState();
    }
    std::string State() const { return Read(state_); }
    std::string Log() const { return Read(Path("install.log")); }
    // Searches the raw text of the file on disk, read anew at each call, so a check sees what was
    // saved and not the tree in memory. Attribute order counts: attributes stand in the order in
    // which they were first set.
    bool Has(const std::string& text) const { return State().find(text) != std::string::npos; }
    // Appends to the fixture's list, so a second call in one test would lengthen it. Returns the
    // head; the nodes stay owned by list_.
    InstPkg* List(std::initializer_list<const char*> names) {
        for (const char* n : names)
            list_ = PAppendInstPkg(list_, PNewInstPkg(n, 0, 0));
        return list_;
    }

    std::string state_;
    InstPkg* list_ = nullptr;
    platform::TestClock clock_{1709294521};  // 2024-03-01 12:02:01 UTC
    // Holds a pointer to clock_, so it must be declared after it: members are built in this order
    // and destroyed in reverse.
    platform::ScopedClock scoped_{&clock_};
};

// Each block is the life of one document object. Only the file carries the state from one block to
// the next, as it does between separate runs.
TEST_F(StateXmlTest, LoadPhaseOverTwoMediaThenActivation) {
    {
        CLoadStateXml doc(state_, 3);
        EXPECT_EQ(State(),
                  "<?xml version=\"1.0\"?>\n"
                  "<ZanInstaller pkgCount=\"3\" pkgFinished=\"0\" state=\"extracting\"/>\n");
        // No element is current yet, so this starts one without completing another, and
        // pkgExtracted is not written at all.
        doc.UpdatePackage("a", 10);
        doc.UpdatePackage("", 50);  // ignored by the load variant
        doc.UpdatePackage("a", 60);
        EXPECT_TRUE(Has("<package name=\"a\" state=\"extracting\" process=\"60\" exitcode=\"0\"/>"));
        EXPECT_FALSE(Has("pkgExtracted"));  // the first package is not counted
        // The new name closes a: the missing pkgExtracted reads as 0 and becomes 1, while b starts
        // as "extracting".
        doc.UpdatePackage("b", 5);
        EXPECT_TRUE(Has("<package name=\"a\" state=\"extracted\" process=\"100\""));
        EXPECT_TRUE(Has("pkgExtracted=\"1\""));
        doc.SetPackageError("b", 7, "disk \"full\"");
        // No element has this name, so the error is dropped and the document is saved unchanged.
        doc.SetPackageError("nobody", 9, "lost");
        doc.RequestNextMedium();
        // Both attributes follow state because they were added later, pkgExtracted when b began
        // and ChangeMediaID by the request, which counts a missing value as 0 and so writes 1.
        EXPECT_TRUE(Has("state=\"waiting\" pkgExtracted=\"1\" ChangeMediaID=\"1\""));
        // With complete false the set stays open: a and b become "extracted" and the count is set
        // to the 2 elements present, but the root keeps "waiting" and its ChangeMediaID. The
        // exitcode 7 of b survives, since only state and process are rewritten.
        doc.FinishLoad(0, false);
    }
    EXPECT_EQ(State(),
              "<?xml version=\"1.0\"?>\n"
              "<ZanInstaller pkgCount=\"3\" pkgFinished=\"0\" state=\"waiting\" pkgExtracted=\"2\" "
              "ChangeMediaID=\"1\">\n"
              "  <package name=\"a\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>\n"
              "  <package name=\"b\" state=\"extracted\" process=\"100\" exitcode=\"7\">\n"
              "    <error message=\"disk &quot;full&quot;\"/>\n"
              "  </package>\n"
              "</ZanInstaller>\n");
    {
        // The next load-only run continues the same document.
        CLoadStateXml doc(state_, 1);
        // A root in "waiting" is a load in progress, so the elements of a and b are kept. The
        // package count of 1 passed here is used only for a new document; pkgCount stays 3.
        EXPECT_TRUE(Has("state=\"extracting\""));
        doc.RequestNextMedium();
        EXPECT_TRUE(Has("ChangeMediaID=\"2\""));
        // The new object has no current element, so starting c leaves pkgExtracted at 2.
        // FinishLoad then sets it to 3 by counting the package elements.
        doc.UpdatePackage("c", 40);
        doc.FinishLoad(0, true);
    }
    EXPECT_TRUE(
        Has("<ZanInstaller pkgCount=\"3\" pkgFinished=\"0\" state=\"extracted\" pkgExtracted=\"3\">"));
    EXPECT_FALSE(Has("ChangeMediaID"));
    {
        CActivateStateXml doc(state_, 3);
        EXPECT_TRUE(Has("state=\"running\""));
        doc.UpdatePackage("a", 20);
        doc.UpdatePackage("a", 70);
        // The empty name closes a and raises pkgFinished from 0 to 1, but starts no element; the
        // load variant ignores the same call.
        doc.UpdatePackage("", 0);  // a package end finishes and counts it
        EXPECT_TRUE(Has("pkgFinished=\"1\""));
        doc.UpdatePackage("b", 30);
        // Code 0 sets pkgFinished to pkgCount, so it reads 3 although only a and b were reported
        // here. The flag closes b, which is still current.
        doc.FinishActivation(0, true);
    }
    const std::string s = State();
    EXPECT_NE(s.find("<ZanInstaller pkgCount=\"3\" pkgFinished=\"3\" state=\"finished\" pkgExtracted=\"3\">"),
              std::string::npos);
    // The load phase's element and the activate phase's element of a.
    EXPECT_NE(s.find("<package name=\"a\" state=\"extracted\""), std::string::npos);
    // The activate phase appends elements of its own and never reuses those of the load phase, so
    // a appears twice.
    EXPECT_NE(s.find("<package name=\"a\" state=\"finished\" process=\"100\""), std::string::npos);
    EXPECT_NE(s.find("<package name=\"b\" state=\"finished\" process=\"100\""), std::string::npos);
    EXPECT_NE(
        s.find("<FinishedInstallation code=\"0\" time=\"12:02:01\" date=\"2024-03-01\" UTC=\"1709294521\"/>"),
        std::string::npos);
}

TEST_F(StateXmlTest, FailedAndCancelledPhasesFinishTheDocument) {
    {
        CLoadStateXml doc(state_, 2);
        doc.UpdatePackage("a", 30);
        doc.RequestNextMedium();
        // A failing code leaves the package elements as they are, so a stays "extracting" at 30.
        // ChangeMediaID goes all the same, because its removal depends on complete and not on the
        // code.
        doc.FinishLoad(-2, true);
    }
    EXPECT_TRUE(Has("state=\"finished\""));
    EXPECT_FALSE(Has("ChangeMediaID"));
    EXPECT_TRUE(Has("<package name=\"a\" state=\"extracting\" process=\"30\""));
    EXPECT_TRUE(Has("<FinishedInstallation code=\"-2\""));
    std::filesystem::remove(state_);
    {
        CActivateStateXml doc(state_, 2);
        doc.UpdatePackage("a", 30);
        // With a code other than 0 pkgFinished is not raised to pkgCount, and the current element
        // stays "running".
        doc.FinishActivation(-1, false);
    }
    EXPECT_TRUE(Has("pkgFinished=\"0\" state=\"finished\""));
    EXPECT_TRUE(Has("<package name=\"a\" state=\"running\" process=\"30\""));
    EXPECT_TRUE(Has("<FinishedInstallation code=\"-1\""));
}

// The document a killed run left: its load phase ended, its activation was
// killed in package b. Ending it ends every element left open: after an
// update brought to its end with 100, after a rollback with the code.
TEST_F(StateXmlTest, EndingAKilledRunsDocumentEndsEveryPackage) {
    for (int code : {0, -1}) {
        SCOPED_TRACE(code);
        std::filesystem::remove(state_);
        {
            CLoadStateXml load(state_, 2);
            load.UpdatePackage("a", 30);
            load.UpdatePackage("b", 30);
            load.FinishLoad(0, true);
        }
        {
            // This object goes away without FinishActivation, which stands for the kill: the
            // destructor changes nothing in the document, so the file keeps b "running" at 40.
            CActivateStateXml activate(state_, 2);
            activate.UpdatePackage("a", 100);
            activate.UpdatePackage("b", 40);
        }
        {
            // A new object has no current element, so what is left open has to be found by the
            // state recorded in the file.
            CActivateStateXml ending(state_, 2);
            ending.FinishInterrupted(code);
        }
        EXPECT_TRUE(Has("state=\"finished\""));
        // Root and package elements share this attribute text, so one search covers both.
        EXPECT_FALSE(Has("state=\"running\"")) << State();
        EXPECT_TRUE(Has("<package name=\"b\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>"))
            << State();
        EXPECT_TRUE(Has("<package name=\"a\" state=\"finished\" process=\"100\" exitcode=\"0\"/>"))
            << State();
        // After a rollback only the state and exitcode change; process keeps the 40 that b had
        // reached.
        EXPECT_TRUE(Has(code == 0
                            ? "<package name=\"b\" state=\"finished\" process=\"100\" exitcode=\"0\"/>"
                            : "<package name=\"b\" state=\"finished\" process=\"40\" exitcode=\"-1\"/>"))
            << State();
        EXPECT_TRUE(Has("<FinishedInstallation code=\"" + std::to_string(code) + "\""));
    }
}

TEST_F(StateXmlTest, CorruptFileIsReplacedAndUnwritableFileOnlyWarns) {
    // The start tag is cut off, so the file can be read but not parsed. That counts like a missing
    // file and a new document replaces it.
    Write(state_, "<ZanInstaller state=\"waiting\"");
    {
        CLoadStateXml doc(state_, 4);
        EXPECT_FALSE(doc.Disabled());
    }
    EXPECT_TRUE(Has("<ZanInstaller pkgCount=\"4\" pkgFinished=\"0\" state=\"extracting\"/>"));
    // A folder that does not exist: every save warns, the object stays on.
    CActivateStateXml doc(Path("missing/State.xml"), 1);
    // A missing folder gives ENOENT, which is taken as a missing file. The new document exists in
    // memory, so the object is not disabled although its saves fail.
    EXPECT_FALSE(doc.Disabled());
    doc.UpdatePackage("a", 1);
    EXPECT_FALSE(doc.Save());
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));
    EXPECT_NE(Log().find("CStateXml::Save: File 'State.xml' cannot be written"), std::string::npos);
}

// Whether a single-phase run fits the state file, for a load-only and an
// activate-only run, and what remains of the file.
TEST_F(StateXmlTest, ValidateDecidesWhichPhaseMayStart) {
    const struct {
        const char* content;  // nullptr: no file
        bool load_ok, activate_ok, deleted;
        const char* warning;
    } cases[] = {
        {nullptr, true, false, false, nullptr},
        {"not xml", true, false, false, nullptr},
        {"<ZanInstaller state=\"finished\"><package name=\"zz\" state=\"\"/></ZanInstaller>", true, false,
         true, nullptr},
        {"<ZanInstaller state=\"extracted\"><package name=\"a\" state=\"extracted\"/></ZanInstaller>", false,
         true, false, nullptr},
        {"<ZanInstaller state=\"extracted\"><package name=\"zz\" state=\"extracted\"/></ZanInstaller>", false,
         false, false, "CStateXml::Validate: a package extracted has not been found in the package list"},
        {"<ZanInstaller state=\"waiting\"><package name=\"a\" state=\"extracted\"/></ZanInstaller>", true,
         false, false, nullptr},
        {"<ZanInstaller state=\"extracting\"/>", true, false, false, nullptr},
        {"<ZanInstaller state=\"running\"><package name=\"b\" state=\"running\"/></ZanInstaller>", true, true,
         false, nullptr},
        {"<ZanInstaller state=\"\"/>", false, false, false,
         "CStateXml::Validate: File 'State.xml' is corrupted, Attribute 'state'"},
        {"<ZanInstaller pkgCount=\"1\"/>", false, false, false,
         "CStateXml::Validate: File 'State.xml' is corrupted, Attribute 'state'"},
        {"<ZanInstaller state=\"waiting\"><package name=\"\" state=\"extracted\"/></ZanInstaller>", false,
         false, false, "CStateXml::Validate: File 'State.xml' is corrupted"},
        {"<ZanInstaller state=\"running\"><package name=\"a\"/></ZanInstaller>", false, false, false,
         "CStateXml::Validate: File 'State.xml' is corrupted"},
    };
    InstPkg* list = List({"a", "b"});
    for (const auto& c : cases) {
        for (bool load : {true, false}) {
            // Written anew for each of the two runs, because Validate deletes a "finished" file.
            std::filesystem::remove(state_);
            if (c.content) Write(state_, c.content);
            EXPECT_EQ(CStateXml::Validate(state_, list, load), load ? c.load_ok : c.activate_ok)
                << (c.content ? c.content : "(none)") << " load " << load;
            // The deletion does not depend on the answer: an activate-only run is refused on a
            // "finished" file and still removes it.
            EXPECT_EQ(std::filesystem::exists(state_), c.content && !c.deleted)
                << (c.content ? c.content : "");
        }
        if (c.warning) {
            EXPECT_NE(Log().find(c.warning), std::string::npos) << c.warning;
        }
    }
    // Without a list the names are not checked.
    Write(state_,
          "<ZanInstaller state=\"extracted\"><package name=\"zz\" state=\"extracted\"/></ZanInstaller>");
    EXPECT_TRUE(CStateXml::Validate(state_, nullptr, false));
}

TEST_F(StateXmlTest, ExtractedPackagesAreReadAndSkipped) {
    std::vector<std::string> names;
    EXPECT_FALSE(LMReadExtractedPackages(state_, &names));
    Write(state_,
          "<ZanInstaller state=\"waiting\">\n  <package name=\"a\" state=\"extracted\"/>\n"
          "  <package name=\"b\" state=\"extracting\"/><package name=\"c\" state=\"extracted\"/>"
          "<FinishedInstallation code=\"0\"/></ZanInstaller>");
    EXPECT_TRUE(LMReadExtractedPackages(state_, &names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
    InstPkg* list = List({"a", "b", "c", "d"});
    std::vector<InstPkg*> work;
    for (InstPkg* p = list; p; p = p->next)
        work.push_back(p);
    // Drops only pointers from the work list, keeping the order of the rest; the packages
    // themselves still belong to the list.
    LMSkipExtractedPackages(state_, &work);
    ASSERT_EQ(work.size(), 2u);
    EXPECT_EQ(work[0]->name, "b");
    EXPECT_EQ(work[1]->name, "d");
    EXPECT_NE(Log().find("CLoader::PreRun(): package \"c\" is extracted und will be removed from the "
                         "installation list."),
              std::string::npos);
}

// A document whose root records no load in progress is an earlier
// operation's (an activation or a removal that could not record its end):
// its "extracted" elements count nothing of a new load, which begins a
// document of its own over it.
TEST_F(StateXmlTest, ALoadBeginsAnewOverAnEarlierOperationsDocument) {
    const std::string earlier =
        "<ZanInstaller pkgCount=\"2\" state=\"running\">\n  <package name=\"a\" state=\"extracted\"/>\n"
        "  <package name=\"a\" state=\"finished\"/></ZanInstaller>";
    Write(state_, earlier);
    InstPkg* list = List({"a", "b"});
    std::vector<InstPkg*> work = {list, list->next};
    // The root is "running", so the "extracted" element of a is not considered and both packages
    // stay to be loaded.
    LMSkipExtractedPackages(state_, &work);
    EXPECT_EQ(work.size(), 2u);
    {
        CLoadStateXml doc(state_, 2);
        EXPECT_EQ(State(),
                  "<?xml version=\"1.0\"?>\n"
                  "<ZanInstaller pkgCount=\"2\" pkgFinished=\"0\" state=\"extracting\"/>\n");
        doc.FinishLoad(0, true);
        EXPECT_FALSE(Has("<package"));
    }
    // A load in progress goes on.
    Write(state_,
          "<ZanInstaller pkgCount=\"2\" state=\"waiting\"><package name=\"a\" "
          "state=\"extracted\"/></ZanInstaller>");
    CLoadStateXml doc(state_, 2);
    EXPECT_TRUE(Has("<package name=\"a\" state=\"extracted\"/>"));
}

// A load that could not record its end left the document at its last good
// save, the package it was loading "extracting". The same load again takes
// that package up anew: the set counts it once.
TEST_F(StateXmlTest, ALoadAgainTakesThePlaceOfThePackageAnEarlierLoadLeftUnfinished) {
    Write(state_,
          "<ZanInstaller pkgCount=\"3\" pkgFinished=\"0\" state=\"extracting\" pkgExtracted=\"1\">"
          "<package name=\"a\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>"
          "<package name=\"b\" state=\"extracting\" process=\"84\" exitcode=\"5\">"
          "<error message=\"disk full\"/></package></ZanInstaller>");
    InstPkg* list = List({"a", "b", "c"});
    std::vector<InstPkg*> work = {list, list->next, list->next->next};
    LMSkipExtractedPackages(state_, &work);
    ASSERT_EQ(work.size(), 2u);  // b and c are loaded again
    {
        CLoadStateXml doc(state_, 3);
        // The new element takes the place of the old b, which is freed with its exitcode 5 and
        // error child. The order a, b, c is kept and b is counted once.
        doc.UpdatePackage("b", 10);
        EXPECT_TRUE(Has("<package name=\"b\" state=\"extracting\" process=\"10\" exitcode=\"0\"/>"));
        doc.UpdatePackage("c", 50);
        doc.FinishLoad(0, true);
    }
    EXPECT_EQ(State(),
              "<?xml version=\"1.0\"?>\n"
              "<ZanInstaller pkgCount=\"3\" pkgFinished=\"0\" state=\"extracted\" pkgExtracted=\"3\">\n"
              "  <package name=\"a\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>\n"
              "  <package name=\"b\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>\n"
              "  <package name=\"c\" state=\"extracted\" process=\"100\" exitcode=\"0\"/>\n"
              "</ZanInstaller>\n");
}

TEST_F(StateXmlTest, NotifierFeedsTheDocument) {
    InstPkg* list = List({"a", "b"});
    {
        CActivateStateXml doc(state_, 2);
        CStateXmlNotifier notifier(2, &doc, false, false, "Activation");
        notifier.OnPhaseStart();
        notifier.OnPackageStart(list);
        // "x" is the file's name; the step is booked on the current package, whose element a is
        // first created here and not at the package start.
        notifier.OnFileDone("x");
        notifier.OnError(5, "script failed");
        EXPECT_TRUE(Has("<package name=\"a\" state=\"running\" process=\"99\" exitcode=\"5\">"));
        notifier.OnPackageEnd(false);
        EXPECT_TRUE(Has("<package name=\"a\" state=\"finished\" process=\"100\""));
        notifier.OnPackageStart(list->next);
        notifier.OnMemberCount(2);
        notifier.OnMemberDone("b");
        // With an error the notifier does not send the empty name that would close b, so
        // pkgFinished stays at the 1 counted for a.
        notifier.OnPackageEnd(true);  // an error leaves the element open
        EXPECT_TRUE(Has("<package name=\"b\" state=\"running\""));
        EXPECT_TRUE(Has("pkgFinished=\"1\""));
    }
}

}  // namespace
