// The host program's command line: its table, the reading of what it asks for, and the exit
// code of a call of the tool.
#include "Host/KPJ5HostCommandLine.h"

#include <string>
#include <vector>

#include "Platform/FileSystem.h"

namespace {
// The program's messages of a wrong command line (the unit's own are in TarvoCommandLine.h).
constexpr char SBadNumber[] = "“%s” 的值 “%s” 无效：应为 %d 到 %d 的整数";
constexpr char SBadProgress[] = "“--progress” 的值 “%s” 无效：应为 auto、always、never 或 json";
constexpr char SBadShard[] = "“--shard” 的值 “%s” 无效：应为 K/N（1 ≤ K ≤ N）、auto 或 auto/N";
constexpr char SExtraArgument[] = "多余的参数 “%s”";
constexpr char SEmptyShard[] = "--merge-reports 的分片文件夹名不能为空";
constexpr char SNoShards[] = "--merge-reports 需要 OUT 和至少一个分片文件夹";
constexpr char SReportsAlone[] = "--reports 和 --projects 须一起给出";
constexpr char SConfigAndFolders[] = "--config 与 --reports/--projects 不能同时给出";
constexpr char SBadFailOn[] = "“--fail-on” 的值 “%s” 无效：应为 any 或 new";
constexpr char SMergeExcludes[] =
    "--merge-reports 不能与 --config、--reports/--projects、--resume、--shard、--shard-by-time、--only、"
    "--exclude、--rerun-failed 或 --max-fail 同时给出";
constexpr char SShardByTimeAlone[] = "--shard-by-time 须与 --shard 一起给出";
constexpr char SMergeExcludesBaseline[] = "--merge-reports 不能与 --baseline、--history 或 --known 同时给出";

// These keys tie the rows of kOptions to the cases in TakeOption. A new option needs a key, a row
// and a case; the order does not matter, as each row names its key.
enum THostOption {
  kRunTool,
  kTool,
  kMigrations,
  kConfig,
  kReports,
  kProjects,
  kPasswordFile,
  kProgress,
  kQuiet,
  kKeepGoing,
  kJobs,
  kTimeout,
  kRetries,
  kResume,
  kShard,
  kShardByTime,
  kOnly,
  kExclude,
  kRerunFailed,
  kMaxFail,
  kMergeReports,
  kBaseline,
  kFailOn,
  kHistory,
  kKnown,
  kWorker,
};

// The usage forms are plain text, so an option renamed or added in kOptions has to be changed here
// by hand as well.
const char* const kSynopsis[] = {
    "[--run-tool] [--tool LIBRARY] [--migrations FOLDER]\n"
    "[--config FILE | --reports DIR --projects DIR]\n"
    "[--password-file FILE] [--progress auto|always|never|json]\n"
    "[--quiet] [--keep-going] [--resume]\n"
    "[--shard K/N|auto|auto/N [--shard-by-time RESULTS]]\n"
    "[--only GLOB]... [--exclude GLOB]...\n"
    "[--rerun-failed RESULTS] [--max-fail N]\n"
    "[--jobs N] [--timeout SECONDS] [--retries N] [--baseline PATH]\n"
    "[--fail-on any|new] [--history FILE] [--known FILE]",
    "--merge-reports OUT SHARD... [--progress MODE] [--quiet]",
    "--help | --version",
};

// The worker's channel is hidden: the host gives it to the workers it starts.
const TOptionDef kOptions[] = {
    {.Name = "--run-tool", .Help = "不显示窗口，调用一次升级测试工具后退出", .Key = kRunTool},
    {.Name = "--tool",
     .Value = "LIBRARY",
     .Help = "升级测试工具库（默认为 kpj5host 旁边的 libUpdateTest.so，没有时为安装目录 lib/kpj5/ 中的）",
     .Key = kTool,
     .Completion = TCompletion::File},
    {.Name = "--migrations",
     .Value = "FOLDER",
     .Help = "升级脚本文件夹（默认为环境变量 KPJ5HOST_MIGRATIONS，否则为 kpj5host 旁边的 "
             "migrations/，没有时为安装目录 share/kpj5/migrations/）",
     .Key = kMigrations,
     .Completion = TCompletion::Folder},
    {.Name = "--config",
     .Value = "FILE",
     .Help = "读 FILE，而不是 kpj5host 旁边的 UpdateTest.ini",
     .Key = kConfig,
     .Completion = TCompletion::File},
    {.Name = "--reports",
     .Value = "DIR",
     .Help = "报告文件夹（与 --projects 一起，代替 INI 文件）",
     .Key = kReports,
     .Completion = TCompletion::Folder},
    {.Name = "--projects",
     .Value = "DIR",
     .Help = "工程文件夹（与 --reports 一起）",
     .Key = kProjects,
     .Completion = TCompletion::Folder},
    {.Name = "--password-file",
     .Value = "FILE",
     .Help = "受密码保护的工程的密码，每行 PATTERN<TAB>PASSWORD（文件权限须为 600）",
     .Key = kPasswordFile,
     .Completion = TCompletion::File},
    {.Name = "--progress",
     .Value = "MODE",
     .Help =
         "标准错误上的进度：auto（仅当它是终端）、always 或 never；json：标准输出上的 JSON Lines，供程序读取",
     .Key = kProgress,
     .Completion = TCompletion::Choice,
     .Choices = "auto always never json"},
    {.Name = "--quiet", .Help = "标准错误上只写错误", .Key = kQuiet},
    {.Name = "--keep-going", .Help = "比较某个工程时出错，错误写进它的报告，运行继续", .Key = kKeepGoing},
    {.Name = "--jobs",
     .Value = "N",
     .Help = "用 N 个工作进程（1 到 256；默认 1：都在本进程中）",
     .Key = kJobs},
    {.Name = "--timeout",
     .Value = "SECONDS",
     .Help = "工作进程处理一个工程最多可用的秒数（默认 600）",
     .Key = kTimeout},
    {.Name = "--retries",
     .Value = "N",
     .Help =
         "使用工作进程时，工作进程异常终止或超时的工程在另一个工作进程中重试，最多 N 次（0 到 10；默认 0）",
     .Key = kRetries},
    {.Name = "--resume", .Help = "保留报告树，从其日志结束处继续", .Key = kResume},
    {.Name = "--shard",
     .Value = "K/N",
     .Help = "只处理排序后的工程列表 N 份中的第 K 份；auto 或 auto/N：K 和 N 取自 CI 的环境变量",
     .Key = kShard},
    {.Name = "--shard-by-time",
     .Value = "RESULTS",
     .Help = "与 --shard 一起：按之前一次运行的 results.json（或它的报告文件夹）中的用时分片",
     .Key = kShardByTime,
     .Completion = TCompletion::File},
    {.Name = "--only",
     .Value = "GLOB",
     .Help = "只处理相对路径与 GLOB 匹配的工程（可重复；不区分大小写）",
     .Key = kOnly},
    {.Name = "--exclude",
     .Value = "GLOB",
     .Help = "不处理相对路径与 GLOB 匹配的工程（可重复；不区分大小写）",
     .Key = kExclude},
    {.Name = "--rerun-failed",
     .Value = "RESULTS",
     .Help = "只处理之前一次运行的 results.json（或它的报告文件夹）中有问题的工程",
     .Key = kRerunFailed,
     .Completion = TCompletion::File},
    {.Name = "--max-fail",
     .Value = "N",
     .Help = "有问题的工程达到 N 个后不再开始新的工程（其余的记为没有运行；退出状态 5）",
     .Key = kMaxFail},
    {.Name = "--merge-reports",
     .Value = "OUT SHARD...",
     .Help = "把各分片的报告文件夹合并到 OUT（隐含 --run-tool）；其后直到下一个选项的参数都是分片文件夹",
     .Key = kMergeReports,
     .Completion = TCompletion::Folder},
    {.Name = "--baseline",
     .Value = "PATH",
     .Help = "与之前的一次运行比较：它的 results.json，或它的报告文件夹",
     .Key = kBaseline,
     .Completion = TCompletion::File},
    {.Name = "--fail-on",
     .Value = "WHICH",
     .Help = "哪些问题使运行失败（退出状态 4、5）：any（默认），或 new（与 --baseline 相比新出现或有变化的）",
     .Key = kFailOn,
     .Completion = TCompletion::Choice,
     .Choices = "any new"},
    {.Name = "--history",
     .Value = "FILE",
     .Help = "运行的历史（JSON Lines）：运行前读入，运行完成时追加一行",
     .Key = kHistory,
     .Completion = TCompletion::File},
    {.Name = "--known",
     .Value = "FILE",
     .Help = "已知问题，每行 GLOB<TAB>OUTCOME<TAB>REASON<TAB>TICKET<TAB>EXPIRES",
     .Key = kKnown,
     .Completion = TCompletion::File},
    {.Name = "--worker", .Value = "FD", .Key = kWorker},
};

// These texts describe what HostExitCode returns, so the two must change together. The last row
// carries its own label, 128+N, because that status is a sum and not one fixed value.
const TExitStatusDef kExitStatus[] = {
    {kExitSuccess, "工具返回“是”；批量运行时：每个工程都已处理，没有异常工程"},
    {kExitFalse,
     "工具返回“否”，没有运行什么（缺少文件夹或设置项，原因在标准错误上），或没有显示器来显示主窗口"},
    {kExitNotLoadable, "工具库无法加载，或没有入口 ExecuteKPJ5UpdateTest"},
    {kExitError, "出错而结束（错误信息在标准错误上）"},
    {kExitAbnormal,
     "批量运行结束，至少一个工程异常（总价超出允许误差，或没有总价记录）；已知问题（--known）不计，"
     "给出 --fail-on new 时与基线相同的问题也不计"},
    {kExitUnprocessed,
     "批量运行结束，至少一个工程无法处理（打不开、缺少密码或失败），或有文件夹无法列出，或 --max-fail "
     "使工程没有运行；5 优先于 4；不计的问题同 4"},
    {kExitUsage, "命令行有误"},
    {kExitSignal, "信号 N（SIGINT、SIGTERM、SIGHUP）使批量运行提前停止：130、143、129", "128+N"},
};

const TTermDef kEnvironment[] = {
    {"KPJ5HOST_MIGRATIONS", "升级脚本文件夹（--migrations 优先）"},
    {"RDMEngine", "数据引擎库的路径，在工具库和 kpj5host 旁边以及安装目录中都没有 libRDMEngine.so 时使用"},
    {"DISPLAY, WAYLAND_DISPLAY", "有显示器：不给 --run-tool 时显示主窗口"},
    {"QT_QPA_PLATFORM", "Qt 的平台；没有显示器时默认为 offscreen"},
    {"TMPDIR", "临时文件夹，主程序的工作目录 kpj5host-<uid>/ 在其中"},
    {"XDG_RUNTIME_DIR", "Qt 的运行时文件夹；未设置时 kpj5host 在临时文件夹中自建一个，结束时删除"},
};

// The paths are joined to the macros by literal concatenation, so the macros must expand to string
// literals.
const TTermDef kFiles[] = {
    {"UpdateTest.ini",
     "kpj5host 旁边的无人值守运行设置（[PathConfig] 的 LogPath 和 UpdateFilePath）；--config 给出别的文件"},
    {KPJ5_LIBDIR_FROM_BINDIR "/libUpdateTest.so",
     "安装后的升级测试工具库，相对于 kpj5host 所在的目录（构建目录中在 kpj5host 旁边）"},
    {KPJ5_LIBDIR_FROM_BINDIR "/libRDMEngine.so", "安装后的数据引擎，在工具库旁边"},
    {KPJ5_DATADIR_FROM_BINDIR "/migrations/", "安装后的升级脚本，unit/ 和 bid/ 两个文件夹"},
    {"$TMPDIR/kpj5host-<uid>/", "主程序的工作目录：每个打开的工程一个文件夹，关闭时删除"},
};

// One table serves both as the grammar that ParseHostCommandLine hands to the parser and as the
// program description that HostProgram gives out. The designated initializers must stay in the
// order in which the struct declares its members.
const TProgramDef kTable = {
    .Name = "kpj5host",
    .Version = KPJ5_VERSION,
    .Date = KPJ5_RELEASE_DATE,
    .Summary = "打开并升级工程文件、运行升级测试工具的宿主程序",
    .Synopsis = kSynopsis,
    .Description =
        "kpj5host 代替定价软件，作为升级测试工具运行的宿主：它打开单位工程和招投标工程文件，\n"
        "用升级脚本升级其中的数据模型，并调用工具库唯一的入口 ExecuteKPJ5UpdateTest。\n"
        "它从不写用户的工程文件。\n\n"
        "不给 --run-tool 时显示主窗口，菜单“工具 → 升级测试”运行工具；没有显示器时在标准错误上\n"
        "说明并以 1 退出。给出 --run-tool 时不显示窗口，调用一次工具：--projects 和 --reports\n"
        "（或 INI 文件）给出文件夹时无人值守地批量运行。\n\n"
        "也接受 Qt 自己的选项（如 -platform offscreen）。没有显示器（DISPLAY 和 WAYLAND_DISPLAY\n"
        "都未设置）且没有给出 QT_QPA_PLATFORM 或 -platform 时，使用 Qt 的 offscreen 平台。",
    .Options = kOptions,
    .OperandCompletion = TCompletion::Folder,
    .ExitStatus = kExitStatus,
    .Environment = kEnvironment,
    .Files = kFiles,
    .SeeAlso = "kpj5samples(1), tarvozip(1)",
};

// Reads an option's value as an integer. The same bounds go to the check and into the message, so
// the user is told the range that was applied. `argument.Option` must be set, because the message
// names it.
int Number(const TArgument& argument, int lowest, int highest) {
  int number = 0;
  if (!TryDecimalToInt(Text(argument.Value), lowest, highest, number)) {
    throw ECommandLine(
        Format(SBadNumber, Text(argument.Option->Name), Text(argument.Value), lowest, highest));
  }
  return number;
}

// The match is exact, so a word in another case, such as "Auto", is refused like any unknown one.
TKPJ5ProgressMode Progress(const Text& value) {
  if (value == "auto") return TKPJ5ProgressMode::Auto;
  if (value == "always") return TKPJ5ProgressMode::Always;
  if (value == "never") return TKPJ5ProgressMode::Never;
  if (value == "json") return TKPJ5ProgressMode::Json;
  throw ECommandLine(Format(SBadProgress, value));
}

// K/N, or "auto" or "auto/N" for an engine that tells the index alone.
void TakeShard(const TArgument& argument, TToolRunOptions& run) {
  const Text value(argument.Value);
  // Clears what an earlier --shard left, so the last one wins whole: "--shard 2/5 --shard auto"
  // must not end with both Shard and ShardAuto set.
  run.Shard.reset();
  run.ShardAuto = false;
  run.ShardCount = 0;
  // ShardCount stays 0 here, which tells that the command line gave no count.
  if (value == "auto") {
    run.ShardAuto = true;
    return;
  }
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. For
  // "auto/8", substr(5) is "8" and ShardCount becomes 8.
  if (value.rfind("auto/", 0) == 0) {
    run.ShardAuto = true;
    if (!TryDecimalToInt(value.substr(5), 1, 999999999, run.ShardCount))
      throw ECommandLine(Format(SBadShard, value));
    return;
  }
  // Parsed into a local first, so run.Shard is set only from a value that ParseShard accepted.
  TKPJ5Shard shard;
  if (!ParseShard(value, shard)) throw ECommandLine(Format(SBadShard, value));
  run.Shard = shard;
}

// Applies one option to the result. Options are taken in command-line order, so a repeated single
// value replaces the earlier one, while --only and --exclude add up. The switch has no default: a
// key without a case would be accepted and do nothing.
void TakeOption(TKPJ5HostCommandLine& line, const TArgument& argument) {
  TToolRunOptions& run = line.RunOptions;
  const Text value(argument.Value);
  switch (argument.Option->Key) {
    case kRunTool:
      line.RunTool = true;
      break;
    case kTool:
      line.ToolLibrary = ExpandFileName(value);
      break;
    case kMigrations:
      // Unlike the other folders, this one is stored with a trailing delimiter.
      line.MigrationFolder = IncludeTrailingPathDelimiter(ExpandFileName(value));
      break;
    case kConfig:
      run.ConfigFile = ExpandFileName(value);
      break;
    case kReports:
      run.ReportFolder = ExpandFileName(value);
      break;
    case kProjects:
      run.ProjectFolder = ExpandFileName(value);
      break;
    case kPasswordFile:
      run.PasswordFile = ExpandFileName(value);
      break;
    case kProgress:
      run.Progress = Progress(value);
      break;
    case kQuiet:
      run.Quiet = true;
      break;
    case kKeepGoing:
      run.KeepGoing = true;
      break;
    case kJobs:
      run.Jobs = Number(argument, 1, kMaxJobs);
      break;
    case kTimeout:
      run.Timeout = Number(argument, 1, 999999999);
      break;
    case kRetries:
      run.Retries = Number(argument, 0, kMaxRetries);
      break;
    case kResume:
      run.Resume = true;
      break;
    case kShard:
      TakeShard(argument, run);
      break;
    case kShardByTime:
      run.ShardByTime = ExpandFileName(value);
      break;
    case kOnly:
      // Kept as typed and not expanded like the file options, because the pattern is matched
      // against relative project paths.
      run.Only.push_back(value);
      break;
    case kExclude:
      run.Exclude.push_back(value);
      break;
    case kRerunFailed:
      run.RerunFailed = ExpandFileName(value);
      break;
    case kMaxFail:
      // The lowest value is 1 because CheckCombinations takes MaxFail above 0 as the sign that the
      // option was given.
      run.MaxFail = Number(argument, 1, 999999999);
      break;
    case kMergeReports:
      // Takes only OUT; the shard folders come as separate arguments, which ParseHostCommandLine
      // collects. Merging is done by the tool, hence RunTool without --run-tool.
      run.MergeOutput = ExpandFileName(value);
      line.RunTool = true;
      break;
    case kBaseline:
      run.Baseline = ExpandFileName(value);
      break;
    case kFailOn:
      if (value == "any") {
        run.FailOn = TKPJ5FailOn::Any;
      } else if (value == "new") {
        run.FailOn = TKPJ5FailOn::New;
      } else {
        throw ECommandLine(Format(SBadFailOn, value));
      }
      break;
    case kHistory:
      run.HistoryFile = ExpandFileName(value);
      break;
    case kKnown:
      run.KnownProblems = ExpandFileName(value);
      break;
    case kWorker:
      // The value is a file descriptor, so 0 is a valid number here.
      run.WorkerChannel = Number(argument, 0, 999999999);
      break;
  }
}

// Options that exclude or need each other.
void CheckCombinations(const TToolRunOptions& options) {
  // True when just one of the two is given. Past this line both are set or both are empty, so the
  // later checks need to look at ReportFolder alone.
  if (options.ReportFolder.empty() != options.ProjectFolder.empty()) throw ECommandLine(SReportsAlone);
  if (!options.ConfigFile.empty() && !options.ReportFolder.empty()) throw ECommandLine(SConfigAndFolders);
  if (!options.MergeOutput.empty() && options.MergeShards.empty()) throw ECommandLine(SNoShards);
  // ShardByTime counts as a selection, so together with --merge-reports it is reported as a merge
  // conflict before the check that it needs --shard is reached.
  const bool selects = !options.Only.empty() || !options.Exclude.empty() || !options.RerunFailed.empty() ||
                       options.MaxFail > 0 || !options.ShardByTime.empty();
  // --progress, --quiet, --jobs and the other options not tested here are accepted together with a
  // merge.
  if (!options.MergeOutput.empty() && (!options.ConfigFile.empty() || !options.ReportFolder.empty() ||
                                       options.Resume || options.Shard || options.ShardAuto || selects)) {
    throw ECommandLine(SMergeExcludes);
  }
  // Either form of --shard will do: K/N sets Shard, the auto forms set ShardAuto.
  if (!options.ShardByTime.empty() && !options.Shard && !options.ShardAuto)
    throw ECommandLine(SShardByTimeAlone);
  if (!options.MergeOutput.empty() &&
      (!options.Baseline.empty() || !options.HistoryFile.empty() || !options.KnownProblems.empty())) {
    throw ECommandLine(SMergeExcludesBaseline);
  }
}
}  // namespace

// The table is a constant with static lifetime, so callers may keep the reference.
const TProgramDef& HostProgram() { return kTable; }

// Turns the arguments into run options in two passes: each argument is applied in order, then the
// combinations are checked on the whole. A wrong command line raises ECommandLine, and only the
// first problem found is reported.
TKPJ5HostCommandLine ParseHostCommandLine(const std::vector<Text>& arguments) {
  const TParsedCommandLine parsed = ParseCommandLine(kTable, arguments);
  TKPJ5HostCommandLine line;
  line.Action = parsed.Action;
  // For any action other than running, the arguments are neither applied nor checked, so a bad
  // combination does not get in the way of --help.
  if (line.Action != TProgramAction::Run) return line;
  // The shard folders of --merge-reports are the arguments up to the next option.
  bool shards = false;
  // In "--merge-reports OUT a b --quiet c", OUT is the option's own value, a and b become shard
  // folders, --quiet closes the list, and c is refused as an extra argument.
  for (const TArgument& argument : parsed.Arguments) {
    if (argument.Option) {
      TakeOption(line, argument);
      // Set anew after every option, so any other option ends the list. A second --merge-reports
      // replaces OUT and adds its folders to those already collected.
      shards = argument.Option->Key == kMergeReports;
    } else if (!shards) {
      throw ECommandLine(Format(SExtraArgument, Text(argument.Value)));
    } else if (argument.Value.empty()) {
      // Refused before ExpandFileName, so an empty name, such as an unset shell variable in
      // quotes, never becomes a shard folder.
      throw ECommandLine(SEmptyShard);
    } else {
      line.RunOptions.MergeShards.push_back(ExpandFileName(Text(argument.Value)));
    }
  }
  // Checked only after the loop, so options that need or exclude each other may come in any order.
  CheckCombinations(line.RunOptions);
  return line;
}

// Maps a tool call to the process exit status. The order of the tests is the precedence: a stop
// signal comes first, then unprocessed projects, then abnormal ones, so a run with both kinds of
// problem reports the unprocessed status.
int HostExitCode(const TKPJ5ToolResult& result, TKPJ5FailOn failOn) {
  const TToolRunCounts& c = result.Counts;
  // With Failed 3, KnownUnprocessed 1 and SameUnprocessed 2, "any" leaves 3 - 1 = 2 and fails the
  // run, while "new" leaves 3 - 1 - 2 = 0 and goes on to the abnormal test. A problem must not be
  // counted as both known and same, or it would be subtracted twice.
  const bool onlyNew = failOn == TKPJ5FailOn::New;
  switch (result.Outcome) {
    case TKPJ5ToolOutcome::Succeeded:
      // Without counts there is nothing to judge by, so the tool's own success decides.
      if (!result.HasCounts) return kExitSuccess;
      // Stopped by a signal: as a shell reports a process that the signal ended.
      if (c.StopSignal > 0) return kExitSignal + c.StopSignal;
      // Known problems never count; the baseline's own only when every problem does.
      if (c.OpeningErrors + c.Skipped + c.Failed + c.UnlistedFolders + c.NotRun - c.KnownUnprocessed -
              (onlyNew ? c.SameUnprocessed : 0) >
          0) {
        return kExitUnprocessed;
      }
      // The same sum for projects that were processed: Abnormal 4, NoTotal 1 and KnownAbnormal 2
      // leave 3, which fails under "any"; with SameAbnormal 3, "new" leaves 0 and the run
      // succeeds.
      if (c.Abnormal + c.NoTotal - c.KnownAbnormal - (onlyNew ? c.SameAbnormal : 0) > 0) return kExitAbnormal;
      return kExitSuccess;
    case TKPJ5ToolOutcome::Failed:
      return kExitFalse;
    case TKPJ5ToolOutcome::NotLoadable:
      return kExitNotLoadable;
    case TKPJ5ToolOutcome::Error:
      return kExitError;
  }
  // Reached only when Outcome holds none of the four values above. Leaving out a default lets the
  // compiler warn when an enumerator is added without a case.
  return kExitError;
}
