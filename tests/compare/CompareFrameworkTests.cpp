// The comparison framework: placement of reports and dumps in the report tree, the working
// folder, model loading and clean-up, and the macro analysis.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>

#include "Common/KPJ5RDMUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5BidFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "Tools/UpdateTest/Compare/KPJ5MacroParser.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "compare/CompareFixtures.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

// A comparer that compares nothing, for the framework's own operations.
class TProbeComparer : public TKPJ5BaseFileComparer {
 public:
  using TKPJ5BaseFileComparer::TKPJ5BaseFileComparer;
  // The empty body lets tests call the framework's operations one at a time; the using line below
  // opens ExtractProject to them.
  void Execute() override {}
  using TKPJ5BaseFileComparer::ExtractProject;
};

// Returns the names directly inside the folder, hidden ones included and the dot entries left out.
// Directory order is not fixed, so the names are sorted and can be compared with a literal list.
// The order goes by bytes: "b.txt" comes before "b_New.RDM" because '.' sorts below '_', and
// "KPJ_2.txt" before "bid.txt".
std::vector<Text> FolderNames(const Text& folder) {
  std::vector<Text> names;
  for (const TSearchRec& entry : FindEntries(folder, "*", faAnyFile | faHidden)) {
    if (!IsDotEntry(entry.Name)) names.push_back(entry.Name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// ---- report tree ---------------------------------------------------------------------------

class ReportTree : public ::testing::Test {
 protected:
  // Both paths end in a delimiter, and the tests append relative paths to them directly. Neither
  // call creates its folder.
  Text Projects() const { return FScratch / "proj/"; }
  Text Out() const { return FScratch / "out/"; }

  // Packs the standard old model as entry "Project.rdm" into an archive at the given path below
  // the project folder, making the parent folders first. The archive gets no password, which fits
  // the empty TSecretText that RunUnit passes.
  Text UnitProject(const Text& relative) {
    const Text model = FScratch / "old.rdm";
    SaveModelFile(BuildUnitModel(StandardOldUnit()), model);
    const Text project = Projects() + relative;
    ForceDirectories(ExtractFilePath(project));
    WriteProjectArchive(project, {{"Project.rdm", model}});
    return project;
  }

  // The old model comes out of the project archive, the new one straight from memory through the
  // service. The report folder is handed over exactly as given, so a test can leave off the
  // trailing delimiter.
  void RunUnit(const Text& project, const Text& reportFolder) {
    const ComPtr<IKPJ5Service> service =
        MakeInterface<IKPJ5Service, TTestUnitService>(BuildUnitModel(StandardNewUnit()));
    TKPJ5JobFileComparer comparer(project, service, Projects(), reportFolder, TSecretText());
    comparer.Execute();
  }

  TScratchFolder FScratch{"tree"};
};

TEST_F(ReportTree, ProjectInASubfolder) {
  // The project's file name, extension included, becomes a folder of the report tree: "a/b.KPJ5"
  // below the project folder gives "升级报告/a/b.KPJ5/" below the report folder. The files in it carry
  // the name without the extension.
  const Text project = UnitProject("a/b.KPJ5");
  RunUnit(project, Out());
  const Text dir = Out() + "升级报告/a/b.KPJ5/";
  EXPECT_EQ(FolderNames(dir), (std::vector<Text>{"b.txt", "b_New.RDM", "b_Old.RDM"}));
  // The two parent levels are listed as well, so a report or dump placed beside the expected
  // folder would fail the test.
  EXPECT_EQ(FolderNames(Out()), std::vector<Text>{"升级报告"});
  EXPECT_EQ(FolderNames(Out() + "升级报告/"), std::vector<Text>{"a"});
}

TEST_F(ReportTree, ProjectDirectlyInTheProjectFolder) {
  const Text project = UnitProject("b.KPJ5");
  // A report folder given without its trailing delimiter lands in the same place.
  RunUnit(project, ExcludeTrailingPathDelimiter(Out()));
  EXPECT_EQ(FolderNames(Out() + "升级报告/b.KPJ5/"), (std::vector<Text>{"b.txt", "b_New.RDM", "b_Old.RDM"}));
}

TEST_F(ReportTree, NamesWithSeveralDotsKeepAllButTheLastExtension) {
  // Only ".KPJ5" is cut off: "b.c.KPJ5" gives the stem "b.c", while the folder keeps the full
  // name.
  const Text project = UnitProject("x/y/b.c.KPJ5");
  RunUnit(project, Out());
  EXPECT_EQ(FolderNames(Out() + "升级报告/x/y/b.c.KPJ5/"),
            (std::vector<Text>{"b.c.txt", "b.c_New.RDM", "b.c_Old.RDM"}));
}

TEST_F(ReportTree, UnitFilesOfATenderBidProjectInASubfolder) {
  const Text models = FScratch / "bid/";
  ForceDirectories(models);
  // Node rows are ID, NodeType, Amount. Node 2 ties three things together: its row here, the entry
  // "KPJ_2.RDM" in the archive and key 2 in the map of the service. Changing one of them means
  // changing the others.
  SaveModelFile(BuildBidModel({{{1, 0, 10}, {2, 2, 5}}}), models + "HQTBProject.RDM");
  SaveModelFile(BuildUnitModel(StandardOldUnit()), models + "KPJ_2.RDM");
  SaveModelFile(BuildUnitModel(StandardNewUnit()), models + "new.RDM");
  const Text project = Projects() + "t/bid.WNX2";
  ForceDirectories(ExtractFilePath(project));
  WriteProjectArchive(project, {{"RDMFiles/HQTBProject.RDM", models + "HQTBProject.RDM"},
                                {"RDMFiles/KPJ_2.RDM", models + "KPJ_2.RDM"}});
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestBidService>(
      BuildBidModel({{{1, 0, 11}, {2, 2, 6}}}), std::map<std::int32_t, Text>{{2, models + "new.RDM"}});
  TKPJ5BidFileComparer comparer(project, service, Projects(), Out(), TSecretText());
  comparer.Execute();
  // Reports of the project and of its unit share one folder. The project's three files take their
  // stem from the archive name "bid", the unit's three from its entry name "KPJ_2".
  EXPECT_EQ(FolderNames(Out() + "升级报告/t/bid.WNX2/"),
            (std::vector<Text>{"KPJ_2.txt", "KPJ_2_New.RDM", "KPJ_2_Old.RDM", "bid.txt", "bid_New.RDM",
                               "bid_Old.RDM"}));
}

TEST_F(ReportTree, MirrorPathAndReportDirFor) {
  ForceDirectories(Projects());
  // An empty project path and no service are enough here, because the path operations work on the
  // folders given to the constructor and nothing is extracted.
  TProbeComparer probe(Text(), nullptr, Projects(), Out(), TSecretText());
  // The project folder at the front of the path is exchanged for the target: "proj/p/q/r.KPJ5"
  // becomes "m/p/q/r.KPJ5". The call also creates the parent folders, as the next line checks.
  EXPECT_EQ(probe.MirrorPath(FScratch / "m/", Projects() + "p/q/r.KPJ5"), FScratch / "m/p/q/r.KPJ5");
  EXPECT_TRUE(DirectoryExists(FScratch / "m/p/q/"));
  // Only the exact project folder text is replaced.
  EXPECT_EQ(probe.MirrorPath(FScratch / "m/", FScratch / "PROJ/r.KPJ5"), FScratch / "PROJ/r.KPJ5");
  // Unlike MirrorPath, which treats the last part as a file, this one turns "r.KPJ5" into a
  // folder, creates it and returns it with a trailing delimiter.
  EXPECT_EQ(probe.ReportDirFor(Projects() + "p/r.KPJ5"), Out() + "升级报告/p/r.KPJ5/");
  EXPECT_TRUE(DirectoryExists(Out() + "升级报告/p/r.KPJ5/"));
}

TEST_F(ReportTree, AReportNameLongerThanTheFileSystemAllowsIsTheProjectsFailure) {
  // The limit is inclusive and applies to the last part of the path, not to its whole length: 255
  // bytes pass and 256 raise. It counts bytes, so a name of Chinese characters, three bytes each
  // in UTF-8, reaches it at 85 characters.
  RequireReportNameFits(Out() + Text(MaxEntryNameBytes, 'x'));
  const TRaisedError raised =
      RaisedBy([&] { RequireReportNameFits(Out() + Text(MaxEntryNameBytes + 1, 'x')); });
  EXPECT_EQ(raised.Message, Format("报告文件名[%s]有 256 字节，超过文件系统允许的 255 字节", Text(256, 'x')));
  // The kind puts the error on the project's own data, while the code still carries the system's
  // error number for a name that is too long.
  EXPECT_EQ(raised.Kind, TErrorKind::ProjectData);
  EXPECT_EQ(raised.Code, ENAMETOOLONG);
}

TEST_F(ReportTree, SavedLinesEndInCRLF) {
  TProbeComparer probe(Text(), nullptr, Projects(), Out(), TSecretText());
  probe.AddLine("一");
  // A line that already ends in a break keeps it and gets another one on saving, so this entry
  // yields "二" followed by an empty line. The empty entry after it adds the last CRLF of the
  // expected bytes.
  probe.AddLine("二\r\n");
  probe.AddLine("");
  probe.SaveLinesTo(FScratch / "lines.txt");
  EXPECT_EQ(ReadFileBytes(FScratch / "lines.txt"), "一\r\n二\r\n\r\n\r\n");
}

// ---- flags ---------------------------------------------------------------------------------

TEST(ComparerFlags, NeedsReport) {
  TScratchFolder scratch("flags");
  // The flags of a fresh comparer: both false, not unattended, so a report is due.
  TProbeComparer probe(Text(), nullptr, scratch.Path(), scratch.Path(), TSecretText());
  EXPECT_FALSE(probe.WithinTolerance());
  EXPECT_FALSE(probe.TotalsEqual());
  EXPECT_TRUE(probe.NeedsReport());
  // Unattended mode does not waive the report by itself; with both flags still false one remains
  // due.
  probe.SetUnattended(true);
  EXPECT_TRUE(probe.NeedsReport());
  // The other half of the table: an identical-totals unit comparison.
  const auto comparer = TKPJ5JobFileComparer::CreateForModels(BuildUnitModel(StandardOldUnit()),
                                                              BuildUnitModel(StandardNewUnit()),
                                                              scratch.Path(), scratch.Path(), TSecretText());
  comparer->Execute();
  // Equal totals of 1000.5 do not suppress the report while the comparer is attended. The mode may
  // be switched after Execute, because NeedsReport answers from the mode at the time of the call.
  EXPECT_TRUE(comparer->NeedsReport());
  comparer->SetUnattended(true);
  EXPECT_FALSE(comparer->NeedsReport());
}

// A unit comparer of the standard models with the given totals, its totals compared.
std::unique_ptr<TKPJ5JobFileComparer> UnitTotalsCompared(double oldTotal, double newTotal,
                                                         const Text& folder) {
  // Only the amount of the first Summary row is replaced, so the standard plans must keep a
  // Summary table with at least one row, and that row must be the one the totals are taken from.
  TUnitModelPlan old = StandardOldUnit();
  (*old.Summary)[0].second = oldTotal;
  TUnitModelPlan upgraded = StandardNewUnit();
  (*upgraded.Summary)[0].second = newTotal;
  auto unit = TKPJ5JobFileComparer::CreateForModels(BuildUnitModel(old), BuildUnitModel(upgraded), folder,
                                                    folder, TSecretText());
  // CompareTotals runs without the rest of Execute, so the first line of the comparer is the
  // totals block and the flags reflect the totals alone.
  unit->CompareTotals();
  return unit;
}

TEST(ComparerFlags, TenderBidToleranceRule) {
  // Unit rule on 100 / 100.004: abnormal; the tender/bid rule judges the rounded difference 0.
  TScratchFolder scratch("rule");
  const auto unit = UnitTotalsCompared(100, 100.004, scratch.Path());
  // The two flags are independent. The difference of 0.004 rounds to 0, which makes the totals
  // equal, yet the unit rule still finds the project out of tolerance.
  EXPECT_TRUE(unit->TotalsEqual());
  EXPECT_FALSE(unit->WithinTolerance());

  const Text models = scratch / "m/";
  ForceDirectories(models);
  // The project model is named "Bid.RDM" here and "HQTBProject.RDM" in the report tree test; the
  // tender/bid comparer has to find it under either name.
  SaveModelFile(BuildBidModel({{{1, 0, 100}}}), models + "Bid.RDM");
  WriteProjectArchive(scratch / "p.WNX2", {{"RDMFiles/Bid.RDM", models + "Bid.RDM"}});
  TKPJ5BidFileComparer bid(scratch / "p.WNX2",
                           MakeInterface<IKPJ5Service, TTestBidService>(BuildBidModel({{{1, 0, 100.004}}}),
                                                                        std::map<std::int32_t, Text>{}),
                           scratch.Path(), scratch.Path(), TSecretText());
  bid.CompareTotals();
  EXPECT_TRUE(bid.TotalsEqual());
  EXPECT_TRUE(bid.WithinTolerance());
  // The report text must agree with the flag: "否" after 1.4 says the project is not abnormal.
  EXPECT_NE(bid.Lines()[0].find("1.4 是否异常工程:否  \r\n"), Text::npos);
}

TEST(ComparerFlags, ZeroOldTotalIsNeverWithinTolerance) {
  TScratchFolder scratch("zero");
  const auto unit = UnitTotalsCompared(0, 0.001, scratch.Path());
  EXPECT_FALSE(unit->WithinTolerance());
  // The difference 0.001 - 0 is printed rounded, as 0, while the new total keeps its 0.001. The
  // project is still marked abnormal, so the verdict cannot be read off the printed difference.
  const Text block =
      "  1.总价比较：\r\n    1.1 升级前总价为:0   \r\n    1.2 升级后总价为:0.001  \r\n    1.3 差额为:0  \r\n"
      "    1.4 是否异常工程:是  \r\n";
  // Comparing just the leading part leaves later text of the same line free to change. A line
  // shorter than the block fails too, since substr then returns fewer bytes.
  EXPECT_EQ(unit->Lines()[0].substr(0, block.size()), block);
}

TEST(ComparerRecords, FindRecordByInt) {
  // Two records share the value 1, with IDs 20 and 30, and the record with ID 10 comes first with
  // another value. A search for 1 must therefore skip ID 10 and stop at ID 20, the first match in
  // table order.
  TModelBuilder builder;
  builder.Database("BusinessDB")
      .Table("Summary", {{"GrossRateTypeID", TRDMFieldType::Integer}})
      .Record({{"GrossRateTypeID", 3}}, 10)
      .Record({{"GrossRateTypeID", 1}}, 20)
      .Record({{"GrossRateTypeID", 1}}, 30);
  const ComPtr<IRDMTable> table = builder.Model()->GetDatabase(0)->TableByName("Summary");
  ComPtr<IRDMRecord> record;
  TKPJ5BaseFileComparer::FindRecordByInt(table, "GrossRateTypeID", 1, record);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetID(), 20);
  // A search without a match leaves the caller's variable alone, so it still holds record 20 from
  // the search before. A caller that wants to detect a miss has to clear the variable first.
  TKPJ5BaseFileComparer::FindRecordByInt(table, "GrossRateTypeID", 7, record);
  ASSERT_TRUE(record) << "no match keeps what the variable held";
  EXPECT_EQ(record->GetID(), 20);
}

// ---- working folder ------------------------------------------------------------------------

class WorkFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // These tests plant files, links and folders in the temp root: only in a test's own one.
    if (GetEnvironmentVariable("TMPDIR").empty())
      GTEST_SKIP() << "run by ctest, which gives the test a TMPDIR";
    // The path stays the same for later calls of Path(), but the folder is gone and is not made
    // again by asking for the path. That leaves the place free for a test to plant a link or a
    // file there before it constructs a comparer.
    DeleteDirectory(FWork.Path());
    const Text model = FScratch / "old.rdm";
    SaveModelFile(BuildUnitModel(StandardOldUnit()), model);
    FProject = FScratch / "p.KPJ5";
    // The second entry lies in a subfolder, so extraction has to create folders as well; its
    // content does not matter and reuses the model's bytes.
    WriteProjectArchive(FProject, {{"Project.rdm", model}, {"sub/readme.txt", model}});
  }
  void TearDown() override {
    // The delimiter must go: with a trailing slash the system resolves a link to its target, and
    // the check would look at the victim folder instead of the link.
    const Text work = ExcludeTrailingPathDelimiter(FWork.Path());
    if (IsSymbolicLink(work)) DeleteFile(work);
  }

  TScratchFolder FScratch{"work"};
  TKPJ5WorkFolder FWork;
  Text FProject;
};

TEST_F(WorkFolder, IsAFolderOfThisProcessInsideThisUsersPrivateFolderInTheTempRoot) {
  const Text work = FWork.Path();
  const Text own = TKPJ5WorkFolder::PrivateFolderPath();
  EXPECT_EQ(ExtractFilePath(ExcludeTrailingPathDelimiter(work)), own);
  // Three levels are checked: the temp root, then one folder per user, then one folder per run.
  // The effective user ID in the middle name keeps users of a shared temp root apart.
  EXPECT_EQ(ExtractFilePath(ExcludeTrailingPathDelimiter(own)), TempRoot());
  EXPECT_NE(own.find(IntToStr(::geteuid())), Text::npos);
  // Passing &FWork makes the comparer work in the fixture's folder. Its constructor also creates
  // the folder again after SetUp deleted it, which the lstat calls below depend on.
  TProbeComparer probe(FProject, nullptr, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork});
  EXPECT_EQ(probe.WorkFolder(), work);
  for (const Text& folder : {own, work}) {
    struct stat info {};
    // lstat without the trailing slash looks at the entry itself, so a link to a suitable folder
    // would not pass for the folder.
    ASSERT_EQ(::lstat(ExcludeTrailingPathDelimiter(folder).c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST_F(WorkFolder, MessagesNameItsFilesInThePrivateFolder) {
  const Text work = FWork.Path();
  const Text own = TKPJ5WorkFolder::PrivateFolderPath();
  // The run folder's name differs from run to run, so messages that quote it could not be compared
  // between runs. StableMessage replaces it with the private folder's path; a path outside the
  // working folder, as in the next check, stays untouched.
  EXPECT_EQ(FWork.StableMessage("文件[" + work + "RDMFiles/KPJ_2.RDM]不存在"),
            "文件[" + own + "RDMFiles/KPJ_2.RDM]不存在");
  EXPECT_EQ(FWork.StableMessage("文件[" + FProject + "]"), "文件[" + FProject + "]");
}

TEST_F(WorkFolder, ItsRemovalTakesThePrivateFolderOnlyWhenNoOtherRunUsesIt) {
  const Text own = TKPJ5WorkFolder::PrivateFolderPath();
  // Nothing of earlier programs in this temp folder.
  ASSERT_TRUE(FWork.Remove());
  ASSERT_TRUE(DeleteDirectory(own));
  const Text work = FWork.Path();
  // This folder stands for another run that shares the private folder. Its name holds no process
  // ID, so it is not taken for the leftover of an ended process.
  WriteFileBytes(own + "run-other/keep.txt", "keep");
  WriteFileBytes(work + "left.rdm", "left");
  // The working folder is removed although it still holds a file. The private folder must survive,
  // because "run-other" is in it.
  ASSERT_TRUE(FWork.Remove());
  EXPECT_FALSE(DirectoryExists(work));
  EXPECT_EQ(ReadFileBytes(own + "run-other/keep.txt"), "keep");
  ASSERT_TRUE(DeleteDirectory(own + "run-other"));
  // With the neighbour gone, this second round leaves the private folder empty, and the last
  // Remove is expected to take it along.
  const Text next = FWork.Path();
  EXPECT_NE(next, work) << "a fresh folder after the removal";
  ASSERT_TRUE(FWork.Remove());
  EXPECT_FALSE(DirectoryExists(own));
}

TEST_F(WorkFolder, ALinkPlantedAtThePrivateFolderIsRefusedNotFollowed) {
  const Text victim = FScratch / "victim/";
  WriteFileBytes(victim + "keep.txt", "keep");
  // Remove makes the fixture forget its path, so the next Path() has to go through the private
  // folder again. Without this step it would return the remembered path and never meet the link.
  ASSERT_TRUE(FWork.Remove());
  const Text own = ExcludeTrailingPathDelimiter(TKPJ5WorkFolder::PrivateFolderPath());
  DeleteDirectory(own);
  std::filesystem::create_directory_symlink(ExcludeTrailingPathDelimiter(victim), own);
  EXPECT_THROW(FWork.Path(), EInOutError);
  // The link must neither be replaced nor followed: it is still there, and no run folder has
  // appeared in the victim.
  EXPECT_TRUE(IsSymbolicLink(own));
  EXPECT_EQ(FolderNames(victim), std::vector<Text>{"keep.txt"});
  // The link has to go before TearDown, which asks for FWork.Path() again and would run into the
  // same refusal.
  DeleteFile(own);
}

TEST_F(WorkFolder, ExtractionTouchesNothingElseInTheTempRoot) {
  const Text root = TempRoot();
  // Three kinds of neighbours are planted: a plain folder, a folder whose name resembles the
  // program's own, and a loose file. Extraction must leave them all as they are.
  WriteFileBytes(root + "neighbour/keep.txt", "keep");
  WriteFileBytes(root + "KPJ5UpdateTest-0000/keep.txt", "keep");
  WriteFileBytes(root + "loose.txt", "loose");
  // Leftovers of an earlier extraction go; the folder opened to others is made private again.
  WriteFileBytes(FWork.Path() + "stale/old.rdm", "stale");
  // The list is taken after the private folder and the neighbours exist, so an equal list later
  // means that extraction added and removed nothing at the top of the temp root.
  const std::vector<Text> before = FolderNames(root);
  ::chmod(ExcludeTrailingPathDelimiter(FWork.Path()).c_str(), 0777);
  TProbeComparer probe(FProject, nullptr, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork});
  probe.ExtractProject();
  // The folder named "stale" is missing from the list: extraction empties the working folder
  // first, so a model of an earlier project cannot be mistaken for one of this project.
  EXPECT_EQ(FolderNames(probe.WorkFolder()), (std::vector<Text>{"Project.rdm", "sub"}));
  EXPECT_EQ(FolderNames(root), before);
  EXPECT_EQ(ReadFileBytes(root + "neighbour/keep.txt"), "keep");
  EXPECT_EQ(ReadFileBytes(root + "KPJ5UpdateTest-0000/keep.txt"), "keep");
  EXPECT_EQ(ReadFileBytes(root + "loose.txt"), "loose");
  struct stat info {};
  ASSERT_EQ(::lstat(ExcludeTrailingPathDelimiter(probe.WorkFolder()).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  DeleteDirectory(root + "neighbour");
  DeleteDirectory(root + "KPJ5UpdateTest-0000");
  DeleteFile(root + "loose.txt");
}

TEST_F(WorkFolder, ALinkPlantedInItsPlaceIsRefusedNotFollowed) {
  const Text victim = FScratch / "victim/";
  WriteFileBytes(victim + "keep.txt", "keep");
  const Text work = ExcludeTrailingPathDelimiter(FWork.Path());
  std::filesystem::create_directory_symlink(ExcludeTrailingPathDelimiter(victim), work);
  // The service holds no model, since both constructors are expected to fail at the working folder
  // before a comparison could start.
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestUnitService>(nullptr);
  EXPECT_THROW(
      TKPJ5JobFileComparer(FProject, service, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork}),
      Exception);
  EXPECT_THROW(
      TKPJ5BidFileComparer(FProject, service, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork}),
      Exception);
  // The refusal leaves the link in place, and the victim keeps its single file with the same
  // bytes.
  EXPECT_TRUE(IsSymbolicLink(work));
  EXPECT_EQ(FolderNames(victim), std::vector<Text>{"keep.txt"});
  EXPECT_EQ(ReadFileBytes(victim + "keep.txt"), "keep");
}

TEST_F(WorkFolder, ALinkPlantedAfterConstructionIsRefusedToo) {
  TProbeComparer probe(FProject, nullptr, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork});
  const Text victim = FScratch / "victim/";
  WriteFileBytes(victim + "keep.txt", "keep");
  const Text work = ExcludeTrailingPathDelimiter(probe.WorkFolder());
  // The constructor accepted a proper folder; the swap happens afterwards. Extraction must
  // therefore check the place again and not rely on the check made at construction.
  DeleteDirectory(work);
  std::filesystem::create_directory_symlink(ExcludeTrailingPathDelimiter(victim), work);
  EXPECT_THROW(probe.ExtractProject(), Exception);
  EXPECT_EQ(FolderNames(victim), std::vector<Text>{"keep.txt"});
}

TEST_F(WorkFolder, AFileInItsPlaceIsRefused) {
  const Text work = ExcludeTrailingPathDelimiter(FWork.Path());
  WriteFileBytes(work, "not a folder");
  EXPECT_THROW(TProbeComparer(FProject, nullptr, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork}),
               Exception);
  EXPECT_EQ(ReadFileBytes(work), "not a folder");
  // TearDown removes a link but not a plain file, so this test clears its own.
  DeleteFile(work);
}

TEST_F(WorkFolder, SomeoneElsesFolderIsRefused) {
  // Handing over a folder takes root, and root can write to it whoever owns it. The refusal must
  // therefore come from comparing the owner, not from a denied access.
  if (::geteuid() != 0) GTEST_SKIP() << "needs to hand a folder to another user";
  const Text work = ExcludeTrailingPathDelimiter(FWork.Path());
  ForceDirectories(work + "/inner");
  WriteFileBytes(work + "/inner/theirs.txt", "theirs");
  ASSERT_EQ(::chown(work.c_str(), 4242, 4242), 0);
  EXPECT_THROW(TProbeComparer(FProject, nullptr, FScratch.Path(), FScratch.Path(), TSecretText(), {&FWork}),
               Exception);
  EXPECT_EQ(ReadFileBytes(work + "/inner/theirs.txt"), "theirs");
  // Ownership is handed back so that the later clean-up again finds a folder of this user.
  ASSERT_EQ(::chown(work.c_str(), 0, 0), 0);
}

TEST_F(WorkFolder, AMissingProjectFileEndsTheConstructor) {
  // A missing archive, a missing model file and a file that is no archive all fail in the
  // constructor, so the caller never holds a comparer without its project. For the last one the
  // archive library's own exception type comes through.
  const ComPtr<IKPJ5Service> service = MakeInterface<IKPJ5Service, TTestUnitService>(nullptr);
  EXPECT_THROW(TKPJ5JobFileComparer(FScratch / "none.KPJ5", service, FScratch.Path(), FScratch.Path(),
                                    TSecretText(), {&FWork}),
               Exception);
  EXPECT_THROW(TKPJ5JobFileComparer(FScratch / "none.RDM", service, FScratch.Path(), FScratch.Path(),
                                    TSecretText(), {&FWork}),
               Exception);
  WriteFileBytes(FScratch / "junk.KPJ5", "not an archive");
  EXPECT_THROW(TKPJ5JobFileComparer(FScratch / "junk.KPJ5", service, FScratch.Path(), FScratch.Path(),
                                    TSecretText(), {&FWork}),
               EZipFileException);
}

// ---- model loading -------------------------------------------------------------------------

class ModelLoading : public ::testing::Test {
 protected:
  // A model with what the clean-up removes: two resource factors' rules and the building-area
  // macro of the fee-category details (at `position` in that macro list).
  Text ModelWithLeftovers(int position) {
    // Price carries a rule as well and serves as the control: clean-up must leave it. The last
    // Schema call points the builder at the sub-table's schema, so the macros added below land
    // there and not on TradeSummary itself.
    TModelBuilder builder;
    builder.Database("BusinessDB")
        .Table("Resource", {{"SWCFactor", TRDMFieldType::Float},
                            {"PrimaryMaterialFactor", TRDMFieldType::Float},
                            {"Price", TRDMFieldType::Float}})
        .FieldText("SWCFactor", "[Price]*0.9")
        .FieldText("PrimaryMaterialFactor", "1.1")
        .FieldText("Price", "[Base]")
        .Record({{"Price", 3.5}})
        .Table("TradeSummary", {{"Description", TRDMFieldType::String}})
        .SubTable("SummaryDetail", {{"Amount", TRDMFieldType::Float}})
        .Record({{"Description", "建筑工程"}}, 1)
        .Schema("TradeSummary.SummaryDetail");
    const std::vector<Text> codes = {"A", "B"};
    // The loop runs one step past the two codes so that position 2 can append the macro at the
    // end. Position 1 gives A, JZMJ, B and position 0 gives JZMJ, A, B.
    for (int i = 0; i <= static_cast<int>(codes.size()); ++i) {
      if (i == position) builder.Macro("JZMJ", "建筑面积", "100");
      if (i < static_cast<int>(codes.size())) builder.Macro(codes[static_cast<size_t>(i)], "宏", "1");
    }
    const Text file = FScratch / Format("leftovers%d.rdm", position);
    builder.SaveTo(file);
    return file;
  }

  // The chain checks nothing on its way, so use it just for tables and fields that
  // ModelWithLeftovers creates.
  static Text FieldText(const ComPtr<IRDMModel>& model, const Text& table, const Text& field) {
    return model->FindTableIn("BusinessDB", table)
        ->GetSchema()
        ->GetFieldDefs()
        ->FindFieldDef(field)
        ->GetFieldText();
  }
  // The details' macros belong to the schema of the sub-table, which is reached through the field
  // definition; no record has to be opened for it.
  static ComPtr<IRDMMacroList> DetailMacros(const ComPtr<IRDMModel>& model) {
    const ComPtr<IRDMFieldDef> def = model->FindTableIn("BusinessDB", "TradeSummary")
                                         ->GetSchema()
                                         ->GetFieldDefs()
                                         ->FindFieldDef("SummaryDetail");
    return Supports<IRDMSubTableField>(def)->GetSubTableSchema()->GetMacroList();
  }

  TScratchFolder FScratch{"loading"};
};

TEST_F(ModelLoading, CleanupRemovesWhatOlderVersionsLeft) {
  const Text file = ModelWithLeftovers(1);
  const Text before = ReadFileBytes(file);
  const ComPtr<IRDMModel> model = TKPJ5BaseFileComparer::LoadModelWithCleanup(file);
  // State 2 marks a model that loaded; the junk file in UnreadableFiles ends in state 1.
  EXPECT_EQ(model->GetState(), 2);
  EXPECT_EQ(FieldText(model, "Resource", "SWCFactor"), "");
  EXPECT_EQ(FieldText(model, "Resource", "PrimaryMaterialFactor"), "");
  EXPECT_EQ(FieldText(model, "Resource", "Price"), "[Base]");
  const ComPtr<IRDMMacroList> macros = DetailMacros(model);
  // Three macros less JZMJ leave A and B.
  EXPECT_EQ(macros->MacroCount(), 2);
  EXPECT_EQ(macros->IndexOfMacro("JZMJ"), -1);
  EXPECT_EQ(ReadFileBytes(file), before) << "the file itself is not changed";
}

TEST_F(ModelLoading, CleanupKeepsTheMacroAtPositionZero) {
  const ComPtr<IRDMModel> model = TKPJ5BaseFileComparer::LoadModelWithCleanup(ModelWithLeftovers(0));
  EXPECT_EQ(model->GetState(), 2);
  EXPECT_EQ(DetailMacros(model)->IndexOfMacro("JZMJ"), 0);
  EXPECT_EQ(DetailMacros(model)->MacroCount(), 3);
}

TEST_F(ModelLoading, CleanupOfAModelWithoutThoseTables) {
  const Text file = FScratch / "plain.rdm";
  SaveModelFile(BuildUnitModel(StandardOldUnit()), file);
  const ComPtr<IRDMModel> model = TKPJ5BaseFileComparer::LoadModelWithCleanup(file);
  EXPECT_EQ(model->GetState(), 2);
  EXPECT_EQ(model->GetDatabase(0)->TableByName("Summary")->RecordCount(), 2);
}

TEST_F(ModelLoading, UnreadableFiles) {
  const Text junk = FScratch / "junk.rdm";
  WriteFileBytes(junk, "this is no model file at all");
  // The strict loader raises on junk. The other two return a model object in state 1, so their
  // callers must look at the state; a null check would not reveal the failure.
  EXPECT_THROW(TKPJ5RDMUtils::LoadModel(junk), Exception);
  EXPECT_EQ(RaisedBy([&] { TKPJ5RDMUtils::LoadModel(junk); }).Kind, TErrorKind::Damaged);
  const ComPtr<IRDMModel> cleaned = TKPJ5BaseFileComparer::LoadModelWithCleanup(junk);
  ASSERT_TRUE(cleaned);
  EXPECT_EQ(cleaned->GetState(), 1);
  const ComPtr<IRDMModel> lenient = TKPJ5RDMUtils::LoadModelLenient(junk);
  ASSERT_TRUE(lenient);
  EXPECT_EQ(lenient->GetState(), 1);
  EXPECT_EQ(ReadFileBytes(junk), "this is no model file at all");
}

TEST_F(ModelLoading, MissingFilesRaiseTheAssertion) {
  const Text missing = FScratch / "missing.rdm";
  // A missing file raises in the lenient loaders too, which keeps it distinct from a file that
  // exists but cannot be read.
  const std::vector<std::function<void()>> loads = {
      [&] { TKPJ5RDMUtils::LoadModel(missing); },
      [&] { TKPJ5RDMUtils::LoadModelLenient(missing); },
      [&] { TKPJ5BaseFileComparer::LoadModelWithCleanup(missing); },
  };
  for (const auto& load : loads) {
    try {
      load();
      // Reached only when the load did not raise; without it a silent success would pass the test.
      ADD_FAILURE() << "no error";
    } catch (const EAssertionFailed& error) {
      EXPECT_EQ(error.Message(), "文件[" + missing + "]不存在");
      EXPECT_EQ(error.Kind(), TErrorKind::Damaged) << "a project without its model, no fault of the code";
    }
  }
  try {
    TKPJ5RDMUtils::LoadModel("");
    ADD_FAILURE() << "no error";
  } catch (const EAssertionFailed& error) {
    EXPECT_EQ(error.Message(), "文件[]不存在");
  }
}

// The comparers' loading as the two comparers use it, with a fallback that fails as told.
class TLoadingComparer : public TKPJ5BaseFileComparer {
 public:
  TLoadingComparer() : TKPJ5BaseFileComparer(Text(), nullptr, "/projects/", "/reports/", TSecretText()) {}
  void Execute() override {}
  using TKPJ5BaseFileComparer::LoadOldModel;

  // Static because the fallback is handed over as a plain function address and cannot carry state.
  // Set it before each load: calling an empty std::function raises std::bad_function_call, which
  // would blur the case under test.
  static std::function<void()> FallbackFails;
  static ComPtr<IRDMModel> Fallback(const Text&) {
    FallbackFails();
    return nullptr;
  }
};
std::function<void()> TLoadingComparer::FallbackFails;

TEST_F(ModelLoading, OnlyAModelThatCannotBeLoadedBecomesAReportEntry) {
  // The file must not exist: the strict loading then fails in the same way in each case, and the
  // outcome depends on the fallback's error alone.
  const Text missing = FScratch / "missing.rdm";
  static constexpr char entry[] = "工程：【p】 升级失败!失败的原因为：\r\n%s\r\n";
  struct TCase {
    const char* Name;
    std::function<void()> Fails;
    const char* Entry;  // the report entry; "" when the error passes on
  };
  // The error's type and kind decide, not its wording: "已损坏" with kind Damaged becomes an entry,
  // while the same sentence without a kind passes on. Of the system-related errors, only the
  // engine library that does not load is reported as an entry.
  const TCase cases[] = {
      {"the engine finds the file damaged",
       [] { throw Exception("模型文件 x 已损坏：页面大小无效", TErrorKind::Damaged); },
       "模型文件 x 已损坏：页面大小无效"},
      {"the engine cannot take the model's data",
       [] { throw Exception("模型文件 x 的格式版本 2 不受支持（支持版本 1）", TErrorKind::ProjectData); },
       "模型文件 x 的格式版本 2 不受支持（支持版本 1）"},
      {"no model file", [] { throw EModelFileMissing("文件[x]不存在"); }, "文件[x]不存在"},
      {"the engine library does not load", [] { throw ERDMEngine("平台引擎文件 x 不存在"); },
       "平台引擎文件 x 不存在"},
      // Faults, never a project's report.
      {"an assertion failure of the code", [] { throw EAssertionFailed(); }, ""},
      {"an error of no stated kind", [] { throw Exception("模型文件 x 已损坏：页面大小无效"); }, ""},
      {"a failed allocation", [] { throw std::bad_alloc(); }, ""},
      {"a failed system operation", [] { throw EInOutError("读取文件 x 失败：Input/output error", EIO); },
       ""},
      {"a model file the system does not let be opened",
       [] {
         throw Exception("模型文件 x 无法读取：无法打开文件“x”。权限不够", TErrorKind::Environment, EACCES);
       },
       ""},
      {"an error that is no std::exception", [] { throw 42; }, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TLoadingComparer comparer;
    TLoadingComparer::FallbackFails = c.Fails;
    if (*c.Entry) {
      // The format takes the project name first and the error message second. A reported failure
      // gives back no model, so the caller has to test the result.
      EXPECT_FALSE(comparer.LoadOldModel(comparer.Findings(), missing, &TLoadingComparer::Fallback,
                                         "工程：【%s】 升级失败!失败的原因为：\r\n%s\r\n", "p"));
      ASSERT_EQ(comparer.Lines().Count(), 1);
      EXPECT_EQ(comparer.Lines()[0], Format(entry, Text(c.Entry)));
    } else {
      bool passed = false;
      try {
        // No entry may be written in this branch, so a bare format is enough.
        comparer.LoadOldModel(comparer.Findings(), missing, &TLoadingComparer::Fallback, "%s%s", "p");
      } catch (...) {
        // The catch-all is needed because one case throws an int, which no exception class would
        // match.
        passed = true;
      }
      EXPECT_TRUE(passed);
      EXPECT_EQ(comparer.Lines().Count(), 0);
    }
    // Why the fallback was asked: the strict loading's own message.
    ASSERT_EQ(comparer.LoadNotes().Count(), 1);
    EXPECT_EQ(comparer.LoadNotes()[0], "文件[" + missing + "]不存在");
  }
}

TEST_F(ModelLoading, SaveModelReplacesAnExistingFile) {
  const Text file = FScratch / "saved.RDM";
  // The old content is no model, so the load below can succeed only if the save replaced it
  // completely.
  WriteFileBytes(file, "old bytes");
  TKPJ5RDMUtils::SaveModel(BuildUnitModel(StandardOldUnit()), file);
  const ComPtr<IRDMModel> model = TKPJ5RDMUtils::LoadModel(file);
  EXPECT_EQ(model->GetDatabase(0)->TableByName("TradeSummary")->RecordCount(), 3);
}

// ---- macro analysis ------------------------------------------------------------------------

ComPtr<IRDMTable> SummaryWithMacros(const std::vector<TMacroRow>& macros, const Text& tableName = "Summary") {
  // The builder ends with this function while the table is still in use, so the returned pointer
  // alone must keep the table usable.
  TModelBuilder builder;
  builder.Database("BusinessDB").Table(tableName, {{"Amount", TRDMFieldType::Float}});
  for (const TMacroRow& macro : macros) builder.Macro(macro.Code, macro.Caption, macro.Expression);
  return builder.Model()->GetDatabase(0)->TableByName(tableName);
}

TEST(MacroParser, ListsTheOldMacrosTheNewTableLacks) {
  struct TCase {
    const char* Name;
    std::vector<TMacroRow> Old, New;
    Text Appended;
  };
  // Macros are matched by code alone: a different order, caption or expression adds nothing, and
  // extra macros in the new table are ignored. Z and M are reported in that order, as they stand
  // in the old list, and not alphabetically.
  const TCase cases[] = {
      {"all present", {{"A", "甲", "1"}, {"B", "乙", "2"}}, {{"B", "乙", "2"}, {"A", "甲", "1"}}, ""},
      {"only in the new table", {{"A", "甲", "1"}}, {{"A", "甲", "1"}, {"N", "新", "9"}}, ""},
      {"changed caption and expression", {{"A", "甲", "1"}}, {{"A", "改", "A*2"}}, ""},
      {"old table without macros", {}, {{"A", "甲", "1"}}, ""},
      {"in the order of the old list",
       {{"Z", "末", "[1]"}, {"A", "甲", "1"}, {"M", "中", "Z+A"}},
       {{"A", "甲", "1"}},
       "                Summary 表缺少宏代码末(Z)原工程宏表达式为:[1]   \r\n"
       "                Summary 表缺少宏代码中(M)原工程宏表达式为:Z+A   \r\n"},
      {"empty caption and expression",
       {{"E", "", ""}},
       {},
       "                Summary 表缺少宏代码(E)原工程宏表达式为:   \r\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ComPtr<IRDMTable> oldTable = SummaryWithMacros(c.Old);
    const ComPtr<IRDMTable> newTable = SummaryWithMacros(c.New);
    // The text starts non-empty to prove that CompareMacros appends and leaves what the caller has
    // collected.
    Text text = "前缀\r\n";
    TKPJ5MacroParser::CompareMacros(oldTable, newTable, text);
    EXPECT_EQ(text, "前缀\r\n" + c.Appended);
    // The macro counts are checked again because the comparison must not consume or extend either
    // list.
    EXPECT_EQ(oldTable->GetSchema()->GetMacroList()->MacroCount(), static_cast<std::int32_t>(c.Old.size()));
    EXPECT_EQ(newTable->GetSchema()->GetMacroList()->MacroCount(), static_cast<std::int32_t>(c.New.size()));
  }
}

TEST(MacroParser, NamesTheOldTable) {
  Text text;
  TKPJ5MacroParser::CompareMacros(SummaryWithMacros({{"A", "甲", "1"}}, "OldSummary"), SummaryWithMacros({}),
                                  text);
  // The tables have different names, and the message must carry the old one, "OldSummary".
  EXPECT_EQ(text, "                OldSummary 表缺少宏代码甲(A)原工程宏表达式为:1   \r\n");
}

}  // namespace

TEST_F(WorkFolder, WhatAKilledRunLeftIsRemovedByTheNextOne) {
  // The sweep for leftovers happens when a new run folder is made, so the fixture must first give
  // up the one it got in SetUp.
  ASSERT_TRUE(FWork.Remove());
  const Text own = TKPJ5WorkFolder::PrivateFolderPath();
  // A process that has ended, and one that runs (init).
  const pid_t gone = ::fork();
  // _Exit ends the child at once, without the exit handlers or the test framework's own output
  // that it inherited from the parent.
  if (gone == 0) std::_Exit(0);
  // Waiting also reaps the child. Until then it would remain a zombie whose process ID still
  // counts as existing, and its folder would look like that of a live run.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  // Run folders are named "run-", process ID, "-", suffix. The three folders cover an ended
  // process, process 1, which still runs, and a name outside this pattern; only the first may be
  // removed.
  const Text stale = own + "run-" + IntToStr(gone) + "-AbC123/";
  const Text running = own + "run-1-XyZ789/";
  const Text other = own + "keep/";
  for (const Text& folder : {stale, running, other}) WriteFileBytes(folder + "Project.rdm", "data");
  const Text work = FWork.Path();
  // rfind with start position 0 can match only at the beginning, so this is a prefix test for the
  // current process ID.
  EXPECT_EQ(work.rfind(own + "run-" + IntToStr(::getpid()) + "-", 0), 0u) << work;
  EXPECT_FALSE(DirectoryExists(stale));
  EXPECT_EQ(ReadFileBytes(running + "Project.rdm"), "data");
  EXPECT_EQ(ReadFileBytes(other + "Project.rdm"), "data");
  // These two would otherwise stay behind and keep the private folder from being removed with the
  // last run folder.
  DeleteDirectory(running);
  DeleteDirectory(other);
}
