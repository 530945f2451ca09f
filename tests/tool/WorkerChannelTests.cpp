// The channel between a batch run's supervisor and its workers, over a real socket pair.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Tools/UpdateTest/Run/KPJ5WorkerChannel.h"
#include "support/TestSupport.h"

namespace {
// Joins two channels over a socket pair and checks that what goes in at one end comes out at the
// other with the same types, bytes and order. Broken frames are written to the socket raw, past
// Send, so that Receive meets streams that stop early or announce too much. The splitting of
// payloads is checked on its own, without a socket.
struct TPair {
  TPair() {
    int ends[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    A = std::make_unique<TKPJ5WorkerChannel>(ends[0]);
    B = std::make_unique<TKPJ5WorkerChannel>(ends[1]);
  }
  std::unique_ptr<TKPJ5WorkerChannel> A;
  std::unique_ptr<TKPJ5WorkerChannel> B;
};
}  // namespace

TEST(WorkerChannel, CarriesWholeMessagesOfAnyBytesInOrder) {
  TPair pair;
  Text large(3 << 20, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  // The setup text is given its length, 9, because it holds NUL bytes; its literal is split so
  // that "\0" and "1" are not read as one octal escape.
  const std::vector<std::pair<TKPJ5WorkerMessage, Text>> sent = {
      {TKPJ5WorkerMessage::Setup, Text("/p/\0/r/\0" "1", 9)},
      {TKPJ5WorkerMessage::Password, ""},
      {TKPJ5WorkerMessage::Record, large},  // more than the socket holds at once
      {TKPJ5WorkerMessage::Project, "单位工程/01.KPJ5"},
  };
  // Sending needs its own thread: with nobody reading, Send of the 3 MiB record would block once
  // the socket is full.
  std::thread writer([&] {
    for (const auto& [type, payload] : sent) EXPECT_TRUE(pair.A->Send(type, payload));
    pair.A->Close();
  });
  for (const auto& [type, payload] : sent) {
    TKPJ5ChannelMessage message;
    ASSERT_TRUE(pair.B->Receive(message));
    EXPECT_EQ(message.Type, type);
    EXPECT_TRUE(message.Payload.View() == payload) << static_cast<char>(type);
  }
  writer.join();
  TKPJ5ChannelMessage end;
  EXPECT_FALSE(pair.B->Receive(end)) << "the other end is gone";
  EXPECT_FALSE(pair.B->Send(TKPJ5WorkerMessage::Record, "x")) << "no SIGPIPE, only false";
}

TEST(WorkerChannel, AMessageCutShortOrTooLongIsNoMessage) {
  const std::vector<std::string> frames = {
      std::string("R\x05\0\0\0abc", 8),  // the sender died in the middle
      std::string("R\0\0\0\x7f", 5),     // 2 GiB announced
      std::string("R\x01\0", 3),         // a header cut short
      // The sender died after more of a payload than one read takes.
      std::string("R\x10\x27\0\0", 5) + std::string(5000, 'x'),
  };
  for (const std::string& frame : frames) {
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    ASSERT_EQ(::write(ends[0], frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    ::close(ends[0]);
    TKPJ5WorkerChannel channel(ends[1]);
    TKPJ5ChannelMessage message;
    EXPECT_FALSE(channel.Receive(message)) << frame.size();
    EXPECT_TRUE(message.Payload.Empty());
    // Why: the stream ended, or what came is no message of ours.
    EXPECT_EQ(channel.Error(), frame.size() == 5 ? EPROTO : 0) << frame.size();
  }
}

TEST(WorkerChannel, AFrameCutByAFailingWriteOrReadIsNoMessage) {
  for (const TFaultOp op : {TFaultOp::DescriptorWrite, TFaultOp::DescriptorRead}) {
    for (const std::size_t cut : {0, 3, 7}) {  // nothing, part of the header, part of the payload
      TPair pair;
      TKPJ5ChannelMessage message;
      {
        TFailNthOperation fail(1, {op}, EPIPE);
        fail.CutTransfers(cut);
        const bool sent = pair.A->Send(TKPJ5WorkerMessage::Record, "payload");
        EXPECT_EQ(sent, op != TFaultOp::DescriptorWrite) << cut;
        if (!sent) {
          EXPECT_EQ(pair.A->Error(), EPIPE);
        }
        pair.A->Close();
        EXPECT_FALSE(pair.B->Receive(message)) << static_cast<int>(op) << " " << cut;
        // The failed read's error, or the end of what the cut write sent.
        EXPECT_EQ(pair.B->Error(), op == TFaultOp::DescriptorRead ? EPIPE : 0);
        EXPECT_TRUE(fail.Fired());
      }
      EXPECT_TRUE(message.Payload.Empty());
      if (op == TFaultOp::DescriptorRead && cut == 0) {
        // A read that failed before it took a byte leaves the frame whole for the next one.
        ASSERT_TRUE(pair.B->Receive(message));
        EXPECT_TRUE(message.Payload.View() == "payload");
      }
    }
  }
}

TEST(WorkerChannel, PayloadsSplitAtNulBytes) {
  // Each NUL separates two pieces and empty pieces are kept, so n NULs give n + 1 pieces, and an
  // empty payload gives one empty piece.
  EXPECT_EQ(SplitPayload(std::string_view("a\0\0b", 4)), (std::vector<Text>{"a", "", "b"}));
  EXPECT_EQ(SplitPayload(""), std::vector<Text>{""});
  EXPECT_EQ(SplitPayload(std::string_view("error\0", 6)), (std::vector<Text>{"error", ""}));
}
