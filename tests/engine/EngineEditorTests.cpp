// The model editor and SQL scripts: what they change, that the read interfaces see it at
// once, what they refuse (leaving the model as it was), and that names and values never
// change what a statement does.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/RDMEngineUtils.h"
#include "engine/ModelWalk.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

using F = TRDMFieldType;

// Sets up a new sample model for each test, since GoogleTest constructs the fixture anew, so edits
// in one test cannot reach another. The tests change the model through the editor or SQL scripts,
// read it back through the model interfaces, and often save it to the scratch folder to inspect
// the file with the SQLite shell or load it again. WalkModel turns a model into text, so comparing
// two walks shows whether anything it covers has changed. New tables go into BusinessDB, which is
// where Table looks them up.
class EngineEditorTest : public ::testing::Test {
 protected:
  EngineEditorTest() {
    BuildSampleModel(FBuilder);
    FBuilder.InDatabase("BusinessDB");
  }

  // Repeated calls must reach the same editor: an update can be ended only by the editor that
  // began it, and the tests call BeginUpdate and EndUpdate through separate calls of this method.
  IRDMModelEditor& Editor() { return *FBuilder.Editor(); }
  ComPtr<IRDMModel> Model() { return FBuilder.Model(); }
  // Looks the table up afresh at each call and gives null when it is gone, so it shows the current
  // metadata. Tests that check older objects keep their own pointer instead.
  ComPtr<IRDMTable> Table(const Text& name) { return Model()->FindTableIn("BusinessDB", name); }

  TModelBuilder FBuilder;
  TScratchFolder FFolder{"engine-editor"};
};

// One misuse of the editor. The action receives the editor as a parameter, so the table of cases
// needs no captures, and Name identifies the case when an expectation fails.
struct TRefusal {
  const char* Name;
  std::function<void(IRDMModelEditor&)> Action;
  const char* Message;
};

TEST_F(EngineEditorTest, RefusalsNameTheirCauseAndChangeNothing) {
  // Database, table and field names clash whatever their letter case, as businessdb, bidnode and
  // AMOUNT show, but macro codes are case-sensitive: JZMJ is taken while jzmj is not found. Table
  // names are unique across databases. Detail record IDs are unique across the whole sub-table,
  // not per owner: ID 1 is refused under record 20 although it belongs to record 10.
  const std::vector<TRefusal> cases = {
      {"empty database name", [](auto& e) { e.AddDatabase(""); }, "名称“”不可用：为空"},
      {"database again, other case", [](auto& e) { e.AddDatabase("businessdb"); },
       "数据库 businessdb 已存在"},
      {"dot in a table name", [](auto& e) { e.AddTable("BusinessDB", "a.b"); }, "名称“a.b”不可用：含有“.”"},
      {"reserved prefix", [](auto& e) { e.AddTable("BusinessDB", "RDM_x"); },
       "名称“RDM_x”不可用：以保留的前缀开头"},
      {"sqlite prefix", [](auto& e) { e.AddTable("BusinessDB", "sqlite_x"); },
       "名称“sqlite_x”不可用：以保留的前缀开头"},
      {"control character", [](auto& e) { e.AddField("Summary", "a\tb", F::Integer, ""); },
       "名称“a\tb”不可用：含有控制字符"},
      {"table in no database", [](auto& e) { e.AddTable("NoDB", "T"); }, "模型没有数据库 NoDB"},
      {"table name taken in another database", [](auto& e) { e.AddTable("BusinessDB", "bidnode"); },
       "表 bidnode 已存在"},
      {"field of no table", [](auto& e) { e.AddField("Nothing", "F", F::Integer, ""); },
       "模型没有表 Nothing"},
      {"field again, other case", [](auto& e) { e.AddField("Summary", "AMOUNT", F::Float, ""); },
       "表 Summary 已有字段 AMOUNT"},
      {"reference to nothing", [](auto& e) { e.AddField("Summary", "R", F::Reference, "Nothing"); },
       "表 Summary 字段 R 的引用表 Nothing 不可用"},
      {"reference into another database",
       [](auto& e) { e.AddField("Summary", "R", F::Reference, "BidNode"); },
       "表 Summary 字段 R 的引用表 BidNode 不可用"},
      {"referenced table on a plain field",
       [](auto& e) { e.AddField("Summary", "R", F::Integer, "Resource"); },
       "表 Summary 字段 R 的引用表 Resource 不可用"},
      {"unknown field type", [](auto& e) { e.AddField("Summary", "R", static_cast<F>(9), ""); },
       "表 Summary 字段 R 的类型 9 未知"},
      {"ID in use", [](auto& e) { e.AddRecord("Summary", 2); }, "表 Summary 已有 ID 为 2 的记录"},
      {"record of a sub-table", [](auto& e) { e.AddRecord("TradeSummary.SummaryDetail", 0); },
       "子表 TradeSummary.SummaryDetail 的记录只能加入明细表"},
      {"text into an integer", [](auto& e) { e.SetString("Summary", 1, "GrossRateTypeID", "1"); },
       "表 Summary 字段 GrossRateTypeID 的类型不接受这个值"},
      {"float into an integer", [](auto& e) { e.SetFloat("Summary", 1, "GrossRateTypeID", 1.5); },
       "表 Summary 字段 GrossRateTypeID 的类型不接受这个值"},
      {"value of a sub-table field", [](auto& e) { e.SetNull("TradeSummary", 10, "SummaryDetail"); },
       "表 TradeSummary 字段 SummaryDetail 的类型不接受这个值"},
      {"value of no field", [](auto& e) { e.SetInteger("Summary", 1, "Nothing", 1); },
       "表 Summary 没有字段 Nothing"},
      {"value of no record", [](auto& e) { e.SetInteger("Summary", 99, "GrossRateTypeID", 1); },
       "表 Summary 没有 ID 为 99 的记录"},
      {"removing no record", [](auto& e) { e.DeleteRecord("Summary", 99); },
       "表 Summary 没有 ID 为 99 的记录"},
      {"detail table of a plain field", [](auto& e) { e.CreateDetailTable("Summary", 1, "Code"); },
       "表 Summary 字段 Code 不是子表字段"},
      {"detail table of no record",
       [](auto& e) { e.AddDetailRecord("TradeSummary", 99, "SummaryDetail", 0); },
       "表 TradeSummary 没有 ID 为 99 的记录"},
      {"detail record ID in use", [](auto& e) { e.AddDetailRecord("TradeSummary", 20, "SummaryDetail", 1); },
       "表 TradeSummary.SummaryDetail 已有 ID 为 1 的记录"},
      {"macro code again", [](auto& e) { e.AddMacro("Summary", "JZMJ", "x", "y"); },
       "表 Summary 的宏代码 JZMJ 已存在"},
      {"empty macro code", [](auto& e) { e.AddMacro("Summary", "", "x", "y"); },
       "表 Summary 的宏代码不能为空"},
      {"removing no macro", [](auto& e) { e.DeleteMacro("Summary", "jzmj"); }, "表 Summary 没有宏代码 jzmj"},
      {"field text of no field", [](auto& e) { e.SetFieldText("Resource", "Nothing", "x"); },
       "表 Resource 没有字段 Nothing"},
      {"empty property name", [](auto& e) { e.SetProperty("", "x"); }, "属性名不能为空"},
  };
  // Taken once for all the cases. They share one model, so a refusal that left something behind
  // would fail its own comparison and those that follow.
  const Text before = WalkModel(Model());
  for (const TRefusal& c : cases) {
    const TRaisedError refused = RaisedBy([&] { c.Action(Editor()); });
    EXPECT_EQ(refused.Message, c.Message) << c.Name;
    // Wrong calls to the editor are reported as Bug, whereas a failing script is reported as
    // ProjectData; code that sorts errors by kind depends on the difference.
    EXPECT_EQ(refused.Kind, TErrorKind::Bug) << c.Name << ": the caller's misuse";
    EXPECT_EQ(WalkModel(Model()), before) << c.Name;
  }
}

TEST_F(EngineEditorTest, NamesAndValuesNeverChangeWhatAStatementDoes) {
  // The double quote would end a quoted SQL name if it were not doubled, and the rest would then
  // run as a statement of its own. The value below tries the same with the single quote that ends
  // a string literal.
  const Text table = "Say \"hi\"; DROP TABLE Summary; --";
  const Text field = "it's \"x\"";
  const Text value = "'); DELETE FROM \"Summary\"; --";
  FBuilder.Schema("Summary").Fields({{"O'Neil \"q\"", F::String}});
  // The Ref field points at the table being created, so a table must be able to reference itself.
  // The first record gets ID 1 and its Ref of 1 leads back to itself, which the ReferencedRecord
  // check below follows.
  FBuilder.Table(table, {{field, F::String}, {"Ref", F::Reference, table}})
      .Record({{field, value}, {"Ref", 1}})
      .Macro(value, value, value)
      .SubTable(field + " sub", {{field, F::Float}})
      .Detail(1, field + " sub", {{field, 2.5}});
  const ComPtr<IRDMTable> t = Table(table);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Locate(field, value)->GetFieldValue("Ref")->ReferencedRecord()->GetID(), 1);
  EXPECT_EQ(t->GetSchema()->GetMacroList()->FindMacro(value)->GetMacroExpression(), value);
  EXPECT_EQ(t->RecordByID(1)->DetailTable(field + " sub")->GetRecord(0)->AsFloat(field), 2.5);
  // Four records is the sample's count: neither the DROP in the table name nor the DELETE in the
  // value has run.
  EXPECT_EQ(Table("Summary")->RecordCount(), 4);
  const Text file = FFolder / "names.RDM";
  FBuilder.SaveTo(file);
  EXPECT_EQ(SqliteShell(file, "SELECT count(*) FROM \"Summary\";"), "4\n");
  // Asks SQLite itself for the stored names, with inner double quotes doubled, so the check does
  // not lean on the engine's own quoting. The value comes back character for character.
  EXPECT_EQ(SqliteShell(file, "SELECT \"it's \"\"x\"\"\" FROM \"Say \"\"hi\"\"; DROP TABLE Summary; --\";"),
            value + "\n");
  EXPECT_EQ(WalkModel(LoadTestModel(file)), WalkModel(Model()));
}

TEST_F(EngineEditorTest, RecordIDsAreNotReusedAndChosenOnesAdvanceTheNext) {
  FBuilder.Table("Plain", {{"N", F::Integer}});
  for (int i = 1; i <= 3; ++i) FBuilder.Record({{"N", i}});
  Editor().DeleteRecord("Plain", 3);
  // An ID of 0 asks for the next one. Record 3 was the highest and has been deleted, yet the
  // answer is 4, so the next ID does not come from the records still present.
  EXPECT_EQ(Editor().AddRecord("Plain", 0), 4);
  EXPECT_EQ(Editor().AddRecord("Plain", 100), 100);
  // A negative ID asks for the next one just as 0 does, and the chosen 100 has moved it on to 101.
  EXPECT_EQ(Editor().AddRecord("Plain", -5), 101);
  EXPECT_EQ(Editor().AddRecord("Plain", 3), 3);  // a free ID may be chosen again
  const ComPtr<IRDMTable> plain = Table("Plain");
  std::vector<std::int32_t> ids;
  for (std::int32_t i = 0; i < plain->RecordCount(); ++i) ids.push_back(plain->GetRecord(i)->GetID());
  // Records are listed by ID and not in the order they were added: 3 was added last and still
  // comes third.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 100, 101}));
  // The next ID survives a save and a read.
  const Text file = FFolder / "ids.RDM";
  // With 101 gone the highest ID left is 100. A next ID worked out from the records would be 101
  // after loading, so the 102 expected below shows that the counter itself is saved.
  Editor().DeleteRecord("Plain", 101);
  FBuilder.SaveTo(file);
  TModelBuilder reread(LoadTestModel(file));
  EXPECT_EQ(reread.Editor()->AddRecord("Plain", 0), 102);
}

TEST_F(EngineEditorTest, RemovingARecordRemovesItsDetailTables) {
  // Puts a sub-table inside a sub-table, so that removing the outer record has to reach two levels
  // down.
  FBuilder.Schema("TradeSummary.SummaryDetail").SubTable("Lines", {{"Code", F::String}});
  FBuilder.Schema("TradeSummary");
  const ComPtr<IRDMTable> detail = Table("TradeSummary")->RecordByID(10)->DetailTable("SummaryDetail");
  const std::int32_t inner = detail->GetRecord(0)->GetID();
  Editor().AddDetailRecord("TradeSummary.SummaryDetail", inner, "Lines", 0);
  Editor().DeleteRecord("TradeSummary", 10);
  EXPECT_FALSE(Table("TradeSummary")->RecordByID(10));
  // The detail table was fetched before its owner was deleted; it stays usable and reports no
  // records.
  EXPECT_EQ(detail->RecordCount(), 0);
  const Text file = FFolder / "delete.RDM";
  FBuilder.SaveTo(file);
  // Counts the rows of both sub-tables in the saved file, whoever owns them. Rows left without an
  // owner would not be reachable through any record, so the read interfaces alone could miss them.
  EXPECT_EQ(SqliteShell(file,
                        "SELECT count(*) FROM \"TradeSummary.SummaryDetail\";"
                        " SELECT count(*) FROM \"TradeSummary.SummaryDetail.Lines\";"),
            "0\n0\n");
}

TEST_F(EngineEditorTest, ObjectsHandedOutSeeEveryChange) {
  // These objects are fetched once and kept throughout; the expectations below go through them, so
  // a copy made at fetch time would show up as stale.
  const ComPtr<IRDMTable> summary = Table("Summary");
  const ComPtr<IRDMRecord> record = summary->RecordByID(1);
  const ComPtr<IRDMMacroList> macros = summary->GetSchema()->GetMacroList();
  const ComPtr<IRDMFieldDefs> fields = summary->GetSchema()->GetFieldDefs();
  const ComPtr<IRDMTable> detail = Table("GrossRateTempletDict")->RecordByID(8)->DetailTable("TempletDetail");
  ASSERT_EQ(summary->RecordCount(), 4);
  // Runs the lookup while there is no match, so a remembered miss would make the same lookup fail
  // after the code has been set to Z.
  ASSERT_FALSE(summary->Locate("Code", Text("Z")));

  Editor().SetString("Summary", 1, "Code", "Z");
  EXPECT_EQ(record->AsString("Code"), "Z");
  EXPECT_EQ(summary->Locate("Code", Text("Z"))->GetID(), 1);
  Editor().AddRecord("Summary", 0);
  EXPECT_EQ(summary->RecordCount(), 5);
  Editor().AddMacro("Summary", "NEW", "新", "1");
  EXPECT_EQ(macros->MacroCount(), 4);
  // A new macro goes to the end of the list: there were three, so it takes position 3.
  EXPECT_EQ(macros->IndexOfMacro("NEW"), 3);
  Editor().AddDetailRecord("GrossRateTempletDict", 8, "TempletDetail", 0);
  EXPECT_EQ(detail->RecordCount(), 1);
  Editor().ExecuteScript(
      "ALTER TABLE \"Summary\" ADD COLUMN \"Rate\" REAL; UPDATE \"Summary\" SET \"Rate\" = 0.5;");
  EXPECT_EQ(fields->FieldDefCount(), 5);
  EXPECT_EQ(fields->FindFieldDef("Rate")->GetFieldType(), F::Float);
  EXPECT_EQ(record->AsFloat("Rate"), 0.5);
  EXPECT_EQ(summary->Locate("Code", Text("Z"))->AsFloat("Rate"), 0.5);  // lookups survive the script
  // The script changes the value in SQL without going through SetString. The old code Z must stop
  // matching and the new Y must be found, so lookups may not rely on what was indexed before the
  // script.
  Editor().ExecuteScript("UPDATE \"Summary\" SET \"Code\" = 'Y' WHERE \"rdm_id\" = 1;");
  EXPECT_FALSE(summary->Locate("Code", Text("Z")));
  EXPECT_EQ(summary->Locate("Code", Text("Y"))->GetID(), 1);
  Editor().DeleteRecord("Summary", 1);
  // A record object outlives its record, but reading from it then raises an error naming the table
  // and the ID instead of giving an empty value.
  EXPECT_EQ(ErrorOf([&] { record->AsString("Code"); }), "表 Summary 没有 ID 为 1 的记录");
  EXPECT_EQ(summary->RecordCount(), 4);
  Editor().ExecuteScript("DROP TABLE \"Summary\";");
  EXPECT_FALSE(Table("Summary"));
  // A table object whose table was dropped acts as an empty table: no records, no matches and no
  // macros, and no error.
  EXPECT_EQ(summary->RecordCount(), 0);
  EXPECT_FALSE(summary->Locate("Code", Text("Y")));
  EXPECT_EQ(macros->MacroCount(), 0);
}

TEST_F(EngineEditorTest, CleanupClearsRulesAndRemovesAMacroThroughTheReadInterfaces) {
  // What the comparers' fallback loading does to a model it could read.
  const ComPtr<IRDMTable> resource = Model()->FindTableIn("BusinessDB", "Resource");
  for (const char* name : {"SWCFactor", "PrimaryMaterialFactor"}) {
    resource->GetSchema()->GetFieldDefs()->FindFieldDef(name)->SetFieldText("");
  }
  const ComPtr<IRDMFieldDef> detail = Model()
                                          ->FindTableIn("BusinessDB", "TradeSummary")
                                          ->GetSchema()
                                          ->GetFieldDefs()
                                          ->FindFieldDef("SummaryDetail");
  const ComPtr<IRDMMacroList> macros =
      Supports<IRDMSubTableField>(detail)->GetSubTableSchema()->GetMacroList();
  const std::int32_t position = macros->IndexOfMacro("JZMJ");
  ASSERT_EQ(position, 1);
  // DeleteMacro takes a position, so the code has to be looked up first. The later macros move up:
  // GF goes from position 2 to 1, and a position kept from before the call would then mean another
  // macro.
  macros->DeleteMacro(position);
  macros->DeleteMacro(7);   // outside the list: nothing
  macros->DeleteMacro(-1);  // likewise
  ASSERT_EQ(macros->MacroCount(), 2);
  EXPECT_EQ(macros->GetMacro(0)->GetMacroCode(), "QDF");
  EXPECT_EQ(macros->GetMacro(1)->GetMacroCode(), "GF");
  EXPECT_EQ(macros->IndexOfMacro("JZMJ"), -1);
  Model()->SetState(2);
  const Text file = FFolder / "cleaned.RDM";
  FBuilder.SaveTo(file);
  // The shell prints one row per line, so the empty text after each equals sign shows the cleared
  // rules, and the last line is the state set above, stored as the property ModelState.
  EXPECT_EQ(SqliteShell(file,
                        "SELECT name || '=' || text FROM rdm_field WHERE table_name = 'Resource'"
                        " ORDER BY position; SELECT value FROM rdm_property WHERE name = 'ModelState';"),
            "Name=\nSWCFactor=\nPrimaryMaterialFactor=\n2\n");
  // Values stay what they were: only the rules go.
  EXPECT_EQ(LoadTestModel(file)->FindTableIn("BusinessDB", "Resource")->GetRecord(0)->AsFloat("SWCFactor"),
            0.1);
}

TEST_F(EngineEditorTest, ScriptsFollowedByTheMetadata) {
  // The engine gets plain SQL here and must derive the fields, sub-tables, references and macros
  // from the resulting tables. The statements build on each other: the sub-table column goes
  // before its table is dropped, and the new Code column is filled after it is added.
  Editor().ExecuteScript(R"sql(
    -- a new table joins the first database
    CREATE TABLE "Unit" ("rdm_id" INTEGER PRIMARY KEY AUTOINCREMENT, "Name" TEXT, "Count" INTEGER, "Price" NUMERIC);
    INSERT INTO "Unit" ("Name", "Count", "Price") VALUES ('m', 3, 1.5), ('kg', 4, 2);
    /* columns come and go */
    ALTER TABLE "TradeSummary" DROP COLUMN "Description";
    ALTER TABLE "TradeSummary" ADD COLUMN "Code" TEXT;
    UPDATE "TradeSummary" SET "Code" = 'C' || "TradeSummaryID";
    -- a sub-table field's column takes its sub-table along
    ALTER TABLE "GrossRateTempletDict" DROP COLUMN "TempletDetail";
    -- the references into a dropped table become integers
    DROP TABLE "GrossRateTempletDict";
    DELETE FROM "rdm_macro" WHERE "table_name" = 'Summary' AND "code" = 'JZMJ';
    UPDATE "rdm_field" SET "text" = 'rule' WHERE "table_name" = 'Summary' AND "name" = 'Amount';
  )sql");
  const ComPtr<IRDMTable> unit = Table("Unit");
  ASSERT_TRUE(unit);
  EXPECT_EQ(Model()->GetDatabase(0)->GetTableList()->GetTable(5)->GetTableName(), "Unit");
  const ComPtr<IRDMFieldDefs> fields = unit->GetSchema()->GetFieldDefs();
  // Field types follow the declared column types: TEXT becomes String, INTEGER becomes Integer and
  // NUMERIC becomes Float. The price of kg is written as the whole number 2 and still reads as
  // 2.0.
  EXPECT_EQ(fields->FindFieldDef("Name")->GetFieldType(), F::String);
  EXPECT_EQ(fields->FindFieldDef("Count")->GetFieldType(), F::Integer);
  EXPECT_EQ(fields->FindFieldDef("Price")->GetFieldType(), F::Float);
  EXPECT_EQ(unit->Locate("Name", Text("kg"))->AsFloat("Price"), 2.0);
  const ComPtr<IRDMTable> trade = Table("TradeSummary");
  EXPECT_FALSE(trade->GetSchema()->GetFieldDefs()->FindFieldDef("Description"));
  // The script joins 'C' with the TradeSummaryID, so the record with ID 20 carries C20.
  EXPECT_EQ(trade->Locate("Code", Text("C20"))->GetID(), 20);
  EXPECT_FALSE(Table("GrossRateTempletDict"));
  const ComPtr<IRDMFieldDef> ref =
      Table("GrossRateTempletItem")->GetSchema()->GetFieldDefs()->FindFieldDef("GrossRateTempletID");
  EXPECT_EQ(ref->GetFieldType(), F::Integer);
  // Losing the referenced table changes the field's type but not its content: the reference to
  // record 7 stays as the integer 7.
  EXPECT_EQ(Table("GrossRateTempletItem")->GetRecord(0)->AsInteger("GrossRateTempletID"), 7);
  EXPECT_EQ(Table("Summary")->GetSchema()->GetMacroList()->IndexOfMacro("JZMJ"), -1);
  EXPECT_EQ(Table("Summary")->GetSchema()->GetFieldDefs()->FindFieldDef("Amount")->GetFieldText(), "rule");
  // The result is a consistent model file.
  const Text file = FFolder / "scripted.RDM";
  FBuilder.SaveTo(file);
  EXPECT_EQ(WalkModel(LoadTestModel(file)), WalkModel(Model()));
  // The pattern also matches names that continue after GrossRateTempletDict, so a sub-table left
  // over from the dropped table would be counted as well.
  EXPECT_EQ(SqliteShell(file, "SELECT count(*) FROM sqlite_schema WHERE name LIKE 'GrossRateTempletDict%';"),
            "0\n");
}

TEST_F(EngineEditorTest, AFailingScriptIsRolledBackAndNamesItsStatement) {
  struct TCase {
    const char* Script;
    const char* Message;
  };
  // Statements are counted from 1, and the message repeats the failing one without its semicolon
  // and surrounding blanks. Several cases first delete all records of Summary, so that a missing
  // rollback would show. Transaction statements are refused because a COMMIT inside the script
  // would make that DELETE permanent before the script had succeeded. Other scripts run without an
  // SQL error but leave tables or objects that do not form a model, and these must be rolled back
  // too.
  const TCase cases[] = {
      {"UPDATE \"Summary\" SET \"Amount\" = 0;\n  UPDATE \"Nope\" SET x = 1 ;\nDELETE FROM \"Summary\";",
       "脚本第 2 条语句执行失败：no such table: Nope\r\nUPDATE \"Nope\" SET x = 1"},
      {"DELETE FROM \"Summary\"; COMMIT; DELETE FROM \"TradeSummary\";",
       "脚本第 2 条语句执行失败：脚本不得开始或结束事务\r\nCOMMIT"},
      {"BEGIN; DELETE FROM \"Summary\";", "脚本第 1 条语句执行失败：脚本不得开始或结束事务\r\nBEGIN"},
      {"SAVEPOINT a; DELETE FROM \"Summary\";",
       "脚本第 1 条语句执行失败：脚本不得开始或结束事务\r\nSAVEPOINT a"},
      {"DELETE FROM \"Summary\"; ATTACH ':memory:' AS x;",
       "脚本第 2 条语句执行失败：脚本不得开始或结束事务\r\nATTACH ':memory:' AS x"},
      {"INSERT INTO \"Summary\" (\"rdm_id\") VALUES (1);",
       "脚本第 1 条语句执行失败：UNIQUE constraint failed: Summary.rdm_id\r\nINSERT INTO \"Summary\" "
       "(\"rdm_id\") VALUES (1)"},
      {"CREATE TABLE \"NoId\" (\"Name\" TEXT);", "脚本执行后模型不一致：表 NoId 没有整数主键列 rdm_id"},
      {"ALTER TABLE \"Summary\" ADD COLUMN \"Data\" BLOB;",
       "表 Summary 的列 Data 的类型“BLOB”不对应任何字段类型"},
      {"CREATE TABLE \"A.B\" (\"rdm_id\" INTEGER PRIMARY KEY);",
       "表 A.B 不是模型的表（子表须由子表字段建立）"},
      {"DROP TABLE \"TradeSummary.SummaryDetail\";",
       "表 TradeSummary 的子表 TradeSummary.SummaryDetail 不能离开其子表字段 SummaryDetail 单独删除"},
      {"UPDATE \"rdm_field\" SET \"type\" = 'Blob' WHERE \"name\" = 'Amount' AND \"table_name\" = 'Summary';",
       "脚本执行后模型不一致：表 Summary 的字段 Amount 类型“Blob”未知"},
      {"CREATE TRIGGER t AFTER INSERT ON \"Summary\" BEGIN DELETE FROM \"Summary\"; END;",
       "脚本执行后模型不一致：含有不属于模型的 trigger t"},
  };
  // The explicit length keeps the NUL in the text; without it the string would end there. The
  // first statement takes 22 characters, the NUL is at index 22 and the second statement has 26
  // more, 49 in total. That is why substr(23) below yields the second statement, which the message
  // has to quote.
  const Text withNul = Text("DELETE FROM \"Summary\";\0DELETE FROM \"TradeSummary\"", 49);
  const Text before = WalkModel(Model());
  for (const TCase& c : cases) {
    const TRaisedError failed = RaisedBy([&] { Editor().ExecuteScript(c.Script); });
    EXPECT_EQ(failed.Message, c.Message) << c.Script;
    // The same kind is expected whether the SQL itself fails or the model is inconsistent
    // afterwards.
    EXPECT_EQ(failed.Kind, TErrorKind::ProjectData) << c.Script << ": a model the script does not fit";
    EXPECT_EQ(WalkModel(Model()), before) << c.Script;
  }
  EXPECT_EQ(ErrorOf([&] { Editor().ExecuteScript(withNul); }),
            "脚本第 2 条语句执行失败：脚本含有空字符\r\n" + withNul.substr(23));
  EXPECT_EQ(WalkModel(Model()), before);
  EXPECT_EQ(ErrorOf([&] { Model()->SetProperty("", "x"); }), "属性名不能为空");
  // Still usable afterwards, and an empty script changes nothing.
  Editor().ExecuteScript("  -- nothing\n");
  // Succeeds only if the failures above have left no transaction open and no lock on the table.
  Editor().ExecuteScript("UPDATE \"Summary\" SET \"Amount\" = 7 WHERE \"rdm_id\" = 1;");
  EXPECT_EQ(Table("Summary")->RecordByID(1)->AsFloat("Amount"), 7.0);
}

TEST_F(EngineEditorTest, AnUpdateChecksTheWholeModelOnceAtItsEnd) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  // A script may leave what only a later one mends: inside an update only the end counts.
  const char* const breaks = "CREATE TABLE \"Loose\" (\"Name\" TEXT);";
  const char* const mends =
      "ALTER TABLE \"Loose\" ADD COLUMN \"rdm_id\" INTEGER; DROP TABLE \"Loose\";"
      "UPDATE \"Summary\" SET \"Amount\" = 9 WHERE \"rdm_id\" = 1;";
  // Outside an update the check follows directly after the script, so the same script that is
  // accepted below is refused here.
  EXPECT_EQ(ErrorOf([&] { Editor().ExecuteScript(breaks); }),
            "脚本执行后模型不一致：表 Loose 没有整数主键列 rdm_id");
  Editor().BeginUpdate();
  Editor().ExecuteScript(breaks);
  EXPECT_TRUE(Table("Loose"));  // the metadata follows each script at once
  // The missing key column is never really supplied: the script adds an ordinary rdm_id column and
  // then drops the table, so nothing inconsistent is left when EndUpdate checks.
  Editor().ExecuteScript(mends);
  Editor().SetProperty("SchemaVersion", "3");
  Editor().EndUpdate();
  EXPECT_FALSE(Table("Loose"));
  EXPECT_EQ(Table("Summary")->RecordByID(1)->AsFloat("Amount"), 9.0);
  EXPECT_EQ(Model()->GetProperty("SchemaVersion"), "3");

  // Left inconsistent at the end: every change of the update goes, the earlier scripts' too.
  const Text before = WalkModel(Model());
  Editor().BeginUpdate();
  Editor().ExecuteScript("DELETE FROM \"Summary\";");
  // A change made by an editor call, placed between two scripts, so the rollback has to cover both
  // kinds.
  Editor().AddMacro("Summary", "NEW", "新", "1");
  Editor().ExecuteScript(breaks);
  // EndUpdate both reports the inconsistency and undoes the update. No CancelUpdate follows, and
  // the BeginUpdate further down works because the failed update is closed.
  EXPECT_EQ(ErrorOf([&] { Editor().EndUpdate(); }), "脚本执行后模型不一致：表 Loose 没有整数主键列 rdm_id");
  EXPECT_EQ(WalkModel(Model()), before);
  EXPECT_FALSE(Table("Loose"));

  // A failing script rolls back itself only; the update goes on.
  const std::int32_t records = Table("Summary")->RecordCount();
  Editor().BeginUpdate();
  Editor().ExecuteScript("UPDATE \"Summary\" SET \"Amount\" = 5 WHERE \"rdm_id\" = 1;");
  // The DELETE has already emptied Summary when the second statement fails. The unchanged record
  // count below shows that it was undone, and the Amount of 5 that the script before it was kept.
  EXPECT_NE(ErrorOf([&] { Editor().ExecuteScript("DELETE FROM \"Summary\"; UPDATE \"Nope\" SET x = 1;"); }),
            "");
  Editor().EndUpdate();
  EXPECT_EQ(Table("Summary")->RecordCount(), records);
  EXPECT_EQ(Table("Summary")->RecordByID(1)->AsFloat("Amount"), 5.0);
}

TEST_F(EngineEditorTest, AnUpdateEndsOnlyWithItsEditorAndKeepsTheModelFromFiles) {
  const ComPtr<IRDMEngine> engine = GetRDMEngine();
  const Text before = WalkModel(Model());
  const Text file = FFolder / "update.RDM";
  // Written before the update begins, so that the read refused further down has a valid file and
  // fails for the open update alone.
  FBuilder.SaveTo(file);
  // A second editor on the same model: the open update belongs to the model, but the right to end
  // it belongs to the editor that began it.
  const ComPtr<IRDMModelEditor> other = engine->CreateModelEditor(Model());
  Editor().BeginUpdate();
  Editor().ExecuteScript("DELETE FROM \"Summary\";");
  EXPECT_EQ(ErrorOf([&] { Editor().BeginUpdate(); }), "模型有一组尚未结束的修改");
  EXPECT_EQ(ErrorOf([&] { other->BeginUpdate(); }), "模型有一组尚未结束的修改");
  // An editor that does not own the update gets an error from EndUpdate, while its CancelUpdate is
  // silently ignored. Cleanup code may therefore call CancelUpdate without knowing whether an
  // update is open.
  EXPECT_EQ(ErrorOf([&] { other->EndUpdate(); }), "没有由这个编辑器开始而尚未结束的修改");
  other->CancelUpdate();  // not its update: nothing
  // Still 0, so the deletion is visible inside the update and the other editor's CancelUpdate has
  // not undone it.
  EXPECT_EQ(Table("Summary")->RecordCount(), 0);
  // The model is neither replaced, written nor copied half-way through.
  EXPECT_EQ(ErrorOf([&] { engine->CreateModelReader()->ReadModelFile(file, Model(), false); }),
            "模型有一组尚未结束的修改");
  EXPECT_EQ(ErrorOf([&] {
              engine->CreateModelWriter()->WriteModelFile(FFolder / "half.RDM", Model(), true, true);
            }),
            "模型有一组尚未结束的修改");
  // The refusal comes before the target is created, so no partial file is left.
  EXPECT_FALSE(FileExists(FFolder / "half.RDM"));
  EXPECT_EQ(ErrorOf([&] { engine->CopyModel(Model()); }), "模型有一组尚未结束的修改");
  Editor().CancelUpdate();
  EXPECT_EQ(WalkModel(Model()), before);
  EXPECT_EQ(ErrorOf([&] { Editor().EndUpdate(); }), "没有由这个编辑器开始而尚未结束的修改");

  // An editor released with its update open takes the update's changes with it.
  {
    // The pointer goes out of scope at the closing brace without EndUpdate. Releasing the editor
    // has to undo both the deleted record and the dropped table, so that leaving the block through
    // an exception would keep no half-finished changes.
    const ComPtr<IRDMModelEditor> leaving = engine->CreateModelEditor(Model());
    leaving->BeginUpdate();
    leaving->DeleteRecord("Summary", 1);
    leaving->ExecuteScript("DROP TABLE \"TradeSummary\";");
  }
  EXPECT_EQ(WalkModel(Model()), before);
  // Beginning again shows that the released editor's update is closed and no longer blocks others.
  other->BeginUpdate();
  other->DeleteRecord("Summary", 1);
  other->EndUpdate();
  engine->CreateModelWriter()->WriteModelFile(file, Model(), true, true);
  EXPECT_FALSE(LoadTestModel(file)->FindTableIn("BusinessDB", "Summary")->RecordByID(1));
}

TEST_F(EngineEditorTest, ValuesConvertAsDocumented) {
  FBuilder.Table("Values", {{"I", F::Integer}, {"R", F::Float}, {"S", F::String}});
  // The smallest 32-bit integer is written as a subtraction because 2147483648 does not fit an
  // int, so negating it would give a wider type. The four records get the IDs 1 to 4, which r()
  // uses below.
  FBuilder.Record({{"I", -2147483647 - 1}, {"R", 2.5}, {"S", "42"}})
      .Record({{"I", 7}, {"R", -2.5}, {"S", "4.25"}})
      .Record({{"R", 1e20}, {"S", "x1"}})
      .Record({{"R", 0.1}, {"S", ""}});
  // SQLite stores integers of up to 64 bits, so a script can put in a value that AsInteger cannot
  // return. 4294967296 raises an error there instead of being cut to 32 bits, yet reads exactly as
  // a float.
  FBuilder.Script("INSERT INTO \"Values\" (\"rdm_id\", \"I\") VALUES (10, 4294967296);");
  const ComPtr<IRDMTable> t = Table("Values");
  const auto r = [&](std::int32_t id) { return t->RecordByID(id); };
  EXPECT_EQ(r(1)->AsInteger("I"), -2147483647 - 1);
  EXPECT_EQ(r(1)->AsString("I"), "-2147483648");
  EXPECT_EQ(r(1)->AsFloat("I"), -2147483648.0);
  EXPECT_EQ(r(1)->AsInteger("R"), 3);  // halves away from zero
  EXPECT_EQ(r(2)->AsInteger("R"), -3);
  EXPECT_EQ(r(1)->AsString("R"), "2.5");
  // The text form of a float differs from FloatToStr in the reports: the exponent has a small e
  // and a plus sign, where FloatToStr writes 1E20.
  EXPECT_EQ(r(3)->AsString("R"), "1e+20");
  EXPECT_EQ(r(4)->AsString("R"), "0.1");
  EXPECT_EQ(r(1)->AsInteger("S"), 42);
  EXPECT_EQ(r(2)->AsFloat("S"), 4.25);
  // Text has to be an integer as a whole: 4.25 is neither rounded nor cut, although the same text
  // reads well as a float.
  EXPECT_EQ(ErrorOf([&] { r(2)->AsInteger("S"); }), "表 Values 字段 S 的值“4.25”不是整数");
  EXPECT_EQ(ErrorOf([&] { r(3)->AsFloat("S"); }), "表 Values 字段 S 的值“x1”不是数值");
  // Empty text is refused like any other text that is no number; it does not count as 0.
  EXPECT_EQ(ErrorOf([&] { r(4)->AsInteger("S"); }), "表 Values 字段 S 的值“”不是整数");
  EXPECT_EQ(ErrorOf([&] { r(3)->AsInteger("R"); }), "表 Values 字段 R 的值 1e+20 超出整数范围");
  EXPECT_EQ(ErrorOf([&] { r(10)->AsInteger("I"); }), "表 Values 字段 I 的值 4294967296 超出整数范围");
  // A text where an amount belongs is the model's data, never a fault of the code.
  for (const auto& read : std::vector<std::function<void()>>{
           [&] { r(2)->AsInteger("S"); }, [&] { r(3)->AsFloat("S"); }, [&] { r(10)->AsInteger("I"); }}) {
    EXPECT_EQ(RaisedBy(read).Kind, TErrorKind::ProjectData);
  }
  // Reading a field that does not exist counts as ProjectData, unlike setting one through the
  // editor, which is reported as Bug.
  EXPECT_EQ(RaisedBy([&] { r(1)->AsFloat("Nothing"); }).Kind, TErrorKind::ProjectData);
  EXPECT_EQ(r(10)->AsFloat("I"), 4294967296.0);
  // Lookups compare by SQLite's rules: an integer finds its text, and a text its integer.
  EXPECT_EQ(t->Locate("S", 42)->GetID(), 1);
  EXPECT_EQ(t->Locate("I", Text("7"))->GetID(), 2);
  EXPECT_EQ(t->Locate("R", Text("2.5"))->GetID(), 1);
  // Both sides are text here, so nothing is converted and the trailing blank makes them differ.
  EXPECT_FALSE(t->Locate("S", Text("42 ")));
  // Field names are found whatever their letter case; values are not.
  EXPECT_EQ(r(1)->AsInteger("s"), 42);
  EXPECT_EQ(t->Locate("i", 7)->GetID(), 2);
  EXPECT_EQ(Model()->FindTableIn("businessdb", "values")->GetTableName(), "Values");
}

}  // namespace
