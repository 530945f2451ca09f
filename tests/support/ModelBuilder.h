// Builds fixture models for tests in a few lines, through the data engine's model editor:
//
//   TModelBuilder b;
//   b.Database("BusinessDB")
//       .Table("Summary", {{"GrossRateTypeID", TRDMFieldType::Integer}, {"Amount", TRDMFieldType::Float}})
//       .Macro("JZMJ", "建筑面积", "100")
//       .Record({{"GrossRateTypeID", 1}, {"Amount", 1234.5}})
//       .Table("GrossRateTempletDict", {{"Code", TRDMFieldType::String}})
//       .SubTable("TempletDetail", {{"Rate", TRDMFieldType::Float}})
//       .Record({{"Code", "T1"}}, 7)
//       .Detail(7, "TempletDetail", {{"Rate", 0.5}});
//   b.SaveTo(path);
//
// Every step raises the engine's error when the editor refuses it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "Interfaces/RDMEngineIntf.h"
#include "Interfaces/RDMModelEditorIntf.h"

// A value to store: null, an integer (also a reference's record ID), a float or a text.
struct TModelValue {
  std::variant<std::monostate, std::int32_t, double, Text> Value;

  TModelValue() = default;
  TModelValue(std::nullptr_t) {}
  TModelValue(int value) : Value(static_cast<std::int32_t>(value)) {}
  TModelValue(double value) : Value(value) {}
  TModelValue(const char* value) : Value(Text(value)) {}
  TModelValue(Text value) : Value(std::move(value)) {}
};

// Field name and value pairs of one record.
using TModelValues = std::vector<std::pair<Text, TModelValue>>;

struct TModelField {
  TModelField(Text name, TRDMFieldType type, Text referenced = Text())
      : Name(std::move(name)), Type(type), Referenced(std::move(referenced)) {}

  Text Name;
  TRDMFieldType Type;
  Text Referenced;  // a Reference field: the schema whose records it refers to
};
using TModelFields = std::vector<TModelField>;

class TModelBuilder {
 public:
  // Starts a new empty model on the default engine (GetRDMEngine with no path).
  TModelBuilder();
  // Goes on editing an existing model of the default engine.
  explicit TModelBuilder(ComPtr<IRDMModel> model);

  // Adds a database and makes it the current one.
  TModelBuilder& Database(const Text& name);
  // Makes an existing database the current one.
  TModelBuilder& InDatabase(const Text& name);
  // Adds a table with the fields to the current database and makes it the current schema.
  TModelBuilder& Table(const Text& name, const TModelFields& fields = {});
  // Makes an existing schema the current one: a table, or a sub-table ("Owner.Field").
  TModelBuilder& Schema(const Text& name);
  // Adds the fields to the current schema.
  TModelBuilder& Fields(const TModelFields& fields);
  // Adds a sub-table field with the sub-table's own fields to the current schema, which stays
  // current.
  TModelBuilder& SubTable(const Text& field, const TModelFields& fields = {});
  // Sets the text (calculation rule) of a field of the current schema.
  TModelBuilder& FieldText(const Text& field, const Text& text);
  // Appends a macro to the current schema's macro list.
  TModelBuilder& Macro(const Text& code, const Text& caption, const Text& expression);
  // Adds a record to the current schema with the values; `id` 0 takes the next ID.
  TModelBuilder& Record(const TModelValues& values, std::int32_t id = 0);
  // Adds a record per row, each with the next ID.
  TModelBuilder& Records(const std::vector<TModelValues>& rows);
  // Adds a record to the detail table of the current schema's record `ownerId` for the
  // sub-table field (the detail table is created when missing).
  TModelBuilder& Detail(std::int32_t ownerId, const Text& field, const TModelValues& values,
                        std::int32_t id = 0);
  // Gives the current schema's record `ownerId` an empty detail table for the field.
  TModelBuilder& EmptyDetail(std::int32_t ownerId, const Text& field);
  TModelBuilder& Property(const Text& name, const Text& value);
  // Runs an SQL script on the model (IRDMModelEditor::ExecuteScript).
  TModelBuilder& Script(const Text& sql);
  // Writes the model to the file, replacing an existing one.
  TModelBuilder& SaveTo(const Text& fileName);

  // The ID of the record that Record or Detail added last.
  std::int32_t LastID() const { return FLastID; }
  const Text& CurrentSchema() const { return FSchema; }
  ComPtr<IRDMModel> Model() const { return FModel; }
  ComPtr<IRDMModelEditor> Editor() const { return FEditor; }

 private:
  void SetValues(const Text& schema, std::int32_t id, const TModelValues& values);

  ComPtr<IRDMEngine> FEngine;
  ComPtr<IRDMModel> FModel;
  ComPtr<IRDMModelEditor> FEditor;
  Text FDatabase;
  Text FSchema;
  std::int32_t FLastID = 0;
};

// Stores one value through the editor (an integer on a Float field is stored as a float).
void SetModelValue(IRDMModelEditor& editor, const Text& schema, std::int32_t id, const Text& field,
                   const TModelValue& value);

// Reads a model file through the default engine; raises as IRDMModelReader::ReadModelFile.
ComPtr<IRDMModel> LoadTestModel(const Text& fileName, bool lenient = false);
// Writes a model through the default engine, replacing an existing file.
void SaveTestModel(const ComPtr<IRDMModel>& model, const Text& fileName);
