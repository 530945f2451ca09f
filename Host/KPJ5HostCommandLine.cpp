// The host program's command line.
#include "Host/KPJ5HostCommandLine.h"

#include <string>
#include <vector>

#include "Platform/FileSystem.h"

namespace {
bool Is(const Text& argument, const char* option) { return argument == option; }

}  // namespace

Text HostUsage() {
  return "usage: kpj5host [--run-tool] [--tool LIBRARY] [--migrations FOLDER]\n"
         "                [--config FILE | --reports DIR --projects DIR] [--password-file FILE]\n"
         "                [--progress auto|always|never] [--quiet] [--keep-going] [--resume]\n"
         "                [--shard K/N] [--jobs N] [--timeout SECONDS] [--help] [--version]\n"
         "       kpj5host --merge-reports OUT SHARD... [--progress MODE] [--quiet]\n"
         "\n"
         "  --run-tool            call the upgrade-test tool once without showing the window, then exit\n"
         "  --tool LIBRARY        the tool library (default: libUpdateTest.so beside kpj5host)\n"
         "  --migrations FOLDER   the migration scripts (default: $KPJ5HOST_MIGRATIONS, else migrations/)\n"
         "  --config FILE         read FILE instead of UpdateTest.ini beside kpj5host\n"
         "  --reports DIR         the report folder (with --projects, instead of an INI file)\n"
         "  --projects DIR        the project folder (with --reports)\n"
         "  --password-file FILE  PATTERN<TAB>PASSWORD lines for protected projects (mode 600)\n"
         "  --progress MODE       progress on standard error: auto (a terminal only), always, never\n"
         "  --quiet               errors only on standard error\n"
         "  --keep-going          an error while comparing one project becomes its error report\n"
         "  --jobs N              N worker processes (1 to 256; default 1: all in this process)\n"
         "  --timeout SECONDS     time a worker may take over one project (default 600)\n"
         "  --resume              keep the report tree and go on where its journal ends\n"
         "  --shard K/N           only the K-th of N slices of the sorted project list\n"
         "  --merge-reports OUT SHARD...  join the shards' report folders into OUT (implies --run-tool)\n"
         "  --help                this text\n"
         "  --version             the version\n"
         "\n"
         "Exit codes of --run-tool: 0 every project processed and none abnormal, 1 nothing run,\n"
         "2 the tool cannot be loaded, 3 an error ended the run, 4 abnormal projects,\n"
         "5 projects that could not be processed, 64 a wrong command line.\n";
}

Text HostVersionLine() { return Text("kpj5host ") + KPJ5_VERSION + "\n"; }

bool ParseHostCommandLine(const std::vector<Text>& arguments, TKPJ5HostCommandLine& line, Text& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    // The option's value: the next argument, not empty, or an error naming the option.
    const auto value = [&](Text& target) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = "kpj5host: " + argument + " needs a value";
        return false;
      }
      target = arguments[++i];
      return true;
    };
    Text text;
    if (Is(argument, "--run-tool")) {
      line.RunTool = true;
    } else if (Is(argument, "--help") || Is(argument, "-h")) {
      line.Help = true;
    } else if (Is(argument, "--version")) {
      line.Version = true;
    } else if (Is(argument, "--quiet")) {
      line.RunOptions.Quiet = true;
    } else if (Is(argument, "--tool")) {
      if (!value(text)) return false;
      line.ToolLibrary = ExpandFileName(text);
    } else if (Is(argument, "--migrations")) {
      if (!value(text)) return false;
      line.MigrationFolder = IncludeTrailingPathDelimiter(ExpandFileName(text));
    } else if (Is(argument, "--config")) {
      if (!value(text)) return false;
      line.RunOptions.ConfigFile = ExpandFileName(text);
    } else if (Is(argument, "--reports")) {
      if (!value(text)) return false;
      line.RunOptions.ReportFolder = ExpandFileName(text);
    } else if (Is(argument, "--projects")) {
      if (!value(text)) return false;
      line.RunOptions.ProjectFolder = ExpandFileName(text);
    } else if (Is(argument, "--password-file")) {
      if (!value(text)) return false;
      line.RunOptions.PasswordFile = ExpandFileName(text);
    } else if (Is(argument, "--keep-going")) {
      line.RunOptions.KeepGoing = true;
    } else if (Is(argument, "--jobs") || Is(argument, "--timeout") || Is(argument, "--worker")) {
      if (!value(text)) return false;
      const bool worker = Is(argument, "--worker");
      int number = 0;
      const int highest = Is(argument, "--jobs") ? kMaxJobs : 999999999;
      if (!TryDecimalToInt(text, worker ? 0 : 1, highest, number)) {
        error = "kpj5host: " + argument + " takes a number from " + (worker ? "0" : "1") + " to " +
                IntToStr(highest) + ", not '" + text + "'";
        return false;
      }
      (worker ? line.RunOptions.WorkerChannel
              : Is(argument, "--jobs") ? line.RunOptions.Jobs : line.RunOptions.Timeout) = number;
    } else if (Is(argument, "--resume")) {
      line.RunOptions.Resume = true;
    } else if (Is(argument, "--shard")) {
      if (!value(text)) return false;
      TKPJ5Shard shard;
      if (!ParseShard(text, shard)) {
        error = "kpj5host: --shard takes K/N with 1 <= K <= N, not '" + text + "'";
        return false;
      }
      line.RunOptions.Shard = shard;
    } else if (Is(argument, "--merge-reports")) {
      // The output folder, then every argument up to the next option.
      if (!value(text)) return false;
      line.RunOptions.MergeOutput = ExpandFileName(text);
      while (i + 1 < arguments.size() && arguments[i + 1].rfind("--", 0) != 0) {
        if (arguments[i + 1].empty()) {
          error = "kpj5host: --merge-reports takes no empty folder";
          return false;
        }
        line.RunOptions.MergeShards.push_back(ExpandFileName(arguments[++i]));
      }
      if (line.RunOptions.MergeShards.empty()) {
        error = "kpj5host: --merge-reports needs OUT and at least one shard folder";
        return false;
      }
      line.RunTool = true;
    } else if (Is(argument, "--progress")) {
      if (!value(text)) return false;
      if (text == "auto") {
        line.RunOptions.Progress = TKPJ5ProgressMode::Auto;
      } else if (text == "always") {
        line.RunOptions.Progress = TKPJ5ProgressMode::Always;
      } else if (text == "never") {
        line.RunOptions.Progress = TKPJ5ProgressMode::Never;
      } else {
        error = "kpj5host: --progress takes auto, always or never, not '" + text + "'";
        return false;
      }
    } else {
      error = "kpj5host: unknown argument '" + argument + "'";
      return false;
    }
  }
  const TToolRunOptions& options = line.RunOptions;
  if (options.ReportFolder.empty() != options.ProjectFolder.empty()) {
    error = "kpj5host: --reports and --projects go together";
    return false;
  }
  if (!options.ConfigFile.empty() && !options.ReportFolder.empty()) {
    error = "kpj5host: --config and --reports/--projects exclude each other";
    return false;
  }
  if (!options.MergeOutput.empty() &&
      (!options.ConfigFile.empty() || !options.ReportFolder.empty() || options.Resume || options.Shard)) {
    error = "kpj5host: --merge-reports excludes --config, --reports/--projects, --resume and --shard";
    return false;
  }
  return true;
}

int HostExitCode(const TKPJ5ToolResult& result) {
  switch (result.Outcome) {
    case TKPJ5ToolOutcome::Succeeded:
      if (!result.HasCounts) return kExitSuccess;
      // Stopped by a signal: as a shell reports a process that the signal ended.
      if (result.Counts.StopSignal > 0) return 128 + result.Counts.StopSignal;
      if (result.Counts.OpeningErrors + result.Counts.Skipped + result.Counts.Failed +
              result.Counts.UnlistedFolders >
          0) {
        return kExitUnprocessed;
      }
      if (result.Counts.Abnormal + result.Counts.NoTotal > 0) return kExitAbnormal;
      return kExitSuccess;
    case TKPJ5ToolOutcome::Failed:
      return kExitFalse;
    case TKPJ5ToolOutcome::NotLoadable:
      return kExitNotLoadable;
    case TKPJ5ToolOutcome::Error:
      return kExitError;
  }
  return kExitError;
}
