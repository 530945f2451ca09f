// The base of the project comparers: the report, extraction of the project archive into the
// working folder, model loading with clean-up, the totals block with its tolerance rules, and
// the placement of the report and model dumps in the report tree.
#pragma once

#include <cstdint>
#include <memory>

#include "Interfaces/KPJ5HostIntf.h"
#include "Interfaces/RDMEngineIntf.h"
#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"

// What a comparer is given beside its project: where it extracts the project, and where its
// findings go.
struct TKPJ5CompareOptions {
  TKPJ5WorkFolder* WorkFolder = nullptr;  // none: a folder of the comparer's own, removed with it
  TKPJ5Findings Findings;                 // by default, a record of the comparer's own
};

class TKPJ5BaseFileComparer {
 public:
  // Stores the arguments as given and makes sure the working folder exists and is private.
  // Raises when the working folder is a link, someone else's, or cannot be created.
  TKPJ5BaseFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service, const Text& projectFolder,
                        const Text& reportFolder, const TSecretText& password,
                        const TKPJ5CompareOptions& options = {});
  virtual ~TKPJ5BaseFileComparer();
  TKPJ5BaseFileComparer(const TKPJ5BaseFileComparer&) = delete;
  TKPJ5BaseFileComparer& operator=(const TKPJ5BaseFileComparer&) = delete;

  // Compares the two models and writes the report and dumps when one is due.
  virtual void Execute() = 0;

  // Appends one report entry (it may hold CR LF pairs); returns its index.
  int AddLine(const Text& text);
  const TTextList& Lines() const { return FLines; }
  // Why a model was not loaded strictly and was read the lenient way instead, one message per
  // model: what the report, which has no entry for it, does not say.
  const TTextList& LoadNotes() const { return FLoadNotes; }
  // Meaningful once the totals block has been computed; false before.
  bool WithinTolerance() const { return FWithinTolerance; }
  bool TotalsEqual() const { return FTotalsEqual; }
  bool Unattended() const { return FUnattended; }
  void SetUnattended(bool unattended) { FUnattended = unattended; }
  const Text& FileName() const { return FFileName; }
  const Text& WorkFolder() const { return FWorkFolder; }
  const Text& ProjectFolder() const { return FProjectFolder; }
  const Text& ReportFolder() const { return FReportFolder; }
  const ComPtr<IKPJ5Service>& Service() const { return FService; }
  const TSecretText& Password() const { return FPassword; }
  const TKPJ5Findings& Findings() const { return FFindings; }
  TKPJ5WorkFolder* WorkFolderObject() const { return FWorkFolderObject; }

  // Whether the report and dumps are written: always in an interactive run, in an unattended
  // one only when the totals are not within tolerance.
  bool NeedsReport() const;

  // The per-project report folder of `path` ("<report>/升级报告/<relative folder>/<name.ext>/"),
  // created with its parents.
  Text ReportDirFor(const Text& path) const;
  // The report folder + "升级报告".
  Text ReportTreeFolder() const;
  // `path` with every occurrence of the project folder (without its trailing delimiter)
  // replaced by `root` (without its trailing delimiter); the result's folder is created.
  Text MirrorPath(const Text& root, const Text& path) const;

  // Saves the report to the per-project report folder of `path`, as <name>.txt.
  void SaveReport(const Text& path) const;
  // Saves the report to the file: every entry followed by CR LF, replacing an existing file.
  void SaveLinesTo(const Text& path) const;
  // Saves both models as <name>_New.RDM and <name>_Old.RDM into the report folder of `path`;
  // nothing unless both exist.
  void DumpModels(const ComPtr<IRDMModel>& newModel, const ComPtr<IRDMModel>& oldModel,
                  const Text& path) const;
  // Saves both models to the given files; nothing unless both exist.
  static void SaveModelsAs(const ComPtr<IRDMModel>& newModel, const ComPtr<IRDMModel>& oldModel,
                           const Text& newPath, const Text& oldPath);

  // The first record of the table whose integer field equals `value`, walked by index; when
  // none matches, `record` keeps what it held.
  static void FindRecordByInt(const ComPtr<IRDMTable>& table, const Text& fieldName, std::int32_t value,
                              ComPtr<IRDMRecord>& record);
  // True when the totals are equal or differ by less than 0.00001 of the old total.
  static bool IsWithinTolerance(double newTotal, double oldTotal);

  // The model read from the file as far as it reads, cleaned of what older versions left in it
  // (state 2), or in state 1 when reading or the clean-up failed. Raises when there is no such
  // file or no engine, and passes on every error that is no loading failure
  // (TKPJ5RDMUtils::IsLoadFailure).
  static ComPtr<IRDMModel> LoadModelWithCleanup(const Text& fileName);

  // `message` with the working folder named as TKPJ5WorkFolder::PrivateFolderPath(): the files
  // a message names there read the same in every run, whichever folder the run was given.
  Text StableMessage(const Text& message) const;

 protected:
  // What the tolerance judges: the exact difference of a unit project, the rounded difference
  // of a tender/bid project.
  enum class TToleranceRule { Unit, TenderBid };

  // Empties the working folder and extracts the project archive into it (a bare model file is
  // copied there instead). Archive errors pass to the caller.
  void ExtractProject();
  // A table of the model's first database, or none.
  static ComPtr<IRDMTable> TableOf(const ComPtr<IRDMModel>& model, const Text& tableName);
  // Whether the table's schema defines the field; false without a table.
  static bool DefinesField(const ComPtr<IRDMTable>& table, const Text& fieldName);
  // The model of the file by LoadModel, else by `fallback` (LoadNotes gets why); when the
  // fallback fails to load it too, the report gets `failureFormat` formatted with `name` and
  // the message, and the result is none. An error that is no loading failure
  // (TKPJ5RDMUtils::IsLoadFailure) passes to the caller.
  ComPtr<IRDMModel> LoadOldModel(const TKPJ5Findings& findings, const Text& fileName,
                                 ComPtr<IRDMModel> (*fallback)(const Text&),
                                 TFormatString<Text, Text> failureFormat, const Text& name);
  // Both totals flags false, as before the totals are known.
  void ResetTotalsFlags() {
    FWithinTolerance = false;
    FTotalsEqual = false;
  }
  // Sets both flags from the two total records and returns the totals block; either record
  // missing gives the missing-total text.
  Text TotalsBlock(const ComPtr<IRDMRecord>& oldTotal, const ComPtr<IRDMRecord>& newTotal,
                   TToleranceRule rule);

 private:
  TTextList FLines;
  TTextList FLoadNotes;
  bool FWithinTolerance = false;
  bool FTotalsEqual = false;
  bool FUnattended = false;
  Text FFileName;
  Text FWorkFolder;
  Text FProjectFolder;
  Text FReportFolder;
  TSecretText FPassword;
  TKPJ5Findings FFindings;
  std::unique_ptr<TKPJ5WorkFolder> FOwnWorkFolder;
  TKPJ5WorkFolder* FWorkFolderObject;
  ComPtr<IKPJ5Service> FService;
};
