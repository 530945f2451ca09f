// A batch run with worker processes. Divided into: starting workers, handing projects out,
// what a worker says, ending workers and seeing them end, a worker that died or passed its
// time, waiting, the run.
//
// Processes and descriptors go through the platform interface (Platform/Env.h), so that the
// fault wrapper reaches every one. No wait is without a limit: a worker whose channel has
// ended has its settings' ExitMillis (10 seconds) to exit, then it is killed; a killed one not
// seen to end is killed again after kKillMillis, and given up after kKillAttempts.
#include "Tools/UpdateTest/Run/KPJ5BatchSupervisor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Common/KPJ5PasswordFrm.h"
#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Shared/TarvoFileUtils.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"
#include "Tools/UpdateTest/Results/KPJ5RunJournal.h"
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"
#include "Tools/UpdateTest/Run/KPJ5RunConsole.h"
#include "Tools/UpdateTest/Run/KPJ5RunPlan.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

namespace {
// A worker's error by the name ErrorKindName gives it.
TErrorKind KindNamed(const Text& name) {
  for (const TErrorKind kind : {TErrorKind::Environment, TErrorKind::Damaged, TErrorKind::ProjectData,
                                TErrorKind::Bug, TErrorKind::OutOfMemory}) {
    if (name == ErrorKindName(kind)) return kind;
  }
  return TErrorKind::Bug;
}
// The decimal count that the text is; -1 when it is none.
int CountIn(std::string_view text) {
  int value = -1;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  return result.ec == std::errc() && result.ptr == text.data() + text.size() ? value : -1;
}
// The channel's number in a worker.
constexpr int kWorkerChannelFd = 3;

// A killed worker not seen to end within this long is killed again; after kKillAttempts it is
// given up (the parent-death signal still ends it with the supervisor).
constexpr int kKillMillis = 2000;
constexpr int kKillAttempts = 3;
// The pause before a worker is looked at again when a look told nothing (a kill that failed, a
// wait that did not see the end its descriptor told, or a system without such descriptors).
constexpr int kLookAgainMillis = 50;

// A worker is handed its next projects before it is done with the one in hand, so that it never
// waits for them: as many as it takes this long (by the projects' mean time so far), at least
// one and at most kMostQueued, in one message; and never more than its share of what is left,
// so that the run's last projects are spread over the workers.
constexpr double kQueuedMillis = 20;
// How often the projects in flight are told (the progress shows them).
constexpr int kInFlightMillis = 1000;
constexpr int kMostQueued = 16;

using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

struct TWorker {
  TProcessHandle Process;                       // empty: no worker in this place
  int Pid = -1;                                 // its number, kept once its end is seen
  std::unique_ptr<TKPJ5WorkerChannel> Channel;  // none once the worker is ending
  Text WorkFolder;                              // the worker's working folder, once it told it
  int Project = -1;                             // the project in hand, by its place in the run; -1 when idle
  // The projects handed after the one in hand, not begun, in the order the worker takes them.
  std::deque<int> Queued;
  bool Dropping = false;  // told to drop its queue, not yet answered
  TClock::time_point Started;
  TClock::time_point Deadline;
  // Ending: its channel is closed and its process not yet seen to end.
  bool Ending = false;
  bool Death = false;             // its end is a death (its project's, when it has one)
  Text Reason;                    // the death's reason when known before the end; else how it ended
  int Kills = 0;                  // the kills sent or tried
  TClock::time_point EndBy;       // when it is killed (again), or given up
  TClock::time_point QuietUntil;  // its descriptor is not polled before (a look told nothing)
};

// How a worker ended, as its project's report says it.
Text EndText(const TProcessEnd& end) {
  if (end.Signal != 0) return Format(KPJ5Text::DiedBySignal, end.Signal);
  return Format(KPJ5Text::DiedWithCode, end.ExitCode);
}

int MillisUntil(TClock::time_point when, TClock::time_point now) {
  if (when == TClock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<milliseconds>(when - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60 * 60 * 1000));
}

class TSupervisor {
 public:
  TSupervisor(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink, const TKPJ5BatchSettings& settings,
              const TKPJ5ProjectReports& reports)
      : FPlan(plan), FSink(sink), FSettings(settings), FReports(reports) {}

  void Run();

 private:
  bool Start(TWorker& worker);
  bool HandingOut() const;
  bool More() const;
  int TakeNext();
  int QueueLength() const;
  void HandOut(TWorker& worker);
  void Begin(TWorker& worker, int project);
  void TakeBack(TWorker& worker, size_t dropped);
  void Serve(TWorker& worker);
  void Answer(TWorker& worker, const Text& relativePath);
  void Broken(TWorker& worker);
  void Release(TWorker& worker, bool death);
  void Kill(TWorker& worker, bool death, const Text& reason);
  void Signal(TWorker& worker);
  void Look(TWorker& worker, bool told);
  void Gone(TWorker& worker, const TProcessEnd* end);
  void Died(const Text& reason, int project = -1, TClock::time_point started = {});
  void TellInFlight();
  void Complete(int project, TKPJ5ProjectRecord& record);
  int Round(TClock::time_point until, bool& changed, bool& idle);
  void Wait(TClock::time_point until);
  void Finish(bool kill);
  void Abandon() noexcept;

  const TKPJ5RunPlan& FPlan;
  TKPJ5RecordSink& FSink;
  const TKPJ5BatchSettings& FSettings;
  const TKPJ5ProjectReports& FReports;
  std::vector<TWorker> FWorkers;
  int FNext = 0;  // the next project to hand out, by its place in the run
  int FUnhanded = 0;  // from FNext on, the projects without a record: never handed out
  // Projects handed to a worker that ended before it began them: handed out again first.
  std::set<int> FTakenBack;
  bool FStopping = false;  // a stop signal came: no project is handed out any more
  // The attempts at projects that a worker's death or timeout ended, while they are tried again.
  std::map<int, std::vector<TKPJ5FailedAttempt>> FFailedAttempts;
  // The projects the workers finished, and the time they took: the queues' length.
  int FFinished = 0;
  double FFinishedMillis = 0;
  int FDeathsInARow = 0;
  Text FRunError;  // the error that ends the run; no project is handed out after it
  TErrorKind FRunErrorKind = TErrorKind::Environment;
  // Once a stop signal came: when the projects in flight are stopped, if they have not ended.
  std::optional<TClock::time_point> FStopDeadline;
  TClock::time_point FNextInFlight;  // when the projects in flight are told next
};

// ---- starting workers -----------------------------------------------------------------------

// The host's program in worker mode (no shell), the channel as its fd 3, its standard input
// the null device, in a session of its own (it can never read the terminal), sent SIGTERM
// when the supervisor dies (on which it removes its working folders before it goes). Nothing
// secret is in its arguments or its environment. False when there is no worker: one that
// could not be started (no socket pair, no process, its program not run) is a death, and so
// is one whose setup could not be sent (it is ending).
bool TSupervisor::Start(TWorker& worker) {
  TEnv& env = CurrentEnv();
  const std::vector<Text>& command = FSettings.Workers.Command;
  if (command.empty()) {
    Died(Format(KPJ5Text::CannotStart, Text("主程序没有给出工作进程的命令")));
    return false;
  }
  int ours = -1, theirs = -1;
  int error = env.MakeSocketPair(ours, theirs);
  if (error == 0) {
    TProcessOptions options;
    options.Program = command[0];
    options.Arguments.assign(command.begin() + 1, command.end());
    options.Arguments.push_back("--worker");
    options.Arguments.push_back(IntToStr(kWorkerChannelFd));
    options.Descriptors = {{-1, 0}, {theirs, kWorkerChannelFd}};
    options.NewSession = true;
    options.ParentDeathSignal = SIGTERM;
    error = env.StartProcess(options, worker.Process);
    env.CloseDescriptor(theirs);
    if (error != 0) env.CloseDescriptor(ours);
  }
  if (error != 0) {
    Died(Format(KPJ5Text::CannotStart, SystemErrorText(error)));
    return false;
  }
  worker.Pid = worker.Process.Pid;
  worker.Channel = std::make_unique<TKPJ5WorkerChannel>(ours);
  worker.WorkFolder.clear();
  worker.Ending = worker.Death = false;
  worker.Reason.clear();
  worker.Kills = 0;
  worker.QuietUntil = TClock::time_point();
  Text setup = FReports.ProjectFolder();
  setup += '\0';
  setup += FReports.ReportFolder();
  setup += '\0';
  setup += FSettings.KeepGoing ? "1" : "0";
  if (worker.Channel->Send(TKPJ5WorkerMessage::Setup, setup)) return true;
  Broken(worker);
  return false;
}

// ---- handing projects out -------------------------------------------------------------------

// Whether projects are handed out: no error ended the run, no stop signal came, the problems
// are within --max-fail.
bool TSupervisor::HandingOut() const { return FRunError.empty() && !FStopping && !FSink.FailLimitReached(); }

// Whether projects are left to hand out.
bool TSupervisor::More() const {
  if (!HandingOut()) return false;
  return FUnhanded > 0 || !FTakenBack.empty();
}

// The next project to hand out (More is true), in the run's order.
int TSupervisor::TakeNext() {
  if (!FTakenBack.empty()) {
    const int project = *FTakenBack.begin();
    FTakenBack.erase(FTakenBack.begin());
    return project;
  }
  while (FSink.Has(FNext)) ++FNext;
  --FUnhanded;
  return FNext++;
}

// How many projects a worker holds, the one in hand among them.
int TSupervisor::QueueLength() const {
  // Under --max-fail every project begun is one that finishes: the one in hand alone.
  if (FSettings.MaxFail > 0) return 1;
  const double mean = FFinished > 0 ? FFinishedMillis / FFinished : kQueuedMillis;
  const int byTime = 1 + static_cast<int>(std::clamp(kQueuedMillis / std::max(mean, 0.001), 1.0,
                                                     static_cast<double>(kMostQueued)));
  const int left = FUnhanded + static_cast<int>(FTakenBack.size());
  const int share = (left + static_cast<int>(FWorkers.size()) - 1) / static_cast<int>(FWorkers.size());
  return std::max(1, std::min(byTime, share));
}

// Hands the worker (an idle one, or one with no project queued) its next projects in one
// message: the first is in hand at once when it has none.
void TSupervisor::HandOut(TWorker& worker) {
  if (!worker.Process && !Start(worker)) return;
  const int held = (worker.Project >= 0 ? 1 : 0) + static_cast<int>(worker.Queued.size());
  Text paths;
  for (int n = QueueLength() - held; (n > 0 || worker.Project < 0) && More(); --n) {
    const int project = TakeNext();
    if (!paths.empty()) paths += '\0';
    paths += FPlan.Projects()[project].Path;
    if (worker.Project < 0) {
      Begin(worker, project);
    } else {
      worker.Queued.push_back(project);
    }
  }
  if (!paths.empty() && !worker.Channel->Send(TKPJ5WorkerMessage::Project, paths)) Broken(worker);
}

// The worker begins `project`: its time starts.
void TSupervisor::Begin(TWorker& worker, int project) {
  worker.Project = project;
  FSink.Started(project, static_cast<int>(&worker - FWorkers.data()) + 1);
  worker.Started = TClock::now();
  worker.Deadline = worker.Started + std::chrono::seconds(FSettings.Workers.TimeoutSeconds);
}

// The last `dropped` projects the worker held were not begun: they are handed out again (when
// the run hands any out).
void TSupervisor::TakeBack(TWorker& worker, size_t dropped) {
  for (; dropped > 0 && !worker.Queued.empty(); --dropped) {
    FTakenBack.insert(worker.Queued.back());
    worker.Queued.pop_back();
  }
  if (dropped > 0 && worker.Project >= 0) {
    FTakenBack.insert(worker.Project);
    worker.Project = -1;
  }
}

// ---- what a worker says ---------------------------------------------------------------------

void TSupervisor::Serve(TWorker& worker) {
  TKPJ5ChannelMessage message;
  if (!worker.Channel->Receive(message)) {
    Broken(worker);
    return;
  }
  switch (message.Type) {
    case TKPJ5WorkerMessage::Record: {
      TKPJ5ProjectRecord record = RecordFromLine(Text(message.Payload.View()));
      if (worker.Project < 0) throw Exception(KPJ5Text::RecordNotAsked, TErrorKind::Bug);
      Complete(worker.Project, record);
      FSink.Finished(worker.Project, std::move(record));
      worker.Project = -1;
      FDeathsInARow = 0;
      ++FFinished;
      FFinishedMillis += std::chrono::duration<double, std::milli>(TClock::now() - worker.Started).count();
      // The worker went on with the next project it held.
      if (!worker.Queued.empty()) {
        const int next = worker.Queued.front();
        worker.Queued.pop_front();
        Begin(worker, next);
      }
      return;
    }
    case TKPJ5WorkerMessage::Dropped: {
      const int dropped = CountIn(message.Payload.View());
      const int held = (worker.Project >= 0 ? 1 : 0) + static_cast<int>(worker.Queued.size());
      if (!worker.Dropping || dropped < 0 || dropped > held) {
        Kill(worker, true, Text());
        return;
      }
      worker.Dropping = false;
      TakeBack(worker, static_cast<size_t>(dropped));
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
      const TErrorKind kind = parts.size() > 2 ? KindNamed(parts[2]) : TErrorKind::Environment;
      // A bug or the memory running out is the worker's, never the project's nor the whole
      // run's: the worker goes, as one that crashed, and its project is told why.
      if (kind == TErrorKind::Bug || kind == TErrorKind::OutOfMemory) {
        Kill(worker, true,
             kind == TErrorKind::Bug ? Format(KPJ5Text::WorkerBug, parts[0])
                                     : Format(KPJ5Text::WorkerOutOfMemory, parts[0]));
        return;
      }
      if (parts.size() > 1 && !parts[1].empty() && worker.Project >= 0) {
        TKPJ5ProjectRecord record = RecordFromLine(parts[1]);
        Complete(worker.Project, record);
        FSink.Ended(worker.Project, std::move(record));
      }
      if (FRunError.empty()) {
        FRunError = parts[0];
        FRunErrorKind = kind;
      }
      worker.Project = -1;
      TakeBack(worker, worker.Queued.size());
      Release(worker, false);
      return;
    }
    default:
      Kill(worker, true, Text());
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
  if (!worker.Channel->Send(TKPJ5WorkerMessage::Password, answer.View())) Broken(worker);
}

// The channel gave up. A worker whose end of it is gone is ending by itself: it has its time to
// exit, and its end is its death's reason. One that may still run is killed: a frame may have
// been cut, nothing it says can be trusted; the failure is the reason. What is no message of
// ours ends it as an unknown message does.
void TSupervisor::Broken(TWorker& worker) {
  const int error = worker.Channel->Error();
  if (error == 0 || error == EPIPE || error == ECONNRESET) {
    Release(worker, true);
  } else {
    Kill(worker, true, error == EPROTO ? Text() : Format(KPJ5Text::ChannelFailed, SystemErrorText(error)));
  }
}

// ---- ending workers and seeing them end -----------------------------------------------------

// Closes the worker's channel: it ends by itself (an idle worker, one that sent a run's error,
// one whose channel ended), within the settings' ExitMillis.
void TSupervisor::Release(TWorker& worker, bool death) {
  worker.Channel.reset();
  worker.Ending = true;
  worker.Death = death;
  worker.Reason.clear();
  worker.EndBy = TClock::now() + milliseconds(FSettings.Workers.ExitMillis);
}

// Ends the worker at once (SIGKILL); `reason`, when given, is its death's.
void TSupervisor::Kill(TWorker& worker, bool death, const Text& reason) {
  worker.Channel.reset();
  worker.Ending = true;
  worker.Death = death;
  worker.Reason = reason;
  Signal(worker);
}

void TSupervisor::Signal(TWorker& worker) {
  const int error = CurrentEnv().SignalProcess(worker.Process, SIGKILL);
  ++worker.Kills;
  worker.EndBy = TClock::now() + milliseconds(error == 0 ? kKillMillis : kLookAgainMillis);
}

// Whether the ending worker has ended (`told`: its descriptor says so); past its time it is
// killed (again), and past its last kill given up.
void TSupervisor::Look(TWorker& worker, bool told) {
  TProcessEnd end;
  if (CurrentEnv().WaitProcess(worker.Process, 0, end) == 0 && end.Ended) {
    Gone(worker, &end);
    return;
  }
  const TClock::time_point now = TClock::now();
  if (told) worker.QuietUntil = now + milliseconds(kLookAgainMillis);
  if (now < worker.EndBy) return;
  if (worker.Kills < kKillAttempts) {
    Signal(worker);
  } else {
    Gone(worker, nullptr);
  }
}

// The worker's process ended (`end`) or is given up (null). What it left of its working folder
// is removed (extracted, perhaps decrypted data): the one it told, and any named for its
// process (it may have died before it told). A death gets its project's error report; a
// project it had in hand otherwise was stopped, and counts as not run.
void TSupervisor::Gone(TWorker& worker, const TProcessEnd* end) {
  if (!end && worker.Process.Fd >= 0) CurrentEnv().CloseDescriptor(worker.Process.Fd);
  worker.Process = TProcessHandle{};
  worker.Ending = false;
  const int project = worker.Project;
  worker.Project = -1;
  TakeBack(worker, worker.Queued.size());
  worker.Dropping = false;
  if (!worker.WorkFolder.empty() && !IsSymbolicLink(ExcludeTrailingPathDelimiter(worker.WorkFolder))) {
    DeleteDirectory(worker.WorkFolder);
  }
  worker.WorkFolder.clear();
  TKPJ5WorkFolder::RemoveFoldersOf(static_cast<std::uint32_t>(worker.Pid));
  if (worker.Death) {
    worker.Death = false;
    Died(!worker.Reason.empty() ? worker.Reason
         : end                  ? EndText(*end)
                                : Text(KPJ5Text::NotEnded),
         project, worker.Started);
  } else if (project >= 0) {
    RemoveUnfinishedProjectOutput(FReports.ProjectFolder(), FReports.ReportFolder(),
                                  FReports.RunFolder() + PathDelim, FPlan.Projects()[project].Path);
  }
}

// ---- a worker that died or passed its time -------------------------------------------------

// A death, counted. When the worker had a project in hand, what it had written of the
// project's reports goes; the project is tried again while it has retries left and the run
// hands projects out, else it gets an error report and a copy in "异常工程", as an opening error
// does, and counts as failed.
void TSupervisor::Died(const Text& reason, int project, TClock::time_point started) {
  if (++FDeathsInARow >= MaxWorkerDeathsInARow && FRunError.empty()) {
    FRunError = Format(KPJ5Text::TooManyDeaths, MaxWorkerDeathsInARow, reason);
    FRunErrorKind = TErrorKind::Environment;
  }
  if (project < 0) return;
  const Text& path = FPlan.Projects()[project].Path;
  DeleteDirectory(ProjectReportFolder(FReports.ProjectFolder(), FReports.RunFolder(), path));
  std::vector<TKPJ5FailedAttempt>& attempts = FFailedAttempts[project];
  if (static_cast<int>(attempts.size()) < FSettings.Workers.Retries && HandingOut()) {
    attempts.push_back({reason, std::chrono::duration<double>(TClock::now() - started).count()});
    FTakenBack.insert(project);
    return;
  }
  TKPJ5ProjectRecord record;
  record.Path = FPlan.RelativePath(path);
  record.Kind = RecordKindOf(path);
  record.Outcome = TKPJ5Outcome::Failed;
  record.Message = reason;
  // Only a regular file is copied (ReportUnprocessed): what else stands in a project's place
  // holds no project.
  TTextList lines;
  FReports.ReportUnprocessed(lines, path, reason);
  FReports.CompleteRecord(record, path, started);
  Complete(project, record);
  FSink.Finished(project, std::move(record));
}

// The project's record gets the attempts that came before it.
void TSupervisor::Complete(int project, TKPJ5ProjectRecord& record) {
  const auto found = FFailedAttempts.find(project);
  if (found == FFailedAttempts.end()) return;
  record.FailedAttempts = std::move(found->second);
  FFailedAttempts.erase(found);
}

// The projects the workers have in hand, the longest-running first, told to the sink's observer.
void TSupervisor::TellInFlight() {
  const TClock::time_point now = TClock::now();
  std::vector<TKPJ5ProjectInFlight> projects;
  for (const TWorker& worker : FWorkers) {
    if (!worker.Process || worker.Project < 0) continue;
    projects.push_back({FPlan.RelativePath(FPlan.Projects()[worker.Project].Path),
                        static_cast<int>(&worker - FWorkers.data()) + 1,
                        std::chrono::duration<double>(now - worker.Started).count()});
  }
  std::stable_sort(projects.begin(), projects.end(),
                   [](const auto& a, const auto& b) { return a.Seconds > b.Seconds; });
  FSink.InFlight(projects);
  FNextInFlight = now + milliseconds(kInFlightMillis);
}

// ---- waiting --------------------------------------------------------------------------------

// One round: polls the workers' process descriptors, their channels and the stop signals'
// descriptor until one is ready, a deadline comes or `until`; then serves what is ready, kills
// the workers past their project's time and looks at the ending ones. `changed` when anything
// was served or ended; `idle` when there was nothing to wait for. The poll's error number.
int TSupervisor::Round(TClock::time_point until, bool& changed, bool& idle) {
  changed = idle = false;
  const TClock::time_point now = TClock::now();
  // The process descriptors first: one that is ready is of a process that has closed its
  // files, so that its channel, polled after it, shows all that the worker sent.
  constexpr size_t kNone = ~size_t(0);
  std::vector<TPollItem> items;
  std::vector<size_t> ends(FWorkers.size(), kNone), channels(FWorkers.size(), kNone);
  TClock::time_point first = until;
  for (size_t i = 0; i < FWorkers.size(); ++i) {
    const TWorker& worker = FWorkers[i];
    if (!worker.Process) continue;
    if (worker.Process.Fd >= 0 && now >= worker.QuietUntil) {
      ends[i] = items.size();
      items.push_back({.Fd = worker.Process.Fd});
    }
    if (!worker.Ending) {
      if (worker.Project >= 0) first = std::min(first, worker.Deadline);
      continue;
    }
    first = std::min(first, worker.EndBy);
    if (worker.Process.Fd < 0) first = std::min(first, now + milliseconds(kLookAgainMillis));
    if (now < worker.QuietUntil) first = std::min(first, worker.QuietUntil);
  }
  for (size_t i = 0; i < FWorkers.size(); ++i) {
    if (!FWorkers[i].Channel) continue;
    channels[i] = items.size();
    items.push_back({.Fd = FWorkers[i].Channel->Fd()});
  }
  if (items.empty() && first == TClock::time_point::max()) {
    idle = true;
    return 0;
  }
  const int wake = TStopSignals::WakeFd();
  if (wake >= 0) items.push_back({.Fd = wake});
  int ready = 0;
  const int error = CurrentEnv().PollDescriptors(items, MillisUntil(first, now), ready);
  if (error != 0 && error != EINTR) return error;
  const auto isReady = [&](size_t item) { return error == 0 && item != kNone && items[item].Ready(); };
  if (wake >= 0 && isReady(items.size() - 1)) {
    char bytes[16];
    std::size_t got = 0;
    while (CurrentEnv().ReadDescriptor(wake, bytes, sizeof bytes, got) == 0 && got == sizeof bytes) {
    }
    changed = true;
  }
  for (size_t i = 0; i < FWorkers.size(); ++i) {
    TWorker& worker = FWorkers[i];
    const bool told = isReady(ends[i]);
    if (isReady(channels[i])) {
      Serve(worker);
      changed = true;
    } else if (told && !worker.Ending) {
      Release(worker, true);  // ended, its channel held open by another process
    }
    if (worker.Process && !worker.Ending && worker.Project >= 0 && TClock::now() >= worker.Deadline) {
      Kill(worker, true, Format(KPJ5Text::TimedOut, FSettings.Workers.TimeoutSeconds));
      changed = true;
    }
    if (worker.Process && worker.Ending) {
      Look(worker, told);
      changed = changed || !worker.Process;
    }
  }
  return 0;
}

// Serves the workers until something changed: a message, a worker's end, a project past its
// time, a stop signal, or `until`. A poll that fails ends the run.
void TSupervisor::Wait(TClock::time_point until) {
  for (;;) {
    bool changed = false, idle = false;
    if (const int error = Round(until, changed, idle)) {
      throw EInOutError(Format(KPJ5Text::CannotWait, SystemErrorText(error)), error);
    }
    if (changed || idle || TClock::now() >= until || TStopSignals::Received() != 0) return;
  }
}

// Ends every worker and waits for them all, within the deadlines: closes their channels (the
// workers are idle), or `kill`s them (the projects in hand count as not run). When the poll
// fails, the workers are killed and each waited for alone.
void TSupervisor::Finish(bool kill) {
  for (TWorker& worker : FWorkers) {
    if (!worker.Process) continue;
    if (!worker.Ending) {
      if (kill) {
        Kill(worker, false, Text());
      } else {
        Release(worker, false);
      }
    } else if (kill && worker.Kills == 0) {
      Signal(worker);
    }
  }
  while (std::any_of(FWorkers.begin(), FWorkers.end(),
                     [](const TWorker& worker) { return bool(worker.Process); })) {
    bool changed = false, idle = false;
    if (Round(TClock::time_point::max(), changed, idle) == 0) continue;
    // Without the poll, each is killed and waited for by itself, within its kill's time.
    for (TWorker& worker : FWorkers) {
      if (!worker.Process) continue;
      if (worker.Kills == 0) Signal(worker);
      TProcessEnd end;
      const bool ended = CurrentEnv().WaitProcess(worker.Process, kKillMillis, end) == 0 && end.Ended;
      Gone(worker, ended ? &end : nullptr);
    }
  }
}

// After an error that ends the run at once: every worker is killed and waited for, the
// projects in hand count as not run. The error is the one told: one met on the way is not.
void TSupervisor::Abandon() noexcept {
  for (TWorker& worker : FWorkers) worker.Death = false;
  try {
    Finish(true);
  } catch (const std::exception&) {
    for (TWorker& worker : FWorkers) {
      if (!worker.Process) continue;
      if (worker.Kills == 0) CurrentEnv().SignalProcess(worker.Process, SIGKILL);
      if (worker.Process.Fd >= 0) CurrentEnv().CloseDescriptor(worker.Process.Fd);
      worker.Process = TProcessHandle{};
    }
  }
}

// ---- the run --------------------------------------------------------------------------------

void TSupervisor::Run() {
  const int count = FPlan.Count();
  FSink.Start();
  FUnhanded = FPlan.ToDo();
  FWorkers.resize(std::max(1, std::min(FSettings.Workers.Jobs, FPlan.ToDo())));
  bool stopInFlight = false;
  try {
    for (;;) {
      // Asked to stop: no project is handed out any more, and those in flight have the grace
      // to end (asked a second time, none).
      FStopping = TStopSignals::Received() != 0;
      if (FStopping && !FStopDeadline) FStopDeadline = TClock::now() + std::chrono::seconds(StopGraceSeconds);
      bool inHand = false;
      for (TWorker& worker : FWorkers) {
        const bool more = More();
        if (!worker.Ending && more && (worker.Project < 0 || worker.Queued.empty())) {
          TStopSignals::SetLastWords(TKPJ5RunConsole::StoppedLine(FSink.Done(), count) + "\n");
          HandOut(worker);
        } else if (!worker.Ending && !more && !worker.Queued.empty() && !worker.Dropping) {
          // Nothing more is handed out: the projects queued and not begun are not begun.
          worker.Dropping = true;
          if (!worker.Channel->Send(TKPJ5WorkerMessage::Drop, {})) Broken(worker);
        }
        inHand = inHand || worker.Project >= 0 || worker.Dropping;
      }
      // With projects left, a place whose worker did not start tries again, and one whose
      // worker is ending takes the next project once it is gone; the deaths are counted.
      if (!inHand && !More()) break;
      if (FStopping && (TStopSignals::Urgent() || TClock::now() >= *FStopDeadline)) {
        stopInFlight = true;
        break;
      }
      if (TClock::now() >= FNextInFlight) TellInFlight();
      Wait(std::min(FStopDeadline.value_or(TClock::time_point::max()), FNextInFlight));
    }
    // The projects still in flight when the stop's grace is over are stopped: their workers
    // killed, what they wrote of their projects removed (their journal has a start and no end,
    // so a resumed run does them). Idle workers end when their channel does.
    Finish(stopInFlight);
  } catch (...) {  // whatever ends the run, the workers are killed before it passes on
    Abandon();
    throw;
  }
  if (!FRunError.empty()) throw Exception(FRunError, FRunErrorKind);
}
}  // namespace

void RunWithWorkers(const TKPJ5RunPlan& plan, TKPJ5RecordSink& sink, const TKPJ5BatchSettings& settings,
                    const TKPJ5ProjectReports& reports) {
  TSupervisor(plan, sink, settings, reports).Run();
}
