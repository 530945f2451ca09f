// Streams and the text list.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Platform/TextList.h"
#include "support/TestSupport.h"

// Exercises memory, view and file streams and the text list at their edges: reads past the end,
// refused writes, and saves that fail partway. File tests work in a scratch folder that goes away
// with its object, and mostly prepare or check raw bytes through the support helpers, so the class
// under test does not vouch for itself. Refusals by the system are simulated by a fault object,
// which has to exist before the call that should fail.
TEST(MemoryStream, ReadsWritesAndSeeksLikeAStream) {
  TMemoryStream stream;
  stream.WriteText("hello world");
  EXPECT_EQ(stream.Size(), 11);
  // Seek returns the new absolute position, 11 - 5 = 6, so the next read gets 5 bytes though it
  // asks for 8.
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char buffer[8] = {};
  EXPECT_EQ(stream.Read(buffer, 8), 5);
  EXPECT_EQ(Text(buffer, 5), "world");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  // A negative position is accepted without an error, but a read there yields nothing.
  stream.SetPosition(-3);
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  // Writing past the end stretches the stream over the gap: position 20 plus one byte makes 21.
  stream.SetPosition(20);
  stream.WriteText("!");
  EXPECT_EQ(stream.Size(), 21);
  // Only 3 of the 21 bytes remain from here, and ReadBuffer throws on a short count where Read
  // returns it.
  stream.SetPosition(18);
  EXPECT_THROW(stream.ReadBuffer(buffer, 4), EReadError);
}

TEST(ByteViewStream, RefusesWrites) {
  const Text bytes = "abc";
  TByteViewStream view(bytes);
  char c;
  EXPECT_EQ(view.Read(&c, 1), 1);
  EXPECT_EQ(c, 'a');
  EXPECT_THROW(view.WriteText("x"), EStreamError);
}

TEST(FileStream, OpenErrorsNameTheFile) {
  TScratchFolder dir;
  try {
    TFileStream stream(dir / "missing.bin", TFileMode::OpenRead);
    FAIL();
  } catch (const EFOpenError& error) {
    EXPECT_NE(Text(error.what()).find("missing.bin"), Text::npos);
  }
  // A folder exists, yet opening it as a file must fail in the same way.
  EXPECT_THROW(TFileStream(dir.Path(), TFileMode::OpenRead), EFOpenError);
}

// What fails says so by its kind: a stream asked for what it cannot do is a bug, a short read
// damage, and whatever the system refuses the environment's, with the system's number and text.
TEST(FileStream, ErrorsOfStreamsAndFilesSayWhatFailed) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.bin", "0123456789");
  struct TCase {
    const char* Name;
    std::function<void()> Fails;
    TErrorKind Kind;
    int Code;
    Text Message;
  };
  const TCase cases[] = {
      {"a memory stream read past its end",
       [] {
         TMemoryStream stream(Text("abc"));
         char buffer[4];
         stream.ReadBuffer(buffer, 4);
       },
       TErrorKind::Damaged, 0, "Stream read error"},
      {"a file read past its end",
       [&] {
         TFileStream stream(dir / "a.bin", TFileMode::OpenRead);
         char buffer[11];
         stream.ReadBuffer(buffer, 11);
       },
       TErrorKind::Damaged, 0, "Stream read error"},
      {"a write to a read-only stream", [] { TByteViewStream(Text("abc")).WriteText("x"); }, TErrorKind::Bug,
       0, "Stream is read-only"},
      {"a missing file", [&] { TFileStream(dir / "missing.bin", TFileMode::OpenRead); },
       TErrorKind::Environment, ENOENT, Format("无法打开文件“%s”。没有那个文件或目录", dir / "missing.bin")},
      {"a file in a missing folder", [&] { TFileStream(dir / "none/a.bin", TFileMode::Create); },
       TErrorKind::Environment, ENOENT, Format("无法创建文件“%s”。没有那个文件或目录", dir / "none/a.bin")},
      {"a full disk",
       [&] {
         // Only writes are counted, so creating the file still succeeds and the first write hits
         // the error.
         TFailNthOperation full(1, {TFaultOp::Write}, ENOSPC);
         TFileStream stream(dir / "b.bin", TFileMode::Create);
         stream.WriteText("x");
       },
       TErrorKind::Environment, ENOSPC, Format("写入文件“%s”失败。设备上没有空间", dir / "b.bin")},
      {"a replacement that cannot be created",
       [&] {
         // The message must name the file the caller asked to replace.
         TFailNthOperation refused(1, {TFaultOp::CreateFile}, EACCES);
         WriteFileReplacing(dir / "a.bin", "new");
       },
       TErrorKind::Environment, EACCES, Format("无法创建文件“%s”。权限不够", dir / "a.bin")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaisedError raised = RaisedBy(c.Fails);
    EXPECT_TRUE(raised.Raised);
    EXPECT_EQ(raised.Kind, c.Kind);
    EXPECT_EQ(raised.Code, c.Code);
    EXPECT_EQ(raised.Message, c.Message);
  }
  // The refused replacement must not have touched the old content.
  EXPECT_EQ(ReadFileBytes(dir / "a.bin"), "0123456789");
}

TEST(FileStream, WritesReadsAndFlushes) {
  TScratchFolder dir;
  {
    TFileStream out(dir / "a.bin", TFileMode::Create);
    out.WriteText("0123456789");
    out.FlushToDisk();
  }
  TFileStream in(dir / "a.bin", TFileMode::OpenRead);
  EXPECT_EQ(in.Size(), 10);
  in.Seek(4, soBeginning);
  EXPECT_EQ(in.ReadText(100), "456789");
}

TEST(TextList, SavesCrLfLinesAndLoadsEveryLineBreak) {
  TScratchFolder dir;
  TTextList list;
  list.Add("第一行");
  list.Add("two\r\n");
  list.Add("");
  list.SaveToFile(dir / "a.txt");
  // Each item gets its own CR LF after whatever it contains, so "two\r\n" ends in two breaks and
  // the empty item adds a third.
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "第一行\r\ntwo\r\n\r\n\r\n");

  // CR LF counts as one break, and the break at the end adds no empty fifth line.
  WriteFileBytes(dir / "b.txt", "a\r\nb\nc\rd\r\n");
  TTextList loaded;
  loaded.LoadFromFile(dir / "b.txt");
  ASSERT_EQ(loaded.Count(), 4);
  EXPECT_EQ(loaded[3], "d");
  // The search ignores case: "C" finds "c".
  EXPECT_EQ(loaded.IndexOf("C"), 2);
}

TEST(TextList, ASaveThatFailsLeavesTheOldFile) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "old\r\n");
  TTextList list;
  list.Add("new");
  for (TFaultOp op : {TFaultOp::CreateFile, TFaultOp::Write, TFaultOp::Rename}) {
    // Lives for one pass, so each step of the save fails alone.
    TFailNthOperation fail(1, {op});
    EXPECT_ANY_THROW(list.SaveToFile(dir / "a.txt"));
    // Proves the save reached this operation and did not throw for another reason.
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "old\r\n");
  EXPECT_EQ(FindEntries(dir.Path(), "*", faAnyFile).size(), 3u);  // ".", "..", a.txt
}
