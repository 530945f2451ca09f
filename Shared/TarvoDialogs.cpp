// Message boxes with the Windows flag bits and button codes, on Qt Widgets.
#include "Shared/TarvoDialogs.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <cstdio>

#include "Platform/Exceptions.h"
#include "Platform/QtText.h"

namespace {

// Maps Windows-style flag bits to a Qt message box and the pressed button back to a Windows code.
// The low hex digit of the flags picks a row of a constant table, the next digit the icon and the
// third the default button. ShowMessageBox first asks CanRunWindow, then has NewMessageBox build
// the box, offers it to the process-wide hook, runs it unless the hook ended it, and reads the
// answer with MessageBoxResult. DialogFont is independent of that path and picks from the
// installed font families.
struct TButtonDef {
  int Code;
  const char* Caption;
  QMessageBox::ButtonRole Role;
};

constexpr TButtonDef kOk{IDOK, "确定", QMessageBox::AcceptRole};
constexpr TButtonDef kCancel{IDCANCEL, "取消", QMessageBox::RejectRole};
constexpr TButtonDef kAbort{IDABORT, "中止(&A)", QMessageBox::RejectRole};
constexpr TButtonDef kRetry{IDRETRY, "重试(&R)", QMessageBox::AcceptRole};
constexpr TButtonDef kIgnore{IDIGNORE, "忽略(&I)", QMessageBox::AcceptRole};
constexpr TButtonDef kYes{IDYES, "是(&Y)", QMessageBox::YesRole};
constexpr TButtonDef kNo{IDNO, "否(&N)", QMessageBox::NoRole};
constexpr TButtonDef kTryAgain{IDTRYAGAIN, "重试(&T)", QMessageBox::AcceptRole};
constexpr TButtonDef kContinue{IDCONTINUE, "继续(&C)", QMessageBox::AcceptRole};

struct TButtonSet {
  TButtonDef Buttons[3];
  int Count;
  int Escape;  // index of the button that Escape and the close button press
};

// Indexed by the button bits of the flags.
constexpr TButtonSet kButtonSets[] = {
    {{kOk}, 1, 0},                           // MB_OK
    {{kOk, kCancel}, 2, 1},                  // MB_OKCANCEL
    {{kAbort, kRetry, kIgnore}, 3, 0},       // MB_ABORTRETRYIGNORE
    {{kYes, kNo, kCancel}, 3, 2},            // MB_YESNOCANCEL
    {{kYes, kNo}, 2, 1},                     // MB_YESNO
    {{kRetry, kCancel}, 2, 1},               // MB_RETRYCANCEL
    {{kCancel, kTryAgain, kContinue}, 3, 0}  // MB_CANCELTRYCONTINUE
};

const TButtonSet& ButtonSetOf(unsigned flags) {
  // For 0x124 (MB_YESNO, MB_ICONQUESTION, MB_DEFBUTTON2) this gives 4, the Yes/No row. Values 7 to
  // 15 have no row and stop at the assertion, so the table order must follow the MB_ values.
  const unsigned index = flags & 0x0F;
  Assert(index < std::size(kButtonSets), "Invalid message box flags");
  return kButtonSets[index];
}

QMessageBox::Icon IconOf(unsigned flags) {
  // The digit is compared as a whole, not bit by bit: 0x30 is the warning icon, not hand plus
  // question.
  switch (flags & 0xF0) {
    case MB_ICONHAND:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONASTERISK:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The cast fails for a plain QCoreApplication or QGuiApplication, neither of which can carry
// widgets.
bool HasApplication() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

// The button code travels with the button.
constexpr char kCodeProperty[] = "TarvoButtonCode";

TMessageBoxHook& Hook() {
  // Being local to the function, the hook is constructed on first use, so a caller running during
  // static initialization still finds it ready.
  static TMessageBoxHook hook;
  return hook;
}

// Installed Chinese fonts, best first, for characters the chosen family lacks.
const QStringList& ChineseFamilies() {
  static const QStringList families{"SimSun",
                                    "NSimSun",
                                    "AR PL UMing CN",
                                    "Noto Serif CJK SC",
                                    "WenQuanYi Zen Hei",
                                    "WenQuanYi Micro Hei",
                                    "Noto Sans CJK SC",
                                    "Droid Sans Fallback"};
  return families;
}

}  // namespace

std::unique_ptr<QMessageBox> NewMessageBox(const Text& message, const Text& caption, unsigned flags,
                                           QWidget* parent) {
  const TButtonSet& set = ButtonSetOf(flags);
  auto box = std::make_unique<QMessageBox>(parent);
  box->setWindowTitle(ToQString(caption));
  box->setTextFormat(Qt::PlainText);
  box->setText(ToQString(message));
  box->setIcon(IconOf(flags));
  QPushButton* buttons[3] = {};
  for (int i = 0; i < set.Count; ++i) {
    buttons[i] = box->addButton(ToQString(set.Buttons[i].Caption), set.Buttons[i].Role);
    // MessageBoxResult reads this property back; a box whose buttons lack it would answer 0.
    buttons[i]->setProperty(kCodeProperty, set.Buttons[i].Code);
  }
  // Counts in the order of the set, whatever order Qt lays the buttons out in. MB_DEFBUTTON4 gives
  // 3, which lies past even a three-button set, so the first button becomes the default.
  const int defaultIndex = static_cast<int>((flags >> 8) & 0x0F);
  box->setDefaultButton(buttons[defaultIndex < set.Count ? defaultIndex : 0]);
  box->setEscapeButton(buttons[set.Escape]);
  return box;
}

int MessageBoxResult(const QMessageBox& box) {
  const QAbstractButton* clicked = box.clickedButton();
  return clicked ? clicked->property(kCodeProperty).toInt() : 0;
}

int ShowMessageBox(const Text& message, const Text& caption, unsigned flags) {
  // Looked up before the display check, so an unknown button set raises even when nothing can be
  // shown.
  const TButtonSet& set = ButtonSetOf(flags);
  if (!CanRunWindow(static_cast<bool>(Hook()))) {
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), message.c_str());
    return set.Buttons[set.Escape].Code;
  }
  std::unique_ptr<QMessageBox> box = NewMessageBox(message, caption, flags, QApplication::activeWindow());
  // The active window is the Qt parent and deletes its children, while the unique_ptr owns the box
  // too. This pointer turns null if the parent deletes first; the unique_ptr must then let go, or
  // the box would be deleted twice.
  const QPointer<QMessageBox> alive(box.get());
  if (!(Hook() && Hook()(*box))) box->exec();
  if (!alive) {  // its owner went away while it ran
    (void)box.release();
    return set.Buttons[set.Escape].Code;
  }
  return MessageBoxResult(*box);
}

void ShowInfo(const Text& message) { ShowMessageBox(message, "提示", MB_OK | MB_ICONINFORMATION); }

void SetMessageBoxHook(TMessageBoxHook hook) { Hook() = std::move(hook); }

bool HasDisplay() {
  if (!HasApplication()) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// With a hook, the offscreen and minimal platforms will do as well.
bool CanRunWindow(bool hooked) { return HasApplication() && (hooked || HasDisplay()); }

QFont DialogFont(const QStringList& families, int pixelHeight) {
  QFont font;
  if (QGuiApplication::instance()) {
    for (const QString& family : families) {
      if (QFontDatabase::hasFamily(family)) {
        font.setFamily(family);
        break;
      }
    }
    // The chosen family leads the list, because Qt tries the families in order and the Chinese
    // ones should only fill gaps.
    QStringList chain{font.family()};
    for (const QString& family : ChineseFamilies()) {
      if (family != font.family() && QFontDatabase::hasFamily(family)) chain << family;
    }
    font.setFamilies(chain);
  }
  font.setPixelSize(pixelHeight);
  return font;
}
