// The channel between a batch run's supervisor and one of its worker processes: one end of a
// socket pair, carrying whole messages (a type byte, a four-byte length, the bytes), read and
// written through the current platform instance. Every buffer a message passes through is
// wiped (a password crosses it).
#pragma once

#include <string_view>
#include <vector>

#include "Platform/SecretText.h"
#include "Platform/Text.h"

enum class TKPJ5WorkerMessage : char {
  // supervisor to worker
  Setup = 'S',     // project folder, NUL, report folder, NUL, "1" to keep going or "0"
  Project = 'P',   // the full paths of the next projects, separated by NUL
  Password = 'W',  // "1" and the password, or "0": no password
  Drop = 'D',      // begin none of the projects handed and not begun
  // worker to supervisor
  Dropped = 'K',      // the answer to Drop: how many projects (decimal), the last ones handed
  Record = 'R',       // the project's record (RecordToLine)
  WorkFolder = 'F',   // the worker's working folder, told once it is made
  AskPassword = 'A',  // the path, relative to the project folder, of a protected project
  RunError = 'E',     // an error that ends the run, NUL, the project's record or nothing;
                      // the worker then ends
};

struct TKPJ5ChannelMessage {
  TKPJ5WorkerMessage Type = TKPJ5WorkerMessage::RunError;
  TSecretText Payload;
};

class TKPJ5WorkerChannel {
 public:
  // Takes `fd` (a connected stream socket) over; closes it when it goes.
  explicit TKPJ5WorkerChannel(int fd) : FFd(fd) {}
  ~TKPJ5WorkerChannel();
  TKPJ5WorkerChannel(const TKPJ5WorkerChannel&) = delete;
  TKPJ5WorkerChannel& operator=(const TKPJ5WorkerChannel&) = delete;

  int Fd() const { return FFd; }
  // Sends the whole message; false when the other end is gone (never a signal) or the write
  // failed, perhaps in the middle of the message (Error tells which).
  bool Send(TKPJ5WorkerMessage type, std::string_view payload);
  // Waits for a whole message; false when the other end is gone, sent no whole message or the
  // read failed (Error tells which).
  bool Receive(TKPJ5ChannelMessage& message);
  // Why the last Send or Receive gave false: the system's error number, EPROTO for what is no
  // message of ours, 0 when the stream ended (the other end is gone, perhaps mid-message).
  int Error() const { return FError; }
  // Whether a Receive would not wait: a message (or the start of one) is there, or the end.
  bool HasInput();
  // Ends the channel: the other end reads its end.
  void Close();

 private:
  bool ReceiveBytes(void* buffer, size_t count);
  int FFd;
  int FError = 0;
};

// The texts of a message's payload split at NUL bytes.
std::vector<Text> SplitPayload(std::string_view payload);
