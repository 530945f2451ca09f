// Message boxes with the Windows flag bits and button codes, on Qt Widgets, and what the
// system's windows share: whether windows can be shown at all, and the font of a dialog.
#pragma once

#include <QFont>
#include <QStringList>
#include <functional>
#include <memory>

#include "Platform/Text.h"

class QMessageBox;
class QWidget;

// Message box flags: one button set, one icon, one default button.
enum : unsigned {
  MB_OK = 0x00,
  MB_OKCANCEL = 0x01,
  MB_ABORTRETRYIGNORE = 0x02,
  MB_YESNOCANCEL = 0x03,
  MB_YESNO = 0x04,
  MB_RETRYCANCEL = 0x05,
  MB_CANCELTRYCONTINUE = 0x06,
  MB_ICONHAND = 0x10,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONASTERISK = 0x40,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFBUTTON4 = 0x300,
};

// The codes of the buttons a message box answers with.
enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
  IDTRYAGAIN = 10,
  IDCONTINUE = 11,
};

// Modal message box owned by the active window: the text (plain, never markup), the caption,
// the buttons, icon and default button of `flags`; gives the code of the button pressed.
// Escape and the close button press Cancel where there is one, OK in an OK-only box, No in a
// Yes/No box and Abort in an Abort/Retry/Ignore box. Without a display (and no hook) the
// caption and text go to stderr and the answer is that same button. A button set outside
// MB_OK ... MB_CANCELTRYCONTINUE raises EAssertionFailed.
int ShowMessageBox(const Text& message, const Text& caption, unsigned flags);

// ShowMessageBox with the caption "提示", an OK button and the information icon.
void ShowInfo(const Text& message);

// Builds the box ShowMessageBox would run, without running it (tests open it themselves).
// Requires a QApplication; raises EAssertionFailed for a button set it does not know.
std::unique_ptr<QMessageBox> NewMessageBox(const Text& message, const Text& caption, unsigned flags,
                                           QWidget* parent);
// The code of the button that ended a box of NewMessageBox, 0 while none has.
int MessageBoxResult(const QMessageBox& box);

// Sees every box of ShowMessageBox after it is built and before it runs, also without a
// display (a QApplication is needed). A hook that answers true has ended the box itself (by pressing one of
// its buttons) and the box does not run. Process-wide; an empty hook removes it.
using TMessageBoxHook = std::function<bool(QMessageBox& box)>;
void SetMessageBoxHook(TMessageBoxHook hook);

// True when windows can be shown to a person: a QApplication exists and its platform is not
// one without a screen (offscreen, minimal).
bool HasDisplay();
// True when a window is to be built and run: a QApplication exists, and a display shows it or
// a hook (`hooked`) takes it over.
bool CanRunWindow(bool hooked);

// The first installed of `families` (else the application font's family) at the pixel
// height, backed by an installed Chinese font for the characters it lacks.
QFont DialogFont(const QStringList& families, int pixelHeight);
