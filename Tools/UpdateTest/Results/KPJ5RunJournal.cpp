// The run's journal. Its lines (LF-terminated; values escaped as the project records escape
// theirs, so no TAB or line break is left in one; each ends in TAB crc=XXXXXXXX, the CRC-32 of
// the bytes before that TAB):
//   kpj5-journal=2 TAB tool=V TAB host=V TAB migrations=HEX TAB passwords=HEX TAB projects=FOLDER
//                  TAB listed=N TAB digest=HEX TAB boot=ID TAB shard=K/N TAB slice=FIRST|END
//                  TAB start=TIME
//   start TAB INDEX TAB RELATIVE-PATH [TAB size=N TAB mtime=S.NNNNNNNNN [TAB sha256=HEX]]
//   end TAB INDEX TAB RECORD-LINE
//   finished TAB end=TIME TAB seconds=S
// The file is divided into: helpers; shards; fingerprints (of project files, migration scripts
// and the password file); writing the lines; reading them back; the journal of a run.
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"

#include <algorithm>
#include <charconv>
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

Text JournalHeaderLine(const TKPJ5JournalHeader& header) {
  return SealJournalLine(Text(RunJournalFormat) + "\ttool=" + EscapeRecordText(header.ToolVersion) +
                         "\thost=" + EscapeRecordText(header.HostVersion) +
                         "\tmigrations=" + EscapeRecordText(header.MigrationsDigest) +
                         "\tpasswords=" + EscapeRecordText(header.PasswordsFingerprint) + "\tprojects=" +
                         EscapeRecordText(header.ProjectFolder) + "\tlisted=" + IntToStr(header.Listed) +
                         "\tdigest=" + EscapeRecordText(header.ListingDigest) +
                         "\tboot=" + EscapeRecordText(header.Boot) + "\tshard=" + ShardText(header.Shard) +
                         "\tslice=" + EscapeRecordText(IntToStr(header.First) + "|" + IntToStr(header.End)) +
                         "\tstart=" + EscapeRecordText(header.Start));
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

Text ListingDigest(const std::vector<Text>& relativePaths) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const Text& path : relativePaths) {
    for (const char c : path) add(static_cast<unsigned char>(c));
    add(0);  // no path holds a NUL: the list reads back one way only
  }
  Text hex;
  for (int shift = 60; shift >= 0; shift -= 4) hex += "0123456789abcdef"[(hash >> shift) & 0xF];
  return hex;
}

// ---- reading the journal back ---------------------------------------------------------------

namespace {

using TFail = std::function<void(const char*)>;

TKPJ5JournalHeader ParseHeader(std::string_view line, const TFail& fail) {
  const auto fields = SplitFields(line, 100);
  TKPJ5JournalHeader header;
  header.MigrationsDigest.clear();
  header.PasswordsFingerprint.clear();
  bool listed = false, shard = false, slice = false;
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
    }
  }
  if (!listed || !shard || !slice || header.ProjectFolder.empty()) fail(KPJ5Text::JournalHeaderIncomplete);
  if (header.MigrationsDigest.empty() || header.PasswordsFingerprint.empty())
    fail(KPJ5Text::JournalFingerprintsMissing);
  int first = 0, end = 0;
  ShardSlice(header.Listed, header.Shard, first, end);
  if (first != header.First || end != header.End) fail(KPJ5Text::JournalSliceMismatch);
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

bool ReadFinished(std::string_view content, TKPJ5Journal& journal) {
  const auto fields = SplitFields(content, 4);
  Text end, seconds;
  if (fields.size() != 3 || !NamedValue(fields[1], "end", end) || !NamedValue(fields[2], "seconds", seconds))
    return false;
  double value = 0;
  if (!ParseNumber(std::string_view(seconds), value)) return false;
  journal.End = end;
  journal.Seconds = value;
  return true;
}

// Takes one line after the first into the journal; false when it is not trusted.
// `lastStart` and `lastFinished` are the numbers of the last trusted lines of those kinds.
bool ReadLine(std::string_view line, int number, TKPJ5Journal& journal, int& lastStart, int& lastFinished) {
  std::string_view content;
  if (Unseal(line, content) != TSeal::Good) return false;
  // An escape or a record that does not read is a line that does not parse: not trusted.
  try {
    const auto fields = SplitFields(content, 3);
    if (fields[0] == "finished") {
      if (!ReadFinished(content, journal)) return false;
      lastFinished = number;
      return true;
    }
    int index = 0;
    if (fields.size() != 3 || !ParseCount(fields[1], index) || index < journal.Header.First + 1 ||
        index > journal.Header.End) {
      return false;
    }
    if (fields[0] == "start") {
      TKPJ5StartedProject started;
      if (!ReadStart(fields[2], started)) return false;
      // The project was taken up again: an end before this start is not its end.
      journal.Finished.erase(index);
      journal.Started[index] = std::move(started);
      lastStart = number;
      return true;
    }
    if (fields[0] == "end") {
      const auto started = journal.Started.find(index);
      if (started == journal.Started.end()) return false;
      TKPJ5ProjectRecord record = RecordFromLine(Text(fields[2]));
      if (record.Path != started->second.Path) return false;
      journal.Finished[index] = {std::move(record), started->second.File};
      return true;
    }
    return false;
  } catch (const Exception& error) {
    if (error.Kind() != TErrorKind::Damaged) throw;
    return false;
  }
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

TKPJ5Journal ReadRunJournal(const Text& fileName) {
  TMemoryStream bytes;
  bytes.LoadFromFile(fileName);
  const std::string_view all(bytes.Bytes());
  TKPJ5Journal journal;
  int lineNumber = 0;
  const TFail fail = [&](const char* what) {
    throw EKPJ5RunRefused(Format(KPJ5Text::NotAJournal, fileName, lineNumber, Text(what)),
                          TErrorKind::Damaged);
  };
  int lastStart = 0, lastFinished = 0;
  size_t at = 0;
  for (;;) {
    const size_t newline = all.find('\n', at);
    if (newline == std::string_view::npos) break;  // none, or a last line cut short
    ++lineNumber;
    const std::string_view line = all.substr(at, newline - at);
    at = newline + 1;
    if (lineNumber == 1) {
      try {
        ReadFirstLine(line, journal, fail);
      } catch (const EKPJ5RunRefused&) {
        throw;  // already the refusal
      } catch (const Exception& error) {
        if (error.Kind() != TErrorKind::Damaged) throw;
        fail(error.Message().c_str());  // an escape that does not read
      }
      if (journal.Format != RunJournalFormat) return journal;  // nothing else of it is read
    } else if (!ReadLine(line, lineNumber, journal, lastStart, lastFinished)) {
      journal.Untrusted.push_back(lineNumber);
    }
  }
  if (lineNumber == 0) fail(KPJ5Text::JournalNoFirstLine);
  journal.RunFinished = lastFinished > lastStart;
  journal.CompleteBytes = static_cast<std::int64_t>(at);
  return journal;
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
  TKPJ5Journal found = ReadRunJournal(FileName());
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
  if (found.Shard != header.Shard)
    refuse(KPJ5Text::CaptionShard, ShardText(found.Shard), ShardText(header.Shard));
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

// Which projects of the slice the journal shows finished from the file they have now: a
// finished project whose file changed since refuses the resume.
std::vector<bool> TKPJ5RunJournal::FinishedAndUnchanged(const TTextList& files,
                                                        const std::vector<Text>& relative,
                                                        const TKPJ5JournalHeader& header) const {
  std::vector<bool> done(static_cast<size_t>(header.End - header.First), false);
  for (int i = header.First; i < header.End; ++i) {
    const auto finished = FJournal.Finished.find(i + 1);
    if (finished == FJournal.Finished.end() || finished->second.Record.Path != relative[i]) continue;
    const TKPJ5FileFingerprint& recorded = finished->second.File;
    // What cannot be compared is not vouched for: the project is processed again.
    if (!recorded.Known) continue;
    const TKPJ5FileFingerprint now = ProjectFileFingerprint(files[i]);
    if (!now.Known) continue;
    const Text change = ProjectFileChange(recorded, now);
    if (!change.empty())
      throw EKPJ5RunRefused(Format(KPJ5Text::ProjectChanged, FileName(), files[i], change));
    done[i - header.First] = true;
  }
  return done;
}

std::vector<TKPJ5PlannedProject> TKPJ5RunJournal::Plan(const TTextList& files, const Text& projectFolder) {
  std::vector<Text> relative;
  relative.reserve(files.Count());
  for (const Text& file : files) relative.push_back(RelativeProjectPath(projectFolder, file));
  TKPJ5JournalHeader header;
  header.ToolVersion = ToolVersion();
  header.HostVersion = FOptions.HostVersion;
  header.MigrationsDigest = MigrationsDigest(FOptions.MigrationFolder);
  header.ProjectFolder = projectFolder;
  header.Listed = files.Count();
  header.ListingDigest = ListingDigest(relative);
  header.PasswordsFingerprint = PasswordsFingerprint(FOptions.Passwords, header);
  header.Shard = FOptions.Shard;
  ShardSlice(header.Listed, FOptions.Shard, header.First, header.End);
  header.Start = LocalTimeText(std::time(nullptr));
  header.Boot = BootId();
  FProjectFolder = projectFolder;

  std::vector<bool> done;
  if (FResuming) {
    RefuseOtherRun(header);
    done = FinishedAndUnchanged(files, relative, header);
  }

  std::vector<TKPJ5PlannedProject> plan;
  for (int i = header.First; i < header.End; ++i) {
    TKPJ5PlannedProject project;
    project.Index = i + 1;
    project.Path = files[i];
    FIndexes[relative[i]] = project.Index;
    if (FResuming) {
      if (done[i - header.First]) {
        project.Done = FJournal.Finished.at(project.Index).Record;
      } else {
        // Not written again when it finishes: an earlier end line is not this run's.
        FJournal.Finished.erase(project.Index);
        RemoveUnfinishedOutput(projectFolder, project.Path);
      }
    }
    plan.push_back(std::move(project));
  }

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

void TKPJ5RunJournal::RunStarted(int count) {
  if (FOptions.Next) FOptions.Next->RunStarted(count);
}

void TKPJ5RunJournal::ProjectStarted(int index, int count, const Text& relativePath) {
  const auto found = FIndexes.find(relativePath);
  if (found != FIndexes.end()) {
    Append(
        JournalStartLine(found->second, relativePath, ProjectFileFingerprint(FProjectFolder + relativePath)));
  }
  if (FOptions.Next) FOptions.Next->ProjectStarted(index, count, relativePath);
}

void TKPJ5RunJournal::ProjectFinished(const TKPJ5ProjectRecord& record) {
  const auto found = FIndexes.find(record.Path);
  // A record the journal already holds (a resumed run's finished project) is not written again.
  if (found != FIndexes.end() && !FJournal.Finished.count(found->second))
    Append(JournalEndLine(found->second, record));
  if (FOptions.Next) FOptions.Next->ProjectFinished(record);
}

void TKPJ5RunJournal::RunFinished(const TKPJ5RunInfo& run) {
  // A run that a signal or the user stopped has not finished: --resume goes on from it, a
  // merge refuses it.
  if (InterruptionName(run).empty()) Append(JournalFinishedLine(run.End, run.Seconds));
  if (FOptions.Next) FOptions.Next->RunFinished(run);
}

std::vector<TKPJ5PlannedProject> PlanRun(const TTextList& files, const Text& projectFolder,
                                         TKPJ5RunJournal* journal) {
  if (journal) return journal->Plan(files, projectFolder);
  std::vector<TKPJ5PlannedProject> plan;
  for (int i = 0; i < files.Count(); ++i) plan.push_back({i + 1, files[i], std::nullopt});
  return plan;
}
