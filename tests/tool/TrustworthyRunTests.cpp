// Runs whose outcome can be trusted, with the real host: a failed system operation ends the run
// instead of passing for a damaged project; copies of failed projects never go through a link
// and are never lost; a project folder the run would delete is refused; the summary sees every
// report; an archive the tool could not extract, or one holding a file and a folder of one
// name, is reported and the run goes on; reports read alike from run to run; the working
// folder's files are the owner's alone, and nothing is left in the temp folder when the
// programs end.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "../host/HostTestSupport.h"
#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5PasswordFrm.h"
#include "Host/KPJ5HostWorkArea.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
constexpr char kGood[] = "单位工程/01-住宅楼土建-总价相同.KPJ5";
constexpr char kAbnormal[] = "单位工程/03-商业综合体-总价异常.KPJ5";

class TrustworthyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ForceDirectories(FProjects);
    ForceDirectories(FReports);
    TKPJ5PasswordForm::SetShowHook([](TKPJ5PasswordForm& form) {
      form.findChild<QLineEdit*>("edtPassword")->setText(QString::fromUtf8(DemoPassword));
      form.accept();
      return true;
    });
  }
  void TearDown() override { TKPJ5PasswordForm::SetShowHook(nullptr); }

  // Copies a demo project into the run's project folder; returns its path there.
  Text AddDemoProject(const char* demo) {
    const Text path = FProjects + ExtractFileName(demo);
    WriteFileBytes(path, ReadFileBytes(DemoFolder() + demo));
    return path;
  }
  // One unattended run; the message of the EInOutError that ended it, "" when it finished.
  // Any other error fails the test.
  Text RunEndingInSystemError(bool keepGoing = false) {
    TKPJ5BatchSettings settings;
    settings.KeepGoing = keepGoing;
    try {
      EXPECT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr, settings));
    } catch (const EInOutError& error) {
      return error.Message();
    } catch (const Exception& error) {
      // Every error that ends a run which keeps going is the system's (a file not created).
      if (keepGoing) return error.Message();
      throw;
    }
    return Text();
  }
  Text Abnormal() const { return FReports + "异常工程/"; }
  Text RunFolder() const { return FReports + "升级报告/"; }

  THostApplicationScope FHost;
  TScratchFolder FScratch{"trust"};
  Text FProjects = FScratch / "projects/";
  Text FReports = FScratch / "reports/";
};
}  // namespace

TEST_F(TrustworthyRun, AFailedSystemOperationEndsTheRunAndDamagesNoProject) {
  const Text project = AddDemoProject(kGood);
  const Text report = RunFolder() + ExtractFileName(project) + "/" + ExtractFileNameNoExt(project) + ".txt";
  // The temp folder is full when the host extracts the project.
  {
    TFailNthOperation fail(1, {TFaultOp::CreateFile});
    const Text message = RunEndingInSystemError();
    EXPECT_TRUE(fail.Fired());
    EXPECT_EQ(message.rfind("工程文件[" + project + "]无法解压到工作目录：", 0), 0u) << message;
  }
  EXPECT_FALSE(FileExists(report)) << "no error report for the project";
  EXPECT_FALSE(DirectoryExists(Abnormal())) << "no copy of the project as a damaged one";

  // The host's working area is refused (a link stands in its place).
  const Text area = ExcludeTrailingPathDelimiter(HostWorkArea());
  ASSERT_TRUE(DeleteDirectory(area));
  ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(FScratch.Path()).c_str(), area.c_str()), 0);
  const Text message = RunEndingInSystemError();
  ASSERT_TRUE(DeleteFile(area));
  EXPECT_EQ(message.rfind("主程序的工作目录[" + area + "/]不能使用", 0), 0u) << message;
  EXPECT_FALSE(FileExists(report));
  EXPECT_FALSE(DirectoryExists(Abnormal()));

  // And with nothing failing, the same run finishes.
  EXPECT_EQ(RunEndingInSystemError(), "");
}

TEST_F(TrustworthyRun, WithKeepGoingAFailedSystemOperationStillEndsTheRunAndDamagesNoProject) {
  const Text project = AddDemoProject(kGood);
  const Text report = RunFolder() + ExtractFileName(project) + "/" + ExtractFileNameNoExt(project) + ".txt";
  // Every file the host and the tool create for the project in turn, up to the run's end.
  bool fired = true;
  for (int n = 1; fired; ++n) {
    SCOPED_TRACE(n);
    TFailNthOperation fail(n, {TFaultOp::CreateFile});
    const Text message = RunEndingInSystemError(true);
    fired = fail.Fired();
    if (!fired) break;
    EXPECT_NE(message, "") << "the run ended with the error";
    EXPECT_FALSE(FileExists(report)) << "no error report for the project";
    EXPECT_FALSE(DirectoryExists(Abnormal())) << "no copy of the project as a damaged one";
    ASSERT_LT(n, 100);
  }
}

TEST_F(TrustworthyRun, CopiesOfFailedProjectsAreNeverWrittenThroughALinkNorLost) {
  const Text damaged = AddDemoProject("打不开的工程/09-仓库-文件已损坏.KPJ5");
  const Text name = ExtractFileNameNoExt(damaged);
  const Text copy = Abnormal() + name + "/" + ExtractFileName(damaged);
  TScratchFolder outside("outside");
  // A link at "异常工程" or at the project's folder in it: refused, nothing lands outside.
  for (const Text& link : {Abnormal(), Abnormal() + name + "/"}) {
    SCOPED_TRACE(link);
    DeleteDirectory(Abnormal());
    ForceDirectories(ExtractFilePath(ExcludeTrailingPathDelimiter(link)));
    ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(outside.Path()).c_str(),
                        ExcludeTrailingPathDelimiter(link).c_str()),
              0);
    const Text message = RunEndingInSystemError();
    EXPECT_EQ(message, "无法把工程[" + damaged + "]复制到[" + ExcludeTrailingPathDelimiter(link) +
                           "]：它是符号链接，副本不写到链接所指的位置");
    EXPECT_TRUE(IsSymbolicLink(link));
    EXPECT_EQ(FindEntries(outside.Path(), "*", faAnyFile).size(), 2u) << "only . and ..";
  }

  // A link in the copy's own place is replaced by the copy; what it pointed at stays.
  DeleteDirectory(Abnormal());
  ForceDirectories(ExtractFilePath(copy));
  WriteFileBytes(outside / "kept.KPJ5", "the user's");
  ASSERT_EQ(::symlink((outside / "kept.KPJ5").c_str(), copy.c_str()), 0);
  EXPECT_EQ(RunEndingInSystemError(), "");
  EXPECT_FALSE(IsSymbolicLink(copy));
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(damaged));
  EXPECT_EQ(ReadFileBytes(outside / "kept.KPJ5"), "the user's");

  // A copy that fails ends the run: the project's report says it failed, so its copy must be
  // there.
  DeleteDirectory(Abnormal());
  TFailNthOperation fail(1, {TFaultOp::Copy});
  const Text message = RunEndingInSystemError();
  EXPECT_TRUE(fail.Fired());
  EXPECT_EQ(message.rfind("无法把工程[" + damaged + "]复制到[" + copy + "]：", 0), 0u) << message;
}

TEST_F(TrustworthyRun, AProjectFolderInsideTheRunsReportFolderIsRefusedAndNothingDeleted) {
  // Every run deletes "升级报告" first; projects kept there would go with it.
  const Text run = RunFolder();
  const Text inside = run + "sub/";
  WriteFileBytes(inside + "a.KPJ5", ReadFileBytes(DemoFolder() + kGood));
  WriteFileBytes(run + "old report.txt", "an earlier run's");
  ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(inside).c_str(), (FScratch / "to-projects").c_str()), 0);
  ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(FReports).c_str(), (FScratch / "to-reports").c_str()), 0);
  const struct {
    const char* Name;
    Text Projects, Reports;
  } cases[] = {
      {"the run's folder itself", run, FReports},
      {"a folder inside it", inside, FReports},
      {"reached through a link to the projects", FScratch / "to-projects/", FReports},
      {"reached through a link to the reports", FScratch / "to-reports/升级报告/sub",
       FScratch / "to-reports"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text message =
        ErrorOf([&] { TKPJ5BatchUpdateHelper::RunBatch(c.Projects, c.Reports, true, nullptr, nullptr); });
    EXPECT_EQ(message,
              "工程目录[" + ExcludeTrailingPathDelimiter(c.Projects) + "]位于[" +
                  IncludeTrailingPathDelimiter(c.Reports) +
                  "升级报告]之内，而该目录在每次运行开始时都会被删除。请把工程移到别处，或另选报告目录");
    EXPECT_TRUE(FileExists(inside + "a.KPJ5"));
    EXPECT_EQ(ReadFileBytes(run + "old report.txt"), "an earlier run's");
  }
  EXPECT_NE(ErrorOf([&] { TKPJ5BatchUpdateHelper::RunSingle(inside + "a.KPJ5", FReports, true); }), "");
  EXPECT_TRUE(FileExists(inside + "a.KPJ5"));

  // A link standing at "升级报告" goes as a link: the projects it leads to are safe, and run.
  ASSERT_TRUE(DeleteDirectory(FReports));
  ForceDirectories(FReports);
  AddDemoProject(kGood);
  ASSERT_EQ(
      ::symlink(ExcludeTrailingPathDelimiter(FProjects).c_str(), ExcludeTrailingPathDelimiter(run).c_str()),
      0);
  EXPECT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  EXPECT_FALSE(IsSymbolicLink(run));
  EXPECT_TRUE(FileExists(FProjects + ExtractFileName(kGood)));
}

TEST_F(TrustworthyRun, TheSummarySeesTheReportOfAProjectNamedWithALeadingDot) {
  const Text project = FProjects + ".03-abnormal.KPJ5";
  WriteFileBytes(project, ReadFileBytes(DemoFolder() + kAbnormal));
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  ASSERT_TRUE(FileExists(RunFolder() + ".03-abnormal.KPJ5/.03-abnormal.txt"));
  const Text summary = ReadFileBytes(RunFolder() + "升级报告.txt");
  EXPECT_EQ(summary.rfind("1: 工程文件: 【" + project + "】", 0), 0u) << summary;
}

TEST_F(TrustworthyRun, AReportFolderWithoutWritePermissionIsToldAsSuch) {
  // The reason is that of the folder that could not be made, not of a file later written into
  // a folder that is not there. The run is made by the child below; as root, the child keeps
  // its user but not the capabilities that override permissions, so that the folder's bits bind
  // it as they bind any user (another user might not reach the program or its folders).
  const Text childTemp = FScratch / "child-tmp/";
  ForceDirectories(childTemp);
  ASSERT_EQ(::chmod(FReports.c_str(), 0555), 0);
  const Text bound = ::geteuid() == 0 ? "setpriv --bounding-set=-dac_override,-dac_read_search -- " : "";
  Text output;
  const int status = RunCommand(bound + "env TMPDIR=" + ShellQuote(childTemp) +
                                    " TARVO_UNWRITABLE_REPORTS_CHILD=" + ShellQuote(FScratch.Path()) + " " +
                                    ShellQuote(GetExecutableFileName()) +
                                    " --gtest_filter=UnwritableReportsChild.* </dev/null",
                                &output);
  ::chmod(FReports.c_str(), 0755);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(
      output.find("message=无法建立报告目录[" + FReports + "升级报告]：" + SystemErrorText(EACCES) + "\n"),
      Text::npos)
      << output;
}

TEST(UnwritableReportsChild, RunsTheBatch) {
  const Text scratch = GetEnvironmentVariable("TARVO_UNWRITABLE_REPORTS_CHILD");
  if (scratch.empty())
    GTEST_SKIP() << "runs only as the child of AReportFolderWithoutWritePermissionIsToldAsSuch";
  const Text message = ErrorOf([&] {
    TKPJ5BatchUpdateHelper::RunBatch(scratch + "projects/", scratch + "reports/", true, nullptr, nullptr);
  });
  std::printf("message=%s\n", message.c_str());
}

TEST_F(TrustworthyRun, TheWorkingFolderKeepsItsExtractionsForItsOwnerAloneAndGoesWithTheRun) {
  // The protected project's files are its decrypted data. A folder the caller gives keeps the
  // last extraction until the caller removes it.
  AddDemoProject("单位工程/08-住宅楼安装-受密码保护.KPJ5");
  {
    TKPJ5WorkFolder work;
    TKPJ5BatchSettings settings;
    settings.WorkFolder = &work;
    ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr, settings));
    TTextList files;
    FindFiles("*", work.Path(), &files);
    ASSERT_FALSE(files.Empty());
    for (const Text& file : files) {
      struct stat info {};
      ASSERT_EQ(::stat(file.c_str(), &info), 0) << file;
      EXPECT_EQ(info.st_mode & 07777, 0600u) << file;
    }
  }
  // A run's own folder goes when the run ends.
  const auto folders = [] {
    std::vector<Text> names;
    for (const TSearchRec& entry :
         FindEntries(TKPJ5WorkFolder::PrivateFolderPath(), "*", faDirectory | faHidden))
      names.push_back(entry.Name);
    return names;
  };
  const std::vector<Text> before = folders();
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  EXPECT_EQ(folders(), before);
}

TEST_F(TrustworthyRun, TheHostAndTheToolLeaveNothingInTheTempFolder) {
  // The programs of an installation, with the unattended configuration beside the host.
  const Text host = FScratch / "host/";
  ForceDirectories(host);
  for (const char* file : {"kpj5host", "libUpdateTest.so", "libRDMEngine.so", "libTarvoRuntime.so"}) {
    ASSERT_TRUE(CopyFile(BinDir() + file, host + file, false)) << file;
  }
  ASSERT_EQ(RunCommand("cp -r " + ShellQuote(BinDir() + "migrations") + " " + ShellQuote(host)), 0);
  WriteFileBytes(host + "UpdateTest.ini",
                 "[PathConfig]\r\nLogPath=" + FReports + "\r\nUpdateFilePath=" + FProjects + "\r\n");
  // Projects that are compared, reported abnormal, and reported as damaged; the damaged one
  // comes last (a folder's own files are listed before its subfolders').
  AddDemoProject(kGood);
  AddDemoProject(kAbnormal);
  const Text damaged = FProjects + "sub/09.KPJ5";
  WriteFileBytes(damaged, ReadFileBytes(DemoFolder() + "打不开的工程/09-仓库-文件已损坏.KPJ5"));
  TScratchFolder temp("host-temp");
  TScratchFolder elsewhere("elsewhere");
  const auto run = [&] {
    Text output;
    const int status = RunCommand(
        HostCommand("TMPDIR=" + ShellQuote(temp.Path()), "--run-tool </dev/null", host + "kpj5host"),
        &output);
    std::vector<Text> left;
    for (const TSearchRec& entry : FindEntries(temp.Path(), "*", faAnyFile)) {
      if (!IsDotEntry(entry.Name)) left.push_back(entry.Name);
    }
    EXPECT_EQ(left, std::vector<Text>{}) << output;
    return status;
  };
  EXPECT_EQ(run(), 5) << "a run that finishes, with a project that failed to open";
  ASSERT_TRUE(FileExists(RunFolder() + "sub/09.KPJ5/09.txt"));
  // A run that ends with an error after projects were extracted: the copy of the damaged
  // project is refused, a link standing in the copies' place.
  ASSERT_TRUE(DeleteDirectory(Abnormal()));
  ASSERT_EQ(::symlink(ExcludeTrailingPathDelimiter(elsewhere.Path()).c_str(),
                      ExcludeTrailingPathDelimiter(Abnormal()).c_str()),
            0);
  EXPECT_EQ(run(), 3) << "a run that ends with an error";
  ASSERT_TRUE(
      FileExists(RunFolder() + ExtractFileName(kAbnormal) + "/" + ExtractFileNameNoExt(kAbnormal) + ".txt"));
}

TEST_F(TrustworthyRun, NoProgramLeavesAnythingInTheTempFolderOnAnyPath) {
  // Each command with a temp folder of its own, on paths that succeed and paths that fail.
  const Text bin = BinDir();
  const Text work = FScratch / "work/";
  ForceDirectories(work + "content");
  WriteFileBytes(work + "content/a.txt", "a");
  WriteFileBytes(work + "a-file", "x");
  ForceDirectories(work + "foreign");
  WriteFileBytes(work + "foreign/other.txt", "not a sample");
  AddDemoProject(kGood);
  const Text samples = ShellQuote(bin + "kpj5samples") + " ";
  const Text tarvozip = ShellQuote(bin + "tarvozip") + " ";
  const Text archive = ShellQuote(work + "a.zip");
  const struct {
    const char* Name;
    Text Command;
    bool Succeeds;
  } cases[] = {
      {"samples written", samples + ShellQuote(work + "samples"), true},
      {"samples over a file", samples + ShellQuote(work + "a-file"), false},
      {"samples into a foreign folder", samples + ShellQuote(work + "foreign"), false},
      {"archive created", tarvozip + "create --passphrase pw " + archive + " " + ShellQuote(work + "content"),
       true},
      {"archive listed", tarvozip + "list " + archive, true},
      {"archive tested", tarvozip + "test --passphrase pw " + archive, true},
      {"archive extracted", tarvozip + "extract --passphrase pw " + archive + " " + ShellQuote(work + "out"),
       true},
      {"archive with a wrong passphrase", tarvozip + "test --passphrase no " + archive, false},
      {"archive missing", tarvozip + "list " + ShellQuote(work + "missing.zip"), false},
      {"host run",
       HostCommand("",
                   "--run-tool --reports " + ShellQuote(FReports) + " --projects " + ShellQuote(FProjects)),
       true},
      {"host without its projects",
       HostCommand(
           "", "--run-tool --reports " + ShellQuote(FReports) + " --projects " + ShellQuote(work + "none")),
       false},
      {"host without its tool", HostCommand("", "--run-tool --tool " + ShellQuote(work + "none.so")), false},
      {"host with a wrong option", HostCommand("", "--no-such-option"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TScratchFolder temp("fresh-temp");
    Text output;
    const int status =
        RunCommand("TMPDIR=" + ShellQuote(temp.Path()) + " " + c.Command + " </dev/null", &output);
    EXPECT_EQ(status == 0, c.Succeeds) << output;
    std::vector<Text> left;
    for (const TSearchRec& entry : FindEntries(temp.Path(), "*", faAnyFile)) {
      if (!IsDotEntry(entry.Name)) left.push_back(entry.Name);
    }
    EXPECT_EQ(left, std::vector<Text>{}) << output;
  }
}

TEST_F(TrustworthyRun, AHostRemovesTheRuntimeFoldersOfKilledHosts) {
  TScratchFolder temp("fresh-temp");
  Text output;
  // The id of a process that has ended.
  ASSERT_EQ(RunCommand("sh -c 'echo $$'", &output), 0);
  const Text dead = temp / ("kpj5host-runtime-" + Trim(output));
  const Text alive = temp / ("kpj5host-runtime-" + IntToStr(GetCurrentProcessId()));
  const Text other = temp / "kpj5host-runtime-x";
  for (const Text& folder : {dead, alive, other}) ASSERT_TRUE(ForceDirectories(folder + "/inner"));
  const Text link = temp / "kpj5host-runtime-1";
  ASSERT_EQ(::symlink(other.c_str(), link.c_str()), 0);
  AddDemoProject(kGood);
  // Without a runtime folder given, as a host started by hand.
  RunCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR TMPDIR=" + ShellQuote(temp.Path()) + " " +
                 ShellQuote(BinDir() + "kpj5host") + " --run-tool --reports " + ShellQuote(FReports) +
                 " --projects " + ShellQuote(FProjects) + " </dev/null",
             &output);
  EXPECT_FALSE(DirectoryExists(dead)) << output;
  EXPECT_TRUE(DirectoryExists(alive + "/inner")) << "a running process's folder stays";
  EXPECT_TRUE(DirectoryExists(other + "/inner")) << "a folder of another name stays";
  EXPECT_TRUE(IsSymbolicLink(link));
}

TEST_F(TrustworthyRun, AnArchiveTheToolCouldNotExtractIsReportedAndTheRunGoesOn) {
  // A plain first entry and an encrypted model: the tool would extract without a passphrase.
  const Text mixed = FProjects + "mixed.KPJ5";
  const ComPtr<IZipFile> zip = CreateZipFile("");
  zip->AddFromBuffer("ProjectInfo.ini", "[Project]", 9);
  zip->SetPassword(Text(TKPJ5EncryptUtils::EncryptPassword(TSecretText(DemoPassword)).View()));
  const Text model = OpenZipFile(DemoFolder() + kGood, "")->GetEntryData("UnitProject.RDM");
  zip->AddFromBuffer("UnitProject.RDM", model.data(), static_cast<std::int32_t>(model.size()));
  zip->SaveToFile(mixed);
  const Text good = AddDemoProject(kGood);

  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, false, nullptr, nullptr));
  EXPECT_EQ(ReadFileBytes(RunFolder() + "mixed.KPJ5/mixed.txt"),
            "工程：【" + mixed + "】 升级失败!失败的原因为：\r\n工程文件[" + mixed +
                "]已损坏，不能打开：条目[UnitProject.RDM]的加密方式与压缩文件的第一个条目不同\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(Abnormal() + "mixed/mixed.KPJ5"), ReadFileBytes(mixed));
  EXPECT_TRUE(FileExists(RunFolder() + ExtractFileName(good) + "/" + ExtractFileNameNoExt(good) + ".txt"));
}

TEST_F(TrustworthyRun, AnArchiveWithAFileAndAFolderOfOneNameIsADamagedProject) {
  // Written by Python's zipfile, which lets such names be; the run goes on to the next project.
  const struct {
    const char* Name;
    const char* Entries;  // the names, in order
    const char* Reason;
  } cases[] = {
      {"file-then-folder", "'model', 'model/UnitProject.RDM'", "无法创建文件夹“model”：已有同名的文件"},
      {"folder-then-file", "'model/UnitProject.RDM', 'model'", "无法创建文件“model”：已有同名的文件夹"},
  };
  const Text good = AddDemoProject(kGood);
  for (const auto& c : cases) {
    const Text project = FProjects + c.Name + ".KPJ5";
    const Text script = Text("import sys, zipfile\n") +
                        "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                        "    for name in [" +
                        c.Entries +
                        "]:\n"
                        "        z.writestr(name, 'data')\n";
    ASSERT_EQ(RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(project)), 0);
  }
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, false, nullptr, nullptr));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text project = FProjects + c.Name + ".KPJ5";
    EXPECT_EQ(ReadFileBytes(RunFolder() + c.Name + ".KPJ5/" + c.Name + ".txt"),
              "工程：【" + project + "】 升级失败!失败的原因为：\r\n工程文件[" + project +
                  "]已损坏，不能打开：" + c.Reason + "\r\n\r\n");
    EXPECT_EQ(ReadFileBytes(Abnormal() + c.Name + "/" + c.Name + ".KPJ5"), ReadFileBytes(project));
  }
  EXPECT_TRUE(FileExists(RunFolder() + ExtractFileName(good) + "/" + ExtractFileNameNoExt(good) + ".txt"));
}

TEST_F(TrustworthyRun, TwoRunsOverTheSameProjectsWriteTheSameReports) {
  // Opening errors of models inside archives once named the host's working folder, whose name
  // changes with every opening.
  const Text unit = FProjects + "unreadable.KPJ5";
  const ComPtr<IZipFile> zip = CreateZipFile("");
  zip->AddFromBuffer("UnitProject.RDM", "no model", 8);
  zip->SaveToFile(unit);
  AddDemoProject("打不开的工程/09-仓库-文件已损坏.KPJ5");
  AddDemoProject(kAbnormal);
  const auto reports = [&] {
    EXPECT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
    std::vector<std::pair<Text, Text>> files;
    TTextList found;
    FindFiles("*.txt", RunFolder(), &found);
    for (const Text& file : found) files.emplace_back(file, ReadFileBytes(file));
    return files;
  };
  const auto first = reports();
  ASSERT_EQ(first.size(), 4u) << "three reports and the summary";
  EXPECT_EQ(reports(), first);
}

// A subfolder that cannot be listed hides projects nobody tested: the run cannot vouch for
// them. It is counted (exit 5), in both results files and on the page.
TEST_F(TrustworthyRun, AFolderThatCannotBeListedIsCountedInTheResults) {
  AddDemoProject(kGood);
  WriteFileBytes(FProjects + "locked/01-copy.KPJ5", ReadFileBytes(DemoFolder() + kGood));
  ::testing::internal::CaptureStderr();
  {
    TFailOperationsOn fail({TFaultOp::ListFolder}, FProjects + "locked", EACCES);
    ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  }
  ::testing::internal::GetCapturedStderr();
  TToolRunCounts counts;
  ASSERT_TRUE(TakeHandedRunCounts(counts));
  EXPECT_EQ(counts.UnlistedFolders, 1);
  EXPECT_EQ(counts.Projects, 1);
  const Text message = "无法列出文件夹“" + FProjects + "locked”的内容。" + SystemErrorText(EACCES);
  const Text json = ReadFileBytes(RunFolder() + "results.json");
  EXPECT_NE(json.find("\"unlistedFolders\": 1"), Text::npos) << json;
  EXPECT_NE(json.find("\"folder\": \"locked/\""), Text::npos) << json;
  const Text xml = ReadFileBytes(RunFolder() + "results.xml");
  EXPECT_NE(xml.find("name=\"locked/\""), Text::npos) << xml;
  EXPECT_NE(xml.find("type=\"unlisted-folder\""), Text::npos) << xml;
  EXPECT_NE(ReadFileBytes(RunFolder() + "index.html").find(message), Text::npos);
}

// What an earlier run left and this one cannot delete would read as this run's results: the
// run does not start, and says which entry stayed and why.
TEST_F(TrustworthyRun, AnOldReportTreeThatCannotBeDeletedStopsTheRunAtItsStart) {
  AddDemoProject(kGood);
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  Text message;
  {
    TFailOperationsOn fail({TFaultOp::Delete}, RunFolder() + "results.json", EACCES);
    message = RunEndingInSystemError();
  }
  EXPECT_EQ(message, "无法删除上次运行留下的报告目录[" + FReports + "升级报告]：[" + RunFolder() +
                         "results.json]删除失败：" + SystemErrorText(EACCES) +
                         "。请让它可以删除，或另选报告目录");
  // What could be deleted is gone, the journal first: nothing reads as a finished run.
  EXPECT_FALSE(FileExists(RunFolder() + "run-journal.log"));
  EXPECT_FALSE(FileExists(RunFolder() + "升级报告.txt"));
}

// Names as long as the file system allows, in Chinese: every file the run writes beside them
// has a short hidden name of its own, and a report file whose name cannot exist (a dump's
// suffix past 255 bytes) is that project's failure; the run goes on.
TEST_F(TrustworthyRun, ProjectsWithNamesNearTheLimitAreProcessedOrFailAlone) {
  const auto named = [](int bytes, const char* fill) {
    Text stem;
    while (stem.size() + 3 + 5 <= static_cast<size_t>(bytes)) stem += fill;
    while (stem.size() + 5 < static_cast<size_t>(bytes)) stem += "x";
    return stem + ".KPJ5";
  };
  struct Case {
    Text Name;
    const char* Demo;
    const char* Outcome;
  };
  const Case cases[] = {
      {named(250, "异"), kAbnormal, "abnormal"},  // its dumps' names are 253 bytes
      {named(255, "常"), kAbnormal, "failed"},    // and 258 bytes
      {named(250, "坏"), "打不开的工程/09-仓库-文件已损坏.KPJ5", "opening-error"},
      {named(255, "损"), "打不开的工程/09-仓库-文件已损坏.KPJ5", "opening-error"},
      {named(255, "同"), kGood, "equal"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ExtractFileName(c.Name).size(), c.Name.size());
    WriteFileBytes(FProjects + c.Name, ReadFileBytes(DemoFolder() + c.Demo));
  }
  ASSERT_EQ(RunEndingInSystemError(), "");
  const Text json = ReadFileBytes(RunFolder() + "results.json");
  for (const Case& c : cases) {
    const size_t at = json.find("\"path\": \"" + c.Name + "\"");
    ASSERT_NE(at, Text::npos) << c.Name.size();
    EXPECT_EQ(json.substr(json.find("\"outcome\"", at), 13 + std::strlen(c.Outcome)),
              Text("\"outcome\": \"") + c.Outcome + "\"")
        << c.Name.size();
  }
  EXPECT_NE(json.find("超过文件系统允许的 255 字节"), Text::npos);
  // The projects that failed have their report and their copy under their own names.
  for (const Case& c : cases) {
    if (Text(c.Outcome) == "equal") continue;
    EXPECT_TRUE(FileExists(RunFolder() + c.Name + "/" + ExtractFileNameNoExt(c.Name) + ".txt"))
        << c.Name.size();
    if (Text(c.Outcome) != "abnormal") {
      EXPECT_TRUE(FileExists(Abnormal() + ExtractFileNameNoExt(c.Name) + "/" + c.Name)) << c.Name.size();
    }
  }
}

// The results files are what a CI job reads: one that cannot be written ends the run with its
// message (exit 3), never a run that passes for finished.
TEST_F(TrustworthyRun, AResultsFileThatCannotBeWrittenEndsTheRun) {
  AddDemoProject(kGood);
  TFailOperationsOn fail({TFaultOp::Rename}, RunFolder() + "results.xml", ENOSPC);
  const Text message = RunEndingInSystemError();
  EXPECT_NE(message.find(RunFolder() + "results.xml"), Text::npos) << message;
  EXPECT_NE(message.find(SystemErrorText(ENOSPC)), Text::npos) << message;
  TToolRunCounts counts;
  EXPECT_FALSE(TakeHandedRunCounts(counts)) << "no counts of a run whose results are not all written";
}
