// The host's application object.
#include "Host/KPJ5HostApplication.h"

#include "Host/KPJ5HostServices.h"

// Hands out a new opener or service object on each request, the openers built from the stored
// options, and carries one tool call's data both ways: run options in, run counts back.
TKPJ5HostApplication::TKPJ5HostApplication(TKPJ5HostOptions options, TToolRunOptions runOptions)
    : FOptions(std::move(options)), FRunOptions(std::move(runOptions)) {}

void TKPJ5HostApplication::SetRunCounts(const TToolRunCounts& counts) {
  FRunCounts = counts;
  FHasRunCounts = true;
}

// The flag tells a call that handed back zero counts from one that handed back none; clearing it
// keeps old counts from passing for a later call's.
bool TKPJ5HostApplication::TakeRunCounts(TToolRunCounts& counts) {
  if (!FHasRunCounts) return false;
  counts = FRunCounts;
  FRunCounts = TToolRunCounts();
  FHasRunCounts = false;
  return true;
}

ComPtr<IKPJ5UnitFileOpener> TKPJ5HostApplication::GetUnitFileOpener() {
  return MakeInterface<IKPJ5UnitFileOpener, TKPJ5UnitFileOpener>(FOptions);
}

ComPtr<IKPJ5BidFileOpener> TKPJ5HostApplication::GetBidFileOpener() {
  return MakeInterface<IKPJ5BidFileOpener, TKPJ5BidFileOpener>(FOptions);
}

ComPtr<IKPJ5Service> TKPJ5HostApplication::NewUnitProjectService(const Text& caption, const Text& context) {
  return MakeInterface<IKPJ5Service, TKPJ5UnitProjectService>();
}

ComPtr<IKPJ5Service> TKPJ5HostApplication::NewBidProjectService(const Text& context) {
  return MakeInterface<IKPJ5Service, TKPJ5BidProjectService>();
}
