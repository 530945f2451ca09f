// The tarvozip command line: its output, exit status and messages (every one "tarvozip: ..."
// in the product's language), and a data-driven table of archives built here, each with a
// command and the exact output, error and status it must give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"
#include "Shared/TarvoZipEnc.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveFixtures.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// What one run of the tool left behind. The two output streams are kept apart so that a test can
// require one of them to be empty while it compares the other byte for byte.
struct TRun {
  int Status;
  Text Out;
  Text Err;
};

// Runs the tool through the shell with `folder` as its current folder, so relative paths in the
// arguments and in the messages are relative to it. The arguments go into the command line as they
// are: the shell splits them, and a caller must quote masks, blanks and paths itself.
TRun Tarvozip(const Text& arguments, const Text& folder) {
  // The suffix is appended to the folder's path as it stands. When that path ends with "/", as the
  // one from LayOut does, the two files are the hidden .stdout and .stderr inside the folder, and
  // the shell makes them before the tool starts. A "create ." may therefore pick them up, which is
  // why the tests drop entry names that begin with a dot.
  const Text out = folder + ".stdout";
  const Text err = folder + ".stderr";
  TRun run;
  run.Status = RunCommand("cd " + ShellQuote(folder) + " && " + ShellQuote(BinDir() + "tarvozip") + " " +
                          arguments + " >" + ShellQuote(out) + " 2>" + ShellQuote(err));
  run.Out = ReadFileBytes(out);
  run.Err = ReadFileBytes(err);
  // Both are removed before the caller looks at the folder, so that listings made after the run
  // show what the tool left and nothing of this helper.
  DeleteFile(out);
  DeleteFile(err);
  return run;
}

TRun Tarvozip(const Text& arguments, const TScratchFolder& dir) { return Tarvozip(arguments, dir.Path()); }

// Files and folders below `root`, sorted, folders with a trailing "/".
Text TreeListing(const Text& root) {
  std::vector<Text> items;
  // A run that extracted nothing may not have made the folder at all. The iterator would throw on
  // a missing path, so that case gives the same empty listing as an empty folder.
  if (!fs::exists(root)) return Text();
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    items.push_back(fs::relative(item.path(), root).string() + (item.is_directory() ? "/" : ""));
  }
  // A directory iterator promises no order, so without sorting the comparison with a fixed text
  // would depend on the file system.
  std::sort(items.begin(), items.end());
  Text listing;
  for (const Text& item : items) listing += item + "\n";
  return listing;
}

// Gives the lines without their line ends. A line counts once its "\n" is found, so text behind
// the last one is dropped: "a\nb\nc" gives "a" and "b", and an empty text gives no lines.
std::vector<Text> Split(const Text& lines) {
  std::vector<Text> result;
  for (size_t start = 0, end; (end = lines.find('\n', start)) != Text::npos; start = end + 1)
    result.push_back(lines.substr(start, end - start));
  return result;
}
}  // namespace

// The archive that the rows name is a valid one, so status 10 must come from the command line and
// not from reading the file. Each row breaks one rule of the syntax, and the message has to name
// the argument at fault.
TEST(TarvoZipTool, UsageErrorsNameTheWrongArgumentAndExitWithTen) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.zip", BuildZip({PlainEntry("a", "1")}));
  const struct {
    const char* Arguments;
    const char* Error;  // the first line on standard error
  } cases[] = {
      {"", "tarvozip: 缺少命令；用 “tarvozip --help” 查看用法"},
      {"-- list a.zip", "tarvozip: 缺少命令；用 “tarvozip --help” 查看用法"},
      {"frobnicate a.zip", "tarvozip: 未知的命令 “frobnicate”；用 “tarvozip --help” 查看用法"},
      {"--passphrase x list a.zip",
       "tarvozip: 选项 “--passphrase” 须写在命令之后；用 “tarvozip --help” 查看用法"},
      {"list", "tarvozip: list 命令缺少参数 ARCHIVE；用 “tarvozip --help” 查看用法"},
      {"list a.zip extra", "tarvozip: 多余的参数 “extra”；用 “tarvozip --help” 查看用法"},
      {"extract a.zip", "tarvozip: extract 命令缺少参数 FOLDER；用 “tarvozip --help” 查看用法"},
      {"create x.zip", "tarvozip: create 命令缺少参数 PATH；用 “tarvozip --help” 查看用法"},
      {"list --mask '*' a.zip", "tarvozip: 选项 “--mask” 不能用于 list 命令；用 “tarvozip --help” 查看用法"},
      {"list --mask='*' a.zip", "tarvozip: 选项 “--mask” 不能用于 list 命令；用 “tarvozip --help” 查看用法"},
      {"list --frob a.zip", "tarvozip: 未知的选项 “--frob”；用 “tarvozip --help” 查看用法"},
      {"list --frob=secret a.zip", "tarvozip: 未知的选项 “--frob”；用 “tarvozip --help” 查看用法"},
      {"list -x a.zip", "tarvozip: 未知的选项 “-x”；用 “tarvozip --help” 查看用法"},
      {"list --min-inflate-ratio 0 a.zip",
       "tarvozip: 选项 “--min-inflate-ratio” 不能用于 list 命令；用 “tarvozip --help” 查看用法"},
      {"test --min-inflate-ratio 2 a.zip",
       "tarvozip: “--min-inflate-ratio” 的值 “2” 无效：应为 0 到 1 之间的数；用 “tarvozip --help” 查看用法"},
      {"create --level 13 x.zip a",
       "tarvozip: “--level” 的值 “13” 无效：应为 0 到 12 的压缩级别代码；用 “tarvozip --help” 查看用法"},
      {"create --level x x.zip a",
       "tarvozip: “--level” 的值 “x” 无效：应为 0 到 12 的压缩级别代码；用 “tarvozip --help” 查看用法"},
      {"create --level=-1 x.zip a",
       "tarvozip: “--level” 的值 “-1” 无效：应为 0 到 12 的压缩级别代码；用 “tarvozip --help” 查看用法"},
      {"test --passphrase-hex 4G a.zip",
       "tarvozip: “--passphrase-hex” 的值只能含十六进制数字；用 “tarvozip --help” 查看用法"},
      {"test --passphrase-hex 414 a.zip",
       "tarvozip: “--passphrase-hex” 的值须为偶数个十六进制数字；用 “tarvozip --help” 查看用法"},
      {"test --passphrase a --passphrase b a.zip",
       "tarvozip: 只能给出一个密码选项，“--passphrase” 是多余的；用 “tarvozip --help” 查看用法"},
      {"test --passphrase", "tarvozip: 选项 “--passphrase” 需要一个值；用 “tarvozip --help” 查看用法"},
      {"test --help=1 a.zip", "tarvozip: 选项 “--help” 不带值；用 “tarvozip --help” 查看用法"},
  };
  for (const auto& c : cases) {
    const TRun run = Tarvozip(c.Arguments, dir);
    EXPECT_EQ(run.Status, 10) << c.Arguments;
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), c.Error) << c.Arguments;
    // The first line end must also be the last character, which rules out a second line. For an
    // empty text both sides would be npos, because size() - 1 wraps around; the comparison of the
    // first line above is what catches that.
    EXPECT_EQ(run.Err.find('\n'), run.Err.size() - 1) << c.Arguments << ": one line only\n" << run.Err;
    EXPECT_EQ(run.Out, "") << c.Arguments;
  }
}

// Help and version win over whatever else is wrong with the command line: "extract --help" lacks
// both its arguments, and "list a.zip --help" names a file that does not exist in the empty
// folder, yet both must end with 0.
TEST(TarvoZipTool, HelpAndVersionGoToStandardOutput) {
  TScratchFolder dir;
  for (const char* arguments : {"--help", "-h", "extract --help", "list a.zip --help"}) {
    const TRun help = Tarvozip(arguments, dir);
    EXPECT_EQ(help.Status, 0) << arguments;
    EXPECT_EQ(help.Err, "") << arguments;
    for (const char* part : {"用法：tarvozip list", "tarvozip create", "--min-inflate-ratio", "退出状态"})
      EXPECT_NE(help.Out.find(part), Text::npos) << arguments << ": " << part;
  }
  for (const char* arguments : {"--version", "-V", "list -V"}) {
    const TRun version = Tarvozip(arguments, dir);
    EXPECT_EQ(version.Status, 0) << arguments;
    EXPECT_EQ(version.Err, "") << arguments;
    EXPECT_EQ(version.Out.compare(0, 9, "tarvozip "), 0) << version.Out;
    // The prefix "tarvozip " has 9 characters and the line end is one more, so a size above 10
    // means that at least one character of a version stands between them.
    EXPECT_GT(version.Out.size(), 10u) << arguments;
    EXPECT_EQ(version.Out.back(), '\n') << arguments;
  }
}

TEST(TarvoZipTool, OptionsTakeTheGnuForms) {
  TScratchFolder dir;
  WriteFileBytes(dir / "f.txt", "text");
  // "--name=value", values that begin with "-", and "--" before an archive whose name does.
  const TRun created = Tarvozip("create --comment=-note --passphrase -pw -- -a.zip f.txt", dir);
  // The checks below open the archive that this run makes, so the test stops here if there is
  // none.
  ASSERT_EQ(created.Status, 0) << created.Err;
  EXPECT_EQ(OpenZipFile(dir / "-a.zip", "-pw")->GetComment(), "-note");
  EXPECT_EQ(Tarvozip("test --passphrase=-pw -- -a.zip", dir).Status, 0);
  // Python's zipfile reads the entry under the same passphrase.
  Text output;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) +
                           " && python3 -c \"import zipfile; print(zipfile.ZipFile('-a.zip').read('f.txt', "
                           "pwd=b'-pw').decode())\"",
                       &output),
            0)
      << output;
  // The second line end is the one that Python's print adds; the entry itself holds the four bytes
  // "text".
  EXPECT_EQ(output, "text\n");
  // With "./" in front the path no longer begins with a dash, so it needs no "--" before it.
  const TRun listed = Tarvozip("list --passphrase=-pw ./-a.zip", dir);
  EXPECT_EQ(listed.Status, 0) << listed.Err;
  // The name is the first of the tab-separated columns, so the text up to the first tab is the
  // entry's name.
  EXPECT_EQ(listed.Out.substr(0, listed.Out.find('\t')), "f.txt");
}

TEST(TarvoZipTool, ListPrintsOneLinePerEntry) {
  TScratchFolder dir;
  const ComPtr<IZipFile> archive = CreateZipFile("");
  // The odd second is deliberate input for the rounding: a zip entry's DOS time counts in steps of
  // two seconds, so 14:07:09 has to be listed as 14:07:08.
  const TDateTime when = EncodeDateTime({2024, 3, 5, 14, 7, 9, 0});
  const ComPtr<IZipFileEntry> text = archive->AddFromBuffer("docs/说明.txt", "hello hello hello", 17);
  text->SetDateTime(when);
  text->SetAttributes(0x21);
  // The password is set between the two additions, so the first entry stays plain and the second
  // is encrypted. The fifth column of the listing, 0 and then 1, shows this.
  archive->SetPassword("pw");
  archive->AddFromBuffer("secret.bin", "x", 1)->SetDateTime(when);
  archive->SaveToFile(dir / "a.zip");
  const TRun run = Tarvozip("list a.zip", dir);
  EXPECT_EQ(run.Status, 0) << run.Err;
  // The columns are name, size, stored size, method, encrypted flag, CRC-32, time and attributes.
  // The stored size of the second entry is 15: the one byte "x" deflates to 3 bytes, and the
  // encryption header adds 12. Sizes and checksums of the first entry are computed with zlib, so
  // the listing is compared with a source other than the archive library.
  const Text expected =
      Format("docs/说明.txt\t17\t%u\t8\t0\t%s\t2024-03-05 14:07:08\t00000021\n",
             static_cast<unsigned>(RawDeflate("hello hello hello").size()),
             IntToHex(ZlibCRC("hello hello hello"), 8)) +
      Format("secret.bin\t1\t15\t8\t1\t%s\t2024-03-05 14:07:08\t00000000\n", IntToHex(ZlibCRC("x"), 8));
  EXPECT_EQ(run.Out, expected);
}

TEST(TarvoZipTool, PassphraseForms) {
  TScratchFolder dir;
  // The explicit length is needed because the text has a zero byte in it, where a plain C string
  // would end. The four bytes are 6B 00 FF 79, which is what the hexadecimal options below spell
  // in upper and lower case.
  const Text passphrase("k\0\xFFy", 4);
  WriteFileBytes(dir / "e.zip", BuildZip({EncryptedEntry("e.txt", "encrypted text", passphrase)}));
  EXPECT_EQ(Tarvozip("test --passphrase-hex 6b00FF79 e.zip", dir).Status, 0);
  // An empty value still counts as a passphrase that was given: the run must report a wrong
  // password, not ask for the missing one.
  const TRun empty = Tarvozip("test --passphrase '' e.zip", dir);
  EXPECT_EQ(empty.Status, 82);
  EXPECT_EQ(empty.Err, "tarvozip: 解压密码不正确\n");
  EXPECT_EQ(Tarvozip("extract --passphrase-hex 6B00ff79 e.zip out", dir).Status, 0);
  EXPECT_EQ(ReadFileBytes(dir / "out/e.txt"), "encrypted text");
}

TEST(TarvoZipTool, ProjectPasswordIsTripleDesOfThePassword) {
  REQUIRE_PEER("openssl");
  const Text key = GetEnvironmentVariable("TARVO_PASSWORD_KEY");
  // 32 hexadecimal digits are the 16 bytes of a two-key triple DES key, the length that the cipher
  // des-ede takes with -K.
  ASSERT_EQ(key.size(), 32u);
  TScratchFolder dir;
  WriteFileBytes(dir / "in/a.txt", "project data");
  ASSERT_EQ(Tarvozip("create --project-password 'Abc123' p.zip in", dir).Status, 0);
  // The passphrase computed by OpenSSL: "Abc123", a zero byte, then the length 6 in byte 7; two-key EDE.
  Text passphrase;
  // The input is exactly one DES block: six letters, the zero byte and the length byte make 8.
  // With -nopad the cipher adds no further block, and od and tr turn the 8 bytes into 16
  // hexadecimal digits without blanks, the form that --passphrase-hex takes.
  ASSERT_EQ(RunCommand("printf 'Abc123\\0\\006' | openssl enc -des-ede -nopad -K " + key +
                           " | od -An -tx1 | tr -d ' \\n'",
                       &passphrase),
            0);
  ASSERT_EQ(passphrase.size(), 16u) << passphrase;
  // The archive was made with --project-password and is opened here with the passphrase computed
  // outside the tool. Testing it with the same option alone would also pass if both directions
  // derived the same wrong value.
  EXPECT_EQ(Tarvozip("test --passphrase-hex " + passphrase + " p.zip", dir).Status, 0);
  EXPECT_EQ(Tarvozip("test --project-password Abc123 p.zip", dir).Status, 0);
  // Another password is refused: by the header's check byte (a warning, the folder's entry
  // having been read), or (one time in 256, the header being random) by the data's CRC.
  const TRun wrong = Tarvozip("test --project-password abc123 p.zip", dir);
  // The status tells which of the two refusals took place: 1 when the check byte failed and the
  // folder entry still counted as processed, 2 when the byte happened to match and the data then
  // turned out damaged.
  EXPECT_TRUE(wrong.Status == 1 || wrong.Status == 2) << wrong.Status;
  EXPECT_TRUE(wrong.Err == "tarvozip: 解压密码不正确\n" || wrong.Err.find("data error") != Text::npos)
      << wrong.Err;
}

TEST(TarvoZipTool, CreateNamesEntriesAsGivenAndTakesTheOptions) {
  TScratchFolder dir;
  WriteFileBytes(dir / "tree/a.txt", "a a a a a a a a a a a a a");
  WriteFileBytes(dir / "tree/sub/b.txt", "b");
  WriteFileBytes(dir / "single.txt", "single");
  WriteFileBytes(dir / "stub.bin", "STUB");
  // A folder that does not lie below `dir`, so that its file has to be given by a path from
  // outside the current folder.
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
  // The scratch folder's name is made at run time, so its place among the other names is not known
  // in advance; both lists are sorted before they are compared.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(archive->GetComment(), "a comment");
  EXPECT_EQ(archive->GetPrefixData(), "STUB");
  EXPECT_TRUE(archive->GetEntry(archive->IndexOf("tree/a.txt"))->GetEncrypted());
  EXPECT_EQ(archive->GetEntryData("tree/a.txt"), "a a a a a a a a a a a a a");
  const TRun missing = Tarvozip("create x.zip tree missing-file", dir);
  EXPECT_EQ(missing.Status, 9);
  EXPECT_EQ(missing.Err, "tarvozip: 无法打开文件“missing-file”。没有那个文件或目录\n");
  // The path "tree" before the missing one was good, but the run as a whole failed, so no archive
  // with part of the files may stay behind.
  EXPECT_FALSE(FileExists(dir / "x.zip"));
}

TEST(TarvoZipTool, CreateLeavesTheArchiveOutOfItselfAndNothingBeside) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "a");
  WriteFileBytes(dir / "big.bin", Text(3 << 20, 'b'));  // streamed, not read whole
  ASSERT_EQ(Tarvozip("create self.zip .", dir).Status, 0);
  // Again, with the old archive standing in the folder being added.
  const TRun again = Tarvozip("create self.zip .", dir);
  ASSERT_EQ(again.Status, 0) << again.Err;
  const ComPtr<IZipFile> archive = OpenZipFile(dir / "self.zip", "");
  std::vector<Text> names = SortedNames(archive.Get());
  // Names with a leading dot are taken out because the shell's redirections stand in the folder
  // while the tool reads it. What remains has to be the two files, without self.zip, although the
  // second run found the old archive there.
  names.erase(std::remove_if(names.begin(), names.end(), [](const Text& n) { return n[0] == '.'; }),
              names.end());
  EXPECT_EQ(names, (std::vector<Text>{"a.txt", "big.bin"}));
  // The texts are compared inside EXPECT_TRUE so that a failure does not print two times 3 MiB.
  EXPECT_TRUE(archive->GetEntryData("big.bin") == Text(3 << 20, 'b'));
  std::vector<Text> left;
  for (const auto& item : fs::directory_iterator(dir.Path())) left.push_back(item.path().filename().string());
  std::sort(left.begin(), left.end());
  // Names with a dot are not filtered out here: the helper has deleted its own output files, so
  // any temporary file of the tool would show up.
  EXPECT_EQ(left, (std::vector<Text>{"a.txt", "big.bin", "self.zip"}));
}

TEST(TarvoZipTool, ExtractSkipsWhatALinkOrTheArchiveItselfStandsInTheWayOf) {
  TScratchFolder dir;
  TScratchFolder elsewhere("elsewhere");
  WriteFileBytes(dir / "a.zip", BuildZip({PlainEntry("linked/evil.txt", "evil"),
                                          PlainEntry("a.zip", "not me"), PlainEntry("ok.txt", "ok")}));
  // The link stands inside the extraction folder and points out of it. Following it would put
  // evil.txt into `elsewhere`, which the check on that folder below would find.
  fs::create_directory_symlink(elsewhere.Path(), dir / "linked");
  const TRun run = Tarvozip("extract a.zip .", dir);
  // Skipped entries are warnings: the remaining entry is extracted and the status is 1.
  EXPECT_EQ(run.Status, 1);
  EXPECT_EQ(run.Err,
            "tarvozip: 跳过 “linked/evil.txt”：路径上有符号链接\n"
            "tarvozip: 跳过 “a.zip”：它会覆盖正在读取的压缩文件\n");
  EXPECT_EQ(ReadFileBytes(dir / "ok.txt"), "ok");
  EXPECT_FALSE(fs::exists(elsewhere / "evil.txt"));
  // Three entries can still be read from the archive, so its own entry "a.zip" with the text "not
  // me" did not replace it.
  EXPECT_EQ(OpenZipFile(dir / "a.zip", "")->GetCount(), 3);
}

// ---- a full disk, a stop signal --------------------------------------------------------------

namespace {
// Bytes that do not compress.
Text Noise(size_t size) {
  Text text(size, '\0');
  std::uint32_t state = 0x2545F491;
  for (char& c : text) {
    // The unsigned arithmetic wraps at 32 bits, which the generator relies on. The highest byte is
    // taken because the low bits of such a sequence repeat after a few steps; the lowest one just
    // alternates. The start value is fixed, so every run gets the same bytes.
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return text;
}

// Starts the program, its standard error into `errPath`, and stops it (SIGSTOP) as soon as
// `writing()` holds; then `midway()` must hold (the run is in the middle of its file). Sends
// `signal`, lets the program go on (SIGCONT) and gives its exit status, -1 when it could not be
// signalled midway.
int SignalMidway(const Text& program, const std::vector<Text>& arguments, const Text& errPath,
                 const std::function<bool()>& writing, const std::function<bool()>& midway, int signal) {
  TEnv& env = CurrentEnv();
  // O_TRUNC drops the text of an earlier run. With O_CLOEXEC the original descriptor closes when
  // the program is executed, and the program is left with the copy that the list below places at
  // 2.
  const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  TProcessOptions options;
  options.Program = program;
  options.Arguments = arguments;
  options.Descriptors = {{-1, 0}, {-1, 1}, {err, 2}};
  TProcessHandle process;
  const int started = env.StartProcess(options, process);
  ::close(err);
  // A start that fails gives an error number, not a process, so nothing has to be signalled or
  // waited for on this path.
  if (started != 0) {
    ADD_FAILURE() << program << " did not start: " << SystemErrorText(started);
    return -1;
  }
  TProcessEnd end;
  // The file comes within milliseconds; the bound only keeps a broken program from hanging here.
  for (int i = 0; i < 600000 && !writing(); ++i) {
    // A wait of 0 is a poll, so the loop keeps looking at the file. A program that has ended will
    // not write any more, and waiting on for it would use up the whole bound, 600000 rounds of 100
    // microseconds or at least a minute.
    if (env.WaitProcess(process, 0, end) == 0 && end.Ended) {
      ADD_FAILURE() << program << " ended before it wrote anything";
      return -1;
    }
    ::usleep(100);
  }
  // The program is frozen before midway() looks at its file. While it runs, it could finish
  // between that look and the signal, and the test would then judge a complete run.
  EXPECT_EQ(env.SignalProcess(process, SIGSTOP), 0);
  const bool inTime = midway();
  EXPECT_TRUE(inTime) << program << " was stopped too late: it had written everything";
  // A signal sent to a stopped process stays pending until SIGCONT, so the program receives it at
  // the point that midway() examined. The process is continued and waited for even when it was
  // stopped too late, so that none is left behind.
  EXPECT_EQ(env.SignalProcess(process, signal), 0);
  EXPECT_EQ(env.SignalProcess(process, SIGCONT), 0);
  EXPECT_EQ(env.WaitProcess(process, -1, end), 0);
  if (!inTime || !end.Ended) return -1;
  // Death by a signal is given as the shell gives it, 128 plus the number: an uncaught SIGINT
  // would be 130. The 80 that the tests expect thus means that the program handled the signal and
  // ended by itself.
  return end.Signal != 0 ? 128 + end.Signal : end.ExitCode;
}

// Gives the path that the shell finds, without its line end. For an unknown program nothing is
// printed, and the result is empty because substr takes npos as the whole text.
Text Which(const char* program) {
  Text path;
  RunCommand(Format("command -v %s", Text(program)), &path);
  return path.substr(0, path.find('\n'));
}
}  // namespace

// A tmpfs of 1 MiB in a mount namespace of the test's own (unshare), so that nothing else of the
// machine fills up: extraction and creation end with 50, as unzip's extraction does, removing
// what they had half written; an old archive stays as it was.
TEST(TarvoZipTool, AFullDiskEndsTheRunWith50AndLeavesNoHalfFile) {
  REQUIRE_PEER("unzip");
  // Mounting needs a user namespace in which the caller counts as root, and some systems forbid
  // that. A trial with "true" finds out before any fixture is made.
  if (RunCommand("unshare -rm true") != 0) SKIP_FOR_MISSING_PEER("unshare -rm is not possible here");
  TScratchFolder dir;
  WriteFileBytes(dir / "archive.zip",
                 BuildZip({PlainEntry("first.txt", "first"), PlainEntry("big.bin", Noise(3 << 20))}));
  // Noise stays at about 3 MiB after deflating, so the archive made from it cannot fit on the 1
  // MiB disk. Compressible data might.
  WriteFileBytes(dir / "noise.bin", Noise(3 << 20));
  WriteFileBytes(dir / "old.zip", BuildZip({PlainEntry("old.txt", "old")}));
  ForceDirectories(dir / "disk");
  // The script prints the status of each command, so one text shows all the results in order.
  // Status 99 marks a mount that failed, since writing on to the ordinary folder would not fill
  // up. The extracted files are deleted before the creation, which gives old.zip its room and
  // makes the second listing show what creation left. The mount goes away with the namespace.
  WriteFileBytes(dir / "full.sh",
                 "mount -t tmpfs -o size=1m tmpfs disk || exit 99\n"
                 "T=" +
                     ShellQuote(BinDir() + "tarvozip") +
                     "\n"
                     "$T extract archive.zip disk/out 2>extract.err; echo \"extract $?\"\n"
                     "(cd disk && find . | sort)\n"
                     "unzip -o archive.zip -d disk/unzip >/dev/null 2>&1; echo \"unzip $?\"\n"
                     "rm -rf disk/out disk/unzip && cp old.zip disk/\n"
                     "$T create disk/old.zip noise.bin 2>create.err; echo \"create $?\"\n"
                     "(cd disk && find . | sort)\n"
                     "cmp old.zip disk/old.zip && echo \"old archive kept\"\n");
  Text output;
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir.Path()) + " && unshare -rm sh full.sh", &output), 0) << output;
  // first.txt fits and stays; big.bin is missing from the listing because its half was removed.
  // After the creation old.zip stands alone, with no temporary file beside it, and cmp finds it
  // unchanged.
  EXPECT_EQ(output,
            "extract 50\n.\n./out\n./out/first.txt\n"
            "unzip 50\n"
            "create 50\n.\n./old.zip\nold archive kept\n");
  EXPECT_EQ(ReadFileBytes(dir / "extract.err"),
            "tarvozip: 写入文件“disk/out/big.bin”失败。设备上没有空间\n"
            "tarvozip: 已删除未写完的文件 “disk/out/big.bin”\n");
  const Text created = ReadFileBytes(dir / "create.err");  // names the file written beside
  // The name of the temporary file differs from run to run, so the message is checked for being a
  // single line and for its reason, not compared as a whole.
  EXPECT_EQ(Split(created).size(), 1u) << created;
  EXPECT_NE(created.find("设备上没有空间"), Text::npos) << created;
}

// A stop signal in the middle of a file: the run stops at the next piece it reads or writes,
// removes the file it had half written and ends with 80, as unzip does (unzip leaves its half
// file where it stands). Files written before stay; an old archive stays as it was.
TEST(TarvoZipTool, AStopSignalEndsTheRunWith80AndLeavesNoHalfFile) {
  REQUIRE_PEER("unzip");
  TScratchFolder dir;
  // 128 MiB of zeros make a small archive that is quick to read but long to write out, which
  // leaves time to stop the program in the middle.
  constexpr std::int64_t kBig = std::int64_t{128} << 20;
  WriteFileBytes(dir / "archive.zip",
                 BuildZip({PlainEntry("first.txt", "first"), PlainEntry("big.bin", Text(kBig, '\0'), 8)}));
  // The returned function outlives this call's parameter, so it copies `folder`; a reference to it
  // would dangle. `dir` lives to the end of the test and is captured by reference. The size below
  // kBig is the proof that the file is not complete yet.
  const auto midwayIn = [&](const Text& folder) {
    return [&dir, folder, kBig] { return fs::exists(dir / folder) && fs::file_size(dir / folder) < kBig; };
  };
  const auto startedIn = [&](const Text& folder) {
    return [&dir, folder] { return fs::exists(dir / folder); };
  };

  // The ratio limit is lifted because this many zeros in so few bytes would be refused as in the
  // table's "inflate ratio beyond the limit", and the run would end before the signal.
  const int extracted = SignalMidway(
      BinDir() + "tarvozip", {"extract", "--min-inflate-ratio", "0", dir / "archive.zip", dir / "out"},
      dir / "extract.err", startedIn("out/big.bin"), midwayIn("out/big.bin"), SIGINT);
  EXPECT_EQ(extracted, 80);
  EXPECT_EQ(ReadFileBytes(dir / "extract.err"),
            "tarvozip: 已被 SIGINT 中断\ntarvozip: 已删除未写完的文件 “" + dir / "out/big.bin" + "”\n");
  // big.bin is gone, while first.txt, the entry before it, was complete and is kept.
  EXPECT_EQ(TreeListing(dir / "out"), "first.txt\n");
  EXPECT_EQ(ReadFileBytes(dir / "out/first.txt"), "first");

  // The same archive and the same signal are given to unzip, so the 80 expected above is checked
  // against the program it is taken from.
  const int unzipped =
      SignalMidway(Which("unzip"), {"-o", dir / "archive.zip", "-d", dir / "unzip"}, dir / "unzip.err",
                   startedIn("unzip/big.bin"), midwayIn("unzip/big.bin"), SIGINT);
  EXPECT_EQ(unzipped, 80);

  // Creation: the archive is written beside its place and would be renamed at the end.
  ForceDirectories(dir / "in");
  // The input is a hole of 256 MiB with three bytes behind it: it takes hardly any room on the
  // disk, yet the tool has to read all of it.
  WriteSparseFile(dir / "in/zeros.bin", std::int64_t{256} << 20, "end");
  const Text old = BuildZip({PlainEntry("old.txt", "old")});
  WriteFileBytes(dir / "new/old.zip", old);
  // Looks for a file with a temporary name in the target folder. It serves as both conditions:
  // when it appears, writing has begun, and as long as it is still there in the stopped program,
  // it has not been renamed to old.zip.
  const auto beside = [&dir] {
    for (const auto& item : fs::directory_iterator(dir / "new"))
      if (IsTempName(item.path().filename().string())) return true;
    return false;
  };
  const int created = SignalMidway(BinDir() + "tarvozip", {"create", dir / "new/old.zip", dir / "in"},
                                   dir / "create.err", beside, beside, SIGTERM);
  EXPECT_EQ(created, 80);
  EXPECT_EQ(ReadFileBytes(dir / "create.err"), "tarvozip: 已被 SIGTERM 中断\n");
  // The half-written temporary file has been removed, and the old archive is the one file left;
  // the next check finds its bytes unchanged.
  EXPECT_EQ(TreeListing(dir / "new"), "old.zip\n");
  EXPECT_TRUE(ReadFileBytes(dir / "new/old.zip") == old);
}

// ---- the regression table -------------------------------------------------------------------

namespace {
// One row of the table: what to lay out, what to run and what must come of it. Archive is a plain
// function pointer, so its lambdas capture nothing and the bytes are built when the case runs. The
// paths in Files count from the case's top folder, not from Folder, so a case that runs in "w" can
// have files outside its current folder. Out may hold the placeholders that Expand fills in; Err
// is compared as it stands.
struct TRegressCase {
  const char* Name;
  Text (*Archive)();      // the bytes of ARCHIVE, or nullptr for none
  const char* Arguments;  // "ARCHIVE" and "OUT" stand for the archive and an extraction folder
  int Status;
  const char* Out;  // standard output; for extract the files extracted, for create the entry names
  const char* Err;  // standard error
  std::vector<std::pair<const char*, const char*>> Files = {};  // made first (path, content)
  const char* Folder = ".";  // where the command runs, below the case's folder
};

// Makes repeatable text of numbered rows: "row 0", "row 7", "row 14" and so on, falling back to
// "row 1" at the 144th. It is cut to exactly `size` bytes, so the last row may be incomplete.
Text Sample(size_t size) {
  Text text;
  for (size_t i = 0; text.size() < size; ++i)
    text += "row " + IntToStr(static_cast<std::int64_t>(i * 7 % 1000)) + "\n";
  return text.substr(0, size);
}

// Fills "{crc:TEXT}" and "{crc-sample:N}" with the CRC-32 that zlib computes for them, and
// "{deflated-sample:N}" with the size of its raw deflate stream.
Text Expand(const Text& expected) {
  Text result = expected;
  // Each round replaces the first placeholder and searches again from the start. This ends because
  // the filled-in text is a number or hexadecimal digits and brings no new brace. Every "{" in an
  // expected text must be a complete placeholder with colon and closing brace. In "{crc:alpha}"
  // the colon is at 4 and the brace at 10, which gives the kind "crc" and the value "alpha".
  for (size_t at; (at = result.find('{')) != Text::npos;) {
    const size_t colon = result.find(':', at);
    const size_t end = result.find('}', at);
    const Text kind = result.substr(at + 1, colon - at - 1);
    const Text value = result.substr(colon + 1, end - colon - 1);
    // The value is the text itself for "crc"; for the other kinds it is the length of a Sample, so
    // it has to be a number.
    const Text data = kind == "crc" ? value : Sample(static_cast<size_t>(std::stoul(value)));
    const Text filled = kind == "deflated-sample"
                            ? IntToStr(static_cast<std::int64_t>(RawDeflate(data).size()))
                            : IntToHex(ZlibCRC(data), 8);
    result.replace(at, end - at + 1, filled);
  }
  return result;
}

// Zip64 forms as writers make them: zip on a pipe (local Zip64 block of zeros, 64-bit
// descriptor), zip -fz and Python's zipfile (local block with the sizes), and 7-Zip or zip for
// big archives (central block, Zip64 end record).
TRawEntry Zip64Streamed(const Text& name, const Text& data) {
  TRawEntry e = StreamedEntry(name, data, 8, true);
  // Both are set together: the local block announces Zip64 sizes, and the descriptor after the
  // data then has to carry them in 8 bytes each.
  e.Zip64Local = e.Zip64Descriptor = true;
  return e;
}
TRawEntry Zip64Local(const Text& name, const Text& data) {
  TRawEntry e = PlainEntry(name, data, 8);
  e.Zip64Local = true;
  return e;
}
TRawEntry Zip64Central(const Text& name, const Text& data) {
  // Builds on the local form, so these entries have a Zip64 block in both records, the central one
  // with the offset as well.
  TRawEntry e = Zip64Local(name, data);
  e.Zip64Central = true;
  return e;
}

// An entry as WinZip's AES encryption writes it: method 99 (the real one in its 0x9901 extra
// block), then salt, password verifier, data and authentication code as its stored bytes.
TRawEntry AesEntry(const Text& name) {
  // The stored bytes are 16 of salt, 2 of verifier, 9 of data and 10 of authentication code, 37 in
  // all. PlainEntry sets sizes that fit them, so the records are well formed and the reader gets
  // as far as the method.
  TRawEntry e = PlainEntry(name, Text(16, 's') + "vv" + "encrypted" + Text(10, 'm'));
  e.Method = 99;
  e.Flags = 1;
  // The block's identifier, then its length 7, which counts what follows: version 2 in two bytes,
  // the two letters, one byte for the key strength and two for the real method 8.
  e.Extra = Le16(0x9901) + Le16(7) + Le16(2) + "AE" + Text(1, '\x03') + Le16(8);
  e.CentralExtra = e.Extra;
  return e;
}

// An encrypted entry whose header `wrong` does not open: its check byte differs (the header's
// ten random bytes decide, so one in 256 is made again), as both tarvozip and unzip check it.
TRawEntry EncryptedRefusing(const Text& name, const Text& data, const Text& passphrase, const Text& wrong) {
  for (;;) {
    TRawEntry e = EncryptedEntry(name, data, passphrase, 0);
    TZipEncryptionHeader header;
    // The encrypted bytes begin with the header. It is copied out, so the entry that is returned
    // stays as it was written.
    std::copy_n(e.Stored.begin(), header.size(), header.begin());
    // The check value is the CRC-32 because the entry is made without flag bit 3. A header that
    // `wrong` happens to pass is thrown away, and the next round encrypts again with new random
    // bytes.
    if (!TZipDecryptEngine().VerifyHeader(header, wrong, e.CRC)) return e;
  }
}

TRawEntry Altered(TRawEntry e) {
  // Changes one bit of the first byte, so "bravo" becomes "Bravo". Sizes and CRC-32 stay those of
  // the original data, which leaves the checksum as the one thing wrong. The entry must have
  // stored bytes.
  e.Stored[0] ^= 0x20;
  return e;
}

TRawEntry WithMethod(TRawEntry e, std::uint16_t method) {
  e.Method = method;
  return e;
}

// The names are keys as well: StatusesAreUnzips finds its rows by them and takes the first match,
// so they must be unique, and renaming one means renaming it there too.
const TRegressCase kRegress[] = {
    {"plain entries list",
     [] {
       // The second entry is empty but deflated: an empty deflate stream still takes 2 bytes, and
       // the CRC-32 of no data is 0.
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
     "test ARCHIVE", 2, "", "tarvozip: 文件 a.txt CRC32 检验出错\n"},
    {"unknown method",
     [] {
       TRawEntry e = PlainEntry("x.lz", "data");
       e.Method = 14;
       return BuildZip({e});
     },
     "test ARCHIVE", 81, "", "tarvozip: 未知的压缩方法 14\n"},
    {"encrypted without a passphrase: test",
     [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw")}); }, "test ARCHIVE", 82, "",
     "tarvozip: s.txt 已加密，需要密码：请用 --passphrase、--passphrase-hex 或 --project-password 给出\n"},
    {"encrypted without a passphrase: extract, its file left empty",
     [] {
       // The plain entry counts as processed, so the status is the warning 1 and not 82 as in the
       // case above, where nothing could be read.
       return BuildZip({PlainEntry("plain.txt", "p"), EncryptedEntry("s.txt", "secret", "pw")});
     },
     "extract ARCHIVE OUT", 1, "plain.txt\ns.txt (0)\n",
     "tarvozip: s.txt 已加密，需要密码：请用 --passphrase、--passphrase-hex 或 --project-password 给出\n"},
    {"encrypted without a passphrase: list",
     [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw", 0)}); }, "list ARCHIVE", 0,
     "s.txt\t6\t18\t0\t1\t{crc:secret}\t2025-01-01 12:00:00\t00000000\n", ""},
    {"encrypted with a wrong passphrase",
     [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw", 0, false, 0x6000)}); },
     "test --passphrase PW ARCHIVE", 82, "", "tarvozip: 解压密码不正确\n"},
    {"encrypted with passphrase", [] { return BuildZip({EncryptedEntry("s.txt", "secret", "pw")}); },
     "test --passphrase pw ARCHIVE", 0, "", ""},
    {"not an archive", [] { return Text("just some text that is no archive"); }, "list ARCHIVE", 9, "",
     "tarvozip: 无法读取压缩文件“archive.zip”：压缩文件格式非法，无法读取文件头信息\n"},
    {"not an archive: extract", [] { return Text("PK no archive"); }, "extract ARCHIVE OUT", 9, "",
     "tarvozip: 无法读取压缩文件“archive.zip”：压缩文件格式非法，无法读取文件头信息\n"},
    {"empty file", [] { return Text(); }, "test ARCHIVE", 9, "",
     "tarvozip: 无法读取压缩文件“archive.zip”：压缩文件格式非法，无法读取文件头信息\n"},
    {"an archive of no entries: list", [] { return BuildZip({}); }, "list ARCHIVE", 1, "",
     "tarvozip: 压缩文件“archive.zip”是空的，其中没有任何项\n"},
    {"an archive of no entries: test", [] { return BuildZip({}); }, "test ARCHIVE", 1, "",
     "tarvozip: 压缩文件“archive.zip”是空的，其中没有任何项\n"},
    {"an archive of no entries: extract", [] { return BuildZip({}); }, "extract ARCHIVE OUT", 1, "",
     "tarvozip: 压缩文件“archive.zip”是空的，其中没有任何项\n"},
    {"more central records than entries",
     [] {
       Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "2")});
       // The search starts at 4 to pass over the first entry's signature at 0. Everything from the
       // second local header to the first central record is cut out, so one entry is left with two
       // central records.
       const size_t second = bytes.find("PK\x03\x04", 4);
       return bytes.erase(second, bytes.find("PK\x01\x02") - second);
     },
     "list ARCHIVE", 3, "", "tarvozip: 访问索引越界\n"},
    {"fewer central records than entries",
     [] {
       TRawEntry b = PlainEntry("b", "2");
       // The entry's local record is written, but the central directory does not mention it, which
       // is the opposite mismatch of the case above.
       b.InCentral = false;
       return BuildZip({PlainEntry("a", "1"), b});
     },
     "test ARCHIVE", 3, "", "tarvozip: 压缩文件已损坏：中央目录有 1 项，文件记录有 2 项\n"},
    {"end record counting other entries",
     [] {
       Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "2")});
       return bytes.replace(bytes.size() - 12, 4, Le16(3) + Le16(3));
     },
     "list ARCHIVE", 3, "", "tarvozip: 压缩文件已损坏：中央目录结束记录记有 3 项，找到 2 项\n"},
    {"truncated archive: list",
     [] {
       const Text whole = BuildZip({PlainEntry("ok", "fine"), PlainEntry("more", "more")});
       // Cuts inside the first central record, which has 46 bytes before its name. Both entries
       // are complete, and still the archive is refused for want of its end record.
       return whole.substr(0, whole.find("PK\x01\x02") + 20);
     },
     "list ARCHIVE", 3, "", "tarvozip: 压缩文件不完整，找不到中央目录结束记录\n"},
    {"truncated archive: test, a streamed entry cut off",
     [] {
       const Text whole =
           BuildZip({PlainEntry("ok", "fine"), StreamedEntry("cut.txt", Sample(9000), 8, true)});
       // The central directory and the end record together are far shorter than 2000 bytes, so the
       // cut reaches back into the streamed entry.
       return whole.substr(0, whole.size() - 2000);
     },
     "test ARCHIVE", 3, "", "tarvozip: 压缩文件不完整，找不到中央目录结束记录\n"},
    {"streamed entries, with and without signature",
     [] {
       return BuildZip({StreamedEntry("s.txt", Sample(5000), 8, true),
                        StreamedEntry("n.txt", Sample(3000), 8, false), StreamedEntry("e", "", 0, true)});
     },
     "extract ARCHIVE OUT", 0, "e (0)\nn.txt\ns.txt\n", ""},
    {"zip64: streamed, 64-bit descriptor (zip on a pipe)",
     [] {
       // The plain entry behind the streamed one shows that the end of the descriptor was found
       // exactly: with signature and 64-bit sizes it has 24 bytes, not 16.
       return BuildZip({Zip64Streamed("-", Sample(7000)), PlainEntry("after", "after")});
     },
     "list ARCHIVE", 0,
     "-\t7000\t{deflated-sample:7000}\t8\t0\t{crc-sample:7000}\t2025-01-01 12:00:00\t00000000\n"
     "after\t5\t5\t0\t0\t{crc:after}\t2025-01-01 12:00:00\t00000000\n",
     ""},
    {"zip64: streamed, extracted",
     [] {
       return BuildZip({Zip64Streamed("a.txt", Sample(7000)), Zip64Streamed("b.txt", Sample(100))});
     },
     "extract ARCHIVE OUT", 0, "a.txt\nb.txt\n", ""},
    {"zip64: sizes in the local block (zip -fz, Python)",
     [] {
       return BuildZip({Zip64Local("big.txt", Sample(3000)), PlainEntry("next", "n")});
     },
     "test ARCHIVE", 0, "", ""},
    {"zip64: central block and end records",
     [] {
       return BuildZip({Zip64Central("one", Sample(2000)), Zip64Central("two", "2")}, "c64", "", true);
     },
     "list ARCHIVE", 0,
     "one\t2000\t{deflated-sample:2000}\t8\t0\t{crc-sample:2000}\t2025-01-01 12:00:00\t00000000\n"
     "two\t1\t3\t8\t0\t{crc:2}\t2025-01-01 12:00:00\t00000000\n",
     ""},
    {"zip64: end record counting other entries",
     [] {
       Text bytes = BuildZip({Zip64Central("one", "1")}, "", "", true);
       const size_t record = bytes.find("PK\x06\x06");
       // In the Zip64 end record the two entry counts, for this disk and in total, are 8 bytes
       // each and begin at offset 24, so the 16 bytes replaced are exactly these.
       return bytes.replace(record + 24, 16, Le64(2) + Le64(2));
     },
     "test ARCHIVE", 3, "", "tarvozip: 压缩文件已损坏：中央目录结束记录记有 2 项，找到 1 项\n"},
    {"inflation stops at the declared size",
     [] {
       TRawEntry e = PlainEntry("bomb", Text(1 << 20, '\0'), 8);
       // The checksum is that of the whole MiB. Inflation that stops after the declared 1000 bytes
       // cannot match it, so the entry ends as a CRC error and not with a megabyte of output.
       e.UncompressedSize = 1000;
       return BuildZip({e});
     },
     "test ARCHIVE", 2, "", "tarvozip: 文件 bomb CRC32 检验出错\n"},
    {"inflate ratio beyond the limit",
     [] { return BuildZip({PlainEntry("zeros", Text(32 << 20, '\0'), 8)}); }, "test ARCHIVE", 2, "",
     "tarvozip: 文件 zeros 解压后的大小超出压缩比限制，可能是恶意构造的压缩文件\n"},
    {"inflate ratio limit lifted", [] { return BuildZip({PlainEntry("zeros", Text(32 << 20, '\0'), 8)}); },
     "test --min-inflate-ratio 0 ARCHIVE", 0, "", ""},
    {"inflate ratio limit set lower", [] { return BuildZip({PlainEntry("zeros", Text(32 << 20, '\0'), 8)}); },
     "extract --min-inflate-ratio 0.0005 ARCHIVE OUT", 0, "zeros\n", ""},
    {"declared size larger than the data",
     [] {
       TRawEntry e = PlainEntry("short", "abc", 8);
       // The header promises almost 2 GiB while the stream ends after three bytes. The entry has
       // to fail with an ordinary data error.
       e.UncompressedSize = 0x7FFFFFFF;
       return BuildZip({e});
     },
     "test ARCHIVE", 2, "", "tarvozip: 文件 short CRC32 检验出错\n"},
    {"compressed size beyond the end",
     [] {
       TRawEntry e = PlainEntry("big", Sample(4000), 8);
       // The claimed size reaches far beyond the end of the file, so nothing behind this entry is
       // found and the message is the one for a truncated archive.
       e.CompressedSize = 0x7FFFFFFF;
       return BuildZip({e});
     },
     "list ARCHIVE", 3, "", "tarvozip: 压缩文件不完整，找不到中央目录结束记录\n"},
    {"garbage deflate data",
     [] {
       TRawEntry e = PlainEntry("g", "data", 8);
       // The first three bits of the stream are all set: a last block of type 3, which deflate
       // reserves as invalid, so decoding fails at the very start.
       e.Stored = Text(8, '\xFF');
       e.CompressedSize = 8;
       return BuildZip({e});
     },
     "test ARCHIVE", 2, "", "tarvozip: data error\n"},
    {"parent components are skipped and named",
     [] {
       // The second name climbs out on its second "..": the first one merely takes back the "a".
       // It is written with backslashes, so these have to count as separators in the check too.
       return BuildZip({PlainEntry("../up.txt", "x"), PlainEntry("a\\..\\..\\up2.txt", "y"),
                        PlainEntry("ok/in.txt", "z")});
     },
     "extract ARCHIVE OUT", 1, "ok/\nok/in.txt\n",
     "tarvozip: 跳过 “../up.txt”：名称中的 “..” 会通向目录之外\n"
     "tarvozip: 跳过 “a\\..\\..\\up2.txt”：名称中的 “..” 会通向目录之外\n"},
    {"windows separators and a leading one",
     [] {
       return BuildZip({PlainEntry("win\\dir\\f.txt", "w"), PlainEntry("/rooted.txt", "r"),
                        PlainEntry("\\back.txt", "b")});
     },
     "extract ARCHIVE OUT", 1, "back.txt\nrooted.txt\nwin/\nwin/dir/\nwin/dir/f.txt\n",
     "tarvozip: “/rooted.txt” 以路径分隔符开头，已去掉分隔符，解压到目录之下\n"
     "tarvozip: “\\back.txt” 以路径分隔符开头，已去掉分隔符，解压到目录之下\n"},
    {"unix folder entries",
     [] {
       TRawEntry folder = PlainEntry("folder/", "");
       // The upper 16 bits hold the Unix mode: octal 40755 is a folder with permissions 755, which
       // makes the value 0x41ED0000.
       folder.ExternalAttributes = 040755u << 16;
       return BuildZip({folder, PlainEntry("folder/x", "x")});
     },
     "extract ARCHIVE OUT", 0, "folder/\nfolder/x\n", ""},
    {"mask",
     [] {
       // "*.txt" has to match "d/b.TXT", so the mask ignores case and applies below folders as
       // well. The entry left out causes no message and no warning status.
       return BuildZip({PlainEntry("a.txt", "1"), PlainEntry("d/b.TXT", "2"), PlainEntry("c.dat", "3")});
     },
     "extract --mask '*.txt' ARCHIVE OUT", 0, "a.txt\nd/\nd/b.TXT\n", ""},
    {"stub before the first header", [] { return "MZ stub" + BuildZip({PlainEntry("a", "1")}); },
     "test ARCHIVE", 0, "", ""},
    {"junk between records",
     [] {
       Text bytes = BuildZip({PlainEntry("a", "1"), PlainEntry("b", "2")});
       // The four bytes move the second entry and the central directory, so the offsets recorded
       // for them no longer fit. Extraction must still find both entries.
       return bytes.insert(bytes.find("PK\x03\x04", 4), "JUNK");
     },
     "extract ARCHIVE OUT", 0, "a\nb\n", ""},
    {"missing archive", nullptr, "list missing.zip", 9, "",
     "tarvozip: 无法打开文件“missing.zip”。没有那个文件或目录\n"},
    {"a folder for an archive",
     nullptr,
     "test in",
     9,
     "",
     "tarvozip: 无法打开文件“in”。是一个目录\n",
     {{"in/x", "x"}}},
    // ---- an entry fails, the others go on; the status says the most serious
    {"a damaged entry among good ones: extract goes on",
     [] {
       return BuildZip({PlainEntry("a.txt", "alpha"), Altered(PlainEntry("bad.txt", "bravo")),
                        PlainEntry("c.txt", "charlie")});
     },
     "extract ARCHIVE OUT", 2, "a.txt\nbad.txt (0)\nc.txt\n", "tarvozip: 文件 bad.txt CRC32 检验出错\n"},
    {"unknown method: extract, the other entries extracted",
     [] {
       return BuildZip({WithMethod(PlainEntry("x.lz", "data"), 14), PlainEntry("ok.txt", "ok")});
     },
     "extract ARCHIVE OUT", 81, "ok.txt\nx.lz (0)\n", "tarvozip: 未知的压缩方法 14\n"},
    {"strong encryption (AES, method 99)",
     [] {
       return BuildZip({AesEntry("aes.txt"), PlainEntry("ok.txt", "ok")});
     },
     "test --passphrase pw ARCHIVE", 81, "", "tarvozip: 未知的压缩方法 99\n"},
    {"a damaged entry and an unsupported one",
     [] {
       // The expected status is 2 although 81 is the larger number: damage outranks an unsupported
       // method, whatever the order of the entries.
       return BuildZip({WithMethod(PlainEntry("x.lz", "data"), 14), Altered(PlainEntry("bad.txt", "bravo"))});
     },
     "test ARCHIVE", 2, "", "tarvozip: 未知的压缩方法 14\ntarvozip: 文件 bad.txt CRC32 检验出错\n"},
    {"wrong passphrase for every entry: extract",
     [] {
       // Made with EncryptedRefusing so that both headers are sure to reject "PW". An ordinary
       // entry would pass the check byte now and then and end as damaged data instead.
       return BuildZip({EncryptedRefusing("s.txt", "secret", "pw", "PW"),
                        EncryptedRefusing("t.txt", "text", "pw", "PW")});
     },
     "extract --passphrase PW ARCHIVE OUT", 82, "s.txt (0)\nt.txt (0)\n",
     "tarvozip: 解压密码不正确\ntarvozip: 解压密码不正确\n"},
    {"wrong passphrase, a plain entry processed",
     [] {
       return BuildZip({PlainEntry("plain.txt", "p"), EncryptedRefusing("s.txt", "secret", "pw", "PW")});
     },
     "test --passphrase PW ARCHIVE", 1, "", "tarvozip: 解压密码不正确\n"},
    {"a leading separator stripped",
     [] {
       return BuildZip({PlainEntry("/rooted.txt", "r"), PlainEntry("ok.txt", "o")});
     },
     "extract ARCHIVE OUT", 1, "ok.txt\nrooted.txt\n",
     "tarvozip: “/rooted.txt” 以路径分隔符开头，已去掉分隔符，解压到目录之下\n"},
    {"a file of the user's where the archive has a folder",
     [] {
       // The user's file out/a stands where the folder for a/b would have to be. The entry fails,
       // "c" is still extracted, and the listing shows "a" without "(0)", so the file was not
       // emptied.
       return BuildZip({PlainEntry("a/b", "x"), PlainEntry("c", "y")});
     },
     "extract ARCHIVE OUT",
     2,
     "a\nc\n",
     "tarvozip: 无法创建文件夹“out/a”：已有同名的文件\n",
     {{"out/a", "mine"}}},
    {"the extraction folder cannot be made",
     [] { return BuildZip({PlainEntry("a", "1")}); },
     "extract ARCHIVE blocker/OUT",
     2,
     "",
     "tarvozip: 无法创建文件夹“blocker/out”。不是目录\n",
     {{"blocker", "a file"}}},
    {"a mask that matches nothing",
     [] {
       return BuildZip({PlainEntry("a.txt", "1"), PlainEntry("b/c.txt", "2")});
     },
     "extract --mask 'zz*' ARCHIVE OUT", 11, "", "tarvozip: 没有与 “zz*” 匹配的项\n"},
    {"create: files and folders",
     nullptr,
     "create ARCHIVE top.txt in",
     0,
     "top.txt\nin/\nin/sub/\nin/sub/b.txt\n",
     "",
     {{"top.txt", "t"}, {"in/sub/b.txt", "b"}}},
    {"create: the same name twice is refused",
     nullptr,
     "create ARCHIVE in in/a.txt",
     2,
     "",
     "tarvozip: 压缩文件中已有名为 in/a.txt 的项\n",
     {{"in/a.txt", "a"}}},
    {"create: two files of one name are refused (one outside loses its \"..\")",
     nullptr,
     "create ARCHIVE a.txt ../a.txt",
     2,
     "",
     "tarvozip: 压缩文件中已有名为 a.txt 的项\n",
     {{"w/a.txt", "here"}, {"a.txt", "there"}},
     "w"},
    {"create: the current folder names entries from it",
     nullptr,
     "create ARCHIVE .",
     0,
     "sub/\nsub/x.txt\n",
     "",
     {{"w/sub/x.txt", "x"}},
     "w"},
    {"create: a missing prefix file",
     nullptr,
     "create --prefix-file stub.bin ARCHIVE in",
     9,
     "",
     "tarvozip: 无法打开文件“stub.bin”。没有那个文件或目录\n",
     {{"in/a.txt", "a"}}},
    {"create: a missing path",
     nullptr,
     "create ARCHIVE in missing",
     9,
     "",
     "tarvozip: 无法打开文件“missing”。没有那个文件或目录\n",
     {{"in/a.txt", "a"}}},
};

// The files below `root` with their sizes in brackets when empty, folders with a "/".
Text ExtractedListing(const Text& root) {
  Text listing;
  for (const Text& item : Split(TreeListing(root))) {
    // Folders are sorted out first because file_size is meant for files and may throw for a
    // folder. Lines of TreeListing are not empty, so back() has a character to look at.
    const bool empty = item.back() != '/' && fs::file_size(root + "/" + item) == 0;
    listing += item + (empty ? " (0)" : "") + "\n";
  }
  return listing;
}

// The case's files and archive below `top`; gives the folder where its command runs.
Text LayOut(const TRegressCase& c, const TScratchFolder& top) {
  // The files go below `top` and not below the command's folder, which is how "../a.txt" can exist
  // for a case that runs in "w".
  for (const auto& [path, content] : c.Files) WriteFileBytes(top / path, content);
  const Text folder = top / (Text(c.Folder) + "/");
  // Needed also when no file of the case lies in the folder, since the archive is written there
  // and the command changes into it.
  ForceDirectories(folder);
  if (c.Archive) WriteFileBytes(folder + "archive.zip", c.Archive());
  return folder;
}

// Puts the real names in place of the capital words, also inside a path: "blocker/OUT" becomes
// "blocker/out".
Text Arguments(const char* arguments) {
  return StringReplaceAll(StringReplaceAll(arguments, "ARCHIVE", "archive.zip"), "OUT", "out");
}
}  // namespace

TEST(TarvoZipRegress, Table) {
  for (const TRegressCase& c : kRegress) {
    // Every case gets a new folder, so no file of one case can change the outcome of another.
    TScratchFolder top("regress");
    const Text folder = LayOut(c, top);
    const Text arguments = Arguments(c.Arguments);
    const TRun run = Tarvozip(arguments, folder);
    EXPECT_EQ(run.Status, c.Status) << c.Name << ": " << run.Err;
    Text out = run.Out;
    // For extract, the column Out describes the files on disk, so the listing takes the place of
    // the standard output in the comparison.
    if (arguments.compare(0, 7, "extract") == 0) out = ExtractedListing(folder + "out");
    if (arguments.compare(0, 6, "create") == 0) {
      out.clear();
      // A create that is refused makes no archive. The text then stays empty, as the rows for such
      // cases expect.
      if (FileExists(folder + "archive.zip")) {
        for (const Text& name : EntryNames(OpenZipFile(folder + "archive.zip", "").Get())) {
          if (name[0] != '.') out += name + "\n";  // not the run's own output files
        }
      }
    }
    EXPECT_EQ(out, Expand(c.Out)) << c.Name;
    EXPECT_EQ(run.Err, c.Err) << c.Name;
  }
}

// The cases that unzip knows, given to unzip: its exit status on the same archive and files is
// the one the table expects of tarvozip.
TEST(TarvoZipRegress, StatusesAreUnzips) {
  REQUIRE_PEER("unzip");
  const struct {
    const char* Case;
    const char* Unzip;  // unzip's arguments, "ARCHIVE" and "OUT" as in the table
  } cases[] = {
      {"plain entries list", "-l ARCHIVE"},
      {"stored entry altered", "-t ARCHIVE"},
      {"a damaged entry among good ones: extract goes on", "-o ARCHIVE -d OUT"},
      {"garbage deflate data", "-t ARCHIVE"},
      {"unknown method", "-t ARCHIVE"},
      {"unknown method: extract, the other entries extracted", "-o ARCHIVE -d OUT"},
      {"strong encryption (AES, method 99)", "-P pw -t ARCHIVE"},
      {"a damaged entry and an unsupported one", "-t ARCHIVE"},
      {"encrypted with passphrase", "-P pw -t ARCHIVE"},
      {"encrypted with a wrong passphrase", "-P PW -t ARCHIVE"},
      {"wrong passphrase for every entry: extract", "-P PW -o ARCHIVE -d OUT"},
      {"wrong passphrase, a plain entry processed", "-P PW -t ARCHIVE"},
      {"not an archive", "-l ARCHIVE"},
      {"not an archive: extract", "-o ARCHIVE -d OUT"},
      {"empty file", "-t ARCHIVE"},
      {"an archive of no entries: list", "-l ARCHIVE"},
      {"an archive of no entries: test", "-t ARCHIVE"},
      {"an archive of no entries: extract", "-o ARCHIVE -d OUT"},
      {"missing archive", "-l missing.zip"},
      {"a folder for an archive", "-t in"},
      {"parent components are skipped and named", "-o ARCHIVE -d OUT"},
      {"a leading separator stripped", "-o ARCHIVE -d OUT"},
      {"a file of the user's where the archive has a folder", "-o ARCHIVE -d OUT"},
      {"the extraction folder cannot be made", "-o ARCHIVE -d blocker/OUT"},
      {"a mask that matches nothing", "-o ARCHIVE 'zz*' -d OUT"},
      {"streamed entries, with and without signature", "-t ARCHIVE"},
      {"zip64: central block and end records", "-t ARCHIVE"},
  };
  for (const auto& c : cases) {
    const auto found = std::find_if(std::begin(kRegress), std::end(kRegress),
                                    [&](const TRegressCase& r) { return Text(r.Name) == c.Case; });
    // Stops the test when a name is not in the table, since the code below dereferences what was
    // found.
    ASSERT_NE(found, std::end(kRegress)) << c.Case;
    TScratchFolder top("unzip");
    const Text folder = LayOut(*found, top);
    // With standard input at its end, a question that unzip reads from there cannot hold up the
    // test. Its output is dropped because its wording is its own; the status is what the two
    // programs share.
    const int status = RunCommand("cd " + ShellQuote(folder) + " && unzip " + Arguments(c.Unzip) +
                                  " </dev/null >/dev/null 2>&1");
    EXPECT_EQ(status, found->Status) << c.Case;
  }
}
