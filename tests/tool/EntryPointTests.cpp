// The entry point as the host calls it: a copy of the host program and the tool in a folder of
// the test's own, with or without "UpdateTest.ini" beside the host's executable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../host/HostTestSupport.h"
#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "support/TestSupport.h"

namespace {
// The programs and libraries of an installation, linked (or copied) into `folder`.
void InstallInto(const Text& folder, const std::vector<Text>& files) {
  ForceDirectories(folder);
  for (const Text& file : files) {
    // BinDir() and `folder` are joined to names without a separator, so both must end with a
    // delimiter.
    const Text source = BinDir() + file;
    const Text target = folder + ExtractFileName(file);
    // A hard link costs no disk space but cannot cross file systems; the copy covers that case.
    // The assertion leaves only this helper, so the calling test still goes on after a failed
    // copy.
    if (::link(source.c_str(), target.c_str()) != 0) {
      ASSERT_TRUE(CopyFile(source, target, false)) << file;
    }
  }
  // `cp -r` makes "migrations" the copy itself only while the target is missing. In a folder that
  // already had one, the scripts would land in "migrations/migrations", so each installation needs
  // a fresh folder.
  ASSERT_EQ(
      RunCommand("cp -r " + ShellQuote(BinDir() + "migrations") + " " + ShellQuote(folder + "migrations")),
      0);
}

// The values go in as given, without trimming or checks, so a test can pass surrounding blanks or
// an empty path to see how the tool reads them.
void WriteIni(const Text& folder, const Text& logPath, const Text& updateFilePath) {
  WriteFileBytes(folder + "UpdateTest.ini",
                 "[PathConfig]\r\nLogPath=" + logPath + "\r\nUpdateFilePath=" + updateFilePath + "\r\n");
}

// Status has no initial value; read it only after RunCommand's result has been stored.
struct TRun {
  int Status;
  Text Output;
};

class EntryPoint : public ::testing::Test {
 protected:
  // The reports folder must exist before a run, because the tool refuses a missing one instead of
  // creating it. No INI is written here: each test decides whether there is one.
  void SetUp() override {
    InstallInto(FHost, {"kpj5host", "libUpdateTest.so", "libRDMEngine.so", "libTarvoRuntime.so"});
    ForceDirectories(FReports);
  }
  // `arguments` goes into the shell command unquoted so that it can hold several options; callers
  // quote each path themselves. Input comes from /dev/null, so nothing can wait for an answer on
  // stdin.
  TRun RunHost(const Text& arguments = "") {
    TRun run;
    run.Status = RunCommand("env QT_QPA_PLATFORM=offscreen " + ShellQuote(FHost + "kpj5host") +
                                " --run-tool " + arguments + " </dev/null",
                            &run.Output);
    return run;
  }
  // A few demo projects: one within tolerance, one abnormal, one that fails to open.
  void WriteProjects() {
    for (const char* name : {"单位工程/01-住宅楼土建-总价相同.KPJ5", "单位工程/03-商业综合体-总价异常.KPJ5",
                             "打不开的工程/09-仓库-文件已损坏.KPJ5"}) {
      // ExtractFileName drops the demo set's subfolder, so all three projects lie directly in
      // FProjects and are reported without a folder in their names.
      WriteFileBytes(FProjects + ExtractFileName(name), ReadFileBytes(DemoFolder() + name));
    }
  }

  // The paths below are built from FScratch, and members are initialised in the order of
  // declaration, so it has to stay first.
  TScratchFolder FScratch{"entry"};
  Text FHost = FScratch / "host/";
  Text FReports = FScratch / "reports/";
  Text FProjects = FScratch / "projects/";
};
}  // namespace

TEST_F(EntryPoint, UnattendedRunFromTheIniBesideTheHost) {
  WriteProjects();
  // The blanks around the report path must be trimmed by the tool; otherwise the folder would not
  // be found and the run would be refused.
  WriteIni(FHost, "  " + FReports + "  ", FProjects);
  const TRun run = RunHost();
  EXPECT_EQ(run.Status, 5) << "a project failed to open\n" << run.Output;
  const Text summary = ReadFileBytes(FReports + "升级报告/升级报告.txt");
  // The summary lists what needs attention: the abnormal project is named, the one within
  // tolerance is not.
  EXPECT_NE(summary.find("03-商业综合体-总价异常.KPJ5"), Text::npos) << summary;
  EXPECT_EQ(summary.find("01-住宅楼土建"), Text::npos);
  // A project that fails to open is copied into a folder named after it without its extension.
  EXPECT_TRUE(FileExists(FReports + "异常工程/09-仓库-文件已损坏/09-仓库-文件已损坏.KPJ5"));
  EXPECT_FALSE(FileExists(FReports + "升级报告/Processing.ini"));
}

TEST_F(EntryPoint, IncompleteIniRunsNothingCreatesNothingAndSaysWhy) {
  WriteProjects();
  // Each case pairs an INI with the message it must lead to. An empty value and a missing key are
  // told alike, keys under another section count as missing, and with both keys missing LogPath is
  // the one named.
  const struct {
    Text Ini;
    Text Why;
  } cases[] = {
      {"[PathConfig]\r\nLogPath=\r\nUpdateFilePath=" + FProjects + "\r\n", "没有LogPath（报告目录）"},
      {"[PathConfig]\r\nLogPath=" + FReports + "\r\n", "没有UpdateFilePath（工程目录）"},
      {"[PathConfig]\r\nLogPath=" + FReports + "missing\r\nUpdateFilePath=" + FProjects + "\r\n",
       "报告目录[" + FReports + "missing]不存在"},
      {"[PathConfig]\r\nLogPath=" + FReports + "\r\nUpdateFilePath=" + FProjects + "gone\r\n",
       "工程目录[" + FProjects + "gone]不存在"},
      {"[Other]\r\nLogPath=" + FReports + "\r\nUpdateFilePath=" + FProjects + "\r\n", "没有LogPath"},
      {"", "没有LogPath"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(FHost + "UpdateTest.ini", c.Ini);
    const TRun run = RunHost();
    // Status 1 stands for a run that never started, unlike the 5 of a finished run in which a
    // project failed to open.
    EXPECT_EQ(run.Status, 1) << c.Ini << run.Output;
    EXPECT_NE(run.Output.find(c.Why), Text::npos) << run.Output;
    EXPECT_NE(run.Output.find(FHost + "UpdateTest.ini"), Text::npos) << "the message names the INI";
    // The fixture's report folder exists in these cases, so only the absence of the run's own
    // subfolder shows that nothing was started.
    EXPECT_FALSE(DirectoryExists(FReports + "升级报告")) << c.Ini;
    EXPECT_FALSE(DirectoryExists(FReports + "missing"));
  }
  // With the host's INI gone, the message can only come from the file named by --config.
  DeleteFile(FHost + "UpdateTest.ini");
  const TRun run = RunHost("--config " + ShellQuote(FScratch / "none.ini"));
  EXPECT_EQ(run.Status, 1);
  EXPECT_NE(run.Output.find("配置文件[" + FScratch / "none.ini" + "]不存在"), Text::npos) << run.Output;
}

TEST_F(EntryPoint, TheHostsOptionsStandForTheIni) {
  WriteProjects();
  // A configuration file elsewhere, and the two folders on the command line.
  WriteIni(FScratch.Path(), FReports, FProjects);
  // Both forms must give the same run. The second writes over the reports of the first, in the
  // same folder.
  for (const Text& arguments :
       {"--config " + ShellQuote(FScratch / "UpdateTest.ini"),
        "--reports " + ShellQuote(FReports) + " --projects " + ShellQuote(FProjects)}) {
    const TRun run = RunHost(arguments);
    EXPECT_EQ(run.Status, 5) << "a project failed to open\n" << run.Output;
    // The counts add up to the three projects: 01 is equal, 03 is abnormal and 09 cannot be
    // opened, so 1 + 1 + 1 = 3.
    EXPECT_NE(run.Output.find(
                  "共 3 个工程：相同 1，在允许误差内 0，异常 1，没有总价记录 0，打不开 1，跳过 0，失败 0"),
              Text::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("打不开：09-仓库-文件已损坏.KPJ5："), Text::npos) << run.Output;
    EXPECT_NE(run.Output.find("汇总报告：" + FReports + "升级报告/升级报告.txt"), Text::npos) << run.Output;
    EXPECT_NE(run.Output.find("结果文件：" + FReports + "升级报告/results.xml"), Text::npos) << run.Output;
    EXPECT_NE(ReadFileBytes(FReports + "升级报告/升级报告.txt").find("03-商业综合体"), Text::npos);
  }
  EXPECT_FALSE(FileExists(FHost + "UpdateTest.ini")) << "the options write no INI";

  // Progress as plain lines when asked for without a terminal; errors only when quiet.
  TRun run = RunHost("--config " + ShellQuote(FScratch / "UpdateTest.ini") + " --progress always");
  EXPECT_NE(run.Output.find("[1/3] "), Text::npos) << run.Output;
  EXPECT_NE(run.Output.find("[3/3] "), Text::npos) << run.Output;
  // --quiet wins over --progress always: the progress lines and the totals go, while the project
  // that failed to open is still told and the status stays 5.
  run = RunHost("--config " + ShellQuote(FScratch / "UpdateTest.ini") + " --quiet --progress always");
  EXPECT_EQ(run.Status, 5);
  EXPECT_EQ(run.Output.find("[1/3] "), Text::npos) << run.Output;
  EXPECT_EQ(run.Output.find("共 3 个工程"), Text::npos) << run.Output;
  EXPECT_NE(run.Output.find("打不开：09-仓库-文件已损坏.KPJ5："), Text::npos) << run.Output;
}

// A host without its migration scripts is a broken installation, no fault of the projects: the
// run ends at once, naming the folder, and copies nothing into "异常工程".
TEST_F(EntryPoint, AHostWithoutItsMigrationScriptsEndsTheRun) {
  WriteProjects();
  const TRun run = RunHost("--reports " + ShellQuote(FReports) + " --projects " + ShellQuote(FProjects) +
                           " --migrations /nonexistent");
  // Status 3 means an error ended the run; 5 would mean that the run finished and blamed a
  // project.
  EXPECT_EQ(run.Status, 3) << run.Output;
  // The message shows the folder actually looked for, the "unit" subfolder of the one given by
  // --migrations.
  EXPECT_NE(run.Output.find("升级脚本目录[/nonexistent/unit/]不存在"), Text::npos) << run.Output;
  EXPECT_FALSE(DirectoryExists(FReports + "异常工程"));
}

TEST_F(EntryPoint, AProtectedProjectWithoutATerminalIsSkippedAndNamed) {
  // This project stays in a subfolder so that its path relative to the project folder appears in
  // the message and can be matched by the password file below.
  WriteFileBytes(FProjects + "单位工程/08.KPJ5", ReadFileBytes(DemoProject("08-")));
  WriteFileBytes(FProjects + "01.KPJ5", ReadFileBytes(DemoProject("01-")));
  const Text folders = "--reports " + ShellQuote(FReports) + " --projects " + ShellQuote(FProjects);
  // setsid: no controlling terminal, as under a CI runner or a daemon.
  TRun run;
  // RunHost is not used because setsid has to wrap the whole command. Its -w waits for the host
  // and passes on the host's exit status; without it the status could be that of setsid alone.
  run.Status = RunCommand("setsid -w env QT_QPA_PLATFORM=offscreen " + ShellQuote(FHost + "kpj5host") +
                              " --run-tool " + folders + " </dev/null",
                          &run.Output);
  EXPECT_EQ(run.Status, 5) << run.Output;
  EXPECT_NE(run.Output.find("跳过：单位工程/08.KPJ5：工程受密码保护，没有提供密码，已跳过"), Text::npos)
      << run.Output;
  EXPECT_NE(run.Output.find("跳过 1"), Text::npos) << run.Output;
  EXPECT_FALSE(DirectoryExists(FReports + "升级报告/单位工程/08.KPJ5"));

  // A password file answers; a readable one is refused before anything runs.
  const Text passwords = FScratch / "passwords";
  // A line holds a path pattern, a tab and the password. The pattern covers 08 in its subfolder;
  // 01 needs no password.
  WriteFileBytes(passwords, Text("单位工程/*\t") + DemoPassword + "\n");
  ASSERT_EQ(::chmod(passwords.c_str(), 0600), 0);
  // `run` is used again, so the first run's output is cleared to keep its lines out of the checks
  // below.
  run.Output.clear();
  run.Status =
      RunCommand("setsid -w env QT_QPA_PLATFORM=offscreen " + ShellQuote(FHost + "kpj5host") +
                     " --run-tool " + folders + " --password-file " + ShellQuote(passwords) + " </dev/null",
                 &run.Output);
  // With the password given, both projects open and their totals agree, so the status drops from 5
  // to 0.
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_NE(run.Output.find("相同 2"), Text::npos) << run.Output;
  EXPECT_EQ(run.Output.find(DemoPassword), Text::npos);
  // Mode 0644 lets the group and others read the file, which is enough for the tool to refuse it
  // with status 3.
  ASSERT_EQ(::chmod(passwords.c_str(), 0644), 0);
  run = RunHost(folders + " --password-file " + ShellQuote(passwords));
  EXPECT_EQ(run.Status, 3) << run.Output;
  EXPECT_NE(run.Output.find("密码文件[" + passwords + "]的权限过宽"), Text::npos) << run.Output;
  EXPECT_EQ(run.Output.find(DemoPassword), Text::npos);
}

TEST_F(EntryPoint, AnIniBesideTheToolButNotTheHostIsIgnored) {
  WriteProjects();
  const Text elsewhere = FScratch / "tool/";
  InstallInto(elsewhere, {"libUpdateTest.so", "libRDMEngine.so", "libTarvoRuntime.so"});
  // This INI is complete and its folders exist, so a tool that looked beside itself would run the
  // batch and leave reports.
  WriteIni(elsewhere, FReports, FProjects);
  const TRun run = RunHost("--tool " + ShellQuote(elsewhere + "libUpdateTest.so"));
  // The window is asked for, and without a display it answers false at once.
  EXPECT_EQ(run.Status, 1) << run.Output;
  EXPECT_NE(run.Output.find("无法显示升级测试窗口"), Text::npos) << run.Output;
  EXPECT_FALSE(DirectoryExists(FReports + "升级报告"));
}

TEST_F(EntryPoint, AnErrorEndingTheRunReachesTheHost) {
  WriteProjects();
  // A file where the run's report folder must go: no report can be written.
  WriteFileBytes(FReports + "升级报告", "in the way");
  WriteIni(FHost, FReports, FProjects);
  const TRun run = RunHost();
  // The projects are the usual three, yet the status is 3 and not 5: a failure to write reports
  // ends the run instead of counting against a project.
  EXPECT_EQ(run.Status, 3) << run.Output;
  EXPECT_NE(run.Output.find("升级报告"), Text::npos) << run.Output;
  // The file in the way must survive with its bytes unchanged.
  EXPECT_EQ(ReadFileBytes(FReports + "升级报告"), "in the way");
}

// Two calls of one process: the INI is read anew on every call. The test program runs itself
// from the host's folder (so that its executable is "the host") and calls the tool twice.
TEST_F(EntryPoint, EveryCallReadsTheIniAnew) {
  WriteProjects();
  // The link gives the test program a path in the host's folder, where the tool looks for the INI.
  // There is no fallback to a copy, so the scratch folder must be on the build's file system.
  ASSERT_EQ(::link(GetExecutableFileName().c_str(), (FHost + "ToolTests").c_str()), 0);
  TRun run;
  // The variable both hands over the scratch folder and switches the child test on. The filter
  // keeps the child from running this test again, which would start further children.
  run.Status =
      RunCommand("env QT_QPA_PLATFORM=offscreen TARVO_ENTRY_POINT_CHILD=" + ShellQuote(FScratch.Path()) +
                     " " + ShellQuote(FHost + "ToolTests") + " --gtest_filter=EntryPointChild.* </dev/null",
                 &run.Output);
  EXPECT_EQ(run.Status, 0) << run.Output;
  EXPECT_TRUE(FileExists(FScratch / "second/升级报告/升级报告.txt"));
  EXPECT_FALSE(DirectoryExists(FScratch / "first/升级报告")) << "the first INI names no report folder";
}

TEST(EntryPointChild, CallsTheToolTwiceChangingTheIni) {
  const Text scratch = GetEnvironmentVariable("TARVO_ENTRY_POINT_CHILD");
  if (scratch.empty()) GTEST_SKIP() << "runs only as the child of EveryCallReadsTheIniAnew";
  const Text host = ExtractFilePath(GetExecutableFileName());
  // Declared first, so it is destroyed last: the host application is there for both calls and
  // outlasts the unloading of the tool.
  const THostApplicationScope application(host + "migrations/");
  // RTLD_NOW resolves every function at once, so a missing symbol fails here and not in the middle
  // of a call.
  void* tool = ::dlopen((host + "libUpdateTest.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(tool, nullptr) << ::dlerror();
  // The lookup is by the plain, unmangled name, and the cast is not checked: the exported function
  // must really take nothing and return bool.
  auto* entry = reinterpret_cast<bool (*)()>(::dlsym(tool, "ExecuteKPJ5UpdateTest"));
  ASSERT_NE(entry, nullptr);

  ForceDirectories(scratch + "first");
  // An empty LogPath makes the first call answer false. The library stays loaded between the
  // calls, so a configuration cached by the first would make the second fail too.
  WriteIni(host, "", scratch + "projects");
  EXPECT_FALSE(entry());
  ForceDirectories(scratch + "second");
  WriteIni(host, scratch + "second", scratch + "projects");
  // The answer is true although one of the three projects is damaged: it tells that the batch ran,
  // not that every project opened.
  EXPECT_TRUE(entry());
  ::dlclose(tool);
}

TEST_F(EntryPoint, TheIniAsksHowTheBatchRunsAndAWrongValueRunsNothing) {
  WriteProjects();
  const Text paths = "[PathConfig]\r\nLogPath=" + FReports + "\r\nUpdateFilePath=" + FProjects + "\r\n";
  // The paths are valid in every case, so the value in [RunConfig] is the only reason to refuse:
  // out of range, no number, no 0 or 1, or negative.
  const struct {
    Text RunConfig;
    Text Why;
  } wrong[] = {
      {"Jobs=0", "[RunConfig]节中Jobs的值[0]无效：应为 1 到 256"},
      {"Jobs=many", "Jobs的值[many]无效"},
      {"KeepGoing=yes", "KeepGoing的值[yes]无效：应为 0 或 1"},
      {"Timeout=-5", "Timeout的值[-5]无效：应为 秒数"},
  };
  for (const auto& c : wrong) {
    WriteFileBytes(FHost + "UpdateTest.ini", paths + "[RunConfig]\r\n" + c.RunConfig + "\r\n");
    const TRun run = RunHost();
    EXPECT_EQ(run.Status, 1) << c.RunConfig << run.Output;
    EXPECT_NE(run.Output.find(c.Why), Text::npos) << run.Output;
    EXPECT_FALSE(DirectoryExists(FReports + "升级报告")) << c.RunConfig;
  }
  // Workers from the INI, and the command line over it: the run of one process.
  WriteFileBytes(FHost + "UpdateTest.ini", paths);
  // The run without [RunConfig] is the measure for the two below.
  const TRun lone = RunHost();
  // Read before the loop, because each later run writes its own summary to this path.
  const Text summary = ReadFileBytes(FReports + "升级报告/升级报告.txt");
  // Without arguments the INI's three workers apply; "--jobs 1" overrides them.
  for (const Text& arguments : {Text(), Text("--jobs 1")}) {
    WriteFileBytes(FHost + "UpdateTest.ini", paths + "[RunConfig]\r\nJobs=3\r\nKeepGoing=1\r\nTimeout=60\r\n");
    const TRun run = RunHost(arguments);
    EXPECT_EQ(run.Status, lone.Status) << run.Output;
    // The summary must match byte for byte, so neither the number of workers nor the order in
    // which they finish may show in it.
    EXPECT_EQ(ReadFileBytes(FReports + "升级报告/升级报告.txt"), summary);
    EXPECT_NE(run.Output.find("共 3 个工程：相同 1，在允许误差内 0，异常 1，没有总价记录 0，打不开 1"), Text::npos)
        << run.Output;
  }
}
