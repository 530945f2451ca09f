// The known-problems file.
#include "Tools/UpdateTest/Results/KPJ5KnownProblems.h"

#include "Platform/Streams.h"
#include "Tools/UpdateTest/Report/KPJ5ListFileLines.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"

namespace {

// Reads tab-separated lines into entries that excuse problem outcomes, and finds the entry for a
// project's record. The constructor loads the bytes and leaves all checking to Parse, where the
// first bad line refuses the whole file. Entries stay in file order, and Match returns the first
// that fits, so an earlier line wins over a later one.
bool IsDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return !text.empty();
}

// A date YYYY-MM-DD of the calendar.
bool IsDate(std::string_view text) {
  // The length is tested first, so the indexing is in range, and the digit tests ensure that stoi
  // below gets short plain numbers.
  if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !IsDigits(text.substr(0, 4)) ||
      !IsDigits(text.substr(5, 2)) || !IsDigits(text.substr(8, 2)))
    return false;
  const int year = std::stoi(Text(text.substr(0, 4)));
  const int month = std::stoi(Text(text.substr(5, 2)));
  const int day = std::stoi(Text(text.substr(8, 2)));
  if (month < 1 || month > 12 || day < 1) return false;
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // 2024-02-29 passes with 28 + 1 days; 1900-02-29 does not, as 1900 divides by 100 but not by
  // 400.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Empty fields are kept, so four tabs always give five fields, even with no ticket between two of
// them. The views point into the line.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t tab = line.find('\t');
    fields.push_back(line.substr(0, tab));
    if (tab == std::string_view::npos) return fields;
    line.remove_prefix(tab + 1);
  }
}

}  // namespace

TKPJ5KnownProblems::TKPJ5KnownProblems(const Text& fileName) {
  TMemoryStream bytes;
  try {
    bytes.LoadFromFile(fileName);
  } catch (const Exception& error) {
    // Only a failure of the environment becomes a refusal naming the file; other kinds pass on
    // unchanged.
    if (error.Kind() != TErrorKind::Environment) throw;
    throw EKPJ5InputRefused(Format(KPJ5Text::KnownFileUnreadable, fileName, error.Message()),
                            TErrorKind::Environment);
  }
  *this = Parse(bytes.Bytes(), fileName);
}

TKPJ5KnownProblems TKPJ5KnownProblems::Parse(std::string_view content, const Text& fileName) {
  TKPJ5KnownProblems known;
  known.FFileName = fileName;
  ForEachListFileLine(content, [&](std::string_view line, int number) {
    const auto bad = [&](const char* why) {
      throw EKPJ5InputRefused(Format(KPJ5Text::KnownBadLine, fileName, number, Text(why)));
    };
    const auto fields = Fields(line);
    // `bad` always throws, so the fields below can be indexed up to 4.
    if (fields.size() != 5) bad("应为以 TAB 分隔的五项：模式、结果（或 *）、原因、问题单、过期日期");
    TKPJ5KnownEntry entry;
    entry.Line = number;
    entry.Glob = Text(fields[0]);
    // A NUL would end the pattern early for the matcher.
    if (entry.Glob.empty() || entry.Glob.find('\0') != Text::npos) bad("模式为空");
    entry.Matcher.emplace(entry.Glob, TKPJ5PathGlob::TCase::Exact);
    if (fields[1] != "*") {
      TKPJ5Outcome outcome;
      // Names of outcomes that are no problem are refused too, since Match turns such records away
      // and the entry could never apply.
      if (!OutcomeFromName(fields[1], outcome) || !IsProblemOutcome(outcome))
        bad("结果应为 abnormal、no-total、opening-error、skipped、failed 或 *");
      entry.Outcome = outcome;
    }
    entry.Reason = Text(fields[2]);
    if (entry.Reason.empty()) bad("原因为空");
    entry.Ticket = Text(fields[3]);
    // Expired compares dates as text, which follows the calendar only because each has this fixed
    // width with leading zeros.
    if (!IsDate(fields[4])) bad("过期日期应为 YYYY-MM-DD");
    entry.Expires = Text(fields[4]);
    known.FEntries.push_back(std::move(entry));
  });
  return known;
}

const TKPJ5KnownEntry* TKPJ5KnownProblems::Match(const TKPJ5ProjectRecord& record) const {
  // Without this an entry with "*" would also match a project that had no problem.
  if (!IsProblemOutcome(record.Outcome)) return nullptr;
  for (const TKPJ5KnownEntry& entry : FEntries) {
    // Expiry is not looked at here: a caller must ask Expired about the entry it gets.
    if (entry.Outcome && *entry.Outcome != record.Outcome) continue;
    if (entry.Matcher->Matches(record.Path)) return &entry;
  }
  return nullptr;
}
