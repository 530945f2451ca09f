// Loading and saving data models through the default data engine.
#pragma once

#include <exception>
#include <utility>

#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/Text.h"

// There is no model file of that name: an assertion error, as loading has always raised it,
// but of kind Damaged (a project without its model), never a fault of the code.
class EModelFileMissing : public EAssertionFailed {
 public:
  explicit EModelFileMissing(Text message) : EAssertionFailed(std::move(message), TErrorKind::Damaged) {}
  ~EModelFileMissing() override;
};

class TKPJ5RDMUtils {
 public:
  TKPJ5RDMUtils() = delete;

  // The model read from the file. Raises EModelFileMissing "文件[<name>]不存在" when there is no
  // such file; a file that does not read completely raises the engine's error (the model is
  // then lost).
  static ComPtr<IRDMModel> LoadModel(const Text& fileName);
  // The model read as far as it reads, in state 1. Raises when there is no such file (as
  // LoadModel) or no engine, and passes on every error that is no loading failure.
  static ComPtr<IRDMModel> LoadModelLenient(const Text& fileName);
  // Writes the model to the file, replacing an existing one; errors pass to the caller.
  static void SaveModel(const ComPtr<IRDMModel>& model, const Text& fileName);

  // Whether the error says that a model could not be loaded: a missing model file, a model file
  // that is damaged or whose data the engine cannot take (Damaged, ProjectData), or an engine
  // library that does not load (ERDMEngine). This is what the loading handles; anything else
  // (a fault of the code, a failed allocation, a failed system operation: the environment, not
  // the model) passes on.
  static bool IsLoadFailure(const std::exception& error);

  // Raises the missing-file error of LoadModel unless the file exists.
  static void CheckModelFileExists(const Text& fileName);
  // A new empty model of the default engine.
  static ComPtr<IRDMModel> CreateEmptyModel();
  // Reads the file into the model with a new reader of the default engine.
  static void ReadModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool lenient);
};
