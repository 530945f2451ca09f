// A thin layer over SQLite for the engine: connections opened with the engine's safety
// settings, prepared statements with RAII, a statement cache per connection, savepoints, and
// identifier quoting.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "Platform/Exceptions.h"
#include "Platform/Text.h"

class ERDMError;

// `name` as an SQL identifier: in double quotes, inner double quotes doubled.
Text QuoteName(const Text& name);

// A prepared statement; finalized with the object. Errors raise ERDMError.
class TStatement {
 public:
  TStatement(sqlite3* db, const Text& sql);
  ~TStatement();
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;

  TStatement& Bind(int index, std::int64_t value);
  TStatement& Bind(int index, double value);
  TStatement& Bind(int index, const Text& value);
  TStatement& BindNull(int index);
  // Advances: true at a row, false when done.
  bool Step();
  // Ready for the next use, bindings cleared.
  void Reset();

  int ColumnType(int column) const { return sqlite3_column_type(FStmt, column); }
  std::int64_t ColumnInt(int column) const { return sqlite3_column_int64(FStmt, column); }
  double ColumnFloat(int column) const { return sqlite3_column_double(FStmt, column); }
  Text ColumnText(int column) const;
  // The column's text without a copy, valid until the statement steps or resets.
  std::string_view ColumnView(int column) const;

 private:
  sqlite3* FDb;
  sqlite3_stmt* FStmt = nullptr;
};

// Resets a (cached) statement when the scope ends, whatever happened.
class TStatementScope {
 public:
  explicit TStatementScope(TStatement& statement) : FStatement(statement) {}
  ~TStatementScope() { FStatement.Reset(); }
  TStatement* operator->() const { return &FStatement; }
  TStatement& operator*() const { return FStatement; }

 private:
  TStatement& FStatement;
};

// A connection to a private in-memory database with the engine's settings: defensive mode,
// no trusted schema, no triggers, no views, no extensions, no memory mapping, cell size
// checks, temporary data in memory.
class TSQLiteDb {
 public:
  TSQLiteDb();
  ~TSQLiteDb();
  TSQLiteDb(const TSQLiteDb&) = delete;
  TSQLiteDb& operator=(const TSQLiteDb&) = delete;

  sqlite3* Handle() const { return FDb; }
  // Runs statements that give no rows we need.
  void Exec(const Text& sql);
  // A statement kept prepared for the life of the connection.
  TStatement& Cached(const Text& sql);
  // Runs one statement, kept prepared, to its end.
  void Run(const Text& sql);
  // As Run; false instead of an error (for clean-up on a path that already failed).
  bool RunQuietly(const Text& sql) noexcept;
  Text LastError() const;
  // What SQLite said of the failure `error` stands for: the words it raised with, else (an
  // error raised otherwise) the connection's last message.
  Text ReasonOf(const ERDMError& error) const;

 private:
  sqlite3* FDb = nullptr;
  std::unordered_map<Text, std::unique_ptr<TStatement>> FCache;
};

// A savepoint: rolled back when the scope ends without Commit(). Savepoints nest; the name
// only tells the engine's own kinds apart.
class TSavepoint {
 public:
  explicit TSavepoint(TSQLiteDb& db, const char* name = "rdm_edit");
  ~TSavepoint();
  TSavepoint(const TSavepoint&) = delete;
  TSavepoint& operator=(const TSavepoint&) = delete;
  void Commit();

 private:
  TSQLiteDb& FDb;
  Text FName;
  bool FDone = false;
};

// Raises ERDMError for an SQLite failure with its message, of the kind SQLiteErrorKind gives.
[[noreturn]] void RaiseSQLite(sqlite3* db);
// The kind of the connection's last failure: out of memory (or a database at its limit), damage
// of the bytes a file gave, a value too big to hold (ProjectData), else a Bug of the engine's SQL.
TErrorKind SQLiteErrorKind(sqlite3* db);
