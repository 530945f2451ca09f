// An earlier run's results.json read back, value by value (no tree: a file of 100,000 projects
// reads in one pass). First the file the path names, then the document: its run, its projects,
// and the checks that make it ours.
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"

#include <unordered_set>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5JsonReader.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"

namespace {

// Turns an earlier run's results JSON into a TKPJ5EarlierResults, or refuses it in words that name
// the file and what it was given as. ReadEarlierResults settles which file the path means, loads
// its bytes and hands them to ParseEarlierResults, which walks the document with one reader passed
// down to the run, its folders and the projects. A Read helper must consume exactly the value the
// reader stands at, since there is no way back. What is wrong in the content is raised as
// EKPJ5JsonError and turned into EKPJ5InputRefused in one place.
Text RoleWord(TKPJ5EarlierRole role) {
  switch (role) {
    case TKPJ5EarlierRole::Baseline:
      return KPJ5Text::EarlierAsBaseline;
    case TKPJ5EarlierRole::RerunFailed:
      return KPJ5Text::EarlierAsRerun;
    case TKPJ5EarlierRole::ShardByTime:
      return KPJ5Text::EarlierAsShardTimes;
  }
  // Reached only by a value outside the enumerators; it still gives a word, so that a refusal can
  // be phrased.
  return KPJ5Text::EarlierAsBaseline;
}

// The results file `path` names.
Text ResultsFileOf(const Text& path, TKPJ5EarlierRole role) {
  // A path that is no folder is taken as the file itself, whatever its name.
  if (!DirectoryExists(path)) {
    if (!FileExists(path))
      throw EKPJ5InputRefused(Format(KPJ5Text::EarlierMissing, RoleWord(role), path),
                              TErrorKind::Environment);
    return path;
  }
  const Text folder = IncludeTrailingPathDelimiter(path);
  // The report tree inside the folder is tried before the folder itself, so when both hold a
  // results file the one in the tree is read.
  for (const Text& candidate :
       {folder + ReportTreeName + PathDelim + ResultsJsonName, folder + ResultsJsonName}) {
    if (FileExists(candidate)) return candidate;
  }
  throw EKPJ5InputRefused(Format(KPJ5Text::EarlierNoneIn, RoleWord(role), path), TErrorKind::Environment);
}

// The bytes of a text that the results files percent-escaped.
Text PercentDecoded(const Text& text, TKPJ5JsonReader& reader) {
  Text out;
  if (!PercentDecode(text, out)) reader.Fail(Format(KPJ5Text::EarlierBadEscape, text));
  return out;
}

// Whether an object's "escaped" array lists `field`.
bool ReadEscaped(TKPJ5JsonReader& reader, const char* field) {
  bool listed = false;
  Text scratch;
  // String stands left of || so that it runs for each element; the other way round, a match would
  // leave the later elements unread and the reader out of step.
  reader.BeginArray();
  while (reader.NextElement()) listed = reader.String(scratch) == field || listed;
  return listed;
}

// Null consumes the value only when it is null, so String still finds it otherwise.
Text OptionalString(TKPJ5JsonReader& reader) { return reader.Null() ? Text() : reader.String(); }

void ReadTotals(TKPJ5JsonReader& reader, TKPJ5EarlierProject& project) {
  // Null totals leave HasTotals false; an object giving only one of the two is refused.
  if (reader.Null()) return;
  reader.BeginObject();
  bool hasOld = false, hasNew = false;
  std::string_view key;
  while (reader.NextMember(key)) {
    if (key == "old") {
      project.OldTotal = reader.Number();
      hasOld = true;
    } else if (key == "new") {
      project.NewTotal = reader.Number();
      hasNew = true;
    } else {
      reader.Skip();
    }
  }
  if (!hasOld || !hasNew) reader.Fail(KPJ5Text::EarlierTotalsIncomplete);
  project.HasTotals = true;
}

// Members may come in any order and unknown ones are passed over, so completeness is checked after
// the object has closed.
TKPJ5EarlierProject ReadProject(TKPJ5JsonReader& reader) {
  TKPJ5EarlierProject project;
  bool hasPath = false, hasOutcome = false, escapedPath = false;
  reader.BeginObject();
  std::string_view key;
  Text scratch;
  while (reader.NextMember(key)) {
    if (key == "path") {
      project.Path = reader.String();
      hasPath = true;
    } else if (key == "outcome") {
      const std::string_view name = reader.String(scratch);
      if (!OutcomeFromName(name, project.Outcome))
        reader.Fail(Format(KPJ5Text::EarlierUnknownOutcome, Text(name)));
      hasOutcome = true;
    } else if (key == "seconds") {
      project.Seconds = reader.Number();
      if (!(*project.Seconds >= 0)) reader.Fail(KPJ5Text::EarlierBadSeconds);
    } else if (key == "totals") {
      ReadTotals(reader, project);
    } else if (key == "sha256") {
      project.Sha256 = OptionalString(reader);
      // An empty or null hash counts as unknown; anything else must be a SHA-256 text.
      if (!project.Sha256.empty() && !IsSha256Text(project.Sha256)) reader.Fail(KPJ5Text::EarlierBadSha256);
    } else if (key == "escaped") {
      escapedPath = ReadEscaped(reader, "path");
    } else {
      reader.Skip();
    }
  }
  if (!hasPath || !hasOutcome) reader.Fail(KPJ5Text::EarlierProjectIncomplete);
  // Decoded only here because "escaped" may follow "path". Without that entry a "%" is an ordinary
  // character: "50%25" stays as it is, and with it the path becomes "50%".
  if (escapedPath) project.Path = PercentDecoded(project.Path, reader);
  if (project.Path.empty()) reader.Fail(KPJ5Text::EarlierEmptyPath);
  return project;
}

void ReadUnlistedFolders(TKPJ5JsonReader& reader, TKPJ5EarlierResults& results) {
  reader.BeginArray();
  while (reader.NextElement()) {
    Text folder;
    bool escaped = false;
    reader.BeginObject();
    std::string_view key;
    while (reader.NextMember(key)) {
      if (key == "folder") {
        folder = reader.String();
      } else if (key == "escaped") {
        escaped = ReadEscaped(reader, "folder");
      } else {
        reader.Skip();
      }
    }
    results.UnlistedFolders.push_back(escaped ? PercentDecoded(folder, reader) : folder);
  }
}

// None of these members is required: an absent one keeps its default, so a run without "complete"
// counts as complete.
void ReadRun(TKPJ5JsonReader& reader, TKPJ5EarlierResults& results) {
  reader.BeginObject();
  std::string_view key;
  while (reader.NextMember(key)) {
    if (key == "start") {
      results.Start = reader.String();
    } else if (key == "toolVersion") {
      results.ToolVersion = reader.String();
    } else if (key == "hostVersion") {
      results.HostVersion = OptionalString(reader);
    } else if (key == "complete") {
      results.Complete = reader.Boolean();
    } else if (key == "unlistedFolders") {
      ReadUnlistedFolders(reader, results);
    } else {
      reader.Skip();
    }
  }
}

void ReadProjects(TKPJ5JsonReader& reader, TKPJ5EarlierResults& results) {
  reader.BeginArray();
  std::unordered_set<Text> paths;
  while (reader.NextElement()) {
    results.Projects.push_back(ReadProject(reader));
    // Compared after decoding, so two spellings of one path clash: "A" and, marked as escaped,
    // "%41".
    if (!paths.insert(results.Projects.back().Path).second)
      reader.Fail(Format(KPJ5Text::EarlierProjectTwice, results.Projects.back().Path));
  }
}

}  // namespace

TKPJ5EarlierResults ParseEarlierResults(std::string_view json, const Text& fileName, TKPJ5EarlierRole role) {
  TKPJ5EarlierResults results;
  results.FileName = fileName;
  try {
    TKPJ5JsonReader reader(json);
    bool schema = false, run = false, projects = false;
    reader.BeginObject();
    std::string_view key;
    while (reader.NextMember(key)) {
      if (key == "schema") {
        const Text name = reader.String();
        if (name != ResultsSchema)
          reader.Fail(Format(KPJ5Text::EarlierOtherSchema, name, Text(ResultsSchema)));
        schema = true;
      } else if (key == "run") {
        ReadRun(reader, results);
        run = true;
      } else if (key == "projects") {
        ReadProjects(reader, results);
        projects = true;
      } else {
        reader.Skip();
      }
    }
    reader.End();
    // Raised without Fail, which would add a position: an absent member has none.
    if (!schema) throw EKPJ5JsonError(KPJ5Text::EarlierNoSchema);
    if (!run || !projects) throw EKPJ5JsonError(KPJ5Text::EarlierNoRunOrProjects);
  } catch (const EKPJ5JsonError& error) {
    // The default kind, Damaged, applies here: the bytes were there, and their content is what is
    // refused.
    throw EKPJ5InputRefused(Format(KPJ5Text::EarlierRefused, RoleWord(role), fileName, error.Message()));
  }
  return results;
}

TKPJ5EarlierResults ReadEarlierResults(const Text& path, TKPJ5EarlierRole role) {
  const Text fileName = ResultsFileOf(path, role);
  TMemoryStream bytes;
  try {
    bytes.LoadFromFile(fileName);
  } catch (const Exception& error) {
    // Only errors of the system become a refusal; other kinds go on unchanged.
    if (error.Kind() != TErrorKind::Environment) throw;
    throw EKPJ5InputRefused(Format(KPJ5Text::EarlierUnreadable, RoleWord(role), fileName, error.Message()),
                            TErrorKind::Environment);
  }
  return ParseEarlierResults(bytes.Bytes(), fileName, role);
}
