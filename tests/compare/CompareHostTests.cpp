// Comparisons against the real host: projects of the first model layout opened and upgraded by
// the host's openers and migration scripts, then compared as the batch driver compares them.
#include <gtest/gtest.h>

#include "Common/KPJ5SysUtils.h"
#include "Host/KPJ5HostApplication.h"
#include "Platform/Application.h"
#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Compare/KPJ5BidFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "compare/CompareFixtures.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

// Fixture that installs a real host as the application's main window for the length of one test.
// OpenUnit and OpenBid reach it through TKPJ5SysUtils::GetApplication(), let it open the project
// and load the result into a service. The comparer then gets both sides: the upgraded model from
// that service and the old one from the project file.
class RealHost : public ::testing::Test {
 protected:
  void SetUp() override {
    TKPJ5HostOptions options;
    options.MigrationFolder = BinDir() + "migrations/";
    Application().SetMainWindow(MakeInterface<IKPJ5Application, TKPJ5HostApplication>(options));
  }
  // Takes the host out again, so that a later test in the same process does not find it as main
  // window.
  void TearDown() override { Application().SetMainWindow(nullptr); }

  Text Projects() const { return FScratch / "projects/"; }
  Text Reports() const { return FScratch / "reports/"; }

  // A template because the unit opener and the bid opener are separate interfaces that share these
  // setter names. The callbacks stand in for a user: a password request is cancelled, a question
  // is answered with no, and a deletion is carried out if the file still exists.
  template <class IOpener>
  static void RegisterCallbacks(IOpener& opener) {
    opener.SetOnPassword([](TSecretText&, const Text&, bool& cancel) { cancel = true; });
    opener.SetOnConfirm([](bool& answer) { answer = false; });
    opener.SetOnDeleteFile([](const Text&, const Text& fileName) {
      if (FileExists(fileName)) DeleteFile(fileName);
    });
  }

  // Opens the project through the host as the batch driver does.
  static ComPtr<IKPJ5Service> OpenUnit(const Text& path) {
    const ComPtr<IKPJ5UnitFileOpener> opener = TKPJ5SysUtils::GetApplication()->GetUnitFileOpener();
    // The callbacks must be in place before Open, which may already need their answers.
    RegisterCallbacks(*opener);
    Text note;
    const ComPtr<IKPJ5Project> project = opener->Open(path, TKPJ5UnitOpenOptions(), note);
    // EXPECT instead of ASSERT, because the ASSERT macros return without a value and do not
    // compile in a function that returns one. A null project is recorded as a failure, but the
    // code still goes on to Load.
    EXPECT_TRUE(project);
    const ComPtr<IKPJ5Service> service = TKPJ5SysUtils::GetApplication()->NewUnitProjectService("", "");
    Supports<IKPJ5UnitProjectService>(service)->Load(project, path, note, false);
    return service;
  }
  // Takes the same steps as OpenUnit with the bid interfaces, so a change to the order of opening
  // and loading belongs in both.
  static ComPtr<IKPJ5Service> OpenBid(const Text& path) {
    const ComPtr<IKPJ5BidFileOpener> opener = TKPJ5SysUtils::GetApplication()->GetBidFileOpener();
    RegisterCallbacks(*opener);
    Text note;
    bool upgraded = false;
    const ComPtr<IKPJ5Project> project = opener->Open(path, true, note, upgraded);
    EXPECT_TRUE(project);
    const ComPtr<IKPJ5Service> service = TKPJ5SysUtils::GetApplication()->NewBidProjectService("");
    Supports<IKPJ5BidProjectService>(service)->Load(project, path, note, false);
    return service;
  }

  TScratchFolder FScratch{"host"};
};

// A unit model of the first layout: a pricing program whose project cost the upgrade
// recomputes, fee categories without their own IDs, templates of the withdrawn 2008 quota and
// separate template items.
ComPtr<IRDMModel> FirstLayoutUnit() {
  TModelBuilder builder;
  // The stored cost (type 1) is 1000.5, while the other records add up to 600 + 300 + 100.0049 =
  // 1000.0049. This gap of 0.4951 is what makes a recomputed cost differ from the stored one.
  builder.Database("BusinessDB")
      .Table("Summary", {{"GrossRateTypeID", TRDMFieldType::Integer}, {"Amount", TRDMFieldType::Float}})
      .Macro("JZMJ", "建筑面积", "100")
      .Macro("DEZJF", "定额直接费", "[2]")
      .Macro("GLF", "管理费", "[3]")
      .Records({{{"GrossRateTypeID", 1}, {"Amount", 1000.5}},
                {{"GrossRateTypeID", 2}, {"Amount", 600.0}},
                {{"GrossRateTypeID", 3}, {"Amount", 300.0}},
                {{"GrossRateTypeID", 6}, {"Amount", 100.0049}}})
      .Table("TradeSummary", {{"Code", TRDMFieldType::String}, {"Description", TRDMFieldType::String}})
      .Records({{{"Code", "JZ"}, {"Description", "建筑工程"}},
                {{"Code", "SZ"}, {"Description", "市政工程"}},
                {{"Code", "ZY90"}, {"Description", "专业90"}}})
      .Table("BQTradeSummary", {{"Description", TRDMFieldType::String}})
      .Records({{{"Description", "土建"}}, {{"Description", "安装"}}})
      .Table("GrossRateTempletDict",
             {{"Code", TRDMFieldType::String}, {"Description", TRDMFieldType::String}})
      .SubTable("TempletDetail", {{"Code", TRDMFieldType::String}, {"Description", TRDMFieldType::String}})
      .Record({{"Code", "T01"}, {"Description", "建筑"}}, 1)
      .Detail(1, "TempletDetail", {{"Code", "I01"}, {"Description", "人工费"}})
      .Detail(1, "TempletDetail", {{"Code", "FXF"}, {"Description", "风险费"}})
      .Record({{"Code", "DE2008-01"}, {"Description", "旧定额"}}, 2)
      .Detail(2, "TempletDetail", {{"Code", "I02"}, {"Description", "材料费"}})
      .Record({{"Code", "T03"}, {"Description", "安装"}}, 3)
      .Detail(3, "TempletDetail", {{"Code", "I03"}, {"Description", "机械费"}})
      .Table("GrossRateTempletItem",
             {{"GrossRateTempletID", TRDMFieldType::Reference, "GrossRateTempletDict"},
              {"Code", TRDMFieldType::String},
              {"Description", TRDMFieldType::String}})
      .Records({{{"GrossRateTempletID", 1}, {"Code", "I01"}, {"Description", "人工费"}},
                {{"GrossRateTempletID", 1}, {"Code", "FXF"}, {"Description", "风险费"}},
                {{"GrossRateTempletID", 2}, {"Code", "I02"}, {"Description", "材料费"}},
                {{"GrossRateTempletID", 3}, {"Code", "I03"}, {"Description", "机械费"}}});
  return builder.Model();
}

// A unit of a tender/bid project: only its pricing program, the stored cost `stored` and fee
// lines adding up to `lines`.
ComPtr<IRDMModel> FirstLayoutBidUnit(double stored, double lines) {
  TModelBuilder builder;
  // The two fee records split the sum: for lines = 3000 they hold 2000 and 1000. The total differs
  // after recomputation when `stored` and `lines` differ, as with 3000.5 against 3000.
  builder.Database("BusinessDB")
      .Table("Summary", {{"GrossRateTypeID", TRDMFieldType::Integer}, {"Amount", TRDMFieldType::Float}})
      .Records({{{"GrossRateTypeID", 1}, {"Amount", stored}},
                {{"GrossRateTypeID", 2}, {"Amount", lines - 1000}},
                {{"GrossRateTypeID", 3}, {"Amount", 1000.0}}});
  return builder.Model();
}

TEST_F(RealHost, UnitProjectUpgradedByTheHost) {
  const Text model = FScratch / "old.rdm";
  SaveModelFile(FirstLayoutUnit(), model);
  ForceDirectories(Projects());
  const Text project = Projects() + "upgrade.KPJ5";
  WriteProjectArchive(project, {{"Project.rdm", model}});
  const ComPtr<IKPJ5Service> service = OpenUnit(project);
  {
    // The inner block destroys the comparer, which was given the service, before the service is
    // closed.
    TKPJ5JobFileComparer comparer(project, service, Projects(), Reports(), TSecretText());
    comparer.SetUnattended(true);
    comparer.AddLine("升级工程：" + project);
    comparer.Execute();
  }
  service->Close();
  // The project path lies in the scratch folder and changes from run to run, so the expected file
  // holds {PROJECT} in its place.
  ExpectReportFile(Reports() + "升级报告/upgrade.KPJ5/upgrade.txt", "host_unit.txt",
                   {{"{PROJECT}", project}});
  EXPECT_TRUE(FileExists(Reports() + "升级报告/upgrade.KPJ5/upgrade_New.RDM"));
  EXPECT_TRUE(FileExists(Reports() + "升级报告/upgrade.KPJ5/upgrade_Old.RDM"));
}

// Unit 2 stores 3000.5 over fee lines of 3000, so its cost changes in the upgrade; unit 3 stores
// 2000 over lines of 2000 and keeps its cost. The old project total is 3000.5 + 2000 = 5000.5,
// given both by the root node and by the summary record of type 1. A unit report is therefore
// expected for unit 2 and none for unit 3.
TEST_F(RealHost, TenderBidProjectUpgradedByTheHost) {
  const Text models = FScratch / "old/";
  ForceDirectories(models);
  SaveModelFile(
      BuildBidModel(
          {{{1, 0, 5000.5}, {2, 2, 3000.5}, {3, 2, 2000}}, TBidSummaryKind::GrossRateTypeID, {{1, 5000.5}}}),
      models + "HQTBProject.RDM");
  // The number in the file name ties a unit model to the tree node with that ID, here nodes 2 and
  // 3.
  SaveModelFile(FirstLayoutBidUnit(3000.5, 3000), models + "KPJ_2.RDM");
  SaveModelFile(FirstLayoutBidUnit(2000, 2000), models + "KPJ_3.RDM");
  ForceDirectories(Projects());
  const Text project = Projects() + "tender.WNX2";
  WriteProjectArchive(project, {{"RDMFiles/HQTBProject.RDM", models + "HQTBProject.RDM"},
                                {"RDMFiles/KPJ_2.RDM", models + "KPJ_2.RDM"},
                                {"RDMFiles/KPJ_3.RDM", models + "KPJ_3.RDM"}});
  const ComPtr<IKPJ5Service> service = OpenBid(project);
  {
    TKPJ5BidFileComparer comparer(project, service, Projects(), Reports(), TSecretText());
    comparer.AddLine("升级工程：" + project);
    comparer.Execute();
  }
  service->Close();
  const Text dir = Reports() + "升级报告/tender.WNX2/";
  ExpectReportFile(dir + "tender.txt", "host_bid.txt", {{"{PROJECT}", project}});
  ExpectReportFile(dir + "KPJ_2.txt", "host_bid_unit.txt", {});
  EXPECT_TRUE(FileExists(dir + "KPJ_2_New.RDM"));
  EXPECT_FALSE(FileExists(dir + "KPJ_3.txt"));
}

}  // namespace
