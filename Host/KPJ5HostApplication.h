// The host's application object (what its main window offers as IKPJ5Application): the two
// file openers and the two kinds of project service.
#pragma once

#include "Host/KPJ5HostOpen.h"
#include "Interfaces/KPJ5HostIntf.h"

class TKPJ5HostApplication : public TInterfacedObject<IKPJ5Application> {
 public:
  explicit TKPJ5HostApplication(TKPJ5HostOptions options);

  // A new opener each time; its callbacks are its own.
  ComPtr<IKPJ5UnitFileOpener> GetUnitFileOpener() override;
  ComPtr<IKPJ5BidFileOpener> GetBidFileOpener() override;
  // New services; the texts are not used.
  ComPtr<IKPJ5Service> NewUnitProjectService(const Text& caption, const Text& context) override;
  ComPtr<IKPJ5Service> NewBidProjectService(const Text& context) override;

 private:
  TKPJ5HostOptions FOptions;
};
