// The engine's root object and the model definition, reader and writer it hands out.
#include "Engine/Engine.h"

#include "Engine/ModelEditor.h"
#include "Engine/ModelFile.h"
#include "Engine/ModelObjects.h"
#include "Engine/RDMError.h"
#include "Interfaces/RDMPrivateModelWriterIntf.h"

namespace {

// This is both the name a definition reports and the one CreateModel compares with, so a
// definition from GetModelDefinition passes that check.
constexpr char DefinitionName[] = "TarvoRDM";

class TRDMModelDefinition : public TInterfacedObject<IRDMModelDefinition> {
 public:
  Text GetDefinitionName() override { return DefinitionName; }
  std::int32_t GetLayoutVersion() override { return RDMLayoutVersion; }
};

class TRDMModelReader : public TInterfacedObject<IRDMModelReader> {
 public:
  // The model must exist beforehand: its own store is filled in place, and nothing is returned.
  void ReadModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool lenient) override {
    ReadModelFileInto(*StoreOf(model), fileName, lenient);
  }
};

// One object carries both writer interfaces. The two methods share the same write path and differ
// only in the Private option.
class TRDMModelWriter : public TInterfacedObject<IRDMModelWriter, IRDMPrivateModelWriter> {
 public:
  void WriteModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool overwrite,
                      bool compact) override {
    WriteModelFileFrom(*StoreOf(model), fileName, {.Overwrite = overwrite, .Compact = compact});
  }
  void WritePrivateModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool overwrite,
                             bool compact) override {
    WriteModelFileFrom(*StoreOf(model), fileName,
                       {.Overwrite = overwrite, .Compact = compact, .Private = true});
  }
};

class TRDMEngineRoot : public TInterfacedObject<IRDMEngine> {
 public:
  ComPtr<IRDMModel> CreateModel(bool shared, const ComPtr<IRDMModelDefinition>& definition) override {
    // A null definition is accepted and skips the check. One with another name or layout version
    // is refused as a fault of the calling code, since the new store could not follow that layout.
    if (definition && (definition->GetDefinitionName() != DefinitionName ||
                       definition->GetLayoutVersion() != RDMLayoutVersion)) {
      throw ERDMError(RDMText::ForeignDefinition, TErrorKind::Bug);
    }
    return NewModel(std::make_shared<TModelStore>());
  }
  ComPtr<IRDMModelReader> CreateModelReader() override {
    return MakeInterface<IRDMModelReader, TRDMModelReader>();
  }
  ComPtr<IRDMModelWriter> CreateModelWriter() override {
    return MakeInterface<IRDMModelWriter, TRDMModelWriter>();
  }
  ComPtr<IRDMModelDefinition> GetModelDefinition() override {
    return MakeInterface<IRDMModelDefinition, TRDMModelDefinition>();
  }
  Text GetEngineName() override { return "Tarvo RDM engine"; }
  Text GetEngineVersion() override {
    // The first number is the layout version, so a layout version of 4 would read "4.0 (SQLite
    // ...)". The SQLite version is asked of the library actually in use.
    return Format("%d.0 (SQLite %s)", RDMLayoutVersion, sqlite3_libversion());
  }
  ComPtr<IRDMModelEditor> CreateModelEditor(const ComPtr<IRDMModel>& model) override {
    return NewModelEditor(model);
  }
  ComPtr<IRDMModel> CopyModel(const ComPtr<IRDMModel>& model) override {
    // The new store gets a clone of the database together with the metadata the source store
    // already holds. The local pointer keeps the source store alive while it is cloned.
    const TStorePtr store = StoreOf(model);
    return NewModel(std::make_shared<TModelStore>(store->CloneDb(), store->Meta()));
  }
  bool IsModelFile(const Text& fileName) override { return LooksLikeModelFile(fileName); }
};

}  // namespace

ComPtr<IRDMEngine> NewRootEngine() { return MakeInterface<IRDMEngine, TRDMEngineRoot>(); }
