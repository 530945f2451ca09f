// Reading and writing as it goes: readers that never make up bytes and let a failed read pass
// as what it is, entries loaded from a file reading their bytes from it, the inflate limit, the
// file reader (entry by entry, checked first), extraction entry by entry, and the file writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "Platform/FileSystem.h"
#include "Platform/MemEnv.h"
#include "Platform/Streams.h"
#include "Shared/TarvoBufferedStream.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipReader.h"
#include "Shared/TarvoZipWriter.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
const Text kRatioMessage = "解压后的大小超出压缩比限制，可能是恶意构造的压缩文件";

Text Sample(size_t size, unsigned seed = 3) {
  Text text;
  std::uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += "cost line " + IntToStr(x % 100000) + ";" + IntToStr(x % 77) + "\n";
  }
  return text.substr(0, size);
}

// Entries of every kind the loader treats apart.
Text MixedArchive() {
  return BuildZip({PlainEntry("stored.txt", Sample(3000)), PlainEntry("deflated.txt", Sample(90000), 8),
                   StreamedEntry("signed.txt", Sample(40000), 8, true),
                   StreamedEntry("unsigned.txt", Sample(20000), 8, false),
                   EncryptedEntry("secret.txt", Sample(5000), "pw")},
                  "mixed");
}

std::vector<Text> Contents(IZipFile* archive) {
  std::vector<Text> contents;
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
    const ComPtr<IZipFileEntry> entry = archive->GetEntry(i);
    contents.push_back(entry->GetFileName() + "=" + entry->GetData());
  }
  return contents;
}

// What an error was: the system's failed read, the archive's own message, or nothing.
Text KindOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const EInOutError& error) {
    return "io:" + error.Message();
  } catch (const EZipFileException& error) {
    return "zip:" + error.Message();
  }
  return "";
}
}  // namespace

// ---- readers never make up bytes ----------------------------------------------------------

TEST(ZipReaders, ShortReadsBeforeTheEndAreReadOnNotFilledIn) {
  const Text bytes = MixedArchive();
  const std::vector<Text> expected = Contents(LoadBytes(bytes, "pw").Get());
  for (const std::int64_t piece : {1, 3, 7, 1000}) {
    TTrickleStream stream(bytes, piece);
    const ComPtr<IZipFile> archive = CreateZipFile("pw");
    archive->LoadFromStream(&stream);
    EXPECT_EQ(Contents(archive.Get()), expected) << piece;
    TTrickleStream source(bytes, piece);
    TBufferedStreamReader reader(source, 1024);
    EXPECT_TRUE(reader.ReadText(static_cast<std::int64_t>(bytes.size())) == bytes) << piece;
  }
}

TEST(ZipReaders, ASourceEndingEarlyDeliversLessAndNeverZeros) {
  TMemoryStream source(Text(5000, 'x'));
  TBufferedStreamReader reader(source, 1024);
  source.SetSize(3000);  // shrinks after the reader took its size
  Text out(4500, '?');
  EXPECT_EQ(reader.Read(out.data(), 4500), 3000);
  EXPECT_EQ(out.substr(0, 3000), Text(3000, 'x'));
  EXPECT_EQ(out.substr(3000), Text(1500, '?'));
  reader.Seek(2900, soBeginning);
  char small[200];
  EXPECT_EQ(reader.Read(small, 200), 100);  // through the buffer as well
}

TEST(ZipReaders, AFailedReadIsTheSystemsErrorNeverDamage) {
  const Text bytes = MixedArchive();
  // Wherever the disk fails, loading reports the failed read itself.
  for (std::int64_t failAt = 0; failAt < static_cast<std::int64_t>(bytes.size()); failAt += 997) {
    TFailingStream stream(bytes, failAt);
    const ComPtr<IZipFile> archive = CreateZipFile("pw");
    EXPECT_EQ(KindOf([&] { archive->LoadFromStream(&stream); }), "io:" + TFailingStream::Message()) << failAt;
  }
  // The buffered reader passes it on and keeps nothing of the failed fill.
  TFailingStream source(bytes, 2000);
  TBufferedStreamReader reader(source, 1024);
  char buffer[16];
  EXPECT_EQ(reader.Read(buffer, 16), 16);
  reader.Seek(1990, soBeginning);
  EXPECT_EQ(KindOf([&] { reader.Read(buffer, 16); }), "io:" + TFailingStream::Message());
  reader.Seek(0, soBeginning);
  EXPECT_EQ(reader.Read(buffer, 16), 16);
  EXPECT_EQ(Text(buffer, 4), "PK\x03\x04");
}

// ---- entries loaded from a file ------------------------------------------------------------

TEST(ZipFileEntries, ReadTheirBytesFromTheFileWhenAskedFor) {
  TScratchFolder dir;
  const Text bytes = MixedArchive();
  WriteFileBytes(dir / "a.zip", bytes);
  const ComPtr<IZipFile> archive = OpenZipFile(dir / "a.zip", "pw");
  EXPECT_EQ(Contents(archive.Get()), Contents(LoadBytes(bytes, "pw").Get()));
  // Saved over its own file, the archive reads the old one to the end.
  archive->SaveToFile(dir / "a.zip");
  EXPECT_EQ(Contents(OpenZipFile(dir / "a.zip", "pw").Get()), Contents(archive.Get()));
  // Bytes that are no longer there (the file cut since it was loaded) are damage, not zeros.
  const ComPtr<IZipFile> loaded = OpenZipFile(dir / "a.zip", "pw");
  fs::resize_file(dir / "a.zip", 1000);
  EXPECT_EQ(ErrorOf([&] { loaded->GetEntry(0)->GetData(); }), "文件 stored.txt CRC32 检验出错");
  EXPECT_EQ(ErrorOf([&] { TestEntryData(loaded->GetEntry(1).Get()); }), "文件 deflated.txt CRC32 检验出错");
  EXPECT_EQ(ErrorOf([&] { loaded->ExtractToFolder(dir / "out", ""); }), "文件 stored.txt CRC32 检验出错");
  EXPECT_EQ(FileSize(dir / "out/stored.txt"), 0);
}

// Every read of an archive file failing in turn, by the platform's fault wrapper: loading,
// testing, extracting and the file reader pass the failed read on as what it is.
TEST(ZipFileEntries, AFailedDiskReadIsNeverDamage) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.zip", MixedArchive());
  const auto everything = [&] {
    const ComPtr<IZipFile> archive = OpenZipFile(dir / "a.zip", "pw");
    for (std::int32_t i = 0; i < archive->GetCount(); ++i) TestEntryData(archive->GetEntry(i).Get());
    archive->ExtractToFolder(dir / "out", "");
    TZipFileReader reader(CreateZipFile("pw"), dir / "a.zip");
    while (const ComPtr<IZipFileEntry> entry = reader.Next()) TestEntryData(entry.Get());
  };
  int reads = 0;
  {
    TFailNthOperation count(1 << 30, {TFaultOp::Read});
    everything();
    reads = count.Count();
  }
  ASSERT_GT(reads, 10);
  for (int n = 1; n <= reads; ++n) {
    TFailNthOperation fail(n, {TFaultOp::Read});
    const Text kind = KindOf(everything);
    ASSERT_TRUE(fail.Fired()) << n;
    EXPECT_EQ(kind.compare(0, 3, "io:"), 0) << n << ": " << kind;
    EXPECT_NE(kind.find("a.zip"), Text::npos) << n << ": " << kind;
  }
}

// ---- the inflate limit ---------------------------------------------------------------------

TEST(ZipInflateLimit, DefaultsAndWhatTheyRefuse) {
  const ComPtr<IZipFile> fresh = CreateZipFile("");
  const TZipInflateLimit defaults = Supports<IZipFileEx>(fresh)->GetInflateLimit();
  EXPECT_EQ(defaults.MinRatio, 0.005);
  EXPECT_EQ(defaults.Threshold, 16u << 20);

  TScratchFolder dir;
  const Text zeros(40 << 20, '\0');
  TRawEntry streamed = StreamedEntry("streamed.bin", zeros, 8, false);  // found by inflating
  const Text bytes = BuildZip({PlainEntry("text.txt", Sample(20 << 20), 8), PlainEntry("zeros.bin", zeros, 8),
                               streamed, PlainEntry("small-zeros.bin", Text(8 << 20, '\0'), 8)});
  const ComPtr<IZipFile> archive = LoadBytes(bytes);
  // Text of ordinary redundancy and small entries of anything pass.
  TestEntryData(archive->GetEntry(0).Get());
  TestEntryData(archive->GetEntry(3).Get());
  for (const int index : {1, 2}) {
    const ComPtr<IZipFileEntry> entry = archive->GetEntry(index);
    const Text message = "文件 " + entry->GetFileName() + " " + kRatioMessage;
    EXPECT_EQ(ErrorOf([&] { entry->GetData(); }), message);
    EXPECT_EQ(ErrorOf([&] { TestEntryData(entry.Get()); }), message);
    EXPECT_EQ(ErrorOf([&] { entry->SaveToFile(dir / "one"); }), message);
    EXPECT_EQ(FileSize(dir / "one"), 0);
  }
  EXPECT_EQ(ErrorOf([&] { archive->ExtractToFolder(dir / "out", ""); }), "文件 zeros.bin " + kRatioMessage);
  EXPECT_EQ(FileSize(dir / "out/zeros.bin"), 0);

  // Lifted, or with a lower ratio, the same entries read; the setting is the archive's.
  const ComPtr<IZipFile> lifted = CreateZipFile("");
  Supports<IZipFileEx>(lifted)->SetInflateLimit({0, 16u << 20});
  TMemoryStream stream(bytes);
  lifted->LoadFromStream(&stream);
  EXPECT_TRUE(lifted->GetEntry(1)->GetData() == zeros);
  EXPECT_TRUE(lifted->GetEntry(2)->GetData() == zeros);
  EXPECT_EQ(ErrorOf([&] { archive->GetEntry(1)->GetData(); }), "文件 zeros.bin " + kRatioMessage);
}

TEST(ZipInflateLimit, Bzip2AndEncryptedEntriesAreMeasuredAlike) {
  const Text zeros(20 << 20, '\0');
  const ComPtr<IZipFile> made = LoadBytes(BuildZip({EncryptedEntry("e.bin", zeros, "pw")}), "pw");
  EXPECT_EQ(ErrorOf([&] { made->GetEntry(0)->GetData(); }), "文件 e.bin " + kRatioMessage);
  if (HavePeer("python3")) {
    TScratchFolder dir;
    ASSERT_EQ(RunCommand("python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1], \"w\", "
                         "zipfile.ZIP_BZIP2); z.writestr(\"b.bin\", bytes(20 << 20)); z.close()' " +
                         ShellQuote(dir / "b.zip")),
              0);
    EXPECT_EQ(ErrorOf([&] { TestEntryData(OpenZipFile(dir / "b.zip", "")->GetEntry(0).Get()); }),
              "文件 b.bin " + kRatioMessage);
  }
}

TEST(ZipInflateLimit, WholeEntryReadingHasTheOutcomesOfReadingPieceByPiece) {
  // Entries beyond the limit's threshold, read whole or piece by piece, from a file: the same
  // data or the same message each time. A ratio of 1:20 beyond 1 MiB keeps them small: random
  // bytes pass at once; random bytes followed by text or by zeros pass the first check but not
  // yet the ratio of their declared size, so decoding goes on piece by piece (the zeros are
  // refused later on); zeros are refused at the first check; a changed byte gives the CRC
  // message, a stream cut short (which the one-piece inflation refuses) what zlib makes of it;
  // an encrypted entry reads its stored bytes through the decryption.
  std::mt19937 generator(7);
  const auto randomBytes = [&](size_t size) {
    Text bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(generator());
    return bytes;
  };
  const Text random = randomBytes(4 << 20);
  const Text head = randomBytes(1300 << 10);
  TRawEntry changed = PlainEntry("changed.bin", random + Sample(2 << 20), 8);
  changed.Stored[changed.Stored.size() - 5000] ^= 0x55;
  TRawEntry cut = PlainEntry("cut.bin", random + Sample(2 << 20), 8);
  cut.Stored.resize(cut.Stored.size() - 3000);
  cut.CompressedSize = static_cast<std::uint32_t>(cut.Stored.size());
  const std::vector<TRawEntry> entries = {
      PlainEntry("random.bin", random, 8),
      PlainEntry("late-text.bin", head + Sample(30 << 20), 8),
      PlainEntry("late-zeros.bin", head + Text(60 << 20, '\0'), 8),
      PlainEntry("zeros.bin", Text(4 << 20, '\0'), 8),
      changed,
      cut,
      EncryptedEntry("secret.bin", random + Sample(3 << 20), "pw"),
  };
  TScratchFolder dir;
  WriteFileBytes(dir / "a.zip", BuildZip(entries));
  const auto outcomes = [&](bool whole) {
    const ComPtr<IZipFile> archive = OpenZipFile(dir / "a.zip", "pw");
    Supports<IZipFileEx>(archive)->SetInflateLimit({0.05, 1u << 20});
    Supports<IZipFileEx>(archive)->SetWholeEntryReading(whole);
    std::vector<Text> seen;
    for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
      Text data;
      const Text error = ErrorOf([&] { data = archive->GetEntry(i)->GetData(); });
      seen.push_back(error.empty()
                         ? IntToStr(static_cast<std::int64_t>(data.size())) + " " + IntToHex(ZlibCRC(data), 8)
                         : error);
    }
    seen.push_back(ErrorOf([&] { archive->ExtractToFolder(dir / (whole ? "whole" : "pieces"), ""); }));
    return seen;
  };
  const std::vector<Text> pieces = outcomes(false);
  EXPECT_EQ(outcomes(true), pieces);
  EXPECT_EQ(pieces[0], "4194304 " + IntToHex(ZlibCRC(random), 8));
  EXPECT_EQ(pieces[1].substr(0, 9), "32788480 ");
  EXPECT_EQ(pieces[2], "文件 late-zeros.bin " + kRatioMessage);
  EXPECT_EQ(pieces[3], "文件 zeros.bin " + kRatioMessage);
  EXPECT_NE(pieces[4].find("changed.bin"), Text::npos);
  EXPECT_NE(pieces[5].find("cut.bin"), Text::npos);
  EXPECT_EQ(pieces[6].substr(0, 8), "7340032 ");
  EXPECT_EQ(ReadFileBytes(dir / "whole/random.bin"), random);
}

// ---- the file reader -----------------------------------------------------------------------

TEST(ZipFileReader, HandsOutWhatLoadingGivesEntryByEntry) {
  TScratchFolder dir;
  TRawEntry renamed = PlainEntry("local-name", "one");
  renamed.CentralName = "central-name";
  renamed.ExternalAttributes = 0x21;
  renamed.Comment = "entry comment";
  WriteFileBytes(dir / "a.zip", "#!stub\n" + BuildZip({renamed, PlainEntry("second", Sample(7000), 8),
                                                       StreamedEntry("third", Sample(9000), 8, false)},
                                                      "archive comment"));
  const ComPtr<IZipFile> loaded = OpenZipFile(dir / "a.zip", "");
  TZipFileReader reader(CreateZipFile(""), dir / "a.zip");
  EXPECT_EQ(reader.Count(), 3u);
  EXPECT_EQ(reader.PrefixData(), "#!stub\n");
  EXPECT_EQ(reader.Comment(), "archive comment");
  std::int32_t index = 0;
  while (const ComPtr<IZipFileEntry> entry = reader.Next()) {
    ASSERT_LT(index, loaded->GetCount());
    const ComPtr<IZipFileEntry> same = loaded->GetEntry(index++);
    EXPECT_EQ(entry->GetFileName(), same->GetFileName());
    EXPECT_EQ(entry->GetAttributes(), same->GetAttributes());
    EXPECT_EQ(entry->GetCRC32(), same->GetCRC32());
    EXPECT_EQ(entry->GetCompressedSize(), same->GetCompressedSize());
    EXPECT_EQ(entry->GetData(), same->GetData());
  }
  EXPECT_EQ(index, 3);
  EXPECT_FALSE(reader.Next());
}

TEST(ZipFileReader, EntriesUseTheArchivesPassphraseAndEvent) {
  TScratchFolder dir;
  WriteFileBytes(dir / "e.zip", BuildZip({EncryptedEntry("e.txt", "encrypted", "right")}));
  const ComPtr<IZipFile> archive = CreateZipFile("wrong");
  int asked = 0;
  archive->SetOnPassword([&](IZipFileEntry*, Text& passphrase) {
    ++asked;
    passphrase = "right";
  });
  TZipFileReader reader(archive, dir / "e.zip");
  EXPECT_EQ(reader.Next()->GetData(), "encrypted");
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(archive->GetCount(), 0);  // the archive's own list stays as it was
}

// Small entries one after another: the reader's two walks read the archive a buffer at a
// time, the stored bytes of small entries with their records, instead of reads (and seeks)
// of its own for each entry; larger entries read theirs from the file. What comes out is what
// loading gives.
TEST(ZipFileReader, ReadsSmallEntriesABufferAtATime) {
  std::mt19937 generator(11);
  Text noise(6000, '\0');
  for (char& c : noise) c = static_cast<char>(generator());
  std::vector<TRawEntry> entries;
  for (int i = 0; i < 300; ++i) {
    const Text name = "d" + IntToStr(i % 3) + "/f" + IntToStr(i);
    if (i % 50 == 7) {
      entries.push_back(PlainEntry(name, noise, 8));  // stored bytes beyond a buffer
    } else if (i % 2 == 0) {
      entries.push_back(PlainEntry(name, Sample(300 + i, i), 8));
    } else {
      entries.push_back(PlainEntry(name, Sample(200, i)));
    }
  }
  TScratchFolder dir;
  const Text bytes = BuildZip(entries);
  WriteFileBytes(dir / "a.zip", bytes);
  const ComPtr<IZipFile> loaded = LoadBytes(bytes);
  TFailNthOperation count(1 << 30, {TFaultOp::Read});
  TZipFileReader reader(CreateZipFile(""), dir / "a.zip");
  std::int32_t index = 0;
  while (const ComPtr<IZipFileEntry> entry = reader.Next()) {
    ASSERT_LT(index, loaded->GetCount());
    EXPECT_TRUE(entry->GetData() == loaded->GetEntry(index++)->GetData()) << entry->GetFileName();
  }
  EXPECT_EQ(index, 300);
  EXPECT_LT(count.Count(), 300 / 4) << bytes.size() << " bytes";
}

// ---- extraction entry by entry -------------------------------------------------------------

TEST(ZipExtraction, TellsWhatItDidWithEachEntry) {
  TScratchFolder dir;
  TScratchFolder elsewhere("elsewhere");
  ForceDirectories(dir / "out");
  fs::create_directory_symlink(elsewhere.Path(), dir / "out/link");
  WriteFileBytes(dir / "a.zip", BuildZip({PlainEntry("a.txt", "a")}));
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({
      PlainEntry("plain.txt", "p"),
      PlainEntry("/rooted.txt", "r"),
      PlainEntry("skip.dat", "s"),
      PlainEntry("../up.txt", "u"),
      PlainEntry("link/in.txt", "l"),
      PlainEntry("link/", ""),
      PlainEntry("a.zip", "not the archive"),
  }));
  TZipExtraction extraction(dir / "out", "*.txt");
  extraction.Protect(dir / "a.zip");
  const TZipExtractOutcome expected[] = {
      TZipExtractOutcome::Written,         TZipExtractOutcome::BelowFolder, TZipExtractOutcome::NotMatched,
      TZipExtractOutcome::ParentComponent, TZipExtractOutcome::ThroughLink, TZipExtractOutcome::NotMatched,
      TZipExtractOutcome::NotMatched,
  };
  for (std::int32_t i = 0; i < archive->GetCount(); ++i)
    EXPECT_EQ(extraction.Extract(archive->GetEntry(i).Get()), expected[i]) << i;
  extraction.Commit();
  EXPECT_EQ(ReadFileBytes(dir / "out/plain.txt"), "p");
  EXPECT_EQ(ReadFileBytes(dir / "out/rooted.txt"), "r");
  EXPECT_TRUE(fs::is_empty(elsewhere.Path()));
  // The archive being read is never overwritten, in the folder it stands in or through a path.
  TZipExtraction over(dir.Path(), "");
  over.Protect(dir / "a.zip");
  EXPECT_EQ(over.Extract(archive->GetEntry(6).Get()), TZipExtractOutcome::OverArchive);
  over.Commit();
  EXPECT_EQ(LoadBytes(ReadFileBytes(dir / "a.zip"))->GetEntryData("a.txt"), "a");
  // ExtractToFolder keeps an archive loaded from a file out of that file's way by itself.
  WriteFileBytes(dir / "self.zip",
                 BuildZip({PlainEntry("self.zip", "would cut the archive"), PlainEntry("b", "b")}));
  OpenZipFile(dir / "self.zip", "")->ExtractToFolder(dir.Path(), "");
  EXPECT_EQ(ReadFileBytes(dir / "b"), "b");
  EXPECT_EQ(OpenZipFile(dir / "self.zip", "")->GetCount(), 2);
}

// Where only the extraction wrote, a folder is looked at once and a file not at all (what
// stands in its way makes its creation fail); in a folder that held something before, each
// file is looked at first (a link or the archive may stand there).
TEST(ZipExtraction, LooksAtEachFolderOnceAndAtFilesOnlyWhereOthersWrote) {
  std::vector<TRawEntry> entries;
  for (int i = 0; i < 200; ++i)
    entries.push_back(PlainEntry("d" + IntToStr(i % 4) + "/f" + IntToStr(i), IntToStr(i)));
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip(entries));
  const auto stats = [&](const Text& folder) {
    TFailNthOperation count(1 << 30, {TFaultOp::Stat});
    TZipExtraction extraction(folder, "");
    for (std::int32_t i = 0; i < archive->GetCount(); ++i)
      EXPECT_EQ(extraction.Extract(archive->GetEntry(i).Get()), TZipExtractOutcome::Written);
    extraction.Commit();
    return count.Count();
  };
  TScratchFolder dir;
  // Making the folder looks at its parents: as many more as the path has folders.
  const Text folder = dir / "new";
  const auto parents = static_cast<int>(std::count(folder.begin(), folder.end(), '/'));
  EXPECT_LT(stats(folder), 20 + parents);
  EXPECT_EQ(ReadFileBytes(dir / "new/d3/f199"), "199");
  // Again over the files of the first time: each is looked at.
  EXPECT_GE(stats(dir / "new"), 200);
  EXPECT_EQ(ReadFileBytes(dir / "new/d2/f6"), "6");
}

// A name thousands of folders deep costs a step a level: below a folder it has just made, the
// extraction makes the next one without a look first, and the in-memory tree walks from the
// folder it reached last (a look at each level, or a walk from the root for each, costs the
// square of the depth). On disk and in memory alike the files arrive, and a name beyond the
// system's limit on paths is refused as the system refuses it, after what came before it.
TEST(ZipExtraction, ANameThousandsOfFoldersDeepCostsAStepALevel) {
  constexpr int kDepth = 1500;
  Text deep;
  for (int i = 0; i < kDepth; ++i) deep += "d/";
  const Text tooDeep = deep + deep;
  const ComPtr<IZipFile> archive = LoadBytes(BuildZip({
      PlainEntry(deep + "a.txt", "a"),
      PlainEntry(deep, ""),
      PlainEntry(deep + "b.txt", "b"),
      PlainEntry(tooDeep + "c.txt", "c"),
      PlainEntry("after.txt", "after"),
  }));
  const auto extract = [&](const Text& folder) {
    try {
      archive->ExtractToFolder(folder, "");
    } catch (const EFOpenError& error) {
      return error.ErrorCode();
    }
    return 0;
  };
  TScratchFolder dir;
  EXPECT_EQ(extract(dir / "out"), ENAMETOOLONG);
  EXPECT_EQ(ReadFileBytes(dir / "out/" + deep + "b.txt"), "b");
  EXPECT_FALSE(fs::exists(dir / "out/after.txt"));

  TMemEnv memory(PosixEnv());
  const TScopedEnv scope(memory);
  int operations = 0;
  const std::uint64_t entered = memory.FoldersEntered();
  {
    TFailNthOperation count(1 << 30, {TFaultOp::Stat, TFaultOp::CreateFolder});
    EXPECT_EQ(extract("/out"), ENAMETOOLONG);
    operations = count.Count();
  }
  // The folders of the deep name are made once each; the rest of the name's levels, to the
  // limit, once each as well.
  const int levelsToTheLimit = (4096 - static_cast<int>(Text("/out/").size())) / 2;
  EXPECT_LT(operations, levelsToTheLimit + 30);
  EXPECT_LT(memory.FoldersEntered() - entered, 4u * levelsToTheLimit);
  TFileStream file("/out/" + deep + "b.txt", TFileMode::OpenRead);
  EXPECT_EQ(file.ReadText(file.Size()), "b");
  EXPECT_FALSE(FileExists("/out/after.txt"));
}

// ---- the file writer -----------------------------------------------------------------------

TEST(ZipFileWriter, WritesWhatAddFolderAndSaveWouldWrite) {
  TScratchFolder dir;
  WriteFileBytes(dir / "tree/small.txt", Sample(5000));
  WriteFileBytes(dir / "tree/big.txt", Sample(3 << 20));  // streamed
  WriteFileBytes(dir / "tree/sub/empty", "");
  WriteFileBytes(dir / "tree/工程.txt", "名称");
  for (const Text passphrase : {"", "pass word"}) {
    SCOPED_TRACE(passphrase);
    const ComPtr<IZipFile> settings = CreateZipFile(passphrase);
    settings->SetComment("made as it goes");
    settings->SetPrefixData("PFX");
    TZipFileWriter writer(settings, dir / "streamed.zip");
    EXPECT_EQ(writer.AddFolder(dir / "tree", dir.Path()), 5u);
    writer.Finish();
    const ComPtr<IZipFile> expected = CreateZipFile(passphrase);
    expected->AddFolder(dir / "tree", dir.Path(), true, "", 0);
    const ComPtr<IZipFile> written = OpenZipFile(dir / "streamed.zip", passphrase);
    EXPECT_EQ(written->GetComment(), "made as it goes");
    EXPECT_EQ(written->GetPrefixData(), "PFX");
    ASSERT_EQ(written->GetCount(), expected->GetCount());
    for (std::int32_t i = 0; i < written->GetCount(); ++i) {
      const ComPtr<IZipFileEntry> a = written->GetEntry(i);
      const ComPtr<IZipFileEntry> b = expected->GetEntry(i);
      EXPECT_EQ(a->GetFileName(), b->GetFileName());
      EXPECT_EQ(a->GetAttributes(), b->GetAttributes());
      EXPECT_EQ(a->GetDateTime(), b->GetDateTime());
      EXPECT_EQ(a->GetCRC32(), b->GetCRC32());
      EXPECT_EQ(a->GetUncompressedSize(), b->GetUncompressedSize());
      EXPECT_EQ(a->GetEncrypted(), b->GetEncrypted());
      EXPECT_TRUE(a->GetData() == b->GetData()) << a->GetFileName();
    }
    if (HavePeer("unzip")) {
      EXPECT_EQ(RunCommand("unzip -tq -P " + ShellQuote(passphrase) + " " + ShellQuote(dir / "streamed.zip") +
                           " >/dev/null"),
                0);
    }
    if (HavePeer("7z")) {
      EXPECT_EQ(RunCommand("7z t -bd -p" + ShellQuote(passphrase) + " " + ShellQuote(dir / "streamed.zip") +
                           " >/dev/null"),
                0);
    }
  }
}

TEST(ZipFileWriter, RefusesANameTwiceAndLeavesNothingBehind) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "a");
  WriteFileBytes(dir / "old.zip", "the old archive");
  {
    TZipFileWriter writer(CreateZipFile(""), dir / "old.zip");
    writer.AddFile("x/a.txt", dir / "a.txt");
    writer.AddEntry("x/", 0x10, 0);
    EXPECT_EQ(ErrorOf([&] { writer.AddFile("x/a.txt", dir / "a.txt"); }), "压缩文件中已有名为 x/a.txt 的项");
    EXPECT_EQ(ErrorOf([&] { writer.AddEntry("x\\a.txt", 0, 0); }), "压缩文件中已有名为 x/a.txt 的项");
    writer.AddFile("X/A.TXT", dir / "a.txt");  // letter case makes another name
  }
  EXPECT_EQ(ReadFileBytes(dir / "old.zip"), "the old archive");
  std::vector<Text> left;
  for (const auto& item : fs::directory_iterator(dir.Path())) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<Text>{"a.txt", "old.zip"}));
}
