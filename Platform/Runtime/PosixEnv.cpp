// The platform interface on POSIX (Linux): each operation is one system call or a few, and
// gives errno as it stood right after the call that failed. Processes and descriptors are in
// PosixProcess.cpp.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "Platform/Env.h"
#include "Platform/Runtime/PosixProcess.h"

namespace {

// Carries out the platform operations with Linux system calls. Opening a file gives an object that
// owns the descriptor and closes it when destroyed; from it a volume object can be made, which
// owns a duplicate descriptor and can flush the whole file system. Most operations return 0 or the
// errno value, while those that return an object or a text hand the error back through a parameter
// or give an empty result. The one environment object keeps no state of its own.
class TPosixVolume final : public TEnvVolume {
 public:
  TPosixVolume(std::uint64_t id, int handle) : FId(id), FHandle(handle) {}
  ~TPosixVolume() override { ::close(FHandle); }
  std::uint64_t Id() const override { return FId; }
  int Sync() override { return ::syncfs(FHandle) == 0 ? 0 : errno; }

 private:
  std::uint64_t FId;
  int FHandle;
};

class TPosixFile final : public TEnvFile {
 public:
  explicit TPosixFile(int handle) : FHandle(handle) {}
  ~TPosixFile() override { ::close(FHandle); }

  // Repeats short reads until `count` bytes are there or the file ends, so done < count with
  // result 0 means the end. On an error `done` still tells how many bytes arrived before it.
  int Read(void* buffer, std::int64_t count, std::int64_t& done) override {
    done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count) {
      const ssize_t n = ::read(FHandle, out + done, static_cast<size_t>(count - done));
      if (n < 0) {
        // A signal interrupted the call before any byte was transferred; trying again loses
        // nothing.
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;
      done += n;
    }
    return 0;
  }

  int Write(const void* buffer, std::int64_t count) override {
    std::int64_t done = 0;
    const auto* in = static_cast<const char*>(buffer);
    while (done < count) {
      const ssize_t n = ::write(FHandle, in + done, static_cast<size_t>(count - done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return ENOSPC;  // nothing taken without an error: the disk has no room
      done += n;
      FWritten += n;
    }
    return 0;
  }

  // `position` is set only on success; TFileStream::Seek relies on its preset -1 surviving a
  // failure.
  int Seek(std::int64_t offset, int whence, std::int64_t& position) override {
    const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (result < 0) return errno;
    position = static_cast<std::int64_t>(result);
    return 0;
  }

  int Size(std::int64_t& size) override {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) return errno;
    size = static_cast<std::int64_t>(info.st_size);
    return 0;
  }

  int SetSize(std::int64_t size) override {
    return ::ftruncate(FHandle, static_cast<off_t>(size)) == 0 ? 0 : errno;
  }
  // Flushes the data and what is needed to read it back, such as a changed size, but not
  // necessarily the modification time.
  int Sync() override { return ::fdatasync(FHandle) == 0 ? 0 : errno; }

  int StartSync() override {
    // Only a hint; a file system that cannot start early is waited for at the commit. A small
    // file is left to that wait too, which writes many of them together: started on its own,
    // each would be an I/O of its own.
    if (FWritten >= kEarlyWriteBackBytes) ::sync_file_range(FHandle, 0, 0, SYNC_FILE_RANGE_WRITE);
    return 0;
  }

  std::unique_ptr<TEnvVolume> Volume(int& error) override {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) {
      error = errno;
      return nullptr;
    }
    // A descriptor of its own lets the volume outlive the file object; each closes its own.
    const int handle = ::fcntl(FHandle, F_DUPFD_CLOEXEC, 0);
    if (handle < 0) {
      error = errno;
      return nullptr;
    }
    return std::make_unique<TPosixVolume>(static_cast<std::uint64_t>(info.st_dev), handle);
  }

  int SetMode(std::uint32_t mode) override {
    return ::fchmod(FHandle, static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

  int SetModified(std::int64_t seconds, std::int64_t nanoseconds) override {
    struct timespec times[2] = {};
    // The access time stays as it is; only the second entry, the modification time, is set.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(seconds);
    times[1].tv_nsec = static_cast<long>(nanoseconds);
    return ::futimens(FHandle, times) == 0 ? 0 : errno;
  }

 private:
  static constexpr std::int64_t kEarlyWriteBackBytes = 128 * 1024;
  int FHandle;
  std::int64_t FWritten = 0;  // bytes written through this handle
};

void FillStatus(const struct stat& info, TFileStatus& status) {
  status.IsFolder = S_ISDIR(info.st_mode);
  status.IsLink = S_ISLNK(info.st_mode);
  status.IsRegular = S_ISREG(info.st_mode);
  status.Mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  status.Size = status.IsFolder ? 0 : static_cast<std::int64_t>(info.st_size);
  status.ModifiedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  status.ModifiedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
  status.Owner = static_cast<std::uint32_t>(info.st_uid);
}

// What an open file is: 0 for one that may be used in `mode`, else the error number. A file
// opened for reading must be a regular file (readers take its size for its length, and none
// reads anything else by name): a FIFO, a device or a socket is ENODEV, as fallocate says.
int CheckOpenFile(int handle, TFileMode mode) {
  struct stat info {};
  if (::fstat(handle, &info) != 0) return errno;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (mode == TFileMode::OpenRead && !S_ISREG(info.st_mode)) return ENODEV;
  return 0;
}

// Whether a process that signal 0 still finds has ended: a zombie (state 'Z', or 'X' while it
// goes), or gone since. The state follows the last ')' of its stat line, since the command
// name in parentheses may hold any byte. False when /proc cannot tell.
bool HasEnded(pid_t processId) {
  char name[32];
  std::snprintf(name, sizeof name, "/proc/%d/stat", static_cast<int>(processId));
  const int handle = ::open(name, O_RDONLY | O_CLOEXEC);
  if (handle < 0) return errno == ENOENT && ::access("/proc/self/stat", F_OK) == 0;
  char line[1024];
  size_t size = 0;
  while (size < sizeof line) {
    const ssize_t n = ::read(handle, line + size, sizeof line - size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(handle);
  const std::string_view stat(line, size);
  const size_t end = stat.rfind(')');
  if (end == std::string_view::npos || end + 2 >= stat.size()) return false;
  return stat[end + 2] == 'Z' || stat[end + 2] == 'X';
}

class TPosixEnv final : public TEnv {
 public:
  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override {
    int flags = O_CLOEXEC;
    switch (mode) {
      case TFileMode::Create:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
      case TFileMode::OpenRead:
        // Without a writer a FIFO's open would wait for one; no terminal is taken over.
        flags |= O_RDONLY | O_NONBLOCK | O_NOCTTY;
        break;
      case TFileMode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    }
    const int handle = ::open(path.c_str(), flags, 0666);
    if (handle < 0) {
      error = errno;
      // A socket cannot be opened at all (ENXIO): it is refused as what it is.
      struct stat info {};
      if (error == ENXIO && mode == TFileMode::OpenRead && ::stat(path.c_str(), &info) == 0 &&
          !S_ISREG(info.st_mode))
        error = ENODEV;
      return nullptr;
    }
    error = CheckOpenFile(handle, mode);
    if (error == 0 && (flags & O_NONBLOCK) != 0) {
      // The file reads as one opened plainly (the flag only kept the open from waiting).
      const int status = ::fcntl(handle, F_GETFL);
      if (status == -1 || ::fcntl(handle, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
      ::close(handle);
      return nullptr;
    }
    return std::make_unique<TPosixFile>(handle);
  }

  // Without followLinks a link describes itself, so a dangling link still succeeds. `status` is
  // untouched on failure.
  int Stat(const Text& path, bool followLinks, TFileStatus& status) override {
    if (path.empty()) return ENOENT;
    struct stat info {};
    const int result = followLinks ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info);
    if (result != 0) return errno;
    FillStatus(info, status);
    return 0;
  }

  // The names come unsorted and include "." and ".." where the file system reports them. An empty
  // path means the current folder, whereas Stat rejects it. After a read error the names found so
  // far remain in the list.
  int ListFolder(const Text& path, std::vector<Text>& names) override {
    names.clear();
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (!dir) return errno;
    for (;;) {
      // readdir returns null both at the end and on failure; only an errno cleared beforehand
      // tells them apart.
      errno = 0;
      const dirent* item = ::readdir(dir);
      if (!item) break;
      names.emplace_back(item->d_name);
    }
    // Saved before closedir, which may overwrite errno.
    const int error = errno;
    ::closedir(dir);
    return error;
  }

  // Removes a symbolic link itself, not what it points to.
  int DeleteFile(const Text& path) override { return ::unlink(path.c_str()) == 0 ? 0 : errno; }
  // An existing target file is replaced in one step, which CopyFile relies on; between two file
  // systems the call fails with EXDEV.
  int RenameFile(const Text& from, const Text& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  // Creates only the last folder of the path, its mode reduced by the umask; a missing parent is
  // an error.
  int CreateFolder(const Text& path, std::uint32_t mode) override {
    return ::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }
  int RemoveFolder(const Text& path) override { return ::rmdir(path.c_str()) == 0 ? 0 : errno; }
  int SetMode(const Text& path, std::uint32_t mode) override {
    return ::chmod(path.c_str(), static_cast<mode_t>(mode)) == 0 ? 0 : errno;
  }

  Text RealPath(const Text& path, int& error) override {
    char buffer[PATH_MAX];
    if (path.empty()) {
      error = ENOENT;
      return Text();
    }
    if (::realpath(path.c_str(), buffer) == nullptr) {
      error = errno;
      return Text();
    }
    error = 0;
    return Text(buffer);
  }

  Text CurrentFolder() override {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) ? Text(buffer) : Text("/");
  }

  // Wall-clock time since 1970; it can jump when the system clock is set, so differences are not
  // dependable durations.
  std::int64_t NowMicros() override {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  }

  std::uint32_t CurrentProcessId() override { return static_cast<std::uint32_t>(::getpid()); }
  std::uint32_t CurrentUserId() override { return static_cast<std::uint32_t>(::geteuid()); }

  Text ExecutableFileName() override {
    char buffer[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink does not end the name with a zero byte, so the length has to come from its result.
    return n > 0 ? Text(buffer, static_cast<size_t>(n)) : Text();
  }

  // A variable set to nothing gives true and "", an unset one gives false and leaves `value`
  // alone.
  bool GetEnvironmentVariable(const Text& name, Text& value) override {
    const char* found = std::getenv(name.c_str());
    if (!found) return false;
    value = found;
    return true;
  }

  bool ProcessExists(std::uint32_t processId) override {
    if (processId == 0 || processId > 0x7FFFFFFFu) return false;
    // Signal 0 only checks: EPERM still means the process is there. A zombie has ended: under
    // a first process that does not reap (a container's) it would stay for good.
    const auto pid = static_cast<pid_t>(processId);
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    return !HasEnded(pid);
  }

  int StartProcess(const TProcessOptions& options, TProcessHandle& process) override {
    return PosixProcess::Start(options, process);
  }
  int WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) override {
    return PosixProcess::Wait(process, timeoutMillis, end);
  }
  int SignalProcess(const TProcessHandle& process, int signal) override {
    return PosixProcess::Signal(process, signal);
  }
  int OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) override {
    return PosixProcess::Open(path, options, fd);
  }
  int CloseDescriptor(int fd) override { return PosixProcess::Close(fd); }
  int ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) override {
    return PosixProcess::Read(fd, buffer, count, done);
  }
  int WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) override {
    return PosixProcess::Write(fd, buffer, count, done);
  }
  int PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) override {
    return PosixProcess::Poll(items, timeoutMillis, ready);
  }
  int MakeSocketPair(int& first, int& second) override { return PosixProcess::SocketPair(first, second); }
  int DescriptorStatus(int fd, TFileStatus& status) override {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return errno;
    FillStatus(info, status);
    return 0;
  }
  bool IsTerminal(int fd) override { return PosixProcess::IsTerminal(fd); }
  int SetTerminalEcho(int fd, bool on, bool& wasOn) override { return PosixProcess::SetEcho(fd, on, wasOn); }
  int LockDescriptor(int fd, bool wait) override { return PosixProcess::Lock(fd, wait); }

  TModuleHandle LoadLibrary(const Text& fileName, Text& error) override {
    TModuleHandle module;
    // RTLD_NOW resolves all functions here, so a missing one fails the load instead of a later
    // call; RTLD_LOCAL keeps the library's symbols from serving libraries loaded afterwards.
    void* library = ::dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      const char* reason = ::dlerror();
      error = reason ? reason : fileName;
      return module;
    }
    link_map* map = nullptr;
    // The same load address that ModuleBaseOf reports, so the two can be compared.
    if (::dlinfo(library, RTLD_DI_LINKMAP, &map) == 0 && map) module.Base = map->l_addr;
    module.Library = library;
    return module;
  }

  void FreeLibrary(TModuleHandle& module) override {
    if (module.Library) ::dlclose(module.Library);
    // The emptied handle makes a second call harmless and lets GetProcAddress return null.
    module = TModuleHandle{};
  }

  void* GetProcAddress(const TModuleHandle& module, const Text& name) override {
    return module.Library ? ::dlsym(module.Library, name.c_str()) : nullptr;
  }

  Text ModuleFileNameOf(const void* address) override {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map)
      return Text();
    // The main program's entry has no name; dladdr reports it by argv[0], the name it was called
    // by (a link, a relative path, a bare name found on PATH), which says nothing of its file.
    if (map->l_name == nullptr || map->l_name[0] == '\0') return ExecutableFileName();
    return Text(map->l_name);
  }

  std::uintptr_t ModuleBaseOf(const void* address) override {
    Dl_info info{};
    link_map* map = nullptr;
    if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 || !map) return 0;
    return map->l_addr;
  }
};

}  // namespace

// Never deleted, so code that runs during static destruction at exit can still use it.
TEnv& PosixEnv() {
  static TEnv* env = new TPosixEnv();  // lives as long as the process
  return *env;
}
