// How a batch run goes: how many worker processes it uses, how long one may take over a
// project and how a worker is started (the host knows its own program; the tool only adds the
// channel), whether one bad project ends the run, where passwords come from, who is told, and
// whether the user asked it to stop.
#pragma once

#include <functional>
#include <vector>

#include "Platform/SecretText.h"
#include "Platform/Text.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Results/KPJ5BatchObserver.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Results/KPJ5Standing.h"
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"

// The number of deaths in a row after which a run with workers stops.
inline constexpr int MaxWorkerDeathsInARow = 5;
// The time the projects in flight have to end once a stop signal came (SIGINT, SIGTERM,
// SIGHUP); then they are stopped.
inline constexpr int StopGraceSeconds = 5;
// The default time a worker may take over one project.
inline constexpr int DefaultProjectTimeout = 600;

struct TKPJ5WorkerSettings {
  int Jobs = 1;  // 1: every project in this process, as the run always did
  int TimeoutSeconds = DefaultProjectTimeout;
  // The program and its first arguments that start a worker; the channel's arguments follow.
  std::vector<Text> Command;
  // The time a worker whose channel has ended has to exit before it is killed.
  int ExitMillis = 10000;
};

// The message of an error that says nothing of itself.
inline constexpr char UnknownErrorText[] = "未知错误";

// What a run takes beyond the driver's arguments; pointers are the caller's and must outlive
// the run.
struct TKPJ5BatchSettings {
  const TKPJ5PasswordFile* Passwords = nullptr;  // asked before the password prompt
  IKPJ5BatchObserver* Observer = nullptr;
  // An error raised while comparing one project becomes that project's error report instead
  // of ending the run (TKPJ5BatchUpdateHelper::IsProjectError).
  bool KeepGoing = false;
  // Worker processes of a batch run (KPJ5BatchSupervisor.h); 1 processes in this process.
  TKPJ5WorkerSettings Workers;
  // When set, asked for a protected project's password instead of the password file and the
  // prompt: true with the password, false to cancel. A worker asks its supervisor this way.
  std::function<bool(const Text& relativePath, TSecretText& password)> AskPassword;
  // The run's journal, shard and resumption (the observer too, handing events on), or none.
  TKPJ5RunJournal* Journal = nullptr;
  // The host's version, as the results files name it; empty when the host does not tell.
  Text HostVersion;
  // Where the projects are extracted (a worker's, for its whole life); none: a folder of the
  // driver's own, removed when the driver goes.
  TKPJ5WorkFolder* WorkFolder = nullptr;
  // When set, asked before each project the run of one process takes up (Workers.Jobs 1):
  // true stops the run there, as a stop signal does, and it is marked stopped by the user.
  std::function<bool()> StopRequested;
  // The baseline, the known problems and the history the run's results are set against, or
  // none; a run that completes appends its line to the history.
  const TKPJ5StandingInputs* Standing = nullptr;
};
