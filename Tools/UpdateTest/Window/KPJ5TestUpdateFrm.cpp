// The upgrade-test window, built in code: its view of a batch run, the layout, the commands,
// and how a batch run holds the window (its controls, its stop, closing while it runs).
#include "Tools/UpdateTest/Window/KPJ5TestUpdateFrm.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <cstdio>
#include <utility>
#include <vector>

#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/QtText.h"
#include "Shared/TarvoDialogs.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"

namespace {
// The window's texts.
constexpr char kCaption[] = "升级测试报告";
// The line that ends a batch run.
constexpr char kClosingLine[] = "分析完毕!，请到所选的文件夹下查看分析报告";
constexpr char kStopCaption[] = "停止";
constexpr char kStoppingCaption[] = "正在停止…";
constexpr char kStopAndCloseQuestion[] = "批量测试正在进行，停止并关闭窗口？\n（当前工程完成后停止）";
// The lines after the closing line (done, of all; not run).
constexpr char kStoppedLine[] = "批量测试已停止：完成 %d 个工程，共 %d 个；其余 %d 个没有运行";
constexpr char kResultsPageLine[] = "结果页面：%s";
constexpr char kProblemsLine[] = "有问题的工程 %d 个：";
constexpr char kProblemLine[] = "  %s：%s";  // outcome, relative path
constexpr char kMoreProblemsLine[] = "  …其余 %d 个";
// How many projects with problems the log names; the results page has them all.
constexpr int kProblemsShown = 20;

using TProblems = std::vector<std::pair<Text, TKPJ5Outcome>>;

// What the log says after the closing line of a finished run: that it was stopped, where its
// results page is, and the projects with problems (the first of them).
std::vector<Text> FinishedLines(const TKPJ5RunInfo& run, const TProblems& problems) {
  std::vector<Text> lines;
  if (run.StoppedByUser || run.Counts.StopSignal != 0) {
    const int notRun = static_cast<int>(run.NotRun.size());
    lines.push_back(Format(kStoppedLine, run.Counts.Projects, run.Counts.Projects + notRun, notRun));
  }
  lines.push_back(Format(kResultsPageLine, run.RunFolder + ResultsHtmlName));
  if (problems.empty()) return lines;
  const int count = static_cast<int>(problems.size());
  lines.push_back(Format(kProblemsLine, count));
  for (int i = 0; i < count && i < kProblemsShown; ++i)
    lines.push_back(Format(kProblemLine, Text(OutcomeCaption(problems[i].second)), problems[i].first));
  if (count > kProblemsShown) lines.push_back(Format(kMoreProblemsLine, count - kProblemsShown));
  return lines;
}
}  // namespace

// The window's view of a batch run: the current project beside the progress bar, the run and
// its projects with problems for the finished log, and the window's events between two
// projects. The run blocks the event loop, so the pending events are handled here, input
// included: what cannot be used during the run is disabled, the stop button is what it is
// for, and closing asks first (done).
class TKPJ5UpdateTestForm::TRunObserver : public IKPJ5BatchObserver {
 public:
  explicit TRunObserver(TKPJ5UpdateTestForm& form) : FForm(form) {}
  void RunStarted(int) override { HandleEvents(); }
  void ProjectStarted(int index, int count, const Text& relativePath) override {
    FForm.lblProgress->setText(ToQString(Format("[%d/%d] %s", index, count, relativePath)));
    FForm.lblProgress->setToolTip(FForm.lblProgress->text());
    HandleEvents();
  }
  void ProjectFinished(const TKPJ5ProjectRecord& record) override {
    if (IsAbnormalOutcome(record.Outcome) || IsUnprocessedOutcome(record.Outcome))
      FProblems.emplace_back(record.Path, record.Outcome);
    HandleEvents();
  }
  void RunFinished(const TKPJ5RunInfo& run) override {
    FRun = run;
    FFinished = true;
  }
  bool Finished() const { return FFinished; }
  const TKPJ5RunInfo& Run() const { return FRun; }
  // The projects that were abnormal, had no total record or could not be processed, in the
  // run's order.
  const TProblems& Problems() const { return FProblems; }

 private:
  static void HandleEvents() { QCoreApplication::processEvents(); }

  TKPJ5UpdateTestForm& FForm;
  TKPJ5RunInfo FRun;
  TProblems FProblems;
  bool FFinished = false;
};

// The window while a batch runs, however the run ends.
class TKPJ5UpdateTestForm::TBatchScope {
 public:
  explicit TBatchScope(TKPJ5UpdateTestForm& form) : FForm(form) { FForm.SetBatchRunning(true); }
  ~TBatchScope() { FForm.SetBatchRunning(false); }
  TBatchScope(const TBatchScope&) = delete;
  TBatchScope& operator=(const TBatchScope&) = delete;

 private:
  TKPJ5UpdateTestForm& FForm;
};

Text TKPJ5UpdateTestForm::ClosingLine(const TToolRunCounts& counts) {
  return Text(kClosingLine) + "（" + TKPJ5RunConsole::CountsLine(counts) + "）";
}

const std::array<const char*, 6> TKPJ5UpdateTestForm::LogHighlightPhrases = {
    "  1.总价比较：",
    "  2.计价程序表(Summary): ",
    "  3.取费专业字典表(TradeSummary): ",
    "  4.取费专业字典表(BQTradeSummary): ",
    "  5.单价构成模板字典(GrossRateTempletItemDict): ",
    kClosingLine,
};

namespace {

Text DefaultFolderBrowser(const Text& caption) {
  QFileDialog dialog(QApplication::activeWindow(), ToQString(caption));
  dialog.setFileMode(QFileDialog::Directory);
  // Folders of the file system only, and no command that makes a new folder.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return Text();
  return ToText(dialog.selectedFiles().first());
}

Text DefaultFileChooser() { return ToText(QFileDialog::getOpenFileName(QApplication::activeWindow())); }

TKPJ5UpdateTestForm::TFolderBrowser& FolderBrowser() {
  static TKPJ5UpdateTestForm::TFolderBrowser browser = DefaultFolderBrowser;
  return browser;
}
TKPJ5UpdateTestForm::TFileChooser& FileChooser() {
  static TKPJ5UpdateTestForm::TFileChooser chooser = DefaultFileChooser;
  return chooser;
}
TKPJ5UpdateTestForm::TShowHook& ShowHook() {
  static TKPJ5UpdateTestForm::TShowHook hook;
  return hook;
}

QFrame* NewPanel(QWidget* parent, const char* name) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  return panel;
}

QPushButton* NewButton(QWidget* parent, const char* name, QAction* action, QRect geometry) {
  auto* button = new QPushButton(action->text(), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button, [button, action] {
    button->setEnabled(action->isEnabled());
    button->setText(action->text());
  });
  button->setEnabled(action->isEnabled());
  return button;
}
}  // namespace

void TKPJ5UpdateTestForm::SetFolderBrowser(TFolderBrowser browser) {
  FolderBrowser() = browser ? std::move(browser) : DefaultFolderBrowser;
}

void TKPJ5UpdateTestForm::SetFileChooser(TFileChooser chooser) {
  FileChooser() = chooser ? std::move(chooser) : DefaultFileChooser;
}

void TKPJ5UpdateTestForm::SetShowHook(TShowHook hook) { ShowHook() = std::move(hook); }

bool TKPJ5UpdateTestForm::ExecuteModal() {
  if (!CanRunWindow(static_cast<bool>(ShowHook()))) {
    // A modal window nobody can see would wait for ever.
    std::fprintf(stderr, "%s\n", "没有可用的显示器，无法显示升级测试窗口");
    return false;
  }
  TKPJ5UpdateTestForm form;
  if (ShowHook() && ShowHook()(form)) return form.result() == QDialog::Accepted;
  return form.exec() == QDialog::Accepted;
}

TKPJ5UpdateTestForm::TKPJ5UpdateTestForm() : QDialog(nullptr) {
  setObjectName("KPJ5UpdateTestForm");
  setWindowTitle(ToQString(kCaption));
  setFont(DialogFont({"Tahoma"}, 11));
  setFixedSize(647, 408);
  BuildActions();
  BuildLayout();
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
  // The commands are re-enabled whenever the event loop is about to wait, as idle-time updates.
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this,
            &TKPJ5UpdateTestForm::ActionList1Update);
  }
  ActionList1Update();
}

void TKPJ5UpdateTestForm::BuildActions() {
  auto newAction = [this](const char* name, const char* caption, void (TKPJ5UpdateTestForm::*command)()) {
    auto* action = new QAction(ToQString(caption), this);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, command] { RunCommand(command); });
    addAction(action);
    return action;
  };
  acMatchHistoryPro = newAction("acMatchHistoryPro", "当前工程与历史工程对比",
                                &TKPJ5UpdateTestForm::acMatchHistoryProExecute);
  acCancel = newAction("acCancel", "关闭", &TKPJ5UpdateTestForm::acCancelExecute);
  acCancel->setShortcut(QKeySequence(Qt::Key_Escape));
  acCancel->setShortcutContext(Qt::WindowShortcut);
  acBatchMatch = newAction("acBatchMatch", "批量对比", &TKPJ5UpdateTestForm::acBatchMatchExecute);
  acSetTestDemoPath = newAction("acSetTestDemoPath", "...", &TKPJ5UpdateTestForm::acSetTestDemoPathExecute);
  acStopBatch = newAction("acStopBatch", kStopCaption, &TKPJ5UpdateTestForm::acStopBatchExecute);
  acStopBatch->setEnabled(false);
}

void TKPJ5UpdateTestForm::BuildLayout() {
  constexpr int kWidth = 647, kHeight = 408, kTopStrip = 41, kBottomStrip = 56, kProgressHeight = 10;

  Panel2 = NewPanel(this, "Panel2");
  Panel2->setGeometry(0, kHeight - kBottomStrip, kWidth, kBottomStrip);
  Panel1 = NewPanel(this, "Panel1");
  Panel1->setGeometry(0, 0, kWidth, kHeight - kBottomStrip);
  Panel3 = NewPanel(Panel1, "Panel3");
  Panel3->setGeometry(0, 0, kWidth, kTopStrip);

  Label1 = new QLabel(ToQString("报告生成目录："), Panel3);
  Label1->setObjectName("Label1");
  Label1->move(24, 11);
  Label1->adjustSize();
  edtSetTestDir = new QLineEdit(Panel3);
  edtSetTestDir->setObjectName("edtSetTestDir");
  edtSetTestDir->setGeometry(114, 8, 440, 21);
  edtSetTestDir->setReadOnly(true);
  Button4 = NewButton(Panel3, "Button4", acSetTestDemoPath, QRect(560, 6, 33, 25));

  reLog = new QTextEdit(Panel1);
  reLog->setObjectName("reLog");
  reLog->setGeometry(0, kTopStrip, kWidth, kHeight - kBottomStrip - kTopStrip);
  reLog->setReadOnly(true);
  reLog->setAcceptRichText(false);
  reLog->setLineWrapMode(QTextEdit::NoWrap);
  reLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  Button1 = NewButton(Panel2, "Button1", acMatchHistoryPro, QRect(328, 14, 145, 26));
  Button3 = NewButton(Panel2, "Button3", acBatchMatch, QRect(479, 16, 75, 24));
  Button2 = NewButton(Panel2, "Button2", acCancel, QRect(560, 14, 75, 26));
  // In the batch button's place while a batch runs.
  Button5 = NewButton(Panel2, "Button5", acStopBatch, Button3->geometry());
  Button5->hide();
  pbProcess = new QProgressBar(Panel2);
  pbProcess->setObjectName("pbProcess");
  pbProcess->setGeometry(0, kBottomStrip - kProgressHeight, kWidth, kProgressHeight);
  pbProcess->setMinimum(0);
  pbProcess->setTextVisible(false);
  pbProcess->hide();
  lblProgress = new QLabel(Panel2);
  lblProgress->setObjectName("lblProgress");
  lblProgress->setGeometry(8, 18, 312, 20);
  lblProgress->hide();
}

bool TKPJ5UpdateTestForm::ReportFolderExists() const {
  return DirectoryExists(ToText(edtSetTestDir->text()));
}

void TKPJ5UpdateTestForm::RunCommand(void (TKPJ5UpdateTestForm::*command)()) {
  try {
    (this->*command)();
  } catch (...) {  // a command ends in the general error display, whatever its error's type
    Application().ShowError(CurrentErrorMessage(UnknownErrorText));
  }
  // A close asked for while the batch ran, once the batch has stopped (also after its error).
  if (FCloseWhenStopped && !FBatchRunning) {
    FCloseWhenStopped = false;
    reject();
  }
}

void TKPJ5UpdateTestForm::ActionList1Update() {
  const bool enabled = !FBatchRunning && ReportFolderExists();
  acBatchMatch->setEnabled(enabled);
  acMatchHistoryPro->setEnabled(enabled);
}

void TKPJ5UpdateTestForm::SetBatchRunning(bool running) {
  FBatchRunning = running;
  FStopRequested = false;
  acStopBatch->setText(ToQString(kStopCaption));
  acStopBatch->setEnabled(running);
  Button5->setVisible(running);
  Button3->setVisible(!running);
  acSetTestDemoPath->setEnabled(!running);
  edtSetTestDir->setEnabled(!running);
  ActionList1Update();
}

void TKPJ5UpdateTestForm::RequestStop() {
  FStopRequested = true;
  acStopBatch->setEnabled(false);
  acStopBatch->setText(ToQString(kStoppingCaption));
}

void TKPJ5UpdateTestForm::done(int result) {
  if (!FBatchRunning) {
    QDialog::done(result);
    return;
  }
  // The batch runs inside a command below this call: the window closes when it has stopped.
  if (FCloseWhenStopped) return;
  if (ShowMessageBox(kStopAndCloseQuestion, kCaption, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  FCloseWhenStopped = true;
  RequestStop();
}

void TKPJ5UpdateTestForm::AppendLogLine(const Text& line) {
  // As plain text: a project's path is no markup.
  QTextCursor cursor(reLog->document());
  cursor.movePosition(QTextCursor::End);
  if (!reLog->document()->isEmpty()) cursor.insertBlock();
  cursor.insertText(ToQString(line));
}

void TKPJ5UpdateTestForm::SetProgress(int position) {
  pbProcess->setValue(position);
  // The run blocks the event loop; painting now keeps the bar moving without handling input.
  pbProcess->repaint();
}

void TKPJ5UpdateTestForm::SetProgressMax(int maximum) { pbProcess->setMaximum(maximum); }

void TKPJ5UpdateTestForm::HighlightLog() {
  QTextDocument* document = reLog->document();
  const QStringList lines = reLog->toPlainText().split(QChar('\n'));
  for (const QString& line : lines) {
    for (const char* phrase : LogHighlightPhrases) {
      const QString text = ToQString(phrase);
      if (!line.contains(text)) continue;
      QTextCursor selection = document->find(text, 0, QTextDocument::FindCaseSensitively);
      if (selection.isNull()) continue;
      QTextCharFormat blue;
      blue.setForeground(QColor(0, 0, 255));
      selection.mergeCharFormat(blue);
      reLog->setTextCursor(selection);
    }
  }
}

void TKPJ5UpdateTestForm::acSetTestDemoPathExecute() {
  const Text folder = FolderBrowser()("测试报告保存目录");
  if (!folder.empty()) edtSetTestDir->setText(ToQString(folder));
}

void TKPJ5UpdateTestForm::acBatchMatchExecute() {
  reLog->clear();
  const Text chosen = FolderBrowser()("选择工程所在的位置");
  if (chosen.empty()) return;
  const Text projectFolder = IncludeTrailingPathDelimiter(chosen);
  if (!ReportFolderExists()) return;
  pbProcess->show();
  lblProgress->clear();
  lblProgress->show();
  TRunObserver observer(*this);
  TKPJ5BatchSettings settings;
  settings.Observer = &observer;
  settings.HostVersion = HostRunOptions().HostVersion;
  settings.StopRequested = [this] { return FStopRequested; };
  {
    const TBatchScope batch(*this);
    TKPJ5BatchUpdateHelper::RunBatch(
        projectFolder, ToText(edtSetTestDir->text()), false, [this](int n) { SetProgress(n); },
        [this](int n) { SetProgressMax(n); }, settings);
  }
  if (observer.Finished()) {
    AppendLogLine(ClosingLine(observer.Run().Counts));
    for (const Text& line : FinishedLines(observer.Run(), observer.Problems())) AppendLogLine(line);
  } else {
    AppendLogLine(kClosingLine);
  }
  HighlightLog();
  pbProcess->hide();
  lblProgress->hide();
}

void TKPJ5UpdateTestForm::acMatchHistoryProExecute() {
  reLog->clear();
  if (!ReportFolderExists()) return;
  const Text fileName = FileChooser()();
  if (fileName.empty() || !FileExists(fileName)) return;
  TKPJ5BatchUpdateHelper::RunSingle(fileName, ToText(edtSetTestDir->text()), false);
  ShowInfo("已经完成对比");
}

void TKPJ5UpdateTestForm::acCancelExecute() { reject(); }

void TKPJ5UpdateTestForm::acStopBatchExecute() {
  if (FBatchRunning) RequestStop();
}
