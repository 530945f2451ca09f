// Loading archives: prefix block, signature scan, pairing of central records, lookups and the
// quick encryption test.
#include <gtest/gtest.h>

#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace {
const Text kInvalid = "压缩文件格式非法，无法读取文件头信息";
const Text kOutOfRange = "访问索引越界";

// The first entry is stored and the second deflated (method 8), so tests that read both go through
// each kind of decoding.
Text TwoEntries() {
  return BuildZip({PlainEntry("a.txt", "alpha"), PlainEntry("dir/b.txt", "bravo bravo", 8)}, "note");
}
}  // namespace

TEST(ZipLoad, NotAnArchiveFailsWithTheFormatMessage) {
  // Four signature bytes and 18 zeros make a whole 22-byte end record, yet without a local header
  // it is refused too. "PK\x03" stops one byte short of a signature, and 5000 times 'P' begins one
  // at each byte without going on.
  const Text endOnly = "PK\x05\x06" + Text(18, '\0');
  for (const Text& bytes :
       {Text(), Text("PK\x03"), endOnly, Text("plain text, no header"), Text(5000, 'P')}) {
    EXPECT_EQ(ErrorOf([&] { LoadBytes(bytes); }), kInvalid) << bytes.size();
  }
}

TEST(ZipLoad, ReadsEntriesCommentAndEndRecord) {
  const ComPtr<IZipFile> archive = LoadBytes(TwoEntries());
  ASSERT_EQ(archive->GetCount(), 2);
  EXPECT_EQ(archive->GetEntry(0)->GetFileName(), "a.txt");
  EXPECT_EQ(archive->GetEntry(1)->GetFileName(), "dir/b.txt");
  EXPECT_EQ(archive->GetEntry(1)->GetData(), "bravo bravo");
  EXPECT_EQ(archive->GetComment(), "note");
  EXPECT_EQ(archive->GetPrefixData(), "");
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(2); }), kOutOfRange);
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(-1); }), kOutOfRange);
}

TEST(ZipLoad, TaggedPrefixBlockIsThePrefixData) {
  // Four bytes of tag, the length 6 in four bytes and six bytes of payload put the first local
  // header at offset 14.
  const Text bytes = "WQP " + Le32(6) + "stub!!" + TwoEntries();
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  EXPECT_EQ(archive->GetPrefixData(), "stub!!");
  EXPECT_EQ(archive->GetCount(), 2);
  // A negative length is a block without payload.
  const ComPtr<IZipFile> negative = LoadBytes("WQP " + Le32(0xFFFFFFFFu) + TwoEntries());
  EXPECT_EQ(negative->GetPrefixData(), "");
  EXPECT_EQ(negative->GetCount(), 2);
}

TEST(ZipLoad, PrefixBlockReachingTheEndIsNoPrefixBlock) {
  // 4 + 4 + 4 = 12 bytes are the whole input. A block with nothing behind it does not count, so
  // this fails as input without a local header.
  EXPECT_EQ(ErrorOf([] { LoadBytes("WQP " + Le32(4) + "abcd"); }), kInvalid);
  // One byte more and the block stands (an archive of no entries).
  EXPECT_EQ(LoadBytes("WQP " + Le32(4) + "abcdX")->GetCount(), 0);
}

TEST(ZipLoad, BytesBeforeTheFirstHeaderBecomePrefixDataAndAreWrittenBackTagged) {
  const ComPtr<IZipFile> archive = LoadBytes("#!/bin/sh\nexit 0\n" + TwoEntries());
  EXPECT_EQ(archive->GetPrefixData(), "#!/bin/sh\nexit 0\n");
  const Text saved = SaveBytes(archive.Get());
  // The script is 10 + 7 = 17 bytes. Saving puts tag and length in front of it, so the file no
  // longer starts with the script itself; loading strips them again.
  EXPECT_EQ(saved.substr(0, 8), "WQP " + Le32(17));
  const ComPtr<IZipFile> again = LoadBytes(saved);
  EXPECT_EQ(again->GetPrefixData(), "#!/bin/sh\nexit 0\n");
  EXPECT_EQ(again->GetEntry(1)->GetData(), "bravo bravo");
}

TEST(ZipLoad, JunkBetweenRecordsIsSteppedOver) {
  // Local record of a, junk, then local record of b and the rest of a two-entry archive.
  Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "22")});
  const size_t second = bytes.find("PK\x03\x04", 4);
  bytes.insert(second, "junk PK junk");
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  ASSERT_EQ(archive->GetCount(), 2);
  EXPECT_EQ(archive->GetEntry(1)->GetData(), "22");
}

// The scan reads ahead a block at a time: a signature is found wherever it stands, straddling
// two blocks too, after bytes that begin signatures without completing one.
TEST(ZipLoad, SignaturesAreFoundAtAnyDistance) {
  // A signature takes four bytes: behind 4093, 4094 or 4095 bytes of junk it crosses offset 4096,
  // and behind 4096 it starts right there. 8189 to 8191 do the same at 8192, and 12289 is one past
  // 12288.
  for (const size_t length : {1, 3, 4, 4093, 4094, 4095, 4096, 4097, 8189, 8190, 8191, 12289}) {
    SCOPED_TRACE(length);
    Text junk;
    while (junk.size() < length) junk += "PK\x03PK\x01";
    // Cutting at the exact length leaves different beginnings of a signature before the real one.
    // With length 3 the bytes are PK\x03PK\x03\x04, so the byte that breaks off one match has to
    // be able to start the next.
    junk.resize(length);
    const ComPtr<IZipFile> prefixed = LoadBytes(junk + TwoEntries());
    EXPECT_EQ(prefixed->GetPrefixData(), junk);
    EXPECT_EQ(EntryNames(prefixed.Get()), (std::vector<Text>{"a.txt", "dir/b.txt"}));
    // Between the local records, and between the last of them and the central directory.
    for (const char* signature : {"PK\x03\x04", "PK\x01\x02"}) {
      Text bytes = TwoEntries();
      bytes.insert(bytes.find(signature, 4), junk);
      const ComPtr<IZipFile> archive = LoadBytes(bytes);
      ASSERT_EQ(archive->GetCount(), 2) << signature;
      EXPECT_EQ(archive->GetEntry(1)->GetData(), "bravo bravo");
      EXPECT_EQ(archive->GetComment(), "note");
    }
  }
}

TEST(ZipLoad, CentralRecordsPairByPosition) {
  TRawEntry first = PlainEntry("local-1", "one");
  TRawEntry second = PlainEntry("local-2", "two");
  first.CentralName = "central-1";
  // The length is passed because the fourth byte is zero and would end a C string. The field is a
  // two-byte id, the length 1 and one byte of data.
  first.CentralExtra = Text("\x55\x54\x01\x00\x07", 5);
  first.Comment = "first comment";
  first.ExternalAttributes = 0x21;
  second.CentralName = "central-2";
  // No central name equals a local one, so pairing by name would find nothing. The first central
  // record goes to entry 0, the second to entry 1.
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({first, second}));
  EXPECT_EQ(archive->GetEntry(0)->GetFileName(), "central-1");
  EXPECT_EQ(archive->GetEntry(0)->GetAttributes(), 0x21u);
  EXPECT_EQ(archive->GetEntry(1)->GetFileName(), "central-2");
  // Written back, the records stay consistent: the central name and extra field go local too.
  const ComPtr<IZipFile> again = LoadBytes(SaveBytes(archive.Get()));
  EXPECT_EQ(again->GetEntry(0)->GetFileName(), "central-1");
  EXPECT_EQ(again->GetEntry(0)->GetData(), "one");
  EXPECT_EQ(again->GetEntry(1)->GetData(), "two");
}

TEST(ZipLoad, MoreCentralRecordsThanEntriesIsOutOfRangeFewerKeepLocalNames) {
  TRawEntry a = PlainEntry("a", "1");
  TRawEntry b = PlainEntry("b", "2");
  TRawEntry c = PlainEntry("c", "3");
  // Three central records for two local records.
  Text bytes = BuildZip({a, b, c});
  // Erasing from the last local signature up to the first central one removes the local record of
  // c alone. Its central record stays and asks for entry 2, where 0 and 1 are there.
  const size_t third = bytes.rfind("PK\x03\x04");
  const size_t central = bytes.find("PK\x01\x02");
  bytes.erase(third, central - third);
  ComPtr<IZipFile> archive = CreateZipFile("");
  TMemoryStream stream(bytes);
  EXPECT_EQ(ErrorOf([&] { archive->LoadFromStream(&stream); }), kOutOfRange);
  EXPECT_EQ(archive->GetCount(), 2);  // entries read before the error stay

  // External attributes stand in the central record, not in the local header. Without a central
  // record the 0x20 never reaches the archive, and b reports 0.
  b.InCentral = false;
  b.ExternalAttributes = 0x20;
  const ComPtr<IZipFile> fewer = LoadBytes(BuildZip({a, b}));
  EXPECT_EQ(fewer->GetEntry(1)->GetFileName(), "b");
  EXPECT_EQ(fewer->GetEntry(1)->GetAttributes(), 0u);
}

TEST(ZipLoad, CutOffArchiveKeepsEntriesAndThePreviousComment) {
  const Text whole = BuildZip({PlainEntry("a", "alpha"), PlainEntry("b", "bravo")}, "new comment");
  // The cut also takes the end record, which holds "new comment". A load that meets no end record
  // leaves the comment as it was set before.
  const Text cut = whole.substr(0, whole.find("PK\x01\x02"));
  ComPtr<IZipFile> archive = CreateZipFile("");
  archive->SetComment("old comment");
  TMemoryStream stream(cut);
  archive->LoadFromStream(&stream);
  ASSERT_EQ(archive->GetCount(), 2);
  EXPECT_EQ(archive->GetEntry(1)->GetFileName(), "b");
  EXPECT_EQ(archive->GetComment(), "old comment");
}

TEST(ZipLoad, TruncatedRecordsLoadWithoutReadingPastTheEnd) {
  const Text whole = TwoEntries();
  // Four bytes are the least that hold a signature; three are refused with the format message.
  // Steps of three then end the input inside headers, names, data, central records and the end
  // record. An exception from the load would fail the test by itself.
  for (size_t cut = 4; cut < whole.size(); cut += 3) {
    const Text bytes = whole.substr(0, cut);
    ComPtr<IZipFile> archive = CreateZipFile("");
    TMemoryStream stream(bytes);
    archive->LoadFromStream(&stream);  // never raises once a local header is there
    EXPECT_LE(archive->GetCount(), 2);
  }
}

TEST(ZipLoad, StreamedHeaderInTheLastBytesDoesNotLoopForever) {
  // A local header with flag bit 3 in the last 16 bytes: the descriptor read is short.
  const Text whole = BuildZip({PlainEntry("a", "1")});
  // Signature, version, flags and eight zeros are 4 + 2 + 2 + 8 = 16 of the 30 bytes a local
  // header has. The load must still come to an end, and the broken header counts as the second
  // entry.
  const Text bytes =
      whole.substr(0, whole.find("PK\x01\x02")) + "PK\x03\x04" + Le16(20) + Le16(8) + Text(8, '\0');
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  EXPECT_EQ(archive->GetCount(), 2);
}

TEST(ZipLookup, IndexOfIgnoresAsciiCaseOnlyAndFindsTheLast) {
  const ComPtr<IZipFile> archive =
      LoadBytes(BuildZip({PlainEntry("A/B.TXT", "1"), PlainEntry("other", "2"), PlainEntry("a/b.txt", "3"),
                          PlainEntry("Ä.txt", "4")}));
  EXPECT_EQ(archive->IndexOf("a/b.txt"), 2);
  EXPECT_EQ(archive->IndexOf("A/b.TxT"), 2);
  EXPECT_EQ(archive->IndexOf("a\\b.txt"), -1);
  EXPECT_EQ(archive->IndexOf("ä.txt"), -1);  // only A-Z fold
  EXPECT_EQ(archive->IndexOf("Ä.TXT"), 3);
  EXPECT_EQ(archive->GetEntryData("A/B.txt"), "3");
  // With the later of the two equal names gone, the lookup falls back to the first. Delete ignores
  // the indices 7 and -1 below, where GetEntry would raise.
  archive->Delete(2);
  EXPECT_EQ(archive->IndexOf("a/b.txt"), 0);
  archive->Delete(7);
  archive->Delete(-1);
  EXPECT_EQ(archive->GetCount(), 3);
  archive->Clear();
  EXPECT_EQ(archive->GetCount(), 0);
  EXPECT_EQ(archive->IndexOf("other"), -1);
}

TEST(ZipList, GetOutsideIsOutOfRange) {
  TZipList list;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  EXPECT_EQ(list.Add(archive->AddEntry("x")), 0);
  EXPECT_EQ(list.Add(archive->AddEntry("X")), 1);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.IndexOf("x"), 1);
  // A name that is not in the list gives a nil entry, while Get raises for an index outside it.
  EXPECT_EQ(list.Find("y"), ComPtr<IZipFileEntry>());
  EXPECT_EQ(ErrorOf([&] { list.Get(2); }), kOutOfRange);
  list.Delete(5);
  list.Delete(0);
  EXPECT_EQ(list.Count(), 1);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

TEST(ZipEncryptionTest, OnlyTheFirstEntryDecides) {
  TScratchFolder dir;
  const Text plain = TwoEntries();
  // Just the flag is set and the data stays plain, so the expected answers depend on flag bit 0 of
  // the first local header.
  TRawEntry encrypted = PlainEntry("e", "x");
  encrypted.Flags = 1;
  // In the last two cases the local header starts at offset 40 and at offset 70. The quick test
  // looks within the first 64 bytes, so the second answers false, although a load finds a header
  // that far in.
  const struct {
    Text Name;
    Text Bytes;
    bool Expected;
  } cases[] = {
      {"empty", "", false},
      {"text", "hello, this is not an archive at all", false},
      {"plain", plain, false},
      {"encrypted-first", BuildZip({encrypted, PlainEntry("p", "y")}), true},
      {"encrypted-second", BuildZip({PlainEntry("p", "y"), encrypted}), false},
      {"prefix-block", "WQP " + Le32(3) + "abc" + BuildZip({encrypted}), true},
      {"stub-in-64", Text(40, 'S') + BuildZip({encrypted}), true},
      {"stub-beyond-64", Text(70, 'S') + BuildZip({encrypted}), false},
  };
  for (const auto& c : cases) {
    WriteFileBytes(dir / c.Name, c.Bytes);
    EXPECT_EQ(IsZipFileEncrypted(dir / c.Name), c.Expected) << c.Name;
  }
  EXPECT_THROW(IsZipFileEncrypted(dir / "missing"), EFOpenError);
  // A read that fails is no answer: neither "encrypted" nor "not encrypted".
  WriteFileBytes(dir / "read-fails", BuildZip({encrypted}));
  // It is armed after the file has been written and fails the first read. Fired shows that the EIO
  // below comes from this failure and not from another cause.
  TFailNthOperation fail(1, {TFaultOp::Read});
  const TRaisedError raised = RaisedBy([&] { IsZipFileEncrypted(dir / "read-fails"); });
  EXPECT_TRUE(fail.Fired());
  EXPECT_EQ(raised.Kind, TErrorKind::Environment) << raised.Message;
  EXPECT_EQ(raised.Code, EIO);
}

TEST(ZipEncryptionTest, SeekFirstLocalHeaderStopsAfterTheSignature) {
  const Text bytes = Text(10, 'x') + BuildZip({PlainEntry("a", "1")});
  TMemoryStream stream(bytes);
  ASSERT_TRUE(SeekFirstLocalHeader(stream));
  // Ten bytes of junk and four of signature make 14, so the next read gets the field behind the
  // signature. The tagged stream below comes to the same: 4 + 4 + 2 + 4.
  EXPECT_EQ(stream.Position(), 14);
  TMemoryStream tagged("WQP " + Le32(2) + "zz" + BuildZip({PlainEntry("a", "1")}));
  ASSERT_TRUE(SeekFirstLocalHeader(tagged));
  EXPECT_EQ(tagged.Position(), 14);
  TMemoryStream shortStream(Text("PK"));
  EXPECT_FALSE(SeekFirstLocalHeader(shortStream));
  EXPECT_FALSE(IsFirstEntryEncrypted(shortStream));
}

TEST(ZipOpen, WrongPassphraseOpensAndIsCheckedOnRead) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.zip", TwoEntries());
  // Neither entry is encrypted, so the passphrase is kept without being tried, and reading
  // succeeds. A missing file, in contrast, fails on opening.
  const ComPtr<IZipFile> archive = OpenZipFile(dir / "a.zip", "anything");
  EXPECT_EQ(archive->GetPassword(), "anything");
  EXPECT_EQ(archive->GetEntry(0)->GetData(), "alpha");
  EXPECT_THROW(OpenZipFile(dir / "missing.zip", ""), EFOpenError);
}

TEST(ZipInterfaces, GuidsAndQueries) {
  EXPECT_EQ(IZipFile::IID, TGUID::Parse("{0C5D3108-B7B9-4FFE-A233-AA19E6A5FCD0}"));
  EXPECT_EQ(IZipFileEntry::IID, TGUID::Parse("{F96F15DA-C9CE-4466-B64F-06DE79642F30}"));
  EXPECT_EQ(IZipFileEntryStorage::IID, TGUID::Parse("{5090E978-509E-43F6-8C97-32B9A49B6E3B}"));
  const ComPtr<IZipFile> archive = CreateZipFile("pw");
  const ComPtr<IZipFileEntry> entry = archive->AddEntry("x");
  EXPECT_TRUE(Supports<IZipFileEntryStorage>(entry));
  EXPECT_TRUE(Supports<IInterface>(entry));
  EXPECT_FALSE(Supports<IZipFile>(entry));
  EXPECT_TRUE(Supports<IZipFile>(archive));
  EXPECT_EQ(entry->GetZipFile(), archive);
  EXPECT_EQ(archive->GetCompressionLevel(), 2);
  EXPECT_EQ(archive->GetPassword(), "pw");
  EXPECT_FALSE(archive->GetOnPassword());
}

TEST(ZipInterfaces, AnEntryOutlivingItsArchiveHasNoArchive) {
  ComPtr<IZipFileEntry> entry;
  {
    const ComPtr<IZipFile> archive = CreateZipFile("");
    // Leaving the block releases the one reference held to the archive. The entry's link back must
    // therefore not keep the archive alive and must turn nil with it. The data belongs to the
    // entry and can still be read.
    entry = archive->AddFromBuffer("kept.txt", "data", 4);
  }
  EXPECT_EQ(entry->GetZipFile(), ComPtr<IZipFile>());
  EXPECT_EQ(entry->GetData(), "data");
}

TEST(ZipInterfaces, NilStreamsAreAssertions) {
  const ComPtr<IZipFile> archive = CreateZipFile("");
  const ComPtr<IZipFileEntry> entry = archive->AddEntry("x");
  // The record-level methods are on another interface of the same entry, reached through Supports.
  // They refuse a nil stream with the same EAssertionFailed as the methods for callers.
  const ComPtr<IZipFileEntryStorage> storage = Supports<IZipFileEntryStorage>(entry);
  EXPECT_THROW(archive->LoadFromStream(nullptr), EAssertionFailed);
  EXPECT_THROW(archive->SaveToStream(nullptr), EAssertionFailed);
  EXPECT_THROW(archive->AddFromStream("y", nullptr), EAssertionFailed);
  EXPECT_THROW(entry->SaveToStream(nullptr), EAssertionFailed);
  EXPECT_THROW(entry->LoadFromStream(nullptr), EAssertionFailed);
  EXPECT_THROW(storage->ReadLocalRecord(nullptr), EAssertionFailed);
  EXPECT_THROW(storage->WriteCentralRecord(nullptr), EAssertionFailed);
}
