// Tests of the dialog window under Xvfb: the real FLTK widgets are driven
// with do_callback and Fl::handle and read back (labels, values, active
// states, radio states); message boxes, the run thread and the reboot are
// test doubles. Skipped when no Xvfb can be started.
#include "installer/installerview.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "installer/inst_test_util.h"
#include "installer/instapp.h"
#include "installer/instlog.h"
#include "installer/instpkg.h"
#include "installer/instreg.h"
#include "installer/instrun.h"
#include "installer/sysdesc.h"

namespace fs = std::filesystem;

// Font and X libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by its name, hence the C linkage. Each line of the string
    // hides the leaks whose allocation stack passes through a matching module or function.
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\n";
}

namespace {

struct TestEffects : InstViewEffects {
    std::vector<std::pair<std::string, std::string>> boxes;
    int reboots = 0;
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
    }
    // Runs the installation on the calling thread, so it is over when this returns. What the run
    // posted through Fl::awake still waits for the event loop, which the test has to turn itself.
    int StartRun(InstRunWindow* window) override {
        ExecuteInstallation(window);
        return 0;
    }
    void Reboot() override { ++reboots; }
    void ShowReport(const std::string&) override {}
};

// Starts Xvfb on a free display (-displayfd) for the whole suite.
pid_t g_xvfb = -1;

// The number Xvfb writes to the pipe serves twice: it names the display for DISPLAY, and its
// arrival shows that the server has picked one, so no sleep is needed.
bool StartXvfb() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    g_xvfb = fork();
    if (g_xvfb == 0) {
        close(fds[0]);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        // If exec fails, the child ends without running the exit handlers copied from the test
        // process. Its end of the pipe closes, the parent reads nothing and StartXvfb returns
        // false.
        _exit(127);
    }
    // The parent has to drop its own write end; otherwise a child that dies early would never
    // cause end of file and the read below would block for good.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (number.empty()) return false;
    // For "99\n" the loop leaves number at "99" and DISPLAY becomes ":99".
    setenv("DISPLAY", (":" + number).c_str(), 1);
    return true;
}

class ViewTest : public InstTestDir {
  protected:
    // The order matters: the display can be opened only after StartXvfb has set DISPLAY. If either
    // step fails, each test of the suite skips itself in SetUp.
    static void SetUpTestSuite() { xvfb_ok_ = StartXvfb() && InstViewOpenDisplay() == 0; }
    static void TearDownTestSuite() {
        // Keeps the -1 of a failed fork away from kill, where it would address every process the
        // user may signal.
        if (g_xvfb > 0) {
            kill(g_xvfb, SIGTERM);
            waitpid(g_xvfb, nullptr, 0);
        }
    }
    void SetUp() override {
        if (!xvfb_ok_) GTEST_SKIP() << "no X server (Xvfb) could be started";
        sys_ = Path("sys");
        target_ = Path("target");
        fs::create_directories(sys_);
        fs::create_directories(target_);
        // The settings folder is the test's own, so the user's settings stay untouched. Open reads
        // the value back through VReadRegistrySettings.
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", sys_.c_str()), 0);
        InstRunState() = InstRun{};
        VLogResetState();
        InstCtrlState().messages.clear();
        VResetProgress();
        MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "build": "1.0", "repairable": "true",
          "packages": [{"name": "p1", "version": "1.0.0.0", "components": [{"name": "main", "files": [
            {"name": "a.txt", "origin": "f", "target": "bin", "content": "a\n"}]}]}]})",
                   Path("med"));
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, when no view was created.
        if (view_) InstViewDestroy(view_);
        VClearDialog();
        VReleaseCtrl();
        WCloseInstallLog();
        WClosePrintLog();
        VFreeDtds();
        VResetMedium();
        VLogResetState();
    }

    // Takes the dialog from command line to shown window. The settings have to be read before the
    // model is set up, and the refresh then carries the model's state to the widgets. A test that
    // wants an earlier installation writes system.xml before calling this.
    void Open() {
        InstCmdLine cl;
        VParseCommandLine({"-p", Path("med"), "-t", target_}, &cl);
        VReadRegistrySettings();
        VSetupDtds(false);
        view_ = InstViewCreate(&effects_);
        ASSERT_EQ(WSetDialog(InstViewModel(view_)), 0);
        InstDlgOpen(InstViewModel(view_));
        InstViewRefresh(view_);
        InstViewWindow(view_)->show();
        Fl::check();
    }
    Fl_Widget* W(int id) { return InstViewControl(view_, id); }
    int Value(int id) { return static_cast<Fl_Button*>(W(id))->value(); }
    // A widget without a label returns NULL, from which no std::string may be built.
    std::string Label(int id) { return W(id)->label() ? W(id)->label() : ""; }

    static bool xvfb_ok_;
    std::string sys_, target_;
    // The view is given a pointer to this, so it must outlive view_; TearDown destroys the view
    // while the fixture's members still exist.
    TestEffects effects_;
    InstView* view_ = nullptr;
};
bool ViewTest::xvfb_ok_ = false;

TEST_F(ViewTest, LayoutInPixelsFromDialogUnits) {
    Open();
    EXPECT_EQ(InstViewWindow(view_)->w(), 540);
    EXPECT_EQ(InstViewWindow(view_)->h(), 487);
    EXPECT_STREQ(InstViewWindow(view_)->label(), "Zan-Installer");
    Fl_Widget* start = W(1000);
    EXPECT_EQ(start->x(), 45);
    EXPECT_EQ(start->y(), 438);
    EXPECT_EQ(W(1042)->x(), 70);
    EXPECT_EQ(W(1042)->w(), 370);
    EXPECT_EQ(Label(1040), "Operation Mode");
}

TEST_F(ViewTest, OpenRunAndFinishThroughTheWidgets) {
    // Application, version, build and target equal those of the medium and command line, so the
    // dialog opens on a product that is already installed.
    Write(sys_ + "/system.xml",
          "<?xml version=\"1.0\"?>\n<system application=\"ZANWS\" version=\"3.2.0.0\" "
          "build=\"1.0\" targetpath=\"" +
              target_ + "\"/>\n");
    Open();
    // Allowed 12: Repair and Deinstallation, Repair checked.
    EXPECT_FALSE(W(1011)->active());
    EXPECT_FALSE(W(1012)->active());
    EXPECT_TRUE(W(1013)->active());
    EXPECT_TRUE(W(1014)->active());
    EXPECT_EQ(Value(1013), 1);
    EXPECT_EQ(Value(1014), 0);
    EXPECT_EQ(Label(1001), "Cancel");
    EXPECT_TRUE(W(1000)->active());

    // The close box is ignored; Enter shows the messages and keeps the window.
    InstViewWindow(view_)->do_callback();
    // FLTK's default window callback would hide the window here.
    EXPECT_TRUE(InstViewWindow(view_)->shown());
    // No real key event is sent, so the key that a shortcut handler looks up has to be set by hand
    // first.
    Fl::e_keysym = FL_Enter;
    Fl::handle(FL_SHORTCUT, InstViewWindow(view_));
    ASSERT_EQ(effects_.boxes.size(), 1u);
    EXPECT_EQ(effects_.boxes[0].second, "Zan-Installer Messages");
    EXPECT_TRUE(InstViewWindow(view_)->shown());

    W(1014)->do_callback();
    // do_callback does not toggle a button as a click would, so both radio values seen here were
    // set by the view's callback.
    EXPECT_EQ(Value(1014), 1);
    EXPECT_EQ(Value(1013), 0);
    W(1000)->do_callback();
    EXPECT_EQ(Label(1042).rfind("Deinstall: ZANWS Version 3.2.0.0", 0), 0u);
    EXPECT_FALSE(W(1000)->active());
    // The run's end arrives through Fl::awake.
    for (int i = 0; i < 200 && !(Label(1001) == "Finish" && W(1001)->active()); ++i)
        Fl::wait(0.01);
    // The loop gives up silently after 200 waits of at most 10 ms, about two seconds; these checks
    // are what reports a run that did not finish.
    EXPECT_EQ(static_cast<Fl_Progress*>(W(1007))->value(), 100.0f);
    EXPECT_EQ(Label(1043), "100%  ");
    EXPECT_EQ(Label(1045), "");
    EXPECT_EQ(Label(1001), "Finish");
    EXPECT_TRUE(W(1001)->active());
    for (int id : {1000, 1011, 1012, 1013, 1014})
        EXPECT_FALSE(W(id)->active()) << id;
    W(1001)->do_callback();
    EXPECT_FALSE(InstViewWindow(view_)->shown());
    // The first box is the one Enter opened, so Finish must have added exactly one, the result.
    ASSERT_EQ(effects_.boxes.size(), 2u);
    EXPECT_EQ(effects_.boxes[1].first, "Deinstallation\t\t\tDeinstallation successfully completed.\n");
}

}  // namespace
