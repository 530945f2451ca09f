// The password prompt and its terminal form.
#include "Common/KPJ5PasswordFrm.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <cerrno>
#include <cstring>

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

TKPJ5PasswordForm::TShowHook& ShowHook() {
  static TKPJ5PasswordForm::TShowHook hook;
  return hook;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // the prompt is a courtesy; reading goes on without it
    data += written;
    size -= static_cast<size_t>(written);
  }
}

// Waits until the terminal has input; false when a stop signal came first.
bool WaitForInput(int terminal) {
  for (;;) {
    if (TStopSignals::Received() != 0) return false;
    pollfd polled[2] = {{terminal, POLLIN, 0}, {TStopSignals::WakeFd(), POLLIN, 0}};
    const int ready = ::poll(polled, polled[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return true;  // the read says what is wrong
    if (polled[0].revents != 0) return TStopSignals::Received() == 0;
  }
}

// Echo off for the lifetime of the scope, when the descriptor is a terminal.
class TEchoOff {
 public:
  explicit TEchoOff(int fd) : FFd(fd) {
    FActive = ::tcgetattr(fd, &FSaved) == 0;
    if (!FActive) return;
    termios quiet = FSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    FActive = ::tcsetattr(fd, TCSANOW, &quiet) == 0;
  }
  ~TEchoOff() {
    if (!FActive) return;
    ::tcsetattr(FFd, TCSANOW, &FSaved);
    WriteAll(FFd, "\n", 1);  // the user's Enter was not echoed
  }
  TEchoOff(const TEchoOff&) = delete;
  TEchoOff& operator=(const TEchoOff&) = delete;

 private:
  int FFd;
  termios FSaved{};
  bool FActive = false;
};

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
  FButton2->setAutoDefault(false);
  connect(FButton2, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(FEdtPassword, FBtOK);
  setTabOrder(FBtOK, FButton2);
  FEdtPassword->setFocus();
  for (QWidget* control : {static_cast<QWidget*>(FLabel1), static_cast<QWidget*>(FEdtPassword),
                           static_cast<QWidget*>(FBtOK), static_cast<QWidget*>(FButton2)}) {
    control->installEventFilter(this);
  }
  connect(FEdtPassword, &QLineEdit::textChanged, this, [this] { InitiateAction(); });
  InitiateAction();
  CentreOnDesktop();
}

void TKPJ5PasswordForm::CentreOnDesktop() {
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // The frame's size is known once the window exists; until then the client area stands in.
    QRect frame = frameGeometry();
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

bool TKPJ5PasswordForm::FormKeyDown(QKeyEvent* event) {
  if (!IsEnterKey(event)) return false;
  done(QDialog::Accepted);
  return true;
}

bool TKPJ5PasswordForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && FormKeyDown(static_cast<QKeyEvent*>(event))) return true;
  return QDialog::eventFilter(watched, event);
}

void TKPJ5PasswordForm::keyPressEvent(QKeyEvent* event) {
  if (!FormKeyDown(event)) QDialog::keyPressEvent(event);
}

void TKPJ5PasswordForm::showEvent(QShowEvent* event) {
  if (!event->spontaneous()) CentreOnDesktop();
  InitiateAction();
  QDialog::showEvent(event);
}

bool TKPJ5PasswordForm::AskPassword(TSecretText& password) { return AskPassword(password, Text()); }

bool TKPJ5PasswordForm::AskPassword(TSecretText& password, const Text& project) {
  if (!CanRunWindow(static_cast<bool>(ShowHook()))) {
    const TFileDescriptor terminal(::open(kTerminal, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (terminal.Get() < 0) return false;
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
      const ssize_t count = ::read(terminal, &c, 1);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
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
