// The host's main window: registered with the shared application object as the object that
// offers IKPJ5Application, with the host's error display; its menu runs the upgrade test.
#pragma once

#include <QMainWindow>

#include "Interfaces/KPJ5HostIntf.h"
#include "Platform/Text.h"

class QAction;
class QPlainTextEdit;

class TKPJ5HostMainWindow : public QMainWindow {
 public:
  // Registers `application` as the process's main window and installs the error display
  // (a message box; standard error when there is no display). `toolLibrary` is the tool the
  // menu runs.
  TKPJ5HostMainWindow(ComPtr<IKPJ5Application> application, Text toolLibrary);
  // Unregisters the main window and the error display.
  ~TKPJ5HostMainWindow() override;

  // The menu command: runs the tool once and shows the error that ended it, if any.
  void RunUpdateTest();

  QAction* UpdateTestAction() const { return FUpdateTestAction; }
  // The log view: one line per run of the tool.
  QPlainTextEdit* Log() const { return FLog; }

 private:
  ComPtr<IKPJ5Application> FApplication;
  Text FToolLibrary;
  QAction* FUpdateTestAction = nullptr;
  QPlainTextEdit* FLog = nullptr;
};
