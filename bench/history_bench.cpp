// Reading the runs' history: 100,000 projects over 30 runs (one line per run, as the runs
// append them), read from a file as a run reads it before it starts, with every view made.
// Prints the goal, the time of each of several reads, the best and the median, and whether the
// goal is met (by the median: a busy machine only ever adds time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5History.h"
#include "support/TestSupport.h"
#include "tests/tool/GeneratedRun.h"

int main() {
  constexpr int kProjects = 100000, kRuns = 30, kRounds = 5;
  constexpr double kGoalSeconds = 2.0;
  const TScratchFolder folder("bench-history");
  const std::vector<TKPJ5ProjectRecord> records = GeneratedRecords({kProjects, 10, 0}, "");
  const Text file = folder / "history.jsonl";
  WriteFileBytes(file, GeneratedHistory(records, kRuns, false));
  std::printf("goal: a history of %d projects x %d runs (%.0f MB) read in at most %.1f s\n", kProjects, kRuns,
              static_cast<double>(FileSize(file)) / 1e6, kGoalSeconds);
  std::vector<double> seconds;
  int flaky = 0;
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    const TKPJ5History history(file);
    flaky = 0;
    for (const TKPJ5ProjectRecord& record : records) flaky += history.View(record.Path).Flaky ? 1 : 0;
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::printf("read %d: %.3f s (%zu runs, %d projects, %d flaky)\n", round + 1, seconds.back(),
                history.Runs().size(), history.Projects(), flaky);
  }
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds[seconds.size() / 2];
  std::printf("best %.3f s, median %.3f s: goal %s\n", seconds.front(), median,
              median <= kGoalSeconds ? "met" : "NOT met");
  return 0;
}
