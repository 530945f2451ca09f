// The fault-injecting platform instance and its open files.
#include "Platform/Faults.h"

#include <cerrno>

#include "Platform/Exceptions.h"
#include "Platform/Messages.h"

namespace {
// Stands between the caller and a file the target opened. Its operations first ask the
// environment's predicate about the path used at opening; a true answer returns the chosen error
// number and leaves the wrapped file untouched, otherwise the call goes through. Seek and Volume
// have no fault operation and pass straight on. The file keeps a reference to its TFaultEnv, which
// must therefore outlive it.
class TFaultFile final : public TEnvFile {
 public:
  TFaultFile(const TFaultEnv& env, Text path, std::unique_ptr<TEnvFile> file)
      : FEnv(env), FPath(std::move(path)), FFile(std::move(file)) {}

  int Read(void* buffer, std::int64_t count, std::int64_t& done) override {
    // Cleared before the predicate is asked, so that an injected failure reports no bytes read
    // instead of a stale count.
    done = 0;
    return Fails(TFaultOp::Read) ? FEnv.Error() : FFile->Read(buffer, count, done);
  }
  int Write(const void* buffer, std::int64_t count) override {
    return Fails(TFaultOp::Write) ? FEnv.Error() : FFile->Write(buffer, count);
  }
  int Seek(std::int64_t offset, int whence, std::int64_t& position) override {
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

// `shouldFail` must hold a callable: Fails invokes it unchecked, and an empty std::function throws
// std::bad_function_call. `error` must not be 0, which callers read as success.
TFaultEnv::TFaultEnv(TEnv& target, TFaultPredicate shouldFail, int error)
    : TEnvWrapper(target), FShouldFail(std::move(shouldFail)), FError(error) {}

TFaultEnv::~TFaultEnv() = default;

std::unique_ptr<TEnvFile> TFaultEnv::OpenFile(const Text& path, TFileMode mode, int& error) {
  if (Fails(mode == TFileMode::Create ? TFaultOp::CreateFile : TFaultOp::OpenFile, path)) {
    error = FError;
    return nullptr;
  }
  std::unique_ptr<TEnvFile> file = TEnvWrapper::OpenFile(path, mode, error);
  // The target's own failure passes through with no wrapper made.
  if (!file) return nullptr;
  return std::make_unique<TFaultFile>(*this, path, std::move(file));
}

int TFaultEnv::Stat(const Text& path, bool followLinks, TFileStatus& status) {
  return Fails(TFaultOp::Stat, path) ? FError : TEnvWrapper::Stat(path, followLinks, status);
}

int TFaultEnv::ListFolder(const Text& path, std::vector<Text>& names) {
  if (Fails(TFaultOp::ListFolder, path)) {
    // Drops names left from an earlier call, so that a failed listing cannot look like a partial
    // one.
    names.clear();
    return FError;
  }
  return TEnvWrapper::ListFolder(path, names);
}

int TFaultEnv::DeleteFile(const Text& path) {
  return Fails(TFaultOp::Delete, path) ? FError : TEnvWrapper::DeleteFile(path);
}

int TFaultEnv::RenameFile(const Text& from, const Text& to) {
  // The predicate sees the new name, not the old one. A predicate on "/d/x" thus also fails the
  // rename from "/d/.x.12-0.tmp" that ends a TFileReplacement of "/d/x".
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
  // Shares its operation with Stat, so a predicate cannot tell the two apart for the same path.
  if (Fails(TFaultOp::Stat, path)) {
    error = FError;
    return Text();
  }
  return TEnvWrapper::RealPath(path, error);
}

TModuleHandle TFaultEnv::LoadLibrary(const Text& fileName, Text& error) {
  if (Fails(TFaultOp::LoadLibrary, fileName)) {
    // This call reports failure as text, not as a number, so the injected error is put into words
    // here.
    error = Format(PlatformText::LoadLibraryFailed, fileName, SystemErrorText(FError));
    return TModuleHandle{};
  }
  return TEnvWrapper::LoadLibrary(fileName, error);
}
