// The supervisor of a batch run with two workers (the built host in worker mode), with its own
// process and descriptor operations made to fail, each operation of a small run in turn: a
// worker that does not start, whose channel fails or is cut mid-frame, whose poll fails, whose
// end a wait does not see or whose kill fails has the outcome the run's rules give; the run
// never hangs, and it leaves whole files, nothing in the temp folder and no process behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>
#include <fstream>
#include <map>

#include "../host/HostTestSupport.h"
#include "Host/KPJ5HostWorkArea.h"
#include "Platform/FileSystem.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "support/TestSupport.h"

namespace {
using TTree = std::map<Text, Text>;  // relative path -> bytes

const Text kRunFolder = "升级报告/";
const Text kChannelFailed = "处理工程时与工作进程的通信失败（输入/输出错误）";
const Text kCannotStart = "无法启动工作进程：输入/输出错误";
const Text kCannotWait = "无法等待工作进程：输入/输出错误";

Text TooManyDeaths(const Text& last) {
  return "工作进程连续 5 次异常终止，运行已停止（最后一次：" + last + "）";
}

// Every file below `folder` but the results files (which carry the run's times) and models.
TTree Tree(const Text& folder) {
  TTree tree;
  if (!DirectoryExists(folder)) return tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const Text path = entry.path().string();
    const Text name = ExtractFileName(path);
    if (name == "results.json" || name == "results.xml" || name == "index.html" ||
        ExtractFileExt(path) == ".RDM")
      continue;
    tree[path.substr(folder.size())] = ReadFileBytes(path);
  }
  return tree;
}

// The entries of `tree` below `prefix`.
TTree Below(const TTree& tree, const Text& prefix) {
  TTree part;
  for (const auto& [path, bytes] : tree) {
    if (path.rfind(prefix, 0) == 0) part[path] = bytes;
  }
  return part;
}

// Hidden files, as a write cut short leaves them.
std::vector<Text> Leftovers(const Text& folder) {
  std::vector<Text> found;
  if (!DirectoryExists(folder)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const Text name = entry.path().filename().string();
    if (!name.empty() && name[0] == '.') found.push_back(entry.path().string());
  }
  return found;
}

// The processes whose parent is this one, ended ones not yet waited for included.
std::vector<int> Children() {
  std::vector<int> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const Text name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != Text::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
    // "pid (name) state ppid ...": the name may hold anything but the last ')'.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string state;
    int parent = 0;
    if (rest >> state >> parent && parent == ::getpid()) children.push_back(std::stoi(name));
  }
  return children;
}

struct TRecord {
  Text Outcome;
  Text Message;
  bool operator==(const TRecord&) const = default;
};

// The projects results.json lists, by path.
std::map<Text, TRecord> Results(const Text& runFolder) {
  std::map<Text, TRecord> records;
  const Text bytes =
      FileExists(runFolder + "results.json") ? ReadFileBytes(runFolder + "results.json") : Text();
  const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(bytes));
  EXPECT_TRUE(document.isObject()) << "results.json is whole\n" << bytes;
  for (const QJsonValue& value : document.object()["projects"].toArray()) {
    const QJsonObject project = value.toObject();
    records[project["path"].toString().toStdString()] = {project["outcome"].toString().toStdString(),
                                                         project["message"].toString().toStdString()};
  }
  return records;
}

// While alive, the Nth operation of each kind in the plan fails with EIO, the others succeed.
class TFailAt {
 public:
  explicit TFailAt(std::map<TFaultOp, int> plan)
      : FPlan(std::move(plan)),
        FEnv(CurrentEnv(), [this](TFaultOp op, const Text&) { return ShouldFail(op); }),
        FScope(FEnv) {}
  void CutTransfers(std::size_t bytes) { FEnv.CutTransfers(bytes); }
  bool Fired(TFaultOp op) const { return FFired.count(op) != 0; }

 private:
  bool ShouldFail(TFaultOp op) {
    const auto planned = FPlan.find(op);
    if (planned == FPlan.end() || ++FCounts[op] != planned->second) return false;
    FFired.insert(op);
    return true;
  }
  std::map<TFaultOp, int> FPlan;
  std::map<TFaultOp, int> FCounts;
  std::set<TFaultOp> FFired;
  TFaultEnv FEnv;
  TScopedEnv FScope;
};

// Fails every kill and every wait of the first process started while alive: a worker that is
// never seen to end, whatever is done to it.
class TLostWorker : public TEnvWrapper {
 public:
  TLostWorker() : TEnvWrapper(CurrentEnv()), FScope(*this) {}
  int StartProcess(const TProcessOptions& options, TProcessHandle& process) override {
    const int error = TEnvWrapper::StartProcess(options, process);
    if (error == 0 && FLost < 0) FLost = process.Pid;
    return error;
  }
  int WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) override {
    if (process.Pid != FLost) return TEnvWrapper::WaitProcess(process, timeoutMillis, end);
    end = TProcessEnd{};
    return 0;
  }
  int SignalProcess(const TProcessHandle& process, int signal) override {
    return process.Pid == FLost ? EPERM : TEnvWrapper::SignalProcess(process, signal);
  }
  int Lost() const { return FLost; }

 private:
  int FLost = -1;
  TScopedEnv FScope;
};

class SupervisorFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* project :
         {"单位工程/01-住宅楼土建-总价相同.KPJ5", "招投标工程/11-阳光花园-单位工程有变化.WNX2",
          "打不开的工程/09-仓库-文件已损坏.KPJ5"}) {
      AddProject(ExtractFileName(project), ReadFileBytes(DemoFolder() + project));
    }
    ForceDirectories(FReports);
    FSettings.Workers.Jobs = 2;
    FSettings.Workers.TimeoutSeconds = 120;
    FSettings.Workers.Command = {
        BinDir() + "kpj5host",         "-platform",    "offscreen",          "--tool",
        BinDir() + "libUpdateTest.so", "--migrations", InstalledMigrations()};
    TakeCleanRun();
  }

  // The run without faults that the others are held against.
  void TakeCleanRun() {
    ASSERT_EQ(Run(), "");
    FClean = Tree(FReports);
    FCleanRecords = Results(FReports + kRunFolder);
    ASSERT_EQ(FCleanRecords.size(), FNames.size());
  }

  void AddProject(const Text& name, const Text& bytes) {
    WriteFileBytes(FProjects + name, bytes);
    FNames.push_back(name);
  }

  // One unattended batch with the settings; the message of the error that ended it, "" when it
  // finished. The copies of earlier runs go first, so that each run's are seen. After it, as
  // the host after a run and at its end, the host's working folders that killed workers left
  // are swept.
  Text Run() {
    DeleteDirectory(FReports + "异常工程");
    Text error;
    try {
      EXPECT_TRUE(TKPJ5BatchUpdateHelper::RunBatch(FProjects, FReports, true, nullptr, nullptr, FSettings));
    } catch (const std::exception& raised) {
      error = Text(raised.what()).empty() ? Text("(empty message)") : Text(raised.what());
    }
    SweepStaleProjectFolders(nullptr);
    RemoveOwnWorkFolders();
    return error;
  }

  // What the last run left is as the rules say: the run ended with one of `errors` ("" for
  // none); each project has the clean run's record and files, or died (failed with one of
  // `deaths`, its error report alone in its folder, its copy in 异常工程), or was not run (only
  // when an error ended the run; nothing of it left); no hidden file, no working folder, no
  // process is left.
  void ExpectTheRulesOutcome(const Text& error, const std::set<Text>& errors, const std::set<Text>& deaths) {
    EXPECT_EQ(errors.count(error), 1u) << error;
    const TTree tree = Tree(FReports);
    const std::map<Text, TRecord> records = Results(FReports + kRunFolder);
    for (const Text& name : FNames) {
      SCOPED_TRACE(name);
      const Text folder = kRunFolder + name + "/";
      const Text copy = "异常工程/" + ExtractFileNameNoExt(name) + "/" + name;
      const auto record = records.find(name);
      if (record == records.end()) {
        EXPECT_NE(error, "") << "a run that finished has every project's record";
        EXPECT_EQ(Below(tree, folder), TTree{}) << "nothing of a project not run is left";
      } else if (record->second == FCleanRecords.at(name)) {
        EXPECT_EQ(Below(tree, folder), Below(FClean, folder));
        EXPECT_EQ(tree.count(copy), FClean.count(copy));
      } else {
        EXPECT_EQ(record->second.Outcome, "failed");
        EXPECT_EQ(deaths.count(record->second.Message), 1u) << record->second.Message;
        const TTree report = {{folder + ExtractFileNameNoExt(name) + ".txt",
                               "工程：【" + FProjects + name + "】 升级失败!失败的原因为：\r\n" +
                                   record->second.Message + "\r\n\r\n"}};
        EXPECT_EQ(Below(tree, folder), report);
        EXPECT_EQ(tree.count(copy), 1u) << "a dead worker's project is copied";
        if (tree.count(copy)) {
          EXPECT_EQ(tree.at(copy), ReadFileBytes(FProjects + name));
        }
      }
    }
    EXPECT_EQ(Leftovers(FReports), std::vector<Text>{});
    EXPECT_EQ(Leftovers(TempRoot()), std::vector<Text>{});
    EXPECT_EQ(Tree(TKPJ5WorkFolder::PrivateFolderPath()), TTree{}) << "a worker's working folder is left";
    EXPECT_FALSE(DirectoryExists(TKPJ5WorkFolder::PrivateFolderPath()));
    EXPECT_EQ(Children(), std::vector<int>{}) << "a worker is left";
  }

  // What the runs of FailEachInTurn came to.
  struct TTally {
    int Runs = 0;    // runs whose operation failed
    int Deaths = 0;  // projects that died in them
    int Ended = 0;   // runs that an error ended
  };

  // Fails the Nth operation of `op` (with `also` failing as well), N = 1, 2, ... one run each,
  // until a run has no Nth such operation; checks each run's outcome.
  TTally FailEachInTurn(TFaultOp op, std::size_t cut, const std::map<TFaultOp, int>& also,
                        const std::set<Text>& errors, const std::set<Text>& deaths) {
    TTally tally;
    for (int n = 1;; ++n) {
      std::map<TFaultOp, int> plan = also;
      plan[op] = n;
      Text error;
      bool fired = false;
      {
        TFailAt fail(plan);
        fail.CutTransfers(cut);
        error = Run();
        fired = fail.Fired(op);
      }
      if (!fired) {
        if (also.empty()) {
          EXPECT_EQ(error, "") << "a run whose operations all succeeded finishes";
        }
        return tally;
      }
      ++tally.Runs;
      tally.Ended += !error.empty();
      for (const auto& [path, record] : Results(FReports + kRunFolder))
        tally.Deaths += deaths.count(record.Message) != 0;
      SCOPED_TRACE(
          Format("operation %d of its kind failed; the run %s", n, error.empty() ? "finished" : error));
      ExpectTheRulesOutcome(error, errors, deaths);
      if (::testing::Test::HasFailure()) return tally;
    }
  }

  TScratchFolder FScratch{"supervisor"};
  Text FProjects = FScratch / "projects/";
  Text FReports = FScratch / "reports/";
  std::vector<Text> FNames;
  TKPJ5BatchSettings FSettings;
  TTree FClean;
  std::map<Text, TRecord> FCleanRecords;
};
}  // namespace

// Each operation of the supervisor's own fails in turn. A worker that cannot be started is a
// death of a worker that did not start: the place tries again and the run goes on. A channel
// that fails, at once or after part of a frame, kills its worker: its project (if it had one)
// dies. A poll that fails ends the run, the projects in flight not run. A wait that does not
// see a worker's end is tried again.
TEST_F(SupervisorFaults, EachFailingOperationHasItsOutcome) {
  const struct {
    const char* What;
    TFaultOp Op;
    std::size_t Cut;  // bytes a failing read or write moves first
    std::set<Text> Errors;
    int LeastRuns;
    bool Deaths;  // some projects die
    bool Ended;   // some runs end early
  } cases[] = {
      {"socket pair", TFaultOp::SocketPair, 0, {""}, 2, false, false},
      {"start", TFaultOp::StartProcess, 0, {""}, 2, false, false},
      {"write", TFaultOp::DescriptorWrite, 0, {""}, 5, true, false},
      {"write cut in a header", TFaultOp::DescriptorWrite, 3, {""}, 5, true, false},
      {"write cut in a payload", TFaultOp::DescriptorWrite, 7, {""}, 5, true, false},
      {"read", TFaultOp::DescriptorRead, 0, {""}, 10, true, false},
      {"read cut short", TFaultOp::DescriptorRead, 3, {""}, 10, true, false},
      // At the run's end, with nothing in hand, a poll that fails only ends the workers.
      {"poll", TFaultOp::Poll, 0, {kCannotWait, ""}, 3, false, true},
      {"wait", TFaultOp::WaitProcess, 0, {""}, 2, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TTally tally = FailEachInTurn(c.Op, c.Cut, {}, c.Errors, {kChannelFailed});
    std::printf("%s: %d runs with a failing operation, %d projects died, %d runs ended early\n", c.What,
                tally.Runs, tally.Deaths, tally.Ended);
    EXPECT_GE(tally.Runs, c.LeastRuns);
    EXPECT_EQ(tally.Deaths > 0, c.Deaths);
    EXPECT_EQ(tally.Ended > 0, c.Ended);
    if (HasFailure()) break;
  }
}

// A worker killed because its channel failed, whose kill fails or whose end a wait does not
// see: the kill is sent again, the wait tried again, and the project dies as its channel's.
TEST_F(SupervisorFaults, AKillOrAWaitThatFailsIsTriedAgain) {
  for (const TFaultOp op : {TFaultOp::SignalProcess, TFaultOp::WaitProcess}) {
    SCOPED_TRACE(static_cast<int>(op));
    const TTally tally = FailEachInTurn(op, 0, {{TFaultOp::DescriptorRead, 3}}, {""}, {kChannelFailed});
    EXPECT_GE(tally.Runs, 1);
    EXPECT_EQ(tally.Deaths, tally.Runs) << "each run has the project whose read failed die";
  }
}

// A worker whose end is never seen, kills and waits failing, is given up after its last kill:
// the run goes on with a fresh worker in its place and finishes, and the given-up process (its
// channel closed, it exits by itself) is this process's to wait for.
TEST_F(SupervisorFaults, AWorkerNeverSeenToEndIsGivenUp) {
  Text error;
  int lost = -1;
  {
    TLostWorker lostWorker;
    TFailAt fail({{TFaultOp::DescriptorWrite, 1}});  // its setup: it is killed before it has a project
    error = Run();
    lost = lostWorker.Lost();
    EXPECT_TRUE(fail.Fired(TFaultOp::DescriptorWrite));
  }
  ASSERT_GT(lost, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(lost, &status, 0), lost);
  EXPECT_TRUE(WIFEXITED(status)) << "it ended by itself, never reached by a kill";
  ExpectTheRulesOutcome(error, {""}, {});
}

// Every start, or every read of the channels, fails: the fifth death in a row stops the run
// with its message. Workers that do not start die without a project; those whose reads fail
// die with theirs, which have their error reports and copies; the projects done have their
// results.
TEST_F(SupervisorFaults, FiveDeathsInARowStopTheRun) {
  for (int i = 0; i < 4; ++i) {
    AddProject(Format("2%d-copy.KPJ5", i), ReadFileBytes(FProjects + "01-住宅楼土建-总价相同.KPJ5"));
  }
  TakeCleanRun();
  const struct {
    TFaultOp Op;
    Text Last;           // the last death's reason
    size_t LeastDeaths;  // of projects
    size_t MostDeaths;
  } cases[] = {
      {TFaultOp::SocketPair, kCannotStart, 0, 0},
      {TFaultOp::StartProcess, kCannotStart, 0, 0},
      // The fifth dies while the other worker may have the sixth in hand.
      {TFaultOp::DescriptorRead, kChannelFailed, 5, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Op));
    Text error;
    {
      TFaultEnv fail(CurrentEnv(), [&c](TFaultOp op, const Text&) { return op == c.Op; });
      const TScopedEnv scope(fail);
      error = Run();
    }
    ExpectTheRulesOutcome(error, {TooManyDeaths(c.Last)}, {kChannelFailed});
    const size_t records = Results(FReports + kRunFolder).size();
    EXPECT_GE(records, c.LeastDeaths);
    EXPECT_LE(records, c.MostDeaths);
  }
}

// A stand-in for a worker, in Python: it reads its setup and its project, then, as asked, sends
// an error that ends the run or nothing, closes its channel and does not exit.
constexpr char kStubbornWorker[] = R"(import os, struct, sys, time
def read(count):
    data = b''
    while len(data) < count:
        part = os.read(3, count - len(data))
        if not part:
            sys.exit(1)
        data += part
    return data
for _ in range(2):
    read(struct.unpack('<I', read(5)[1:])[0])
if sys.argv[1] == 'error':
    message = 'stubborn\0'.encode()
    os.write(3, b'E' + struct.pack('<I', len(message)) + message)
os.close(3)
time.sleep(120)
)";

// A worker whose channel has ended and that does not exit is killed after its time: one that
// sent an error that ends the run (its project not run), one that had a project in hand (its
// project dies by the kill). The run never waits longer.
TEST_F(SupervisorFaults, AWorkerThatDoesNotExitIsKilledAfterItsTime) {
  ASSERT_TRUE(FileExists("/usr/bin/python3"));
  WriteFileBytes(FScratch / "stubborn.py", kStubbornWorker);
  FSettings.Workers.ExitMillis = 300;
  const struct {
    const char* Mode;
    Text Error;
    std::set<Text> Deaths;
  } cases[] = {
      {"error", "stubborn", {}},
      {"silent", "", {"处理工程时进程异常终止（信号 9）"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode);
    FSettings.Workers.Command = {"/usr/bin/python3", FScratch / "stubborn.py", c.Mode};
    const Text error = Run();
    ExpectTheRulesOutcome(error, {c.Error}, c.Deaths);
    const std::map<Text, TRecord> records = Results(FReports + kRunFolder);
    EXPECT_EQ(records.size(), c.Deaths.empty() ? 0u : FNames.size());
  }
}

// A worker that hangs on its project passes its time and is killed; its first kill fails and is
// sent again. The project dies by its time, the others are the clean run's.
TEST_F(SupervisorFaults, AHungWorkerWhoseKillFailsIsKilledAgain) {
  const Text faults = "hang:11-阳光花园-单位工程有变化.WNX2";
  const TScopedEnvironment hook("KPJ5_WORKER_TEST_FAULT", &faults);
  const char* faultyTool = std::getenv("KPJ5_FAULTY_TOOL");
  ASSERT_NE(faultyTool, nullptr);
  FSettings.Workers.Command[4] = faultyTool;
  FSettings.Workers.TimeoutSeconds = 1;
  Text error;
  {
    TFailAt fail({{TFaultOp::SignalProcess, 1}});
    error = Run();
    EXPECT_TRUE(fail.Fired(TFaultOp::SignalProcess));
  }
  ExpectTheRulesOutcome(error, {""}, {"处理工程超时（1 秒）"});
  EXPECT_EQ(Results(FReports + kRunFolder).at("11-阳光花园-单位工程有变化.WNX2").Message,
            "处理工程超时（1 秒）");
}
