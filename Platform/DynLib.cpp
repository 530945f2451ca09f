// Shared libraries through dlopen.
#include "Platform/DynLib.h"

#include <dlfcn.h>
#include <link.h>

#include "Platform/Faults.h"

namespace {
thread_local Text gLastError;
}

TModuleHandle LoadLibrary(const Text& fileName) {
  TModuleHandle module;
  if (FaultInjected(TFaultOp::LoadLibrary, fileName.c_str())) {
    gLastError = fileName + ": cannot load library";
    return module;
  }
  void* library = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    gLastError = error ? error : "cannot load library";
    return module;
  }
  link_map* map = nullptr;
  if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map) module.Base = map->l_addr;
  module.Library = library;
  return module;
}

void FreeLibrary(TModuleHandle& module) {
  if (module.Library) ::dlclose(module.Library);
  module = TModuleHandle{};
}

Text LastLibraryError() { return gLastError; }

void* GetProcAddress(const TModuleHandle& module, const Text& name) {
  return module.Library ? ::dlsym(module.Library, name.c_str()) : nullptr;
}

std::uintptr_t ModuleBaseOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return 0;
  return map->l_addr;
}
