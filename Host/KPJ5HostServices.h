// The host's file openers and project services. A service takes the contents of an opened
// project in Load and holds them until Close (or its last reference), which removes the
// project's working files.
#pragma once

#include <memory>
#include <vector>

#include "Host/KPJ5HostOpen.h"
#include "Interfaces/KPJ5HostIntf.h"

// The three callbacks of an opener.
template <class IOpener>
class TKPJ5FileOpenerBase : public TInterfacedObject<IOpener> {
 public:
  explicit TKPJ5FileOpenerBase(TKPJ5HostOptions options) : FOptions(std::move(options)) {}
  void SetOnPassword(TKPJ5PasswordEvent event) override { FEvents.OnPassword = std::move(event); }
  void SetOnConfirm(TKPJ5ConfirmEvent event) override { FEvents.OnConfirm = std::move(event); }
  void SetOnDeleteFile(TKPJ5DeleteFileEvent event) override { FEvents.OnDeleteFile = std::move(event); }

 protected:
  TKPJ5HostOptions FOptions;
  TKPJ5OpenEvents FEvents;
};

class TKPJ5UnitFileOpener : public TKPJ5FileOpenerBase<IKPJ5UnitFileOpener> {
 public:
  using TKPJ5FileOpenerBase::TKPJ5FileOpenerBase;
  // ReadOnly and Quiet change nothing here: the host never writes a user's file and never shows
  // anything while it opens (it asks only through the callbacks).
  ComPtr<IKPJ5Project> Open(const Text& fileName, const TKPJ5UnitOpenOptions& options, Text& note) override;
};

class TKPJ5BidFileOpener : public TKPJ5FileOpenerBase<IKPJ5BidFileOpener> {
 public:
  using TKPJ5FileOpenerBase::TKPJ5FileOpenerBase;
  ComPtr<IKPJ5Project> Open(const Text& fileName, bool upgrade, Text& note, bool& upgraded) override;
};

// What both services share: taking a project, the current model, closing.
class TKPJ5ServiceState {
 public:
  // Takes the contents of `project`. Raises EKPJ5Host when the service is closed or loaded,
  // the project is none, not this host's, of another kind, or already taken by a service.
  void Load(const ComPtr<IKPJ5Project>& project, TKPJ5ProjectKind kind);
  ComPtr<IRDMModel> CurrentModel() const;
  // Releases the project and removes its working files; nothing the second time.
  void Close();
  const TKPJ5OpenedProject* Project() const { return FProject.get(); }

 private:
  std::unique_ptr<TKPJ5OpenedProject> FProject;
  bool FClosed = false;
};

class TKPJ5UnitProjectService : public TInterfacedObject<IKPJ5Service, IKPJ5UnitProjectService> {
 public:
  ComPtr<IRDMModel> GetCurrentModel() override { return FState.CurrentModel(); }
  void Close() override { FState.Close(); }
  void Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
            bool readOnly) override;

 private:
  TKPJ5ServiceState FState;
};

class TKPJ5BidProjectService : public TInterfacedObject<IKPJ5Service, IKPJ5BidProjectService> {
 public:
  ComPtr<IRDMModel> GetCurrentModel() override { return FState.CurrentModel(); }
  void Close() override { FState.Close(); }
  void Load(const ComPtr<IKPJ5Project>& project, const Text& fileName, const Text& note,
            bool readOnly) override;
  // The units of the loaded project (an empty list before Load and after Close).
  ComPtr<IKPJ5UnitList> GetUnitList() override;

 private:
  TKPJ5ServiceState FState;
};

class TKPJ5Unit : public TInterfacedObject<IKPJ5Unit> {
 public:
  explicit TKPJ5Unit(TKPJ5UnitInfo info) : FInfo(std::move(info)) {}
  std::int32_t GetUnitID() override { return FInfo.ID; }
  Text GetUnitName() override { return FInfo.Name; }
  Text GetUnitModelFile() override { return FInfo.ModelFile; }

 private:
  TKPJ5UnitInfo FInfo;
};

class TKPJ5UnitList : public TInterfacedObject<IKPJ5UnitList> {
 public:
  explicit TKPJ5UnitList(const std::vector<TKPJ5UnitInfo>& units);
  ComPtr<IKPJ5Unit> UnitByID(std::int32_t id) override;
  std::int32_t UnitCount() override { return static_cast<std::int32_t>(FUnits.size()); }
  ComPtr<IKPJ5Unit> GetUnit(std::int32_t index) override;

 private:
  std::vector<ComPtr<IKPJ5Unit>> FUnits;
};
