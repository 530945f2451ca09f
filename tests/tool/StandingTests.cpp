// A run against what it is set against: the baseline (read back, each change class, projects
// gone; the refusals of an earlier run's results are in SelectionTests.cpp), the known problems
// (their lines, matching and expiry), the history (a torn line, the views, appending), their
// counts in the host's exit code, and the results files CI servers take (bounded bodies, unique
// names, properties as junitparser reads them, the size of 100,000 projects).
#include <gtest/gtest.h>

#include "Host/KPJ5HostCommandLine.h"
#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5Standing.h"
#include "support/TestSupport.h"
#include "tests/tool/GeneratedRun.h"

namespace {

// Builds a record with just the fields the comparisons here need. HasTotals is derived, not
// passed: it is true once either total is non-zero, so a record made without totals counts as
// having none, and a project whose totals are both 0 can't be made with this helper. Difference is
// new minus old, so 100 and 120 give 20.
TKPJ5ProjectRecord Record(const Text& path, TKPJ5Outcome outcome, double oldTotal = 0, double newTotal = 0) {
  TKPJ5ProjectRecord record;
  record.Path = path;
  record.Outcome = outcome;
  record.HasTotals = oldTotal != 0 || newTotal != 0;
  record.OldTotal = oldTotal;
  record.NewTotal = newTotal;
  record.Difference = newTotal - oldTotal;
  return record;
}

// Runs the script with python -c and hands it the argument as sys.argv[1]. Standard error is
// merged into the output, so a traceback shows up in the failure message. A non-zero status fails
// the test but doesn't stop it: the output still goes back to the caller, whose own comparison
// then fails too.
Text Python(const Text& python, const Text& script, const Text& argument) {
  Text output;
  const int status =
      RunCommand(python + " -c " + ShellQuote(script) + " " + ShellQuote(argument) + " 2>&1", &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

// 64 hex digits, the length of a SHA-256 in hex. The history parser refuses a shorter hash such as
// "abc", so test hashes have to keep this form.
const Text kSha1(64, 'a');
const Text kSha2(64, 'b');

}  // namespace

// ---- the baseline ---------------------------------------------------------------------------

TEST(Baseline, EachChangeClass) {
  const auto abnormal = Record("p", TKPJ5Outcome::Abnormal, 100, 120);
  const auto equal = Record("p", TKPJ5Outcome::Equal, 100, 100);
  // Each row is the record now, the earlier one, and the class expected. An empty Then means the
  // baseline doesn't know the project: a problem is then a NewProblem and a fine result a
  // NewProject. For a problem on both sides, another outcome or either total differing makes it
  // ChangedProblem: against 100 and 120, both 100 and 130 and 90 and 120 count as changed.
  // WithinTolerance is on the fine side, so moving there from Equal is Unchanged.
  const struct {
    TKPJ5ProjectRecord Now;
    std::optional<TKPJ5ProjectRecord> Then;
    TKPJ5Change Change;
  } cases[] = {
      {abnormal, std::nullopt, TKPJ5Change::NewProblem},
      {Record("p", TKPJ5Outcome::Failed), std::nullopt, TKPJ5Change::NewProblem},
      {equal, std::nullopt, TKPJ5Change::NewProject},
      {abnormal, equal, TKPJ5Change::NewProblem},
      {Record("p", TKPJ5Outcome::Skipped), Record("p", TKPJ5Outcome::WithinTolerance, 1, 1.01),
       TKPJ5Change::NewProblem},
      {abnormal, abnormal, TKPJ5Change::SameProblem},
      {Record("p", TKPJ5Outcome::OpeningError), Record("p", TKPJ5Outcome::OpeningError),
       TKPJ5Change::SameProblem},
      {abnormal, Record("p", TKPJ5Outcome::Abnormal, 100, 130), TKPJ5Change::ChangedProblem},
      {abnormal, Record("p", TKPJ5Outcome::Abnormal, 90, 120), TKPJ5Change::ChangedProblem},
      {Record("p", TKPJ5Outcome::NoTotal), abnormal, TKPJ5Change::ChangedProblem},
      {Record("p", TKPJ5Outcome::Failed), Record("p", TKPJ5Outcome::OpeningError),
       TKPJ5Change::ChangedProblem},
      {equal, abnormal, TKPJ5Change::Fixed},
      {equal, Record("p", TKPJ5Outcome::Skipped), TKPJ5Change::Fixed},
      {equal, equal, TKPJ5Change::Unchanged},
      {Record("p", TKPJ5Outcome::WithinTolerance, 100, 100.5), equal, TKPJ5Change::Unchanged},
  };
  for (const auto& c : cases) {
    // The converted project is kept in a local because ClassifyChange takes a pointer, which must
    // stay valid through the call. A null pointer stands for a project that isn't in the baseline.
    const std::optional<TKPJ5EarlierProject> before =
        c.Then ? std::optional(EarlierProjectOf(*c.Then)) : std::nullopt;
    EXPECT_EQ(ClassifyChange(c.Now, before ? &*before : nullptr), c.Change)
        << OutcomeName(c.Now.Outcome) << " " << (c.Then ? OutcomeName(c.Then->Outcome) : "none");
  }
}

// Writes results to disk and reads them back as a baseline. The paths hold bytes that aren't valid
// UTF-8 and a literal percent sign, which must return unchanged: later runs find their projects in
// the baseline by path, so a byte lost on the way would turn a known project into a new one.
TEST(Baseline, AResultsFileReadsBackWithEveryPathByteAndHash) {
  TScratchFolder folder("baseline-read");
  const Text runFolder = folder / "升级报告/";
  ForceDirectories(runFolder);
  std::vector<TKPJ5ProjectRecord> records = {Record("a/x.KPJ5", TKPJ5Outcome::Abnormal, 100, 120),
                                             Record("bad\xFF%.KPJ5", TKPJ5Outcome::Failed),
                                             Record("c.KPJ5", TKPJ5Outcome::Equal, 5, 5)};
  // One record alone gets a hash, so the checks below cover both a hash that survives and one that
  // was never set and must come back empty.
  records[0].Sha256 = kSha1;
  TKPJ5RunInfo run = SampleRunInfo(runFolder);
  run.Counts = CountOutcomes(records);
  run.UnlistedFolders = {{"locked\xFE/", "无法列出"}};
  WriteResultsFiles(run, records);
  // The report folder names its results.json.
  const TKPJ5EarlierResults baseline = ReadEarlierResults(folder.Path(), TKPJ5EarlierRole::Baseline);
  EXPECT_EQ(baseline.FileName, runFolder + "results.json");
  EXPECT_EQ(baseline.Start, run.Start);
  // An ASSERT, because the checks after it index into the list and would read past its end if
  // projects were missing.
  ASSERT_EQ(baseline.Projects.size(), 3u);
  EXPECT_EQ(baseline.Projects[1].Path, "bad\xFF%.KPJ5");
  EXPECT_EQ(baseline.Projects[0].Sha256, kSha1);
  EXPECT_EQ(baseline.Projects[0].NewTotal, 120);
  EXPECT_TRUE(baseline.Projects[2].Sha256.empty());
  // The failed record was made without totals, and the file must keep that apart from real totals
  // of 0.
  EXPECT_FALSE(baseline.Projects[1].HasTotals);
  EXPECT_EQ(baseline.UnlistedFolders, std::vector<Text>{"locked\xFE/"});
}

// Runs StandRun on one project of nearly every kind, then feeds the counts it adjusted to
// HostExitCode. Against the baseline, new.KPJ5 went from equal to abnormal, same.KPJ5 and
// same-error.KPJ5 repeat, moved.KPJ5 has a new total of 3 instead of 2, fixed.KPJ5 was skipped
// before, fresh.KPJ5 isn't in the baseline, and quiet.KPJ5 stays equal.
TEST(Baseline, TheRunsCountsGoneProjectsAndWhatTheExitCodeLeavesOut) {
  TScratchFolder folder("baseline-run");
  // This project is in the baseline but not among the records. Its file exists under the folder
  // passed to StandRun, which is what keeps it out of Gone, while deleted.KPJ5 has no file and is
  // reported.
  WriteFileBytes(folder / "still-here.KPJ5", "x");
  TKPJ5EarlierResults baseline;
  std::vector<TKPJ5ProjectRecord> records = {
      Record("new.KPJ5", TKPJ5Outcome::Abnormal, 1, 2), Record("same.KPJ5", TKPJ5Outcome::Abnormal, 1, 2),
      Record("same-error.KPJ5", TKPJ5Outcome::Failed),  Record("moved.KPJ5", TKPJ5Outcome::Abnormal, 1, 3),
      Record("fixed.KPJ5", TKPJ5Outcome::Equal, 1, 1),  Record("fresh.KPJ5", TKPJ5Outcome::Equal, 1, 1),
      Record("quiet.KPJ5", TKPJ5Outcome::Equal, 1, 1),
  };
  records[6].Sha256 = kSha2;
  for (const auto& r :
       {Record("new.KPJ5", TKPJ5Outcome::Equal, 1, 1), records[1], records[2],
        Record("moved.KPJ5", TKPJ5Outcome::Abnormal, 1, 2), Record("fixed.KPJ5", TKPJ5Outcome::Skipped),
        records[6], Record("deleted.KPJ5", TKPJ5Outcome::Equal),
        Record("still-here.KPJ5", TKPJ5Outcome::Equal)})
    baseline.Projects.push_back(EarlierProjectOf(r));
  // Index 5 is quiet.KPJ5, the same project as records[6]: the baseline has no fresh.KPJ5, so its
  // positions are shifted by one. Its copy carried kSha2, and giving it another hash makes the
  // file count as changed although the outcome is the same.
  baseline.Projects[5].Sha256 = kSha1;
  baseline.UnlistedFolders = {"locked/"};
  TToolRunCounts counts = CountOutcomes(records);
  // Set by hand to agree with the two unlisted folders passed to StandRun. Only "locked/" was
  // unlisted in the baseline as well, so one of the two is new.
  counts.UnlistedFolders = 2;
  const TKPJ5StandingInputs inputs{&baseline, nullptr, nullptr};
  const TKPJ5RunStanding standing = StandRun(inputs, records, {"2024-05-01T09:30:00+08:00", "1", ""},
                                             folder.Path(), {"locked/", "other/"}, counts);
  const TKPJ5ChangeCounts& c = standing.Changes;
  EXPECT_EQ(std::vector<int>({c.NewProblems, c.SameProblems, c.ChangedProblems, c.Fixed, c.NewProjects,
                              c.Gone, c.Unchanged}),
            std::vector<int>({1, 2, 1, 1, 1, 1, 1}));
  EXPECT_EQ(standing.Gone, std::vector<Text>{"deleted.KPJ5"}) << "a file still there is not gone";
  EXPECT_EQ(standing.Projects[6].FileChanged, std::optional<bool>(true));
  // Neither side has a hash for this project, so whether its file changed is unknown, which is an
  // empty value and not false.
  EXPECT_EQ(standing.Projects[0].FileChanged, std::nullopt);
  // StandRun writes into the counts it is given. Three projects are abnormal, but moved.KPJ5 has
  // changed and new.KPJ5 is new, so only same.KPJ5 is counted as the same.
  EXPECT_EQ(counts.SameAbnormal, 1);
  EXPECT_EQ(counts.SameUnprocessed, 2) << "the same failure and the folder unlisted before";

  // The host's exit code from those counts.
  TKPJ5ToolResult result;
  result.Outcome = TKPJ5ToolOutcome::Succeeded;
  result.HasCounts = true;
  result.Counts = counts;
  // One failed project and two unlisted folders make 3 unprocessed, and unprocessed work gives 5
  // ahead of the 4 for abnormal projects. Under New, the 2 seen before are subtracted, which
  // leaves 1 and still gives 5.
  EXPECT_EQ(HostExitCode(result), 5);
  EXPECT_EQ(HostExitCode(result, TKPJ5FailOn::New), 5) << "a folder not unlisted before";
  // With one folder the unprocessed count is 2, and both were there before, so New has none left.
  // The abnormal projects then decide: 3 less the 1 that is the same leaves 2, hence 4. Any
  // subtracts nothing for the baseline and stays at 5.
  result.Counts.UnlistedFolders = 1;
  EXPECT_EQ(HostExitCode(result, TKPJ5FailOn::New), 4) << "new and changed abnormal projects";
  EXPECT_EQ(HostExitCode(result, TKPJ5FailOn::Any), 5);
}

TEST(Baseline, TheHostsExitCodeByWhatCounts) {
  // Known problems are subtracted under both settings, those unchanged since the baseline only
  // under New. For example, an opening error and a skipped project with one known and one the same
  // give 2 - 1 = 1 under Any, so 5, and 2 - 1 - 1 = 0 under New, so 0. NoTotal counts with the
  // abnormal projects: once the repeated failure is taken off, 4 remains. A stop signal overrides
  // everything, as 128 + 15 = 143. Designated initializers must follow the order in which the
  // fields are declared.
  const struct {
    TToolRunCounts Counts;
    int Any;
    int New;
  } cases[] = {
      {{.Projects = 2, .Equal = 2}, 0, 0},
      {{.Projects = 1, .Abnormal = 1}, 4, 4},
      {{.Projects = 1, .Abnormal = 1, .SameAbnormal = 1}, 4, 0},
      {{.Projects = 1, .Abnormal = 1, .KnownAbnormal = 1}, 0, 0},
      {{.Projects = 2, .Abnormal = 1, .Failed = 1, .KnownUnprocessed = 1}, 4, 4},
      {{.Projects = 2, .NoTotal = 1, .Failed = 1, .SameUnprocessed = 1}, 5, 4},
      {{.Projects = 2, .OpeningErrors = 1, .Skipped = 1, .KnownUnprocessed = 1, .SameUnprocessed = 1}, 5, 0},
      {{.Projects = 1, .Failed = 1, .StopSignal = 15, .KnownUnprocessed = 1}, 143, 143},
  };
  for (const auto& c : cases) {
    TKPJ5ToolResult result;
    result.Outcome = TKPJ5ToolOutcome::Succeeded;
    result.HasCounts = true;
    result.Counts = c.Counts;
    // The pointer difference is the row's index in the table, which tells a failure message which
    // case it was.
    EXPECT_EQ(HostExitCode(result, TKPJ5FailOn::Any), c.Any) << &c - cases;
    EXPECT_EQ(HostExitCode(result), c.Any) << "any is the default";
    EXPECT_EQ(HostExitCode(result, TKPJ5FailOn::New), c.New) << &c - cases;
  }
}

// ---- known problems -------------------------------------------------------------------------

TEST(KnownProblems, ABadLineIsRefusedNamingFileAndLine) {
  // A valid entry with its five tab-separated fields. Each bad line below departs from it in one
  // respect: a field missing or added, an outcome that is no problem or doesn't exist, an empty
  // path or reason, a day that isn't in the calendar, or a date not written as four, two and two
  // digits.
  const Text good = "a/*\tabnormal\t原因\tT-1\t2030-01-31\n";
  const Text cases[] = {
      "a/*\tabnormal\t原因\tT-1\n",
      "a/*\tabnormal\t原因\tT-1\t2030-01-31\textra\n",
      "a/*\tequal\t原因\tT-1\t2030-01-31\n",
      "a/*\tbroken\t原因\tT-1\t2030-01-31\n",
      "\tabnormal\t原因\tT-1\t2030-01-31\n",
      "a/*\tabnormal\t\tT-1\t2030-01-31\n",
      "a/*\tabnormal\t原因\tT-1\t2030-02-30\n",
      "a/*\tabnormal\t原因\tT-1\t31.01.2030\n",
      "a/*\tabnormal\t原因\tT-1\t2030-1-31\n",
  };
  for (const Text& bad : cases) {
    // The comment, the blank line and the good entry come first, so the bad entry is on the fourth
    // line. Skipped lines must be counted too, or the message would send the user to the wrong
    // place.
    const Text error = ErrorOf([&] { TKPJ5KnownProblems::Parse("# comment\n\n" + good + bad, "known.tsv"); });
    EXPECT_NE(error.find("已知问题文件[known.tsv]第4行"), Text::npos) << bad << ": " << error;
  }
  // The accepted variants: "*" as the outcome leaves Outcome empty, the fourth field may be blank,
  // 29 February is valid in a leap year, and a CRLF ending must not leave a carriage return in the
  // expiry date.
  const TKPJ5KnownProblems known = TKPJ5KnownProblems::Parse(good + "b\t*\t任何问题\t\t2024-02-29\r\n", "k");
  ASSERT_EQ(known.Entries().size(), 2u);
  EXPECT_FALSE(known.Entries()[1].Outcome.has_value());
  EXPECT_EQ(known.Entries()[1].Expires, "2024-02-29");
  EXPECT_NE(ErrorOf([] { TKPJ5KnownProblems("/no/such/known.tsv"); }).find("/no/such/known.tsv"), Text::npos);
}

// Follows four entries through Match and StandRun. An entry applies only if both the path pattern
// and the outcome fit, and it excuses a project only while it hasn't expired. An expired entry is
// still attached to its project, so that the warning can say how many projects count again.
TEST(KnownProblems, MatchingExcusesUntilTheDateThenCountsAgainWithAWarning) {
  const TKPJ5KnownProblems known = TKPJ5KnownProblems::Parse(
      "客户A/*\tabnormal\t费率表待修\tUPG-1\t2024-05-01\n"  // holds through its day
      "客户B/*\t*\t旧版加密\tUPG-2\t2024-04-30\n"           // expired the day before
      "*\tfailed\t任何失败\t\t2030-01-01\n"
      "nowhere/*\t*\t不匹配\t\t2030-01-01\n",
      "known.tsv");
  const std::vector<TKPJ5ProjectRecord> records = {
      Record("客户A/x/1.KPJ5", TKPJ5Outcome::Abnormal, 1, 2), Record("客户A/2.KPJ5", TKPJ5Outcome::NoTotal),
      Record("客户B/3.KPJ5", TKPJ5Outcome::OpeningError),     Record("客户A/4.KPJ5", TKPJ5Outcome::Failed),
      Record("客户A/5.KPJ5", TKPJ5Outcome::Equal, 1, 1),
  };
  EXPECT_EQ(known.Match(records[4]), nullptr) << "a fine project is no known problem";
  // Globs match as the password file's do: "?" is one character of UTF-8, "*" crosses folders.
  const TKPJ5KnownProblems globs =
      TKPJ5KnownProblems::Parse("客户?/*.KPJ5\tabnormal\t一个字\t\t2030-01-01\n", "k");
  EXPECT_NE(globs.Match(records[0]), nullptr);
  // Two characters stand where the pattern has a single "?", so there is no match, although the
  // outcome fits.
  EXPECT_EQ(globs.Match(Record("客户AB/1.KPJ5", TKPJ5Outcome::Abnormal, 1, 2)), nullptr);
  TToolRunCounts counts = CountOutcomes(records);
  const TKPJ5RunStanding standing = StandRun({nullptr, &known, nullptr}, records,
                                             {"2024-05-01T23:59:00+08:00", "1", ""}, "/p/", {}, counts);
  EXPECT_TRUE(standing.Projects[0].Excused());
  EXPECT_EQ(standing.Projects[1].Known, nullptr) << "another outcome than the entry's";
  ASSERT_NE(standing.Projects[2].Known, nullptr);
  EXPECT_TRUE(standing.Projects[2].KnownExpired);
  EXPECT_FALSE(standing.Projects[2].Excused());
  // The first entry matches this path too but wants an abnormal outcome, so the search goes on to
  // the third, which takes any path that failed.
  EXPECT_EQ(standing.Projects[3].Known->Line, 3);
  // The two excused projects, the first and the fourth. The one matched by the expired entry isn't
  // included, and the two counts below split the same pair by kind.
  EXPECT_EQ(standing.KnownProjects, 2);
  EXPECT_EQ(counts.KnownAbnormal, 1);
  EXPECT_EQ(counts.KnownUnprocessed, 1);
  // One warning for the expired entry and one for the entry that matched nothing, in the order of
  // the file. Entries that are in force and used give none.
  ASSERT_EQ(standing.KnownWarnings.size(), 2u);
  EXPECT_TRUE(standing.KnownWarnings[0].Expired);
  EXPECT_EQ(standing.KnownWarnings[0].Message,
            "已知问题文件[known.tsv]第2行（客户B/*）已于 2024-04-30 过期：它匹配的 1 个工程重新计入退出码");
  EXPECT_EQ(standing.KnownWarnings[1].Message, "已知问题文件[known.tsv]第4行（nowhere/*）没有匹配任何工程");
  TKPJ5ToolResult result{TKPJ5ToolOutcome::Succeeded, "", true, counts};
  // Of the two unprocessed projects, the failure is excused and the opening error isn't, so 2 - 1
  // = 1 remains and the code is 5.
  EXPECT_EQ(HostExitCode(result), 5) << "the expired entry's opening error counts";
}

// ---- the history ----------------------------------------------------------------------------

TEST(History, ATornLastLineIsIgnoredAndCutBeforeTheNextLine) {
  TScratchFolder folder("history-torn");
  const std::vector<TKPJ5ProjectRecord> records = GeneratedRecords({50, 100, 0}, "");
  const Text file = folder / "history.jsonl";
  // Three complete runs of 50 projects, followed by the start of a line that was never finished,
  // as an interrupted append would leave it.
  WriteFileBytes(file, GeneratedHistory(records, 3, true));
  TKPJ5History history(file);
  EXPECT_TRUE(history.TornLine());
  EXPECT_EQ(history.Runs().size(), 3u);
  TKPJ5HistoryLineRun line;
  line.Run = {"2024-05-01T02:00:00+08:00", "1.0.0", ""};
  // The unfinished tail has to be cut off before writing. Otherwise the new run would be joined to
  // it, and the two would form one complete but damaged line, which the parser refuses.
  AppendHistoryLine(file, HistoryLine(line, records));
  const TKPJ5History after(file);
  EXPECT_FALSE(after.TornLine());
  EXPECT_EQ(after.Runs().size(), 4u);
  EXPECT_EQ(after.Runs().back().Start, "2024-05-01T02:00:00+08:00");
  // Every line is JSON as Python reads it.
  EXPECT_EQ(Python("python3",
                   "import json, sys\n"
                   "print([len(json.loads(l)['projects']) for l in open(sys.argv[1], encoding='utf-8')])",
                   file),
            "[50, 50, 50, 50]\n");
  // A file that is not there is an empty history, made by the first line.
  AppendHistoryLine(folder / "new.jsonl", HistoryLine(line, records));
  EXPECT_EQ(TKPJ5History(folder / "new.jsonl").Runs().size(), 1u);
}

TEST(History, ADamagedCompleteLineIsRefusedNamingFileAndLine) {
  const std::vector<TKPJ5ProjectRecord> records = GeneratedRecords({5, 0, 0}, "");
  const Text good = GeneratedHistory(records, 1, false);
  // Missing fields, a foreign schema, a line cut short, an unknown outcome, an incomplete percent
  // escape in a path, and a hash of the wrong length.
  const Text cases[] = {
      "{\"schema\": \"kpj5-upgrade-test-history/1\"}\n",
      "{\"schema\": \"other\", \"start\": \"x\", \"projects\": []}\n",
      good.substr(0, good.size() - 10) + "\n",
      "{\"schema\": \"kpj5-upgrade-test-history/1\", \"start\": \"x\", \"projects\": [[\"a\", \"fine\", "
      "null, null]]}\n",
      "{\"schema\": \"kpj5-upgrade-test-history/1\", \"start\": \"x\", \"projects\": [[\"a%4\", \"equal\", "
      "null, "
      "null]]}\n",
      "{\"schema\": \"kpj5-upgrade-test-history/1\", \"start\": \"x\", \"projects\": [[\"a\", \"equal\", "
      "null, "
      "\"abc\"]]}\n",
  };
  for (const Text& bad : cases) {
    // Good text follows the bad line, so it can't pass for a torn last line, the one kind of
    // damage that is tolerated. The blank line in between is skipped but counted, which puts the
    // bad one third.
    const Text error = ErrorOf([&] { TKPJ5History::Parse(good + "\n" + bad + good, "h.jsonl"); });
    EXPECT_NE(error.find("历史记录[h.jsonl]第3行"), Text::npos) << bad << ": " << error;
  }
}

TEST(History, TheLastOutcomesSinceWhenAndFlakiness) {
  // Makes one line of history text from a start time, a host version and the records. HistoryLine
  // ends the line itself, so the results can simply be joined.
  const auto line = [](const char* start, const char* host, std::vector<TKPJ5ProjectRecord> records) {
    TKPJ5HistoryLineRun run;
    run.Run = {start, "1.0.0", host};
    return HistoryLine(run, records);
  };
  const auto rec = [](const char* path, TKPJ5Outcome outcome, const Text& sha) {
    TKPJ5ProjectRecord r = Record(path, outcome);
    r.Sha256 = sha;
    return r;
  };
  Text text;
  // "steady": a problem since the third run; "flaky": failed and fine on the same file and
  // host; "upgraded": another outcome under another host; "edited": under another file.
  const char* hosts[] = {"6.0", "6.0", "6.0", "6.1"};
  for (int run = 0; run < 4; ++run) {
    const bool odd = run % 2 == 1;
    // The temporary string behind c_str() lives until the end of this whole statement, long enough
    // for the lambda to copy it into the run.
    text += line(Format("2024-04-0%dT02:00:00+08:00", run + 1).c_str(), hosts[run],
                 {rec("steady", run >= 2 ? TKPJ5Outcome::Abnormal : TKPJ5Outcome::Equal, kSha1),
                  rec("flaky", run < 2 && odd ? TKPJ5Outcome::Failed : TKPJ5Outcome::Equal, kSha1),
                  rec("upgraded", run == 3 ? TKPJ5Outcome::Abnormal : TKPJ5Outcome::Equal, kSha1),
                  rec("edited", odd ? TKPJ5Outcome::Failed : TKPJ5Outcome::Equal, odd ? kSha2 : kSha1),
                  rec("bad\xFF%", TKPJ5Outcome::Skipped, "")});
  }
  TKPJ5History history = TKPJ5History::Parse(text, "h");
  // Twelve more runs, added in memory and holding only "steady". With the four parsed ones there
  // are 16, numbered 0 to 15, and the other projects keep their last outcome from run 3.
  for (int run = 0; run < 12; ++run)
    history.AddRun({Format("2024-05-%02dT02:00:00+08:00", run + 1), "1.0.0", "6.1"},
                   {rec("steady", TKPJ5Outcome::Abnormal, kSha1)});
  const TKPJ5HistoryView steady = history.View("steady");
  ASSERT_EQ(steady.Last.size(), 10u) << "the window";
  // Ten outcomes ending at run 15 begin at run 6. The first problem was at run 2, before this
  // window, so ProblemSince must look further back than Last does.
  EXPECT_EQ(steady.Last.front().first, 6u);
  EXPECT_EQ(steady.Last.back().first, 15u);
  ASSERT_TRUE(steady.ProblemSince.has_value());
  EXPECT_EQ(history.Runs()[*steady.ProblemSince].Start, "2024-04-03T02:00:00+08:00");
  // Its outcome did change at run 2 with the same file and host, but that run is no longer among
  // the last ten, where it is abnormal throughout.
  EXPECT_FALSE(steady.Flaky);
  EXPECT_TRUE(history.View("flaky").Flaky);
  // It failed once but was fine in its last run, so there is no current problem to date.
  EXPECT_FALSE(history.View("flaky").ProblemSince.has_value());
  EXPECT_FALSE(history.View("upgraded").Flaky) << "another host";
  // The runs added later don't contain this project. Its absence neither ends the problem nor
  // moves the run in which it began.
  EXPECT_EQ(history.View("upgraded").ProblemSince, std::optional<std::uint32_t>(3));
  // Each failure comes with kSha2 and each fine result with kSha1, so no single file had both
  // outcomes.
  EXPECT_FALSE(history.View("edited").Flaky) << "another file";
  EXPECT_EQ(history.View("bad\xFF%").Last.size(), 4u) << "a path that is not UTF-8 reads back to its bytes";
  EXPECT_TRUE(history.View("unknown").Last.empty());
}

// ---- results files for CI servers -----------------------------------------------------------

TEST(ResultsFilesForCI, BodiesBoundedAndNamesUnique) {
  TScratchFolder folder("results-ci");
  // The two paths differ only in a byte that isn't valid UTF-8. In the XML both bytes become the
  // replacement character, so the second name needs a suffix to stay unique.
  std::vector<TKPJ5ProjectRecord> records = {Record("a\xFF.KPJ5", TKPJ5Outcome::Abnormal, 1, 2),
                                             Record("a\xFE.KPJ5", TKPJ5Outcome::Failed)};
  // Relative to the run's folder; the closing note in the body gives the full path.
  records[0].Report = "a.txt";
  Text report;
  while (report.size() < 200000) report += "行 & <明细>\n";
  WriteFileBytes(folder / "a.txt", report);
  TKPJ5RunInfo run = SampleRunInfo(folder.Path());
  run.Counts = CountOutcomes(records);
  run.HostName = "ci-runner-7";
  WriteResultsFiles(run, records);
  // Parsing shows that & and < were escaped. The last line of the body is the note, and the text
  // before it must fit in 65536 bytes. A report line takes 15 bytes and 4369 × 15 = 65535, so a
  // plain cut of the report at the limit would leave one byte of a three-byte character. The last
  // kept line must therefore be a clean beginning of the repeated line.
  EXPECT_EQ(Python("python3", R"(
import sys, xml.etree.ElementTree as ET
suite = ET.parse(sys.argv[1] + 'results.xml').getroot().find('testsuite')
print(suite.get('hostname'), suite.get('timestamp'))
cases = suite.findall('testcase')
print([c.get('name') for c in cases])
body = cases[0].find('failure').text
lines = body.split('\n')
print(len(body.rsplit('\n', 1)[0].encode()) <= 65536, '行 & <明细>'.startswith(lines[-2]), lines[-1])
)",
                   folder.Path()),
            "ci-runner-7 2024-05-01T09:30:00+08:00\n['a\uFFFD.KPJ5', 'a\uFFFD.KPJ5 #2']\nTrue True "
            "……（报告超过 65536 "
            "字节，以上为开头部分；全文见 " +
                folder / "a.txt" + "）\n");
}

TEST(ResultsFilesForCI, PropertiesAsJunitparserReadsThem) {
  // The module is looked for with the same interpreter that runs the script below, because another
  // python3 on the path may not have it.
  if (RunCommand("/usr/bin/python3 -c 'import junitparser' 2>/dev/null") != 0)
    SKIP_FOR_MISSING_PEER("Debian's python3-junitparser");
  TScratchFolder folder("results-junitparser");
  const Text runFolder = folder / "升级报告/";
  Text output;
  // The script below depends on the files this program writes, so a failure here ends the test and
  // shows the program's output.
  ASSERT_EQ(RunCommand(ShellQuote(BinDir() + "/kpj5resultsgen") + " " + ShellQuote(runFolder) +
                           " --projects 300 --problems 50 --baseline --history 3 --known",
                       &output),
            0)
      << output;
  // Compares each testcase with the project of the same path in results.json. Fine projects that
  // are neither fixed nor flaky must have no properties, and the others must agree field by field;
  // floats are compared exactly, so their text has to keep full precision. An excused known
  // problem must appear as skipped and nothing else. The final count shows that no project was
  // left out, and "seen > 15" that the loop checked something. A failed assert exits non-zero,
  // which the helper reports.
  EXPECT_EQ(Python("/usr/bin/python3", R"(
import sys, json
from junitparser import JUnitXml, Properties, Failure, Error, Skipped
xml = JUnitXml.fromfile(sys.argv[1] + 'results.xml')
data = json.load(open(sys.argv[1] + 'results.json', encoding='utf-8'))
projects = {p['path']: p for p in data['projects']}
seen = 0
for suite in xml:
    print(suite.hostname is not None, suite.timestamp, dict((p.name, p.value) for p in suite.properties())['newProblems'])
    names = [case.name for case in suite]
    assert len(names) == len(set(names))
    for case in suite:
        props = {p.name: p.value for c in case.iterchildren(Properties) for p in c}
        p = projects[case.name]
        if p['outcome'] in ('equal', 'within-tolerance') and p['baseline']['change'] != 'fixed' and not p['history']['flaky']:
            assert not props, case.name
            continue
        seen += 1
        assert props['kind'] == p['kind'] and props['outcome'] == p['outcome'], case.name
        assert props['change'] == p['baseline']['change'], case.name
        assert props.get('sha256') == p['sha256'], case.name
        if p['totals']:
            assert float(props['oldTotal']) == p['totals']['old'] and float(props['newTotal']) == p['totals']['new']
        if p['totals'] and p['totals']['relativeDifference'] is not None:
            assert float(props['relativeDifference']) == p['totals']['relativeDifference']
        result = case.result
        kinds = {type(r).__name__ for r in result}
        if p['known'] and not p['known']['expired']:
            assert kinds == {'Skipped'} and props['known'] == p['known']['reason'], case.name
print(seen > 15, seen == sum(1 for p in data['projects'] if p['outcome'] not in ('equal', 'within-tolerance')
                             or p['baseline']['change'] == 'fixed' or p['history']['flaky']))
)",
                   runFolder),
            "True 2024-05-01T02:00:00+08:00 5\nTrue True\n");
}

TEST(ResultsFilesForCI, A100000ProjectRunStaysWithinWhatCIServersTake) {
  TScratchFolder folder("results-100000");
  const std::vector<TKPJ5ProjectRecord> records = GeneratedRecords({100000, 10, 1500}, folder.Path());
  TKPJ5RunInfo run = SampleRunInfo(folder.Path());
  run.Counts = CountOutcomes(records);
  const TKPJ5EarlierResults baseline = GeneratedBaseline(records);
  const TKPJ5KnownProblems known = TKPJ5KnownProblems::Parse(GeneratedKnownProblems(), "known.tsv");
  const TKPJ5StandingInputs inputs{&baseline, &known, nullptr};
  // StandRun takes run.Counts by reference and adjusts it, and its result goes into the same run,
  // so both must be done before the XML is made from it.
  run.Standing =
      StandRun(inputs, records, {run.Start, run.ToolVersion, ""}, run.ProjectFolder, {}, run.Counts);
  const Text xml = ResultsXml(run, records);
  // 30 MiB, or 31,457,280 bytes, measured on the text in memory before it is written.
  EXPECT_LT(xml.size(), 30u << 20);
  WriteFileBytes(folder / "results.xml", xml);
  // iterparse reads the file as a stream and counts its elements. The 100,000 testcases use up
  // part of the 250,000 allowed, which leaves fewer than 150,000 for properties, results and the
  // rest.
  const Text counted = Python("python3", R"(
import sys, xml.etree.ElementTree as ET
elements = attributes = cases = 0
for event, element in ET.iterparse(sys.argv[1] + 'results.xml'):
    elements += 1
    attributes += len(element.attrib)
    cases += element.tag == 'testcase'
print(cases, elements < 250000, elements)
)",
                              folder.Path());
  // Drops the last number, the exact element count, which may vary. It is printed only so that a
  // failure shows how far over the limit the file is.
  EXPECT_EQ(counted.substr(0, counted.rfind(' ')), "100000 True") << counted;
}
