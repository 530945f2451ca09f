// libRDMEngine.so: while loaded, publishes its entry in the shared class registry under a
// name that holds the library's load address and the process id; the entry hands out a root
// engine. The library exports no symbol.
#include "Engine/Engine.h"
#include "Platform/ClassRegistry.h"
#include "Platform/DynLib.h"
#include "Platform/Process.h"

namespace {

void EngineEntry(ComPtr<IRDMEngine>* engine) { *engine = NewRootEngine(); }

class TEntryRegistration {
 public:
  TEntryRegistration()
      : FClassName(RDMEngineClassName(RDMEngineEntryName,
                                      ModuleBaseOf(reinterpret_cast<const void*>(&EngineEntry)),
                                      GetCurrentProcessId())) {
    TRDMEngineEntry entry = &EngineEntry;
    RegisterSharedClass(FClassName, reinterpret_cast<void*>(entry));
  }
  ~TEntryRegistration() { UnregisterSharedClass(FClassName); }

 private:
  Text FClassName;
};

const TEntryRegistration gRegistration;

}  // namespace
