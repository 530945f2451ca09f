// A platform instance whose files and folders live in memory: for tests and fuzzing that must
// not touch the disk. Processes, descriptors, the clock and libraries come from another
// instance.
#pragma once

#include <memory>
#include <mutex>

#include "Platform/Env.h"

// The tree starts as the empty root folder "/", which is also the current folder; relative
// paths are taken from it. A path of PATH_MAX (4096) bytes or more, or with a name of more
// than NAME_MAX (255) bytes, is refused with ENAMETOOLONG, as Linux refuses it. Permission
// bits are kept and checked as for the owner (the caller is the owner of everything, and is
// refused what the owner's bits refuse, as an unprivileged process would be); there are no
// symbolic links. An open file stays readable after it is deleted or replaced, as on POSIX.
// Errors are the ones POSIX gives for the same request. Its files have no descriptors:
// OpenDescriptor is refused (ENOTSUP) rather than opening the base's file of that name;
// descriptors made otherwise (socket pairs, a started process's) are the base's.
class TMemEnv : public TEnvWrapper {
 public:
  // `base` gives processes, descriptors, time and libraries and must outlive this instance.
  explicit TMemEnv(TEnv& base);
  ~TMemEnv() override;

  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override;
  int Stat(const Text& path, bool followLinks, TFileStatus& status) override;
  int ListFolder(const Text& path, std::vector<Text>& names) override;
  int DeleteFile(const Text& path) override;
  int DiscardFile(const Text& path) override;
  int RenameFile(const Text& from, const Text& to) override;
  int CreateFolder(const Text& path, std::uint32_t mode) override;
  int RemoveFolder(const Text& path) override;
  int SetMode(const Text& path, std::uint32_t mode) override;
  int CopyFile(const Text& from, const Text& to) override;
  Text RealPath(const Text& path, int& error) override;
  Text CurrentFolder() override;
  int OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) override;

  // Removes everything: the tree is the empty root again (open files keep their bytes).
  void Clear();
  // How many folders the lookups of paths have entered so far: the cost of the walks, for tests.
  std::uint64_t FoldersEntered() const { return FEntered; }

  struct TNode;

 private:
  struct TLookup;
  TLookup Find(const Text& path, bool wantParent);
  std::shared_ptr<TNode> NewNode(bool folder, std::uint32_t mode);

  std::mutex FMutex;
  std::shared_ptr<TNode> FRoot;
  // The folder the last lookup reached and the text of the path up to it (ending in its
  // delimiter): a lookup below it starts there, so that a tree made level by level costs a step
  // a level, not a walk from the root each time. Dropped by whatever could make it stale.
  Text FLastPath;
  TNode* FLastFolder = nullptr;
  Text FResolved;  // the path a lookup resolved "." and ".." in
  std::uint64_t FEntered = 0;
};
