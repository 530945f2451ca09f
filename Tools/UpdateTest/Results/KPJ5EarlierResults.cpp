// An earlier run's results.json read back.
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5JsonValue.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

namespace {

constexpr char kSchema[] = "kpj5-upgrade-test-results/1";

constexpr TKPJ5Outcome kOutcomes[] = {
    TKPJ5Outcome::Equal,        TKPJ5Outcome::WithinTolerance, TKPJ5Outcome::Abnormal, TKPJ5Outcome::NoTotal,
    TKPJ5Outcome::OpeningError, TKPJ5Outcome::Skipped,         TKPJ5Outcome::Failed};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A text the results file percent-escaped (its object lists the field in "escaped").
bool PercentDecoded(const Text& text, Text& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return true;
}

bool Escaped(const TKPJ5JsonValue& object, const char* field) {
  const TKPJ5JsonValue* escaped = object.Find("escaped");
  if (!escaped) return false;
  for (const TKPJ5JsonValue& name : escaped->Items) {
    if (name.Type == TKPJ5JsonValue::TType::String && name.String == field) return true;
  }
  return false;
}

// The results file `path` names.
Text ResultsFileOf(const Text& path) {
  if (!DirectoryExists(path)) {
    if (!FileExists(path)) throw EKPJ5RunRefused(Format(KPJ5Text::NoEarlierResults, path));
    return path;
  }
  const Text folder = IncludeTrailingPathDelimiter(path);
  for (const Text& candidate :
       {folder + ReportTreeName + PathDelim + ResultsJsonName, folder + ResultsJsonName}) {
    if (FileExists(candidate)) return candidate;
  }
  throw EKPJ5RunRefused(Format(KPJ5Text::NoEarlierResultsIn, path));
}

}  // namespace

TKPJ5EarlierResults ReadEarlierResults(const Text& path) {
  TKPJ5EarlierResults results;
  results.FileName = ResultsFileOf(path);
  const auto refuse = [&](const Text& why) {
    throw EKPJ5RunRefused(Format(KPJ5Text::NotResultsFile, results.FileName, why));
  };
  TMemoryStream bytes;
  bytes.LoadFromFile(results.FileName);
  TKPJ5JsonValue document;
  try {
    document = ParseJson(bytes.Bytes());
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
    refuse(error.Message());
  }
  using TType = TKPJ5JsonValue::TType;
  const TKPJ5JsonValue* schema = document.Find("schema");
  if (!schema || schema->Type != TType::String || schema->String != kSchema)
    refuse(Format(KPJ5Text::ResultsSchemaMissing, Text(kSchema)));
  const TKPJ5JsonValue* projects = document.Find("projects");
  if (!projects || projects->Type != TType::Array) refuse(KPJ5Text::ResultsProjectsMissing);
  int number = 0;
  for (const TKPJ5JsonValue& project : projects->Items) {
    ++number;
    const TKPJ5JsonValue* pathValue = project.Find("path");
    const TKPJ5JsonValue* outcome = project.Find("outcome");
    const TKPJ5JsonValue* seconds = project.Find("seconds");
    if (!pathValue || pathValue->Type != TType::String || pathValue->String.empty() || !outcome ||
        outcome->Type != TType::String || !seconds || seconds->Type != TType::Number || seconds->Number < 0)
      refuse(Format(KPJ5Text::ResultsProjectIncomplete, number));
    TKPJ5EarlierProject earlier;
    earlier.Path = pathValue->String;
    if (Escaped(project, "path") && !PercentDecoded(pathValue->String, earlier.Path))
      refuse(Format(KPJ5Text::ResultsProjectIncomplete, number));
    bool known = false;
    for (const TKPJ5Outcome candidate : kOutcomes) {
      if (outcome->String == OutcomeName(candidate)) {
        earlier.Outcome = candidate;
        known = true;
      }
    }
    if (!known) refuse(Format(KPJ5Text::ResultsUnknownOutcome, number, outcome->String));
    earlier.Seconds = seconds->Number;
    results.Projects.push_back(std::move(earlier));
  }
  return results;
}
