// File and path helpers: recursive listing and deletion, the file name without its extension,
// the "." / ".." test and the folder of the running program.
#pragma once

#include <functional>
#include <vector>

#include "Platform/Text.h"
#include "Platform/TextList.h"

// A folder that a search could not list, with the system's reason.
struct TListingError {
  Text Folder;    // with a trailing delimiter
  int ErrorCode;  // the system's error number
  Text Message;   // names the folder and the reason, in the product's language
};

// Appends the full path of every file under `folder` whose name matches `mask` ("*.*" when
// empty), hidden and read-only files included: a folder's own files first, in the order the
// platform lists them (FindEntries: by name, case ignored, as NTFS), then each subfolder depth
// first. Hidden subfolders and links to folders are not entered. The list is not emptied
// first. A missing `folder` lists nothing; one that cannot be listed raises EInOutError. A
// subfolder that cannot be listed is recorded in `errors` and skipped when `errors` is given,
// and raises EInOutError otherwise (the list then holds what was found before it). Raises
// EAssertionFailed when `list` is nullptr.
void FindFiles(const Text& mask, const Text& folder, TTextList* list,
               std::vector<TListingError>* errors = nullptr);
// The same, each file's full path handed to `found` as it is listed instead of kept.
void ForEachFile(const Text& mask, const Text& folder, const std::function<void(const Text& path)>& found,
                 std::vector<TListingError>* errors = nullptr);

// Deletes the folder with everything in it; true when it is gone (also when it never existed).
// Read-only files are made writable first; every entry is attempted even after a failure.
// Symbolic links are removed as links and never followed, also when `folder` itself is one.
// Never raises: a folder the system cannot stat or list answers false.
bool DeleteDirectory(const Text& folder);
// An entry that DeleteDirectory could not remove, with the system's error number.
struct TDeleteFailure {
  Text Path;
  int ErrorCode = 0;
};
// As above; when the answer is false, `failure` names the first entry that stayed.
bool DeleteDirectory(const Text& folder, TDeleteFailure& failure);

// The file name part of `path` cut before its last "." ("b.c" for "/a/b.c.KPJ5", "" for
// "/a/.KPJ5"), or the whole name when it has no ".".
Text ExtractFileNameNoExt(const Text& path);

// True exactly for "." and "..".
bool IsDotEntry(const Text& name);

// The folder of the process's executable (the host program, not the library calling), with a
// trailing delimiter; "" when the system does not tell.
Text GetHostFolder();
