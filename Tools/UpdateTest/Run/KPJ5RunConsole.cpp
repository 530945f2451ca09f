// The batch run on standard error.
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"

#include <unistd.h>

#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {
// Erase to the end of the line after a carriage return.
constexpr char kClearLine[] = "\r\x1b[K";
}  // namespace

TKPJ5RunConsole::TKPJ5RunConsole(std::FILE* stream, bool terminal, TKPJ5ProgressMode mode, bool quiet)
    : FStream(stream),
      FInPlace(!quiet && terminal && mode != TKPJ5ProgressMode::Never),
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

void TKPJ5RunConsole::RunStarted(int) { FStart = std::chrono::steady_clock::now(); }

void TKPJ5RunConsole::ProjectStarted(int index, int count, const Text& relativePath) {
  if (!FInPlace && !FLines) return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
  Text line = Format("[%d/%d] %s  %s", index, count, relativePath, Duration(elapsed));
  // The time left, from the projects finished so far.
  if (index > 1) line += "  ETA " + Duration(elapsed / (index - 1) * (count - index + 1));
  if (FInPlace) {
    Write(Text(kClearLine) + line);
    FLineShown = true;
  } else {
    Write(line + "\n");
  }
}

void TKPJ5RunConsole::ProjectFinished(const TKPJ5ProjectRecord& record) {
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
  // That the run stopped early is told also to a quiet console: it is why the run failed.
  const Text stopped =
      run.Counts.StopSignal == 0
          ? Text()
          : StoppedLine(run.Counts.Projects, run.Counts.Projects + static_cast<int>(run.NotRun.size())) +
                "\n";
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
  text += stopped;
  if (!run.SummaryFile.empty()) text += Format(KPJ5Text::SummaryFileLine, run.SummaryFile);
  for (const Text& file : run.ResultFiles) text += Format(KPJ5Text::ResultsFileLine, file);
  if (standing.History && run.Counts.StopSignal == 0)
    text += Format(KPJ5Text::HistoryFileLine, standing.History->FileName());
  Write(text);
}
