// The password prompt: its window driven with QTest, AskPassword, and its terminal form on a
// pseudo-terminal and with no terminal at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <cstdlib>
#include <cstring>

#include "Common/KPJ5PasswordFrm.h"
#include "Platform/Process.h"
#include "Platform/SecretText.h"
#include "support/TestSupport.h"

namespace {

// Drives the password prompt in each of its forms and checks both the answer and the password left
// behind. The window tests find controls by object name and send them keys and clicks; the
// AskPassword test does the same from a show hook, which gets the form before it runs. The
// terminal tests call the reader directly on a pseudo-terminal or a pipe, or start this program
// again as a child in its own session, because a controlling terminal belongs to a session. A
// cancelled prompt must leave the caller's variable alone, so the variable starts with a known
// text. This constant is both the label's text and the terminal's prompt.
constexpr char kPrompt[] = "请输入密码(区分大小写):";

// Finds a child by its object name and type. A missing one is reported as a failure but still
// returned as null, so a test that needs several controls asserts them before use.
template <class T>
T* Control(const QWidget& form, const char* name) {
  T* control = form.findChild<T*>(name);
  EXPECT_NE(control, nullptr) << name;
  return control;
}

// Holds the form's global show hook for one scope. Leaving the scope clears it, so a later
// AskPassword does not call a lambda whose captured variables are gone.
class TShowHookScope {
 public:
  explicit TShowHookScope(TKPJ5PasswordForm::TShowHook hook) {
    TKPJ5PasswordForm::SetShowHook(std::move(hook));
  }
  ~TShowHookScope() { TKPJ5PasswordForm::SetShowHook(nullptr); }
};

// A pseudo-terminal pair; the slave side is what the prompt reads from.
class TPseudoTerminal {
 public:
  TPseudoTerminal() {
    // O_NOCTTY keeps the test process from taking the terminal as its own controlling one. The
    // slave can be opened only after grantpt and unlockpt.
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(FMaster, 0);
    EXPECT_EQ(::grantpt(FMaster), 0);
    EXPECT_EQ(::unlockpt(FMaster), 0);
    char name[128] = {};
    EXPECT_EQ(::ptsname_r(FMaster, name, sizeof name), 0);
    FSlaveName = name;
  }
  ~TPseudoTerminal() {
    CloseSlave();
    CloseMaster();
  }
  TPseudoTerminal(const TPseudoTerminal&) = delete;
  TPseudoTerminal& operator=(const TPseudoTerminal&) = delete;

  // Just one slave descriptor is kept, so CloseSlave has to come before another OpenSlave. A test
  // that leaves the slave to a child uses SlaveName instead.
  int OpenSlave() {
    FSlave = ::open(FSlaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(FSlave, 0);
    return FSlave;
  }
  void CloseSlave() {
    if (FSlave >= 0) ::close(FSlave);
    // The -1 makes closing repeatable: the destructor may follow an explicit close without closing
    // a descriptor number that is by then in use elsewhere.
    FSlave = -1;
  }
  void CloseMaster() {
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
  }
  // Bytes written to the master arrive at the slave as keyboard input. The terminal keeps them
  // until they are read, so keys may be typed before the reader starts.
  void Type(const Text& keys) {
    ASSERT_EQ(::write(FMaster, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // What the terminal has shown so far (waits at most a generous while for the first byte).
  Text Shown(bool untilClosed = false) {
    Text shown;
    for (;;) {
      pollfd ready{FMaster, POLLIN, 0};
      // Waits up to 20 seconds for the first bytes, then takes only what is already there. With
      // untilClosed, each further piece gets the full wait too, and the loop normally ends at the
      // failing read.
      if (::poll(&ready, 1, shown.empty() || untilClosed ? 20000 : 0) <= 0) break;
      char buffer[256];
      const ssize_t count = ::read(FMaster, buffer, sizeof buffer);
      if (count <= 0) break;  // EIO once every slave descriptor is closed
      shown.append(buffer, static_cast<size_t>(count));
    }
    return shown;
  }
  // Reads what the terminal shows until `text` appears; false when it ends without it.
  bool WaitFor(const Text& text) {
    // The text is gathered across calls, since a prompt may arrive in several pieces and `text`
    // may lie across two of them.
    Text shown;
    while (shown.find(text) == Text::npos) {
      const Text more = Shown();
      if (more.empty()) {
        ADD_FAILURE() << "not shown: " << text << "; shown: " << shown;
        return false;
      }
      shown += more;
    }
    return true;
  }
  int Master() const { return FMaster; }
  const Text& SlaveName() const { return FSlaveName; }

 private:
  int FMaster = -1;
  int FSlave = -1;
  Text FSlaveName;
};

// Reads the echo flag of the terminal's settings. They start zeroed, so if they can't be read the
// result is false, along with a failure.
bool EchoOn(int terminal) {
  termios settings{};
  EXPECT_EQ(::tcgetattr(terminal, &settings), 0);
  return (settings.c_lflag & ECHO) != 0;
}

// Runs this test program as the prompting child (see UiMain.cpp) in a session of its own, with
// `terminal` (a pseudo-terminal slave, or "" for none) as its controlling terminal; stdin is
// /dev/null. Gives the child's process id; its report comes through `report`.
pid_t StartAskPasswordChild(const Text& terminal, bool withApplication, int& report) {
  const Text program = GetExecutableFileName();
  // Without the application option the third entry is null and ends the argument list there.
  const char* argv[] = {program.c_str(), "--ask-password", withApplication ? "--with-application" : nullptr,
                        nullptr};
  int pipeEnds[2];
  // Close-on-exec keeps both pipe ends out of the new program, except for the copy that dup2 makes
  // as its stdout, since dup2 clears the flag on the copy.
  EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls until exec.
    ::setsid();
    // After setsid the session has no controlling terminal, and the first terminal it opens
    // without O_NOCTTY becomes that. This is why the flag, used everywhere else, is absent here.
    // Status 126 marks a terminal that would not open, 127 a failed exec.
    if (!terminal.empty() && ::open(terminal.c_str(), O_RDWR) < 0) ::_exit(126);
    // With /dev/null as stdin, a prompt that read stdin would get an immediate end of input, so a
    // typed password can only have come through the controlling terminal.
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(pipeEnds[1], 1);
    ::execv(program.c_str(), const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  // The parent has closed its copy of the write end by now; otherwise FinishChild would wait for
  // an end of the report that never comes.
  report = pipeEnds[0];
  return child;
}

// Reads the report to its end before waiting for the child, so a child blocked on a full pipe
// can't stall both. A child killed by a signal fails the test just as a non-zero exit status does.
Text FinishChild(pid_t child, int report) {
  Text output;
  char buffer[256];
  ssize_t count;
  while ((count = ::read(report, buffer, sizeof buffer)) > 0)
    output.append(buffer, static_cast<size_t>(count));
  ::close(report);
  int status = 0;
  EXPECT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return output;
}

}  // namespace

// ---- the window ------------------------------------------------------------------------------

TEST(PasswordForm, LayoutTextsAndControls) {
  TKPJ5PasswordForm form;
  EXPECT_EQ(form.windowTitle().toStdString(), "请输入密码");
  EXPECT_EQ(form.size(), QSize(367, 116));
  EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "a fixed client area";
  EXPECT_EQ(form.parentWidget(), nullptr);
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowContextHelpButtonHint));
  EXPECT_EQ(form.font().pixelSize(), 12);
  // 宋体 is not a Debian font: the nearest installed Chinese font stands in.
  const QString family = form.font().family();
  EXPECT_TRUE(QFontDatabase::hasFamily(family)) << family.toStdString();
  for (const char* better : {"宋体", "SimSun", "NSimSun"}) {
    if (QFontDatabase::hasFamily(better)) {
      EXPECT_EQ(family.toStdString(), better);
    }
  }

  auto* label = Control<QLabel>(form, "Label1");
  auto* edit = Control<QLineEdit>(form, "edtPassword");
  auto* ok = Control<QPushButton>(form, "btOK");
  auto* cancel = Control<QPushButton>(form, "Button2");
  // The checks below dereference all four controls, so a missing one has to end the test here.
  ASSERT_TRUE(label && edit && ok && cancel);
  EXPECT_EQ(label->text().toStdString(), kPrompt);
  EXPECT_EQ(label->pos(), QPoint(8, 40));
  EXPECT_EQ(edit->geometry(), QRect(152, 37, 204, 20));
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(ok->geometry(), QRect(200, 80, 75, 25));
  EXPECT_EQ(ok->text().toStdString(), "确定");
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ(cancel->geometry(), QRect(281, 80, 75, 25));
  EXPECT_EQ(cancel->text().toStdString(), "取消");
  EXPECT_FALSE(cancel->isDefault());
  // The label is wholly visible left of the edit.
  EXPECT_LE(label->geometry().right(), edit->geometry().left());
  // A label narrower than its text would be cut off even though it does not overlap the edit.
  EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));

  form.open();
  EXPECT_EQ(form.focusWidget(), edit) << "the edit comes first";
  EXPECT_EQ(edit->nextInFocusChain(), ok);
  EXPECT_EQ(ok->nextInFocusChain(), cancel);
  // Centred on the desktop.
  const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
  // Centres are whole pixels, and rounding may move them by one.
  EXPECT_LE(std::abs(form.frameGeometry().center().x() - desktop.center().x()), 1);
  EXPECT_LE(std::abs(form.frameGeometry().center().y() - desktop.center().y()), 1);
  form.reject();
}

TEST(PasswordForm, EveryTypedCharacterShowsAsAStar) {
  TKPJ5PasswordForm form;
  form.open();
  auto* edit = Control<QLineEdit>(form, "edtPassword");
  QTest::keyClicks(edit, "Ab1 ");
  EXPECT_EQ(edit->text().toStdString(), "Ab1 ");
  // displayText is what the edit paints, text() what it holds. The final blank counts as a
  // character and gets its star too.
  EXPECT_EQ(edit->displayText().toStdString(), "****");
  form.reject();
}

TEST(PasswordForm, OkIsEnabledExactlyWhileTheEditIsNotEmpty) {
  TKPJ5PasswordForm form;
  auto* edit = Control<QLineEdit>(form, "edtPassword");
  auto* ok = Control<QPushButton>(form, "btOK");
  EXPECT_FALSE(ok->isEnabled());
  form.open();
  EXPECT_FALSE(ok->isEnabled());
  QTest::keyClick(edit, Qt::Key_A);
  EXPECT_TRUE(ok->isEnabled());
  // A blank is a character like others, so the edit now holds two and takes two backspaces to
  // empty.
  QTest::keyClick(edit, Qt::Key_Space);
  EXPECT_TRUE(ok->isEnabled());
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_FALSE(ok->isEnabled());
  // Text set by the program has to switch the button as well, so the state must follow the text
  // and not the keys.
  edit->setText("x");
  EXPECT_TRUE(ok->isEnabled());
  edit->clear();
  EXPECT_FALSE(ok->isEnabled());
  form.reject();
}

TEST(PasswordForm, EnterClosesWithOkFromAnywhereWhateverTheState) {
  // In a plain QDialog, Return clicks the default button, so a disabled btOK would ignore it, and
  // a cancel button that gets the key would click itself. The second and fifth rows require the
  // form to confirm even then.
  const struct {
    const char* Typed;
    const char* Target;  // the control that has the key, or "" for the window itself
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  } cases[] = {
      {"secret", "edtPassword", Qt::Key_Return, Qt::NoModifier},
      {"", "edtPassword", Qt::Key_Return, Qt::NoModifier},  // btOK is disabled, Enter still confirms
      {"Pa ss ", "edtPassword", Qt::Key_Enter, Qt::KeypadModifier},
      {"x", "edtPassword", Qt::Key_Return, Qt::ShiftModifier | Qt::ControlModifier},
      {"y", "Button2", Qt::Key_Return, Qt::NoModifier},  // even on the cancel button
      {"z", "btOK", Qt::Key_Return, Qt::AltModifier},
      {"", "", Qt::Key_Return, Qt::NoModifier},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "typed '" << c.Typed << "' key on '" << c.Target << "'");
    TKPJ5PasswordForm form;
    QSignalSpy finished(&form, &QDialog::finished);
    form.open();
    QTest::keyClicks(Control<QLineEdit>(form, "edtPassword"), c.Typed);
    // An empty Target sends the key to the form itself, as if no control had taken it.
    QWidget* target = *c.Target ? Control<QWidget>(form, c.Target) : &form;
    QTest::keyClick(target, c.Key, c.Modifiers);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
    // The password must be exactly what was typed, inner and final blanks included.
    EXPECT_EQ(form.Password().View(), c.Typed);
  }
}

TEST(PasswordForm, ButtonsEscapeAndTheCloseButton) {
  const struct {
    const char* Name;
    std::function<void(TKPJ5PasswordForm&)> Act;
    int Result;
  } cases[] = {
      {"click 确定",
       [](TKPJ5PasswordForm& f) { QTest::mouseClick(Control<QPushButton>(f, "btOK"), Qt::LeftButton); },
       QDialog::Accepted},
      {"click 取消",
       [](TKPJ5PasswordForm& f) { QTest::mouseClick(Control<QPushButton>(f, "Button2"), Qt::LeftButton); },
       QDialog::Rejected},
      {"space on 取消",
       [](TKPJ5PasswordForm& f) { QTest::keyClick(Control<QPushButton>(f, "Button2"), Qt::Key_Space); },
       QDialog::Rejected},
      {"Escape in the edit",
       [](TKPJ5PasswordForm& f) { QTest::keyClick(Control<QLineEdit>(f, "edtPassword"), Qt::Key_Escape); },
       QDialog::Rejected},
      {"Escape on 确定",
       [](TKPJ5PasswordForm& f) { QTest::keyClick(Control<QPushButton>(f, "btOK"), Qt::Key_Escape); },
       QDialog::Rejected},
      {"close button", [](TKPJ5PasswordForm& f) { f.close(); }, QDialog::Rejected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TKPJ5PasswordForm form;
    QSignalSpy finished(&form, &QDialog::finished);
    form.open();
    // Some text is needed first, since btOK is disabled while the edit is empty and a click on it
    // would do nothing.
    QTest::keyClicks(Control<QLineEdit>(form, "edtPassword"), "typed");
    c.Act(form);
    // The form must finish exactly once; a handler that closed it a second time would raise the
    // count.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), c.Result);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST(PasswordForm, AskPasswordFillsTheVariableOnlyOnOk) {
  // The variable starts as "before" in every case, so a confirmed empty password, which sets it to
  // "", can be told from a cancelled prompt, which leaves it.
  const struct {
    const char* Name;
    const char* Typed;
    Qt::Key Key;
    bool Confirmed;
    const char* Password;  // the variable afterwards
  } cases[] = {
      {"Enter", "Mixed Case 密码 ", Qt::Key_Return, true, "Mixed Case 密码 "},
      {"Enter on an empty edit", "", Qt::Key_Return, true, ""},
      {"Escape", "typed", Qt::Key_Escape, false, "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int shown = 0;
    // The hook plays the user: it opens the form, acts and returns true, after which AskPassword
    // takes the result without running the window itself.
    const TShowHookScope hook([&](TKPJ5PasswordForm& form) {
      ++shown;
      EXPECT_EQ(form.parentWidget(), nullptr) << "no owner";
      EXPECT_FALSE(form.isVisible()) << "the hook comes before the window runs";
      form.open();
      auto* edit = Control<QLineEdit>(form, "edtPassword");
      // insert() puts in the whole text at once, including characters that no single key produces.
      edit->insert(QString::fromUtf8(c.Typed));
      QTest::keyClick(edit, c.Key);
      return true;
    });
    TSecretText password("before");
    EXPECT_EQ(TKPJ5PasswordForm::AskPassword(password), c.Confirmed);
    EXPECT_EQ(password.View(), c.Password);
    EXPECT_EQ(shown, 1);
  }
  // Closed through the title bar.
  const TShowHookScope hook([](TKPJ5PasswordForm& form) {
    form.open();
    QTest::keyClicks(Control<QLineEdit>(form, "edtPassword"), "abc");
    form.close();
    return true;
  });
  TSecretText password("before");
  EXPECT_FALSE(TKPJ5PasswordForm::AskPassword(password));
  EXPECT_EQ(password.View(), "before");
}

TEST(PasswordForm, Screenshot) {
  TKPJ5PasswordForm form;
  form.open();
  QTest::keyClicks(Control<QLineEdit>(form, "edtPassword"), "secret");
  const QImage shot = form.grab().toImage();
  // The grabbed image is in device pixels, so the expected size grows with the screen's pixel
  // ratio.
  ASSERT_EQ(shot.size(), QSize(367, 116) * shot.devicePixelRatio());
  // The prompt's characters are real glyphs of an installed font, not boxes.
  const QFontMetrics metrics(form.font());
  for (const QChar c : QString::fromUtf8("请输入密码(区分大小写):确定取消")) {
    EXPECT_TRUE(metrics.inFont(c)) << QString(c).toStdString();
  }
  TScratchFolder folder("screenshot");
  ASSERT_TRUE(shot.save(QString::fromStdString(folder / "password-prompt.png")));
  // The picture goes to a scratch folder first, so saving is tested on every run. A copy is kept
  // only when this variable is set and not empty.
  const char* keep = std::getenv("TARVO_SCREENSHOT_DIR");
  if (keep && *keep) {
    ASSERT_TRUE(shot.save(QString::fromStdString(Text(keep) + "/password-prompt.png")));
  }
  form.reject();
}

// ---- the terminal form -----------------------------------------------------------------------

TEST(PasswordTerminal, ReadsOneLineAsTypedAndRestoresTheTerminal) {
  // \x04 is the terminal's end-of-file key. On an empty line it makes read return 0 at once. After
  // "abc" the first one only hands over the three characters without a line end, and the second
  // gives the 0, so an unfinished line is dropped. A bare "\n" is different: it confirms an empty
  // password.
  const struct {
    Text Typed;
    bool Confirmed;
    Text Password;
  } cases[] = {
      {"secret\n", true, "secret"},       {" Pa ss \n", true, " Pa ss "},  // nothing trimmed, case kept
      {"密码\n", true, "密码"},           {"\n", true, ""},
      {"first\nsecond\n", true, "first"},  // one line only
      {"\x04", false, "before"},           // end of input at once
      {"abc\x04\x04", false, "before"},    // end of input before the line ends
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    TPseudoTerminal terminal;
    const int slave = terminal.OpenSlave();
    // The keys are waiting before the reader starts, so it must not discard pending input when it
    // turns echo off, or it would wait for a line that is gone.
    terminal.Type(c.Typed);
    TSecretText password("before");
    EXPECT_EQ(TKPJ5PasswordForm::ReadPasswordFromTerminal(slave, password), c.Confirmed);
    EXPECT_EQ(password.View(), c.Password);
    EXPECT_TRUE(EchoOn(slave)) << "echo is back on";
    // Echo was still on when the keys were typed, so they may appear in this output as well.
    // Whether a password is echoed is checked with the child process below.
    EXPECT_NE(terminal.Shown().find(kPrompt), Text::npos) << "the label's text is the prompt";
  }
}

TEST(PasswordTerminal, AHungUpTerminalOrAPipeEndsTheInput) {
  TPseudoTerminal terminal;
  const int slave = terminal.OpenSlave();
  // With the master gone the slave can get no more input, and that must count as cancelling, not
  // as an empty password.
  terminal.CloseMaster();
  TSecretText password("before");
  EXPECT_FALSE(TKPJ5PasswordForm::ReadPasswordFromTerminal(slave, password));
  EXPECT_EQ(password.View(), "before");

  // A pipe has no echo to switch off, yet its line must be read all the same. The second call
  // finds the pipe drained and its writer closed, so it gives false.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::write(ends[1], "piped\n", 6), 6);
  ::close(ends[1]);
  EXPECT_TRUE(TKPJ5PasswordForm::ReadPasswordFromTerminal(ends[0], password));
  EXPECT_EQ(password.View(), "piped");
  EXPECT_FALSE(TKPJ5PasswordForm::ReadPasswordFromTerminal(ends[0], password));
  ::close(ends[0]);
}

TEST(PasswordTerminal, AskPasswordWithoutADisplayPromptsOnTheControllingTerminalWithoutEcho) {
  // An application on the offscreen platform counts as having no display, so both variants have to
  // prompt on the terminal.
  for (bool withApplication : {false, true}) {
    SCOPED_TRACE(withApplication ? "offscreen application" : "no application");
    TPseudoTerminal terminal;
    int report = -1;
    const pid_t child = StartAskPasswordChild(terminal.SlaveName(), withApplication, report);
    // Typing must wait for the prompt: keys sent earlier would be echoed by the terminal itself,
    // and the search for "Typed" below would find them.
    ASSERT_TRUE(terminal.WaitFor(kPrompt));
    // On Linux the master reports the settings of the slave, so the child's change of echo can be
    // seen from here.
    EXPECT_FALSE(EchoOn(terminal.Master())) << "echo is off while the prompt waits";
    terminal.Type("Typed Secret\n");
    // This process has not opened the slave, so when the child exits the last slave descriptor
    // closes and the reading ends, with everything shown collected.
    const Text after = terminal.Shown(true);
    EXPECT_EQ(after.find("Typed"), Text::npos) << "the password was echoed: " << after;
    // The child reports its answer on the first line and the variable after it, with no line end
    // added.
    EXPECT_EQ(FinishChild(child, report), "OK\nTyped Secret");
  }
}

TEST(PasswordTerminal, AskPasswordCancelsAtEndOfInputAndWithoutATerminal) {
  {
    TPseudoTerminal terminal;
    int report = -1;
    const pid_t child = StartAskPasswordChild(terminal.SlaveName(), true, report);
    ASSERT_TRUE(terminal.WaitFor(kPrompt));
    // The key comes on an empty line, so one is enough to end the input.
    terminal.Type("\x04");
    EXPECT_EQ(FinishChild(child, report), "CANCEL\nunchanged");
  }
  for (bool withApplication : {false, true}) {
    SCOPED_TRACE(withApplication ? "offscreen application" : "no application");
    int report = -1;
    // The new session gets no terminal here and stdin is /dev/null, so there is nobody to ask. The
    // prompt must cancel and exit normally rather than hang, leaving the variable as it was.
    const pid_t child = StartAskPasswordChild("", withApplication, report);
    EXPECT_EQ(FinishChild(child, report), "CANCEL\nunchanged");
  }
}
