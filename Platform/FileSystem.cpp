// Files, folders and paths over the current platform instance (Platform/Env.h). Divided into
// paths (text only), queries, changes, search and special places.
#include "Platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <random>

#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileReplacement.h"
#include "Platform/Messages.h"
#include "Platform/NameOrder.h"
#include "Platform/Streams.h"

// ---- paths ----------------------------------------------------------------------------------

Text IncludeTrailingPathDelimiter(const Text& path) {
  // An empty path gets a delimiter too and so becomes the root.
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

Text ExcludeTrailingPathDelimiter(const Text& path) {
  // The loop stops at one character, so the root stays "/" instead of becoming empty.
  Text result = path;
  while (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

Text ExtractFilePath(const Text& path) {
  const size_t slash = path.rfind(PathDelim);
  // The delimiter is kept, so this and ExtractFileName put together give the path again; without a
  // delimiter the folder is empty.
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

Text ExtractFileDir(const Text& path) {
  const Text folder = ExtractFilePath(path);
  // "/a/b" gives "/a", but "/a" gives "/", since the root's only character is its delimiter.
  return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
}

Text ExtractFileName(const Text& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == Text::npos ? path : path.substr(slash + 1);
}

Text ExtractFileExt(const Text& path) {
  const Text name = ExtractFileName(path);
  // Only the name is searched, so a dot in a folder's name does not count. The last dot decides:
  // "a.tar.gz" gives ".gz", and ".profile" is all extension.
  const size_t dot = name.rfind('.');
  return dot == Text::npos ? Text() : name.substr(dot);
}

Text ChangeFileExt(const Text& path, const Text& ext) {
  const Text oldExt = ExtractFileExt(path);
  // Cuts by length: "d/b.txt" has 7 characters and its extension 4, so "d/b" stays and `ext`
  // follows. `ext` must bring its own dot.
  return path.substr(0, path.size() - oldExt.size()) + ext;
}

// Works on the text alone: links are not resolved and the path need not exist. "/a/./b/../c/"
// collects a and b, drops b at "..", adds c and gives "/a/c/".
Text ExpandFileName(const Text& path) {
  Text full = path;
  if (full.empty() || full[0] != PathDelim) {
    full = IncludeTrailingPathDelimiter(CurrentEnv().CurrentFolder()) + full;
  }
  // Remembered now because splitting drops empty parts, and with them the sign of a trailing
  // delimiter.
  const bool trailing = full.size() > 1 && full.back() == PathDelim;
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find(PathDelim, start);
    if (end == Text::npos) end = full.size();
    const Text part = full.substr(start, end - start);
    if (part == "..") {
      // A ".." at the root has nothing to drop and is ignored, so the result never climbs above
      // "/".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  Text result;
  for (const Text& part : parts) result += PathDelim + part;
  if (result.empty()) return Text(1, PathDelim);
  if (trailing) result += PathDelim;
  return result;
}

Text RealFileName(const Text& path) {
  int error = 0;
  return CurrentEnv().RealPath(path, error);
}

bool IsPathInside(const Text& folder, const Text& path) {
  // The delimiter at the end of the base keeps "/a/bc" from counting as inside "/a/b".
  const Text base = IncludeTrailingPathDelimiter(ExpandFileName(folder));
  const Text full = ExpandFileName(path);
  // The first test lets the folder itself count as inside, even when only one of the two is
  // written with a trailing delimiter.
  return IncludeTrailingPathDelimiter(full) == base || full.compare(0, base.size(), base) == 0;
}

namespace {
// Matches without recursion by remembering only the latest star. For "abcbc" and "a*bc", the star
// first takes nothing and "bc" matches, but name is left over; the star then takes one more
// character at a time until the last "bc" ends both.
bool WildcardMatch(const char* name, const char* mask) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*mask == '*') {
      star = mask++;
      resume = name;
    } else if (*mask == '?' || (*mask && UpCaseAscii(*mask) == UpCaseAscii(*name))) {
      ++mask;
      ++name;
    } else if (star) {
      mask = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*mask == '*') ++mask;
  // The name is used up, so the mask matches only if nothing but stars was left of it.
  return *mask == '\0';
}
}  // namespace

bool MatchesMask(const Text& name, const Text& mask) {
  if (mask == "*.*" || mask == "*") return true;
  if (WildcardMatch(name.c_str(), mask.c_str())) return true;
  // A mask ending in ".*" also accepts names without an extension: "readme.*" matches "readme".
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0) {
    return WildcardMatch(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
  }
  return false;
}

// ---- queries --------------------------------------------------------------------------------

namespace {
int AttributesOf(const Text& name, const TFileStatus& status, bool isLink) {
  int attr = status.IsFolder ? faDirectory : faArchive;
  // Read-only means that the owner's write bit is off; the bits of group and others do not matter.
  if ((status.Mode & 0200) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  if (isLink) attr |= faSymLink;
  return attr;
}

// Errors that mean the entry is not there (a name that cannot exist counts as one); any other
// failure of a stat is the system's, and is raised.
bool IsAbsence(int error) {
  return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == ELOOP;
}

// The status of `path`: true when it exists, false when it does not; raises EInOutError when
// the system cannot tell.
bool StatOrAbsent(const Text& path, bool followLinks, TFileStatus& status) {
  // Leaves `status` unfilled, so callers must look at it only after a true answer.
  if (path.empty()) return false;
  const int error = CurrentEnv().Stat(path, followLinks, status);
  if (error == 0) return true;
  if (IsAbsence(error)) return false;
  throw EInOutError(Format(PlatformText::StatEntry, path, SystemErrorText(error)), error);
}

// Sets errno as the system call would and gives whether `error` is 0.
bool Succeeded(int error) {
  if (error != 0) errno = error;
  return error == 0;
}
}  // namespace

bool FileExists(const Text& path) {
  TFileStatus status;
  // Whatever is not a folder counts, devices and pipes included; IsRegularFile is the narrower
  // question.
  return StatOrAbsent(path, true, status) && !status.IsFolder;
}

bool DirectoryExists(const Text& path) {
  TFileStatus status;
  return StatOrAbsent(path, true, status) && status.IsFolder;
}

bool IsRegularFile(const Text& path) {
  TFileStatus status;
  return StatOrAbsent(path, true, status) && status.IsRegular;
}

bool IsSymbolicLink(const Text& path) {
  TFileStatus status;
  // The trailing delimiter has to go, because with it the system would follow the link and
  // describe the folder behind it.
  return StatOrAbsent(ExcludeTrailingPathDelimiter(path), false, status) && status.IsLink;
}

// Gives -1 for a missing entry. A link is described by its target with faSymLink added, so a link
// to a folder carries both faDirectory and faSymLink.
int FileGetAttr(const Text& path) {
  const Text entry = ExcludeTrailingPathDelimiter(path);
  TFileStatus link;
  if (!StatOrAbsent(entry, false, link)) return -1;
  TFileStatus status = link;
  // A link that points nowhere is described by itself.
  if (link.IsLink && !StatOrAbsent(entry, true, status)) status = link;
  return AttributesOf(ExtractFileName(entry), status, link.IsLink);
}

std::int64_t FileSize(const Text& path) {
  TFileStatus status;
  if (!StatOrAbsent(path, true, status) || status.IsFolder) return -1;
  return status.Size;
}

TDateTime FileAge(const Text& path) {
  TFileStatus status;
  if (!StatOrAbsent(path, true, status)) return 0;
  return UnixToDateTime(static_cast<std::time_t>(status.ModifiedSeconds));
}

// ---- changes --------------------------------------------------------------------------------

bool FileSetAttr(const Text& path, int attr) {
  TEnv& env = CurrentEnv();
  TFileStatus status;
  if (!Succeeded(env.Stat(path, true, status))) return false;
  // Only faReadOnly has an effect, and only on the owner's write bit: 0644 becomes 0444 when it is
  // set, and 0444 becomes 0644 when it is not.
  const std::uint32_t mode = (attr & faReadOnly) ? (status.Mode & ~0200u) : (status.Mode | 0200u);
  return Succeeded(env.SetMode(path, mode));
}

bool DeleteFile(const Text& path) { return Succeeded(CurrentEnv().DeleteFile(path)); }

bool RenameFile(const Text& oldPath, const Text& newPath) {
  return Succeeded(CurrentEnv().RenameFile(oldPath, newPath));
}

bool CreateDir(const Text& path) {
  // A path with no delimiter to drop is passed as it is: no copy of it for every level made.
  if (path.size() <= 1 || path.back() != PathDelim) return Succeeded(CurrentEnv().CreateFolder(path, 0777));
  return Succeeded(CurrentEnv().CreateFolder(ExcludeTrailingPathDelimiter(path), 0777));
}

bool RemoveDir(const Text& path) {
  return Succeeded(CurrentEnv().RemoveFolder(ExcludeTrailingPathDelimiter(path)));
}

// Creates the missing levels from the root down: for "/a/b/c" it checks "/a", "/a/b" and "/a/b/c"
// in turn. A failed creation gives false with errno set, but a status the system cannot tell
// raises EInOutError through DirectoryExists.
bool ForceDirectories(const Text& path) {
  const Text full = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  if (DirectoryExists(full)) return true;
  // Starts behind the leading delimiter, so that the first prefix is "/a" and not an empty text.
  size_t position = 1;
  while (position <= full.size()) {
    size_t end = full.find(PathDelim, position);
    if (end == Text::npos) end = full.size();
    const Text prefix = full.substr(0, end);
    if (!DirectoryExists(prefix)) {
      const int error = CurrentEnv().CreateFolder(prefix, 0777);
      // EEXIST is no failure here: another process may have made the folder since the check. If
      // something other than a folder has the name, the check after the loop finds out.
      if (error != 0 && error != EEXIST) return Succeeded(error);
    }
    position = end + 1;
  }
  if (DirectoryExists(full)) return true;
  errno = ENOTDIR;
  return false;
}

bool CopyFile(const Text& source, const Text& target, bool failIfExists) {
  // FileGetAttr looks at the entry itself, so a link that points nowhere also counts as an
  // existing target.
  if (failIfExists && FileGetAttr(target) != -1) {
    errno = EEXIST;
    return false;
  }
  return Succeeded(CurrentEnv().CopyFile(source, target));
}

void WriteFileReplacing(const Text& path, const Text& bytes) {
  TFileReplacement out(path);
  out.Stream().WriteText(bytes);
  // The rename is not preceded by a flush to disk. If writing or renaming raises, the destructor
  // of `out` removes the hidden file.
  out.Commit(false);
}

// ---- search ---------------------------------------------------------------------------------

std::vector<TSearchRec> FindEntries(const Text& folder, const Text& mask, int attrFilter) {
  std::vector<TSearchRec> result;
  const Text base = IncludeTrailingPathDelimiter(folder);
  TEnv& env = CurrentEnv();
  std::vector<Text> names;
  if (const int error = env.ListFolder(base, names)) {
    // A folder that is not there simply has no entries; a listing that failed for another reason
    // must not look like an empty folder.
    if (IsAbsence(error)) return result;
    throw EInOutError(
        Format(PlatformText::ListFolder, ExcludeTrailingPathDelimiter(folder), SystemErrorText(error)),
        error);
  }
  SortNamesAsNtfs(names);
  // Only these three attributes can shut an entry out, each when the filter lacks it. A filter of
  // 0 thus leaves out hidden entries and folders, while read-only files and links to files still
  // come through.
  const int excluded = ~attrFilter & (faHidden | faSysFile | faDirectory);
  for (Text& name : names) {
    if (!MatchesMask(name, mask)) continue;
    const Text full = base + name;
    TFileStatus link;
    // An entry removed since the listing is left out.
    if (!StatOrAbsent(full, false, link)) continue;
    TFileStatus status = link;
    // A link is judged by its target, so one to a folder is filtered as a folder; a dangling one
    // keeps its own status.
    if (link.IsLink && !StatOrAbsent(full, true, status)) status = link;
    TSearchRec rec;
    rec.Attr = AttributesOf(name, status, link.IsLink);
    if (rec.Attr & excluded) continue;
    // Moved only now, after the mask, the path and the attributes have used the name.
    rec.Name = std::move(name);
    rec.Size = status.IsFolder ? 0 : status.Size;
    rec.Time = UnixToDateTime(static_cast<std::time_t>(status.ModifiedSeconds));
    result.push_back(std::move(rec));
  }
  return result;
}

// ---- special places -------------------------------------------------------------------------

Text TempRoot() {
  // As std::filesystem::temp_directory_path: the first of these that is set, if it is a folder.
  TEnv& env = CurrentEnv();
  for (const char* name : {"TMPDIR", "TMP", "TEMP", "TEMPDIR"}) {
    Text value;
    if (!env.GetEnvironmentVariable(name, value) || value.empty()) continue;
    TFileStatus status;
    if (env.Stat(value, true, status) == 0 && status.IsFolder) return IncludeTrailingPathDelimiter(value);
    // The first variable that is set decides: if it names no usable folder, the later ones are not
    // tried and "/tmp/" is the answer.
    break;
  }
  return "/tmp/";
}

void EnsurePrivateFolder(const Text& folder) {
  TEnv& env = CurrentEnv();
  // Without the trailing delimiter the status below is that of the entry itself, so a link put in
  // the folder's place is noticed and refused.
  const Text path = ExcludeTrailingPathDelimiter(folder);
  TFileStatus status;
  if (!StatOrAbsent(path, false, status)) {
    const Text parent = ExtractFileDir(path);
    if (!parent.empty() && !ForceDirectories(parent)) {
      // Saved at once, because building the message may change errno.
      const int error = errno;
      throw EInOutError(Format(PlatformText::CreateFolder, parent, SystemErrorText(error)), error);
    }
    const int error = env.CreateFolder(path, 0700);
    // Someone else may have made the entry in the meantime; it then has to pass the same checks as
    // one that was there before.
    if (error != 0 && error != EEXIST) {
      throw EInOutError(Format(PlatformText::CreateFolder, path, SystemErrorText(error)), error);
    }
    // Reads the status again, since the checks below need the owner and mode of what is really
    // there now.
    if (!StatOrAbsent(path, false, status)) {
      throw EInOutError(Format(PlatformText::CreateFolder, path, SystemErrorText(ENOENT)), ENOENT);
    }
  }
  // Refusals are the environment's fault too: EInOutError, with the nearest system reason.
  if (!status.IsFolder || status.IsLink)
    throw EInOutError(Format(PlatformText::WorkFolderNotOwn, path), ENOTDIR);
  // Comes before the mode is changed, so that a folder of another user is refused and not altered.
  if (status.Owner != env.CurrentUserId()) {
    throw EInOutError(Format(PlatformText::WorkFolderOtherUser, path), EPERM);
  }
  // An existing folder with wider rights, such as 0755, is narrowed to 0700 rather than refused.
  if ((status.Mode & 0777) != 0700) {
    if (const int error = env.SetMode(path, 0700)) {
      throw EInOutError(Format(PlatformText::WorkFolderNotPrivate, path, SystemErrorText(error)), error);
    }
  }
}

Text CreateFreshPrivateFolder(const Text& parent, const Text& prefix) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device source;
  const Text base = IncludeTrailingPathDelimiter(parent);
  int error = 0;
  Text path;
  // Each attempt draws a new name. A name already taken or a parent that vanished leads to another
  // attempt; other errors end the loop at once, and the last error is the one raised.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The parent is checked before the first attempt and again only after ENOENT, which means it
    // was removed in between.
    if (attempt == 0 || error == ENOENT) EnsurePrivateFolder(base);
    path = base + prefix;
    // The array's size counts the closing null character, so one is taken off to draw from the 62
    // letters and digits only.
    for (int i = 0; i < 6; ++i) path += kLetters[source() % (sizeof(kLetters) - 1)];
    // Creation itself is the test for a free name: success means that this call made the folder,
    // so two callers cannot get the same one.
    error = CurrentEnv().CreateFolder(path, 0700);
    if (error == 0) return path + PathDelim;
    if (error != EEXIST && error != ENOENT) break;
  }
  throw EInOutError(Format(PlatformText::CreateFolder, path, SystemErrorText(error)), error);
}
