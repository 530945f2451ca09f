// A worker process of a batch run.
#include "Tools/UpdateTest/Run/KPJ5BatchWorker.h"

#include <deque>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/Run/KPJ5RecordSink.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

namespace {
// The projects handed to the worker and not begun, in the order they were handed. The
// supervisor hands the next ones out before the worker is done with the current one, so that
// it never waits for them.
class TWorkerQueue {
 public:
  explicit TWorkerQueue(TKPJ5WorkerChannel& channel) : FChannel(channel) {}

  bool Empty() const { return FPaths.empty(); }
  Text Next() {
    Text path = std::move(FPaths.front());
    FPaths.pop_front();
    return path;
  }
  // Takes a message about the queue (projects to add, or to drop those not begun); false for
  // any other message, or when the answer to a drop cannot be sent.
  bool Take(const TKPJ5ChannelMessage& message) {
    if (message.Type == TKPJ5WorkerMessage::Project) {
      for (Text& path : SplitPayload(message.Payload.View())) FPaths.push_back(std::move(path));
      return true;
    }
    if (message.Type != TKPJ5WorkerMessage::Drop) return false;
    const size_t dropped = FPaths.size();
    FPaths.clear();
    return FChannel.Send(TKPJ5WorkerMessage::Dropped, IntToStr(static_cast<int>(dropped)));
  }
  // Takes what the supervisor said while the worker was busy. False when the channel ended
  // or said something else: the worker ends.
  bool TakeWaiting() {
    TKPJ5ChannelMessage message;
    while (FChannel.HasInput()) {
      if (!FChannel.Receive(message) || !Take(message)) return false;
    }
    return true;
  }
  // Waits for the next projects. False as TakeWaiting.
  bool WaitForMore() {
    TKPJ5ChannelMessage message;
    while (Empty()) {
      if (!FChannel.Receive(message) || !Take(message)) return false;
    }
    return true;
  }

 private:
  TKPJ5WorkerChannel& FChannel;
  std::deque<Text> FPaths;
};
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
  // One working folder for the worker's life; the supervisor removes it when it had to end the
  // worker.
  TKPJ5WorkFolder workFolder;
  try {
    channel.Send(TKPJ5WorkerMessage::WorkFolder, workFolder.Path());
  } catch (const std::exception& error) {
    return channel.Send(TKPJ5WorkerMessage::RunError, ErrorMessage(error));
  }

  TWorkerQueue queue(channel);
  TKPJ5BatchSettings settings;
  settings.WorkFolder = &workFolder;
  settings.KeepGoing = setup[2] == "1";
  // The supervisor, which holds the terminal or the window, answers from the password file or
  // asks the user; one question at a time, whichever worker asks. Projects handed meanwhile
  // join the queue.
  settings.AskPassword = [&channel, &queue](const Text& relativePath, TSecretText& password) {
    if (!channel.Send(TKPJ5WorkerMessage::AskPassword, relativePath)) return false;
    TKPJ5ChannelMessage answer;
    do {
      if (!channel.Receive(answer)) return false;
    } while (answer.Type != TKPJ5WorkerMessage::Password && queue.Take(answer));
    if (answer.Type != TKPJ5WorkerMessage::Password || answer.Payload.Empty() ||
        answer.Payload.View()[0] != '1') {
      return false;
    }
    password.Assign(answer.Payload.View().substr(1));
    return true;
  };
  while ((queue.Empty() ? queue.WaitForMore() : queue.TakeWaiting())) {
    if (queue.Empty()) continue;  // the queue was dropped
    const Text path = queue.Next();
    // A driver per project: nothing of one project stays for the next.
    TKPJ5BatchUpdateHelper helper(setup[0], true, setup[1], true);
    helper.SetSettings(settings);
    Text error;
    TErrorKind kind = TErrorKind::Bug;
    TKPJ5ProjectRecord finished;
    try {
      helper.ProcessFile(path);
      finished = helper.LastRecord();
      if (!finished.Path.empty()) AddProjectFileHash(path, finished);
    } catch (...) {  // every error that ends the project goes to the supervisor, with its kind
      error = CurrentErrorMessage(UnknownErrorText);
      kind = ErrorKindOf(std::current_exception());
      finished = helper.LastRecord();
    }
    const Text record = finished.Path.empty() ? Text() : RecordToLine(finished);
    if (!error.empty()) {
      channel.Send(TKPJ5WorkerMessage::RunError, error + '\0' + record + '\0' + ErrorKindName(kind));
      return true;
    }
    channel.Send(TKPJ5WorkerMessage::Record, record);
  }
  return true;
}
