// Tests of the multi-medium flow on real media made by mkmedium (Info-ZIP zip
// packages, two DVDs with their pkg_descr folders): load-only runs per disc
// and an activate-only run followed through State.xml, both phases on one
// disc, the fit of a single-phase run to the state file, the next-medium
// prompt on standard input, a break while loading, and a package that no
// description folder describes.
#include "installer/engine/instmulti.h"

#include <fcntl.h>
#include <md5.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <thread>

#include "installer/app/instrun.h"
#include "installer/app/instwatch.h"
#include "installer/dialog/instprogress.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/media/instextract.h"
#include "installer/media/instfile.h"
#include "installer/xml/sysdesc.h"
#include "installer/xml/xmldoc.h"

namespace fs = std::filesystem;

namespace {

// Target file -> content of every file of the two discs.
const std::map<std::string, std::string> kFiles = {{"bin/one.txt", "one\n"},
                                                   {"bin/two.dll", "two\n"},
                                                   {"etc/p2.cfg", "p2\n"},
                                                   {"data/three.txt", "three\n"},
                                                   {"data/four.txt", "four\n"}};

// p1 and p2 on the first disc, p3 on the second.
const char kTwoDiscs[] = R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2, "loglevel": "DEBUG",
  "packages": [
   {"name": "p1", "version": "1.0.0.0", "components": [{"name": "main", "files": [
     {"name": "one.txt", "origin": "f", "target": "bin", "content": "one\n"},
     {"name": "two.dll", "origin": "f", "target": "bin", "type": "regular", "content": "two\n"}]}]},
   {"name": "p2", "version": "1.0.0.0", "components": [{"name": "main", "files": [
     {"name": "p2.cfg", "origin": "f", "target": "etc", "content": "p2\n"}]}]},
   {"name": "p3", "version": "2.0.0.0", "dvd": 2, "components": [{"name": "main", "files": [
     {"name": "three.txt", "origin": "f", "target": "data", "content": "three\n"},
     {"name": "four.txt", "origin": "f", "target": "data", "content": "four\n"}]}]}]})";

std::string Md5(const std::string& data) {
    char hex[33];
    MD5Data(reinterpret_cast<const uint8_t*>(data.data()), data.size(), hex);
    return hex;
}

// Calls back on every package-bar value (the run's progress while a package
// is processed).
struct CallbackDialog : InstDialogTarget {
    std::function<void()> on_progress;
    void SetProgress(int bar, float) override {
        if (bar != 1 && on_progress) on_progress();
    }
    void SetPackageText(const std::string&) override {}
    void SetOverallText(const std::string&) override {}
    void StartProgressTimer(int) override {}
    void StopProgressTimer(int) override {}
    // The dialog's OK/Cancel question; unset: the dialog cannot ask.
    std::function<int(const std::string&)> on_ask;
    int AskOkCancel(const std::string& text) override { return on_ask ? on_ask(text) : -1; }
};

class MultiTest : public InstMediumTest {
  protected:
    void SetUp() override {
        InstMediumTest::SetUp();
        InstRunState().state_file = Path("State.xml");
        saved_stdin_ = dup(STDIN_FILENO);
    }
    // Standard input is the one of the tests before again.
    void TearDown() override {
        if (saved_stdin_ >= 0) {
            dup2(saved_stdin_, STDIN_FILENO);
            close(saved_stdin_);
        }
        InstMediumTest::TearDown();
    }

    // RunFlow's answer for a run the state file refuses.
    static constexpr int kRefusedByStateFile = -9;

    // One program run on the medium with the phase switches, the way the run
    // control calls the flow: the medium read, system.xml read, the state
    // file's check, the flow run. State.xml is on for a single phase or with
    // state_on (-x).
    int RunFlow(const std::string& medium, bool load, bool activate, bool state_on = false,
                int* failed = nullptr) {
        VResetProgress();
        InstRun& run = InstRunState();
        run.load_phase = load;
        run.activate_phase = activate;
        run.state_enabled = state_on || load != activate;
        InstPkg* list = ReadMediumList(medium, Path("sys"), target_, kOpInstall);
        xmlDoc* sys = PInitSysDesc();
        if (!WSinglePhase()) WCheckStateFile(nullptr);
        int flag = 0;
        int rc = kRefusedByStateFile;
        if (WRunFitsStateFile(list))
            rc = LMInstallAllPackages(list, sys, &flag);
        else
            flag = 1;  // the run's failed flag, as RunInstall sets it
        if (failed) *failed = flag;
        XmlFreeDoc(sys);
        VFreeInstPkgList(list);
        return rc;
    }

    // Standard input from a file holding text.
    void Stdin(const std::string& text) {
        Write(Path("stdin.txt"), text);
        const int fd = open(Path("stdin.txt").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
        close(fd);
    }

    // The root attribute of State.xml, "" when missing.
    std::string RootAttr(const char* name) {
        xmlDoc* doc = XmlParseFile(Path("State.xml"), false);
        const std::string value = PchGetPropXnd(PxndGetRootElement(doc), name).value_or("");
        XmlFreeDoc(doc);
        return value;
    }
    // "name:state" of every package element of State.xml, in order.
    std::vector<std::string> PackageStates() {
        std::vector<std::string> out;
        xmlDoc* doc = XmlParseFile(Path("State.xml"), false);
        xmlNode* root = PxndGetRootElement(doc);
        for (xmlNode* n = root ? root->children : nullptr; n; n = n->next)
            if (n->type == XML_ELEMENT_NODE && std::string((const char*)n->name) == "package")
                out.push_back(PchGetPropXnd(n, "name").value_or("") + ":" +
                              PchGetPropXnd(n, "state").value_or(""));
        XmlFreeDoc(doc);
        return out;
    }
    bool Logged(const std::string& text) { return Read(Path("install.log")).find(text) != std::string::npos; }
    std::string State() { return Read(Path("State.xml")); }
    int saved_stdin_ = -1;

    std::vector<std::string> TargetFiles() {
        std::vector<std::string> out;
        for (auto& e : fs::recursive_directory_iterator(target_))
            if (e.is_regular_file()) out.push_back(e.path().lexically_relative(target_).string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(MultiTest, TwoDiscsLoadedOneByOneThenActivated) {
    MakeMedium(kTwoDiscs, Path("set"));
    int failed = -1;
    // Disc 1, load only: p1 and p2 load, p3 waits for its disc.
    EXPECT_EQ(RunFlow(Path("set/dvd1"), true, false, false, &failed), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(RootAttr("state"), "waiting");
    EXPECT_EQ(RootAttr("ChangeMediaID"), "1");
    EXPECT_EQ(RootAttr("pkgCount"), "3");
    EXPECT_EQ(RootAttr("pkgExtracted"), "2");
    EXPECT_EQ(PackageStates(), (std::vector<std::string>{"p1:extracted", "p2:extracted"}));
    EXPECT_TRUE(Logged("CLoader::PreRun(): package \"p3\" is not available on this disc."));
    EXPECT_TRUE(Logged("LMInstallAllPackages: Next DVD is needfull. Write request in STATE.XML"));
    EXPECT_TRUE(
        Logged("LMInstallAllPackages: package \"p1\" is processed and will be removed from the "
               "installation list."));
    EXPECT_TRUE(Logged("LMReadPkgDescFromAdditionalDir(): multi-DVD mode"));
    EXPECT_FALSE(fs::exists(target_ + "/bin/one.txt"));  // loaded under its temporary name only
    EXPECT_FALSE(fs::exists(target_ + "/data"));

    // Disc 2, load only: the extracted ones are skipped, p3 loads.
    EXPECT_EQ(RunFlow(Path("set/dvd2"), true, false, false, &failed), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(
        Logged("CLoader::PreRun(): package \"p1\" is extracted und will be removed from the "
               "installation list."));
    EXPECT_TRUE(Logged("CLoader::PreRun(): package \"p2\" is extracted und will be removed"));
    EXPECT_EQ(RootAttr("state"), "extracted");
    EXPECT_EQ(RootAttr("ChangeMediaID"), "");
    EXPECT_EQ(RootAttr("pkgExtracted"), "3");
    EXPECT_EQ(PackageStates(), (std::vector<std::string>{"p1:extracted", "p2:extracted", "p3:extracted"}));

    // Activate only (disc 2 still in the drive): every file of both discs.
    EXPECT_EQ(RunFlow(Path("set/dvd2"), false, true, false, &failed), 0);
    EXPECT_EQ(failed, 0);
    std::vector<std::string> expected;
    for (const auto& [file, content] : kFiles) {
        expected.push_back(file);
        std::string md5;
        EXPECT_EQ(WGetMd5((target_ + "/" + file).c_str(), &md5), 0) << file;
        EXPECT_EQ(md5, Md5(content)) << file;
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TargetFiles(), expected);  // no temporary names left
    EXPECT_EQ(RootAttr("state"), "finished");
    EXPECT_EQ(RootAttr("pkgFinished"), RootAttr("pkgCount"));
    EXPECT_EQ(RootAttr("pkgFinished"), "3");
    EXPECT_NE(State().find("<FinishedInstallation code=\"0\""), std::string::npos);
    EXPECT_EQ(PackageStates(), (std::vector<std::string>{"p1:extracted", "p2:extracted", "p3:extracted",
                                                         "p1:finished", "p2:finished", "p3:finished"}));
    xmlDoc* sys = XmlParseFile(Path("sys/system.xml"));
    for (const char* name : {"p1", "p2", "p3"})
        EXPECT_NE(PxndFindSysPkg(name, PxndGetRootElement(sys)), nullptr) << name;
    XmlFreeDoc(sys);

    // The finished document is deleted by the next load-only run, which
    // starts a new one; an activate-only run after it is refused.
    EXPECT_EQ(RunFlow(Path("set/dvd2"), false, true, false, &failed), kRefusedByStateFile);
    EXPECT_EQ(failed, 1);
    EXPECT_FALSE(fs::exists(Path("State.xml")));
}

TEST_F(MultiTest, BothPhasesOnOneDiscWithStateXml) {
    MakeMedium(R"({"application": "ZANWS", "version": "1.0.0.0", "loglevel": "DEBUG", "packages": [
       {"name": "a", "components": [{"name": "m", "files": [
          {"name": "a1.txt", "origin": "f", "target": "bin", "content": "a1\n"},
          {"name": "a2.txt", "origin": "f", "target": "bin", "content": "a2\n"}]}]},
       {"name": "b", "components": [{"name": "m", "files": [
          {"name": "b.txt", "origin": "f", "target": "etc", "content": "b\n"}]}]}]})",
               Path("m"));
    Write(Path("State.xml"), "<ZanInstaller state=\"finished\"/>");  // an old run's; -x deletes it
    // The root state whenever the package bar moves, without repeats.
    std::vector<std::string> seen;
    CallbackDialog dialog;
    dialog.on_progress = [&] {
        const std::string state = RootAttr("state");
        if (seen.empty() || seen.back() != state) seen.push_back(state);
    };
    ASSERT_EQ(WSetDialog(&dialog), 0);
    int failed = -1;
    EXPECT_EQ(RunFlow(Path("m"), true, true, true, &failed), 0);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"extracting", "running"}));
    EXPECT_EQ(RootAttr("state"), "finished");
    EXPECT_EQ(RootAttr("pkgExtracted"), "2");
    EXPECT_EQ(RootAttr("pkgFinished"), "2");
    EXPECT_EQ(PackageStates(),
              (std::vector<std::string>{"a:extracted", "b:extracted", "a:finished", "b:finished"}));
    EXPECT_EQ(TargetFiles(), (std::vector<std::string>{"bin/a1.txt", "bin/a2.txt", "etc/b.txt"}));
    EXPECT_TRUE(Logged("LMReadPkgDescFromAdditionalDir(): single-DVD mode"));
}

// A single-phase run that does not fit the state file ends before any package
// is touched.
TEST_F(MultiTest, SinglePhaseRunThatDoesNotFitIsRefusedBeforeItTouchesAnything) {
    MakeMedium(kTwoDiscs, Path("set"));
    const struct {
        const char* state;  // nullptr: no State.xml
        bool load;
    } cases[] = {
        {nullptr, false},
        {"<ZanInstaller state=\"extracted\"><package name=\"p1\" state=\"extracted\"/></ZanInstaller>", true},
        {"<ZanInstaller state=\"waiting\"/>", false},
        {"<ZanInstaller state=\"extracted\"><package name=\"x9\" state=\"extracted\"/></ZanInstaller>",
         false},
        {"<ZanInstaller state=\"\"/>", true},
    };
    for (const auto& c : cases) {
        fs::remove(Path("State.xml"));
        if (c.state) Write(Path("State.xml"), c.state);
        int failed = 0;
        EXPECT_EQ(RunFlow(Path("set/dvd1"), c.load, !c.load, false, &failed), kRefusedByStateFile)
            << (c.state ? c.state : "");
        EXPECT_EQ(failed, 1);
        EXPECT_TRUE(TargetFiles().empty());
        EXPECT_TRUE(fs::is_empty(target_));  // not even a temporary folder
        if (c.state) {
            EXPECT_EQ(State(), c.state);
        }
    }
    EXPECT_EQ(LMInstallAllPackages(nullptr, nullptr, nullptr), -1);
}

// Both phases over a set: the prompt answers Cancel for "c" and for no input
// at all, which ends the run with 8 and -2 but not as failed.
TEST_F(MultiTest, PromptCancelAndEndOfInputCancelTheRun) {
    MakeMedium(kTwoDiscs, Path("set"));
    for (const char* input : {"c", "C", ""}) {
        fs::remove(Path("State.xml"));
        Stdin(input);
        int failed = -1;
        EXPECT_EQ(RunFlow(Path("set/dvd1"), true, true, true, &failed), 8) << "input '" << input << "'";
        EXPECT_EQ(failed, 0);
        EXPECT_EQ(RootAttr("state"), "finished");
        EXPECT_NE(State().find("<FinishedInstallation code=\"-2\""), std::string::npos);
        EXPECT_EQ(PackageStates(), (std::vector<std::string>{"p1:extracted", "p2:extracting"}));
        EXPECT_FALSE(fs::exists(target_ + "/bin/one.txt"));  // never activated
    }
    EXPECT_FALSE(InstRunState().failed);
}

// Both phases over a set in one run: the disc is changed at the prompt (the
// drive is a link that the test points at the second disc once the prompt
// is written), a key goes on, and everything is installed.
TEST_F(MultiTest, PromptKeyContinuesWithTheNextDisc) {
    MakeMedium(kTwoDiscs, Path("set"));
    fs::create_directory_symlink(Path("set/dvd1"), Path("drive"));
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    const int saved_in = dup(STDIN_FILENO), saved_out = dup(STDOUT_FILENO);
    ASSERT_EQ(dup2(in[0], STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(dup2(out[1], STDOUT_FILENO), STDOUT_FILENO);
    // in[0] stays open until the user is done: a key typed after a run that
    // failed early does not go to a pipe without a reader.
    close(out[1]);
    std::string prompt;
    std::thread user([&] {
        const std::string wanted = "Please, insert the next disk and press any key, C for cancel:";
        char c;
        while (prompt.find(wanted) == std::string::npos && read(out[0], &c, 1) == 1)
            prompt += c;
        fs::remove(Path("drive"));
        fs::create_directory_symlink(Path("set/dvd2"), Path("drive"));
        EXPECT_EQ(write(in[1], "y", 1), 1);
        close(in[1]);
        while (read(out[0], &c, 1) == 1) {
        }
    });
    int failed = -1;
    const int rc = RunFlow(Path("drive"), true, true, true, &failed);
    std::fflush(stdout);
    dup2(saved_out, STDOUT_FILENO);  // the user thread sees the end of output
    dup2(saved_in, STDIN_FILENO);
    close(saved_out);
    close(saved_in);
    user.join();
    close(in[0]);
    close(out[0]);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(failed, 0);
    EXPECT_NE(prompt.find("Please, insert the next disk and press any key, C for cancel:"),
              std::string::npos);
    std::vector<std::string> expected;
    for (const auto& [file, content] : kFiles)
        expected.push_back(file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TargetFiles(), expected);
    EXPECT_EQ(RootAttr("state"), "finished");
    EXPECT_EQ(RootAttr("pkgFinished"), "3");
}

// With the dialog the next disc is asked for in its OK/Cancel box, not on
// the console: Cancel cancels even when a key waits on standard input; OK
// after the disc change goes on and installs everything.
TEST_F(MultiTest, DialogAsksForTheNextDisc) {
    MakeMedium(kTwoDiscs, Path("set"));
    fs::create_directory_symlink(Path("set/dvd1"), Path("drive"));
    CallbackDialog dialog;
    std::vector<std::string> asked;
    dialog.on_ask = [&](const std::string& text) {
        asked.push_back(text);
        return 0;
    };
    ASSERT_EQ(WSetDialog(&dialog), 0);
    Stdin("y");
    int failed = -1;
    EXPECT_EQ(RunFlow(Path("drive"), true, true, true, &failed), 8);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(asked, std::vector<std::string>{"Please, insert the next disk"});
    EXPECT_NE(State().find("<FinishedInstallation code=\"-2\""), std::string::npos);

    fs::remove(Path("State.xml"));
    fs::remove_all(target_);
    fs::create_directories(target_);
    dialog.on_ask = [&](const std::string&) {
        fs::remove(Path("drive"));
        fs::create_directory_symlink(Path("set/dvd2"), Path("drive"));
        return 1;
    };
    EXPECT_EQ(RunFlow(Path("drive"), true, true, true, &failed), 0);
    VClearDialog();
    EXPECT_EQ(failed, 0);
    std::vector<std::string> expected;
    for (const auto& [file, content] : kFiles)
        expected.push_back(file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(TargetFiles(), expected);
}

TEST_F(MultiTest, BreakWhileLoadingCancelsAndFlagsTheRun) {
    MakeMedium(kTwoDiscs, Path("set"));
    CallbackDialog dialog;
    bool fired = false;
    dialog.on_progress = [&] {
        if (fired) return;
        fired = true;
        std::thread([] { WatchBreakAll(WatchProcessThread()); }).join();
    };
    ASSERT_EQ(WSetDialog(&dialog), 0);
    int failed = 0;
    EXPECT_EQ(RunFlow(Path("set/dvd1"), true, false, false, &failed), 8);
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(fired);
    EXPECT_EQ(RootAttr("state"), "finished");
    EXPECT_NE(State().find("<FinishedInstallation code=\"-2\""), std::string::npos);
    EXPECT_GE(InstRunState().error_count, 1);
}

// A package that install.xml lists but no pkg_descr folder describes is
// reported and not processed; the others load.
TEST_F(MultiTest, PackageWithoutDescriptionIsReportedAndNotProcessed) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "dvds": 2, "loglevel": "DEBUG",
      "packages": [
       {"name": "p1", "components": [{"name": "m", "files": [
          {"name": "one.txt", "origin": "f", "target": "bin", "content": "one\n"}]}]},
       {"name": "q", "listname": "ghost", "components": [{"name": "m", "files": [
          {"name": "q.txt", "origin": "f", "target": "bin", "content": "q\n"}]}]},
       {"name": "p3", "dvd": 2, "components": [{"name": "m", "files": [
          {"name": "three.txt", "origin": "f", "target": "bin", "content": "3\n"}]}]}]})",
               Path("set"));
    EXPECT_EQ(RunFlow(Path("set/dvd1"), true, false), 0);
    EXPECT_TRUE(Logged("LMReadPkgDescFromAdditionalDir(): description not found [ghost]"));
    EXPECT_FALSE(Logged("starting processing of ghost"));
    EXPECT_EQ(PackageStates(), (std::vector<std::string>{"p1:extracted"}));
    for (const auto& e : fs::recursive_directory_iterator(target_))
        EXPECT_EQ(e.path().filename().string().find("q.txt"), std::string::npos) << e.path();
}

}  // namespace
