// Fixtures of the comparison tests.
#include "compare/CompareFixtures.h"

#include <gtest/gtest.h>

#include "Common/KPJ5EncryptUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"
#include "support/ModelBuilder.h"
#include "support/TestSupport.h"

namespace {
// The private folder around the comparers' working folders, which a run removes when no other
// run uses it; tests that drive the comparers directly may leave it.
const bool kWorkFolderRemovedAtExit = (RemoveAtExit(TKPJ5WorkFolder::PrivateFolderPath()), true);
}  // namespace

namespace {

// A unit with just an ID and a model file. Its name is made from the ID, so unit 3 is called
// 单位工程3, and tests can predict it in reports.
class TTestUnit : public TInterfacedObject<IKPJ5Unit> {
 public:
  TTestUnit(std::int32_t id, Text file) : FID(id), FFile(std::move(file)) {}
  std::int32_t GetUnitID() override { return FID; }
  Text GetUnitName() override { return Format("单位工程%d", FID); }
  Text GetUnitModelFile() override { return FFile; }

 private:
  std::int32_t FID;
  Text FFile;
};

class TTestUnitList : public TInterfacedObject<IKPJ5UnitList> {
 public:
  // The map is walked in ascending order of ID, so a unit's index follows its ID and not the order
  // in which a test added the files.
  explicit TTestUnitList(const std::map<std::int32_t, Text>& files) {
    for (const auto& [id, file] : files) FUnits.push_back(MakeInterface<IKPJ5Unit, TTestUnit>(id, file));
  }
  // Searches by ID, whereas GetUnit takes a position. With files for units 2 and 5, GetUnit(0) is
  // unit 2 and UnitByID(0) is null.
  ComPtr<IKPJ5Unit> UnitByID(std::int32_t id) override {
    for (const ComPtr<IKPJ5Unit>& unit : FUnits) {
      if (unit->GetUnitID() == id) return unit;
    }
    return nullptr;
  }
  std::int32_t UnitCount() override { return static_cast<std::int32_t>(FUnits.size()); }
  ComPtr<IKPJ5Unit> GetUnit(std::int32_t index) override {
    // An index outside the list, negative ones included, gives null instead of reading past the
    // vector.
    return index >= 0 && index < UnitCount() ? FUnits[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<ComPtr<IKPJ5Unit>> FUnits;
};

// Absent rows and empty rows differ: without a value the table does not exist in the model, with
// an empty vector it exists and has no records. The record ID is passed apart from the
// TradeSummaryID field, so the two can differ.
void AddDictionary(TModelBuilder& builder, const Text& name,
                   const std::optional<std::vector<TDictRow>>& rows) {
  if (!rows) return;
  builder.Table(name, {{"TradeSummaryID", TRDMFieldType::Integer}, {"Description", TRDMFieldType::String}});
  for (const TDictRow& row : *rows) {
    builder.Record({{"TradeSummaryID", row.TradeSummaryID}, {"Description", row.Description}}, row.ID);
  }
}

// ---- the plain view: every object forwards its read operations, handing out plain views ----

ComPtr<IRDMTable> PlainTable(const ComPtr<IRDMTable>& table);

// Detail tables are wrapped as well, so walking down from a plain record never reaches the
// original objects. GetFieldValue is defined further down because its wrapper class needs
// PlainRecord, which in turn needs this class.
class TPlainRecord : public TInterfacedObject<IRDMRecord> {
 public:
  explicit TPlainRecord(ComPtr<IRDMRecord> record) : F(std::move(record)) {}
  ComPtr<IRDMFieldValue> GetFieldValue(const Text& fieldName) override;
  std::int32_t GetID() override { return F->GetID(); }
  Text AsString(const Text& fieldName) override { return F->AsString(fieldName); }
  std::int32_t AsInteger(const Text& fieldName) override { return F->AsInteger(fieldName); }
  double AsFloat(const Text& fieldName) override { return F->AsFloat(fieldName); }
  ComPtr<IRDMTable> DetailTable(const Text& detailName) override {
    return PlainTable(F->DetailTable(detailName));
  }

 private:
  ComPtr<IRDMRecord> F;
};

// Null stays null, so a failed lookup looks the same through the view. Each call makes a new
// wrapper: fetching one record twice gives two different pointers, and records must be compared by
// ID.
ComPtr<IRDMRecord> PlainRecord(const ComPtr<IRDMRecord>& record) {
  return record ? MakeInterface<IRDMRecord, TPlainRecord>(record) : nullptr;
}

class TPlainFieldValue : public TInterfacedObject<IRDMFieldValue> {
 public:
  explicit TPlainFieldValue(ComPtr<IRDMFieldValue> value) : F(std::move(value)) {}
  bool IsNull() override { return F->IsNull(); }
  Text AsString() override { return F->AsString(); }
  std::int32_t AsInteger() override { return F->AsInteger(); }
  double AsFloat() override { return F->AsFloat(); }
  // Following a reference leads to another plain record, so the view is not left this way either.
  ComPtr<IRDMRecord> ReferencedRecord() override { return PlainRecord(F->ReferencedRecord()); }

 private:
  ComPtr<IRDMFieldValue> F;
};

ComPtr<IRDMFieldValue> TPlainRecord::GetFieldValue(const Text& fieldName) {
  const ComPtr<IRDMFieldValue> value = F->GetFieldValue(fieldName);
  return value ? MakeInterface<IRDMFieldValue, TPlainFieldValue>(value) : nullptr;
}

// Every record handed out passes through PlainRecord, which also keeps the null of a search
// without a result.
class TPlainTable : public TInterfacedObject<IRDMTable> {
 public:
  explicit TPlainTable(ComPtr<IRDMTable> table) : F(std::move(table)) {}
  ComPtr<IRDMRecord> Locate(const Text& fieldName, std::int32_t value) override {
    return PlainRecord(F->Locate(fieldName, value));
  }
  ComPtr<IRDMRecord> Locate(const Text& fieldName, const Text& value) override {
    return PlainRecord(F->Locate(fieldName, value));
  }
  ComPtr<IRDMRecord> RecordByID(std::int32_t id) override { return PlainRecord(F->RecordByID(id)); }
  // The schema is the one object passed on unwrapped.
  ComPtr<IRDMTableSchema> GetSchema() override { return F->GetSchema(); }
  std::int32_t RecordCount() override { return F->RecordCount(); }
  ComPtr<IRDMRecord> GetRecord(std::int32_t index) override { return PlainRecord(F->GetRecord(index)); }
  Text GetTableName() override { return F->GetTableName(); }

 private:
  ComPtr<IRDMTable> F;
};

ComPtr<IRDMTable> PlainTable(const ComPtr<IRDMTable>& table) {
  return table ? MakeInterface<IRDMTable, TPlainTable>(table) : nullptr;
}

// Tables are wrapped on the way out, whether they are found by name or by index; a name that finds
// nothing stays null.
class TPlainTableList : public TInterfacedObject<IRDMTableList> {
 public:
  explicit TPlainTableList(ComPtr<IRDMTableList> list) : F(std::move(list)) {}
  ComPtr<IRDMTable> FindTable(const Text& tableName) override { return PlainTable(F->FindTable(tableName)); }
  std::int32_t TableCount() override { return F->TableCount(); }
  ComPtr<IRDMTable> GetTable(std::int32_t index) override { return PlainTable(F->GetTable(index)); }

 private:
  ComPtr<IRDMTableList> F;
};

class TPlainDatabase : public TInterfacedObject<IRDMDatabase> {
 public:
  explicit TPlainDatabase(ComPtr<IRDMDatabase> database) : F(std::move(database)) {}
  Text GetDatabaseName() override { return F->GetDatabaseName(); }
  ComPtr<IRDMTable> TableByName(const Text& tableName) override {
    return PlainTable(F->TableByName(tableName));
  }
  ComPtr<IRDMTableList> GetTableList() override {
    const ComPtr<IRDMTableList> list = F->GetTableList();
    return list ? MakeInterface<IRDMTableList, TPlainTableList>(list) : nullptr;
  }

 private:
  ComPtr<IRDMDatabase> F;
};

// The top of the view, from which databases and tables are reached already wrapped. State and
// properties are not copied: setting them here changes the underlying model, and everyone holding
// that model sees it.
class TPlainModel : public TInterfacedObject<IRDMModel> {
 public:
  explicit TPlainModel(ComPtr<IRDMModel> model) : F(std::move(model)) {}
  ComPtr<IRDMTable> FindTableIn(const Text& databaseName, const Text& tableName) override {
    return PlainTable(F->FindTableIn(databaseName, tableName));
  }
  ComPtr<IRDMDatabase> GetDatabase(std::int32_t index) override {
    const ComPtr<IRDMDatabase> database = F->GetDatabase(index);
    return database ? MakeInterface<IRDMDatabase, TPlainDatabase>(database) : nullptr;
  }
  std::int32_t DatabaseCount() override { return F->DatabaseCount(); }
  void SetState(std::int32_t state) override { F->SetState(state); }
  std::int32_t GetState() override { return F->GetState(); }
  Text GetProperty(const Text& name) override { return F->GetProperty(name); }
  void SetProperty(const Text& name, const Text& value) override { F->SetProperty(name, value); }

 private:
  ComPtr<IRDMModel> F;
};

}  // namespace

// Null stands for a project that offers no unit list, which is different from an empty list. Each
// call builds a new list from the files known at that moment, so lists handed out earlier do not
// change.
ComPtr<IKPJ5UnitList> TTestBidService::GetUnitList() {
  if (!FHasUnitList) return nullptr;
  return MakeInterface<IKPJ5UnitList, TTestUnitList>(FUnitFiles);
}

// Each optional part of the plan decides whether its table exists at all, so a test can leave out
// a table or keep it empty. Records and macros name no table and go to the one opened last, so
// each table must be filled before the next is opened.
ComPtr<IRDMModel> BuildUnitModel(const TUnitModelPlan& plan) {
  TModelBuilder builder;
  builder.Database("BusinessDB");
  if (plan.Summary) {
    builder.Table("Summary", {{"GrossRateTypeID", TRDMFieldType::Integer}, {"Amount", TRDMFieldType::Float}});
    // Macros are added only along with the Summary table; a plan without a summary ignores them.
    for (const TMacroRow& macro : plan.Macros) builder.Macro(macro.Code, macro.Caption, macro.Expression);
    for (const auto& [type, amount] : *plan.Summary)
      builder.Record({{"GrossRateTypeID", type}, {"Amount", amount}});
  }
  AddDictionary(builder, "TradeSummary", plan.TradeSummary);
  AddDictionary(builder, "BQTradeSummary", plan.BQTradeSummary);
  if (plan.Templets) {
    builder
        .Table("GrossRateTempletDict",
               {{"Code", TRDMFieldType::String}, {"Description", TRDMFieldType::String}})
        .SubTable("TempletDetail", {{"Code", TRDMFieldType::String}, {"Description", TRDMFieldType::String}});
    for (const TTempletRow& templet : *plan.Templets) {
      // The explicit ID is what the detail rows below and the references in GrossRateTempletItem
      // use to name this record.
      builder.Record({{"Code", templet.Code}, {"Description", templet.Description}}, templet.ID);
      if (!templet.Details) continue;
      // Creates the detail table before any rows, so an empty Details vector still leaves one with
      // no records. That makes three cases: no detail table, an empty one and a filled one.
      builder.EmptyDetail(templet.ID, "TempletDetail");
      for (const TDetailRow& detail : *templet.Details) {
        builder.Detail(templet.ID, "TempletDetail",
                       {{"Code", detail.Code}, {"Description", detail.Description}});
      }
    }
  }
  if (plan.TempletItems) {
    builder.Table("GrossRateTempletItem",
                  {{"GrossRateTempletID", TRDMFieldType::Reference, "GrossRateTempletDict"},
                   {"Code", TRDMFieldType::String},
                   {"Description", TRDMFieldType::String}});
    for (const TTempletItemRow& item : *plan.TempletItems) {
      // A TempletID of 0 becomes an empty value, so the item has no reference instead of one to
      // record 0.
      builder.Record({{"GrossRateTempletID", item.TempletID ? TModelValue(item.TempletID) : TModelValue()},
                      {"Code", item.Code},
                      {"Description", item.Description}});
    }
  }
  return builder.Model();
}

// The baseline before an upgrade. The rows agree with each other: the five templet items repeat
// the five detail rows under the same templet IDs, so a change to one list needs the same change
// in the other. Category IDs equal their TradeSummaryID here.
TUnitModelPlan StandardOldUnit() {
  TUnitModelPlan plan;
  plan.Summary = {{{1, 1000.5}, {2, 800}}};
  plan.Macros = {{"JZMJ", "建筑面积", "100"}, {"ZJF", "直接费", "[1]+[2]"}, {"GLF", "管理费", "ZJF*0.05"}};
  plan.TradeSummary = {{{1, 1, "建筑工程"}, {2, 2, "装饰工程"}, {3, 3, "安装工程"}}};
  plan.BQTradeSummary = {{{1, 1, "土建"}, {2, 2, "市政"}}};
  plan.Templets = {{{1, "T01", "建筑", std::vector<TDetailRow>{{"I01", "人工费"}, {"I02", "材料费"}}},
                    {2, "T02", "装饰", std::vector<TDetailRow>{{"I03", "机械费"}, {"I04", "管理费"}}},
                    {3, "T03", "安装", std::vector<TDetailRow>{{"I05", "利润"}}}}};
  plan.TempletItems = {{{1, "I01", "人工费"},
                        {1, "I02", "材料费"},
                        {2, "I03", "机械费"},
                        {2, "I04", "管理费"},
                        {3, "I05", "利润"}}};
  return plan;
}

// Starts from the old unit, so amounts, macros and templets are identical and only record IDs
// differ. Category 1, for example, moves from ID 1 to 11 in TradeSummary and to 21 in
// BQTradeSummary, while its TradeSummaryID stays 1.
TUnitModelPlan StandardNewUnit() {
  TUnitModelPlan plan = StandardOldUnit();
  // The upgrade renumbers the fee categories; each keeps the old ID in TradeSummaryID.
  plan.TradeSummary = {{{11, 1, "建筑工程"}, {12, 2, "装饰工程"}, {13, 3, "安装工程"}}};
  plan.BQTradeSummary = {{{21, 1, "土建"}, {22, 2, "市政"}}};
  return plan;
}

// BidNode is always present. SummaryKind decides whether BidSummary exists and which column, if
// any, holds the type of a row.
ComPtr<IRDMModel> BuildBidModel(const TBidModelPlan& plan) {
  TModelBuilder builder;
  builder.Database("BidDB");
  builder.Table("BidNode", {{"NodeType", TRDMFieldType::Integer}, {"Amount", TRDMFieldType::Float}});
  for (const TBidNodeRow& node : plan.Nodes) {
    builder.Record({{"NodeType", node.NodeType}, {"Amount", node.Amount}}, node.ID);
  }
  // Leaves before BidSummary is opened, so any summary rows in the plan are ignored.
  if (plan.SummaryKind == TBidSummaryKind::None) return builder.Model();
  // An empty name stands for the remaining kind: a summary table with amounts but no type column.
  const Text typeField = plan.SummaryKind == TBidSummaryKind::GrossRateTypeID     ? "GrossRateTypeID"
                         : plan.SummaryKind == TBidSummaryKind::SummaryItemTypeID ? "SummaryItemTypeID"
                                                                                  : "";
  TModelFields fields = {{"Amount", TRDMFieldType::Float}};
  if (!typeField.empty()) fields.push_back({typeField, TRDMFieldType::Integer});
  builder.Table("BidSummary", fields);
  for (const auto& [type, amount] : plan.Summary) {
    TModelValues values = {{"Amount", amount}};
    // The type is written only when its column was declared above; otherwise it is dropped and the
    // row keeps just its amount.
    if (!typeField.empty()) values.push_back({typeField, type});
    builder.Record(values);
  }
  return builder.Model();
}

// The model must not be null: unlike PlainTable this does not check, and every method of the view
// calls through it. The view keeps its own reference to the model.
ComPtr<IRDMModel> PlainModel(const ComPtr<IRDMModel>& model) {
  return MakeInterface<IRDMModel, TPlainModel>(model);
}

void SaveModelFile(const ComPtr<IRDMModel>& model, const Text& fileName) { SaveTestModel(model, fileName); }

// Each entry pairs the name inside the archive with the file to read, in that order. The password
// is set before any entry is added, and an empty one leaves the archive without a passphrase.
void WriteProjectArchive(const Text& archivePath, const std::vector<std::pair<Text, Text>>& entries,
                         const Text& password) {
  const ComPtr<IZipFile> archive = CreateZipFile(Text());
  if (!password.empty())
    archive->SetPassword(TKPJ5EncryptUtils::EncryptPassword(TSecretText(password)).View());
  for (const auto& [name, file] : entries) {
    // Checked for each entry, so a wrong fixture path shows up here and not later as a puzzling
    // comparison result.
    Assert(static_cast<bool>(archive->AddFromFile(name, file)), "fixture file missing");
  }
  archive->SaveToFile(archivePath);
}

// Placeholders are replaced one after another over the whole text, so a value that contains a
// later placeholder is itself changed. The file is read as bytes, so its line endings are part of
// what is expected.
Text ExpectedReport(const Text& name, const std::vector<std::pair<Text, Text>>& placeholders) {
  Text bytes = ReadFileBytes(SourceDir() + "tests/compare/expected/" + name);
  for (const auto& [placeholder, value] : placeholders) bytes = StringReplaceAll(bytes, placeholder, value);
  return bytes;
}

void ExpectReportFile(const Text& reportFile, const Text& expectedName,
                      const std::vector<std::pair<Text, Text>>& placeholders) {
  // A missing report ends this helper only; the calling test goes on after the failure.
  ASSERT_TRUE(FileExists(reportFile)) << reportFile;
  const Text expected = ExpectedReport(expectedName, placeholders);
  const Text actual = ReadFileBytes(reportFile);
  // The raw bytes are compared. Visible serves the failure message alone, where a difference in
  // line endings could not be seen otherwise.
  EXPECT_EQ(actual, expected) << "actual:\n" << Visible(actual) << "\nexpected:\n" << Visible(expected);
}

// Spells out line endings and still breaks the line after each newline: "a\r\nb" prints as a\r\n,
// then b on the next line. All other bytes pass unchanged.
Text Visible(const Text& bytes) {
  Text result;
  for (char c : bytes) {
    if (c == '\r') {
      result += "\\r";
    } else if (c == '\n') {
      result += "\\n\n";
    } else {
      result += c;
    }
  }
  return result;
}
