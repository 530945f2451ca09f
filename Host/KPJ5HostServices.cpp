// The host's file openers and project services.
#include "Host/KPJ5HostServices.h"

#include "Host/KPJ5HostErrors.h"
#include "Host/KPJ5HostProject.h"

namespace {
// Openers wrap opened contents in a project object; a null result, from a cancelled password,
// stays null. A service's Load then moves those contents out of the project into its own state,
// which serves the model and units until Close drops them. The contents have one owner at a time,
// so a second service cannot load the same project.
ComPtr<IKPJ5Project> AsProject(std::unique_ptr<TKPJ5OpenedProject> contents) {
  if (!contents) return ComPtr<IKPJ5Project>();
  return MakeInterface<IKPJ5Project, TKPJ5HostProject>(std::move(contents));
}
}  // namespace

ComPtr<IKPJ5Project> TKPJ5UnitFileOpener::Open(const Text& fileName, const TKPJ5UnitOpenOptions& options,
                                               Text& note) {
  const TKPJ5OpenFlags flags{options.Upgrade, options.CheckArchive, options.KeepWorkFiles};
  return AsProject(OpenUnitProject(fileName, flags, FEvents, FOptions, note));
}

ComPtr<IKPJ5Project> TKPJ5BidFileOpener::Open(const Text& fileName, bool upgrade, Text& note,
                                              bool& upgraded) {
  // The signature has no switches for these two: the archive is checked and the work files are
  // kept.
  const TKPJ5OpenFlags flags{upgrade, true, true};
  return AsProject(OpenBidProject(fileName, flags, FEvents, FOptions, note, upgraded));
}

void TKPJ5ServiceState::Load(const ComPtr<IKPJ5Project>& project, TKPJ5ProjectKind kind) {
  if (FClosed) throw EKPJ5Host(HostMessage(THostMessage::ServiceClosed), TErrorKind::Bug);
  if (FProject)
    throw EKPJ5Host(Format(HostMessage(THostMessage::ServiceLoaded), FProject->FileName), TErrorKind::Bug);
  if (!project) throw EKPJ5Host(HostMessage(THostMessage::NoProjectToLoad), TErrorKind::Bug);
  const ComPtr<IKPJ5HostProject> own = Supports<IKPJ5HostProject>(project);
  if (!own || own->GetKind() != kind) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::WrongProjectKind), project->GetFileName()),
                    TErrorKind::Bug);
  }
  FProject = own->TakeContents();
  if (!FProject)
    throw EKPJ5Host(Format(HostMessage(THostMessage::ProjectTaken), project->GetFileName()), TErrorKind::Bug);
}

ComPtr<IRDMModel> TKPJ5ServiceState::CurrentModel() const {
  return FProject ? FProject->Model : ComPtr<IRDMModel>();
}

void TKPJ5ServiceState::Close() {
  // The flag makes a later Load raise, even though FProject is empty again.
  FClosed = true;
  FProject.reset();
}

void TKPJ5UnitProjectService::Load(const ComPtr<IKPJ5Project>& project, const Text& fileName,
                                   const Text& note, bool readOnly) {
  FState.Load(project, TKPJ5ProjectKind::Unit);
}

void TKPJ5BidProjectService::Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
                                  bool readOnly) {
  FState.Load(project, TKPJ5ProjectKind::Bid);
}

ComPtr<IKPJ5UnitList> TKPJ5BidProjectService::GetUnitList() {
  // An lvalue like Units, so the conditional copies neither; without a project the list is empty,
  // not null.
  static const std::vector<TKPJ5UnitInfo> none;
  const TKPJ5OpenedProject* project = FState.Project();
  return MakeInterface<IKPJ5UnitList, TKPJ5UnitList>(project ? project->Units : none);
}

TKPJ5UnitList::TKPJ5UnitList(const std::vector<TKPJ5UnitInfo>& units) {
  for (const TKPJ5UnitInfo& unit : units) FUnits.push_back(MakeInterface<IKPJ5Unit, TKPJ5Unit>(unit));
}

ComPtr<IKPJ5Unit> TKPJ5UnitList::UnitByID(std::int32_t id) {
  for (const ComPtr<IKPJ5Unit>& unit : FUnits) {
    if (unit->GetUnitID() == id) return unit;
  }
  return ComPtr<IKPJ5Unit>();
}

ComPtr<IKPJ5Unit> TKPJ5UnitList::GetUnit(std::int32_t index) {
  // Checked before the cast, which would turn -1 into a huge index; with 3 units, 0 to 2 pass.
  if (index < 0 || index >= UnitCount()) return ComPtr<IKPJ5Unit>();
  return FUnits[static_cast<size_t>(index)];
}
