// The model's metadata (databases, table and sub-table schemas, fields, macros) as the engine
// holds it in memory, read from the metadata tables of the model's SQLite database and checked
// against its physical tables. docs/model-format.md describes the layout.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Engine/SQLite.h"
#include "Interfaces/RDMEngineIntf.h"

// The layout version this engine reads and writes, and the application id of its files.
inline constexpr std::int32_t RDMLayoutVersion = 1;
inline constexpr std::int32_t RDMApplicationId = 0x5452444D;  // "TRDM"

// Columns the engine keeps in every model table beside the fields.
inline constexpr char RDMIdColumn[] = "rdm_id";
inline constexpr char RDMOwnerColumn[] = "rdm_owner";

struct TFieldMeta {
  Text Name;
  TRDMFieldType Type = TRDMFieldType::String;
  Text Rule;        // the field definition's text
  Text Referenced;  // Reference: the schema referred to
  Text SubTable;    // SubTable: the sub-table schema's name
};

struct TMacroMeta {
  Text Code;
  Text Caption;
  Text Expression;
};

struct TSchemaMeta {
  Text Name;      // a table's name, or "<owner>.<field>" for a sub-table
  Text Database;  // the database of the table (of the top table, for a sub-table)
  Text Owner;     // "" for a table, the owning schema for a sub-table
  std::vector<TFieldMeta> Fields;
  std::vector<TMacroMeta> Macros;
  // SELECT of one row: rdm_id, (rdm_owner,) then every field in order; FROM and no WHERE.
  Text RowSelect;
  int FirstFieldColumn = 1;

  bool IsSubTable() const { return !Owner.empty(); }
  // Index of the field (ASCII case ignored), -1 when there is none.
  int FieldIndex(const Text& name) const;
  // Index of the macro with exactly that code, -1 when there is none.
  int MacroIndex(const Text& code) const;

  std::unordered_map<Text, int> FFieldByExactName;
};

struct TDatabaseMeta {
  Text Name;
  std::vector<Text> Tables;  // in order
};

struct TModelMeta {
  std::vector<TDatabaseMeta> Databases;
  std::vector<std::unique_ptr<TSchemaMeta>> Schemas;    // tables first, then sub-tables
  std::unordered_map<Text, TSchemaMeta*> FByName;       // lower-case name
  std::unordered_map<Text, TSchemaMeta*> FByExactName;  // the name as it is (no lower-casing per lookup)
  std::unordered_map<Text, Text> Properties;

  const TSchemaMeta* FindSchema(const Text& name) const;
  const TDatabaseMeta* FindDatabase(const Text& name) const;
  // A table (not a sub-table) of the database, both found ignoring ASCII case.
  const TSchemaMeta* FindTableIn(const Text& database, const Text& table) const;
};

using TMetaPtr = std::shared_ptr<const TModelMeta>;

// How thoroughly ReadMeta looks.
enum class TMetaCheck {
  Trusted,   // the engine's own database: metadata only
  Physical,  // a file or a script result: metadata against tables, columns and schema objects
};

// Reads the metadata of schema `dbName` ("main" or an attached one). Everything inconsistent
// is left out and described in `problems`; the result holds the consistent rest.
std::shared_ptr<TModelMeta> ReadMeta(TSQLiteDb& db, const Text& dbName, TMetaCheck check,
                                     std::vector<Text>& problems);

// A column of a physical table as SQLite describes it.
struct TColumnInfo {
  Text Name;
  Text DeclaredType;
  int PrimaryKey = 0;
  int Hidden = 0;
};
// The columns of one table of schema `dbName`, in order.
std::vector<TColumnInfo> ColumnsOf(TSQLiteDb& db, const Text& dbName, const Text& table);
// The columns of every table of schema `dbName` by lower-case table name, in one query. False
// (and nothing) when a table cannot be described that way (a virtual table of an unknown
// module, damage): the caller then asks table by table, so that only that table fails.
bool ReadAllColumns(TSQLiteDb& db, const Text& dbName, std::map<Text, std::vector<TColumnInfo>>& columns);

// Whether every record ID of the table of schema `dbName` fits in 32 bits, judged from the ends
// of its primary key: true only of pages that are sound. Raises when the table cannot be read.
bool IdsFit(TSQLiteDb& db, const Text& dbName, const Text& table);

// The engine's own indexes: a sub-table's owner index ("rdm_ox.<sub-table>" over "rdm_owner")
// and the lookup indexes ("rdm_ix.*"). Both are made from the tables whenever needed, so that a
// file's copies of them are dropped when it is read (an index that disagrees with its table can
// then give no wrong answer) and a file written gets its owner indexes made anew.
Text OwnerIndexName(const Text& subTable);
// Creates the sub-table's owner index of schema "main" unless it exists.
void CreateOwnerIndex(TSQLiteDb& db, const Text& subTable);
// Drops every index of schema "main" named as one of the engine's own.
void DropOwnIndexes(TSQLiteDb& db);

// Why `name` cannot name a database, table or field ("" when it can).
Text NameProblem(const Text& name);
// The SQL type of a field's column.
const char* ColumnTypeOf(TRDMFieldType type);
// The field type's name in the metadata, and back (false for an unknown name).
const char* FieldTypeName(TRDMFieldType type);
bool ParseFieldType(const Text& name, TRDMFieldType& type);
// The field type a column of that declared type holds (false for a type no field has).
bool FieldTypeForColumn(const Text& declaredType, TRDMFieldType& type);
// Problems of a table's CREATE statement that would make the file's own SQL run or change
// what the engine's statements do ("" when there are none).
Text TableSqlProblem(const Text& sql);

// The metadata tables of an empty model (layout version 1).
extern const char* const RDMMetadataDDL;
