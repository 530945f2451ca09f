// Fault injection: a platform instance that forwards to another and makes chosen operations
// fail as the system would, so that a test can fail any one of them (reads, stats and folder
// listings included) and watch what the system makes of it.
#pragma once

#include <cerrno>
#include <cstddef>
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
  SetAttributes,  // changing permission bits, a modification time or a terminal's echo
  LoadLibrary,    // loading a shared library
  // Processes and descriptors (opening a file as a descriptor is OpenFile). Their path is the
  // program's file name for StartProcess, "" for the others.
  StartProcess,     // starting a program
  WaitProcess,      // waiting for a process: it never seems to end (the wait's time passes)
  SignalProcess,    // sending a signal to a process
  SocketPair,       // making a socket pair
  Poll,             // polling descriptors
  DescriptorRead,   // reading a descriptor
  DescriptorWrite,  // writing a descriptor
  DescriptorCheck,  // the status of an open descriptor, or whether it is a terminal
  Lock,             // locking an open file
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
  int StartProcess(const TProcessOptions& options, TProcessHandle& process) override;
  // A failing wait with a limit waits it out and says the process still runs; one without a
  // limit gives the error (it would never come back).
  int WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) override;
  int SignalProcess(const TProcessHandle& process, int signal) override;
  int OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) override;
  int ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) override;
  int WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) override;
  int PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) override;
  int MakeSocketPair(int& first, int& second) override;
  int DescriptorStatus(int fd, TFileStatus& status) override;
  bool IsTerminal(int fd) override;  // a failing check: no terminal
  int SetTerminalEcho(int fd, bool on, bool& wasOn) override;
  int LockDescriptor(int fd, bool wait) override;

  // From now on a failing descriptor read or write first moves up to `bytes` bytes for real,
  // then gives its error: a frame cut short. 0 (the default): it moves nothing.
  void CutTransfers(std::size_t bytes) { FCut = bytes; }

  // True when the predicate wants `op` on `path` to fail (the operations ask it first).
  bool Fails(TFaultOp op, const Text& path) const { return FShouldFail(op, path); }
  int Error() const { return FError; }

 private:
  TFaultPredicate FShouldFail;
  int FError;
  std::size_t FCut = 0;
};
