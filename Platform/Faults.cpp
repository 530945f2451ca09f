// The fault-injecting platform instance: its open files, then its processes and descriptors.
#include "Platform/Faults.h"

#include <algorithm>
#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/Messages.h"

namespace {
// Makes chosen operations on files, processes and descriptors fail on demand while the rest go on
// to the wrapped platform instance. Each operation that can fail first asks the predicate through
// Fails; on a yes it returns the configured error and leaves the real operation undone, apart from
// cut transfers and waits with a limit. OpenFile wraps a file it opened in a TFaultFile, which
// remembers the path and puts its own operations to the same predicate. Such a file keeps a
// reference to the TFaultEnv, so the environment must outlive the files it opened.
class TFaultFile final : public TEnvFile {
 public:
  TFaultFile(const TFaultEnv& env, Text path, std::unique_ptr<TEnvFile> file)
      : FEnv(env), FPath(std::move(path)), FFile(std::move(file)) {}

  int Read(void* buffer, std::int64_t count, std::int64_t& done) override {
    // Cleared first, so that an injected failure reports no bytes read.
    done = 0;
    return Fails(TFaultOp::Read) ? FEnv.Error() : FFile->Read(buffer, count, done);
  }
  int Write(const void* buffer, std::int64_t count) override {
    return Fails(TFaultOp::Write) ? FEnv.Error() : FFile->Write(buffer, count);
  }
  int Seek(std::int64_t offset, int whence, std::int64_t& position) override {
    // Has no TFaultOp of its own, so the predicate is not asked; Volume below is forwarded in the
    // same way.
    return FFile->Seek(offset, whence, position);
  }
  int Size(std::int64_t& size) override { return Fails(TFaultOp::Stat) ? FEnv.Error() : FFile->Size(size); }
  int SetSize(std::int64_t size) override {
    return Fails(TFaultOp::Write) ? FEnv.Error() : FFile->SetSize(size);
  }
  int Sync() override { return Fails(TFaultOp::Flush) ? FEnv.Error() : FFile->Sync(); }
  int StartSync() override { return Fails(TFaultOp::Flush) ? FEnv.Error() : FFile->StartSync(); }
  std::unique_ptr<TEnvVolume> Volume(int& error) override { return FFile->Volume(error); }
  int SetMode(std::uint32_t mode) override {
    return Fails(TFaultOp::SetAttributes) ? FEnv.Error() : FFile->SetMode(mode);
  }
  int SetModified(std::int64_t seconds, std::int64_t nanoseconds) override {
    return Fails(TFaultOp::SetAttributes) ? FEnv.Error() : FFile->SetModified(seconds, nanoseconds);
  }

 private:
  bool Fails(TFaultOp op) const { return FEnv.Fails(op, FPath); }
  const TFaultEnv& FEnv;
  Text FPath;
  std::unique_ptr<TEnvFile> FFile;
};
}  // namespace

TFaultEnv::TFaultEnv(TEnv& target, TFaultPredicate shouldFail, int error)
    : TEnvWrapper(target), FShouldFail(std::move(shouldFail)), FError(error) {}

TFaultEnv::~TFaultEnv() = default;

std::unique_ptr<TEnvFile> TFaultEnv::OpenFile(const Text& path, TFileMode mode, int& error) {
  // The mode decides which fault applies: a predicate that fails only CreateFile leaves the
  // opening of existing files alone.
  if (Fails(mode == TFileMode::Create ? TFaultOp::CreateFile : TFaultOp::OpenFile, path)) {
    error = FError;
    return nullptr;
  }
  std::unique_ptr<TEnvFile> file = TEnvWrapper::OpenFile(path, mode, error);
  // A real failure has already set `error` in the call above; only an open file is worth wrapping.
  if (!file) return nullptr;
  return std::make_unique<TFaultFile>(*this, path, std::move(file));
}

int TFaultEnv::Stat(const Text& path, bool followLinks, TFileStatus& status) {
  return Fails(TFaultOp::Stat, path) ? FError : TEnvWrapper::Stat(path, followLinks, status);
}

int TFaultEnv::ListFolder(const Text& path, std::vector<Text>& names) {
  if (Fails(TFaultOp::ListFolder, path)) {
    names.clear();
    return FError;
  }
  return TEnvWrapper::ListFolder(path, names);
}

int TFaultEnv::DeleteFile(const Text& path) {
  return Fails(TFaultOp::Delete, path) ? FError : TEnvWrapper::DeleteFile(path);
}

int TFaultEnv::RenameFile(const Text& from, const Text& to) {
  // The predicate sees the target's path, not the source's, so a test that replaces a file through
  // a temporary name can pick the fault by the final name. CopyFile follows the same rule.
  return Fails(TFaultOp::Rename, to) ? FError : TEnvWrapper::RenameFile(from, to);
}

int TFaultEnv::CreateFolder(const Text& path, std::uint32_t mode) {
  return Fails(TFaultOp::CreateFolder, path) ? FError : TEnvWrapper::CreateFolder(path, mode);
}

int TFaultEnv::RemoveFolder(const Text& path) {
  return Fails(TFaultOp::RemoveFolder, path) ? FError : TEnvWrapper::RemoveFolder(path);
}

int TFaultEnv::SetMode(const Text& path, std::uint32_t mode) {
  return Fails(TFaultOp::SetAttributes, path) ? FError : TEnvWrapper::SetMode(path, mode);
}

int TFaultEnv::CopyFile(const Text& from, const Text& to) {
  return Fails(TFaultOp::Copy, to) ? FError : TEnvWrapper::CopyFile(from, to);
}

Text TFaultEnv::RealPath(const Text& path, int& error) {
  if (Fails(TFaultOp::Stat, path)) {
    error = FError;
    return Text();
  }
  return TEnvWrapper::RealPath(path, error);
}

TModuleHandle TFaultEnv::LoadLibrary(const Text& fileName, Text& error) {
  if (Fails(TFaultOp::LoadLibrary, fileName)) {
    // This operation reports by text rather than by number, so the injected number is turned into
    // the system's reason within the message.
    error = Format(PlatformText::LoadLibraryFailed, fileName, SystemErrorText(FError));
    return TModuleHandle{};
  }
  return TEnvWrapper::LoadLibrary(fileName, error);
}

// ---- processes and descriptors ----------------------------------------------------------------

int TFaultEnv::StartProcess(const TProcessOptions& options, TProcessHandle& process) {
  if (Fails(TFaultOp::StartProcess, options.Program)) {
    // The output is reset so that a caller who ignores the error does not go on with a stale
    // handle.
    process = TProcessHandle{};
    return FError;
  }
  return TEnvWrapper::StartProcess(options, process);
}

int TFaultEnv::WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) {
  // Waits, signals and descriptor operations carry no path, so the predicate is given an empty one
  // and can tell them apart by the operation alone.
  if (!Fails(TFaultOp::WaitProcess, Text())) return TEnvWrapper::WaitProcess(process, timeoutMillis, end);
  end = TProcessEnd{};
  // A negative limit means waiting without end, which a process that never ends would turn into a
  // hang; the error takes its place.
  if (timeoutMillis < 0) return FError;
  int ready = 0;
  // Polling no descriptors just lets the time pass, and its 0 says that the wait itself worked
  // while `end` stays in its default state. The base class is called directly, so that a Poll
  // fault does not cut this wait short.
  return TEnvWrapper::PollDescriptors({}, timeoutMillis, ready);
}

int TFaultEnv::SignalProcess(const TProcessHandle& process, int signal) {
  return Fails(TFaultOp::SignalProcess, Text()) ? FError : TEnvWrapper::SignalProcess(process, signal);
}

int TFaultEnv::OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) {
  if (Fails(TFaultOp::OpenFile, path)) {
    fd = -1;
    return FError;
  }
  return TEnvWrapper::OpenDescriptor(path, options, fd);
}

int TFaultEnv::ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) {
  if (!Fails(TFaultOp::DescriptorRead, Text())) return TEnvWrapper::ReadDescriptor(fd, buffer, count, done);
  done = 0;
  // With a cut of 3 and a count of 10, at most 3 bytes are really read and `done` tells how many;
  // then the injected error follows. With a cut of 0 the descriptor is not touched.
  if (FCut > 0 && count > 0) {
    // A real error during the partial read takes precedence over the injected one.
    if (const int error = TEnvWrapper::ReadDescriptor(fd, buffer, std::min(FCut, count), done)) return error;
  }
  return FError;
}

int TFaultEnv::WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) {
  if (!Fails(TFaultOp::DescriptorWrite, Text())) return TEnvWrapper::WriteDescriptor(fd, buffer, count, done);
  done = 0;
  // Mirrors ReadDescriptor: the first bytes, up to the cut, really go out, so the other end sees a
  // truncated frame while the writer gets an error.
  if (FCut > 0 && count > 0) {
    if (const int error = TEnvWrapper::WriteDescriptor(fd, buffer, std::min(FCut, count), done)) return error;
  }
  return FError;
}

int TFaultEnv::PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) {
  if (Fails(TFaultOp::Poll, Text())) {
    ready = 0;
    // The flags are cleared because a caller reusing its items would otherwise act on the answers
    // of an earlier poll.
    for (TPollItem& item : items) item.CanRead = item.CanWrite = item.Closed = false;
    return FError;
  }
  return TEnvWrapper::PollDescriptors(items, timeoutMillis, ready);
}

int TFaultEnv::MakeSocketPair(int& first, int& second) {
  if (Fails(TFaultOp::SocketPair, Text())) {
    first = second = -1;
    return FError;
  }
  return TEnvWrapper::MakeSocketPair(first, second);
}

int TFaultEnv::DescriptorStatus(int fd, TFileStatus& status) {
  return Fails(TFaultOp::DescriptorCheck, Text()) ? FError : TEnvWrapper::DescriptorStatus(fd, status);
}

bool TFaultEnv::IsTerminal(int fd) {
  // There is no error to return here, so an injected failure can only show as false.
  return !Fails(TFaultOp::DescriptorCheck, Text()) && TEnvWrapper::IsTerminal(fd);
}

int TFaultEnv::SetTerminalEcho(int fd, bool on, bool& wasOn) {
  return Fails(TFaultOp::SetAttributes, Text()) ? FError : TEnvWrapper::SetTerminalEcho(fd, on, wasOn);
}

int TFaultEnv::LockDescriptor(int fd, bool wait) {
  return Fails(TFaultOp::Lock, Text()) ? FError : TEnvWrapper::LockDescriptor(fd, wait);
}
