// Loading and saving data models through the default data engine.
#pragma once

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Text.h"

class TKPJ5RDMUtils {
 public:
  TKPJ5RDMUtils() = delete;

  // The model read from the file. Raises EAssertionFailed "文件[<name>]不存在" when there is no
  // such file; a file that does not read completely raises the engine's error (the model is
  // then lost).
  static ComPtr<IRDMModel> LoadModel(const Text& fileName);
  // The model read as far as it reads, in state 1. Raises only when there is no such file (as
  // LoadModel) or no engine.
  static ComPtr<IRDMModel> LoadModelLenient(const Text& fileName);
  // Writes the model to the file, replacing an existing one; errors pass to the caller.
  static void SaveModel(const ComPtr<IRDMModel>& model, const Text& fileName);

  // Raises the missing-file assertion error of LoadModel unless the file exists.
  static void CheckModelFileExists(const Text& fileName);
  // A new empty model of the default engine.
  static ComPtr<IRDMModel> CreateEmptyModel();
  // Reads the file into the model with a new reader of the default engine.
  static void ReadModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool lenient);
};
