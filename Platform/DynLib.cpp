// Shared libraries through the current platform instance.
#include "Platform/DynLib.h"

#include "Platform/Messages.h"

namespace {
// Forwards library calls to the current platform instance, keeping the text of a failed load per
// thread, so LastLibraryError must be asked on the thread that loaded.
thread_local Text gLastError;
}

TModuleHandle LoadLibrary(const Text& fileName) {
  Text error;
  TModuleHandle module = CurrentEnv().LoadLibrary(fileName, error);
  // Falls back to the file name; a successful load leaves the earlier text.
  if (!module) gLastError = error.empty() ? fileName : error;
  return module;
}

void FreeLibrary(TModuleHandle& module) { CurrentEnv().FreeLibrary(module); }

Text LastLibraryError() { return gLastError; }

void* GetProcAddress(const TModuleHandle& module, const Text& name) {
  return CurrentEnv().GetProcAddress(module, name);
}

std::uintptr_t ModuleBaseOf(const void* address) { return CurrentEnv().ModuleBaseOf(address); }
