// Files, folders and paths over the current platform instance (Platform/Env.h). "/" is the
// delimiter; folder texts usually carry a trailing one. Operations that answer false set errno
// to the system's reason, as the system call would. A query that the system cannot answer
// (a failed stat other than a missing entry) raises EInOutError naming the entry and the reason.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Platform/DateTime.h"
#include "Platform/Text.h"

constexpr char PathDelim = '/';

// MS-DOS style attribute bits, as this platform maps them: folder = directory, hidden = name
// beginning with ".", read-only = owner write bit clear, system = never. faSymLink marks an
// entry that is a symbolic link (its other bits describe what it points to).
enum : int {
  faReadOnly = 0x01,
  faHidden = 0x02,
  faSysFile = 0x04,
  faDirectory = 0x10,
  faArchive = 0x20,
  faNormal = 0x80,
  faSymLink = 0x400,
  faAnyFile = 0x1FF,
};

// ---- paths (pure text operations) ----------------------------------------------------------

Text IncludeTrailingPathDelimiter(const Text& path);
Text ExcludeTrailingPathDelimiter(const Text& path);
// Up to and including the last delimiter ("" when there is none).
Text ExtractFilePath(const Text& path);
// ExtractFilePath without its trailing delimiter (except for the root "/").
Text ExtractFileDir(const Text& path);
// After the last delimiter.
Text ExtractFileName(const Text& path);
// From the last "." of the file name to the end, dot included; "" when the name has none.
Text ExtractFileExt(const Text& path);
// Replaces the extension (ExtractFileExt) by `ext`, or appends it when there is none.
Text ChangeFileExt(const Text& path, const Text& ext);
// The absolute form of a path relative to the current folder, with "." and ".." resolved as
// text (symbolic links are not followed). A trailing delimiter is kept.
Text ExpandFileName(const Text& path);
// The resolved full path of an existing entry (symbolic links, "." and ".." resolved), or ""
// when there is none or it cannot be resolved.
Text RealFileName(const Text& path);
// True when `path` names a place at or below `folder` after ExpandFileName of both.
bool IsPathInside(const Text& folder, const Text& path);

// Windows-style wildcard match of a name: "*" any run, "?" any one byte, ASCII case ignored;
// "*.*" matches every name, and a mask ending in ".*" also matches the name without a dot.
bool MatchesMask(const Text& name, const Text& mask);

// ---- queries --------------------------------------------------------------------------------

bool FileExists(const Text& path);       // a file (not a folder), following links
bool DirectoryExists(const Text& path);  // a folder, following links
bool IsSymbolicLink(const Text& path);   // the entry itself is a link
bool IsRegularFile(const Text& path);    // a regular file, following links (no FIFO, device, socket)
// Attributes of the entry (following links, plus faSymLink), or -1 when there is none.
int FileGetAttr(const Text& path);
std::int64_t FileSize(const Text& path);  // -1 when there is no such file
// Local modification time, or 0 when there is no such entry.
TDateTime FileAge(const Text& path);

// ---- changes --------------------------------------------------------------------------------

// Sets the read-only bit (the owner write bit) from `attr`; other bits are derived, not stored.
bool FileSetAttr(const Text& path, int attr);
bool DeleteFile(const Text& path);  // removes a file or a link (never what a link points at)
bool RenameFile(const Text& oldPath, const Text& newPath);  // replaces an existing file
bool CreateDir(const Text& path);
bool RemoveDir(const Text& path);  // an empty folder
// Creates the folder with every missing parent; true when it exists afterwards.
bool ForceDirectories(const Text& path);
// Copies a file's bytes and modification time; false on any failure (nothing half-copied is
// left under the target name).
bool CopyFile(const Text& source, const Text& target, bool failIfExists);
// Writes the bytes to a file beside `path` and renames it over `path`. Raises EFOpenError or
// EInOutError on failure, leaving `path` as it was.
void WriteFileReplacing(const Text& path, const Text& bytes);

// ---- search ---------------------------------------------------------------------------------

struct TSearchRec {
  Text Name;
  int Attr = 0;
  std::int64_t Size = 0;
  TDateTime Time = 0;
};

// Lists `folder` (with or without a trailing delimiter) in the order an NTFS volume gives:
// "." and ".." first, then by name as CompareNamesAsNtfs (Platform/NameOrder.h), keeping
// entries whose name matches `mask` (MatchesMask). Items whose hidden, system or folder bit is
// set are kept only when that bit is in `attrFilter`. A missing folder lists nothing; one that
// cannot be listed raises EInOutError naming the folder and the system's reason.
std::vector<TSearchRec> FindEntries(const Text& folder, const Text& mask, int attrFilter);

// ---- special places -------------------------------------------------------------------------

// The system temp folder with a trailing delimiter (TMPDIR, else the system default).
Text TempRoot();
// Creates `folder` (and missing parents) when missing and makes sure it is private: a real
// folder (not a link), owned by this user, mode 0700. Raises EInOutError when it is not and
// cannot be made so.
void EnsurePrivateFolder(const Text& folder);
// Makes `parent` private (EnsurePrivateFolder) and creates in it a fresh folder of this caller
// alone, named `prefix` and six random letters or digits, mode 0700, as mkdtemp does; returns
// it with a trailing delimiter. A parent that another process removes meanwhile (it removes it
// only while empty) is made again. Raises EInOutError when no folder can be made.
Text CreateFreshPrivateFolder(const Text& parent, const Text& prefix);
