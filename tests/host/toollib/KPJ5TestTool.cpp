// A stand-in for the upgrade-test tool: exports ExecuteKPJ5UpdateTest and behaves as the
// variable KPJ5_TEST_TOOL says, so that the host's way of running a tool can be tested.
//   true | false        return that
//   error:MESSAGE       hand MESSAGE to the host as the pending error, return false
//   throw:MESSAGE       let an error escape
//   probe               return whether the host's main window offers IKPJ5Application
//   counts:A,N,O,S,F[,U] hand the counts of a finished batch over (abnormal, no total, opening
//                       errors, skipped, failed, unlisted folders) and return true
//   closed:A,N,O,S,F[,U] the same, returning false, as the window does when closed after a batch
//   options             print the run options the host handed over, return true
//   open:FILE           open FILE through the host as the batch driver does, print the
//                       upgraded model's SchemaVersion (and unit count), close the service
//   exit-open:FILE      open FILE so, then end the process with exit(7), the service open
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "Common/KPJ5SysUtils.h"
#include "Interfaces/KPJ5ToolRunIntf.h"
#include "Platform/Application.h"
#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {
bool OpenThroughHost(const Text& fileName, bool exitWhileOpen) {
  const ComPtr<IKPJ5Application> application = TKPJ5SysUtils::GetApplication();
  const Text ext = ExtractFileExt(fileName);
  const bool unit = SameText(ext, ".KPJ5") || SameText(ext, ".DWR3") || SameText(ext, ".RDM");
  Text note;
  ComPtr<IKPJ5Project> project;
  ComPtr<IKPJ5Service> service;
  auto onPassword = [](TSecretText& password, const Text&, bool& cancel) {
    password.Assign(GetEnvironmentVariable("KPJ5_TEST_TOOL_PASSWORD"));
    cancel = password.Empty();
  };
  auto onConfirm = [](bool& answer) { answer = false; };
  auto onDeleteFile = [](const Text&, const Text& file) {
    if (FileExists(file)) DeleteFile(file);
  };
  if (unit) {
    const ComPtr<IKPJ5UnitFileOpener> opener = application->GetUnitFileOpener();
    opener->SetOnPassword(onPassword);
    opener->SetOnConfirm(onConfirm);
    opener->SetOnDeleteFile(onDeleteFile);
    project = opener->Open(fileName, TKPJ5UnitOpenOptions(), note);
    if (!project) return false;
    service = application->NewUnitProjectService("", "");
    Supports<IKPJ5UnitProjectService>(service)->Load(project, fileName, note, false);
  } else {
    const ComPtr<IKPJ5BidFileOpener> opener = application->GetBidFileOpener();
    opener->SetOnPassword(onPassword);
    opener->SetOnConfirm(onConfirm);
    opener->SetOnDeleteFile(onDeleteFile);
    bool upgraded = false;
    project = opener->Open(fileName, true, note, upgraded);
    if (!project) return false;
    service = application->NewBidProjectService("");
    Supports<IKPJ5BidProjectService>(service)->Load(project, fileName, note, false);
  }
  const ComPtr<IRDMModel> model = service->GetCurrentModel();
  std::printf("SchemaVersion=%s\n", model->GetProperty("SchemaVersion").c_str());
  if (const ComPtr<IKPJ5BidProjectService> bid = Supports<IKPJ5BidProjectService>(service)) {
    std::printf("Units=%d\n", bid->GetUnitList()->UnitCount());
  }
  std::fflush(stdout);
  if (exitWhileOpen) std::exit(7);
  service->Close();
  return true;
}

bool Execute() {
  const Text mode = GetEnvironmentVariable("KPJ5_TEST_TOOL");
  if (mode == "true") return true;
  if (mode == "false") return false;
  if (StartsText("error:", mode)) {
    Application().SetPendingError(mode.substr(6));
    return false;
  }
  if (StartsText("throw:", mode)) throw std::runtime_error(mode.substr(6));
  if (mode == "probe") return static_cast<bool>(Supports<IKPJ5Application>(Application().MainWindow()));
  if (StartsText("counts:", mode) || StartsText("closed:", mode)) {
    TToolRunCounts counts;
    if (std::sscanf(mode.c_str() + 7, "%d,%d,%d,%d,%d,%d", &counts.Abnormal, &counts.NoTotal,
                    &counts.OpeningErrors, &counts.Skipped, &counts.Failed, &counts.UnlistedFolders) < 5) {
      Application().SetPendingError("bad counts");
      return false;
    }
    if (const ComPtr<IKPJ5ToolRun> host = Supports<IKPJ5ToolRun>(Application().MainWindow()))
      host->SetRunCounts(counts);
    return StartsText("counts:", mode);
  }
  if (mode == "options") {
    const ComPtr<IKPJ5ToolRun> host = Supports<IKPJ5ToolRun>(Application().MainWindow());
    if (!host) return false;
    const TToolRunOptions& o = host->RunOptions();
    const char* progress = o.Progress == TKPJ5ProgressMode::Always  ? "always"
                           : o.Progress == TKPJ5ProgressMode::Never ? "never"
                                                                    : "";
    std::printf("config=%s reports=%s projects=%s passwords=%s progress=%s quiet=%d host=%s\n",
                o.ConfigFile.c_str(), o.ReportFolder.c_str(), o.ProjectFolder.c_str(), o.PasswordFile.c_str(),
                progress, o.Quiet ? 1 : 0, o.HostVersion.c_str());
    // The run's journal options, on a line of their own.
    Text merge = o.MergeOutput;
    for (const Text& shard : o.MergeShards) merge += "," + shard;
    std::printf("resume=%d shard=%s merge=%s\n", o.Resume ? 1 : 0, o.Shard ? ShardText(*o.Shard).c_str() : "",
                merge.c_str());
    // How a worker is started: the host's own program, first among the arguments.
    Text command;
    for (size_t i = 1; i < o.WorkerCommand.size(); ++i) command += " " + o.WorkerCommand[i];
    std::printf("keep-going=%d jobs=%d timeout=%d worker=%d self=%d command=%s\n", o.KeepGoing ? 1 : 0, o.Jobs,
                o.Timeout, o.WorkerChannel,
                !o.WorkerCommand.empty() && o.WorkerCommand[0] == GetExecutableFileName() ? 1 : 0,
                command.c_str());
    std::fflush(stdout);
    return true;
  }
  if (StartsText("open:", mode) || StartsText("exit-open:", mode)) {
    try {
      return OpenThroughHost(mode.substr(mode.find(':') + 1), StartsText("exit-", mode));
    } catch (const std::exception& error) {
      Application().SetPendingError(ErrorMessage(error));
      return false;
    }
  }
  Application().SetPendingError("KPJ5_TEST_TOOL is not set");
  return false;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) bool ExecuteKPJ5UpdateTest() { return Execute(); }
