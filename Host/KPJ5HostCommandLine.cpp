// The host program's command line.
#include "Host/KPJ5HostCommandLine.h"

#include <string>
#include <vector>

#include "Platform/FileSystem.h"

namespace {
using TApply = bool (*)(TKPJ5HostCommandLine& line, const Text& value, Text& error);

// One option of the command line: its names, the placeholder of its value (none for a flag),
// what it does (one line of the usage), and how it goes into the command line.
struct TOption {
  const char* Name;
  const char* Alias;  // a short name, or nullptr
  const char* Value;  // the value's placeholder in the usage, or nullptr for a flag
  const char* Help;   // nullptr: not shown (the worker's channel)
  TApply Apply;
  bool ThenFolders = false;  // the value is followed by folders, every argument up to the next option
};

bool Number(const Text& option, const Text& text, int lowest, int highest, int& number, Text& error) {
  if (TryDecimalToInt(text, lowest, highest, number)) return true;
  error = "kpj5host: " + option + " takes a number from " + IntToStr(lowest) + " to " + IntToStr(highest) +
          ", not '" + text + "'";
  return false;
}

const TOption kOptions[] = {
    {"--run-tool", nullptr, nullptr, "call the upgrade-test tool once without showing the window, then exit",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.RunTool = true; }},
    {"--tool", nullptr, "LIBRARY", "the tool library (default: libUpdateTest.so beside kpj5host)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.ToolLibrary = ExpandFileName(value);
       return true;
     }},
    {"--migrations", nullptr, "FOLDER",
     "the migration scripts (default: $KPJ5HOST_MIGRATIONS, else migrations/)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.MigrationFolder = IncludeTrailingPathDelimiter(ExpandFileName(value));
       return true;
     }},
    {"--config", nullptr, "FILE", "read FILE instead of UpdateTest.ini beside kpj5host",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.ConfigFile = ExpandFileName(value);
       return true;
     }},
    {"--reports", nullptr, "DIR", "the report folder (with --projects, instead of an INI file)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.ReportFolder = ExpandFileName(value);
       return true;
     }},
    {"--projects", nullptr, "DIR", "the project folder (with --reports)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.ProjectFolder = ExpandFileName(value);
       return true;
     }},
    {"--password-file", nullptr, "FILE", "PATTERN<TAB>PASSWORD lines for protected projects (mode 600)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.PasswordFile = ExpandFileName(value);
       return true;
     }},
    {"--progress", nullptr, "MODE",
     "progress on standard error: auto (a terminal only), always, never; json: JSON Lines on standard output",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       if (value == "auto") {
         line.RunOptions.Progress = TKPJ5ProgressMode::Auto;
       } else if (value == "always") {
         line.RunOptions.Progress = TKPJ5ProgressMode::Always;
       } else if (value == "never") {
         line.RunOptions.Progress = TKPJ5ProgressMode::Never;
       } else if (value == "json") {
         line.RunOptions.Progress = TKPJ5ProgressMode::Json;
       } else {
         error = "kpj5host: --progress takes auto, always, never or json, not '" + value + "'";
         return false;
       }
       return true;
     }},
    {"--quiet", nullptr, nullptr, "errors only on standard error",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.RunOptions.Quiet = true; }},
    {"--keep-going", nullptr, nullptr, "an error while comparing one project becomes its error report",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.RunOptions.KeepGoing = true; }},
    {"--jobs", nullptr, "N", "N worker processes (1 to 256; default 1: all in this process)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       return Number("--jobs", value, 1, kMaxJobs, line.RunOptions.Jobs, error);
     }},
    {"--timeout", nullptr, "SECONDS", "time a worker may take over one project (default 600)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       return Number("--timeout", value, 1, 999999999, line.RunOptions.Timeout, error);
     }},
    {"--retries", nullptr, "N",
     "with workers, try a project whose worker died or passed its time again, up to N times (default 0)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       return Number("--retries", value, 0, kMaxRetries, line.RunOptions.Retries, error);
     }},
    {"--resume", nullptr, nullptr, "keep the report tree and go on where its journal ends",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.RunOptions.Resume = true; }},
    {"--shard", nullptr, "K/N",
     "only the K-th of N slices of the sorted project list; auto[/N]: as the CI says",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       TKPJ5Shard shard;
       // "auto", or "auto/N" for an engine that tells the index alone.
       if (value == "auto" || value.rfind("auto/", 0) == 0) {
         line.RunOptions.Shard.reset();
         line.RunOptions.ShardAuto = true;
         line.RunOptions.ShardCount = 0;
         return value == "auto" ||
                Number("--shard auto/N", value.substr(5), 1, 999999999, line.RunOptions.ShardCount, error);
       }
       if (!ParseShard(value, shard)) {
         error = "kpj5host: --shard takes K/N with 1 <= K <= N, not '" + value + "'";
         return false;
       }
       line.RunOptions.Shard = shard;
       line.RunOptions.ShardAuto = false;
       line.RunOptions.ShardCount = 0;
       return true;
     }},
    {"--shard-by-time", nullptr, "RESULTS",
     "cut the shards by the times of an earlier results.json (or its report folder)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.ShardByTime = ExpandFileName(value);
       return true;
     }},
    {"--only", nullptr, "GLOB",
     "only the projects whose relative path matches GLOB (repeatable; case ignored)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.Only.push_back(value);
       return true;
     }},
    {"--exclude", nullptr, "GLOB",
     "not the projects whose relative path matches GLOB (repeatable; case ignored)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.Exclude.push_back(value);
       return true;
     }},
    {"--rerun-failed", nullptr, "RESULTS",
     "only the problem projects of an earlier results.json (or its report folder)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.RerunFailed = ExpandFileName(value);
       return true;
     }},
    {"--max-fail", nullptr, "N", "after N problem projects start no other (the rest not run; exit 5)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       return Number("--max-fail", value, 1, 999999999, line.RunOptions.MaxFail, error);
     }},
    {"--merge-reports", nullptr, "OUT SHARD...",
     "join the shards' report folders into OUT (implies --run-tool)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.MergeOutput = ExpandFileName(value);
       return line.RunTool = true;
     },
     true},
    {"--baseline", nullptr, "PATH", "compare with an earlier run: its results.json, or its report folder",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.Baseline = ExpandFileName(value);
       return true;
     }},
    {"--fail-on", nullptr, "WHICH",
     "problems that fail the run (exit 4, 5): any (default), or new (new or changed since the baseline)",
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       if (value == "any") {
         line.RunOptions.FailOn = TKPJ5FailOn::Any;
       } else if (value == "new") {
         line.RunOptions.FailOn = TKPJ5FailOn::New;
       } else {
         error = "kpj5host: --fail-on takes any or new, not '" + value + "'";
         return false;
       }
       return true;
     }},
    {"--history", nullptr, "FILE", "the runs' history (JSON Lines): read, and a line appended per run",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.HistoryFile = ExpandFileName(value);
       return true;
     }},
    {"--known", nullptr, "FILE", "known problems: GLOB<TAB>OUTCOME<TAB>REASON<TAB>TICKET<TAB>EXPIRES lines",
     [](TKPJ5HostCommandLine& line, const Text& value, Text&) {
       line.RunOptions.KnownProblems = ExpandFileName(value);
       return true;
     }},
    {"--worker", nullptr, "FD", nullptr,
     [](TKPJ5HostCommandLine& line, const Text& value, Text& error) {
       return Number("--worker", value, 0, 999999999, line.RunOptions.WorkerChannel, error);
     }},
    {"--help", "-h", nullptr, "this text",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.Help = true; }},
    {"--version", nullptr, nullptr, "the version",
     [](TKPJ5HostCommandLine& line, const Text&, Text&) { return line.Version = true; }},
};

const TOption* FindOption(const Text& argument) {
  for (const TOption& option : kOptions) {
    if (argument == option.Name || (option.Alias && argument == option.Alias)) return &option;
  }
  return nullptr;
}

// Options that exclude or need each other.
bool CheckCombinations(const TToolRunOptions& options, Text& error) {
  if (options.ReportFolder.empty() != options.ProjectFolder.empty()) {
    error = "kpj5host: --reports and --projects go together";
    return false;
  }
  if (!options.ConfigFile.empty() && !options.ReportFolder.empty()) {
    error = "kpj5host: --config and --reports/--projects exclude each other";
    return false;
  }
  const bool selects = !options.Only.empty() || !options.Exclude.empty() || !options.RerunFailed.empty() ||
                       options.MaxFail > 0 || !options.ShardByTime.empty();
  if (!options.MergeOutput.empty() && (!options.ConfigFile.empty() || !options.ReportFolder.empty() ||
                                       options.Resume || options.Shard || options.ShardAuto || selects)) {
    error =
        "kpj5host: --merge-reports excludes --config, --reports/--projects, --resume, --shard, "
        "--shard-by-time, "
        "--only, --exclude, --rerun-failed and --max-fail";
    return false;
  }
  if (!options.ShardByTime.empty() && !options.Shard && !options.ShardAuto) {
    error = "kpj5host: --shard-by-time needs --shard";
    return false;
  }
  if (!options.MergeOutput.empty() &&
      (!options.Baseline.empty() || !options.HistoryFile.empty() || !options.KnownProblems.empty())) {
    error = "kpj5host: --merge-reports excludes --baseline, --history and --known";
    return false;
  }
  return true;
}
}  // namespace

Text HostUsage() {
  Text usage =
      "usage: kpj5host [--run-tool] [--tool LIBRARY] [--migrations FOLDER]\n"
      "                [--config FILE | --reports DIR --projects DIR] [--password-file FILE]\n"
      "                [--progress auto|always|never|json] [--quiet] [--keep-going] [--resume]\n"
      "                [--shard K/N|auto|auto/N [--shard-by-time RESULTS]] [--only GLOB]...\n"
      "                [--exclude GLOB]... [--rerun-failed RESULTS] [--max-fail N]\n"
      "                [--jobs N] [--timeout SECONDS] [--retries N] [--baseline PATH]\n"
      "                [--fail-on any|new] [--history FILE] [--known FILE] [--help] [--version]\n"
      "       kpj5host --merge-reports OUT SHARD... [--progress MODE] [--quiet]\n"
      "\n";
  for (const TOption& option : kOptions) {
    if (!option.Help) continue;
    Text left = Text(option.Name) + (option.Value ? Text(" ") + option.Value : Text());
    // The help in a column of its own, a long name pushing it on.
    left += Text(left.size() < 22 ? 22 - left.size() : 2, ' ');
    usage += "  " + left + option.Help + "\n";
  }
  return usage +
         "\n"
         "Exit codes of --run-tool: 0 every project processed and none abnormal, 1 nothing run,\n"
         "2 the tool cannot be loaded, 3 an error ended the run, 4 abnormal projects,\n"
         "5 projects that could not be processed, 64 a wrong command line. Known problems (--known)\n"
         "never count; with --fail-on new only problems new or changed since --baseline do.\n";
}

Text HostVersionLine() { return Text("kpj5host ") + KPJ5_VERSION + "\n"; }

bool ParseHostCommandLine(const std::vector<Text>& arguments, TKPJ5HostCommandLine& line, Text& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    const Text& argument = arguments[i];
    const TOption* option = FindOption(argument);
    if (!option) {
      error = "kpj5host: unknown argument '" + argument + "'";
      return false;
    }
    Text value;
    if (option->Value) {
      if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
        error = "kpj5host: " + argument + " needs a value";
        return false;
      }
      value = arguments[++i];
    }
    if (!option->Apply(line, value, error)) return false;
    if (option->ThenFolders) {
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
    }
  }
  return CheckCombinations(line.RunOptions, error);
}

int HostExitCode(const TKPJ5ToolResult& result, TKPJ5FailOn failOn) {
  const TToolRunCounts& c = result.Counts;
  const bool onlyNew = failOn == TKPJ5FailOn::New;
  switch (result.Outcome) {
    case TKPJ5ToolOutcome::Succeeded:
      if (!result.HasCounts) return kExitSuccess;
      // Stopped by a signal: as a shell reports a process that the signal ended.
      if (c.StopSignal > 0) return 128 + c.StopSignal;
      // Known problems never count; the baseline's own only when every problem does.
      if (c.OpeningErrors + c.Skipped + c.Failed + c.UnlistedFolders + c.NotRun - c.KnownUnprocessed -
              (onlyNew ? c.SameUnprocessed : 0) >
          0) {
        return kExitUnprocessed;
      }
      if (c.Abnormal + c.NoTotal - c.KnownAbnormal - (onlyNew ? c.SameAbnormal : 0) > 0) return kExitAbnormal;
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
