// A model walked through every read operation into text; the shared sample model.
#include "engine/ModelWalk.h"

#include "Platform/Exceptions.h"
#include "support/TestSupport.h"

namespace {

// A broken invariant of the read interfaces shows in the walk as a line of its own.
#define WALK_CHECK(out, condition)                                               \
  do {                                                                           \
    if (!(condition)) (out) += Format("!! line %d: %s\n", __LINE__, #condition); \
  } while (false)

// Without a default label the compiler can warn when a new field type is left out here.
const char* TypeName(TRDMFieldType type) {
  switch (type) {
    case TRDMFieldType::Integer:
      return "Integer";
    case TRDMFieldType::Float:
      return "Float";
    case TRDMFieldType::String:
      return "String";
    case TRDMFieldType::Reference:
      return "Reference";
    case TRDMFieldType::SubTable:
      return "SubTable";
  }
  // Reached only when the value is none of the listed enumerators, so a bad type shows as "?" in
  // the walk instead of stopping it.
  return "?";
}

// Recurses depth first: the lines of a sub-table's fields and macros come straight after the field
// that holds it, before the parent's remaining fields and its macros. Each line carries the table
// name its own schema reports, so nested lines need no indent.
void WalkSchema(const ComPtr<IRDMTableSchema>& schema, Text& out) {
  const Text name = schema->GetTableName();
  const ComPtr<IRDMFieldDefs> fields = schema->GetFieldDefs();
  for (std::int32_t i = 0; i < fields->FieldDefCount(); ++i) {
    const ComPtr<IRDMFieldDef> field = fields->GetFieldDef(i);
    out += Format("field %s.%s %s text=[%s]\n", name, field->GetFieldName(), TypeName(field->GetFieldType()),
                  field->GetFieldText());
    WALK_CHECK(out, fields->FindFieldDef(field->GetFieldName()) != nullptr);
    const ComPtr<IRDMSubTableField> sub = Supports<IRDMSubTableField>(field);
    // The sub-table interface and the SubTable type must go together, in both directions. The
    // recursion below then follows the interface, not the type, so a field that only claims to be
    // a sub-table is reported and not dereferenced.
    WALK_CHECK(out, (static_cast<bool>(sub)) == (field->GetFieldType() == TRDMFieldType::SubTable));
    if (sub) WalkSchema(sub->GetSubTableSchema(), out);
  }
  // One past the last index must give null; a list of 4 fields is asked for index 4.
  WALK_CHECK(out, !(fields->GetFieldDef(fields->FieldDefCount())));
  const ComPtr<IRDMMacroList> macros = schema->GetMacroList();
  for (std::int32_t i = 0; i < macros->MacroCount(); ++i) {
    const ComPtr<IRDMMacro> macro = macros->GetMacro(i);
    out += Format("macro %s %s|%s|%s\n", name, macro->GetMacroCode(), macro->GetMacroCaption(),
                  macro->GetMacroExpression());
    // Since a code leads to a single index, two macros with the same code in one list cannot both
    // pass.
    WALK_CHECK(out, (macros->IndexOfMacro(macro->GetMacroCode())) == (i));
    WALK_CHECK(out,
               (macros->FindMacro(macro->GetMacroCode())->GetMacroCaption()) == (macro->GetMacroCaption()));
  }
  WALK_CHECK(out, !(macros->GetMacro(macros->MacroCount())));
}

// Writes one line per record and then, below it, the records of its detail tables with two more
// spaces of indent. Fields are read in schema order, so equal tables give equal text.
void WalkRecords(const ComPtr<IRDMTable>& table, const Text& indent, Text& out) {
  const ComPtr<IRDMFieldDefs> fields = table->GetSchema()->GetFieldDefs();
  const std::int32_t count = table->RecordCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMRecord> record = table->GetRecord(i);
    const std::int32_t id = record->GetID();
    out += Format("%srecord %s #%d", indent, table->GetTableName(), id);
    WALK_CHECK(out, table->RecordByID(id));
    // The failed check above has already reported the ID; going on would dereference null in the
    // next check.
    if (!table->RecordByID(id)) continue;
    WALK_CHECK(out, (table->RecordByID(id)->GetID()) == (id));
    // Detail tables are only noted while the record's line is being built, because walking them at
    // once would put their lines in the middle of it.
    std::vector<Text> details;
    for (std::int32_t k = 0; k < fields->FieldDefCount(); ++k) {
      const ComPtr<IRDMFieldDef> field = fields->GetFieldDef(k);
      const Text name = field->GetFieldName();
      const ComPtr<IRDMFieldValue> value = record->GetFieldValue(name);
      switch (field->GetFieldType()) {
        case TRDMFieldType::Integer: {
          out += Format(" %s=%s", name, value->IsNull() ? Text("null") : IntToStr(record->AsInteger(name)));
          // The first record with the value is this one or one before it.
          const ComPtr<IRDMRecord> found = table->Locate(name, record->AsInteger(name));
          // A null field is left out of the lookup check, and whatever Locate gave for it is
          // ignored.
          if (!value->IsNull()) {
            // Values may repeat, so the found record need not be this one: two "Summary" records
            // of the sample share GrossRateTypeID 1. Comparing IDs this way relies on the IDs of a
            // table rising in model order.
            WALK_CHECK(out,
                       found && found->GetID() <= id && found->AsInteger(name) == record->AsInteger(name));
          }
          break;
        }
        case TRDMFieldType::Float:
          // 17 significant digits tell any two different doubles apart, so even a change in the
          // last bit between two walks shows. The price is that 0.1 prints as 0.10000000000000001.
          out +=
              Format(" %s=%s", name, value->IsNull() ? Text("null") : Format("%.17g", record->AsFloat(name)));
          break;
        case TRDMFieldType::String: {
          // The brackets keep an empty string, "[]", apart from a missing one, "null", and also
          // from a string that spells null.
          out += Format(" %s=%s", name, value->IsNull() ? Text("null") : "[" + record->AsString(name) + "]");
          if (!value->IsNull()) {
            const ComPtr<IRDMRecord> found = table->Locate(name, record->AsString(name));
            WALK_CHECK(out, found && found->GetID() <= id && found->AsString(name) == record->AsString(name));
          }
          break;
        }
        case TRDMFieldType::Reference: {
          const ComPtr<IRDMRecord> target = value->ReferencedRecord();
          // Writes the stored ID and the ID of the record it leads to, so a reference to a missing
          // record reads "999->none" and an unset one "null->none".
          out += Format(" %s=%s->%s", name, value->IsNull() ? Text("null") : IntToStr(value->AsInteger()),
                        target ? IntToStr(target->GetID()) : Text("none"));
          break;
        }
        case TRDMFieldType::SubTable: {
          const ComPtr<IRDMTable> detail = record->DetailTable(name);
          // A detail table without records still prints "detail"; "none" means that the record has
          // no such table.
          out += Format(" %s=%s", name, detail ? Text("detail") : Text("none"));
          if (detail) details.push_back(name);
          break;
        }
      }
    }
    out += "\n";
    for (const Text& name : details) WalkRecords(record->DetailTable(name), indent + "  ", out);
  }
  WALK_CHECK(out, !(table->GetRecord(count)));
  // An index out of range must give null at both ends, not only past the last record.
  WALK_CHECK(out, !(table->GetRecord(-1)));
}

}  // namespace

// Goes by index through databases and tables, with the schema of each table before its records.
// Nothing is sorted, so two models with the same content in a different order give different
// texts.
Text WalkModel(const ComPtr<IRDMModel>& model) {
  Text out = Format("state %d schema-version [%s]\n", model->GetState(), model->GetProperty("SchemaVersion"));
  for (std::int32_t d = 0; d < model->DatabaseCount(); ++d) {
    const ComPtr<IRDMDatabase> database = model->GetDatabase(d);
    const Text dbName = database->GetDatabaseName();
    out += "database " + dbName + "\n";
    const ComPtr<IRDMTableList> tables = database->GetTableList();
    for (std::int32_t t = 0; t < tables->TableCount(); ++t) {
      const ComPtr<IRDMTable> table = tables->GetTable(t);
      const Text name = table->GetTableName();
      out += "table " + name + "\n";
      // The list, the database and the model each have their own lookup by name, and all three
      // must lead to a table of this name.
      WALK_CHECK(out, (tables->FindTable(name)->GetTableName()) == (name));
      WALK_CHECK(out, (database->TableByName(name)->GetTableName()) == (name));
      WALK_CHECK(out, (model->FindTableIn(dbName, name)->GetTableName()) == (name));
      WalkSchema(table->GetSchema(), out);
      WalkRecords(table, "", out);
    }
  }
  WALK_CHECK(out, !(model->GetDatabase(model->DatabaseCount())));
  return out;
}

void BuildSampleModel(TModelBuilder& b) {
  using F = TRDMFieldType;
  b.Property("SchemaVersion", "3");
  // The records cover awkward values: a repeated GrossRateTypeID, a negative amount, both kinds of
  // quotes in one text, and a last record with an empty Code and its other fields unset. The macro
  // ZJF names RGF, which stands after it in the list.
  b.Database("BusinessDB")
      .Table("Summary", {{"GrossRateTypeID", F::Integer},
                         {"Amount", F::Float},
                         {"Code", F::String},
                         {"Description", F::String}})
      .Macro("ZJF", "直接费", "[RGF]+[CLF]")
      .Macro("JZMJ", "建筑面积", "1200")
      .Macro("RGF", "人工费", "[A]*1.5")
      .Record({{"GrossRateTypeID", 3}, {"Amount", 100.25}, {"Code", "A"}, {"Description", "直接费"}})
      .Record({{"GrossRateTypeID", 1}, {"Amount", 1234567.891}, {"Code", "B"}, {"Description", "工程造价"}})
      .Record({{"GrossRateTypeID", 1}, {"Amount", -0.5}, {"Code", "C"}, {"Description", "O\"Brien's 'x'"}})
      .Record({{"Code", ""}});
  // Three cases of a detail table: record 10 has one with two rows, record 20 an empty one, and
  // the last record is given none.
  b.Table("TradeSummary", {{"TradeSummaryID", F::Integer}, {"Description", F::String}})
      .SubTable("SummaryDetail", {{"Code", F::String}, {"Amount", F::Float}})
      .Record({{"TradeSummaryID", 10}, {"Description", "建筑工程"}}, 10)
      .Detail(10, "SummaryDetail", {{"Code", "JZMJ"}, {"Amount", 12.5}})
      .Detail(10, "SummaryDetail", {{"Code", "X"}, {"Amount", 1.0}})
      .Record({{"TradeSummaryID", 20}, {"Description", "装饰工程"}}, 20)
      .EmptyDetail(20, "SummaryDetail")
      .Record({{"TradeSummaryID", 30}, {"Description", "安装工程"}});
  // JZMJ is also a macro of "Summary", with another expression, so a mix-up of the two macro lists
  // would show in the walk.
  b.Schema("TradeSummary.SummaryDetail")
      .Macro("QDF", "清单费", "1")
      .Macro("JZMJ", "建筑面积", "[S]")
      .Macro("GF", "规费", "2");
  // The record ID 5 differs from the TradeSummaryID 10, so code that takes one for the other is
  // noticed.
  b.Table("BQTradeSummary", {{"TradeSummaryID", F::Integer}, {"Description", F::String}})
      .Record({{"TradeSummaryID", 10}, {"Description", "建筑工程"}}, 5);
  // T2 is given no ID, yet EmptyDetail names record 8: this counts on the builder numbering on
  // from 7. A record put between the two would shift it, and the reference to 8 in the next table
  // as well.
  b.Table("GrossRateTempletDict", {{"Code", F::String}, {"Description", F::String}})
      .SubTable("TempletDetail", {{"Name", F::String}, {"Rate", F::Float}})
      .Record({{"Code", "T1"}, {"Description", "一类工程"}}, 7)
      .Detail(7, "TempletDetail", {{"Name", "管理费"}, {"Rate", 0.125}})
      .Detail(7, "TempletDetail", {{"Name", "利润"}, {"Rate", 0.07}})
      .Record({{"Code", "T2"}, {"Description", "二类工程"}})
      .EmptyDetail(8, "TempletDetail")
      .Record({{"Code", "T3"}, {"Description", "三类工程"}});
  // Two references that resolve, one to an ID that no record has, and one left unset.
  b.Table("GrossRateTempletItem",
          {{"GrossRateTempletID", F::Reference, "GrossRateTempletDict"}, {"Name", F::String}})
      .Record({{"GrossRateTempletID", 7}, {"Name", "a"}})
      .Record({{"GrossRateTempletID", 8}, {"Name", "b"}})
      .Record({{"GrossRateTempletID", 999}, {"Name", "dangling"}})
      .Record({{"Name", "unset"}});
  b.Table("Resource", {{"Name", F::String}, {"SWCFactor", F::Float}, {"PrimaryMaterialFactor", F::Float}})
      .FieldText("SWCFactor", "[Price]*0.1")
      .FieldText("PrimaryMaterialFactor", "1.05")
      .Record({{"Name", "水泥"}, {"SWCFactor", 0.1}, {"PrimaryMaterialFactor", 1.05}});
  // "Parent" refers to the table it belongs to. The root leaves it unset, and the two units point
  // to record 1; their amounts, 3000 and 2000, add up to the root's 5000.
  b.Database("ProjectDB")
      .Table("BidNode", {{"NodeType", F::Integer}, {"Amount", F::Float}, {"Name", F::String}})
      .Fields({{"Parent", F::Reference, "BidNode"}})
      .Record({{"NodeType", 0}, {"Amount", 5000.0}, {"Name", "项目"}}, 1)
      .Record({{"NodeType", 2}, {"Amount", 3000.0}, {"Name", "单位一"}, {"Parent", 1}}, 2)
      .Record({{"NodeType", 2}, {"Amount", 2000.0}, {"Name", "单位二"}, {"Parent", 1}}, 3);
  b.Table("BidSummary", {{"GrossRateTypeID", F::Integer}, {"Amount", F::Float}})
      .Record({{"GrossRateTypeID", 1}, {"Amount", 5000.0}});
}

// The SQL reaches the shell through a redirected file, so quotes and line breaks in it need no
// escaping; only the two paths are quoted. The scratch folder has to outlive the command. Callers
// get no exit status and must look for errors in the text.
Text SqliteShell(const Text& file, const Text& sql) {
  TScratchFolder folder("sqlite-script");
  const Text script = folder / "script.sql";
  WriteFileBytes(script, sql);
  Text output;
  RunCommand("sqlite3 -batch " + ShellQuote(file) + " < " + ShellQuote(script), &output);
  return output;
}

Text HandBuiltModelSql() {
  const Text doc = ReadFileBytes(SourceDir() + "docs/model-format.md");
  const size_t marker = doc.find("<!-- example: hand-built model -->");
  const size_t start = doc.find("```sql\n", marker);
  const size_t end = doc.find("```", start + 7);
  // One test after all three searches is enough: a search that starts from npos finds nothing, so
  // a missing marker also leaves start at npos. Any missing part gives an empty text.
  if (marker == Text::npos || start == Text::npos || end == Text::npos) return Text();
  // 7 is the length of the opening fence with its line break. With start 100 and end 150 the SQL
  // begins at 107 and is 43 characters long.
  return doc.substr(start + 7, end - start - 7);
}
