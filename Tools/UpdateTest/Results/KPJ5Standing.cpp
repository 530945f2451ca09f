// How the projects of a run stand against the baseline, the known problems and the history.
#include "Tools/UpdateTest/Results/KPJ5Standing.h"

#include <algorithm>
#include <unordered_set>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

// Sets a run's records against up to three optional inputs: baseline, known problems and history.
// StandRun prepares the shared TKPJ5RunStanding first (day, path-sorted baseline, history),
// because StandProject reads all of it for each record. One pass then tallies changes and excuses,
// and marks which baseline projects and known entries were met. What stayed unmarked afterwards is
// checked for gone projects and unmatched-entry warnings.
TKPJ5ProjectStanding StandProject(const TKPJ5RunStanding& standing, const TKPJ5ProjectRecord& record) {
  TKPJ5ProjectStanding project;
  if (standing.Known) {
    project.Known = standing.Known->Match(record);
    if (project.Known) project.KnownExpired = TKPJ5KnownProblems::Expired(*project.Known, standing.Today);
  }
  if (standing.Baseline) {
    const auto& order = standing.BaselineByPath;
    // The search yields the first path not less than the record's, which may be a different one or
    // the end, hence the equality test below.
    const auto found =
        std::lower_bound(order.begin(), order.end(), std::string_view(record.Path),
                         [](const TKPJ5EarlierProject* p, std::string_view path) { return p->Path < path; });
    project.Baseline = found != order.end() && (*found)->Path == record.Path ? *found : nullptr;
    project.Change = ClassifyChange(record, project.Baseline);
    // With either hash empty, FileChanged stays without a value, which differs from false (both
    // known and equal).
    if (project.Baseline && !project.Baseline->Sha256.empty() && !record.Sha256.empty())
      project.FileChanged = project.Baseline->Sha256 != record.Sha256;
  }
  if (standing.History) project.History = standing.History->ViewOf(record);
  return project;
}

// Adds to `counts` without clearing it, so values already there stay in the totals.
TKPJ5RunStanding StandRun(const TKPJ5StandingInputs& inputs, const IKPJ5RecordSource& records,
                          const TKPJ5HistoryRun& run, const Text& projectFolder,
                          const std::vector<Text>& unlistedFolders, TToolRunCounts& counts) {
  TKPJ5RunStanding standing;
  standing.Baseline = inputs.Baseline;
  standing.Known = inputs.Known;
  standing.Today = run.Start.substr(0, 10);
  if (inputs.Baseline) {
    for (const TKPJ5EarlierProject& project : inputs.Baseline->Projects)
      standing.BaselineByPath.push_back(&project);
    // Stable: of a path given twice the first stands, as a lookup finds it.
    std::stable_sort(
        standing.BaselineByPath.begin(), standing.BaselineByPath.end(),
        [](const TKPJ5EarlierProject* a, const TKPJ5EarlierProject* b) { return a->Path < b->Path; });
  }
  if (inputs.History) {
    // The run is added before its projects, and each project before its view is taken, so that the
    // view includes this run.
    inputs.History->AddRun(run);
    standing.History = inputs.History;
  }
  std::vector<int> matched(inputs.Known ? inputs.Known->Entries().size() : 0, 0);
  // The baseline's projects this run has.
  std::vector<bool> here(inputs.Baseline ? inputs.Baseline->Projects.size() : 0, false);
  records.ForEach([&](const TKPJ5ProjectRecord& record) {
    if (inputs.History) inputs.History->AddProject(record);
    const TKPJ5ProjectStanding project = StandProject(standing, record);
    // The matched entry's distance from the first is its index: the third entry gives 2. Expired
    // entries are counted too, as their warning reports the number.
    if (project.Known) ++matched[project.Known - inputs.Known->Entries().data()];
    if (project.History.Flaky) ++standing.Flaky;
    const bool abnormal = IsAbnormalOutcome(record.Outcome);
    if (project.Excused()) {
      ++standing.KnownProjects;
      ++(abnormal ? counts.KnownAbnormal : counts.KnownUnprocessed);
    }
    // Leaves this record only. Without a baseline, Change keeps its default Unchanged, which would
    // otherwise be counted below.
    if (!inputs.Baseline) return;
    if (project.Baseline) here[project.Baseline - inputs.Baseline->Projects.data()] = true;
    switch (project.Change) {
      case TKPJ5Change::NewProblem:
        ++standing.Changes.NewProblems;
        break;
      case TKPJ5Change::ChangedProblem:
        ++standing.Changes.ChangedProblems;
        break;
      case TKPJ5Change::SameProblem:
        ++standing.Changes.SameProblems;
        // An excused project was already counted as known above, so it is left out here and adds
        // to only one of the four counts.
        if (!project.Excused()) ++(abnormal ? counts.SameAbnormal : counts.SameUnprocessed);
        break;
      case TKPJ5Change::Fixed:
        ++standing.Changes.Fixed;
        break;
      case TKPJ5Change::NewProject:
        ++standing.Changes.NewProjects;
        break;
      case TKPJ5Change::Unchanged:
        ++standing.Changes.Unchanged;
        break;
    }
  });

  if (inputs.Baseline) {
    // Projects of the baseline that this run did not take up while their files are still
    // there (another shard's, or not run) are not gone.
    const auto& projects = inputs.Baseline->Projects;
    for (size_t i = 0; i < projects.size(); ++i) {
      // The disk is asked only about projects the run did not have.
      if (!here[i] && !FileExists(projectFolder + projects[i].Path))
        standing.Gone.push_back(projects[i].Path);
    }
    standing.Changes.Gone = static_cast<int>(standing.Gone.size());
    // The views point into the baseline's own texts, which outlive this set.
    const std::unordered_set<std::string_view> before(inputs.Baseline->UnlistedFolders.begin(),
                                                      inputs.Baseline->UnlistedFolders.end());
    for (const Text& folder : unlistedFolders) {
      if (before.count(folder)) ++counts.SameUnprocessed;
    }
  }

  if (inputs.Known) {
    const auto& entries = inputs.Known->Entries();
    for (size_t e = 0; e < entries.size(); ++e) {
      const TKPJ5KnownEntry& entry = entries[e];
      // Expiry is tested first, so an entry gives one warning at most: expired with 0 or 3 matches
      // warns as expired, still valid with 0 as unmatched, still valid with 3 not at all.
      if (TKPJ5KnownProblems::Expired(entry, standing.Today)) {
        standing.KnownWarnings.push_back({entry.Line, true,
                                          Format(KPJ5Text::KnownExpired, inputs.Known->FileName(), entry.Line,
                                                 entry.Glob, entry.Expires, matched[e])});
      } else if (matched[e] == 0) {
        standing.KnownWarnings.push_back(
            {entry.Line, false,
             Format(KPJ5Text::KnownUnmatched, inputs.Known->FileName(), entry.Line, entry.Glob)});
      }
    }
  }
  return standing;
}

TKPJ5RunStanding StandRun(const TKPJ5StandingInputs& inputs, const std::vector<TKPJ5ProjectRecord>& records,
                          const TKPJ5HistoryRun& run, const Text& projectFolder,
                          const std::vector<Text>& unlistedFolders, TToolRunCounts& counts) {
  TKPJ5RunStanding standing =
      StandRun(inputs, TKPJ5RecordList(records), run, projectFolder, unlistedFolders, counts);
  standing.Projects.reserve(records.size());
  // A second pass, after the whole run is in the history. StandProject takes the standing as
  // const, so no tally is counted twice.
  for (const TKPJ5ProjectRecord& record : records)
    standing.Projects.push_back(StandProject(standing, record));
  return standing;
}
