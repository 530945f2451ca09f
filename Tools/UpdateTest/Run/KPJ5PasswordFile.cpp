// The password file: read once, checked before a byte of it is used, held in secret texts.
#include "Tools/UpdateTest/Run/KPJ5PasswordFile.h"

#include <cerrno>

#include "Common/KPJ5EncryptUtils.h"
#include "Platform/Env.h"
#include "Platform/Exceptions.h"
#include "Platform/FileDescriptor.h"
#include "Platform/Memory.h"
#include "Shared/TarvoDigest.h"
#include "Tools/UpdateTest/Report/KPJ5ListFileLines.h"
#include "Tools/UpdateTest/Report/KPJ5ToolText.h"

namespace {
constexpr char kFingerprintLabel[] = "kpj5-password-file";
}  // namespace

TKPJ5PasswordFile::TKPJ5PasswordFile(const Text& fileName) {
  // The checks are made on the open file itself, so that what was checked is what is read.
  TEnv& env = CurrentEnv();
  TDescriptorOptions options;
  options.NoWait = true;  // a FIFO in its place is refused, not waited for
  int fd = -1;
  if (const int error = env.OpenDescriptor(fileName, options, fd))
    throw EInOutError(Format(KPJ5Text::PasswordFileUnreadable, fileName, SystemErrorText(error)), error);
  const TFileDescriptor file(fd);
  TFileStatus status;
  if (const int error = env.DescriptorStatus(file.Get(), status))
    throw EInOutError(Format(KPJ5Text::PasswordFileUnreadable, fileName, SystemErrorText(error)), error);
  if (!status.IsRegular)
    throw Exception(Format(KPJ5Text::PasswordFileNotRegular, fileName), TErrorKind::Environment);
  if (status.Owner != env.CurrentUserId())
    throw Exception(Format(KPJ5Text::PasswordFileNotOwned, fileName), TErrorKind::Environment);
  if ((status.Mode & 077) != 0)
    throw Exception(Format(KPJ5Text::PasswordFileNotPrivate, fileName), TErrorKind::Environment);

  TSecretText content;
  char buffer[4096];
  for (;;) {
    std::size_t count = 0;
    if (const int error = env.ReadDescriptor(file.Get(), buffer, sizeof buffer, count)) {
      WipeBytes(buffer, sizeof buffer);
      throw EInOutError(Format(KPJ5Text::PasswordFileUnreadable, fileName, SystemErrorText(error)), error);
    }
    content.Append(std::string_view(buffer, count));
    if (count < sizeof buffer) break;
  }
  WipeBytes(buffer, sizeof buffer);
  Parse(content.View(), fileName);
}

void TKPJ5PasswordFile::Parse(std::string_view content, const Text& fileName) {
  FFileName = fileName;
  FContent.Assign(content);
  ForEachListFileLine(content, [&](std::string_view line, int number) {
    const size_t tab = line.find('\t');
    // A NUL byte would end the pattern early for the matcher, which would then take paths that
    // the line does not name.
    if (tab == std::string_view::npos || tab == 0 || line.substr(0, tab).find('\0') != std::string_view::npos)
      throw Exception(Format(KPJ5Text::PasswordFileBadLine, fileName, number), TErrorKind::Damaged);
    TEntry entry{TKPJ5PathGlob(Text(line.substr(0, tab)), TKPJ5PathGlob::TCase::Exact), {}};
    // The password is everything after the first TAB, exactly: blanks and further TABs too.
    entry.Password.Assign(line.substr(tab + 1));
    FEntries.push_back(std::move(entry));
  });
}

bool TKPJ5PasswordFile::Find(const Text& relativePath, TSecretText& password) const {
  for (const TEntry& entry : FEntries) {
    if (entry.Pattern.Matches(relativePath)) {
      password = entry.Password;
      return true;
    }
  }
  return false;
}

Text TKPJ5PasswordFile::Fingerprint(std::string_view salt) const {
  const TTripleDESKey& passwordKey = TKPJ5EncryptUtils::PasswordKey();
  Text label(kFingerprintLabel, sizeof kFingerprintLabel);  // the NUL after the label included
  label.append(salt);
  TSHA256Digest key = HMACSHA256(
      std::string_view(reinterpret_cast<const char*>(passwordKey.data()), passwordKey.size()), label);
  const TSHA256Digest mac =
      HMACSHA256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), FContent.View());
  WipeBytes(key.data(), key.size());
  return DigestHex(mac);
}
