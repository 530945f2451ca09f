// kpj5resultsgen: the results files of a generated run, for the page's and the CI files' tests
// and benchmarks.
//   kpj5resultsgen RUN_FOLDER --projects N [--problems PER_MILLE] [--report-bytes N]
//                  [--baseline] [--history RUNS] [--known]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Results/KPJ5ResultsFiles.h"
#include "tests/tool/GeneratedRun.h"

// Turns the command line into generator options, generates the project records, and hands them
// with a made-up run description to WriteResultsFiles, printing each name it returns. A baseline
// and a history are generated from those same records, so they speak of the same projects. A
// missing folder or an unknown option ends with 64 before anything is created, a standard
// exception with 1.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(
        "usage: kpj5resultsgen RUN_FOLDER --projects N [--problems PER_MILLE] [--report-bytes N] "
        "[--baseline] [--history RUNS] [--known]\n",
        stderr);
    return 64;
  }
  const Text runFolder = IncludeTrailingPathDelimiter(ExpandFileName(argv[1]));
  TGeneratedRunOptions options;
  bool withBaseline = false, withKnown = false;
  int historyRuns = 0;
  for (int i = 2; i < argc; ++i) {
    // Moves i past the value so that the loop does not take it for an option. A missing value
    // counts as 0, and so does text that is no number, so "--history x" asks for no history.
    const auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (!std::strcmp(argv[i], "--projects")) {
      options.Projects = value();
    } else if (!std::strcmp(argv[i], "--problems")) {
      options.ProblemsPerMille = value();
    } else if (!std::strcmp(argv[i], "--report-bytes")) {
      options.ReportBytes = value();
    } else if (!std::strcmp(argv[i], "--baseline")) {
      withBaseline = true;
    } else if (!std::strcmp(argv[i], "--history")) {
      historyRuns = value();
    } else if (!std::strcmp(argv[i], "--known")) {
      withKnown = true;
    } else {
      std::fprintf(stderr, "kpj5resultsgen: unknown argument %s\n", argv[i]);
      return 64;
    }
  }
  try {
    ForceDirectories(runFolder);
    const std::vector<TKPJ5ProjectRecord> records = GeneratedRecords(options, runFolder);
    std::optional<TKPJ5Baseline> baseline;
    std::optional<TKPJ5KnownProblems> known;
    std::optional<TKPJ5History> history;
    if (withBaseline) baseline = GeneratedBaseline(records);
    if (withKnown) known = TKPJ5KnownProblems::Parse(GeneratedKnownProblems(), runFolder + "known.tsv");
    if (historyRuns > 0)
      history =
          TKPJ5History::Parse(GeneratedHistory(records, historyRuns, false), runFolder + "history.jsonl");
    TKPJ5RunInfo run;
    run.ProjectFolder = "/projects/";
    // The trailing delimiter has to go first: "/r/run" gives "/r/", while "/r/run/" would give
    // itself back.
    run.ReportFolder = ExtractFilePath(ExcludeTrailingPathDelimiter(runFolder));
    run.RunFolder = runFolder;
    run.Unattended = true;
    // Fixed times and versions, so the run description does not depend on the clock; 02:00 to
    // 05:00 is the 10800 seconds below.
    run.Start = "2024-05-01T02:00:00+08:00";
    run.End = "2024-05-01T05:00:00+08:00";
    run.Seconds = 10800;
    run.ToolVersion = "1.0.0";
    run.HostVersion = "1.0.0";
    // Set before StandRun, which is given these counts.
    run.Counts = CountOutcomes(records);
    // These pointers look into the optionals above, which must outlive them; null means the input
    // was not asked for.
    const TKPJ5StandingInputs inputs{baseline ? &*baseline : nullptr, known ? &*known : nullptr,
                                     history ? &*history : nullptr};
    run.Standing = StandRun(inputs, records, {run.Start, run.ToolVersion, run.HostVersion}, run.ProjectFolder,
                            {}, run.Counts);
    for (const Text& file : WriteResultsFiles(run, records)) std::printf("%s\n", file.c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kpj5resultsgen: %s\n", error.what());
    return 1;
  }
  return 0;
}
