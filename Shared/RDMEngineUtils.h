// The data engine loader: finds the engine library, loads it once per file, obtains its root
// engine through the entry the library publishes in the shared class registry, and hands out
// IRDMEngine references; a process-wide registry keeps the loaded engines, and one default
// engine serves callers that name no file.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/DynLib.h"
#include "Platform/Exceptions.h"

// Errors of the loader; the texts are in RDMEngineUtils.cpp. Environment unless told: the
// engine library is missing, does not load or gives no engine.
class ERDMEngine : public Exception {
 public:
  explicit ERDMEngine(Text message, TErrorKind kind = TErrorKind::Environment)
      : Exception(std::move(message), kind) {}
};

// The file name of the engine library.
inline constexpr char RDMEngineLibraryName[] = "libRDMEngine.so";
// The environment variable naming the engine library when it is not beside the loader.
inline constexpr char RDMEngineVariable[] = "RDMEngine";

// A loaded engine library: forwards every operation to the root engine the library handed out.
// Released with its last reference: the root first, then the library.
class TRDMEngine : public TInterfacedObject<IRDMEngine> {
 public:
  // Loads the library `fullPath` and takes its root engine. Raises ERDMEngine when the library
  // does not load (the message ends with the system's reason), publishes no entry, or its entry
  // gives no engine; nothing stays loaded then.
  static ComPtr<IRDMEngine> Create(const Text& fullPath);

  // The registered engine of the resolved path, else a newly loaded one, registered.
  static ComPtr<IRDMEngine> AcquireEngine(const Text& path);
  // The full path of the engine library for `path`: the path itself made absolute when given,
  // else the library beside the module holding this loader (of a program, beside its real
  // file however it was started), else the one in the installation's library folder from the
  // module's (bin/../lib/kpj5/), else the file named by the variable RDMEngine. Symbolic
  // links are resolved. Raises ERDMEngine when there is no file, naming the variable's file,
  // or when the variable is unset or empty the first file looked for and that it is unset.
  static Text ResolveEnginePath(const Text& path);
  // The engine registered under exactly this full path, or none.
  static ComPtr<IRDMEngine> FindRegisteredEngine(const Text& fullPath);
  // Drops the registry's reference to the engine of the resolved path; raises ERDMEngine (a Bug)
  // when it is not registered.
  static void ReleaseEngine(const Text& path);
  // Drops every registered engine, last first, and the registry; nothing when there is none.
  static void ReleaseAllEngines();
  // The entry address the module published under the name, or nullptr.
  static void* GetSharedEntry(const TModuleHandle& module, const Text& entryName);

  const Text& LibraryPath() const { return FLibraryPath; }
  const TModuleHandle& LibraryHandle() const { return FLibraryHandle; }

  ComPtr<IRDMModel> CreateModel(bool shared, const ComPtr<IRDMModelDefinition>& definition) override;
  ComPtr<IRDMModelReader> CreateModelReader() override;
  ComPtr<IRDMModelWriter> CreateModelWriter() override;
  ComPtr<IRDMModelDefinition> GetModelDefinition() override;
  Text GetEngineName() override;
  Text GetEngineVersion() override;
  ComPtr<IRDMModelEditor> CreateModelEditor(const ComPtr<IRDMModel>& model) override;
  ComPtr<IRDMModel> CopyModel(const ComPtr<IRDMModel>& model) override;
  bool IsModelFile(const Text& fileName) override;

 private:
  TRDMEngine(Text libraryPath, TModuleHandle handle, ComPtr<IRDMEngine> root);
  ~TRDMEngine() override;

  Text FLibraryPath;
  TModuleHandle FLibraryHandle;
  ComPtr<IRDMEngine> FRoot;
};

// The engine of the library `path`, or the default engine when `path` is empty (acquired on
// first use and kept for the rest of the process).
ComPtr<IRDMEngine> GetRDMEngine(const Text& path = Text());

// What a library holding the loader calls when it is unloaded: releases the default engine,
// every registered engine, then the default engine again. Never raises.
void ReleaseRDMEngines() noexcept;

// The registry as it stands: each entry's full path and engine, in registration order. For
// inspection (tests); empty when the registry is absent.
std::vector<std::pair<Text, ComPtr<IRDMEngine>>> RegisteredEngines();
bool EngineRegistryExists();
