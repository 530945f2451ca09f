// The batch run on standard error.
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"

#include <unistd.h>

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
  return Format(
      "共 %d 个工程：相同 %d，在允许误差内 %d，异常 %d，没有总价记录 %d，打不开 %d，跳过 %d，失败 %d",
      c.Projects, c.Equal, c.WithinTolerance, c.Abnormal, c.NoTotal, c.OpeningErrors, c.Skipped, c.Failed);
}

Text TKPJ5RunConsole::StoppedLine(int done, int total) {
  return Format("已中断：完成 %d 个，共 %d 个；用 --resume 继续", done, total);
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
      Error(Format("打不开：%s：%s", record.Path, record.Message));
      break;
    case TKPJ5Outcome::Skipped:
      Error(Format("跳过：%s：%s", record.Path, record.Message));
      break;
    case TKPJ5Outcome::Failed:
      Error(Format("失败：%s：%s", record.Path, record.Message));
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
  if (FQuiet) {
    Write(stopped);
    return;
  }
  Text text = CountsLine(run.Counts) + Format("（用时 %s）\n", Duration(run.Seconds));
  if (run.Counts.UnlistedFolders > 0) {
    text += Format("无法列出的文件夹 %d 个，其中的工程没有测试\n", run.Counts.UnlistedFolders);
  }
  text += stopped;
  if (!run.SummaryFile.empty()) text += "汇总报告：" + run.SummaryFile + "\n";
  for (const Text& file : run.ResultFiles) text += "结果文件：" + file + "\n";
  Write(text);
}
