// The password prompt and its terminal form.
#include "Common/KPJ5PasswordFrm.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cerrno>
#include <cstring>

#include "Platform/Env.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Memory.h"
#include "Platform/QtText.h"
#include "Platform/Signals.h"
#include "Shared/TarvoDialogs.h"

namespace {

constexpr char kCaption[] = "请输入密码";
constexpr char kProjectCaption[] = "请输入密码 - %s";
// From the start of a line cleared first: a progress line may stand on the terminal.
constexpr char kProjectLine[] = "\r\x1b[K工程：%s\n";
constexpr char kPrompt[] = "请输入密码(区分大小写):";
constexpr char kOkCaption[] = "确定";
constexpr char kCancelCaption[] = "取消";
constexpr char kTerminal[] = "/dev/tty";

// 宋体 first, then the nearest Chinese fonts a Linux desktop is likely to have.
const QStringList& FormFontFamilies() {
  // Built once on the first call and handed out by reference afterwards.
  static const QStringList families{"宋体",
                                    "SimSun",
                                    "NSimSun",
                                    "AR PL UMing CN",
                                    "AR PL SungtiL GB",
                                    "Noto Serif CJK SC",
                                    "WenQuanYi Zen Hei",
                                    "WenQuanYi Micro Hei",
                                    "Noto Sans CJK SC"};
  return families;
}

// The hook lives in a function-local static, made on first use. A default-constructed hook is
// empty and tests false, which AskPassword takes as no hook set.
TKPJ5PasswordForm::TShowHook& ShowHook() {
  static TKPJ5PasswordForm::TShowHook hook;
  return hook;
}

// The prompt is a courtesy: reading goes on without it.
void WriteAll(int fd, const char* data, size_t size) {
  std::size_t written = 0;
  CurrentEnv().WriteDescriptor(fd, data, size, written);
}

// Waits until the terminal has input; false when a stop signal came first.
bool WaitForInput(int terminal) {
  for (;;) {
    if (TStopSignals::Received() != 0) return false;
    TPollItem polled[2];
    polled[0].Fd = terminal;
    polled[1].Fd = TStopSignals::WakeFd();
    int ready = 0;
    const int error =
        CurrentEnv().PollDescriptors(std::span<TPollItem>(polled, polled[1].Fd >= 0 ? 2 : 1), -1, ready);
    if (error == EINTR) continue;
    if (error != 0) return true;  // the read says what is wrong
    if (polled[0].Ready()) return TStopSignals::Received() == 0;
  }
}

// Echo off for the lifetime of the scope, when the descriptor is a terminal.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : FFd(fd) {
    TEnv& env = CurrentEnv();
    FActive = env.IsTerminal(fd) && env.SetTerminalEcho(fd, false, FWasOn) == 0;
  }
  ~TEchoOff() {
    if (!FActive) return;
    bool wasOn = false;
    CurrentEnv().SetTerminalEcho(FFd, FWasOn, wasOn);
    WriteAll(FFd, "\n", 1);  // the user's Enter was not echoed
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int FFd;
  bool FWasOn = false;
  bool FActive = false;
};

// Qt reports the main Enter key as Key_Return and the one on the keypad as Key_Enter.
bool IsEnterKey(const QKeyEvent* event) {
  return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

}  // namespace

TKPJ5PasswordForm::TKPJ5PasswordForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle(ToQString(kCaption));
  setFont(DialogFont(FormFontFamilies(), 12));
  setFixedSize(367, 116);

  FLabel1 = new QLabel(ToQString(kPrompt), this);
  FLabel1->setObjectName("Label1");
  FLabel1->move(8, 40);
  FLabel1->adjustSize();

  FEdtPassword = new QLineEdit(this);
  FEdtPassword->setObjectName("edtPassword");
  FEdtPassword->setGeometry(152, 37, 204, 20);
  FEdtPassword->setEchoMode(QLineEdit::Password);
  FEdtPassword->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");  // "*"

  FBtOK = new QPushButton(ToQString(kOkCaption), this);
  FBtOK->setObjectName("btOK");
  FBtOK->setGeometry(200, 80, 75, 25);
  FBtOK->setDefault(true);
  connect(FBtOK, &QPushButton::clicked, this, &QDialog::accept);

  FButton2 = new QPushButton(ToQString(kCancelCaption), this);
  FButton2->setObjectName("Button2");
  FButton2->setGeometry(281, 80, 75, 25);
  // An auto-default button becomes the dialog's default while it has the focus; switching this off
  // leaves that role to btOK.
  FButton2->setAutoDefault(false);
  connect(FButton2, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(FEdtPassword, FBtOK);
  setTabOrder(FBtOK, FButton2);
  FEdtPassword->setFocus();
  // A key press goes to the focused child first, so the filter sits on each control to let
  // FormKeyDown see the key before the control acts on it.
  for (QWidget* control : {static_cast<QWidget*>(FLabel1), static_cast<QWidget*>(FEdtPassword),
                           static_cast<QWidget*>(FBtOK), static_cast<QWidget*>(FButton2)}) {
    control->installEventFilter(this);
  }
  connect(FEdtPassword, &QLineEdit::textChanged, this, [this] { InitiateAction(); });
  // No textChanged has fired yet, so this call sets the first state: btOK disabled, as the edit is
  // empty.
  InitiateAction();
  CentreOnDesktop();
}

void TKPJ5PasswordForm::CentreOnDesktop() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The frame's size is known once the window exists; until then the client area stands in.
    QRect frame = frameGeometry();
    // With an available area of 1920 × 1040 at the origin and a frame of 367 × 116, the centre is
    // (959, 519) and the frame's top left becomes (776, 462).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
}

TSecretText TKPJ5PasswordForm::Password() const {
  // The UTF-8 bytes pass through one byte array of ours, wiped when it goes; the edit's own
  // text is Qt's, out of reach.
  struct TWipedBytes {
    QByteArray Bytes;
    ~TWipedBytes() { WipeBytes(Bytes.data(), static_cast<std::size_t>(Bytes.size())); }
  } utf8{FEdtPassword->text().toUtf8()};
  return TSecretText(std::string_view(utf8.Bytes.constData(), static_cast<std::size_t>(utf8.Bytes.size())));
}

void TKPJ5PasswordForm::InitiateAction() { FBtOK->setEnabled(!FEdtPassword->text().isEmpty()); }

// Ends the dialog directly instead of clicking btOK, so Enter also works while that button is
// disabled. Taking the key also keeps Enter from pressing Button2 when that has the focus. Other
// keys, Escape among them, are left to Qt's own handling.
bool TKPJ5PasswordForm::FormKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return false;
  done(QDialog::Accepted);
  return true;
}

bool TKPJ5PasswordForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

// Handles keys that reach the dialog itself rather than one of the filtered controls.
void TKPJ5PasswordForm::keyPressEvent(QKeyEvent* event) {
  if (!FormKeyDown(event)) QDialog::keyPressEvent(event);
}

void TKPJ5PasswordForm::showEvent(QShowEvent* event) {
  // A spontaneous show comes from the window system, for example on restoring a minimised window;
  // the window then stays where the user put it.
  if (!event->spontaneous()) CentreOnDesktop();
  InitiateAction();
  QDialog::showEvent(event);
}

bool TKPJ5PasswordForm::AskPassword(TSecretText& password) { return AskPassword(password, Text()); }

bool TKPJ5PasswordForm::AskPassword(TSecretText& password, const Text& project) {
  if (!CanRunWindow(static_cast<bool>(ShowHook()))) {
    TDescriptorOptions options;
    options.Write = true;
    int fd = -1;
    if (CurrentEnv().OpenDescriptor(kTerminal, options, fd) != 0) return false;
    const TFileDescriptor terminal(fd);
    if (!project.empty()) {
      const Text line = Format(kProjectLine, project);
      WriteAll(terminal.Get(), line.data(), line.size());
    }
    return ReadPasswordFromTerminal(terminal.Get(), password);
  }
  TKPJ5PasswordForm form;
  if (!project.empty()) form.setWindowTitle(ToQString(Format(kProjectCaption, project)));
  if (!(ShowHook() && ShowHook()(form))) form.exec();
  if (form.result() != QDialog::Accepted) return false;
  password = form.Password();
  return true;
}

bool TKPJ5PasswordForm::ReadPasswordFromTerminal(int terminal, TSecretText& password) {
  TSecretText line;
  bool complete = false;
  {
    // Echo goes off before the prompt appears, so that nothing typed after it is shown.
    const TEchoOff echoOff(terminal);
    WriteAll(terminal, kPrompt, std::strlen(kPrompt));
    for (;;) {
      // A stop signal (Ctrl-C at the prompt among them) cancels the question.
      if (!WaitForInput(terminal)) break;
      char c;
      std::size_t count = 0;
      if (CurrentEnv().ReadDescriptor(terminal, &c, 1, count) != 0 || count == 0) break;
      if (c == '\n') {
        complete = true;
        break;
      }
      line.Append(c);
      WipeBytes(&c, 1);
    }
  }
  if (complete) password = std::move(line);
  return complete;
}

void TKPJ5PasswordForm::SetShowHook(TShowHook hook) { ShowHook() = std::move(hook); }
