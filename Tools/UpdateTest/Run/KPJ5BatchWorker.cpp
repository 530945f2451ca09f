// A worker process of a batch run.
#include "Tools/UpdateTest/Run/KPJ5BatchWorker.h"

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Signals.h"
#include "Tools/UpdateTest/Compare/KPJ5WorkFolder.h"
#include "Tools/UpdateTest/Run/KPJ5BatchUpdateHelper.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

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
    Text error;
    TErrorKind kind = TErrorKind::Bug;
    try {
      helper.ProcessFile(path);
    } catch (...) {  // every error that ends the project goes to the supervisor, with its kind
      error = CurrentErrorMessage(UnknownErrorText);
      kind = ErrorKindOf(std::current_exception());
    }
    const Text record = helper.LastRecord().Path.empty() ? Text() : RecordToLine(helper.LastRecord());
    if (!error.empty()) {
      channel.Send(TKPJ5WorkerMessage::RunError, error + '\0' + record + '\0' + ErrorKindName(kind));
      return true;
    }
    channel.Send(TKPJ5WorkerMessage::Record, record);
  }
  return true;
}
