// tarvozip: lists, tests, extracts and creates archives with the archive library, reading and
// writing them as it goes (memory stays flat whatever their size). Every message starts with
// "tarvozip:". The exit statuses are unzip's (Tools/TarvoZip/TarvoZipExitCodes.h): an entry
// that fails is named and the run goes on with the next, and the status is the most serious
// thing the run met.
//
// Divided into: the platform of the run (refusing every file operation once a stop signal has
// come, noting the files a cut left half written); the tally of the entries and the statuses
// of errors; the commands; main.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <set>

#include "Platform/Env.h"
#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Platform/Signals.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipErrors.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipReader.h"
#include "Shared/TarvoZipWriter.h"
#include "Tools/TarvoZip/TarvoZipExitCodes.h"
#include "Tools/TarvoZip/TarvoZipOptions.h"

namespace {
// tarvozip's own messages (the library's and the platform's come with their errors).
constexpr char SPassphraseNeeded[] =
    "%s 已加密，需要密码：请用 --passphrase、--passphrase-hex 或 --project-password 给出";
constexpr char SNoArchiveIn[] = "无法读取压缩文件“%s”：%s";
constexpr char SCannotMakeFolder[] = "无法创建文件夹“%s”。%s";
constexpr char SNothingMatched[] = "没有与 “%s” 匹配的项";
constexpr char SEmptyArchive[] = "压缩文件“%s”是空的，其中没有任何项";
constexpr char SInterrupted[] = "已被 %s 中断";
constexpr char SRemovedHalfFile[] = "已删除未写完的文件 “%s”";
constexpr char SSkippedParent[] = "跳过 “%s”：名称中的 “..” 会通向目录之外";
constexpr char SSkippedLink[] = "跳过 “%s”：路径上有符号链接";
constexpr char SSkippedArchive[] = "跳过 “%s”：它会覆盖正在读取的压缩文件";
constexpr char SBelowFolder[] = "“%s” 以路径分隔符开头，已去掉分隔符，解压到目录之下";

// How long a stop signal waits for the run to unwind before the process ends at once; the run
// notices it at the next piece it reads or writes, within milliseconds.
constexpr int kGraceSeconds = 10;

void Print(std::FILE* stream, const Text& text) { std::fwrite(text.data(), 1, text.size(), stream); }
void Say(const Text& message) { Print(stderr, "tarvozip: " + message + "\n"); }

bool IsDiskFull(int error) { return error == ENOSPC || error == EDQUOT; }

// ---- the platform of the run ----------------------------------------------------------------

// Set when an operation was refused because a stop signal had come: the run was cut short.
bool gInterrupted = false;

// Forwards to the instance it wraps (the system's). Once a stop signal has come, every open, read, write and
// size change is refused with EINTR, so that the library unwinds from the next piece it reads or writes as
// from any failed operation (the writer removing its file beside the archive). When an
// operation is refused so, or a write finds the disk full, the files open for writing then are
// noted: half written, they are removed once the run has unwound.
class TRunEnv : public TEnvWrapper {
 public:
  explicit TRunEnv(TEnv& target) : TEnvWrapper(target) {}

  std::unique_ptr<TEnvFile> OpenFile(const Text& path, TFileMode mode, int& error) override {
    if (Refuse(error)) return nullptr;
    std::unique_ptr<TEnvFile> file = TEnvWrapper::OpenFile(path, mode, error);
    if (!file) return nullptr;
    return std::make_unique<TRunFile>(*this, std::move(file), mode == TFileMode::OpenRead ? Text() : path);
  }

  // The files noted as half written, and forgotten here.
  std::set<Text> TakeHalfWritten() { return std::move(FHalfWritten); }

 private:
  class TRunFile : public TEnvFile {
   public:
    TRunFile(TRunEnv& env, std::unique_ptr<TEnvFile> file, Text writtenPath)
        : FEnv(env), FFile(std::move(file)), FPath(std::move(writtenPath)) {
      if (!FPath.empty()) FEnv.FWriting.insert(FPath);
    }
    ~TRunFile() override {
      if (!FPath.empty()) FEnv.FWriting.erase(FEnv.FWriting.find(FPath));
    }
    int Read(void* buffer, std::int64_t count, std::int64_t& done) override {
      int error = 0;
      return FEnv.Refuse(error) ? error : FFile->Read(buffer, count, done);
    }
    int Write(const void* buffer, std::int64_t count) override {
      int error = 0;
      return FEnv.Refuse(error) ? error : FEnv.Noted(FFile->Write(buffer, count));
    }
    int Seek(std::int64_t offset, int whence, std::int64_t& position) override {
      return FFile->Seek(offset, whence, position);
    }
    int Size(std::int64_t& size) override { return FFile->Size(size); }
    int SetSize(std::int64_t size) override {
      int error = 0;
      return FEnv.Refuse(error) ? error : FEnv.Noted(FFile->SetSize(size));
    }
    int Sync() override { return FEnv.Noted(FFile->Sync()); }
    int StartSync() override { return FEnv.Noted(FFile->StartSync()); }
    std::unique_ptr<TEnvVolume> Volume(int& error) override { return FFile->Volume(error); }
    int SetMode(std::uint32_t mode) override { return FFile->SetMode(mode); }
    int SetModified(std::int64_t seconds, std::int64_t nanoseconds) override {
      return FFile->SetModified(seconds, nanoseconds);
    }

   private:
    TRunEnv& FEnv;
    std::unique_ptr<TEnvFile> FFile;
    Text FPath;  // "" for a file opened for reading
  };

  // True (with EINTR in `error`) once a stop signal has come.
  bool Refuse(int& error) {
    if (TStopSignals::Received() == 0) return false;
    gInterrupted = true;
    NoteHalfWritten();
    error = EINTR;
    return true;
  }
  int Noted(int error) {
    if (IsDiskFull(error)) NoteHalfWritten();
    return error;
  }
  void NoteHalfWritten() { FHalfWritten.insert(FWriting.begin(), FWriting.end()); }

  std::multiset<Text> FWriting;  // the files open for writing now
  std::set<Text> FHalfWritten;
};

// ---- the tally of the entries and the statuses of errors -------------------------------------

// An error that ends the run with a status of its own; the message is said as it stands.
struct TRunEnd {
  int Code;
  Text Message;
};

// An encrypted entry met without any passphrase option: the entry cannot be decrypted, as with
// a wrong passphrase.
class EPassphraseNeeded : public Exception {
 public:
  explicit EPassphraseNeeded(const Text& name)
      : Exception(Format(SPassphraseNeeded, name), TErrorKind::ProjectData) {}
};

// What became of the entries the command took (those matching the mask).
struct TTally {
  std::uint64_t Matched = 0;
  std::uint64_t Done = 0;         // read or written without an error (skipped ones are not)
  std::uint64_t Warnings = 0;     // skipped for safety, or written with its leading separator dropped
  std::uint64_t Failed = 0;       // damaged, or their file could not be read or written
  std::uint64_t Unsupported = 0;  // a compression method or encryption the library does not read
  std::uint64_t Locked = 0;       // encrypted, and no passphrase given opens them

  // The most serious, in the order unzip ranks them: a bad passphrase only warns while any
  // entry was processed.
  int ExitCode() const {
    if (Failed) return kExitError;
    if (Unsupported) return kExitUnsupported;
    if (Locked) return Done ? kExitWarning : kExitBadPassword;
    if (Warnings) return kExitWarning;
    if (Matched == 0) return kExitNoMatch;
    return kExitSuccess;
  }
};

// The library tells a method it does not read by this message alone (before any data is read).
bool IsUnknownMethod(const std::exception& error, IZipFileEntry* entry) {
  const int method = Supports<IZipFileEntryEx>(entry)->GetMethod();
  return ErrorMessage(error) == Format(SZipUnknownMethod, method);
}

// Counts the error of one entry, said on standard error. Raises it again when it is not the
// entry's own (a bug, memory, a full disk, a stop signal): that ends the run.
void CountFailure(TTally& tally, const std::exception& error, IZipFileEntry* entry) {
  if (gInterrupted) throw;
  switch (ErrorKindOf(error)) {
    case TErrorKind::ProjectData:  // a wrong passphrase, or none
      ++tally.Locked;
      break;
    case TErrorKind::Damaged:
      ++(IsUnknownMethod(error, entry) ? tally.Unsupported : tally.Failed);
      break;
    case TErrorKind::Environment:
      if (IsDiskFull(ErrorCodeOf(error))) throw;
      ++tally.Failed;
      break;
    case TErrorKind::Bug:
    case TErrorKind::OutOfMemory:
      throw;
  }
  Say(ErrorMessage(error));
}

// The status of an error that ended the run: damage outside the entries' data is in the records
// that hold the archive together.
int ExitCodeOf(const std::exception& error, bool readingArchive) {
  if (gInterrupted) return kExitInterrupted;
  if (ErrorKindOf(error) == TErrorKind::Environment && IsDiskFull(ErrorCodeOf(error))) return kExitDiskFull;
  if (ErrorKindOf(error) == TErrorKind::Damaged && readingArchive) return kExitSevereError;
  return kExitError;
}

// Opens the file named on the command line for reading and closes it: one that is missing or
// cannot be opened ends the run with kExitNotFound, as unzip's "cannot find or open".
void RequireReadable(const Text& path) {
  try {
    TFileStream probe(path, TFileMode::OpenRead);
  } catch (const std::exception& error) {
    if (gInterrupted) throw;
    throw TRunEnd{kExitNotFound, ErrorMessage(error)};
  }
}

// ---- the commands ---------------------------------------------------------------------------

// The archive whose passphrase, password event and inflate limit the entries use.
ComPtr<IZipFile> ArchiveFor(const TOptions& options) {
  const ComPtr<IZipFile> archive = CreateZipFile(options.Passphrase.View());
  if (!options.HasPassphrase) {
    archive->SetOnPassword(
        [](IZipFileEntry* entry, Text&) { throw EPassphraseNeeded(entry->GetFileName()); });
  }
  if (options.HasInflateLimit) {
    TZipInflateLimit limit = Supports<IZipFileEx>(archive)->GetInflateLimit();
    limit.MinRatio = options.InflateLimit.MinRatio;
    Supports<IZipFileEx>(archive)->SetInflateLimit(limit);
  }
  return archive;
}

// Whether the file is an archive of no entries and no prefix, its end record alone (with its
// comment): the library does not load one, but unzip takes it for an empty archive.
bool IsLoneEndRecord(const Text& path) {
  constexpr std::int64_t kEndRecordSize = 22;
  const std::int64_t size = FileSize(path);
  if (size < kEndRecordSize || size > kEndRecordSize + 0xFFFF) return false;
  TFileStream file(path, TFileMode::OpenRead);
  std::uint8_t end[kEndRecordSize];
  if (file.Read(end, kEndRecordSize) != kEndRecordSize) return false;
  const auto le16 = [&](int at) { return end[at] | end[at + 1] << 8; };
  // Signature; no disk numbers, entries, central directory size or offset; the comment to the end.
  const bool zeros = std::all_of(end + 4, end + 20, [](std::uint8_t b) { return b == 0; });
  return end[0] == 'P' && end[1] == 'K' && end[2] == 5 && end[3] == 6 && zeros &&
         le16(20) == size - kEndRecordSize;
}

// The archive, its records checked. A file without any local header holds no archive: the
// message names it, and the status is unzip's for a file where it finds none. None: the file is
// an archive of no entries, told as such.
std::unique_ptr<TZipFileReader> OpenArchive(const TOptions& options) {
  const Text& path = options.Arguments[0];
  RequireReadable(path);
  try {
    return std::make_unique<TZipFileReader>(ArchiveFor(options), path);
  } catch (const std::exception& error) {
    if (gInterrupted || ErrorMessage(error) != SZipInvalidFormat) throw;
    if (IsLoneEndRecord(path)) return nullptr;
    throw TRunEnd{kExitNotFound, Format(SNoArchiveIn, path, ErrorMessage(error))};
  }
}

// An archive of no entries is told, as unzip warns of it, and leaves nothing to do.
bool WarnedEmpty(const TZipFileReader* reader, const TOptions& options) {
  if (reader && reader->Count() != 0) return false;
  Say(Format(SEmptyArchive, options.Arguments[0]));
  return true;
}

int List(const TOptions& options) {
  const std::unique_ptr<TZipFileReader> reader = OpenArchive(options);
  if (WarnedEmpty(reader.get(), options)) return kExitWarning;
  while (const ComPtr<IZipFileEntry> entry = reader->Next()) {
    const ComPtr<IZipFileEntryEx> wide = Supports<IZipFileEntryEx>(entry);
    const TDateTimeParts t = DecodeDateTime(entry->GetDateTime());
    Print(stdout, Format("%s\t%llu\t%llu\t%u\t%d\t%s\t%04d-%02d-%02d %02d:%02d:%02d\t%s\n",
                         entry->GetFileName(), static_cast<unsigned long long>(wide->GetUncompressedSize64()),
                         static_cast<unsigned long long>(wide->GetCompressedSize64()),
                         static_cast<unsigned>(wide->GetMethod()), entry->GetEncrypted() ? 1 : 0,
                         IntToHex(entry->GetCRC32(), 8), t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                         IntToHex(entry->GetAttributes(), 8)));
  }
  return kExitSuccess;
}

int Test(const TOptions& options) {
  const std::unique_ptr<TZipFileReader> reader = OpenArchive(options);
  if (WarnedEmpty(reader.get(), options)) return kExitWarning;
  TTally tally;
  while (const ComPtr<IZipFileEntry> entry = reader->Next()) {
    ++tally.Matched;
    try {
      TestEntryData(entry.Get());
      ++tally.Done;
    } catch (const std::exception& error) {
      CountFailure(tally, error, entry.Get());
    }
  }
  return tally.ExitCode();
}

// The warning for an entry that was not written where its name says.
Text OutcomeWarning(TZipExtractOutcome outcome, const Text& name) {
  switch (outcome) {
    case TZipExtractOutcome::ParentComponent:
      return Format(SSkippedParent, name);
    case TZipExtractOutcome::ThroughLink:
      return Format(SSkippedLink, name);
    case TZipExtractOutcome::OverArchive:
      return Format(SSkippedArchive, name);
    case TZipExtractOutcome::BelowFolder:
      return Format(SBelowFolder, name);
    case TZipExtractOutcome::Written:
    case TZipExtractOutcome::NotMatched:
      break;
  }
  return Text();
}

// The extraction folder is made before any entry goes in: one that cannot be made ends the run,
// instead of failing every entry.
void MakeFolder(const Text& folder) {
  if (folder.empty() || DirectoryExists(folder) || ForceDirectories(folder)) return;
  const int error = errno;
  throw EInOutError(Format(SCannotMakeFolder, folder, SystemErrorText(error)), error);
}

int Extract(const TOptions& options) {
  const std::unique_ptr<TZipFileReader> reader = OpenArchive(options);
  if (WarnedEmpty(reader.get(), options)) return kExitWarning;
  MakeFolder(options.Arguments[1]);
  TZipExtraction extraction(options.Arguments[1], options.Mask);
  extraction.Protect(options.Arguments[0]);
  TTally tally;
  while (const ComPtr<IZipFileEntry> entry = reader->Next()) {
    TZipExtractOutcome outcome;
    try {
      outcome = extraction.Extract(entry.Get());
    } catch (const std::exception& error) {
      ++tally.Matched;  // the mask is compared before anything can fail
      CountFailure(tally, error, entry.Get());
      continue;
    }
    if (outcome == TZipExtractOutcome::NotMatched) continue;
    ++tally.Matched;
    if (!IsSkipped(outcome)) ++tally.Done;
    const Text warning = OutcomeWarning(outcome, entry->GetFileName());
    if (warning.empty()) continue;
    Say(warning);
    ++tally.Warnings;  // as unzip's warnings: everything else was extracted
  }
  extraction.Commit();
  if (tally.Matched == 0) Say(Format(SNothingMatched, options.Mask));
  return tally.ExitCode();
}

int Create(const TOptions& options) {
  // The paths named are opened before anything is written: one that cannot be is not found.
  for (size_t i = 1; i < options.Arguments.size(); ++i) {
    if (!DirectoryExists(options.Arguments[i])) RequireReadable(options.Arguments[i]);
  }
  if (!options.PrefixFile.empty()) RequireReadable(options.PrefixFile);
  const ComPtr<IZipFile> settings = CreateZipFile(options.Passphrase.View());
  if (options.Level >= 0) settings->SetCompressionLevel(static_cast<TZipCompressionLevel>(options.Level));
  if (options.HasComment) settings->SetComment(options.Comment);
  if (!options.PrefixFile.empty()) {
    TMemoryStream prefix;
    prefix.LoadFromFile(options.PrefixFile);
    settings->SetPrefixData(prefix.Bytes());
  }
  TZipFileWriter writer(settings, options.Arguments[0]);
  for (size_t i = 1; i < options.Arguments.size(); ++i) writer.AddPath(options.Arguments[i]);
  writer.Finish();
  return kExitSuccess;
}

int Run(const TOptions& options) {
  if (options.Command == "list") return List(options);
  if (options.Command == "test") return Test(options);
  if (options.Command == "extract") return Extract(options);
  return Create(options);
}

// Runs the command on the run's platform; what a cut left half written is removed.
int RunCut(const TOptions& options) {
  TRunEnv env(CurrentEnv());
  const TScopedEnv scoped(env);
  int status = kExitSuccess;
  try {
    status = Run(options);
  } catch (const TRunEnd& end) {
    Say(end.Message);
    status = end.Code;
  } catch (const std::exception& error) {
    if (!gInterrupted) Say(ErrorMessage(error));
    status = ExitCodeOf(error, options.Command != "create");
  }
  if (gInterrupted) {
    Say(Format(SInterrupted, SignalName(TStopSignals::Received())));
    status = kExitInterrupted;
  }
  for (const Text& path : env.TakeHalfWritten()) {
    if (env.Target().DiscardFile(path) == 0) Say(Format(SRemovedHalfFile, path));
  }
  return status;
}
}  // namespace

int main(int argc, char** argv) {
  Randomize();
  TOptions options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const TUsageError& error) {
    Say(error.Message);
    return kExitUsage;
  }
  if (options.Action == TOptions::TAction::Help) {
    Print(stdout, HelpText());
    return kExitSuccess;
  }
  if (options.Action == TOptions::TAction::Version) {
    Print(stdout, VersionText());
    return kExitSuccess;
  }
  const TStopSignals signals(TStopSignals::Mode::Graceful, kGraceSeconds);
  return RunCut(options);
}
