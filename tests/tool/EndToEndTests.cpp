// Whole runs with host, tool and engine in one process, on the demo projects: every report,
// the summary and the copies of projects that fail to open, byte for byte against expected
// files (tests/tool/expected/, made by reference_report.py from the models; see its README).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <filesystem>

#include "../host/HostTestSupport.h"
#include "Common/KPJ5PasswordFrm.h"
#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/QtText.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/KPJ5Samples/KPJ5SampleWriter.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
// Every file below `folder` (relative, "/"-separated), sorted.
std::vector<Text> FilesBelow(const Text& folder) {
  // Folders are not listed, so one that holds nothing but empty folders gives an empty list. A
  // missing folder makes the iterator throw, which fails the test that asked.
  std::vector<Text> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  // The iterator promises no order; sorting lets the result be compared with a list written out in
  // a test.
  std::sort(files.begin(), files.end());
  return files;
}

// The tool's work folder, named after the effective user. It replaces {WORK} in the expected
// files, so it must spell the path just as the tool prints it.
Text WorkFolder() { return TempRoot() + "KPJ5UpdateTest-" + IntToStr(::geteuid()); }

// Runs the driver on the demo projects with the real host in this process. The host and a fresh
// report folder live as long as the test; the password prompt is answered by a hook that also
// counts how often it shows. Expected, ExpectTree and ExpectSummary compare what a run wrote with
// the stored files.
class DemoRun : public ::testing::Test {
 protected:
  // The demo folder is shared by the tests and is only read; a test that needs another file name
  // works on a copy.
  static Text Projects() { return DemoFolder(); }
  void SetUp() override {
    TKPJ5PasswordForm::SetShowHook([this](TKPJ5PasswordForm& form) {
      ++FPrompts;
      // The field is found by its object name, and the result is not checked: renaming it in the
      // form would crash here rather than fail an expectation.
      form.findChild<QLineEdit*>("edtPassword")->setText(QString::fromUtf8(DemoPassword));
      form.accept();
      return true;
    });
  }
  // The hook holds a pointer to this fixture, so it must go before the fixture does.
  void TearDown() override { TKPJ5PasswordForm::SetShowHook(nullptr); }
  // The expected file with the run's folders in place of their names.
  Text Expected(const Text& relative) const {
    Text bytes = ReadFileBytes(SourceDir() + "tests/tool/expected/" + relative);
    // The delimiter is cut off because the expected files write their own "/" after {PROJECTS}.
    bytes = StringReplaceAll(bytes, "{PROJECTS}", ExcludeTrailingPathDelimiter(Projects()));
    return StringReplaceAll(bytes, "{WORK}", WorkFolder());
  }
  // The summary: each expected line numbered by its report's place among the reports the
  // file search lists (without the summary itself and the units' reports).
  void ExpectSummary(const Text& runFolder) {
    // The summary numbers its lines by the order in which reports are listed, and that order
    // depends on the file system. The stored summary therefore has no numbers, and this method
    // works them out from the folder as it is now.
    TTextList reports;
    FindFiles("*.txt", runFolder, &reports);
    std::vector<Text> order;
    for (const Text& report : reports) {
      const Text name = ExtractFileNameNoExt(report);
      // Cutting off runFolder by its length leaves a relative path, which requires runFolder to
      // end with its delimiter.
      if (name != "升级报告" && name.rfind("KPJ_", 0) != 0) order.push_back(report.substr(runFolder.size()));
    }
    TTextList lines;
    lines.SetText(Expected("unattended-summary.txt"));
    std::vector<std::pair<int, Text>> numbered;
    for (const Text& line : lines) {
      // An expected line is the report's relative path, a tab, and the text that follows the
      // number in the summary.
      const size_t tab = line.find('\t');
      const auto at = std::find(order.begin(), order.end(), line.substr(0, tab));
      // In a helper, ASSERT returns from the helper alone; the calling test is marked as failed
      // but goes on.
      ASSERT_NE(at, order.end()) << line;
      // Positions start at 0 and numbers at 1, so the third report listed gets 3. Numbers may have
      // gaps: the report of an opening error takes a place in the order but has no line in the
      // summary.
      numbered.emplace_back(static_cast<int>(at - order.begin()) + 1, line.substr(tab + 1));
    }
    // The stored lines follow no particular listing, so they are put in the order of their numbers
    // before the text is joined.
    std::sort(numbered.begin(), numbered.end());
    Text expected;
    for (const auto& [number, text] : numbered) expected += Format("%d: ", number) + text + "\r\n";
    EXPECT_EQ(ReadFileBytes(runFolder + "升级报告.txt"), expected);
  }
  void ExpectTree(const Text& expectedFolder, const Text& actualFolder) {
    const std::vector<Text> expected = FilesBelow(SourceDir() + "tests/tool/expected/" + expectedFolder);
    std::vector<Text> actual;
    for (const Text& file : FilesBelow(actualFolder)) {
      // Only reports are compared. Model dumps and results files have other extensions, and the
      // summary has its own check in ExpectSummary.
      if (ExtractFileExt(file) == ".txt" && file != "升级报告.txt") actual.push_back(file);
    }
    // This finds reports that are missing or too many; the loop below then compares contents for
    // the expected names alone.
    EXPECT_EQ(actual, expected);
    for (const Text& file : expected) {
      EXPECT_EQ(ReadFileBytes(actualFolder + file), Expected(expectedFolder + file)) << file;
    }
  }

  THostApplicationScope FHost;
  TScratchFolder FReports{"demo-reports"};
  // Tests that install a hook of their own count in it too.
  int FPrompts = 0;
};
}  // namespace

TEST_F(DemoRun, UnattendedBatchWritesTheExpectedReportsAndSummary) {
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(Projects(), FReports.Path(), true, nullptr, nullptr));
  EXPECT_EQ(FPrompts, 1) << "the protected project asks for its password, also unattended";
  // The trailing delimiters matter: ExpectTree joins folder and file name by plain concatenation.
  ExpectTree("unattended/", FReports / "升级报告/");
  ExpectSummary(FReports / "升级报告/");
  // Model dumps stand beside the reports of the compared projects and units.
  for (const char* dump : {"单位工程/03-商业综合体-总价异常.KPJ5/03-商业综合体-总价异常_New.RDM",
                           "招投标工程/11-阳光花园-单位工程有变化.WNX2/KPJ_3_Old.RDM"}) {
    EXPECT_TRUE(FileExists(FReports / "升级报告/" + dump)) << dump;
  }
  EXPECT_FALSE(FileExists(FReports / "升级报告/招投标工程/12-滨江路-缺少单位工程模型.WNY2/KPJ_4_New.RDM"))
      << "no dumps for a unit whose old model is missing";
  // Just the two projects that fail to open are copied aside. Project 10, which fails later, in
  // the comparison, is not among them.
  EXPECT_EQ(FilesBelow(FReports / "异常工程/"),
            (std::vector<Text>{"09-仓库-文件已损坏/09-仓库-文件已损坏.KPJ5",
                               "13-科技园-新版本保存/13-科技园-新版本保存.WNR7"}));
}

TEST_F(DemoRun, InteractiveBatchReportsEveryProject) {
  std::vector<int> progress, maxima;
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(
      Projects(), FReports.Path(), false, [&](int n) { progress.push_back(n); },
      [&](int n) { maxima.push_back(n); }));
  // The 14 demo projects include those that cannot be opened or compared; these count in the
  // progress as well.
  EXPECT_EQ(maxima, std::vector<int>{14});
  EXPECT_EQ(progress.size(), 14u);
  TTextList listed;
  FindFiles("*.*", Projects(), &listed);
  TTextList processing;
  processing.LoadFromFile(FReports / "升级报告/Processing.ini");
  std::vector<Text> expected;
  for (const Text& path : listed) {
    if (TKPJ5BatchUpdateHelper::ProjectKindOf(path) != TKPJ5ProjectFileKind::None &&
        !ExtractFileExt(path).empty())
      expected.push_back(path);
  }
  // The list names each project taken, in the order of the search, whatever became of it.
  EXPECT_EQ(processing.Items(), expected);
  // When set, this names a folder that receives a copy of the reports, for looking at them after
  // the scratch folder is gone. Whatever stands at that path is deleted first.
  const Text keep = GetEnvironmentVariable("TARVO_KEEP_DEMO_RUN");
  if (!keep.empty()) {
    // The old copy is removed because cp -r into an existing folder would put the new one inside
    // it instead of replacing it.
    RunCommand("rm -rf " + ShellQuote(keep) + " && cp -r " + ShellQuote(FReports.Path()) + " " +
               ShellQuote(keep));
  }
  ExpectTree("interactive/", FReports / "升级报告/");
}

TEST_F(DemoRun, ACancelledPasswordSkipsTheProjectWithoutATrace) {
  // Takes the place of the answering hook from SetUp.
  TKPJ5PasswordForm::SetShowHook([this](TKPJ5PasswordForm& form) {
    ++FPrompts;
    form.reject();
    return true;
  });
  const Text project = Projects() + "单位工程/08-住宅楼安装-受密码保护.KPJ5";
  // A skipped project is not a failed run: the result is still true.
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(project, FReports.Path(), true));
  EXPECT_EQ(FPrompts, 1);
  // Not even results files or a summary are left by this single run.
  EXPECT_EQ(FilesBelow(FReports.Path()), std::vector<Text>{});
}

TEST_F(DemoRun, SingleRunsOfAModelFileAndOfAFileWithoutExtension) {
  // The stored model of a unit project, as a bare model file: the unit path, then compared.
  TScratchFolder copies("single");
  ASSERT_EQ(RunCommand("cd " + ShellQuote(copies.Path()) + " && unzip -q " +
                       ShellQuote(Projects() + "单位工程/01-住宅楼土建-总价相同.KPJ5")),
            0);
  TTextList models;
  FindFiles("*.rdm", copies.Path(), &models);
  // Guards the index below and makes sure that the archive holds exactly one model.
  ASSERT_EQ(models.Count(), 1);
  const Text model = copies / "住宅楼.RDM";
  // The new name shows that folder and report are named after the file the run was given, not
  // after anything stored in the model.
  ASSERT_TRUE(RenameFile(models[0], model));
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(model, FReports.Path(), false));
  TTextList report;
  report.LoadFromFile(FReports / "升级报告/住宅楼.RDM/住宅楼.txt");
  EXPECT_EQ(report[0], "升级工程：" + model);
  // The line that says the project is not abnormal, as fits a demo project whose totals are equal.
  EXPECT_NE(report.GetText().find("1.4 是否异常工程:否"), Text::npos) << report.GetText();

  // A tender/bid project without an extension.
  const Text bare = copies / "实验小学";
  // Without its extension the file can no longer be known as .WNS7; the missing extension alone
  // must lead to the tender/bid path.
  ASSERT_TRUE(CopyFile(Projects() + "招投标工程/14-实验小学-总价相同.WNS7", bare, false));
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(bare, FReports.Path(), false));
  report.LoadFromFile(FReports / "升级报告/实验小学/实验小学.txt");
  EXPECT_EQ(report[1], "招投标工程升级");
}

TEST_F(DemoRun, SingleRunsOfEveryKind) {
  for (const char* project :
       {"单位工程/01-住宅楼土建-总价相同.KPJ5", "招投标工程/14-实验小学-总价相同.WNS7"}) {
    ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(Projects() + project, FReports.Path(), false));
    const Text name = ExtractFileName(project);
    // For 单位工程/01-住宅楼土建-总价相同.KPJ5 this gives 01-住宅楼土建-总价相同.KPJ5/01-住宅楼土建-总价相同.txt. A single run
    // has no folder above that, while a batch keeps 单位工程/, so the expected side below puts the
    // project's folder in front.
    const Text report = name + "/" + ExtractFileNameNoExt(project) + ".txt";
    EXPECT_EQ(ReadFileBytes(FReports / "升级报告/" + report),
              Expected("interactive/" + ExtractFilePath(project) + report));
  }
}

namespace {
// Keeps what a run tells its observer.
class TRecordingObserver : public IKPJ5BatchObserver {
 public:
  void RunStarted(int count, int done) override {
    Count = count;
    Done = done;
  }
  void ProjectStarted(int index, int count, const Text& relativePath) override {
    // Kept as one text such as "1/14 " and the path, so that a single comparison checks index,
    // count and path.
    Started.push_back(Format("%d/%d ", index, count) + relativePath);
  }
  void ProjectFinished(const TKPJ5ProjectRecord& record) override { Records.push_back(record); }
  void RunFinished(const TKPJ5RunInfo& run) override { Run = run; }

  // Starts at -1, which no run reports, so a call that never came differs from a count of 0.
  int Count = -1;
  int Done = -1;
  std::vector<Text> Started;
  std::vector<TKPJ5ProjectRecord> Records;
  TKPJ5RunInfo Run;
};

// Finds a record by the number its file name starts with, such as "03-". The reference points into
// the given vector and lasts as long as that is unchanged. An unknown number throws, so a test
// cannot go on with the wrong record.
const TKPJ5ProjectRecord& RecordOf(const std::vector<TKPJ5ProjectRecord>& records, const Text& number) {
  for (const TKPJ5ProjectRecord& record : records) {
    if (ExtractFileName(record.Path).rfind(number, 0) == 0) return record;
  }
  throw Exception("no record of " + number);
}
}  // namespace

TEST_F(DemoRun, EveryProjectsOutcomeAndFindingsAreRecorded) {
  TRecordingObserver observer;
  TKPJ5BatchSettings settings;
  settings.Observer = &observer;
  ASSERT_TRUE(
      TKPJ5BatchUpdateHelper::RunBatch(Projects(), FReports.Path(), true, nullptr, nullptr, settings));
  ASSERT_EQ(observer.Count, 14);
  // ASSERT, because the loop and the lookups below make no sense with records missing.
  ASSERT_EQ(observer.Records.size(), 14u);
  for (size_t i = 0; i < observer.Records.size(); ++i) {
    // Indexes are told from 1: the record at i = 0 must have been announced as "1/14 " with the
    // same path, so starts and finishes pair up in order.
    EXPECT_EQ(observer.Started[i], Format("%d/14 ", static_cast<int>(i) + 1) + observer.Records[i].Path);
    EXPECT_EQ(observer.Records[i].Path.find(Projects()), Text::npos) << "paths are relative";
  }
  const struct {
    const char* Number;
    TKPJ5Outcome Outcome;
    int Kind;  // 1 unit, 2 tender/bid
  } outcomes[] = {
      {"01-", TKPJ5Outcome::Equal, 1},        {"02-", TKPJ5Outcome::WithinTolerance, 1},
      {"03-", TKPJ5Outcome::Abnormal, 1},     {"04-", TKPJ5Outcome::NoTotal, 1},
      {"05-", TKPJ5Outcome::Abnormal, 1},     {"06-", TKPJ5Outcome::Abnormal, 1},
      {"07-", TKPJ5Outcome::Abnormal, 1},     {"08-", TKPJ5Outcome::Equal, 1},
      {"09-", TKPJ5Outcome::OpeningError, 1}, {"10-", TKPJ5Outcome::Failed, 1},
      {"11-", TKPJ5Outcome::Abnormal, 2},     {"12-", TKPJ5Outcome::Abnormal, 2},
      {"13-", TKPJ5Outcome::OpeningError, 2}, {"14-", TKPJ5Outcome::Equal, 2},
  };
  for (const auto& o : outcomes) {
    const TKPJ5ProjectRecord& record = RecordOf(observer.Records, o.Number);
    // Compared by name so that a failure prints the outcome in words; the Text makes it a
    // comparison of contents.
    EXPECT_EQ(OutcomeName(record.Outcome), Text(OutcomeName(o.Outcome))) << record.Path;
    // The table holds the numeric values of the kinds, so reordering that enumeration would break
    // it.
    EXPECT_EQ(static_cast<int>(record.Kind), o.Kind) << record.Path;
  }
  // The findings, as the reports print them.
  const TKPJ5ProjectRecord& abnormal = RecordOf(observer.Records, "03-");
  EXPECT_TRUE(abnormal.HasTotals);
  EXPECT_EQ(abnormal.OldTotal, 3000000);
  // Both amounts are compared exactly, with no tolerance.
  EXPECT_EQ(abnormal.Difference, 591751.85);
  EXPECT_EQ(abnormal.Report, "单位工程/03-商业综合体-总价异常.KPJ5/03-商业综合体-总价异常.txt");
  // Report and files are given relative to the run folder, not to the projects, and the new
  // model's dump comes before the old one's.
  EXPECT_EQ(abnormal.Files,
            (std::vector<Text>{"单位工程/03-商业综合体-总价异常.KPJ5/03-商业综合体-总价异常_New.RDM",
                               "单位工程/03-商业综合体-总价异常.KPJ5/03-商业综合体-总价异常_Old.RDM"}));
  // The first field is the unit's name. It is empty for a unit project, which has no units below
  // it; the findings of tender/bid project 11 further down must have one.
  EXPECT_EQ(RecordOf(observer.Records, "05-").LostMacros,
            (std::vector<TKPJ5MacroFinding>{{"", "Summary", "DEZJF"}}));
  EXPECT_EQ(RecordOf(observer.Records, "06-").Dictionaries,
            (std::vector<TKPJ5DictionaryFinding>{{"", "TradeSummary", 1}, {"", "BQTradeSummary", 1}}));
  EXPECT_EQ(RecordOf(observer.Records, "07-").MissingTemplets,
            (std::vector<TKPJ5TempletFinding>{{"", "DE2008-01"}}));
  const TKPJ5ProjectRecord& within = RecordOf(observer.Records, "01-");
  EXPECT_EQ(within.Report, "") << "an unattended run writes no report of a normal project";
  EXPECT_TRUE(within.Files.empty());
  EXPECT_NE(RecordOf(observer.Records, "09-").Message.find("CRC32"), Text::npos);
  // A comparison that fails here is recorded and the run goes on: there are records of all 14
  // projects, and RunBatch returned true.
  EXPECT_NE(RecordOf(observer.Records, "10-").Message.find("文件[]不存在"), Text::npos);
  const TKPJ5ProjectRecord& bid = RecordOf(observer.Records, "12-");
  // Makes sure there is an element before the next line reads it.
  ASSERT_EQ(bid.UnitFailures.size(), 1u);
  EXPECT_EQ(bid.UnitFailures[0].Unit, "KPJ_4");
  // Unit findings name their unit.
  for (const auto& finding : RecordOf(observer.Records, "11-").Dictionaries)
    EXPECT_FALSE(finding.Unit.empty());

  const TToolRunCounts& counts = observer.Run.Counts;
  // The counts follow from the table above: 01, 08 and 14 are equal, 02 is within tolerance, 03,
  // 05, 06, 07, 11 and 12 are abnormal, 04 has no total, 09 and 13 fail to open and 10 fails. 3 +
  // 1 + 6 + 1 + 2 + 1 = 14.
  EXPECT_EQ(counts.Projects, 14);
  EXPECT_EQ(counts.Equal, 3);
  EXPECT_EQ(counts.WithinTolerance, 1);
  EXPECT_EQ(counts.Abnormal, 6);
  EXPECT_EQ(counts.NoTotal, 1);
  EXPECT_EQ(counts.OpeningErrors, 2);
  EXPECT_EQ(counts.Failed, 1);
  // A full path, unlike the relative ones in the records.
  EXPECT_EQ(observer.Run.SummaryFile, FReports / "升级报告/升级报告.txt");
  for (const char* name : {"results.json", "results.xml", "index.html"}) {
    EXPECT_TRUE(FileExists(FReports / "升级报告/" + name)) << name;
  }
  TToolRunCounts handed;
  // The same counts are also handed over apart from the observer, and can be taken after the run.
  ASSERT_TRUE(TakeHandedRunCounts(handed));
  EXPECT_EQ(handed.Abnormal, 6);
  // Beside the results files, the reports and the summary are the expected ones, byte for byte.
  ExpectTree("unattended/", FReports / "升级报告/");
  ExpectSummary(FReports / "升级报告/");
}

TEST_F(DemoRun, APasswordFileAnswersThePromptAndAProjectWithoutOneIsSkipped) {
  TScratchFolder folder("password-file");
  const Text file = folder / "passwords";
  // One entry per line: a pattern for the project's relative path, a tab, and the password.
  WriteFileBytes(file, Text("单位工程/08-*\t") + DemoPassword + "\n");
  // The access rights are set before the file is loaded on the next line, so it is already private
  // to its owner when it is read.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // The settings keep a pointer to this object, so it is made outside the loop and outlives the
  // runs.
  const TKPJ5PasswordFile passwords(file);
  const struct {
    const TKPJ5PasswordFile* Passwords;
    bool PromptAnswers;
    int Prompts;
    TKPJ5Outcome Outcome;
  } cases[] = {
      {&passwords, false, 0, TKPJ5Outcome::Equal},  // the file answers; the prompt never shows
      {nullptr, true, 1, TKPJ5Outcome::Equal},
      {nullptr, false, 1, TKPJ5Outcome::Skipped},
  };
  for (const auto& c : cases) {
    // Counted afresh for each case, since the fixture's counter carries on through the loop.
    FPrompts = 0;
    Text caption;
    // The hook refers to locals of this round, so it is of use only until the round ends; the next
    // round replaces it and TearDown removes the last.
    TKPJ5PasswordForm::SetShowHook([&](TKPJ5PasswordForm& form) {
      ++FPrompts;
      caption = ToText(form.windowTitle());
      if (!c.PromptAnswers) {
        form.reject();
        return true;
      }
      form.findChild<QLineEdit*>("edtPassword")->setText(QString::fromUtf8(DemoPassword));
      form.accept();
      return true;
    });
    TRecordingObserver observer;
    TKPJ5BatchSettings settings;
    settings.Passwords = c.Passwords;
    settings.Observer = &observer;
    ASSERT_TRUE(
        TKPJ5BatchUpdateHelper::RunBatch(Projects(), FReports.Path(), true, nullptr, nullptr, settings));
    EXPECT_EQ(FPrompts, c.Prompts);
    // Without a prompt the caption stays empty and there is nothing to compare.
    if (c.Prompts) {
      EXPECT_EQ(caption, "请输入密码 - 单位工程/08-住宅楼安装-受密码保护.KPJ5");
    }
    const TKPJ5ProjectRecord& record = RecordOf(observer.Records, "08-");
    EXPECT_EQ(OutcomeName(record.Outcome), Text(OutcomeName(c.Outcome)));
    // Project 08 is the one demo project that asks for a password, so the count is 1 when it is
    // refused and 0 otherwise.
    EXPECT_EQ(observer.Run.Counts.Skipped, c.Outcome == TKPJ5Outcome::Skipped ? 1 : 0);
    if (c.Outcome == TKPJ5Outcome::Skipped) {
      EXPECT_EQ(record.Message, "工程受密码保护，没有提供密码，已跳过");
      // A skipped project appears in the results files but gets no report of its own.
      EXPECT_FALSE(FileExists(
          FReports / "升级报告/单位工程/08-住宅楼安装-受密码保护.KPJ5/08-住宅楼安装-受密码保护.txt"));
      EXPECT_NE(ReadFileBytes(FReports / "升级报告/results.xml").find("<skipped message=\"工程受密码保护"),
                Text::npos);
    }
    // No password reaches a results file.
    for (const char* name : {"results.json", "results.xml", "index.html"}) {
      EXPECT_EQ(ReadFileBytes(FReports / "升级报告/" + name).find(DemoPassword), Text::npos) << name;
    }
  }
}
