// The run's journal and shards: "K/N" as the tool reads it, slices that cover the list once in
// its order, a journal that reads back to what was written (a line a kill cut short left out),
// journals that are no journal refused with the line named, and a journal written from events
// in any order that a resumed run's plan reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/KPJ5RunJournal.h"
#include "support/TestSupport.h"

TEST(RunJournal, ShardsAreReadAsKOfN) {
  const struct {
    const char* Text;
    bool Valid;
    int Index, Count;
  } cases[] = {
      {"1/1", true, 1, 1}, {"3/4", true, 3, 4},  {"12/12", true, 12, 12}, {"0/2", false, 0, 0},
      {"3/2", false, 0, 0}, {"1/0", false, 0, 0}, {"-1/2", false, 0, 0},  {"+1/2", false, 0, 0},
      {"1/2x", false, 0, 0}, {" 1/2", false, 0, 0}, {"1", false, 0, 0},    {"", false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TKPJ5Shard shard{7, 9};
    EXPECT_EQ(ParseShard(c.Text, shard), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(shard, (TKPJ5Shard{c.Index, c.Count}));
      EXPECT_EQ(ShardText(shard), c.Text);
    } else {
      EXPECT_EQ(shard, (TKPJ5Shard{7, 9}));  // untouched
    }
  }
}

TEST(RunJournal, SlicesCoverTheListOnceInItsOrder) {
  for (const int count : {0, 1, 2, 5, 7, 500, 100003}) {
    for (const int shards : {1, 2, 3, 4, 8, 13}) {
      SCOPED_TRACE(Format("%d projects, %d shards", count, shards));
      int next = 0, smallest = count, largest = 0;
      for (int k = 1; k <= shards; ++k) {
        int first = -1, end = -1;
        ShardSlice(count, {k, shards}, first, end);
        EXPECT_EQ(first, next);
        smallest = std::min(smallest, end - first);
        largest = std::max(largest, end - first);
        next = end;
      }
      EXPECT_EQ(next, count);
      EXPECT_LE(largest - smallest, 1);
    }
  }
}

TEST(RunJournal, AJournalReadsBackWithALineCutShortLeftOut) {
  TScratchFolder scratch("journal");
  TKPJ5JournalHeader header;
  header.ToolVersion = "1.0.0";
  header.HostVersion = "1.0.0";
  header.ProjectFolder = "/p/工程\t目录|%/";
  header.Listed = 10;
  header.ListingDigest = ListingDigest({"a.KPJ5", "b/c.WNX2"});
  header.Shard = {2, 3};
  ShardSlice(10, header.Shard, header.First, header.End);
  header.Start = "2024-05-01T09:30:00+08:00";
  TKPJ5ProjectRecord record;
  record.Path = "b/第\n四.KPJ5";
  record.Outcome = TKPJ5Outcome::OpeningError;
  record.Message = "打不开|%";
  record.Seconds = 0.25;
  const Text whole = JournalHeaderLine(header) + JournalStartLine(4, record.Path) + JournalEndLine(4, record) +
                     JournalStartLine(5, "e.KPJ5");
  const Text cut = JournalEndLine(5, record).substr(0, 30);
  WriteFileBytes(scratch / "j", whole + cut);

  const TKPJ5Journal journal = ReadRunJournal(scratch / "j");
  EXPECT_EQ(journal.Header.ProjectFolder, header.ProjectFolder);
  EXPECT_EQ(journal.Header.ListingDigest, header.ListingDigest);
  EXPECT_EQ(journal.Header.Shard, header.Shard);
  EXPECT_EQ(journal.Header.First, 3);
  EXPECT_EQ(journal.Header.End, 6);
  EXPECT_EQ(journal.Header.Start, header.Start);
  EXPECT_EQ(journal.Started, (std::map<int, Text>{{4, record.Path}, {5, "e.KPJ5"}}));
  ASSERT_EQ(journal.Finished.size(), 1u);
  EXPECT_EQ(journal.Finished.at(4), record);
  EXPECT_FALSE(journal.RunFinished);
  EXPECT_EQ(journal.CompleteBytes, static_cast<std::int64_t>(whole.size()));

  WriteFileBytes(scratch / "j", whole + JournalFinishedLine("2024-05-01T10:00:00+08:00", 1.5));
  const TKPJ5Journal finished = ReadRunJournal(scratch / "j");
  EXPECT_TRUE(finished.RunFinished);
  EXPECT_EQ(finished.End, "2024-05-01T10:00:00+08:00");
  EXPECT_EQ(finished.Seconds, 1.5);

  // Only the first line cut short: no journal to go on from.
  WriteFileBytes(scratch / "j", JournalHeaderLine(header).substr(0, 40));
  EXPECT_FALSE(HasRunJournal(scratch / "j"));
  // Lists that differ in order or in how they split into paths differ in digest.
  EXPECT_NE(ListingDigest({"a", "b"}), ListingDigest({"b", "a"}));
  EXPECT_NE(ListingDigest({"ab"}), ListingDigest({"a", "b"}));
}

TEST(RunJournal, LinesThatAreNoJournalAreRefusedNamingTheLine) {
  TScratchFolder scratch("journal");
  TKPJ5JournalHeader header;
  header.ProjectFolder = "/p/";
  header.Listed = 4;
  header.End = 4;
  const Text first = JournalHeaderLine(header);
  const struct {
    Text Bytes;
    const char* Message;
  } cases[] = {
      {"kpj5-record=1\tpath=a\n", "第1行"},
      {"kpj5-journal=1\tprojects=/p/\n", "第1行"},  // no count, no shard
      {StringReplaceAll(first, "slice=0%7C4", "slice=0%7C3"), "第1行"},  // a slice the count does not give
      {first + "start\t5\ta\n", "第2行"},                                  // an index outside the slice
      {first + "start\t1\ta\nend\t1\tkpj5-record=1\tpath=a\n", "第3行"},   // a record without its outcome
      {first + "begin\t1\ta\n", "第2行"},
      {first + "start\tx\ta\n", "第2行"},
      {first + "start\t1\ta%4\n", "第2行"},  // an escape cut short
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Bytes);
    WriteFileBytes(scratch / "j", c.Bytes);
    try {
      ReadRunJournal(scratch / "j");
      ADD_FAILURE() << "read as a journal";
    } catch (const EKPJ5RunRefused& error) {
      EXPECT_NE(error.Message().find(c.Message), Text::npos) << error.Message();
      EXPECT_NE(error.Message().find(scratch / "j"), Text::npos) << error.Message();
    }
  }
}

// The journal is written from the observer's events alone, whatever order a run's processes
// finish in, and a resumed run's plan takes the finished projects from it; the events go on to
// the next observer.
TEST(RunJournal, EventsInAnyOrderAreJournaledAndResumedFrom) {
  TScratchFolder scratch("journal");
  const Text projects = scratch / "projects/";
  const Text reports = scratch / "reports/";
  ForceDirectories(reports + "升级报告");
  TTextList files;
  for (const char* name : {"a.KPJ5", "b.KPJ5", "c/d.WNX2", "e.KPJ5"}) files.Add(projects + name);

  struct TRecorder : IKPJ5BatchObserver {
    Text Events;
    void RunStarted(int count) override { Events += Format("run %d;", count); }
    void ProjectStarted(int index, int count, const Text& path) override {
      Events += Format("start %d/%d %s;", index, count, path);
    }
    void ProjectFinished(const TKPJ5ProjectRecord& record) override { Events += "end " + record.Path + ";"; }
    void RunFinished(const TKPJ5RunInfo&) override { Events += "finished;"; }
  } next;
  const auto record = [](const char* path, TKPJ5Outcome outcome) {
    TKPJ5ProjectRecord r;
    r.Path = path;
    r.Outcome = outcome;
    return r;
  };
  {
    TKPJ5RunJournal journal(reports, {2, 2}, false, &next);
    EXPECT_FALSE(journal.Resuming());
    const auto plan = journal.Plan(files, projects);
    ASSERT_EQ(plan.size(), 2u);  // the second of two slices of four
    EXPECT_EQ(plan[0].Index, 3);
    EXPECT_EQ(plan[0].Path, projects + "c/d.WNX2");
    EXPECT_EQ(plan[1].Index, 4);
    journal.RunStarted(2);
    journal.ProjectStarted(1, 2, "c/d.WNX2");
    journal.ProjectStarted(2, 2, "e.KPJ5");
    journal.ProjectFinished(record("e.KPJ5", TKPJ5Outcome::Equal));
  }
  EXPECT_EQ(next.Events, "run 2;start 1/2 c/d.WNX2;start 2/2 e.KPJ5;end e.KPJ5;");
  const TKPJ5Journal written = ReadRunJournal(reports + "升级报告/" + RunJournalName);
  EXPECT_EQ(written.Header.Shard, (TKPJ5Shard{2, 2}));
  EXPECT_EQ(written.Started, (std::map<int, Text>{{3, "c/d.WNX2"}, {4, "e.KPJ5"}}));
  ASSERT_EQ(written.Finished.count(4), 1u);
  EXPECT_EQ(written.Finished.at(4).Outcome, TKPJ5Outcome::Equal);

  // Resumed: the finished project comes with its record, the other is done again, and the
  // finished one's record is handed on but not written twice.
  next.Events.clear();
  {
    TKPJ5RunJournal journal(reports, {2, 2}, true, &next);
    EXPECT_TRUE(journal.Resuming());
    const auto plan = journal.Plan(files, projects);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_FALSE(plan[0].Done);
    ASSERT_TRUE(plan[1].Done);
    EXPECT_EQ(plan[1].Done->Path, "e.KPJ5");
    journal.ProjectFinished(*plan[1].Done);
    journal.ProjectStarted(1, 1, "c/d.WNX2");
    journal.ProjectFinished(record("c/d.WNX2", TKPJ5Outcome::OpeningError));
    journal.RunFinished(TKPJ5RunInfo());
  }
  EXPECT_EQ(next.Events, "end e.KPJ5;start 1/1 c/d.WNX2;end c/d.WNX2;finished;");
  const Text bytes = ReadFileBytes(reports + "升级报告/" + RunJournalName);
  // The first line, three starts (c/d.WNX2 twice), two ends (each once) and the last.
  EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 7);
  EXPECT_EQ(bytes.find("end\t4\t"), bytes.rfind("end\t4\t"));
  const TKPJ5Journal resumed = ReadRunJournal(reports + "升级报告/" + RunJournalName);
  EXPECT_TRUE(resumed.RunFinished);
  EXPECT_EQ(resumed.Finished.size(), 2u);

  // Another shard of the same folder is not this journal's run.
  TKPJ5RunJournal other(reports, {1, 2}, true, &next);
  EXPECT_THROW(other.Plan(files, projects), EKPJ5RunRefused);
}
