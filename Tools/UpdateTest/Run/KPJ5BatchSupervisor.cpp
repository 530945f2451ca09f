// A batch run with worker processes. Divided into: starting and ending workers, handing
// projects out, what a worker says, a worker that died or passed its time, the run.
#include "Tools/UpdateTest/Run/KPJ5BatchSupervisor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <memory>
#include <optional>
#include <vector>

#include "Common/KPJ5PasswordFrm.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

namespace {
constexpr char kDiedBySignal[] = "处理工程时进程异常终止（信号 %d）";
constexpr char kDiedWithCode[] = "处理工程时进程异常终止（退出码 %d）";
constexpr char kTimedOut[] = "处理工程超时（%d 秒）";
constexpr char kTooManyDeaths[] = "工作进程连续 %d 次异常终止，运行已停止（最后一次：%s）";
constexpr char kCannotStart[] = "无法启动工作进程：%s";
// The channel's number in a worker.
constexpr int kWorkerChannelFd = 3;

using TClock = std::chrono::steady_clock;

struct TWorker {
  pid_t Pid = -1;  // -1: none running in this place
  std::unique_ptr<TKPJ5WorkerChannel> Channel;
  Text WorkFolder;   // the worker's working folder, once it told it
  int Project = -1;  // the project in hand, by its place in the run; -1 when idle
  TClock::time_point Started;
  TClock::time_point Deadline;
};

// How a worker ended, as its project's report says it.
Text EndText(int status) {
  if (WIFSIGNALED(status)) return Format(kDiedBySignal, WTERMSIG(status));
  return Format(kDiedWithCode, WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

int Reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

class TSupervisor {
 public:
  TSupervisor(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink, const TKPJ5BatchSettings& settings,
              const TKPJ5ProjectReports& reports)
      : FPlan(plan), FSink(sink), FSettings(settings), FReports(reports) {}

  void Run();

 private:
  void Start(TWorker& worker);
  void HandOut(TWorker& worker);
  void Serve(TWorker& worker);
  void Answer(TWorker& worker, const Text& relativePath);
  void Ended(TWorker& worker, const Text& reason);
  void Kill(TWorker& worker);
  void KillAll() noexcept;
  void StopInFlight();
  void Wait(TClock::time_point until);

  const TKPJ5RunPlan& FPlan;
  TKPJ5RecordSink& FSink;
  const TKPJ5BatchSettings& FSettings;
  const TKPJ5ProjectReports& FReports;
  std::vector<TWorker> FWorkers;
  int FNext = 0;  // the next project to hand out, by its place in the run
  int FDeathsInARow = 0;
  Text FRunError;  // the error that ends the run; no project is handed out after it
  // Once a stop signal came: when the projects in flight are stopped, if they have not ended.
  std::optional<TClock::time_point> FStopDeadline;
};

// ---- starting and ending workers ------------------------------------------------------------

// The host's program in worker mode, by fork and exec (no shell), the channel as its fd 3, its
// standard input /dev/null, in a session of its own (it can never read the terminal), ended
// when the supervisor dies (SIGTERM, on which it removes its working folders before it goes).
// Nothing secret is in its arguments or its environment.
void TSupervisor::Start(TWorker& worker) {
  std::vector<Text> arguments = FSettings.Workers.Command;
  if (arguments.empty()) throw Exception(Format(kCannotStart, Text("主程序没有给出工作进程的命令")));
  arguments.push_back("--worker");
  arguments.push_back(IntToStr(kWorkerChannelFd));
  std::vector<char*> argv;
  for (Text& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    const int code = errno;
    throw EInOutError(Format(kCannotStart, SystemErrorText(code)), code);
  }
  const int nothing = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (::getppid() != parent) ::_exit(127);
    if (nothing >= 0) ::dup2(nothing, STDIN_FILENO);
    if (ends[1] == kWorkerChannelFd) {
      ::fcntl(kWorkerChannelFd, F_SETFD, 0);
    } else {
      ::dup2(ends[1], kWorkerChannelFd);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  const int code = errno;
  ::close(ends[1]);
  if (nothing >= 0) ::close(nothing);
  if (pid < 0) {
    ::close(ends[0]);
    throw EInOutError(Format(kCannotStart, SystemErrorText(code)), code);
  }
  worker.Pid = pid;
  worker.Channel = std::make_unique<TKPJ5WorkerChannel>(ends[0]);
  worker.WorkFolder.clear();
  Text setup = FReports.ProjectFolder();
  setup += '\0';
  setup += FReports.ReportFolder();
  setup += '\0';
  setup += FSettings.KeepGoing ? "1" : "0";
  // A worker that is gone already is found when it is served.
  worker.Channel->Send(TKPJ5WorkerMessage::Setup, setup);
}

void TSupervisor::Kill(TWorker& worker) {
  ::kill(worker.Pid, SIGKILL);
}

void TSupervisor::KillAll() noexcept {
  for (TWorker& worker : FWorkers) {
    if (worker.Pid < 0) continue;
    Kill(worker);
    Reap(worker.Pid);
    worker.Pid = -1;
    worker.Channel.reset();
  }
}

// ---- handing projects out -------------------------------------------------------------------

void TSupervisor::HandOut(TWorker& worker) {
  if (worker.Pid < 0) Start(worker);
  worker.Project = FNext++;
  const Text& path = FPlan.Projects()[worker.Project].Path;
  FSink.Started(worker.Project, static_cast<int>(&worker - FWorkers.data()) + 1);
  worker.Started = TClock::now();
  worker.Deadline = worker.Started + std::chrono::seconds(FSettings.Workers.TimeoutSeconds);
  worker.Channel->Send(TKPJ5WorkerMessage::Project, path);
}

// ---- what a worker says ---------------------------------------------------------------------

void TSupervisor::Serve(TWorker& worker) {
  TKPJ5ChannelMessage message;
  if (!worker.Channel->Receive(message)) {
    worker.Channel.reset();
    Ended(worker, EndText(Reap(worker.Pid)));
    return;
  }
  switch (message.Type) {
    case TKPJ5WorkerMessage::Record: {
      TKPJ5ProjectRecord record = RecordFromLine(Text(message.Payload.View()));
      if (worker.Project < 0) throw Exception("工作进程送来了没有交给它的工程的记录");
      FSink.Finished(worker.Project, std::move(record));
      worker.Project = -1;
      FDeathsInARow = 0;
      return;
    }
    case TKPJ5WorkerMessage::AskPassword:
      Answer(worker, Text(message.Payload.View()));
      return;
    case TKPJ5WorkerMessage::WorkFolder: {
      // Only a folder of the tool's private folder is ever deleted in the worker's name.
      const Text folder(message.Payload.View());
      const bool own =
          ExtractFilePath(ExcludeTrailingPathDelimiter(folder)) == TKPJ5WorkFolder::PrivateFolderPath() &&
          folder.find("/../") == Text::npos;
      if (own) worker.WorkFolder = folder;
      return;
    }
    case TKPJ5WorkerMessage::RunError: {
      // The project's record, when it has one, then the end of the worker. The record goes to
      // the results files, as a run of one process keeps it, but the project did not finish:
      // the observers (the journal among them) are not told, so that a resumed run redoes it.
      const std::vector<Text> parts = SplitPayload(message.Payload.View());
      if (parts.size() > 1 && !parts[1].empty() && worker.Project >= 0) {
        FSink.Ended(worker.Project, RecordFromLine(parts[1]));
      }
      if (FRunError.empty()) FRunError = parts[0];
      worker.Project = -1;
      worker.Channel.reset();
      Reap(worker.Pid);
      worker.Pid = -1;
      return;
    }
    default:
      Kill(worker);
      worker.Channel.reset();
      Ended(worker, EndText(Reap(worker.Pid)));
      return;
  }
}

// One question at a time: the supervisor serves nothing else meanwhile. The time the worker
// waits for the answer is not its project's time.
void TSupervisor::Answer(TWorker& worker, const Text& relativePath) {
  const TClock::time_point asked = TClock::now();
  TSecretText password;
  bool given = FSettings.Passwords && FSettings.Passwords->Find(relativePath, password);
  if (!given) given = TKPJ5PasswordForm::AskPassword(password, relativePath);
  TSecretText answer;
  answer.Append(given ? '1' : '0');
  if (given) answer.Append(password.View());
  worker.Deadline += TClock::now() - asked;
  worker.Channel->Send(TKPJ5WorkerMessage::Password, answer.View());
}

// ---- a worker that died or passed its time -------------------------------------------------

// The worker is gone (reaped): its project gets an error report and a copy in "异常工程", as
// an opening error does, and counts as failed; what the worker had written of the project's
// reports goes first, and so does its working folder, where extracted data may be left.
void TSupervisor::Ended(TWorker& worker, const Text& reason) {
  const int project = worker.Project;
  worker.Pid = -1;
  worker.Project = -1;
  worker.Channel.reset();
  if (!worker.WorkFolder.empty() && !IsSymbolicLink(ExcludeTrailingPathDelimiter(worker.WorkFolder))) {
    DeleteDirectory(worker.WorkFolder);
    RemoveDir(TKPJ5WorkFolder::PrivateFolderPath());
  }
  worker.WorkFolder.clear();
  if (++FDeathsInARow >= MaxWorkerDeathsInARow && FRunError.empty()) {
    FRunError = Format(kTooManyDeaths, MaxWorkerDeathsInARow, reason);
  }
  if (project < 0) return;
  const Text& path = FPlan.Projects()[project].Path;
  TKPJ5ProjectRecord record;
  record.Path = FPlan.RelativePath(path);
  record.Kind = RecordKindOf(path);
  record.Outcome = TKPJ5Outcome::Failed;
  record.Message = reason;
  DeleteDirectory(ProjectReportFolder(FReports.ProjectFolder(), FReports.RunFolder(), path));
  // Only a regular file is copied (ReportUnprocessed): what else stands in a project's place
  // holds no project.
  TTextList lines;
  FReports.ReportUnprocessed(lines, path, reason);
  FReports.CompleteRecord(record, path, worker.Started);
  FSink.Finished(project, std::move(record));
}

// ---- the run --------------------------------------------------------------------------------

// Serves what the workers say until something changed: a message, a worker's end, a project
// past its time, a stop signal, or `until`.
void TSupervisor::Wait(TClock::time_point until) {
  for (;;) {
    std::vector<pollfd> polled;
    std::vector<TWorker*> workers;
    TClock::time_point first = until;
    for (TWorker& worker : FWorkers) {
      if (worker.Pid < 0 || !worker.Channel) continue;
      polled.push_back({worker.Channel->Fd(), POLLIN, 0});
      workers.push_back(&worker);
      if (worker.Project >= 0) first = std::min(first, worker.Deadline);
    }
    if (polled.empty()) return;
    const int wake = TStopSignals::WakeFd();
    if (wake >= 0) polled.push_back({wake, POLLIN, 0});
    int timeout = -1;
    if (first != TClock::time_point::max()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(first - TClock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 60 * 1000));
    }
    const int ready = ::poll(polled.data(), polled.size(), timeout);
    if (ready < 0 && errno != EINTR) {
      const int code = errno;
      throw EInOutError(SystemErrorText(code), code);
    }
    bool served = false;
    if (wake >= 0 && ready > 0 && polled.back().revents != 0) {
      char bytes[16];
      while (::read(wake, bytes, sizeof bytes) > 0) {
      }
      served = true;
    }
    for (size_t i = 0; ready > 0 && i < workers.size(); ++i) {
      if (polled[i].revents == 0) continue;
      Serve(*workers[i]);
      served = true;
    }
    const TClock::time_point now = TClock::now();
    for (TWorker* worker : workers) {
      if (worker->Pid < 0 || worker->Project < 0 || now < worker->Deadline) continue;
      Kill(*worker);
      worker->Channel.reset();
      Reap(worker->Pid);
      Ended(*worker, Format(kTimedOut, FSettings.Workers.TimeoutSeconds));
      served = true;
    }
    if (served || now >= until || TStopSignals::Received() != 0) return;
  }
}

// The projects still in flight when the stop's grace is over: their workers are ended, what
// they wrote of their projects is removed, and the projects count as not run (their journal
// has a start and no end, so a resumed run does them).
void TSupervisor::StopInFlight() {
  const Text runFolder = FReports.RunFolder() + PathDelim;
  for (TWorker& worker : FWorkers) {
    if (worker.Pid < 0) continue;
    Kill(worker);
    worker.Channel.reset();
    Reap(worker.Pid);
    worker.Pid = -1;
    if (worker.Project >= 0) {
      RemoveUnfinishedProjectOutput(FReports.ProjectFolder(), FReports.ReportFolder(), runFolder,
                                    FPlan.Projects()[worker.Project].Path);
    }
    worker.Project = -1;
    if (!worker.WorkFolder.empty() && !IsSymbolicLink(ExcludeTrailingPathDelimiter(worker.WorkFolder))) {
      DeleteDirectory(worker.WorkFolder);
      RemoveDir(TKPJ5WorkFolder::PrivateFolderPath());
    }
    worker.WorkFolder.clear();
  }
}

void TSupervisor::Run() {
  const int count = FPlan.Count();
  FSink.Start();
  const auto skipDone = [&] {
    while (FNext < count && FSink.Has(FNext)) ++FNext;
  };
  skipDone();
  FWorkers.resize(std::max(1, std::min(FSettings.Workers.Jobs, FPlan.ToDo())));
  try {
    for (;;) {
      // Asked to stop: no project is handed out any more, and those in flight have the grace
      // to end (asked a second time, none).
      const bool stopping = TStopSignals::Received() != 0;
      if (stopping && !FStopDeadline) FStopDeadline = TClock::now() + std::chrono::seconds(StopGraceSeconds);
      bool busy = false;
      for (TWorker& worker : FWorkers) {
        if (worker.Project < 0 && FRunError.empty() && !stopping && !FSink.FailLimitReached() &&
            FNext < count) {
          TStopSignals::SetLastWords(TKPJ5RunConsole::StoppedLine(FSink.Done(), count) + "\n");
          HandOut(worker);
          skipDone();
        }
        busy = busy || worker.Project >= 0;
      }
      if (!busy) break;
      if (stopping && (TStopSignals::Urgent() || TClock::now() >= *FStopDeadline)) {
        StopInFlight();
        break;
      }
      Wait(FStopDeadline.value_or(TClock::time_point::max()));
    }
    // Idle workers end when their channel does.
    for (TWorker& worker : FWorkers) worker.Channel.reset();
    for (TWorker& worker : FWorkers) {
      if (worker.Pid >= 0) Reap(worker.Pid);
      worker.Pid = -1;
    }
  } catch (...) {
    KillAll();
    throw;
  }
  if (!FRunError.empty()) throw Exception(FRunError);
}
}  // namespace

void RunWithWorkers(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink, const TKPJ5BatchSettings& settings,
                    const TKPJ5ProjectReports& reports) {
  TSupervisor(plan, sink, settings, reports).Run();
}
