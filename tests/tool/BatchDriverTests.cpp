// The batch driver against a host that records what the driver asks of it: which files a run
// takes, how it opens them, what an opening error leaves behind, the run's report folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>

#include "../compare/CompareFixtures.h"
#include "../host/HostTestSupport.h"
#include "Common/KPJ5PasswordFrm.h"
#include "FakeHost.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
constexpr char kOpenError[] = "工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n\r\n";

// The fixture of these tests: it builds small project files in a scratch folder, scripts how the
// fake host reacts to each path through FHost->Projects, runs the driver, and then looks at
// FHost->Calls and at the files left below FReports.
class BatchDriver : public ::testing::Test {
 protected:
  // RunBatch refuses folders that do not exist, so both are made here. The two models lie in the
  // scratch folder itself, outside projects/, where the search for projects does not meet them.
  void SetUp() override {
    FProjects = FScratch / "projects/";
    FReports = FScratch / "reports/";
    ForceDirectories(FProjects);
    ForceDirectories(FReports);
    SaveModelFile(BuildUnitModel(StandardOldUnit()), FScratch / "old.rdm");
    SaveModelFile(BuildUnitModel(StandardNewUnit()), FScratch / "new.rdm");
  }
  // The hook is static and outlives the test that set it; without this reset, the next test's
  // prompts would get the old answer.
  void TearDown() override { TKPJ5PasswordForm::SetShowHook(nullptr); }

  // A unit project whose upgrade keeps the totals; protected when `password` is given.
  Text UnitProject(const Text& relative, const Text& password = Text()) {
    const Text path = FProjects + relative;
    ForceDirectories(ExtractFilePath(path));
    // The archive holds the old model, while the fake host hands out the new one from the line
    // below; a comparison needs both sides.
    WriteProjectArchive(path, {{"Project.rdm", FScratch / "old.rdm"}}, password);
    // The scripts are keyed by the full path. A test can therefore go on changing the same entry
    // with the path returned here.
    FHost->Projects[path].NewModelFile = FScratch / "new.rdm";
    return path;
  }
  // The default content is not an archive. That is enough for a file that the host is scripted to
  // refuse, or that the driver should leave alone.
  Text PlainFile(const Text& relative, const Text& bytes = "x") {
    WriteFileBytes(FProjects + relative, bytes);
    return FProjects + relative;
  }
  // Each run replaces this folder. The copies of projects that failed to open lie beside it in
  // "异常工程/", not in it.
  Text RunFolder() const { return FReports + "升级报告/"; }
  // The text is typed even when the prompt is then rejected, so a test can tell whether a
  // cancelled entry is wrongly used. The values are captured by copy, because the hook is called
  // long after this method has returned.
  static void AnswerPrompt(const Text& password, bool confirm) {
    TKPJ5PasswordForm::SetShowHook([password, confirm](TKPJ5PasswordForm& form) {
      form.findChild<QLineEdit*>("edtPassword")->setText(QString::fromStdString(password));
      confirm ? form.accept() : form.reject();
      return true;
    });
  }

  TScratchFolder FScratch{"batch"};
  Text FProjects, FReports;
  ComPtr<TFakeHost> FHost{new TFakeHost()};
  // Declared after FHost because it takes the host's pointer: members are destroyed in reverse
  // order, so the registration ends while the fixture still holds the host.
  TFakeHost::TRegistration FRegistration{FHost.Get()};
};

// Works out with the same search which files a batch should take, and in which order. The order of
// a listing depends on the file system, so the tests cannot write it down as a fixed list.
std::vector<Text> BatchFilesInListingOrder(const Text& folder) {
  TTextList all;
  FindFiles("*.*", folder, &all);
  std::vector<Text> kept;
  for (const Text& path : all) {
    // The extension needs its own check: ProjectKindOf counts a file without one as a tender/bid
    // project, which a single run takes but a batch does not. Thus "e" is dropped by the second
    // condition, "c.txt" and "d.RDM" by the first.
    if (TKPJ5BatchUpdateHelper::ProjectKindOf(path) != TKPJ5ProjectFileKind::None &&
        !ExtractFileExt(path).empty())
      kept.push_back(path);
  }
  return kept;
}
}  // namespace

// Seven files are laid out and four are taken: a, b, f and g. Among them are two that open, one
// that fails and one for which the host returns nothing, so each way through the driver is met in
// one run.
TEST_F(BatchDriver, InteractiveRunTakesTheBatchFilesInListingOrder) {
  const Text a = UnitProject("a.KPJ5");
  const Text b = UnitProject("sub/b.kpj5");
  PlainFile("c.txt");
  PlainFile("d.RDM");
  PlainFile("e");
  const Text f = PlainFile("sub/deep/f.DWR3");
  FHost->Projects[f].OpenError = "坏文件";
  const Text g = PlainFile("g.WNX2");
  // The host gives neither a project nor an error. The file still counts in the progress but
  // leaves no report.
  FHost->Projects[g].ReturnNone = true;

  std::vector<int> progress, maxima;
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(
      FProjects, FReports, false, [&](int n) { progress.push_back(n); },
      [&](int n) { maxima.push_back(n); }));

  const std::vector<Text> expected = BatchFilesInListingOrder(FProjects);
  ASSERT_EQ(expected.size(), 4u);
  // The maximum is told once, before or after no other value, while the progress moves by one per
  // file, also for those that do not open.
  EXPECT_EQ(maxima, std::vector<int>{4});
  EXPECT_EQ(progress, (std::vector<int>{1, 2, 3, 4}));
  Text processing;
  for (const Text& path : expected) processing += path + "\r\n";
  EXPECT_EQ(ReadFileBytes(RunFolder() + "Processing.ini"), processing);

  // Every report of an interactive run is written, with both model dumps beside it.
  for (const Text& report : {RunFolder() + "a.KPJ5/a.txt", RunFolder() + "sub/b.kpj5/b.txt"}) {
    EXPECT_TRUE(FileExists(report)) << report;
  }
  // The dumps take the project's base name with "_New" and "_Old", so a.KPJ5 gives a_New.RDM and
  // a_Old.RDM in the folder of its report.
  EXPECT_TRUE(FileExists(RunFolder() + "a.KPJ5/a_New.RDM"));
  EXPECT_TRUE(FileExists(RunFolder() + "a.KPJ5/a_Old.RDM"));
  TTextList report;
  report.LoadFromFile(RunFolder() + "a.KPJ5/a.txt");
  EXPECT_EQ(report[0], "升级工程：" + a);
  EXPECT_EQ(report[1], "单位工程升级");

  // The opening error: its report, and the project copied aside; nothing for g.
  EXPECT_EQ(ReadFileBytes(RunFolder() + "sub/deep/f.DWR3/f.txt"), Format(kOpenError, f, Text("坏文件")));
  // The report keeps the project's relative folder, but the copy does not: sub/deep/f.DWR3 is
  // reported below sub/deep/f.DWR3/ and copied to f/f.DWR3, under its base name alone.
  EXPECT_EQ(ReadFileBytes(FReports + "异常工程/f/f.DWR3"), "x");
  EXPECT_FALSE(DirectoryExists(RunFolder() + "g.WNX2"));
  // The summary belongs to unattended runs.
  EXPECT_FALSE(FileExists(RunFolder() + "升级报告.txt"));
  // Only a and b got as far as a service; f failed before one was made, and g never had one.
  EXPECT_EQ(FHost->ClosedServices, 2);
}

// Pins the exact conversation with the host for one project that opens and one for which nothing
// comes back.
TEST_F(BatchDriver, OpensThroughTheHostWithTheFixedFlagsAndCallbackOrder) {
  const Text a = UnitProject("a.KPJ5");
  const Text g = PlainFile("g.WNS7");
  FHost->Projects[g].ReturnNone = true;
  TKPJ5BatchUpdateHelper helper(FProjects, true, FReports);
  helper.ProcessFile(a);
  helper.ProcessFile(g);
  // The three callbacks are set before Open and cleared right after it, also when the opener
  // returns nothing, so the host keeps no callback of the driver's. For g no service is made,
  // hence no Load and no Close. The call to Open stands at index 4, after the opener and the three
  // Set calls, which SingleRunsChooseThePathByExtension relies on.
  const std::vector<Text> expected = {"GetUnitFileOpener",
                                      "SetOnPassword",
                                      "SetOnConfirm",
                                      "SetOnDeleteFile",
                                      "Unit.Open(" + a + ",10111)",
                                      "ClearOnPassword",
                                      "ClearOnConfirm",
                                      "ClearOnDeleteFile",
                                      "NewUnitProjectService(,)",
                                      "Unit.Load(Unit:" + a + "," + a + ",unit-note,0)",
                                      "Close",
                                      "GetBidFileOpener",
                                      "SetOnPassword",
                                      "SetOnConfirm",
                                      "SetOnDeleteFile",
                                      "Bid.Open(" + g + ",1)",
                                      "ClearOnPassword",
                                      "ClearOnConfirm",
                                      "ClearOnDeleteFile"};
  EXPECT_EQ(FHost->Calls, expected);
}

TEST_F(BatchDriver, UnattendedRunWritesOnlyAbnormalReportsAndTheSummary) {
  UnitProject("a.KPJ5");
  const Text f = PlainFile("f.DWR3");
  FHost->Projects[f].OpenError = "坏文件";
  // Null progress callbacks are allowed; an unattended run has nobody to show them to.
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  EXPECT_FALSE(FileExists(RunFolder() + "Processing.ini"));
  EXPECT_FALSE(FileExists(RunFolder() + "a.KPJ5/a.txt")) << "equal totals need no report unattended";
  EXPECT_TRUE(FileExists(RunFolder() + "f.DWR3/f.txt"));
  // The summary is written even with no line to put in it: the totals of a.KPJ5 are equal, and the
  // opening error of f.DWR3 goes to its own report without a summary line.
  EXPECT_EQ(ReadFileBytes(RunFolder() + "升级报告.txt"), "");
}

TEST_F(BatchDriver, OpeningErrorsOfEveryKindBecomeTheProjectsReport) {
  const Text confirm = PlainFile("newer.KPJ5");
  // The host asks for a confirmation while opening. The project must end with the message about
  // its version being too high, checked below, instead of being opened.
  FHost->Projects[confirm].AskConfirm = true;
  const Text load = UnitProject("load.KPJ5");
  FHost->Projects[load].LoadError = "载入失败";
  const Text stale = PlainFile("stale.bak");
  const Text deleting = PlainFile("deleting.KPJ5");
  // The host asks for a file to be deleted before its opening fails, so this case covers both the
  // deletion and the error that follows it.
  FHost->Projects[deleting].DeleteFile = stale;
  FHost->Projects[deleting].OpenError = "打不开";
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));

  EXPECT_EQ(ReadFileBytes(RunFolder() + "newer.KPJ5/newer.txt"),
            Format(kOpenError, confirm, Text("工程文件版本过高")));
  EXPECT_FALSE(FileExists(stale)) << "the host may have its own files deleted";
  // A service that failed to load is still compared (the old model against no new one), and
  // the comparer's report then takes the place of the error report.
  EXPECT_EQ(ReadFileBytes(RunFolder() + "load.KPJ5/load.txt"),
            "升级工程：" + load + "\r\n单位工程升级\r\n\r\n");
  // The copy is made for the load error although the comparer's report has replaced the error
  // report, so the copy is the visible trace of the failure here.
  EXPECT_TRUE(FileExists(FReports + "异常工程/load/load.KPJ5"));
  // Of the three projects only load.KPJ5 had a service; it must be closed although loading it
  // failed.
  EXPECT_EQ(FHost->ClosedServices, 1);
}

TEST_F(BatchDriver, PasswordsAreAskedRememberedAndCancelled) {
  const Text first = UnitProject("1.KPJ5", "密码1");
  FHost->Projects[first].AskPassword = true;
  const Text second = UnitProject("2.KPJ5", "密码1");  // opens with the password of the first
  // One helper serves all the calls below, because it is the helper that remembers the password.
  TKPJ5BatchUpdateHelper helper(FProjects, false, FReports);
  AnswerPrompt("密码1", true);
  helper.ProcessFile(first);
  EXPECT_EQ(helper.Password().View(), "密码1");
  // The host does not ask for a password this time, but the archive is encrypted: the comparison
  // can read the old model only with the password kept from the first project.
  helper.ProcessFile(second);
  EXPECT_TRUE(FileExists(RunFolder() + "2.KPJ5/2.txt"));
  EXPECT_FALSE(FileExists(FReports + "异常工程/2/2.KPJ5"));

  AnswerPrompt("typed but cancelled", false);
  helper.ProcessFile(first);
  // Cancelling also forgets the earlier password, so that it is not tried on the projects that
  // follow.
  EXPECT_EQ(helper.Password().View(), "");
  // Two entries for three calls of ProcessFile: the second project was opened without a question.
  // The text typed before cancelling does not appear.
  EXPECT_EQ(FHost->PasswordsSeen, (std::vector<Text>{"密码1", "<cancel>"}));
}

TEST_F(BatchDriver, AComparisonErrorEndsTheRunAfterClosingTheService) {
  const Text broken = PlainFile("broken.KPJ5", "not an archive");
  // The host opens this file without complaint. The error comes later, when the comparison reads
  // the old model from bytes that are no archive.
  FHost->Projects[broken].NewModelFile = FScratch / "new.rdm";
  try {
    TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr);
    // FAIL returns from the test, so the checks after the catch block are reached when the run
    // threw an Exception.
    FAIL() << "the run should have ended";
  } catch (const Exception& error) {
    EXPECT_STREQ(error.what(), "压缩文件格式非法，无法读取文件头信息");
  }
  EXPECT_EQ(FHost->ClosedServices, 1);
  EXPECT_FALSE(FileExists(RunFolder() + "升级报告.txt"));
}

TEST_F(BatchDriver, MissingFoldersTouchNothing) {
  // Three refusals: a missing project folder, an empty report path and a missing report folder. In
  // each case RunBatch returns false, and the last two checks make sure it did not create the
  // folder it lacked.
  EXPECT_FALSE(TKPJ5BatchUpdateHelper::RunBatch(FScratch / "none/", FReports, true, nullptr, nullptr));
  EXPECT_FALSE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, "", true, nullptr, nullptr));
  EXPECT_FALSE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FScratch / "none", false, nullptr, nullptr));
  EXPECT_FALSE(DirectoryExists(RunFolder()));
  EXPECT_FALSE(DirectoryExists(FScratch / "none"));
}

TEST_F(BatchDriver, EveryRunReplacesTheRunFolderWithoutFollowingLinks) {
  WriteFileBytes(FScratch / "outside/keep.txt", "keep");
  WriteFileBytes(RunFolder() + "old/old.txt", "old");
  // The run folder exists by now because WriteFileBytes created it for old.txt. Clearing it must
  // remove the link itself; following it would delete keep.txt outside.
  ASSERT_EQ(::symlink((FScratch / "outside").c_str(), (RunFolder() + "link").c_str()), 0);
  WriteFileBytes(FReports + "异常工程/x/x.KPJ5", "earlier copy");
  const Text other = PlainFile("c.txt");
  // A .txt file is no project, yet the run succeeds and the old run folder is still replaced: the
  // clearing does not depend on anything being opened.
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(other, FReports, false));
  EXPECT_TRUE(DirectoryExists(RunFolder()));
  EXPECT_FALSE(FileExists(RunFolder() + "old/old.txt"));
  EXPECT_FALSE(IsSymbolicLink(RunFolder() + "link"));
  EXPECT_EQ(ReadFileBytes(FScratch / "outside/keep.txt"), "keep");
  EXPECT_TRUE(FileExists(FReports + "异常工程/x/x.KPJ5")) << "abnormal copies of earlier runs stay";
  EXPECT_TRUE(FHost->Calls.empty()) << "a file of no project kind is not opened";
}

TEST_F(BatchDriver, SingleRunsChooseThePathByExtension) {
  // A bare model file goes the unit path and is compared as a unit project.
  const Text model = FProjects + "m.RDM";
  CopyFile(FScratch / "old.rdm", model, false);
  FHost->Projects[model].NewModelFile = FScratch / "new.rdm";
  // A batch skips .RDM files since ProjectKindOf gives None for them, but a single run accepts one
  // that is named to it.
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(model, FReports, false));
  EXPECT_EQ(FHost->Calls.at(4), "Unit.Open(" + model + ",10111)");
  EXPECT_TRUE(FileExists(RunFolder() + "m.RDM/m.txt"));

  // A file without an extension is a tender/bid project.
  FHost->Calls.clear();
  const Text bare = PlainFile("bare");
  FHost->Projects[bare].ReturnNone = true;
  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunSingle(bare, FReports, false));
  EXPECT_EQ(FHost->Calls.at(4), "Bid.Open(" + bare + ",1)");
  // Extensions are matched without regard to case: .dwr3 here and .DWR3 in the tests above are the
  // same kind.
  EXPECT_EQ(TKPJ5BatchUpdateHelper::ProjectKindOf("/p/x.dwr3"), TKPJ5ProjectFileKind::Unit);
  EXPECT_EQ(TKPJ5BatchUpdateHelper::ProjectKindOf("/p/x.wny2"), TKPJ5ProjectFileKind::TenderBid);
  EXPECT_EQ(TKPJ5BatchUpdateHelper::ProjectKindOf("/p/x"), TKPJ5ProjectFileKind::TenderBid);
  EXPECT_EQ(TKPJ5BatchUpdateHelper::ProjectKindOf("/p/x.RDM"), TKPJ5ProjectFileKind::None);
}

// Appending must leave the same bytes as loading the list, adding a path and saving it, also for
// paths that contain line ends.
TEST_F(BatchDriver, ProcessingListIsAppendedAsARewriteWouldLeaveIt) {
  TKPJ5BatchUpdateHelper helper(FProjects, false, FReports);
  TTextList expected;
  for (const Text& path :
       {Text("/p/a.KPJ5"), Text("/p/line\nbreak.KPJ5"), Text("/p/c.KPJ5"), Text("/p/cr\r")}) {
    // The whole file is compared after each append, not only at the end, so a difference shows at
    // the path that caused it.
    helper.AppendProcessing(path);
    // What reading the file back, adding the path and saving it again gives.
    expected.SetText(expected.GetText());
    // Added after the round trip: the newest path stands in the list as given, and only the next
    // append sees it as read back. The path with a line feed is therefore put to the test when
    // /p/c.KPJ5 follows it.
    expected.Add(path);
    EXPECT_EQ(ReadFileBytes(RunFolder() + "Processing.ini"), expected.GetText()) << Visible(path);
  }
}

int main(int argc, char** argv) {
  // The password form is a widget, and Qt needs a QApplication before the first one is made. The
  // tests further down are run as well, since TEST_F registers them before main starts.
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

// Five projects with five courses: one equal, two skipped (the host returns nothing; the password
// is refused) and two opening errors (one without a service, one whose service fails to load).
TEST_F(BatchDriver, EveryProjectLeavesARecordOfItsOutcome) {
  const Text fine = UnitProject("a/fine.KPJ5");
  const Text none = UnitProject("b/none.KPJ5");
  FHost->Projects[none].ReturnNone = true;
  const Text refused = UnitProject("c/refused.KPJ5");
  FHost->Projects[refused].AskPassword = true;
  const Text broken = UnitProject("d/broken.KPJ5");
  FHost->Projects[broken].OpenError = "打不开了";
  const Text late = UnitProject("e/late.KPJ5");
  FHost->Projects[late].LoadError = "载入失败";
  AnswerPrompt("", false);
  TToolRunCounts stale;
  // Taking the counts removes them, so this drops what an earlier test in the same process may
  // have left. Otherwise the check after the run could pass on old numbers.
  TakeHandedRunCounts(stale);

  ASSERT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr));
  TToolRunCounts counts;
  ASSERT_TRUE(TakeHandedRunCounts(counts));
  EXPECT_EQ(counts.Projects, 5);
  // The outcomes add up to the number of projects: 1 equal, 2 skipped and 2 opening errors make 5.
  EXPECT_EQ(counts.Equal, 1);
  EXPECT_EQ(counts.Skipped, 2);
  EXPECT_EQ(counts.OpeningErrors, 2);
  // The records, as results.json holds them.
  const Text json = ReadFileBytes(RunFolder() + "results.json");
  // The pieces include line breaks and indentation, so they also fix the layout of results.json
  // and the order path, kind, outcome. Joining the three keys proves that an outcome belongs to
  // that path.
  for (const char* expected :
       {"\"path\": \"a/fine.KPJ5\",\n      \"kind\": \"unit\",\n      \"outcome\": \"equal\"",
        "\"path\": \"b/none.KPJ5\",\n      \"kind\": \"unit\",\n      \"outcome\": \"skipped\"",
        "\"message\": \"主程序没有打开工程，已跳过\"",
        "\"message\": \"工程受密码保护，没有提供密码，已跳过\"",
        "\"path\": \"d/broken.KPJ5\",\n      \"kind\": \"unit\",\n      \"outcome\": \"opening-error\"",
        "\"message\": \"打不开了\"",
        // The service came before the error: compared, still an opening error.
        "\"path\": \"e/late.KPJ5\",\n      \"kind\": \"unit\",\n      \"outcome\": \"opening-error\"",
        "\"message\": \"载入失败\""}) {
    EXPECT_NE(json.find(expected), Text::npos) << expected << "\n" << json;
  }
}

TEST_F(BatchDriver, ARunThatAnErrorEndsStillWritesTheResultsOfItsProjects) {
  // The last check on the JSON needs this project to be finished before the broken one is met, so
  // it depends on a.KPJ5 being listed ahead of z/.
  UnitProject("a.KPJ5");
  const Text broken = PlainFile("z/broken.KPJ5", "not an archive");
  FHost->Projects[broken].NewModelFile = FScratch / "new.rdm";
  TToolRunCounts stale;
  TakeHandedRunCounts(stale);
  EXPECT_NE(ErrorOf([&] { TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr); }),
            "");
  TToolRunCounts counts;
  // This can tell something because older counts were taken before the run; a left-over set would
  // make it return true.
  EXPECT_FALSE(TakeHandedRunCounts(counts)) << "no counts of a run that did not finish";
  const Text json = ReadFileBytes(RunFolder() + "results.json");
  EXPECT_NE(json.find("\"complete\": false"), Text::npos) << json;
  EXPECT_NE(json.find("\"error\": \"压缩文件格式非法，无法读取文件头信息\""), Text::npos) << json;
  EXPECT_NE(
      json.find("\"path\": \"z/broken.KPJ5\",\n      \"kind\": \"unit\",\n      \"outcome\": \"failed\""),
      Text::npos)
      << json;
  EXPECT_NE(json.find("\"outcome\": \"equal\""), Text::npos) << "the project done before it";
  EXPECT_NE(ReadFileBytes(RunFolder() + "results.xml").find("<error message=\"压缩文件格式非法"), Text::npos);
  // The results files are written when an error ends the run, but the summary is not.
  EXPECT_FALSE(FileExists(RunFolder() + "升级报告.txt"));
}

// Only what is wrong with the project is its opening error: the system failing, a bug or the
// memory running out ends the run at that project (no report, no copy in "异常工程"), whose
// record says why in the results.
TEST_F(BatchDriver, ABugOrTheSystemFailingWhileOpeningEndsTheRunAndIsNoOpeningError) {
  struct TCase {
    const char* Name;
    TErrorKind Kind;
    bool OutOfMemory;
  } cases[] = {
      {"a bug", TErrorKind::Bug, false},
      {"the system", TErrorKind::Environment, false},
      {"out of memory", TErrorKind::OutOfMemory, true},
  };
  // The cases share one project path and one scratch folder. Each run replaces the run folder, so
  // the results.json read below is not that of the case before.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const Text path = UnitProject("x.KPJ5");
    FHost->Projects[path].OpenError = "坏了";
    FHost->Projects[path].OpenErrorKind = c.Kind;
    // All three settings are assigned in each round, since the script of this path is kept from
    // one case to the next.
    FHost->Projects[path].OpenOutOfMemory = c.OutOfMemory;
    EXPECT_NE(ErrorOf([&] { TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr); }),
              "");
    EXPECT_FALSE(FileExists(RunFolder() + "x.KPJ5/x.txt"));
    // An ordinary opening error would leave both a report and a copy; the absence of the two is
    // what separates these errors from it.
    EXPECT_FALSE(DirectoryExists(FReports + "异常工程/x"));
    const Text json = ReadFileBytes(RunFolder() + "results.json");
    EXPECT_NE(json.find("\"outcome\": \"failed\""), Text::npos) << json;
    EXPECT_NE(json.find("\"complete\": false"), Text::npos) << json;
  }
}
