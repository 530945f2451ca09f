// The one door to the operating system: files, folders, descriptors, time, processes and
// libraries behind one interface, with a POSIX implementation (PosixEnv), an in-memory one for
// tests and fuzzing (Platform/MemEnv.h) and a wrapper that can fail any single operation
// (Platform/Faults.h). The free functions of the platform layer (FileExists, FindEntries,
// TFileStream, LoadLibrary, Now, ...) work on the current instance, which is process-wide.
//
// Operations that can fail give the system's error number (0 on success) and raise nothing:
// the free functions word the errors, in one table, where the user reads them.
//
// Divided into: the plain types of files, descriptors, processes and libraries; the interface;
// its forwarding wrapper; the current instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "Platform/RuntimeApi.h"
#include "Platform/Text.h"

enum class TFileMode {
  Create,    // create or truncate, write only; only this process writes it
  OpenRead,  // existing file, read only; other processes may read, and should not write
  OpenReadWrite,
};

// What a stat of an entry tells.
struct TFileStatus {
  bool IsFolder = false;
  bool IsLink = false;               // only when links are not followed
  bool IsRegular = false;            // a regular file (no folder, link, FIFO, device or socket)
  std::uint32_t Mode = 0;            // permission bits (07777)
  std::int64_t Size = 0;             // bytes of a file, 0 for a folder
  std::int64_t ModifiedSeconds = 0;  // Unix time of the last change of content
  std::int64_t ModifiedNanoseconds = 0;
  std::uint32_t Owner = 0;  // user id
};

// A file system holding written files: one wait puts all of them on disk.
class TARVO_RUNTIME_API TEnvVolume {
 public:
  virtual ~TEnvVolume();
  // Equal for files on the same file system.
  virtual std::uint64_t Id() const = 0;
  // Waits until everything written to the file system is on disk.
  virtual int Sync() = 0;
};

// An open file. Every operation gives the system's error number, 0 on success: a failed read
// is never a short count or the end of the file.
class TARVO_RUNTIME_API TEnvFile {
 public:
  virtual ~TEnvFile();
  // Up to `count` bytes at the position into `done`; fewer only at the end of the file.
  virtual int Read(void* buffer, std::int64_t count, std::int64_t& done) = 0;
  // All `count` bytes at the position (on failure some may have been written).
  virtual int Write(const void* buffer, std::int64_t count) = 0;
  // Moves the position (whence as lseek: 0 start, 1 current, 2 end) and gives the new one.
  // A position before the start is EINVAL and leaves the position as it was.
  virtual int Seek(std::int64_t offset, int whence, std::int64_t& position) = 0;
  virtual int Size(std::int64_t& size) = 0;
  virtual int SetSize(std::int64_t size) = 0;
  // Puts the file's data on disk and waits.
  virtual int Sync() = 0;
  // Starts putting the data on disk without waiting.
  virtual int StartSync() = 0;
  // The file system that holds the file (owned by the caller, valid after the file closes);
  // null with `error` set on failure.
  virtual std::unique_ptr<TEnvVolume> Volume(int& error) = 0;
  // Permission bits and modification time of the open file.
  virtual int SetMode(std::uint32_t mode) = 0;
  virtual int SetModified(std::int64_t seconds, std::int64_t nanoseconds) = 0;
};

// How OpenDescriptor opens a file: always close-on-exec, never taking a terminal over, never
// creating anything.
struct TDescriptorOptions {
  bool Write = false;   // for reading and writing; else for reading only
  bool Folder = false;  // only a folder opens (ENOTDIR for anything else)
  bool NoWait = false;  // neither the open nor a read waits (a FIFO without a writer opens at once)
};

// A descriptor to watch in PollDescriptors, and what the poll found of it.
struct TPollItem {
  int Fd = -1;  // a negative one is passed over
  bool WantRead = true;
  bool WantWrite = false;
  // Set by the poll.
  bool CanRead = false;   // input is there: a read does not wait
  bool CanWrite = false;  // a write does not wait
  bool Closed = false;    // the other end is gone, an error stands, or Fd is not open: a read or
                          // write says which
  bool Ready() const { return CanRead || CanWrite || Closed; }
};

// One of the descriptors a started process gets: this process's `Parent` as its `Child`.
struct TDescriptorMapping {
  int Parent = -1;  // negative: the null device, open for reading and writing
  int Child = -1;
};

// What StartProcess starts.
struct TProcessOptions {
  Text Program;                 // the file run as it is named: no shell, no search of PATH
  std::vector<Text> Arguments;  // the arguments after the name (which is the program's first)
  std::vector<TDescriptorMapping> Descriptors;
  bool NewSession = false;    // a session of its own (setsid): it has no controlling terminal
  int ParentDeathSignal = 0;  // sent to it when the thread that started it ends; 0: none
};

// A started process, until the wait that sees its end: its starter waits for it to that end
// (until then it stays a zombie once ended, and Fd open), through one copy of the handle only.
struct TProcessHandle {
  int Pid = -1;  // -1: none (never started, or its end was seen)
  int Fd = -1;   // becomes readable (for PollDescriptors) when the process ends; -1 when the
                 // system gives no such descriptor
  explicit operator bool() const { return Pid > 0; }
};

// How a process ended, or that it had not when the wait gave up.
struct TProcessEnd {
  bool Ended = false;  // false: still running when the wait's time passed
  int ExitCode = 0;    // its exit status (0-255) when it exited
  int Signal = 0;      // the signal that ended it; 0 when it exited
};

// A loaded shared library.
struct TModuleHandle {
  void* Library = nullptr;  // what dlopen gave
  std::uintptr_t Base = 0;  // the module's load address: its identity in class names
  explicit operator bool() const { return Library != nullptr; }
};

class TARVO_RUNTIME_API TEnv {
 public:
  virtual ~TEnv();

  // ---- files and folders (paths as given; a trailing delimiter names the folder itself)
  // Opens the file; null with `error` set on failure. A folder cannot be opened (EISDIR); for
  // reading, what is no regular file (a FIFO, a device, a socket) is refused at once (ENODEV).
  virtual std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) = 0;
  // The entry's status, following links when `followLinks`; the error number, 0 on success.
  virtual int Stat(const Text& path, bool followLinks, TFileStatus& status) = 0;
  // The names in the folder ("." and ".." included), in no particular order; the error number.
  virtual int ListFolder(const Text& path, std::vector<Text>& names) = 0;
  virtual int DeleteFile(const Text& path) = 0;  // a file or a link, never a folder
  // Removes a file that this process wrote and gives up (cleaning up after a failure): as
  // DeleteFile, but never one of the operations a fault test makes fail.
  virtual int DiscardFile(const Text& path);
  virtual int RenameFile(const Text& from, const Text& to) = 0;  // replaces an existing file
  virtual int CreateFolder(const Text& path, std::uint32_t mode) = 0;
  virtual int RemoveFolder(const Text& path) = 0;                 // an empty one
  virtual int SetMode(const Text& path, std::uint32_t mode) = 0;  // follows links
  // Copies a file's bytes, permission bits and modification time under a hidden name beside
  // `to` and renames it into place (so `to` is whole or untouched); the error number. The
  // default is built from this interface's own operations.
  virtual int CopyFile(const Text& from, const Text& to);
  // The resolved full path of an existing entry; "" with `error` set when there is none.
  virtual Text RealPath(const Text& path, int& error) = 0;
  virtual Text CurrentFolder() = 0;

  // ---- time
  // Microseconds since 1970-01-01 00:00 UTC.
  virtual std::int64_t NowMicros() = 0;

  // ---- processes
  virtual std::uint32_t CurrentProcessId() = 0;
  virtual std::uint32_t CurrentUserId() = 0;  // the effective one
  virtual Text ExecutableFileName() = 0;      // "" when unknown
  // The variable's value; false when it is not set.
  virtual bool GetEnvironmentVariable(const Text& name, Text& value) = 0;
  // Whether the process runs (also another user's); a zombie (ended, not reaped) does not.
  virtual bool ProcessExists(std::uint32_t processId) = 0;
  // Starts the program and fills `process`. The child has this process's standard descriptors
  // (0-2) unless mapped, and of the others exactly the mapped ones; a clear signal mask, and
  // default signal actions (an ignored signal stays ignored). The error number when it could
  // not be started, its failing exec included (nothing is left running); `process` then empty.
  virtual int StartProcess(const TProcessOptions& options, TProcessHandle& process) = 0;
  // Waits up to `timeoutMillis` (negative: no limit, 0: just looks) for the process to end and
  // says how it did in `end`; once seen, the process is gone and `process` empty. `end.Ended`
  // false when the time passed first; EINTR when a signal came first; the error number.
  virtual int WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) = 0;
  // Sends the signal to the started process (never to another that took its number over).
  virtual int SignalProcess(const TProcessHandle& process, int signal) = 0;

  // ---- descriptors (the caller owns each it is given and closes it with CloseDescriptor)
  // Opens the file as a descriptor in `fd` (-1 on failure); the error number.
  virtual int OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) = 0;
  // Closes the descriptor; it is gone whatever the result. Never one a fault test makes fail.
  virtual int CloseDescriptor(int fd) = 0;
  // Reads until `count` bytes came, the end of the stream or an error; `done` says how many
  // came in every case (fewer without an error: the end). A signal's interruption goes on.
  virtual int ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) = 0;
  // Writes all `count` bytes or gives the error; `done` says how many went in every case. An
  // other end that is gone is EPIPE, never SIGPIPE.
  virtual int WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) = 0;
  // Waits up to `timeoutMillis` (negative: no limit) until one of `items` is ready, and marks
  // each; `ready` says how many are (0: the time passed). EINTR when a signal came first.
  virtual int PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) = 0;
  // A connected pair of local stream sockets, close-on-exec; both -1 on failure.
  virtual int MakeSocketPair(int& first, int& second) = 0;
  // The status of the open file (never a link's own); the error number.
  virtual int DescriptorStatus(int fd, TFileStatus& status) = 0;
  virtual bool IsTerminal(int fd) = 0;
  // Turns the terminal's echo of input on or off; `wasOn` says how it stood. The error number
  // (ENOTTY for what is no terminal), the terminal then as it was.
  virtual int SetTerminalEcho(int fd, bool on, bool& wasOn) = 0;
  // An exclusive lock on the open file, held until its last descriptor closes (and by no child
  // after its exec). Without `wait`, EWOULDBLOCK when another holds it; a wait is never cut
  // short by a signal.
  virtual int LockDescriptor(int fd, bool wait) = 0;

  // ---- libraries
  // Loads the library (its initialisers run); an empty handle with `error` set on failure.
  virtual TModuleHandle LoadLibrary(const Text& fileName, Text& error) = 0;
  virtual void FreeLibrary(TModuleHandle& module) = 0;  // leaves an empty handle
  virtual void* GetProcAddress(const TModuleHandle& module, const Text& name) = 0;
  // The file name and load address of the module that holds `address` ("" and 0 when unknown):
  // of the main program its real file (ExecutableFileName) whatever name it was started by, of a
  // library the name it was loaded by.
  virtual Text ModuleFileNameOf(const void* address) = 0;
  virtual std::uintptr_t ModuleBaseOf(const void* address) = 0;
};

// Forwards every operation to another instance: the base of the fault wrapper and of
// implementations that replace a part only (the in-memory one keeps processes, descriptors and
// libraries).
class TARVO_RUNTIME_API TEnvWrapper : public TEnv {
 public:
  // `target` must outlive the wrapper.
  explicit TEnvWrapper(TEnv& target) : FTarget(target) {}
  ~TEnvWrapper() override;
  TEnv& Target() const { return FTarget; }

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
  std::int64_t NowMicros() override;
  std::uint32_t CurrentProcessId() override;
  std::uint32_t CurrentUserId() override;
  Text ExecutableFileName() override;
  bool GetEnvironmentVariable(const Text& name, Text& value) override;
  bool ProcessExists(std::uint32_t processId) override;
  int StartProcess(const TProcessOptions& options, TProcessHandle& process) override;
  int WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) override;
  int SignalProcess(const TProcessHandle& process, int signal) override;
  int OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) override;
  int CloseDescriptor(int fd) override;
  int ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) override;
  int WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) override;
  int PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) override;
  int MakeSocketPair(int& first, int& second) override;
  int DescriptorStatus(int fd, TFileStatus& status) override;
  bool IsTerminal(int fd) override;
  int SetTerminalEcho(int fd, bool on, bool& wasOn) override;
  int LockDescriptor(int fd, bool wait) override;
  TModuleHandle LoadLibrary(const Text& fileName, Text& error) override;
  void FreeLibrary(TModuleHandle& module) override;
  void* GetProcAddress(const TModuleHandle& module, const Text& name) override;
  Text ModuleFileNameOf(const void* address) override;
  std::uintptr_t ModuleBaseOf(const void* address) override;

 private:
  TEnv& FTarget;
};

// A hidden name in the folder of `path` for a file written there and renamed to `path` when
// complete: ".kpj5-<process>-<n>.tmp", unique among this process's and other processes' names,
// and short whatever the length of `path`'s own name (which may be the longest one allowed).
TARVO_RUNTIME_API Text TempNameBeside(const Text& path);
// Whether a name of a folder's entry is one that TempNameBeside gives: a write cut short.
TARVO_RUNTIME_API bool IsTempName(std::string_view name);

// The operating system itself; one instance per process, never deleted.
TARVO_RUNTIME_API TEnv& PosixEnv();

// The instance every free function of the platform layer uses (PosixEnv unless replaced).
TARVO_RUNTIME_API TEnv& CurrentEnv();
// Makes `env` the current instance (nullptr: PosixEnv) and gives the one it replaces. The
// caller keeps `env` alive while it is current. Process-wide: for tests and fuzzing.
TARVO_RUNTIME_API TEnv* SetCurrentEnv(TEnv* env);

// While alive, `env` is the current instance; the one before comes back at the end.
class TScopedEnv {
 public:
  explicit TScopedEnv(TEnv& env) : FPrevious(SetCurrentEnv(&env)) {}
  ~TScopedEnv() { SetCurrentEnv(FPrevious); }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  TEnv* FPrevious;
};
