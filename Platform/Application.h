// The process-wide application object that host, tool and engine share: the host's main
// window, the general error display, the error that ends a call of the tool, and what the
// host's command line asks of the tool's run and how the run came out.
#pragma once

#include <functional>
#include <vector>

#include "Platform/Interfaces.h"
#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

// What the host's command line asks of a call of the tool; empty texts ask nothing.
struct TToolRunOptions {
  Text ConfigFile;    // the INI to read instead of the one beside the host's executable
  Text ReportFolder;  // with ProjectFolder: the two folders, as an INI naming them would
  Text ProjectFolder;
  Text PasswordFile;   // lines PATTERN<TAB>PASSWORD answering the host's password requests
  Text Progress;       // "auto" (also when empty), "always" or "never"
  bool Quiet = false;  // errors only on standard error
  Text HostVersion;
  Text MigrationFolder;    // the host's migration scripts (with a trailing delimiter)
  bool KeepGoing = false;  // an error of one project becomes its error report
  int Jobs = 0;            // worker processes of a batch; 0: as the INI says, else 1
  int Timeout = 0;         // seconds a worker may take over one project; 0: the default
  // How the host starts one of its worker processes (program and arguments), and, in a
  // worker, the channel to its supervisor (-1 in any other process).
  std::vector<Text> WorkerCommand;
  int WorkerChannel = -1;
  bool Resume = false;  // keep the report tree and go on where its journal ends
  Text Shard;           // "K/N": the K-th of N slices of the sorted project list; empty: all
  Text MergeOutput;     // not empty: join the report folders MergeShards into this one instead
  std::vector<Text> MergeShards;
};

// How the projects of the tool's last batch run came out, one count per outcome.
struct TToolRunCounts {
  int Projects = 0;  // every project the run took up
  int Equal = 0;
  int WithinTolerance = 0;
  int Abnormal = 0;  // totals beyond the tolerance
  int NoTotal = 0;   // no total record to compare
  int OpeningErrors = 0;
  int Skipped = 0;  // no password given
  int Failed = 0;   // any other failure of a project
  int UnlistedFolders = 0;  // folders below the project folder that could not be listed
  int StopSignal = 0;       // the signal that stopped the run before its end; 0 when it ended
};

class TARVO_RUNTIME_API TApplication {
 public:
  using TErrorDisplay = std::function<void(const Text& message)>;

  // The host registers its main window here (a counted reference); none unregisters it.
  void SetMainWindow(ComPtr<IInterface> window);
  ComPtr<IInterface> MainWindow() const;

  // The general error display: the host installs one; without it, errors go to stderr.
  void SetErrorDisplay(TErrorDisplay display);
  void ShowError(const Text& message) const;

  // An error that ended a call into the tool, handed to the host across the C boundary.
  void SetPendingError(Text message);
  // Takes the pending error out (true when there was one).
  bool TakePendingError(Text& message);

  // The host sets the options before it calls the tool; they stay until set again.
  void SetToolRunOptions(TToolRunOptions options);
  const TToolRunOptions& ToolRunOptions() const;

  // The tool hands the counts of a finished batch run to the host; taking them clears them.
  void SetToolRunCounts(const TToolRunCounts& counts);
  // True when a run left counts.
  bool TakeToolRunCounts(TToolRunCounts& counts);

 private:
  ComPtr<IInterface> FMainWindow;
  TErrorDisplay FErrorDisplay;
  bool FHasPendingError = false;
  Text FPendingError;
  TToolRunOptions FToolRunOptions;
  bool FHasToolRunCounts = false;
  TToolRunCounts FToolRunCounts;
};

// The one application object of the process.
TARVO_RUNTIME_API TApplication& Application();
