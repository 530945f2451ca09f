// The run's journal, shards and resumption. The journal ("run-journal.log" in the run's folder,
// docs/scale.md) records each project's start and, at its end, the project's whole record, one
// line each, appended as the run goes: the records of a run that was ended (a kill, a CI
// job's time limit) can be read back, and a resumed run takes the finished projects from it
// and processes only the others. A shard is the K-th of N contiguous slices of the run's sorted
// project list; its journal says which slice it took, so that shard folders can be joined.
// The journal is written from the observer's events alone, so that whatever process compares
// the projects, the journal reads the same. Every line carries a checksum of its own bytes, and
// what is read back is trusted only as far as the checksums and the lines' order vouch for it;
// the first line fingerprints what decides the results (versions, migration scripts, password
// file) and each start line the project's file, so that a resume of another setup is refused.
// A run, a resume and a merge read a journal through its index (where each project's trusted
// lines lie), and its lines back one at a time: no journal is held whole.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Exceptions.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5EarlierResults.h"
#include "Tools/UpdateTest/Results/KPJ5ProjectList.h"

// The run's password file as the journal fingerprints it: its name, and its content's keyed
// fingerprint for a salt (never a password, nor an unkeyed hash of one).
class IKPJ5PasswordsPrint {
 public:
  virtual ~IKPJ5PasswordsPrint() = default;
  virtual const Text& FileName() const = 0;
  virtual Text Fingerprint(std::string_view salt) const = 0;
};

// The journal's name in the run's folder. It does not end in ".txt": the summary never reads it.
inline constexpr char RunJournalName[] = "run-journal.log";
// The first field of a journal of this format.
inline constexpr char RunJournalFormat[] = "kpj5-journal=2";

// The projects [first, end) of a list of `count` that the shard takes (indexes from 0):
// contiguous slices in the list's order whose sizes differ by one at most.
void ShardSlice(int count, const TKPJ5Shard& shard, int& first, int& end);
// The same for a list whose projects take `milliseconds` each (every one at least 1): contiguous
// slices in the list's order, each bound the project boundary nearest to its equal part of the
// whole time (the earlier one on a tie), so that the slices take about equal times.
void ShardSliceByTime(const std::vector<std::int64_t>& milliseconds, const TKPJ5Shard& shard, int& first,
                      int& end);
// The milliseconds each project of `relativePaths` took in an earlier run (at least 1); a
// project the earlier run did not have (or had without its seconds) gets the median of its
// times (1 s when it had none).
std::vector<std::int64_t> EarlierProjectTimes(const std::vector<Text>& relativePaths,
                                              const TKPJ5EarlierResults& earlier);
std::vector<std::int64_t> EarlierProjectTimes(const TKPJ5ProjectList& relativePaths,
                                              const TKPJ5EarlierResults& earlier);
// The digest of such times, as the journal's first line records it (ListingDigest of them in
// decimal).
Text ProjectTimesDigest(const std::vector<std::int64_t>& milliseconds);

// A journal or shard folders that do not fit what was asked. Raised before anything is written.
// Environment (the run's setting), unless told: Damaged for a journal that does not read.
class EKPJ5RunRefused : public Exception {
 public:
  explicit EKPJ5RunRefused(Text message, TErrorKind kind = TErrorKind::Environment)
      : Exception(std::move(message), kind) {}
};

// What a fingerprint field holds when there is nothing to fingerprint (no password file, no
// migration folder given).
inline constexpr char NoFingerprint[] = "none";

// The first line of a journal: the run it belongs to.
struct TKPJ5JournalHeader {
  Text ToolVersion;
  Text HostVersion;
  Text MigrationsDigest = NoFingerprint;      // MigrationsDigest of the host's folder
  Text PasswordsFingerprint = NoFingerprint;  // PasswordsFingerprint of the password file
  Text ProjectFolder;                         // with a trailing delimiter
  int Listed = 0;                             // the projects of the whole sorted list
  Text ListingDigest;  // of their paths relative to the project folder, in the list's order
  Text Boot;           // the system's boot the run ran in ("" when the system does not tell)
  TKPJ5Shard Shard;
  int First = 0;  // the slice taken, [First, End) in the whole list
  int End = 0;
  // The digest of the earlier times the shards were cut by (ProjectTimesDigest); "" for slices
  // of equal counts.
  Text Timed;
  // What the run took of its project folder; the list above is of the selected projects. The
  // rerun's paths are not kept, only their count and digest.
  TKPJ5Selection Selection;
  Text Start;  // local time the run (the first of a resumed one) started
};

// A project's file as its start line records it.
struct TKPJ5FileFingerprint {
  bool Known = false;  // false: the file could not be read when the project started
  std::int64_t Size = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  Text SHA256;  // 64 hexadecimal digits; "" for a file larger than the hash limit
  bool operator==(const TKPJ5FileFingerprint&) const = default;
};

// Project files up to this size are fingerprinted by their bytes, larger ones by size and time.
inline constexpr std::int64_t ProjectHashLimit = std::int64_t(16) << 20;
// The file's fingerprint now; Known false when it cannot be stat'ed or read (never raises for
// that: a project whose file cannot be read is processed, and fails, as any other).
TKPJ5FileFingerprint ProjectFileFingerprint(const Text& fileName, std::int64_t hashLimit = ProjectHashLimit);
// What tells the file `now` from the one `recorded`, in the product's language; "" when it is
// the same: the same size and SHA-256 when the recorded one has a SHA-256 (a new time alone, as
// a copy gives, changes no byte), else the same size and modification time. Requires both known.
Text ProjectFileChange(const TKPJ5FileFingerprint& recorded, const TKPJ5FileFingerprint& now);

struct TKPJ5StartedProject {
  Text Path;  // relative to the project folder
  TKPJ5FileFingerprint File;
};

struct TKPJ5FinishedProject {
  TKPJ5ProjectRecord Record;
  TKPJ5FileFingerprint File;  // the file as the start line before the record found it
};

// A journal read back. Indexes count from 1 in the whole sorted list.
struct TKPJ5Journal {
  // The first field of the first line: RunJournalFormat, or another format's "kpj5-journal=N",
  // of which nothing else is read.
  Text Format;
  TKPJ5JournalHeader Header;
  std::map<int, TKPJ5StartedProject> Started;  // each project's last trusted start line
  // The trusted end lines that follow a trusted start line of their project (and no later one).
  std::map<int, TKPJ5FinishedProject> Finished;
  std::vector<int> Untrusted;  // the numbers of the complete lines that were not trusted
  // A trusted finished line after the last trusted start line: summary and results files written.
  bool RunFinished = false;
  Text End;                        // local time the run finished
  double Seconds = 0;              // the run's own time (a resumed run's last part)
  std::int64_t CompleteBytes = 0;  // up to the end of the last complete line
};

// Where a line lies in the journal's file.
struct TKPJ5JournalLine {
  std::int64_t At = -1;      // its first byte; -1: no line
  std::uint32_t Length = 0;  // with its line break
  int Number = 0;            // from 1
  explicit operator bool() const { return At >= 0; }
};

// A journal read back without its lines' contents: what TKPJ5Journal holds, with each project's
// trusted lines as where they lie.
struct TKPJ5JournalIndex {
  struct TProject {
    int Index = 0;
    TKPJ5JournalLine Start;  // its last trusted start line
    TKPJ5JournalLine End;    // the trusted end line after it; none: not finished
  };
  Text Format;
  TKPJ5JournalHeader Header;
  std::vector<TProject> Projects;  // those with a trusted start line, by index
  std::vector<int> Untrusted;
  bool RunFinished = false;
  Text End;
  double Seconds = 0;
  std::int64_t CompleteBytes = 0;
  // The project's lines; none when it has no trusted start line.
  const TProject* Find(int index) const;
};

// Reads the journal. A last line without its line break (a write that a kill cut short) is
// left out. A line that fails its checksum or does not read is not trusted, nor an end line
// whose project has no trusted start line before it (Untrusted lists them). Raises
// EKPJ5RunRefused naming the file and the line when the first line is missing, fails its
// checksum or is no journal's; a first line of another format gives Format alone.
TKPJ5Journal ReadRunJournal(const Text& fileName);
// The same as an index, reading the file a block at a time (and each end line once more, with
// the start line before it, to trust it).
TKPJ5JournalIndex IndexRunJournal(const Text& fileName);

// A journal's lines read back where its index found them, and checked again. Raises Exception
// (Damaged) naming the file and the line when the line no longer reads as the index found it
// (the file changed or was cut since), EInOutError when it cannot be read.
class TKPJ5JournalReader {
 public:
  explicit TKPJ5JournalReader(const Text& fileName);
  TKPJ5StartedProject Start(const TKPJ5JournalLine& line);
  TKPJ5ProjectRecord End(const TKPJ5JournalLine& line);

 private:
  // The content of the line of `kind` ("start", "end") after its index.
  std::string_view Rest(const TKPJ5JournalLine& line, std::string_view kind);
  [[noreturn]] void Changed(const TKPJ5JournalLine& line) const;

  Text FFileName;
  TFileStream FFile;
  Text FBuffer;
};
// Whether the file holds at least the journal's first line complete.
bool HasRunJournal(const Text& fileName);
// A line as the journal holds it: `content` (no line break in it), a TAB, "crc=" and the CRC-32
// of `content` in eight lower-case hexadecimal digits, and the line break.
Text SealJournalLine(std::string_view content);
// Whether `line` (without its line break) is sealed so and passes; `content` is then what it
// seals.
bool UnsealJournalLine(std::string_view line, std::string_view& content);
// The journal's lines, sealed.
Text JournalHeaderLine(const TKPJ5JournalHeader& header);
Text JournalStartLine(int index, const Text& relativePath, const TKPJ5FileFingerprint& file);
Text JournalEndLine(int index, const TKPJ5ProjectRecord& record);
Text JournalFinishedLine(const Text& end, double seconds);
// What tells two selections apart: the caption of the first part that differs and each one's
// text of it; false when they select alike (the file a rerun's projects came from aside).
bool SelectionsDiffer(const TKPJ5Selection& a, const TKPJ5Selection& b, const char*& caption, Text& aText,
                      Text& bText);
// How a shard was cut, in the product's language, from the header's Timed.
Text SlicingText(const Text& timed);
// The digest of a list of relative paths (FNV-1a, 64 bits, as 16 hexadecimal digits).
Text ListingDigest(const std::vector<Text>& relativePaths);
Text ListingDigest(const TKPJ5ProjectList& relativePaths);
// The digest of the migration scripts below `folder` (every "*.sql" file, subfolders too):
// SHA-256 of the lines "SHA-256  RELATIVE-PATH" LF that sha256sum prints for them, in byte
// order of the paths. NoFingerprint for an empty `folder`. Raises EInOutError (EFOpenError)
// naming a folder or script that cannot be listed or read.
Text MigrationsDigest(const Text& folder);
// The password file's fingerprint in the header: its content's keyed fingerprint salted with
// the run's project folder and listing digest (the same in every shard of one run, so that
// shards compare); NoFingerprint without a password file.
Text PasswordsFingerprint(const IKPJ5PasswordsPrint* passwords, const TKPJ5JournalHeader& header);

// A project of the run's plan.
struct TKPJ5PlannedProject {
  int Index = 0;                           // from 1, in the whole sorted list
  Text Path;                               // full path
  std::optional<TKPJ5ProjectRecord> Done;  // its record, when a resumed run's journal has it
};

// The run's slice of the whole sorted list, as its journal plans it.
struct TKPJ5JournalPlan {
  int First = 0;  // the slice [First, End) of the whole list (indexes from 0)
  int End = 0;
  // By the place of each project in the slice: its end line when a resumed run's journal shows
  // it finished (none otherwise); empty when the run does not resume.
  std::vector<TKPJ5JournalLine> Done;
};

// The journal of one batch run, and the run's shard and resumption. It is the run's observer
// and hands every event on to `next`; a resumed run tells it the finished projects' records
// too (ProjectFinished without ProjectStarted), which it hands on without writing them again.
// What a run's journal records and checks of the run.
struct TKPJ5JournalOptions {
  Text ReportFolder;  // the run's report folder, holding "升级报告"
  TKPJ5Shard Shard;
  // The earlier results whose times cut the shards (--shard-by-time); none: equal counts. Must
  // outlive the journal.
  const TKPJ5EarlierResults* ShardTimes = nullptr;
  TKPJ5Selection Selection;  // what the run takes of its project folder (the plan applies it)
  bool Resume = false;  // go on from the journal found
  Text HostVersion;
  Text MigrationFolder;                            // the host's migration scripts; empty: none named
  const IKPJ5PasswordsPrint* Passwords = nullptr;  // the run's password file; must outlive the journal
  IKPJ5BatchObserver* Next = nullptr;              // handed every event
};

class TKPJ5RunJournal : public IKPJ5BatchObserver {
 public:
  // The journal of the run. With options.Resume, a journal that is there is read (raising
  // EKPJ5RunRefused when it is none, a link, or of another format); when there is none (or
  // not even its first line), a link stands at "升级报告", or it was written before the system
  // last started (Notice says so), the run starts afresh.
  explicit TKPJ5RunJournal(TKPJ5JournalOptions options);
  ~TKPJ5RunJournal() override;

  // True when the run goes on from the journal found: the report tree is kept.
  bool Resuming() const { return FResuming; }
  // What the console tells of the journal found: why a run asked to resume starts afresh, or
  // the lines of it that were not trusted; "" when nothing.
  const Text& Notice() const { return FNotice; }
  Text FileName() const;
  const TKPJ5Selection& Selection() const { return FOptions.Selection; }

  // The projects of the run, for the whole sorted list of project files (full paths below
  // `projectFolder`, which has a trailing delimiter): the shard's slice, each with its record
  // when the journal shows it finished. A fresh run writes the journal's first line. A resumed
  // one first checks that the journal belongs to this project folder, project list, shard,
  // versions, migration scripts and password file, and that no finished project's file has
  // changed (EKPJ5RunRefused naming what differs, nothing touched; a finished project whose file
  // cannot be read now, or could not be then, is processed again), then removes what the
  // projects not finished left (the files of their report folders, an unfinished copy into
  // "异常工程", an unfinished summary or results file) and appends to the journal.
  std::vector<TKPJ5PlannedProject> Plan(const TTextList& files, const Text& projectFolder);
  // The same for the whole list as paths relative to `projectFolder`, which the journal keeps
  // (shared) to find the projects that the run's events name.
  TKPJ5JournalPlan Plan(std::shared_ptr<const TKPJ5ProjectList> list, const Text& projectFolder);

  void RunStarted(int count, int done) override;
  void ProjectsInFlight(const std::vector<TKPJ5ProjectInFlight>& projects) override;
  void ProjectStarted(int index, int count, const Text& relativePath) override;
  void ProjectStartedBy(int index, int count, const Text& relativePath, int worker) override;
  void ProjectFinished(const TKPJ5ProjectRecord& record) override;
  void RunFinished(const TKPJ5RunInfo& run) override;

 private:
  void RefuseOtherRun(const TKPJ5JournalHeader& header) const;
  std::vector<TKPJ5JournalLine> FinishedAndUnchanged(const TKPJ5ProjectList& list, const Text& projectFolder,
                                                     const TKPJ5JournalHeader& header) const;
  void Append(const Text& line);
  void RemoveUnfinishedOutput(const Text& projectFolder, const Text& path) const;
  void RemoveUnfinishedRunFiles() const;

  Text FReportFolder;  // with a trailing delimiter
  Text FRunFolder;     // with a trailing delimiter
  TKPJ5JournalOptions FOptions;
  bool FResuming = false;
  Text FNotice;
  TKPJ5JournalIndex FJournal;  // what a resumed run found (its projects' lines until planned)
  Text FProjectFolder;
  std::shared_ptr<const TKPJ5ProjectList> FList;  // the whole list
  int FFirst = 0;                                 // the slice's first place in it
  TKPJ5PathIndex FPlaces;                         // the slice's places by path
  std::vector<bool> FResumed;                     // by place in the slice: finished in the journal found
  std::unique_ptr<TFileStream> FFile;
};
