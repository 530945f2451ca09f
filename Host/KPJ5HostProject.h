// An opened project as the host holds it between opening and closing: its upgraded model, its
// units (tender/bid projects), its working folder and the notes of the opening.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Host/KPJ5HostWorkArea.h"
#include "Interfaces/KPJ5HostIntf.h"

enum class TKPJ5ProjectKind { Unit, Bid };

// One unit project of a tender/bid project.
struct TKPJ5UnitInfo {
  std::int32_t ID = 0;  // the record ID of its "BidNode" node
  Text Name;
  Text ModelFile;  // its upgraded model, in the project's working folder
};

struct TKPJ5OpenedProject {
  TKPJ5ProjectKind Kind = TKPJ5ProjectKind::Unit;
  Text FileName;
  ComPtr<IRDMModel> Model;  // the upgraded model (the project model of a tender/bid project)
  std::vector<TKPJ5UnitInfo> Units;
  std::shared_ptr<TKPJ5ProjectFolder> Folder;  // removed with the last holder
  Text Note;
};

// How a service takes the contents of a project that this host opened.
struct IKPJ5HostProject : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{4C7E2A90-6B1D-4F38-9E25-D0A3B8C61F47}");
  virtual TKPJ5ProjectKind GetKind() = 0;
  // Hands the contents over (once); nullptr when a service already took them.
  virtual std::unique_ptr<TKPJ5OpenedProject> TakeContents() = 0;
};

class TKPJ5HostProject : public TInterfacedObject<IKPJ5Project, IKPJ5HostProject> {
 public:
  explicit TKPJ5HostProject(std::unique_ptr<TKPJ5OpenedProject> contents);

  Text GetFileName() override { return FFileName; }
  TKPJ5ProjectKind GetKind() override { return FKind; }
  std::unique_ptr<TKPJ5OpenedProject> TakeContents() override { return std::move(FContents); }

 private:
  Text FFileName;
  TKPJ5ProjectKind FKind;
  std::unique_ptr<TKPJ5OpenedProject> FContents;
};
