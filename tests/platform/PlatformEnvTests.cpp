// The platform interface: failures of the system told as such (never as the end of a file or
// as a missing entry), its reasons in the product's language, the in-memory instance held
// against the POSIX one, the fault wrapper failing each kind of operation, what is no regular
// file refused for reading, and a zombie process counted as ended.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "Platform/DynLib.h"
#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/Faults.h"
#include "Platform/FileSystem.h"
#include "Platform/MemEnv.h"
#include "Platform/Process.h"
#include "Platform/Streams.h"
#include "Platform/TextList.h"
#include "support/TestSupport.h"

namespace {
// The error number of the EInOutError `call` raises, or -1 when it raises none.
int InOutErrorOf(const std::function<void()>& call) {
  // Only EInOutError is caught. Another exception goes on to the test and fails it, so -1 means
  // that the call returned normally.
  try {
    call();
  } catch (const EInOutError& error) {
    return error.ErrorCode();
  }
  return -1;
}
}  // namespace

// ---- the system's failures ------------------------------------------------------------------

TEST(SystemFailures, AReadTheSystemFailsIsAnInOutErrorNotTheEnd) {
  // Reading this process's memory at address 0 fails with EIO: a real failing read.
  TFileStream mem("/proc/self/mem", TFileMode::OpenRead);
  char buffer[16];
  Text message;
  // Caught by hand because number and text are both checked. When nothing is thrown the message
  // stays empty and the comparison below fails.
  try {
    mem.Read(buffer, sizeof buffer);
  } catch (const EInOutError& error) {
    EXPECT_EQ(error.ErrorCode(), EIO);
    message = error.Message();
  }
  EXPECT_EQ(message, "读取文件“/proc/self/mem”失败。输入/输出错误");
}

TEST(SystemFailures, AWriteToAFullDeviceSaysSo) {
  // Linux lets /dev/full be opened and fails writes to it with ENOSPC, so a full disk is had
  // without filling one.
  TFileStream full("/dev/full", TFileMode::Create);
  EXPECT_EQ(ErrorOf([&] { full.WriteText("x"); }), "写入文件“/dev/full”失败。设备上没有空间");
  // The write is made a second time, since one helper gives the text of the error and the other
  // its number.
  EXPECT_EQ(InOutErrorOf([&] { full.WriteText("x"); }), ENOSPC);
}

TEST(SystemFailures, InjectedReadWriteAndFlushFailuresAreInOutErrors) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "line\r\n");
  {
    // The fault lasts as long as this object, hence a block for each one. With no error number
    // given, the reason told is that of EIO.
    TFailNthOperation fail(1, {TFaultOp::Read});
    TTextList lines;
    EXPECT_EQ(ErrorOf([&] { lines.LoadFromFile(dir / "a.txt"); }),
              "读取文件“" + (dir / "a.txt") + "”失败。输入/输出错误");
    // Proves that the load reached a read; without this an error from elsewhere could pass for the
    // injected one.
    EXPECT_TRUE(fail.Fired());
  }
  {
    TFailNthOperation fail(1, {TFaultOp::Write}, ENOSPC);
    // The replacement fails while writing the new bytes; that the old file is still whole is
    // checked at the end of the test.
    EXPECT_EQ(InOutErrorOf([&] { WriteFileReplacing(dir / "a.txt", "new"); }), ENOSPC);
  }
  {
    TFailNthOperation fail(1, {TFaultOp::Flush});
    TFileStream out(dir / "b.txt", TFileMode::Create);
    EXPECT_EQ(ErrorOf([&] { out.FlushToDisk(); }),
              "无法将文件“" + (dir / "b.txt") + "”写入磁盘。输入/输出错误");
  }
  // Neither the failed read nor the failed replacement changed the file: its first bytes are all
  // there.
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "line\r\n");
}

TEST(SystemFailures, AStatTheSystemFailsIsNotAMissingEntry) {
  TScratchFolder dir;
  WriteFileBytes(dir / "a.txt", "1");
  // Each of these asks for the status of an entry in its own way, and each must raise the failure
  // instead of answering "not there".
  const std::function<void()> queries[] = {
      [&] { FileExists(dir / "a.txt"); },
      [&] { DirectoryExists(dir.Path()); },
      [&] { FileGetAttr(dir / "a.txt"); },
      [&] { FileSize(dir / "a.txt"); },
      [&] { FileAge(dir / "a.txt"); },
      [&] { IsSymbolicLink(dir / "a.txt"); },
      [&] { FindEntries(dir.Path(), "*", faAnyFile); },
  };
  for (const auto& query : queries) {
    // Made anew for each query, because one object fails just the first Stat it counts and the
    // later queries would go through.
    TFailNthOperation fail(1, {TFaultOp::Stat});
    EXPECT_EQ(InOutErrorOf(query), EIO);
  }
  // A missing entry is no failure.
  EXPECT_FALSE(FileExists(dir / "none"));
  // A path below a regular file gives ENOTDIR, not ENOENT, and counts as missing all the same.
  EXPECT_FALSE(FileExists(dir / "a.txt/below"));
  // Attributes and size answer -1 for a missing entry, so callers can tell it from an empty file,
  // whose size is 0.
  EXPECT_EQ(FileGetAttr(dir / "none"), -1);
  EXPECT_EQ(FileSize(dir / "none"), -1);
}

TEST(SystemFailures, AFolderThatCannotBeListedIsNotAnEmptyOne) {
  TScratchFolder dir;
  WriteFileBytes(dir / "sub/a.txt", "1");
  {
    // Fails by path, not by count. The refusal is injected because real permission bits would not
    // stop a test run as root.
    TFailOperationsOn fail({TFaultOp::ListFolder}, dir / "sub", EACCES);
    EXPECT_EQ(ErrorOf([&] { FindEntries(dir / "sub", "*", faAnyFile); }),
              "无法列出文件夹“" + (dir / "sub") + "”的内容。权限不够");
  }
  // A missing folder, or a file where a folder is expected, gives an empty list; only a folder
  // that is there and cannot be read raises an error.
  EXPECT_TRUE(FindEntries(dir / "missing", "*", faAnyFile).empty());
  EXPECT_TRUE(FindEntries(dir / "sub/a.txt", "*", faAnyFile).empty());
}

TEST(SystemFailures, ReasonsInTheProductsLanguage) {
  // Two cases are no ordinary errors: 0 takes the text of EIO, so that a failure without a number
  // still gives a reason, and 99999 has no text and is told by its number.
  struct Case {
    int error;
    const char* text;
  } cases[] = {
      {ENOENT, "没有那个文件或目录"}, {EACCES, "权限不够"},    {ENOSPC, "设备上没有空间"},
      {EIO, "输入/输出错误"},         {0, "输入/输出错误"},    {EEXIST, "文件已存在"},
      {ENOTEMPTY, "目录非空"},        {EROFS, "只读文件系统"}, {99999, "未知的错误 99999"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemErrorText(c.error), c.text) << c.error;
}

TEST(SystemFailures, ReasonsAreTheCLibrarysChineseTexts) {
  const int errors[] = {EPERM,     ENOENT,     ESRCH,     EINTR,  EIO,          ENXIO,  E2BIG,     ENOEXEC,
                        EBADF,     EAGAIN,     ENOMEM,    EACCES, EFAULT,       EBUSY,  EEXIST,    EXDEV,
                        ENODEV,    ENOTDIR,    EISDIR,    EINVAL, ENFILE,       EMFILE, ETXTBSY,   EFBIG,
                        ENOSPC,    ESPIPE,     EROFS,     EMLINK, ENAMETOOLONG, ENOSYS, ENOTEMPTY, ELOOP,
                        EOVERFLOW, EOPNOTSUPP, ETIMEDOUT, ESTALE, EDQUOT};
  Text arguments;
  // The numbers go to the script as arguments, and it answers with one line for each, the number
  // and the text, in the same order.
  for (const int error : errors) arguments += " " + IntToStr(error);
  Text output;
  ASSERT_EQ(
      RunCommand("python3 " + ShellQuote(SourceDir() + "tests/platform/libc_reason.py") + arguments, &output),
      0)
      << output;
  TTextList lines;
  lines.SetText(output);
  // Asserted before the loop, because the loop indexes errors by line number and must not run past
  // its end.
  ASSERT_EQ(lines.Count(), static_cast<int>(std::size(errors)));
  for (int i = 0; i < lines.Count(); ++i) {
    EXPECT_EQ(IntToStr(errors[i]) + " " + SystemErrorText(errors[i]), lines[i]);
  }
}

TEST(SystemFailures, MessagesNameThePlaceAndTheReasonOfTheCallThatFailed) {
  TScratchFolder dir;
  // The same missing entry is told in two ways: opening says the file could not be opened, while
  // creating below a missing folder says it could not be created.
  EXPECT_EQ(ErrorOf([&] { TFileStream(dir / "missing.bin", TFileMode::OpenRead); }),
            "无法打开文件“" + (dir / "missing.bin") + "”。没有那个文件或目录");
  EXPECT_EQ(ErrorOf([&] { TFileStream(dir / "no/such.bin", TFileMode::Create); }),
            "无法创建文件“" + (dir / "no/such.bin") + "”。没有那个文件或目录");
  WriteFileBytes(dir / "file", "");
  // The parent cannot be made because a file stands in its way: the reason is that one.
  EXPECT_EQ(ErrorOf([&] { EnsurePrivateFolder(dir / "file/a/inner/"); }),
            "无法创建文件夹“" + (dir / "file/a") + "”。不是目录");
  // The file itself is in the folder's place here, so the message speaks of what stands there and
  // gives no reason of the system.
  EXPECT_EQ(ErrorOf([&] { EnsurePrivateFolder(dir / "file"); }),
            "工作文件夹“" + (dir / "file") + "”不是一个独立的文件夹（它是链接或文件）");
  ForceDirectories(dir / "folder/");
  TTextList list;
  list.Add("x");
  EXPECT_EQ(ErrorOf([&] { list.SaveToFile(dir / "folder"); }),
            "无法写入文件“" + (dir / "folder") + "”。是一个目录");
  // RenameFile throws nothing: it returns false and leaves the reason in errno, which must be read
  // before another call can change it.
  EXPECT_FALSE(RenameFile(dir / "missing", dir / "other"));
  EXPECT_EQ(errno, ENOENT);
}

// ---- the in-memory instance against the POSIX one -------------------------------------------

namespace {
// One step of a scenario run on both instances: what it gives (error numbers, contents).
using TStep = std::function<Text(TEnv& env, const Text& root)>;

Text Err(int error) { return IntToStr(error); }

// A failure becomes part of the text, as "open 2" for ENOENT, so that a step's outcome on both
// instances can be compared as one string. It reads once and at most 64 bytes, which is enough for
// the short contents used here.
Text ReadAll(TEnv& env, const Text& path) {
  int error = 0;
  const auto file = env.OpenFile(path, TFileMode::OpenRead, error);
  if (!file) return "open " + Err(error);
  Text bytes(64, '\0');
  std::int64_t done = 0;
  error = file->Read(bytes.data(), 64, done);
  return error ? "read " + Err(error) : bytes.substr(0, static_cast<size_t>(done));
}

// Gives "write 0" on success. The file is closed on return, so the next step finds the bytes in
// place.
Text WriteAll(TEnv& env, const Text& path, const Text& bytes, TFileMode mode = TFileMode::Create) {
  int error = 0;
  const auto file = env.OpenFile(path, mode, error);
  if (!file) return "open " + Err(error);
  return "write " + Err(file->Write(bytes.data(), static_cast<std::int64_t>(bytes.size())));
}

// The system lists a folder in no fixed order, so the names are sorted before they are joined. The
// error number comes first and is there even when the list is empty.
Text Listing(TEnv& env, const Text& path) {
  std::vector<Text> names;
  const int error = env.ListFolder(path, names);
  std::sort(names.begin(), names.end());
  Text result = Err(error);
  for (const Text& name : names) result += " " + name;
  return result;
}

// Only kind and size are told; times would differ between the two instances for no reason that
// matters.
Text StatOf(TEnv& env, const Text& path) {
  TFileStatus status;
  const int error = env.Stat(path, true, status);
  if (error) return Err(error);
  return Format("%s size %lld", status.IsFolder ? "folder" : "file", static_cast<long long>(status.Size));
}
}  // namespace

TEST(MemEnv, AnswersAsThePosixInstanceDoes) {
  // The steps run in this order on one root, and later ones use what earlier ones left: "replace
  // file" needs the d/b.txt of "file in folder". No expected values are written down, because the
  // POSIX instance supplies them; a step must therefore return nothing that differs by clock or
  // place.
  const std::vector<std::pair<const char*, TStep>> steps = {
      {"create", [](TEnv& e, const Text& r) { return WriteAll(e, r + "a.txt", "hello"); }},
      {"read back", [](TEnv& e, const Text& r) { return ReadAll(e, r + "a.txt"); }},
      {"stat file", [](TEnv& e, const Text& r) { return StatOf(e, r + "a.txt"); }},
      {"append",
       [](TEnv& e, const Text& r) {
         int error = 0;
         const auto file = e.OpenFile(r + "a.txt", TFileMode::OpenReadWrite, error);
         std::int64_t at = 0;
         // Origin 2 is the end of the file, as SEEK_END. After "hello" the position is 5, so the
         // step gives "0 at 5 hello world".
         file->Seek(0, 2, at);
         const Text written = Err(file->Write(" world", 6));
         // Read through a second open while the first is still open: written bytes must be visible
         // at once.
         return written + " at " + IntToStr(at) + " " + ReadAll(e, r + "a.txt");
       }},
      {"seek before start",
       [](TEnv& e, const Text& r) {
         int error = 0;
         const auto file = e.OpenFile(r + "a.txt", TFileMode::OpenRead, error);
         // Preset to 7 to show whether a refused seek touches the position; both instances must
         // agree on that too.
         std::int64_t at = 7;
         return Err(file->Seek(-1, 0, at)) + " " + IntToStr(at);
       }},
      {"open missing", [](TEnv& e, const Text& r) { return ReadAll(e, r + "none"); }},
      {"create in missing", [](TEnv& e, const Text& r) { return WriteAll(e, r + "no/a", "x"); }},
      {"file as folder", [](TEnv& e, const Text& r) { return ReadAll(e, r + "a.txt/x"); }},
      {"file with slash", [](TEnv& e, const Text& r) { return StatOf(e, r + "a.txt/"); }},
      {"mkdir", [](TEnv& e, const Text& r) { return Err(e.CreateFolder(r + "d", 0777)); }},
      {"mkdir again", [](TEnv& e, const Text& r) { return Err(e.CreateFolder(r + "d", 0777)); }},
      {"mkdir over file", [](TEnv& e, const Text& r) { return Err(e.CreateFolder(r + "a.txt", 0777)); }},
      {"open folder", [](TEnv& e, const Text& r) { return ReadAll(e, r + "d"); }},
      {"create over folder", [](TEnv& e, const Text& r) { return WriteAll(e, r + "d", "x"); }},
      {"file in folder", [](TEnv& e, const Text& r) { return WriteAll(e, r + "d/b.txt", "bb"); }},
      {"stat folder", [](TEnv& e, const Text& r) { return StatOf(e, r + "d/"); }},
      {"list", [](TEnv& e, const Text& r) { return Listing(e, r); }},
      {"list file", [](TEnv& e, const Text& r) { return Listing(e, r + "a.txt"); }},
      {"list missing", [](TEnv& e, const Text& r) { return Listing(e, r + "none"); }},
      {"rmdir full", [](TEnv& e, const Text& r) { return Err(e.RemoveFolder(r + "d")); }},
      {"rmdir file", [](TEnv& e, const Text& r) { return Err(e.RemoveFolder(r + "a.txt")); }},
      {"unlink folder", [](TEnv& e, const Text& r) { return Err(e.DeleteFile(r + "d")); }},
      {"rename file over folder",
       [](TEnv& e, const Text& r) { return Err(e.RenameFile(r + "a.txt", r + "d")); }},
      {"rename folder over file",
       [](TEnv& e, const Text& r) { return Err(e.RenameFile(r + "d", r + "a.txt")); }},
      {"rename folder into itself",
       [](TEnv& e, const Text& r) { return Err(e.RenameFile(r + "d", r + "d/e")); }},
      {"rename missing", [](TEnv& e, const Text& r) { return Err(e.RenameFile(r + "none", r + "x")); }},
      {"replace file",
       [](TEnv& e, const Text& r) {
         // Renaming over an existing file replaces it: a.txt now holds "bb" and d has lost b.txt.
         const Text renamed = Err(e.RenameFile(r + "d/b.txt", r + "a.txt"));
         const Text bytes = ReadAll(e, r + "a.txt");
         return renamed + " " + bytes + " " + Listing(e, r + "d");
       }},
      {"read after delete",
       [](TEnv& e, const Text& r) {
         int error = 0;
         const auto file = e.OpenFile(r + "a.txt", TFileMode::OpenRead, error);
         // The file is deleted while open. The handle must still read the old bytes, while the
         // path is already gone for StatOf.
         const int deleted = e.DeleteFile(r + "a.txt");
         char buffer[16];
         std::int64_t done = 0;
         file->Read(buffer, 16, done);
         return Err(deleted) + " " + Text(buffer, static_cast<size_t>(done)) + " " + StatOf(e, r + "a.txt");
       }},
      {"truncate",
       [](TEnv& e, const Text& r) {
         WriteAll(e, r + "t", "123456");
         int error = 0;
         const auto file = e.OpenFile(r + "t", TFileMode::OpenReadWrite, error);
         // Cut from six bytes to two, so "12" is left. The file t stays for the steps that follow.
         const Text resized = Err(file->SetSize(2));
         return resized + " " + ReadAll(e, r + "t");
       }},
      {"write to read-only open",
       [](TEnv& e, const Text& r) {
         int error = 0;
         return Err(e.OpenFile(r + "t", TFileMode::OpenRead, error)->Write("x", 1));
       }},
      {"copy",
       [](TEnv& e, const Text& r) {
         int error = 0;
         // Time and mode are set to fixed values, as the clock and the process's umask would
         // otherwise decide them. The temporary handle closes at the end of this statement, before
         // the copy is made.
         e.OpenFile(r + "t", TFileMode::OpenReadWrite, error)->SetModified(1000000000, 0);
         e.SetMode(r + "t", 0640);
         const int copied = e.CopyFile(r + "t", r + "d/t2");
         TFileStatus status;
         e.Stat(r + "d/t2", true, status);
         const Text bytes = ReadAll(e, r + "d/t2");
         // The copy must carry over bytes, mode and time, so all three go into the result.
         return Err(copied) + " " + bytes +
                Format(" %o %lld ", status.Mode, static_cast<long long>(status.ModifiedSeconds)) +
                Listing(e, r + "d");
       }},
      {"copy folder", [](TEnv& e, const Text& r) { return Err(e.CopyFile(r + "d", r + "d3")); }},
      {"dot dot", [](TEnv& e, const Text& r) { return ReadAll(e, r + "d/../d/./t2"); }},
      {"empty and remove",
       [](TEnv& e, const Text& r) {
         // t2 is the last entry in d, so once it is deleted the folder can be removed, here with a
         // slash at the end of its path.
         const Text deleted = Err(e.DeleteFile(r + "d/t2"));
         const Text removed = Err(e.RemoveFolder(r + "d/"));
         return deleted + " " + removed + " " + Listing(e, r);
       }},
      // The limits on names: NAME_MAX bytes a name, PATH_MAX (with its zero) a path.
      {"longest name", [](TEnv& e, const Text& r) { return Err(e.CreateFolder(r + Text(255, 'n'), 0777)); }},
      {"name too long", [](TEnv& e, const Text& r) { return Err(e.CreateFolder(r + Text(256, 'n'), 0777)); }},
      {"long name below a missing folder",
       [](TEnv& e, const Text& r) { return StatOf(e, r + "none/" + Text(256, 'n') + "/x"); }},
      {"long name below a file", [](TEnv& e, const Text& r) { return StatOf(e, r + "t/" + Text(256, 'n')); }},
      {"path too long",
       [](TEnv& e, const Text& r) {
         // Grows by two bytes a turn to at least 4200, past the 4096 of PATH_MAX, while each name
         // stays one byte long. So it is the path limit that answers and not the one on names.
         Text path = r;
         while (path.size() < 4200) path += "p/";
         return StatOf(e, path) + " " + Err(e.CreateFolder(path, 0777));
       }},
      // Lookups below folders looked up before, after those folders moved, went or changed.
      {"deep folders made level by level",
       [](TEnv& e, const Text& r) {
         Text path = r + "c";
         Text result;
         // Makes 40 folders, c and 39 more below it. The path is then one level deeper, where the
         // file "deep" is written.
         for (int i = 0; i < 40; ++i, path += "/c") result += Err(e.CreateFolder(path, 0777));
         result += " " + WriteAll(e, path, "deep");
         return result + " " + StatOf(e, path);
       }},
      {"deep folders moved",
       [](TEnv& e, const Text& r) {
         Text below;
         // 39 levels below the top folder lead to the deepest folder; one more /c is the file in
         // it.
         for (int i = 0; i < 39; ++i) below += "/c";
         // Looked up before the move on purpose, so that an instance that remembers lookups has
         // something outdated to remember.
         Text result = StatOf(e, r + "c" + below + "/c");
         result += " " + Err(e.RenameFile(r + "c", r + "e"));
         // The old path must fail now, although it was found a moment ago, and the file must be
         // readable under the new one.
         result += " " + StatOf(e, r + "c" + below + "/c");
         result += " " + ReadAll(e, r + "e" + below + "/c");
         // The parent is gone along with the moved tree, so nothing can be created at the old
         // place.
         return result + " " + Err(e.CreateFolder(r + "c" + below, 0777));
       }},
      {"a folder looked into replaced by a file",
       [](TEnv& e, const Text& r) {
         Text below;
         for (int i = 0; i < 39; ++i) below += "/c";
         const Text path = r + "e" + below;
         Text result = StatOf(e, path + "/c");
         // The file goes first, because a folder that still holds an entry cannot be removed.
         result += " " + Err(e.DeleteFile(path + "/c"));
         result += " " + Err(e.RemoveFolder(path));
         result += " " + WriteAll(e, path, "f");
         // A file now stands where the folder was, so a lookup or a new folder below it must fail.
         result += " " + StatOf(e, path + "/c");
         return result + " " + Err(e.CreateFolder(path + "/c", 0777));
       }},
  };
  TScratchFolder dir;
  TMemEnv mem(PosixEnv());
  // The memory instance gets a root of its own; on the disk the scratch folder serves as one.
  ASSERT_EQ(mem.CreateFolder("/scenario", 0777), 0);
  for (const auto& [name, step] : steps) {
    // The steps append names directly to the root, so both roots end in a slash.
    EXPECT_EQ(step(mem, "/scenario/"), step(PosixEnv(), dir.Path())) << name;
  }
}

TEST(MemEnv, ServesTheFreeFunctionsWithoutTheDisk) {
  TMemEnv mem(PosixEnv());
  // While this object lives, the free functions work on the memory instance; leaving the test puts
  // the former one back.
  const TScopedEnv scope(mem);
  EXPECT_TRUE(ForceDirectories("/mem/a/b/"));
  TTextList list;
  list.Add("第一行");
  list.SaveToFile("/mem/a/b/x.txt");
  TTextList back;
  back.LoadFromFile("/mem/a/b/x.txt");
  EXPECT_EQ(back.GetText(), "第一行\r\n");
  EXPECT_TRUE(FileExists("/mem/a/b/x.txt"));
  EXPECT_FALSE(DirectoryExists("/mem/a/b/x.txt"));
  EXPECT_TRUE(CopyFile("/mem/a/b/x.txt", "/mem/y.txt", false));
  // Three Chinese characters of three bytes each in UTF-8, and the line end of two, make 11.
  EXPECT_EQ(FileSize("/mem/y.txt"), 11);
  std::vector<Text> names;
  for (const TSearchRec& rec : FindEntries("/mem/", "*", faAnyFile)) names.push_back(rec.Name);
  // The listing includes "." and "..", and files and folders come in order of name.
  EXPECT_EQ(names, (std::vector<Text>{".", "..", "a", "y.txt"}));
  EnsurePrivateFolder("/mem/private/");
  EXPECT_EQ(FileGetAttr("/mem/private") & faDirectory, faDirectory);
  EXPECT_TRUE(FileSetAttr("/mem/y.txt", faReadOnly));
  // Creating over an existing read-only file is refused, as the system does for an ordinary user.
  EXPECT_EQ(ErrorOf([] { TFileStream("/mem/y.txt", TFileMode::Create); }),
            "无法创建文件“/mem/y.txt”。权限不够");
  // Nothing of it is on the disk.
  TFileStatus status;
  // Asks the POSIX instance directly, past the scope that still sends the free functions to
  // memory.
  EXPECT_EQ(PosixEnv().Stat("/mem/a/b/x.txt", true, status), ENOENT);
}

TEST(MemEnv, OwnersBitsAreHeldEvenForAPrivilegedProcess) {
  // Run in memory because on a real disk root passes permission bits, and the refusals below would
  // not occur.
  TMemEnv mem(PosixEnv());
  const TScopedEnv scope(mem);
  ForceDirectories("/p/closed/sub/");
  WriteFileReplacing("/p/closed/a.txt", "x");
  ASSERT_TRUE(FileSetAttr("/p/closed/a.txt", faReadOnly));
  EXPECT_EQ(ErrorOf([] { TFileStream("/p/closed/a.txt", TFileMode::OpenReadWrite); }),
            "无法打开文件“/p/closed/a.txt”。权限不够");
  ASSERT_EQ(mem.SetMode("/p/closed", 0300), 0);  // no read: cannot be listed
  EXPECT_EQ(ErrorOf([] { FindEntries("/p/closed", "*", faAnyFile); }),
            "无法列出文件夹“/p/closed”的内容。权限不够");
  // With 0300 the folder may still be searched, so this lookup goes through and finds nothing. It
  // also takes the path through closed/sub just before the search right is withdrawn.
  ASSERT_FALSE(FileExists("/p/closed/sub/a.txt"));
  ASSERT_EQ(mem.SetMode("/p/closed", 0600), 0);  // no search: nothing inside can be reached
  EXPECT_EQ(ErrorOf([] { FileExists("/p/closed/a.txt"); }), "无法读取“/p/closed/a.txt”的属性。权限不够");
  // Nor below it, however recently a lookup went through it.
  EXPECT_EQ(ErrorOf([] { FileExists("/p/closed/sub/a.txt"); }),
            "无法读取“/p/closed/sub/a.txt”的属性。权限不够");
  ASSERT_EQ(mem.SetMode("/p/closed", 0500), 0);  // no write: nothing can be added or removed
  EXPECT_FALSE(CreateDir("/p/closed/x"));
  EXPECT_EQ(errno, EACCES);
  // Moving a file out takes an entry from the folder, which needs the right to write there.
  EXPECT_FALSE(RenameFile("/p/closed/a.txt", "/p/a.txt"));
}

// ---- the fault wrapper ----------------------------------------------------------------------

TEST(FaultEnv, FailsEachKindOfOperationAndNothingElse) {
  const Text library = BinDir() + "libTarvoRuntime.so";
  struct Case {
    TFaultOp op;
    // Must throw when the operation fails. Functions that answer with false are therefore wrapped
    // in Assert, so that ErrorOf sees both kinds of failure.
    std::function<void()> call;
  } cases[] = {
      {TFaultOp::OpenFile, [] { TFileStream("/d/a", TFileMode::OpenRead); }},
      {TFaultOp::CreateFile, [] { TFileStream("/d/n", TFileMode::Create); }},
      {TFaultOp::Read, [] { TFileStream("/d/a", TFileMode::OpenRead).ReadText(1); }},
      {TFaultOp::Write, [] { TFileStream("/d/n", TFileMode::Create).WriteText("1"); }},
      {TFaultOp::Flush, [] { TFileStream("/d/n", TFileMode::Create).FlushToDisk(); }},
      {TFaultOp::Stat, [] { FileExists("/d/a"); }},
      {TFaultOp::ListFolder, [] { FindEntries("/d/", "*", faAnyFile); }},
      {TFaultOp::Rename, [] { Assert(RenameFile("/d/a", "/d/b")); }},
      {TFaultOp::Delete, [] { Assert(DeleteFile("/d/a")); }},
      {TFaultOp::CreateFolder, [] { Assert(CreateDir("/d/f")); }},
      {TFaultOp::RemoveFolder, [] { Assert(RemoveDir("/d/e")); }},
      {TFaultOp::Copy, [] { Assert(CopyFile("/d/a", "/d/c", false)); }},
      {TFaultOp::SetAttributes, [] { Assert(FileSetAttr("/d/a", faReadOnly)); }},
      {TFaultOp::LoadLibrary,
       [&library] {
         TModuleHandle module = LoadLibrary(library);
         Assert(static_cast<bool>(module), "not loaded");
         FreeLibrary(module);
       }},
  };
  for (const Case& c : cases) {
    const int kind = static_cast<int>(c.op);
    for (const bool inject : {false, true}) {
      // New for each run, because the calls change what they work on: after Delete there would be
      // no /d/a for the next one.
      TMemEnv mem(PosixEnv());
      const TScopedEnv scope(mem);
      ForceDirectories("/d/e/");
      // Files are set up before the fault is installed, so the preparation is neither counted nor
      // failed.
      WriteFileReplacing("/d/a", "a");
      // Counted, and failed only when injecting: the call is of that kind and succeeds otherwise.
      TFailNthOperation fail(inject ? 1 : 1000, {c.op});
      // With 1000 as the number to fail, the operation is counted but goes through; with 1 the
      // first one fails.
      const Text error = ErrorOf(c.call);
      // Proves that the call does perform an operation of this kind, without which the run with no
      // fault would show nothing.
      EXPECT_GT(fail.Count(), 0) << kind;
      EXPECT_EQ(fail.Fired(), inject) << kind;
      // Without a fault the call must succeed, so the failure in the other run comes from the
      // injected one.
      EXPECT_EQ(error.empty(), !inject) << kind << " " << error;
    }
  }
}

// ---- what is no regular file ----------------------------------------------------------------

namespace {
// The status flags of this process's descriptor open on `path` (resolved), or -1 when none is.
long OpenFlagsOf(const Text& path) {
  // The entries of /proc/self/fd are links to what each descriptor has open. Both sides are
  // resolved, so a path given through a link matches too.
  const Text real = RealFileName(path);
  for (const TSearchRec& entry : FindEntries("/proc/self/fd/", "*", faAnyFile)) {
    if (RealFileName("/proc/self/fd/" + entry.Name) != real) continue;
    // Read up to its end: a file of /proc says its size is 0.
    Text info(4096, '\0');
    // Shrunk to the bytes actually read, so the search does not run over the zeros behind them.
    info.resize(static_cast<size_t>(
        TFileStream("/proc/self/fdinfo/" + entry.Name, TFileMode::OpenRead).Read(info.data(), 4096)));
    const size_t at = info.find("flags:");
    // Skips the six characters of "flags:"; strtol passes over the blank space after it, and the
    // base is 8 because the kernel prints these flags in octal.
    if (at != Text::npos) return std::strtol(info.c_str() + at + 6, nullptr, 8);
  }
  return -1;
}

// The listing brings "." and ".." along and may hold a descriptor of its own, so only the
// difference between two counts means anything.
size_t OpenDescriptorCount() { return FindEntries("/proc/self/fd/", "*", faAnyFile).size(); }
}  // namespace

TEST(NoRegularFile, AFifoADeviceAndASocketAreRefusedAtOnceForReading) {
  TScratchFolder dir;
  // A FIFO without a writer would hold a plain open for good.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path of a socket must fit the small array in sockaddr_un, and the usual scratch folder may
  // lie too deep for that, so this one is made under /tmp.
  const TScratchFolder shortDir("socket", "/tmp");
  const Text socketPath = shortDir / "socket";
  // Strictly less, which leaves room for the closing zero that the copy below takes along.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Binding alone creates the entry in the file system; nobody has to listen on it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::symlink((dir / "fifo").c_str(), (dir / "link-to-fifo").c_str()), 0);
  // Counted after the socket is open, so that its descriptor belongs to the base.
  const size_t descriptors = OpenDescriptorCount();
  // The link is followed, and what it leads to decides.
  for (const Text& path : {dir / "fifo", Text("/dev/null"), socketPath, dir / "link-to-fifo"}) {
    int error = 0;
    EXPECT_EQ(PosixEnv().OpenFile(path, TFileMode::OpenRead, error), nullptr) << path;
    EXPECT_EQ(error, ENODEV) << path;
    // The message says that this is no regular file, instead of giving the system's text for
    // ENODEV.
    EXPECT_EQ(ErrorOf([&] { TFileStream(path, TFileMode::OpenRead); }),
              "无法打开文件“" + path + "”。不是普通文件");
    // A refused open must close what it had opened to look at the entry.
    EXPECT_EQ(OpenDescriptorCount(), descriptors) << path << " stays open";
  }
  ::close(listener);
}

TEST(NoRegularFile, ARegularFileAndALinkToOneOpenAndReadAsEver) {
  TScratchFolder dir;
  WriteFileBytes(dir / "file", "content");
  ASSERT_EQ(::symlink((dir / "file").c_str(), (dir / "link").c_str()), 0);
  for (const Text& path : {dir / "file", dir / "link"}) {
    // Stays open to the end of the loop body, because the flags are read from the live descriptor.
    TFileStream file(path, TFileMode::OpenRead);
    EXPECT_EQ(file.ReadText(100), "content") << path;
    // The descriptor reads as a plain one: nothing of the open's precaution is left on it.
    const long flags = OpenFlagsOf(path);
    // Checked by itself because -1 has every bit set and would be taken for O_NONBLOCK in the next
    // line.
    EXPECT_NE(flags, -1) << path;
    EXPECT_EQ(flags & O_NONBLOCK, 0) << path;
  }
  // A file of /proc is a regular one, though its size says 0.
  char buffer[5];
  // A reader that trusted the size of 0 would get nothing; five bytes must come back.
  EXPECT_EQ(TFileStream("/proc/sys/kernel/random/boot_id", TFileMode::OpenRead).Read(buffer, 5), 5);
}

// ---- processes ------------------------------------------------------------------------------

namespace {
// A child process named `name` (which a stat line shows in parentheses) that waits until
// `release` is closed, then exits. Returns once the child has taken its name.
pid_t StartNamedChild(const char* name, int release[2]) {
  // Two pipes: through ready the child reports that it has its name, and release holds it until
  // the caller closes the write end. That end, release[1], is left to the caller.
  int ready[2];
  if (::pipe(ready) != 0 || ::pipe(release) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_NAME, name);
    ::close(ready[0]);
    ::close(release[1]);
    (void)!::write(ready[1], "r", 1);
    char byte;
    // The read blocks until no write end is open and then gives 0. The child closed its own copy
    // of release[1] for this; otherwise it would wait for itself.
    while (::read(release[0], &byte, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  // The parent has closed its copy of the write end, so this read also returns if the child dies
  // before it writes.
  char byte;
  (void)!::read(ready[0], &byte, 1);
  ::close(ready[0]);
  // Also -1 when the fork failed, which the callers rule out before they use it.
  return child;
}
}  // namespace

TEST(Processes, AZombieHasEndedAndALiveChildRuns) {
  // Names that a stat line read from its first ')' would take for the other state.
  int release[2];
  // The stat line reads "pid (x) Z (y) S ...", so whoever stops at the first ')' sees Z and takes
  // a sleeping child for a zombie. The state follows the last ')'.
  const pid_t child = StartNamedChild("x) Z (y", release);
  ASSERT_GT(child, 0);
  EXPECT_TRUE(ProcessExists(static_cast<std::uint32_t>(child)));
  ::close(release[1]);
  // Ended and not reaped: a zombie, which only waiting removes.
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped, so the zombie is there for the checks
  // below.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  // Signal 0 sends nothing and only tests whether the process can be reached. It succeeds for a
  // zombie, so ProcessExists has to look at the state as well.
  EXPECT_EQ(::kill(child, 0), 0) << "the zombie is there for a signal";
  EXPECT_FALSE(ProcessExists(static_cast<std::uint32_t>(child)));
  // Now the child is reaped and its entry gone, which must give the same answer as the zombie did.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  EXPECT_FALSE(ProcessExists(static_cast<std::uint32_t>(child)));

  // The reverse case: the line reads "pid (a) R (b) Z ...", and the first ')' would make a zombie
  // look like a running process.
  const pid_t other = StartNamedChild("a) R (b", release);
  ASSERT_GT(other, 0);
  ::close(release[1]);
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(other), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(ProcessExists(static_cast<std::uint32_t>(other)));
  ASSERT_EQ(::waitpid(other, nullptr, 0), other);

  EXPECT_TRUE(ProcessExists(GetCurrentProcessId()));
  // 0 names no single process: kill takes it for the caller's whole group and would succeed, so it
  // must be answered as not existing.
  EXPECT_FALSE(ProcessExists(0));
}
