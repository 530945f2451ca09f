// The run's records and results files: a record's line reads back to the same record, every
// byte kept; results.json and results.xml as Python's json and ElementTree read them; the
// password file's checks and matching; the progress and counts on standard error.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "support/TestSupport.h"
#include "tests/tool/GeneratedRun.h"

namespace {
// Bytes that no line and no JSON string may carry as they are.
const Text kAwkward = Text("a\tb\nc\rd%e|f=g\"h\\i<j") + "\xFF\xFE" + "k\x01l";

// Fills the lists and totals that a plain record leaves empty, so the round trip and both results
// files have something to show for each. FailedAttempts stays empty here; the round-trip test adds
// them to its own copy.
TKPJ5ProjectRecord FullRecord() {
  TKPJ5ProjectRecord record;
  record.Path = "单位工程/05-学校.KPJ5";
  record.Kind = TKPJ5ProjectFileKind::Unit;
  record.Outcome = TKPJ5Outcome::Abnormal;
  record.HasTotals = true;
  record.OldTotal = 2000000;
  record.NewTotal = 2274332.09;
  record.Difference = 274332.09;
  // An empty first member means the entry belongs to no named unit: the JSON test expects None for
  // it, and 'KPJ_3' for the second entry.
  record.Dictionaries = {{"", "TradeSummary", 1}, {"KPJ_3", "BQTradeSummary", 0}};
  record.LostMacros = {{"", "Summary", "DEZJF"}};
  record.MissingTemplets = {{"", "DE2008-01"}};
  record.UnitFailures = {{"KPJ_4", "文件[x]不存在"}};
  // Relative to the run folder: FiveRecords joins the two to write the report, and the XML writer
  // has to find it there again.
  record.Report = "单位工程/05-学校.KPJ5/05-学校.txt";
  record.Files = {"单位工程/05-学校.KPJ5/05-学校_New.RDM", "单位工程/05-学校.KPJ5/05-学校_Old.RDM"};
  record.Message = "";
  record.Seconds = 0.125;
  return record;
}

// Adds what SampleRunInfo leaves unset, except Counts, which each test takes from its records. The
// folder must end in a slash, as the summary's name is joined straight to it.
TKPJ5RunInfo RunInfo(const Text& runFolder) {
  TKPJ5RunInfo run = SampleRunInfo(runFolder);
  run.Seconds = 60;
  run.HostVersion = "1.0.0";
  run.SummaryFile = runFolder + "升级报告.txt";
  return run;
}

// Five projects, one of each kind of testcase, one with a path that is not UTF-8.
std::vector<TKPJ5ProjectRecord> FiveRecords(const Text& runFolder) {
  std::vector<TKPJ5ProjectRecord> records(5);
  records[0].Path = "a/equal.KPJ5";
  records[0].Outcome = TKPJ5Outcome::Equal;
  records[0].HasTotals = true;
  // Difference is not set, and the JSON test expects 0 for it; records without totals give None
  // instead.
  records[0].OldTotal = records[0].NewTotal = 100;
  records[1] = FullRecord();
  // 0xFF occurs nowhere in valid UTF-8, so neither results file can hold this path as it is. JSON
  // escapes it and lists the field under 'escaped'; XML shows U+FFFD in its place.
  records[2].Path = "bad\xFF.KPJ5";
  records[2].Outcome = TKPJ5Outcome::OpeningError;
  records[2].Message = "工程文件[bad\xFF.KPJ5]已损坏";
  records[2].Report = "bad\xFF.KPJ5/bad\xFF.txt";
  records[3].Path = "protected.KPJ5";
  records[3].Outcome = TKPJ5Outcome::Skipped;
  records[3].Message = "工程受密码保护，没有提供密码，已跳过";
  records[4].Path = "t/bid.WNX2";
  records[4].Kind = TKPJ5ProjectFileKind::TenderBid;
  records[4].Outcome = TKPJ5Outcome::NoTotal;
  // Only the abnormal and the unopened project have a report on disk. This one has CR LF breaks
  // and markup characters, which the XML must escape for ElementTree to give the same text back.
  WriteFileBytes(runFolder + records[1].Report, "升级工程：x\r\n  1.4 是否异常工程:是 <&>\r\n");
  WriteFileBytes(runFolder + records[2].Report, "工程：【bad】 升级失败!\r\n");
  return records;
}

// The argument arrives as sys.argv[1]. Standard error is merged into the output, so when a script
// fails its traceback shows in the test's message. The check does not stop the test: the caller
// still compares what was printed.
Text Python(const Text& script, const Text& argument) {
  Text output;
  const int status =
      RunCommand("python3 -c " + ShellQuote(script) + " " + ShellQuote(argument) + " 2>&1", &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}
}  // namespace

TEST(ProjectRecord, ALineReadsBackToTheSameRecordEveryByteKept) {
  TKPJ5ProjectRecord awkward = FullRecord();
  awkward.Path = kAwkward;
  awkward.Message = kAwkward;
  // The empty second name must come back too: a list of two entries, the last one empty, may not
  // shrink to one.
  awkward.Files = {kAwkward, ""};
  awkward.LostMacros = {{kAwkward, kAwkward, kAwkward}};
  awkward.FailedAttempts = {{kAwkward, 0.5}, {"处理工程超时（600 秒）", 600.25}};
  TKPJ5ProjectRecord bare;
  bare.Path = "x";
  bare.Outcome = TKPJ5Outcome::Skipped;
  // Numbers that a short decimal form would spoil: -0.1 has no exact binary value, 1e300 is far
  // beyond any integer type, and 5e-324 is the smallest positive double. The record read back must
  // equal the one written, so enough digits have to be kept.
  TKPJ5ProjectRecord negative = bare;
  negative.Outcome = TKPJ5Outcome::WithinTolerance;
  negative.HasTotals = true;
  negative.OldTotal = -0.1;
  negative.NewTotal = 1e300;
  negative.Difference = 5e-324;
  for (const TKPJ5ProjectRecord& record : {FullRecord(), awkward, bare, negative}) {
    const Text line = RecordToLine(record);
    // A record is one line, so a break inside a value has to be written escaped; kAwkward brings
    // both CR and LF into the path and message.
    EXPECT_EQ(line.find_first_of("\r\n"), Text::npos) << line;
    EXPECT_EQ(RecordFromLine(line), record) << line;
    // This can be told from data because the check above shows that no value leaves a bare CR in
    // the line.
    EXPECT_EQ(RecordFromLine(line + "\r"), record) << "a line read from a CR LF file";
  }
}

TEST(ProjectRecord, LinesThatAreNoRecordAreRefused) {
  const Text good = RecordToLine(FullRecord());
  // Each case spoils one thing: the version, a missing outcome or path, a half or non-hex escape,
  // an unknown outcome, a field given twice, a wrong number of parts, a word where a number
  // belongs, a field with no '='. The last case, version 10, would pass if only the start of the
  // version were compared.
  const Text cases[] = {
      "",
      "kpj5-record=2\tpath=x\toutcome=equal",
      "kpj5-record=1\tpath=x",
      "kpj5-record=1\toutcome=equal",
      "kpj5-record=1\tpath=x%4\toutcome=equal",
      "kpj5-record=1\tpath=x%zz\toutcome=equal",
      "kpj5-record=1\tpath=x\toutcome=fine",
      "kpj5-record=1\tpath=x\toutcome=equal\toutcome=fine",
      "kpj5-record=1\tpath=x\toutcome=equal\ttotals=1|2",
      "kpj5-record=1\tpath=x\toutcome=equal\ttotals=1|2|three",
      "kpj5-record=1\tpath=x\toutcome=equal\tkind=3",
      "kpj5-record=1\tpath=x\toutcome=equal\tfailed-attempt=crashed",
      "kpj5-record=1\tpath=x\toutcome=equal\tfailed-attempt=crashed|soon",
      "kpj5-record=1\tpath=x\toutcome=equal\tnovalue",
      "kpj5-record=10\tpath=x\toutcome=equal",
  };
  for (const Text& line : cases) {
    const TRaisedError refused = RaisedBy([&] { RecordFromLine(line); });
    EXPECT_NE(refused.Message.find("结果记录无法读取"), Text::npos) << line;
    EXPECT_EQ(refused.Kind, TErrorKind::Damaged) << line;
  }
  // An unknown field must still have the name=value form: "novalue" above is refused, while this
  // one leaves the record equal to FullRecord.
  EXPECT_EQ(RecordFromLine(good + "\tlater-field=whatever"), FullRecord())
      << "unknown fields are passed over";
}

TEST(ResultsFiles, JsonAsPythonReadsIt) {
  TScratchFolder folder("results-json");
  const std::vector<TKPJ5ProjectRecord> records = FiveRecords(folder.Path());
  TKPJ5RunInfo run = RunInfo(folder.Path());
  // Has to come before the files are written: RunInfo leaves the counts unset, and the JSON shows
  // those held by `run`.
  run.Counts = CountOutcomes(records);
  WriteResultsFiles(run, records);
  // A path named in 'escaped' is percent-decoded to bytes and printed as hex, because Python could
  // not print the raw byte as text. The expected 626164ff2e4b504a35 is "bad", the byte FF and
  // ".KPJ5".
  const Text script = R"(
import json, sys, urllib.parse
data = json.load(open(sys.argv[1] + 'results.json', encoding='utf-8'))
print(data['schema'], data['run']['complete'], data['run']['counts'])
for p in data['projects']:
    path = p['path']
    if 'path' in p.get('escaped', []):
        path = urllib.parse.unquote_to_bytes(path).hex()
    print(path, p['kind'], p['outcome'], p['totals'] and p['totals']['difference'],
          [(d['unit'], d['table'], d['missing']) for d in p['dictionaries']],
          [m['code'] for m in p['lostMacros']], [t['code'] for t in p['missingTemplates']],
          [u['unit'] for u in p['unitFailures']], p['report'] is not None, len(p['files']), p['message'] is not None)
)";
  EXPECT_EQ(
      Python(script, folder.Path()),
      "kpj5-upgrade-test-results/1 True {'projects': 5, 'equal': 1, 'withinTolerance': 0, 'abnormal': 1, "
      "'noTotal': 1, 'openingErrors': 1, 'skipped': 1, 'failed': 0, 'unlistedFolders': 0, 'passedOnRetry': "
      "0}\n"
      "a/equal.KPJ5 unit equal 0 [] [] [] [] False 0 False\n"
      "单位工程/05-学校.KPJ5 unit abnormal 274332.09 [(None, 'TradeSummary', 1), ('KPJ_3', "
      "'BQTradeSummary', 0)] ['DEZJF'] ['DE2008-01'] ['KPJ_4'] True 2 False\n" +
          Text("626164ff2e4b504a35") + " unit opening-error None [] [] [] [] True 0 True\n" +
          "protected.KPJ5 unit skipped None [] [] [] [] False 0 True\n" +
          "t/bid.WNX2 tender-bid no-total None [] [] [] [] False 0 False\n");
}

TEST(ResultsFiles, JUnitXmlAsElementTreeReadsIt) {
  TScratchFolder folder("results-xml");
  const std::vector<TKPJ5ProjectRecord> records = FiveRecords(folder.Path());
  TKPJ5RunInfo run = RunInfo(folder.Path());
  run.Counts = CountOutcomes(records);
  WriteResultsFiles(run, records);
  // Only the first two lines of a problem's text are printed, stripped at both ends; that is
  // enough to show that the report itself was put into the testcase.
  const Text script = R"(
import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1] + 'results.xml').getroot()
suites = root.findall('testsuite')
print(root.tag, len(suites), {k: suites[0].get(k) for k in ('tests', 'failures', 'errors', 'skipped')})
for case in suites[0].findall('testcase'):
    problems = [(c.tag, c.get('type'), (c.text or '').strip().splitlines()[:2]) for c in case if c.tag != 'properties']
    properties = {p.get('name'): p.get('value') for p in case.findall('properties/property')}
    print(case.get('classname'), case.get('name'), problems, sorted(properties.items()))
)";
  // Of five tests, abnormal and no-total are the two failures, the unopened project is the error
  // and the password-protected one is skipped. relativeDifference is 274332.09 / 2000000, about
  // 0.137166045, and is compared as text, so its last digits count too. The classname follows the
  // project's kind.
  EXPECT_EQ(
      Python(script, folder.Path()),
      "testsuites 1 {'tests': '5', 'failures': '2', 'errors': '1', 'skipped': '1'}\n"
      "单位工程 a/equal.KPJ5 [] []\n"
      "单位工程 单位工程/05-学校.KPJ5 [('failure', 'abnormal', ['升级工程：x', '  1.4 是否异常工程:是 "
      "<&>'])] [('kind', 'unit'), ('newTotal', '2274332.09'), ('oldTotal', '2000000'), "
      "('outcome', 'abnormal'), ('relativeDifference', '0.13716604499999993')]\n"
      "单位工程 bad\uFFFD.KPJ5 [('error', 'opening-error', ['工程：【bad】 升级失败!'])] [('kind', 'unit'), "
      "('outcome', 'opening-error')]\n"
      "单位工程 protected.KPJ5 [('skipped', 'skipped', [])] [('kind', 'unit'), ('outcome', 'skipped')]\n"
      "招投标工程 t/bid.WNX2 [('failure', 'no-total', [])] [('kind', 'tender-bid'), ('outcome', "
      "'no-total')]\n");
  // Written beside and renamed: nothing else is left in the folder.
  std::vector<Text> names;
  // faHidden brings in names that start with a dot, so a temporary file left behind would show up
  // here. The two reports lie in subfolders and are not in the list.
  for (const TSearchRec& entry : FindEntries(folder.Path(), "*", faHidden)) names.push_back(entry.Name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{"index.html", "results.json", "results.xml"}));
}

TEST(ResultsFiles, AFolderThatCouldNotBeListedIsAnErrorOfTheRun) {
  TScratchFolder folder("results-unlisted");
  const std::vector<TKPJ5ProjectRecord> records = FiveRecords(folder.Path());
  TKPJ5RunInfo run = RunInfo(folder.Path());
  run.UnlistedFolders = {{"locked/", "文件夹[/projects/locked/]无法列出：权限不够"}};
  run.Counts = CountOutcomes(records);
  // CountOutcomes sees only the records, so the folder is counted by hand, and after the
  // assignment above, which would overwrite it.
  run.Counts.UnlistedFolders = 1;
  WriteResultsFiles(run, records);
  const Text script = R"(
import json, sys, xml.etree.ElementTree as ET
data = json.load(open(sys.argv[1] + 'results.json', encoding='utf-8'))
print(data['run']['counts']['unlistedFolders'], data['run']['unlistedFolders'])
suite = ET.parse(sys.argv[1] + 'results.xml').getroot().find('testsuite')
print(suite.get('tests'), suite.get('errors'),
      [(c.get('classname'), c.get('name'), c[0].get('type')) for c in suite.findall('testcase') if c.get('classname') == '文件夹'])
)";
  // The folder becomes a testcase of its own: five projects and one folder make 6 tests, and the
  // opening error and the folder make 2 errors.
  EXPECT_EQ(Python(script, folder.Path()),
            "1 [{'folder': 'locked/', 'message': '文件夹[/projects/locked/]无法列出：权限不够'}]\n"
            "6 2 [('文件夹', 'locked/', 'unlisted-folder')]\n");
  EXPECT_NE(
      ReadFileBytes(folder / "index.html").find("<li class=\"error\">文件夹[/projects/locked/]无法列出"),
      Text::npos);
}

TEST(PasswordFile, RefusedUnlessAPrivateRegularFileOfTheUser) {
  TScratchFolder folder("passwords");
  const Text file = folder / "passwords";
  WriteFileBytes(file, "*\tsecret-one\n");
  // Any permission for the group or for others is refused, even read alone, as in 0640 and 0604.
  // The owner's own bits do not matter: 0400 and 0700 are both taken.
  const struct {
    mode_t Mode;
    const char* Error;  // what the refusal says; "" when the file is taken
  } cases[] = {
      {0600, ""}, {0400, ""}, {0640, "权限过宽"}, {0604, "权限过宽"}, {0660, "权限过宽"}, {0700, ""},
  };
  for (const auto& c : cases) {
    // chmod sets the mode exactly, whereas a mode given when creating a file would be narrowed by
    // the umask, and 0660 might never be tested.
    ASSERT_EQ(::chmod(file.c_str(), c.Mode), 0);
    const Text error = ErrorOf([&] { TKPJ5PasswordFile passwords(file); });
    if (*c.Error) {
      EXPECT_NE(error.find(c.Error), Text::npos) << std::oct << c.Mode << " " << error;
      EXPECT_NE(error.find(file), Text::npos) << "the message names the file";
      // The file's only line holds this password, so the check shows that a refusal quotes nothing
      // of the content.
      EXPECT_EQ(error.find("secret-one"), Text::npos);
    } else {
      EXPECT_EQ(error, "") << std::oct << c.Mode;
    }
  }
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  EXPECT_NE(ErrorOf([&] { TKPJ5PasswordFile passwords(folder.Path()); }).find("不是普通文件"), Text::npos);
  EXPECT_NE(ErrorOf([&] { TKPJ5PasswordFile passwords(folder / "missing"); }).find("无法读取"), Text::npos);
  const Text link = folder / "link";
  // The link is accepted because owner and mode are judged on the file it leads to, which is 0600
  // and the user's own at this point.
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { TKPJ5PasswordFile passwords(link); }), "") << "what counts is the file read";
  // Only root may give a file away, so other users skip this step; the next test covers a foreign
  // owner without needing root.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    EXPECT_NE(ErrorOf([&] { TKPJ5PasswordFile passwords(file); }).find("不属于当前用户"), Text::npos);
  }
}

TEST(PasswordFile, AFileTheSystemFailsToOpenCheckOrReadCannotBeRead) {
  TScratchFolder folder("passwords");
  const Text file = folder / "passwords";
  WriteFileBytes(file, "*\tsecret-one\n");
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  // Opening, checking and reading are made to fail in turn, and each must give the same message,
  // with the system's text for an input/output error.
  for (const TFaultOp op : {TFaultOp::OpenFile, TFaultOp::DescriptorCheck, TFaultOp::DescriptorRead}) {
    TFailNthOperation fail(1, {op});
    EXPECT_EQ(ErrorOf([&] { TKPJ5PasswordFile passwords(file); }),
              "密码文件[" + file + "]无法读取：输入/输出错误")
        << static_cast<int>(op);
    // Shows that the error came from the planned fault, and that the constructor really goes
    // through this operation.
    EXPECT_TRUE(fail.Fired());
  }
  // Another user's file, as the platform instance tells the owner.
  struct TOtherUser : TEnvWrapper {
    using TEnvWrapper::TEnvWrapper;
    // One more than the real id can never equal the owner of a file this process has just created,
    // so the refusal is reached whoever runs the test.
    std::uint32_t CurrentUserId() override { return Target().CurrentUserId() + 1; }
  } otherUser(CurrentEnv());
  // Declared after `otherUser`, so it is destroyed first and the environment is put back while the
  // wrapper still exists.
  const TScopedEnv scope(otherUser);
  EXPECT_EQ(ErrorOf([&] { TKPJ5PasswordFile passwords(file); }), "密码文件[" + file + "]不属于当前用户");
}

TEST(PasswordFile, TheFirstMatchingPatternGivesThePassword) {
  TKPJ5PasswordFile passwords;
  passwords.Parse(
      "# comment\r\n\r\n单位工程/*.KPJ5\tunit pass\r\n招投标工程/1?-*\t\ttabbed\n*\tdefault\n*.KPJ5\tnever\n",
      "f");
  // Four patterns: the comment and the blank line are not counted. The text mixes CR LF and LF
  // endings, and "unit pass" must come back without its CR.
  EXPECT_EQ(passwords.Count(), 4);
  // File order decides, not the closer match: x.KPJ5 gets "default" because "*" stands before
  // "*.KPJ5", whose password is therefore never given. "1?-*" takes 11- but not 7-, so that path
  // falls through to "*" as well.
  const struct {
    const char* Path;
    const char* Password;
  } cases[] = {
      {"单位工程/08-住宅楼.KPJ5", "unit pass"},
      {"单位工程/装饰/02-办公楼.KPJ5", "unit pass"},  // "*" crosses folders
      {"招投标工程/11-阳光花园.WNX2", "\ttabbed"},    // everything after the first TAB, exactly
      {"招投标工程/7-x.WNX2", "default"},
      {"x.KPJ5", "default"},
  };
  for (const auto& c : cases) {
    TSecretText password;
    EXPECT_TRUE(passwords.Find(c.Path, password)) << c.Path;
    EXPECT_EQ(Text(password.View()), c.Password) << c.Path;
  }
  TKPJ5PasswordFile none;
  none.Parse("单位工程/*\tx\n", "f");
  // Filled beforehand to show that a failed Find leaves the caller's password untouched instead of
  // clearing it.
  TSecretText password("kept");
  EXPECT_FALSE(none.Find("招投标工程/a.WNX2", password));
  EXPECT_EQ(Text(password.View()), "kept");
  // A NUL byte would end the pattern where the matcher sees it: "a" would take the line.
  for (const Text& content : {Text("*\tok\nno tab here secret-two\n"), Text("*\tok\n\tsecret-two\n"),
                              Text("*\tok\na\0b\tsecret-two\n", 20)}) {
    // In each text the first line is good and the second is bad: no TAB, an empty pattern, or a
    // NUL in the pattern. The last text is given its length, 5 + 15 = 20 bytes, since reading it
    // as a C string would stop at the NUL.
    TKPJ5PasswordFile bad;
    const Text error = ErrorOf([&] { bad.Parse(content, "the-file"); });
    EXPECT_NE(error.find("第2行"), Text::npos) << error;
    EXPECT_EQ(error.find("secret-two"), Text::npos) << "a refusal never shows a line";
  }
}

namespace {
// What the console writes for two projects, one of them skipped, and the end of the run.
Text ConsoleOutput(bool terminal, TKPJ5ProgressMode mode, bool quiet) {
  char* buffer = nullptr;
  size_t size = 0;
  // The stream grows a buffer that becomes the caller's to free. `buffer` and `size` are only
  // reliable after a flush or close, so fclose comes before they are read, and the console's block
  // ends before that, while its stream is still open.
  std::FILE* stream = ::open_memstream(&buffer, &size);
  {
    TKPJ5RunConsole console(stream, terminal, mode, quiet);
    console.RunStarted(2, 0);
    console.ProjectStarted(1, 2, "a/one.KPJ5");
    TKPJ5ProjectRecord record;
    record.Path = "a/one.KPJ5";
    record.Outcome = TKPJ5Outcome::Equal;
    console.ProjectFinished(record);
    console.ProjectStarted(2, 2, "b/two.KPJ5");
    // The same record is used again with a new path and outcome; only this second project has a
    // message, the reason printed on the skipped line.
    record.Path = "b/two.KPJ5";
    record.Outcome = TKPJ5Outcome::Skipped;
    record.Message = "没有提供密码";
    console.ProjectFinished(record);
    TKPJ5RunInfo run;
    run.Counts.Projects = 2;
    run.Counts.Equal = 1;
    run.Counts.Skipped = 1;
    run.SummaryFile = "/r/升级报告/升级报告.txt";
    run.ResultFiles = {"/r/升级报告/results.json"};
    console.RunFinished(run);
  }
  std::fclose(stream);
  Text output(buffer, size);
  std::free(buffer);
  return output;
}
}  // namespace

TEST(RunConsole, ProgressCountsAndSkippedProjectsOnStandardError) {
  const Text skipped = "跳过：b/two.KPJ5：没有提供密码\n";
  const Text end =
      "共 2 个工程：相同 1，在允许误差内 0，异常 0，没有总价记录 0，打不开 0，跳过 1，失败 0（用时 0:00）\n"
      "汇总报告：/r/升级报告/升级报告.txt\n结果文件：/r/升级报告/results.json\n";
  // Back to the start of the line, then erase to its end: on a terminal each progress text
  // replaces the one before, and the last is wiped before ordinary lines follow.
  const Text clear = "\r\x1b[K";
  // Auto shows progress on a terminal only; Always off a terminal writes a line per project
  // instead of redrawing. Quiet wins over Always and drops the closing counts too, but a skipped
  // project is still told. The ETA appears only from the second project on, once one has finished.
  const struct {
    bool Terminal;
    TKPJ5ProgressMode Mode;
    bool Quiet;
    Text Output;
  } cases[] = {
      {false, TKPJ5ProgressMode::Auto, false, skipped + end},
      {false, TKPJ5ProgressMode::Never, false, skipped + end},
      {false, TKPJ5ProgressMode::Always, false,
       "[1/2] a/one.KPJ5  0:00\n[2/2] b/two.KPJ5  0:00  ETA 0:00\n" + skipped + end},
      {true, TKPJ5ProgressMode::Auto, false,
       clear + "[1/2] a/one.KPJ5  0:00" + clear + "[2/2] b/two.KPJ5  0:00  ETA 0:00" + clear + skipped + end},
      {true, TKPJ5ProgressMode::Never, false, skipped + end},
      {true, TKPJ5ProgressMode::Always, true, skipped},
      {false, TKPJ5ProgressMode::Always, true, skipped},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleOutput(c.Terminal, c.Mode, c.Quiet), c.Output)
        << c.Terminal << " " << static_cast<int>(c.Mode) << " " << c.Quiet;
  }
  EXPECT_EQ(TKPJ5RunConsole::Duration(59.4), "0:59");
  // 3725 seconds is 3600 + 2 * 60 + 5. Hours appear only when there are some, and the minutes then
  // take two digits.
  EXPECT_EQ(TKPJ5RunConsole::Duration(3725), "1:02:05");
}

namespace {
// What the console writes for a resumed run with workers: the resume, one project started, and
// the projects in flight told three times.
Text ResumedWorkersOutput(bool terminal, TKPJ5ProgressMode mode) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = ::open_memstream(&buffer, &size);
  {
    TKPJ5RunConsole console(stream, terminal, mode, false);
    // 1129 of 1200 are already done, which leaves the 71 in the resume message and makes 1130 the
    // number of the next project.
    console.RunStarted(1200, 1129);
    console.ProjectStartedBy(1130, 1200, "a.KPJ5", 1);
    // 61 and 65 seconds lie in the same minute and 121 in the next, so a log should tell of the
    // slow project twice, while a terminal redraws all three times.
    for (const double seconds : {61.0, 65.0, 121.0}) {
      console.ProjectsInFlight(
          {{"slow/b.KPJ5", 2, seconds}, {"a.KPJ5", 1, 3}, {"c.KPJ5", 3, 2}, {"d.KPJ5", 4, 1}});
    }
  }
  std::fclose(stream);
  Text output(buffer, size);
  std::free(buffer);
  return output;
}
}  // namespace

// A resumed run says what it took from its journal and counts the whole run; with workers the
// progress names the projects in hand, the longest-running first, and a CI log is told of one
// still in hand after each further minute.
TEST(RunConsole, AResumeAndTheProjectsInFlight) {
  const Text clear = "\r\x1b[K";
  const Text resumed = "已完成 1,129 个，继续其余 71 个\n";
  // Four projects are in hand but only the first three are named; the ellipsis covers d.KPJ5.
  static constexpr char line[] =
      "[1130/1200] 处理中 4 个：slow/b.KPJ5 %d 秒，a.KPJ5 3 秒，c.KPJ5 2 秒，…  0:00";
  EXPECT_EQ(ResumedWorkersOutput(true, TKPJ5ProgressMode::Auto),
            resumed + clear + "[1130/1200] a.KPJ5  0:00" + clear + Format(line, 61) + clear +
                Format(line, 65) + clear + Format(line, 121));
  // There is no line for 65 seconds, as the first minute was already told at 1:01; the next one
  // comes at 2:01.
  EXPECT_EQ(ResumedWorkersOutput(false, TKPJ5ProgressMode::Always),
            resumed +
                "[1130/1200] a.KPJ5  0:00\n仍在处理：slow/b.KPJ5（工作进程 2，已用 1:01）\n"
                "仍在处理：slow/b.KPJ5（工作进程 2，已用 2:01）\n");
  EXPECT_EQ(ResumedWorkersOutput(false, TKPJ5ProgressMode::Auto), resumed);
  // The values sit around the places where a comma starts: none in 999, one in 1,000, two in
  // 1,234,567.
  for (const auto& [count, text] : std::initializer_list<std::pair<int, Text>>{
           {0, "0"}, {999, "999"}, {1000, "1,000"}, {1129, "1,129"}, {1234567, "1,234,567"}}) {
    EXPECT_EQ(TKPJ5RunConsole::GroupedCount(count), text);
  }
}
