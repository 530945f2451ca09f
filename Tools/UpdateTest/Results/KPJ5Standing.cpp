// How the projects of a run stand against the baseline, the known problems and the history.
#include "Tools/UpdateTest/Results/KPJ5Standing.h"

#include <unordered_map>
#include <unordered_set>

#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

TKPJ5RunStanding StandRun(const TKPJ5StandingInputs& inputs, const std::vector<TKPJ5ProjectRecord>& records,
                          const TKPJ5HistoryRun& run, const Text& projectFolder,
                          const std::vector<Text>& unlistedFolders, TToolRunCounts& counts) {
  TKPJ5RunStanding standing;
  standing.Baseline = inputs.Baseline;
  standing.Known = inputs.Known;
  standing.Projects.resize(records.size());
  const Text today = run.Start.substr(0, 10);

  std::unordered_map<std::string_view, const TKPJ5BaselineProject*> baseline;
  if (inputs.Baseline) {
    for (const TKPJ5BaselineProject& project : inputs.Baseline->Projects)
      baseline.emplace(project.Path, &project);
  }
  std::vector<int> matched(inputs.Known ? inputs.Known->Entries().size() : 0, 0);
  std::unordered_set<std::string_view> here;
  for (size_t i = 0; i < records.size(); ++i) {
    const TKPJ5ProjectRecord& record = records[i];
    TKPJ5ProjectStanding& project = standing.Projects[i];
    here.insert(record.Path);
    if (inputs.Known) {
      project.Known = inputs.Known->Match(record);
      if (project.Known) {
        project.KnownExpired = TKPJ5KnownProblems::Expired(*project.Known, today);
        ++matched[project.Known - inputs.Known->Entries().data()];
      }
    }
    const bool abnormal = IsAbnormalOutcome(record.Outcome);
    if (project.Excused()) {
      ++standing.KnownProjects;
      ++(abnormal ? counts.KnownAbnormal : counts.KnownUnprocessed);
    }
    if (!inputs.Baseline) continue;
    const auto found = baseline.find(record.Path);
    project.Baseline = found == baseline.end() ? nullptr : found->second;
    project.Change = ClassifyChange(record, project.Baseline);
    if (project.Baseline && !project.Baseline->Sha256.empty() && !record.Sha256.empty())
      project.FileChanged = project.Baseline->Sha256 != record.Sha256;
    switch (project.Change) {
      case TKPJ5Change::NewProblem:
        ++standing.Changes.NewProblems;
        break;
      case TKPJ5Change::ChangedProblem:
        ++standing.Changes.ChangedProblems;
        break;
      case TKPJ5Change::SameProblem:
        ++standing.Changes.SameProblems;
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
  }

  if (inputs.Baseline) {
    // Projects of the baseline that this run did not take up while their files are still
    // there (another shard's, or not run) are not gone.
    for (const TKPJ5BaselineProject& project : inputs.Baseline->Projects) {
      if (!here.count(project.Path) && !FileExists(projectFolder + project.Path))
        standing.Gone.push_back(project.Path);
    }
    standing.Changes.Gone = static_cast<int>(standing.Gone.size());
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
      if (TKPJ5KnownProblems::Expired(entry, today)) {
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

  if (inputs.History) {
    inputs.History->AddRun(run, records);
    standing.History = inputs.History;
    for (size_t i = 0; i < records.size(); ++i) {
      standing.Projects[i].History = inputs.History->View(records[i].Path);
      if (standing.Projects[i].History.Flaky) ++standing.Flaky;
    }
  }
  return standing;
}
