// The library's units in start order; stopping walks the same list backwards.
#include "Common/KPJ5LibraryUnits.h"

#include <cstddef>
#include <iterator>

#include "Platform/Random.h"
#include "Shared/DrawSymbol.h"
#include "Shared/TarvoHashUtils.h"

namespace {

struct TLibraryUnit {
  void (*Start)();
  void (*Stop)() noexcept;  // nullptr when there is nothing to undo
};

// In dependency order. New units go in at their place in this list.
const TLibraryUnit LibraryUnits[] = {
    {&Randomize, nullptr},                                  // the archive encryption draws from it
    {&CreateDataTypeNames, &DestroyDataTypeNames},          // data-type name and code tables
    {&CreateDrawSymbolManager, &DestroyDrawSymbolManager},  // unit and rebar symbols of the grids
};

std::size_t gStartedUnits = 0;

void StopStartedUnits() noexcept {
  while (gStartedUnits > 0) {
    const TLibraryUnit& unit = LibraryUnits[--gStartedUnits];
    if (unit.Stop) unit.Stop();
  }
}

}  // namespace

void InitializeLibraryUnits() {
  if (LibraryUnitsInitialized()) return;
  try {
    for (const TLibraryUnit& unit : LibraryUnits) {
      unit.Start();
      ++gStartedUnits;
    }
  } catch (...) {  // a unit that fails to start, with whatever error, leaves none started
    StopStartedUnits();
    throw;
  }
}

void FinalizeLibraryUnits() noexcept { StopStartedUnits(); }

bool LibraryUnitsInitialized() { return gStartedUnits == std::size(LibraryUnits); }
