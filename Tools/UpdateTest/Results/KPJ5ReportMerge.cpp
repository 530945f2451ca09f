// Joining shard report folders: everything is read and checked first, then the output is
// written, the shards in their order (a copy in "异常工程" of a later shard replaces one of an
// earlier shard, as a later project's replaces an earlier one's in one run). The shards'
// journals are read as indexes and their records back one at a time, for the results files
// and the merged journal alike: no merge holds the whole run's records.
#include "Tools/UpdateTest/Results/KPJ5ReportMerge.h"

#include <algorithm>
#include <cerrno>

#include "Platform/FileReplacement.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5BufferedOut.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Results/KPJ5UpdateTestReport.h"

namespace {

// A shard as read: its folders and journal, and the entries of its two trees (relative paths;
// folders with a trailing delimiter, in listing order, parents before what they hold).
struct TShard {
  Text Folder;  // with a trailing delimiter
  Text JournalFile;
  TKPJ5JournalIndex Journal;
  std::vector<Text> RunEntries;
  std::vector<Text> AbnormalEntries;
};

// The files a run writes over the whole of it, in the run's folder itself; the merge writes
// them anew.
bool IsRunFile(const Text& relative) {
  for (const char* name : {SummaryReportName, ResultsJsonName, ResultsXmlName, ResultsHtmlName, RunJournalName}) {
    if (relative == name) return true;
  }
  return false;
}

// The entries below `root` + `relative`, depth first; a link anywhere is refused.
void ListTree(const Text& root, const Text& relative, std::vector<Text>& entries) {
  for (const TSearchRec& entry : FindEntries(root + relative, "*", faAnyFile)) {
    if (IsDotEntry(entry.Name)) continue;
    const Text path = relative + entry.Name;
    if (entry.Attr & faSymLink) throw EKPJ5RunRefused(Format(KPJ5Text::LinkInShard, root + path));
    if (entry.Attr & faDirectory) {
      entries.push_back(path + PathDelim);
      ListTree(root, path + PathDelim, entries);
    } else {
      entries.push_back(path);
    }
  }
}

bool IsFolderEntry(const Text& entry) { return !entry.empty() && entry.back() == PathDelim; }

// Nested either way, or the same folder, after links are resolved.
bool Nested(const Text& a, const Text& b) {
  const Text realA = RealFileName(ExcludeTrailingPathDelimiter(a));
  const Text realB = RealFileName(ExcludeTrailingPathDelimiter(b));
  return IsPathInside(realA, realB) || IsPathInside(realB, realA);
}

void CopyInto(const Text& source, const Text& target) {
  ForceReportFolder(ExtractFilePath(target));
  if (!CopyFile(source, target, false)) {
    const int code = errno;
    throw EInOutError(Format(KPJ5Text::CopyFailed, source, target, SystemErrorText(code)), code);
  }
}

// Every shard of one finished run, each once, in the order of their slices.
std::vector<TShard> ReadShards(const Text& out, const std::vector<Text>& shardFolders) {
  std::vector<TShard> shards;
  if (shardFolders.empty()) throw EKPJ5RunRefused(Format(KPJ5Text::MissingShard, Text("1/1"), 1));
  for (const Text& given : shardFolders) {
    TShard shard;
    shard.Folder = IncludeTrailingPathDelimiter(given);
    if (!DirectoryExists(shard.Folder)) throw EKPJ5RunRefused(Format(KPJ5Text::NoShardFolder, given));
    if (Nested(out, shard.Folder)) throw EKPJ5RunRefused(Format(KPJ5Text::Nested, out, given));
    shard.JournalFile = shard.Folder + ReportTreeName + PathDelim + RunJournalName;
    if (!HasRunJournal(shard.JournalFile))
      throw EKPJ5RunRefused(Format(KPJ5Text::NoJournal, given, shard.JournalFile));
    shard.Journal = IndexRunJournal(shard.JournalFile);
    if (shard.Journal.Format != RunJournalFormat)
      throw EKPJ5RunRefused(
          Format(KPJ5Text::OtherFormat, given, shard.Journal.Format, Text(RunJournalFormat)));
    shards.push_back(std::move(shard));
  }
  std::stable_sort(shards.begin(), shards.end(), [](const TShard& a, const TShard& b) {
    return a.Journal.Header.Shard.Index < b.Journal.Header.Shard.Index;
  });

  const TShard& first = shards.front();
  const TKPJ5JournalHeader& header = first.Journal.Header;
  for (size_t i = 0; i < shards.size(); ++i) {
    const TKPJ5JournalHeader& h = shards[i].Journal.Header;
    const auto differ = [&](const char* what, const Text& a, const Text& b) {
      if (a != b)
        throw EKPJ5RunRefused(Format(KPJ5Text::Differ, first.Folder, shards[i].Folder, Text(what), a, b));
    };
    differ(KPJ5Text::CaptionProjectFolder, header.ProjectFolder, h.ProjectFolder);
    differ(KPJ5Text::CaptionProjectList,
           Format(KPJ5Text::ProjectListCaption, header.Listed, header.ListingDigest),
           Format(KPJ5Text::ProjectListCaption, h.Listed, h.ListingDigest));
    differ(KPJ5Text::CaptionShardCount, IntToStr(header.Shard.Count), IntToStr(h.Shard.Count));
    differ(KPJ5Text::CaptionSlicing, SlicingText(header.Timed), SlicingText(h.Timed));
    const char* caption = nullptr;
    Text ours, theirs;
    if (SelectionsDiffer(header.Selection, h.Selection, caption, ours, theirs)) differ(caption, ours, theirs);
    differ(KPJ5Text::CaptionHostVersion, header.HostVersion, h.HostVersion);
    differ(KPJ5Text::CaptionMigrations, header.MigrationsDigest, h.MigrationsDigest);
    // The fingerprints are salted alike in every shard of a run: equal contents compare equal,
    // whatever file holds them on each machine.
    const auto passwords = [](const Text& fingerprint) {
      return fingerprint == NoFingerprint ? Text(KPJ5Text::NoPasswordFileCaption)
                                          : Format(KPJ5Text::PasswordsCaption, fingerprint.substr(0, 16));
    };
    differ(KPJ5Text::CaptionPasswordFile, passwords(header.PasswordsFingerprint),
           passwords(h.PasswordsFingerprint));
    if (h.ToolVersion != ToolVersion())
      throw EKPJ5RunRefused(Format(KPJ5Text::OtherTool, shards[i].Folder, h.ToolVersion, ToolVersion()));
    if (i > 0 && shards[i - 1].Journal.Header.Shard == h.Shard)
      throw EKPJ5RunRefused(
          Format(KPJ5Text::SameShard, shards[i - 1].Folder, shards[i].Folder, ShardText(h.Shard)));
    if (!shards[i].Journal.RunFinished)
      throw EKPJ5RunRefused(Format(KPJ5Text::Unfinished, shards[i].Folder, ShardText(h.Shard)));
    for (int index = h.First + 1; index <= h.End; ++index) {
      const TKPJ5JournalIndex::TProject* project = shards[i].Journal.Find(index);
      if (!project || !project->End)
        throw EKPJ5RunRefused(Format(KPJ5Text::RecordMissing, shards[i].Folder, index));
    }
  }
  for (int k = 1; k <= header.Shard.Count; ++k) {
    const bool present = std::any_of(shards.begin(), shards.end(),
                                     [k](const TShard& s) { return s.Journal.Header.Shard.Index == k; });
    if (!present)
      throw EKPJ5RunRefused(
          Format(KPJ5Text::MissingShard, ShardText({k, header.Shard.Count}), header.Shard.Count));
  }
  // Slices cut by time are whatever the times gave each shard: joined in the order of K they
  // must cover the list once, as slices of equal counts always do.
  for (size_t i = 0; i < shards.size(); ++i) {
    const TKPJ5JournalHeader& h = shards[i].Journal.Header;
    const int expected = i == 0 ? 0 : shards[i - 1].Journal.Header.End;
    const bool last = i + 1 == shards.size();
    if (h.First != expected || (last && h.End != h.Listed))
      throw EKPJ5RunRefused(Format(KPJ5Text::SlicesApart, shards[i].Folder, ShardText(h.Shard), h.First,
                                   h.End, expected, last ? h.Listed : h.End));
  }

  // The trees: no links, and no file of the run's tree in two shards: the file named is the
  // first that a shard has when an earlier one has it, in the shards' order and their listing's.
  struct TFile {
    std::string_view Path;
    const TShard* Shard;
    size_t Order;
  };
  std::vector<TFile> files;
  for (TShard& shard : shards) {
    ListTree(shard.Folder + ReportTreeName + PathDelim, Text(), shard.RunEntries);
    ListTree(shard.Folder + AbnormalFolderName + PathDelim, Text(), shard.AbnormalEntries);
    std::erase_if(shard.RunEntries, IsRunFile);
    for (const Text& entry : shard.RunEntries) {
      if (!IsFolderEntry(entry)) files.push_back({entry, &shard, files.size()});
    }
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const TFile& a, const TFile& b) { return a.Path < b.Path; });
  const TFile* owner = nullptr;
  const TFile* again = nullptr;
  for (size_t i = 1; i < files.size(); ++i) {
    // The second of a path's files (a tree lists a path once): the first time it is met again.
    if (files[i].Path == files[i - 1].Path && (i < 2 || files[i - 2].Path != files[i].Path) &&
        (!again || files[i].Order < again->Order)) {
      owner = &files[i - 1];
      again = &files[i];
    }
  }
  if (again)
    throw EKPJ5RunRefused(
        Format(KPJ5Text::Overlap, owner->Shard->Folder, again->Shard->Folder, Text(again->Path)));
  return shards;
}

// Nothing of "异常工程" in the output is written through a link.
void RefuseLinksInOutput(const Text& out, const std::vector<TShard>& shards) {
  const Text abnormal = out + AbnormalFolderName;
  if (IsSymbolicLink(abnormal)) throw EKPJ5RunRefused(Format(KPJ5Text::LinkInOutput, abnormal));
  for (const TShard& shard : shards) {
    for (const Text& entry : shard.AbnormalEntries) {
      const Text place = abnormal + PathDelim + ExcludeTrailingPathDelimiter(entry);
      if (IsSymbolicLink(place)) throw EKPJ5RunRefused(Format(KPJ5Text::LinkInOutput, place));
    }
  }
}

// The shards' finished projects in the run's order, read back from their journals: each with
// its start line's file when `started` is given.
void ForEachProject(const std::vector<TShard>& shards,
                    const std::function<void(int index, const TKPJ5ProjectRecord& record,
                                             const TKPJ5StartedProject* started)>& each,
                    bool started) {
  for (const TShard& shard : shards) {
    TKPJ5JournalReader reader(shard.JournalFile);
    const TKPJ5JournalHeader& header = shard.Journal.Header;
    for (int index = header.First + 1; index <= header.End; ++index) {
      const TKPJ5JournalIndex::TProject& project = *shard.Journal.Find(index);
      const TKPJ5ProjectRecord record = reader.End(project.End);
      if (!started) {
        each(index, record, nullptr);
        continue;
      }
      const TKPJ5StartedProject start = reader.Start(project.Start);
      each(index, record, &start);
    }
  }
}

class TShardRecords : public IKPJ5RecordSource {
 public:
  explicit TShardRecords(const std::vector<TShard>& shards) : FShards(shards) {}
  void ForEach(const std::function<void(const TKPJ5ProjectRecord&)>& each) const override {
    ForEachProject(
        FShards, [&](int, const TKPJ5ProjectRecord& record, const TKPJ5StartedProject*) { each(record); },
        false);
  }

 private:
  const std::vector<TShard>& FShards;
};

}  // namespace

TToolRunCounts MergeShardReports(const Text& outFolder, const std::vector<Text>& shardFolders,
                                 IKPJ5BatchObserver* observer) {
  const Text out = IncludeTrailingPathDelimiter(outFolder);
  const std::vector<TShard> shards = ReadShards(out, shardFolders);
  RefuseLinksInOutput(out, shards);

  const Text runFolder = out + ReportTreeName + PathDelim;
  if (DirectoryExists(runFolder) || IsSymbolicLink(ExcludeTrailingPathDelimiter(runFolder)))
    DeleteDirectory(ExcludeTrailingPathDelimiter(runFolder));
  ForceReportFolder(runFolder);
  TKPJ5JournalHeader header = shards.front().Journal.Header;
  header.Shard = TKPJ5Shard();
  header.First = 0;
  header.End = header.Listed;
  header.Timed.clear();
  Text end;
  double seconds = 0;
  for (const TShard& shard : shards) {
    const Text shardRun = shard.Folder + ReportTreeName + PathDelim;
    for (const Text& entry : shard.RunEntries) {
      if (IsFolderEntry(entry)) {
        ForceReportFolder(runFolder + entry);
      } else {
        CopyInto(shardRun + entry, runFolder + entry);
      }
    }
    const Text shardAbnormal = shard.Folder + AbnormalFolderName + PathDelim;
    for (const Text& entry : shard.AbnormalEntries) {
      if (IsFolderEntry(entry)) {
        ForceReportFolder(out + AbnormalFolderName + PathDelim + entry);
      } else {
        CopyInto(shardAbnormal + entry, out + AbnormalFolderName + PathDelim + entry);
      }
    }
    const TKPJ5JournalIndex& j = shard.Journal;
    header.Start = std::min(header.Start, j.Header.Start);
    end = std::max(end, j.End);
    seconds = std::max(seconds, j.Seconds);
  }

  TKPJ5UpdateTestReport::Generate(runFolder);
  const TShardRecords records(shards);
  TKPJ5RunInfo run;
  run.ProjectFolder = header.ProjectFolder;
  run.ReportFolder = out;
  run.RunFolder = runFolder;
  run.Unattended = true;
  run.Start = header.Start;
  run.End = end;
  run.Seconds = seconds;
  run.ToolVersion = ToolVersion();
  run.HostVersion = header.HostVersion;
  run.Selection = header.Selection;
  run.SummaryFile = runFolder + SummaryReportName;
  records.ForEach([&](const TKPJ5ProjectRecord& record) {
    CountOutcome(run.Counts, record.Outcome, PassedOnRetry(record));
  });
  run.ResultFiles = WriteResultsFiles(run, records);
  {
    // Last, as a run's journal says "finished" last: the merged folder reads as one whole run.
    TFileReplacement journal(runFolder + RunJournalName);
    TKPJ5BufferedOut lines(journal.Stream());
    lines << JournalHeaderLine(header);
    ForEachProject(
        shards,
        [&](int index, const TKPJ5ProjectRecord& record, const TKPJ5StartedProject* started) {
          lines << JournalStartLine(index, record.Path, started->File) << JournalEndLine(index, record);
        },
        true);
    lines << JournalFinishedLine(run.End, run.Seconds);
    lines.Flush();
    journal.Commit(false);
  }
  if (observer) {
    // What a run tells of each project (the ones it could not process, by name) and the whole.
    records.ForEach([&](const TKPJ5ProjectRecord& record) { observer->ProjectFinished(record); });
    observer->RunFinished(run);
  }
  return run.Counts;
}
