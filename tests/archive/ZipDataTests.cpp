// Entry data and extraction: checks and their messages, streamed entries, lying sizes,
// extraction into a folder (masks, folders, "..", links, a failing entry).
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Shared/TarvoZipCodecs.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace {
const Text kWrongPassword = "解压密码不正确";

Text Sample(size_t size, unsigned seed = 1) {
  Text text;
  std::uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "line " + IntToStr(x % 1000) + " of the bill of quantities\n";
  }
  text.resize(size);
  return text;
}

Text CRCMessage(const Text& name) { return "文件 " + name + " CRC32 检验出错"; }

// The buffer allows for the one percent and 600 bytes by which bzip2 can make data longer: 300000
// bytes get room for 303600. The call takes the room in size and leaves the length written there,
// to which the text is then cut. The cast is needed because the C interface takes a non-const
// source.
Text Bzip2(const Text& data) {
  unsigned int size = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
  Text out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}
}  // namespace

TEST(ZipData, ChecksAndTheirMessages) {
  TRawEntry altered = PlainEntry("dir/stored.txt", "original");
  // The stored byte changes after PlainEntry has taken the CRC-32 of "original", so header and
  // data disagree.
  altered.Stored[0] = 'O';
  TRawEntry longer = PlainEntry("longer.txt", "short data", 8);
  // The data inflates to 10 bytes where 100 are declared. The short result is dropped, and the
  // CRC-32 of nothing is 0. This entry still declares that of "short data" and fails, while its
  // copy with CRC 0 passes as empty.
  longer.UncompressedSize = 100;
  TRawEntry longerNoCRC = longer;
  longerNoCRC.Name = "nocrc.txt";
  longerNoCRC.CRC = 0;
  TRawEntry unknown = PlainEntry("lzma.bin", "x");
  unknown.Method = 14;
  TRawEntry empty = PlainEntry("empty.txt", "", 8);
  // Method 8 with no compressed bytes at all is not even a valid deflate stream, yet it has to
  // read as empty data.
  empty.Stored.clear();
  empty.CompressedSize = 0;
  TRawEntry garbage = PlainEntry("garbage.bin", "data", 8);
  // The lowest three bits of 0xFF announce a last block of the reserved type 3, so zlib gives up
  // at the first byte with Z_DATA_ERROR, the -3 checked below.
  garbage.Stored = Text("\xFF\xFF\xFF\xFF\xFF", 5);
  garbage.CompressedSize = 5;
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({altered, longer, longerNoCRC, unknown, empty, garbage}));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(0)->GetData(); }), CRCMessage("dir/stored.txt"));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->GetData(); }), CRCMessage("longer.txt"));
  EXPECT_EQ(archive->GetEntry(2)->GetData(), "");  // a short result is empty; its CRC-32 0 matches
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(3)->GetData(); }), "未知的压缩方法 14");
  EXPECT_EQ(archive->GetEntry(4)->GetData(), "");
  try {
    archive->GetEntry(5)->GetData();
    FAIL() << "garbage inflated";
  } catch (const EZDecompressionError& error) {
    EXPECT_EQ(error.Code(), -3);
    EXPECT_STREQ(error.what(), "data error");
  }
}

// What fails says whose fault it is: a damaged archive, a wrong password (the project's), the
// system's refusal with its number, or the calling code's misuse.
TEST(ZipData, EveryErrorSaysWhatFailed) {
  TRawEntry altered = PlainEntry("altered.txt", "original");
  altered.Stored[0] = 'O';
  TRawEntry unknown = PlainEntry("lzma.bin", "x");
  unknown.Method = 14;
  TRawEntry garbage = PlainEntry("garbage.bin", "data", 8);
  garbage.Stored = Text("\xFF\xFF\xFF\xFF\xFF", 5);
  garbage.CompressedSize = 5;
  const Text bytes = BuildZip({altered, unknown, garbage, EncryptedEntry("e.txt", Sample(100), "pw")});
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  TScratchFolder dir;
  WriteFileBytes(dir / "a", "the user's");
  struct TCase {
    const char* Name;
    std::function<void()> Fails;
    TErrorKind Kind;
    int Code;
  };
  // Rows of kind Environment carry the system's errno in Code; the other kinds have 0. The lambdas
  // refer to the archive and folder above, so those must outlive the loop.
  const TCase cases[] = {
      {"a CRC-32 that does not match", [&] { archive->GetEntry(0)->GetData(); }, TErrorKind::Damaged, 0},
      {"an unknown method", [&] { archive->GetEntry(1)->GetData(); }, TErrorKind::Damaged, 0},
      {"data that does not inflate", [&] { archive->GetEntry(2)->GetData(); }, TErrorKind::Damaged, 0},
      {"no archive at all", [] { LoadBytes("plain text, no header"); }, TErrorKind::Damaged, 0},
      {"a read of the archive that the system fails",
       [&] {
         // The loader must pass the stream's own error on. Reporting it as a format error would
         // blame the archive for a failing disk.
         TFailingStream stream(bytes, 10);
         CreateZipFile("")->LoadFromStream(&stream);
       },
       TErrorKind::Environment, EIO},
      {"a wrong password", [&] { archive->GetEntry(3)->GetData(); }, TErrorKind::ProjectData, 0},
      {"an index out of range", [&] { archive->GetEntry(4); }, TErrorKind::Bug, 0},
      {"a file and a folder of one name in the archive",
       [&] {
         // The target "new" does not exist yet, so the file "b" that stands in the way of folder
         // "b" can have come from the archive alone. In the next row the file "a" was there
         // before, and the same kind of clash is the system's ENOTDIR.
         LoadBytes(BuildZip({PlainEntry("b", "x"), PlainEntry("b/c", "y")}))
             ->ExtractToFolder(dir / "new", "");
       },
       TErrorKind::Damaged, 0},
      {"the user's file where a folder goes",
       [&] { LoadBytes(BuildZip({PlainEntry("a/b", "y")}))->ExtractToFolder(dir.Path(), ""); },
       TErrorKind::Environment, ENOTDIR},
      {"a folder to add that is not there",
       [&] { CreateZipFile("")->AddFolder(dir / "missing", dir.Path(), true, "", 0); },
       TErrorKind::Environment, ENOENT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaisedError raised = RaisedBy(c.Fails);
    EXPECT_TRUE(raised.Raised);
    EXPECT_EQ(raised.Kind, c.Kind) << raised.Message;
    EXPECT_EQ(raised.Code, c.Code) << raised.Message;
  }
  EXPECT_EQ(ReadFileBytes(dir / "a"), "the user's");
}

// The codecs' errors by zlib's code: memory, input that is no stream, or a fault of the code.
TEST(ZipData, CodecErrorsByTheirCode) {
  // Z_DATA_ERROR and Z_BUF_ERROR are blamed on the input when decompressing. Compressing accepts
  // any bytes, so there the same codes point to the calling code.
  const struct {
    int Code;
    TErrorKind Decompressing;
    TErrorKind Compressing;
  } cases[] = {
      {Z_MEM_ERROR, TErrorKind::OutOfMemory, TErrorKind::OutOfMemory},
      {Z_DATA_ERROR, TErrorKind::Damaged, TErrorKind::Bug},
      {Z_BUF_ERROR, TErrorKind::Damaged, TErrorKind::Bug},
      {Z_STREAM_ERROR, TErrorKind::Bug, TErrorKind::Bug},
      {Z_VERSION_ERROR, TErrorKind::Bug, TErrorKind::Bug},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EZDecompressionError(c.Code).Kind(), c.Decompressing) << c.Code;
    EXPECT_EQ(EZCompressionError(c.Code).Kind(), c.Compressing) << c.Code;
  }
}

TEST(ZipData, DeclaredSizesAreOutsideInput) {
  const Text zeros(1 << 20, '\0');
  TRawEntry bomb = PlainEntry("bomb", zeros, 8);  // says 1000 bytes, holds 1 MB
  bomb.UncompressedSize = 1000;
  TRawEntry liar = PlainEntry("liar", "tiny", 8);  // says almost 4 GB
  // 0xFFFFFFF0 is 4294967280 bytes for four bytes of text. The expected outcome is the CRC-32
  // message and not an out-of-memory error, so the declared size must not decide how much memory
  // is taken.
  liar.UncompressedSize = 0xFFFFFFF0u;
  TRawEntry stored = PlainEntry("stored", "abcdef");
  stored.UncompressedSize = 0xFFFFFFF0u;  // a stored entry is what its bytes are
  // Sizes small enough to be inflated in one piece: the same outcomes.
  TRawEntry smallLiar = PlainEntry("small liar", Sample(3000), 8);
  // The data is 3000 bytes: 5000 declares too many and the 2000 below too few. Both directions end
  // in the same message as the large sizes.
  smallLiar.UncompressedSize = 5000;
  TRawEntry shortSaid = PlainEntry("short said", Sample(3000), 8);
  shortSaid.UncompressedSize = 2000;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({bomb, liar, stored, smallLiar, shortSaid}));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(0)->GetData(); }), CRCMessage("bomb"));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->GetData(); }), CRCMessage("liar"));
  EXPECT_EQ(archive->GetEntry(2)->GetData(), "abcdef");
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(3)->GetData(); }), CRCMessage("small liar"));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(4)->GetData(); }), CRCMessage("short said"));

  // A compressed size beyond the end of the stream keeps what is there.
  Text cut = BuildZip({PlainEntry("cut", Sample(5000), 8)});
  // This drops the central directory and the last 100 bytes of compressed data, while the local
  // header still declares the full size. The entry is listed, and the damage shows when it is
  // read; which error that gives is left open.
  cut = cut.substr(0, cut.find("PK\x01\x02") - 100);
  const ComPtr<IZipFile> partial = LoadBytes(cut);
  ASSERT_EQ(partial->GetCount(), 1);
  EXPECT_NE(ErrorOf([&] { partial->GetEntry(0)->GetData(); }), "");
}

TEST(ZipData, Bzip2EntriesAreDecoded) {
  const Text data = Sample(300000);
  TRawEntry e = PlainEntry("b.txt", data);
  e.Method = 12;
  e.Stored = Bzip2(data);
  e.CompressedSize = static_cast<std::uint32_t>(e.Stored.size());
  TRawEntry damaged = e;
  damaged.Name = "damaged.txt";
  // XOR with 0x55 is sure to change the byte. Whatever the bzip2 decoder makes of it, the caller
  // is to see the CRC-32 message with the entry's name.
  damaged.Stored[damaged.Stored.size() / 2] ^= 0x55;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({e, damaged}));
  EXPECT_EQ(archive->GetEntry(0)->GetData(), data);
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->GetData(); }), CRCMessage("damaged.txt"));
}

TEST(ZipData, EncryptedEntriesNeedTheirPassphrase) {
  const Text data = Sample(3000);
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({EncryptedEntry("d.txt", data, "pw"), EncryptedEntry("s.txt", "stored!", "pw", 0)}));
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(0)->GetData(); }), kWrongPassword);  // none given
  // The passphrase is set on a loaded archive and changed between reads, so GetData has to take
  // the current one each time and must not remember a failure.
  archive->SetPassword("wrong");
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(0)->GetData(); }), kWrongPassword);
  archive->SetPassword("pw");
  EXPECT_EQ(archive->GetEntry(0)->GetData(), data);
  EXPECT_EQ(archive->GetEntry(1)->GetData(), "stored!");
  EXPECT_TRUE(archive->GetEntry(0)->GetEncrypted());

  // The event is asked every time and has the last word.
  int asked = 0;
  archive->SetPassword("wrong");
  // The handler gets the archive's passphrase and replaces it in place. On the second read it sees
  // "wrong" again, so its answer holds for one read and is not stored in the archive. Two reads
  // therefore mean two calls.
  archive->SetOnPassword([&](IZipFileEntry* entry, Text& passphrase) {
    ++asked;
    EXPECT_EQ(passphrase, "wrong");
    EXPECT_EQ(entry->GetFileName(), "d.txt");
    passphrase = "pw";
  });
  EXPECT_EQ(archive->GetEntry(0)->GetData(), data);
  EXPECT_EQ(archive->GetEntry(0)->GetData(), data);
  EXPECT_EQ(asked, 2);
}

TEST(ZipData, StreamedEncryptedEntriesCheckTheTimeByte) {
  // The check byte must come from the time (0xA5), not from the CRC-32.
  const TRawEntry byTime = EncryptedEntry("t.txt", "time checked", "pw", 8, true, 0xA5A5);
  // If the top byte of the CRC-32 happened to be 0xA5 as well, both checks would accept the header
  // and the test could not tell them apart.
  ASSERT_NE(static_cast<std::uint8_t>(byTime.CRC >> 24), 0xA5);
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({byTime}), "pw");
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "time checked");
  // The same bytes without flag bit 3 are checked against the CRC-32 and fail.
  TRawEntry byCRC = byTime;
  byCRC.Flags = 1;
  EXPECT_EQ(ErrorOf([&] { LoadBytes(BuildZip({byCRC}), "pw")->GetEntry(0)->GetData(); }), kWrongPassword);
}

TEST(ZipData, AWrongPassphrasePassingTheCheckByteFailsTheCRC) {
  RandSeed(11);
  const TRawEntry entry = EncryptedEntry("s.txt", "stored plain text", "right", 0);
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({entry}));
  // Find a wrong passphrase that the one-byte header check lets through.
  Text wrong;
  // The check compares one byte, so about one wrong passphrase in 256 passes. 5000 candidates give
  // some 20 hits on average, which makes a run without one very unlikely.
  for (int i = 0; i < 5000 && wrong.empty(); ++i) {
    const Text candidate = "w" + IntToStr(i);
    // The first 12 stored bytes are the encryption header. Each candidate gets a new copy and a
    // new engine, because the cipher's keys move on with every byte and a used engine would spoil
    // the next try.
    TZipEncryptionHeader header{};
    std::copy(entry.Stored.begin(), entry.Stored.begin() + 12, header.begin());
    TZipDecryptEngine engine;
    if (engine.VerifyHeader(header, candidate, entry.CRC)) wrong = candidate;
  }
  ASSERT_FALSE(wrong.empty());
  archive->SetPassword(wrong);
  // The entry is stored, so the wrongly decrypted bytes reach the CRC-32 as they are. With a
  // deflated entry inflating could fail first, with another error.
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(0)->GetData(); }), CRCMessage("s.txt"));
}

// Streamed entries as Info-ZIP's zip on a pipe, bsdtar and Python's zipfile write them.
TEST(ZipData, StreamedEntriesTakeTheirValuesFromTheDescriptor) {
  const Text big = Sample(200000);
  // Random bytes hardly compress, so the compressed data stays about as long as the 20000 bytes
  // that went in.
  const Text random = [] {
    Text r(20000, '\0');
    for (char& c : r) c = static_cast<char>(Random(256));
    return r;
  }();
  // Deflated data marks its own end, so its descriptor can be found without a signature. Stored
  // data has no such mark, and the one stored case here has the signature.
  const struct {
    const char* Case;
    TRawEntry Entry;
    Text Data;
  } cases[] = {
      {"deflated, signature", StreamedEntry("a.txt", big, 8, true), big},
      {"deflated, no signature", StreamedEntry("b.txt", big, 8, false), big},
      {"deflated random, no signature", StreamedEntry("r.bin", random, 8, false), random},
      {"stored, signature", StreamedEntry("c.txt", "stored streamed", 0, true), "stored streamed"},
      {"empty deflated", StreamedEntry("e.txt", "", 8, true), ""},
  };
  for (const auto& c : cases) {
    // Each case between two plain entries, so that a wrong end shifts its neighbours.
    const ComPtr<IZipFile> archive =
        LoadBytes(BuildZip({PlainEntry("before", "1"), c.Entry, PlainEntry("after", "2", 8)}));
    ASSERT_EQ(archive->GetCount(), 3) << c.Case;
    const ComPtr<IZipFileEntry> entry = archive->GetEntry(1);
    EXPECT_EQ(entry->GetData(), c.Data) << c.Case;
    EXPECT_EQ(entry->GetCRC32(), ZlibCRC(c.Data)) << c.Case;
    EXPECT_EQ(entry->GetUncompressedSize(), c.Data.size()) << c.Case;
    EXPECT_EQ(entry->GetCompressedSize(), c.Entry.DescriptorCompressed) << c.Case;
    EXPECT_EQ(archive->GetEntry(2)->GetData(), "2") << c.Case;
    // Saved again, the entry reads back by the values of its local header.
    EXPECT_EQ(LoadBytes(SaveBytes(archive.Get()))->GetEntry(1)->GetData(), c.Data) << c.Case;
  }
}

TEST(ZipData, StreamedEncryptedEntries) {
  TRawEntry e = EncryptedEntry("secret.txt", Sample(10000), "pw", 8, true);
  e.Descriptor = true;
  // The values move to the descriptor before the header's CRC-32 and compressed size are set to 0
  // below; the other way round the descriptor would get zeros. With no CRC-32 in the header, the
  // passphrase check has to use the time byte.
  e.DescriptorCRC = e.CRC;
  e.DescriptorCompressed = e.CompressedSize;
  e.DescriptorUncompressed = e.UncompressedSize;
  e.CRC = e.CompressedSize = 0;  // Info-ZIP on a pipe leaves them 0
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({e, PlainEntry("z", "z")}), "pw");
  EXPECT_EQ(archive->GetEntry(0)->GetData(), Sample(10000));
}

TEST(ZipData, StoredEntryWithSizesButNoCRCTakesTheDescriptorCRC) {
  // bsdtar's stored entries: sizes in the local header, CRC-32 0, a signed descriptor.
  TRawEntry e = PlainEntry("s.txt", "bsdtar stored");
  // Flag bit 3 announces a descriptor, but the sizes in the header already tell where the data
  // ends. The CRC-32 alone is missing and must come from the descriptor.
  e.Flags = 8;
  e.Descriptor = true;
  e.DescriptorCRC = e.CRC;
  e.DescriptorCompressed = e.CompressedSize;
  e.DescriptorUncompressed = e.UncompressedSize;
  e.CRC = 0;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({e}));
  EXPECT_EQ(archive->GetEntry(0)->GetCRC32(), ZlibCRC("bsdtar stored"));
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "bsdtar stored");
}

TEST(ZipData, StreamedEntryWithoutItsDescriptorIsDamaged) {
  TScratchFolder dir;
  const Text whole = BuildZip({PlainEntry("ok", "fine"), StreamedEntry("cut.txt", Sample(50000), 8, true)});
  // Cut inside the streamed entry's data: no descriptor, no central directory.
  const Text cut = whole.substr(0, whole.size() / 2);
  // The first input ends inside the compressed data, the second right after the 7 letters of the
  // name, with no data at all. Both still list two entries. Extracting writes "ok", then fails and
  // leaves "cut.txt" empty; the second round does so over the files of the first.
  for (const Text& bytes : {cut, cut.substr(0, cut.find("cut.txt") + 7)}) {
    const ComPtr<IZipFile> archive = LoadBytes(bytes);
    ASSERT_EQ(archive->GetCount(), 2);
    EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->GetData(); }), CRCMessage("cut.txt"));
    EXPECT_EQ(ErrorOf([&] { archive->ExtractToFolder(dir.Path(), ""); }), CRCMessage("cut.txt"));
    EXPECT_EQ(ReadFileBytes(dir / "ok"), "fine");
    EXPECT_EQ(FileSize(dir / "cut.txt"), 0);
  }
}

TEST(ZipData, ThousandsOfStreamedEntriesLoad) {
  std::vector<TRawEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Even numbers get a descriptor with signature, odd ones without. An entry can be found only
    // where the one before it ends, so a wrong end anywhere would show in the last entry. 2999 and
    // 1234 check one of each form.
    entries.push_back(StreamedEntry("f" + IntToStr(i), "content " + IntToStr(i), 8, i % 2 == 0));
  }
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip(entries));
  ASSERT_EQ(archive->GetCount(), 3000);
  EXPECT_EQ(archive->GetEntry(2999)->GetData(), "content 2999");
  EXPECT_EQ(archive->GetEntry(1234)->GetData(), "content 1234");
}

TEST(ZipData, ByNameReadsAndBuffers) {
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({PlainEntry("Dir/Data.bin", "0123456789", 8)}));
  char big[16];
  std::memset(big, 'x', sizeof big);
  // The entry has 10 bytes and the buffer 16, so the remaining six are set to zero and none of the
  // 'x' is left. A smaller buffer below takes the first four bytes without an error.
  archive->ReadEntryToBuffer("dir/data.bin", big, sizeof big);
  EXPECT_EQ(Text(big, sizeof big), Text("0123456789") + Text(6, '\0'));
  char small[4];
  archive->ReadEntryToBuffer("DIR/DATA.BIN", small, sizeof small);
  EXPECT_EQ(Text(small, 4), "0123");
  std::memset(small, 'y', sizeof small);
  // For a name that is not there the buffer stays as it was, so the caller cannot tell from the
  // call that nothing was read.
  archive->ReadEntryToBuffer("missing", small, sizeof small);
  EXPECT_EQ(Text(small, 4), "yyyy");
  TMemoryStream stream;
  stream.WriteText("head:");
  // The data goes in at the stream's current position, behind "head:". A missing name adds nothing
  // and raises nothing.
  archive->ExtractEntryToStream("dir/data.bin", &stream);
  archive->ExtractEntryToStream("missing", &stream);
  EXPECT_EQ(stream.Bytes(), "head:0123456789");
  EXPECT_EQ(archive->GetEntryData("Dir\\Data.bin"), "");
}

TEST(ZipData, SaveToFileTruncatesAndLeavesAFailedFileEmpty) {
  TScratchFolder dir;
  TRawEntry bad = PlainEntry("bad", "good data");
  bad.Stored[0] ^= 1;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({PlainEntry("good", Sample(700000), 8), bad}));
  // The old file is longer than the 700000 bytes to come, so without truncation a tail of 'z'
  // would remain.
  WriteFileBytes(dir / "out", Text(2000000, 'z'));
  archive->GetEntry(0)->SaveToFile(dir / "out");
  EXPECT_EQ(ReadFileBytes(dir / "out"), Sample(700000));
  // The file holds the good entry at this point. The failed save leaves neither that content nor
  // the bad data, but an empty file.
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->SaveToFile(dir / "out"); }), CRCMessage("bad"));
  EXPECT_EQ(FileSize(dir / "out"), 0);
}

TEST(ZipData, DecompressToFile) {
  TScratchFolder dir;
  TRawEntry damaged = PlainEntry("damaged", Sample(100000), 8);
  damaged.CRC ^= 1;
  TRawEntry bomb = PlainEntry("bomb", Text(1 << 20, '\0'), 8);
  bomb.UncompressedSize = 4096;
  // The archive has the right passphrase, so "e" is refused below for being encrypted and not for
  // a wrong password. "stored" is refused for its method.
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({PlainEntry("big", Sample(100000), 8), PlainEntry("stored", "s"),
                          EncryptedEntry("e", "x", "pw"), damaged, bomb}),
                "pw");
  archive->GetEntry(0)->DecompressToFile(dir / "big");
  EXPECT_EQ(ReadFileBytes(dir / "big"), Sample(100000));
  const Text zlibOnly = "解压缩算法只能是 ZLIB，而且不能加密，主要用于超大文件的压缩，节省内存";
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->DecompressToFile(dir / "s"); }), zlibOnly);
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(2)->DecompressToFile(dir / "e"); }), zlibOnly);
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(3)->DecompressToFile(dir / "d"); }), "解压数据到文件出错");
  EXPECT_EQ(FileSize(dir / "d"), 0);
  // One megabyte comes out where 4096 bytes are declared. As with the wrong CRC-32, the file is
  // left empty.
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(4)->DecompressToFile(dir / "b"); }), "解压数据到文件出错");
  EXPECT_EQ(FileSize(dir / "b"), 0);
}

TEST(ZipExtract, MasksFoldersAndPaths) {
  TScratchFolder dir;
  TRawEntry folder = PlainEntry("empty/", "");
  folder.ExternalAttributes = 0x10;
  TRawEntry unixFolder = PlainEntry("unix/", "");
  // The upper 16 bits hold the Unix mode, here a directory with permissions 0755; the entry before
  // uses the DOS directory attribute 0x10. Both must end as empty folders.
  unixFolder.ExternalAttributes = 040755u << 16;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({
      PlainEntry("top.txt", "top"),
      PlainEntry("dir/sub/file.TXT", "deep", 8),
      PlainEntry("dir/sub/other.dat", "dat"),
      folder,
      unixFolder,
      PlainEntry("/rooted.txt", "rooted"),
      PlainEntry("win\\style\\name.txt", "windows"),
  }));
  archive->ExtractToFolder(dir / "all/", "");
  EXPECT_EQ(ReadFileBytes(dir / "all/top.txt"), "top");
  EXPECT_EQ(ReadFileBytes(dir / "all/dir/sub/file.TXT"), "deep");
  EXPECT_TRUE(DirectoryExists(dir / "all/empty"));
  EXPECT_TRUE(DirectoryExists(dir / "all/unix"));
  // The leading slash is dropped, so the path counts from the target folder, and backslashes in
  // the next name separate folders.
  EXPECT_EQ(ReadFileBytes(dir / "all/rooted.txt"), "rooted");
  EXPECT_EQ(ReadFileBytes(dir / "all/win/style/name.txt"), "windows");

  // Each mask extracts into a folder of its own; otherwise files from the run before would hide
  // what the mask left out.
  archive->ExtractToFolder(dir / "txt", "*.txt");
  EXPECT_TRUE(FileExists(dir / "txt/top.txt"));
  EXPECT_TRUE(FileExists(dir / "txt/dir/sub/file.TXT"));  // "*" spans folders, case ignored
  EXPECT_FALSE(FileExists(dir / "txt/dir/sub/other.dat"));
  EXPECT_TRUE(FileExists(dir / "txt/win/style/name.txt"));

  // "?" stands for one character, here the "o" of "other.dat", and the mask is held against the
  // whole path in the archive.
  archive->ExtractToFolder(dir / "one", "dir/sub/?ther.dat");
  EXPECT_TRUE(FileExists(dir / "one/dir/sub/other.dat"));
  EXPECT_FALSE(FileExists(dir / "one/top.txt"));
}

TEST(ZipExtract, AnEmptyFolderIsTheCurrentOne) {
  TScratchFolder dir;
  // The working folder belongs to the whole process. It is noted here and set back before the
  // check, or later tests would start in the scratch folder.
  const Text previous = ExpandFileName(".");
  ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
  LoadBytes(BuildZip({PlainEntry("here.txt", "here")}))->ExtractToFolder("", "");
  ASSERT_EQ(::chdir(previous.c_str()), 0);
  EXPECT_EQ(ReadFileBytes(dir / "here.txt"), "here");
}

TEST(ZipExtract, NothingLandsOutsideTheFolder) {
  TScratchFolder dir;
  ForceDirectories(dir / "outside");
  ForceDirectories(dir / "target");
  WriteFileBytes(dir / "outside/victim.txt", "untouched");
  // Both links are in place before extraction and lead out of the target, one to a folder and one
  // to a file. The entries try the way out by "..", with either separator and from within a path,
  // and through each link.
  ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "target/linkdir").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "outside/victim.txt").c_str(), (dir / "target/linkfile").c_str()), 0);
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({
      PlainEntry("../outside/victim.txt", "evil 1"),
      PlainEntry("..\\outside\\victim.txt", "evil 2"),
      PlainEntry("a/../../outside/victim.txt", "evil 3"),
      PlainEntry("linkdir/victim.txt", "evil 4"),
      PlainEntry("linkdir/new.txt", "evil 5"),
      PlainEntry("linkfile", "evil 6"),
      PlainEntry("linkdir/sub/", ""),
      PlainEntry("safe..name.txt", "safe"),
  }));
  // The call must not raise: such entries do not end the operation, and the last one is still
  // written. Its name contains "..", but not as a whole path component, so it is an ordinary file
  // name.
  archive->ExtractToFolder(dir / "target", "");
  EXPECT_EQ(ReadFileBytes(dir / "outside/victim.txt"), "untouched");
  EXPECT_FALSE(FileExists(dir / "outside/new.txt"));
  EXPECT_FALSE(DirectoryExists(dir / "outside/sub"));
  EXPECT_TRUE(IsSymbolicLink(dir / "target/linkfile"));
  EXPECT_EQ(ReadFileBytes(dir / "target/safe..name.txt"), "safe");
}

TEST(ZipExtract, AFileAndAFolderOfOneNameAreTheArchivesDamageWhereOnlyItWrote) {
  // Into a new folder, an empty one, or below a folder the extraction made: damage of the
  // archive. Into a folder that held the obstacle before: the file system's refusal.
  const struct {
    const char* Name;
    std::vector<TRawEntry> Entries;
    const char* Damage;
  } cases[] = {
      {"file then folder",
       {PlainEntry("a", "x"), PlainEntry("a/b", "y")},
       "无法创建文件夹“a”：已有同名的文件"},
      {"file then folder below",
       {PlainEntry("d/a", "x"), PlainEntry("d/a/b", "y")},
       "无法创建文件夹“d/a”：已有同名的文件"},
      {"folder then file",
       {PlainEntry("a/b", "y"), PlainEntry("a", "x")},
       "无法创建文件“a”：已有同名的文件夹"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const ComPtr<IZipFile> archive = LoadBytes(BuildZip(c.Entries));
    // The target is once a folder still to be made and once an empty one. Either way the obstacle
    // comes from the archive, so the message names the path inside the archive and not the full
    // path on disk.
    for (const bool folderExists : {false, true}) {
      TScratchFolder dir;
      const Text target = folderExists ? dir.Path() : dir / "new";
      try {
        archive->ExtractToFolder(target, "");
        ADD_FAILURE() << "extracted";
      } catch (const EZipFileException& error) {
        EXPECT_EQ(error.Message(), c.Damage);
      }
    }
  }
  TScratchFolder dir;
  // Here the obstacle existed before the extraction, a file first and then a folder with something
  // in it. The error type changes to EFOpenError, and the content must be left as it was.
  WriteFileBytes(dir / "a", "the user's");
  EXPECT_THROW(LoadBytes(BuildZip({PlainEntry("a/b", "y")}))->ExtractToFolder(dir.Path(), ""), EFOpenError);
  EXPECT_EQ(ReadFileBytes(dir / "a"), "the user's");
  TScratchFolder other;
  WriteFileBytes(other / "a/kept", "the user's");
  EXPECT_THROW(LoadBytes(BuildZip({PlainEntry("a", "x")}))->ExtractToFolder(other.Path(), ""), EFOpenError);
  EXPECT_EQ(ReadFileBytes(other / "a/kept"), "the user's");
}

TEST(ZipExtract, TheFailingEntryEndsTheOperationAndStaysEmpty) {
  TScratchFolder dir;
  TRawEntry bad = PlainEntry("3.txt", Sample(400000), 8);
  // One flipped bit in the CRC-32 makes the third entry fail after its 400000 bytes have been
  // inflated. Entries before it stay on disk, and those after it are not begun.
  bad.CRC ^= 0x10;
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({PlainEntry("1.txt", "one"), PlainEntry("2.txt", "two", 8), bad,
                          PlainEntry("4.txt", "four"), PlainEntry("5.txt", "5")}));
  EXPECT_EQ(ErrorOf([&] { archive->ExtractToFolder(dir.Path(), ""); }), CRCMessage("3.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "1.txt"), "one");
  EXPECT_EQ(ReadFileBytes(dir / "2.txt"), "two");
  EXPECT_EQ(FileSize(dir / "3.txt"), 0);
  EXPECT_FALSE(FileExists(dir / "4.txt"));
  EXPECT_FALSE(FileExists(dir / "5.txt"));
}

TEST(ZipExtract, AFailingFlushIsReported) {
  TScratchFolder dir;
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({PlainEntry("1", "a"), PlainEntry("2", "b"), PlainEntry("3", "c")}));
  {
    // The second flush belongs to file "2". Its failure ends the extraction before "3" is created.
    // The block ends the injected failure, so that the extraction below runs without it.
    TFailNthOperation fail(2, {TFaultOp::Flush});
    EXPECT_NE(ErrorOf([&] { archive->ExtractToFolder(dir.Path(), ""); }), "");
    EXPECT_TRUE(fail.Fired());
  }
  EXPECT_FALSE(FileExists(dir / "3"));
  // With three files the thousandth flush is not reached, so nothing fails and the object serves
  // as a counter.
  TFailNthOperation count(1000, {TFaultOp::Flush});
  archive->ExtractToFolder(dir / "again", "");
  EXPECT_EQ(count.Count(), 3);  // every file is flushed
}

TEST(ZipExtract, LargeEntriesStreamThroughTheSameChecks) {
  TScratchFolder dir;
  const Text data = Sample(3 << 20);
  // Each entry is 3145728 bytes: one deflated, one deflated and encrypted, one stored. Files and
  // the final check must agree for all three.
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({PlainEntry("big.txt", data, 8), EncryptedEntry("enc.txt", data, "pw"),
                          PlainEntry("raw", data)}),
                "pw");
  archive->ExtractToFolder(dir.Path(), "");
  EXPECT_EQ(ReadFileBytes(dir / "big.txt"), data);
  EXPECT_EQ(ReadFileBytes(dir / "enc.txt"), data);
  EXPECT_EQ(ReadFileBytes(dir / "raw"), data);
  // This reads the entries once more without a target file; an exception here would fail the test.
  for (int i = 0; i < 3; ++i) TestEntryData(archive->GetEntry(i).Get());
}
