// The password prompt: the small modal window in which the user types the password of a
// protected project, and its terminal form where no window can be shown.
#pragma once

#include <QDialog>
#include <functional>

#include "Platform/SecretText.h"
#include "Platform/Text.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// Client area 367 × 116, caption "请输入密码"; controls Label1, edtPassword, btOK, Button2
// (each control's objectName is its name). Enter closes it with OK from anywhere, even while
// the edit is empty; Escape, 取消 and the close button give the cancel result.
class TKPJ5PasswordForm : public QDialog {
 public:
  // Builds the window hidden, centred on the desktop. Requires a QApplication.
  explicit TKPJ5PasswordForm(QWidget* parent = nullptr);

  // Asks for a password. With a display it shows the window modally without an owner;
  // otherwise it prompts on the controlling terminal without echo. True when the user
  // confirmed: `password` then holds what was typed, exactly. False on cancel, at end of
  // input or when there is no terminal: `password` keeps its content.
  static bool AskPassword(TSecretText& password);
  // The same for a named project: the window's caption names it after "请输入密码", and the
  // terminal form names it on a line before its prompt.
  static bool AskPassword(TSecretText& password, const Text& project);

  // The terminal form on an open terminal (or any readable descriptor, then with no echo
  // control): writes the prompt, reads one line without echo and restores the terminal.
  // True with the line (without its LF) in `password`; false at end of input, leaving it.
  static bool ReadPasswordFromTerminal(int terminal, TSecretText& password);

  // Sees every window AskPassword builds, before it runs (with a QApplication, also one
  // without a display). A hook that answers true has ended the window itself and it does
  // not run; AskPassword then takes its result. Process-wide; an empty hook removes it.
  using TShowHook = std::function<bool(TKPJ5PasswordForm& form)>;
  static void SetShowHook(TShowHook hook);

  // The text of edtPassword as typed (UTF-8).
  TSecretText Password() const;

  // The idle-time update of the window's commands: btOK is enabled exactly while
  // edtPassword is not empty.
  void InitiateAction();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  // Key handler of the window, which sees keys before its controls; true when it took the key.
  bool FormKeyDown(QKeyEvent* event);
  void CentreOnDesktop();

  QLabel* FLabel1;
  QLineEdit* FEdtPassword;
  QPushButton* FBtOK;
  QPushButton* FButton2;
};
