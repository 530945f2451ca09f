// File and path helpers over the platform's search and file operations.
#include "Shared/TarvoFileUtils.h"

#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

namespace {
// The folder's entries; a folder below the search that cannot be listed is recorded in
// `errors` (when given) and lists nothing.
std::vector<TSearchRec> ListBelow(const Text& dir, const Text& mask, int filter,
                                  std::vector<TListingError>* errors) {
  if (!errors) return FindEntries(dir, mask, filter);
  try {
    return FindEntries(dir, mask, filter);
  } catch (const EInOutError& error) {
    errors->push_back({dir, error.ErrorCode(), error.Message()});
    return {};
  }
}

void FindFilesIn(const Text& mask, const Text& dir, const std::function<void(const Text&)>& found,
                 std::vector<TListingError>* errors, bool top) {
  std::vector<TListingError>* below = top ? nullptr : errors;
  const size_t known = below ? below->size() : 0;
  for (const TSearchRec& entry : ListBelow(dir, mask, faAnyFile, below)) {
    if (!(entry.Attr & faDirectory)) found(dir + entry.Name);
  }
  if (below && below->size() != known) return;  // told once: the folder lists nothing
  // The filter leaves out hidden and system folders. A link to a folder is not entered: it
  // could lead out of the tree or around in a loop.
  for (const TSearchRec& entry : ListBelow(dir, "*.*", faDirectory, below)) {
    if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink) && !IsDotEntry(entry.Name)) {
      FindFilesIn(mask, IncludeTrailingPathDelimiter(dir + entry.Name), found, errors, false);
    }
  }
}
}  // namespace

void FindFiles(const Text& mask, const Text& folder, TTextList* list, std::vector<TListingError>* errors) {
  Assert(list != nullptr);
  ForEachFile(
      mask, folder, [list](const Text& path) { list->Add(path); }, errors);
}

void ForEachFile(const Text& mask, const Text& folder, const std::function<void(const Text& path)>& found,
                 std::vector<TListingError>* errors) {
  FindFilesIn(mask.empty() ? Text("*.*") : mask, IncludeTrailingPathDelimiter(folder), found, errors, true);
}

namespace {
bool DeleteTree(const Text& folder, TDeleteFailure* failure) {
  const auto failed = [failure](const Text& path) {
    if (failure && failure->Path.empty()) *failure = {path, errno};
    return false;
  };
  try {
    // A link named as the folder goes as a link; what it points at is not ours to delete.
    if (IsSymbolicLink(folder)) {
      const Text link = ExcludeTrailingPathDelimiter(folder);
      return DeleteFile(link) || failed(link);
    }
    if (!DirectoryExists(folder)) return true;
    const Text dir = IncludeTrailingPathDelimiter(folder);
    bool result = true;
    for (const TSearchRec& entry : FindEntries(dir, "*.*", faAnyFile)) {
      if (IsDotEntry(entry.Name)) continue;
      const Text path = dir + entry.Name;
      if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink)) {
        result = DeleteTree(path, failure) && result;
        continue;
      }
      // The attributes of a link describe its target, which must stay as it is.
      if ((entry.Attr & faReadOnly) && !(entry.Attr & faSymLink)) FileSetAttr(path, entry.Attr & ~faReadOnly);
      if (!DeleteFile(path)) result = failed(path);
    }
    return result && (RemoveDir(dir) || failed(ExcludeTrailingPathDelimiter(dir)));
  } catch (const EInOutError& error) {
    // A folder the system cannot stat or list is not gone: the answer is false, as for a file
    // that cannot be deleted (callers clean up in destructors and must get an answer).
    if (failure && failure->Path.empty())
      *failure = {ExcludeTrailingPathDelimiter(folder), error.ErrorCode()};
    return false;
  }
}
}  // namespace

bool DeleteDirectory(const Text& folder) { return DeleteTree(folder, nullptr); }

bool DeleteDirectory(const Text& folder, TDeleteFailure& failure) {
  failure = {};
  return DeleteTree(folder, &failure);
}

Text ExtractFileNameNoExt(const Text& path) { return ChangeFileExt(ExtractFileName(path), ""); }

bool IsDotEntry(const Text& name) { return name == "." || name == ".."; }

Text GetHostFolder() { return ExtractFilePath(GetExecutableFileName()); }
