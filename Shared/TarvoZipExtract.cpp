// Extraction into a folder: entry names become paths below it, folders are made or checked
// once each, nothing is written through a symbolic link or over the archive being read, and
// every file is on disk at the end.
#include <cerrno>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "Platform/DiskSync.h"
#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Shared/TarvoZipFileImpl.h"
#include "Shared/TarvoZipReader.h"

namespace {
bool HasParentComponent(const Text& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == Text::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}

// Folders below the extraction folder, created or checked once each: a component that is a
// symbolic link stops the entry (nothing is written through a link). In a place that only
// this extraction wrote (the extraction folder was new or empty, or the folder was made
// here), a file where a folder goes, or a folder where a file goes, comes from the archive
// itself (a file and a folder of the same name): that is damage of the archive
// (EZipFileException), not a fault of the file system (EFOpenError).
class TExtractionFolders {
 public:
  explicit TExtractionFolders(Text base) : FBase(std::move(base)) {}

  // Makes `path` (at or below the base) a folder; false when a link stands in the way.
  bool Ensure(const Text& path) {
    const Text folder = ExcludeTrailingPathDelimiter(path);
    if (FVerified.count(folder) || FCreated.count(folder)) return true;
    if (!FBaseReady) {
      FFresh = !DirectoryExists(FBase) || IsEmptyFolder(FBase);
      if (!ForceDirectories(FBase)) throw EFOpenError(Format(SZipCannotCreateFolder, FBase), errno);
      FBaseReady = true;
    }
    // The sets view the folders' texts, kept once each: a name thousands of folders deep costs
    // its own length, not the length of every folder above it.
    const std::string_view owned = FFolders.emplace_back(folder);
    Text current;
    bool parentCreated = false;
    size_t start = FBase.size();
    while (start < owned.size()) {
      size_t end = owned.find('/', start + 1);
      if (end == Text::npos) end = owned.size();
      const std::string_view part = owned.substr(start + 1, end - start - 1);
      const std::string_view level = owned.substr(0, end);
      start = end;
      if (part.empty() || part == ".") continue;
      if (FVerified.count(level) || FCreated.count(level)) {
        parentCreated = FCreated.count(level) != 0;
        continue;
      }
      current.assign(level);
      // In a folder this extraction made, only what it wrote stands: the next folder is made
      // without a look first (what stands in its way makes that fail, and is looked at then).
      if (parentCreated && CreateDir(current)) {
        FCreated.insert(level);
        continue;
      }
      const int attr = FileGetAttr(current);
      if (attr == -1) {
        if (CreateDir(current)) {
          FCreated.insert(level);
          parentCreated = true;
          continue;
        }
        const int error = errno;
        if (!DirectoryExists(current)) throw EFOpenError(Format(SZipCannotCreateFolder, current), error);
      } else if (attr & faSymLink) {
        return false;
      } else if (!(attr & faDirectory)) {
        // The archive's error names the entry's path, not the place of the extraction.
        if (WrittenHere(current)) {
          throw EZipFileException(Format(SZipFolderIsAFile, current.substr(FBase.size() + 1)),
                                  TErrorKind::Damaged);
        }
        throw EFOpenError(Format(SZipFolderIsAFile, current), ENOTDIR);
      }
      parentCreated = false;
      FVerified.insert(level);
    }
    FVerified.insert(owned);
    return true;
  }

  // Whether this extraction created the folder: nothing but its own files can be in it.
  bool CreatedHere(const Text& path) const {
    return FCreated.count(std::string_view(ExcludeTrailingPathDelimiter(path))) != 0;
  }
  // Whether whatever stands at `path` was put there by this extraction.
  bool WrittenHere(const Text& path) const { return FFresh || CreatedHere(ExtractFileDir(path)); }

 private:
  static bool IsEmptyFolder(const Text& folder) {
    for (const TSearchRec& item : FindEntries(IncludeTrailingPathDelimiter(folder), "*", faAnyFile)) {
      if (item.Name != "." && item.Name != "..") return false;
    }
    return true;
  }

  Text FBase;
  bool FBaseReady = false;
  bool FFresh = false;
  std::deque<Text> FFolders;  // never moved, so that the views stay valid
  std::unordered_set<std::string_view> FVerified;
  std::unordered_set<std::string_view> FCreated;
};

// Creates the file of the entry `name` at `destination`. A folder standing there fails the
// create itself (EISDIR, with no look beforehand): where only this extraction wrote, and unless
// a link stands there, that folder came from the archive, whose damage it is.
TFileStream CreateEntryFile(const TExtractionFolders& folders, const Text& destination, const Text& name) {
  try {
    return TFileStream(destination, TFileMode::Create);
  } catch (const EFCreateError& error) {
    if (error.ErrorCode() == EISDIR && folders.WrittenHere(destination) && !IsSymbolicLink(destination))
      throw EZipFileException(Format(SZipFileIsAFolder, name), TErrorKind::Damaged);
    throw;
  }
}

// Leaves what goes into the new file readable by its owner alone.
void MakePrivate(TFileStream& file) {
  if (const int error = file.File().SetMode(0600)) {
    throw EInOutError(Format("无法将文件“%s”设为仅本用户可读。%s", file.FileName(), SystemErrorText(error)),
                      error);
  }
}
}  // namespace

struct TZipExtraction::TState {
  TState(const Text& folder, const Text& fileMask, bool privateFiles)
      : Mask(fileMask.empty() ? Text("*") : fileMask),
        // An empty folder is the current one, not the root that "" + "/" + name would give.
        Base(folder.empty() ? Text(".") : ExcludeTrailingPathDelimiter(folder)),
        Folders(Base),
        PrivateFiles(privateFiles) {}

  Text Mask;
  Text Base;
  TExtractionFolders Folders;
  bool PrivateFiles;
  Text Protected;
  // Every file reaches the disk at the end, with one wait per file system instead of one per
  // file.
  TDiskSyncBatch Flushes;
  TZipReadScratch Scratch;
  bool Committed = false;
};

TZipExtraction::TZipExtraction(const Text& folder, const Text& fileMask, bool privateFiles)
    : F(std::make_unique<TState>(folder, fileMask, privateFiles)) {}

TZipExtraction::~TZipExtraction() {
  if (F->Committed) return;
  try {
    F->Flushes.Commit();
  } catch (const std::exception&) {
    // The error that ended the extraction is on its way and is the one to report.
  }
}

void TZipExtraction::Protect(const Text& filePath) { F->Protected = RealFileName(filePath); }

TZipExtractOutcome TZipExtraction::Extract(IZipFileEntry* entry) {
  TZipFileEntry* own = AsZipFileEntry(entry);
  Assert(own != nullptr);
  const Text path = EntryNameToPath(own->Name());
  if (!MatchesMask(path, F->Mask)) return TZipExtractOutcome::NotMatched;
  if (HasParentComponent(path)) return TZipExtractOutcome::ParentComponent;
  const bool leading = !path.empty() && path[0] == '/';
  const Text destination = leading ? F->Base + path : F->Base + "/" + path;
  const TZipExtractOutcome written = leading ? TZipExtractOutcome::BelowFolder : TZipExtractOutcome::Written;
  if (own->IsFolder()) return F->Folders.Ensure(destination) ? written : TZipExtractOutcome::ThroughLink;
  const Text parent = ExtractFilePath(destination);
  if (!F->Folders.Ensure(parent)) return TZipExtractOutcome::ThroughLink;
  if (!F->Folders.CreatedHere(parent)) {
    // Something may stand there already: it must be no link, and not the archive being read.
    const int attributes = FileGetAttr(destination);
    if (attributes != -1 && (attributes & faSymLink)) return TZipExtractOutcome::ThroughLink;
    if (attributes != -1 && !F->Protected.empty() && RealFileName(destination) == F->Protected)
      return TZipExtractOutcome::OverArchive;
  }
  TFileStream file = CreateEntryFile(F->Folders, destination, own->Name());
  if (F->PrivateFiles) MakePrivate(file);
  own->WriteDataToFile(file, F->Scratch);
  F->Flushes.Add(file);
  return written;
}

bool WroteData(IZipFileEntry* entry, TZipExtractOutcome outcome) {
  const TZipFileEntry* own = AsZipFileEntry(entry);
  Assert(own != nullptr);
  return (outcome == TZipExtractOutcome::Written || outcome == TZipExtractOutcome::BelowFolder) &&
         !own->IsFolder();
}

void TZipExtraction::Commit() {
  F->Committed = true;
  F->Flushes.Commit();
}

void TZipFile::ExtractToFolder(const Text& folder, const Text& fileMask, bool privateFiles) {
  TZipExtraction extraction(folder, fileMask, privateFiles);
  if (!FLoadedFrom.empty()) extraction.Protect(FLoadedFrom);
  for (std::int32_t i = 0; i < FList.Count(); ++i) extraction.Extract(FList.Get(i).Get());
  extraction.Commit();
}
