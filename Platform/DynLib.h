// Loading and freeing shared libraries through the current platform instance.
#pragma once

#include <cstdint>

#include "Platform/Env.h"
#include "Platform/Text.h"

// Loads the library (its initialisers run). An empty handle on failure; LastLibraryError()
// then tells why (the system's text, which names the file).
TModuleHandle LoadLibrary(const Text& fileName);
void FreeLibrary(TModuleHandle& module);
Text LastLibraryError();
// The exported symbol's address, or nullptr.
void* GetProcAddress(const TModuleHandle& module, const Text& name);
// The load address of the module that holds `address` (0 when unknown).
std::uintptr_t ModuleBaseOf(const void* address);
