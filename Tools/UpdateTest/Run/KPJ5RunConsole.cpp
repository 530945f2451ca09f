// The batch run on standard error.
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"

#include <unistd.h>

#include <ctime>

#include "Platform/Signals.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsText.h"

namespace {
// Erase to the end of the line after a carriage return.
constexpr char kClearLine[] = "\r\x1b[K";
}  // namespace

TKPJ5RunConsole::TKPJ5RunConsole(std::FILE* stream, bool terminal, TKPJ5ProgressMode mode, bool quiet,
                                 std::FILE* events)
    : FStream(stream),
      FEvents(mode == TKPJ5ProgressMode::Json ? events : nullptr),
      FInPlace(!quiet && terminal && mode != TKPJ5ProgressMode::Never && mode != TKPJ5ProgressMode::Json),
      FLines(!quiet && !terminal && mode == TKPJ5ProgressMode::Always),
      FQuiet(quiet),
      FStart(std::chrono::steady_clock::now()) {}

TKPJ5RunConsole::TKPJ5RunConsole(TKPJ5ProgressMode mode, bool quiet)
    : TKPJ5RunConsole(stderr, ::isatty(STDERR_FILENO) == 1, mode, quiet) {}

Text TKPJ5RunConsole::Duration(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  if (total >= 3600) return Format("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return Format("%ld:%02ld", total / 60, total % 60);
}

Text TKPJ5RunConsole::CountsLine(const TToolRunCounts& c) {
  return Format(KPJ5Text::CountsLine, c.Projects, c.Equal, c.WithinTolerance, c.Abnormal, c.NoTotal,
                c.OpeningErrors, c.Skipped, c.Failed);
}

Text TKPJ5RunConsole::StandingLine(const TKPJ5ChangeCounts& c) {
  return Format(KPJ5Text::BaselineLine, c.NewProblems, c.ChangedProblems, c.SameProblems, c.Fixed,
                c.NewProjects, c.Gone, c.Unchanged);
}

Text TKPJ5RunConsole::StoppedLine(int done, int total) { return Format(KPJ5Text::StoppedLine, done, total); }

Text TKPJ5RunConsole::GroupedCount(int count) {
  Text digits = IntToStr(count < 0 ? -count : count), grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return count < 0 ? "-" + grouped : grouped;
}

void TKPJ5RunConsole::Write(const Text& text) {
  std::fwrite(text.data(), 1, text.size(), FStream);
  std::fflush(FStream);
}

void TKPJ5RunConsole::ClearLine() {
  if (!FLineShown) return;
  Write(kClearLine);
  FLineShown = false;
}

void TKPJ5RunConsole::Error(const Text& message) {
  ClearLine();
  Write(message + "\n");
}

// ---- events for programs --------------------------------------------------------------------

namespace {
// Local time as ISO 8601 with milliseconds and the offset ("2024-05-01T09:30:00.250+08:00").
Text EventTime() {
  const auto now = std::chrono::system_clock::now();
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return LocalTimeText(std::chrono::system_clock::to_time_t(now),
                       static_cast<int>(millis < 0 ? millis + 1000 : millis));
}

// `,"name":"text"`; a text that is not valid UTF-8 percent-escaped as the results files escape
// it, its name in `escaped`.
Text TextField(const char* name, const Text& text, std::vector<Text>& escaped) {
  if (KPJ5ResultsText::IsValidUtf8(text)) return Format(",\"%s\":", name) + KPJ5ResultsText::JsonString(text);
  escaped.push_back(KPJ5ResultsText::JsonString(name));
  return Format(",\"%s\":", name) + KPJ5ResultsText::JsonString(KPJ5ResultsText::PercentEscaped(text));
}

Text EscapedField(const std::vector<Text>& escaped) {
  if (escaped.empty()) return Text();
  Text list;
  for (const Text& name : escaped) list += (list.empty() ? "" : ",") + name;
  return ",\"escaped\":[" + list + "]";
}

Text CountsJson(const TToolRunCounts& c) {
  return Format(
      "{\"projects\":%d,\"equal\":%d,\"withinTolerance\":%d,\"abnormal\":%d,\"noTotal\":%d,"
      "\"openingErrors\":%d,\"skipped\":%d,\"failed\":%d,\"unlistedFolders\":%d,\"passedOnRetry\":%d}",
      c.Projects, c.Equal, c.WithinTolerance, c.Abnormal, c.NoTotal, c.OpeningErrors, c.Skipped, c.Failed,
      c.UnlistedFolders, c.PassedOnRetry);
}
}  // namespace

void TKPJ5RunConsole::Event(const char* type, const Text& fields) {
  const Text line = Format("{\"type\":\"%s\",\"time\":\"%s\"", Text(type), EventTime()) + fields + "}\n";
  // A line at a time and at once: a program reading the stream sees each event as it happens.
  std::fwrite(line.data(), 1, line.size(), FEvents);
  std::fflush(FEvents);
}

// ---- the run's events -----------------------------------------------------------------------

void TKPJ5RunConsole::RunStarted(int count, int done) {
  FStart = std::chrono::steady_clock::now();
  FDoneAtStart = done;
  FCount = count;
  if (FEvents) {
    Event("run-start",
          Format(",\"projects\":%d", count) + (done > 0 ? Format(",\"resumed\":%d", done) : Text()));
  }
  if (done > 0 && !FQuiet)
    Error(Format(KPJ5Text::ResumedLine, GroupedCount(done), GroupedCount(count - done)));
}

void TKPJ5RunConsole::ProjectStarted(int index, int count, const Text& relativePath) {
  ProjectStartedBy(index, count, relativePath, 0);
}

void TKPJ5RunConsole::ProjectStartedBy(int index, int count, const Text& relativePath, int worker) {
  if (FEvents) {
    FStarted.insert(relativePath);
    std::vector<Text> escaped;
    const Text path = TextField("path", relativePath, escaped);
    Event("project-start", Format(",\"index\":%d,\"count\":%d", index, count) + path +
                               Format(",\"worker\":%d", worker) + EscapedField(escaped));
  }
  FIndex = index;
  FCount = count;
  FLastPath = relativePath;
  if (FLines) {
    Write(ProgressLine() + "\n");
  } else {
    ShowProgress();
  }
}

Text TKPJ5RunConsole::ProgressLine() const {
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  Text what = FLastPath;
  // With workers the projects in hand tell more than the last one handed out: the longest-running
  // first, so that one on its way to its time limit is seen.
  if (!FInFlight.empty() && FInPlace) {
    constexpr size_t kShown = 3;
    Text names;
    for (size_t i = 0; i < FInFlight.size() && i < kShown; ++i) {
      names += (names.empty() ? "" : "，") +
               Format(KPJ5Text::InFlightProject, FInFlight[i].Path, static_cast<int>(FInFlight[i].Seconds));
    }
    if (FInFlight.size() > kShown) names += "，…";
    what = Format(KPJ5Text::InFlightPart, static_cast<int>(FInFlight.size()), names);
  }
  Text line = Format("[%d/%d] %s  %s", FIndex, FCount, what, Duration(elapsed));
  // The time left, from the projects this run finished so far.
  const int startedHere = FIndex - FDoneAtStart;
  if (startedHere > 1) line += "  ETA " + Duration(elapsed / (startedHere - 1) * (FCount - FIndex + 1));
  return line;
}

void TKPJ5RunConsole::ShowProgress() {
  if (!FInPlace || FIndex == 0) return;
  Write(Text(kClearLine) + ProgressLine());
  FLineShown = true;
}

void TKPJ5RunConsole::ProjectsInFlight(const std::vector<TKPJ5ProjectInFlight>& projects) {
  FInFlight = projects;
  if (FInPlace) {
    ShowProgress();
    return;
  }
  if (!FLines) return;
  // A CI log gets a line for a project still in hand after each further minute.
  std::map<Text, int> told;
  for (const TKPJ5ProjectInFlight& project : projects) {
    const int minutes = static_cast<int>(project.Seconds / 60);
    const auto before = FMinutesTold.find(project.Path);
    const int already = before == FMinutesTold.end() ? 0 : before->second;
    if (minutes > already)
      Write(Format(KPJ5Text::StillInHandLine, project.Path, project.Worker, Duration(project.Seconds)));
    told[project.Path] = std::max(minutes, already);
  }
  FMinutesTold = std::move(told);
}

void TKPJ5RunConsole::ProjectFinished(const TKPJ5ProjectRecord& record) {
  if (FEvents) {
    std::vector<Text> escaped;
    Text fields = TextField("path", record.Path, escaped) +
                  Format(",\"outcome\":\"%s\"", OutcomeName(record.Outcome)) +
                  ",\"seconds\":" + KPJ5ResultsText::JsonNumber(record.Seconds);
    if (!record.Message.empty()) fields += TextField("message", record.Message, escaped);
    // A project the run did not start: a resumed run's record, from its journal.
    if (!FStarted.count(record.Path)) fields += ",\"resumed\":true";
    Event("project-end", fields + EscapedField(escaped));
  }
  switch (record.Outcome) {
    case TKPJ5Outcome::OpeningError:
      Error(Format(KPJ5Text::NotOpenedLine, record.Path, record.Message));
      break;
    case TKPJ5Outcome::Skipped:
      Error(Format(KPJ5Text::SkippedLine, record.Path, record.Message));
      break;
    case TKPJ5Outcome::Failed:
      Error(Format(KPJ5Text::FailedLine, record.Path, record.Message));
      break;
    default:
      break;
  }
}

void TKPJ5RunConsole::RunFinished(const TKPJ5RunInfo& run) {
  ClearLine();
  const int notRun = static_cast<int>(run.NotRun.size());
  if (FEvents) {
    Text fields =
        ",\"seconds\":" + KPJ5ResultsText::JsonNumber(run.Seconds) +
        Format(",\"complete\":%s", run.Counts.StopSignal == 0 && run.MaxFail == 0 ? "true" : "false") +
        ",\"counts\":" + CountsJson(run.Counts);
    if (run.Counts.StopSignal != 0)
      fields += Format(",\"interrupted\":\"%s\"", SignalName(run.Counts.StopSignal));
    if (run.MaxFail != 0) fields += Format(",\"maxFail\":%d", run.MaxFail);
    if (run.Counts.StopSignal != 0 || run.MaxFail != 0) fields += Format(",\"notRun\":%d", notRun);
    Event("run-end", fields);
  }
  // That the run stopped early is told also to a quiet console: it is why the run failed.
  Text stopped;
  if (run.Counts.StopSignal != 0) {
    stopped = StoppedLine(run.Counts.Projects, run.Counts.Projects + notRun) + "\n";
  } else if (run.MaxFail != 0) {
    stopped =
        Format(KPJ5Text::MaxFailLine, run.MaxFail, run.Counts.Projects, run.Counts.Projects + notRun) + "\n";
  }
  // An entry of the known problems past its date is why its projects count again: told also to
  // a quiet console.
  const TKPJ5RunStanding& standing = run.Standing;
  Text expired, unmatched;
  for (const TKPJ5KnownWarning& warning : standing.KnownWarnings)
    (warning.Expired ? expired : unmatched) += warning.Message + "\n";
  if (FQuiet) {
    Write(expired + stopped);
    return;
  }
  Text text = CountsLine(run.Counts) + Format(KPJ5Text::TimeTaken, Duration(run.Seconds));
  if (run.Counts.UnlistedFolders > 0) {
    text += Format(KPJ5Text::UnlistedFoldersLine, run.Counts.UnlistedFolders);
  }
  if (standing.Baseline) text += StandingLine(standing.Changes);
  if (standing.Known) text += Format(KPJ5Text::KnownLine, standing.KnownProjects) + expired + unmatched;
  if (standing.History && standing.Flaky > 0) text += Format(KPJ5Text::FlakyLine, standing.Flaky);
  if (run.Counts.PassedOnRetry > 0) text += Format(KPJ5Text::PassedOnRetryLine, run.Counts.PassedOnRetry);
  text += stopped;
  if (!run.SummaryFile.empty()) text += Format(KPJ5Text::SummaryFileLine, run.SummaryFile);
  for (const Text& file : run.ResultFiles) text += Format(KPJ5Text::ResultsFileLine, file);
  if (standing.History && stopped.empty())
    text += Format(KPJ5Text::HistoryFileLine, standing.History->FileName());
  Write(text);
}
