// The host's application object (what its main window offers as IKPJ5Application): the two
// file openers and the two kinds of project service; and the host's side of a call of the tool
// (IKPJ5ToolRun: the options its command line asks for, the counts the call hands back).
#pragma once

#include "Host/KPJ5HostOpen.h"
#include "Interfaces/KPJ5HostIntf.h"
#include "Interfaces/KPJ5ToolRunIntf.h"

// The host's own view of a call of the tool: the counts the call handed back can be taken.
struct IKPJ5HostToolRun : IKPJ5ToolRun {
  using Base = IKPJ5ToolRun;
  static constexpr TGUID IID = TGUID::Parse("{9A41C6E2-7D58-4B0F-A3C9-1E6F2B8D5A74}");
  // The counts of the last call, cleared; false (and `counts` left) when it handed none.
  virtual bool TakeRunCounts(TToolRunCounts& counts) = 0;

 protected:
  ~IKPJ5HostToolRun() = default;
};

class TKPJ5HostApplication : public TInterfacedObject<IKPJ5Application, IKPJ5HostToolRun> {
 public:
  explicit TKPJ5HostApplication(TKPJ5HostOptions options, TToolRunOptions runOptions = {});

  // A new opener each time; its callbacks are its own.
  ComPtr<IKPJ5UnitFileOpener> GetUnitFileOpener() override;
  ComPtr<IKPJ5BidFileOpener> GetBidFileOpener() override;
  // New services; the texts are not used.
  ComPtr<IKPJ5Service> NewUnitProjectService(const Text& caption, const Text& context) override;
  ComPtr<IKPJ5Service> NewBidProjectService(const Text& context) override;

  const TToolRunOptions& RunOptions() override { return FRunOptions; }
  void SetRunCounts(const TToolRunCounts& counts) override;
  bool TakeRunCounts(TToolRunCounts& counts) override;

 private:
  TKPJ5HostOptions FOptions;
  TToolRunOptions FRunOptions;
  bool FHasRunCounts = false;
  TToolRunCounts FRunCounts;
};
