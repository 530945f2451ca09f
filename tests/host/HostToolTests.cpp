// Running the tool: the host program's --run-tool exit codes, the main window's menu command,
// and the host access of the tool (TKPJ5SysUtils::GetApplication).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>

#include "Common/KPJ5SysUtils.h"
#include "Host/KPJ5HostApplication.h"
#include "Host/KPJ5HostMainWindow.h"
#include "Host/KPJ5HostTool.h"
#include "HostTestSupport.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoDialogs.h"
#include "support/TestSupport.h"

namespace {
Text ToolLibrary() { return GetEnvironmentVariable("KPJ5_TEST_TOOL_LIBRARY"); }

// Runs the host program with the tool mode and its environment; returns the exit code.
int RunHost(const Text& toolMode, const Text& extraArguments, Text* output) {
  return RunCommand(HostCommand("KPJ5_TEST_TOOL=" + ShellQuote(toolMode), "--run-tool " + extraArguments),
                    output);
}

struct TRunToolCase {
  const char* Mode;
  Text Arguments;
  int ExitCode;
  const char* Output;  // a text the output must hold ("" for none)
};

// A dummy main window that offers no IKPJ5Application.
class TPlainWindow : public TInterfacedObject<IInterface> {};
}  // namespace

TEST(HostRunTool, ExitCodesTellHowTheCallEnded) {
  const Text tool = "--tool " + ShellQuote(ToolLibrary());
  const TRunToolCase cases[] = {
      {"true", tool, 0, ""},
      {"false", tool, 1, ""},
      {"error:工程目录不存在", tool, 3, "工程目录不存在"},
      {"throw:出错了", tool, 3, "出错了"},
      {"probe", tool, 0, ""},
      {"true", "--tool /nonexistent/libUpdateTest.so", 2, "/nonexistent/libUpdateTest.so"},
      // A library that loads but has no entry point.
      {"true", "--tool " + ShellQuote(BinDir() + "libTarvoRuntime.so"), 2, "ExecuteKPJ5UpdateTest"},
      {"true", tool + " --no-such-option", 64, "usage"},
  };
  for (const TRunToolCase& c : cases) {
    SCOPED_TRACE(Text(c.Mode) + " " + c.Arguments);
    Text output;
    EXPECT_EQ(RunHost(c.Mode, c.Arguments, &output), c.ExitCode) << output;
    if (*c.Output) {
      EXPECT_NE(output.find(c.Output), Text::npos) << output;
    } else {
      EXPECT_EQ(output, "");
    }
  }
}

TEST(HostRunTool, DefaultToolIsTheLibraryBesideTheHost) {
  // A copy of the host with the runtime beside it: first without a tool, then with the
  // stand-in tool under the default name.
  TScratchFolder folder;
  for (const char* file : {"kpj5host", "libTarvoRuntime.so"})
    ASSERT_TRUE(CopyFile(BinDir() + file, folder / file, false));
  const auto run = [&folder](Text& output) {
    return RunCommand(HostCommand("KPJ5_TEST_TOOL=probe", "--run-tool", folder / "kpj5host"), &output);
  };
  Text output;
  EXPECT_EQ(run(output), 2);
  EXPECT_NE(output.find(folder / "libUpdateTest.so"), Text::npos) << output;
  ASSERT_TRUE(CopyFile(ToolLibrary(), folder / "libUpdateTest.so", false));
  output.clear();
  EXPECT_EQ(run(output), 0) << output;
}

TEST(HostRunTool, RunnerTakesThePendingErrorAndDropsAStaleOne) {
  Application().SetPendingError("stale");
  Text left;
  {
    const Text mode = "true";
    const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
    const TKPJ5ToolResult result = RunKPJ5Tool(ToolLibrary());
    EXPECT_EQ(result.Outcome, TKPJ5ToolOutcome::Succeeded);
    EXPECT_FALSE(Application().TakePendingError(left));
  }
  const Text mode = "error:报告目录不存在";
  const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
  const TKPJ5ToolResult result = RunKPJ5Tool(ToolLibrary());
  EXPECT_EQ(result.Outcome, TKPJ5ToolOutcome::Error);
  EXPECT_EQ(result.Message, "报告目录不存在");
  EXPECT_FALSE(Application().TakePendingError(left));
}

TEST(HostSysUtils, GetApplicationNeedsTheInterface) {
  Application().SetMainWindow(nullptr);
  try {
    TKPJ5SysUtils::GetApplication();
    ADD_FAILURE() << "no main window must fail";
  } catch (const EAssertionFailed& error) {
    EXPECT_STREQ(error.what(), "Assertion failure");
  }
  Application().SetMainWindow(MakeInterface<IInterface, TPlainWindow>());
  EXPECT_THROW(TKPJ5SysUtils::GetApplication(), EAssertionFailed);

  const ComPtr<IKPJ5Application> application =
      MakeInterface<IKPJ5Application, TKPJ5HostApplication>(TKPJ5HostOptions{});
  Application().SetMainWindow(application);
  EXPECT_EQ(TKPJ5SysUtils::GetApplication(), application);
  Application().SetMainWindow(nullptr);
}

TEST(HostMainWindow, RegistersItselfAndRunsTheToolFromItsMenu) {
  const ComPtr<IKPJ5Application> application =
      MakeInterface<IKPJ5Application, TKPJ5HostApplication>(TKPJ5HostOptions{});
  QStringList shown;
  SetMessageBoxHook([&shown](QMessageBox& box) {
    shown << box.text();
    box.buttons().first()->click();
    return true;
  });
  {
    TKPJ5HostMainWindow window(application, ToolLibrary());
    EXPECT_EQ(TKPJ5SysUtils::GetApplication(), application);
    // The window installed the error display: a message box.
    Application().ShowError("一般错误");
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QString::fromUtf8("一般错误"));

    {
      const Text mode = "probe";
      const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
      window.UpdateTestAction()->trigger();
      EXPECT_TRUE(window.Log()->toPlainText().contains(QString::fromUtf8("升级测试已完成")));
    }
    const Text mode = "error:汇总报告无法写入";
    const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
    window.UpdateTestAction()->trigger();
    EXPECT_TRUE(window.Log()->toPlainText().contains(QString::fromUtf8("汇总报告无法写入")));
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QString::fromUtf8("汇总报告无法写入"));
  }
  SetMessageBoxHook(nullptr);
  EXPECT_FALSE(Application().MainWindow());
  shown.clear();
  Application().ShowError("没有窗口时写到标准错误");
  EXPECT_TRUE(shown.empty());
}

// The tests run inside an application, as the host's window does.
int main(int argc, char** argv) {
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
