// The reports of the comparers, byte for byte against expected files written from the report
// formats, for every branch of the unit-project and tender/bid comparisons.
#include <gtest/gtest.h>

#include "Interfaces/RDMTableColumnsIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5BidFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "compare/CompareFixtures.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

// Put before the project path as the heading line of each report run through RunUnit or RunBid;
// the expected files contain it too.
constexpr char kHeading[] = "升级工程：";

// Damages one table of a saved model file with the sqlite3 shell: the model's layout still
// names it, but its data is gone, so the file reads only leniently, without that table.
void BreakTable(const Text& modelFile, const Text& table) {
  // The table name is quoted for SQL and the whole statement once more for the shell. A failing
  // ASSERT leaves just this function, so the calling test runs on with an undamaged model; the
  // shell's output is printed to show why.
  Text output;
  ASSERT_EQ(RunCommand("sqlite3 " + ShellQuote(modelFile) + " " + ShellQuote("DROP TABLE \"" + table + "\""),
                       &output),
            0)
      << output;
}

// Fixture for comparisons against test services instead of a host. A test packs an old model into
// a project file, hands the upgraded model to RunUnit or RunBid, and checks the files left in
// ReportDir. Projects, models and reports all lie below FScratch, while archives are extracted to
// FWork.
class CompareReports : public ::testing::Test {
 protected:
  Text Projects() const { return FScratch / "projects/"; }
  Text Reports() const { return FScratch / "reports/"; }
  // The per-project report folder of a project file directly in the project folder.
  Text ReportDir(const Text& projectName) const { return Reports() + "升级报告/" + projectName + "/"; }

  // A unit project holding the old model as one entry.
  Text UnitProject(const Text& name, const ComPtr<IRDMModel>& oldModel, const Text& password = Text()) {
    // The project name keeps its extension here, as in models/equal.KPJ5.rdm, so projects that
    // differ in extension alone do not share a model file.
    const Text model = FScratch / ("models/" + name + ".rdm");
    ForceDirectories(ExtractFilePath(model));
    SaveModelFile(oldModel, model);
    const Text project = Projects() + name;
    ForceDirectories(ExtractFilePath(project));
    // The entry name matters to UnitArchiveNamedLikeAModelFileIsExtracted, which looks for
    // Project.rdm in the work folder.
    WriteProjectArchive(project, {{"Project.rdm", model}}, password);
    return project;
  }

  // Runs a unit comparison the way the batch driver does.
  void RunUnit(const Text& project, const ComPtr<IRDMModel>& newModel, bool unattended = false,
               const Text& password = Text()) {
    const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestUnitService>(newModel);
    // The comparer borrows the fixture's work folder and is gone when this method returns, so a
    // test can still look at the extracted files afterwards.
    TKPJ5JobFileComparer comparer(project, service, Projects(), Reports(), TSecretText(password), {&FWork});
    comparer.SetUnattended(unattended);
    // Added before Execute, so that the heading stands ahead of the lines the comparison adds.
    comparer.AddLine(kHeading + project);
    comparer.Execute();
  }

  // The counterpart of RunUnit for tender/bid projects. The service comes ready made, because it
  // has to supply unit models as well as the project model.
  void RunBid(const Text& project, const ComPtr<IKPJ5Service>& service, bool unattended = false,
              const Text& password = Text()) {
    TKPJ5BidFileComparer comparer(project, service, Projects(), Reports(), TSecretText(password), {&FWork});
    comparer.SetUnattended(unattended);
    comparer.AddLine(kHeading + project);
    comparer.Execute();
  }

  void ExpectReport(const Text& reportFile, const Text& expectedName,
                    std::vector<std::pair<Text, Text>> placeholders = {}) {
    // The list is taken by value, so adding {WORK} leaves the caller's list alone. Reports may
    // name the work folder, whose path differs between runs.
    placeholders.push_back({"{WORK}", TKPJ5WorkFolder::PrivateFolderPath()});
    ExpectReportFile(reportFile, expectedName, placeholders);
  }

  // The total of the "Summary" record with GrossRateTypeID 1 of a saved model.
  static double SavedTotal(const Text& modelFile) {
    // Expects a first database with a "Summary" table and a record of type 1. Nothing is checked
    // on the way, so call it for dumps that are known to have a total.
    const ComPtr<IRDMModel> model = LoadTestModel(modelFile);
    return model->GetDatabase(0)->TableByName("Summary")->Locate("GrossRateTypeID", 1)->AsFloat("Amount");
  }

  TScratchFolder FScratch{"reports"};
  // A member, not a local of RunUnit, so that its files outlive the comparer that extracted them.
  TKPJ5WorkFolder FWork;
};

// Changes the amount of the first summary row, so that row has to be the total (type 1) and the
// plan must have a summary with at least one row. The plan is a copy; the caller's stays as it
// was.
TUnitModelPlan WithTotal(TUnitModelPlan plan, double total) {
  (*plan.Summary)[0].second = total;
  return plan;
}

// ---- unit projects ----------------------------------------------------------------------------

TEST_F(CompareReports, UnitEqualTotals) {
  const Text project = UnitProject("equal.KPJ5", BuildUnitModel(StandardOldUnit()));
  // Both standard plans have the total 1000.5. The run is attended, so the report and the dumps
  // are written although the totals are equal.
  RunUnit(project, BuildUnitModel(StandardNewUnit()));
  const Text dir = ReportDir("equal.KPJ5");
  ExpectReport(dir + "equal.txt", "unit_equal.txt", {{"{PROJECT}", project}});
  // Both dumps, each the model it stands for.
  EXPECT_EQ(SavedTotal(dir + "equal_New.RDM"), 1000.5);
  // With equal totals, swapped dumps would pass these two checks. The first trade record's ID, 11
  // in the upgraded plan, is what identifies the new dump below.
  EXPECT_EQ(SavedTotal(dir + "equal_Old.RDM"), 1000.5);
  const ComPtr<IRDMModel> newDump = LoadTestModel(dir + "equal_New.RDM");
  EXPECT_EQ(newDump->GetDatabase(0)->TableByName("TradeSummary")->GetRecord(0)->GetID(), 11);
}

// The difference of 0.5 on 100000 is 5e-6 of the total: not equal, but within the tolerance. An
// attended run still writes the report.
TEST_F(CompareReports, UnitWithinTolerance) {
  const Text project = UnitProject("close.DWR3", BuildUnitModel(WithTotal(StandardOldUnit(), 100000)));
  RunUnit(project, BuildUnitModel(WithTotal(StandardNewUnit(), 100000.5)));
  ExpectReport(ReportDir("close.DWR3") + "close.txt", "unit_within_tolerance.txt", {{"{PROJECT}", project}});
}

// Same totals as in UnitWithinTolerance, but unattended: a difference within the tolerance leaves
// no trace, not even the report folder.
TEST_F(CompareReports, UnitWithinToleranceUnattendedWritesNothing) {
  const Text project = UnitProject("close.KPJ5", BuildUnitModel(WithTotal(StandardOldUnit(), 100000)));
  RunUnit(project, BuildUnitModel(WithTotal(StandardNewUnit(), 100000.5)), true);
  EXPECT_FALSE(DirectoryExists(ReportDir("close.KPJ5")));
}

// The difference of 0.004 is far smaller than the 0.5 of the tolerance tests, yet larger in
// relation to its total: 0.004 / 100 = 4e-5 against 5e-6. Here the unattended run writes the
// report and both dumps.
TEST_F(CompareReports, UnitAbnormalWithLostMacrosUnattended) {
  TUnitModelPlan upgraded = WithTotal(StandardNewUnit(), 100.004);
  // Leaves the upgraded model with JZMJ alone, so the old model's other macros count as lost.
  upgraded.Macros = {{"JZMJ", "建筑面积", "100"}};
  const Text project = UnitProject("abnormal.KPJ5", BuildUnitModel(WithTotal(StandardOldUnit(), 100)));
  RunUnit(project, BuildUnitModel(upgraded), true);
  const Text dir = ReportDir("abnormal.KPJ5");
  ExpectReport(dir + "abnormal.txt", "unit_abnormal.txt", {{"{PROJECT}", project}});
  EXPECT_EQ(SavedTotal(dir + "abnormal_New.RDM"), 100.004);
  EXPECT_EQ(SavedTotal(dir + "abnormal_Old.RDM"), 100);
}

TEST_F(CompareReports, UnitMissingTotalRecordUnattended) {
  TUnitModelPlan upgraded = StandardNewUnit();
  // Keeps a record of type 2 and none of type 1, so the upgraded model has a summary but no total.
  // A missing total must not pass as a small difference: the report is expected although the run
  // is unattended.
  upgraded.Summary = {{{2, 800}}};
  const Text project = UnitProject("nototal.KPJ5", BuildUnitModel(StandardOldUnit()));
  RunUnit(project, BuildUnitModel(upgraded), true);
  ExpectReport(ReportDir("nototal.KPJ5") + "nototal.txt", "unit_missing_total.txt", {{"{PROJECT}", project}});
}

TEST_F(CompareReports, UnitMissingDictionariesAreLeftOut) {
  TUnitModelPlan old = StandardOldUnit();
  // reset() removes the table from the model altogether, unlike an empty list, which leaves a
  // table without records. The old side lacks one dictionary and the new side the others, so
  // absence is covered in both directions.
  old.TradeSummary.reset();
  TUnitModelPlan upgraded = StandardNewUnit();
  upgraded.BQTradeSummary.reset();
  upgraded.Templets.reset();
  upgraded.TempletItems.reset();
  const Text project = UnitProject("nodicts.KPJ5", BuildUnitModel(old));
  RunUnit(project, BuildUnitModel(upgraded));
  ExpectReport(ReportDir("nodicts.KPJ5") + "nodicts.txt", "unit_missing_dictionaries.txt",
               {{"{PROJECT}", project}});
}

// Old records are looked up by the TradeSummaryID of the new ones, the second value of each row.
// The new rows carry 7, 8 and 9 there, so the old IDs find no partner, even though the records'
// own IDs, 1 to 3, agree.
TEST_F(CompareReports, UnitMissingRecordsAreMatchedByTradeSummaryID) {
  TUnitModelPlan old = StandardOldUnit();
  // The table exists but has no rows, so there is nothing to look for in the upgraded model;
  // compare UnitMissingDictionariesAreLeftOut, where the table itself is gone.
  old.BQTradeSummary = std::vector<TDictRow>{};
  TUnitModelPlan upgraded = StandardNewUnit();
  // Same count, same IDs as the old records, but none carries an old ID.
  upgraded.TradeSummary = {{{1, 7, "建筑工程"}, {2, 8, "装饰工程"}, {3, 9, "安装工程"}}};
  const Text project = UnitProject("records.KPJ5", BuildUnitModel(old));
  RunUnit(project, BuildUnitModel(upgraded));
  ExpectReport(ReportDir("records.KPJ5") + "records.txt", "unit_missing_records.txt",
               {{"{PROJECT}", project}});
}

// Covers templates that disappear and items that are lost from templates which remain. The
// upgraded list has no template 2; template 1 comes with the description 建筑(新) and the single item
// I01, and template 3 with the new item I06.
TEST_F(CompareReports, UnitMissingTempletsAndLostItems) {
  TUnitModelPlan old = StandardOldUnit();
  // std::nullopt gives the template no detail table at all, which is a different case from one
  // with an empty detail list. Template 5 is in this state on both sides.
  old.Templets->push_back({5, "T05", "无明细", std::nullopt});
  // Two special items: I09 refers to template 0, which stands for no template, and I10 refers to
  // template 5, which exists but has no details on either side.
  old.TempletItems->push_back({0, "I09", "无模板"});
  old.TempletItems->push_back({5, "I10", "其他"});
  TUnitModelPlan upgraded = StandardNewUnit();
  upgraded.Templets = {{{1, "T01", "建筑(新)", std::vector<TDetailRow>{{"I01", "人工费"}}},
                        {3, "T03", "安装", std::vector<TDetailRow>{{"I06", "新项"}}},
                        {4, "T04", "其他", std::vector<TDetailRow>{{"I07", "其他"}}},
                        {5, "T05", "无明细", std::nullopt}}};
  const Text project = UnitProject("templets.KPJ5", BuildUnitModel(old));
  RunUnit(project, BuildUnitModel(upgraded));
  ExpectReport(ReportDir("templets.KPJ5") + "templets.txt", "unit_missing_templets.txt",
               {{"{PROJECT}", project}});
}

// The old model keeps its templates but lacks the separate item table, so there is no list of old
// items to check against the upgraded templates.
TEST_F(CompareReports, UnitWithoutOldTempletItems) {
  TUnitModelPlan old = StandardOldUnit();
  old.TempletItems.reset();
  const Text project = UnitProject("noitems.KPJ5", BuildUnitModel(old));
  RunUnit(project, BuildUnitModel(StandardNewUnit()));
  ExpectReport(ReportDir("noitems.KPJ5") + "noitems.txt", "unit_no_items.txt", {{"{PROJECT}", project}});
}

// The archive opens normally but holds no model file. The failure is reported even in an
// unattended run, and no dump is written, not even of the upgraded model, which is available.
TEST_F(CompareReports, UnitModelThatFailsToLoad) {
  const Text readme = FScratch / "readme.txt";
  WriteFileBytes(readme, "no model here");
  const Text project = Projects() + "nomodel.KPJ5";
  ForceDirectories(Projects());
  WriteProjectArchive(project, {{"readme.txt", readme}});
  RunUnit(project, BuildUnitModel(StandardNewUnit()), true);
  const Text dir = ReportDir("nomodel.KPJ5");
  ExpectReport(dir + "nomodel.txt", "unit_load_failure.txt", {{"{PROJECT}", project}});
  EXPECT_FALSE(FileExists(dir + "nomodel_New.RDM"));
  EXPECT_FALSE(FileExists(dir + "nomodel_Old.RDM"));
}

TEST_F(CompareReports, UnitModelThatReadsOnlyLeniently) {
  // No entry of its own: the model is compared as far as it was read.
  const Text model = FScratch / "damaged.rdm";
  SaveModelFile(BuildUnitModel(StandardOldUnit()), model);
  // The damage must come after saving and before packing, since the archive takes the file as it
  // is at that moment.
  BreakTable(model, "TradeSummary");
  ForceDirectories(Projects());
  const Text project = Projects() + "damaged.KPJ5";
  WriteProjectArchive(project, {{"Damaged.rdm", model}});
  RunUnit(project, BuildUnitModel(StandardNewUnit()));
  const Text dir = ReportDir("damaged.KPJ5");
  ExpectReport(dir + "damaged.txt", "unit_read_leniently.txt", {{"{PROJECT}", project}});
  const ComPtr<IRDMModel> dump = LoadTestModel(dir + "damaged_Old.RDM");
  // The dump keeps the state of the model it was made from: 1 marks one that was read leniently,
  // and the dropped table stays absent. Loading the dump alone must not hide that data was
  // missing.
  EXPECT_EQ(dump->GetState(), 1);
  EXPECT_FALSE(dump->GetDatabase(0)->TableByName("TradeSummary"));
}

TEST_F(CompareReports, UnitProtectedArchive) {
  // Non-ASCII characters and a space, so that the password has to be encoded the same way for
  // writing and for reading.
  const Text password = "密码 Pw1";
  const Text project = UnitProject("locked.KPJ5", BuildUnitModel(StandardOldUnit()), password);
  // Without this check, an archive written unprotected by mistake would let the test pass without
  // using the password.
  ASSERT_TRUE(IsZipFileEncrypted(project));
  RunUnit(project, BuildUnitModel(StandardNewUnit()), false, password);
  // The expected file is the one of UnitEqualTotals: protection must not show in the report.
  ExpectReport(ReportDir("locked.KPJ5") + "locked.txt", "unit_equal.txt", {{"{PROJECT}", project}});
}

// The archive is opened in the comparer's constructor, so the exception comes before Execute and
// before the service's null model could matter. A try block is used instead of EXPECT_THROW
// because the message is checked too.
TEST_F(CompareReports, UnitProtectedArchiveWithoutPasswordEndsTheRun) {
  const Text project = UnitProject("locked.KPJ5", BuildUnitModel(StandardOldUnit()), "secret");
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestUnitService>(nullptr);
  try {
    TKPJ5JobFileComparer comparer(project, service, Projects(), Reports(), TSecretText());
    FAIL() << "opened without a password";
  } catch (const EZipFileException& error) {
    // Refused by the header's check byte, or (one time in 256, the header being random) by the
    // data's CRC.
    const Text message = error.what();
    EXPECT_TRUE(message == "解压密码不正确" || message.find("CRC32") != Text::npos) << message;
  }
}

TEST_F(CompareReports, UnitFirstListedModelFileIsUsed) {
  const Text first = FScratch / "first.rdm";
  const Text second = FScratch / "second.rdm";
  SaveModelFile(BuildUnitModel(StandardOldUnit()), first);
  // The total of 1 makes this model recognisable: if it were chosen, the report would no longer
  // match unit_equal.txt.
  SaveModelFile(BuildUnitModel(WithTotal(StandardOldUnit(), 1)), second);
  const Text project = Projects() + "two.KPJ5";
  ForceDirectories(Projects());
  // A folder's own files come before those of its subfolders, whatever the archive order.
  WriteProjectArchive(project, {{"sub/Second.RDM", second}, {"First.rdm", first}});
  RunUnit(project, BuildUnitModel(StandardNewUnit()));
  ExpectReport(ReportDir("two.KPJ5") + "two.txt", "unit_equal.txt", {{"{PROJECT}", project}});
}

TEST_F(CompareReports, UnitBareModelFile) {
  // A ".RDM" model file given to a single comparison is compared without extraction.
  for (const Text name : {"single.RDM", "lower.rdm"}) {
    // Names the file in failure messages, as both spellings of the extension go through the same
    // checks.
    SCOPED_TRACE(name);
    const Text project = Projects() + name;
    ForceDirectories(Projects());
    SaveModelFile(BuildUnitModel(StandardOldUnit()), project);
    RunUnit(project, BuildUnitModel(StandardNewUnit()));
    // The folder keeps the full project name while the report replaces the extension, giving
    // single.RDM/single.txt.
    ExpectReport(ReportDir(name) + ChangeFileExt(name, ".txt"), "unit_equal.txt", {{"{PROJECT}", project}});
  }
}

// The content decides, not the extension: a zip archive called packed.RDM must be unpacked and not
// read as a model.
TEST_F(CompareReports, UnitArchiveNamedLikeAModelFileIsExtracted) {
  const Text project = UnitProject("packed.RDM", BuildUnitModel(StandardOldUnit()));
  RunUnit(project, BuildUnitModel(StandardNewUnit()));
  ExpectReport(ReportDir("packed.RDM") + "packed.txt", "unit_equal.txt", {{"{PROJECT}", project}});
  // The matching report alone does not show which path was taken; the extracted entry in the work
  // folder does.
  EXPECT_TRUE(FileExists(FWork.Path() + "Project.rdm"));
}

// CreateForModels takes two models that are already loaded, the old one first, and leaves the
// results to the caller: the two verdicts and the lines. The 8 lines contain no heading, since
// AddLine is not called here, and the report folder is not even created.
TEST_F(CompareReports, UnitForModelsWritesNothingItself) {
  const auto comparer = TKPJ5JobFileComparer::CreateForModels(BuildUnitModel(StandardOldUnit()),
                                                              BuildUnitModel(StandardNewUnit()), Projects(),
                                                              Reports(), TSecretText());
  comparer->Execute();
  EXPECT_TRUE(comparer->TotalsEqual());
  EXPECT_TRUE(comparer->WithinTolerance());
  EXPECT_EQ(comparer->Lines().Count(), 8);
  EXPECT_FALSE(DirectoryExists(Reports()));
}

TEST_F(CompareReports, UnitReportsAreTheSameOnAnEngineWithoutBulkReads) {
  // The comparison reads whole tables in one query where the engine offers it; an engine that
  // offers only the record operations gives the same report, entry for entry.
  TUnitModelPlan templets = StandardOldUnit();
  templets.Templets->push_back({5, "T05", "无明细", std::nullopt});
  templets.TempletItems->push_back({0, "I09", "无模板"});
  templets.TempletItems->push_back({5, "I10", "其他"});
  templets.TempletItems->push_back({77, "I11", "模板不存在"});
  // The upgraded counterpart loses templates and trade records, so that the order of the entries
  // reported as missing is compared as well.
  TUnitModelPlan lost = StandardNewUnit();
  lost.Templets = {{{1, "T01", "建筑(新)", std::vector<TDetailRow>{{"I01", "人工费"}}},
                    {5, "T05", "无明细", std::nullopt}}};
  lost.TradeSummary = {{{1, 7, "建筑工程"}, {2, 8, "装饰工程"}}};
  TUnitModelPlan noItems = StandardOldUnit();
  noItems.TempletItems.reset();
  const std::vector<std::pair<TUnitModelPlan, TUnitModelPlan>> cases = {
      {StandardOldUnit(), StandardNewUnit()},
      {templets, lost},
      {noItems, StandardNewUnit()},
      {templets, StandardNewUnit()}};
  for (size_t i = 0; i < cases.size(); ++i) {
    // Each pair is built once and serves both runs, so a difference between the reports can come
    // from the way of reading alone and not from the data.
    const ComPtr<IRDMModel> oldModel = BuildUnitModel(cases[i].first);
    const ComPtr<IRDMModel> newModel = BuildUnitModel(cases[i].second);
    const auto report = [&](const ComPtr<IRDMModel>& o, const ComPtr<IRDMModel>& n) {
      const auto comparer = TKPJ5JobFileComparer::CreateForModels(o, n, Projects(), Reports(), TSecretText());
      comparer->Execute();
      return comparer->Lines().GetText();
    };
    const Text plain = report(PlainModel(oldModel), PlainModel(newModel));
    EXPECT_EQ(report(oldModel, newModel), plain) << i;
    // Two reports that both lacked the template section would also be equal; this makes sure the
    // section under test is there.
    EXPECT_NE(plain.find("单价构成模板"), Text::npos) << i;
  }
  // Confirms that the two runs really differ: the ordinary table offers IRDMTableColumns and the
  // table of PlainModel does not. Otherwise the loop would compare one way of reading with itself.
  EXPECT_TRUE(Supports<IRDMTableColumns>(
      BuildUnitModel(StandardOldUnit())->FindTableIn("BusinessDB", "GrossRateTempletItem")));
  EXPECT_FALSE(Supports<IRDMTableColumns>(
      PlainModel(BuildUnitModel(StandardOldUnit()))->FindTableIn("BusinessDB", "GrossRateTempletItem")));
}

// ---- tender and bid projects --------------------------------------------------------------------

// A tender/bid project: the project model under `projectModelName` ("" for none) and the old
// unit models by ID, packed as RDMFiles/...; the upgraded unit models are written beside.
class CompareBidReports : public CompareReports {
 protected:
  Text BidProject(const Text& name, const Text& projectModelName, const TBidModelPlan& oldProject,
                  const std::map<std::int32_t, TUnitModelPlan>& oldUnits, const Text& password = Text()) {
    std::vector<std::pair<Text, Text>> entries;
    const Text models = FScratch / ("old/" + name + "/");
    ForceDirectories(models);
    // An empty name leaves the project model out of the archive, as ProjectModelMissing needs;
    // `oldProject` is then ignored.
    if (!projectModelName.empty()) {
      SaveModelFile(BuildBidModel(oldProject), models + projectModelName);
      entries.push_back({"RDMFiles/" + projectModelName, models + projectModelName});
    }
    for (const auto& [id, plan] : oldUnits) {
      // The ID in the file name links a unit model to its tree node, so the keys of `oldUnits`
      // have to be node IDs.
      const Text file = models + Format("KPJ_%d.RDM", id);
      SaveModelFile(BuildUnitModel(plan), file);
      entries.push_back({Format("RDMFiles/KPJ_%d.RDM", id), file});
    }
    const Text project = Projects() + name;
    ForceDirectories(Projects());
    WriteProjectArchive(project, entries, password);
    return project;
  }

  // The upgraded project's service, its unit models written to files.
  ComPtr<IKPJ5Service> BidService(const TBidModelPlan& newProject,
                                  const std::map<std::int32_t, TUnitModelPlan>& units,
                                  std::map<std::int32_t, Text> unitFiles = {}) {
    // Files built from `units` are added to those passed in `unitFiles` and replace an entry with
    // the same ID. Passing a path in `unitFiles` alone lets a test name a file that does not
    // exist.
    for (const auto& [id, plan] : units) {
      const Text file = FScratch / Format("new/KPJ_%d.RDM", id);
      ForceDirectories(ExtractFilePath(file));
      SaveModelFile(BuildUnitModel(plan), file);
      unitFiles[id] = file;
    }
    return MakeInterface<IKPJ5Service, TTestBidService>(BuildBidModel(newProject), unitFiles);
  }

  static TUnitModelPlan OldUnit(double total) { return WithTotal(StandardOldUnit(), total); }
  static TUnitModelPlan NewUnit(double total) { return WithTotal(StandardNewUnit(), total); }

  // Old and new trees: the project total 5000 becomes 5000.5; unit 2 changes, unit 3 moves
  // within 1e-12, node 4 (no unit) changes, unit 5 is new.
  static TBidModelPlan OldTree(TBidSummaryKind kind = TBidSummaryKind::None,
                               std::vector<std::pair<std::int32_t, double>> summary = {}) {
    // A node is given as ID, kind and amount. Kind 0 is the root and kind 2 a unit with its own
    // model; node 4 has kind 1, so a change there leads to no unit comparison.
    return {{{1, 0, 5000}, {2, 2, 3000}, {3, 2, 2000}, {4, 1, 100}}, kind, std::move(summary)};
  }
  // The limit for unit 3 is relative: 1e-9 on 2000 is 5e-13, below 1e-12, so it counts as
  // unchanged. Node 5 must stay last, because several tests remove it with pop_back.
  static TBidModelPlan NewTree(double total = 5000.5) {
    return {{{1, 0, total}, {2, 2, 3000.5}, {3, 2, 2000.000000001}, {4, 1, 150}, {5, 2, 10}}};
  }
};

// Unit 2 differs (3000 against 3000.5), but equal project totals end the comparison before the
// units. The run is attended, so the project report and both dumps are still written.
TEST_F(CompareBidReports, EqualTotalsCompareNoUnit) {
  const Text project = BidProject("equal.WNX2", "HQTBProject.RDM", OldTree(), {{2, OldUnit(3000)}});
  RunBid(project, BidService(NewTree(5000), {{2, NewUnit(3000.5)}}));
  const Text dir = ReportDir("equal.WNX2");
  ExpectReport(dir + "equal.txt", "bid_equal.txt", {{"{PROJECT}", project}});
  EXPECT_FALSE(FileExists(dir + "KPJ_2.txt"));
  EXPECT_TRUE(FileExists(dir + "equal_New.RDM"));
  EXPECT_TRUE(FileExists(dir + "equal_Old.RDM"));
}

TEST_F(CompareBidReports, ChangedUnitsFromBidModelWithGrossRateType) {
  // The total is the record of type 1. It stands second here, so taking the first record would
  // give 123 instead of 5000.
  TBidModelPlan old = OldTree(TBidSummaryKind::GrossRateTypeID, {{2, 123}, {1, 5000}});
  old.Nodes[0].Amount = 4999;  // the summary decides, not the tree's root
  const Text project = BidProject("changed.WNY2", "Bid.RDM", old, {{2, OldUnit(3000)}, {3, OldUnit(2000)}});
  RunBid(project, BidService(NewTree(), {{2, NewUnit(3000.5)}, {3, NewUnit(2000)}}));
  const Text dir = ReportDir("changed.WNY2");
  ExpectReport(dir + "changed.txt", "bid_changed_units.txt", {{"{PROJECT}", project}});
  ExpectReport(dir + "KPJ_2.txt", "bid_unit_changed.txt");
  EXPECT_EQ(SavedTotal(dir + "KPJ_2_New.RDM"), 3000.5);
  EXPECT_EQ(SavedTotal(dir + "KPJ_2_Old.RDM"), 3000);
  // Unit 3 is unchanged, node 4 has no unit and unit 5 exists in the upgraded tree alone, so none
  // of them may leave files.
  for (const Text file : {"KPJ_3.txt", "KPJ_4.txt", "KPJ_5.txt", "KPJ_3_New.RDM", "KPJ_5_Old.RDM"}) {
    EXPECT_FALSE(FileExists(dir + file)) << file;
  }
}

// The same data as in ChangedUnitsFromBidModelWithGrossRateType, packed with a password. Project
// model and old unit models both come out of the protected archive, and the reports must match the
// same expected files.
TEST_F(CompareBidReports, ProtectedArchive) {
  const Text password = "投标 2024";
  TBidModelPlan old = OldTree(TBidSummaryKind::GrossRateTypeID, {{2, 123}, {1, 5000}});
  const Text project =
      BidProject("locked.WNX2", "Bid.RDM", old, {{2, OldUnit(3000)}, {3, OldUnit(2000)}}, password);
  ASSERT_TRUE(IsZipFileEncrypted(project));
  RunBid(project, BidService(NewTree(), {{2, NewUnit(3000.5)}, {3, NewUnit(2000)}}), false, password);
  const Text dir = ReportDir("locked.WNX2");
  ExpectReport(dir + "locked.txt", "bid_changed_units.txt", {{"{PROJECT}", project}});
  ExpectReport(dir + "KPJ_2.txt", "bid_unit_changed.txt");
}

TEST_F(CompareBidReports, ProjectModelPrefersHQTBProject) {
  // Both files: HQTBProject.RDM is the project model, Bid.RDM is ignored.
  const Text models = FScratch / "both/";
  ForceDirectories(models);
  SaveModelFile(BuildBidModel(OldTree()), models + "HQTBProject.RDM");
  TBidModelPlan other = OldTree();
  // A root amount of 1 would make the totals differ and change the report, so a match with
  // bid_equal.txt shows that this model was not used.
  other.Nodes[0].Amount = 1;
  SaveModelFile(BuildBidModel(other), models + "Bid.RDM");
  const Text project = Projects() + "both.WNS7";
  ForceDirectories(Projects());
  // Bid.RDM is packed first, so the choice cannot come from the order of the entries.
  WriteProjectArchive(project, {{"RDMFiles/Bid.RDM", models + "Bid.RDM"},
                                {"RDMFiles/HQTBProject.RDM", models + "HQTBProject.RDM"}});
  RunBid(project, BidService(NewTree(5000), {}));
  ExpectReport(ReportDir("both.WNS7") + "both.txt", "bid_equal.txt", {{"{PROJECT}", project}});
}

TEST_F(CompareBidReports, ProjectModelThatReadsOnlyLeniently) {
  // The damaged summary is left out, so the tree's root gives the old total.
  const Text models = FScratch / "lenient/";
  ForceDirectories(models);
  // If the summary were still read, its 9999 would differ from the upgraded total of 5000; the
  // root's 5000 gives the equal totals expected below.
  SaveModelFile(BuildBidModel(OldTree(TBidSummaryKind::GrossRateTypeID, {{1, 9999}})),
                models + "HQTBProject.RDM");
  BreakTable(models + "HQTBProject.RDM", "BidSummary");
  const Text project = Projects() + "lenient.WNX2";
  ForceDirectories(Projects());
  WriteProjectArchive(project, {{"RDMFiles/HQTBProject.RDM", models + "HQTBProject.RDM"}});
  RunBid(project, BidService(NewTree(5000), {}));
  ExpectReport(ReportDir("lenient.WNX2") + "lenient.txt", "bid_equal.txt", {{"{PROJECT}", project}});
  EXPECT_EQ(LoadTestModel(ReportDir("lenient.WNX2") + "lenient_Old.RDM")->GetState(), 1);
}

// With this field the number 2 marks the total, not 1 as with GrossRateTypeID. The 7000 of that
// record equals the upgraded total, while 111 and the root's 5000 do not, so the report shows
// which value was taken.
TEST_F(CompareBidReports, SummaryItemType) {
  const Text project = BidProject("items.WNR7", "Bid.RDM",
                                  OldTree(TBidSummaryKind::SummaryItemTypeID, {{1, 111}, {2, 7000}}), {});
  RunBid(project, BidService(NewTree(7000), {}));
  ExpectReport(ReportDir("items.WNR7") + "items.txt", "bid_summary_item_type.txt", {{"{PROJECT}", project}});
}

TEST_F(CompareBidReports, GrossRateTypeWithoutTotalRecord) {
  // The tree's root is not tried; the units are compared since the totals are not equal.
  const Text project =
      BidProject("nototal.WNX2", "Bid.RDM", OldTree(TBidSummaryKind::GrossRateTypeID, {{2, 5000}}), {});
  // The upgraded project is the old tree itself, with a root of 5000. Falling back to the old root
  // would make the totals equal, so the expected report depends on the total staying missing.
  // Without differing nodes, no unit needs comparing.
  RunBid(project, BidService(OldTree(), {}), true);
  ExpectReport(ReportDir("nototal.WNX2") + "nototal.txt", "bid_summary_no_total.txt",
               {{"{PROJECT}", project}});
}

TEST_F(CompareBidReports, SummaryWithNeitherTypeFieldUsesTheTree) {
  TBidModelPlan old = OldTree(TBidSummaryKind::Neither, {{0, 1}});
  // The root, not the summary's 1, must give the old total: 100000 against 100000.5 is within the
  // tolerance, though not equal, so the units are compared too.
  old.Nodes[0].Amount = 100000;
  const Text project = BidProject("neither.WNX2", "Bid.RDM", old, {{2, OldUnit(3000)}});
  TBidModelPlan upgraded = NewTree(100000.5);
  upgraded.Nodes.pop_back();
  RunBid(project, BidService(upgraded, {{2, NewUnit(3000.5)}}));
  const Text dir = ReportDir("neither.WNX2");
  ExpectReport(dir + "neither.txt", "bid_summary_neither.txt", {{"{PROJECT}", project}});
  ExpectReport(dir + "KPJ_2.txt", "bid_unit_changed.txt");
}

// The tolerance silences the project level alone. The totals differ by 5e-6 of their size, so the
// project report and dumps are left out, but unit 2 moves from 3000 to 3000.5, about 1.7e-4, and
// gets its report and both dumps.
TEST_F(CompareBidReports, UnattendedWithinToleranceStillWritesUnitFiles) {
  TBidModelPlan old = OldTree();
  old.Nodes[0].Amount = 100000;
  const Text project = BidProject("quiet.WNX2", "HQTBProject.RDM", old, {{2, OldUnit(3000)}});
  TBidModelPlan upgraded = NewTree(100000.5);
  upgraded.Nodes.pop_back();
  RunBid(project, BidService(upgraded, {{2, NewUnit(3000.5)}}), true);
  const Text dir = ReportDir("quiet.WNX2");
  EXPECT_FALSE(FileExists(dir + "quiet.txt"));
  EXPECT_FALSE(FileExists(dir + "quiet_New.RDM"));
  ExpectReport(dir + "KPJ_2.txt", "bid_unit_changed.txt");
  EXPECT_TRUE(FileExists(dir + "KPJ_2_New.RDM"));
  EXPECT_TRUE(FileExists(dir + "KPJ_2_Old.RDM"));
}

// Unit 2 has changed, but the archive holds no old model for it. The unit report is still written
// to say so, while neither dump is, not even the one of the new model that exists.
TEST_F(CompareBidReports, MissingOldUnitModel) {
  const Text project = BidProject("noold.WNX2", "HQTBProject.RDM", OldTree(), {});
  TBidModelPlan upgraded = NewTree();
  upgraded.Nodes.pop_back();
  RunBid(project, BidService(upgraded, {{2, NewUnit(3000.5)}}));
  const Text dir = ReportDir("noold.WNX2");
  ExpectReport(dir + "noold.txt", "bid_missing_old_unit.txt", {{"{PROJECT}", project}});
  ExpectReport(dir + "KPJ_2.txt", "bid_unit_no_old.txt");
  EXPECT_FALSE(FileExists(dir + "KPJ_2_New.RDM"));
  EXPECT_FALSE(FileExists(dir + "KPJ_2_Old.RDM"));
}

// The reverse of MissingOldUnitModel: the service names a file for unit 2 that does not exist.
// This is reported in the project report, which contains the path, and no unit files are written.
TEST_F(CompareBidReports, MissingNewUnitModel) {
  const Text project = BidProject("nonew.WNX2", "HQTBProject.RDM", OldTree(), {{2, OldUnit(3000)}});
  TBidModelPlan upgraded = NewTree();
  upgraded.Nodes.pop_back();
  const Text missing = FScratch / "gone/KPJ_2.RDM";
  RunBid(project, BidService(upgraded, {}, {{2, missing}}));
  const Text dir = ReportDir("nonew.WNX2");
  ExpectReport(dir + "nonew.txt", "bid_missing_new_unit.txt",
               {{"{PROJECT}", project}, {"{NEWUNIT}", missing}});
  EXPECT_FALSE(FileExists(dir + "KPJ_2.txt"));
  EXPECT_FALSE(FileExists(dir + "KPJ_2_Old.RDM"));
}

// Unit 2 has changed and its old model is packed, but the service supplies no file for it, so it
// is skipped without a unit report. In MissingNewUnitModel the service does give a path, and the
// missing file is reported.
TEST_F(CompareBidReports, UnitUnknownToTheServiceIsNotCompared) {
  const Text project = BidProject("unknown.WNX2", "HQTBProject.RDM", OldTree(), {{2, OldUnit(3000)}});
  TBidModelPlan upgraded = NewTree();
  upgraded.Nodes.pop_back();
  RunBid(project, BidService(upgraded, {}));
  const Text dir = ReportDir("unknown.WNX2");
  EXPECT_FALSE(FileExists(dir + "KPJ_2.txt"));
  const ComPtr<IKPJ5Service> noList = MakeInterface<IKPJ5Service, TTestBidService>(
      BuildBidModel(upgraded), std::map<std::int32_t, Text>{}, false);
  // The second run uses the same project and report folder, so the check after it covers both
  // runs.
  RunBid(project, noList);
  EXPECT_FALSE(FileExists(dir + "KPJ_2.txt"));
}

// Without the old project model there is no tree to compare, so the units are left alone although
// the model of unit 2 is packed. The unattended run still writes the report, and there is no old
// dump because there is nothing to save.
TEST_F(CompareBidReports, ProjectModelMissing) {
  const Text project = BidProject("noproject.WNX2", "", {}, {{2, OldUnit(3000)}});
  RunBid(project, BidService(NewTree(), {{2, NewUnit(3000.5)}}), true);
  const Text dir = ReportDir("noproject.WNX2");
  ExpectReport(dir + "noproject.txt", "bid_project_model_missing.txt", {{"{PROJECT}", project}});
  EXPECT_FALSE(FileExists(dir + "KPJ_2.txt"));
  EXPECT_FALSE(FileExists(dir + "noproject_Old.RDM"));
}

TEST_F(CompareBidReports, ServiceWithoutTenderBidInterfaceEndsTheRun) {
  const Text project = BidProject("plain.WNX2", "HQTBProject.RDM", OldTree(), {{2, OldUnit(3000)}});
  TBidModelPlan upgraded = NewTree();
  upgraded.Nodes.pop_back();
  // The upgraded model itself is usable; what the service lacks is the tender/bid interface, since
  // TTestUnitService is made for unit projects.
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestUnitService>(BuildBidModel(upgraded));
  // Constructed outside EXPECT_THROW, so the test also requires that construction succeeds and
  // that the assertion comes from Execute.
  TKPJ5BidFileComparer comparer(project, service, Projects(), Reports(), TSecretText());
  EXPECT_THROW(comparer.Execute(), EAssertionFailed);
}

}  // namespace
