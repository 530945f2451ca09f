// The host program's command line: what it asks for, its table (from which the help, the man
// page and the completion are written), and the exit code of a call of the tool.
#pragma once

#include <vector>

#include "Host/KPJ5HostTool.h"
#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Text.h"
#include "Shared/TarvoCommandLine.h"

// Exit codes of the host program (docs/host.md; their texts are in the program's table).
enum TKPJ5ExitCode {
  kExitSuccess = 0,      // every project processed, none abnormal
  kExitFalse = 1,        // the tool returned false (nothing was run), or no display for the window
  kExitNotLoadable = 2,  // the tool library cannot be loaded or has no entry point
  kExitError = 3,        // an error ended the call
  kExitAbnormal = 4,     // at least one project is abnormal
  kExitUnprocessed = 5,  // at least one project could not be processed
  kExitUsage = 64,       // the command line is wrong
  kExitSignal = 128,     // + N: a signal N (SIGINT, SIGTERM, SIGHUP) stopped the batch run before its end
};

// The most worker processes a run may ask for.
inline constexpr int kMaxJobs = 256;

struct TKPJ5HostCommandLine {
  TProgramAction Action = TProgramAction::Run;
  bool RunTool = false;
  Text ToolLibrary;
  Text MigrationFolder;
  TToolRunOptions RunOptions;
};

// The program's table.
const TProgramDef& HostProgram();

// Parses the arguments after the program's name (Qt's own options already taken out); raises
// ECommandLine naming what is wrong.
TKPJ5HostCommandLine ParseHostCommandLine(const std::vector<Text>& arguments);

// The exit code of a call of the tool: the outcome, and for a call that returned true after a
// batch run, its counts (5 over 4 over 0) of the problems that `failOn` counts.
int HostExitCode(const TKPJ5ToolResult& result, TKPJ5FailOn failOn = TKPJ5FailOn::Any);
