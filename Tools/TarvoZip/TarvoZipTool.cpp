// tarvozip: lists, tests, extracts and creates archives with the archive library. Exit status
// 0 on success, 1 on an archive or file error (the library's message on standard error), 2 on
// a usage error.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "Common/KPJ5EncryptUtils.h"
#include "Platform/FileSystem.h"
#include "Platform/Random.h"
#include "Platform/Streams.h"
#include "Shared/TarvoZipFile.h"
#include "Shared/TarvoZipFileImpl.h"

namespace {
constexpr char kUsage[] =
    "usage: tarvozip list    [PW] ARCHIVE\n"
    "       tarvozip test    [PW] ARCHIVE\n"
    "       tarvozip extract [PW] [--mask MASK] ARCHIVE FOLDER\n"
    "       tarvozip create  [PW] [--level CODE] [--comment TEXT] [--prefix-file FILE] ARCHIVE PATH...\n"
    "PW:    --passphrase TEXT | --passphrase-hex HEX | --project-password TEXT\n";

struct TUsageError {
  Text Message;
};

struct TOptions {
  Text Command;
  bool HasPassphrase = false;
  Text Passphrase;
  Text Mask;
  int Level = -1;
  bool HasComment = false;
  Text Comment;
  Text PrefixFile;
  std::vector<Text> Arguments;
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Text DecodeHex(const Text& hex) {
  if (hex.size() % 2 != 0) throw TUsageError{"--passphrase-hex needs an even number of hexadecimal digits"};
  Text bytes;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int high = HexDigit(hex[i]);
    const int low = HexDigit(hex[i + 1]);
    if (high < 0 || low < 0) throw TUsageError{"--passphrase-hex takes hexadecimal digits only"};
    bytes += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

TOptions ParseArguments(int argc, char** argv) {
  if (argc < 2) throw TUsageError{};
  TOptions options;
  options.Command = argv[1];
  if (options.Command != "list" && options.Command != "test" && options.Command != "extract" &&
      options.Command != "create") {
    throw TUsageError{Format("unknown command \"%s\"", options.Command)};
  }
  bool optionsEnded = false;
  for (int i = 2; i < argc; ++i) {
    const Text arg = argv[i];
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      options.Arguments.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (i + 1 >= argc) throw TUsageError{Format("%s needs a value", arg)};
    const Text value = argv[++i];
    const bool creating = options.Command == "create";
    if (arg == "--passphrase" || arg == "--passphrase-hex" || arg == "--project-password") {
      if (options.HasPassphrase) throw TUsageError{"give one passphrase option only"};
      options.HasPassphrase = true;
      if (arg == "--passphrase") {
        options.Passphrase = value;
      } else if (arg == "--passphrase-hex") {
        options.Passphrase = DecodeHex(value);
      } else {
        options.Passphrase = TKPJ5EncryptUtils::EncryptPassword(value);
      }
    } else if (arg == "--mask" && options.Command == "extract") {
      options.Mask = value;
    } else if (arg == "--level" && creating) {
      char* end = nullptr;
      const long level = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || level < 0 || level > 12) {
        throw TUsageError{"--level takes a compression level code from 0 to 12"};
      }
      options.Level = static_cast<int>(level);
    } else if (arg == "--comment" && creating) {
      options.HasComment = true;
      options.Comment = value;
    } else if (arg == "--prefix-file" && creating) {
      options.PrefixFile = value;
    } else {
      throw TUsageError{Format("unknown option %s for %s", arg, options.Command)};
    }
  }
  const size_t count = options.Arguments.size();
  const bool countOk = options.Command == "create"    ? count >= 2
                       : options.Command == "extract" ? count == 2
                                                      : count == 1;
  if (!countOk) throw TUsageError{"wrong number of arguments"};
  return options;
}

int List(const TOptions& options) {
  const ComPtr<IZipFile> archive = OpenZipFile(options.Arguments[0], options.Passphrase);
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) {
    const ComPtr<IZipFileEntry> entry = archive->GetEntry(i);
    const TDateTimeParts t = DecodeDateTime(entry->GetDateTime());
    const TZipFileEntry* own = AsZipFileEntry(entry.Get());  // a loaded archive holds only these
    const Text line =
        Format("%s\t%u\t%u\t%u\t%d\t%s\t%04d-%02d-%02d %02d:%02d:%02d\t%s\n", entry->GetFileName(),
               entry->GetUncompressedSize(), entry->GetCompressedSize(), static_cast<unsigned>(own->Method()),
               entry->GetEncrypted() ? 1 : 0, IntToHex(entry->GetCRC32(), 8), t.Year, t.Month, t.Day, t.Hour,
               t.Minute, t.Second, IntToHex(entry->GetAttributes(), 8));
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

int Test(const TOptions& options) {
  const ComPtr<IZipFile> archive = OpenZipFile(options.Arguments[0], options.Passphrase);
  for (std::int32_t i = 0; i < archive->GetCount(); ++i) TestEntryData(archive->GetEntry(i).Get());
  return 0;
}

int Extract(const TOptions& options) {
  const ComPtr<IZipFile> archive = OpenZipFile(options.Arguments[0], options.Passphrase);
  archive->ExtractToFolder(options.Arguments[1], options.Mask);
  return 0;
}

// The entry name of a path given on the command line: relative to the current folder, without
// the ".." steps of a path outside it (as zip names them).
Text EntryPrefixOf(const Text& path) {
  Text name = ZipRelativePath(ExcludeTrailingPathDelimiter(path), "./");
  while (name.compare(0, 3, "../") == 0) name.erase(0, 3);
  if (name == "..") name.clear();
  name = ExcludeTrailingPathDelimiter(name);
  return name == "/" ? Text() : name;
}

int Create(const TOptions& options) {
  const ComPtr<IZipFile> archive = CreateZipFile(options.Passphrase);
  if (options.Level >= 0) archive->SetCompressionLevel(static_cast<TZipCompressionLevel>(options.Level));
  if (options.HasComment) archive->SetComment(options.Comment);
  if (!options.PrefixFile.empty()) {
    TMemoryStream prefix;
    prefix.LoadFromFile(options.PrefixFile);
    archive->SetPrefixData(prefix.Bytes());
  }
  for (size_t i = 1; i < options.Arguments.size(); ++i) {
    const Text& path = options.Arguments[i];
    const Text prefix = EntryPrefixOf(path);
    if (DirectoryExists(path)) {
      const Text full = ExcludeTrailingPathDelimiter(ExpandFileName(path));
      if (!prefix.empty()) {
        const ComPtr<IZipFileEntry> folder = archive->AddEntry(prefix + "/");
        folder->SetAttributes(static_cast<std::uint32_t>(FileGetAttr(path) & 0xFF));
        folder->SetDateTime(FileAge(path));
      }
      archive->AddFolder(path, full.substr(0, full.size() - prefix.size()), true, Text(), 0);
    } else if (!archive->AddFromFile(prefix, path)) {
      TFileStream probe(path, TFileMode::OpenRead);  // raises the file layer's error
      throw EFOpenError(Format("Cannot open file \"%s\". Not a file", path));
    }
  }
  archive->SaveToFile(options.Arguments[0]);
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  Randomize();
  TOptions options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const TUsageError& error) {
    if (!error.Message.empty()) std::fprintf(stderr, "tarvozip: %s\n", error.Message.c_str());
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", ErrorMessage(error).c_str());
    return 1;
  }
  try {
    if (options.Command == "list") return List(options);
    if (options.Command == "test") return Test(options);
    if (options.Command == "extract") return Extract(options);
    return Create(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", ErrorMessage(error).c_str());
    return 1;
  }
}
