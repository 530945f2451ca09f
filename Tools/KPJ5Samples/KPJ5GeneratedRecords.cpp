// Generated records of benchmark models, written by SQL scripts. Every value comes from the
// record's number and the seed through the same integer arithmetic wherever it runs, so a seed
// always writes the same model.
#include "Tools/KPJ5Samples/KPJ5GeneratedRecords.h"

#include <charconv>

#include "Platform/Text.h"

namespace {

constexpr std::int64_t kModulus = 2147483647;  // the Park-Miller generator's prime

// `text` as an SQL literal.
Text Literal(const Text& text) { return "'" + StringReplaceAll(text, "'", "''") + "'"; }

// A double as the shortest text that reads back as it.
Text Literal(double value) {
  char buffer[32];
  return Text(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// The salt of one column of one table, from the seed.
std::int64_t Salt(const TGeneratedRecords& plan, std::int64_t column) {
  return static_cast<std::int64_t>((plan.Seed * 1000003u + static_cast<std::uint64_t>(column) * 7919u) %
                                   static_cast<std::uint64_t>(kModulus));
}

// SQL for a number in [low, high) rounded to cents, drawn for row `row` (an SQL expression
// giving 0, 1, ...) and the column's salt: two Park-Miller steps, exact in 64-bit integers.
Text Draw(const Text& row, std::int64_t salt, double low, double high) {
  return Format("round(%s + %s * (((((%s) + 1) * 48271 + %lld) %% %lld) * 16807 %% %lld) / %lld.0, 2)",
                Literal(low), Literal(high - low), row, static_cast<long long>(salt),
                static_cast<long long>(kModulus), static_cast<long long>(kModulus),
                static_cast<long long>(kModulus));
}

// The rows 0 .. count - 1 as "n(i)", and the table's highest ID so far as "base(b)".
Text Numbers(std::int32_t count, const Text& table) {
  return Format(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d),"
      " base(b) AS (SELECT coalesce(max(\"rdm_id\"), 0) FROM \"%s\")",
      count - 1, table);
}

// A CASE over `index` choosing texts of the kinds in turn.
template <class Pick>
Text CaseOf(const Text& index, const std::vector<TGeneratedKind>& kinds, Pick pick) {
  Text sql = "CASE " + index;
  for (size_t k = 0; k < kinds.size(); ++k)
    sql += Format(" WHEN %d THEN %s", static_cast<int>(k), pick(kinds[k]));
  return sql + " END";
}

}  // namespace

void AddGeneratedCategories(IRDMModelEditor& editor, const Text& table, const Text& codePrefix,
                            const Text& description, bool withRate, const TGeneratedRecords& plan) {
  if (plan.Count <= 0) return;
  const Text code = Format("printf('%s%%04d', 100 + i)", codePrefix);
  const Text rate = withRate ? Draw("i", Salt(plan, 1), 5, 9) : Text("0.0");
  Text sql = Numbers(plan.Count, table) + " INSERT INTO \"" + table +
             "\" (\"rdm_id\", \"Code\", \"Description\", \"Rate\", \"SummaryDetail\"" +
             (plan.CategoryIDs ? ", \"TradeSummaryID\")" : ")") + " SELECT b + 1 + i, " + code + ", " +
             Literal(description) + ", " + rate + ", 1" + (plan.CategoryIDs ? ", b + 1 + i" : "") +
             " FROM n, base ORDER BY i;\n";
  // Three details each, as the standard categories have: labour, material, machinery.
  const Text detail = table + ".SummaryDetail";
  sql +=
      Numbers(plan.Count, detail) + ", owners(o) AS (SELECT max(\"rdm_id\") - " + IntToStr(plan.Count) +
      " FROM \"" + table +
      "\"), parts(k, name) AS (SELECT 1, '人工费' UNION ALL SELECT 2, '材料费' UNION ALL SELECT 3, '机械费')"
      " INSERT INTO \"" +
      detail +
      "\" (\"rdm_id\", \"rdm_owner\", \"Code\", \"Description\", \"Amount\")"
      " SELECT b + 3 * i + k, o + 1 + i, " +
      code + " || '-' || k, name, " + Draw("3 * i + k - 1", Salt(plan, 2), 1000, 90000) +
      " FROM n, base, owners, parts ORDER BY i, k;\n";
  editor.ExecuteScript(sql);
}

void AddGeneratedTemplates(IRDMModelEditor& editor, const TGeneratedRecords& plan) {
  if (plan.Count <= 0) return;
  const Text management = Draw("i", Salt(plan, 3), 10, 25);
  const Text profit = Draw("i", Salt(plan, 4), 5, 9);
  const int perTemplet = plan.RiskFee ? 3 : 2;
  Text parts = "parts(k, code, name) AS (SELECT 1, 'GLF', '企业管理费' UNION ALL SELECT 2, 'LR', '利润'";
  if (plan.RiskFee) parts += " UNION ALL SELECT 3, 'FXF', '风险费'";
  parts += ")";
  const Text rate = "CASE k WHEN 1 THEN " + management + " WHEN 2 THEN " + profit + " ELSE 1.5 END";
  const Text owners =
      Format(", owners(o) AS (SELECT max(\"rdm_id\") - %d FROM \"GrossRateTempletDict\"), ", plan.Count);
  Text sql =
      Numbers(plan.Count, "GrossRateTempletDict") +
      " INSERT INTO \"GrossRateTempletDict\" (\"rdm_id\", \"Code\", \"Description\", \"TempletDetail\")"
      " SELECT b + 1 + i, printf('MB%04d', 100 + i), '专业工程（生成）', 1 FROM n, base ORDER BY i;\n";
  // Each template's items, once as its details and once as template items referring to it.
  sql += Numbers(plan.Count, "GrossRateTempletDict.TempletDetail") + owners + parts +
         " INSERT INTO \"GrossRateTempletDict.TempletDetail\" (\"rdm_id\", \"rdm_owner\", \"Code\","
         " \"Description\", \"Rate\") SELECT b + " +
         IntToStr(perTemplet) + " * i + k, o + 1 + i, code, name, " + rate + " FROM n, base, owners, " +
         "parts ORDER BY i, k;\n";
  sql +=
      Numbers(plan.Count, "GrossRateTempletItem") + owners + parts +
      " INSERT INTO \"GrossRateTempletItem\" (\"rdm_id\", \"GrossRateTempletID\", \"Code\", \"Description\","
      " \"Rate\") SELECT b + " +
      IntToStr(perTemplet) + " * i + k, o + 1 + i, code, name, " + rate +
      " FROM n, base, owners, parts ORDER BY i, k;\n";
  editor.ExecuteScript(sql);
}

void AddGeneratedResources(IRDMModelEditor& editor, const std::vector<TGeneratedKind>& kinds,
                           const TGeneratedRecords& plan) {
  if (plan.Count <= 0 || kinds.empty()) return;
  const int count = static_cast<int>(kinds.size());
  const Text number = "(i + 5)";  // the resource's number, after the five standard ones
  const Text kind = Format("%s %% %d", number, count);
  editor.ExecuteScript(
      Numbers(plan.Count, "Resource") +
      " INSERT INTO \"Resource\" (\"rdm_id\", \"Code\", \"Description\", \"Unit\", \"Price\", \"Quantity\","
      " \"SWCFactor\", \"PrimaryMaterialFactor\") SELECT b + 1 + i, " +
      CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Code); }) + " || printf('-%04d', " +
      number + "), " + CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Description); }) +
      ", " + CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Unit); }) + ", " +
      CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Price); }) + ", " +
      Draw("i", Salt(plan, 5), 1, 5000) + ", CASE WHEN " + kind +
      " IN (1, 3) THEN 1.02 ELSE 1.0 END, CASE WHEN " + kind +
      " = 3 THEN 1.0 ELSE 0.0 END FROM n, base ORDER BY i;\n");
}

void AddGeneratedBillItems(IRDMModelEditor& editor, const std::vector<TGeneratedKind>& kinds,
                           const TGeneratedRecords& plan) {
  if (plan.Count <= 0 || kinds.empty()) return;
  const int count = static_cast<int>(kinds.size());
  const Text number = "(i + 5)";
  const Text kind = Format("%s %% %d", number, count);
  // Together the generated items take at most a twentieth of the total.
  const double share = plan.BillTotal / 20.0 / plan.Count;
  Text sql =
      Numbers(plan.Count, "BQItem") +
      " INSERT INTO \"BQItem\" (\"rdm_id\", \"Code\", \"Description\", \"Unit\", \"Quantity\", \"Amount\")"
      " SELECT b + 1 + i, printf('0101%02d%03d', " +
      kind + " + 1, " + number + " + 1), " +
      CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Description); }) + ", " +
      CaseOf(kind, kinds, [](const TGeneratedKind& k) { return Literal(k.Unit); }) + ", " +
      Draw("i", Salt(plan, 6), 10, 3000) + ", " + Draw("i", Salt(plan, 7), 0, share) +
      " FROM n, base ORDER BY i;\n";
  // The last standard item takes what is left of the total.
  sql += Format(
      "UPDATE \"BQItem\" SET \"Amount\" = round(%s - (SELECT total(\"Amount\") FROM \"BQItem\" WHERE "
      "\"rdm_id\""
      " <> (SELECT max(\"rdm_id\") - %d FROM \"BQItem\")), 2) WHERE \"rdm_id\" = (SELECT max(\"rdm_id\") - "
      "%d FROM"
      " \"BQItem\");\n",
      Literal(plan.BillTotal), plan.Count, plan.Count);
  editor.ExecuteScript(sql);
}
