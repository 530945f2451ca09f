// File and path helpers over the platform's search and file operations.
#include "Shared/TarvoFileUtils.h"

#include "Platform/Exceptions.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

void FindFiles(const Text& mask, const Text& folder, TTextList* list) {
  Assert(list != nullptr);
  const Text dir = IncludeTrailingPathDelimiter(folder);
  const Text pattern = mask.empty() ? Text("*.*") : mask;
  for (const TSearchRec& entry : FindEntries(dir, pattern, faAnyFile)) {
    if (!(entry.Attr & faDirectory)) list->Add(dir + entry.Name);
  }
  // The filter leaves out hidden and system folders. A link to a folder is not entered: it
  // could lead out of the tree or around in a loop.
  for (const TSearchRec& entry : FindEntries(dir, "*.*", faDirectory)) {
    if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink) && !IsDotEntry(entry.Name)) {
      FindFiles(mask, dir + entry.Name, list);
    }
  }
}

bool DeleteDirectory(const Text& folder) {
  // A link named as the folder goes as a link; what it points at is not ours to delete.
  if (IsSymbolicLink(folder)) return DeleteFile(ExcludeTrailingPathDelimiter(folder));
  if (!DirectoryExists(folder)) return true;
  const Text dir = IncludeTrailingPathDelimiter(folder);
  bool result = true;
  for (const TSearchRec& entry : FindEntries(dir, "*.*", faAnyFile)) {
    if (IsDotEntry(entry.Name)) continue;
    const Text path = dir + entry.Name;
    if ((entry.Attr & faDirectory) && !(entry.Attr & faSymLink)) {
      result = DeleteDirectory(path) && result;
      continue;
    }
    // The attributes of a link describe its target, which must stay as it is.
    if ((entry.Attr & faReadOnly) && !(entry.Attr & faSymLink)) FileSetAttr(path, entry.Attr & ~faReadOnly);
    if (!DeleteFile(path)) result = false;
  }
  return result && RemoveDir(dir);
}

Text ExtractFileNameNoExt(const Text& path) { return ChangeFileExt(ExtractFileName(path), ""); }

bool IsDotEntry(const Text& name) { return name == "." || name == ".."; }

Text GetHostFolder() { return ExtractFilePath(GetExecutableFileName()); }
