// A batch run on standard error, for a person at a terminal or a CI log: a one-line progress
// display "[n/N] relative/path  elapsed  ETA" redrawn in place on a terminal (plain lines
// elsewhere when asked for), the projects that could not be processed as they happen, and the
// counts (against the baseline and the known problems too, when given), the summary and the
// results files at the end, in the product's language.
#pragma once

#include <chrono>
#include <cstdio>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"

class TKPJ5RunConsole : public IKPJ5BatchObserver {
 public:
  // Writes to `stream` (not owned); `terminal` tells whether it is one. `quiet`: errors only.
  TKPJ5RunConsole(std::FILE* stream, bool terminal, TKPJ5ProgressMode mode, bool quiet);
  // On standard error, whether it is a terminal found out here.
  TKPJ5RunConsole(TKPJ5ProgressMode mode, bool quiet);

  // Seconds as "m:ss" or "h:mm:ss".
  static Text Duration(double seconds);
  // The counts line: "共 N 个工程：相同 a，在允许误差内 b，异常 c，..."
  static Text CountsLine(const TToolRunCounts& counts);

  // The line against the baseline: "与基线相比：新问题 a，问题有变化 b，..." and its line break.
  static Text StandingLine(const TKPJ5ChangeCounts& counts);

  // What a run that a signal stopped says: "已中断：完成 N 个，共 M 个；用 --resume 继续".
  static Text StoppedLine(int done, int total);

  // A line of its own (a reason the run did not start, an error); clears a progress line.
  void Error(const Text& message);

  void RunStarted(int count) override;
  void ProjectStarted(int index, int count, const Text& relativePath) override;
  void ProjectFinished(const TKPJ5ProjectRecord& record) override;
  void RunFinished(const TKPJ5RunInfo& run) override;

 private:
  void ClearLine();
  void Write(const Text& text);

  std::FILE* FStream;
  bool FInPlace;  // progress redrawn in place
  bool FLines;    // progress as plain lines
  bool FQuiet;
  bool FLineShown = false;
  std::chrono::steady_clock::time_point FStart;
};
