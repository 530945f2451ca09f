// The base of the project comparers.
#include "Tools/UpdateTest/Compare/KPJ5BaseFileComparer.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5RDMUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/Signals.h"
#include "Platform/Streams.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Tools/UpdateTest/Compare/KPJ5CompareFindings.h"
#include "Tools/UpdateTest/Report/KPJ5Numbers.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTexts.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {

// The model lacks an interface the clean-up works through (an engine that offers less): the
// clean-up cannot be done, and the model is compared as it was read. Environment: the engine
// installed offers less; neither the project nor the code is at fault.
class EIncompleteModel : public Exception {
 public:
  EIncompleteModel()
      : Exception("The data engine's model lacks an interface the clean-up needs", TErrorKind::Environment) {}
};

template <class T>
const ComPtr<T>& Required(const ComPtr<T>& object) {
  if (!object) throw EIncompleteModel();
  return object;
}

// What older versions left in a model and the current one no longer carries: the calculation
// rules of two resource factors and the building-area macro of the fee-category details.
void CleanUpModel(const ComPtr<IRDMModel>& model) {
  if (const ComPtr<IRDMTable> resource = model->FindTableIn("BusinessDB", "Resource")) {
    const ComPtr<IRDMFieldDefs> defs = Required(Required(resource->GetSchema())->GetFieldDefs());
    for (const char* field : {"SWCFactor", "PrimaryMaterialFactor"}) {
      if (const ComPtr<IRDMFieldDef> def = defs->FindFieldDef(field)) def->SetFieldText("");
    }
  }
  if (const ComPtr<IRDMTable> trade = model->FindTableIn("BusinessDB", "TradeSummary")) {
    const ComPtr<IRDMFieldDefs> defs = Required(Required(trade->GetSchema())->GetFieldDefs());
    if (const ComPtr<IRDMFieldDef> def = defs->FindFieldDef("SummaryDetail")) {
      const ComPtr<IRDMSubTableField> subTable = Required(Supports<IRDMSubTableField>(def));
      const ComPtr<IRDMTableSchema> schema = Required(subTable->GetSubTableSchema());
      const ComPtr<IRDMMacroList> macros = Required(schema->GetMacroList());
      // A macro at position 0 stays, as it always has.
      const std::int32_t position = macros->IndexOfMacro("JZMJ");
      if (position > 0) macros->DeleteMacro(position);
    }
  }
}

// The working folder and the private folder around it, each a real folder of this user alone
// (a link planted in either place is refused, not followed); made again when missing.
void EnsureWorkFolder(const Text& folder) {
  // Another run of this user that ends removes the private folder when it finds it empty,
  // which it may be for a moment while this run's working folder is made anew: then the
  // private folder is made again.
  for (int attempt = 1;; ++attempt) {
    try {
      EnsurePrivateFolder(ExtractFilePath(ExcludeTrailingPathDelimiter(folder)));
      EnsurePrivateFolder(folder);
      return;
    } catch (const EInOutError& error) {
      if (error.ErrorCode() != ENOENT || attempt == 3) throw;
    }
  }
}

// Whether the file begins like an archive (a local header at its start, behind the library's
// prefix block, or within its first bytes); raises when it cannot be opened. A model file never
// does, whatever bytes its pages hold further on.
bool StartsLikeZipArchive(const Text& fileName) {
  TFileStream stream(fileName, TFileMode::OpenRead);
  return SeekFirstLocalHeader(stream);
}

// No difference, or one below 0.00001 of the old total.
bool DifferenceWithinTolerance(double difference, double oldTotal) {
  return difference == 0 || difference < oldTotal * 0.00001;
}

}  // namespace

TKPJ5BaseFileComparer::TKPJ5BaseFileComparer(const Text& fileName, const ComPtr<IKPJ5Service>& service,
                                             const Text& projectFolder, const Text& reportFolder,
                                             const TSecretText& password, const TKPJ5CompareOptions& options)
    : FFileName(fileName),
      FProjectFolder(projectFolder),
      FReportFolder(reportFolder),
      FPassword(password),
      FFindings(options.Findings),
      FOwnWorkFolder(options.WorkFolder ? nullptr : std::make_unique<TKPJ5WorkFolder>()),
      FWorkFolderObject(options.WorkFolder ? options.WorkFolder : FOwnWorkFolder.get()),
      FService(service) {
  FWorkFolder = FWorkFolderObject->Path();
  EnsureWorkFolder(FWorkFolder);
}

TKPJ5BaseFileComparer::~TKPJ5BaseFileComparer() = default;

Text TKPJ5BaseFileComparer::StableMessage(const Text& message) const {
  return FWorkFolderObject->StableMessage(message);
}

int TKPJ5BaseFileComparer::AddLine(const Text& text) { return FLines.Add(text); }

bool TKPJ5BaseFileComparer::NeedsReport() const { return FUnattended ? !FWithinTolerance : true; }

void TKPJ5BaseFileComparer::ExtractProject() {
  // The folder is checked before it is emptied, so that a link planted in its place is
  // refused rather than followed, and made private again before anything is written into it.
  EnsureWorkFolder(FWorkFolder);
  DeleteDirectory(FWorkFolder);
  EnsureWorkFolder(FWorkFolder);
  // A bare model file is what the host opens from a ".RDM" name; it needs no extraction.
  // What lands in the working folder is readable by its owner alone (0600).
  if (SameText(ExtractFileExt(FFileName), ".RDM") && !StartsLikeZipArchive(FFileName)) {
    try {
      TFileStream source(FFileName, TFileMode::OpenRead);
      TFileStream copy(FWorkFolder + ExtractFileName(FFileName), TFileMode::Create);
      if (const int error = copy.File().SetMode(0600)) {
        throw Exception(Format(KPJ5Text::CopyToWorkFolderFailed, FFileName), TErrorKind::Environment, error);
      }
      copy.CopyFrom(source, source.Size());
    } catch (const EStreamError& error) {
      // The file does not open, or ends before its size: of the stream error's kind.
      throw Exception(Format(KPJ5Text::CopyToWorkFolderFailed, FFileName), error.Kind(), error.ErrorCode());
    }
    return;
  }
  TSecretText passphrase;
  if (IsZipFileEncrypted(FFileName)) passphrase = TKPJ5EncryptUtils::EncryptPassword(FPassword);
  const ComPtr<IZipFile> archive = OpenZipFile(FFileName, passphrase.View());
  // The old model is read into memory right after: its entry may be held whole meanwhile.
  Supports<IZipFileEx>(archive)->SetWholeEntryReading(true);
  archive->ExtractToFolder(FWorkFolder, "", true);
}

Text TKPJ5BaseFileComparer::MirrorPath(const Text& root, const Text& path) const {
  return MirrorReportPath(FProjectFolder, root, path);
}

Text TKPJ5BaseFileComparer::ReportTreeFolder() const {
  return IncludeTrailingPathDelimiter(FReportFolder) + ReportTreeName;
}

Text TKPJ5BaseFileComparer::ReportDirFor(const Text& path) const {
  return ProjectReportFolder(FProjectFolder, ReportTreeFolder(), path);
}

void TKPJ5BaseFileComparer::SaveReport(const Text& path) const {
  SaveLinesTo(ProjectReportFile(FProjectFolder, ReportTreeFolder(), path));
}

void TKPJ5BaseFileComparer::SaveLinesTo(const Text& path) const { FLines.SaveToFile(path); }

void TKPJ5BaseFileComparer::DumpModels(const ComPtr<IRDMModel>& newModel, const ComPtr<IRDMModel>& oldModel,
                                       const Text& path) const {
  if (!newModel || !oldModel) return;
  const Text stem = ReportDirFor(path) + ExtractFileNameNoExt(path);
  // A project name near the limit leaves no room for the dumps' suffixes.
  RequireReportNameFits(stem + "_New.RDM");
  SaveModelsAs(newModel, oldModel, stem + "_New.RDM", stem + "_Old.RDM");
}

void TKPJ5BaseFileComparer::SaveModelsAs(const ComPtr<IRDMModel>& newModel, const ComPtr<IRDMModel>& oldModel,
                                         const Text& newPath, const Text& oldPath) {
  if (!newModel || !oldModel) return;
  TKPJ5RDMUtils::SaveModel(newModel, newPath);
  TKPJ5RDMUtils::SaveModel(oldModel, oldPath);
}

void TKPJ5BaseFileComparer::FindRecordByInt(const ComPtr<IRDMTable>& table, const Text& fieldName,
                                            std::int32_t value, ComPtr<IRDMRecord>& record) {
  if (!table) return;
  const std::int32_t count = table->RecordCount();
  for (std::int32_t i = 0; i < count; ++i) {
    const ComPtr<IRDMRecord> candidate = table->GetRecord(i);
    if (candidate && candidate->AsInteger(fieldName) == value) {
      record = candidate;
      return;
    }
  }
}

ComPtr<IRDMTable> TKPJ5BaseFileComparer::TableOf(const ComPtr<IRDMModel>& model, const Text& tableName) {
  const ComPtr<IRDMDatabase> database = model ? model->GetDatabase(0) : nullptr;
  return database ? database->TableByName(tableName) : nullptr;
}

bool TKPJ5BaseFileComparer::DefinesField(const ComPtr<IRDMTable>& table, const Text& fieldName) {
  const ComPtr<IRDMTableSchema> schema = table ? table->GetSchema() : nullptr;
  const ComPtr<IRDMFieldDefs> defs = schema ? schema->GetFieldDefs() : nullptr;
  return defs && defs->FindFieldDef(fieldName);
}

bool TKPJ5BaseFileComparer::IsWithinTolerance(double newTotal, double oldTotal) {
  return DifferenceWithinTolerance(std::fabs(newTotal - oldTotal), oldTotal);
}

ComPtr<IRDMModel> TKPJ5BaseFileComparer::LoadModelWithCleanup(const Text& fileName) {
  TKPJ5RDMUtils::CheckModelFileExists(fileName);
  const ComPtr<IRDMModel> model = TKPJ5RDMUtils::CreateEmptyModel();
  try {
    TKPJ5RDMUtils::ReadModelFile(fileName, model, true);
    CleanUpModel(model);
    model->SetState(2);
  } catch (const EIncompleteModel&) {
    // Read, not cleaned up: compared as it was read.
    model->SetState(1);
  } catch (const std::exception& error) {
    if (!TKPJ5RDMUtils::IsLoadFailure(error)) throw;
    // The file read only in part: the model is compared as far as it was read.
    model->SetState(1);
  }
  return model;
}

ComPtr<IRDMModel> TKPJ5BaseFileComparer::LoadOldModel(const TKPJ5Findings& findings, const Text& fileName,
                                                      ComPtr<IRDMModel> (*fallback)(const Text&),
                                                      TFormatString<Text, Text> failureFormat,
                                                      const Text& name) {
  // Only a model that cannot be loaded is handled here; every other error is a fault that ends
  // the run with its message.
  try {
    try {
      return TKPJ5RDMUtils::LoadModel(fileName);
    } catch (const std::exception& error) {
      if (!TKPJ5RDMUtils::IsLoadFailure(error)) throw;
      // Why the model is then read the other way (the report has no entry for it).
      FLoadNotes.Add(StableMessage(ErrorMessage(error)));
    }
    return fallback(fileName);
  } catch (const std::exception& error) {
    if (!TKPJ5RDMUtils::IsLoadFailure(error)) throw;
    const Text message = StableMessage(ErrorMessage(error));
    AddLine(Format(failureFormat, name, message));
    findings.LoadFailure(message);
  }
  return nullptr;
}

Text TKPJ5BaseFileComparer::TotalsBlock(const ComPtr<IRDMRecord>& oldTotal,
                                        const ComPtr<IRDMRecord>& newTotal, TToleranceRule rule) {
  if (!oldTotal || !newTotal) {
    ResetTotalsFlags();
    return kMissingTotal;
  }
  const double oldAmount = oldTotal->AsFloat("Amount");
  const double newAmount = newTotal->AsFloat("Amount");
  const double difference = RoundTo(2, std::fabs(oldAmount - newAmount), 1e-12);
  FTotalsEqual = difference == 0;
  FWithinTolerance = rule == TToleranceRule::Unit ? IsWithinTolerance(newAmount, oldAmount)
                                                  : DifferenceWithinTolerance(difference, oldAmount);
  FFindings.Totals(oldAmount, newAmount, difference);
  return Format(kTotalsBlock, FloatToStr(oldAmount), FloatToStr(newAmount), FloatToStr(difference),
                Text(FWithinTolerance ? kAbnormalNo : kAbnormalYes));
}
