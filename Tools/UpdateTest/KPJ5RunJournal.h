// The run's journal, shards and resumption. The journal ("run-journal.log" in the run's folder,
// docs/scale.md) records each project's start and, at its end, the project's whole record, one
// line each, appended as the run goes: the records of a run that was ended (a kill, a CI
// job's time limit) can be read back, and a resumed run takes the finished projects from it
// and processes only the others. A shard is the K-th of N contiguous slices of the run's sorted
// project list; its journal says which slice it took, so that shard folders can be joined.
// The journal is written from the observer's events alone, so that whatever process compares
// the projects, the journal reads the same.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/Streams.h"
#include "Platform/Text.h"
#include "Platform/TextList.h"
#include "Tools/UpdateTest/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/KPJ5ProjectRecord.h"

// The journal's name in the run's folder. It does not end in ".txt": the summary never reads it.
inline constexpr char RunJournalName[] = "run-journal.log";

// The K-th (from 1) of N slices of the run's project list; 1/1 is the whole list.
struct TKPJ5Shard {
  int Index = 1;
  int Count = 1;
  bool operator==(const TKPJ5Shard&) const = default;
};

// "K/N" with 1 <= K <= N (decimal, no sign, no blanks); false for anything else.
bool ParseShard(const Text& text, TKPJ5Shard& shard);
Text ShardText(const TKPJ5Shard& shard);
// The projects [first, end) of a list of `count` that the shard takes (indexes from 0):
// contiguous slices in the list's order whose sizes differ by one at most.
void ShardSlice(int count, const TKPJ5Shard& shard, int& first, int& end);

// A journal or shard folders that do not fit what was asked. Raised before anything is written.
class EKPJ5RunRefused : public Exception {
 public:
  using Exception::Exception;
};

// The first line of a journal: the run it belongs to.
struct TKPJ5JournalHeader {
  Text ToolVersion;
  Text HostVersion;
  Text ProjectFolder;   // with a trailing delimiter
  int Listed = 0;       // the projects of the whole sorted list
  Text ListingDigest;   // of their paths relative to the project folder, in the list's order
  Text Boot;            // the system's boot the run ran in ("" when the system does not tell)
  TKPJ5Shard Shard;
  int First = 0;  // the slice taken, [First, End) in the whole list
  int End = 0;
  Text Start;  // local time the run (the first of a resumed one) started
};

// A journal read back. Indexes count from 1 in the whole sorted list.
struct TKPJ5Journal {
  TKPJ5JournalHeader Header;
  std::map<int, Text> Started;                   // relative paths
  std::map<int, TKPJ5ProjectRecord> Finished;    // the projects' records
  bool RunFinished = false;                      // summary and results files written
  Text End;                                      // local time the run finished
  double Seconds = 0;                            // the run's own time (a resumed run's last part)
  std::int64_t CompleteBytes = 0;                // up to the end of the last complete line
};

// Reads the journal. A last line without its line break (a write that a kill cut short) is
// left out. Raises EKPJ5RunRefused naming the file and the line when it is no journal.
TKPJ5Journal ReadRunJournal(const Text& fileName);
// Whether the file holds at least the journal's first line complete.
bool HasRunJournal(const Text& fileName);
// The journal's lines, each with its line break.
Text JournalHeaderLine(const TKPJ5JournalHeader& header);
Text JournalStartLine(int index, const Text& relativePath);
Text JournalEndLine(int index, const TKPJ5ProjectRecord& record);
Text JournalFinishedLine(const Text& end, double seconds);
// The digest of a list of relative paths (FNV-1a, 64 bits, as 16 hexadecimal digits).
Text ListingDigest(const std::vector<Text>& relativePaths);

// A project of the run's plan.
struct TKPJ5PlannedProject {
  int Index = 0;  // from 1, in the whole sorted list
  Text Path;      // full path
  std::optional<TKPJ5ProjectRecord> Done;  // its record, when a resumed run's journal has it
};

// The journal of one batch run, and the run's shard and resumption. It is the run's observer
// and hands every event on to `next`; a resumed run tells it the finished projects' records
// too (ProjectFinished without ProjectStarted), which it hands on without writing them again.
class TKPJ5RunJournal : public IKPJ5BatchObserver {
 public:
  // The journal of the run whose report folder (holding "升级报告") is `reportFolder`. With
  // `resume`, a journal that is there is read (raising EKPJ5RunRefused when it is none or a
  // link); when there is none (or not even its first line), a link stands at "升级报告", or
  // it was written before the system last started (Notice says so), the run starts afresh.
  TKPJ5RunJournal(const Text& reportFolder, const TKPJ5Shard& shard, bool resume, IKPJ5BatchObserver* next);
  ~TKPJ5RunJournal() override;

  // True when the run goes on from the journal found: the report tree is kept.
  bool Resuming() const { return FResuming; }
  // Why a run asked to resume starts afresh, for the console; "" when it does not.
  const Text& Notice() const { return FNotice; }
  Text FileName() const;

  // The projects of the run, for the whole sorted list of project files (full paths below
  // `projectFolder`, which has a trailing delimiter): the shard's slice, each with its record
  // when the journal shows it finished. A fresh run writes the journal's first line. A resumed
  // one first checks that the journal belongs to this project folder, project list, shard and
  // versions (EKPJ5RunRefused naming what differs, nothing touched), then removes what the
  // projects not finished left (the files of their report folders, an unfinished copy into
  // "异常工程", an unfinished summary or results file) and appends to the journal.
  std::vector<TKPJ5PlannedProject> Plan(const TTextList& files, const Text& projectFolder);

  void RunStarted(int count) override;
  void ProjectStarted(int index, int count, const Text& relativePath) override;
  void ProjectFinished(const TKPJ5ProjectRecord& record) override;
  void RunFinished(const TKPJ5RunInfo& run) override;

 private:
  void Append(const Text& line);
  void RemoveUnfinishedOutput(const Text& projectFolder, const Text& path) const;
  void RemoveUnfinishedRunFiles() const;

  Text FReportFolder;  // with a trailing delimiter
  Text FRunFolder;     // with a trailing delimiter
  TKPJ5Shard FShard;
  bool FResuming = false;
  Text FNotice;
  IKPJ5BatchObserver* FNext;
  TKPJ5Journal FJournal;  // what a resumed run found
  std::map<Text, int> FIndexes;  // relative path -> index in the whole list, for the slice
  std::unique_ptr<TFileStream> FFile;
};

// The plan of a run: the journal's, or every file in order when there is none.
std::vector<TKPJ5PlannedProject> PlanRun(const TTextList& files, const Text& projectFolder,
                                         TKPJ5RunJournal* journal);
