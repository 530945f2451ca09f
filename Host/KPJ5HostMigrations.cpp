// Applying the migration scripts.
#include "Host/KPJ5HostMigrations.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include "Host/KPJ5HostErrors.h"
#include "Interfaces/RDMModelEditorIntf.h"
#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Shared/RDMEngineUtils.h"

namespace {
// "0003.sql" gives 3; false for any other name.
bool ScriptVersion(const Text& name, std::int32_t& version) {
  // Five characters are the shortest name that fits: one digit and ".sql".
  if (name.size() < 5 || !EndsText(".sql", name)) return false;
  std::int64_t value = 0;
  // Stops before the four characters of the suffix: "0003.sql" has eight, so i runs from 0 to 3.
  for (size_t i = 0; i + 4 < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    value = value * 10 + (name[i] - '0');
    // Checked after each digit, so a long row of digits is refused before the value can overflow;
    // leading zeros do no harm.
    if (value > 1000000) return false;
  }
  version = static_cast<std::int32_t>(value);
  // Versions start at 1: "0000.sql" is no script.
  return version > 0;
}

// The schema of a table ("Summary") or sub-table ("GrossRateTempletDict.TempletDetail").
ComPtr<IRDMTableSchema> FindSchema(IRDMModel& model, const Text& name) {
  // Splits at the last dot, so "A.B.C" first resolves "A.B" by recursion and then looks for the
  // field C in it.
  const size_t dot = name.rfind('.');
  if (dot == Text::npos) {
    // Without a dot the name is a table's; the first database that has it wins.
    for (std::int32_t i = 0; i < model.DatabaseCount(); ++i) {
      const ComPtr<IRDMDatabase> database = model.GetDatabase(i);
      const ComPtr<IRDMTable> table = database ? database->TableByName(name) : ComPtr<IRDMTable>();
      if (table) return table->GetSchema();
    }
    return ComPtr<IRDMTableSchema>();
  }
  const ComPtr<IRDMTableSchema> owner = FindSchema(model, name.substr(0, dot));
  const ComPtr<IRDMFieldDefs> defs = owner ? owner->GetFieldDefs() : ComPtr<IRDMFieldDefs>();
  const ComPtr<IRDMFieldDef> field = defs ? defs->FindFieldDef(name.substr(dot + 1)) : ComPtr<IRDMFieldDef>();
  // A field that is no sub-table gives null, as does a missing owner or field, so that Holds reads
  // each of these as absence and not as an error.
  const ComPtr<IRDMSubTableField> sub = Supports<IRDMSubTableField>(field);
  return sub ? sub->GetSubTableSchema() : ComPtr<IRDMTableSchema>();
}

// One requirement: "Schema", "Schema(Field)", either with a leading "!" for its absence.
bool Holds(IRDMModel& model, Text requirement, bool& wellFormed) {
  const bool absent = !requirement.empty() && requirement[0] == '!';
  if (absent) requirement.erase(0, 1);
  Text field;
  const size_t open = requirement.find('(');
  if (open != Text::npos) {
    // Needs a closing parenthesis and at least one character between the two: "A(F)" gives 1 + 2 <
    // 4, while "A()" gives 3 < 3 and is malformed.
    wellFormed = requirement.back() == ')' && open + 2 < requirement.size();
    // For "Summary(Total)" open is 7 and the size 14, so this takes the 5 characters from position
    // 8.
    field = requirement.substr(open + 1, requirement.size() - open - 2);
    requirement.resize(open);
  }
  wellFormed = wellFormed && !requirement.empty();
  const ComPtr<IRDMTableSchema> schema = FindSchema(model, requirement);
  bool present = static_cast<bool>(schema);
  // The field counts only if its schema exists, so "!A(F)" also holds for a model without A.
  if (present && !field.empty()) {
    const ComPtr<IRDMFieldDefs> defs = schema->GetFieldDefs();
    present = defs && defs->FindFieldDef(field);
  }
  return present != absent;
}

constexpr char kRequires[] = "--@ requires ";

// The script's statements that apply to the model: every section whose requirements hold.
Text ApplicableStatements(const Text& script, IRDMModel& model, const Text& fileName) {
  Text sql;
  // Lines before the first directive belong to no section and apply to every model.
  bool running = true;
  size_t start = 0;
  while (start < script.size()) {
    size_t end = script.find('\n', start);
    if (end == Text::npos) end = script.size();
    const Text line = script.substr(start, end - start);
    start = end + 1;
    if (!StartsText("--@", line)) {
      // Skipped lines stay as empty ones, so that line numbers match the file's.
      sql += running ? line + "\n" : Text("\n");
      continue;
    }
    // Any other line starting with "--@" ends the upgrade, so a misspelt directive cannot pass as
    // an SQL comment and let its section run unconditionally.
    if (!StartsText(kRequires, line)) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationFailed), fileName, TrimRight(line)),
                      TErrorKind::Environment);
    }
    // Each directive starts afresh: sections do not nest, and one lasts until the next directive
    // or the end of the script.
    running = true;
    const Text list = Trim(std::string_view(line).substr(sizeof kRequires - 1));
    size_t at = 0;
    while (at < list.size()) {
      size_t next = list.find(' ', at);
      if (next == Text::npos) next = list.size();
      const Text requirement = Trim(std::string_view(list).substr(at, next - at));
      at = next + 1;
      if (requirement.empty()) continue;
      bool wellFormed = true;
      // Holds stands before && so that it is called even after a requirement has failed; a
      // malformed one later in the list is then still reported.
      running = Holds(model, requirement, wellFormed) && running;
      if (!wellFormed) {
        throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationFailed), fileName, TrimRight(line)),
                        TErrorKind::Environment);
      }
    }
    // The directive leaves an empty line too, which keeps the line count.
    sql += "\n";
  }
  return sql;
}

bool ParseVersion(const Text& text, std::int32_t& version) {
  const Text trimmed = Trim(text);
  // Seven digits give at most 9999999, so the loop below cannot overflow 32 bits.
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
  // A model without the property counts as the base version; a property that is present but not a
  // plain number is an error.
  if (text.empty()) return BaseSchemaVersion;
  std::int32_t version = 0;
  if (!ParseVersion(text, version)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::BadVersion), modelName, text), TErrorKind::ProjectData);
  }
  return version;
}

TKPJ5Migrations::TKPJ5Migrations(const Text& folder) {
  const Text path = IncludeTrailingPathDelimiter(folder);
  if (!DirectoryExists(path)) {
    throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationFolderMissing), path), TErrorKind::Environment,
                    ENOENT);
  }
  for (const TSearchRec& entry : FindEntries(path, "*.sql", 0)) {
    std::int32_t version = 0;
    // Names that are not a number and ".sql" are passed over without an error.
    if ((entry.Attr & faDirectory) == 0 && ScriptVersion(entry.Name, version)) {
      FScripts.push_back({version, path + entry.Name});
    }
  }
  // The checks below compare neighbours only, and Upgrade runs the scripts in this order, so both
  // depend on the sort.
  std::sort(FScripts.begin(), FScripts.end(),
            [](const TScript& a, const TScript& b) { return a.Version < b.Version; });
  for (size_t i = 1; i < FScripts.size(); ++i) {
    // Two names for one version ("2.sql" and "0002.sql") leave it ambiguous which to run.
    if (FScripts[i].Version == FScripts[i - 1].Version) {
      throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationDuplicate), path, FScripts[i].Version),
                      TErrorKind::Environment);
    }
    if (FScripts[i].Version != FScripts[i - 1].Version + 1) {
      // Names the first missing version: after 3 comes 6, so 4 is reported.
      throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationGap), path, FScripts[i - 1].Version + 1),
                      TErrorKind::Environment);
    }
  }
}

bool TKPJ5Migrations::CanUpgrade(std::int32_t version) const {
  const std::int32_t newest = NewestVersion();
  // The newest version needs no script and counts as upgradable; a model from a newer program does
  // not.
  if (version >= newest) return version == newest;
  // With scripts 3 to 7, a model of version 2 can start at script 3, but one of version 1 would
  // miss script 2.
  return !FScripts.empty() && version + 1 >= FScripts.front().Version;
}

void TKPJ5Migrations::Upgrade(const ComPtr<IRDMModel>& model, std::int32_t version) const {
  // A version that is current or newer is left untouched. Whether a script follows an older one
  // directly is not checked here; CanUpgrade answers that.
  if (version >= NewestVersion()) return;
  const ComPtr<IRDMModelEditor> editor = GetRDMEngine()->CreateModelEditor(model);
  // One update over all scripts: the engine checks the whole model once, after the last one;
  // an error on the way leaves the update to be rolled back with the editor.
  editor->BeginUpdate();
  Text last;
  for (const TScript& script : FScripts) {
    // A script leads to the version in its name, so from version 4 the scripts 5, 6 and 7 run.
    if (script.Version <= version) continue;
    Text sql;
    try {
      TMemoryStream stream;
      stream.LoadFromFile(script.FileName);
      sql = stream.TakeBytes();
    } catch (const std::exception& error) {
      // The host's own script cannot be read: the system's fault, not the project's.
      const TErrorKind kind = ErrorKindOf(error);
      // These two kinds pass unchanged, as rewrapping them would report them as an unreadable
      // file.
      if (kind == TErrorKind::Bug || kind == TErrorKind::OutOfMemory) throw;
      throw EInOutError(
          Format(HostMessage(THostMessage::MigrationUnreadable), script.FileName, ErrorMessage(error)),
          ErrorCodeOf(error) != 0 ? ErrorCodeOf(error) : EIO);
    }
    // Worked out for each script just before it runs, not for all of them in advance.
    const Text statements = ApplicableStatements(sql, *model, script.FileName);
    try {
      editor->ExecuteScript(statements);
      // Set in the same update as the statements, so the version number and the schema change are
      // completed together.
      editor->SetProperty(SchemaVersionProperty, IntToStr(script.Version));
    } catch (const std::exception& error) {
      // Of the engine's kind: mostly a model that the script does not fit.
      throw EKPJ5Host(
          Format(HostMessage(THostMessage::MigrationFailed), script.FileName, ErrorMessage(error)),
          ErrorKindOf(error), ErrorCodeOf(error));
    }
    last = script.FileName;
  }
  try {
    editor->EndUpdate();
  } catch (const std::exception& error) {
    // The closing check covers all the scripts together, so the message can only name the last one
    // run.
    throw EKPJ5Host(Format(HostMessage(THostMessage::MigrationFailed), last, ErrorMessage(error)),
                    ErrorKindOf(error), ErrorCodeOf(error));
  }
}
