// Shared libraries for the loader tests that load like an engine library but fail it: built
// without ENTRY_KIND a library that publishes no entry; with ENTRY_KIND 1 one whose entry
// hands out no engine; with ENTRY_KIND 2 one whose entry raises.
#include "Interfaces/RDMEngineIntf.h"
#include "Platform/ClassRegistry.h"
#include "Platform/DynLib.h"
#include "Platform/Exceptions.h"
#include "Platform/Process.h"

#ifdef ENTRY_KIND
namespace {

void Entry(ComPtr<IRDMEngine>* engine) {
  if (ENTRY_KIND == 2) throw Exception("entry failed");
  engine->Reset();
}

class TRegistration {
 public:
  TRegistration()
      : FName(RDMEngineClassName(RDMEngineEntryName, ModuleBaseOf(reinterpret_cast<const void*>(&Entry)),
                                 GetCurrentProcessId())) {
    TRDMEngineEntry entry = &Entry;
    RegisterSharedClass(FName, reinterpret_cast<void*>(entry));
  }
  ~TRegistration() { UnregisterSharedClass(FName); }

 private:
  Text FName;
};

const TRegistration gRegistration;

}  // namespace
#else
// Something to load: a library with no entry at all.
namespace {
[[maybe_unused]] const int gNothing = 0;
}
#endif
