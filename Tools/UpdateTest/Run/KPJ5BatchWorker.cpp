// A worker process of a batch run.
#include "Tools/UpdateTest/Run/KPJ5BatchWorker.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Report/KPJ5ReportTree.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

namespace {
constexpr char kFaultVariable[] = "KPJ5_WORKER_TEST_FAULT";

// The test-only fault asked for this project, if any: entries KIND:PATH separated by ",",
// PATH "*" for every project.
void FailAsAsked(const Text& faults, const Text& relativePath) {
  Text kind;
  size_t start = 0;
  while (start <= faults.size() && kind.empty()) {
    const size_t end = std::min(faults.find(',', start), faults.size());
    const Text entry = faults.substr(start, end - start);
    const size_t colon = entry.find(':');
    const Text path = colon == Text::npos ? Text() : entry.substr(colon + 1);
    if (colon != Text::npos && (path == relativePath || path == "*")) kind = entry.substr(0, colon);
    start = end + 1;
  }
  if (kind == "crash") {
    // The signal itself, not a sanitizer's report of it.
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  } else if (kind == "abort") {
    std::abort();
  } else if (kind == "hang") {
    for (;;) ::pause();
  }
}
}  // namespace

bool RunBatchWorker(int channelFd) {
  // The supervisor ends its workers by SIGKILL; a signal comes when the supervisor is gone
  // (SIGTERM) or from outside: the worker ends at once, its working folders removed first.
  const TStopSignals stopSignals(TStopSignals::Mode::EndAtOnce, 0);
  TKPJ5WorkerChannel channel(channelFd);
  TKPJ5ChannelMessage message;
  if (!channel.Receive(message) || message.Type != TKPJ5WorkerMessage::Setup) return false;
  const std::vector<Text> setup = SplitPayload(message.Payload.View());
  if (setup.size() != 3) return false;
  const Text fault = GetEnvironmentVariable(kFaultVariable);
  // One working folder for the worker's life; the supervisor removes it when it had to end the
  // worker.
  TKPJ5WorkFolder workFolder;
  try {
    channel.Send(TKPJ5WorkerMessage::WorkFolder, workFolder.Path());
  } catch (const std::exception& error) {
    return channel.Send(TKPJ5WorkerMessage::RunError, ErrorMessage(error));
  }

  TKPJ5BatchSettings settings;
  settings.WorkFolder = &workFolder;
  settings.KeepGoing = setup[2] == "1";
  // The supervisor, which holds the terminal or the window, answers from the password file or
  // asks the user; one question at a time, whichever worker asks.
  settings.AskPassword = [&channel](const Text& relativePath, TSecretText& password) {
    TKPJ5ChannelMessage answer;
    if (!channel.Send(TKPJ5WorkerMessage::AskPassword, relativePath) || !channel.Receive(answer) ||
        answer.Type != TKPJ5WorkerMessage::Password || answer.Payload.Empty() || answer.Payload.View()[0] != '1') {
      return false;
    }
    password.Assign(answer.Payload.View().substr(1));
    return true;
  };
  while (channel.Receive(message) && message.Type == TKPJ5WorkerMessage::Project) {
    const Text path(message.Payload.View());
    // A driver per project: nothing of one project stays for the next.
    TKPJ5BatchUpdateHelper helper(setup[0], true, setup[1], true);
    helper.SetSettings(settings);
    if (!fault.empty()) FailAsAsked(fault, RelativeProjectPath(helper.ProjectFolder(), path));
    Text error;
    try {
      helper.ProcessFile(path);
    } catch (...) {
      error = CurrentErrorMessage(UnknownErrorText);
    }
    const Text record = helper.LastRecord().Path.empty() ? Text() : RecordToLine(helper.LastRecord());
    if (!error.empty()) {
      channel.Send(TKPJ5WorkerMessage::RunError, error + '\0' + record);
      return true;
    }
    channel.Send(TKPJ5WorkerMessage::Record, record);
  }
  return true;
}
