// fuzz_channel: arbitrary bytes sent down a socket pair, as a dead or damaged worker or
// supervisor might, and read as the worker channel's messages until the channel gives none.
// The messages read are the frames the bytes begin with, whole and in order (a type byte, the
// length in four bytes, least significant first, the payload); a read that gives no message
// leaves no payload; each message is read as its receiver reads it, and sent again it arrives
// as it was.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "Tools/UpdateTest/Report/KPJ5ProjectRecord.h"
#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"
#include "fuzz/FuzzSupport.h"

namespace {

struct TEnds {
  TEnds() {
    int ends[2];
    Check(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "a socket pair is made");
    Writing = ends[0];
    Reading = ends[1];
  }
  int Writing;
  int Reading;
};

// Writes `bytes` to `fd` from a thread of its own (the reader drains the socket meanwhile) and
// closes it at the end, as a process that ends closes its end.
std::thread WriteAndClose(int fd, std::string_view bytes) {
  return std::thread([fd, bytes] {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t done = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (done <= 0) break;
      sent += static_cast<size_t>(done);
    }
    ::close(fd);
  });
}

std::uint32_t Length(std::string_view header) {
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i)
    size |= static_cast<std::uint32_t>(static_cast<unsigned char>(header[1 + i])) << (8 * i);
  return size;
}

// What the supervisor and the worker make of a message's payload.
void ReadAsReceiverDoes(const TKPJ5ChannelMessage& message) {
  const std::string_view payload = message.Payload.View();
  switch (message.Type) {
    case TKPJ5WorkerMessage::Record:
      Expecting([&] { RecordFromLine(Text(payload)); });
      break;
    case TKPJ5WorkerMessage::RunError: {
      const std::vector<Text> parts = SplitPayload(payload);
      if (parts.size() > 1 && !parts[1].empty()) Expecting([&] { RecordFromLine(parts[1]); });
      break;
    }
    default:
      break;
  }
  // The parts joined at NUL bytes (a setup's, a run error's) are the payload again.
  Text joined;
  bool first = true;
  for (const Text& part : SplitPayload(payload)) {
    if (!first) joined += '\0';
    joined += part;
    first = false;
  }
  Check(joined == payload, "a payload's parts joined at NUL bytes are the payload");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const TFuzzRound round;  // nothing of the input reaches the disk
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const TEnds ends;
  std::thread writer = WriteAndClose(ends.Writing, bytes);
  std::vector<TKPJ5ChannelMessage> messages;
  {
    TKPJ5WorkerChannel channel(ends.Reading);
    size_t at = 0;
    for (;;) {
      TKPJ5ChannelMessage message;
      message.Payload.Assign("left over");
      if (!channel.Receive(message)) {
        Check(message.Payload.Empty(), "a read that gives no message leaves no payload");
        // No whole frame follows: a header cut short, a payload cut short, or one too long.
        const bool header = bytes.size() - at >= 5;
        Check(!header || Length(bytes.substr(at)) > bytes.size() - at - 5 ||
                  Length(bytes.substr(at)) > (256u << 20),
              "a whole frame is read");
        break;
      }
      Check(bytes.size() - at >= 5, "a message has its header");
      const std::uint32_t length = Length(bytes.substr(at));
      Check(static_cast<char>(message.Type) == bytes[at], "a message's type is its first byte");
      Check(length == message.Payload.Size() && message.Payload.View() == bytes.substr(at + 5, length),
            "a message's payload is the bytes its length gives");
      at += 5 + length;
      ReadAsReceiverDoes(message);
      messages.push_back(std::move(message));
    }
  }
  writer.join();

  // Sent again, the messages arrive as they were, and then the end of the channel.
  const TEnds again;
  TKPJ5WorkerChannel sender(again.Writing);
  TKPJ5WorkerChannel receiver(again.Reading);
  std::thread resend([&] {
    for (const TKPJ5ChannelMessage& message : messages)
      Check(sender.Send(message.Type, message.Payload.View()), "a message is sent");
    sender.Close();
  });
  for (const TKPJ5ChannelMessage& message : messages) {
    TKPJ5ChannelMessage received;
    Check(receiver.Receive(received), "a message sent is received");
    Check(received.Type == message.Type && received.Payload.View() == message.Payload.View(),
          "a message sent arrives as it was");
  }
  resend.join();
  TKPJ5ChannelMessage end;
  Check(!receiver.Receive(end), "after the messages the channel ends");
  return 0;
}
