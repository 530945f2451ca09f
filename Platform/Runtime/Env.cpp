// The platform interface's shared parts: the current instance of the process, the forwarding
// wrapper, and the copy built from the interface's own operations.
#include "Platform/Env.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

// Keeps the process's active TEnv and the code that its environments share. CurrentEnv gives the
// installed instance, or PosixEnv() while none is set. A TEnvWrapper hands its calls to FTarget
// unchanged, except CopyFile, which runs TEnv::CopyFile on the wrapper itself, so that each step
// goes through the overrides of a derived class. That copy fills a file named by TempNameBeside
// and then renames it into place; IsTempName recognises such names by their shape.
TEnvVolume::~TEnvVolume() = default;
TEnvFile::~TEnvFile() = default;
TEnv::~TEnv() = default;
TEnvWrapper::~TEnvWrapper() = default;

namespace {
// Null stands for PosixEnv(). The pointer is not owned: nothing here deletes the instance.
std::atomic<TEnv*> gCurrentEnv{nullptr};
// Atomic, so that threads making names at the same time draw different numbers.
std::atomic<unsigned> gTempCounter{0};
constexpr std::string_view kTempPrefix = ".kpj5-";
constexpr std::string_view kTempSuffix = ".tmp";

// Copies the bytes of `in` to `out`; the first error number, 0 on success.
int CopyBytes(TEnvFile& in, TEnvFile& out) {
  constexpr std::int64_t kChunk = 1 << 16;
  char buffer[kChunk];
  for (;;) {
    std::int64_t done = 0;
    if (const int error = in.Read(buffer, kChunk, done)) return error;
    // A read of no bytes without an error is the end: 150000 bytes arrive from a file as 65536,
    // 65536 and 18928, then 0.
    if (done == 0) return 0;
    if (const int error = out.Write(buffer, done)) return error;
  }
}
}  // namespace

// `to` is not touched before the final rename, so a copy that fails earlier leaves an existing
// file there as it was.
int TEnv::CopyFile(const Text& from, const Text& to) {
  TFileStatus status;
  if (const int error = Stat(from, true, status)) return error;
  if (status.IsFolder) return EISDIR;
  int error = 0;
  const std::unique_ptr<TEnvFile> in = OpenFile(from, TFileMode::OpenRead, error);
  if (!in) return error;
  // In the same folder as `to`, because a rename cannot cross file systems.
  const Text temp = TempNameBeside(to);
  std::unique_ptr<TEnvFile> out = OpenFile(temp, TFileMode::Create, error);
  if (!out) return error;
  error = CopyBytes(*in, *out);
  // The mask drops the setuid, setgid and sticky bits: 04755 becomes 0755.
  if (!error) error = out->SetMode(status.Mode & 0777);
  // Set after the last write, since writing would move the time on again.
  if (!error) error = out->SetModified(status.ModifiedSeconds, status.ModifiedNanoseconds);
  // Closes the copy before it gets its final name.
  out.reset();
  if (!error) error = RenameFile(temp, to);
  // The result is ignored, so that the caller gets the error that stopped the copy.
  if (error) DiscardFile(temp);
  return error;
}

// For "/data/a" in process 812 with the counter at 3 this gives "/data/.kpj5-812-3.tmp". A path
// without a slash gives a bare name, relative to the current folder.
Text TempNameBeside(const Text& path) {
  const size_t slash = path.rfind('/');
  const Text folder = slash == Text::npos ? Text() : path.substr(0, slash + 1);
  return folder + Text(kTempPrefix) + std::to_string(CurrentEnv().CurrentProcessId()) + "-" +
         std::to_string(gTempCounter++) + Text(kTempSuffix);
}

// Takes a bare name; one with a folder in front fails the prefix test.
bool IsTempName(std::string_view name) {
  // At least 11 bytes are needed (6 + 4 and one between), which also keeps the subtractions below
  // from wrapping.
  if (name.size() <= kTempPrefix.size() + kTempSuffix.size() ||
      name.substr(0, kTempPrefix.size()) != kTempPrefix ||
      name.substr(name.size() - kTempSuffix.size()) != kTempSuffix)
    return false;
  const std::string_view middle =
      name.substr(kTempPrefix.size(), name.size() - kTempPrefix.size() - kTempSuffix.size());
  const size_t dash = middle.find('-');
  const auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The split is at the first dash, so "812-3" passes, while "812-" has an empty part and
  // "812-3-4" leaves a dash in the second.
  return dash != std::string_view::npos && digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

int TEnv::DiscardFile(const Text& path) { return DeleteFile(path); }

// ---- the wrapper --------------------------------------------------------------------------

std::unique_ptr<TEnvFile> TEnvWrapper::OpenFile(const Text& path, TFileMode mode, int& error) {
  return FTarget.OpenFile(path, mode, error);
}
int TEnvWrapper::Stat(const Text& path, bool followLinks, TFileStatus& status) {
  return FTarget.Stat(path, followLinks, status);
}
int TEnvWrapper::ListFolder(const Text& path, std::vector<Text>& names) {
  return FTarget.ListFolder(path, names);
}
int TEnvWrapper::DeleteFile(const Text& path) { return FTarget.DeleteFile(path); }
// Goes to the target's own DiscardFile, so a derived wrapper that overrides only DeleteFile does
// not see discards.
int TEnvWrapper::DiscardFile(const Text& path) { return FTarget.DiscardFile(path); }
int TEnvWrapper::RenameFile(const Text& from, const Text& to) { return FTarget.RenameFile(from, to); }
int TEnvWrapper::CreateFolder(const Text& path, std::uint32_t mode) {
  return FTarget.CreateFolder(path, mode);
}
int TEnvWrapper::RemoveFolder(const Text& path) { return FTarget.RemoveFolder(path); }
int TEnvWrapper::SetMode(const Text& path, std::uint32_t mode) { return FTarget.SetMode(path, mode); }
// The copy is built from this wrapper's operations, so that what the wrapper changes applies
// to each step of it.
int TEnvWrapper::CopyFile(const Text& from, const Text& to) { return TEnv::CopyFile(from, to); }
Text TEnvWrapper::RealPath(const Text& path, int& error) { return FTarget.RealPath(path, error); }
Text TEnvWrapper::CurrentFolder() { return FTarget.CurrentFolder(); }
std::int64_t TEnvWrapper::NowMicros() { return FTarget.NowMicros(); }
std::uint32_t TEnvWrapper::CurrentProcessId() { return FTarget.CurrentProcessId(); }
std::uint32_t TEnvWrapper::CurrentUserId() { return FTarget.CurrentUserId(); }
Text TEnvWrapper::ExecutableFileName() { return FTarget.ExecutableFileName(); }
bool TEnvWrapper::GetEnvironmentVariable(const Text& name, Text& value) {
  return FTarget.GetEnvironmentVariable(name, value);
}
bool TEnvWrapper::ProcessExists(std::uint32_t processId) { return FTarget.ProcessExists(processId); }
int TEnvWrapper::StartProcess(const TProcessOptions& options, TProcessHandle& process) {
  return FTarget.StartProcess(options, process);
}
int TEnvWrapper::WaitProcess(TProcessHandle& process, int timeoutMillis, TProcessEnd& end) {
  return FTarget.WaitProcess(process, timeoutMillis, end);
}
int TEnvWrapper::SignalProcess(const TProcessHandle& process, int signal) {
  return FTarget.SignalProcess(process, signal);
}
int TEnvWrapper::OpenDescriptor(const Text& path, const TDescriptorOptions& options, int& fd) {
  return FTarget.OpenDescriptor(path, options, fd);
}
int TEnvWrapper::CloseDescriptor(int fd) { return FTarget.CloseDescriptor(fd); }
int TEnvWrapper::ReadDescriptor(int fd, void* buffer, std::size_t count, std::size_t& done) {
  return FTarget.ReadDescriptor(fd, buffer, count, done);
}
int TEnvWrapper::WriteDescriptor(int fd, const void* buffer, std::size_t count, std::size_t& done) {
  return FTarget.WriteDescriptor(fd, buffer, count, done);
}
int TEnvWrapper::PollDescriptors(std::span<TPollItem> items, int timeoutMillis, int& ready) {
  return FTarget.PollDescriptors(items, timeoutMillis, ready);
}
int TEnvWrapper::MakeSocketPair(int& first, int& second) { return FTarget.MakeSocketPair(first, second); }
int TEnvWrapper::DescriptorStatus(int fd, TFileStatus& status) {
  return FTarget.DescriptorStatus(fd, status);
}
bool TEnvWrapper::IsTerminal(int fd) { return FTarget.IsTerminal(fd); }
int TEnvWrapper::SetTerminalEcho(int fd, bool on, bool& wasOn) {
  return FTarget.SetTerminalEcho(fd, on, wasOn);
}
int TEnvWrapper::LockDescriptor(int fd, bool wait) { return FTarget.LockDescriptor(fd, wait); }
TModuleHandle TEnvWrapper::LoadLibrary(const Text& fileName, Text& error) {
  return FTarget.LoadLibrary(fileName, error);
}
void TEnvWrapper::FreeLibrary(TModuleHandle& module) { FTarget.FreeLibrary(module); }
void* TEnvWrapper::GetProcAddress(const TModuleHandle& module, const Text& name) {
  return FTarget.GetProcAddress(module, name);
}
Text TEnvWrapper::ModuleFileNameOf(const void* address) { return FTarget.ModuleFileNameOf(address); }
std::uintptr_t TEnvWrapper::ModuleBaseOf(const void* address) { return FTarget.ModuleBaseOf(address); }

// ---- the current instance -----------------------------------------------------------------

TEnv& CurrentEnv() {
  // Acquire pairs with the exchange in SetCurrentEnv: a thread that sees the new pointer also sees
  // the instance fully built.
  TEnv* env = gCurrentEnv.load(std::memory_order_acquire);
  return env ? *env : PosixEnv();
}

// Null brings PosixEnv() back. The result is never null and can be passed in again to restore the
// earlier instance. References already taken from CurrentEnv still point to the old one, so it
// must outlive their use.
TEnv* SetCurrentEnv(TEnv* env) {
  TEnv* previous = gCurrentEnv.exchange(env, std::memory_order_acq_rel);
  return previous ? previous : &PosixEnv();
}
