// The data engine loader: library lookup, loading, the engine registry and the default engine.
#include "Shared/RDMEngineUtils.h"

#include <utility>

#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/ClassRegistry.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {

// The loader's messages.
constexpr const char* SEngineNotFound = "平台引擎文件 %s 不存在";
constexpr const char* SEngineNotFoundNoVariable = "平台引擎文件 %s 不存在（环境变量 %s 未设置）";
constexpr const char* SEngineNotRegistered = "平台引擎文件 %s 未注册";
constexpr const char* SEngineInitFailed = "初始化的平台引擎文件 %s 失败";
// The same for a library the system does not load, with the system's reason.
constexpr const char* SEngineLoadFailed = "初始化的平台引擎文件 %s 失败：%s";
constexpr const char* SEngineNoEntry = "平台引擎文件 %s 未提供引擎入口";

struct TEngineEntry {
  Text Path;
  ComPtr<IRDMEngine> Engine;
};

// Process-wide state, deliberately never destroyed at exit: the library holding the loader
// releases it in order when it is unloaded (ReleaseRDMEngines).
std::vector<TEngineEntry>*& EngineRegistry() {
  static std::vector<TEngineEntry>* registry = nullptr;
  return registry;
}

ComPtr<IRDMEngine>*& DefaultEngineHolder() {
  static ComPtr<IRDMEngine>* engine = nullptr;
  return engine;
}

ComPtr<IRDMEngine>& DefaultEngine() {
  if (!DefaultEngineHolder()) DefaultEngineHolder() = new ComPtr<IRDMEngine>();
  return *DefaultEngineHolder();
}

TEngineEntry* FindEntry(const Text& fullPath) {
  if (!EngineRegistry()) return nullptr;
  for (TEngineEntry& entry : *EngineRegistry()) {
    if (entry.Path == fullPath) return &entry;
  }
  return nullptr;
}

// Drops the entry and its engine; false when there is no such entry.
bool DropEntry(const Text& fullPath) {
  if (!EngineRegistry()) return false;
  std::vector<TEngineEntry>& registry = *EngineRegistry();
  for (auto it = registry.begin(); it != registry.end(); ++it) {
    if (it->Path == fullPath) {
      // Out of the registry first, so that releasing the engine sees a consistent registry.
      ComPtr<IRDMEngine> engine = std::move(it->Engine);
      registry.erase(it);
      return true;
    }
  }
  return false;
}

// Frees the library unless told to keep it.
class TLibraryGuard {
 public:
  explicit TLibraryGuard(TModuleHandle& handle) : FHandle(handle) {}
  ~TLibraryGuard() {
    if (!FKept) FreeLibrary(FHandle);
  }
  void Keep() { FKept = true; }

 private:
  TModuleHandle& FHandle;
  bool FKept = false;
};

}  // namespace

// ---- TRDMEngine -------------------------------------------------------------------------------

TRDMEngine::TRDMEngine(Text libraryPath, TModuleHandle handle, ComPtr<IRDMEngine> root)
    : FLibraryPath(std::move(libraryPath)), FLibraryHandle(handle), FRoot(std::move(root)) {}

TRDMEngine::~TRDMEngine() {
  FRoot.Reset();
  FreeLibrary(FLibraryHandle);
}

ComPtr<IRDMEngine> TRDMEngine::Create(const Text& fullPath) {
  TModuleHandle handle = LoadLibrary(fullPath);
  if (!handle) throw ERDMEngine(Format(SEngineLoadFailed, fullPath, LastLibraryError()));
  TLibraryGuard guard(handle);
  const auto entry = reinterpret_cast<TRDMEngineEntry>(GetSharedEntry(handle, RDMEngineEntryName));
  if (!entry) throw ERDMEngine(Format(SEngineNoEntry, fullPath));
  ComPtr<IRDMEngine> root;
  try {
    entry(&root);
  } catch (...) {  // the entry is the library's code: whatever it raises, the library goes
    // The error object may belong to the library about to be unloaded: raise our own. Out of
    // memory stays so; anything else is a library that does not start.
    const TErrorKind kind = ErrorKindOf(std::current_exception());
    root.Reset();
    throw ERDMEngine(Format(SEngineInitFailed, fullPath),
                     kind == TErrorKind::OutOfMemory ? kind : TErrorKind::Environment);
  }
  if (!root) throw ERDMEngine(Format(SEngineInitFailed, fullPath));
  ComPtr<IRDMEngine> engine(new TRDMEngine(fullPath, handle, std::move(root)));
  guard.Keep();
  return engine;
}

ComPtr<IRDMEngine> TRDMEngine::AcquireEngine(const Text& path) {
  const Text fullPath = ResolveEnginePath(path);
  if (TEngineEntry* entry = FindEntry(fullPath)) return entry->Engine;
  ComPtr<IRDMEngine> engine = Create(fullPath);
  if (!EngineRegistry()) EngineRegistry() = new std::vector<TEngineEntry>();
  EngineRegistry()->push_back({fullPath, engine});
  return engine;
}

Text TRDMEngine::ResolveEnginePath(const Text& path) {
  Text first;  // the file looked for before the variable; none beside a module of no known name
  Text result;
  if (!path.empty()) {
    first = result = ExpandFileName(path);
  } else {
    // The module holding this code: the tool library, or the program that links the loader.
    const Text module = GetModuleFileNameOf(reinterpret_cast<const void*>(&TRDMEngine::ResolveEnginePath));
    if (!module.empty()) {
      first = result = ExtractFilePath(module) + RDMEngineLibraryName;
      // An installed program lies apart from the libraries (bin/ and lib/kpj5/).
      const Text installed = ExpandFileName(ExtractFilePath(module) + KPJ5_LIBDIR_FROM_BINDIR + PathDelim +
                                            RDMEngineLibraryName);
      if (!FileExists(first) && FileExists(installed)) result = installed;
    }
  }
  if (result.empty() || !FileExists(result)) {
    const Text variable = GetEnvironmentVariable(RDMEngineVariable);
    if (variable.empty()) {
      throw ERDMEngine(Format(SEngineNotFoundNoVariable, first.empty() ? Text(RDMEngineLibraryName) : first,
                              Text(RDMEngineVariable)));
    }
    result = ExpandFileName(variable);
    if (!FileExists(result)) throw ERDMEngine(Format(SEngineNotFound, result));
  }
  // One library file, one name: links and relative spellings lead to the same entry.
  const Text real = RealFileName(result);
  return real.empty() ? result : real;
}

ComPtr<IRDMEngine> TRDMEngine::FindRegisteredEngine(const Text& fullPath) {
  const TEngineEntry* entry = FindEntry(fullPath);
  return entry ? entry->Engine : ComPtr<IRDMEngine>();
}

void TRDMEngine::ReleaseEngine(const Text& path) {
  const Text fullPath = ResolveEnginePath(path);
  if (!DropEntry(fullPath)) throw ERDMEngine(Format(SEngineNotRegistered, fullPath), TErrorKind::Bug);
}

void TRDMEngine::ReleaseAllEngines() {
  if (!EngineRegistry()) return;
  // By the registered names themselves: a library file deleted since it was loaded must not
  // keep its engine (and the rest) from being released.
  while (!EngineRegistry()->empty()) DropEntry(EngineRegistry()->back().Path);
  delete EngineRegistry();
  EngineRegistry() = nullptr;
}

void* TRDMEngine::GetSharedEntry(const TModuleHandle& module, const Text& entryName) {
  if (!module) return nullptr;
  return FindSharedClass(RDMEngineClassName(entryName, module.Base, GetCurrentProcessId()));
}

ComPtr<IRDMModel> TRDMEngine::CreateModel(bool shared, const ComPtr<IRDMModelDefinition>& definition) {
  return FRoot->CreateModel(shared, definition);
}
ComPtr<IRDMModelReader> TRDMEngine::CreateModelReader() { return FRoot->CreateModelReader(); }
ComPtr<IRDMModelWriter> TRDMEngine::CreateModelWriter() { return FRoot->CreateModelWriter(); }
ComPtr<IRDMModelDefinition> TRDMEngine::GetModelDefinition() { return FRoot->GetModelDefinition(); }
Text TRDMEngine::GetEngineName() { return FRoot->GetEngineName(); }
Text TRDMEngine::GetEngineVersion() { return FRoot->GetEngineVersion(); }
ComPtr<IRDMModelEditor> TRDMEngine::CreateModelEditor(const ComPtr<IRDMModel>& model) {
  return FRoot->CreateModelEditor(model);
}
ComPtr<IRDMModel> TRDMEngine::CopyModel(const ComPtr<IRDMModel>& model) { return FRoot->CopyModel(model); }
bool TRDMEngine::IsModelFile(const Text& fileName) { return FRoot->IsModelFile(fileName); }

// ---- free functions ---------------------------------------------------------------------------

ComPtr<IRDMEngine> GetRDMEngine(const Text& path) {
  if (!path.empty()) return TRDMEngine::AcquireEngine(path);
  if (!DefaultEngine()) DefaultEngine() = TRDMEngine::AcquireEngine(Text());
  return DefaultEngine();
}

void ReleaseRDMEngines() noexcept {
  try {
    DefaultEngine().Reset();
    TRDMEngine::ReleaseAllEngines();
    DefaultEngine().Reset();
  } catch (...) {  // noexcept, run while a library unloads: nothing may escape
    // Unloading goes on whatever an engine's release raised.
  }
  // Nothing of the loader outlives an unloaded library.
  delete std::exchange(DefaultEngineHolder(), nullptr);
}

std::vector<std::pair<Text, ComPtr<IRDMEngine>>> RegisteredEngines() {
  std::vector<std::pair<Text, ComPtr<IRDMEngine>>> result;
  if (EngineRegistry()) {
    for (const TEngineEntry& entry : *EngineRegistry()) result.emplace_back(entry.Path, entry.Engine);
  }
  return result;
}

bool EngineRegistryExists() { return EngineRegistry() != nullptr; }
