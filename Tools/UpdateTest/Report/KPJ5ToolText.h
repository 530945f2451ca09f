// The tool's messages to the user, in one table: what a run says on standard error, in its
// errors and in its results files. Each is a Format pattern. The reports' own texts are
// KPJ5ReportTexts.h.
#pragma once

namespace KPJ5Text {

// The entry point and its configuration.
inline constexpr char NoConfig[] = "配置文件[%s]不存在";
inline constexpr char MissingKey[] = "配置文件[%s]的[PathConfig]节中没有%s（%s）";
inline constexpr char MissingFolder[] = "%s[%s]不存在或不是文件夹";
inline constexpr char ReportFolderBusy[] = "报告目录[%s]正由另一次运行使用，等它结束后开始";
inline constexpr char NamedIn[] = "（见配置文件[%s]）";
inline constexpr char ReportFolderWord[] = "报告目录";
inline constexpr char ProjectFolderWord[] = "工程目录";
inline constexpr char NoBatch[] =
    "--resume、--shard、--only、--exclude、--rerun-failed、--max-fail 只用于无人值守的批量运行：请用 "
    "--reports/--projects 或配置文件指定目录";
inline constexpr char NoBatchStanding[] =
    "--baseline、--history、--known 只用于无人值守的批量运行：请用 --reports/--projects 或配置文件指定目录";
inline constexpr char BadRunValue[] = "配置文件[%s]的[RunConfig]节中%s的值[%s]无效：应为 %s";

// The batch run: its report tree, its projects and their copies.
// What an earlier run left that this one cannot delete (run folder, entry, reason).
inline constexpr char OldTreeStays[] =
    "无法删除上次运行留下的报告目录[%s]：[%s]删除失败：%s。请让它可以删除，或另选报告目录";
// A project folder that the start of the run would delete (project folder, run folder).
inline constexpr char ProjectsInRunFolder[] =
    "工程目录[%s]位于[%s]之内，而该目录在每次运行开始时都会被删除。请把工程移到别处，或另选报告目录";
// Why a project that the host did not open was skipped.
inline constexpr char SkippedWithoutPassword[] = "工程受密码保护，没有提供密码，已跳过";
inline constexpr char SkippedByHost[] = "主程序没有打开工程，已跳过";
// A copy into "异常工程" that cannot be made (project file, place, reason).
inline constexpr char AbnormalCopyFailed[] = "无法把工程[%s]复制到[%s]：%s";
inline constexpr char AbnormalLinkRefused[] = "它是符号链接，副本不写到链接所指的位置";
// A folder of the report tree that cannot be made (folder, the system's reason).
inline constexpr char ReportFolderFailed[] = "无法建立报告目录[%s]：%s";
inline constexpr char CopyToWorkFolderFailed[] = "复制模型文件[%s]到工作目录失败";
inline constexpr char ReportNameTooLong[] = "报告文件名[%s]有 %d 字节，超过文件系统允许的 %d 字节";
inline constexpr char HostLacks[] = "主程序没有提供%s";
inline constexpr char UnitOpenerCaption[] = "单位工程文件打开接口";
inline constexpr char UnitServiceCaption[] = "单位工程服务";
inline constexpr char UnitServiceInterfaceCaption[] = "单位工程服务接口";
inline constexpr char BidOpenerCaption[] = "招投标工程文件打开接口";
inline constexpr char BidServiceCaption[] = "招投标工程服务";
inline constexpr char BidServiceInterfaceCaption[] = "招投标工程服务接口";
inline constexpr char WorkFolderNotRemoved[] = "无法删除工作目录[%s]，其中可能留有解压的工程数据%s\n";

// Lines on standard error.
inline constexpr char CountsLine[] =
    "共 %d 个工程：相同 %d，在允许误差内 %d，异常 %d，没有总价记录 %d，打不开 %d，跳过 %d，失败 %d";
inline constexpr char StoppedLine[] = "已中断：完成 %d 个，共 %d 个；用 --resume 继续";
// A resumed run: what it took from its journal.
inline constexpr char ResumedLine[] = "已完成 %s 个，继续其余 %s 个";
// The progress line's projects in flight with workers, the longest-running first, and the
// line that a project still in hand after another minute gets where the progress is lines.
inline constexpr char InFlightPart[] = "处理中 %d 个：%s";
inline constexpr char InFlightProject[] = "%s %d 秒";
inline constexpr char StillInHandLine[] = "仍在处理：%s（工作进程 %d，已用 %s）\n";
inline constexpr char MaxFailLine[] =
    "问题工程已达 --max-fail 的 %d 个，运行停止：完成 %d 个，共 %d 个，其余没有运行";
inline constexpr char NotOpenedLine[] = "打不开：%s：%s";
inline constexpr char SkippedLine[] = "跳过：%s：%s";
inline constexpr char FailedLine[] = "失败：%s：%s";
inline constexpr char TimeTaken[] = "（用时 %s）\n";
inline constexpr char UnlistedFoldersLine[] = "无法列出的文件夹 %d 个，其中的工程没有测试\n";
inline constexpr char SummaryFileLine[] = "汇总报告：%s\n";
inline constexpr char ResultsFileLine[] = "结果文件：%s\n";

// Worker processes.
inline constexpr char DiedBySignal[] = "处理工程时进程异常终止（信号 %d）";
inline constexpr char DiedWithCode[] = "处理工程时进程异常终止（退出码 %d）";
inline constexpr char TimedOut[] = "处理工程超时（%d 秒）";
inline constexpr char ChannelFailed[] = "处理工程时与工作进程的通信失败（%s）";
inline constexpr char NotEnded[] = "处理工程时进程失去响应，无法终止";
inline constexpr char TooManyDeaths[] = "工作进程连续 %d 次异常终止，运行已停止（最后一次：%s）";
inline constexpr char CannotStart[] = "无法启动工作进程：%s";
inline constexpr char CannotWait[] = "无法等待工作进程：%s";
inline constexpr char WorkerBug[] = "处理工程时进程内部出错：%s";
inline constexpr char WorkerOutOfMemory[] = "处理工程时进程内存不足：%s";
inline constexpr char RecordNotAsked[] = "工作进程送来了没有交给它的工程的记录";

// The closing lines against a baseline, of known problems and of the history.
inline constexpr char BaselineLine[] =
    "与基线相比：新问题 %d，问题有变化 %d，老问题 %d，已修复 %d，新工程 %d，已消失 %d，没有变化 %d\n";
inline constexpr char KnownLine[] = "已知问题 %d 个（不计入退出码）\n";
inline constexpr char FlakyLine[] = "不稳定的工程 %d 个（文件没有变化，结果却变了）\n";
inline constexpr char PassedOnRetryLine[] = "重试后才通过的工程 %d 个（工作进程异常终止或超时后重试）\n";
inline constexpr char HistoryFileLine[] = "历史记录：%s\n";

// An earlier run's results.json (--baseline, --rerun-failed, --shard-by-time), the known
// problems and the history, read before anything runs. An earlier run's results are named by
// what they were given as (that word, then the file or folder).
inline constexpr char EarlierAsBaseline[] = "基线";
inline constexpr char EarlierAsRerun[] = "--rerun-failed 指定的上次结果";
inline constexpr char EarlierAsShardTimes[] = "--shard-by-time 指定的上次结果";
inline constexpr char EarlierMissing[] = "%s[%s]不存在";
inline constexpr char EarlierNoneIn[] = "%s[%s]中没有结果文件 results.json（也没有 升级报告/results.json）";
inline constexpr char EarlierUnreadable[] = "%s[%s]无法读取：%s";
inline constexpr char EarlierRefused[] = "%s[%s]不是升级测试的结果文件：%s";
// Why (after the JSON reader's own reasons).
inline constexpr char EarlierOtherSchema[] = "格式为 %s，本工具读 %s";
inline constexpr char EarlierNoSchema[] = "没有 schema";
inline constexpr char EarlierNoRunOrProjects[] = "缺少 run 或 projects";
inline constexpr char EarlierProjectIncomplete[] = "工程缺少 path 或 outcome";
inline constexpr char EarlierEmptyPath[] = "工程的 path 为空";
inline constexpr char EarlierUnknownOutcome[] = "未知的结果：%s";
inline constexpr char EarlierBadSeconds[] = "工程的 seconds 小于 0";
inline constexpr char EarlierBadSha256[] = "sha256 不是 SHA-256";
inline constexpr char EarlierTotalsIncomplete[] = "总价缺少 old 或 new";
inline constexpr char EarlierBadEscape[] = "百分号转义不完整：%s";
inline constexpr char EarlierProjectTwice[] = "工程出现两次：%s";
inline constexpr char KnownFileUnreadable[] = "已知问题文件[%s]无法读取：%s";
inline constexpr char KnownBadLine[] = "已知问题文件[%s]第%d行无效：%s";
inline constexpr char KnownExpired[] =
    "已知问题文件[%s]第%d行（%s）已于 %s 过期：它匹配的 %d 个工程重新计入退出码";
inline constexpr char KnownUnmatched[] = "已知问题文件[%s]第%d行（%s）没有匹配任何工程";
inline constexpr char HistoryUnreadable[] = "历史记录[%s]无法读取：%s";
inline constexpr char HistoryBadLine[] = "历史记录[%s]第%d行无效：%s";
inline constexpr char HistoryTornLine[] = "历史记录[%s]的最后一行不完整（写入被中断），已忽略";

// The password file.
inline constexpr char PasswordFileUnreadable[] = "密码文件[%s]无法读取：%s";
inline constexpr char PasswordFileNotRegular[] = "密码文件[%s]不是普通文件";
inline constexpr char PasswordFileNotOwned[] = "密码文件[%s]不属于当前用户";
inline constexpr char PasswordFileNotPrivate[] =
    "密码文件[%s]的权限过宽：同组或其他用户可以访问它（请执行 chmod 600）";
inline constexpr char PasswordFileBadLine[] = "密码文件[%s]第%d行不是“模式<TAB>密码”的格式";

// The journal and resumption.
inline constexpr char NotAJournal[] = "运行日志[%s]无法读取（第%d行）：%s";
inline constexpr char JournalLink[] = "运行日志[%s]是符号链接：续跑不写到链接所指的位置";
inline constexpr char ForeignJournal[] =
    "运行日志[%s]不属于这次运行：%s不同（日志中为[%s]，这次为[%s]）。请另选报告目录，或不带 --resume "
    "重新运行";
inline constexpr char ProjectChanged[] =
    "运行日志[%s]不属于这次运行：工程[%s]在日志记下它的结果之后改变了（%s）。请另选报告目录，或不带 --resume "
    "重新运行";
inline constexpr char UntrustedLines[] =
    "运行日志[%s]中有 %d "
    "行不可信（第%s行：校验不符、无法读取，或结束行之前没有它的开始行），不予采用：其中的工程重新处理";
inline constexpr char SizeChanged[] = "大小由 %s 字节变为 %s 字节";
inline constexpr char BytesChanged[] = "内容不同：SHA-256 由 %s 变为 %s";
inline constexpr char TimeChanged[] = "修改时间由 %s 变为 %s";
inline constexpr char NoMigrationsCaption[] = "未给出迁移脚本目录";
inline constexpr char MigrationsDigestCaption[] = "摘要 %s";
inline constexpr char MigrationsFolderCaption[] = "目录 %s，摘要 %s";
inline constexpr char NoPasswordFileCaption[] = "无密码文件";
inline constexpr char PasswordsCaption[] = "内容指纹 %s";
inline constexpr char PasswordFileCaption[] = "密码文件 %s，内容指纹 %s";
inline constexpr char OtherBoot[] =
    "运行日志[%s]写于系统上次启动之前：断电或死机可能丢失了已写的报告，这次从头运行";

// What a journal does not vouch for, and what a run that resumes it or a merge compares.
inline constexpr char CaptionJournalFormat[] = "日志格式";
inline constexpr char CaptionProjectFolder[] = "工程目录";
inline constexpr char CaptionShard[] = "分片";
inline constexpr char CaptionProjectList[] = "工程清单";
inline constexpr char CaptionToolVersion[] = "工具版本";
inline constexpr char CaptionHostVersion[] = "主程序版本";
inline constexpr char CaptionMigrations[] = "迁移脚本";
inline constexpr char CaptionPasswordFile[] = "密码文件";
inline constexpr char JournalHeaderIncomplete[] = "第一行缺少工程目录、工程数或分片";
inline constexpr char JournalFingerprintsMissing[] = "第一行缺少迁移脚本或密码文件的指纹";
inline constexpr char JournalSliceMismatch[] = "分片的范围与工程数不符";
inline constexpr char JournalHeaderUnsealed[] = "第一行未通过校验";
inline constexpr char JournalNoHeader[] = "第一行不是运行日志的开头";
inline constexpr char JournalNoFirstLine[] = "没有完整的第一行";
inline constexpr char ProjectListCaption[] = "%d 个工程，摘要 %s";
inline constexpr char CaptionShardCount[] = "分片数";
inline constexpr char CaptionOnly[] = "--only 的模式";
inline constexpr char CaptionExclude[] = "--exclude 的模式";
inline constexpr char CaptionRerun[] = "--rerun-failed 的工程";
inline constexpr char CaptionSlicing[] = "分片方式";
inline constexpr char NoPatternsCaption[] = "无";
inline constexpr char NoRerunCaption[] = "不重跑";
inline constexpr char RerunCaption[] = "结果文件 %s 中的 %d 个问题工程，摘要 %s";
inline constexpr char SlicedByCount[] = "按工程数";
inline constexpr char SlicedByTime[] = "按上次运行的时间，摘要 %s";
inline constexpr char JournalRerunIncomplete[] = "第一行的重跑工程不完整";
inline constexpr char JournalLineChanged[] = "这一行在读入之后被改动或截短了";

// Choosing what a run runs, and where its shard comes from: --rerun-failed and --shard-by-time
// read an earlier run's results.json (refused as above).
inline constexpr char EarlierResultsInRunFolder[] =
    "上次运行的结果文件[%s]在这次运行的报告目录[%s]中，运行开始时会删除或改写它：请先把它复制到别处";
inline constexpr char ShardNoVariable[] =
    "--shard auto 没有从环境变量得到分片：TEST_SHARD_INDEX/TEST_TOTAL_SHARDS、CI_NODE_INDEX/CI_NODE_TOTAL、"
    "JOB_COMPLETION_INDEX（需 --shard auto/N）、SLURM_ARRAY_TASK_ID/SLURM_ARRAY_TASK_COUNT 都没有设置";
inline constexpr char ShardVariableBad[] = "环境变量 %s 的值[%s]无效：应为 %d 到 %d 的整数";
inline constexpr char ShardVariableMissing[] = "设置了环境变量 %s，却没有设置 %s";
inline constexpr char ShardTotalDiffers[] = "环境变量 %s 给出 %d 个分片，而 --shard auto/N 给出 %d 个";
inline constexpr char ShardNeedsCount[] = "环境变量 %s 只给出分片的序号：请用 --shard auto/N 给出分片数";
inline constexpr char ShardSlurmTaskApart[] =
    "环境变量 SLURM_ARRAY_TASK_ID 的值[%s]不是从 %d 起、步长 %d 的 %d 个任务之一";
inline constexpr char ShardStatusFileFailed[] = "无法创建环境变量 TEST_SHARD_STATUS_FILE 所指的文件[%s]：%s";
inline constexpr char ShardFromLine[] = "分片 %s（取自环境变量 %s）";

// The JSON reader of the files earlier runs wrote: what is wrong, then where (the byte).
inline constexpr char JsonAt[] = "%s（第 %s 字节）";
inline constexpr char JsonCutShort[] = "文本在中途结束";
inline constexpr char JsonExpected[] = "应为“%c”";
inline constexpr char JsonNoValue[] = "不是 JSON 的值";
inline constexpr char JsonTooDeep[] = "嵌套过深";
inline constexpr char JsonNoMemberEnd[] = "应为“,”或“}”";
inline constexpr char JsonNoElementEnd[] = "应为“,”或“]”";
inline constexpr char JsonControl[] = "字符串中有控制字符";
inline constexpr char JsonShortUnicode[] = "\\u 转义不完整";
inline constexpr char JsonLoneSurrogate[] = "代理对不完整";
inline constexpr char JsonUnknownEscape[] = "未知的转义";
inline constexpr char JsonOpenString[] = "字符串没有结束";
inline constexpr char JsonNoNumber[] = "应为数";
inline constexpr char JsonBadNumber[] = "不是 JSON 的数";
inline constexpr char JsonNumberRange[] = "数超出范围";
inline constexpr char JsonNoBoolean[] = "应为 true 或 false";
inline constexpr char JsonTrailing[] = "值之后还有内容";

// The merge of shards.
inline constexpr char NoShardFolder[] = "分片报告目录[%s]不存在或不是文件夹";
inline constexpr char NoJournal[] = "分片报告目录[%s]中没有运行日志[%s]：它不是一次分片运行的报告目录";
inline constexpr char Nested[] = "合并目录[%s]与分片报告目录[%s]相同或相互包含：合并从不写入分片目录";
inline constexpr char SameShard[] = "分片报告目录[%s]与[%s]是同一分片 %s";
inline constexpr char MissingShard[] = "缺少分片 %s：合并需要这次运行的全部 %d 个分片";
inline constexpr char Unfinished[] =
    "分片报告目录[%s]中的运行（分片 %s）没有完成：请先用 --resume 续跑这个分片";
inline constexpr char RecordMissing[] =
    "分片报告目录[%s]的运行日志中没有第 %d 个工程可信的结果：请先用 --resume 续跑这个分片";
inline constexpr char Differ[] = "分片报告目录[%s]与[%s]不属于同一次运行：%s不同（[%s]与[%s]）";
inline constexpr char OtherTool[] = "分片报告目录[%s]由另一版本的工具写成（%s，本工具为 %s）";
inline constexpr char OtherFormat[] =
    "分片报告目录[%s]的运行日志是另一种格式（%s，本工具读写 %s）：请用本工具重新运行这个分片";
inline constexpr char LinkInShard[] = "分片报告目录中有符号链接[%s]：不合并";
inline constexpr char LinkInOutput[] = "合并目录中的[%s]是符号链接：不写到链接所指的位置";
inline constexpr char Overlap[] = "分片报告目录[%s]与[%s]都有文件[%s]：分片重叠";
inline constexpr char CopyFailed[] = "无法把[%s]复制到[%s]：%s";
inline constexpr char SlicesApart[] =
    "分片报告目录[%s]中的分片 %s 取了工程 [%d, %d)，而与其他分片相接应从 %d 开始、到 %d "
    "为止：各分片按时间切分时用的不是同一份结果文件";

// The results files.
inline constexpr char SuiteName[] = "升级测试";
inline constexpr char NotRunClass[] = "未运行";
inline constexpr char NotRunMessage[] = "运行被中断，这个工程没有运行；用 --resume 继续";
inline constexpr char NotRunByUserMessage[] = "批量测试被用户停止，这个工程没有运行";
inline constexpr char NotRunAfterMaxFail[] = "问题工程已达 --max-fail 的 %d 个，这个工程没有运行";
inline constexpr char BadRecord[] = "结果记录无法读取：%s";
// The records a run keeps beside its reports until its results files are written.
inline constexpr char SpilledRecordBad[] =
    "运行的记录暂存文件[%s]中工程[%s]的记录读不回来（%s）：结果文件没有写出";
inline constexpr char SpilledRecordCut[] = "文件被截短";
inline constexpr char SpilledRecordUnsealed[] = "校验不符";
inline constexpr char SpilledRecordOther[] = "记下的是另一个工程";
inline constexpr char DoneRecordBad[] = "续跑时运行日志[%s]中工程[%s]的结果读不回来：%s";
// A known problem's testcase (the entry's reason, the outcome, what it is).
inline constexpr char KnownCaseMessage[] = "已知问题：%s（%s：%s）";
inline constexpr char ReportCut[] = "……（报告超过 %d 字节，以上为开头部分；全文见 %s）";
}  // namespace KPJ5Text
