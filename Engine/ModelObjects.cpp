// The read interfaces of a model, in the order of the objects' nesting: field values, macros
// and field definitions, table lists and databases, then models, tables (lookups, walks, whole
// columns in one query), records and schemas.
#include "Engine/ModelObjects.h"

#include <algorithm>
#include <memory>
#include <unordered_map>

#include "Engine/ModelEditor.h"
#include "Engine/RDMError.h"

namespace {

// The field values of a row read with the schema's RowSelect, in field order.
std::vector<TValue> FieldValues(const TSchemaMeta& schema, const TStatement& row) {
  // The first value sits at FirstFieldColumn because the ID, and in a sub-table the owner, come
  // before the fields in RowSelect. With FirstFieldColumn 2, field 0 is read from column 2 and
  // field 3 from column 5.
  std::vector<TValue> values;
  values.reserve(schema.Fields.size());
  for (size_t i = 0; i < schema.Fields.size(); ++i) {
    values.push_back(ReadValue(row, schema.FirstFieldColumn + static_cast<int>(i)));
  }
  return values;
}

// The record of the schema with that ID (in the owner's detail table when `detail`), or none.
ComPtr<IRDMRecord> FindRecord(const TStorePtr& store, const Text& schemaName, std::int32_t id, bool detail,
                              std::int32_t ownerId) {
  // Held for the whole function, since the schema pointer points into this metadata and would
  // dangle if the last reference went.
  const TMetaPtr meta = store->Meta();
  const TSchemaMeta* schema = meta->FindSchema(schemaName);
  if (!schema) return {};
  TStatementScope statement(store->RowById(*schema));
  statement->Bind(1, static_cast<std::int64_t>(id));
  if (!statement->Step()) return {};
  // Column 1 is the owner only in a sub-table's RowSelect, so detail may be set for sub-table
  // schemas alone. The NULL test comes first because SQLite reads NULL as the integer 0, which
  // would pass for owner 0.
  if (detail && (statement->ColumnType(1) == SQLITE_NULL || statement->ColumnInt(1) != ownerId)) return {};
  return ComPtr<IRDMRecord>(new TRDMRecord(store, meta, schema, *statement));
}

// A snapshot of one value, with its own copy of the field's metadata. Later edits of the record do
// not show in it, while ReferencedRecord goes to the store at the time of the call.
class TRDMFieldValue : public TInterfacedObject<IRDMFieldValue> {
 public:
  TRDMFieldValue(TStorePtr store, Text table, const TFieldMeta& field, TValue value)
      : FStore(std::move(store)), FTable(std::move(table)), FField(field), FValue(std::move(value)) {}

  bool IsNull() override { return FValue.Type == SQLITE_NULL; }
  Text AsString() override { return ValueAsString(FValue); }
  std::int32_t AsInteger() override { return ValueAsInteger(FValue, FTable, FField.Name); }
  double AsFloat() override { return ValueAsFloat(FValue, FTable, FField.Name); }
  ComPtr<IRDMRecord> ReferencedRecord() override {
    // NULL or a text in a reference field refers to no record, which is an empty result and not an
    // error.
    if (FField.Type != TRDMFieldType::Reference || FValue.Type != SQLITE_INTEGER) return {};
    // Record IDs are 32 bits wide. Without this test the cast below would cut the value, and
    // 4294967297 would lead to record 1.
    if (FValue.Int < INT32_MIN || FValue.Int > INT32_MAX) return {};
    return FindRecord(FStore, FField.Referenced, static_cast<std::int32_t>(FValue.Int), false, 0);
  }

 private:
  TStorePtr FStore;
  Text FTable;
  TFieldMeta FField;
  TValue FValue;
};

class TRDMMacro : public TInterfacedObject<IRDMMacro> {
 public:
  explicit TRDMMacro(TMacroMeta macro) : FMacro(std::move(macro)) {}
  Text GetMacroCode() override { return FMacro.Code; }
  Text GetMacroCaption() override { return FMacro.Caption; }
  Text GetMacroExpression() override { return FMacro.Expression; }

 private:
  TMacroMeta FMacro;
};

// Holds the schema's name instead of its metadata, so that each call sees the macros as they are
// now. A position found earlier may therefore stand for another macro after an edit, and a schema
// that has gone counts as one without macros.
class TRDMMacroList : public TInterfacedObject<IRDMMacroList> {
 public:
  TRDMMacroList(TStorePtr store, Text schema) : FStore(std::move(store)), FSchema(std::move(schema)) {}

  void DeleteMacro(std::int32_t position) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    // A position out of range, such as the -1 of IndexOfMacro, is ignored without an error.
    if (!schema || position < 0 || position >= static_cast<std::int32_t>(schema->Macros.size())) return;
    // The edit takes the macro's code, so the position is resolved against the current metadata
    // first.
    EditDeleteMacro(*FStore, schema->Name, schema->Macros[static_cast<size_t>(position)].Code);
  }
  // An unknown code gives -1, which GetMacro answers with an empty result, so no test is needed
  // between the two.
  ComPtr<IRDMMacro> FindMacro(const Text& code) override { return GetMacro(IndexOfMacro(code)); }
  std::int32_t IndexOfMacro(const Text& code) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    return schema ? schema->MacroIndex(code) : -1;
  }
  std::int32_t MacroCount() override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    return schema ? static_cast<std::int32_t>(schema->Macros.size()) : 0;
  }
  ComPtr<IRDMMacro> GetMacro(std::int32_t index) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    if (!schema || index < 0 || index >= static_cast<std::int32_t>(schema->Macros.size())) return {};
    return MakeInterface<IRDMMacro, TRDMMacro>(schema->Macros[static_cast<size_t>(index)]);
  }

 private:
  TStorePtr FStore;
  Text FSchema;
};

// A field definition; looks the field up anew on every question.
template <class... Extra>
class TFieldDefBase : public TInterfacedObject<IRDMFieldDef, Extra...> {
 public:
  // The names are stored as given and not checked here. A field that does not exist is noticed at
  // the first question that goes through Current.
  TFieldDefBase(TStorePtr store, Text schema, Text field)
      : FStore(std::move(store)), FSchema(std::move(schema)), FField(std::move(field)) {}

  // Answered from the stored name, so unlike the type and the text it still works after the field
  // has gone.
  Text GetFieldName() override { return FField; }
  TRDMFieldType GetFieldType() override { return Current().Type; }
  Text GetFieldText() override { return Current().Rule; }
  void SetFieldText(const Text& text) override { EditSetFieldText(*FStore, FSchema, FField, text); }

 protected:
  // Returns a copy because the metadata is held only by the local pointer. A reference into it
  // could outlive the metadata once a schema change replaces it.
  TFieldMeta Current() {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta& schema = TModelStore::RequireSchema(*meta, FSchema);
    const int index = schema.FieldIndex(FField);
    // The field this object stands for went with a change of the schema.
    if (index < 0) throw ERDMError(Format(RDMText::NoSuchField, FSchema, FField), TErrorKind::Bug);
    return schema.Fields[static_cast<size_t>(index)];
  }

  TStorePtr FStore;
  Text FSchema;
  Text FField;
};

class TRDMFieldDef : public TFieldDefBase<> {
 public:
  using TFieldDefBase::TFieldDefBase;
};

// The field definition for sub-table fields. It offers IRDMSubTableField as a second interface,
// through which a caller reaches the schema of the nested table.
class TRDMSubTableFieldDef : public TFieldDefBase<IRDMSubTableField> {
 public:
  using TFieldDefBase::TFieldDefBase;
  ComPtr<IRDMTableSchema> GetSubTableSchema() override {
    return MakeInterface<IRDMTableSchema, TRDMTableSchema>(FStore, Current().SubTable);
  }
};

// The class is chosen from the type the field has now, and an existing object keeps its class if
// the type changes later. The name comes from the metadata, so a field found as "code" but defined
// as "Code" reports "Code".
ComPtr<IRDMFieldDef> MakeFieldDef(const TStorePtr& store, const TSchemaMeta& schema,
                                  const TFieldMeta& field) {
  if (field.Type == TRDMFieldType::SubTable) {
    return MakeInterface<IRDMFieldDef, TRDMSubTableFieldDef>(store, schema.Name, field.Name);
  }
  return MakeInterface<IRDMFieldDef, TRDMFieldDef>(store, schema.Name, field.Name);
}

class TRDMFieldDefs : public TInterfacedObject<IRDMFieldDefs> {
 public:
  TRDMFieldDefs(TStorePtr store, Text schema) : FStore(std::move(store)), FSchema(std::move(schema)) {}

  // An unknown field gives an empty result here, whereas asking a record for the value of an
  // unknown field raises.
  ComPtr<IRDMFieldDef> FindFieldDef(const Text& fieldName) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    const int index = schema ? schema->FieldIndex(fieldName) : -1;
    if (index < 0) return {};
    return MakeFieldDef(FStore, *schema, schema->Fields[static_cast<size_t>(index)]);
  }
  std::int32_t FieldDefCount() override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    return schema ? static_cast<std::int32_t>(schema->Fields.size()) : 0;
  }
  ComPtr<IRDMFieldDef> GetFieldDef(std::int32_t index) override {
    const TMetaPtr meta = FStore->Meta();
    const TSchemaMeta* schema = meta->FindSchema(FSchema);
    // Covers a schema that has gone as well as an index outside 0 to FieldDefCount() - 1.
    if (!schema || index < 0 || index >= static_cast<std::int32_t>(schema->Fields.size())) return {};
    return MakeFieldDef(FStore, *schema, schema->Fields[static_cast<size_t>(index)]);
  }

 private:
  TStorePtr FStore;
  Text FSchema;
};

// The table of a schema of the store's current metadata.
ComPtr<IRDMTable> TableOf(const TStorePtr& store, const TMetaPtr& meta, const TSchemaMeta* schema) {
  // Lets callers pass the result of a lookup straight on: nothing found becomes an empty
  // interface.
  if (!schema) return {};
  // A top table has no owner, hence false and 0. The schema pointer must belong to the metadata
  // passed with it, because the table keeps the metadata to hold the pointer valid.
  return MakeInterface<IRDMTable, TRDMTable>(store, schema->Name, false, 0, meta, schema);
}

// The tables of one database, found by its name on each call. If the database has gone, the count
// is 0 and lookups give nothing.
class TRDMTableList : public TInterfacedObject<IRDMTableList> {
 public:
  TRDMTableList(TStorePtr store, Text database) : FStore(std::move(store)), FDatabase(std::move(database)) {}

  ComPtr<IRDMTable> FindTable(const Text& tableName) override {
    const TMetaPtr meta = FStore->Meta();
    return TableOf(FStore, meta, meta->FindTableIn(FDatabase, tableName));
  }
  std::int32_t TableCount() override {
    const TDatabaseMeta* database = FStore->Meta()->FindDatabase(FDatabase);
    return database ? static_cast<std::int32_t>(database->Tables.size()) : 0;
  }
  ComPtr<IRDMTable> GetTable(std::int32_t index) override {
    const TMetaPtr meta = FStore->Meta();
    const TDatabaseMeta* database = meta->FindDatabase(FDatabase);
    if (!database || index < 0 || index >= static_cast<std::int32_t>(database->Tables.size())) return {};
    // The database lists its tables by name, so the schema is looked up in the same metadata the
    // list came from.
    return TableOf(FStore, meta, meta->FindSchema(database->Tables[static_cast<size_t>(index)]));
  }

 private:
  TStorePtr FStore;
  Text FDatabase;
};

class TRDMDatabase : public TInterfacedObject<IRDMDatabase> {
 public:
  TRDMDatabase(TStorePtr store, Text name) : FStore(std::move(store)), FName(std::move(name)) {}

  Text GetDatabaseName() override { return FName; }
  ComPtr<IRDMTable> TableByName(const Text& tableName) override {
    const TMetaPtr meta = FStore->Meta();
    return TableOf(FStore, meta, meta->FindTableIn(FName, tableName));
  }
  ComPtr<IRDMTableList> GetTableList() override {
    return MakeInterface<IRDMTableList, TRDMTableList>(FStore, FName);
  }

 private:
  TStorePtr FStore;
  Text FName;
};

}  // namespace

// ---- models -----------------------------------------------------------------------------------

TStorePtr StoreOf(const ComPtr<IRDMModel>& model) {
  // The store is reached through an extra interface that the engine's own models have. A model
  // implemented elsewhere lacks it, and passing one in is reported as a programming error.
  const ComPtr<IRDMModelStore> access = Supports<IRDMModelStore>(model);
  if (!access) throw ERDMError(RDMText::ForeignModel, TErrorKind::Bug);
  return access->Store();
}

ComPtr<IRDMModel> NewModel(TStorePtr store) { return MakeInterface<IRDMModel, TRDMModel>(std::move(store)); }

ComPtr<IRDMTable> TRDMModel::FindTableIn(const Text& databaseName, const Text& tableName) {
  const TMetaPtr meta = FStore->Meta();
  return TableOf(FStore, meta, meta->FindTableIn(databaseName, tableName));
}

ComPtr<IRDMDatabase> TRDMModel::GetDatabase(std::int32_t index) {
  const TMetaPtr meta = FStore->Meta();
  // An index outside the list gives an empty result, so a caller may count up until nothing comes
  // back.
  if (index < 0 || index >= static_cast<std::int32_t>(meta->Databases.size())) return {};
  return MakeInterface<IRDMDatabase, TRDMDatabase>(FStore, meta->Databases[static_cast<size_t>(index)].Name);
}

std::int32_t TRDMModel::DatabaseCount() {
  return static_cast<std::int32_t>(FStore->Meta()->Databases.size());
}
void TRDMModel::SetState(std::int32_t state) { FStore->SetState(state); }
std::int32_t TRDMModel::GetState() { return FStore->State(); }
Text TRDMModel::GetProperty(const Text& name) { return FStore->Property(name); }
void TRDMModel::SetProperty(const Text& name, const Text& value) { FStore->SetProperty(name, value); }

// ---- tables -----------------------------------------------------------------------------------

TRDMTable::TRDMTable(TStorePtr store, Text schema, bool detail, std::int32_t ownerId, TMetaPtr meta,
                     const TSchemaMeta* schemaMeta)
    : FStore(std::move(store)), FSchema(std::move(schema)), FDetail(detail), FOwnerId(ownerId) {
  // With both given, the first Schema() call needs no lookup. If either is missing, the members
  // keep their initial values and Schema() fetches the metadata itself.
  if (meta && schemaMeta) {
    FMeta = std::move(meta);
    FSchemaMeta = schemaMeta;
    // The stamp marks the passed metadata as current, so callers must hand over the store's
    // present metadata. Older metadata would be taken for valid until the next schema change.
    FSchemaStamp = FStore->SchemaStamp();
  }
}

// Returns the table's schema, looked up again only when the store's schema stamp has moved. The
// result is null when the table has gone, and callers must test for it. The pointer holds as long
// as FMeta is not replaced, so it should not be kept across a schema change.
const TSchemaMeta* TRDMTable::Schema() {
  if (FSchemaStamp != FStore->SchemaStamp()) {
    // The statements remembered here were built from the old schema's columns. Clearing them also
    // makes a later lookup ask again for the index it needs.
    FLocators.clear();
    FMeta = FStore->Meta();
    // Points into FMeta, so the two are replaced together.
    FSchemaMeta = FMeta->FindSchema(FSchema);
    FSchemaStamp = FStore->SchemaStamp();
  }
  return FSchemaMeta;
}

template <class T>
ComPtr<IRDMRecord> TRDMTable::LocateValue(const Text& fieldName, const T& value) {
  // Per call only the lookup itself: the schema and the statements stay until the schema changes.
  const TSchemaMeta* schema = Schema();
  // A table or field that does not exist is answered like a value that is not found, with an empty
  // result.
  if (!schema) return {};
  const int index = schema->FieldIndex(fieldName);
  if (index < 0) return {};
  const TFieldMeta& field = schema->Fields[static_cast<size_t>(index)];
  constexpr bool textProbe = std::is_same_v<T, Text>;
  // Depends on the field's type together with the kind of value asked for, so the same field may
  // be answered from memory for one overload of Locate and by SQL for the other.
  const bool answered = TValueLookup::Answers(field.Type, textProbe);
  if (answered) {
    // The field's values read once into memory: a probe per lookup.
    if (const TValueLookup* lookup = FStore->Lookup(*schema, field)) {
      std::int32_t id = 0;
      // The owner is part of the probe, so a detail table finds only its own records. Top tables
      // use 0 in its place.
      if (!lookup->Find(FDetail ? FOwnerId : 0, value, id)) return {};
      // Only the ID is known here. The record reads its row when a value is first asked for.
      return ComPtr<IRDMRecord>(new TRDMRecord(FStore, FMeta, schema, id));
    }
  }
  // SQLite answers: a lone probe by a scan in ID order that stops at the first match (as the
  // values in memory would answer it), or a text against a numeric field, which compares by
  // SQLite's conversions, indexed.
  const Text key = (answered ? "scan:" : "indexed:") + fieldName;
  // The prefix keeps the two kinds of probe of one field apart although their SQL is the same.
  // Otherwise an entry made by a scan would be found by an indexed probe, and EnsureIndex would be
  // skipped. The name is used as the caller spelled it, so "Code" and "code" make two entries for
  // the same query.
  auto found = FLocators.find(key);
  if (found == FLocators.end()) {
    if (!answered) FStore->EnsureIndex(*schema, field);
    // BINARY makes texts match with case, and the order with LIMIT 1 settles duplicates: if
    // records 4 and 9 both hold the value, record 4 is returned. The parameters are numbered
    // because the owner stands first in the text, yet the value has to be ?1 both with and without
    // it.
    TStatement& statement =
        FStore->Db().Cached(schema->RowSelect + " WHERE " + (FDetail ? "\"rdm_owner\" = ?2 AND " : "") +
                            QuoteName(field.Name) + " = ?1 COLLATE BINARY ORDER BY \"rdm_id\" LIMIT 1");
    found = FLocators.emplace(key, &statement).first;
  }
  TStatementScope statement(*found->second);
  // Decided at compile time, as a text could not be cast to an integer in the other branch.
  if constexpr (textProbe) {
    statement->Bind(1, value);
  } else {
    statement->Bind(1, static_cast<std::int64_t>(value));
  }
  // The parameter exists only in the detail form of the statement.
  if (FDetail) statement->Bind(2, static_cast<std::int64_t>(FOwnerId));
  if (!statement->Step()) return {};
  // RowSelect has delivered the whole row, so the record takes its values from here and needs no
  // second read.
  return ComPtr<IRDMRecord>(new TRDMRecord(FStore, FMeta, schema, *statement));
}

ComPtr<IRDMRecord> TRDMTable::Locate(const Text& fieldName, std::int32_t value) {
  return LocateValue(fieldName, value);
}
ComPtr<IRDMRecord> TRDMTable::Locate(const Text& fieldName, const Text& value) {
  return LocateValue(fieldName, value);
}

// For a detail table the owner is checked too: the ID of a record that belongs to another owner
// gives an empty result.
ComPtr<IRDMRecord> TRDMTable::RecordByID(std::int32_t id) {
  return FindRecord(FStore, FSchema, id, FDetail, FOwnerId);
}

ComPtr<IRDMTableSchema> TRDMTable::GetSchema() {
  return MakeInterface<IRDMTableSchema, TRDMTableSchema>(FStore, FSchema);
}

// The table's record IDs in ID order, which is what a record's index means. They are kept until
// the data stamp moves. A top table first tries the list the store shares, a detail table asks the
// store for its owner's IDs, and SQL is the fallback for both. The reference may dangle after a
// later call that follows a data change.
const std::vector<std::int32_t>& TRDMTable::Ids() {
  if (FIdsStamp == FStore->DataStamp()) return *FIds;  // stamps start at 1: FIds is set
  FIds.reset();
  const TSchemaMeta* schema = Schema();
  if (schema && !FDetail) FIds = FStore->TableIds(*schema);
  if (!FIds) {
    auto ids = std::make_shared<std::vector<std::int32_t>>();
    // A table that has gone skips the query and ends with an empty list. For a detail table, true
    // from DetailIds means the list is filled already.
    if (schema && !(FDetail && FStore->DetailIds(*schema, FOwnerId, *ids))) {
      Text sql = "SELECT \"rdm_id\" FROM " + QuoteName(schema->Name);
      if (FDetail) {
        // One such query runs per owner, and without the index each would scan the whole
        // sub-table.
        FStore->EnsureOwnerIndex(*schema);
        sql += " WHERE \"rdm_owner\" = ?1";
      }
      TStatementScope statement(FStore->Db().Cached(sql + " ORDER BY \"rdm_id\""));
      if (FDetail) statement->Bind(1, static_cast<std::int64_t>(FOwnerId));
      while (statement->Step()) ids->push_back(static_cast<std::int32_t>(statement->ColumnInt(0)));
      // Shares the list with other objects of the same table. A detail list holds one owner's
      // records and must not be passed off as the whole table.
      if (!FDetail) FStore->NoteTableIds(*schema, ids);
    }
    FIds = std::move(ids);
  }
  // Set last, so that an exception during reading leaves the old stamp and the next call tries
  // again.
  FIdsStamp = FStore->DataStamp();
  return *FIds;
}

std::int32_t TRDMTable::RecordCount() { return static_cast<std::int32_t>(Ids().size()); }

// The index counts in ID order: with the IDs 2, 5 and 9, index 1 is record 5. After an insertion
// or deletion the same index may stand for another record.
ComPtr<IRDMRecord> TRDMTable::GetRecord(std::int32_t index) {
  const auto& ids = Ids();
  if (index < 0 || index >= static_cast<std::int32_t>(ids.size())) return {};
  return ComPtr<IRDMRecord>(new TRDMRecord(FStore, FMeta, Schema(), ids[static_cast<size_t>(index)]));
}

Text TRDMTable::GetTableName() {
  const TSchemaMeta* schema = Schema();
  return schema ? schema->Name : FSchema;
}

namespace {
// The records of a table that a reference field of ReadColumns' table refers to, read in one
// pass: their IDs in ID order and the asked fields' values as AsString gives them. Resolving
// each reference in memory costs a probe near the last one (references mostly follow the
// referred table's order), where a join would seek the table's tree once per row.
class TReferredRows {
 public:
  // The calls have an order: Ask for every field needed, then Read once, then Find and TextOf. A
  // field asked for after Read would change the row width that TextOf computes with. The target is
  // kept by reference, so its metadata must outlive this object.
  explicit TReferredRows(const TSchemaMeta& target) : FTarget(target) {}

  // The slot of one of the target's fields among those read.
  size_t Ask(int fieldIndex) {
    // Two paths to the same field share a slot, so its texts are read and stored once.
    const auto found = std::find(FFields.begin(), FFields.end(), fieldIndex);
    if (found != FFields.end()) return static_cast<size_t>(found - FFields.begin());
    FFields.push_back(fieldIndex);
    return FFields.size() - 1;
  }

  void Read(TSQLiteDb& db) {
    Text select = "SELECT " + QuoteName(RDMIdColumn);
    for (const int field : FFields)
      select += ", " + QuoteName(FTarget.Fields[static_cast<size_t>(field)].Name);
    // Find searches from where the last probe ended, which needs the IDs sorted.
    TStatementScope rows(
        db.Cached(select + " FROM " + QuoteName(FTarget.Name) + " ORDER BY " + QuoteName(RDMIdColumn)));
    while (rows->Step()) {
      // Kept in 64 bits, so a reference value beyond the 32-bit range simply finds nothing instead
      // of being cut to some other ID.
      FIds.push_back(rows->ColumnInt(0));
      for (size_t k = 0; k < FFields.size(); ++k)
        FTexts.push_back(ColumnAsString(*rows, static_cast<int>(k) + 1));
    }
  }

  // The position of the record with this ID, or npos.
  size_t Find(std::int64_t id) { return FindNearCursor(FIds, id, FCursor); }
  // The texts lie in one flat list, record after record. With 2 fields per record, position 3 and
  // slot 1 give element 3 * 2 + 1 = 7.
  const Text& TextOf(size_t position, size_t slot) const { return FTexts[position * FFields.size() + slot]; }

 private:
  const TSchemaMeta& FTarget;
  std::vector<int> FFields;  // the target's fields read, by slot
  std::vector<std::int64_t> FIds;
  std::vector<Text> FTexts;  // per record, its fields by slot
  size_t FCursor = 0;        // where the last probe ended
};

// Where ReadColumns finds one asked field.
struct TAskedColumn {
  int Value = -1;                     // the value's column in the query's row (a plain field); -1 for none
  int Reference = -1;                 // a path: the column of its reference field, -1 for a plain field
  TReferredRows* Referred = nullptr;  // a path: the records it may lead to
  size_t Slot = 0;                    // a path: its field among the referred records' fields
  bool Leads = true;                  // false: a path whose reference can lead to no record at all
  bool Missing = false;               // a path whose referred table lacks the field: its table and field,
  Text MissingTable;                  // raised as soon as a record refers to a record
  Text MissingField;
};
}  // namespace

// Reads whole columns as texts. A name is a field of this table or a path "reference.field" to a
// field of the referred record. The names are first resolved to query columns and slots, then the
// referred tables are read, and last one pass over this table fills the result. Texts[k] and
// Found[k] run parallel to IDs, with one entry per record.
TRDMColumns TRDMTable::ReadColumns(const std::vector<Text>& fieldNames) {
  TRDMColumns result;
  // Sized before the early return, so that even without records there is one (empty) list per
  // asked name.
  result.Texts.resize(fieldNames.size());
  result.Found.resize(fieldNames.size());
  const TSchemaMeta* schema = Schema();
  // Taken after Schema(), which may have replaced FMeta. The local copy keeps the target schemas
  // alive while their pointers are in use below.
  const TMetaPtr meta = FMeta;
  if (!schema) return result;  // the table went: no records, as RecordCount says
  auto requireField = [](const TSchemaMeta& owner, const Text& name) -> const TFieldMeta& {
    const int index = owner.FieldIndex(name);
    if (index < 0) throw ERDMError(Format(RDMText::NoSuchField, owner.Name, name), TErrorKind::ProjectData);
    return owner.Fields[static_cast<size_t>(index)];
  };
  Text select = "SELECT " + QuoteName(RDMIdColumn);
  std::unordered_map<Text, int> columns;  // the query's column of each field, by lower-case name
  const auto columnOf = [&](const TFieldMeta& field) {
    // The number is computed before the insertion: the first field gets 1 and the second 2, as
    // column 0 is the ID. A field asked for again, even in other case, returns its first number
    // and is not selected twice.
    auto [found, added] =
        columns.try_emplace(LowerCaseAscii(field.Name), static_cast<int>(columns.size()) + 1);
    if (added) select += ", " + QuoteName(field.Name);
    return found->second;
  };
  // Keyed by schema, so several reference fields to the same table share one read. The rows live
  // on the heap, where the pointers stored in asked stay valid as the map grows.
  std::unordered_map<const TSchemaMeta*, std::unique_ptr<TReferredRows>> referred;
  std::vector<TAskedColumn> asked(fieldNames.size());
  for (size_t k = 0; k < fieldNames.size(); ++k) {
    const Text& name = fieldNames[k];
    // Split at the first dot; whatever follows is looked up as one field name of the referred
    // table.
    const size_t dot = name.find('.');
    if (dot == Text::npos) {
      asked[k].Value = columnOf(requireField(*schema, name));
      continue;
    }
    // A missing field of this table raises at once, even if there are no records. One missing from
    // the referred table raises only when a record really leads there.
    const TFieldMeta& reference = requireField(*schema, name.substr(0, dot));
    const TSchemaMeta* target =
        reference.Type == TRDMFieldType::Reference ? meta->FindSchema(reference.Referenced) : nullptr;
    // The field is no reference, or its schema is not in the metadata. The path then counts as not
    // found for each record and yields empty texts.
    if (!target) {
      asked[k].Leads = false;
      continue;
    }
    asked[k].Reference = columnOf(reference);
    auto& rows = referred[target];
    if (!rows) rows = std::make_unique<TReferredRows>(*target);
    asked[k].Referred = rows.get();
    const Text field = name.substr(dot + 1);
    const int index = target->FieldIndex(field);
    if (index >= 0) {
      asked[k].Slot = rows->Ask(index);
    } else {
      // The referred IDs are still read in this case, because they decide whether a reference
      // leads to a record and the error is due.
      asked[k].Missing = true;
      asked[k].MissingTable = target->Name;
      asked[k].MissingField = field;
    }
  }
  // Has to wait until the names are resolved, since each referred table's SELECT is built from the
  // slots asked for.
  for (auto& [target, rows] : referred) rows->Read(FStore->Db());
  if (FDetail) FStore->EnsureOwnerIndex(*schema);
  const Text where = FDetail ? " WHERE \"rdm_owner\" = ?1" : "";
  // The same order as Ids(), so row n of the result is the record that GetRecord(n) returns while
  // the data stays unchanged.
  TStatementScope rows(FStore->Db().Cached(select + " FROM " + QuoteName(schema->Name) + where +
                                           " ORDER BY " + QuoteName(RDMIdColumn)));
  if (FDetail) rows->Bind(1, static_cast<std::int64_t>(FOwnerId));
  while (rows->Step()) {
    result.IDs.push_back(static_cast<std::int32_t>(rows->ColumnInt(0)));
    for (size_t k = 0; k < asked.size(); ++k) {
      const TAskedColumn& a = asked[k];
      // Takes plain fields and paths that lead nowhere. The latter have no value column (Value is
      // -1), so the row must not be asked for one.
      if (a.Reference < 0) {
        result.Found[k].push_back(a.Leads);
        result.Texts[k].push_back(a.Leads ? ColumnAsString(*rows, a.Value) : Text());
        continue;
      }
      // As ReferencedRecord: only an integer value refers to a record.
      const size_t position = rows->ColumnType(a.Reference) == SQLITE_INTEGER
                                  ? a.Referred->Find(rows->ColumnInt(a.Reference))
                                  : Text::npos;
      const bool found = position != Text::npos;
      // Tested before TextOf is used: Slot is still 0 here and would give the text of an unrelated
      // field, or lie outside the list.
      if (found && a.Missing)
        throw ERDMError(Format(RDMText::NoSuchField, a.MissingTable, a.MissingField),
                        TErrorKind::ProjectData);
      result.Found[k].push_back(found);
      result.Texts[k].push_back(found ? a.Referred->TextOf(position, a.Slot) : Text());
    }
  }
  // This pass has seen the whole table in ID order, so its IDs can spare a later Ids() the query.
  // A detail pass covers one owner and is left out.
  if (!FDetail) FStore->NoteTableIds(*schema, std::make_shared<const std::vector<std::int32_t>>(result.IDs));
  return result;
}

// ---- records ----------------------------------------------------------------------------------

TRDMRecord::TRDMRecord(TStorePtr store, TMetaPtr meta, const TSchemaMeta* schema, std::int32_t id)
    : FStore(std::move(store)), FID(id), FMeta(std::move(meta)), FSchema(schema) {}

// The statement must stand on a row of this schema's RowSelect, where column 0 is the ID. Taking
// the current data stamp lets EnsureRow skip the read until the data changes.
TRDMRecord::TRDMRecord(TStorePtr store, TMetaPtr meta, const TSchemaMeta* schema, const TStatement& row)
    : FStore(std::move(store)),
      FID(static_cast<std::int32_t>(row.ColumnInt(0))),
      FMeta(std::move(meta)),
      FSchema(schema),
      FStamp(FStore->DataStamp()) {
  FRow.Own(FieldValues(*schema, row));
}

// Brings the row and the schema up to date before a value is used. As long as the data stamp has
// not moved this costs one comparison; otherwise the row comes from the store's memory if it knows
// it, or from a query by ID.
void TRDMRecord::EnsureRow() {
  if (FStamp == FStore->DataStamp()) return;
  // The schema is looked up again only when the metadata changed.
  TMetaPtr meta = FStore->Meta();
  if (meta != FMeta) {
    // The order matters: FSchema->Name still lies in the old metadata, which the next assignment
    // may free.
    FSchema = &TModelStore::RequireSchema(*meta, FSchema->Name);
    FMeta = std::move(meta);
  }
  if (!FStore->KnownRow(*FSchema, FID, FRow)) {
    TStatementScope statement(FStore->RowById(*FSchema));
    statement->Bind(1, static_cast<std::int64_t>(FID));
    // The record this object stands for was deleted.
    if (!statement->Step())
      throw ERDMError(Format(RDMText::NoSuchRecord, FSchema->Name, FID), TErrorKind::Bug);
    FRow.Own(FieldValues(*FSchema, *statement));
  }
  // Set only after the row was obtained, so a failed attempt is repeated at the next use.
  FStamp = FStore->DataStamp();
}

// The pointers lead into the record's own schema and row, and a later call that reloads the row
// may make them invalid. The same index serves both because the row is in field order.
std::pair<const TFieldMeta*, const TValue*> TRDMRecord::Field(const Text& fieldName) {
  EnsureRow();
  const int index = FSchema->FieldIndex(fieldName);
  // A field asked by name that the model's table lacks: the model is not as its reader needs it.
  if (index < 0)
    throw ERDMError(Format(RDMText::NoSuchField, FSchema->Name, fieldName), TErrorKind::ProjectData);
  return {&FSchema->Fields[static_cast<size_t>(index)], &FRow[static_cast<size_t>(index)]};
}

// The value object gets the current value and does not follow the record afterwards, while the
// As... methods read the record afresh on each call.
ComPtr<IRDMFieldValue> TRDMRecord::GetFieldValue(const Text& fieldName) {
  const auto [field, value] = Field(fieldName);
  return MakeInterface<IRDMFieldValue, TRDMFieldValue>(FStore, FSchema->Name, *field, *value);
}

Text TRDMRecord::AsString(const Text& fieldName) { return ValueAsString(*Field(fieldName).second); }

std::int32_t TRDMRecord::AsInteger(const Text& fieldName) {
  const auto [field, value] = Field(fieldName);
  return ValueAsInteger(*value, FSchema->Name, field->Name);
}

double TRDMRecord::AsFloat(const Text& fieldName) {
  const auto [field, value] = Field(fieldName);
  return ValueAsFloat(*value, FSchema->Name, field->Name);
}

// The records of one sub-table field that belong to this record, as a table that filters by this
// record's ID.
ComPtr<IRDMTable> TRDMRecord::DetailTable(const Text& detailName) {
  EnsureRow();
  const int index = FSchema->FieldIndex(detailName);
  // Unlike a value, a missing detail table does not raise; the caller gets an empty result and
  // must test for it.
  if (index < 0) return {};
  const TFieldMeta& field = FSchema->Fields[static_cast<size_t>(index)];
  // NULL in the field's column says that this record has no detail table. That differs from a
  // detail table without records, which is returned and counts 0.
  if (field.Type != TRDMFieldType::SubTable || FRow[static_cast<size_t>(index)].Type == SQLITE_NULL)
    return {};
  // Passing the record's metadata saves the new table its first lookup. Should the sub-table's
  // schema not be found, the table ignores both arguments and looks for itself.
  return MakeInterface<IRDMTable, TRDMTable>(FStore, field.SubTable, true, FID, FMeta,
                                             FMeta->FindSchema(field.SubTable));
}

// ---- schemas ----------------------------------------------------------------------------------

Text TRDMTableSchema::GetTableName() {
  const TSchemaMeta* schema = FStore->Meta()->FindSchema(FSchema);
  // The stored name serves as the answer once the schema has gone, so asking for the name does not
  // fail.
  return schema ? schema->Name : FSchema;
}

// The list is made without checking that the schema exists. For one that has gone it reports 0
// fields and finds none.
ComPtr<IRDMFieldDefs> TRDMTableSchema::GetFieldDefs() {
  return MakeInterface<IRDMFieldDefs, TRDMFieldDefs>(FStore, FSchema);
}

ComPtr<IRDMMacroList> TRDMTableSchema::GetMacroList() {
  return MakeInterface<IRDMMacroList, TRDMMacroList>(FStore, FSchema);
}
