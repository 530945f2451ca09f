// The run's journal. Its lines (LF-terminated; values escaped as the project records escape
// theirs, so no TAB or line break is left in one):
//   kpj5-journal=1 TAB tool=V TAB host=V TAB projects=FOLDER TAB listed=N TAB digest=HEX
//                  TAB boot=ID TAB shard=K/N TAB slice=FIRST|END TAB start=TIME
//   start TAB INDEX TAB RELATIVE-PATH
//   end TAB INDEX TAB RECORD-LINE
//   finished TAB end=TIME TAB seconds=S
#include "Tools/UpdateTest/KPJ5RunJournal.h"

#include <charconv>
#include <functional>
#include <ctime>
#include <system_error>

#include "Platform/Application.h"
#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/KPJ5ReportTree.h"
#include "Tools/UpdateTest/KPJ5ResultsFiles.h"

namespace {

constexpr char kMagic[] = "kpj5-journal=1";
constexpr char kNotAJournal[] = "运行日志[%s]无法读取（第%d行）：%s";
constexpr char kJournalLink[] = "运行日志[%s]是符号链接：续跑不写到链接所指的位置";
constexpr char kForeignJournal[] = "运行日志[%s]不属于这次运行：%s不同（日志中为[%s]，这次为[%s]）。请另选报告目录，或不带 --resume 重新运行";

constexpr char kOtherBoot[] = "运行日志[%s]写于系统上次启动之前：断电或死机可能丢失了已写的报告，这次从头运行";
// The system's boot, which tells a journal written before a crash or a power cut of the
// system: "" when the system does not tell.
constexpr char kBootIdFile[] = "/proc/sys/kernel/random/boot_id";

Text BootId() {
  try {
    // Read to its end: the system gives the file no size.
    TFileStream file(kBootIdFile, TFileMode::OpenRead);
    char buffer[128];
    const std::int64_t done = file.Read(buffer, sizeof buffer);
    return done > 0 ? Trim(std::string_view(buffer, static_cast<size_t>(done))) : Text();
  } catch (const Exception&) {
    return Text();
  }
}

Text NumberText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return Text(buffer, result.ptr);
}

bool ParseCount(std::string_view text, int& value) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size();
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
  if (field.size() <= prefix.size() || field.substr(0, prefix.size()) != prefix || field[prefix.size()] != '=')
    return false;
  value = UnescapeRecordText(field.substr(prefix.size() + 1));
  return true;
}

TKPJ5JournalHeader ParseHeader(std::string_view line, const std::function<void(const char*)>& fail) {
  const auto fields = SplitFields(line, 100);
  if (fields.empty() || fields[0] != kMagic) fail("第一行不是运行日志的开头");
  TKPJ5JournalHeader header;
  bool listed = false, shard = false, slice = false;
  for (size_t i = 1; i < fields.size(); ++i) {
    Text value;
    if (NamedValue(fields[i], "tool", value)) {
      header.ToolVersion = value;
    } else if (NamedValue(fields[i], "host", value)) {
      header.HostVersion = value;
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
  if (!listed || !shard || !slice || header.ProjectFolder.empty()) fail("第一行缺少工程目录、工程数或分片");
  int first = 0, end = 0;
  ShardSlice(header.Listed, header.Shard, first, end);
  if (first != header.First || end != header.End) fail("分片的范围与工程数不符");
  return header;
}

Text RelativeTo(const Text& projectFolder, const Text& path) {
  const bool inside = path.size() > projectFolder.size() && path.compare(0, projectFolder.size(), projectFolder) == 0;
  return inside ? path.substr(projectFolder.size()) : path;
}

// Removes the hidden files that a write cut short left in `folder`: a file replaced whole or
// copied is written under a hidden name beside its place (TempNameBeside) and renamed when
// done. No write is in flight while a run resumes, so every such file there is one cut short.
void RemoveUnfinishedWrites(const Text& folder) {
  if (IsSymbolicLink(ExcludeTrailingPathDelimiter(folder))) return;
  for (const TSearchRec& entry : FindEntries(folder, "*", faHidden)) {
    if (IsTempName(entry.Name) && !(entry.Attr & faDirectory)) DeleteFile(IncludeTrailingPathDelimiter(folder) + entry.Name);
  }
}

}  // namespace

// ---- shards ---------------------------------------------------------------------------------

bool ParseShard(const Text& text, TKPJ5Shard& shard) {
  const size_t slash = text.find('/');
  if (slash == Text::npos) return false;
  TKPJ5Shard parsed;
  if (!ParseCount(std::string_view(text).substr(0, slash), parsed.Index) ||
      !ParseCount(std::string_view(text).substr(slash + 1), parsed.Count)) {
    return false;
  }
  if (parsed.Index < 1 || parsed.Index > parsed.Count) return false;
  shard = parsed;
  return true;
}

Text ShardText(const TKPJ5Shard& shard) { return IntToStr(shard.Index) + "/" + IntToStr(shard.Count); }

void ShardSlice(int count, const TKPJ5Shard& shard, int& first, int& end) {
  const auto bound = [&](int k) {
    return static_cast<int>(static_cast<std::int64_t>(count) * k / shard.Count);
  };
  first = bound(shard.Index - 1);
  end = bound(shard.Index);
}

// ---- the journal's lines --------------------------------------------------------------------

Text JournalHeaderLine(const TKPJ5JournalHeader& header) {
  return Text(kMagic) + "\ttool=" + EscapeRecordText(header.ToolVersion) +
         "\thost=" + EscapeRecordText(header.HostVersion) + "\tprojects=" + EscapeRecordText(header.ProjectFolder) +
         "\tlisted=" + IntToStr(header.Listed) + "\tdigest=" + EscapeRecordText(header.ListingDigest) +
         "\tboot=" + EscapeRecordText(header.Boot) + "\tshard=" + ShardText(header.Shard) + "\tslice=" + EscapeRecordText(IntToStr(header.First) + "|" + IntToStr(header.End)) + "\tstart=" + EscapeRecordText(header.Start) + "\n";
}

Text JournalStartLine(int index, const Text& relativePath) {
  return "start\t" + IntToStr(index) + "\t" + EscapeRecordText(relativePath) + "\n";
}

Text JournalEndLine(int index, const TKPJ5ProjectRecord& record) {
  return "end\t" + IntToStr(index) + "\t" + RecordToLine(record) + "\n";
}

Text JournalFinishedLine(const Text& end, double seconds) {
  return "finished\tend=" + EscapeRecordText(end) + "\tseconds=" + NumberText(seconds) + "\n";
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
  const auto fail = [&](const char* what) {
    throw EKPJ5RunRefused(Format(kNotAJournal, fileName, lineNumber, Text(what)));
  };
  // One line into the journal; raises through `fail`.
  const auto read = [&](std::string_view line) {
    if (lineNumber == 1) {
      journal.Header = ParseHeader(line, fail);
      return;
    }
    const auto fields = SplitFields(line, 3);
    int index = 0;
    if (fields[0] == "finished") {
      Text value;
      for (const std::string_view field : SplitFields(line, 10)) {
        if (NamedValue(field, "end", value)) journal.End = value;
        if (NamedValue(field, "seconds", value)) {
          const auto result = std::from_chars(value.data(), value.data() + value.size(), journal.Seconds);
          if (result.ec != std::errc()) fail("运行时间不是数");
        }
      }
      journal.RunFinished = true;
      return;
    }
    if (fields.size() != 3 || !ParseCount(fields[1], index) || index < journal.Header.First + 1 ||
        index > journal.Header.End) {
      fail("行的种类或工程序号不对");
    }
    if (fields[0] == "start") {
      journal.Started[index] = UnescapeRecordText(fields[2]);
    } else if (fields[0] == "end") {
      journal.Finished[index] = RecordFromLine(Text(fields[2]));
    } else {
      fail("行的种类不对");
    }
  };
  size_t at = 0;
  for (;;) {
    const size_t newline = all.find('\n', at);
    if (newline == std::string_view::npos) break;  // none, or a last line cut short
    ++lineNumber;
    try {
      read(all.substr(at, newline - at));
    } catch (const EKPJ5RunRefused&) {
      throw;
    } catch (const Exception& error) {
      fail(error.Message().c_str());  // an escape or a record that does not read
    }
    at = newline + 1;
  }
  if (lineNumber == 0) fail("没有完整的第一行");
  journal.CompleteBytes = static_cast<std::int64_t>(at);
  return journal;
}

// ---- the journal of a run -------------------------------------------------------------------

TKPJ5RunJournal::TKPJ5RunJournal(const Text& reportFolder, const TKPJ5Shard& shard, bool resume,
                                 IKPJ5BatchObserver* next)
    : FReportFolder(IncludeTrailingPathDelimiter(reportFolder)),
      FRunFolder(FReportFolder + ReportTreeName + PathDelim),
      FShard(shard),
      FNext(next) {
  // A journal whose first line a kill cut short was written before any project: there is
  // nothing to go on from. A link standing at "升级报告" is no tree of this run's (a fresh run
  // removes it as a link), and a journal that is a link is never written through.
  if (!resume || IsSymbolicLink(ExcludeTrailingPathDelimiter(FRunFolder))) return;
  if (IsSymbolicLink(FileName())) throw EKPJ5RunRefused(Format(kJournalLink, FileName()));
  if (!HasRunJournal(FileName())) return;
  TKPJ5Journal found = ReadRunJournal(FileName());
  // A kill loses nothing written, but a crash of the system may lose any write that was not
  // put on disk, reports as much as the journal's lines: a journal of an earlier boot is not
  // trusted. (Putting every end line on disk would not help unless every report was too.)
  const Text boot = BootId();
  if (!boot.empty() && found.Header.Boot != boot) {
    FNotice = Format(kOtherBoot, FileName());
    return;
  }
  FJournal = std::move(found);
  FResuming = true;
}

TKPJ5RunJournal::~TKPJ5RunJournal() = default;

Text TKPJ5RunJournal::FileName() const { return FRunFolder + RunJournalName; }

std::vector<TKPJ5PlannedProject> TKPJ5RunJournal::Plan(const TTextList& files, const Text& projectFolder) {
  std::vector<Text> relative;
  relative.reserve(files.Count());
  for (const Text& file : files) relative.push_back(RelativeTo(projectFolder, file));
  TKPJ5JournalHeader header;
  header.ToolVersion = ToolVersion();
  header.HostVersion = Application().ToolRunOptions().HostVersion;
  header.ProjectFolder = projectFolder;
  header.Listed = files.Count();
  header.ListingDigest = ListingDigest(relative);
  header.Shard = FShard;
  ShardSlice(header.Listed, FShard, header.First, header.End);
  header.Start = LocalTimeText(std::time(nullptr));
  header.Boot = BootId();

  if (FResuming) {
    const TKPJ5JournalHeader& found = FJournal.Header;
    const auto refuse = [&](const char* what, const Text& theirs, const Text& ours) {
      throw EKPJ5RunRefused(Format(kForeignJournal, FileName(), Text(what), theirs, ours));
    };
    if (found.ProjectFolder != header.ProjectFolder) refuse("工程目录", found.ProjectFolder, header.ProjectFolder);
    if (found.Shard != header.Shard) refuse("分片", ShardText(found.Shard), ShardText(header.Shard));
    if (found.Listed != header.Listed || found.ListingDigest != header.ListingDigest) {
      refuse("工程清单", Format("%d 个工程，摘要 %s", found.Listed, found.ListingDigest),
             Format("%d 个工程，摘要 %s", header.Listed, header.ListingDigest));
    }
    if (found.ToolVersion != header.ToolVersion) refuse("工具版本", found.ToolVersion, header.ToolVersion);
    if (found.HostVersion != header.HostVersion) refuse("主程序版本", found.HostVersion, header.HostVersion);
  }

  std::vector<TKPJ5PlannedProject> plan;
  for (int i = header.First; i < header.End; ++i) {
    TKPJ5PlannedProject project;
    project.Index = i + 1;
    project.Path = files[i];
    FIndexes[relative[i]] = project.Index;
    if (FResuming) {
      const auto finished = FJournal.Finished.find(project.Index);
      if (finished != FJournal.Finished.end()) {
        project.Done = finished->second;
      } else {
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
  // The project's report folder holds its own files alone (the report, unit reports, model
  // dumps and what a write cut short left); folders in it are other projects'.
  const Text folder = ProjectReportFolderPath(projectFolder, ExcludeTrailingPathDelimiter(FRunFolder), path);
  if (!IsSymbolicLink(ExcludeTrailingPathDelimiter(folder))) {
    for (const TSearchRec& entry : FindEntries(folder, "*", faHidden)) {
      if (!(entry.Attr & faDirectory) || (entry.Attr & faSymLink)) DeleteFile(folder + entry.Name);
    }
  }
  // A copy into "异常工程" is made beside its place and renamed when complete: a finished copy
  // stays (the project makes it again, and it may be an earlier project's of the same name).
  RemoveUnfinishedWrites(FReportFolder + AbnormalFolderName + PathDelim + ExtractFileNameNoExt(path) + PathDelim);
}

void TKPJ5RunJournal::RemoveUnfinishedRunFiles() const { RemoveUnfinishedWrites(FRunFolder); }

// One write per line, straight to the system: a kill of the process loses none of it.
void TKPJ5RunJournal::Append(const Text& line) { FFile->WriteText(line); }

void TKPJ5RunJournal::RunStarted(int count) {
  if (FNext) FNext->RunStarted(count);
}

void TKPJ5RunJournal::ProjectStarted(int index, int count, const Text& relativePath) {
  const auto found = FIndexes.find(relativePath);
  if (found != FIndexes.end()) Append(JournalStartLine(found->second, relativePath));
  if (FNext) FNext->ProjectStarted(index, count, relativePath);
}

void TKPJ5RunJournal::ProjectFinished(const TKPJ5ProjectRecord& record) {
  const auto found = FIndexes.find(record.Path);
  // A record the journal already holds (a resumed run's finished project) is not written again.
  if (found != FIndexes.end() && !FJournal.Finished.count(found->second))
    Append(JournalEndLine(found->second, record));
  if (FNext) FNext->ProjectFinished(record);
}

void TKPJ5RunJournal::RunFinished(const TKPJ5RunInfo& run) {
  Append(JournalFinishedLine(run.End, run.Seconds));
  if (FNext) FNext->RunFinished(run);
}

std::vector<TKPJ5PlannedProject> PlanRun(const TTextList& files, const Text& projectFolder,
                                         TKPJ5RunJournal* journal) {
  if (journal) return journal->Plan(files, projectFolder);
  std::vector<TKPJ5PlannedProject> plan;
  for (int i = 0; i < files.Count(); ++i) plan.push_back({i + 1, files[i], std::nullopt});
  return plan;
}
