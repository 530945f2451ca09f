// Archive writing: entries from buffers, streams, files and folders; assigned data; the
// records and end record written; saving into a file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "Platform/FileSystem.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace {
// Drives an archive through its writing calls and judges the result mostly from the saved bytes.
// The usual path is CreateZipFile, one or more entries added, then SaveBytes; the bytes are read
// at fixed record offsets through Read32 and Read16, or handed to LoadBytes so that a fresh
// archive has to make sense of them. Compression level and passphrase take effect when data is
// assigned, not when the archive is saved, so the order of those calls is part of what is tested.
// Tests that need real files work inside a TScratchFolder.
std::uint32_t Read32(const Text& bytes, size_t at) {
  // Each char goes through uint8_t first, because a signed char such as 0xF0 would otherwise widen
  // with its upper bits set. The top byte is widened to 32 bits before the shift, since shifting
  // 0x80 or more by 24 would not fit in an int.
  return static_cast<std::uint8_t>(bytes[at]) | static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint8_t>(bytes[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 3])) << 24;
}
// Little-endian like Read32, with no bounds check: two bytes must exist at `at`.
std::uint16_t Read16(const Text& bytes, size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}
}  // namespace

TEST(ZipWrite, EmptyArchiveIsAnEndRecord) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->SetComment("hello");
  const Text bytes = SaveBytes(archive.Get());
  // An end record is 22 bytes: the signature, 16 bytes of disk numbers, counts, size and offset,
  // all zero without entries, and the comment length. With "hello" the whole archive is 27 bytes.
  EXPECT_EQ(bytes, Text("PK\x05\x06", 4) + Text(16, '\0') + Le16(5) + "hello");
  // A bare end record can be written but not read back: loading it raises the error about the file
  // header.
  EXPECT_EQ(ErrorOf([&] { LoadBytes(bytes); }), "压缩文件格式非法，无法读取文件头信息");
  // With prefix data it loads again, without entries and without finding the comment.
  archive->SetPrefixData("PFX");
  const ComPtr<IZipFile> again = LoadBytes(SaveBytes(archive.Get()));
  EXPECT_EQ(again->GetCount(), 0);
  EXPECT_EQ(again->GetPrefixData(), "PFX");
  EXPECT_EQ(again->GetComment(), "");
}

TEST(ZipWrite, RecordsAndEndRecordCarryTheWrittenValues) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer("one.txt", "first", 5);
  archive->AddFromBuffer("two.txt", "second entry", 12);
  archive->SetComment("c");
  TMemoryStream stream;
  // The archive is saved behind 100 bytes already in the stream, so its offsets must count from
  // the start of the stream and not from the first byte of the archive.
  stream.WriteText(Text(100, '#'));
  archive->SaveToStream(&stream);
  const Text shifted = stream.Bytes();
  const Text plain = SaveBytes(archive.Get());
  ASSERT_EQ(shifted.substr(100), [&] {
    // Same bytes but for the offsets, 100 higher.
    Text expected = plain;
    const size_t central = expected.find("PK\x01\x02");
    const size_t second = expected.find("PK\x01\x02", central + 4);
    // Three offsets depend on where the archive starts: the local header offset at +42 of both
    // central records, and the central directory offset in the end record. The last is followed by
    // a 2-byte comment length and the 1-byte comment, so it starts 7 bytes before the end.
    for (size_t at : {central + 42, second + 42, expected.size() - 1 - 6}) {
      const std::uint32_t value = Read32(expected, at) + 100;
      expected.replace(at, 4, Le32(value));
    }
    return expected;
  }());
  EXPECT_EQ(plain, SaveBytes(archive.Get()));  // saving again writes the same bytes
  // The end record takes 22 bytes plus the one-byte comment "c". A longer comment in this test
  // would need this number and the offset above changed together.
  const size_t end = plain.size() - 23;
  // Offsets +8 and +10 hold the entry count for this disk and for the whole archive; both are 2 in
  // a single-volume file.
  EXPECT_EQ(Read16(plain, end + 8), 2);
  EXPECT_EQ(Read16(plain, end + 10), 2);
  EXPECT_EQ(Read32(plain, end + 16), plain.find("PK\x01\x02"));
  // The directory size at +12 must span exactly from the first central record to the end record,
  // with nothing in between.
  EXPECT_EQ(Read32(plain, end + 12), end - plain.find("PK\x01\x02"));
}

TEST(ZipWrite, NewEntriesAndEmptyData) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  const TDateTime before = Now();
  const ComPtr<IZipFileEntry> entry = archive->AddEntry("C:\\Data\\a.txt");
  // AddEntry normalizes the name it is given: the drive goes and backslashes become slashes.
  EXPECT_EQ(entry->GetFileName(), "Data/a.txt");
  EXPECT_EQ(entry->GetCompressedSize(), 0u);
  EXPECT_EQ(entry->GetCRC32(), 0u);
  // TDateTime counts days, so 3.0 / 86400 is three seconds. Entry times have a two-second
  // resolution, and the rest leaves room for the clock moving on after `before` was taken.
  EXPECT_NEAR(entry->GetDateTime(), before, 3.0 / 86400);
  entry->SetData("");
  // Assigning empty data is not the same as assigning none: the size goes from 0 to the 2 bytes of
  // a compressed nothing.
  EXPECT_EQ(entry->GetCompressedSize(), 2u);  // the empty raw deflate stream 03 00
  const Text bytes = SaveBytes(archive.Get());
  // The data follows the 30-byte local header and the 10 characters of "Data/a.txt".
  EXPECT_EQ(bytes.substr(30 + 10, 2), Text("\x03\x00", 2));
  EXPECT_EQ(LoadBytes(bytes)->GetEntry(0)->GetData(), "");
  // An entry that never got data is written as the empty deflate stream too.
  const ComPtr<IZipFile> blank = CreateZipFile("");
  blank->AddFromBuffer("nothing", nullptr, 0);
  const ComPtr<IZipFile> reread = LoadBytes(SaveBytes(blank.Get()));
  EXPECT_EQ(reread->GetEntry(0)->GetCompressedSize(), 2u);
  EXPECT_EQ(reread->GetEntry(0)->GetData(), "");
}

TEST(ZipWrite, NormalizeEntryName) {
  // A drive or a network server and share are cut off, while a single leading separator stays as
  // "/". When only one part follows the server, as in "//srv/only", that part is kept as the name.
  const struct {
    const char* Path;
    const char* Name;
  } cases[] = {
      {"C:\\Data\\a.txt", "Data/a.txt"}, {"\\\\srv\\share\\dir\\f.txt", "dir/f.txt"},
      {"sub\\f.txt", "sub/f.txt"},       {"\\f.txt", "/f.txt"},
      {"plain/name", "plain/name"},      {"//srv/only", "only"},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalizeEntryName(c.Path), c.Name) << c.Path;
  EXPECT_EQ(EntryNameToPath("a\\b/c"), "a/b/c");
}

TEST(ZipWrite, LevelCodesPickTheZlibLevelButNotTheFlags) {
  Text data;
  // The numbers repeat every 1000 steps, about 3890 bytes of text, which is well inside deflate's
  // 32 KB window, so the compressor has long matches to find.
  for (int i = 0; i < 20000; ++i) data += IntToStr(i * 7919 % 1000) + ",";
  // Codes 0 to 3 are named steps (none, 1, 6, 9), while codes from 4 up give the zlib level
  // directly as code minus 3: 4 gives 1, 8 gives 5, 12 gives 9.
  const struct {
    int Code;
    int ZlibLevel;
  } cases[] = {{0, 0}, {1, 1}, {2, 6}, {3, 9}, {4, 1}, {8, 5}, {12, 9}};
  for (const auto& c : cases) {
    const ComPtr<IZipFile> archive = CreateZipFile("");
    archive->SetCompressionLevel(static_cast<TZipCompressionLevel>(c.Code));
    archive->AddFromBuffer("d", data.data(), static_cast<int>(data.size()));
    const Text bytes = SaveBytes(archive.Get());
    EXPECT_EQ(Read16(bytes, 6), 0) << c.Code;  // flag bits 1-2 stay clear
    // The data starts at 31, after the 30-byte header and the one-character name, and its length
    // is the compressed size at offset 18. Comparing with RawDeflate at the expected level pins
    // the level itself, which a round trip alone would not show.
    EXPECT_EQ(bytes.substr(31, Read32(bytes, 18)), RawDeflate(data, c.ZlibLevel)) << c.Code;
    EXPECT_EQ(LoadBytes(bytes)->GetEntry(0)->GetData(), data);
  }
  const ComPtr<IZipFile> invalid = CreateZipFile("");
  // 13 is the first code past the range. The setter takes it without complaint, and the error
  // comes only when data has to be compressed.
  invalid->SetCompressionLevel(13);
  EXPECT_THROW(invalid->AddFromBuffer("d", "x", 1), EZCompressionError);
}

TEST(ZipWrite, EncryptionIsDecidedWhenDataIsAssigned) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer("plain.txt", "before the passphrase", 21);
  archive->SetPassword("pw");
  const ComPtr<IZipFileEntry> secret = archive->AddFromBuffer("secret.txt", "after the passphrase", 20);
  EXPECT_TRUE(secret->GetEncrypted());
  // An encrypted entry is its deflate stream plus the 12-byte header of the traditional zip
  // encryption.
  EXPECT_EQ(secret->GetCompressedSize(), RawDeflate("after the passphrase").size() + 12);
  // Setting the passphrase does not reach back to the entry added before it.
  EXPECT_FALSE(archive->GetEntry(0)->GetEncrypted());
  const Text bytes = SaveBytes(archive.Get());
  const ComPtr<IZipFile> noPassword = LoadBytes(bytes);
  EXPECT_EQ(noPassword->GetEntry(0)->GetData(), "before the passphrase");
  // Refused by the header's check byte, or (one time in 256, the header being random) by the CRC.
  const Text refusal = ErrorOf([&] { noPassword->GetEntry(1)->GetData(); });
  EXPECT_TRUE(refusal == "解压密码不正确" || refusal == "文件 secret.txt CRC32 检验出错") << refusal;
  EXPECT_EQ(LoadBytes(bytes, "pw")->GetEntry(1)->GetData(), "after the passphrase");
  // A loaded plain archive given a passphrase and saved stays plain.
  const ComPtr<IZipFile> reloaded = LoadBytes(BuildZip({PlainEntry("p", "plain", 8)}));
  reloaded->SetPassword("pw");
  EXPECT_EQ(LoadBytes(SaveBytes(reloaded.Get()))->GetEntry(0)->GetData(), "plain");
}

TEST(ZipWrite, StoredAndBzip2EntriesGetTheirOwnMethod) {
  // Loaded entries keep their method when they are given new data.
  TRawEntry stored = PlainEntry("s", "old");
  TRawEntry bzip2 = PlainEntry("b", "old");
  bzip2.Method = 12;
  TRawEntry lzma = PlainEntry("l", "old");
  lzma.Method = 14;
  // The passphrase is given on loading, so data assigned from here on is encrypted although the
  // archive was plain.
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({stored, bzip2, lzma}), "pw");
  archive->GetEntry(0)->SetData("new stored");
  archive->GetEntry(1)->SetData("new bzip2 data, new bzip2 data");
  // Method 14 cannot be written. The refusal must come before the entry is touched, which the next
  // two checks confirm through the old CRC and the old size of 3.
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(2)->SetData("refused"); }), "未知的压缩方法 14");
  EXPECT_EQ(archive->GetEntry(2)->GetCRC32(), ZlibCRC("old"));  // unchanged by the refusal
  EXPECT_EQ(archive->GetEntry(2)->GetUncompressedSize(), 3u);
  const ComPtr<IZipFile> again = LoadBytes(SaveBytes(archive.Get()), "pw");
  EXPECT_TRUE(again->GetEntry(0)->GetEncrypted());
  EXPECT_EQ(again->GetEntry(0)->GetData(), "new stored");
  EXPECT_EQ(again->GetEntry(1)->GetData(), "new bzip2 data, new bzip2 data");
  // Stored data is not compressed, so the size is the 10 characters of "new stored" plus the
  // 12-byte encryption header.
  EXPECT_EQ(again->GetEntry(0)->GetCompressedSize(), 10u + 12u);
}

TEST(ZipWrite, StreamsAndFilesAsSources) {
  TScratchFolder dir;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  TMemoryStream stream(Text("0123456789"));
  stream.SetPosition(7);
  archive->AddFromStream("whole", &stream);  // from position 0
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "0123456789");
  stream.SetPosition(7);
  archive->GetEntry(0)->LoadFromStream(&stream);  // from the position to the end
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "789");

  WriteFileBytes(dir / "f.txt", "file data");
  WriteFileBytes(dir / ".hidden", "h");
  ::chmod((dir / "f.txt").c_str(), 0444);
  const ComPtr<IZipFileEntry> file = archive->AddFromFile("f.txt", dir / "f.txt");
  // An assertion, because the checks below dereference the entry, and AddFromFile returns null
  // when it cannot add the file.
  ASSERT_TRUE(file);
  EXPECT_EQ(file->GetData(), "file data");
  EXPECT_EQ(file->GetAttributes(), 0x21u);  // archive + read-only
  EXPECT_NEAR(file->GetDateTime(), FileAge(dir / "f.txt"), 2.5 / 86400);
  // 0x20 for archive and 0x02 for hidden, taken from the leading dot of the name on disk.
  EXPECT_EQ(archive->AddFromFile("h", dir / ".hidden")->GetAttributes(), 0x22u);
  EXPECT_FALSE(archive->AddFromFile("d", dir.Path()));
  EXPECT_FALSE(archive->AddFromFile("m", dir / "missing"));
  // The folder and the missing file gave null and left no half-made entry behind: only "whole",
  // "f.txt" and "h" are there.
  EXPECT_EQ(archive->GetCount(), 3);
  archive->GetEntry(0)->LoadFromFile(dir / "f.txt");
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "file data");
  // Unlike AddFromFile, which returns null, loading a missing file into an existing entry raises.
  EXPECT_THROW(archive->GetEntry(0)->LoadFromFile(dir / "missing"), EFOpenError);
}

TEST(ZipWrite, SetDateTimeGoesToTheCentralRecordWhenWritten) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  const ComPtr<IZipFileEntry> entry = archive->AddFromBuffer("t", "x", 1);
  // The odd second matters: 31 cannot be held in two-second steps and comes back as 30.
  entry->SetDateTime(EncodeDateTime({2024, 2, 29, 13, 45, 31, 0}));
  const TDateTimeParts p = DecodeDateTime(entry->GetDateTime());
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Second, 30);  // two-second resolution
  const Text bytes = SaveBytes(archive.Get());
  const size_t central = bytes.find("PK\x01\x02");
  // The DOS time and date are four bytes at +12 of the central record and +10 of the local header.
  // The two copies must agree.
  EXPECT_EQ(bytes.substr(central + 12, 4), bytes.substr(10, 4));
}

TEST(ZipWrite, AddFolderWalksInSearchOrder) {
  TScratchFolder dir;
  WriteFileBytes(dir / "tree/a.txt", "a");
  WriteFileBytes(dir / "tree/b.txt", "b");
  WriteFileBytes(dir / "tree/sub/c.txt", "c");
  WriteFileBytes(dir / "tree/sub/d.dat", "d");
  const ComPtr<IZipFile> archive = CreateZipFile("");
  // Four files and the folder "sub/" make five; the folder being walked gets no entry of its own.
  EXPECT_EQ(archive->AddFolder(dir / "tree", "", true, "", 0), 5);
  // Kept in archive order, unlike SortedNames, so that the position of "sub/" can be compared
  // below.
  std::vector<Text> names = EntryNames(archive.Get());
  std::vector<Text> expected = {"a.txt", "b.txt", "sub/", "sub/c.txt", "sub/d.dat"};
  EXPECT_EQ(SortedNames(archive.Get()), expected);
  // Folder entries come before what is in them.
  EXPECT_LT(std::find(names.begin(), names.end(), "sub/"),
            std::find(names.begin(), names.end(), "sub/c.txt"));
  const ComPtr<IZipFileEntry> folder = archive->GetEntry(archive->IndexOf("sub/"));
  EXPECT_EQ(folder->GetAttributes() & 0x10, 0x10u);

  // The mask applies to folders too; a base folder above gives longer names.
  const ComPtr<IZipFile> masked = CreateZipFile("");
  // "sub" does not match "*.txt", so it is not entered either, and sub/c.txt is missing although
  // its own name would match.
  EXPECT_EQ(masked->AddFolder(dir / "tree/", dir.Path(), true, "*.txt", 0), 2);
  EXPECT_EQ(SortedNames(masked.Get()), (std::vector<Text>{"tree/a.txt", "tree/b.txt"}));
  const ComPtr<IZipFile> flat = CreateZipFile("");
  // Without recursion the count fits the top level alone: two files and the entry for "sub/",
  // without its contents.
  EXPECT_EQ(flat->AddFolder(dir / "tree", "", false, "", 0), 3);

  EXPECT_EQ(ErrorOf([&] { archive->AddFolder(dir / "nope", "", true, "", 0); }),
            "目录 " + (dir / "nope") + " 不存在");
  const ComPtr<IZipFile> readBack = LoadBytes(SaveBytes(archive.Get()));
  EXPECT_EQ(readBack->GetEntryData("sub/d.dat"), "d");
}

TEST(ZipWrite, AddFolderDoesNotFollowALinkBackIntoTheWalk) {
  TScratchFolder dir;
  WriteFileBytes(dir / "loop/file.txt", "f");
  ASSERT_EQ(::symlink((dir / "loop").c_str(), (dir / "loop/again").c_str()), 0);
  const ComPtr<IZipFile> archive = CreateZipFile("");
  // The link is recorded as a folder but not entered; following it would find file.txt and the
  // link again at every level.
  EXPECT_EQ(archive->AddFolder(dir / "loop", "", true, "", 0), 2);  // file.txt and again/
}

TEST(ZipWrite, CompressFromFile) {
  TScratchFolder dir;
  Text data;
  // The square passes 32 bits from i = 65536 on. Unsigned arithmetic wraps there by definition,
  // where a signed int would overflow with undefined behaviour.
  for (unsigned i = 0; i < 100000; ++i) data += static_cast<char>('a' + i * i % 17);
  WriteFileBytes(dir / "big.bin", data);
  const ComPtr<IZipFile> archive = CreateZipFile("");
  const ComPtr<IZipFileEntry> entry = archive->AddEntry("big.bin");
  entry->CompressFromFile(dir / "big.bin");
  EXPECT_EQ(entry->GetCRC32(), ZlibCRC(data));
  EXPECT_EQ(entry->GetUncompressedSize(), data.size());
  EXPECT_EQ(entry->GetData(), data);
  const Text message = "压缩算法只能是 ZLIB，而且不能加密，主要用于超大文件的压缩，节省内存";
  archive->SetPassword("pw");
  // The passphrase on the archive is enough for the refusal, even though this entry was compressed
  // without one.
  EXPECT_EQ(ErrorOf([&] { entry->CompressFromFile(dir / "big.bin"); }), message);
  const ComPtr<IZipFile> stored = LoadBytes(BuildZip({PlainEntry("s", "x")}));
  // Here no passphrase is set; the entry's stored method alone brings the same message.
  EXPECT_EQ(ErrorOf([&] { stored->GetEntry(0)->CompressFromFile(dir / "big.bin"); }), message);
}

TEST(ZipWrite, SaveToFileReplacesOnlyWhenComplete) {
  TScratchFolder dir;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer("x.txt", "version 1", 9);
  archive->SaveToFile(dir / "a.zip");
  EXPECT_EQ(OpenZipFile(dir / "a.zip", "")->GetEntryData("x.txt"), "version 1");
  archive->GetEntry(0)->SetData("version 2, longer");
  {
    // The failure lasts only for this block, so the later saves meet a working file system again.
    TFailNthOperation fail(1, {TFaultOp::Write});
    EXPECT_THROW(archive->SaveToFile(dir / "a.zip"), EInOutError);
  }
  EXPECT_EQ(OpenZipFile(dir / "a.zip", "")->GetEntryData("x.txt"), "version 1");
  {
    TFailNthOperation fail(1, {TFaultOp::Flush});
    // Every byte may have been written by now, but a failed flush still counts as a failed save.
    EXPECT_THROW(archive->SaveToFile(dir / "a.zip"), EInOutError);
  }
  int files = 0;
  for (const auto& item : std::filesystem::directory_iterator(dir.Path())) files += item.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary file left behind
  // The failed saves left the archive in memory usable, so the same call can simply be repeated.
  archive->SaveToFile(dir / "a.zip");
  EXPECT_EQ(OpenZipFile(dir / "a.zip", "")->GetEntryData("x.txt"), "version 2, longer");
  const Text error = ErrorOf([&] { archive->SaveToFile(dir / "no/such/folder/a.zip"); });
  // The message has to name the path the caller asked for, not that of a temporary file.
  EXPECT_NE(error.find(dir / "no/such/folder/a.zip"), Text::npos) << error;
}

TEST(ZipWrite, NonAsciiUtf8NamesAreMarked) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  archive->AddFromBuffer("plain.txt", "a", 1);
  archive->AddFromBuffer("工程/清单.txt", "b", 1);
  archive->AddFromBuffer("\xB9\xA4\xB3\xCC.txt", "c", 1);  // GBK bytes: not UTF-8, left unmarked
  const Text bytes = SaveBytes(archive.Get());
  std::vector<std::pair<std::uint16_t, std::uint16_t>> seen;  // (version made by, flags)
  // Walks the central records by signature, reading the version at +4 and the flags at +8 of each.
  for (size_t at = bytes.find("PK\x01\x02"); at != Text::npos; at = bytes.find("PK\x01\x02", at + 4)) {
    seen.emplace_back(Read16(bytes, at + 4), Read16(bytes, at + 8));
  }
  // Flag 0x0800 marks the name as UTF-8. The marked entry also has 0x0B in the high byte of its
  // version, while the low byte stays 0x14, the same 20 as in the others.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{20, 0}, {0x0B14, 0x0800}, {20, 0}}));
  EXPECT_EQ(LoadBytes(bytes)->GetEntry(1)->GetFileName(), "工程/清单.txt");
}

TEST(ZipWrite, EveryEntryFlaggedWithADescriptorGetsOne) {
  // A stored streamed entry, as zip on a pipe writes empty files: written back with its
  // descriptor, so that readers find the next record where they expect it.
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({StreamedEntry("empty", "", 0, true), StreamedEntry("s", "stored", 0, true),
                          StreamedEntry("d", "deflated", 8, true), PlainEntry("p", "plain")}));
  const Text bytes = SaveBytes(archive.Get());
  size_t descriptors = 0;
  for (size_t at = bytes.find("PK\x07\x08"); at != Text::npos; at = bytes.find("PK\x07\x08", at + 4))
    ++descriptors;
  // Three entries carry the flag and the plain one does not; a fourth descriptor would mean that
  // one was written without its flag.
  EXPECT_EQ(descriptors, 3u);
  const ComPtr<IZipFile> again = LoadBytes(bytes);
  EXPECT_EQ(again->GetEntry(1)->GetData(), "stored");
  EXPECT_EQ(again->GetEntry(2)->GetData(), "deflated");
  EXPECT_EQ(again->GetEntry(3)->GetData(), "plain");
}

TEST(ZipWrite, ACutOffEntryIsSavedWithWhatItHolds) {
  // Found by fuzzing: a compressed size far beyond the end of the archive was written out
  // padded to that size.
  TRawEntry liar = PlainEntry("liar", "0123456789", 0);
  // The header now claims nearly 2 GB, while ten bytes of data follow it.
  liar.CompressedSize = 0x7FFFFFF0u;
  liar.InCentral = false;
  Text bytes = BuildZip({liar});
  // With the end record cut away as well, the local header is all that loading has to go by.
  bytes = bytes.substr(0, bytes.find("PK\x05\x06"));
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  EXPECT_EQ(archive->GetEntry(0)->GetCompressedSize(), 0x7FFFFFF0u);  // as the header says
  const Text saved = SaveBytes(archive.Get());
  // Ten bytes of data need about 116 bytes without extra fields: 44 for the local part, 50 for the
  // central record and 22 for the end record.
  EXPECT_LT(saved.size(), 200u);
  const ComPtr<IZipFile> again = LoadBytes(saved);
  // The saved header states what is really there. For a stored entry that is the length of its
  // data.
  EXPECT_EQ(again->GetEntry(0)->GetCompressedSize(),
            static_cast<std::uint32_t>(again->GetEntry(0)->GetData().size()));
}
