// Loading and saving data models: every step asks the engine loader for the default engine
// anew, so that the engine library is loaded only when a model is first needed.
#include "Common/KPJ5RDMUtils.h"

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"

namespace {
constexpr char kModelFileMissing[] = "文件[%s]不存在";
}  // namespace

EModelFileMissing::~EModelFileMissing() = default;

void TKPJ5RDMUtils::CheckModelFileExists(const Text& fileName) {
  if (!FileExists(fileName)) throw EModelFileMissing(Format(kModelFileMissing, fileName));
}

bool TKPJ5RDMUtils::IsLoadFailure(const std::exception& error) {
  switch (ErrorKindOf(error)) {
    case TErrorKind::Damaged:
    case TErrorKind::ProjectData:
      return true;
    case TErrorKind::Environment:
      // The engine that would read the model is not there: no model can be loaded.
      return dynamic_cast<const ERDMEngine*>(&error) != nullptr;
    case TErrorKind::Bug:
    case TErrorKind::OutOfMemory:
      return false;
  }
  return false;
}

ComPtr<IRDMModel> TKPJ5RDMUtils::CreateEmptyModel() {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  const ComPtr<IRDMModel> model = engine->CreateModel(false, engine->GetModelDefinition());
  Assert(static_cast<bool>(model), "The data engine created no model");
  return model;
}

void TKPJ5RDMUtils::ReadModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool lenient) {
  const ComPtr<IRDMModelReader> reader = GetRDMEngine()->CreateModelReader();
  Assert(static_cast<bool>(reader), "The data engine gave no model reader");
  reader->ReadModelFile(fileName, model, lenient);
}

ComPtr<IRDMModel> TKPJ5RDMUtils::LoadModel(const Text& fileName) {
  CheckModelFileExists(fileName);
  const ComPtr<IRDMModel> model = CreateEmptyModel();
  ReadModelFile(fileName, model, false);
  return model;
}

ComPtr<IRDMModel> TKPJ5RDMUtils::LoadModelLenient(const Text& fileName) {
  CheckModelFileExists(fileName);
  const ComPtr<IRDMModel> model = CreateEmptyModel();
  try {
    ReadModelFile(fileName, model, true);
  } catch (const std::exception& error) {
    if (!IsLoadFailure(error)) throw;
    // What could not be read stays out; the model holds the rest.
  }
  model->SetState(1);
  return model;
}

void TKPJ5RDMUtils::SaveModel(const ComPtr<IRDMModel>& model, const Text& fileName) {
  Assert(static_cast<bool>(model));
  const ComPtr<IRDMModelWriter> writer = GetRDMEngine()->CreateModelWriter();
  Assert(static_cast<bool>(writer), "The data engine gave no model writer");
  writer->WriteModelFile(fileName, model, true, true);
}
