// The buffered readers: what is served from the buffer, what goes straight to the source.
#include <gtest/gtest.h>

#include <vector>

#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipErrors.h"
#include "support/TestSupport.h"

namespace {
// A memory source that records the reads made on it (position, count).
class TRecordingStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  std::int64_t Read(void* buffer, std::int64_t count) override {
    // Recorded before the read, which moves the position.
    Reads.push_back({Position(), count});
    return TMemoryStream::Read(buffer, count);
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> Reads;
};

// The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes. Bytes 1024
// apart therefore differ, and data taken from the wrong buffer fill shows up in a comparison.
Text Counting(size_t size) {
  Text bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  return bytes;
}
}  // namespace

TEST(BufferedStreamReader, ReadAcrossTheBufferEndRefillsOnce) {
  const Text bytes = Counting(4096);
  TRecordingStream source(bytes);
  TBufferedStreamReader reader(source, 1024);
  char buffer[16];
  ASSERT_EQ(reader.Read(buffer, 1), 1);  // fills the buffer at 0
  ASSERT_EQ(source.Reads.size(), 1u);
  EXPECT_EQ(source.Reads[0], std::make_pair(std::int64_t{0}, std::int64_t{1024}));
  // Four of the ten bytes are still in the buffer (1020 to 1023); the other six need the refill at
  // 1024.
  reader.Seek(1020, soBeginning);
  ASSERT_EQ(reader.Read(buffer, 10), 10);
  EXPECT_EQ(Text(buffer, 10), bytes.substr(1020, 10));
  ASSERT_EQ(source.Reads.size(), 2u);
  EXPECT_EQ(source.Reads[1], std::make_pair(std::int64_t{1024}, std::int64_t{1024}));
}

TEST(BufferedStreamReader, LargeReadsBypassTheBuffer) {
  const Text bytes = Counting(10000);
  TRecordingStream source(bytes);
  TBufferedStreamReader reader(source, 1024);
  Text out(5000, '\0');
  // 5000 bytes hold four whole buffers, so 4096 go straight to the caller in one read; the
  // remaining 904 come out of a normal fill of 1024.
  ASSERT_EQ(reader.Read(out.data(), 5000), 5000);
  EXPECT_EQ(out, bytes.substr(0, 5000));
  ASSERT_EQ(source.Reads.size(), 2u);
  EXPECT_EQ(source.Reads[0], std::make_pair(std::int64_t{0}, std::int64_t{4096}));
  EXPECT_EQ(source.Reads[1], std::make_pair(std::int64_t{4096}, std::int64_t{1024}));
  // The next small read is served from the buffer filled at 4096.
  char c;
  ASSERT_EQ(reader.Read(&c, 1), 1);
  EXPECT_EQ(c, bytes[5000]);
  EXPECT_EQ(source.Reads.size(), 2u);
}

TEST(BufferedStreamReader, EndsAndBoundsGiveShortOrEmptyReads) {
  TMemoryStream source(Text("0123456789"));
  TBufferedStreamReader reader(source, 4);
  char buffer[8];
  reader.Seek(7, soBeginning);
  // Only three bytes stand between position 7 and the end at 10, so the read is short; the next
  // one gives 0 and does not raise.
  EXPECT_EQ(reader.Read(buffer, 4), 3);
  EXPECT_EQ(Text(buffer, 3), "789");
  EXPECT_EQ(reader.Read(buffer, 4), 0);
  // Seek accepts positions before the start and past the end and returns them as they are; it is
  // the read there that yields nothing.
  EXPECT_EQ(reader.Seek(-2, soBeginning), -2);
  EXPECT_EQ(reader.Read(buffer, 4), 0);
  EXPECT_EQ(reader.Seek(5, soEnd), 15);
  EXPECT_EQ(reader.Read(buffer, 4), 0);
  reader.Seek(0, soBeginning);
  EXPECT_EQ(reader.Read(buffer, -1), 0);
  EXPECT_EQ(reader.Seek(3, static_cast<TSeekOrigin>(7)), 0);  // unknown origin leaves it
}

TEST(BufferedStreamReader, SeekBackRereadsFromTheBuffer) {
  TRecordingStream source(Counting(3000));
  TBufferedStreamReader reader(source, 1024);
  char first[4], second[4];
  reader.Seek(100, soBeginning);
  ASSERT_EQ(reader.Read(first, 4), 4);
  // The count after the first read is the reference: going back four bytes and reading them again
  // must not add a read on the source.
  const size_t reads = source.Reads.size();
  EXPECT_EQ(reader.Seek(-4, soCurrent), 100);
  ASSERT_EQ(reader.Read(second, 4), 4);
  EXPECT_EQ(Text(first, 4), Text(second, 4));
  EXPECT_EQ(source.Reads.size(), reads);
}

TEST(BufferedStreamReader, RefusesWritesAndKeepsTheFirstSize) {
  TMemoryStream source(Text("abc"));
  TBufferedStreamReader reader(source, 1024);
  source.Seek(0, soEnd);
  source.WriteText("defgh");  // grows after construction
  // The size is the one found at construction, and reads stop there too: asking for 8 bytes gives
  // 3 although the source now holds 8.
  EXPECT_EQ(reader.Size(), 3);
  char buffer[8];
  EXPECT_EQ(reader.Read(buffer, 8), 3);
  try {
    reader.Write("x", 1);
    FAIL();
  } catch (const EZipFileException& error) {
    EXPECT_STREQ(error.what(), "Internal Error: class can not write.");
  }
  // Even an empty write from a null buffer is refused, so the refusal does not depend on the
  // count.
  EXPECT_THROW(reader.Write(nullptr, 0), EZipFileException);
}

TEST(BufferedFileReader, OpensReadsAndReportsMissingFiles) {
  TScratchFolder dir;
  const Text bytes = Counting(2500);
  WriteFileBytes(dir / "f.bin", bytes);
  {
    TBufferedFileReader reader(dir / "f.bin");
    EXPECT_EQ(reader.Size(), 2500);
    // Asking for more than the file holds returns just its 2500 bytes.
    EXPECT_EQ(reader.ReadText(3000), bytes);
  }
  EXPECT_THROW(TBufferedFileReader(dir / "missing.bin"), EFOpenError);
}
