// The engine's layer over SQLite.
#include "Engine/SQLite.h"

#include "Engine/RDMError.h"

// Wraps one in-memory SQLite connection and turns its failures into ERDMError, with a kind taken
// from SQLite's result code. TSQLiteDb keeps prepared statements by their SQL text; Run borrows
// one and resets it afterwards, and TSavepoint issues its commands the same way. QuoteName doubles
// inner quotes, so a"b becomes "a""b".
Text QuoteName(const Text& name) { return "\"" + StringReplaceAll(name, "\"", "\"\"") + "\""; }

namespace {
// The engine's databases are all in memory: a read past the end of the bytes a file gave is an
// I/O error of the in-memory file, and a database that reaches its limit is out of memory.
TErrorKind KindOfSQLite(int code) {
  // Extended codes keep the primary code in the low byte: 779 (SQLITE_CORRUPT_INDEX) & 0xFF is 11,
  // SQLITE_CORRUPT.
  switch (code & 0xFF) {
    case SQLITE_NOMEM:
    case SQLITE_FULL:
      return TErrorKind::OutOfMemory;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_IOERR:
      return TErrorKind::Damaged;
    case SQLITE_TOOBIG:
      return TErrorKind::ProjectData;
    default:
      return TErrorKind::Bug;
  }
}
}  // namespace

TErrorKind SQLiteErrorKind(sqlite3* db) {
  // SQLite leaves no handle at all only when it could not allocate one.
  return db ? KindOfSQLite(sqlite3_extended_errcode(db)) : TErrorKind::OutOfMemory;
}

void RaiseSQLite(sqlite3* db) {
  if (!db) throw ERDMError(Format(RDMText::SQLiteFailed, Text("out of memory")), TErrorKind::OutOfMemory);
  const Text reason = sqlite3_errmsg(db);
  throw ERDMError(Format(RDMText::SQLiteFailed, reason), SQLiteErrorKind(db), reason);
}

// ---- TStatement -------------------------------------------------------------------------------

TStatement::TStatement(sqlite3* db, const Text& sql) : FDb(db) {
  // Only the first statement in `sql` is compiled; the null tail argument drops whatever follows
  // it.
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &FStmt, nullptr) != SQLITE_OK) {
    RaiseSQLite(db);
  }
}

TStatement::~TStatement() { sqlite3_finalize(FStmt); }

// Parameters count from 1, columns from 0. SQLite refuses a bind on a statement that has stepped
// and was not reset.
TStatement& TStatement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(FStmt, index, value) != SQLITE_OK) RaiseSQLite(FDb);
  return *this;
}

TStatement& TStatement::Bind(int index, double value) {
  if (sqlite3_bind_double(FStmt, index, value) != SQLITE_OK) RaiseSQLite(FDb);
  return *this;
}

TStatement& TStatement::Bind(int index, const Text& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may go away before Step.
  if (sqlite3_bind_text64(FStmt, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    RaiseSQLite(FDb);
  }
  return *this;
}

TStatement& TStatement::BindNull(int index) {
  if (sqlite3_bind_null(FStmt, index) != SQLITE_OK) RaiseSQLite(FDb);
  return *this;
}

bool TStatement::Step() {
  const int rc = sqlite3_step(FStmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  RaiseSQLite(FDb);
}

void TStatement::Reset() {
  // The result is ignored because it repeats the failure that Step has already raised.
  sqlite3_reset(FStmt);
  sqlite3_clear_bindings(FStmt);
}

Text TStatement::ColumnText(int column) const { return Text(ColumnView(column)); }

std::string_view TStatement::ColumnView(int column) const {
  // The text is fetched before its length, as the conversion to UTF-8 can change the byte count.
  // NULL reads as empty.
  const auto* bytes = sqlite3_column_text(FStmt, column);
  if (!bytes) return {};
  return {reinterpret_cast<const char*>(bytes), static_cast<size_t>(sqlite3_column_bytes(FStmt, column))};
}

// ---- TSQLiteDb --------------------------------------------------------------------------------

TSQLiteDb::TSQLiteDb() {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_EXRESCODE;
  if (const int rc = sqlite3_open_v2(":memory:", &FDb, flags, nullptr); rc != SQLITE_OK) {
    // A failed open can still give a handle, which holds the message and must be closed; the
    // message is copied first.
    const Text message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
    const TErrorKind kind = FDb ? KindOfSQLite(rc) : TErrorKind::OutOfMemory;
    sqlite3_close(FDb);
    FDb = nullptr;
    throw ERDMError(Format(RDMText::SQLiteFailed, message), kind);
  }
  // Model files come from anywhere: their own SQL must never run and damage must not hurt.
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // A double-quoted name that matches no column is then an error instead of a string literal.
  sqlite3_db_config(FDb, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_limit(FDb, SQLITE_LIMIT_ATTACHED, 1);
  // Exec, not Run, because this is several statements.
  Exec(
      "PRAGMA cell_size_check = ON; PRAGMA mmap_size = 0; PRAGMA temp_store = MEMORY; PRAGMA foreign_keys = "
      "OFF;");
}

TSQLiteDb::~TSQLiteDb() {
  // Statements are finalized first; otherwise close_v2 would keep the connection alive until the
  // last one went.
  FCache.clear();
  sqlite3_close_v2(FDb);
}

void TSQLiteDb::Exec(const Text& sql) {
  char* error = nullptr;
  if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const Text message = error ? error : sqlite3_errmsg(FDb);
    sqlite3_free(error);
    throw ERDMError(Format(RDMText::SQLiteFailed, message), SQLiteErrorKind(FDb), message);
  }
}

// References stay valid as the map grows, since it holds pointers. Callers using the same text
// share one cursor, so their uses must not overlap.
TStatement& TSQLiteDb::Cached(const Text& sql) {
  auto found = FCache.find(sql);
  if (found != FCache.end()) return *found->second;
  auto statement = std::make_unique<TStatement>(FDb, sql);
  return *FCache.emplace(sql, std::move(statement)).first->second;
}

void TSQLiteDb::Run(const Text& sql) {
  // The scope resets the statement even when Step raises.
  TStatementScope statement(Cached(sql));
  while (statement->Step()) {
  }
}

bool TSQLiteDb::RunQuietly(const Text& sql) noexcept {
  try {
    Run(sql);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Text TSQLiteDb::LastError() const { return sqlite3_errmsg(FDb); }

Text TSQLiteDb::ReasonOf(const ERDMError& error) const {
  return error.Reason().empty() ? LastError() : error.Reason();
}

// ---- TSavepoint -------------------------------------------------------------------------------

TSavepoint::TSavepoint(TSQLiteDb& db, const char* name) : FDb(db), FName(name) {
  FDb.Run("SAVEPOINT " + FName);
}

TSavepoint::~TSavepoint() {
  if (FDone) return;
  // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow. If the
  // rollback fails, RELEASE is skipped, as it would keep the changes.
  if (FDb.RunQuietly("ROLLBACK TO " + FName)) FDb.RunQuietly("RELEASE " + FName);
}

void TSavepoint::Commit() {
  FDb.Run("RELEASE " + FName);
  // Set only after RELEASE succeeds; if it raises, the destructor still rolls back.
  FDone = true;
}
