// The in-memory platform instance. Divided into the tree (nodes and path lookup), open files,
// and the operations of the interface.
#include "Platform/MemEnv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string_view>

// ---- the tree ---------------------------------------------------------------------------------

struct TMemEnv::TNode {
  bool Folder = false;
  std::uint32_t Mode = 0;
  std::uint32_t Owner = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  // Open files share this node, so bytes are read and written here directly, with no buffer of
  // their own.
  Text Data;                                                     // a file's bytes
  // The transparent comparator lets Find look up a string_view without building a Text for each
  // component.
  std::map<Text, std::shared_ptr<TNode>, std::less<>> Children;  // a folder's entries
  // A plain pointer, since the parent already owns the child and a counted one would form a cycle.
  // It stays null for files; whoever links a folder into the tree must set it.
  TNode* Parent = nullptr;                                       // a folder's parent (the root's own)
};

namespace {
// Only the owner's bits are tested, whoever owns the node; group and other bits are stored but
// decide nothing.
constexpr std::uint32_t kRead = 0400, kWrite = 0200, kSearch = 0100;
// Linux's PATH_MAX (with the terminating zero) and NAME_MAX.
constexpr size_t kPathMax = 4096, kNameMax = 255;

using TNodePtr = std::shared_ptr<TMemEnv::TNode>;

// 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds.
void Touch(TMemEnv::TNode& node, std::int64_t micros) {
  node.ModifiedSeconds = micros / 1000000;
  node.ModifiedNanoseconds = (micros % 1000000) * 1000;
}

// `path` with "." dropped and ".." resolved as text (there are no links), as an absolute path
// in `out` ("" for the root): "/a/b" for "a/./c/../b". One pass of plain steps into a buffer
// the caller keeps: it runs for every level of a deep path that holds a dot.
void Resolve(std::string_view path, Text& out) {
  // One byte more than the input is enough: each component is written with one delimiter before
  // it, so only a path without a leading "/" grows, as "a/b" to "/a/b". `out` must not be the
  // buffer that `path` views.
  out.resize(path.size() + 1);
  char* const begin = out.data();
  char* at = begin;
  const size_t size = path.size();
  size_t i = 0;
  while (i < size) {
    while (i < size && path[i] == '/') ++i;
    size_t end = i;
    while (end < size && path[end] != '/') ++end;
    const size_t length = end - i;
    if (length == 2 && path[i] == '.' && path[i + 1] == '.') {
      // Steps back over the last component and its delimiter: "/a/b" becomes "/a". At the root
      // nothing is left to drop, so ".." stays there.
      while (at > begin && *--at != '/') {
      }
    } else if (length > 0 && !(length == 1 && path[i] == '.')) {
      *at++ = '/';
      for (size_t k = i; k < end; ++k) *at++ = path[k];
    }
    i = end;
  }
  out.resize(static_cast<size_t>(at - begin));
}

// Whether a component of `path` starts with a dot ("." and ".." among them): a look at each dot
// (found by memchr, at its speed) rather than a comparison at each delimiter, which would cost
// thousands of calls in a path thousands of folders deep.
bool HasDotComponent(std::string_view path) {
  for (size_t at = path.find('.'); at != std::string_view::npos; at = path.find('.', at + 1)) {
    // A name such as ".cache" also answers true; that costs a needless Resolve but does not change
    // where the path leads.
    if (at == 0 || path[at - 1] == '/') return true;
  }
  return false;
}

// Drops the last lookup's folder on leaving an operation that may move it, remove it or make it
// unsearchable.
struct TForgetLastFolder {
  // A reference to the environment's own pointer, so every return path clears it. Declare the
  // guard after the lock: it is then destroyed first, while the mutex is still held.
  TMemEnv::TNode*& Folder;
  ~TForgetLastFolder() { Folder = nullptr; }
};

// A folder counts as its own ancestor. The walk ends at the root, whose parent is itself; `node`
// must be a folder, as files have no parent set.
bool IsAncestor(const TMemEnv::TNode* folder, const TMemEnv::TNode* node) {
  for (const TMemEnv::TNode* at = node; at; at = at->Parent == at ? nullptr : at->Parent) {
    if (at == folder) return true;
  }
  return false;
}
}  // namespace

// Where a path leads: the folder that holds its last component, that name, and the node
// itself when it exists. `Error` is set when even the holding folder cannot be reached.
struct TMemEnv::TLookup {
  // A missing last component is not an error here: Error stays 0 and Node is empty, so callers
  // test both.
  int Error = 0;
  TNode* Parent = nullptr;
  Text Name;
  TNodePtr Node;
  bool Trailing = false;  // the path ended in a delimiter: it must name a folder
};

TMemEnv::TMemEnv(TEnv& base) : TEnvWrapper(base) { Clear(); }

TMemEnv::~TMemEnv() = default;

// Gives an unlinked node with the base's clock and user. The caller adds it to a folder's Children
// and, for a folder, sets Parent.
std::shared_ptr<TMemEnv::TNode> TMemEnv::NewNode(bool folder, std::uint32_t mode) {
  auto node = std::make_shared<TNode>();
  node->Folder = folder;
  node->Mode = mode & 07777;
  node->Owner = Target().CurrentUserId();
  Touch(*node, Target().NowMicros());
  return node;
}

void TMemEnv::Clear() {
  std::lock_guard<std::mutex> lock(FMutex);
  FRoot = NewNode(true, 0755);
  FRoot->Parent = FRoot.get();
  // The remembered folder belongs to the tree just dropped, so it must go too. Files still open
  // keep their nodes alive through their own references.
  FLastFolder = nullptr;
}

// The caller must hold FMutex, since even a lookup changes FLastPath, FLastFolder, FResolved and
// FEntered. `wantParent` is for operations that change the holding folder's entries; the root has
// no such folder.
TMemEnv::TLookup TMemEnv::Find(const Text& path, bool wantParent) {
  TLookup result;
  if (path.empty()) {
    result.Error = ENOENT;
    return result;
  }
  // The limit counts the terminating zero, so the longest accepted path has 4095 bytes.
  if (path.size() >= kPathMax) {
    result.Error = ENAMETOOLONG;
    return result;
  }
  // Taken from the path as given, because Resolve drops a trailing delimiter.
  result.Trailing = path.size() > 1 && path.back() == '/';
  TNode* folder = FRoot.get();
  // Enters the folder named `part` of the current one; false with the error set when it cannot.
  const auto enter = [&](std::string_view part) {
    // The search bit is asked of the folder being looked in, not of the one being entered.
    if (!(folder->Mode & kSearch)) {
      result.Error = EACCES;
      return false;
    }
    if (part.size() > kNameMax) {
      result.Error = ENAMETOOLONG;
      return false;
    }
    const auto found = folder->Children.find(part);
    if (found == folder->Children.end()) {
      result.Error = ENOENT;
      return false;
    }
    if (!found->second->Folder) {
      result.Error = ENOTDIR;
      return false;
    }
    folder = found->second.get();
    ++FEntered;
    return true;
  };
  // A path with "." or ".." is looked up as the path they lead to.
  std::string_view whole(path);
  // Because this is done as text, "x/../a" finds "a" even when there is no "x".
  if (HasDotComponent(whole)) {
    Resolve(whole, FResolved);
    whole = FResolved;
  }
  // One pass over the path, each component entered as it comes, from the last lookup's folder
  // when the path goes through it.
  std::string_view last;
  size_t start = 0;
  // FLastPath ends in a delimiter, as "/a/b/" after looking up "/a/b/c", so "/a/b/d" starts at b.
  // A further component must follow: with "/a/b//" the loop would otherwise find no name and take
  // the path for the root.
  if (FLastFolder && whole.size() > FLastPath.size() && whole[FLastPath.size()] != '/' &&
      whole.starts_with(FLastPath)) {
    folder = FLastFolder;
    start = FLastPath.size();
  }
  size_t lastStart = 0;
  while (start < whole.size()) {
    size_t end = whole.find('/', start);
    if (end == std::string_view::npos) end = whole.size();
    const std::string_view part = whole.substr(start, end - start);
    if (!part.empty()) {
      // A component is entered only once another follows it. For "/a/b/c", a is entered on
      // reaching b and b on reaching c, which leaves c as the name to look up in b.
      if (!last.empty() && !enter(last)) return result;
      last = part;
      lastStart = start;
    }
    start = end + 1;
  }
  // The root is not remembered, as starting there saves nothing. The pointer owns nothing, so an
  // operation that could remove or move the folder must clear it.
  if (!last.empty() && folder != FRoot.get()) {
    FLastPath.assign(whole.substr(0, lastStart));
    FLastFolder = folder;
  }
  if (last.empty()) {
    // The root itself.
    result.Parent = FRoot.get();
    result.Node = FRoot;
    if (wantParent) result.Error = EBUSY;
    return result;
  }
  // Tested on every lookup, also when the walk began at the remembered folder; only the bits of
  // the folders above it are skipped then.
  if (!(folder->Mode & kSearch)) {
    result.Error = EACCES;
    return result;
  }
  if (last.size() > kNameMax) {
    result.Error = ENAMETOOLONG;
    return result;
  }
  result.Parent = folder;
  const auto found = folder->Children.find(last);
  // A copy, because `last` may view FResolved, which the second lookup of a rename overwrites.
  result.Name = Text(last);
  if (found != folder->Children.end()) {
    result.Node = found->second;
    if (result.Trailing && !result.Node->Folder) result.Error = ENOTDIR;
  }
  return result;
}

// ---- open files -----------------------------------------------------------------------------

namespace {
class TMemVolume final : public TEnvVolume {
 public:
  // All files report the same volume.
  std::uint64_t Id() const override { return 0; }
  int Sync() override { return 0; }
};

// Shares the environment's mutex and clock by reference, so the environment must outlive it. The
// counted node keeps the bytes usable after the file is deleted or replaced.
class TMemFile final : public TEnvFile {
 public:
  TMemFile(std::mutex& mutex, TEnv& clock, TNodePtr node, bool canRead, bool canWrite)
      : FMutex(mutex), FClock(clock), FNode(std::move(node)), FCanRead(canRead), FCanWrite(canWrite) {}

  int Read(void* buffer, std::int64_t count, std::int64_t& done) override {
    std::lock_guard<std::mutex> lock(FMutex);
    done = 0;
    // Access is fixed at opening; a later mode change does not affect this handle.
    if (!FCanRead) return EBADF;
    const auto size = static_cast<std::int64_t>(FNode->Data.size());
    if (count <= 0 || FPosition >= size) return 0;
    // With 10 bytes, position 8 and a count of 5, 2 bytes are read. At the end, the call succeeds
    // with `done` at 0.
    done = std::min(count, size - FPosition);
    std::memcpy(buffer, FNode->Data.data() + FPosition, static_cast<size_t>(done));
    FPosition += done;
    return 0;
  }

  int Write(const void* buffer, std::int64_t count) override {
    if (count <= 0) return 0;
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FCanWrite) return EBADF;
    const std::int64_t end = FPosition + count;
    // Grows the file also across a gap left by a seek past the end: with 4 bytes and position 6,
    // writing 3 makes it 9 long.
    if (end > static_cast<std::int64_t>(FNode->Data.size())) FNode->Data.resize(static_cast<size_t>(end));
    std::memcpy(FNode->Data.data() + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    Touch(*FNode, FClock.NowMicros());
    return 0;
  }

  int Seek(std::int64_t offset, int whence, std::int64_t& position) override {
    std::lock_guard<std::mutex> lock(FMutex);
    const std::int64_t origin = whence == 0   ? 0
                                : whence == 1 ? FPosition
                                              : static_cast<std::int64_t>(FNode->Data.size());
    // A position past the end is allowed, one before the start is not, and a refused seek leaves
    // the position alone. With 10 bytes, whence 2 and offset -3 lead to 7.
    if (whence < 0 || whence > 2 || origin + offset < 0) return EINVAL;
    FPosition = origin + offset;
    position = FPosition;
    return 0;
  }

  int Size(std::int64_t& size) override {
    std::lock_guard<std::mutex> lock(FMutex);
    size = static_cast<std::int64_t>(FNode->Data.size());
    return 0;
  }

  int SetSize(std::int64_t size) override {
    std::lock_guard<std::mutex> lock(FMutex);
    if (!FCanWrite) return EINVAL;
    if (size < 0) return EINVAL;
    // The position is not moved, so after shrinking it may lie past the end.
    FNode->Data.resize(static_cast<size_t>(size));
    Touch(*FNode, FClock.NowMicros());
    return 0;
  }

  int Sync() override { return 0; }
  int StartSync() override { return 0; }
  std::unique_ptr<TEnvVolume> Volume(int& error) override {
    error = 0;
    return std::make_unique<TMemVolume>();
  }

  int SetMode(std::uint32_t mode) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FNode->Mode = mode & 07777;
    return 0;
  }

  // A later Write or SetSize stamps the current time over this, so set it after the last write.
  int SetModified(std::int64_t seconds, std::int64_t nanoseconds) override {
    std::lock_guard<std::mutex> lock(FMutex);
    FNode->ModifiedSeconds = seconds;
    FNode->ModifiedNanoseconds = nanoseconds;
    return 0;
  }

 private:
  std::mutex& FMutex;
  TEnv& FClock;
  TNodePtr FNode;
  bool FCanRead, FCanWrite;
  std::int64_t FPosition = 0;
};
}  // namespace

// ---- operations -----------------------------------------------------------------------------

std::unique_ptr<TEnvFile> TMemEnv::OpenFile(const Text& path, TFileMode mode, int& error) {
  std::lock_guard<std::mutex> lock(FMutex);
  TLookup at = Find(path, false);
  error = at.Error;
  if (error == 0 && at.Node && at.Node->Folder) error = EISDIR;
  // Only Create may go on without a node, and not for a name such as "new/", which can only mean a
  // folder.
  if (error == 0 && !at.Node && (mode != TFileMode::Create || at.Trailing))
    error = at.Trailing ? EISDIR : ENOENT;
  if (error != 0) return nullptr;
  const bool canRead = mode != TFileMode::Create;
  const bool canWrite = mode != TFileMode::OpenRead;
  if (at.Node) {
    if ((canRead && !(at.Node->Mode & kRead)) || (canWrite && !(at.Node->Mode & kWrite))) {
      error = EACCES;
      return nullptr;
    }
    if (mode == TFileMode::Create) {
      // Empties the existing node rather than replacing it, so other handles on the file see the
      // change and its mode stays.
      at.Node->Data.clear();
      Touch(*at.Node, Target().NowMicros());
    }
  } else {
    // Only a new file needs the folder's write bit; an existing one is judged by its own bits.
    if (!(at.Parent->Mode & kWrite)) {
      error = EACCES;
      return nullptr;
    }
    at.Node = NewNode(false, 0644);
    at.Parent->Children.emplace(at.Name, at.Node);
    Touch(*at.Parent, Target().NowMicros());
  }
  return std::make_unique<TMemFile>(FMutex, Target(), at.Node, canRead, canWrite);
}

int TMemEnv::Stat(const Text& path, bool, TFileStatus& status) {
  std::lock_guard<std::mutex> lock(FMutex);
  const TLookup at = Find(path, false);
  if (at.Error) return at.Error;
  if (!at.Node) return ENOENT;
  status = TFileStatus{};
  status.IsFolder = at.Node->Folder;
  status.IsRegular = !at.Node->Folder;
  status.Mode = at.Node->Mode;
  status.Size = at.Node->Folder ? 0 : static_cast<std::int64_t>(at.Node->Data.size());
  status.ModifiedSeconds = at.Node->ModifiedSeconds;
  status.ModifiedNanoseconds = at.Node->ModifiedNanoseconds;
  status.Owner = at.Node->Owner;
  return 0;
}

int TMemEnv::ListFolder(const Text& path, std::vector<Text>& names) {
  std::lock_guard<std::mutex> lock(FMutex);
  names.clear();
  const TLookup at = Find(path, false);
  if (at.Error) return at.Error;
  if (!at.Node) return ENOENT;
  if (!at.Node->Folder) return ENOTDIR;
  if (!(at.Node->Mode & kRead)) return EACCES;
  names.emplace_back(".");
  names.emplace_back("..");
  // Names come in the map's order; callers that need another order must sort.
  for (const auto& child : at.Node->Children) names.push_back(child.first);
  return 0;
}

int TMemEnv::DeleteFile(const Text& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  const TLookup at = Find(path, true);
  if (at.Error) return at.Error;
  if (!at.Node) return ENOENT;
  if (at.Node->Folder) return EISDIR;
  // As on POSIX systems, deleting depends on the folder's write bit, not on the file's own mode.
  if (!(at.Parent->Mode & kWrite)) return EACCES;
  at.Parent->Children.erase(at.Name);
  Touch(*at.Parent, Target().NowMicros());
  return 0;
}

int TMemEnv::DiscardFile(const Text& path) { return DeleteFile(path); }

int TMemEnv::RenameFile(const Text& from, const Text& to) {
  std::lock_guard<std::mutex> lock(FMutex);
  const TForgetLastFolder forget{FLastFolder};
  const TLookup source = Find(from, true);
  if (source.Error) return source.Error;
  if (!source.Node) return ENOENT;
  const TLookup target = Find(to, true);
  if (target.Error) return target.Error;
  if (!(source.Parent->Mode & kWrite) || !(target.Parent->Mode & kWrite)) return EACCES;
  // Both paths name the same entry: success, with no times changed.
  if (target.Node == source.Node) return 0;
  if (target.Node) {
    if (source.Node->Folder && !target.Node->Folder) return ENOTDIR;
    if (!source.Node->Folder && target.Node->Folder) return EISDIR;
    // This also refuses a target that contains the source, since such a folder is not empty.
    if (target.Node->Folder && !target.Node->Children.empty()) return ENOTEMPTY;
  }
  // Moving "/a" to "/a/b/c" would cut the folder off from the root and leave it inside itself.
  if (source.Node->Folder && IsAncestor(source.Node.get(), target.Parent)) return EINVAL;
  const TNodePtr node = source.Node;
  source.Parent->Children.erase(source.Name);
  // Replaces an existing target in the same step; handles open on the old file keep its node.
  target.Parent->Children[target.Name] = node;
  if (node->Folder) node->Parent = target.Parent;
  const std::int64_t now = Target().NowMicros();
  Touch(*source.Parent, now);
  Touch(*target.Parent, now);
  return 0;
}

int TMemEnv::CreateFolder(const Text& path, std::uint32_t mode) {
  std::lock_guard<std::mutex> lock(FMutex);
  const TLookup at = Find(path, true);
  // EBUSY means the root, which exists. Node is tested before the other errors, so "f/" over a
  // file f also gives EEXIST.
  if (at.Error == EBUSY || at.Node) return EEXIST;
  if (at.Error) return at.Error;
  if (!(at.Parent->Mode & kWrite)) return EACCES;
  // Acts like a umask of 022: 0777 becomes 0755, while 0700 stays private.
  const TNodePtr node = NewNode(true, mode & 0755);
  node->Parent = at.Parent;
  at.Parent->Children.emplace(at.Name, node);
  Touch(*at.Parent, Target().NowMicros());
  return 0;
}

int TMemEnv::RemoveFolder(const Text& path) {
  std::lock_guard<std::mutex> lock(FMutex);
  // The folder removed may be the remembered one, whose pointer would then dangle.
  const TForgetLastFolder forget{FLastFolder};
  const TLookup at = Find(path, true);
  if (at.Error) return at.Error;
  if (!at.Node) return ENOENT;
  if (!at.Node->Folder) return ENOTDIR;
  if (!at.Node->Children.empty()) return ENOTEMPTY;
  if (!(at.Parent->Mode & kWrite)) return EACCES;
  at.Parent->Children.erase(at.Name);
  Touch(*at.Parent, Target().NowMicros());
  return 0;
}

int TMemEnv::SetMode(const Text& path, std::uint32_t mode) {
  std::lock_guard<std::mutex> lock(FMutex);
  // With "/a/b/" remembered, clearing the search bit of "/a" must make "/a/b/c" fail with EACCES;
  // starting at b would skip that test.
  const TForgetLastFolder forget{FLastFolder};
  const TLookup at = Find(path, false);
  if (at.Error) return at.Error;
  if (!at.Node) return ENOENT;
  at.Node->Mode = mode & 07777;
  return 0;
}

// Built from this instance's own operations, not the base's files.
int TMemEnv::CopyFile(const Text& from, const Text& to) { return TEnv::CopyFile(from, to); }

Text TMemEnv::RealPath(const Text& path, int& error) {
  std::lock_guard<std::mutex> lock(FMutex);
  const TLookup at = Find(path, false);
  error = at.Error ? at.Error : at.Node ? 0 : ENOENT;
  if (error) return Text();
  Text result;
  // Find hands back no path, so it is resolved again here: "a//b/" gives "/a/b".
  Resolve(path, result);
  return result.empty() ? Text("/") : result;
}

// Matches Find, which starts relative paths at the root.
Text TMemEnv::CurrentFolder() { return "/"; }

int TMemEnv::OpenDescriptor(const Text&, const TDescriptorOptions&, int& fd) {
  // Folders in memory have no system descriptor, so a TFolderLock taken while this instance is
  // current raises EInOutError.
  fd = -1;
  return ENOTSUP;
}
