// Choosing what a run runs: the path glob against the C library's fnmatch (ASCII, both cases)
// and beyond it (characters of UTF-8, case as the folder order ignores it, patterns fnmatch
// takes exponential time on); an earlier run's results.json read back (and what is no such
// file refused, in the words of each option that reads one), and the strict JSON it is read
// with; slices cut by time; the shard the environment names, source by source.
#include <fcntl.h>
#include <fnmatch.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <numeric>
#include <optional>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5PathGlob.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"
#include "Tools/UpdateTest/Results/KPJ5JsonReader.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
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
    const TKPJ5EarlierResults earlier = ReadEarlierResults(path, TKPJ5EarlierRole::RerunFailed);
    EXPECT_EQ(earlier.FileName, folder / "升级报告/results.json");
    ASSERT_EQ(earlier.Projects.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      EXPECT_EQ(earlier.Projects[i].Path, records[i].Path);
      EXPECT_EQ(earlier.Projects[i].Outcome, records[i].Outcome);
      EXPECT_EQ(earlier.Projects[i].Seconds, std::optional(records[i].Seconds));
    }
  }
  EXPECT_FALSE(IsProblemOutcome(TKPJ5Outcome::WithinTolerance));
  for (const TKPJ5Outcome outcome : {TKPJ5Outcome::Abnormal, TKPJ5Outcome::NoTotal,
                                     TKPJ5Outcome::OpeningError, TKPJ5Outcome::Skipped, TKPJ5Outcome::Failed})
    EXPECT_TRUE(IsProblemOutcome(outcome));
}

TEST(EarlierResults, WhatIsNoResultsFileOfOursIsRefusedNamingItAsWhatItWasGivenAs) {
  TScratchFolder folder("not-results");
  const Text file = folder / "results.json";
  TKPJ5RunInfo run;
  run.ProjectFolder = "/p/";
  run.ReportFolder = folder.Path();
  run.RunFolder = folder / "升级报告/";
  const Text good = ResultsJson(run, {Record("a.KPJ5", TKPJ5Outcome::Equal, 1)});
  const Text head = "{\"schema\": \"kpj5-upgrade-test-results/1\", \"run\": {}, \"projects\": [";
  const auto project = [&](const char* members) { return head + "{\"path\": \"a\", " + members + "}]}"; };
  const struct {
    Text Content;
    const char* Why;
  } cases[] = {
      // No JSON, or more than one value.
      {"", "文本在中途结束（第 0 字节）"},
      {"not json", "应为“{”（第 0 字节）"},
      {"<html></html>", "应为“{”（第 0 字节）"},
      {good.substr(0, good.size() / 2), ""},  // cut
      {head + "]", "文本在中途结束"},
      {head + "],}", "应为“\"”"},
      {good + "x", "值之后还有内容"},
      {"{\"a\": \"\\ud800\"}", "代理对不完整"},
      {"{\"a\": 01}", "不是 JSON 的数"},
      {Text(200, '['), "应为“{”"},
      {"{\"other\": " + Text(200, '['), "嵌套过深"},
      // Not of our schema.
      {"{\"schema\": \"kpj5-upgrade-test-results/2\", \"run\": {}, \"projects\": []}",
       "格式为 kpj5-upgrade-test-results/2，本工具读 kpj5-upgrade-test-results/1"},
      {"{\"schema\": \"something-else\", \"run\": {}, \"projects\": []}", "格式为 something-else"},
      {"{\"schema\": 1, \"run\": {}, \"projects\": []}", "应为“\"”"},
      {"{\"run\": {}, \"projects\": []}", "没有 schema"},
      {"[1, 2]", "应为“{”"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"run\": {}}", "缺少 run 或 projects"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"projects\": []}", "缺少 run 或 projects"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"run\": [], \"projects\": []}", "应为“{”"},
      {"{\"schema\": \"kpj5-upgrade-test-results/1\", \"run\": {\"complete\": 1}, \"projects\": []}",
       "应为 true 或 false"},
      // A project that is none of ours.
      {head + "{\"path\": \"a\"}]}", "工程缺少 path 或 outcome"},
      {head + "{\"outcome\": \"equal\"}]}", "工程缺少 path 或 outcome"},
      {project("\"outcome\": \"fine\""), "未知的结果：fine"},
      {head + "{\"path\": \"\", \"outcome\": \"equal\"}]}", "工程的 path 为空"},
      {project("\"outcome\": \"equal\", \"seconds\": -1"), "工程的 seconds 小于 0"},
      {project("\"outcome\": \"equal\", \"seconds\": \"1\""), "应为数"},
      {project("\"outcome\": \"equal\", \"seconds\": null"), "应为数"},
      {project("\"outcome\": \"equal\", \"sha256\": \"zz\""), "sha256 不是 SHA-256"},
      {project("\"outcome\": \"equal\", \"totals\": {\"old\": 1}"), "总价缺少 old 或 new"},
      {head + "{\"path\": \"a%4\", \"outcome\": \"equal\", \"escaped\": [\"path\"]}]}",
       "百分号转义不完整：a%4"},
      {head + "{\"path\": \"a\", \"outcome\": \"equal\"}, {\"path\": \"a\", \"outcome\": \"failed\"}]}",
       "工程出现两次：a"},
      // Escapes undone before the paths are compared.
      {head + "{\"path\": \"%61\", \"outcome\": \"equal\", \"escaped\": [\"path\"]}, {\"path\": \"a\", "
              "\"outcome\": \"failed\"}]}",
       "工程出现两次：a"},
  };
  const struct {
    TKPJ5EarlierRole Role;
    const char* Word;
  } roles[] = {{TKPJ5EarlierRole::Baseline, "基线"},
               {TKPJ5EarlierRole::RerunFailed, "--rerun-failed 指定的上次结果"},
               {TKPJ5EarlierRole::ShardByTime, "--shard-by-time 指定的上次结果"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Content);
    WriteFileBytes(file, c.Content);
    for (const auto& role : roles) {
      const TRaisedError refused = RaisedBy([&] { ReadEarlierResults(file, role.Role); });
      EXPECT_TRUE(refused.Raised);
      EXPECT_EQ(refused.Kind, TErrorKind::Damaged);
      EXPECT_EQ(refused.Message.find(role.Word + ("[" + file + "]不是升级测试的结果文件：")), 0u)
          << refused.Message;
      EXPECT_NE(refused.Message.find(c.Why), Text::npos) << refused.Message;
    }
  }
  // What the file says it is not ours for: none of that held, the file is taken.
  WriteFileBytes(file, good);
  EXPECT_EQ(ReadEarlierResults(file, TKPJ5EarlierRole::Baseline).Projects.size(), 1u);
  WriteFileBytes(file, project("\"outcome\": \"equal\", \"seconds\": 0, \"sha256\": null, \"totals\": null"));
  EXPECT_EQ(ReadEarlierResults(file, TKPJ5EarlierRole::ShardByTime).Projects.at(0).Seconds,
            std::optional(0.0));
  WriteFileBytes(file, project("\"outcome\": \"equal\""));
  EXPECT_EQ(ReadEarlierResults(file, TKPJ5EarlierRole::ShardByTime).Projects.at(0).Seconds, std::nullopt);

  // No file, none in the folder, or one the system cannot read.
  for (const auto& role : roles) {
    const TRaisedError missing = RaisedBy([&] { ReadEarlierResults(folder / "none.json", role.Role); });
    EXPECT_EQ(missing.Message, role.Word + ("[" + folder / "none.json" + "]不存在"));
    EXPECT_EQ(missing.Kind, TErrorKind::Environment);
    ForceDirectories(folder / "empty");
    EXPECT_EQ(ErrorOf([&] { ReadEarlierResults(folder / "empty", role.Role); }),
              role.Word +
                  ("[" + folder / "empty" + "]中没有结果文件 results.json（也没有 升级报告/results.json）"));
    for (const TFaultOp op : {TFaultOp::OpenFile, TFaultOp::Read}) {
      TFailNthOperation fail(1, {op});
      const TRaisedError unreadable = RaisedBy([&] { ReadEarlierResults(file, role.Role); });
      EXPECT_TRUE(fail.Fired());
      EXPECT_EQ(unreadable.Kind, TErrorKind::Environment);
      EXPECT_EQ(unreadable.Message.find(role.Word + ("[" + file + "]无法读取：")), 0u) << unreadable.Message;
      EXPECT_NE(unreadable.Message.find("输入/输出错误"), Text::npos) << unreadable.Message;
    }
  }
}

// ---- the JSON reader ----------------------------------------------------------------------------

TEST(JsonReader, ReadsWhatPythonsJsonWrites) {
  // Escapes of every kind, a pair of surrogates, nesting, numbers as Python prints them.
  const Text text = R"({"s": "\"\\\/\b\f\n\r\t\u00e9\u5de5\ud83d\ude00", "n": [-0.5, 1e+300, 0, 12],)"
                    R"( "o": {"t": true, "f": false, "z": null, "e": {}, "a": []}, "\u5de5": 1})";
  TKPJ5JsonReader reader(text);
  std::string_view key;
  reader.BeginObject();
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "s");
  EXPECT_EQ(reader.String(), "\"\\/\b\f\n\r\t\xc3\xa9工😀");
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "n");
  std::vector<double> numbers;
  reader.BeginArray();
  while (reader.NextElement()) numbers.push_back(reader.Number());
  EXPECT_EQ(numbers, (std::vector<double>{-0.5, 1e300, 0, 12}));
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "o");
  reader.BeginObject();
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(reader.Peek(), TKPJ5JsonReader::TKind::True);
  EXPECT_TRUE(reader.Boolean());
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_FALSE(reader.Boolean());
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "z");
  EXPECT_TRUE(reader.Null());
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_FALSE(reader.Null()) << "takes nothing but a null";
  reader.BeginObject();
  EXPECT_FALSE(reader.NextMember(key));
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "a");
  reader.BeginArray();
  EXPECT_FALSE(reader.NextElement());
  EXPECT_FALSE(reader.NextMember(key));
  ASSERT_TRUE(reader.NextMember(key));
  EXPECT_EQ(key, "工") << "a key with an escape";
  EXPECT_EQ(reader.Number(), 1);
  EXPECT_FALSE(reader.NextMember(key));
  reader.End();
}

TEST(JsonReader, RefusesWhatIsNoStrictJsonSayingWhereAndNeverTheStacksEnd) {
  const Text deep(65, '['), deepEnd(65, ']');
  const struct {
    Text Json;
    const char* Why;
  } cases[] = {
      // Trailing and missing commas.
      {"{\"a\": 1,}", "应为“\"”"},
      {"[1, 2,]", "不是 JSON 的值"},
      {"[,1]", "不是 JSON 的值"},
      {"[1 2]", "应为“,”或“]”"},
      {"{\"a\": 1 \"b\": 2}", "应为“,”或“}”"},
      {"{\"a\" 1}", "应为“:”"},
      // Comments, and what other dialects take.
      {"{\"a\": 1 // c\n}", "应为“,”或“}”"},
      {"/* c */ {}", "不是 JSON 的值"},
      {"{'a': 1}", "应为“\"”"},
      {"\f{}", "不是 JSON 的值"},
      {"[NaN]", "不是 JSON 的值"},
      {"[Infinity]", "不是 JSON 的值"},
      {"[tru]", "不是 JSON 的值"},
      // Numbers outside the grammar or a double's range.
      {"[01]", "不是 JSON 的数"},
      {"[-]", "不是 JSON 的数"},
      {"[1.]", "不是 JSON 的数"},
      {"[1e]", "不是 JSON 的数"},
      {"[.5]", "不是 JSON 的值"},
      {"[+1]", "不是 JSON 的值"},
      {"[1e400]", "数超出范围"},
      // Strings: lone surrogates, escapes, control bytes, no end.
      {"[\"\\ud800\"]", "代理对不完整"},
      {"[\"\\udc00\"]", "代理对不完整"},
      {"[\"\\ud800\\u0041\"]", "代理对不完整"},
      {"[\"\\ud800\\n\"]", "代理对不完整"},
      {"[\"\\u12\"]", "\\u 转义不完整"},
      {"[\"\\x\"]", "未知的转义"},
      {"[\"a\tb\"]", "字符串中有控制字符"},
      {"[\"abc", "字符串没有结束"},
      {"[\"abc\\", "字符串没有结束"},
      // Deeper than 64 levels, however deep.
      {deep + deepEnd, "嵌套过深（第 65 字节）"},
      {Text(100000, '['), "嵌套过深"},
      {[] {
         Text json;
         for (int i = 0; i < 100000; ++i) json += "{\"a\": ";
         return json;
       }(),
       "嵌套过深"},
      // Anything after the value but blanks; nothing at all.
      {"{} x", "值之后还有内容（第 3 字节）"},
      {"{}{}", "值之后还有内容"},
      {"1 2", "值之后还有内容"},
      {Text("{}\0", 3), "值之后还有内容"},
      {"", "文本在中途结束（第 0 字节）"},
      {" \n\t", "文本在中途结束"},
      {"[1", "文本在中途结束"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Json.substr(0, 40));
    const TRaisedError error = RaisedBy([&] {
      TKPJ5JsonReader reader(c.Json);
      reader.Skip();
      reader.End();
    });
    EXPECT_TRUE(error.Raised);
    EXPECT_EQ(error.Kind, TErrorKind::Damaged);
    EXPECT_NE(error.Message.find(c.Why), Text::npos) << error.Message;
  }
  // As deep as the limit, and blanks wherever JSON allows them: taken.
  for (const Text& json :
       {Text(64, '[') + Text(64, ']'), Text(" \t\r\n{ \"a\" : [ 1 , -0 , 2.5e-3 ] }\r\n ")}) {
    EXPECT_EQ(ErrorOf([&] {
                TKPJ5JsonReader reader(json);
                reader.Skip();
                reader.End();
              }),
              "")
        << json;
  }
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
                      {"d", TKPJ5Outcome::Equal, 2.0004},
                      {"untimed", TKPJ5Outcome::Equal, std::nullopt}};
  // 0 s counts as 1 ms; the median of 4000, 1000, 1 and 2000 ms is 1500, also for a project the
  // earlier run had without its time.
  EXPECT_EQ(EarlierProjectTimes({"a", "new", "c", "d", "b", "untimed"}, earlier),
            (std::vector<std::int64_t>{4000, 1500, 1, 2000, 1000, 1500}));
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
