// Loading and freeing shared libraries.
#pragma once

#include <cstdint>

#include "Platform/Text.h"

struct TModuleHandle {
  void* Library = nullptr;  // what dlopen gave
  std::uintptr_t Base = 0;  // the module's load address: its identity in class names
  explicit operator bool() const { return Library != nullptr; }
};

// Loads the library (its initialisers run). An empty handle on failure; LastLibraryError()
// then tells why.
TModuleHandle LoadLibrary(const Text& fileName);
void FreeLibrary(TModuleHandle& module);
Text LastLibraryError();
// The exported symbol's address, or nullptr.
void* GetProcAddress(const TModuleHandle& module, const Text& name);
// The load address of the module that holds `address` (0 when unknown).
std::uintptr_t ModuleBaseOf(const void* address);
