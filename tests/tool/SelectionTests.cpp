// Choosing what a run runs: the path glob against the C library's fnmatch (ASCII, both cases)
// and beyond it (characters of UTF-8, case as the folder order ignores it, patterns fnmatch
// takes exponential time on); an earlier run's results.json read back (and what is no such
// file refused); slices cut by time; the shard the environment names, source by source.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <numeric>
#include <optional>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"
#include "Tools/UpdateTest/Results/KPJ5JsonValue.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5PathGlob.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"
#include "support/TestSupport.h"

namespace {

using TCase = TKPJ5PathGlob::TCase;

TEST(PathGlob, MatchesAsFnmatchOnAsciiPaths) {
  struct TCaseRow {
    const char* Pattern;
    const char* Path;
  };
  // Every row against fnmatch without flags ("*" crosses "/", "\" escapes) and with
  // FNM_CASEFOLD, which ASCII case folding agrees with.
  const TCaseRow rows[] = {
      {"*", ""},
      {"*", "a/b/c.KPJ5"},
      {"*.KPJ5", "a/b/c.KPJ5"},
      {"*.KPJ5", "a/b/c.kpj5"},
      {"*.KPJ5", "a/b/c.KPJ5x"},
      {"a/*", "a/b/c"},
      {"a/*/c", "a/b/x/c"},
      {"a?c", "abc"},
      {"a?c", "a/c"},
      {"a?c", "ac"},
      {"[ab]*", "b.KPJ5"},
      {"[!ab]*", "b.KPJ5"},
      {"[^ab]*", "c.KPJ5"},
      {"[a-c]x", "Bx"},
      {"[A-C]x", "bx"},
      {"[]]", "]"},
      {"[!]]", "]"},
      {"[a-]", "-"},
      {"[z-a]", "m"},
      {"[[:digit:]][[:upper:]]", "1A"},
      {"[[:digit:]][[:upper:]]", "1B"},
      {"[[:alpha:][:punct:]]", "_"},
      {"[[:space:]]", "\t"},
      {"\\*", "*"},
      {"\\*", "a"},
      {"[\\]]", "]"},
      {"[\\!a]", "!"},
      {"a[", "a["},
      {"a[b", "a[b"},
      {"***a", "xa"},
      {"*a*b*c*", "xaybzc"},
      {"*a*b*c*", "xaybz"},
      {"d1/*/0?-*.KPJ5", "d1/单位工程/01-住宅楼.KPJ5"},
      {"d1/*/0?-*.KPJ5", "d2/单位工程/01-住宅楼.KPJ5"},
  };
  for (const TCaseRow& row : rows) {
    const bool exact = ::fnmatch(row.Pattern, row.Path, 0) == 0;
    const bool folded = ::fnmatch(row.Pattern, row.Path, FNM_CASEFOLD) == 0;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::Exact).Matches(row.Path), exact)
        << row.Pattern << " " << row.Path;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::AsFolderOrder).Matches(row.Path), folded)
        << row.Pattern << " " << row.Path << " (case ignored)";
  }
}

TEST(PathGlob, TakesCharactersOfUtf8AndIgnoresCaseAsTheFolderOrder) {
  struct TCaseRow {
    const char* Pattern;
    const char* Path;
    bool Exact;
    bool Folded;
  };
  const TCaseRow rows[] = {
      // "?" is one character, whatever its bytes; so is a byte of no valid UTF-8.
      {"??.KPJ5", "工程.KPJ5", true, true},
      {"?.KPJ5", "\xff.KPJ5", true, true},
      {"??.KPJ5", "\xe5\xb7.KPJ5", true, true},
      {"?", "😀", true, true},
      {"[工程]x", "程x", true, true},
      {"[一-龥]", "程", true, true},
      // Case as NTFS's upcase table has it, beyond ASCII too, ranges and sets included.
      {"straße/ÄRGER*", "STRAßE/ärger.KPJ5", false, true},
      {"σ", "Σ", false, true},
      {"[α-ω]", "Λ", false, true},
      {"[!α-ω]", "Λ", true, false},
      // Classes too (fnmatch's FNM_CASEFOLD leaves "[:upper:]" to the upper case).
      {"[[:lower:]]", "A", false, true},
      {"[[:upper:]]", "a", false, true},
      // What the table leaves apart stays apart: "ß" is not "SS".
      {"STRASSE", "straße", false, false},
  };
  for (const TCaseRow& row : rows) {
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::Exact).Matches(row.Path), row.Exact)
        << row.Pattern << " " << row.Path;
    EXPECT_EQ(TKPJ5PathGlob(row.Pattern, TCase::AsFolderOrder).Matches(row.Path), row.Folded)
        << row.Pattern << " " << row.Path << " (case ignored)";
  }
}

TEST(PathGlob, StarsAgainstALongPathTakeNoExponentialTime) {
  // fnmatch backtracks into every star; one pass per star here. (No timing: a slow matcher
  // would not end within the test's time at all.)
  Text pattern;
  for (int i = 0; i < 40; ++i) pattern += "*a";
  pattern += "b";
  const Text path(4000, 'a');
  EXPECT_FALSE(TKPJ5PathGlob(pattern, TCase::Exact).Matches(path));
  EXPECT_TRUE(TKPJ5PathGlob(pattern, TCase::Exact).Matches(path + "b"));
}

// ---- an earlier run's results ----------------------------------------------------------------

TKPJ5ProjectRecord Record(const Text& path, TKPJ5Outcome outcome, double seconds) {
  TKPJ5ProjectRecord record;
  record.Path = path;
  record.Outcome = outcome;
  record.Seconds = seconds;
  return record;
}

TEST(EarlierResults, AResultsFileReadsBackItsProjectsOutcomesAndTimes) {
  TScratchFolder folder("earlier");
  TKPJ5RunInfo run;
  run.ProjectFolder = "/p/";
  run.ReportFolder = folder.Path();
  run.RunFolder = folder / "升级报告/";
  const std::vector<TKPJ5ProjectRecord> records = {
      Record("a/甲.KPJ5", TKPJ5Outcome::Equal, 1.5),
      Record("a/\xff%.KPJ5", TKPJ5Outcome::Abnormal, 0.25),  // not UTF-8: written percent-escaped
      Record("b.WNX2", TKPJ5Outcome::Skipped, 0),
  };
  WriteFileBytes(folder / "升级报告/results.json", ResultsJson(run, records));
  // The file itself, the report folder and the run's folder name the same results.
  for (const Text& path : {folder / "升级报告/results.json", folder.Path(), folder / "升级报告"}) {
    const TKPJ5EarlierResults earlier = ReadEarlierResults(path);
    EXPECT_EQ(earlier.FileName, folder / "升级报告/results.json");
    ASSERT_EQ(earlier.Projects.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(earlier.Projects[i].Path, records[i].Path);
      EXPECT_EQ(earlier.Projects[i].Outcome, records[i].Outcome);
      EXPECT_EQ(earlier.Projects[i].Seconds, records[i].Seconds);
    }
  }
  EXPECT_FALSE(IsProblemOutcome(TKPJ5Outcome::WithinTolerance));
  for (const TKPJ5Outcome outcome : {TKPJ5Outcome::Abnormal, TKPJ5Outcome::NoTotal,
                                     TKPJ5Outcome::OpeningError, TKPJ5Outcome::Skipped, TKPJ5Outcome::Failed})
    EXPECT_TRUE(IsProblemOutcome(outcome));
}

TEST(EarlierResults, WhatIsNoResultsFileOfOursIsRefusedNamingIt) {
  TScratchFolder folder("not-results");
  const Text file = folder / "results.json";
  const struct {
    const char* Content;
    const char* Message;
  } cases[] = {
      {"", "第 0 字节处：文本提前结束"},
      {"<html></html>", "第 0 字节处：意外的字符"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": []", "文本提前结束"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": [],}", "意外的字符"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": []} x", "值之后还有内容"},
      {"{\"a\": \"\\ud800\"}", "无效的转义"},
      {"{\"a\": 01}", "无效的数"},
      {"{\"schema\": \"other/1\", \"projects\": []}", "不是 kpj5-upgrade-test-results/1"},
      {"[1, 2]", "没有 schema 字段"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\"}", "没有工程数组"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": [{\"path\": \"a\", \"outcome\": "
       "\"equal\"}]}",
       "第 1 个工程缺少 path、outcome 或 seconds"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": [{\"path\": \"a\", \"outcome\": "
       "\"fine\", "
       "\"seconds\": 1}]}",
       "第 1 个工程的结果[fine]不是已知的结果"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    WriteFileBytes(file, c.Content);
    const TRaisedError error = RaisedBy([&] { ReadEarlierResults(file); });
    EXPECT_TRUE(error.Raised);
    EXPECT_NE(error.Message.find("[" + file + "]不是升级测试的结果文件"), Text::npos) << error.Message;
    EXPECT_NE(error.Message.find(c.Message), Text::npos) << error.Message;
  }
  EXPECT_NE(ErrorOf([&] {
              ReadEarlierResults(folder / "none.json");
            }).find("结果文件[" + folder / "none.json" + "]不存在"),
            Text::npos);
  DeleteFile(file);
  EXPECT_NE(ErrorOf([&] { ReadEarlierResults(folder.Path()); }).find("中没有结果文件 results.json"),
            Text::npos);
}

TEST(JsonValue, ReadsWhatPythonsJsonWrites) {
  // Escapes of every kind, a pair of surrogates, nesting, numbers as Python prints them.
  const Text text = R"({"s": "\"\\\/\b\f\n\r\t\u00e9\u5de5\ud83d\ude00", "n": [-0.5, 1e+300, 0, 12],)"
                    R"( "o": {"t": true, "f": false, "z": null, "e": {}, "a": []}})";
  const TKPJ5JsonValue value = ParseJson(text);
  EXPECT_EQ(value.Find("s")->String, "\"\\/\b\f\n\r\t\xc3\xa9工😀");
  ASSERT_EQ(value.Find("n")->Items.size(), 4u);
  EXPECT_EQ(value.Find("n")->Items[0].Number, -0.5);
  EXPECT_EQ(value.Find("n")->Items[1].Number, 1e300);
  const TKPJ5JsonValue& o = *value.Find("o");
  EXPECT_TRUE(o.Find("t")->Boolean);
  EXPECT_EQ(o.Find("f")->Type, TKPJ5JsonValue::TType::Boolean);
  EXPECT_EQ(o.Find("z")->Type, TKPJ5JsonValue::TType::Null);
  EXPECT_EQ(o.Find("e")->Type, TKPJ5JsonValue::TType::Object);
  EXPECT_EQ(o.Find("missing"), nullptr);
  // Deeper than its limit: refused, never the stack's end.
  EXPECT_NE(ErrorOf([] { ParseJson(Text(100000, '[')); }).find("嵌套超过 64 层"), Text::npos);
}

// ---- slices cut by time -------------------------------------------------------------------------

TEST(ShardSliceByTime, SlicesAreContiguousAndOfAboutEqualTimes) {
  const std::vector<std::vector<std::int64_t>> lists = {
      {1000, 1000, 1000, 1000, 1000, 1000},
      {60000, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000},
      {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},
      {500000, 1, 1},  // one project longer than a slice: the slices after it are empty
      {},
  };
  for (const auto& times : lists) {
    for (int n = 1; n <= 5; ++n) {
      SCOPED_TRACE(Format("%d projects, %d shards", static_cast<int>(times.size()), n));
      const std::int64_t whole = std::accumulate(times.begin(), times.end(), std::int64_t(0));
      const std::int64_t longest = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
      int previous = 0;
      for (int k = 1; k <= n; ++k) {
        int first = -1, end = -1;
        ShardSliceByTime(times, {k, n}, first, end);
        EXPECT_EQ(first, previous) << "shard " << k;
        EXPECT_LE(first, end);
        previous = end;
        // Each bound is the nearest project boundary to its part: within half a project of it.
        const std::int64_t sum = std::accumulate(times.begin(), times.begin() + end, std::int64_t(0));
        if (k < n) {
          EXPECT_LE(2 * std::abs(sum * n - whole * k), longest * n) << "shard " << k;
        }
      }
      EXPECT_EQ(previous, static_cast<int>(times.size()));
    }
  }
  // Concretely: a minute-long project takes a shard of its own, the eight one-second ones share
  // the other.
  int first = 0, end = 0;
  ShardSliceByTime(lists[1], {2, 2}, first, end);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(end, 9);
}

TEST(ShardSliceByTime, ProjectsTheEarlierRunLackedTakeItsMedianTime) {
  TKPJ5EarlierResults earlier;
  earlier.Projects = {{"a", TKPJ5Outcome::Equal, 4},
                      {"b", TKPJ5Outcome::Equal, 1},
                      {"c", TKPJ5Outcome::Equal, 0},
                      {"d", TKPJ5Outcome::Equal, 2.0004}};
  // 0 s counts as 1 ms; the median of 4000, 1000, 1 and 2000 ms is 1500.
  EXPECT_EQ(EarlierProjectTimes({"a", "new", "c", "d", "b"}, earlier),
            (std::vector<std::int64_t>{4000, 1500, 1, 2000, 1000}));
  EXPECT_EQ(EarlierProjectTimes({"x"}, TKPJ5EarlierResults()), (std::vector<std::int64_t>{1000}));
  EXPECT_NE(ProjectTimesDigest({1, 2}), ProjectTimesDigest({2, 1}));
}

// ---- the shard from the environment -----------------------------------------------------------

TEST(ShardFromEnvironment, EachEnginesVariablesGiveTheShardAndWrongOnesAreNamed) {
  const char* const kVariables[] = {
      "TEST_SHARD_INDEX",     "TEST_TOTAL_SHARDS",    "TEST_SHARD_STATUS_FILE", "CI_NODE_INDEX",
      "CI_NODE_TOTAL",        "JOB_COMPLETION_INDEX", "SLURM_ARRAY_TASK_ID",    "SLURM_ARRAY_TASK_COUNT",
      "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_STEP"};
  struct TCaseRow {
    std::vector<std::pair<const char*, const char*>> Set;
    int Count;            // the N of auto/N; 0 for none
    const char* Shard;    // the shard; nullptr when refused
    const char* Message;  // the source, or what the refusal says
  };
  const TCaseRow rows[] = {
      {{{"TEST_SHARD_INDEX", "0"}, {"TEST_TOTAL_SHARDS", "3"}},
       0,
       "1/3",
       "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS"},
      {{{"TEST_SHARD_INDEX", "2"}, {"TEST_TOTAL_SHARDS", "3"}},
       3,
       "3/3",
       "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "4"}}, 0, "1/4", "CI_NODE_INDEX/CI_NODE_TOTAL"},
      {{{"CI_NODE_INDEX", "4"}, {"CI_NODE_TOTAL", "4"}}, 0, "4/4", "CI_NODE_INDEX/CI_NODE_TOTAL"},
      {{{"JOB_COMPLETION_INDEX", "0"}}, 2, "1/2", "JOB_COMPLETION_INDEX"},
      {{{"JOB_COMPLETION_INDEX", "1"}}, 2, "2/2", "JOB_COMPLETION_INDEX"},
      {{{"SLURM_ARRAY_TASK_ID", "0"}, {"SLURM_ARRAY_TASK_COUNT", "2"}}, 0, "1/2", "SLURM_ARRAY_TASK_ID"},
      {{{"SLURM_ARRAY_TASK_ID", "3"}, {"SLURM_ARRAY_TASK_COUNT", "3"}, {"SLURM_ARRAY_TASK_MIN", "1"}},
       0,
       "3/3",
       "SLURM_ARRAY_TASK_ID"},
      {{{"SLURM_ARRAY_TASK_ID", "20"},
        {"SLURM_ARRAY_TASK_COUNT", "4"},
        {"SLURM_ARRAY_TASK_MIN", "0"},
        {"SLURM_ARRAY_TASK_STEP", "10"}},
       0,
       "3/4",
       "SLURM_ARRAY_TASK_ID"},
      // The first engine's variables win over the others'.
      {{{"CI_NODE_INDEX", "2"},
        {"CI_NODE_TOTAL", "2"},
        {"SLURM_ARRAY_TASK_ID", "0"},
        {"SLURM_ARRAY_TASK_COUNT", "2"}},
       0,
       "2/2",
       "CI_NODE_INDEX"},
      // Refused, naming what is wrong.
      {{},
       0,
       nullptr,
       "TEST_SHARD_INDEX/TEST_TOTAL_SHARDS、CI_NODE_INDEX/CI_NODE_TOTAL、JOB_COMPLETION_INDEX"},
      {{{"TEST_SHARD_INDEX", ""}}, 0, nullptr, "都没有设置"},
      {{{"TEST_SHARD_INDEX", "3"}, {"TEST_TOTAL_SHARDS", "3"}},
       0,
       nullptr,
       "TEST_SHARD_INDEX 的值[3]无效：应为 0 到 2"},
      {{{"TEST_SHARD_INDEX", "1"}},
       0,
       nullptr,
       "设置了环境变量 TEST_SHARD_INDEX，却没有设置 TEST_TOTAL_SHARDS"},
      {{{"CI_NODE_INDEX", "0"}, {"CI_NODE_TOTAL", "2"}},
       0,
       nullptr,
       "CI_NODE_INDEX 的值[0]无效：应为 1 到 2"},
      {{{"CI_NODE_TOTAL", "2"}}, 0, nullptr, "设置了环境变量 CI_NODE_TOTAL，却没有设置 CI_NODE_INDEX"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "x"}}, 0, nullptr, "CI_NODE_TOTAL 的值[x]无效"},
      {{{"CI_NODE_INDEX", "1"}, {"CI_NODE_TOTAL", "2"}},
       3,
       nullptr,
       "CI_NODE_TOTAL 给出 2 个分片，而 --shard auto/N 给出 3 个"},
      {{{"JOB_COMPLETION_INDEX", "0"}}, 0, nullptr, "请用 --shard auto/N 给出分片数"},
      {{{"JOB_COMPLETION_INDEX", "2"}}, 2, nullptr, "JOB_COMPLETION_INDEX 的值[2]无效：应为 0 到 1"},
      {{{"SLURM_ARRAY_TASK_ID", "5"}, {"SLURM_ARRAY_TASK_COUNT", "4"}, {"SLURM_ARRAY_TASK_STEP", "2"}},
       0,
       nullptr,
       "[5]不是从 0 起、步长 2 的 4 个任务之一"},
  };
  for (const TCaseRow& row : rows) {
    std::vector<std::unique_ptr<TScopedEnvironment>> environment;
    for (const char* name : kVariables) {
      const auto set =
          std::find_if(row.Set.begin(), row.Set.end(), [&](const auto& v) { return Text(v.first) == name; });
      const std::optional<Text> value =
          set == row.Set.end() ? std::nullopt : std::optional<Text>(set->second);
      environment.push_back(std::make_unique<TScopedEnvironment>(name, value ? &*value : nullptr));
    }
    Text source;
    TKPJ5Shard shard;
    const TRaisedError error = RaisedBy([&] { shard = ShardFromEnvironment(row.Count, source); });
    if (row.Shard) {
      SCOPED_TRACE(row.Shard);
      EXPECT_FALSE(error.Raised) << error.Message;
      EXPECT_EQ(ShardText(shard), row.Shard);
      EXPECT_NE(source.find(row.Message), Text::npos) << source;
    } else {
      SCOPED_TRACE(row.Message);
      EXPECT_TRUE(error.Raised);
      EXPECT_EQ(error.Kind, TErrorKind::Environment);
      EXPECT_NE(error.Message.find(row.Message), Text::npos) << error.Message;
    }
  }
}

TEST(ShardFromEnvironment, TheStatusFileIsTouchedAsTheTestRunnerAsks) {
  TScratchFolder folder("status");
  const Text status = folder / "shard-status";
  const Text index = "1", total = "2";
  const TScopedEnvironment a("TEST_SHARD_INDEX", &index), b("TEST_TOTAL_SHARDS", &total),
      c("TEST_SHARD_STATUS_FILE", &status);
  Text source;
  EXPECT_EQ(ShardText(ShardFromEnvironment(0, source)), "2/2");
  EXPECT_TRUE(FileExists(status));
  // There already: its bytes stay, its time becomes now.
  WriteFileBytes(status, "kept");
  ::utimensat(AT_FDCWD, status.c_str(), std::array<timespec, 2>{timespec{1, 0}, timespec{1, 0}}.data(), 0);
  ShardFromEnvironment(0, source);
  struct stat after {};
  ASSERT_EQ(::stat(status.c_str(), &after), 0);
  EXPECT_GT(after.st_mtime, 1000000000);
  EXPECT_EQ(ReadFileBytes(status), "kept");
  // A place where no file can be made is the run's error.
  const Text nowhere = folder / "no/such/folder/status";
  const TScopedEnvironment d("TEST_SHARD_STATUS_FILE", &nowhere);
  EXPECT_NE(ErrorOf([&] {
              ShardFromEnvironment(0, source);
            }).find("无法创建环境变量 TEST_SHARD_STATUS_FILE 所指的文件"),
            Text::npos);
}

// ---- the selection and the slicing in the journal's first line -------------------------------

TEST(JournalSelection, TheFirstLineKeepsTheSelectionAndTheTimesAndRefusesHalfARerun) {
  TScratchFolder folder("journal-selection");
  TKPJ5JournalHeader header;
  header.ToolVersion = header.HostVersion = "1.0.0";
  header.ProjectFolder = "/p/";
  header.Listed = 5;
  header.ListingDigest = ListingDigest({"a"});
  header.Shard = {2, 3};
  header.First = 1;  // by time: any slice of the list
  header.End = 5;
  header.Timed = ProjectTimesDigest({1, 2, 3, 4, 5});
  header.Selection.Only = {"a/*", "b|c%d\t"};
  header.Selection.Exclude = {"*.WNX2"};
  header.Selection.RerunFile = "/old/升级报告/results.json";
  header.Selection.RerunCount = 7;
  header.Selection.RerunDigest = ListingDigest({"x", "y"});
  const Text journal = folder / "run-journal.log";
  WriteFileBytes(journal, JournalHeaderLine(header));
  const TKPJ5JournalHeader read = ReadRunJournal(journal).Header;
  EXPECT_EQ(read.Timed, header.Timed);
  EXPECT_EQ(read.First, 1);
  EXPECT_EQ(read.End, 5);
  EXPECT_EQ(read.Selection.Only, header.Selection.Only);
  EXPECT_EQ(read.Selection.Exclude, header.Selection.Exclude);
  EXPECT_EQ(read.Selection.RerunFile, header.Selection.RerunFile);
  EXPECT_EQ(read.Selection.RerunCount, 7);
  EXPECT_EQ(read.Selection.RerunDigest, header.Selection.RerunDigest);
  const char* caption = nullptr;
  Text a, b;
  EXPECT_FALSE(SelectionsDiffer(read.Selection, header.Selection, caption, a, b));
  // Another file with the same problem projects selects alike.
  TKPJ5Selection moved = header.Selection;
  moved.RerunFile = "/elsewhere/results.json";
  EXPECT_FALSE(SelectionsDiffer(moved, header.Selection, caption, a, b));
  moved.Exclude.clear();
  ASSERT_TRUE(SelectionsDiffer(moved, header.Selection, caption, a, b));
  EXPECT_EQ(Text(caption), "--exclude 的模式");
  EXPECT_EQ(a, "无");
  EXPECT_EQ(b, "*.WNX2");

  // Without a selection and cut by count, the line is the one a run always wrote.
  TKPJ5JournalHeader plain = header;
  plain.Selection = TKPJ5Selection();
  plain.Timed.clear();
  ShardSlice(plain.Listed, plain.Shard, plain.First, plain.End);
  EXPECT_EQ(JournalHeaderLine(plain).find("only="), Text::npos);
  EXPECT_EQ(JournalHeaderLine(plain).find("timed="), Text::npos);
  // A slice that does not fit the count is refused unless cut by time; half a rerun too.
  TKPJ5JournalHeader wrong = plain;
  wrong.First = 0;
  WriteFileBytes(journal, JournalHeaderLine(wrong));
  EXPECT_NE(ErrorOf([&] { ReadRunJournal(journal); }).find("分片的范围与工程数不符"), Text::npos);
  TKPJ5JournalHeader half = plain;
  half.Selection.RerunFile = "/old/results.json";
  const Text line = JournalHeaderLine(half);
  Text content = line.substr(0, line.rfind('\t'));
  const size_t rerun = content.find("\trerun=");
  content.erase(rerun, content.find('\t', rerun + 1) - rerun);  // the file without its projects
  ASSERT_NE(content.find("\trerunFile="), Text::npos);
  WriteFileBytes(journal, SealJournalLine(content));
  EXPECT_NE(ErrorOf([&] { ReadRunJournal(journal); }).find("第一行的重跑工程不完整"), Text::npos);
}

}  // namespace
