// The comparison of a unit project.
#include "Tools/UpdateTest/KPJ5JobFileComparer.h"

#include <unordered_map>
#include <vector>

#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/KPJ5MacroParser.h"
#include "Tools/UpdateTest/KPJ5ReportTexts.h"
#include "Tools/UpdateTest/KPJ5TableColumns.h"

namespace {

// Compares a unit project's old model, taken from the extracted project file, with the upgraded
// model held by the host's service, and builds the report from the differences. Execute runs the
// comparisons in report order and saves only at the end. A comparison whose table is absent from
// either model returns without adding its section. Records are searched from old to new: one the
// upgrade lost is listed by name, while one it added shows only in the record counts.
std::int32_t MacroCountOf(const ComPtr<IRDMTable>& table) {
  const ComPtr<IRDMTableSchema> schema = table->GetSchema();
  const ComPtr<IRDMMacroList> macros = schema ? schema->GetMacroList() : nullptr;
  // A table without a schema or macro list counts as having no macros.
  return macros ? macros->MacroCount() : 0;
}

// A list of lines as the report prints it: "0" when empty.
Text ListOrNone(const Text& lines) { return lines.empty() ? Text(kNoneMissing) : lines; }

}  // namespace

// An old template item as the report names it.
struct TKPJ5JobFileComparer::TOldTempletItem {
  Text Code;
  Text Description;
};

// The old template items by the code of the template they refer to, gathered in one pass.
struct TKPJ5JobFileComparer::TOldTempletItems {
  // Items keep table order within a group, and templates that share a code share one group.
  std::unordered_map<Text, std::vector<TOldTempletItem>> ByTempletCode;

  // One read of the items with the codes of the templates they refer to; an item that refers
  // to no template counts for none.
  explicit TOldTempletItems(const ComPtr<IRDMTable>& items) {
    // Without the reference field the map stays empty, and every template is then compared as
    // having no old items.
    if (!DefinesField(items, "GrossRateTempletID")) return;
    // The template's code is always column 0. The other fields are requested only when defined,
    // because ReadTableColumns requires that of each name.
    std::vector<Text> fields = {"GrossRateTempletID.Code"};
    const bool hasCode = DefinesField(items, "Code");
    const bool hasDescription = DefinesField(items, "Description");
    if (hasCode) fields.push_back("Code");
    if (hasDescription) fields.push_back("Description");
    TRDMColumns read = ReadTableColumns(items, fields);
    // Columns follow the order of `fields`: with both fields Code is 1 and Description 2; without
    // Code, Description moves up to 1. `code` is used only when hasCode holds.
    const size_t code = 1;
    const size_t description = hasCode ? 2 : 1;
    // Items of one template mostly stand together: the group of the item before is looked up
    // again only when the code changes.
    const Text* groupCode = nullptr;
    // The pointer survives later insertions, since an unordered_map does not move its elements
    // when it grows.
    std::vector<TOldTempletItem>* group = nullptr;
    for (size_t i = 0; i < read.IDs.size(); ++i) {
      if (!read.Found[0][i]) continue;
      const Text& templetCode = read.Texts[0][i];
      // For the codes A, A, B, A the map is searched at rows 0, 2 and 3; the last row finds A's
      // first group again and appends to it.
      if (!group || templetCode != *groupCode) {
        group = &ByTempletCode[templetCode];
        groupCode = &templetCode;
      }
      // Each row is visited once, so its texts can be moved out. Column 0 must not be moved from,
      // because groupCode points into it.
      group->push_back({hasCode ? std::move(read.Texts[code][i]) : Text(),
                        hasDescription ? std::move(read.Texts[description][i]) : Text()});
    }
  }
};

TKPJ5JobFileComparer::TKPJ5JobFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service,
                                           const Text& projectFolder, const Text& reportFolder,
                                           const TSecretText& password)
    : TKPJ5BaseFileComparer(fileName, service, projectFolder, reportFolder, password) {
  // Has to come first: the search below looks in the working folder for the extracted model files.
  ExtractProject();
  TTextList modelFiles;
  FindFiles("*.rdm", WorkFolder(), &modelFiles);
  // Only the first model file found is loaded; with none, LoadOldModel gets an empty name.
  const Text modelFile = modelFiles.Empty() ? Text() : modelFiles[0];
  FOldModel = LoadOldModel(modelFile, &LoadModelWithCleanup, kProjectLoadFailure, FileName());
  if (Service()) FNewModel = Service()->GetCurrentModel();
}

// Takes both models ready made: the base class gets no file name and no service, and nothing is
// extracted or loaded.
TKPJ5JobFileComparer::TKPJ5JobFileComparer(const ComPtr<IRDMModel>& oldModel,
                                           const ComPtr<IRDMModel>& newModel, const Text& projectFolder,
                                           const Text& reportFolder, const TSecretText& password)
    : TKPJ5BaseFileComparer(Text(), nullptr, projectFolder, reportFolder, password),
      FOldModel(oldModel),
      FNewModel(newModel) {}

TKPJ5JobFileComparer::~TKPJ5JobFileComparer() = default;

std::unique_ptr<TKPJ5JobFileComparer> TKPJ5JobFileComparer::CreateForModels(const ComPtr<IRDMModel>& oldModel,
                                                                            const ComPtr<IRDMModel>& newModel,
                                                                            const Text& projectFolder,
                                                                            const Text& reportFolder,
                                                                            const TSecretText& password) {
  return std::unique_ptr<TKPJ5JobFileComparer>(
      new TKPJ5JobFileComparer(oldModel, newModel, projectFolder, reportFolder, password));
}

void TKPJ5JobFileComparer::Execute() {
  AddLine(kUnitHeading);
  CompareTotals();
  CompareTradeSummary();
  CompareBQTradeSummary();
  CompareTemplets();
  // Asked after the four comparisons, so the saved report holds all their sections. If the project
  // file no longer exists, neither the report nor the model dumps are written.
  if (NeedsReport() && FileExists(FileName())) {
    SaveReport(FileName());
    DumpModels(FNewModel, FOldModel, FileName());
  }
}

void TKPJ5JobFileComparer::CompareTotals() {
  // Comes before the early return, so a missing Summary table cannot leave flags from an earlier
  // comparison standing.
  ResetTotalsFlags();
  const ComPtr<IRDMTable> oldSummary = TableOf(FOldModel, "Summary");
  const ComPtr<IRDMTable> newSummary = TableOf(FNewModel, "Summary");
  if (!oldSummary || !newSummary) return;
  ComPtr<IRDMRecord> oldTotal;
  FindRecordByInt(oldSummary, "GrossRateTypeID", 1, oldTotal);
  const ComPtr<IRDMRecord> newTotal = newSummary->Locate("GrossRateTypeID", 1);
  // Called even when one of the totals was not found; the macro comparison and record counts below
  // are added only when both are there.
  Text entry = TotalsBlock(oldTotal, newTotal, TToleranceRule::Unit);
  if (oldTotal && newTotal) {
    // The counts open the text that CompareMacros is then given, and the whole goes into the
    // section as one argument.
    Text macros = Format(kMacroCounts, MacroCountOf(oldSummary), MacroCountOf(newSummary));
    TKPJ5MacroParser::CompareMacros(oldSummary, newSummary, macros);
    entry += Format(kSummarySection, oldSummary->RecordCount(), newSummary->RecordCount(), macros);
  }
  AddLine(entry);
}

void TKPJ5JobFileComparer::CompareTradeSummary() { CompareDictionary("TradeSummary", kTradeSummarySection); }

void TKPJ5JobFileComparer::CompareBQTradeSummary() {
  CompareDictionary("BQTradeSummary", kBQTradeSummarySection);
}

// Shared by both trade summaries. `format` takes the old count, the new count and the list of
// missing records, in that order.
void TKPJ5JobFileComparer::CompareDictionary(const Text& tableName,
                                             TFormatString<std::int32_t, std::int32_t, Text> format) {
  const ComPtr<IRDMTable> oldTable = TableOf(FOldModel, tableName);
  const ComPtr<IRDMTable> newTable = TableOf(FNewModel, tableName);
  if (!oldTable || !newTable) return;
  const Text missing = FindMissingByID(oldTable, newTable);
  AddLine(Format(format, oldTable->RecordCount(), newTable->RecordCount(), missing));
  KPJ5Findings::Dictionary(tableName);
}

// Looks up each old record's ID in the new table's TradeSummaryID field. With old IDs 1, 2, 3 and
// new IDs 1, 3, the result is one line for 2; with nothing missing it is "0".
Text TKPJ5JobFileComparer::FindMissingByID(const ComPtr<IRDMTable>& oldTable,
                                           const ComPtr<IRDMTable>& newTable) {
  Text missing;
  const std::int32_t count = oldTable->RecordCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMRecord> record = oldTable->GetRecord(i);
    if (!record) continue;
    const std::int32_t id = record->GetID();
    if (!newTable->Locate("TradeSummaryID", id)) {
      // A loss is recorded twice: as a line of this report and as a finding under the table's
      // name.
      missing += Format(kMissingRecordByID, id, record->AsString("Description"));
      KPJ5Findings::MissingRecord(oldTable->GetTableName());
    }
  }
  return ListOrNone(missing);
}

void TKPJ5JobFileComparer::CompareTemplets() {
  const ComPtr<IRDMTable> oldTemplets = TableOf(FOldModel, "GrossRateTempletDict");
  const ComPtr<IRDMTable> newTemplets = TableOf(FNewModel, "GrossRateTempletDict");
  if (!oldTemplets || !newTemplets) return;
  const ComPtr<IRDMTable> oldItems = TableOf(FOldModel, "GrossRateTempletItem");
  Text missing;
  // Templates are checked only when the old item table exists; the section line with the two
  // record counts is added either way.
  if (oldItems) {
    // Grouped once before the loop, so each template finds its items by code without another pass
    // over the item table.
    const TOldTempletItems items(oldItems);
    // The old templates' codes and descriptions in one read. A field the table lacks raises
    // where a record's value is needed, as reading it from that record does.
    const bool hasCode = DefinesField(oldTemplets, "Code");
    const bool hasDescription = DefinesField(oldTemplets, "Description");
    std::vector<Text> fields;
    if (hasCode) fields.push_back("Code");
    if (hasDescription) fields.push_back("Description");
    const TRDMColumns templets = ReadTableColumns(oldTemplets, fields);
    // Row i of the columns is record i of the table, which is what lets the fallback fetch the
    // record by the same index.
    const auto valueOf = [&](size_t i, size_t column, bool defined, const char* field) {
      return defined ? templets.Texts[column][i]
                     : oldTemplets->GetRecord(static_cast<std::int32_t>(i))->AsString(field);
    };
    for (size_t i = 0; i < templets.IDs.size(); ++i) {
      const Text code = valueOf(i, 0, hasCode, "Code");
      // Templates are paired by code, not by record ID.
      const ComPtr<IRDMRecord> newTemplet = newTemplets->Locate("Code", code);
      if (!newTemplet) {
        missing +=
            Format(kMissingRecordByCode, code, valueOf(i, hasCode ? 1 : 0, hasDescription, "Description"));
        KPJ5Findings::MissingTemplet(code);
      } else {
        CompareTemplet(items, newTemplet);
      }
    }
  }
  // Added after the loop, so the entries CompareTemplet writes for single templates stand above
  // this section line.
  AddLine(
      Format(kTempletSection, oldTemplets->RecordCount(), newTemplets->RecordCount(), ListOrNone(missing)));
}

void TKPJ5JobFileComparer::CompareTemplet(const TOldTempletItems& oldItems,
                                          const ComPtr<IRDMRecord>& newTemplet) {
  const ComPtr<IRDMTable> details = newTemplet->DetailTable("TempletDetail");
  // A new template without a detail table gets no entry at all.
  if (!details) return;
  // Gives the reference below something to bind to when the template had no old items, so that no
  // group needs copying.
  static const std::vector<TOldTempletItem> kNoItems;
  const auto found = oldItems.ByTempletCode.find(newTemplet->AsString("Code"));
  const std::vector<TOldTempletItem>& items =
      found == oldItems.ByTempletCode.end() ? kNoItems : found->second;
  Text lost;
  for (const TOldTempletItem& item : items) {
    // Only the presence of the code counts. Old items 1, 1, 2 against a single new item 1 report
    // just 2 as lost, though the entry shows the counts 3 and 1.
    if (!details->Locate("Code", item.Code))
      lost += Format(kMissingRecordByCode, item.Code, item.Description);
  }
  // Written even when nothing was lost, with "0" in place of the list.
  AddLine(Format(kTempletEntry, newTemplet->AsString("Description"), static_cast<int>(items.size()),
                 details->RecordCount(), ListOrNone(lost)));
}
