// The engine's root object: creates models, model readers and writers, editors and copies.
#pragma once

#include "Interfaces/RDMEngineIntf.h"

// A new root engine (a counted reference).
ComPtr<IRDMEngine> NewRootEngine();
