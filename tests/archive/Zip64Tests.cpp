// Zip64: the forms writers use read by loading, sizes beyond 32 bits reported at full width and
// as far as they fit, and Zip64 records written where an offset or the entry count needs them
// (checked by unzip and Python's zipfile, on a sparse file for offsets beyond 4 GiB).
#include <gtest/gtest.h>

#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace {
Text Sample(size_t size) {
  Text text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "item " + IntToStr(static_cast<std::int64_t>(i % 997)) + ";";
  return text.substr(0, size);
}

std::uint64_t Size64(IZipFileEntry* entry, bool compressed) {
  const ComPtr<IZipFileEntryEx> wide = Supports<IZipFileEntryEx>(entry);
  return compressed ? wide->GetCompressedSize64() : wide->GetUncompressedSize64();
}

TRawEntry Zip64Streamed(const Text& name, const Text& data, bool signature = true) {
  TRawEntry e = StreamedEntry(name, data, 8, signature);
  e.Zip64Local = e.Zip64Descriptor = true;
  return e;
}
}  // namespace

// Zip on a pipe: local sizes marked, a local block of zeros, a 64-bit descriptor; Python's
// zipfile on a pipe (Debian 12's): the same with the local sizes 0, not marked; zip -fz and
// Python: the sizes in the local block; 7-Zip and zip for big archives: central blocks and the
// Zip64 end records.
TEST(Zip64Read, TheFormsWritersUse) {
  const Text data = Sample(50000);
  TRawEntry unmarked = StreamedEntry("pipe.txt", data);
  unmarked.Zip64Descriptor = true;
  unmarked.Extra = Text("\x01\x00\x10\x00", 4) + Le64(0) + Le64(0);
  TRawEntry local = PlainEntry("local.txt", data, 8);
  local.Zip64Local = true;
  TRawEntry central = local;
  central.Name = "central.txt";
  central.Zip64Central = true;
  const struct {
    const char* Case;
    TRawEntry Entry;
    bool Zip64End;
  } cases[] = {
      {"streamed, signed 64-bit descriptor", Zip64Streamed("pipe.txt", data), false},
      {"streamed, unsigned 64-bit descriptor", Zip64Streamed("pipe.txt", data, false), false},
      {"streamed, local sizes not marked", unmarked, false},
      {"sizes in the local block", local, false},
      {"central block and end records", central, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    const Text bytes =
        BuildZip({PlainEntry("before", "1"), c.Entry, PlainEntry("after", "2", 8)}, "note", "", c.Zip64End);
    const ComPtr<IZipFile> archive = LoadBytes(bytes);
    ASSERT_EQ(archive->GetCount(), 3);
    const ComPtr<IZipFileEntry> entry = archive->GetEntry(1);
    EXPECT_EQ(entry->GetData(), data);
    EXPECT_EQ(entry->GetCRC32(), ZlibCRC(data));
    EXPECT_EQ(entry->GetUncompressedSize(), data.size());
    EXPECT_EQ(Size64(entry.Get(), false), data.size());
    EXPECT_EQ(Size64(entry.Get(), true), RawDeflate(data).size());
    EXPECT_EQ(archive->GetEntry(2)->GetData(), "2");
    EXPECT_EQ(archive->GetComment(), "note");
    // Saved again, sizes that fit need no Zip64 records.
    const Text saved = SaveBytes(archive.Get());
    EXPECT_EQ(saved.find("PK\x06\x06"), Text::npos);
    EXPECT_EQ(saved.find(Text("\x01\x00\x10\x00", 4)), Text::npos);
    EXPECT_EQ(LoadBytes(saved)->GetEntry(1)->GetData(), data);
  }
}

TEST(Zip64Read, SizesBeyond32BitsAreReportedAsFarAsTheyFit) {
  TRawEntry e = PlainEntry("huge.bin", "not really huge", 8);
  e.UncompressedSize = 0;  // the block below says 5 GiB
  e.Zip64Local = true;
  Text bytes = BuildZip({e});
  const size_t block = bytes.find(Text("\x01\x00\x10\x00", 4));
  ASSERT_NE(block, Text::npos);
  bytes.replace(block + 4, 8, Le64(5ull << 30));
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  const ComPtr<IZipFileEntry> entry = archive->GetEntry(0);
  EXPECT_EQ(Size64(entry.Get(), false), 5ull << 30);
  EXPECT_EQ(entry->GetUncompressedSize(), 0xFFFFFFFFu);
  EXPECT_EQ(entry->GetCompressedSize(), RawDeflate("not really huge").size());
  // The data is what it is: shorter than declared, it fails its check without taking 5 GiB.
  EXPECT_EQ(ErrorOf([&] { entry->GetData(); }), "文件 huge.bin CRC32 检验出错");
  // Saved again, the record keeps the full size in its Zip64 block.
  const ComPtr<IZipFile> again = LoadBytes(SaveBytes(archive.Get()));
  EXPECT_EQ(Size64(again->GetEntry(0).Get(), false), 5ull << 30);
}

// Offsets beyond 4 GiB: an archive saved after 5 GiB of a stream, read back from there, and
// read by peers from a sparse file that has it at that offset (7-Zip takes the 5 GiB of zeros
// before the first record for no archive at all).
TEST(Zip64Write, OffsetsBeyond4GiB) {
  constexpr std::int64_t kBase = 5ll << 30;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer("one.txt", "first entry", 11);
  const Text sample = Sample(100000);
  archive->AddFromBuffer("two.txt", sample.data(), static_cast<std::int32_t>(sample.size()));
  archive->AddEntry("folder/");
  archive->SetComment("beyond");
  TShiftedStream stream(kBase);
  stream.SetPosition(kBase);
  archive->SaveToStream(&stream);
  const Text& bytes = stream.Bytes();
  ASSERT_NE(bytes.find("PK\x06\x06"), Text::npos);
  ASSERT_NE(bytes.find("PK\x06\x07"), Text::npos);
  // The end record's central directory offset is marked; the count still fits.
  const size_t end = bytes.rfind("PK\x05\x06");
  EXPECT_EQ(bytes.substr(end + 8, 4), Le16(3) + Le16(3));
  EXPECT_EQ(bytes.substr(end + 16, 4), Le32(0xFFFFFFFFu));

  const ComPtr<IZipFile> again = CreateZipFile("");
  stream.SetPosition(kBase);
  again->LoadFromStream(&stream);
  ASSERT_EQ(again->GetCount(), 3);
  EXPECT_EQ(again->GetEntryData("two.txt"), sample);
  EXPECT_EQ(again->GetComment(), "beyond");

  TScratchFolder dir;
  WriteSparseFile(dir / "sparse.zip", kBase, bytes);
  if (HavePeer("python3")) {
    WriteFileBytes(dir / "check.py", R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    assert [i.filename for i in z.infolist()] == ['one.txt', 'two.txt', 'folder/'], z.namelist()
    assert z.infolist()[0].header_offset == 5 << 30, z.infolist()[0].header_offset
    assert z.read('one.txt') == b'first entry'
    assert z.comment == b'beyond'
)PY");
    EXPECT_EQ(RunCommand("python3 " + ShellQuote(dir / "check.py") + " " + ShellQuote(dir / "sparse.zip")),
              0);
  }
  if (HavePeer("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(dir / "sparse.zip") + " >/dev/null"), 0);
  }
}

TEST(Zip64Write, MoreThan65535Entries) {
  constexpr int kCount = 70000;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  for (int i = 0; i < kCount; ++i) archive->AddEntry("e" + IntToStr(i));
  archive->AddFromBuffer("last.txt", "the last one", 12);
  const Text bytes = SaveBytes(archive.Get());
  ASSERT_NE(bytes.find("PK\x06\x06"), Text::npos);
  const size_t end = bytes.rfind("PK\x05\x06");
  EXPECT_EQ(bytes.substr(end + 8, 4), Le16(0xFFFF) + Le16(0xFFFF));
  const ComPtr<IZipFile> again = LoadBytes(bytes);
  ASSERT_EQ(again->GetCount(), kCount + 1);
  EXPECT_EQ(again->GetEntryData("last.txt"), "the last one");

  TScratchFolder dir;
  WriteFileBytes(dir / "many.zip", bytes);
  if (HavePeer("python3")) {
    Text count;
    ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                         "assert z.read(\"last.txt\") == b\"the last one\"; print(len(z.infolist()))' " +
                             ShellQuote(dir / "many.zip"),
                         &count),
              0);
    EXPECT_EQ(count, IntToStr(kCount + 1) + "\n");
  }
  if (HavePeer("unzip")) {
    EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(dir / "many.zip") + " >/dev/null"), 0);
  }
}
