// Against real peers: archives written by Info-ZIP zip, 7-Zip, bsdtar and Python's zipfile
// are read by the library, and archives the library writes are read by unzip, 7z, bsdtar and
// Python's zipfile, plain and encrypted.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Shared/TarvoZipFile.h"
#include "archive/ArchiveTestSupport.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace {
// A small tree with the kinds of content archives carry.
void MakeTree(const Text& root) {
  // The rows share most of their wording, so they compress well. For i = 3 the row is "3;item
  // 10;39", because 111 % 101 is 10 and 3 * 13 is 39.
  Text csv;
  for (int i = 0; i < 8000; ++i)
    csv += IntToStr(i) + ";item " + IntToStr(i * 37 % 101) + ";" + IntToStr(i * 13) + "\n";
  // The seed is set before the loop draws from the generator, so the tree has the same content
  // from run to run. Bytes this varied leave a compressor next to nothing to gain, the opposite
  // case to the CSV.
  Text random(30000, '\0');
  RandSeed(5);
  for (char& c : random) c = static_cast<char>(Random(256));
  WriteFileBytes(root + "readme.txt", "A bill of quantities.\n");
  WriteFileBytes(root + "data/values.csv", csv);
  WriteFileBytes(root + "data/random.bin", random);
  WriteFileBytes(root + "empty.txt", "");
  // A non-ASCII folder and file name, so the tests also cover how a peer and the library encode
  // names.
  WriteFileBytes(root + "工程/清单.txt", "分部分项工程量清单\n");
  WriteFileBytes(root + "deep/a/b/c.txt", "deep");
  // With no file in it, this folder survives a round trip only if the archive carries an entry for
  // the folder itself.
  fs::create_directories(root + "emptydir");
}

// Every file and folder of `expected` is in `actual` with the same bytes, and nothing else.
void ExpectSameTree(const Text& expected, const Text& actual, const Text& what) {
  std::map<Text, Text> want, got;
  auto collect = [](const Text& root, std::map<Text, Text>& into) {
    for (const auto& item : fs::recursive_directory_iterator(root)) {
      // Paths relative to their own root give both maps the same keys, although the two trees
      // stand in different places.
      const Text relative = fs::relative(item.path(), root).string();
      // The marker takes the place of content, so a file extracted where a folder belongs, or the
      // reverse, shows up as a difference.
      into[relative] = item.is_directory() ? Text("<dir>") : ReadFileBytes(item.path().string());
    }
  };
  collect(expected, want);
  collect(actual, got);
  // The loop below looks up wanted names only, so this count is what catches extras: with a and b
  // wanted and a, b and c found, the lookups pass but 3 is not 2. It does not stop the function,
  // so the names that are missing still get reported.
  EXPECT_EQ(got.size(), want.size()) << what;
  for (const auto& [name, bytes] : want) {
    const auto found = got.find(name);
    if (found == got.end()) {
      ADD_FAILURE() << what << ": missing " << name;
    } else {
      // Comparing inside EXPECT_TRUE keeps the bytes themselves, 30,000 of them for the random
      // file, out of the failure message.
      EXPECT_TRUE(found->second == bytes) << what << ": differs " << name;
    }
  }
}

class ZipPeers : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture object for each test, so a test starts with its own tree and
  // none of another test's archives.
  void SetUp() override { MakeTree(FTree.Path()); }
  // Runs a shell command in the tree's folder; fails the test on a non-zero status.
  void InTree(const Text& command) {
    Text output;
    // ASSERT_EQ returns from this helper only. The calling test goes on after a failed command,
    // and its later checks then fail as well. The cd makes "." mean the tree, so the peers store
    // names relative to it.
    ASSERT_EQ(RunCommand("cd " + ShellQuote(FTree.Path()) + " && " + command, &output), 0) << command << "\n"
                                                                                           << output;
  }
  // Extracts with the library into a fresh folder and compares with the tree.
  void ExpectExtracts(const Text& archivePath, const Text& passphrase, const Text& what) {
    // The counter gives out-0/, out-1/ and so on. Two extractions into one folder would hide
    // entries the second one failed to write, since the first one's files would still be there.
    const Text out = FWork / ("out-" + IntToStr(FRuns++) + "/");
    const ComPtr<IZipFile> archive = OpenZipFile(archivePath, passphrase);
    archive->ExtractToFolder(out, "");
    ExpectSameTree(FTree.Path(), out, what);
    // A second pass reads the entries through the archive object, apart from the extraction above.
    for (int i = 0; i < archive->GetCount(); ++i) TestEntryData(archive->GetEntry(i).Get());
  }
  // The tree as the library writes it (AddFolder), optionally encrypted, with a prefix block.
  Text WriteOurs(const Text& name, const Text& passphrase, const Text& prefix = Text()) {
    const ComPtr<IZipFile> archive = CreateZipFile(passphrase);
    archive->SetPrefixData(prefix);
    archive->SetComment("written by us");
    // The names must come out relative to the tree, without its own path: the Python check opens
    // them as they stand from inside the tree.
    archive->AddFolder(FTree.Path(), "", true, "", 0);
    archive->SaveToFile(FWork / name);
    return FWork / name;
  }

  // The tree is the reference for the comparisons and must stay unchanged. Archives, scripts and
  // extracted copies go to FWork, so that none of them gets packed or counted as an extra.
  TScratchFolder FTree{"tree"};
  TScratchFolder FWork{"work"};
  int FRuns = 0;
};
}  // namespace

TEST_F(ZipPeers, ReadsInfoZip) {
  REQUIRE_PEER("zip");
  InTree("zip -q -r " + ShellQuote(FWork / "plain.zip") + " .");
  InTree("zip -q -r -P 'p@ss word' " + ShellQuote(FWork / "crypt.zip") + " .");
  // Through cat, zip's output is a pipe and not a seekable file. It cannot go back to fill in
  // sizes and CRC-32, so they follow the data in a descriptor.
  InTree("zip -q -r - . | cat > " + ShellQuote(FWork / "pipe.zip"));
  // The CRC-32 is not yet known when this encryption header is written, so its check byte comes
  // from the entry's time instead.
  InTree("zip -q -r -P pw - . | cat > " + ShellQuote(FWork / "pipe-crypt.zip"));
  InTree("zip -q -r -Z bzip2 " + ShellQuote(FWork / "bzip2.zip") + " .");
  // This changes plain.zip in place, so it has to follow the command that makes it and precede the
  // checks and the stub copy below that use it.
  InTree("echo 'zip comment' | zip -q -z " + ShellQuote(FWork / "plain.zip"));
  ExpectExtracts(FWork / "plain.zip", "", "zip");
  ExpectExtracts(FWork / "crypt.zip", "p@ss word", "zip -P");
  ExpectExtracts(FWork / "pipe.zip", "", "zip on a pipe");
  ExpectExtracts(FWork / "pipe-crypt.zip", "pw", "zip -P on a pipe");
  ExpectExtracts(FWork / "bzip2.zip", "", "zip -Z bzip2");
  // The newline that echo adds is not part of the comment.
  EXPECT_EQ(OpenZipFile(FWork / "plain.zip", "")->GetComment(), "zip comment");
  EXPECT_TRUE(IsZipFileEncrypted(FWork / "crypt.zip"));
  EXPECT_FALSE(IsZipFileEncrypted(FWork / "plain.zip"));
  // A wrong passphrase fails the check byte, or (once in 256, zip's headers being random) the
  // CRC-32 of the first entry that passes it.
  const Text wrong =
      ErrorOf([&] { OpenZipFile(FWork / "crypt.zip", "wrong")->ExtractToFolder(FWork / "x", ""); });
  // The prefix compared is 7 bytes long: two characters of 3 bytes each in UTF-8, and a space. The
  // entry's name between prefix and suffix is left open, as it depends on which entry first passes
  // the check byte.
  EXPECT_TRUE(wrong == "解压密码不正确" ||
              (wrong.compare(0, 7, "文件 ") == 0 && EndsText(" CRC32 检验出错", wrong)))
      << wrong;

  // A stub in front of the archive (a self-extractor) becomes the prefix data.
  WriteFileBytes(FWork / "sfx.zip", "#!/bin/sh\necho stub\nexit 0\n" + ReadFileBytes(FWork / "plain.zip"));
  // The stub is 27 bytes long and zip's recorded offsets know nothing of it: an entry recorded at
  // 0 now stands at 27. The reader has to work out that shift to find the entries and to tell
  // where the prefix ends.
  EXPECT_EQ(OpenZipFile(FWork / "sfx.zip", "")->GetPrefixData(), "#!/bin/sh\necho stub\nexit 0\n");
  ExpectExtracts(FWork / "sfx.zip", "", "zip behind a stub");
}

TEST_F(ZipPeers, ReadsSevenZip) {
  REQUIRE_PEER("7z");
  InTree("7z a -tzip -bd " + ShellQuote(FWork / "plain.zip") + " . >/dev/null");
  InTree("7z a -tzip -bd -mem=ZipCrypto -psecret " + ShellQuote(FWork / "crypt.zip") + " . >/dev/null");
  // With -mx=0 the data is encrypted but not compressed, so the stored size exceeds the plain size
  // by the 12-byte encryption header: 34 bytes for the 22 of readme.txt.
  InTree("7z a -tzip -bd -mx=0 -mem=ZipCrypto -psecret " + ShellQuote(FWork / "stored.zip") +
         " . >/dev/null");
  ExpectExtracts(FWork / "plain.zip", "", "7z");
  ExpectExtracts(FWork / "crypt.zip", "secret", "7z ZipCrypto");
  ExpectExtracts(FWork / "stored.zip", "secret", "7z ZipCrypto stored");
}

TEST_F(ZipPeers, ReadsBsdtar) {
  REQUIRE_PEER("bsdtar");
  // bsdtar keeps the leading "./" in the names it stores, so extraction has to bring
  // "./readme.txt" to the same place as "readme.txt".
  InTree("bsdtar --format zip -cf " + ShellQuote(FWork / "deflate.zip") + " .");
  InTree("bsdtar --format zip --options zip:compression=store -cf " + ShellQuote(FWork / "store.zip") + " .");
  InTree("bsdtar --format zip -cf - . | cat > " + ShellQuote(FWork / "pipe.zip"));
  InTree("bsdtar --format zip --options zip:encryption=zipcrypt --passphrase pw -cf " +
         ShellQuote(FWork / "crypt.zip") + " .");
  ExpectExtracts(FWork / "deflate.zip", "", "bsdtar");
  ExpectExtracts(FWork / "store.zip", "", "bsdtar stored");
  ExpectExtracts(FWork / "pipe.zip", "", "bsdtar on a pipe");
  ExpectExtracts(FWork / "crypt.zip", "pw", "bsdtar zipcrypt");
}

TEST_F(ZipPeers, ReadsPythonZipfile) {
  REQUIRE_PEER("python3");
  // The script takes the tree and the output folder. Folder names get a trailing slash, which
  // marks them as folders in a zip. For stub.zip, mode 'a' appends the archive to 270 bytes of
  // stub (27 times 10), and Python counts offsets from the start of the file, so the first entry
  // is recorded at 270. That is the other convention from the zip stub test, where the offsets
  // leave the stub out.
  const Text script = R"PY(
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
def add_all(z):
    for folder, dirs, files in os.walk(root):
        for d in sorted(dirs):
            z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), root) + '/')
        for f in sorted(files):
            z.write(os.path.join(folder, f), os.path.relpath(os.path.join(folder, f), root))
for name, method in (('stored', zipfile.ZIP_STORED), ('deflated', zipfile.ZIP_DEFLATED), ('bzip2', zipfile.ZIP_BZIP2)):
    with zipfile.ZipFile(os.path.join(out, name + '.zip'), 'w', method) as z:
        add_all(z)
class Pipe:  # a stream that cannot seek: entries are written with data descriptors
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(out, 'unseekable.zip'), 'wb') as f:
    with zipfile.ZipFile(Pipe(f), 'w', zipfile.ZIP_DEFLATED) as z:
        add_all(z)
with open(os.path.join(out, 'stub.zip'), 'wb') as f:
    f.write(b'MZ stub of a self-extractor' * 10)
    with zipfile.ZipFile(f, 'a', zipfile.ZIP_DEFLATED) as z:
        add_all(z)
)PY";
  WriteFileBytes(FWork / "make.py", script);
  InTree("python3 " + ShellQuote(FWork / "make.py") + " . " + ShellQuote(FWork.Path()));
  // These names must match the files the script creates.
  for (const char* name : {"stored", "deflated", "bzip2", "unseekable", "stub"}) {
    ExpectExtracts(FWork / (Text(name) + ".zip"), "", Text("python ") + name);
  }
}

TEST_F(ZipPeers, PeersReadWhatWeWrite) {
  const Text plain = WriteOurs("plain.zip", "");
  // Prefix and encryption are combined here, so the peers have to get past both to read the
  // entries.
  const Text crypt = WriteOurs("crypt.zip", "pass word", "our prefix block");
  // Peers are looked up one by one here, so a machine without one of them still runs the checks
  // for the others.
  if (HavePeer("unzip")) {
    InTree("unzip -tq " + ShellQuote(plain));
    // unzip exits with status 1 for a mere warning, such as offsets that do not count the prefix,
    // and InTree takes that as a failure.
    InTree("unzip -q -P 'pass word' " + ShellQuote(crypt) + " -d " + ShellQuote(FWork / "unzip"));
    ExpectSameTree(FTree.Path(), FWork / "unzip", "unzip");
  }
  if (HavePeer("7z")) {
    InTree("7z t -bd -p'pass word' " + ShellQuote(crypt) + " >/dev/null");
    // 7z wants the values of -p and -o attached to the switch, with no space between.
    InTree("7z x -bd -p'pass word' -o" + ShellQuote(FWork / "7z") + " " + ShellQuote(crypt) + " >/dev/null");
    ExpectSameTree(FTree.Path(), FWork / "7z", "7z");
  }
  if (HavePeer("bsdtar")) {
    // bsdtar changes into the -C folder before extracting, so it has to exist already.
    fs::create_directories(FWork / "bsdtar");
    InTree("bsdtar --passphrase 'pass word' -xf " + ShellQuote(crypt) + " -C " +
           ShellQuote(FWork / "bsdtar"));
    ExpectSameTree(FTree.Path(), FWork / "bsdtar", "bsdtar");
  }
  if (HavePeer("python3")) {
    // testzip reads without a password, so it runs on the plain archive only. Entries of both
    // archives then go through read, which verifies the CRC-32, and are compared with the file of
    // the same name in the current folder. This works because InTree starts the script inside the
    // tree.
    const Text script = R"PY(
import os, sys, zipfile
for path, pwd in ((sys.argv[1], None), (sys.argv[2], b'pass word')):
    with zipfile.ZipFile(path) as z:
        assert z.testzip() is None if pwd is None else True
        assert z.comment == b'written by us', z.comment
        for info in z.infolist():
            data = z.read(info, pwd=pwd)
            if info.is_dir():
                assert os.path.isdir(info.filename.rstrip('/')), info.filename
            else:
                with open(info.filename, 'rb') as f:
                    assert f.read() == data, info.filename
print('ok')
)PY";
    WriteFileBytes(FWork / "read.py", script);
    InTree("python3 " + ShellQuote(FWork / "read.py") + " " + ShellQuote(plain) + " " + ShellQuote(crypt));
  }
}

TEST_F(ZipPeers, RewritingAPeerArchiveKeepsItReadable) {
  REQUIRE_PEER("zip");
  REQUIRE_PEER("unzip");
  // Streamed entries (data descriptors) loaded and saved again by the library.
  InTree("zip -q -r - . | cat > " + ShellQuote(FWork / "pipe.zip"));
  const ComPtr<IZipFile> archive = OpenZipFile(FWork / "pipe.zip", "");
  archive->SaveToFile(FWork / "rewritten.zip");
  // unzip judges the rewritten archive before the library does, so an error the library makes
  // alike in writing and reading does not pass unseen.
  InTree("unzip -tq " + ShellQuote(FWork / "rewritten.zip"));
  ExpectExtracts(FWork / "rewritten.zip", "", "rewritten");
}

// Zip64 as zip and Python write it: zip reading standard input into a file (a Zip64 local
// record whose sizes are patched afterwards, a 64-bit descriptor) and onto a pipe (the sizes
// only in the descriptor), zip -fz for every entry, Python's zipfile with Zip64 forced.
TEST_F(ZipPeers, ReadsZip64AsZipAndPythonWriteIt) {
  REQUIRE_PEER("zip");
  REQUIRE_PEER("python3");
  const Text csv = ReadFileBytes(FTree / "data/values.csv");
  // Data read from standard input is stored under the name "-", which the lookups below use.
  InTree("printf 'from standard input' | zip -q -P pw " + ShellQuote(FWork / "stdin.zip") + " -");
  // The first dash sends the archive to standard output, the second takes the data from standard
  // input.
  InTree("zip -q - - < data/values.csv | cat > " + ShellQuote(FWork / "stdin-pipe.zip"));
  InTree("zip -q -r -fz " + ShellQuote(FWork / "fz.zip") + " .");
  // The files are small, so force_zip64 is what brings in the Zip64 size fields. One archive goes
  // straight to a seekable file; the other goes through Pipe, which has no seek or tell and so
  // makes Python use descriptors.
  WriteFileBytes(FWork / "force.py", R"PY(
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
for name, wrap in (('forced.zip', lambda f: f), ('forced-pipe.zip', Pipe)):
    with open(os.path.join(out, name), 'wb') as f:
        with zipfile.ZipFile(wrap(f), 'w', zipfile.ZIP_DEFLATED) as z:
            for folder, dirs, files in os.walk(root):
                for d in sorted(dirs):
                    z.write(os.path.join(folder, d), os.path.relpath(os.path.join(folder, d), root) + '/')
                for n in sorted(files):
                    path = os.path.join(folder, n)
                    with open(path, 'rb') as src, z.open(os.path.relpath(path, root), 'w', force_zip64=True) as dst:
                        dst.write(src.read())
)PY");
  InTree("python3 " + ShellQuote(FWork / "force.py") + " . " + ShellQuote(FWork.Path()));

  EXPECT_EQ(OpenZipFile(FWork / "stdin.zip", "pw")->GetEntryData("-"), "from standard input");
  EXPECT_TRUE(OpenZipFile(FWork / "stdin-pipe.zip", "")->GetEntryData("-") == csv);
  for (const char* name : {"fz.zip", "forced.zip", "forced-pipe.zip"}) ExpectExtracts(FWork / name, "", name);
  // The command line reads them too, and unzip reads what it extracted them into again.
  const Text tarvozip = ShellQuote(BinDir() + "tarvozip");
  Text listing;
  ASSERT_EQ(RunCommand(tarvozip + " list --passphrase pw " + ShellQuote(FWork / "stdin.zip"), &listing), 0);
  // The search starts at index 2, past the tab after "-", and so finds the tab that ends the size
  // column. What is left is the name and the 19 bytes of "from standard input".
  EXPECT_EQ(listing.substr(0, listing.find('\t', 2)), "-\t19");
  for (const char* name : {"stdin-pipe.zip", "fz.zip", "forced.zip", "forced-pipe.zip"}) {
    EXPECT_EQ(RunCommand(tarvozip + " test " + ShellQuote(FWork / name)), 0) << name;
  }
  InTree(tarvozip + " extract " + ShellQuote(FWork / "forced-pipe.zip") + " " + ShellQuote(FWork / "back"));
  ExpectSameTree(FTree.Path(), FWork / "back", "tarvozip extract of Python's Zip64");
}

// More than 65,535 entries (Zip64 end records) through tarvozip and unzip, both ways. The files
// to archive are hard links to two files: as many real files would take this disk longer to
// delete than the whole test takes.
TEST(ZipPeersMany, MoreThan65535EntriesRoundTrip) {
  REQUIRE_PEER("python3");
  REQUIRE_PEER("unzip");
  // The ordinary end record counts entries in 16 bits, up to 65,535. A reader that kept only the
  // low 16 bits of 66,000 would see 464 entries.
  constexpr int kCount = 66000;
  TScratchFolder dir;
  // Format turns %% into the % that Python needs, while the single %d takes kCount. Entry i goes
  // to folder i % 50 and holds its own number as text: 65957 becomes d07/f65957.txt, since 65957 %
  // 50 is 7.
  ASSERT_EQ(
      RunCommand(Format("python3 -c 'import sys, zipfile\n"
                        "with zipfile.ZipFile(sys.argv[1], \"w\") as z:\n"
                        "    for i in range(%d): z.writestr(\"d%%02d/f%%d.txt\" %% (i %% 50, i), str(i))' ",
                        kCount) +
                 ShellQuote(dir / "python.zip")),
      0);
  const Text tarvozip = ShellQuote(BinDir() + "tarvozip");
  Text listed;
  ASSERT_EQ(RunCommand(tarvozip + " test " + ShellQuote(dir / "python.zip")), 0);
  ASSERT_EQ(RunCommand(tarvozip + " list " + ShellQuote(dir / "python.zip") + " | wc -l", &listed), 0);
  EXPECT_EQ(listed, IntToStr(kCount) + "\n");
  // The mask selects one folder in fifty, 1,320 files. The one read below has an index above
  // 65,535, so it is reached only if the entries past the 16-bit count are.
  ASSERT_EQ(RunCommand(tarvozip + " extract --mask 'd07/*' " + ShellQuote(dir / "python.zip") + " " +
                       ShellQuote(dir / "out")),
            0);
  EXPECT_EQ(ReadFileBytes(dir / "out/d07/f65957.txt"), "65957");

  // The inserted mkdir runs first, as cd needs the folder. Even indexes link to a and odd ones to
  // b, which makes 33,000 links per file, below the 65,000 that ext4 allows for one file.
  ASSERT_EQ(
      RunCommand(Format("cd %s && python3 -c 'import os\n"
                        "open(\"a\", \"w\").write(\"even\"); open(\"b\", \"w\").write(\"odd\")\n"
                        "for d in range(50): os.mkdir(\"d%%02d\" %% d)\n"
                        "for i in range(%d): os.link(\"ab\"[i %% 2], \"d%%02d/f%%d.txt\" %% (i %% 50, i))'",
                        ShellQuote(dir / "in"), kCount)
                     .insert(0, "mkdir " + ShellQuote(dir / "in") + " && ")),
      0);
  // The shell expands d* to the fifty folders, which keeps the link targets a and b out of the
  // archive.
  ASSERT_EQ(RunCommand("cd " + ShellQuote(dir / "in") + " && " + tarvozip + " create " +
                       ShellQuote(dir / "ours.zip") + " d*"),
            0);
  EXPECT_EQ(RunCommand("unzip -tq " + ShellQuote(dir / "ours.zip") + " >/dev/null"), 0);
  Text named;
  // Only names ending in txt are counted, so entries for the folders themselves, which end in a
  // slash, do not disturb the number.
  ASSERT_EQ(RunCommand("unzip -Z1 " + ShellQuote(dir / "ours.zip") + " | grep -c txt$", &named), 0);
  EXPECT_EQ(named, IntToStr(kCount) + "\n");
  Text one;
  ASSERT_EQ(RunCommand("unzip -p " + ShellQuote(dir / "ours.zip") + " d07/f65957.txt", &one), 0);
  // 65957 is odd, so its link leads to b. A mix-up of entries past the 16-bit limit could show as
  // "even" or as no data.
  EXPECT_EQ(one, "odd");
}
