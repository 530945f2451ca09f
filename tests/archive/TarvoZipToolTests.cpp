// The tarvozip command line: its output, exit status and messages, and a data-driven table of
// archives built here, each with an operation and the exact output or error it must give.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
struct TRun {
  int Status;
  Text Out;
  Text Err;
};

TRun Tarvozip(const Text& arguments, const TScratchFolder& dir) {
  const Text out = dir / ".stdout";
  const Text err = dir / ".stderr";
  TRun run;
  run.Status = RunCommand("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(BinDir() + "tarvozip") + " " +
                          arguments + " >" + ShellQuote(out) + " 2>" + ShellQuote(err));
  run.Out = ReadFileBytes(out);
  run.Err = ReadFileBytes(err);
  return run;
}

// Files and folders below `root`, sorted, folders with a trailing "/".
Text TreeListing(const Text& root) {
  std::vector<Text> items;
  if (!fs::exists(root)) return Text();
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    items.push_back(fs::relative(item.path(), root).string() + (item.is_directory() ? "/" : ""));
  }
  std::sort(items.begin(), items.end());
  Text listing;
  for (const Text& item : items) listing += item + "\n";
  return listing;
}
}  // namespace

TEST(TarvoZipTool, UsageErrorsExitWithTwo) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.zip", BuildZip({PlainEntry("a", "1")}));
  for (const Text args : {"", "frobnicate a.zip", "list", "list a.zip extra", "extract a.zip",
                          "list --mask '*' a.zip", "create --level 13 x.zip a", "create --level x x.zip a",
                          "create x.zip", "test --passphrase-hex 4G a.zip", "test --passphrase-hex 414 a.zip",
                          "test --passphrase a --passphrase b a.zip", "test --passphrase"}) {
    const TRun run = Tarvozip(args, dir);
    EXPECT_EQ(run.Status, 2) << args;
    EXPECT_NE(run.Err.find("usage: tarvozip list"), Text::npos) << args;
  }
}

TEST(TarvoZipTool, ListPrintsOneLinePerEntry) {
  TScratchFolder dir;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  const TDateTime when = EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
  const ComPtr<IZipFileEntry> text = archive->AddFromBuffer("docs/说明.txt", "hello hello hello", 17);
  text->SetDateTime(when);
  text->SetAttributes(0x21);
  archive->SetPassword("pw");
  archive->AddFromBuffer("secret.bin", "x", 1)->SetDateTime(when);
  archive->SaveToFile(dir / "a.zip");
  const TRun run = Tarvozip("list a.zip", dir);
  EXPECT_EQ(run.Status, 0) << run.Err;
  const Text expected =
      Format("docs/说明.txt\t17\t%u\t8\t0\t%s\t2024-03-05 14:07:08\t00000021\n",
             static_cast<unsigned>(RawDeflate("hello hello hello").size()),
             IntToHex(ZlibCRC("hello hello hello"), 8)) +
      Format("secret.bin\t1\t15\t8\t1\t%s\t2024-03-05 14:07:08\t00000000\n", IntToHex(ZlibCRC("x"), 8));
  EXPECT_EQ(run.Out, expected);
}

TEST(TarvoZipTool, PassphraseForms) {
  TScratchFolder dir;
  const Text passphrase("k\0\xFFy", 4);
  WriteFileBytes(dir / "e.zip", BuildZip({EncryptedEntry("e.txt", "encrypted text", passphrase)}));
  EXPECT_EQ(Tarvozip("test --passphrase-hex 6b00FF79 e.zip", dir).Status, 0);
  const TRun empty = Tarvozip("test --passphrase '' e.zip", dir);
  EXPECT_EQ(empty.Status, 1);
  EXPECT_EQ(empty.Err, "解压密码不正确\n");
  EXPECT_EQ(Tarvozip("extract --passphrase-hex 6B00ff79 e.zip out", dir).Status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out/e.txt"), "encrypted text");
}

TEST(TarvoZipTool, ProjectPasswordIsTripleDesOfThePassword) {
  REQUIRE_PEER("openssl");
  const Text key = GetEnvironmentVariable("TARVO_PASSWORD_KEY");
  ASSERT_EQ(key.size(), 32u);
  TScratchFolder dir;
  WriteFileBytes(dir / "in/a.txt", "project data");
  ASSERT_EQ(Tarvozip("create --project-password 'Abc123' p.zip in", dir).Status, 0);
  // The passphrase computed by OpenSSL: "Abc123", a zero byte, then the length 6 in byte 7; two-key EDE.
  Text passphrase;
  ASSERT_EQ(RunCommand("printf 'Abc123\\0\\006' | openssl enc -des-ede -nopad -K " + key +
                           " | od -An -tx1 | tr -d ' \\n'",
                       &passphrase),
            0);
  ASSERT_EQ(passphrase.size(), 16u) << passphrase;
  EXPECT_EQ(Tarvozip("test --passphrase-hex " + passphrase + " p.zip", dir).Status, 0);
  EXPECT_EQ(Tarvozip("test --project-password Abc123 p.zip", dir).Status, 0);
  EXPECT_EQ(Tarvozip("test --project-password abc123 p.zip", dir).Err, "解压密码不正确\n");
}

TEST(TarvoZipTool, CreateNamesEntriesAsGivenAndTakesTheOptions) {
  TScratchFolder dir;
  WriteFileBytes(dir / "tree/a.txt", "a a a a a a a a a a a a a");
  WriteFileBytes(dir / "tree/sub/b.txt", "b");
  WriteFileBytes(dir / "single.txt", "single");
  WriteFileBytes(dir / "stub.bin", "STUB");
  TScratchFolder other("other");
  WriteFileBytes(other / "x.txt", "outside");
  const TRun run = Tarvozip(
      "create --level 3 --comment 'a comment' --prefix-file stub.bin --passphrase pw out.zip tree "
      "./single.txt " +
          ShellQuote(other / "x.txt"),
      dir);
  ASSERT_EQ(run.Status, 0) << run.Err;
  const ComPtr<IZipFile> archive = OpenZipFile(dir / "out.zip", "pw");
  const std::vector<Text> names = SortedNames(archive.Get());
  // A path outside the current folder is named without its ".." steps, as zip does.
  std::vector<Text> expected = {
      "single.txt", "tree/",          "tree/a.txt",
      "tree/sub/",  "tree/sub/b.txt", ExtractFileName(ExcludeTrailingPathDelimiter(other.Path())) + "/x.txt"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(archive->GetComment(), "a comment");
  EXPECT_EQ(archive->GetPrefixData(), "STUB");
  EXPECT_TRUE(archive->GetEntry(archive->IndexOf("tree/a.txt"))->GetEncrypted());
  EXPECT_EQ(archive->GetEntryData("tree/a.txt"), "a a a a a a a a a a a a a");
  EXPECT_EQ(Tarvozip("create x.zip missing-file", dir).Status, 1);
  EXPECT_FALSE(FileExists(dir / "x.zip"));
}

// ---- the regression table -------------------------------------------------------------------

namespace {
struct TRegressCase {
  const char* Name;
  Text (*Archive)();
  const char* Arguments;  // "ARCHIVE" and "OUT" stand for the archive and an extraction folder
  int Status;
  const char* Out;  // standard output, or the extracted files for extract
  const char* Err;  // standard error
};

Text Sample(size_t size) {
  Text text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "row " + IntToStr(static_cast<std::int64_t>(i * 7 % 1000)) + "\n";
  return text.substr(0, size);
}

// Fills "{crc:TEXT}" and "{crc-sample:N}" with the CRC-32 that zlib computes for them.
Text Expand(const Text& expected) {
  Text result = expected;
  for (size_t at; (at = result.find("{crc")) != Text::npos;) {
    const size_t colon = result.find(':', at);
    const size_t end = result.find('}', at);
    const Text kind = result.substr(at + 1, colon - at - 1);
    const Text value = result.substr(colon + 1, end - colon - 1);
    const Text data = kind == "crc" ? value : Sample(static_cast<size_t>(std::stoul(value)));
    result.replace(at, end - at + 1, IntToHex(ZlibCRC(data), 8));
  }
  return result;
}

const TRegressCase kRegress[] = {
    {"plain entries list",
     [] {
       return BuildZip({PlainEntry("a.txt", "alpha"), PlainEntry("b/c.txt", "", 8)});
     },
     "list ARCHIVE", 0,
     "a.txt\t5\t5\t0\t0\t{crc:alpha}\t2025-01-01 "
     "12:00:00\t00000000\nb/c.txt\t0\t2\t8\t0\t00000000\t2025-01-01 12:00:00\t00000000\n",
     ""},
    {"stored entry altered",
     [] {
       TRawEntry e = PlainEntry("a.txt", "alpha");
       e.Stored[0] = 'A';
       return BuildZip({e});
     },
     "test ARCHIVE", 1, "", "文件 a.txt CRC32 检验出错\n"},
    {"unknown method",
     [] {
       TRawEntry e = PlainEntry("x.lz", "data");
       e.Method = 14;
       return BuildZip({e});
     },
     "test ARCHIVE", 1, "", "未知的压缩方法 14\n"},
    {"encrypted without passphrase", [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw")}); },
     "test ARCHIVE", 1, "", "解压密码不正确\n"},
    {"encrypted with passphrase", [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw")}); },
     "test --passphrase pw ARCHIVE", 0, "", ""},
    {"not an archive", [] { return Text("just some text that is no archive"); }, "list ARCHIVE", 1, "",
     "压缩文件格式非法，无法读取文件头信息\n"},
    {"empty file", [] { return Text(); }, "test ARCHIVE", 1, "", "压缩文件格式非法，无法读取文件头信息\n"},
    {"end record only", [] { return BuildZip({}); }, "list ARCHIVE", 1, "",
     "压缩文件格式非法，无法读取文件头信息\n"},
    {"more central records than entries",
     [] {
       Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "2")});
       const size_t second = bytes.find("PK\x03\x04", 4);
       return bytes.erase(second, bytes.find("PK\x01\x02") - second);
     },
     "list ARCHIVE", 1, "", "访问索引越界\n"},
    {"streamed entries, with and without signature",
     [] {
       return BuildZip({StreamedEntry("s.txt", Sample(5000), 8, true),
                        StreamedEntry("n.txt", Sample(3000), 8, false), StreamedEntry("e", "", 0, true)});
     },
     "extract ARCHIVE OUT", 0, "e\nn.txt\ns.txt\n", ""},
    {"streamed entry cut off",
     [] {
       const Text whole =
           BuildZip({PlainEntry("ok", "fine"), StreamedEntry("cut.txt", Sample(9000), 8, true)});
       return whole.substr(0, whole.size() - 2000);
     },
     "test ARCHIVE", 1, "", "文件 cut.txt CRC32 检验出错\n"},
    {"inflation stops at the declared size",
     [] {
       TRawEntry e = PlainEntry("bomb", Text(1 << 20, '\0'), 8);
       e.UncompressedSize = 1000;
       return BuildZip({e});
     },
     "test ARCHIVE", 1, "", "文件 bomb CRC32 检验出错\n"},
    {"declared size larger than the data",
     [] {
       TRawEntry e = PlainEntry("short", "abc", 8);
       e.UncompressedSize = 0x7FFFFFFF;
       return BuildZip({e});
     },
     "test ARCHIVE", 1, "", "文件 short CRC32 检验出错\n"},
    {"compressed size beyond the end",
     [] {
       TRawEntry e = PlainEntry("big", Sample(4000), 8);
       e.CompressedSize = 0x7FFFFFFF;
       e.InCentral = false;
       return BuildZip({e}).substr(0, 200);
     },
     "list ARCHIVE", 0, "big\t4000\t2147483647\t8\t0\t{crc-sample:4000}\t2025-01-01 12:00:00\t00000000\n",
     ""},
    {"garbage deflate data",
     [] {
       TRawEntry e = PlainEntry("g", "data", 8);
       e.Stored = Text(8, '\xFF');
       e.CompressedSize = 8;
       return BuildZip({e});
     },
     "test ARCHIVE", 1, "", "data error\n"},
    {"parent components are skipped",
     [] {
       return BuildZip({PlainEntry("../up.txt", "x"), PlainEntry("a\\..\\..\\up2.txt", "y"),
                        PlainEntry("ok/in.txt", "z")});
     },
     "extract ARCHIVE OUT", 0, "ok/\nok/in.txt\n", ""},
    {"windows separators and a leading one",
     [] {
       return BuildZip({PlainEntry("win\\dir\\f.txt", "w"), PlainEntry("/rooted.txt", "r"),
                        PlainEntry("\\back.txt", "b")});
     },
     "extract ARCHIVE OUT", 0, "back.txt\nrooted.txt\nwin/\nwin/dir/\nwin/dir/f.txt\n", ""},
    {"unix folder entries",
     [] {
       TRawEntry folder = PlainEntry("folder/", "");
       folder.ExternalAttributes = 040755u << 16;
       return BuildZip({folder, PlainEntry("folder/x", "x")});
     },
     "extract ARCHIVE OUT", 0, "folder/\nfolder/x\n", ""},
    {"mask",
     [] {
       return BuildZip({PlainEntry("a.txt", "1"), PlainEntry("d/b.TXT", "2"), PlainEntry("c.dat", "3")});
     },
     "extract --mask '*.txt' ARCHIVE OUT", 0, "a.txt\nd/\nd/b.TXT\n", ""},
    {"stub before the first header", [] { return "MZ stub" + BuildZip({PlainEntry("a", "1")}); },
     "test ARCHIVE", 0, "", ""},
    {"junk between records",
     [] {
       Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "2")});
       return bytes.insert(bytes.find("PK\x03\x04", 4), "JUNK");
     },
     "extract ARCHIVE OUT", 0, "a\nb\n", ""},
    {"missing archive", [] { return Text(); }, "list missing.zip", 1, "",
     "无法打开文件“missing.zip”。没有那个文件或目录\n"},
};
}  // namespace

TEST(TarvoZipRegress, Table) {
  for (const TRegressCase& c : kRegress) {
    TScratchFolder dir;
    WriteFileBytes(dir / "archive.zip", c.Archive());
    Text arguments = StringReplaceAll(c.Arguments, "ARCHIVE", "archive.zip");
    arguments = StringReplaceAll(arguments, "OUT", "out");
    const TRun run = Tarvozip(arguments, dir);
    EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Err;
    const Text out = arguments.compare(0, 7, "extract") == 0 ? TreeListing(dir / "out") : run.Out;
    EXPECT_EQ(out, Expand(c.Out)) << c.Name;
    EXPECT_EQ(run.Err, c.Err) << c.Name;
  }
}
