// The comparison of a unit project before and after the upgrade: the project total, the
// pricing program with its macros, the two fee-category dictionaries and the unit-price
// templates.
#pragma once

#include <memory>

#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"

class TKPJ5JobFileComparer : public TKPJ5BaseFileComparer {
 public:
  // Extracts the project file, loads its first model file as the old model (a model that
  // cannot be loaded becomes the report's first entry) and takes the service's current model
  // as the new one. Archive errors pass to the caller.
  TKPJ5JobFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service, const Text& projectFolder,
                       const Text& reportFolder, const TSecretText& password,
                       const TKPJ5CompareOptions& options = {});
  ~TKPJ5JobFileComparer() override;

  // A comparer of two given models (a unit of a tender/bid project): no file, no service,
  // nothing extracted or loaded, and Execute writes nothing.
  static std::unique_ptr<TKPJ5JobFileComparer> CreateForModels(
      const ComPtr<IRDMModel>& oldModel, const ComPtr<IRDMModel>& newModel, const Text& projectFolder,
      const Text& reportFolder, const TSecretText& password, const TKPJ5CompareOptions& options = {});

  // Compares and, when a report is due and the project file exists, writes the report and
  // both model dumps.
  void Execute() override;

  const ComPtr<IRDMModel>& OldModel() const { return FOldModel; }
  const ComPtr<IRDMModel>& NewModel() const { return FNewModel; }

  // Steps of Execute; each adds nothing when a model or table it needs is missing.
  void CompareTotals();
  void CompareTradeSummary();
  void CompareBQTradeSummary();
  void CompareTemplets();

  // The records of `oldTable` whose ID no record of `newTable` carries as "TradeSummaryID",
  // one line each, or "0"; each told to `findings` when given.
  static Text FindMissingByID(const ComPtr<IRDMTable>& oldTable, const ComPtr<IRDMTable>& newTable,
                              const TKPJ5Findings* findings = nullptr);

 private:
  struct TOldTempletItems;

  TKPJ5JobFileComparer(const ComPtr<IRDMModel>& oldModel, const ComPtr<IRDMModel>& newModel,
                       const Text& projectFolder, const Text& reportFolder, const TSecretText& password,
                       const TKPJ5CompareOptions& options);

  void CompareDictionary(const Text& tableName, TFormatString<std::int32_t, std::int32_t, Text> format);
  // Adds the entry of one template: its old items (those of the old template with the same
  // code, from `oldItems`) against the new template's details; nothing without a detail table.
  void CompareTemplet(const TOldTempletItems& oldItems, const ComPtr<IRDMRecord>& newTemplet);

  ComPtr<IRDMModel> FOldModel;
  ComPtr<IRDMModel> FNewModel;
};
