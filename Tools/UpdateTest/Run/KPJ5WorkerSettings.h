// How many worker processes a batch run uses, how long one may take over a project, and how a
// worker is started (the host knows its own program; the tool only adds the channel).
#pragma once

#include <vector>

#include "Platform/Text.h"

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
};
