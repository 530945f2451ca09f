// The model editor and SQL scripts. Names become quoted identifiers and values bound
// parameters: nothing a name or value holds changes what a statement does. In two parts: the
// editor's operations (TRDMModelEditor, with the helpers for records and detail tables), then
// scripts (the authorizer that refuses transactions, SyncMetadata that makes the metadata follow
// the tables, RunScript).
#include "Engine/ModelEditor.h"

#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "Engine/ModelObjects.h"
#include "Engine/RDMError.h"

namespace {

// NameProblem answers with an empty text for a usable name, otherwise with the reason, which goes
// into the message. It guards names about to be created; names of existing things are looked up in
// the metadata instead.
void RequireName(const Text& name) {
  const Text problem = NameProblem(name);
  if (!problem.empty()) throw ERDMError(Format(RDMText::BadName, name, problem), TErrorKind::Bug);
}

// The result points into the given schema, so the caller must hold on to the metadata pointer the
// schema came from for as long as it uses the field.
const TFieldMeta& RequireField(const TSchemaMeta& schema, const Text& field) {
  const int index = schema.FieldIndex(field);
  if (index < 0) throw ERDMError(Format(RDMText::NoSuchField, schema.Name, field), TErrorKind::Bug);
  return schema.Fields[static_cast<size_t>(index)];
}

// The row's presence is the whole answer: Step gives true when the query found a row.
bool RecordExists(TSQLiteDb& db, const TSchemaMeta& schema, std::int64_t id) {
  TStatementScope statement(db.Cached("SELECT 1 FROM " + QuoteName(schema.Name) + " WHERE \"rdm_id\" = ?1"));
  statement->Bind(1, id);
  return statement->Step();
}

// Called before statements that would quietly touch no row for an unknown ID, such as the deletes
// of DeleteTree.
void RequireRecord(TSQLiteDb& db, const TSchemaMeta& schema, std::int32_t id) {
  if (!RecordExists(db, schema, id))
    throw ERDMError(Format(RDMText::NoSuchRecord, schema.Name, id), TErrorKind::Bug);
}

// The next position in a metadata list.
std::int64_t NextPosition(TSQLiteDb& db, const Text& table, const Text& whereColumn, const Text& whereValue) {
  // An empty list has no maximum, so coalesce turns NULL into 0 and the first position is 1.
  // Positions 1, 2 and 5 give 6: gaps inside the list are not refilled. With an empty whereColumn
  // the whole table counts as one list.
  Text sql = "SELECT coalesce(max(position), 0) + 1 FROM " + QuoteName(table);
  if (!whereColumn.empty()) sql += " WHERE " + QuoteName(whereColumn) + " = ?1";
  TStatementScope statement(db.Cached(sql));
  if (!whereColumn.empty()) statement->Bind(1, whereValue);
  statement->Step();
  return statement->ColumnInt(0);
}

// The texts are bound in order, the first to ?1, because SQLite numbers parameters from 1. A
// single Step is enough for the updates and deletes it is used for, which return no rows.
void Run(TSQLiteDb& db, const Text& sql, const std::vector<Text>& texts) {
  TStatementScope statement(db.Cached(sql));
  for (size_t i = 0; i < texts.size(); ++i) statement->Bind(static_cast<int>(i) + 1, texts[i]);
  statement->Step();
}

// Adds a record (to the owner's detail table when `ownerId` is given) and returns its ID.
std::int32_t InsertRecord(TSQLiteDb& db, const TSchemaMeta& schema, std::int32_t id,
                          const std::int32_t* ownerId) {
  // An ID of 1 or more is the caller's choice and must be free; testing it first gives a clear
  // message instead of a constraint error. Anything below 1 asks SQLite to choose.
  if (id >= 1 && RecordExists(db, schema, id))
    throw ERDMError(Format(RDMText::RecordExists, schema.Name, id), TErrorKind::Bug);
  Text sql = "INSERT INTO " + QuoteName(schema.Name) + " (\"rdm_id\"";
  sql += ownerId ? ", \"rdm_owner\") VALUES (?1, ?2)" : ") VALUES (?1)";
  // The new ID is known only after the insert. The savepoint lets the range check further down
  // still refuse it, since leaving without Commit takes the row back.
  TSavepoint savepoint(db);
  {
    TStatementScope statement(db.Cached(sql));
    if (id >= 1) {
      statement->Bind(1, static_cast<std::int64_t>(id));
    } else {
      // NULL in an INTEGER PRIMARY KEY makes SQLite assign the ID. In the AUTOINCREMENT tables
      // made here it is above the highest ever used: after record 7 is deleted, the next one is 8,
      // not 7 again.
      statement->BindNull(1);
    }
    if (ownerId) statement->Bind(2, static_cast<std::int64_t>(*ownerId));
    statement->Step();
  }
  // SQLite keeps this value per connection, so it has to be read before another insert runs on it.
  const std::int64_t newId = sqlite3_last_insert_rowid(db.Handle());
  // Row IDs in SQLite have 64 bits, while the interface hands out 32. After a record 2147483647
  // the next ID would be 2147483648, which is refused here.
  if (newId < 1 || newId > std::numeric_limits<std::int32_t>::max()) {
    throw ERDMError(Format(RDMText::BadRecordID, schema.Name, static_cast<int>(id)), TErrorKind::Bug);
  }
  savepoint.Commit();
  return static_cast<std::int32_t>(newId);
}

// Removes the record with every detail record below it.
void DeleteTree(TSQLiteDb& db, const TModelMeta& meta, const TSchemaMeta& schema, std::int64_t id) {
  // Works depth first, so that a record goes only after the records below it. With record 3 owning
  // two detail records that own three each, the six go first, then the two, then record 3. The
  // tables declare no foreign keys, so nothing else would remove the details. The caller's
  // savepoint makes the whole removal one step.
  for (const TFieldMeta& field : schema.Fields) {
    if (field.Type != TRDMFieldType::SubTable) continue;
    const TSchemaMeta& sub = TModelStore::RequireSchema(meta, field.SubTable);
    // The index on the owner column spares the query below a scan of the whole detail table for
    // each owner.
    CreateOwnerIndex(db, sub.Name);
    // The IDs are collected and the query closed before the recursion starts, because the
    // recursion deletes rows from the very table the query reads.
    std::vector<std::int64_t> children;
    {
      TStatementScope statement(
          db.Cached("SELECT \"rdm_id\" FROM " + QuoteName(sub.Name) + " WHERE \"rdm_owner\" = ?1"));
      statement->Bind(1, id);
      while (statement->Step()) children.push_back(statement->ColumnInt(0));
    }
    for (const std::int64_t child : children) DeleteTree(db, meta, sub, child);
  }
  TStatementScope statement(db.Cached("DELETE FROM " + QuoteName(schema.Name) + " WHERE \"rdm_id\" = ?1"));
  statement->Bind(1, id);
  statement->Step();
}

// Tells SetValue which of its value parameters counts; the others are then only fillers.
enum class TValueKind { Integer, Float, String, Null };

// Operations on schemas and records follow one pattern: take the current metadata, check the names
// against it, write to the database, then tell the store through SchemaChanged or DataChanged. The
// local metadata pointer keeps the schema and field references valid until the method ends. Where
// several statements belong together a savepoint encloses them, and the store is told only after
// it is committed.
class TRDMModelEditor : public TInterfacedObject<IRDMModelEditor> {
 public:
  TRDMModelEditor(ComPtr<IRDMModel> model, TStorePtr store)
      : FModel(std::move(model)), FStore(std::move(store)) {}
  // An update this editor began and did not end is given up with it. The call is also made when
  // there is no such update; passing this tells the store whose update is meant.
  ~TRDMModelEditor() override { FStore->CancelUpdate(this); }
  TRDMModelEditor(const TRDMModelEditor&) = delete;
  TRDMModelEditor& operator=(const TRDMModelEditor&) = delete;

  ComPtr<IRDMModel> GetModel() override { return FModel; }

  void AddDatabase(const Text& databaseName) override {
    RequireName(databaseName);
    const TMetaPtr meta = FStore->Meta();
    if (meta->FindDatabase(databaseName))
      throw ERDMError(Format(RDMText::DatabaseExists, databaseName), TErrorKind::Bug);
    TSQLiteDb& db = FStore->Db();
    // One INSERT either happens or does not, so no savepoint is needed here, unlike in AddTable,
    // which changes the database schema and the metadata together.
    TStatementScope statement(db.Cached("INSERT INTO \"rdm_database\" (name, position) VALUES (?1, ?2)"));
    // The databases form one list over the whole model, hence no column to filter by.
    statement->Bind(1, databaseName).Bind(2, NextPosition(db, "rdm_database", Text(), Text()));
    statement->Step();
    FStore->SchemaChanged();
  }

  void AddTable(const Text& databaseName, const Text& tableName) override {
    const TMetaPtr meta = FStore->Meta();
    const TDatabaseMeta* database = meta->FindDatabase(databaseName);
    if (!database) throw ERDMError(Format(RDMText::NoSuchDatabase, databaseName), TErrorKind::Bug);
    RequireName(tableName);
    if (meta->FindSchema(tableName))
      throw ERDMError(Format(RDMText::TableExists, tableName), TErrorKind::Bug);
    TSQLiteDb& db = FStore->Db();
    {
      // The table and its row in rdm_table must appear together. If the insert fails, the
      // savepoint takes the CREATE TABLE back as well, which SQLite allows because schema changes
      // are transactional.
      TSavepoint savepoint(db);
      db.Exec("CREATE TABLE " + QuoteName(tableName) + " (\"rdm_id\" INTEGER PRIMARY KEY AUTOINCREMENT)");
      TStatementScope statement(
          db.Cached("INSERT INTO \"rdm_table\" (name, database_name, position) VALUES (?1, ?2, ?3)"));
      // The row gets the database name as the metadata spells it, not as the caller wrote it.
      statement->Bind(1, tableName).Bind(2, database->Name);
      statement->Bind(3, NextPosition(db, "rdm_table", "database_name", database->Name));
      statement->Step();
      // The statement object lives until the end of the block, so it is reset by hand; otherwise
      // it could still be open when the savepoint is released.
      statement->Reset();
      savepoint.Commit();
    }
    FStore->SchemaChanged();
  }

  void AddField(const Text& schemaName, const Text& fieldName, TRDMFieldType type,
                const Text& referencedTable) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    RequireName(fieldName);
    if (schema.FieldIndex(fieldName) >= 0)
      throw ERDMError(Format(RDMText::FieldExists, schema.Name, fieldName), TErrorKind::Bug);
    // A number cast to the enumeration without being one of its values has the name "?". It must
    // be stopped here, as the type is stored by name.
    if (Text(FieldTypeName(type)) == "?") {
      throw ERDMError(Format(RDMText::BadFieldType, schema.Name, fieldName, static_cast<int>(type)),
                      TErrorKind::Bug);
    }
    Text referenced;
    // A reference may only lead to a table of the same database, and the table's name is stored as
    // the metadata spells it. With another field type a table name is refused rather than ignored.
    if (type == TRDMFieldType::Reference) {
      const TSchemaMeta* target = meta->FindSchema(referencedTable);
      if (!target || !SameText(target->Database, schema.Database)) {
        throw ERDMError(Format(RDMText::BadReference, schema.Name, fieldName, referencedTable),
                        TErrorKind::Bug);
      }
      referenced = target->Name;
    } else if (!referencedTable.empty()) {
      throw ERDMError(Format(RDMText::BadReference, schema.Name, fieldName, referencedTable),
                      TErrorKind::Bug);
    }
    TSQLiteDb& db = FStore->Db();
    {
      TSavepoint savepoint(db);
      // Existing records get NULL in the new column. For a sub-table field this means that none of
      // them has a detail table yet. Identifiers cannot be bound as parameters, so the names are
      // quoted into the statement.
      db.Exec("ALTER TABLE " + QuoteName(schema.Name) + " ADD COLUMN " + QuoteName(fieldName) + " " +
              ColumnTypeOf(type));
      if (type == TRDMFieldType::SubTable) {
        // The detail table is named after its path: field "Bars" of "Beam" gives "Beam.Bars", and
        // field "Ties" of that gives "Beam.Bars.Ties". ForgetSchema and SyncMetadata rely on this
        // form to find what lies below a schema.
        const Text sub = schema.Name + "." + fieldName;
        // The owner column is NOT NULL because a detail record cannot stand alone. This is also
        // why AddRecord refuses sub-tables.
        db.Exec("CREATE TABLE " + QuoteName(sub) +
                " (\"rdm_id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"rdm_owner\" INTEGER NOT NULL)");
        CreateOwnerIndex(db, sub);
      }
      TStatementScope statement(
          db.Cached("INSERT INTO \"rdm_field\" (table_name, name, position, type, text, referenced)"
                    " VALUES (?1, ?2, ?3, ?4, '', ?5)"));
      statement->Bind(1, schema.Name).Bind(2, fieldName);
      statement->Bind(3, NextPosition(db, "rdm_field", "table_name", schema.Name));
      statement->Bind(4, Text(FieldTypeName(type)));
      // The column stays NULL for fields that are no reference, so an empty name is never stored
      // as if it were a table.
      if (referenced.empty()) {
        statement->BindNull(5);
      } else {
        statement->Bind(5, referenced);
      }
      statement->Step();
      statement->Reset();
      savepoint.Commit();
    }
    FStore->SchemaChanged();
  }

  void SetFieldText(const Text& schemaName, const Text& fieldName, const Text& text) override {
    EditSetFieldText(*FStore, schemaName, fieldName, text);
  }

  std::int32_t AddRecord(const Text& tableName, std::int32_t id) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, tableName);
    // A detail record needs an owner, which this method has no parameter for; AddDetailRecord
    // takes one.
    if (schema.IsSubTable()) throw ERDMError(Format(RDMText::SubTableRecord, schema.Name), TErrorKind::Bug);
    const std::int32_t result = InsertRecord(FStore->Db(), schema, id, nullptr);
    FStore->DataChanged();
    return result;
  }

  void DeleteRecord(const Text& schemaName, std::int32_t id) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    TSQLiteDb& db = FStore->Db();
    // Checked first, because deleting an unknown ID would change nothing and still look like
    // success.
    RequireRecord(db, schema, id);
    {
      TSavepoint savepoint(db);
      DeleteTree(db, *meta, schema, id);
      savepoint.Commit();
    }
    FStore->DataChanged();
  }

  void SetInteger(const Text& schemaName, std::int32_t id, const Text& fieldName,
                  std::int32_t value) override {
    SetValue(schemaName, id, fieldName, TValueKind::Integer, value, 0.0, Text());
  }
  void SetFloat(const Text& schemaName, std::int32_t id, const Text& fieldName, double value) override {
    SetValue(schemaName, id, fieldName, TValueKind::Float, 0, value, Text());
  }
  void SetString(const Text& schemaName, std::int32_t id, const Text& fieldName, const Text& value) override {
    SetValue(schemaName, id, fieldName, TValueKind::String, 0, 0.0, value);
  }
  void SetNull(const Text& schemaName, std::int32_t id, const Text& fieldName) override {
    SetValue(schemaName, id, fieldName, TValueKind::Null, 0, 0.0, Text());
  }

  // Marks the owner without adding a record, so an owner with an empty detail table differs from
  // one that has none. It is a single update and needs no savepoint.
  void CreateDetailTable(const Text& schemaName, std::int32_t ownerId, const Text& subTableField) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    MarkDetail(schema, ownerId, subTableField);
    FStore->DataChanged();
  }

  std::int32_t AddDetailRecord(const Text& schemaName, std::int32_t ownerId, const Text& subTableField,
                               std::int32_t id) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    TSQLiteDb& db = FStore->Db();
    std::int32_t result = 0;
    {
      // The mark on the owner and the new record belong together: if the ID is already taken, the
      // exception also undoes a mark set just before.
      TSavepoint savepoint(db);
      const TFieldMeta& field = MarkDetail(schema, ownerId, subTableField);
      result = InsertRecord(db, TModelStore::RequireSchema(*meta, field.SubTable), id, &ownerId);
      savepoint.Commit();
    }
    FStore->DataChanged();
    return result;
  }

  void AddMacro(const Text& schemaName, const Text& code, const Text& caption,
                const Text& expression) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    // The code is the key of a macro within its schema, by which DeleteMacro finds it, so it may
    // be neither empty nor used twice.
    if (code.empty()) throw ERDMError(Format(RDMText::EmptyMacroCode, schema.Name), TErrorKind::Bug);
    if (schema.MacroIndex(code) >= 0)
      throw ERDMError(Format(RDMText::MacroExists, schema.Name, code), TErrorKind::Bug);
    TSQLiteDb& db = FStore->Db();
    TStatementScope statement(
        db.Cached("INSERT INTO \"rdm_macro\" (table_name, position, code, caption, expression) VALUES (?1, "
                  "?2, ?3, ?4, ?5)"));
    statement->Bind(1, schema.Name).Bind(2, NextPosition(db, "rdm_macro", "table_name", schema.Name));
    statement->Bind(3, code).Bind(4, caption).Bind(5, expression);
    statement->Step();
    FStore->SchemaChanged();
  }

  void DeleteMacro(const Text& schemaName, const Text& code) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    // EditDeleteMacro does not notice when nothing matches, so an unknown code is reported here.
    if (schema.MacroIndex(code) < 0)
      throw ERDMError(Format(RDMText::NoSuchMacro, schema.Name, code), TErrorKind::Bug);
    EditDeleteMacro(*FStore, schema.Name, code);
  }

  void SetProperty(const Text& name, const Text& value) override { FStore->SetProperty(name, value); }

  void ExecuteScript(const Text& sql) override { RunScript(*FStore, sql); }

  void BeginUpdate() override { FStore->BeginUpdate(this); }
  void EndUpdate() override { FStore->EndUpdate(this); }
  void CancelUpdate() override { FStore->CancelUpdate(this); }

 private:
  // The common end of the four setters: checks that the kind of value suits the field, updates the
  // one column of the one record, and learns from the row count whether the record exists.
  void SetValue(const Text& schemaName, std::int32_t id, const Text& fieldName, TValueKind kind,
                std::int32_t integer, double number, const Text& text) {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
    const TFieldMeta& field = RequireField(schema, fieldName);
    bool fits = false;
    switch (kind) {
      case TValueKind::Integer:
        // An integer also fits a Float field, where it is converted, and a Reference field, where
        // it is the ID of the record referred to. The other way round is refused: 2.5 does not go
        // into an Integer field, so nothing is cut off silently.
        fits = field.Type == TRDMFieldType::Integer || field.Type == TRDMFieldType::Reference ||
               field.Type == TRDMFieldType::Float;
        break;
      case TValueKind::Float:
        fits = field.Type == TRDMFieldType::Float;
        break;
      case TValueKind::String:
        fits = field.Type == TRDMFieldType::String;
        break;
      case TValueKind::Null:
        // The column of a sub-table field holds no value but the mark MarkDetail sets. Clearing it
        // would leave detail records whose owner claims to have none.
        fits = field.Type != TRDMFieldType::SubTable;
        break;
    }
    if (!fits) throw ERDMError(Format(RDMText::WrongType, schema.Name, field.Name), TErrorKind::Bug);
    TSQLiteDb& db = FStore->Db();
    {
      TStatementScope statement(db.Cached("UPDATE " + QuoteName(schema.Name) + " SET " +
                                          QuoteName(field.Name) + " = ?1 WHERE \"rdm_id\" = ?2"));
      switch (kind) {
        case TValueKind::Integer:
          if (field.Type == TRDMFieldType::Float) {
            // The cast stores a real number: 5 set in a Float field is bound as 5.0.
            statement->Bind(1, static_cast<double>(integer));
          } else {
            statement->Bind(1, static_cast<std::int64_t>(integer));
          }
          break;
        case TValueKind::Float:
          statement->Bind(1, number);
          break;
        case TValueKind::String:
          statement->Bind(1, text);
          break;
        case TValueKind::Null:
          statement->BindNull(1);
          break;
      }
      statement->Bind(2, static_cast<std::int64_t>(id));
      statement->Step();
    }
    // SQLite counts the rows the WHERE clause matched, even when the new value equals the old one.
    // Zero therefore means that there is no such record, and a separate lookup before the update
    // is not needed.
    if (sqlite3_changes(db.Handle()) == 0)
      throw ERDMError(Format(RDMText::NoSuchRecord, schema.Name, id), TErrorKind::Bug);
    FStore->DataChanged();
  }

  // Gives the owner record its detail table of the sub-table field; returns the field.
  const TFieldMeta& MarkDetail(const TSchemaMeta& schema, std::int32_t ownerId, const Text& subTableField) {
    // Does not report the change itself: the callers do so once their whole operation is done. The
    // returned field points into the schema passed in.
    const TFieldMeta& field = RequireField(schema, subTableField);
    if (field.Type != TRDMFieldType::SubTable)
      throw ERDMError(Format(RDMText::NotSubTable, schema.Name, field.Name), TErrorKind::Bug);
    TSQLiteDb& db = FStore->Db();
    // The update below also matches nothing when the owner is already marked, so its row count
    // could not tell an unknown owner apart. The record is looked up first for that reason.
    RequireRecord(db, schema, ownerId);
    // NULL means no detail table and 1 means there is one. The IS NULL condition leaves an owner
    // that is already marked untouched.
    TStatementScope statement(db.Cached("UPDATE " + QuoteName(schema.Name) + " SET " + QuoteName(field.Name) +
                                        " = 1 WHERE \"rdm_id\" = ?1 AND " + QuoteName(field.Name) +
                                        " IS NULL"));
    statement->Bind(1, static_cast<std::int64_t>(ownerId));
    statement->Step();
    return field;
  }

  ComPtr<IRDMModel> FModel;
  // Shared ownership keeps the store alive at least as long as the editor, whose destructor still
  // calls it.
  TStorePtr FStore;
};

// ---- scripts ----------------------------------------------------------------------------------

// While alive, refuses what a script may not run: transactions, savepoints, ATTACH, DETACH.
class TScriptAuthorizer {
 public:
  explicit TScriptAuthorizer(TSQLiteDb& db) : FDb(db) {
    // SQLite keeps one authorizer per connection and asks it while a statement is being prepared.
    // It is given the address of this object, which is why the object cannot be copied.
    sqlite3_set_authorizer(FDb.Handle(), &Authorize, this);
  }
  // Must be gone before the enclosing savepoint is released or rolled back, since those statements
  // would be refused too. Declaring it in a scope inside the savepoint ensures this, also when an
  // exception passes.
  ~TScriptAuthorizer() { sqlite3_set_authorizer(FDb.Handle(), nullptr, nullptr); }
  TScriptAuthorizer(const TScriptAuthorizer&) = delete;
  TScriptAuthorizer& operator=(const TScriptAuthorizer&) = delete;
  // Whether a statement was refused for one of those.
  bool DeniedTransaction() const { return FDeniedTransaction; }

 private:
  static int Authorize(void* context, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
      case SQLITE_TRANSACTION:
      case SQLITE_SAVEPOINT:
      case SQLITE_ATTACH:
      case SQLITE_DETACH:
        // SQLite reports a refusal only as a general authorization error. The flag lets RunScript
        // give its own message about transactions instead.
        static_cast<TScriptAuthorizer*>(context)->FDeniedTransaction = true;
        return SQLITE_DENY;
      default:
        return SQLITE_OK;
    }
  }

  TSQLiteDb& FDb;
  bool FDeniedTransaction = false;
};

// Removes the metadata of a schema and of every sub-table below it, and those sub-tables.
void ForgetSchema(TSQLiteDb& db, const Text& schema) {
  // The dot belongs to the prefix: for "Beam" it catches "Beam.Bars" and "Beam.Bars.Ties" but not
  // the unrelated table "Beams".
  const Text below = schema + ".";
  std::vector<Text> subTables;
  {
    // Puts the names of the detail tables together from the field rows: table "Beam.Bars" with
    // field "Ties" gives "Beam.Bars.Ties". The prefix is compared with substr rather than LIKE,
    // for which an underscore in a name would be a wildcard. The names are collected first,
    // because SQLite refuses to drop a table while a query is still running on the connection.
    TStatement statement(db.Handle(),
                         "SELECT table_name || '.' || name FROM \"rdm_field\" WHERE type = 'SubTable' AND"
                         " (table_name = ?1 OR lower(substr(table_name, 1, length(?2))) = lower(?2))");
    statement.Bind(1, schema).Bind(2, below);
    while (statement.Step()) subTables.push_back(statement.ColumnText(0));
  }
  // The script may have dropped some of these tables itself, hence IF EXISTS.
  for (const Text& sub : subTables) db.Exec("DROP TABLE IF EXISTS " + QuoteName(sub));
  Run(db,
      "DELETE FROM \"rdm_field\" WHERE table_name = ?1 OR lower(substr(table_name, 1, length(?2))) = "
      "lower(?2)",
      {schema, below});
  Run(db,
      "DELETE FROM \"rdm_macro\" WHERE table_name = ?1 OR lower(substr(table_name, 1, length(?2))) = "
      "lower(?2)",
      {schema, below});
  // For a sub-table this matches nothing, as only top-level tables have a row here. The schema's
  // own table is not dropped: callers come here when it is already gone.
  Run(db, "DELETE FROM \"rdm_table\" WHERE name = ?1", {schema});
}

// The model's own tables by lower-case name.
std::map<Text, Text> PhysicalTables(TSQLiteDb& db) {
  // The key serves comparisons without regard to case, the value keeps the spelling for statements
  // and messages: "Beam" is entered as "beam" with "Beam". The engine's own rdm_ tables and
  // SQLite's internal ones are left out.
  std::map<Text, Text> tables;
  TStatementScope statement(db.Cached("SELECT name FROM sqlite_schema WHERE type = 'table'"));
  while (statement->Step()) {
    const Text name = statement->ColumnText(0);
    if (!StartsText("rdm_", name) && !StartsText("sqlite_", name)) tables.emplace(LowerCaseAscii(name), name);
  }
  return tables;
}

// Brings the metadata in line with the tables after a script: tables and columns the script
// added become tables and fields, the ones it dropped are forgotten.
void SyncMetadata(TSQLiteDb& db) {
  // The steps build on each other: forget dropped tables, register new ones, compare the columns
  // of each schema with its fields, refuse tables that belong to nothing, and last turn references
  // without a target into integers. An exception may leave the work half done; the savepoint of
  // RunScript then undoes it.
  std::map<Text, Text> physical = PhysicalTables(db);
  // Tables the script dropped.
  std::vector<Text> registered;
  {
    TStatementScope statement(db.Cached("SELECT name FROM \"rdm_table\""));
    while (statement->Step()) registered.push_back(statement->ColumnText(0));
  }
  // The names were read into a list beforehand, because ForgetSchema deletes from the table they
  // come from.
  for (const Text& table : registered) {
    if (!physical.count(LowerCaseAscii(table))) ForgetSchema(db, table);
  }
  // Read again, as ForgetSchema may have dropped sub-tables of the tables that went.
  physical = PhysicalTables(db);
  // Walk every schema, tables first, sub-tables as their fields are met.
  std::vector<std::pair<Text, bool>> schemas;  // name, is a sub-table
  {
    TStatementScope statement(db.Cached("SELECT name FROM \"rdm_table\" ORDER BY position, name"));
    while (statement->Step()) schemas.emplace_back(statement->ColumnText(0), false);
  }
  // Collects in lower case the tables that are accounted for. What is not in it after the walk
  // belongs to no schema.
  std::set<Text> known;
  for (const auto& schema : schemas) known.insert(LowerCaseAscii(schema.first));
  // Tables the script created: registered in the first database.
  for (const auto& [table, name] : physical) {
    if (known.count(table)) continue;
    if (name.find('.') != Text::npos) {
      // A sub-table belongs to a sub-table field; it is met below when its field is.
      continue;
    }
    Text database;
    {
      TStatementScope statement(
          db.Cached("SELECT name FROM \"rdm_database\" ORDER BY position, name LIMIT 1"));
      if (statement->Step()) database = statement->ColumnText(0);
    }
    // A table has to belong to a database, so a script cannot add one to a model that has none.
    if (database.empty()) throw ERDMError(Format(RDMText::ScriptNoDatabase, name), TErrorKind::ProjectData);
    // The position is worked out inside the insert by the rule of NextPosition: the highest in
    // that database plus one, or 1 for its first table.
    TStatementScope insert(
        db.Cached("INSERT INTO \"rdm_table\" (name, database_name, position) VALUES (?1, ?2, "
                  "(SELECT coalesce(max(position), 0) + 1 FROM \"rdm_table\" WHERE database_name = ?2))"));
    insert->Bind(1, name).Bind(2, database);
    insert->Step();
    schemas.emplace_back(name, false);
    known.insert(table);
  }
  // Every table's columns and every schema's fields, each in one query: the walk below only
  // removes what belongs to the schema it is at or to a sub-table it will not visit.
  std::map<Text, std::vector<TColumnInfo>> allColumns;
  const bool columnsRead = ReadAllColumns(db, "main", allColumns);
  std::map<Text, std::vector<std::pair<Text, Text>>> allFields;  // by lower-case schema: name, type
  {
    TStatementScope statement(
        db.Cached("SELECT table_name, name, type FROM \"rdm_field\" ORDER BY position"));
    while (statement->Step()) {
      allFields[LowerCaseAscii(statement->ColumnText(0))].emplace_back(statement->ColumnText(1),
                                                                       statement->ColumnText(2));
    }
  }
  // The list grows during the walk: "Beam" appends "Beam.Bars", whose turn appends
  // "Beam.Bars.Ties", so nested levels are reached too. An index stays valid when the vector
  // reallocates, where an iterator would not; the name is copied out for the same reason.
  for (size_t i = 0; i < schemas.size(); ++i) {
    const Text schema = schemas[i].first;
    const bool subTable = schemas[i].second;
    std::vector<TColumnInfo> columns;
    if (columnsRead) {
      // The columns are moved out of the map, as this schema's entry is not needed again.
      columns = std::move(allColumns[LowerCaseAscii(schema)]);
    } else {
      columns = ColumnsOf(db, "main", schema);
    }
    auto hasColumn = [&](const Text& name) {
      for (const TColumnInfo& column : columns) {
        if (SameText(column.Name, name)) return true;
      }
      return false;
    };
    // A table registered just now has no entry, so the list is empty and its columns all become
    // fields further down.
    const std::vector<std::pair<Text, Text>> fields = std::move(allFields[LowerCaseAscii(schema)]);
    for (const auto& [field, type] : fields) {
      const bool subTableField = SameText(type, "SubTable");
      const Text sub = schema + "." + field;
      const bool subExists = subTableField && physical.count(LowerCaseAscii(sub)) > 0;
      if (hasColumn(field)) {
        // The field's column is still there but its detail table is not, so the script dropped
        // only one half of the pair. Such a script is refused, because the intent cannot be told
        // from the result.
        if (subTableField && !subExists)
          throw ERDMError(Format(RDMText::ScriptSubTable, schema, sub, field), TErrorKind::ProjectData);
        if (subExists) {
          schemas.emplace_back(sub, true);
          known.insert(LowerCaseAscii(sub));
        }
        continue;
      }
      // The sub-table goes with its field.
      if (subTableField) {
        // Dropped here because ForgetSchema removes only the tables below the schema it is given,
        // not that schema's own table.
        db.Exec("DROP TABLE IF EXISTS " + QuoteName(sub));
        ForgetSchema(db, sub);
      }
      Run(db, "DELETE FROM \"rdm_field\" WHERE table_name = ?1 AND name = ?2", {schema, field});
    }
    for (const TColumnInfo& info : columns) {
      const Text& column = info.Name;
      const Text& declared = info.DeclaredType;
      // The ID column is never a field. The owner column is bookkeeping only in a sub-table; in a
      // top-level table a column of that name is treated like the others.
      if (SameText(column, RDMIdColumn) || (subTable && SameText(column, RDMOwnerColumn))) continue;
      bool described = false;
      for (const auto& field : fields) described = described || SameText(field.first, column);
      if (described) continue;
      TRDMFieldType type;
      // A column whose declared type matches no field type cannot be described in the metadata, so
      // the whole script is refused rather than the column left out.
      if (!FieldTypeForColumn(declared, type)) {
        throw ERDMError(Format(RDMText::ScriptColumnType, schema, column, declared), TErrorKind::ProjectData);
      }
      TStatementScope insert(db.Cached(
          "INSERT INTO \"rdm_field\" (table_name, name, position, type, text, referenced) VALUES "
          "(?1, ?2, (SELECT coalesce(max(position), 0) + 1 FROM \"rdm_field\" WHERE table_name = ?1),"
          " ?3, '', NULL)"));
      insert->Bind(1, schema).Bind(2, column).Bind(3, Text(FieldTypeName(type)));
      insert->Step();
    }
  }
  // Read once more, since the walk may have dropped sub-tables. What is left over is a dotted
  // table that no sub-table field claims, such as a "Beam.Extra" created without a field "Extra"
  // in "Beam".
  for (const auto& [table, name] : PhysicalTables(db)) {
    if (!known.count(table))
      throw ERDMError(Format(RDMText::ScriptUnknownTable, name), TErrorKind::ProjectData);
  }
  // A reference into a table the script dropped keeps its IDs as plain integers.
  std::vector<std::pair<Text, Text>> orphans;
  {
    TStatementScope statement(
        db.Cached("SELECT table_name, name, referenced FROM \"rdm_field\" WHERE type = 'Reference'"));
    while (statement->Step()) {
      // The fields are listed first and changed afterwards, because the update alters the type
      // this query selects by. A reference holding 7 still holds 7 afterwards, now as a plain
      // number.
      if (!known.count(LowerCaseAscii(statement->ColumnText(2)))) {
        orphans.emplace_back(statement->ColumnText(0), statement->ColumnText(1));
      }
    }
  }
  for (const auto& [schema, field] : orphans) {
    Run(db,
        "UPDATE \"rdm_field\" SET type = 'Integer', referenced = NULL WHERE table_name = ?1 AND name = ?2",
        {schema, field});
  }
}

Text StatementText(const char* begin, const char* end) {
  Text text = Trim(std::string_view(begin, static_cast<size_t>(end - begin)));
  // One closing semicolon goes, with the blanks before it: "DELETE FROM t ;" becomes "DELETE FROM
  // t". A statement longer than 300 is then cut and marked with dots, so that a long script does
  // not flood the message.
  if (!text.empty() && text.back() == ';')
    text = TrimRight(std::string_view(text).substr(0, text.size() - 1));
  if (text.size() > 300) text = text.substr(0, 300) + "...";
  return text;
}

// A script statement that fails: the model does not take the script, unless memory ran out.
TErrorKind ScriptErrorKind(TSQLiteDb& db) {
  // Depends on the last error of the connection, so it has to be asked before another call on that
  // connection replaces it.
  const TErrorKind kind = SQLiteErrorKind(db.Handle());
  return kind == TErrorKind::OutOfMemory ? kind : TErrorKind::ProjectData;
}

}  // namespace

ComPtr<IRDMModelEditor> NewModelEditor(const ComPtr<IRDMModel>& model) {
  TStorePtr store = StoreOf(model);
  return MakeInterface<IRDMModelEditor, TRDMModelEditor>(model, std::move(store));
}

void EditSetFieldText(TModelStore& store, const Text& schemaName, const Text& fieldName, const Text& text) {
  const TMetaPtr meta = store.Meta();
  const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, schemaName);
  const TFieldMeta& field = RequireField(schema, fieldName);
  // The parameters are numbered by their place in the list, not in the statement: schema and field
  // are ?1 and ?2 although the text, ?3, stands first.
  Run(store.Db(), "UPDATE \"rdm_field\" SET text = ?3 WHERE table_name = ?1 AND name = ?2",
      {schema.Name, field.Name, text});
  store.SchemaChanged();
}

void EditDeleteMacro(TModelStore& store, const Text& schema, const Text& code) {
  // Expects the schema name as the metadata spells it and checks nothing; when no macro has that
  // code, no row is removed.
  Run(store.Db(), "DELETE FROM \"rdm_macro\" WHERE table_name = ?1 AND code = ?2", {schema, code});
  store.SchemaChanged();
}

void RunScript(TModelStore& store, const Text& sql) {
  TSQLiteDb& db = store.Db();
  // Whatever the script did before it ended, the metadata is read again (after the rollback).
  struct TSchemaChangedAtEnd {
    TModelStore& Store;
    // The object is declared before the savepoint's block and so is destroyed after it, whether
    // the script succeeds or throws. The metadata is then read from the final state of the
    // database, not from one about to be rolled back.
    ~TSchemaChangedAtEnd() { Store.SchemaChanged(); }
  } changed{store};
  {
    // Encloses the script, the metadata sync and the final check, so an exception from one of them
    // leaves nothing of the script behind.
    TSavepoint savepoint(db);
    store.DropLookupIndexes();
    {
      TScriptAuthorizer authorizer(db);
      const char* tail = sql.data();
      const char* const end = sql.data() + sql.size();
      int index = 0;
      // Statements are prepared one at a time, each after the one before has run, so a later
      // statement can use a table that an earlier one created.
      while (tail < end) {
        sqlite3_stmt* raw = nullptr;
        const char* next = end;
        const int rc = sqlite3_prepare_v2(db.Handle(), tail, static_cast<int>(end - tail), &raw, &next);
        // Finalizes the statement on every way out of this turn, and so before the savepoint ends.
        // For blanks the pointer is null, which the deleter is not called for.
        std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, &sqlite3_finalize);
        if (rc != SQLITE_OK) {
          const Text message =
              authorizer.DeniedTransaction() ? Text(RDMText::ScriptTransaction) : db.LastError();
          const TErrorKind kind = ScriptErrorKind(db);
          // The first semicolon serves only to quote the failing statement in the message; with
          // none, the rest of the script is quoted.
          const char* stop =
              static_cast<const char*>(std::memchr(tail, ';', static_cast<size_t>(end - tail)));
          // The index counts statements that were prepared successfully. If the third one does not
          // compile, it is still 2, hence the plus one; if the third fails while running, it is
          // already 3.
          throw ERDMError(
              Format(RDMText::ScriptFailed, index + 1, message, StatementText(tail, stop ? stop : end)),
              kind);
        }
        if (!raw) {  // blanks or a comment
          // SQLite stops at a NUL byte: what follows it would silently not run.
          if (next <= tail) {
            throw ERDMError(
                Format(RDMText::ScriptFailed, index + 1, Text(RDMText::ScriptNul), StatementText(tail, end)),
                TErrorKind::ProjectData);
          }
          tail = next;
          continue;
        }
        ++index;
        int step;
        // Rows a script statement returns are discarded, but they must all be stepped through: the
        // statement is finished only at SQLITE_DONE, and an error may come after the first row.
        while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        }
        if (step != SQLITE_DONE) {
          throw ERDMError(Format(RDMText::ScriptFailed, index, db.LastError(), StatementText(tail, next)),
                          ScriptErrorKind(db));
        }
        tail = next;
      }
    }
    // Runs after the authorizer is gone and before the check, which needs metadata that already
    // matches the tables.
    SyncMetadata(db);
    if (store.InUpdate()) {
      // The whole model is checked once, when the update ends.
      store.ScriptRanInUpdate();
    } else {
      std::vector<Text> problems;
      // Called only for the problems it reports; the metadata it reads is not kept. The first
      // problem is enough to refuse the script, and the exception rolls everything back.
      ReadMeta(db, "main", TMetaCheck::Physical, problems);
      if (!problems.empty())
        throw ERDMError(Format(RDMText::ScriptResult, problems.front()), TErrorKind::ProjectData);
    }
    savepoint.Commit();
  }
}
