// Running the tool: the host program's --run-tool exit codes, the main window's menu command,
// and the host access of the tool (TKPJ5SysUtils::GetApplication).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <algorithm>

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
#include "Shared/TarvoFileUtils.h"
#include "support/TestSupport.h"

namespace {
// Checks how the host runs its tool, first as a child process judged by exit status and output,
// then inside the test process through RunKPJ5Tool and the main window's menu action. Both ways
// load the library named by KPJ5_TEST_TOOL_LIBRARY, and the KPJ5_TEST_TOOL variable selects how it
// behaves, so it must be set before the tool is called. The tests in this process share global
// state, namely the main window, the pending error and the message box hook, and clear what they
// set there before they end.
Text ToolLibrary() { return GetEnvironmentVariable("KPJ5_TEST_TOOL_LIBRARY"); }

// Runs the host program with the tool mode and its environment; returns the exit code.
int RunHost(const Text& toolMode, const Text& extraArguments, Text* output) {
  // Only toolMode is quoted here. extraArguments reaches the shell as written, so callers quote
  // paths and globs themselves.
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

// Statuses 0 and 1 repeat what the tool returned, 2 means the library could not be loaded or lacks
// the entry point, 3 means the tool ended with an error, and 64 means the command line was
// refused. Counts handed over by the tool turn a returned true into 4 or 5.
TEST(HostRunTool, ExitCodesTellHowTheCallEnded) {
  const Text tool = "--tool " + ShellQuote(ToolLibrary());
  // The shell splits these arguments, which makes the quotes matter: "--tool ''" passes an empty
  // value and a bare "--tool" passes none, yet both must give the same message. In the same way
  // 'a*' reaches the host as a glob and is not expanded by the shell.
  const TRunToolCase cases[] = {
      {"true", tool, 0, ""},
      {"false", tool, 1, ""},
      {"error:工程目录不存在", tool, 3, "工程目录不存在"},
      {"throw:出错了", tool, 3, "出错了"},
      {"probe", tool, 0, ""},
      {"true", "--tool /nonexistent/libUpdateTest.so", 2, "/nonexistent/libUpdateTest.so"},
      // A library that loads but has no entry point.
      {"true", "--tool " + ShellQuote(BinDir() + "libTarvoRuntime.so"), 2, "ExecuteKPJ5UpdateTest"},
      // A wrong command line: one line saying what is wrong (checked below).
      {"true", tool + " --no-such-option", 64, "kpj5host: 未知的选项 “--no-such-option”；"},
      {"true", tool + " -x", 64, "未知的选项 “-x”；"},
      {"true", tool + " --no-such-option=secret", 64, "未知的选项 “--no-such-option”；"},
      {"true", tool + " stray", 64, "多余的参数 “stray”"},
      {"true", tool + " --tool", 64, "选项 “--tool” 需要一个值"},
      {"true", tool + " --tool ''", 64, "选项 “--tool” 需要一个值"},
      {"true", tool + " --tool=", 64, "选项 “--tool” 需要一个值"},
      {"true", tool + " --quiet=1", 64, "选项 “--quiet” 不带值"},
      {"true", tool + " --progress sometimes", 64, "“--progress” 的值 “sometimes” 无效"},
      {"true", tool + " --progress=sometimes", 64, "“--progress” 的值 “sometimes” 无效"},
      {"true", tool + " --reports /r", 64, "--reports 和 --projects 须一起给出"},
      {"true", tool + " --config c --reports /r --projects /p", 64, "不能同时给出"},
      {"true", tool + " --jobs 0", 64, "“--jobs” 的值 “0” 无效：应为 1 到 256 的整数"},
      {"true", tool + " --jobs 257", 64, "“257” 无效"},
      {"true", tool + " --jobs two", 64, "“two” 无效"},
      {"true", tool + " --jobs -1", 64, "“-1” 无效"},
      {"true", tool + " --jobs=-1", 64, "“-1” 无效"},
      {"true", tool + " --timeout 0", 64, "“--timeout” 的值 “0” 无效：应为 1 到 999999999 的整数"},
      {"true", tool + " --timeout 1e3", 64, "“1e3” 无效"},
      {"true", tool + " --jobs", 64, "选项 “--jobs” 需要一个值"},
      {"true", tool + " --shard 0/2", 64, "“--shard” 的值 “0/2” 无效：应为 K/N（1 ≤ K ≤ N）、auto 或 auto/N"},
      {"true", tool + " --shard 3/2", 64, "“3/2” 无效"},
      {"true", tool + " --shard 1/", 64, "“1/” 无效"},
      {"true", tool + " --shard +1/2", 64, "“+1/2” 无效"},
      {"true", tool + " --merge-reports /o", 64, "--merge-reports 需要 OUT 和至少一个分片文件夹"},
      {"true", tool + " --merge-reports /o /s --shard 1/2", 64, "--merge-reports 不能与"},
      {"true", tool + " --resume --merge-reports /o /s", 64, "--merge-reports 不能与"},
      {"true", tool + " --merge-reports /o --quiet /s", 64, "多余的参数 “/s”"},
      {"true", tool + " --merge-reports /o /s --known=k", 64, "--merge-reports 不能与 --baseline"},
      {"true", tool + " --fail-on=some", 64, "“--fail-on” 的值 “some” 无效：应为 any 或 new"},
      {"true", tool + " --merge-reports /o /s --only 'a*'", 64, "--merge-reports 不能与"},
      {"true", tool + " --merge-reports /o /s --shard auto", 64, "--merge-reports 不能与"},
      {"true", tool + " --max-fail 0", 64, "“--max-fail” 的值 “0” 无效：应为 1 到 999999999 的整数"},
      {"true", tool + " --max-fail", 64, "选项 “--max-fail” 需要一个值"},
      {"true", tool + " --only ''", 64, "选项 “--only” 需要一个值"},
      {"true", tool + " --shard auto/0", 64, "“auto/0” 无效"},
      {"true", tool + " --shard autox", 64, "“autox” 无效"},
      {"true", tool + " --shard-by-time r.json", 64, "--shard-by-time 须与 --shard 一起给出"},
      {"true", tool + " --retries 11", 64, "“--retries” 的值 “11” 无效：应为 0 到 10 的整数"},
      {"true", tool + " --progress jsonl", 64, "应为 auto、always、never 或 json"},
      // A batch that finished: 0 when all is well, 4 for abnormal projects, 5 (over 4) for
      // projects that could not be processed.
      {"counts:0,0,0,0,0", tool, 0, ""},
      {"counts:1,0,0,0,0", tool, 4, ""},
      {"counts:0,1,0,0,0", tool, 4, ""},
      {"counts:0,0,1,0,0", tool, 5, ""},
      {"counts:0,0,0,1,0", tool, 5, ""},
      {"counts:3,1,0,0,1", tool, 5, ""},
      {"counts:1,0,0,0,0,1", tool, 5, ""},    // a folder that could not be listed
      {"counts:0,0,0,0,0,0,3", tool, 5, ""},  // projects that --max-fail kept from starting
  };
  for (const TRunToolCase& c : cases) {
    SCOPED_TRACE(Text(c.Mode) + " " + c.Arguments);
    Text output;
    // EXPECT instead of ASSERT lets the remaining cases run after a failure; the trace above tells
    // which case it was.
    EXPECT_EQ(RunHost(c.Mode, c.Arguments, &output), c.ExitCode) << output;
    if (*c.Output) {
      EXPECT_NE(output.find(c.Output), Text::npos) << output;
    } else {
      // An empty Output demands silence; it does not mean that the output goes unchecked.
      EXPECT_EQ(output, "");
    }
    // A wrong command line is told in one line, which points to the help; never the value.
    if (c.ExitCode == 64) {
      EXPECT_TRUE(StartsText("kpj5host: ", output)) << output;
      EXPECT_TRUE(EndsText("；用 “kpj5host --help” 查看用法\n", output)) << output;
      // Together with the ending checked above, which includes the newline, a count of one proves
      // that nothing precedes or follows the message line.
      EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
      // This has its effect in the "--no-such-option=secret" case, where the message may name the
      // option but not repeat its value.
      EXPECT_EQ(output.find("secret"), Text::npos) << output;
    }
  }
}

// In the mode "options" the tool prints the options it received, so each comparison below covers
// the whole way from the shell line to the tool. Relative paths must arrive expanded and absolute
// ones unchanged: "--projects p" becomes ExpandFileName("p"), while "/r" stays "/r".
TEST(HostRunTool, TheCommandLineReachesTheToolAndExplainsItself) {
  const Text tool = "--tool " + ShellQuote(ToolLibrary());
  Text output;
  ASSERT_EQ(
      RunHost("options", tool + " --reports /r --projects p --password-file /pw --progress never --quiet",
              &output),
      0)
      << output;
  // The text from "--migrations " on is cut off before comparing. If that option were absent, find
  // would give npos and substr would keep the whole output.
  EXPECT_EQ(output.substr(0, output.find("--migrations ")),
            "config= reports=/r projects=" + ExpandFileName("p") +
                " passwords=/pw progress=never quiet=1 host=1.0.0\nresume=0 shard= merge=\n"
                "keep-going=0 jobs=0 timeout=0 worker=-1 self=1 command= --tool " +
                ToolLibrary() + " ");
  ASSERT_EQ(RunHost("options", tool + " --reports /r --projects p --resume --shard 2/3", &output), 0) << output;
  // The newline directly after "merge=" is part of the check: it proves that the merge list is
  // empty, which "merge=" alone would not.
  EXPECT_NE(output.find("resume=1 shard=2/3 merge=\n"), Text::npos) << output;
  // The shard folders are the arguments up to the next option; the merge runs the tool.
  ASSERT_EQ(RunCommand(HostCommand("KPJ5_TEST_TOOL=options", tool + " --merge-reports o s1 /s2 --quiet"), &output), 0)
      << output;
  EXPECT_NE(output.find("quiet=1"), Text::npos) << output;
  // The first argument is the output folder and the rest are shards, joined by commas. "--quiet"
  // ends the list and still counts as an option, as the check before this one shows.
  EXPECT_NE(output.find("merge=" + ExpandFileName("o") + "," + ExpandFileName("s1") + ",/s2\n"), Text::npos)
      << output;
  ASSERT_EQ(RunHost("options", tool + " --keep-going --jobs 8 --timeout 30", &output), 0) << output;
  EXPECT_NE(output.find("keep-going=1 jobs=8 timeout=30 worker=-1 self=1"), Text::npos) << output;
  // These are the values for options that were not given. The later checks of shard-auto rely on
  // 0/0 meaning that auto was not asked for.
  EXPECT_NE(output.find("only= exclude= rerun= max-fail=0 shard-auto=0/0 by-time=\n"), Text::npos) << output;
  // The choice of projects: globs as given, in their order; the results files' paths expanded.
  ASSERT_EQ(RunHost("options",
                    tool + " --only 'a/*' --exclude '*.WNX2' --only b --rerun-failed r --max-fail 3"
                           " --shard auto/4 --shard-by-time t --progress json",
                    &output),
            0)
      << output;
  EXPECT_NE(output.find("progress=json"), Text::npos) << output;
  // The two kinds of shard are reported apart. "auto/4" leaves "shard=" empty and shows as
  // shard-auto=1/4, a plain "auto" shows as 1/0 because no N was given, and "2/3" appears in
  // "shard=" alone.
  EXPECT_NE(output.find("resume=0 shard= merge="), Text::npos) << output;
  EXPECT_NE(output.find("only=a/*,b exclude=*.WNX2 rerun=" + ExpandFileName("r") +
                        " max-fail=3 shard-auto=1/4 by-time=" + ExpandFileName("t") + "\n"),
            Text::npos)
      << output;
  // The last --shard counts: auto after K/N, and K/N after auto.
  ASSERT_EQ(RunHost("options", tool + " --shard 1/2 --shard auto", &output), 0) << output;
  EXPECT_NE(output.find("resume=0 shard= merge="), Text::npos) << output;
  EXPECT_NE(output.find("shard-auto=1/0"), Text::npos) << output;
  ASSERT_EQ(RunHost("options", tool + " --shard auto/3 --shard 2/5", &output), 0) << output;
  EXPECT_NE(output.find("shard=2/5"), Text::npos) << output;
  // A later K/N resets both halves of the automatic choice: after "auto/3" neither the 1 nor the 3
  // may remain.
  EXPECT_NE(output.find("shard-auto=0/0"), Text::npos) << output;
  // The GNU forms: "--name=value", and a value that begins with "-".
  output.clear();
  ASSERT_EQ(RunHost("options",
                    "--tool=" + ShellQuote(ToolLibrary()) +
                        " --reports=/r --projects=/p --password-file -pw --jobs=8 --timeout=30",
                    &output),
            0)
      << output;
  // "-pw" looks like an option but follows one that takes a value, so it must arrive as a file
  // name and be expanded like any relative path.
  EXPECT_EQ(output.substr(0, output.find(" progress=")),
            "config= reports=/r projects=/p passwords=" + ExpandFileName("-pw"))
      << output;
  EXPECT_NE(output.find("jobs=8 timeout=30"), Text::npos) << output;
  EXPECT_NE(output.find("--tool " + ToolLibrary() + " "), Text::npos) << output;
  output.clear();
  ASSERT_EQ(
      RunCommand(HostCommand("KPJ5_TEST_TOOL=options", tool + " --merge-reports=o s1 --quiet"), &output), 0)
      << output;
  // The equals form supplies only the output folder. The plain argument after it must still be
  // taken as a shard folder.
  EXPECT_NE(output.find("merge=" + ExpandFileName("o") + "," + ExpandFileName("s1") + "\n"), Text::npos)
      << output;

  // These command lines lack "--run-tool", and no tool library is named. "--quiet --help
  // --no-such-option" must print the help although an unknown option follows, and "-platform
  // offscreen --help" must not trip over an option meant for Qt.
  const struct {
    Text Arguments;
    int ExitCode;
    const char* Output;
  } cases[] = {
      {"--help", 0, "--password-file FILE"},
      {"-h", 0, "\n退出状态：\n"},
      {"--quiet --help --no-such-option", 0, "用法：kpj5host [--run-tool]"},
      {"-platform offscreen --help", 0, "用法：kpj5host [--run-tool]"},
      {"--version", 0, "kpj5host 1.0.0\n"},
      {"-V", 0, "kpj5host 1.0.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Arguments);
    Text standardOutput;
    // Standard output alone.
    EXPECT_EQ(RunCommand("{ " + HostCommand("", c.Arguments) + " 2>/dev/null; }", &standardOutput),
              c.ExitCode);
    EXPECT_NE(standardOutput.find(c.Output), Text::npos) << standardOutput;
  }
  // The help and the version need no display: Qt would give up on one it cannot reach.
  for (const char* arguments : {"--help", "--version"}) {
    Text standardOutput;
    // HostCommand would remove DISPLAY and QT_QPA_PLATFORM, so this command is built by hand with
    // both pointing to a display that cannot be reached. Standard error is merged in, which makes
    // the check of the beginning below fail also when a Qt message comes first.
    EXPECT_EQ(RunCommand("{ DISPLAY=:9999 QT_QPA_PLATFORM=xcb " + ShellQuote(BinDir() + "kpj5host") + " " +
                             arguments + " 2>&1; }",
                         &standardOutput),
              0)
        << standardOutput;
    EXPECT_TRUE(
        StartsText(Text(arguments) == "--help" ? "用法：kpj5host" : "kpj5host 1.0.0\n", standardOutput))
        << standardOutput;
  }
}

TEST(HostRunTool, WithoutADisplayTheWindowIsNotWaitedFor) {
  Text output;
  // No "--run-tool" is given, so the host would open its window. It must instead end with 1 and
  // name the option that works without a display.
  EXPECT_EQ(RunCommand(HostCommand("", "</dev/null"), &output), 1);
  EXPECT_NE(output.find("没有可用的显示器"), Text::npos) << output;
  EXPECT_NE(output.find("--run-tool"), Text::npos) << output;
}

TEST(HostRunTool, NoRuntimeFolderIsLeftAndQtDoesNotComplain) {
  // A temp folder of the call's own, and no XDG_RUNTIME_DIR.
  TScratchFolder temp("runtime-check");
  Text output;
  // HostCommand is not used because it always sets XDG_RUNTIME_DIR, the very variable this test
  // needs to be unset. TMPDIR points to the scratch folder so that whatever the host leaves among
  // its temporary files can be listed afterwards.
  const Text command =
      "env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TMPDIR=" + ShellQuote(temp.Path()) +
      " QT_QPA_PLATFORM=offscreen KPJ5_TEST_TOOL=true " + ShellQuote(BinDir() + "kpj5host") +
      " --run-tool --tool " + ShellQuote(ToolLibrary());
  EXPECT_EQ(RunCommand(command, &output), 0) << output;
  // Qt names this variable in the warning it prints when the variable is not set, so its absence
  // from the output shows that no such warning appeared.
  EXPECT_EQ(output.find("XDG_RUNTIME_DIR"), Text::npos) << output;
  std::vector<Text> left;
  for (const TSearchRec& entry : FindEntries(temp.Path(), "*", faAnyFile)) {
    // rfind with position 0 tests for a prefix. An entry named "kpj5host-..." may stay, and only a
    // "runtime-*" entry inside it counts as left over; any other name counts at once.
    if (!IsDotEntry(entry.Name) && entry.Name.rfind("kpj5host-", 0) != 0) left.push_back(entry.Name);
    // The runtime folder is made in the host's working area.
    if (entry.Name.rfind("kpj5host-", 0) == 0) {
      for (const TSearchRec& inner : FindEntries(temp / entry.Name, "runtime-*", faAnyFile)) {
        left.push_back(entry.Name + "/" + inner.Name);
      }
    }
  }
  // Comparing the lists instead of their sizes makes a failure print the names that were left.
  EXPECT_EQ(left, std::vector<Text>{});
}

TEST(HostRunTool, DefaultToolIsTheLibraryBesideTheHost) {
  // A copy of the host with the runtime beside it: first without a tool, then with the
  // stand-in tool under the default name.
  TScratchFolder folder;
  for (const char* file : {"kpj5host", "libTarvoRuntime.so"})
    ASSERT_TRUE(CopyFile(BinDir() + file, folder / file, false));
  const auto run = [&folder](Text& output) {
    // "--run-tool" comes without "--tool", so the host has to find the library by itself. Passing
    // the copied host keeps the build's own folder out of the search.
    return RunCommand(HostCommand("KPJ5_TEST_TOOL=probe", "--run-tool", folder / "kpj5host"), &output);
  };
  Text output;
  // Status 2 is the one for a library that cannot be loaded, and the message must name the full
  // path beside the copy. Repeating the same command after the library is copied there shows that
  // its presence alone makes the difference.
  EXPECT_EQ(run(output), 2);
  EXPECT_NE(output.find(folder / "libUpdateTest.so"), Text::npos) << output;
  ASSERT_TRUE(CopyFile(ToolLibrary(), folder / "libUpdateTest.so", false));
  output.clear();
  EXPECT_EQ(run(output), 0) << output;
}

TEST(HostRunTool, RunnerTakesThePendingErrorAndDropsAStaleOne) {
  // Left pending on purpose before a run that succeeds. If the runner did not drop it before
  // calling the tool, it would be taken for an error of this run.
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
  // The message has moved into the result, so it must no longer be pending, or a later caller
  // would see it a second time.
  EXPECT_FALSE(Application().TakePendingError(left));
}

TEST(HostSysUtils, GetApplicationNeedsTheInterface) {
  Application().SetMainWindow(nullptr);
  // Caught by hand instead of with EXPECT_THROW because the message is compared as well.
  try {
    TKPJ5SysUtils::GetApplication();
    ADD_FAILURE() << "no main window must fail";
  } catch (const EAssertionFailed& error) {
    EXPECT_STREQ(error.what(), "Assertion failure");
  }
  // A main window that exists but lacks IKPJ5Application must fail just as a missing one does.
  Application().SetMainWindow(MakeInterface<IInterface, TPlainWindow>());
  EXPECT_THROW(TKPJ5SysUtils::GetApplication(), EAssertionFailed);

  const ComPtr<IKPJ5Application> application =
      MakeInterface<IKPJ5Application, TKPJ5HostApplication>(TKPJ5HostOptions{});
  Application().SetMainWindow(application);
  EXPECT_EQ(TKPJ5SysUtils::GetApplication(), application);
  // The main window is shared by the whole test program, so it is cleared here to keep this
  // application from reaching later tests.
  Application().SetMainWindow(nullptr);
}

TEST(HostMainWindow, RegistersItselfAndRunsTheToolFromItsMenu) {
  const ComPtr<IKPJ5Application> application =
      MakeInterface<IKPJ5Application, TKPJ5HostApplication>(TKPJ5HostOptions{});
  QStringList shown;
  // Clicking the first button answers each box at once, since a modal box would otherwise wait for
  // a user. The hook refers to the local list shown, so it has to be removed before the test
  // returns.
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
    // ASSERT because the next line indexes the list, which must not happen when it is empty.
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0], QString::fromUtf8("一般错误"));

    {
      const Text mode = "probe";
      const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
      window.UpdateTestAction()->trigger();
      // The log is read directly after trigger, so the action has to finish the tool's run before
      // it returns.
      EXPECT_TRUE(window.Log()->toPlainText().contains(QString::fromUtf8("升级测试已完成")));
    }
    const Text mode = "error:汇总报告无法写入";
    const TScopedEnvironment variable("KPJ5_TEST_TOOL", &mode);
    window.UpdateTestAction()->trigger();
    EXPECT_TRUE(window.Log()->toPlainText().contains(QString::fromUtf8("汇总报告无法写入")));
    // The error must reach both places, the log and a second message box; the successful run
    // before it added no box, or the count would be 3.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[1], QString::fromUtf8("汇总报告无法写入"));
    // What the tool returned, not a guess that it did not finish.
    const Text falseMode = "false";
    // From here on the scoped variables stack up in one block, each setting KPJ5_TEST_TOOL over
    // the one before. They are destroyed in reverse order at the end of the block.
    const TScopedEnvironment returnsFalse("KPJ5_TEST_TOOL", &falseMode);
    window.UpdateTestAction()->trigger();
    // The log keeps the lines of earlier runs, so endsWith is needed to prove that this text came
    // from the latest one.
    EXPECT_TRUE(window.Log()->toPlainText().endsWith(
        QString::fromUtf8("升级测试工具返回“否”：没有完成的批量升级测试")))
        << window.Log()->toPlainText().toStdString();
    EXPECT_FALSE(window.Log()->toPlainText().contains(QString::fromUtf8("升级测试没有完成")));
    // The window answers false also after a batch: the line says what ran.
    const Text closedMode = "closed:1,0,0,2,0";
    const TScopedEnvironment closed("KPJ5_TEST_TOOL", &closedMode);
    window.UpdateTestAction()->trigger();
    // In "closed:1,0,0,2,0" the first number appears as 异常 1 and the fourth as 跳过 2. The total
    // stays 0 because it is not summed from the others.
    EXPECT_TRUE(window.Log()->toPlainText().endsWith(QString::fromUtf8(
        "\n升级测试窗口已关闭，最后一次批量测试共 0 个工程，相同 0，在允许误差内 0，异常 1，"
        "没有总价记录 0，打不开 0，跳过 2，失败 0")))
        << window.Log()->toPlainText().toStdString();
    const Text countsMode = "counts:2,0,1,0,0";
    const TScopedEnvironment counts("KPJ5_TEST_TOOL", &countsMode);
    window.UpdateTestAction()->trigger();
    // Here the first number gives 异常 2 and the third 打不开 1. The wording differs from the closed
    // case because the tool returned true.
    EXPECT_TRUE(window.Log()->toPlainText().endsWith(
        QString::fromUtf8("升级测试已完成：共 0 个工程，相同 0，在允许误差内 0，异常 2，没有总价记录 "
                          "0，打不开 1，跳过 0，失败 0")))
        << window.Log()->toPlainText().toStdString();
  }
  // Removed only after the window is destroyed, so that a box raised while it closes would still
  // be answered, and before the list it writes to is cleared and destroyed.
  SetMessageBoxHook(nullptr);
  // Destroying the window must also unregister the application it had registered, although the
  // test itself still holds a reference to it.
  EXPECT_FALSE(Application().MainWindow());
  shown.clear();
  Application().ShowError("没有窗口时写到标准错误");
  EXPECT_TRUE(shown.empty());
}

// The tests run inside an application, as the host's window does.
int main(int argc, char** argv) {
  // Widgets need a QApplication, so it is created before any test runs and outlives them all.
  // Being first, it also takes Qt's own options out of argc and argv before GoogleTest reads the
  // rest.
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
