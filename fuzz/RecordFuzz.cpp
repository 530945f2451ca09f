// fuzz_record: arbitrary bytes read as a project record's line. A line that reads writes back
// a line without line breaks that reads again to the same record and writes the same line;
// each field it knows reads on its own, so that no field is let pass for another before it;
// escaping any bytes reads back to them.
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "fuzz/FuzzSupport.h"

namespace {

// Equal, a NaN total or time being equal to itself (its line reads back to a NaN again).
bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameRecord(TKPJ5ProjectRecord a, TKPJ5ProjectRecord b) {
  if (!SameNumber(a.OldTotal, b.OldTotal) || !SameNumber(a.NewTotal, b.NewTotal) ||
      !SameNumber(a.Difference, b.Difference) || !SameNumber(a.Seconds, b.Seconds))
    return false;
  for (TKPJ5ProjectRecord* record : {&a, &b})
    record->OldTotal = record->NewTotal = record->Difference = record->Seconds = 0;
  return a == b;
}

bool Reads(const Text& line) {
  try {
    RecordFromLine(line);
    return true;
  } catch (const EAssertionFailed&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

constexpr const char* kKnownFields[] = {"path",    "kind",    "outcome",      "totals", "dictionary",
                                        "macro",   "templet", "unit-failure", "report", "file",
                                        "message", "seconds", "sha256"};

// Every field of the line whose name the record knows reads when it comes first on a line of
// its own (with the path and the outcome after it).
void CheckEachFieldReads(const Text& line) {
  std::string_view rest(line);
  if (!rest.empty() && rest.back() == '\r') rest.remove_suffix(1);
  for (size_t tab; (tab = rest.find('\t')) != std::string_view::npos;) {
    rest.remove_prefix(tab + 1);
    const std::string_view field = rest.substr(0, rest.find('\t'));
    const std::string_view name = field.substr(0, field.find('='));
    for (const char* known : kKnownFields) {
      if (name == known && field.size() > name.size()) {
        const Text alone = "kpj5-record=1\t" + Text(field) + "\tpath=p\toutcome=equal";
        if (!Reads(alone)) {
          std::fprintf(stderr, "field: %s\n", Text(field).c_str());
          Check(false, "every field of a line that reads reads on its own");
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;  // nothing of the input reaches the disk
  const Text bytes(reinterpret_cast<const char*>(data), size);

  const Text escaped = EscapeRecordText(bytes);
  for (const char c : escaped) {
    const auto byte = static_cast<unsigned char>(c);
    Check(byte >= 0x20 && byte != 0x7F && c != '|', "an escaped text holds no control byte and no bar");
  }
  Check(UnescapeRecordText(escaped) == bytes, "an escaped text reads back to its bytes");

  TKPJ5ProjectRecord record;
  bool read = false;
  Expecting([&] {
    record = RecordFromLine(bytes);
    read = true;
  });
  if (!read) return 0;
  CheckEachFieldReads(bytes);
  const Text line = RecordToLine(record);
  Check(line.find_first_of("\r\n") == Text::npos, "a record's line has no line break");
  TKPJ5ProjectRecord again;
  try {
    again = RecordFromLine(line);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    Check(false, "a record's line reads back");
  }
  Check(SameRecord(again, record), "a record's line reads back to the same record");
  Check(RecordToLine(again) == line, "a record read back writes the same line");
  return 0;
}
