// Fixtures of the comparison tests: project services holding an upgraded model, unit-project
// and tender/bid models described by a few rows, project archives packed with the archive
// library, and the expected report files.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "Interfaces/KPJ5HostIntf.h"
#include "Interfaces/RDMEngineIntf.h"
#include "Platform/Text.h"

// A unit-project service: the upgraded model and nothing else.
class TTestUnitService : public TInterfacedObject<IKPJ5Service> {
 public:
  explicit TTestUnitService(ComPtr<IRDMModel> model) : FModel(std::move(model)) {}
  ComPtr<IRDMModel> GetCurrentModel() override { return FModel; }
  void Close() override { ++FCloseCount; }
  int CloseCount() const { return FCloseCount; }

 private:
  ComPtr<IRDMModel> FModel;
  int FCloseCount = 0;
};

// A tender/bid project service: the upgraded project model and, per unit ID, the file of the
// unit's upgraded model.
class TTestBidService : public TInterfacedObject<IKPJ5Service, IKPJ5BidProjectService> {
 public:
  TTestBidService(ComPtr<IRDMModel> model, std::map<std::int32_t, Text> unitFiles, bool hasUnitList = true)
      : FModel(std::move(model)), FUnitFiles(std::move(unitFiles)), FHasUnitList(hasUnitList) {}
  ComPtr<IRDMModel> GetCurrentModel() override { return FModel; }
  void Close() override {}
  void Load(const ComPtr<IKPJ5Project>&, const Text&, const Text&, bool) override {}
  ComPtr<IKPJ5UnitList> GetUnitList() override;

 private:
  ComPtr<IRDMModel> FModel;
  std::map<std::int32_t, Text> FUnitFiles;
  bool FHasUnitList;
};

struct TMacroRow {
  Text Code, Caption, Expression;
};
// A fee-category record: its ID and, as the new model carries it, the old ID it stands for.
struct TDictRow {
  std::int32_t ID;
  std::int32_t TradeSummaryID;
  Text Description;
};
struct TDetailRow {
  Text Code, Description;
};
struct TTempletRow {
  std::int32_t ID;
  Text Code, Description;
  std::optional<std::vector<TDetailRow>> Details;  // none: no detail table
};
// A template item and the ID of the template it refers to (0: none).
struct TTempletItemRow {
  std::int32_t TempletID;
  Text Code, Description;
};

// A unit-project model in database "BusinessDB"; a table is left out when it is none.
struct TUnitModelPlan {
  std::optional<std::vector<std::pair<std::int32_t, double>>> Summary;  // GrossRateTypeID, Amount
  std::vector<TMacroRow> Macros;                                        // of "Summary"
  std::optional<std::vector<TDictRow>> TradeSummary;
  std::optional<std::vector<TDictRow>> BQTradeSummary;
  std::optional<std::vector<TTempletRow>> Templets;
  std::optional<std::vector<TTempletItemRow>> TempletItems;
};

ComPtr<IRDMModel> BuildUnitModel(const TUnitModelPlan& plan);

// The old and new models most tests start from: equal totals (1000.5), every dictionary and
// template present in both.
TUnitModelPlan StandardOldUnit();
TUnitModelPlan StandardNewUnit();

struct TBidNodeRow {
  std::int32_t ID;
  std::int32_t NodeType;
  double Amount;
};
enum class TBidSummaryKind { None, GrossRateTypeID, SummaryItemTypeID, Neither };
// A tender/bid project model: "BidNode" and, unless None, "BidSummary" whose rows hold the
// type field the kind names (Neither: a table with "Amount" only).
struct TBidModelPlan {
  std::vector<TBidNodeRow> Nodes;
  TBidSummaryKind SummaryKind = TBidSummaryKind::None;
  std::vector<std::pair<std::int32_t, double>> Summary;
};

ComPtr<IRDMModel> BuildBidModel(const TBidModelPlan& plan);

void SaveModelFile(const ComPtr<IRDMModel>& model, const Text& fileName);

// The model seen through the read operations of the engine interfaces alone, as an engine
// that offers nothing more would show it (no bulk reads of whole columns).
ComPtr<IRDMModel> PlainModel(const ComPtr<IRDMModel>& model);

// Writes an archive of the files (entry name, file on disk), protected under the passphrase
// of `password` unless it is empty.
void WriteProjectArchive(const Text& archivePath, const std::vector<std::pair<Text, Text>>& entries,
                         const Text& password = Text());

// The expected file tests/compare/expected/<name> with each placeholder replaced.
Text ExpectedReport(const Text& name, const std::vector<std::pair<Text, Text>>& placeholders);
// Expects the report file to hold exactly the bytes of ExpectedReport(expectedName, placeholders).
void ExpectReportFile(const Text& reportFile, const Text& expectedName,
                      const std::vector<std::pair<Text, Text>>& placeholders);
// Bytes with CR and LF made visible, for failure messages.
Text Visible(const Text& bytes);
