// fuzz_engine: arbitrary bytes read as a model file, strictly and leniently. Whatever was read
// is walked through every read operation and written out, and what the engine writes must
// read back strictly. Only the engine's own errors may come out of a read. The files live on
// the in-memory platform instance.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Engine/ModelFile.h"
#include "Engine/ModelObjects.h"
#include "Engine/RDMError.h"
#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "fuzz/FuzzSupport.h"

namespace {

const Text kFolder = "/fuzz/";

template <class Action>
void Quietly(Action action) {
  try {
    action();
  } catch (const ERDMError&) {
    // Conversions of odd values raise the engine's errors; that is their contract.
  } catch (const EAssertionFailed& error) {
    std::fprintf(stderr, "assertion failure: %s\n", error.what());
    std::abort();
  }
}

void WalkTable(const ComPtr<IRDMTable>& table, int depth) {
  const ComPtr<IRDMTableSchema> schema = table->GetSchema();
  const ComPtr<IRDMFieldDefs> fields = schema->GetFieldDefs();
  const ComPtr<IRDMMacroList> macros = schema->GetMacroList();
  for (std::int32_t i = 0; i < macros->MacroCount(); ++i) {
    const ComPtr<IRDMMacro> macro = macros->GetMacro(i);
    if (macros->IndexOfMacro(macro->GetMacroCode()) != i) std::abort();
  }
  const std::int32_t count = table->RecordCount();
  for (std::int32_t r = 0; r < count && r < 64; ++r) {
    const ComPtr<IRDMRecord> record = table->GetRecord(r);
    if (!record || !table->RecordByID(record->GetID())) std::abort();
    for (std::int32_t f = 0; f < fields->FieldDefCount(); ++f) {
      const ComPtr<IRDMFieldDef> field = fields->GetFieldDef(f);
      const Text name = field->GetFieldName();
      Quietly([&] { table->Locate(name, record->AsString(name)); });
      Quietly([&] { table->Locate(name, record->AsInteger(name)); });
      Quietly([&] { record->AsFloat(name); });
      Quietly([&] { record->GetFieldValue(name)->ReferencedRecord(); });
      if (const ComPtr<IRDMSubTableField> sub = Supports<IRDMSubTableField>(field)) sub->GetSubTableSchema();
      if (depth < 4) {
        if (const ComPtr<IRDMTable> detail = record->DetailTable(name)) WalkTable(detail, depth + 1);
      }
    }
  }
}

void Walk(const ComPtr<IRDMModel>& model) {
  for (std::int32_t d = 0; d < model->DatabaseCount(); ++d) {
    const ComPtr<IRDMTableList> tables = model->GetDatabase(d)->GetTableList();
    for (std::int32_t t = 0; t < tables->TableCount(); ++t) WalkTable(tables->GetTable(t), 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;
  ForceDirectories(kFolder);
  const Text input = kFolder + "input.RDM";
  const Text output = kFolder + "output.RDM";
  {
    TFileStream file(input, TFileMode::Create);
    file.WriteBuffer(data, static_cast<std::int64_t>(size));
  }
  for (const bool lenient : {false, true}) {
    const auto store = std::make_shared<TModelStore>();
    Quietly([&] { ReadModelFileInto(*store, input, lenient); });
    const ComPtr<IRDMModel> model = NewModel(store);
    Walk(model);
    WriteModelFileFrom(*store, output, {.Overwrite = true, .Compact = true});
    // The engine's own file of what it accepted reads back strictly, the same.
    const auto again = std::make_shared<TModelStore>();
    ReadModelFileInto(*again, output, false);
    if (NewModel(again)->DatabaseCount() != model->DatabaseCount()) std::abort();
  }
  return 0;
}
