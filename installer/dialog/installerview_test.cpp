// Tests of the dialog window under Xvfb: the real FLTK widgets are driven
// with do_callback and Fl::handle and read back (labels, values, active
// states, radio states); message boxes, the run thread and the reboot are
// test doubles. Skipped when no Xvfb can be started.
#include "installer/dialog/installerview.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Window.H>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <md5.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <thread>

#include "installer/app/instapp.h"
#include "installer/app/instlog.h"
#include "installer/app/instreg.h"
#include "installer/app/instrun.h"
#include "installer/engine/instmulti.h"
#include "installer/engine/instpkg.h"
#include "installer/inst_test_util.h"
#include "installer/xml/sysdesc.h"
#include "platform/path.h"

// Xlib after the test framework: its macros (None, Bool) clash with it.
#include <FL/x.H>

namespace fs = std::filesystem;

// Font and X libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\nleak:libX11\nleak:libfltk\n";
}

namespace {

struct TestEffects : InstViewEffects {
    std::vector<std::pair<std::string, std::string>> boxes;
    int reboots = 0;
    void MessageBox(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        boxes.emplace_back(text, caption);
        return true;
    }
    int StartRun(InstRunWindow* window) override {
        ExecuteInstallation(window);
        return 0;
    }
    void Reboot() override { ++reboots; }
    void ShowReport(const std::string&) override {}
};

// An Xvfb of the test's own on a free display: Xvfb picks the number itself
// (-displayfd) and writes it to a pipe, so two runs on one host never share
// a display.
struct Xvfb {
    pid_t pid = -1;
    std::string display;  // ":N"
};

Xvfb StartXvfb() {
    Xvfb x;
    int fds[2];
    if (pipe(fds) != 0) return x;
    x.pid = fork();
    if (x.pid == 0) {
        close(fds[0]);
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "800x600x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (x.pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    if (!number.empty()) x.display = ":" + number;
    return x;
}

void StopXvfb(Xvfb* x) {
    if (x->pid > 0) {
        kill(x->pid, SIGTERM);
        waitpid(x->pid, nullptr, 0);
    }
    x->pid = -1;
}

// The suite's display for the in-process tests.
Xvfb g_xvfb;

bool StartSuiteXvfb() {
    g_xvfb = StartXvfb();
    if (g_xvfb.display.empty()) return false;
    setenv("DISPLAY", g_xvfb.display.c_str(), 1);
    return true;
}

class ViewTest : public InstTestDir {
  protected:
    static void SetUpTestSuite() { xvfb_ok_ = StartSuiteXvfb() && InstViewOpenDisplay() == 0; }
    static void TearDownTestSuite() { StopXvfb(&g_xvfb); }
    void SetUp() override {
        if (!xvfb_ok_) GTEST_SKIP() << "no X server (Xvfb) could be started";
        sys_ = Path("sys");
        target_ = Path("target");
        fs::create_directories(sys_);
        fs::create_directories(target_);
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
        if (view_) InstViewDestroy(view_);
        VClearDialog();
        VReleaseCtrl();
        WCloseInstallLog();
        WClosePrintLog();
        VFreeDtds();
        VResetMedium();
        VLogResetState();
    }

    void Open(const std::string& medium = "med") {
        InstCmdLine cl;
        VParseCommandLine({"-p", Path(medium), "-t", target_}, &cl);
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
    std::string Label(int id) { return W(id)->label() ? W(id)->label() : ""; }

    static bool xvfb_ok_;
    std::string sys_, target_;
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

// The focus the model asks for after a run (Print Report) is given once; a
// later refresh leaves the focus where the user or a message box put it.
TEST_F(ViewTest, FocusForPrintReportIsGivenOnce) {
    Open();
    InstDlgState& s = InstViewModel(view_)->State();
    s.print.enabled = true;
    s.focus = "Print Report";
    InstViewRefresh(view_);
    EXPECT_EQ(Fl::focus(), W(1009));
    ASSERT_TRUE(W(1001)->take_focus());
    InstViewRefresh(view_);
    EXPECT_EQ(Fl::focus(), W(1001));
}

// Tests run as root, so the probe that finds no rights is put in.
TEST_F(ViewTest, RunasAdminWithoutRightsLeavesOnlyCancel) {
    MakeMedium(R"({"application": "ZANWS", "version": "3.2.0.0", "runas": "admin", "packages": [
      {"name": "p1", "version": "1.0.0.0", "components": [{"name": "main", "files": [
        {"name": "a.txt", "origin": "f", "target": "bin", "content": "a\n"}]}]}]})",
               Path("admin"));
    const InstAdminProbe before = PSetAdminProbe([] { return -1; });
    Open("admin");
    PSetAdminProbe(before);
    for (int id : {1000, 1009, 1011, 1012, 1013, 1014})
        EXPECT_FALSE(W(id)->active()) << id;
    EXPECT_EQ(Value(1011), 1);
    EXPECT_TRUE(W(1001)->active());
    EXPECT_EQ(Label(1001), "Cancel");
    W(1001)->do_callback();
    EXPECT_FALSE(InstViewWindow(view_)->shown());
    ASSERT_EQ(effects_.boxes.size(), 1u);
    EXPECT_EQ(effects_.boxes[0].first.find(" Warning\t"), 0u);
    EXPECT_NE(effects_.boxes[0].first.find("\tYou must have administrator rights!\n"), std::string::npos);
}

// The 14-pixel Helvetica (for Tahoma 14) on the buttons and the four lines,
// the bold 20 on the group labels, the dialog's font on the radio buttons;
// the icon goes to the window manager, which shows it for the minimised
// window.
TEST_F(ViewTest, FontsOfTheControlsAndTheWindowIcon) {
    Open();
    const struct {
        int id;
        Fl_Font font;
        Fl_Fontsize size;
    } cases[] = {{1000, FL_HELVETICA, 14}, {1001, FL_HELVETICA, 14},      {1009, FL_HELVETICA, 14},
                 {1042, FL_HELVETICA, 14}, {1043, FL_HELVETICA, 14},      {1044, FL_HELVETICA, 14},
                 {1045, FL_HELVETICA, 14}, {1040, FL_HELVETICA_BOLD, 20}, {1041, FL_HELVETICA_BOLD, 20},
                 {1011, FL_HELVETICA, 11}, {1014, FL_HELVETICA, 11}};
    for (const auto& c : cases) {
        EXPECT_EQ(W(c.id)->labelfont(), c.font) << c.id;
        EXPECT_EQ(W(c.id)->labelsize(), c.size) << c.id;
    }
    Atom icon = XInternAtom(fl_display, "_NET_WM_ICON", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(fl_display, fl_xid(InstViewWindow(view_)), icon, 0, 2, False,
                                 AnyPropertyType, &type, &format, &items, &left, &data),
              Success);
    ASSERT_EQ(items, 2u);
    const long* size = reinterpret_cast<const long*>(data);
    EXPECT_EQ(size[0], 32);
    EXPECT_EQ(size[1], 32);
    XFree(data);
}

// Print Report's viewer: the `viewer` setting, started with the report's
// path as its one argument, without waiting.
TEST_F(ViewTest, ReportViewerIsTheViewerSetting) {
    const std::string viewer = Path("viewer.sh");
    Write(viewer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "viewer", viewer.c_str()), 0);
    std::unique_ptr<InstViewEffects> effects = InstViewRealEffects();
    effects->ShowReport(sys_ + "/print report.prn");
    platform::LaunchWaitStartedChildren();
    EXPECT_EQ(Read(viewer + ".args"), sys_ + "/print report.prn\n");
}

// Presses a key in the (modal) box of the caption once it is shown (a
// timeout runs inside the box's own event loop).
struct BoxPress {
    std::string caption;
    int key = FL_Enter;
    bool pressed = false;
    int height = 0;
} g_press;

void PressInBox(void*) {
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) {
        if (w->modal() && w->label() && g_press.caption == w->label()) {
            g_press.height = w->h();
            Fl::e_state = 0;
            Fl::e_keysym = g_press.key;
            Fl::handle(FL_SHORTCUT, w);
            g_press.pressed = true;
            return;
        }
    }
    Fl::repeat_timeout(0.01, PressInBox);
}

// Runs ask on a thread of its own, the way the run thread asks, while this
// thread serves the dialog and presses the key in the box of the caption.
// True when the thread came back.
bool AskFromAnotherThread(const std::function<void()>& ask, const std::string& caption, int key) {
    g_press = BoxPress{caption, key};
    std::atomic<bool> returned{false};
    std::thread run([&] {
        ask();
        returned = true;
    });
    Fl::add_timeout(0.01, PressInBox);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!returned && std::chrono::steady_clock::now() < deadline)
        Fl::wait(0.1);
    Fl::remove_timeout(PressInBox);
    if (!returned) {
        run.detach();  // still waiting for a box that never came
        return false;
    }
    run.join();
    return true;
}

// A message box the run thread asks for is shown by the dialog thread, as
// high as its 30 lines need, and the run thread goes on once Return has
// closed it.
TEST_F(ViewTest, MessagesBoxOfTheRunThreadShowsOnTheDialogThread) {
    std::unique_ptr<InstViewEffects> effects = InstViewRealEffects();
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "Warning\t\t\tline " + std::to_string(i) + "\n";
    ASSERT_TRUE(AskFromAnotherThread([&] { effects->MessageBox(text, "Zan-Installer Messages"); },
                                     "Zan-Installer Messages", FL_Enter))
        << "the run thread still waits for the box";
    EXPECT_TRUE(g_press.pressed);
    EXPECT_GT(g_press.height, 30 * 11);
}

// The next-disc question of a dialog run: OK (Return) goes on, Cancel
// (Escape) cancels.
TEST_F(ViewTest, NextDiscQuestionOfTheRunThread) {
    std::unique_ptr<InstViewEffects> real = InstViewRealEffects();
    view_ = InstViewCreate(real.get());
    ASSERT_EQ(WSetDialog(InstViewModel(view_)), 0);
    const struct {
        int key;
        bool expected;
    } cases[] = {{FL_Enter, true}, {FL_Escape, false}};
    for (const auto& c : cases) {
        bool answer = !c.expected;
        ASSERT_TRUE(AskFromAnotherThread([&] { answer = WAskForNextDisc(); }, "Zan-Installer", c.key));
        EXPECT_TRUE(g_press.pressed);
        EXPECT_EQ(answer, c.expected) << c.key;
    }
    VClearDialog();
    InstViewDestroy(view_);
    view_ = nullptr;
}

TEST_F(ViewTest, OpenRunAndFinishThroughTheWidgets) {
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
    EXPECT_TRUE(InstViewWindow(view_)->shown());
    Fl::e_keysym = FL_Enter;
    Fl::handle(FL_SHORTCUT, InstViewWindow(view_));
    ASSERT_EQ(effects_.boxes.size(), 1u);
    EXPECT_EQ(effects_.boxes[0].second, "Zan-Installer Messages");
    EXPECT_TRUE(InstViewWindow(view_)->shown());

    W(1014)->do_callback();
    EXPECT_EQ(Value(1014), 1);
    EXPECT_EQ(Value(1013), 0);
    W(1000)->do_callback();
    EXPECT_EQ(Label(1042).rfind("Deinstall: ZANWS Version 3.2.0.0", 0), 0u);
    EXPECT_FALSE(W(1000)->active());
    // The run's end arrives through Fl::awake.
    for (int i = 0; i < 200 && !(Label(1001) == "Finish" && W(1001)->active()); ++i)
        Fl::wait(0.01);
    EXPECT_EQ(static_cast<Fl_Progress*>(W(1007))->value(), 100.0f);
    EXPECT_EQ(Label(1043), "100%  ");
    EXPECT_EQ(Label(1045), "");
    EXPECT_EQ(Label(1001), "Finish");
    EXPECT_TRUE(W(1001)->active());
    for (int id : {1000, 1011, 1012, 1013, 1014})
        EXPECT_FALSE(W(id)->active()) << id;
    W(1001)->do_callback();
    EXPECT_FALSE(InstViewWindow(view_)->shown());
    ASSERT_EQ(effects_.boxes.size(), 2u);
    EXPECT_EQ(effects_.boxes[1].first, "Deinstallation\t\tDeinstallation successfully completed.\n");
}

// The titles measured in the dialog's font: about 25, 76 and 133 pixels, well
// away from the steps at 63 and 126.
TEST_F(ViewTest, MessagesLineUpByTheTitleWidthInTheDialogFont) {
    Open();
    CInstallerDlg* dlg = InstViewModel(view_);
    EXPECT_LT(dlg->TextWidth(" Info"), dlg->TextWidth("Deinstallation"));
    const struct {
        const char* title;
        const char* tabs;
    } cases[] = {{" Info", "\t\t\t"}, {"Deinstallation", "\t\t"}, {"Deinstallation imminent", "\t"}};
    for (const auto& c : cases) {
        InstCtrlState().messages.clear();
        ASSERT_EQ(WAddMessage(dlg, "text", c.title), 0);
        EXPECT_EQ(InstCtrlState().messages, std::string(c.title) + c.tabs + "text\n")
            << c.title << " is " << dlg->TextWidth(c.title) << " pixels wide";
    }
}

// In the messages box the texts behind titles of different widths start at
// one pixel column.
TEST_F(ViewTest, MessagesBoxTabsStopEvery64Pixels) {
    Open();
    CInstallerDlg* dlg = InstViewModel(view_);
    const std::string shown = InstViewExpandTabs(" Info\t\t\tA\nDeinstallation\t\tB\nx\ty");
    ASSERT_EQ(shown.find('\t'), std::string::npos);
    const size_t a = shown.find('A'), b = shown.find('B'), second = shown.find('\n') + 1;
    const int column_a = dlg->TextWidth(shown.substr(0, a));
    const int column_b = dlg->TextWidth(shown.substr(second, b - second));
    const int blank = dlg->TextWidth(" ");
    EXPECT_GE(column_a, 192);
    EXPECT_LT(column_a, 192 + blank);
    EXPECT_GE(column_b, 192);
    EXPECT_LT(column_b, 192 + blank);
    const std::string last = shown.substr(shown.rfind('\n') + 1);
    EXPECT_GE(dlg->TextWidth(last.substr(0, last.find('y'))), 64);
}

// The installer program end to end on its own Xvfb: xdotool finds the dialog,
// clicks Installation and Start at their centres from the layout table, the
// run ends in install.log, Finish brings up the messages box and Return closes
// it; the program exits 0 with every file of the medium installed. A
// screenshot of the finished dialog is taken and, when TREL_TEST_OUTPUT
// names a folder, kept there.
class ProgramDialogTest : public InstTestDir {
  protected:
    void SetUp() override {
        for (const char* tool : {"xdotool", "xwd", "timeout", "unzip"})
            if (platform::LaunchFindProgram(tool).empty()) GTEST_SKIP() << tool << " is not installed";
        xvfb_ = StartXvfb();
        if (xvfb_.display.empty()) GTEST_SKIP() << "no X server (Xvfb) could be started";
    }
    void TearDown() override {
        // An installer still waiting for clicks ends with its X server.
        if (installer_.joinable()) {
            StopXvfb(&xvfb_);
            installer_.join();
        }
        StopXvfb(&xvfb_);
        if (HasFailure()) std::cerr << Read(Path("sys/install.log")) << Read(Path("err.txt"));
    }

    // Runs a tool on the test's display for at most `seconds`; its standard
    // output, and its exit code in *code (124 when it ran out of time).
    std::string Tool(std::vector<std::string> args, int* code = nullptr, int seconds = 60) {
        platform::LaunchRequest request;
        request.program = platform::LaunchFindProgram("timeout");
        request.argv = {"timeout", std::to_string(seconds)};
        request.argv.insert(request.argv.end(), args.begin(), args.end());
        request.env = {"PATH=/usr/bin:/bin", "DISPLAY=" + xvfb_.display};
        request.stdout_file = Path("tool.out");
        request.stderr_file = Path("tool.err");
        const platform::LaunchResult r = platform::LaunchRun(request);
        if (code) *code = r.outcome == platform::LaunchOutcome::kExited ? r.code : -1;
        return Read(Path("tool.out"));
    }
    // The first visible window whose name matches, once it is there within
    // `seconds`; "" when it does not come.
    std::string FindWindow(const std::string& name_pattern, int seconds = 60) {
        int code = -1;
        const std::string out =
            Tool({"xdotool", "search", "--sync", "--onlyvisible", "--name", name_pattern}, &code, seconds);
        return code == 0 ? out.substr(0, out.find('\n')) : "";
    }
    // A left click at the centre of a control of the dialog.
    void Click(const std::string& window, int id) {
        const InstRect r = InstViewLayout(id);
        int code = -1;
        Tool({"xdotool", "mousemove", "--window", window, "--sync", std::to_string(r.x + r.w / 2),
              std::to_string(r.y + r.h / 2), "click", "1"},
             &code);
        EXPECT_EQ(code, 0) << "click on " << id << ": " << Read(Path("tool.err"));
    }
    // Polls the file until it holds the text, at most `bound`.
    bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (Read(path).find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // The md5 of each file that package.xml of the zipped package lists.
    std::map<std::string, std::string> PackageMd5s(const std::string& zip) {
        int code = -1;
        const std::string xml = Tool({"unzip", "-p", zip, "package.xml"}, &code);
        EXPECT_EQ(code, 0);
        std::map<std::string, std::string> md5s;
        const std::regex file(R"re(<file name="([^"]+)" md5="([0-9a-f]{32})")re");
        for (std::sregex_iterator it(xml.begin(), xml.end(), file), end; it != end; ++it)
            md5s[(*it)[1]] = (*it)[2];
        return md5s;
    }

    // A medium in med, the settings (sys as the system-description folder, a
    // reboot command that only records), then the installer program without
    // a console option on the test's display.
    void StartInstaller(const std::string& medium_json, std::vector<std::string> options) {
        fs::create_directories(Path("sys"));
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", Path("sys").c_str()), 0);
        const std::string reboot = Path("reboot.sh");
        Write(reboot, "#!/bin/sh\necho reboot > \"$0.txt\"\n");
        fs::permissions(reboot, fs::perms::owner_all);
        ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "reboot_command", reboot.c_str()), 0);
        MakeMedium(medium_json, Path("med"));
        // Font and X libraries keep their caches until the program ends.
        Write(Path("lsan.supp"), "leak:libfontconfig\nleak:libX11\nleak:libfltk\nleak:libXft\n");
        for (const char* option : {"-p", "med", "-t", "target"})
            options.push_back(option[0] == '-' ? option : Path(option));
        installer_ = std::thread([this, options] {
            result_ = Run(INSTALLER_PATH, options, "",
                          {"DISPLAY=" + xvfb_.display, "LSAN_OPTIONS=suppressions=" + Path("lsan.supp")});
            ended_ = true;
        });
    }
    // Waits at most `bound` for the file to exist.
    static bool WaitForFile(const std::string& path, std::chrono::seconds bound) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!fs::exists(path)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Copies a file, for a look after the run, into the folder that
    // TREL_TEST_OUTPUT names, under the name; runs of the test side by side
    // each put a whole file in place. Without the variable nothing is kept
    // outside the test's own folder.
    static void KeepArtefact(const std::string& file, const std::string& name) {
        const char* wanted = getenv("TREL_TEST_OUTPUT");
        if (!wanted || !*wanted) return;
        const std::string folder = wanted;
        const std::string part = folder + "/." + name + "." + std::to_string(getpid());
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (fs::copy_file(file, part, fs::copy_options::overwrite_existing, ec))
            fs::rename(part, folder + "/" + name, ec);
        EXPECT_FALSE(ec) << "the screenshot is not kept: " << ec.message();
    }
    // Waits at most `seconds` for the program's end.
    bool WaitForEnd(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!ended_) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        installer_.join();
        return true;
    }

    Xvfb xvfb_;
    std::thread installer_;
    std::atomic<bool> ended_{false};
    platform::LaunchResult result_;
};

TEST_F(ProgramDialogTest, InstallsThroughTheWindow) {
    const std::string sys = Path("sys"), target = Path("target"), medium = Path("med");
    StartInstaller(R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.2.0.0", "packages": [
      {"name": "p1", "version": "1.0.0.0", "description": "Base", "components": [{"name": "main", "files": [
        {"name": "a.txt", "origin": "f", "target": "bin", "content": "alpha\n"},
        {"name": "big.bin", "origin": "f", "target": "data", "size": 300000, "fill": "random"}]}]},
      {"name": "p2", "version": "1.0.0.0", "components": [{"name": "main", "files": [
        {"name": "words.txt", "origin": "f", "target": "etc", "size": 50000, "fill": "text"}]}]}]})",
                   {});

    const std::string dialog = FindWindow("^Zan-Installer$");
    ASSERT_FALSE(dialog.empty()) << "no dialog window: " << Read(Path("tool.err"));
    Click(dialog, 1011);  // Installation
    Click(dialog, 1000);  // Start
    ASSERT_TRUE(
        WaitForText(sys + "/install.log", "OnFinish(): Reboot code is (0)", std::chrono::seconds(120)))
        << "the run did not end";
    // The log line comes just before the run hands its end to the dialog
    // thread: a click that overtakes it meets a disabled Finish and is
    // repeated.
    std::string messages;
    for (int attempt = 0; attempt < 6 && messages.empty(); ++attempt) {
        Click(dialog, 1001);  // Finish
        messages = FindWindow("^Zan-Installer Messages$", 10);
    }
    ASSERT_FALSE(messages.empty()) << "no messages box after Finish";
    int code = -1;
    Tool({"xwd", "-root", "-silent", "-out", Path("shot.xwd")}, &code);
    EXPECT_EQ(code, 0);
    KeepArtefact(Path("shot.xwd"), "installer-dialog-finished.xwd");
    Tool({"xdotool", "windowfocus", "--sync", messages, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    ASSERT_TRUE(WaitForEnd(60)) << "the program did not end after the messages box";

    ASSERT_EQ(result_.outcome, platform::LaunchOutcome::kExited) << result_.error;
    EXPECT_EQ(result_.code, 0) << Read(Path("err.txt"));
    EXPECT_FALSE(fs::exists(Path("reboot.sh.txt")));
    EXPECT_GT(fs::file_size(Path("shot.xwd")), 0u);
    const struct {
        const char* package;
        const char* file;
        const char* installed;
    } files[] = {{"p1", "a.txt", "bin/a.txt"},
                 {"p1", "big.bin", "data/big.bin"},
                 {"p2", "words.txt", "etc/words.txt"}};
    for (const auto& f : files) {
        const std::map<std::string, std::string> md5s = PackageMd5s(medium + "/" + f.package + ".zip");
        ASSERT_EQ(md5s.count(f.file), 1u) << f.file;
        char digest[MD5_DIGEST_STRING_LENGTH];
        const std::string path = target + "/" + f.installed;
        ASSERT_NE(MD5File(path.c_str(), digest), nullptr) << path;
        EXPECT_EQ(digest, md5s.at(f.file)) << path;
    }
    EXPECT_EQ(Read(target + "/bin/a.txt"), "alpha\n");
}

// A script that asks for a reboot: at the run's end the messages box comes
// by itself; after it, with -n, the reboot becomes exit code 100 and Finish
// ends the program with it.
TEST_F(ProgramDialogTest, RebootAskedByAScriptEndsWithCode100UnderNoReboot) {
    StartInstaller(R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.2.0.0", "packages": [
      {"name": "p1", "version": "1.0.0.0", "scripts": {"post": [{"name": "post.sh", "origin": "s", "target": "s",
        "type": "exec", "content": "#!/bin/sh\nexit 10\n"}]},
       "components": [{"name": "main", "files": [
        {"name": "a.txt", "origin": "f", "target": "bin", "content": "alpha\n"}]}]}]})",
                   {"-n"});
    const std::string dialog = FindWindow("^Zan-Installer$");
    ASSERT_FALSE(dialog.empty()) << "no dialog window: " << Read(Path("tool.err"));
    Click(dialog, 1000);  // Start, Installation being checked
    const std::string messages = FindWindow("^Zan-Installer Messages$", 120);
    ASSERT_FALSE(messages.empty()) << "no messages box at the run's end";
    int code = -1;
    Tool({"xdotool", "windowfocus", "--sync", messages, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    // Finish is enabled once the messages box has closed; a click that comes
    // before is repeated.
    for (int attempt = 0; attempt < 6 && !ended_; ++attempt) {
        Click(dialog, 1001);
        WaitForEnd(10);
    }
    ASSERT_TRUE(ended_) << "Finish did not end the program";
    ASSERT_EQ(result_.outcome, platform::LaunchOutcome::kExited) << result_.error;
    EXPECT_EQ(result_.code, 100) << Read(Path("err.txt"));
    EXPECT_FALSE(fs::exists(Path("reboot.sh.txt")));
    EXPECT_EQ(Read(Path("target/bin/a.txt")), "alpha\n");
    EXPECT_NE(Read(Path("sys/install.log")).find("OnFinish(): Reboot code is (10)"), std::string::npos);
}

// A script's fatal answer (-32) in an update: Finish reads Abort, Print
// Report opens print.prn in the `viewer` setting, and the program ends with
// exit code -1 after the messages.
TEST_F(ProgramDialogTest, FatalScriptInAnUpdateOffersTheReportAndAbort) {
    fs::create_directories(Path("sys"));
    Write(Path("sys/system.xml"),
          "<?xml version=\"1.0\"?>\n<system application=\"ZANWS\" version=\"3.1.0.0\" "
          "build=\"1.0\" targetpath=\"" +
              Path("target") + "\"/>\n");
    const std::string viewer = Path("viewer.sh");
    Write(viewer, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"$0.args\"\n");
    fs::permissions(viewer, fs::perms::owner_all);
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "viewer", viewer.c_str()), 0);
    StartInstaller(R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.2.0.0", "packages": [
      {"name": "p1", "version": "1.0.0.0", "scripts": {"post": [{"name": "post.sh", "origin": "s", "target": "s",
        "type": "exec", "content": "#!/bin/sh\nexit 224\n"}]},
       "components": [{"name": "main", "files": [
        {"name": "a.txt", "origin": "f", "target": "bin", "content": "alpha\n"}]}]}]})",
                   {});
    const std::string dialog = FindWindow("^Zan-Installer$");
    ASSERT_FALSE(dialog.empty()) << "no dialog window: " << Read(Path("tool.err"));
    Click(dialog, 1000);  // Start, Update being checked
    ASSERT_TRUE(
        WaitForText(Path("sys/install.log"), "OnFinish(): Reboot code is (-32)", std::chrono::seconds(120)))
        << "the run did not end";
    // Print Report is enabled once the dialog thread has the run's end.
    bool viewed = false;
    for (int attempt = 0; attempt < 6 && !viewed; ++attempt) {
        Click(dialog, 1009);
        viewed = WaitForFile(viewer + ".args", std::chrono::seconds(10));
    }
    ASSERT_TRUE(viewed) << "Print Report started no viewer";
    std::string report;
    ASSERT_EQ(platform::PathResolve(Path("sys/print.prn"), &report), platform::kPathOk);
    EXPECT_EQ(Read(viewer + ".args"), report + "\n");
    Click(dialog, 1001);  // Abort
    const std::string messages = FindWindow("^Zan-Installer Messages$");
    ASSERT_FALSE(messages.empty()) << "no messages box after Abort";
    int code = -1;
    Tool({"xdotool", "windowfocus", "--sync", messages, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    ASSERT_TRUE(WaitForEnd(60)) << "the program did not end after the messages box";
    ASSERT_EQ(result_.outcome, platform::LaunchOutcome::kExited) << result_.error;
    EXPECT_EQ(result_.code, -1) << Read(Path("err.txt"));
}

// A failed first installation: the run thread shows the coming deinstallation
// at once in the messages box and waits for it; after Return the installed
// packages are removed, and Finish shows the end.
TEST_F(ProgramDialogTest, FailedFirstInstallationShowsTheRollbackFirst) {
    StartInstaller(R"({"application": "ZANWS", "loglevel": "DEBUG", "version": "3.2.0.0", "packages": [
      {"name": "p1", "version": "1.0.0.0", "priority": "1", "components": [{"name": "main", "files": [
        {"name": "a.txt", "origin": "f", "target": "bin", "content": "alpha\n"}]}]},
      {"name": "p2", "version": "1.0.0.0", "priority": "2", "scripts": {"post": [{"name": "post.sh",
        "origin": "s", "target": "s", "type": "exec", "content": "#!/bin/sh\nexit 224\n"}]},
       "components": [{"name": "main", "files": [
        {"name": "b.txt", "origin": "f", "target": "etc", "content": "beta\n"}]}]}]})",
                   {});
    const std::string dialog = FindWindow("^Zan-Installer$");
    ASSERT_FALSE(dialog.empty()) << "no dialog window: " << Read(Path("tool.err"));
    Click(dialog, 1000);  // Start, Installation being checked
    const std::string imminent = FindWindow("^Zan-Installer Messages$", 120);
    ASSERT_FALSE(imminent.empty()) << "no messages box before the deinstallation";
    EXPECT_EQ(Read(Path("sys/install.log")).find("start of session ===---", 100), std::string::npos)
        << "the deinstallation began before the box was closed";
    int code = -1;
    Tool({"xdotool", "windowfocus", "--sync", imminent, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    ASSERT_TRUE(WaitForText(Path("sys/install.log"), "OnFinish(): Reboot code is", std::chrono::seconds(120)))
        << "the run did not end";
    std::string messages;
    for (int attempt = 0; attempt < 6 && messages.empty(); ++attempt) {
        Click(dialog, 1001);  // Finish
        messages = FindWindow("^Zan-Installer Messages$", 10);
    }
    ASSERT_FALSE(messages.empty()) << "no messages box after Finish";
    Tool({"xdotool", "windowfocus", "--sync", messages, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    ASSERT_TRUE(WaitForEnd(60)) << "the program did not end after the messages box";
    ASSERT_EQ(result_.outcome, platform::LaunchOutcome::kExited) << result_.error;
    EXPECT_EQ(result_.code, -1);
    EXPECT_FALSE(fs::exists(Path("target/bin/a.txt")));
    EXPECT_FALSE(fs::exists(Path("target/etc/b.txt")));
    EXPECT_FALSE(fs::exists(Path("sys/system.xml")));
    EXPECT_NE(Read(Path("sys/install.log")).find("already installed packages are going to be deinstalled!"),
              std::string::npos);
}

// An update killed while it activates (p1 done, p2 killed in its pre
// script): the dialog the operator starts next first finishes it and says so
// in the messages box, before its window offers anything; Return closes the
// box, the window offers Repair and Deinstallation, Cancel and Return end the
// program with 0. Every file is at the new version, and nothing of the
// killed run is left.
TEST_F(ProgramDialogTest, AnUpdateKilledWhileActivatingIsFinishedBeforeOperationsAreOffered) {
    const std::string sys = Path("sys"), target = Path("target");
    fs::create_directories(sys);
    fs::create_directories(target);
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "sysconf", sys.c_str()), 0);
    ASSERT_EQ(WRegWriteString(platform::kRegUser, kInstRegKey, "statusfile", Path("State.xml").c_str()), 0);
    auto medium = [&](const char* version, const char* pkg_version, const std::string& pre) {
        return std::string(R"({"application": "ZANWS", "loglevel": "DEBUG", "version": ")") + version +
               R"(", "repairable": "true", "packages": [
          {"name": "p1", "version": ")" + pkg_version + R"(", "priority": "1", "components": [{"name": "main",
           "files": [{"name": "a.txt", "origin": "f", "target": "bin", "content": "a )" + pkg_version + R"(\n"}]}]},
          {"name": "p2", "version": ")" + pkg_version + R"(", "priority": "2", "scripts": {"pre": [)" + pre +
               R"(]}, "components": [{"name": "main",
           "files": [{"name": "b.txt", "origin": "f", "target": "etc", "content": "b )" + pkg_version + R"(\n"}]}]}]})";
    };
    const std::string wait = R"({"name": "wait.sh", "origin": "s", "target": "s", "type": "exec", "content":
      "#!/bin/sh\ntouch ')" + Path("mark") + R"('\ni=0\nwhile [ ! -e ')" + Path("go") +
                             R"(' ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n"})";
    MakeMedium(medium("3.2.0.0", "1.0.0.0", wait), Path("v1"));
    Write(Path("go"), "");
    ASSERT_EQ(Run(INSTALLER_PATH, {"-c", "-i", "-p", Path("v1"), "-t", target}).code, 0) << Read(Path("err.txt"));
    fs::remove(Path("go"));
    fs::remove(Path("mark"));
    const std::string v2 = medium("3.3.0.0", "1.1.0.0", wait);
    MakeMedium(v2, Path("med"));
    const pid_t pid = LaunchInstaller({"-c", "-u", "-x", "-p", Path("med"), "-t", target});
    ASSERT_TRUE(AwaitFile(Path("mark")));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    Write(Path("go"), "");
    ASSERT_EQ(Read(target + "/bin/a.txt"), "a 1.1.0.0\n");
    ASSERT_EQ(Read(target + "/etc/b.txt"), "b 1.0.0.0\n");

    StartInstaller(v2, {});
    const std::string told = FindWindow("^Zan-Installer Messages$", 120);
    ASSERT_FALSE(told.empty()) << "no messages box about the interrupted update";
    EXPECT_EQ(Read(target + "/etc/b.txt"), "b 1.1.0.0\n");
    int code = -1;
    Tool({"xdotool", "windowfocus", "--sync", told, "key", "Return"}, &code);
    EXPECT_EQ(code, 0) << Read(Path("tool.err"));
    const std::string dialog = FindWindow("^Zan-Installer$");
    ASSERT_FALSE(dialog.empty()) << "no dialog window: " << Read(Path("tool.err"));
    std::string messages;
    for (int attempt = 0; attempt < 6 && messages.empty(); ++attempt) {
        Click(dialog, 1001);  // Cancel
        messages = FindWindow("^Zan-Installer Messages$", 10);
    }
    ASSERT_FALSE(messages.empty()) << "no messages box after Cancel";
    Tool({"xdotool", "windowfocus", "--sync", messages, "key", "Return"}, &code);
    ASSERT_TRUE(WaitForEnd(60)) << "the program did not end after the messages box";
    ASSERT_EQ(result_.outcome, platform::LaunchOutcome::kExited) << result_.error;
    EXPECT_EQ(result_.code, 0) << Read(Path("err.txt"));
    EXPECT_NE(Read(sys + "/install.log").find("WResumeInterruptedRun(): ended with exit code 110"),
              std::string::npos);
    EXPECT_EQ(Read(target + "/bin/a.txt"), "a 1.1.0.0\n");
    EXPECT_EQ(Read(target + "/etc/b.txt"), "b 1.1.0.0\n");
    for (const auto& entry : fs::recursive_directory_iterator(target))
        EXPECT_EQ(entry.path().string().find("~INS~TMP~"), std::string::npos) << entry.path();
    EXPECT_FALSE(fs::exists(sys + "/InstallRun.txt"));
    const std::string state = Read(Path("State.xml"));
    EXPECT_NE(state.find("<FinishedInstallation code=\"0\""), std::string::npos) << state;
    EXPECT_EQ(Read(sys + "/system.xml").find("ver_minor=\"0\""), std::string::npos);
}

}  // namespace
