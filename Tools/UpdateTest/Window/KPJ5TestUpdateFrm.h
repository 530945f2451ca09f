// The upgrade-test window: the user picks the report folder, then runs a batch comparison over
// a folder of projects or compares one chosen project file. A batch can be stopped after its
// current project; closing the window while one runs asks, stops it, then closes.
#pragma once

#include <QDialog>
#include <array>
#include <functional>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Application.h"
#include "Platform/Text.h"

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTextEdit;

class TKPJ5UpdateTestForm : public QDialog {
 public:
  // The phrases HighlightLog colours blue, in order (their blanks belong to them).
  static const std::array<const char*, 6> LogHighlightPhrases;

  // Creates the window without an owner, shows it modally, releases it; true when its modal
  // result was OK (no command of the window gives that). Where no window can be shown (no
  // display) it says so on standard error and gives false at once.
  static bool ExecuteModal();

  // Sees the window ExecuteModal builds, before it runs, also without a display. A hook that
  // answers true has ended the window itself, which then does not run. Tests only.
  using TShowHook = std::function<bool(TKPJ5UpdateTestForm& form)>;
  static void SetShowHook(TShowHook hook);

  // Chooses a folder: (caption) -> the chosen folder, or "" when cancelled. Tests replace it;
  // by default a folder-only file dialog.
  using TFolderBrowser = std::function<Text(const Text& caption)>;
  // Chooses a file -> its name, or "" when cancelled. By default the open-file dialog.
  using TFileChooser = std::function<Text()>;
  static void SetFolderBrowser(TFolderBrowser browser);
  static void SetFileChooser(TFileChooser chooser);

  TKPJ5UpdateTestForm();

  void SetProgress(int position);
  void SetProgressMax(int maximum);
  void HighlightLog();

  void acBatchMatchExecute();
  void acMatchHistoryProExecute();
  void acSetTestDemoPathExecute();
  void acCancelExecute();
  // Asks the batch that runs to stop before its next project (the one running is finished).
  void acStopBatchExecute();
  // Enables both comparison commands exactly while the edit names an existing folder and no
  // batch runs; runs whenever the event loop is about to wait (the window is idle).
  void ActionList1Update();
  // Ends the window with `result`; while a batch runs, asks whether to stop it and close, and
  // if so closes (Cancel) once it has stopped. Every way of closing comes here.
  void done(int result) override;

  QAction* acMatchHistoryPro = nullptr;
  QAction* acCancel = nullptr;
  QAction* acBatchMatch = nullptr;
  QAction* acSetTestDemoPath = nullptr;
  QAction* acStopBatch = nullptr;  // "停止": enabled only while a batch runs and is not stopping
  QFrame* Panel1 = nullptr;
  QFrame* Panel2 = nullptr;
  QFrame* Panel3 = nullptr;
  QLabel* Label1 = nullptr;
  QLineEdit* edtSetTestDir = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button3 = nullptr;
  QPushButton* Button4 = nullptr;
  // Runs acStopBatch, in Button3's place while a batch runs (Button3 is hidden then).
  QPushButton* Button5 = nullptr;
  QTextEdit* reLog = nullptr;
  QProgressBar* pbProcess = nullptr;
  // Beside the progress bar during a batch run: "[n/N] relative/path" of the current project.
  QLabel* lblProgress = nullptr;

  // The line the log receives when a batch run has finished: the fixed words, then the counts.
  static Text ClosingLine(const TToolRunCounts& counts);

 private:
  class TRunObserver;
  class TBatchScope;
  void BuildLayout();
  void BuildActions();
  bool ReportFolderExists() const;
  // Runs a command; an error escaping it goes to the application's general error display.
  // A close asked for during a batch happens when the command ends.
  void RunCommand(void (TKPJ5UpdateTestForm::*command)());
  // During a batch the commands that start runs, the folder browsing and the report-folder
  // edit are disabled and the stop button stands in the batch button's place.
  void SetBatchRunning(bool running);
  void RequestStop();
  // Adds a line to the log as plain text.
  void AppendLogLine(const Text& line);

  bool FBatchRunning = false;
  bool FStopRequested = false;     // the batch stops before its next project
  bool FCloseWhenStopped = false;  // the window closes when the batch has stopped
};
