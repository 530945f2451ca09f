// Fault injection: a platform instance that forwards to another and makes chosen operations
// fail as the system would, so that a test can fail any one of them (reads, stats and folder
// listings included) and watch what the system makes of it.
#pragma once

#include <cerrno>
#include <functional>
#include <memory>

#include "Platform/Env.h"

enum class TFaultOp {
  OpenFile,       // opening an existing file
  CreateFile,     // creating or truncating a file
  Read,           // reading from an open file
  Write,          // writing to an open file, or changing its size
  Flush,          // putting an open file on disk, or starting to
  Stat,           // the status of an entry or of an open file, or resolving a path
  ListFolder,     // listing a folder's names
  Rename,         // renaming or replacing a file
  Delete,         // deleting a file (cleaning up after a failure is never failed)
  CreateFolder,   // creating one folder
  RemoveFolder,   // removing an empty folder
  Copy,           // copying a file (its steps are operations of their own as well)
  SetAttributes,  // changing permission bits or a modification time
  LoadLibrary,    // loading a shared library
};

// Answers true when the operation on `path` must fail.
using TFaultPredicate = std::function<bool(TFaultOp op, const Text& path)>;

class TFaultEnv : public TEnvWrapper {
 public:
  // `target` must outlive the wrapper; a failing operation gives `error` (EIO unless told).
  TFaultEnv(TEnv& target, TFaultPredicate shouldFail, int error = EIO);
  ~TFaultEnv() override;

  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override;
  int Stat(const Text& path, bool followLinks, TFileStatus& status) override;
  int ListFolder(const Text& path, std::vector<Text>& names) override;
  int DeleteFile(const Text& path) override;
  int RenameFile(const Text& from, const Text& to) override;
  int CreateFolder(const Text& path, std::uint32_t mode) override;
  int RemoveFolder(const Text& path) override;
  int SetMode(const Text& path, std::uint32_t mode) override;
  int CopyFile(const Text& from, const Text& to) override;
  Text RealPath(const Text& path, int& error) override;
  TModuleHandle LoadLibrary(const Text& fileName, Text& error) override;

  // True when the predicate wants `op` on `path` to fail (the operations ask it first).
  bool Fails(TFaultOp op, const Text& path) const { return FShouldFail(op, path); }
  int Error() const { return FError; }

 private:
  TFaultPredicate FShouldFail;
  int FError;
};
