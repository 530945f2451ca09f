// Model files from anywhere: files that are no model, damaged or truncated ones, models with
// inconsistent metadata or SQL of their own, read strictly and leniently; the file read never
// changes. Writing: refusing to overwrite, faults at every step, private files, compaction, copies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "Interfaces/RDMPrivateModelWriterIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/TextList.h"
#include "Shared/RDMEngineUtils.h"
#include "engine/ModelWalk.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

// The names of the tables of the model's first database, joined by blanks.
Text TableNames(const ComPtr<IRDMModel>& model) {
  Text names;
  const ComPtr<IRDMDatabase> database = model->GetDatabase(0);
  if (!database) return "(no database)";
  const ComPtr<IRDMTableList> tables = database->GetTableList();
  for (std::int32_t i = 0; i < tables->TableCount(); ++i)
    names += (i ? " " : "") + tables->GetTable(i)->GetTableName();
  return names;
}

// The hand-built model plus a table "Filler" of many pages, then `extra` SQL.
const char* const FillerSql =
    "INSERT INTO rdm_table VALUES ('Filler', 'BusinessDB', 3);"
    "CREATE TABLE \"Filler\" (\"rdm_id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"Text\" TEXT);"
    "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Filler', 'Text', 1, 'String');"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
    " INSERT INTO \"Filler\" (\"Text\") SELECT printf('%0200d', i) FROM n;";

class EngineFileTest : public ::testing::Test {
 protected:
  Text Build(const Text& name, const Text& extra) {
    const Text file = FFolder / name;
    const Text output = SqliteShell(file, HandBuiltModelSql() + FillerSql + extra);
    EXPECT_EQ(output, "") << name;
    return file;
  }

  // Reads the file strictly into a model that holds the sample, and leniently into an empty
  // one; checks that the file stayed as it was and that the strict failure changed nothing.
  struct TOutcome {
    Text Strict;
    Text Lenient;
    ComPtr<IRDMModel> Model;  // the lenient read's model
    TErrorKind StrictKind = TErrorKind::Bug;
    TErrorKind LenientKind = TErrorKind::Bug;
  };
  TOutcome ReadBoth(const Text& file) {
    const Text bytes = ReadFileBytes(file);
    const auto time = std::filesystem::exists(file) ? std::filesystem::last_write_time(file)
                                                    : std::filesystem::file_time_type();
    TOutcome outcome;
    TModelBuilder sample;
    BuildSampleModel(sample);
    const Text before = WalkModel(sample.Model());
    const ComPtr<IRDMEngine> engine = GetRDMEngine();
    const TRaisedError strict =
        RaisedBy([&] { engine->CreateModelReader()->ReadModelFile(file, sample.Model(), false); });
    outcome.Strict = strict.Message;
    outcome.StrictKind = strict.Kind;
    EXPECT_EQ(WalkModel(sample.Model()), before) << file;
    outcome.Model = engine->CreateModel(false, engine->GetModelDefinition());
    const TRaisedError lenient =
        RaisedBy([&] { engine->CreateModelReader()->ReadModelFile(file, outcome.Model, true); });
    outcome.Lenient = lenient.Message;
    outcome.LenientKind = lenient.Kind;
    EXPECT_EQ(ReadFileBytes(file), bytes) << file;
    if (std::filesystem::exists(file)) {
      EXPECT_EQ(std::filesystem::last_write_time(file), time) << file;
    }
    return outcome;
  }

  // The bytes of `file` with one byte changed in an index only, `offset` bytes into the first
  // `key` on the index's first page: every page stays sound, and the index disagrees with its
  // table (which only the full integrity check finds).
  static void ChangeIndexKey(const Text& file, const Text& index, const Text& key, size_t offset, char to,
                             Text& bytes) {
    bytes = ReadFileBytes(file);
    const Text page = SqliteShell(file, "SELECT pageno FROM dbstat WHERE name = '" + index + "';");
    const size_t start = static_cast<size_t>(std::atoi(page.c_str()) - 1) * 4096;
    const size_t at = bytes.find(key, start);
    ASSERT_LT(at, start + 4096);
    bytes[at + offset] = to;
  }

  TScratchFolder FFolder{"engine-file"};
};

TEST_F(EngineFileTest, FilesThatAreNoModelAreRefusedInBothModes) {
  struct TCase {
    const char* Name;
    std::function<Text(const Text&)> Make;  // writes the file, gives the expected message
    // The system's answer for a file that is not there; a sound model of another layout is one
    // that cannot be used; the others are no model file at all.
    TErrorKind Kind;
  };
  const TCase cases[] = {
      {"missing", [](const Text& f) { return Format("模型文件 %s 不存在", f); }, TErrorKind::Environment},
      {"a folder",
       [](const Text& f) {
         ForceDirectories(f);
         return Format("模型文件 %s 不存在", f);
       },
       TErrorKind::Environment},
      {"empty",
       [](const Text& f) {
         WriteFileBytes(f, "");
         return Format("模型文件 %s 不是 SQLite 数据库", f);
       },
       TErrorKind::Damaged},
      {"text",
       [](const Text& f) {
         WriteFileBytes(f, Text(5000, 'x'));
         return Format("模型文件 %s 不是 SQLite 数据库", f);
       },
       TErrorKind::Damaged},
      {"header only",
       [](const Text& f) {
         WriteFileBytes(f, Text("SQLite format 3\0", 16));
         return Format("模型文件 %s 不是 SQLite 数据库", f);
       },
       TErrorKind::Damaged},
      {"plain database",
       [](const Text& f) {
         SqliteShell(f, "CREATE TABLE t (x); INSERT INTO t VALUES (1);");
         return Format("模型文件 %s 不是数据模型文件", f);
       },
       TErrorKind::Damaged},
      {"other layout version",
       [](const Text& f) {
         SqliteShell(f, HandBuiltModelSql() + "PRAGMA user_version = 2;");
         return Format("模型文件 %s 的格式版本 2 不受支持（支持版本 1）", f);
       },
       TErrorKind::ProjectData},
      // Nothing can be taken from a file whose metadata tables need a collating sequence
      // SQLite lacks: the whole file is refused, as it could not be written again.
      {"metadata of an unknown collation",
       [](const Text& f) {
         SqliteShell(f, HandBuiltModelSql() +
                            "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql,"
                            " '\"database_name\" TEXT NOT NULL COLLATE NOCASE',"
                            " '\"database_name\" TEXT NOT NULL COLLATE PINYIN') WHERE name = 'rdm_table';");
         return Format("模型文件 %s 的模型定义不一致：表 rdm_table 的定义使用了未知的排序规则“PINYIN”", f);
       },
       TErrorKind::Damaged},
      {"metadata of a definition SQLite did not write",
       [](const Text& f) {
         SqliteShell(f, HandBuiltModelSql() +
                            "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql,"
                            " 'CREATE TABLE', 'create table') WHERE name = 'rdm_field';");
         return Format("模型文件 %s 的模型定义不一致：表 rdm_field 的定义不以“CREATE TABLE”开头", f);
       },
       TErrorKind::Damaged},
      {"no metadata at all",
       [](const Text& f) {
         SqliteShell(f, "PRAGMA application_id = 1414677581; PRAGMA user_version = 1; CREATE TABLE t (x);");
         return Format(
             "模型文件 %s 的模型定义不一致：缺少元数据表 rdm_database；缺少元数据表 rdm_table；缺少元数据表 "
             "rdm_field",
             f);
       },
       TErrorKind::Damaged},
  };
  for (const TCase& c : cases) {
    const Text file = FFolder / (Text(c.Name) + ".RDM");
    const Text expected = c.Make(file);
    const TOutcome outcome = ReadBoth(file);
    EXPECT_EQ(outcome.Strict, expected) << c.Name;
    EXPECT_EQ(outcome.Lenient, expected) << c.Name;
    EXPECT_EQ(outcome.StrictKind, c.Kind) << c.Name;
    EXPECT_EQ(outcome.LenientKind, c.Kind) << c.Name;
    EXPECT_EQ(outcome.Model->DatabaseCount(), 0) << c.Name;
    EXPECT_EQ(outcome.Model->GetState(), 0) << c.Name;
  }
}

TEST_F(EngineFileTest, InconsistentOrForeignSqlRefusedStrictlyAndLeftOutLeniently) {
  struct TCase {
    const char* Name;
    const char* Sql;
    const char* Problem;  // in the strict message
    const char* Tables;   // what the lenient read keeps
  };
  const TCase cases[] = {
      {"trigger", "CREATE TRIGGER trg AFTER INSERT ON \"Summary\" BEGIN DELETE FROM \"TradeSummary\"; END;",
       "含有不属于模型的 trigger trg", "Summary TradeSummary Filler"},
      {"view", "CREATE VIEW v AS SELECT * FROM \"Summary\";", "含有不属于模型的 view v",
       "Summary TradeSummary Filler"},
      {"stray table", "CREATE TABLE scratch (x);", "含有不属于模型的 table scratch",
       "Summary TradeSummary Filler"},
      // SQLite cannot list the indexes of a table whose module it lacks; the plain index of a
      // model table is still judged as the index it is.
      {"virtual table of an unknown module",
       "CREATE INDEX plain ON \"Summary\" (\"Amount\");"
       "PRAGMA writable_schema = ON; INSERT INTO sqlite_schema VALUES ('table', 'vt', 'vt', 0,"
       " 'CREATE VIRTUAL TABLE vt USING nosuch(x)');",
       "含有不属于模型的 table vt", "Summary TradeSummary Filler"},
      {"check constraint",
       "INSERT INTO rdm_table VALUES ('Checked', 'BusinessDB', 4);"
       "CREATE TABLE \"Checked\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" INTEGER CHECK (\"N\" > 0));"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Checked', 'N', 1, 'Integer');",
       "表 Checked 的定义含有 CHECK", "Summary TradeSummary Filler"},
      {"replacing conflicts",
       "INSERT INTO rdm_table VALUES ('Replacing', 'BusinessDB', 4);"
       "CREATE TABLE \"Replacing\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" INTEGER UNIQUE ON CONFLICT "
       "REPLACE);"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Replacing', 'N', 1, 'Integer');",
       "表 Replacing 的定义含有 CONFLICT", "Summary TradeSummary Filler"},
      {"generated column",
       "INSERT INTO rdm_table VALUES ('Generated', 'BusinessDB', 4);"
       "CREATE TABLE \"Generated\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" INTEGER, \"M\" INTEGER AS (\"N\" * "
       "2));"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Generated', 'N', 1, 'Integer'),"
       " ('Generated', 'M', 2, 'Integer');",
       "表 Generated 的定义含有 AS", "Summary TradeSummary Filler"},
      {"without rowid",
       "INSERT INTO rdm_table VALUES ('Clustered', 'BusinessDB', 4);"
       "CREATE TABLE \"Clustered\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" INTEGER) WITHOUT ROWID;"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Clustered', 'N', 1, 'Integer');",
       "表 Clustered 的定义含有 WITHOUT", "Summary TradeSummary Filler"},
      {"expression index", "CREATE INDEX ix ON \"Summary\" (\"Amount\" * 2);", "索引 ix 含有表达式或条件",
       "Summary TradeSummary Filler"},
      {"field without column",
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Summary', 'Ghost', 9, 'Integer');",
       "表 Summary 的字段 Ghost 没有对应的列", "Summary TradeSummary Filler"},
      {"column without field", "ALTER TABLE \"Summary\" ADD COLUMN \"Extra\" TEXT;",
       "表 Summary 的列 Extra 没有字段定义", "Summary TradeSummary Filler"},
      {"unknown field type", "UPDATE rdm_field SET type = 'Money' WHERE name = 'Amount';",
       "表 Summary 的字段 Amount 类型“Money”未知", "Summary TradeSummary Filler"},
      {"column of another type",
       "INSERT INTO rdm_table VALUES ('Mismatch', 'BusinessDB', 4);"
       "CREATE TABLE \"Mismatch\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" BLOB);"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Mismatch', 'N', 1, 'Integer');",
       "表 Mismatch 的字段 N 的列类型“BLOB”与字段类型 Integer 不符", "Summary TradeSummary Filler Mismatch"},
      {"reference to nothing",
       "ALTER TABLE \"Summary\" ADD COLUMN \"Ref\" INTEGER;"
       "INSERT INTO rdm_field VALUES ('Summary', 'Ref', 9, 'Reference', '', 'Ghost');",
       "表 Summary 的字段 Ref 引用的表“Ghost”不存在或不在同一数据库", "Summary TradeSummary Filler"},
      {"table of no database",
       "INSERT INTO rdm_table VALUES ('Orphan', 'NoDB', 4); CREATE TABLE \"Orphan\" (\"rdm_id\" INTEGER "
       "PRIMARY KEY);",
       "表 Orphan 所属的数据库 NoDB 不存在", "Summary TradeSummary Filler"},
      {"no integer key",
       "INSERT INTO rdm_table VALUES ('Keyless', 'BusinessDB', 4); CREATE TABLE \"Keyless\" (\"rdm_id\" INT "
       "PRIMARY KEY);",
       "表 Keyless 没有整数主键列 rdm_id", "Summary TradeSummary Filler"},
      {"ID beyond 32 bits", "INSERT INTO \"Summary\" (\"rdm_id\") VALUES (4294967296);",
       "表 Summary 的记录 ID 超出范围", "TradeSummary Filler"},
      {"sub-table without owner column",
       "DROP TABLE \"TradeSummary.SummaryDetail\";"
       "CREATE TABLE \"TradeSummary.SummaryDetail\" (\"rdm_id\" INTEGER PRIMARY KEY, \"Code\" TEXT);",
       "子表 TradeSummary.SummaryDetail 没有整数列 rdm_owner", "Summary TradeSummary Filler"},
      {"dotted table name",
       "INSERT INTO rdm_table VALUES ('a.b', 'BusinessDB', 4); CREATE TABLE \"a.b\" (\"rdm_id\" INTEGER "
       "PRIMARY KEY);",
       "表“a.b”含有“.”", "Summary TradeSummary Filler"},
      // SQLite takes a collating sequence it lacks with the schema and fails every statement
      // that needs it (the writer's VACUUM among them); one name it reads whole, not "NOCASE".
      {"unknown collation",
       "INSERT INTO rdm_table VALUES ('Collated', 'BusinessDB', 4);"
       "CREATE TABLE \"Collated\" (\"rdm_id\" INTEGER PRIMARY KEY, \"Code\" TEXT COLLATE NOCASE);"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Collated', 'Code', 1, 'String');"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'NOCASE', 'PINYIN') WHERE name = 'Collated';",
       "表 Collated 的定义使用了未知的排序规则“PINYIN”", "Summary TradeSummary Filler"},
      {"collation named past ASCII",
       "INSERT INTO rdm_table VALUES ('Collated', 'BusinessDB', 4);"
       "CREATE TABLE \"Collated\" (\"rdm_id\" INTEGER PRIMARY KEY, \"Code\" TEXT COLLATE NOCASE);"
       "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Collated', 'Code', 1, 'String');"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'NOCASE', 'NOCASE中') WHERE name = 'Collated';",
       "表 Collated 的定义使用了未知的排序规则“NOCASE中”", "Summary TradeSummary Filler"},
      // VACUUM runs only the definitions that start as SQLite writes them and leaves the
      // others out silently: the table with its rows and sub-table, the index with its rule.
      {"table definition SQLite did not write",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = replace(sql, 'CREATE', 'CrEATE') WHERE name = 'TradeSummary';",
       "表 TradeSummary 的定义不以“CREATE TABLE”开头", "Summary Filler"},
      {"index definition SQLite did not write",
       "CREATE UNIQUE INDEX ux ON \"Summary\" (\"GrossRateTypeID\"); PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = lower(sql) WHERE name = 'ux';",
       "索引 ux 的定义不以“CREATE INDEX”或“CREATE UNIQUE INDEX”开头", "Summary TradeSummary Filler"},
      // VACUUM copies the sequences into a table of SQLite's own shape, column by column.
      {"sequence table of another shape",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET sql = 'CREATE TABLE sqlite_sequence(name,seq,since)'"
       " WHERE name = 'sqlite_sequence';",
       "SQLite 的内部表 sqlite_sequence 的定义不符", "Summary TradeSummary Filler"},
      {"stray table named as SQLite's",
       "CREATE TABLE scratch (x); PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET name = 'sqlite_scratch', tbl_name = 'sqlite_scratch',"
       " sql = 'CREATE TABLE sqlite_scratch (x)' WHERE name = 'scratch';",
       "含有不属于模型的 table sqlite_scratch", "Summary TradeSummary Filler"},
      {"duplicate macro codes",
       "CREATE TABLE m2 AS SELECT * FROM rdm_macro; DROP TABLE rdm_macro;"
       "CREATE TABLE rdm_macro (table_name TEXT, position INTEGER, code TEXT, caption TEXT, expression TEXT);"
       "INSERT INTO rdm_macro SELECT * FROM m2; DROP TABLE m2;"
       "INSERT INTO rdm_macro VALUES ('Summary', 3, 'JZMJ', 'again', '0');",
       "表 Summary 的宏代码 JZMJ 重复", "Summary TradeSummary Filler"},
  };
  for (const TCase& c : cases) {
    const Text file = Build(Text(c.Name) + ".RDM", c.Sql);
    const TOutcome outcome = ReadBoth(file);
    const Text prefix = Format("模型文件 %s 的模型定义不一致：", file);
    EXPECT_EQ(outcome.Strict.substr(0, prefix.size()), prefix) << c.Name;
    EXPECT_NE(outcome.Strict.find(c.Problem), Text::npos) << c.Name << ": " << outcome.Strict;
    const Text problems = outcome.Strict.substr(std::min(prefix.size(), outcome.Strict.size()));
    EXPECT_EQ(outcome.Lenient, Format("模型文件 %s 只读取了一部分：", file) + problems) << c.Name;
    EXPECT_EQ(TableNames(outcome.Model), c.Tables) << c.Name;
    EXPECT_EQ(outcome.Model->GetState(), 1) << c.Name;
    const Text walk = WalkModel(outcome.Model);
    EXPECT_EQ(walk.find("!!"), Text::npos) << c.Name << "\n" << walk;
    // What was kept is a model the engine writes and reads back strictly.
    const Text copy = FFolder / (Text(c.Name) + "-written.RDM");
    EXPECT_EQ(ErrorOf([&] { SaveTestModel(outcome.Model, copy); }), "") << c.Name;
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(WalkModel(LoadTestModel(copy)), walk) << c.Name; }), "") << c.Name;
  }
}

TEST_F(EngineFileTest, LenientReadKeepsEveryConsistentPartOfTheModel) {
  // The surviving parts are whole and exact: fields, records, macros, detail tables.
  const Text file = Build("partial.RDM",
                          "ALTER TABLE \"Summary\" ADD COLUMN \"Ref\" INTEGER;"
                          "INSERT INTO rdm_field VALUES ('Summary', 'Ref', 9, 'Reference', '', 'Ghost');");
  const TOutcome outcome = ReadBoth(file);
  const Text walk = WalkModel(outcome.Model);
  EXPECT_NE(walk.find("field Summary.Amount Float"), Text::npos) << walk;
  EXPECT_EQ(walk.find("Summary.Ref"), Text::npos) << walk;
  EXPECT_NE(walk.find("macro Summary ZJF|直接费|[RGF]+[CLF]"), Text::npos) << walk;
  EXPECT_NE(
      walk.find("record TradeSummary #10 TradeSummaryID=10 Description=[建筑工程] SummaryDetail=detail\n"
                "  record TradeSummary.SummaryDetail #1 Code=[JZMJ]\n"),
      Text::npos)
      << walk;
  EXPECT_EQ(outcome.Model->FindTableIn("BusinessDB", "Filler")->RecordCount(), 3000);
  EXPECT_EQ(outcome.Model->GetProperty("SchemaVersion"), "1");
  // What survived is a consistent model: it saves and reads back strictly.
  const Text copy = FFolder / "partial-copy.RDM";
  SaveTestModel(outcome.Model, copy);
  EXPECT_EQ(WalkModel(LoadTestModel(copy)), walk);
}

TEST_F(EngineFileTest, DamagedFilesRefusedStrictlyAndSalvagedLeniently) {
  const Text good = Build("good.RDM", "");
  const Text bytes = ReadFileBytes(good);
  ASSERT_EQ(bytes.size() % 4096, 0u);
  // Pages of the filler table, from SQLite's own account of the file.
  const Text pages = SqliteShell(good, "SELECT min(pageno), max(pageno) FROM dbstat WHERE name = 'Filler';");
  int first = 0, last = 0;
  ASSERT_EQ(std::sscanf(pages.c_str(), "%d|%d", &first, &last), 2) << pages;
  ASSERT_GT(last - first, 50);

  struct TCase {
    const char* Name;
    Text Bytes;
    const char* Damage;  // in the message; "" for SQLite's own findings
    const char* Tables;
    const char* LeftOut = "";  // in the lenient message
  };
  // An index that disagrees with its table while every page is sound: a macro code changed in
  // the primary key index of the macro list only.
  Text outOfStep;
  ASSERT_NO_FATAL_FAILURE(ChangeIndexKey(good, "sqlite_autoindex_rdm_macro_1", "ZJF", 2, 'G', outOfStep));
  Text corrupt = bytes;
  for (int page = first + 10; page < first + 20; ++page) {
    for (int k = 100; k < 4000; k += 7) corrupt[static_cast<size_t>(page - 1) * 4096 + k] ^= 0x5A;
  }
  // Rows out of order: the middle ID of a table's one page, 300000000, becomes 30000000000 (a
  // varint of the same length). The ends of the key, where the file's ID range is read, stay
  // within 32 bits; the rows a salvage copies do not.
  const Text spread =
      Build("spread.RDM",
            "INSERT INTO rdm_table VALUES ('Spread', 'BusinessDB', 4);"
            "CREATE TABLE \"Spread\" (\"rdm_id\" INTEGER PRIMARY KEY, \"N\" INTEGER);"
            "INSERT INTO rdm_field (table_name, name, position, type) VALUES ('Spread', 'N', 1,"
            " 'Integer');"
            "INSERT INTO \"Spread\" VALUES (1, 1), (300000000, 2), (2000000000, 3);");
  Text disordered = ReadFileBytes(spread);
  {
    const Text page = SqliteShell(spread, "SELECT pageno FROM dbstat WHERE name = 'Spread';");
    const size_t start = static_cast<size_t>(std::atoi(page.c_str()) - 1) * 4096;
    const Text from("\x81\x8f\x86\xc6\x00", 5), to("\xef\xe1\x8e\xd8\x00", 5);
    const size_t at = disordered.find(from, start);
    ASSERT_LT(at, start + 4096);
    disordered.replace(at, from.size(), to);
  }
  const TCase cases[] = {
      {"truncated", bytes.substr(0, static_cast<size_t>(last - 30) * 4096), "文件被截断",
       "Summary TradeSummary"},
      {"uneven length", bytes + Text(100, '\x01'), "文件长度不是页面大小的整数倍",
       "Summary TradeSummary Filler"},
      {"scribbled pages", corrupt, "", "Summary TradeSummary"},
      {"index out of step", outOfStep, "sqlite_autoindex_rdm_macro_1", "Summary TradeSummary Filler"},
      {"IDs out of order", disordered, "out of order", "Summary TradeSummary Filler",
       "表 Spread 的记录 ID 超出范围"},
  };
  for (const TCase& c : cases) {
    const Text file = FFolder / (Text(c.Name) + ".RDM");
    WriteFileBytes(file, c.Bytes);
    const TOutcome outcome = ReadBoth(file);
    const Text prefix = Format("模型文件 %s 已损坏：", file);
    EXPECT_EQ(outcome.Strict.substr(0, prefix.size()), prefix) << c.Name << ": " << outcome.Strict;
    EXPECT_NE(outcome.Strict.find(c.Damage), Text::npos) << c.Name << ": " << outcome.Strict;
    EXPECT_EQ(outcome.StrictKind, TErrorKind::Damaged) << c.Name;
    EXPECT_EQ(outcome.LenientKind, TErrorKind::Damaged) << c.Name;
    const Text lenient = Format("模型文件 %s 只读取了一部分：", file);
    EXPECT_EQ(outcome.Lenient.substr(0, lenient.size()), lenient) << c.Name << ": " << outcome.Lenient;
    EXPECT_EQ(TableNames(outcome.Model), c.Tables) << c.Name << ": " << outcome.Lenient;
    EXPECT_NE(outcome.Lenient.find(c.LeftOut), Text::npos) << c.Name << ": " << outcome.Lenient;
    EXPECT_EQ(outcome.Model->GetState(), 1) << c.Name;
    // Whatever was kept is whole, and a model the engine writes and reads back strictly.
    const Text copy = FFolder / (Text(c.Name) + "-written.RDM");
    EXPECT_EQ(ErrorOf([&] { SaveTestModel(outcome.Model, copy); }), "") << c.Name;
    EXPECT_EQ(ErrorOf([&] { EXPECT_EQ(TableNames(LoadTestModel(copy)), c.Tables) << c.Name; }), "") << c.Name;
    if (const ComPtr<IRDMTable> summary = outcome.Model->FindTableIn("BusinessDB", "Summary")) {
      EXPECT_EQ(summary->RecordCount(), 2) << c.Name;
      EXPECT_EQ(summary->Locate("GrossRateTypeID", 1)->AsFloat("Amount"), 1500.75) << c.Name;
    }
    if (const ComPtr<IRDMTable> filler = outcome.Model->FindTableIn("BusinessDB", "Filler")) {
      EXPECT_EQ(filler->RecordCount(), 3000) << c.Name;
    }
  }
}

TEST_F(EngineFileTest, APageWhoseHeaderIsDamagedIsRefusedWithSQLitesReason) {
  // A page whose type byte is no page type stops the integrity check in the middle of its walk.
  // The refusal says what the sqlite3 shell's check of the same bytes says: the rows the check
  // gave before it stopped, then SQLite's reason (never the connection's message after it).
  const Text good = Build("header.RDM", "");
  const Text bytes = ReadFileBytes(good);
  struct TCase {
    const char* Name;
    const char* Object;  // whose first page is damaged
    const char* Tables;  // what the lenient read keeps
  };
  const TCase cases[] = {
      {"a data page", "Filler", "Summary TradeSummary"},
      {"a page of the macro list's key", "sqlite_autoindex_rdm_macro_1", "Summary TradeSummary Filler"},
  };
  for (const TCase& c : cases) {
    const Text page =
        SqliteShell(good, Format("SELECT max(pageno) FROM dbstat WHERE name = '%s';", Text(c.Object)));
    Text damaged = bytes;
    damaged[static_cast<size_t>(std::atoi(page.c_str()) - 1) * 4096] = '\x00';
    const Text file = FFolder / (Text(c.Name) + ".RDM");
    WriteFileBytes(file, damaged);
    // The shell prints the check's rows and, on its error stream, "...: REASON (CODE)".
    const Text shell = SqliteShell(file, "PRAGMA integrity_check(5);");
    TTextList lines;
    lines.SetText(shell);
    Text rows, reason;
    for (const Text& line : lines) {
      if (StartsText("Runtime error", line) || StartsText("Error:", line)) {
        const size_t from = line.rfind(": ") + 2;
        reason = line.substr(from, line.rfind(" (") - from);
      } else if (!line.empty()) {
        rows += (rows.empty() ? "" : "\n") + line;
      }
    }
    ASSERT_FALSE(reason.empty()) << c.Name << ": " << shell;
    const Text damage = rows + "；" + reason;
    ASSERT_NE(damage.find("btreeInitPage"), Text::npos) << damage;

    const TOutcome outcome = ReadBoth(file);
    EXPECT_EQ(outcome.Strict, Format("模型文件 %s 已损坏：%s", file, damage)) << c.Name;
    EXPECT_EQ(outcome.StrictKind, TErrorKind::Damaged) << c.Name;
    EXPECT_EQ(outcome.Lenient.substr(0, Format("模型文件 %s 只读取了一部分：%s", file, damage).size()),
              Format("模型文件 %s 只读取了一部分：%s", file, damage))
        << c.Name << ": " << outcome.Lenient;
    EXPECT_EQ(TableNames(outcome.Model), c.Tables) << c.Name << ": " << outcome.Lenient;
  }
}

TEST_F(EngineFileTest, AFileReadAgainIsCheckedAgainUnlessItsBytesPassedBefore) {
  // The engine skips the integrity check only for the very bytes that passed it: a damaged
  // copy of the same length (an index out of step, which only the full check finds) read
  // right after the good file is refused, every time, and the good file still reads.
  const Text good = Build("again.RDM", "");
  Text bytes;
  ASSERT_NO_FATAL_FAILURE(ChangeIndexKey(good, "sqlite_autoindex_rdm_macro_1", "ZJF", 2, 'G', bytes));
  const Text damaged = FFolder / "again-out-of-step.RDM";
  WriteFileBytes(damaged, bytes);
  ASSERT_EQ(FileSize(damaged), FileSize(good));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(LoadTestModel(good)->FindTableIn("BusinessDB", "Summary")->RecordCount(), 2) << round;
    EXPECT_EQ(LoadTestModel(good)->FindTableIn("BusinessDB", "Summary")->RecordCount(), 2) << round;
    const Text message = ErrorOf([&] { LoadTestModel(damaged); });
    EXPECT_EQ(message.substr(0, Format("模型文件 %s 已损坏：", damaged).size()),
              Format("模型文件 %s 已损坏：", damaged))
        << round;
    EXPECT_NE(message.find("sqlite_autoindex_rdm_macro_1"), Text::npos) << message;
  }
}

TEST_F(EngineFileTest, TheEnginesOwnIndexesComeFromTheTablesNotFromTheFile) {
  // The file's copies of the engine's indexes (a sub-table's owner index, a lookup index) are
  // not trusted: one that disagrees with its table makes no damage and no wrong answer.
  const Text good =
      Build("own-indexes.RDM",
            "CREATE INDEX \"rdm_ox.TradeSummary.SummaryDetail\" ON \"TradeSummary.SummaryDetail\""
            " (\"rdm_owner\");"
            "CREATE INDEX \"rdm_ix.TradeSummary.SummaryDetail.Code\" ON \"TradeSummary.SummaryDetail\""
            " (\"rdm_owner\", \"Code\");");
  Text bytes;
  ASSERT_NO_FATAL_FAILURE(
      ChangeIndexKey(good, "rdm_ix.TradeSummary.SummaryDetail.Code", "JZMJ", 3, 'X', bytes));
  const Text file = FFolder / "own-indexes-out-of-step.RDM";
  WriteFileBytes(file, bytes);
  EXPECT_NE(SqliteShell(file, "PRAGMA integrity_check;"), "ok\n");

  const ComPtr<IRDMModel> model = LoadTestModel(file);
  const ComPtr<IRDMTable> detail =
      model->FindTableIn("BusinessDB", "TradeSummary")->RecordByID(10)->DetailTable("SummaryDetail");
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->Locate("Code", Text("JZMJ"))->GetID(), 1);
  EXPECT_FALSE(detail->Locate("Code", Text("JZMX")));
  // A file written has every sub-table's owner index, made from the table, and no lookup index.
  const Text copy = FFolder / "own-indexes-written.RDM";
  SaveTestModel(model, copy);
  EXPECT_EQ(SqliteShell(copy,
                        "PRAGMA integrity_check; SELECT name FROM sqlite_schema WHERE type = 'index' AND"
                        " name LIKE 'rdm%' ORDER BY name;"),
            "ok\nrdm_ox.TradeSummary.SummaryDetail\n");
}

TEST_F(EngineFileTest, ASchemaRowNamedOtherwiseThanItsDefinitionIsDamage) {
  // SQLite knows a table or index by its definition's name, and drops a table with the index
  // rows that name it as theirs: a row that disagrees would be left behind (or taken along) by
  // a drop, and a written file would read no more. Such a file is damaged; the lenient read
  // salvages the tables, and what it wrote reads back strictly.
  struct TCase {
    const char* Name;
    const char* Sql;
    const char* Row;
  };
  const TCase cases[] = {
      // The row of the owner index says "summarydetail" where its definition says "SummaryDetail".
      {"misnamed",
       "CREATE INDEX \"rdm_ox.TradeSummary.SummaryDetail\" ON \"TradeSummary.SummaryDetail\""
       " (\"rdm_owner\");"
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET name = 'rdm_ox.TradeSummary.summarydetail'"
       " WHERE name = 'rdm_ox.TradeSummary.SummaryDetail';",
       "rdm_ox.TradeSummary.summarydetail"},
      // SQLite itself refuses a row naming another table, but compares the names ignoring case.
      {"index row of another table",
       "CREATE INDEX \"ix\" ON \"Summary\" (\"Amount\");"
       "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET tbl_name = 'summary' WHERE name = 'ix';",
       "ix"},
      {"key index row of another table",
       "PRAGMA writable_schema = ON;"
       "UPDATE sqlite_schema SET tbl_name = 'rdm_field' WHERE name = 'sqlite_autoindex_rdm_macro_1';",
       "sqlite_autoindex_rdm_macro_1"},
  };
  for (const TCase& c : cases) {
    const Text file = Build(Text(c.Name) + ".RDM", c.Sql);
    const TOutcome outcome = ReadBoth(file);
    EXPECT_EQ(outcome.Strict,
              Format("模型文件 %s 已损坏：数据库结构表中的[%s]与它的定义不符", file, Text(c.Row)))
        << c.Name;
    EXPECT_EQ(TableNames(outcome.Model), "Summary TradeSummary Filler") << c.Name << ": " << outcome.Lenient;
    const Text copy = FFolder / (Text(c.Name) + "-written.RDM");
    SaveTestModel(outcome.Model, copy);
    const ComPtr<IRDMTable> summary = LoadTestModel(copy)->FindTableIn("BusinessDB", "Summary");
    ASSERT_TRUE(summary) << c.Name;
    EXPECT_EQ(summary->RecordCount(), 2) << c.Name;
  }
}

TEST_F(EngineFileTest, ReadingFaultNamesTheFile) {
  const Text file = Build("model.RDM", "");
  TFailNthOperation fault(1, {TFaultOp::OpenFile}, EACCES);
  const TRaisedError raised = RaisedBy([&] { LoadTestModel(file); });
  EXPECT_TRUE(fault.Fired());
  EXPECT_EQ(raised.Message, Format("模型文件 %s 无法读取：无法打开文件“%s”。权限不够", file, file));
  // The system refused the file: nothing is said of the model.
  EXPECT_EQ(raised.Kind, TErrorKind::Environment);
  EXPECT_EQ(raised.Code, EACCES);
}

// The names in a folder.
std::vector<Text> Listing(const Text& folder) {
  std::vector<Text> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(EngineFileTest, WritingReplacesAFileOnlyWhenTheNewOneIsComplete) {
  TModelBuilder b;
  BuildSampleModel(b);
  const Text folder = FFolder / "out/";
  ForceDirectories(folder);
  const Text file = folder + "model.RDM";
  WriteFileBytes(file, "the old file");
  const ComPtr<IRDMModelWriter> writer = GetRDMEngine()->CreateModelWriter();
  EXPECT_EQ(ErrorOf([&] { writer->WriteModelFile(file, b.Model(), false, true); }),
            Format("模型文件 %s 已存在", file));
  EXPECT_EQ(ReadFileBytes(file), "the old file");

  for (const TFaultOp op : {TFaultOp::CreateFile, TFaultOp::Write, TFaultOp::Flush, TFaultOp::Rename}) {
    Text message;
    {
      TFailNthOperation fault(1, {op});
      message = ErrorOf([&] { writer->WriteModelFile(file, b.Model(), true, true); });
      EXPECT_TRUE(fault.Fired()) << static_cast<int>(op);
    }
    const Text prefix = Format("模型文件 %s 无法写入：", file);
    EXPECT_EQ(message.substr(0, prefix.size()), prefix) << static_cast<int>(op);
    EXPECT_EQ(ReadFileBytes(file), "the old file") << static_cast<int>(op);
    EXPECT_EQ(Listing(folder), std::vector<Text>{"model.RDM"}) << static_cast<int>(op);
  }
  writer->WriteModelFile(file, b.Model(), true, false);
  EXPECT_EQ(WalkModel(LoadTestModel(file)), WalkModel(b.Model()));
  EXPECT_EQ(Listing(folder), std::vector<Text>{"model.RDM"});

  const Text nowhere = FFolder / "missing/model.RDM";
  EXPECT_EQ(ErrorOf([&] { writer->WriteModelFile(nowhere, b.Model(), true, true); }).substr(0, 20),
            Format("模型文件 %s 无法写入：", nowhere).substr(0, 20));
  EXPECT_FALSE(DirectoryExists(FFolder / "missing"));
  EXPECT_EQ(ErrorOf([&] { writer->WriteModelFile(folder, b.Model(), true, true); }),
            Format("模型文件 %s 无法写入：不是文件名", folder));
}

// A disk that fills up while a model is written is the system's fault, with the system's number
// and text after the engine's message: never a damaged model.
TEST_F(EngineFileTest, AFullDiskWhileWritingIsTheSystemsFaultNotTheModels) {
  TModelBuilder b;
  BuildSampleModel(b);
  const Text folder = FFolder / "full/";
  ForceDirectories(folder);
  const Text file = folder + "model.RDM";
  WriteFileBytes(file, "the old file");
  const ComPtr<IRDMModelWriter> writer = GetRDMEngine()->CreateModelWriter();
  const ComPtr<IRDMPrivateModelWriter> own = Supports<IRDMPrivateModelWriter>(writer);
  ASSERT_TRUE(own);
  struct TCase {
    const char* Name;
    TFaultOp Op;
    int Error;
    const char* Step;    // the platform's message of the step, up to the hidden file's name
    const char* Reason;  // and after it
  };
  const TCase cases[] = {
      {"a write", TFaultOp::Write, ENOSPC, "写入文件“", "”失败。设备上没有空间"},
      {"putting the data on disk", TFaultOp::Flush, ENOSPC, "无法将文件“", "”写入磁盘。设备上没有空间"},
      {"a write over the quota", TFaultOp::Write, EDQUOT, "写入文件“", "”失败。超出磁盘限额"},
  };
  for (const TCase& c : cases) {
    for (const bool privately : {false, true}) {
      SCOPED_TRACE(Text(c.Name) + (privately ? ", private" : ""));
      TRaisedError raised;
      {
        TFailNthOperation full(1, {c.Op}, c.Error);
        raised = RaisedBy([&] {
          if (privately) {
            own->WritePrivateModelFile(file, b.Model(), true, true);
          } else {
            writer->WriteModelFile(file, b.Model(), true, true);
          }
        });
        EXPECT_TRUE(full.Fired());
      }
      EXPECT_EQ(raised.Kind, TErrorKind::Environment);
      EXPECT_EQ(raised.Code, c.Error);
      const Text start = Format("模型文件 %s 无法写入：", file) + c.Step + folder + ".kpj5-";
      EXPECT_EQ(raised.Message.substr(0, start.size()), start) << raised.Message;
      const Text end = c.Reason;
      ASSERT_GE(raised.Message.size(), end.size());
      EXPECT_EQ(raised.Message.substr(raised.Message.size() - end.size()), end) << raised.Message;
      EXPECT_EQ(ReadFileBytes(file), "the old file");
      EXPECT_EQ(Listing(folder), std::vector<Text>{"model.RDM"});
    }
  }
}

// A file's permission bits.
std::uint32_t ModeOf(const Text& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(EngineFileTest, PrivateFilesAreTheOwnersAloneOthersAreMadeAsAnyNewFile) {
  TModelBuilder b;
  BuildSampleModel(b);
  const ComPtr<IRDMModelWriter> writer = GetRDMEngine()->CreateModelWriter();
  const ComPtr<IRDMPrivateModelWriter> own = Supports<IRDMPrivateModelWriter>(writer);
  ASSERT_TRUE(own);
  const mode_t mask = ::umask(022);
  ::umask(mask);
  const Text folder = FFolder / "modes/";
  ForceDirectories(folder);
  // The files others may read (a user's report) are new files, whatever the old one was.
  const Text plain = folder + "plain.RDM";
  writer->WriteModelFile(plain, b.Model(), true, true);
  EXPECT_EQ(ModeOf(plain), 0666u & ~mask);
  ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
  writer->WriteModelFile(plain, b.Model(), true, true);
  EXPECT_EQ(ModeOf(plain), 0666u & ~mask);
  // Private files are the owner's alone, new or replacing a file anyone could read.
  const Text mine = folder + "mine.RDM";
  own->WritePrivateModelFile(mine, b.Model(), false, true);
  EXPECT_EQ(ModeOf(mine), 0600u);
  ASSERT_EQ(::chmod(plain.c_str(), 0666), 0);
  own->WritePrivateModelFile(plain, b.Model(), true, false);
  EXPECT_EQ(ModeOf(plain), 0600u);
  EXPECT_EQ(WalkModel(LoadTestModel(plain)), WalkModel(b.Model()));
  EXPECT_EQ(ErrorOf([&] { own->WritePrivateModelFile(mine, b.Model(), false, true); }),
            Format("模型文件 %s 已存在", mine));
  // A file that cannot be made private is not written.
  ASSERT_EQ(::chmod(plain.c_str(), 0644), 0);
  const Text before = ReadFileBytes(plain);
  Text message;
  {
    TFailNthOperation fault(1, {TFaultOp::SetAttributes});
    message = ErrorOf([&] { own->WritePrivateModelFile(plain, b.Model(), true, true); });
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_EQ(message.substr(0, Format("模型文件 %s 无法写入：", plain).size()),
            Format("模型文件 %s 无法写入：", plain));
  EXPECT_EQ(ReadFileBytes(plain), before);
  EXPECT_EQ(ModeOf(plain), 0644u);
  EXPECT_EQ(Listing(folder), (std::vector<Text>{"mine.RDM", "plain.RDM"}));
}

TEST_F(EngineFileTest, CompactWritesNoFreePages) {
  TModelBuilder b;
  b.Database("BusinessDB").Table("Filler", {{"Text", TRDMFieldType::String}});
  b.Script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
      " INSERT INTO \"Filler\" (\"Text\") SELECT printf('%0300d', i) FROM n;"
      "DELETE FROM \"Filler\" WHERE \"rdm_id\" > 100;");
  const Text loose = FFolder / "loose.RDM";
  const Text compact = FFolder / "compact.RDM";
  GetRDMEngine()->CreateModelWriter()->WriteModelFile(loose, b.Model(), true, false);
  GetRDMEngine()->CreateModelWriter()->WriteModelFile(compact, b.Model(), true, true);
  EXPECT_NE(SqliteShell(loose, "PRAGMA freelist_count;"), "0\n");
  EXPECT_EQ(SqliteShell(compact, "PRAGMA freelist_count;"), "0\n");
  EXPECT_LT(FileSize(compact), FileSize(loose));
  EXPECT_EQ(WalkModel(LoadTestModel(loose)), WalkModel(LoadTestModel(compact)));
  EXPECT_EQ(SqliteShell(compact, "PRAGMA integrity_check;"), "ok\n");
}

TEST_F(EngineFileTest, CopiesAreDeepAndFilesAreRecognised) {
  TModelBuilder b;
  BuildSampleModel(b);
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  const ComPtr<IRDMModel> copy = engine->CopyModel(b.Model());
  EXPECT_EQ(WalkModel(copy), WalkModel(b.Model()));
  engine->CreateModelEditor(copy)->SetString("Summary", 1, "Code", "changed");
  EXPECT_EQ(b.Model()->FindTableIn("BusinessDB", "Summary")->RecordByID(1)->AsString("Code"), "A");
  EXPECT_EQ(copy->FindTableIn("BusinessDB", "Summary")->RecordByID(1)->AsString("Code"), "changed");

  const Text model = FFolder / "model.RDM";
  b.SaveTo(model);
  const Text plain = FFolder / "plain.db";
  SqliteShell(plain, "CREATE TABLE t (x);");
  const Text text = FFolder / "text.RDM";
  WriteFileBytes(text, Text(200, 'x'));
  EXPECT_TRUE(engine->IsModelFile(model));
  EXPECT_FALSE(engine->IsModelFile(plain));
  EXPECT_FALSE(engine->IsModelFile(text));
  EXPECT_FALSE(engine->IsModelFile(FFolder / "missing.RDM"));
  EXPECT_FALSE(engine->IsModelFile(FFolder.Path()));
}

// A model of some other engine: the engine's own operations refuse it.
class TForeignModel : public TInterfacedObject<IRDMModel> {
 public:
  ComPtr<IRDMTable> FindTableIn(const Text&, const Text&) override { return {}; }
  ComPtr<IRDMDatabase> GetDatabase(std::int32_t) override { return {}; }
  std::int32_t DatabaseCount() override { return 0; }
  void SetState(std::int32_t) override {}
  std::int32_t GetState() override { return 0; }
  Text GetProperty(const Text&) override { return Text(); }
  void SetProperty(const Text&, const Text&) override {}
};

TEST_F(EngineFileTest, ModelsAndDefinitionsOfOtherEnginesAreRefused) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  const ComPtr<IRDMModel> foreign = MakeInterface<IRDMModel, TForeignModel>();
  const Text file = FFolder / "model.RDM";
  EXPECT_EQ(ErrorOf([&] { engine->CreateModelReader()->ReadModelFile(file, foreign, false); }),
            "模型不属于本数据引擎");
  EXPECT_EQ(ErrorOf([&] { engine->CreateModelWriter()->WriteModelFile(file, foreign, true, true); }),
            "模型不属于本数据引擎");
  EXPECT_EQ(ErrorOf([&] { engine->CreateModelEditor(foreign); }), "模型不属于本数据引擎");
  EXPECT_EQ(ErrorOf([&] { engine->CreateModelReader()->ReadModelFile(file, nullptr, false); }),
            "模型不属于本数据引擎");
  EXPECT_FALSE(FileExists(file));
  EXPECT_TRUE(engine->CreateModel(true, nullptr));
  EXPECT_EQ(engine->GetModelDefinition()->GetLayoutVersion(), 1);
}

}  // namespace
