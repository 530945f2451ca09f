// The process-wide class registry: a library publishes an entry address under a class name
// when it is loaded, and anyone in the process may look it up by that name.
#pragma once

#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

// Registers (or replaces) the class; the entry stays valid while the publishing module is loaded.
TARVO_RUNTIME_API void RegisterSharedClass(const Text& className, void* entry);
TARVO_RUNTIME_API void UnregisterSharedClass(const Text& className);
// The entry registered under the name, or nullptr.
TARVO_RUNTIME_API void* FindSharedClass(const Text& className);
