// The tool library's one exported function, and what the library does when it is loaded and
// unloaded.
#include <cstdio>
#include <exception>
#include <functional>
#include <optional>

#include "Common/KPJ5LibraryUnits.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/FolderLock.h"
#include "Platform/Signals.h"
#include "Shared/RDMEngineUtils.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5ReportMerge.h"
#include "Tools/UpdateTest/Results/KPJ5Standing.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/Run/KPJ5BatchWorker.h"
#include "Tools/UpdateTest/Run/KPJ5HostContract.h"
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "Tools/UpdateTest/UpdateTestConfig.h"
#include "Tools/UpdateTest/Window/KPJ5TestUpdateFrm.h"

namespace {
constexpr char kIniName[] = "UpdateTest.ini";

// How long after a stop signal a supervisor that has not ended by itself is ended at once.
constexpr int kSupervisorLastResortSeconds = 25;

// The two folders of an unattended run, where they were named, and how the INI asks the batch
// to run (texts as written; empty when not given).
struct TRunFolders {
  Text ReportFolder;
  Text ProjectFolder;
  Text IniFileName;  // the INI that named them; empty for the host's options
  Text Jobs;
  Text KeepGoing;
  Text Timeout;
};

// How the batch runs: the host's options over the INI's values over the defaults. False, after
// saying why, for a value of the INI that is no such value.
bool RunSettings(const TToolRunOptions& options, const TRunFolders& folders, TKPJ5RunConsole& console,
                 TKPJ5BatchSettings& settings) {
  const auto bad = [&](const char* key, const Text& value, const char* expected) {
    console.Error(Format(KPJ5Text::BadRunValue, folders.IniFileName, Text(key), value, Text(expected)));
    return false;
  };
  int number = 0;
  settings.KeepGoing = options.KeepGoing;
  if (!folders.KeepGoing.empty()) {
    if (!TryDecimalToInt(folders.KeepGoing, 0, 1, number)) return bad("KeepGoing", folders.KeepGoing, "0 或 1");
    settings.KeepGoing = settings.KeepGoing || number == 1;
  }
  settings.Workers.Jobs = 1;
  if (!folders.Jobs.empty()) {
    if (!TryDecimalToInt(folders.Jobs, 1, 256, number)) return bad("Jobs", folders.Jobs, "1 到 256");
    settings.Workers.Jobs = number;
  }
  if (options.Jobs > 0) settings.Workers.Jobs = options.Jobs;
  if (!folders.Timeout.empty()) {
    if (!TryDecimalToInt(folders.Timeout, 1, 999999999, number)) return bad("Timeout", folders.Timeout, "秒数");
    settings.Workers.TimeoutSeconds = number;
  }
  if (options.Timeout > 0) settings.Workers.TimeoutSeconds = options.Timeout;
  settings.Workers.Command = options.WorkerCommand;
  return true;
}

// The folders the host's options or the INI name; none, after saying why on the console, when
// they name none. `interactive` is set when neither the options nor an INI ask for a run.
std::optional<TRunFolders> FoldersToRun(const TToolRunOptions& options, TKPJ5RunConsole& console,
                                        bool& interactive) {
  interactive = false;
  if (!options.ReportFolder.empty() || !options.ProjectFolder.empty()) {
    TRunFolders folders;
    folders.ReportFolder = options.ReportFolder;
    folders.ProjectFolder = options.ProjectFolder;
    return folders;
  }
  const Text iniFileName = options.ConfigFile.empty() ? GetHostFolder() + kIniName : options.ConfigFile;
  if (!FileExists(iniFileName)) {
    if (options.ConfigFile.empty()) {
      interactive = true;
    } else {
      console.Error(Format(KPJ5Text::NoConfig, iniFileName));
    }
    return std::nullopt;
  }
  const TUpdateTestConfig config(iniFileName);
  if (config.LogPath().empty()) {
    console.Error(
        Format(KPJ5Text::MissingKey, iniFileName, Text("LogPath"), Text(KPJ5Text::ReportFolderWord)));
    return std::nullopt;
  }
  if (config.UpdateFilePath().empty()) {
    console.Error(
        Format(KPJ5Text::MissingKey, iniFileName, Text("UpdateFilePath"), Text(KPJ5Text::ProjectFolderWord)));
    return std::nullopt;
  }
  return TRunFolders{config.LogPath(), config.UpdateFilePath(), iniFileName,
                     config.Jobs(),   config.KeepGoing(),      config.Timeout()};
}

// What the run's results are set against, read whole before anything runs (a baseline in the
// report tree that the run rebuilds included).
struct TStandingFiles {
  std::optional<TKPJ5Baseline> Baseline;
  std::optional<TKPJ5KnownProblems> Known;
  std::optional<TKPJ5History> History;
  TKPJ5StandingInputs Inputs;
};

// Reads what the options name; false, after saying why, when one of them cannot be taken.
bool ReadStandingFiles(const TToolRunOptions& options, TKPJ5RunConsole& console, TStandingFiles& files) {
  try {
    if (!options.Baseline.empty()) files.Baseline.emplace(ReadBaseline(options.Baseline));
    if (!options.KnownProblems.empty()) files.Known.emplace(options.KnownProblems);
    if (!options.HistoryFile.empty()) files.History.emplace(options.HistoryFile);
  } catch (const EKPJ5InputRefused& refused) {  // input of the user's: the run does not start
    console.Error(refused.Message());
    return false;
  }
  if (files.History && files.History->TornLine())
    console.Error(Format(KPJ5Text::HistoryTornLine, options.HistoryFile));
  files.Inputs.Baseline = files.Baseline ? &*files.Baseline : nullptr;
  files.Inputs.Known = files.Known ? &*files.Known : nullptr;
  files.Inputs.History = files.History ? &*files.History : nullptr;
  return true;
}

std::function<void()> WaitingNotice(TKPJ5RunConsole& console, const Text& reportFolder) {
  return [&console, reportFolder] { console.Error(Format(KPJ5Text::ReportFolderBusy, reportFolder)); };
}

// Unattended when the host's options or "UpdateTest.ini" beside the host's executable name the
// folders, else the window. A call that runs nothing says why on standard error.
bool RunUpdateTest() {
  // The host parsed its command line into the options; what the tool checks here is the INI's.
  const TToolRunOptions& options = HostRunOptions();
  if (options.WorkerChannel >= 0) return RunBatchWorker(options.WorkerChannel);
  TKPJ5RunConsole console(options.Progress, options.Quiet);
  if (!options.MergeOutput.empty()) {
    if (!DirectoryExists(options.MergeOutput)) {
      console.Error(Format(KPJ5Text::MissingFolder, Text(KPJ5Text::ReportFolderWord), options.MergeOutput));
      return false;
    }
    const TFolderLock lock(options.MergeOutput, WaitingNotice(console, options.MergeOutput));
    HandRunCounts(MergeShardReports(options.MergeOutput, options.MergeShards, &console));
    return true;
  }
  bool interactive = false;
  const std::optional<TRunFolders> folders = FoldersToRun(options, console, interactive);
  if (interactive && (options.Resume || options.Shard)) {
    console.Error(KPJ5Text::NoBatch);
    return false;
  }
  if (interactive &&
      (!options.Baseline.empty() || !options.HistoryFile.empty() || !options.KnownProblems.empty())) {
    console.Error(KPJ5Text::NoBatchStanding);
    return false;
  }
  if (interactive) return TKPJ5UpdateTestForm::ExecuteModal();
  if (!folders) return false;
  for (const auto& [word, folder] :
       {std::pair<const char*, const Text&>{KPJ5Text::ReportFolderWord, folders->ReportFolder},
        {KPJ5Text::ProjectFolderWord, folders->ProjectFolder}}) {
    if (!DirectoryExists(folder)) {
      console.Error(
          Format(KPJ5Text::MissingFolder, Text(word), folder) +
          (folders->IniFileName.empty() ? Text() : Format(KPJ5Text::NamedIn, folders->IniFileName)));
      return false;
    }
  }
  std::optional<TKPJ5PasswordFile> passwords;
  if (!options.PasswordFile.empty()) passwords.emplace(options.PasswordFile);
  TKPJ5BatchSettings settings;
  if (!RunSettings(options, *folders, console, settings)) return false;
  TStandingFiles standing;
  if (!ReadStandingFiles(options, console, standing)) return false;
  if (standing.Inputs.Baseline || standing.Inputs.Known || standing.Inputs.History)
    settings.Standing = &standing.Inputs;
  settings.Passwords = passwords ? &*passwords : nullptr;
  settings.HostVersion = options.HostVersion;
  // Runs into one report folder take turns: each deletes and rebuilds the tree below it.
  const TFolderLock lock(folders->ReportFolder, WaitingNotice(console, folders->ReportFolder));
  TKPJ5JournalOptions journalOptions;
  journalOptions.ReportFolder = folders->ReportFolder;
  journalOptions.Shard = options.Shard.value_or(TKPJ5Shard());
  journalOptions.Resume = options.Resume;
  journalOptions.HostVersion = options.HostVersion;
  journalOptions.MigrationFolder = options.MigrationFolder;
  journalOptions.Passwords = settings.Passwords;
  journalOptions.Next = &console;
  TKPJ5RunJournal journal(std::move(journalOptions));
  if (!journal.Notice().empty()) console.Error(journal.Notice());
  settings.Observer = &journal;
  settings.Journal = &journal;
  // SIGINT, SIGTERM and SIGHUP (a CI job cancelled or out of time, a closed terminal) stop the
  // run after the projects in flight: its results are written for what was done, and
  // --resume goes on. With workers, the supervisor itself ends them when the grace is over;
  // the alarm is its last resort.
  const bool workers = settings.Workers.Jobs > 1;
  const TStopSignals stopSignals(
      workers ? TStopSignals::Mode::Supervisor : TStopSignals::Mode::Graceful,
      workers ? StopGraceSeconds + kSupervisorLastResortSeconds : StopGraceSeconds);
  return TKPJ5BatchUpdateHelper::RunBatch(folders->ProjectFolder, folders->ReportFolder, true, nullptr,
                                          nullptr, settings);
}

// The units start in dependency order when the library is loaded and stop in reverse.
struct TLibraryLifetime {
  TLibraryLifetime() { InitializeLibraryUnits(); }
  ~TLibraryLifetime() {
    ReleaseRDMEngines();
    FinalizeLibraryUnits();
  }
} gLibraryLifetime;
}  // namespace

// No exception crosses into the host: an error that ends the call is handed to the host
// through the application object, and the call returns false.
extern "C" __attribute__((visibility("default"))) bool ExecuteKPJ5UpdateTest() {
  try {
    return RunUpdateTest();
  } catch (...) {  // the C boundary: nothing of any type may cross it
    Application().SetPendingError(CurrentErrorMessage(UnknownErrorText));
  }
  return false;
}
