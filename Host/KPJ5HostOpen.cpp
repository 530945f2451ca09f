// Opening and upgrading projects. In order: the state of one opening (notes, the confirm
// answer, upgrading a model); reading the archive, where the archive's faults become opening
// errors and the system's failures EInOutError; reading and writing models; the tender/bid
// project tree (its units, refreshed amounts); the two openers' operations.
#include "Host/KPJ5HostOpen.h"

#include <cerrno>
#include <exception>

#include "Common/KPJ5EncryptUtils.h"
#include "Common/KPJ5RDMUtils.h"
#include "Host/KPJ5HostErrors.h"
#include "Host/KPJ5HostMigrations.h"
#include "Interfaces/RDMModelEditorIntf.h"
#include "Interfaces/RDMPrivateModelWriterIntf.h"
#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/Streams.h"
#include "Platform/TextList.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoFileUtils.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipReader.h"

namespace {
constexpr char kBusinessDatabase[] = "BusinessDB";
constexpr char kArchiveFolder[] = "Archive/";
constexpr char kUpgradedFolder[] = "Upgraded/";
constexpr std::int32_t kUnitNode = 2;
constexpr std::int32_t kProjectNode = 0;
constexpr std::int32_t kProjectCostType = 1;

// The state of one opening: its events, the confirm answer (asked once), the notes.
class TOpening {
 public:
  TOpening(const Text& fileName, const TKPJ5OpenFlags& flags, const TKPJ5OpenEvents& events)
      : FFileName(fileName), FFlags(flags), FEvents(events) {}

  const Text& FileName() const { return FFileName; }
  const TKPJ5OpenFlags& Flags() const { return FFlags; }
  const TKPJ5OpenEvents& Events() const { return FEvents; }
  bool Upgraded() const { return FUpgraded; }

  void AddNote(const Text& note) { FNotes.Add(note); }
  Text Notes() const {
    Text text;
    for (const Text& note : FNotes) text += (text.empty() ? "" : "\r\n") + note;
    return text;
  }

  // Brings the model to the newest version of `migrations`, as far as the flags and the
  // user allow.
  void Upgrade(const ComPtr<IRDMModel>& model, const TKPJ5Migrations& migrations, const Text& modelName) {
    const std::int32_t version = ModelSchemaVersion(*model, modelName);
    const std::int32_t newest = migrations.NewestVersion();
    if (version > newest) {
      if (!ConfirmNewer()) {
        throw EKPJ5Host(Format(HostMessage(THostMessage::NewerVersion), FFileName, version, newest),
                        TErrorKind::ProjectData);
      }
      AddNote(Format(HostMessage(THostMessage::NoteNewerOpened), modelName, version));
      return;
    }
    if (version == newest) return;
    if (!FFlags.Upgrade) {
      AddNote(Format(HostMessage(THostMessage::NoteNotUpgraded), modelName, version));
      return;
    }
    if (!migrations.CanUpgrade(version)) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::NoUpgradePath), modelName, version),
                      TErrorKind::ProjectData);
    }
    migrations.Upgrade(model, version);
    FUpgraded = true;
    AddNote(Format(HostMessage(THostMessage::NoteUpgraded), modelName, version, newest));
  }

 private:
  bool ConfirmNewer() {
    if (!FConfirmAsked) {
      FConfirmAsked = true;
      FConfirmed = false;
      if (FEvents.OnConfirm) FEvents.OnConfirm(FConfirmed);
    }
    return FConfirmed;
  }

  Text FFileName;
  TKPJ5OpenFlags FFlags;
  const TKPJ5OpenEvents& FEvents;
  TTextList FNotes;
  bool FConfirmAsked = false;
  bool FConfirmed = false;
  bool FUpgraded = false;
};

bool IsWrongPassword(const Text& message) {
  return message == SZipWrongPassword || message == SZipWrongFilePassword;
}

// Whether an error raised while a project opens is that project's: it is damaged, or its data
// cannot be used. The system's failures, faults of the code and a lack of memory are not.
bool IsProjectKind(TErrorKind kind) { return kind == TErrorKind::Damaged || kind == TErrorKind::ProjectData; }

// The system's number of a failed operation, EIO when it gave none.
int SystemErrorCodeOf(const std::exception& error) {
  const int code = ErrorCodeOf(error);
  return code != 0 ? code : EIO;
}

// The opening error of an archive whose content fails: `message` is the archive's reason.
EKPJ5Host ArchiveFault(const Text& fileName, bool encrypted, const Text& message) {
  if (encrypted && IsWrongPassword(message)) {
    return EKPJ5Host(Format(HostMessage(THostMessage::WrongPassword), fileName), TErrorKind::ProjectData);
  }
  // In a protected archive, data that fails its checks may as well come from a wrong password
  // that passed the one-byte header check.
  if (encrypted) {
    return EKPJ5Host(Format(HostMessage(THostMessage::WrongPasswordOrDamaged), fileName, message),
                     TErrorKind::Damaged);
  }
  return EKPJ5Host(Format(HostMessage(THostMessage::DamagedArchive), fileName, message), TErrorKind::Damaged);
}

// Runs an archive step; the archive's faults (a truncated file, damaged data, a wrong password)
// become the host's opening errors. A failed system operation (the project file cannot be read,
// the working folder cannot be written) says nothing of the archive: it passes on as
// EInOutError with `ioMessage`. A fault of the code or a lack of memory passes on as it is.
template <class TStep>
void ArchiveStep(const Text& fileName, bool encrypted, TFormatString<Text, Text> ioMessage, TStep step) {
  try {
    step();
  } catch (const std::exception& error) {
    const TErrorKind kind = ErrorKindOf(error);
    if (IsProjectKind(kind)) throw ArchiveFault(fileName, encrypted, ErrorMessage(error));
    if (kind != TErrorKind::Environment) throw;
    throw EInOutError(Format(ioMessage, fileName, ErrorMessage(error)), SystemErrorCodeOf(error));
  }
}

// Reads the archive into `folder`. False when the user cancelled the password. Errors of the
// callbacks pass as they are.
bool ExtractArchive(TOpening& opening, const Text& folder) {
  const Text& fileName = opening.FileName();
  ComPtr<IZipFile> zip;
  bool encrypted = false;
  ArchiveStep(fileName, false, HostMessage(THostMessage::ProjectFileUnreadable), [&] {
    zip = OpenZipFile(fileName, Text());
    // The model is read into memory right after: its entry may be held whole meanwhile.
    Supports<IZipFileEx>(zip)->SetWholeEntryReading(true);
    // Protected or not is what the first entry says, as the tool's extraction decides. An
    // entry that disagrees could not be extracted by the tool: the archive is damaged.
    encrypted = IsZipFileEncrypted(fileName);
    for (std::int32_t i = 0; i < zip->GetCount(); ++i) {
      const ComPtr<IZipFileEntry> entry = zip->GetEntry(i);
      if ((entry->GetAttributes() & faDirectory) == 0 && entry->GetEncrypted() != encrypted) {
        throw EKPJ5Host(Format(HostMessage(THostMessage::MixedEncryption), entry->GetFileName()),
                        TErrorKind::Damaged);
      }
    }
  });
  if (encrypted) {
    if (!opening.Events().OnPassword) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::PasswordRequired), fileName), TErrorKind::ProjectData);
    }
    TSecretText password;
    bool cancel = false;
    opening.Events().OnPassword(password, fileName, cancel);
    if (cancel) return false;
    zip->SetPassword(TKPJ5EncryptUtils::EncryptPassword(password).View());
  }
  ArchiveStep(fileName, encrypted, HostMessage(THostMessage::ExtractionFailed), [&] {
    // Extraction checks the data of every file it writes as it writes it; with the archive's
    // check asked for, the entries whose data it does not write (a skipped one) are read and
    // checked as well, so that every entry's data is read once. A damaged entry ends the
    // extraction with the message its check gives; what was written before goes with the
    // working folder. Decrypted data is readable by its owner alone.
    TZipExtraction extraction(folder, Text(), true);
    extraction.Protect(fileName);
    for (std::int32_t i = 0; i < zip->GetCount(); ++i) {
      const ComPtr<IZipFileEntry> entry = zip->GetEntry(i);
      const TZipExtractOutcome outcome = extraction.Extract(entry.Get());
      if (opening.Flags().CheckArchive && (entry->GetAttributes() & faDirectory) == 0 &&
          !WroteData(entry.Get(), outcome)) {
        TestEntryData(entry.Get());
      }
    }
    extraction.Commit();
  });
  return true;
}

// Reads a bare model file, the project file itself.
ComPtr<IRDMModel> ReadModel(const Text& modelFile) {
  ComPtr<IRDMModel> model = TKPJ5RDMUtils::CreateEmptyModel();
  try {
    TKPJ5RDMUtils::ReadModelFile(modelFile, model, false);
  } catch (const std::exception& error) {
    const TErrorKind kind = ErrorKindOf(error);
    const Text message = Format(HostMessage(THostMessage::ModelUnreadable), modelFile, ErrorMessage(error));
    if (IsProjectKind(kind)) throw EKPJ5Host(message, kind);
    if (kind != TErrorKind::Environment) throw;
    throw EInOutError(message, SystemErrorCodeOf(error));
  }
  return model;
}

// Reads the model `entry` of the project file, extracted below `archive`. The message names
// the project file and the entry, never the working folder, whose name differs from opening
// to opening: a report of the same project reads the same in every run.
ComPtr<IRDMModel> ReadEntryModel(const Text& fileName, const Text& archive, const Text& entry) {
  ComPtr<IRDMModel> model = TKPJ5RDMUtils::CreateEmptyModel();
  try {
    TKPJ5RDMUtils::ReadModelFile(archive + entry, model, false);
  } catch (const std::exception& error) {
    const TErrorKind kind = ErrorKindOf(error);
    if (IsProjectKind(kind)) {
      const Text reason =
          StringReplaceAll(StringReplaceAll(ErrorMessage(error), archive + entry, entry), archive, Text());
      throw EKPJ5Host(Format(HostMessage(THostMessage::EntryModelUnreadable), fileName, entry, reason), kind);
    }
    if (kind != TErrorKind::Environment) throw;
    // The disk failed, not the model; the working folder is named, since this ends the run.
    throw EInOutError(
        Format(HostMessage(THostMessage::EntryModelUnreadable), fileName, entry, ErrorMessage(error)),
        SystemErrorCodeOf(error));
  }
  return model;
}

// Writes an upgraded model into the project's working folder, readable by its owner alone (as
// the extracted files are). Whatever fails there is the system's fault, never the project's:
// EInOutError (a fault of the code or a lack of memory passes on as it is).
void WriteModel(const ComPtr<IRDMModel>& model, const Text& modelFile, const Text& modelName) {
  const Text folder = ExtractFileDir(modelFile);
  if (!ForceDirectories(folder)) {
    const int code = errno;
    throw EInOutError(
        Format(HostMessage(THostMessage::ModelUnwritable), modelName,
               Format(HostMessage(THostMessage::FolderUncreatable), folder, SystemErrorText(code))),
        code);
  }
  try {
    const ComPtr<IRDMModelWriter> writer = GetRDMEngine()->CreateModelWriter();
    Assert(static_cast<bool>(writer), "The data engine gave no model writer");
    if (const ComPtr<IRDMPrivateModelWriter> own = Supports<IRDMPrivateModelWriter>(writer)) {
      own->WritePrivateModelFile(modelFile, model, true, true);
    } else {
      // Another engine's writer: no one else can enter the working folder in the meantime.
      writer->WriteModelFile(modelFile, model, true, true);
      if (const int code = CurrentEnv().SetMode(modelFile, 0600))
        throw EInOutError(SystemErrorText(code), code);
    }
  } catch (const std::exception& error) {
    const TErrorKind kind = ErrorKindOf(error);
    if (kind == TErrorKind::Bug || kind == TErrorKind::OutOfMemory) throw;
    throw EInOutError(Format(HostMessage(THostMessage::ModelUnwritable), modelName, ErrorMessage(error)),
                      SystemErrorCodeOf(error));
  }
}

// A new, empty project model of `version`: the business database and no tables.
ComPtr<IRDMModel> NewEmptyModel(std::int32_t version) {
  ComPtr<IRDMModel> model = TKPJ5RDMUtils::CreateEmptyModel();
  const ComPtr<IRDMModelEditor> editor = GetRDMEngine()->CreateModelEditor(model);
  editor->AddDatabase(kBusinessDatabase);
  editor->SetProperty(SchemaVersionProperty, IntToStr(version));
  return model;
}

ComPtr<IRDMTable> FirstDatabaseTable(const ComPtr<IRDMModel>& model, const Text& tableName) {
  const ComPtr<IRDMDatabase> database = model->GetDatabase(0);
  return database ? database->TableByName(tableName) : ComPtr<IRDMTable>();
}

ComPtr<IRDMFieldDef> FieldDef(const ComPtr<IRDMTable>& table, const Text& fieldName) {
  const ComPtr<IRDMTableSchema> schema = table->GetSchema();
  const ComPtr<IRDMFieldDefs> defs = schema ? schema->GetFieldDefs() : ComPtr<IRDMFieldDefs>();
  return defs ? defs->FindFieldDef(fieldName) : ComPtr<IRDMFieldDef>();
}

// The amount of the unit's project-cost line; 0 when the model has none.
double ProjectCost(const ComPtr<IRDMModel>& model) {
  const ComPtr<IRDMTable> summary = FirstDatabaseTable(model, "Summary");
  if (!summary || !FieldDef(summary, "GrossRateTypeID") || !FieldDef(summary, "Amount")) return 0.0;
  const ComPtr<IRDMRecord> line = summary->Locate("GrossRateTypeID", kProjectCostType);
  return line ? line->AsFloat("Amount") : 0.0;
}

// The unit nodes of the project tree, in table order.
std::vector<TKPJ5UnitInfo> UnitNodes(const ComPtr<IRDMModel>& model) {
  std::vector<TKPJ5UnitInfo> units;
  const ComPtr<IRDMTable> nodes = FirstDatabaseTable(model, "BidNode");
  if (!nodes || !FieldDef(nodes, "NodeType")) return units;
  const bool named = static_cast<bool>(FieldDef(nodes, "Name"));
  for (std::int32_t i = 0; i < nodes->RecordCount(); ++i) {
    const ComPtr<IRDMRecord> node = nodes->GetRecord(i);
    if (node->AsInteger("NodeType") != kUnitNode) continue;
    units.push_back({node->GetID(), named ? node->AsString("Name") : Text(), Text()});
  }
  return units;
}

// Unit nodes take their upgraded unit's project cost, project nodes the sum of the units;
// other nodes keep their amounts.
void RefreshAmounts(const ComPtr<IRDMModel>& model,
                    const std::vector<std::pair<std::int32_t, double>>& costs) {
  const ComPtr<IRDMTable> nodes = FirstDatabaseTable(model, "BidNode");
  if (!nodes) return;
  const ComPtr<IRDMFieldDef> amount = FieldDef(nodes, "Amount");
  if (!amount || amount->GetFieldType() != TRDMFieldType::Float || !FieldDef(nodes, "NodeType")) return;
  const ComPtr<IRDMModelEditor> editor = GetRDMEngine()->CreateModelEditor(model);
  double total = 0.0;
  for (const auto& [id, cost] : costs) {
    editor->SetFloat("BidNode", id, "Amount", cost);
    total += cost;
  }
  for (std::int32_t i = 0; i < nodes->RecordCount(); ++i) {
    const ComPtr<IRDMRecord> node = nodes->GetRecord(i);
    if (node->AsInteger("NodeType") == kProjectNode)
      editor->SetFloat("BidNode", node->GetID(), "Amount", total);
  }
}

bool IsUnitExtension(const Text& ext) {
  return SameText(ext, ".KPJ5") || SameText(ext, ".DWR3") || SameText(ext, ".RDM");
}

bool IsBidExtension(const Text& ext) {
  return ext.empty() || SameText(ext, ".WNX2") || SameText(ext, ".WNY2") || SameText(ext, ".WNS7") ||
         SameText(ext, ".WNR7");
}

// A project of the kind being opened, with its working folder (stale folders swept first).
std::unique_ptr<TKPJ5OpenedProject> NewProject(TKPJ5ProjectKind kind, const Text& fileName,
                                               const TKPJ5OpenEvents& events) {
  // A project that is not there is that project's failure, as one of another kind is.
  if (!FileExists(fileName)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::FileNotFound), fileName), TErrorKind::ProjectData);
  }
  // A FIFO, a device or a socket in a project's place holds no project (reading it could wait
  // for ever): the project's fault, as a damaged file is.
  if (!IsRegularFile(fileName)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::NotRegularFile), fileName), TErrorKind::Damaged);
  }
  auto project = std::make_unique<TKPJ5OpenedProject>();
  project->Kind = kind;
  project->FileName = fileName;
  SweepStaleProjectFolders(events.OnDeleteFile);
  project->Folder = std::make_shared<TKPJ5ProjectFolder>(events.OnDeleteFile);
  return project;
}
}  // namespace

Text DefaultMigrationFolder() {
  const Text folder = GetEnvironmentVariable(MigrationFolderVariable);
  if (!folder.empty()) return IncludeTrailingPathDelimiter(folder);
  const Text beside = ExtractFilePath(GetExecutableFileName()) + "migrations/";
  // An installed host finds them in the installation's data folder (bin/../share/kpj5/).
  const Text installed =
      ExpandFileName(ExtractFilePath(GetExecutableFileName()) + KPJ5_DATADIR_FROM_BINDIR + "/migrations/");
  return !DirectoryExists(beside) && DirectoryExists(installed) ? installed : beside;
}

std::unique_ptr<TKPJ5OpenedProject> OpenUnitProject(const Text& fileName, const TKPJ5OpenFlags& flags,
                                                    const TKPJ5OpenEvents& events,
                                                    const TKPJ5HostOptions& options, Text& note) {
  note.clear();
  const Text ext = ExtractFileExt(fileName);
  if (!IsUnitExtension(ext)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::NotUnitProject), fileName), TErrorKind::ProjectData);
  }
  const TKPJ5Migrations migrations(options.MigrationFolder + "unit/");
  TOpening opening(fileName, flags, events);
  auto project = NewProject(TKPJ5ProjectKind::Unit, fileName, events);

  if (SameText(ext, ".RDM")) {
    project->Model = ReadModel(fileName);
    opening.Upgrade(project->Model, migrations, fileName);
  } else {
    const Text archive = project->Folder->Path() + kArchiveFolder;
    if (!ExtractArchive(opening, archive)) return nullptr;
    TTextList models;
    FindFiles("*.rdm", archive, &models);
    if (models.Empty()) {
      project->Model = NewEmptyModel(migrations.NewestVersion());
      opening.AddNote(Format(HostMessage(THostMessage::NoteNoModel), migrations.NewestVersion()));
    } else {
      const Text modelName = models[0].substr(archive.size());
      project->Model = ReadEntryModel(fileName, archive, modelName);
      opening.Upgrade(project->Model, migrations, modelName);
    }
    if (!flags.KeepWorkFiles) DeleteDirectory(archive);
  }
  project->Note = opening.Notes();
  note = project->Note;
  return project;
}

std::unique_ptr<TKPJ5OpenedProject> OpenBidProject(const Text& fileName, const TKPJ5OpenFlags& flags,
                                                   const TKPJ5OpenEvents& events,
                                                   const TKPJ5HostOptions& options, Text& note,
                                                   bool& upgraded) {
  note.clear();
  upgraded = false;
  if (!IsBidExtension(ExtractFileExt(fileName))) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::NotBidProject), fileName), TErrorKind::ProjectData);
  }
  const TKPJ5Migrations unitMigrations(options.MigrationFolder + "unit/");
  const TKPJ5Migrations bidMigrations(options.MigrationFolder + "bid/");
  TOpening opening(fileName, flags, events);
  auto project = NewProject(TKPJ5ProjectKind::Bid, fileName, events);
  const Text archive = project->Folder->Path() + kArchiveFolder;
  if (!ExtractArchive(opening, archive)) return nullptr;

  Text projectModel = "RDMFiles/HQTBProject.RDM";
  if (!FileExists(archive + projectModel)) projectModel = "RDMFiles/Bid.RDM";
  if (!FileExists(archive + projectModel)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::NoProjectModel), fileName), TErrorKind::Damaged);
  }
  project->Model = ReadEntryModel(fileName, archive, projectModel);
  opening.Upgrade(project->Model, bidMigrations, projectModel);

  // One unit at a time: load, upgrade, write, keep only its cost.
  std::vector<std::pair<std::int32_t, double>> costs;
  for (TKPJ5UnitInfo& unit : UnitNodes(project->Model)) {
    const Text relative = Format("RDMFiles/KPJ_%d.RDM", unit.ID);
    ComPtr<IRDMModel> model;
    if (FileExists(archive + relative)) {
      model = ReadEntryModel(fileName, archive, relative);
      opening.Upgrade(model, unitMigrations, relative);
    } else {
      model = NewEmptyModel(unitMigrations.NewestVersion());
      opening.AddNote(Format(HostMessage(THostMessage::NoteUnitModelMissing), unit.Name, unit.ID));
    }
    unit.ModelFile = project->Folder->Path() + kUpgradedFolder + relative;
    WriteModel(model, unit.ModelFile, relative);
    costs.emplace_back(unit.ID, ProjectCost(model));
    project->Units.push_back(unit);
  }
  RefreshAmounts(project->Model, costs);
  if (!flags.KeepWorkFiles) DeleteDirectory(archive);

  project->Note = opening.Notes();
  note = project->Note;
  upgraded = opening.Upgraded();
  return project;
}
