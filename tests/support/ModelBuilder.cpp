// Fixture models for tests, built through the engine's model editor.
#include "support/ModelBuilder.h"

#include "Platform/Exceptions.h"
#include "Shared/RDMEngineUtils.h"

// Builds models for tests through one engine editor and reads and writes them as files. The
// builder remembers a current database and a current schema, and its steps act on these and return
// the builder so that calls can be chained. Order therefore matters: a database before Table, and
// a table or schema before fields, macros and records. Values are stored by a free function that
// picks the editor call from the type a value holds.
TModelBuilder::TModelBuilder() : FEngine(GetRDMEngine()) {
  FModel = FEngine->CreateModel(false, FEngine->GetModelDefinition());
  FEditor = FEngine->CreateModelEditor(FModel);
}

// No database or schema is current after this, even if the model has some, so InDatabase or Schema
// comes first.
TModelBuilder::TModelBuilder(ComPtr<IRDMModel> model) : FEngine(GetRDMEngine()), FModel(std::move(model)) {
  Assert(static_cast<bool>(FModel), "TModelBuilder needs a model");
  FEditor = FEngine->CreateModelEditor(FModel);
}

// The current schema is left alone: until Table or Schema is called, fields and records still go
// to the earlier table.
TModelBuilder& TModelBuilder::Database(const Text& name) {
  FEditor->AddDatabase(name);
  FDatabase = name;
  return *this;
}

// The name is not checked here; a wrong one shows only when Table passes it to the editor.
TModelBuilder& TModelBuilder::InDatabase(const Text& name) {
  FDatabase = name;
  return *this;
}

TModelBuilder& TModelBuilder::Table(const Text& name, const TModelFields& fields) {
  Assert(!FDatabase.empty(), "TModelBuilder: Database() first");
  FEditor->AddTable(FDatabase, name);
  // Set before Fields, which adds to the current schema.
  FSchema = name;
  return Fields(fields);
}

TModelBuilder& TModelBuilder::Schema(const Text& name) {
  FSchema = name;
  return *this;
}

// Fields are added in the order given, and those added before a refused one stay.
TModelBuilder& TModelBuilder::Fields(const TModelFields& fields) {
  Assert(!FSchema.empty(), "TModelBuilder: Table() first");
  for (const TModelField& field : fields)
    FEditor->AddField(FSchema, field.Name, field.Type, field.Referenced);
  return *this;
}

TModelBuilder& TModelBuilder::SubTable(const Text& field, const TModelFields& fields) {
  Assert(!FSchema.empty(), "TModelBuilder: Table() first");
  FEditor->AddField(FSchema, field, TRDMFieldType::SubTable, Text());
  // A sub-table is addressed as owner and field: "GrossRateTempletDict" with "TempletDetail" gives
  // "GrossRateTempletDict.TempletDetail".
  const Text subTable = FSchema + "." + field;
  // Goes straight to the editor instead of through Fields, which would add to the owner.
  for (const TModelField& f : fields) FEditor->AddField(subTable, f.Name, f.Type, f.Referenced);
  return *this;
}

// Acts on the current schema as it stands, so Table or Schema has to come before.
TModelBuilder& TModelBuilder::FieldText(const Text& field, const Text& text) {
  FEditor->SetFieldText(FSchema, field, text);
  return *this;
}

TModelBuilder& TModelBuilder::Macro(const Text& code, const Text& caption, const Text& expression) {
  FEditor->AddMacro(FSchema, code, caption, expression);
  return *this;
}

TModelBuilder& TModelBuilder::Record(const TModelValues& values, std::int32_t id) {
  Assert(!FSchema.empty(), "TModelBuilder: Table() first");
  // Keeps the ID the editor returns, since with `id` 0 the caller doesn't know it beforehand.
  FLastID = FEditor->AddRecord(FSchema, id);
  SetValues(FSchema, FLastID, values);
  return *this;
}

// Afterwards LastID is that of the last row; an empty list leaves it unchanged.
TModelBuilder& TModelBuilder::Records(const std::vector<TModelValues>& rows) {
  for (const TModelValues& row : rows) Record(row);
  return *this;
}

TModelBuilder& TModelBuilder::Detail(std::int32_t ownerId, const Text& field, const TModelValues& values,
                                     std::int32_t id) {
  FLastID = FEditor->AddDetailRecord(FSchema, ownerId, field, id);
  // The values belong to the sub-table's schema, while the owner stays current so that further
  // details can follow.
  SetValues(FSchema + "." + field, FLastID, values);
  return *this;
}

// Adds no record, so LastID keeps its value.
TModelBuilder& TModelBuilder::EmptyDetail(std::int32_t ownerId, const Text& field) {
  FEditor->CreateDetailTable(FSchema, ownerId, field);
  return *this;
}

TModelBuilder& TModelBuilder::Property(const Text& name, const Text& value) {
  FEditor->SetProperty(name, value);
  return *this;
}

TModelBuilder& TModelBuilder::Script(const Text& sql) {
  FEditor->ExecuteScript(sql);
  return *this;
}

TModelBuilder& TModelBuilder::SaveTo(const Text& fileName) {
  SaveTestModel(FModel, fileName);
  return *this;
}

void TModelBuilder::SetValues(const Text& schema, std::int32_t id, const TModelValues& values) {
  for (const auto& [field, value] : values) SetModelValue(*FEditor, schema, id, field, value);
}

// The stored type decides, not the field's: 1 goes to SetInteger, 1.0 to SetFloat. The last branch
// stands for null, so a type newly added to TModelValue needs a branch of its own or it would be
// stored as null.
void SetModelValue(IRDMModelEditor& editor, const Text& schema, std::int32_t id, const Text& field,
                   const TModelValue& value) {
  if (const auto* integer = std::get_if<std::int32_t>(&value.Value)) {
    editor.SetInteger(schema, id, field, *integer);
  } else if (const auto* number = std::get_if<double>(&value.Value)) {
    editor.SetFloat(schema, id, field, *number);
  } else if (const auto* text = std::get_if<Text>(&value.Value)) {
    editor.SetString(schema, id, field, *text);
  } else {
    editor.SetNull(schema, id, field);
  }
}

ComPtr<IRDMModel> LoadTestModel(const Text& fileName, bool lenient) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  // The reader fills a model that exists already, so an empty one with the engine's definition is
  // made first.
  ComPtr<IRDMModel> model = engine->CreateModel(false, engine->GetModelDefinition());
  engine->CreateModelReader()->ReadModelFile(fileName, model, lenient);
  return model;
}

void SaveTestModel(const ComPtr<IRDMModel>& model, const Text& fileName) {
  GetRDMEngine()->CreateModelWriter()->WriteModelFile(fileName, model, true, true);
}
