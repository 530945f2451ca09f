// The baseline: an earlier run's results.json, read with what this tool wrote into it.
#include "Tools/UpdateTest/Results/KPJ5Baseline.h"

#include <unordered_set>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5JsonReader.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"

namespace {

// Reads an earlier run's results.json into a TKPJ5Baseline and classifies a project of the current
// run against what it holds. ReadBaseline loads the bytes and hands them to ParseBaseline, which
// drives one forward-only reader that the helpers share: each must consume exactly the value it
// was called for, or the next one starts in the wrong place. Members may come in any order and
// unknown ones are skipped, so required members are checked only after their object ends. JSON
// errors surface as EKPJ5InputRefused with the file's name. ClassifyChange works on the parsed
// data alone.
struct TChangeNames {
  TKPJ5Change Change;
  const char* Name;
  const char* Caption;
};
// The order of the rows doesn't matter, since both lookups search by Change. A new TKPJ5Change
// value needs a row here, or it is reported as unchanged.
constexpr TChangeNames kChanges[] = {
    {TKPJ5Change::NewProblem, "new-problem", "新问题"},
    {TKPJ5Change::SameProblem, "same-problem", "老问题"},
    {TKPJ5Change::ChangedProblem, "changed-problem", "问题有变化"},
    {TKPJ5Change::Fixed, "fixed", "已修复"},
    {TKPJ5Change::NewProject, "new-project", "新工程"},
    {TKPJ5Change::Unchanged, "unchanged", "没有变化"},
};

// Returns -1 for a character that is no hex digit, which PercentDecoded tests for.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The bytes of a text that the results files percent-escaped.
Text PercentDecoded(const Text& text, TKPJ5JsonReader& reader) {
  // Decodes in one pass and never rescans its output, so "%2541" gives "%41" and not "A".
  Text out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text: in "a%2" the "%" is at 1 and 1 + 2 is not below the
    // size 3, so high and low are -1 and the text is refused.
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
    if (high < 0 || low < 0) reader.Fail("百分号转义不完整：" + text);
    // "%E5" gives 14 * 16 + 5 = 229, one raw byte; the result need not be valid UTF-8.
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// The names of an "escaped" array.
std::vector<Text> Names(TKPJ5JsonReader& reader) {
  std::vector<Text> names;
  reader.BeginArray();
  while (reader.NextElement()) names.push_back(reader.String());
  return names;
}

bool Listed(const std::vector<Text>& names, const char* name) {
  for (const Text& n : names) {
    if (n == name) return true;
  }
  return false;
}

// A null and an empty string both come back empty, so callers can't tell them apart.
Text OptionalString(TKPJ5JsonReader& reader) { return reader.Null() ? Text() : reader.String(); }

void ReadTotals(TKPJ5JsonReader& reader, TKPJ5BaselineProject& project) {
  // A null leaves HasTotals false, and the zeros in OldTotal and NewTotal then mean nothing.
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
  if (!hasOld || !hasNew) reader.Fail("总价缺少 old 或 new");
  project.HasTotals = true;
}

TKPJ5BaselineProject ReadProject(TKPJ5JsonReader& reader) {
  TKPJ5BaselineProject project;
  bool hasPath = false, hasOutcome = false;
  // Names the members of this project whose text was percent-escaped. An unescaped path may hold a
  // literal "%", so decoding depends on this list and not on the text.
  std::vector<Text> escaped;
  reader.BeginObject();
  std::string_view key;
  Text scratch;
  while (reader.NextMember(key)) {
    if (key == "path") {
      project.Path = reader.String();
      hasPath = true;
    } else if (key == "outcome") {
      const std::string_view name = reader.String(scratch);
      if (!OutcomeFromName(name, project.Outcome)) reader.Fail("未知的结果：" + Text(name));
      hasOutcome = true;
    } else if (key == "totals") {
      ReadTotals(reader, project);
    } else if (key == "sha256") {
      project.Sha256 = OptionalString(reader);
      // Empty passes as an unknown digest; anything else must have the form of a SHA-256.
      if (!project.Sha256.empty() && !IsSha256Text(project.Sha256)) reader.Fail("sha256 不是 SHA-256");
    } else if (key == "escaped") {
      escaped = Names(reader);
    } else {
      reader.Skip();
    }
  }
  if (!hasPath || !hasOutcome) reader.Fail("工程缺少 path 或 outcome");
  // Done after the loop because "escaped" may follow "path" in the object.
  if (Listed(escaped, "path")) project.Path = PercentDecoded(project.Path, reader);
  return project;
}

// No member is required here: one that is absent keeps its default, so a run without "complete"
// counts as complete.
void ReadRun(TKPJ5JsonReader& reader, TKPJ5Baseline& baseline) {
  reader.BeginObject();
  std::string_view key;
  while (reader.NextMember(key)) {
    if (key == "start") {
      baseline.Start = reader.String();
    } else if (key == "toolVersion") {
      baseline.ToolVersion = reader.String();
    } else if (key == "hostVersion") {
      baseline.HostVersion = OptionalString(reader);
    } else if (key == "complete") {
      baseline.Complete = reader.Boolean();
    } else if (key == "unlistedFolders") {
      reader.BeginArray();
      while (reader.NextElement()) {
        Text folder;
        std::vector<Text> escaped;
        reader.BeginObject();
        std::string_view inner;
        while (reader.NextMember(inner)) {
          if (inner == "folder") {
            folder = reader.String();
          } else if (inner == "escaped") {
            escaped = Names(reader);
          } else {
            reader.Skip();
          }
        }
        // Waits for the end of the entry, as "escaped" may come after "folder".
        baseline.UnlistedFolders.push_back(Listed(escaped, "folder") ? PercentDecoded(folder, reader)
                                                                     : folder);
      }
    } else {
      reader.Skip();
    }
  }
}

}  // namespace

const char* ChangeName(TKPJ5Change change) {
  for (const TChangeNames& names : kChanges) {
    if (names.Change == change) return names.Name;
  }
  return "unchanged";
}

const char* ChangeCaption(TKPJ5Change change) {
  for (const TChangeNames& names : kChanges) {
    if (names.Change == change) return names.Caption;
  }
  return "没有变化";
}

// A project that is fine now is never compared by totals: if it was fine before, it is Unchanged
// even when they moved.
TKPJ5Change ClassifyChange(const TKPJ5ProjectRecord& record, const TKPJ5BaselineProject* baseline) {
  const bool problem = IsProblemOutcome(record.Outcome);
  if (!baseline) return problem ? TKPJ5Change::NewProblem : TKPJ5Change::NewProject;
  const bool was = IsProblemOutcome(baseline->Outcome);
  if (!problem) return was ? TKPJ5Change::Fixed : TKPJ5Change::Unchanged;
  if (!was) return TKPJ5Change::NewProblem;
  // Totals are compared exactly, without a tolerance: the same outcome with a new total of 100.01
  // instead of 100.00 is a ChangedProblem. Two records without totals count as equal.
  const bool sameTotals =
      record.HasTotals == baseline->HasTotals &&
      (!record.HasTotals || (record.OldTotal == baseline->OldTotal && record.NewTotal == baseline->NewTotal));
  return record.Outcome == baseline->Outcome && sameTotals ? TKPJ5Change::SameProblem
                                                           : TKPJ5Change::ChangedProblem;
}

TKPJ5Baseline ParseBaseline(std::string_view json, const Text& fileName) {
  TKPJ5Baseline baseline;
  baseline.FileName = fileName;
  try {
    TKPJ5JsonReader reader(json);
    bool schema = false, run = false, projects = false;
    reader.BeginObject();
    std::string_view key;
    while (reader.NextMember(key)) {
      if (key == "schema") {
        const Text name = reader.String();
        if (name != ResultsSchema) reader.Fail("格式为 " + name + "，本工具读 " + ResultsSchema);
        schema = true;
      } else if (key == "run") {
        ReadRun(reader, baseline);
        run = true;
      } else if (key == "projects") {
        reader.BeginArray();
        std::unordered_set<Text> paths;
        while (reader.NextElement()) {
          baseline.Projects.push_back(ReadProject(reader));
          // Compares decoded paths, so an escaped and a plain spelling of the same bytes count as
          // one project. Later lookups by path rely on each being unique.
          if (!paths.insert(baseline.Projects.back().Path).second)
            reader.Fail("工程出现两次：" + baseline.Projects.back().Path);
        }
        projects = true;
      } else {
        reader.Skip();
      }
    }
    reader.End();
    // Thrown as the reader's own error type so that the handler below adds the file name to it
    // too.
    if (!schema) throw EKPJ5JsonError("没有 schema");
    if (!run || !projects) throw EKPJ5JsonError("缺少 run 或 projects");
  } catch (const EKPJ5JsonError& error) {
    throw EKPJ5InputRefused(Format(KPJ5Text::BaselineRefused, fileName, error.Message()));
  }
  return baseline;
}

TKPJ5Baseline ReadBaseline(const Text& path) {
  // Whatever is not an existing folder is taken as the file itself, so a missing path is left to
  // fail on loading.
  const Text fileName = DirectoryExists(path) ? IncludeTrailingPathDelimiter(path) + ReportTreeName +
                                                    PathDelim + ResultsJsonName
                                              : path;
  TMemoryStream bytes;
  try {
    bytes.LoadFromFile(fileName);
  } catch (const Exception& error) {
    // Only environment errors become a refusal of the input; other kinds pass through unchanged.
    if (error.Kind() != TErrorKind::Environment) throw;
    // Keeps the Environment kind, which sets an unreadable file apart from a damaged one, refused
    // with the default Damaged.
    throw EKPJ5InputRefused(Format(KPJ5Text::BaselineUnreadable, fileName, error.Message()),
                            TErrorKind::Environment);
  }
  return ParseBaseline(bytes.Bytes(), fileName);
}
