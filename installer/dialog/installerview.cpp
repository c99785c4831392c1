// The installer's main dialog on screen (see installerview.h).
#include "installer/dialog/installerview.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Round_Button.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <map>
#include <span>
#include <thread>
#include <vector>

#include "installer/app/instapp.h"
#include "installer/app/instexec.h"
#include "installer/app/instreg.h"

namespace {

// Both sides in pixels of the two large pictures. Picture and Fl_RGB_Image must be given the same
// size: the image reads 72 * 72 * 3 = 15552 bytes from the buffer.
const int kBitmapSize = 72;
// The dialog's own font, MS Shell Dlg 8 (8 points at 96 pixels an inch).
const Fl_Font kDialogFont = FL_HELVETICA;
// 8 points at 96 pixels an inch are 8 * 96 / 72 = 10.67 pixels, rounded up to 11.
const Fl_Fontsize kDialogSize = 11;
const Fl_Fontsize kTextSize = 14;
const Fl_Fontsize kLabelSize = 20;

// Control ids of the buttons and bars, in dialog units.
struct UnitControl {
    int id;
    int x, y, w, h;
};
// OnButton and InstViewRefresh name these ids literally, so an id changed here has to change there
// too.
const UnitControl kButtons[] = {
    {1000, 30, 270, 100, 16}, {1001, 230, 270, 100, 16}, {1009, 230, 246, 100, 16}};
const UnitControl kBars[] = {{1007, 45, 183, 270, 12}, {1008, 45, 214, 270, 12}};
// The ids must stay consecutive and in the model's order: OnButton turns id - 1011 into the radio
// index, and InstViewRefresh goes back with 1011 + i.
const UnitControl kRadios[] = {
    {1011, 45, 78, 80, 8}, {1012, 45, 92, 80, 8}, {1013, 45, 109, 80, 8}, {1014, 45, 124, 80, 8}};
// Frames only. Their id of -1 is not read: they are neither entered in the controls map nor found
// by InstViewLayout.
const UnitControl kGroups[] = {{-1, 30, 52, 300, 89}, {-1, 30, 144, 300, 94}};

// The six statics in pixels: left, top, right, bottom.
struct PixelStatic {
    int id;
    int left, top, right, bottom;
};
// The order counts: BuildControls takes the first two as bold headings and the other four as texts
// that start empty.
const PixelStatic kStatics[] = {{1040, 60, 100, 180, 124}, {1041, 60, 250, 180, 274},
                                {1042, 70, 280, 440, 296}, {1043, 440, 280, 480, 296},
                                {1044, 70, 330, 440, 346}, {1045, 440, 330, 480, 346}};

// The project's own pictures: a blue disc on white (137), a green gear-like
// ring (136) and the same disc small as the icon (128).
std::vector<unsigned char> Picture(int size, unsigned char r, unsigned char g, unsigned char b, bool ring) {
    std::vector<unsigned char> px(size_t(size) * size * 3, 255);
    // The centre lies between pixels for an even size (35.5 for 72), which keeps the disc
    // symmetrical; the same value serves as the radius.
    const float c = (size - 1) / 2.0f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float dx = x - c, dy = y - c, d2 = dx * dx + dy * dy, outer = c * c;
            // Squared distances save the root. A quarter of the squared radius is half the radius,
            // so the ring's hole reaches 17.75 pixels out of 35.5.
            const bool inside = d2 <= outer && (!ring || d2 >= outer / 4);
            if (!inside) continue;
            unsigned char* p = &px[(size_t(y) * size + x) * 3];
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    return px;
}

class DialogWindow : public Fl_Double_Window {
  public:
    DialogWindow(int w, int h, const char* label) : Fl_Double_Window(w, h, label) {}
    std::function<void()> on_ok_cancel;
    // Takes Return and Escape before the base class sees them. Returning 1 marks the key as used,
    // so FLTK does not go on to its own Escape handling, which would run the window's callback.
    int handle(int event) override {
        if (event == FL_SHORTCUT &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter || Fl::event_key() == FL_Escape)) {
            if (on_ok_cancel) on_ok_cancel();
            return 1;
        }
        return Fl_Double_Window::handle(event);
    }
};

}  // namespace

// Hands the model's outside calls to the effects, the wake to Fl::awake and
// the close to the window.
class ViewShell : public InstDlgShell {
  public:
    InstView* view = nullptr;
    // Not owned; it has to outlive every call the model makes through the shell.
    InstViewEffects* effects = nullptr;
    void MessageBox(const std::string& text, const std::string& caption) override {
        effects->MessageBox(text, caption);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        return effects->AskOkCancel(text, caption);
    }
    int StartRun(InstRunWindow* window) override { return effects->StartRun(window); }
    void Reboot() override { effects->Reboot(); }
    void ShowReport(const std::string& path) override { effects->ShowReport(path); }
    void Wake() override;
    void Close() override;
    int TextWidth(const std::string& text) override;
};

// Everything behind one dialog. Members are destroyed in reverse order, so the window goes before
// the model its callbacks use, and the model before the shell whose address it was given.
struct InstView {
    ViewShell shell;
    std::unique_ptr<CInstallerDlg> model;
    std::unique_ptr<DialogWindow> window;
    // Control id to widget. The pointers are borrowed: the window owns its children and deletes
    // them.
    std::map<int, Fl_Widget*> controls;
    // Fl_RGB_Image keeps a pointer to these bytes instead of a copy, so the vectors must not be
    // resized and are declared before the images to outlive them.
    std::vector<unsigned char> px137, px136, px128;
    std::unique_ptr<Fl_RGB_Image> img137, img136, icon128;
    std::string focus_given;  // the model's focus last given to a control
};

namespace {

// Runs on the dialog thread, either as the Fl::awake handler that Wake queues or from Tick. The
// model is pumped first so that the refresh already shows the outcome.
void Pump(void* data) {
    InstView* view = static_cast<InstView*>(data);
    InstDlgPump(view->model.get());
    InstViewRefresh(view);
}

// Re-arms itself four times a second, so model changes that no Wake announced still reach the
// screen. It also runs inside a message box's own event loop. InstViewDestroy has to remove it
// before the view goes.
void Tick(void* data) {
    Pump(data);
    Fl::repeat_timeout(0.25, Tick, data);
}

// Shared callback of the push and radio buttons: the id is found by searching the map for the
// widget. The closing refresh lets the model's state overrule what FLTK changed on the click
// itself.
void OnButton(Fl_Widget* w, void* data) {
    InstView* view = static_cast<InstView*>(data);
    CInstallerDlg* dlg = view->model.get();
    int id = 0;
    for (const auto& [control_id, control] : view->controls)
        if (control == w) id = control_id;
    if (id == 1000) InstDlgOnStart(dlg);
    if (id == 1001) InstDlgOnFinish(dlg);
    if (id == 1009) InstDlgOnPrintReport(dlg);
    // 1013, for example, becomes index 2.
    if (id >= 1011 && id <= 1014) InstDlgOnRadio(dlg, id - 1011);
    InstViewRefresh(view);
}

// The close box is ignored: the dialog closes through Finish only.
void OnWindowClose(Fl_Widget*, void*) {}

// The new box joins the FLTK group that is currently open, so this must run before the window's
// end(). The text is copied and need not outlive the call.
Fl_Box* AddStatic(InstView* view, const PixelStatic& s, const char* text, Fl_Font font, Fl_Fontsize size) {
    Fl_Box* box = new Fl_Box(s.left, s.top, s.right - s.left, s.bottom - s.top);
    box->copy_label(text);
    box->labelfont(font);
    box->labelsize(size);
    // Only the two lines are cut at their boxes, so they keep clear of the
    // percentages; the labels and percentages may run past their narrow boxes
    // into free space rather than lose a word or the percent sign.
    const bool line = s.id == 1042 || s.id == 1044;
    box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | (line ? FL_ALIGN_CLIP : 0));
    view->controls[s.id] = box;
    return box;
}

// Relies on the window's constructor having opened it as the current group: each widget created
// here becomes its child. The frames come first so that they are drawn beneath the controls.
void BuildControls(InstView* view) {
    for (const UnitControl& g : kGroups) {
        const InstRect r = InstDlgUnitsToPixels(g.x, g.y, g.w, g.h);
        new Fl_Box(FL_ENGRAVED_FRAME, r.x, r.y, r.w, r.h, nullptr);
    }
    for (const UnitControl& b : kButtons) {
        const InstRect r = InstDlgUnitsToPixels(b.x, b.y, b.w, b.h);
        Fl_Button* button = new Fl_Button(r.x, r.y, r.w, r.h);
        button->labelsize(kTextSize);
        button->callback(OnButton, view);
        view->controls[b.id] = button;
    }
    for (const UnitControl& b : kBars) {
        const InstRect r = InstDlgUnitsToPixels(b.x, b.y, b.w, b.h);
        Fl_Progress* bar = new Fl_Progress(r.x, r.y, r.w, r.h);
        bar->minimum(0);
        bar->maximum(100);
        bar->selection_color(FL_BLUE);
        view->controls[b.id] = bar;
    }
    for (const UnitControl& b : kRadios) {
        const InstRect r = InstDlgUnitsToPixels(b.x, b.y, b.w, b.h);
        Fl_Round_Button* radio = new Fl_Round_Button(r.x, r.y, r.w, r.h);
        // FLTK switches off the other radio buttons of the same parent; as direct children of the
        // window, the four form one group.
        radio->type(FL_RADIO_BUTTON);
        radio->labelfont(kDialogFont);
        radio->labelsize(kDialogSize);
        radio->callback(OnButton, view);
        view->controls[b.id] = radio;
    }
    AddStatic(view, kStatics[0], "Operation Mode", FL_HELVETICA_BOLD, kLabelSize);
    AddStatic(view, kStatics[1], "Progress", FL_HELVETICA_BOLD, kLabelSize);
    for (int i = 2; i < 6; ++i)
        AddStatic(view, kStatics[i], "", FL_HELVETICA, kTextSize);
}

void BuildPictures(InstView* view) {
    view->px137 = Picture(kBitmapSize, 30, 80, 200, false);
    view->px136 = Picture(kBitmapSize, 40, 160, 60, true);
    view->px128 = Picture(32, 30, 80, 200, false);
    view->img137 = std::make_unique<Fl_RGB_Image>(view->px137.data(), kBitmapSize, kBitmapSize, 3);
    view->img136 = std::make_unique<Fl_RGB_Image>(view->px136.data(), kBitmapSize, kBitmapSize, 3);
    view->icon128 = std::make_unique<Fl_RGB_Image>(view->px128.data(), 32, 32, 3);
    Fl_Box* b137 = new Fl_Box(46, 8, kBitmapSize, kBitmapSize);
    b137->image(view->img137.get());
    Fl_Box* b136 = new Fl_Box(128, 8, kBitmapSize, kBitmapSize);
    b136->image(view->img136.get());
    // Set before the window is shown, so the window manager gets the icon from the start.
    view->window->icon(view->icon128.get());
}

// Runs at every refresh, so the label is copied only when it differs; a new button's label is null
// and must not be compared. The value is set for radio buttons only, because on a push button it
// means pressed. Setting it does not clear the neighbours, so each radio button needs its own
// call.
void SetButton(Fl_Widget* w, const InstDlgButton& b, bool radio) {
    if (w->label() == nullptr || b.label != w->label()) w->copy_label(b.label.c_str());
    if (b.enabled)
        w->activate();
    else
        w->deactivate();
    if (radio) static_cast<Fl_Button*>(w)->value(b.checked ? 1 : 0);
}

void SetText(Fl_Widget* w, const std::string& text) {
    if (w->label() == nullptr || text != w->label()) w->copy_label(text.c_str());
}

// A modal message box: the text in the dialog's font and an OK button
// (Return), with Cancel (Escape) beside it when asked for. True when OK
// closed it; the window's close box counts as Cancel.
bool FltkMessageBox(const std::string& text, const std::string& caption, bool with_cancel = false) {
    // As high as the wrapped text needs, within the screen.
    const std::string shown = InstViewExpandTabs(text);
    // On entry the width to wrap at, equal to the body's width below; fl_measure replaces both
    // values with the measured size.
    int text_w = 460, text_h = 0;
    // fl_measure uses the current font, so this must match the body's label font or the height
    // comes out wrong.
    fl_font(kDialogFont, kDialogSize);
    fl_measure(shown.c_str(), text_w, text_h, 0);
    // A text 20 pixels high gets the minimum of 40. On a screen 1080 high the body stops at 980
    // and the rest of the text is clipped.
    const int body_h = std::max(40, std::min(text_h + 8, Fl::h() - 100));
    Fl_Double_Window box(480, body_h + 60, nullptr);
    box.copy_label(caption.c_str());
    Fl_Box body(10, 10, 460, body_h);
    body.copy_label(shown.c_str());
    body.align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP | FL_ALIGN_CLIP);
    body.labelfont(kDialogFont);
    body.labelsize(kDialogSize);
    bool ok_pressed = false;
    // Alone, the button is centred: (480 - 100) / 2 = 190. As a pair, the two stand at 130 and 250
    // with 20 pixels between them.
    Fl_Button ok(with_cancel ? 130 : 190, body_h + 20, 100, 28, "OK");
    ok.shortcut(FL_Enter);
    ok.callback(
        [](Fl_Widget* w, void* pressed) {
            *static_cast<bool*>(pressed) = true;
            w->window()->hide();
        },
        &ok_pressed);
    Fl_Button cancel(250, body_h + 20, 100, 28, "Cancel");
    cancel.shortcut(FL_Escape);
    cancel.callback([](Fl_Widget* w, void*) { w->window()->hide(); });
    // A hidden widget receives no events, so its Escape shortcut is out of play as well.
    if (!with_cancel) cancel.hide();
    box.end();
    box.set_modal();
    box.show();
    // A nested event loop: timeouts and Fl::awake handlers go on running while the box is open.
    // The box, its widgets and ok_pressed live on this stack frame, so the function must not
    // return earlier.
    while (box.shown())
        Fl::wait();
    return ok_pressed;
}

// The program's effects. A message box asked for by the run thread is shown
// by the dialog thread; the run thread waits until it is closed.
class RealEffects : public InstViewEffects {
  public:
    // Waits for the run to end; destroying a joinable std::thread would terminate the program. The
    // window given to StartRun must still exist at this point.
    ~RealEffects() override {
        if (run_.joinable()) run_.join();
    }
    void MessageBox(const std::string& text, const std::string& caption) override {
        Show(text, caption, false);
    }
    bool AskOkCancel(const std::string& text, const std::string& caption) override {
        return Show(text, caption, true);
    }
    // Returns -1 when the thread cannot be created. One object serves one run: assigning to a run_
    // that is still joinable would terminate the program.
    int StartRun(InstRunWindow* window) override {
        try {
            run_ = std::thread([window] { ExecuteInstallation(window); });
        } catch (...) {
            return -1;
        }
        return 0;
    }
    void Reboot() override { WReboot(); }
    void ShowReport(const std::string& path) override {
        std::string viewer;
        if (WRegReadKeyValue(kInstRegKey, &viewer, "viewer") != 0 || viewer.empty()) viewer = "xdg-open";
        // Viewer and path are separate arguments, so a path with blanks stays whole.
        ExecuteWinCommand({viewer, path}, false);
    }

  private:
    // The box on the dialog thread; another thread hands it over with
    // Fl::awake and waits for the answer.
    bool Show(const std::string& text, const std::string& caption, bool with_cancel) {
        // The dialog thread must not queue and wait: it would block the very loop that has to show
        // the box.
        if (std::this_thread::get_id() == main_) return FltkMessageBox(text, caption, with_cancel);
        // Lives on the asking thread's stack, which is enough because that thread does not leave
        // before done is set.
        struct Request {
            std::string text, caption;
            bool with_cancel;
            std::mutex lock;
            std::condition_variable done_cv;
            bool done = false, ok = false;
        } request{text, caption, with_cancel, {}, {}, false, false};
        Fl::awake(
            [](void* data) {
                Request* r = static_cast<Request*>(data);
                const bool ok = FltkMessageBox(r->text, r->caption, r->with_cancel);
                // Locked only after the box has closed. Notifying under the lock keeps the waiting
                // thread from returning, and so destroying the request, while done_cv is still in
                // use.
                std::lock_guard<std::mutex> hold(r->lock);
                r->ok = ok;
                r->done = true;
                r->done_cv.notify_all();
            },
            &request);
        std::unique_lock<std::mutex> hold(request.lock);
        // The condition covers spurious wake-ups and an answer that came before the wait began.
        request.done_cv.wait(hold, [&] { return request.done; });
        return request.ok;
    }

    // Whichever thread creates the object counts as the dialog thread, so it has to be created
    // there.
    std::thread::id main_ = std::this_thread::get_id();
    std::thread run_;
};

}  // namespace

// May be called from any thread: it only queues Pump for the dialog thread's event loop.
void ViewShell::Wake() {
    Fl::awake(Pump, view);
}

// Hiding ends the loop in InstViewRunDialog; nothing is deleted here, so callbacks still running
// can go on using the view.
void ViewShell::Close() {
    view->window->hide();
}

// The run thread measures too: FLTK's lock keeps the dialog thread out of the
// drawing state meanwhile (the lock is recursive for the dialog thread).
int ViewShell::TextWidth(const std::string& text) {
    Fl::lock();
    fl_font(kDialogFont, kDialogSize);
    // Rounded to the nearest pixel: 75.6 becomes 76.
    const int width = int(fl_width(text.c_str(), int(text.size())) + 0.5);
    Fl::unlock();
    return width;
}

// Fractions are cut off, not rounded: the dialog's 360 by 300 units become 540 by 487 pixels (from
// 487.5).
InstRect InstDlgUnitsToPixels(int x, int y, int w, int h) {
    return {int(x * 1.5), int(y * 1.625), int(w * 1.5), int(h * 1.625)};
}

// Reads the tables alone, so it needs neither a window nor a display. For 1042 it gives 70, 280,
// 370, 16.
InstRect InstViewLayout(int id) {
    for (std::span<const UnitControl> table :
         {std::span<const UnitControl>(kButtons), std::span<const UnitControl>(kBars),
          std::span<const UnitControl>(kRadios)})
        for (const UnitControl& c : table)
            if (c.id == id) return InstDlgUnitsToPixels(c.x, c.y, c.w, c.h);
    for (const PixelStatic& s : kStatics)
        if (s.id == id) return {s.left, s.top, s.right - s.left, s.bottom - s.top};
    return {0, 0, 0, 0};
}

// Can be called again: an open display returns at once, without a second lock. The display is
// tried with XOpenDisplay first because FLTK's own opening ends the program when there is none.
int InstViewOpenDisplay() {
    if (fl_display) return 0;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return -1;
    fl_open_display(d);
    // Stays held by the dialog thread; Fl::wait releases it while waiting, which is when TextWidth
    // on the run thread can get in.
    Fl::lock();  // enables Fl::awake from the run thread
    return 0;
}

// The shell is filled in before the model is constructed with its address. Controls and pictures
// are added before end(), which closes the window as the current group so that later widgets do
// not land in it.
InstView* InstViewCreate(InstViewEffects* effects) {
    InstView* view = new InstView;
    view->shell.view = view;
    view->shell.effects = effects;
    view->model = std::make_unique<CInstallerDlg>(&view->shell);
    const InstRect size = InstDlgUnitsToPixels(0, 0, 360, 300);
    view->window = std::make_unique<DialogWindow>(size.w, size.h, kInstDlgCaption);
    view->window->on_ok_cancel = [view] {
        InstDlgOnOkCancel(view->model.get());
        InstViewRefresh(view);
    };
    view->window->callback(OnWindowClose);
    BuildControls(view);
    BuildPictures(view);
    view->window->end();
    return view;
}

void InstViewDestroy(InstView* view) {
    if (!view) return;
    // Must come first, or the next Tick would use a deleted view.
    Fl::remove_timeout(Tick, view);
    delete view;
}

CInstallerDlg* InstViewModel(InstView* view) {
    return view->model.get();
}

Fl_Double_Window* InstViewWindow(InstView* view) {
    return view->window.get();
}

Fl_Widget* InstViewControl(InstView* view, int id) {
    // Looked up with find, since operator[] would enter a null widget for an unknown id.
    auto it = view->controls.find(id);
    return it == view->controls.end() ? nullptr : it->second;
}

void InstViewRefresh(InstView* view) {
    CInstallerDlg* dlg = view->model.get();
    // The run thread works on the same state, so it is copied under the model's lock. The mutex is
    // not recursive: never call this while already holding it.
    std::lock_guard<std::mutex> hold(dlg->Lock());
    const InstDlgState& s = dlg->State();
    SetButton(view->controls[1000], s.start, false);
    SetButton(view->controls[1001], s.finish, false);
    SetButton(view->controls[1009], s.print, false);
    for (int i = 0; i < 4; ++i)
        SetButton(view->controls[1011 + i], s.radio[i], true);
    static_cast<Fl_Progress*>(view->controls[1007])->value(float(s.bar[0]));
    static_cast<Fl_Progress*>(view->controls[1008])->value(float(s.bar[1]));
    SetText(view->controls[1042], s.overall_line);
    SetText(view->controls[1043], s.percent[0]);
    SetText(view->controls[1044], s.package_line);
    SetText(view->controls[1045], s.percent[1]);
    // A focus the model asks for is given once: taking it at every refresh
    // would pull the keyboard away from an open message box.
    if (s.focus != view->focus_given) {
        view->focus_given = s.focus;
        if (s.focus == "Print Report") view->controls[1009]->take_focus();
    }
    view->window->redraw();
}

// The model is opened and copied into the widgets before the window shows, so the first picture is
// already right. The end has a fixed order too: join the run thread, clear the dialog set by
// WSetDialog, then delete the view that owns the model.
int InstViewRunDialog() {
    if (InstViewOpenDisplay() != 0) return -1;
    std::unique_ptr<InstViewEffects> effects = InstViewRealEffects();
    InstView* view = InstViewCreate(effects.get());
    if (WSetDialog(view->model.get()) != 0) {
        InstViewDestroy(view);
        return -1;
    }
    InstDlgOpen(view->model.get());
    InstViewRefresh(view);
    view->window->show();
    Fl::add_timeout(0.25, Tick, view);
    while (view->window->shown())
        Fl::wait();
    effects.reset();  // waits for the run thread
    VClearDialog();
    InstViewDestroy(view);
    return 0;
}

// Each line is collected separately, because a tab's width depends on the pixels before it on that
// line. The font is set first since fl_width measures in the current one.
std::string InstViewExpandTabs(const std::string& text) {
    fl_font(kDialogFont, kDialogSize);
    const int kTabStop = 64;
    std::string out, line;
    for (char c : text) {
        if (c == '\n') {
            out += line + '\n';
            line.clear();
        } else if (c != '\t') {
            line += c;
        } else {
            // The next stop strictly to the right: a width of 25 gives 64, a width of exactly 64
            // gives 128. Three tabs after a 25-pixel title therefore end at 192 or less than one
            // blank beyond.
            const double stop = (int(fl_width(line.c_str(), int(line.size()))) / kTabStop + 1) * kTabStop;
            // At least one blank; at most a stop's worth, whatever the font.
            for (int n = 0; n == 0 || (n < kTabStop && fl_width(line.c_str(), int(line.size())) < stop); ++n)
                line += ' ';
        }
    }
    // Adds the last line, which has no newline to flush it.
    return out + line;
}

std::unique_ptr<InstViewEffects> InstViewRealEffects() {
    return std::make_unique<RealEffects>();
}
