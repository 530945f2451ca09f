// The data engine's writing of private model files: working files that only their owner may
// read, such as the host's upgraded models. Offered by the engine's writers
// (Supports<IRDMPrivateModelWriter>(writer)); a writer of another engine may lack it, and its
// callers then make the file private once it is written.
#pragma once

#include "Interfaces/RDMEngineIntf.h"

struct IRDMPrivateModelWriter : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{B01FF0A7-EF51-4422-B5C1-C70C08E6E53A}");
  // As IRDMModelWriter::WriteModelFile, the file readable by its owner alone (mode 0600, set
  // before any data goes in).
  virtual void WritePrivateModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool overwrite,
                                     bool compact) = 0;
};
