// The comparison of a unit project.
#include "Tools/UpdateTest/Compare/KPJ5JobFileComparer.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoHashSlots.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Compare/KPJ5MacroParser.h"
#include "Tools/UpdateTest/Compare/KPJ5TableColumns.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"

namespace {

std::int32_t MacroCountOf(const ComPtr<IRDMTable>& table) {
  const ComPtr<IRDMTableSchema> schema = table->GetSchema();
  const ComPtr<IRDMMacroList> macros = schema ? schema->GetMacroList() : nullptr;
  return macros ? macros->MacroCount() : 0;
}

// A list of lines as the report prints it: "0" when empty.
Text ListOrNone(const Text& lines) { return lines.empty() ? Text(kNoneMissing) : lines; }

}  // namespace

// The old template items by the code of the template they refer to, read in one pass. Each
// code's items stand side by side in table order: their codes, moved there from the column
// read, and their positions in the table. Comparing one template's items then reads one
// run of memory instead of picking them out of the whole column, and grouping costs one count
// and one placement per item. The descriptions stay in their column, for the items reported.
struct TKPJ5JobFileComparer::TOldTempletItems {
  // The items of one code: a run of Codes and Positions.
  struct TGroup {
    size_t Begin = 0;
    size_t End = 0;
    size_t size() const { return End - Begin; }
  };

  // An item that refers to no template counts for none.
  explicit TOldTempletItems(const ComPtr<IRDMTable>& items) {
    if (!DefinesField(items, "GrossRateTempletID")) return;
    std::vector<Text> fields = {"GrossRateTempletID.Code"};
    const bool hasCode = DefinesField(items, "Code");
    const bool hasDescription = DefinesField(items, "Description");
    if (hasCode) fields.push_back("Code");
    if (hasDescription) fields.push_back("Description");
    TRDMColumns read = ReadTableColumns(items, fields);
    const std::vector<Text>& templetCodes = read.Texts[0];
    const std::vector<bool>& refers = read.Found[0];
    // Each item's group, numbered as the codes first appear, and each group's size. Items of
    // one template mostly stand together: the code is looked up only when it changes.
    constexpr std::uint32_t NoGroup = ~std::uint32_t{0};
    std::vector<std::uint32_t> groupOf(templetCodes.size(), NoGroup);
    std::vector<std::uint32_t> sizes;
    std::uint32_t current = NoGroup;
    std::string_view currentCode;
    for (size_t i = 0; i < templetCodes.size(); ++i) {
      if (!refers[i]) continue;
      const Text& code = templetCodes[i];
      if (current == NoGroup || code != currentCode) {
        current = FGroups.FindOrAdd(code);
        if (current == sizes.size()) sizes.push_back(0);
        currentCode = code;
      }
      groupOf[i] = current;
      ++sizes[current];
    }
    // Each group's run, then every item placed in its run in table order, its code moved
    // there from the column read: read in table order, each run filled in order.
    FStarts.resize(sizes.size() + 1, 0);
    for (size_t g = 0; g < sizes.size(); ++g) FStarts[g + 1] = FStarts[g] + sizes[g];
    FPositions.resize(FStarts.back());
    FCodes.resize(FStarts.back());
    std::vector<std::uint32_t> fill(FStarts.begin(), FStarts.end() - 1);
    for (size_t i = 0; i < groupOf.size(); ++i) {
      if (groupOf[i] == NoGroup) continue;
      const std::uint32_t at = fill[groupOf[i]]++;
      FPositions[at] = static_cast<std::uint32_t>(i);
      if (hasCode) FCodes[at] = std::move(read.Texts[1][i]);
    }
    if (hasDescription) FDescriptions = std::move(read.Texts[hasCode ? 2 : 1]);
  }
  TOldTempletItems(const TOldTempletItems&) = delete;
  TOldTempletItems& operator=(const TOldTempletItems&) = delete;

  // The items of the templates with this code, in table order (none for an unknown code).
  TGroup Of(const Text& templetCode) const {
    const std::uint32_t group = FGroups.Find(templetCode);
    if (group == TCodeIndex::None) return {};
    return {FStarts[group], FStarts[group + 1]};
  }
  // The k-th item's code and description ("" for a field the table lacks).
  const Text& CodeOf(size_t k) const { return FCodes[k]; }
  const Text& DescriptionOf(size_t k) const {
    static const Text empty;
    return FDescriptions.empty() ? empty : FDescriptions[FPositions[k]];
  }

 private:
  // Codes to their group numbers, numbered as the codes come. A code is looked for first in
  // the group after the one found last: templates are mostly asked for in the order their
  // items first refer to them.
  class TCodeIndex {
   public:
    static constexpr std::uint32_t None = THashSlots::None;

    // The code's group; a code not seen yet gets the next number.
    std::uint32_t FindOrAdd(std::string_view code) {
      if (const std::uint32_t next = Next(code); next != None) return next;
      FSlots.Reserve(FCodes.size() + 1, [this](std::uint32_t group) { return FHashes[group]; });
      const size_t hash = std::hash<std::string_view>()(code);
      const size_t slot = SlotOf(code, hash);
      if (FSlots.At(slot) != None) return FLast = FSlots.At(slot);
      FCodes.emplace_back(code);
      FHashes.push_back(hash);
      FSlots.Place(slot, static_cast<std::uint32_t>(FCodes.size() - 1));
      return FLast = static_cast<std::uint32_t>(FCodes.size() - 1);
    }
    std::uint32_t Find(std::string_view code) const {
      if (const std::uint32_t next = Next(code); next != None) return next;
      if (FSlots.Empty()) return None;
      const std::uint32_t group = FSlots.At(SlotOf(code, std::hash<std::string_view>()(code)));
      if (group != None) FLast = group;
      return group;
    }

   private:
    std::uint32_t Next(std::string_view code) const {
      const std::uint32_t next = FLast + 1;
      if (next >= FCodes.size() || FCodes[next] != code) return None;
      return FLast = next;
    }
    size_t SlotOf(std::string_view code, size_t hash) const {
      return FSlots.Slot(
          hash, [&](std::uint32_t group) { return FHashes[group] == hash && FCodes[group] == code; });
    }

    std::vector<Text> FCodes;     // by group
    std::vector<size_t> FHashes;  // by group
    THashSlots FSlots;
    mutable std::uint32_t FLast = None;  // the group found last
  };

  TCodeIndex FGroups;                     // group by code
  std::vector<std::uint32_t> FStarts;     // each group's run, and the end
  std::vector<std::uint32_t> FPositions;  // by group: each item's position in the table
  std::vector<Text> FCodes;               // by group: each item's code
  std::vector<Text> FDescriptions;        // by position in the table, as read
};

TKPJ5JobFileComparer::TKPJ5JobFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service,
                                           const Text& projectFolder, const Text& reportFolder,
                                           const TSecretText& password, const TKPJ5CompareOptions& options)
    : TKPJ5BaseFileComparer(fileName, service, projectFolder, reportFolder, password, options) {
  ExtractProject();
  TTextList modelFiles;
  FindFiles("*.rdm", WorkFolder(), &modelFiles);
  const Text modelFile = modelFiles.Empty() ? Text() : modelFiles[0];
  FOldModel = LoadOldModel(Findings(), modelFile, &LoadModelWithCleanup, kProjectLoadFailure, FileName());
  if (Service()) FNewModel = Service()->GetCurrentModel();
}

TKPJ5JobFileComparer::TKPJ5JobFileComparer(const ComPtr<IRDMModel>& oldModel,
                                           const ComPtr<IRDMModel>& newModel, const Text& projectFolder,
                                           const Text& reportFolder, const TSecretText& password,
                                           const TKPJ5CompareOptions& options)
    : TKPJ5BaseFileComparer(Text(), nullptr, projectFolder, reportFolder, password, options),
      FOldModel(oldModel),
      FNewModel(newModel) {}

TKPJ5JobFileComparer::~TKPJ5JobFileComparer() = default;

std::unique_ptr<TKPJ5JobFileComparer> TKPJ5JobFileComparer::CreateForModels(
    const ComPtr<IRDMModel>& oldModel, const ComPtr<IRDMModel>& newModel, const Text& projectFolder,
    const Text& reportFolder, const TSecretText& password, const TKPJ5CompareOptions& options) {
  return std::unique_ptr<TKPJ5JobFileComparer>(
      new TKPJ5JobFileComparer(oldModel, newModel, projectFolder, reportFolder, password, options));
}

void TKPJ5JobFileComparer::Execute() {
  AddLine(kUnitHeading);
  CompareTotals();
  CompareTradeSummary();
  CompareBQTradeSummary();
  CompareTemplets();
  if (NeedsReport() && FileExists(FileName())) {
    SaveReport(FileName());
    DumpModels(FNewModel, FOldModel, FileName());
  }
}

void TKPJ5JobFileComparer::CompareTotals() {
  ResetTotalsFlags();
  const ComPtr<IRDMTable> oldSummary = TableOf(FOldModel, "Summary");
  const ComPtr<IRDMTable> newSummary = TableOf(FNewModel, "Summary");
  if (!oldSummary || !newSummary) return;
  ComPtr<IRDMRecord> oldTotal;
  FindRecordByInt(oldSummary, "GrossRateTypeID", 1, oldTotal);
  const ComPtr<IRDMRecord> newTotal = newSummary->Locate("GrossRateTypeID", 1);
  Text entry = TotalsBlock(oldTotal, newTotal, TToleranceRule::Unit);
  if (oldTotal && newTotal) {
    Text macros = Format(kMacroCounts, MacroCountOf(oldSummary), MacroCountOf(newSummary));
    TKPJ5MacroParser::CompareMacros(oldSummary, newSummary, macros, &Findings());
    entry += Format(kSummarySection, oldSummary->RecordCount(), newSummary->RecordCount(), macros);
  }
  AddLine(entry);
}

void TKPJ5JobFileComparer::CompareTradeSummary() { CompareDictionary("TradeSummary", kTradeSummarySection); }

void TKPJ5JobFileComparer::CompareBQTradeSummary() {
  CompareDictionary("BQTradeSummary", kBQTradeSummarySection);
}

void TKPJ5JobFileComparer::CompareDictionary(const Text& tableName,
                                             TFormatString<std::int32_t, std::int32_t, Text> format) {
  const ComPtr<IRDMTable> oldTable = TableOf(FOldModel, tableName);
  const ComPtr<IRDMTable> newTable = TableOf(FNewModel, tableName);
  if (!oldTable || !newTable) return;
  const Text missing = FindMissingByID(oldTable, newTable, &Findings());
  AddLine(Format(format, oldTable->RecordCount(), newTable->RecordCount(), missing));
  Findings().Dictionary(tableName);
}

Text TKPJ5JobFileComparer::FindMissingByID(const ComPtr<IRDMTable>& oldTable,
                                           const ComPtr<IRDMTable>& newTable, const TKPJ5Findings* findings) {
  Text missing;
  // The old records' IDs in one read; a missing record's description from the record, which
  // the engine reads by itself or, once many are asked for, with the whole table.
  const TRDMColumns records = ReadTableColumns(oldTable, {});
  for (size_t i = 0; i < records.IDs.size(); ++i) {
    const std::int32_t id = records.IDs[i];
    if (!newTable->Locate("TradeSummaryID", id)) {
      missing += Format(kMissingRecordByID, id,
                        oldTable->GetRecord(static_cast<std::int32_t>(i))->AsString("Description"));
      if (findings) findings->MissingRecord(oldTable->GetTableName());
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
  if (oldItems) {
    const TOldTempletItems items(oldItems);
    // The old templates' codes and descriptions in one read. A field the table lacks raises
    // where a record's value is needed, as reading it from that record does.
    const bool hasCode = DefinesField(oldTemplets, "Code");
    const bool hasDescription = DefinesField(oldTemplets, "Description");
    std::vector<Text> fields;
    if (hasCode) fields.push_back("Code");
    if (hasDescription) fields.push_back("Description");
    const TRDMColumns templets = ReadTableColumns(oldTemplets, fields);
    const auto valueOf = [&](size_t i, size_t column, bool defined, const char* field) {
      return defined ? templets.Texts[column][i]
                     : oldTemplets->GetRecord(static_cast<std::int32_t>(i))->AsString(field);
    };
    for (size_t i = 0; i < templets.IDs.size(); ++i) {
      const Text code = valueOf(i, 0, hasCode, "Code");
      const ComPtr<IRDMRecord> newTemplet = newTemplets->Locate("Code", code);
      if (!newTemplet) {
        missing +=
            Format(kMissingRecordByCode, code, valueOf(i, hasCode ? 1 : 0, hasDescription, "Description"));
        Findings().MissingTemplet(code);
      } else {
        CompareTemplet(items, newTemplet);
      }
    }
  }
  AddLine(
      Format(kTempletSection, oldTemplets->RecordCount(), newTemplets->RecordCount(), ListOrNone(missing)));
}

void TKPJ5JobFileComparer::CompareTemplet(const TOldTempletItems& oldItems,
                                          const ComPtr<IRDMRecord>& newTemplet) {
  const ComPtr<IRDMTable> details = newTemplet->DetailTable("TempletDetail");
  if (!details) return;
  const auto items = oldItems.Of(newTemplet->AsString("Code"));
  Text lost;
  for (size_t k = items.Begin; k < items.End; ++k) {
    const Text& code = oldItems.CodeOf(k);
    if (!details->Locate("Code", code)) lost += Format(kMissingRecordByCode, code, oldItems.DescriptionOf(k));
  }
  AddLine(Format(kTempletEntry, newTemplet->AsString("Description"), static_cast<int>(items.size()),
                 details->RecordCount(), ListOrNone(lost)));
}
