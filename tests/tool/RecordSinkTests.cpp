// The record sink and the run's plan: records kept in the run's own file and read back in the
// run's order give the results files that the records in memory give, every byte kept; a kept
// file that is cut, damaged or names another project, and a resumed run's journal that changed
// since it was planned, give a clear error and never a results file that passes for whole;
// the plan's list of paths and its index by path across the arena's blocks.
#include <gtest/gtest.h>

#include <algorithm>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5ProjectList.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"
#include "support/TestSupport.h"

namespace {

// Three projects below `projects`, in the run's order, and a report folder with its run folder.
struct TSinkRun {
  explicit TSinkRun(const Text& name) : Scratch(name) {
    for (const char* path : {"a.KPJ5", "b.KPJ5", "sub/c.KPJ5"}) WriteFileBytes(Projects + path, path);
    ForceDirectories(RunFolder);
  }
  TKPJ5RunInfo Run() const {
    TKPJ5RunInfo run;
    run.ProjectFolder = Projects;
    run.ReportFolder = Scratch.Path() + "reports/";
    run.RunFolder = RunFolder;
    run.Start = "2024-05-01T09:30:00+08:00";
    run.End = "2024-05-01T09:31:00+08:00";
    run.ToolVersion = "1.0.0";
    return run;
  }
  // The names of the hidden files in the run folder.
  std::vector<Text> Hidden() const {
    std::vector<Text> names;
    for (const TSearchRec& entry : FindEntries(RunFolder, "*", faHidden)) {
      if (entry.Name[0] == '.' && !IsDotEntry(entry.Name)) names.push_back(entry.Name);
    }
    return names;
  }

  TScratchFolder Scratch;
  Text Projects = Scratch.Path() + "projects/";
  Text RunFolder = Scratch.Path() + "reports/升级报告/";
};

// A record whose texts hold every byte a line or a results file must escape.
TKPJ5ProjectRecord Record(const Text& path, TKPJ5Outcome outcome) {
  TKPJ5ProjectRecord record;
  record.Path = path;
  record.Outcome = outcome;
  record.Message = Text("a\tb\nc%d|e") + "\xFF" + "<&>";
  record.Files = {"x|y", ""};
  record.Seconds = 0.25;
  record.Sha256 = Text(64, 'a');
  return record;
}

}  // namespace

TEST(RecordSink, RecordsReadBackGiveTheResultsFilesOfTheRecordsInMemory) {
  TSinkRun setup("sink-same");
  const TKPJ5RunPlan plan(setup.Projects, nullptr);
  ASSERT_EQ(plan.Count(), 3);
  EXPECT_EQ(plan.Projects()[2].Path, setup.Projects + "sub/c.KPJ5");
  std::vector<TKPJ5ProjectRecord> records = {Record("a.KPJ5", TKPJ5Outcome::Abnormal),
                                             Record("b.KPJ5", TKPJ5Outcome::Equal),
                                             Record("sub/c.KPJ5", TKPJ5Outcome::OpeningError)};
  records[0].FailedAttempts = {{"工作进程崩溃", 1.5}};
  records[1].Outcome = TKPJ5Outcome::Equal;
  records[1].FailedAttempts = {{"超时", 600}};  // passed on a retry
  TKPJ5RunInfo run = setup.Run();
  {
    TKPJ5RecordSink sink(plan, setup.RunFolder, nullptr);
    sink.Start();
    // In another order than the run's, one project's record kept twice (the later one stands).
    sink.Finished(2, records[2]);
    sink.Finished(0, Record("a.KPJ5", TKPJ5Outcome::Failed));
    sink.Finished(0, records[0]);
    EXPECT_EQ(sink.Done(), 2);
    EXPECT_EQ(sink.Missing(), std::vector<Text>{"b.KPJ5"});
    sink.Ended(1, records[1]);
    EXPECT_EQ(setup.Hidden().size(), 1u) << "the records are kept beside the reports";
    sink.Finish(run, 0);
    EXPECT_EQ(setup.Hidden(), std::vector<Text>{}) << "a finished run leaves nothing of them";
  }
  EXPECT_EQ(run.Counts.Projects, 3);
  EXPECT_EQ(run.Counts.Abnormal, 1);
  EXPECT_EQ(run.Counts.Failed, 0) << "the record kept again no longer counts";
  EXPECT_EQ(run.Counts.PassedOnRetry, 1);
  const Text json = ReadFileBytes(setup.RunFolder + ResultsJsonName);
  const Text xml = ReadFileBytes(setup.RunFolder + ResultsXmlName);
  const Text html = ReadFileBytes(setup.RunFolder + ResultsHtmlName);
  EXPECT_EQ(CountOutcomes(records).Projects, run.Counts.Projects);
  EXPECT_EQ(json, ResultsJson(run, records));
  EXPECT_EQ(xml, ResultsXml(run, records));
  EXPECT_EQ(html, ResultsHtml(run, records));
}

// What the kept records can suffer between the run and its results files, each a clear error
// naming the file and the project: the results files that were there stay as they were.
TEST(RecordSink, AKeptRecordThatDoesNotReadBackWritesNoResultsFile) {
  const struct {
    const char* What;
    std::function<Text(const Text&)> Damage;
    const char* Message;
  } cases[] = {
      {"cut short", [](const Text& bytes) { return bytes.substr(0, bytes.size() - 5); }, "文件被截短"},
      {"a flipped byte",
       [](Text bytes) {
         bytes[bytes.find("outcome=") + 9] ^= 0x01;
         return bytes;
       },
       "校验不符"},
      {"its line break gone",
       [](Text bytes) {
         bytes[bytes.find('\n')] = ' ';
         return bytes;
       },
       "校验不符"},
      {"another project's record in its place",
       [](const Text& bytes) {
         // The two records are as long as each other: swapped, each is whole and sealed,
         // and each lies where the other's is looked for.
         const size_t first = bytes.find('\n') + 1;
         return bytes.substr(first) + bytes.substr(0, first);
       },
       "记下的是另一个工程"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSinkRun setup("sink-damaged");
    WriteFileBytes(setup.RunFolder + ResultsJsonName, "the last run's");
    const TKPJ5RunPlan plan(setup.Projects, nullptr);
    {
      TKPJ5RecordSink sink(plan, setup.RunFolder, nullptr);
      sink.Finished(0, Record("a.KPJ5", TKPJ5Outcome::Equal));
      sink.Finished(1, Record("b.KPJ5", TKPJ5Outcome::Equal));
      ASSERT_EQ(setup.Hidden().size(), 1u);
      const Text spill = setup.RunFolder + setup.Hidden()[0];
      WriteFileBytes(spill, c.Damage(ReadFileBytes(spill)));
      TKPJ5RunInfo run = setup.Run();
      const TRaisedError error = RaisedBy([&] { sink.Finish(run, 0); });
      EXPECT_EQ(error.Kind, TErrorKind::Damaged) << error.Message;
      EXPECT_NE(error.Message.find(spill), Text::npos) << error.Message;
      EXPECT_NE(error.Message.find(c.Message), Text::npos) << error.Message;
      EXPECT_NE(error.Message.find("结果文件没有写出"), Text::npos) << error.Message;
    }
    EXPECT_EQ(ReadFileBytes(setup.RunFolder + ResultsJsonName), "the last run's");
    EXPECT_FALSE(FileExists(setup.RunFolder + ResultsXmlName));
    EXPECT_EQ(setup.Hidden(), std::vector<Text>{}) << "no half-written file, no kept records left";
  }
}

// A resumed run reads its finished projects' records back from the journal when the run
// starts: a journal changed since the plan read it is named, never taken for records.
TEST(RecordSink, AResumedRunsJournalChangedSinceItsPlanIsRefused) {
  TSinkRun setup("sink-resumed");
  TKPJ5JournalOptions options;
  options.ReportFolder = setup.Scratch.Path() + "reports/";
  options.HostVersion = "1.0.0";
  {
    TKPJ5RunJournal journal(options);
    const TKPJ5RunPlan plan(setup.Projects, &journal);
    journal.ProjectStarted(1, 3, "a.KPJ5");
    journal.ProjectFinished(Record("a.KPJ5", TKPJ5Outcome::Abnormal));
    journal.ProjectStarted(2, 3, "b.KPJ5");
  }
  options.Resume = true;
  const Text file = setup.RunFolder + RunJournalName;
  const Text written = ReadFileBytes(file);
  {
    // As it was: the finished project's record comes from the journal, counted.
    TKPJ5RunJournal journal(options);
    const TKPJ5RunPlan plan(setup.Projects, &journal);
    EXPECT_TRUE(plan.Done(0));
    EXPECT_FALSE(plan.Done(1));
    EXPECT_EQ(plan.ToDo(), 2);
    const TKPJ5RecordSink sink(plan, setup.RunFolder, nullptr, nullptr, 1);
    EXPECT_TRUE(sink.Has(0));
    EXPECT_TRUE(sink.FailLimitReached()) << "its problem counts toward --max-fail";
    Text paths;
    sink.Records().ForEach([&](const TKPJ5ProjectRecord& record) { paths += record.Path + ";"; });
    EXPECT_EQ(paths, "a.KPJ5;");
  }
  WriteFileBytes(file, written);
  TKPJ5RunJournal journal(options);
  const TKPJ5RunPlan plan(setup.Projects, &journal);
  ASSERT_TRUE(plan.Done(0));
  // Changed after the plan: the end line's outcome.
  Text changed = ReadFileBytes(file);
  const size_t end = changed.find("\nend\t");
  ASSERT_NE(end, Text::npos);
  changed[changed.find("outcome=", end) + 8] ^= 0x20;
  WriteFileBytes(file, changed);
  const TRaisedError error = RaisedBy([&] { TKPJ5RecordSink sink(plan, setup.RunFolder, nullptr); });
  EXPECT_EQ(error.Kind, TErrorKind::Damaged) << error.Message;
  EXPECT_NE(error.Message.find(file), Text::npos) << error.Message;
  EXPECT_NE(error.Message.find("第3行"), Text::npos) << error.Message;
  EXPECT_NE(error.Message.find("被改动或截短"), Text::npos) << error.Message;
  EXPECT_EQ(setup.Hidden(), std::vector<Text>{}) << "nothing kept of a sink that could not start";
}

TEST(ProjectList, PathsReadBackAndAreFoundAcrossTheArenasBlocks) {
  TKPJ5ProjectList list;
  std::vector<Text> paths;
  // Long enough that the paths fill several blocks, one of them a whole block's length.
  for (int i = 0; i < 3000; ++i)
    paths.push_back(Format("目录%04d/", i % 97) + Text(i % 50, 'x') + IntToStr(i));
  paths.push_back(Text(size_t(64) << 10, 'L'));
  paths.push_back("z");
  for (const Text& path : paths) list.Add(path);
  ASSERT_EQ(list.Count(), static_cast<int>(paths.size()));
  EXPECT_EQ(list.Texts(), paths);
  const TKPJ5PathIndex all(list, 0, list.Count());
  for (int i = 0; i < list.Count(); ++i) ASSERT_EQ(all.Find(paths[i]), i) << i;
  EXPECT_EQ(all.Find("目录0001/"), -1) << "a prefix of a path is no path";
  EXPECT_EQ(all.Find("zz"), -1);
  // A slice finds its own places only.
  const TKPJ5PathIndex slice(list, 10, 20);
  EXPECT_EQ(slice.Find(paths[10]), 10);
  EXPECT_EQ(slice.Find(paths[19]), 19);
  EXPECT_EQ(slice.Find(paths[20]), -1);
  EXPECT_EQ(slice.Find(paths[9]), -1);
  EXPECT_EQ(TKPJ5PathIndex().Find("z"), -1);
}
