// Files, folders and paths on POSIX.
#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "Platform/Exceptions.h"
#include "Platform/Faults.h"
#include "Platform/FileReplacement.h"
#include "Platform/Streams.h"

// ---- paths ----------------------------------------------------------------------------------

Text IncludeTrailingPathDelimiter(const Text& path) {
  if (!path.empty() && path.back() == PathDelim) return path;
  return path + PathDelim;
}

Text ExcludeTrailingPathDelimiter(const Text& path) {
  Text result = path;
  while (result.size() > 1 && result.back() == PathDelim) result.pop_back();
  return result;
}

Text ExtractFilePath(const Text& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == Text::npos ? Text() : path.substr(0, slash + 1);
}

Text ExtractFileDir(const Text& path) {
  const Text folder = ExtractFilePath(path);
  return folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
}

Text ExtractFileName(const Text& path) {
  const size_t slash = path.rfind(PathDelim);
  return slash == Text::npos ? path : path.substr(slash + 1);
}

Text ExtractFileExt(const Text& path) {
  const Text name = ExtractFileName(path);
  const size_t dot = name.rfind('.');
  return dot == Text::npos ? Text() : name.substr(dot);
}

Text ChangeFileExt(const Text& path, const Text& ext) {
  const Text oldExt = ExtractFileExt(path);
  return path.substr(0, path.size() - oldExt.size()) + ext;
}

Text ExpandFileName(const Text& path) {
  Text full = path;
  if (full.empty() || full[0] != PathDelim) {
    std::error_code error;
    const auto current = std::filesystem::current_path(error);
    full = IncludeTrailingPathDelimiter(current.string()) + full;
  }
  const bool trailing = full.size() > 1 && full.back() == PathDelim;
  std::vector<Text> parts;
  size_t start = 0;
  while (start <= full.size()) {
    size_t end = full.find(PathDelim, start);
    if (end == Text::npos) end = full.size();
    const Text part = full.substr(start, end - start);
    if (part == "..") {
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
  if (path.empty()) return Text();
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) == nullptr) return Text();
  return Text(buffer);
}

bool IsPathInside(const Text& folder, const Text& path) {
  const Text base = IncludeTrailingPathDelimiter(ExpandFileName(folder));
  const Text full = ExpandFileName(path);
  return IncludeTrailingPathDelimiter(full) == base || full.compare(0, base.size(), base) == 0;
}

namespace {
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
  return *mask == '\0';
}
}  // namespace

bool MatchesMask(const Text& name, const Text& mask) {
  if (mask == "*.*" || mask == "*") return true;
  if (WildcardMatch(name.c_str(), mask.c_str())) return true;
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, ".*") == 0) {
    return WildcardMatch(name.c_str(), mask.substr(0, mask.size() - 2).c_str());
  }
  return false;
}

// ---- queries --------------------------------------------------------------------------------

namespace {
int AttributesOf(const Text& name, const struct stat& info, bool isLink) {
  int attr = 0;
  if (S_ISDIR(info.st_mode)) {
    attr |= faDirectory;
  } else {
    attr |= faArchive;
  }
  if ((info.st_mode & S_IWUSR) == 0) attr |= faReadOnly;
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") attr |= faHidden;
  if (isLink) attr |= faSymLink;
  return attr;
}
}  // namespace

bool FileExists(const Text& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool DirectoryExists(const Text& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsSymbolicLink(const Text& path) {
  struct stat info {};
  return !path.empty() && ::lstat(ExcludeTrailingPathDelimiter(path).c_str(), &info) == 0 &&
         S_ISLNK(info.st_mode);
}

int FileGetAttr(const Text& path) {
  struct stat link {};
  const Text entry = ExcludeTrailingPathDelimiter(path);
  if (entry.empty() || ::lstat(entry.c_str(), &link) != 0) return -1;
  const bool isLink = S_ISLNK(link.st_mode);
  struct stat info = link;
  if (isLink && ::stat(entry.c_str(), &info) != 0) info = link;
  return AttributesOf(ExtractFileName(entry), info, isLink);
}

std::int64_t FileSize(const Text& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

TDateTime FileAge(const Text& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return UnixToDateTime(info.st_mtime);
}

// ---- changes --------------------------------------------------------------------------------

bool FileSetAttr(const Text& path, int attr) {
  struct stat info {};
  if (FaultInjected(TFaultOp::SetAttributes, path.c_str()) || ::stat(path.c_str(), &info) != 0) return false;
  mode_t mode = info.st_mode & 07777;
  mode = (attr & faReadOnly) ? (mode & ~S_IWUSR) : (mode | S_IWUSR);
  return ::chmod(path.c_str(), mode) == 0;
}

bool DeleteFile(const Text& path) {
  if (FaultInjected(TFaultOp::Delete, path.c_str())) return false;
  return ::unlink(path.c_str()) == 0;
}

bool RenameFile(const Text& oldPath, const Text& newPath) {
  if (FaultInjected(TFaultOp::Rename, newPath.c_str())) return false;
  return ::rename(oldPath.c_str(), newPath.c_str()) == 0;
}

bool CreateDir(const Text& path) {
  if (FaultInjected(TFaultOp::CreateFolder, path.c_str())) return false;
  return ::mkdir(ExcludeTrailingPathDelimiter(path).c_str(), 0777) == 0;
}

bool RemoveDir(const Text& path) {
  if (FaultInjected(TFaultOp::RemoveFolder, path.c_str())) return false;
  return ::rmdir(ExcludeTrailingPathDelimiter(path).c_str()) == 0;
}

bool ForceDirectories(const Text& path) {
  const Text full = ExcludeTrailingPathDelimiter(ExpandFileName(path));
  if (DirectoryExists(full)) return true;
  size_t position = 1;
  while (position <= full.size()) {
    size_t end = full.find(PathDelim, position);
    if (end == Text::npos) end = full.size();
    const Text prefix = full.substr(0, end);
    if (!DirectoryExists(prefix) && !CreateDir(prefix) && errno != EEXIST) return false;
    position = end + 1;
  }
  return DirectoryExists(full);
}

bool CopyFile(const Text& source, const Text& target, bool failIfExists) {
  if (FaultInjected(TFaultOp::Copy, target.c_str())) return false;
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  if (failIfExists && FileGetAttr(target) != -1) return false;
  try {
    TFileStream in(source, TFileMode::OpenRead);
    TFileReplacement out(target);
    out.Stream().CopyFrom(in, in.Size());
    ::fchmod(out.Stream().Handle(), info.st_mode & 0777);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out.Stream().Handle(), times);
    out.Commit(false);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void WriteFileReplacing(const Text& path, const Text& bytes) {
  TFileReplacement out(path);
  out.Stream().WriteText(bytes);
  out.Commit(false);
}

// ---- search ---------------------------------------------------------------------------------

std::vector<TSearchRec> FindEntries(const Text& folder, const Text& mask, int attrFilter) {
  std::vector<TSearchRec> result;
  const Text base = IncludeTrailingPathDelimiter(folder);
  DIR* dir = ::opendir(base.c_str());
  if (!dir) return result;
  const int excluded = ~attrFilter & (faHidden | faSysFile | faDirectory);
  while (const dirent* item = ::readdir(dir)) {
    TSearchRec rec;
    rec.Name = item->d_name;
    if (!MatchesMask(rec.Name, mask)) continue;
    const Text full = base + rec.Name;
    struct stat link {};
    if (::lstat(full.c_str(), &link) != 0) continue;
    const bool isLink = S_ISLNK(link.st_mode);
    struct stat info = link;
    if (isLink && ::stat(full.c_str(), &info) != 0) info = link;
    rec.Attr = AttributesOf(rec.Name, info, isLink);
    if (rec.Attr & excluded) continue;
    rec.Size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
    rec.Time = UnixToDateTime(info.st_mtime);
    result.push_back(std::move(rec));
  }
  ::closedir(dir);
  return result;
}

// ---- special places -------------------------------------------------------------------------

Text TempRoot() {
  std::error_code error;
  const auto root = std::filesystem::temp_directory_path(error);
  return IncludeTrailingPathDelimiter(error ? Text("/tmp") : root.string());
}

void EnsurePrivateFolder(const Text& folder) {
  const Text path = ExcludeTrailingPathDelimiter(folder);
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    const Text parent = ExtractFileDir(path);
    if (!parent.empty() && !ForceDirectories(parent)) {
      throw Exception(Format("Cannot create folder \"%s\"", parent));
    }
    if (FaultInjected(TFaultOp::CreateFolder, path.c_str()) ||
        (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)) {
      throw Exception(Format("Cannot create folder \"%s\". %s", path, SystemErrorText(errno)));
    }
    if (::lstat(path.c_str(), &info) != 0) throw Exception(Format("Cannot create folder \"%s\"", path));
  }
  if (!S_ISDIR(info.st_mode)) {
    throw Exception(Format("The working folder \"%s\" is not a folder of its own (a link or a file)", path));
  }
  if (info.st_uid != ::geteuid()) {
    throw Exception(Format("The working folder \"%s\" belongs to another user", path));
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    throw Exception(Format("Cannot make the working folder \"%s\" private", path));
  }
}
