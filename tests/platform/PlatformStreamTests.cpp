// Streams and the text list.
#include <gtest/gtest.h>

#include "Platform/FileSystem.h"
#include "Platform/Streams.h"
#include "Platform/TextList.h"
#include "support/TestSupport.h"

// Checks the memory, view and file streams and the line list that is saved and loaded as text. The
// stream tests move the position and compare how many bytes each call gives; the file tests work
// in scratch folders. The save test makes each stage of a save fail in turn and checks that the
// old file survives.
TEST(MemoryStream, ReadsWritesAndSeeksLikeAStream) {
  TMemoryStream stream;
  stream.WriteText("hello world");
  EXPECT_EQ(stream.Size(), 11);
  EXPECT_EQ(stream.Seek(-5, soEnd), 6);
  char buffer[8] = {};
  // Eight bytes are asked for but only 11 - 6 = 5 remain; a short read is no error.
  EXPECT_EQ(stream.Read(buffer, 8), 5);
  EXPECT_EQ(Text(buffer, 5), "world");
  EXPECT_EQ(stream.Read(buffer, 8), 0);
  stream.SetPosition(-3);
  EXPECT_EQ(stream.Read(buffer, 1), 0);
  stream.SetPosition(20);
  stream.WriteText("!");
  // Writing at 20, past the end at 11, stretches the stream to 20 + 1 bytes.
  EXPECT_EQ(stream.Size(), 21);
  stream.SetPosition(18);
  // Three bytes remain from 18 to 21. ReadBuffer needs all four and raises where Read would return
  // a smaller count.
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
  // The system lets a folder be opened for reading, so the stream has to refuse it itself.
  EXPECT_THROW(TFileStream(dir.Path(), TFileMode::OpenRead), EFOpenError);
}

TEST(FileStream, WritesReadsAndFlushes) {
  TScratchFolder dir;
  {
    // The block closes the file before it is opened again for reading.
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
  // The item's own line break is kept and another is added, so "two" is followed by an empty line
  // before the empty item's.
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "第一行\r\ntwo\r\n\r\n\r\n");

  // CR LF, LF and CR each end a line, and the last break does not start a fifth one.
  WriteFileBytes(dir / "b.txt", "a\r\nb\nc\rd\r\n");
  TTextList loaded;
  loaded.LoadFromFile(dir / "b.txt");
  ASSERT_EQ(loaded.Count(), 4);
  EXPECT_EQ(loaded[3], "d");
  // The search ignores case.
  EXPECT_EQ(loaded.IndexOf("C"), 2);
}

TEST(TextList, ASaveThatFailsLeavesTheOldFile) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "old\r\n");
  TTextList list;
  list.Add("new");
  for (TFaultOp op : {TFaultOp::CreateFile, TFaultOp::Write, TFaultOp::Rename}) {
    TFailNthOperation fail(1, {op});
    EXPECT_ANY_THROW(list.SaveToFile(dir / "a.txt"));
    // Shows that the save failed at this very stage and not for another reason.
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "old\r\n");
  EXPECT_EQ(FindEntries(dir.Path(), "*", faAnyFile).size(), 3u);  // ".", "..", a.txt
}
