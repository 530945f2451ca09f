// The comparison of a tender or bid project.
#include "Tools/UpdateTest/Compare/KPJ5BidFileComparer.h"

#include <algorithm>
#include <cmath>

#include "Common/KPJ5RDMUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"

namespace {

// Compares the old model of a bid project, loaded from the extracted project file, with the
// service's current model. Execute compares the project totals first and goes into the unit nodes
// only when those differ, so CompareTotals has to run before TotalsEqual is asked. Each unit whose
// amount changed is passed to a unit comparer working on two loaded models, which records into a
// unit's view of this project's findings. The unit files are written here, while the project's own
// report comes last.
constexpr char kModelFolder[] = "RDMFiles/";
constexpr char kProjectModelFile[] = "HQTBProject.RDM";
constexpr char kBidModelFile[] = "Bid.RDM";
// The number is the unit's ID: unit 12 is read from KPJ_12.RDM and reported in KPJ_12.txt,
// KPJ_12_New.RDM and KPJ_12_Old.RDM.
constexpr char kUnitModelFile[] = "KPJ_%d.RDM";
constexpr char kUnitReportFile[] = "KPJ_%d.txt";
constexpr char kUnitNewModelFile[] = "KPJ_%d_New.RDM";
constexpr char kUnitOldModelFile[] = "KPJ_%d_Old.RDM";

// Unit amounts that agree to twelve digits did not change.
bool SameAmount(double a, double b) {
  // The tolerance is relative to the smaller amount but never below 1e-12. For amounts near
  // 1,000,000 it is about 0.000001, so a difference of 0.01 counts as a change; for 0 against 0.5
  // the floor applies and the amounts differ. A NaN on either side also counts as a change.
  return std::fabs(a - b) <= std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
}

}  // namespace

TKPJ5BidFileComparer::TKPJ5BidFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service,
                                           const Text& projectFolder, const Text& reportFolder,
                                           const TSecretText& password, const TKPJ5CompareOptions& options)
    : TKPJ5BaseFileComparer(fileName, service, projectFolder, reportFolder, password, options) {
  // Has to come first, because LoadProjectModel looks for its file in the working folder that the
  // extraction fills.
  ExtractProject();
  if (Service()) FNewModel = Service()->GetCurrentModel();
  FOldModel = LoadProjectModel();
}

TKPJ5BidFileComparer::~TKPJ5BidFileComparer() = default;

ComPtr<IRDMModel> TKPJ5BidFileComparer::LoadProjectModel() {
  // Only a loaded model is remembered; after a failure FOldModel is still null and another call
  // tries the load again.
  if (FOldModel) return FOldModel;
  Text name = WorkFolder() + kModelFolder + kProjectModelFile;
  if (!FileExists(name)) name = WorkFolder() + kModelFolder + kBidModelFile;
  FOldModel =
      LoadOldModel(Findings(), name, &TKPJ5RDMUtils::LoadModelLenient, kProjectLoadFailure, FileName());
  return FOldModel;
}

void TKPJ5BidFileComparer::Execute() {
  CompareTotals();
  if (!TotalsEqual()) CompareUnits();
  if (NeedsReport()) {
    SaveReport(FileName());
    DumpModels(FNewModel, FOldModel, FileName());
  }
}

void TKPJ5BidFileComparer::CompareTotals() {
  const ComPtr<IRDMTable> oldNodes = TableOf(FOldModel, "BidNode");
  const ComPtr<IRDMTable> oldSummary = TableOf(FOldModel, "BidSummary");
  const ComPtr<IRDMTable> newNodes = TableOf(FNewModel, "BidNode");
  if (!oldNodes || !newNodes) return;
  ComPtr<IRDMRecord> oldTotal;
  // The source of the old total is chosen by the fields BidSummary defines, not by the records it
  // holds: if GrossRateTypeID is defined but no record has 1, the later sources are not tried. The
  // new total is always read from the node with NodeType 0.
  if (DefinesField(oldSummary, "GrossRateTypeID")) {
    oldTotal = oldSummary->Locate("GrossRateTypeID", 1);
  } else if (DefinesField(oldSummary, "SummaryItemTypeID")) {
    oldTotal = oldSummary->Locate("SummaryItemTypeID", 2);
  } else {
    FindRecordByInt(oldNodes, "NodeType", 0, oldTotal);
  }
  const ComPtr<IRDMRecord> newTotal = newNodes->Locate("NodeType", 0);
  const Text block = TotalsBlock(oldTotal, newTotal, TToleranceRule::TenderBid);
  AddLine(oldTotal && newTotal ? kBidHeading + block : block);
}

void TKPJ5BidFileComparer::CompareUnits() {
  const ComPtr<IRDMTable> oldNodes = TableOf(FOldModel, "BidNode");
  const ComPtr<IRDMTable> newNodes = TableOf(FNewModel, "BidNode");
  if (!oldNodes || !newNodes) return;
  const std::int32_t count = newNodes->RecordCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMRecord> newNode = newNodes->GetRecord(i);
    if (!newNode || newNode->AsInteger("NodeType") != 2) continue;
    const std::int32_t id = newNode->GetID();
    // Nodes are paired by record ID, not position, so a reordered tree still matches. The same ID
    // serves as the unit ID in file names and in the service's unit list.
    const ComPtr<IRDMRecord> oldNode = oldNodes->RecordByID(id);
    if (!oldNode) {
      // Nothing to compare it with; the report names it so that it is looked at.
      AddLine(Format(kUnitAdded, Format(kUnitName, id)));
      continue;
    }
    if (!SameAmount(newNode->AsFloat("Amount"), oldNode->AsFloat("Amount"))) CompareUnit(id);
  }
}

void TKPJ5BidFileComparer::CompareUnit(std::int32_t unitID) {
  const TKPJ5Findings findingsOfUnit = Findings().ForUnit(unitID);
  const ComPtr<IKPJ5BidProjectService> bidService = Supports<IKPJ5BidProjectService>(Service());
  Assert(static_cast<bool>(bidService));
  // Loaded before the unit is looked up, so a failure is recorded even if the service does not
  // list the unit. A null old model does not end the comparison here.
  const ComPtr<IRDMModel> oldModel = LoadUnitModel(unitID);
  const ComPtr<IKPJ5UnitList> units = bidService->GetUnitList();
  const ComPtr<IKPJ5Unit> unit = units ? units->UnitByID(unitID) : nullptr;
  if (!unit) return;
  ComPtr<IRDMModel> newModel;
  try {
    newModel = TKPJ5RDMUtils::LoadModel(unit->GetUnitModelFile());
  } catch (const std::exception& error) {
    // Only a model that cannot be loaded becomes an entry; a fault ends the run.
    if (!TKPJ5RDMUtils::IsLoadFailure(error)) throw;
    AddLine(ErrorMessage(error));
    // Recorded through the unit's view, so it joins the unit failures and leaves the project's
    // LoadFailed unset. newModel stays null, which ends this unit and lets CompareUnits go on to
    // the next.
    findingsOfUnit.LoadFailure(ErrorMessage(error));
  }
  if (!newModel) return;
  // This comparer has an empty file name, so its Execute saves nothing and the saving is done
  // below.
  const auto comparer = TKPJ5JobFileComparer::CreateForModels(
      oldModel, newModel, ProjectFolder(), ReportFolder(), Password(), {WorkFolderObject(), findingsOfUnit});
  comparer->Execute();
  if (comparer->NeedsReport()) {
    const Text folder = ReportDirFor(FileName());
    comparer->SaveLinesTo(folder + Format(kUnitReportFile, unitID));
    // Here the new model goes before the old one, while CreateForModels takes the old one first.
    // Both have the same type, so the compiler would not notice a swap.
    SaveModelsAs(comparer->NewModel(), comparer->OldModel(), folder + Format(kUnitNewModelFile, unitID),
                 folder + Format(kUnitOldModelFile, unitID));
  }
}

ComPtr<IRDMModel> TKPJ5BidFileComparer::LoadUnitModel(std::int32_t unitID) {
  const Text name = WorkFolder() + kModelFolder + Format(kUnitModelFile, unitID);
  return LoadOldModel(Findings().ForUnit(unitID), name, &LoadModelWithCleanup, kUnitLoadFailure,
                      Format(kUnitName, unitID));
}
