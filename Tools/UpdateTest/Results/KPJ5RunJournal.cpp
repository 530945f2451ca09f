// The run's journal. Its lines (LF-terminated; values escaped as the project records escape
// theirs, so no TAB or line break is left in one; each ends in TAB crc=XXXXXXXX, the CRC-32 of
// the bytes before that TAB):
//   kpj5-journal=2 TAB tool=V TAB host=V TAB migrations=HEX TAB passwords=HEX TAB projects=FOLDER
//                  TAB listed=N TAB digest=HEX TAB boot=ID TAB shard=K/N TAB slice=FIRST|END
//                  [TAB timed=HEX] [TAB only=GLOB]... [TAB exclude=GLOB]...
//                  [TAB rerun=N:HEX TAB rerunFile=PATH] TAB start=TIME
//   start TAB INDEX TAB RELATIVE-PATH [TAB size=N TAB mtime=S.NNNNNNNNN [TAB sha256=HEX]]
//   end TAB INDEX TAB RECORD-LINE
//   finished TAB end=TIME TAB seconds=S
// The file is divided into: helpers; shards (by count and by time); selections; fingerprints (of
// project files, migration scripts and the password file); writing the lines; reading them back;
// the journal of a run.
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <system_error>

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoCRC32.h"
#include "Shared/TarvoDigest.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"

namespace {

// The system's boot, which tells a journal written before a crash or a power cut of the
// system: "" when the system does not tell.
constexpr char kBootIdFile[] = "/proc/sys/kernel/random/boot_id";

constexpr char kFormatPrefix[] = "kpj5-journal=";
constexpr char kSealField[] = "crc=";
// Folders of migration scripts are searched this deep (the host's are one level down).
constexpr int kMigrationDepth = 8;

Text BootId() {
  try {
    // Read to its end: the system gives the file no size.
    TFileStream file(kBootIdFile, TFileMode::OpenRead);
    char buffer[128];
    const std::int64_t done = file.Read(buffer, sizeof buffer);
    return done > 0 ? Trim(std::string_view(buffer, static_cast<size_t>(done))) : Text();
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Environment) throw;
    return Text();  // the system does not tell
  }
}

Text NumberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

template <class T>
bool ParseNumber(std::string_view text, T& value) {
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

// Decimal digits alone (no sign, no blanks).
bool ParseCount(std::string_view text, int& value) {
  return !text.empty() && text.front() >= '0' && text.front() <= '9' && ParseNumber(text, value);
}

bool IsLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The fields of a line split at its TABs, at most `limit` of them (the last takes the rest).
std::vector<std::string_view> SplitFields(std::string_view line, size_t limit) {
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < limit) {
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  return fields;
}

// The value of "name=value" unescaped; false when the field has another name.
bool NamedValue(std::string_view field, const char* name, Text& value) {
  const std::string_view prefix(name);
  if (field.size() <= prefix.size() || field.substr(0, prefix.size()) != prefix ||
      field[prefix.size()] != '=')
    return false;
  value = UnescapeRecordText(field.substr(prefix.size() + 1));
  return true;
}

Text CRCText(std::uint32_t crc) {
  Text hex;
  for (int shift = 28; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(crc >> shift) & 0xF];
  return hex;
}

// How a line's checksum field reads.
enum class TSeal {
  None,  // no checksum field at its end
  Bad,   // one that the line's bytes fail
  Good,
};

// The content of a line before its checksum field, and whether it passes.
TSeal Unseal(std::string_view line, std::string_view& content) {
  const size_t tab = line.rfind('\t');
  if (tab == std::string_view::npos) return TSeal::None;
  const std::string_view field = line.substr(tab + 1);
  const size_t prefix = sizeof kSealField - 1;
  if (field.size() != prefix + 8 || field.substr(0, prefix) != kSealField ||
      !IsLowerHex(field.substr(prefix)))
    return TSeal::None;
  content = line.substr(0, tab);
  return field.substr(prefix) == CRCText(CRC32(content)) ? TSeal::Good : TSeal::Bad;
}

// "kpj5-journal=N": the first field of some format of the journal.
bool IsJournalFormat(std::string_view field) {
  const std::string_view prefix(kFormatPrefix);
  if (field.size() <= prefix.size() || field.size() > prefix.size() + 9 ||
      field.substr(0, prefix.size()) != prefix)
    return false;
  const std::string_view number = field.substr(prefix.size());
  return std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; });
}

Text TimeText(std::int64_t seconds, std::int64_t nanoseconds) {
  return Format("%s.%09d", IntToStr(seconds), static_cast<int>(nanoseconds));
}

// "S.NNNNNNNNN" (S may be negative).
bool ParseTime(std::string_view text, std::int64_t& seconds, std::int64_t& nanoseconds) {
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos || text.size() - dot - 1 != 9) return false;
  const std::string_view fraction = text.substr(dot + 1);
  return ParseNumber(text.substr(0, dot), seconds) && fraction.front() >= '0' && fraction.front() <= '9' &&
         ParseNumber(fraction, nanoseconds);
}

}  // namespace

// ---- shards ---------------------------------------------------------------------------------

void ShardSlice(int count, const TKPJ5Shard& shard, int& first, int& end) {
  const auto bound = [&](int k) {
    return static_cast<int>(static_cast<std::int64_t>(count) * k / shard.Count);
  };
  first = bound(shard.Index - 1);
  end = bound(shard.Index);
}

namespace {
// Sums of milliseconds times shard counts, exactly.
__extension__ typedef __int128 TWide;
}  // namespace

void ShardSliceByTime(const std::vector<std::int64_t>& milliseconds, const TKPJ5Shard& shard, int& first,
                      int& end) {
  std::vector<TWide> sums(milliseconds.size() + 1, 0);
  for (size_t i = 0; i < milliseconds.size(); ++i) sums[i + 1] = sums[i] + milliseconds[i];
  const TWide whole = sums.back();
  const int count = static_cast<int>(milliseconds.size());
  // The boundary nearest to k parts in N of the whole: sums[i] * N against k * whole.
  const auto bound = [&](int k) {
    if (k <= 0) return 0;
    if (k >= shard.Count) return count;
    const TWide target = whole * k;
    const auto at = std::lower_bound(sums.begin(), sums.end(), target,
                                     [&](TWide sum, TWide t) { return sum * shard.Count < t; });
    int i = static_cast<int>(at - sums.begin());
    if (i > 0) {
      const TWide after = sums[i] * shard.Count - target, before = target - sums[i - 1] * shard.Count;
      if (before <= after) --i;
    }
    return i;
  };
  first = bound(shard.Index - 1);
  end = bound(shard.Index);
}

namespace {
template <class TPaths>
std::vector<std::int64_t> TimesOf(const TPaths& relativePaths, int count,
                                  const TKPJ5EarlierResults& earlier) {
  // Whole milliseconds, so that every shard and the merge cut alike wherever they run.
  constexpr std::int64_t kMost = std::int64_t(1) << 40;
  const auto milliseconds = [](double seconds) {
    const double ms = std::floor(seconds * 1000 + 0.5);
    return ms < 1 ? std::int64_t(1) : ms > double(kMost) ? kMost : static_cast<std::int64_t>(ms);
  };
  std::map<Text, std::int64_t, std::less<>> times;
  std::vector<std::int64_t> all;
  for (const TKPJ5EarlierProject& project : earlier.Projects) {
    if (!project.Seconds) continue;  // weighs as a project the earlier run did not have
    times[project.Path] = milliseconds(*project.Seconds);
    all.push_back(milliseconds(*project.Seconds));
  }
  std::int64_t median = 1000;
  if (!all.empty()) {
    std::sort(all.begin(), all.end());
    const size_t half = all.size() / 2;
    median = all.size() % 2 ? all[half] : (all[half - 1] + all[half]) / 2;
  }
  std::vector<std::int64_t> result;
  result.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto found = times.find(std::string_view(relativePaths[i]));
    result.push_back(found == times.end() ? median : found->second);
  }
  return result;
}
}  // namespace

std::vector<std::int64_t> EarlierProjectTimes(const std::vector<Text>& relativePaths,
                                              const TKPJ5EarlierResults& earlier) {
  return TimesOf(relativePaths, static_cast<int>(relativePaths.size()), earlier);
}

std::vector<std::int64_t> EarlierProjectTimes(const TKPJ5ProjectList& relativePaths,
                                              const TKPJ5EarlierResults& earlier) {
  return TimesOf(relativePaths, relativePaths.Count(), earlier);
}

Text ProjectTimesDigest(const std::vector<std::int64_t>& milliseconds) {
  std::vector<Text> texts;
  texts.reserve(milliseconds.size());
  for (const std::int64_t ms : milliseconds) texts.push_back(IntToStr(ms));
  return ListingDigest(texts);
}

// ---- selections -----------------------------------------------------------------------------

namespace {
Text PatternsText(const std::vector<Text>& patterns) {
  if (patterns.empty()) return KPJ5Text::NoPatternsCaption;
  Text text;
  for (const Text& pattern : patterns) text += (text.empty() ? "" : " ") + pattern;
  return text;
}

Text RerunText(const TKPJ5Selection& selection) {
  if (!selection.Reruns()) return KPJ5Text::NoRerunCaption;
  return Format(KPJ5Text::RerunCaption, selection.RerunFile, selection.RerunCount, selection.RerunDigest);
}
}  // namespace

bool SelectionsDiffer(const TKPJ5Selection& a, const TKPJ5Selection& b, const char*& caption, Text& aText,
                      Text& bText) {
  if (a.Only != b.Only) {
    caption = KPJ5Text::CaptionOnly;
    aText = PatternsText(a.Only), bText = PatternsText(b.Only);
  } else if (a.Exclude != b.Exclude) {
    caption = KPJ5Text::CaptionExclude;
    aText = PatternsText(a.Exclude), bText = PatternsText(b.Exclude);
  } else if (a.Reruns() != b.Reruns() || a.RerunCount != b.RerunCount || a.RerunDigest != b.RerunDigest) {
    caption = KPJ5Text::CaptionRerun;
    aText = RerunText(a), bText = RerunText(b);
  } else {
    return false;
  }
  return true;
}

Text SlicingText(const Text& timed) {
  return timed.empty() ? Text(KPJ5Text::SlicedByCount) : Format(KPJ5Text::SlicedByTime, timed);
}

// ---- fingerprints ---------------------------------------------------------------------------

TKPJ5FileFingerprint ProjectFileFingerprint(const Text& fileName, std::int64_t hashLimit) {
  TFileStatus before, after;
  if (CurrentEnv().Stat(fileName, true, before) != 0 || before.IsFolder) return {};
  TKPJ5FileFingerprint file;
  if (before.Size <= hashLimit) {
    try {
      file.SHA256 = DigestHex(FileSHA256(fileName));
    } catch (const Exception& error) {
      // A file the system does not let be read is vouched for by nothing.
      if (error.Kind() != TErrorKind::Environment) throw;
      return {};
    }
  }
  // A file that changed while it was read is vouched for by nothing.
  if (CurrentEnv().Stat(fileName, true, after) != 0 || after.Size != before.Size ||
      after.ModifiedSeconds != before.ModifiedSeconds ||
      after.ModifiedNanoseconds != before.ModifiedNanoseconds)
    return {};
  file.Known = true;
  file.Size = before.Size;
  file.ModifiedSeconds = before.ModifiedSeconds;
  file.ModifiedNanoseconds = before.ModifiedNanoseconds;
  return file;
}

Text ProjectFileChange(const TKPJ5FileFingerprint& recorded, const TKPJ5FileFingerprint& now) {
  if (recorded.Size != now.Size)
    return Format(KPJ5Text::SizeChanged, IntToStr(recorded.Size), IntToStr(now.Size));
  if (!recorded.SHA256.empty())
    return recorded.SHA256 == now.SHA256 ? Text()
                                         : Format(KPJ5Text::BytesChanged, recorded.SHA256, now.SHA256);
  if (recorded.ModifiedSeconds != now.ModifiedSeconds ||
      recorded.ModifiedNanoseconds != now.ModifiedNanoseconds) {
    return Format(KPJ5Text::TimeChanged, TimeText(recorded.ModifiedSeconds, recorded.ModifiedNanoseconds),
                  TimeText(now.ModifiedSeconds, now.ModifiedNanoseconds));
  }
  return Text();
}

namespace {
// The scripts below `folder` + `relative`, as (relative path, full path).
void CollectScripts(const Text& folder, const Text& relative, int depth,
                    std::vector<std::pair<Text, Text>>& scripts) {
  for (const TSearchRec& entry : FindEntries(folder + relative, "*.sql", 0)) {
    if (!(entry.Attr & faDirectory))
      scripts.emplace_back(relative + entry.Name, folder + relative + entry.Name);
  }
  if (depth >= kMigrationDepth) return;
  for (const TSearchRec& entry : FindEntries(folder + relative, "*", faDirectory)) {
    if ((entry.Attr & faDirectory) && !IsDotEntry(entry.Name))
      CollectScripts(folder, relative + entry.Name + PathDelim, depth + 1, scripts);
  }
}
}  // namespace

Text MigrationsDigest(const Text& folder) {
  if (folder.empty()) return NoFingerprint;
  std::vector<std::pair<Text, Text>> scripts;
  CollectScripts(IncludeTrailingPathDelimiter(folder), Text(), 0, scripts);
  std::sort(scripts.begin(), scripts.end());
  TSHA256 digest;
  for (const auto& [relative, path] : scripts)
    digest.Update(DigestHex(FileSHA256(path)) + "  " + relative + "\n");
  return DigestHex(digest.Final());
}

Text PasswordsFingerprint(const IKPJ5PasswordsPrint* passwords, const TKPJ5JournalHeader& header) {
  if (!passwords) return NoFingerprint;
  Text salt = header.ProjectFolder;
  salt += '\0';
  salt += header.ListingDigest;
  return passwords->Fingerprint(salt);
}

// ---- the journal's lines --------------------------------------------------------------------

Text SealJournalLine(std::string_view content) {
  return Text(content) + "\t" + kSealField + CRCText(CRC32(content)) + "\n";
}

bool UnsealJournalLine(std::string_view line, std::string_view& content) {
  return Unseal(line, content) == TSeal::Good;
}

namespace {
// The fields of what the run took and how its shards were cut, present only when the run chose
// (a run of the whole folder in equal slices writes the line it always wrote).
Text SelectionFields(const TKPJ5JournalHeader& header) {
  Text fields;
  if (!header.Timed.empty()) fields += "\ttimed=" + EscapeRecordText(header.Timed);
  const TKPJ5Selection& selection = header.Selection;
  for (const Text& pattern : selection.Only) fields += "\tonly=" + EscapeRecordText(pattern);
  for (const Text& pattern : selection.Exclude) fields += "\texclude=" + EscapeRecordText(pattern);
  if (selection.Reruns()) {
    fields += "\trerun=" + IntToStr(selection.RerunCount) + ":" + EscapeRecordText(selection.RerunDigest) +
              "\trerunFile=" + EscapeRecordText(selection.RerunFile);
  }
  return fields;
}
}  // namespace

Text JournalHeaderLine(const TKPJ5JournalHeader& header) {
  return SealJournalLine(Text(RunJournalFormat) + "\ttool=" + EscapeRecordText(header.ToolVersion) +
                         "\thost=" + EscapeRecordText(header.HostVersion) +
                         "\tmigrations=" + EscapeRecordText(header.MigrationsDigest) +
                         "\tpasswords=" + EscapeRecordText(header.PasswordsFingerprint) + "\tprojects=" +
                         EscapeRecordText(header.ProjectFolder) + "\tlisted=" + IntToStr(header.Listed) +
                         "\tdigest=" + EscapeRecordText(header.ListingDigest) +
                         "\tboot=" + EscapeRecordText(header.Boot) + "\tshard=" + ShardText(header.Shard) +
                         "\tslice=" + EscapeRecordText(IntToStr(header.First) + "|" + IntToStr(header.End)) +
                         SelectionFields(header) + "\tstart=" + EscapeRecordText(header.Start));
}

Text JournalStartLine(int index, const Text& relativePath, const TKPJ5FileFingerprint& file) {
  Text line = "start\t" + IntToStr(index) + "\t" + EscapeRecordText(relativePath);
  if (file.Known) {
    line += "\tsize=" + IntToStr(file.Size) +
            "\tmtime=" + TimeText(file.ModifiedSeconds, file.ModifiedNanoseconds);
    if (!file.SHA256.empty()) line += "\tsha256=" + file.SHA256;
  }
  return SealJournalLine(line);
}

Text JournalEndLine(int index, const TKPJ5ProjectRecord& record) {
  return SealJournalLine("end\t" + IntToStr(index) + "\t" + RecordToLine(record));
}

Text JournalFinishedLine(const Text& end, double seconds) {
  return SealJournalLine("finished\tend=" + EscapeRecordText(end) + "\tseconds=" + NumberText(seconds));
}

namespace {
template <class TPaths>
Text DigestOf(const TPaths& relativePaths, int count) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (int i = 0; i < count; ++i) {
    for (const char c : std::string_view(relativePaths[i])) add(static_cast<unsigned char>(c));
    add(0);  // no path holds a NUL: the list reads back one way only
  }
  Text hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(hash >> shift) & 0xF];
  return hex;
}
}  // namespace

Text ListingDigest(const std::vector<Text>& relativePaths) {
  return DigestOf(relativePaths, static_cast<int>(relativePaths.size()));
}

Text ListingDigest(const TKPJ5ProjectList& relativePaths) {
  return DigestOf(relativePaths, relativePaths.Count());
}

// ---- reading the journal back ---------------------------------------------------------------

namespace {

using TFail = std::function<void(const char*)>;

TKPJ5JournalHeader ParseHeader(std::string_view line, const TFail& fail) {
  const auto fields = SplitFields(line, 100);
  TKPJ5JournalHeader header;
  header.MigrationsDigest.clear();
  header.PasswordsFingerprint.clear();
  bool listed = false, shard = false, slice = false, rerun = false;
  for (size_t i = 1; i < fields.size(); ++i) {
    Text value;
    if (NamedValue(fields[i], "tool", value)) {
      header.ToolVersion = value;
    } else if (NamedValue(fields[i], "host", value)) {
      header.HostVersion = value;
    } else if (NamedValue(fields[i], "migrations", value)) {
      header.MigrationsDigest = value;
    } else if (NamedValue(fields[i], "passwords", value)) {
      header.PasswordsFingerprint = value;
    } else if (NamedValue(fields[i], "projects", value)) {
      header.ProjectFolder = value;
    } else if (NamedValue(fields[i], "listed", value)) {
      listed = ParseCount(value, header.Listed);
    } else if (NamedValue(fields[i], "boot", value)) {
      header.Boot = value;
    } else if (NamedValue(fields[i], "digest", value)) {
      header.ListingDigest = value;
    } else if (NamedValue(fields[i], "shard", value)) {
      shard = ParseShard(value, header.Shard);
    } else if (NamedValue(fields[i], "slice", value)) {
      const size_t bar = value.find('|');
      slice = bar != Text::npos && ParseCount(std::string_view(value).substr(0, bar), header.First) &&
              ParseCount(std::string_view(value).substr(bar + 1), header.End);
    } else if (NamedValue(fields[i], "start", value)) {
      header.Start = value;
    } else if (NamedValue(fields[i], "timed", value)) {
      header.Timed = value;
    } else if (NamedValue(fields[i], "only", value)) {
      header.Selection.Only.push_back(value);
    } else if (NamedValue(fields[i], "exclude", value)) {
      header.Selection.Exclude.push_back(value);
    } else if (NamedValue(fields[i], "rerun", value)) {
      const size_t colon = value.find(':');
      rerun = colon != Text::npos &&
              ParseCount(std::string_view(value).substr(0, colon), header.Selection.RerunCount);
      if (rerun) header.Selection.RerunDigest = value.substr(colon + 1);
    } else if (NamedValue(fields[i], "rerunFile", value)) {
      header.Selection.RerunFile = value;
    }
  }
  if (!listed || !shard || !slice || header.ProjectFolder.empty()) fail(KPJ5Text::JournalHeaderIncomplete);
  if (header.MigrationsDigest.empty() || header.PasswordsFingerprint.empty())
    fail(KPJ5Text::JournalFingerprintsMissing);
  if (rerun != header.Selection.Reruns()) fail(KPJ5Text::JournalRerunIncomplete);
  if (header.Timed.empty()) {
    int first = 0, end = 0;
    ShardSlice(header.Listed, header.Shard, first, end);
    if (first != header.First || end != header.End) fail(KPJ5Text::JournalSliceMismatch);
  } else if (header.First > header.End || header.End > header.Listed) {
    // Cut by time: any slice of the list, which the merge checks the shards tile.
    fail(KPJ5Text::JournalSliceMismatch);
  }
  return header;
}

// The first line: the format and, of this format, the header.
void ReadFirstLine(std::string_view line, TKPJ5Journal& journal, const TFail& fail) {
  std::string_view content;
  const TSeal seal = Unseal(line, content);
  if (seal == TSeal::Bad) fail(KPJ5Text::JournalHeaderUnsealed);
  const std::string_view whole = seal == TSeal::Good ? content : line;
  const std::string_view format = whole.substr(0, whole.find('\t'));
  if (!IsJournalFormat(format)) fail(KPJ5Text::JournalNoHeader);
  journal.Format = Text(format);
  if (journal.Format != RunJournalFormat) return;
  if (seal != TSeal::Good) fail(KPJ5Text::JournalHeaderUnsealed);
  journal.Header = ParseHeader(content, fail);
}

// What follows the index of a start line: the path and the file's fingerprint.
bool ReadStart(std::string_view rest, TKPJ5StartedProject& started) {
  const auto fields = SplitFields(rest, 8);
  started.Path = UnescapeRecordText(fields[0]);
  if (started.Path.empty()) return false;
  TKPJ5FileFingerprint& file = started.File;
  bool size = false, time = false, hash = false;
  for (size_t i = 1; i < fields.size(); ++i) {
    Text value;
    if (!size && NamedValue(fields[i], "size", value)) {
      size = ParseNumber(std::string_view(value), file.Size) && file.Size >= 0;
      if (!size) return false;
    } else if (!time && NamedValue(fields[i], "mtime", value)) {
      time = ParseTime(value, file.ModifiedSeconds, file.ModifiedNanoseconds);
      if (!time) return false;
    } else if (!hash && NamedValue(fields[i], "sha256", value)) {
      hash = value.size() == 64 && IsLowerHex(value);
      if (!hash) return false;
      file.SHA256 = value;
    } else {
      return false;
    }
  }
  if (size != time || (hash && !size)) return false;
  file.Known = size;
  return true;
}

bool ReadFinished(std::string_view content, Text& end, double& seconds) {
  const auto fields = SplitFields(content, 4);
  Text text;
  return fields.size() == 3 && NamedValue(fields[1], "end", end) && NamedValue(fields[2], "seconds", text) &&
         ParseNumber(std::string_view(text), seconds);
}

// What a line after the first is, as the first reading of it tells.
enum class TLineKind {
  Untrusted,  // fails its checksum, does not read, or names a project outside the slice
  Finished,   // the run's last line
  Start,      // a start line that reads: trusted
  End,        // an end line whose checksum passes: trusted when its start line and record agree
};

// Reads one line after the first (`number` counting them): the finished line into the journal,
// the index a start or end line names into `index`. `lastFinished` is the number of the last
// trusted finished line.
TLineKind ScanLine(std::string_view line, int number, TKPJ5JournalIndex& journal, int& index,
                   int& lastFinished) {
  std::string_view content;
  if (Unseal(line, content) != TSeal::Good) return TLineKind::Untrusted;
  // An escape that does not read is a line that does not parse: not trusted.
  try {
    const auto fields = SplitFields(content, 3);
    if (fields[0] == "finished") {
      Text end;
      double seconds = 0;
      if (!ReadFinished(content, end, seconds)) return TLineKind::Untrusted;
      journal.End = end;
      journal.Seconds = seconds;
      lastFinished = number;
      return TLineKind::Finished;
    }
    if (fields.size() != 3 || !ParseCount(fields[1], index) || index < journal.Header.First + 1 ||
        index > journal.Header.End) {
      return TLineKind::Untrusted;
    }
    if (fields[0] == "start") {
      TKPJ5StartedProject started;
      return ReadStart(fields[2], started) ? TLineKind::Start : TLineKind::Untrusted;
    }
    return fields[0] == "end" ? TLineKind::End : TLineKind::Untrusted;
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
    return TLineKind::Untrusted;
  }
}

// A start or end line of a project, as the first reading found it.
struct TProjectLine {
  int Index = 0;
  bool Start = false;
  TKPJ5JournalLine Line;
};

// Which of the projects' lines stand: each project's last start line, and the end line after
// it whose record reads and names the project that start line names (an end line is checked
// against the start line before it, as the lines came). The others are not trusted.
void TrustProjectLines(const Text& fileName, std::vector<TProjectLine>& lines, TKPJ5JournalIndex& journal) {
  std::stable_sort(lines.begin(), lines.end(),
                   [](const TProjectLine& a, const TProjectLine& b) { return a.Index < b.Index; });
  TKPJ5JournalReader reader(fileName);
  for (size_t first = 0; first < lines.size();) {
    size_t end = first;
    while (end < lines.size() && lines[end].Index == lines[first].Index) ++end;
    TKPJ5JournalIndex::TProject project{lines[first].Index, {}, {}};
    Text startPath;  // of project.Start, once read
    for (size_t i = first; i < end; ++i) {
      const TKPJ5JournalLine& line = lines[i].Line;
      if (lines[i].Start) {
        project.Start = line;
        project.End = {};  // the project was taken up again: an end before this start is not its end
        startPath.clear();
        continue;
      }
      bool trusted = false;
      if (project.Start) {
        try {
          const TKPJ5ProjectRecord record = reader.End(line);
          if (startPath.empty()) startPath = reader.Start(project.Start).Path;
          trusted = record.Path == startPath;
        } catch (const Exception& error) {
          if (error.Kind() != TErrorKind::Damaged) throw;  // a record that does not read
        }
      }
      if (trusted) {
        project.End = line;
      } else {
        journal.Untrusted.push_back(line.Number);
      }
    }
    if (project.Start) journal.Projects.push_back(project);
    first = end;
  }
  std::sort(journal.Untrusted.begin(), journal.Untrusted.end());
}

}  // namespace

bool HasRunJournal(const Text& fileName) {
  if (!FileExists(fileName)) return false;
  TFileStream file(fileName, TFileMode::OpenRead);
  char buffer[4096];
  for (;;) {
    const std::int64_t done = file.Read(buffer, sizeof buffer);
    if (done <= 0) return false;
    if (std::string_view(buffer, static_cast<size_t>(done)).find('\n') != std::string_view::npos) return true;
  }
}

TKPJ5JournalIndex IndexRunJournal(const Text& fileName) {
  TKPJ5JournalIndex journal;
  int lineNumber = 0;
  const TFail fail = [&](const char* what) {
    throw EKPJ5RunRefused(Format(KPJ5Text::NotAJournal, fileName, lineNumber, Text(what)),
                          TErrorKind::Damaged);
  };
  std::vector<TProjectLine> lines;
  int lastStart = 0, lastFinished = 0;
  {
    // A block at a time: a journal of a long run never sits in memory whole.
    constexpr size_t kBlock = size_t(1) << 20;
    TFileStream file(fileName, TFileMode::OpenRead);
    Text buffer;
    size_t held = 0;
    std::int64_t consumed = 0;  // the file's bytes before the buffer's first
    for (;;) {
      if (buffer.size() < held + kBlock) buffer.resize(held + kBlock);
      const std::int64_t done = file.Read(buffer.data() + held, static_cast<std::int64_t>(kBlock));
      held += static_cast<size_t>(done);
      const std::string_view all(buffer.data(), held);
      size_t at = 0;
      for (;;) {
        const size_t newline = all.find('\n', at);
        if (newline == std::string_view::npos) break;  // none yet, or a last line cut short
        ++lineNumber;
        const std::string_view line = all.substr(at, newline - at);
        const TKPJ5JournalLine where{consumed + static_cast<std::int64_t>(at),
                                     static_cast<std::uint32_t>(newline + 1 - at), lineNumber};
        at = newline + 1;
        if (lineNumber == 1) {
          TKPJ5Journal first;
          try {
            ReadFirstLine(line, first, fail);
          } catch (const EKPJ5RunRefused&) {
            throw;  // already the refusal
          } catch (const Exception& error) {
            if (error.Kind() != TErrorKind::Damaged) throw;
            fail(error.Message().c_str());  // an escape that does not read
          }
          journal.Format = first.Format;
          journal.Header = first.Header;
          if (journal.Format != RunJournalFormat) return journal;  // nothing else of it is read
          continue;
        }
        int index = 0;
        switch (ScanLine(line, lineNumber, journal, index, lastFinished)) {
          case TLineKind::Untrusted:
            journal.Untrusted.push_back(lineNumber);
            break;
          case TLineKind::Finished:
            break;
          case TLineKind::Start:
            lastStart = lineNumber;
            lines.push_back({index, true, where});
            break;
          case TLineKind::End:
            lines.push_back({index, false, where});
            break;
        }
      }
      buffer.erase(0, at);
      held -= at;
      consumed += static_cast<std::int64_t>(at);
      if (done == 0) break;
    }
    if (lineNumber == 0) fail(KPJ5Text::JournalNoFirstLine);
    journal.CompleteBytes = consumed;
  }
  journal.RunFinished = lastFinished > lastStart;
  TrustProjectLines(fileName, lines, journal);
  return journal;
}

TKPJ5Journal ReadRunJournal(const Text& fileName) {
  const TKPJ5JournalIndex index = IndexRunJournal(fileName);
  TKPJ5Journal journal;
  journal.Format = index.Format;
  journal.Header = index.Header;
  journal.Untrusted = index.Untrusted;
  journal.RunFinished = index.RunFinished;
  journal.End = index.End;
  journal.Seconds = index.Seconds;
  journal.CompleteBytes = index.CompleteBytes;
  if (index.Projects.empty()) return journal;
  TKPJ5JournalReader reader(fileName);
  for (const TKPJ5JournalIndex::TProject& project : index.Projects) {
    const TKPJ5StartedProject started = reader.Start(project.Start);
    if (project.End) journal.Finished[project.Index] = {reader.End(project.End), started.File};
    journal.Started[project.Index] = started;
  }
  return journal;
}

const TKPJ5JournalIndex::TProject* TKPJ5JournalIndex::Find(int index) const {
  const auto at = std::lower_bound(Projects.begin(), Projects.end(), index,
                                   [](const TProject& project, int i) { return project.Index < i; });
  return at != Projects.end() && at->Index == index ? &*at : nullptr;
}

TKPJ5JournalReader::TKPJ5JournalReader(const Text& fileName)
    : FFileName(fileName), FFile(fileName, TFileMode::OpenRead) {}

void TKPJ5JournalReader::Changed(const TKPJ5JournalLine& line) const {
  throw Exception(Format(KPJ5Text::NotAJournal, FFileName, line.Number, Text(KPJ5Text::JournalLineChanged)),
                  TErrorKind::Damaged);
}

std::string_view TKPJ5JournalReader::Rest(const TKPJ5JournalLine& line, std::string_view kind) {
  FBuffer.resize(line.Length);
  FFile.Seek(line.At, soBeginning);
  std::int64_t got = 0;
  while (got < line.Length) {
    const std::int64_t done = FFile.Read(FBuffer.data() + got, line.Length - got);
    if (done == 0) Changed(line);  // cut short since
    got += done;
  }
  std::string_view content;
  if (FBuffer.back() != '\n' ||
      Unseal(std::string_view(FBuffer).substr(0, FBuffer.size() - 1), content) != TSeal::Good)
    Changed(line);
  const auto fields = SplitFields(content, 3);
  if (fields.size() != 3 || fields[0] != kind) Changed(line);
  return fields[2];
}

TKPJ5StartedProject TKPJ5JournalReader::Start(const TKPJ5JournalLine& line) {
  TKPJ5StartedProject started;
  bool read = false;
  try {
    read = ReadStart(Rest(line, "start"), started);
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
  }
  if (!read) Changed(line);
  return started;
}

TKPJ5ProjectRecord TKPJ5JournalReader::End(const TKPJ5JournalLine& line) {
  try {
    return RecordFromLine(Text(Rest(line, "end")));
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
    Changed(line);
  }
}

// ---- the journal of a run -------------------------------------------------------------------

TKPJ5RunJournal::TKPJ5RunJournal(TKPJ5JournalOptions options)
    : FReportFolder(IncludeTrailingPathDelimiter(options.ReportFolder)),
      FRunFolder(FReportFolder + ReportTreeName + PathDelim),
      FOptions(std::move(options)) {
  // A journal whose first line a kill cut short was written before any project: there is
  // nothing to go on from. A link standing at "升级报告" is no tree of this run's (a fresh run
  // removes it as a link), and a journal that is a link is never written through.
  if (!FOptions.Resume || IsSymbolicLink(ExcludeTrailingPathDelimiter(FRunFolder))) return;
  if (IsSymbolicLink(FileName())) throw EKPJ5RunRefused(Format(KPJ5Text::JournalLink, FileName()));
  if (!HasRunJournal(FileName())) return;
  TKPJ5JournalIndex found = IndexRunJournal(FileName());
  // Of another format nothing can be checked, not even its boot.
  if (found.Format != RunJournalFormat)
    throw EKPJ5RunRefused(Format(KPJ5Text::ForeignJournal, FileName(), Text(KPJ5Text::CaptionJournalFormat),
                                 found.Format, Text(RunJournalFormat)));
  // A kill loses nothing written, but a crash of the system may lose any write that was not
  // put on disk, reports as much as the journal's lines: a journal of an earlier boot is not
  // trusted. (Putting every end line on disk would not help unless every report was too.)
  const Text boot = BootId();
  if (!boot.empty() && found.Header.Boot != boot) {
    FNotice = Format(KPJ5Text::OtherBoot, FileName());
    return;
  }
  if (!found.Untrusted.empty()) {
    Text lines;
    for (size_t i = 0; i < found.Untrusted.size() && i < 10; ++i)
      lines += (i ? "、" : "") + IntToStr(found.Untrusted[i]);
    if (found.Untrusted.size() > 10) lines += "……";
    FNotice = Format(KPJ5Text::UntrustedLines, FileName(), static_cast<int>(found.Untrusted.size()), lines);
  }
  FJournal = std::move(found);
  FResuming = true;
}

TKPJ5RunJournal::~TKPJ5RunJournal() = default;

Text TKPJ5RunJournal::FileName() const { return FRunFolder + RunJournalName; }

void TKPJ5RunJournal::RefuseOtherRun(const TKPJ5JournalHeader& header) const {
  const TKPJ5JournalHeader& found = FJournal.Header;
  const auto refuse = [&](const char* what, const Text& theirs, const Text& ours) {
    throw EKPJ5RunRefused(Format(KPJ5Text::ForeignJournal, FileName(), Text(what), theirs, ours));
  };
  if (found.ProjectFolder != header.ProjectFolder)
    refuse(KPJ5Text::CaptionProjectFolder, found.ProjectFolder, header.ProjectFolder);
  const char* caption = nullptr;
  Text theirs, ours;
  if (SelectionsDiffer(found.Selection, header.Selection, caption, theirs, ours))
    refuse(caption, theirs, ours);
  if (found.Shard != header.Shard)
    refuse(KPJ5Text::CaptionShard, ShardText(found.Shard), ShardText(header.Shard));
  if (found.Timed != header.Timed)
    refuse(KPJ5Text::CaptionSlicing, SlicingText(found.Timed), SlicingText(header.Timed));
  if (found.Listed != header.Listed || found.ListingDigest != header.ListingDigest) {
    refuse(KPJ5Text::CaptionProjectList,
           Format(KPJ5Text::ProjectListCaption, found.Listed, found.ListingDigest),
           Format(KPJ5Text::ProjectListCaption, header.Listed, header.ListingDigest));
  }
  if (found.ToolVersion != header.ToolVersion)
    refuse(KPJ5Text::CaptionToolVersion, found.ToolVersion, header.ToolVersion);
  if (found.HostVersion != header.HostVersion)
    refuse(KPJ5Text::CaptionHostVersion, found.HostVersion, header.HostVersion);
  if (found.MigrationsDigest != header.MigrationsDigest) {
    const auto caption = [](const Text& digest) {
      return digest == NoFingerprint ? Text(KPJ5Text::NoMigrationsCaption)
                                     : Format(KPJ5Text::MigrationsDigestCaption, digest);
    };
    const Text& folder = FOptions.MigrationFolder;
    refuse(KPJ5Text::CaptionMigrations, caption(found.MigrationsDigest),
           header.MigrationsDigest == NoFingerprint
               ? caption(header.MigrationsDigest)
               : Format(KPJ5Text::MigrationsFolderCaption, folder, header.MigrationsDigest));
  }
  if (found.PasswordsFingerprint != header.PasswordsFingerprint) {
    // A part of the fingerprint is enough to tell them apart; no password is in either.
    const auto print = [](const Text& fingerprint) { return fingerprint.substr(0, 16); };
    refuse(KPJ5Text::CaptionPasswordFile,
           found.PasswordsFingerprint == NoFingerprint
               ? Text(KPJ5Text::NoPasswordFileCaption)
               : Format(KPJ5Text::PasswordsCaption, print(found.PasswordsFingerprint)),
           FOptions.Passwords ? Format(KPJ5Text::PasswordFileCaption, FOptions.Passwords->FileName(),
                                       print(header.PasswordsFingerprint))
                              : Text(KPJ5Text::NoPasswordFileCaption));
  }
}

// Which projects of the slice the journal shows finished (their end lines) from the file they
// have now: a finished project whose file changed since refuses the resume.
std::vector<TKPJ5JournalLine> TKPJ5RunJournal::FinishedAndUnchanged(const TKPJ5ProjectList& list,
                                                                    const Text& projectFolder,
                                                                    const TKPJ5JournalHeader& header) const {
  std::vector<TKPJ5JournalLine> done(static_cast<size_t>(header.End - header.First));
  if (FJournal.Projects.empty()) return done;
  TKPJ5JournalReader reader(FileName());
  for (int i = header.First; i < header.End; ++i) {
    const TKPJ5JournalIndex::TProject* finished = FJournal.Find(i + 1);
    if (!finished || !finished->End || reader.End(finished->End).Path != list[i]) continue;
    const TKPJ5FileFingerprint recorded = reader.Start(finished->Start).File;
    // What cannot be compared is not vouched for: the project is processed again.
    if (!recorded.Known) continue;
    const Text file = projectFolder + Text(list[i]);
    const TKPJ5FileFingerprint now = ProjectFileFingerprint(file);
    if (!now.Known) continue;
    const Text change = ProjectFileChange(recorded, now);
    if (!change.empty()) throw EKPJ5RunRefused(Format(KPJ5Text::ProjectChanged, FileName(), file, change));
    done[static_cast<size_t>(i - header.First)] = finished->End;
  }
  return done;
}

std::vector<TKPJ5PlannedProject> TKPJ5RunJournal::Plan(const TTextList& files, const Text& projectFolder) {
  auto list = std::make_shared<TKPJ5ProjectList>();
  for (const Text& file : files) list->Add(RelativeProjectPath(projectFolder, file));
  const TKPJ5JournalPlan slice = Plan(list, projectFolder);
  std::vector<TKPJ5PlannedProject> plan;
  std::unique_ptr<TKPJ5JournalReader> reader;
  for (int i = slice.First; i < slice.End; ++i) {
    TKPJ5PlannedProject project;
    project.Index = i + 1;
    project.Path = files[i];
    if (!slice.Done.empty() && slice.Done[static_cast<size_t>(i - slice.First)]) {
      if (!reader) reader = std::make_unique<TKPJ5JournalReader>(FileName());
      project.Done = reader->End(slice.Done[static_cast<size_t>(i - slice.First)]);
    }
    plan.push_back(std::move(project));
  }
  return plan;
}

TKPJ5JournalPlan TKPJ5RunJournal::Plan(std::shared_ptr<const TKPJ5ProjectList> list,
                                       const Text& projectFolder) {
  TKPJ5JournalHeader header;
  header.ToolVersion = ToolVersion();
  header.HostVersion = FOptions.HostVersion;
  header.MigrationsDigest = MigrationsDigest(FOptions.MigrationFolder);
  header.ProjectFolder = projectFolder;
  header.Listed = list->Count();
  header.ListingDigest = ListingDigest(*list);
  header.PasswordsFingerprint = PasswordsFingerprint(FOptions.Passwords, header);
  header.Shard = FOptions.Shard;
  header.Selection = FOptions.Selection;
  if (FOptions.ShardTimes) {
    const std::vector<std::int64_t> times = EarlierProjectTimes(*list, *FOptions.ShardTimes);
    header.Timed = ProjectTimesDigest(times);
    ShardSliceByTime(times, FOptions.Shard, header.First, header.End);
  } else {
    ShardSlice(header.Listed, FOptions.Shard, header.First, header.End);
  }
  header.Start = LocalTimeText(std::time(nullptr));
  header.Boot = BootId();
  FProjectFolder = projectFolder;

  TKPJ5JournalPlan plan;
  plan.First = header.First;
  plan.End = header.End;
  if (FResuming) {
    RefuseOtherRun(header);
    plan.Done = FinishedAndUnchanged(*list, projectFolder, header);
    FResumed.assign(plan.Done.size(), false);
    for (size_t place = 0; place < plan.Done.size(); ++place) {
      if (plan.Done[place]) {
        FResumed[place] = true;
      } else {
        // Not written again when it finishes: an earlier end line is not this run's.
        RemoveUnfinishedOutput(projectFolder,
                               projectFolder + Text((*list)[header.First + static_cast<int>(place)]));
      }
    }
    // What the lines were is known now: the index goes.
    std::vector<TKPJ5JournalIndex::TProject>().swap(FJournal.Projects);
  }
  FList = std::move(list);
  FFirst = header.First;
  FPlaces = TKPJ5PathIndex(*FList, header.First, header.End);

  if (FResuming) {
    RemoveUnfinishedRunFiles();
    FFile = std::make_unique<TFileStream>(FileName(), TFileMode::OpenReadWrite);
    // What a kill cut short goes; the lines go on after the last complete one.
    FFile->SetSize(FJournal.CompleteBytes);
    FFile->Seek(0, soEnd);
  } else {
    FFile = std::make_unique<TFileStream>(FileName(), TFileMode::Create);
    Append(JournalHeaderLine(header));
  }
  return plan;
}

void TKPJ5RunJournal::RemoveUnfinishedOutput(const Text& projectFolder, const Text& path) const {
  RemoveUnfinishedProjectOutput(projectFolder, FReportFolder, FRunFolder, path);
}

void TKPJ5RunJournal::RemoveUnfinishedRunFiles() const { RemoveWritesCutShort(FRunFolder); }

// One write per line, straight to the system: a kill of the process loses none of it.
void TKPJ5RunJournal::Append(const Text& line) { FFile->WriteText(line); }

void TKPJ5RunJournal::RunStarted(int count, int done) {
  if (FOptions.Next) FOptions.Next->RunStarted(count, done);
}

void TKPJ5RunJournal::ProjectsInFlight(const std::vector<TKPJ5ProjectInFlight>& projects) {
  if (FOptions.Next) FOptions.Next->ProjectsInFlight(projects);
}

void TKPJ5RunJournal::ProjectStarted(int index, int count, const Text& relativePath) {
  ProjectStartedBy(index, count, relativePath, 0);
}

void TKPJ5RunJournal::ProjectStartedBy(int index, int count, const Text& relativePath, int worker) {
  const int place = FPlaces.Find(relativePath);
  if (place >= 0)
    Append(JournalStartLine(place + 1, relativePath, ProjectFileFingerprint(FProjectFolder + relativePath)));
  if (FOptions.Next) FOptions.Next->ProjectStartedBy(index, count, relativePath, worker);
}

void TKPJ5RunJournal::ProjectFinished(const TKPJ5ProjectRecord& record) {
  const int place = FPlaces.Find(record.Path);
  // A record the journal already holds (a resumed run's finished project) is not written again.
  if (place >= 0 && !(place - FFirst < static_cast<int>(FResumed.size()) && FResumed[place - FFirst]))
    Append(JournalEndLine(place + 1, record));
  if (FOptions.Next) FOptions.Next->ProjectFinished(record);
}

void TKPJ5RunJournal::RunFinished(const TKPJ5RunInfo& run) {
  // A run that a signal, the user or --max-fail stopped has not finished: --resume goes on from
  // it, a merge refuses it.
  if (InterruptionName(run).empty() && run.MaxFail == 0) Append(JournalFinishedLine(run.End, run.Seconds));
  if (FOptions.Next) FOptions.Next->RunFinished(run);
}
