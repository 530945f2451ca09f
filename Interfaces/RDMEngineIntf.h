// The data engine's interfaces: an engine creates models and the readers and writers of model
// files; a model holds ordered named databases of tables; a table holds records with typed
// fields, a schema with field definitions and a macro list. Every operation that looks
// something up gives none when it does not exist.
#pragma once

#include <cstdint>

#include "Platform/Interfaces.h"
#include "Platform/Text.h"

struct IRDMRecord;
struct IRDMTable;
struct IRDMTableSchema;
struct IRDMDatabase;
struct IRDMModel;

enum class TRDMFieldType : std::int32_t {
  Integer = 1,    // 32-bit signed integer
  Float = 2,      // double
  String = 3,     // text
  Reference = 4,  // the ID of a record of another table of the same database
  SubTable = 5,   // per record, a detail table of records with the field's sub-table schema
};

// A field value as the engine hands it out.
struct IRDMFieldValue : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{3E6C2F41-8A0B-4C55-9D1E-6B7A2C904F11}");
  virtual bool IsNull() = 0;
  virtual Text AsString() = 0;
  virtual std::int32_t AsInteger() = 0;
  virtual double AsFloat() = 0;
  // For a reference field, the record it refers to; none when it refers to nothing.
  virtual ComPtr<IRDMRecord> ReferencedRecord() = 0;
};

struct IRDMRecord : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{9B1F7C52-3D4E-4A6B-8C2D-1E5F6A7B8C93}");
  // The value of a field the table defines; raises an error naming table and field otherwise.
  virtual ComPtr<IRDMFieldValue> GetFieldValue(const Text& fieldName) = 0;
  // The record's ID: unique within its table, never reused, kept across saves and upgrades.
  virtual std::int32_t GetID() = 0;
  // Field values converted; a null value gives "", 0 or 0.0. A field the table does not
  // define raises an error naming table and field.
  virtual Text AsString(const Text& fieldName) = 0;
  virtual std::int32_t AsInteger(const Text& fieldName) = 0;
  virtual double AsFloat(const Text& fieldName) = 0;
  // The record's detail table of the sub-table field `detailName`, or none when the table has
  // no such field or this record has no detail table for it.
  virtual ComPtr<IRDMTable> DetailTable(const Text& detailName) = 0;
};

struct IRDMMacro : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{C4D2E6F8-1A3B-4C5D-8E9F-0A1B2C3D4E55}");
  virtual Text GetMacroCode() = 0;
  virtual Text GetMacroCaption() = 0;
  virtual Text GetMacroExpression() = 0;
};

// The macros of a table schema, in order; codes are unique within a list.
struct IRDMMacroList : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{5A7B9C1D-2E3F-4A5B-9C6D-7E8F9A0B1C26}");
  // Removes the macro at the position; a position outside the list is ignored.
  virtual void DeleteMacro(std::int32_t position) = 0;
  virtual ComPtr<IRDMMacro> FindMacro(const Text& code) = 0;
  // Position of the macro with that code, or -1.
  virtual std::int32_t IndexOfMacro(const Text& code) = 0;
  virtual std::int32_t MacroCount() = 0;
  // The macro at index 0 .. MacroCount() - 1; none outside.
  virtual ComPtr<IRDMMacro> GetMacro(std::int32_t index) = 0;
};

struct IRDMFieldDef : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{7D8E9F0A-1B2C-4D3E-8F4A-5B6C7D8E9F37}");
  virtual Text GetFieldName() = 0;
  virtual TRDMFieldType GetFieldType() = 0;
  // The field's text (see docs/model-format.md for what the engine keeps in it).
  virtual Text GetFieldText() = 0;
  virtual void SetFieldText(const Text& text) = 0;
};

// Offered by the definition of a sub-table field.
struct IRDMSubTableField : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{61FD05DA-4F01-47C3-82E2-34ABBFD472D7}");
  virtual ComPtr<IRDMTableSchema> GetSubTableSchema() = 0;
};

struct IRDMFieldDefs : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{8E9F0A1B-2C3D-4E4F-9A5B-6C7D8E9F0A48}");
  virtual ComPtr<IRDMFieldDef> FindFieldDef(const Text& fieldName) = 0;
  virtual std::int32_t FieldDefCount() = 0;
  virtual ComPtr<IRDMFieldDef> GetFieldDef(std::int32_t index) = 0;
};

struct IRDMTableSchema : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{9F0A1B2C-3D4E-4F5A-8B6C-7D8E9F0A1B59}");
  virtual Text GetTableName() = 0;
  virtual ComPtr<IRDMFieldDefs> GetFieldDefs() = 0;
  virtual ComPtr<IRDMMacroList> GetMacroList() = 0;
};

struct IRDMTable : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{0A1B2C3D-4E5F-4A6B-9C7D-8E9F0A1B2C6A}");
  // The first record, in table order, whose field equals the value (texts compare exactly);
  // none when there is none or the table has no such field. Indexed: no scan per call.
  virtual ComPtr<IRDMRecord> Locate(const Text& fieldName, std::int32_t value) = 0;
  virtual ComPtr<IRDMRecord> Locate(const Text& fieldName, const Text& value) = 0;
  virtual ComPtr<IRDMRecord> RecordByID(std::int32_t id) = 0;
  virtual ComPtr<IRDMTableSchema> GetSchema() = 0;
  virtual std::int32_t RecordCount() = 0;
  // The record at index 0 .. RecordCount() - 1 in table order; none outside.
  virtual ComPtr<IRDMRecord> GetRecord(std::int32_t index) = 0;
  virtual Text GetTableName() = 0;
};

struct IRDMTableList : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{1B2C3D4E-5F6A-4B7C-8D8E-9F0A1B2C3D7B}");
  virtual ComPtr<IRDMTable> FindTable(const Text& tableName) = 0;
  virtual std::int32_t TableCount() = 0;
  virtual ComPtr<IRDMTable> GetTable(std::int32_t index) = 0;
};

struct IRDMDatabase : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{2C3D4E5F-6A7B-4C8D-9E9F-0A1B2C3D4E8C}");
  virtual Text GetDatabaseName() = 0;
  virtual ComPtr<IRDMTable> TableByName(const Text& tableName) = 0;
  virtual ComPtr<IRDMTableList> GetTableList() = 0;
};

struct IRDMModel : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{3D4E5F6A-7B8C-4D9E-8F0A-1B2C3D4E5F9D}");
  // The table of the database with that name; none when either does not exist.
  virtual ComPtr<IRDMTable> FindTableIn(const Text& databaseName, const Text& tableName) = 0;
  // The database at the index, in model order; none outside.
  virtual ComPtr<IRDMDatabase> GetDatabase(std::int32_t index) = 0;
  virtual std::int32_t DatabaseCount() = 0;
  // The model state: 0 as created or loading, 1 loaded as far as it could be read, 2 loaded
  // and cleaned up. Kept with the model and in its file; the engine does not act on it.
  virtual void SetState(std::int32_t state) = 0;
  virtual std::int32_t GetState() = 0;
  // Named texts kept with the model ("SchemaVersion", ...); "" for one never set.
  virtual Text GetProperty(const Text& name) = 0;
  virtual void SetProperty(const Text& name, const Text& value) = 0;
};

// What CreateModel takes: the engine's definition of a model.
struct IRDMModelDefinition : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{4E5F6A7B-8C9D-4E0F-9A1B-2C3D4E5F6AAE}");
  virtual Text GetDefinitionName() = 0;
  // The layout version of the model files this definition reads and writes.
  virtual std::int32_t GetLayoutVersion() = 0;
};

struct IRDMModelReader : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{5F6A7B8C-9D0E-4F1A-8B2C-3D4E5F6A7BBF}");
  // Replaces the model's content by the file's. `lenient` false: any fault raises an error
  // naming the file and leaves the model as it was. `lenient` true: the model gets every
  // consistent part of the file (whole tables), then an error names the file and what was left
  // out. The file is never changed; its SQL (triggers, views, rules) is never run.
  virtual void ReadModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool lenient) = 0;
};

struct IRDMModelWriter : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{6A7B8C9D-0E1F-4A2B-9C3D-4E5F6A7B8CC0}");
  // Writes the model to the file, replacing an existing one only once the new one is complete.
  // `overwrite` false: an existing file is an error and stays as it is. `compact` true: the
  // file is written without free space (the model is compacted first).
  virtual void WriteModelFile(const Text& fileName, const ComPtr<IRDMModel>& model, bool overwrite,
                              bool compact) = 0;
};

struct IRDMModelEditor;

struct IRDMEngine : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{1B048041-1E81-4A41-8D30-73CCF78600AF}");
  // A new empty model (no databases) in state 0. `shared` has no effect (a model belongs to
  // one thread); `definition` must be this engine's (none means the same).
  virtual ComPtr<IRDMModel> CreateModel(bool shared, const ComPtr<IRDMModelDefinition>& definition) = 0;
  virtual ComPtr<IRDMModelReader> CreateModelReader() = 0;
  virtual ComPtr<IRDMModelWriter> CreateModelWriter() = 0;
  virtual ComPtr<IRDMModelDefinition> GetModelDefinition() = 0;
  virtual Text GetEngineName() = 0;
  virtual Text GetEngineVersion() = 0;
  // An editor over the model: what a host needs to build and upgrade models.
  virtual ComPtr<IRDMModelEditor> CreateModelEditor(const ComPtr<IRDMModel>& model) = 0;
  // A deep copy of the model.
  virtual ComPtr<IRDMModel> CopyModel(const ComPtr<IRDMModel>& model) = 0;
  // Whether the file is a model file this engine can read (a quick look, no full load).
  virtual bool IsModelFile(const Text& fileName) = 0;
};

// The engine library publishes its entry in the shared class registry (Platform/ClassRegistry.h)
// while it is loaded, under the class name RDMEngineClassPrefix "." RDMEngineEntryName "." then
// the library's load address as 16 upper-case hexadecimal digits and the process id as 8.
inline constexpr char RDMEngineClassPrefix[] = "tarvo.rdm.engine";
inline constexpr char RDMEngineEntryName[] = "tarvodatacore";
// The entry: stores the library's root engine (a counted reference) in *engine.
using TRDMEngineEntry = void (*)(ComPtr<IRDMEngine>* engine);
// The class name of an entry published by the module loaded at `moduleBase` in the process.
inline Text RDMEngineClassName(const Text& entryName, std::uintptr_t moduleBase, std::uint32_t processId) {
  return Text(RDMEngineClassPrefix) + "." + entryName + "." + IntToHex(moduleBase, 16) +
         IntToHex(processId, 8);
}
