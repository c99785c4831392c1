// The installer's main dialog on screen: an FLTK window laid out from the
// dialog's resource table (dialog units of MS Shell Dlg 8 at 1.5 by 1.625
// pixels), drawing the dialog model (installerdlg.h) and feeding it the
// user's clicks. The run thread's calls reach the window through
// Fl::awake; message boxes are FLTK windows with the dialog's captions.
#pragma once

#include <memory>
#include <string>

#include "installer/dialog/installerdlg.h"

class Fl_Double_Window;
class Fl_Widget;

// What the view does outside itself: message boxes, the run thread, the
// reboot and the report viewer. InstViewRealEffects is the program's.
class InstViewEffects {
  public:
    virtual ~InstViewEffects() = default;
    virtual void MessageBox(const std::string& text, const std::string& caption) = 0;
    // OK and Cancel: true for OK.
    virtual bool AskOkCancel(const std::string& text, const std::string& caption) = 0;
    virtual int StartRun(InstRunWindow* window) = 0;
    virtual void Reboot() = 0;
    virtual void ShowReport(const std::string& path) = 0;
};

struct InstView;

// The pixel rectangle of a dialog-unit rectangle.
struct InstRect {
    int x, y, w, h;
};
InstRect InstDlgUnitsToPixels(int x, int y, int w, int h);
// The pixel rectangle of a control by its resource id, from the layout table
// (buttons, bars, radio buttons, the six statics); all zero for another id.
InstRect InstViewLayout(int id);

// Opens the X display (DISPLAY) for FLTK: 0, or -1 when there is none.
int InstViewOpenDisplay();
// Builds the window over a new model (not shown, not opened); the effects
// stay the caller's. Call after the display is open.
InstView* InstViewCreate(InstViewEffects* effects);
void InstViewDestroy(InstView* view);
CInstallerDlg* InstViewModel(InstView* view);
Fl_Double_Window* InstViewWindow(InstView* view);
// Control by its resource id (1000 Start ... 1045 package percentage), or
// null.
Fl_Widget* InstViewControl(InstView* view, int id);
// Copies the model's state into the widgets (dialog thread).
void InstViewRefresh(InstView* view);

// The text with each tab turned into blanks up to the next stop of 64 pixels
// in the dialog's font, so the collected messages line up behind their
// titles in a message box (FLTK's labels count tabs in characters). Dialog
// thread, display open.
std::string InstViewExpandTabs(const std::string& text);

// The program's dialog run: opens the dialog, lets the user run the
// operation and returns when the dialog closes. -1 when no dialog can be
// shown (no display).
int InstViewRunDialog();

// The effects of the program: FLTK message boxes, a std::thread for the run,
// WReboot, the `viewer` setting (default "xdg-open") started without waiting.
std::unique_ptr<InstViewEffects> InstViewRealEffects();
