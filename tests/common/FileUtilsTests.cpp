// File and path helpers: recursive listing and deletion on real trees (hidden entries,
// read-only files, symbolic links in and out of the tree, failing deletions), names and the
// program's folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "Platform/Exceptions.h"
#include "Platform/Faults.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoFileUtils.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Runs the file helpers against real scratch trees and compares what they report with what is left
// on disk. The small helpers here use lstat where a link must be seen as itself. Injected faults
// stand in for a folder that cannot be listed or an entry that cannot be deleted, and stay active
// until their scope ends, so several tests open an inner block and inspect the tree after it.
// Listing tests share one fixture tree, while the deletion tests each build their own.
void MakeReadOnly(const Text& path) { ASSERT_EQ(::chmod(path.c_str(), 0444), 0); }

// lstat reads the entry itself and does not follow a link. The mask drops the file type bits, so a
// regular file with mode 0444 compares equal to 0444 alone.
mode_t ModeOf(const Text& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// lstat succeeds for a dangling link too. With stat, such a link would look deleted while it was
// still in its folder.
bool EntryExists(const Text& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// Loses both order and repeats, so a test that cares about either has to check it separately.
std::set<Text> AsSet(const TTextList& list) { return {list.begin(), list.end()}; }

// ---- names ----------------------------------------------------------------------------------

TEST(ExtractFileNameNoExt, CutsBeforeTheLastDotOfTheName) {
  // The dot must lie in the last path component: "/a.b/c" has its dot in a folder and gives "c". A
  // leading dot counts as a cut, so ".KPJ5" gives an empty name, and a path ending in a slash has
  // no name at all.
  const std::pair<Text, Text> cases[] = {
      {"/d/a/b.c.KPJ5", "b.c"}, {"/d/a/.KPJ5", ""}, {"/d/a/noext", "noext"}, {"b.c", "b"},          {"", ""},
      {"/a.b/c", "c"},          {"/a/b.", "b"},     {"folder/", ""},         {"工程.KPJ5", "工程"},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(ExtractFileNameNoExt(path), expected) << path;
}

TEST(IsDotEntry, OnlyDotAndDotDot) {
  EXPECT_TRUE(IsDotEntry("."));
  EXPECT_TRUE(IsDotEntry(".."));
  for (const Text name : {"", "...", ".a", "a.", "..a", " ."}) EXPECT_FALSE(IsDotEntry(name)) << name;
}

TEST(GetHostFolder, IsTheFolderOfTheRunningProgram) {
  const Text folder = GetHostFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // /proc/self/exe is the system's own link to the running binary. The literal name has to match
  // the name of this test executable, so renaming the target means changing it here.
  EXPECT_EQ(fs::path(folder + "SharedUtilsTests").lexically_normal(),
            fs::canonical("/proc/self/exe").lexically_normal());
}

// ---- FindFiles --------------------------------------------------------------------------------

class FindFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each file holds its own name as content. The tree mixes cases a listing can get wrong: a
    // hidden file in a visible folder, visible files in hidden folders, a capital extension, and a
    // folder whose own name matches *.txt.
    for (const Text name :
         {"a.txt", "B.TXT", ".hidden.txt", "readonly.txt", "x.dat", "sub/c.txt", "sub/y.dat",
          "sub/deeper/d.txt", ".hiddendir/e.txt", "folder.txt/f.txt", "sub/.h/g.txt"}) {
      WriteFileBytes(FRoot / name, name);
    }
    MakeReadOnly(FRoot / "readonly.txt");
    WriteFileBytes(FOutside / "out.txt", "outside");
    // The linked folder contains out.txt, which would turn up in the results if the search
    // followed the link. The link to a file, by contrast, is expected to be listed under its own
    // name.
    ASSERT_EQ(::symlink(FOutside.Path().c_str(), (FRoot / "linkdir").c_str()), 0);
    ASSERT_EQ(::symlink((FOutside / "out.txt").c_str(), (FRoot / "linkfile.txt").c_str()), 0);
  }

  // Path() ends in a separator, so cutting its length off a result leaves a relative name such as
  // "sub/c.txt".
  TScratchFolder FRoot{"find"};
  TScratchFolder FOutside{"outside"};
};

TEST_F(FindFilesTest, MaskFindsMatchesAtEveryDepthButNotInHiddenOrLinkedFolders) {
  TTextList list;
  FindFiles("*.txt", FRoot.Path(), &list);
  const std::set<Text> expected = {
      FRoot / "a.txt",        FRoot / "B.TXT",     FRoot / ".hidden.txt",      FRoot / "readonly.txt",
      FRoot / "linkfile.txt", FRoot / "sub/c.txt", FRoot / "sub/deeper/d.txt", FRoot / "folder.txt/f.txt"};
  EXPECT_EQ(AsSet(list), expected);
  // The set comparison above would hide a path listed twice; the count exposes it.
  EXPECT_EQ(list.Count(), static_cast<int>(expected.size())) << "no path twice";
}

TEST_F(FindFilesTest, AFoldersFilesComeBeforeItsSubfoldersDepthFirst) {
  TTextList list;
  // The root is passed without its trailing separator here, and the resulting paths must still be
  // the same as FRoot / name.
  FindFiles("", ExcludeTrailingPathDelimiter(FRoot.Path()), &list);
  // Empty mask: every file. The root's own files first, then each subfolder's whole subtree.
  auto position = [&](const Text& name) {
    // A name that is not in the list gets the list's size as its position, here 10, which fails
    // the "less than 6" check below.
    return std::find(list.begin(), list.end(), FRoot / name) - list.begin();
  };
  ASSERT_EQ(list.Count(), 10);
  for (const Text own : {"a.txt", "B.TXT", ".hidden.txt", "readonly.txt", "x.dat", "linkfile.txt"}) {
    EXPECT_LT(position(own), 6) << own;
  }
  const auto sub = {position("sub/c.txt"), position("sub/y.dat"), position("sub/deeper/d.txt")};
  // Three adjacent entries span a distance of 2, for example positions 7, 8 and 9. A file from
  // folder.txt landing between them would widen the span.
  EXPECT_EQ(std::max(sub) - std::min(sub), 2) << "the subtree of sub is contiguous";
  EXPECT_LT(std::max(position("sub/c.txt"), position("sub/y.dat")), position("sub/deeper/d.txt"));
}

TEST_F(FindFilesTest, AgreesWithFind) {
  // find, not entering hidden folders and not following links, over every name ending in .txt.
  Text output;
  const Text root = ExcludeTrailingPathDelimiter(FRoot.Path());
  // -mindepth 1 keeps the tests off the root itself, so a root with a dotted name would not be
  // pruned. "! -type d" keeps links to files but drops folder.txt, and -iname lets B.TXT through.
  ASSERT_EQ(RunCommand("find " + ShellQuote(root) +
                           " -mindepth 1 -type d -name '.*' -prune -o ! -type d -iname '*.txt' -print",
                       &output),
            0);
  TTextList found;
  found.SetText(output);
  TTextList list;
  FindFiles("*.txt", root, &list);
  EXPECT_EQ(AsSet(list), AsSet(found));
}

TEST_F(FindFilesTest, AppendsToTheListAndToleratesMissingFolders) {
  TTextList list;
  list.Add("kept");
  FindFiles("*.dat", FRoot.Path(), &list);
  FindFiles("*.txt", FRoot / "no-such-folder", &list);
  // The three are the earlier entry and two .dat files; the missing folder adds nothing and raises
  // nothing.
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list[0], "kept");
  EXPECT_EQ(AsSet(list), (std::set<Text>{"kept", FRoot / "x.dat", FRoot / "sub/y.dat"}));
}

TEST_F(FindFilesTest, ListsInNameOrderCaseIgnoredAsNtfs) {
  TTextList list;
  FindFiles("*.*", FRoot.Path(), &list);
  std::vector<Text> names;
  for (const Text& path : list) names.push_back(path.substr(FRoot.Path().size()));
  // Plain byte order would put "B.TXT" before "a.txt", since capitals have lower codes. The
  // sorting applies within a folder: "folder.txt/f.txt" follows "x.dat" because files precede
  // subfolders.
  EXPECT_EQ(names,
            (std::vector<Text>{".hidden.txt", "a.txt", "B.TXT", "linkfile.txt", "readonly.txt", "x.dat",
                               "folder.txt/f.txt", "sub/c.txt", "sub/y.dat", "sub/deeper/d.txt"}));
}

TEST_F(FindFilesTest, FoldersThatCannotBeListedAreToldNotTakenAsEmpty) {
  // An unreadable subfolder: recorded with the system's reason, and the search goes on.
  {
    // The fault covers this one folder, and the enclosing block lifts it before the root's own
    // failure is set up below.
    TFailOperationsOn fail({TFaultOp::ListFolder}, FRoot / "sub/deeper", EACCES);
    TTextList list;
    std::vector<TListingError> errors;
    FindFiles("*.txt", FRoot.Path(), &list, &errors);
    ASSERT_EQ(errors.size(), 1u);
    // The recorded folder carries a trailing separator, whereas the message quotes the same path
    // without one.
    EXPECT_EQ(errors[0].Folder, FRoot / "sub/deeper/");
    EXPECT_EQ(errors[0].ErrorCode, EACCES);
    EXPECT_EQ(errors[0].Message, "无法列出文件夹“" + (FRoot / "sub/deeper") + "”的内容。权限不够");
    // Eight files match in the full tree; losing sub/deeper/d.txt leaves seven. sub/c.txt is last
    // at index 6 because a folder's own files are listed before its subfolders are tried.
    EXPECT_EQ(list.Count(), 7);
    EXPECT_EQ(list.IndexOf(FRoot / "sub/c.txt"), 6);
    // Without a list for them, the first one raises.
    TTextList other;
    EXPECT_EQ(ErrorOf([&] { FindFiles("*.txt", FRoot.Path(), &other); }), errors[0].Message);
  }
  // The folder searched itself raises, with or without a list.
  TFailOperationsOn fail({TFaultOp::ListFolder}, FRoot.Path(), EIO);
  TTextList list;
  std::vector<TListingError> errors;
  EXPECT_EQ(ErrorOf([&] { FindFiles("*.txt", FRoot.Path(), &list, &errors); }),
            "无法列出文件夹“" + ExcludeTrailingPathDelimiter(FRoot.Path()) + "”的内容。输入/输出错误");
  // A failure of the starting folder is raised and not recorded as well, so a caller passing an
  // error list must still handle the exception.
  EXPECT_TRUE(errors.empty());
}

TEST(DeleteDirectory, AFolderThatCannotBeListedIsNotGone) {
  TScratchFolder root("unlistable");
  WriteFileBytes(root / "tree/sub/a", "a");
  WriteFileBytes(root / "tree/b", "b");
  {
    TFailOperationsOn fail({TFaultOp::ListFolder}, root / "tree/sub");
    EXPECT_FALSE(DeleteDirectory(root / "tree"));
  }
  // A folder whose content is unknown is left alone along with what it holds, and the false result
  // tells the caller so.
  EXPECT_TRUE(EntryExists(root / "tree/sub/a"));
  EXPECT_FALSE(EntryExists(root / "tree/b")) << "every other entry is still attempted";
}

TEST(FindFiles, MissingListIsAnAssertion) {
  TScratchFolder root("nolist");
  try {
    FindFiles("*.*", root.Path(), nullptr);
    // Reached only when the call returns without raising, which would otherwise let the test pass.
    ADD_FAILURE();
  } catch (const EAssertionFailed& error) {
    EXPECT_EQ(error.Message(), "Assertion failure");
  }
}

// ---- DeleteDirectory --------------------------------------------------------------------------

TEST(DeleteDirectory, MissingFolderCountsAsGone) {
  TScratchFolder root("missing");
  EXPECT_TRUE(DeleteDirectory(root / "not-there"));
  EXPECT_TRUE(DeleteDirectory(root / "not-there/"));
}

TEST(DeleteDirectory, RemovesHiddenReadOnlyAndNestedEntries) {
  TScratchFolder root("delete");
  const Text tree = root / "tree";
  for (const Text name : {"a", ".hidden", "ro", "sub/b", "sub/.hs/c", "sub/deeper/ro2", "empty/.keep"}) {
    WriteFileBytes(tree + "/" + name, name);
  }
  // The "empty" folder above holds .keep, so this is the one folder with nothing in it.
  ASSERT_TRUE(CreateDir(tree + "/emptyfolder"));
  // On this platform removing a file needs write permission on its folder, not on the file, so a
  // mode of 0444 should be no obstacle.
  MakeReadOnly(tree + "/ro");
  MakeReadOnly(tree + "/sub/deeper/ro2");
  EXPECT_TRUE(DeleteDirectory(tree + "/"));
  EXPECT_FALSE(EntryExists(tree));
  EXPECT_TRUE(DirectoryExists(root.Path()));
}

TEST(DeleteDirectory, LinksInsideAreRemovedAsLinksAndTheirTargetsStay) {
  TScratchFolder root("links");
  TScratchFolder outside("targets");
  WriteFileBytes(outside / "keep/inner.txt", "inner");
  WriteFileBytes(outside / "ro.txt", "read-only target");
  MakeReadOnly(outside / "ro.txt");
  const Text tree = root / "tree";
  WriteFileBytes(tree + "/own.txt", "own");
  ASSERT_EQ(::symlink((outside / "keep").c_str(), (tree + "/dirlink").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "ro.txt").c_str(), (tree + "/filelink").c_str()), 0);
  // The third link points at nothing. Code that asks whether the target exists would miss it, and
  // the leftover entry would keep the tree from being removed.
  ASSERT_EQ(::symlink((outside / "gone").c_str(), (tree + "/dangling").c_str()), 0);

  EXPECT_TRUE(DeleteDirectory(tree));
  EXPECT_FALSE(EntryExists(tree));
  EXPECT_EQ(ReadFileBytes(outside / "keep/inner.txt"), "inner");
  // chmod follows links, so a deletion that first made entries writable by path would show up as a
  // changed mode on this target.
  EXPECT_EQ(ModeOf(outside / "ro.txt"), 0444u) << "the link's target keeps its attributes";
}

TEST(DeleteDirectory, AFolderThatIsALinkIsRemovedAsALink) {
  TScratchFolder root("linkroot");
  TScratchFolder outside("linktarget");
  WriteFileBytes(outside / "data/file.txt", "data");
  // With a trailing slash the system resolves the link to its target folder, so the slash form
  // could reach the target's content. The link is made afresh in each round because the previous
  // round removed it.
  for (const Text suffix : {"", "/"}) {
    const Text link = root / "link";
    ASSERT_EQ(::symlink((outside / "data").c_str(), link.c_str()), 0);
    EXPECT_TRUE(DeleteDirectory(link + suffix)) << suffix;
    EXPECT_FALSE(EntryExists(link));
    EXPECT_EQ(ReadFileBytes(outside / "data/file.txt"), "data");
  }
}

TEST(DeleteDirectory, AFileIsNotAFolderAndStays) {
  TScratchFolder root("file");
  WriteFileBytes(root / "plain", "x");
  // True means that no folder is left at the path, not that the path is free: the file is still
  // there afterwards.
  EXPECT_TRUE(DeleteDirectory(root / "plain"));
  EXPECT_EQ(ReadFileBytes(root / "plain"), "x");
}

// Every file deletion but one succeeds: the result is false, the failing file and the
// folders above it stay, every other entry is gone whatever the order of the listing.
TEST(DeleteDirectory, AFailingDeletionLeavesOnlyThatFileAndItsFolders) {
  const Text names[] = {"a", "b", "sub/c", "sub/d", "sub/deeper/e", "z/f", "z/g"};
  for (int failAt = 1; failAt <= 7; ++failAt) {
    SCOPED_TRACE(failAt);
    TScratchFolder root("failing");
    const Text tree = root / "tree/";
    for (const Text& name : names) WriteFileBytes(tree + name, name);
    MakeReadOnly(tree + "sub/d");
    Text failed;
    {
      // The inner block ends the fault before the tree is inspected and before the scratch folder
      // cleans up.
      TFailNthOperation fault(failAt, {TFaultOp::Delete});
      EXPECT_FALSE(DeleteDirectory(tree));
      EXPECT_TRUE(fault.Fired());
      // The count stays 7 whichever deletion fails, so a failure at the first file does not stop
      // the remaining six.
      EXPECT_EQ(fault.Count(), 7) << "every file was attempted";
    }
    int left = 0;
    for (const Text& name : names) {
      if (!EntryExists(tree + name)) continue;
      ++left;
      failed = name;
    }
    ASSERT_EQ(left, 1);
    // Only the failing file's own folders remain.
    for (const Text folder : {"sub", "sub/deeper", "z"}) {
      // If sub/deeper/e is the survivor, "sub" and "sub/deeper" must remain and "z" must be gone;
      // if it is "a", all three are gone. The added slash makes the prefix match whole folder
      // names.
      const bool above = StartsText(Text(folder) + "/", failed);
      EXPECT_EQ(DirectoryExists(tree + folder), above) << folder;
    }
  }
}

TEST(DeleteDirectory, FailingFolderRemovalIsReported) {
  TScratchFolder root("rmdir");
  WriteFileBytes(root / "tree/sub/a", "a");
  // A folder must be empty before it can be removed, so the first removal is that of the inner
  // "sub". The outer folder then cannot go either, though the file inside was deleted.
  TFailNthOperation fault(1, {TFaultOp::RemoveFolder});
  EXPECT_FALSE(DeleteDirectory(root / "tree"));
  EXPECT_TRUE(DirectoryExists(root / "tree/sub"));
  EXPECT_FALSE(EntryExists(root / "tree/sub/a"));
}

}  // namespace
