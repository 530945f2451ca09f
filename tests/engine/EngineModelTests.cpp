// The data engine through its interfaces, loaded as the tool loads it: building models with
// the editor, reading them back through every read operation, files seen by the sqlite3
// shell and built by hand in it, scripts, and the editor's refusals.
#include <gtest/gtest.h>

#include <functional>

#include "Interfaces/RDMModelEditorIntf.h"
#include "Interfaces/RDMTableColumnsIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/TextList.h"
#include "Shared/RDMEngineUtils.h"
#include "engine/ModelWalk.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {

using F = TRDMFieldType;

// gtest constructs a new fixture object for each test, so FFolder is made anew every time and no
// test may count on a file another one wrote.
class EngineModelTest : public ::testing::Test {
 protected:
  TScratchFolder FFolder{"engine-model"};
};

TEST_F(EngineModelTest, SampleModelAnswersEveryReadOperation) {
  TModelBuilder b;
  BuildSampleModel(b);
  const ComPtr<IRDMModel> model = b.Model();
  // The walk is one text built from the model's reads, so a single search of it covers the whole
  // sample model. The reads below then pin values that the walk alone would not judge.
  const Text walk = WalkModel(model);
  EXPECT_EQ(walk.find("!!"), Text::npos) << walk;

  // Databases in order, "BusinessDB" first.
  ASSERT_EQ(model->DatabaseCount(), 2);
  EXPECT_EQ(model->GetDatabase(0)->GetDatabaseName(), "BusinessDB");
  EXPECT_EQ(model->GetDatabase(1)->GetDatabaseName(), "ProjectDB");
  // BidNode does exist, but in ProjectDB: a lookup in a named database must not fall through to
  // the others.
  EXPECT_FALSE(model->FindTableIn("BusinessDB", "BidNode"));
  EXPECT_FALSE(model->FindTableIn("NoSuchDB", "Summary"));
  EXPECT_FALSE(model->GetDatabase(0)->TableByName("Nothing"));
  EXPECT_FALSE(model->GetDatabase(0)->GetTableList()->FindTable("Nothing"));

  // The pricing program and its total.
  const ComPtr<IRDMTable> summary = model->GetDatabase(0)->GetTableList()->FindTable("Summary");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->RecordCount(), 4);
  // Two sample records hold GrossRateTypeID 1, those with IDs 2 and 3. Locate returns the first by
  // ID, so the total is record 2, and the checks below depend on that order.
  const ComPtr<IRDMRecord> total = summary->Locate("GrossRateTypeID", 1);
  ASSERT_TRUE(total);
  EXPECT_EQ(total->GetID(), 2);
  EXPECT_DOUBLE_EQ(total->AsFloat("Amount"), 1234567.891);
  EXPECT_EQ(total->AsString("Description"), "工程造价");
  EXPECT_FALSE(summary->Locate("GrossRateTypeID", 99));
  // An unknown field makes Locate return null, while AsString on a record raises an error for it,
  // as checked further down.
  EXPECT_FALSE(summary->Locate("NoSuchField", 1));
  EXPECT_EQ(summary->Locate("Code", Text("C"))->AsString("Description"), "O\"Brien's 'x'");
  EXPECT_FALSE(summary->Locate("Code", Text("c")));  // texts compare exactly
  // A null value reads as "", 0 and 0.0, and differs from the empty text.
  const ComPtr<IRDMRecord> blank = summary->RecordByID(4);
  EXPECT_EQ(blank->AsString("Description"), "");
  EXPECT_EQ(blank->AsInteger("GrossRateTypeID"), 0);
  EXPECT_EQ(blank->AsFloat("Amount"), 0.0);
  EXPECT_TRUE(blank->GetFieldValue("Description")->IsNull());
  EXPECT_FALSE(blank->GetFieldValue("Code")->IsNull());
  // Record 4 holds '' in Code and null in Description. The probe for "" must match the stored
  // empty text, although both fields read back as "" through AsString.
  EXPECT_EQ(summary->Locate("Code", Text(""))->GetID(), 4);
  EXPECT_FALSE(summary->RecordByID(5));
  EXPECT_FALSE(summary->RecordByID(0));

  // Macros of the pricing program, in order.
  const ComPtr<IRDMMacroList> macros = summary->GetSchema()->GetMacroList();
  ASSERT_EQ(macros->MacroCount(), 3);
  EXPECT_EQ(macros->GetMacro(0)->GetMacroCode(), "ZJF");
  EXPECT_EQ(macros->IndexOfMacro("JZMJ"), 1);
  EXPECT_EQ(macros->IndexOfMacro("jzmj"), -1);
  EXPECT_EQ(macros->FindMacro("RGF")->GetMacroExpression(), "[A]*1.5");
  EXPECT_FALSE(macros->FindMacro("NONE"));

  // The sub-table field's schema and its macros.
  const ComPtr<IRDMTable> trade = model->FindTableIn("BusinessDB", "TradeSummary");
  const ComPtr<IRDMFieldDef> detailField = trade->GetSchema()->GetFieldDefs()->FindFieldDef("SummaryDetail");
  ASSERT_TRUE(detailField);
  // Only a sub-table field answers to IRDMSubTableField. Supports returns null for a plain field
  // such as Description, so callers test the result before they ask for the schema.
  const ComPtr<IRDMSubTableField> sub = Supports<IRDMSubTableField>(detailField);
  ASSERT_TRUE(sub);
  const ComPtr<IRDMTableSchema> subSchema = sub->GetSubTableSchema();
  // The sub-table is named after its owner table and field, joined by a dot. The same name is the
  // SQL table in the saved file, so a change here changes the format.
  EXPECT_EQ(subSchema->GetTableName(), "TradeSummary.SummaryDetail");
  EXPECT_EQ(subSchema->GetMacroList()->IndexOfMacro("JZMJ"), 1);
  EXPECT_FALSE(Supports<IRDMSubTableField>(trade->GetSchema()->GetFieldDefs()->FindFieldDef("Description")));
  EXPECT_EQ(trade->Locate("TradeSummaryID", 20)->GetID(), 20);
  ASSERT_TRUE(trade->RecordByID(21));  // the next ID after 20
  EXPECT_EQ(trade->RecordByID(21)->AsInteger("TradeSummaryID"), 30);

  // Detail tables: present with records, present and empty, absent.
  const ComPtr<IRDMTable> templets = model->FindTableIn("BusinessDB", "GrossRateTempletDict");
  // A null table and an empty one mean different things: T1 has two detail records, T2 has a
  // detail table with none, and T3 has no detail table at all. Callers must check for null before
  // counting.
  const ComPtr<IRDMTable> t1 = templets->Locate("Code", Text("T1"))->DetailTable("TempletDetail");
  ASSERT_TRUE(t1);
  EXPECT_EQ(t1->RecordCount(), 2);
  EXPECT_EQ(t1->GetRecord(1)->AsString("Name"), "利润");
  // 0.125 is exact in binary, so plain equality holds here; the total's 1234567.891 is not, hence
  // EXPECT_DOUBLE_EQ above.
  EXPECT_EQ(t1->Locate("Name", Text("管理费"))->AsFloat("Rate"), 0.125);
  const ComPtr<IRDMTable> t2 = templets->Locate("Code", Text("T2"))->DetailTable("TempletDetail");
  ASSERT_TRUE(t2);
  EXPECT_EQ(t2->RecordCount(), 0);
  EXPECT_FALSE(t2->Locate("Name", Text("管理费")));  // another record's detail records stay apart
  // The detail records of all owners share one SQL table, so this ID does exist there. RecordByID
  // on a detail table has to check the owner as well as the ID.
  EXPECT_FALSE(t2->RecordByID(t1->GetRecord(0)->GetID()));
  EXPECT_FALSE(templets->Locate("Code", Text("T3"))->DetailTable("TempletDetail"));
  // Asking for a detail table through a plain field, or through a field that does not exist, gives
  // null and raises nothing.
  EXPECT_FALSE(templets->Locate("Code", Text("T1"))->DetailTable("Code"));
  EXPECT_FALSE(templets->Locate("Code", Text("T1"))->DetailTable("Nothing"));

  // References: to a record, to nothing, unset.
  const ComPtr<IRDMTable> items = model->FindTableIn("BusinessDB", "GrossRateTempletItem");
  const ComPtr<IRDMRecord> item =
      items->GetRecord(0)->GetFieldValue("GrossRateTempletID")->ReferencedRecord();
  ASSERT_TRUE(item);
  EXPECT_EQ(item->AsString("Code"), "T1");
  EXPECT_FALSE(items->GetRecord(2)->GetFieldValue("GrossRateTempletID")->ReferencedRecord());
  EXPECT_FALSE(items->GetRecord(3)->GetFieldValue("GrossRateTempletID")->ReferencedRecord());
  // A field that is not a reference answers null too, so a null here does not tell a caller which
  // of the cases it met.
  EXPECT_FALSE(items->GetRecord(0)->GetFieldValue("Name")->ReferencedRecord());

  // Field texts, and a field that is not there.
  const ComPtr<IRDMFieldDefs> resource =
      model->FindTableIn("BusinessDB", "Resource")->GetSchema()->GetFieldDefs();
  EXPECT_EQ(resource->FindFieldDef("SWCFactor")->GetFieldText(), "[Price]*0.1");
  EXPECT_EQ(resource->FindFieldDef("Name")->GetFieldText(), "");
  EXPECT_FALSE(resource->FindFieldDef("Nothing"));
  EXPECT_EQ(ErrorOf([&] { total->AsString("Nothing"); }), "表 Summary 没有字段 Nothing");

  // The project tree of the second database.
  const ComPtr<IRDMTable> nodes = model->GetDatabase(1)->TableByName("BidNode");
  EXPECT_EQ(nodes->Locate("NodeType", 0)->AsFloat("Amount"), 5000.0);
  EXPECT_EQ(nodes->RecordByID(3)->GetFieldValue("Parent")->ReferencedRecord()->GetID(), 1);
  EXPECT_EQ(model->GetProperty("SchemaVersion"), "3");
  EXPECT_EQ(model->GetProperty("Nothing"), "");
}

// Each query pairs a Locate call with the SQL that defines its right answer. The shell runs all
// the SQL in one go, then every Locate runs twice, once on a shared table and once on a freshly
// loaded one, and must give the same ID both times.
TEST_F(EngineModelTest, LookupsFindWhatTheShellFinds) {
  // Values of every storage class in fields of every column kind, duplicates included, and a
  // sub-table with the same values under different owners. Each Locate must find the record
  // the sqlite3 shell finds for "field = probe" (the first by ID), or none where it finds none.
  TModelBuilder b;
  b.Database("BusinessDB")
      .Table("Mixed", {{"I", F::Integer}, {"R", F::Float}, {"S", F::String}})
      .SubTable("Detail", {{"Code", F::String}, {"K", F::Integer}});
  // Raw SQL puts in values that do not fit their columns. x'3132' holds the bytes of "12" but is a
  // blob, which SQLite never finds equal to a text. N has NUMERIC affinity, so '12.0' is stored
  // there as 12 and N = 12 matches records 1 and 2. Record 8 holds 2147483648 in N: cut to 32 bits
  // it would become -2147483648, which is one of the probes, yet the shell finds nothing for it.
  b.Script(
      "ALTER TABLE \"Mixed\" ADD COLUMN \"N\" NUMERIC;"
      "INSERT INTO \"Mixed\" (\"rdm_id\", \"I\", \"R\", \"S\", \"N\", \"Detail\") VALUES"
      " (1, 12, 12.0, '12', 12, 1), (2, '12abc', 12.5, '12.0', '12.0', 1), (3, x'3132', -5, x'3132', 7.5, "
      "NULL),"
      " (4, NULL, NULL, NULL, NULL, NULL), (5, 12, 1e20, 'abc', 'abc', 1), (6, -5, 2147483647, '', -0.0, "
      "NULL),"
      " (7, 2147483647, -0.0, ' 12', '-5', NULL), (8, -2147483648, 7, '-5', 2147483648, NULL);"
      "INSERT INTO \"Mixed.Detail\" (\"rdm_id\", \"rdm_owner\", \"Code\", \"K\") VALUES"
      " (1, 1, 'A', 1), (2, 1, 'B', 2), (3, 2, 'A', 3), (4, 2, 'A', 1), (5, 5, '12', 12), (6, 5, x'41', "
      "12.0),"
      " (7, 1, '', -5);");
  const Text file = FFolder / "mixed.RDM";
  b.SaveTo(file);

  // The last entry is the smallest 32-bit value, written as a subtraction because 2147483648 on
  // its own does not fit an int.
  const std::vector<std::int32_t> numbers = {12, -5, 0, 7, 1, 3, 2147483647, -2147483647 - 1};
  // Number-like texts test the conversion SQLite applies before comparing: against the NUMERIC
  // column N, the probe '12.0' becomes 12 and finds record 1. Against stored texts, '12', '12.0'
  // and ' 12' are three different values.
  const std::vector<Text> texts = {"12", "12.0", "abc", "", " 12", "12abc", "7.5", "1e20", "-5", "A", "x"};
  struct TQuery {
    Text Label;
    std::function<ComPtr<IRDMRecord>(const ComPtr<IRDMTable>& mixed)> Locate;
    Text Sql;
  };
  std::vector<TQuery> queries;
  using TOf = std::function<ComPtr<IRDMTable>(const ComPtr<IRDMTable>&)>;
  // Adds 19 queries for one field, 8 numbers and 11 texts. The where text is pasted directly
  // before the quoted field name, so it must be empty or end in "AND ". With 4 fields of Mixed and
  // 2 detail fields for each of 3 owners, the list comes to 190 queries.
  auto add = [&](const Text& table, const Text& where, const TOf& of, const Text& field) {
    for (const std::int32_t n : numbers) {
      // The lambda captures by value because it runs long after this call has returned, when the
      // loop variable and the arguments are gone.
      queries.push_back({table + "." + field + " = " + IntToStr(n),
                         [=](const ComPtr<IRDMTable>& mixed) { return of(mixed)->Locate(field, n); },
                         Format("SELECT rdm_id FROM \"%s\" WHERE %s\"%s\" = %s ORDER BY rdm_id LIMIT 1",
                                table, where, field, IntToStr(n))});
    }
    for (const Text& t : texts) {
      // The probe goes between single quotes unescaped, which works because none of the texts
      // contains one. A new probe with a quote in it would need doubling in the SQL.
      queries.push_back({table + "." + field + " = '" + t + "'",
                         [=](const ComPtr<IRDMTable>& mixed) { return of(mixed)->Locate(field, t); },
                         Format("SELECT rdm_id FROM \"%s\" WHERE %s\"%s\" = '%s' ORDER BY rdm_id LIMIT 1",
                                table, where, field, t)});
    }
  };
  for (const char* field : {"I", "R", "S", "N"})
    add(
        "Mixed", "", [](const ComPtr<IRDMTable>& mixed) { return mixed; }, field);
  // Exactly the records whose Detail column is 1, so DetailTable is not null for them. The same
  // probe has different answers by owner: Code 'A' is detail record 1 under owner 1, record 3
  // under owner 2, and none under owner 5, which holds x'41' as a blob.
  for (const std::int32_t owner : {1, 2, 5}) {
    const TOf detail = [=](const ComPtr<IRDMTable>& mixed) {
      return mixed->RecordByID(owner)->DetailTable("Detail");
    };
    for (const char* field : {"Code", "K"})
      add("Mixed.Detail", Format("\"rdm_owner\" = %d AND ", owner), detail, field);
  }
  Text script;
  // The inner SELECT is used as a value, so a probe without a match gives null and then 'none'.
  // Each query thus prints exactly one line; a bare SELECT would print nothing and shift all later
  // answers.
  for (const TQuery& query : queries) script += "SELECT coalesce((" + query.Sql + "), 'none');\n";
  TTextList found;
  found.SetText(SqliteShell(file, script));
  // Answers are matched to queries by position, so a wrong line count has to stop the test before
  // the loop indexes into the list.
  ASSERT_EQ(found.Count(), static_cast<int>(queries.size()));
  // Loads the file anew on each call and keeps only the table, so the table must go on working
  // after the caller's pointer to the model is gone.
  const auto mixedOf = [&] { return LoadTestModel(file)->FindTableIn("BusinessDB", "Mixed"); };
  // Every probe among many of the same model (answered from the values in memory), and each
  // alone in a model of its own (a lone probe of a table is answered by SQLite).
  const ComPtr<IRDMTable> shared = mixedOf();
  ASSERT_TRUE(shared);
  for (size_t i = 0; i < queries.size(); ++i) {
    for (const bool alone : {false, true}) {
      const ComPtr<IRDMRecord> record = queries[i].Locate(alone ? mixedOf() : shared);
      EXPECT_EQ(record ? IntToStr(record->GetID()) : Text("none"), found[static_cast<int>(i)])
          << queries[i].Label << (alone ? " alone" : " among many");
    }
  }
}

TEST_F(EngineModelTest, ManyLookupsInAnyOrderFindWhatTheShellFinds) {
  // Lookups probe from where the last one ended: ascending, descending and scattered probes,
  // over values stored out of order with repeats, must each find the shell's first record; and
  // texts with repeats, of a table and of many owners' detail tables, past the sizes at which
  // the text lookup grows; detail records of owners out of order, more of them per owner than
  // are scanned, texts and numbers repeated within an owner.
  TModelBuilder b;
  b.Database("BusinessDB")
      .Table("Many", {{"K", F::Integer}, {"T", F::String}})
      .SubTable("Detail", {{"C", F::String}, {"N", F::Integer}});
  // K runs over -300 to 708 in scattered order, each value two or three times: record 1 gets 7919
  // % 1009 - 300 = 556, record 2 gets 403, and 556 returns at record 1010. T takes t0 to t1699
  // once or twice. Each of the 40 owners gets 125 detail records, with just 15 different texts and
  // 9 different numbers among them, so the first match by ID matters for nearly every hit.
  b.Script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO \"Many\" (\"rdm_id\", \"K\", \"T\", \"Detail\")"
      " SELECT i, (i * 7919) % 1009 - 300, 't' || ((i * 31) % 1700), 1 FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      " INSERT INTO \"Many.Detail\" (\"rdm_id\", \"rdm_owner\", \"C\", \"N\")"
      " SELECT i, 1 + (i * 13) % 40, 'c' || ((i * 17) % 300), (i * 7) % 90 - 20 FROM n;");
  const Text file = FFolder / "many.RDM";
  b.SaveTo(file);
  const ComPtr<IRDMTable> many = LoadTestModel(file)->FindTableIn("BusinessDB", "Many");
  std::vector<std::int32_t> probes;
  // The probes start below the smallest K, -300, and end above the largest, 708, so misses at both
  // ends are covered as well as hits.
  for (std::int32_t k = -320; k <= 720; k += 3) probes.push_back(k);
  for (std::int32_t k = 720; k >= -320; k -= 7) probes.push_back(k);
  // The largest product is 499 * 104729 = 52259771, well within 32 bits. Raising the loop's limit
  // far enough would overflow it.
  for (std::int32_t i = 0; i < 500; ++i) probes.push_back((i * 104729) % 1100 - 330);
  Text engine, script;
  // Writes an answer just as the shell prints it, line break included. Engine answers and SQL are
  // appended in step, and the two long texts are compared once at the end, so each append to one
  // needs its partner in the other.
  const auto found = [](const ComPtr<IRDMRecord>& record) {
    return (record ? IntToStr(record->GetID()) : Text("none")) + "\n";
  };
  for (const std::int32_t k : probes) {
    engine += found(many->Locate("K", k));
    script += Format(
        "SELECT coalesce((SELECT rdm_id FROM \"Many\" WHERE \"K\" = %d ORDER BY rdm_id LIMIT 1), 'none');\n",
        k);
  }
  // T stops at t1699, so the probes from t1701 on find nothing.
  for (std::int32_t k = 0; k < 1800; k += 7) {
    engine += found(many->Locate("T", "t" + IntToStr(k)));
    script += Format(
        "SELECT coalesce((SELECT rdm_id FROM \"Many\" WHERE \"T\" = 't%d' ORDER BY rdm_id LIMIT 1), "
        "'none');\n",
        k);
  }
  // The owners visited are 0, 3 and so on up to 39. There is no record 0, so its detail table is
  // null and every probe counts as 'none'; the IN clause makes the SQL follow the same rule.
  for (std::int32_t owner = 0; owner <= 41; owner += 3) {
    const ComPtr<IRDMRecord> record = many->RecordByID(owner);
    const ComPtr<IRDMTable> detail = record ? record->DetailTable("Detail") : nullptr;
    for (std::int32_t k = 0; k < 310; k += 11) {
      engine += found(detail ? detail->Locate("C", "c" + IntToStr(k)) : nullptr);
      script += Format(
          "SELECT coalesce((SELECT rdm_id FROM \"Many.Detail\" WHERE rdm_owner = %d AND \"C\" = 'c%d'"
          " AND %d IN (SELECT rdm_id FROM \"Many\") ORDER BY rdm_id LIMIT 1), 'none');\n",
          owner, k, owner);
    }
    // The stored numbers lie between -20 and 69, so this range also probes beyond both ends.
    for (std::int32_t k = -25; k < 75; k += 3) {
      engine += found(detail ? detail->Locate("N", k) : nullptr);
      script += Format(
          "SELECT coalesce((SELECT rdm_id FROM \"Many.Detail\" WHERE rdm_owner = %d AND \"N\" = %d"
          " AND %d IN (SELECT rdm_id FROM \"Many\") ORDER BY rdm_id LIMIT 1), 'none');\n",
          owner, k, owner);
    }
    // The records a lookup's pass saw serve the detail table's count and order after it.
    if (!detail) continue;
    // Count and positions are read after the lookups on purpose: anything a lookup left behind in
    // the detail table must not change them. The count is 125 for each of these owners.
    engine += IntToStr(detail->RecordCount()) + "\n";
    script += Format("SELECT count(*) FROM \"Many.Detail\" WHERE rdm_owner = %d;\n", owner);
    // First, eighth and last position. GetRecord counts from 0, as OFFSET does, and follows ID
    // order.
    for (const std::int32_t i : {0, 7, detail->RecordCount() - 1}) {
      engine += found(detail->GetRecord(i));
      script += Format(
          "SELECT coalesce((SELECT rdm_id FROM \"Many.Detail\" WHERE rdm_owner = %d ORDER BY rdm_id"
          " LIMIT 1 OFFSET %d), 'none');\n",
          owner, i);
    }
  }
  // As the table's lookups' passes serve its count and order.
  const ComPtr<IRDMTable> again = LoadTestModel(file)->FindTableIn("BusinessDB", "Many");
  // The result is dropped: this lookup is there only to be the first read of a newly loaded table.
  // The IDs run from 1 to 3000 without gaps, so position 2999 must be the record with the largest
  // ID.
  again->Locate("T", Text("t5"));
  engine += IntToStr(again->RecordCount()) + "\n" + found(again->GetRecord(2999));
  script += "SELECT count(*) FROM \"Many\";\nSELECT max(rdm_id) FROM \"Many\";\n";
  EXPECT_EQ(engine, SqliteShell(file, script));
}

TEST_F(EngineModelTest, DetailTablesOfManyOwnersAreWhatTheShellFinds) {
  // Enough owners that the engine reads the whole sub-table by owner at once; owners with no
  // detail records, many, ones out of ID order, and stray rows whose owner is no integer.
  TModelBuilder b;
  b.Database("BusinessDB").Table("Owner", {{"Name", F::String}}).SubTable("Detail", {{"Code", F::String}});
  // Every seventh owner has a null in Detail, though detail rows naming it may exist. The detail
  // rows have IDs from 999 down to 600 and owners from 1 to 97, so owners 99 and 100 have a detail
  // table without records. Of the two strays, one has a text as its owner and the other names
  // owner 500, who does not exist; neither may turn up in any list.
  Text script =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100)"
      " INSERT INTO \"Owner\" (\"rdm_id\", \"Name\", \"Detail\") SELECT i, 'O' || i, CASE WHEN i % 7 <> 0 "
      "THEN 1 END"
      " FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
      " INSERT INTO \"Owner.Detail\" (\"rdm_id\", \"rdm_owner\", \"Code\") SELECT 1000 - i, (i * 37) % 97 + "
      "1,"
      " 'D' || i FROM n;"
      "INSERT INTO \"Owner.Detail\" (\"rdm_id\", \"rdm_owner\", \"Code\") VALUES (2000, 'x', 'stray'), "
      "(2001, 500, 'none');";
  b.Script(script);
  const Text file = FFolder / "owners.RDM";
  b.SaveTo(file);
  const ComPtr<IRDMTable> owners = LoadTestModel(file)->FindTableIn("BusinessDB", "Owner");
  Text engine, shell;
  for (std::int32_t id = 1; id <= 100; ++id) {
    const ComPtr<IRDMTable> detail = owners->RecordByID(id)->DetailTable("Detail");
    engine += IntToStr(id) + ":";
    // The column in the owner's record decides here, not the rows: owner 98 gives "98:none", owner
    // 99 gives "99:" with nothing after it.
    if (detail) {
      for (std::int32_t i = 0; i < detail->RecordCount(); ++i)
        engine += IntToStr(detail->GetRecord(i)->GetID()) + ",";
    } else {
      engine += "none";
    }
    engine += "\n";
    // Each ID brings its own trailing comma and the separator is empty, which matches the loop
    // above. Without rows group_concat gives null, and coalesce turns that into the empty list.
    shell += Format(
        "SELECT '%d:' || CASE WHEN (SELECT \"Detail\" FROM \"Owner\" WHERE rdm_id = %d) IS NULL THEN 'none' "
        "ELSE"
        " coalesce((SELECT group_concat(rdm_id || ',', '') FROM (SELECT rdm_id FROM \"Owner.Detail\" WHERE"
        " rdm_owner = %d ORDER BY rdm_id)), '') END;\n",
        id, id, id);
  }
  EXPECT_EQ(engine, SqliteShell(file, shell));
}

TEST_F(EngineModelTest, RecordsReadOneByOneAreWhatTheShellFinds) {
  // Enough records read one by one that the engine reads the whole table at once; values of
  // every kind, IDs out of step with the positions; then the table changes under records
  // already read, one record goes, and another table's records are read in between.
  TModelBuilder b;
  b.Database("BusinessDB")
      .Table("Rows", {{"N", F::Integer}, {"X", F::Float}, {"S", F::String}})
      .Table("Other", {{"S", F::String}});
  // The IDs are 3, 6, up to 600, so a mix-up of ID and position shows at once. X always ends in
  // .125, .375, .625 or .875: exact in binary and never whole, which matters because the shell
  // prints a whole float as 1.0 while AsString leaves out the ".0".
  b.Script(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200)"
      " INSERT INTO \"Rows\" (\"rdm_id\", \"N\", \"X\", \"S\")"
      " SELECT i * 3, CASE WHEN i % 11 <> 0 THEN i END, i * 0.25 + 0.125,"
      " CASE WHEN i % 13 <> 0 THEN '行' || i || '，一个超过十五个字节的文本' END FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50)"
      " INSERT INTO \"Other\" (\"rdm_id\", \"S\") SELECT i, 'O' || i FROM n;");
  const Text file = FFolder / "rows.RDM";
  b.SaveTo(file);
  const ComPtr<IRDMModel> model = LoadTestModel(file);
  const ComPtr<IRDMTable> rows = model->FindTableIn("BusinessDB", "Rows");
  const ComPtr<IRDMTable> other = model->FindTableIn("BusinessDB", "Other");
  // Holds the records of the latest walk, so that the edits below happen while they are still in
  // use.
  std::vector<ComPtr<IRDMRecord>> held;
  const auto walk = [&] {
    Text text;
    held.clear();
    for (std::int32_t i = 0; i < rows->RecordCount(); ++i) {
      held.push_back(rows->GetRecord(i));
      const ComPtr<IRDMRecord>& record = held.back();
      text += IntToStr(record->GetID()) + "|" + record->AsString("N") + "|" + record->AsString("X") + "|" +
              record->AsString("S") + "\n";
      // Another table's record read now and then: the walk's table stays read in full.
      if (i % 40 == 0) {
        EXPECT_EQ(other->GetRecord(i / 40)->AsString("S"), "O" + IntToStr(i / 40 + 1));
      }
    }
    return text;
  };
  // A null reads as "" through AsString, so coalesce gives the shell's line the same form.
  const Text shell =
      "SELECT rdm_id || '|' || coalesce(\"N\", '') || '|' || \"X\" || '|' || coalesce(\"S\", '')"
      " FROM \"Rows\" ORDER BY rdm_id;";
  EXPECT_EQ(walk(), SqliteShell(file, shell));

  // ID 30 is at position 9 and ID 33 at position 10, hence held[9] and held[10] below.
  const ComPtr<IRDMModelEditor> editor = GetRDMEngine()->CreateModelEditor(model);
  editor->SetString("Rows", 30, "S", "改过");
  editor->DeleteRecord("Rows", 33);
  // A record handed out earlier must show the edited value, not the one it gave during the walk.
  EXPECT_EQ(held[9]->AsString("S"), "改过");
  // A held record whose row was deleted stays a valid object, but reading it raises an error that
  // names the table and the ID.
  EXPECT_EQ(ErrorOf([&] { held[10]->AsString("S"); }), "表 Rows 没有 ID 为 33 的记录");
  // The same two changes go into the file by SQL, so the second walk, now 199 records, has a
  // matching answer to be compared with.
  SqliteShell(
      file, "UPDATE \"Rows\" SET \"S\" = '改过' WHERE rdm_id = 30; DELETE FROM \"Rows\" WHERE rdm_id = 33;");
  EXPECT_EQ(walk(), SqliteShell(file, shell));
}

TEST_F(EngineModelTest, ColumnsReadInOneQueryAreWhatTheRecordsSay) {
  TModelBuilder b;
  // The Item records cover each kind of reference: to record 5, to record 6 whose Code is null, to
  // the absent 999, and unset. Plain holds 5 as an ordinary integer, which must not be followed
  // although Templet 5 exists. IDs jump from 4 to 10, so they differ from positions.
  b.Database("BusinessDB")
      .Table("Templet", {{"Code", F::String}, {"Rate", F::Float}})
      .SubTable("Detail", {{"Code", F::String}})
      .Record({{"Code", "T1"}, {"Rate", 0.5}}, 5)
      .Detail(5, "Detail", {{"Code", "D1"}})
      .Detail(5, "Detail", {{"Code", "D2"}})
      .Record({{"Rate", 2}}, 6)
      .EmptyDetail(6, "Detail")
      .Table(
          "Item",
          {{"Ref", F::Reference, "Templet"}, {"Code", F::String}, {"N", F::Integer}, {"Plain", F::Integer}})
      .Record({{"Ref", 5}, {"Code", "I1"}, {"N", 1}, {"Plain", 5}})
      .Record({{"Ref", 6}, {"Code", "I2"}})
      .Record({{"Ref", 999}, {"N", 3}})
      .Record({{"Code", "I4"}, {"N", 4}})
      .Record({{"Ref", 5}, {"Code", "I5"}}, 10);
  // Turns the unset reference of item 4 into a text that is no ID at all; it must lead nowhere
  // rather than raise an error.
  b.Script("UPDATE \"Item\" SET \"Ref\" = 'x5' WHERE \"rdm_id\" = 4;");
  const ComPtr<IRDMModel> model = b.Model();
  // What the record walk gives: "-" for a reference that leads nowhere, the error's text for
  // a field that is not there.
  const auto walk = [](const ComPtr<IRDMTable>& table, const std::vector<Text>& names) {
    Text out;
    for (std::int32_t i = 0; i < table->RecordCount(); ++i) {
      const ComPtr<IRDMRecord> record = table->GetRecord(i);
      out += IntToStr(record->GetID());
      for (const Text& name : names) {
        // A name with a dot means a field of the referred record: the part before it is the
        // reference field, the rest the field to read there.
        const size_t dot = name.find('.');
        if (dot == Text::npos) {
          out += "|" + record->AsString(name);
          continue;
        }
        const ComPtr<IRDMRecord> referred = record->GetFieldValue(name.substr(0, dot))->ReferencedRecord();
        out += "|" + (referred ? referred->AsString(name.substr(dot + 1)) : Text("-"));
      }
      out += "\n";
    }
    return out;
  };
  // Builds the same text from ReadColumns. Found and Texts are indexed by name first and record
  // second, and Found tells a reference that leads nowhere from a value that is merely empty.
  const auto read = [](const ComPtr<IRDMTable>& table, const std::vector<Text>& names) {
    const TRDMColumns columns = Supports<IRDMTableColumns>(table)->ReadColumns(names);
    Text out;
    for (size_t i = 0; i < columns.IDs.size(); ++i) {
      out += IntToStr(columns.IDs[i]);
      for (size_t k = 0; k < names.size(); ++k)
        out += "|" + (columns.Found[k][i] ? columns.Texts[k][i] : Text("-"));
      out += "\n";
    }
    return out;
  };
  const ComPtr<IRDMTable> items = model->FindTableIn("BusinessDB", "Item");
  const ComPtr<IRDMTable> templets = model->FindTableIn("BusinessDB", "Templet");
  const ComPtr<IRDMTable> details = templets->RecordByID(5)->DetailTable("Detail");
  // "Ref.Code" appears twice to show that each requested name gets its own column, and "ref.RATE"
  // shows that field names match in any case.
  const std::vector<Text> names = {"Ref.Code", "Code", "N", "ref.RATE", "Plain.Code", "Ref.Code"};
  EXPECT_EQ(read(items, names), walk(items, names));
  // The expected text is spelled out too, so that the walk and the column read cannot agree on the
  // same wrong answer. In the line of item 2, Ref.Code is empty because Templet 6 was found with a
  // null Code, while Plain.Code is "-" because nothing was followed.
  EXPECT_EQ(read(items, names),
            "1|T1|I1|1|0.5|-|T1\n2||I2||2|-|\n3|-||3|-|-|-\n4|-|I4|4|-|-|-\n10|T1|I5||0.5|-|T1\n");
  EXPECT_EQ(read(details, {"Code"}), walk(details, {"Code"}));
  EXPECT_EQ(read(details, {"Code"}), "1|D1\n2|D2\n");
  EXPECT_EQ(read(templets->RecordByID(6)->DetailTable("Detail"), {"Code"}), "");
  // With no names asked for, the IDs still come back, one line per record.
  EXPECT_EQ(read(templets, {}), "5\n6\n");
  // Missing fields raise what AsString raises; a missing field behind a reference only when
  // some record refers to a record.
  for (const std::vector<Text>& missing : {std::vector<Text>{"Nothing"}, {"Nothing.Code"}, {"Ref.Nothing"}}) {
    EXPECT_EQ(ErrorOf([&] { read(items, missing); }), ErrorOf([&] { walk(items, missing); })) << missing[0];
    // Equal errors alone would also hold if neither side raised one, so the text must not be
    // empty.
    EXPECT_NE(ErrorOf([&] { read(items, missing); }), "") << missing[0];
  }
  // The script changes the model already in use, and the items table fetched before it must see
  // the change. With no record left to refer to, the missing field is never looked up and no error
  // is raised.
  b.Script("UPDATE \"Item\" SET \"Ref\" = NULL;");
  EXPECT_EQ(read(items, {"Ref.Nothing"}), "1|-\n2|-\n3|-\n4|-\n10|-\n");
}

TEST_F(EngineModelTest, SavedModelReadsBackTheSame) {
  TModelBuilder b;
  BuildSampleModel(b);
  // A state other than 0 is set so that the comparison can show whether it survives saving. The
  // last check makes sure the walk really includes it.
  b.Model()->SetState(2);
  const Text file = FFolder / "sample.RDM";
  b.SaveTo(file);
  const Text before = WalkModel(b.Model());
  EXPECT_EQ(WalkModel(LoadTestModel(file)), before);
  // In a fresh process, through the loader as the tool uses it.
  Text output;
  // The new process shares no memory with this one, so its walk can come only from the file.
  EXPECT_EQ(RunCommand(ShellQuote(BinDir() + "engine_probe") + " walk " + ShellQuote(file), &output), 0)
      << output;
  EXPECT_EQ(output, before);
  EXPECT_NE(before.find("state 2 "), Text::npos);
}

TEST_F(EngineModelTest, SavedModelIsAnSQLiteDatabaseTheShellReads) {
  TModelBuilder b;
  BuildSampleModel(b);
  const Text file = FFolder / "shell.RDM";
  b.SaveTo(file);
  EXPECT_EQ(SqliteShell(file, "PRAGMA integrity_check;"), "ok\n");
  // Both numbers are stored in the SQLite file header and belong to the file format; a change to
  // either must be deliberate.
  EXPECT_EQ(SqliteShell(file, "PRAGMA application_id; PRAGMA user_version;"), "1414677581\n1\n");
  // The shell prints null and the empty text alike, so the line for record 4 cannot tell its '' in
  // Code from its nulls. The read test above covers that difference.
  EXPECT_EQ(
      SqliteShell(file,
                  "SELECT rdm_id, GrossRateTypeID, Amount, Code, Description FROM Summary ORDER BY rdm_id;"),
      "1|3|100.25|A|直接费\n2|1|1234567.891|B|工程造价\n3|1|-0.5|C|O\"Brien's 'x'\n4||||\n");
  EXPECT_EQ(SqliteShell(
                file, "SELECT rdm_owner, Code, Amount FROM \"TradeSummary.SummaryDetail\" ORDER BY rdm_id;"),
            "10|JZMJ|12.5\n10|X|1.0\n");
  // The sub-table column holds 1 where a detail table is present and null where it is absent.
  // Record 20 has the 1 but no detail rows, which is how an empty detail table is stored.
  EXPECT_EQ(SqliteShell(file, "SELECT rdm_id, SummaryDetail FROM TradeSummary ORDER BY rdm_id;"),
            "10|1\n20|1\n21|\n");
  // Only the main tables are listed in rdm_table; TradeSummary.SummaryDetail exists as an SQL
  // table but has no line here.
  EXPECT_EQ(
      SqliteShell(file, "SELECT name, database_name FROM rdm_table ORDER BY database_name, position;"),
      "Summary|BusinessDB\nTradeSummary|BusinessDB\nBQTradeSummary|BusinessDB\nGrossRateTempletDict|"
      "BusinessDB\n"
      "GrossRateTempletItem|BusinessDB\nResource|BusinessDB\nBidNode|ProjectDB\nBidSummary|ProjectDB\n");
  EXPECT_EQ(SqliteShell(
                file,
                "SELECT name, type, text, referenced FROM rdm_field WHERE table_name = 'GrossRateTempletItem'"
                " OR table_name = 'Resource' ORDER BY table_name, position;"),
            "GrossRateTempletID|Reference||GrossRateTempletDict\nName|String||\n"
            "Name|String||\nSWCFactor|Float|[Price]*0.1|\nPrimaryMaterialFactor|Float|1.05|\n");
  EXPECT_EQ(SqliteShell(file,
                        "SELECT code, caption, expression FROM rdm_macro WHERE table_name = 'Summary'"
                        " ORDER BY position;"),
            "ZJF|直接费|[RGF]+[CLF]\nJZMJ|建筑面积|1200\nRGF|人工费|[A]*1.5\n");
  EXPECT_EQ(SqliteShell(file, "SELECT value FROM rdm_property WHERE name = 'SchemaVersion';"), "3\n");
}

TEST_F(EngineModelTest, ModelBuiltByHandInTheShellAsTheFormatDocumentShows) {
  const Text sql = HandBuiltModelSql();
  ASSERT_FALSE(sql.empty());
  const Text file = FFolder / "model.RDM";
  EXPECT_EQ(SqliteShell(file, sql), "");
  // There is no built model to compare with, so the whole walk is written out. Amount 1200 appears
  // without a decimal part, and record 20 shows "none" because it has no detail table.
  EXPECT_EQ(WalkModel(LoadTestModel(file)),
            "state 0 schema-version [1]\n"
            "database BusinessDB\n"
            "table Summary\n"
            "field Summary.GrossRateTypeID Integer text=[]\n"
            "field Summary.Amount Float text=[]\n"
            "field Summary.Description String text=[]\n"
            "macro Summary JZMJ|建筑面积|1200\n"
            "macro Summary ZJF|直接费|[RGF]+[CLF]\n"
            "record Summary #1 GrossRateTypeID=1 Amount=1500.75 Description=[工程造价]\n"
            "record Summary #2 GrossRateTypeID=2 Amount=1200 Description=[直接费]\n"
            "table TradeSummary\n"
            "field TradeSummary.TradeSummaryID Integer text=[]\n"
            "field TradeSummary.Description String text=[]\n"
            "field TradeSummary.SummaryDetail SubTable text=[]\n"
            "field TradeSummary.SummaryDetail.Code String text=[]\n"
            "record TradeSummary #10 TradeSummaryID=10 Description=[建筑工程] SummaryDetail=detail\n"
            "  record TradeSummary.SummaryDetail #1 Code=[JZMJ]\n"
            "record TradeSummary #20 TradeSummaryID=20 Description=[装饰工程] SummaryDetail=none\n");
  // The engine adds a table to it, and the shell sees both.
  TModelBuilder b(LoadTestModel(file));
  // InDatabase continues in the BusinessDB that was loaded. The model is then saved over the very
  // file it came from, and the two Summary records must still be there afterwards.
  b.InDatabase("BusinessDB").Table("Added", {{"N", F::Integer}}).Record({{"N", 5}});
  b.SaveTo(file);
  EXPECT_EQ(SqliteShell(file, "SELECT count(*) FROM \"Summary\"; SELECT N FROM Added;"), "2\n5\n");
}

TEST_F(EngineModelTest, NamesThatAreSqlWordsAreJustNames) {
  // Quoted names and texts that read like SQL of a table definition do not make a file foreign.
  TModelBuilder b;
  // The words appear as table, sub-table and column names and again as stored texts, and "Default
  // (1)" adds a space and parentheses. The record is the first of its table and gets ID 1, which
  // the Detail call relies on; its Without field stays null.
  b.Database("BusinessDB")
      .Table(
          "Check",
          {{"As", F::Integer}, {"Generated", F::String}, {"Without", F::Float}, {"Default (1)", F::String}})
      .SubTable("Conflict", {{"Check", F::String}})
      .Record({{"As", 1}, {"Generated", "CHECK (x) AS y"}, {"Default (1)", "ON CONFLICT REPLACE"}})
      .Detail(1, "Conflict", {{"Check", "WITHOUT ROWID"}});
  const Text file = FFolder / "words.RDM";
  b.SaveTo(file);
  EXPECT_EQ(WalkModel(LoadTestModel(file)), WalkModel(b.Model()));
}

}  // namespace
