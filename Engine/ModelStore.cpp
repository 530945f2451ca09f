// A model's content and its change stamps: values and their conversions first, then the store
// (stamps, updates, properties, the in-memory lookups and the engine's lookup indexes).
#include "Engine/ModelStore.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "Engine/RDMError.h"

namespace {
// Pre-increment makes the first stamp 1, so 0, from which the stamp fields in the headers start,
// is never a stamp given out. The counter is shared by the stores of the process, and two calls
// cannot get the same number.
std::uint64_t NextStamp() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// The name of the engine's lookup index over a field; DropLookupIndexes finds them by the prefix.
Text IndexNameOf(const Text& schema, const Text& field) { return "rdm_ix." + schema + "." + field; }
}  // namespace

// Type says which one member holds the value; the others keep their defaults. For NULL that is
// none of them.
TValue ReadValue(const TStatement& statement, int column) {
  TValue value;
  value.Type = statement.ColumnType(column);
  switch (value.Type) {
    case SQLITE_INTEGER:
      value.Int = statement.ColumnInt(column);
      break;
    case SQLITE_FLOAT:
      value.Float = statement.ColumnFloat(column);
      break;
    case SQLITE_NULL:
      break;
    default:
      value.Type = SQLITE_TEXT;
      value.Str = statement.ColumnText(column);
      break;
  }
  return value;
}

// Has to stay in step with ReadValue followed by ValueAsString: NULL gives empty text, and a blob
// takes the default branch as text.
Text ColumnAsString(const TStatement& statement, int column) {
  switch (statement.ColumnType(column)) {
    case SQLITE_INTEGER:
      return IntToStr(statement.ColumnInt(column));
    case SQLITE_FLOAT:
      return FloatToText(statement.ColumnFloat(column));
    case SQLITE_NULL:
      return Text();
    default:
      return statement.ColumnText(column);
  }
}

Text FloatToText(double value) {
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest form that reads back exactly,
  // whatever the locale: 0.1 gives "0.1" and 3.0 gives "3". The longest double takes 24
  // characters, so 64 are enough. No terminating zero is written, hence the length taken from
  // result.ptr.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

Text ValueAsString(const TValue& value) {
  switch (value.Type) {
    case SQLITE_INTEGER:
      return IntToStr(value.Int);
    case SQLITE_FLOAT:
      return FloatToText(value.Float);
    case SQLITE_TEXT:
      return value.Str;
    default:
      return Text();
  }
}

std::int32_t ValueAsInteger(const TValue& value, const Text& table, const Text& field) {
  constexpr auto low = std::numeric_limits<std::int32_t>::min();
  constexpr auto high = std::numeric_limits<std::int32_t>::max();
  std::int64_t result = 0;
  switch (value.Type) {
    case SQLITE_NULL:
      return 0;
    case SQLITE_INTEGER:
      result = value.Int;
      break;
    case SQLITE_FLOAT: {
      // Halves away from zero, as a stored 2.9999999 is meant to be 3.
      const double rounded = std::round(value.Float);
      // Tested after rounding and before the cast, which is undefined for a double out of range:
      // 2147483647.4 rounds to 2147483647 and passes, 2147483647.5 rounds to 2147483648 and
      // raises. Put as a negation, the test refuses NaN too.
      if (!(rounded >= low && rounded <= high)) {
        throw ERDMError(Format(RDMText::IntegerRange, table, field, FloatToText(value.Float)),
                        TErrorKind::ProjectData);
      }
      return static_cast<std::int32_t>(rounded);
    }
    default: {
      const char* begin = value.Str.data();
      const char* end = begin + value.Str.size();
      const auto parsed = std::from_chars(begin, end, result);
      // The whole text must be the number: "12abc" stops before the end, and " 12" or "+5" does
      // not parse at all. Digits too many for 64 bits are still consumed to the end, so they pass
      // here and get the range error below.
      if (value.Str.empty() || parsed.ec == std::errc::invalid_argument || parsed.ptr != end) {
        throw ERDMError(Format(RDMText::NotInteger, table, field, value.Str), TErrorKind::ProjectData);
      }
      if (parsed.ec == std::errc::result_out_of_range) {
        throw ERDMError(Format(RDMText::IntegerRange, table, field, value.Str), TErrorKind::ProjectData);
      }
      break;
    }
  }
  // Stored integers and parsed text have 64 bits up to here: 3000000000 parses well and is refused
  // only by this test.
  if (result < low || result > high)
    throw ERDMError(Format(RDMText::IntegerRange, table, field, IntToStr(result)), TErrorKind::ProjectData);
  return static_cast<std::int32_t>(result);
}

double ValueAsFloat(const TValue& value, const Text& table, const Text& field) {
  switch (value.Type) {
    case SQLITE_NULL:
      return 0.0;
    case SQLITE_INTEGER:
      return static_cast<double>(value.Int);
    case SQLITE_FLOAT:
      return value.Float;
    default: {
      double result = 0;
      const char* begin = value.Str.data();
      const char* end = begin + value.Str.size();
      const auto parsed = std::from_chars(begin, end, result);
      // Any error code counts here, so a number too large for a double, such as "1e999", is
      // reported as no number rather than as out of range.
      if (value.Str.empty() || parsed.ec != std::errc() || parsed.ptr != end) {
        throw ERDMError(Format(RDMText::NotFloat, table, field, value.Str), TErrorKind::ProjectData);
      }
      return result;
    }
  }
}

// ---- TModelStore -------------------------------------------------------------------------------

void InitEmptyModel(TSQLiteDb& db) {
  db.Exec(RDMMetadataDDL);
  db.Exec(
      Format("PRAGMA application_id = %d; PRAGMA user_version = %d;", RDMApplicationId, RDMLayoutVersion));
}

TModelStore::TModelStore() { SchemaChanged(); }

// The database is filled before FDb takes it. If the setup raises, FDb stays empty and the next
// Db() starts afresh.
TSQLiteDb& TModelStore::EmptyDb() {
  auto db = std::make_unique<TSQLiteDb>();
  InitEmptyModel(*db);
  FDb = std::move(db);
  return *FDb;
}

TModelStore::TModelStore(std::unique_ptr<TSQLiteDb> db, std::shared_ptr<const TModelMeta> meta)
    : FDb(std::move(db)), FMeta(std::move(meta)) {
  // Stamped directly, because SchemaChanged would discard the metadata just adopted.
  FDataStamp = NextStamp();
  FSchemaStamp = NextStamp();
}

// An open update is the existence of this object. Destroying it before the savepoint is committed
// is the rollback on which CancelUpdate relies.
struct TModelStore::TUpdate {
  TUpdate(const void* owner, TSQLiteDb& db) : Owner(owner), Savepoint(db, "rdm_update") {}
  const void* Owner;
  TSavepoint Savepoint;
  bool ScriptRan = false;
};

// Defined here because destroying FUpdate needs the complete TUpdate, which the header only
// declares.
TModelStore::~TModelStore() = default;

TMetaPtr TModelStore::Meta() {
  // SchemaChanged only empties FMeta, so several schema changes in a row cost one read, at the
  // next call. A caller keeping the returned pointer keeps its schemas alive past that.
  if (!FMeta) {
    std::vector<Text> problems;
    FMeta = ReadMeta(Db(), "main", TMetaCheck::Trusted, problems);
  }
  return FMeta;
}

// The reference points into `meta`, so the caller must hold the metadata for as long as it uses
// the schema.
const TSchemaMeta& TModelStore::RequireSchema(const TModelMeta& meta, const Text& name) {
  const TSchemaMeta* schema = meta.FindSchema(name);
  // Asked by a caller that names a table to edit, or by an object whose table went.
  if (!schema) throw ERDMError(Format(RDMText::NoSuchTable, name), TErrorKind::Bug);
  return *schema;
}

// The metadata, prepared row statements and known indexes stay, as they depend on the tables'
// layout and not on their content.
void TModelStore::DataChanged() {
  FDataStamp = NextStamp();
  FLookups.clear();
  FDetails.clear();
  ForgetRows();
}

void TModelStore::SchemaChanged() {
  // The maps cleared below are keyed by addresses inside this metadata. Once it is freed, a new
  // schema could get an old address and find another table's entry, so they must go with it.
  FMeta.reset();
  FLookups.clear();
  FDetails.clear();
  ForgetRows();
  FRowById.clear();
  FOwnerIndexed.clear();
  FDataStamp = NextStamp();
  FSchemaStamp = NextStamp();
}

void TModelStore::BeginUpdate(const void* owner) {
  // Updates do not nest, not even for the same owner.
  if (FUpdate) throw ERDMError(RDMText::UpdateOpen, TErrorKind::Bug);
  FUpdate = std::make_unique<TUpdate>(owner, Db());
}

void TModelStore::EndUpdate(const void* owner) {
  if (!FUpdate || FUpdate->Owner != owner) throw ERDMError(RDMText::NoUpdate, TErrorKind::Bug);
  // Whatever fails from here on, the update ends rolled back.
  struct TCancelUnlessKept {
    TModelStore& Store;
    const void* Owner;
    // Declared after the owner check, so a call from the wrong owner raises without ending someone
    // else's update.
    ~TCancelUnlessKept() { Store.CancelUpdate(Owner); }
  } cancel{*this, owner};
  // Only a script calls for reading the metadata again; other updates go straight to the commit.
  if (FUpdate->ScriptRan) {
    std::vector<Text> problems;
    ReadMeta(Db(), "main", TMetaCheck::Physical, problems);
    if (!problems.empty())
      throw ERDMError(Format(RDMText::ScriptResult, problems.front()), TErrorKind::ProjectData);
  }
  // Commit comes before the reset: if it raises, FUpdate is still set and the guard rolls back.
  // After the reset the guard's CancelUpdate finds no update and returns at once.
  FUpdate->Savepoint.Commit();
  FUpdate.reset();
}

void TModelStore::CancelUpdate(const void* owner) noexcept {
  if (!FUpdate || FUpdate->Owner != owner) return;
  // The rollback comes first, so whatever is read after SchemaChanged comes from the restored
  // content.
  FUpdate.reset();
  // What the update made, lookup indexes included, is gone.
  FIndexed.clear();
  SchemaChanged();
}

void TModelStore::ScriptRanInUpdate() {
  if (FUpdate) FUpdate->ScriptRan = true;
}

void TModelStore::RequireNoUpdate() const {
  if (FUpdate) throw ERDMError(RDMText::UpdateOpen, TErrorKind::Bug);
}

void TModelStore::Replace(std::unique_ptr<TSQLiteDb> db, std::shared_ptr<const TModelMeta> meta) {
  RequireNoUpdate();
  FDb = std::move(db);
  // Another database: no lookup index of it is known, and the metadata is the one read with it.
  FIndexed.clear();
  SchemaChanged();
  // Must follow SchemaChanged, which empties FMeta.
  FMeta = std::move(meta);
}

std::unique_ptr<TSQLiteDb> TModelStore::CloneDb() {
  RequireNoUpdate();
  auto copy = std::make_unique<TSQLiteDb>();
  sqlite3_backup* backup = sqlite3_backup_init(copy->Handle(), "main", Db().Handle(), "main");
  if (!backup) RaiseSQLite(copy->Handle());
  // A page count of -1 copies the whole database in one step.
  const int rc = sqlite3_backup_step(backup, -1);
  // Finish is called before the result is tested, so the backup is released on failure too. SQLite
  // leaves a backup's error in the destination connection, which is why `copy` is the handle
  // raised from.
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) RaiseSQLite(copy->Handle());
  return copy;
}

Text TModelStore::Property(const Text& name) {
  TStatementScope statement(Db().Cached("SELECT value FROM \"rdm_property\" WHERE name = ?1"));
  statement->Bind(1, name);
  // A property that is missing and one that is stored empty both give empty text.
  return statement->Step() ? statement->ColumnText(0) : Text();
}

void TModelStore::SetProperty(const Text& name, const Text& value) {
  if (name.empty()) throw ERDMError(RDMText::EmptyProperty, TErrorKind::Bug);
  {
    TStatementScope statement(
        Db().Cached("INSERT OR REPLACE INTO \"rdm_property\" (name, value) VALUES (?1, ?2)"));
    statement->Bind(1, name).Bind(2, value);
    statement->Step();
  }
  // Properties are content, so setting one also drops the lookups and rows held in memory.
  DataChanged();
}

std::int32_t TModelStore::State() {
  const Text text = Property(RDMStateProperty);
  std::int32_t state = 0;
  // With no property stored, from_chars leaves `state` as it was, so a new model is in state 0.
  std::from_chars(text.data(), text.data() + text.size(), state);
  return state;
}

void TModelStore::SetState(std::int32_t state) { SetProperty(RDMStateProperty, IntToStr(state)); }

const TValueLookup* TModelStore::Lookup(const TSchemaMeta& schema, const TFieldMeta& field) {
  auto found = FLookups.find(&field);
  if (found == FLookups.end() && !schema.IsSubTable()) {
    // The null entry marks the first probe. For a table, call one stores it and returns none, call
    // two finds it and builds the lookup, and later calls return that until the next change.
    FLookups.emplace(&field, nullptr);
    return nullptr;
  }
  if (found == FLookups.end() || !found->second) {
    // The pass sees every record: what it saw spares the passes for the table's IDs or its
    // detail tables.
    TPassIds seen;
    const TIdsPtr ids = TableIds(schema);
    const size_t records = ids ? ids->size() : 0;
    auto lookup = std::make_unique<TValueLookup>(Db(), schema, field, &seen, records);
    // Replaces the null mark only once the lookup is built; if the pass raises, the next call
    // tries again.
    found = FLookups.insert_or_assign(&field, std::move(lookup)).first;
    if (schema.IsSubTable()) {
      TDetails& details = FDetails[&schema];
      // An index DetailIds has already made is kept, since both come from the same unchanged
      // content.
      if (!details.Index) details.Index = std::make_unique<TDetailIndex>(std::move(seen.OwnerIds));
    } else {
      NoteTableIds(schema, std::make_shared<const std::vector<std::int32_t>>(std::move(seen.Ids)));
    }
  }
  return found->second.get();
}

// The caller binds the ID to ?1. The statement is found by the schema's address and forgotten in
// SchemaChanged.
TStatement& TModelStore::RowById(const TSchemaMeta& schema) {
  auto found = FRowById.find(&schema);
  if (found == FRowById.end()) {
    found = FRowById.emplace(&schema, &Db().Cached(schema.RowSelect + " WHERE \"rdm_id\" = ?1")).first;
  }
  return *found->second;
}

void TModelStore::ForgetRows() {
  // Records that share the table's rows keep them alive; only the store's own hold is given up.
  FRowsAsked.clear();
  FRows = TRows();
  FTableIds.clear();
}

TIdsPtr TModelStore::TableIds(const TSchemaMeta& schema) const {
  const auto found = FTableIds.find(&schema);
  // Null means not known; a table known to have no records gives an empty list instead.
  return found == FTableIds.end() ? nullptr : found->second;
}

void TModelStore::NoteTableIds(const TSchemaMeta& schema, TIdsPtr ids) {
  // The first list noted stays. A later pass can only have seen the same IDs, as any change clears
  // them.
  FTableIds.try_emplace(&schema, std::move(ids));
}

bool TModelStore::KnownRow(const TSchemaMeta& schema, std::int32_t id, TRowValues& row) {
  // As for detail tables: a few rows are cheaper to ask for one by one than a pass. A table
  // read before (and since given up for another) is read again only after a quarter of its
  // rows have been asked for, so that a walk to and fro between two tables costs no more; a
  // table whose records are known is read only after a sixty-fourth of them, so that the few
  // records a walk picks out of a large table (those a comparison finds missing) cost a query
  // each, not the whole table.
  constexpr size_t AskedBeforeReading = 32;
  const size_t fields = schema.Fields.size();
  if (FRows.Schema != &schema) {
    TRowsAsked& asked = FRowsAsked[&schema];
    const TIdsPtr ids = TableIds(schema);
    const size_t known = ids ? ids->size() : 0;
    // For a table never read, calls 1 to 32 return false and call 33 reads it. With 10000 known
    // IDs the limit is 10000 / 64 = 156; after 10000 rows were read whole and given up, it is
    // 10000 / 4 = 2500.
    if (++asked.Asked <= std::max({AskedBeforeReading, asked.RowsBefore / 4, known / 64})) return false;
    // Lets go of the other table before reading this one, so the store does not hold two at once.
    FRows = TRows();
    auto rows = std::make_shared<TKnownRows>();
    TStatementScope statement(Db().Cached(schema.RowSelect + " ORDER BY \"rdm_id\""));
    while (statement->Step()) {
      // The code takes column 0 of RowSelect to be the record's ID; the fields start at
      // FirstFieldColumn.
      rows->Ids.push_back(static_cast<std::int32_t>(statement->ColumnInt(0)));
      for (size_t i = 0; i < fields; ++i)
        rows->Values.push_back(ReadValue(*statement, schema.FirstFieldColumn + static_cast<int>(i)));
    }
    asked = {0, rows->Ids.size()};
    // The pointer aims at the ID list but owns the whole TKnownRows, so no copy is made and the
    // values live as long as the IDs are held.
    NoteTableIds(schema, TIdsPtr(rows, &rows->Ids));
    FRows = {&schema, std::move(rows)};
  }
  const size_t at = FindNearCursor(FRows.Rows->Ids, id, FRows.Last);
  if (at == Text::npos) return false;
  // Values lie row after row: with 3 fields, the record at position 2 starts at value 6.
  row.Share(FRows.Rows, at * fields);
  return true;
}

bool TModelStore::DetailIds(const TSchemaMeta& subTable, std::int32_t owner, std::vector<std::int32_t>& ids) {
  // With its owner index, a few detail tables are cheaper to ask for one by one than a pass
  // over the sub-table; without it, every one would be a pass.
  constexpr int AskedBeforeIndex = 32;
  TDetails& details = FDetails[&subTable];
  if (!details.Index) {
    // Calls are counted only when the owner index exists: then 32 return false and the 33rd makes
    // the in-memory index. Without it the first call does so.
    if (OwnerIndexExists(subTable) && ++details.Asked <= AskedBeforeIndex) return false;
    details.Index = std::make_unique<TDetailIndex>(Db(), subTable);
  }
  ids = details.Index->IdsOf(owner);
  return true;
}

bool TModelStore::OwnerIndexExists(const TSchemaMeta& subTable) {
  if (FOwnerIndexed.count(&subTable)) return true;
  TStatementScope statement(
      Db().Cached("SELECT 1 FROM main.sqlite_schema WHERE type = 'index' AND name = ?1"));
  statement->Bind(1, OwnerIndexName(subTable.Name));
  if (!statement->Step()) return false;
  // Only a yes is remembered; after a no the database is asked again, as the index may be made
  // later.
  FOwnerIndexed.insert(&subTable);
  return true;
}

void TModelStore::EnsureOwnerIndex(const TSchemaMeta& subTable) {
  if (OwnerIndexExists(subTable)) return;
  CreateOwnerIndex(Db(), subTable.Name);
  FOwnerIndexed.insert(&subTable);
}

void TModelStore::CreateOwnerIndexes() {
  // Held for the whole loop, since the schemas found below belong to it.
  const TMetaPtr meta = Meta();
  std::vector<Text> tables;
  {
    TStatementScope statement(
        Db().Cached("SELECT name FROM main.sqlite_schema WHERE type = 'table' ORDER BY rowid"));
    while (statement->Step()) tables.push_back(statement->ColumnText(0));
  }
  for (const Text& table : tables) {
    const TSchemaMeta* schema = meta->FindSchema(table);
    if (schema && schema->IsSubTable()) EnsureOwnerIndex(*schema);
  }
}

void TModelStore::EnsureIndex(const TSchemaMeta& schema, const TFieldMeta& field) {
  // The separator keeps pairs apart: "ab" with "c" and "a" with "bc" would otherwise give one key.
  // Lower case matches SQLite, which ignores ASCII case in names.
  const Text key = LowerCaseAscii(schema.Name) + '\x01' + LowerCaseAscii(field.Name);
  if (FIndexed.count(key)) return;
  // SQLite uses an index for a comparison only if their collations agree, so this one serves
  // binary comparisons whatever the column declares.
  Text columns = QuoteName(field.Name) + " COLLATE BINARY";
  // With the owner first, a search for one owner's value goes straight to that owner's entries.
  if (schema.IsSubTable()) columns = QuoteName(RDMOwnerColumn) + ", " + columns;
  Db().Exec("CREATE INDEX IF NOT EXISTS " + QuoteName(IndexNameOf(schema.Name, field.Name)) + " ON " +
            QuoteName(schema.Name) + " (" + columns + ")");
  // Noted only after the statement succeeded, so a failure is tried again.
  FIndexed.insert(key);
}

bool TModelStore::DropLookupIndexes() {
  std::vector<Text> names;
  {
    // The backslash makes the underscore literal; bare, it would match any character in LIKE. The
    // names are collected and the statement ended first, because SQLite refuses to drop an index
    // while a query is still running on the connection.
    TStatement statement(
        Db().Handle(),
        "SELECT name FROM sqlite_schema WHERE type = 'index' AND name LIKE 'rdm\\_ix.%' ESCAPE '\\'");
    while (statement.Step()) names.push_back(statement.ColumnText(0));
  }
  for (const Text& name : names) Db().Exec("DROP INDEX " + QuoteName(name));
  FIndexed.clear();
  return !names.empty();
}
