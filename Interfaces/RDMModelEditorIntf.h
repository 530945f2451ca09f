// The data engine's model editor: what a host and a sample-project writer need to build and
// upgrade models (databases, tables and fields, records and values, detail tables, macros,
// properties, SQL scripts). Obtained with IRDMEngine::CreateModelEditor; changes are seen at
// once through the model's read interfaces.
//
// Schemas are named: a table by its own name, the sub-table of a sub-table field by the owning
// schema's name, ".", the field's name ("GrossRateTempletDict.TempletDetail"). Names of
// databases, tables and fields are non-empty, contain no "." and no control characters, do not
// begin with "rdm_" or "sqlite_", and are unique ignoring the case of ASCII letters (tables
// across the whole model, fields within their schema); lookups ignore that case too. Every
// operation raises an error naming what it could not do and then leaves the model unchanged.
#pragma once

#include <cstdint>

#include "Interfaces/RDMEngineIntf.h"

struct IRDMModelEditor : IInterface {
  using Base = IInterface;
  static constexpr TGUID IID = TGUID::Parse("{8C1E4A7D-2F53-4B9E-A6D0-93E15C7B2F64}");

  // The model this editor changes.
  virtual ComPtr<IRDMModel> GetModel() = 0;

  // ---- schemas -------------------------------------------------------------------------------

  // Appends a database to the model's ordered list.
  virtual void AddDatabase(const Text& databaseName) = 0;
  // Appends an empty table (no fields, no records, no macros) to the database.
  virtual void AddTable(const Text& databaseName, const Text& tableName) = 0;
  // Appends a field to the schema (a table or a sub-table). `referencedTable` names the schema
  // whose records a Reference field refers to (same database); it must be "" for other types.
  // A SubTable field also creates its sub-table schema "<schema>.<field>", without fields.
  virtual void AddField(const Text& schemaName, const Text& fieldName, TRDMFieldType type,
                        const Text& referencedTable) = 0;
  // Sets the field definition's text: its calculation rule, kept with the schema and never
  // evaluated by the engine; "" makes the field a plain stored value.
  virtual void SetFieldText(const Text& schemaName, const Text& fieldName, const Text& text) = 0;

  // ---- records -------------------------------------------------------------------------------

  // Adds a record with every value null and returns its ID: `id` when it is 1 or more (it must
  // be unused in the schema), else the next ID (one above every ID the schema ever held).
  virtual std::int32_t AddRecord(const Text& tableName, std::int32_t id) = 0;
  // Removes the record with its detail tables (and theirs).
  virtual void DeleteRecord(const Text& schemaName, std::int32_t id) = 0;
  // Set one value of a record of the schema. SetInteger serves Integer and Reference fields
  // (a reference holds the referred record's ID) and Float fields, SetFloat Float fields,
  // SetString String fields; a SubTable field takes no value (use CreateDetailTable).
  virtual void SetInteger(const Text& schemaName, std::int32_t id, const Text& fieldName,
                          std::int32_t value) = 0;
  virtual void SetFloat(const Text& schemaName, std::int32_t id, const Text& fieldName, double value) = 0;
  virtual void SetString(const Text& schemaName, std::int32_t id, const Text& fieldName,
                         const Text& value) = 0;
  virtual void SetNull(const Text& schemaName, std::int32_t id, const Text& fieldName) = 0;

  // ---- detail tables -------------------------------------------------------------------------

  // Gives the record `ownerId` of the schema its (empty) detail table of the sub-table field;
  // nothing happens when it has one already.
  virtual void CreateDetailTable(const Text& schemaName, std::int32_t ownerId, const Text& subTableField) = 0;
  // Adds a record to that detail table (created when missing) and returns its ID, chosen as in
  // AddRecord among all records of the sub-table. Its values are then set through the
  // sub-table's schema name.
  virtual std::int32_t AddDetailRecord(const Text& schemaName, std::int32_t ownerId,
                                       const Text& subTableField, std::int32_t id) = 0;

  // ---- macros and properties -----------------------------------------------------------------

  // Appends a macro to the schema's macro list; the code must not be in the list yet.
  virtual void AddMacro(const Text& schemaName, const Text& code, const Text& caption,
                        const Text& expression) = 0;
  // Removes the macro with that code; a code not in the list is an error.
  virtual void DeleteMacro(const Text& schemaName, const Text& code) = 0;
  // Sets a model property (as IRDMModel::SetProperty).
  virtual void SetProperty(const Text& name, const Text& value) = 0;

  // ---- scripts -------------------------------------------------------------------------------

  // Runs the SQL statements of the script, in order, inside one transaction, on the model's
  // tables as docs/model-format.md lays them out. Afterwards the model's metadata follows the
  // tables the script added, dropped or altered. On any error (a failing statement, or a
  // result that is no consistent model) everything is rolled back and the error names the
  // failing statement. Inside an update (BeginUpdate) the whole model is checked once, at
  // EndUpdate, instead of after each script. For the host's own installed scripts only: never
  // for text taken from a model or from a user.
  virtual void ExecuteScript(const Text& sql) = 0;

  // ---- updates: several changes as one -------------------------------------------------------

  // Opens an update: the changes that follow, through this editor or any other of the model,
  // become one transaction. Each change still raises and leaves the model as it was before it
  // when it fails. Raises when the model has an open update already. While it is open the
  // model cannot be read from, written to or copied into a file.
  virtual void BeginUpdate() = 0;
  // Ends this editor's open update: when a script ran in it, checks the whole model once (as a
  // file is checked when read) and keeps every change, or rolls all of them back and raises.
  virtual void EndUpdate() = 0;
  // Rolls back every change of this editor's open update and ends it; nothing when none is
  // open. Releasing the editor with an update open does the same.
  virtual void CancelUpdate() = 0;
};
