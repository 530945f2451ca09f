// Building the sample models through the engine's model editor. The writer and the fixed
// dictionaries first, then one function per table of a unit model (each adding the plan's
// generated records after the standard ones), then the unit and tender/bid models.
#include "Tools/KPJ5Samples/KPJ5SampleModels.h"

#include <cmath>
#include <cstdlib>
#include <random>
#include <variant>

#include "Common/KPJ5RDMUtils.h"
#include "Interfaces/RDMModelEditorIntf.h"
#include "Shared/RDMEngineUtils.h"
#include "Tools/KPJ5Samples/KPJ5GeneratedRecords.h"

namespace {
using TFieldType = TRDMFieldType;

using TValue = std::variant<std::int32_t, double, Text>;

struct TField {
  const char* Name;
  TFieldType Type;
  // Names the target table of a Reference field, as GrossRateTempletID does with
  // GrossRateTempletDict below. Other fields leave it empty, and Fields() passes it on either way.
  const char* Referenced = "";
};

// The editor with the current database and schema: a few lines per table below. Every change
// is part of one update of the model (one transaction, not one per value); Model() ends it.
class TModelWriter {
 public:
  // The editor is created on FModel, so FModel has to stay declared before FEditor: members are
  // initialised in the order of their declaration, not in the order of this list.
  TModelWriter()
      : FModel(TKPJ5RDMUtils::CreateEmptyModel()), FEditor(GetRDMEngine()->CreateModelEditor(FModel)) {
    FEditor->BeginUpdate();
  }

  // The model written so far, its update ended.
  ComPtr<IRDMModel> Model() {
    // Call this once and last. A value set afterwards would fall outside the single update that
    // the constructor began.
    FEditor->EndUpdate();
    return FModel;
  }
  IRDMModelEditor& Editor() { return *FEditor; }

  // Later calls of Table() go to the database named here, so this must come before the first
  // table. A second call switches the target, which is how AddOptions moves from BusinessDB to
  // SystemDB.
  void Database(const Text& name) {
    FEditor->AddDatabase(name);
    FDatabase = name;
  }
  void Table(const Text& name, std::initializer_list<TField> fields) {
    FEditor->AddTable(FDatabase, name);
    Fields(name, fields);
  }
  // The schema is a table name or the dotted name of a sub-table, such as
  // "TradeSummary.SummaryDetail". The SubTable field itself is added first, then the fields inside
  // it.
  void Fields(const Text& schema, std::initializer_list<TField> fields) {
    for (const TField& field : fields) FEditor->AddField(schema, field.Name, field.Type, field.Referenced);
  }
  // Adds a record with the next ID; values are set with the setters below.
  std::int32_t Record(const Text& schema) { return FEditor->AddRecord(schema, 0); }
  // Takes the owner's table and the name of its sub-table field. The ID returned belongs to the
  // dotted schema, so the values are set under "table.field" and not under the table passed here.
  std::int32_t Detail(const Text& schema, std::int32_t owner, const Text& field) {
    return FEditor->AddDetailRecord(schema, owner, field, 0);
  }
  void Set(const Text& schema, std::int32_t id, const Text& field, const Text& value) {
    FEditor->SetString(schema, id, field, value);
  }
  void Set(const Text& schema, std::int32_t id, const Text& field, std::int32_t value) {
    FEditor->SetInteger(schema, id, field, value);
  }
  void Set(const Text& schema, std::int32_t id, const Text& field, double value) {
    FEditor->SetFloat(schema, id, field, value);
  }
  // Sets several values of one record.
  void Set(const Text& schema, std::int32_t id,
           std::initializer_list<std::pair<const char*, TValue>> values) {
    for (const auto& [field, value] : values) {
      // The C++ type held by the variant picks the overload and with it the editor's setter:
      // std::int32_t goes to SetInteger, double to SetFloat, Text to SetString. A value must
      // therefore have the type of its field; a Float field given an integer literal directly
      // would end up in SetInteger.
      std::visit([&](const auto& v) { Set(schema, id, field, v); }, value);
    }
  }

 private:
  ComPtr<IRDMModel> FModel;
  ComPtr<IRDMModelEditor> FEditor;
  Text FDatabase;
};

// Deterministic values for generated records.
class TSampleRandom {
 public:
  // Each draw advances the one engine, so a value depends on the seed and on how many draws came
  // before it. Adding, dropping or reordering a draw changes all the values drawn later in the
  // same model.
  explicit TSampleRandom(std::uint64_t seed) : FEngine(seed) {}
  double Amount(double low, double high) {
    return RoundCents(std::uniform_real_distribution<double>(low, high)(FEngine));
  }
  // Returns 0 to count - 1; count must be at least 1, because the distribution needs a lower bound
  // no greater than its upper one.
  std::int32_t Pick(std::int32_t count) {
    return std::uniform_int_distribution<std::int32_t>(0, count - 1)(FEngine);
  }

 private:
  std::mt19937_64 FEngine;
};

// Serves both category dictionaries; the bill-of-quantities ones have no rate of their own and
// carry 0.
struct TCategory {
  const char* Code;
  const char* Description;
  double Rate;
};

const TCategory kTradeCategories[] = {
    {"ZY01", "建筑工程", 7.5}, {"ZY02", "装饰装修工程", 6.8}, {"ZY03", "安装工程", 8.2},
    {"ZY04", "市政工程", 7.0}, {"ZY05", "园林绿化工程", 6.5},
};
const TCategory kDiscontinuedTrade = {"ZY90", "其他工程（旧专业）", 5.0};
const TCategory kBQCategories[] = {
    {"QD01", "房屋建筑与装饰工程", 0}, {"QD02", "通用安装工程", 0}, {"QD03", "市政工程", 0}};
const TCategory kDiscontinuedBQ = {"QD90", "其他清单专业（旧）", 0};

struct TTemplate {
  const char* Code;
  const char* Description;
  double Management;  // 企业管理费 rate
  double Profit;      // 利润 rate
};
const TTemplate kTemplates[] = {
    {"MB01", "建筑工程（一般计税）", 18.5, 7.2},
    {"MB02", "装饰装修工程（一般计税）", 15.0, 6.5},
    {"MB03", "安装工程（一般计税）", 21.0, 8.0},
};
const TTemplate kObsoleteTemplate = {"DE2008-01", "建筑工程（2008定额）", 16.0, 7.0};

// The plan's generated records: after the standard ones, written by scripts.
TGeneratedRecords GeneratedOf(const TSampleUnitPlan& plan) {
  TGeneratedRecords generated;
  generated.Count = plan.Records;
  generated.Seed = plan.Seed;
  // This flag and RiskFee are opposites: version 1 gives false and true, versions 2 and 4 give
  // true and false. AddCategoryTable, AddCategories and AddTemplates test the same boundary for
  // the standard records, so a change to it has to be made in all these places, or the two groups
  // of records in one table would no longer have the same shape.
  generated.CategoryIDs = plan.SchemaVersion >= 2;
  generated.RiskFee = plan.SchemaVersion < 2;
  generated.BillTotal = plan.Lines[0];
  return generated;
}

// The table must already exist with its fields. Each category draws three amounts from the shared
// generator, so a longer list shifts what follows: the discontinued trade category costs three
// more draws, and the bill categories, resources and bill items then get other values than without
// it.
void AddCategories(TModelWriter& w, const Text& table, const TSampleUnitPlan& plan,
                   const std::vector<TCategory>& categories, TSampleRandom& random) {
  for (const TCategory& category : categories) {
    const std::int32_t id = w.Record(table);
    // Version 2 renamed the category 市政工程 of the fee dictionary.
    const bool renamed = plan.SchemaVersion >= 2 && table == "TradeSummary" && Text(category.Code) == "ZY04";
    // The code stays "ZY04" under both names, so the record can still be matched by its code
    // across the versions. The bill-of-quantities table never takes the new name.
    w.Set(table, id,
          {{"Code", category.Code},
           {"Description", renamed ? "市政公用工程" : category.Description},
           {"Rate", category.Rate}});
    // The field repeats the record's own ID. It exists only from version 2 on, where
    // AddCategoryTable adds it under the same condition.
    if (plan.SchemaVersion >= 2) w.Set(table, id, "TradeSummaryID", id);
    const Text detail = table + ".SummaryDetail";
    const char* parts[] = {"人工费", "材料费", "机械费"};
    for (int k = 0; k < 3; ++k) {
      // The three details of ZY01 get the codes ZY01-1 to ZY01-3, in the order of parts.
      const std::int32_t d = w.Detail(table, id, "SummaryDetail");
      w.Set(detail, d,
            {{"Code", Format("%s-%d", Text(category.Code), k + 1)},
             {"Description", parts[k]},
             {"Amount", random.Amount(1000, 90000)}});
    }
  }
}

void AddCategoryTable(TModelWriter& w, const Text& table, const TSampleUnitPlan& plan) {
  w.Table(table,
          {{"Code", TFieldType::String}, {"Description", TFieldType::String}, {"Rate", TFieldType::Float}});
  // Added between the two groups so that "TradeSummaryID" stands after "Rate" and before the
  // sub-table in version 2, while version 1 goes straight from one to the other.
  if (plan.SchemaVersion >= 2) w.Fields(table, {{"TradeSummaryID", TFieldType::Integer}});
  w.Fields(table, {{"SummaryDetail", TFieldType::SubTable}});
  const Text detail = table + ".SummaryDetail";
  w.Fields(
      detail,
      {{"Code", TFieldType::String}, {"Description", TFieldType::String}, {"Amount", TFieldType::Float}});
  // The detail's macros; "JZMJ" (建筑面积) stands where the plan puts it.
  const std::pair<const char*, const char*> macros[] = {
      {"RGF", "人工费"}, {"CLF", "材料费"}, {"JXF", "机械费"}};
  std::int32_t position = 0;
  for (const auto& [code, caption] : macros) {
    // Compares the index of the macro about to be added, then moves on. Position 0 gives JZMJ,
    // RGF, CLF, JXF; the default 1 gives RGF, JZMJ, CLF, JXF.
    if (position++ == plan.JZMJPosition) w.Editor().AddMacro(detail, "JZMJ", "建筑面积", "3250");
    w.Editor().AddMacro(detail, code, caption, Format("[%s]", Text(caption)));
  }
  // The loop leaves position at 3 and has dealt with 0 to 2, so 3 or more puts JZMJ last and it is
  // never added twice. A negative position adds none.
  if (plan.JZMJPosition >= position) w.Editor().AddMacro(detail, "JZMJ", "建筑面积", "3250");
}

// The totals must come from SampleUnitTotals for the same plan, since the tax and cost lines store
// them next to the plan's own four lines.
void AddPricingProgram(TModelWriter& w, const TSampleUnitPlan& plan, const TSampleUnitTotals& totals) {
  w.Table("Summary", {{"Code", TFieldType::String},
                      {"Description", TFieldType::String},
                      {"Expression", TFieldType::String},
                      {"Rate", TFieldType::Float},
                      {"Amount", TFieldType::Float},
                      {"GrossRateTypeID", TFieldType::Integer}});
  struct TMacro {
    const char* Code;
    const char* Caption;
    const char* Expression;
  };
  // Expressions refer to other macros by code, and SJ refers to the lines A to D further down, so
  // renaming a code means changing the expressions that use it. They are only stored as text here:
  // the amounts of the lines are computed in C++ and have to be kept in step by hand.
  const TMacro macros[] = {
      {"RGF", "人工费", "FBFX_RGF+CSXM_RGF"},
      {"CLF", "材料费", "FBFX_CLF+CSXM_CLF"},
      {"JXF", "机械费", "FBFX_JXF+CSXM_JXF"},
      {"ZJF", "直接费", "RGF+CLF+JXF"},
      {"GLF", "企业管理费", "(RGF+JXF)*GLFL"},
      {"LR", "利润", "(RGF+JXF)*LRL"},
      {"GF", "规费", "RGF*GFL"},
      {"SJ", "税金", "(A+B+C+D)*SL"},
  };
  for (const TMacro& macro : macros)
    w.Editor().AddMacro("Summary", macro.Code, macro.Caption, macro.Expression);
  // Goes in before JZMJ, so with the option on, JZMJ moves from ninth to tenth place.
  if (plan.ObsoleteMacro) w.Editor().AddMacro("Summary", "DEZJF", "定额直接费", "DE_RGF+DE_CLF+DE_JXF");
  w.Editor().AddMacro("Summary", "JZMJ", "建筑面积", "3250");

  struct TLine {
    const char* Code;
    const char* Description;
    const char* Expression;
    double Rate;
    double Amount;
    std::int32_t Type;
  };
  // A fixed 23 percent of the first fee line: 1523456.78 gives 350395.0594, stored as 350395.06.
  // It is part of line A already, so line G only shows it and no total includes it.
  const double labour = RoundCents(plan.Lines[0] * 0.23);
  // The last column is the GrossRateTypeID: 2 to 6 for the fee lines A to E, 1 for the project
  // cost, 0 for the informative line G. Line E holds its sum in the expression and the tax
  // percentage in the rate, which together match how SampleUnitTotals gets the tax.
  std::vector<TLine> lines = {
      {"A", "分部分项工程费", "FBFXHJ", 100, plan.Lines[0], 2},
      {"B", "措施项目费", "CSXMHJ", 100, plan.Lines[1], 3},
      {"C", "其他项目费", "QTXMHJ", 100, plan.Lines[2], 4},
      {"D", "规费", "GF", 100, plan.Lines[3], 5},
      {"E", "税金", "A+B+C+D", plan.TaxRate, totals.Tax, 6},
  };
  // Without this line no record has type 1. Line G keeps its code, so the codes then run from E
  // straight to G.
  if (plan.Cost != TSampleCost::Missing) lines.push_back({"F", "工程造价", "A+B+C+D+E", 100, totals.Cost, 1});
  lines.push_back({"G", "其中：人工费", "RGF", 100, labour, 0});
  for (const TLine& line : lines) {
    w.Set("Summary", w.Record("Summary"),
          {{"Code", line.Code},
           {"Description", line.Description},
           {"Expression", line.Expression},
           {"Rate", line.Rate},
           {"Amount", line.Amount},
           {"GrossRateTypeID", line.Type}});
  }
}

// Each item is written twice, as a detail of its template and as a flat record that refers to the
// template by ID. Both come from the same list, so they agree. Nothing is drawn from the random
// generator, so an extra template leaves the other tables' values alone.
void AddTemplates(TModelWriter& w, const TSampleUnitPlan& plan) {
  w.Table("GrossRateTempletDict", {{"Code", TFieldType::String},
                                   {"Description", TFieldType::String},
                                   {"TempletDetail", TFieldType::SubTable}});
  w.Fields("GrossRateTempletDict.TempletDetail",
           {{"Code", TFieldType::String}, {"Description", TFieldType::String}, {"Rate", TFieldType::Float}});
  w.Table("GrossRateTempletItem", {{"GrossRateTempletID", TFieldType::Reference, "GrossRateTempletDict"},
                                   {"Code", TFieldType::String},
                                   {"Description", TFieldType::String},
                                   {"Rate", TFieldType::Float}});
  std::vector<TTemplate> templates(std::begin(kTemplates), std::end(kTemplates));
  // Appended last, so that the three standard templates keep their IDs with the option on or off.
  if (plan.ObsoleteTemplate) templates.push_back(kObsoleteTemplate);
  for (const TTemplate& templet : templates) {
    const std::int32_t id = w.Record("GrossRateTempletDict");
    w.Set("GrossRateTempletDict", id, {{"Code", templet.Code}, {"Description", templet.Description}});
    struct TItem {
      const char* Code;
      const char* Description;
      double Rate;
    };
    std::vector<TItem> items = {{"GLF", "企业管理费", templet.Management}, {"LR", "利润", templet.Profit}};
    // Version 1 still priced the risk fee in every template.
    if (plan.SchemaVersion < 2) items.push_back({"FXF", "风险费", 1.5});
    // MB01 gets two details and two flat records in version 2, and three of each in version 1,
    // where FXF joins GLF and LR.
    for (const TItem& item : items) {
      w.Set("GrossRateTempletDict.TempletDetail", w.Detail("GrossRateTempletDict", id, "TempletDetail"),
            {{"Code", item.Code}, {"Description", item.Description}, {"Rate", item.Rate}});
      w.Set("GrossRateTempletItem", w.Record("GrossRateTempletItem"),
            {{"GrossRateTempletID", id},
             {"Code", item.Code},
             {"Description", item.Description},
             {"Rate", item.Rate}});
    }
  }
  // Has to follow the loop, because the generated templates continue after the standard ones in
  // both tables.
  AddGeneratedTemplates(w.Editor(), GeneratedOf(plan));
}

void AddResources(TModelWriter& w, const TSampleUnitPlan& plan, TSampleRandom& random) {
  w.Table("Resource", {{"Code", TFieldType::String},
                       {"Description", TFieldType::String},
                       {"Unit", TFieldType::String},
                       {"Price", TFieldType::Float},
                       {"Quantity", TFieldType::Float},
                       {"SWCFactor", TFieldType::Float},
                       {"PrimaryMaterialFactor", TFieldType::Float}});
  // Attaches a formula text to the field, which the table must already have. The records below get
  // their values for it explicitly.
  w.Editor().SetFieldText("Resource", "SWCFactor", "IF([IsPrimary]=1,[LossRate]+1,1)");
  w.Editor().SetFieldText("Resource", "PrimaryMaterialFactor", "[Quantity]*[SWCFactor]");
  struct TResource {
    const char* Code;
    const char* Description;
    const char* Unit;
    double Price;
  };
  const TResource resources[] = {{"R0001", "综合工日", "工日", 128.0},
                                 {"C0001", "普通硅酸盐水泥 P.O 42.5", "t", 465.5},
                                 {"C0002", "中砂", "m3", 98.0},
                                 {"C0003", "HRB400 钢筋 Φ12", "t", 4120.0},
                                 {"J0001", "履带式挖掘机 1m3", "台班", 1350.0}};
  // The factors are chosen by position, not by code: entries 1 (cement) and 3 (steel bars) get
  // 1.02, and entry 3 alone counts as primary material. Reordering the list moves these factors to
  // other resources.
  for (std::int32_t i = 0; i < 5; ++i) {
    const TResource& r = resources[i];
    const std::int32_t id = w.Record("Resource");
    w.Set("Resource", id,
          {{"Code", r.Code},
           {"Description", r.Description},
           {"Unit", r.Unit},
           {"Price", r.Price},
           {"Quantity", random.Amount(1, 5000)},
           {"SWCFactor", i == 1 || i == 3 ? 1.02 : 1.0},
           {"PrimaryMaterialFactor", i == 3 ? 1.0 : 0.0}});
  }
  std::vector<TGeneratedKind> kinds;
  // The list order is kept, since the generated records pick their kind by index: with these five,
  // generated record 0 repeats R0001 and record 1 repeats C0001.
  for (const TResource& r : resources) kinds.push_back({r.Code, r.Description, r.Unit, r.Price});
  AddGeneratedResources(w.Editor(), kinds, GeneratedOf(plan));
}

// Bill items whose amounts add up to the first fee line.
void AddBillItems(TModelWriter& w, const TSampleUnitPlan& plan, TSampleRandom& random) {
  w.Table("BQItem", {{"Code", TFieldType::String},
                     {"Description", TFieldType::String},
                     {"Unit", TFieldType::String},
                     {"Quantity", TFieldType::Float},
                     {"Amount", TFieldType::Float}});
  const char* names[] = {"平整场地", "挖一般土方", "C30 混凝土矩形柱", "现浇构件钢筋", "墙面一般抹灰"};
  const char* units[] = {"m2", "m3", "m3", "t", "m2"};
  const std::int32_t count = 5;
  // What is not yet given to an item. Subtracting the rounded amounts, not the exact shares, is
  // what makes the stored amounts add up to the first fee line again.
  double left = plan.Lines[0];
  for (std::int32_t i = 0; i < count; ++i) {
    // Each item but the last takes 10 to 39.7 percent of what is left, so something remains for
    // the last: with 1000 left and a pick of 50 the share is 0.25, the amount 250.00, and 750 goes
    // on. The last item takes the rest without a pick; rounding it drops the binary residue of the
    // subtractions. A first line of 0 gives five zero amounts.
    const double amount =
        i + 1 == count ? RoundCents(left) : RoundCents(left * (0.1 + 0.3 * random.Pick(100) / 100.0));
    left -= amount;
    const std::int32_t id = w.Record("BQItem");
    // The item number appears twice in the code: the first item is 010101001, the fifth 010105005.
    w.Set("BQItem", id,
          {{"Code", Format("0101%02d%03d", i + 1, i + 1)},
           {"Description", names[i]},
           {"Unit", units[i]},
           {"Quantity", random.Amount(10, 3000)},
           {"Amount", amount}});
  }
  std::vector<TGeneratedKind> kinds;
  // Bill items have no code to number on and no price, so those two members stay empty and 0.
  for (int i = 0; i < 5; ++i) kinds.push_back({Text(), names[i], units[i], 0});
  AddGeneratedBillItems(w.Editor(), kinds, GeneratedOf(plan));
}

// Switches the writer to SystemDB and does not switch back, so the builders call it after all
// their BusinessDB tables.
void AddOptions(TModelWriter& w, const std::vector<std::pair<Text, Text>>& options) {
  w.Database("SystemDB");
  w.Table("ProjectOption", {{"Name", TFieldType::String}, {"Value", TFieldType::String}});
  for (const auto& [name, value] : options) {
    const std::int32_t id = w.Record("ProjectOption");
    w.Set("ProjectOption", id, {{"Name", name}, {"Value", value}});
  }
}
}  // namespace

// Rounds the exact binary value, without first multiplying by 100 and adding an error of its own:
// 2.675 is stored slightly below that decimal and gives 2.67, where rounding 2.675 * 100 would
// give 2.68.
double RoundCents(double value) { return std::strtod(Format("%.2f", value).c_str(), nullptr); }

// Both the unit model and the bid tree take their cost from here, so a unit's node and its own
// model agree. Lines of 1523456.78, 86420.15, 50000.00 and 45678.90 add up to 1705555.83; 9
// percent is 153500.0247, stored as 153500.02, and the cost is 1859055.85.
TSampleUnitTotals SampleUnitTotals(const TSampleUnitPlan& plan) {
  TSampleUnitTotals totals;
  const double base = plan.Lines[0] + plan.Lines[1] + plan.Lines[2] + plan.Lines[3];
  const double tax = base * plan.TaxRate / 100.0;
  totals.Tax = plan.TaxRounded ? RoundCents(tax) : tax;
  // Uses the tax as stored, rounded or not, so that the cost equals the sum of the lines a reader
  // finds in the model.
  const double storedSum = base + totals.Tax;
  switch (plan.Cost) {
    case TSampleCost::Sum:
      totals.Cost = storedSum;
      break;
    case TSampleCost::WholeYuan:
      totals.Cost = std::round(storedSum);
      break;
    case TSampleCost::Stale:
      totals.Cost = plan.StaleCost;
      break;
    case TSampleCost::Missing:
      // The model then has no cost line, but a bid project would still enter this 0 as the amount
      // of the unit's node.
      totals.Cost = 0;
      break;
  }
  return totals;
}

ComPtr<IRDMModel> BuildSampleUnitModel(const TSampleUnitPlan& plan) {
  TModelWriter w;
  // One generator runs through the trade categories, bill categories, resources and bill items in
  // that order, so the order of the calls below is part of what a seed means. The generated
  // records do not use it; they get the seed through their plan, and asking for more of them
  // leaves the standard values unchanged.
  TSampleRandom random(plan.Seed);
  const TSampleUnitTotals totals = SampleUnitTotals(plan);
  w.Database("BusinessDB");
  AddPricingProgram(w, plan, totals);

  std::vector<TCategory> trade(std::begin(kTradeCategories), std::end(kTradeCategories));
  std::vector<TCategory> bq(std::begin(kBQCategories), std::end(kBQCategories));
  if (plan.DiscontinuedCategory) {
    trade.push_back(kDiscontinuedTrade);
    bq.push_back(kDiscontinuedBQ);
  }
  const TGeneratedRecords generated = GeneratedOf(plan);
  AddCategoryTable(w, "TradeSummary", plan);
  AddCategories(w, "TradeSummary", plan, trade, random);
  // The prefix and the rate flag follow the standard records of each table: ZY with rates here, QD
  // without rates for the bill categories.
  AddGeneratedCategories(w.Editor(), "TradeSummary", "ZY", "专业工程（生成）", true, generated);
  AddCategoryTable(w, "BQTradeSummary", plan);
  AddCategories(w, "BQTradeSummary", plan, bq, random);
  AddGeneratedCategories(w.Editor(), "BQTradeSummary", "QD", "清单专业（生成）", false, generated);
  AddTemplates(w, plan);
  AddResources(w, plan, random);
  AddBillItems(w, plan, random);
  AddOptions(w, {{"工程名称", plan.Title}, {"计税方式", "一般计税"}, {"定额库", "2018 建设工程计价定额"}});
  // A version 1 model is marked by the absence of this property, so writing "1" would make it
  // differ from the form used here for that version.
  if (plan.SchemaVersion != 1) w.Editor().SetProperty("SchemaVersion", IntToStr(plan.SchemaVersion));
  return w.Model();
}

// The IDs are collected section by section, while TSampleSet::Bid reads them by position in Units.
// Units must therefore be listed in ascending order of section: a unit of section 1 listed before
// one of section 0 would get the other's ID. Each Section also has to be a valid index into
// Sections, or the unit counts in the total but gets no node.
ComPtr<IRDMModel> BuildSampleBidModel(const TSampleBidPlan& plan, std::vector<std::int32_t>& unitIds) {
  TModelWriter w;
  w.Database("BusinessDB");
  w.Table("BidNode", {{"Code", TFieldType::String},
                      {"Name", TFieldType::String},
                      {"NodeType", TFieldType::Integer},
                      {"ParentID", TFieldType::Integer},
                      {"Amount", TFieldType::Float}});
  // Computed first because a node gets its amount when it is created, and the root comes before
  // the nodes it sums up.
  double total = 0;
  for (const TSampleBidUnit& unit : plan.Units) total += unit.StoredAmount;
  // The types are 0 for the root, 1 for a section and 2 for a unit; a parent of 0 means none. The
  // ID returned is the parent for the next level.
  auto node = [&w](const Text& code, const Text& name, std::int32_t type, std::int32_t parent,
                   double amount) {
    const std::int32_t id = w.Record("BidNode");
    w.Set("BidNode", id,
          {{"Code", code}, {"Name", name}, {"NodeType", type}, {"ParentID", parent}, {"Amount", amount}});
    return id;
  };
  const std::int32_t root = node("001", plan.Title, 0, 0, total);
  unitIds.clear();
  for (size_t s = 0; s < plan.Sections.size(); ++s) {
    double sectionTotal = 0;
    for (const TSampleBidUnit& unit : plan.Units) {
      if (unit.Section == static_cast<std::int32_t>(s)) sectionTotal += unit.StoredAmount;
    }
    const std::int32_t section =
        node(Format("001.%03d", static_cast<int>(s + 1)), plan.Sections[s], 1, root, sectionTotal);
    // Restarts in each section, so the first unit of the second section is 001.002.001.
    int k = 0;
    for (const TSampleBidUnit& unit : plan.Units) {
      if (unit.Section != static_cast<std::int32_t>(s)) continue;
      unitIds.push_back(node(Format("001.%03d.%03d", static_cast<int>(s + 1), ++k), unit.Name, 2, section,
                             unit.StoredAmount));
    }
  }
  if (plan.Summary != TSampleBidSummary::None) {
    const bool v1 = plan.Summary == TSampleBidSummary::GrossRateType;
    // One name serves both the field and the values below, so the two cannot drift apart.
    const char* typeField = v1 ? "GrossRateTypeID" : "SummaryItemTypeID";
    w.Table("BidSummary", {{"Description", TFieldType::String},
                           {typeField, TFieldType::Integer},
                           {"Amount", TFieldType::Float}});
    // Version 2 numbered the summary items one above version 1.
    const std::int32_t shift = v1 ? 0 : 1;
    // With the shift the types are 1, 4 and 5 in version 1, and 2, 5 and 6 in version 2.
    const std::pair<const char*, std::int32_t> rows[] = {
        {"工程造价", 1}, {"其中：安全文明施工费", 4}, {"其中：规费", 5}};
    const double shares[] = {1.0, 0.021, 0.028};
    for (size_t r = 0; r < 3; ++r) {
      const std::int32_t id = w.Record("BidSummary");
      // The first row takes the total unrounded, so that it equals the root node's amount exactly.
      // The others are rounded shares: a total of 1000000 gives 21000.00 and 28000.00.
      w.Set("BidSummary", id,
            {{"Description", rows[r].first},
             {typeField, rows[r].second + shift},
             {"Amount", r == 0 ? total : RoundCents(total * shares[r])}});
    }
  }
  AddOptions(w, {{"项目名称", plan.Title}, {"招标方式", "公开招标"}});
  if (plan.SchemaVersion != 1) w.Editor().SetProperty("SchemaVersion", IntToStr(plan.SchemaVersion));
  return w.Model();
}
