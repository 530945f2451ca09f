// Model files: reading a file into a model (checked, strict or lenient), writing a model to a
// file (complete or not at all), and a quick look at whether a file is a model file.
#pragma once

#include "Engine/ModelStore.h"

// Replaces the store's content by the file's. Strict: every fault raises ERDMError naming the
// file and leaves the store as it was. Lenient: a damaged or inconsistent file gives the store
// every consistent whole table (state 1) and then raises; a file that is no model at all
// raises and leaves the store as it was. The file is only ever read.
void ReadModelFileInto(TModelStore& store, const Text& fileName, bool lenient);

// How a model file is written.
struct TModelFileWrite {
  bool Overwrite = false;  // replace an existing file; false refuses it
  bool Compact = false;    // compact the model first
  bool Private = false;    // readable by its owner alone (mode 0600, set before any data goes in)
};

// Writes the store's content to the file: aside first, then renamed over it. On failure the
// file is as it was and nothing is left beside it.
void WriteModelFileFrom(TModelStore& store, const Text& fileName, const TModelFileWrite& how);

// True when the file starts like a model file of this layout version.
bool LooksLikeModelFile(const Text& fileName);
