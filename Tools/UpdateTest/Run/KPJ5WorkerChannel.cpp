// The supervisor's and the workers' channel.
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"

#include <cerrno>
#include <cstdint>
#include <vector>

#include "Platform/Env.h"
#include "Platform/Memory.h"

namespace {
// One byte of type, then the payload's length in four bytes, lowest first.
constexpr size_t kHeaderSize = 5;
// A message longer than this is no message of ours.
constexpr std::uint32_t kLongestMessage = 256u << 20;
}  // namespace

TKPJ5WorkerChannel::~TKPJ5WorkerChannel() { Close(); }

void TKPJ5WorkerChannel::Close() {
  if (FFd >= 0) CurrentEnv().CloseDescriptor(FFd);
  // Makes a second Close harmless, the destructor's included, and lets Send and Receive refuse
  // with EBADF.
  FFd = -1;
}

bool TKPJ5WorkerChannel::Send(TKPJ5WorkerMessage type, std::string_view payload) {
  FError = FFd < 0 ? EBADF : EMSGSIZE;
  // Checked before the cast, so the length always fits its four bytes.
  if (FFd < 0 || payload.size() > kLongestMessage) return false;
  const auto size = static_cast<std::uint32_t>(payload.size());
  // The frame copies a payload that may carry a password, hence the secret text.
  TSecretText frame;
  frame.Append(static_cast<char>(type));
  // A length of 300 goes out as 2C 01 00 00 in hex.
  for (int i = 0; i < 4; ++i) frame.Append(static_cast<char>((size >> (8 * i)) & 0xFF));
  frame.Append(payload);
  std::size_t sent = 0;
  FError = CurrentEnv().WriteDescriptor(FFd, frame.Data(), frame.Size(), sent);
  return FError == 0;
}

bool TKPJ5WorkerChannel::HasInput() {
  // True sends the caller on to Receive, which reports the closed channel instead of waiting for
  // input.
  if (FFd < 0) return true;
  TPollItem item{.Fd = FFd};
  int ready = 0;
  // A poll that fails says nothing of the channel: the next Receive tells what is wrong.
  return CurrentEnv().PollDescriptors({&item, 1}, 0, ready) != 0 || item.Ready();
}

bool TKPJ5WorkerChannel::ReceiveBytes(void* buffer, size_t count) {
  std::size_t received = 0;
  FError = CurrentEnv().ReadDescriptor(FFd, buffer, count, received);
  // A short read without an error also fails, leaving FError at 0.
  return FError == 0 && received == count;
}

bool TKPJ5WorkerChannel::Receive(TKPJ5ChannelMessage& message) {
  message.Payload.Clear();
  FError = EBADF;
  if (FFd < 0) return false;
  unsigned char header[kHeaderSize];
  if (!ReceiveBytes(header, kHeaderSize)) return false;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(header[1 + i]) << (8 * i);
  FError = EPROTO;
  // Refused before any payload is read, so a garbled length cannot make the message grow.
  if (size > kLongestMessage) return false;
  message.Type = static_cast<TKPJ5WorkerMessage>(header[0]);
  char chunk[4096];
  bool whole = true;
  while (size > 0 && whole) {
    // A payload of 10000 bytes is read as 4096, 4096 and 1808.
    const size_t part = size < sizeof(chunk) ? size : sizeof(chunk);
    whole = ReceiveBytes(chunk, part);
    if (whole) message.Payload.Append(std::string_view(chunk, part));
    size -= static_cast<std::uint32_t>(part);
  }
  // Reached after a failed read too, as the loop ends without returning.
  WipeBytes(chunk, sizeof(chunk));
  // A payload cut short is no message: none of it is left to be taken for one.
  if (!whole) message.Payload.Clear();
  return whole;
}

// Gives one part more than there are null characters: an empty payload yields one empty part, and
// a trailing null adds an empty last part.
std::vector<Text> SplitPayload(std::string_view payload) {
  std::vector<Text> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = payload.find('\0', start);
    parts.emplace_back(payload.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}
