// Project records and their lines. A line is "kpj5-record=1" followed by TAB-separated fields
// "name=value"; a list is its field repeated; the parts of a value are separated by "|". Every
// byte below 0x20, 0x7F, "%" and "|" is written as "%XX", so no line break or TAB is left.
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "Platform/Exceptions.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {

// Turns a project record into one line of text and back, and answers questions about outcomes.
// Writing goes through the line writer, which escapes each part; reading cuts the line at TABs,
// then at the first "=", then at bars, and unescapes last, so separators inside a text cannot be
// taken for real ones. Both directions share the outcome table and the magic text, and must change
// together. Malformed input raises an Exception of kind Damaged instead of giving a partial
// record.
constexpr char kMagic[] = "kpj5-record=1";

// Name is what record lines store and are read by, so changing one makes lines already written
// unreadable. Caption is never parsed.
struct TOutcomeNames {
  TKPJ5Outcome Outcome;
  const char* Name;
  const char* Caption;
};
constexpr TOutcomeNames kOutcomes[] = {
    {TKPJ5Outcome::Equal, "equal", "相同"},
    {TKPJ5Outcome::WithinTolerance, "within-tolerance", "在允许误差内"},
    {TKPJ5Outcome::Abnormal, "abnormal", "异常"},
    {TKPJ5Outcome::NoTotal, "no-total", "没有总价记录"},
    {TKPJ5Outcome::OpeningError, "opening-error", "打不开"},
    {TKPJ5Outcome::Skipped, "skipped", "跳过"},
    {TKPJ5Outcome::Failed, "failed", "失败"},
};

Text Escape(const Text& value) {
  Text out;
  out.reserve(value.size());
  for (const char c : value) {
    // Unsigned, because where char is signed the bytes of UTF-8 text from 0x80 up would be
    // negative, pass the test below 0x20 and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    // "%" is escaped too, or a text that already holds "%09" would come back as a TAB. "50%" is
    // written as "50%25".
    if (byte < 0x20 || byte == 0x7F || c == '%' || c == '|') {
      out += '%';
      out += IntToHex(byte, 2);
    } else {
      out += c;
    }
  }
  return out;
}

Text Unescape(std::string_view value) {
  Text out;
  if (!PercentDecode(value, out))
    throw Exception(Format(KPJ5Text::BadRecord, Text("an escape is incomplete")), TErrorKind::Damaged);
  return out;
}

Text NumberText(double value) {
  char buffer[64];
  // Without a precision, to_chars writes the shortest text that reads back to the same double,
  // whatever the locale. That takes at most 24 characters, so the buffer cannot run out.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

double ParseNumber(const Text& text) {
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed: "12x" stops at the "x" and is refused, as are an empty text
  // and a number out of range.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size())
    throw Exception(Format(KPJ5Text::BadRecord, "not a number: " + text), TErrorKind::Damaged);
  return value;
}

int ParseInt(const Text& text) {
  int value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // As for numbers: "3.5" stops at the point and is refused, and so is a count that does not fit
  // an int.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size())
    throw Exception(Format(KPJ5Text::BadRecord, "not a count: " + text), TErrorKind::Damaged);
  return value;
}

// The parts of a value, unescaped; exactly `count` of them.
std::vector<Text> Parts(std::string_view value, size_t count, const Text& field) {
  std::vector<Text> parts;
  size_t start = 0;
  for (;;) {
    // Splits before unescaping, as a bar inside a text is still in its escaped form here. "A|"
    // gives "A" and an empty part; an empty value gives one empty part.
    const size_t bar = value.find('|', start);
    parts.push_back(Unescape(value.substr(start, bar == std::string_view::npos ? bar : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  // Callers index the result without checking, so the exact count is what keeps those accesses in
  // range.
  if (parts.size() != count)
    throw Exception(Format(KPJ5Text::BadRecord, "field " + field + " has the wrong parts"),
                    TErrorKind::Damaged);
  return parts;
}

// Builds a line from the magic text on, putting a TAB before each field, so the line never ends in
// a separator. Parts are escaped but field names are not: a name must hold no TAB and no "=".
class TLineWriter {
 public:
  TLineWriter() : FLine(kMagic) {}
  void Field(const char* name, std::initializer_list<Text> parts) {
    FLine += '\t';
    FLine += name;
    FLine += '=';
    bool first = true;
    for (const Text& part : parts) {
      if (!first) FLine += '|';
      FLine += Escape(part);
      first = false;
    }
  }
  const Text& Line() const { return FLine; }

 private:
  Text FLine;
};

}  // namespace

const char* OutcomeName(TKPJ5Outcome outcome) {
  for (const TOutcomeNames& names : kOutcomes) {
    if (names.Outcome == outcome) return names.Name;
  }
  // Reached only by a value outside the table.
  return "failed";
}

const char* OutcomeCaption(TKPJ5Outcome outcome) {
  for (const TOutcomeNames& names : kOutcomes) {
    if (names.Outcome == outcome) return names.Caption;
  }
  return "失败";
}

bool IsAbnormalOutcome(TKPJ5Outcome outcome) {
  return outcome == TKPJ5Outcome::Abnormal || outcome == TKPJ5Outcome::NoTotal;
}

bool IsUnprocessedOutcome(TKPJ5Outcome outcome) {
  return outcome == TKPJ5Outcome::OpeningError || outcome == TKPJ5Outcome::Skipped ||
         outcome == TKPJ5Outcome::Failed;
}

bool IsProblemOutcome(TKPJ5Outcome outcome) {
  // Equal and WithinTolerance are in neither group, so they alone of the table's outcomes are no
  // problem.
  return IsAbnormalOutcome(outcome) || IsUnprocessedOutcome(outcome);
}

bool OutcomeFromName(std::string_view name, TKPJ5Outcome& outcome) {
  for (const TOutcomeNames& names : kOutcomes) {
    if (name == names.Name) {
      outcome = names.Outcome;
      return true;
    }
  }
  return false;
}

bool PassedOnRetry(const TKPJ5ProjectRecord& record) {
  // Both halves matter: a project that was retried and still ended with a problem does not count
  // as passed.
  return !record.FailedAttempts.empty() && !IsProblemOutcome(record.Outcome);
}

bool IsSha256Text(std::string_view text) {
  // Upper-case digits are refused, so equal hashes are also equal as texts.
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// Writes path, kind, outcome and seconds for every record and leaves the rest out when empty; the
// reader then keeps the defaults. Lists are written in order, one field per entry, and come back
// in that order.
Text RecordToLine(const TKPJ5ProjectRecord& record) {
  TLineWriter line;
  line.Field("path", {record.Path});
  line.Field("kind", {IntToStr(static_cast<int>(record.Kind))});
  line.Field("outcome", {OutcomeName(record.Outcome)});
  // The field's presence itself carries HasTotals: the reader sets the flag only when it meets
  // "totals".
  if (record.HasTotals) {
    line.Field("totals",
               {NumberText(record.OldTotal), NumberText(record.NewTotal), NumberText(record.Difference)});
  }
  // An empty Unit still takes its place: table T with 2 missing records becomes "dictionary=|T|2",
  // which keeps the count of parts at three.
  for (const auto& d : record.Dictionaries) line.Field("dictionary", {d.Unit, d.Table, IntToStr(d.Missing)});
  for (const auto& m : record.LostMacros) line.Field("macro", {m.Unit, m.Table, m.Code});
  for (const auto& t : record.MissingTemplets) line.Field("templet", {t.Unit, t.Code});
  for (const auto& u : record.UnitFailures) line.Field("unit-failure", {u.Unit, u.Message});
  if (!record.Report.empty()) line.Field("report", {record.Report});
  for (const Text& file : record.Files) line.Field("file", {file});
  if (!record.Message.empty()) line.Field("message", {record.Message});
  line.Field("seconds", {NumberText(record.Seconds)});
  if (!record.Sha256.empty()) line.Field("sha256", {record.Sha256});
  for (const auto& a : record.FailedAttempts)
    line.Field("failed-attempt", {a.Message, NumberText(a.Seconds)});
  return line.Line();
}

Text EscapeRecordText(const Text& value) { return Escape(value); }
Text UnescapeRecordText(std::string_view value) { return Unescape(value); }

TKPJ5ProjectRecord RecordFromLine(const Text& line) {
  std::string_view rest(line);
  // A line cut from text with CRLF endings keeps its "\r". It cannot belong to a value, because
  // the writer escapes that byte.
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  // The magic must end the line or be followed by a TAB, so "kpj5-record=12" is not taken for a
  // record.
  if (rest.substr(0, sizeof kMagic - 1) != kMagic ||
      (rest.size() > sizeof kMagic - 1 && rest[sizeof kMagic - 1] != '\t')) {
    throw Exception(Format(KPJ5Text::BadRecord, Text("the line is no project record")), TErrorKind::Damaged);
  }
  rest.remove_prefix(sizeof kMagic - 1);
  TKPJ5ProjectRecord record;
  bool hasPath = false, hasOutcome = false;
  // At the top of each round the rest is either empty or starts with a TAB; the check of the magic
  // ensures it for the first round.
  while (!rest.empty()) {
    rest.remove_prefix(1);  // the TAB
    const size_t end = rest.find('\t');
    const std::string_view field = rest.substr(0, end);
    // Keeps the TAB at the front, for the next round to remove.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Only the first "=" separates, as the writer does not escape it: "message=a=b" has the value
    // "a=b".
    const size_t equals = field.find('=');
    if (equals == std::string_view::npos)
      throw Exception(Format(KPJ5Text::BadRecord, Text("a field has no value")), TErrorKind::Damaged);
    const Text name(field.substr(0, equals));
    const std::string_view value = field.substr(equals + 1);
    if (name == "path") {
      record.Path = Parts(value, 1, name)[0];
      hasPath = true;
    } else if (name == "kind") {
      const int kind = ParseInt(Parts(value, 1, name)[0]);
      // Checked before the cast, so the record never holds a number that is no kind; None (-1) is
      // refused too.
      if (kind != static_cast<int>(TKPJ5ProjectFileKind::Unit) &&
          kind != static_cast<int>(TKPJ5ProjectFileKind::TenderBid))
        throw Exception(Format(KPJ5Text::BadRecord, Text("unknown kind")), TErrorKind::Damaged);
      record.Kind = static_cast<TKPJ5ProjectFileKind>(kind);
    } else if (name == "outcome") {
      const Text outcome = Parts(value, 1, name)[0];
      // Each outcome field must name one: a later one is no less read than the first.
      bool known = false;
      for (const TOutcomeNames& names : kOutcomes) {
        if (outcome == names.Name) {
          record.Outcome = names.Outcome;
          known = true;
        }
      }
      if (!known)
        throw Exception(Format(KPJ5Text::BadRecord, "unknown outcome " + outcome), TErrorKind::Damaged);
      hasOutcome = true;
    } else if (name == "totals") {
      // A field that is no list overwrites what an earlier one of the same name set, while list
      // fields append.
      const auto parts = Parts(value, 3, name);
      record.HasTotals = true;
      record.OldTotal = ParseNumber(parts[0]);
      record.NewTotal = ParseNumber(parts[1]);
      record.Difference = ParseNumber(parts[2]);
    } else if (name == "dictionary") {
      const auto parts = Parts(value, 3, name);
      record.Dictionaries.push_back({parts[0], parts[1], ParseInt(parts[2])});
    } else if (name == "macro") {
      const auto parts = Parts(value, 3, name);
      record.LostMacros.push_back({parts[0], parts[1], parts[2]});
    } else if (name == "templet") {
      const auto parts = Parts(value, 2, name);
      record.MissingTemplets.push_back({parts[0], parts[1]});
    } else if (name == "unit-failure") {
      const auto parts = Parts(value, 2, name);
      record.UnitFailures.push_back({parts[0], parts[1]});
    } else if (name == "report") {
      record.Report = Parts(value, 1, name)[0];
    } else if (name == "file") {
      record.Files.push_back(Parts(value, 1, name)[0]);
    } else if (name == "message") {
      record.Message = Parts(value, 1, name)[0];
    } else if (name == "seconds") {
      record.Seconds = ParseNumber(Parts(value, 1, name)[0]);
    } else if (name == "sha256") {
      record.Sha256 = Parts(value, 1, name)[0];
      // An empty value fails as well; a record without a hash has no such field at all.
      if (!IsSha256Text(record.Sha256))
        throw Exception(Format(KPJ5Text::BadRecord, Text("not a SHA-256: ") + record.Sha256),
                        TErrorKind::Damaged);
    } else if (name == "failed-attempt") {
      const auto parts = Parts(value, 2, name);
      record.FailedAttempts.push_back({parts[0], ParseNumber(parts[1])});
    }
  }
  // Only these two are required. A line of the magic alone gets as far as this and is refused.
  if (!hasPath || !hasOutcome)
    throw Exception(Format(KPJ5Text::BadRecord, Text("the path or the outcome is missing")),
                    TErrorKind::Damaged);
  return record;
}
