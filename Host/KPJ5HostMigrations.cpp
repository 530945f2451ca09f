// Applying the migration scripts.
#include "Host/KPJ5HostMigrations.h"

#include <algorithm>
#include <exception>

#include "Host/KPJ5HostErrors.h"
#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/RDMEngineUtils.h"

namespace {
// "0003.sql" gives 3; false for any other name.
bool ScriptVersion(const Text& name, std::int32_t& version) {
  if (name.size() < 5 || !EndsText(".sql", name)) return false;
  std::int64_t value = 0;
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
    if (value > 1000000) return false;
  }
  version = static_cast<std::int32_t>(value);
  return version > 0;
}

bool ParseVersion(const Text& text, std::int32_t& version) {
  const Text trimmed = Trim(text);
  if (trimmed.empty() || trimmed.size() > 7) return false;
  std::int32_t value = 0;
  for (char c : trimmed) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  version = value;
  return true;
}
}  // namespace

std::int32_t ModelSchemaVersion(IRDMModel& model, const Text& modelName) {
  const Text text = model.GetProperty(SchemaVersionProperty);
  if (text.empty()) return BaseSchemaVersion;
  std::int32_t version = 0;
  if (!ParseVersion(text, version)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::BadVersion), modelName, text));
  }
  return version;
}

TKPJ5Migrations::TKPJ5Migrations(const Text& folder) : FFolder(IncludeTrailingPathDelimiter(folder)) {
  if (!DirectoryExists(FFolder)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationFolderMissing), FFolder));
  }
  for (const TSearchRec& entry : FindEntries(FFolder, "*.sql", 0)) {
    std::int32_t version = 0;
    if ((entry.Attr & faDirectory) == 0 && ScriptVersion(entry.Name, version)) {
      FScripts.push_back({version, FFolder + entry.Name});
    }
  }
  std::sort(FScripts.begin(), FScripts.end(),
            [](const TScript& a, const TScript& b) { return a.Version < b.Version; });
  for (size_t i = 1; i < FScripts.size(); ++i) {
    // Two names for one version ("2.sql" and "0002.sql") leave it ambiguous which to run.
    if (FScripts[i].Version == FScripts[i - 1].Version) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationDuplicate), FFolder, FScripts[i].Version));
    }
    if (FScripts[i].Version != FScripts[i - 1].Version + 1) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationGap), FFolder, FScripts[i - 1].Version + 1));
    }
  }
  if (!FScripts.empty()) FNewest = std::max(BaseSchemaVersion, FScripts.back().Version);
}

bool TKPJ5Migrations::CanUpgrade(std::int32_t version) const {
  if (version >= FNewest) return version == FNewest;
  return !FScripts.empty() && version + 1 >= FScripts.front().Version;
}

void TKPJ5Migrations::Upgrade(const ComPtr<IRDMModel>& model, std::int32_t version) const {
  if (version >= FNewest) return;
  const ComPtr<IRDMModelEditor> editor = GetRDMEngine()->CreateModelEditor(model);
  for (const TScript& script : FScripts) {
    if (script.Version <= version) continue;
    Text sql;
    try {
      TMemoryStream stream;
      stream.LoadFromFile(script.FileName);
      sql = stream.TakeBytes();
    } catch (const std::exception& error) {
      throw EKPJ5Host(
          Format(HostMessage(THostMessage::MigrationUnreadable), script.FileName, ErrorMessage(error)));
    }
    try {
      editor->ExecuteScript(sql);
      editor->SetProperty(SchemaVersionProperty, IntToStr(script.Version));
    } catch (const std::exception& error) {
      throw EKPJ5Host(
          Format(HostMessage(THostMessage::MigrationFailed), script.FileName, ErrorMessage(error)));
    }
  }
}
