// tarvozip: lists, tests, extracts and creates archives with the archive library, reading and
// writing them as it goes (memory stays flat whatever their size). Every message starts with
// "tarvozip:". Exit status 0 on success, 1 on an archive or file error or when an entry was
// skipped for safety, 2 on a usage error.
#include <cstdio>
#include <exception>

#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipReader.h"
#include "Shared/TarvoZipWriter.h"
#include "Tools/TarvoZip/TarvoZipOptions.h"

namespace {
// An encrypted entry met without any passphrase option.
class EPassphraseNeeded : public Exception {
 public:
  explicit EPassphraseNeeded(const Text& name)
      : Exception(Format(
            "%s 已加密，需要密码：请用 --passphrase、--passphrase-hex 或 --project-password 给出", name)) {}
};

void Print(std::FILE* stream, const Text& text) { std::fwrite(text.data(), 1, text.size(), stream); }
void Say(const Text& message) { Print(stderr, "tarvozip: " + message + "\n"); }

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

int List(const TOptions& options) {
  TZipFileReader reader(ArchiveFor(options), options.Arguments[0]);
  while (const ComPtr<IZipFileEntry> entry = reader.Next()) {
    const ComPtr<IZipFileEntryEx> wide = Supports<IZipFileEntryEx>(entry);
    const TDateTimeParts t = DecodeDateTime(entry->GetDateTime());
    Print(stdout, Format("%s\t%llu\t%llu\t%u\t%d\t%s\t%04d-%02d-%02d %02d:%02d:%02d\t%s\n",
                         entry->GetFileName(), static_cast<unsigned long long>(wide->GetUncompressedSize64()),
                         static_cast<unsigned long long>(wide->GetCompressedSize64()),
                         static_cast<unsigned>(wide->GetMethod()), entry->GetEncrypted() ? 1 : 0,
                         IntToHex(entry->GetCRC32(), 8), t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second,
                         IntToHex(entry->GetAttributes(), 8)));
  }
  return 0;
}

int Test(const TOptions& options) {
  TZipFileReader reader(ArchiveFor(options), options.Arguments[0]);
  while (const ComPtr<IZipFileEntry> entry = reader.Next()) TestEntryData(entry.Get());
  return 0;
}

// The warning for an entry that was not written where its name says.
Text OutcomeWarning(TZipExtractOutcome outcome, const Text& name) {
  switch (outcome) {
    case TZipExtractOutcome::ParentComponent:
      return Format("跳过 “%s”：名称中的 “..” 会通向目录之外", name);
    case TZipExtractOutcome::ThroughLink:
      return Format("跳过 “%s”：路径上有符号链接", name);
    case TZipExtractOutcome::OverArchive:
      return Format("跳过 “%s”：它会覆盖正在读取的压缩文件", name);
    case TZipExtractOutcome::BelowFolder:
      return Format("“%s” 以路径分隔符开头，已去掉分隔符，解压到目录之下", name);
    case TZipExtractOutcome::Written:
    case TZipExtractOutcome::NotMatched:
      break;
  }
  return Text();
}

int Extract(const TOptions& options) {
  const Text& path = options.Arguments[0];
  TZipFileReader reader(ArchiveFor(options), path);
  TZipExtraction extraction(options.Arguments[1], options.Mask);
  extraction.Protect(path);
  int status = 0;
  while (const ComPtr<IZipFileEntry> entry = reader.Next()) {
    const TZipExtractOutcome outcome = extraction.Extract(entry.Get());
    const Text warning = OutcomeWarning(outcome, entry->GetFileName());
    if (warning.empty()) continue;
    Say(warning);
    status = 1;  // as unzip does for its warnings: everything else was extracted
  }
  extraction.Commit();
  return status;
}

int Create(const TOptions& options) {
  const ComPtr<IZipFile> settings = CreateZipFile(options.Passphrase.View());
  if (options.Level >= 0) settings->SetCompressionLevel(static_cast<TZipCompressionLevel>(options.Level));
  if (options.HasComment) settings->SetComment(options.Comment);
  if (!options.PrefixFile.empty()) {
    TMemoryStream prefix;
    prefix.LoadFromFile(options.PrefixFile);
    settings->SetPrefixData(prefix.Bytes());
  }
  // A path that cannot be read is named (by the file layer) before anything is written.
  for (size_t i = 1; i < options.Arguments.size(); ++i) {
    if (!DirectoryExists(options.Arguments[i])) TFileStream probe(options.Arguments[i], TFileMode::OpenRead);
  }
  TZipFileWriter writer(settings, options.Arguments[0]);
  for (size_t i = 1; i < options.Arguments.size(); ++i) writer.AddPath(options.Arguments[i]);
  writer.Finish();
  return 0;
}

int Run(const TOptions& options) {
  if (options.Command == "list") return List(options);
  if (options.Command == "test") return Test(options);
  if (options.Command == "extract") return Extract(options);
  return Create(options);
}
}  // namespace

int main(int argc, char** argv) {
  Randomize();
  TOptions options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const TUsageError& error) {
    Say(error.Message);
    Print(stderr, kUsage);
    return 2;
  }
  if (options.Action == TOptions::TAction::Help) {
    Print(stdout, HelpText());
    return 0;
  }
  if (options.Action == TOptions::TAction::Version) {
    Print(stdout, VersionText());
    return 0;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    Say(ErrorMessage(error));
    return 1;
  }
}
