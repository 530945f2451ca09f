// The host's main window.
#include "Host/KPJ5HostMainWindow.h"

#include <QAction>
#include <QMenuBar>
#include <QPlainTextEdit>

#include "Host/KPJ5HostTool.h"
#include "Platform/Application.h"
#include "Platform/QtText.h"
#include "Shared/TarvoDialogs.h"

namespace {
// Builds a window with a read-only log and two menus, and ties the shared application object to
// its lifetime: the constructor registers the main window and the error display, the destructor
// takes both away. The menu command makes one blocking call of the tool and turns the result into
// a log line, adding the error display when the call ended in an error.
constexpr char kCaption[] = "KPJ5 计价";

Text CountsText(const TToolRunCounts& c) {
  // The arguments must stay in the order of the eight placeholders; all are %d, so a swap would go
  // unnoticed.
  return Format(
      "共 %d 个工程，相同 %d，在允许误差内 %d，异常 %d，没有总价记录 %d，打不开 %d，跳过 %d，失败 %d",
      c.Projects, c.Equal, c.WithinTolerance, c.Abnormal, c.NoTotal, c.OpeningErrors, c.Skipped, c.Failed);
}
}  // namespace

TKPJ5HostMainWindow::TKPJ5HostMainWindow(ComPtr<IKPJ5Application> application, Text toolLibrary)
    : FApplication(std::move(application)), FToolLibrary(std::move(toolLibrary)) {
  setObjectName("KPJ5HostMainWindow");
  setWindowTitle(ToQString(kCaption));
  resize(640, 400);

  // A child of the window: Qt deletes it, so FLog needs no delete.
  FLog = new QPlainTextEdit(this);
  FLog->setObjectName("reLog");
  FLog->setReadOnly(true);
  setCentralWidget(FLog);

  QMenu* fileMenu = menuBar()->addMenu(ToQString("文件(&F)"));
  QAction* quit = fileMenu->addAction(ToQString("退出(&X)"));
  quit->setObjectName("acExit");
  connect(quit, &QAction::triggered, this, &QWidget::close);

  QMenu* toolMenu = menuBar()->addMenu(ToQString("工具(&T)"));
  FUpdateTestAction = toolMenu->addAction(ToQString("升级测试(&U)"));
  FUpdateTestAction->setObjectName("acUpdateTest");
  connect(FUpdateTestAction, &QAction::triggered, this, [this] { RunUpdateTest(); });

  // Registered last, once the log and the action that a run uses exist.
  Application().SetMainWindow(FApplication);
  Application().SetErrorDisplay(
      [](const Text& message) { ShowMessageBox(message, kCaption, MB_OK | MB_ICONERROR); });
}

TKPJ5HostMainWindow::~TKPJ5HostMainWindow() {
  // Runs before the members are released, so FApplication is still held while it is unregistered.
  Application().SetErrorDisplay(nullptr);
  Application().SetMainWindow(nullptr);
}

void TKPJ5HostMainWindow::RunUpdateTest() {
  // Disabled during the call, so that this menu cannot start a second run if the tool's own window
  // keeps events flowing.
  FUpdateTestAction->setEnabled(false);
  const TKPJ5ToolResult result = RunKPJ5Tool(FToolLibrary);
  FUpdateTestAction->setEnabled(true);
  switch (result.Outcome) {
    case TKPJ5ToolOutcome::Succeeded:
      FLog->appendPlainText(ToQString(result.HasCounts ? Text("升级测试已完成：") + CountsText(result.Counts)
                                                       : Text("升级测试已完成")));
      break;
    case TKPJ5ToolOutcome::Failed:
      // The tool's window answers false however it was used; counts say a batch ran in it.
      // Without them the tool ran nothing to its end, or it said why on stderr.
      FLog->appendPlainText(ToQString(result.HasCounts
                                          ? "升级测试窗口已关闭，最后一次批量测试" + CountsText(result.Counts)
                                          : Text("升级测试工具返回“否”：没有完成的批量升级测试")));
      break;
    case TKPJ5ToolOutcome::Error:
    case TKPJ5ToolOutcome::NotLoadable:
      FLog->appendPlainText(ToQString("升级测试出错：" + result.Message));
      // Comes after the log line, because a message box blocks until it is closed.
      Application().ShowError(result.Message);
      break;
  }
}
