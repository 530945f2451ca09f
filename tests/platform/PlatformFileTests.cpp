// Paths, masks, file search and file changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/NameOrder.h"
#include "Platform/TextList.h"
#include "support/TestSupport.h"

// Checks path texts, wildcard masks, folder listing, file operations and name order against fixed
// expectations. The path and mask tests work on text alone, while those that need a disk work in a
// scratch folder of their own and remove it at scope end. Failures are provoked by a fault object
// that counts operations while it lives. Name order is compared with the output of a Python
// script, which gets and returns the names as hex lines.
TEST(Paths, SplitAndJoin) {
  // The folder part keeps its slash, and the extension runs from the last dot of the final part:
  // "b.c.KPJ5" gives ".KPJ5", but the dot in "/a.b/c" belongs to the folder and gives none.
  struct Case {
    Text path, dir, name, ext;
  } cases[] = {
      {"/a/b.c.KPJ5", "/a/", "b.c.KPJ5", ".KPJ5"},
      {"/a/.KPJ5", "/a/", ".KPJ5", ".KPJ5"},
      {"/a/noext", "/a/", "noext", ""},
      {"rel", "", "rel", ""},
      {"/a.b/c", "/a.b/", "c", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFilePath(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
  EXPECT_EQ(ChangeFileExt("/a/b.KPJ5", ".txt"), "/a/b.txt");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  // All trailing slashes go, not just one.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a//"), "/a");
  EXPECT_EQ(ExpandFileName("/a/./b/../c/"), "/a/c/");
  // A ".." at the root has nothing to take away and stays at the root.
  EXPECT_EQ(ExpandFileName("/../x"), "/x");
  // The dots are resolved before the comparison: this is /a/b/d, while the next path becomes /a/bc
  // and falls outside.
  EXPECT_TRUE(IsPathInside("/a/b/", "/a/b/c/../d"));
  EXPECT_FALSE(IsPathInside("/a/b/", "/a/b/../bc"));
  // A common text prefix is not enough; the match has to end at a folder boundary.
  EXPECT_FALSE(IsPathInside("/a/b", "/a/bc"));
}

TEST(Paths, MasksFollowWindowsWildcards) {
  // "*.*" and "a.*" also match names without a dot, which a plain glob would refuse.
  struct Case {
    Text name, mask;
    bool match;
  } cases[] = {
      {"a.txt", "*.txt", true},
      {"A.TXT", "*.txt", true},
      {"a.txt.bak", "*.txt", false},
      {"noext", "*.*", true},
      {"x.rdm", "*.RDM", true},
      {"ab", "a?", true},
      {"abc", "a?", false},
      {"a", "a.*", true},
      {"a.b", "a.*", true},
      {"KPJ_1.RDM", "KPJ_*.RDM", true},
      {"", "*", true},
      {"abc", "*b*c", true},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchesMask(c.name, c.mask), c.match) << c.name << " " << c.mask;
}

TEST(FileSearch, AttributeFilterAndLinks) {
  TScratchFolder dir;
  WriteFileBytes(dir / "plain.txt", "1");
  WriteFileBytes(dir / ".hidden.txt", "22");
  WriteFileBytes(dir / "sub/x.txt", "");
  ASSERT_EQ(::symlink((dir / "sub").c_str(), (dir / "link").c_str()), 0);
  ::chmod((dir / "plain.txt").c_str(), 0444);

  // Sorted by bytes, so these checks don't depend on the listing's own order.
  auto names = [&](const Text& mask, int filter) {
    std::vector<Text> result;
    for (const TSearchRec& rec : FindEntries(dir.Path(), mask, filter)) result.push_back(rec.Name);
    std::sort(result.begin(), result.end());
    return result;
  };
  // The filter adds kinds to the plain files: with 0 the hidden file and the folders are left out,
  // but the read-only file still shows.
  EXPECT_EQ(names("*.*", 0), (std::vector<Text>{"plain.txt"}));
  EXPECT_EQ(names("*.txt", faHidden), (std::vector<Text>{".hidden.txt", "plain.txt"}));
  EXPECT_EQ(names("*", faDirectory), (std::vector<Text>{".", "..", "link", "plain.txt", "sub"}));

  for (const TSearchRec& rec : FindEntries(dir.Path(), "*", faAnyFile)) {
    if (rec.Name == "plain.txt") {
      // Masking with both bits checks in one step that read-only is set and directory is not.
      EXPECT_EQ(rec.Attr & (faReadOnly | faDirectory), faReadOnly);
      EXPECT_EQ(rec.Size, 1);
    }
    if (rec.Name == "link") {
      EXPECT_EQ(rec.Attr & (faSymLink | faDirectory), faSymLink | faDirectory);
    }
  }
  // -1 has every bit set, so compare with it before testing a single attribute.
  EXPECT_EQ(FileGetAttr(dir / "nothing"), -1);
  EXPECT_TRUE(FileSetAttr(dir / "plain.txt", 0));
  EXPECT_EQ(FileGetAttr(dir / "plain.txt") & faReadOnly, 0);
}

TEST(FileChanges, ForceDirectoriesCopyRenameDelete) {
  TScratchFolder dir;
  EXPECT_TRUE(ForceDirectories(dir / "a/b/c/"));
  EXPECT_TRUE(DirectoryExists(dir / "a/b/c"));
  WriteFileBytes(dir / "src.bin", "payload");
  EXPECT_TRUE(CopyFile(dir / "src.bin", dir / "a/copy.bin", false));
  EXPECT_EQ(ReadFileBytes(dir / "a/copy.bin"), "payload");
  // The third argument refuses an existing target, and the copy above has just made one.
  EXPECT_FALSE(CopyFile(dir / "src.bin", dir / "a/copy.bin", true));
  EXPECT_FALSE(CopyFile(dir / "none.bin", dir / "a/none.bin", false));
  // A copy without a source must not leave an empty target behind.
  EXPECT_FALSE(FileExists(dir / "a/none.bin"));
  EXPECT_TRUE(RenameFile(dir / "a/copy.bin", dir / "a/moved.bin"));
  EXPECT_TRUE(DeleteFile(dir / "a/moved.bin"));
  EXPECT_FALSE(DeleteFile(dir / "a/moved.bin"));
  // The folder still holds b/c, and only an empty folder can be removed.
  EXPECT_FALSE(RemoveDir(dir / "a"));
  EXPECT_TRUE(RemoveDir(dir / "a/b/c/"));
}

TEST(FileChanges, InjectedFaultsFailLikeTheSystem) {
  TScratchFolder dir;
  {
    // The first creation makes x and the second, for x/y, fails; what was made before the failure
    // stays.
    TFailNthOperation fail(2, {TFaultOp::CreateFolder});
    EXPECT_FALSE(ForceDirectories(dir / "x/y/z"));
    EXPECT_TRUE(DirectoryExists(dir / "x"));
    EXPECT_FALSE(DirectoryExists(dir / "x/y"));
  }
  WriteFileBytes(dir / "src.bin", "payload");
  {
    TFailNthOperation fail(1, {TFaultOp::Write});
    EXPECT_FALSE(CopyFile(dir / "src.bin", dir / "copy.bin", false));
  }
  EXPECT_FALSE(FileExists(dir / "copy.bin"));
  // Counting the entries also catches a leftover under some other name than copy.bin.
  EXPECT_EQ(FindEntries(dir.Path(), "*", faAnyFile).size(), 4u);  // ".", "..", x, src.bin
}

TEST(PrivateFolder, CreatedPrivateAndLinksRefused) {
  TScratchFolder dir;
  EnsurePrivateFolder(dir / "work/");
  struct stat info {};
  // lstat reports the entry itself, not what a link points to.
  ASSERT_EQ(::lstat((dir / "work").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ::chmod((dir / "work").c_str(), 0755);
  // An existing folder is narrowed from 0755 back to owner-only rights.
  EnsurePrivateFolder(dir / "work");
  ::lstat((dir / "work").c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  ASSERT_EQ(::symlink((dir / "work").c_str(), (dir / "trap").c_str()), 0);
  // With a trailing slash the system would follow the link, so this checks that the link is still
  // noticed.
  EXPECT_THROW(EnsurePrivateFolder(dir / "trap/"), Exception);
  WriteFileBytes(dir / "file", "");
  EXPECT_THROW(EnsurePrivateFolder(dir / "file"), Exception);
}

// ---- name order -----------------------------------------------------------------------------

namespace {
// Names whose order tells case folding, UTF-16 order and invalid UTF-8 apart.
const std::vector<Text> kOrderNames = {
    "b",
    "A",
    "a",
    "B",
    "_x",
    "[x",
    "Zeta",
    "zebra",
    "é",
    "É",
    "Ä",
    "中文",
    "工程",
    "ＡＢ",
    "ａｂ",
    "ω",
    "Ω",
    "Σ",
    "ς",
    "ÿ",
    "Ÿ",
    "ı",
    "i",
    "İ",
    "😀",
    "\xff",
    "\xe4\xb8",
    "\xc0\x80",
    "a\xff",
    "~",
    "1",
    "10",
    "2",
    "ǅ",
    "ß",
    "ა",
    "Ⴀ",
    "\xed\xa0\x80",
    "\xef\xbf\xbd",
    "\xef\xbc\xa1",
    "a.b",
    "a-b",
    "ab",
};

// Hex carries names that are not valid UTF-8 through a text file. The unsigned char keeps the byte
// 0xff at "ff" instead of a sign-extended "ffffffff".
Text Hex(const Text& bytes) {
  Text out;
  for (unsigned char c : bytes) out += Format("%02x", static_cast<unsigned>(c));
  return out;
}

// The order the independent reference gives.
std::vector<Text> ReferenceOrder(const std::vector<Text>& names) {
  TScratchFolder dir("order");
  Text input;
  for (const Text& name : names) input += Hex(name) + "\n";
  WriteFileBytes(dir / "names.txt", input);
  Text output;
  EXPECT_EQ(RunCommand("python3 " + ShellQuote(SourceDir() + "tests/platform/ntfs_order.py") + " < " +
                           ShellQuote(dir / "names.txt"),
                       &output),
            0);
  std::vector<Text> result;
  TTextList lines;
  lines.SetText(output);
  for (const Text& line : lines) {
    Text bytes;
    // Two digits make one byte, so "e4b8" gives 0xe4 and 0xb8.
    for (size_t i = 0; i + 1 < line.size(); i += 2)
      bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
    result.push_back(bytes);
  }
  return result;
}
}  // namespace

TEST(NameOrder, SortsAsAnNtfsFolderListsByTheReference) {
  std::vector<Text> names = kOrderNames;
  SortNamesAsNtfs(names);
  EXPECT_EQ(names, ReferenceOrder(kOrderNames));
  // Case is ignored: only the bytes order a name's two cases.
  EXPECT_EQ(CompareNamesAsNtfs("abc", "ABD"), std::strong_ordering::less);
  // Both fold to Σ and tie, so the bytes decide: ς starts with 0xCF, Σ with 0xCE.
  EXPECT_EQ(CompareNamesAsNtfs("ς", "Σ"), std::strong_ordering::greater);
  // ß is not expanded to SS; after "STRA" it is compared as U+00DF with S, U+0053.
  EXPECT_EQ(CompareNamesAsNtfs("Straße", "STRASSE"), std::strong_ordering::greater);
  EXPECT_EQ(UpCaseUnit(u'ǆ'), u'Ǆ');
  EXPECT_EQ(UpCaseUnit(u'ß'), u'ß');
  // Half of a surrogate pair has no case and comes back unchanged.
  EXPECT_EQ(UpCaseUnit(u'\xD83D'), u'\xD83D');
}

TEST(NameOrder, AFolderListsInThatOrderWithTheDotsFirst) {
  TScratchFolder dir;
  std::vector<Text> expected;
  for (const Text& name : kOrderNames) {
    if (name == "." || name == "..") continue;
    // Needs a file system that tells "b" from "B" and takes bytes that are not UTF-8.
    WriteFileBytes(dir / name, "");
    expected.push_back(name);
  }
  expected = ReferenceOrder(expected);
  expected.insert(expected.begin(), {".", ".."});
  std::vector<Text> listed;
  // Not sorted here, since the listing's own order is what is tested.
  for (const TSearchRec& rec : FindEntries(dir.Path(), "*", faAnyFile)) listed.push_back(rec.Name);
  EXPECT_EQ(listed, expected);
}
