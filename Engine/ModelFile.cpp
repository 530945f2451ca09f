// Reading and writing model files. A file is read into memory through the platform layer and
// handed to SQLite as an in-memory database, so SQLite never opens, maps or writes it. The
// helpers first (bytes, header, deserializing, the integrity check, the salvage of a damaged
// file), then the reader, the writer and the quick look.
#include "Engine/ModelFile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "Engine/RDMError.h"
#include "Platform/FileReplacement.h"
#include "Platform/FileSystem.h"
#include "Platform/Memory.h"
#include "Platform/Streams.h"
#include "Shared/TarvoDigest.h"

namespace {

constexpr std::int64_t HeaderSize = 100;
// An in-memory model may grow far beyond SQLite's default limit for such databases.
constexpr sqlite3_int64 MemoryLimit = sqlite3_int64(1) << 40;
constexpr char kMisnamedSchemaRow[] = "数据库结构表中的[%s]与它的定义不符";
constexpr char kNoCheckResult[] = "完整性检查无结果";

// What SQLite said of the damage that made a check fail, or that the check gave no result.
Text DamageOf(const Text& complaint) { return complaint.empty() ? Text(kNoCheckResult) : complaint; }

// Bytes owned through sqlite3_malloc, as sqlite3_deserialize takes them.
class TSQLiteBytes {
 public:
  TSQLiteBytes() = default;
  ~TSQLiteBytes() { sqlite3_free(FData); }
  TSQLiteBytes(const TSQLiteBytes&) = delete;
  TSQLiteBytes& operator=(const TSQLiteBytes&) = delete;

  void Allocate(std::int64_t size) {
    FData = static_cast<unsigned char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size > 0 ? size : 1)));
    FSize = size;
  }
  unsigned char* Data() const { return FData; }
  std::int64_t Size() const { return FSize; }
  // Hands the bytes over (to SQLite).
  unsigned char* Release() { return std::exchange(FData, nullptr); }

 private:
  unsigned char* FData = nullptr;
  std::int64_t FSize = 0;
};

std::uint32_t BigEndian32(const unsigned char* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The layout version the header names (SQLite's user version).
std::int32_t LayoutVersionOf(const unsigned char* header) {
  return static_cast<std::int32_t>(BigEndian32(header + 60));
}

// What a file's first `size` bytes say it is.
enum class THeaderKind { Model, NotSQLite, NotModel, OtherLayout };

THeaderKind HeaderKind(const unsigned char* header, std::int64_t size) {
  if (size < HeaderSize || std::memcmp(header, "SQLite format 3", 16) != 0) return THeaderKind::NotSQLite;
  if (BigEndian32(header + 68) != static_cast<std::uint32_t>(RDMApplicationId)) return THeaderKind::NotModel;
  if (LayoutVersionOf(header) != RDMLayoutVersion) return THeaderKind::OtherLayout;
  return THeaderKind::Model;
}

void ReadBytes(const Text& fileName, TSQLiteBytes& bytes) {
  if (!FileExists(fileName))
    throw ERDMError(Format(RDMText::FileMissing, fileName), TErrorKind::Environment, ENOENT);
  try {
    TFileStream in(fileName, TFileMode::OpenRead);
    const std::int64_t size = in.Size();
    bytes.Allocate(size);
    if (!bytes.Data()) {
      throw ERDMError(Format(RDMText::FileUnreadable, fileName, Text("out of memory")),
                      TErrorKind::OutOfMemory);
    }
    AdviseLargePages(bytes.Data(), static_cast<std::size_t>(size));
    in.ReadBuffer(bytes.Data(), size);
  } catch (const EStreamError& error) {
    // A file that does not open (the system's), or that ends before its size (damaged).
    throw ERDMError(Format(RDMText::FileUnreadable, fileName, error.Message()), error.Kind(),
                    error.ErrorCode());
  }
}

// What the header says. Raises for a file that is no model file of ours at all; gives the
// damage it shows otherwise ("" for none) and the usable length.
Text CheckHeader(const Text& fileName, TSQLiteBytes& bytes, std::int64_t& usable) {
  unsigned char* data = bytes.Data();
  const std::int64_t size = bytes.Size();
  switch (HeaderKind(data, size)) {
    case THeaderKind::NotSQLite:
      throw ERDMError(Format(RDMText::NotSQLite, fileName), TErrorKind::Damaged);
    case THeaderKind::NotModel:
      throw ERDMError(Format(RDMText::NotModel, fileName), TErrorKind::Damaged);
    case THeaderKind::OtherLayout:
      // A sound model file of a layout this engine does not read.
      throw ERDMError(Format(RDMText::LayoutVersion, fileName, LayoutVersionOf(data), RDMLayoutVersion),
                      TErrorKind::ProjectData);
    case THeaderKind::Model:
      break;
  }
  std::int64_t pageSize = (data[16] << 8) | data[17];
  if (pageSize == 1) pageSize = 65536;
  if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) {
    usable = 0;
    return "页面大小无效";
  }
  // A file in write-ahead-log mode without its log holds what was checkpointed: read it so.
  if (data[18] == 2) data[18] = 1;
  if (data[19] == 2) data[19] = 1;
  usable = size - size % pageSize;
  if (usable != size) return "文件长度不是页面大小的整数倍";
  const std::int64_t pages = BigEndian32(data + 28);
  if (pages != 0 && BigEndian32(data + 92) == BigEndian32(data + 24) && pages * pageSize > size) {
    // SQLite refuses a header that promises more pages than there are; the pages that are
    // there are what a salvage can read.
    const auto present = static_cast<std::uint32_t>(usable / pageSize);
    for (int k = 0; k < 4; ++k) data[28 + k] = static_cast<unsigned char>(present >> (24 - 8 * k));
    return "文件被截断";
  }
  return Text();
}

// Hands the bytes to SQLite as database `schema` of `db`; gives SQLite's complaint, "" on success.
Text Deserialize(TSQLiteDb& db, const char* schema, TSQLiteBytes& bytes, std::int64_t usable, bool readOnly) {
  const std::int64_t size = bytes.Size();
  unsigned flags = SQLITE_DESERIALIZE_FREEONCLOSE |
                   (readOnly ? SQLITE_DESERIALIZE_READONLY : SQLITE_DESERIALIZE_RESIZEABLE);
  // SQLite frees the bytes even when it refuses them.
  if (sqlite3_deserialize(db.Handle(), schema, bytes.Release(), usable, size > 0 ? size : 1, flags) !=
      SQLITE_OK) {
    return db.LastError();
  }
  sqlite3_int64 limit = MemoryLimit;
  sqlite3_file_control(db.Handle(), schema, SQLITE_FCNTL_SIZE_LIMIT, &limit);
  db.Exec(Format("PRAGMA %s.mmap_size = 0", QuoteName(schema)));
  return Text();
}

// SQLite's integrity check; "" when the database passes. The full check, not the quick one:
// the quick check leaves out whether each index holds what its table holds, and a damaged
// index would make lookups wrong or writing the model fail. The check reads the in-memory
// copy by pointer (no file is ever mapped); afterwards pages are copied again as usual, so that
// the model can grow while its pages are read.
Text IntegrityCheck(TSQLiteDb& db, const char* schema) {
  struct TDirectReads {
    TDirectReads(TSQLiteDb& db, const char* schema) : FDb(db), FSchema(QuoteName(schema)) {
      FDb.Exec(Format("PRAGMA %s.mmap_size = %lld", FSchema, static_cast<long long>(MemoryLimit)));
    }
    ~TDirectReads() {
      sqlite3_exec(FDb.Handle(), Format("PRAGMA %s.mmap_size = 0", FSchema).c_str(), nullptr, nullptr,
                   nullptr);
    }
    TSQLiteDb& FDb;
    Text FSchema;
  };
  Text result;
  try {
    TDirectReads direct(db, schema);
    TStatement statement(db.Handle(), Format("PRAGMA %s.integrity_check(5)", QuoteName(schema)));
    while (statement.Step()) {
      const Text line = statement.ColumnText(0);
      if (line == "ok") return Text();
      result += (result.empty() ? "" : "；") + line;
    }
  } catch (const ERDMError& error) {
    if (error.Kind() == TErrorKind::OutOfMemory) throw;
    // A page the check cannot walk (its header damaged) stops the check after what it found so
    // far, with SQLite's reason; putting the reads back on the way out has replaced the
    // connection's message by then.
    result += (result.empty() ? "" : "；") + db.ReasonOf(error);
  }
  return DamageOf(result);
}

// The SHA-256 digest of the bytes of the last model file that passed the integrity check. A
// batch reads each project's model twice, where the host opens the project and where the
// comparison reads the model as stored; the second read of the very same bytes passes the
// check they passed before without running it again, since what the check finds depends on the
// bytes alone. Only the digest is kept, not the bytes beside SQLite's own: bytes damaged or
// crafted otherwise with the same digest are beyond anyone's reach to find.
class TCheckedBytes {
 public:
  // The digest of the bytes, and whether they are the ones that passed last.
  bool Known(const unsigned char* data, std::int64_t size, TSHA256Digest& digest) {
    digest = SHA256(std::string_view(reinterpret_cast<const char*>(data), static_cast<size_t>(size)));
    const std::lock_guard<std::mutex> lock(FLock);
    return FPassed && FSize == size && FDigest == digest;
  }
  // The bytes of that digest passed the check.
  void Passed(std::int64_t size, const TSHA256Digest& digest) {
    const std::lock_guard<std::mutex> lock(FLock);
    FPassed = true;
    FSize = size;
    FDigest = digest;
  }

 private:
  std::mutex FLock;
  bool FPassed = false;
  std::int64_t FSize = 0;
  TSHA256Digest FDigest{};
};

TCheckedBytes& CheckedBytes() {
  static TCheckedBytes checked;
  return checked;
}

// A row of the schema table that names its table, view or index, or the table of its index,
// otherwise than the row's own definition does: only a damaged or crafted file holds one.
// SQLite knows the object by its definition's name and finds an index's row by the table it
// names, so dropping or renaming either table would leave a row behind, naming an object whose
// pages are gone, or take along another table's index row. "" when every row agrees, else the
// damage.
Text MisnamedSchemaRow(TSQLiteDb& db) {
  try {
    TStatement rows(
        db.Handle(),
        "SELECT s.name FROM main.sqlite_schema AS s WHERE s.type IN ('table', 'view', 'index') AND "
        "(s.name, s.tbl_name) NOT IN (SELECT t.name, t.name FROM pragma_table_list AS t WHERE "
        "t.schema = 'main' UNION ALL SELECT i.name, t.name FROM pragma_table_list AS t, "
        "pragma_index_list(t.name, 'main') AS i WHERE t.schema = 'main')");
    return rows.Step() ? Format(kMisnamedSchemaRow, rows.ColumnText(0)) : Text();
  } catch (const ERDMError& error) {
    if (error.Kind() == TErrorKind::OutOfMemory) throw;
    return DamageOf(db.ReasonOf(error));
  }
}

// The file's copies of the engine's own indexes go before the check: they are made from the
// tables when needed. "" on success, else SQLite's complaint (damage).
Text DropOwnIndexesOf(TSQLiteDb& db) {
  try {
    DropOwnIndexes(db);
    return Text();
  } catch (const ERDMError& error) {
    if (error.Kind() == TErrorKind::OutOfMemory) throw;
    return DamageOf(db.ReasonOf(error));
  }
}

Text JoinProblems(const std::vector<Text>& problems) {
  constexpr size_t Shown = 8;
  Text result;
  for (size_t i = 0; i < problems.size() && i < Shown; ++i) result += (i ? "；" : "") + problems[i];
  if (problems.size() > Shown) result += Format("；另有 %d 处", static_cast<int>(problems.size() - Shown));
  return result;
}

// Copies every consistent whole table of the damaged file into a fresh model; gives that model
// and describes what it left out. Raises (`failure`) when nothing of the file can be read.
std::unique_ptr<TSQLiteDb> Salvage(const Text& fileName, const Text& failure, std::vector<Text>& problems) {
  TSQLiteBytes bytes;
  ReadBytes(fileName, bytes);
  std::int64_t usable = 0;
  CheckHeader(fileName, bytes, usable);
  auto target = std::make_unique<TSQLiteDb>();
  InitEmptyModel(*target);
  target->Exec("ATTACH ':memory:' AS \"src\"");
  if (usable <= 0 || !Deserialize(*target, "src", bytes, usable, true).empty()) {
    throw ERDMError(failure, TErrorKind::Damaged);
  }

  const auto source = ReadMeta(*target, "src", TMetaCheck::Physical, problems);
  if (source->Databases.empty() && source->Schemas.empty()) throw ERDMError(failure, TErrorKind::Damaged);

  TSQLiteDb& db = *target;
  auto run = [&](const Text& sql, const std::vector<Text>& texts) {
    TStatement statement(db.Handle(), sql);
    for (size_t i = 0; i < texts.size(); ++i) statement.Bind(static_cast<int>(i) + 1, texts[i]);
    statement.Step();
  };
  for (const auto& [name, value] : source->Properties) {
    run("INSERT OR REPLACE INTO main.\"rdm_property\" (name, value) VALUES (?1, ?2)", {name, value});
  }
  for (size_t i = 0; i < source->Databases.size(); ++i) {
    TStatement statement(db.Handle(), "INSERT INTO main.\"rdm_database\" (name, position) VALUES (?1, ?2)");
    statement.Bind(1, source->Databases[i].Name).Bind(2, static_cast<std::int64_t>(i + 1));
    statement.Step();
  }
  // Tables come before their sub-tables: a sub-table is taken only with its owner.
  std::set<Text> salvaged;  // lower-case schema names
  for (const auto& schema : source->Schemas) {
    if (schema->IsSubTable() && !salvaged.count(LowerCaseAscii(schema->Owner))) continue;
    Text columns = QuoteName(RDMIdColumn);
    Text definition = QuoteName(RDMIdColumn) + " INTEGER PRIMARY KEY AUTOINCREMENT";
    if (schema->IsSubTable()) {
      columns += ", " + QuoteName(RDMOwnerColumn);
      definition += ", " + QuoteName(RDMOwnerColumn) + " INTEGER NOT NULL";
    }
    for (const TFieldMeta& field : schema->Fields) {
      columns += ", " + QuoteName(field.Name);
      definition += ", " + QuoteName(field.Name) + " " + ColumnTypeOf(field.Type);
    }
    const Text table = QuoteName(schema->Name);
    db.Exec("CREATE TABLE main." + table + " (" + definition + ")");
    try {
      db.Exec("INSERT INTO main." + table + " (" + columns + ") SELECT " + columns + " FROM src." + table +
              (schema->IsSubTable() ? " WHERE " + QuoteName(RDMOwnerColumn) + " IS NOT NULL" : Text()));
    } catch (const ERDMError& error) {
      if (error.Kind() == TErrorKind::OutOfMemory) throw;
      problems.push_back(Format(RDMProblem::TableUnreadable, schema->Name, db.ReasonOf(error)));
      db.Exec("DROP TABLE main." + table);
      continue;
    }
    // The file's ID range came from the ends of damaged pages; the copy's pages are sound.
    if (!IdsFit(db, "main", schema->Name)) {
      problems.push_back(Format(RDMProblem::IdRange, schema->Name));
      db.Exec("DROP TABLE main." + table);
      continue;
    }
    if (schema->IsSubTable()) CreateOwnerIndex(db, schema->Name);
    salvaged.insert(LowerCaseAscii(schema->Name));
  }
  // The metadata of what was taken.
  for (const auto& schema : source->Schemas) {
    if (!salvaged.count(LowerCaseAscii(schema->Name))) continue;
    if (!schema->IsSubTable()) {
      TStatement statement(db.Handle(),
                           "INSERT INTO main.\"rdm_table\" (name, database_name, position) VALUES (?1, ?2, "
                           "(SELECT coalesce(max(position), 0) + 1 FROM main.\"rdm_table\"))");
      statement.Bind(1, schema->Name).Bind(2, schema->Database);
      statement.Step();
    }
    std::int64_t position = 0;
    for (const TFieldMeta& field : schema->Fields) {
      const bool lost =
          (field.Type == TRDMFieldType::SubTable && !salvaged.count(LowerCaseAscii(field.SubTable))) ||
          (field.Type == TRDMFieldType::Reference && !salvaged.count(LowerCaseAscii(field.Referenced)));
      if (lost) {
        db.Exec("ALTER TABLE main." + QuoteName(schema->Name) + " DROP COLUMN " + QuoteName(field.Name));
        continue;
      }
      TStatement statement(
          db.Handle(),
          "INSERT INTO main.\"rdm_field\" (table_name, name, position, type, text, referenced)"
          " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
      statement.Bind(1, schema->Name).Bind(2, field.Name).Bind(3, ++position);
      statement.Bind(4, Text(FieldTypeName(field.Type))).Bind(5, field.Rule);
      if (field.Referenced.empty()) {
        statement.BindNull(6);
      } else {
        statement.Bind(6, field.Referenced);
      }
      statement.Step();
    }
    position = 0;
    for (const TMacroMeta& macro : schema->Macros) {
      TStatement statement(db.Handle(),
                           "INSERT INTO main.\"rdm_macro\" (table_name, position, code, caption, expression)"
                           " VALUES (?1, ?2, ?3, ?4, ?5)");
      statement.Bind(1, schema->Name).Bind(2, ++position).Bind(3, macro.Code).Bind(4, macro.Caption);
      statement.Bind(5, macro.Expression);
      statement.Step();
    }
  }
  // Next IDs stay above every ID the file's tables ever held, where the file still says so.
  try {
    db.Exec(
        "UPDATE main.sqlite_sequence SET seq = max(seq, coalesce((SELECT s.seq FROM src.sqlite_sequence AS s"
        " WHERE lower(s.name) = lower(main.sqlite_sequence.name) AND typeof(s.seq) = 'integer'), 0))");
  } catch (const ERDMError& error) {
    if (error.Kind() == TErrorKind::OutOfMemory) throw;
    // The file's sequence table is itself unreadable: IDs continue above those salvaged.
  }
  db.Exec("DETACH \"src\"");
  return target;
}

}  // namespace

void ReadModelFileInto(TModelStore& store, const Text& fileName, bool lenient) {
  store.RequireNoUpdate();
  TSQLiteBytes bytes;
  ReadBytes(fileName, bytes);
  std::int64_t usable = 0;
  Text damage = CheckHeader(fileName, bytes, usable);
  Text failure;
  if (!damage.empty()) failure = Format(RDMText::Damaged, fileName, damage);
  std::unique_ptr<TSQLiteDb> db;
  std::shared_ptr<TModelMeta> meta;
  if (failure.empty()) {
    TSHA256Digest digest;
    const bool checked = CheckedBytes().Known(bytes.Data(), usable, digest);
    db = std::make_unique<TSQLiteDb>();
    damage = Deserialize(*db, "main", bytes, usable, false);
    if (damage.empty()) damage = MisnamedSchemaRow(*db);
    if (damage.empty()) damage = DropOwnIndexesOf(*db);
    if (damage.empty() && !checked) {
      damage = IntegrityCheck(*db, "main");
      if (damage.empty()) CheckedBytes().Passed(usable, digest);
    }
    if (!damage.empty()) failure = Format(RDMText::Damaged, fileName, damage);
  }
  if (failure.empty()) {
    std::vector<Text> problems;
    try {
      meta = ReadMeta(*db, "main", TMetaCheck::Physical, problems);
    } catch (const ERDMError& error) {
      if (error.Kind() == TErrorKind::OutOfMemory) throw;
      damage = db->ReasonOf(error);
      failure = Format(RDMText::Damaged, fileName, damage);
    }
    if (failure.empty() && !problems.empty()) {
      failure = Format(RDMText::Inconsistent, fileName, JoinProblems(problems));
    }
  }
  if (failure.empty()) {
    store.Replace(std::move(db), std::move(meta));
    return;
  }
  if (!lenient) throw ERDMError(failure, TErrorKind::Damaged);
  db.reset();

  std::vector<Text> problems;
  std::unique_ptr<TSQLiteDb> salvage;
  std::shared_ptr<TModelMeta> salvagedMeta;
  try {
    salvage = Salvage(fileName, failure, problems);
    std::vector<Text> left;
    salvagedMeta = ReadMeta(*salvage, "main", TMetaCheck::Physical, left);
    // The salvage keeps only what passed the checks, in tables of its own making: a model that
    // fails them now would be written as a file that reads no more.
    if (!left.empty()) {
      throw EAssertionFailed(Format(RDMText::SalvageInconsistent, fileName, JoinProblems(left)));
    }
  } catch (const ERDMError& error) {
    // Memory, or the file that no longer reads, says nothing of the damage.
    if (error.Kind() == TErrorKind::OutOfMemory || error.Kind() == TErrorKind::Environment) throw;
    // SQLite could not take even that from the file: it reads as damaged, whole.
    throw ERDMError(failure, TErrorKind::Damaged);
  }
  store.Replace(std::move(salvage), salvagedMeta);
  store.SetState(1);
  if (!damage.empty()) problems.insert(problems.begin(), damage);
  throw ERDMError(Format(RDMText::ReadInPart, fileName, JoinProblems(problems)), TErrorKind::Damaged);
}

void WriteModelFileFrom(TModelStore& store, const Text& fileName, const TModelFileWrite& how) {
  if (fileName.empty())
    throw ERDMError(Format(RDMText::WriteFailed, fileName, Text("不是文件名")), TErrorKind::Bug);
  if (DirectoryExists(fileName)) {
    throw ERDMError(Format(RDMText::WriteFailed, fileName, Text("不是文件名")), TErrorKind::Environment,
                    EISDIR);
  }
  if (!how.Overwrite && FileExists(fileName)) {
    throw ERDMError(Format(RDMText::FileExists, fileName), TErrorKind::Environment, EEXIST);
  }
  store.RequireNoUpdate();
  TSQLiteDb& db = store.Db();
  sqlite3_int64 size = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> data(nullptr, &sqlite3_free);
  try {
    // Lookup indexes are the engine's own, made again on demand: files do not carry them. Every
    // sub-table's owner index is in the file, in the order of the sub-tables.
    if (store.DropLookupIndexes()) store.SchemaChanged();
    store.CreateOwnerIndexes();
    if (how.Compact) db.Exec("VACUUM");
    data.reset(sqlite3_serialize(db.Handle(), "main", &size, 0));
  } catch (const ERDMError& error) {
    throw ERDMError(Format(RDMText::WriteFailed, fileName, db.ReasonOf(error)), error.Kind(),
                    error.ErrorCode());
  }
  if (!data)
    throw ERDMError(Format(RDMText::WriteFailed, fileName, Text("out of memory")), TErrorKind::OutOfMemory);
  try {
    TFileReplacement out(fileName);
    if (how.Private) {
      if (const int error = out.Stream().File().SetMode(0600)) {
        throw EInOutError(SystemErrorText(error), error);
      }
    }
    out.Stream().WriteBuffer(data.get(), size);
    out.Commit(true);
  } catch (const std::exception& error) {
    // A full disk stays the system's fault, with its number: the model is not at fault.
    throw ERDMError(Format(RDMText::WriteFailed, fileName, ErrorMessage(error)), ErrorKindOf(error),
                    ErrorCodeOf(error));
  }
}

bool LooksLikeModelFile(const Text& fileName) {
  try {
    if (!FileExists(fileName)) return false;
    TFileStream in(fileName, TFileMode::OpenRead);
    unsigned char header[HeaderSize];
    return HeaderKind(header, in.Read(header, HeaderSize)) == THeaderKind::Model;
  } catch (const std::exception& error) {
    // A file that cannot be read does not start like a model file; a fault of the code or of
    // memory is no answer.
    if (ErrorKindOf(error) == TErrorKind::Bug || ErrorKindOf(error) == TErrorKind::OutOfMemory) throw;
    return false;
  }
}
