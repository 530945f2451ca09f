// A model's content: its in-memory SQLite database, the metadata read from it, and the stamps
// by which every object handed out notices that the model changed since it last looked.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "Engine/ModelLookup.h"
#include "Engine/ModelMeta.h"
#include "Engine/SQLite.h"

// A field value as read from a row.
struct TValue {
  int Type = SQLITE_NULL;  // SQLITE_NULL, SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT (blobs read as text)
  std::int64_t Int = 0;
  double Float = 0;
  Text Str;
};
TValue ReadValue(const TStatement& statement, int column);

// The column of the row as ValueAsString gives its value, without the value in between.
Text ColumnAsString(const TStatement& statement, int column);

// The conversions of IRDMRecord; `table` and `field` name the value in errors.
Text ValueAsString(const TValue& value);
std::int32_t ValueAsInteger(const TValue& value, const Text& table, const Text& field);
double ValueAsFloat(const TValue& value, const Text& table, const Text& field);

// The shortest text that reads back as the same double.
Text FloatToText(double value);

// A whole table's rows as TModelStore::KnownRow reads them, shared by the records that take
// their values from it.
struct TKnownRows {
  std::vector<std::int32_t> Ids;  // in ID order
  std::vector<TValue> Values;     // the fields of each ID in turn
};

// A record's field values, in field order: its own row, or its row among a whole table's, which
// the record then shares instead of copying (and keeps while it holds them).
class TRowValues {
 public:
  TRowValues() = default;
  TRowValues(const TRowValues&) = delete;
  TRowValues& operator=(const TRowValues&) = delete;

  void Own(std::vector<TValue> values) {
    FOwn = std::move(values);
    FShared.reset();
    FValues = FOwn.data();
  }
  void Share(std::shared_ptr<const TKnownRows> rows, size_t first) {
    FOwn.clear();
    FValues = rows->Values.data() + first;
    FShared = std::move(rows);
  }
  const TValue& operator[](size_t field) const { return FValues[field]; }

 private:
  std::vector<TValue> FOwn;
  std::shared_ptr<const TKnownRows> FShared;
  const TValue* FValues = nullptr;
};

// Record IDs in ID order, shared by whoever holds them.
using TIdsPtr = std::shared_ptr<const std::vector<std::int32_t>>;

class TModelStore {
 public:
  // A new empty model: metadata tables, no databases. Its database is made when first used,
  // so that a model read from a file right away never makes one.
  TModelStore();
  // Adopts a database whose metadata `meta` was read from it.
  TModelStore(std::unique_ptr<TSQLiteDb> db, std::shared_ptr<const TModelMeta> meta);
  ~TModelStore();
  TModelStore(const TModelStore&) = delete;
  TModelStore& operator=(const TModelStore&) = delete;

  TSQLiteDb& Db() { return FDb ? *FDb : EmptyDb(); }
  // The current metadata (read again after a schema change).
  TMetaPtr Meta();
  // The schema or sub-table, or an ERDMError (a Bug) naming it.
  static const TSchemaMeta& RequireSchema(const TModelMeta& meta, const Text& name);

  // Change from any change of content / of metadata; never repeat, also across Replace.
  std::uint64_t DataStamp() const { return FDataStamp; }
  std::uint64_t SchemaStamp() const { return FSchemaStamp; }
  void DataChanged();
  void SchemaChanged();

  // Takes over new content (a model file read). Requires no open update.
  void Replace(std::unique_ptr<TSQLiteDb> db, std::shared_ptr<const TModelMeta> meta);
  // A private copy of the content (for a copy of the model).
  std::unique_ptr<TSQLiteDb> CloneDb();

  Text Property(const Text& name);
  void SetProperty(const Text& name, const Text& value);
  std::int32_t State();
  void SetState(std::int32_t state);

  // An update (IRDMModelEditor::BeginUpdate .. EndUpdate): one savepoint around many changes,
  // opened and ended by one owner (the editor). Scripts inside it leave the whole-model check
  // to its end.
  bool InUpdate() const { return FUpdate != nullptr; }
  // Raises when an update is open.
  void BeginUpdate(const void* owner);
  // Raises when `owner` has no update open; a failed check rolls the update back and raises.
  void EndUpdate(const void* owner);
  // Rolls back `owner`'s open update; nothing when it has none. Never raises.
  void CancelUpdate(const void* owner) noexcept;
  // Notes that a script ran inside the open update.
  void ScriptRanInUpdate();
  // Raises when an update is open: the content cannot be replaced, written or copied then.
  void RequireNoUpdate() const;

  // The field's values held in memory for lookups: read in one pass, read again after any
  // change of the model. Of a table, none at the first probe of the field since the model
  // changed, which the caller asks SQLite (whose scan stops at the first match: the one row a
  // lone probe looks for, such as a total's, costs no pass over the table); of a sub-table,
  // whose probes come many at a time, at once. `schema` and `field` belong to the current
  // Meta(). Raises ERDMError when the table cannot be read.
  const TValueLookup* Lookup(const TSchemaMeta& schema, const TFieldMeta& field);
  // The statement reading one row of the schema by ID (the schema's RowSelect with "WHERE
  // rdm_id = ?1"), kept prepared. `schema` belongs to the current Meta().
  TStatement& RowById(const TSchemaMeta& schema);

  // The field values of the schema's record with that ID (as FieldValues gives them) from
  // memory once many records of the schema have been read one by one since the model last
  // changed: then the whole table is read in one pass, and kept until the model changes or
  // another table's records are read so (one table at a time, as a walk goes table by table).
  // True and the values (shared with the table held); false while the caller is to ask SQLite
  // itself, and for an ID the table lacks. `schema` belongs to the current Meta(). Raises
  // ERDMError when the table cannot be read.
  bool KnownRow(const TSchemaMeta& schema, std::int32_t id, TRowValues& row);

  // The IDs of the table's records in ID order, when a pass over the whole table since the
  // model last changed saw them all (a lookup's, a whole-table read's), shared with the
  // store; none while the caller is to ask SQLite itself.
  TIdsPtr TableIds(const TSchemaMeta& schema) const;
  // Keeps the IDs of every record of the table, in ID order, as a pass just read them.
  void NoteTableIds(const TSchemaMeta& schema, TIdsPtr ids);

  // The IDs of the owner's detail records in the sub-table, in ID order, from memory once many
  // detail tables of the sub-table have been asked for since the model last changed (then the
  // whole sub-table is read in one pass): true and the IDs, or false while the caller is to
  // ask SQLite itself. A lookup of one of the sub-table's fields reads it so too.
  // `subTable` belongs to the current Meta(). Raises ERDMError when the table cannot be read.
  bool DetailIds(const TSchemaMeta& subTable, std::int32_t owner, std::vector<std::int32_t>& ids);

  // Makes sure the sub-table's owner index exists (a model read from a file has none until one
  // is needed).
  void EnsureOwnerIndex(const TSchemaMeta& subTable);
  // Every sub-table's owner index, made in the order of the sub-tables' tables in the database.
  void CreateOwnerIndexes();

  // Makes sure an index serves lookups of the field (created on first use).
  void EnsureIndex(const TSchemaMeta& schema, const TFieldMeta& field);
  // Drops the indexes EnsureIndex made (so that a script may alter or drop their columns);
  // true when there were any. Lookups made before need SchemaChanged() to find them again.
  bool DropLookupIndexes();

 private:
  struct TUpdate;
  TSQLiteDb& EmptyDb();
  bool OwnerIndexExists(const TSchemaMeta& subTable);
  void ForgetRows();

  std::unique_ptr<TSQLiteDb> FDb;
  std::shared_ptr<const TModelMeta> FMeta;
  std::uint64_t FDataStamp = 0;
  std::uint64_t FSchemaStamp = 0;
  std::set<Text> FIndexed;
  // What is kept of the current metadata's schemas, by their objects (gone with the metadata).
  std::unordered_map<const TFieldMeta*, std::unique_ptr<TValueLookup>> FLookups;  // none: probed once
  struct TDetails {
    int Asked = 0;  // detail tables asked for from SQLite since the last change
    std::unique_ptr<TDetailIndex> Index;
  };
  std::unordered_map<const TSchemaMeta*, TDetails> FDetails;
  std::unordered_map<const TSchemaMeta*, TStatement*> FRowById;
  struct TRows {
    const TSchemaMeta* Schema = nullptr;  // the table held, if any
    std::shared_ptr<const TKnownRows> Rows;
    size_t Last = 0;  // the position of the row found last
  };
  struct TRowsAsked {
    size_t Asked = 0;       // rows read one by one since the table was last read whole
    size_t RowsBefore = 0;  // its rows when it was last read whole
  };
  std::unordered_map<const TSchemaMeta*, TRowsAsked> FRowsAsked;  // since the model last changed
  TRows FRows;
  std::unordered_map<const TSchemaMeta*, TIdsPtr> FTableIds;  // since the model last changed
  std::set<const TSchemaMeta*> FOwnerIndexed;  // owner indexes known to exist
  std::unique_ptr<TUpdate> FUpdate;            // after FDb: rolled back before the database goes
};

using TStorePtr = std::shared_ptr<TModelStore>;

// The property that keeps the model state.
inline constexpr char RDMStateProperty[] = "ModelState";

// Creates the metadata tables and header marks of an empty model in `db`.
void InitEmptyModel(TSQLiteDb& db);
