// Reading and checking the model's metadata. In three parts: the reader (TMetaReader), which
// takes the file's schema objects, the metadata tables and, for a physical check, the tables'
// columns, ID ranges and indexes, each kind for all tables in one query where SQLite allows;
// the lookups in the metadata held in memory; and the rules for names, field types and table
// definitions.
#include "Engine/ModelMeta.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "Engine/RDMError.h"

// Loads a model's metadata tables into a TModelMeta and gathers what is wrong with them as problem
// texts instead of stopping at the first. ReadMeta runs one TMetaReader in a fixed order,
// databases, tables, fields, references, macros, since each step looks up names stored by an
// earlier one. A physical check first loads the schema objects and columns, which later steps
// compare with the metadata rows. A row with a problem is reported and left out of the model. The
// free functions after the reader hold the lookups and the rules for names, types and table
// definitions that it applies.
const char* const RDMMetadataDDL =
    "CREATE TABLE \"rdm_property\" (\"name\" TEXT NOT NULL PRIMARY KEY, \"value\" TEXT NOT NULL);"
    "CREATE TABLE \"rdm_database\" (\"name\" TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    " \"position\" INTEGER NOT NULL);"
    "CREATE TABLE \"rdm_table\" (\"name\" TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,"
    " \"database_name\" TEXT NOT NULL COLLATE NOCASE, \"position\" INTEGER NOT NULL);"
    "CREATE TABLE \"rdm_field\" (\"table_name\" TEXT NOT NULL COLLATE NOCASE,"
    " \"name\" TEXT NOT NULL COLLATE NOCASE, \"position\" INTEGER NOT NULL, \"type\" TEXT NOT NULL,"
    " \"text\" TEXT NOT NULL DEFAULT '', \"referenced\" TEXT, PRIMARY KEY (\"table_name\", \"name\"));"
    "CREATE TABLE \"rdm_macro\" (\"table_name\" TEXT NOT NULL COLLATE NOCASE, \"position\" INTEGER NOT NULL,"
    " \"code\" TEXT NOT NULL, \"caption\" TEXT NOT NULL DEFAULT '', \"expression\" TEXT NOT NULL DEFAULT '',"
    " PRIMARY KEY (\"table_name\", \"code\"));";

namespace {

// Columns lists what the reader's queries select from the table. Required is false where a model
// can do without the table: it then has no properties or no macros.
struct TMetaTable {
  const char* Name;
  std::vector<const char*> Columns;
  bool Required;
};

// The names must stay in lower case, because IsMetaTable compares them byte for byte with a
// lowered name.
const std::vector<TMetaTable>& MetaTables() {
  static const std::vector<TMetaTable> tables = {
      {"rdm_property", {"name", "value"}, false},
      {"rdm_database", {"name", "position"}, true},
      {"rdm_table", {"name", "database_name", "position"}, true},
      {"rdm_field", {"table_name", "name", "position", "type", "text", "referenced"}, true},
      {"rdm_macro", {"table_name", "position", "code", "caption", "expression"}, false},
  };
  return tables;
}

// The caller lowers the name first: "rdm_table" matches, "RDM_Table" does not.
bool IsMetaTable(const Text& lowerName) {
  for (const TMetaTable& table : MetaTables()) {
    if (lowerName == table.Name) return true;
  }
  return false;
}

// The result points into the vector passed in, so it is valid just as long as that vector is alive
// and unchanged. It is null when no column has the name.
const TColumnInfo* FindColumn(const std::vector<TColumnInfo>& columns, const Text& name) {
  for (const TColumnInfo& column : columns) {
    if (SameText(column.Name, name)) return &column;
  }
  return nullptr;
}

enum class TAffinity { Integer, Text, Blob, Real, Numeric };

// SQLite's rules for the affinity of a declared column type.
TAffinity AffinityOf(const Text& declared) {
  // The order of the tests is part of the rule, as the first match wins: "FLOATING POINT" contains
  // "INT" and so is Integer, not Real. "VARCHAR(20)" is Text, and "DECIMAL(10,2)" matches nothing
  // and falls through to Numeric.
  const Text type = UpperCaseAscii(declared);
  if (type.find("INT") != Text::npos) return TAffinity::Integer;
  if (type.find("CHAR") != Text::npos || type.find("CLOB") != Text::npos || type.find("TEXT") != Text::npos) {
    return TAffinity::Text;
  }
  if (type.empty() || type.find("BLOB") != Text::npos) return TAffinity::Blob;
  if (type.find("REAL") != Text::npos || type.find("FLOA") != Text::npos || type.find("DOUB") != Text::npos) {
    return TAffinity::Real;
  }
  return TAffinity::Numeric;
}

// Numeric affinity can hold whole numbers and fractions, so a DECIMAL column fits an Integer field
// and a Float field alike, but not a String. A column declared without a type has Blob affinity
// and fits no field type.
bool ColumnFits(TRDMFieldType type, const Text& declared) {
  const TAffinity affinity = AffinityOf(declared);
  switch (type) {
    case TRDMFieldType::Integer:
    case TRDMFieldType::Reference:
    case TRDMFieldType::SubTable:
      return affinity == TAffinity::Integer || affinity == TAffinity::Numeric;
    case TRDMFieldType::Float:
      return affinity == TAffinity::Real || affinity == TAffinity::Numeric;
    case TRDMFieldType::String:
      return affinity == TAffinity::Text;
  }
  return false;
}

// The ID column must be the rowid: declared exactly INTEGER and the only primary key column.
bool HasIdColumn(const std::vector<TColumnInfo>& columns) {
  // PrimaryKey is the column's 1-based place in the key, 0 outside it. Counting the key columns
  // rules out a composite key: in PRIMARY KEY (rdm_id, x) the ID column has place 1, but keys ends
  // at 2.
  int keys = 0;
  bool id = false;
  for (const TColumnInfo& column : columns) {
    if (column.PrimaryKey > 0) ++keys;
    // "INT" is not enough here. SQLite makes a key column an alias of the rowid when its type is
    // spelled INTEGER, while INT PRIMARY KEY is an ordinary column with an index of its own.
    if (SameText(column.Name, RDMIdColumn) && column.PrimaryKey == 1 &&
        SameText(column.DeclaredType, "INTEGER") && column.Hidden == 0) {
      id = true;
    }
  }
  return id && keys == 1;
}

// An expression that is 1 when every ID of the table fits in 32 bits: the ends of its primary
// key, one min() and one max() (no scan).
Text IdRangeTest(const Text& dbName, const Text& name) {
  // In an empty table min() and max() are null, and coalesce turns them into 0, which is in range.
  // The two ends are separate subqueries because SQLite takes the short way through the key for a
  // lone min() or max(); both in one SELECT would scan the table.
  const Text table = QuoteName(dbName) + "." + QuoteName(name);
  return "coalesce((SELECT min(\"rdm_id\") FROM " + table + "), 0) >= -2147483648 AND coalesce((SELECT " +
         "max(\"rdm_id\") FROM " + table + "), 0) <= 2147483647";
}

// The definition SQLite gives a table of its own that a model file may hold, or null. Another
// definition would break what SQLite does with it (VACUUM copies the sequences column by column).
const char* SQLiteTableDefinition(const Text& lowerName) {
  // CheckUnknownObjects compares these texts exactly with the stored definition, so a difference
  // of one blank counts as another definition.
  static const std::map<Text, const char*> definitions = {
      {"sqlite_sequence", "CREATE TABLE sqlite_sequence(name,seq)"},
      {"sqlite_stat1", "CREATE TABLE sqlite_stat1(tbl,idx,stat)"},
      {"sqlite_stat2", "CREATE TABLE sqlite_stat2(tbl,idx,sampleno,sample)"},
      {"sqlite_stat3", "CREATE TABLE sqlite_stat3(tbl,idx,neq,nlt,ndlt,sample)"},
      {"sqlite_stat4", "CREATE TABLE sqlite_stat4(tbl,idx,neq,nlt,ndlt,sample)"},
  };
  const auto found = definitions.find(lowerName);
  return found == definitions.end() ? nullptr : found->second;
}

// One row of sqlite_schema. For an index, Table is the table it belongs to; for a table it repeats
// the name.
struct TSchemaObject {
  Text Type;
  Text Name;
  Text Table;
  Text Sql;
};

// A row of rdm_field kept until its schema comes up in ReadFields. NameNull comes from the query
// itself, so a null name is reported as empty whatever text the column gave.
struct TFieldRow {
  Text Table;
  Text Name;
  Text Type;
  Text Rule;
  Text Referenced;
  bool NameNull = false;
};

// Made for one Read: the model and the caches are filled as it goes, and a second run would meet
// its own entries as duplicates. It keeps references to the database and the problem list, so both
// must outlive it.
class TMetaReader {
 public:
  TMetaReader(TSQLiteDb& db, const Text& dbName, TMetaCheck check, std::vector<Text>& problems)
      : FDb(db),
        FDbName(dbName),
        FPrefix(QuoteName(dbName) + "."),
        FPhysical(check == TMetaCheck::Physical),
        FProblems(problems),
        FMeta(std::make_shared<TModelMeta>()) {}

  // An early return hands back the model as far as it got, with at least one problem recorded.
  // RowSelect and FirstFieldColumn are not set by then, so a caller has to look at the problems
  // before using the model.
  std::shared_ptr<TModelMeta> Read() {
    if (FPhysical && !ReadSchemaObjects()) return FMeta;
    // A failure here is no problem of the file yet: Columns then asks for each table alone.
    if (FPhysical) FColumnsRead = ReadAllColumns(FDb, FDbName, FColumns);
    if (FPhysical && !CheckMetaTables()) return FMeta;
    ReadProperties();
    if (!ReadDatabases() || !ReadTables() || !ReadFields()) return FMeta;
    // Waits until the fields of all schemas are read, as a reference may name a table or sub-table
    // that comes later in the list.
    ResolveReferences();
    ReadMacros();
    if (FPhysical) CheckUnknownObjects();
    // Comes last because the SELECT lists the fields that were kept, and ResolveReferences may
    // still have removed some.
    for (const auto& schema : FMeta->Schemas) Finish(*schema);
    return FMeta;
  }

 private:
  void Problem(Text text) { FProblems.push_back(std::move(text)); }

  // Runs `body` over the rows of a metadata query; a failure is a problem of that table.
  template <class Body>
  bool ForRows(const char* table, const Text& sql, Body body) {
    // Rows handled before a failure keep their effect on the model; false tells the caller that
    // the rest is missing.
    try {
      TStatementScope statement(FDb.Cached(sql));
      while (statement->Step()) body(*statement);
      return true;
    } catch (const ERDMError& error) {
      // Running out of memory says nothing about the file, so it goes to the caller instead of
      // being recorded as damage. The other handlers here make the same exception.
      if (error.Kind() == TErrorKind::OutOfMemory) throw;
      Problem(Format(RDMProblem::MetaUnreadable, Text(table), error.Message()));
      return false;
    }
  }

  bool ReadSchemaObjects() {
    return ForRows(
        "sqlite_schema", "SELECT type, name, tbl_name, sql FROM " + FPrefix + "sqlite_schema",
        [&](TStatement& row) {
          TSchemaObject object{row.ColumnText(0), row.ColumnText(1), row.ColumnText(2), row.ColumnText(3)};
          FObjects.emplace(LowerCaseAscii(object.Name), object);
        });
  }

  // The map is filled by a physical check alone, so without one this finds nothing.
  const TSchemaObject* Object(const Text& name) const {
    const auto found = FObjects.find(LowerCaseAscii(name));
    return found == FObjects.end() ? nullptr : &found->second;
  }

  // A plain table whose definition runs nothing of its own; records a problem otherwise.
  bool CheckPlainTable(const Text& name) {
    const TSchemaObject* object = Object(name);
    if (!object) {
      Problem(Format(RDMProblem::NoPhysical, name));
      return false;
    }
    if (object->Type != "table") {
      Problem(Format(RDMProblem::NotPlainTable, name));
      return false;
    }
    const Text sqlProblem = TableSqlProblem(object->Sql);
    if (!sqlProblem.empty()) {
      Problem(Format(RDMProblem::TableSql, name, sqlProblem));
      return false;
    }
    return true;
  }

  // Goes on after a finding so that one run reports the faults of all metadata tables. An optional
  // table may be absent, but one that is there has to pass the same tests as the required ones.
  bool CheckMetaTables() {
    bool ok = true;
    for (const TMetaTable& table : MetaTables()) {
      if (!Object(table.Name)) {
        if (table.Required) {
          Problem(Format(RDMProblem::MissingMetaTable, Text(table.Name)));
          ok = false;
        }
        continue;
      }
      if (!CheckPlainTable(table.Name)) {
        ok = false;
        continue;
      }
      const auto columns = Columns(table.Name);
      for (const char* column : table.Columns) {
        if (!FindColumn(columns, column)) {
          Problem(Format(RDMProblem::MetaColumn, Text(table.Name), Text(column)));
          ok = false;
        }
      }
      // Reached even when a column was missing, but ok is false then and Read stops before any
      // query uses the table.
      FPresent.insert(table.Name);
    }
    return ok;
  }

  // Without a physical check nothing is known about the tables, so they are taken to be there. If
  // one is not, its query fails and ForRows records that.
  bool Present(const char* table) const { return !FPhysical || FPresent.count(table) > 0; }

  // The result of ForRows is not used: unreadable properties are reported, and the reading goes
  // on. With rows in rowid order, the first value of a repeated name is the one kept.
  void ReadProperties() {
    if (!Present("rdm_property")) return;
    ForRows("rdm_property", "SELECT name, value FROM " + FPrefix + "\"rdm_property\" ORDER BY rowid",
            [&](TStatement& row) {
              const Text name = row.ColumnText(0);
              if (!FMeta->Properties.emplace(name, row.ColumnText(1)).second) {
                Problem(Format(RDMProblem::DupProperty, name));
              }
            });
  }

  bool ReadDatabases() {
    return ForRows("rdm_database",
                   "SELECT name, name IS NULL FROM " + FPrefix + "\"rdm_database\" ORDER BY position, name",
                   [&](TStatement& row) {
                     const Text name = row.ColumnText(0);
                     const Text nameProblem =
                         row.ColumnInt(1) ? Text(RDMProblem::NameEmpty) : NameProblem(name);
                     if (!nameProblem.empty()) {
                       Problem(Format(RDMProblem::BadDatabase, name, nameProblem));
                     } else if (FMeta->FindDatabase(name)) {
                       Problem(Format(RDMProblem::DupDatabase, name));
                     } else {
                       FMeta->Databases.push_back({name, {}});
                     }
                   });
  }

  // A FindDatabase that allows changes. The pointer stays good because databases are added in
  // ReadDatabases alone, which has ended before tables are attached to them.
  TDatabaseMeta* Database(const Text& name) {
    for (TDatabaseMeta& database : FMeta->Databases) {
      if (SameText(database.Name, name)) return &database;
    }
    return nullptr;
  }

  // Each schema is allocated on its own, so the pointers in both maps, and the reference
  // ReadFields holds, survive when Schemas grows. An empty owner marks a table; a sub-table gives
  // the schema its field belongs to.
  TSchemaMeta& AddSchema(Text name, Text database, Text owner) {
    auto schema = std::make_unique<TSchemaMeta>();
    schema->Name = std::move(name);
    schema->Database = std::move(database);
    schema->Owner = std::move(owner);
    TSchemaMeta& result = *schema;
    FMeta->FByName.emplace(LowerCaseAscii(result.Name), &result);
    FMeta->FByExactName.emplace(result.Name, &result);
    FMeta->Schemas.push_back(std::move(schema));
    return result;
  }

  // A table of the model as the file holds it; its own damage is a problem of that table only.
  bool CheckPhysicalSchema(const Text& name, bool subTable) {
    if (!FPhysical) return true;
    // Caught here and not left to ForRows: ReadTables calls this from inside the rdm_table query,
    // and an error passing through would end that query and be blamed on rdm_table.
    try {
      return CheckPhysicalTable(name, subTable);
    } catch (const ERDMError& error) {
      if (error.Kind() == TErrorKind::OutOfMemory) throw;
      Problem(Format(RDMProblem::TableUnreadable, name, FDb.ReasonOf(error)));
      return false;
    }
  }

  // The tests go from what is already in memory to what may need a query: definition, columns,
  // then the ID range. The range test names rdm_id, so it must follow HasIdColumn.
  bool CheckPhysicalTable(const Text& name, bool subTable) {
    if (!CheckPlainTable(name)) return false;
    const auto columns = Columns(name);
    if (!HasIdColumn(columns)) {
      Problem(Format(RDMProblem::IdColumn, name));
      return false;
    }
    if (subTable) {
      const TColumnInfo* owner = FindColumn(columns, RDMOwnerColumn);
      // Stricter than ColumnFits: BIGINT has Integer affinity and passes, DECIMAL is Numeric and
      // does not.
      if (!owner || AffinityOf(owner->DeclaredType) != TAffinity::Integer || owner->Hidden != 0) {
        Problem(Format(RDMProblem::OwnerColumn, name));
        return false;
      }
    }
    if (!IdsInRange(name)) {
      Problem(Format(RDMProblem::IdRange, name));
      return false;
    }
    return true;
  }

  // The columns of a table: from the one query over all tables when it could be made, else
  // asked for this table alone.
  std::vector<TColumnInfo> Columns(const Text& name) {
    if (!FColumnsRead) return ColumnsOf(FDb, FDbName, name);
    const auto found = FColumns.find(LowerCaseAscii(name));
    // A table that is not in the map gives an empty list, in which HasIdColumn and FindColumn find
    // nothing.
    return found == FColumns.end() ? std::vector<TColumnInfo>() : found->second;
  }

  // Whether every record ID of the table fits in 32 bits. The bounds come from the primary
  // key alone (one min() and one max() per table: no scan), for every table that can have
  // them in one query; a table that query cannot take is asked alone.
  bool IdsInRange(const Text& name) {
    if (!FRangesRead) {
      // Set before the attempt, so a failed common query is not repeated for every table.
      FRangesRead = true;
      ReadIdRanges();
    }
    const auto found = FRanges.find(LowerCaseAscii(name));
    if (found != FRanges.end()) return found->second;
    return IdsFit(FDb, FDbName, name);
  }

  void ReadIdRanges() {
    // The columns decide which tables have a usable rdm_id. Without them no common query is built
    // and IdsFit is asked per table.
    if (!FColumnsRead) return;
    std::vector<Text> tables;
    for (const auto& [lower, object] : FObjects) {
      // One unsuitable table would make the whole statement fail to prepare, so the list takes
      // just those tables whose definition and ID column have passed. The metadata tables have no
      // rdm_id and are left out by name.
      if (object.Type != "table" || StartsText("sqlite_", lower) || IsMetaTable(lower)) continue;
      const auto columns = FColumns.find(lower);
      if (columns == FColumns.end() || !HasIdColumn(columns->second) || !TableSqlProblem(object.Sql).empty())
        continue;
      tables.push_back(object.Name);
    }
    constexpr size_t Chunk = 500;  // result columns per query, well below SQLite's limit
    // With 1200 tables this makes three queries, for tables 0 to 499, 500 to 999 and 1000 to 1199.
    // Table 730 is then result column 230 of the second one, which is the i - first below.
    for (size_t first = 0; first < tables.size(); first += Chunk) {
      const size_t last = std::min(tables.size(), first + Chunk);
      Text sql = "SELECT ";
      for (size_t i = first; i < last; ++i) sql += (i > first ? ", " : "") + IdRangeTest(FDbName, tables[i]);
      try {
        TStatement ranges(FDb.Handle(), sql);
        // No entry is made for these tables, and IdsInRange asks for each by itself.
        if (!ranges.Step()) continue;
        for (size_t i = first; i < last; ++i) {
          FRanges[LowerCaseAscii(tables[i])] = ranges.ColumnInt(static_cast<int>(i - first)) != 0;
        }
      } catch (const ERDMError& error) {
        if (error.Kind() == TErrorKind::OutOfMemory) throw;
        // A table whose pages cannot be read: each is asked alone, so that only it fails.
      }
    }
  }

  bool ReadTables() {
    return ForRows(
        "rdm_table",
        "SELECT name, database_name, name IS NULL FROM " + FPrefix + "\"rdm_table\" ORDER BY position, name",
        [&](TStatement& row) {
          const Text name = row.ColumnText(0);
          const Text databaseName = row.ColumnText(1);
          const Text nameProblem = row.ColumnInt(2) ? Text(RDMProblem::NameEmpty) : NameProblem(name);
          // Looked up ahead of the tests, but a null counts only after the name has proved valid
          // and new, so a row gets one problem at most.
          TDatabaseMeta* database = Database(databaseName);
          if (!nameProblem.empty()) {
            Problem(Format(RDMProblem::BadTable, name, nameProblem));
          } else if (FMeta->FindSchema(name)) {
            Problem(Format(RDMProblem::DupTable, name));
          } else if (!database) {
            Problem(Format(RDMProblem::TableDatabase, name, databaseName));
          } else if (CheckPhysicalSchema(name, false)) {
            // Takes the database name as rdm_database spells it, not as this row does.
            AddSchema(name, database->Name, Text());
            database->Tables.push_back(name);
          }
        });
  }

  bool ReadFields() {
    // Read in full before any field is handled, because the rows of a sub-table can come before
    // the row of the field that creates it.
    std::map<Text, std::vector<TFieldRow>> rows;  // by lower-case schema name
    const bool read = ForRows("rdm_field",
                              "SELECT table_name, name, type, text, referenced, name IS NULL FROM " +
                                  FPrefix + "\"rdm_field\" ORDER BY position, name",
                              [&](TStatement& row) {
                                TFieldRow field{row.ColumnText(0), row.ColumnText(1), row.ColumnText(2),
                                                row.ColumnText(3), row.ColumnText(4), row.ColumnInt(5) != 0};
                                rows[LowerCaseAscii(field.Table)].push_back(std::move(field));
                              });
    if (!read) return false;
    // Sub-table schemas join the list as their fields are met, so that nesting works.
    for (size_t i = 0; i < FMeta->Schemas.size(); ++i) {
      TSchemaMeta& schema = *FMeta->Schemas[i];
      const auto found = rows.find(LowerCaseAscii(schema.Name));
      std::vector<TColumnInfo> columns;
      if (FPhysical) {
        try {
          columns = Columns(schema.Name);
        } catch (const ERDMError& error) {
          if (error.Kind() == TErrorKind::OutOfMemory) throw;
          Problem(Format(RDMProblem::TableUnreadable, schema.Name, FDb.ReasonOf(error)));
        }
      }
      if (found != rows.end()) {
        for (const TFieldRow& row : found->second) ReadField(schema, row, columns);
        // What remains in rows after the loop belongs to no accepted schema. That includes the
        // fields of a table that failed its own check.
        rows.erase(found);
      }
      if (FPhysical) CheckExtraColumns(schema, columns);
    }
    for (const auto& [lower, list] : rows) {
      for (const TFieldRow& row : list) Problem(Format(RDMProblem::FieldOfUnknown, row.Name, row.Table));
    }
    return true;
  }

  // The field is appended at the very end, so every return before that drops it whole. A SubTable
  // field is held to the same column tests as the others: it needs a column in the owner's table
  // besides its own table.
  void ReadField(TSchemaMeta& schema, const TFieldRow& row, const std::vector<TColumnInfo>& columns) {
    const Text nameProblem = row.NameNull ? Text(RDMProblem::NameEmpty) : NameProblem(row.Name);
    TFieldMeta field;
    field.Name = row.Name;
    if (!nameProblem.empty()) {
      Problem(Format(RDMProblem::BadField, schema.Name, row.Name, nameProblem));
      return;
    }
    if (schema.FieldIndex(row.Name) >= 0) {
      Problem(Format(RDMProblem::DupField, schema.Name, row.Name));
      return;
    }
    if (!ParseFieldType(row.Type, field.Type)) {
      Problem(Format(RDMProblem::FieldType, schema.Name, row.Name, row.Type));
      return;
    }
    if (FPhysical) {
      const TColumnInfo* column = FindColumn(columns, row.Name);
      if (!column) {
        Problem(Format(RDMProblem::FieldColumn, schema.Name, row.Name));
        return;
      }
      // SQLite computes a generated column and refuses to write to it, so it cannot hold a field's
      // value.
      if (column->Hidden != 0) {
        Problem(Format(RDMProblem::GeneratedColumn, schema.Name, row.Name));
        return;
      }
      if (!ColumnFits(field.Type, column->DeclaredType)) {
        Problem(Format(RDMProblem::ColumnType, schema.Name, row.Name, column->DeclaredType,
                       Text(FieldTypeName(field.Type))));
        return;
      }
    }
    field.Rule = row.Rule;
    if (field.Type == TRDMFieldType::Reference) field.Referenced = row.Referenced;
    if (field.Type == TRDMFieldType::SubTable) {
      // A field Lines in Order gives the schema "Order.Lines", and rdm_field lists that schema's
      // fields under this name. NameProblem forbids dots in table and field names, so a joined
      // name cannot clash with a plain table.
      field.SubTable = schema.Name + "." + row.Name;
      // A sub-table that fails its check takes the field with it; otherwise the field would point
      // to a schema that does not exist.
      if (!CheckPhysicalSchema(field.SubTable, true)) return;
      AddSchema(field.SubTable, schema.Database, schema.Name);
    }
    // The size before the push is the index the new field will get, so these two lines must keep
    // their order.
    schema.FFieldByExactName.emplace(field.Name, static_cast<int>(schema.Fields.size()));
    schema.Fields.push_back(std::move(field));
  }

  // The column of a field that ReadField dropped, for an unknown type for instance, is reported
  // here as well. A reference dropped later by ResolveReferences is not, since this runs before
  // it.
  void CheckExtraColumns(const TSchemaMeta& schema, const std::vector<TColumnInfo>& columns) {
    for (const TColumnInfo& column : columns) {
      if (SameText(column.Name, RDMIdColumn) ||
          (schema.IsSubTable() && SameText(column.Name, RDMOwnerColumn))) {
        continue;
      }
      if (schema.FieldIndex(column.Name) < 0)
        Problem(Format(RDMProblem::ExtraColumn, schema.Name, column.Name));
    }
  }

  // Keeps a reference whose target is in the same database and drops the others. A sub-table can
  // be a target too, as FindSchema knows it by its dotted name.
  void ResolveReferences() {
    for (const auto& schema : FMeta->Schemas) {
      auto& fields = schema->Fields;
      for (size_t i = 0; i < fields.size();) {
        TFieldMeta& field = fields[i];
        if (field.Type != TRDMFieldType::Reference) {
          ++i;
          continue;
        }
        const TSchemaMeta* target = FMeta->FindSchema(field.Referenced);
        if (target && SameText(target->Database, schema->Database)) {
          // Replaces the spelling in the field's row with the schema's own.
          field.Referenced = target->Name;
          ++i;
          continue;
        }
        // Has to come before the erase, which would leave `field` referring to another element or
        // past the end. The index is not advanced afterwards, because the next field has moved
        // into this place.
        Problem(Format(RDMProblem::BadReferenced, schema->Name, field.Name, field.Referenced));
        fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(i));
      }
      // Erasing shifts the later fields: when field 1 of five goes, the old 2, 3 and 4 become 1, 2
      // and 3. FieldIndex trusts this map, so it is built anew.
      schema->FFieldByExactName.clear();
      for (size_t i = 0; i < fields.size(); ++i)
        schema->FFieldByExactName.emplace(fields[i].Name, static_cast<int>(i));
    }
  }

  void ReadMacros() {
    if (!Present("rdm_macro")) return;
    ForRows("rdm_macro",
            "SELECT table_name, code, caption, expression FROM " + FPrefix +
                "\"rdm_macro\" ORDER BY position, code",
            [&](TStatement& row) {
              const Text table = row.ColumnText(0);
              TMacroMeta macro{row.ColumnText(1), row.ColumnText(2), row.ColumnText(3)};
              // The lookup is const for users of the model; the schema itself belongs to FMeta,
              // which the reader is still filling.
              auto* schema = const_cast<TSchemaMeta*>(FMeta->FindSchema(table));
              if (!schema) {
                Problem(Format(RDMProblem::MacroOfUnknown, macro.Code, table));
              } else if (macro.Code.empty()) {
                Problem(Format(RDMProblem::EmptyMacroCode, schema->Name));
              } else if (schema->MacroIndex(macro.Code) >= 0) {
                Problem(Format(RDMProblem::DupMacro, schema->Name, macro.Code));
              } else {
                schema->Macros.push_back(std::move(macro));
              }
            });
  }

  // Needs the finished schema list, since a sub-table's table becomes known only through its
  // field. A model table that failed its check is not in that list and is reported here too.
  void CheckUnknownObjects() {
    for (const auto& [lower, object] : FObjects) {
      if (object.Type == "table") {
        if (IsMetaTable(lower) || FMeta->FindSchema(object.Name)) continue;
        const char* const definition = SQLiteTableDefinition(lower);
        if (!definition) {
          Problem(Format(RDMProblem::UnknownObject, object.Type, object.Name));
        } else if (object.Sql != definition) {
          Problem(Format(RDMProblem::SQLiteTable, object.Name));
        }
      } else if (object.Type == "index") {
        // An index on some other table is passed over; the branch above deals with the table
        // itself.
        if (!FMeta->FindSchema(object.Table) && !IsMetaTable(LowerCaseAscii(object.Table))) continue;
        if (IndexHasExpressions(object)) {
          // SQLite stores no SQL for the indexes it makes itself for PRIMARY KEY and UNIQUE, so an
          // empty definition is accepted.
          Problem(Format(RDMProblem::BadIndex, object.Name));
        } else if (!object.Sql.empty() && !object.Sql.starts_with("CREATE INDEX ") &&
                   !object.Sql.starts_with("CREATE UNIQUE INDEX ")) {
          // As with tables, VACUUM would leave the index out, and a unique one's rule with it.
          Problem(Format(RDMProblem::IndexSql, object.Name));
        }
      } else {
        Problem(Format(RDMProblem::UnknownObject, object.Type, object.Name));
      }
    }
  }

  // True for a partial index as well, since its condition is also an expression stored in the
  // file.
  bool IndexHasExpressions(const TSchemaObject& index) {
    if (!FIndexesRead) {
      FIndexesRead = true;
      ReadIndexShapes();
    }
    const auto found = FIndexShapes.find(LowerCaseAscii(index.Name));
    if (found != FIndexShapes.end()) return found->second;
    TStatement list(FDb.Handle(), "SELECT partial FROM pragma_index_list(?1, ?2) WHERE name = ?3");
    list.Bind(1, index.Table).Bind(2, FDbName).Bind(3, index.Name);
    if (list.Step() && list.ColumnInt(0) != 0) return true;
    TStatement columns(FDb.Handle(), "SELECT count(*) FROM pragma_index_xinfo(?1, ?2) WHERE cid = -2");
    columns.Bind(1, index.Name).Bind(2, FDbName);
    return columns.Step() && columns.ColumnInt(0) != 0;
  }

  // Whether each index of the file has a condition or an expression, for every index in one
  // query; when that query fails, each index is asked alone.
  void ReadIndexShapes() {
    try {
      TStatementScope shapes(FDb.Cached(
          "SELECT i.name, i.partial OR EXISTS (SELECT 1 FROM pragma_index_xinfo(i.name, ?1) WHERE cid = -2) "
          "FROM " +
          FPrefix + "sqlite_schema AS m, pragma_index_list(m.name, ?1) AS i WHERE m.type = 'table'"));
      shapes->Bind(1, FDbName);
      while (shapes->Step()) FIndexShapes[LowerCaseAscii(shapes->ColumnText(0))] = shapes->ColumnInt(1) != 0;
    } catch (const ERDMError& error) {
      if (error.Kind() == TErrorKind::OutOfMemory) throw;
      // Entries from before the failure go too, so every index is then asked for in the same way.
      FIndexShapes.clear();
    }
  }

  // Builds the SELECT that reads a record, with the fields in the order of Fields. Field i is
  // result column FirstFieldColumn + i: field 0 is column 1 in a table and column 2 in a
  // sub-table, where the owner comes between.
  void Finish(TSchemaMeta& schema) {
    Text select = "SELECT " + QuoteName(RDMIdColumn);
    schema.FirstFieldColumn = 1;
    if (schema.IsSubTable()) {
      select += ", " + QuoteName(RDMOwnerColumn);
      schema.FirstFieldColumn = 2;
    }
    for (const TFieldMeta& field : schema.Fields) select += ", " + QuoteName(field.Name);
    schema.RowSelect = select + " FROM " + QuoteName(schema.Name);
  }

  TSQLiteDb& FDb;
  Text FDbName;
  Text FPrefix;
  bool FPhysical;
  std::vector<Text>& FProblems;
  std::shared_ptr<TModelMeta> FMeta;
  std::map<Text, TSchemaObject> FObjects;
  // Filled by CheckMetaTables and read through Present.
  std::set<Text> FPresent;
  // Read once per check, by lower-case name.
  std::map<Text, std::vector<TColumnInfo>> FColumns;
  bool FColumnsRead = false;
  // A missing entry means that the common query did not cover the table, not that its IDs are out
  // of range.
  std::map<Text, bool> FRanges;
  bool FRangesRead = false;
  std::map<Text, bool> FIndexShapes;
  bool FIndexesRead = false;
};

}  // namespace

// ---- TSchemaMeta / TModelMeta -----------------------------------------------------------------

int TSchemaMeta::FieldIndex(const Text& name) const {
  // The map answers for names spelled as stored, and the loop finds the other spellings. Whoever
  // changes Fields has to keep FFieldByExactName in step, or a wrong index comes back from here.
  const auto exact = FFieldByExactName.find(name);
  if (exact != FFieldByExactName.end()) return exact->second;
  for (size_t i = 0; i < Fields.size(); ++i) {
    if (SameText(Fields[i].Name, name)) return static_cast<int>(i);
  }
  return -1;
}

// Macro codes are compared exactly, unlike field names, so codes differing in case are two macros.
// This agrees with rdm_macro, whose code column has no NOCASE.
int TSchemaMeta::MacroIndex(const Text& code) const {
  for (size_t i = 0; i < Macros.size(); ++i) {
    if (Macros[i].Code == code) return static_cast<int>(i);
  }
  return -1;
}

const TSchemaMeta* TModelMeta::FindSchema(const Text& name) const {
  // Saves lowering the name when it is spelled as stored. AddSchema enters each schema in both
  // maps.
  const auto exact = FByExactName.find(name);
  if (exact != FByExactName.end()) return exact->second;
  const auto found = FByName.find(LowerCaseAscii(name));
  return found == FByName.end() ? nullptr : found->second;
}

const TDatabaseMeta* TModelMeta::FindDatabase(const Text& name) const {
  for (const TDatabaseMeta& database : Databases) {
    if (SameText(database.Name, name)) return &database;
  }
  return nullptr;
}

// A sub-table's dotted name would be found by FindSchema, so it is ruled out here.
const TSchemaMeta* TModelMeta::FindTableIn(const Text& database, const Text& table) const {
  const TSchemaMeta* schema = FindSchema(table);
  if (!schema || schema->IsSubTable() || !SameText(schema->Database, database)) return nullptr;
  return schema;
}

// The result is not null even when the reading stopped early. New problems are added to those
// already in the list.
std::shared_ptr<TModelMeta> ReadMeta(TSQLiteDb& db, const Text& dbName, TMetaCheck check,
                                     std::vector<Text>& problems) {
  return TMetaReader(db, dbName, check, problems).Read();
}

std::vector<TColumnInfo> ColumnsOf(TSQLiteDb& db, const Text& dbName, const Text& table) {
  TStatementScope statement(db.Cached("SELECT name, type, pk, hidden FROM pragma_table_xinfo(?1, ?2)"));
  statement->Bind(1, table).Bind(2, dbName);
  std::vector<TColumnInfo> columns;
  while (statement->Step()) {
    columns.push_back({statement->ColumnText(0), statement->ColumnText(1),
                       static_cast<int>(statement->ColumnInt(2)), static_cast<int>(statement->ColumnInt(3))});
  }
  return columns;
}

// Returns false with an empty map when any part of the query fails, so a caller never works with
// half of the tables and can fall back on ColumnsOf.
bool ReadAllColumns(TSQLiteDb& db, const Text& dbName, std::map<Text, std::vector<TColumnInfo>>& columns) {
  columns.clear();
  try {
    TStatementScope statement(db.Cached("SELECT m.name, c.name, c.type, c.pk, c.hidden FROM " +
                                        QuoteName(dbName) +
                                        ".sqlite_schema AS m, pragma_table_xinfo(m.name, ?1) AS c"
                                        " WHERE m.type = 'table'"));
    statement->Bind(1, dbName);
    while (statement->Step()) {
      columns[LowerCaseAscii(statement->ColumnText(0))].push_back(
          {statement->ColumnText(1), statement->ColumnText(2), static_cast<int>(statement->ColumnInt(3)),
           static_cast<int>(statement->ColumnInt(4))});
    }
    return true;
  } catch (const ERDMError& error) {
    if (error.Kind() == TErrorKind::OutOfMemory) throw;
    columns.clear();
    return false;
  }
}

// An error is not caught here: during a check CheckPhysicalSchema turns it into a problem of this
// one table.
bool IdsFit(TSQLiteDb& db, const Text& dbName, const Text& table) {
  TStatement range(db.Handle(), "SELECT " + IdRangeTest(dbName, table));
  return range.Step() && range.ColumnInt(0) != 0;
}

// ---- the engine's own indexes -------------------------------------------------------------------

Text OwnerIndexName(const Text& subTable) { return "rdm_ox." + subTable; }

// Can be called again for the same sub-table: an index of that name is left as it is.
// DropOwnIndexes finds these indexes by the "rdm_ox." prefix, so the two must change together.
void CreateOwnerIndex(TSQLiteDb& db, const Text& subTable) {
  db.Exec("CREATE INDEX IF NOT EXISTS " + QuoteName(OwnerIndexName(subTable)) + " ON " + QuoteName(subTable) +
          " (" + QuoteName(RDMOwnerColumn) + ")");
}

void DropOwnIndexes(TSQLiteDb& db) {
  std::vector<Text> names;
  {
    // The names are collected first and the statement ends with this block, because SQLite refuses
    // to drop an index while a query is still running. The underscore is a wildcard in LIKE;
    // without the escape "rdmXox.a" would match too.
    TStatementScope statement(
        db.Cached("SELECT name FROM main.sqlite_schema WHERE type = 'index' AND (name LIKE 'rdm\\_ox.%' "
                  "ESCAPE '\\' OR name LIKE "
                  "'rdm\\_ix.%' ESCAPE '\\')"));
    while (statement->Step()) names.push_back(statement->ColumnText(0));
  }
  for (const Text& name : names) db.Exec("DROP INDEX main." + QuoteName(name));
}

// ---- names, types and table definitions -------------------------------------------------------

Text NameProblem(const Text& name) {
  if (name.empty()) return RDMProblem::NameEmpty;
  // The dot is kept for joining an owner and its field into a sub-table's name.
  if (name.find('.') != Text::npos) return RDMProblem::NameDot;
  // The type must be unsigned: where char is signed, the bytes of non-ASCII letters are negative
  // and would count as control characters.
  for (const unsigned char c : name) {
    if (c < 0x20 || c == 0x7F) return RDMProblem::NameControl;
  }
  if (StartsText("rdm_", name) || StartsText("sqlite_", name)) return RDMProblem::NameReserved;
  return Text();
}

// Each result passes ColumnFits for the same field type, so a column declared this way stands up
// to a later physical check.
const char* ColumnTypeOf(TRDMFieldType type) {
  switch (type) {
    case TRDMFieldType::Float:
      return "REAL";
    case TRDMFieldType::String:
      return "TEXT";
    default:
      return "INTEGER";
  }
}

namespace {
// Serves both directions, FieldTypeName and ParseFieldType. The texts are what rdm_field stores,
// so changing one makes the fields of existing files unreadable.
constexpr std::pair<TRDMFieldType, const char*> FieldTypeNames[] = {
    {TRDMFieldType::Integer, "Integer"},   {TRDMFieldType::Float, "Float"},
    {TRDMFieldType::String, "String"},     {TRDMFieldType::Reference, "Reference"},
    {TRDMFieldType::SubTable, "SubTable"},
};
}  // namespace

const char* FieldTypeName(TRDMFieldType type) {
  for (const auto& [value, name] : FieldTypeNames) {
    if (value == type) return name;
  }
  return "?";
}

// On false the type is left as it was.
bool ParseFieldType(const Text& name, TRDMFieldType& type) {
  for (const auto& [value, text] : FieldTypeNames) {
    if (SameText(name, text)) {
      type = value;
      return true;
    }
  }
  return false;
}

// Gives the plain types alone, as a column does not show whether it holds references. Numeric
// becomes Float so that fractions survive: DECIMAL(10,2) gives Float. A Blob column has no field
// type and leaves `type` unchanged.
bool FieldTypeForColumn(const Text& declaredType, TRDMFieldType& type) {
  switch (AffinityOf(declaredType)) {
    case TAffinity::Integer:
      type = TRDMFieldType::Integer;
      return true;
    case TAffinity::Real:
    case TAffinity::Numeric:
      type = TRDMFieldType::Float;
      return true;
    case TAffinity::Text:
      type = TRDMFieldType::String;
      return true;
    default:
      return false;
  }
}

namespace {
// SQLite's built-in collating sequences; the engine adds none of its own.
bool KnownCollation(const Text& name) {
  return SameText(name, "BINARY") || SameText(name, "NOCASE") || SameText(name, "RTRIM");
}
}  // namespace

// Splits the definition into words and quoted tokens, then looks for clauses a model table may not
// have. Returns the first finding, or an empty text when there is none.
Text TableSqlProblem(const Text& sql) {
  // Words outside quotes and comments decide; quoted names and literals never count, except as
  // the name a COLLATE clause gives. Bytes above 0x7F belong to words, as SQLite reads them.
  struct TToken {
    Text Value;  // a word as written, or a quoted token without its quotes
    bool Quoted;
    char After;  // the first non-blank character after the token
  };
  std::vector<TToken> tokens;
  size_t i = 0;
  const size_t n = sql.size();
  auto skipBlank = [&](size_t k) {
    while (k < n && std::isspace(static_cast<unsigned char>(sql[k]))) ++k;
    return k;
  };
  auto wordByte = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '$' || u >= 0x80;
  };
  auto push = [&](Text value, bool quoted) {
    // Looks ahead from i, so i must already stand behind the token when push is called.
    const size_t next = skipBlank(i);
    tokens.push_back({std::move(value), quoted, next < n ? sql[next] : '\0'});
  };
  while (i < n) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      const char close = c == '[' ? ']' : c;
      Text value;
      ++i;
      while (i < n) {
        if (sql[i] == close) {
          // A doubled quote stands for one quote inside the token: 'it''s' gives it's. Square
          // brackets have no such escape, and the first ] ends the name.
          if (close != ']' && i + 1 < n && sql[i + 1] == close) {
            value += close;
            i += 2;
            continue;
          }
          break;
        }
        value += sql[i++];
      }
      // Steps over the closing quote. When the quote is never closed, i ends at n + 1, which the
      // comparisons with n allow for.
      ++i;
      push(std::move(value), true);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      const size_t end = sql.find("*/", i + 2);
      // A block comment that is never closed runs to the end of the text, as in SQLite.
      i = end == Text::npos ? n : end + 2;
    } else if (wordByte(c) && !std::isdigit(static_cast<unsigned char>(c)) && c != '$') {
      const size_t start = i;
      while (i < n && wordByte(sql[i])) ++i;
      push(sql.substr(start, i - start), false);
    } else {
      ++i;
    }
  }
  auto word = [&](size_t k, const char* text) {
    return !tokens[k].Quoted && SameText(tokens[k].Value, text);
  };
  // Asked before the next test, which would also refuse a virtual table but with a less exact
  // message.
  if (tokens.size() >= 2 && word(0, "CREATE") && word(1, "VIRTUAL")) return RDMProblem::SqlVirtual;
  // SQLite writes every definition so; VACUUM (the writer's) silently leaves out a table whose
  // definition starts otherwise, with its rows.
  if (!sql.starts_with("CREATE TABLE ")) return RDMProblem::SqlWritten;
  for (size_t k = 0; k < tokens.size(); ++k) {
    // A column named "check" in quotes is harmless and must not be taken for the clause.
    if (tokens[k].Quoted) continue;
    const Text value = UpperCaseAscii(tokens[k].Value);
    // AS alone is enough for a generated column, as GENERATED ALWAYS may be omitted. WITHOUT ROWID
    // would take away the rowid the ID column depends on. A DEFAULT is refused when a parenthesis
    // follows, since that is an expression: DEFAULT 5 passes, DEFAULT (random()) does not.
    if (value == "CHECK" || value == "GENERATED" || value == "AS" || value == "CONFLICT" ||
        value == "WITHOUT" || (value == "DEFAULT" && tokens[k].After == '(')) {
      return Format(RDMProblem::SqlKeyword, value);
    }
    // A collating sequence SQLite lacks is accepted with the file's schema but fails every
    // statement that needs it, the writer's VACUUM among them.
    if (value == "COLLATE") {
      // The name may be quoted or not, so the quoted flag is not looked at. COLLATE as the last
      // token gives an empty name, which is not a known one.
      const Text name = k + 1 < tokens.size() ? tokens[k + 1].Value : Text();
      if (!KnownCollation(name)) return Format(RDMProblem::SqlCollation, name);
    }
  }
  return Text();
}
