// A batch run on standard error, for a person at a terminal or a CI log: a one-line progress
// display "[n/N] relative/path  elapsed  ETA" redrawn in place on a terminal (plain lines
// elsewhere when asked for; with workers the projects in flight, the longest-running first,
// instead of the path), what a resumed run took from its journal, the projects that could not
// be processed as they happen, and the
// counts (against the baseline and the known problems too, when given), the summary and the
// results files at the end, in the product's language. For programs (--progress json), the
// progress as JSON Lines on standard output instead: one object per event (run start, project
// start, project end, run end), each with its type and time.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"

class TKPJ5RunConsole : public IKPJ5BatchObserver {
 public:
  // Writes to `stream` (not owned); `terminal` tells whether it is one. `quiet`: errors only.
  // The events of TKPJ5ProgressMode::Json go to `events` (not owned).
  TKPJ5RunConsole(std::FILE* stream, bool terminal, TKPJ5ProgressMode mode, bool quiet,
                  std::FILE* events = stdout);
  // On standard error (the events on standard output), whether it is a terminal found out here.
  TKPJ5RunConsole(TKPJ5ProgressMode mode, bool quiet);

  // Seconds as "m:ss" or "h:mm:ss".
  static Text Duration(double seconds);
  // The counts line: "共 N 个工程：相同 a，在允许误差内 b，异常 c，..."
  static Text CountsLine(const TToolRunCounts& counts);

  // The line against the baseline: "与基线相比：新问题 a，问题有变化 b，..." and its line break.
  static Text StandingLine(const TKPJ5ChangeCounts& counts);

  // What a run that a signal stopped says: "已中断：完成 N 个，共 M 个；用 --resume 继续".
  static Text StoppedLine(int done, int total);
  // A count with its thousands grouped: "1,129".
  static Text GroupedCount(int count);

  // A line of its own (a reason the run did not start, an error); clears a progress line.
  void Error(const Text& message);

  void RunStarted(int count, int done) override;
  void ProjectStarted(int index, int count, const Text& relativePath) override;
  void ProjectStartedBy(int index, int count, const Text& relativePath, int worker) override;
  void ProjectFinished(const TKPJ5ProjectRecord& record) override;
  void ProjectsInFlight(const std::vector<TKPJ5ProjectInFlight>& projects) override;
  void RunFinished(const TKPJ5RunInfo& run) override;

 private:
  void ClearLine();
  void ShowProgress();
  Text ProgressLine() const;
  void Write(const Text& text);
  // One event line: its type, its time, then `fields` (JSON members, each led by a comma).
  void Event(const char* type, const Text& fields);

  std::FILE* FStream;
  std::FILE* FEvents;       // the events' stream in json mode; null otherwise
  std::set<Text> FStarted;  // json mode: the projects started, telling a resumed run's records apart
  bool FInPlace;            // progress redrawn in place
  bool FLines;              // progress as plain lines
  bool FQuiet;
  bool FLineShown = false;
  std::chrono::steady_clock::time_point FStart;
  int FDoneAtStart = 0;  // a resumed run's projects taken from its journal
  int FIndex = 0;        // the last project started, by its place among those started
  int FCount = 0;
  Text FLastPath;
  std::vector<TKPJ5ProjectInFlight> FInFlight;  // with workers, as last told
  std::map<Text, int> FMinutesTold;  // lines mode: the minutes in hand told of each project in flight
};
